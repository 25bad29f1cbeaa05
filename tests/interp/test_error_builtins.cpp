// error, warning, rethrow, lasterr, lasterror and assert, called directly and through the interpreter, in a
// complete engine (printf engine bound, errors written to a captured fd 2).
#include <gtest/gtest.h>
#include "interp/full_engine.h"
#include <string>
#include <vector>

#include "builtins/zia_builtins_install.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_vars.h"
#include "engine/zia_xf_table.h"
#include "support/bytecode_asm.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/zia_textio_install.h"

namespace {

// One argument of a call: a text, a number, or a named argument (name=number).
struct Arg {
  // Null for a number; Push tests this pointer to choose between a string and a real.
  const char* text = nullptr;
  double number = 0;
  // When set, Push puts the key on the stack beneath the value, so this one Arg takes two stack
  // objects.
  const char* name = nullptr;
};
Arg T(const char* s) { return {s, 0, nullptr}; }
Arg N(double v) { return {nullptr, v, nullptr}; }
Arg Named(const char* name, double v) { return {nullptr, v, name}; }

// Calls the routines directly with a hand-built stack (Push or PushStruct, then the call, then
// Message, TopText or FieldText), or runs assembled instructions with Start and Run. The text
// readers work on the top object, so whatever a test leaves there decides what they see.
struct ErrorBuiltins : ZIAFullEngine {

  // Asking again for a name gives the same id. The tests rely on this when they compare a returned
  // code with an id obtained beforehand.
  int64_t Key(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 127, &id), 0);
    return id;
  }
  // Pushes the arguments, the first deepest; gives their number on the stack.
  int64_t Push(const std::vector<Arg>& args) {
    // Counts stack objects, not Args: {T("%f"), N(1.0 / 3), Named("NPrec", 2)} gives 4, the number
    // the routine under test must be told.
    int64_t n = 0;
    for (const Arg& a : args) {
      if (a.name) {
        EXPECT_EQ(ZIA_PushKey(ctx, Key(a.name)), 0);
        ++n;
      }
      if (a.text)
        EXPECT_EQ(ZIA_PushString(ctx, int64_t(std::strlen(a.text)), a.text), 0);
      else
        EXPECT_EQ(ZIA_PushReal(ctx, a.number), 0);
      ++n;
    }
    return n;
  }
  // A structure with the given text fields.
  void PushStruct(const std::vector<std::pair<const char*, const char*>>& fields) {
    // Each value is pushed above the structure and then taken into it by ZIA_AddField, so the
    // structure is back on top before the next field and is the single object left at the end.
    ASSERT_EQ(ZIA_PushEmptyStruct(ctx), 0);
    for (const auto& [name, value] : fields) {
      ASSERT_EQ(ZIA_PushString(ctx, int64_t(std::strlen(value)), value), 0);
      ASSERT_EQ(ZIA_AddField(ctx, Key(name)), 0);
    }
  }
  // The message the interpreter would show for the code: the pending one, else the table's.
  std::string Message(int code) {
    char buf[256];
    int64_t n = 0;
    // Read before the activation, so that the choice between the pending text and the table's text
    // rests on the state the tested call left.
    const bool pending = ctx->pendingMessage > 0;
    if (pending) ZIAActivateErrorMessage(ctx);
    ZIA_GetErrorMessage(ctx, code, !pending, buf, sizeof buf, &n);
    return std::string(buf, size_t(n));
  }
  std::string TopText() {
    char buf[256];
    int64_t n = 0;
    EXPECT_EQ(ZIA_GetString(ctx, 0, buf, sizeof buf, &n), 0);
    return std::string(buf, size_t(n));
  }
  std::string FieldText(const char* name) {
    // The field value lies above the structure only while it is read. Removing it puts the
    // structure back on top, so several fields can be read in a row.
    EXPECT_EQ(ZIA_PushFieldFromStruct(ctx, 0, Key(name)), 0);
    std::string s = TopText();
    ZIA_RemoveObjects(ctx, 0, 1);
    return s;
  }
  std::string IdOf(int code) {
    EXPECT_EQ(PushErrorId(ctx, code), 0);
    std::string s = TopText();
    ZIA_RemoveObjects(ctx, 0, 1);
    return s;
  }

  // Starts code from the host in a frame without variables.
  void Start(const ZIAAsm& code) {
    // The program counter is set last, once the code is installed and its frame exists; Run then
    // begins at the first assembled instruction.
    const int64_t offset = code.Install(ctx);
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, offset};
  }
  int Run() {
    int code;
    // ZIA_COME_BACK means that execution is unfinished and must be called again; any other value
    // is the final result, 0 or the error code.
    while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {
    }
    return code;
  }
};

