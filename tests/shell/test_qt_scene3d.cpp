// 3-D scenes rendered through the Qt callbacks: a lit surface with a colour map, a curve and labels, and two
// planes that cut each other. The sheets are written beside the paint sheet to be looked at; a few pixels
// are checked.
#include <gtest/gtest.h>
#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_render_plot.h"
#include "shell/qt_canvas.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "scene3d_" + name + ".png";
}

struct SceneCanvas : TVQtCanvas {
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(200000);

  SceneCanvas() : TVQtCanvas(TV_OPT_FRAME | 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x100 | 0x800 | 0x1000 | 0x2000) {
    TVSet3dMode(&s, true);
    TVSetScaleLabels(&s, "x", 1, "y", 1, "z", 1);
    Header(TV_EL_SUBPLOT_START, 1);
    list.push_back(0);
  }
  int64_t Header(int64_t kind, int64_t n) {
    const int64_t at = int64_t(list.size());
    list.resize(size_t(at) + 4);
    TVPutElementHeader(list.data(), at, kind, -1, 1, n);
    return at;
  }
  // A rows x cols grid surface z(x, y) over x, y in 0..10 as quadrilaterals with the given flags; colour
  // values (z + 1) / 2 per vertex with flag 0x20, one value for all with 0xA0, else the z range -1..1.
  void Surface(int rows, int cols, double (*z)(double, double), int64_t flags, const TVStyle_struct& style,
               double one = 0) {
    const int64_t m = int64_t(rows) * cols, P = int64_t(rows - 1) * (cols - 1);
    const bool perVertex = (flags & 0xA0) == 0x20, single = (flags & 0xA0) == 0xA0;
    const int64_t colours = perVertex ? m : single ? 1 : 2;
    const int64_t at = Header(TV_EL_POLYGONS3, TV_LONG_STYLE_DOUBLES + 3 + 3 * m + colours + 1 + 4 * P);
    list.resize(list.size() + TV_LONG_STYLE_DOUBLES);
    TVSetStyleInPlotData(list.data(), at, &style, false);
    for (double v : {double(flags), 4.0, double(m)}) list.push_back(v);
    std::vector<double> xs, ys, zs;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        xs.push_back(10.0 * c / (cols - 1));
        ys.push_back(10.0 * r / (rows - 1));
        zs.push_back(z(xs.back(), ys.back()));
      }
    list.insert(list.end(), xs.begin(), xs.end());
    list.insert(list.end(), ys.begin(), ys.end());
    list.insert(list.end(), zs.begin(), zs.end());
    if (perVertex) {
      for (double v : zs) list.push_back((v + 1) / 2);
    } else if (single) {
      list.push_back(one);
    } else {
      list.push_back(-1);
      list.push_back(1);
    }
    list.push_back(double(P));
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < cols; ++c)
        for (int v : {r * cols + c, r * cols + c + 1, (r + 1) * cols + c + 1, (r + 1) * cols + c}) {
          list.push_back(0);
          TVPutVertexNumber(&list.back(), v);
        }
  }
  void Render(const std::string& name) {
    int64_t index = 0;
    s.charSizeStale = 1;
    TVSetLimits(&s, 0, 10, 0, 10, -1, 1);
    TVCalc3dView(&s);
    TVRenderPlot(list.data(), int64_t(list.size()), scratch.data(), int64_t(scratch.size()), &s, &index, &styles,
                 nullptr, false, nullptr, false, &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }
  QColor At(double x, double y) const { return image.pixelColor(int(x), int(320 - y)); }
};

double Wave(double x, double y) { return std::sin(x / 2) * std::cos(y / 3); }
double Tilted(double x, double) { return (x - 5) / 5; }
double Level(double, double y) { return (5 - y) / 6; }

TVStyle_struct Edges(uint32_t colour) {
  TVStyle_struct style;
  TVInitStyle(&style);
  style.flags = 0;
  style.lineColor = colour;
  style.lineWidth = 500000;
  return style;
}

TEST(QtScene3d, LitSurfaceWithCurveAndLabels) {
  SceneCanvas c;
  // A colour map from blue to red, one light from above and the side.
  const int n = 16;
  c.Header(TV_EL_COLORMAP, 1 + 3 * n);
  c.list.push_back(n);
  for (int i = 0; i < n; ++i) c.list.push_back(double(i) / (n - 1));
  for (int i = 0; i < n; ++i) c.list.push_back(0.3);
  for (int i = 0; i < n; ++i) c.list.push_back(1 - double(i) / (n - 1));
  c.Header(TV_EL_LIGHTS, 6);
  for (double v : {0.3, -0.5, 0.81, 1.0, 1.0, 1.0}) c.list.push_back(v);
  c.Surface(24, 24, Wave, 3 | 0x20 | 0x400 | 0x200, Edges(0x60000000));
  // A curve hovering over the surface, with markers.
  TVStyle_struct curve = Edges(0xFF000000);
  curve.lineWidth = 2000000;
  curve.marker = 'o';
  curve.markerSize = 5000000;
  curve.markerColor = 0xFF000000;
  curve.markerFillColor = 0xFFFFFFFF;
  const int m = 9;
  const int64_t at = c.Header(TV_EL_POLYLINE3, TV_LONG_STYLE_DOUBLES + 1 + 3 * m);
  c.list.resize(c.list.size() + TV_LONG_STYLE_DOUBLES);
  TVSetStyleInPlotData(c.list.data(), at, &curve, false);
  c.list.push_back(m);
  for (int i = 0; i < m; ++i) c.list.push_back(1 + i);
  for (int i = 0; i < m; ++i) c.list.push_back(5);
  for (int i = 0; i < m; ++i) c.list.push_back(Wave(1 + i, 5) + 0.4);
  c.Render("surface");
  // The box is drawn and the surface paints the middle of the window.
  EXPECT_NE(c.At(245, 170), QColor(Qt::white));
}

TEST(QtScene3d, PlanesCutEachOther) {
  SceneCanvas c;
  const int n = 2;
  c.Header(TV_EL_COLORMAP, 1 + 3 * n);
  for (double v : {2.0, 1.0, 0.2, 0.4, 0.4, 0.2, 1.0}) c.list.push_back(v);
  c.Surface(2, 2, Tilted, 3 | 0xA0 | 0x400 | 0x200, Edges(0xFF000000), 0.2);
  c.Surface(2, 2, Level, 3 | 0xA0 | 0x400 | 0x200, Edges(0xFF000000), 0.8);
  c.Render("planes");
  EXPECT_NE(c.At(245, 170), QColor(Qt::white));
}

}  // namespace
