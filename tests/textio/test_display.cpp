// Display behaviour around the text: descriptors, redirection, bursts, errors, abort, scratch space, disp's
// arguments, statement names, and the building blocks (rational text, size-and-type phrases).
#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/zia_frame_query.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "textio/display_fixture.h"

namespace {

using namespace zia_test;

// A row in front of the capture host: records buffering flags and the number of writes per fd.
struct Recorder {
  std::string events;  // "B1" / "B0" per buffering call, "W" per write on fd 1
  // Counts write calls on fd 1, not lines or bytes, so a test can tell whether one long line left
  // in several pieces.
  int64_t writes = 0;
};
// Neither the text nor its length is looked at, and writes to other descriptors leave no trace.
// Answering ZIA_ERR_NO_FD is what still gets the text into host.out; with ZIA_OK this row would
// swallow it.
int RecordWrite(ZIAContext*, int64_t fd, const char*, int64_t, void* param) {
  auto* r = static_cast<Recorder*>(param);
  if (fd == 1) ++r->writes, r->events += "W";
  return ZIA_ERR_NO_FD;  // pass on to the capture row
}
// The descriptor is not recorded, so "B1" and "B0" show only the order of the calls. Sharing one
// string with RecordWrite is what lets a test see that the writes lie between them.
int RecordBuffering(ZIAContext*, int64_t fd, uint8_t flag, void* param) {
  auto* r = static_cast<Recorder*>(param);
  r->events += flag ? "B1" : "B0";
  return ZIA_OK;
}

// Recording is opt-in: tests that look at events or writes call AddRecorder first, the rest run
// against the capture host alone. No row count is passed to ZIA_AddExtensionFunctions, so the last
// element of rows stays zeroed behind the two filled ones.
struct DisplayBehaviour : DisplayFixture {
  Recorder recorder;
  ZIAXFnStruct rows[3] = {};
  // Both rows carry the address of the recorder member, so a test can clear its events between
  // cases without adding the rows again.
  void AddRecorder() {
    rows[0].function = ZIAHookFn(&RecordWrite), rows[0].parameter = &recorder, rows[0].flags[0] = 1;
    std::strcpy(rows[0].name, "+write");
    rows[1].function = ZIAHookFn(&RecordBuffering), rows[1].parameter = &recorder;
    std::strcpy(rows[1].name, "+iocbuffering");
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
  // Uses EXPECT_EQ because the ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  int64_t KeyId(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 32, &id), 0);
    return id;
  }
};

// Only the two ends of the event string are compared, which leaves the number of writes in between
// open: two rows may go out as one write or as several.
TEST_F(DisplayBehaviour, EachDisplayIsOneBurst) {
  AddRecorder();
  Format("short");
  Push(Mat(2, 1, {1, 2}));
  ASSERT_EQ(MS_display(ctx, 1, true), 0);
  EXPECT_EQ(recorder.events.substr(0, 2), "B1");
  EXPECT_EQ(recorder.events.substr(recorder.events.size() - 2), "B0");
  EXPECT_EQ(host.out, "     1\n     2\n");
}

TEST_F(DisplayBehaviour, DescriptorsAreCheckedBeforeAnythingIsWritten) {
  Push(Num(1));
  // One snapshot serves both refused calls: although they ask for the value to be consumed, a
  // failed display must leave the stack as it was. The same pushed number is then used by the rest
  // of the test.
  auto before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_display(ctx, 5, true), ZIA_ERR_NO_FD);
  EXPECT_EQ(MS_display(ctx, ZIA_FD_PROMPT, true), ZIA_ERR_NO_FD);  // the capture host owns only 1 and 2
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(host.out + host.err, "");

