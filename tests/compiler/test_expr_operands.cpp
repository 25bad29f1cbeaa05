// Operands: variables, access chains and indexing, index words, built-in and extension calls, generic-name
// rows, free-list calls, output counts and assignment targets.
#include "compiler/expr_fixture.h"
#include "engine/zia_registry.h"

namespace {

using Units = std::vector<int>;

constexpr int pushOne = 2, pushSmallInt = 15, pushKey = 38, pushEmpty = 66, makeList = 71, getVar = 97,
              getField = 107, getDynField = 108, indexParen = 109, indexBrace = 110, indexParenField = 111,
              indexParenDynField = 112, beginValue = 113, endValue = 114, matrixRowValue = 115,
              matrixColValue = 116, refVar = 117, refVarForAssign = 118, derefChain = 119, derefChainIndex = 120,
              assignChain = 121, assignChainIndex = 122, colon = 92, plus = 253, size = 77, disp = 44, min = 287,
              feval = 326, isdefined = 240, sin = 161, funRef = 330, callByName = 344, callFreeList = 346;

struct CodeCase {
  const char* source;
  Units code;
};

// The three operands of an index word are the number of values above the indexed one, the position
// of the current index and the number of indices. In a(2,end) the 2 is already pushed, which gives
// 1, 2, 2. In a(1+end) the pending 1 counts as well although it is no index itself, which gives 1,
// 1, 1.
TEST_F(ZIAExprTest, IndexWordsCountTheValuesAboveTheIndexedOne) {
  // A colon index pushes nothing and sets a bit in the second operand of derefChainIndex, so in
  // a(:,end) the end sees 0 values above a and the mask is 1, while a(end,:) has mask 2. In
  // s{a(end),end} the outer end counts from s, where the result of a(end) already lies, and gets
  // 1, 2, 2.
  const CodeCase cases[] = {
      {"a(end)", {refVar, kA, endValue, 0, 1, 1, derefChainIndex, 1, 0, 1}},
      {"a(2,end)", {refVar, kA, pushSmallInt, 2, endValue, 1, 2, 2, derefChainIndex, 2, 0, 1}},
      {"a(:,end)", {refVar, kA, endValue, 0, 2, 2, derefChainIndex, 2, 1, 1}},
      {"a(end,:)", {refVar, kA, endValue, 0, 1, 2, derefChainIndex, 2, 2, 1}},
      {"a(1+end)", {refVar, kA, pushOne, endValue, 1, 1, 1, plus, derefChainIndex, 1, 0, 1}},
      {"a(beginning:end)",
       {refVar, kA, beginValue, 0, 1, 1, endValue, 1, 1, 1, colon, 2, derefChainIndex, 1, 0, 1}},
      {"a(matrixrow,matrixcol)",
       {refVar, kA, matrixRowValue, 0, 1, 2, matrixColValue, 1, 2, 2, derefChainIndex, 2, 0, 1}},
      {"a(matrixcol)", {refVar, kA, matrixColValue, 0, 1, 1, derefChainIndex, 1, 0, 1}},
      // The brace index of s is the nearest indexed value.
      {"s{a(end),end}",
       {refVar, kS, refVar, kA, endValue, 0, 1, 1, derefChainIndex, 1, 0, 1, endValue, 1, 2, 2, indexBrace, 2, 0,
        derefChain}},
      {"a(:)", {refVar, kA, derefChainIndex, 1, 1, 1}},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Code(c.source), c.code) << c.source;
}

// A chain opens with refVar and stays open until derefChain or derefChainIndex fetches the value.
// A parenthesised variable is fetched at once with getVar, so (a)(1) indexes a plain value with
// indexParen and needs no closing unit.
TEST_F(ZIAExprTest, AccessChainsFieldsAndIndexing) {
  const Units code = Code("x.y");  // interns y
  const int y = Key("y");
  ASSERT_NE(y, 0);
  EXPECT_EQ(code, (Units{refVar, kX, getField, y, derefChain}));
  Code("x.z");
  const int z = Key("z");
  // An index with a field after it merges into one opcode: a(1).y gives indexParenField, 1, 0, y
  // for one index, no colon and the key. A parenthesised index at the end merges with the fetch
  // instead, so a(1).y(2) ends in derefChainIndex, 1, 0, 1, whose last operand is the output
  // count. In s{1} nothing merges, and derefChain closes the chain.
  const CodeCase cases[] = {
      {"x.y.z", {refVar, kX, getField, y, getField, z, derefChain}},
      {"x.y(2)", {refVar, kX, getField, y, pushSmallInt, 2, derefChainIndex, 1, 0, 1}},
      {"a(1).y", {refVar, kA, pushOne, indexParenField, 1, 0, y, derefChain}},
      {"a(1).y(2)", {refVar, kA, pushOne, indexParenField, 1, 0, y, pushSmallInt, 2, derefChainIndex, 1, 0, 1}},
      {"x.(a)", {refVar, kX, getVar, kA, getDynField, derefChain}},
      {"a(1).(b)", {refVar, kA, pushOne, getVar, kB, indexParenDynField, 1, 0, derefChain}},
      {"s{1}", {refVar, kS, pushOne, indexBrace, 1, 0, derefChain}},
      {"s{:}", {refVar, kS, indexBrace, 1, 1, derefChain}},
      {"s{1}(2)", {refVar, kS, pushOne, indexBrace, 1, 0, pushSmallInt, 2, derefChainIndex, 1, 0, 1}},
      {"(a)(1)", {getVar, kA, pushOne, indexParen, 1, 0, 1}},
      {"(a)(1)+1", {getVar, kA, pushOne, indexParen, 1, 0, 1, pushOne, plus}},
      {"a(b(1))", {refVar, kA, refVar, kB, pushOne, derefChainIndex, 1, 0, 1, derefChainIndex, 1, 0, 1}},
      // A variable called with no arguments is called as a function.
      {"v()", {refVar, kV, derefChain, feval, 1, 1}},
      {"v(1)", {refVar, kV, pushOne, derefChainIndex, 1, 0, 1}},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Code(c.source), c.code) << c.source;
}

// callFreeList takes the function name as a string pushed after the arguments, and its first
// operand counts that string. So sin(s.y) gives 2, 1: one written argument plus the name, and one
// output. The outer call in sin(sin(s.y)) keeps its short opcode, because its own argument is an
// ordinary call.
TEST_F(ZIAExprTest, FieldsAndCellIndicesMakeTheEnclosingCallAFreeListCall) {
  Code("s.y");
  const int y = Key("y");
  const CodeCase cases[] = {
      {"sin(s.y)", Units{refVar, kS, getField, y, derefChain} + String8("sin") + Units{callFreeList, 2, 1}},
      {"sin(s{1})",
       Units{refVar, kS, pushOne, indexBrace, 1, 0, derefChain} + String8("sin") + Units{callFreeList, 2, 1}},
      {"sin(a(1).y)",
       Units{refVar, kA, pushOne, indexParenField, 1, 0, y, derefChain} + String8("sin") + Units{callFreeList, 2, 1}},
      {"sin((a).y)", Units{getVar, kA, getField, y} + String8("sin") + Units{callFreeList, 2, 1}},
      // feval's first argument already is the function: an empty placeholder stands for the name.
      {"feval(v,s.y)", Units{getVar, kV, refVar, kS, getField, y, derefChain, pushEmpty, callFreeList, 3, 1}},
      // Only the call directly below is converted.
      {"sin(sin(s.y))", Units{refVar, kS, getField, y, derefChain} + String8("sin") + Units{callFreeList, 2, 1, sin}},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Code(c.source), c.code) << c.source;
}

TEST_F(ZIAExprTest, BuiltinsAndOutputCounts) {
  // nargout and flags are what the caller asks for; produced is the number of values the compiler
  // reports back, which can differ from the request.
  struct Case {
    const char* source;
    int64_t nargout;
    int flags;
    Units code;
    int64_t produced;
  };
  // Opcodes with variable counts carry them as operands: size, 1, 2 is one input and two outputs.
  // sin has fixed counts and carries none, and disp carries the input count alone. Asked for 0
  // outputs, size still gives one value, so produced is 1. For feval, ZIA_EXPR_OPTIONAL writes -1
  // and reports 1, while without the flag it writes 0 and reports 0. isdefined takes the variable
  // as an operand and does not push its value.
  const Case cases[] = {
      {"pi", 1, 0, {4}, 1},
      {"pi()", 1, 0, {4}, 1},
      {"pi+1", 1, 0, {4, pushOne, plus}, 1},
      {"true", 1, 0, {13, 0}, 1},
      {"size(a)", 2, 0, {getVar, kA, size, 1, 2}, 2},
      {"size(a)", 1, 0, {getVar, kA, size, 1, 1}, 1},
      {"size(a)", 0, 0, {getVar, kA, size, 1, 1}, 1},
      {"size(a)+1", 1, 0, {getVar, kA, size, 1, 1, pushOne, plus}, 1},
      {"disp(a)", 0, 0, {getVar, kA, disp, 1}, 0},
      {"disp(a)", 0, ZIA_EXPR_OPTIONAL, {getVar, kA, disp, 1}, 0},
      {"min(a)", 0, ZIA_EXPR_OPTIONAL, {getVar, kA, min, 1, 1}, 1},
      {"feval(a)", 0, ZIA_EXPR_OPTIONAL, {getVar, kA, feval, 1, -1}, 1},
      {"feval(a)", 0, 0, {getVar, kA, feval, 1, 0}, 0},
      {"sin(a)", 1, 0, {getVar, kA, sin}, 1},
      {"isdefined(x)", 1, 0, {isdefined, kX}, 1},
      {"~isdefined(x)", 1, 0, {isdefined, kX, 284}, 1},
  };
  for (const Case& c : cases) {
    ZIAExprResult r = Compile(c.source, c.nargout, c.flags);
    EXPECT_EQ(r.rc, 0) << c.source;
    EXPECT_EQ(r.code, c.code) << c.source;
    EXPECT_EQ(r.produced, c.produced) << c.source;
  }
  EXPECT_EQ(Compile("disp(a)", 1).rc, 194) << "disp gives no value";
  EXPECT_EQ(Compile("size(a)+1", 2).rc, 194) << "an operator gives one value";
  EXPECT_EQ(Compile("sin(a)", 2).rc, 194);
}

// A named argument becomes two values, the key and what it is set to, and both count as inputs:
// disp(a, fd=2) has 3 inputs and {a=1} makes a list of 2.
TEST_F(ZIAExprTest, NamedArgumentsAndListLiterals) {
  EXPECT_EQ(Code("disp(a, fd=2)", 0), (Units{getVar, kA, pushKey, Key("fd"), pushSmallInt, 2, disp, 3}));
  // A named argument comes before variable lookup: 'a' here is a field name.
  const Units list = Code("{a=1}");
  EXPECT_EQ(list, (Units{pushKey, Key("a"), pushOne, makeList, 2}));
  EXPECT_EQ(Compile("sin(a=1)").rc, 195);
}

// ZIA_EXPR_DEFERRED turns an unknown name from error 210 into callByName, whose operands are the
// key of the name, the input count and the output count.
TEST_F(ZIAExprTest, FunctionReferencesAndUnknownNames) {
  EXPECT_EQ(Code("@sin"), (String8("sin") + Units{funRef, 0}));
  EXPECT_EQ(Compile("nosuch").rc, 210);
  const Units deferred = Code("nosuch(1)", 1, ZIA_EXPR_DEFERRED);
  EXPECT_EQ(deferred, (Units{pushOne, callByName, Key("nosuch"), 1, 1}));
  EXPECT_EQ(Code("nosuch", 1, ZIA_EXPR_DEFERRED), (Units{callByName, Key("nosuch"), 0, 1}));
  EXPECT_EQ(Code("nosuch()", 0, ZIA_EXPR_DEFERRED | ZIA_EXPR_OPTIONAL), (Units{callByName, Key("nosuch"), 0, -1}));
  // The caller asks for no output, but plus needs an operand, so the call inside it asks for 1.
  EXPECT_EQ(Code("nosuch()+1", 0, ZIA_EXPR_DEFERRED), (Units{callByName, Key("nosuch"), 0, 1, pushOne, plus}));
  Code("s.y");
  EXPECT_EQ(Code("nosuch(s.y)", 1, ZIA_EXPR_DEFERRED),
            (Units{refVar, kS, getField, Key("y"), derefChain} + String8("nosuch") + Units{callFreeList, 2, 1}));
}

// The operand of inlineOp counts the values pushed for it: the body text, one string for each
// argument, then the structure of captures or the true value if there is one. So @(p,q)p*q+c gives
// 1 + 2 + 1 = 4, and @()42 gives 1.
TEST_F(ZIAExprTest, AnonymousFunctionsBuildInlineFunctionsFromTheirText) {
  constexpr int trueOp = 13, inlineOp = 328;
  const CodeCase cases[] = {
      // b is a variable: captured as a field of a structure made of key/value pairs.
      {"@(a)a+b", String8("a+b") + String8("a") + Units{pushKey, -1, getVar, kB, makeList, 2, inlineOp, 3}},
      // x is a variable too, but as an argument it is not captured; min may give two values: true.
      {"@(x)min(x)", String8("min(x)") + String8("x") + Units{trueOp, 0, inlineOp, 3}},
      {"@()42", String8("42") + Units{inlineOp, 1}},
      // The inner function's p is the outer one's argument: nothing is captured at either level.
      {"@(p)@(q)p+q", String8("@(q)p+q") + String8("p") + Units{inlineOp, 2}},
      {"@(p,q)p*q+c", String8("p*q+c") + String8("p") + String8("q") +
                          Units{pushKey, -1, getVar, kC, makeList, 2, inlineOp, 4}},
  };
  for (const CodeCase& c : cases) {
    Units expected = c.code;
    const Units got = Code(c.source);
    // The key of a captured name is only known once interned.
    for (size_t i = 0; i < expected.size(); ++i)
      if (expected[i] == -1 && i > 0 && expected[i - 1] == pushKey) expected[i] = got.size() > i ? got[i] : 0;
    EXPECT_EQ(got, expected) << c.source;
  }
  // The loop above copies captured keys from the result and so cannot detect a wrong one; this
  // line checks the key of b. The two strings come first, the next unit is pushKey and the one
  // after it is the key.
  EXPECT_EQ(Key("b"), Code("@(a)a+b")[String8("a+b").size() + String8("a").size() + 1]);
  for (const char* bad : {"@(a", "@(a=1)a", "@(a)"}) EXPECT_EQ(Compile(bad).rc, 216) << bad;
}

// targetPos is the unit offset at which the code of an assignable target starts, or -1 if the
// expression is not one.
TEST_F(ZIAExprTest, AssignmentTargetsAndLoneVariables) {
  ZIAExprResult r = Compile("a(1) = 5", 0, ZIA_EXPR_TARGET);
  EXPECT_EQ(r.rc, 0);
  // refVarForAssign and assignChainIndex take the places of refVar and derefChainIndex. A store
  // has no output count, so its operands are just the index count and the colon mask.
  EXPECT_EQ(r.code, (Units{refVarForAssign, kA, pushOne, assignChainIndex, 1, 0}));
  EXPECT_EQ(r.targetPos, 0);
  r = Compile("s.y = 1", 0, ZIA_EXPR_TARGET);
  EXPECT_EQ(r.code, (Units{refVarForAssign, kS, getField, Key("y"), assignChain}));
  EXPECT_EQ(r.targetPos, 0);
  // Just the outer chain becomes a store; b(1) is an index value and is read as usual.
  r = Compile("a(b(1)) = 2", 0, ZIA_EXPR_TARGET);
  EXPECT_EQ(r.code,
            (Units{refVarForAssign, kA, refVar, kB, pushOne, derefChainIndex, 1, 0, 1, assignChainIndex, 1, 0}));
  // A lone variable keeps its getVar, so targetPos 0 is what tells the caller that it can be
  // assigned to.
  r = Compile("a = 1", 0, ZIA_EXPR_TARGET);
  EXPECT_EQ(r.code, (Units{getVar, kA}));
  EXPECT_EQ(r.targetPos, 0);
  EXPECT_EQ(Compile("a+1").targetPos, -1);
  EXPECT_EQ(Compile("(a)").targetPos, -1);
  // A target list stops at its comma with the code of the first target complete.
  int64_t stop = 0;
  // The error for the unexpected comma comes together with usable results: stop is 1, the offset
  // of the comma, and code and targetPos describe a. A caller can go on from there with the next
  // target.
  r = CompileRaw("a,b", 0, ZIA_EXPR_TARGET, &stop);
  EXPECT_EQ(r.rc, 211);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(r.code, (Units{getVar, kA}));
  EXPECT_EQ(r.targetPos, 0);
}

// With the option set the arguments leave no code either, so c is not evaluated, and produced is
// 0.
TEST_F(ZIAExprTest, AssertDisappearsWithTheSecondOptimisationOption) {
  ctx->secondOptimization = 1;
  ZIAExprResult r = CompileRaw("assert(c,'msg')", 0);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.code.empty());
  EXPECT_EQ(r.produced, 0);
  ctx->secondOptimization = 0;
  r = CompileRaw("assert(c)", 0);
  EXPECT_EQ(r.code, (Units{getVar, kC, 358, 1}));
}

