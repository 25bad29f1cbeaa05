// Hit testing and drag conversion on small synthetic lists. The 2-D scale maps data (x, y) to the pixel
// (30 x, 200 - 20 y) in a 300 x 200 drawable window, so every expected pixel below is worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "render/tv_hittest.h"

namespace {

using V = std::vector<double>;
constexpr double kTol = 1e-9;

// A list of one or more segments, built element by element.
struct ListBuilder {
  V d;
  ListBuilder& Add(int64_t kind, int64_t id, int64_t nb, const V& payload) {
    const int64_t at = int64_t(d.size());
    d.resize(d.size() + TV_EL_HEADER_DOUBLES);
    TVPutElementHeader(d.data(), at, kind, id, nb, int64_t(payload.size()));
    d.insert(d.end(), payload.begin(), payload.end());
    return *this;
  }
  ListBuilder& Start(int64_t subplot) { return Add(TV_EL_SUBPLOT_START, -1, 0, {double(subplot)}); }
  // Kinds 1, 2, 4, 15: long style, m, x, y, then q or z.
  ListBuilder& Curve(int64_t id, const V& x, const V& y, const V& extra = {}, int64_t kind = TV_EL_POLYLINE) {
    V p(TV_LONG_STYLE_DOUBLES, 0.0);
    p.push_back(double(x.size()));
    p.insert(p.end(), x.begin(), x.end());
    p.insert(p.end(), y.begin(), y.end());
    p.insert(p.end(), extra.begin(), extra.end());
    return Add(kind, id, 0, p);
  }
  ListBuilder& Short(int64_t kind, int64_t id, const V& rest) {
    V p(TV_SHORT_STYLE_DOUBLES, 0.0);
    p.insert(p.end(), rest.begin(), rest.end());
    return Add(kind, id, 0, p);
  }
  // A grey image of one sample at corner (x, y) with size (w, h).
  ListBuilder& Image(int64_t id, double x, double y, double w, double h) {
    return Add(TV_EL_IMAGE8, id, 0, {0, 1, 1, x, y, w, h, 0});
  }
  // Kind 61 with no text.
  ListBuilder& Text(int64_t id, double x, double y) { return Add(TV_EL_TEXT, id, 3, {x, y, 0, 0, 0}); }
  ListBuilder& Legend(double cx, double cy, double hw, double hh) {
    return Add(TV_EL_LEGEND, -1, 0, {0, 0, cx, cy, hw, hh});
  }
  // Kind 69 or 70: range, placement, layout slots a0, a1, centre, half thickness, thumbs (colours 0), no label.
  ListBuilder& Slider(int64_t id, int64_t nb, double lo, double hi, double a0, double a1, double centre,
                      double half, const V& thumbs, int64_t kind = TV_EL_SLIDER) {
    V p = {lo, hi, 0, a0, a1, centre, half, double(thumbs.size())};
    p.insert(p.end(), thumbs.begin(), thumbs.end());
    p.insert(p.end(), thumbs.size(), 0.0);
    p.push_back(0);
    return Add(kind, id, nb, p);
  }
  // Kinds 71 to 73: value, pressed, columns, top, bottom, no colours, no labels.
  ListBuilder& Buttons(int64_t kind, int64_t id, int64_t nb, double value, int64_t columns, double top,
                       double bottom) {
    return Add(kind, id, nb, {value, 0, double(columns), top, bottom, 0, 0});
  }
  // Kind 74 with items "a", "b", "c": selected, highlighted, count, title and item bytes, box, open list.
  ListBuilder& Popup(int64_t id, double selected, double left, double right, double top, double bottom) {
    V p = {selected, 0, 3, 0, 6, left, right, top, bottom, 0, 0, 0, 0, 0};
    double text = 0;
    std::memcpy(&text, "a\0b\0c\0", 6);
    p.push_back(text);
    return Add(TV_EL_POPUP_MENU, id, 0, p);
  }
};

TVScale Plane2d() {
  TVScale s;
  TVInitScale(&s);
  const double window[4] = {0, 300, 0, 200};
  for (int i = 0; i < 4; ++i) s.window[i] = s.outer[i] = window[i];
  s.xOffset = 0, s.xFactor = 30, s.yOffset = 200, s.yFactor = -20;
  s.altOffset = 100, s.altFactor = -10;
  s.valid = 1;
  return s;
}

struct Outcome {
  bool converted;
  TVClickState click;
  TVClickEffects effects;
};

Outcome Click(ListBuilder& list, TVScale* s, double px, double py, bool apply = false, int64_t subplot = 0,
              bool shift = false) {
  static double scratch[256];
  Outcome o{};
  TVHitList in{list.d.data(), int64_t(list.d.size()), scratch, 256};
  o.converted = TVConvertClickInList(in, subplot, s, shift, apply, px, py, 20, &o.click, &o.effects);
  return o;
}

void Drag(ListBuilder& list, TVScale* s, Outcome* o, double px, double py, bool shift = false) {
  TVHitList in{list.d.data(), int64_t(list.d.size()), nullptr, 0};
  TVConvertDragInList(in, 0, s, shift, &o->click, px, py, nullptr, &o->effects);
}

constexpr uint64_t kPress = 0x2D;

// What a press reports: the element, its point and the bits; x0, y0 only checked when their bits are set.
struct HitCase {
  const char* what;
  ListBuilder list;
  double px, py;
  int64_t id, nb, ix;
  uint64_t flags;
  double x0, y0;
};

void ExpectHit(const HitCase& k) {
  ListBuilder list = k.list;
  TVScale s = Plane2d();
  s.displayOptions |= TV_OPT_LEGEND;
  const Outcome o = Click(list, &s, k.px, k.py);
  ASSERT_TRUE(o.converted) << k.what;
  EXPECT_EQ(o.click.id, k.id) << k.what;
  EXPECT_EQ(o.click.nb, k.nb) << k.what;
  EXPECT_EQ(o.click.ix, k.ix) << k.what;
  EXPECT_EQ(o.click.flags, k.flags) << k.what << std::hex << " got 0x" << o.click.flags;
  if (k.flags & TV_CLICK_X0) {
    EXPECT_NEAR(o.click.x0, k.x0, kTol) << k.what;
  }
  if (k.flags & TV_CLICK_Y0) {
    EXPECT_NEAR(o.click.y0, k.y0, kTol) << k.what;
  }
  EXPECT_FALSE(s.altApplied) << k.what << ": the alternate mapping is switched off afterwards";
}

ListBuilder Seg() {
  ListBuilder b;
  b.Start(0);
  return b;
}

TEST(HitTest, RanksAndDistances) {
  // The vertex (2, 5) is at pixel (60, 100).
  const HitCase cases[] = {
      {"19 px city-block from a vertex hits", Seg().Curve(1, {2}, {5}), 70, 109, 1, 0, 1, kPress | 0xE012, 2, 5},
      {"20 px does not", Seg().Curve(1, {2}, {5}), 70, 110, -1, -1, -1, kPress, 0, 0},
      {"a vertex beats a nearer line listed before it", Seg().Short(TV_EL_LINE, 2, {0, 1, 5}).Curve(1, {2}, {5}),
       75, 100, 1, 0, 1, kPress | 0xE012, 2, 5},
      {"and one listed after it", Seg().Curve(1, {2}, {5}).Short(TV_EL_LINE, 2, {0, 1, 5}), 75, 100, 1, 0, 1,
       kPress | 0xE012, 2, 5},
      {"the earlier of equal vertices wins", Seg().Curve(1, {2.2}, {5}).Curve(2, {1.8}, {5}), 60, 100, 1, 0, 1,
       kPress | 0xE012, 2.2, 5},
      {"the nearer of two vertices wins", Seg().Curve(1, {2.3}, {5}).Curve(2, {1.8}, {5}), 60, 100, 2, 0, 1,
       kPress | 0xE012, 1.8, 5},
      // Pixel (153, 100) is data (5.1, 5); its projection onto x + y = 10 is (5.05, 4.95), 1.66 px away.
      {"a line reports the projection", Seg().Short(TV_EL_LINE, 4, {1, 1, 10}), 153, 100, 4, 0, -1,
       kPress | 0x6012, 5.05, 4.95},
      {"an area's closing points are not hit", Seg().Curve(1, {1, 2, 3}, {5, 5, 5}, {}, TV_EL_AREA), 60, 100, -1,
       -1, -1, kPress, 0, 0},
      {"negative ids are never hit", Seg().Curve(-3, {2}, {5}), 60, 100, -1, -1, -1, kPress, 0, 0},
      {"a parametric curve gives q", Seg().Curve(1, {1, 2}, {5, 5}, {7, 8}, TV_EL_POLYLINE_PARAM), 61, 100, 1, 0,
       2, kPress | 0xE112, 2, 5},
      {"a text anchor: no element-number bit", Seg().Text(6, 2, 5), 62, 101, 6, 3, -1, kPress | 0x2012, 2, 5},
      // Circle about (5, 5) of radius 1: pixel centre (150, 100), radii 30 and 20 px; (185, 100) is 5 px out.
      {"a circle outline", Seg().Short(TV_EL_CIRCLES, 7, {1, 5, 5, 1}), 185, 100, 7, 1, 1, kPress | 0x6012, 6, 5},
      {"a circle's centre is no hit", Seg().Short(TV_EL_CIRCLES, 7, {1, 5, 5, 1}), 150, 100, -1, -1, -1, kPress,
       0, 0},
  };
  for (const HitCase& k : cases) ExpectHit(k);
}

TEST(HitTest, TransferFunctionCurves) {
  // Each element evaluated at the clicked frequency x = px / 30; the value's pixel y compared with py.
  const double mag = 10 / std::sqrt(5.0);                                      // 10/(s + 1) at s = 2j
  const double dmag = 1 / std::sqrt(1.25 - std::cos(1.0));                     // 1/(z - 0.5) at z = e^j
  const HitCase cases[] = {
      {"magnitude", Seg().Add(TV_EL_TF_MAG, 5, 2, {0, 1, 10, 1, 1}), 60, 200 - 20 * mag + 1.5, 5, 2, -1,
       kPress | 0x6012, 2, mag},
      {"magnitude, too far", Seg().Add(TV_EL_TF_MAG, 5, 2, {0, 1, 10, 1, 1}), 60, 140, -1, -1, -1, kPress, 0, 0},
      {"phase", Seg().Add(TV_EL_TF_PHASE, 6, 1, {0, 1, 1, 1, 1}), 30, 200 + 5 * M_PI - 1, 6, 1, -1,
       kPress | 0x6012, 1, -M_PI / 4},
      // 1/(s + 1)^3 at s = 2j: phase -3 atan 2, below -pi; the raw angle would be 2 pi higher.
      {"phase below -pi", Seg().Add(TV_EL_TF_PHASE, 6, 1, {0, 3, 1, 1, 3, 3, 1}), 60,
       200 + 60 * std::atan(2.0) - 1, 6, 1, -1, kPress | 0x6012, 2, -3 * std::atan(2.0)},
      {"sampled magnitude, period 0.5", Seg().Add(TV_EL_DTF_MAG, 7, 1, {0.5, 0, 1, 1, 1, -0.5}), 60,
       200 - 20 * dmag, 7, 1, -1, kPress | 0x6012, 2, dmag},
      {"a vertex beats the curve", Seg().Add(TV_EL_TF_MAG, 5, 1, {0, 1, 10, 1, 1}).Curve(1, {2}, {mag}), 60,
       200 - 20 * mag + 2, 1, 0, 1, kPress | 0xE012, 2, mag},
      {"negative ids are never hit", Seg().Add(TV_EL_TF_MAG, -1, 1, {0, 1, 10, 1, 1}), 60, 200 - 20 * mag, -1, -1,
       -1, kPress, 0, 0},
  };
  for (const HitCase& k : cases) ExpectHit(k);
}

// Flags 5 (x and y vectors), 3 rows, 4 columns, x 1 .. 4, y 1 .. 3, twelve values.
V Cells() {
  V p = {5, 3, 4, 1, 2, 3, 4, 1, 2, 3};
  p.insert(p.end(), 12, 0.0);
  return p;
}

TEST(HitTest, AreasBarsAndLegend) {
  // Bar at x = 2 (pixel 60, half width 15 px) from the base 1 (pixel y 180) to the value 5 (pixel y 100).
  const V bar = {2, 1, 1, 2, 5, 1};  // flags 2 (bases), width 1, one bar, position, value, base
  const HitCase cases[] = {
      {"an image under a later vertex: the vertex", Seg().Image(1, 0, 0, 10, 10).Curve(2, {2}, {5}), 65, 100, 2,
       0, 1, kPress | 0xE012, 2, 5},
      {"an image after a line that was hit is not considered",
       Seg().Short(TV_EL_LINE, 3, {0, 1, 5}).Image(1, 0, 0, 10, 10), 65, 100, 3, 0, -1, kPress | 0x6012, 65 / 30.0,
       5},
      {"the second of two images wins", Seg().Image(1, 0, 0, 10, 10).Image(2, 1, 1, 5, 5), 65, 100, 2, 0, -1,
       kPress | 0x6012, 65 / 30.0, 5},
      {"an image with a negative size", Seg().Image(1, 4, 6, -4, -6), 65, 100, 1, 0, -1, kPress | 0x6012,
       65 / 30.0, 5},
      {"the image's edge is outside", Seg().Image(1, 0, 0, 2, 10), 60, 100, -1, -1, -1, kPress, 0, 0},
      {"a region reports only its id", Seg().Add(TV_EL_REGION, 5, 9, {3, 1, 4, 1, 4, 6, 6}), 65, 100, 5, -1, -1,
       kPress | 0x2000, 0, 0},
      {"outside the region", Seg().Add(TV_EL_REGION, 5, 9, {3, 1, 4, 1, 4, 6, 6}), 130, 100, -1, -1, -1, kPress,
       0, 0},
      // 3 rows (y 1, 2, 3) by 4 columns (x 1 .. 4); (1.5, 2.5) is in the second y band, first x band.
      {"a pcolor band", Seg().Short(TV_EL_CELLS, 8, Cells()), 45, 150, 8, -1, 5, kPress | 0xA000, 0, 0},
      {"the bar's end", Seg().Short(TV_EL_BARS, 9, bar), 65, 104, 9, 1, 1, kPress | 0xE012, 2, 5},
      {"the bar's base", Seg().Short(TV_EL_BARS, 9, bar), 65, 176, 9, 0, 1, kPress | 0xE012, 2, 1},
      {"beside the bar", Seg().Short(TV_EL_BARS, 9, bar), 75, 104, -1, -1, -1, kPress, 0, 0},
      // Horizontal: at y = 5 (pixels 90 .. 110 across), from the base x = 1 (pixel 30) to the value 6 (180).
      {"a horizontal bar's end", Seg().Short(TV_EL_BARS, 9, {3, 1, 1, 5, 6, 1}), 176, 95, 9, 1, 1,
       kPress | 0xE012, 6, 5},
      // The base, 4 px away, is what the bar's hit measures: a vertex 10 px away does not replace it.
      {"a base hit against a farther vertex", Seg().Short(TV_EL_BARS, 9, bar).Curve(2, {2.5}, {1.2}), 65, 176, 9, 0,
       1, kPress | 0xE012, 2, 1},
      {"a nearer vertex replaces it", Seg().Short(TV_EL_BARS, 9, bar).Curve(2, {2.2}, {1.2}), 65, 176, 2, 0, 1,
       kPress | 0xE012, 2.2, 1.2},
      // Legend box centred at (150, 50), 40 x 20 px; its y0 side corner is (110, 30).
      {"a legend hit ends the search", Seg().Legend(150, 50, 40, 20).Curve(1, {5}, {7.5}), 150, 50, -1, -1, -1,
       kPress | 0x40012, 110, 30},
      {"the legend does not hide what lies before it", Seg().Curve(1, {5}, {7.5}).Legend(150, 50, 40, 20), 150,
       50, 1, 0, 1, kPress | 0x40012 | 0xE012, 110, 30},
  };
  for (const HitCase& k : cases) ExpectHit(k);
}

TEST(HitTest, LegendOffsetsAndOption) {
  ListBuilder list = Seg().Legend(150, 50, 40, 20);
  TVScale s = Plane2d();
  s.displayOptions &= ~int64_t(TV_OPT_LEGEND);
  Outcome o = Click(list, &s, 140, 55);
  EXPECT_EQ(o.click.flags, kPress) << "the legend option is off";
  s.displayOptions |= TV_OPT_LEGEND;
  o = Click(list, &s, 140, 55, false, 0, true);
  EXPECT_EQ(o.click.dx, 10);
  EXPECT_EQ(o.click.dy, -5);
  EXPECT_FALSE(o.click.flags & TV_CLICK_SHIFT) << "a legend hit leaves the Shift bit alone";
  // With y growing upwards the corner is on the other side.
  s.window[2] = 200, s.window[3] = 0;
  o = Click(list, &s, 140, 55);
  EXPECT_EQ(o.click.y0, 70);
}

TEST(HitTest, AlternateScaleAndSegments) {
  // Under the alternate mapping y = 5 is at pixel 100 - 50 = 50.
  ListBuilder list = Seg().Add(TV_EL_ALT_SCALE, -1, 0, {1}).Curve(1, {2}, {5});
  list.Start(1).Curve(2, {2}, {5});
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 60, 50);
  EXPECT_EQ(o.click.id, 1);
  EXPECT_EQ(o.click.altScale, 1);
  EXPECT_FALSE(s.altApplied);
  o = Click(list, &s, 60, 100, false, 1);
  EXPECT_EQ(o.click.id, 2) << "subplot 1's segment, on the main mapping";
  EXPECT_EQ(o.click.altScale, 0);
  o = Click(list, &s, 60, 100, false, 0, true);
  EXPECT_EQ(o.click.id, -1) << "subplot 0 ends at subplot 1's start";
  EXPECT_EQ(o.click.flags, kPress | TV_CLICK_SHIFT);
  o = Click(list, &s, 60, 100, false, 2);
  EXPECT_FALSE(o.converted) << "no segment";
  EXPECT_EQ(o.click.flags, kPress);
  TVHitList none{nullptr, 0, nullptr, 0};
  EXPECT_FALSE(TVConvertClickInList(none, 0, &s, false, false, 1, 1, 20, &o.click, &o.effects));
  EXPECT_EQ(o.click.flags, 0u);
  EXPECT_EQ(o.click.id, -1);
}

