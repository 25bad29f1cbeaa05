// The method fallback for objects of extension classes (rows with a class id), and the default display of
// class objects announced to the host's display hook.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_instr.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"

namespace {

struct RowCalls {
  int plus = 0, refused = 0, otherClass = 0, disp = 0, subsref = 0, subsasgn = 0, end = 0;
};
RowCalls g_calls;

// The number an extension object holds, or the real scalar at depth.
double NumberAt(ZIAContext* ctx, int64_t depth) {
  int64_t nBytes = 0;
  void* payload = nullptr;
  double x = -1;
  if (ZIA_GetMyBinaryData(ctx, depth, &nBytes, &payload) == 0 && nBytes == 8)
    std::memcpy(&x, payload, 8);
  else
    ZIA_GetReal(ctx, depth, &x);
  return x;
}

int PushExt(ZIAContext* ctx, double x) {
  void* payload = nullptr;
  if (int code = ZIA_PushMyBinaryData(ctx, 8, &payload)) return code;
  std::memcpy(payload, &x, 8);
  return ZIA_OK;
}

// Constructor: mkext(x) holds x.
int MakeExt(ZIAContext* ctx, int64_t, int64_t, void*) {
  double x = 0;
  if (int code = ZIA_GetReal(ctx, 0, &x)) return code;
  if (int code = PushExt(ctx, x)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// plus(a, b): the sum of the numbers, as a real.
int ExtPlus(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++g_calls.plus;
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  if (int code = ZIA_PushReal(ctx, NumberAt(ctx, 1) + NumberAt(ctx, 0))) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}
int RefusedPlus(ZIAContext*, int64_t, int64_t, void*) { return ++g_calls.refused, ZIA_ERR_BAD_ARG; }
int OtherClassPlus(ZIAContext*, int64_t, int64_t, void*) { return ++g_calls.otherClass, ZIA_ERR_BAD_ARG; }

int ExtDisp(ZIAContext* ctx, int64_t, int64_t, void*) {
  ++g_calls.disp;
  char text[40];
  const int length = std::snprintf(text, sizeof text, "ext(%g)\n", NumberAt(ctx, 0));
  if (int code = ZIA_Write(ctx, ZIA_FD_STDOUT, text, length)) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

// subsref(x, s): gives s back, so that the program can look at the index descriptor.
int ExtSubsref(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++g_calls.subsref;
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// subsasgn(x, s, v): a new object holding x's number times 10 plus v.
int ExtSubsasgn(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++g_calls.subsasgn;
  if (nIn != 3) return ZIA_ERR_BAD_ARG;
  if (int code = PushExt(ctx, NumberAt(ctx, 2) * 10 + NumberAt(ctx, 0))) return code;
  return ZIA_RemoveObjects(ctx, 1, 3);
}

// end(x, position, count): x's number times 100 plus 10 position plus count.
int ExtEnd(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++g_calls.end;
  if (nIn != 3) return ZIA_ERR_BAD_ARG;
  if (int code = ZIA_PushReal(ctx, NumberAt(ctx, 2) * 100 + NumberAt(ctx, 1) * 10 + NumberAt(ctx, 0))) return code;
  return ZIA_RemoveObjects(ctx, 1, 3);
}

ZIAXFnStruct Row(ZIAXFn fn, int64_t classId, const char* name, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  ZIAXFnStruct r{};
  r.function = fn;
  r.classId = classId;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.flags[0] = minIn, r.flags[1] = maxIn, r.flags[2] = minOut, r.flags[3] = maxOut;
  return r;
}

// A module whose class 1 ("ext") has methods; it is registered last at the front, so its objects carry the
// tag 0 * 128 + 1 + 9.
struct ExtClassFallback : ZIAFullEngine {
  ZIAXFnStruct rows[11] = {
      Row(nullptr, 1, "^ext", 0, 0, 0, 0),
      Row(&MakeExt, -1, "mkext", 1, 1, 1, 1),
      Row(&OtherClassPlus, 2, "plus", 2, 2, 1, 1),  // another class of the module
      Row(&RefusedPlus, 1, "plus", 3, 3, 1, 1),     // its counts refuse two inputs
      Row(&RefusedPlus, 1, "plus", 2, 2, 2, 2),     // its counts refuse one output
      Row(&ExtPlus, 1, "plus", 2, 0x40, 0, 0x40),
      Row(&ExtDisp, 1, "disp", 1, 1, 0, 0),
      Row(&ExtSubsref, 1, "subsref", 2, 2, 1, 1),
      Row(&ExtSubsasgn, 1, "subsasgn", 3, 3, 1, 1),
      Row(&ExtEnd, 1, "end", 3, 3, 1, 1),
      {},
  };
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
    g_calls = {};
  }
  std::string Run(const std::string& text, int expected = 0) {
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(Command(text), expected) << text << "\n" << host.err;
    return host.out;
  }
};

TEST_F(ExtClassFallback, OperatorsCallTheRowOfTheObjectsClass) {
  EXPECT_EQ(Run("x = mkext(5); disp(x + 1), disp(2 + x), disp(x + x)"),
            "         6\n         7\n        10\n");
  EXPECT_EQ(g_calls.plus, 3);
  EXPECT_EQ(g_calls.refused, 0);
  EXPECT_EQ(g_calls.otherClass, 0);
}

TEST_F(ExtClassFallback, DisplayCallsTheDispRow) {
  EXPECT_EQ(Run("x = mkext(2.5); disp(x)"), "ext(2.5)\n");
  EXPECT_EQ(g_calls.disp, 1);
}

TEST_F(ExtClassFallback, IndexingCallsTheSubsrefRowWithTheIndexDescriptor) {
  // Indices of extension objects arrive normalised to int64 (only class objects and function values keep them).
  EXPECT_EQ(Run("x = mkext(1); t = x(2, 3); disp(t.type), disp(double(t.subs{2})), t = x{4}; disp(t.type)"),
            "()\n         3\n{}\n");
  EXPECT_EQ(Run("x = mkext(1); t = x.f; disp(t.type), disp(t.subs)"), ".\nf\n");
  EXPECT_EQ(g_calls.subsref, 3);
}

TEST_F(ExtClassFallback, EndCallsTheEndRowInsideAnIndex) {
  // end of the only index: position 1 of 1; the subsref row then gives the descriptor back.
  EXPECT_EQ(Run("x = mkext(4); t = x(end); disp(double(t.subs{1}))"), "       411\n");
  EXPECT_EQ(g_calls.end, 1);
}

TEST_F(ExtClassFallback, AssignmentsCallTheSubsasgnRowAndStoreItsResult) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"x = mkext(3); x(2) = 7; disp(x)", "ext(37)\n"},
      {"x = mkext(3); x{2} = 8; disp(x)", "ext(38)\n"},
      {"x = mkext(3); x.f = 9; disp(x)", "ext(39)\n"},
      {"x = mkext(3); name = 'g'; x.(name) = 6; disp(x)", "ext(36)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.out);
  EXPECT_EQ(g_calls.subsasgn, 4);
}

TEST_F(ExtClassFallback, WithoutAMatchingRowTheInstructionsErrorStays) {
  // No minus row; plus rows of another class or with refusing counts are never called.
  Run("x = mkext(3); y = x - 1;", ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_NE(host.err.find("Wrong type"), std::string::npos) << host.err;
  EXPECT_EQ(g_calls.plus + g_calls.refused + g_calls.otherClass, 0);
}

TEST_F(ExtClassFallback, ExtensionOpcodesAreNamedByTheirRow) {
  char name[ZIA_FN_NAME_BYTES + 1] = {};
  ZIAGetFnOrOpName(ctx, ZIA_OP_FIRST_EXTENSION + 1, true, name);  // this module is first: row 1 is mkext
  EXPECT_STREQ(name, "mkext");
  ZIAGetFnOrOpName(ctx, ZIA_OP_FIRST_EXTENSION + ZIATotalRowCount(ctx), false, name);
  EXPECT_STREQ(name, "");
}

// --- Sandboxed code -------------------------------------------------------------------------------------

// The dump hook: the object's source text; extnum(x): the number x holds (a method no built-in is named as).
int g_dumps = 0, g_extNums = 0;
int ExtDump(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void*) {
  ++g_dumps;
  const int n = std::snprintf(static_cast<char*>(buffer), size_t(capacity), "mkext(%g)", NumberAt(ctx, 0));
  *length = n;
  return n < capacity ? ZIA_OK : ZIA_ERR_DATA_OVERFLOW;
}
int ExtNum(ZIAContext* ctx, int64_t, int64_t, void*) {
  ++g_extNums;
  if (int code = ZIA_PushReal(ctx, NumberAt(ctx, 0))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The class of ExtClassFallback after a marker row: "!ext" lets sandboxed code call its rows, "@ext" does not.
// Sandboxed code gets an object made outside (x holds 5) and reaches the class's rows only through the
// instructions and built-ins that refuse the object.
struct SandboxedExtClass : ZIAFullEngine {
  ZIAXFnStruct rows[11] = {
      Row(nullptr, 0, "", 0, 0, 0, 0),
      Row(nullptr, 1, "^ext", 0, 0, 0, 0),
      Row(&MakeExt, -1, "mkext", 1, 1, 1, 1),
      Row(&ExtPlus, 1, "plus", 2, 0x40, 0, 0x40),
      Row(&ExtDisp, 1, "disp", 1, 1, 0, 0),
      Row(&ExtSubsref, 1, "subsref", 2, 2, 1, 1),
      Row(&ExtSubsasgn, 1, "subsasgn", 3, 3, 1, 1),
      Row(&ExtEnd, 1, "end", 3, 3, 1, 1),
      Row(ZIAHookFn(&ExtDump), 1, "+dump", 0, 0, 0, 0),
      Row(&ExtNum, 1, "extnum", 1, 1, 1, 1),
      {},
  };
  void Register(const char* marker) {
    std::strcpy(rows[0].name, marker);
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
    ASSERT_EQ(Command("s.x = mkext(5);"), 0) << host.err;
    g_calls = {};
    g_dumps = 0, g_extNums = 0;
  }
  int RowCalls() const {
    return g_calls.plus + g_calls.disp + g_calls.subsref + g_calls.subsasgn + g_calls.end + g_dumps + g_extNums;
  }
  // Runs code in the sandbox with x; its output, or the error that reached the caller.
  std::string Sandboxed(const std::string& code) {
    host.out.clear();
    host.err.clear();
    const std::string text = "try; sandbox('" + code + "', s); catch; disp(['refused: ', lasterr]); end";
    EXPECT_EQ(Command(text), 0) << code << "\n" << host.err;
    return host.out;
  }
};

// Every way sandboxed code reaches a row of the object's class: operators, built-ins, indexing, end,
// assignment, statement display, calls by name, feval and function values (by a built-in's name and by a
// method's own), and the dump of dumpvar; with what a refused case writes before the refusal (a statement
// display names the variable before it meets the object).
const struct {
  const char* code;
  const char* before;
} kObjectCode[] = {
    {"disp(x + 1)", ""},
    {"disp(plus(x, 1))", ""},
    {"disp(x)", ""},
    {"x", "x =\n"},
    {"t = x(2, 3); disp(t.type)", ""},
    {"t = x.f; disp(t.subs)", ""},
    {"t = x(end); disp(double(t.subs{1}))", ""},
    {"x(2) = 7; disp(1)", ""},
    {"x.f = 7; disp(1)", ""},
    {"disp(feval(''plus'', x, 1))", ""},
    {"f = @plus; disp(f(x, 1))", ""},
    {"dumpvar(x); disp(1)", ""},
    {"disp(extnum(x))", ""},
    {"disp(feval(''extnum'', x))", ""},
    {"f = @extnum; disp(f(x))", ""},
};

TEST_F(SandboxedExtClass, RowsOutsideTheSandboxGroupAreRefusedWhateverReachesThem) {
  Register("@ext");
  for (const auto& c : kObjectCode) {
    EXPECT_EQ(Sandboxed(c.code), std::string(c.before) + "refused: Security violation\n") << c.code;
    EXPECT_EQ(RowCalls(), 0) << c.code;
  }
  // Trusted code still reaches them.
  EXPECT_EQ(Command("x = s.x; disp(x + 1), y = x(end); x(2) = 7; dumpvar(x); disp(1)"), 0) << host.err;
  EXPECT_EQ(g_calls.plus, 1);
  EXPECT_EQ(g_calls.subsasgn, 1);
  EXPECT_EQ(g_dumps, 1);
}

TEST_F(SandboxedExtClass, RowsOfTheSandboxGroupRun) {
  Register("!ext");
  for (const auto& c : kObjectCode) {
    const int before = RowCalls();
    EXPECT_EQ(Sandboxed(c.code).find("refused"), std::string::npos) << c.code << ": " << host.out;
    EXPECT_GT(RowCalls(), before) << c.code;
  }
}

// --- The display hook -----------------------------------------------------------------------------------

struct DisplayHook : ZIAFullEngine {
  std::string hookedOut;
  int hookCalls = 0;
  int64_t hookSelector = -1;
  void* hookData = nullptr;
  ZIAXFnStruct rows[2] = {};

  static int WriteFd7(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* param) {
    if (fd != 7) return ZIA_ERR_NO_FD;
    static_cast<DisplayHook*>(param)->hookedOut.append(bytes, size_t(length));
    return ZIA_OK;
  }
  static int Hook(ZIAContext*, int64_t selector, void* userData) {
    auto* self = static_cast<DisplayHook*>(userData);
    ++self->hookCalls;
    self->hookSelector = selector;
    self->hookData = userData;
    return ZIA_OK;
  }
  void SetUp() override {
    ZIAFullEngine::SetUp();
    rows[0].function = ZIAHookFn(&WriteFd7);
    rows[0].parameter = this;
    std::strcpy(rows[0].name, "+write");
    rows[0].flags[0] = 1;
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
};

TEST_F(DisplayHook, ClassObjectsWithoutDispGoToFd7AfterTheHook) {
  ZIA_SetDisplayHook(ctx, &Hook, this);
  EXPECT_EQ(Command("s.a = 1; p = class(s, 'pt'); p, disp(p)"), 0) << host.err;
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(hookSelector, 0);
  EXPECT_EQ(hookData, this);
  EXPECT_EQ(host.out, "p =\n");  // the name line is written before the object is met
  EXPECT_EQ(hookedOut, " pt object\na: 1\n pt object\na: 1\n");
}

TEST_F(DisplayHook, WithoutAHookTheyGoToFd1) {
  ZIA_SetDisplayHook(ctx, &Hook, this);
  ZIA_SetDisplayHook(ctx, nullptr, nullptr);
  EXPECT_EQ(Command("s.a = 1; p = class(s, 'pt'); p, disp(p)"), 0) << host.err;
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(hookedOut, "");
  EXPECT_EQ(host.out, "p =\n pt object\na: 1\n pt object\na: 1\n");
}

// --- Built-in routines not bound yet --------------------------------------------------------------------

TEST(UnboundRoutine, RefusesObjectsWithWrongTypeAndAnythingElseAsUndefined) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(ZIA_OP_mtimes);
  ASSERT_NE(row, nullptr);
  const ZIABuiltinRoutineFn saved = ZIABuiltinRoutineFns[row->routine];
  ZIABuiltinRoutineFns[row->routine] = &ZIAUnboundBuiltinRoutine;
  void* payload = nullptr;
  ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIA_TAG_FIRST_EXTENSION + 3, 8, &payload), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  EXPECT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_mtimes, 1, 1), ZIA_ERR_UNDEF_FUN);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  EXPECT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_mtimes, 2, 1), ZIA_ERR_UNDEF_FUN);  // the object is no input
  EXPECT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_mtimes, 3, 1), ZIA_ERR_WRONG_ARG_TYPE);
  // Binary values of the engine's own kinds are no objects.
  ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 3), 0);
  ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIA_TAG_FUNCTION_REF, 8, &payload), 0);
  EXPECT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_mtimes, 1, 1), ZIA_ERR_UNDEF_FUN);
  ZIABuiltinRoutineFns[row->routine] = saved;
}

}  // namespace

TEST_F(ExtClassFallback, StatementDisplayWritesTheNameThenCallsTheDispRow) {
  EXPECT_EQ(Run("x = mkext(2.5); x\nmkext(3)"), "x =\next(2.5)\nans =\next(3)\n");
  EXPECT_EQ(g_calls.disp, 2);
}
