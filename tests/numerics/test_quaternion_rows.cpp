// Quaternion rows called directly: the payload header, and every shortage of memory answered by a memory
// error that leaves the stacks as they were, the call that succeeds giving the expected value. The language
// behaviour is tests/lang/quaternion.zia.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "numerics/zia_quaternion.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Builds quaternion arrays straight from their four planes, calls the quaternion rows as plain
// functions and compares the results plane by plane, w, x, y, z. A row that fails leaves its
// operands on the stack, while one that succeeds replaces them by its outputs, and the cleanup in
// the tests depends on this. Sel packs a letter into the parameter pointer, by which rows such as
// times and compare choose their operation.
void* Sel(char c) { return reinterpret_cast<void*>(uintptr_t(static_cast<unsigned char>(c))); }

// A quaternion array of the given dimensions and parts (each in element order).
Maker Quat(Dims dims, Doubles w, Doubles x, Doubles y, Doubles z) {
  // The vectors are captured by copy, so the maker can run many times after its arguments are
  // gone, as the shortage test requires. Each part must hold at least as many elements as the
  // dimensions multiply to.
  return [=](ZIAContext* ctx) {
    ZIAQuat q;
    if (int code = PushQuat(ctx, int64_t(dims.size()), dims.data(), &q)) return code;
    const Doubles* parts[4] = {&w, &x, &y, &z};
    for (int p = 0; p < 4; ++p)
      for (int64_t k = 0; k < q.count; ++k) q.part[p][k] = (*parts[p])[size_t(k)];
    // A lambda without a stated return type needs the same type from every return, hence the cast
    // to int.
    return int(ZIA_OK);
  };
}

// The tests call the rows themselves, so the fixture sets the current extension tag that marks
// values as quaternions. ctx is taken from engine and must stay declared after it.
struct QuatEngine : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  void SetUp() override { ctx->currentExtTag = ZIAExtensionTag(0, 1); }
};

TEST_F(QuatEngine, PayloadDropsTrailingSingletonsAndPlacesThePlanes) {
  // Trailing ones are dropped, but at least two dimensions remain: {2, 1, 1} becomes {2, 1}, {3}
  // is filled up to {3, 1}, and the leading ones of {1, 1, 3} stay.
  struct Case {
    Dims in, kept;
  } cases[] = {{{}, {1, 1}}, {{2, 1, 1}, {2, 1}}, {{1, 1, 3}, {1, 1, 3}}, {{0, 3}, {0, 3}}, {{3}, {3, 1}}};
  for (const Case& c : cases) {
    ZIAQuat q;
    ASSERT_EQ(PushQuat(ctx, int64_t(c.in.size()), c.in.data(), &q), 0);
    // The header holds the number of dimensions, the element count and the word at which the
    // planes start, followed by the dimensions. For {1, 1, 3} that is 3, 3, 6, 1, 1, 3, with the w
    // plane from word 6 and the x plane three doubles later.
    const int64_t* words = ZIAPayloadAt(ctx, 0);
    const int64_t n = int64_t(c.kept.size());
    EXPECT_EQ(words[0], n);
    EXPECT_EQ(words[1], CountOf(c.kept));
    EXPECT_EQ(words[2], n + 3);
    EXPECT_EQ(Dims(words + 3, words + 3 + n), c.kept);
    EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)) * 8, ZIAQuatPayloadBytes(n, CountOf(c.kept)));
    EXPECT_EQ(q.part[1], reinterpret_cast<double*>(const_cast<int64_t*>(words) + n + 3) + q.count);
    ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
  }
  // Another class's binary value is no quaternion.
  ASSERT_EQ(Binary(ZIAExtensionTag(0, 2), 64)(ctx), 0);
  EXPECT_EQ(GetQuat(ctx, 0, nullptr), ZIA_ERR_WRONG_TYPE);
  ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
}

