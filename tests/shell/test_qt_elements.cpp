// Curve, shape, text, legend and custom-tick elements painted through the Qt callbacks; the sheets are written
// beside the paint sheet to be looked at, and a few pixels are checked.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_axes.h"
#include "render/tv_draw_annotations.h"
#include "render/tv_draw_shapes.h"
#include "shell/qt_paint.h"
#include "shell/qt_canvas.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "elements_" + name + ".png";
}

TVStyle_struct Style(char lineStyle, char marker, uint8_t flags, uint32_t line, uint32_t fill) {
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineWidth = 2000000;
  style.lineStyle = lineStyle;
  style.marker = marker;
  style.flags = flags;
  style.lineColor = line;
  style.fillColor = fill;
  style.markerColor = line;
  style.markerFillColor = 0xFFFFFFFF;
  style.markerSize = 8000000;
  return style;
}

constexpr uint32_t kBlue = 0xFFC04000;
constexpr uint32_t kRed = 0xFF2020D0;
constexpr uint32_t kGreen = 0xFF20A020;
constexpr uint32_t kPaleGreen = 0x6040C040;
constexpr uint32_t kOrange = 0xFF0080F0;

// The canvas with both axes 0..10, so that the data point (x, y) is at (70 + 35 x, 60 + 22 y).
struct ElementCanvas : TVQtCanvas {
  std::vector<double> list;
  double scratch[256];

  ElementCanvas() : TVQtCanvas(0x1 | 0x2 | 0x8 | 0x20 | 0x40 | 0x100 | TV_OPT_MARGIN | TV_OPT_LEGEND) {
    s.lower[0] = s.lower[1] = 0;
    s.upper[0] = s.upper[1] = 10;
    s.xOffset = 70;
    s.xFactor = 35;
    s.yOffset = 60;
    s.yFactor = 22;
  }

