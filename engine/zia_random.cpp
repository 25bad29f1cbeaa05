/*
 * Draws pseudo-random values from one of five generators, with the kind and four state words held
 * in the context. ZIA_SetRandomState picks the generator and fills its words; each draw then
 * advances them, so equal states give equal sequences. The public calls switch on the kind once:
 * newUInt32Random steps the context's words in place, while ZIAFillRandom hands over to a FillWith
 * instance built around that generator's step function. An unlisted kind draws 0 from NoneStep.
 */
#include "engine/zia_random.h"
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr uint32_t kKiss0[4] = {362436069u, 521288629u, 380116160u, 123456789u};

struct ZIARngName {
  int64_t kind;
  const char* name;
  double range;
};
// Indexed directly by kind, so row k must describe kind k. The range is the divisor that turns a
// raw value into a uniform one.
constexpr ZIARngName rngNames[] = {
    {0, "none", 1.0},
    {1, "kiss", 4294967296.0},
    {2, "original", 4294967296.0},
    {3, "mcg16807", 2147483647.0},
    {4, "overton32", 4294967296.0},
    {5, "mwc", 4294967296.0},
};

inline uint32_t rotl32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
// A 32-bit xorshift: left by a, right by b, left by c.
inline uint32_t XorShift(uint32_t x, int a, int b, int c) {
  x ^= x << a;
  x ^= x >> b;
  return x ^ (x << c);
}

// One step of each generator on its state words; the result is the raw value.
inline void MultiplyWithCarry(uint32_t* s) {
  // The low 16 bits are the current value and the high 16 the carry, so 65537 (value 1, carry 1)
  // becomes 36969 + 1 = 36970.
  s[0] = 36969u * (s[0] & 65535u) + (s[0] >> 16);
  s[1] = 18000u * (s[1] & 65535u) + (s[1] >> 16);
}
inline uint32_t KissStep(uint32_t* s) {
  MultiplyWithCarry(s);
  // The low half of the first word becomes the high half of m, and the sum wraps modulo 2^32.
  const uint32_t m = (s[0] << 16) + s[1];
  s[2] = 69069u * s[2] + 1234567u;
  s[3] = XorShift(s[3], 17, 13, 5);
  return (m ^ s[2]) + s[3];
}
inline uint32_t OriginalStep(uint32_t* s) {
  s[0] = 1664525u * s[0] + 1013904223u;
  s[1] = XorShift(s[1], 13, 17, 5);
  return s[1] ^ s[0];
}
// Schrage's method on the word read as a signed 32-bit integer.
inline uint32_t Mcg16807Step(uint32_t* s) {
  const int32_t v = int32_t(s[0]);
  // 2147483647 = 16807 * 127773 + 2836, which lets the remainder be formed without the full
  // product. A state of 127773 gives q = 1, r = 0, t = -2836, and adding the modulus yields
  // 2147480811.
  const int32_t q = v / 127773, r = v - 127773 * q;
  const int64_t t = int64_t(16807) * r - int64_t(2836) * q;
  s[0] = uint32_t(t > 0 ? t : t + 2147483647);
  return s[0];
}
inline uint32_t Overton32Step(uint32_t* s) {
  s[0] = rotl32(s[0] * 2648253259u, 18);
  s[1] = rotl32(s[1] * 773663125u, 16);
  s[2] = rotl32(s[2] * 1834882833u, 15);
  return s[0] + s[1] + s[2];
}
inline uint32_t MwcStep(uint32_t* s) {
  MultiplyWithCarry(s);
  return (s[0] << 16) + s[1];
}
inline uint32_t NoneStep(uint32_t*) { return 0; }

// The bounds check keeps a kind outside the table from indexing past it.
inline double RangeOf(int64_t kind) { return (kind >= 1 && kind <= 5) ? rngNames[kind].range : 1.0; }

// Box and Muller, sine branch. A first uniform value of exactly 0 would give an infinite (or NaN) result:
// that draw is replaced by the next one.
template <uint32_t (*Step)(uint32_t*)>
inline double NormalDraw(uint32_t* s, double range) {
  // NoneStep is left out of the retry because it returns 0 on each call and the loop would not
  // end. A normal value thus uses at least two raw draws.
  uint32_t raw1 = Step(s);
  while (raw1 == 0 && Step != &NoneStep) raw1 = Step(s);
  const double u1 = raw1 / range;
  const double u2 = Step(s) / range;
  return std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * std::numbers::pi * u2);
}