  // fd 1 redirected to an fd nobody owns fails the same way; with the copy flag fd 1 itself is tested.
  ctx->redirectTarget[0] = 9;
  // Fails although the host serves fd 1, because the descriptor that would receive the text is the
  // one tested. Index 0 of redirectTarget belongs to fd 1.
  EXPECT_EQ(MS_display(ctx, 1, true), ZIA_ERR_NO_FD);
  EXPECT_EQ(host.out, "");
  ctx->redirectTarget[0] = 2;
  // Passing false keeps the number on the stack for the copy case below.
  EXPECT_EQ(MS_display(ctx, 1, false), 0);
  EXPECT_EQ(host.err, "         1\n");
  EXPECT_EQ(host.out, "");
  // With the copy flag the line goes to fd 1 and to the redirect target as well. host.err still
  // holds the line from the call before, so it is cleared first; host.out is still empty.
  ctx->redirectCopy[0] = 1;
  host.err.clear();
  EXPECT_EQ(MS_display(ctx, 1, true), 0);
  EXPECT_EQ(host.out, "         1\n");
  EXPECT_EQ(host.err, "         1\n");
}

TEST_F(DisplayBehaviour, StandardErrorAndStringOutput) {
  Push(Str(u"to err"));
  ASSERT_EQ(MS_display(ctx, 2, true), 0);
  EXPECT_EQ(host.err, "to err\n");

  // Without a string output installed fd 6 accepts and drops the text.
  Push(Num(1));
  EXPECT_EQ(MS_display(ctx, ZIA_FD_STRING, true), 0);
  EXPECT_EQ(ctx->descUsed, 0);
  // A full string output reports its overflow and the value stays.
  char small[4];
  int64_t length = 0;
  // The buffer holds 4 bytes, while "too long" alone needs 8, so the display has to overflow.
  ZIA_SetStringOutput(ctx, small, sizeof small, &length);
  Push(Str(u"too long"));
  EXPECT_EQ(MS_display(ctx, ZIA_FD_STRING, true), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  // The buffer and its length are locals of this test, so they are taken out of the engine before
  // they go out of scope.
  ZIA_SetStringOutput(ctx, nullptr, 0, nullptr);
}

TEST_F(DisplayBehaviour, VoidShowsNothingAndConsumeDecidesWhetherTheValueStays) {
  AddRecorder();
  // The loose format puts an extra line in front of a value, as the "W" in the wrong-type test
  // shows. Choosing it here proves that a void value skips even that line.
  Format("loose");
  Push(Void());
  EXPECT_EQ(MS_display(ctx, 1, false), 0);
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_EQ(MS_display(ctx, 1, true), 0);
  EXPECT_EQ(ctx->descUsed, 0);
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(recorder.events, "");  // not even a burst

  Push(Num(2));
  // Copies the descriptor words before the call, so the comparison afterwards shows that the same
  // value stayed and not merely that one descriptor is left.
  const ZIAObjectWords value = ZIAStackObjects(ctx, 1)[0];
  EXPECT_EQ(MS_display(ctx, 1, false), 0);
  ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], value);
}

