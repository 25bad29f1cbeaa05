// The custom-drawn controls on the recording host, with a pixmap callback that keeps the image so that
// pixels can be checked. Expected pixels are worked out by hand from the blending rule
// target = (target (255 - A) + source A) / 255 (integer division) on small synthetic plates.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "render/tv_controls.h"
#include "support/recording_plot.h"

namespace {

using Calls = std::vector<std::string>;

// The recording host with a settable pixel size and a pixmap callback that keeps the last image.
struct ControlHost : TVRecordingPlot {
  // Reported for both axes by PixelSize. The controls divide their unit by it to choose how far a
  // plate is reduced, so 0.5 here has the same effect on the image size as doubling u.
  double pixelSize = 1;
  // Size of the last image received. Both stay 0 until a pixmap arrives, so Pixel answers
  // "outside" when nothing was drawn.
  int64_t columns = 0, rows = 0;
  double imageX = 0, imageY = 0;
  std::vector<uint8_t> planes[3];
  // Working memory lent to the drawing calls, which need 3 bytes per image pixel; 65536 bytes hold
  // 21845 pixels, far more than the images of the pixel tests. The size is given in parentheses on
  // purpose: in braces the two numbers would be read as a list of two elements.
  std::vector<uint8_t> scratch = std::vector<uint8_t>(1 << 16, 0);

  // Replaces two entries of the inherited callback table and leaves the rest to the recording
  // base. Tests then set single entries to null to choose between the bitmap drawing and the
  // vector drawing.
  ControlHost() {
    callbacks.drawPixmap = Pixmap;
    callbacks.drawGetPixelSize = PixelSize;
  }
  // Goes back through the base type because a void pointer must be cast to the type it was made
  // from; casting straight to ControlHost would assume that the base part sits at the same
  // address. The second cast holds only for hosts that really are a ControlHost.
  static ControlHost& Of(void* user) { return static_cast<ControlHost&>(*static_cast<TVRecordingPlot*>(user)); }
  static void Pixmap(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* p1, const uint8_t* p2,
                     const uint8_t* p3, void* user, double x, double y) {
    ControlHost& host = Of(user);
    // The text form matters to the tests: whole entries are compared as strings, and
    // BadArgumentsAreHarmless reads width and height back from it, starting right after the 11
    // characters of "drawPixmap ".
    host.calls.push_back("drawPixmap " + std::to_string(width) + "x" + std::to_string(height) + " " +
                         std::to_string(sx) + "x" + std::to_string(sy) + " (" + TVRoundedText(x) + "," +
                         TVRoundedText(y) + ")");
    host.columns = width;
    host.rows = height;
    host.imageX = x;
    host.imageY = y;
    const uint8_t* p[3] = {p1, p2, p3};
    // Copies the planes, since the pointers are lent for the call and the scratch memory may be
    // reused or freed before a test looks at the pixels. Rows are taken as tightly packed: pixel
    // (column, row) lies at row * width + column, which Pixel relies on.
    for (int k = 0; k < 3; ++k) host.planes[k].assign(p[k], p[k] + width * height);
  }
  // Logs the question as well as answering it, so Drawn has to filter it out again, while a test
  // that looks at calls directly can tell whether the pixel size was asked for.
  static void PixelSize(double* sx, double* sy, void* user) {
    ControlHost& host = Of(user);
    host.calls.push_back("drawGetPixelSize");
    *sx = *sy = host.pixelSize;
  }
  uint8_t* Scratch() { return scratch.data(); }
  int64_t ScratchLength() const { return static_cast<int64_t>(scratch.size()); }
  // "R,G,B" of the image pixel at (column, row).
  std::string Pixel(int64_t column, int64_t row) const {
    // A position off the image gives a word instead of reading past the planes. No expected colour
    // equals it, so the comparison fails with a readable message.
    if (column < 0 || row < 0 || column >= columns || row >= rows) return "outside";
    const int64_t at = row * columns + column;
    return std::to_string(planes[0][at]) + "," + std::to_string(planes[1][at]) + "," + std::to_string(planes[2][at]);
  }
  // The log without the two queries, pixel size and text measuring, which change nothing on
  // screen. Expected lists then stay valid however often a control measures. Searching backwards
  // from position 0 can match there alone, so the test is "starts with".
  Calls Drawn() const {
    Calls out;
    for (const std::string& call : calls)
      if (call.rfind("drawGetPixelSize", 0) != 0 && call.rfind("drawMeasureText", 0) != 0) out.push_back(call);
    return out;
  }
};

// The background colour passed as R, G, B. Being neither black nor white, it tells untouched
// background apart from both a white fill and zeroed scratch memory.
const uint8_t kGrey200[3] = {200, 200, 200};

// A 4 x 4 gray plate whose four 2 x 2 blocks exercise replacement, partial coverage, no coverage and
// alpha-weighted averaging:
//   block (0,0): gray 100, 200 over full alpha          -> 150, coverage 255
//   block (1,0): gray 50, alpha 255, 51, 0, 0          -> 50, coverage 306 / 4 = 76
//   block (0,1): alpha 0                                 -> skipped
//   block (1,1): gray 0, 255, 255, 0, alpha 255, 85, 170, 0 -> 65025 / 510 = 127, coverage 127
const uint8_t kTestGray[16] = {100, 200, 50, 50, 100, 200, 50, 50, 9, 9, 0, 255, 9, 9, 255, 0};
// Row by row like the gray values. The 9s of the gray plate lie under alpha 0 alone, so a 9 that
// leaks into a result means uncovered samples were counted. In block (1,1) the weighted sum is 255
// * 85 + 255 * 170 = 65025 and the alpha sum is 510, which gives the average 127; 510 / 4 gives
// the coverage 127.
const uint8_t kTestAlpha[16] = {255, 255, 255, 51, 255, 255, 0, 0, 0, 0, 255, 85, 0, 0, 170, 0};

// Solid plates of one colour and full alpha, for geometry checks.
struct Solid {
  // These vectors own the pixels that Plate points to. A Solid must therefore outlive the metrics
  // that hold its plates, and its vectors must not be resized meanwhile.
  std::vector<uint8_t> r, g, b;
  Solid(int64_t n, uint8_t red, uint8_t green, uint8_t blue) : r(n, red), g(n, green), b(n, blue) {}
  // Hands out pointers without copying, with a null alpha plane to mean fully opaque. The product
  // w * h must not exceed the n given to the constructor; nothing here checks it.
  TVControlPlate Plate(int64_t w, int64_t h) const { return {w, h, r.data(), g.data(), b.data(), nullptr}; }
};

// The metrics with a 4 x 4 test plate as the check box's off plate.
TVControlMetrics TestToggleMetrics() {
  // A copy, so that changing the plate does not leak into the shared TVControls used by the other
  // tests.
  TVControlMetrics m = TVControls;
  // The control's own plate size has to follow the plate it holds. At divisor 2 the image is then
  // 2 x 2, one pixel per test block; at divisor 1 it is 4 x 4, one pixel per plate sample.
  m.checkBox.plateWidth = m.checkBox.plateHeight = 4;
  m.checkBox.off = {4, 4, kTestGray, kTestGray, kTestGray, kTestAlpha};
  return m;
}

// Guards the plate tables against a wrong size, a missing alpha plane or a mixed-up entry. It
// looks at sizes and pointers, not at pixel values.
TEST(ControlMetrics, PlatesHaveTheListedSizesAndPlanes) {
  const TVControlMetrics& m = TVControls;
  struct Row {
    const char* name;
    // Refers to the plate inside TVControls, so a row describes the real table entry and not a
    // copy.
    const TVControlPlate& plate;
    int64_t w, h;
    // gray means that the three colour pointers are the same address, one plane serving red, green
    // and blue. Three separate planes with equal contents would not count as gray.
    bool gray, alpha;
  };
  const Row rows[] = {
      {"check off", m.checkBox.off, 32, 32, true, true},
      {"check on", m.checkBox.on, 32, 32, false, true},
      {"radio pressed", m.radioButton.pressed, 32, 32, false, true},
      {"push TL", m.pushButtonFrame.topLeft, 12, 12, true, true},
      {"push L", m.pushButtonFrame.left, 12, 1, true, true},
      {"push T", m.pushButtonFrame.top, 1, 12, true, true},
      {"field BR", m.editFieldFrame.bottomRight, 8, 8, true, false},
      {"field B", m.editFieldFrame.bottom, 1, 8, true, false},
      {"popup L", m.popupButtonFrame.left, 8, 1, true, true},
      {"popup R", m.popupButtonFrame.right, 24, 1, true, true},
      {"popup BL", m.popupButtonFrame.bottomLeft, 8, 24, true, true},
      {"popup TR", m.popupButtonFrame.topRight, 24, 24, true, true},
      {"menu TL", m.popupMenuFrame.topLeft, 4, 4, true, false},
      {"rule L", m.sliderPlates[0].ruleLeft, 8, 12, true, true},
      {"rule M", m.sliderPlates[1].ruleMiddle, 1, 12, true, true},
      {"round thumb", m.sliderPlates[0].roundThumb, 32, 32, false, true},
      {"thin thumb", m.sliderPlates[1].thinThumb, 12, 32, false, true},
  };
  // The trace puts the row's name into any failure message, as the checks below are the same for
  // each row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.plate.width, row.w);
    EXPECT_EQ(row.plate.height, row.h);
    EXPECT_EQ(row.plate.red == row.plate.green && row.plate.green == row.plate.blue, row.gray);
    EXPECT_EQ(row.plate.alpha != nullptr, row.alpha);
  }
  // Compares addresses: the slider's round thumb uses the very plane of the pressed radio button,
  // so a change to that image changes both controls.
  EXPECT_EQ(m.sliderPlates[0].roundThumb.red, m.radioButton.pressed.red);
  // The second slider set differs from the first in that its thumbs are dimmed.
  // ControlSlider.Geometry depends on this, as it replaces the plates but leaves thumbDim as it is
  // here.
  EXPECT_EQ(m.sliderPlates[0].thumbDim, 0);
  EXPECT_EQ(m.sliderPlates[1].thumbDim, 1);
  EXPECT_EQ(m.pushButtonFrame.dim, 0);
  EXPECT_EQ(m.pushButtonPressedFrame.dim, 1);
  // The pressed frame has no pictures of its own. It shares the normal frame's planes and looks
  // different through dim alone, which halves the colour: the interior goes from 241 to 120 in
  // ControlFramed.PushButton.
  EXPECT_EQ(m.pushButtonPressedFrame.topLeft.red, m.pushButtonFrame.topLeft.red);
}

