#include "runtime/tv_embedded_files.h"

#include <climits>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_builtin_rows.h"
#include "runtime/tv_context.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "textio/zia_base64.h"

namespace {

constexpr int64_t kSkipPiece = 16;

struct Slot {
  uint8_t open;
  uint8_t base64;
  uint8_t finished;  // Base64: the last group has been decoded
  uint8_t afterCR;   // text: the last byte consumed was a CR, so a LF that comes next belongs to it
  int32_t pendingCount;
  uint8_t pending[3];
  uint8_t pendingAt;
  uint8_t sandboxed;  // opened by code in a sandboxed frame
  int64_t instance;  // the instance that opened the file
  int64_t start;     // word of the first byte of the contents, from the instance's file-header record
  int64_t position;  // byte position in the stored contents
  int64_t end;       // bytes stored
  int64_t delivered; // bytes handed out since the open or the last seek
};

Slot slots[TV_EMBEDDED_FILE_SLOTS];

// Slot s answers the descriptor after the runtime's data descriptor plus s (the runtime reserves 1,024).
int64_t FirstFd(void* param) {
  const TV_struct* c = TVRuntimeOf(param);
  return c ? c->fdBase + 1 : -1;
}

bool InBlock(void* param, int64_t fd) {
  const int64_t first = FirstFd(param);
  return first >= 0 && fd >= first && fd < first + TV_EMBEDDED_FILE_SLOTS;
}

Slot* OpenSlot(void* param, int64_t fd) {
  if (!InBlock(param, fd)) return nullptr;
  Slot* s = &slots[fd - FirstFd(param)];
  return s->open ? s : nullptr;
}

// The stored bytes of the slot's file, resolved against its instance's records.
int Contents(void* param, const Slot& s, const char** outBytes) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  int64_t header = 0;
  if (int code = TVGetLibOffset(c, s.instance, &header)) return code;
  *outBytes = reinterpret_cast<const char*>(TVLibWords(c) + header + s.start);
  return 0;
}

void Rewind(Slot* s) {
  s->position = 0;
  s->pendingCount = 0;
  s->pendingAt = 0;
  s->delivered = 0;
  s->finished = 0;
  s->afterCR = 0;
}

int ReadText(Slot* s, const char* bytes, char* buffer, int64_t capacity, int64_t* count) {
  if (capacity <= 0 || s->position >= s->end) return ZIA_ERR_EOF;
  int64_t out = 0;
  while (out < capacity && s->position < s->end) {
    const char ch = bytes[s->position++];
    if (ch == '\n' && s->afterCR) {
      s->afterCR = 0;
      continue;
    }
    s->afterCR = ch == '\r';
    buffer[out++] = ch == '\r' ? '\n' : ch;
  }
  *count = out;
  s->delivered += out;
  return out > 0 ? 0 : ZIA_ERR_EOF;
}

int ReadBase64(Slot* s, const char* bytes, char* buffer, int64_t capacity, int64_t* count) {
  if (s->pendingCount == 0 && (s->position >= s->end || s->finished)) return ZIA_ERR_EOF;
  int64_t out = 0;
  while (out < capacity) {
    if (s->pendingCount == 0) {
      if (s->finished || s->position >= s->end) break;
      int32_t pos = int32_t(s->position), produced = 0;
      Base64DecodeThreeBytes(bytes, bytes + s->end, &pos, false, s->pending, &produced);
      s->position = pos;
      s->pendingAt = 0;
      s->pendingCount = produced;
      if (produced <= 2) s->finished = 1;
      if (produced == 0) break;
    }
    buffer[out++] = char(s->pending[s->pendingAt++]);
    --s->pendingCount;
  }
  *count = out;
  s->delivered += out;
  return out > 0 ? 0 : ZIA_ERR_EOF;
}

int ReadSlot(Slot* s, void* param, char* buffer, int64_t capacity, int64_t* count) {
  const char* bytes = nullptr;
  if (int code = Contents(param, *s, &bytes)) return code;
  *count = 0;
  return s->base64 ? ReadBase64(s, bytes, buffer, capacity, count) : ReadText(s, bytes, buffer, capacity, count);
}

