// The side-effect-free expression check, the sandbox rows and the introspection rows in a complete engine.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/zia_entry.h"
#include "compiler/zia_introspect.h"
#include "compiler/zia_library.h"
#include "compiler/zia_sandbox.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"

namespace {

// Pushes its value without removing inputs, so it keeps the stack in order only when called with
// none, as the texts below name it.
int RowFn(ZIAContext* ctx, int64_t, int64_t, void*) { return ZIA_PushReal(ctx, 1); }

// This Command hides the base one, so DivideThroughPinvRow takes a Sandbox reference in order to
// get the version that leaves the stack alone after an error.
struct Sandbox : ZIAFullEngine {
  // Runs a command line and leaves the stack as an uncaught error left it.
  int Command(const std::string& text) { return ZIAFullEngine::Command(text, false); }
  // Compiles an expression list and checks it; the list is removed again.
  bool Simple(const char* text) {
    int64_t n = 0;
    const int compiled = ZIA_CompileListOfExpressions(ctx, text, -1, &n);
    EXPECT_EQ(compiled, 0) << text << ": " << host.err;
    // The expectation above has already failed the test here; false alone could pass for the right
    // answer in a case that expects a refusal.
    if (compiled) return false;
    // Taken after compiling, so that the check is held to one change: it may set the simple mark
    // but must leave the offset where compilation put it.
    const ZIAProgramCounter before = ctx->pc;
    const bool simple = ZIA_CheckSimpleExpressions(ctx);
    EXPECT_EQ(ctx->pc.simple, simple ? 1 : 0) << text;
    EXPECT_EQ(ctx->pc.offset, before.offset) << text;
    ZIA_RemoveCompiledExpression(ctx);
    // Also clears the simple mark, so that one text's verdict cannot carry over into the next.
    ctx->pc = ZIAProgramCounter{};
    return simple;
  }
  std::string TopString() {
    char buf[256] = {};
    int64_t length = 0;
    EXPECT_EQ(ZIA_GetString(ctx, 0, buf, sizeof buf, &length), 0);
    return std::string(buf, size_t(length));
  }
  // Field numbers start at 1, and the first code other than ZIA_OK ends the list. Names come back
  // in stored order, so callers compare the order as well as the set.
  std::vector<std::string> FieldNames(int64_t depth) {
    std::vector<std::string> names;
    const char* chars = nullptr;
    int64_t length = 0;
    for (int64_t i = 1; ZIA_GetFieldName(ctx, depth, i, &chars, &length) == ZIA_OK; ++i)
      names.emplace_back(chars, size_t(length));
    return names;
  }
};

// x and twice are defined first, so their cases test a real variable and a real user function.
// Arithmetic and transposes of constants pass, while a comparison of two constant matrices does
// not.
TEST_F(Sandbox, SimpleExpressionsAreThoseOfConstantsAndConstructors) {
  ASSERT_EQ(Command("x = 1;"), 0);
  ASSERT_EQ(Command("function r = twice(a)\n  r = 2 * a;\n"), 0) << host.err;
  const struct {
    const char* text;
    bool simple;
  } cases[] = {
      {"1, 'a', [1 2; 3 4], {1, 'x'}, int8(3)", true},
      {"", true},
      {"-2, [1 2]', [1 2].', 3 + 4i, 2 * 3 - 1", true},
      {"true, false, pi, eps, inf, nan, i, j, Inf, NaN", true},
      {"zeros(2), ones(1, 2), eye(2), struct('a', 1), uint16(7)", true},
      {"x + 1", false},       // variable access
      {"twice(2)", false},    // user function
      {"sin(1)", false},      // built-in outside the table
      {"rand(2)", false},
      {"[1 2] == [1 2]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Simple(c.text), c.simple) << c.text;
}

// A name starting with @ or ! opens a group that holds for the rows after it. The three
// constructors differ in their group: none, @ and !, and just the last passes. zeros, sin and
// myfun share the ! group, so there the name decides: a trusted group alone does not make an
// ordinary row simple.
TEST_F(Sandbox, SimpleCheckOfExtensionRows) {
  // A constructor is allowed in a trusted group only; another row when it overloads an allowed built-in.
  ZIAXFnStruct rows[] = {
      {RowFn, nullptr, -3, "firstctor", {0, 0, 1, 1}, {}},
      {nullptr, nullptr, 0, "@Plain", {}, {}},
      {RowFn, nullptr, -4, "plainctor", {0, 0, 1, 1}, {}},
      {nullptr, nullptr, 0, "!Safe", {}, {}},
      {RowFn, nullptr, -5, "safector", {0, 0, 1, 1}, {}},
      {RowFn, nullptr, 0, "zeros", {0, 0, 1, 1}, {}},
      {RowFn, nullptr, 0, "sin", {0, 0, 1, 1}, {}},
      {RowFn, nullptr, 0, "myfun", {0, 0, 1, 1}, {}},
      {},
  };
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  const struct {
    const char* text;
    bool simple;
  } cases[] = {
      {"firstctor()", false}, {"plainctor()", false}, {"safector()", true},
      {"zeros()", true},      {"sin()", false},       {"myfun()", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Simple(c.text), c.simple) << c.text;
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

TEST_F(Sandbox, FailedCompilationLeavesTheCallerUnmarked) {
  // From the host, with a frame of its own: compile errors come back without a frame and without a mark.
  ASSERT_EQ(ZIA_PushString(ctx, 5, "x = ("), 0);
  // Read after the push and before the call, so it names the caller's frame; a frame left behind
  // by the failed compilation would show as a different value.
  const int64_t frame = ctx->currentFrame;
  EXPECT_NE(XF_Sandbox(ctx, 1, 0, nullptr), 0);
  EXPECT_EQ(ctx->currentFrame, frame);
  // A mark left here would make the caller itself count as sandboxed after the error.
  EXPECT_EQ(ZIAFrameAt(ctx, frame)[ZIA_FR_SANDBOX], 0);
}

TEST_F(Sandbox, SandboxedFrameKeepsItsOwnVariables) {
  ASSERT_EQ(Command("y = 7;"), 0);
  host.out.clear();
  ASSERT_EQ(Command("v = sandbox('y = 1; z = y + 1;'); disp(y); v"), 0) << host.err;
  // The caller's y stays 7 although the sandboxed text sets y to 1. That frame's variables come
  // back as the fields of v: y is 1 and z is 1 + 1 = 2.
  EXPECT_EQ(host.out, "         7\nv =\ny: 1\nz: 2\n");
}

TEST_F(Sandbox, TrustingByFunctionReference) {
  ASSERT_EQ(Command("function r = plat()\n  r = isunix();\n"), 0) << host.err;
  // The function is named by a reference instead of a string. plat is a user function, and the
  // sandboxed text can reach isunix only through it.
  ASSERT_EQ(ZIA_PushFunctionRef(ctx, "plat", 4, 0), 0);
  ASSERT_EQ(XF_SandboxTrust(ctx, 1, 0, nullptr), 0) << host.err;
  host.out.clear();
  ASSERT_EQ(Command("sandbox('disp(plat())')"), 0) << host.err;
  EXPECT_EQ(host.out, "true\n");
}

TEST_F(Sandbox, MemoryGivesItsFieldsInOrder) {
  ASSERT_EQ(ZIA_PushString(ctx, 7, "details"), 0);
  // XF_Info serves several rows, and the character passed as its parameter selects the report: M
  // here, i for the function listings further down.
  ASSERT_EQ(XF_Info(ctx, 1, 1, reinterpret_cast<void*>(uintptr_t('M'))), 0);
  EXPECT_EQ(FieldNames(0), (std::vector<std::string>{"used", "max", "data", "descr", "variables"}));
  int64_t maxKey = 0;
  // Fields are looked up by key number, not by text, so the name is turned into its key first.
  ASSERT_EQ(ZIA_AddKey(ctx, "max", -1, ZIA_NAME_MAX, &maxKey), 0);
  ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 0, maxKey), 0);
  double max = 0;
  ASSERT_EQ(ZIA_PopReal(ctx, &max), 0);
  // The three sizes count words of 8 bytes and the field gives bytes: 1000 words in all would read
  // 8000. Popping the number has left the structure on top again for the removal below.
  EXPECT_EQ(max, double(8 * (ctx->descCapacity + ctx->dataCapacity + ctx->varSize)));
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(XF_Info(ctx, 0, 1, reinterpret_cast<void*>(uintptr_t('M'))), 0);
  EXPECT_EQ(FieldNames(0), (std::vector<std::string>{"used", "max"}));
}

// A unit is used once the size reaches 64 of it, and the rest is cut off, not rounded. 65535 stays
// in bytes and 65536 becomes 64 KB; 0x3FFFFFF is one byte short of 64 MB and so reads 65535 KB;
// the 5 extra bytes on 192 GB vanish.
TEST_F(Sandbox, SizesAreWrittenInTheLargestFittingUnit) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},           {65535, "65535 bytes"},       {65536, "64 KB"},
      {0x3FFFFFF, "65535 KB"},  {0x4000000, "64 MB"},         {0xFFFFFFFFF, "65535 MB"},
      {0x1000000000, "64 GB"},  {0x1000000000 * 3 + 5, "192 GB"},
  };
  for (const auto& c : cases) {
    char buf[64];
    int64_t pos = 0;
    ZIAFormatSize(c.bytes, buf, &pos, sizeof buf);
    // The text's length is taken from pos, which the formatter advances, and not from a
    // terminator.
    EXPECT_EQ(std::string(buf, size_t(pos)), c.text) << c.bytes;
  }
}

