// The host's drawing-callback record as the runtime reads it, and the record that stands in until the host
// installs one.
#pragma once
#include <cstdint>

struct TVStyle_struct;

struct TVPlotCallbacks {
  void (*line)(const double* x, const double* y, int64_t count, const TVStyle_struct* style, void* userData);
  void (*selectionRect)(void* userData, double x0, double y0, double x1, double y1);
  double _width;   // horizontal size scale
  double _height;  // vertical size scale
  double gridX, gridY;  // layout grid steps in pixels
  double clickDistance;  // pixels
  uint8_t yAxisUp;
  uint8_t pad[7];
};

// No callbacks, size scales 1 and 1, grid 8 by 8, click distance 20.
extern const TVPlotCallbacks nullPlotCB;