// Reads and drops up to n bytes in small pieces; the code of the last read.
int Skip(Slot* s, void* param, int64_t n, int64_t* dropped) {
  char piece[kSkipPiece];
  int code = 0;
  *dropped = 0;
  while (n > 0) {
    int64_t got = 0;
    code = ReadSlot(s, param, piece, n < kSkipPiece ? n : kSkipPiece, &got);
    if (code) break;
    n -= got;
    *dropped += got;
  }
  return code;
}

// At the end when the next read would find nothing: the LF of a CR LF whose CR was read is no data.
int ControlText(Slot* s, void* param, int64_t request, int64_t* value) {
  switch (request) {
    case ZIA_IOC_EOF: {
      bool atEnd = s->position >= s->end;
      if (!atEnd && s->afterCR && s->position == s->end - 1) {
        const char* bytes = nullptr;
        if (int code = Contents(param, *s, &bytes)) return code;
        atEnd = bytes[s->position] == '\n';
      }
      *value = atEnd ? 1 : 0;
      return 0;
    }
    case ZIA_IOC_SEEK_SET:
    case ZIA_IOC_SEEK_CUR:
    case ZIA_IOC_SEEK_END: {
      const int64_t from = request == ZIA_IOC_SEEK_SET ? 0 : request == ZIA_IOC_SEEK_CUR ? s->position : s->end;
      const int64_t to = from + *value;
      s->position = to < 0 ? 0 : to;
      s->afterCR = 0;
      s->delivered = 0;
      return 0;
    }
    case ZIA_IOC_TELL:
      *value = s->position;
      return 0;
    case ZIA_IOC_AVAILABLE:
      return ZIA_ERR_NOT_SUPPORTED;
    default:
      return 0;
  }
}

// The end is where a read gives nothing: once the last group is decoded, symbols after it (a line end) count
// for nothing.
int ControlBase64(Slot* s, void* param, int64_t request, int64_t* value) {
  int64_t dropped = 0;
  switch (request) {
    case ZIA_IOC_EOF:
      *value = s->pendingCount == 0 && (s->position >= s->end || s->finished) ? 1 : 0;
      return 0;
    case ZIA_IOC_TELL:
      *value = s->delivered;
      return 0;
    case ZIA_IOC_SEEK_SET:
      Rewind(s);
      return Skip(s, param, *value, &dropped);
    case ZIA_IOC_SEEK_CUR: {
      if (*value >= 0) return *value == 0 ? 0 : Skip(s, param, *value, &dropped);
      // Backwards: from the start again to the byte wanted.
      const int64_t to = s->delivered + *value;
      Rewind(s);
      return Skip(s, param, to, &dropped);
    }
    case ZIA_IOC_SEEK_END: {
      Rewind(s);
      int64_t length = 0;
      int code = Skip(s, param, INT64_MAX, &length);
      if (code != 0 && code != ZIA_ERR_EOF) return code;
      Rewind(s);
      return Skip(s, param, length + *value, &dropped);
    }
    case ZIA_IOC_FLUSH:
      return 0;
    case ZIA_IOC_AVAILABLE:
      return ZIA_ERR_NOT_SUPPORTED;
    default:
      return ZIA_ERR_ILLEGAL;
  }
}

bool UnitsEqual(const ZIAUnit* units, int64_t n, const char* word) {
  const int64_t length = int64_t(std::strlen(word));
  if (n != length) return false;
  for (int64_t k = 0; k < n; ++k)
    if (units[k] != ZIAUnit(word[k])) return false;
  return true;
}

// The mode argument: 0 text, 1 Base64, or 109.
int ReadMode(ZIAContext* e, int64_t depth, uint8_t* base64) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (!ZIA_IsCharArray(e, depth) || ZIA_GetWString(e, depth, &units, &n)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (UnitsEqual(units, n, "text")) *base64 = 0;
  else if (UnitsEqual(units, n, "base64")) *base64 = 1;
  else return ZIA_ERR_UNKNOWN_OPT;
  return 0;
}

