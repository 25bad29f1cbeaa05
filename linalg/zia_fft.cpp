#include "linalg/zia_fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_fft_cache.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Splits the transforms Z of pairs of real vectors into the two transforms A (real part) and B (imaginary
// part); A stays where Z was, B goes to the position bOffset further on.
void UnpackRealPairs(double* re, double* im, int64_t n, int64_t s, int64_t v, int64_t t, int64_t bOffset) {
  for (int64_t k = 0; k < v; ++k) {
    const int64_t a = k * t, b = a + bOffset;
    re[b] = im[a];
    im[b] = 0;
    im[a] = 0;
    for (int64_t p = 1; p <= n / 2; ++p) {
      const int64_t q = n - p;
      const double zpr = re[a + p * s], zpi = im[a + p * s], zqr = re[a + q * s], zqi = im[a + q * s];
      const double ar = (zpr + zqr) / 2, ai = (zpi - zqi) / 2;
      const double br = (zpi + zqi) / 2, bi = -(zpr - zqr) / 2;
      re[a + p * s] = ar;
      im[a + p * s] = ai;
      re[a + q * s] = ar;
      im[a + q * s] = -ai;
      re[b + p * s] = br;
      im[b + p * s] = bi;
      re[b + q * s] = br;
      im[b + q * s] = -bi;
    }
  }
}

}  // namespace

int64_t DftWorkDoubles(int64_t n) { return DftPlanDoubles(n); }

void fft(const double* inRe, const double* inIm, int64_t inLen, int64_t inStride, double* outRe, double* outIm,
         int64_t N, int64_t outStride, bool inverse) {
  const double scale = inverse ? 1.0 / double(N) : 1.0;
  // Bit-reversed copy; r counts in reversed bit order.
  int64_t r = 0;
  for (int64_t n = 0; n < N; ++n) {
    const bool inside = r < inLen;
    outRe[n * outStride] = inside ? scale * inRe[r * inStride] : 0;
    outIm[n * outStride] = inside ? scale * inIm[r * inStride] : 0;
    int64_t bit = N >> 1;
    while (r & bit) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
  }
  // Butterflies span by span; within a span block the twiddle follows its rotation recurrence from 1, so
  // every butterfly sees the same twiddle whatever the order of the blocks.
  for (int64_t g = 2; g <= N; g *= 2) {
    const int64_t half = g / 2;
    const double c = std::cos(kTwoPi / double(g));
    const double sn = inverse ? std::sin(kTwoPi / double(g)) : -std::sin(kTwoPi / double(g));
    for (int64_t m0 = 0; m0 < N; m0 += g) {
      double wr = 1, wi = 0;
      for (int64_t i = 0; i < half; ++i) {
        const int64_t a = (m0 + i) * outStride, b = (m0 + i + half) * outStride;
        const double vr = wr * outRe[b] - wi * outIm[b];
        const double vi = wr * outIm[b] + wi * outRe[b];
        outRe[b] = outRe[a] - vr;
        outIm[b] = outIm[a] - vi;
        outRe[a] += vr;
        outIm[a] += vi;
        const double nr = wr * c - wi * sn;
        wi = wr * sn + wi * c;
        wr = nr;
      }
    }
  }
}

int DftDecim(double* inRe, double* inIm, int64_t n, int64_t s, int64_t v, int64_t t, double* outRe,
             double* outIm, bool inverse, double* work, int64_t workDoubles, ZIAContext* ctx) {
  if (n < 1 || v < 1) return ZIA_DFT_DONE;
  ZIADftPlan plan;
  if (!DftPlanMake(&plan, n, work, workDoubles)) return ZIA_DFT_NO_ROOM;
  return DftRunBatch(plan, inRe, inIm, s, v, t, outRe, outIm, inverse, ctx);
}

int DftRunBatch(const ZIADftPlan& plan, double* inRe, double* inIm, int64_t s, int64_t v, int64_t t,
                double* outRe, double* outIm, bool inverse, ZIAContext* ctx) {
  const bool pairs = inIm == nullptr;
  const int64_t pairOffset = t;
  if (pairs) {
    inIm = inRe + t;
    t *= 2;
    v /= 2;
  }
  if (!DftPlanRun(plan, inRe, inIm, s, v, t, outRe, outIm, inverse, ctx)) return ZIA_DFT_ABORTED;
  if (pairs) UnpackRealPairs(outRe, outIm, plan.n, s, v, t, pairOffset);
  return ZIA_DFT_DONE;
}

// --- Resizing -----------------------------------------------------------------------------------------------