// Curves and circles longer than the scratch area are tested a chunk at a time: the one point near the click
// is found wherever the chunks fall (256 doubles: 128 points or 64 circles a chunk).
TEST(HitTest, ElementsLongerThanTheScratchAreTestedInChunks) {
  for (int64_t near : {0, 127, 128, 150, 399}) {
    V x(400, 9), y(400, 9);
    x[size_t(near)] = 2, y[size_t(near)] = 5;
    ListBuilder list = Seg().Curve(1, x, y);
    TVScale s = Plane2d();
    const Outcome o = Click(list, &s, 60, 100);
    ASSERT_TRUE(o.converted);
    EXPECT_EQ(o.click.id, 1) << near;
    EXPECT_EQ(o.click.ix, near + 1) << near;
  }
  V cx(200, 9), cy(200, 9), r(200, 0.1);
  cx[130] = 2, cy[130] = 5, r[130] = 1;
  V p = {double(cx.size())};
  for (const V* part : {&cx, &cy, &r}) p.insert(p.end(), part->begin(), part->end());
  ListBuilder list = Seg().Short(TV_EL_CIRCLES, 3, p);
  TVScale s = Plane2d();
  // On the circle about (2, 5) of radius 1: 30 pixels right of its centre.
  const Outcome o = Click(list, &s, 90, 100);
  ASSERT_TRUE(o.converted);
  EXPECT_EQ(o.click.id, 3);
  EXPECT_EQ(o.click.nb, 131);
}

