#include "engine/zia_errors.h"
#include <algorithm>
#include "engine/zia_fntable.h"
#include "engine/zia_frames_left.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"

namespace {

// Words before the text of a message block: the code as a double.
constexpr int64_t kMessageHeaderWords = 1;
// Below this much data-stack scratch a formatted message is built on the host stack instead.
constexpr int64_t kFormatLocalBytes = 256;

// --- Message blocks -------------------------------------------------------------------

bool ZIAMessageBlockValid(ZIAContext* ctx, int64_t index) {
  if (index <= 0 || index >= ctx->varSize) return false;
  const int64_t header = ZIAVarMem(ctx)[index - 1];
  const int64_t n = ZIAHeapBlockSize(header);
  return ZIAHeapBlockInUse(header) && n > kMessageHeaderWords && index + n <= ctx->varSize;
}

// Text of a message block (bounded by the block) or null.
const char* ZIAMessageText(ZIAContext* ctx, int64_t index, int64_t* length) {
  *length = 0;
  if (!ZIAMessageBlockValid(ctx, index)) return nullptr;
  const int64_t* block = ZIAVarMem(ctx) + index;
  const char* text = reinterpret_cast<const char*>(block + kMessageHeaderWords);
  const int64_t room = ZIAWordsToBytes(ZIAHeapBlockSize(block[-1]) - kMessageHeaderWords);
  *length = int64_t(strnlen(text, size_t(room)));
  return text;
}

void ZIAFreeMessageBlock(ZIAContext* ctx, int64_t* index) {
  if (*index > 0) ZIAFreeVarData(ctx, *index);
  *index = -1;
}

// True when [p, p + n) lies inside the data words of the message block.
bool ZIAInsideBlock(ZIAContext* ctx, int64_t index, const char* p, int64_t n) {
  if (!ZIAMessageBlockValid(ctx, index)) return false;
  const char* begin = reinterpret_cast<const char*>(ZIAVarMem(ctx) + index);
  const char* end = begin + ZIAWordsToBytes(ZIAHeapBlockSize(ZIAVarMem(ctx)[index - 1]));
  return p + n > begin && p < end;
}

void ZIACopyOut(const char* text, int64_t n, char* buffer, int64_t size, int64_t* outLength) {
  ZIATextOut out{buffer, size, 0};
  out.Put(text, n);
  out.Finish();
  if (outLength) *outLength = out.len;
}

// --- Frame walks -------------------------------------------------------------------------

// From frame f, steps back through frames without a function that code entered; -1 when the walk leaves the
// stack. The base workspace's back link of -1 lands on the word after it, which reads as the base entry.
int64_t ZIASkipCodeFrames(ZIAContext* ctx, int64_t f) {
  for (int64_t guard = 0; guard <= ctx->descUsed; ++guard) {
    if (!ZIAFramePositionValid(ctx, f)) return -1;
    const int64_t* frame = ZIAFrameAt(ctx, f);
    if (frame[ZIA_FR_FUNCTION] != ZIA_FN_NONE || ZIAFrameFromHost(frame)) return f;
    // The base workspace's link of -1 steps onto the word after it, whose function word is 0: an error raised
    // there reads as the base entry. A link whose step leaves the words a position can be ends the walk.
    const int64_t link = frame[ZIA_FR_BACK_LINK];
    if (link == 0 || __builtin_sub_overflow(f, link, &f)) return -1;
  }
  return -1;
}

// Leading identifier of a text: letters, digits and underscores, at most 32.
int64_t ZIALeadingIdentifier(const char* s) {
  int64_t n = 0;
  while (n < ZIA_NAME_MAX) {
    const unsigned char c = static_cast<unsigned char>(s[n]);
    if (!(c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) break;
    ++n;
  }
  return n;
}

void ZIAPutQuoted(ZIATextOut& out, const char* s, int64_t n) {
  out.PutChar('\'');
  out.Put(s, n);
  out.PutChar('\'');
}

}  // namespace

void ZIATextOut::PutInt(int64_t v) {
  char digits[24];
  int n = 0;
  uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) PutChar('-');
  while (n) PutChar(digits[--n]);
}

// --- Tables -----------------------------------------------------------------------------

