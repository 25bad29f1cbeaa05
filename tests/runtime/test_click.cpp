// The hit test on display lists made by a document's draw handler: presses at the pixels the subplot's own
// scale gives for the drawn data, and the press's effects on the instance.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_special.h"

namespace {

const char* kDoc =
    "functions {@\n"
    "function d\n"
    "  plot([1 2 3], [4 5 6; 7 8 9], 'r', 7);\n"
    "  activeregion(5, 6, 1, 2, 9);\n"
    "  line([0 1], [2 3], 'r', 8);\n"
    "end\n"
    "@}\n"
    "figure \"F\"\n"
    "draw d\n";

struct ClickTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err << b.host.out;
    ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
    TV_SetDrawingArea(&b.tv, id, 0, 600, 0, 400);
    ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
    ASSERT_TRUE(Scale()->valid);
  }
  TVInstance* Inst() { return TVGetInstance(b.tv, id); }
  TVScale* Scale() { return &TVGetSubplot(Inst(), 0)->scale; }
  void Pixel(double x, double y, double* px, double* py) {
    TVApplyScale(Scale(), &x, &y, nullptr, 1, px, py, nullptr);
  }
  bool Press(double px, double py, bool apply = false, uint8_t* changed = nullptr) {
    return TVConvertClick(b.tv, id, 0, Scale(), false, apply, px, py, 20, changed, &b.tv->click);
  }
};

TEST_F(ClickTest, DrawnCurvesRegionsAndLines) {
  struct Case {
    const char* what;
    double x, y;     // data point whose pixel is pressed
    double dx, dy;   // pixel offset from it
    int64_t id, nb, ix;
    uint64_t bits;   // beyond the press's 0x2D
    double x0, y0;
  };
  const Case cases[] = {
      {"vertex 2 of the first curve", 2, 5, 0, 0, 7, 1, 2, 0xE012, 2, 5},
      {"19 px from vertex 3 of the second curve", 3, 9, 10, -9, 7, 2, 3, 0xE012, 3, 9},
      {"20 px from it", 3, 9, 10, -10, -1, -1, -1, 0, 0, 0},
      {"inside the region", 5.5, 1.5, 0, 0, 9, -1, -1, 0x2000, 0, 0},
      {"on the line x = 2, away from every vertex", 2, 6.5, 0, 0, 8, 1, -1, 0x6012, 2, 6.5},
  };
  for (const Case& k : cases) {
    double px = 0, py = 0;
    Pixel(k.x, k.y, &px, &py);
    ASSERT_TRUE(Press(px + k.dx, py + k.dy)) << k.what;
    const TVClickState& c = b.tv->click;
    EXPECT_EQ(c.id, k.id) << k.what;
    EXPECT_EQ(c.nb, k.nb) << k.what;
    EXPECT_EQ(c.ix, k.ix) << k.what;
    EXPECT_EQ(c.flags, 0x2D | k.bits) << k.what;
    if (k.bits & TV_CLICK_X0) {
      EXPECT_NEAR(c.x0, k.x0, 1e-9) << k.what;
      EXPECT_NEAR(c.y0, k.y0, 1e-9) << k.what;
    }
  }
  EXPECT_FALSE(TVConvertClick(b.tv, id, 3, Scale(), false, false, 1, 1, 20, nullptr, &b.tv->click))
      << "no segment for subplot 3";
  EXPECT_FALSE(TVConvertClick(b.tv, id + 50, 0, Scale(), false, false, 1, 1, 20, nullptr, &b.tv->click))
      << "no list";
}

