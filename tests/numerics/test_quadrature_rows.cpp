// The reader of quad's tol and trace inputs: every kind of value it meets, its value or its error, with
// the stack unchanged. The quadrature itself is tested in the language (tests/lang/numerics_quadrature*).
#include <gtest/gtest.h>
#include <vector>
#include "engine/zia_value.h"
#include "numerics/zia_quadrature.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Each case pushes one value, puts a second number above it and has ZIAGetRealArg read the lower
// one. The returned code, the number and both stack counters are then compared. want counts only
// when code is 0.
struct ArgCase {
  const char* what;
  Maker value;
  int code;
  double want;
};

TEST(QuadratureRows, GetRealArgReadsOneNumber) {
  // An empty value of any size reads as 0, and a size of 1 by 1 by 1 still counts as one number.
  // The uint32 value 4000000000 is above the largest signed 32-bit number, 2147483647, so it would
  // come out wrong if read as signed.
  const std::vector<ArgCase> cases = {
      {"real scalar", R(-2.5), 0, -2.5},
      {"empty", Empty(), 0, 0},
      {"empty 0 by 3", Mat(0, 3, {}), 0, 0},
      {"real pair", Mat(1, 2, {1, 2}), ZIA_ERR_BAD_SIZE, 0},
      {"complex scalar", C(1, 1), ZIA_ERR_WRONG_TYPE, 0},
      {"three dimensions, one element", DoubleND({1, 1, 1}, {4}), 0, 4},
      {"three dimensions, two elements", DoubleND({1, 1, 2}, {4, 5}), ZIA_ERR_BAD_SIZE, 0},
      {"int8 -3", Int(1, false, {1, 1}, {-3}), 0, -3},
      {"uint8 200", Int(1, true, {1, 1}, {200}), 0, 200},
      {"int16 -300", Int(2, false, {1, 1}, {-300}), 0, -300},
      {"uint32 4e9", Int(4, true, {1, 1}, {4000000000}), 0, 4e9},
      {"int64 -5", Int(8, false, {1, 1}, {-5}), 0, -5},
      {"empty int32", Int(4, false, {0, 0}, {}), 0, 0},
      {"int8 pair", Int(1, false, {1, 2}, {1, 2}), ZIA_ERR_BAD_SIZE, 0},
      {"char", Str("a"), 0, 97},
      {"two chars", Str("ab"), ZIA_ERR_BAD_SIZE, 0},
      {"logical true", Logical({1, 1}, {1}), 0, 1},
      {"single", Single({1, 1}, {1.5f}), ZIA_ERR_WRONG_TYPE, 0},
      {"collection", Coll(0), ZIA_ERR_WRONG_TYPE, 0},
  };
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (const ArgCase& c : cases) {
    ASSERT_EQ(c.value(ctx), 0) << c.what;
    ASSERT_EQ(R(7)(ctx), 0) << c.what;  // the argument is read below the top
    const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
    // No case expects -1, so a successful call that forgets to store its result is noticed, even
    // where 0 is expected.
    double got = -1;
    EXPECT_EQ(ZIAGetRealArg(ctx, 1, &got), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(got, c.want) << c.what;
    }
    EXPECT_EQ(ctx->descUsed, descUsed) << c.what;
    EXPECT_EQ(ctx->dataUsed, dataUsed) << c.what;
    // Removes the value under test and the 7 above it.
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

}  // namespace
