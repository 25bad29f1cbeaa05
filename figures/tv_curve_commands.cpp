/*
 * Turns the arguments of drawing commands on the engine stack into elements appended to a display
 * list, widening the axis limits of the subplot on the way. A command first takes the named
 * arguments, which changes the argument count n, then decodes style, id and data by their place in
 * what remains, checks sizes and tests the room. Only after the last of these checks does it start
 * the list and write, so a refused command leaves list and scale as they were. The write position
 * is a local copy, stored back to the target once the elements are complete, and removing the
 * arguments comes last because the data pointers are read until then.
 */
#include "figures/tv_curve_commands.h"

#include <algorithm>
#include <cmath>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

namespace {

// The room test of a command: position + count must stay below the capacity.
bool Below(int64_t position, int64_t count, int64_t capacity) { return TVRoomAdd(position, count) < capacity; }

// A double array argument of any shape, as a count of elements.
struct Array {
  // Shape and element count are both kept: the count drives the loops, the shape is needed only to
  // compare two arguments.
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {}, count = 0;
  // Not freed here, and read only before the command removes its arguments.
  const double* re = nullptr;
};

// The imaginary pointer is received and dropped, so only the real values reach the drawing code.
int GetArrayArg(ZIAContext* ctx, int64_t depth, Array* a) {
  double* re = nullptr;
  double* im = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, depth, &a->nDims, a->dims, &a->count, &re, &im)) return code;
  a->re = re;
  return 0;
}

// Equal counts are not enough: 1 by 6 and 2 by 3 both hold six values but differ here, as do
// arrays with different numbers of dimensions.
bool SameShape(const Array& a, const Array& b) {
  if (a.nDims != b.nDims) return false;
  for (int64_t k = 0; k < a.nDims; ++k)
    if (a.dims[k] != b.dims[k]) return false;
  return true;
}