const ZIAErrorEntry* ZIA_GetErrorMsgEntry(ZIAContext* ctx, int code, bool preferFormatted) {
  int64_t m = 0, r = -1;
  bool anyTable = false;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(ctx, ZIA_ERROR_TABLE_HOOK, &m, &r)) {
    anyTable = true;
    const ZIAErrorEntry* first = nullptr;
    for (const ZIAErrorEntry* e = ZIAErrorTableOf(*row); e && e->message; ++e) {
      if (int32_t(e->code) != code) continue;
      if (!first) {
        first = e;
        if (!preferFormatted) return e;
      } else {
        return e;
      }
    }
    if (first) return first;
  }
  if (!anyTable && code != 0) return preferFormatted ? &defaultErrorMsgFmt : &defaultErrorMsg;
  return nullptr;
}

int GetErrorNumFromId(ZIAContext* ctx, const char* identifier, int64_t length) {
  if (!identifier) return 0;
  if (length < 0) length = int64_t(std::strlen(identifier));
  int64_t m = 0, r = -1;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(ctx, ZIA_ERROR_TABLE_HOOK, &m, &r)) {
    for (const ZIAErrorEntry* e = ZIAErrorTableOf(*row); e && e->message; ++e) {
      if (e->identifier && int64_t(std::strlen(e->identifier)) == length &&
          std::memcmp(e->identifier, identifier, size_t(length)) == 0)
        return int32_t(e->code);
    }
  }
  return 0;
}

// --- Location -------------------------------------------------------------------------------

void ZIA_SetErrorInfo(ZIAContext* ctx, int code, int64_t line) {
  ctx->errorCode = code;
  int64_t f = ZIASkipCodeFrames(ctx, ctx->currentFrame);
  if (f >= 0 && ctx->symbolFlag && code != ZIA_HALTED && ctx->errorSymbol[0] == 0) {
    // throwAsCaller: the symbol names the function, the location is its caller's.
    const int64_t* frame = ZIAFrameAt(ctx, f);
    ZIASetErrorSymbolFromFunction(ctx, frame[ZIA_FR_FUNCTION]);
    if (!ZIAFrameFromHost(frame)) {
      const int64_t link = frame[ZIA_FR_BACK_LINK];
      int64_t previous = -1;
      f = link == 0 || __builtin_sub_overflow(f, link, &previous) ? -1 : ZIASkipCodeFrames(ctx, previous);
    }
  }
  if (f < 0) {
    ctx->errorFunction = ZIA_FN_NONE;
    ctx->errorLine = line >= 1 ? line : -1;
    return;
  }
  const int64_t* frame = ZIAFrameAt(ctx, f);
  ctx->errorFunction = frame[ZIA_FR_FUNCTION];
  ctx->errorLine = line >= 1 ? line : frame[ZIA_FR_LINE];
}

void ZIA_ResetErrorInfo(ZIAContext* ctx) {
  ctx->errorCode = 0;
  ctx->errorFunction = ZIA_FN_NONE;
  ctx->errorLine = 0;
  ctx->errorSymbol[0] = 0;
}

int64_t ZIA_GetErrorInfo(ZIAContext* ctx, char* name, int64_t nameSize, char* symbol, int64_t symbolSize) {
  if (name && nameSize > 0) {
    ZIATextOut out{name, nameSize, 0};
    if (ZIAPutFunctionLocation(ctx, ctx->errorFunction, false, 0, "", out) != ZIA_OK) out.len = 0;
    out.Finish();
  }
  if (symbol && symbolSize > 0) {
    ZIATextOut out{symbol, symbolSize, 0};
    if (static_cast<unsigned char>(ctx->errorSymbol[0]) > ' ')
      out.Put(ctx->errorSymbol, int64_t(strnlen(ctx->errorSymbol, ZIA_NAME_MAX)));
    out.Finish();
  }
  return ctx->errorLine;
}

void ZIASetErrorSymbolFromFunction(ZIAContext* ctx, int64_t fn) {
  ZIATextOut symbol{ctx->errorSymbol, ZIA_ERROR_SYMBOL_MAX + 1, 0};
  if (fn == ZIA_FN_INLINE) {
    symbol.Put("(inline)");
  } else if (ZIAFnIndexValid(ctx, fn)) {
    const char* name;
    int64_t n;
    if (ZIAGetFunctionName(ctx, fn, &name, &n) == ZIA_OK) symbol.Put(name, n);
  }
  symbol.Finish();
}

