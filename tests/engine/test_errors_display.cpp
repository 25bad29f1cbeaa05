// Displaying errors on descriptor 2: location suffix, symbol and the traceback of calling frames.
#include "errors_fixture.h"

namespace {

// Frame builds a stack frame record whose return kind tells whether the host or running code
// entered it. Tests push the outermost frame first.
struct ErrorDisplay : ErrorsFixture {
  ZIATestFrame Frame(int64_t fn, int64_t line, bool fromHost = false) {
    ZIATestFrame f;
    f.returnKind = fromHost ? ZIA_FRAME_KIND_FROM_HOST : int64_t(ZIA_AREA_CODE);
    f.fn = fn, f.line = line;
    return f;
  }
};

TEST_F(ErrorDisplay, LocationSuffix) {
  const int64_t f = AddFunction("f");
  const int64_t g = AddFunction("g", AddLibrary("mylib"));
  struct Case {
    int64_t fn, line;
    const char* symbol;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1, "", "Bad size\n"},  // line 1 of the base workspace
      {-1, 1, "", "Bad size\n"},
      {-1, 12, "", "Bad size (12)\n"},
      {0, 12, "", "Bad size (12)\n"},
      {f, 1, "", "Bad size (f;1)\n"},
      {f, 0, "", "Bad size (f)\n"},
      {f, -1, "", "Bad size (f)\n"},
      {g, 12, "", "Bad size (mylib/g;12)\n"},
      {-2, 4, "", "Bad size ((inline);4)\n"},
      {-1, -1, "h", "Bad size 'h'\n"},
      {f, 3, "h", "Bad size (f;3) 'h'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    host.err.clear();
    ctx->errorFunction = c.fn, ctx->errorLine = c.line;
    // Set for the empty string too, so that a symbol from one case can't carry over to the next.
    ZIA_SetErrorSymbol(ctx, c.symbol, -1);
    EXPECT_EQ(ZIA_DisplayErrorMessage(ctx, 21, false), 0);
    EXPECT_EQ(host.err, c.expected);
  }
}

TEST_F(ErrorDisplay, ActiveMessageWithItsLocation) {
  const int64_t g = AddFunction("g", AddLibrary("mylib"));
  // A message set this way is pending first; it must be activated before a display call with false
  // as last argument can show it. The location is then added to it as to a built-in text.
  ZIA_SetErrorMessage(ctx, 121, "Undefined function 'f'", -1, false);
  ZIAActivateErrorMessage(ctx);
  ctx->errorFunction = g, ctx->errorLine = 12;
  ZIA_DisplayErrorMessage(ctx, 121, false);
  EXPECT_EQ(host.err, "Undefined function 'f' (mylib/g;12)\n");
}

TEST_F(ErrorDisplay, EmptyMessageWritesNothing) {
  // Neither code has a text here, and then not even the line end is written.
  ZIA_DisplayErrorMessage(ctx, 9999, false);
  ZIA_DisplayErrorMessage(ctx, 0, true);
  EXPECT_EQ(host.err, "");
}

TEST_F(ErrorDisplay, ActivatingMakesThePendingMessageActive) {
  ZIA_SetErrorMessage(ctx, 21, "boom", -1, false);
  // With true the display call activates the message itself: pendingMessage falls back to -1, and
  // the text can still be read as the active one.
  ZIA_DisplayErrorMessage(ctx, 21, true);
  EXPECT_EQ(host.err, "boom\n");
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(Message(21, false), "boom");
}

TEST_F(ErrorDisplay, LongMessagesAreCutAndWriteErrorsReported) {
  const std::string longText(200, 'x');
  ZIA_SetErrorMessage(ctx, 10, longText.c_str(), -1, false);
  ZIAActivateErrorMessage(ctx);
  ZIA_DisplayErrorMessage(ctx, 10, false);
  // Of the 200 characters 123 are kept, and the line end makes 124.
  EXPECT_EQ(host.err, std::string(123, 'x').append(1, '\n'));
  host.writeAnswer = ZIA_ERR_IO;
  EXPECT_EQ(ZIA_DisplayErrorMessage(ctx, 10, false), ZIA_ERR_IO);
}

TEST_F(ErrorDisplay, TracebackCompressesRecursion) {
  const int64_t mainFn = AddFunction("main"), g = AddFunction("g"), f = AddFunction("f");
  PushFrame(Frame(ZIA_FN_NONE, 1, true));
  PushFrame(Frame(mainFn, 2));
  // Nine equal frames in a row become one line and a count. The traceback starts at the caller,
  // because f;3 is already in the message.
  for (int i = 0; i < 9; ++i) PushFrame(Frame(g, 5));
  PushFrame(Frame(f, 3));
  ZIA_SetErrorInfo(ctx, 21, 0);
  EXPECT_EQ(ZIA_DisplayErrorMessageWithContext(ctx, 21), 0);
  EXPECT_EQ(host.err, "Bad size (f;3)\n-> g;5\n9 recursive calls\n-> main;2\n");
}

TEST_F(ErrorDisplay, TracebackEndsWithPendingRepetitions) {
  const int64_t g = AddFunction("g"), f = AddFunction("f");
  PushFrame(Frame(g, 5, true));
  PushFrame(Frame(g, 5));
  PushFrame(Frame(g, 5));
  PushFrame(Frame(f, 3));
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  // The frames run out while g is still being counted, so the count must be written after the last
  // one. The frame entered from the host is part of the three.
  EXPECT_EQ(host.err, "Bad size (f;3)\n-> g;5\n3 recursive calls\n");
}

TEST_F(ErrorDisplay, TracebackNamesMethodsByTheFramesClass) {
  const int64_t lib = AddLibrary("mylib");
  const int64_t m = AddFunction("m", lib, 0, "Cls");
  const int64_t f = AddFunction("f");
  PushFrame(Frame(ZIA_FN_NONE, 1, true));
  ZIATestFrame method = Frame(m, 4);
  // The class in the frame goes before the class in the function table, so the line shows Sub and
  // not Cls.
  method.classKey = Key("Sub");
  PushFrame(method);
  PushFrame(Frame(ZIA_FN_INLINE, 1));
  PushFrame(Frame(ZIA_FN_NONE, 8));  // eval code: no line of its own
  PushFrame(Frame(f, 3));
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  EXPECT_EQ(host.err, "Bad size (f;3)\n-> (inline);1\n-> mylib/Sub::m;4\n");
}

TEST_F(ErrorDisplay, WithoutCallerTheMessageAlone) {
  ZIA_DisplayErrorMessageWithContext(ctx, 21);  // no frame at all
  const int64_t f = AddFunction("f");
  PushFrame(Frame(f, 3, true));
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  // Both displays are in this text, as the output isn't cleared between them. The host called f
  // directly, so no caller line follows.
  EXPECT_EQ(host.err, "Bad size\nBad size (f;3)\n");
}

TEST_F(ErrorDisplay, ThrowAsCallerStartsAtTheCaller) {
  const int64_t f = AddFunction("f"), g = AddFunction("g");
  PushFrame(Frame(ZIA_FN_NONE, 1, true));
  PushFrame(Frame(f, 4));
  PushFrame(Frame(g, 7));
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  EXPECT_EQ(host.err, "Bad size (g;7)\n-> f;4\n");

  host.err.clear();
  // With the flag set, ZIA_SetErrorInfo moves the location from g to its caller f and keeps g as
  // the symbol. Nothing but the host's frame lies below f, so no caller line is left.
  ctx->symbolFlag = 1;
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  EXPECT_EQ(host.err, "Bad size (f;4) 'g'\n");
}

TEST_F(ErrorDisplay, HiddenFunctionsShowOnlyTheirOutermostCall) {
  const int64_t mainFn = AddFunction("main");
  const int64_t h1 = AddFunction("h1", 0, ZIA_FN_HIDE_IMPL), h2 = AddFunction("h2", 0, ZIA_FN_HIDE_IMPL);
  const int64_t v = AddFunction("v");
  PushFrame(Frame(ZIA_FN_NONE, 1, true));
  PushFrame(Frame(mainFn, 2));
  PushFrame(Frame(h1, 10));
  PushFrame(Frame(h2, 20));
  PushFrame(Frame(v, 30));

  ctx->ignorePrivate = 1;
  ZIA_SetErrorInfo(ctx, 21, 0);
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  EXPECT_EQ(host.err, "Bad size (v;30)\n-> h2;20\n-> h1;10\n-> main;2\n");

  host.err.clear();
  // No new ZIA_SetErrorInfo is needed: the display call itself moves the location from v;30 to
  // main;2, the caller of the outermost hidden function, and takes h1 as the symbol. The frames of
  // h1, h2 and v drop out of the traceback.
  ctx->ignorePrivate = 0;
  ZIA_DisplayErrorMessageWithContext(ctx, 21);
  EXPECT_EQ(host.err, "Bad size (main;2) 'h1'\n-> main;2\n");
  EXPECT_EQ(ctx->errorFunction, mainFn);
  EXPECT_EQ(ctx->errorLine, 2);
}

}  // namespace
