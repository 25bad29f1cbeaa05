// Image and cell drawers: the bitmap handed to the host (size, corner, every pixel where it matters), the
// resampling modes, clipping, colour look-up, and the filled cells with their colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_controls.h"
#include "render/tv_draw_images.h"
#include "render/tv_render_plot.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pixmap {
  int64_t width, height, sx, sy;
  bool rgb;
  Bytes planes[3];
  double x, y;
  // Sample (column k, row r) of a plane, first row at the top.
  int At(int plane, int64_t k, int64_t r) const { return planes[plane].at(size_t(r * width + k)); }
};

std::vector<Pixmap>* gPixmaps = nullptr;
double gPixelX = 1, gPixelY = 1;

void CapturePixmap(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* p1, const uint8_t* p2,
                   const uint8_t* p3, void*, double x, double y) {
  Pixmap m{width, height, sx, sy, p2 != nullptr, {}, x, y};
  const uint8_t* planes[3] = {p1, p2, p3};
  for (int k = 0; k < (m.rgb ? 3 : 1); ++k) m.planes[k].assign(planes[k], planes[k] + width * height);
  gPixmaps->push_back(std::move(m));
}

void PixelSize(double* sx, double* sy, void*) {
  *sx = gPixelX;
  *sy = gPixelY;
}

// The test plane: the data point (x, y) is at (30 x, 200 - 20 y) in a 300 by 200 drawable window.
struct ImageDrawTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(size_t(1) << 16);
  std::vector<Pixmap> pixmaps;

  void SetUp() override {
    TVSetTestPlane(&s);
    host.callbacks.drawPixmap = CapturePixmap;
    host.callbacks.drawGetPixelSize = PixelSize;
    gPixmaps = &pixmaps;
    gPixelX = gPixelY = 1;
  }

  // An image element alone in the list; samples are bytes as stored (16-bit ones least significant first).
  TVElementRef Image(int64_t kind, int64_t flags, int64_t rows, int64_t cols, std::vector<double> rect,
                     const Bytes& samples) {
    list.assign(TV_EL_HEADER_DOUBLES, 0.0);
    list.push_back(double(flags));
    list.push_back(double(rows));
    list.push_back(double(cols));
    list.insert(list.end(), rect.begin(), rect.end());
    const size_t at = list.size();
    list.resize(at + (samples.size() + 7) / 8, 0.0);
    if (!samples.empty()) std::memcpy(list.data() + at, samples.data(), samples.size());
    TVPutElementHeader(list.data(), 0, kind, 1, 0, int64_t(list.size()) - TV_EL_HEADER_DOUBLES);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), 0, &ref));
    return ref;
  }
  TVShapeContext Context(int64_t scratchLength = -1) {
    return {&s, nullptr, &host.callbacks, host.user(), scratch.data(),
            scratchLength < 0 ? int64_t(scratch.size()) : scratchLength};
  }
  void Draw(const TVElementRef& ref, const TVColormapView& map = {}, int64_t scratchLength = -1) {
    TVDrawImageElement(ref, map, Context(scratchLength));
  }
  const Pixmap& Only() {
    EXPECT_EQ(pixmaps.size(), 1u);
    return pixmaps.at(0);
  }
};

// A colour map held by the test.
struct Map {
  std::vector<double> r, g, b;
  TVColormapView View() const { return {int64_t(r.size()), r.data(), g.data(), b.data()}; }
};
const Map kRgb = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// --- Images -----------------------------------------------------------------------------------------------