void ZIA_SetErrorSymbol(ZIAContext* ctx, const char* text, int64_t length) {
  ZIATextOut out{ctx->errorSymbol, ZIA_ERROR_SYMBOL_MAX + 1, 0};
  if (text) out.Put(text, length < 0 ? int64_t(std::strlen(text)) : length);
  out.Finish();
}

// --- Messages ---------------------------------------------------------------------------------

int ZIA_SetErrorMessage(ZIAContext* ctx, int code, const char* message, int64_t length, bool withLocation) {
  int64_t old = ctx->pendingMessage;
  ctx->pendingMessage = -1;
  if (code == 0 && !message) {
    ZIAFreeMessageBlock(ctx, &old);
    return ZIA_OK;
  }
  if (!message) {
    const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(ctx, code, false);
    message = e ? e->message : "Error";
    length = -1;
  }
  if (length < 0) length = int64_t(std::strlen(message));
  // A message read out of the pending block itself stays readable until it is copied.
  const bool fromOld = ZIAInsideBlock(ctx, old, message, length);
  if (!fromOld) ZIAFreeMessageBlock(ctx, &old);

  ZIA_SetErrorInfo(ctx, code, 0);
  char suffixBuf[ZIA_LOCATION_NAME_BYTES + 32];
  ZIATextOut suffix{suffixBuf, sizeof suffixBuf, 0};
  if (withLocation) {
    char name[ZIA_LOCATION_NAME_BYTES];
    const int64_t line = ZIA_GetErrorInfo(ctx, name, sizeof name, nullptr, 0);
    if (line >= 2) {
      suffix.Put(" (");
      if (name[0]) {
        suffix.Put(name);
        suffix.PutChar(';');
      }
      suffix.PutInt(line);
      suffix.PutChar(')');
    }
  }

  const int64_t nWords = (suffix.len + length + 11) / 8 + 2;
  int64_t index = 0;
  if (ZIAAllocVarData(ctx, nWords, false, &index) == ZIA_OK) {
    char* block = reinterpret_cast<char*>(ZIAVarMem(ctx) + index);
    char* text = block + ZIAWordsToBytes(kMessageHeaderWords);
    std::memmove(text, message, size_t(length));
    std::memcpy(text + length, suffixBuf, size_t(suffix.len));
    // The rest of the last word too, so that the block's words depend on the message alone.
    std::memset(text + length + suffix.len, 0, size_t(block + ZIAWordsToBytes(nWords) - (text + length + suffix.len)));
    ZIAStoreDouble(block, double(code));
    ctx->pendingMessage = index;
  }
  // Out of variable memory the message is lost; the table's message shows instead.
  if (fromOld) ZIAFreeMessageBlock(ctx, &old);
  return ZIA_OK;
}

