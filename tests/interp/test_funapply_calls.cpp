// The resumable rows map and cellfun in a whole engine: a long run, an abort in the middle, and steps that fail
// for lack of room, which must leave the stack as they found it so that the same step repeated after the
// block has grown calls the function once per element and stores each result once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtins/zia_funapply.h"
#include "compiler/zia_feval.h"
#include "interp/full_engine.h"
#include "interp/resumable_steps.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

int64_t CountLines(const std::string& text, const std::string& line) {
  int64_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST_F(ZIAFullEngine, CellfunOverAHundredThousandElements) {
  // The block is grown the way a host grows it, the growth going to the data stack and the variables.
  std::vector<int64_t> big(size_t(96) << 17);  // 96 MiB
  ZIAContext* c = nullptr;
  ASSERT_EQ(ZIA_New(big.data(), 1 << 22, &c), 0);
  ASSERT_EQ(ZIA_Flatten(c), 0);
  ASSERT_EQ(ZIA_Unflatten(c, int64_t(big.size()) * 4, ZIA_ERR_DATA_OVERFLOW), 0);
  ASSERT_EQ(ZIA_Flatten(c), 0);
  ASSERT_EQ(ZIA_Unflatten(c, int64_t(big.size()) * 8, ZIA_ERR_VAR_OVERFLOW), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(c, _xf, true), 0);
  ZIATestHost bigHost;
  ASSERT_EQ(bigHost.Install(c), 0);
  ZIA_CreateBaseWorkspace(c);
  ctx = c;
  // 2^17 distinct values by doubling (the function captures a number, not the growing list), then 100,000.
  const int code = Command(
      "c = {1};\n"
      "for k = 1:17, m = numel(c); c = [c, map(@(x) x + m, c)]; end\n"
      "big = c(1:100000);\n"
      "r = cellfun(@(x) 2 * x + 1, big);\n"
      "disp(size(r)); disp(r(1)); disp(r(54321)); disp(r(end)); disp(sprintf('%d', sum(r)));");
  ASSERT_EQ(code, 0) << bigHost.err;
  // r(i) = 2i + 1, and their sum is n(n + 1) + n
  EXPECT_EQ(bigHost.out, "         1    100000\n         3\n    108643\n    200001\n10000200000\n");
}

TEST_F(ZIAFullEngine, AnAbortStopsTheWholeCallAndNoHandlerTakesIt) {
  ASSERT_EQ(Command("c = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};\n"
                    "function y = noisy(x), disp('called'); y = x; end"),
            0)
      << host.err;
  host.abortAfterPolls = host.abortPolls + 4;
  const int code = Command("try, r = cellfun(@noisy, c); catch, disp('caught'); end; disp('after')");
  EXPECT_EQ(code, ZIA_HALTED);
  const int64_t calls = CountLines(host.out, "called");
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 10);
  EXPECT_EQ(CountLines(host.out, "caught"), 0);
  EXPECT_EQ(CountLines(host.out, "after"), 0);
  // The engine goes on from the workspace.
  host.abortAfterPolls = -1;
  host.out.clear();
  ASSERT_EQ(Command("disp(sum(cellfun(@(x) x, c)))"), 0) << host.err;
  EXPECT_EQ(host.out, "        55\n");
}

// Steps called directly, the function's frame ended by hand: the data or descriptor stack is cut so that the
// step fails (taking the results, pushing the arguments or setting up the call), then given back.
struct ResumableSteps : ZIAResumableSteps {
  void PushRow(std::initializer_list<double> values) {
    for (double v : values) ASSERT_EQ(ZIA_PushReal(ctx, v), 0);
    ASSERT_EQ(ZIA_MakeList(ctx, int64_t(values.size()), false, nullptr, 0), 0);
  }
  // Ends the call a successful step set up and pushes the result the function would have given.
  void Return(double result) {
    EndCall();
    ASSERT_EQ(ZIA_PushReal(ctx, result), 0);
  }
  void StepAfterGrowth(int64_t nIn, int64_t nOut, char which) {
    ZIAResumableSteps::StepAfterGrowth(&XF_Map, nIn, nOut, reinterpret_cast<void*>(uintptr_t(which)), 256);
  }
};

TEST_F(ResumableSteps, CellfunStoresEachResultOnce) {
  // The function as a name (a built-in's call stub) and as an inline function (copied below its inputs).
  for (const int variant : {0, 1, 2, 3}) {
    const bool asInline = variant & 1;
    cutDesc = variant & 2;
    SCOPED_TRACE(std::string(asInline ? "inline function" : "name") + (cutDesc ? ", descriptors" : ", data"));
    base = ctx->currentFrame;
    const int64_t startDesc = ctx->descUsed;
    if (asInline) {
      ASSERT_EQ(ZIA_PushString(ctx, 6, "abs(x)"), 0);
      ASSERT_EQ(MS_inline(ctx, 0, 1), 0);
    } else {
      ASSERT_EQ(ZIA_PushString(ctx, 3, "abs"), 0);
    }
    PushRow({-1, -2, -3});
    StepAfterGrowth(2, 1, 'c');  // first call set up for element 1
    Return(1);
    StepAfterGrowth(-2, 1, 'c');  // result 1 taken, call for element 2
    Return(2);
    StepAfterGrowth(-2, 1, 'c');
    Return(3);
    StepAfterGrowth(-2, 1, 'c');  // last result: the array replaces the arguments
    ASSERT_EQ(ctx->descUsed, startDesc + ZIA_DESC_WORDS);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im), 0);
    ASSERT_EQ(rows * cols, 3);
    EXPECT_EQ(im, nullptr);
    EXPECT_EQ(std::vector<double>(re, re + 3), (std::vector<double>{1, 2, 3}));
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(ResumableSteps, MapAppendsEachResultOnce) {
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descriptors" : "data");
    cutDesc = desc;
    base = ctx->currentFrame;
    const int64_t startDesc = ctx->descUsed;
    ASSERT_EQ(ZIA_PushString(ctx, 3, "abs"), 0);
    PushRow({-4, -5});
    StepAfterGrowth(2, 1, 'm');
    Return(4);
    StepAfterGrowth(-2, 1, 'm');
    Return(5);
    StepAfterGrowth(-2, 1, 'm');
    int64_t n = 0;
    int64_t* first = nullptr;
    ASSERT_EQ(ZIA_GetList(ctx, 0, &n, &first), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(ctx->descUsed, startDesc + ZIA_DESC_WORDS);
    for (int64_t i = 1; i <= 2; ++i) {
      ASSERT_EQ(ZIA_PushElFromList(ctx, 0, i), 0);
      double v = 0;
      ASSERT_EQ(ZIA_GetReal(ctx, 0, &v), 0);
      EXPECT_EQ(v, double(i + 3));
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

}  // namespace
