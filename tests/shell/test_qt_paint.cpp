#include <gtest/gtest.h>
#include <QFontInfo>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include "render/tv_plot_callbacks.h"
#include "shell/qt_paint.h"

namespace {

// One application for the whole executable (with widgets, for the window tests), on the windowless platform
// unless another is asked for.
class GuiApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char arg0_[12] = "shell_tests";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;

// A white image of width x height drawing units at the given device pixels per unit, with the Qt callbacks
// painting on it; points are addressed in drawing units with y up.
struct Canvas {
  Canvas(int width, int height, double pixelRatio = 1.0)
      : image(static_cast<int>(width * pixelRatio), static_cast<int>(height * pixelRatio),
              QImage::Format_ARGB32_Premultiplied),
        unitHeight(height),
        ratio(pixelRatio) {
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    TVQtInitDrawState(state);
    painter.begin(&image);
    TVQtBeginPaint(state, &painter, height);
    TVQtSetDrawCallbacks(&cb, 8, 8);
  }
  ~Canvas() { Finish(); }

  void Finish() {
    if (!painter.isActive()) return;
    TVQtEndPaint(state);
    painter.end();
  }
  // The device pixel holding the point (x, y); the painting must be finished.
  QColor At(double x, double y) const {
    return image.pixelColor(static_cast<int>(std::floor(x * ratio)),
                            static_cast<int>(std::floor((unitHeight - y) * ratio)));
  }
  // How much of a vertical line of pixels at x is covered by black, in drawing units.
  double Coverage(double x) const {
    double covered = 0;
    const int column = static_cast<int>(std::floor(x * ratio));
    for (int row = 0; row < image.height(); ++row) covered += 1.0 - image.pixelColor(column, row).redF();
    return covered / ratio;
  }
  void Lines(std::initializer_list<double> xy, const TVStyle_struct& style) {
    std::vector<double> x, y;
    for (auto it = xy.begin(); it != xy.end(); it += 2) {
      x.push_back(it[0]);
      y.push_back(it[1]);
    }
    cb.drawLines(x.data(), y.data(), static_cast<int64_t>(x.size()), &style, &state);
  }

