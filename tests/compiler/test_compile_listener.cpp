// The compile listener: the events the statement compiler reports, their order and arguments, a listener
// that fails the compilation, and the hook call itself.
#include "stmt_fixture.h"

namespace {

// Owns a copy of the text, so a recorded event can be compared after the compilation has ended.
struct Event {
  int64_t kind;
  int64_t a, b;
  std::string text;
  bool operator==(const Event&) const = default;
};
// Lets a failed comparison print the events readably.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.kind << ", " << e.a << ", " << e.b << ", \"" << e.text << "\"}";
}

struct Recorder {
  std::vector<Event> events;
  int failWith = 0;  // given for every event when nonzero
};

// The event is stored before failWith is returned, so a failing event is itself in the list.
int Record(ZIAContext*, int64_t event, int64_t a, int64_t b, const char* text, int64_t length, void* userData) {
  auto* recorder = static_cast<Recorder*>(userData);
  recorder->events.push_back({event, a, b, std::string(text, size_t(length))});
  return recorder->failWith;
}

class CompileListenerTest : public ZIAStmtTest {
 protected:
  Recorder recorder;
  // Called by each test rather than in a setup step, so that code can first be compiled with no
  // listener. The context keeps a pointer to recorder.
  void Install() { ctx->compileListener = {Record, &recorder}; }
};

TEST_F(CompileListenerTest, EmptyAfterCreationAndSilentWithoutOne) {
  EXPECT_EQ(ctx->compileListener.fn, nullptr);
  EXPECT_EQ(ctx->compileListener.userData, nullptr);
  EXPECT_EQ(ZIA_CallCompileHook(ctx, 'c', 1, 2, "$set", -1), 0);
  const Units withoutListener = Code("a = 1; for x = 1:3, break; end");
  Install();
  EXPECT_EQ(Code("a = 1; for x = 1:3, break; end"), withoutListener) << "the listener changes no code";
}

// In these rows the first number is the source line and, for 'c', the second is the count of
// assigned targets: two leading newlines and [a, b] give 3 and 2. For 'V' it is the variable's
// slot. Plain expressions, while and repeat report nothing themselves.
TEST_F(CompileListenerTest, StatementEvents) {
  Install();
  const int64_t x = Slot("x");
  const struct {
    const char* text;
    std::vector<Event> events;
  } cases[] = {
      {"a = 1;", {{'c', 1, 1, "$set"}}},
      {"a = 1", {{'c', 1, 1, "$setShow"}}},
      {"\n\n[a, b] = deal(1, 2);", {{'c', 3, 2, "$set"}}},
      {"a(2) = 5;", {{'c', 1, 1, "$set"}}},
      {"a;\n1 + 2\n", {}},
      {"for x = 1:3\nend", {{'V', 1, x, "x"}, {':', 1, 0, "for-range"}}},
      {"for x = [1 2 3]\nend", {{'V', 1, x, "x"}, {':', 1, 0, "for-array"}}},
      {"while 1\nbreak\ncontinue\nend", {{':', 2, 0, "break"}, {':', 3, 0, "continue"}}},
      {"repeat\ncontinue\nuntil 1", {{':', 2, 0, "continue"}}},
      {"for x = 1:2\nb = x;\nend",
       {{'V', 1, x, "x"}, {':', 1, 0, "for-range"}, {'c', 2, 1, "$set"}}},
  };
  for (const auto& c : cases) {
    // Record only appends, so without this each row would also see the events of the rows before
    // it.
    recorder.events.clear();
    const ZIAStmtResult r = Compile(c.text);
    ASSERT_EQ(r.rc, 0) << c.text << ": " << r.message;
    EXPECT_EQ(recorder.events, c.events) << c.text;
  }
}

TEST_F(CompileListenerTest, FailingListenerEndsTheCompilation) {
  Install();
  recorder.failWith = ZIA_ERR_SYNTAX;
  const ZIAStmtResult r = Compile("b = 2;\nfor x = 1:3\nend");
  EXPECT_EQ(r.rc, ZIA_ERR_SYNTAX);
  ASSERT_EQ(recorder.events.size(), 1u) << "no event after the failing one";
  EXPECT_EQ(r.errorLine, 1);
}

// Length -1 takes the text up to its terminator, while 6 cuts "$tvvar-and-more" to "$tvvar". The
// listener's 7 must come back unchanged.
TEST_F(CompileListenerTest, HookPassesItsArgumentsAndMeasuresNulTerminatedText) {
  Install();
  recorder.failWith = 7;
  EXPECT_EQ(ZIA_CallCompileHook(ctx, 133, -4, 9, "name", -1), 7);
  EXPECT_EQ(ZIA_CallCompileHook(ctx, 99, 0, 0, "$tvvar-and-more", 6), 7);
  EXPECT_EQ(recorder.events, (std::vector<Event>{{133, -4, 9, "name"}, {99, 0, 0, "$tvvar"}}));
}

}  // namespace