// 2 by 2 samples over 2 by 2 data units: 60 by 40 device pixels, each sample a 30 by 20 block, row 0 at the
// top (y 160 when y grows downwards).
TEST_F(ImageDrawTest, NearestSamplesFillBlocks) {
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {0, 0, 2, 2}, {10, 20, 30, 40}));
  const Pixmap& m = Only();
  EXPECT_EQ(m.width, 60);
  EXPECT_EQ(m.height, 40);
  EXPECT_EQ(m.sx, 1);
  EXPECT_FALSE(m.rgb);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 160);
  struct Probe {
    int64_t k, r;
    int want;
  };
  for (const Probe& p : {Probe{0, 0, 10}, Probe{29, 19, 10}, Probe{30, 0, 20}, Probe{59, 19, 20}, Probe{0, 20, 30},
                         Probe{29, 39, 30}, Probe{30, 20, 40}, Probe{59, 39, 40}})
    EXPECT_EQ(m.At(0, p.k, p.r), p.want) << p.k << "," << p.r;
}

// With y growing upwards the corner is the bitmap's lower left and its first row is still the image's top.
TEST_F(ImageDrawTest, UpwardsYPutsTheCornerAtTheBottom) {
  s.yOffset = 0;
  s.yFactor = 20;
  host.callbacks.yAxisUp = 1;
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {1, 1, 2, 2}, {10, 20, 30, 40}));
  const Pixmap& m = Only();
  EXPECT_EQ(m.width, 60);
  EXPECT_EQ(m.height, 40);
  EXPECT_EQ(m.x, 30);
  EXPECT_EQ(m.y, 20);
  EXPECT_EQ(m.At(0, 0, 0), 10);
  EXPECT_EQ(m.At(0, 59, 0), 20);
  EXPECT_EQ(m.At(0, 0, 39), 30);
}

// A 4 by 4 image over -5..15 by -5..15: 600 by 400 device pixels of which the window shows 300 by 200,
// starting 150 columns and 100 rows in. Device column k shows sample column (k + 150) 4 / 600.
TEST_F(ImageDrawTest, ALargeImageIsClippedToTheWindow) {
  Bytes samples;
  for (int k = 0; k < 16; ++k) samples.push_back(uint8_t(k));
  Draw(Image(TV_EL_IMAGE8, 0, 4, 4, {-5, -5, 20, 20}, samples));
  const Pixmap& m = Only();
  EXPECT_EQ(m.width, 300);
  EXPECT_EQ(m.height, 200);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  struct Probe {
    int64_t k, r;
    int want;
  };
  for (const Probe& p : {Probe{0, 0, 5}, Probe{149, 0, 5}, Probe{150, 0, 6}, Probe{299, 199, 10}, Probe{0, 99, 5},
                         Probe{0, 100, 9}})
    EXPECT_EQ(m.At(0, p.k, p.r), p.want) << p.k << "," << p.r;
}

TEST_F(ImageDrawTest, SkippedImages) {
  const Bytes four = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::vector<double> rect;
    int64_t rows, cols;
    int64_t scratchLength;
  };
  const Case cases[] = {
      {"right of the window", {20, 0, 2, 2}, 2, 2, -1},
      {"left of the window", {-5, 0, 2, 2}, 2, 2, -1},
      {"above the window", {0, 20, 2, 2}, 2, 2, -1},
      {"below the window", {0, -5, 2, 2}, 2, 2, -1},
      {"less than a device pixel", {0, 0, 0.01, 2}, 2, 2, -1},
      {"a huge rectangle", {-1e300, -1e300, 2e300, 2e300}, 2, 2, -1},
      {"NaN corner", {NAN, 0, 2, 2}, 2, 2, -1},
      {"infinite width", {0, 0, INFINITY, 2}, 2, 2, -1},
      {"no rows", {0, 0, 2, 2}, 0, 2, -1},
      {"more samples than stored", {0, 0, 2, 2}, 200, 200, -1},
      {"scratch short of one device row", {0, 0, 2, 2}, 2, 2, 60 * 3 / 8 - 1},
  };
  for (const Case& c : cases) {
    pixmaps.clear();
    Draw(Image(TV_EL_IMAGE8, 0, c.rows, c.cols, c.rect, four), {}, c.scratchLength);
    EXPECT_TRUE(pixmaps.empty()) << c.what;
  }
  // Enough scratch for every row draws one bitmap.
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {0, 0, 2, 2}, four), {}, 60 * 40 * 3 / 8);
  EXPECT_EQ(pixmaps.size(), 1u);
  // A 3-D view and a host without drawPixmap draw nothing.
  pixmaps.clear();
  s.is3d = 1;
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {0, 0, 2, 2}, four));
  s.is3d = 0;
  host.callbacks.drawPixmap = nullptr;
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {0, 0, 2, 2}, four));
  EXPECT_TRUE(pixmaps.empty());
}

