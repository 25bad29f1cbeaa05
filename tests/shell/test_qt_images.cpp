// Images and pseudo-colour cells painted through the Qt callbacks: the sheet is written beside the paint
// sheet to be looked at, and the colours of a few blocks and cells are checked.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "render/tv_axes.h"
#include "render/tv_draw_images.h"
#include "shell/qt_canvas.h"
#include "shell/qt_paint.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "elements_" + name + ".png";
}

// The canvas with both axes 0..10, so that the data point (x, y) is at (70 + 35 x, 60 + 22 y).
struct ImageCanvas : TVQtCanvas {
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(size_t(1) << 17);

  ImageCanvas() : TVQtCanvas(0x1 | 0x2 | 0x8 | TV_OPT_MARGIN) {
    s.lower[0] = s.lower[1] = 0;
    s.upper[0] = s.upper[1] = 10;
    s.xOffset = 70;
    s.xFactor = 35;
    s.yOffset = 60;
    s.yFactor = 22;
    list = {TV_EL_SUBPLOT_START, -1, -1, 1, 0};
  }

  void Add(int64_t kind, const std::vector<double>& payload) {
    const int64_t at = int64_t(list.size());
    list.resize(size_t(at + TV_EL_HEADER_DOUBLES));
    list.insert(list.end(), payload.begin(), payload.end());
    TVPutElementHeader(list.data(), at, kind, 1, 0, int64_t(payload.size()));
  }
  // flags, rows, columns, rectangle, then the sample bytes packed eight to a double.
  void AddImage(int64_t kind, int64_t flags, int64_t rows, int64_t cols, std::vector<double> rect,
                const std::vector<uint8_t>& bytes) {
    std::vector<double> payload = {double(flags), double(rows), double(cols)};
    payload.insert(payload.end(), rect.begin(), rect.end());
    std::vector<double> packed((bytes.size() + 7) / 8, 0.0);
    TVPackText(packed.data(), reinterpret_cast<const char*>(bytes.data()), int64_t(bytes.size()));
    payload.insert(payload.end(), packed.begin(), packed.end());
    Add(kind, payload);
  }

  void Draw(const std::string& name) {
    const int64_t length = int64_t(list.size());
    const TVShapeContext context = {&s, nullptr, &cb, &state, scratch.data(), int64_t(scratch.size())};
    TVElementRef ref;
    TVElementWalk walk;
    TVStartWalk(&walk, list.data(), length, 0);
    const TVColormapView colormap = TVSegmentColormap(list.data(), length, 0);
    while (TVNextElement(&walk, &ref)) TVDrawRasterElement(ref, colormap, context);
    TVDrawAxis(&s, &styles.styles[TV_STYLE_FRAME], &styles.fonts[TV_FONT_TICK], &styles.fonts[TV_FONT_LABEL],
               nullptr, 0, nullptr, 0, &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }

  QColor At(double x, double y) const { return image.pixelColor(int(70 + 35 * x), int(320 - (60 + 22 * y))); }
};

TEST(QtImages, ImagesAndCellsShowTheirColours) {
  ImageCanvas c;
  // A map of four entries: dark blue, cyan, yellow, red (reds, greens, blues).
  c.Add(TV_EL_COLORMAP, {4, 0, 0, 1, 1, 0, 1, 1, 0, 0.5, 1, 0, 0});
  // Two by two colour samples: red, green over blue, white.
  c.AddImage(TV_EL_IMAGE8, 0x01, 2, 2, {1, 6, 3, 3}, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255});
  // A grey 16-bit row of 0, 20000, 40000, 65535 goes through the map: v = s / 65535, entry floor(4 v).
  c.AddImage(TV_EL_IMAGE16, 0, 1, 4, {5, 6, 4, 1}, {0, 0, 0x20, 0x4E, 0x40, 0x9C, 0xFF, 0xFF});
  // A bicubic grey ramp to look at.
  std::vector<uint8_t> ramp;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) ramp.push_back(uint8_t(r * 60 + k * 20));
  c.AddImage(TV_EL_IMAGE8, 0x0C, 4, 4, {5, 8, 4, 1.8}, ramp);
  // Cells over x 1..4, y 1..4: the cell means 0.125, 0.375, 0.625 along the first row select entries 0, 1, 2.
  TVStyle_struct none;
  TVInitStyle(&none);
  none.lineStyle = 0;
  std::vector<double> cells = {0, 0, 0, 0, 5, 4, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  for (double v : {0.0, 0.25, 0.5, 0.75, 0.0, 0.25, 0.5, 0.75, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0})
    cells.push_back(v);
  c.Add(TV_EL_CELLS, cells);
  TVSetStyleInPlotData(c.list.data(), int64_t(c.list.size() - cells.size() - TV_EL_HEADER_DOUBLES), &none, true);
  c.Draw("images");

  struct Probe {
    double x, y;
    QColor want;
  };
  const Probe probes[] = {
      {1.75, 8.25, QColor(255, 0, 0)},     {3.25, 8.25, QColor(0, 255, 0)},   {1.75, 6.75, QColor(0, 0, 255)},
      {3.25, 6.75, QColor(255, 255, 255)}, {5.5, 6.5, QColor(0, 0, 127)},     {6.5, 6.5, QColor(0, 255, 255)},
      {7.5, 6.5, QColor(255, 255, 0)},     {8.5, 6.5, QColor(255, 0, 0)},     {1.5, 1.5, QColor(0, 0, 127)},
      {2.5, 1.5, QColor(0, 255, 255)},     {3.5, 1.5, QColor(255, 255, 0)},   {2.5, 3.5, QColor(255, 0, 0)},
  };
  for (const Probe& p : probes) EXPECT_EQ(c.At(p.x, p.y), p.want) << p.x << ", " << p.y;
}

}  // namespace
