// Strings on the stacks: pushes from bytes and units, two-step pushes into a reservation, readers and the
// conversions of 16-bit text to bytes.
#include "engine/zia_string.h"
#include <cstring>
#include "engine/zia_value.h"

namespace {

constexpr int64_t kStringHeaderWords = ZIA_ARRAY_HEADER_WORDS + 2;  // a 2-D array: type, nDims, rows, cols

// Payload words of a 1-by-n character array (0x0 when n is 0).
constexpr int64_t ZIAStringWords(int64_t nUnits) {
  return kStringHeaderWords + ZIABytesToWordsUp(ZIAUnitsToBytes(nUnits));
}

int64_t ZIATextLength(const char* bytes) { return int64_t(std::strlen(bytes)); }
int64_t ZIATextLength(const ZIAUnit* units) {
  int64_t n = 0;
  while (units[n]) ++n;
  return n;
}

// Payload of the character array at depth, or null.
int64_t* ZIACharArrayAt(ZIAContext* ctx, int64_t depth) {
  if (!ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_CHAR_ARRAY)) return nullptr;
  return ZIAPayloadAt(ctx, depth);
}
ZIAUnit* ZIAUnitsOf(int64_t* payload) { return static_cast<ZIAUnit*>(ZIAArrData(payload)); }

// The reservation of a two-step push: the top object, a 2-D character array of one row (or 0x0).
int64_t* ZIAReservationAt(ZIAContext* ctx, int64_t* outCapUnits) {
  if (ctx->descUsed < ZIA_DESC_WORDS) return nullptr;
  int64_t* payload = ZIACharArrayAt(ctx, 0);
  if (!payload || ZIAArrNDims(payload) != 2 || ZIAArrDims(payload)[0] > 1) return nullptr;
  *outCapUnits = ZIAArrDims(payload)[1];
  return payload;
}

}  // namespace

void ZIAFinishTopString(ZIAContext* ctx, int64_t* payload, int64_t nUnits) {
  const int64_t dims[2] = {nUnits > 0 ? 1 : 0, nUnits};
  ZIASetArrHeader(payload, ZIA_ELEM_UINT16, 2, dims);
  const int64_t nWords = ZIAStringWords(nUnits);
  ZIAUnit* units = ZIAUnitsOf(payload);
  for (int64_t i = nUnits; i < ZIAWordsToUnits(nWords - kStringHeaderWords); ++i) units[i] = 0;
  int64_t* desc = ZIADescAt(ctx, 0);
  ctx->dataUsed += nWords - ZIAObjPayloadWords(desc);
  ZIASetObj(desc, ZIA_KIND_BINARY, nWords, ZIA_TAG_CHAR_ARRAY);
}

