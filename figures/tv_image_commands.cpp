/*
 * Turns image, cell and colour map arguments into display-list elements, and reads a stored colour
 * map back. Each writer checks its arguments, sizes the element, tests the room, starts the list
 * if it is empty and then fills in header and payload; the shared write position moves only once
 * the element is complete. Images and cells also widen the axis limits, while a new colour map
 * first removes those of the current segment. Arguments are addressed by stack depth, the last one
 * at depth 0, and are read in place, so they must stay on the stack until their values are copied.
 */
#include "figures/tv_image_commands.h"
#include "figures/tv_row_args.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_style_args.h"
#include "figures/tv_text_commands.h"

namespace {

// A header and one payload double, the subplot index: 5 doubles in all.
constexpr int64_t kSubplotStartDoubles = TV_EL_HEADER_DOUBLES + 1;

// The room rule of these commands: the element's count after the write position, the subplot start counted
// when the list is empty, stays below the capacity (one double to spare).
bool RoomFor(const TVCommandTarget* t, int64_t position, int64_t count) {
  // With a capacity of 100 and an empty list, an element of 94 doubles fits (5 + 94 = 99) and one
  // of 95 does not, because the comparison is strict.
  const int64_t from = position == 0 ? kSubplotStartDoubles : position;
  return position >= 0 && TVRoomAdd(from, count) < t->capacity;
}

// --- Images -----------------------------------------------------------------------------------------------

enum : int64_t {
  // Bits of the element's flags double. Interpolation is a two-bit field, so bicubic (0x0C)
  // contains the bilinear bit: a reader has to compare both bits and not test 0x04 alone.
  kImageRgb = 0x01,
  kImageWhole = 0x02,
  kImageBilinear = 0x04,
  kImageBicubic = 0x0C,
};
constexpr int64_t kImageFixedDoubles = 7;  // flags, rows, columns, x, y, width, height

// The class decides both the sample width and the scaling: only kUint16 gives a 16-bit image, and
// the other four are reduced to bytes by Sample8.
enum class SampleClass { kDouble, kSingle, kUint8, kUint16, kLogical };

// A borrowed view of one array argument: data points at the argument's own samples, in the type
// cls names, and is usable only while that argument stays where it is.
struct DataArg {
  SampleClass cls;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {}, count = 0;
  const void* data = nullptr;
};

// A double, single, uint8, uint16 or logical array; 46 for any other value.
int ReadDataArg(ZIAContext* ctx, int64_t depth, DataArg* a) {
  if (ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  double* re = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, &a->nDims, a->dims, &a->count, &re, nullptr) == 0) {
    a->cls = SampleClass::kDouble;
    a->data = re;
    return 0;
  }
  float* fre = nullptr;
  if (ZIA_GetSingleArray(ctx, depth, &a->nDims, a->dims, &a->count, &fre, nullptr) == 0) {
    a->cls = SampleClass::kSingle;
    a->data = fre;
    return 0;
  }
  int64_t width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (ZIA_GetIntArray(ctx, depth, &a->nDims, a->dims, &a->count, &width, &isUnsigned, &data) != 0)
    return ZIA_ERR_WRONG_TYPE;
  a->data = data;
  // Logical is tested before the width so that it stays apart from uint8: nonzero logicals become
  // 255, while uint8 samples are stored unchanged.
  if (ZIA_IsLogicalArray(ctx, depth)) {
    a->cls = SampleClass::kLogical;
    return 0;
  }
  // Signed integers and widths above two bytes have no image form and are refused here.
  if (!isUnsigned || (width != 1 && width != 2)) return ZIA_ERR_WRONG_TYPE;
  a->cls = width == 1 ? SampleClass::kUint8 : SampleClass::kUint16;
  return 0;
}