TEST(HitTest, ColumnRule) {
  const double one[1] = {60};
  const double two[2] = {50, 120};
  struct Case {
    double px;
    int64_t count;
    const double* stops;
    int64_t stopCount;
    int64_t column;
  };
  const Case cases[] = {
      {-1, 3, nullptr, 0, -1},   // left of the window
      {0, 3, nullptr, 0, 0},     // 100 px columns
      {250, 3, nullptr, 0, 2},
      {250, 5, nullptr, 0, 3},   // 60 px would be narrower than 80
      {59, 1, one, 1, 0},   {60, 1, one, 1, 1},   {185, 1, one, 1, 3},
      {49, 1, two, 2, 0},   {50, 1, two, 2, 1},   {119, 1, two, 2, 1},
      {120, 1, two, 2, 2},  {189, 1, two, 2, 2},  {190, 1, two, 2, 3},  // later columns 70 px wide
  };
  for (const Case& k : cases)
    EXPECT_EQ(TVColumnUnder(k.px, 0, 300, k.count, k.stops, k.stopCount), k.column) << k.px << " " << k.count;
  const double flat[2] = {50, 50};
  EXPECT_EQ(TVColumnUnder(70, 0, 300, 1, flat, 2), -1) << "stops that do not advance";
}

// Five columns in 300 px would be 60 px wide, so they are 80 px: column 0 (0 .. 80) is the label, column 1
// spans 80 .. 160, column 2 160 .. 240; the row spans y 10 .. 30.
TEST(HitTest, ButtonRows) {
  struct Case {
    const char* what;
    int64_t kind;
    double value;
    double px;
    uint64_t flags;
    double x, x0;
    int64_t ix;
    double indicator;
  };
  const Case cases[] = {
      {"second check box of 5", TV_EL_CHECK_BOXES, 5, 200, 0x6003, 7, 5, -1, 2},
      {"first check box of 5", TV_EL_CHECK_BOXES, 5, 120, 0x6003, 4, 5, -1, 1},
      {"radio button 2", TV_EL_RADIO_BUTTONS, 1, 200, 0x6003, 2, 1, -1, 2},
      {"push button 1", TV_EL_PUSH_BUTTONS, 0, 120, 0xE000, 1, 0, 1, 1},
  };
  for (const Case& k : cases) {
    ListBuilder list = Seg().Buttons(k.kind, 4, 2, k.value, 5, 10, 30);
    TVScale s = Plane2d();
    Outcome o = Click(list, &s, k.px, 20, true);
    ASSERT_TRUE(o.converted) << k.what;
    EXPECT_EQ(o.click.flags, k.flags) << k.what;
    EXPECT_EQ(o.click.x, k.x) << k.what;
    if (k.flags & TV_CLICK_X0) {
    EXPECT_EQ(o.click.x0, k.x0) << k.what;
  }
    EXPECT_EQ(o.click.ix, k.ix) << k.what;
    EXPECT_EQ(o.click.id, 4);
    EXPECT_EQ(o.click.nb, 2);
    EXPECT_EQ(s.pressedId, 4);
    EXPECT_EQ(s.pressedNb, 2);
    EXPECT_EQ(o.click.ctrl[0], 10);
    EXPECT_EQ(o.click.ctrl[1], 30);
    EXPECT_EQ(list.d[TV_EL_HEADER_DOUBLES * 2 + 1 + 1], k.indicator) << k.what << ": the pressed indicator";
    EXPECT_TRUE(o.effects.changed && o.effects.redraw && o.effects.pauseIdle);
    // Without apply nothing changes in the list.
    ListBuilder fresh = Seg().Buttons(k.kind, 4, 2, k.value, 5, 10, 30);
    o = Click(fresh, &s, k.px, 20);
    EXPECT_EQ(fresh.d[TV_EL_HEADER_DOUBLES * 2 + 2], 0);
    EXPECT_FALSE(o.effects.changed);
  }
  struct Miss {
    const char* what;
    double px, py;
  };
  const Miss misses[] = {{"the label column", 50, 20}, {"below the row", 120, 31}, {"past the last column", 480, 20}};
  for (const Miss& m : misses) {
    ListBuilder list = Seg().Buttons(TV_EL_CHECK_BOXES, 4, 2, 5, 5, 10, 30);
    TVScale s = Plane2d();
    const Outcome o = Click(list, &s, m.px, m.py, true);
    EXPECT_TRUE(o.converted) << m.what;
    EXPECT_EQ(o.click.id, -1) << m.what;
    EXPECT_FALSE(o.effects.changed) << m.what;
  }
  // Hidden while controls are vertical.
  ListBuilder vertical = Seg().Add(TV_EL_VERT_CONTROLS, -1, 0, {1}).Buttons(TV_EL_CHECK_BOXES, 4, 2, 5, 5, 10, 30);
  TVScale s = Plane2d();
  EXPECT_EQ(Click(vertical, &s, 200, 20).click.id, -1);
}

