// Hit testing and drag conversion: what lies under the pointer in one subplot's segment of a display list, in
// the document's own terms (data coordinates, element id and number, point index, the value a control
// selects), kept in the click state that the special handler inputs are read from. Controls are hit through
// the layout slots the renderer writes into their elements, so a control never drawn cannot be hit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "figures/tv_elements.h"
#include "figures/tv_scale.h"

// Validity bits of TVClickState::flags.
enum : uint64_t {
  TV_CLICK_X = 0x1, TV_CLICK_X0 = 0x2, TV_CLICK_X1 = 0x4, TV_CLICK_Y = 0x8, TV_CLICK_Y0 = 0x10,
  TV_CLICK_Y1 = 0x20, TV_CLICK_Z0 = 0x40, TV_CLICK_Z1 = 0x80, TV_CLICK_Q = 0x100, TV_CLICK_Q2 = 0x200,
  TV_CLICK_STRING = 0x400, TV_CLICK_SHIFT = 0x1000, TV_CLICK_ID = 0x2000, TV_CLICK_NB = 0x4000,
  TV_CLICK_IX = 0x8000, TV_CLICK_DISPLACEMENT = 0x10000,
  TV_CLICK_TRACKING = 0x20000,  // a button or pop-up press is being tracked
  TV_CLICK_LEGEND = 0x40000,    // the press hit the legend
  TV_CLICK_OVERVIEW = 0x80000,  // the press hit the overview rectangle; ix holds the overview action
};

// The gesture in progress; part of the saved runtime header, so its layout is fixed. Nothing in it points
// into the block: the committed text and the dragged-in data are located by offsets, since a handler may
// grow (and so move) the block between the moment they are stored and the moment they are read.
struct TVClickState {
  int64_t subplot;
  int64_t eventKind;         // handler kind of the call in progress (33 mousedown ... 43 draw), set by the runtime
  double px, py;             // pointer at the press (pixels)
  double x, y;               // data position of the press
  double x0, y0, z0;         // the point that was hit
  double dragPx, dragPy;     // drag position, clamped into the drawable window (pixels)
  double x1, y1, z1;         // data position of the drag, or the value chosen on a control
  double dx, dy;             // explicit displacement; for a legend hit, pointer to legend centre (pixels)
  double q, q2;              // element parameter at the point
  int64_t str;               // committed text: byte offset of its NUL-ended bytes from the display list's start
  int64_t id, nb, ix;        // -1 when none; ix is 1-based
  uint8_t altScale;          // alternate y applied for the element that was hit
  uint8_t pad[15];
  double ctrl[4];            // pixel geometry of the pressed control, from its layout slots
  int64_t xdata, xdataLen;   // dragged-in data: byte offset from the runtime context's first byte, length
  uint64_t flags;            // TV_CLICK_* validity bits
};
static_assert(sizeof(TVClickState) == 248);
static_assert(offsetof(TVClickState, eventKind) == 8 && offsetof(TVClickState, px) == 16);
static_assert(offsetof(TVClickState, py) == 24 && offsetof(TVClickState, x) == 32);
static_assert(offsetof(TVClickState, y) == 40 && offsetof(TVClickState, x0) == 48);
static_assert(offsetof(TVClickState, y0) == 56 && offsetof(TVClickState, z0) == 64);
static_assert(offsetof(TVClickState, dragPx) == 72 && offsetof(TVClickState, dragPy) == 80);
static_assert(offsetof(TVClickState, x1) == 88 && offsetof(TVClickState, y1) == 96);
static_assert(offsetof(TVClickState, z1) == 104 && offsetof(TVClickState, dx) == 112);
static_assert(offsetof(TVClickState, dy) == 120 && offsetof(TVClickState, q) == 128);
static_assert(offsetof(TVClickState, q2) == 136 && offsetof(TVClickState, str) == 144);
static_assert(offsetof(TVClickState, id) == 152 && offsetof(TVClickState, nb) == 160);
static_assert(offsetof(TVClickState, ix) == 168 && offsetof(TVClickState, altScale) == 176);
static_assert(offsetof(TVClickState, ctrl) == 192 && offsetof(TVClickState, xdata) == 224);
static_assert(offsetof(TVClickState, xdataLen) == 232 && offsetof(TVClickState, flags) == 240);

// What a press or a drag asks of the instance that owns the list; the runtime applies it.
struct TVClickEffects {
  uint8_t changed;       // the press changed what a control shows
  uint8_t redraw;        // mark the instance for redrawing
  uint8_t pauseIdle;     // pause the idle processing during the control interaction
  uint8_t pad[5];
  int64_t editElement;   // a text field entered: the index of its element in the list; -1 none
};

// The segment of one subplot and the memory the conversion may use.
struct TVHitList {
  double* list;           // the instance's display list; null when it has none
  int64_t length;         // doubles
  double* scratch;        // pixel coordinates; never overlapping the list
  int64_t scratchLength;  // doubles
};

void TVResetClick(TVClickState* click);
// Stores an explicit displacement (scroll wheel) and sets its bit.
void TVConvertDisplacement(TVClickState* click, double dx, double dy);
// Divides both by half the larger side of the subplot's drawable window (left alone for an empty window).
void TVNormalizeDrag(const TVScale* scale, double* dx, double* dy);

// Fills the click state from scratch for a press at (px, py). False when there is no list, no segment for the
// subplot, or a control of the segment has not been laid out yet. With apply a hit on a control takes effect
// in the list (pressed indicator, opened menu) and in *effects. maxDist in pixels, compared strictly.
bool TVConvertClickInList(const TVHitList& in, int64_t subplot, TVScale* scale, bool shift, bool apply, double px,
                          double py, double maxDist, TVClickState* click, TVClickEffects* effects);
// Updates the drag fields while the button is held; *clamped (optional) tells whether the pointer was outside
// the drawable window.
void TVConvertDragInList(const TVHitList& in, int64_t subplot, TVScale* scale, bool shift, TVClickState* click,
                         double px, double py, uint8_t* clamped, TVClickEffects* effects);

// The slider conversion shared by press and drag. Press: hit when the pointer lies on the track (extended by
// the half thickness) within the half thickness across it; the nearest thumb wins. Drag: the value at `along`,
// clamped to the range, into x1. A logarithmic slider needs a positive range; with minimum == maximum every
// thumb sits at the track start; NaN thumbs are never hit.
struct TVSliderTrack {
  const double* values = nullptr;  // the thumbs' values (a press only)
  int64_t count = 0;
  bool logarithmic = false;
  double a0 = 0, a1 = 0;            // the track's ends along the slider, in pixels
  double centre = 0, halfThickness = 0;  // across the slider (a press only)
  double minimum = 0, maximum = 0;
};
bool DragSlider(int64_t id, int64_t nb, const TVSliderTrack& track, bool press, double along, double across,
                TVClickState* click);
// The line p + t d against the sphere |X| = r: the nearer crossing ahead of p when there is one, else the
// farther, and the point of closest approach when the line misses; its azimuth and elevation.
void IntersectSphereLine(double* azimuth, double* elevation, const double p[3], const double d[3], double r);
// The column under px for buttons and pop-up menus: columns start at the drawable window's x0, with the
// column stops (pixels from x0) or an equal width of (x1 - x0) / count, at least 80. -1 left of x0 or when
// the stops do not advance.
int64_t TVColumnUnder(double px, double x0, double x1, int64_t count, const double* stops, int64_t stopCount);
// The viewing ray of a pixel in a 3-D subplot, in data coordinates: a point on it and its direction.
void TVPixelRay(const TVScale* scale, double px, double py, double point[3], double direction[3]);
