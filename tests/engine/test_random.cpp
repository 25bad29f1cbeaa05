#include <gtest/gtest.h>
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
