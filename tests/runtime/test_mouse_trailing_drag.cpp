// A fast drag ends where the pointer was let go: the move throttle drops the moves that follow a handled one
// within the move rate, and the release handles the last dropped one before anything else, for every tool
// that drags (the point's handlers, the zoom band, the pan, the selection's move). Each gesture runs fast (20
// moves 8 ms apart) and slow (50 ms apart, every move handled); both must end in the same state.
#include <cmath>
#include <vector>

#include "figures/tv_scale.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_mouse_press.h"

namespace {

// A point (element 1) that the handlers move, and a mouseup handler that reads where it ended.
const char* kDoc =
    "variable px, py, ups\n"
    "init px = 5\n"
    "init py = 5\n"
    "init ups = 0\n"
    "functions {@\n"
    "function drawIt(px, py)\n"
    "  plot([0 10], [0 10], 'b');\n"
    "  plot(px, py, 'r', 1);\n"
    "end\n"
    "@}\n"
    "figure \"F\"\n"
    "draw drawIt(px, py)\n"
    "mousedrag 1 [px, py] = deal(_x1, _y1)\n"
    "mouseup 1 ups = py\n";

constexpr int kMoves = 20;
constexpr double kStepX = 3, kStepY = 2;  // pixels per move

struct TrailingDragTest : TVMouseTest {
  double pressX = 0, pressY = 0;

  void SetUp() override {
    TVMouseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kDoc));
  }

  // The document afresh with the tool chosen (a free layout for the selection tool).
  void Prepare(int64_t tool) {
    EXPECT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    EXPECT_EQ(d->Render(), 0) << b.host.err;
    if (tool == TV_TOOL_SELECT) {
      Inst()->freeLayout = 1;
      TVSetWindow(d->Scale(), 20, 380, 20, 280);
      EXPECT_EQ(d->Render(), 0) << b.host.err;
    }
    d->Tool(tool);
  }
  // The point's values and the mouseup's, the visible ranges and the outer window.
  std::vector<double> State() {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    TVXRange(d->Scale(), &x0, &x1);
    TVYRange(d->Scale(), &y0, &y1);
    const double* outer = d->Scale()->outer;
    return {d->Var("px"), d->Var("py"), d->Var("ups"), x0, x1, y0, y1, outer[0], outer[1], outer[2], outer[3]};
  }
  // A press on the point, the moves `gap` seconds apart and the release; the state they left.
  std::vector<double> Gesture(int64_t tool, double gap) {
    Prepare(tool);
    d->Advance(1);  // long after the previous gesture's last move
    d->Pixel(5, 5, &pressX, &pressY);
    EXPECT_EQ(d->Down(pressX, pressY), 0) << b.host.err;
    for (int k = 1; k <= kMoves; ++k) {
      d->Advance(gap);
      const int code = TV_MouseDrag(&b.tv, id, false, pressX + kStepX * k, pressY + kStepY * k);
      EXPECT_TRUE(code == 0 || code == TV_MOUSE_TOO_SOON) << code << b.host.err;
    }
    d->Advance(gap);
    EXPECT_EQ(d->Up(), 0) << b.host.err;
    return State();
  }
};

TEST_F(TrailingDragTest, AFastGestureEndsAsASlowOneDoes) {
  for (int64_t tool : {TV_TOOL_HANDLERS, TV_TOOL_ZOOM, TV_TOOL_DRAG, TV_TOOL_SELECT}) {
    SCOPED_TRACE(tool);
    Prepare(tool);
    const std::vector<double> before = State();
    const std::vector<double> slow = Gesture(tool, 0.05);
    const std::vector<double> fast = Gesture(tool, 0.008);
    ASSERT_EQ(fast.size(), slow.size());
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_NEAR(fast[i], slow[i], 1e-9) << "value " << i;
    EXPECT_NE(slow, before) << "the gesture changes something";
  }
}

// The point's handlers: the values are those of the release pixel on the scale as the press found it, and the
// mouseup handler already reads them.
TEST_F(TrailingDragTest, ThePointTakesTheReleasePixelsValuesBeforeTheMouseup) {
  d->Tool(TV_TOOL_HANDLERS);
  d->Pixel(5, 5, &pressX, &pressY);
  double x = 0, y = 0;
  TVReverseScale(d->Scale(), &x, &y, pressX + kStepX * kMoves, pressY + kStepY * kMoves);
  const std::vector<double> fast = Gesture(TV_TOOL_HANDLERS, 0.008);
  EXPECT_NEAR(fast[0], x, 1e-9);
  EXPECT_NEAR(fast[1], y, 1e-9);
  EXPECT_EQ(fast[2], fast[1]);
  EXPECT_FALSE(b.tv->trailingDrag) << "handled once";
}

}  // namespace