// --- Extension rows ---------------------------------------------------------------------------------------

int Dummy(ZIAContext*, int64_t, int64_t, void*) { return 0; }

struct GenericCall {
  std::string name;
  // Starts at -1 so that a hook that was not called cannot pass for one called with library 0.
  int64_t library = -1;
  void* param = nullptr;
};
GenericCall lastGeneric;

// Answers 0 to claim a name and 10010 to decline it. The call is recorded before the decision, so
// a declined name can be checked as well. A nonzero execute gives 12 and leaves the record as it
// was.
int ClaimDocVar(ZIAContext*, const char* name, int64_t n, int64_t library, int64_t execute, int64_t, int64_t,
                void* param) {
  if (execute != 0) return 12;
  lastGeneric = {std::string(name, size_t(n)), library, param};
  return std::string(name, size_t(n)) == "docvar" ? 0 : 10010;
}
int ClaimGen(ZIAContext*, const char* name, int64_t n, int64_t, int64_t, int64_t, int64_t, void*) {
  return std::string(name, size_t(n)) == "gen" ? 0 : 10010;
}

ZIAXFnStruct Row(const char* name, ZIAXFn fn, int64_t classId, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut, void* param = nullptr) {
  ZIAXFnStruct r{};
  r.function = fn;
  r.parameter = param;
  r.classId = classId;
  // Copies one byte less than the field holds, so the zero from the initialiser stays as the
  // terminator.
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.flags[0] = minIn;
  r.flags[1] = maxIn;
  r.flags[2] = minOut;
  r.flags[3] = maxOut;
  return r;
}

