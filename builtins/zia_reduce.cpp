// Reductions along one dimension: sum, prod, mean, median, var, std, moment, skewness, kurtosis, any and
// all. Every routine decides everything that can fail, room included, before it pushes its result, and
// only then removes its arguments, so a failure leaves the stack as it was.
#include "builtins/zia_reduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/zia_arith.h"
#include "builtins/zia_elementwise.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_reduce_walk.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_value.h"

namespace {

// --- sum, prod and mean -----------------------------------------------------------------------------------

// Sums (Product false) or products of every line. A line of stride 1 is summed pairwise (ZIAVecSum) or
// multiplied left to right from 1 in a register; wider strides accumulate whole rows of lines at once, left
// to right from 0 or 1 (one vector operation a row), so the input is read in storage order either way.
template <bool Product>
void AccumulateLines(const double* x, const ZIAAlongDim& w, double* out) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    const double* block = x + b * n * st;
    double* o = out + b * st;
    if (st == 1) {
      if constexpr (Product) {
        double acc = 1.0;
        for (int64_t k = 0; k < n; ++k) acc *= block[k];
        *o = acc;
      } else {
        *o = ZIAVecSum(block, n);
      }
      continue;
    }
    for (int64_t s = 0; s < st; ++s) o[s] = Product ? 1.0 : 0.0;
    ZIAVecFoldRows(Product ? '*' : '+', block, n, st, o);
  }
}

// Complex products of every line, left to right from 1 + 0i.
void ComplexProductLines(const double* re, const double* im, const ZIAAlongDim& w, double* outRe, double* outIm) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    const int64_t first = b * n * st;
    double* oRe = outRe + b * st;
    double* oIm = outIm + b * st;
    for (int64_t s = 0; s < st; ++s) oRe[s] = 1.0, oIm[s] = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      const double* xRe = re + first + k * st;
      const double* xIm = im + first + k * st;
      for (int64_t s = 0; s < st; ++s) {
        const double r = oRe[s], i = oIm[s];
        oRe[s] = r * xRe[s] - i * xIm[s];
        oIm[s] = r * xIm[s] + i * xRe[s];
      }
    }
  }
}

// --- Statistics of one line -------------------------------------------------------------------------------

// A line: n elements p[k * stride], imaginary parts at the same offsets from im (null when real).
struct Line {
  const double* re;
  const double* im;
  int64_t stride;
  int64_t n;
  double Re(int64_t k) const { return re[k * stride]; }
  double Im(int64_t k) const { return im[k * stride]; }
};

struct Complex {
  double re, im;
};

inline Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

inline Complex Quotient(Complex x, Complex y) {
  Complex q;
  ZIAComplexQuotient<double, true>(x.re, x.im, y.re, y.im, &q.re, &q.im);
  return q;
}

// The sum of a line's real (or imaginary) parts as sum adds it.
double LineSum(const double* p, int64_t stride, int64_t n) {
  if (stride == 1) return ZIAVecSum(p, n);
  double s = 0;
  for (int64_t k = 0; k < n; ++k) s += p[k * stride];
  return s;
}

Complex LineMean(const Line& x) {
  const double re = LineSum(x.re, x.stride, x.n), im = x.im ? LineSum(x.im, x.stride, x.n) : 0.0;
  return {re / double(x.n), im / double(x.n)};
}

// Sum of squared distances from the mean, divided by n - 1 or n; real for complex lines too. The result is
// v · 2^(2·scale): when a distance lies outside [2^-500, 2^500] every distance is divided by 2^scale first
// (exactly), so that its square neither overflows nor underflows where the variance itself would not.
double LineVar(const Line& x, bool byN, int* scale) {
  const Complex m = LineMean(x);
  double big = 0;
  for (int64_t k = 0; k < x.n; ++k) {
    const double dx = std::fabs(x.Re(k) - m.re), dy = x.im ? std::fabs(x.Im(k) - m.im) : 0.0;
    if (std::isfinite(dx) && dx > big) big = dx;
    if (std::isfinite(dy) && dy > big) big = dy;
  }
  *scale = big > 0x1p500 || (big != 0 && big < 0x1p-500) ? std::ilogb(big) : 0;
  double s = 0;
  if (*scale == 0 && !x.im) {  // the usual case: no scaling, the same sums
    for (int64_t k = 0; k < x.n; ++k) {
      const double d = x.Re(k) - m.re;
      s += d * d;
    }
    return s / double(byN ? x.n : x.n - 1);
  }
  for (int64_t k = 0; k < x.n; ++k) {
    const double dx = std::scalbn(x.Re(k) - m.re, -*scale), dy = x.im ? std::scalbn(x.Im(k) - m.im, -*scale) : 0.0;
    s += x.im ? dx * dx + dy * dy : dx * dx;
  }
  return s / double(byN ? x.n : x.n - 1);
}

