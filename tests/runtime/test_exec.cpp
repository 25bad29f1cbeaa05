// The host execution API: command lines and the console hand-over, expression lists, "Execution halted",
// growth after memory codes, the update flags, public handlers and variables by index.
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_args.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"

namespace {

// Exercises the calls a host makes to run code: command text, expression lists, pending engine
// work, figure updates, and variables and public handlers reached from outside. Commands go
// through TV_ExecCommand, which either runs the text or, when earlier code is suspended on
// fgetl(0), hands it over as the awaited line. Output and errors collect in b.host until a test
// clears them, so many expected strings contain the output of several commands. An instance's
// update flags link the parts: commands and handlers set them, and an update services them by
// running reset, resize and draw handlers. The engine's stack depth is compared before and after
// calls to show that nothing is left behind.
const char* kDoc =
    "variable a, b\n"
    "variable c = 2 * a\n"
    "functions {@\n"
    "function [y, z] = twice(x)\n  y = 2 * x;\n  z = 7;\nend\n"
    "@}\n"
    "init a = 1\n"
    "publichandler \"twice\" [_xdata, b] = twice(_xdata)\n"
    "publichandler \"quiet\" b = 5\n"
    "publichandler \"plusa\" _xdata = _xdata + a\n"
    "resize disp('resize')\n"
    "figure \"F\"\n"
    "draw disp('draw')\n";

// Each test gets a newly started block of 8 MB, so neither the workspace nor the instances carry
// over from one test to the next.
struct ExecTest : ::testing::Test {
  TVTestBlock b;
  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }
  // Only loads the document: the instance stays uninitialised until TV_ResetTVFile or an update
  // resets it. A failure is recorded without ending the test, and the id returned is then whatever
  // b.Load left in it, -1 at the start.
  int64_t Load(const char* text, const char* name = "doc.tv") {
    int64_t id = -1;
    EXPECT_EQ(b.Load(text, &id, name), 0) << b.host.err;
    return id;
  }
  // Passes the address of b.tv, not its value, so the call is able to replace the pointer. The
  // length is explicit, and the text need not end with a zero.
  int Exec(const std::string& text) { return TV_ExecCommand(&b.tv, text.data(), int64_t(text.size())); }
  // Takes the value off the stack, so a depth compared afterwards is one lower than before. If the
  // pop fails, the failure is recorded and -1 comes back unless the call wrote a value.
  double TopReal() {
    double v = -1;
    EXPECT_EQ(ZIA_PopReal(b.engine(), &v), 0);
    return v;
  }
  // The engine counts descriptor words, hence the division to get a number of objects.
  int64_t Depth() { return b.engine()->descUsed / ZIA_DESC_WORDS; }
  // The stack depth between commands, once the engine has reported its first error (which keeps room for
  // error messages).
  int64_t SettledDepth() {
    // Provokes that first error on purpose, then drops its message so later checks of b.host.err
    // start empty.
    EXPECT_NE(Exec("nosuchname;"), 0);
    b.host.err.clear();
    return Depth();
  }
};

// Global because the notification callback receives only the context and an integer, with no
// pointer through which a test could pass its own record.
std::vector<int64_t> gNotified;
int Notified(ZIAContext*, int64_t argument) {
  gNotified.push_back(argument);
  return 0;
}

// Counts the calls as well as keeping the last result, so a test can tell an empty result from a
// callback that never came. The text is copied by its given length and stays usable after the
// callback returns.
struct EvalRecord {
  int calls = 0;
  int64_t count = 0;
  std::string text;
  static int Take(ZIAContext*, int64_t count, const char* text, int64_t length, void* data) {
    auto* self = static_cast<EvalRecord*>(data);
    ++self->calls;
    self->count = count;
    self->text.assign(text, size_t(length));
    return 0;
  }
};

