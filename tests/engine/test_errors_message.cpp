// Message blocks in variable memory: storing, reading, activating and formatting error messages.
#include "errors_fixture.h"

namespace {

using ErrorMessage = ErrorsFixture;

// Stores texts of growing length under one code and checks the size and content of each block. The
// lengths sit on both sides of a step in size: 4 gives floor(15 / 8) + 2 = 3 words, 5 gives
// floor(16 / 8) + 2 = 4, and the same step comes again between 12 and 13.
TEST_F(ErrorMessage, BlockHoldsCodeAndTextInComputedSize) {
  struct Case {
    int64_t length;
    int64_t words;  // floor((length + 11) / 8) + 2
  };
  const Case cases[] = {{0, 3}, {4, 3}, {5, 4}, {12, 4}, {13, 5}, {100, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(size_t(c.length), 'm');
    EXPECT_EQ(ZIA_SetErrorMessage(ctx, 21, text.c_str(), c.length, false), 0);
    // pendingMessage is the index of the block's first payload word. The header is the word before
    // it, which is why the check below reads index - 1.
    const int64_t index = ctx->pendingMessage;
    ASSERT_GT(index, 0);
    EXPECT_EQ(BlockWords(index), c.words);
    EXPECT_FALSE(ZIAVarMem(ctx)[index - 1] & int64_t(ZIA_HEAP_VALUE));  // raw storage, not a value
    // The code is kept as a double in the first word; the text starts in the word after it.
    EXPECT_EQ(ZIALoadDouble(ZIAVarMem(ctx) + index), 21.0);
    EXPECT_EQ(PendingText(), text);
  }
  // Each store freed the block before: only the last one is in use.
  EXPECT_EQ(ZIAVarDataUsed(ctx), 15 + 1);
}

// A null text makes the store look up the table's message for the code and keep a copy of it in
// the block.
TEST_F(ErrorMessage, StoreWithoutTextTakesTheTableMessage) {
  ZIA_SetErrorMessage(ctx, 21, nullptr, -1, false);
  EXPECT_EQ(PendingText(), "Bad size");
  EXPECT_EQ(ctx->errorCode, 21);
  // A code that has no message of its own still gets a block, with the general text "Error".
  ZIA_SetErrorMessage(ctx, 4242, nullptr, -1, false);
  EXPECT_EQ(PendingText(), "Error");
  // Code 0 without text only discards the pending message.
  const int64_t old = ctx->pendingMessage;
  // The old index is saved first because this call sets pendingMessage to -1, and the freed block
  // could not be checked afterwards.
  ZIA_SetErrorMessage(ctx, 0, nullptr, -1, false);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_FALSE(BlockInUse(old));
  ZIA_SetErrorMessage(ctx, 0, "note", -1, false);
  EXPECT_EQ(PendingText(), "note");
}

// The source text lies inside the block that the store is about to replace, so the store may not
// lose the old text before it has copied it.
TEST_F(ErrorMessage, TextFromThePendingBlockItselfSurvives) {
  ZIA_SetErrorMessage(ctx, 21, "hello world", -1, false);
  // Adding 1 skips the word that holds the code.
  const char* own = reinterpret_cast<const char*>(ZIAVarMem(ctx) + ctx->pendingMessage + 1);
  ZIA_SetErrorMessage(ctx, 22, own, -1, false);
  EXPECT_EQ(PendingText(), "hello world");
  // The used count is one block and its header word, which shows that the former block was freed
  // and no temporary copy stayed behind.
  EXPECT_EQ(ZIAVarDataUsed(ctx), BlockWords(ctx->pendingMessage) + 1);
}

// A message that finds no room is dropped, but the store still returns 0 and records the code, so
// reporting an error does not itself fail for lack of memory.
TEST_F(ErrorMessage, OutOfVariableMemoryLosesTheMessageSilently) {
  ZIA_SetErrorMessage(ctx, 21, "abc", -1, false);  // 3 words, freed by the next store
  int64_t filler = 0;
  // Taking the largest free block leaves the 3-word block of "abc" as the place a later store can
  // reuse.
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr), false, &filler), 0);
  // 200 characters need floor(211 / 8) + 2 = 28 words, far more than the 3 that are given back.
  const std::string longText(200, 'x');
  EXPECT_EQ(ZIA_SetErrorMessage(ctx, 21, longText.c_str(), -1, false), 0);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(ctx->errorCode, 21);
  EXPECT_EQ(Message(21, true), "Bad size");  // the table's message shows instead
  // A short message still fits into the block the lost one freed.
  ZIA_SetErrorMessage(ctx, 21, "ab", -1, false);
  // Two characters need floor(13 / 8) + 2 = 3 words, exactly the size of the block freed before.
  EXPECT_EQ(PendingText(), "ab");
}

