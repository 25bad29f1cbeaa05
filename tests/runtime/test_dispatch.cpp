// The handler-call path: lazy make resolution and invalidation, the previous-frame rule of drag handlers, the
// busy rule, progress under a fake clock and abort, error lines, growth and retry, export texts, watch handlers
// and scripts.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

const char* kDoc =
    "variable x, y, other, got\n"
    "variable m = x + 1\n"
    "variable n = m * 2\n"
    "variable w = y + 1\n"
    "functions {@\n"
    "function r = spin(k)\n  r = 0;\n  for i = 1:k\n    r = r + 1;\n  end\nend\n"
    "function r = stop(flag)\n  r = 5;\n  cancel(flag);\nend\n"
    "function r = products(k)\n  a = rand(300);\n  for i = 1:k\n    b = a * a;\n  end\n  r = k;\nend\n"
    "function [t, d] = typed()\n  t = 'my\"type';\n  d = 'abc';\nend\n"
    "@}\n"
    "init x = 1\n"                 // 0
    "init got = n\n"               // 1
    "init [x, m] = size(ones(5, 7))\n"  // 2
    "init got = w\n"               // 3
    "init got = spin(40)\n"        // 4
    "init got = nofunction(1)\n"   // 5
    "init got = ones(300)\n"       // 6
    "init other = 3\n"             // 7
    "init other = stop(true)\n"    // 8
    "init other = stop(false)\n"   // 9
    "init cancel(2)\n"             // 10
    "init progress(7)\n"           // 11
    "init got = spin(20000)\n"     // 12
    "init got = products(10)\n"    // 13
    "figure \"F\"\n"
    "mousedrag x = x + 1\n"        // 0
    "mouseup got = m\n"
    "mousedown _msg = ['hello', char(10), 'world']\n"
    "export \"E\" [_xdatatype, _xdata] = typed()\n"
    "export \"P\" _xdata = [1 2; 3 4.5]\n"
    "export \"S\" _xdata = 'raw text'\n"
    "watch {x, y} other = 1\n"
    "watch {y} other = 2\n";

struct DispatchTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override { Start(8 << 20); }
  void Start(int64_t bytes) {
    ASSERT_EQ(b.Start(bytes), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err << b.host.out;
  }
  TVVariableMgr* vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  int64_t Var(const char* name) {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &varId);
    return varId;
  }
  int64_t Handler(int64_t kind, int k) { return TVTestHandler(b.tv, id, kind, k); }
  TVCallArgs Args(int64_t kind, int k, const char* name = "init") {
    TVCallArgs a;
    a.instance = id;
    a.handler = Handler(kind, k);
    a.eventKind = kind;
    a.name = name;
    return a;
  }
  int Call(int64_t kind, int k, bool previous = false) {
    TVCallArgs a = Args(kind, k);
    a.previousFrame = previous;
    return TVCallFunction(&b.tv, a);
  }
  // The variable's value in the frame: its first element, -1 for an empty value, NaN when undefined.
  double Value(const char* name, int64_t framesBack = 0) {
    if (!TVV_IsVariableDefined(vars(), id, framesBack, Var(name))) return NAN;
    ZIAContext* e = b.engine();
    EXPECT_EQ(TVPushTVVar(b.tv, id, framesBack, Var(name)), 0);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    double v = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0 && rows * cols > 0 ? re[0] : -1;
    ZIA_RemoveObjects(e, 0, 1);
    return v;
  }
};

TEST_F(DispatchTest, MakeVariablesAreMadeLazilyAndUndefinedWhenTheirSourcesChange) {
  ASSERT_EQ(Call(TV_REC_INIT, 0), 0) << b.host.err;  // x = 1
  EXPECT_EQ(Value("x"), 1);
  EXPECT_TRUE(std::isnan(Value("m")));
  ASSERT_EQ(Call(TV_REC_INIT, 1), 0) << b.host.err;  // got = n: m then n are made
  EXPECT_EQ(Value("m"), 2);
  EXPECT_EQ(Value("n"), 4);
  EXPECT_EQ(Value("got"), 4);
  ASSERT_EQ(Call(TV_REC_INIT, 7), 0);  // other = 3: nothing made from it
  EXPECT_EQ(Value("n"), 4);
  // [x, m] = [5 7]: n is undefined, m keeps the value given although it is made from x.
  ASSERT_EQ(Call(TV_REC_INIT, 2), 0) << b.host.err;
  EXPECT_EQ(Value("x"), 5);
  EXPECT_EQ(Value("m"), 7);
  EXPECT_TRUE(std::isnan(Value("n")));
  ASSERT_EQ(Call(TV_REC_INIT, 1), 0);
  EXPECT_EQ(Value("got"), 14);
  // A make variable whose inputs are undefined stays undefined; the handler reads an empty array.
  ASSERT_EQ(Call(TV_REC_INIT, 3), 0) << b.host.err;
  EXPECT_EQ(Value("got"), -1);
  EXPECT_TRUE(std::isnan(Value("w")));
  // A changed variable alone.
  ASSERT_EQ(TVUndefineMakeDep(b.tv, id, Var("x"), true), 0);
  EXPECT_EQ(Value("x"), 5);
  EXPECT_TRUE(std::isnan(Value("m")));
  EXPECT_EQ(TVUndefineMakeDep(b.tv, id + 100, Var("x"), true), 10043);
}

