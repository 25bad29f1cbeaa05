// The built-ins base64encode, base64decode, base32encode and base32decode: one row function, the row
// parameter selecting the codec.
#include <cstdint>
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_base64.h"

namespace {

// The bytes of the argument on top: a char array narrowed in place to 8-bit text, or an integer array of
// one-byte elements. 47 for anything else. A character above 255 has no byte: text to encode that holds one
// is refused (104), and in text to decode it is outside the alphabet, skipped as a blank is.
int InputBytes(ZIAContext* ctx, bool encoding, const uint8_t** outBytes, int64_t* outLength) {
  if (ZIA_IsCharArray(ctx, 0)) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    if (int code = ZIA_GetWString(ctx, 0, &units, &length)) return code;
    for (int64_t i = 0; i < length; ++i) {
      if (units[i] <= 0xFF) continue;
      if (encoding) return ZIA_ERR_OUT_OF_RANGE_ARG;
      units[i] = ' ';
    }
    char* text = nullptr;
    if (int code = ZIA_ConvertStringInPlace(ctx, 0, &text, outLength)) return code;
    *outBytes = reinterpret_cast<const uint8_t*>(text);
    return ZIA_OK;
  }
  int64_t width = 0;
  void* data = nullptr;
  if (ZIA_GetIntArray(ctx, 0, nullptr, nullptr, outLength, &width, nullptr, &data) || width != 1)
    return ZIA_ERR_WRONG_ARG_TYPE;
  *outBytes = static_cast<const uint8_t*>(data);
  return ZIA_OK;
}

}  // namespace

int XF_Base64EnDecode(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const char op = static_cast<char>(reinterpret_cast<uintptr_t>(param));
  const uint8_t* in = nullptr;
  int64_t inLength = 0;
  if (int code = InputBytes(ctx, op == 'e' || op == 'E', &in, &inLength)) return code;
  if (inLength > INT32_MAX) return ZIA_ERR_DATA_OVERFLOW;
  // The result is reserved over the free data space, one byte per unit so that it widens in place.
  int64_t capacity = -1;
  char* out = nullptr;
  if (int code = ZIA_BeginPushString(ctx, &capacity, &out)) return code;
  const int32_t cap = int32_t(capacity < INT32_MAX ? capacity : INT32_MAX);
  const auto* text = reinterpret_cast<const char*>(in);
  auto* bytesOut = reinterpret_cast<uint8_t*>(out);
  const int32_t n = int32_t(inLength);
  int32_t outLength = 0;
  bool ok = false;
  switch (op) {
    case 'e': ok = Base64Encode(in, n, 0, out, cap, &outLength); break;
    case 'd': ok = Base64Decode(text, n, false, bytesOut, cap, &outLength); break;
    case 'E': ok = Base32Encode(in, n, 0, out, cap, &outLength); break;
    case 'D': ok = Base32Decode(text, n, bytesOut, cap, &outLength); break;
    default: break;
  }
  int code = ok ? ZIA_EndPushString(ctx, outLength) : ZIA_ERR_DATA_OVERFLOW;
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

void ZIABindBase64Routines() { ZIA_BindUpperRow(ZIA_UR_BASE64, &XF_Base64EnDecode); }
