// The probability-distribution and number-theory rows that push fresh results: each failing room check leaves
// the stacks as they were, so the host can grow the block and call again; and the Newton inverses of the
// incomplete gamma and beta functions, which must settle across every seam of their expansions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "numerics/zia_distrib.h"
#include "numerics/zia_numtheory.h"
#include "numerics/zia_specfun.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;


TEST(DistributionRows, MemoryErrorsChangeNothing) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  const std::vector<RowCall> cases = {
      {"pdf", XF_df, Letter('p'), {Str("norm"), Mat(1, 3, {-1, 0, 2}), R(0), R(2)}, 1},
      {"icdf", XF_df, Letter('i'), {Str("gamma"), Mat(2, 1, {0.2, 0.7}), R(2), R(1)}, 1},
      {"random with sizes", XF_random, nullptr, {Str("gamma"), R(2), R(1), R(2), R(3)}, 1},
      {"random with array parameters", XF_random, nullptr, {Str("unif"), Mat(1, 3, {0, 1, 2}), R(5), Empty()}, 1},
      {"factor", XF_Factor, nullptr, {R(360)}, 1},
      {"ellipj, three outputs", XF_Ellipj, Letter('j'), {Mat(1, 2, {0.5, 1}), R(0.3)}, 3},
      {"ellipke, two outputs", XF_Ellipke, nullptr, {Mat(1, 2, {0.2, 0.9})}, 2},
  };
  ExpectEveryReservationFailureChangesNothing(ctx, cases);
}

TEST(DistributionKernels, InversesSettleEverywhere) {
  // Fine grids of probabilities cross the point where each expansion hands over to the other.
  const double betaShapes[][2] = {{0.5, 0.5}, {1, 1}, {2, 3}, {0.3, 4}, {8, 1.5}, {20, 20}, {0.5, 15}};
  for (const auto& s : betaShapes) {
    for (int i = 1; i < 400; ++i) {
      const double p = i / 400.0;
      double x = 0, back = 0;
      ASSERT_TRUE(sfnBetaICDF(&x, p, s[0], s[1])) << p << " " << s[0] << " " << s[1];
      ASSERT_TRUE(sfnBetaInc(&back, x, s[0], s[1]));
      EXPECT_NEAR(back, p, 1e-9) << p << " " << s[0] << " " << s[1];
    }
  }
  // Quantiles far below 1 to full relative precision: P(0.2, x) = p puts x near 1e-14 for p = 0.0025.
  for (double p : {1e-6, 0.0025, 0.01}) {
    double x = 0, back = 0;
    ASSERT_TRUE(sfnGammaICDF(&x, p, 0.2, 1));
    ASSERT_TRUE(sfGammaInc(&back, 0.2, x));
    EXPECT_NEAR(back / p, 1, 1e-9) << p;
  }
  const double gammaShapes[][2] = {{0.2, 1}, {1, 1}, {2.5, 3}, {10, 0.01}, {60, 1}, {3, 1000}};
  for (const auto& s : gammaShapes) {
    for (int i = 1; i < 400; ++i) {
      const double p = i / 400.0;
      double x = 0, back = 0;
      ASSERT_TRUE(sfnGammaICDF(&x, p, s[0], s[1])) << p << " " << s[0] << " " << s[1];
      ASSERT_TRUE(sfGammaInc(&back, s[0], x / s[1]));
      EXPECT_NEAR(back, p, 1e-9) << p << " " << s[0] << " " << s[1];
    }
  }
}

TEST(NumberTheoryKernels, DilogarithmIdentities) {
  // Euler's reflection Li2(z) + Li2(1 - z) = pi^2/6 - ln z ln(1 - z), with diln(x) = -Li2(1 - x), and the
  // inversion diln(x) + diln(1/x) = ln(x)^2 / 2.
  for (double x : {0.05, 0.3, 0.5, 0.8, 0.95}) {
    EXPECT_NEAR(-sfDiln(1 - x) - sfDiln(x), M_PI * M_PI / 6 - std::log(x) * std::log(1 - x), 2e-8) << x;
  }
  for (double x : {1.5, 3.0, 40.0}) EXPECT_NEAR(sfDiln(x) + sfDiln(1 / x), 0.5 * std::log(x) * std::log(x), 2e-8) << x;
}

}  // namespace
