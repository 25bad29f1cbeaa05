// The error, warning, rethrow, lasterr and lasterror built-ins.
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "engine/zia_services.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"

namespace {

constexpr int64_t kIdentifierMaxUnits = 66;
constexpr int64_t kInternedIdMax = 127;
constexpr int64_t kDefaultPrecision = 4;
// lasterr and lasterror copy the message through this buffer; a longer message is cut.
constexpr int64_t kLastErrBytes = 1024;

bool ZIAIsIdentifierUnit(ZIAUnit u) {
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == ':';
}

// True when the char array at depth reads as an error identifier (identifier characters, at least one colon);
// its text goes to id (at least kIdentifierMaxUnits bytes).
bool ZIAReadIdentifier(ZIAContext* ctx, int64_t depth, char* id, int64_t* outLength) {
  if (!ZIA_IsCharArray(ctx, depth)) return false;
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n) || n == 0 || n > kIdentifierMaxUnits) return false;
  bool colon = false;
  for (int64_t i = 0; i < n; ++i) {
    if (!ZIAIsIdentifierUnit(units[i])) return false;
    colon |= units[i] == ':';
    id[i] = char(units[i]);
  }
  *outLength = n;
  return colon;
}

int ZIAWriteLineOnStderr(ZIAContext* ctx, const char* bytes, int64_t n) {
  if (int code = ZIA_Write(ctx, ZIA_FD_STDERR, bytes, n)) return code;
  return ZIA_WriteEol(ctx, ZIA_FD_STDERR);
}

// Code of the active message block when there is one, else the current error code.
int ZIAActiveErrorCode(ZIAContext* ctx) {
  const int64_t index = ctx->activeMessage;
  if (index > 0 && index < ctx->varSize && ZIAHeapBlockInUse(ZIAVarMem(ctx)[index - 1]))
    return int(ZIALoadDouble(ZIAVarMem(ctx) + index));
  return ctx->errorCode;
}

bool ZIAIsHighSurrogate(ZIAUnit u) { return u >= 0xD800 && u <= 0xDBFF; }
bool ZIAIsLowSurrogate(ZIAUnit u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Surrogate units from i that no pair holds: 0, 1 (a lone one) or 2 (a pair, kept as it is).
int64_t ZIASurrogateRun(const ZIAUnit* units, int64_t n, int64_t i) {
  if (ZIAIsHighSurrogate(units[i]) && i + 1 < n && ZIAIsLowSurrogate(units[i + 1])) return 2;
  return ZIAIsHighSurrogate(units[i]) || ZIAIsLowSurrogate(units[i]) ? 1 : 0;
}

// The text on top with each lone surrogate unit written as the escape \udxxx, as dumps write it: no encoding
// holds one, and a message keeps every character. On failure the text is left as it was.
int ZIAEscapeLoneSurrogates(ZIAContext* ctx) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(ctx, 0, &units, &n)) return code;
  int64_t extra = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t run = ZIASurrogateRun(units, n, i);
    if (run == 1) extra += 5;
    if (run == 2) ++i;
  }
  if (extra == 0) return ZIA_OK;
  int64_t cap = n + extra;
  ZIAUnit* out = nullptr;
  if (int code = ZIA_BeginPushWString(ctx, &cap, &out)) return code;
  if (int code = ZIA_GetWString(ctx, 1, &units, &n)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    const ZIAUnit u = units[i];
    const int64_t run = ZIASurrogateRun(units, n, i);
    if (run == 1) {
      const ZIAUnit escape[6] = {'\\', 'u', ZIAUnit(kHex[u >> 12]), ZIAUnit(kHex[(u >> 8) & 15]),
                                 ZIAUnit(kHex[(u >> 4) & 15]), ZIAUnit(kHex[u & 15])};
      for (ZIAUnit e : escape) out[m++] = e;
      continue;
    }
    out[m++] = u;
    if (run == 2) out[m++] = units[++i];
  }
  if (int code = ZIA_EndPushWString(ctx, m)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

}  // namespace

int PushErrorId(ZIAContext* ctx, int code) {
  if (code < 0) {
    const char* name = nullptr;
    int64_t length = 0;
    if (ZIA_GetKeyName(ctx, code, &name, &length) == ZIA_OK) return ZIA_PushString(ctx, length, name);
    return ZIA_PushString(ctx, 0, "");
  }
  const ZIAErrorEntry* e = code > 0 ? ZIA_GetErrorMsgEntry(ctx, code, false) : nullptr;
  const char* id = e ? e->identifier : "";
  return ZIA_PushString(ctx, int64_t(std::strlen(id)), id);
}