// The output is not cleared between the commands, so the final string shows 42 from before the
// error followed by 43 from after it.
TEST_F(ExecTest, ACommandRunsAndItsErrorCleansTheStack) {
  EXPECT_EQ(Exec("k = 6 * 7; disp(k)"), 0);
  EXPECT_EQ(b.host.out, "        42\n");
  const int64_t base = SettledDepth();
  EXPECT_NE(Exec("disp(nosuchname)"), 0);
  EXPECT_EQ(Depth(), base);
  EXPECT_EQ(Exec("disp(k + 1)"), 0) << "the workspace survives the error";
  EXPECT_EQ(b.host.out, "        42\n        43\n");
}

TEST_F(ExecTest, EvalInACommandMakesNewNamesWhateverTheWorkspaceHolds) {
  std::string fill;
  for (int i = 0; i < 40; ++i) fill += "v" + std::to_string(i) + " = " + std::to_string(i) + "; ";
  ASSERT_EQ(Exec(fill), 0) << b.host.err;
  // The names w1 to w20 exist only inside strings, so the compiler of the command cannot reserve
  // them in advance. The 40 variables made first ensure that the workspace is already well filled;
  // the sum below is 20 + 39 = 59.
  ASSERT_EQ(Exec("for k = 1:20, eval(sprintf('w%d = k;', k)); end"), 0) << b.host.err;
  ASSERT_EQ(Exec("disp(w20 + v39)"), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "        59\n");
}

TEST_F(ExecTest, ALineGoesToTheCodeWaitingForItWithCarriageReturnsAsLineFeeds) {
  // Returns 0 although the command has not finished: the code is suspended in fgetl, and only the
  // state tells this apart from a completed command.
  ASSERT_EQ(Exec("s = fgetl(0);"), 0) << b.host.err;
  EXPECT_EQ(TVGetStdinState(), TV_STDIN_WAITING);
  // The text is the line, not a command: compiled, it would fail.
  ASSERT_EQ(Exec("e(\r'x"), 0) << b.host.err;
  EXPECT_EQ(TVGetStdinState(), TV_STDIN_IDLE);
  ASSERT_EQ(Exec("disp(double(s))"), 0) << b.host.err;
  // The character codes of the line: e is 101, the parenthesis 40, the quote 39 and x 120. The
  // carriage return, 13, has arrived as 10.
  EXPECT_EQ(b.host.out, "       101        40        10        39       120\n");
}

TEST_F(ExecTest, ALineNobodyTakesIsDroppedAndTheNextTextIsACommandAgain) {
  ASSERT_EQ(Exec("s = fgetl(0);"), 0);
  // The waiting code goes (the host cleaned the stack); the runtime still believes code waits.
  ZIA_CleanStack(b.engine(), 0);
  // The test owns this buffer, so it can overwrite it after the call, which the Exec helper would
  // not allow.
  std::string line = "never read";
  EXPECT_EQ(TV_ExecCommand(&b.tv, line.data(), int64_t(line.size())), 0);
  EXPECT_EQ(TVGetStdinState(), TV_STDIN_IDLE) << "the host's text is not kept";
  // Overwrites the text just handed over. Had the runtime kept a pointer to it, a later read would
  // now find number signs.
  line.assign(line.size(), '#');
  ASSERT_EQ(Exec("disp(3)"), 0);
  EXPECT_EQ(b.host.out, "         3\n");
}