TEST(HitTest, ControlsNeverDrawnFailTheConversion) {
  struct Case {
    const char* what;
    ListBuilder list;
  };
  const Case cases[] = {
      {"slider", Seg().Slider(1, 0, 0, 10, 0, 0, 0, 0, {5})},
      {"buttons", Seg().Buttons(TV_EL_PUSH_BUTTONS, 1, 0, 0, 2, 0, 0)},
      {"pop-up", Seg().Popup(1, 1, 0, 0, 0, 0)},
  };
  for (const Case& k : cases) {
    ListBuilder list = k.list;
    list.Curve(2, {2}, {5});
    TVScale s = Plane2d();
    s.altApplied = 1;
    const Outcome o = Click(list, &s, 60, 100);
    EXPECT_FALSE(o.converted) << k.what;
    EXPECT_FALSE(s.altApplied) << k.what;
  }
}

// Track from x 100 to 200 at y 50, 5 px thick either side; range 0 .. 10, so a pixel is 0.1.
TEST(HitTest, SliderPressAndDrag) {
  ListBuilder list = Seg().Slider(3, 1, 0, 10, 100, 200, 50, 5, {2});
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 180, 52);
  ASSERT_TRUE(o.converted);
  EXPECT_EQ(o.click.flags, 0xE003u);
  EXPECT_EQ(o.click.ix, 1);
  EXPECT_NEAR(o.click.x, 8, kTol) << "the value under the pointer, far from the thumb";
  EXPECT_EQ(o.click.x0, 2);
  EXPECT_EQ(s.pressedId, 3);
  EXPECT_EQ(s.pressedNb, 1);
  EXPECT_EQ(s.pressedMin, 0);
  EXPECT_EQ(s.pressedMax, 10);
  EXPECT_EQ(o.click.ctrl[0], 100);
  EXPECT_EQ(o.click.ctrl[3], 5);
  Drag(list, &s, &o, 290, 52);
  EXPECT_EQ(o.click.x1, 10) << "dragged past the end: clamped";
  EXPECT_TRUE(o.click.flags & TV_CLICK_X1);
  Drag(list, &s, &o, 150, 120);
  EXPECT_NEAR(o.click.x1, 5, kTol);
  Drag(list, &s, &o, -40, 52);
  EXPECT_EQ(o.click.x1, 0) << "clamped into the window, then into the range";
  // The range captured at the press holds for the drag.
  s.pressedMax = 20;
  Drag(list, &s, &o, 150, 52);
  EXPECT_NEAR(o.click.x1, 10, kTol);
  // A press that laid out no track gives the drag no slider value: x1 stays the pointer's data x.
  o.click.ctrl[0] = o.click.ctrl[1] = 0;
  Drag(list, &s, &o, 150, 52);
  EXPECT_EQ(o.click.x1, 5);
}

