// Drawers of the two-dimensional curve and shape elements: polylines with markers, stems and arrows (kinds 1,
// 2, 4 and 15 seen from above), straight lines and half-planes (5), circles (6), bars (8) and polygon lists
// (9). Each takes one element of a display list, the subplot's scale, the callbacks and a scratch area of
// doubles lent by the renderer for the pixel coordinates. An element whose payload does not hold the counts it
// states, or of another kind, draws nothing; so does a 3-D subplot.
#pragma once
#include <cstdint>
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"

struct TVShapeContext {
  const TVScale* scale;
  const TVStyle_struct* defaults;  // styles are unpacked over it (the initial record when null)
  const TVPlotCallbacks* callbacks;
  void* user;
  double* scratch;
  int64_t scratchLength;  // doubles
};

// Keeps a finite pixel point within limit of the origin, its direction kept when x is too far.
void TVBringIntoRange(double* x, double* y, double limit);

// Kinds 1, 2, 4, 15: finite runs, each point brought within 100 drawable-window sizes of the origin; stems,
// markers and arrows by the style's flags. The points are converted a chunk at a time, so any length draws in
// a bounded scratch area (6 doubles at least): a run longer than what is left of it goes to
// drawLines in pieces sharing their end points, except a filled run, which must fit whole or is not drawn. A
// solid line without markers or stems, of more points than twice the drawable window's width, keeps of
// consecutive points in one device-pixel column the first, the lowest and highest in their order and the
// last: the same pixels within one, for any number of points.
void TVDrawCurveElement(const TVElementRef& ref, const TVShapeContext& context);
// Kind 5: the line a x + b y = c across the visible range, with the fill flag the half-plane toward the
// drawable-window edge chosen by the signs of a and b.
void TVDrawLineElement(const TVElementRef& ref, const TVShapeContext& context);
// Kind 6: nothing on logarithmic axes or without drawEllipse; skipped when 4m doubles do not fit.
void TVDrawCirclesElement(const TVElementRef& ref, const TVShapeContext& context);
// The outline of bar i in pixels, as drawn: (position - width / 2, base), then the other side at the base,
// both sides at the value, and back to the start; the base is 0 without base values. Horizontal bars run
// their positions along y.
void TVBarOutline(const TVScale* scale, const TVBarsView& view, int64_t i, double X[5], double Y[5]);
// Kind 8: closed outlines, coordinates beyond the drawable window clamped one window size past its edge.
void TVDrawBarsElement(const TVElementRef& ref, const TVShapeContext& context);
// Kind 9: one drawLines per polygon, stopping at the first that does not fit the scratch area.
void TVDrawPolygonListElement(const TVElementRef& ref, const TVShapeContext& context);
// The drawer of the element's kind among the above; false for other kinds.
bool TVDrawShapeElement(const TVElementRef& ref, const TVShapeContext& context);