// Walks through the sources a read can take its text from. The order of the steps matters, since
// each read works on the pending and active blocks that the earlier ones left.
TEST_F(ErrorMessage, ReadingChoosesPendingActiveOrTable) {
  // activate with a pending block: it becomes active and the former active block is freed.
  ZIA_SetErrorMessage(ctx, 21, "first", -1, false);
  EXPECT_EQ(Message(21, true), "first");
  const int64_t firstBlock = ctx->activeMessage;
  EXPECT_EQ(ctx->pendingMessage, -1);
  ZIA_SetErrorMessage(ctx, 21, "second", -1, false);
  EXPECT_EQ(Message(21, true), "second");
  EXPECT_FALSE(BlockInUse(firstBlock));

  struct Case {
    int code;
    bool activate;
    const char* expected;
  };
  // The active text "second" stays in place through all of these reads: the first row passes over
  // it without freeing it, and later rows still find it.
  const Case cases[] = {
      {21, true, "Bad size"},  // positive code, nothing pending: the table, not the old active text
      {10, true, "second"},    // user errors and identifiers keep their own text
      {-7, true, "second"},
      {29, false, "second"},   // reading without activating: the active text
      {0, true, ""},
      {9999, true, ""},        // no row: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Message(c.code, c.activate), c.expected);
  }
  // Without any block, code 0 and unknown codes give nothing even when reading passively.
  ZIAActivateErrorMessage(ctx);
  // Activating with nothing pending clears the active message too, so the passive read of 29 below
  // now gives the table's text instead of "second".
  EXPECT_EQ(ctx->activeMessage, -1);
  EXPECT_EQ(Message(29, false), "Index out of range");
  EXPECT_EQ(Message(0, false), "");
}

// The length given back counts the characters copied, without the closing NUL. A buffer of 4 bytes
// takes "Bad" and the NUL, so n is 3.
TEST_F(ErrorMessage, CopiesAreCutToTheBuffer) {
  char buf[4] = {'?', '?', '?', '?'};
  int64_t n = -1;
  ZIA_GetErrorMessage(ctx, 21, false, buf, sizeof buf, &n);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(buf, "Bad");
  // With a single byte there is room for the NUL only, so n is 0 and the buffer holds an empty
  // string.
  ZIA_GetErrorMessage(ctx, 21, false, buf, 1, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buf[0], 0);
}

// The result is the index that was pending before the call, or -1 if there was none. The block
// becomes active under the same index, without being copied.
TEST_F(ErrorMessage, ActivateGivesTheFormerPendingIndex) {
  EXPECT_EQ(ZIAActivateErrorMessage(ctx), -1);
  ZIA_SetErrorMessage(ctx, 21, "x", -1, false);
  const int64_t pending = ctx->pendingMessage;
  EXPECT_EQ(ZIAActivateErrorMessage(ctx), pending);
  EXPECT_EQ(ctx->activeMessage, pending);
  EXPECT_EQ(ctx->pendingMessage, -1);
}

