// Error location, function names, frame queries and catching, on hand-built frames.
#include "errors_fixture.h"

namespace {

using ErrorLocation = ErrorsFixture;

ZIATestFrame FromHost(int64_t fn, int64_t line) {
  ZIATestFrame f;
  f.returnKind = ZIA_FRAME_KIND_FROM_HOST, f.fn = fn, f.line = line;
  return f;
}
// Leaves the return kind at the default of ZIATestFrame, which stands for a frame entered from
// running code, the counterpart of FromHost.
ZIATestFrame Called(int64_t fn, int64_t line) {
  ZIATestFrame f;
  f.fn = fn, f.line = line;
  return f;
}

TEST_F(ErrorLocation, WithoutFrameOnlyTheGivenLine) {
  ZIA_SetErrorInfo(ctx, 21, 5);
  EXPECT_EQ(ctx->errorCode, 21);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 5);
  ZIA_SetErrorInfo(ctx, 22, 0);
  EXPECT_EQ(ctx->errorLine, -1);
}

TEST_F(ErrorLocation, BaseWorkspaceReadsAsTheBaseEntry) {
  ZIA_CreateBaseWorkspace(ctx);
  ZIA_SetErrorInfo(ctx, 21, 3);
  EXPECT_EQ(ctx->errorFunction, 0);
  EXPECT_EQ(ctx->errorLine, 3);
  char name[66];
  // The return value is the line. A null buffer of size 0 leaves out the symbol.
  EXPECT_EQ(ZIA_GetErrorInfo(ctx, name, sizeof name, nullptr, 0), 3);
  EXPECT_STREQ(name, "(base)");
}

TEST_F(ErrorLocation, StepsBackOverExpressionFramesToTheFunction) {
  const int64_t g = AddFunction("g");
  PushFrame(FromHost(ZIA_FN_NONE, 2));
  PushFrame(Called(g, 7));
  PushFrame(Called(ZIA_FN_NONE, 40));  // eval code inside g
  ZIA_SetErrorInfo(ctx, 21, 0);
  EXPECT_EQ(ctx->errorFunction, g);
  EXPECT_EQ(ctx->errorLine, 7);
  ZIA_SetErrorInfo(ctx, 21, 9);
  EXPECT_EQ(ctx->errorLine, 9);

  // Code the host entered is a location of its own.
  ctx->descUsed = 0, ctx->currentFrame = -1;
  // Both the stack top and the current frame were reset, so this frame is the first one again and
  // has nothing to step back to.
  PushFrame(FromHost(ZIA_FN_NONE, 4));
  ZIA_SetErrorInfo(ctx, 21, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 4);
}