TEST_F(Sandbox, FeaturesComeFromFeatureRowsOfAnyTable) {
  ZIAXFnStruct rows[] = {{nullptr, nullptr, 0, "=lapack", {}, {}}, {}};
  // Pushes the name, calls the row directly and pops the answer, so each question leaves the stack
  // level for the next.
  auto has = [&](const char* name) {
    EXPECT_EQ(ZIA_PushString(ctx, int64_t(std::strlen(name)), name), 0);
    EXPECT_EQ(XF_HasFeature(ctx, 1, 1, nullptr), 0);
    uint8_t truth = 0;
    EXPECT_EQ(ZIA_PopBoolean(ctx, &truth), 0);
    return truth != 0;
  };
  EXPECT_FALSE(has("lapack"));
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, false), 0);
  EXPECT_TRUE(has("lapack"));
  // The whole name must match: a shorter beginning is not enough, and the = that marks a feature
  // row is not part of the feature's name.
  EXPECT_FALSE(has("lapac"));
  EXPECT_FALSE(has("=lapack"));
  EXPECT_FALSE(has(""));
  ZIA_RemoveExtensionFunctions(ctx, rows, false);
}

// A stand-in for the pseudo-inverse that the division of a non-square matrix asks the first row named pinv
// for: [0.2 0.4], the pseudo-inverse of [1; 2].
int g_pinvCalls = 0;
// The result is pushed above the argument, then the one object beneath it is removed, so the
// result takes the argument's place. The values follow from [1 2] / (1*1 + 2*2). The argument is
// not looked at, so the row fits this one divisor only.
int StandInPinv(ZIAContext* ctx, int64_t, int64_t, void*) {
  ++g_pinvCalls;
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, 2, &re, nullptr)) return code;
  const double values[2] = {0.2, 0.4};
  std::memcpy(re, values, sizeof values);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// Divides by a non-square matrix in the sandbox and in trusted code with StandInPinv after the marker row:
// what the sandbox wrote, and how often the row ran.
std::pair<std::string, int> DivideThroughPinvRow(Sandbox& t, const char* marker) {
  ZIAXFnStruct rows[] = {{nullptr, nullptr, 0, "", {}, {}}, {StandInPinv, nullptr, 0, "pinv", {1, 1, 1, 1}, {}}, {}};
  // The marker has to be in place before the rows are added, since it decides the group that pinv
  // belongs to.
  std::strcpy(rows[0].name, marker);
  EXPECT_EQ(ZIA_AddExtensionFunctions(t.ctx, rows, true), 0);
  g_pinvCalls = 0;
  t.host.out.clear();
  // C++ halves the four backslashes to two, and the quoted string inside the command halves them
  // again, leaving one division operator. The unquoted division further down needs one halving
  // only. A refusal is caught and printed, so either outcome ends up in host.out.
  EXPECT_EQ(t.Command("try; sandbox('disp([1; 2] \\\\ [3; 4])'); catch; disp(lasterr); end"), 0) << t.host.err;
  const std::string out = t.host.out;
  // Trusted code calls the row either way.
  const int sandboxed = g_pinvCalls;
  EXPECT_EQ(t.Command("y = [1; 2] \\ [3; 4];"), 0) << t.host.err;
  // Exactly one more call shows that this division really goes through the row, so a count of 0
  // from the sandbox means a refusal and not a route around pinv.
  EXPECT_EQ(g_pinvCalls, sandboxed + 1);
  ZIA_RemoveExtensionFunctions(t.ctx, rows, true);
  return {out, sandboxed};
}

TEST_F(Sandbox, DivisionChecksThePinvRowItCallsAsACallOfItWould) {
  EXPECT_EQ(DivideThroughPinvRow(*this, "@plug"), std::make_pair(std::string("Security violation\n"), 0));
}

TEST_F(Sandbox, DivisionCallsAPinvRowOfTheSandboxGroup) {
  // [0.2 0.4] * [3; 4] = 0.6 + 1.6 = 2.2, computed with a single call of the row.
  EXPECT_EQ(DivideThroughPinvRow(*this, "!plug"), std::make_pair(std::string("       2.2\n"), 1));
}