TEST_F(DisplayBehaviour, ValuesWithoutDisplayFailWithWrongTypeAndStay) {
  Format("loose");
  AddRecorder();
  // Each entry pushes one value that has no text form. The type is found out only after the burst
  // has begun, so the error path has to end the burst as well.
  const ZIAPushFn undisplayable[] = {
      Binary(ZIA_TAG_FIRST_EXTENSION, 8),  // extension data shows itself through its own methods
      Binary(ZIA_TAG_CODE, 8),
      Binary(ZIA_TAG_METHOD_REF, 8),
      [](ZIAContext* c) { return ZIA_PushKey(c, -1); },
      [](ZIAContext* c) { return ZIA_PushPrivate(c, 7); },
  };
  for (const ZIAPushFn& v : undisplayable) {
    Push(v);
    recorder.events.clear();
    auto before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_display(ctx, 1, true), ZIA_ERR_WRONG_ARG_TYPE);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    EXPECT_EQ(recorder.events, "B1WB0");  // the loose line, and the burst is ended
    // The failed display left the value in place despite the consume flag, so the loop removes it
    // before pushing the next one.
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(DisplayBehaviour, WriteErrorsStopTheDisplayAndAreReturned) {
  Push(Mat(3, 1, {1, 2, 3}));
  // The host keeps giving this answer, so all three entry points below meet the same failure:
  // plain display, statement display and the bare number writer.
  host.writeAnswer = ZIA_ERR_IO;
  EXPECT_EQ(MS_display(ctx, 1, true), ZIA_ERR_IO);
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  ZIA_CreateBaseWorkspace(ctx);
  Push(Num(1));
  EXPECT_EQ(MS_displaywithvarname(ctx, 0, false, true), ZIA_ERR_IO);
  EXPECT_EQ(ZIA_WriteReal(ctx, 1, 1.0), ZIA_ERR_IO);
}

TEST_F(DisplayBehaviour, AbortStopsAfterTheRowsWrittenSoFar) {
  Format("short");
  int onAbortCalls = 0;
  ZIAXFnStruct abortRows[2] = {};
  using OnAbortFn = int (*)(ZIAContext*, void*);
  // The comma expression counts the call and then yields 0 as the hook's result.
  OnAbortFn onAbort = [](ZIAContext*, void* p) { return ++*static_cast<int*>(p), 0; };
  abortRows[0].function = ZIAHookFn(onAbort), abortRows[0].parameter = &onAbortCalls;
  std::strcpy(abortRows[0].name, "+onabort");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, abortRows, false), 0);

  Push(Mat(4, 1, {1, 2, 3, 4}));
  host.abortAfterPolls = 2;  // two rows, then stop
  EXPECT_EQ(MS_display(ctx, 1, true), ZIA_HALTED);
  // The abort test is asked after each row. It passes after rows 1 and 2 and stops the display
  // when asked after row 3, which is already written by then; row 4 never appears.
  EXPECT_EQ(host.out, "     1\n     2\n     3\n");
  EXPECT_EQ(onAbortCalls, 1);
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
}