// Sample k of a plane of an 8-bit image.
uint8_t Sample8(const DataArg& a, int64_t k) {
  switch (a.cls) {
    // The factor 255.9 lets 1.0 reach 255 and 0.5 give 127 (127.95 truncated). Values outside 0 to
    // 1 wrap instead of clamping: 1.5 gives 383.85, hence 383 - 256 = 127.
    case SampleClass::kDouble: return TVLowByteOfTrunc(static_cast<const double*>(a.data)[k] * 255.9);
    case SampleClass::kSingle: return TVLowByteOfTrunc(double(static_cast<const float*>(a.data)[k]) * 255.9);
    case SampleClass::kUint8: return static_cast<const uint8_t*>(a.data)[k];
    case SampleClass::kLogical: return static_cast<const uint8_t*>(a.data)[k] ? 255 : 0;
    // 16-bit planes are copied whole by Images and do not pass through here.
    case SampleClass::kUint16: break;
  }
  return 0;
}

// The option letter: 'e', '1', '3'; anything else selects nothing.
int DecodeImageOption(ZIAContext* ctx, int64_t depth, int64_t* flags) {
  // Only the first character counts, and an empty string selects nothing. The flags are assigned,
  // not merged, so this has to run before Images adds the three-plane bit.
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &length)) return code;
  *flags = 0;
  if (length == 0) return 0;
  switch (units[0]) {
    case 'e': *flags = kImageWhole; break;
    case '1': *flags = kImageBilinear; break;
    case '3': *flags = kImageBicubic; break;
    default: break;
  }
  return 0;
}