TEST_F(DispatchTest, DragHandlersReadThePreviousFrameAndTheirDependentsAreMadeBeforeTheNextHandler) {
  ASSERT_EQ(Call(TV_REC_INIT, 0), 0);  // x = 1
  ASSERT_EQ(Call(TV_REC_INIT, 1), 0);  // n = 4
  ASSERT_EQ(TVV_CreateNewFrame(vars(), id, 10), 0);
  ZIA_PushReal(b.engine(), 100);
  ASSERT_EQ(TVSetTVVar(b.tv, id, 0, Var("x"), 0), 0);
  ZIA_RemoveObjects(b.engine(), 0, 1);
  ASSERT_EQ(Call(TV_REC_MOUSEDRAG, 0, true), 0) << b.host.err;  // x = x + 1 from the frame before
  EXPECT_EQ(Value("x"), 2);
  EXPECT_EQ(Value("x", 1), 1);
  EXPECT_TRUE(std::isnan(Value("m")));
  EXPECT_TRUE(std::isnan(Value("n")));
  EXPECT_EQ(Value("n", 1), 4);
  ASSERT_EQ(Call(TV_REC_INIT, 1), 0);  // the next top-level handler makes them again
  EXPECT_EQ(Value("n"), 6);
  // A make variable read from the previous frame is made there.
  ASSERT_EQ(TVV_UndefineVariable(vars(), id, 1, Var("m"), false), 0);
  ASSERT_EQ(Call(TV_REC_MOUSEUP, 0, true), 0) << b.host.err;  // got = m
  EXPECT_EQ(Value("m", 1), 2);
  EXPECT_EQ(Value("got"), 2);
}

TEST_F(DispatchTest, ABusyRuntimeRefusesTopLevelCallsOnly) {
  ASSERT_EQ(Call(TV_REC_INIT, 0), 0);
  b.tv->handlerBusy = 1;
  b.host.err.clear();
  EXPECT_EQ(Call(TV_REC_INIT, 7), 402);
  EXPECT_TRUE(std::isnan(Value("other")));
  EXPECT_EQ(b.tv->handlerBusy, 1);
  TVCallArgs nested = Args(TV_REC_INIT, 7);
  nested.nested = true;
  EXPECT_EQ(TVCallFunction(&b.tv, nested), 0);
  EXPECT_EQ(Value("other"), 3);
  EXPECT_EQ(b.host.err, "");
  b.tv->handlerBusy = 0;
  EXPECT_EQ(Call(TV_REC_INIT, 7), 0);
  EXPECT_EQ(b.tv->handlerBusy, 0);
}

struct FakeClock {
  double now = 0, tick = 0.0625;
  int abortAfter = -1, slices = 0;
  std::vector<std::pair<int, double>> calls;  // show flag, elapsed
  static double Read(void* slot, int, int reset, void* data) {
    auto* self = static_cast<FakeClock*>(data);
    auto* start = static_cast<double*>(slot);
    if (reset) *start = self->now;
    return self->now - *start;
  }
  static int Abort(void* data) {
    auto* self = static_cast<FakeClock*>(data);
    self->now += self->tick;
    return ++self->slices == self->abortAfter;
  }
  static void Progress(int show, void* data, double elapsed, double fraction) {
    static_cast<FakeClock*>(data)->calls.push_back({show, elapsed});
    EXPECT_EQ(fraction, -1);
  }
};