struct RowCase {
  const char* what;
  ZIAXFn row;
  void* param;
  std::vector<Maker> args;
  int64_t nOut;
  Doubles want;  // a quaternion's w, x, y, z planes one after the other, or a double array's elements
};

TEST_F(QuatEngine, ShortagesChangeNothing) {
  // In the division case row2 is 1 + k and 2 + k. Dividing by k multiplies by -k, which gives 1 -
  // k and 1 - 2k, hence w = 1 1 and z = -1 -2.
  const Maker q1234 = Quat({1, 1}, {1}, {2}, {3}, {4});
  const Maker row2 = Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {1, 1});
  const std::vector<RowCase> cases = {
      {"quaternion()", XF_Quaternion, nullptr, {}, 1, {0, 0, 0, 0}},
      {"quaternion(c)", XF_Quaternion, nullptr, {Mat(1, 2, {1, 3}, {2, 0})}, 1, {1, 3, 2, 0, 0, 0, 0, 0}},
      {"quaternion(w, v)", XF_Quaternion, nullptr, {R(1), Mat(1, 3, {2, 3, 4})}, 1, {1, 2, 3, 4}},
      {"quaternion(x, y, z)", XF_Quaternion, nullptr, {R(2), R(3), R(4)}, 1, {0, 2, 3, 4}},
      {"quaternion(w, x, y, z)", XF_Quaternion, nullptr, {R(1), R(2), R(3), R(4)}, 1, {1, 2, 3, 4}},
      {"double", XF_Quaternion_Double, nullptr, {q1234}, 1, {1, 2, 3, 4}},
      {"size", XF_Quaternion_Size, nullptr, {row2}, 1, {1, 2}},
      {"size with two outputs", XF_Quaternion_Size, nullptr, {row2}, 2, {1}},
      {"[1 2] + q promotes the double", XF_Quaternion_Plus, nullptr, {Mat(1, 2, {1, 2}), q1234}, 1,
       {2, 3, 2, 2, 3, 3, 4, 4}},
      {"q - [1 2]", XF_Quaternion_Minus, nullptr, {q1234, Mat(1, 2, {1, 2})}, 1, {0, -1, 2, 2, 3, 3, 4, 4}},
      {"[1 2] .* row", XF_Quaternion_Times, Sel('t'), {Mat(1, 2, {1, 2}), row2}, 1, {1, 4, 0, 0, 0, 0, 1, 2}},
      {"q .* [1 2]", XF_Quaternion_Times, Sel('t'), {q1234, Mat(1, 2, {1, 2})}, 1, {1, 2, 2, 4, 3, 6, 4, 8}},
      {"row ./ q", XF_Quaternion_Times, Sel('r'), {row2, Quat({1, 1}, {0}, {0}, {0}, {1})}, 1,
       {1, 1, 0, 0, 0, 0, -1, -2}},
      {"[1 2] == q", XF_Quaternion_Compare, Sel('e'), {Mat(1, 2, {1, 2}), Quat({1, 1}, {1}, {0}, {0}, {0})}, 1,
       {1, 0}},
      {"power", XF_Quaternion_Power, Sel('p'), {Quat({1, 1}, {2}, {0}, {0}, {0}), R(2)}, 1, {4, 0, 0, 0}},
      {"abs", XF_Quaternion_RealFn, Sel('a'), {Quat({1, 1}, {0}, {3}, {0}, {4})}, 1, {5}},
      {"q2mat", XF_Quaternion_q2mat, nullptr, {Quat({1, 1}, {0}, {0}, {0}, {2})}, 1,
       {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
      {"q2rpy three outputs", XF_Quaternion_q2rpy, nullptr, {Quat({1, 1}, {1}, {0}, {0}, {0})}, 3, {0}},
      {"rpy2q", XF_Quaternion_rpy2q, nullptr, {R(0), R(0), Mat(1, 2, {0, 0})}, 1, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"qslerp of doubles", XF_Quaternion_Qslerp, nullptr, {R(2), R(3), Mat(1, 2, {0, 1})}, 1,
       {1, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const RowCase& c : cases) {
    const int64_t nIn = int64_t(c.args.size());
    const auto op = [&](ZIAContext* x) {
      int64_t pushed = 0;
      for (const Maker& m : c.args) {
        // The comma discards the result of the cleanup and returns the maker's own error. Only the
        // arguments pushed so far are removed.
        if (int code = m(x)) return ZIA_RemoveObjects(x, 0, pushed), code;
        ++pushed;
      }
      const int code = c.row(x, nIn, c.nOut, c.param);
      // A failed row still has its nIn operands on the stack, so they are removed here.
      if (code) return ZIA_RemoveObjects(x, 0, nIn), code;
      Doubles got;
      ZIAQuat q;
      // The type of the result decides how it is read: a quaternion as its four planes in turn, a
      // logical array as one byte per element, anything else as a double array.
      if (GetQuat(x, 0, &q) == ZIA_OK) {
        for (int p = 0; p < 4; ++p) got.insert(got.end(), q.part[p], q.part[p] + q.count);
      } else if (ZIA_IsLogicalArray(x, 0)) {
        int64_t* payload = ZIAPayloadAt(x, 0);
        const auto* truth = static_cast<const uint8_t*>(ZIAArrData(payload));
        got.assign(truth, truth + ZIAArrCount(payload));
      } else {
        got = ReadNum(x, 0).re;
      }
      EXPECT_EQ(got.size(), c.want.size()) << c.what;
      for (size_t k = 0; k < got.size() && k < c.want.size(); ++k)
        EXPECT_NEAR(got[k], c.want[k], 1e-15) << c.what << " [" << k << "]";
      return ZIA_RemoveObjects(x, 0, c.nOut);
    };
    EXPECT_GT(ZIAFailEachReservation(ctx, op), 0) << c.what;
    // The stack must be empty after both the failed and the successful runs, or the next case
    // would start with leftovers.
    EXPECT_EQ(ctx->descUsed, 0) << c.what;
  }
}

TEST_F(QuatEngine, SizeErrorsLeaveTheOperands) {
  // The sum of other sizes appears in both operand orders, because a double on the left has to be
  // promoted as well and must not be left changed or swapped. Selector T refuses two 1 by 2
  // arrays, as a matrix product of these sizes does not exist.
  struct Case {
    const char* what;
    ZIAXFn row;
    void* param;
    std::vector<Maker> args;
    int code;
  } cases[] = {
      {"w with two columns", XF_Quaternion, nullptr, {Mat(1, 2, {1, 2}), Mat(1, 3, {1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"pages not 3", XF_Quaternion, nullptr, {Mat(2, 2, {0, 0, 0, 0}), DoubleND({2, 2, 2}, Doubles(8, 0.0))},
       ZIA_ERR_BAD_SIZE},
      {"a list", XF_Quaternion, nullptr, {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"plus of other sizes", XF_Quaternion_Plus, nullptr,
       {Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0}), Mat(1, 3, {1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"swapped plus of other sizes", XF_Quaternion_Plus, nullptr,
       {Mat(1, 3, {1, 2, 3}), Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0})}, ZIA_ERR_INCOMP_SIZE},
      {"mtimes of arrays", XF_Quaternion_Times, Sel('T'),
       {Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0}), Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0})},
       ZIA_ERR_INCOMP_SIZE},
      {"q2mat of an array", XF_Quaternion_q2mat, nullptr, {Quat({1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0})},
       ZIA_ERR_BAD_SIZE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PushAll(ctx, c.args), 0) << c.what;
    // The snapshot is taken after the operands are pushed, so the comparison covers them as well
    // as what lies below.
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.row(ctx, int64_t(c.args.size()), 1, c.param), c.code) << c.what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    // The failed row has not consumed its operands, so the test removes them before the next case.
    ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, int64_t(c.args.size())), 0);
  }
}

}  // namespace