double LineVar(const Line& x, bool byN) {
  int scale = 0;
  const double v = LineVar(x, byN, &scale);
  return std::scalbn(v, 2 * scale);
}

double LineStd(const Line& x, bool byN) {
  int scale = 0;
  const double v = LineVar(x, byN, &scale);
  return std::scalbn(std::sqrt(v), scale);
}

struct StatArgs {
  int selector;
  bool byN;       // var, std: divide by n
  int64_t order;  // moment
};

// var ('v') or std ('t') of the real lines of one block of stride > 1 (lines across the rows of storage),
// row after row in storage order: per line the same operations in the same order as LineVar, so the same bits.
// mean and big: `stride` scratch doubles each; out receives the block's results. A line whose distances need
// scaling is worked out again on its own by LineVar.
void VarLinesAcrossRows(const double* re, int64_t stride, int64_t n, const StatArgs& a, double* mean, double* big,
                        double* out) {
  for (int64_t s = 0; s < stride; ++s) mean[s] = big[s] = out[s] = 0;
  for (int64_t k = 0; k < n; ++k)
    for (int64_t s = 0; s < stride; ++s) mean[s] += re[k * stride + s];
  for (int64_t s = 0; s < stride; ++s) mean[s] /= double(n);
  for (int64_t k = 0; k < n; ++k) {
    for (int64_t s = 0; s < stride; ++s) {
      const double d = std::fabs(re[k * stride + s] - mean[s]);
      if (std::isfinite(d) && d > big[s]) big[s] = d;
    }
  }
  for (int64_t k = 0; k < n; ++k) {
    for (int64_t s = 0; s < stride; ++s) {
      const double d = re[k * stride + s] - mean[s];
      out[s] += d * d;
    }
  }
  const double divisor = double(a.byN ? n : n - 1);
  for (int64_t s = 0; s < stride; ++s) {
    if (big[s] > 0x1p500 || (big[s] != 0 && big[s] < 0x1p-500)) {
      const Line line{re + s, nullptr, stride, n};
      out[s] = a.selector == 'v' ? LineVar(line, a.byN) : LineStd(line, a.byN);
    } else {
      out[s] /= divisor;
      if (a.selector == 't') out[s] = std::sqrt(out[s]);
    }
  }
}

// Sum of |x - m|^q with the sign of x - m for odd q (real lines).
double SignedPowerSum(const Line& x, double m, int64_t q) {
  double s = 0;
  const bool odd = q % 2 != 0;
  for (int64_t k = 0; k < x.n; ++k) {
    const double d = x.Re(k) - m;
    const double t = std::pow(std::fabs(d), double(q));
    s += odd && d < 0 ? -t : t;
  }
  return s;
}

Complex LineMoment(const Line& x, int64_t q) {
  if (q == 0) return {1, 0};
  if (q == 1) return {0, 0};
  const Complex m = LineMean(x);
  if (!x.im) return {SignedPowerSum(x, m.re, q) / double(x.n), 0};
  Complex s{0, 0};
  for (int64_t k = 0; k < x.n; ++k) {
    const double dx = x.Re(k) - m.re, dy = x.Im(k) - m.im;
    const double r = std::exp(double(q) * ZIALogModulus(dx, dy)), theta = std::atan2(dy, dx);
    s.re += r * std::cos(double(q) * theta);
    s.im += r * std::sin(double(q) * theta);
  }
  return {s.re / double(x.n), s.im / double(x.n)};
}

