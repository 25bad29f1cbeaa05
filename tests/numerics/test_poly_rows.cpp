// Polynomial rows under every shortage of memory: each shortage is a memory error that leaves the stacks as
// they were, and the call that succeeds gives the expected result. Values against exact arithmetic are the
// language fixtures (tools/poly_fixtures.py).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "numerics/zia_poly_rows.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Checks polynomial products computed directly on coefficient arrays, then polynomial rows called
// through the engine with memory reservations failing. Coefficients run from the highest power
// down, and AddPolyConv takes degrees, not lengths, so -1 denotes an empty factor. It adds to what
// the output holds: (x + 2)(x^2 - x + 3) = x^3 + x^2 + x + 6 turns 10 0 0 0 into 11 1 1 6.
TEST(PolyRows, AddPolyConvAddsTheProduct) {
  const Doubles a{1, 2}, b{1, -1, 3}, aIm{0, 1};
  Doubles out{10, 0, 0, 0}, outIm(4, 0.0);
  AddPolyConv(a.data(), nullptr, 1, b.data(), nullptr, 2, out.data(), nullptr);
  EXPECT_EQ(out, (Doubles{11, 1, 1, 6}));
  AddPolyConv(a.data(), nullptr, -1, b.data(), nullptr, 2, out.data(), nullptr);  // an empty factor adds nothing
  EXPECT_EQ(out, (Doubles{11, 1, 1, 6}));
  Doubles re(4, 0.0);
  AddPolyConv(a.data(), aIm.data(), 1, b.data(), nullptr, 2, re.data(), outIm.data());  // (x + 2 + i)(x^2 - x + 3)
  EXPECT_EQ(re, (Doubles{1, 1, 1, 6}));
  EXPECT_EQ(outIm, (Doubles{0, 1, -1, 3}));
}

struct RowCase {
  const char* what;
  ZIAXFn row;
  std::vector<Maker> args;
  int64_t nOut;
  Doubles wantRe, wantIm;  // the first output; wantIm empty: real
};

TEST(PolyRows, ShortagesChangeNothing) {
  // The expected values can be checked by hand. The quotient (x + 1)/(x + 2) has the derivative
  // numerator (x + 2) - (x + 1) = 1, returned as 0 1, and the roots 1 + 2i and 1 - 2i give x^2 -
  // 2x + 5.
  const std::vector<RowCase> cases = {
      {"polyval complex p, real x", XF_PolyVal, {Mat(1, 2, {1, 0}, {0, 1}), Mat(1, 2, {1, 2})}, 1, {1, 2}, {1, 1}},
      {"polyder", XF_PolyDer, {Mat(1, 3, {3, 2, 1})}, 1, {6, 2}, {}},
      {"polyder with 1", XF_PolyDer, {Mat(1, 3, {3, 2, 1})}, 2, {6, 2}, {}},
      {"polyder product", XF_PolyDer, {Mat(1, 2, {1, 0}), Mat(1, 2, {1, 1})}, 1, {2, 1}, {}},
      {"polyder quotient", XF_PolyDer, {Mat(1, 2, {1, 1}), Mat(1, 2, {1, 2})}, 2, {0, 1}, {}},
      {"polyint", XF_PolyInt, {Mat(1, 1, {1}), C(0, 1)}, 1, {1, 0}, {0, 1}},
      {"roots real", XF_Roots, {Mat(1, 3, {1, -3, 2})}, 1, {2, 1}, {}},
      {"roots complex", XF_Roots, {Mat(1, 2, {1, 0}, {0, 1})}, 1, {0}, {-1}},
      {"roots by rows", XF_Roots, {Mat(2, 2, {1, -2, 1, -3}), R(2)}, 1, {2, 3}, {}},
      {"poly of a matrix", XF_Poly, {Mat(2, 2, {1, 2, 3, 4})}, 1, {1, -5, -2}, {}},
      {"poly of a complex matrix", XF_Poly, {Mat(2, 2, {1, 0, 0, 2}, {1, 0, 0, 0})}, 1, {1, -3, 2}, {0, -1, 2}},
      {"poly of conjugate roots", XF_Poly, {Mat(1, 2, {1, 1}, {2, -2})}, 1, {1, -2, 5}, {}},
  };
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (const RowCase& c : cases) {
    // The operation must leave the stack as it found it on success, because it is run repeatedly
    // on one engine. It therefore removes all nOut outputs, though only the first is compared.
    const auto op = [&](ZIAContext* x) {
      if (int code = CallRowOn(x, c.row, nullptr, c.args, c.nOut)) return code;
      const Num got = ReadNum(x, 0);
      EXPECT_EQ(got.re.size(), c.wantRe.size()) << c.what;
      EXPECT_EQ(got.im.size(), c.wantIm.size()) << c.what;
      // The loop stops at the shorter length, since a size mismatch is reported above without
      // ending the run.
      for (size_t k = 0; k < got.re.size() && k < c.wantRe.size(); ++k)
        EXPECT_NEAR(got.re[k], c.wantRe[k], 1e-14) << c.what << " [" << k << "]";
      for (size_t k = 0; k < got.im.size() && k < c.wantIm.size(); ++k)
        EXPECT_NEAR(got.im[k], c.wantIm[k], 1e-14) << c.what << " [" << k << "]";
      return ZIA_RemoveObjects(x, 0, c.nOut);
    };
    EXPECT_GT(ZIAFailEachReservation(ctx, op), 0) << c.what;
    // The engine started empty, so anything left after a case would also disturb the next one.
    EXPECT_EQ(ctx->descUsed, 0) << c.what;
  }
}

}  // namespace