namespace {

// Decoder of plain bytes: each byte is one unit.
int64_t ZIAWidenByte(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes) {
  if (*pos >= nBytes) return 0;
  outUnits[0] = bytes[(*pos)++];
  return 1;
}

// Decodes nBytes bytes into outUnits (room for capUnits; null: count only) and gives the unit count, or -1
// when the units do not fit. A decoder that consumes nothing is moved on by one byte.
int64_t ZIADecodeAll(ZIAMultibyteDecodeFn decode, const unsigned char* bytes, int64_t nBytes, ZIAUnit* outUnits,
                     int64_t capUnits) {
  int64_t pos = 0, nUnits = 0;
  ZIAUnit one[2];
  while (pos < nBytes) {
    const int64_t before = pos;
    const int64_t k = decode(bytes, one, &pos, nBytes);
    if (pos <= before) pos = before + 1;
    if (outUnits) {
      if (k > capUnits - nUnits) return -1;
      for (int64_t i = 0; i < k; ++i) outUnits[nUnits + i] = one[i];
    }
    nUnits += k;
  }
  return nUnits;
}

// Pushes the decoded bytes as a string: a counting pass, then an exact reservation.
int ZIAPushDecoded(ZIAContext* ctx, int64_t nBytes, const char* bytes, ZIAMultibyteDecodeFn decode) {
  if (nBytes < 0) nBytes = ZIATextLength(bytes);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  const int64_t nUnits = ZIADecodeAll(decode, in, nBytes, nullptr, 0);
  ZIAUnit* units = nullptr;
  int code = ZIA_PushCharString(ctx, nUnits, &units);
  if (code) return code;
  ZIADecodeAll(decode, in, nBytes, units, nUnits);
  return ZIA_OK;
}

// Finishes a two-step push whose reservation holds nBytes bytes to decode. The units are decoded into the
// room after the bytes (the reservation's unused tail and the free data stack), then moved down over the
// bytes. On 3 only that room has been written: the reservation and its bytes are as they were.
int ZIAEndPushDecoded(ZIAContext* ctx, int64_t* payload, int64_t nBytes, ZIAMultibyteDecodeFn decode) {
  auto* data = static_cast<int64_t*>(ZIAArrData(payload));
  int64_t* scratch = data + ZIABytesToWordsUp(nBytes);
  const int64_t capUnits = ZIAWordsToUnits(ZIADataStack(ctx) + ctx->dataCapacity - scratch);
  auto* scratchUnits = reinterpret_cast<ZIAUnit*>(scratch);
  const int64_t nUnits =
      ZIADecodeAll(decode, reinterpret_cast<const unsigned char*>(data), nBytes, scratchUnits, capUnits);
  if (nUnits < 0) return ZIA_ERR_DATA_OVERFLOW;
  std::memmove(data, scratchUnits, size_t(ZIAUnitsToBytes(nUnits)));
  ZIAFinishTopString(ctx, payload, nUnits);
  return ZIA_OK;
}

// Pushes the reservation of a Begin; -1 and -2 ask for all or half of the free data stack.
int ZIABeginPush(ZIAContext* ctx, int64_t* ioCapacity, bool doubledBack, void** outBuffer) {
  int64_t capUnits = *ioCapacity;
  const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed;
  const bool computed = capUnits == -1 || capUnits == -2;
  if (capUnits == -1) capUnits = ZIAWordsToUnits(freeWords) - 32;
  else if (capUnits == -2) capUnits = (2 * freeWords) & ~int64_t(1);
  else if (capUnits < -2) return ZIA_ERR_BAD_SIZE;
  if (capUnits < 0) capUnits = 0;
  ZIAUnit* units = nullptr;
  int code = ZIA_PushCharString(ctx, capUnits, &units);
  if (code) return code;
  *ioCapacity = computed && doubledBack ? 2 * capUnits : capUnits;
  if (outBuffer) *outBuffer = units;
  return ZIA_OK;
}

const char kEmptyText[1] = {0};

}  // namespace

// --- Pushing ------------------------------------------------------------------------------------------------

int ZIA_PushString(ZIAContext* ctx, int64_t nBytes, const char* bytes) {
  if (nBytes < 0) nBytes = ZIATextLength(bytes);
  ZIAUnit* units = nullptr;
  int code = ZIA_PushCharString(ctx, nBytes, &units);
  if (code) return code;
  for (int64_t i = 0; i < nBytes; ++i) units[i] = static_cast<unsigned char>(bytes[i]);
  return ZIA_OK;
}

int ZIA_PushWString(ZIAContext* ctx, int64_t nUnits, const ZIAUnit* units) {
  if (nUnits < 0) nUnits = ZIATextLength(units);
  ZIAUnit* out = nullptr;
  int code = ZIA_PushCharString(ctx, nUnits, &out);
  if (code) return code;
  if (nUnits > 0) std::memcpy(out, units, size_t(ZIAUnitsToBytes(nUnits)));
  return ZIA_OK;
}

int ZIA_PushUtf8String(ZIAContext* ctx, int64_t nBytes, const char* bytes) {
  return ZIAPushDecoded(ctx, nBytes, bytes, decodeMBUtf8);
}

int ZIA_PushByteString(ZIAContext* ctx, int64_t nBytes, const char* bytes) {
  if (!ctx->mbDecode) return ZIA_PushString(ctx, nBytes, bytes);
  return ZIAPushDecoded(ctx, nBytes, bytes, ctx->mbDecode);
}

// --- Two-step pushes ----------------------------------------------------------------------------------------

int ZIA_BeginPushString(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer) {
  void* buffer = nullptr;
  int code = ZIABeginPush(ctx, ioCapacity, false, &buffer);
  if (code == ZIA_OK && outBuffer) *outBuffer = static_cast<char*>(buffer);
  return code;
}

