#include "numerics/zia_interpolate.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numbers>

#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int64_t kMaxDims = 16;

enum Method { kNearest, kLinear, kCubic, kShapePreserving, kPrevious, kNext };

// The options on top of the data arguments: an extrapolation value after a method, and the method.
struct Options {
  int64_t nData = 0;
  Method method = kLinear;
  double extrapRe = kNaN, extrapIm = 0;
};

// Whether the sample method takes the second sample of the interval from xl to xr (in either order) that holds
// z: nearest takes the closer (the first on a tie), previous the one of the largest coordinate not above z,
// next the one of the smallest coordinate not below z, whichever way the coordinates run.
bool TakesUpperSample(Method method, double xl, double xr, double z) {
  const bool increasing = xl <= xr;
  switch (method) {
    case kNearest: return std::fabs(xr - z) < std::fabs(z - xl);
    case kPrevious: return increasing ? z >= xr : z < xl;
    case kNext: return increasing ? z > xl : z <= xr;
    default: return false;
  }
}

int ReadOptions(ZIAContext* ctx, int64_t nIn, bool nDimensional, Options* o) {
  int64_t depth = 0;
  if (nIn >= 2 && ZIA_IsCharArray(ctx, 1)) {
    if (ZIA_GetComplex(ctx, 0, &o->extrapRe, &o->extrapIm) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
    depth = 1;
  }
  if (nIn > depth && ZIA_IsCharArray(ctx, depth)) {
    // A method's name, a prefix naming one method, or its one-character code; the empty text is linear.
    static constexpr ZIAOptionWord kMethods[] = {
        {"", kLinear},       {"linear", kLinear},     {"l", kLinear},     {"1", kLinear},
        {"nearest", kNearest}, {"n", kNearest},       {"0", kNearest},    {"cubic", kCubic},
        {"c", kCubic},       {"3", kCubic},           {"pchip", kShapePreserving}, {"p", kShapePreserving},
        {"previous", kPrevious}, {"<", kPrevious},    {"next", kNext},    {">", kNext}};
    int method = kLinear;
    const char* name = nDimensional ? "interpn" : "interp1";
    if (int code = ZIAMatchOptionWord(ctx, depth, name, kMethods, std::size(kMethods), &method)) return code;
    o->method = Method(method);
    if (nDimensional && (o->method == kCubic || o->method == kShapePreserving))
      return ZIAUnknownOptionAt(ctx, depth, name);
    ++depth;
  }
  o->nData = nIn - depth;
  // The data arguments as doubles (their values unchanged), from the deepest.
  for (int64_t d = depth; d < nIn; ++d)
    if (int code = ZIA_NumToFloat(ctx, d, false, nullptr))
      return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  return ZIA_OK;
}

struct DoubleArray {
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS] = {};
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
  bool IsVector() const { return nDims == 2 && (dims[0] == 1 || dims[1] == 1); }
};

int ReadArray(ZIAContext* ctx, int64_t depth, DoubleArray* a) {
  if (ZIA_GetDoubleArray(ctx, depth, &a->nDims, a->dims, &a->count, &a->re, &a->im) != ZIA_OK)
    return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_OK;
}

int Unsorted(ZIAContext* ctx) {
  static constexpr char kId[] = "ZIA:unsorted";
  static constexpr char kMessage[] = "Coordinates are not monotonic";
  return ZIA_ThrowError(ctx, kId, sizeof kId - 1, kMessage, sizeof kMessage - 1);
}

// Non-decreasing or non-increasing.
bool Monotonic(const double* x, int64_t n) {
  bool up = true, down = true;
  for (int64_t i = 1; i < n; ++i) {
    up = up && x[i] >= x[i - 1];
    down = down && x[i] <= x[i - 1];
  }
  return up || down;
}

// The interval of z in coordinates x of n >= 2 entries: lo with x(lo) <= z (>= for decreasing x), at most
// n - 2; false when z lies outside or is NaN.
bool FindInterval(const double* x, int64_t n, double z, int64_t* lo) {
  const bool increasing = x[0] <= x[n - 1];
  if (increasing ? !(x[0] <= z && z <= x[n - 1]) : !(x[n - 1] <= z && z <= x[0])) return false;
  int64_t l = 0, h = n - 1;
  while (l < h) {
    const int64_t mid = (l + h) / 2;
    if (increasing ? z < x[mid] : z > x[mid]) {
      h = mid;
    } else {
      if (mid == l) break;
      l = mid;
    }
  }
  *lo = l;
  return true;
}