// Accepts one array (rows x columns, or rows x columns x 3) or three separate planes, then
// optionally a rectangle, an option string and an id. The tail is peeled off first by lowering n,
// while nAll keeps the true stack count; what is left must be one or three data arguments.
int Images(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool) {
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  double id = -1;
  if (int code = TVPopIdArgument(ctx, &n, &id)) return code;
  // The named id has been taken by now, so a named argument still present is one this command does
  // not know.
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  const int64_t nAll = n;  // every argument stays on the stack until the command succeeds

  // The option, and the id after it.
  int64_t flags = 0;
  // A string just before the last argument means option then id, and that id replaces a named one.
  // A string in last place is an option without an id.
  if (n >= 3 && ZIA_IsCharArray(ctx, 1)) {
    if (ZIA_GetReal(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
    if (int code = DecodeImageOption(ctx, 1, &flags)) return code;
    n -= 2;
  } else if (n >= 1 && ZIA_IsCharArray(ctx, 0)) {
    if (int code = DecodeImageOption(ctx, 0, &flags)) return code;
    n -= 1;
  }
  const int64_t shift = nAll - n;  // depth of the last argument left
  // The rectangle.
  double rect[4] = {0, 0, 0, 0};
  // One array plus a rectangle makes 2, three planes plus a rectangle make 4. For an image, a
  // rectangle, an option and an id, nAll is 4, n is 2 and shift is 2, which is the rectangle's
  // depth.
  const bool hasRect = n == 2 || n == 4;
  if (hasRect) {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
    double* re = nullptr;
    if (ZIA_GetDoubleArray(ctx, shift, &nDims, dims, &count, &re, nullptr) != 0) return ZIA_ERR_WRONG_TYPE;
    if (count != 4) return ZIA_ERR_BAD_SIZE;
    std::copy(re, re + 4, rect);
    --n;
  }
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n != 1 && n != 3) return ZIA_ERR_TOO_MANY_INPUTS;

  DataArg planes[3];
  int64_t rows = 0, cols = 0, nPlanes = 1;
  for (int64_t k = 0; k < n; ++k)
    if (int code = ReadDataArg(ctx, TVArgDepth(nAll, k), &planes[k])) return code;
  if (n == 1) {
    const DataArg& a = planes[0];
    // A single three-dimensional array must have exactly three planes; any other shape except a
    // plain matrix is a size error.
    if (a.nDims == 3 && a.dims[2] == 3) {
      nPlanes = 3;
    } else if (a.nDims != 2) {
      return ZIA_ERR_BAD_SIZE;
    }
    rows = a.dims[0];
    cols = a.dims[1];
  } else {
    for (int64_t k = 0; k < 3; ++k)
      if (planes[k].nDims != 2) return ZIA_ERR_BAD_SIZE;
    rows = planes[0].dims[0];
    cols = planes[0].dims[1];
    for (int64_t k = 1; k < 3; ++k) {
      if (planes[k].dims[0] != rows || planes[k].dims[1] != cols) return ZIA_ERR_INCOMP_SIZE;
      // Mixed classes are refused because the sample width is chosen once, from the first plane,
      // and applied to all of them.
      if (planes[k].cls != planes[0].cls) return ZIA_ERR_WRONG_TYPE;
    }
    nPlanes = 3;
  }
  if (nPlanes == 3) flags |= kImageRgb;
  const bool wide = planes[0].cls == SampleClass::kUint16;
  const int64_t perPlane = TVRoomMul(rows, cols);
  const int64_t samples = TVRoomMul(perPlane, nPlanes);
  const int64_t nBytes = TVRoomMul(samples, wide ? 2 : 1);
  const int64_t payload = TVRoomAdd(kImageFixedDoubles, TVTextDoubles(nBytes));
  int64_t position = *t->position;
  // The first test rounds the sample bytes down to whole doubles and compares strictly; the second
  // rounds up and allows an exact fit. For 9 bytes that is 1 and 2 doubles, which come to the same
  // limit, while for 8 bytes the first test is the tighter one and keeps a double spare.
  if (!RoomFor(t, position, TVRoomAdd(TV_EL_HEADER_DOUBLES + kImageFixedDoubles, nBytes / 8)) ||
      !TVPlotRoom(position, t->capacity, TVRoomAdd(position == 0 ? kSubplotStartDoubles : 0, payload + 4)))
    return TVPlotOverflow(ctx, position, TVRoomAdd(payload, TV_EL_HEADER_DOUBLES + 4));
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;

  // Without a rectangle the image covers 0 to columns in x and 0 to rows in y, one unit per
  // sample.
  if (!hasRect) rect[1] = double(cols), rect[3] = double(rows);
  TVPutElementHeader(t->list, position, wide ? TV_EL_IMAGE16 : TV_EL_IMAGE8, TVElementId(id), 0, payload);
  double* p = t->list + position + TV_EL_HEADER_DOUBLES;
  p[0] = double(flags);
  p[1] = double(rows);
  p[2] = double(cols);
  // The rectangle arrives as x from, x to, y from, y to but is stored as corner and extent: 10,
  // 30, 5, 9 becomes x 10, y 5, width 20, height 4.
  p[3] = rect[0];
  p[4] = rect[2];
  p[5] = rect[1] - rect[0];
  p[6] = rect[3] - rect[2];
  // This must come before the samples are copied, or it would wipe the last of them. A 3 x 3 byte
  // image has 9 bytes in 2 doubles, which leaves 7 bytes of padding.
  if (nBytes > 0) p[payload - 1] = 0;  // the last double's padding bytes
  auto* bytes = reinterpret_cast<unsigned char*>(p + kImageFixedDoubles);
  for (int64_t plane = 0; plane < nPlanes; ++plane) {
    const DataArg& a = n == 1 ? planes[0] : planes[plane];
    // In a single array the planes follow one another, so plane 2 starts at sample 2 * perPlane;
    // separate plane arguments each start at 0.
    const int64_t from = n == 1 ? plane * perPlane : 0;
    unsigned char* to = bytes + plane * perPlane * (wide ? 2 : 1);
    if (wide) {
      const auto* src = static_cast<const uint16_t*>(a.data) + from;
      std::memcpy(to, src, size_t(perPlane) * 2);
    } else {
      for (int64_t k = 0; k < perPlane; ++k) to[k] = Sample8(a, from + k);
    }
  }
  *t->position = position + TV_EL_HEADER_DOUBLES + payload;

  // Two opposite corners are enough to make the limits take in the whole rectangle.
  const double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
  TVExpandLimits(t->scale, xs, ys, nullptr, 2);
  return ZIA_RemoveObjects(ctx, 0, nAll);
}

// --- Cells ------------------------------------------------------------------------------------------------

enum : int64_t { kCellsXVector = 1, kCellsXMatrix = 2, kCellsYVector = 4, kCellsYMatrix = 8 };

// The coordinate code of x (columns values) or y (rows values): the full matrix, or a vector of `along`
// values; 20 for anything else.
int CoordinateFlag(const TVMatrixArg& v, const TVMatrixArg& c, int64_t along, int64_t vectorFlag, int64_t matrixFlag,
                   int64_t* flags) {
  // The matrix shape is tried first, so for a 1 x 5 c an x of 1 x 5 is flagged as a matrix; it
  // holds five values either way. A vector is judged by its count alone, so a row and a column are
  // equally good.
  if (v.rows == c.rows && v.cols == c.cols) {
    *flags |= matrixFlag;
  } else if (v.Count() == along) {
    *flags |= vectorFlag;
  } else {
    return ZIA_ERR_INCOMP_SIZE;
  }
  return 0;
}

// Takes c, or x, y, c, each optionally followed by a style and then an id. Everything is validated
// and sized before the list is touched.
int Cells(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool) {
  int64_t n = nIn;
  if (n < 1 || ZIA_CheckArgTypes(ctx, n, "$R*") != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  const int64_t nAll = n;
  auto depth = [nAll](int64_t k) { return nAll - 1 - k; };

  TVStyle_struct initial;
  TVInitStyle(&initial);
  // The second argument tells the two forms apart: a style there means the first argument is c
  // itself, anything else means x and y come first.
  const bool withXY = n >= 2 && !TVIsStyleArg(ctx, depth(1));
  if (withXY && n < 3) return ZIA_ERR_TOO_FEW_INPUTS;
  const int64_t cAt = withXY ? 2 : 0;
  const int64_t styleAt = cAt + 1;
  // An id is recognised by count alone, so it can only follow a style: five arguments with x and
  // y, three without.
  const bool hasId = n >= (withXY ? 5 : 3);
  if (hasId && ZIA_GetReal(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  const int64_t nUsed = hasId ? n - 1 : n;
  if (nUsed > styleAt + 1) return ZIA_ERR_TOO_MANY_INPUTS;

  TVMatrixArg c, x, y;
  if (int code = TVGetMatrixArg(ctx, depth(cAt), &c)) return code;
  int64_t flags = 0;
  if (withXY) {
    if (int code = TVGetMatrixArg(ctx, depth(0), &x)) return code;
    if (int code = TVGetMatrixArg(ctx, depth(1), &y)) return code;
    if (int code = CoordinateFlag(x, c, c.cols, kCellsXVector, kCellsXMatrix, &flags)) return code;
    if (int code = CoordinateFlag(y, c, c.rows, kCellsYVector, kCellsYMatrix, &flags)) return code;
  }
  TVStyle_struct style = initial;
  // This line style holds only when no style record is supplied, since a style argument is decoded
  // from the untouched initial style and its first record then replaces this one whole.
  style.lineStyle = 0;
  if (nUsed > styleAt) {
    TVStyle_struct* records = nullptr;
    int64_t count = 0;
    if (int code = TVDecodeStyleArg(ctx, depth(styleAt), &initial, &records, &count)) return code;
    if (count > 0) style = records[0];
    // The decoded records may have moved the matrices.
    if (int code = TVGetMatrixArg(ctx, depth(cAt), &c)) return code;
    if (withXY) {
      if (int code = TVGetMatrixArg(ctx, depth(0), &x)) return code;
      if (int code = TVGetMatrixArg(ctx, depth(1), &y)) return code;
    }
  }

  const int64_t cells = c.Count();
  // A count of 0 means the coordinate is absent and takes no room. For a 3 x 4 c with vector x and
  // y the payload is 4 + 3 + 12 + 4 + 3 = 26 doubles.
  const int64_t xCount = (flags & kCellsXMatrix) ? cells : (flags & kCellsXVector) ? c.cols : 0;
  const int64_t yCount = (flags & kCellsYMatrix) ? cells : (flags & kCellsYVector) ? c.rows : 0;
  const int64_t payload = TVRoomAdd(TV_SHORT_STYLE_DOUBLES + 3, TVRoomAdd(cells, TVRoomAdd(xCount, yCount)));
  int64_t position = *t->position;
  if (!RoomFor(t, position, TVRoomAdd(TV_EL_HEADER_DOUBLES, payload)))
    return TVPlotOverflow(ctx, position, TVRoomAdd(TV_EL_HEADER_DOUBLES, payload));
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;

  TVPutElementHeader(t->list, position, TV_EL_CELLS, TVElementId(id), 0, payload);
  TVSetStyleInPlotData(t->list, position, &style, true);
  double* p = t->list + position + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
  p[0] = double(flags);
  p[1] = double(c.rows);
  p[2] = double(c.cols);
  double* to = p + 3;
  // The limits below are taken from the copies in the list, so xs and ys mark where each block
  // starts before the write pointer moves on.
  const double* xs = to;
  if (xCount) std::copy(x.re, x.re + xCount, to), to += xCount;
  const double* ys = to;
  if (yCount) std::copy(y.re, y.re + yCount, to), to += yCount;
  std::copy(c.re, c.re + cells, to);
  *t->position = position + TV_EL_HEADER_DOUBLES + payload;

  // An empty c still adds an element but leaves the limits alone. Missing coordinates count as 1
  // to columns and 1 to rows, and x and y go in separate calls because their counts can differ.
  if (cells > 0) {
    const double xRange[2] = {1, double(c.cols)}, yRange[2] = {1, double(c.rows)};
    TVExpandLimits(t->scale, xCount ? xs : xRange, nullptr, nullptr, xCount ? xCount : 2);
    TVExpandLimits(t->scale, nullptr, yCount ? ys : yRange, nullptr, yCount ? yCount : 2);
  }
  return ZIA_RemoveObjects(ctx, 0, nAll);
}

// --- Colour maps ------------------------------------------------------------------------------------------

// Calls visit(index, n) for every element header from the list's start, across segments, stopping at a
// header whose length does not fit the list.
template <typename Visit>
void WalkHeaders(const double* list, int64_t length, Visit visit) {
  int64_t at = 0;
  while (at >= 0 && length - at >= TV_EL_HEADER_DOUBLES) {
    // The length is read before the visit and used after it, so a visitor may overwrite the
    // element it is given, as the compaction in TVXF_ColorMap does, provided it leaves the
    // following header intact.
    const int64_t n = TVListInt(list[at + TV_EL_N_AT]);
    if (n < 0 || n > length - at - TV_EL_HEADER_DOUBLES) return;
    visit(at, TVListInt(list[at + TV_EL_KIND_AT]), n);
    at += TV_EL_HEADER_DOUBLES + n;
  }
}

// Later matches overwrite found, so the last readable colour map of the whole list wins, whichever
// segment it is in. With none, the result is an empty array.
int QueryColorMap(ZIAContext* ctx, const TVCommandTarget* t) {
  const double* list = t->list;
  int64_t found = -1;
  WalkHeaders(list, *t->position, [&](int64_t at, int64_t kind, int64_t) {
    if (kind != TV_EL_COLORMAP) return;
    TVElementRef ref;
    TVColormapView view;
    if (TVElementAt(list, *t->position, at, &ref) && TVReadColormap(ref, &view)) found = at;
  });
  if (found < 0) return ZIA_PushEmptyArray(ctx);
  TVElementRef ref;
  TVColormapView view;
  // Both calls already succeeded on this element during the walk, so their results need no second
  // test.
  TVElementAt(list, *t->position, found, &ref);
  TVReadColormap(ref, &view);
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, view.count, 3, &re, nullptr)) return code;
  for (int64_t i = 0; i < view.count; ++i) {
    // The list keeps three separate colour runs while the matrix is stored row by row, so entry i
    // fills re[3 * i] to re[3 * i + 2].
    re[3 * i] = view.red[i];
    re[3 * i + 1] = view.green[i];
    re[3 * i + 2] = view.blue[i];
  }
  return 0;
}

}  // namespace

// Wraps to a byte instead of clamping: 258.4 gives 2 and -127.9 gives 129. NaN and infinities give
// 0. The remainder is taken while still a double because converting an out-of-range double to
// uint8_t is undefined.
uint8_t TVLowByteOfTrunc(double v) {
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 256.0);
  if (m < 0) m += 256;
  return uint8_t(m);
}

