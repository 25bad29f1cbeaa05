// min and max (along a dimension with positions, or element by element) and the running operations
// cumsum, cumprod, cummax and cummin. NaN never wins against a number; complex values compare by squared
// magnitude; ties keep the earlier element (or the first operand, or the real operand of a mixed pair).
#include <cmath>
#include <cstring>
#include <type_traits>

#include "builtins/zia_elementwise.h"
#include "builtins/zia_reduce.h"
#include "builtins/zia_reduce_walk.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_modulus.h"
#include "engine/zia_value.h"

namespace {

// --- Extremum along a dimension ---------------------------------------------------------------------------

// Whether candidate c replaces the current best b: strictly better and not NaN (a NaN best always gives
// way). Integers have no NaN and compare plainly.
template <typename T, bool Max>
inline bool Replaces(T b, T c) {
  if constexpr (std::is_floating_point_v<T>) {
    if (c != c) return false;
    return Max ? !(b >= c) : !(b <= c);
  } else {
    return Max ? c > b : c < b;
  }
}

// Best value and 1-based position of every line of a real array. A line of stride 1 keeps its best in
// a register; wider strides update whole rows of results at once, reading the input in storage order.
template <typename T, bool Max>
void ExtremumLines(const void* x, const ZIAAlongDim& w, void* outValue, double* outPos) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    const int64_t first = b * n * st, o = b * st;
    if constexpr (std::is_same_v<T, double>) {
      if (st == 1 && !outPos) {
        ZIAStoreElement<T>(outValue, o, ZIAVecBest(Max, static_cast<const double*>(x) + first, n));
        continue;
      }
    }
    if (st == 1) {
      T best = ZIALoadElement<T>(x, first);
      int64_t at = 0;
      for (int64_t k = 1; k < n; ++k) {
        const T c = ZIALoadElement<T>(x, first + k);
        if (Replaces<T, Max>(best, c)) best = c, at = k;
      }
      ZIAStoreElement<T>(outValue, o, best);
      if (outPos) outPos[o] = double(at + 1);
      continue;
    }
    for (int64_t s = 0; s < st; ++s) {
      ZIAStoreElement<T>(outValue, o + s, ZIALoadElement<T>(x, first + s));
      if (outPos) outPos[o + s] = 1;
    }
    for (int64_t k = 1; k < n; ++k) {
      const int64_t row = first + k * st;
      if constexpr (std::is_same_v<T, double>) {
        ZIAVecTakeBetter(Max, static_cast<const double*>(x) + row, static_cast<double*>(outValue) + o,
                         outPos ? outPos + o : nullptr, double(k + 1), st);
      } else {
        for (int64_t s = 0; s < st; ++s) {
          const T c = ZIALoadElement<T>(x, row + s);
          if (!Replaces<T, Max>(ZIALoadElement<T>(outValue, o + s), c)) continue;
          ZIAStoreElement<T>(outValue, o + s, c);
          if (outPos) outPos[o + s] = double(k + 1);
        }
      }
    }
  }
}

// The same for complex lines: a candidate with a NaN part is skipped; a best whose squared magnitude is
// NaN always gives way. Rows of lines are compared together, as for real ones.
template <typename T, bool Max>
void ComplexExtremumLines(const void* re, const void* im, const ZIAAlongDim& w, void* outRe, void* outIm,
                          double* outPos) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    const int64_t first = b * n * st, o = b * st;
    for (int64_t s = 0; s < st; ++s) {
      ZIAStoreElement<T>(outRe, o + s, ZIALoadElement<T>(re, first + s));
      ZIAStoreElement<T>(outIm, o + s, ZIALoadElement<T>(im, first + s));
      if (outPos) outPos[o + s] = 1;
    }
    for (int64_t k = 1; k < n; ++k) {
      const int64_t row = first + k * st;
      for (int64_t s = 0; s < st; ++s) {
        const T cRe = ZIALoadElement<T>(re, row + s), cIm = ZIALoadElement<T>(im, row + s);
        if (cRe != cRe || cIm != cIm) continue;
        T bestMag, cMag;
        ZIASquaredModuli(ZIALoadElement<T>(outRe, o + s), ZIALoadElement<T>(outIm, o + s), cRe, cIm, &bestMag, &cMag);
        if (Max ? bestMag >= cMag : bestMag <= cMag) continue;
        ZIAStoreElement<T>(outRe, o + s, cRe);
        ZIAStoreElement<T>(outIm, o + s, cIm);
        if (outPos) outPos[o + s] = double(k + 1);
      }
    }
  }
}

