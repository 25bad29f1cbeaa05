// A document driven through the host protocol by the headless host: load, a view, reset, a public-handler
// call, a variable write, the timers and a resized paint, each followed by the post-processing step.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_loader.h"
#include "support/fake_clocks.h"
#include "support/headless_host.h"

namespace {

// Runs one small document through the host's entry points and checks after every step which calls
// the host logged and what the handlers printed. The fixture starts a memory block and puts fake
// clocks into it, and each test then drives the block through its own headless host. The log and
// the output are emptied whenever they are read, so every expectation covers only what happened
// since the previous look and the steps can't be reordered on their own.
const char* kDoc =
    "variable a, b\n"
    "functions {@\n"
    "function [y, z] = twice(x)\n  y = 2 * x;\n  z = 7;\nend\n"
    "@}\n"
    "init a = 1\n"
    "publichandler \"twice\" [_xdata, b] = twice(_xdata)\n"
    "resize disp('resize')\n"
    "idle disp('idle')\n"
    "figure \"F\"\n"
    "draw disp(a)\n";

struct HostProtocolTest : ::testing::Test {
  TVTestBlock b;
  TVFakeClocks clocks;
  int64_t id = -1;

  // The block is started first because the clocks are installed into its b.tv. A fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(clocks.Install(b.tv), 0);
  }
  // The log since the last look, and the output since then.
  std::vector<std::string> Log(TVHeadlessHost& host) {
    std::vector<std::string> seen;
    // Swapping with an empty vector leaves the host's log empty, so entries that one step doesn't
    // read turn up in the next comparison.
    seen.swap(host.log);
    return seen;
  }
  std::string Out() {
    std::string seen;
    seen.swap(b.host.out);
    return seen;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(HostProtocolTest, ADocumentThroughLoadResetCallsWritesTimersAndAResize) {
  TVHeadlessHost host(&b.tv);
  // With this hook a paint ends the request for a redraw, which is why the second event loop pass
  // below finds nothing to do.
  host.paint = &TVHeadlessClearRedraw;

  ASSERT_EQ(host.Finish(b.Load(kDoc, &id)), 0) << b.host.err;
  EXPECT_EQ(Log(host), Lines{}) << "nothing to show before the first update";
  ASSERT_EQ(host.Finish(TV_UpdateAllFigures(&b.tv)), 0) << b.host.err;
  EXPECT_EQ(Out(), "         1\n");
  EXPECT_EQ(Log(host), Lines({"show " + std::to_string(id)}));

  ASSERT_EQ(host.OpenView(id), 0);
  EXPECT_EQ(Out(), "         1\n");
  EXPECT_EQ(Log(host), Lines({"show " + std::to_string(id)}));
  ASSERT_EQ(host.EventLoopPass(), 0);
  EXPECT_EQ(Log(host), Lines({"paint " + std::to_string(id)}));
  EXPECT_FALSE(TV_ShouldRedrawFigure(b.tv, id));
  EXPECT_EQ(host.EventLoopPass(), 0);
  EXPECT_EQ(Log(host), Lines{}) << "nothing left to paint";

  ASSERT_EQ(host.Reset(id), 0) << b.host.err;
  EXPECT_EQ(Out(), "         1\n");
  EXPECT_EQ(Log(host), Lines({"show " + std::to_string(id)}));

  // Arguments and results travel on the engine's stack. The pushed 4 becomes _xdata, twice gives y
  // = 8 and z = 7, y comes back as the single output and z goes into b.
  ASSERT_EQ(ZIA_PushReal(b.engine(), 4), 0);
  int64_t nOut = -1;
  ASSERT_EQ(host.CallPublicHandler(id, "twice", 1, &nOut), 0) << b.host.err;
  ASSERT_EQ(nOut, 1);
  double x = 0;
  ASSERT_EQ(ZIA_PopReal(b.engine(), &x), 0);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(Out(), "         1\n") << "b changed: the display lists are remade";
  EXPECT_EQ(Log(host), Lines({"show " + std::to_string(id)}));

  // Index 0 is a, the first declared variable. The new value is taken from the stack, and the draw
  // handler then prints 5 in place of 1.
  ASSERT_EQ(ZIA_PushReal(b.engine(), 5), 0);
  ASSERT_EQ(host.SetVariable(id, 0), 0) << b.host.err;
  EXPECT_EQ(Out(), "         5\n");
  EXPECT_EQ(Log(host), Lines({"show " + std::to_string(id)}));
  ASSERT_EQ(host.EventLoopPass(), 0);
  EXPECT_EQ(Log(host), Lines({"paint " + std::to_string(id)}));

  // The controller's timer remakes what was asked for; a view's timer runs the idle handler when due.
  TV_RequestRedraw(b.tv, id);
  ASSERT_EQ(host.TimerTick(), 0);
  EXPECT_EQ(Out(), "         5\n");
  EXPECT_EQ(Log(host), Lines({"make " + std::to_string(id), "show " + std::to_string(id)}));
  // The second tick logs nothing although the figure has not been painted since the first: without
  // a new request there is no remake and no show.
  ASSERT_EQ(host.TimerTick(), 0);
  EXPECT_EQ(Log(host), Lines{});

  clocks.wall = 50;
  ASSERT_EQ(host.IdleTick(id), 0) << b.host.err;
  EXPECT_EQ(Out(), "idle\n         5\n");
  EXPECT_EQ(Log(host), Lines({"idle " + std::to_string(id), "show " + std::to_string(id)}));
  // The fake clock still stands at 50, so the next due time lies ahead and the handler must not
  // run twice.
  EXPECT_EQ(host.IdleTick(id), TV_ERR_BUSY) << "not due";
  EXPECT_EQ(Log(host), Lines{});
  ASSERT_EQ(host.EventLoopPass(), 0);
  EXPECT_EQ(Log(host), Lines({"paint " + std::to_string(id)}));

  // Painted with new bounds: the update is scheduled, the paint happens at once; the next pass runs the
  // resize handler and the rebuild, then paints again.
  host.Paint(id, TVHeadlessHost::Bounds{0, 640, 480, 0});
  EXPECT_EQ(Log(host), Lines({"paint " + std::to_string(id)}));
  // No handler has run yet. The resize text only appears in the next pass, ahead of the draw
  // output.
  EXPECT_EQ(Out(), "");
  ASSERT_EQ(host.EventLoopPass(), 0) << b.host.err;
  EXPECT_EQ(Out(), "resize\n         5\n");
  EXPECT_EQ(Log(host), Lines({"update", "show " + std::to_string(id), "paint " + std::to_string(id)}));
}

TEST_F(HostProtocolTest, PostProcessingShowsEveryFlaggedInstanceInOrderAndRebuildsMenusOnce) {
  TVHeadlessHost host(&b.tv);
  int64_t ids[3];
  for (int64_t& k : ids) ASSERT_EQ(TVNewInstance(b.tv, &k), 0);
  // The flags are set by hand on instances without a document, giving one with both requests, one
  // with menus only and one with redraw only.
  TVGetInstance(b.tv, ids[0])->updateFlags = TV_UPDATE_REDRAW | TV_UPDATE_HOST_MENUS;
  TVGetInstance(b.tv, ids[1])->updateFlags = TV_UPDATE_HOST_MENUS;  // menus without redraw wait
  TVGetInstance(b.tv, ids[2])->updateFlags = TV_UPDATE_REDRAW;
  host.PostProcess();
  const std::string a = std::to_string(ids[0]), c = std::to_string(ids[2]);
  EXPECT_EQ(Log(host), Lines({"show " + a, "gui " + a, "show " + c}));
  host.PostProcess();
  // This host has no paint hook set, so the redraw flags survive both passes, while the first
  // instance's menu request was used up by the first.
  EXPECT_EQ(Log(host), Lines({"show " + a, "show " + c})) << "shown until painted; menus once";
  EXPECT_TRUE(TV_ShouldUpdateGUI(b.tv, ids[1]));
}

TEST_F(HostProtocolTest, TheViewTimerReportsTheMouseBeforeIdle) {
  TVHeadlessHost host(&b.tv);
  int64_t id = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  // The pending redraw makes post-processing visible: whenever it runs, a show entry appears in
  // the log.
  TVGetInstance(b.tv, id)->updateFlags = TV_UPDATE_REDRAW;
  struct Answers {
    std::vector<int> codes;
    // Hands out the scripted codes from front to back, one for each call. The list must not be
    // empty when this is called, so three codes allow three ticks.
    static int Next(TV_struct**, int64_t, void* data) {
      auto* self = static_cast<Answers*>(data);
      const int code = self->codes.front();
      self->codes.erase(self->codes.begin());
      return code;
    }
  } answers{{0, TVHeadlessHost::kThrottled, TV_ERR_BUSY}};
  host.mouseOver = &Answers::Next;
  host.mouseOverData = &answers;
  const std::string shown = "show " + std::to_string(id);
  // The mouse report answered 0, so the instance is shown even though the tick itself returns busy
  // for want of an idle handler.
  EXPECT_EQ(host.IdleTick(id), TV_ERR_BUSY) << "no idle handler";
  EXPECT_EQ(Log(host), Lines({shown}));
  EXPECT_EQ(host.IdleTick(id), TV_ERR_BUSY);
  EXPECT_EQ(host.IdleTick(id), TV_ERR_BUSY);
  EXPECT_EQ(Log(host), Lines{}) << "throttled or nothing due: no post-processing";
}

}  // namespace
