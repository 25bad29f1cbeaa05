// deal: copies of one input, the first inputs as outputs (first on top), the void value, refusals and a
// failure for lack of room that changes nothing.
#include <gtest/gtest.h>
#include <vector>
#include "builtins/zia_funapply.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

struct DealCase {
  std::vector<double> inputs;  // first input pushed first (deepest)
  int64_t nOut;
  int expected;
  std::vector<double> topFirst;  // the stack afterwards, top first
};

double RealAt(ZIAContext* ctx, int64_t depth) {
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im) || rows * cols != 1) return -12345.0;
  return re[0];
}

TEST(Deal, OutputsFromInputs) {
  const DealCase cases[] = {
      {{7}, 3, 0, {7, 7, 7}},
      {{7}, 1, 0, {7}},
      {{7}, 0, 0, {}},
      {{7}, -1, 0, {7}},
      {{1, 2, 3}, 3, 0, {1, 2, 3}},
      {{1, 2, 3}, 2, 0, {1, 2}},
      {{1, 2, 3}, -1, 0, {1}},
      {{1, 2, 3}, 0, 0, {}},
      {{1, 2}, 3, ZIA_ERR_TOO_MANY_OUTPUTS, {2, 1}},
      {{}, 0, 0, {}},
  };
  for (const DealCase& c : cases) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    for (double v : c.inputs) ASSERT_EQ(ZIA_PushReal(ctx, v), 0);
    const auto before = ZIATakeSnapshot(ctx);
    const std::string what = std::to_string(c.inputs.size()) + " inputs, nOut " + std::to_string(c.nOut);
    ASSERT_EQ(MS_deal(ctx, int64_t(c.inputs.size()), c.nOut), c.expected) << what;
    if (c.expected) { EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << what; }
    ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS * int64_t(c.topFirst.size())) << what;
    for (size_t i = 0; i < c.topFirst.size(); ++i) EXPECT_EQ(RealAt(ctx, int64_t(i)), c.topFirst[i]) << what;
  }
}

TEST(Deal, NoInputUnspecifiedOutputGivesVoid) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(MS_deal(ctx, 0, -1), 0);
  ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, 0)));
}

TEST(Deal, CopiesThatDoNotFitChangeNothing) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ZIA_PushReal(ctx, 7), 0);
  const int64_t words = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
  ASSERT_GT(words, 0);
  // Room for two more copies of the payload, not three.
  ctx->dataCapacity = ctx->dataUsed + 2 * words + words / 2;
  const auto before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_deal(ctx, 1, 4), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ASSERT_EQ(MS_deal(ctx, 1, 3), 0);
  EXPECT_EQ(ctx->descUsed, 3 * ZIA_DESC_WORDS);
  EXPECT_EQ(ctx->dataUsed, ctx->dataCapacity - words / 2);
}

}  // namespace
