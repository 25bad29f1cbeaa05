// Interactive changes of a scale: zoom to a rectangle or by 2 around a point, zoom out, x-only zooms, zoom by
// a continuous factor, shifts by a pixel displacement, copies of one subplot's visible range to another
// (synchronised subplots) and drags of the overview rectangle. Every change leaves the axes it changed
// locked (state 3); a request that is not allowed leaves the scale unchanged. Pixel arguments are in view
// coordinates. The 3-D camera zoom `TVCamZoom` is declared with the other camera operations (tv_scale.h).
#pragma once
#include <cstdint>

#include "figures/tv_scale.h"

// Zooming is bounded by the range an axis had when it was first zoomed or asked about: no zoom in below
// 0.05 times, no zoom out beyond 20 times that range.
constexpr double TV_ZOOM_FLOOR = 0.05;
constexpr double TV_ZOOM_CEILING = 20;
// A dragged rectangle (or interval) at most 1/50 of the drawable window in a direction is a click.
constexpr double TV_ZOOM_THIN_RATIO = 50;

// Whether a zoom in (zoomIn) or out is still allowed on x and y; records the zoom base when missing.
bool TVCheckZoom(TVScale* s, bool zoomIn);
// The same for the x axis alone.
bool TVCheckZoomX(TVScale* s, bool zoomIn);

// Zoom to the pixel rectangle, or by 2 around its centre when it is thin; in 3-D the camera zooms by 2.
void TVZoomRect(TVScale* s, double px0, double px1, double py0, double py1);
// x-only zoom to the pixel interval, or by 2 around its centre when it is short.
void TVZoomX(TVScale* s, double px0, double px1);
// Zoom out by 2 around the point; in 3-D the camera zooms by 1/2.
void TVZoomOut(TVScale* s, double px, double py);
void TVZoomXOut(TVScale* s, double px);
// Zoom in by factor (above 1 zooms in) around the point; the caller checks the zoom limits.
void TVZoomFactor(TVScale* s, double px, double py, double factor);

// Move the view by a pixel displacement; the mapping factors stay and nothing is remapped.
void TVShiftScale(TVScale* s, double dpx, double dpy);
void TVShiftScaleX(TVScale* s, double dpx);

// Give the destination the source's visible x and/or y range (the source's overview rectangle when it shows
// one; the destination's overview rectangle when it shows one).
void TVCopyScale(TVScale* destination, const TVScale* source, bool copyX, bool copyY);

// Overview part mask: edges of the overview rectangle grabbed by the pointer.
enum : int64_t {
  TV_OVERVIEW_X0 = 1,
  TV_OVERVIEW_X1 = 2,
  TV_OVERVIEW_Y0 = 4,
  TV_OVERVIEW_Y1 = 8,
  TV_OVERVIEW_ALL = 15,
};
// Moves the grabbed parts of the overview rectangle by the pointer's displacement since (*lastX, *lastY),
// keeping the rectangle at least minimum pixels wide and high (its aspect too with equal units), and
// advances *lastX, *lastY by the displacement used.
void TVDragScaleOverview(TVScale* s, double* lastX, double* lastY, int64_t parts, double px, double py,
                         double minimum);
