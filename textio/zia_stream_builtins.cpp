// The stream built-ins on the "+iocontrol" and "+fclose" rows, and the redirection of fds 1 and 2.
//
// Results are pushed above the arguments and the arguments then removed from below them; the room for the
// result is checked before any row is asked or any state changes, so a capacity failure (1, 3) leaves
// the stacks and the streams as they were and the host may grow the block and run the built-in again.
#include "textio/zia_stream_builtins.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_errors.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "textio/zia_display.h"

namespace {

bool HasArgs(const ZIAContext* ctx, int64_t nIn) { return nIn >= 0 && ZIA_DESC_WORDS * nIn <= ctx->descUsed; }

// Room for one more value of dataWords payload words on top of the arguments.
int CheckResultRoom(ZIAContext* ctx, int64_t dataWords) { return ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, dataWords); }

// The arguments below the result on top are dropped.
int DropArgsBelowResult(ZIAContext* ctx, int64_t nIn) { return nIn > 0 ? ZIA_RemoveObjects(ctx, 1, nIn) : ZIA_OK; }

// A real scalar replaces the nIn arguments; its one payload word was checked for beforehand.
int ReplaceArgsByReal(ZIAContext* ctx, int64_t nIn, double value) {
  const int code = ZIA_PushReal(ctx, value);
  return code ? code : DropArgsBelowResult(ctx, nIn);
}

bool IsWordAll(ZIAContext* ctx, int64_t depth) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n)) return false;
  return n == 3 && units[0] == 'a' && units[1] == 'l' && units[2] == 'l';
}

// One fd: the first "+fclose" row that owns it decides.
int CloseOne(ZIAContext* ctx, int64_t fd) {
  int64_t m = 0, r = -1;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, "+fclose", &m, &r)) {
    if (!row->function) continue;
    const int code = ZIAHookAs<ZIAFcloseHookFn>(*row)(ctx, fd, ZIARowParameter(ctx, *row));
    if (code != ZIA_ERR_NO_FD) return code;
  }
  return ZIA_ERR_NO_FD;
}

// Every row closes all of its fds. A row holding none may answer ZIA_ERR_NO_FD; that is no failure as long as some
// row answered 0. A real error stops at once.
int CloseAll(ZIAContext* ctx) {
  int64_t m = 0, r = -1;
  int result = ZIA_ERR_NO_FD;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, "+fclose", &m, &r)) {
    if (!row->function) continue;
    const int code = ZIAHookAs<ZIAFcloseHookFn>(*row)(ctx, -1, ZIARowParameter(ctx, *row));
    if (code != ZIA_OK && code != ZIA_ERR_NO_FD) return code;
    if (code == ZIA_OK) result = ZIA_OK;
  }
  return result;
}

// --- redirect -------------------------------------------------------------------------------------------------

struct Redirection {
  int64_t target;
  uint8_t copy;
};

Redirection RedirectionOf(const ZIAContext* ctx, int64_t fd) {
  return {ctx->redirectTarget[fd - 1], ctx->redirectCopy[fd - 1]};
}

// "stdout (fd=1) -> fd=5 copy" and an end of line, on fd 1. The first write error ends the line.
int ListRedirection(ZIAContext* ctx, int64_t fd) {
  const Redirection state = RedirectionOf(ctx, fd);
  const int64_t out = ZIA_FD_STDOUT;
  int code = ZIA_Write(ctx, out, fd == ZIA_FD_STDOUT ? "stdout" : "stderr", -1);
  if (!code) code = ZIA_Write(ctx, out, " (fd=", -1);
  if (!code) code = ZIA_WriteReal(ctx, out, double(fd));
  if (!code) code = ZIA_Write(ctx, out, ") -> fd=", -1);
  if (!code) code = ZIA_WriteReal(ctx, out, double(state.target));
  if (!code && state.copy) code = ZIA_Write(ctx, out, " copy", -1);
  if (!code) code = ZIA_WriteEol(ctx, out);
  return code;
}

// The state of fd (0: both, fd 1 first) as one burst; its first write error is returned after the burst
// has been closed, so captured output is never silently cut short.
int ListRedirections(ZIAContext* ctx, int64_t fd) {
  ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 1);
  int code = ZIA_OK;
  if (fd != ZIA_FD_STDERR) code = ListRedirection(ctx, ZIA_FD_STDOUT);
  if (!code && fd != ZIA_FD_STDOUT) code = ListRedirection(ctx, ZIA_FD_STDERR);
  ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 0);
  return code;
}

