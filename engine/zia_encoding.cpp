// Text encodings: UTF-8 and UTF-16 decoding, the multibyte encodings of the context and their callbacks.
// Every routine reads and writes only inside the counts it is given.
#include "engine/zia_string.h"

namespace {

constexpr bool ZIAIsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr bool ZIAIsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool ZIAIsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// --- Unicode helpers ----------------------------------------------------------------------------------------

int64_t ZIAUtilDecodeUtf8(const unsigned char* bytes, int64_t nBytes, int64_t* pos, ZIAUnit* outUnits) {
  int64_t p = pos ? *pos : 0;
  if (p < 0 || p >= nBytes) return 0;
  const unsigned char b = bytes[p];
  const int64_t left = nBytes - p;
  int64_t length = 1;   // bytes consumed
  uint32_t v = 0;       // code point; stays invalid unless a rule below matches
  bool valid = false;
  if (b < 0x80) {
    v = b;
    valid = true;
  } else if ((b & 0xE0) == 0xC0) {
    if (left >= 2 && ZIAIsContinuation(bytes[p + 1])) {
      v = (uint32_t(b & 0x1F) << 6) | (bytes[p + 1] & 0x3F);
      valid = v >= 0x80;  // overlong forms are invalid (C0 80 must not smuggle in a NUL)
      length = 2;
    }
  } else if ((b & 0xF0) == 0xE0) {
    if (left >= 3 && ZIAIsContinuation(bytes[p + 1]) && ZIAIsContinuation(bytes[p + 2])) {
      v = (uint32_t(b & 0x0F) << 12) | (uint32_t(bytes[p + 1] & 0x3F) << 6) | (bytes[p + 2] & 0x3F);
      valid = v >= 0x800;  // encoded surrogates pass: they stand for their own unit
      length = 3;
    }
  } else if ((b & 0xF8) == 0xF0) {
    if (left >= 4 && ZIAIsContinuation(bytes[p + 1]) && ZIAIsContinuation(bytes[p + 2]) &&
        ZIAIsContinuation(bytes[p + 3])) {
      v = (uint32_t(b & 0x07) << 18) | (uint32_t(bytes[p + 1] & 0x3F) << 12) |
          (uint32_t(bytes[p + 2] & 0x3F) << 6) | (bytes[p + 3] & 0x3F);
      valid = v >= 0x10000 && v <= 0x10FFFF;  // else no surrogate pair could carry it
      length = 4;
    }
  }
  if (!valid) length = 1;  // skip the offending byte only; what follows is decoded on its own
  if (pos) *pos = p + length;
  if (!valid) return 0;
  if (v < 0x10000) {
    if (outUnits) outUnits[0] = ZIAUnit(v);
    return 1;
  }
  if (outUnits) {
    outUnits[0] = ZIAUnit(0xD800 + ((v - 0x10000) >> 10));
    outUnits[1] = ZIAUnit(0xDC00 + (v & 0x3FF));
  }
  return 2;
}

int32_t ZIAUtilDecodeUtf16(const ZIAUnit* units, int64_t nUnits) {
  if (nUnits <= 0) return -1;
  const uint32_t u = units[0];
  if (!ZIAIsHighSurrogate(u)) return int32_t(u);
  if (nUnits >= 2 && ZIAIsLowSurrogate(units[1])) return int32_t(0x10000 + ((u & 0x3FF) << 10) + (units[1] & 0x3FF));
  return 0xFFFD;
}

// --- Callbacks of the multibyte encodings ---------------------------------------------------------------------

int64_t decodeBOMUtf8(const unsigned char* bytes, int64_t nBytes) {
  return nBytes > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

int64_t decodeMBUtf8(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes) {
  return ZIAUtilDecodeUtf8(bytes, nBytes, pos, outUnits);
}

// One character as UTF-8: a unit 0 and lone surrogates are consumed without writing; 4 bytes of room are
// asked for whatever the character, so a caller can tell "no room" (0) without knowing the character.
int64_t encodeMBUtf8(const ZIAUnit* units, int64_t nUnits, unsigned char* outBytes, int64_t* pos, int64_t capBytes,
                     bool dropNul) {
  if (nUnits <= 0) return 0;
  const uint32_t u = units[0];
  if (u == 0 && dropNul) return 1;
  int64_t p = *pos;
  if (p + 4 > capBytes) return 0;
  if (u == 0) return 1;  // UTF-8 output never holds a NUL
  if (u < 0x80) {
    outBytes[p++] = uint8_t(u);
    *pos = p;
    return 1;
  }
  if (u < 0x800) {
    outBytes[p++] = uint8_t(0xC0 | (u >> 6));
    outBytes[p++] = uint8_t(0x80 | (u & 0x3F));
    *pos = p;
    return 1;
  }
  if (ZIAIsLowSurrogate(u)) return 1;
  uint32_t v = u;
  int64_t consumed = 1;
  if (ZIAIsHighSurrogate(u)) {
    if (nUnits < 2 || !ZIAIsLowSurrogate(units[1])) return 1;
    v = 0x10000 + ((u & 0x3FF) << 10) + (units[1] & 0x3FF);
    consumed = 2;
  }
  if (v < 0x10000) {
    outBytes[p++] = uint8_t(0xE0 | (v >> 12));
  } else {
    outBytes[p++] = uint8_t(0xF0 | (v >> 18));
    outBytes[p++] = uint8_t(0x80 | ((v >> 12) & 0x3F));
  }
  outBytes[p++] = uint8_t(0x80 | ((v >> 6) & 0x3F));
  outBytes[p++] = uint8_t(0x80 | (v & 0x3F));
  *pos = p;
  return consumed;
}

int64_t decodeMBShiftJIS(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes) {
  const int64_t p = *pos;
  if (p < 0 || p >= nBytes) return 0;
  const unsigned char b = bytes[p];
  if (b < 0x80 || p + 1 >= nBytes) {  // a lead byte cut off at the end stays one unit of its own value
    outUnits[0] = b;
    *pos = p + 1;
    return 1;
  }
  outUnits[0] = ZIAUnit(b << 8 | bytes[p + 1]);
  *pos = p + 2;
  return 1;
}

int64_t decodeMBCNGB(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes) {
  return decodeMBShiftJIS(bytes, outUnits, pos, nBytes);
}

int64_t encodeMBShiftJIS(const ZIAUnit* units, int64_t nUnits, unsigned char* outBytes, int64_t* pos,
                         int64_t capBytes, bool dropNul) {
  if (nUnits <= 0) return 0;
  const uint32_t u = units[0];
  if (u == 0 && dropNul) return 1;
  int64_t p = *pos;
  const int64_t need = u < 0x100 ? 1 : 2;
  if (p + need > capBytes) return 0;
  if (need == 2) outBytes[p++] = uint8_t(u >> 8);
  outBytes[p++] = uint8_t(u);
  *pos = p;
  return 1;
}

// --- Encoding setting ---------------------------------------------------------------------------------------

void ZIA_SetMultibyteEncoding(ZIAContext* ctx, char letter) {
  switch (letter) {
    case 'u':
      ctx->mbDetectBOM = decodeBOMUtf8;
      ctx->mbDecode = decodeMBUtf8;
      ctx->mbEncode = encodeMBUtf8;
      break;
    case 's':
      ctx->mbDetectBOM = nullptr;
      ctx->mbDecode = decodeMBShiftJIS;
      ctx->mbEncode = encodeMBShiftJIS;
      break;
    case 'G':
      ctx->mbDetectBOM = nullptr;
      ctx->mbDecode = decodeMBCNGB;
      ctx->mbEncode = encodeMBShiftJIS;
      break;
    default:
      ctx->mbDetectBOM = nullptr;
      ctx->mbDecode = nullptr;
      ctx->mbEncode = nullptr;
      break;
  }
}

int64_t ZIA_DecodeBOMChar(ZIAContext* ctx, const char* bytes, int64_t nBytes) {
  return ctx->mbDetectBOM ? ctx->mbDetectBOM(reinterpret_cast<const unsigned char*>(bytes), nBytes) : 0;
}
