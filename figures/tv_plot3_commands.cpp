#include "figures/tv_plot3_commands.h"

#include <algorithm>
#include <cmath>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

namespace {

// Kind-17 flags of how the painter fills and outlines the polygons.
constexpr int64_t kEdgesColored = 0x100;  // mesh: with colour data or without a style
constexpr int64_t kEdges = 0x200;         // outlined in the element's style
constexpr int64_t kFillColored = 0x400;   // filled from the colour data, or through the colour map
constexpr int64_t kFillStyle = 0x800;     // filled with the style's fill colour

bool Fits(const TVCommandTarget* t, int64_t count) { return TVFitsAfter(t, *t->position, count); }

// A real double array of any shape.
struct RealArray {
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {}, count = 0;
  const double* re = nullptr;
};

// The reader's code, or 46 for complex data.
int GetRealArray(ZIAContext* ctx, int64_t depth, RealArray* a) {
  double* re = nullptr;
  double* im = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, depth, &a->nDims, a->dims, &a->count, &re, &im)) return code;
  if (im) return ZIA_ERR_WRONG_TYPE;
  a->re = re;
  return 0;
}

bool IsRealArray(ZIAContext* ctx, int64_t depth) {
  RealArray a;
  return !ZIA_IsCharArray(ctx, depth) && GetRealArray(ctx, depth, &a) == 0;
}

bool IsRealMatrix(ZIAContext* ctx, int64_t depth) {
  double* re = nullptr;
  double* im = nullptr;
  return ZIA_GetMatrix(ctx, depth, nullptr, nullptr, &re, &im) == 0 && !im;
}

// A text compared with a word, unit by unit.
bool IsWord(const ZIAUnit* units, int64_t length, const char* word) {
  int64_t k = 0;
  for (; k < length && word[k]; ++k)
    if (units[k] != ZIAUnit(static_cast<unsigned char>(word[k]))) return false;
  return k == length && !word[k];
}

// The drawing letters of a kind text: "f" 1, "b" 2 and, where allowed, "*" 4; 109 for any other letter.
int KindLetters(ZIAContext* ctx, int64_t depth, bool star, int64_t* bits, int64_t* nLetters) {
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &length)) return code;
  int64_t b = 0;
  for (int64_t k = 0; k < length; ++k) {
    if (units[k] == 'f') {
      b |= TV_POLY3_KEEP_OPPOSITE;
    } else if (units[k] == 'b') {
      b |= TV_POLY3_KEEP_MATCHING;
    } else if (star && units[k] == '*') {
      b |= TV_POLY3_EAR_CLIPPING;
    } else {
      return ZIA_ERR_UNKNOWN_OPT;
    }
  }
  *bits = b;
  *nLetters = length;
  return 0;
}

// The first record of the style argument at depth, decoded over the initial record (the initial record when
// it decodes to none). The argument is replaced by the decoded records, which may move what lies above it.
int DecodeFirstStyle(ZIAContext* ctx, int64_t depth, TVStyle_struct* style) {
  TVStyle_struct initial;
  TVInitStyle(&initial);
  TVStyle_struct* records = nullptr;
  int64_t count = 0;
  if (int code = TVDecodeStyleArg(ctx, depth, &initial, &records, &count)) return code;
  *style = count > 0 ? records[0] : initial;
  return 0;
}

// A line style that draws: a character above the space.
bool Visible(char lineStyle) { return static_cast<unsigned char>(lineStyle) > ' '; }

// Outlined polygons need a line style; none means solid.
void OutlineStyle(int64_t flags, TVStyle_struct* style) {
  if ((flags & kEdges) && style->lineStyle == 0) style->lineStyle = '_';
}

// The fill flags of plotpoly and surf.
int64_t FillFlags(const TVStyle_struct& style, bool hasColor) {
  const bool fill = style.flags & TV_STYLE_FILL;
  return (hasColor || !fill ? kFillColored : 0) | (!hasColor && fill ? kFillStyle : 0);
}

// --- The polygons element --------------------------------------------------------------------------------

// k vertices per polygon, m vertices, the colour doubles (2 for the z range without colour data), P polygons.
struct PolyShape {
  int64_t k, m, colorCount, polygons;
};