int ZIA_BeginPushWString(ZIAContext* ctx, int64_t* ioCapacity, ZIAUnit** outBuffer) {
  void* buffer = nullptr;
  int code = ZIABeginPush(ctx, ioCapacity, false, &buffer);
  if (code == ZIA_OK && outBuffer) *outBuffer = static_cast<ZIAUnit*>(buffer);
  return code;
}

int ZIA_BeginPushUtf8String(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer) {
  void* buffer = nullptr;
  int code = ZIABeginPush(ctx, ioCapacity, true, &buffer);
  if (code == ZIA_OK && outBuffer) *outBuffer = static_cast<char*>(buffer);
  return code;
}

int ZIA_BeginPushByteString(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer) {
  return ZIA_BeginPushUtf8String(ctx, ioCapacity, outBuffer);
}

int ZIA_EndPushString(ZIAContext* ctx, int64_t nBytes) {
  int64_t capUnits = 0;
  int64_t* payload = ZIAReservationAt(ctx, &capUnits);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  if (nBytes < 0 || nBytes > ZIAUnitsToBytes(capUnits)) return ZIA_ERR_BAD_SIZE;
  if (nBytes > capUnits) return ZIAEndPushDecoded(ctx, payload, nBytes, ZIAWidenByte);
  // Widened from the last byte to the first: unit i (bytes 2i, 2i+1) never covers a byte j > i not yet read.
  ZIAUnit* units = ZIAUnitsOf(payload);
  const auto* bytes = reinterpret_cast<const unsigned char*>(units);
  for (int64_t i = nBytes - 1; i >= 0; --i) units[i] = bytes[i];
  ZIAFinishTopString(ctx, payload, nBytes);
  return ZIA_OK;
}

int ZIA_EndPushWString(ZIAContext* ctx, int64_t nUnits) {
  int64_t capUnits = 0;
  int64_t* payload = ZIAReservationAt(ctx, &capUnits);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  if (nUnits < 0 || nUnits > capUnits) return ZIA_ERR_BAD_SIZE;
  ZIAFinishTopString(ctx, payload, nUnits);
  return ZIA_OK;
}

int ZIA_EndPushUtf8String(ZIAContext* ctx, int64_t nBytes) {
  int64_t capUnits = 0;
  int64_t* payload = ZIAReservationAt(ctx, &capUnits);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  if (nBytes < 0 || nBytes > ZIAUnitsToBytes(capUnits)) return ZIA_ERR_BAD_SIZE;
  return ZIAEndPushDecoded(ctx, payload, nBytes, decodeMBUtf8);
}

int ZIA_EndPushByteString(ZIAContext* ctx, int64_t nBytes) {
  if (!ctx->mbDecode) return ZIA_EndPushString(ctx, nBytes);
  int64_t capUnits = 0;
  int64_t* payload = ZIAReservationAt(ctx, &capUnits);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  if (nBytes < 0 || nBytes > ZIAUnitsToBytes(capUnits)) return ZIA_ERR_BAD_SIZE;
  return ZIAEndPushDecoded(ctx, payload, nBytes, ctx->mbDecode);
}

// --- Reading ------------------------------------------------------------------------------------------------

int ZIA_GetString(ZIAContext* ctx, int64_t depth, char* buffer, int64_t bufferBytes, int64_t* outLength) {
  int64_t* payload = ZIACharArrayAt(ctx, depth);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  const int64_t n = ZIAArrCount(payload);
  if (n + (outLength ? 0 : 1) > bufferBytes) return ZIA_ERR_OBJ_TOO_LARGE;
  const ZIAUnit* units = ZIAUnitsOf(payload);
  for (int64_t i = 0; i < n; ++i) buffer[i] = char(units[i] & 0xFF);
  if (outLength) *outLength = n;
  else buffer[n] = 0;
  return ZIA_OK;
}

