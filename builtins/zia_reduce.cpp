#include "builtins/zia_reduce.h"

#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kMaxDims = 16;

int RoutineSumprod(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_sumprod(ctx, int(args[0]), args[1]);
}

}  // namespace

int MS_sumprod(ZIAContext* ctx, int selector, int64_t nIn) {
  if (selector != 's' && selector != 'p' && selector != 'm') return ZIA_ERR_UNDEF_FUN;
  if (nIn < 1 || nIn > 2) return ZIA_ERR_ILLEGAL;
  // The input array first (it is the deepest argument), then the dimension.
  int64_t nDims = 0, dims[kMaxDims + 1] = {}, count = 0;
  double *re = nullptr, *im = nullptr;
  const int64_t arrayDepth = nIn - 1;
  if (ZIA_GetArraySize(ctx, arrayDepth, &nDims, nullptr, nullptr) == ZIA_OK && nDims > kMaxDims)
    return ZIA_ERR_OUT_OF_RANGE_ARG;
  int code = ZIA_GetDoubleArray(ctx, arrayDepth, &nDims, dims, &count, &re, &im);
  if (code) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t dim = -1;
  if (nIn == 2) {
    code = ZIA_PopInt(ctx, false, &dim);
    if (code) return code;
    if (dim < 1) return ZIA_ERR_BAD_DIM;
    --dim;
    // An explicit dimension of length 1 leaves a non-empty sum, prod or mean unchanged.
    if (count > 0 && (dim >= nDims || dims[dim] == 1)) return ZIA_OK;
  }
  if (count == 0 && nIn == 1) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return selector == 's' ? ZIA_PushReal(ctx, 0.0) : selector == 'p' ? ZIA_PushReal(ctx, 1.0) : ZIA_PushNan(ctx);
  }
  const ZIAAlongDim walk = ZIAArrayAlongDim(nDims, dims, &dim);
  int64_t outDims[kMaxDims] = {};
  for (int64_t i = 0; i < nDims; ++i) outDims[i] = dims[i];
  if (dim < nDims) outDims[dim] = 1;
  double *outRe = nullptr, *outIm = nullptr;
  code = ZIA_PushDoubleArray(ctx, nDims, outDims, &outRe, im ? &outIm : nullptr);
  if (code) return code;
  ZIA_GetDoubleArray(ctx, 1, &nDims, dims, &count, &re, &im);  // the push may not move it, but re-read
  const int64_t n = walk.length;
  int64_t out = 0;
  for (int64_t b = 0; b < walk.nOuter; ++b) {
    const int64_t base = b * n * walk.stride;
    for (int64_t s = 0; s < walk.stride; ++s, ++out) {
      double r = selector == 'p' ? 1.0 : 0.0, i = 0.0;
      for (int64_t k = 0; k < n; ++k) {
        const int64_t at = base + s + k * walk.stride;
        const double xr = re[at], xi = im ? im[at] : 0.0;
        if (selector == 'p') {
          const double nr = r * xr - i * xi;
          i = r * xi + i * xr;
          r = nr;
        } else {
          r += xr;
          i += xi;
        }
      }
      if (selector == 'm') {
        r /= double(n);
        i /= double(n);
      }
      outRe[out] = r;
      if (outIm) outIm[out] = i;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

void ZIABindReductionRoutines() { ZIA_BindBuiltinRoutine(ZIA_RT_MS_sumprod, RoutineSumprod); }