// One line of samples: n values `stride` apart, with their coordinates (null: 1, 2, ..., n).
struct Line {
  const double* x;
  const double* y;
  int64_t n;
  int64_t stride;
  double Y(int64_t i) const { return y[i * stride]; }
  double X(int64_t i) const { return x ? x[i] : double(i + 1); }
};

// The cubic Hermite value in the interval lo of a line at offset s, for one part of the data.
double Cubic(const Line& L, int64_t lo, double s, bool shapePreserving) {
  const double xl = L.X(lo), xr = L.X(lo + 1), h = xr - xl;
  const double y0 = L.Y(lo), y1 = L.Y(lo + 1);
  if (h == 0) return y1;  // repeated coordinates: the sample there
  const double o = (y1 - y0) / h;
  // A neighbour at zero spacing counts as no neighbour, as at the ends of the data.
  const double w = lo >= 1 ? xl - L.X(lo - 1) : 0;
  const double v = lo + 2 < L.n ? L.X(lo + 2) - xr : 0;
  const bool before = lo >= 1 && w != 0, after = lo + 2 < L.n && v != 0;
  const double p = before ? (y0 - L.Y(lo - 1)) / w : 0;
  const double u = after ? (L.Y(lo + 2) - y1) / v : 0;
  double g = 0, hh = 0;
  if (after) {
    g = (o - u) / 2;
    if (shapePreserving && !(u * o > 0)) g = o;
  }
  if (before) {
    hh = (p - o) / 2;
    if (shapePreserving && !(p * o > 0)) hh = -o;
  }
  if (after && !before) hh = g / 2;
  if (before && !after) g = hh / 2;
  return y0 + ((((hh - g) / (h * h)) * s + (g - 2 * hh) / h) * s + o + hh) * s;
}

// The value of one part (real or imaginary) of a line at z, given its interval.
double Interpolate(const Line& L, int64_t lo, double z, Method method) {
  const double xl = L.X(lo), xr = L.X(lo + 1);
  switch (method) {
    case kNearest:
    case kPrevious:
    case kNext: return TakesUpperSample(method, xl, xr, z) ? L.Y(lo + 1) : L.Y(lo);
    case kLinear: {
      const double h = xr - xl;
      if (h == 0) return L.Y(lo + 1);  // repeated coordinates: the sample there, not 0/0
      const double t = (z - xl) / h;
      return L.Y(lo + 1) * t + L.Y(lo) * (1 - t);
    }
    default: return Cubic(L, lo, z - xl, method == kShapePreserving);
  }
}

// The interval of z in a line, or false for the extrapolation value.
bool LineInterval(const Line& L, double z, int64_t* lo) {
  if (L.n < 2) return false;
  if (L.x) return FindInterval(L.x, L.n, z, lo);
  if (!(z >= 1 && z <= double(L.n))) return false;
  *lo = int64_t(std::min(std::floor(z), double(L.n - 1))) - 1;
  return true;
}

// Pushes a double array of the given shape, complex on request.
int PushResult(ZIAContext* ctx, int64_t nDims, const int64_t* dims, bool complex, double** re, double** im) {
  return ZIA_PushDoubleArray(ctx, nDims, dims, re, complex ? im : nullptr);
}

// The element index of subscripts in the language's order: dimension 2 fastest, then 1, then 3, 4, ...
int64_t LinearIndex(int64_t nDims, const int64_t* dims, const int64_t* sub) {
  if (nDims <= 1) return sub[0];
  int64_t index = 0;
  for (int64_t k = nDims - 1; k >= 2; --k) index = index * dims[k] + sub[k];
  index = index * dims[0] + sub[0];
  return index * dims[1] + sub[1];
}

}  // namespace