TEST(HitTest, SliderPressCases) {
  struct Case {
    const char* what;
    int64_t kind;
    double lo, hi;
    V thumbs;
    double px, py;
    int64_t ix;  // -1: no hit
    double x;
  };
  const Case cases[] = {
      {"nearest of three thumbs", TV_EL_SLIDER, 0, 10, {1, 6, 9}, 165, 50, 2, 6.5},
      {"first of equal thumbs", TV_EL_SLIDER, 0, 10, {4, 6, 6}, 160, 50, 2, 6},
      {"within the extended end", TV_EL_SLIDER, 0, 10, {5}, 205, 50, 1, 10.5},
      {"beyond it", TV_EL_SLIDER, 0, 10, {5}, 205.5, 50, -1, 0},
      {"too far across", TV_EL_SLIDER, 0, 10, {5}, 150, 55.5, -1, 0},
      {"no thumbs", TV_EL_SLIDER, 0, 10, {}, 150, 50, -1, 0},
      {"an empty range puts thumbs at the start", TV_EL_SLIDER, 3, 3, {3, 3}, 190, 50, 1, 3},
      {"a NaN thumb is never hit", TV_EL_SLIDER, 0, 10, {NAN}, 150, 50, -1, 0},
      {"but its neighbour is", TV_EL_SLIDER, 0, 10, {NAN, 9}, 110, 50, 2, 1},
      // ln-spaced: 10 sits at the middle of 1 .. 100; 3/4 of the track is 10^1.5.
      {"logarithmic", TV_EL_LOG_SLIDER, 1, 100, {10}, 175, 50, 1, std::pow(10.0, 1.5)},
      {"logarithmic with a zero minimum", TV_EL_LOG_SLIDER, 0, 100, {10}, 150, 50, -1, 0},
      {"logarithmic with a negative maximum", TV_EL_LOG_SLIDER, 1, -1, {1}, 150, 50, -1, 0},
  };
  for (const Case& k : cases) {
    ListBuilder list = Seg().Slider(3, 0, k.lo, k.hi, 100, 200, 50, 5, k.thumbs, k.kind);
    TVScale s = Plane2d();
    const Outcome o = Click(list, &s, k.px, k.py);
    ASSERT_TRUE(o.converted) << k.what;
    EXPECT_EQ(o.click.ix, k.ix) << k.what;
    if (k.ix > 0) {
    EXPECT_NEAR(o.click.x, k.x, 1e-9) << k.what;
  }
  }
  // A vertical slider runs along y.
  ListBuilder list = Seg().Add(TV_EL_VERT_CONTROLS, -1, 0, {1}).Slider(3, 0, 0, 10, 100, 200, 50, 5, {2});
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 52, 130);
  EXPECT_EQ(o.click.ix, 1);
  EXPECT_NEAR(o.click.x, 3, kTol);
  Drag(list, &s, &o, 52, 160);
  EXPECT_NEAR(o.click.x1, 6, kTol);
}

TEST(HitTest, PushButtonDragOffAndOn) {
  ListBuilder list = Seg().Buttons(TV_EL_PUSH_BUTTONS, 4, 2, 0, 5, 10, 30);
  double& indicator = list.d[TV_EL_HEADER_DOUBLES * 2 + 1 + 1];
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 200, 20, true);
  ASSERT_EQ(o.click.ix, 2);
  EXPECT_EQ(indicator, 2);
  Drag(list, &s, &o, 200, 100);
  EXPECT_EQ(o.click.flags & 0xE000, 0u) << "_id, _nb and _ix empty off the button";
  EXPECT_EQ(o.click.x, 0);
  EXPECT_EQ(indicator, 0);
  EXPECT_TRUE(o.effects.redraw);
  Drag(list, &s, &o, 120, 20);
  EXPECT_EQ(o.click.flags & 0xE000, 0u) << "another button of the row";
  EXPECT_FALSE(o.effects.redraw) << "the look did not change";
  Drag(list, &s, &o, 210, 25);
  EXPECT_EQ(o.click.flags & 0xE000, 0xE000u);
  EXPECT_TRUE(o.click.flags & TV_CLICK_TRACKING);
  EXPECT_EQ(o.click.x, 2);
  EXPECT_EQ(indicator, 2);
  EXPECT_TRUE(o.effects.redraw);
}

TEST(HitTest, CheckBoxDrag) {
  ListBuilder list = Seg().Buttons(TV_EL_CHECK_BOXES, 4, 2, 5, 5, 10, 30);
  double& indicator = list.d[TV_EL_HEADER_DOUBLES * 2 + 1 + 1];
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 200, 20, true);
  ASSERT_EQ(o.click.x, 7);
  Drag(list, &s, &o, 200, 25);
  EXPECT_EQ(o.click.x1, 7);
  EXPECT_EQ(o.click.flags & 0x6007, 0x6007u) << "still over the pressed box";
  EXPECT_EQ(indicator, 2);
  Drag(list, &s, &o, 120, 25);
  EXPECT_EQ(o.click.x1, 4) << "what a press on box 1 would give";
  EXPECT_EQ(o.click.flags & 0x6007, 0u);
  EXPECT_EQ(indicator, 0);
  Drag(list, &s, &o, 200, 60);
  EXPECT_EQ(o.click.x1, 5) << "off the row: the value before the press";
  EXPECT_TRUE(o.click.flags & TV_CLICK_TRACKING) << "kept until the next press";
  o = Click(list, &s, 200, 20);
  EXPECT_FALSE(o.click.flags & TV_CLICK_TRACKING);
}