// Common start of the commands: class objects refused, the id taken (when the command has one), named plot
// options gathered into a style structure, any other named argument refused.
int Prologue(ZIAContext* ctx, int64_t* n, double* id) {
  // n goes in and comes out changed, so a caller must compute every later argument depth from the
  // new value, not from its nIn.
  if (int code = ZIA_CheckArgTypes(ctx, *n, nullptr)) return code;
  // A null id marks a command without one. Otherwise -1 stands for no id given, and a positional
  // id may still replace it later.
  if (id) {
    *id = -1;
    if (int code = TVPopIdArgument(ctx, n, id)) return code;
  }
  if (int code = TVCollectPlotSetFromNamedArgs(ctx, n)) return code;
  // This test has to come last: the id and the plot options are gone by now, so a name that
  // remains belongs to nothing the command knows.
  if (ZIA_CountNamedArguments(ctx, *n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  return 0;
}

// Stored ids are integers.
// The decoded styles of a command: curve k takes style k modulo the count, the default record without any.
struct Styles {
  // Serves twice: as the base record handed to the decoder and as the style of every curve when no
  // style argument came.
  TVStyle_struct fallback;
  TVStyle_struct* records = nullptr;
  int64_t count = 0;
  // With two records, curves 0, 1, 2 take records 0, 1, 0. The count test also keeps the modulo
  // from dividing by zero.
  const TVStyle_struct& Of(int64_t k) const { return count > 0 ? records[k % count] : fallback; }
};

// The drawing style of the target is copied, so later changes to the fallback do not reach the
// target's own styles.
void InitStyles(const TVCommandTarget* t, Styles* s) {
  if (t->styles) {
    s->fallback = t->styles->styles[TV_STYLE_DRAW];
  } else {
    TVInitStyle(&s->fallback);
  }
}

// The fallback must be filled before this call, since it is passed along as the base record.
int DecodeStyle(ZIAContext* ctx, int64_t depth, Styles* s) {
  return TVDecodeStyleArg(ctx, depth, &s->fallback, &s->records, &s->count);
}

// The id as a positional real scalar.
int PositionalId(ZIAContext* ctx, int64_t depth, double* id) {
  // Whatever the reason the read fails, the caller sees a wrong type.
  if (ZIA_GetReal(ctx, depth, id) != 0) return ZIA_ERR_WRONG_TYPE;
  return 0;
}

// Writes the subplot start when the list is empty; then the position of the first element.
void StartList(const TVCommandTarget* t, int64_t* position) {
  // A position other than 0 means the list already has its start. The pointer is to the caller's
  // local copy, so even this start does not count until the command stores its position.
  if (*position != 0) return;
  TVStartListIfEmpty(t->list, t->capacity, position, t->scale);
}

// Appends a curve-like element (kind 1, 4, 15) with its long style, m points and the arrays given; returns
// the index of its first x value.
int64_t PutCurve(const TVCommandTarget* t, int64_t* position, int64_t kind, int64_t id, int64_t nb,
                 const TVStyle_struct& style, int64_t m, int64_t arrays) {
  // Room is not tested here; the caller must have done so for the full element. The layout is
  // header, long style, point count, then the arrays one after another. With m = 3 and two arrays,
  // six doubles follow the count.
  const int64_t at = *position;
  TVPutElementHeader(t->list, at, kind, id, nb, TV_LONG_STYLE_DOUBLES + 1 + arrays * m);
  TVSetStyleInPlotData(t->list, at, &style, false);
  t->list[at + TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES] = double(m);
  *position = at + TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1 + arrays * m;
  // The array slots are only reserved: the caller has to fill all of them from this index on.
  return at + TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1;
}

// Element (row, column) of a matrix argument repeated along single rows and columns.
double At(const TVMatrixArg& m, int64_t row, int64_t col) {
  // Values lie row by row: in a 3 by 4 matrix, element (2, 1) is at 2 * 4 + 1 = 9. A single row or
  // column ignores its index, which is how one x row serves several curves.
  return m.re[(m.rows == 1 ? 0 : row) * m.cols + (m.cols == 1 ? 0 : col)];
}

// A count of 0 passes on purpose, so that empty data reaches the later test that draws nothing
// instead of ending as a size error.
bool Spans(int64_t count, int64_t whole) { return count == 1 || count == whole || count == 0; }

}  // namespace

int TVCommandPrologue(ZIAContext* ctx, int64_t* n, double* id) { return Prologue(ctx, n, id); }

// An empty list needs room for the subplot start as well, which StartList will write before the
// first element; hence the extra doubles at position 0.
bool TVFitsAfter(const TVCommandTarget* t, int64_t position, int64_t count) {
  return TVPlotRoom(position, t->capacity, TVRoomAdd(position == 0 ? TV_EL_HEADER_DOUBLES + 1 : 0, count));
}

int TVPlotOverflow(ZIAContext* ctx, int64_t position, int64_t count) {
  // The subplot start of an empty list and the block header besides the element.
  constexpr int64_t kExtraDoubles = TV_EL_HEADER_DOUBLES + 1 + TV_PLOT_BLOCK_HEADER_WORDS;
  // This is the whole need counted from the start of the list, not the difference to the present
  // capacity: position 100 and count 50 give 8 * (150 + kExtraDoubles) bytes. A negative position
  // counts as 0.
  ctx->shortfallBytes = TVRoomMul(8, TVRoomAdd(TVRoomAdd(std::max<int64_t>(position, 0), count), kExtraDoubles));
  return TV_ERR_PLOT_OVERFLOW;
}

// Without the argument this succeeds and leaves both id and named as they were, so the caller must
// set them beforehand. When it is found, n is updated by the pop.
int TVPopIdArgument(ZIAContext* ctx, int64_t* n, double* id, bool* named) {
  const int64_t key = ZIA_FindKey(ctx, "id", 2);
  if (key == 0 || ZIA_FindNamedArgument(ctx, *n, key) < 0) return 0;
  if (named) *named = true;
  return ZIA_PopRealNamedArgument(ctx, n, key, id);
}

// Rows are curves and columns are points. The data are y or x, y in 2-D and exactly x, y, z in
// 3-D, and a single row or column is repeated to fit the others.
int TVXF_Plot(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool is3d) {
  int64_t n = nIn;
  double id = -1;
  if (int code = Prologue(ctx, &n, &id)) return code;
  Styles styles;
  InitStyles(t, &styles);

  // The style: the first style argument, followed by nothing or by the id.
  int64_t nData = n;
  // Everything before the first style argument is data. A positional id is recognised only behind
  // a style, so a third number in 2-D counts as data and is refused below.
  for (int64_t k = 0; k < n; ++k) {
    if (!TVIsStyleArg(ctx, TVArgDepth(n, k))) continue;
    if (n - 1 - k > 1) return ZIA_ERR_WRONG_TYPE;
    if (n - 1 - k == 1 && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
    if (int code = DecodeStyle(ctx, TVArgDepth(n, k), &styles)) return code;
    nData = k;
    break;
  }
  if (is3d ? nData != 3 : (nData < 1 || nData > 2)) return ZIA_ERR_WRONG_TYPE;

  TVMatrixArg args[3];
  for (int64_t k = 0; k < nData; ++k)
    if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, k), &args[k])) return code;
  const bool hasX = nData >= 2;
  const TVMatrixArg& y = hasX ? args[1] : args[0];
  int64_t curves = 0, points = 0;
  for (int64_t k = 0; k < nData; ++k) {
    // The largest extents set the size of the drawing: x of 1 by 5 with y of 3 by 5 gives 3 curves
    // of 5 points, and the single x row is shared.
    curves = std::max(curves, args[k].rows);
    points = std::max(points, args[k].cols);
  }
  for (int64_t k = 0; k < nData; ++k)
    if (!Spans(args[k].rows, curves) || !Spans(args[k].cols, points)) return ZIA_ERR_INCOMP_SIZE;

  int64_t position = *t->position;
  // A coarse bound tested before the exact size, and both must pass. For 3 curves of 5 points it
  // is 12 + 60 = 72 doubles.
  const int64_t bound = TVRoomAdd(TVRoomMul(4, curves), TVRoomMul(TVRoomMul(4, curves), points));
  if (!Below(position, bound, t->capacity)) return TVPlotOverflow(ctx, position, bound);
  // A shared extent can hide an empty argument, since the maximum is taken from the others.
  // Without this test the loops would read values that do not exist.
  bool empty = y.rows == 0 || (hasX && args[0].rows == 0) || (is3d && args[2].rows == 0);
  if (empty) curves = 0;
  // Exactly what is written: stairs double the points of their curves.
  int64_t total = 0;
  for (int64_t m = 0; m < curves; ++m) {
    // The stairs condition and the stored count must stay the same as in the writing loop below,
    // or the room tested would not be the room used. Four points become 2 * 4 - 1 = 7.
    const bool stairs = !is3d && (styles.Of(m).flags & TV_STYLE_STAIRS) && points > 1;
    const int64_t stored = stairs ? 2 * points - 1 : points;
    total =
        TVRoomAdd(total, TVRoomAdd(TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1, TVRoomMul(is3d ? 3 : 2, stored)));
  }
  if (!TVFitsAfter(t, position, total)) return TVPlotOverflow(ctx, position, total);

  StartList(t, &position);
  for (int64_t m = 0; m < curves; ++m) {
    const TVStyle_struct& style = styles.Of(m);
    const bool stairs = !is3d && (style.flags & TV_STYLE_STAIRS) && points > 1;
    const int64_t stored = stairs ? 2 * points - 1 : points;
    const int64_t at = PutCurve(t, &position, is3d ? TV_EL_POLYLINE3 : TV_EL_POLYLINE, TVElementId(id), m + 1, style,
                                stored, is3d ? 3 : 2);
    // The arrays lie back to back, each of the stored length; in 3-D the z values follow at ys +
    // stored.
    double* xs = t->list + at;
    double* ys = xs + stored;
    for (int64_t j = 0; j < points; ++j) {
      // Without x the points are numbered from 1, not 0.
      const double xv = hasX ? At(args[0], m, j) : double(j + 1);
      const double yv = At(y, m, j);
      if (stairs) {
        // x0, x1, x1, x2, ... and y0, y0, y1, y1, ...: each level held up to the next x.
        xs[2 * j] = xv;
        // For x = 1, 2, 3 and y = 5, 6, 7 the result is x = 1, 2, 2, 3, 3 and y = 5, 5, 6, 6, 7.
        // The two tests on j leave out the partner before the first x and the one after the last
        // y.
        if (j > 0) xs[2 * j - 1] = xv;
        ys[2 * j] = yv;
        if (j + 1 < points) ys[2 * j + 1] = yv;
      } else {
        xs[j] = xv;
        ys[j] = yv;
        if (is3d) ys[stored + j] = At(args[2], m, j);
      }
    }
    // Reads the arrays just written, so it has to follow the filling loop.
    TVExpandLimits(t->scale, xs, ys, is3d ? ys + stored : nullptr, stored);
    // Stems reach down to zero, so the y axis must include it even when all the values lie far
    // away.
    if (!is3d && (style.flags & TV_STYLE_STEMS)) TVExpandLimitsToOrigin(t->scale, false, true, false);
    // In 3-D the stems flag is the bit that means stairs in 2-D.
    if (is3d && (style.flags & TV_STYLE_STAIRS)) TVExpandLimitsToOrigin(t->scale, false, false, true);
  }
  // Empty data does not switch the subplot to 3-D.
  if (is3d && curves > 0) TVSet3dMode(t->scale, true);
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}

