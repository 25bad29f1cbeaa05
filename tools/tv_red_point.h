// The sample's red point in a picture, for the checks that drive the figure (tests and benchmarks): the centre
// of the pixels inside a 5 x 5 block of pure red. The thin red highlight frame of an interactive figure has no
// such block, so only the filled point counts. tools/tv_headless_drag.py finds it the same way on screenshots.
#pragma once
#include <QColor>
#include <QImage>
#include <QPointF>

// The centre, or (-1, -1) when the picture holds no such block.
inline QPointF TVRedPointCentre(const QImage& image) {
  const auto red = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    const QColor c = image.pixelColor(x, y);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
  };
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      bool solid = true;
      for (int dy = -2; dy <= 2 && solid; ++dy)
        for (int dx = -2; dx <= 2 && solid; ++dx) solid = red(x + dx, y + dy);
      if (solid) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}