// Box from x 10 to 90, y 10 to 30; the items' columns are 100 px wide.
TEST(HitTest, PopupMenu) {
  ListBuilder list = Seg().Popup(6, 2, 10, 90, 10, 30);
  double* p = list.d.data() + TV_EL_HEADER_DOUBLES * 2 + 1;
  p[9] = p[10] = p[11] = p[12] = 7;
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 50, 20, true);
  ASSERT_TRUE(o.converted);
  EXPECT_EQ(o.click.flags, 0x2003u);
  EXPECT_EQ(o.click.x, 1) << "within the box: the first item";
  EXPECT_EQ(o.click.x0, 2);
  EXPECT_EQ(s.pressedId, 6);
  EXPECT_EQ(p[1], 2) << "the current item highlighted";
  EXPECT_EQ(p[11], 0) << "the open list is laid out again";
  EXPECT_TRUE(o.effects.changed);
  Drag(list, &s, &o, 50, 70);
  EXPECT_EQ(o.click.x1, 2) << "before the renderer opened the list: the current item";
  p[11] = 40, p[12] = 100;  // the open list: three items of 20 px
  struct Case {
    double py, item;
  };
  for (const Case& k : {Case{20, 1}, Case{39, 1}, Case{40, 1}, Case{60, 2}, Case{99, 3}, Case{150, 3}}) {
    Drag(list, &s, &o, 50, k.py);
    EXPECT_EQ(o.click.x1, k.item) << k.py;
    EXPECT_EQ(p[1], k.item);
    EXPECT_EQ(o.click.flags & 0x20004, 0x20004u);
  }
  // Column u of the items is item u - 1: 200 .. 300 is item 2.
  o = Click(list, &s, 250, 20);
  EXPECT_EQ(o.click.x, 2);
  EXPECT_EQ(Click(list, &s, 50, 31).click.id, -1) << "below the box";
}

TEST(HitTest, TextField) {
  ListBuilder list = Seg();
  V p = {10, 90, 10, 30, 0, 0, 0, 0, 8, 16};
  double text[2] = {};
  std::memcpy(text, "lab\0field", 10);
  p.push_back(text[0]);
  p.push_back(text[1]);
  list.Add(TV_EL_TEXT_FIELD, 5, 1, p);
  TVScale s = Plane2d();
  Outcome o = Click(list, &s, 90, 10, true);
  EXPECT_EQ(o.click.id, 5);
  EXPECT_EQ(o.click.flags, kPress | 0x6000);
  EXPECT_EQ(o.effects.editElement, TV_EL_HEADER_DOUBLES + 1);
  EXPECT_TRUE(o.effects.pauseIdle);
  EXPECT_EQ(Click(list, &s, 50, 30).click.id, -1) << "the bottom edge is outside";
}

TEST(HitTest, SmallCompanions) {
  TVClickState k{};
  k.flags = 0x2D;
  TVConvertDisplacement(&k, 3, -4);
  EXPECT_EQ(k.flags, 0x1002Du);
  EXPECT_EQ(k.dy, -4);
  k.subplot = 3, k.altScale = 1;
  TVResetClick(&k);
  EXPECT_EQ(k.subplot, 0);
  EXPECT_EQ(k.flags, 0u);
  EXPECT_EQ(k.altScale, 0);
  TVScale s = Plane2d();  // 300 x 200: half the larger side is 150
  double dx = 30, dy = -75;
  TVNormalizeDrag(&s, &dx, &dy);
  EXPECT_EQ(dx, 0.2);
  EXPECT_EQ(dy, -0.5);
  s.window[0] = s.window[1] = s.window[2] = s.window[3] = 0;
  TVNormalizeDrag(&s, &dx, &dy);
  EXPECT_EQ(dx, 0.2) << "an empty window leaves the displacement alone";
}

TEST(HitTest, IntersectSphereLine) {
  struct Case {
    const char* what;
    double p[3], d[3], r;
    double azimuth, elevation;
  };
  const double pi = std::acos(-1.0);
  const Case cases[] = {
      {"front crossing", {-5, 0, 0}, {1, 0, 0}, 1, pi, 0},
      {"from inside: the crossing ahead", {0, 0, 0}, {0, 0, 1}, 1, 0, pi / 2},
      {"sphere behind: the nearer crossing", {5, 0, 0}, {1, 0, 0}, 1, 0, 0},
      {"a miss: closest approach", {-5, 2, 0}, {1, 0, 0}, 1, pi / 2, 0},
      {"a miss above", {-5, 0, 3}, {2, 0, 0}, 1, 0, pi / 2},
      {"diagonal", {-4, -4, 0}, {1, 1, 0}, 1, -3 * pi / 4, 0},
  };
  for (const Case& k : cases) {
    double az = 9, el = 9;
    IntersectSphereLine(&az, &el, k.p, k.d, k.r);
    EXPECT_NEAR(az, k.azimuth, 1e-12) << k.what;
    EXPECT_NEAR(el, k.elevation, 1e-12) << k.what;
  }
}

// A 3-D subplot: limits x 0 .. 10, y 0 .. 20, z 0 .. 1 in the default window.
TVScale Box(bool orthographic) {
  TVScale s;
  TVInitScale(&s);
  TVSet3dMode(&s, true);
  TVCamSetOrthographicMode(&s, orthographic);
  TVResetLimits(&s, true);
  double x[2] = {0, 10}, y[2] = {0, 20}, z[2] = {0, 1};
  TVExpandLimits(&s, x, y, z, 2);
  return s;
}

double Cross(const double a[3], const double b[3]) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// A scene point projected to its pixel lies on the pixel's ray, in both projections.
TEST(HitTest, PixelRayInvertsTheProjection) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (bool ortho : {false, true}) {
    TVScale s = Box(ortho);
    ASSERT_TRUE(s.valid);
    for (int k = 0; k < 50; ++k) {
      const double P[3] = {10 * u(rng), 20 * u(rng), u(rng)};
      double px = 0, py = 0;
      TVApplyScale(&s, &P[0], &P[1], &P[2], 1, &px, &py, nullptr);
      double R[3], d[3];
      TVPixelRay(&s, px, py, R, d);
      // Compare in normalised units, where the box is about one unit wide.
      double rel[3], dir[3];
      for (int j = 0; j < 3; ++j) rel[j] = (P[j] - R[j]) / s.aspect[j], dir[j] = d[j] / s.aspect[j];
      const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      EXPECT_LT(Cross(rel, dir) / n, 1e-9) << (ortho ? "orthographic " : "perspective ") << k;
    }
  }
}