// [target, copy] of fd, or of both streams as two rows when fd is 0.
int PushRedirectionMatrix(ZIAContext* ctx, int64_t fd, const Redirection state[2]) {
  const int64_t first = fd == ZIA_FD_STDERR ? 1 : 0, rows = fd == 0 ? 2 : 1;
  double* re = nullptr;
  const int code = ZIA_PushMatrix(ctx, rows, 2, &re, nullptr);
  if (code) return code;
  for (int64_t i = 0; i < rows; ++i) {
    ZIAStoreDouble(re + 2 * i, double(state[first + i].target));
    ZIAStoreDouble(re + 2 * i + 1, state[first + i].copy ? 1.0 : 0.0);
  }
  return ZIA_OK;
}

// Origin letters of fseek.
int SeekRequestFor(ZIAContext* ctx, int64_t depth, int64_t* outRequest) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &n)) return code;
  if (n == 0) return ZIA_ERR_UNKNOWN_OPT;
  switch (units[0]) {
    case 'b': *outRequest = ZIA_IOC_SEEK_SET; return ZIA_OK;
    case 'c': *outRequest = ZIA_IOC_SEEK_CUR; return ZIA_OK;
    case 'e': *outRequest = ZIA_IOC_SEEK_END; return ZIA_OK;
    default: return ZIA_ERR_UNKNOWN_OPT;
  }
}

// A request with no value out on the fd at depth 0; the fd is removed when the request succeeded.
int SimpleRequest(ZIAContext* ctx, int64_t nIn, int64_t defaultFd, int64_t request) {
  if (!HasArgs(ctx, nIn)) return ZIA_ERR_BAD_ARG;
  int64_t fd = defaultFd;
  if (nIn >= 1)
    if (int code = ZIA_GetInt(ctx, 0, false, &fd)) return code;
  if (int code = ZIA_IOControl(ctx, fd, request, 0, nullptr, nullptr)) return code;
  return nIn > 0 ? ZIA_RemoveObjects(ctx, 0, nIn) : ZIA_OK;
}

}  // namespace

// --- Built-ins ------------------------------------------------------------------------------------------------

int MS_fclose(ZIAContext* ctx) {
  if (!HasArgs(ctx, 1)) return ZIA_ERR_BAD_ARG;
  int64_t fd = 0;
  if (ZIA_IsCharArray(ctx, 0)) {
    if (!IsWordAll(ctx, 0)) return ZIA_ERR_UNKNOWN_OPT;
    fd = -1;
  } else if (ZIA_GetInt(ctx, 0, false, &fd)) {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (int code = fd == -1 ? CloseAll(ctx) : CloseOne(ctx, fd)) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int MS_redirect(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn > 3 || !HasArgs(ctx, nIn)) return ZIA_ERR_BAD_ARG;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "[ii*")) return code;
  int64_t fd = 0;  // 0: both streams
  if (nIn >= 1) {
    if (int code = ZIA_GetInt(ctx, nIn - 1, false, &fd)) return code;
    if (fd != ZIA_FD_STDOUT && fd != ZIA_FD_STDERR) return ZIA_ERR_NO_FD;
  }
  Redirection state[2] = {RedirectionOf(ctx, ZIA_FD_STDOUT), RedirectionOf(ctx, ZIA_FD_STDERR)};
  const bool setting = nIn >= 2;
  if (setting) {
    Redirection& changed = state[fd - 1];
    if (int code = ZIA_GetInt(ctx, nIn - 2, false, &changed.target)) return code;
    changed.copy = 0;
    if (nIn == 3)
      if (int code = ZIA_GetBoolean(ctx, 0, &changed.copy)) return code;
    // The only direct loop: each standard stream sent to the other.
    if (fd + changed.target == ZIA_FD_STDOUT + ZIA_FD_STDERR && ctx->redirectTarget[2 - fd] == fd)
      return ZIA_ThrowError(ctx, "ZIA:redirectLoop", -1, "stdout <-> stderr redirection loop", -1);
  }

  // The result goes on top first, so that nothing has changed when it does not fit.
  int code = ZIA_OK;
  if (nOut > 0) code = PushRedirectionMatrix(ctx, fd, state);
  else if (nOut < 0) code = ZIA_PushVoid(ctx);
  if (code) return code;
  const int64_t nResults = nOut != 0 ? 1 : 0;
  if (setting) {
    ctx->redirectTarget[fd - 1] = state[fd - 1].target;
    ctx->redirectCopy[fd - 1] = state[fd - 1].copy;
  } else if (nOut <= 0) {
    code = ListRedirections(ctx, fd);
    if (code) {
      if (nResults) ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
  }
  return nResults ? DropArgsBelowResult(ctx, nIn) : ZIA_RemoveObjects(ctx, 0, nIn);
}

