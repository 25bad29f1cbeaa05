#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include "builtins/elementwise_run.h"
#include "builtins/zia_reduce.h"

using namespace zia_test;

namespace {

using Op = std::function<int(ZIAContext*)>;

Op SumProd(int selector, int64_t nIn) { return [=](ZIAContext* ctx) { return MS_sumprod(ctx, selector, nIn); }; }
Op AllAny(int selector, int64_t nIn) { return [=](ZIAContext* ctx) { return MS_allany(ctx, selector, nIn); }; }
Op MinMax(int selector, int64_t nIn, int64_t nOut) {
  return [=](ZIAContext* ctx) { return MS_minmax(ctx, selector, nIn, nOut); };
}
Op Cum(int selector, int64_t nIn) { return [=](ZIAContext* ctx) { return MS_cumsumprod(ctx, selector, nIn); }; }

// The routines themselves, without the interpreter's retry on doubles: which classes each one takes, and
// the codes that the language cannot tell apart by identifier (46 and 47 are both "ZIA:wrongType").
TEST(Reduce, ClassesAndCodesOfTheRoutines) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
    int code;
  };
  const Case cases[] = {
      {"sum of int8", SumProd('s', 1), {Int(1, false, {1, 2}, {1, 2})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"mean of single", SumProd('m', 1), {Single({1, 2}, {1, 2})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"median of char", SumProd('d', 1), {Str("ab")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"var of logical", SumProd('v', 1), {Logical({1, 2}, {1, 0})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"sum of int8 before a bad dim", SumProd('s', 2), {Int(1, false, {1, 1}, {1}), R(0)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"dim 0 before a bad order", SumProd('M', 3), {Row({1, 2}), R(-1), R(0)}, ZIA_ERR_BAD_DIM},
      {"any of single", AllAny(0, 1), {Single({1, 1}, {1})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"any of int8", AllAny(0, 1), {Int(1, false, {1, 2}, {0, 3})}, 0},
      {"all of char", AllAny(1, 1), {Str("a")}, 0},
      {"cumsum of int8: as doubles", Cum(0, 1), {Int(1, false, {1, 2}, {1, 2})}, 0},
      {"cumsum of a list", Cum(0, 1), {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"cumsum with three arguments", Cum(0, 3), {Row({1, 2}), R(1), R(2)}, ZIA_ERR_WRONG_TYPE},
      {"cumsum option checked first", Cum(0, 3), {Row({1, 2}), R(0), Str("x")}, ZIA_ERR_UNKNOWN_OPT},
      {"max of single", MinMax(1, 1, 1), {Single({1, 2}, {1, 2})}, 0},
      {"max of a list", MinMax(1, 1, 1), {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"max of two with two outputs", MinMax(1, 2, 2), {R(1), R(2)}, ZIA_ERR_TOO_MANY_OUTPUTS},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOp(c.args, c.op).code, c.code) << c.name;
}

// Room is checked before anything changes: one word short fails with the stack untouched (the dimension
// argument still there), exactly enough succeeds.
TEST(Reduce, OneWordShortChangesNothing) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
    int64_t wordsAsked;
  };
  const Case cases[] = {
      {"sum of a row", SumProd('s', 1), {Row({1, 2, 3})}, 1},
      {"sum along 2 of a matrix", SumProd('s', 2), {Mat(2, 2, {1, 2, 3, 4}), R(2)}, 2},
      {"complex prod", SumProd('p', 1), {Mat(1, 2, {1, 2}, {3, 4})}, 2},
      // The result, then a scratch copy of one line.
      {"median of a row", SumProd('d', 1), {Row({3, 1, 2})}, 1 + 3},
      {"median of 2x3 columns", SumProd('d', 1), {Mat(2, 3, {1, 2, 3, 4, 5, 6})}, 3 + 2},
      // Down the columns: the result, then a mean and a bound per column.
      {"var with flag and dim", SumProd('v', 3), {Mat(2, 2, {1, 2, 3, 4}), R(1), R(1)}, 2 + 2 * 2},
      {"std along 2", SumProd('t', 3), {Mat(2, 2, {1, 2, 3, 4}), R(0), R(2)}, 2},
      {"empty sum", SumProd('s', 1), {Empty()}, 1},
      // A logical 1x1: header, two dimensions, one data word.
      {"any of a row", AllAny(0, 1), {Row({0, 1})}, 5},
      {"max with positions", MinMax(1, 1, 2), {Row({1, 5, 2})}, 2},
      {"max of int16 along 2", MinMax(1, 3, 1), {Int(2, false, {2, 2}, {1, 2, 3, 4}), Empty(), R(2)}, 2 + 2 + 1},
      // The int8 row (1 word) becomes doubles in place (4 words), then the 4-word result.
      {"max of int8 row and 0.5", MinMax(1, 2, 1), {Int(1, false, {1, 4}, {1, 2, 3, 4}), R(0.5)}, 8},
      // Works in place, but the int8 row (5 words with its header) becomes an 8-word double row first.
      {"cumsum of int8 row", Cum(0, 2), {Int(1, false, {1, 8}, {1, 2, 3, 4, 5, 6, 7, 8}), Str("r")}, 3},
  };
  for (const Case& c : cases) {
    {
      ZIATestEngine e(kElementwiseEngineBytes);
      ZIAContext* ctx = e.ctx();
      ASSERT_EQ(PushWithFreeWords(ctx, c.args, c.wordsAsked - 1), 0) << c.name;
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      EXPECT_EQ(c.op(ctx), ZIA_ERR_DATA_OVERFLOW) << c.name;
      EXPECT_TRUE(ZIATakeSnapshot(ctx, true) == before) << c.name;
    }
    ZIATestEngine e(kElementwiseEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, c.args, c.wordsAsked), 0) << c.name;
    EXPECT_EQ(c.op(ctx), 0) << c.name;
  }
}

// --- Walks along every dimension of a 3x4x2 array, against loops over subscripts ---------------------------

constexpr int64_t kN1 = 3, kN2 = 4, kN3 = 2;

// The storage position of 0-based subscripts: the second subscript varies fastest, then the first, then
// the third.
int64_t At(int64_t s1, int64_t s2, int64_t s3) { return s2 + kN2 * (s1 + kN1 * s3); }

// Values with ties and NaNs, so that positions and NaN rules show in every direction.
Doubles Fixture() {
  Doubles x(kN1 * kN2 * kN3);
  for (int64_t k = 0; k < int64_t(x.size()); ++k) x[k] = double((k * 7) % 5);
  x[At(1, 2, 0)] = NAN;
  x[At(2, 0, 1)] = NAN;
  return x;
}

// Calls f(line, resultIndex) for the lines along dim (0-based), each line as (storage positions).
void ForEachLine(int64_t dim, const std::function<void(const std::vector<int64_t>&, int64_t)>& f) {
  const int64_t n[3] = {kN1, kN2, kN3};
  int64_t r[3] = {kN1, kN2, kN3};
  r[dim] = 1;
  for (int64_t a = 0; a < r[0]; ++a)
    for (int64_t b = 0; b < r[1]; ++b)
      for (int64_t c = 0; c < r[2]; ++c) {
        std::vector<int64_t> line;
        for (int64_t k = 0; k < n[dim]; ++k)
          line.push_back(At(dim == 0 ? k : a, dim == 1 ? k : b, dim == 2 ? k : c));
        // The result has the reduced dimensions; its storage order is the same rule.
        f(line, b + r[1] * (a + r[0] * c));
      }
}

Num RunOn3D(const Op& op, std::vector<Maker> extra, int nOutputsDepth = 0) {
  std::vector<Maker> args{DoubleND({kN1, kN2, kN3}, Fixture())};
  args.insert(args.end(), extra.begin(), extra.end());
  ZIATestEngine e(kElementwiseEngineBytes);
  ZIAContext* ctx = e.ctx();
  if (PushAll(ctx, args) || op(ctx)) return {};
  return ReadNum(ctx, nOutputsDepth);
}

Dims ReducedDims(int64_t dim) {
  Dims d{kN1, kN2, kN3};
  d[dim] = 1;
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  return d;
}

TEST(Reduce, SumAndMaxAlongEachDimensionOfThreeD) {
  const Doubles x = Fixture();
  for (int64_t dim = 0; dim < 3; ++dim) {
    Doubles sum, maxValue, maxPos, minValue;
    ForEachLine(dim, [&](const std::vector<int64_t>& line, int64_t out) {
      if (int64_t(sum.size()) <= out) sum.resize(out + 1), maxValue.resize(out + 1), maxPos.resize(out + 1),
                                      minValue.resize(out + 1);
      double s = 0, best = NAN, bestMin = NAN;
      int64_t pos = 1;
      for (int64_t k = 0; k < int64_t(line.size()); ++k) {
        const double v = x[line[k]];
        s += v;
        if (std::isnan(v)) continue;
        if (std::isnan(best) || v > best) best = v, pos = k + 1;
        if (std::isnan(bestMin) || v < bestMin) bestMin = v;
      }
      sum[out] = s, maxValue[out] = best, maxPos[out] = double(pos), minValue[out] = bestMin;
    });
    const Dims dims = ReducedDims(dim);
    const int64_t dimArg = dim + 1;
    auto expect = [&](const Doubles& v) {
      return dims.size() == 2 ? PlainNum(dims, v) : TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, dims, v);
    };
    EXPECT_EQ(RunOn3D(SumProd('s', 2), {R(double(dimArg))}), expect(sum)) << "sum along " << dimArg;
    EXPECT_EQ(RunOn3D(MinMax(1, 3, 2), {Empty(), R(double(dimArg))}), expect(maxValue)) << "max along " << dimArg;
    EXPECT_EQ(RunOn3D(MinMax(1, 3, 2), {Empty(), R(double(dimArg))}, 1), expect(maxPos))
        << "positions along " << dimArg;
    EXPECT_EQ(RunOn3D(MinMax(0, 3, 1), {Empty(), R(double(dimArg))}), expect(minValue)) << "min along " << dimArg;
  }
}

TEST(Reduce, CumsumAndCummaxAlongEachDimensionOfThreeD) {
  const Doubles x = Fixture();
  for (int64_t dim = 0; dim < 3; ++dim) {
    for (bool reverse : {false, true}) {
      Doubles sum = x, runMax = x;
      ForEachLine(dim, [&](const std::vector<int64_t>& line, int64_t) {
        const int64_t n = int64_t(line.size());
        for (int64_t j = 1; j < n; ++j) {
          const int64_t k = reverse ? line[n - 1 - j] : line[j], prev = reverse ? line[n - j] : line[j - 1];
          sum[k] += sum[prev];
          if (std::isnan(runMax[k]) || runMax[k] < runMax[prev]) runMax[k] = runMax[prev];
        }
      });
      const Num want = TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {kN1, kN2, kN3}, sum);
      const Num wantMax = TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {kN1, kN2, kN3}, runMax);
      std::vector<Maker> extra{R(double(dim + 1))};
      if (reverse) extra.push_back(Str("r"));
      const int64_t nIn = reverse ? 3 : 2;
      EXPECT_EQ(RunOn3D(Cum(0, nIn), extra), want) << "cumsum along " << dim + 1 << (reverse ? " reverse" : "");
      EXPECT_EQ(RunOn3D(Cum(2, nIn), extra), wantMax) << "cummax along " << dim + 1 << (reverse ? " reverse" : "");
    }
  }
}

Num RunInLargeEngine(const std::vector<Maker>& args, const Op& op) {
  ZIATestEngine e(1 << 20);
  ZIAContext* ctx = e.ctx();
  if (PushAll(ctx, args) || op(ctx)) return {};
  return ReadNum(ctx, 0);
}

// The median by selection against the middle of a sorted copy, for odd and even lines, along a row
// (stride 1) and down the columns of a matrix (strided).
TEST(Reduce, MedianMatchesTheMiddleOfASortedCopy) {
  for (int64_t n : {1, 2, 7, 1000, 1001}) {
    Doubles x(n);
    uint64_t seed = 12345;
    for (double& v : x) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      v = double(seed >> 44) - 500000.0;  // plenty of repeats
      if (seed % 7 == 0) v = 3;
    }
    Doubles sorted = x;
    std::sort(sorted.begin(), sorted.end());
    const double want = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    EXPECT_EQ(RunInLargeEngine({Row(x)}, SumProd('d', 1)), PlainNum({1, 1}, {want})) << "row of " << n;
    // The same numbers as a column pair: a n x 2 matrix whose two columns are x and -x.
    Doubles m;
    for (double v : x) m.push_back(v), m.push_back(-v);
    EXPECT_EQ(RunInLargeEngine({Mat(n, 2, m), R(1)}, SumProd('d', 2)), PlainNum({1, 2}, {want, -want}))
        << "columns of " << n;
  }
}

}  // namespace
