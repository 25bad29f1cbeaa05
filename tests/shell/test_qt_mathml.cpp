// The MathML engine drawing through the renderer's callback record onto a Qt image: a smoke test of real fonts
// (the picture is written beside the paint sheet to be looked at) with a few checks of where ink lands.
#include <gtest/gtest.h>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <string>

#include "markup/mml_engine.h"
#include "render/tv_plot_callbacks.h"
#include "shell/qt_canvas.h"
#include "shell/qt_paint.h"

namespace {

// The engine's callbacks as adapters onto a TVPlotCallbacks record, in the way figure labels will use them:
// fonts of `size` units (0.7 of it in scripts), the engine's axis half an x-height above the text baseline.
struct MathAdapter {
  const TVPlotCallbacks* cb;
  void* user;
  double size;

  void SetFont(int32_t level, uint8_t italic, uint8_t bold, const uint32_t* colour) const {
    const int32_t style = (bold ? TV_FONT_BOLD : 0) | (italic ? TV_FONT_ITALIC : 0);
    cb->drawSetFont("Times", style, colour, user, level > 0 ? 0.7 * size : size);
  }
  // Extents about the axis, and the descender below the baseline.
  void Extents(const char* text, int32_t length, MMLBox* box) const {
    double w = 0, h = 0, descender = 0, halfX = 0;
    cb->drawMeasureText(text, length, &w, &h, &descender, &halfX, user);
    box->descent = descender - halfX;
    box->ascent = 0.8 * h + box->descent;
    box->width = w;
  }

  static void Measure(const void* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold, MMLBox* box,
                      void* client) {
    auto* a = static_cast<MathAdapter*>(client);
    a->SetFont(level, italic, bold, nullptr);
    a->Extents(static_cast<const char*>(text), length, box);
  }
  static int32_t Text(const void* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold,
                      const uint8_t* colour, double x, double y, void* client) {
    auto* a = static_cast<MathAdapter*>(client);
    const uint32_t word = colour ? TVColorWord(colour[0], colour[1], colour[2]) : kTVColorBlack;
    a->SetFont(level, italic, bold, &word);
    MMLBox box{};
    a->Extents(static_cast<const char*>(text), length, &box);
    a->cb->drawText(static_cast<const char*>(text), length, kTVAlignLeft | kTVAlignBottom, &word, a->user, x,
                    y + box.descent);
    return 1;
  }
  static int32_t Line(const double* xs, const double* ys, int32_t n, int32_t thickness, const uint8_t* colour,
                      uint8_t fill, void* client) {
    auto* a = static_cast<MathAdapter*>(client);
    TVStyle_struct style;
    TVInitStyle(&style);
    style.lineWidth = thickness == kMMLThinLine ? 500000 : thickness == 0 ? 1500000 : 1000000;
    style.lineStyle = '_';
    style.flags = fill ? TV_STYLE_FILL : 0;
    style.lineColor = style.fillColor = colour ? TVColorWord(colour[0], colour[1], colour[2]) : kTVColorBlack;
    if (n == 1) {  // a dot: a line of no length with round ends
      const double dx[2] = {xs[0], xs[0]}, dy[2] = {ys[0], ys[0]};
      a->cb->drawLines(dx, dy, 2, &style, a->user);
    } else {
      a->cb->drawLines(xs, ys, n, &style, a->user);
    }
    return 1;
  }
  static void* Alloc(int64_t nBytes, void*) { return std::malloc(size_t(nBytes > 0 ? nBytes : 1)); }
  static void Free(void* block, void*) { std::free(block); }
};

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + name + ".png";
}

bool Dark(const QImage& image, int px, int py) {
  if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return false;
  return image.pixelColor(px, py).lightnessF() < 0.5;
}

TEST(QtMathML, FormulaPicture) {
  TVQtCanvas canvas(0);
  MathAdapter adapter{&canvas.cb, &canvas.state, 22};
  const std::string text =
      "<math><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>&PlusMinus;</mo>"
      "<msqrt><msup><mi>b</mi><mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow>"
      "<mrow><mn>2</mn><mi>a</mi></mrow></mfrac><mo>+</mo>"
      "<munderover><mo>&sum;</mo><mrow><mi>k</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>"
      "<msubsup><mo>&int;</mo><mn>0</mn><mn>1</mn></msubsup>"
      "<mrow><mo>(</mo><mfrac><mi>k</mi><mn>2</mn></mfrac><mo>)</mo></mrow>"
      "<mover><mrow><mi>u</mi><mi>v</mi></mrow><mo>^</mo></mover></math>";
  MMLContext ctx;
  MMLInit(&ctx, true);
  MMLSetCB(&ctx, MathAdapter::Measure, MathAdapter::Text, MathAdapter::Line, nullptr, &adapter);
  MMLSetMemCB(&ctx, MathAdapter::Alloc, MathAdapter::Free, nullptr);
  MMLBox* root = nullptr;
  ASSERT_EQ(MMLParse1(&ctx, text.data(), int32_t(text.size()), &root), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_GT(root->width, 200);
  EXPECT_LT(root->width, 440);
  EXPECT_GT(root->ascent, 22);
  EXPECT_LT(root->descent, -22);
  root->x = 20;
  root->y = 160;
  const MMLBox box = *root;
  const double barY = 160;  // the fraction bar lies on the axis
  // The first fraction's bar starts after x, the space and "=" (node 3 is the mfrac).
  const double barX0 = 20 + ctx.layout->nodes[3].box.x, barX1 = barX0 + ctx.layout->nodes[3].box.width;
  ASSERT_EQ(ctx.layout->nodes[3].type, MML_MFRAC);
  ASSERT_EQ(MMLParse2(&ctx, text.data(), int32_t(text.size())), 0);
  MMLRelease(&ctx);
  TVQtEndPaint(canvas.state);
  canvas.painter.end();
  EXPECT_TRUE(canvas.image.save(QString::fromStdString(ImagePath("mathml"))));

  // Ink inside the box (with a margin for antialiasing and glyph overhang), none well outside it.
  const QImage& image = canvas.image;
  int inside = 0, outside = 0;
  for (int py = 0; py < image.height(); ++py) {
    for (int px = 0; px < image.width(); ++px) {
      if (!Dark(image, px, py)) continue;
      const double x = px + 0.5, y = 320 - (py + 0.5);
      const bool in = x >= box.x - 4 && x <= box.x + box.width + 4 && y >= box.y + box.descent - 4 &&
                      y <= box.y + box.ascent + 4;
      (in ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  // The bar: dark along the axis across the fraction's middle.
  int barInk = 0;
  for (double x = barX0 + 2; x < barX1 - 2; x += 1) barInk += Dark(image, int(x), int(320 - barY)) ||
                                                           Dark(image, int(x), int(320 - barY) - 1);
  EXPECT_GT(barInk, int(barX1 - barX0) - 6);
}

}  // namespace
