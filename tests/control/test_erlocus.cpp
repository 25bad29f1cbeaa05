// The extended root locus command's worker: the element it stores, the limits it widens, its argument checks
// and its room check, on plain arguments pushed onto a test engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/tv_ctl_erlocus.h"
#include "figures/tv_elements.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using zia_test::Mat;
using zia_test::Maker;

struct ERLocusWorkerTest : ::testing::Test {
  ZIATestEngine engine;
  TVScale scale;
  std::vector<double> list = std::vector<double>(200, 7.0);
  int64_t position = 0;

  void SetUp() override { TVInitScale(&scale); }
  int Run(const std::vector<Maker>& args, int64_t capacity = 200) {
    for (const Maker& m : args) EXPECT_EQ(m(engine.ctx()), 0);
    return TVXF_ERLocus(engine.ctx(), int64_t(args.size()), &scale, list.data(), capacity, &position);
  }
  std::vector<double> Written(int64_t from) const {
    return std::vector<double>(list.begin() + from, list.begin() + position);
  }
};

TEST_F(ERLocusWorkerTest, DefaultScaleElement) {
  ASSERT_EQ(Run({Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1})}), 0);
  // The subplot start, then n, c, m, L = 0 and no colours: payload 2^2 + 2 + 0 + 0 + 3.
  const std::vector<double> expected = {82, -1, -1, 1, 0, 48, -1, 1, 9, 2, 1, 2, 1, 1, 0, 0, 1, 0};
  EXPECT_EQ(Written(0), expected);
  // The double root -1 is in the limits.
  EXPECT_LE(scale.lower[0], -1);
  EXPECT_GE(scale.upper[0], -1);
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(list.data(), position, 5, &ref));
  TVERLocusView v;
  ASSERT_TRUE(TVReadERLocus(ref, &v));
  EXPECT_EQ(v.k, 2);
  EXPECT_EQ(v.j, 0);
}

TEST_F(ERLocusWorkerTest, LevelsAndColours) {
  position = 5;  // after a subplot start
  ASSERT_EQ(Run({Mat(1, 3, {1, 3, 2}), Mat(2, 2, {1, 0, 0, 1}), Mat(1, 2, {0.5, 1}),
                 Mat(2, 3, {1, 0, 0, 0, 0.5, 2})}),
            0);
  // L = 2, the squared levels, then 6 colour bytes in one double: 255 0 0, 0 127 255 (0.5 truncated, 2 clamped).
  const std::vector<double> w = Written(5);
  ASSERT_EQ(w.size(), 4u + 12u);
  EXPECT_EQ(w[3], 12);
  EXPECT_EQ(w[13], 0.25);
  EXPECT_EQ(w[14], 1);
  unsigned char bytes[8];
  std::memcpy(bytes, &w[15], 8);
  const unsigned char expected[8] = {255, 0, 0, 0, 127, 255, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[k], expected[k]) << k;
  EXPECT_LE(scale.lower[0], -2);
  EXPECT_GE(scale.upper[0], -1);
}

TEST_F(ERLocusWorkerTest, Refusals) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
  };
  const Case cases[] = {
      {"constant with empty m", {Mat(1, 1, {1}), Mat(0, 0, {})}, 0},
      {"polynomial with empty m", {Mat(1, 2, {1, 2}), Mat(0, 0, {})}, 20},
      {"m not square", {Mat(1, 3, {1, 2, 3}), Mat(3, 2, {1, 0, 0, 1, 1, 1})}, 20},
      {"c with two rows", {Mat(2, 2, {1, 2, 3, 4}), Mat(1, 1, {1})}, 24},
      {"c too long", {Mat(1, 4, {1, 2, 3, 4}), Mat(2, 2, {1, 0, 0, 1})}, 20},
      {"three arguments", {Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1}), Mat(1, 1, {1})}, 124},
      {"one argument", {Mat(1, 3, {1, 2, 1})}, 124},
      {"colours of two columns",
       {Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1}), Mat(1, 1, {1}), Mat(1, 2, {1, 0})}, 21},
      {"no colour rows", {Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1}), Mat(1, 1, {1}), Mat(0, 0, {})}, 21},
      {"levels not a vector",
       {Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1}), Mat(2, 2, {1, 2, 3, 4}), Mat(4, 3, std::vector<double>(12))},
       22},
      {"levels and colours differ",
       {Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1}), Mat(1, 3, {1, 2, 3}), Mat(2, 3, std::vector<double>(6))}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    position = 0;
    EXPECT_EQ(Run(c.args), c.code);
    EXPECT_EQ(position, 0);  // nothing written
  }
}

// The element and the 2n root parts must fit: position + n (n + 3) + 4 L + 6 below the capacity.
TEST_F(ERLocusWorkerTest, Room) {
  position = 5;
  EXPECT_EQ(Run({Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1})}, 21), 10001);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(Run({Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1})}, 22), 0);
  EXPECT_EQ(position, 18);
  // An empty list: the subplot start does not fit, or it does and the element does not: nothing is kept.
  for (int64_t capacity : {4, 21}) {
    position = 0;
    EXPECT_EQ(Run({Mat(1, 3, {1, 2, 1}), Mat(2, 2, {1, 0, 0, 1})}, capacity), 10001);
    EXPECT_EQ(position, 0);
  }
}

}  // namespace