// Scratch for fewer rows than the image covers: bands of whole device rows that stack up to the bitmap drawn
// at once, with y growing either way, grey or through a colour map's table (which the scratch holds first).
TEST_F(ImageDrawTest, ImagesLargerThanTheScratchAreDrawnInBands) {
  Bytes samples;
  for (int k = 0; k < 12; ++k) samples.push_back(uint8_t(20 * k));
  struct Case {
    bool up;
    bool mapped;
    int64_t scratchLength;
    size_t bands;
  };
  // 90 by 80 device pixels (3 by 4 samples over 3 by 4 units); a row takes 270 bytes.
  const Case cases[] = {{false, false, (270 * 7 + 7) / 8, 12}, {true, false, 270 * 20 / 8, 4},
                        {false, true, (768 + 270 * 30 + 7) / 8, 3}, {true, true, (768 + 270 * 79) / 8 + 1, 2}};
  for (const Case& c : cases) {
    host.callbacks.yAxisUp = c.up;
    s.yOffset = c.up ? 0 : 200;
    s.yFactor = c.up ? 20 : -20;
    const Map& map = kRgb;
    pixmaps.clear();
    const TVElementRef ref = Image(TV_EL_IMAGE8, 0, 4, 3, {0, 0, 3, 4}, samples);
    Draw(ref, c.mapped ? map.View() : TVColormapView{});
    ASSERT_EQ(pixmaps.size(), 1u);
    const Pixmap whole = pixmaps[0];
    ASSERT_EQ(whole.width, 90);
    ASSERT_EQ(whole.height, 80);
    pixmaps.clear();
    Draw(ref, c.mapped ? map.View() : TVColormapView{}, c.scratchLength);
    ASSERT_EQ(pixmaps.size(), c.bands) << c.up << c.mapped;
    // Bands from the image's top row down: on the screen each starts where the one above it ends.
    int64_t row = 0;
    double edge = c.up ? whole.y + 80 : whole.y;
    for (const Pixmap& b : pixmaps) {
      EXPECT_EQ(b.width, 90);
      EXPECT_EQ(b.x, whole.x);
      EXPECT_EQ(b.rgb, whole.rgb);
      EXPECT_DOUBLE_EQ(c.up ? b.y + double(b.height) : b.y, edge);
      edge += c.up ? -double(b.height) : double(b.height);
      for (int plane = 0; plane < (b.rgb ? 3 : 1); ++plane)
        for (int64_t r = 0; r < b.height; ++r)
          for (int64_t k = 0; k < 90; k += 7) ASSERT_EQ(b.At(plane, k, r), whole.At(plane, k, row + r)) << row + r;
      row += b.height;
    }
    EXPECT_EQ(row, 80);
  }
}

// Bilinear: destination column k sits at k (2 - 1) / (60 - 1) between the samples, row r at r / 39. Worked
// out: (29, 0) is 255 x 29/59 = 125.3 -> 125; (29, 19) blends 125.34 and 129.66 by 19/39 -> 127.44 -> 127.
TEST_F(ImageDrawTest, BilinearBlendsBetweenSamples) {
  Draw(Image(TV_EL_IMAGE8, 0x04, 2, 2, {0, 0, 2, 2}, {0, 255, 255, 0}));
  const Pixmap& m = Only();
  ASSERT_EQ(m.width, 60);
  ASSERT_EQ(m.height, 40);
  EXPECT_EQ(m.At(0, 0, 0), 0);
  EXPECT_EQ(m.At(0, 59, 0), 255);
  EXPECT_EQ(m.At(0, 0, 39), 255);
  EXPECT_EQ(m.At(0, 59, 39), 0);
  EXPECT_EQ(m.At(0, 29, 0), 125);
  EXPECT_EQ(m.At(0, 29, 19), 127);
}

