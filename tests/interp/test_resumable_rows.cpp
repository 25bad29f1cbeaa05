// arrayfun, fevalx, fzero and fminbnd in a whole engine: an abort between two calls ends the statement with
// 501 and leaves the stacks clean, and steps that fail for lack of room leave the stack as they found it, so
// that the same step repeated after the block has grown makes each evaluation once and stores each result once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "interp/resumable_steps.h"
#include "numerics/zia_resumable.h"
#include "numerics/zia_scalar_solvers.h"

namespace {

int64_t CountLines(const std::string& text, const std::string& line) {
  int64_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST_F(ZIAFullEngine, AnAbortStopsArrayfunAndLeavesTheStacksClean) {
  ASSERT_EQ(Command("function y = noisy(x), disp('called'); y = x; end"), 0) << host.err;
  const int64_t desc = ctx->descUsed, data = ctx->dataUsed;
  host.abortAfterPolls = host.abortPolls + 4;
  const int code = Command("try, r = arrayfun(@noisy, 1:10); catch, disp('caught'); end; disp('after')");
  EXPECT_EQ(code, ZIA_HALTED);
  const int64_t calls = CountLines(host.out, "called");
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 10);
  EXPECT_EQ(CountLines(host.out, "caught"), 0);
  EXPECT_EQ(CountLines(host.out, "after"), 0);
  EXPECT_EQ(ctx->descUsed, desc);
  EXPECT_EQ(ctx->dataUsed, data);
  host.abortAfterPolls = -1;
  host.out.clear();
  ASSERT_EQ(Command("disp(sum(arrayfun(@(x) x, 1:10)))"), 0) << host.err;
  EXPECT_EQ(host.out, "        55\n");
}

TEST_F(ZIAFullEngine, ArrayfunOverTenThousandElementsMatchesTheLoop) {
  ASSERT_EQ(Command("x = 1:10000; r = arrayfun(@(v) 2 * v + 1, x); s = zeros(1, 10000);\n"
                    "for k = 1:10000, s(k) = 2 * x(k) + 1; end\n"
                    "disp(isequal(r, s)); disp(size(r))"),
            0)
      << host.err;
  EXPECT_EQ(host.out, "true\n         1     10000\n");
}

// Steps called directly, the function's frame ended by hand: the data or descriptor stack is cut so that the
// step fails (taking the results, creating the outputs, pushing the elements or setting up the call).
struct ResumableRowSteps : ZIAResumableSteps {
  // Ends the call a successful step set up and pushes the results the function would have given, the first
  // on top.
  void Return(std::initializer_list<double> results, bool asInt8 = false) {
    EndCall();
    PushResults(results, asInt8);
  }
  void PushResults(std::initializer_list<double> results, bool asInt8) {
    for (auto it = std::rbegin(results); it != std::rend(results); ++it) {
      if (asInt8) {
        const int64_t dims[2] = {1, 1};
        void* data = nullptr;
        ASSERT_EQ(ZIA_PushIntArray(ctx, 2, dims, 1, false, &data), 0);
        *static_cast<int8_t*>(data) = int8_t(*it);
      } else {
        ASSERT_EQ(ZIA_PushReal(ctx, *it), 0);
      }
    }
  }
  void StepAfterGrowth(ZIAXFn fn, int64_t nIn, int64_t nOut) {
    ZIAResumableSteps::StepAfterGrowth(fn, nIn, nOut, nullptr, 512);
  }
  std::vector<double> Doubles(int64_t depth) {
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im), 0);
    EXPECT_EQ(im, nullptr);
    return std::vector<double>(re, re + rows * cols);
  }
};

