// A row that refuses its operands' classes hands the call to the next definition of its name: a later row
// of that name whose counts fit, else the built-in.
#include <gtest/gtest.h>

#include <string>

#include "compiler/zia_call.h"
#include "engine/zia_services.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "support/engine_fixture.h"

namespace {

int ReplaceTop(ZIAContext* ctx, double value) {
  if (int code = ZIA_PushReal(ctx, value)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// "pick" of the front table: 1 for numbers; text goes on to the next "pick".
int FrontPick(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_IsCharArray(ctx, 0)) return ZIAServicesBound.execNextDefinition(ctx, "pick", &FrontPick, nIn, nOut);
  return ReplaceTop(ctx, 1);
}
// Rows that refuse everything.
int FrontNumel(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return ZIAServicesBound.execNextDefinition(ctx, "numel", &FrontNumel, nIn, nOut);
}
int FrontNowhere(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return ZIAServicesBound.execNextDefinition(ctx, "nowhere", &FrontNowhere, nIn, nOut);
}
int BackPickTwo(ZIAContext* ctx, int64_t, int64_t, void*) { return ReplaceTop(ctx, 22); }
int BackPick(ZIAContext* ctx, int64_t, int64_t, void*) { return ReplaceTop(ctx, 2); }

const ZIAXFnStruct kFront[] = {
    {&FrontPick, nullptr, 0, "pick", {1, 1, 1, 1}, {}},
    {&FrontNumel, nullptr, 0, "numel", {1, 1, 1, 1}, {}},
    {&FrontNowhere, nullptr, 0, "nowhere", {1, 1, 1, 1}, {}},
    {},
};
const ZIAXFnStruct kBack[] = {
    {&BackPickTwo, nullptr, 0, "pick", {2, 2, 1, 1}, {}},  // its counts do not fit one input
    {&BackPick, nullptr, 0, "pick", {1, 1, 1, 1}, {}},
    {},
};

struct NextDefinition : ZIAFullEngine {
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kBack, true), 0);
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kFront, true), 0);
  }
};

TEST_F(NextDefinition, RefusedCallsReachTheNextRowOrTheBuiltin) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"disp(pick(5))", "         1\n"},
      {"disp(pick('a'))", "         2\n"},
      {"x = pick('ab') + pick(0); disp(x)", "         3\n"},
      {"disp(numel('abc'))", "         3\n"},
      {"disp(feval('numel', [1 2]))", "         2\n"},
  };
  for (const Case& c : cases) {
    host.out.clear();
    ASSERT_EQ(Command(c.text), 0) << c.text << ": " << host.err;
    EXPECT_EQ(host.out, c.out) << c.text;
  }
}

TEST_F(NextDefinition, NothingFollowingChangesNothing) {
  ASSERT_EQ(ZIA_PushString(ctx, 1, "a"), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_ExecNextDefinition(ctx, "nowhere", &FrontNowhere, 1, 1), ZIA_ERR_UNDEF_FUN);
  // A function that is no row of the name: nothing is passed, nothing follows.
  EXPECT_EQ(ZIA_ExecNextDefinition(ctx, "numel", &FrontPick, 1, 1), ZIA_ERR_UNDEF_FUN);
  EXPECT_TRUE(ZIATakeSnapshot(ctx) == before);
  ZIA_RemoveObjects(ctx, 0, 1);
  host.err.clear();
  EXPECT_EQ(Command("nowhere('a')"), ZIA_ERR_UNDEF_FUN);
}

}  // namespace