// The first curve element of the drawn list rewritten in place as a text field and then as a check-box
// row of the same length, to see the press reach the instance.
TEST_F(ClickTest, ControlPressesReachTheInstance) {
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  TVElementRef start, curve;
  ASSERT_TRUE(TVElementAt(list, length, 0, &start));
  const int64_t at = start.index + TV_EL_HEADER_DOUBLES + start.n;
  ASSERT_TRUE(TVElementAt(list, length, at, &curve));
  ASSERT_EQ(curve.kind, TV_EL_POLYLINE);
  ASSERT_EQ(curve.n, 15);  // long style, m, three x, three y
  double* p = list + at + TV_EL_HEADER_DOUBLES;

  // Text field at x 10 .. 90, y 10 .. 30: layout, placement, value, colour, base, capacity, 40 text bytes.
  const double field[11] = {10, 90, 10, 30, 0, 0, 0, 0, 8, 40, 0};
  std::memcpy(p, field, sizeof field);
  std::memset(p + 10, 0, 5 * 8);
  std::memcpy(p + 10, "lab\0field", 10);
  list[at] = TV_EL_TEXT_FIELD;
  Inst()->idleState = 2;
  ASSERT_TRUE(Press(50, 20, true));
  EXPECT_EQ(b.tv->click.id, 7);
  EXPECT_EQ(Inst()->editingField, 0);
  EXPECT_EQ(Inst()->editingState[0], at);
  EXPECT_EQ(Inst()->editingState[1], 0);
  EXPECT_EQ(Inst()->editingState[2], 32000);
  EXPECT_EQ(Inst()->idleState, 1) << "idle paused";

  // Check boxes: value 5, ten columns of the 80 px minimum from the drawable window's left edge, row y 10 .. 30;
  // the second box toggles to 7.
  const double boxes[7] = {5, 0, 10, 10, 30, 0, 0};
  double x0 = 0;
  TVGetDrawableWindow(Scale(), &x0, nullptr, nullptr, nullptr);
  std::memset(p, 0, 15 * 8);
  std::memcpy(p, boxes, sizeof boxes);
  list[at] = TV_EL_CHECK_BOXES;
  Inst()->updateFlags = 0;
  uint8_t changed = 0;
  ASSERT_TRUE(Press(x0 + 200, 20, false, &changed));
  EXPECT_EQ(b.tv->click.x, 7);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(Inst()->updateFlags & TV_UPDATE_REDRAW, 0);
  ASSERT_TRUE(Press(x0 + 200, 20, true, &changed));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(p[1], 2) << "the pressed indicator";
  EXPECT_NE(Inst()->updateFlags & TV_UPDATE_REDRAW, 0);
  // Dragging off the row clears the indicator and marks the instance again.
  Inst()->updateFlags = 0;
  uint8_t clamped = 0;
  TVConvertDrag(b.tv, id, 0, Scale(), false, &b.tv->click, x0 + 200, 100, &clamped);
  EXPECT_EQ(p[1], 0);
  EXPECT_NE(Inst()->updateFlags & TV_UPDATE_REDRAW, 0);
  EXPECT_EQ(b.tv->click.x1, 5);
}

// While another instance's list is open for appending, the hit test never takes that list as scratch.
TEST_F(ClickTest, ScratchIsNeverTheOpenList) {
  int64_t other = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &other), 0);
  TVInitFnUserData(&b.tv->fnUserData, other, b.tv, false);
  TVOpenPlotInstance(b.tv, other, true);
  TVAttachSubplotToPlotInstance(b.tv, 0);
  ASSERT_EQ(b.Command("plot([1 2 3 4 5 6 7 8], [4 5 6 7 8 9 10 11])"), 0);
  const double* open = TVPlotTargetList(TVPlotArea(b.tv), &b.tv->plotTarget);
  const std::vector<double> before(open, open + b.tv->plotTarget.plotCapacity);
  double px = 0, py = 0;
  Pixel(2, 5, &px, &py);
  ASSERT_TRUE(Press(px, py));
  const double* after = TVPlotTargetList(TVPlotArea(b.tv), &b.tv->plotTarget);
  ASSERT_EQ(after, open);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(std::memcmp(&before[i], after + i, 8), 0) << "double " << i;
  TVClosePlotInstance(b.tv);
}

}  // namespace