// Bicubic over a row of 4: columns 120 wide, position k 3 / 119. Inside, a ramp stays a ramp: k = 60 is at
// 1.5126, 85 x 1.5126 = 128.57 -> 129. Near the edge of a step the weights overshoot below 0 (k = 20:
// -16.1 for the row 0 0 255 255), which is clamped instead of wrapping.
TEST_F(ImageDrawTest, BicubicKeepsRampsAndClampsOvershoot) {
  Draw(Image(TV_EL_IMAGE8, 0x0C, 1, 4, {0, 0, 4, 1}, {0, 85, 170, 255}));
  Draw(Image(TV_EL_IMAGE8, 0x0C, 1, 4, {0, 0, 4, 1}, {0, 0, 255, 255}));
  ASSERT_EQ(pixmaps.size(), 2u);
  const Pixmap& ramp = pixmaps[0];
  ASSERT_EQ(ramp.width, 120);
  EXPECT_EQ(ramp.At(0, 0, 0), 0);
  EXPECT_EQ(ramp.At(0, 60, 0), 129);
  EXPECT_EQ(ramp.At(0, 119, 0), 255);
  EXPECT_EQ(ramp.At(0, 60, 19), 129);
  EXPECT_EQ(pixmaps[1].At(0, 20, 0), 0);
  EXPECT_EQ(pixmaps[1].At(0, 119, 0), 255);
}

// Whole magnification: 65.4 by 41.2 units, 65 by 41 device pixels, for 2 by 2 samples become 64 by 40, moved
// half a pixel right and down; the top edge (200 - 41.2 + 0.5 = 159.3) is then put on a whole pixel (159).
TEST_F(ImageDrawTest, WholeMagnificationShrinksToAMultipleAndCentres) {
  Draw(Image(TV_EL_IMAGE8, 0x02, 2, 2, {0, 0, 2.18, 2.06}, {10, 20, 30, 40}));
  const Pixmap& m = Only();
  EXPECT_EQ(m.width, 64);
  EXPECT_EQ(m.height, 40);
  EXPECT_NEAR(m.x, 0.5, 1e-9);
  EXPECT_NEAR(m.y, 159, 1e-9);
  EXPECT_EQ(m.At(0, 31, 19), 10);
  EXPECT_EQ(m.At(0, 32, 19), 20);
  EXPECT_EQ(m.At(0, 31, 20), 30);
  EXPECT_EQ(m.At(0, 63, 39), 40);
}

TEST_F(ImageDrawTest, DoubleDensityDoublesTheBitmap) {
  gPixelX = gPixelY = 0.5;
  Draw(Image(TV_EL_IMAGE8, 0, 2, 2, {0, 0, 2, 2}, {10, 20, 30, 40}));
  const Pixmap& m = Only();
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.height, 80);
  EXPECT_EQ(m.At(0, 59, 39), 10);
  EXPECT_EQ(m.At(0, 60, 40), 40);
}

TEST_F(ImageDrawTest, ColourPlanesAreResampledAlike) {
  Draw(Image(TV_EL_IMAGE8, 0x01, 1, 2, {0, 0, 2, 1}, {255, 0, 0, 255, 7, 9}), kRgb.View());
  const Pixmap& m = Only();
  ASSERT_TRUE(m.rgb);
  ASSERT_EQ(m.width, 60);
  EXPECT_EQ((std::vector<int>{m.At(0, 0, 0), m.At(1, 0, 0), m.At(2, 0, 0)}), (std::vector<int>{255, 0, 7}));
  EXPECT_EQ((std::vector<int>{m.At(0, 59, 0), m.At(1, 59, 0), m.At(2, 59, 0)}), (std::vector<int>{0, 255, 9}));
}