int paramTag;

class ZIAExprExtTest : public ZIAExprTest {
 protected:
  // Extension opcodes start at 360 and follow the row order, so row 2, myfn, is 362. Inserting or
  // moving a row in the table means changing these numbers too.
  enum { kGeneric0 = 360, kGeneric = 361, kMyfn = 362, kNamed = 363, kMeth = 364 };
  ZIAXFnStruct table[7] = {
      Row("+genericFun0", ZIAHookFn(&ClaimDocVar), 0, 1, 1, 1, 1, &paramTag),
      Row("+genericFun", ZIAHookFn(&ClaimGen), 0, 1, ZIA_XF_ANY_INPUTS_NAMED, 0, 1),
      Row("myfn", &Dummy, 0, 1, 2, 0, 1),
      Row("named", &Dummy, 0, 0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1),
      Row("meth", &Dummy, 5, 1, 1, 1, 1),
      Row("sin", &Dummy, 5, 1, 1, 1, 1),  // a method named like a built-in: the built-in wins
      Row("", nullptr, 0, 0, 0, 0, 0),
  };
  void SetUp() override { ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, table, false), 0); }
};

// An extension opcode carries the input count and the output count. myfn may give no value, so a
// request for 0 stays 0 and an optional one becomes -1.
TEST_F(ZIAExprExtTest, ExtensionFunctionsAndMethods) {
  EXPECT_EQ(Code("myfn(1)"), (Units{pushOne, kMyfn, 1, 1}));
  EXPECT_EQ(Code("myfn(1,2)+1"), (Units{pushOne, pushSmallInt, 2, kMyfn, 2, 1, pushOne, plus}));
  EXPECT_EQ(Code("myfn(1)", 0), (Units{pushOne, kMyfn, 1, 0}));
  EXPECT_EQ(Code("myfn(1)", 0, ZIA_EXPR_OPTIONAL), (Units{pushOne, kMyfn, 1, -1}));
  const Units named = Code("named(1, k=2)");
  EXPECT_EQ(named, (Units{pushOne, pushKey, Key("k"), pushSmallInt, 2, kNamed, 3, 1}));
  EXPECT_EQ(Code("named"), (Units{kNamed, 0, 1}));
  EXPECT_EQ(Code("meth(1)"), (Units{pushOne, kMeth, 1, 1}));
  EXPECT_EQ(Code("sin(1)"), (Units{pushOne, sin}));
  Code("s.y");
  EXPECT_EQ(Code("myfn(s.y)"),
            (Units{refVar, kS, getField, Key("y"), derefChain} + String8("myfn") + Units{callFreeList, 2, 1}));

  // myfn takes one or two inputs, gives at most one output and accepts no named arguments. The
  // bare name is a call with 0 inputs, so it fails the minimum.
  EXPECT_EQ(Compile("myfn(1,2,3)").rc, 193);
  EXPECT_EQ(Compile("myfn").rc, 193);
  EXPECT_EQ(Compile("myfn(1)", 2).rc, 194);
  EXPECT_EQ(Compile("myfn(1, k=2)").rc, 195);
  // With deferred resolution a call the row does not take becomes a call by name.
  EXPECT_EQ(Code("myfn(1,2,3)", 1, ZIA_EXPR_DEFERRED),
            (Units{pushOne, pushSmallInt, 2, pushSmallInt, 3, callByName, Key("myfn"), 3, 1}));
}

