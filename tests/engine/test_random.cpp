#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/zia_random.h"
#include "support/engine_fixture.h"

namespace {

// Reference values of the kiss generator from its default state, worked out from the published recurrence.
uint32_t KissStep(uint32_t s[4]) {
  s[0] = 36969u * (s[0] & 65535u) + (s[0] >> 16);
  s[1] = 18000u * (s[1] & 65535u) + (s[1] >> 16);
  uint32_t m = (s[0] << 16) + s[1];
  s[2] = 69069u * s[2] + 1234567u;
  uint32_t x = s[3];
  x ^= x << 17; x ^= x >> 13; x ^= x << 5;
  s[3] = x;
  return (m ^ s[2]) + s[3];
}

TEST(ZIARandom, DefaultKissStream) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  uint32_t ref[4] = {362436069u, 521288629u, 380116160u, 123456789u};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(newUInt32Random(ctx), KissStep(ref));
  ZIA_SetRandomSeed(ctx, 0, 0);  // kind kept, zero seed gives the default state again
  EXPECT_EQ(ctx->random.s[3], 123456789u);
}

TEST(ZIARandom, SeedingRules) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t s0, s1, s2, s3;
  } cases[] = {
      {"mcg16807", {}, 1144108930u, 0, 0, 0},
      {"mcg16807", {7}, 7, 0, 0, 0},
      {"original", {}, 0, 1, 0, 0},
      {"overton32", {}, 735593496u, 1640766258u, 481793190u, 0},
      {"overton32", {1, 0}, 1, 0, 0, 0},
      {"mwc", {0, 5}, 362436069u, 5, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t kind = 0;
    ASSERT_EQ(ZIA_GetRandomKind(ctx, c.name, -1, &kind), 0);
    ZIA_SetRandomState(ctx, kind, c.words.data(), int64_t(c.words.size()));
    EXPECT_STREQ(ZIA_GetRandomName(ctx), c.name);
    EXPECT_EQ(ctx->random.s[0], c.s0) << c.name;
    EXPECT_EQ(ctx->random.s[1], c.s1) << c.name;
    EXPECT_EQ(ctx->random.s[2], c.s2) << c.name;
    EXPECT_EQ(ctx->random.s[3], c.s3) << c.name;
  }
  int64_t kind = 0;
  EXPECT_EQ(ZIA_GetRandomKind(ctx, "default", -1, &kind), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ZIA_GetRandomKind(ctx, "Kiss", -1, &kind), 109);
}

TEST(ZIARandom, Mcg16807MinimalStandard) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  uint32_t one = 1;
  ZIA_SetRandomState(ctx, 3, &one, 1);
  // Park and Miller: starting from 1, the 10000th value is 1043618065.
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = newUInt32Random(ctx);
  EXPECT_EQ(v, 1043618065u);
  EXPECT_DOUBLE_EQ(ZIA_NewRandom(ctx, 3), 2147483647.0);
}

TEST(ZIARandom, UniformAndNormalConsumeRawValues) {
  ZIATestEngine a, b;
  double u = ZIA_NewRandom(a.ctx(), 0);
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
  EXPECT_EQ(u * 4294967296.0, ZIA_NewRandom(b.ctx(), 2));
  ZIA_NewRandom(a.ctx(), 1);
  ZIA_NewRandom(b.ctx(), 2);
  ZIA_NewRandom(b.ctx(), 2);
  EXPECT_EQ(ZIA_NewRandom(a.ctx(), 2), ZIA_NewRandom(b.ctx(), 2));
  EXPECT_EQ(ZIA_NewRandom(a.ctx(), 9), 0.0);
}

}  // namespace

namespace {

uint32_t OriginalStep(uint32_t s[2]) {
  s[0] = 1664525u * s[0] + 1013904223u;
  uint32_t x = s[1];
  x ^= x << 13; x ^= x >> 17; x ^= x << 5;
  s[1] = x;
  return s[1] ^ s[0];
}

// The multiplicative inverse of an odd number modulo 2^32 (Newton's iteration).
uint32_t InverseMod32(uint32_t a) {
  uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}

TEST(ZIARandom, NormalSkipsAZeroFirstDraw) {
  // A state of the original generator whose next raw value is 0: s0' must equal the shifted s1'.
  const uint32_t s1 = 12345u;
  uint32_t next[2] = {0, s1};
  OriginalStep(next);  // next[1] is now s1', next[0] is junk
  const uint32_t s0 = (next[1] - 1013904223u) * InverseMod32(1664525u);
  uint32_t ref[2] = {s0, s1};
  ASSERT_EQ(OriginalStep(ref), 0u);
  const double u1 = OriginalStep(ref) / 4294967296.0;
  const double u2 = OriginalStep(ref) / 4294967296.0;
  const double want = std::sqrt(-2 * std::log(u1)) * std::sin(2 * 3.14159265358979323846 * u2);

  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const uint32_t words[2] = {s0, s1};
  ZIA_SetRandomState(ctx, 2, words, 2);
  const double got = ZIA_NewRandom(ctx, 1);
  EXPECT_TRUE(std::isfinite(got));
  EXPECT_NEAR(got, want, 1e-12);
  EXPECT_EQ(ctx->random.s[0], ref[0]);  // three raw values consumed
  EXPECT_EQ(ctx->random.s[1], ref[1]);
}

// The array filler and one value at a time give the same stream in every mode of every generator.
TEST(ZIARandom, FillMatchesSingleDraws) {
  for (int64_t kind = 1; kind <= 5; ++kind) {
    for (int mode = 0; mode <= 3; ++mode) {
      ZIATestEngine a, b;
      const uint32_t seed[3] = {17, 0, 99};
      ZIA_SetRandomState(a.ctx(), kind, seed, 3);
      ZIA_SetRandomState(b.ctx(), kind, seed, 3);
      double filled[40];
      ZIAFillRandom(a.ctx(), mode, filled, 40);
      for (int i = 0; i < 40; ++i)
        ASSERT_EQ(filled[i], ZIA_NewRandom(b.ctx(), mode)) << kind << ' ' << mode << ' ' << i;
      EXPECT_EQ(std::memcmp(&a.ctx()->random, &b.ctx()->random, sizeof(ZIARandomState)), 0);
    }
  }
}

}  // namespace
