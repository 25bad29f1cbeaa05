#include "engine/zia_stream.h"
#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

constexpr char kWriteHook[] = "+write";

// The end-of-line sequence selected by a "+write" row's first flag byte.
void ZIAEolFor(uint8_t flag, const char** bytes, int64_t* length) {
  if (flag == 1) *bytes = "\n", *length = 1;
  else if (flag == 2) *bytes = "\r\n", *length = 2;
  else *bytes = "\r", *length = 1;
}

// What one delivery hands each row.
struct ZIAOutput {
  enum Kind { kBytes, kEol, kBuffering } kind;
  const char* bytes;
  int64_t length;
  uint8_t flag;
};

const char* ZIAHookNameFor(const ZIAOutput& out) {
  return out.kind == ZIAOutput::kBuffering ? "+iocbuffering" : kWriteHook;
}

// Appends to the string output: 3 when the bytes do not fit (nothing appended), success without effect when
// no output is installed. The length word is the caller's and is checked at every write.
int ZIAAppendStringOutput(ZIAContext* ctx, const char* bytes, int64_t length) {
  if (!ctx->stringOutBuffer) return ZIA_OK;
  const int64_t used = *ctx->stringOutLength;
  if (used < 0) return ZIA_ERR_BAD_ARG;
  if (length > ctx->stringOutCapacity - used) return ZIA_ERR_DATA_OVERFLOW;
  if (length > 0) std::memcpy(ctx->stringOutBuffer + used, bytes, size_t(length));
  *ctx->stringOutLength = used + length;
  return ZIA_OK;
}

// Asks the rows in lookup order until one answers something other than 302; 302 when none does. fd 6 (a
// redirection or copy may lead there) is never handed to rows.
int ZIADeliver(ZIAContext* ctx, int64_t fd, const ZIAOutput& out) {
  if (fd == ZIA_FD_STRING) {
    if (out.kind == ZIAOutput::kBuffering) return ZIA_OK;
    return out.kind == ZIAOutput::kEol ? ZIAAppendStringOutput(ctx, "\n", 1)
                                       : ZIAAppendStringOutput(ctx, out.bytes, out.length);
  }
  int64_t m = 0, r = -1;
  const char* hook = ZIAHookNameFor(out);
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, hook, &m, &r)) {
    if (!row->function) continue;
    void* param = ZIARowParameter(ctx, *row);
    int code;
    if (out.kind == ZIAOutput::kBuffering) {
      code = ZIAHookAs<ZIABufferingHookFn>(*row)(ctx, fd, out.flag, param);
    } else if (out.kind == ZIAOutput::kEol) {
      const char* eol;
      int64_t n;
      ZIAEolFor(row->flags[0], &eol, &n);
      code = ZIAHookAs<ZIAWriteHookFn>(*row)(ctx, fd, eol, n, param);
    } else {
      code = ZIAHookAs<ZIAWriteHookFn>(*row)(ctx, fd, out.bytes, out.length, param);
    }
    if (code != ZIA_ERR_NO_FD) return code;
  }
  return ZIA_ERR_NO_FD;
}

bool ZIAHasWriteRow(ZIAContext* ctx) {
  int64_t m = 0, r = -1;
  return ZIANextRowNamed(ctx, kWriteHook, &m, &r) != nullptr;
}

bool ZIAIsRedirectable(int64_t fd) { return fd == ZIA_FD_STDOUT || fd == ZIA_FD_STDERR; }

