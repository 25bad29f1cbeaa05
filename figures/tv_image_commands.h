// The image, pseudo-colour and colour-map commands of the language (image, pcolor, colormap) as workers on an
// open display list, with the conventions of the curve commands (tv_curve_commands.h): arguments from the
// engine stack, the first deepest; nothing is written, and neither the list, its position nor the limits
// change, unless every check and room test has passed; on success the arguments are removed.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"

// image(data [, rect] [, option [, id]]) with data one grey or three-plane array, or three arrays r, g, b;
// rect = [xmin, xmax, ymin, ymax]; the option's first letter 'e' (whole magnification), '1' (bilinear) or
// '3' (bicubic). One image element of 8-bit samples, or of 16-bit samples for uint16 data.
int TVXF_Image(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// pcolor(c [, style [, id]]) or pcolor(x, y, c [, style [, id]]): one cells element.
int TVXF_PColor(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// colormap(map) replaces the colour map of the list's current segment (the segment's earlier colour maps
// are removed, the elements after them moving down); the map stays on the stack as the result when
// wantOutput. colormap() pushes the last colour map of the whole list as an n-by-3 matrix (empty without
// one) when wantOutput, and does nothing otherwise.
int TVXF_ColorMap(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool wantOutput);

// The low 8 bits of trunc(v) as two's complement, 0 for NaN and infinities.
uint8_t TVLowByteOfTrunc(double v);
