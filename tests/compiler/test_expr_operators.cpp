// Operators: matching, precedence and associativity, ranges, the conditional and short-circuit operators,
// brackets and the code CompileOp chooses.
#include "compiler/expr_fixture.h"
#include "engine/zia_errors.h"
#include "engine/zia_xf_table.h"
#include "engine/zia_registry.h"

namespace {

struct CodeCase {
  const char* source;
  std::vector<int> code;
};

// Opcodes written out as numbers, as the stored format has them.
constexpr int pushOne = 2, pushSmallInt = 15, getVar = 97, horzcat = 67, vertcat = 68, colon = 92;
// The trailing underscores are needed because and, or and not are themselves operator tokens in
// C++.
constexpr int plus = 253, minus = 254, mtimes = 255, mpower = 268, eq = 272, ne = 273, same = 274,
              unsame = 275, lt = 277, le = 279, ge = 280, and_ = 281, or_ = 282, not_ = 284, uminus = 128,
              ctranspose = 136, transpose = 137, times = 258, power = 269;
constexpr int jump = 333, jumpIfFalse = 335, makeRange = 340, orElse = 342, andThen = 343;

// The code is postfix, so precedence shows in where each opcode stands. Each row of a bracket
// closes with its own horzcat, or 71 in braces, even with one element, and a single vertcat joins
// several rows. A colon takes at most three parts, so 1:2:3:4 is (1:2:3):4.
TEST_F(ZIAExprTest, OperatorCodeMatchesPrecedenceAndAssociativity) {
  // Jump distances count units, not instructions. In c ? 1 : 2 the 3 skips pushOne, jump and the
  // jump's operand, and the jump's 2 skips pushSmallInt, 2. In the right-nested case the outer
  // jump passes five instructions of two units, hence 10. In a||b&&c the orElse passes b, andThen
  // with its operand and c, which is 6, while in a&&b||c the andThen passes just b and lands on
  // the orElse.
  const CodeCase cases[] = {
      {"[1,2;3,4]", {pushOne, pushSmallInt, 2, horzcat, 2, pushSmallInt, 3, pushSmallInt, 4, horzcat, 2, vertcat, 2}},
      {"[1 2; 3 4]", {pushOne, pushSmallInt, 2, horzcat, 2, pushSmallInt, 3, pushSmallInt, 4, horzcat, 2, vertcat, 2}},
      // The rows of a bracket join in one vertcat.
      {"[1;2;3]", {pushOne, horzcat, 1, pushSmallInt, 2, horzcat, 1, pushSmallInt, 3, horzcat, 1, vertcat, 3}},
      {"{1;2;3}", {pushOne, 71, 1, pushSmallInt, 2, 71, 1, pushSmallInt, 3, 71, 1, vertcat, 3}},
      {"[]", {66}},
      {"{}", {71, 0}},
      {"{1,2}", {pushOne, pushSmallInt, 2, 71, 2}},
      {"[[]]", {66, horzcat, 1}},
      {"2^3^2", {pushSmallInt, 2, pushSmallInt, 3, mpower, pushSmallInt, 2, mpower}},   // (2^3)^2
      {"-2^2", {pushSmallInt, 2, pushSmallInt, 2, mpower, uminus}},                     // -(2^2)
      {"-a*b", {getVar, kA, uminus, getVar, kB, mtimes}},                               // (-a)*b
      {"~1 == 2", {pushOne, pushSmallInt, 2, eq, not_}},                                // ~(1 == 2)
      {"~a & b", {getVar, kA, not_, getVar, kB, and_}},                                 // (~a) & b
      {"a-b-c", {getVar, kA, getVar, kB, minus, getVar, kC, minus}},
      {"a+b*c", {getVar, kA, getVar, kB, getVar, kC, mtimes, plus}},
      {"(a+b)*c", {getVar, kA, getVar, kB, plus, getVar, kC, mtimes}},
      {"a<=b", {getVar, kA, getVar, kB, le}},
      {"a<b", {getVar, kA, getVar, kB, lt}},
      {"a>=b", {getVar, kA, getVar, kB, ge}},
      {"a===b", {getVar, kA, getVar, kB, same}},
      {"a==b", {getVar, kA, getVar, kB, eq}},
      {"a~==b", {getVar, kA, getVar, kB, unsame}},
      {"a~=b", {getVar, kA, getVar, kB, ne}},
      {"a|b&c", {getVar, kA, getVar, kB, getVar, kC, and_, or_}},
      {"a.*b", {getVar, kA, getVar, kB, times}},
      {"2.^a", {pushSmallInt, 2, getVar, kA, power}},
      {"a'", {getVar, kA, ctranspose}},
      {"a.'", {getVar, kA, transpose}},
      {"a^b'", {getVar, kA, getVar, kB, mpower, ctranspose}},                            // (a^b)'
      {"a'*b", {getVar, kA, ctranspose, getVar, kB, mtimes}},
      {"1:2", {pushOne, pushSmallInt, 2, colon, 2}},
      {"1:2:3", {pushOne, pushSmallInt, 2, pushSmallInt, 3, colon, 3}},
      {"1:2:3:4", {pushOne, pushSmallInt, 2, pushSmallInt, 3, colon, 3, pushSmallInt, 4, colon, 2}},
      {"a:b+1", {getVar, kA, getVar, kB, pushOne, plus, colon, 2}},
      // c, jumpIfFalse to the false branch, 1, jump to the end, 2. Distances count from the unit after the operand.
      {"c ? 1 : 2", {getVar, kC, jumpIfFalse, 3, pushOne, jump, 2, pushSmallInt, 2}},
      // Nests to the right.
      {"c ? 1 : 2 ? 3 : 4",
       {getVar, kC, jumpIfFalse, 3, pushOne, jump, 10, pushSmallInt, 2, jumpIfFalse, 4, pushSmallInt, 3, jump, 2,
        pushSmallInt, 4}},
      // An inner conditional in the true branch completes at the outer ':'.
      {"a ? b ? 1 : 2 : 3",
       {getVar, kA, jumpIfFalse, 11, getVar, kB, jumpIfFalse, 3, pushOne, jump, 2, pushSmallInt, 2, jump, 2,
        pushSmallInt, 3}},
      {"a||b&&c", {getVar, kA, orElse, 6, getVar, kB, andThen, 2, getVar, kC}},
      {"a&&b||c", {getVar, kA, andThen, 2, getVar, kB, orElse, 2, getVar, kC}},
      {"a == 1 || b", {getVar, kA, pushOne, eq, orElse, 2, getVar, kB}},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Code(c.source), c.code) << c.source;
}

// Only the colon that ends the whole expression turns into makeRange. In 1:2:3:4 the first three
// parts are complete before that and stay a colon, and parentheses make the range an ordinary
// value.
TEST_F(ZIAExprTest, ForLoopRangesCompileToMakeRangeAtTopLevelOnly) {
  EXPECT_EQ(Code("1:a", 1, ZIA_EXPR_FOR_RANGE), (std::vector<int>{pushOne, getVar, kA, makeRange, 2}));
  EXPECT_EQ(Code("a:2:b", 1, ZIA_EXPR_FOR_RANGE),
            (std::vector<int>{getVar, kA, pushSmallInt, 2, getVar, kB, makeRange, 3}));
  EXPECT_EQ(Code("(1:a)", 1, ZIA_EXPR_FOR_RANGE), (std::vector<int>{pushOne, getVar, kA, colon, 2}));
  EXPECT_EQ(Code("1:2:3:4", 1, ZIA_EXPR_FOR_RANGE),
            (std::vector<int>{pushOne, pushSmallInt, 2, pushSmallInt, 3, colon, 3, pushSmallInt, 4, makeRange, 2}));
}

struct ErrorCase {
  const char* source;
  int rc;
};

// A closer that does not match the open bracket is reported by its own kind: 174 for ), 175 for ]
// and 176 for }. After a complete expression the same characters give 211. The case a(1,2,end)+end
// shows that index words are refused again once the index has closed. The long names have 33
// characters.
TEST_F(ZIAExprTest, SyntaxErrorsGiveTheirCodes) {
  const ErrorCase cases[] = {
      {"(1", 166},         {"a+", 166},           {"[1,2", 166},        {"a(1", 166},      {"sin(", 166},
      {")", 180},          {"1)", 211},           {"a,b", 211},         {"1]", 211},       {"1}", 211},
      {"{1)", 174},        {"[1)", 174},          {"(1]", 175},         {"]", 175},        {"[1,]", 175},
      {"(1}", 176},        {"}", 176},            {"1;2", 173},         {"(1;2)", 173},    {"a(1;2)", 173},
      {":", 177},          {"c?a:b:d", 177}, {"a(:+1)", 177},     {"#", 180},        {"a#b", 180},
      {"1?2", 193},        {"a?b", 193},        {"end", 181},         {"beginning", 182}, {"matrixrow", 183},
      {"matrixcol", 184},  {"a(1,2,matrixrow)", 185}, {"a(matrixcol,1)", 185}, {"a(1,2,end)+end", 181},
      {"@1", 215},         {"@", 215},            {"@(x", 216},         {"@(x=1)x", 216}, {"@(x)", 216},
      {"nosuchname", 210}, {"sin(1,2)", 193},     {"sin", 193},         {"sin(a=1)", 195}, {"isdefined(1)", 133},
      {"isdefined(x+1)", 133}, {"isdefined(x,b)", 133},
      {"a(1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,:)", 29},
      {"abcdefghijabcdefghijabcdefghijabc", 214}, {"x.abcdefghijabcdefghijabcdefghijabc", 214},
      {"@abcdefghijabcdefghijabcdefghijabc", 214},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(CompileRaw(c.source).rc, c.rc) << c.source;
}

// Counting needs the closing bracket: text that ends without one answers 1, as 1,2 does, and an
// empty list answers 1 too. A quote after a name or after a dot is a transpose, so the comma in
// a',b) counts; a quote at the start opens a string, whose commas and brackets are skipped. A
// doubled quote, or one after a backslash, does not end the string.
TEST(ZIACountArguments, CountsTopLevelCommasUpToTheClosingBracket) {
  const struct {
    const char* text;
    int64_t n;
  } cases[] = {
      {"1)", 1},          {"1,2)", 2},         {"f(1,2),3)", 2},     {"[1,2],{3,4},5)", 3},
      {"'a,b')", 1},      {"a',b)", 2},        {"x.',b)", 2},        {"\"x),\")", 1},
      {"'it''s,',1)", 2}, {"'a\\',b',c)", 2}, {"1,2", 1},          {")", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CountArguments(c.text, int64_t(std::strlen(c.text))), c.n) << c.text;
}

TEST_F(ZIAExprTest, FormattedMessagesNameTheCountAndFunction) {
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, false), 0);
  char msg[200];
  // ZIA_GetErrorMessage is given only the code, so the count and the name come from what the last
  // failure left in the context. Each message is therefore fetched right after its compile.
  ASSERT_EQ(Compile("sin(1,2)").rc, 193);
  ZIA_GetErrorMessage(ctx, 193, true, msg, sizeof msg, nullptr);
  EXPECT_STREQ(msg, "Wrong number of input arguments (2) for function 'sin'");
  ASSERT_EQ(Compile("a$").rc, 180);
  ZIA_GetErrorMessage(ctx, 180, true, msg, sizeof msg, nullptr);
  EXPECT_STREQ(msg, "Unrecognized token '$'");
  ASSERT_EQ(Compile("nosuchname+1").rc, 210);
  ZIA_GetErrorMessage(ctx, 210, true, msg, sizeof msg, nullptr);
  EXPECT_STREQ(msg, "Unknown variable or function 'nosuchname'");
}

TEST_F(ZIAExprTest, WorkStackAndCodeBufferLimits) {
  const char* text = "((1))";
  int64_t work[32];
  ZIAUnit code[64];
  // text is captured by reference, so assigning it anew changes what the next run compiles. Both
  // positions start at 0 on each call.
  auto run = [&](int64_t workWords, int64_t codeCap) {
    int64_t pos = 0, codePos = 0;
    return CompileExpr(ctx, 0, text, &pos, int64_t(std::strlen(text)), work, workWords, code, codeCap, &codePos, 1,
                       names.data(), NameCount(), nullptr, nullptr, 0);
  };
  EXPECT_EQ(run(7, 64), 187) << "fewer than 8 words";
  EXPECT_EQ(run(15, 64), 187) << "two groups and the check before the next token";
  EXPECT_EQ(run(22, 64), 0);
  EXPECT_EQ(run(22, 0), 6);
  // 1+2 makes 4 units, and 3 are in use when plus is compiled. A capacity of 8 leaves exactly the
  // 5 free units it asks for.
  text = "1+2";
  EXPECT_EQ(run(22, 3), 6) << "plus needs 5 free units when it is compiled";
  EXPECT_EQ(run(22, 8), 0);
  text = "";
  EXPECT_EQ(run(22, 8), 166);
}

// An extension table: a function overloading plus, and rows named like built-ins.
int Dummy(ZIAContext*, int64_t, int64_t, void*) { return 0; }

// The rows are compiled into code but not run, so they can share one function.
ZIAXFnStruct Row(const char* name, int64_t classId, uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  ZIAXFnStruct r{};
  r.function = &Dummy;
  r.classId = classId;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.flags[0] = minIn;
  r.flags[1] = maxIn;
  r.flags[2] = minOut;
  r.flags[3] = maxOut;
  return r;
}

// The search goes on past rows that do not fit instead of stopping at the first one named plus.
// The opcode shows which row was taken, 360 plus its index, and unlike the built-in it carries an
// input and an output count.
TEST_F(ZIAExprTest, OperatorsPreferAFittingExtensionRowToTheBuiltin) {
  static ZIAXFnStruct table[] = {
      Row("plus", 3, 2, 2, 1, 1),   // a method: not taken for operators
      Row("plus", 0, 3, 3, 1, 1),   // wrong input count
      Row("plus", 0, 2, 2, 0, 0),   // gives no value
      Row("plus", 0, 2, 2, 1, 1),   // row 3: taken
      Row("minus", 0, 1, 0x40, 1, 0x3f + 1),
      Row("", 0, 0, 0, 0, 0),
  };
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, table, false), 0);
  EXPECT_EQ(Code("1+2"), (std::vector<int>{pushOne, pushSmallInt, 2, 360 + 3, 2, 1}));
  EXPECT_EQ(Code("1-2"), (std::vector<int>{pushOne, pushSmallInt, 2, 360 + 4, 2, 1}));
  // No row is named mtimes, so the built-in opcode stays.
  EXPECT_EQ(Code("1*2"), (std::vector<int>{pushOne, pushSmallInt, 2, mtimes}));
}

// Space is checked against 5 units although plus writes just one: position 4 of 8 is refused,
// while position 3 succeeds and moves on to 4. The last argument is the number of inputs the
// operator gets.
TEST(ZIACompileOp, RefusesShortCodeAndUnknownOperators) {
  ZIATestEngine e;
  ZIAUnit code[8];
  int64_t pos = 4;
  EXPECT_EQ(CompileOp(e.ctx(), 0, code, 8, &pos, 16, 2), 6);
  pos = 3;
  EXPECT_EQ(CompileOp(e.ctx(), 0, code, 8, &pos, 16, 2), 0);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(code[3], 253);
  // Back to 0, so that the refusal comes from the input count and not from a lack of space.
  pos = 0;
  EXPECT_EQ(CompileOp(e.ctx(), 0, code, 8, &pos, 16, 3), 193) << "plus takes two inputs";
  pos = 0;
  EXPECT_EQ(CompileOp(e.ctx(), 0, code, 8, &pos, 3, 2), 121) << "'?' names no function";
}

}  // namespace