TEST_F(Sandbox, ListingsAsStructuresAndAsLines) {
  const int64_t descUsed = ctx->descUsed;
  ASSERT_EQ(ZIA_PushString(ctx, 1, "o"), 0);
  ASSERT_EQ(XF_Info(ctx, 1, 1, reinterpret_cast<void*>(uintptr_t('i'))), 0);
  EXPECT_EQ(FieldNames(0), (std::vector<std::string>{"name", "function", "kind", "priority"}));
  ZIA_RemoveObjects(ctx, 0, 1);
  // The structure had replaced the argument, so removing that one object restores the starting
  // level.
  EXPECT_EQ(ctx->descUsed, descUsed);
  host.out.clear();
  ASSERT_EQ(ZIA_PushString(ctx, 1, "b"), 0);
  ASSERT_EQ(XF_Info(ctx, 1, 0, reinterpret_cast<void*>(uintptr_t('i'))), 0);
  // With no output requested the listing is printed instead; the argument is used up and nothing
  // is pushed.
  EXPECT_EQ(ctx->descUsed, descUsed);
  const std::string& text = host.out;
  EXPECT_EQ(text.rfind("ZIA/", 0), 0u) << "built-ins first";
  // The line breaks on both sides make this a whole-line match, so it also shows that disp carries
  // no u after its name.
  EXPECT_NE(text.find("\nZIA/disp\n"), std::string::npos);
  EXPECT_NE(text.find("\nZIA/fionread u\n"), std::string::npos) << "rows before any group are untrusted";
  EXPECT_NE(text.find("\nZIA/sandbox u\n"), std::string::npos);
  EXPECT_NE(text.find("\nZIA/map2int\n"), std::string::npos);
  EXPECT_EQ(text.find("@ZIA"), std::string::npos) << "group rows are no functions";
  EXPECT_EQ(text.find("+errmsgtable"), std::string::npos) << "nor are hook rows";
}

TEST_F(Sandbox, RowsThatLackDataRoomChangeNothing) {
  // Each row gets its inputs, then a data stack with no free word; it must answer 3 and leave all as it was.
  const struct {
    const char* name;
    ZIAXFn fn;
    void* param;
    std::vector<const char*> inputs;  // strings, or numbers written with a leading '#'
    int64_t nOut;
  } cases[] = {
      {"str2obj", XF_Str2Obj, nullptr, {"1, [2 3]"}, 2},
      {"split", XF_Split, nullptr, {"a,b", ","}, 1},
      {"intmax", XF_IntMaxMin, reinterpret_cast<void*>(uintptr_t('a')), {"uint16"}, 1},
      {"map2int", XF_Map2Int, nullptr, {"#0.5"}, 1},
      {"iskeyword", XF_IsKeyword, nullptr, {}, 1},
      {"which", XF_WhichLib, nullptr, {"sin"}, 1},
      {"info", XF_Info, reinterpret_cast<void*>(uintptr_t('i')), {"o"}, 1},
  };
  for (const auto& c : cases) {
    for (const char* in : c.inputs) {
      if (in[0] == '#') ASSERT_EQ(ZIA_PushReal(ctx, std::atof(in + 1)), 0);
      else ASSERT_EQ(ZIA_PushString(ctx, int64_t(std::strlen(in)), in), 0);
    }
    // A first call interns the field names: keys stay once made, whatever happens later.
    ASSERT_EQ(ZIA_PickObjects(ctx, 0, int64_t(c.inputs.size())), 0);
    // This call uses up the picked copies; the originals stay beneath for the failing call. Once
    // its results are removed, the stack holds just those inputs.
    ASSERT_EQ(c.fn(ctx, int64_t(c.inputs.size()), c.nOut, c.param), 0) << c.name;
    ZIA_RemoveObjects(ctx, 0, c.nOut);
    const int64_t capacity = ctx->dataCapacity;
    // Setting the capacity to the words in use leaves no free one. The snapshot comes after the
    // cut, so it describes exactly the state the failing call starts from.
    ctx->dataCapacity = ctx->dataUsed;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.fn(ctx, int64_t(c.inputs.size()), c.nOut, c.param), ZIA_ERR_DATA_OVERFLOW) << c.name;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
    // The real capacity must return before the next case, whose inputs could not be pushed
    // otherwise.
    ctx->dataCapacity = capacity;
    ZIA_RemoveObjects(ctx, 0, int64_t(c.inputs.size()));
  }
}

}  // namespace