int TVXF_Image(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  // The worker changes the stack only to take a named id before it fails: without named arguments it runs on
  // the arguments themselves, sparing a copy of what may be a large image.
  if (nIn >= 0 && ZIA_DESC_WORDS * nIn <= ctx->descUsed && ZIA_CountNamedArguments(ctx, nIn) == 0)
    return Images(ctx, nIn, t, false);
  return TVRunOnArgumentCopies(ctx, nIn, t, false, Images);
}

int TVXF_PColor(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  return TVRunOnArgumentCopies(ctx, nIn, t, false, Cells);
}

// Without arguments this is a query, or does nothing when no output is wanted. With one it
// replaces the current segment's colour maps by the given rows of red, green and blue, appended at
// the list's end.
int TVXF_ColorMap(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool wantOutput) {
  if (nIn == 0) return wantOutput ? QueryColorMap(ctx, t) : 0;
  if (nIn != 1) return ZIA_ERR_TOO_MANY_INPUTS;
  TVMatrixArg map;
  double* im = nullptr;
  double* re = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &map.rows, &map.cols, &re, &im) != 0 || im) return ZIA_ERR_WRONG_ARG_TYPE;
  map.re = re;
  // An empty map is accepted whatever its column count and is stored as an element with a count of
  // 0.
  if (map.rows > 0 && map.cols != 3) return ZIA_ERR_BAD_SIZE;
  // Written as a negated range test so that NaN is refused too.
  for (int64_t k = 0; k < map.Count(); ++k)
    if (!(map.re[k] >= 0 && map.re[k] <= 1)) return ZIA_ERR_OUT_OF_RANGE_ARG;
  const int64_t count = map.rows;

  // The current segment starts at the last subplot start; its colour maps go, the rest moving down.
  double* list = t->list;
  const int64_t length = *t->position;
  // Without a subplot start segment stays -1 and nothing is removed.
  int64_t segment = -1, removed = 0;
  WalkHeaders(list, length, [&](int64_t at, int64_t kind, int64_t) {
    if (kind == TV_EL_SUBPLOT_START) segment = at;
  });
  WalkHeaders(list, length, [&](int64_t at, int64_t kind, int64_t n) {
    if (segment >= 0 && at > segment && kind == TV_EL_COLORMAP) removed += TV_EL_HEADER_DOUBLES + n;
  });
  // A map of 64 colours takes 4 + 1 + 192 = 197 doubles. The room test credits the space about to
  // be freed and runs before anything moves, so an overflow leaves the list as it was.
  const int64_t element = TVRoomAdd(TV_EL_HEADER_DOUBLES + 1, TVRoomMul(3, count));
  if (!RoomFor(t, length - removed, element)) return TV_ERR_PLOT_OVERFLOW;

  int64_t position = length;
  if (removed > 0) {
    // The same walk as above, so it meets exactly the elements counted.
    int64_t to = segment;
    // Kept elements slide down over the removed ones. Since to never passes at, a move ends at or
    // before the next header, which the walk still has to read; source and target may overlap,
    // hence memmove.
    WalkHeaders(list, length, [&](int64_t at, int64_t kind, int64_t n) {
      if (at < segment || (at > segment && kind == TV_EL_COLORMAP)) return;
      const int64_t step = TV_EL_HEADER_DOUBLES + n;
      if (to != at) std::memmove(list + to, list + at, size_t(step) * sizeof(double));
      to += step;
    });
    position = to;
  }
  if (int code = TVStartListIfEmpty(list, t->capacity, &position, t->scale)) return code;
  // The negative id keeps the colour map out of the hit test.
  TVPutElementHeader(list, position, TV_EL_COLORMAP, -1, -1, element - TV_EL_HEADER_DOUBLES);
  double* p = list + position + TV_EL_HEADER_DOUBLES;
  p[0] = double(count);
  for (int64_t i = 0; i < count; ++i) {
    // Rows become three runs: for two colours the payload is 2, r0, r1, g0, g1, b0, b1.
    p[1 + i] = map.re[3 * i];
    p[1 + count + i] = map.re[3 * i + 1];
    p[1 + 2 * count + i] = map.re[3 * i + 2];
  }
  *t->position = position + element;
  // When an output is wanted, the argument is left on the stack to serve as the result.
  return wantOutput ? 0 : ZIA_RemoveObjects(ctx, 0, 1);
}