TEST_F(ExecTest, TheConsoleRowServesFdZeroToTopLevelCodeOnly) {
  void* param = &b.tv->fnUserData;
  char buffer[8];
  int64_t count = 0;
  // Two refusals with the same code: a descriptor other than 0, and descriptor 0 without the user
  // data.
  EXPECT_EQ(XF_TVStdinRead(b.engine(), 5, buffer, 8, &count, param), ZIA_ERR_NO_FD);
  EXPECT_EQ(XF_TVStdinRead(b.engine(), 0, buffer, 8, &count, nullptr), ZIA_ERR_NO_FD);
  TVInitFnUserData(&b.tv->fnUserData, -1, b.tv, false);
  // Descriptor and parameter are both right now, yet a read made straight from the test is
  // refused. The state must stay idle, or the next command text would be taken for a console line.
  EXPECT_EQ(XF_TVStdinRead(b.engine(), 0, buffer, 8, &count, param), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(TVGetStdinState(), TV_STDIN_IDLE);
}

TEST_F(ExecTest, ThePromptIsWrittenUnlessCodeWaitsForALine) {
  struct Prompt {
    std::string text;
    static int Write(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* param) {
      // Accepts the prompt descriptor only, which keeps ordinary output out of the recorded text.
      if (fd != ZIA_FD_PROMPT) return ZIA_ERR_NO_FD;
      static_cast<Prompt*>(param)->text.append(bytes, size_t(length));
      return 0;
    }
  } prompt;
  // No count goes with the table; the second row stays all zero and ends it.
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(&Prompt::Write);
  rows[0].parameter = &prompt;
  std::strcpy(rows[0].name, "+write");
  rows[0].flags[0] = 1;
  ASSERT_EQ(ZIA_AddExtensionFunctions(b.engine(), rows, true), 0);
  EXPECT_EQ(TV_GetZIAPtr(b.tv), b.engine());
  EXPECT_FALSE(TV_IsSuspended(b.tv));
  TV_DisplayPrompt(b.tv);
  EXPECT_EQ(prompt.text, "> ");
  // Suspends code on the console, so the prompt call that follows must add nothing. The text x
  // then completes that read, and the next call writes a second prompt.
  ASSERT_EQ(Exec("s = fgetl(0);"), 0);
  TV_DisplayPrompt(b.tv);
  EXPECT_EQ(prompt.text, "> ");
  ASSERT_EQ(Exec("x"), 0);
  TV_DisplayPrompt(b.tv);
  EXPECT_EQ(prompt.text, "> > ");
}

TEST_F(ExecTest, TheThreadTimerRunsPendingEngineWork) {
  EXPECT_EQ(TV_ExecZIAThreads(b.tv), 0) << "nothing pending";
  gNotified.clear();
  ZIANotificationRef ref{};
  ZIA_GetNotificationRef(b.engine(), &ref);
  // Posting only queues the call: the record is still empty afterwards and fills when
  // TV_ExecZIAThreads runs.
  ASSERT_EQ(ZIAPostNotification(&Notified, 7, ref), 1);
  EXPECT_TRUE(gNotified.empty());
  EXPECT_EQ(TV_ExecZIAThreads(b.tv), 0);
  EXPECT_EQ(gNotified, std::vector<int64_t>{7});
}

TEST_F(ExecTest, ExpressionLists) {
  struct Case {
    const char* text;
    int code;
    int calls;
  };
  // A code of -1 stands for any failure. The second row has an expression that would print; since
  // the output must stay empty, the list has to be refused before any of it runs. An empty text
  // succeeds without a callback.
  const Case cases[] = {
      {"1+1", 0, 1},
      {"fprintf('ran'), 2", ZIA_ERR_TOO_MANY_OUTPUTS, 0},
      {"", 0, 0},
      {"nosuchname + 1", -1, 0},
  };
  // Takes the expected display of 2 from a real command, so the number format is not spelled out
  // here.
  ASSERT_EQ(Exec("disp(2)"), 0);
  const std::string shown = b.host.out;
  const int64_t base = Depth();
  for (const Case& k : cases) {
    EvalRecord r;
    b.host.out.clear();
    const int code = TV_EvalExpression(&b.tv, k.text, int64_t(std::strlen(k.text)), &EvalRecord::Take, &r);
    if (k.code >= 0)
      EXPECT_EQ(code, k.code) << k.text;
    else
      EXPECT_NE(code, 0) << k.text;
    EXPECT_EQ(r.calls, k.calls) << k.text;
    EXPECT_EQ(b.host.out, "") << k.text << ": nothing runs but the expression";
    EXPECT_EQ(Depth(), base) << k.text;
    if (r.calls) {
      EXPECT_EQ(r.count, 1);
      EXPECT_EQ(r.text, shown) << "the display of 2";
    }
  }
}

TEST_F(ExecTest, AnAbortedRunIsReportedAsExecutionHalted) {
  struct Polls {
    int n = 0;
    // Lets three polls pass and asks for the abort from the fourth on, so the loop gets to run
    // before it is stopped.
    static int Abort(void* data) { return ++static_cast<Polls*>(data)->n > 3; }
  };
  ASSERT_EQ(Exec("k = 0;"), 0);
  const int64_t base = SettledDepth();
  // The runtime polls between slices (500 left over); the engine polls on its own as well (501).
  for (bool engineToo : {false, true}) {
    SCOPED_TRACE(engineToo);
    Polls polls;
    if (engineToo) {
      TV_SetAbortCallback(b.tv, &Polls::Abort, &polls);
    } else {
      // Sets the fields directly, bypassing TV_SetAbortCallback, so that the runtime alone knows
      // of the callback and its own polling is what ends the loop.
      b.tv->abortCB = &Polls::Abort;
      b.tv->abortData = &polls;
    }
    b.host.err.clear();
    const int code = Exec("while true, k = k + 1; end");
    EXPECT_TRUE(code == ZIA_COME_BACK || (engineToo && code == ZIA_HALTED)) << code;
    EXPECT_NE(b.host.err.find("Execution halted"), std::string::npos) << b.host.err;
    EXPECT_EQ(Depth(), base);
    // An aborted run must still close the plot target, as a finished one does.
    EXPECT_EQ(b.tv->plotTarget.plotInstance, -1);
    // Needed before the next pass: polls is a local of this loop body, and the callback would
    // otherwise keep a pointer to it and abort later commands as well.
    TV_SetAbortCallback(b.tv, nullptr, nullptr);
  }
  b.host.out.clear();
  // Shows that k was advanced before the abort and that the workspace outlived it.
  EXPECT_EQ(Exec("disp(k > 0)"), 0);
  EXPECT_EQ(b.host.out, "true\n");
}

TEST(ExecGrowth, AMemoryCodeGrowsTheBlockAndTheRepeatSucceeds) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  // 300 by 300 gives 90000 elements; as doubles they alone take 720000 of the 1048576 bytes in the
  // block, before z(:) and the sum need room.
  const std::string text = "z = ones(300); disp(sum(z(:)))";
  const int first = TV_ExecCommand(&b.tv, text.data(), int64_t(text.size()));
  // The call grows the block but still returns the memory code; running the text again is left to
  // the caller.
  ASSERT_TRUE(TVIsMemoryError(first)) << first;
  EXPECT_GE(b.growCalls, 1);
  EXPECT_GT(TVCurrentSize(b.tv), int64_t(1) << 20);
  int code = first;
  // One growth need not be enough, so the text is repeated while a memory code comes back, with a
  // limit of eight to keep a failure from looping forever. The single line of output shows that
  // the failed attempts printed nothing.
  for (int repeat = 0; repeat < 8 && TVIsMemoryError(code); ++repeat)
    code = TV_ExecCommand(&b.tv, text.data(), int64_t(text.size()));
  EXPECT_EQ(code, 0) << b.host.err;
  EXPECT_EQ(b.host.out, "     90000\n");
}

