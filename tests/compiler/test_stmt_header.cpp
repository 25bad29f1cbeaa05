// Statement compiler: function headers (outputs, inputs, varargin/namedargin/varargout, defaults), constant
// definitions, the name table and its removal, and compile-on-first-call through the function table.
#include "stmt_fixture.h"
#include "compiler/zia_expr.h"
#include "compiler/zia_library.h"
#include "engine/zia_fntable.h"

namespace {

// Compiles short function and constant-definition texts and compares the resulting code units with
// hand-written lists. A function's code begins with five fixed units, then one slot number per
// input, the table of local names and the body; Header and LocalName read the front part, Body the
// statements behind it. The last two tests go through the engine's function table instead. They
// depend on the statement compiler being installed as the table's compiler, which
// ZIAStmtLibraryTest does before a test and undoes after it.
enum : int {
  pushOne = 2, pushSmallInt = 15, getVar = 97, setVar = 99, plus = 253, callByName = 344,
  returnFunction = 347, endCode = 348, lineMarker = 356,
};

using ZIAStmtHeaderTest = ZIAStmtTest;

// The code must hold at least 5 + nInputs units, since the end iterator is not checked against its
// length. Inputs written as "~" count too, because they also take a unit.
Units Header(const Units& code, size_t nInputs) { return Units(code.begin(), code.begin() + 5 + long(nInputs)); }
// Copies the code into an array of the engine's unit type, cut at 400 units. The rest of the array
// stays unset, so v must be a slot that the code really has. strnlen stops at 32 bytes for a name
// that fills its field without a terminator.
std::string LocalName(const Units& code, int64_t v) {
  ZIAUnit units[400];
  for (size_t i = 0; i < code.size() && i < 400; ++i) units[i] = ZIAUnit(code[i]);
  return std::string(ZIACodeLocalName(units, v), strnlen(ZIACodeLocalName(units, v), 32));
}

TEST_F(ZIAStmtHeaderTest, OutputsAndInputsTakeTheFirstSlots) {
  // The input has the name of the output and shares its slot, so two parameters make one variable
  // and the input slot is 0.
  const Units shared = Code("function a = f(a)", {.mode = ZIA_COMPILE_INLINE, .firstLine = 12});
  // flags, variables, inputs, outputs, first line; the input slot; one name; the return.
  EXPECT_EQ(Header(shared, 1), (Units{0, 1, 1, 1, 12, 0}));
  EXPECT_EQ(LocalName(shared, 0), "a");
  EXPECT_EQ(Body(shared), (Units{returnFunction}));

  // Slots are given in the order outputs, inputs, body: a 0, b 1, x 2, y 3, z 4. The "~" is
  // counted among the three inputs but gets -1 and no variable, which leaves five variables.
  const Units full = Code("function [a, b] = g(x, ~, y)\nz = x;", Function());
  EXPECT_EQ(Header(full, 3), (Units{0, 5, 3, 2, 1, 2, -1, 3}));
  EXPECT_EQ(LocalName(full, 4), "z");
  EXPECT_EQ(Body(full), (Units{getVar, 2, setVar, 4, returnFunction}));

  EXPECT_EQ(Header(Code("function f", Function()), 0), (Units{0, 0, 0, 0, 1}));
  EXPECT_EQ(Header(Code("function [] = f()", Function()), 0), (Units{0, 0, 0, 0, 1}));
  // The qualified name before the parenthesis adds no variable: y takes slot 0 and p slot 1. In
  // the next line there is no output, so p moves down to slot 0.
  EXPECT_EQ(Header(Code("function y = pt::norm(p)", Function()), 1), (Units{0, 2, 1, 1, 1, 1}));
  EXPECT_EQ(Header(Code("function pt::show(p)", Function()), 1), (Units{0, 1, 1, 0, 1, 0}));
  // Blank-separated outputs, and a body on the header line.
  EXPECT_EQ(Body(Code("function [p q] = f(x) p = x;", Function())), (Units{getVar, 2, setVar, 0, returnFunction}));
  // The first-line argument is the header's, pragmas before it notwithstanding.
  EXPECT_EQ(Code("_pragma line 90\nfunction f", {.mode = ZIA_COMPILE_INLINE, .firstLine = 30})[4], 30);
}

TEST_F(ZIAStmtHeaderTest, VariableArgumentListsSetTheirFlags) {
  // The list parameters are ordinary variables as well: they are included in the input and output
  // counts, and varargin and namedargin take slots 2 and 3 after the two outputs.
  const Units code = Code("function [a, varargout] = f(varargin, namedargin)", Function());
  EXPECT_EQ(Header(code, 2), (Units{ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT, 4, 2, 2, 1, 2, 3}));
  EXPECT_EQ(Code("function varargout = f(x, varargin)", Function())[0], ZIA_CODE_VARARGIN | ZIA_CODE_VARARGOUT);
  EXPECT_EQ(Code("function f(namedargin)", Function())[0], ZIA_CODE_NAMEDARGIN);
}

TEST_F(ZIAStmtHeaderTest, MalformedHeaders) {
  // A name may be both output and input, as the first test shows, but not twice on the same side:
  // "f(b, a, b)" fails for its second b, not for reusing the outputs a and b.
  const struct {
    const char* text;
    int rc;
  } cases[] = {
      {"function [a, a] = f", 206},
      {"function f(b, b)", 206},
      {"function [a, b] = f(b, a, b)", 206},
      {"function f(namedargin, x)", 158},
      {"function namedargin = f", 158},
      {"function [a, namedargin] = f", 158},
      {"function f(varargin, x)", 156},
      {"function varargin = f", 156},
      {"function [varargout, a] = f", 157},
      {"function f(varargout)", 157},
      {"function", 153},
      {"function ;", 153},
      {"function [a = f", 154},
      {"function [a] f", 154},
      {"function [a] = 1", 154},
      {"function f(a", 154},
      {"function f(a b)", 154},
      {"function f x", 154},
      {"function [a, 2] = f", 154},
      {"a = 1;", 220},
      {"", 220},
      {"% only a comment\n", 220},
      {"function f\nfunction g", 217},
      {"function f\nendfunction x", 150},
      {"function f\nx = (1", 166},
  };
  for (const auto& c : cases) EXPECT_EQ(Compile(c.text, Function()).rc, c.rc) << c.text;
}

// A function's name table shares the code room: at every room too small for the function, the compile asks for
// more room (code overflow, which a host cures by growing) instead of blaming a name, whether the names run out
// in the outputs, the inputs or the body's targets.
TEST_F(ZIAStmtHeaderTest, ShortCodeRoomAsksForRoomWhereverTheNamesRunOut) {
  const char* const texts[] = {
      "function y = f(x)\n  y = x + 1;\nend",
      "function [s, d] = g(x)\n  a = x * 2;\n  b = a - 1;\n  s = a + b;\n  d = s - x;\nend",
      "function [a, b, c, d] = h(e, f, g)\nend",
      "function k(e)\n  [p, q, r] = size(e);\n  t = p + q + r;\nend",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The text has to compile with the default room first; otherwise a failure in the sweep below
    // could come from the text itself.
    ASSERT_EQ(Compile(text, Function()).rc, 0);
    // The sweep takes one unit more each time, so the room runs out at successive points of the
    // header, the name table and the body.
    for (int64_t capacity = 1; capacity < 400; ++capacity) {
      const ZIAStmtResult r = Compile(text, {.mode = ZIA_COMPILE_INLINE, .codeCapacity = capacity});
      EXPECT_TRUE(r.rc == 0 || r.rc == ZIA_ERR_CODE_OVERFLOW) << capacity << ": " << r.rc << " " << r.message;
    }
  }
}

TEST_F(ZIAStmtHeaderTest, DefaultValuesBecomeIsdefinedTests) {
  // The two texts have their statements on different lines, yet the units can be equal because no
  // line markers are written unless debuggingInfo is set.
  const Units withDefault = Code("function y = f(x, n = 2)\ny = x + n;", Function());
  const Units spelledOut = Code("function y = f(x, n)\nif ~isdefined(n), n = 2; end\ny = x + n;", Function());
  EXPECT_EQ(withDefault, spelledOut);
  // Defaults are tested in parameter order, and each may be a full expression such as a call.
  EXPECT_EQ(Code("function y = f(a = max(1, 2), b=3)", Function()),
            Code("function y = f(a, b)\nif ~isdefined(a), a = max(1, 2); end\nif ~isdefined(b), b = 3; end",
                 Function()));
}

TEST_F(ZIAStmtHeaderTest, DropNamesRemovesTheTable) {
  const Units kept = Code("function y = f(x)\ny = x;", Function());
  ZIAStmtOptions drop = Function();
  drop.dropNames = true;
  const Units dropped = Code("function y = f(x)\ny = x;", drop);
  // Without the table the body follows the input slot directly, at unit 6. The variable count
  // stays 2, as the body still addresses variables by slot.
  EXPECT_EQ(dropped, (Units{ZIA_CODE_NO_NAMES, 2, 1, 1, 1, 1, getVar, 1, setVar, 0, returnFunction}));
  // Two variables, y and x, mean two table entries fewer; nothing else may change the length.
  EXPECT_EQ(kept.size(), dropped.size() + 2 * ZIA_CODE_NAME_UNITS);
}

TEST_F(ZIAStmtHeaderTest, StopFlagAndEndfunctionEndTheText) {
  ZIAStmtOptions stop = Function();
  stop.stop = true;
  // With stop set, a second function ends the text quietly, where the same situation without it
  // gives error 217 in MalformedHeaders.
  EXPECT_EQ(Body(Code("function f\na = 1;\nfunction g\nb = 2;", stop)), (Units{pushOne, setVar, 0, returnFunction}));
  // Here stop is not set: endfunction alone ends the compile, and the unbalanced parentheses after
  // it would be an error if they were still read.
  EXPECT_EQ(Body(Code("function f\na = 1;\nendfunction\n)))", Function())),
            (Units{pushOne, setVar, 0, returnFunction}));
  EXPECT_EQ(Body(Code("function f\na = 1;\ndefine k = 1", stop)), (Units{pushOne, setVar, 0, returnFunction}));
}

TEST_F(ZIAStmtHeaderTest, ConstantDefinitions) {
  const Units code = Code("\n\ndefine k = 2 + 1;", {.mode = 3});
  // The definition has no variables or names, so its expression starts right after the five fixed
  // units. The fifth is 3 because two empty lines precede "define", and 2 + 1 is left as an
  // addition rather than folded.
  EXPECT_EQ(code, (Units{ZIA_CODE_DEFINITION, 0, 0, 0, 3, pushSmallInt, 2, pushOne, plus, endCode}));
  ctx->debuggingInfo = 1;
  EXPECT_EQ(Body(Code("define k = 1", {.mode = 3})), (Units{lineMarker, 3, 0, pushOne, endCode}));
  // The first text has a number where the name belongs, the second lacks the "=".
  EXPECT_EQ(Compile("define 1 = 2", {.mode = 3}).rc, ZIA_ERR_BAD_DEFINITION);
  EXPECT_EQ(Compile("define k 2", {.mode = 3}).rc, ZIA_ERR_BAD_DEFINITION);
}

// --- Through the function table -------------------------------------------------------------------------------

class ZIAStmtLibraryTest : public ZIAStmtTest {
 protected:
  void SetUp() override { ZIAInstallStatementCompiler(); }
  // The hook is set without a context, so it is cleared here to keep it from reaching tests that
  // do not install it.
  void TearDown() override { ZIASetFunctionCompiler(nullptr); }
};

TEST_F(ZIAStmtLibraryTest, RegisteredFunctionsCompileThroughTheTable) {
  int64_t index = -1;
  const char* text = "function y = sq(x)\ny = x * x;";
  // Registering the function with its text compiles it at once, so the entry already has a
  // positive position, the offset of its header in the code area.
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "sq", -1, nullptr, 0, 0, text, -1, 1, false, &index), 0);
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, index);
  ASSERT_GT(e.position, 0);
  const ZIACodeHeader h = ZIAReadCodeHeader(ZIACodeArea(ctx) + e.position);
  EXPECT_EQ(h.nInputs, 1);
  EXPECT_EQ(h.nOutputs, 1);
  // Parameters count as locals: x and y make 2 although the body introduces no name.
  EXPECT_EQ(h.nLocals, 2);

  // The expression compiler now calls it by its name key.
  const int64_t key = ZIAFnNameKey(e);
  EXPECT_EQ(Code("a = sq(3);"), (Units{pushSmallInt, 3, callByName, int(key), 1, 1, setVar, 0, endCode}));
  // A compile error names the line of the open block.
  EXPECT_EQ(ZIA_AddUserFunction(ctx, "bad", -1, nullptr, 0, 0, "function bad\n\nif 1\n", -1, 1, false, nullptr),
            ZIA_ERR_UNBOUNDED_CONSTRUCT);
  // The unclosed "if" stands on the third line of the text, after the header and an empty line.
  EXPECT_EQ(ctx->errorLine, 3);
}

