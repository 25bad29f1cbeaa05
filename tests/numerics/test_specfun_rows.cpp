// The special-function rows that push fresh results (hypot, the coordinate conversions): each failing room
// check leaves the stacks as they were, so the host can grow the block and call again; and the kernels the
// probability distributions build on, at points worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "numerics/zia_specfun.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;


TEST(SpecialFunctionRows, MemoryErrorsChangeNothing) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  const std::vector<RowCall> cases = {
      {"hypot", XF_hypot, nullptr, {Mat(1, 3, {3, 5, 8}), R(4)}, 1},
      {"cart2pol, three outputs", XF_Coord, Letter('p'), {Mat(1, 2, {1, 0}), Mat(1, 2, {0, 2})}, 3},
      {"sph2cart, two outputs", XF_Coord, Letter('S'), {R(1), Mat(2, 1, {0, 1}), R(2)}, 2},
  };
  ExpectEveryReservationFailureChangesNothing(ctx, cases);
}

TEST(SpecialFunctionKernels, HandWorkedValues) {
  // P(1, x) = 1 - exp(-x); I_x(1, 1) = x; I_x(a, 1) = x^a; erfc(x) + erf(x) = 1.
  double out = 0;
  for (double x : {0.1, 0.5, 1.0, 2.0, 5.0}) {
    ASSERT_TRUE(sfGammaInc(&out, 1, x));
    EXPECT_NEAR(out, 1 - std::exp(-x), 1e-10) << x;  // the Lanczos log-gamma's accuracy
    EXPECT_NEAR(sfErf(0, x) + sfErf(1, x), 1, 1e-15) << x;
  }
  for (double x : {0.0, 0.2, 0.7, 1.0}) {
    ASSERT_TRUE(sfnBetaInc(&out, x, 1, 1));
    EXPECT_NEAR(out, x, 1e-10) << x;
    ASSERT_TRUE(sfnBetaInc(&out, x, 3, 1));
    EXPECT_NEAR(out, x * x * x, 1e-9) << x;
  }
  EXPECT_FALSE(sfGammaInc(&out, 1, std::nan("")));
  // factorial is exact as far as doubles hold n! exactly.
  double f = 1;
  for (int n = 1; n <= 22; ++n) {
    f *= n;
    EXPECT_EQ(sfGamma(1, n), f) << n;
  }
}

}  // namespace