TEST_F(ExecTest, NextFigureToRedrawFollowsTheInstanceArray) {
  int64_t ids[3];
  for (int64_t& id : ids) ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  for (int64_t id : ids) TVGetInstance(b.tv, id)->updateFlags = 0;
  TVGetInstance(b.tv, ids[0])->updateFlags = TV_UPDATE_REDRAW;
  TVGetInstance(b.tv, ids[2])->updateFlags = TV_UPDATE_REDRAW | TV_UPDATE_REBUILD;
  // The search starts after the previous id, with -1 meaning from the beginning. The previous
  // instance need not be flagged itself, as with ids[1], but one that does not exist ends the
  // search with -1.
  const struct {
    int64_t previous, next;
  } cases[] = {{-1, ids[0]}, {ids[0], ids[2]}, {ids[1], ids[2]}, {ids[2], -1}, {ids[2] + 10, -1}};
  for (const auto& k : cases) EXPECT_EQ(TV_NextFigureToRedraw(b.tv, k.previous), k.next) << k.previous;
  EXPECT_TRUE(TV_ShouldRedrawFigure(b.tv, ids[0]));
  EXPECT_FALSE(TV_ShouldRedrawFigure(b.tv, ids[1]));
  EXPECT_FALSE(TV_ShouldRedrawFigure(b.tv, ids[2] + 10));
}