namespace {

// The dimension a resize picks by itself: the first whose size is not 1 (0 counts), else 0.
int64_t ChooseResizeDim(int64_t nDims, const int64_t* dims) {
  for (int64_t i = 0; i < nDims; ++i)
    if (dims[i] != 1) return i;
  return 0;
}

}  // namespace

int Resize(ZIAContext* ctx, int64_t* ioDim, int64_t newLen) {
  int64_t nDims = 0;
  if (int code = ZIA_GetDoubleArray(ctx, 0, &nDims, nullptr, nullptr, nullptr, nullptr)) return code;
  if (nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
  ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im);
  if (*ioDim < 0) *ioDim = ChooseResizeDim(nDims, dims);
  const int64_t d = *ioDim;
  if (d >= ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t oldLen = d < nDims ? dims[d] : 1;
  if (oldLen == newLen) return ZIA_OK;
  if (newLen < 1) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  int64_t along = d;
  const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &along);
  int64_t newDims[ZIA_MAX_SIZE_DIMS];
  const int64_t newNDims = nDims > d + 1 ? nDims : d + 1;
  for (int64_t i = 0; i < newNDims; ++i) newDims[i] = i < nDims ? dims[i] : 1;
  newDims[d] = newLen;
  double* newRe = nullptr;
  double* newIm = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, newNDims, newDims, &newRe, im ? &newIm : nullptr)) return code;
  // The push may not move the old payload (it lies below), so re and im stay valid.
  const int64_t f = walk.stride, kept = (newLen < oldLen ? newLen : oldLen) * f;
  for (int64_t g = 0; g < walk.nOuter; ++g) {
    const double* from[2] = {re + g * f * oldLen, im ? im + g * f * oldLen : nullptr};
    double* to[2] = {newRe + g * f * newLen, newIm ? newIm + g * f * newLen : nullptr};
    for (int part = 0; part < 2; ++part) {
      if (!to[part]) continue;
      std::memcpy(to[part], from[part], size_t(kept) * sizeof(double));
      std::memset(to[part] + kept, 0, size_t(newLen * f - kept) * sizeof(double));
    }
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// --- Rows ---------------------------------------------------------------------------------------------------

namespace {

inline int LetterOf(void* param) { return int(reinterpret_cast<uintptr_t>(param)); }

// The plan of length n (real: of real vectors) with its tables from the engine's plan cache, made there when
// they are not and fit, else made in the working memory; its scratch in the working memory. false: no room.
bool CachedPlan(ZIAContext* ctx, int64_t n, bool real, double* work, int64_t workDoubles, ZIADftPlan* plan) {
  const ZIADftPlanSize size = DftPlanSize(n, real);
  if (workDoubles < size.scratchDoubles) return false;
  if (const double* tables = ZIADftCacheFind(ctx, n, real, size.tableDoubles))
    return DftPlanLay(plan, n, real, const_cast<double*>(tables), work, false);
  if (double* tables = ZIADftCacheRoom(ctx, n, real, size.tableDoubles))
    return DftPlanLay(plan, n, real, tables, work, true);
  if (workDoubles < size.tableDoubles + size.scratchDoubles) return false;
  return DftPlanLay(plan, n, real, work, work + size.tableDoubles, true);
}

// Transforms the array at depth 1 (complex, `from`) along dimension d into the array on top (`to`), or the
// other way round when `back` is set; real input (fromIm null on entry to the pass) goes in pairs where it can.
int TransformPass(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t d, bool inverse, bool back,
                  bool realInput) {
  double* aRe = nullptr;
  double* aIm = nullptr;
  double* bRe = nullptr;
  double* bIm = nullptr;
  ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &aRe, &aIm);
  ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, &bRe, &bIm);
  double* fromRe = back ? bRe : aRe;
  double* fromIm = back ? bIm : aIm;
  double* toRe = back ? aRe : bRe;
  double* toIm = back ? aIm : bIm;
  int64_t along = d;
  const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &along);
  int64_t workBytes = 0;
  void* workPtr = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &workBytes, &workPtr);
  // One plan serves every block of the pass. Real input goes in pairs of vectors where there are pairs, else
  // through the transform of half the length where the length is even.
  const bool pairs = realInput && walk.stride % 2 == 0;
  const bool half = realInput && !pairs && walk.length % 2 == 0;
  const int64_t block = walk.stride * walk.length;
  ZIADftPlan dft;
  if (!CachedPlan(ctx, walk.length, half, static_cast<double*>(workPtr), workBytes / 8, &dft))
    return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t g = 0; g < walk.nOuter; ++g) {
    const bool done = half ? DftPlanRunReal(dft, fromRe + g * block, walk.stride, walk.stride, 1, toRe + g * block,
                                            toIm + g * block, inverse, ctx)
                           : DftRunBatch(dft, fromRe + g * block, pairs ? nullptr : fromIm + g * block, walk.stride,
                                         walk.stride, 1, toRe + g * block, toIm + g * block, inverse,
                                         ctx) == ZIA_DFT_DONE;
    if (!done) return ZIA_HALTED;
  }
  return ZIA_OK;
}

