// Drawers of the raster kinds: sampled images (kinds 10 and 11), resampled to the device pixels of the
// visible part of the drawable window and handed to the host as one bitmap, and pseudo-colour cells (kind
// 12), filled quadrilaterals coloured from the segment's colour map (kind 13) or in grey. Everything lives in
// the scratch area the renderer lends; an element that does not fit it, lies outside the drawable window or
// does not hold the counts it states draws nothing, and so does a 3-D subplot.
#pragma once
#include <cstdint>
#include "figures/tv_elements.h"
#include "render/tv_draw_shapes.h"

// The colour map of the segment starting at start (its last kind-13 element); count 0 without one.
TVColormapView TVSegmentColormap(const double* list, int64_t length, int64_t start);

// Entry of a colour map of count > 0 entries for the value v: 0 below 0 (and for NaN), count - 1 from 1 on,
// else floor(v count).
int64_t TVColormapEntry(int64_t count, double v);
// A colour component in 0..1 as a byte, floor(component x 255.9999), clamped.
uint8_t TVColormapComponentByte(double component);

// Kinds 10, 11: with drawPixmap only; sampled into the visible device pixels, handed over in bands of whole
// device rows when the scratch area holds fewer than all of them (a colour map's table before them).
void TVDrawImageElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& context);
// Kind 12: one drawLines of 4 points per cell, filled with the cell's colour; outlined only when the
// element's style has a visible line.
void TVDrawCellsElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& context);

// The drawer of the element's kind among the above, with the segment's colour map (TVSegmentColormap, found
// once per segment); false for other kinds.
bool TVDrawRasterElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& context);