TEST_F(ErrorBuiltins, ErrorAndWarningArguments) {
  struct Case {
    const char* what;
    std::vector<Arg> args;
    // Handed to MS_error as its last argument: with 0 the text is raised as an error, with 1 it is
    // written on fd 2 and the call returns 0.
    int warning;
    int code;         // kOwnId: the key id of "my:own"
    const char* message;  // null: not checked
    const char* err;      // written on fd 2
  };
  // Stands in the table for an id that is known only once the key has been added at run time.
  constexpr int kOwnId = -1;
  const Case cases[] = {
      {"empty text raises nothing", {T("")}, 0, 0, nullptr, ""},
      {"plain text", {T("abc")}, 0, 10, "abc", ""},
      {"table identifier alone", {T("ZIA:badSize")}, 0, 21, "Bad size", ""},
      {"table identifier and text", {T("ZIA:badSize"), T("too %s"), T("big")}, 0, 21, "too big", ""},
      {"own identifier and format", {T("my:own"), T("x=%d"), N(3)}, 0, kOwnId, "x=3", ""},
      {"own identifier alone", {T("my:own")}, 0, kOwnId, "Error", ""},
      {"identifier characters without colon", {T("abc_1")}, 0, 10, "abc_1", ""},
      {"a blank is no identifier character", {T("a: b")}, 0, 10, "a: b", ""},
      {"format and value", {T("v=%g"), N(2.5)}, 0, 10, "v=2.5", ""},
      {"NPrec sets the precision", {T("%f"), N(1.0 / 3), Named("NPrec", 2)}, 0, 10, "0.33", ""},
      {"throwAsCaller is taken", {Named("throwAsCaller", 1), T("abc")}, 0, 10, "abc", ""},
      {"unknown named argument", {T("abc"), Named("foo", 1)}, 0, 130, nullptr, ""},
      {"no positional argument", {Named("NPrec", 2)}, 0, 125, nullptr, ""},
      {"warning with identifier alone", {T("a:b")}, 1, 0, nullptr, "Warning\n"},
      {"warning with format", {T("x=%d"), N(3)}, 1, 0, nullptr, "x=3\n"},
      {"warning with identifier and text", {T("a:b"), T("careful")}, 1, 0, nullptr, "careful\n"},
      {"empty warning writes nothing", {T("")}, 1, 0, nullptr, ""},
  };
  const int64_t ownId = Key("my:own");
  for (const Case& c : cases) {
    host.err.clear();
    // The flag and the message outlive a call, so both are reset here; otherwise a case that
    // raises nothing could be judged by the message of the case before it.
    ctx->symbolFlag = 0;
    ZIA_SetErrorMessage(ctx, 0, nullptr, 0, false);
    const int64_t descBefore = ctx->descUsed;
    const int64_t n = Push(c.args);
    const int expected = c.code == kOwnId ? int(ownId) : c.code;
    const int code = MS_error(ctx, n, c.warning);
    EXPECT_EQ(code, expected) << c.what;
    // The two refusals, 130 and 125, are left out of this check: the table makes no demand on the
    // stack for them, and the removal at the end of the loop clears what remains.
    if (code == expected && c.code != 130 && c.code != 125) {
      EXPECT_EQ(ctx->descUsed, descBefore) << c.what << ": arguments removed";
    }
    if (c.message) {
      EXPECT_EQ(Message(code), c.message) << c.what;
    }
    EXPECT_EQ(host.err, c.err) << c.what;
    // The cases with code 0 have no message entry, so Message has not activated anything before
    // pendingMessage is looked at.
    if (c.code == 0) {
      EXPECT_EQ(ctx->pendingMessage, -1) << c.what << ": nothing raised";
    }
    // The words above the starting level divided by the words per descriptor give the number of
    // objects left, which is 0 when the call removed its arguments.
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - descBefore) / ZIA_DESC_WORDS);
  }
}

TEST_F(ErrorBuiltins, ThrowAsCallerSetsTheSymbolFlag) {
  const int64_t n = Push({T("abc"), Named("throwAsCaller", 1)});
  EXPECT_EQ(MS_error(ctx, n, 0), 10);
  EXPECT_EQ(ctx->symbolFlag, 1);
  // The flag is still 1 from the first call, so reading 0 afterwards shows that a zero value
  // clears it and does not merely leave it alone.
  const int64_t m = Push({T("abc"), Named("throwAsCaller", 0)});
  EXPECT_EQ(MS_error(ctx, m, 0), 10);
  EXPECT_EQ(ctx->symbolFlag, 0);
}