TEST_F(DispatchTest, ProgressStartsAtHalfASecondThenEveryTenthAndAbortHalts) {
  FakeClock clock;
  double storage[8] = {};
  TV_InstallChronoFunction(b.tv, &FakeClock::Read, storage, 8, &clock);
  TV_SetAbortCallback(b.tv, &FakeClock::Abort, &clock);
  TV_SetProgressCallback(b.tv, &FakeClock::Progress, &clock);
  ASSERT_EQ(Call(TV_REC_INIT, 0), 0);  // short: no call at all
  EXPECT_TRUE(clock.calls.empty());
  ASSERT_EQ(Call(TV_REC_INIT, 12), 0) << b.host.err;  // spin(20000)
  EXPECT_EQ(Value("got"), 20000);
  ASSERT_GE(clock.calls.size(), 4u);
  EXPECT_EQ(clock.calls.front(), std::make_pair(1, 0.5));
  // Ticks of 1/16 s: a call every second tick after the first.
  for (size_t i = 1; i + 1 < clock.calls.size(); ++i)
    EXPECT_EQ(clock.calls[i], std::make_pair(1, 0.5 + 0.125 * double(i))) << i;
  EXPECT_EQ(clock.calls.back(), std::make_pair(0, 0.0));
  // Halted at the third poll: the halt and the handler line, no output.
  clock.calls.clear();
  clock.slices = 0;
  clock.abortAfter = 3;
  b.host.err.clear();
  const int halted = Call(TV_REC_INIT, 12);  // stopped by this path (500) or by the engine's own poll (501)
  EXPECT_TRUE(halted == 500 || halted == 501) << halted;
  EXPECT_NE(b.host.err.find("in init handler ("), std::string::npos) << b.host.err;
  EXPECT_EQ(Value("got"), 20000);
  EXPECT_TRUE(clock.calls.empty());
  EXPECT_EQ(b.tv->handlerBusy, 0);
}

// A handler's loop runs without returning to the host at each pass: the host's abort test (and the clock of the
// progress report) is asked once per poll period of the engine, not once per loop pass.
TEST_F(DispatchTest, TheHostIsAskedOncePerPollPeriodNotAtEveryLoopPass) {
  FakeClock clock;
  clock.tick = 0;
  double storage[8] = {};
  TV_InstallChronoFunction(b.tv, &FakeClock::Read, storage, 8, &clock);
  TV_SetAbortCallback(b.tv, &FakeClock::Abort, &clock);
  TV_SetProgressCallback(b.tv, &FakeClock::Progress, &clock);
  ASSERT_EQ(Call(TV_REC_INIT, 12), 0) << b.host.err;  // spin(20000)
  EXPECT_EQ(Value("got"), 20000);
  EXPECT_GT(clock.slices, 0) << "the host is asked while the loop runs";
  EXPECT_LT(clock.slices, 20000 / 20) << "asked at every loop pass";
  // A large product is followed by the host's test: a stop acts when the running one ends.
  clock.slices = 0;
  ASSERT_EQ(Call(TV_REC_INIT, 13), 0) << b.host.err;  // products(10)
  EXPECT_GE(clock.slices, 10);
  // Afterwards the engine asks the host's test itself again (long built-ins outside handlers).
  EXPECT_EQ(b.engine()->abortFn, &FakeClock::Abort);
  EXPECT_EQ(b.engine()->abortUserData, &clock);
}

TEST_F(DispatchTest, ErrorsAreFollowedByTheHandlerLine) {
  b.host.err.clear();
  const int64_t depth = b.engine()->descUsed;
  const int code = Call(TV_REC_INIT, 5);
  EXPECT_EQ(code, 121);
  EXPECT_EQ(b.host.err, "Undefined function 'nofunction'\nin init handler (33)\n");
  EXPECT_EQ(b.engine()->descUsed, depth);
  // Without a name no line.
  b.host.err.clear();
  TVCallArgs a = Args(TV_REC_INIT, 5);
  a.name = nullptr;
  EXPECT_EQ(TVCallFunction(&b.tv, a), code);
  EXPECT_EQ(b.host.err.find("handler"), std::string::npos) << b.host.err;
}

TEST_F(DispatchTest, CancelEndsTheHandlerSilently) {
  ASSERT_EQ(Call(TV_REC_INIT, 7), 0);
  b.host.err.clear();
  EXPECT_EQ(Call(TV_REC_INIT, 8), 402);
  EXPECT_EQ(b.host.err, "");
  EXPECT_EQ(Call(TV_REC_INIT, 9), 0);  // a partial cancel: success, nothing assigned
  EXPECT_EQ(Value("other"), 3);
  EXPECT_EQ(Call(TV_REC_INIT, 10), 47);
  EXPECT_NE(b.host.err.find("in init handler"), std::string::npos);
  EXPECT_EQ(Call(TV_REC_INIT, 11), 0) << b.host.err;
  EXPECT_EQ(TVGetInstance(b.tv, id)->progress, 1);
}

TEST_F(DispatchTest, SpecialOutputsReachTheHost) {
  struct Seen {
    std::string text;
    static void Message(TV_struct*, int64_t, const char* utf8, void* data) { static_cast<Seen*>(data)->text = utf8; }
  } seen;
  TV_SetStatusMessageCallback(b.tv, &Seen::Message, &seen);
  TVCallArgs a = Args(TV_REC_MOUSEDOWN, 0, "mousedown");
  ASSERT_EQ(TVCallFunction(&b.tv, a), 0) << b.host.err;
  EXPECT_EQ(seen.text, "hello");
  EXPECT_EQ(TVGetInstance(b.tv, id)->messageShown, 1);
  EXPECT_EQ(TVGetInstance(b.tv, id)->figureHandlerBusy, 0);
}