// The claimed name is pushed as a string ahead of the written arguments and counts as the first
// input, so gen(1,2) has 3 inputs and gen() has 1. docvar(2) makes the call with the name alone
// and then indexes the result.
TEST_F(ZIAExprExtTest, GenericNameRowsClaimNames) {
  EXPECT_EQ(Code("docvar"), (String8("docvar") + Units{kGeneric0, 1, 1}));
  EXPECT_EQ(lastGeneric.name, "docvar");
  EXPECT_EQ(lastGeneric.library, 0);
  EXPECT_EQ(lastGeneric.param, &paramTag);
  // Parentheses after a "+genericFun0" name index its value.
  EXPECT_EQ(Code("docvar(2)"), (String8("docvar") + Units{kGeneric0, 1, 1, pushSmallInt, 2, indexParen, 1, 0, 1}));
  // A "+genericFun" name takes arguments after its name.
  EXPECT_EQ(Code("gen(1,2)"), (String8("gen") + Units{pushOne, pushSmallInt, 2, kGeneric, 3, 1}));
  EXPECT_EQ(Code("gen()"), (String8("gen") + Units{kGeneric, 1, 1}));
  EXPECT_EQ(Compile("other").rc, 210);
  EXPECT_EQ(lastGeneric.name, "other") << "asked before giving up";
}

}  // namespace