TEST(HitTest, SphereSensorDrag) {
  for (bool ortho : {false, true}) {
    TVScale s = Box(ortho);
    // Sphere about (5, 10, 0.5) through the pressed point (5, 10, 0.9): radius 0.4.
    ListBuilder list = Seg().Add(TV_EL_SENSOR3, 9, 0, {'s', 1, 5, 10, 0.5});
    Outcome o{};
    o.click.id = 9;
    o.click.x0 = 5, o.click.y0 = 10, o.click.z0 = 0.9;
    // The sphere's top, seen from above the box, is on the surface the ray meets first.
    const double top[3] = {5, 10, 0.9};
    double px = 0, py = 0;
    TVApplyScale(&s, &top[0], &top[1], &top[2], 1, &px, &py, nullptr);
    Drag(list, &s, &o, px, py);
    EXPECT_EQ(o.click.flags & 0x3A4, 0x3A4u);
    const double K[3] = {5, 10, 0.5};
    const double got[3] = {o.click.x1, o.click.y1, o.click.z1};
    double r2 = 0;
    for (int j = 0; j < 3; ++j) r2 += (got[j] - K[j]) * (got[j] - K[j]);
    EXPECT_NEAR(std::sqrt(r2), 0.4, 1e-9) << "on the sphere";
    // The camera looks down on the box, so the ray through the top's pixel meets the sphere there first.
    EXPECT_NEAR(o.click.x1, 5, 1e-6);
    EXPECT_NEAR(o.click.y1, 10, 1e-6);
    EXPECT_NEAR(o.click.z1, 0.9, 1e-6);
    // A pixel far off the sphere still gives a point on it, and nearby pixels give nearby angles.
    Drag(list, &s, &o, px + 300, py);
    const double q = o.click.q, q2 = o.click.q2;
    Drag(list, &s, &o, px + 301, py);
    EXPECT_EQ(o.click.flags & 0x3A4, 0x3A4u);
    EXPECT_LT(std::fabs(o.click.q - q) + std::fabs(o.click.q2 - q2), 0.05);
    // Without a usable view the previous drag values stay, invalid for this event.
    TVScale flat = s;
    flat.xFactor = flat.yFactor = 0;
    const double before[3] = {o.click.z1, o.click.q, o.click.q2};
    Drag(list, &flat, &o, px, py);
    EXPECT_EQ(o.click.flags & 0x380, 0u);
    EXPECT_EQ(o.click.z1, before[0]);
    EXPECT_EQ(o.click.q, before[1]);
    EXPECT_EQ(o.click.q2, before[2]);
    // The sensor answers only for its Shift state.
    o.click.flags &= ~uint64_t(0x3A4);
    Drag(list, &s, &o, px, py, true);
    EXPECT_EQ(o.click.flags & 0x380, 0u);
  }
}

TEST(HitTest, PlaneSensorDrag) {
  TVScale s = Box(false);
  // The plane z = 0.5 through the pressed point (1, 2, 0.5), spanned by x and y.
  ListBuilder list = Seg().Add(TV_EL_SENSOR3, 9, 0, {'p', 3, 1, 0, 0, 0, 1, 0});
  Outcome o{};
  o.click.id = 9;
  o.click.x0 = 1, o.click.y0 = 2, o.click.z0 = 0.5;
  const double P[3] = {4, 7, 0.5};
  double px = 0, py = 0;
  TVApplyScale(&s, &P[0], &P[1], &P[2], 1, &px, &py, nullptr);
  Drag(list, &s, &o, px, py, true);
  EXPECT_EQ(o.click.flags & 0x3A4, 0x3A4u);
  EXPECT_NEAR(o.click.q, 3, 1e-9);
  EXPECT_NEAR(o.click.q2, 5, 1e-9);
  EXPECT_NEAR(o.click.x1, 4, 1e-9);
  EXPECT_NEAR(o.click.y1, 7, 1e-9);
  EXPECT_NEAR(o.click.z1, 0.5, 1e-9);
}

// Looking straight down in orthographic projection, every ray is parallel to a vertical plane.
TEST(HitTest, PlaneSensorParallelRay) {
  TVScale s = Box(true);
  s.camFlags &= ~int64_t(TV_CAM_AUTO_POSITION | TV_CAM_AUTO_UP);
  s.camPosition[0] = 0, s.camPosition[1] = 0, s.camPosition[2] = 1;
  s.camUp[0] = 0, s.camUp[1] = 1, s.camUp[2] = 0;
  TVCalc3dView(&s);
  ListBuilder list = Seg().Add(TV_EL_SENSOR3, 9, 0, {'p', 1, 0, 0, 1, 1, 0, 0});
  Outcome o{};
  o.click.id = 9;
  o.click.x0 = 1, o.click.y0 = 2, o.click.z0 = 0.5;
  o.click.q = 11, o.click.q2 = 12, o.click.z1 = 13;
  o.click.flags = 0x3A4;
  Drag(list, &s, &o, 500, 500);
  EXPECT_EQ(o.click.flags & 0x3A4, 0u);
  EXPECT_EQ(o.click.q, 11);
  EXPECT_EQ(o.click.q2, 12);
  EXPECT_EQ(o.click.z1, 13);
  // A horizontal plane is crossed.
  ListBuilder flat = Seg().Add(TV_EL_SENSOR3, 9, 0, {'p', 1, 1, 0, 0, 0, 1, 0});
  Drag(flat, &s, &o, 500, 500);
  EXPECT_EQ(o.click.flags & 0x3A4, 0x3A4u);
  EXPECT_NEAR(o.click.z1, 0.5, 1e-12);
}