// The divisor follows the effective scale u / pixel size: 2 at the nominal scale, 1 from scale 2 up, 4 from
// scale 0.5 down; the check box's image is 32 / d pixels square and its width (32 + 2 + 6) px / d.
TEST(ControlScale, DivisorFromUnitAndPixelSize) {
  // For pixel size 0.5 and u 1 the scale is 2, so d is 1: the image has 32 pixels and the width is
  // 40 px * 0.5 = 20. For pixel size 1 and u 0.4 the scale is below 0.5, so d is 4: 32 / 4 = 8
  // pixels and 40 / 4 = 10 wide. The image size counts pixels, while width and ascent are in
  // drawing units.
  struct Case {
    double pixelSize, u;
    int64_t image;
    double width, ascent;
  };
  const Case cases[] = {
      {1, 1, 16, 20, 10},   {0.5, 1, 32, 20, 10}, {1, 0.4, 8, 10, 5},   {1, 2, 32, 40, 20},
      {1, 0.6, 16, 20, 10}, {1, 0.5, 8, 10, 5},   {0.5, 0.5, 16, 10, 5}, {0, 1, 16, 20, 10},  // 0: taken as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pixel " + TVRoundedText(c.pixelSize) + " u " + TVRoundedText(c.u));
    ControlHost host;
    host.pixelSize = c.pixelSize;
    double w = 0, a = 0, d = 0;
    // Size and drawing are both run for a case because each works out the divisor. If the two
    // disagreed, the space reserved for the control would not fit its image.
    TVControlCheckButtonSize(&TVControls, &host.callbacks, host.user(), &w, &a, &d, c.u);
    EXPECT_DOUBLE_EQ(w, c.width);
    EXPECT_DOUBLE_EQ(a, c.ascent);
    EXPECT_DOUBLE_EQ(d, c.ascent);
    TVControlCheckButtonDraw(&TVControls, nullptr, kGrey200, 0, false, &host.callbacks, c.u, 0, 0, host.user(),
                             host.Scratch(), host.ScratchLength());
    EXPECT_EQ(host.columns, c.image);
    EXPECT_EQ(host.rows, c.image);
  }
}