// Each row is one curve, stored in Cartesian coordinates with theta taken in radians. Rows may be
// shared between theta and rho, but the columns must match exactly: unlike in the plot command, a
// single column is not repeated.
int TVXF_Polar(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = ZIA_CheckArgTypes(ctx, n, "$AA*")) return code;
  if (int code = Prologue(ctx, &n, &id)) return code;
  if (n < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 4) return ZIA_ERR_TOO_MANY_INPUTS;
  Styles styles;
  InitStyles(t, &styles);
  if (n >= 4 && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  if (n >= 3)
    if (int code = DecodeStyle(ctx, TVArgDepth(n, 2), &styles)) return code;
  TVMatrixArg theta, rho;
  if (TVGetMatrixArg(ctx, TVArgDepth(n, 0), &theta) != 0 || TVGetMatrixArg(ctx, TVArgDepth(n, 1), &rho) != 0)
    return ZIA_ERR_WRONG_ARG_TYPE;
  if (theta.rows != rho.rows && theta.rows != 1 && rho.rows != 1) return ZIA_ERR_INCOMP_SIZE;
  if (theta.cols != rho.cols) return ZIA_ERR_INCOMP_SIZE;
  const int64_t points = theta.cols;
  const int64_t curves = std::max(theta.rows, rho.rows);

  int64_t position = *t->position;
  if (!Below(position, TVRoomMul(TVRoomAdd(TVRoomMul(2, points), 4), curves), t->capacity)) return TV_ERR_PLOT_OVERFLOW;
  // With 0 rows against 1 the sizes pass and the maximum is 1, yet there is nothing to read, so
  // the number of curves drawn is set to 0.
  const int64_t drawn = theta.rows > 0 && rho.rows > 0 ? curves : 0;
  const int64_t total =
      TVRoomMul(drawn, TVRoomAdd(TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1, TVRoomMul(2, points)));
  if (!TVFitsAfter(t, position, total)) return TV_ERR_PLOT_OVERFLOW;

  StartList(t, &position);
  // Done even when no curve is drawn, whereas the polar flag is set only along with a curve.
  TVSetScaleKind(t->scale, 0x40, 0x40);
  for (int64_t k = 0; k < drawn; ++k) {
    const TVStyle_struct& style = styles.Of(k);
    const int64_t at = PutCurve(t, &position, TV_EL_POLYLINE, TVElementId(id), k + 1, style, points, 2);
    double* xs = t->list + at;
    double* ys = xs + points;
    for (int64_t j = 0; j < points; ++j) {
      const double a = At(theta, k, j), r = At(rho, k, j);
      // A radius of 2 at an angle of pi / 2 lands at about (0, 2).
      xs[j] = r * std::cos(a);
      ys[j] = r * std::sin(a);
    }
    t->scale->polar = 1;
    TVExpandLimits(t->scale, xs, ys, nullptr, points);
    // Stems start at the centre here, so both axes have to include zero.
    if (style.flags & TV_STYLE_STEMS) TVExpandLimitsToOrigin(t->scale, true, true, false);
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}

// The columns of the second argument choose the form. One column holds constants, and a 2-D row
// (a, b) with c means a * x + b * y = c; more columns hold a point, and the first argument is then
// a direction. In 3-D a line is stored as two planes of four numbers each.
int TVXF_Line(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool is3d) {
  int64_t n = nIn;
  double id = -1;
  if (int code = Prologue(ctx, &n, &id)) return code;
  if (n < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 4) return ZIA_ERR_TOO_MANY_INPUTS;
  Styles styles;
  InitStyles(t, &styles);
  if (n == 4 && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  if (n >= 3)
    if (int code = DecodeStyle(ctx, TVArgDepth(n, 2), &styles)) return code;
  TVMatrixArg v, c;
  if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, 0), &v)) return code;
  if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, 1), &c)) return code;
  const int64_t dims = is3d ? 3 : 2;
  const bool pointForm = c.cols > 1;
  if (pointForm && c.cols != dims) return ZIA_ERR_BAD_SIZE;
  // An empty side against a single row draws nothing and succeeds. It stands before the column
  // test so that an empty argument of any width is accepted.
  if ((v.rows == 0 && c.rows == 1) || (v.rows == 1 && c.rows == 0)) return ZIA_RemoveObjects(ctx, 0, n);
  if (v.cols != dims) return ZIA_ERR_BAD_SIZE;
  if (v.rows != c.rows && v.rows != 1 && c.rows != 1) return ZIA_ERR_INCOMP_SIZE;
  const int64_t rows = std::max(v.rows, c.rows);
  // Several 3-D rows are planes taken in pairs, so their number must be even, and the point form
  // allows just one line. A single plane is accepted and completed with zeros further down.
  if (is3d && rows > 1 && (pointForm || rows % 2 != 0)) return ZIA_ERR_BAD_SIZE;

  int64_t position = *t->position;
  // Four rows of planes make two lines; one row alone still makes one.
  const int64_t elements = is3d ? (rows + 1) / 2 : rows;
  const int64_t each = TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES + (is3d ? 8 : 3);
  const int64_t test = v.cols == 2 ? TVRoomMul(7, v.rows) : TVRoomMul(12, (v.rows + 1) / 2);
  if (!Below(position, test, t->capacity) || !TVFitsAfter(t, position, TVRoomMul(each, elements)))
    return TV_ERR_PLOT_OVERFLOW;

  StartList(t, &position);
  // Only the first row moves the limits in 2-D; the other lines are drawn without widening the
  // axes.
  if (!is3d && rows > 0) {
    double px[2], py[2];
    bool widen = true;
    if (pointForm) {
      // A point gives no extent of its own, so one unit is taken on each side of it.
      px[0] = c.re[0] - 1, py[0] = c.re[1] - 1, px[1] = c.re[0] + 1, py[1] = c.re[1] + 1;
    } else {
      const double a = v.re[0], b = v.re[1], cv = c.re[0];
      if (a == 0 && b == 0) {
        // No direction: the element stays, the limits do not move for it.
        widen = false;
      } else if (std::fabs(a) >= std::fabs(b)) {
        // The larger coefficient is the divisor, which keeps w bounded when the other is near
        // zero. For a = 2, b = 1, c = 4, w is 2 and the box runs from 0 to 2 in x and from -1 to 1
        // in y. A constant near zero would shrink the box to a point, so w is then 1.
        const double w = std::fabs(cv) < 1e-6 ? 1 : cv / a;
        px[0] = 0, py[0] = w / 2, px[1] = w, py[1] = -w / 2;
      } else {
        const double w = std::fabs(cv) < 1e-6 ? 1 : cv / b;
        px[0] = w / 2, py[0] = 0, px[1] = -w / 2, py[1] = w;
      }
    }
    if (widen) TVExpandLimits(t->scale, px, py, nullptr, 2);
  }
  for (int64_t e = 0; e < elements; ++e) {
    const int64_t at = position;
    TVPutElementHeader(t->list, at, is3d ? TV_EL_LINE3 : TV_EL_LINE, TVElementId(id), e + 1,
                       TV_SHORT_STYLE_DOUBLES + (is3d ? 8 : 3));
    TVSetStyleInPlotData(t->list, at, &styles.Of(e), true);
    double* p = t->list + at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
    position = at + each;
    // A single row is repeated for every element. The stride may be dims because the column count
    // was checked against it above.
    auto vr = [&](int64_t row) { return v.re + (v.rows > 1 ? row : 0) * dims; };
    auto cr = [&](int64_t row) { return c.re + (c.rows > 1 ? row : 0) * c.cols; };
    if (!is3d) {
      const double* d = vr(e);
      const double* q = cr(e);
      if (pointForm) {
        // Turns direction and point into the equation form: direction (1, 2) through (3, 4) gives
        // 2x - y = 2 * 3 - 1 * 4 = 2.
        p[0] = d[1], p[1] = -d[0], p[2] = d[1] * q[0] - d[0] * q[1];
      } else {
        p[0] = d[0], p[1] = d[1], p[2] = q[0];
      }
    } else if (pointForm) {
      const double* d = vr(0);
      const double* q = cr(0);
      const double vx = d[0], vy = d[1], vz = d[2], px = q[0], py = q[1], pz = q[2];
      const double ax = std::fabs(vx), ay = std::fabs(vy), az = std::fabs(vz);
      // Each of the three planes contains the line and leaves out one coordinate. Its normal uses
      // two of the direction's components, so it degenerates to zeros when both of them are zero.
      const double xy[4] = {vy, -vx, 0, px * vy - py * vx};
      const double xz[4] = {-vz, 0, vx, pz * vx - px * vz};
      const double yz[4] = {0, vz, -vy, py * vz - pz * vy};
      // Both chosen planes contain the largest component, so neither vanishes for a nonzero
      // direction and the two are independent. For direction (0, 0, 2) xy would be all zeros; yz
      // and xz are taken instead and give y = py and x = px.
      const double* first = ax >= ay && ax >= az ? xy : ay >= az ? xy : yz;
      const double* second = ax >= ay && ax >= az ? xz : ay >= az ? yz : xz;
      std::copy(first, first + 4, p);
      std::copy(second, second + 4, p + 4);
    } else {
      for (int64_t h = 0; h < 2; ++h) {
        const int64_t row = 2 * e + h;
        if (h == 1 && rows == 1) {
          // A lone plane has no partner, and the slots must still be written because the element
          // always holds eight numbers.
          std::fill(p + 4, p + 8, 0.0);
          break;
        }
        const double* d = vr(row);
        p[4 * h + 0] = d[0], p[4 * h + 1] = d[1], p[4 * h + 2] = d[2], p[4 * h + 3] = cr(row)[0];
      }
    }
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}