// Skewness (Order 3) or kurtosis (Order 4).
template <int Order>
Complex LineShape(const Line& x) {
  const Complex m = LineMean(x);
  const double n = double(x.n);
  if (!x.im) {
    const double m2 = SignedPowerSum(x, m.re, 2) / n, s = SignedPowerSum(x, m.re, Order);
    return {(Order == 3 ? s / std::sqrt(m2 * m2 * m2) : s / (m2 * m2)) / n, 0};
  }
  Complex m2{0, 0}, s{0, 0};
  for (int64_t k = 0; k < x.n; ++k) {
    const Complex d{x.Re(k) - m.re, x.Im(k) - m.im};
    const Complex d2 = Mul(d, d), dq = Order == 3 ? Mul(d2, d) : Mul(d2, d2);
    m2.re += d2.re, m2.im += d2.im;
    s.re += dq.re, s.im += dq.im;
  }
  m2 = {m2.re / n, m2.im / n};
  Complex den;
  if (Order == 3) {
    Complex r;
    ZIAComplexSqrt(m2.re, m2.im, &r.re, &r.im);
    den = Mul(Mul(r, r), r);
  } else {
    den = Mul(m2, m2);
  }
  const Complex q = Quotient(s, den);
  return {q.re / n, q.im / n};
}

// Median of the real parts, selected in a scratch copy of the line; any NaN makes it NaN.
double LineMedian(const Line& x, double* scratch) {
  if (x.n == 1) return x.Re(0);
  for (int64_t k = 0; k < x.n; ++k) {
    scratch[k] = x.Re(k);
    if (std::isnan(scratch[k])) return scratch[k];
  }
  const int64_t half = x.n / 2;
  std::nth_element(scratch, scratch + half, scratch + x.n);
  const double upper = scratch[half];
  if (x.n % 2 != 0) return upper;
  const double lower = *std::max_element(scratch, scratch + half);  // the largest of the lower half
  return (lower + upper) * 0.5;
}

// One result element of a statistic other than sum, prod and mean.
Complex LineStatistic(const StatArgs& a, const Line& x, double* scratch) {
  switch (a.selector) {
    case 'd': return {LineMedian(x, scratch), 0};
    case 'v': return {LineVar(x, a.byN), 0};
    case 't': return {LineStd(x, a.byN), 0};
    case 'M': return LineMoment(x, a.order);
    case 'e': return LineShape<3>(x);
    default: return LineShape<4>(x);
  }
}

// The built-in a statistic's selector serves; null for no statistic.
const char* StatName(int selector) {
  switch (selector) {
    case 's': return "sum";
    case 'p': return "prod";
    case 'm': return "mean";
    case 'd': return "median";
    case 'v': return "var";
    case 't': return "std";
    case 'M': return "moment";
    case 'e': return "skewness";
    case 'k': return "kurtosis";
    default: return nullptr;
  }
}

int RoutineSumprod(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_sumprod(ctx, int(args[0]), args[1]);
}

int RoutineAllany(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_allany(ctx, int(args[0]), args[1]);
}

int RoutineMinmax(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_minmax(ctx, int(args[0]), args[1], args[2]);
}

int RoutineCumsumprod(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_cumsumprod(ctx, int(args[0]), args[1]);
}

// --- any and all ------------------------------------------------------------------------------------------

// Truth (nonzero, NaN included) of every element, ORed (any) or ANDed (all) along the lines. A line of
// stride 1 stops at its first deciding element; wider strides go row by row in storage order.
template <typename T>
void TruthLines(const void* re, const void* im, const ZIAAlongDim& w, bool all, uint8_t* out) {
  const int64_t n = w.length, st = w.stride;
  auto truth = [re, im](int64_t i) {
    return ZIALoadElement<T>(re, i) != T(0) || (im && ZIALoadElement<T>(im, i) != T(0));
  };
  for (int64_t b = 0; b < w.nOuter; ++b) {
    uint8_t* o = out + b * st;
    if (st == 1) {
      bool r = all;
      for (int64_t k = 0; k < n; ++k) {
        if (truth(b * n + k) != all) {
          r = !all;
          break;
        }
      }
      *o = uint8_t(r);
      continue;
    }
    for (int64_t s = 0; s < st; ++s) o[s] = all ? 1 : 0;
    for (int64_t k = 0; k < n; ++k) {
      const int64_t first = (b * n + k) * st;
      for (int64_t s = 0; s < st; ++s) {
        if (all) o[s] &= uint8_t(truth(first + s));
        else o[s] |= uint8_t(truth(first + s));
      }
    }
  }
}