// A grey 16-bit image under a map of 3 entries: v = s / 65535 selects entry floor(3 v): 0 and 20000 red,
// 40000 green, 65535 blue. Without room for the 65536-entry table the samples stay grey (s / 257).
TEST_F(ImageDrawTest, GreySamplesGoThroughTheColourMap) {
  const Bytes wide = {0, 0, 0x20, 0x4E, 0x40, 0x9C, 0xFF, 0xFF};  // 0, 20000, 40000, 65535
  Draw(Image(TV_EL_IMAGE16, 0, 1, 4, {0, 0, 4, 1}, wide), kRgb.View());
  {
    const Pixmap& m = Only();
    ASSERT_TRUE(m.rgb);
    ASSERT_EQ(m.width, 120);
    const int want[4][3] = {{255, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int band = 0; band < 4; ++band)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(m.At(ch, band * 30 + 15, 10), want[band][ch]) << band << " " << ch;
  }
  pixmaps.clear();
  Draw(Image(TV_EL_IMAGE16, 0, 1, 4, {0, 0, 4, 1}, wide), kRgb.View(), 1000);
  {
    const Pixmap& m = Only();
    EXPECT_FALSE(m.rgb);
    EXPECT_EQ((std::vector<int>{m.At(0, 0, 0), m.At(0, 30, 0), m.At(0, 60, 0), m.At(0, 90, 0)}),
              (std::vector<int>{0, 77, 155, 255}));
  }
  // 8-bit: 128 / 255 is past the middle of a map of 2.
  pixmaps.clear();
  const Map two = {{0, 1}, {0, 1}, {0, 0.5}};
  Draw(Image(TV_EL_IMAGE8, 0, 1, 3, {0, 0, 3, 1}, {0, 128, 255}), two.View());
  const Pixmap& m = Only();
  ASSERT_TRUE(m.rgb);
  EXPECT_EQ((std::vector<int>{m.At(0, 0, 0), m.At(0, 30, 0), m.At(2, 30, 0), m.At(2, 60, 0)}),
            (std::vector<int>{0, 255, 127, 127}));
}

// --- Colour maps ------------------------------------------------------------------------------------------

TEST(ColormapLookUp, EntriesAndComponents) {
  struct Case {
    double v;
    int64_t entry;
  };
  for (const Case& c : {Case{-1, 0}, Case{NAN, 0}, Case{0, 0}, Case{0.33, 0}, Case{0.34, 1}, Case{0.999, 2},
                        Case{1, 2}, Case{5, 2}, Case{INFINITY, 2}, Case{-INFINITY, 0}})
    EXPECT_EQ(TVColormapEntry(3, c.v), c.entry) << c.v;
  EXPECT_EQ(TVColormapEntry(0, 0.5), 0);
  struct Component {
    double c;
    int byte;
  };
  for (const Component& c : {Component{0, 0}, Component{1, 255}, Component{0.5, 127}, Component{0.25, 63},
                             Component{-1, 0}, Component{2, 255}, Component{NAN, 0}})
    EXPECT_EQ(TVColormapComponentByte(c.c), c.byte) << c.c;
}

// --- Cells ------------------------------------------------------------------------------------------------

struct CellsDrawTest : ImageDrawTest {
  // A cells element alone in the list, with the short style given.
  TVElementRef Cells(const TVStyle_struct& style, int64_t flags, int64_t rows, int64_t cols,
                     const std::vector<double>& rest) {
    list.assign(TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES, 0.0);
    list.push_back(double(flags));
    list.push_back(double(rows));
    list.push_back(double(cols));
    list.insert(list.end(), rest.begin(), rest.end());
    TVPutElementHeader(list.data(), 0, TV_EL_CELLS, 1, 0, int64_t(list.size()) - TV_EL_HEADER_DOUBLES);
    TVSetStyleInPlotData(list.data(), 0, &style, true);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), 0, &ref));
    return ref;
  }
  TVStyle_struct NoLine() {
    TVStyle_struct style;
    TVInitStyle(&style);
    style.lineStyle = 0;
    return style;
  }
  std::vector<std::string> Cells(const TVElementRef& ref, const TVColormapView& map = {}, int64_t scratch = -1) {
    host.calls.clear();
    TVDrawCellsElement(ref, map, Context(scratch));
    return host.Named("drawLines");
  }
  static std::string Fill(const std::string& call) { return call.substr(call.find("fc=") + 3, 8); }
  static std::string Geometry(const std::string& call) { return call.substr(0, call.find(" [")); }
};