// Takes x, y and radius, where single values are repeated over the arrays. With more than one
// style record each circle becomes an element of its own; otherwise all circles share one element
// and one style.
int TVXF_Circle(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = Prologue(ctx, &n, &id)) return code;
  if (n < 3) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 5) return ZIA_ERR_TOO_MANY_INPUTS;
  Styles styles;
  InitStyles(t, &styles);
  if (n == 5 && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  if (n >= 4)
    if (int code = DecodeStyle(ctx, TVArgDepth(n, 3), &styles)) return code;
  Array xyr[3];
  const Array* shape = nullptr;
  for (int64_t k = 0; k < 3; ++k) {
    if (int code = GetArrayArg(ctx, TVArgDepth(n, k), &xyr[k])) return code;
    // Single values fit everything, so only the larger or empty arrays are compared, each with the
    // one before it.
    if (xyr[k].count == 1) continue;
    if (shape && !SameShape(*shape, xyr[k])) return ZIA_ERR_INCOMP_SIZE;
    shape = &xyr[k];
  }
  const int64_t count = shape ? shape->count : 1;
  // Reached when an array is empty: the command succeeds, adds nothing and does not even start the
  // list.
  if (count < 1) return ZIA_RemoveObjects(ctx, 0, n);
  auto value = [&](int k, int64_t i) { return xyr[k].re[xyr[k].count == 1 ? 0 : i]; };

  int64_t position = *t->position;
  const bool each = styles.count > 1;
  // A shared element costs 9 doubles plus 3 per circle, so a separate circle costs 12. Four
  // circles need 21 together or 48 apart. These numbers must follow any change of the header or
  // style size.
  const int64_t need = each ? TVRoomMul(12, count) : TVRoomAdd(TVRoomMul(3, count), 9);
  if (!Below(position, need, t->capacity) || !TVFitsAfter(t, position, need)) return TV_ERR_PLOT_OVERFLOW;
  StartList(t, &position);
  const int64_t elements = each ? count : 1;
  const int64_t m = each ? 1 : count;
  for (int64_t e = 0; e < elements; ++e) {
    const int64_t at = position;
    // A shared element stands for no single circle and therefore carries the number -1.
    TVPutElementHeader(t->list, at, TV_EL_CIRCLES, TVElementId(id), each ? e + 1 : -1,
                       TV_SHORT_STYLE_DOUBLES + 1 + 3 * m);
    TVSetStyleInPlotData(t->list, at, &styles.Of(e), true);
    double* p = t->list + at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
    p[0] = double(m);
    for (int64_t i = 0; i < m; ++i) {
      const int64_t src = each ? e : i;
      const double x = value(0, src), y = value(1, src), r = value(2, src);
      // Coordinates are grouped, not interleaved: for two circles x sits at 1 and 2, y at 3 and 4,
      // and the radii at 5 and 6.
      p[1 + i] = x, p[1 + m + i] = y, p[1 + 2 * m + i] = r;
      const double bx[2] = {x - r, x + r}, by[2] = {y - r, y + r};
      TVExpandLimits(t->scale, bx, by, nullptr, 2);
    }
    position = at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES + 1 + 3 * m;
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}

// Stores a polygon with an id, given as two x bounds and two y bounds or as arrays of corners. It
// does not use the common prologue, so plot options given by name are refused. The element has no
// style and leaves the axis limits alone.
int TVXF_ActiveRegion(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  const int64_t key = ZIA_FindKey(ctx, "id", 2);
  const bool named = key != 0 && ZIA_FindNamedArgument(ctx, n, key) >= 0;
  if (named)
    if (int code = ZIA_PopRealNamedArgument(ctx, &n, key, &id)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  // The id is required and counts as an argument either way. Four bounds with a named id leave n =
  // 4, which counts as 5 and so selects the box form.
  const int64_t counted = named ? n + 1 : n;
  if (counted == 4) return ZIA_ERR_TOO_FEW_INPUTS;
  if (counted != 5 && counted != 3) return ZIA_ERR_ILLEGAL;
  if (!named && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  const int64_t nData = counted - 1;

  int64_t position = *t->position;
  double box[4];
  Array x, y;
  int64_t m = 4;
  if (nData == 4) {
    for (int64_t k = 0; k < 4; ++k)
      if (ZIA_GetReal(ctx, TVArgDepth(n, k), &box[k]) != 0) return ZIA_ERR_WRONG_TYPE;
  } else {
    if (int code = GetArrayArg(ctx, TVArgDepth(n, 0), &x)) return code;
    if (int code = GetArrayArg(ctx, TVArgDepth(n, 1), &y)) return code;
    // Only the counts must agree; a row of x values with a column of y values is accepted.
    if (x.count != y.count) return ZIA_ERR_INCOMP_SIZE;
    m = x.count;
  }
  if (!Below(position, nData == 4 ? 12 : TVRoomAdd(TVRoomMul(2, m), 4), t->capacity) ||
      !TVFitsAfter(t, position, TVRoomAdd(TV_EL_HEADER_DOUBLES + 1, TVRoomMul(2, m))))
    return TV_ERR_PLOT_OVERFLOW;
  StartList(t, &position);
  const int64_t at = position;
  TVPutElementHeader(t->list, at, TV_EL_REGION, TVElementId(id), -1, 1 + 2 * m);
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  p[0] = double(m);
  if (nData == 4) {
    // The corners go round the box: (x0, y0), (x1, y0), (x1, y1), (x0, y1). Another order would
    // make the outline cross itself.
    const double xs[4] = {box[0], box[1], box[1], box[0]}, ys[4] = {box[2], box[2], box[3], box[3]};
    std::copy(xs, xs + 4, p + 1);
    std::copy(ys, ys + 4, p + 5);
  } else {
    std::copy(x.re, x.re + m, p + 1);
    std::copy(y.re, y.re + m, p + 1 + m);
  }
  *t->position = at + TV_EL_HEADER_DOUBLES + 1 + 2 * m;
  return ZIA_RemoveObjects(ctx, 0, n);
}

// Here columns are layers and rows are points, the reverse of the plot command. Each layer becomes
// a closed polygon down to the base value, which is 0 unless a third data argument gives it.
int TVXF_Area(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = Prologue(ctx, &n, &id)) return code;
  // Styles decode over the initial record, filled.
  Styles styles;
  TVInitStyle(&styles.fallback);
  styles.fallback.flags |= TV_STYLE_FILL;
  int64_t nData = n;
  for (int64_t k = 0; k < n; ++k) {
    if (!TVIsStyleArg(ctx, TVArgDepth(n, k))) continue;
    // A style may follow one to three data arguments, with at most the id behind it.
    if (k < 1 || k > 3 || n - 1 - k > 1) return ZIA_ERR_BAD_ARG;
    if (n - 1 - k == 1 && PositionalId(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
    if (int code = DecodeStyle(ctx, TVArgDepth(n, k), &styles)) return code;
    nData = k;
    break;
  }
  if (nData < 1 || nData > 3) return ZIA_ERR_BAD_ARG;
  double base = 0;
  if (nData == 3 && ZIA_GetReal(ctx, TVArgDepth(n, 2), &base) != 0) return ZIA_ERR_WRONG_TYPE;
  TVMatrixArg x, y;
  const bool hasX = nData >= 2;
  if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, hasX ? 1 : 0), &y)) return code;
  if (hasX)
    if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, 0), &x)) return code;
  if (hasX && x.cols != 1 && x.cols != y.cols && y.rows != 1) return ZIA_ERR_INCOMP_SIZE;
  if (hasX && x.rows != y.rows && x.rows != 0 && y.rows != 0) return ZIA_ERR_INCOMP_SIZE;
  const int64_t rows = y.rows;
  const int64_t layers = hasX ? std::max(x.cols, y.cols) : y.cols;

  int64_t position = *t->position;
  if (!Below(position, TVRoomAdd(TVRoomMul(rows, TVRoomAdd(TVRoomMul(2, layers), 4)), TVRoomMul(4, layers)),
             t->capacity))
    return TV_ERR_PLOT_OVERFLOW;
  const bool drawn = y.cols > 0 && (!hasX || x.cols > 0);
  // Two points more than the data, for the corners that close the polygon along the base.
  const int64_t each = TVRoomAdd(TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1, TVRoomMul(2, TVRoomAdd(rows, 2)));
  if (!TVFitsAfter(t, position, drawn ? TVRoomMul(layers, each) : 0)) return TV_ERR_PLOT_OVERFLOW;

  StartList(t, &position);
  if (drawn) {
    // Layers stack when they share the x values; the tallest (last) is appended first.
    const bool stacked = !hasX || x.cols == 1;
    auto yAt = [&](int64_t i, int64_t j) {
      // Clamping the column repeats the last one when y has fewer columns than there are layers,
      // which the size checks allow for a single row.
      if (!stacked) return y.re[i * y.cols + std::min(j, y.cols - 1)];
      double sum = 0;
      // Layer j is the sum of columns 0 to j: a row 1, 2, 3 gives the heights 1, 3, 6.
      for (int64_t k = 0; k <= std::min(j, y.cols - 1); ++k) sum += y.re[i * y.cols + k];
      return sum;
    };
    auto xAt = [&](int64_t i, int64_t j) {
      return hasX ? x.re[i * x.cols + std::min(j, x.cols - 1)] : double(i + 1);
    };
    for (int64_t j = layers - 1; j >= 0; --j) {
      TVStyle_struct style;
      if (styles.count > 0) {
        style = styles.records[j % styles.count];
      } else {
        TVInitStyle(&style);
        style.lineStyle = 0;
      }
      // A layer has to be filled, so a record without the fill flag gets it together with a colour
      // from the list. The default-colour flag is cleared at the same time. Colours repeat after
      // seven layers, so layers 0 and 7 look alike.
      if (!(style.flags & TV_STYLE_FILL)) {
        style.flags = uint8_t((style.flags | TV_STYLE_FILL) & ~TV_STYLE_DEFAULT_COLOR);
        style.fillColor = colorList[j % 7];
      }
      const int64_t m = rows + 2;
      const int64_t at = PutCurve(t, &position, TV_EL_AREA, TVElementId(id), j + 1, style, m, 2);
      double* xs = t->list + at;
      double* ys = xs + m;
      for (int64_t i = 0; i < rows; ++i) {
        xs[i] = xAt(i, j);
        ys[i] = yAt(i, j);
      }
      // For x = 1, 2, 3 the stored values are 1, 2, 3, 3, 1: down to the base at the last x, then
      // back along it to the first. Without rows both corners are put at 0.
      xs[rows] = rows > 0 ? xs[rows - 1] : 0;
      xs[rows + 1] = rows > 0 ? xs[0] : 0;
      ys[rows] = ys[rows + 1] = base;
      // The base is among the y values by now, so the axis includes it as well.
      TVExpandLimits(t->scale, xs, ys, nullptr, m);
    }
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}