TEST_F(ZIAStmtLibraryTest, UserFunctionsWithoutCodeAreMarkedWanted) {
  int64_t later = -1, method = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "later", -1, nullptr, 0, 0, false, false, false, 0, &later), 0);
  // The entry has a header but no code. Compiling a call to it still succeeds, and as a side
  // effect moves its position from registered to wanted.
  ZIAFnEntry(ctx, later)->position = ZIA_FN_POS_REGISTERED;
  EXPECT_EQ(Code("a = later;"), (Units{callByName, Key("later"), 0, 1, setVar, 0, endCode}));
  EXPECT_EQ(ZIAFnEntry(ctx, later)->position, ZIA_FN_POS_WANTED);

  // A method is found only where no plain name matched.
  ASSERT_EQ(AddUserFunctionHeader(ctx, "area", -1, "shape", -1, 0, false, false, false, 0, &method), 0);
  EXPECT_EQ(Code("a = area(1);"), (Units{pushOne, callByName, Key("area"), 1, 1, setVar, 0, endCode}));
  int64_t key = 0;
  // The flag before the key admits methods: without it the search for "area" gives -1, with it the
  // index of the method and its key.
  EXPECT_EQ(ZIACompilerFindUserFunction(ctx, 0, "area", 4, false, &key), -1);
  EXPECT_EQ(ZIACompilerFindUserFunction(ctx, 0, "area", 4, true, &key), method);
  EXPECT_EQ(key, Key("area"));
  EXPECT_EQ(Compile("a = nowhere(1);").rc, ZIA_ERR_UNKNOWN_FUNCTION);
}

}  // namespace