int ZIASetFormattedErrorMessage(ZIAContext* ctx, int code, int64_t varIndex, int64_t fnNameKey, int64_t n,
                                const char* name) {
  // Inside a function that hides its implementation the plain row keeps internal names out of the message;
  // so does a slot without a name (a local of synthesized code), which the row could not name.
  const char* varName = varIndex >= 0 ? ZIAGetName(ctx, varIndex) : nullptr;
  const bool unnamedSlot = varIndex >= 0 && (!varName || !varName[0]);
  const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(ctx, code, !unnamedSlot && !ZIAIsInHiddenImplFunction(ctx));

  char local[kFormatLocalBytes];
  ZIATextOut out{local, sizeof local, 0};
  const int64_t scratchBytes = ZIAWordsToBytes((ctx->dataCapacity - ctx->dataUsed) / 2);
  if (scratchBytes > kFormatLocalBytes)
    out = ZIATextOut{reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed), scratchBytes, 0};

  if (!e) {
    out.Put("Error ");
    out.PutInt(code);
  } else {
    const char* s = e->message;
    while (*s) {
      if (*s != '%') {
        out.PutChar(*s++);
        continue;
      }
      const char p = s[1];
      if (!p) break;  // a lone final '%' is dropped
      s += 2;
      bool missing = false;
      switch (p) {
        case 'v': {
          if (varName) ZIAPutQuoted(out, varName, int64_t(strnlen(varName, ZIA_VAR_NAME_BYTES)));
          else missing = true;
          break;
        }
        case 'f': {
          const char* k;
          int64_t kn;
          if (fnNameKey != 0 && ZIA_GetKeyName(ctx, fnNameKey, &k, &kn) == ZIA_OK) ZIAPutQuoted(out, k, kn);
          else missing = true;
          break;
        }
        case 's':
          if (name && name[0]) ZIAPutQuoted(out, name, int64_t(std::strlen(name)));
          else missing = true;
          break;
        case 'S':
          // n counts characters of a text that need not be terminated; stop at a NUL all the same.
          if (name && n > 0) ZIAPutQuoted(out, name, int64_t(strnlen(name, size_t(n))));
          else missing = true;
          break;
        case 'n': {
          const int64_t idLen = name ? ZIALeadingIdentifier(name) : 0;
          if (idLen > 0) ZIAPutQuoted(out, name, idLen);
          else missing = true;
          break;
        }
        case 'i':
          if (n >= 0) {
            out.PutInt(n);
          } else {
            missing = true;
            // "(%i)" goes with its parentheses.
            if (out.len > 0 && out.buf[out.len - 1] == '(' && *s == ')') {
              --out.len;
              ++s;
            }
          }
          break;
        case 'c':
          if (n >= 32 && n <= 126) {
            const char c = char(n);
            ZIAPutQuoted(out, &c, 1);
          } else if (n >= 0) {
            char hex[20];
            int h = 0;
            uint64_t u = uint64_t(n);
            do {
              hex[h++] = "0123456789abcdef"[u & 15];
              u >>= 4;
            } while (u);
            if (h < 2) hex[h++] = '0';
            out.Put("0x");
            while (h) out.PutChar(hex[--h]);
          }
          break;  // a negative character writes nothing and keeps the blank
        case 'e':
          out.PutInt(code);
          break;
        default:
          break;  // unknown placeholder: dropped with its '%'
      }
      if (missing && *s == ' ') ++s;
    }
  }
  ZIA_SetErrorMessage(ctx, code, out.buf, out.len, false);
  return code;
}

void ZIA_GetErrorMessage(ZIAContext* ctx, int code, bool activate, char* buffer, int64_t size, int64_t* outLength) {
  if (outLength) *outLength = 0;
  int64_t n = 0;
  if (code > 0 && activate && ctx->pendingMessage > 0) {
    ZIAActivateErrorMessage(ctx);
    if (const char* text = ZIAMessageText(ctx, ctx->activeMessage, &n)) ZIACopyOut(text, n, buffer, size, outLength);
    return;
  }
  if ((code < 0 || code == ZIA_ERR_USER || !activate) && ctx->activeMessage > 0) {
    if (const char* text = ZIAMessageText(ctx, ctx->activeMessage, &n)) ZIACopyOut(text, n, buffer, size, outLength);
    return;
  }
  if (code == 0) return;
  if (const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(ctx, code, false))
    ZIACopyOut(e->message, int64_t(std::strlen(e->message)), buffer, size, outLength);
}

void ZIAReleaseErrorMessages(ZIAContext* ctx) {
  ZIAFreeMessageBlock(ctx, &ctx->pendingMessage);
  ZIAFreeMessageBlock(ctx, &ctx->activeMessage);
}

bool ZIAActiveMessageIsFor(ZIAContext* ctx, int code) {
  if (ctx->pendingMessage > 0 || !ZIAMessageBlockValid(ctx, ctx->activeMessage)) return false;
  return ZIALoadDouble(ZIAVarMem(ctx) + ctx->activeMessage) == double(code);
}

int64_t ZIAActivateErrorMessage(ZIAContext* ctx) {
  const int64_t pending = ctx->pendingMessage;
  ZIAFreeMessageBlock(ctx, &ctx->activeMessage);
  ctx->activeMessage = pending;
  ctx->pendingMessage = -1;
  return pending;
}