// The suffix is taken from the current frame. It needs a line above 1; the function is named when
// there is one, with its library in front if it belongs to one.
TEST_F(ErrorMessage, LocationSuffixFromLineTwoOn) {
  const int64_t f = AddFunction("f");
  const int64_t lib = AddLibrary("mylib");
  const int64_t g = AddFunction("g", lib);
  struct Case {
    int64_t fn, line;
    const char* expected;
  };
  const Case cases[] = {
      {ZIA_FN_NONE, 12, "msg (12)"},
      {f, 12, "msg (f;12)"},
      {f, 1, "msg"},
      {ZIA_FN_NONE, -1, "msg"},
      {g, 3, "msg (mylib/g;3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Empties the descriptor stack and the frame chain, so that the frame pushed for this case is
    // the only one.
    ctx->descUsed = 0, ctx->currentFrame = -1;
    ZIATestFrame frame;
    frame.returnKind = ZIA_FRAME_KIND_FROM_HOST, frame.fn = c.fn, frame.line = c.line;
    PushFrame(frame);
    ZIA_SetErrorMessage(ctx, 21, "msg", -1, true);
    EXPECT_EQ(PendingText(), c.expected);
    // The function is recorded in every case, also where the line gives no suffix.
    EXPECT_EQ(ctx->errorFunction, c.fn);
  }
}

// Formatted messages: a base workspace whose variable 0 is x and variable 1 has a 32-character name.
struct FormattedMessage : ErrorsFixture {
  // Writes the names straight into the workspace's name table, which follows the fixed frame words
  // and one slot word per variable. Each name takes 32 bytes, so the second starts at byte 32.
  void SetUp() override {
    ErrorsFixture::SetUp();
    ZIA_CreateBaseWorkspace(ctx);
    char* names = reinterpret_cast<char*>(ZIADescStack(ctx) + ZIA_FRAME_FIXED_WORDS + ZIA_BASE_WORKSPACE_VARS);
    std::memset(names, 0, 64);
    names[0] = 'x';
    // Fills all 32 bytes and leaves no NUL, so a reader has to stop at the field's width.
    std::memset(names + 32, 'n', 32);
    ZIADescStack(ctx)[ZIA_FRAME_VAR_COUNT] = 2;
  }
  // Checks that the call hands back the code it was given, then returns the stored text. A var of
  // -1, a key of 0, a negative n or a null name means that the value is absent.
  std::string Format(int code, int64_t var, int64_t key, int64_t n, const char* name) {
    EXPECT_EQ(ZIASetFormattedErrorMessage(ctx, code, var, key, n, name), code);
    return PendingText();
  }
};

// Each row formats one message. The meaning of n depends on the code: an index or count for 29 and
// 193, the length of the name for 197, a character code for 180. Code 121 takes only the leading
// identifier of the name, at most 32 characters.
TEST_F(FormattedMessage, Placeholders) {
  const int64_t foo = Key("foo");
  const std::string n32 = "'" + std::string(32, 'n') + "'";
  const std::string q40(40, 'q');
  struct Case {
    int code;
    int64_t var, key, n;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {29, 0, 0, 5, nullptr, "Index out of range (5) for variable 'x'"},
      {29, 0, 0, -1, nullptr, "Index out of range for variable 'x'"},      // "(%i)" goes whole
      {29, -1, 0, 0, nullptr, "Index out of range (0) for variable "},     // the blank before %v stays
      {120, -1, 0, 0, nullptr, "Undefined variable "},
      {120, 1, 0, 0, nullptr, "Undefined variable " + n32},               // unterminated 32-byte name
      {32, 0, 0, 3, nullptr, "Wrong number of indices (3) for variable 'x'"},
      {34, -1, 0, 2, nullptr, "Bad dimension (2)"},
      {34, -1, 0, -2, nullptr, "Bad dimension "},                         // the blank before "(%i)" stays
      {39, -1, foo, 0, nullptr, "Undefined structure field 'foo'"},
      {39, -1, 0, 0, nullptr, "Undefined structure field "},
      {37, 0, foo, 0, nullptr, "Attempt to access field 'foo' of non-struct variable 'x'"},
      {37, 0, 0, 0, nullptr, "Attempt to access field of non-struct variable 'x'"},  // one blank removed
      {198, -1, 0, 0, "while", "Unbounded language construct 'while'"},
      {198, -1, 0, 0, nullptr, "Unbounded language construct "},
      {197, -1, 0, 3, "abcdef", "Variable not found 'abc'"},
      {197, -1, 0, 10, "ab", "Variable not found 'ab'"},                  // stops at the NUL
      {197, -1, 0, 0, "abcdef", "Variable not found "},
      {121, -1, 0, 0, "f2_x(3)", "Undefined function 'f2_x'"},
      {121, -1, 0, 0, "(x", "Undefined function "},
      {121, -1, 0, 0, q40.c_str(), "Undefined function '" + std::string(32, 'q') + "'"},
      {193, -1, 0, 2, "foo", "Wrong number of input arguments (2) for function 'foo'"},
      {193, -1, 0, -1, "foo", "Wrong number of input arguments for function 'foo'"},
      {180, -1, 0, 65, nullptr, "Unrecognized token 'A'"},
      {180, -1, 0, 126, nullptr, "Unrecognized token '~'"},
      {180, -1, 0, 0, nullptr, "Unrecognized token 0x00"},
      {180, -1, 0, 7, nullptr, "Unrecognized token 0x07"},
      {180, -1, 0, 127, nullptr, "Unrecognized token 0x7f"},
      {180, -1, 0, 300, nullptr, "Unrecognized token 0x12c"},
      {180, -1, 0, -1, nullptr, "Unrecognized token "},
      {21, -1, 0, 0, nullptr, "Bad size"},
      {9999, -1, 0, 0, nullptr, "Error 9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Format(c.code, c.var, c.key, c.n, c.name), c.expected);
  }
}

// Traces "a%qb %e %s  c%": %q vanishes, %e gives the code, %s without a name vanishes together
// with one of the three blanks around it, and the lone % at the end is dropped.
TEST_F(FormattedMessage, OtherPlaceholderCharactersAreDropped) {
  static const ZIAErrorEntry table[] = {{7001, "t:a", "plain"},
                                        {7001, "t:a", "a%qb %e %s  c%"},
                                        {0, nullptr, nullptr}};
  // The second row stays zeroed; its empty name ends the list.
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAErrorTableRowFn(table);
  std::strcpy(rows[0].name, "+errmsgtable");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  EXPECT_EQ(Format(7001, -1, 0, 0, nullptr), "ab 7001  c");
}

// While a function with a hidden implementation is running, the message gives away neither the
// index nor the variable. Setting ignorePrivate brings the formatted row back.
TEST_F(FormattedMessage, HiddenFunctionsUseThePlainRow) {
  const int64_t h = AddFunction("h", 0, ZIA_FN_HIDE_IMPL);
  ZIATestFrame frame;
  frame.fn = h;
  PushFrame(frame);
  EXPECT_EQ(Format(29, 0, 0, 5, nullptr), "Index out of range");
  ctx->ignorePrivate = 1;
  EXPECT_EQ(Format(29, -1, 0, 5, nullptr), "Index out of range (5) for variable ");
}

TEST_F(FormattedMessage, ScratchIsTheFreeDataStackAndNeverTooSmall) {
  ctx->dataUsed = ctx->dataCapacity - 1;  // no scratch room left on the data stack
  EXPECT_EQ(Format(29, 0, 0, 5, nullptr), "Index out of range (5) for variable 'x'");
  // With the stack empty again, a 3000-character name must come through whole, so the room for the
  // text has to follow the name's length.
  ctx->dataUsed = 0;
  const std::string longName(3000, 'p');
  EXPECT_EQ(Format(224, -1, 0, 3000, longName.c_str()), "Source code not found '" + longName + "'");
}

}  // namespace
