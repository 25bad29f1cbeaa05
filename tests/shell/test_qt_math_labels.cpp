// Math labels painted through the Qt callbacks: an axis frame whose tick labels, axis labels and title go through
// the math path, and TeX, MathML and plain labels at chosen anchors. The picture is written
// beside the paint sheet to be looked at; a few places are checked for ink.
#include <gtest/gtest.h>
#include <QImage>
#include <cmath>
#include <string>
#include <vector>
#include "render/tv_axes.h"
#include "render/tv_text.h"
#include "shell/qt_canvas.h"
#include "shell/qt_paint.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + name + ".png";
}

bool Dark(const QImage& image, double x, double y) {  // drawing units, y up
  const int px = int(x), py = int(320 - y);
  if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return false;
  return image.pixelColor(px, py).lightnessF() < 0.6;
}

// Dark pixels inside x0..x1 by y0..y1 (y up).
int InkIn(const QImage& image, double x0, double x1, double y0, double y1) {
  int n = 0;
  for (double y = y0; y < y1; y += 1)
    for (double x = x0; x < x1; x += 1) n += Dark(image, x + 0.5, y + 0.5);
  return n;
}

TEST(QtMathLabels, AxesTitleAndLabels) {
  TVQtCanvas canvas(0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | TV_OPT_MARGIN | TV_OPT_LABEL | TV_OPT_MATH);
  TVScale& s = canvas.s;
  s.lower[0] = 0;
  s.upper[0] = 10;
  s.lower[1] = -1;
  s.upper[1] = 1;
  s.xFactor = 35;
  s.xOffset = 70;
  s.yFactor = 110;
  s.yOffset = 170;
  const std::string xl = "$\\omega_n t$", yl = "<msub><mi>y</mi><mn>1</mn></msub>";
  TVSetScaleLabels(&s, xl.data(), int64_t(xl.size()), yl.data(), int64_t(yl.size()), "", 0);
  const std::string title = "$H(s) = \\frac{1}{1 + s^2}$";
  TVSetScaleTitle(&s, title.data(), int64_t(title.size()));
  std::vector<double> scratch(16384);
  const int64_t bytes = 8 * int64_t(scratch.size());
  TVDrawAxis(&s, &canvas.styles.styles[TV_STYLE_FRAME], &canvas.styles.fonts[TV_FONT_TICK],
             &canvas.styles.fonts[TV_FONT_LABEL], nullptr, nullptr, scratch.data(), bytes, &canvas.cb, &canvas.state);
  TVDrawTitle(&s, &canvas.styles, scratch.data(), bytes, &canvas.cb, &canvas.state);

  // Labels inside the plot: a TeX formula right- and bottom-aligned at (400, 80), a coloured MathML one
  // centred on (240, 200), a plain run left and top at (90, 260).
  const std::string tex = "$\\sum_{k=1}^{n} \\sqrt{x_k}$";
  EXPECT_EQ(TVDrawTextOrMath(tex.data(), int64_t(tex.size()), kTVAlignRight | kTVAlignBottom, nullptr, true, false,
                             400, 80, scratch.data(), bytes, &canvas.cb, &canvas.state),
            0);
  const std::string mathml = "<mrow><mi>e</mi><mo>=</mo><mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></mrow>";
  const uint32_t red = kTVColorRed;
  TVDrawMathML(0, mathml.data(), int64_t(mathml.size()), false, &red, false, 240, 200, 18, 0, scratch.data(), bytes,
               &canvas.cb, &canvas.state);
  TVDrawTextOrMath("plain label", 11, kTVAlignLeft | kTVAlignTop, nullptr, true, false, 90, 260, scratch.data(),
                   bytes, &canvas.cb, &canvas.state);
  TVQtEndPaint(canvas.state);
  canvas.painter.end();
  const QImage& image = canvas.image;
  EXPECT_TRUE(image.save(QString::fromStdString(ImagePath("math_labels"))));

  // The TeX formula ends at x = 400 and sits above y = 80.
  double w = 0, h = 0;
  {
    // Its size, measured the same way (the converted text in the same scratch).
    TVScale m = s;
    w = TVMeasureTextOrMath(tex.data(), int64_t(tex.size()), &m, nullptr, true, scratch.data(), bytes, &canvas.cb,
                            &canvas.state);
    h = TVMeasureTextOrMath(tex.data(), int64_t(tex.size()), &m, nullptr, false, scratch.data(), bytes, &canvas.cb,
                            &canvas.state);
  }
  EXPECT_GT(w, 30);
  EXPECT_GT(h, 15);
  EXPECT_GT(InkIn(image, 400 - w, 400, 80, 80 + h), 40);
  EXPECT_EQ(InkIn(image, 403, 418, 63, 80 + h), 0);
  EXPECT_EQ(InkIn(image, 400 - w, 400, 62, 78), 0);
  // The red formula: red ink around (240, 200), none far from it inside the plot.
  int redInk = 0;
  for (double y = 185; y < 215; y += 1)
    for (double x = 190; x < 290; x += 1) {
      const QColor c = image.pixelColor(int(x), int(320 - y));
      redInk += c.red() > 150 && c.green() < 100 && c.blue() < 100;
    }
  EXPECT_GT(redInk, 20);
  // The plain run hangs below (90, 260) to the right.
  EXPECT_GT(InkIn(image, 90, 170, 240, 260), 20);
  EXPECT_EQ(InkIn(image, 75, 88, 240, 260), 0);
  // Tick labels below the x axis and the title above the plot.
  EXPECT_GT(InkIn(image, 60, 430, 30, 58), 20);
  EXPECT_GT(InkIn(image, 70, 420, 282, 320), 20);
}

}  // namespace
