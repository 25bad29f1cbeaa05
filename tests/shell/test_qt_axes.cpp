// Axes of every kind painted through the Qt callbacks; the images are written beside the paint sheet to be
// looked at, and a few pixels are checked.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <string>
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_axes.h"
#include "shell/qt_paint.h"
#include "shell/qt_canvas.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "axes_" + name + ".png";
}

// The canvas with limits set per case.
struct AxesCanvas : TVQtCanvas {
  AxesCanvas() : TVQtCanvas(0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | TV_OPT_MARGIN) {}

  // Pixel = offset + factor * (ln) value, so that lo and hi fall on the window edges.
  void Map(double lo, double hi, double p0, double p1, bool log, double* offset, double* factor) {
    const double a = log ? std::log(lo) : lo, b = log ? std::log(hi) : hi;
    *factor = (p1 - p0) / (b - a);
    *offset = p0 - *factor * a;
  }
  void Limits(double xlo, double xhi, double ylo, double yhi) {
    s.lower[0] = xlo;
    s.upper[0] = xhi;
    s.lower[1] = ylo;
    s.upper[1] = yhi;
    Map(xlo, xhi, s.window[0], s.window[1], s.kind & (TV_KIND_LOG_X | TV_KIND_DB_X), &s.xOffset, &s.xFactor);
    Map(ylo, yhi, s.window[3], s.window[2], s.kind & (TV_KIND_LOG_Y | TV_KIND_DB_Y), &s.yOffset, &s.yFactor);
  }

  // Grids, then the elements, then the axes and the title, as a subplot is drawn.
  void Draw(const std::string& name, const std::function<void()>& elements = {}) {
    TVDrawXYGrid(&s, &styles.styles[TV_STYLE_XYGRID], &cb, &state);
    TVDrawPolarFrame(&s, &styles.styles[TV_STYLE_XYGRID], &cb, &state);
    TVDrawOverviewRectangle(&s, &styles.styles[TV_STYLE_SCALEOVERVIEW], &cb, &state);
    if (elements) elements();
    TVDrawAxis(&s, &styles.styles[TV_STYLE_FRAME], &styles.fonts[TV_FONT_TICK], &styles.fonts[TV_FONT_LABEL],
               nullptr, nullptr, nullptr, 0, &cb, &state);
    TVDrawTitle(&s, &styles, nullptr, 0, &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }

  // True when the pixel at (x, y) in drawing units with y up is not white.
  bool Inked(double x, double y) const {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(320 - y)) != QColor(Qt::white);
  }
};

TEST(QtAxes, Linear) {
  AxesCanvas c;
  c.Limits(0, 10, -1, 1);
  TVSetScaleLabels(&c.s, "time [s]", -1, "volts", -1, "", 0);
  TVSetScaleTitle(&c.s, "Linear axes", -1);
  c.Draw("linear");
  EXPECT_TRUE(c.Inked(70, 170));  // the left frame edge
  EXPECT_TRUE(c.Inked(245, 170));  // the grid line at x 5
}

TEST(QtAxes, Logarithmic) {
  AxesCanvas c;
  c.s.kind = TV_KIND_LOG_X | TV_KIND_LOG_Y;
  c.Limits(1, 1e4, 0.01, 100);
  c.Draw("log");
  EXPECT_TRUE(c.Inked(70 + 350.0 / 4, 170));  // the grid line at x 10
}

TEST(QtAxes, Decibel) {
  AxesCanvas c;
  c.s.kind = TV_KIND_LOG_X | TV_KIND_DB_Y;
  c.Limits(1, 1000, 0.001, 10);
  TVSetScaleLabels(&c.s, "frequency", -1, "gain", -1, "", 0);
  c.Draw("db");
}

TEST(QtAxes, Polar) {
  AxesCanvas c;
  c.s.polar = 1;
  c.s.displayOptions = 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | TV_OPT_MARGIN;
  c.Limits(-1.6, 1.6, -1, 1);
  c.Draw("polar");
  EXPECT_TRUE(c.Inked(245, 170 + 1));  // near the origin, on the axis lines
}

TEST(QtAxes, AlternateY) {
  AxesCanvas c;
  c.Limits(0, 10, 0, 5);
  c.s.altDisplayed = 1;
  c.s.lower[3] = 100;
  c.s.upper[3] = 300;
  c.Map(100, 300, c.s.window[3], c.s.window[2], false, &c.s.altOffset, &c.s.altFactor);
  TVSetScaleLabels(&c.s, "x", -1, "left", -1, "right", -1);
  c.Draw("alternate");
}

TEST(QtAxes, OverviewRectangle) {
  AxesCanvas c;
  c.Limits(0, 10, 0, 10);
  TVSetScaleOverview(&c.s, true, 2, 5, 3, 7);
  c.s.overviewOn = 1;
  c.Draw("overview");
}

TEST(QtAxes, MovedLegendWithItsShadow) {
  AxesCanvas c;
  c.Limits(0, 10, 0, 10);
  c.s.legendPosition[0] = 120;
  c.s.legendPosition[1] = 200;
  double box[4] = {};
  const char text[] = "first\nsecond entry";
  c.Draw("legend", [&] {
    TVLegendText legend;
    legend.n = 2;
    legend.textLength = static_cast<int64_t>(sizeof text - 1);
    legend.text = text;
    legend.frame = true;
    DrawLegend(&c.s, legend, &c.styles, box, nullptr, 0, &c.cb, &c.state);
  });
  EXPECT_GT(box[2], 0);
  EXPECT_TRUE(c.Inked(box[0], box[1]));  // the shadow at the corner
}

}  // namespace