int ZIA_PopString(ZIAContext* ctx, char* buffer, int64_t bufferBytes, int64_t* outLength) {
  int code = ZIA_GetString(ctx, 0, buffer, bufferBytes, outLength);
  if (code) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int ZIA_GetWString(ZIAContext* ctx, int64_t depth, ZIAUnit** outUnits, int64_t* outLength) {
  int64_t* payload = ZIACharArrayAt(ctx, depth);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  if (outLength) {
    *outLength = ZIAArrCount(payload);
    if (outUnits) *outUnits = ZIAUnitsOf(payload);
    return ZIA_OK;
  }
  // The row form never takes more than one word beyond the array's present payload.
  if (int code = ZIACheckStackRoom(ctx, 0, 1)) return code;
  ZIA_RollObjectsN(ctx, depth + 1, 1);  // to the top, where its payload may grow
  payload = ZIAPayloadAt(ctx, 0);
  const int64_t n = ZIAArrCount(payload);
  ZIAUnit* row = reinterpret_cast<ZIAUnit*>(payload + kStringHeaderWords);
  std::memmove(row, ZIAUnitsOf(payload), size_t(ZIAUnitsToBytes(n)));  // the header may shrink to 2-D
  row[n] = 0;
  ZIAFinishTopString(ctx, payload, n + 1);
  ZIA_RollObjectsN(ctx, depth + 1, depth);  // back to its depth
  if (outUnits) *outUnits = ZIAUnitsOf(ZIAPayloadAt(ctx, depth));
  return ZIA_OK;
}

int ZIA_ConvertStringInPlace(ZIAContext* ctx, int64_t depth, char** outBytes, int64_t* outLength) {
  int64_t* payload = ZIACharArrayAt(ctx, depth);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  const int64_t n = ZIAArrCount(payload);
  if (outLength) *outLength = n;
  if (n == 0) {  // no room for a NUL in an empty array: its data pointer is the next object's payload
    if (outBytes) *outBytes = const_cast<char*>(kEmptyText);
    return ZIA_OK;
  }
  // Forward: byte i lands on the first byte of unit i / 2, which has been read. The NUL (byte n) fits since
  // n + 1 <= 2n.
  ZIAUnit* units = ZIAUnitsOf(payload);
  auto* bytes = reinterpret_cast<unsigned char*>(units);
  for (int64_t i = 0; i < n; ++i) bytes[i] = uint8_t(units[i] & 0xFF);
  bytes[n] = 0;
  if (outBytes) *outBytes = reinterpret_cast<char*>(bytes);
  return ZIA_OK;
}

bool ZIA_CopyStringToBytes(ZIAContext* ctx, const ZIAUnit* units, int64_t nUnits, bool appendNul, char* outBytes,
                           int64_t capBytes, int64_t* outLength) {
  auto* out = reinterpret_cast<unsigned char*>(outBytes);
  int64_t pos = 0;
  bool complete = true;
  if (nUnits < 0) nUnits = 0;
  if (ZIAMultibyteEncodeFn encode = ctx->mbEncode) {
    for (int64_t i = 0; i < nUnits;) {
      const int64_t k = encode(units + i, nUnits - i, out, &pos, capBytes, false);
      if (k == 0) {
        complete = false;
        break;
      }
      i += k;
    }
  } else if (capBytes < nUnits) {
    complete = false;
  } else {
    for (int64_t i = 0; i < nUnits; ++i) out[i] = uint8_t(units[i] & 0xFF);
    pos = nUnits;
  }
  if (appendNul) {
    if (pos < capBytes) out[pos] = 0;
    else complete = false;
  }
  if (outLength) *outLength = pos;
  return complete;
}

int ZIA_ConvertStringToBytes(ZIAContext* ctx, int64_t depth, bool appendNul, char** outBytes, int64_t* outLength) {
  int64_t* payload = ZIACharArrayAt(ctx, depth);
  if (!payload) return ZIA_ERR_WRONG_TYPE;
  int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, kStringHeaderWords);
  if (code) return code;
  // The bytes are written in the free data stack where the new array's elements will be, then the array is
  // pushed around them; nothing visible changes until they all fit.
  int64_t* newPayload = ZIADataStack(ctx) + ctx->dataUsed;
  auto* bytes = reinterpret_cast<char*>(newPayload + kStringHeaderWords);
  const int64_t capBytes = ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed - kStringHeaderWords);
  int64_t nBytes = 0;
  if (!ZIA_CopyStringToBytes(ctx, ZIAUnitsOf(payload), ZIAArrCount(payload), appendNul, bytes, capBytes, &nBytes))
    return ZIA_ERR_DATA_OVERFLOW;
  const int64_t count = nBytes + (appendNul ? 1 : 0);
  const int64_t nWords = kStringHeaderWords + ZIABytesToWordsUp(count);
  {
    const ZIARoomChecked checked;  // room checked above: the bytes fitted where the array goes
    ZIAReserveObject(ctx, ZIA_KIND_BINARY, nWords, ZIA_TAG_TYPED_ARRAY, nullptr);
  }
  const int64_t dims[2] = {count > 0 ? 1 : 0, count};
  ZIASetArrHeader(newPayload, ZIA_ELEM_UINT8, 2, dims);
  std::memset(bytes + count, 0, size_t(ZIAWordsToBytes(nWords - kStringHeaderWords) - count));
  ZIA_RemoveObjects(ctx, depth + 1, 1);      // the character array, now below the new array
  ZIA_RollObjectsN(ctx, depth + 1, depth);   // the new array down to its depth
  if (outBytes) *outBytes = static_cast<char*>(ZIAArrData(ZIAPayloadAt(ctx, depth)));
  if (outLength) *outLength = nBytes;
  return ZIA_OK;
}