TEST_F(ErrorBuiltins, ErrorIdentifiers) {
  EXPECT_EQ(IdOf(0), "");
  EXPECT_EQ(IdOf(21), "ZIA:badSize");
  EXPECT_EQ(IdOf(401), "ZIA:assert");
  EXPECT_EQ(IdOf(9999), "") << "no table has it";
  // An error with its own identifier uses the key id as its code, which is how the name can be
  // found again from the code alone.
  EXPECT_EQ(IdOf(int(Key("my:own"))), "my:own");
}

TEST_F(ErrorBuiltins, Rethrow) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> fields;
    int code;  // kOwnId: the key id of "my:own"
    const char* message;
  };
  constexpr int kOwnId = -1;
  const Case cases[] = {
      {"identifier and message", {{"identifier", "my:own"}, {"message", "x=3"}}, kOwnId, "x=3"},
      {"message alone", {{"message", "abc"}}, 10, "abc"},
      {"message that looks like an identifier", {{"message", "ZIA:badSize"}}, 21, "Bad size"},
      {"empty identifier is left out", {{"identifier", ""}, {"message", "abc"}}, 10, "abc"},
      {"identifier alone", {{"identifier", "ZIA:badSize"}}, 21, "Bad size"},
      {"neither field", {{"other", "x"}}, 39, nullptr},
  };
  const int64_t ownId = Key("my:own");
  for (const Case& c : cases) {
    const int64_t descBefore = ctx->descUsed;
    PushStruct(c.fields);
    const int expected = c.code == kOwnId ? int(ownId) : c.code;
    const int code = MS_rethrow(ctx, 1);
    EXPECT_EQ(code, expected) << c.what;
    // Only a rethrow that succeeds in raising the described error must have consumed its
    // structure; the case with neither field fails with 39 and is cleaned up below.
    if (c.message) {
      EXPECT_EQ(Message(code), c.message) << c.what;
      EXPECT_EQ(ctx->descUsed, descBefore) << c.what;
    }
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - descBefore) / ZIA_DESC_WORDS);
  }
  PushStruct({{"message", "abc"}});
  PushStruct({{"message", "abc"}});
  // Only the count passed in differs between these two calls: two structures are too many, none is
  // too few. Both leave the structures in place, so they are removed by hand.
  EXPECT_EQ(MS_rethrow(ctx, 2), 124);
  EXPECT_EQ(MS_rethrow(ctx, 0), 125);
  ZIA_RemoveObjects(ctx, 0, 2);
  PushStruct({{"message", "abc"}});
  // The named argument adds a key and a value to the structure, hence the count of 3 in the call.
  Push({Named("throwAsCaller", 1)});
  ctx->symbolFlag = 0;
  EXPECT_EQ(MS_rethrow(ctx, 3), 10);
  EXPECT_EQ(ctx->symbolFlag, 1);
}

