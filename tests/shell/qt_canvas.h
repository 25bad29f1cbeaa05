// A 480 by 320 image painted through the Qt callbacks, with one subplot scale whose drawable window spans
// x 70..420 and y 60..280 (y up): the canvas of the renderer's image tests.
#pragma once
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>

#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_plot_callbacks.h"
#include "shell/qt_paint.h"

struct TVQtCanvas {
  QImage image{480, 320, QImage::Format_ARGB32_Premultiplied};
  QPainter painter;
  TVQtDrawState state;
  TVPlotCallbacks cb;
  TVScale s;
  TVStyleTable styles = defStyles;

  explicit TVQtCanvas(int64_t displayOptions) {
    image.fill(Qt::white);
    TVQtInitDrawState(state);
    painter.begin(&image);
    TVQtBeginPaint(state, &painter, 320);
    TVQtSetDrawCallbacks(&cb, 8, 8);
    TVInitScale(&s);
    const double window[4] = {70, 420, 280, 60};
    const double outer[4] = {0, 480, 310, 0};
    for (int i = 0; i < 4; ++i) {
      s.window[i] = window[i];
      s.outer[i] = outer[i];
    }
    for (double& m : s.margins) m = 0;
    s.charWidth = 7;
    s.charHeight = -14;
    s.labelWidth = 7;
    s.labelHeight = -14;
    s.labelFactor[0] = s.labelFactor[1] = s.labelFactor[2] = 1;
    s.tickSpacing = 10;
    s.majorTickLength = 4;
    s.minorTickLength = 2;
    s.kind = 0;
    s.polar = 0;
    s.altDisplayed = s.altApplied = s.altSelected = 0;
    s.overviewOn = 0;
    s.displayOptions = displayOptions;
  }
};