bool ZIA_ConvertWTextToBytes(ZIAContext* ctx, int eolKind, const ZIAUnit* units, int64_t nUnits, char* outBytes,
                             int64_t capBytes, int64_t* outLength) {
  auto* out = reinterpret_cast<unsigned char*>(outBytes);
  const ZIAMultibyteEncodeFn encode = ctx->mbEncode;
  int64_t pos = 0;
  bool complete = true;
  if (nUnits < 0) nUnits = 0;
  auto putEol = [&] {
    if (eolKind != ZIA_EOL_LF) out[pos++] = '\r';
    if (eolKind != ZIA_EOL_CR) out[pos++] = '\n';
  };
  if (!encode) {
    // In place too: unit i is read before anything is written over it, and bytes stay at or below 2i + 1.
    for (int64_t i = 0; i < nUnits; ++i) {
      if (pos + 3 > capBytes) {  // the unit, a second end-of-line byte, the NUL
        complete = false;
        break;
      }
      const ZIAUnit u = units[i];
      if (u == 10) putEol();
      else out[pos++] = uint8_t(u & 0xFF);
    }
  } else if (static_cast<const void*>(units) != static_cast<const void*>(outBytes)) {
    for (int64_t i = 0; i < nUnits;) {
      if (pos + 5 > capBytes) {
        complete = false;
        break;
      }
      if (units[i] == 10) {
        putEol();
        ++i;
        continue;
      }
      const int64_t k = encode(units + i, nUnits - i, out, &pos, capBytes - 1, false);
      if (k == 0) {
        complete = false;
        break;
      }
      i += k;
    }
  } else {
    // In place with an encoder: a unit may grow to 3 bytes, so the units are first moved to the end of the
    // buffer and the bytes written from its start, never within 5 bytes of the first unread unit.
    int64_t n = nUnits;
    if (2 * n + 5 >= capBytes) {
      n = capBytes / 2 - 5 > 0 ? capBytes / 2 - 5 : 0;
      complete = false;
    }
    const int64_t srcByte = (capBytes - ZIAUnitsToBytes(n)) & ~int64_t(1);  // units stay 2-byte aligned
    auto* src = reinterpret_cast<const ZIAUnit*>(out + srcByte);
    if (n > 0) std::memmove(out + srcByte, units, size_t(ZIAUnitsToBytes(n)));
    for (int64_t i = 0; i < n;) {
      const int64_t unreadByte = srcByte + ZIAUnitsToBytes(i);
      if (pos + 5 > unreadByte) {
        complete = false;
        break;
      }
      if (src[i] == 10) {
        putEol();
        ++i;
        continue;
      }
      const int64_t k = encode(src + i, n - i, out, &pos, unreadByte, false);
      if (k == 0) {
        complete = false;
        break;
      }
      i += k;
    }
  }
  if (pos < capBytes) out[pos] = 0;
  else complete = false;
  if (outLength) *outLength = pos;
  return complete;
}
