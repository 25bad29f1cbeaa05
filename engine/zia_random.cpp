#include "engine/zia_random.h"
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kKiss0[4] = {362436069u, 521288629u, 380116160u, 123456789u};

struct ZIARngName {
  int64_t kind;
  const char* name;
  double range;
};
constexpr ZIARngName rngNames[] = {
    {0, "none", 1.0},
    {1, "kiss", 4294967296.0},
    {2, "original", 4294967296.0},
    {3, "mcg16807", 2147483647.0},
    {4, "overton32", 4294967296.0},
    {5, "mwc", 4294967296.0},
};

inline uint32_t rotl32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void ZIAMultiplyWithCarry(uint32_t* s) {
  s[0] = 36969u * (s[0] & 65535u) + (s[0] >> 16);
  s[1] = 18000u * (s[1] & 65535u) + (s[1] >> 16);
}

}  // namespace

void ZIA_SetRandomState(ZIAContext* ctx, int64_t kind, const uint32_t* words, int64_t count) {
  ZIARandomState& r = ctx->random;
  if (kind != 0) r.kind = kind;
  for (uint32_t& s : r.s) s = 0;
  if (count < 0 || !words) count = 0;
  switch (r.kind) {
    case ZIA_RNG_KISS:
    case ZIA_RNG_MWC: {
      int64_t n = r.kind == ZIA_RNG_KISS ? 4 : 2;
      for (int64_t i = 0; i < n && i < count; ++i) r.s[i] = words[i];
      for (int64_t i = 0; i < n; ++i)
        if (r.s[i] == 0) r.s[i] = kKiss0[i];
      break;
    }
    case ZIA_RNG_ORIGINAL:
      for (int64_t i = 0; i < 2 && i < count; ++i) r.s[i] = words[i];
      if (r.s[1] == 0) r.s[1] = 1;
      break;
    case ZIA_RNG_MCG16807:
      r.s[0] = (count >= 1 && words[0] != 0) ? words[0] : 1144108930u;
      break;
    case ZIA_RNG_OVERTON32:
      if (count == 0) {
        r.s[0] = 735593496u, r.s[1] = 1640766258u, r.s[2] = 481793190u;
      } else if (count == 1) {
        uint32_t w = words[0];
        r.s[0] = (w & 16777215u) + 735593496u;
        r.s[1] = (w & 1048575u) + 1640766258u;
        r.s[2] = (w >> 13) + 481793190u;
      } else {
        for (int64_t i = 0; i < 3 && i < count; ++i) r.s[i] = words[i];
      }
      break;
    default:
      break;
  }
}

void ZIA_SetRandomSeed(ZIAContext* ctx, int64_t kind, uint32_t seed) { ZIA_SetRandomState(ctx, kind, &seed, 1); }

uint32_t newUInt32Random(ZIAContext* ctx) {
  uint32_t* s = ctx->random.s;
  switch (ctx->random.kind) {
    case ZIA_RNG_KISS: {
      ZIAMultiplyWithCarry(s);
      uint32_t m = (s[0] << 16) + s[1];
      s[2] = 69069u * s[2] + 1234567u;
      uint32_t x = s[3];
      x ^= x << 17;
      x ^= x >> 13;
      x ^= x << 5;
      s[3] = x;
      return (m ^ s[2]) + s[3];
    }
    case ZIA_RNG_ORIGINAL: {
      s[0] = 1664525u * s[0] + 1013904223u;
      uint32_t x = s[1];
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      s[1] = x;
      return s[1] ^ s[0];
    }
    case ZIA_RNG_MCG16807: {
      int32_t v = int32_t(s[0]);
      int32_t q = v / 127773, r = v - 127773 * q;
      int64_t t = int64_t(16807) * r - int64_t(2836) * q;
      s[0] = uint32_t(t > 0 ? t : t + 2147483647);
      return s[0];
    }
    case ZIA_RNG_OVERTON32:
      s[0] = rotl32(s[0] * 2648253259u, 18);
      s[1] = rotl32(s[1] * 773663125u, 16);
      s[2] = rotl32(s[2] * 1834882833u, 15);
      return s[0] + s[1] + s[2];
    case ZIA_RNG_MWC:
      ZIAMultiplyWithCarry(s);
      return (s[0] << 16) + s[1];
    default:
      return 0;
  }
}

double ZIA_NewRandom(ZIAContext* ctx, int mode) {
  int64_t k = ctx->random.kind;
  double range = (k >= 1 && k <= 5) ? rngNames[k].range : 1.0;
  switch (mode) {
    case 0:
      return newUInt32Random(ctx) / range;
    case 1: {
      double u1 = newUInt32Random(ctx) / range;
      double u2 = newUInt32Random(ctx) / range;
      return std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * std::numbers::pi * u2);
    }
    case 2:
      return double(newUInt32Random(ctx));
    case 3:
      return range;
    default:
      return 0.0;
  }
}

int ZIA_GetRandomKind(ZIAContext* ctx, const char* name, int64_t length, int64_t* outKind) {
  if (length < 0) length = name ? int64_t(std::strlen(name)) : 0;
  auto is = [&](const char* s) { return int64_t(std::strlen(s)) == length && std::memcmp(s, name, size_t(length)) == 0; };
  if (name && is("default")) {
    *outKind = ZIA_RNG_KISS;
    return ZIA_OK;
  }
  for (int64_t k = 1; k <= 5; ++k) {
    if (name && is(rngNames[k].name)) {
      *outKind = k;
      return ZIA_OK;
    }
  }
  return ZIA_ERR_UNKNOWN_OPT;
}

const char* ZIA_GetRandomName(ZIAContext* ctx) {
  int64_t k = ctx->random.kind;
  return (k >= 1 && k <= 5) ? rngNames[k].name : "";
}
