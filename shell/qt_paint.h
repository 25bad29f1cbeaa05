// The drawing callbacks over a QPainter: the renderer's record drawn on any paint device (an image, the
// figure view, a PDF or a printer).
//
// The renderer works with y growing upwards (yAxisUp 1) in drawing units of the view; the callbacks turn
// its coordinates into the painter's (y' = viewHeight - y), keeping the top and bottom of texts and images
// as they appear on screen. Fonts are sized in drawing units whatever the device's resolution.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <optional>
#include "render/tv_plot_callbacks.h"

class QPainter;

// The drawing state the callbacks share; the callbacks' user pointer points to it.
struct TVQtDrawState {
  QPainter* painter = nullptr;  // active during a paint (TVQtBeginPaint .. TVQtEndPaint)
  double viewHeight = 0;        // height of the view in drawing units
  double pixelSize = 1.0;       // drawing units per device pixel: 1 / the device pixel ratio
  bool thickLines = false;
  double lineWidth = 1.0;       // the default width: 2 with thick lines
  QFont defaultFont;            // what a font reset returns to
  QFont font;                   // the current text font
  std::optional<QColor> fontColor;  // none: texts are black
  bool underline = false;
  bool printing = false;        // no selection rectangles while set
  int openSections = 0;         // drawBegin calls not yet matched by drawEnd
  QImage measureDevice;         // measures texts when no painter is active
};

// The user font at 12 units. Needs a QGuiApplication.
QFont TVQtDefaultFont();
// A state with the default font current; thick lines off.
void TVQtInitDrawState(TVQtDrawState& state);
void TVQtSetThickLines(TVQtDrawState& state, bool on);
void TVQtSetDefaultFont(TVQtDrawState& state, const QFont& font);

// Starts drawing on an active painter whose view is viewHeight units high (antialiased; the pixel size from the
// device), and ends it, closing any section left open.
void TVQtBeginPaint(TVQtDrawState& state, QPainter* painter, double viewHeight);
void TVQtEndPaint(TVQtDrawState& state);
// The pixel size for a device pixel ratio (non-positive or non-finite ratios count as 1).
void TVQtSetPixelRatio(TVQtDrawState& state, double devicePixelRatio);

// Fills a record with the ten callbacks (no drawSetDrawAttr), scales 1, the grid, click distance 20,
// yAxisUp 1 and no marker drawing; the user pointer to pass with it is the TVQtDrawState.
void TVQtSetDrawCallbacks(TVPlotCallbacks* record, double gridX, double gridY);

// Colour words 0xAABBGGRR.
QColor TVQtColor(uint32_t word);