// Every writer asks the abort test after its first line: what was written stays written, the value stays.
TEST_F(DisplayBehaviour, EveryKindOfValueStopsAtTheAbortTest) {
  AddRecorder();
  struct Case {
    const char* what;
    ZIAPushFn value;
    // Everything the host may have received when the very first abort test stops the display. For
    // the string "a\nb" that is "a\n", since a line break inside the text also ends a line.
    const char* firstLine;
  };
  const Case cases[] = {
      {"int8([1 2; 3 4])", Ints(1, false, {2, 2}, {1, 2, 3, 4}), "2x2 int8 array\n"},
      {"single([1; 2])", Single({2, 1}, {1, 2}), "2x1 single array\n"},
      {"['ab'; 'cd']", Chars({2, 2}, u"abcd"), "ab\n"},
      {"\"a\\nb\"", Str(u"a\nb"), "a\n"},
      {"[true false; false true]", Logicals({2, 2}, {1, 0, 0, 1}), " T F\n"},
      {"struct('a', 1, 'b', 2)", Struct({{"a", Num(1)}, {"b", Num(2)}}), "a: 1\n"},
      {"Foo object", Object("Foo", {{"x", Num(1)}}), " Foo object\n"},
      {"1x1x2 array", DoubleND({1, 1, 2}, {1, 2}), "1x1x2 array\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Format("");
    Push(c.value);
    const auto before = ZIATakeSnapshot(ctx);
    host.out.clear();
    recorder.events.clear();
    // The poll count carries over from one case to the next, so it is reset here. A limit of 0
    // makes the first poll abort, and -1 after the call switches aborting off again.
    host.abortPolls = 0;
    host.abortAfterPolls = 0;
    EXPECT_EQ(MS_display(ctx, 1, true), ZIA_HALTED);
    host.abortAfterPolls = -1;
    EXPECT_EQ(host.out, c.firstLine);
    // A halted display still has to end its burst, otherwise buffering would stay switched on.
    EXPECT_EQ(recorder.events.substr(recorder.events.size() - 2), "B0");
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    ZIA_ClearStack(ctx);
  }
}

// A long row is written in pieces when the scratch space is small; the text is the same.
TEST_F(DisplayBehaviour, LongRowsAreWrittenInPiecesWithoutLineBreaks) {
  AddRecorder();
  std::string expected;
  for (int k = 0; k < 2000; ++k) expected += "     1";
  EXPECT_EQ(ShownWithScratch("short", Row(std::vector<double>(2000, 1.0)), 400), expected + "\n");
  // Each element takes 6 characters, so the row has 12000 plus a line break. With 400 bytes of
  // scratch space that takes more than 2000 * 6 / 400 = 30 writes.
  EXPECT_GT(recorder.writes, 2000 * 6 / 400);
}

TEST_F(DisplayBehaviour, LongListsAndCharRowsAreWrittenInPieces) {
  std::string list = " {";
  // The first element has no comma, so the 300 elements make 4 + 299 * 5 = 1499 characters, far
  // more than the 200 bytes of scratch space.
  for (int k = 0; k < 300; ++k) list += k ? ",12.5" : "12.5";
  EXPECT_EQ(ShownWithScratch("", List(std::vector<ZIAPushFn>(300, Num(12.5))), 200), list + "}\n");
  EXPECT_EQ(ShownWithScratch("", Str(std::u16string(3000, u'x')), 200), std::string(3000, 'x') + "\n");
  // A value sequence stays on one line whatever the scratch space.
  std::string joined;
  // Here 100 elements make 4 + 99 * 5 = 499 characters, again more than the scratch space, yet the
  // only line break comes at the end.
  for (int k = 0; k < 100; ++k) joined += k ? ",12.5" : "12.5";
  EXPECT_EQ(ShownWithScratch("", Sequence(std::vector<ZIAPushFn>(100, Num(12.5))), 200), joined + "\n");
}

// Numbers need room for one formatted element; without it nothing is written and the host grows the stack.
TEST_F(DisplayBehaviour, TooLittleScratchForNumbersAsksForGrowth) {
  LeaveFreeBytes(64);
  Push(Mat(2, 2, {1, 2, 3, 4}));  // 4 of the 8 words left
  auto before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_display(ctx, 1, true), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(host.out, "");
  ZIA_CreateBaseWorkspace(ctx);
  Push(IntRow(1, false, {1}));
  LeaveFreeBytes(64);
  // The display takes the top value. The integer row was pushed before the space was filled up, so
  // the swap brings it back to the top.
  ZIA_SwapObjects(ctx, 2);
  EXPECT_EQ(MS_displaywithvarname(ctx, 0, false, true), ZIA_ERR_DATA_OVERFLOW);
  // Room is checked before the name goes out; a second attempt on a larger stack would otherwise
  // print the name twice.
  EXPECT_EQ(host.out, "");  // not even the name line
}

TEST_F(DisplayBehaviour, CollectionsShowOnlyTheirKindWithLittleScratch) {
  struct Case {
    ZIAPushFn value;
    const char* text;
  };
  // Contents are left out when 64 bytes are too few to format them, and the kind alone is a
  // successful display, not an error as for numbers. The string is shown in full because its
  // characters can leave in small pieces, and the struct without fields has nothing to leave out.
  const Case cases[] = {
      {List({Num(1)}), " list\n"},
      {Struct({{"a", Num(1)}}), " struct\n"},
      {Cell({1, 2}), " cell\n"},
      {StructArray({1, 2}, {"a"}), " struct array\n"},
      {Sequence({Num(1)}), " free list\n"},
      {Object("Foo", {{"a", Num(1)}}), " Foo object\n\n"},
      {Struct({}), " (empty struct)\n"},
      {Str(u"text"), "text\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownWithScratch("", c.value, 64), c.text);
}

TEST_F(DisplayBehaviour, DispTakesOneValueAndTheNamedArgumentFd) {
  const int64_t fdKey = ctx->predefinedKeys[ZIA_KEY_FD];
  ASSERT_NE(fdKey, 0);
  Push(Str(u"hi"));
  ASSERT_EQ(MS_disp(ctx, 1), 0);
  EXPECT_EQ(host.out, "hi\n");
  EXPECT_EQ(ctx->descUsed, 0);

  // disp(x, fd=2) and disp(fd=2, x)
  Push(Num(7));
  ASSERT_EQ(ZIA_PushKey(ctx, fdKey), 0);
  Push(Num(2));
  // The count of 3 covers the value, the key and the key's value, since a named argument takes two
  // stack entries. All three are gone after success.
  ASSERT_EQ(MS_disp(ctx, 3), 0);
  EXPECT_EQ(ctx->descUsed, 0);
  ASSERT_EQ(ZIA_PushKey(ctx, fdKey), 0);
  // The descriptor may be given as an integer type as well as a double, and the named pair may
  // come before the value.
  Push(IntRow(1, false, {2}));
  Push(Num(8));
  ASSERT_EQ(MS_disp(ctx, 3), 0);
  EXPECT_EQ(host.err, "         7\n         8\n");
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(DisplayBehaviour, DispArgumentErrorsLeaveTheArguments) {
  const int64_t fdKey = ctx->predefinedKeys[ZIA_KEY_FD];
  const int64_t otherKey = KeyId("precision");
  struct Case {
    const char* call;
    std::vector<ZIAPushFn> args;
    int code;
  };
  // Binds a key id into a push function, so keys can stand in the argument lists beside ordinary
  // values.
  auto key = [](int64_t id) { return ZIAPushFn([id](ZIAContext* c) { return ZIA_PushKey(c, id); }); };
  // The first three calls do not leave exactly one value: none, two, or none once the fd pair is
  // taken out. The next four fail while the named argument is read. The Foo object is refused here
  // although MS_display prints objects of that class.
  const Case cases[] = {
      {"disp()", {}, ZIA_ERR_BAD_ARG},
      {"disp(1, 2)", {Num(1), Num(2)}, ZIA_ERR_BAD_ARG},
      {"disp(fd=2)", {key(fdKey), Num(2)}, ZIA_ERR_BAD_ARG},
      {"disp(1, precision=2)", {Num(1), key(otherKey), Num(2)}, ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"disp(1, fd=1.5)", {Num(1), key(fdKey), Num(1.5)}, ZIA_ERR_NON_INT_ARG},
      {"disp(1, fd=[1 2])", {Num(1), key(fdKey), Row({1, 2})}, ZIA_ERR_NON_SCALAR_ARG},
      {"disp(1, fd='a')", {Num(1), key(fdKey), Str(u"a")}, ZIA_ERR_WRONG_TYPE},
      {"disp(1, fd=5)", {Num(1), key(fdKey), Num(5)}, ZIA_ERR_NO_FD},
      {"disp(Foo object)", {Object("Foo", {})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"disp(extension data)", {Binary(ZIA_TAG_FIRST_EXTENSION + 128, 8)}, ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (const ZIAPushFn& a : c.args) Push(a);
    // Taken after the arguments are pushed, so an unchanged stack means that every one of them is
    // still there.
    auto before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_disp(ctx, int64_t(c.args.size())), c.code);
    // fd=5 has passed argument reading: only the named pair is gone.
    if (c.code != ZIA_ERR_NO_FD) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    }
    ZIA_ClearStack(ctx);
  }
  EXPECT_EQ(host.out + host.err, "");
}

TEST_F(DisplayBehaviour, StatementNames) {
  ZIA_CreateBaseWorkspace(ctx);
  // The test writes names straight into the frame's first slot, which is why the const is cast
  // away.
  char* name = const_cast<char*>(ZIAGetName(ctx, 0));
  ASSERT_NE(name, nullptr);
  struct Case {
    std::string name;  // written into the 32-byte slot
    const char* line;
  };
  const Case cases[] = {
      {"x", "x =\n"},
      {std::string(32, 'v'), "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv =\n"},  // not terminated in its slot
      {"", "??? =\n"},
  };
  for (const Case& c : cases) {
    // The slot is zeroed before each copy. Without that, the empty name would still show the 32
    // letters of the case before it. A 32-character name fills the slot and leaves no room for a
    // terminator.
    std::memset(name, 0, 32);
    std::memcpy(name, c.name.data(), c.name.size());
    Push(Num(1));
    host.out.clear();
    ASSERT_EQ(MS_displaywithvarname(ctx, 0, false, true), 0);
    EXPECT_EQ(host.out, std::string(c.line) + "         1\n");
  }
  // A slot past the frame's variables, and no frame at all.
  Push(Num(1));
  host.out.clear();
  // The value is kept this time, so the check below can count the workspace plus one descriptor.
  ASSERT_EQ(MS_displaywithvarname(ctx, 5, false, false), 0);
  EXPECT_EQ(host.out, "??? =\n         1\n");
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + ZIA_DESC_WORDS);
  ZIA_ClearStack(ctx);
  Push(Num(1));
  host.out.clear();
  ASSERT_EQ(MS_displaywithvarname(ctx, 0, false, true), 0);
  EXPECT_EQ(host.out, "??? =\n         1\n");
}

TEST_F(DisplayBehaviour, StatementDisplayOfAnObject) {
  ZIA_CreateBaseWorkspace(ctx);
  Push(Object("Foo", {{"x", Num(1)}}));
  // With the third argument false an object is refused, but only after the name line has gone out.
  // The object stays on the stack, and the second call, with that argument true, shows it and
  // removes it.
  EXPECT_EQ(MS_displaywithvarname(ctx, 0, false, true), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(host.out, "ans =\n");
  host.out.clear();
  EXPECT_EQ(MS_displaywithvarname(ctx, 0, true, true), 0);
  EXPECT_EQ(host.out, "ans =\n Foo object\nx: 1\n");
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS);
}

TEST_F(DisplayBehaviour, WriteRealUsesGeneralStyleWithTheDisplayDigits) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // The number goes out bare, without padding or a line break. The format sets the digits: 1/3
  // gives 4 decimals by default and 15 with "long", while "int" rounds 2.75 to 3. Exponents carry
  // no plus sign, as in "1e10".
  const Case cases[] = {
      {"", 3.25, "3.25"},     {"", 12, "12"},         {"", -0.5, "-0.5"},
      {"", 1e10, "1e10"},     {"", 1.0 / 3, "0.3333"}, {"long", 1.0 / 3, "0.333333333333333"},
      {"int", 2.75, "3"},     {"", NAN, "nan"},        {"", -INFINITY, "-inf"},
  };
  for (const Case& c : cases) {
    Format(c.format);
    host.out.clear();
    EXPECT_EQ(ZIA_WriteReal(ctx, 1, c.value), 0);
    EXPECT_EQ(host.out, c.text) << c.value;
  }
}

// Text leaves in the engine's multibyte encoding, in pages and in summaries alike; without one each unit
// gives its low byte (so text read in without a decoder goes out byte for byte).
TEST_F(DisplayBehaviour, CharsGoOutInTheEnginesMultibyteEncoding) {
  struct Case {
    char encoding;
    const char* page;     // "\u00e9\u20ac\U0001D11E" as a char row
    const char* summary;  // the same text as a field
  };
  // The text is four 16-bit units: 00E9, 20AC, D834, DD1E. Encoding 0 keeps the low bytes E9 AC 34
  // 1E. 'u' joins the last two units into one character and gives 2 + 3 + 4 bytes of UTF-8. 's'
  // writes a unit below 256 as one byte and any other as high byte, then low byte: E9, 20 AC, D8
  // 34, DD 1E.
  const Case cases[] = {
      {0, "\xe9\xac\x34\x1e\n", "s: '\xe9\xac\x34\x1e'\n"},
      {'u', "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\n", "s: '\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e'\n"},
      {'s', "\xe9\x20\xac\xd8\x34\xdd\x1e\n", "s: '\xe9\x20\xac\xd8\x34\xdd\x1e'\n"},
  };
  const std::u16string text = u"\u00e9\u20ac\U0001D11E";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    EXPECT_EQ(Shown("", Str(text)), c.page);
    EXPECT_EQ(Shown("", Struct({{"s", Str(text)}})), c.summary);
  }
  ZIA_SetMultibyteEncoding(ctx, 0);
}

TEST(DisplayRational, ContinuedFractions) {
  struct Case {
    double x, tol;
    // Upper limit on the terms, counting the integer part. For pi the successive fractions are 3,
    // 22/7, 333/106 and 355/113, so a limit of 3 ends at 333/106.
    int terms;
    double n, d;
  };
  const double pi = 3.14159265358979323846;
  // The expansion ends at whichever comes first, the tolerance or the term limit. For pi, 22/7 is
  // off by about 0.0013 and satisfies 0.01, while 1e-6 * pi needs 355/113. For the root of 2,
  // seven terms give 239/169 and the ninth gives 1393/985. The sign is carried by the numerator,
  // so the denominator stays positive.
  const Case cases[] = {
      {0.75, 1e-6, 9, 3, 4},
      {-0.25, 1e-6, 9, -1, 4},
      {pi, 1e-6 * pi, 9, 355, 113},
      {pi, 1e-6 * pi, 3, 333, 106},
      {pi, 0.01, 21, 22, 7},
      {0, 1e-6, 9, 0, 1},
      {-2, 1e-6, 9, -2, 1},
      {std::sqrt(2.0), 1e-6 * std::sqrt(2.0), 9, 1393, 985},
      {std::sqrt(2.0), 1e-6 * std::sqrt(2.0), 7, 239, 169},
      {0.1, 0, 21, 1, 10},         // exact decimal fractions stop at a zero remainder, not at 21 terms
      {1e300, 0, 21, 1e300, 1},    // beyond 64-bit integers: kept as doubles
      {INFINITY, 1e-6, 9, INFINITY, 1},
  };
  for (const Case& c : cases) {
    double n = 0, d = 0;
    ZIAContinuedFraction(c.x, c.tol, c.terms, &n, &d);
    EXPECT_EQ(n, c.n) << c.x << " with " << c.terms << " terms";
    EXPECT_EQ(d, c.d) << c.x;
  }
  double n = 0, d = 0;
  ZIAContinuedFraction(NAN, 1e-6, 9, &n, &d);
  // NaN compares unequal to itself, so this input cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(n));
}

TEST(DisplayRational, RationalText) {
  struct Case {
    double re, im;
    bool pad;
    char unit;
    const char* text;
  };
  // Padding puts a blank where a minus sign would stand, but a plain zero gets none. The unit
  // follows the numerator, so 0.75 becomes "3j/4", and a numerator of 1 is written out as "1j/2".
  // A zero real part is dropped when there is an imaginary part.
  const Case cases[] = {
      {0.5, 0, false, 'j', "1/2"},         {0.5, 0, true, 'j', " 1/2"},       {-0.25, 0, true, 'j', "-1/4"},
      {0.5, 0.75, false, 'j', "1/2+3j/4"}, {0.5, -0.75, false, 'i', "1/2-3i/4"}, {0, -2, true, 'j', "-2j"},
      {0, 0, true, 'j', "0"},              {-2, 0, false, 'j', "-2"},          {3, 0.5, false, 'j', "3+1j/2"},
  };
  for (const Case& c : cases) {
    char buf[64];
    int64_t pos = 0;
    ZIAAppendRational(buf, &pos, c.re, c.im, -1, c.pad, c.unit, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(pos)), c.text) << c.re << " " << c.im;
  }
  // The single-precision variant takes no pad argument: it reserves the sign column in each of
  // these cases, zero included, and keeps a zero real part, as in " 0+1i/2". The pad field of
  // these rows is not read.
  const Case singles[] = {
      {0.5, 0, false, 'j', " 1/2"}, {-0.5, 0, false, 'j', "-1/2"}, {0, 0, false, 'j', " 0"},
      {0, 0.5, false, 'i', " 0+1i/2"},
  };
  for (const Case& c : singles) {
    char buf[64];
    int64_t pos = 0;
    ZIAAppendRationalSingle(buf, &pos, c.re, c.im, -1, c.unit, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(pos)), c.text) << c.re << " " << c.im;
  }
}

