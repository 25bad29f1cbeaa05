// The built-ins md5, sha1, sha2 (data: a string, a byte array or an open descriptor read to its end) and
// hmac, with the output forms "hex", "uint8" and "base64".
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_base64.h"
#include "textio/zia_digest.h"

namespace {

enum Form { kHex, kBase64, kUInt8 };

// Room kept free above the data in use while a descriptor is read: the result, in any form, is pushed there
// afterwards, so a result that does not fit is found before the stream is consumed.
constexpr int64_t kResultRoomWords = 64;
constexpr int64_t kMinReadBytes = 8;

bool EqualsIgnoringCase(const char* text, int64_t length, const char* word) {
  const int64_t n = int64_t(std::strlen(word));
  if (length != n) return false;
  for (int64_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A char argument read as 8-bit text into buffer; 46 when it is not char, 109 when longer than the buffer.
int ShortText(ZIAContext* ctx, int64_t depth, char* buffer, int64_t size, int64_t* outLength) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  return ZIA_GetString(ctx, depth, buffer, size, outLength) ? ZIA_ERR_UNKNOWN_OPT : ZIA_OK;
}

// The named argument type, removed when present.
int PopForm(ZIAContext* ctx, int64_t* n, Form* form) {
  *form = kHex;
  const int64_t depth = ZIA_FindNamedArgument(ctx, *n, ctx->predefinedKeys[ZIA_KEY_TYPE]);
  if (depth < 0) return ZIA_OK;
  char text[16];
  int64_t length = 0;
  if (ShortText(ctx, depth, text, sizeof text, &length)) return ZIA_ERR_UNKNOWN_OPT;
  if (EqualsIgnoringCase(text, length, "hex")) *form = kHex;
  else if (EqualsIgnoringCase(text, length, "base64")) *form = kBase64;
  else if (EqualsIgnoringCase(text, length, "uint8")) *form = kUInt8;
  else return ZIA_ERR_UNKNOWN_OPT;
  // The value at depth, its key just below it.
  if (int code = ZIA_RemoveObjects(ctx, depth, 2)) return code;
  *n -= 2;
  return ZIA_OK;
}

int CheckPositional(ZIAContext* ctx, int64_t n, int64_t want) {
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n > want) return ZIA_ERR_TOO_MANY_INPUTS;
  if (n < want) return ZIA_ERR_TOO_FEW_INPUTS;
  return ZIA_OK;
}

// Pushes the digest in its form.
int PushDigest(ZIAContext* ctx, const uint8_t* bytes, int64_t n, Form form) {
  if (form == kUInt8) {
    const int64_t dims[2] = {1, n};
    void* data = nullptr;
    if (int code = ZIA_PushIntArray(ctx, 2, dims, 1, true, &data)) return code;
    std::memcpy(data, bytes, size_t(n));
    return ZIA_OK;
  }
  int64_t capacity = form == kHex ? 2 * n : 4 * ((n + 2) / 3) + 2;
  char* out = nullptr;
  if (int code = ZIA_BeginPushString(ctx, &capacity, &out)) return code;
  int32_t length = int32_t(2 * n);
  if (form == kHex) DigestToHex(bytes, n, out);
  else if (!Base64Encode(bytes, int32_t(n), 0, out, int32_t(capacity), &length)) length = 0;
  return ZIA_EndPushString(ctx, length);
}

// Hashes the data argument on top, removing it on success: the bytes of a char or integer array, else the
// rest of the descriptor it names (read into the free data space above the room kept for the result).
int HashData(ZIAContext* ctx, const HashDescriptor* d, DigestState* s) {
  if (ZIA_IsCharArray(ctx, 0)) {
    char* text = nullptr;
    int64_t length = 0;
    if (int code = ZIA_ConvertStringInPlace(ctx, 0, &text, &length)) return code;
    d->process(s, reinterpret_cast<const uint8_t*>(text), length);
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  int64_t count = 0, width = 0;
  void* data = nullptr;
  if (ZIA_GetIntArray(ctx, 0, nullptr, nullptr, &count, &width, nullptr, &data) == ZIA_OK) {
    d->process(s, static_cast<const uint8_t*>(data), count * width);
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  int64_t fd = 0;
  if (int code = ZIA_GetInt(ctx, 0, false, &fd)) return code;
  const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed - kResultRoomWords;
  if (freeWords * 8 < kMinReadBytes) return ZIA_ERR_STACK_OVERFLOW;
  ZIA_IOControl(ctx, fd, 7, 0, nullptr, nullptr);
  char* buffer = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed + kResultRoomWords);
  const int64_t capacity = (ctx->dataCapacity - ctx->dataUsed - kResultRoomWords) * 8;
  for (;;) {
    int64_t got = 0;
    const int code = ZIA_Read(ctx, fd, buffer, capacity, false, &got);
    if (code == ZIA_ERR_EOF) return ZIA_RemoveObjects(ctx, 0, 1);
    // A read that would wait cannot be resumed: the bytes hashed so far would be lost.
    if (code == ZIA_RETRY || code == ZIA_WAIT_INPUT) return ZIA_ERR_NO_FD;
    if (code) return code;
    d->process(s, reinterpret_cast<const uint8_t*>(buffer), got);
    if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
  }
}

}  // namespace

int XF_Digest(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const char op = static_cast<char>(reinterpret_cast<uintptr_t>(param));
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t n = nIn;
  Form form = kHex;
  if (int code = PopForm(ctx, &n, &form)) return code;
  int64_t variant = 256;
  const int64_t variantKey = ZIA_FindKey(ctx, "variant", -1);
  if (op == '2' && variantKey != 0 && ZIA_FindNamedArgument(ctx, n, variantKey) >= 0) {
    if (ZIA_PopIntNamedArgument(ctx, &n, variantKey, false, &variant)) return ZIA_ERR_UNKNOWN_OPT;
    if (variant != 224 && variant != 256 && variant != 384 && variant != 512) return ZIA_ERR_UNKNOWN_OPT;
  }
  if (int code = CheckPositional(ctx, n, 1)) return code;
  const HashDescriptor* d = op == 'm'            ? &HMACMD5
                            : op == '1'          ? &HMACSHA1
                            : variant == 224     ? &HMACSHA224
                            : variant == 384     ? &HMACSHA384
                            : variant == 512     ? &HMACSHA512
                                                 : &HMACSHA256;
  DigestState s;
  d->init(&s);
  int code = HashData(ctx, d, &s);
  uint8_t digest[kMaxDigestBytes];
  if (!code) {
    d->end(&s);
    d->getHash(&s, digest);
    code = PushDigest(ctx, digest, d->digestSize, form);
  }
  d->clearState(&s);
  return code;
}

int XF_hmac(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t n = nIn;
  Form form = kHex;
  if (int code = PopForm(ctx, &n, &form)) return code;
  if (int code = CheckPositional(ctx, n, 3)) return code;
  char name[16];
  int64_t length = 0;
  if (int code = ShortText(ctx, 2, name, sizeof name, &length)) return code;
  static constexpr struct {
    const char* name;
    const HashDescriptor* d;
  } kHashes[] = {{"md5", &HMACMD5},       {"sha1", &HMACSHA1},     {"sha256", &HMACSHA256},
                 {"sha224", &HMACSHA224}, {"sha512", &HMACSHA512}, {"sha384", &HMACSHA384}};
  const HashDescriptor* d = nullptr;
  for (const auto& h : kHashes)
    if (EqualsIgnoringCase(name, length, h.name)) d = h.d;
  if (!d) return ZIA_ERR_UNKNOWN_OPT;
  // Key (depth 1) and data (depth 0): 8-bit text or arrays of one-byte integers.
  const uint8_t* bytes[2] = {nullptr, nullptr};
  int64_t lengths[2] = {0, 0};
  for (int64_t k = 0; k < 2; ++k) {
    const int64_t depth = 1 - k;
    if (ZIA_IsCharArray(ctx, depth)) {
      char* text = nullptr;
      if (int code = ZIA_ConvertStringInPlace(ctx, depth, &text, &lengths[k])) return code;
      bytes[k] = reinterpret_cast<const uint8_t*>(text);
      continue;
    }
    int64_t width = 0;
    void* data = nullptr;
    if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &lengths[k], &width, nullptr, &data) || width != 1)
      return ZIA_ERR_WRONG_TYPE;
    bytes[k] = static_cast<const uint8_t*>(data);
  }
  DigestState s;
  HMACInit(d, bytes[0], lengths[0], &s);
  HMACProcess(d, &s, bytes[1], lengths[1]);
  HMACTerminate(d, bytes[0], lengths[0], &s);
  uint8_t digest[kMaxDigestBytes];
  d->getHash(&s, digest);
  d->clearState(&s);
  int code = ZIA_RemoveObjects(ctx, 0, 3);
  if (!code) code = PushDigest(ctx, digest, d->digestSize, form);
  ClearSecret(digest, sizeof digest);
  return code;
}

void ZIABindDigestRoutines() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_DIGEST, &XF_Digest},
      {ZIA_UR_HMAC, &XF_hmac},
  };
  ZIA_BindUpperRows(kRows);
}
