// The drawing contract between the renderer and a host, and the primitives drawn directly on it.
//
// Rendering touches no graphics library: everything goes through one TVPlotCallbacks record that the host
// fills, with the host's user pointer (installed beside the record) passed to every callback. Coordinates
// are the host's drawing units; y grows upwards when yAxisUp is set, downwards otherwise. Non-double
// arguments come first, then the doubles. Any callback may be null: it is then never called, and each
// caller says what it does instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include "figures/tv_styles.h"

// drawText alignment bits: horizontally 1 the text starts at x, 2 it ends at x, neither centred on x;
// vertically 4 the anchor is the text's top, 8 its bottom, neither centred on y.
constexpr int32_t kTVAlignLeft = 1;
constexpr int32_t kTVAlignRight = 2;
constexpr int32_t kTVAlignTop = 4;
constexpr int32_t kTVAlignBottom = 8;

// Join-and-cap bits of the style record as hosts stroke them.
constexpr uint8_t kTVJoinMitre = 0x01;  // mitred joins, else round
constexpr uint8_t kTVCapButt = 0x02;    // butt caps, else round

// Begins a drawing section clipped to x0..x1 by y0..y1 (either order); matched by one drawEnd.
using TVDrawBeginFn = void (*)(void* user, double x0, double x1, double y0, double y1);
using TVDrawEndFn = void (*)(void* user);
// One polyline of n points; filled when the style's fill flag is set, stroked when its line style is above
// ' '; closed when the last point equals the first. Fewer than 2 points draw nothing.
using TVDrawLinesFn = void (*)(const double* x, const double* y, int64_t n, const TVStyle_struct* style,
                               void* user);
// The ellipse inscribed in cx - rx .. cx + rx by cy - ry .. cy + ry, filled and stroked as drawLines.
using TVDrawEllipseFn = void (*)(const TVStyle_struct* style, void* user, double cx, double cy, double rx,
                                 double ry);
// Reserved; never called.
using TVDrawSetDrawAttrFn = void (*)(void* user);
// length bytes of UTF-8 anchored at (x, y) by the kTVAlign* bits; colour points to a 0xAABBGGRR word, or
// is null for the current font's colour.
using TVDrawTextFn = void (*)(const char* text, int64_t length, int32_t align, const uint32_t* colour,
                              void* user, double x, double y);
// Measures in the current font: width, height of the line box, descent (<= 0, below the baseline) and half
// the x-height; any result pointer may be null.
using TVDrawMeasureTextFn = void (*)(const char* text, int64_t length, double* width, double* height,
                                     double* descent, double* halfXHeight, void* user);
// Selects the current font: name NUL-terminated (null or empty: the default family), TV_FONT_* style bits,
// colour as for drawText (null: black), size 0 for the default size. No name, size 0 and no style bit but
// TV_FONT_DEFAULT_COLOR return to the default font.
using TVDrawSetFontFn = void (*)(const char* name, int32_t styleBits, const uint32_t* colour, void* user,
                                 double size);
// The rubber-band rectangle between two opposite corners (not drawn while printing).
using TVDrawSelectionRectFn = void (*)(void* user, double x0, double y0, double x1, double y1);
// A width by height image of one byte per sample in separate planes, first row at the top: one grey plane
// (plane2 and plane3 null) or red, green and blue. It covers width * sx by height * sy device pixels from
// (x, y), its lower-left corner when y grows upwards.
using TVDrawPixmapFn = void (*)(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* plane1,
                                const uint8_t* plane2, const uint8_t* plane3, void* user, double x, double y);
// The size of one device pixel in drawing units.
using TVDrawGetPixelSizeFn = void (*)(double* sx, double* sy, void* user);

struct TVPlotCallbacks {
  TVDrawBeginFn drawBegin;
  TVDrawEndFn drawEnd;
  TVDrawLinesFn drawLines;
  TVDrawEllipseFn drawEllipse;
  TVDrawSetDrawAttrFn drawSetDrawAttr;
  TVDrawTextFn drawText;
  TVDrawMeasureTextFn drawMeasureText;
  TVDrawSetFontFn drawSetFont;
  TVDrawSelectionRectFn drawSelectionRect;
  TVDrawPixmapFn drawPixmap;
  TVDrawGetPixelSizeFn drawGetPixelSize;
  double sizeScaleX;    // drawing units to the figure size reported to documents
  double sizeScaleY;
  double gridX;         // unit of the figure's layout grid
  double gridY;
  double clickMaxDist;  // largest distance at which a click selects an element
  uint8_t yAxisUp;      // nonzero: y grows upwards
  uint8_t drawLinesHandleMarkers;  // nonzero: drawLines draws the style's markers itself
};
static_assert(offsetof(TVPlotCallbacks, drawGetPixelSize) == 80);
static_assert(offsetof(TVPlotCallbacks, sizeScaleX) == 88);
static_assert(offsetof(TVPlotCallbacks, clickMaxDist) == 120);
static_assert(offsetof(TVPlotCallbacks, yAxisUp) == 128);
static_assert(offsetof(TVPlotCallbacks, drawLinesHandleMarkers) == 129);
static_assert(sizeof(TVPlotCallbacks) == 136);

// The record in force until a host installs its own: no callbacks, scales 1, grid 8, click distance 20.
extern const TVPlotCallbacks nullPlotCB;

// Fills x0..x1 by y0..y1 with the style (its fill paints the area) inside a drawBegin/drawEnd section, as
// one closed 5-point outline. Nothing without a record or drawLines.
void TVDrawBackground(const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user, double x0,
                      double x1, double y0, double y1);

// The polyline through drawLines, then, unless the host draws markers itself, the style's marker at every
// point. Nothing without a record or drawLines.
void TVDrawLineWithMarker(const double* x, const double* y, int64_t count, const TVStyle_struct* style,
                          const TVPlotCallbacks* callbacks, void* user);

// The arrow head at the tip of a shaft from (xFrom, yFrom): 2s long and 2s wide for the style's marker size
// s (6 by default), filled unless the style asks for open heads. Nothing for a shaft of zero or non-finite
// length, or without a record or drawLines.
void TVDrawArrow(const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user, double xTip,
                 double yTip, double xFrom, double yFrom);

// The host's record behind a guard that lets no non-finite number reach it: a polyline is drawn as its runs
// of finite points (a run of one point draws nothing); a drawing section whose clip is not finite clips to
// nothing (drawBegin and drawEnd stay paired); an ellipse, text, selection rectangle or pixmap at a non-finite
// place is not drawn; a font of non-finite size gets the default size. The host's values (scales, grid,
// click distance, bytes) are copied and a callback the host lacks stays null. Call through `callbacks` with
// the guard itself as the user data.
struct TVFinitePlot {
  TVPlotCallbacks callbacks;
  const TVPlotCallbacks* host;
  void* hostUser;
};
void TVGuardPlotCallbacks(const TVPlotCallbacks* host, void* hostUser, TVFinitePlot* guard);
