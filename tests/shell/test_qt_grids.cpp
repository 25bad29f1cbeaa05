// Control-design grid elements painted through the Qt callbacks: one sheet per plane written beside the paint
// sheet to be looked at, and pixels checked on curves whose place is known.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_draw_grids.h"
#include "shell/qt_canvas.h"
#include "shell/qt_paint.h"

namespace {

const double kPi = std::acos(-1.0);
constexpr uint32_t kBlue = 0xFFC04000;
constexpr uint32_t kRed = 0xFF2020D0;

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "grids_" + name + ".png";
}

// The canvas showing x0..x1 by y0..y1 (y logarithmic on request) with the full grid level.
struct GridCanvas : TVQtCanvas {
  std::vector<double> list;
  bool logY;

  GridCanvas(double x0, double x1, double y0, double y1, bool log = false) : TVQtCanvas(0x40000), logY(log) {
    s.lower[0] = x0, s.upper[0] = x1, s.lower[1] = y0, s.upper[1] = y1;
    s.kind = log ? int64_t(TV_KIND_LOG_Y) : 0;
    s.xFactor = 350 / (x1 - x0);
    s.xOffset = 70 - x0 * s.xFactor;
    const double a = log ? std::log(y0) : y0, b = log ? std::log(y1) : y1;
    s.yFactor = 220 / (b - a);
    s.yOffset = 60 - a * s.yFactor;
  }

  // An element of the kind in the colour, with its value when given.
  void Add(int64_t kind, uint32_t colour, const std::vector<double>& value = {}) {
    const int64_t at = int64_t(list.size());
    list.resize(list.size() + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES);
    TVPutElementHeader(list.data(), at, kind, -1, -1, TV_SHORT_STYLE_DOUBLES + int64_t(value.size()));
    TVStyle_struct style;
    TVInitStyle(&style);
    style.flags = 0;
    style.lineStyle = '_';
    style.lineWidth = 1000000;
    style.lineColor = colour;
    TVSetStyleInPlotData(list.data(), at, &style, true);
    list.insert(list.end(), value.begin(), value.end());
  }

  void Draw(const std::string& name) {
    TVElementWalk walk;
    TVElementRef ref;
    TVStartWalk(&walk, list.data(), int64_t(list.size()), 0);
    while (TVNextElement(&walk, &ref))
      TVDrawControlGridElement(ref, &s, &styles.styles[TV_STYLE_GRID], &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }

  double PX(double x) const { return s.xOffset + s.xFactor * x; }
  double PY(double y) const { return s.yOffset + s.yFactor * (logY ? std::log(y) : y); }
  // Some pixel within two of the data point is painted.
  bool Inked(double x, double y) const {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (image.pixelColor(int(PX(x)) + dx, int(320 - PY(y)) + dy) != QColor(Qt::white)) return true;
    return false;
  }
};

TEST(QtGrids, ZPlane) {
  GridCanvas c(-1.5, 1.5, -1.2, 1.2);
  c.Add(TV_EL_ZGRID, kBlue);
  c.Add(TV_EL_ZGRID_DAMP, kRed, {0.3});
  c.Draw("zplane");
  EXPECT_TRUE(c.Inked(std::cos(1.0), std::sin(1.0)));   // the unit circle
  EXPECT_TRUE(c.Inked(std::cos(1.0), -std::sin(1.0)));
  EXPECT_TRUE(c.Inked(std::exp(-kPi / 2), 0));            // the end of the frequency curve pi / 2
  EXPECT_FALSE(c.Inked(1.3, 1.0));                       // nothing outside the unit circle
}

TEST(QtGrids, SPlane) {
  GridCanvas c(-4, 1, -3, 3);
  c.Add(TV_EL_SGRID, kBlue);
  c.Add(TV_EL_SGRID_FREQ, kRed, {2});
  c.Draw("splane");
  EXPECT_TRUE(c.Inked(0, 2));                          // the imaginary axis
  EXPECT_TRUE(c.Inked(-1, std::sqrt(3.0)));            // damping 0.5
  EXPECT_TRUE(c.Inked(-kPi * std::cos(0.3), kPi * std::sin(0.3)));  // the circle of radius pi
  EXPECT_TRUE(c.Inked(0, -2));                         // the red circle of radius 2 meets the axis there too
  EXPECT_FALSE(c.Inked(0.6, 1.2));
}

TEST(QtGrids, NyquistPlane) {
  GridCanvas c(-3, 2, -2.5, 2.5);
  c.Add(TV_EL_HGRID, kBlue);
  c.Draw("nyquist");
  EXPECT_TRUE(c.Inked(-0.5, 2));   // the 0-dB line
  EXPECT_TRUE(c.Inked(0.6, 0.8));  // the unit circle
  EXPECT_TRUE(c.Inked(1.5, 0));    // the real axis
  // The 6-dB circle: centre -4/3, radius 2/3.
  EXPECT_TRUE(c.Inked(-4.0 / 3, 2.0 / 3));
}

TEST(QtGrids, NicholsChart) {
  GridCanvas c(-4 * kPi, 0, 0.05, 20, true);
  c.Add(TV_EL_NGRID, kBlue);
  c.Add(TV_EL_NGRID_MAG, kRed, {1.2});
  c.Draw("nichols");
  EXPECT_TRUE(c.Inked(-kPi, 5));    // a phase line
  EXPECT_TRUE(c.Inked(-0.5, 1));    // magnitude 1
  EXPECT_TRUE(c.Inked(-3 * kPi, 2));  // the contour of 2 crosses the phase -3 pi at magnitude 2 / (2 - 1)
  EXPECT_FALSE(c.Inked(-0.3, 10));
}

}  // namespace