template <bool Max>
void ExtremumOfType(int64_t type, const ZIAOperandData& x, const ZIAAlongDim& w, void* outRe, void* outIm,
                    double* outPos) {
  switch (type) {
    case ZIA_ELEM_DOUBLE:
      if (x.im) return ComplexExtremumLines<double, Max>(x.re, x.im, w, outRe, outIm, outPos);
      return ExtremumLines<double, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_SINGLE:
      if (x.im) return ComplexExtremumLines<float, Max>(x.re, x.im, w, outRe, outIm, outPos);
      return ExtremumLines<float, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_INT8: return ExtremumLines<int8_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_INT16: return ExtremumLines<int16_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_INT32: return ExtremumLines<int32_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_INT64: return ExtremumLines<int64_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_UINT8: return ExtremumLines<uint8_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_UINT16: return ExtremumLines<uint16_t, Max>(x.re, w, outRe, outPos);
    case ZIA_ELEM_UINT32: return ExtremumLines<uint32_t, Max>(x.re, w, outRe, outPos);
    default: return ExtremumLines<uint64_t, Max>(x.re, w, outRe, outPos);
  }
}

// Pushes an array of the operand's result class: double, single (complex when asked) or its integer class.
int PushOfType(ZIAContext* ctx, int64_t type, bool complex, int64_t nDims, const int64_t* dims, void** outRe,
               void** outIm) {
  *outIm = nullptr;
  if (type == ZIA_ELEM_DOUBLE)
    return ZIA_PushDoubleArray(ctx, nDims, dims, reinterpret_cast<double**>(outRe),
                               complex ? reinterpret_cast<double**>(outIm) : nullptr);
  if (type == ZIA_ELEM_SINGLE)
    return ZIA_PushSingleArray(ctx, nDims, dims, reinterpret_cast<float**>(outRe),
                               complex ? reinterpret_cast<float**>(outIm) : nullptr);
  return ZIA_PushIntArray(ctx, nDims, dims, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0, outRe);
}