TEST(DisplayPhrase, SizeAndTypePhrases) {
  struct Case {
    int64_t kind;
    bool isUnsigned, complex, logical, isChar;
    std::vector<int64_t> dims;
    int64_t nFields;
    const char* text;
  };
  // The logical and char flags take precedence over the integer name. A 1x1 double or logical is
  // named as a single value, whereas 1x1 cell and struct arrays keep their dimensions. The field
  // count is used for struct arrays, with the singular for exactly 1.
  const Case cases[] = {
      {1, false, false, false, false, {2, 3}, -1, "2x3 int8 array"},
      {8, true, false, false, false, {1, 4}, -1, "1x4 uint64 array"},
      {3, false, false, false, false, {1, 2}, -1, "1x2 ??? array"},
      {0, false, true, false, false, {2, 2, 2}, -1, "2x2x2 complex array"},
      {0, false, false, false, false, {1, 1}, -1, "number"},
      {0, false, true, false, false, {1, 1}, -1, "complex number"},
      {-1, false, false, false, false, {1, 5}, -1, "1x5 single array"},
      {-1, false, true, false, false, {3, 1}, -1, "3x1 complex single array"},
      {1, true, false, true, false, {0, 0}, -1, "0x0 logical array"},
      {1, true, false, true, false, {1, 1}, -1, "logical value"},
      {2, true, false, false, true, {2, 3, 4}, -1, "2x3x4 char array"},
      {-2, false, false, false, false, {1, 1}, -1, "1x1 cell array"},
      {-3, false, false, false, false, {1, 3}, 2, "1x3 struct array (2 fields)"},
      {-3, false, false, false, false, {1, 1}, 1, "1x1 struct array (1 field)"},
      {-3, false, false, false, false, {0, 0}, 0, "0x0 struct array (0 fields)"},
      {-4, false, false, false, false, {1, 2}, -1, "1x2 string array"},
  };
  for (const Case& c : cases) {
    char buf[64];
    int64_t pos = 0;
    AppendArrayType(buf, sizeof buf, &pos, c.kind, c.isUnsigned, c.complex, c.logical, c.isChar,
                    int64_t(c.dims.size()), c.dims.data(), c.nFields);
    EXPECT_EQ(std::string(buf, size_t(pos)), c.text);
  }
}

TEST(DisplayPhrase, ShortBuffersCutTheDimensionsOrWriteNothing) {
  const int64_t dims[] = {1000000, 2000000, 3000000, 4000000, 5};
  char buf[40];
  int64_t pos = 10;
  // A size of 29 with 10 bytes already used leaves 19, so the position must not move.
  AppendArrayType(buf, 29, &pos, 1, false, false, false, false, 5, dims, -1);
  EXPECT_EQ(pos, 10);  // fewer than 20 bytes left
  pos = 0;
  AppendArrayType(buf, sizeof buf, &pos, 1, false, false, false, false, 5, dims, -1);
  // Four dimensions with their separators take 32 characters and "..." stands for the fifth,
  // making 35. That leaves room for " int" only, so the type name is cut too and the phrase ends
  // at 39 of the 40 bytes.
  EXPECT_EQ(std::string(buf, size_t(pos)), "1000000x2000000x3000000x4000000x... int");
}

}  // namespace