TEST_F(ResumableRowSteps, ArrayfunStoresEachResultOnce) {
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descriptors" : "data");
    cutDesc = desc;
    base = ctx->currentFrame;
    const int64_t startDesc = ctx->descUsed;
    ASSERT_EQ(ZIA_PushString(ctx, 4, "size"), 0);
    double* re = nullptr;
    ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 3, &re, nullptr), 0);
    re[0] = -1, re[1] = -2, re[2] = -3;
    // Two outputs: the results of each call are stored in both arrays.
    StepAfterGrowth(&XF_ArrayFun, 2, 2);  // call for element 0
    Return({1, 10});
    StepAfterGrowth(&XF_ArrayFun, -3, 2);  // the outputs created, call for element 1
    Return({2, 20});
    StepAfterGrowth(&XF_ArrayFun, -3, 2);
    Return({3, 30});
    StepAfterGrowth(&XF_ArrayFun, -3, 2);  // the outputs replace the arguments
    ASSERT_EQ(ctx->descUsed, startDesc + 2 * ZIA_DESC_WORDS);
    EXPECT_EQ(Doubles(0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Doubles(1), (std::vector<double>{10, 20, 30}));
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

TEST_F(ResumableRowSteps, ArrayfunIntegerOutputsRefuseOtherClasses) {
  base = ctx->currentFrame;
  const int64_t startDesc = ctx->descUsed;
  ASSERT_EQ(ZIA_PushString(ctx, 3, "abs"), 0);
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushMatrix(ctx, 2, 1, &re, nullptr), 0);
  re[0] = 4, re[1] = 5;
  StepAfterGrowth(&XF_ArrayFun, 2, 1);
  Return({4}, true);
  StepAfterGrowth(&XF_ArrayFun, -2, 1);
  Return({5});  // a double where int8 results were collected
  const auto before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(XF_ArrayFun(ctx, -2, 1, nullptr), ZIA_ERR_WRONG_TYPE);
  EXPECT_TRUE(ZIATakeSnapshot(ctx) == before);
  ZIA_RemoveObjects(ctx, 0, 1);
  PushResults({5}, true);
  StepAfterGrowth(&XF_ArrayFun, -2, 1);
  ASSERT_EQ(ctx->descUsed, startDesc + ZIA_DESC_WORDS);
  int64_t nDims = 0, dims[4] = {}, count = 0, width = 0;
  bool isUnsigned = true;
  void* data = nullptr;
  ASSERT_EQ(ZIA_GetIntArray(ctx, 0, &nDims, dims, &count, &width, &isUnsigned, &data), 0);
  EXPECT_EQ(width, 1);
  EXPECT_FALSE(isUnsigned);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ(static_cast<int8_t*>(data)[0], 4);
  EXPECT_EQ(static_cast<int8_t*>(data)[1], 5);
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(ResumableRowSteps, FevalxExpandsOnceAndHandsItsResultsOn) {
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descriptors" : "data");
    cutDesc = desc;
    base = ctx->currentFrame;
    const int64_t startDesc = ctx->descUsed;
    ASSERT_EQ(ZIA_PushString(ctx, 4, "plus"), 0);
    double* re = nullptr;
    ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 3, &re, nullptr), 0);
    re[0] = 1, re[1] = 2, re[2] = 3;
    ASSERT_EQ(ZIA_PushMatrix(ctx, 2, 1, &re, nullptr), 0);
    re[0] = 10, re[1] = 20;
    StepAfterGrowth(&XF_FEvalX, 3, 1);
    Return({7});
    StepAfterGrowth(&XF_FEvalX, -2, 1);
    ASSERT_EQ(ctx->descUsed, startDesc + ZIA_DESC_WORDS);
    EXPECT_EQ(Doubles(0), (std::vector<double>{7}));
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(ResumableRowSteps, FevalxRefusesMoreThanSixteenDimensions) {
  ASSERT_EQ(ZIA_PushString(ctx, 4, "plus"), 0);
  int64_t dims[17];
  for (int64_t& d : dims) d = 1;
  dims[16] = 2;
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushDoubleArray(ctx, 17, dims, &re, nullptr), 0);
  re[0] = re[1] = 0;
  int64_t nDims = 0, got[32], count = 0;
  ASSERT_EQ(ZIA_GetArraySize(ctx, 0, &nDims, got, &count), 0);
  ASSERT_EQ(nDims, 17);
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  const auto before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(XF_FEvalX(ctx, 3, 1, nullptr), ZIA_ERR_OUT_OF_RANGE_ARG);
  EXPECT_TRUE(ZIATakeSnapshot(ctx) == before);
  ZIA_RemoveObjects(ctx, 0, 3);
}