// x at depth nIn - 1; for three arguments the middle one is empty and the last the dimension.
// Pushes the extrema of x (data: its elements) along dim (-1: the first dimension longer than 1), below them
// the positions when asked for.
int PushExtremaAlongDim(ZIAContext* ctx, bool max, const ZIAOperand& x, const ZIAOperandData& data, int64_t dim,
                        bool withPos) {
  if (x.nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t dims[kZIAMaxReduceDims], outDims[kZIAMaxReduceDims];
  std::memcpy(dims, x.dims, size_t(ZIAWordsToBytes(x.nDims)));
  const ZIAAlongDim walk = ZIAArrayAlongDim(x.nDims, dims, &dim);
  int64_t outCount = 0, outNDims = 2;
  if (x.count == 0) outDims[0] = outDims[1] = 0;  // an empty input gives empty outputs
  else outCount = ZIAReducedDims(x.nDims, dims, dim, outDims), outNDims = x.nDims;
  const int64_t words = ZIANewArrayWords(x.type, x.complex, outNDims, outCount) +
                        (withPos ? ZIANewArrayWords(ZIA_ELEM_DOUBLE, false, outNDims, outCount) : 0);
  if (int code = ZIACheckStackRoom(ctx, (withPos ? 2 : 1) * ZIA_DESC_WORDS, words)) return code;
  double* pos = nullptr;
  if (withPos)
    if (int code = ZIA_PushDoubleArray(ctx, outNDims, outDims, &pos, nullptr)) return code;
  void *outRe = nullptr, *outIm = nullptr;
  if (int code = PushOfType(ctx, x.type, x.complex && outCount > 0, outNDims, outDims, &outRe, &outIm)) {
    if (withPos) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  if (outCount > 0) {
    if (max) ExtremumOfType<true>(x.type, data, walk, outRe, outIm, pos);
    else ExtremumOfType<false>(x.type, data, walk, outRe, outIm, pos);
  }
  return ZIA_OK;
}

int ExtremumAlongDim(ZIAContext* ctx, bool max, int64_t nIn, int64_t nOut) {
  const int64_t xDepth = nIn - 1;
  ZIAOperand x;
  if (!ZIAReadOperand(ctx, xDepth, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t dim = -1;
  if (nIn == 3) {
    int64_t middleCount = 0;
    if (ZIA_GetArraySize(ctx, 1, nullptr, nullptr, &middleCount) || middleCount != 0) return ZIA_ERR_BAD_SIZE;
    if (int code = ZIAReadDimArg(ctx, 0, max ? "max" : "min", &dim)) return code;
  }
  const bool withPos = nOut == 2;
  if (int code = PushExtremaAlongDim(ctx, max, x, ZIAOperandDataAt(ctx, xDepth, x), dim, withPos)) return code;
  return ZIA_RemoveObjects(ctx, withPos ? 2 : 1, nIn);
}

// --- Extremum of two operands -----------------------------------------------------------------------------

template <typename T>
inline T At(const void* data, bool step, int64_t i) {
  return ZIALoadElement<T>(data, step ? i : 0);
}

// Real pairs: a NaN second operand never wins, a NaN first operand gives way, ties give the first.
template <typename T, bool Max>
void PairExtremum(const ZIABinaryOperands& o, void* out) {
  ZIAMap2<T, T>(out, o.aRe, o.aStep, o.bRe, o.bStep, o.count, [](T a, T b) -> T {
    if constexpr (std::is_floating_point_v<T>) {
      if (b != b) return a;
      return Max ? (b <= a ? a : b) : (b >= a ? a : b);
    } else {
      return Max ? (a >= b ? a : b) : (a < b ? a : b);
    }
  });
}

// Pairs with a complex operand. Both complex: b with a NaN part gives a, else the larger (smaller)
// squared magnitude, ties a. One complex z and one real r: a NaN part of z gives r, else r unless z is
// strictly larger (smaller) in squared magnitude; a chosen real operand gets imaginary part 0.
template <typename T, bool Max>
void ComplexPairExtremum(const ZIABinaryOperands& o, void* outRe, void* outIm) {
  for (int64_t i = 0; i < o.count; ++i) {
    const T ar = At<T>(o.aRe, o.aStep, i), ai = o.aIm ? At<T>(o.aIm, o.aStep, i) : T(0);
    const T br = At<T>(o.bRe, o.bStep, i), bi = o.bIm ? At<T>(o.bIm, o.bStep, i) : T(0);
    bool takeA;
    if (o.aIm && o.bIm) {
      T ma, mb;
      ZIASquaredModuli(ar, ai, br, bi, &ma, &mb);
      takeA = br != br || bi != bi || (Max ? mb <= ma : mb >= ma);
    } else {
      const bool aIsZ = o.aIm != nullptr;
      const T zr = aIsZ ? ar : br, zi = aIsZ ? ai : bi, r = aIsZ ? br : ar;
      T mz, mr;
      ZIASquaredModuli(zr, zi, r, T(0), &mz, &mr);
      const bool takeReal = zr != zr || zi != zi || (Max ? mz <= mr : mz >= mr);
      takeA = aIsZ != takeReal;
    }
    ZIAStoreElement<T>(outRe, i, takeA ? ar : br);
    ZIAStoreElement<T>(outIm, i, takeA ? ai : bi);
  }
}

template <bool Max>
void PairExtremumOfType(int64_t type, const ZIABinaryOperands& o, void* outRe, void* outIm) {
  switch (type) {
    case ZIA_ELEM_DOUBLE:
      if (outIm) return ComplexPairExtremum<double, Max>(o, outRe, outIm);
      return PairExtremum<double, Max>(o, outRe);
    case ZIA_ELEM_SINGLE:
      if (outIm) return ComplexPairExtremum<float, Max>(o, outRe, outIm);
      return PairExtremum<float, Max>(o, outRe);
    case ZIA_ELEM_INT8: return PairExtremum<int8_t, Max>(o, outRe);
    case ZIA_ELEM_INT16: return PairExtremum<int16_t, Max>(o, outRe);
    case ZIA_ELEM_INT32: return PairExtremum<int32_t, Max>(o, outRe);
    case ZIA_ELEM_INT64: return PairExtremum<int64_t, Max>(o, outRe);
    case ZIA_ELEM_UINT8: return PairExtremum<uint8_t, Max>(o, outRe);
    case ZIA_ELEM_UINT16: return PairExtremum<uint16_t, Max>(o, outRe);
    case ZIA_ELEM_UINT32: return PairExtremum<uint32_t, Max>(o, outRe);
    default: return PairExtremum<uint64_t, Max>(o, outRe);
  }
}

int ExtremumOfPair(ZIAContext* ctx, bool max) {
  ZIAOperand a, b;
  if (!ZIAReadOperand(ctx, 1, &a) || !ZIAReadOperand(ctx, 0, &b)) return ZIA_ERR_WRONG_ARG_TYPE;
  const ZIAOperand* shape = nullptr;
  if (int code = ZIACommonShape(a, b, &shape)) return code;
  const int64_t type = ZIAUnifiedType(a, b);
  const bool complex = a.complex || b.complex;
  if (int code = ZIACheckElementwiseRoom(ctx, a, b, type, ZIANewArrayWords(type, complex, shape->nDims, shape->count)))
    return code;
  ZIABinaryOperands o;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIAUnifyAndGather(ctx, a, b, type, &o, &nDims, dims)) return code;
  void *outRe = nullptr, *outIm = nullptr;
  if (int code = PushOfType(ctx, type, complex, nDims, dims, &outRe, &outIm)) return code;
  if (o.count == 0) return ZIA_RemoveObjects(ctx, 1, 2);  // empty results are stored real
  if (max) PairExtremumOfType<true>(type, o, outRe, outIm);
  else PairExtremumOfType<false>(type, o, outRe, outIm);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- Running operations -----------------------------------------------------------------------------------

enum RunningOp { kCumSum = 0, kCumProd = 1, kCumMax = 2, kCumMin = 3 };
constexpr const char* kRunningNames[] = {"cumsum", "cumprod", "cummax", "cummin"};

// The new value of a real element y given its predecessor p along the direction of the walk.
template <int Op>
inline double RunStep(double p, double y) {
  if constexpr (Op == kCumSum) return p + y;
  else if constexpr (Op == kCumProd) return p * y;
  else if constexpr (Op == kCumMax) return y != y || y < p ? p : y;
  else return y != y || y > p ? p : y;
}

// Every line in place, from its first element on (or from its last, in reverse). Rows of lines are
// updated together (sums and products one vector operation a row), so the data is read in storage order; a
// line of stride 1 keeps its running value in a register.
template <int Op>
void RunRealLines(double* y, const ZIAAlongDim& w, bool reverse) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    double* block = y + b * n * st;
    if (st == 1) {
      if (!reverse) {
        double run = block[0];
        for (int64_t k = 1; k < n; ++k) block[k] = run = RunStep<Op>(run, block[k]);
      } else {
        double run = block[n - 1];
        for (int64_t k = n - 2; k >= 0; --k) block[k] = run = RunStep<Op>(run, block[k]);
      }
      continue;
    }
    for (int64_t j = 1; j < n; ++j) {
      const int64_t k = reverse ? n - 1 - j : j, prev = reverse ? k + 1 : k - 1;
      double* row = block + k * st;
      const double* before = block + prev * st;
      if constexpr (Op == kCumSum || Op == kCumProd) {
        ZIAVecArith(Op == kCumSum ? '+' : '*', before, true, row, true, row, st);
      } else {
        for (int64_t s = 0; s < st; ++s) row[s] = RunStep<Op>(before[s], row[s]);
      }
    }
  }
}

// Complex lines: sums part by part, complex products, and for cummax (cummin) the predecessor replaces an
// element with a NaN part or a squared magnitude not larger (not smaller) than its own.
template <int Op>
void RunComplexLines(double* re, double* im, const ZIAAlongDim& w, bool reverse) {
  const int64_t n = w.length, st = w.stride;
  for (int64_t b = 0; b < w.nOuter; ++b) {
    const int64_t first = b * n * st;
    for (int64_t j = 1; j < n; ++j) {
      const int64_t k = reverse ? n - 1 - j : j, prev = reverse ? k + 1 : k - 1;
      for (int64_t s = 0; s < st; ++s) {
        const int64_t at = first + k * st + s, from = first + prev * st + s;
        const double pr = re[from], pi = im[from], yr = re[at], yi = im[at];
        if constexpr (Op == kCumSum) {
          re[at] = pr + yr;
          im[at] = pi + yi;
        } else if constexpr (Op == kCumProd) {
          re[at] = pr * yr - pi * yi;
          im[at] = pr * yi + pi * yr;
        } else {
          double mp, my;
          ZIASquaredModuli(pr, pi, yr, yi, &mp, &my);
          const bool keepPrev = yr != yr || yi != yi || (Op == kCumMax ? my <= mp : mp <= my);
          if (keepPrev) re[at] = pr, im[at] = pi;
        }
      }
    }
  }
}

template <int Op>
void RunLines(double* re, double* im, const ZIAAlongDim& w, bool reverse) {
  if (im) RunComplexLines<Op>(re, im, w, reverse);
  else RunRealLines<Op>(re, w, reverse);
}

}  // namespace

int MS_minmax(ZIAContext* ctx, int selector, int64_t nIn, int64_t nOut) {
  if (selector != 0 && selector != 1) return ZIA_ERR_ILLEGAL;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nOut > 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
  const bool max = selector == 1;
  if (nIn == 2) {
    if (nOut == 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
    return ExtremumOfPair(ctx, max);
  }
  return ExtremumAlongDim(ctx, max, nIn, nOut);
}

int ZIAExtremumOfArray(ZIAContext* ctx, bool max, const double* re, int64_t nDims, const int64_t* dims) {
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) count *= dims[i];
  const ZIAOperand x{ZIA_ELEM_DOUBLE, false, count, nDims, dims, {}};
  return PushExtremaAlongDim(ctx, max, x, ZIAOperandData{const_cast<double*>(re), nullptr}, -1, false);
}

void ZIACumsumInPlace(double* re, int64_t nDims, const int64_t* dims) {
  int64_t along[kZIAMaxReduceDims], dim = -1;
  std::memcpy(along, dims, size_t(ZIAWordsToBytes(nDims)));
  RunLines<kCumSum>(re, nullptr, ZIAArrayAlongDim(nDims, along, &dim), false);
}

int MS_cumsumprod(ZIAContext* ctx, int selector, int64_t nIn) {
  if (selector < kCumSum || selector > kCumMin) return ZIA_ERR_ILLEGAL;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  // A char array last is the direction: empty or "forward" (or a prefix), "reverse" (or a prefix).
  static constexpr ZIAOptionWord kDirections[] = {{"", 0}, {"forward", 0}, {"reverse", 1}};
  bool reverse = false;
  int64_t nArgs = nIn;
  if (nIn >= 2 && ZIA_IsCharArray(ctx, 0)) {
    int direction = 0;
    if (int code = ZIAMatchOptionWord(ctx, 0, kRunningNames[selector], kDirections, 3, &direction)) return code;
    reverse = direction != 0;
    --nArgs;
  }
  if (nArgs > 2) return ZIA_ERR_WRONG_TYPE;
  const int64_t xDepth = nIn - 1;
  ZIAOperand x;
  if (!ZIAReadOperand(ctx, xDepth, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (x.nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  // Other numeric classes run as doubles. The interpreter would retry a refusal on doubles too, but it
  // converts every argument, and a direction option would become a number.
  if (x.type != ZIA_ELEM_DOUBLE)
    if (int code = ZIA_NumToFloat(ctx, xDepth, false, nullptr)) return code;
  int64_t nDims = 0, dims[kZIAMaxReduceDims], count = 0;
  ZIA_GetArraySize(ctx, xDepth, &nDims, dims, &count);
  int64_t dim = -1;
  if (nArgs == 2)
    if (int code = ZIAReadDimArg(ctx, nIn - 2, kRunningNames[selector], &dim)) return code;
  if (count > 0 && dim < nDims) {  // a dimension beyond the last leaves every line one element long
    double *re = nullptr, *im = nullptr;
    ZIA_GetDoubleArray(ctx, xDepth, nullptr, nullptr, nullptr, &re, &im);
    const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &dim);
    switch (selector) {
      case kCumSum: RunLines<kCumSum>(re, im, walk, reverse); break;
      case kCumProd: RunLines<kCumProd>(re, im, walk, reverse); break;
      case kCumMax: RunLines<kCumMax>(re, im, walk, reverse); break;
      default: RunLines<kCumMin>(re, im, walk, reverse); break;
    }
  }
  return ZIA_RemoveObjects(ctx, 0, nIn - 1);
}