// Redirection on entry, delivery, then the copy pass.
int ZIARouteOutput(ZIAContext* ctx, int64_t fd, const ZIAOutput& out) {
  if (out.kind != ZIAOutput::kBuffering && !ZIAHasWriteRow(ctx))
    return (fd >= ZIA_FD_STDOUT && fd <= ZIA_FD_PROMPT) ? ZIA_OK : ZIA_ERR_NO_FD;
  int64_t e = fd;
  if (ZIAIsRedirectable(fd) && ctx->redirectTarget[fd - 1] != fd && !ctx->redirectCopy[fd - 1])
    e = ctx->redirectTarget[fd - 1];
  // A copy goes on only to a stream that makes no copy itself, so at most two deliveries are made whatever
  // the stored targets; the bound only documents that.
  int code = ZIA_ERR_NO_FD;
  for (int pass = 0; pass < 3; ++pass) {
    code = ZIADeliver(ctx, e, out);
    if (code != ZIA_OK && code != ZIA_ERR_NO_FD) return code;
    if (!ZIAIsRedirectable(e)) return code;
    const int64_t target = ctx->redirectTarget[e - 1];
    if (target == e || !ctx->redirectCopy[e - 1]) return code;
    if (ZIAIsRedirectable(target) && ctx->redirectCopy[target - 1]) return code;
    e = target;
  }
  return code;
}

}  // namespace

int ZIA_Write(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length) {
  if (length < 0) length = bytes ? int64_t(std::strlen(bytes)) : 0;
  if (fd == ZIA_FD_STRING) return ZIAAppendStringOutput(ctx, bytes, length);
  return ZIARouteOutput(ctx, fd, {ZIAOutput::kBytes, bytes, length, 0});
}

int ZIA_WriteEol(ZIAContext* ctx, int64_t fd) {
  if (fd == ZIA_FD_STRING) return ZIAAppendStringOutput(ctx, "\n", 1);
  return ZIARouteOutput(ctx, fd, {ZIAOutput::kEol, nullptr, 0, 0});
}

int ZIA_WriteWString(ZIAContext* ctx, int64_t fd, const ZIAUnit* units, int64_t nUnits) {
  int code = ZIA_PushWString(ctx, nUnits, units);
  if (code) return code;
  char* bytes = nullptr;
  int64_t nBytes = 0;
  code = ZIA_ConvertStringToBytes(ctx, 0, false, &bytes, &nBytes);
  if (!code) code = ZIA_Write(ctx, fd, bytes, nBytes);
  ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

int ZIA_IOControlBuffering(ZIAContext* ctx, int64_t fd, uint8_t flag) {
  if (fd == ZIA_FD_STRING) return ZIA_OK;
  return ZIARouteOutput(ctx, fd, {ZIAOutput::kBuffering, nullptr, 0, flag});
}

int ZIA_IOControl(ZIAContext* ctx, int64_t fd, int64_t request, int64_t valueIn, int64_t* valueOut, uint8_t* flagOut) {
  int64_t m = 0, r = -1;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, "+iocontrol", &m, &r)) {
    if (!row->function) continue;
    int64_t value = valueIn;
    int code = ZIAHookAs<ZIAIOControlHookFn>(*row)(ctx, fd, request, &value, ZIARowParameter(ctx, *row));
    if (code == ZIA_ERR_NO_FD) continue;
    if ((request == ZIA_IOC_TELL || request == ZIA_IOC_AVAILABLE || request == ZIA_IOC_SANDBOX_OPENED) && valueOut)
      *valueOut = value;
    if (request == ZIA_IOC_EOF && flagOut) *flagOut = value != 0;
    return code;
  }
  return ZIA_ERR_NO_FD;
}

int ZIA_Read(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, bool lineMode, int64_t* count) {
  int64_t m = 0, r = -1;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, "+read", &m, &r)) {
    if (!row->function) continue;
    auto read = ZIAHookAs<ZIAReadHookFn>(*row);
    void* param = ZIARowParameter(ctx, *row);
    if (!lineMode || row->flags[0] != 0) {
      int code = read(ctx, fd, buffer, capacity, count, param);
      if (code != ZIA_ERR_NO_FD) return code;
      continue;
    }
    // Assemble one line byte by byte; CR or LF ends it and is stored as LF.
    *count = 0;
    if (capacity <= 0) continue;
    bool passed = false;
    for (;;) {
      int64_t got = 0;
      int code = read(ctx, fd, buffer + *count, 1, &got, param);
      if (code == ZIA_ERR_NO_FD) {
        passed = true;
        break;
      }
      if (code == ZIA_ERR_EOF) return *count > 0 ? ZIA_OK : ZIA_ERR_EOF;
      if (code != ZIA_OK) return code;
      if (got <= 0) return ZIA_RETRY;
      char c = buffer[*count];
      if (c == '\r' || c == '\n') {
        buffer[(*count)++] = '\n';
        return ZIA_OK;
      }
      if (++*count >= capacity) return ZIA_OK;
    }
    if (passed) continue;
  }
  return fd == ZIA_FD_STDIN ? ZIA_ERR_EOF : ZIA_ERR_NO_FD;
}