int64_t FirstDimSize(ZIAContext* ctx, int64_t depth) {
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  ZIA_GetDoubleArray(ctx, depth, &nDims, nullptr, nullptr, nullptr, nullptr);
  if (nDims > ZIA_MAX_SIZE_DIMS) return 1;
  ZIA_GetDoubleArray(ctx, depth, &nDims, dims, nullptr, nullptr, nullptr);
  return dims[0];
}

// The transforms of x (at depth nArgs, its nArgs - 1 size arguments above it) along `dims` in turn (-1: the
// first dimension of size >= 2), after resizing x along dimension i to targets[i] (dimension `resizeDim`
// alone when given; -1 there lets the resize choose). x is left alone until everything has worked: its copy
// is resized and made complex and the passes ping-pong between the copy and a pushed output, so any failure
// (a memory error included) removes what was pushed and leaves the stack as it was.
struct TransformPlan {
  int64_t resizeDim;  // -2: resize dimensions 0, 1, ... in turn
  int64_t nTargets;
  const int64_t* targets;
  int64_t passDim;    // -1 choose, -2 every dimension
  int64_t maxPassDims;
  bool inverse;
};

// Room for the result of resizing the array at depth along dimensions 0, 1, ... to the targets, checked as a
// whole before the first resize: a size beyond memory is refused at once, as the constructors refuse it, not
// after padding one dimension at a time. The resized copy and the output are complex.
int CheckResizedRoom(ZIAContext* ctx, int64_t depth, int64_t nTargets, const int64_t* targets) {
  int64_t nDims = 0;
  ZIA_GetDoubleArray(ctx, depth, &nDims, nullptr, nullptr, nullptr, nullptr);
  if (nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  ZIA_GetDoubleArray(ctx, depth, &nDims, dims, nullptr, nullptr, nullptr);
  for (int64_t i = nDims; i < nTargets; ++i) dims[i] = 1;
  for (int64_t i = 0; i < nTargets; ++i) dims[i] = targets[i];
  int64_t count = 0, words = 0;
  if (int code = ZIADimsProduct(std::max(nDims, nTargets), dims, &count)) return code;
  if (__builtin_mul_overflow(count, 4, &words)) return ZIA_ERR_OBJ_TOO_LARGE;
  return ZIACheckStackRoom(ctx, 0, words);
}

int RunTransform(ZIAContext* ctx, int64_t nArgs, const TransformPlan& plan) {
  if (FirstDimSize(ctx, nArgs - 1) == 0) return ZIA_RemoveObjects(ctx, 0, nArgs - 1);
  if (plan.resizeDim == -2)
    if (int code = CheckResizedRoom(ctx, nArgs - 1, plan.nTargets, plan.targets)) return code;
  if (int code = ZIA_PickObjects(ctx, nArgs - 1, 1)) return code;
  int64_t pushed = 1;
  auto fail = [&](int code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  };
  int64_t passDim = plan.passDim;
  for (int64_t i = 0; i < plan.nTargets; ++i) {
    int64_t d = plan.resizeDim == -2 ? i : plan.resizeDim;
    if (int code = Resize(ctx, &d, plan.targets[i])) return fail(code);
    if (plan.resizeDim != -2) passDim = d;
  }
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  double* im = nullptr;
  ZIA_GetDoubleArray(ctx, 0, &nDims, nullptr, nullptr, nullptr, nullptr);
  if (nDims > ZIA_MAX_SIZE_DIMS) return fail(ZIA_ERR_OBJ_TOO_LARGE);
  ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, nullptr, &im);
  const bool realInput = im == nullptr;
  int64_t passes = 0;
  if (dims[0] != 0 && count > 0) {
    const int64_t first = passDim == -2 ? 0 : passDim;
    const int64_t last = passDim == -2 ? (nDims < plan.maxPassDims ? nDims : plan.maxPassDims) - 1 : first;
    // Explicit passes are skipped along dimensions of size 1 (the chosen one never is, though it may be 1).
    auto runs = [&](int64_t d) { return passDim != -2 || (d < nDims ? dims[d] : 1) >= 2; };
    int64_t nPasses = 0, firstPass = -1;
    for (int64_t d = first; d <= last; ++d) {
      if (!runs(d)) continue;
      if (firstPass < 0) firstPass = d;
      ++nPasses;
    }
    // A single pass over real input in pairs or at half the length reads only the copy's real part.
    bool keepReal = false;
    if (realInput && nPasses == 1) {
      int64_t along = firstPass;
      const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &along);
      keepReal = walk.stride % 2 == 0 || walk.length % 2 == 0;
    }
    if (!keepReal)
      if (int code = ZIA_MakeComplex(ctx, nullptr)) return fail(code);
    if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, nullptr, &im)) return fail(code);
    ++pushed;
    // A plan's size does not grow with the length alone (a prime takes more than the next power of two).
    int64_t workDoubles = 0;
    for (int64_t i = 0; i < nDims; ++i) {
      workDoubles = std::max({workDoubles, DftWorkDoubles(dims[i]), DftRealPlanDoubles(dims[i])});
    }
    if (int code = ZIACheckStackRoom(ctx, 0, workDoubles)) return fail(code);
    for (int64_t d = first; d <= last; ++d) {
      if (!runs(d)) continue;
      if (int code = TransformPass(ctx, nDims, dims, d, plan.inverse, passes % 2 == 1, realInput && passes == 0))
        return fail(code);
      ++passes;
    }
    // An odd number of passes ends in the pushed output, an even one in the copy.
    if (passes % 2 == 0) ZIA_RemoveObjects(ctx, 0, 1);
    else ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (int code = ZIA_RemoveObjects(ctx, 1, nArgs)) return code;
  // Done: the plan cache may be made now (it moves the data stack; no payload pointer is held any more).
  if (passes > 0) ZIADftCacheEnsure(ctx);
  return ZIA_OK;
}

}  // namespace