int ZIA_ThrowError(ZIAContext* ctx, const char* identifier, int64_t idLength, const char* message, int64_t msgLength) {
  int code = ZIA_ERR_USER;
  if (identifier) {
    if (idLength < 0) idLength = int64_t(std::strlen(identifier));
    code = GetErrorNumFromId(ctx, identifier, idLength);
    if (code == 0) {
      int64_t keyId = 0;
      const int keyCode = ZIA_AddKey(ctx, identifier, idLength, 127, &keyId);
      code = keyCode ? keyCode : int(keyId);
    }
  }
  if (message) {
    if (msgLength < 0) msgLength = int64_t(std::strlen(message));
    if (msgLength > 0) ZIA_SetErrorMessage(ctx, code, message, msgLength, false);
  }
  return code;
}

// --- Catching ------------------------------------------------------------------------------------

bool ZIACatch(ZIAContext* ctx, bool securityViolation, ZIAProgramCounter* outPc) {
  int64_t f = ctx->currentFrame;
  if (!ZIAFramePositionValid(ctx, f)) return false;
  int64_t* desc = ZIADescStack(ctx);
  int64_t descCount = ctx->descUsed;
  int64_t dataCount = ctx->dataUsed;

  // Find the taking frame, counting what the frames passed over leave behind. Nothing changes until it is
  // found, so an error no handler takes leaves the frames for the traceback and the stack cleanup.
  for (;;) {
    const int64_t* frame = desc + f;
    const bool takes = ZIAFrameTakesError(frame, securityViolation);
    if (ZIAFrameIsBase(frame) || takes) {
      if (!takes) return false;
      break;
    }
    if (ZIAFrameFromHost(frame)) return false;  // never past code the host entered
    for (int64_t k = f + ZIAFrameFixedWords(frame); k + ZIA_VALUE_DESC_WORDS <= descCount; k += ZIA_VALUE_DESC_WORDS)
      dataCount -= desc[k + 1];
    descCount = f;
    const int64_t link = frame[ZIA_FR_BACK_LINK];
    if (link < 1 || f - link < 0) return false;
    f -= link;
  }
  // The handler's code starts with the values its frame keeps: a frame that holds fewer (damaged code
  // whose handler counts more than were stacked) cannot take the error.
  const int64_t* taking = desc + f;
  const int64_t fixedEnd = f + ZIAFrameFixedWords(taking);
  if (fixedEnd > descCount || ZIAFrameKeptValues(taking) > (descCount - fixedEnd) / ZIA_VALUE_DESC_WORDS) return false;
  if (!outPc) return true;

  // The frames above the taking one lose their variables.
  for (int64_t u = ctx->currentFrame; u != f; u -= desc[u + ZIA_FR_BACK_LINK]) {
    int64_t* frame = desc + u;
    int64_t* slots = frame + ZIA_FRAME_FIXED_WORDS;
    for (int64_t i = 0, n = ZIAFrameSlotCount(frame); i < n; ++i) {
      if (slots[i] > 0) ZIAReleaseValueBlock(ctx, slots[i]);
      slots[i] = -1;
    }
  }

  // The taking frame keeps the values of its enclosing blocks and its own code; the rest above it goes.
  const int64_t* frame = desc + f;
  const int64_t keep = ZIAFrameKeptValues(frame);
  const int64_t firstValue = f + ZIAFrameFixedWords(frame);
  const int64_t keptEnd = firstValue + ZIA_VALUE_DESC_WORDS * keep;
  for (int64_t k = keptEnd; k + ZIA_VALUE_DESC_WORDS <= descCount; k += ZIA_VALUE_DESC_WORDS)
    dataCount -= desc[k + 1];
  if (descCount > keptEnd) descCount = keptEnd;

  ctx->descUsed = descCount;
  ctx->dataUsed = std::max<int64_t>(0, dataCount);
  ctx->currentFrame = f;
  ++ZIAFramesLeft;
  *outPc = ZIAProgramCounter{};
  outPc->areaKind = int32_t(frame[ZIA_FR_CATCH_KIND]);
  outPc->offset = frame[ZIA_FR_CATCH_OFFSET];
  return true;
}