int ZIA_SetStringOutput(ZIAContext* ctx, char* buffer, int64_t capacity, int64_t* length) {
  if (buffer && (!length || capacity < 0 || *length < 0 || *length > capacity)) return ZIA_ERR_BAD_ARG;
  ctx->stringOutBuffer = buffer;
  ctx->stringOutCapacity = buffer ? capacity : 0;
  ctx->stringOutLength = buffer ? length : nullptr;
  return ZIA_OK;
}

int64_t ZIA_GetNewFdBlock(ZIAContext* ctx, int64_t count) {
  const int64_t first = ctx->nextFd;
  if (count > 0) ctx->nextFd += count;
  return first;
}

bool ZIASandboxOpenedFd(ZIAContext* ctx, int64_t fd) {
  int64_t opened = 0;
  return ZIA_IOControl(ctx, fd, ZIA_IOC_SANDBOX_OPENED, 0, &opened, nullptr) == ZIA_OK && opened == 1;
}

bool ZIASandboxMayUseFd(ZIAContext* ctx, int64_t fd) {
  return fd == ZIA_FD_STDOUT || fd == ZIA_FD_STDERR || ZIASandboxOpenedFd(ctx, fd);
}

int ZIAIOControlValue(ZIAContext* ctx, int64_t fd, int64_t request, int64_t valueIn, int64_t* outValue) {
  int64_t value = 0;
  const int code = ZIA_IOControl(ctx, fd, request, valueIn, &value, nullptr);
  if (code != ZIA_OK && code != ZIA_ERR_IO) return code;
  *outValue = code == ZIA_ERR_IO ? -1 : value;
  return ZIA_OK;
}

namespace {

// Bytes between the current position and the end, measured by seeking there and back; -1 as soon as a step
// fails with ZIA_ERR_IO.
int ZIAMeasureAvailable(ZIAContext* ctx, int64_t fd, int64_t* outCount) {
  int64_t here = 0, end = 0;
  int code = ZIA_IOControl(ctx, fd, ZIA_IOC_TELL, 0, &here, nullptr);
  if (!code) code = ZIA_IOControl(ctx, fd, ZIA_IOC_SEEK_END, 0, nullptr, nullptr);
  if (!code) code = ZIA_IOControl(ctx, fd, ZIA_IOC_TELL, 0, &end, nullptr);
  if (!code) code = ZIA_IOControl(ctx, fd, ZIA_IOC_SEEK_SET, here, nullptr, nullptr);
  if (code == ZIA_ERR_IO) {
    *outCount = -1;
    return ZIA_OK;
  }
  if (!code) *outCount = end - here;
  return code;
}

}  // namespace

int XF_fionread(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  (void)nOut;
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  int64_t fd = 0, count = 0;
  int code = ZIA_GetInt(ctx, 0, false, &fd);
  if (code) return code;
  code = ZIAIOControlValue(ctx, fd, ZIA_IOC_AVAILABLE, 0, &count);
  if (code == ZIA_ERR_NOT_SUPPORTED) code = ZIAMeasureAvailable(ctx, fd, &count);
  if (code) return code;
  // The fd scalar's place takes the count: one descriptor and at least one payload word are freed first.
  ZIA_RemoveObjects(ctx, 0, 1);
  return ZIA_PushReal(ctx, double(count));
}