  // Appends an element: header, style (when given), then the rest of its payload.
  void Add(int64_t kind, const TVStyle_struct* style, bool shortForm, const std::vector<double>& rest) {
    const int64_t at = int64_t(list.size());
    const int64_t styleDoubles = !style ? 0 : shortForm ? TV_SHORT_STYLE_DOUBLES : TV_LONG_STYLE_DOUBLES;
    list.resize(size_t(at + TV_EL_HEADER_DOUBLES + styleDoubles), 0.0);
    list.insert(list.end(), rest.begin(), rest.end());
    TVPutElementHeader(list.data(), at, kind, 1, 0, int64_t(list.size()) - at - TV_EL_HEADER_DOUBLES);
    if (style) TVSetStyleInPlotData(list.data(), at, style, shortForm);
  }
  void AddCurve(int64_t kind, const TVStyle_struct& style, const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> rest = {double(x.size())};
    rest.insert(rest.end(), x.begin(), x.end());
    rest.insert(rest.end(), y.begin(), y.end());
    if (kind == TV_EL_POLYLINE_PARAM || kind == TV_EL_POLYLINE3) rest.insert(rest.end(), x.begin(), x.end());
    Add(kind, &style, false, rest);
  }
  void AddText(int64_t kind, std::vector<double> numbers, const std::string& text) {
    numbers.push_back(double(text.size()));
    std::vector<double> packed(size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(packed.data(), text.data(), int64_t(text.size()));
    numbers.insert(numbers.end(), packed.begin(), packed.end());
    Add(kind, nullptr, false, numbers);
  }

  // Custom-tick grids, the elements in order, custom ticks, then the axes, as a subplot is drawn.
  void Draw(const std::string& name) {
    const int64_t length = int64_t(list.size());
    TVElementRef ref;
    TVElementWalk walk;
    TVStartWalk(&walk, list.data(), length, 0);
    while (TVNextElement(&walk, &ref)) TVDrawCustomGridElement(ref, &s, &styles.styles[TV_STYLE_XYGRID], &cb, &state);
    const TVShapeContext context = {&s, nullptr, &cb, &state, scratch, 256};
    TVTickFormats formats;
    TVClearTickFormats(&formats);
    TVStartWalk(&walk, list.data(), length, 0);
    while (TVNextElement(&walk, &ref)) {
      if (TVDrawShapeElement(ref, context)) continue;
      TVDrawTextElement(ref, &s, scratch, 256, &cb, &state);
      TVDrawLegendElement(list.data(), ref, &s, true, &styles, scratch, 256, &cb, &state);
      TVNoteTickFormat(ref, &formats);
      TVApplyAltScaleElement(ref, &s);
    }
    TVSetAltScaleApply(&s, false);
    TVStartWalk(&walk, list.data(), length, 0);
    while (TVNextElement(&walk, &ref))
      TVDrawCustomTicksElement(ref, &s, &styles.styles[TV_STYLE_FRAME], &styles.fonts[TV_FONT_TICK],
                               &styles.fonts[TV_FONT_LABEL], scratch, 256, &cb, &state);
    TVDrawAxis(&s, &styles.styles[TV_STYLE_FRAME], &styles.fonts[TV_FONT_TICK], &styles.fonts[TV_FONT_LABEL],
               formats.text, formats.length, nullptr, 0, &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }

  QColor At(double x, double y) const { return image.pixelColor(int(x), int(320 - y)); }
  bool Inked(double x, double y) const { return At(x, y) != QColor(Qt::white); }
  double PX(double x) const { return 70 + 35 * x; }
  double PY(double y) const { return 60 + 22 * y; }
};

TEST(QtElements, CurvesLinesAndHalfPlanes) {
  ElementCanvas c;
  // Filled half-plane x + y < 3 under everything (unclipped here, so it also shows left of the window).
  const TVStyle_struct half = Style('_', 0, TV_STYLE_FILL, kGreen, kPaleGreen);
  c.Add(TV_EL_LINE, &half, true, {1, 1, 3});
  const TVStyle_struct vertical = Style('-', 0, 0, kOrange, 0);
  c.Add(TV_EL_LINE, &vertical, true, {1, 0, 9.5});
  std::vector<double> x, y;
  for (int i = 0; i <= 20; ++i) {
    x.push_back(0.5 * i);
    y.push_back(i == 10 ? NAN : 5 + 2 * std::sin(0.6 * i));
  }
  c.AddCurve(TV_EL_POLYLINE, Style('_', 'o', TV_STYLE_ARROW_END, kBlue, 0), x, y);
  c.AddCurve(TV_EL_POLYLINE_PARAM, Style('_', '[', TV_STYLE_STEMS, kRed, 0), {1, 2, 3, 4}, {1.5, 2.5, 1, 2});
  c.AddCurve(TV_EL_AREA, Style('_', 0, TV_STYLE_FILL, kGreen, kPaleGreen), {6, 7, 8, 9, 9, 6},
             {1, 2.5, 1.5, 2, 0, 0});
  c.AddCurve(TV_EL_POLYLINE3, Style(':', 'x', TV_STYLE_ARROW_START, kRed, 0), {5, 9, 1e300}, {9, 8, 9});
  c.AddText(TV_EL_TEXT, {0.3, 9.8, 0, kTVAlignLeft | kTVAlignTop}, "kinds 1, 2, 4, 5, 15");
  c.Draw("curves");
  EXPECT_TRUE(c.Inked(c.PX(0.5), c.PY(0.5)));   // inside the half-plane
  EXPECT_FALSE(c.Inked(c.PX(3), c.PY(2.5)));    // outside it
  EXPECT_TRUE(c.Inked(c.PX(9.5), c.PY(6)));     // the vertical line
  EXPECT_TRUE(c.Inked(c.PX(3), c.PY(0.5)));     // a stem
  EXPECT_TRUE(c.Inked(c.PX(7.5), c.PY(0.5)));   // the filled area
  EXPECT_FALSE(c.Inked(c.PX(5), c.PY(5)));      // the gap at the missing point
}

TEST(QtElements, ShapesTextsLegendAndTicks) {
  ElementCanvas c;
  const TVStyle_struct bars = Style('_', 0, TV_STYLE_FILL, kBlue, 0xFFF0C080);
  c.Add(TV_EL_BARS, &bars, true, {0, 0.8, 4, 1, 2, 3, 4, 3, 6, 1e9, 2});
  const TVStyle_struct hbars = Style('_', 0, TV_STYLE_FILL, kRed, 0xFF8080F0);
  c.Add(TV_EL_BARS, &hbars, true, {3, 0.6, 2, 8, 9, 7, 9.5, 5, 6});
  const TVStyle_struct circles = Style('_', 0, TV_STYLE_FILL, kGreen, kPaleGreen);
  c.Add(TV_EL_CIRCLES, &circles, true, {2, 6.5, 8.5, 5, 5, 1, 0.5});
  const TVStyle_struct polygons = Style('_', 0, TV_STYLE_FILL, kOrange, 0x8000C0FF);
  c.Add(TV_EL_POLYGON_LIST, &polygons, true, {4, 0.5, 2, 2, 0.5, 6, 6, 8, 6, 3, 3, 4, 3.5, 8.5, 9.5, 8.5, -1});
  c.AddText(TV_EL_TEXT, {6.5, 5, 0, 0}, "centred");
  c.AddText(TV_EL_TEXT3, {9, 1, 0, kTVAlignRight | kTVAlignBottom}, "right, bottom");
  c.AddText(TV_EL_TICK_FORMAT, {1}, "%.1f");
  // Custom x ticks at 2.5 and 7.5 with their labels, one minor tick at 5.
  c.AddText(TV_EL_TICKS, {0, 2, 2.5, 7.5, 1, 5}, "low\nhigh");
  // A legend of two entries.
  const TVStyle_struct e1 = Style('_', 'o', 0, kBlue, 0), e2 = Style('-', 0, 0, kRed, 0);
  const std::string labels = "bars\nlimits";
  std::vector<double> legend = {2, double(labels.size()), 0, 0, 0, 0};
  legend.resize(6 + 2 * TV_LONG_STYLE_DOUBLES + size_t(TVTextDoubles(int64_t(labels.size()))));
  c.Add(TV_EL_LEGEND, nullptr, false, legend);
  const int64_t at = int64_t(c.list.size()) - int64_t(legend.size()) - TV_EL_HEADER_DOUBLES;
  TVSetStyleInPlotData(c.list.data(), at + 6, &e1, false);
  TVSetStyleInPlotData(c.list.data(), at + 6 + TV_LONG_STYLE_DOUBLES, &e2, false);
  TVPackText(c.list.data() + at + TV_EL_HEADER_DOUBLES + 6 + 2 * TV_LONG_STYLE_DOUBLES, labels.data(),
             int64_t(labels.size()));
  c.s.displayOptions |= 0x10;  // custom x ticks
  c.Draw("shapes");
  EXPECT_TRUE(c.Inked(c.PX(2), c.PY(2)));      // inside the second bar
  EXPECT_TRUE(c.Inked(c.PX(3), c.PY(9.9)));    // the far bar reaches the top
  EXPECT_TRUE(c.Inked(c.PX(6.5), c.PY(5) + 15));  // inside the first circle, above its centred text
  EXPECT_TRUE(c.Inked(c.PX(1.5), c.PY(6.5)));  // inside the first polygon
  const double* box = c.list.data() + at + TV_EL_HEADER_DOUBLES + 2;
  EXPECT_GT(box[2], 0);                         // the legend box was laid out
  EXPECT_TRUE(c.Inked(box[0] - box[2], box[1]));
}

}  // namespace

namespace {

// A curve of m points painted once through the curve drawer (which reduces each pixel column to four points)
// and once as the full path straight through drawLines, on fresh canvases.
struct DensePair {
  ElementCanvas reduced, full;
  explicit DensePair(const std::vector<double>& x, const std::vector<double>& y, uint8_t flags) {
    const TVStyle_struct style = Style('_', 0, flags, kBlue, kPaleGreen);
    reduced.AddCurve(TV_EL_POLYLINE, style, x, y);
    std::vector<double> big(1 << 16);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(reduced.list.data(), int64_t(reduced.list.size()), 0, &ref));
    const TVShapeContext context = {&reduced.s, nullptr, &reduced.cb, &reduced.state, big.data(), int64_t(big.size())};
    TVDrawCurveElement(ref, context);
    std::vector<double> px(x.size()), py(y.size());
    TVApplyScale(&full.s, x.data(), y.data(), nullptr, int64_t(x.size()), px.data(), py.data(), nullptr);
    full.cb.drawLines(px.data(), py.data(), int64_t(px.size()), &style, &full.state);
    for (ElementCanvas* c : {&reduced, &full}) {
      TVQtEndPaint(c->state);
      c->painter.end();
    }
  }
};

// Darkness of a pixel, 0 (white) to 255.
int Ink(const QImage& image, int x, int y) {
  return 255 - qGray(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]);
}

