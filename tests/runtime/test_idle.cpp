// Idle processing under fake wall and processor clocks: the next period from the measured time, the period or
// the load fraction asked for, its bounds, due times, failures that stop idle processing, the switches and
// the rebuild after the handler.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/zia_args.h"
#include "engine/zia_value.h"

#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "support/fake_clocks.h"

namespace {

// Checks when an idle handler runs and when it is next due by setting the clock by hand instead of
// waiting. Load brings in a document, resets it and moves the wall clock to this time. The tests
// then call the idle entry point, move the clock and look at the due time, the switches and the
// output. Several tests load a new document for each case, and id then names the latest instance.
constexpr double kNow = 100;  // wall-clock seconds since the runtime's clock was installed

struct IdleTest : ::testing::Test {
  TVTestBlock b;
  TVFakeClocks clocks;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(clocks.Install(b.tv), 0);
  }
  // Resetting comes before the output is cleared and the clock is set, so nothing printed by the
  // load or the reset is counted and the first idle call happens at kNow.
  void Load(const std::string& text) {
    ASSERT_EQ(b.Load(text.c_str(), &id, "idle.tv"), 0) << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    b.host.out.clear();
    clocks.wall = kNow;
  }
  TVInstance* inst() { return TVGetInstance(b.tv, id); }
};

TEST_F(IdleTest, TheNextPeriodFollowsTheMeasuredTimeOrWhatTheHandlerAsks) {
  // Periods worked out by hand: measured / 0.9 at least 0.1; a fraction f gives measured / f; a period is
  // taken as asked; all within 0.001 .. 10 s.
  const struct {
    const char* handler;
    double period;
  } cases[] = {
      {"idle spend(0.18)", 0.2},
      {"idle spend(0.01)", 0.1},
      {"idle spend(0.05)", 0.1},
      {"idle spend(0.9)", 1.0},
      {"idle _idleamount = spend(0.02, 0.25)", 0.08},
      {"idle _idlerate = spend(0, 30)", 10},
      {"idle _idlerate = spend(0, 0)", 0.001},
      {"idle _idlerate = spend(0.5, 2)", 2},
      {"idle _idletime(spend(0.2, 3))", 3},
      {"idle _idleprop(spend(0.03, 0.5))", 0.06},
      {"idle _idleamount = spend(0, 0)", 0.001},
      {"idle _idleamount = spend(1, 0.01)", 10},
  };
  // The first argument of spend is the measured time, the second what the handler asks for. So
  // 0.18 gives 0.18 / 0.9 = 0.2, and 0.05 gives about 0.056, raised to 0.1. That floor belongs to
  // the default only: 0.02 / 0.25 = 0.08 stands. Asking for 1 / 0.01 = 100 is cut to 10, and zero
  // time with a zero fraction ends at 0.001.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.handler);
    Load(std::string(k.handler) + "\n");
    ASSERT_EQ(TV_Idle(&b.tv, id), 0) << b.host.err;
    EXPECT_NEAR(TV_GetIdleNextTime(b.tv, id), kNow + k.period, 1e-9);
    EXPECT_EQ(inst()->lastIdleTime, kNow);
  }
}

TEST_F(IdleTest, AHandlerRunsOnlyWhenDue) {
  Load("idle disp('tick')\n");
  EXPECT_EQ(TV_Idle(&b.tv, id), 0);
  EXPECT_NEAR(TV_GetIdleNextTime(b.tv, id), kNow + 0.1, 1e-12);
  clocks.wall = kNow + 0.05;
  EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY);
  // Exactly the due time counts as due.
  clocks.wall = kNow + 0.1;
  EXPECT_EQ(TV_Idle(&b.tv, id), 0);
  EXPECT_EQ(b.host.out, "tick\ntick\n");
  // The clock is moved well past the due time as well, so the busy answer can only come from this
  // flag.
  b.tv->handlerBusy = 1;
  clocks.wall = kNow + 1;
  EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY) << "while a handler runs";
  b.tv->handlerBusy = 0;
  EXPECT_EQ(TV_Idle(&b.tv, id + 1), TV_ERR_NONEXISTENT_INSTANCE);
  EXPECT_EQ(TV_GetIdleNextTime(b.tv, id + 1), -1);
}

TEST_F(IdleTest, AFailingHandlerStopsIdleProcessingUntilItIsTurnedOnAgain) {
  const struct {
    const char* handler;
    // A negative code stands for whatever non-zero code the handler's error produces; 0 is
    // compared exactly. Cancelling thus reports success but still stops idle processing.
    int code;
  } cases[] = {{"idle error('boom')", -1}, {"idle cancel()", 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.handler);
    Load(std::string(k.handler) + "\n");
    const int code = TV_Idle(&b.tv, id);
    if (k.code < 0)
      EXPECT_NE(code, 0);
    else
      EXPECT_EQ(code, k.code);
    EXPECT_FALSE(TV_IsIdleEnabled(b.tv, id));
    // A minute is more than the longest period of 10 s, so a busy answer means stopped and not
    // merely early.
    clocks.wall = kNow + 60;
    EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY);
    TV_SetIdleState(b.tv, id, true);
    EXPECT_TRUE(TV_IsIdleEnabled(b.tv, id));
    EXPECT_EQ(inst()->idleMode, 0);
    EXPECT_TRUE(inst()->updateFlags & TV_UPDATE_MENU_STATES);
    // The handler fails or cancels again, so the check is only that it was not refused as busy.
    EXPECT_NE(TV_Idle(&b.tv, id), TV_ERR_BUSY) << "runs again";
  }
}

