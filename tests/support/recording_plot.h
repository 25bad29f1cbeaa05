// A drawing host that draws nothing and logs every callback as one line of text: the callback's name, its
// numbers rounded to three decimals, texts, style fields and a hash of pixmaps. Text measures 6 units per
// byte by 12 (descent -3, half x-height 2.5); a device pixel is one unit.
#pragma once
#include <string>
#include <vector>
#include "render/tv_plot_callbacks.h"

struct TVRecordingPlot {
  TVRecordingPlot();
  TVRecordingPlot(const TVRecordingPlot&) = delete;
  TVRecordingPlot& operator=(const TVRecordingPlot&) = delete;

  // All eleven callbacks (drawSetDrawAttr too, so that a call of it shows), the host values 1, 1, 8, 8,
  // 20 and both bytes 0; a test nulls slots or sets the bytes as it needs.
  TVPlotCallbacks callbacks;
  std::vector<std::string> calls;
  // Numbers received that are not finite (coordinates, sizes, a clip or a font size), counted over all calls.
  int64_t nonFinite = 0;

  void* user() { return this; }
  // The logged calls that start with prefix, in order.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
  }
};

// "[w=<line width> m=<marker size> ls=<line style> mk=<marker> fl=<flags> jc=<join and cap> lc=<line colour>
// fc=<fill> mc=<marker colour> mf=<marker fill>]": sizes in units, characters as themselves ('0' for none),
// flags and colours in hexadecimal.
std::string TVStyleText(const TVStyle_struct& style);
// A number rounded to three decimals, trailing zeros dropped ("2.5", "-4", "0.333").
std::string TVRoundedText(double value);

struct TVRecordedPoint {
  double x, y;
};
// The "(x,y)" points of a logged call, in order ("drawLines n (x,y) ...", "drawText ... (x,y)").
std::vector<TVRecordedPoint> TVRecordedPoints(const std::string& call);

// A drawn text and its box as the recording host's metrics and the alignment place it (y grows downwards),
// with the clip rectangle (x0, x1, y0, y1) of the drawing section it is drawn in.
struct TVRecordedText {
  std::string text;
  int32_t align;
  double x, y;
  double left, right, top, bottom;
  double clip[4];
};
// The drawText calls of a record, in order.
std::vector<TVRecordedText> TVRecordedTexts(const TVRecordingPlot& host);