TEST_F(ExecTest, TheFlagQueriesReadAndClearTheirBits) {
  int64_t id = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  // A reference into the instance, so each check below sees the bits as the calls leave them.
  int32_t& flags = TVGetInstance(b.tv, id)->updateFlags;
  flags = TV_UPDATE_INIT_RUNNING | TV_UPDATE_HOST_MENUS;
  EXPECT_FALSE(TV_ShouldMakeSubplots(b.tv, id));
  EXPECT_EQ(flags, TV_UPDATE_HOST_MENUS) << "0x200 cleared";
  TV_RequestRedraw(b.tv, id);
  EXPECT_TRUE(TV_ShouldMakeSubplots(b.tv, id));
  EXPECT_TRUE(TV_ShouldUpdateGUI(b.tv, id));
  TV_UpdateGUIDone(b.tv, id);
  EXPECT_FALSE(TV_ShouldUpdateGUI(b.tv, id));
  // Asking whether subplots must be made does not clear the rebuild bit, and finishing the GUI
  // update clears the menu bit alone.
  EXPECT_EQ(flags, TV_UPDATE_REBUILD);
  TV_RequestRedraw(b.tv, id + 1);  // nothing for an instance that does not exist
  EXPECT_FALSE(TV_ShouldMakeSubplots(b.tv, id + 1));
}

TEST_F(ExecTest, AResizeFlagRunsTheResizeHandlersThenTheRebuildInOneUpdate) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  b.host.out.clear();
  EXPECT_EQ(TV_UpdateAllFigures(&b.tv), 0) << "no flag to service";
  EXPECT_EQ(b.host.out, "");
  // No rebuild is requested here, yet draw runs after resize, so the resize itself leads to the
  // rebuild. The redraw bit is left set at the end for the host, which has still to paint.
  TVGetInstance(b.tv, id)->updateFlags = TV_UPDATE_RESIZE | TV_UPDATE_INIT_RUNNING;
  ASSERT_EQ(TV_UpdateAllFigures(&b.tv), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "resize\ndraw\n");
  const int32_t flags = TVGetInstance(b.tv, id)->updateFlags;
  EXPECT_FALSE(flags & (TV_UPDATE_RESIZE | TV_UPDATE_REBUILD | TV_UPDATE_INIT_RUNNING));
  EXPECT_TRUE(flags & TV_UPDATE_REDRAW);
}

TEST_F(ExecTest, AnUpdateResetsInstancesThatAskForIt) {
  const int64_t id = Load(kDoc);
  EXPECT_FALSE(TVGetInstance(b.tv, id)->initialised);
  ASSERT_EQ(TV_UpdateAllFigures(&b.tv), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "draw\n") << "the loaded instance asks for its reset";
  EXPECT_TRUE(TVGetInstance(b.tv, id)->initialised);
  b.host.out.clear();
  TV_RequestRedraw(b.tv, id);
  ASSERT_EQ(TV_UpdateAllFigures(&b.tv), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "draw\n");
  b.host.out.clear();
  // Both bits are set, but the output has no resize line.
  TVGetInstance(b.tv, id)->updateFlags |= TV_UPDATE_RESET | TV_UPDATE_RESIZE;
  ASSERT_EQ(TV_UpdateAllFigures(&b.tv), 0);
  EXPECT_EQ(b.host.out, "draw\n") << "a reset takes the place of the resize handlers";
}