void TruthLinesOfType(int64_t type, const void* re, const void* im, const ZIAAlongDim& w, bool all, uint8_t* out) {
  switch (type) {
    case ZIA_ELEM_DOUBLE: return TruthLines<double>(re, im, w, all, out);
    case ZIA_ELEM_INT8: case ZIA_ELEM_UINT8: return TruthLines<uint8_t>(re, nullptr, w, all, out);
    case ZIA_ELEM_INT16: case ZIA_ELEM_UINT16: return TruthLines<uint16_t>(re, nullptr, w, all, out);
    case ZIA_ELEM_INT32: case ZIA_ELEM_UINT32: return TruthLines<uint32_t>(re, nullptr, w, all, out);
    default: return TruthLines<uint64_t>(re, nullptr, w, all, out);
  }
}

}  // namespace

int MS_sumprod(ZIAContext* ctx, int selector, int64_t nIn) {
  if (!StatName(selector)) return ZIA_ERR_ILLEGAL;
  const bool flagForm = selector == 'v' || selector == 't', orderForm = selector == 'M';
  const int64_t maxIn = flagForm || orderForm ? 3 : 2;
  if (nIn < (orderForm ? 2 : 1)) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > maxIn) return ZIA_ERR_TOO_MANY_INPUTS;

  // The array, then the dimension, then the order or the flag.
  const int64_t xDepth = nIn - 1;
  if (ZIA_GetDoubleArray(ctx, xDepth, nullptr, nullptr, nullptr, nullptr, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t nDims = 0, dims[kZIAMaxReduceDims] = {}, count = 0;
  ZIA_GetArraySize(ctx, xDepth, &nDims, nullptr, nullptr);
  if (nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  ZIA_GetArraySize(ctx, xDepth, &nDims, dims, &count);
  const bool hasDim = nIn == maxIn;
  int64_t dim = -1;
  if (hasDim)
    if (int code = ZIAReadDimArg(ctx, 0, StatName(selector), &dim)) return code;
  StatArgs stat{selector, false, 0};
  const int64_t optionDepth = hasDim ? 1 : 0;
  // A text is no flag or order: none of these takes a text option.
  if ((flagForm || orderForm) && nIn >= 2 && ZIA_IsCharArray(ctx, optionDepth))
    return ZIAUnknownOptionAt(ctx, optionDepth, StatName(selector));
  if (flagForm && nIn >= 2) {
    uint8_t truth = 0;
    if (int code = ZIA_GetBoolean(ctx, optionDepth, &truth)) return code;
    stat.byN = truth != 0;
  }
  if (orderForm) {
    if (int code = ZIA_GetInt(ctx, optionDepth, false, &stat.order)) return code;
    if (stat.order < 0) return ZIA_ERR_OUT_OF_RANGE_ARG;
  }

  const bool summing = selector == 's' || selector == 'p' || selector == 'm';
  if (count == 0) {
    // No element: a scalar without a dimension argument (sum 0, prod 1, the others NaN), else empty.
    int code = hasDim ? ZIA_PushEmptyArray(ctx)
               : selector == 's' ? ZIA_PushReal(ctx, 0.0)
               : selector == 'p' ? ZIA_PushReal(ctx, 1.0)
                                 : ZIA_PushNan(ctx);
    return code ? code : ZIA_RemoveObjects(ctx, 1, nIn);
  }
  // sum, prod and mean along a dimension of length 1 give the array itself.
  if (summing && hasDim && (dim >= nDims || dims[dim] == 1)) return ZIA_RemoveObjects(ctx, 0, nIn - 1);

  const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &dim);
  int64_t outDims[kZIAMaxReduceDims];
  const int64_t outCount = ZIAReducedDims(nDims, dims, dim, outDims);
  double *re = nullptr, *im = nullptr;
  ZIA_GetDoubleArray(ctx, xDepth, nullptr, nullptr, nullptr, &re, &im);
  const bool complexOut = im && selector != 'd' && selector != 'v' && selector != 't';
  // var and std of real lines across the rows go row after row, with a mean and a bound per line.
  const bool acrossRows = (selector == 'v' || selector == 't') && !im && walk.stride > 1;
  const int64_t scratchWords = selector == 'd' ? walk.length : acrossRows ? 2 * walk.stride : 0;
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS,
                                   ZIANewArrayWords(ZIA_ELEM_DOUBLE, complexOut, nDims, outCount) + scratchWords))
    return code;
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, outDims, &outRe, complexOut ? &outIm : nullptr)) return code;

  if (summing) {
    if (selector == 'p' && im) {
      ComplexProductLines(re, im, walk, outRe, outIm);
    } else {
      if (selector == 'p') AccumulateLines<true>(re, walk, outRe);
      else AccumulateLines<false>(re, walk, outRe);
      if (im) AccumulateLines<false>(im, walk, outIm);
    }
    if (selector == 'm') {
      const double n = double(walk.length);
      for (int64_t i = 0; i < outCount; ++i) outRe[i] /= n;
      if (im)
        for (int64_t i = 0; i < outCount; ++i) outIm[i] /= n;
    }
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }

  double* scratch = nullptr;
  if (scratchWords) ZIA_GetTemporaryStorage(ctx, scratchWords, reinterpret_cast<void**>(&scratch));
  if (acrossRows) {
    for (int64_t b = 0; b < walk.nOuter; ++b)
      VarLinesAcrossRows(re + b * walk.length * walk.stride, walk.stride, walk.length, stat, scratch,
                         scratch + walk.stride, outRe + b * walk.stride);
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  int64_t out = 0;
  for (int64_t b = 0; b < walk.nOuter; ++b) {
    for (int64_t s = 0; s < walk.stride; ++s, ++out) {
      const int64_t first = b * walk.length * walk.stride + s;
      const Line line{re + first, im ? im + first : nullptr, walk.stride, walk.length};
      const Complex v = LineStatistic(stat, line, scratch);
      outRe[out] = v.re;
      if (outIm) outIm[out] = v.im;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int ZIASumOfArray(ZIAContext* ctx, bool mean, const double* re, int64_t nDims, const int64_t* dims) {
  if (nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t along[kZIAMaxReduceDims], outDims[kZIAMaxReduceDims], dim = -1;
  std::memcpy(along, dims, size_t(ZIAWordsToBytes(nDims)));
  const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, along, &dim);
  const int64_t outCount = ZIAReducedDims(nDims, along, dim, outDims);
  double* outRe = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, outDims, &outRe, nullptr)) return code;
  AccumulateLines<false>(re, walk, outRe);
  if (mean)
    for (int64_t i = 0; i < outCount; ++i) outRe[i] /= double(walk.length);
  return ZIA_OK;
}

int MS_allany(ZIAContext* ctx, int selector, int64_t nIn) {
  if (selector != 0 && selector != 1) return ZIA_ERR_ILLEGAL;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  const int64_t xDepth = nIn - 1;
  ZIAOperand x;
  if (!ZIAReadOperand(ctx, xDepth, &x) || x.type == ZIA_ELEM_SINGLE) return ZIA_ERR_WRONG_ARG_TYPE;
  if (x.nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t dim = -1;
  if (nIn == 2)
    if (int code = ZIAReadDimArg(ctx, 0, selector ? "all" : "any", &dim)) return code;
  const bool all = selector == 1;
  if (x.count == 0) {  // any of nothing is false, all of nothing true
    int code = ZIA_PushBoolean(ctx, all);
    return code ? code : ZIA_RemoveObjects(ctx, 1, nIn);
  }
  int64_t dims[kZIAMaxReduceDims], outDims[kZIAMaxReduceDims];
  std::memcpy(dims, x.dims, size_t(ZIAWordsToBytes(x.nDims)));
  const ZIAAlongDim walk = ZIAArrayAlongDim(x.nDims, dims, &dim);
  ZIAReducedDims(x.nDims, dims, dim, outDims);
  uint8_t* out = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, x.nDims, outDims, &out)) return code;
  const ZIAOperandData data = ZIAOperandDataAt(ctx, xDepth + 1, x);
  TruthLinesOfType(x.type, data.re, data.im, walk, all, out);
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

void ZIABindReductionRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_sumprod, RoutineSumprod},
      {ZIA_RT_MS_allany, RoutineAllany},
      {ZIA_RT_MS_minmax, RoutineMinmax},
      {ZIA_RT_MS_cumsumprod, RoutineCumsumprod},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