  QImage image;
  double unitHeight;
  double ratio;
  QPainter painter;
  TVQtDrawState state;
  TVPlotCallbacks cb;
};

bool Near(const QColor& got, uint32_t rgb, int tolerance = 8) {
  return std::abs(got.red() - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
         std::abs(got.green() - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(got.blue() - static_cast<int>(rgb & 0xFF)) <= tolerance;
}
std::string Rgb(const QColor& c) {
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}
#define EXPECT_PIXEL(canvas, x, y, rgb) \
  EXPECT_TRUE(Near((canvas).At(x, y), rgb)) << "at (" << (x) << "," << (y) << "): " << Rgb((canvas).At(x, y))

TVStyle_struct LineStyle(char lineStyle, uint32_t colour = kBlack, int64_t width = 0, uint8_t flags = 0,
                         uint8_t joinCap = 0) {
  TVStyle_struct style = {};
  style.lineWidth = width;
  style.lineStyle = lineStyle;
  style.flags = flags;
  style.joinCap = joinCap;
  style.lineColor = colour;
  style.fillColor = colour;
  return style;
}

TEST(QtPaint, RecordHoldsTheHostValues) {
  TVPlotCallbacks cb;
  TVQtSetDrawCallbacks(&cb, 6, 7);
  EXPECT_TRUE(cb.drawBegin && cb.drawEnd && cb.drawLines && cb.drawEllipse && cb.drawText &&
              cb.drawMeasureText && cb.drawSetFont && cb.drawSelectionRect && cb.drawPixmap && cb.drawGetPixelSize);
  EXPECT_EQ(cb.drawSetDrawAttr, nullptr);
  EXPECT_EQ(cb.sizeScaleX, 1.0);
  EXPECT_EQ(cb.sizeScaleY, 1.0);
  EXPECT_EQ(cb.gridX, 6.0);
  EXPECT_EQ(cb.gridY, 7.0);
  EXPECT_EQ(cb.clickMaxDist, 20.0);
  EXPECT_EQ(cb.yAxisUp, 1);
  EXPECT_EQ(cb.drawLinesHandleMarkers, 0);
}

TEST(QtPaint, ClosedAndOpenPolylines) {
  // Width 8, mitred joins, butt ends: only the closed square has its corner at (10, 10) filled out.
  const TVStyle_struct style = LineStyle('_', kBlack, 8000000, 0, kTVJoinMitre | kTVCapButt);
  Canvas closed(60, 60), open(60, 60);
  closed.Lines({10, 10, 50, 10, 50, 50, 10, 50, 10, 10}, style);
  open.Lines({10, 10, 50, 10, 50, 50, 10, 50, 10, 10.001}, style);
  closed.Finish();
  open.Finish();
  EXPECT_PIXEL(closed, 7.5, 7.5, 0x000000);
  EXPECT_PIXEL(open, 7.5, 7.5, 0xFFFFFF);
  // Everything else alike: the other corners and the sides.
  for (Canvas* c : {&closed, &open}) {
    EXPECT_PIXEL(*c, 52.5, 52.5, 0x000000);
    EXPECT_PIXEL(*c, 30.5, 10.5, 0x000000);
    EXPECT_PIXEL(*c, 30.5, 30.5, 0xFFFFFF);
  }
}

TEST(QtPaint, FewPointsOrNeitherLineNorFillDrawNothing) {
  Canvas c(20, 20);
  const TVStyle_struct solid = LineStyle('_', kBlack, 4000000);
  c.Lines({10, 10}, solid);
  c.Lines({2, 10, 18, 10}, LineStyle(' ', kBlack, 4000000));
  c.Lines({2, 10, 18, 10}, LineStyle(0, kBlack, 4000000));
  c.Finish();
  for (int x = 0; x < 20; ++x) EXPECT_PIXEL(c, x + 0.5, 10.5, 0xFFFFFF);
}

TEST(QtPaint, FillWithAndWithoutOutline) {
  // Red fill, blue line of width 6: line style 0 fills and strokes the seam in red only; '_' adds the
  // blue outline 3 units to each side of the edge.
  for (char lineStyle : {'\0', '_'}) {
    SCOPED_TRACE(lineStyle ? "line style _" : "line style 0");
    Canvas c(80, 80);
    TVStyle_struct style = LineStyle(lineStyle, kBlue, 6000000, TV_STYLE_FILL);
    style.fillColor = kRed;
    c.Lines({20, 20, 60, 20, 60, 60, 20, 60, 20, 20}, style);
    c.Finish();
    EXPECT_PIXEL(c, 40.5, 40.5, 0xFF0000);
    EXPECT_PIXEL(c, 10.5, 40.5, 0xFFFFFF);
    if (lineStyle) {
      EXPECT_PIXEL(c, 20.5, 40.5, 0x0000FF);
      EXPECT_PIXEL(c, 17.5, 40.5, 0x0000FF);
      EXPECT_PIXEL(c, 62.5, 40.5, 0x0000FF);
    } else {
      EXPECT_PIXEL(c, 20.2, 40.5, 0xFF0000);
      EXPECT_PIXEL(c, 18.5, 40.5, 0xFFFFFF);
    }
  }
}

TEST(QtPaint, LineWidths) {
  // The width of a horizontal black line, summed over a column of pixels.
  const struct {
    const char* name;
    char lineStyle;
    int64_t width;
    uint8_t flags;
    bool thickLines;
    double expected;
  } cases[] = {
      {"default", '_', 0, 0, false, 1},
      {"thick flag", '_', 0, TV_STYLE_THICK, false, 2},
      {"thick lines", '_', 0, 0, true, 2},
      {"thick flag and thick lines", '_', 0, TV_STYLE_THICK, true, 4},
      {"positive ignores both", '_', 3000000, TV_STYLE_THICK, true, 3},
      {"fractional", '_', 1500000, 0, false, 1.5},
      {"thin", 'n', 7000000, TV_STYLE_THICK, true, 0.5},
      {"negative is the default", '_', -5, 0, false, 1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(40, 40);
    TVQtSetThickLines(c.state, t.thickLines);
    c.Lines({5, 20.3, 35, 20.3}, LineStyle(t.lineStyle, kBlack, t.width, t.flags));
    c.Finish();
    EXPECT_NEAR(c.Coverage(20.5), t.expected, 0.05);
  }
}

TEST(QtPaint, DashPatterns) {
  // Width 2, butt ends, along the middle of a pixel row from x = 0: '#' a covered unit, '.' an empty one.
  const struct {
    char lineStyle;
    const char* expected;
  } cases[] = {
      {'_', "####################"},
      {'-', "#####...#####...####"},
      {':', "#..#..#..#..#..#..#."},
      {'!', "#####..#..#####..#.."},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string("line style ") + t.lineStyle);
    Canvas c(20, 10);
    c.Lines({0, 5.5, 20, 5.5}, LineStyle(t.lineStyle, kBlack, 2000000, 0, kTVCapButt));
    c.Finish();
    std::string seen;
    for (int x = 0; x < 20; ++x) seen += c.At(x + 0.5, 5.5).red() < 128 ? '#' : '.';
    EXPECT_EQ(seen, t.expected);
  }
}

TEST(QtPaint, ColourWords) {
  const struct {
    uint32_t word;
    uint32_t expected;  // over white
  } cases[] = {
      {0xFF0000FF, 0xFF0000},  // red byte and opacity 255: opaque red
      {0xFF00FF00, 0x00FF00},
      {0xFFFF0000, 0x0000FF},
      {0x00000000, 0xFFFFFF},  // fully transparent
      {0x80FF0000, 0x7F7FFF},  // half-transparent blue
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.word);
    Canvas c(20, 20);
    TVStyle_struct style = LineStyle(0, t.word, 0, TV_STYLE_FILL);
    c.Lines({0, 0, 20, 0, 20, 20, 0, 20, 0, 0}, style);
    c.Finish();
    EXPECT_TRUE(Near(c.At(10.5, 10.5), t.expected, 2)) << Rgb(c.At(10.5, 10.5));
  }
}

TEST(QtPaint, EllipseFillsAndStrokes) {
  Canvas c(60, 40);
  TVStyle_struct style = LineStyle('_', kBlue, 2000000, TV_STYLE_FILL);
  style.fillColor = kRed;
  c.cb.drawEllipse(&style, &c.state, 30, 20, 20, -10);
  c.Finish();
  EXPECT_PIXEL(c, 30.5, 20.5, 0xFF0000);
  EXPECT_PIXEL(c, 40.5, 20.5, 0xFF0000);
  EXPECT_PIXEL(c, 49.5, 20.5, 0x0000FF);
  EXPECT_PIXEL(c, 30.5, 29.5, 0x0000FF);
  EXPECT_PIXEL(c, 12.5, 28.5, 0xFFFFFF);  // inside the bounding box, outside the ellipse
}

TEST(QtPaint, SectionsClipAndNest) {
  Canvas c(40, 40);
  const TVStyle_struct fill = LineStyle(0, kRed, 0, TV_STYLE_FILL);
  const TVStyle_struct blue = LineStyle(0, kBlue, 0, TV_STYLE_FILL);
  c.cb.drawBegin(&c.state, 20, 0, 0, 20);  // either order
  c.cb.drawBegin(&c.state, 10, 30, 10, 30);
  c.Lines({0, 0, 40, 0, 40, 40, 0, 40, 0, 0}, fill);  // only 10..20 by 10..20
  c.cb.drawEnd(&c.state);
  c.Lines({0, 0, 40, 0, 40, 5, 0, 5, 0, 0}, blue);  // 0..20 by 0..5
  c.cb.drawEnd(&c.state);
  c.cb.drawBegin(&c.state, 30, 30, 0, 40);  // empty: clips everything
  c.Lines({0, 0, 40, 0, 40, 40, 0, 40, 0, 0}, blue);
  c.cb.drawEnd(&c.state);
  c.cb.drawEnd(&c.state);  // unmatched: ignored
  c.Finish();
  EXPECT_PIXEL(c, 15.5, 15.5, 0xFF0000);
  EXPECT_PIXEL(c, 25.5, 15.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 5.5, 15.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 5.5, 2.5, 0x0000FF);
  EXPECT_PIXEL(c, 25.5, 2.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 35.5, 35.5, 0xFFFFFF);
}

// The box of inked (darker than mid-grey) pixels, in drawing units with y up.
struct InkBox {
  double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
};
InkBox Ink(const Canvas& c) {
  InkBox box;
  for (int row = 0; row < c.image.height(); ++row) {
    for (int col = 0; col < c.image.width(); ++col) {
      if (c.image.pixelColor(col, row).red() >= 128) continue;
      box.left = std::min(box.left, col / c.ratio);
      box.right = std::max(box.right, (col + 1) / c.ratio);
      box.bottom = std::min(box.bottom, c.unitHeight - (row + 1) / c.ratio);
      box.top = std::max(box.top, c.unitHeight - row / c.ratio);
    }
  }
  return box;
}

TEST(QtPaint, TextAlignment) {
  // "H" at 40 units: flat top and bottom on the cap height and the baseline, nearly symmetric bearings.
  const struct {
    int32_t align;
    const char* name;
  } cases[] = {
      {0, "centred"}, {kTVAlignLeft | kTVAlignBottom, "left bottom"}, {kTVAlignRight | kTVAlignTop, "right top"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas c(200, 120);
    c.cb.drawSetFont(nullptr, 0, nullptr, &c.state, 40);
    double w = 0, h = 0, descent = 0, halfX = 0;
    c.cb.drawMeasureText("H", 1, &w, &h, &descent, &halfX, &c.state);
    ASSERT_GT(w, 10);
    ASSERT_GT(h, 30);
    ASSERT_LT(descent, -2);
    ASSERT_GT(halfX, 5);
    c.cb.drawText("H", 1, t.align, nullptr, &c.state, 100, 60);
    c.Finish();
    const InkBox ink = Ink(c);
    // The text box: width w, height h, the baseline |descent| above its bottom.
    double boxLeft = 100 - w / 2, boxBottom = 60 - h / 2;
    if (t.align & kTVAlignLeft) boxLeft = 100;
    if (t.align & kTVAlignRight) boxLeft = 100 - w;
    if (t.align & kTVAlignBottom) boxBottom = 60;
    if (t.align & kTVAlignTop) boxBottom = 60 - h;
    EXPECT_NEAR((ink.left + ink.right) / 2, boxLeft + w / 2, 1.5);
    EXPECT_GE(ink.left, boxLeft);
    EXPECT_LE(ink.right, boxLeft + w);
    EXPECT_NEAR(ink.bottom, boxBottom - descent, 1.0);
    EXPECT_LE(ink.top, boxBottom + h);
  }
}

TEST(QtPaint, TextColours) {
  // A given colour; else the font colour; else black.
  Canvas c(120, 40);
  c.cb.drawSetFont(nullptr, 0, nullptr, &c.state, 30);
  c.cb.drawText("\xe2\x96\x88", 3, 0, &kRed, &c.state, 20, 20);  // a full block
  const uint32_t green = 0xFF00FF00;
  c.cb.drawSetFont(nullptr, 0, &green, &c.state, 30);
  c.cb.drawText("\xe2\x96\x88", 3, 0, nullptr, &c.state, 60, 20);
  c.cb.drawSetFont(nullptr, TV_FONT_DEFAULT_COLOR, nullptr, &c.state, 0);  // reset: no font colour
  c.cb.drawText("\xe2\x96\x88", 3, 0, nullptr, &c.state, 100, 20);
  c.Finish();
  EXPECT_PIXEL(c, 20.5, 20.5, 0xFF0000);
  EXPECT_PIXEL(c, 60.5, 20.5, 0x00FF00);
  EXPECT_PIXEL(c, 100.5, 20.5, 0x000000);
}

TEST(QtPaint, FontsAndTheirReset) {
  Canvas c(10, 10);
  TVQtDrawState& s = c.state;
  auto width = [&](const char* text) {
    double w = 0;
    c.cb.drawMeasureText(text, static_cast<int64_t>(std::strlen(text)), &w, nullptr, nullptr, nullptr, &s);
    return w;
  };
  const double regular = width("MMMMMMMM");
  const QString family = s.defaultFont.family();
  // Bold: the bold face of the default family at the default size.
  c.cb.drawSetFont(nullptr, TV_FONT_BOLD, nullptr, &s, 0);
  EXPECT_TRUE(s.font.bold());
  EXPECT_EQ(s.font.family(), family);
  EXPECT_EQ(s.font.pointSizeF(), 12.0);
  EXPECT_GT(width("MMMMMMMM"), regular);
  EXPECT_EQ(s.fontColor, QColor(Qt::black));
  // Reset: the default font, no colour, no underline.
  c.cb.drawSetFont(nullptr, TV_FONT_UNDERLINE, nullptr, &s, 0);
  EXPECT_TRUE(s.underline);
  c.cb.drawSetFont(nullptr, TV_FONT_DEFAULT_COLOR | 0x100, nullptr, &s, 0);
  EXPECT_EQ(s.font, s.defaultFont);
  EXPECT_FALSE(s.fontColor.has_value());
  EXPECT_FALSE(s.underline);
  EXPECT_DOUBLE_EQ(width("MMMMMMMM"), regular);
  // Size in drawing units whatever the device's resolution: twice the size, twice the width.
  c.cb.drawSetFont("", 0, nullptr, &s, 24);
  EXPECT_NEAR(width("MMMMMMMM"), 2 * regular, 0.05 * regular);
  // A missing family falls back to the default one; the math family is a serif face.
  c.cb.drawSetFont("No Such Family 7f3a", TV_FONT_ITALIC, nullptr, &s, 10);
  EXPECT_EQ(s.font.family(), family);
  EXPECT_TRUE(s.font.italic());
  EXPECT_EQ(s.font.pointSizeF(), 10.0);
  c.cb.drawSetFont("Times", 0, nullptr, &s, 10);
  EXPECT_TRUE(QFontInfo(s.font).family().contains("Serif") || QFontInfo(s.font).family().contains("Times"))
      << QFontInfo(s.font).family().toStdString();
}

TEST(QtPaint, MeasuresAlikeWithoutAPainter) {
  // Before any paint (character sizes are measured then too) texts measure as on the device.
  Canvas c(10, 10);
  TVQtDrawState idle;
  TVQtInitDrawState(idle);
  double onDevice = 0, offDevice = 0, h1 = 0, h2 = 0;
  for (TVQtDrawState* s : {&c.state, &idle}) c.cb.drawSetFont(nullptr, 0, nullptr, s, 20);
  c.cb.drawMeasureText("Measure", 7, &onDevice, &h1, nullptr, nullptr, &c.state);
  c.cb.drawMeasureText("Measure", 7, &offDevice, &h2, nullptr, nullptr, &idle);
  EXPECT_GT(onDevice, 40);
  EXPECT_NEAR(offDevice, onDevice, 0.01 * onDevice);
  EXPECT_NEAR(h2, h1, 0.01 * h1);
}

TEST(QtPaint, IllegalUtf8MeasuresAsItsPlaceholder) {
  Canvas c(10, 10);
  auto measure = [&](const char* text, int64_t n) {
    double w = 0, h = 0;
    c.cb.drawMeasureText(text, n, &w, &h, nullptr, nullptr, &c.state);
    return std::make_pair(w, h);
  };
  const auto placeholder = measure("(illegal char)", 14);
  EXPECT_EQ(measure("ab\xff", 3), placeholder);
  EXPECT_EQ(measure("\xc3", 1), placeholder);        // cut short
  EXPECT_EQ(measure("\xed\xa0\x80", 3), placeholder);  // a surrogate
  EXPECT_NE(measure("\xc3\xa9", 2), placeholder);
  EXPECT_EQ(measure(nullptr, 5).first, 0.0);
}

TEST(QtPaint, SelectionRectangleNotWhilePrinting) {
  for (bool printing : {false, true}) {
    SCOPED_TRACE(printing ? "printing" : "on screen");
    Canvas c(40, 40);
    c.state.printing = printing;
    c.cb.drawSelectionRect(&c.state, 10.4, 10.4, 30.6, 29.7);
    c.Finish();
    int marked = 0;
    for (int row = 0; row < 40; ++row)
      for (int col = 0; col < 40; ++col) marked += c.image.pixelColor(col, row).red() < 255;
    if (printing) {
      EXPECT_EQ(marked, 0);
    } else {
      // Rounded to (10, 10) and (31, 30): faint lines on both sides of x = 10 and x = 31.
      EXPECT_GT(marked, 0);
      EXPECT_LT(c.At(9.5, 20.5).red(), 255);
      EXPECT_LT(c.At(30.5, 20.5).red(), 255);
      EXPECT_EQ(c.At(20.5, 20.5).red(), 255);
    }
  }
}

TEST(QtPaint, PixmapAtPixelSizeHalf) {
  // On a device of two pixels per unit a 10 x 10 image covers 5 x 5 units, one image pixel per device
  // pixel, its first row at the top.
  Canvas c(40, 40, 2.0);
  double px = 0, py = 0;
  c.cb.drawGetPixelSize(&px, &py, &c.state);
  EXPECT_EQ(px, 0.5);
  EXPECT_EQ(py, 0.5);
  uint8_t r[100], g[100], b[100];
  for (int i = 0; i < 100; ++i) {
    r[i] = static_cast<uint8_t>(i * 2);
    g[i] = static_cast<uint8_t>(255 - i);
    b[i] = static_cast<uint8_t>((i % 10) * 20);
  }
  c.cb.drawPixmap(10, 10, 1, 1, r, g, b, &c.state, 20, 30);
  c.Finish();
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 10; ++col) {
      const int i = row * 10 + col;
      const QColor got = c.image.pixelColor(40 + col, 2 * (40 - 35) + row);
      EXPECT_EQ(got, QColor(r[i], g[i], b[i])) << "row " << row << " col " << col;
    }
  }
  EXPECT_PIXEL(c, 19.7, 32.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 25.2, 32.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 22.5, 35.2, 0xFFFFFF);
  EXPECT_PIXEL(c, 22.5, 29.7, 0xFFFFFF);
}

TEST(QtPaint, GreyPixmapMagnified) {
  Canvas c(20, 20);
  double px = 0;
  c.cb.drawGetPixelSize(&px, nullptr, &c.state);
  EXPECT_EQ(px, 1.0);
  const uint8_t grey[6] = {0, 50, 100, 150, 200, 250};  // 3 wide, 2 high
  c.cb.drawPixmap(3, 2, 2, 3, grey, nullptr, nullptr, &c.state, 4, 5);
  // Bad sizes and missing planes draw nothing.
  c.cb.drawPixmap(0, 2, 1, 1, grey, nullptr, nullptr, &c.state, 0, 0);
  c.cb.drawPixmap(3, 2, 0, 1, grey, nullptr, nullptr, &c.state, 0, 0);
  c.cb.drawPixmap(3, 2, 1, 1, nullptr, nullptr, nullptr, &c.state, 0, 0);
  c.cb.drawPixmap(3, 2, 1, 1, grey, grey, nullptr, &c.state, 0, 0);
  c.cb.drawPixmap(INT64_MAX, 2, 1, 1, grey, nullptr, nullptr, &c.state, 0, 0);
  c.cb.drawPixmap(3, 2, INT64_MAX, INT64_MAX, grey, nullptr, nullptr, &c.state, 1e300, 0);  // far off
  c.Finish();
  // Covers x 4..10, y 5..11; the top row (y 8..11) holds 0, 50, 100.
  for (int col = 0; col < 3; ++col) {
    EXPECT_EQ(c.At(4 + 2 * col + 1, 9.5), QColor(grey[col], grey[col], grey[col]));
    EXPECT_EQ(c.At(4 + 2 * col + 1, 6.5), QColor(grey[3 + col], grey[3 + col], grey[3 + col]));
  }
  EXPECT_PIXEL(c, 1.5, 1.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 10.5, 6.5, 0xFFFFFF);
  EXPECT_PIXEL(c, 5.5, 11.5, 0xFFFFFF);
}

// A sheet to look at: markers, dashes, joins and caps, text alignments and a pixmap.
TEST(QtPaint, WritesASheet) {
  Canvas c(480, 320);
  const TVStyle_struct background = LineStyle(0, 0xFFEEEEEE, 0, TV_STYLE_FILL);
  TVDrawBackground(&background, &c.cb, &c.state, 0, 480, 0, 320);
  const char markers[] = ".ox+*^v<>d[";
  for (int i = 0; markers[i]; ++i) {
    TVStyle_struct style = LineStyle('_', kBlue, 0, 0);
    style.marker = markers[i];
    style.markerSize = 10000000;
    style.markerColor = kBlack;
    style.markerFillColor = kRed;
    const double x[2] = {20.0 + 40 * i, 40.0 + 40 * i};
    const double y[2] = {290, 300};
    TVDrawLineWithMarker(x, y, 2, &style, &c.cb, &c.state);
  }
  const char dashes[] = "_-:!n";
  for (int i = 0; dashes[i]; ++i) {
    c.Lines({20, 250.0 - 12 * i, 200, 250.0 - 12 * i}, LineStyle(dashes[i], kBlack, 1500000));
  }
  for (uint8_t joinCap = 0; joinCap < 4; ++joinCap) {
    const double x0 = 240 + 55 * joinCap;
    c.Lines({x0, 200, x0 + 20, 250, x0 + 40, 200}, LineStyle('_', 0xFF008000, 8000000, 0, joinCap));
  }
  TVStyle_struct arrow = LineStyle('_', kBlack, 0, 0);
  arrow.markerColor = kBlack;
  arrow.markerFillColor = kRed;
  c.Lines({250, 170, 330, 150}, arrow);
  TVDrawArrow(&arrow, &c.cb, &c.state, 330, 150, 250, 170);
  arrow.flags = TV_STYLE_OPEN_ARROWS;
  c.Lines({350, 150, 440, 170}, arrow);
  TVDrawArrow(&arrow, &c.cb, &c.state, 440, 170, 350, 150);
  const int32_t aligns[] = {0, 1, 2, 4, 8, 1 | 4, 1 | 8, 2 | 4, 2 | 8};
  c.cb.drawSetFont(nullptr, 0, nullptr, &c.state, 11);
  for (int i = 0; i < 9; ++i) {
    const double x = 60 + 110 * (i % 3), y = 120 - 35 * (i / 3);
    c.Lines({x - 4, y, x + 4, y}, LineStyle('_', kRed));
    c.Lines({x, y - 4, x, y + 4}, LineStyle('_', kRed));
    const std::string text = "align " + std::to_string(aligns[i]);
    c.cb.drawText(text.data(), static_cast<int64_t>(text.size()), aligns[i], nullptr, &c.state, x, y);
  }
  uint8_t r[64 * 64], g[64 * 64], b[64 * 64];
  for (int i = 0; i < 64 * 64; ++i) {
    r[i] = static_cast<uint8_t>((i % 64) * 4);
    g[i] = static_cast<uint8_t>((i / 64) * 4);
    b[i] = 128;
  }
  c.cb.drawPixmap(64, 64, 1, 1, r, g, b, &c.state, 390, 20);
  c.cb.drawSelectionRect(&c.state, 385, 15, 459, 89);
  c.Finish();
  EXPECT_TRUE(c.image.save(TV_PAINT_SHEET_PNG));
}

}  // namespace