// The embeddedfile record named `name` of the instance: word of its contents from the header, and length.
int FindFile(TV_struct* c, int64_t id, const char* name, int64_t nameLength, int64_t* outStart, int64_t* outEnd) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return ZIA_ERR_BAD_CONTEXT;
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_EMBEDDEDFILE) == 0;) {
    const int64_t nameItem = header + pos + 2;
    int64_t length = 0;
    const char* text = TVLibItemText(c, nameItem, &length);
    if (length != nameLength || std::memcmp(text, name, size_t(length)) != 0) continue;
    const int64_t contentsItem = nameItem + TVStringItemWords(length);
    TVLibItemText(c, contentsItem, outEnd);
    *outStart = contentsItem + 1 - header;
    return 0;
  }
  return ZIA_ERR_FILE_NOT_FOUND;
}

}  // namespace

void TVInitEmbeddeFileIO() {
  for (Slot& s : slots) s = {};
}

int XF_EFOpen(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  (void)nOut;
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  uint8_t base64 = 0;
  if (nIn >= 2) {
    if (int code = ReadMode(e, 0, &base64)) return code;
  }
  char* name = nullptr;
  int64_t nameLength = 0;
  if (int code = TVPushTextBytes(e, nIn - 1, &name, &nameLength)) return code;
  const int64_t id = c->fnUserData.instance;
  int64_t start = 0, end = 0;
  const int found = FindFile(c, id, name, nameLength, &start, &end);
  ZIA_RemoveObjects(e, 0, 1);
  if (found) return found;
  // Base64 positions are 32-bit in the decoder.
  if (base64 && end > INT32_MAX) return ZIA_ERR_IO;
  int64_t slot = 0;
  while (slot < TV_EMBEDDED_FILE_SLOTS && slots[slot].open) ++slot;
  if (slot == TV_EMBEDDED_FILE_SLOTS) return ZIA_ERR_TOO_MANY_FILES;
  Slot& s = slots[slot];
  s = {};
  s.open = 1;
  s.base64 = base64;
  s.instance = id;
  s.sandboxed = e->currentFrame >= 0 && ZIAFrameAt(e, e->currentFrame)[ZIA_FR_SANDBOX] != 0;
  s.start = start;
  s.end = end;
  ZIA_RemoveObjects(e, 0, nIn);
  return ZIA_PushReal(e, double(FirstFd(param) + slot));
}

int TVEmbeddedFileIOReadCB(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  Slot* s = OpenSlot(param, fd);
  if (!s) return ZIA_ERR_NO_FD;
  return ReadSlot(s, param, buffer, capacity, count);
}

int TVEmbeddedFileIOWriteCB(ZIAContext*, int64_t fd, const char*, int64_t, void* param) {
  return InBlock(param, fd) ? ZIA_ERR_IO : ZIA_ERR_NO_FD;
}

int TVEmbeddedFileIOFCloseCB(ZIAContext*, int64_t fd, void* param) {
  if (fd == -1) {
    TVInitEmbeddeFileIO();
    return 0;
  }
  Slot* s = OpenSlot(param, fd);
  if (!s) return ZIA_ERR_NO_FD;
  *s = {};
  return 0;
}

int TVEmbeddedFileIOIOControlCB(ZIAContext*, int64_t fd, int64_t request, int64_t* value, void* param) {
  Slot* s = OpenSlot(param, fd);
  if (!s) return ZIA_ERR_NO_FD;
  // Sandboxed code may use the files its own document's sandboxed code opened.
  if (request == ZIA_IOC_SANDBOX_OPENED) {
    const TV_struct* c = TVRuntimeOf(param);
    *value = s->sandboxed && c && s->instance == c->fnUserData.instance ? 1 : 0;
    return 0;
  }
  return s->base64 ? ControlBase64(s, param, request, value) : ControlText(s, param, request, value);
}