// Fills out[0..count) with draws of one generator; the state is worked on in a local copy.
template <uint32_t (*Step)(uint32_t*)>
void FillWith(ZIAContext* ctx, int mode, double* out, int64_t count) {
  // Written back after the switch, so a fill of ten continues exactly where ten single draws
  // would. Mode 3 and unknown modes take no step and leave the state as it was.
  uint32_t s[4] = {ctx->random.s[0], ctx->random.s[1], ctx->random.s[2], ctx->random.s[3]};
  const double range = RangeOf(ctx->random.kind);
  const double scale = 1.0 / range;
  switch (mode) {
    case 0:
      // raw / range: exact for the power-of-two ranges; mcg16807 divides.
      if (range == 4294967296.0)
        for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, Step(s) * scale);
      else
        for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, Step(s) / range);
      break;
    case 1:
      for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, NormalDraw<Step>(s, range));
      break;
    case 2:
      for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, double(Step(s)));
      break;
    case 3:
      for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, range);
      break;
    default:
      for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, 0.0);
      break;
  }
  for (int k = 0; k < 4; ++k) ctx->random.s[k] = s[k];
}

}  // namespace

void ZIA_SetRandomState(ZIAContext* ctx, int64_t kind, const uint32_t* words, int64_t count) {
  ZIARandomState& r = ctx->random;
  // Kind 0 keeps the current generator and only reseeds it.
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
      // Only the xorshift word needs a nonzero value; the first word has an additive constant that
      // moves it off 0.
      if (r.s[1] == 0) r.s[1] = 1;
      break;
    case ZIA_RNG_MCG16807:
      r.s[0] = (count >= 1 && words[0] != 0) ? words[0] : 1144108930u;
      break;
    case ZIA_RNG_OVERTON32:
      if (count == 0) {
        r.s[0] = 735593496u, r.s[1] = 1640766258u, r.s[2] = 481793190u;
      } else if (count == 1) {
        // One seed is spread over three words. The masks and the shift keep each addend small
        // enough that no sum wraps or reaches 0; seed 1 gives 735593497, 1640766259 and 481793190.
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
    case ZIA_RNG_KISS: return KissStep(s);
    case ZIA_RNG_ORIGINAL: return OriginalStep(s);
    case ZIA_RNG_MCG16807: return Mcg16807Step(s);
    case ZIA_RNG_OVERTON32: return Overton32Step(s);
    case ZIA_RNG_MWC: return MwcStep(s);
    default: return 0;
  }
}

// Goes through the bulk fill, so single and bulk draws follow the same sequence.
double ZIA_NewRandom(ZIAContext* ctx, int mode) {
  double value = 0;
  ZIAFillRandom(ctx, mode, &value, 1);
  return value;
}

void ZIAFillRandom(ZIAContext* ctx, int mode, double* out, int64_t count) {
  switch (ctx->random.kind) {
    case ZIA_RNG_KISS: return FillWith<KissStep>(ctx, mode, out, count);
    case ZIA_RNG_ORIGINAL: return FillWith<OriginalStep>(ctx, mode, out, count);
    case ZIA_RNG_MCG16807: return FillWith<Mcg16807Step>(ctx, mode, out, count);
    case ZIA_RNG_OVERTON32: return FillWith<Overton32Step>(ctx, mode, out, count);
    case ZIA_RNG_MWC: return FillWith<MwcStep>(ctx, mode, out, count);
    default: return FillWith<NoneStep>(ctx, mode, out, count);
  }
}

// A negative length means name ends with a zero byte; otherwise it needs no terminator. "default"
// selects kiss, "none" is not accepted, and outKind is written only on success.
int ZIA_GetRandomKind(ZIAContext* ctx, const char* name, int64_t length, int64_t* outKind) {
  if (length < 0) length = name ? int64_t(std::strlen(name)) : 0;
  auto is = [&](const char* s) {
    return int64_t(std::strlen(s)) == length && std::memcmp(s, name, size_t(length)) == 0;
  };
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

// Kind 0 gives an empty string here, not the "none" of the table.
const char* ZIA_GetRandomName(ZIAContext* ctx) {
  int64_t k = ctx->random.kind;
  return (k >= 1 && k <= 5) ? rngNames[k].name : "";
}
