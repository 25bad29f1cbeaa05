// Dumps of every variable in scope, read back into a clean workspace.
#include "interp/full_engine.h"
#include "textio/zia_dump.h"

namespace {

using DumpScope = ZIAFullEngine;

TEST_F(DumpScope, VariablesInSlotOrderSkippingUnassignedOnes) {
  ASSERT_EQ(Command("a = [1,2,3]; b = {'x', int8(2)}; c = struct('f', 1); clear b; d = 5;"), 0);
  host.out.clear();
  ASSERT_EQ(ZIADumpAllVar(ctx, 1, false, false, 15), 0);
  EXPECT_EQ(host.out, "a = [1:3];\nc = struct('f',1);\nd = 5;\n");
  // The text rebuilds the workspace.
  const std::string text = host.out;
  ASSERT_EQ(Command("clear"), 0);
  ASSERT_EQ(Command(text), 0);
  host.out.clear();
  ASSERT_EQ(Command("disp(isequal(a, [1,2,3]) && isequal(c, struct('f', 1)) && d == 5)"), 0);
  EXPECT_EQ(host.out, "true\n");
}

TEST_F(DumpScope, ErrorsAndForms) {
  ASSERT_EQ(Command("v = 1;"), 0);
  const int64_t before = ctx->descUsed;
  EXPECT_EQ(ZIADumpAllVar(ctx, -1, false, false, 15), ZIA_ERR_NO_FD);
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, true, false, 15), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, false, true, 15), ZIA_ERR_UNDEF_FUN);
  host.writeAnswer = 303;
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, false, false, 15), 303);
  host.writeAnswer = 0;
  EXPECT_EQ(ctx->descUsed, before);
}

}  // namespace
