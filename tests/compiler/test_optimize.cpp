// Jump optimisation: rules on hand-assembled code, bounds, and the passes the statement compiler runs by level.
#include <gtest/gtest.h>
#include <vector>

#include "compiler/zia_optimize.h"
#include "engine/zia_opcodes.h"
#include "stmt_fixture.h"

namespace {

std::vector<int> Optimized(const std::vector<int>& units, bool loopRewrite = false, int64_t* walks = nullptr) {
  std::vector<ZIAUnit> code(units.begin(), units.end());
  const int64_t n = OptimizeJumps(code.data(), int64_t(code.size()), loopRewrite);
  if (walks) *walks = n;
  std::vector<int> out;
  for (ZIAUnit u : code) out.push_back(int16_t(u));
  return out;
}

constexpr int J = ZIA_OP_jump, JF = ZIA_OP_jumpIfFalse, JT = ZIA_OP_jumpIfTrue, NEVER = ZIA_OP_jumpNever;
constexpr int MARK = ZIA_OP_lineMarker, RET = ZIA_OP_returnFunction, END = ZIA_OP_endCode, NOP = ZIA_OP_nop;

TEST(OptimizeJumps, Rules) {
  const struct Row {
    const char* what;
    std::vector<int> code, expected;
  } rows[] = {
      {"a no-op target is skipped", {J, 0, NOP, END}, {J, 1, NOP, END}},
      {"a never-taken jump is skipped", {JF, 0, NEVER, 0, END}, {JF, 2, NEVER, 0, END}},
      {"a jump to a jump goes to its target", {JT, 0, J, 0, NOP, END}, {JT, 3, J, 1, NOP, END}},
      {"a jump to a jump to a return becomes a return", {J, 0, J, 0, RET}, {RET, 0, RET, 0, RET}},
      {"a conditional jump to a return stays", {JF, 0, RET}, {JF, 0, RET}},
      {"a marker before a jump to a marker is skipped, then the jump followed",
       {JF, 0, MARK, 1, 7, J, 0, MARK, 1, 8, END},
       {JF, 5, MARK, 1, 7, J, 0, MARK, 1, 8, END}},
      {"a marker before other code stays", {JF, 0, MARK, 1, 7, ZIA_OP_pushOne, END},
       {JF, 0, MARK, 1, 7, ZIA_OP_pushOne, END}},
      {"a marker before no-ops and a marker is skipped", {J, 0, MARK, 1, 7, NOP, NOP, MARK, 1, 8, END},
       {J, 5, MARK, 1, 7, NOP, NOP, MARK, 1, 8, END}},
      // The statement's own code starts after an alignment no-op: an error there names the marker's line.
      {"a marker before a no-op and code stays", {J, 0, MARK, 1, 7, NOP, ZIA_OP_pushOne, END},
       {J, 0, MARK, 1, 7, NOP, ZIA_OP_pushOne, END}},
      // A return fails on the line of the last marker (an output never set).
      {"a marker before a jump to a return stays", {JF, 0, MARK, 1, 7, J, 0, RET},
       {JF, 0, MARK, 1, 7, RET, 0, RET}},
      {"a marker before a never-taken jump and a marker is skipped", {J, 0, MARK, 1, 7, NEVER, 0, MARK, 1, 8, END},
       {J, 5, MARK, 1, 7, NEVER, 0, MARK, 1, 8, END}},
      {"a marker before a jump that loops stays", {J, 0, MARK, 1, 7, J, -2, END},
       {J, 0, MARK, 1, 7, J, -2, END}},
      {"two jumps at each other end both at the first", {J, 0, J, -4}, {J, -2, J, -4}},
      {"a jump to itself stays", {J, -2, END}, {J, -2, END}},
      {"never-taken jumps are never changed", {NEVER, 0, NOP, END}, {NEVER, 0, NOP, END}},
      {"a target past the end is left alone", {J, 40, NOP}, {J, 40, NOP}},
      {"a target before the start is left alone", {J, -9, NOP}, {J, -9, NOP}},
      {"a case test follows a jump", {ZIA_OP_caseTest, 0, J, 0, NOP, END}, {ZIA_OP_caseTest, 3, J, 1, NOP, END}},
  };
  for (const Row& r : rows) EXPECT_EQ(Optimized(r.code), r.expected) << r.what;
}

TEST(OptimizeJumps, AnOffsetThatWouldNotFitIsNotWritten) {
  // jump +30000 to a jump +30000 to a no-op: the direct operand 60002 does not fit 16 bits.
  std::vector<int> code(60010, NOP);
  code[0] = J, code[1] = 30000;
  code[30002] = J, code[30003] = 30000;
  code[60005] = END;
  const std::vector<int> out = Optimized(code);
  EXPECT_EQ(out[1], 30000);
  EXPECT_EQ(out[30003], 30001) << "the second jump still skips the no-op after it";
}

TEST(OptimizeJumps, ALongChainCollapsesInFewWalks) {
  // 2000 jumps, each to the next; the last to the end.
  std::vector<int> code;
  for (int k = 0; k < 2000; ++k) code.insert(code.end(), {J, 0});
  code.push_back(END);
  int64_t walks = 0;
  const std::vector<int> out = Optimized(code, false, &walks);
  for (int k = 0; k < 2000; ++k) ASSERT_EQ(2 * k + 2 + out[2 * k + 1], 4000) << "jump " << k;
  EXPECT_LE(walks, 14);
  EXPECT_LE(walks, ZIA_OPTIMIZE_MAX_WALKS);
}

// --- Through the statement compiler ----------------------------------------------------------------------------

class OptimizeLevels : public ZIAStmtTest {
 protected:
  Units At(int64_t level, const std::string& text, bool debug = false) {
    ctx->optimizationLevel = level;
    ctx->debuggingInfo = debug;
    ZIAStmtResult r = Compile(text);
    EXPECT_EQ(r.rc, 0) << text;
    return r.code;
  }
};

TEST_F(OptimizeLevels, JumpChainsOfIfBlocksCollapseFromLevelTwo) {
  // The jump out of the inner if's then-part lands on the outer if's exit jump.
  const std::string text = "if a\n if b\n x = 1;\n else\n x = 2;\n end\nelse\n x = 3;\nend\n";
  const Units level1 = At(1, text), level2 = At(2, text);
  ASSERT_EQ(level1.size(), level2.size());
  int changed = 0;
  for (size_t p = 0; p < level1.size(); ++p) changed += level1[p] != level2[p];
  EXPECT_EQ(changed, 1) << "one operand differs";
  EXPECT_EQ(At(0, text), level1);
}

TEST_F(OptimizeLevels, EmptyRangeLoopIsFastForwardedFromLevelThreeWhenItHasRoom) {
  const int64_t i = Slot("x");
  const std::string text = "for x = a:b\nend\n";
  // With debugging information the body holds the marker of "end": room for rangeLast.
  const Units level2 = At(2, text, true), level3 = At(3, text, true);
  const Units head = {MARK, -1, 1, ZIA_OP_getVar, int(Slot("a")), ZIA_OP_getVar, int(Slot("b")), ZIA_OP_makeRange, 2};
  const Units loop2 = {ZIA_OP_forNextRange, 7, ZIA_OP_setVar, int(i), MARK, -1, 2, J, -9, ZIA_OP_drop, END};
  const Units loop3 = {
      ZIA_OP_rangeLast, ZIA_OP_forNextRange, 6, ZIA_OP_setVar, int(i), J, -6, NOP, NOP, ZIA_OP_drop, END};
  EXPECT_EQ(level2, head + loop2);
  EXPECT_EQ(level3, head + loop3);
  EXPECT_EQ(At(4, text, true), level3);
  // Without markers there is no room: the loop stays as it is.
  EXPECT_EQ(At(3, text), At(1, text));
  // A body with a statement is not empty.
  EXPECT_EQ(At(3, "for x = a:b\n c = 1;\nend\n", true), At(2, "for x = a:b\n c = 1;\nend\n", true));
}

}  // namespace