TEST(ControlCompositing, ReducedAveragedFadedAndTinted) {
  const TVControlMetrics m = TestToggleMetrics();
  // Colour words hold red in the low byte and alpha in the high byte, so 0xFF0000FF is opaque red
  // and blue is 0xFFFF0000.
  const uint32_t red = 0xFF0000FFu, redNoAlpha = 0x000000FFu;
  // The blends, worked out: partial coverage is (200 * 179 + 50 * 76) / 255 = 39600 / 255 = 155;
  // the averaged block is (200 * 128 + 127 * 127) / 255 = 41729 / 255 = 163; the unreduced pixel
  // (3,0) has alpha 51 and gives (200 * 204 + 50 * 51) / 255 = 170. Integer division drops the
  // fraction each time.
  struct Case {
    const char* name;
    // With pixel size 1, u = 1 reduces the plate by 2 and u = 2 leaves it unreduced. Column and
    // row therefore name a block in the first case and a single plate sample in the second.
    double u;
    // Fading halves the coverage after averaging, rounding down: 255 becomes 127, 76 becomes 38
    // and 127 becomes 63. The full block then gives (200 * 128 + 150 * 127) / 255 = 175 and the
    // averaged one (200 * 192 + 127 * 63) / 255 = 181.
    bool fade;
    // Null leaves the plate's own colours. A tint keeps the brightness of the plate and takes the
    // two colour differences from the tint, so gray 150 does not turn into pure red.
    const uint32_t* tint;
    int64_t column, row;
    const char* pixel;
  };
  // Tinted 150 with pure red: Y 150, U -37.518, V 156.825 -> 328.8, 73.75, 73.76, clamped and truncated.
  const Case cases[] = {
      {"full block replaces", 1, false, nullptr, 0, 0, "150,150,150"},
      {"partial coverage blends", 1, false, nullptr, 1, 0, "155,155,155"},
      {"no coverage keeps background", 1, false, nullptr, 0, 1, "200,200,200"},
      {"alpha-weighted average", 1, false, nullptr, 1, 1, "163,163,163"},
      {"fade halves full coverage", 1, true, nullptr, 0, 0, "175,175,175"},
      {"fade halves partial coverage", 1, true, nullptr, 1, 0, "177,177,177"},
      {"fade on the averaged block", 1, true, nullptr, 1, 1, "181,181,181"},
      {"unreduced opaque pixel", 2, false, nullptr, 1, 0, "200,200,200"},
      {"unreduced partial pixel", 2, false, nullptr, 3, 0, "170,170,170"},
      {"unreduced faded pixel", 2, true, nullptr, 0, 0, "150,150,150"},
      {"red tint keeps luminance", 1, false, &red, 0, 0, "255,73,73"},
      {"tint alpha is ignored", 1, false, &redNoAlpha, 0, 0, "255,73,73"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    // The off state must be drawn here, because TestToggleMetrics replaces that plate and no
    // other.
    TVControlCheckButtonDraw(&m, c.tint, kGrey200, kTVControlOff, c.fade, &host.callbacks, c.u, 0, 0, host.user(),
                             host.Scratch(), host.ScratchLength());
    EXPECT_EQ(host.Pixel(c.column, c.row), c.pixel);
  }
}

TEST(ControlToggles, StatePicksThePlateAndPlacesTheImage) {
  TVControlMetrics m = TVControls;
  // 1024 is 32 * 32, one sample for each plate pixel. The three colours differ, so one pixel is
  // enough to tell which plate was used.
  const Solid off(1024, 10, 10, 10), on(1024, 200, 0, 0), pressed(1024, 0, 0, 200);
  // Goes over pointers so that the assignments reach m itself; a loop over values would change
  // copies.
  for (TVControlToggleMetrics* t : {&m.checkBox, &m.radioButton}) {
    t->off = off.Plate(32, 32);
    t->on = on.Plate(32, 32);
    t->pressed = pressed.Plate(32, 32);
  }
  struct Case {
    bool radio;
    // 0 is off and 1 is on; the other values tried here, 2, 7 and -1, all take the pressed plate.
    // An unknown state is thus drawn as pressed and not rejected.
    int32_t state;
    bool yAxisUp;
    const char* pixel;
  };
  const Case cases[] = {
      {false, 0, false, "10,10,10"}, {false, 1, false, "200,0,0"}, {false, 2, false, "0,0,200"},
      {false, 7, true, "0,0,200"},   {true, 0, true, "10,10,10"},  {true, 1, false, "200,0,0"},
      {true, -1, false, "0,0,200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.radio ? "radio " : "check ") + std::to_string(c.state));
    ControlHost host;
    // The direction varies between the cases while the expected position stays (11,42): x is 10 +
    // 2 / 2 and y is 50 - 8, half the 16 rows.
    host.callbacks.yAxisUp = c.yAxisUp;
    (c.radio ? TVControlRadioButtonDraw : TVControlCheckButtonDraw)(&m, nullptr, kGrey200, c.state, false,
                                                                     &host.callbacks, 1, 10, 50, host.user(),
                                                                     host.Scratch(), host.ScratchLength());
    // x + 2 px / 2, y - 32 py / 4: the plate is symmetric about the middle line in either y direction.
    EXPECT_EQ(host.Drawn(), Calls({"drawPixmap 16x16 1x1 (11,42)"}));
    // The middle of the 16 x 16 image. The solid plates have no alpha plane, so the plate's colour
    // arrives there unblended.
    EXPECT_EQ(host.Pixel(8, 8), c.pixel);
  }
}

TEST(ControlToggles, WithoutBackgroundTheScratchShowsThrough) {
  const TVControlMetrics m = TestToggleMetrics();
  ControlHost host;
  // Fills the scratch with a known pattern, 0xAB = 171. The reduced image takes 2 * 2 * 3 = 12
  // bytes, so 64 are enough. With a null background the control does not clear this memory, and a
  // caller who wants a defined result must have put the background there first.
  std::memset(host.Scratch(), 0xAB, 64);
  TVControlCheckButtonDraw(&m, nullptr, nullptr, 0, false, &host.callbacks, 1, 0, 0, host.user(), host.Scratch(),
                           host.ScratchLength());
  EXPECT_EQ(host.Pixel(0, 1), "171,171,171");  // no coverage
  EXPECT_EQ(host.Pixel(0, 0), "150,150,150");
}

// Hosts without drawPixmap (or without metrics) get the vector drawings.
TEST(ControlToggles, VectorFallbacks) {
  // The recorded style of a filled outline. Across these strings fl is 05 for a filled outline, 07
  // for one with a thick line and 01 for a bare stroke.
  const std::string box = " [w=0 m=0 ls=_ mk=0 fl=05 jc=1 lc=FF000000 fc=FFFFFFFF mc=FF000000 mf=FFFFFFFF]";
  const std::string thick = " [w=0 m=0 ls=_ mk=0 fl=07 jc=1 lc=FF000000 fc=FFFFFFFF mc=FF000000 mf=FFFFFFFF]";
  const std::string open = " [w=0 m=0 ls=_ mk=0 fl=01 jc=1 lc=FF0000FF fc=FFFFFFFF mc=FF000000 mf=FFFFFFFF]";
  // At x = 10, y = 50 and u = 1 the box starts 5 to the right and is 12 wide, from 15 to 27, and
  // it reaches 6 above and below the middle line, from 44 to 56. The circle below has the same
  // middle, (21,50), and radius 6.
  const std::string square = "drawLines 5 (15,56) (27,56) (27,44) (15,44) (15,56)";
  // Cut off before the last two fields; the cases add the rest to make a whole entry.
  const std::string circle = "drawEllipse (21,50) 6 6 [w=0 m=0 ls=_ mk=0 fl=05 jc=0 lc=FF000000 fc=FFFFFFFF";
  const uint32_t red = 0xFF0000FFu;
  struct Case {
    const char* name;
    // metrics and ellipse say whether the control gets a metrics table and whether the host can
    // draw ellipses. A radio button on a host that cannot falls back to the check box's square.
    bool radio, metrics, ellipse;
    int32_t state;
    const uint32_t* tint;
    double u;
    Calls expected;
  };
  const Case cases[] = {
      {"check off", false, true, true, 0, nullptr, 1, {square + box}},
      {"check pressed is thick", false, false, true, 2, nullptr, 1, {square + thick}},
      {"check on: a cross in the tint",
       false,
       true,
       true,
       1,
       &red,
       1,
       {square + " [w=0 m=0 ls=_ mk=0 fl=05 jc=1 lc=FF0000FF fc=FFFFFFFF mc=FF000000 mf=FFFFFFFF]",
        "drawLines 2 (15,56) (27,44)" + open, "drawLines 2 (15,44) (27,56)" + open}},
      {"radio off", true, true, true, 0, nullptr, 1, {circle + " mc=FF000000 mf=FFFFFFFF]"}},
      {"radio on: dot r - 2",
       true,
       true,
       true,
       1,
       nullptr,
       1,
       {circle + " mc=FF000000 mf=FFFFFFFF]",
        "drawEllipse (21,50) 4 4 [w=0 m=0 ls=_ mk=0 fl=05 jc=0 lc=FF000000 fc=FF000000 mc=FF000000 mf=FFFFFFFF]"}},
      {"radio without ellipse is a square", true, true, false, 0, nullptr, 1, {square + box}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    // Taking this callback away is enough to force the vector drawing, even in the cases that pass
    // full metrics.
    host.callbacks.drawPixmap = nullptr;
    if (!c.ellipse) host.callbacks.drawEllipse = nullptr;
    (c.radio ? TVControlRadioButtonDraw : TVControlCheckButtonDraw)(c.metrics ? &TVControls : nullptr, c.tint,
                                                                     kGrey200, c.state, false, &host.callbacks,
                                                                     c.u, 10, 50, host.user(), host.Scratch(),
                                                                     host.ScratchLength());
    EXPECT_EQ(host.Drawn(), c.expected);
  }
  // Dot radius: 0.7 r above 10, r - 3 above 8, else r - 2.
  const double units[] = {2, 1.5, 1};
  // The radius is 6 u, so the three units give 12, 9 and 6, one for each branch: 0.7 * 12 = 8.4, 9
  // - 3 = 6 and 6 - 2 = 4. The middle lies at 5 u + 6 u = 11 u.
  const char* dots[] = {"8.4", "6", "4"};
  for (int i = 0; i < 3; ++i) {
    ControlHost host;
    host.callbacks.drawPixmap = nullptr;
    TVControlRadioButtonDraw(nullptr, nullptr, nullptr, 1, false, &host.callbacks, units[i], 0, 0, host.user(),
                             nullptr, 0);
    // One entry for the outline and one for the dot. It has to be an ASSERT, as calls[1] is read
    // next.
    ASSERT_EQ(host.calls.size(), 2u);
    // Compares the geometry alone by cutting the entry at the style part, which the cases above
    // already cover.
    EXPECT_EQ(host.calls[1].substr(0, host.calls[1].find(" [")),
              std::string("drawEllipse (") + TVRoundedText(11 * units[i]) + ",0) " + dots[i] + " " + dots[i]);
  }
  // With neither pixmaps nor lines there is no way left to draw the box. The whole log is empty,
  // so not even the pixel size is asked for.
  ControlHost bare;
  bare.callbacks.drawPixmap = nullptr;
  bare.callbacks.drawLines = nullptr;
  TVControlCheckButtonDraw(&TVControls, nullptr, nullptr, 1, false, &bare.callbacks, 1, 0, 0, bare.user(), nullptr,
                           0);
  EXPECT_TRUE(bare.calls.empty());
}

// The recording host measures 6 units per byte by 12.
TEST(ControlLabels, Sizes) {
  // Worked out for "abc", which measures 18 x 12: 18 + 2 = 20 wide with ascent 6 + 2 = 8. Without
  // the measuring callback the text counts as 24 x 10, giving 26 and 5 + 2 = 7. The vector label
  // is 10 + 18 = 28 wide with ascent 5 + 6 = 11.
  struct Case {
    const char* name;
    bool metrics, measure;
    // Null stands for a label without text. It keeps its full height, so an empty label lines up
    // with a filled one, and just the margins remain of its width.
    const char* text;
    double width, ascent;
  };
  const Case cases[] = {
      {"text: width + (2 + 2) / 2, height / 2 + 4 / 2", true, true, "abc", 20, 8},
      {"no text: margins, height of M", true, true, nullptr, 2, 8},
      {"no measuring: 8 per byte by 10", true, false, "abc", 26, 7},
      {"vector: 10 u + width, 5 u + height / 2", false, true, "abc", 28, 11},
      {"vector without text", false, true, nullptr, 10, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    if (!c.measure) host.callbacks.drawMeasureText = nullptr;
    // Starts from values that no case expects, so an output that was never written shows up as a
    // failure.
    double w = -1, a = -1, d = -1;
    TVControlLabelSize(c.metrics ? &TVControls : nullptr, nullptr, c.text, c.text ? 3 : 0, &host.callbacks,
                       host.user(), 1, &w, &a, &d);
    EXPECT_DOUBLE_EQ(w, c.width);
    EXPECT_DOUBLE_EQ(a, c.ascent);
    EXPECT_DOUBLE_EQ(d, c.ascent);
  }
}

TEST(ControlLabels, DrawColourAndPlace) {
  const uint32_t red = 0xFF0000FFu;
  struct Case {
    const char* name;
    bool metrics;
    // Style bits of the label itself. Either the default-colour bit 0x40 or the no-style bit 0x20
    // makes the given colour count for nothing, and the label font's colour is used instead.
    uint8_t style;
    const uint32_t* colour;
    // Dimming halves the alpha byte, 0xFF to 0x7F, and keeps the colour. Where no colour was given
    // it has to name one, as there is no alpha to halve, and takes black.
    bool dim;
    const char* text;
  };
  const Case cases[] = {
      {"given colour at x + 2 / 2", true, 0, &red, false, "drawText \"hi\" align=1 colour=FF0000FF (11,50)"},
      {"no colour", true, 0, nullptr, false, "drawText \"hi\" align=1 colour=none (11,50)"},
      {"default-colour bit takes the label font's", true, 0x40, &red, false,
       "drawText \"hi\" align=1 colour=FF000000 (11,50)"},
      {"no-style bit likewise", true, 0x20, &red, false, "drawText \"hi\" align=1 colour=FF000000 (11,50)"},
      {"dim halves alpha", true, 0, &red, true, "drawText \"hi\" align=1 colour=7F0000FF (11,50)"},
      {"dim without colour is half black", true, 0, nullptr, true, "drawText \"hi\" align=1 colour=7F000000 (11,50)"},
      {"vector at x + 5", false, 0x40, &red, false, "drawText \"hi\" align=1 colour=FF000000 (15,50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    TVControlLabelDraw(c.metrics ? &TVControls : nullptr, nullptr, "hi", 2, c.style, c.colour, 1, 10, 50, c.dim,
                       &host.callbacks, host.user());
    // Text and font are compared separately, so the order of the two calls is not part of this
    // check.
    EXPECT_EQ(host.Named("drawText"), Calls({c.text}));
    // The label font of the metrics, or no font of its own in the vector drawing.
    EXPECT_EQ(host.Named("drawSetFont"), Calls({std::string("drawSetFont null style=00 colour=") +
                                                (c.metrics ? "FF000000" : "none") + " size=0"}));
  }
  // Three ways to have nothing to write: length 0, no text, and no drawText callback. The log
  // stays completely empty, so each returns before a font is set or a text measured.
  ControlHost host;
  TVControlLabelDraw(&TVControls, nullptr, "hi", 0, 0, nullptr, 1, 0, 0, false, &host.callbacks, host.user());
  TVControlLabelDraw(&TVControls, nullptr, nullptr, 2, 0, nullptr, 1, 0, 0, false, &host.callbacks, host.user());
  host.callbacks.drawText = nullptr;
  TVControlLabelDraw(&TVControls, nullptr, "hi", 2, 0, nullptr, 1, 0, 0, false, &host.callbacks, host.user());
  EXPECT_TRUE(host.calls.empty());
}

// Font fields come from the control font where it sets them, else from the section font.
TEST(ControlLabels, FontSelection) {
  TVControlMetrics m = TVControls;
  // Each field differs from those of the control fonts below, so the logged font shows for each
  // field where it came from.
  m.labelFont = TVFont_struct{"Sect", 9, 0xFF00FF00u, TV_FONT_BOLD, {}};
  const TVFont_struct italic{"Ctl", 14, 0xFFFF0000u, TV_FONT_ITALIC, {}};
  // Size 0 and the two flags hand size, style and colour over to the section font. The colour word
  // is set all the same, to show that the default-colour flag outranks it: the expected colour is
  // FF00FF00 from the section font.
  const TVFont_struct defers{"", 0, 0xFFFF0000u, kTVControlFontNoStyle | TV_FONT_DEFAULT_COLOR, {}};
  struct Case {
    const char* name;
    const TVFont_struct* font;
    // Replaces the section font's flags for one case. When both fonts defer, the style ends as 00
    // and the colour as none, while name and size still come from the section font.
    uint8_t sectionFlags;
    const char* expected;
  };
  const Case cases[] = {
      {"control font wins", &italic, TV_FONT_BOLD, "drawSetFont \"Ctl\" style=02 colour=FFFF0000 size=14"},
      {"no control font", nullptr, TV_FONT_BOLD, "drawSetFont \"Sect\" style=01 colour=FF00FF00 size=9"},
      {"control font defers", &defers, TV_FONT_BOLD, "drawSetFont \"Sect\" style=01 colour=FF00FF00 size=9"},
      {"both defer", &defers, kTVControlFontNoStyle | TV_FONT_DEFAULT_COLOR,
       "drawSetFont \"Sect\" style=00 colour=none size=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.labelFont.flags = c.sectionFlags;
    ControlHost host;
    TVControlLabelDraw(&m, c.font, "x", 1, 0, nullptr, 1, 0, 0, false, &host.callbacks, host.user());
    EXPECT_EQ(host.Named("drawSetFont"), Calls({c.expected}));
  }
  // Choosing a font is optional for the host: without drawSetFont the text is still written, once.
  ControlHost noFonts;
  noFonts.callbacks.drawSetFont = nullptr;
  TVControlLabelDraw(&m, &italic, "x", 1, 0, nullptr, 1, 0, 0, false, &noFonts.callbacks, noFonts.user());
  EXPECT_EQ(noFonts.Named("drawText").size(), 1u);
}

// Framed sizes at the nominal scale with a 12-high text:
//   push button: int(-1) + (4 + 4 + 2 + 12 + 12 + 2) / 2 = 17; (-2 + 6 + 12) / 2 + 6 = 14; (0 + 12 + 2) / 2 + 6
//   text field of 50: 50 + (2 + 2 + 2 + 8 + 8 + 2) / 2 = 62; (-4 + 4 + 8) / 2 + 6 = 10 both ways
//   pop-up button of 0: insets -16, -16 make 12 - 16 < 0, so each grows by int((-12 + 16 + 1) / 2) = 2:
//   (-14 + 4 + 24) / 2 + 6 = 13 both ways; width (8 + 8 + 4 + 8 + 24 + 4) / 2 = 28
//   text field of -9: -9 + (2 + 2) / 2 < 0, so each horizontal inset grows by int((9 - 2 + 1) / 2) = 4:
//   -9 + (6 + 6 + 2 + 8 + 8 + 2) / 2 = 7
TEST(ControlFramed, Sizes) {
  // Picks the size function to call; the three take different arguments, so one function pointer
  // would not do.
  enum Kind { kPush, kField, kPopup };
  struct Case {
    const char* name;
    Kind kind;
    bool bitmaps;
    // Used by the text field and the pop-up button. The push button takes no content width and
    // measures its title "OK", 12 wide. In the vector drawing a field of 50 becomes 50 + 20 = 70
    // wide, and 6 + 10 = 16 reaches both up and down.
    double contentWidth, width, ascent, descent;
  };
  const Case cases[] = {
      {"push button", kPush, true, 0, 17, 14, 13},     {"text field", kField, true, 50, 62, 10, 10},
      {"pop-up button", kPopup, true, 0, 28, 13, 13},  {"narrow field grows insets", kField, true, -9, 7, 10, 10},
      {"vector push button", kPush, false, 0, 19, 16, 16}, {"vector field", kField, false, 50, 70, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    // The size functions look at this callback as well as the drawing functions do, so that the
    // reserved space belongs to the drawing that will really be used.
    if (!c.bitmaps) host.callbacks.drawPixmap = nullptr;
    double w = 0, a = 0, d = 0;
    if (c.kind == kPush)
      TVControlPushButtonSize(&TVControls, nullptr, "OK", 2, &host.callbacks, host.user(), 1, &w, &a, &d);
    else if (c.kind == kField)
      TVControlEditFieldSize(&TVControls, nullptr, "OK", 2, &host.callbacks, host.user(), 1, c.contentWidth, &w, &a,
                             &d);
    else
      TVControlPopupButtonSize(&TVControls, nullptr, "OK", 2, &host.callbacks, host.user(), 1, c.contentWidth, &w,
                               &a, &d);
    EXPECT_DOUBLE_EQ(w, c.width);
    EXPECT_DOUBLE_EQ(a, c.ascent);
    EXPECT_DOUBLE_EQ(d, c.descent);
  }
}

// TVControlCacheSizes fills one array with width, ascent and descent for each control in turn. The
// separate calls below are made in that same order, so this test also fixes the layout of the
// array.
TEST(ControlFramed, CacheSizesMatchTheSingleSizes) {
  for (bool bitmaps : {true, false}) {
    SCOPED_TRACE(bitmaps ? "bitmaps" : "vector");
    ControlHost host;
    if (!bitmaps) host.callbacks.drawPixmap = nullptr;
    const TVFont_struct font{"F", 11, kTVColorBlack, 0, {}};
    double sizes[kTVControlSizeCount];
    // The scale 1.5 differs from 1, so a size that ignored u would be noticed in the vector run.
    TVControlCacheSizes(&TVControls, &font, &host.callbacks, host.user(), sizes, 1.5);
    double single[kTVControlSizeCount];
    // Moves on by three after each control. The calls must fill exactly kTVControlSizeCount
    // values, since the loop at the end reads that many from single.
    double* s = single;
    // The cache holds sizes for controls without text and, further down, for content width 0, so
    // null and 0 are passed here to match.
    TVControlLabelSize(&TVControls, &font, nullptr, 0, &host.callbacks, host.user(), 1.5, s, s + 1, s + 2);
    s += 3;
    TVControlCheckButtonSize(&TVControls, &host.callbacks, host.user(), s, s + 1, s + 2, 1.5);
    s += 3;
    TVControlRadioButtonSize(&TVControls, &host.callbacks, host.user(), s, s + 1, s + 2, 1.5);
    s += 3;
    TVControlPushButtonSize(&TVControls, &font, nullptr, 0, &host.callbacks, host.user(), 1.5, s, s + 1, s + 2);
    s += 3;
    TVControlEditFieldSize(&TVControls, &font, nullptr, 0, &host.callbacks, host.user(), 1.5, 0, s, s + 1, s + 2);
    s += 3;
    TVControlPopupButtonSize(&TVControls, &font, nullptr, 0, &host.callbacks, host.user(), 1.5, 0, s, s + 1, s + 2);
    s += 3;
    TVControlHSliderSize(&TVControls, &host.callbacks, host.user(), s, s + 1, s + 2, 1.5);
    for (int i = 0; i < kTVControlSizeCount; ++i) EXPECT_DOUBLE_EQ(sizes[i], single[i]) << i;
    // A check against a plain number, in case both ways are wrong alike. At 1.5 the plates are
    // still reduced by 2, so the bitmap slider stays 18 wide, while the vector one grows to 10 *
    // 1.5 = 15.
    EXPECT_DOUBLE_EQ(sizes[kTVControlSizeSlider], bitmaps ? 18 : 15);
  }
}

// Push button "OK" (12 wide) at (10, 50): content 12 x 12, image 12 + (4 + 12 + 4 + 12) / 2 = 28 columns by
// 12 + (-2 + 12 + 0 + 12) / 2 = 23 rows, at x + 2 / 2 and y - 6 - (12 - 2) / 2 (y down) or y - 6 - 12 / 2 (y
// up); the text centred at x + (2 + 12 + 4) / 2 + 6.
TEST(ControlFramed, PushButton) {
  // The expected order is font, image, text: the font has to be set before the title is measured,
  // and the title goes on top of the image. The text's x is 10 + 18 / 2 + 6 = 25. The image's y is
  // 50 - 6 - 5 = 39 with y down and 50 - 6 - 6 = 38 with y up.
  struct Case {
    const char* name;
    // Pressed halves the colours, 241 / 2 = 120. Fade halves the title's alpha to 7F, yet the
    // interior fill stays 241.
    bool pressed, fade, yAxisUp;
    Calls expected;
    const char* interior;
  };
  const Case cases[] = {
      {"normal", false, false, false,
       {"drawSetFont null style=00 colour=FF000000 size=0", "drawPixmap 28x23 1x1 (11,39)",
        "drawText \"OK\" align=0 colour=FF000000 (25,50)"},
       "241,241,241"},
      {"pressed: dimmed plates, half fill", true, false, true,
       {"drawSetFont null style=00 colour=FF000000 size=0", "drawPixmap 28x23 1x1 (11,38)",
        "drawText \"OK\" align=0 colour=FF000000 (25,50)"},
       "120,120,120"},
      {"faded: half-alpha text", false, true, false,
       {"drawSetFont null style=00 colour=FF000000 size=0", "drawPixmap 28x23 1x1 (11,39)",
        "drawText \"OK\" align=0 colour=7F000000 (25,50)"},
       "241,241,241"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    host.callbacks.yAxisUp = c.yAxisUp;
    TVControlPushButtonDraw(&TVControls, nullptr, nullptr, kGrey200, c.pressed, c.fade, 1, 10, 50, "OK", 2,
                            &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
    EXPECT_EQ(host.Drawn(), c.expected);
    // Near the middle of the 28 x 23 image and away from the frame plates, so this is the plain
    // fill.
    EXPECT_EQ(host.Pixel(14, 11), c.interior);
  }
}

// Text field, 12-high text 6 units per byte, content left x + (2 + 8 + 2) / 2 = x + 6; image 70 columns for a
// content width of 60; the selection starts at column offset + (2 + 8) / 2 and row (-4 + 8) / 2.
TEST(ControlFramed, EditFieldFittingSelectionAndCursor) {
  // The cursor is a line drawn through the host after the text and not a part of the image. That
  // is why the pixel checks cannot see it.
  const std::string cursor = " [w=0 m=0 ls=_ mk=0 fl=01 jc=0 lc=FF000000 fc=FF000000 mc=FF000000 mf=FFFFFFFF]";
  struct Case {
    // At 6 units per byte a width of 30 holds 5 of the 8 bytes. Left and centre alignment drop
    // bytes at the end, right alignment drops them at the start. The text is anchored at 10 + 6 =
    // 16 on the left, 16 + 30 = 46 on the right or 16 + 15 = 31 in the middle.
    const char* name;
    double width;
    char align;
    // Byte positions in the uncut text; equal values mean a cursor and -1 means neither. A right
    // cut shifts them: with 3 bytes gone, 4..6 becomes 1..3 of "defgh". A cursor at 3 in a 60 wide
    // field stands at 16 + 18 = 34, or right-aligned at 16 + (60 - 48) + 18 = 46.
    int64_t start, end;
    bool fade;
    Calls texts;               // drawText and drawLines calls
    // The first selected column is 5 plus the offset of the text: 5 + 2 * 6 = 17 on the left, 5 +
    // 12 + 12 = 29 for right alignment, where the 48 wide text starts 12 into the field, and 5 + 1
    // * 6 = 11 after a right cut. The column before it has to be plain, which fixes the edge
    // exactly.
    int64_t selected, plain;   // columns (row 5) inside and just outside the selection; -1: no check
  };
  const Case cases[] = {
      {"left cut at the end", 30, 'l', -1, -1, false, {"drawText \"abcde\" align=1 colour=FF000000 (16,50)"}, -1, -1},
      {"right cut at the start", 30, 'r', -1, -1, false,
       {"drawText \"defgh\" align=2 colour=FF000000 (46,50)"}, -1, -1},
      {"centre cut at the end", 30, 'c', -1, -1, false, {"drawText \"abcde\" align=0 colour=FF000000 (31,50)"}, -1, -1},
      {"other alignment: no text", 60, 'x', -1, -1, false, {}, -1, -1},
      {"left selection 2..5: columns 17..34", 60, 'l', 2, 5, false,
       {"drawText \"abcdefgh\" align=1 colour=FF000000 (16,50)"}, 17, 16},
      {"right selection 2..5: offset 60 - 36", 60, 'r', 2, 5, false,
       {"drawText \"abcdefgh\" align=2 colour=FF000000 (76,50)"}, 29, 28},
      {"right cut moves the selection", 30, 'r', 4, 6, false,
       {"drawText \"defgh\" align=2 colour=FF000000 (46,50)"}, 11, 10},
      {"selection end clamped to the cut", 30, 'l', 2, 7, false,
       {"drawText \"abcde\" align=1 colour=FF000000 (16,50)"}, 17, 16},
      {"selection beyond the cut hidden", 30, 'l', 6, 7, false,
       {"drawText \"abcde\" align=1 colour=FF000000 (16,50)"}, -1, -1},
      {"cursor at 3", 60, 'l', 3, 3, false,
       {"drawText \"abcdefgh\" align=1 colour=FF000000 (16,50)", "drawLines 2 (34,44) (34,56)" + cursor}, -1, -1},
      {"cursor right-aligned", 60, 'r', 3, 3, false,
       {"drawText \"abcdefgh\" align=2 colour=FF000000 (76,50)", "drawLines 2 (46,44) (46,56)" + cursor}, -1, -1},
      {"cursor beyond the cut hidden", 30, 'l', 6, 6, false,
       {"drawText \"abcde\" align=1 colour=FF000000 (16,50)"}, -1, -1},
      {"no cursor while fading", 60, 'l', 3, 3, true,
       {"drawText \"abcdefgh\" align=1 colour=7F000000 (16,50)"}, -1, -1},
      {"centre: neither selection nor cursor", 60, 'c', 2, 5, false,
       {"drawText \"abcdefgh\" align=0 colour=FF000000 (46,50)"}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    // u is not named, so it keeps the default of the struct; the expected numbers are those of the
    // nominal scale.
    TVControlEditFieldDraw({.metrics = &TVControls,
                            .background = kGrey200,
                            .x = 10,
                            .y = 50,
                            .contentWidth = c.width,
                            .fade = c.fade,
                            .text = "abcdefgh",
                            .length = 8,
                            .alignment = c.align,
                            .selectionStart = c.start,
                            .selectionEnd = c.end},
                           &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
    Calls drawn;
    for (const std::string& call : host.calls)
      if (call.rfind("drawText", 0) == 0 || call.rfind("drawLines", 0) == 0) drawn.push_back(call);
    EXPECT_EQ(drawn, c.texts);
    if (c.selected >= 0) {
      // Row 5 lies inside the selection, which starts at row (-4 + 8) / 2 = 2 and is as high as
      // the text.
      EXPECT_EQ(host.Pixel(c.selected, 5), "0,153,255");
      EXPECT_EQ(host.Pixel(c.plain, 5), "255,255,255");
    } else {
      // No selection is expected, so the row must be white from border to border. Six columns at
      // each end are left out for the frame. The ASSERT stops at the first wrong column instead of
      // reporting them all.
      for (int64_t col = 6; col < host.columns - 6; ++col) ASSERT_EQ(host.Pixel(col, 5), "255,255,255") << col;
    }
  }
  ControlHost host;
  // Fading has to halve the alpha of a given text colour too, FFFF0000 to 7FFF0000, and not
  // replace the colour by half black. Without a named alignment the text comes out left-aligned at
  // 16.
  const uint32_t blue = 0xFFFF0000u;
  TVControlEditFieldDraw({.metrics = &TVControls,
                          .background = kGrey200,
                          .textColour = &blue,
                          .x = 10,
                          .y = 50,
                          .contentWidth = 60,
                          .fade = true,
                          .text = "ab",
                          .length = 2},
                         &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
  EXPECT_EQ(host.Named("drawText"), Calls({"drawText \"ab\" align=1 colour=7FFF0000 (16,50)"}));
}

// Without drawPixmap: a white box from (x + 5, y - 6 - 5) to (x + 15 + W, y + 6 + 5), the selection from
// x + 10 + offset down from the text area's top, the outline, the text at x + 10, a black cursor.
TEST(ControlFramed, VectorFallbacks) {
  // The fill and the outline are separate calls, because the selection has to go between them:
  // over the white, but under the border.
  const std::string fill = " [w=0 m=0 ls=0 mk=0 fl=05 jc=0 lc=FF000000 fc=FFFFFFFF mc=FF000000 mf=FFFFFFFF]";
  const std::string sel = " [w=0 m=0 ls=0 mk=0 fl=05 jc=0 lc=FF000000 fc=FF00FFFF mc=FF000000 mf=FFFFFFFF]";
  const std::string outline = " [w=0 m=0 ls=_ mk=0 fl=01 jc=1 lc=FF000000 fc=FF000000 mc=FF000000 mf=FFFFFFFF]";
  // A pressed vector button has no dimmed plates to show its state, so the outline turns thick,
  // fl=03 where the plain one has 01. The colour given for the title also colours this outline.
  const std::string thickRed = " [w=0 m=0 ls=_ mk=0 fl=03 jc=1 lc=FF0000FF fc=FF000000 mc=FF000000 mf=FFFFFFFF]";
  const uint32_t red = 0xFF0000FFu;
  {
    ControlHost host;
    host.callbacks.drawPixmap = nullptr;
    // The box is 5 + 12 + 5 = 22 wide, from 15 to 37, and its title is centred at 15 + 11 = 26.
    // Vertically it spans 50 - 11 to 50 + 11.
    TVControlPushButtonDraw(&TVControls, nullptr, &red, kGrey200, true, false, 1, 10, 50, "OK", 2, &host.callbacks,
                            host.user(), host.Scratch(), host.ScratchLength());
    EXPECT_EQ(host.Drawn(), Calls({"drawSetFont null style=00 colour=none size=0",
                                   "drawLines 5 (15,39) (37,39) (37,61) (15,61) (15,39)" + fill,
                                   "drawLines 5 (15,39) (37,39) (37,61) (15,61) (15,39)" + thickRed,
                                   "drawText \"OK\" align=0 colour=FF0000FF (26,50)"}));
  }
  // The outer box is the same in both directions, but the selection is built from the top of the
  // text downwards and so starts at 56 with y up and at 44 with y down.
  for (bool up : {false, true}) {
    SCOPED_TRACE(up ? "y up" : "y down");
    ControlHost host;
    host.callbacks.drawPixmap = nullptr;
    host.callbacks.yAxisUp = up;
    TVControlEditFieldDraw(
        {.x = 10, .y = 50, .contentWidth = 60, .text = "abcdefgh", .length = 8, .selectionStart = 2, .selectionEnd = 5},
        &host.callbacks, host.user(), nullptr, 0);
    // Bytes 2 to 5 of a text starting at x + 10 = 20 cover 20 + 12 = 32 to 20 + 30 = 50.
    const std::string selection = up ? "drawLines 5 (32,56) (50,56) (50,44) (32,44) (32,56)"
                                     : "drawLines 5 (32,44) (50,44) (50,56) (32,56) (32,44)";
    EXPECT_EQ(host.Named("drawLines"), Calls({"drawLines 5 (15,39) (85,39) (85,61) (15,61) (15,39)" + fill,
                                              selection + sel,
                                              "drawLines 5 (15,39) (85,39) (85,61) (15,61) (15,39)" + outline}));
    EXPECT_EQ(host.Named("drawText"), Calls({"drawText \"abcdefgh\" align=1 colour=none (20,50)"}));
  }
  // A right-aligned cursor in the vector field: "abc" is 18 wide and starts 60 - 18 = 42 into the
  // content, so the cursor after one byte stands at 20 + 42 + 6 = 68.
  ControlHost host;
  host.callbacks.drawPixmap = nullptr;
  TVControlEditFieldDraw({.metrics = &TVControls,
                          .x = 10,
                          .y = 50,
                          .contentWidth = 60,
                          .text = "abc",
                          .length = 3,
                          .alignment = 'r',
                          .selectionStart = 1,
                          .selectionEnd = 1},
                         &host.callbacks, host.user(), nullptr, 0);
  // The last line call, so the cursor comes after the outline and is not painted over.
  EXPECT_EQ(host.Named("drawLines").back(),
            "drawLines 2 (68,44) (68,56) [w=0 m=0 ls=_ mk=0 fl=01 jc=0 lc=FF000000 fc=FF000000 mc=FF000000 "
            "mf=FFFFFFFF]");
}

// Items of 6 units per byte, 12 high; padding (2 + 2) / 2 per row and (4 + 4) / 2 across at the nominal scale.
TEST(ControlPopupMenu, ContentSize) {
  struct Case {
    const char* name;
    // A string object with its own length, since one case uses the zero byte as separator. A plain
    // C string would end at the first of them.
    std::string items;
    char separator;
    // Index of the item that lies on the reference line; it splits the total height. With three
    // rows of 14, item 0 leaves 7 above and 35 below, item 1 gives 21 and 21, and item 2 gives 35
    // and 7.
    int64_t centred;
    bool bitmaps;
    // The widest item counts: "bb" is 12 wide, plus 4 for the padding makes 16. In the vector
    // drawing it is 12 + 10 = 22 with rows of 12 + 10 = 22, so three rows make 66, split 33 and
    // 33.
    double width, above, below;
    int64_t count;
  };
  const Case cases[] = {
      {"three items, middle centred", "a|bb|c", '|', 1, true, 16, 21, 21, 3},
      {"first centred", "a|bb|c", '|', 0, true, 16, 7, 35, 3},
      {"trailing separator adds no item", "a|bb|c|", '|', 2, true, 16, 35, 7, 3},
      {"empty item in the middle", std::string("a\0\0c", 4), '\0', 0, true, 10, 7, 35, 3},
      {"lone separator: one empty item", "|", '|', 0, true, 4, 7, 7, 1},
      {"no items", "", '|', 0, true, 0, 0, 0, 0},
      {"vector: padding 10 u", "a|bb|c", '|', 1, false, 22, 33, 33, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    if (!c.bitmaps) host.callbacks.drawPixmap = nullptr;
    // No case expects a negative result. For an empty menu the outputs must be set to 0, not left
    // as they were, and this start value shows the difference.
    double w = -1, a = -1, b = -1;
    int64_t n = -1;
    TVControlPopupMenuContentSize(&TVControls, c.items.data(), static_cast<int64_t>(c.items.size()), c.separator,
                                  c.centred, &host.callbacks, 1, host.user(), &w, &a, &b, &n);
    EXPECT_DOUBLE_EQ(w, c.width);
    EXPECT_DOUBLE_EQ(a, c.above);
    EXPECT_DOUBLE_EQ(b, c.below);
    EXPECT_EQ(n, c.count);
  }
}

// Three 12-high items: rows of 14, content 10 x 42. The centred item's row centre falls on y in either y
// direction; the frame image is 10 + (4 + 4 + 4 + 4) / 2 = 18 by 42 + 4 = 46, shifted right by 12 / 2.
TEST(ControlPopupMenu, DrawPlacesTheCentredItemOnY) {
  for (bool up : {false, true}) {
    for (int64_t centred = 0; centred < 3; ++centred) {
      SCOPED_TRACE(std::string(up ? "y up " : "y down ") + std::to_string(centred));
      ControlHost host;
      host.callbacks.yAxisUp = up;
      double left = 0, right = 0, top = 0, bottom = 0;
      // The arguments after the separator are the centred item, which runs through all three, and
      // the highlighted item, fixed at 2. The two are independent, so the highlight must not move
      // with the centring.
      TVControlPopupMenuDraw(&TVControls, "a|b|c", 5, '|', centred, 2, 1, 10, 100, &host.callbacks, host.user(),
                             &left, &right, &top, &bottom, host.Scratch(), host.ScratchLength());
      const Calls texts = host.Named("drawText");
      // Must stop the test on failure, as the texts are read by index below.
      ASSERT_EQ(texts.size(), 3u);
      const std::string item(1, static_cast<char>('a' + centred));
      // The highlighted item is written in white to stand out from the selection colour; the
      // others are black.
      const std::string colour = centred == 2 ? "FFFFFFFF" : "FF000000";
      EXPECT_EQ(texts[centred], "drawText \"" + item + "\" align=1 colour=" + colour + " (20,100)");
      EXPECT_DOUBLE_EQ(left, 20);
      EXPECT_DOUBLE_EQ(right, 30);
      const double down = up ? -1 : 1;
      // The row of item c has its middle at 7 + 14 c below the top, so putting that middle on y =
      // 100 gives the top directly: 93, 79 and 65 with y down. With y up the sign turns and
      // "below" means a smaller y.
      EXPECT_DOUBLE_EQ(top, 100 - down * (7 + 14 * static_cast<double>(centred)));
      EXPECT_DOUBLE_EQ(bottom, top + down * 42);
      EXPECT_EQ(host.columns, 18);
      EXPECT_EQ(host.rows, 46);
      // The image's reference corner is the content middle less 21 and the lower border of 4 / 2.
      EXPECT_DOUBLE_EQ(host.imageX, 16);
      EXPECT_DOUBLE_EQ(host.imageY, (top + bottom) / 2 - 23);
      // Item 2 highlighted: rows 2 + 28 .. 2 + 42 in the selection colour, across the whole image.
      EXPECT_EQ(host.Pixel(0, 30), "34,17,221");
      // The last column and last row of the highlight, opposite the corner checked above it. Row
      // 29 is the last one of item 1 and must still be white. Image rows count from the top, so
      // these hold in both y directions.
      EXPECT_EQ(host.Pixel(17, 43), "34,17,221");
      EXPECT_EQ(host.Pixel(5, 29), "255,255,255");
    }
  }
}

TEST(ControlPopupMenu, VectorAndEmpty) {
  ControlHost host;
  host.callbacks.drawPixmap = nullptr;
  // The reported rectangle is that of the rows, 89 to 133. The drawn frame reaches 5 further up
  // and down, 84 to 138, so the four results are not the outline of the menu.
  double left = 0, right = 0, top = 0, bottom = 0;
  TVControlPopupMenuDraw(&TVControls, "a|b", 3, '|', 0, 0, 1, 10, 100, &host.callbacks, host.user(), &left, &right,
                         &top, &bottom, nullptr, 0);
  // Rows of 12 + 10; the menu spans 89 .. 133 with item 0 centred on 100.
  const std::string fill = " [w=0 m=0 ls=0 mk=0 fl=05 jc=0 lc=FF000000 fc=";
  EXPECT_EQ(host.Named("drawLines"),
            Calls({"drawLines 5 (15,84) (41,84) (41,138) (15,138) (15,84)" + fill +
                       "FFFFFFFF mc=FF000000 mf=FFFFFFFF]",
                   "drawLines 5 (15,89) (41,89) (41,111) (15,111) (15,89)" + fill + "FF00FFFF mc=FF000000 mf=FFFFFFFF]",
                   "drawLines 5 (15,84) (41,84) (41,138) (15,138) (15,84) [w=0 m=0 ls=_ mk=0 fl=01 jc=1 lc=FF000000 "
                   "fc=FF000000 mc=FF000000 mf=FFFFFFFF]"}));
  // The first text lies on y = 100 and the second one row of 22 further, at 122. The x is 15 plus
  // 5 of padding. Highlighted or not, the vector drawing writes in black.
  EXPECT_EQ(host.Named("drawText"), Calls({"drawText \"a\" align=1 colour=FF000000 (20,100)",
                                           "drawText \"b\" align=1 colour=FF000000 (20,122)"}));
  EXPECT_DOUBLE_EQ(left, 15);
  EXPECT_DOUBLE_EQ(right, 41);
  EXPECT_DOUBLE_EQ(top, 89);
  EXPECT_DOUBLE_EQ(bottom, 133);
  ControlHost none;
  // An empty menu draws nothing, yet still reports a position: left becomes x. The null pointers
  // show that a caller may leave out results it does not need.
  TVControlPopupMenuDraw(&TVControls, "", 0, '|', 0, 0, 1, 10, 100, &none.callbacks, none.user(), &left, nullptr,
                         nullptr, nullptr, none.Scratch(), none.ScratchLength());
  EXPECT_TRUE(none.Drawn().empty());
  EXPECT_DOUBLE_EQ(left, 10);
}

TEST(ControlSlider, SizeAndDisplayRange) {
  for (bool bitmaps : {true, false}) {
    ControlHost host;
    if (!bitmaps) host.callbacks.drawPixmap = nullptr;
    double w = 0, a = 0, d = 0, x0 = 0, x1 = 0;
    TVControlHSliderSize(&TVControls, &host.callbacks, host.user(), &w, &a, &d, 1);
    // The range runs from value 0 to value 1, so its length is the track width of 100 in both
    // drawings; what differs is where it begins.
    TVControlHSliderDisplayRange(&TVControls, &host.callbacks, host.user(), &x0, &x1, 1, 10, 100);
    // (16 + 2 + 16 + 2) / 2, (16 + 4) / 2; value 0 at x + (16 + 2) / 2. Vector: 10 u, 11 u; x + 5 u.
    EXPECT_DOUBLE_EQ(w, bitmaps ? 18 : 10);
    EXPECT_DOUBLE_EQ(a, bitmaps ? 10 : 11);
    EXPECT_DOUBLE_EQ(d, bitmaps ? 10 : 11);
    EXPECT_DOUBLE_EQ(x0, bitmaps ? 19 : 15);
    EXPECT_DOUBLE_EQ(x1, bitmaps ? 119 : 115);
  }
}

// Solid plates: rule ends 50 and 60, middle 100, thumbs red (round 4 x 4, thin 2 x 4 before reduction by 2).
// Track 20 wide: image 20 + 16 columns by 16 rows; the rule's left end ends at column 8, its right end starts
// at column 28; a thumb at v is centred on column 8 + int(20 v).
TEST(ControlSlider, Geometry) {
  TVControlMetrics m = TVControls;
  // The sample counts are the plate areas: 8 * 12 = 96, 1 * 12 = 12, 4 * 4 = 16 and 2 * 4 = 8.
  // Left and right rule ends differ by 10 in colour so that swapped ends are noticed.
  const Solid ruleEnd(96, 50, 50, 50), ruleRight(96, 60, 60, 60), ruleMiddle(12, 100, 100, 100),
      thumb(16, 255, 0, 0), thinThumb(8, 0, 255, 0);
  // Taken by reference, so both sets get the same plates. What still separates them is their
  // thumbDim, which the case with the second set relies on.
  for (TVControlSliderPlates& set : m.sliderPlates) {
    set.ruleLeft = ruleEnd.Plate(8, 12);
    set.ruleMiddle = ruleMiddle.Plate(1, 12);
    set.ruleRight = ruleRight.Plate(8, 12);
    set.roundThumb = thumb.Plate(4, 4);
    set.thinThumb = thinThumb.Plate(2, 4);
  }
  // The word 1 stands for "no colour of its own", so the thumbs keep the colour of their plate.
  const uint32_t colours[3] = {1, 1, 1};
  struct Case {
    const char* name;
    bool secondSet, fade, thin;
    // Positions outside 0 to 1 are skipped without moving the others to the edge. The first case
    // uses this to show the bare rule. At 0.5 a round thumb is centred on 8 + 10 = 18 and, 2
    // columns wide, covers 17 and 18.
    double positions[3];
    // Row 7 crosses both the rule and the thumbs. In the fade case the rule is blended first, (200
    // * 128 + 100 * 127) / 255 = 150, and the thumb on top of that, (150 * 128 + 255 * 127) / 255
    // = 202, with 150 * 128 / 255 = 75 in green and blue.
    std::vector<std::pair<int64_t, const char*>> pixels;  // on row 7
  };
  const Case cases[] = {
      {"rule", false, false, false, {-1, 2, 1.2},
       {{0, "200,200,200"}, {4, "50,50,50"}, {7, "50,50,50"}, {8, "100,100,100"}, {27, "100,100,100"},
        {28, "60,60,60"}, {31, "60,60,60"}, {32, "200,200,200"}}},
      {"round thumbs at 0 and 0.5", false, false, false, {0, 0.5, 1.2},
       {{6, "50,50,50"}, {7, "255,0,0"}, {8, "255,0,0"}, {9, "100,100,100"}, {17, "255,0,0"}, {18, "255,0,0"},
        {19, "100,100,100"}}},
      {"thin thumb at 1", false, false, true, {1, -0.1, 2}, {{27, "100,100,100"}, {28, "0,255,0"}, {29, "60,60,60"}}},
      {"second set dims thumbs", true, false, false, {0.5, -1, -1}, {{17, "127,0,0"}, {18, "127,0,0"}}},
      {"fade", false, true, false, {0.5, -1, -1}, {{8, "150,150,150"}, {17, "202,75,75"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host;
    TVControlHSliderDraw(&m, colours, kGrey200, c.secondSet, c.fade, c.thin, 1, 10, 50, 20, c.positions, 3,
                         &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
    // One image holds the rule and the thumbs together. It is drawn at x + 2 / 2 = 11 and y - 16 /
    // 2 = 42.
    EXPECT_EQ(host.Drawn(), Calls({"drawPixmap 36x16 1x1 (11,42)"}));
    for (const auto& [column, pixel] : c.pixels) EXPECT_EQ(host.Pixel(column, 7), pixel) << column;
  }
  // A tint word other than 1 tints the thumb; the row of the rule is vertically centred (rows 5..10).
  ControlHost host;
  const uint32_t blue[1] = {0xFFFF0000u};
  const double half[1] = {0.5};
  // The thumb plate is pure red, so what is left of it after tinting is its brightness; the result
  // is a light blue and not the tint itself.
  TVControlHSliderDraw(&m, blue, kGrey200, false, false, false, 1, 10, 50, 20, half, 1, &host.callbacks,
                       host.user(), host.Scratch(), host.ScratchLength());
  // Red 255 has Y 76.245; blue has U 111.18, V -25.503: R 76.245 - 29.069, G 76.245 - 43.877 + 14.807,
  // B 76.245 + 225.93 clamped.
  EXPECT_EQ(host.Pixel(17, 7), "47,47,255");
  EXPECT_EQ(host.Pixel(12, 4), "200,200,200");
  EXPECT_EQ(host.Pixel(12, 5), "100,100,100");
  EXPECT_EQ(host.Pixel(12, 10), "100,100,100");
  EXPECT_EQ(host.Pixel(12, 11), "200,200,200");
}

TEST(ControlSlider, VectorAndNegativeTrack) {
  ControlHost host;
  host.callbacks.drawPixmap = nullptr;
  // The vector drawing reads the words the same way: 1 gives a black thumb, another word gives its
  // colour.
  const uint32_t colours[2] = {1, 0xFF0000FFu};
  const double positions[3] = {0.5, 1, 1.5};
  // At u = 2 the track starts at 10 + 5 * 2 = 20, its box reaches 3 u = 6 from the middle line and
  // a thumb 6 u = 12, drawn 3 u = 6 wide. The count of 2 leaves out the third position.
  TVControlHSliderDraw(&TVControls, colours, nullptr, false, false, true, 2, 10, 50, 100, positions, 2,
                       &host.callbacks, host.user(), nullptr, 0);
  EXPECT_EQ(host.calls,
            Calls({"drawLines 5 (20,44) (120,44) (120,56) (20,56) (20,44) [w=0 m=0 ls=_ mk=0 fl=01 jc=3 lc=FF000000 "
                   "fc=FF000000 mc=FF000000 mf=FFFFFFFF]",
                   "drawLines 2 (70,38) (70,62) [w=6 m=0 ls=_ mk=0 fl=01 jc=0 lc=FF000000 fc=FF000000 mc=FF000000 "
                   "mf=FFFFFFFF]",
                   "drawLines 2 (120,38) (120,62) [w=6 m=0 ls=_ mk=0 fl=01 jc=0 lc=FF0000FF fc=FF000000 "
                   "mc=FF000000 mf=FFFFFFFF]"}));
  // At a very small unit the thumb's line would be close to zero wide; the drawing keeps it at 1
  // or more so that it does not vanish. The call also runs without metrics and colours.
  ControlHost tiny;
  tiny.callbacks.drawPixmap = nullptr;
  TVControlHSliderDraw(nullptr, nullptr, nullptr, false, false, false, 1e-7, 0, 0, 10, positions, 1,
                       &tiny.callbacks, tiny.user(), nullptr, 0);
  EXPECT_EQ(tiny.calls.back().substr(0, tiny.calls.back().find(" m=")), "drawLines 2 (5,0) (5,0) [w=1");
  // A track of negative width is skipped as a whole in both drawings, although the thumb at 0.5
  // would be a valid position.
  for (bool bitmaps : {true, false}) {
    ControlHost none;
    if (!bitmaps) none.callbacks.drawPixmap = nullptr;
    TVControlHSliderDraw(&TVControls, nullptr, kGrey200, false, false, false, 1, 10, 50, -1, positions, 1,
                         &none.callbacks, none.user(), none.Scratch(), none.ScratchLength());
    EXPECT_TRUE(none.Drawn().empty());
  }
}

// Exactly 3 bytes per pixel are enough; one byte less draws nothing at all (texts included).
TEST(ControlScratch, OneByteShortDrawsNothing) {
  struct Case {
    const char* name;
    int64_t bytes;
    // A plain function pointer is enough, because the lambdas capture nothing. The length is
    // passed apart from the host, so the call can be told of less memory than there really is.
    void (*draw)(ControlHost& host, int64_t length);
  };
  const Case cases[] = {
      {"check box 16 x 16", 3 * 16 * 16,
       [](ControlHost& h, int64_t n) {
         TVControlCheckButtonDraw(&TVControls, nullptr, kGrey200, 1, false, &h.callbacks, 1, 0, 0, h.user(),
                                  h.Scratch(), n);
       }},
      {"push button 28 x 23", 3 * 28 * 23,
       [](ControlHost& h, int64_t n) {
         TVControlPushButtonDraw(&TVControls, nullptr, nullptr, kGrey200, false, false, 1, 0, 0, "OK", 2,
                                 &h.callbacks, h.user(), h.Scratch(), n);
       }},
      {"slider 116 x 16", 3 * 116 * 16,
       [](ControlHost& h, int64_t n) {
         const double v = 0.5;
         TVControlHSliderDraw(&TVControls, nullptr, kGrey200, false, false, false, 1, 0, 0, 100, &v, 1,
                              &h.callbacks, h.user(), h.Scratch(), n);
       }},
      {"menu 18 x 46", 3 * 18 * 46,
       [](ControlHost& h, int64_t n) {
         TVControlPopupMenuDraw(&TVControls, "a|b|c", 5, '|', 1, -1, 1, 0, 0, &h.callbacks, h.user(), nullptr,
                                nullptr, nullptr, nullptr, h.Scratch(), n);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two hosts, so that the log of the first call cannot hide or feed that of the second.
    ControlHost fits, shortOne;
    c.draw(fits, c.bytes);
    c.draw(shortOne, c.bytes - 1);
    EXPECT_EQ(fits.Named("drawPixmap").size(), 1u);
    Calls drawn;
    // Setting a font is allowed, as the text has to be measured before the image size is known.
    // Anything else in the log would mean a control that was drawn in part, such as a title
    // without its button.
    for (const std::string& call : shortOne.Drawn())
      if (call.rfind("drawSetFont", 0) != 0) drawn.push_back(call);
    // The message is evaluated on failure alone, so front() is never called on an empty list.
    EXPECT_TRUE(drawn.empty()) << drawn.front();
  }
}

// Without drawMeasureText a text of n bytes is 8 n wide and 10 high; without drawText nothing is written.
TEST(ControlCallbacks, MissingMeasureAndText) {
  // Height comes from the fallback as well: with a text 10 high the cursor reaches 5 up and down
  // from y = 0. The width of 20 holds two bytes of 8, and the cursor after byte 1 is 8 into the
  // content. The cursor needs drawLines and not drawText, so it appears although no text is
  // written.
  ControlHost host;
  host.callbacks.drawMeasureText = nullptr;
  host.callbacks.drawText = nullptr;
  TVControlEditFieldDraw({.metrics = &TVControls,
                          .background = kGrey200,
                          .contentWidth = 20,
                          .text = "abcd",
                          .length = 4,
                          .selectionStart = 1,
                          .selectionEnd = 1},
                         &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
  // "abcd" is 32 wide: cut to "ab" (16); the field is 20 + 10 columns by 10 + 4 rows; cursor at 6 + 8.
  EXPECT_EQ(host.columns, 30);
  EXPECT_EQ(host.rows, 14);
  ASSERT_EQ(host.Named("drawLines").size(), 1u);
  // The 27 characters end after the second point, which leaves the style out of the comparison.
  EXPECT_EQ(host.Named("drawLines")[0].substr(0, 27), "drawLines 2 (14,-5) (14,5) ");
  EXPECT_TRUE(host.Named("drawText").empty());
  ControlHost noPixelSize;
  noPixelSize.callbacks.drawGetPixelSize = nullptr;
  // Were this value used, the scale would be 2 and the image 32 columns wide as in the
  // ControlScale test; 16 columns show that it was not.
  noPixelSize.pixelSize = 0.5;  // not asked: pixel size 1
  TVControlCheckButtonDraw(&TVControls, nullptr, kGrey200, 0, false, &noPixelSize.callbacks, 1, 0, 0,
                           noPixelSize.user(), noPixelSize.Scratch(), noPixelSize.ScratchLength());
  EXPECT_EQ(noPixelSize.columns, 16);
}

}  // namespace

namespace {

// Hostile arguments draw something sensible or nothing, and never read or write out of bounds (the sanitizer
// build runs this too).
TEST(ControlCallbacks, BadArgumentsAreHarmless) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each width is combined with each unit below, in both drawings. The huge values overflow when
  // turned into pixel counts without a check, and NaN compares false with everything, so a test
  // written the wrong way round lets it pass.
  const double widths[] = {nan, 1e300, -1e300, -0.5, 0};
  const double units[] = {nan, -1, 0, 1e-300, 1e300};
  const double positions[3] = {nan, -0.0, 1};
  // The first entry places the cursor far past the end, where adding to the position would
  // overflow. The last one claims 6 bytes but has no text behind them.
  const TVEditFieldLook fields[] = {
      {.metrics = &TVControls, .background = kGrey200, .text = "abcdef", .length = 6, .alignment = 'r',
       .selectionStart = INT64_MAX, .selectionEnd = INT64_MAX},
      {.metrics = &TVControls, .background = kGrey200, .text = "abcdef", .length = 6, .selectionStart = -5,
       .selectionEnd = 3},
      {.metrics = &TVControls, .background = kGrey200, .length = 6, .selectionStart = 0, .selectionEnd = 0},
  };
  for (bool bitmaps : {true, false}) {
    for (double w : widths) {
      for (double u : units) {
        ControlHost host;
        if (!bitmaps) host.callbacks.drawPixmap = nullptr;
        // Made smaller so that moderately large images already fail to fit: 4096 bytes hold 1365
        // pixels.
        host.scratch.resize(4096);
        double out[kTVControlSizeCount];
        TVControlCacheSizes(&TVControls, nullptr, &host.callbacks, host.user(), out, u);
        // Edit fields: right-aligned with no selection, a selection starting before the text, no text at all.
        for (TVEditFieldLook look : fields) {
          // look is a copy, so the table of fields stays unchanged for the next round.
          look.u = u;
          look.contentWidth = w;
          TVControlEditFieldDraw(look, &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
        }
        // The text length is -3 here, which must not be taken for a huge unsigned count.
        TVControlPopupButtonDraw(&TVControls, nullptr, nullptr, kGrey200, false, "x", u, 0, 0, w, -3,
                                 &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
        TVControlHSliderDraw(&TVControls, nullptr, kGrey200, false, false, true, u, 0, 0, w, positions, 3,
                             &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
        // No positions and a negative count, on a track of valid width, so that the thumb loop
        // itself is reached.
        TVControlHSliderDraw(&TVControls, nullptr, kGrey200, false, false, true, u, 0, 0, 10, nullptr, -4,
                             &host.callbacks, host.user(), host.Scratch(), host.ScratchLength());
        // Both the centred and the highlighted index lie far beyond the two items; multiplying
        // them by a row height without a check would overflow.
        TVControlPopupMenuDraw(&TVControls, "a|b", 3, '|', INT64_MAX, INT64_MAX, u, 0, 0, &host.callbacks,
                               host.user(), nullptr, nullptr, nullptr, nullptr, host.Scratch(),
                               host.ScratchLength());
        // Scratch memory that is null but claims a length of 1 << 20 bytes: the length test alone
        // would let it through.
        TVControlCheckButtonDraw(&TVControls, nullptr, kGrey200, 1, false, &host.callbacks, u, 0, 0, host.user(),
                                 nullptr, 1 << 20);
        for (const std::string& call : host.Named("drawPixmap")) {
          // The search starts at 11 because "drawPixmap" has an x of its own. The x found
          // separates width and height, and stoll stops at the first character that is not a
          // digit.
          const size_t by = call.find('x', 11);
          // Any image that was drawn must have fitted into the 4096 bytes handed over, at 3 bytes
          // per pixel.
          EXPECT_LE(3 * std::stoll(call.substr(11)) * std::stoll(call.substr(by + 1)), 4096) << call;
        }
      }
    }
  }
}

}  // namespace