TEST_F(IdleTest, TheSwitches) {
  Load("variable n\ninit n = 0\nidle n = n + 1\nmenu \"off\" idlestate(false)\n");
  EXPECT_TRUE(TV_IsIdleEnabled(b.tv, id));
  TV_SetIdleState(b.tv, id, false);
  EXPECT_FALSE(TV_IsIdleEnabled(b.tv, id));
  EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY);
  TV_SetIdleState(b.tv, id, true);
  EXPECT_EQ(TV_Idle(&b.tv, id), 0);
  // The document's own switch: idle processing stays on for the host, but nothing is due.
  inst()->idleEnabled = 0;
  // Far past any due time, which leaves the document's switch as the reason for the busy answer.
  clocks.wall = kNow + 60;
  EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY);
  EXPECT_TRUE(TV_IsIdleEnabled(b.tv, id));

  int64_t plain = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &plain), 0);
  EXPECT_FALSE(TV_IsIdleEnabled(b.tv, plain)) << "no idle handler";
  EXPECT_FALSE(TV_IsIdleEnabled(b.tv, plain + 1));
}

TEST_F(IdleTest, TheIdlestateRow) {
  Load("variable s, t\n"
       "init s = idlestate\n"
       "menu \"off\" idlestate(false)\n"
       "menu \"read\" t = idlestate()\n"
       "menu \"bad\" idlestate({})\n"
       "idle disp('tick')\n");
  EXPECT_EQ(b.Command("disp(idlestate)"), ZIA_ERR_BAD_CONTEXT) << "no instance";
  int64_t header = 0;
  ASSERT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
  // Runs the k-th menu handler, counting from 0, by stepping through k + 1 menu records from the
  // start. Record positions are relative to the document's header, and the handler begins after
  // the label's string item at p + 2.
  auto menu = [&](int k) {
    int64_t p = -1;
    for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, id, &p, TV_REC_MENU), 0);
    const int64_t* w = TVLibWords(b.tv) + header;
    TVCallArgs a;
    a.instance = id;
    a.handler = p + 2 + TVStringItemWords(w[p + 2]);
    a.eventKind = TV_REC_MENU;
    a.name = "menu";
    return TVCallFunction(&b.tv, a);
  };
  auto truth = [&](int64_t n) {
    EXPECT_EQ(TV_GetTVVariable(b.tv, id, n), 0);
    // Starts at 2, which is neither false nor true, so a pop that stores nothing can't pass for an
    // answer.
    uint8_t t = 2;
    EXPECT_TRUE(ZIA_IsLogicalArray(b.engine(), 0));
    EXPECT_EQ(ZIA_PopBoolean(b.engine(), &t), 0);
    return int(t);
  };
  EXPECT_EQ(truth(0), 1) << "s: on at the start";
  ASSERT_EQ(menu(0), 0) << b.host.err;
  EXPECT_EQ(inst()->idleEnabled, 0);
  ASSERT_EQ(menu(1), 0) << b.host.err;
  EXPECT_EQ(truth(1), 0) << "t: off after the menu";
  EXPECT_NE(menu(2), 0);
  // The refused argument left the switch as the first menu set it, so idle processing is still
  // off.
  EXPECT_EQ(TV_Idle(&b.tv, id), TV_ERR_BUSY);
}

TEST_F(IdleTest, TheRebuildAfterTheHandler) {
  const struct {
    const char* doc;
    bool remake;
    const char* out;
    bool redraw;
  } cases[] = {
      {"idle disp('i')\nfigure \"F\"\ndraw disp('d')\n", true, "i\nd\n", true},
      {"idle disp('i')\nfigure \"F\"\ndraw disp('d')\n", false, "i\n", false},
      {"idle disp('i')\nfigure \"F\"\n", true, "i\n", false},
      {"idle disp('i')\n", true, "i\n", false},
      {"idle cancel(false)\nfigure \"F\"\ndraw disp('d')\n", true, "", false},
      {"variable n\nfunctions {@\nfunction check(n)\n  if n > 0\n    error('no draw');\n  end\nend\n@}\n"
       "init n = 0\nidle n = n + 1\nfigure \"F\"\ndraw check(n)\n",
       true, "", false},
  };
  // In the last case the draw passes while n is 0. The idle handler raises n to 1, the rebuild
  // then fails in check, and the call still returns 0, so the failure shows only in the error text
  // and in idle processing being off.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.doc);
    Load(k.doc);
    // Loading may leave flags behind; with them cleared, a redraw flag seen below was set by this
    // call.
    inst()->updateFlags = 0;
    b.host.err.clear();
    EXPECT_EQ(TVIdle(&b.tv, id, k.remake), 0) << b.host.err;
    EXPECT_EQ(b.host.out, k.out);
    EXPECT_EQ((inst()->updateFlags & TV_UPDATE_REDRAW) != 0, k.redraw);
    EXPECT_EQ(TV_IsIdleEnabled(b.tv, id), b.host.err.empty()) << "a failed rebuild stops idle processing";
  }
}

TEST(IdleWithoutClock, TheHandlerIsDueAtEveryCall) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  int64_t id = -1;
  ASSERT_EQ(b.Load("idle disp('tick')\n", &id, "idle.tv"), 0);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  EXPECT_EQ(TV_Idle(&b.tv, id), 0);
  EXPECT_EQ(TV_Idle(&b.tv, id), 0);
  EXPECT_EQ(b.host.out, "tick\ntick\n");
  // No clocks are installed here, and the due time comes out as 0 + 0.1. The second call above ran
  // all the same, so a due time ahead doesn't hold the handler back without a clock.
  EXPECT_NEAR(TV_GetIdleNextTime(b.tv, id), 0.1, 1e-12);
}

}  // namespace