// Style, flags, k, m, x, y, z, colours, P and the vertex numbers.
int64_t PolyPayload(const PolyShape& s) {
  return TVRoomAdd(TV_LONG_STYLE_DOUBLES + 4 + s.colorCount, TVRoomAdd(TVRoomMul(3, s.m), TVRoomMul(s.polygons, s.k)));
}

struct PolySlots {
  double *x, *y, *z, *colors, *vertices;
};

// Writes the element's header, style, flags, k, m and P at *position and moves the position past it; the
// caller fills the slots.
PolySlots PutPolygons(const TVCommandTarget* t, int64_t* position, double id, const TVStyle_struct& style,
                      int64_t flags, const PolyShape& s) {
  const int64_t at = *position;
  const int64_t n = PolyPayload(s);
  TVPutElementHeader(t->list, at, TV_EL_POLYGONS3, TVElementId(id), 1, n);
  TVSetStyleInPlotData(t->list, at, &style, false);
  double* p = t->list + at + TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES;
  p[0] = double(flags);
  p[1] = double(s.k);
  p[2] = double(s.m);
  PolySlots slots;
  slots.x = p + 3;
  slots.y = slots.x + s.m;
  slots.z = slots.y + s.m;
  slots.colors = slots.z + s.m;
  slots.colors[s.colorCount] = double(s.polygons);
  slots.vertices = slots.colors + s.colorCount + 1;
  *position = at + TV_EL_HEADER_DOUBLES + n;
  return slots;
}

// The smallest and the largest z, NaN and infinities left out; 0 and 0 when no z is finite.
void PutZRange(const double* z, int64_t m, double* range) {
  double lo = INFINITY, hi = -INFINITY;
  for (int64_t i = 0; i < m; ++i) {
    if (!std::isfinite(z[i])) continue;
    lo = std::min(lo, z[i]);
    hi = std::max(hi, z[i]);
  }
  range[0] = lo <= hi ? lo : 0;
  range[1] = lo <= hi ? hi : 0;
}

// The committed element widens the limits with its vertices and puts the subplot in 3-D mode.
void Finish(const TVCommandTarget* t, int64_t position, const PolySlots& e, int64_t m) {
  *t->position = position;
  TVExpandLimits(t->scale, e.x, e.y, e.z, m);
  TVSet3dMode(t->scale, true);
}

enum class Polygons { kStrip, kFan, kMatrix };

// The polygons a text stands for: "strip" or "fan"; kMatrix for any other text.
Polygons PolygonWord(ZIAContext* ctx, int64_t depth) {
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (ZIA_GetWString(ctx, depth, &units, &length) != 0) return Polygons::kMatrix;
  if (IsWord(units, length, "strip")) return Polygons::kStrip;
  if (IsWord(units, length, "fan")) return Polygons::kFan;
  return Polygons::kMatrix;
}

}  // namespace

