// The drawing tests' plane: a 300 by 200 drawable window (the outer window the same) with y growing
// downwards, x and y from 0 to 10 at 30 and 20 units a step, so that the data point (x, y) is at
// (30 x, 200 - 20 y). Tests change what they need after it.
#pragma once
#include "figures/tv_scale.h"

inline void TVSetTestPlane(TVScale* s) {
  TVInitScale(s);
  const double window[4] = {0, 300, 0, 200};
  for (int i = 0; i < 4; ++i) s->window[i] = s->outer[i] = window[i];
  s->xOffset = 0;
  s->xFactor = 30;
  s->yOffset = 200;
  s->yFactor = -20;
  s->lower[0] = s->lower[1] = 0;
  s->upper[0] = s->upper[1] = 10;
}

// Character sizes of a fresh measurement: 6 x 12 text, 7 x 12 labels, 12-unit titles.
inline void TVSetTestCharSizes(TVScale* s) {
  s->charWidth = 6;
  s->charHeight = 12;
  s->labelWidth = 7;
  s->labelHeight = 12;
  s->titleHeight = 12;
  s->charSizeStale = 0;
}
