#include "engine/zia_keys.h"

#include <string_view>

int64_t ZIA_FindKey(ZIAContext* ctx, const char* name, int64_t length) {
  if (!name) return 0;
  if (length < 0) length = int64_t(std::strlen(name));
  if (length <= 0 || length > 255) return 0;
  const unsigned char* end = ZIACodeEnd(ctx);
  for (int64_t id = ctx->keyPoolUsed; id < 0;) {
    const unsigned char* entry = end + id;
    int64_t n = entry[0];
    if (n == length && std::memcmp(entry + 1, name, size_t(n)) == 0) return id;
    id += 1 + n;
  }
  return 0;
}

namespace {

// The names a caught error's structure is made of (MS_lasterr): every other name leaves room for those not yet
// interned, so that a catch can always build its structure, even after a refusal of a full pool.
constexpr std::string_view kErrorPathKeys[] = {"message", "identifier"};
constexpr int64_t kErrorPathKeyBytes = [] {
  int64_t n = 0;
  for (std::string_view key : kErrorPathKeys) n += int64_t(key.size()) + 1;
  return n;
}();

// Bytes of the pool kept for the error path's names other than `name` that are not interned yet.
int64_t ErrorPathRoom(ZIAContext* ctx, const char* name, int64_t length) {
  int64_t room = 0;
  for (std::string_view key : kErrorPathKeys) {
    if (key == std::string_view(name, size_t(length))) continue;
    if (ZIA_FindKey(ctx, key.data(), int64_t(key.size())) == 0) room += int64_t(key.size()) + 1;
  }
  return room;
}

}  // namespace

int ZIA_AddKey(ZIAContext* ctx, const char* name, int64_t length, int64_t maxLength, int64_t* outKeyId) {
  if (length < 0) length = name ? int64_t(std::strlen(name)) : 0;
  if (!name || length <= 0) return ZIA_ERR_NULL_NAME;
  if (length > maxLength || length > 255) return ZIA_ERR_NAME_TOO_LONG;
  int64_t id = ZIA_FindKey(ctx, name, length);
  if (id != 0) {
    *outKeyId = id;
    return ZIA_OK;
  }
  // Past the pool's size, or into the room kept for the error path's names.
  const int64_t after = -ctx->keyPoolUsed + length + 1;
  if (after + kErrorPathKeyBytes > ZIA_KEY_POOL_MAX_BYTES &&
      after + ErrorPathRoom(ctx, name, length) > ZIA_KEY_POOL_MAX_BYTES)
    return ZIA_ERR_SYMBOL_TABLE;
  if (ZIACodeFreeBytes(ctx) < length + 1) return ZIA_ERR_CODE_OVERFLOW;
  id = ctx->keyPoolUsed - (length + 1);
  unsigned char* entry = ZIACodeEnd(ctx) + id;
  entry[0] = static_cast<unsigned char>(length);
  std::memcpy(entry + 1, name, size_t(length));
  ctx->keyPoolUsed = id;
  *outKeyId = id;
  return ZIA_OK;
}

int ZIA_GetKeyName(ZIAContext* ctx, int64_t keyId, const char** outChars, int64_t* outLength) {
  // Only ids inside the pool name a key; anything else would read outside it.
  if (keyId >= 0 || keyId < ctx->keyPoolUsed) return ZIA_ERR_BAD_KEY;
  const unsigned char* entry = ZIACodeEnd(ctx) + keyId;
  int64_t n = entry[0];
  if (keyId + 1 + n > 0) return ZIA_ERR_BAD_KEY;
  *outChars = reinterpret_cast<const char*>(entry + 1);
  *outLength = n;
  return ZIA_OK;
}