int MS_error(ZIAContext* ctx, int64_t n, int warning) {
  uint8_t throwAsCaller = 0;
  int64_t precision = kDefaultPrecision;
  const int64_t throwKey = ctx->predefinedKeys[ZIA_KEY_THROW_AS_CALLER];
  const int64_t precKey = ZIA_FindKey(ctx, "NPrec", -1);
  if (ZIA_FindNamedArgument(ctx, n, throwKey) >= 0)
    if (int code = ZIA_PopBooleanNamedArgument(ctx, &n, throwKey, &throwAsCaller)) return code;
  if (ZIA_FindNamedArgument(ctx, n, precKey) >= 0)
    if (int code = ZIA_PopIntNamedArgument(ctx, &n, precKey, true, &precision)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n <= 0) return ZIA_ERR_TOO_FEW_INPUTS;

  int code = warning ? ZIA_OK : ZIA_ERR_USER;
  int64_t nFormat = n;  // the format and its values, from the top
  char id[kIdentifierMaxUnits];
  int64_t idLength = 0;
  bool interned = false;
  if (ZIAReadIdentifier(ctx, n - 1, id, &idLength)) {
    if (!warning) {
      code = GetErrorNumFromId(ctx, id, idLength);
      if (code == 0) {
        int64_t keyId = 0;
        if (int keyCode = ZIA_AddKey(ctx, id, idLength, kInternedIdMax, &keyId)) return keyCode;
        code = int(keyId);
        interned = true;
      }
    }
    nFormat = n - 1;
    if (nFormat == 0) {
      ZIA_RemoveObjects(ctx, 0, n);
      if (warning) return ZIAWriteLineOnStderr(ctx, "Warning", 7);
      ctx->symbolFlag = throwAsCaller;
      // No table knows an identifier of the program's own: without a message it would show none.
      if (interned) ZIA_SetErrorMessage(ctx, code, "Error", 5, false);
      return code;
    }
  }

  // An empty format (the literal '' is an empty array, not a char array) formats to nothing.
  int64_t formatCount = 0;
  if (ZIA_GetArraySize(ctx, nFormat - 1, nullptr, nullptr, &formatCount) == ZIA_OK && formatCount == 0) {
    ZIA_RemoveObjects(ctx, 0, n);
    return ZIA_OK;
  }
  // The text goes on top of the arguments; a text of no units formats to nothing. One with units is a
  // message however its bytes come out.
  int64_t nUnits = 0;
  if (int fmtCode = ZIAServicesBound.sprintfForErrors(ctx, nFormat, precision, false, nullptr, &nUnits))
    return fmtCode;
  if (nUnits == 0) {
    ZIA_RemoveObjects(ctx, 0, n + 1);
    return ZIA_OK;
  }
  char* bytes = nullptr;
  int64_t nBytes = 0;
  int textCode = ZIAEscapeLoneSurrogates(ctx);
  if (!textCode) textCode = ZIA_ConvertStringToBytes(ctx, 0, false, &bytes, &nBytes);
  if (textCode) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return textCode;
  }
  if (nBytes == 0) bytes = const_cast<char*>("Error"), nBytes = 5;
  if (warning) {
    const int writeCode = ZIAWriteLineOnStderr(ctx, bytes, nBytes);
    ZIA_RemoveObjects(ctx, 0, n + 1);
    return writeCode;
  }
  ctx->symbolFlag = throwAsCaller;
  ZIA_SetErrorMessage(ctx, code, bytes, nBytes, false);
  ZIA_RemoveObjects(ctx, 0, n + 1);
  return code;
}

int MS_rethrow(ZIAContext* ctx, int64_t n) {
  uint8_t throwAsCaller = 0;
  const int64_t throwKey = ctx->predefinedKeys[ZIA_KEY_THROW_AS_CALLER];
  if (ZIA_FindNamedArgument(ctx, n, throwKey) >= 0)
    if (int code = ZIA_PopBooleanNamedArgument(ctx, &n, throwKey, &throwAsCaller)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n <= 0) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  if (!ZIA_IsStruct(ctx, 0)) return ZIA_ERR_WRONG_TYPE;

  // An empty identifier is left out: it would otherwise be taken for the format.
  int64_t pushed = 0;
  const int64_t idKey = ZIA_FindKey(ctx, "identifier", -1);
  int code = ZIA_PushFieldFromStruct(ctx, 0, idKey);
  if (code == ZIA_OK) {
    int64_t count = 0;
    if (ZIA_GetArraySize(ctx, 0, nullptr, nullptr, &count) == ZIA_OK && count == 0)
      ZIA_RemoveObjects(ctx, 0, 1);
    else
      pushed = 1;
  } else if (code != ZIA_ERR_UNDEF_FIELD) {
    return code;
  }
  code = ZIA_PushFieldFromStruct(ctx, pushed, ZIA_FindKey(ctx, "message", -1));
  if (code == ZIA_OK) {
    ++pushed;
  } else if (code != ZIA_ERR_UNDEF_FIELD || pushed == 0) {
    if (pushed) ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  }
  ZIA_RemoveObjects(ctx, pushed, 1);
  if (throwAsCaller) {
    if ((code = ZIA_PushKey(ctx, throwKey)) != ZIA_OK) return code;
    if ((code = ZIA_PushBoolean(ctx, 1)) != ZIA_OK) return code;
    pushed += 2;
  }
  return MS_error(ctx, pushed, 0);
}

int MS_lasterr(ZIAContext* ctx, int64_t nOut, char selector) {
  const int code = ctx->errorCode;
  char message[kLastErrBytes];
  int64_t length = 0;
  ZIA_GetErrorMessage(ctx, code, false, message, sizeof message, &length);
  const int64_t descBefore = ctx->descUsed;

  int rc = ZIA_OK;
  if (selector == 'l') {
    if (nOut >= 2) rc = PushErrorId(ctx, code);
    if (!rc) rc = ZIA_PushByteString(ctx, length, message);
  } else {
    int64_t messageKey = 0, idKey = 0;
    if ((rc = ZIA_AddKey(ctx, "message", -1, ZIA_NAME_MAX, &messageKey)) != ZIA_OK) return rc;
    if ((rc = ZIA_AddKey(ctx, "identifier", -1, ZIA_NAME_MAX, &idKey)) != ZIA_OK) return rc;
    rc = ZIA_PushEmptyStruct(ctx);
    if (!rc) rc = ZIA_PushByteString(ctx, length, message);
    if (!rc) rc = ZIA_AddField(ctx, messageKey);
    if (!rc) rc = PushErrorId(ctx, ZIAActiveErrorCode(ctx));
    if (!rc) rc = ZIA_AddField(ctx, idKey);
  }
  // Out of room: the stack is left as it was.
  if (rc) ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - descBefore) / ZIA_DESC_WORDS);
  return rc;
}