TEST_F(ExecTest, AFigureWithoutDocumentIsNeitherResetNorRebuilt) {
  int64_t figure = -1;
  // Created before the document, so the update reaches it first and has to go on past it.
  ASSERT_EQ(TVNewInstance(b.tv, &figure), 0);
  const int64_t id = Load(kDoc);
  TVGetInstance(b.tv, figure)->updateFlags = TV_UPDATE_RESIZE | TV_UPDATE_REBUILD | TV_UPDATE_REDRAW;
  ASSERT_EQ(TV_UpdateAllFigures(&b.tv), 0) << "the document after it is serviced too";
  EXPECT_EQ(b.host.out, "draw\n");
  EXPECT_TRUE(TVGetInstance(b.tv, id)->initialised);
  // The resize and rebuild requests are dropped because there is no document to run, while the
  // redraw request remains.
  EXPECT_EQ(TVGetInstance(b.tv, figure)->updateFlags, TV_UPDATE_REDRAW) << "still to be shown";
}

TEST_F(ExecTest, ExecutionClosesThePlotTargetAndServicesTheFlags) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  b.tv->currentInstance = id;
  // Out of range for a figure with one subplot; the next command must bring it back to 0 before
  // code can use it.
  b.tv->currentSubplot = 9;
  b.host.out.clear();
  ASSERT_EQ(Exec("disp(1)"), 0) << b.host.err;
  EXPECT_EQ(b.tv->currentSubplot, 0) << "clamped into the grid";
  EXPECT_EQ(b.tv->plotTarget.plotInstance, -1);
  TV_RequestRedraw(b.tv, id);
  ASSERT_EQ(Exec("disp(2)"), 0);
  // The draw line comes after the 2, so the flags are serviced once the command has run. The first
  // command caused no draw, as the reset had left nothing pending.
  EXPECT_EQ(b.host.out, "         1\n         2\ndraw\n");
  b.tv->currentInstance = id + 5;
  EXPECT_EQ(Exec("disp(3)"), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(ExecTest, VariablesByIndexSkipTheSpecialAndHiddenOnes) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  const struct {
    int64_t index;
    const char* name;
    int code;
  } cases[] = {{0, "a", 0}, {1, "b", 0}, {2, "c", 0}, {3, nullptr, TV_ERR_VAR_NOT_FOUND},
               {-1, nullptr, TV_ERR_VAR_NOT_FOUND}};
  // The name is compared only for the rows that succeed; the index just past c and the negative
  // one must both be refused.
  for (const auto& k : cases) {
    const char* name = nullptr;
    EXPECT_EQ(TV_GetTVVariableName(b.tv, id, k.index, &name), k.code) << k.index;
    if (k.name) {
      EXPECT_STREQ(name, k.name);
    }
  }
  const char* name = nullptr;
  EXPECT_EQ(TV_GetTVVariableName(b.tv, id + 1, 0, &name), TV_ERR_NONEXISTENT_INSTANCE);

  ASSERT_EQ(TV_GetTVVariable(b.tv, id, 0), 0);
  EXPECT_EQ(TopReal(), 1) << "a from the init handler";
  // c is made from a; writing a undefines it, and the next read through a handler makes it again.
  ASSERT_EQ(ZIA_PushReal(b.engine(), 4), 0);
  const int64_t base = Depth();
  // Takes the new value from the top of the stack, which is why the depth falls by one.
  ASSERT_EQ(TV_SetTVVariable(b.tv, id, 0), 0);
  EXPECT_EQ(Depth(), base - 1);
  ASSERT_EQ(TV_GetTVVariable(b.tv, id, 0), 0);
  EXPECT_EQ(TopReal(), 4);
}

