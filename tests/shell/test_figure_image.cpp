// Whole figures painted through the Qt back end: a document loaded from its text, rebuilt and painted on an
// image, checked at pixels worked out from its subplot's windows. The images are written beside
// paint_sheet.png.
#include <gtest/gtest.h>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "runtime/tv_instance.h"
#include "tools/tv_figure_image.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "figure_" + name + ".png";
}

// Some pixel within two of (x, y) passes the test.
template <typename Test>
bool Near(const QImage& image, double x, double y, Test test) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (test(image.pixelColor(int(x) + dx, int(y) + dy))) return true;
  return false;
}

TEST(FigureImage, ADrawHandlersCurveIsPaintedInItsSubplot) {
  TVFigureImage figure;
  ASSERT_EQ(figure.load("figure \"Line\"\ndraw plot([0 10], [0 10], '_r')\n", "line.tv", 400, 300), 0)
      << figure.message(0).toStdString();
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::magenta);
  figure.paint(&image);
  image.save(QString::fromStdString(ImagePath("line")));
  const TVScale& s = TVGetInstance(figure.runtime(), figure.id())->subplots[0].scale;
  // Drawing units have y up: pixel row = 300 - y.
  const double x0 = s.window[0], x1 = s.window[1], top = 300 - s.window[2], bottom = 300 - s.window[3];
  ASSERT_LT(x0, x1);
  ASSERT_LT(top, bottom);
  // The window background covers everything outside the subplot; the plot background is white.
  EXPECT_EQ(image.pixelColor(1, 1), QColor(0xEE, 0xEE, 0xEE));
  EXPECT_EQ(image.pixelColor(398, 298), QColor(0xEE, 0xEE, 0xEE));
  EXPECT_EQ(image.pixelColor(int(x0 + 0.25 * (x1 - x0)), int(top + 0.25 * (bottom - top))), QColor(Qt::white));
  // The limits have equal margins on both ends, so the diagonal runs through the window's centre, from the
  // lower left to the upper right corner.
  auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; };
  EXPECT_TRUE(Near(image, (x0 + x1) / 2, (top + bottom) / 2, red));
  EXPECT_TRUE(Near(image, x0 + 0.1 * (x1 - x0), bottom - 0.1 * (bottom - top), red));
  EXPECT_FALSE(Near(image, x0 + 0.1 * (x1 - x0), top + 0.1 * (bottom - top), red));
  // The title sits above the drawable window: some dark pixel in the band.
  bool title = false;
  for (int y = 0; y < int(top) && !title; ++y)
    for (int x = int(x0); x < int(x0) + 40 && !title; ++x) title = image.pixelColor(x, y).value() < 80;
  EXPECT_TRUE(title);
}

TEST(FigureImage, AFailingDrawHandlerReportsItsError) {
  TVFigureImage figure;
  const int code = figure.load("figure \"F\"\ndraw plot(undefinedThing)\n", "bad.tv", 200, 100);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(figure.message(code).isEmpty());
}

// A grid mesh alone in its scene is drawn by grid traversal; one more scene element (a lone 3-D point inside
// the limits, which draws nothing) sends the grid through the depth-sorting painter instead. The two pictures agree but
// for edge pixels where the painter's cuts and stroke joins differ.
TEST(FigureImage, AGridDrawnByTraversalMatchesThePainter) {
  struct Case {
    const char* name;
    const char* draw;
  };
  const Case cases[] = {
      {"rough", "surf(mod((1:30)' * (1:30) * 7919, 101) / 101)"},
      {"waves", "surf(sin((1:40)' / 6) * cos((1:50) / 7))"},
      {"wireframe", "mesh(sin((1:40)' / 6) * cos((1:50) / 7))"},
  };
  for (const Case& c : cases) {
    QImage images[2];
    for (int painter = 0; painter < 2; ++painter) {
      const std::string doc = std::string("functions {@\nfunction g()\n  ") + c.draw +
                              (painter ? "; plot3(2, 2, 0.5);" : ";") + "\nend\n@}\nfigure \"G\"\ndraw g()\n";
      TVFigureImage figure;
      const int code = figure.load(QByteArray::fromStdString(doc), "grid.tv", 320, 240);
      ASSERT_EQ(code, 0) << c.name << ": " << figure.message(code).toStdString();
      images[painter] = QImage(320, 240, QImage::Format_ARGB32_Premultiplied);
      images[painter].fill(Qt::white);
      figure.paint(&images[painter]);
    }
    images[0].save(QString::fromStdString(ImagePath(std::string("grid_") + c.name)));
    int64_t differing = 0, inked = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const QColor a = images[0].pixelColor(x, y), b = images[1].pixelColor(x, y);
        const int d =
            std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        differing += d > 64;
        inked += a.value() < 200;
      }
    EXPECT_GT(inked, 3000) << c.name;
    EXPECT_LT(differing, 320 * 240 / 200) << c.name;
  }
}

}  // namespace