TEST_F(ErrorBuiltins, LasterrAndLasterror) {
  const int64_t n = Push({T("my:own"), T("x=%d"), N(3)});
  const int code = MS_error(ctx, n, 0);
  // MS_error was called directly and only left its message pending. The code is recorded and the
  // message activated by hand, because MS_lasterr reads the active message.
  ctx->errorCode = code;
  ZIAActivateErrorMessage(ctx);
  const int64_t descBefore = ctx->descUsed;

  ASSERT_EQ(MS_lasterr(ctx, 1, 'l'), 0);
  EXPECT_EQ(TopText(), "x=3");
  ZIA_RemoveObjects(ctx, 0, 1);

  // The first argument after the context is the number of outputs: with 2 the identifier is pushed
  // first and the message above it.
  ASSERT_EQ(MS_lasterr(ctx, 2, 'l'), 0);
  EXPECT_EQ(TopText(), "x=3") << "the message is the first output, on top";
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(TopText(), "my:own");
  ZIA_RemoveObjects(ctx, 0, 1);

  for (char selector : {'L', 'M'}) {
    ASSERT_EQ(MS_lasterr(ctx, 1, selector), 0);
    ASSERT_TRUE(ZIA_IsStruct(ctx, 0));
    EXPECT_EQ(FieldText("message"), "x=3");
    EXPECT_EQ(FieldText("identifier"), "my:own");
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  EXPECT_EQ(ctx->descUsed, descBefore);

  // The identifier comes from the active block's code, not from a later current code.
  ctx->errorCode = 21;
  ASSERT_EQ(MS_lasterr(ctx, 1, 'L'), 0);
  EXPECT_EQ(FieldText("identifier"), "my:own");
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(ErrorBuiltins, LasterrorOutOfRoomLeavesTheStack) {
  const int64_t n = Push({T("abc")});
  ASSERT_EQ(MS_error(ctx, n, 0), 10);
  ctx->errorCode = 10;
  ZIAActivateErrorMessage(ctx);
  // Both field names are added now, so they already exist when the room is cut and the snapshot is
  // taken.
  Key("message");
  Key("identifier");
  const int64_t capacity = ctx->descCapacity;
  ctx->descCapacity = ctx->descUsed + 2 * ZIA_DESC_WORDS;  // room for the structure and one field value
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  const int code = MS_lasterr(ctx, 1, 'L');
  // Either outcome is accepted, but a failure must be the stack overflow and must leave the state
  // equal to the snapshot, with no half-built structure.
  if (code != 0) {
    EXPECT_EQ(code, ZIA_ERR_STACK_OVERFLOW);
    EXPECT_TRUE(before == ZIATakeSnapshot(ctx));
  }
  ctx->descCapacity = capacity;
}

TEST_F(ErrorBuiltins, AssertThroughTheInterpreter) {
  struct Case {
    const char* what;
    bool truth;
    const char* format;  // null: assert(cond) alone
    int code;
    const char* err;     // expected in fd 2
  };
  const Case cases[] = {
      {"true passes", true, nullptr, 0, ""},
      {"true with a message passes", true, "v=%d", 0, ""},
      {"false alone", false, nullptr, 401, "Assertion is false"},
      {"false with a message", false, "v=%d", 10, "v=5"},
  };
  for (const Case& c : cases) {
    host.err.clear();
    ZIAAsm a(ctx->codeUsed);
    a.op(c.truth ? ZIA_OP_pushOne : ZIA_OP_pushZero);
    // The format and the value 5 go above the condition, which makes three arguments for assert
    // instead of one.
    if (c.format) a.text8(ZIA_OP_pushString8, c.format).op(ZIA_OP_pushSmallInt, {5});
    a.op(ZIA_OP_assert, {c.format ? 3 : 1}).op(ZIA_OP_endCode);
    Start(a);
    EXPECT_EQ(Run(), c.code) << c.what;
    if (*c.err) {
      EXPECT_NE(host.err.find(c.err), std::string::npos) << c.what << ": " << host.err;
    } else {
      EXPECT_EQ(host.err, "") << c.what;
    }
    // An uncaught error leaves its frame on the stack; cleaning down to level 0 lets the next case
    // start from the base workspace.
    ZIA_CleanStack(ctx, 0);
  }
}

TEST_F(ErrorBuiltins, ErrorCaughtAndReadByLasterror) {
  // try, error('my:own', 'x=%d', 3); catch e, end  -- e left on the stack by the host's frame
  ZIAAsm a(ctx->codeUsed);
  // The catch distance is not known yet, so zeros are assembled and the place is remembered for
  // the patch below.
  const int64_t set = a.here();
  a.op(ZIA_OP_setCatch, {0, 0});
  a.text8(ZIA_OP_pushString8, "my:own").text8(ZIA_OP_pushString8, "x=%d").op(ZIA_OP_pushSmallInt, {3});
  a.op(ZIA_OP_error, {3});
  // Runs only if the error fails to leave the try part; variable 1 then gets a value, which the
  // check after the run would notice.
  a.op(ZIA_OP_pushOne).op(ZIA_OP_setVar, {1});
  // The distance counts from the instruction after setCatch, which takes three units (itself and
  // two operands), to the handler that starts here.
  a.patch(set + 1, int16_t(a.here() - (set + 3)));
  a.op(ZIA_OP_pushCaughtError).op(ZIA_OP_setVar, {2});
  // With two outputs the message is on top, so the first setVar stores it in variable 3 and the
  // second stores the identifier in variable 4.
  a.op(ZIA_OP_lasterr, {2}).op(ZIA_OP_setVar, {3}).op(ZIA_OP_setVar, {4});
  a.op(ZIA_OP_endCode);
  Start(a);
  ASSERT_EQ(Run(), 0) << host.err;
  EXPECT_EQ(host.err, "");
  // A nonzero answer here means that variable 1 was never assigned.
  EXPECT_NE(MS_getvar(ctx, 1), 0) << "the statement after the error did not run";
  ASSERT_EQ(MS_getvar(ctx, 2), 0);
  EXPECT_EQ(FieldText("message"), "x=3");
  EXPECT_EQ(FieldText("identifier"), "my:own");
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(MS_getvar(ctx, 3), 0);
  EXPECT_EQ(TopText(), "x=3");
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(MS_getvar(ctx, 4), 0);
  EXPECT_EQ(TopText(), "my:own");
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(ErrorBuiltins, UncaughtErrorIsDisplayed) {
  ZIAAsm a(ctx->codeUsed);
  // No setCatch precedes the error, so it ends the run: the code comes back from Run and the
  // table's text for it appears on fd 2.
  a.text8(ZIA_OP_pushString8, "ZIA:badSize").op(ZIA_OP_error, {1}).op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), 21);
  EXPECT_NE(host.err.find("Bad size"), std::string::npos) << host.err;
}

}  // namespace