TEST_F(ExecTest, PublicHandlers) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  int64_t handler = -1;
  EXPECT_EQ(GetFNBlockOfPublicHandler(b.tv, id, "twice", 5, &handler), 0);
  EXPECT_GT(handler, 0);
  // A handler name must match over its full length; a leading part such as "twic" finds nothing.
  EXPECT_EQ(GetFNBlockOfPublicHandler(b.tv, id, "twic", 4, &handler), TV_ERR_UNDEF_ELEMENT);
  EXPECT_EQ(GetFNBlockOfPublicHandler(b.tv, id + 1, "twice", 5, &handler), TV_ERR_NONEXISTENT_INSTANCE);

  const int64_t base = Depth();
  TVGetInstance(b.tv, id)->updateFlags = 0;
  ASSERT_EQ(ZIA_PushReal(b.engine(), 21), 0);
  // With -1 the handler decides how many outputs it gives, and the number comes back in nOut.
  int64_t nOut = -1;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "twice", 1, &nOut), 0) << b.host.err;
  EXPECT_EQ(nOut, 1) << "the _xdata output";
  // The base was taken before the argument was pushed, so one object more means that 21 was
  // consumed and a single result left.
  ASSERT_EQ(Depth(), base + 1);
  EXPECT_EQ(TopReal(), 42);
  ASSERT_EQ(TV_GetTVVariable(b.tv, id, 1), 0);
  EXPECT_EQ(TopReal(), 7) << "b assigned";
  EXPECT_TRUE(TVGetInstance(b.tv, id)->updateFlags & TV_UPDATE_REBUILD);
  EXPECT_EQ(b.tv->fnUserData.instance, -1);

  nOut = -1;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "quiet", 0, &nOut), 0) << b.host.err;
  EXPECT_EQ(nOut, 0);
  EXPECT_EQ(Depth(), base);
  ASSERT_EQ(TV_GetTVVariable(b.tv, id, 1), 0);
  EXPECT_EQ(TopReal(), 5);
  // Now one output is demanded from a handler that assigns no _xdata. The call still succeeds and
  // leaves a matrix, which has to be removed to restore the depth.
  nOut = 1;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "quiet", 0, &nOut), 0);
  ASSERT_EQ(Depth(), base + 1);
  EXPECT_TRUE(ZIA_IsMatrix(b.engine(), 0));
  ZIA_RemoveObjects(b.engine(), 0, 1);
  EXPECT_EQ(TV_CallPublicHandler(b.tv, id, "nothing", 0, &nOut), TV_ERR_UNDEF_ELEMENT);
  EXPECT_EQ(Depth(), base);
}

// A handler is no function: eval in it reads and assigns the command window's variables, as code typed there
// does. A function it calls that has no variables of its own has none for eval, not the window's.
TEST_F(ExecTest, EvalInAHandlerWorksOnTheWindowsVariablesAndInAFunctionOnItsOwn) {
  const int64_t id = Load("variable a\n"
                          "functions {@\nfunction nov()\n  eval('k = 0;');\nend\n"
                          "function r = reads()\n  r = eval('k');\nend\n@}\n"
                          "publichandler \"read\" _xdata = eval('k + 1')\n"
                          "publichandler \"write\" eval('k = 5;')\n"
                          "publichandler \"exists\" _xdata = exist('k')\n"
                          "publichandler \"nov\" nov()\n"
                          "publichandler \"reads\" _xdata = reads()\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  ASSERT_EQ(Exec("k = 41;"), 0) << b.host.err;
  int64_t nOut = 1;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "read", 0, &nOut), 0) << b.host.err;
  EXPECT_EQ(TopReal(), 42);
  nOut = 1;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "exists", 0, &nOut), 0) << b.host.err;
  // Popped as a predicate and not through TopReal, because exist gives a logical value.
  uint8_t exists = 0;
  ASSERT_EQ(ZIA_PopPredicate(b.engine(), &exists), 0);
  EXPECT_EQ(exists, 1);
  nOut = 0;
  ASSERT_EQ(TV_CallPublicHandler(b.tv, id, "write", 0, &nOut), 0) << b.host.err;
  b.host.err.clear();
  nOut = 0;
  // The function nov has no variables, so its eval finds no place for k and fails instead of
  // falling back to the window's k.
  EXPECT_EQ(TV_CallPublicHandler(b.tv, id, "nov", 0, &nOut), ZIA_ERR_VAR_TABLE_OVERFLOW);
  nOut = 1;
  EXPECT_NE(TV_CallPublicHandler(b.tv, id, "reads", 0, &nOut), 0) << "k is no variable of reads";
  ASSERT_EQ(Exec("disp(k)"), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "         5\n") << "written by the handler, not by nov";
}

