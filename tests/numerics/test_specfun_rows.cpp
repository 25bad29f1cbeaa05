// The special-function rows that push fresh results (hypot, the coordinate conversions): each failing room
// check leaves the stacks as they were, so the host can grow the block and call again; and the kernels the
// probability distributions build on, at points worked out by hand.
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

// A real-valued function given an argument with an imaginary part refuses it (48) and leaves the arguments as
// they were on the stack; a complex argument whose imaginary parts are all zero is read as real.
TEST(SpecialFunctionRows, ComplexArgumentsAreRefusedAndChangeNothing) {
  const std::vector<RowCall> cases = {
      {"gamma", XF_Gamma, Letter(1), {Mat(1, 2, {1, 2}, {0, 1})}, 1},
      {"gammaln", XF_Gamma, Letter(2), {C(2, -1)}, 1},
      {"factorial", XF_Gamma, Letter(3), {C(3, 1e-300)}, 1},
      {"erfinv", XF_Erf, Letter(11), {C(0.5, 0.1)}, 1},
      {"gammainc", XF_GammaInc, Letter(1), {R(1), C(2, 1)}, 1},
      {"beta", XF_Beta, Letter(1), {Mat(1, 2, {1, 2}), C(2, 1)}, 1},
      {"betainc", XF_SpecFn3, nullptr, {R(0.5), R(1), C(2, 1)}, 1},
      {"nthroot", XF_nthroot, nullptr, {C(8, 1), R(3)}, 1},
      {"nchoosek", XF_NChooseK, nullptr, {C(5, 1), R(2)}, 1},
      {"ellipke", XF_Ellipke, nullptr, {C(0.5, 0.5)}, 1},
      {"cart2pol", XF_Coord, Letter('p'), {C(1, 1), R(1)}, 1},
      {"cdf", XF_df, Letter('c'), {Str("norm"), C(1, 2)}, 1},
  };
  for (const RowCall& c : cases) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    ASSERT_EQ(PushAll(ctx, c.args), 0) << c.what;
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(c.fn(ctx, int64_t(c.args.size()), c.nOut, c.param), ZIA_ERR_COMPLEX_ARG) << c.what;
    const ZIASnapshot after = ZIATakeSnapshot(ctx, true);
    EXPECT_TRUE(after.desc == before.desc && after.data == before.data) << c.what;
  }
  // Zero imaginary parts: the real answer.
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(CallRowOn(ctx, XF_Gamma, Letter(1), {Mat(1, 2, {5, 0.5}, {0, 0})}, 1), 0);
  const Num g = ReadNum(ctx, 0);
  EXPECT_EQ(g.re[0], 24);
  EXPECT_NEAR(g.re[1], std::sqrt(M_PI), 1e-15);
  EXPECT_TRUE(g.im.empty());
}

TEST(SpecialFunctionKernels, HandWorkedValues) {
  // P(1, x) = 1 - exp(-x); I_x(1, 1) = x; I_x(a, 1) = x^a; erfc(x) + erf(x) = 1.
  double out = 0;
  for (double x : {0.1, 0.5, 1.0, 2.0, 5.0}) {
    ASSERT_TRUE(sfGammaInc(&out, 1, x));
    EXPECT_NEAR(out, 1 - std::exp(-x), 1e-15) << x;
    EXPECT_NEAR(sfErf(0, x) + sfErf(1, x), 1, 1e-15) << x;
  }
  for (double x : {0.0, 0.2, 0.7, 1.0}) {
    ASSERT_TRUE(sfnBetaInc(&out, x, 1, 1));
    EXPECT_NEAR(out, x, 1e-15) << x;
    ASSERT_TRUE(sfnBetaInc(&out, x, 3, 1));
    EXPECT_NEAR(out, x * x * x, 1e-15) << x;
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