// Pixels clearly inked in one image with nothing as dark within one pixel in the other.
int Unmatched(const QImage& a, const QImage& b) {
  int bad = 0;
  for (int y = 1; y + 1 < a.height(); ++y)
    for (int x = 1; x + 1 < a.width(); ++x) {
      const int ink = Ink(a, x, y);
      if (ink < 96) continue;
      int best = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) best = std::max(best, Ink(b, x + dx, y + dy));
      if (best < ink / 2) ++bad;
    }
  return bad;
}

}  // namespace

TEST(QtElements, AReducedDenseCurvePaintsTheFullPathsPixelsWithinOne) {
  // 20,000 points over the 350 pixel columns: a noisy sine, a sawtooth of spikes and a filled band.
  const int64_t m = 20000;
  std::vector<double> x(static_cast<size_t>(m)), wave(x.size()), spikes(x.size());
  uint32_t seed = 12345;
  for (size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[i] = 10.0 * double(i) / double(m);
    wave[i] = 5 + 3 * std::sin(x[i] * 2) + 0.5 * (double(seed >> 8) / double(1 << 24) - 0.5);
    spikes[i] = i % 97 == 0 ? 9.5 : 1 + 0.01 * double(i % 13);
  }
  struct Case {
    const char* name;
    const std::vector<double>& y;
    uint8_t flags;
  };
  const Case cases[] = {{"wave", wave, 0}, {"spikes", spikes, 0}, {"filled", wave, TV_STYLE_FILL}};
  for (const Case& c : cases) {
    DensePair pair(x, c.y, c.flags);
    pair.reduced.image.save(QString::fromStdString(ImagePath(std::string("dense_") + c.name)));
    EXPECT_EQ(Unmatched(pair.reduced.image, pair.full.image), 0) << c.name;
    EXPECT_EQ(Unmatched(pair.full.image, pair.reduced.image), 0) << c.name;
    // Not vacuous: the curve left ink across the window.
    EXPECT_GT(Ink(pair.reduced.image, int(pair.reduced.PX(5)), 320 - int(pair.reduced.PY(c.y[10000]))), 96)
        << c.name;
  }
}