int MS_fflush(ZIAContext* ctx) { return SimpleRequest(ctx, 1, 0, ZIA_IOC_FLUSH); }

int MS_fseek(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 1 || nIn > 3 || !HasArgs(ctx, nIn)) return ZIA_ERR_BAD_ARG;
  int64_t fd = 0, offset = 0, request = ZIA_IOC_SEEK_SET;
  if (int code = ZIA_GetInt(ctx, nIn - 1, false, &fd)) return code;
  if (nIn >= 2)
    if (int code = ZIA_GetInt(ctx, nIn - 2, false, &offset)) return code;
  if (nIn == 3)
    if (int code = SeekRequestFor(ctx, 0, &request)) return code;
  // A seek from the current position must not run twice, so the result's room comes first.
  if (nOut != 0)
    if (int code = CheckResultRoom(ctx, nOut > 0 ? 1 : 0)) return code;
  const int code = ZIA_IOControl(ctx, fd, request, offset, nullptr, nullptr);
  if (code != ZIA_OK && code != ZIA_ERR_IO) return code;
  if (nOut > 0) return ReplaceArgsByReal(ctx, nIn, code == ZIA_OK ? 0.0 : -1.0);
  if (nOut < 0) {
    const ZIARoomChecked checked;  // room checked before the seek, which must not run twice
    ZIA_PushVoid(ctx);
    return DropArgsBelowResult(ctx, nIn);
  }
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

int MS_ftell(ZIAContext* ctx) {
  if (!HasArgs(ctx, 1)) return ZIA_ERR_BAD_ARG;
  int64_t fd = 0, position = 0;
  if (int code = ZIA_GetInt(ctx, 0, false, &fd)) return code;
  if (int code = CheckResultRoom(ctx, 1)) return code;
  if (int code = ZIAIOControlValue(ctx, fd, ZIA_IOC_TELL, 0, &position)) return code;
  return ReplaceArgsByReal(ctx, 1, double(position));
}

int MS_feof(ZIAContext* ctx) {
  if (!HasArgs(ctx, 1)) return ZIA_ERR_BAD_ARG;
  int64_t fd = 0;
  uint8_t atEnd = 0;
  if (int code = ZIA_GetInt(ctx, 0, false, &fd)) return code;
  if (int code = ZIA_IOControl(ctx, fd, ZIA_IOC_EOF, 0, nullptr, &atEnd)) return code;
  // The test changes nothing, so it may simply run again when the logical value does not fit.
  if (int code = ZIA_PushBoolean(ctx, atEnd)) return code;
  return DropArgsBelowResult(ctx, 1);
}

int MS_clc(ZIAContext* ctx, int64_t nIn) {
  if (nIn > 1) return ZIA_ERR_BAD_ARG;
  return SimpleRequest(ctx, nIn, ZIA_FD_STDOUT, ZIA_IOC_CLEAR);
}

// --- Binding ------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int ZIARtFclose(ZIAContext* c, Args) { return MS_fclose(c); }
int ZIARtRedirect(ZIAContext* c, Args a) { return MS_redirect(c, a[0], a[1]); }
int ZIARtFflush(ZIAContext* c, Args) { return MS_fflush(c); }
int ZIARtFseek(ZIAContext* c, Args a) { return MS_fseek(c, a[0], a[1]); }
int ZIARtFtell(ZIAContext* c, Args) { return MS_ftell(c); }
int ZIARtFeof(ZIAContext* c, Args) { return MS_feof(c); }
int ZIARtClc(ZIAContext* c, Args a) { return MS_clc(c, a[0]); }
}  // namespace

void ZIABindStreamRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_fclose, ZIARtFclose},
      {ZIA_RT_MS_redirect, ZIARtRedirect},
      {ZIA_RT_MS_fflush, ZIARtFflush},
      {ZIA_RT_MS_fseek, ZIARtFseek},
      {ZIA_RT_MS_ftell, ZIARtFtell},
      {ZIA_RT_MS_feof, ZIARtFeof},
      {ZIA_RT_MS_clc, ZIARtClc},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