namespace {

// An optional coordinate argument of quiver: the matrix of u's size, or a vector along one dimension.
bool QuiverCoordinate(const TVMatrixArg& c, int64_t rows, int64_t cols, bool alongColumns) {
  // For a field of 2 by 3, x may be 2 by 3 or any vector of 3, and y may be 2 by 3 or any vector
  // of 2.
  if (c.rows == rows && c.cols == cols) return true;
  const int64_t length = alongColumns ? cols : rows;
  return (c.rows == 1 || c.cols == 1) && c.rows * c.cols == length;
}

// Valid only for a coordinate that QuiverCoordinate accepted with the same arguments; a vector is
// then read by one index whether it is a row or a column.
double QuiverAt(const TVMatrixArg& c, int64_t i, int64_t j, bool alongColumns, int64_t rows, int64_t cols) {
  if (c.rows == rows && c.cols == cols) return c.re[i * cols + j];
  return c.re[alongColumns ? j : i];
}

}  // namespace

// Draws one arrow per element of u and v, each as two polylines, a shaft and an open head. There
// is no id, and one style serves all arrows.
int TVXF_Quiver(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  if (int code = Prologue(ctx, &n, nullptr)) return code;
  if (n < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  Styles styles;
  InitStyles(t, &styles);
  // Forms: (u, v [, scale]) and (u, v, scale, style), or (x, y, u, v [, scale [, style]]).
  const bool withXY = n >= 4 && !TVIsStyleArg(ctx, TVArgDepth(n, 3));
  const int64_t first = withXY ? 2 : 0;
  if (n > first + 4) return ZIA_ERR_TOO_MANY_INPUTS;
  double scale = 1;
  if (n > first + 2 && ZIA_GetReal(ctx, TVArgDepth(n, first + 2), &scale) != 0) return ZIA_ERR_WRONG_TYPE;
  if (n > first + 3)
    if (int code = DecodeStyle(ctx, TVArgDepth(n, first + 3), &styles)) return code;
  TVMatrixArg u, v, x, y;
  if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, first), &u)) return code;
  if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, first + 1), &v)) return code;
  if (u.rows != v.rows || u.cols != v.cols) return ZIA_ERR_INCOMP_SIZE;
  const int64_t rows = u.rows, cols = u.cols;
  if (withXY) {
    if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, 0), &x)) return code;
    if (int code = TVGetMatrixArg(ctx, TVArgDepth(n, 1), &y)) return code;
    if (!QuiverCoordinate(x, rows, cols, true) || !QuiverCoordinate(y, rows, cols, false))
      return ZIA_ERR_INCOMP_SIZE;
  }
  const int64_t count = rows * cols;
  if (count == 0) return ZIA_RemoveObjects(ctx, 0, n);
  int64_t position = *t->position;
  // 36 doubles cover both polylines of an arrow, a shaft of 2 points and a head of 3, with their
  // headers and styles. The number must change with the element layout.
  if (!TVFitsAfter(t, position, TVRoomMul(36, count))) return TV_ERR_PLOT_OVERFLOW;

  auto xAt = [&](int64_t i, int64_t j) { return withXY ? QuiverAt(x, i, j, true, rows, cols) : double(j + 1); };
  auto yAt = [&](int64_t i, int64_t j) { return withXY ? QuiverAt(y, i, j, false, rows, cols) : double(i + 1); };
  // The longest squared length starts at a tiny positive value, so a field of zeros does not lead
  // to a division by zero below.
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY, longest = 2.220446049250313e-16;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      const double xv = xAt(i, j), yv = yAt(i, j);  // infinities have no place on an axis
      if (std::isfinite(xv)) x0 = std::fmin(x0, xv), x1 = std::fmax(x1, xv);
      if (std::isfinite(yv)) y0 = std::fmin(y0, yv), y1 = std::fmax(y1, yv);
      const double uu = u.re[i * cols + j], vv = v.re[i * cols + j];
      longest = std::fmax(longest, uu * uu + vv * vv);
    }
  // A single column or row has no spacing of its own: it borrows the other axis' spacing, or 1.
  double dx = cols > 1 ? (x1 - x0) / double(cols - 1) : NAN;
  double dy = rows > 1 ? (y1 - y0) / double(rows - 1) : NAN;
  // The order matters: dx is settled first, from dy or as 1, and dy can then borrow it. One row
  // with x from 1 to 4 has dx = 1 and no dy, so dy becomes 1 too.
  if (std::isnan(dx)) dx = std::isnan(dy) ? 1 : dy;
  if (std::isnan(dy)) dy = dx;

  StartList(t, &position);
  // One spacing of margin on each side leaves space for arrows that start at the edge of the grid.
  const double lx[2] = {x0 - dx, x1 + dx}, ly[2] = {y0 - dy, y1 + dy};
  TVExpandLimits(t->scale, lx, ly, nullptr, 2);
  const double d = std::fmin(dx, dy), root = std::sqrt(longest);
  // Scales the longest arrow to 0.9 of the smaller spacing, times scale. With spacings 1 and 2, a
  // longest vector of 5 and scale 1, f is 1 / 5 * 0.9 = 0.18 and that vector is drawn 0.9 long. A
  // scale of 0 keeps the vectors in their own units.
  const double f = scale != 0 ? d / root * scale * 0.9 : 1;
  // The head of the longest arrow is 0.3 of the spacing long; a scale of 0 counts as 1 here, so
  // heads do not vanish.
  const double h = (scale != 0 ? scale : 1) * d * 0.3 / root;
  const TVStyle_struct& style = styles.Of(0);
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      const double bx = xAt(i, j), by = yAt(i, j), uu = u.re[i * cols + j], vv = v.re[i * cols + j];
      // (tx, ty) is the tip, and (sx, sy) is the point on the shaft where the head begins.
      const double tx = bx + f * uu, ty = by + f * vv, px = h * uu, py = h * vv, sx = tx - px, sy = ty - py;
      int64_t at = PutCurve(t, &position, TV_EL_POLYLINE, -1, -1, style, 2, 2);
      const double shaft[4] = {bx, tx, by, ty};
      std::copy(shaft, shaft + 4, t->list + at);
      at = PutCurve(t, &position, TV_EL_POLYLINE, -1, -1, style, 3, 2);
      // The head runs from one barb over the tip to the other. The barbs sit half a head length to
      // each side, along (-py, px), which is perpendicular to the arrow. For px = 0.3 and py = 0
      // they are at tx - 0.3 and ty plus or minus 0.15.
      const double head[6] = {sx - py / 2, tx, sx + py / 2, sy + px / 2, ty, sy - px / 2};
      std::copy(head, head + 6, t->list + at);
    }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}