TEST_F(ExecTest, CodeCallsAPublicHandlerOfAnotherInstance) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  const std::string call = "disp(tvcall(" + std::to_string(id) + ", 'twice', 5))";
  ASSERT_EQ(Exec(call), 0) << b.host.err;
  // Searches for the result, since the output may also hold what the document's draw handler
  // printed.
  EXPECT_NE(b.host.out.find("    10\n"), std::string::npos) << b.host.out;
  // From a handler of another document: the handler reads its own document's variables and runs in its
  // library; the caller's variables are read again after the call.
  const std::string caller = "variable a, got\ninit a = 100\ninit got = tvcall(" + std::to_string(id) +
                             ", 'twice', 3) + tvcall(" + std::to_string(id) + ", 'plusa', 10) + a\n";
  const int64_t other = Load(caller.c_str(), "caller.tv");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, other), 0) << b.host.err;
  ASSERT_EQ(TV_GetTVVariable(b.tv, other, 1), 0);
  // Twice 3 is 6, plusa adds the target's a of 1 to 10 and gives 11, and the caller's own a is
  // 100, so got is 117. Had plusa read the caller's a, its part would have been 110.
  EXPECT_EQ(TopReal(), 6 + 11 + 100);
  ASSERT_EQ(TV_GetTVVariable(b.tv, id, 1), 0);
  EXPECT_EQ(TopReal(), 7) << "the target's b";
  // From code, an unknown instance gives the invalid figure ID code, where the host calls above
  // return TV_ERR_NONEXISTENT_INSTANCE.
  EXPECT_EQ(Exec("tvcall(" + std::to_string(other + 1) + ", 'twice', 5)"), 10046);
  EXPECT_EQ(Exec("tvcall(" + std::to_string(id) + ", 'none')"), TV_ERR_UNDEF_ELEMENT);
}

// A public handler runs in its own document's sandbox mode: a trusted caller lends it none of its rights.
TEST_F(ExecTest, APublicHandlerRunsSandboxedWhenItsDocumentIsWhoeverCallsIt) {
  const int64_t id = Load("variable a\npublichandler \"home\" _xdata = getenv('HOME')\n"
                          "publichandler \"sum\" _xdata = _xdata + 1\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  const std::string target = std::to_string(id);
  // The caller is the same plain command each time and only the target's mode changes. The last
  // row shows that a sandboxed handler still runs when it needs nothing that is barred.
  struct Case {
    bool sandboxed;
    const char* call;
    int code;
  } cases[] = {
      {false, "tvcall(T, 'home');", 0},
      {true, "tvcall(T, 'home');", ZIA_ERR_SANDBOX},
      {true, "disp(tvcall(T, 'sum', 2))", 0},
  };
  for (const Case& c : cases) {
    TV_SetInstanceSandboxMode(b.tv, id, c.sandboxed);
    std::string call = c.call;
    // Puts the id in place of the capital T; the search respects case, so the t of tvcall is not
    // hit.
    call.replace(call.find('T'), 1, target);
    EXPECT_EQ(Exec(call), c.code) << call << " sandboxed " << c.sandboxed;
  }
  EXPECT_EQ(b.host.out, "         3\n");
}

}  // namespace