// Random points on random polylines in every scale kind: a click at the drawn pixel of a vertex reports that
// vertex, and the click's data position maps back to it.
TEST(HitTest, RandomVertexRoundTrip) {
  struct Kind {
    const char* what;
    int64_t kind;
    bool alternate;
    bool is3d;
    bool orthographic = false;
  };
  const Kind kinds[] = {
      {"linear", 0, false, false},
      {"log x", TV_KIND_LOG_X, false, false},
      {"log y", TV_KIND_LOG_Y, false, false},
      {"log x and y", TV_KIND_LOG_X | TV_KIND_LOG_Y, false, false},
      {"dB x", TV_KIND_DB_X, false, false},
      {"dB y", TV_KIND_DB_Y, false, false},
      {"equal units", TV_KIND_EQUAL_UNITS, false, false},
      {"pixel units", TV_KIND_PIXEL_UNITS, false, false},
      {"alternate y", 0, true, false},
      {"log alternate y", TV_KIND_LOG_ALT, true, false},
      {"dB alternate y", TV_KIND_DB_ALT, true, false},
      {"3-D", 0, false, true},
      {"3-D orthographic", 0, false, true, true},
  };
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, 1);
  static double scratch[512];
  for (const Kind& k : kinds) {
    for (int trial = 0; trial < 40; ++trial) {
      const int64_t m = 2 + int64_t(u(rng) * 30);
      V x(m), y(m), z(m);
      const double xs = std::pow(10.0, 4 * u(rng) - 2), ys = std::pow(10.0, 4 * u(rng) - 2);
      for (int64_t i = 0; i < m; ++i) {
        // Positive values, so that every kind can map them.
        x[i] = xs * (0.1 + u(rng)), y[i] = ys * (0.1 + u(rng)), z[i] = u(rng);
      }
      TVScale s;
      TVInitScale(&s);
      TVSetScaleKind(&s, k.kind, ~int64_t(0));
      if (k.is3d) TVSet3dMode(&s, true);
      TVCamSetOrthographicMode(&s, k.orthographic);
      TVResetLimits(&s, true);
      ListBuilder list = Seg();
      if (k.alternate) {
        TVSetAltScale(&s, true);
        list.Add(TV_EL_ALT_SCALE, -1, 0, {1});
      }
      TVExpandLimits(&s, x.data(), y.data(), k.is3d ? z.data() : nullptr, m);
      TVSetAltScale(&s, false);
      if (k.is3d) {
        list.Curve(1, x, y, z, TV_EL_POLYLINE3);
      } else {
        list.Curve(1, x, y);
      }
      ASSERT_TRUE(s.valid) << k.what;
      const int64_t i = int64_t(u(rng) * double(m));
      double px = 0, py = 0;
      TVSetAltScaleApply(&s, k.alternate);
      TVApplyScale(&s, &x[i], &y[i], k.is3d ? &z[i] : nullptr, 1, &px, &py, nullptr);
      TVSetAltScaleApply(&s, false);
      // An earlier vertex drawn at the same pixel would win; with random data that does not happen.
      TVHitList in{list.d.data(), int64_t(list.d.size()), scratch, 512};
      TVClickState click{};
      TVClickEffects fx{};
      ASSERT_TRUE(TVConvertClickInList(in, 0, &s, false, false, px, py, 20, &click, &fx)) << k.what;
      ASSERT_EQ(click.ix, i + 1) << k.what << " trial " << trial;
      EXPECT_EQ(click.x0, x[i]);
      EXPECT_EQ(click.y0, y[i]);
      EXPECT_EQ(click.altScale, k.alternate ? 1 : 0);
      if (k.is3d) {
        EXPECT_EQ(click.z0, z[i]);
        EXPECT_EQ(click.flags & TV_CLICK_Z0, uint64_t(TV_CLICK_Z0));
        continue;
      }
      // The press position is converted on the main mapping; a vertex on the alternate axis maps back
      // through the alternate one.
      double bx = 0, by = 0;
      TVSetAltScaleApply(&s, k.alternate);
      TVReverseScale(&s, &bx, &by, px, py);
      TVSetAltScaleApply(&s, false);
      EXPECT_NEAR(bx, x[i], 1e-9 * std::fabs(x[i])) << k.what;
      EXPECT_NEAR(by, y[i], 1e-9 * std::fabs(y[i])) << k.what;
      EXPECT_NEAR(click.x, x[i], 1e-9 * std::fabs(x[i])) << k.what;
      if (!k.alternate) {
    EXPECT_NEAR(click.y, y[i], 1e-9 * std::fabs(y[i])) << k.what;
  }
    }
  }
}

}  // namespace

namespace {

// Lists come back from saved states byte for byte: random elements with random payloads, counts and layout
// slots (NaN and infinities among them) are searched and dragged over without reading outside the list.
TEST(HitTest, RandomListsAreSafe) {
  const int64_t kinds[] = {TV_EL_POLYLINE, TV_EL_POLYLINE_PARAM, TV_EL_AREA, TV_EL_POLYLINE3, TV_EL_LINE,
                           TV_EL_CIRCLES, TV_EL_BARS, TV_EL_IMAGE8, TV_EL_CELLS, TV_EL_REGION, TV_EL_SENSOR3,
                           TV_EL_TEXT, TV_EL_TEXT3, TV_EL_LEGEND, TV_EL_ALT_SCALE, TV_EL_SLIDER, TV_EL_LOG_SLIDER,
                           TV_EL_PUSH_BUTTONS, TV_EL_CHECK_BOXES, TV_EL_RADIO_BUTTONS, TV_EL_POPUP_MENU,
                           TV_EL_TEXT_FIELD, TV_EL_TAB_STOPS, TV_EL_VERT_CONTROLS, TV_EL_SUBPLOT_START};
  const double specials[] = {NAN, INFINITY, -INFINITY, 0, -1, 1e300, 2, 3, 's', 'p'};
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  static double scratch[64];
  for (int trial = 0; trial < 3000; ++trial) {
    ListBuilder list;
    list.Start(0);
    const int count = 1 + int(u(rng) * 6);
    for (int e = 0; e < count; ++e) {
      V p(size_t(u(rng) * 24));
      for (double& v : p) {
        const double r = u(rng);
        v = r < 0.3 ? specials[size_t(u(rng) * 10)] : r < 0.7 ? double(int(u(rng) * 8)) : 400 * u(rng) - 50;
      }
      list.Add(kinds[size_t(u(rng) * (sizeof kinds / sizeof kinds[0]))], int64_t(u(rng) * 3) - 1, 0, p);
    }
    if (u(rng) < 0.2) list.d.resize(size_t(u(rng) * double(list.d.size())));  // cut inside an element
    for (bool is3d : {false, true}) {
      TVScale s = Plane2d();
      if (is3d) {
        TVSet3dMode(&s, true);
        double x[2] = {0, 1};
        TVExpandLimits(&s, x, x, x, 2);
      }
      s.displayOptions |= TV_OPT_LEGEND;
      TVHitList in{list.d.data(), int64_t(list.d.size()), scratch, 64};
      TVClickState click{};
      TVClickEffects fx{};
      const double px = 300 * u(rng), py = 200 * u(rng);
      TVConvertClickInList(in, 0, &s, u(rng) < 0.5, true, px, py, 20, &click, &fx);
      if (click.id < 0) click.id = int64_t(u(rng) * 2);
      TVConvertDragInList(in, 0, &s, u(rng) < 0.5, &click, 300 * u(rng), 200 * u(rng), nullptr, &fx);
      EXPECT_FALSE(s.altApplied);
    }
  }
}

}  // namespace

// Dragging an element that shares its id with a root-locus model element gives the gain factor between the
// drag's start and current points: den = (s - 4)^2, num = 1, so K = -den/num is 1 at 4 + j and 4 at 4 + 2j.
TEST(HitTest, RootLocusGainRatioDrag) {
  for (int64_t modelId : {5, 6}) {
    ListBuilder list;
    list.Start(0).Curve(5, {4}, {1}).Add(TV_EL_TF_RATIO, modelId, 1, {0, 2, 1, 1, -8, 16});
    TVScale s = Plane2d();
    Outcome o = Click(list, &s, 120, 180);
    ASSERT_TRUE(o.converted);
    ASSERT_EQ(o.click.id, 5);
    Drag(list, &s, &o, 120, 160);
    if (modelId == 5) {
      EXPECT_TRUE(o.click.flags & TV_CLICK_Q);
      EXPECT_NEAR(o.click.q, 4, 1e-12);
    } else {
      EXPECT_FALSE(o.click.flags & TV_CLICK_Q);
    }
  }
}