int TVXF_PlotPoly(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, "$aaa*")) return code;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  if (n < 4) return ZIA_ERR_TOO_FEW_INPUTS;

  // Colour data come before ind when a fifth input is neither a structure nor text other than the polygon
  // words (which no kind text can be).
  const bool hasColor =
      n >= 5 && !ZIA_IsStruct(ctx, TVArgDepth(n, 4)) &&
      (!ZIA_IsCharArray(ctx, TVArgDepth(n, 4)) || PolygonWord(ctx, TVArgDepth(n, 4)) != Polygons::kMatrix);
  const int64_t indAt = hasColor ? 4 : 3;
  int64_t used = n;  // the inputs before the style and the id
  int64_t styleAt = -1;
  if (ZIA_IsStruct(ctx, 0)) styleAt = --used;
  if (used <= indAt) return ZIA_ERR_TOO_FEW_INPUTS;
  const int64_t kindAt = indAt + 1;
  const bool hasKind = kindAt < used && !ZIA_IsStruct(ctx, TVArgDepth(n, kindAt));
  int64_t kindBits = TV_POLY3_KEEP_OPPOSITE;
  if (hasKind) {
    int64_t letters = 0;
    if (int code = KindLetters(ctx, TVArgDepth(n, kindAt), true, &kindBits, &letters)) return code;
    if (letters == 0) kindBits = TV_POLY3_KEEP_OPPOSITE;
    if (kindBits == TV_POLY3_EAR_CLIPPING) kindBits |= TV_POLY3_KEEP_OPPOSITE | TV_POLY3_KEEP_MATCHING;
  }
  if (used >= (hasColor ? 8 : 7)) {
    if (ZIA_GetReal(ctx, TVArgDepth(n, used - 1), &id) != 0) return ZIA_ERR_WRONG_TYPE;
    --used;
  }
  // A style structure followed by the id stands right after the kind text.
  const int64_t afterKind = hasKind ? kindAt + 1 : kindAt;
  if (styleAt < 0 && afterKind < used && ZIA_IsStruct(ctx, TVArgDepth(n, afterKind))) styleAt = afterKind;
  TVStyle_struct style;
  TVInitStyle(&style);
  if (styleAt >= 0)
    if (int code = DecodeFirstStyle(ctx, TVArgDepth(n, styleAt), &style)) return code;

  // What follows reads the arrays, after the style decoding has moved what it moves.
  Polygons form = Polygons::kMatrix;
  TVMatrixArg ind;
  if (ZIA_IsCharArray(ctx, TVArgDepth(n, indAt))) {
    form = PolygonWord(ctx, TVArgDepth(n, indAt));
    if (form == Polygons::kMatrix) return ZIA_ERR_UNKNOWN_OPT;
  } else {
    double* re = nullptr;
    double* im = nullptr;
    if (int code = ZIA_GetMatrix(ctx, TVArgDepth(n, indAt), &ind.rows, &ind.cols, &re, &im)) return code;
    if (im) return ZIA_ERR_WRONG_TYPE;
    if (ind.cols != 0 && ind.cols < 3) return ZIA_ERR_BAD_SIZE;
    ind.re = re;
  }
  RealArray xyz[3];
  for (int64_t k = 0; k < 3; ++k)
    if (int code = GetRealArray(ctx, TVArgDepth(n, k), &xyz[k])) return code;
  const int64_t m = xyz[0].count;
  if (xyz[1].count != m || xyz[2].count != m) return ZIA_ERR_INCOMP_SIZE;
  if (form == Polygons::kMatrix)
    for (int64_t i = 0; i < ind.Count(); ++i) {
      const double v = ind.re[i];
      if (!(v == std::trunc(v))) return ZIA_ERR_NON_INT_INDEX;
      if (v < 1 || v > double(m)) return ZIA_ERR_INDEX_RANGE;
    }

  // Colour data: per vertex (m values, or 3m as red, green and blue), or one colour (1 or 3 values).
  RealArray c;
  int64_t colorFlags = TV_POLY3_NO_COLOR, colorCount = 2;
  bool byColumns = false;
  if (hasColor) {
    if (int code = GetRealArray(ctx, TVArgDepth(n, 3), &c)) return code;
    const bool row3 = c.nDims == 2 && c.dims[0] == 1 && c.dims[1] == 3;
    if (c.count == m && !(m == 3 && row3)) {
      colorFlags = TV_POLY3_COLOR_VALUES, colorCount = m;
    } else if (c.count == TVRoomMul(3, m)) {
      colorFlags = TV_POLY3_COLOR_RGB, colorCount = 3 * m;
      byColumns = c.nDims == 2 && c.dims[0] == m && c.dims[1] == 3;
    } else if (c.count == 3) {
      colorFlags = TV_POLY3_ONE_COLOR | TV_POLY3_COLOR_RGB, colorCount = 3;
    } else if (c.count == 1) {
      colorFlags = TV_POLY3_ONE_COLOR | TV_POLY3_COLOR_VALUES, colorCount = 1;
    } else {
      return ZIA_ERR_INCOMP_SIZE;
    }
  }

  PolyShape shape{3, m, colorCount, std::max<int64_t>(m - 2, 0)};
  if (form == Polygons::kMatrix) shape.k = ind.cols, shape.polygons = ind.rows;
  int64_t flags = kindBits | colorFlags | FillFlags(style, hasColor);
  if ((styleAt >= 0 && !(style.flags & TV_STYLE_FILL)) || Visible(style.lineStyle)) flags |= kEdges;
  OutlineStyle(flags, &style);
  const int64_t element = TVRoomAdd(TV_EL_HEADER_DOUBLES, PolyPayload(shape));
  if (!Fits(t, element)) return TVPlotOverflow(ctx, *t->position, element);

  int64_t position = *t->position;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;
  const PolySlots e = PutPolygons(t, &position, id, style, flags, shape);
  std::copy(xyz[0].re, xyz[0].re + m, e.x);
  std::copy(xyz[1].re, xyz[1].re + m, e.y);
  std::copy(xyz[2].re, xyz[2].re + m, e.z);
  if (!hasColor) {
    PutZRange(e.z, m, e.colors);
  } else if (byColumns) {
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < 3; ++j) e.colors[j * m + i] = c.re[i * 3 + j];
  } else {
    std::copy(c.re, c.re + colorCount, e.colors);
  }
  for (int64_t q = 0; q < shape.polygons; ++q) {
    double* v = e.vertices + q * shape.k;
    switch (form) {
      case Polygons::kStrip:
        // Every other triangle turned, so that a strip keeps one orientation.
        TVPutVertexNumber(v, q % 2 == 0 ? q : q + 1);
        TVPutVertexNumber(v + 1, q % 2 == 0 ? q + 1 : q);
        TVPutVertexNumber(v + 2, q + 2);
        break;
      case Polygons::kFan:
        TVPutVertexNumber(v, 0);
        TVPutVertexNumber(v + 1, q + 1);
        TVPutVertexNumber(v + 2, q + 2);
        break;
      case Polygons::kMatrix:
        for (int64_t j = 0; j < shape.k; ++j) TVPutVertexNumber(v + j, int64_t(ind.re[q * shape.k + j]) - 1);
        break;
    }
  }
  Finish(t, position, e, m);
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_Mesh(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool surf) {
  int64_t n = nIn;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;

  // The places of the inputs: [x, y,] z [, c] [, kind] [, style] [, id].
  const bool withXY = n >= 3 && IsRealMatrix(ctx, TVArgDepth(n, 1));
  const int64_t zAt = withXY ? 2 : 0;
  int64_t at = zAt + 1;
  const int64_t cAt = at < n && IsRealArray(ctx, TVArgDepth(n, at)) ? at++ : -1;
  int64_t kindBits = TV_POLY3_KEEP_OPPOSITE | TV_POLY3_KEEP_MATCHING;
  if (at < n && ZIA_IsCharArray(ctx, TVArgDepth(n, at))) {
    int64_t letters = 0;
    if (int code = KindLetters(ctx, TVArgDepth(n, at), false, &kindBits, &letters)) return code;
    ++at;
  }
  const int64_t styleAt = at < n ? at++ : -1;
  if (at < n && ZIA_GetReal(ctx, TVArgDepth(n, at), &id) != 0) return ZIA_ERR_WRONG_TYPE;
  TVStyle_struct style;
  TVInitStyle(&style);
  if (styleAt >= 0)
    if (int code = DecodeFirstStyle(ctx, TVArgDepth(n, styleAt), &style)) return code;

  // What follows reads the arrays, after the style decoding has moved what it moves.
  TVMatrixArg z;
  {
    double* re = nullptr;
    double* im = nullptr;
    if (int code = ZIA_GetMatrix(ctx, TVArgDepth(n, zAt), &z.rows, &z.cols, &re, &im)) return code;
    if (im) return ZIA_ERR_WRONG_TYPE;
    z.re = re;
  }
  const int64_t rows = z.rows, cols = z.cols;
  RealArray x, y;
  bool fullXY = false;
  if (withXY) {
    if (int code = GetRealArray(ctx, TVArgDepth(n, 0), &x)) return code;
    if (int code = GetRealArray(ctx, TVArgDepth(n, 1), &y)) return code;
    auto sizeOfZ = [&](const RealArray& a) { return a.nDims == 2 && a.dims[0] == rows && a.dims[1] == cols; };
    fullXY = sizeOfZ(x) && sizeOfZ(y);
    if (!fullXY && (x.count != cols || y.count != rows)) return ZIA_ERR_INCOMP_SIZE;
  }
  RealArray c;
  int64_t colorFlags = TV_POLY3_NO_COLOR, colorCount = 2;
  if (cAt >= 0) {
    if (int code = GetRealArray(ctx, TVArgDepth(n, cAt), &c)) return code;
    const int64_t m = rows * cols;
    if (c.count == 0) {
      // No colour data.
    } else if (c.count == 1) {
      colorFlags = TV_POLY3_ONE_COLOR | TV_POLY3_COLOR_VALUES, colorCount = 1;
    } else if (c.nDims == 3 && c.dims[0] == 1 && c.dims[1] == 1 && c.dims[2] == 3) {
      colorFlags = TV_POLY3_ONE_COLOR | TV_POLY3_COLOR_RGB, colorCount = 3;
    } else if (c.dims[0] != rows || c.dims[1] != cols) {
      return ZIA_ERR_INCOMP_SIZE;
    } else if (c.nDims == 2) {
      colorFlags = TV_POLY3_COLOR_VALUES, colorCount = m;
    } else if (c.nDims == 3 && c.dims[2] == 3) {
      colorFlags = TV_POLY3_COLOR_RGB, colorCount = 3 * m;
    } else {
      return ZIA_ERR_BAD_SIZE;
    }
  }
  if (rows < 2 || cols < 2) return ZIA_RemoveObjects(ctx, 0, n);

  const bool hasColor = colorFlags != TV_POLY3_NO_COLOR;
  const bool styled = styleAt >= 0;
  int64_t flags = kindBits | colorFlags;
  if (surf) {
    flags |= FillFlags(style, hasColor);
    if (styled && !(style.flags & TV_STYLE_FILL)) flags |= kEdges;
  } else {
    flags |= (hasColor || !styled ? kEdgesColored : 0) | (styled && !hasColor ? kEdges : 0);
  }
  OutlineStyle(flags, &style);
  const int64_t m = TVRoomMul(rows, cols);
  const PolyShape shape{4, m, colorCount, TVRoomMul(rows - 1, cols - 1)};
  const int64_t element = TVRoomAdd(TV_EL_HEADER_DOUBLES, PolyPayload(shape));
  if (!Fits(t, element)) return TVPlotOverflow(ctx, *t->position, element);

  int64_t position = *t->position;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;
  const PolySlots e = PutPolygons(t, &position, id, style, flags, shape);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t col = 0; col < cols; ++col) {
      const int64_t v = r * cols + col;
      e.x[v] = !withXY ? double(col + 1) : fullXY ? x.re[v] : x.re[col];
      e.y[v] = !withXY ? double(r + 1) : fullXY ? y.re[v] : y.re[r];
    }
  std::copy(z.re, z.re + m, e.z);
  if (hasColor) {
    std::copy(c.re, c.re + colorCount, e.colors);
  } else {
    PutZRange(e.z, m, e.colors);
  }
  double* v = e.vertices;
  for (int64_t r = 0; r + 1 < rows; ++r)
    for (int64_t col = 0; col + 1 < cols; ++col) {
      TVPutVertexNumber(v++, r * cols + col);
      TVPutVertexNumber(v++, r * cols + col + 1);
      TVPutVertexNumber(v++, (r + 1) * cols + col + 1);
      TVPutVertexNumber(v++, (r + 1) * cols + col);
    }
  Finish(t, position, e, m);
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_LightAngle(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  const int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  RealArray az, el, colour;
  if (int code = GetRealArray(ctx, TVArgDepth(n, 0), &az)) return code;
  if (int code = GetRealArray(ctx, TVArgDepth(n, 1), &el)) return code;
  if (az.count != el.count) return ZIA_ERR_INCOMP_SIZE;
  const int64_t d = az.count;
  if (n == 3) {
    if (int code = GetRealArray(ctx, TVArgDepth(n, 2), &colour)) return code;
    if (colour.count > 0) {
      if (colour.nDims != 2 || colour.dims[1] != 3) return ZIA_ERR_BAD_SIZE;
      for (int64_t k = 0; k < colour.count; ++k)
        if (!(colour.re[k] >= 0 && colour.re[k] <= 1)) return ZIA_ERR_OUT_OF_RANGE_ARG;
      if (colour.dims[0] != 1 && colour.dims[0] != d) return ZIA_ERR_INCOMP_SIZE;
    }
  }
  const int64_t payload = TVRoomMul(6, d);
  if (!Fits(t, TVRoomAdd(TV_EL_HEADER_DOUBLES, payload))) return TV_ERR_PLOT_OVERFLOW;

  int64_t position = *t->position;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;
  TVPutElementHeader(t->list, position, TV_EL_LIGHTS, -1, -1, payload);
  double* p = t->list + position + TV_EL_HEADER_DOUBLES;
  for (int64_t k = 0; k < d; ++k, p += 6) {
    const double a = az.re[k], e = el.re[k];
    p[0] = std::cos(a) * std::cos(e);
    p[1] = std::sin(a) * std::cos(e);
    p[2] = std::sin(e);
    const double* rgb = colour.count > 0 ? colour.re + (colour.dims[0] == 1 ? 0 : 3 * k) : nullptr;
    for (int64_t j = 0; j < 3; ++j) p[3 + j] = rgb ? rgb[j] : 1;
  }
  *t->position = position + TV_EL_HEADER_DOUBLES + payload;
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_Material(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  const int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  RealArray v;
  if (int code = GetRealArray(ctx, 0, &v)) return code;
  if (v.count < 1 || v.count > 5) return ZIA_ERR_BAD_SIZE;
  // Ambient, diffuse, specular, specular exponent, specular colour mix.
  double values[5] = {0, 0.8, 1, 3, 1};
  std::copy(v.re, v.re + v.count, values);
  constexpr int64_t kElementDoubles = TV_EL_HEADER_DOUBLES + 5;
  const int64_t position0 = *t->position;
  if (TVRoomAdd(position0, 15) >= t->capacity || !Fits(t, kElementDoubles)) return TV_ERR_PLOT_OVERFLOW;

  int64_t position = position0;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;
  TVPutElementHeader(t->list, position, TV_EL_MATERIAL, -1, -1, 5);
  std::copy(values, values + 5, t->list + position + TV_EL_HEADER_DOUBLES);
  *t->position = position + kElementDoubles;
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_Sensor3(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  const int64_t n = nIn;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n > 5) return ZIA_ERR_TOO_MANY_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, n, n >= 4 ? "SaSai" : "Sai")) return code;
  double id = -1;
  if (int code = ZIA_GetReal(ctx, 0, &id)) return code;

  struct Sensor {
    ZIAUnit shape;
    RealArray params;
  } sensors[2];
  const int64_t count = n == 5 ? 2 : 1;
  int64_t total = 0;
  for (int64_t s = 0; s < count; ++s) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    if (int code = ZIA_GetWString(ctx, TVArgDepth(n, 2 * s), &units, &length)) return code;
    if (length == 0 || (units[0] != 's' && units[0] != 'p')) return ZIA_ERR_UNKNOWN_OPT;
    sensors[s].shape = units[0];
    if (int code = GetRealArray(ctx, TVArgDepth(n, 2 * s + 1), &sensors[s].params)) return code;
    if (sensors[s].params.count != (units[0] == 's' ? 3 : 6)) return ZIA_ERR_BAD_SIZE;
    total += TV_EL_HEADER_DOUBLES + 2 + sensors[s].params.count;
  }
  if (!Fits(t, total)) return TV_ERR_PLOT_OVERFLOW;

  int64_t position = *t->position;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;
  for (int64_t s = 0; s < count; ++s) {
    const RealArray& params = sensors[s].params;
    TVPutElementHeader(t->list, position, TV_EL_SENSOR3, TVElementId(id), 0, 2 + params.count);
    double* p = t->list + position + TV_EL_HEADER_DOUBLES;
    p[0] = double(sensors[s].shape);
    // One sensor answers to both buttons; two split them, plain drag first.
    p[1] = count == 1 ? 3 : double(s + 1);
    std::copy(params.re, params.re + params.count, p + 2);
    position += TV_EL_HEADER_DOUBLES + 2 + params.count;
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}