TEST_F(ErrorLocation, ThrowAsCallerNamesTheFunctionAndReportsItsCaller) {
  const int64_t f = AddFunction("f");
  const int64_t g = AddFunction("g");
  PushFrame(FromHost(ZIA_FN_NONE, 2));
  PushFrame(Called(f, 4));
  PushFrame(Called(g, 7));
  // Asks for the error to be reported at the caller: the top function g becomes the symbol, and
  // the location is taken from f below it.
  ctx->symbolFlag = 1;
  ZIA_SetErrorInfo(ctx, 10, 0);
  EXPECT_STREQ(ctx->errorSymbol, "g");
  EXPECT_EQ(ctx->errorFunction, f);
  EXPECT_EQ(ctx->errorLine, 4);

  // A symbol already set stays, and so does the location.
  ZIA_SetErrorInfo(ctx, 10, 0);
  EXPECT_EQ(ctx->errorFunction, g);

  // Halts never take a symbol.
  ctx->errorSymbol[0] = 0;
  // The symbol was cleared first, so that the halt code is the one reason left for keeping the
  // location at g.
  ZIA_SetErrorInfo(ctx, ZIA_HALTED, 0);
  EXPECT_STREQ(ctx->errorSymbol, "");
  EXPECT_EQ(ctx->errorFunction, g);

  // A function the host called has no caller to report.
  ctx->descUsed = 0, ctx->currentFrame = -1;
  PushFrame(FromHost(g, 3));
  ZIA_SetErrorInfo(ctx, 10, 0);
  // The name is still taken as symbol, but the location can't move below a frame entered from the
  // host.
  EXPECT_STREQ(ctx->errorSymbol, "g");
  EXPECT_EQ(ctx->errorFunction, g);
  EXPECT_EQ(ctx->errorLine, 3);

  ZIA_ResetErrorInfo(ctx);
  EXPECT_EQ(ctx->errorCode, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  // After a reset the line is 0, not the -1 that stands for an unknown line.
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_STREQ(ctx->errorSymbol, "");
}

TEST_F(ErrorLocation, ThrowAsCallerFromAnInlineFunction) {
  const int64_t f = AddFunction("f");
  PushFrame(FromHost(f, 2));
  PushFrame(Called(ZIA_FN_NONE, 5));  // the caller's expression frame is skipped too
  PushFrame(Called(ZIA_FN_INLINE, 1));
  ctx->symbolFlag = 1;
  ZIA_SetErrorInfo(ctx, 10, 0);
  EXPECT_STREQ(ctx->errorSymbol, "(inline)");
  EXPECT_EQ(ctx->errorFunction, f);
  EXPECT_EQ(ctx->errorLine, 2);
}

TEST_F(ErrorLocation, SymbolIsBounded) {
  const std::string longText(100, 's');
  ZIA_SetErrorSymbol(ctx, longText.c_str(), -1);
  // The stored symbol is cut at 67 of the 100 characters, a wider limit than the one for reading
  // it back.
  EXPECT_EQ(std::string(ctx->errorSymbol), std::string(67, 's'));
  char symbol[66];
  ZIA_GetErrorInfo(ctx, nullptr, 0, symbol, sizeof symbol);
  EXPECT_EQ(std::string(symbol), std::string(32, 's'));  // the location shows at most 32
  // A length of -1 reads up to the terminator; any other length, as 2 here, takes that many
  // characters.
  ZIA_SetErrorSymbol(ctx, "abc", 2);
  EXPECT_STREQ(ctx->errorSymbol, "ab");
  ZIA_SetErrorSymbol(ctx, " x", -1);
  ZIA_GetErrorInfo(ctx, nullptr, 0, symbol, sizeof symbol);
  EXPECT_STREQ(symbol, "");  // not copied: first character is not above the blank
  ZIA_SetErrorSymbol(ctx, nullptr, 0);
  EXPECT_STREQ(ctx->errorSymbol, "");
}

// Compares the plain name with the full one, which puts the library and a slash, or the class and
// two colons, in front. A private function gets a dot before its name. The last case is the first
// index past the used table, which returns an error and empty names.
TEST_F(ErrorLocation, FunctionNames) {
  const int64_t lib = AddLibrary("mylib");
  const int64_t f = AddFunction("f");
  const int64_t g = AddFunction("g", lib);
  const int64_t p = AddFunction("p", lib, ZIA_FN_PRIVATE | ZIA_FN_HIDE_IMPL);
  const int64_t m = AddFunction("m", lib, 0, "Cls");
  const int64_t c = AddFunction("plus", 0, 0, "Cls");
  struct Case {
    int64_t index;
    int code;
    const char* own;
    const char* full;
  };
  const Case cases[] = {
      {-1, 0, "(none)", "(none)"},
      {-2, 0, "(none)", "(inline)"},
      {-7, 0, "(none)", "(none)"},
      {0, 0, "(base)", "(base)"},
      {lib, 0, "(base)", "(base)"},  // a library entry names no function
      {f, 0, "f", "f"},
      {g, 0, "g", "mylib/g"},
      {p, 0, "p", "mylib/.p"},
      {m, 0, "m", "mylib/Cls::m"},
      {c, 0, "plus", "Cls::plus"},
      {ctx->fnTableUsed, ZIA_ERR_UNDEF_FUN, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    const char* own;
    int64_t n;
    EXPECT_EQ(ZIAGetFunctionName(ctx, k.index, &own, &n), k.code);
    // Built from pointer and length, so the test doesn't depend on a terminator after the name.
    EXPECT_EQ(std::string(own, size_t(n)), k.own);
    char full[64];
    EXPECT_EQ(ZIAGetFullFunctionName(ctx, k.index, full, sizeof full, &n), k.code);
    EXPECT_STREQ(full, k.full);
    EXPECT_EQ(n, int64_t(std::strlen(k.full)));
  }
  char small[6];
  int64_t n;
  ZIAGetFullFunctionName(ctx, m, small, sizeof small, &n);
  // Six bytes hold five characters and the terminator. The length returned is that of the cut
  // text, 5, not the 12 of "mylib/Cls::m".
  EXPECT_STREQ(small, "mylib");
  EXPECT_EQ(n, 5);

  // The error location of -1 has an empty name.
  ctx->errorFunction = -1;
  // The question mark shows that the empty name is really written and the buffer not just left
  // alone.
  char name[66] = "?";
  ZIA_GetErrorInfo(ctx, name, sizeof name, nullptr, 0);
  EXPECT_STREQ(name, "");
}

// --- Frame queries ---------------------------------------------------------------------------

using FrameQuery = ErrorsFixture;

TEST_F(FrameQuery, NamesOfLocalVariables) {
  EXPECT_EQ(ZIAGetName(ctx, 0), nullptr);  // no frame
  ZIA_CreateBaseWorkspace(ctx);
  EXPECT_STREQ(ZIAGetName(ctx, 0), "ans");
  EXPECT_EQ(ZIAGetName(ctx, 1), nullptr);  // only one variable in use
  EXPECT_EQ(ZIAGetName(ctx, -1), nullptr);

  // Names in the code area, 32 bytes each, found from an expression frame above the function.
  ZIAUnit* code = ZIACodeArea(ctx);
  // The names start behind 16 units for each possible function entry, so that they stay clear of
  // the entry added below.
  const int64_t tableUnits = 16 * ctx->fnTableCapacity + 8;
  char* table = reinterpret_cast<char*>(code + tableUnits);
  std::memset(table, 0, 64);
  std::strcpy(table, "alpha");
  std::strcpy(table + 32, "beta");
  ZIATestFrame fn = Called(AddFunction("f"), 1);
  fn.nVars = 2, fn.names = tableUnits;
  PushFrame(fn);
  // This frame has no variables of its own, so the lookup goes on to the frame of f. Two names are
  // in use there, and index 2 finds nothing.
  PushFrame(Called(ZIA_FN_NONE, 1));
  EXPECT_STREQ(ZIAGetName(ctx, 1), "beta");
  EXPECT_EQ(ZIAGetName(ctx, 2), nullptr);

  // Named slots: the names follow the slot area.
  ZIATestFrame named = Called(ZIA_FN_NONE, 1);
  named.nVars = 1, named.namedSlots = 3, named.names = 0;
  const int64_t pos = PushFrame(named);
  // The names start after all three slots, although just one is in use: the place depends on
  // namedSlots, not on nVars.
  std::strcpy(reinterpret_cast<char*>(ZIADescStack(ctx) + pos + ZIA_FRAME_FIXED_WORDS + 3), "v");
  EXPECT_STREQ(ZIAGetName(ctx, 0), "v");

  // Names inside a value on the data stack, kept relative to the stack's base.
  ZIATestFrame inl = Called(ZIA_FN_INLINE, 1);
  // A negative value is a byte offset from the base of the data stack: -16 means 16 bytes, the two
  // words added below.
  inl.nVars = 1, inl.names = -16;
  PushFrame(inl);
  std::strcpy(reinterpret_cast<char*>(ZIADataStack(ctx) + 2), "w");
  EXPECT_STREQ(ZIAGetName(ctx, 0), "w");

  ZIATestFrame none = Called(ZIA_FN_NONE, 1);
  // The value -1 is kept for a frame without names, so the result is null even though variable 0
  // exists.
  none.nVars = 1, none.names = -1;
  PushFrame(none);
  EXPECT_EQ(ZIAGetName(ctx, 0), nullptr);
}

TEST_F(FrameQuery, HiddenImplementationAmongFramesEnteredFromCode) {
  const int64_t h = AddFunction("h", 0, ZIA_FN_HIDE_IMPL);
  const int64_t v = AddFunction("v");
  EXPECT_FALSE(ZIAIsInHiddenImplFunction(ctx));
  ZIA_CreateBaseWorkspace(ctx);
  PushFrame(Called(h, 1));
  PushFrame(Called(v, 1));
  // The hidden function needn't be on top: the search goes from v down to its caller h. Setting
  // ignorePrivate turns the answer off without any change to the frames.
  EXPECT_TRUE(ZIAIsInHiddenImplFunction(ctx));
  ctx->ignorePrivate = 1;
  EXPECT_FALSE(ZIAIsInHiddenImplFunction(ctx));
  ctx->ignorePrivate = 0;

  // A host-entered frame ends the search, and is not itself looked at.
  ctx->descUsed = 0, ctx->currentFrame = -1;
  PushFrame(Called(h, 1));
  PushFrame(FromHost(v, 1));
  PushFrame(Called(v, 1));
  // The hidden h lies below the frame of the host call and is not reached.
  EXPECT_FALSE(ZIAIsInHiddenImplFunction(ctx));
  ctx->descUsed = 0, ctx->currentFrame = -1;
  PushFrame(FromHost(h, 1));
  EXPECT_FALSE(ZIAIsInHiddenImplFunction(ctx));
}

// --- Catching ---------------------------------------------------------------------------------------

struct ErrorCatch : ErrorsFixture {
  // Adds a handler to a copy of the given frame, so it can be combined with Called or FromHost.
  // The depth is the number of stacked values that the frame keeps when its handler starts.
  ZIATestFrame Handler(ZIATestFrame f, int64_t offset, int64_t depth = 0) {
    f.catchKind = ZIA_AREA_CODE, f.catchOffset = offset, f.catchDepth = depth;
    return f;
  }
};

TEST_F(ErrorCatch, NoFrameOrNoHandler) {
  ZIAProgramCounter pc{};
  EXPECT_FALSE(ZIACatch(ctx, false, &pc));
  ZIA_CreateBaseWorkspace(ctx);
  EXPECT_FALSE(ZIACatch(ctx, false, &pc));
  PushFrame(Called(AddFunction("f"), 3));
  // A null program counter only asks whether a handler exists; with a program counter, a
  // successful call also unwinds.
  EXPECT_FALSE(ZIACatch(ctx, false, nullptr));
}

TEST_F(ErrorCatch, BaseWorkspaceHandler) {
  ZIA_CreateBaseWorkspace(ctx);
  int64_t* base = ZIADescStack(ctx);
  // The base workspace is the first frame on the descriptor stack, so its fields are set directly
  // from the stack's start.
  base[ZIA_FR_CATCH_KIND] = ZIA_AREA_DATA_STACK, base[ZIA_FR_CATCH_OFFSET] = 24;
  ZIAProgramCounter pc{};
  EXPECT_TRUE(ZIACatch(ctx, false, &pc));
  EXPECT_EQ(pc.areaKind, ZIA_AREA_DATA_STACK);
  EXPECT_EQ(pc.offset, 24);
  base[ZIA_FR_SANDBOX] = 1;
  // True stands for a security violation, which a handler in a sandboxed frame may not take. The
  // same handler still takes an ordinary error.
  EXPECT_FALSE(ZIACatch(ctx, true, nullptr));
  EXPECT_TRUE(ZIACatch(ctx, false, nullptr));
}

TEST_F(ErrorCatch, UnwindsToTheHandlerFreeingSlotsAndValues) {
  ZIA_CreateBaseWorkspace(ctx);
  const int64_t f = AddFunction("f");
  const int64_t g = AddFunction("g");
  PushFrame(FromHost(ZIA_FN_NONE, 1));
  PushValue(1);  // below the handler's frame: not touched
  // With a depth of 1, the first value pushed after this frame survives and the second doesn't.
  ZIATestFrame tf = Handler(Called(f, 5), 40, 1);
  tf.nVars = 2;
  const int64_t t = PushFrame(tf);
  const int64_t tSlot = FillSlot(t, 0);
  PushValue(2);  // kept: the handler's enclosing block
  PushValue(3);  // dropped
  ZIATestFrame gf = Called(g, 9);
  gf.nVars = 2;
  const int64_t u = PushFrame(gf);
  const int64_t uSlot0 = FillSlot(u, 0), uSlot1 = FillSlot(u, 1);
  PushValue(4);
  PushValue(5);
  PushFrame(Called(ZIA_FN_NONE, 9));  // expression frame, no variables
  PushValue(6);

  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_TRUE(ZIACatch(ctx, false, nullptr));  // only asking changes nothing
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  ZIAProgramCounter pc{};
  // Set to 1 so that the 0 expected below shows that the catch resets it.
  pc.simple = 1;
  ASSERT_TRUE(ZIACatch(ctx, false, &pc));
  EXPECT_EQ(pc.areaKind, ZIA_AREA_CODE);
  EXPECT_EQ(pc.simple, 0);
  EXPECT_EQ(pc.offset, 40);
  EXPECT_EQ(ctx->currentFrame, t);
  // Above the handler's frame remain its two variable slots and one descriptor of three words. On
  // the data stack remain the one word from below the frame and the two words of the kept value.
  EXPECT_EQ(ctx->descUsed, t + ZIA_FRAME_FIXED_WORDS + 2 + 3);
  EXPECT_EQ(ctx->dataUsed, 1 + 2);
  EXPECT_FALSE(BlockInUse(uSlot0));
  EXPECT_FALSE(BlockInUse(uSlot1));
  // The slot of the dropped frame is set to -1 when its block is freed, so the old stack words no
  // longer refer to a freed block.
  EXPECT_EQ(ZIADescStack(ctx)[u + ZIA_FRAME_FIXED_WORDS], -1);
  EXPECT_TRUE(BlockInUse(tSlot));  // the handler's variables stay
}

TEST_F(ErrorCatch, KeepsTheFramesOwnCodeValues) {
  ZIATestFrame tf = Handler(FromHost(ZIA_FN_NONE, 1), 8);
  // The first value of such a frame is its own code, and the handler needs it to go on. It stays
  // in addition to the catch depth, which is 0 here.
  tf.ownCode = 1, tf.namedSlots = 2, tf.nVars = 1;
  const int64_t t = PushFrame(tf);
  PushValue(7);  // the frame's compiled code
  PushValue(2);
  PushValue(3);
  ZIAProgramCounter pc{};
  ASSERT_TRUE(ZIACatch(ctx, false, &pc));
  // A named slot takes five words, one for the slot and four for its 32-byte name, so two slots
  // take ten. The three words after them are the descriptor of the code value.
  EXPECT_EQ(ctx->descUsed, t + ZIA_FRAME_FIXED_WORDS + 5 * 2 + 3);
  EXPECT_EQ(ctx->dataUsed, 7);
}

// A handler starts with the values its frame stacked before the try: a frame that holds fewer (damaged code)
// takes no error, and nothing changes.
TEST_F(ErrorCatch, AFrameHoldingFewerValuesThanItsHandlerKeepsTakesNoError) {
  ZIA_CreateBaseWorkspace(ctx);
  const int64_t t = PushFrame(Handler(Called(AddFunction("f"), 5), 40, 2));
  PushValue(2);  // one of the two values the handler keeps
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ZIAProgramCounter pc{};
  EXPECT_FALSE(ZIACatch(ctx, false, &pc));
  EXPECT_FALSE(ZIACatch(ctx, false, nullptr));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // With the second value the frame holds what its handler expects, and the same call now
  // succeeds.
  PushValue(3);
  ASSERT_TRUE(ZIACatch(ctx, false, &pc));
  EXPECT_EQ(ctx->currentFrame, t);
  EXPECT_EQ(pc.offset, 40);
}

TEST_F(ErrorCatch, NeverPastAFrameEnteredFromTheHost) {
  ZIA_CreateBaseWorkspace(ctx);
  // The base workspace gets a handler that could take the error, so it is the host's frame in
  // between that stops the search.
  ZIADescStack(ctx)[ZIA_FR_CATCH_KIND] = ZIA_AREA_CODE;
  PushFrame(FromHost(ZIA_FN_NONE, 1));
  ZIATestFrame callee = Called(AddFunction("f"), 2);
  callee.nVars = 1;
  const int64_t pos = PushFrame(callee);
  // A filled slot shows whether a failed search frees anything: its block must still be in use
  // afterwards.
  const int64_t slot = FillSlot(pos, 0);
  PushValue(2);
  // Nothing takes the error: the frames stay as they were for the traceback.
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ZIAProgramCounter pc{};
  EXPECT_FALSE(ZIACatch(ctx, false, &pc));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_TRUE(BlockInUse(slot));
}

TEST_F(ErrorCatch, SecurityViolationsPassSandboxedHandlers) {
  ZIA_CreateBaseWorkspace(ctx);
  ZIADescStack(ctx)[ZIA_FR_CATCH_KIND] = ZIA_AREA_CODE;
  ZIADescStack(ctx)[ZIA_FR_CATCH_OFFSET] = 16;
  ZIATestFrame sandboxed = Handler(Called(ZIA_FN_NONE, 1), 80);
  sandboxed.sandbox = 1;
  const int64_t s = PushFrame(sandboxed);
  ZIATestFrame callee = Called(AddFunction("f"), 2);
  callee.sandbox = 1;
  PushFrame(callee);

  ZIAProgramCounter pc{};
  // Asking for an ordinary error first shows that a handler is found without changing the frames
  // needed by the next call.
  EXPECT_TRUE(ZIACatch(ctx, false, nullptr));
  ASSERT_TRUE(ZIACatch(ctx, true, &pc));  // 403: the first handler outside the sandbox
  EXPECT_EQ(pc.offset, 16);
  EXPECT_EQ(ctx->currentFrame, 0);
  // The unwinding removed both sandboxed frames, and only the base workspace is left.
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS);

  // An ordinary error is caught by the sandboxed frame.
  ctx->currentFrame = 0;
  // The frames are pushed again in the same order on the same stack top, so the handler's frame
  // lies at position s as before.
  PushFrame(sandboxed);
  PushFrame(callee);
  ASSERT_TRUE(ZIACatch(ctx, false, &pc));
  EXPECT_EQ(pc.offset, 80);
  EXPECT_EQ(ctx->currentFrame, s);
}

TEST_F(ErrorCatch, BrokenBackLinkEndsTheSearch) {
  PushFrame(Called(ZIA_FN_NONE, 1));
  // The frame lies at position 0, so this link leads back to itself. A link that doesn't lead
  // further down must end the search, or it would go round forever.
  ZIADescStack(ctx)[ZIA_FR_BACK_LINK] = 0;
  EXPECT_FALSE(ZIACatch(ctx, false, nullptr));
}

}  // namespace