// Values 0, 0.5; 0.5, 1: one cell of mean 0.5, grey trunc(0.5 x 255.49) = 127, between the data points (1, 1)
// and (2, 2), filled and not outlined.
TEST_F(CellsDrawTest, OneCellInGrey) {
  const auto calls = Cells(Cells(NoLine(), 0, 2, 2, {0, 0.5, 0.5, 1}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Geometry(calls[0]), "drawLines 4 (30,180) (60,180) (60,160) (30,160)");
  EXPECT_EQ(Fill(calls[0]), "FF7F7F7F");
  EXPECT_NE(calls[0].find("ls=0"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find("fl=04"), std::string::npos) << calls[0];
}

// Five cells of means 0.25, 0.75, 2, -1 and NaN. Grey is the low byte of trunc(mean x 255.49): 63, 191,
// 510 -> 254, -255 -> 1, and 0 for NaN. With a map of red, green, blue: entry floor(3 mean) inside 0..1, the
// last from 1 on, the first below 0 and for NaN.
TEST_F(CellsDrawTest, CellColours) {
  const std::vector<double> values = {0, 0, 1, 3, -5, NAN, 0, 1, 1, 3, -5, 0};  // 2 rows of 6
  const auto grey = Cells(Cells(NoLine(), 0, 2, 6, values));
  std::vector<std::string> fills;
  for (const auto& c : grey) fills.push_back(Fill(c));
  EXPECT_EQ(fills, (std::vector<std::string>{"FF3F3F3F", "FFBFBFBF", "FFFEFEFE", "FF010101", "FF000000"}));
  const auto mapped = Cells(Cells(NoLine(), 0, 2, 6, values), kRgb.View());
  fills.clear();
  for (const auto& c : mapped) fills.push_back(Fill(c));
  EXPECT_EQ(fills, (std::vector<std::string>{"FF0000FF", "FFFF0000", "FFFF0000", "FF0000FF", "FF0000FF"}));
}

TEST_F(CellsDrawTest, CoordinatesGivenAsVectorsOrMatrices) {
  // x as a 2 by 2 matrix (flag 2), y as a vector (flag 4): each corner takes its own x.
  auto calls = Cells(Cells(NoLine(), 0x06, 2, 2, {1, 2, 3, 4, 1, 2, 0, 0, 0, 0}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Geometry(calls[0]), "drawLines 4 (30,180) (60,180) (120,160) (90,160)");
  // x a vector (flag 1), y a matrix (flag 8).
  calls = Cells(Cells(NoLine(), 0x09, 2, 2, {0, 1, 1, 2, 3, 4, 0, 0, 0, 0}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Geometry(calls[0]), "drawLines 4 (0,180) (30,160) (30,120) (0,140)");
  // A cell with a non-finite corner is left out.
  calls = Cells(Cells(NoLine(), 0x01, 2, 3, {1, NAN, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(CellsDrawTest, OutlinesOnlyWithAVisibleLine) {
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineStyle = '-';
  style.flags = 0;
  style.lineColor = kTVColorRed;
  const auto calls = Cells(Cells(style, 0, 2, 2, {0, 0, 0, 0}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("ls=- "), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find("lc=FF0000FF"), std::string::npos) << calls[0];
  EXPECT_EQ(Fill(calls[0]), "FF000000");
}

TEST_F(CellsDrawTest, NothingToDraw) {
  EXPECT_TRUE(Cells(Cells(NoLine(), 0, 1, 1, {0.5})).empty());
  EXPECT_TRUE(Cells(Cells(NoLine(), 0, 1, 4, {0, 1, 2, 3})).empty());
  EXPECT_TRUE(Cells(Cells(NoLine(), 0, 2, 2, {0, 0, 0, 0}), {}, 3).empty());  // 2 + 2 positions
  EXPECT_EQ(Cells(Cells(NoLine(), 0, 2, 2, {0, 0, 0, 0}), {}, 4).size(), 1u);
  // Counts the payload does not hold.
  list.assign(TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES, 0.0);
  for (double d : {0.0, 1e9, 1e9, 1.0}) list.push_back(d);
  TVPutElementHeader(list.data(), 0, TV_EL_CELLS, 1, 0, int64_t(list.size()) - TV_EL_HEADER_DOUBLES);
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(list.data(), int64_t(list.size()), 0, &ref));
  EXPECT_TRUE(Cells(ref).empty());
  s.is3d = 1;
  EXPECT_TRUE(Cells(Cells(NoLine(), 0, 2, 2, {0, 0, 0, 0})).empty());
}

// --- Random elements ---------------------------------------------------------------------------------------

// Random image and cells elements, many of them inconsistent, drawn with scratch areas of random sizes held
// in vectors of exactly that size (so that the sanitizer sees any write past them): nothing crashes and a
// bitmap never exceeds the scratch it was built in.
TEST_F(ImageDrawTest, FuzzElementsStayInsideTheScratch) {
  std::mt19937 rng(8121);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const double numbers[] = {0, 1, 2, 3, 7, -1, 0.5, 1e9, -1e300, 1e300, NAN, INFINITY, 40, 250, 1e15};
  auto number = [&]() { return numbers[pick(15)]; };
  std::vector<std::vector<double>> lines;
  static std::vector<std::vector<double>>* gLines;
  gLines = &lines;
  host.callbacks.drawLines = [](const double* x, const double* y, int64_t n, const TVStyle_struct*, void*) {
    std::vector<double> points(x, x + n);
    points.insert(points.end(), y, y + n);
    gLines->push_back(points);
  };
  int drawn = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool image = pick(2) == 0;
    std::vector<double> element(TV_EL_HEADER_DOUBLES, 0.0);
    if (image) {
      element.push_back(double(pick(16)));
      element.push_back(pick(3) ? double(1 + pick(6)) : number());
      element.push_back(pick(3) ? double(1 + pick(6)) : number());
      for (int k = 0; k < 4; ++k) element.push_back(pick(3) ? double(pick(12)) - 1 : number());
    } else {
      element.resize(TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES, 0.0);
      element.push_back(double(pick(16)));
      element.push_back(pick(3) ? double(pick(5)) : number());
      element.push_back(pick(3) ? double(pick(5)) : number());
    }
    const int extra = pick(40);
    for (int k = 0; k < extra; ++k) element.push_back(pick(4) ? double(pick(256)) / 100 : number());
    const int64_t n = int64_t(element.size()) - TV_EL_HEADER_DOUBLES;
    TVPutElementHeader(element.data(), 0, image ? (pick(2) ? TV_EL_IMAGE8 : TV_EL_IMAGE16) : TV_EL_CELLS, 1, 0,
                       pick(10) ? n : n + pick(5) - 2);
    TVElementRef ref;
    if (!TVElementAt(element.data(), int64_t(element.size()), 0, &ref)) continue;
    if (ref.n > int64_t(element.size()) - TV_EL_HEADER_DOUBLES) continue;
    std::vector<double> lent(size_t(pick(3) ? pick(3000) : pick(40)));
    const Map map = pick(2) ? kRgb : Map{};
    gPixelX = pick(4) ? 1 : 0.5;
    gPixelY = gPixelX;
    pixmaps.clear();
    lines.clear();
    const TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), lent.data(), int64_t(lent.size())};
    if (image) {
      TVDrawImageElement(ref, map.View(), context);
    } else {
      TVDrawCellsElement(ref, map.View(), context);
    }
    for (const Pixmap& m : pixmaps) {
      ++drawn;
      const int64_t planes = m.rgb ? 3 : 1;
      EXPECT_LE(m.width * m.height * planes, int64_t(lent.size() * sizeof(double)));
      EXPECT_LE(m.width, 300 / gPixelX + 1);
      EXPECT_LE(m.height, 200 / gPixelY + 1);
    }
    for (const auto& points : lines) {
      ++drawn;
      EXPECT_EQ(points.size(), 8u);
      for (double v : points) EXPECT_TRUE(std::isfinite(v));
    }
  }
  EXPECT_GT(drawn, 200);
}

// --- Through the renderer -----------------------------------------------------------------------------------

// A segment's last colour map colours its cells and grey images, wherever it stands in the segment; the
// next segment's map does not count.
TEST_F(ImageDrawTest, TheRendererUsesTheSegmentsColourMap) {
  std::vector<double> l;
  auto header = [&](int64_t kind, int64_t n) {
    const size_t at = l.size();
    l.resize(at + TV_EL_HEADER_DOUBLES);
    TVPutElementHeader(l.data(), int64_t(at), kind, -1, -1, n);
  };
  auto colormap = [&](std::vector<double> rgb) {
    header(TV_EL_COLORMAP, 1 + int64_t(rgb.size()));
    l.push_back(double(rgb.size() / 3));
    l.insert(l.end(), rgb.begin(), rgb.end());
  };
  header(TV_EL_SUBPLOT_START, 1);
  l.push_back(0);
  colormap({1, 1, 1});  // white, replaced by the next one for the whole segment
  const size_t cells = l.size();
  header(TV_EL_CELLS, TV_SHORT_STYLE_DOUBLES + 3 + 4);
  l.resize(l.size() + TV_SHORT_STYLE_DOUBLES);
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineStyle = 0;
  TVSetStyleInPlotData(l.data(), int64_t(cells), &style, true);
  for (double d : {0.0, 2.0, 2.0, 1.0, 1.0, 1.0, 1.0}) l.push_back(d);
  header(TV_EL_IMAGE8, 8);
  for (double d : {0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0}) l.push_back(d);
  l.push_back(0);  // one sample of 0
  colormap({0, 0, 0, 1, 1, 0});  // two entries, blue then green: the reds, the greens, the blues
  header(TV_EL_SUBPLOT_START, 1);
  l.push_back(1);
  colormap({1, 1, 1});

  s.displayOptions = 0;
  s.valid = 1;
  s.windowState = 0;
  TVSetTestCharSizes(&s);
  int64_t index = 0;
  TVRenderPlot(l.data(), int64_t(l.size()), scratch.data(), int64_t(scratch.size()), &s, &index, nullptr,
               &TVControls, false, nullptr, false, &host.callbacks, host.user());
  // Cells: value 1 takes the last entry (green 0xFF00FF00).
  const auto lines = host.Named("drawLines 4 ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fc=FF00FF00"), std::string::npos) << lines[0];
  // The image sample 0 takes the first entry: blue.
  const Pixmap& m = Only();
  ASSERT_TRUE(m.rgb);
  EXPECT_EQ((std::vector<int>{m.At(0, 0, 0), m.At(1, 0, 0), m.At(2, 0, 0)}), (std::vector<int>{0, 0, 255}));
}

}  // namespace
