// The method fallback of failing instructions, for what the language tests cannot reach: a native routine
// that accepts only doubles runs again on converted character, logical and integer inputs.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <string>

#include "compiler/zia_entry.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_value.h"

namespace {

int g_calls = 0;

// Stands in for a routine of doubles only: 47 for anything else, otherwise the value plus 1000.
int DoublesOnly(ZIAContext* ctx, const int64_t*) {
  ++g_calls;
  const int64_t* d = ZIADescAt(ctx, 0);
  if (!ZIAObjIsPlainMatrix(d) || ZIAObjPayloadWords(d) != 1) return ZIA_ERR_WRONG_ARG_TYPE;
  const double x = ZIALoadDouble(ZIAPayloadAt(ctx, 0));
  if (int code = ZIA_PushReal(ctx, x + 1000)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

struct MethodFallback : ZIAFullEngine {
  ZIABuiltinRoutineFn saved = nullptr;
  void SetUp() override {
    ZIAFullEngine::SetUp();
    saved = ZIABuiltinRoutineFns[ZIA_RT_MS_sign];
    ZIA_BindBuiltinRoutine(ZIA_RT_MS_sign, &DoublesOnly);
    g_calls = 0;
  }
  void TearDown() override { ZIABuiltinRoutineFns[ZIA_RT_MS_sign] = saved; }

};

TEST_F(MethodFallback, CharacterLogicalAndIntegerInputsRunAgainAsDoubles) {
  struct Row {
    const char* text;
    const char* out;
  };
  const Row rows[] = {
      {"disp(sign('a'))", "      1097\n"},  // 'a' is 97
      {"disp(sign(true))", "      1001\n"},
      {"disp(sign(int8(-5)))", "       995\n"},
      {"disp(sign(2))", "      1002\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    host.out.clear();
    EXPECT_EQ(Command(r.text), 0) << host.err;
    EXPECT_EQ(host.out, r.out);
  }
  EXPECT_EQ(g_calls, 7);  // two tries for each converted input, one for the double
}

TEST_F(MethodFallback, ADoubleThatIsRefusedStaysAnError) {
  host.err.clear();
  EXPECT_EQ(Command("sign([1 2])"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(g_calls, 1);
  EXPECT_NE(host.err.find("sign"), std::string::npos) << host.err;
}

}  // namespace