int XF_Interp1(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  Options o;
  if (int code = ReadOptions(ctx, nIn, false, &o)) return code;
  if (o.nData < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (o.nData > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  const int64_t top = nIn - o.nData;  // depth of xi
  DoubleArray x, y, xi;
  const bool explicitX = o.nData == 3;
  if (explicitX && ReadArray(ctx, top + 2, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (ReadArray(ctx, top + 1, &y) || ReadArray(ctx, top, &xi)) return ZIA_ERR_WRONG_ARG_TYPE;
  // Lines of samples along the first dimension (a vector is one line).
  const bool vectorY = y.IsVector();
  int64_t dim = 0;
  const ZIAAlongDim along = vectorY ? ZIAAlongDim{1, 1, y.count} : ZIAArrayAlongDim(y.nDims, y.dims, &dim);
  const int64_t r = along.length;
  if (explicitX && x.count != r) return ZIA_ERR_BAD_DIM;
  if (explicitX && !Monotonic(x.re, r)) return Unsorted(ctx);
  // The points: shared by every line (a scalar or vector xi), or one column of xi per line.
  int64_t rNDims = 0, rDims[ZIA_MAX_SIZE_DIMS];
  const bool shared = xi.count == 1 || xi.IsVector();
  if (vectorY) {
    if (!shared) return ZIA_ERR_BAD_DIM;
    rNDims = xi.nDims;
    for (int64_t k = 0; k < rNDims; ++k) rDims[k] = xi.dims[k];
  } else if (shared) {
    rNDims = y.nDims;
    for (int64_t k = 0; k < rNDims; ++k) rDims[k] = y.dims[k];
    rDims[0] = xi.count;
  } else {
    if (xi.nDims != y.nDims) return ZIA_ERR_BAD_DIM;
    for (int64_t k = 1; k < y.nDims; ++k)
      if (xi.dims[k] != y.dims[k]) return ZIA_ERR_BAD_DIM;
    rNDims = xi.nDims;
    for (int64_t k = 0; k < rNDims; ++k) rDims[k] = xi.dims[k];
  }
  const bool complex = y.im != nullptr || o.extrapIm != 0;
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = PushResult(ctx, rNDims, rDims, complex, &outRe, &outIm)) return code;
  const int64_t points = vectorY ? xi.count : rDims[0];
  for (int64_t b = 0; b < along.nOuter; ++b) {
    for (int64_t s = 0; s < along.stride; ++s) {
      const int64_t yStart = b * r * along.stride + s;
      const int64_t rStride = vectorY ? 1 : along.stride;
      const int64_t rStart = vectorY ? 0 : b * points * along.stride + s;
      const Line re{explicitX ? x.re : nullptr, y.re + yStart, r, along.stride};
      const Line im{re.x, y.im ? y.im + yStart : nullptr, r, along.stride};
      for (int64_t k = 0; k < points; ++k) {
        const int64_t at = rStart + k * rStride;
        const double z = shared ? xi.re[k] : xi.re[at];
        int64_t lo = 0;
        if (!LineInterval(re, z, &lo)) {
          outRe[at] = o.extrapRe;
          if (outIm) outIm[at] = o.extrapIm;
          continue;
        }
        outRe[at] = Interpolate(re, lo, z, o.method);
        if (outIm) outIm[at] = y.im ? Interpolate(im, lo, z, o.method) : 0;
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_InterpN(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  Options o;
  if (int code = ReadOptions(ctx, nIn, true, &o)) return code;
  const int64_t m = o.nData;
  if (m > 2 * kMaxDims + 1) return ZIA_ERR_BAD_DIM;
  const int64_t n = m / 2;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  const int64_t top = nIn - m;  // depth of the last query array
  DoubleArray x[kMaxDims], v, q[kMaxDims];
  for (int64_t k = 0; k < n; ++k) {
    if (ReadArray(ctx, top + m - 1 - k, &x[k]) || ReadArray(ctx, top + n - 1 - k, &q[k])) return ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (ReadArray(ctx, top + n, &v)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (v.nDims > 2 && v.nDims > n) return ZIA_ERR_BAD_DIM;
  if (n == 1) {
    if (v.count != x[0].count) return ZIA_ERR_BAD_SIZE;
  } else {
    for (int64_t k = 0; k < n; ++k)
      if (x[k].count != (k < v.nDims ? v.dims[k] : 1)) return ZIA_ERR_BAD_SIZE;
  }
  for (int64_t k = 1; k < n; ++k) {
    if (q[k].nDims != q[0].nDims) return ZIA_ERR_BAD_SIZE;
    for (int64_t d = 0; d < q[0].nDims; ++d)
      if (q[k].dims[d] != q[0].dims[d]) return ZIA_ERR_BAD_SIZE;
  }
  for (int64_t k = 0; k < n; ++k)
    if (x[k].count >= 2 && !Monotonic(x[k].re, x[k].count)) return Unsorted(ctx);
  const bool complex = v.im != nullptr || o.extrapIm != 0;
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = PushResult(ctx, q[0].nDims, q[0].dims, complex, &outRe, &outIm)) return code;
  // v's shape padded with ones up to n dimensions, for the subscript conversion.
  int64_t vDims[kMaxDims];
  for (int64_t k = 0; k < n; ++k) vDims[k] = k < v.nDims ? v.dims[k] : 1;
  const int64_t vNDims = n == 1 ? 1 : n;
  for (int64_t j = 0; j < q[0].count; ++j) {
    int64_t lo[kMaxDims];
    double z[kMaxDims];
    bool inside = true;
    for (int64_t k = 0; k < n && inside; ++k) {
      z[k] = q[k].re[j];
      inside = x[k].count >= 2 && FindInterval(x[k].re, x[k].count, z[k], &lo[k]);
    }
    if (!inside) {
      outRe[j] = o.extrapRe;
      if (outIm) outIm[j] = o.extrapIm;
      continue;
    }
    int64_t sub[kMaxDims];
    if (o.method != kLinear) {
      for (int64_t k = 0; k < n; ++k) {
        const double* xk = x[k].re;
        sub[k] = lo[k] + (TakesUpperSample(o.method, xk[lo[k]], xk[lo[k] + 1], z[k]) ? 1 : 0);
      }
      const int64_t at = LinearIndex(vNDims, vDims, sub);
      outRe[j] = v.re[at];
      if (outIm) outIm[j] = v.im ? v.im[at] : 0;
      continue;
    }
    // Multilinear: the 2^n corners of the cell, each weighted by the opposite sub-box.
    double sumRe = 0, sumIm = 0;
    for (int64_t corner = 0; corner < (int64_t(1) << n); ++corner) {
      double weight = 1;
      for (int64_t k = 0; k < n; ++k) {
        const double* xk = x[k].re;
        const bool upper = (corner >> k) & 1;
        sub[k] = lo[k] + (upper ? 1 : 0);
        weight *= (upper ? z[k] - xk[lo[k]] : xk[lo[k] + 1] - z[k]) / (xk[lo[k] + 1] - xk[lo[k]]);
      }
      const int64_t at = LinearIndex(vNDims, vDims, sub);
      sumRe += weight * v.re[at];
      if (v.im) sumIm += weight * v.im[at];
    }
    outRe[j] = sumRe;
    if (outIm) outIm[j] = sumIm;
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_Unwrap(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  double tol = kPi;
  int64_t dim = -1;
  if (nIn >= 3)
    if (int code = ZIAReadDimArg(ctx, 0, "unwrap", &dim)) return code;
  if (nIn >= 2) {
    const int64_t depth = nIn - 2;
    int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &count, &re, &im) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
    if (count > 1) return ZIA_ERR_NON_SCALAR_ARG;
    if (count == 1) tol = std::max(re[0], kPi);
  }
  DoubleArray p;
  if (ReadArray(ctx, nIn - 1, &p) || p.im) return ZIA_ERR_WRONG_ARG_TYPE;
  const ZIAAlongDim along = ZIAArrayAlongDim(p.nDims, p.dims, &dim);
  for (int64_t b = 0; b < along.nOuter; ++b) {
    for (int64_t s = 0; s < along.stride; ++s) {
      double* line = p.re + b * along.length * along.stride + s;
      for (int64_t k = 1; k < along.length; ++k) {
        const double g = line[(k - 1) * along.stride];
        double& h = line[k * along.stride];
        if (std::fabs(h - g) > tol) h += kTwoPi * std::floor((g - h) / kTwoPi + 0.5);
      }
    }
  }
  return nIn > 1 ? ZIA_RemoveObjects(ctx, 0, nIn - 1) : ZIA_OK;
}

// --- Calendar --------------------------------------------------------------------------------------------------

bool ZIAJulianDay(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, double second,
                  double* outJd) {
  // The integer steps, each checked: a date whose steps overflow has no day number.
  bool overflow = false;
  const auto add = [&](int64_t x, int64_t y) {
    int64_t r = 0;
    overflow |= __builtin_add_overflow(x, y, &r);
    return r;
  };
  const auto mul = [&](int64_t x, int64_t y) {
    int64_t r = 0;
    overflow |= __builtin_mul_overflow(x, y, &r);
    return r;
  };
  const int64_t a = add(month, -14);
  const int64_t y = add(year, a / 12);
  const int64_t monthPart = mul(367, add(add(month, -2), -(12 * (a / 12)))) / 12;  // 12 * (a / 12) is within a
  const int64_t yearPart = add(mul(1461, y), 7012800) / 4;
  const int64_t centuryPart = mul(3, add(y, 4900) / 100) / 4;
  const int64_t n = add(add(add(day, yearPart), monthPart), -centuryPart - 32075);
  if (overflow) return false;
  *outJd = double(n) - 0.5 + ((second / 60 + double(minute)) / 60 + double(hour)) / 24;
  return true;
}

bool ZIACalendarDate(double jd, double out[6]) {
  int64_t d = 0;
  if (!ZIATruncToInt(std::floor(jd + 0.5), &d)) return false;  // NaN, infinities, beyond the signed word
  // The time of day rounded to 0.1 ms first, then split, so a second never reads 60: a carry into the
  // next day moves the date. The fraction lies in [0, 1].
  int64_t ticks = ZIATruncToIntSaturated(std::floor((jd - double(d) + 0.5) * 864000000.0 + 0.5));
  if (ticks >= 864000000) {
    ticks -= 864000000;
    ++d;
  }
  if (d < ZIA_FIRST_CALENDAR_DAY || d > ZIA_LAST_CALENDAR_DAY) return false;
  const int64_t n = (4 * d + 274276) / 146097;
  d = d + 68569 - (146097 * n + 3) / 4;
  const int64_t i = (4000 * d + 4000) / 1461001;
  d = d + 31 - (1461 * i) / 4;
  const int64_t j = (80 * d) / 2447;
  const int64_t day = d - (2447 * j) / 80;
  const int64_t l = (80 * d) / 26917;
  const int64_t month = j - 12 * l + 2;
  const int64_t year = l + i + 100 * n - 4900;
  out[0] = double(year);
  out[1] = double(month);
  out[2] = double(day);
  out[3] = double(ticks / 36000000);
  out[4] = double((ticks / 600000) % 60);
  out[5] = double(ticks % 600000) / 10000;
  return true;
}

int XF_cal2julian(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t parts[5] = {0, 0, 1, 0, 0};
  double second = 0;
  if (nIn == 1) {
    DoubleArray v;
    if (ZIA_NumToFloat(ctx, 0, false, nullptr) != ZIA_OK || ReadArray(ctx, 0, &v)) return ZIA_ERR_WRONG_ARG_TYPE;
    if (v.count < 3 || v.count > 6) return ZIA_ERR_BAD_SIZE;
    for (int64_t k = 0; k < v.count && k < 5; ++k)
      if (!ZIATruncToInt(v.re[k], &parts[k])) return ZIA_ERR_OUT_OF_RANGE_ARG;
    if (v.count == 6) second = v.re[5];
  } else {
    if (nIn < 3) return ZIA_ERR_TOO_FEW_INPUTS;
    for (int64_t k = 0; k < nIn && k < 5; ++k)
      if (int code = ZIA_GetInt(ctx, nIn - 1 - k, false, &parts[k])) return code;
    if (nIn == 6)
      if (int code = ZIA_GetReal(ctx, 0, &second)) return code;
  }
  double jd = 0;
  if (!ZIAJulianDay(parts[0], parts[1], parts[2], parts[3], parts[4], second, &jd)) return ZIA_ERR_OUT_OF_RANGE_ARG;
  double* out = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, 1, &out, nullptr)) return code;
  *out = jd;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_julian2cal(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im) != ZIA_OK || im) return ZIA_ERR_WRONG_ARG_TYPE;
  if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
  double date[6];
  if (!ZIACalendarDate(re[0], date)) return ZIA_ERR_OUT_OF_RANGE_ARG;
  if (nOut <= 1) {
    double* row = nullptr;
    if (int code = ZIA_PushMatrix(ctx, 1, 6, &row, nullptr)) return code;
    for (int k = 0; k < 6; ++k) row[k] = date[k];
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  const int64_t n = nOut > 6 ? 6 : nOut;
  for (int64_t k = n - 1; k >= 0; --k) {
    double* out = nullptr;
    if (int code = ZIA_PushMatrix(ctx, 1, 1, &out, nullptr)) {
      if (n - 1 - k > 0) ZIA_RemoveObjects(ctx, 0, n - 1 - k);
      return code;
    }
    *out = date[k];
  }
  return ZIA_RemoveObjects(ctx, n, 1);
}

void ZIABindInterpolationRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_INTERP1, XF_Interp1},       {ZIA_UR_INTERPN, XF_InterpN},
      {ZIA_UR_UNWRAP, XF_Unwrap},         {ZIA_UR_CAL2JULIAN, XF_cal2julian},
      {ZIA_UR_JULIAN2CAL, XF_julian2cal},
  };
  ZIA_BindUpperRows(kRows);
}