// The point a solver's state row asks fun's value at (fzero: a, c or b; fminbnd: the end, the probe or u).
double FZeroPoint(const double* st) {
  const int state = int(st[0]);
  return state == 1 || state == 3 ? st[2] : state == 2 || state == 4 ? st[4] : st[3];
}
double FMinPoint(const double* st) {
  switch (int(st[0])) {
    case 1: case 4: return st[2];
    case 2: case 5: return st[3];
    case 3: return st[7];
    case 6: return st[5] > st[4] ? st[2] : st[3];
    default: return st[6];
  }
}

// Runs a solver to its end, every step first with too little room; gives the number of evaluations.
int64_t RunSolverSteps(ResumableRowSteps& t, ZIAXFn fn, int64_t nIn, int64_t nOut, double (*point)(const double*),
                       double (*f)(double)) {
  t.StepAfterGrowth(fn, nIn, nOut);
  int64_t evaluations = 0;
  while (t.ctx->currentFrame > t.base) {
    ZIA_CleanStack(t.ctx, t.ctx->currentFrame);
    const double* st = reinterpret_cast<const double*>(ZIAPayloadAt(t.ctx, 0));
    EXPECT_EQ(ZIA_PushReal(t.ctx, f(point(st))), 0);
    ++evaluations;
    t.StepAfterGrowth(fn, -2, nOut);
  }
  return evaluations;
}

TEST_F(ResumableRowSteps, SolversRepeatNoEvaluation) {
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descriptors" : "data");
    cutDesc = desc;
    base = ctx->currentFrame;
    const int64_t startDesc = ctx->descUsed;
    // fzero('minus', [0 4], [], 1): the options and the extra argument are copied above the inputs. The
    // function's frame is ended by hand and its value given as x - 1.
    ASSERT_EQ(ZIA_PushString(ctx, 5, "minus"), 0);
    double* re = nullptr;
    ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 2, &re, nullptr), 0);
    re[0] = 0, re[1] = 4;
    ASSERT_EQ(ZIA_PushEmptyArray(ctx), 0);
    ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
    const int64_t zeroEvaluations = RunSolverSteps(*this, &XF_FZero, 4, 1, &FZeroPoint, [](double x) { return x - 1; });
    EXPECT_EQ(zeroEvaluations, 3);  // both ends, then the secant lands on the zero
    ASSERT_EQ(ctx->descUsed, startDesc + ZIA_DESC_WORDS);
    EXPECT_EQ(Doubles(0), (std::vector<double>{1}));
    ZIA_RemoveObjects(ctx, 0, 1);

    // fminbnd('abs', 0) with three outputs, from a starting point: the bracket is sought first; the values
    // are those of (x - 1)^2.
    ASSERT_EQ(ZIA_PushString(ctx, 3, "abs"), 0);
    ASSERT_EQ(ZIA_PushReal(ctx, 0), 0);
    const auto parabola = [](double x) { return (x - 1) * (x - 1); };
    const int64_t minEvaluations = RunSolverSteps(*this, &XF_FMin, 2, 3, &FMinPoint, parabola);
    ASSERT_EQ(ctx->descUsed, startDesc + 3 * ZIA_DESC_WORDS);
    const double x = Doubles(0)[0];
    EXPECT_NEAR(x, 1, 1e-7);
    EXPECT_EQ(Doubles(1)[0], parabola(x));
    ZIA_RemoveObjects(ctx, 0, 3);
    // The same run through the language makes as many evaluations.
    host.out.clear();
    ASSERT_EQ(Command("function y = h(x), fprintf('.'); y = (x - 1)^2; end\n[x, f, c] = fminbnd(@h, 0);"), 0)
        << host.err;
    EXPECT_EQ(int64_t(host.out.size()), minEvaluations);
  }
}

}  // namespace