int XF_Fft(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  if (nIn < 1 || nIn > 3) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A[??")) return code;
  int64_t dim = -1;
  if (nIn == 3) {
    if (int code = ZIA_GetInt(ctx, 0, false, &dim)) return code;
    if (dim <= 0) return ZIA_ERR_BAD_DIM;
    --dim;
  }
  int64_t n = -1;  // no resizing
  if (nIn >= 2) {
    const int64_t depth = nIn - 2;
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (!ZIAObjIsPlainMatrix(desc) || ZIAMatrixCount(desc) != 0) {
      if (int code = ZIA_GetInt(ctx, depth, false, &n)) return code;
      if (n < 0) n = 0;
    }
  }
  const TransformPlan plan{dim, n >= 0 ? 1 : 0, &n, dim, 1, LetterOf(param) == 'i'};
  return RunTransform(ctx, nIn, plan);
}

int XF_Fftn(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const int letter = LetterOf(param);
  const bool twoD = letter == '2' || letter == 'I';
  if (nIn < 1 || nIn > (twoD ? 3 : 2)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A[Rr")) return code;
  int64_t nTargets = 0;
  int64_t targets[ZIA_MAX_SIZE_DIMS];
  if (nIn == 3) {
    if (int code = ZIA_GetInt(ctx, 0, false, &targets[1])) return code;
    if (int code = ZIA_GetInt(ctx, 1, false, &targets[0])) return code;
    nTargets = 2;
  } else if (nIn == 2) {
    int64_t rows = 0, cols = 0;
    double* re = nullptr;
    ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr);
    const int64_t m = rows * cols;
    int64_t xDims = 0;
    ZIA_GetDoubleArray(ctx, 1, &xDims, nullptr, nullptr, nullptr, nullptr);
    if (twoD ? m > 2 : m < xDims) return ZIA_ERR_BAD_SIZE;
    if (m > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
    for (int64_t i = 0; i < m; ++i) {
      const double x = ZIALoadDouble(re + i);
      if (x != std::floor(x) || !std::isfinite(x)) return ZIA_ERR_NON_INT_ARG;
      targets[i] = x < 0 ? 0 : ZIATruncToIntSaturated(x);  // a size beyond the word fails the room check
    }
    nTargets = m;
    if (twoD && m == 1) {
      targets[1] = targets[0];
      nTargets = 2;
    }
  }
  for (int64_t i = 0; i < nTargets; ++i) targets[i] = targets[i] < 0 ? 0 : targets[i];
  const TransformPlan plan{-2, nTargets, targets, -2, twoD ? 2 : ZIA_MAX_SIZE_DIMS,
                           letter == 'i' || letter == 'I'};
  return RunTransform(ctx, nIn, plan);
}

void ZIABindFourierRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_FFT, &XF_Fft},
      {ZIA_UR_FFTN, &XF_Fftn},
  };
  ZIA_BindUpperRows(kRows);
}