TEST_F(DispatchTest, ExportTexts) {
  struct Case {
    int k;
    int64_t link;
    int64_t capacity;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, 7, 200, 0, "%TV xdata \"my'type\"\n%TV link 00 07\n'abc'\n"},
      {0, -1, 200, 0, "%TV xdata \"my'type\"\n'abc'\n"},
      {0, 123, 200, 0, "%TV xdata \"my'type\"\n%TV link 00 123\n'abc'\n"},
      {1, -1, 200, 0, "1\t2\n3\t4.5\n"},
      {1, -1, 54, 10000, ""},
      {2, -1, 200, 0, "raw text"},
      {2, -1, 4, 10000, ""},
  };
  const int64_t depth = b.engine()->descUsed;
  for (const Case& c : cases) {
    std::vector<char> buffer(size_t(c.capacity) + 1, 0);
    int64_t written = -1;
    TVCallArgs a = Args(TV_REC_EXPORT, c.k, "export");
    a.link = c.link;
    a.text = buffer.data();
    a.length = c.capacity;
    a.outLength = &written;
    b.host.err.clear();
    EXPECT_EQ(TVCallFunction(&b.tv, a), c.code) << c.k << " " << b.host.err;
    if (c.code == 0) {
      EXPECT_EQ(std::string(buffer.data(), size_t(written)), c.text) << c.k;
    }
    EXPECT_EQ(b.engine()->descUsed, depth);
  }
  EXPECT_EQ(b.growCalls, 0) << "a short export buffer is no reason to grow the block";
}

TEST_F(DispatchTest, WatchHandlersRunWhenAListedVariableIsDefined) {
  TVCallWatchHandlers(&b.tv, id);
  EXPECT_TRUE(std::isnan(Value("other")));
  ZIA_PushReal(b.engine(), 1);
  ASSERT_EQ(TVSetTVVar(b.tv, id, 0, Var("y"), 0), 0);
  ZIA_RemoveObjects(b.engine(), 0, 1);
  TVCallWatchHandlers(&b.tv, id);  // both run, in order
  EXPECT_EQ(Value("other"), 2);
  ASSERT_EQ(TVV_UndefineVariable(vars(), id, 0, Var("y"), false), 0);
  ASSERT_EQ(Call(TV_REC_INIT, 0), 0);
  TVCallWatchHandlers(&b.tv, id);  // only the first
  EXPECT_EQ(Value("other"), 1);
}

struct SmallBlockTest : DispatchTest {
  void SetUp() override { Start(1 << 20); }
};

TEST_F(SmallBlockTest, AnOverflowGrowsTheBlockAndRunsTheHandlerAgain) {
  // 300 x 300 does not fit the variables: refused, then granted.
  b.refuse = true;
  EXPECT_TRUE(TVIsMemoryError(Call(TV_REC_INIT, 6)));
  EXPECT_GT(b.growCalls, 0);
  EXPECT_TRUE(std::isnan(Value("got")));
  EXPECT_EQ(b.tv->handlerBusy, 0);
  b.refuse = false;
  b.growCalls = 0;
  ASSERT_EQ(Call(TV_REC_INIT, 6), 0) << b.host.err;
  EXPECT_GT(b.growCalls, 0);
  EXPECT_EQ(Value("got"), 1);
}

TEST_F(DispatchTest, ScriptsRunOnceAtATime) {
  EXPECT_EQ(TVExecTVScript(&b.tv, id), 10042);  // a document
  int64_t sid = -1, header = 0, rec = 0;
  ASSERT_EQ(TVNewInstance(b.tv, &sid), 0);
  ASSERT_EQ(TVWriteFileHeader(b.tv, sid, "s.zia", -1, &header), 0);
  ASSERT_EQ(TVLibBeginRecord(b.tv, TV_REC_KEPT_SCRIPT, &rec), 0);
  const char* text = "disp(6 * 7)";
  ASSERT_EQ(TVLibAppendString(b.tv, text, int64_t(std::strlen(text))), 0);
  TVLibEndRecord(b.tv, rec);
  b.host.out.clear();
  ASSERT_EQ(TVExecTVScript(&b.tv, sid), 0) << b.host.err;
  EXPECT_NE(b.host.out.find("42"), std::string::npos);
  EXPECT_EQ(TVGetInstance(b.tv, sid)->scriptRunning, 0);
  EXPECT_EQ(b.tv->fnUserData.instance, sid);
  EXPECT_EQ(b.tv->fnUserData.topLevel, 0);
  TVGetInstance(b.tv, sid)->scriptRunning = 1;
  EXPECT_EQ(TVExecTVScript(&b.tv, sid), 10201);
}

}  // namespace
