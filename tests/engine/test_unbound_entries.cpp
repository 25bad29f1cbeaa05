// Entries of the upward tables that no library has bound answer 121 ("undefined function") instead of
// being null, so callers need no test.
#include <gtest/gtest.h>
#include <string>
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_services.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"

namespace {

TEST(UnboundEntries, EveryServiceStubAnswersUndefinedFunction) {
  const ZIAServices& s = ZIAUnboundServices;
  ZIATestEngine e;
  // Nothing is pushed, so the arguments name no real objects; a stub has to answer without looking
  // at them.
  ZIAContext* ctx = e.ctx();
  char* bytes = nullptr;
  int64_t n = 0, m = 0;
  const int codes[] = {
      s.pushRange(ctx, false, 1, 2, 1),
      s.makeListOrStruct(ctx, 0),
      s.cat(ctx, 0, 2),
      s.displayWithVarName(ctx, 0, false, false),
      s.disp(ctx, 0),
      s.display(ctx, 1, false),
      s.sprintfForErrors(ctx, 0, 0, false, &bytes, &n),
      s.callByName(ctx, "f", 0, 0, 0),
      s.removeUserFnDefinition(ctx, 0),
      s.feval(ctx, false, 0, 0, 0),
      s.makeInline(ctx, 0, 0),
      s.exist(ctx, 0, 0),
      s.str2fun(ctx, 0),
      s.objectNarg(ctx, 0, 0, 0, &n, &m),
      s.execAnyFunction(ctx, "f", 0, 0, 0, false, false, false),
      s.pushAsmCode(ctx, nullptr, 0, 0, 0, 0, 0, false),
  };
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], ZIA_ERR_UNDEF_FUN) << "service " << i;
  // This entry returns a truth value and not an error code, so its stub says no.
  EXPECT_FALSE(s.hasMethod(ctx, "f", 0, 0));
}

TEST(UnboundEntries, BindingNullRestoresTheStub) {
  // The binding table is shared by the whole process. The old entry is put back below so that
  // later tests find the routine again.
  const ZIABuiltinRoutineFn saved = ZIABuiltinRoutineFns[ZIA_RT_MS_magic];
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_magic, nullptr);
  EXPECT_FALSE(ZIABuiltinRoutineBound(ZIA_RT_MS_magic));
  ZIATestEngine e;
  ASSERT_EQ(ZIA_PushReal(e.ctx(), 3), 0);
  // Goes through the normal dispatch by operation, which shows that callers get the error code and
  // not a call through null.
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), ZIA_OP_magic, 1, 1), ZIA_ERR_UNDEF_FUN);
  ZIABuiltinRoutineFns[ZIA_RT_MS_magic] = saved;

  // A row of the engine's table whose function lives above the engine.
  ZIA_BindUpperRow(ZIA_UR_MAP2INT, nullptr);
  const ZIAXFnStruct* row = nullptr;
  // The row is looked up by name, so the test does not depend on its position in the table.
  for (const ZIAXFnStruct& r : _xf)
    if (std::string(r.name) == "map2int") row = &r;
  // Stops here if the name is missing, as the next line dereferences the row.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->function(e.ctx(), 1, 1, nullptr), ZIA_ERR_UNDEF_FUN);
}

}  // namespace
