// Reshaping, permutation and index conversion.
#include "builtins/zia_reshape.h"
#include <cmath>
#include <cstring>
#include "builtins/zia_array_view.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_index.h"

namespace {

// Strides of the dimensions in storage order: the second is the fastest, then the first, then the rest.
void ZIAStorageStrides(int64_t nDims, const int64_t* dims, int64_t* strides) {
  strides[1] = 1;
  strides[0] = dims[1];
  int64_t below = dims[0] * dims[1];
  for (int64_t i = 2; i < nDims; ++i) {
    strides[i] = below;
    below *= dims[i];
  }
}

// Copies the count elements of src in storage order to their places in dst: element-wise walk with one
// counter per dimension, the destination offset moving by dstStrides (no division per element).
template <typename T>
void ZIAScatter(unsigned char* dst, const unsigned char* src, int64_t count, int64_t nDims, const int64_t* dims,
                const int64_t* dstStrides) {
  int64_t order[ZIA_MAX_DIMS];  // dimensions from the fastest
  order[0] = 1;
  order[1] = 0;
  for (int64_t i = 2; i < nDims; ++i) order[i] = i;
  int64_t counter[ZIA_MAX_DIMS] = {};
  int64_t offset = 0;
  for (int64_t e = 0; e < count; ++e) {
    std::memcpy(dst + offset * int64_t(sizeof(T)), src + e * int64_t(sizeof(T)), sizeof(T));
    for (int64_t t = 0; t < nDims; ++t) {
      const int64_t j = order[t];
      if (++counter[j] < dims[j]) {
        offset += dstStrides[j];
        break;
      }
      offset -= (dims[j] - 1) * dstStrides[j];
      counter[j] = 0;
    }
  }
}

void ZIAScatterElements(unsigned char* dst, const unsigned char* src, int64_t count, int64_t widthBytes,
                        int64_t nDims, const int64_t* dims, const int64_t* dstStrides) {
  switch (widthBytes) {
    case 1: return ZIAScatter<uint8_t>(dst, src, count, nDims, dims, dstStrides);
    case 2: return ZIAScatter<uint16_t>(dst, src, count, nDims, dims, dstStrides);
    case 4: return ZIAScatter<uint32_t>(dst, src, count, nDims, dims, dstStrides);
    default: return ZIAScatter<uint64_t>(dst, src, count, nDims, dims, dstStrides);
  }
}

// Drops trailing sizes of 1 as long as more than two remain.
void ZIADropTrailingOnes(int64_t* nDims, const int64_t* dims) {
  while (*nDims > 2 && dims[*nDims - 1] == 1) --*nDims;
}

// New dimensions for x, the deepest of the top nIn values; the values above it are removed on success.
int ZIAReshapeArgument(ZIAContext* ctx, int64_t nIn, int64_t nDims, const int64_t* dims) {
  ZIA_RollObjectsN(ctx, nIn, 1);
  if (int code = ZIA_ReshapeArray(ctx, nDims, dims)) {
    ZIA_RollObjectsN(ctx, nIn, nIn - 1);
    return ZIAArgTypeCode(code);
  }
  return ZIA_RemoveObjects(ctx, 1, nIn - 1);
}

// Every dimension of 1 goes; the others keep their order and each element its subscripts along them, so the
// elements move where the storage order of the kept dimensions changes (the rows or the columns go).
int ZIASqueeze(ZIAContext* ctx) {
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, 0, &nDims, dims, &count)) return code;
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsCollection(desc) && (ZIAObjKindWord(desc) == ZIA_COLL_LIST || ZIAObjKindWord(desc) == ZIA_COLL_STRUCT))
    return ZIA_OK;  // a list keeps its one dimension, a structure stays a structure
  int64_t kept[ZIA_MAX_DIMS], nKept = 0;
  for (int64_t i = 0; i < nDims; ++i)
    if (dims[i] != 1) kept[nKept++] = dims[i];
  if (nKept == 0) kept[nKept++] = 1;
  if (nKept == 1) kept[nKept++] = 1;
  bool same = nKept == nDims;
  for (int64_t i = 0; same && i < nKept; ++i) same = kept[i] == dims[i];
  if (same) return ZIA_OK;
  if (count == 0 || !ZIASingletonsReorder(nDims, dims, nKept, kept, nullptr, nullptr))
    return ZIAArgTypeCode(ZIA_ReshapeArray(ctx, nKept, kept));
  // The kept dimensions first, in their order, then the dimensions of 1, which the result drops.
  ZIAPermutation p{nDims, {}};
  int64_t n = 0;
  for (int64_t i = 0; i < nDims; ++i)
    if (dims[i] != 1) p.perm[n++] = i;
  for (int64_t i = 0; i < nDims; ++i)
    if (dims[i] == 1) p.perm[n++] = i;
  return ZIARearrangeArgument(ctx, 1, ZIAPermuteTop, &p, false);
}

// reshape(x, v): the entries of the size vector, truncated.
int ZIASizesFromVector(ZIAContext* ctx, int64_t* nDims, int64_t* dims) {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  *nDims = rows * cols;
  if (*nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  for (int64_t i = 0; i < *nDims; ++i)
    if (!ZIATruncToInt(re[i], &dims[i])) return ZIA_ERR_BAD_SIZE;
  return ZIA_OK;
}

// reshape(x, d1, ..., dk): integer sizes, read from the last, one of them [] to be inferred.
int ZIASizesFromScalars(ZIAContext* ctx, int64_t nIn, int64_t count, int64_t* nDims, int64_t* dims) {
  *nDims = nIn - 1;
  if (*nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t inferred = -1;
  for (int64_t i = *nDims - 1; i >= 0; --i) {
    const int64_t depth = *nDims - 1 - i;
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjIsPlainMatrix(desc) && ZIAMatrixCols(desc) == 0) {
      if (inferred >= 0) return ZIA_ERR_BAD_ARG;
      inferred = i;
      continue;
    }
    if (int code = ZIA_GetInt(ctx, depth, false, &dims[i])) return ZIAArgTypeCode(code);
    if (dims[i] < 0) return ZIA_ERR_BAD_SIZE;
  }
  if (inferred >= 0) {
    int64_t others = 1;
    for (int64_t i = 0; i < *nDims; ++i)
      if (i != inferred && __builtin_mul_overflow(others, dims[i], &others)) return ZIA_ERR_BAD_SIZE;
    dims[inferred] = others == 0 ? 0 : count / others;
  }
  return ZIA_OK;
}

// Dimension i of the result is dimension perm[i] of x; walks x once, writing each element to its place.
int ZIAPermuteArrayTop(ZIAContext* ctx, const ZIAPermutation& p) {
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.count == 0) return ZIA_OK;
  if (a.nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  const int64_t nDims = a.nDims;
  const int64_t m = p.nPerm > nDims ? p.nPerm : nDims;
  int64_t perm[ZIA_MAX_DIMS], dims[ZIA_MAX_DIMS], strides[ZIA_MAX_DIMS], srcDims[ZIA_MAX_DIMS];
  for (int64_t i = 0; i < m; ++i) perm[i] = i < p.nPerm ? p.perm[i] : i;
  for (int64_t i = 0; i < nDims; ++i) srcDims[i] = a.dims[i];
  for (int64_t i = 0; i < m; ++i) dims[i] = perm[i] < nDims ? srcDims[perm[i]] : 1;
  ZIAStorageStrides(m, dims, strides);
  int64_t dstStrides[ZIA_MAX_DIMS];  // per dimension of x: the stride of the result dimension it becomes
  for (int64_t i = 0; i < m; ++i)
    if (perm[i] < nDims) dstStrides[perm[i]] = strides[i];
  unsigned char* out = nullptr;
  if (int code = ZIAPushArrayLike(ctx, a, m, dims, a.complex, &out)) return code;
  const int64_t planeBytes = a.count * a.widthBytes;
  for (int64_t plane = 0; plane < a.Planes(); ++plane)
    ZIAScatterElements(out + plane * planeBytes, a.data + plane * planeBytes, a.count, a.widthBytes, nDims,
                       srcDims, dstStrides);  // the source lies below the new array, untouched by the push
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The order argument on top: a permutation of 1..k (k at most 16), as 0-based result-to-source indices.
int ZIAReadPermutation(ZIAContext* ctx, bool inverse, ZIAPermutation* p) {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t k = rows * cols;
  if (k > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  bool seen[ZIA_MAX_DIMS] = {};
  p->nPerm = k;
  for (int64_t i = 0; i < k; ++i) {
    int64_t v = 0;
    if (!ZIATruncToInt(re[i], &v) || v < 1 || v > k || seen[v - 1]) return ZIA_ERR_NON_PERMUTATION;
    seen[v - 1] = true;
    if (inverse) p->perm[v - 1] = i;
    else p->perm[i] = v - 1;
  }
  return ZIA_OK;
}

}  // namespace

int ZIAPermuteTop(ZIAContext* ctx, const void* permutation) {
  return ZIAPermuteArrayTop(ctx, *static_cast<const ZIAPermutation*>(permutation));
}

// --- reshape, squeeze ----------------------------------------------------------------------------------------

int MS_reshape(ZIAContext* ctx, int64_t selector) {
  if (selector < 0) return ZIASqueeze(ctx);
  const int64_t nIn = selector;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t xNDims = 0, xDims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, nIn - 1, &xNDims, xDims, &count)) return code;
  if (nIn == 1) return ZIAArgTypeCode(ZIA_ReshapeArray(ctx, 0, nullptr));
  int64_t nDims = 0, dims[ZIA_MAX_DIMS];
  const int code =
      nIn == 2 ? ZIASizesFromVector(ctx, &nDims, dims) : ZIASizesFromScalars(ctx, nIn, count, &nDims, dims);
  if (code) return code;
  for (int64_t i = 0; i < nDims; ++i)
    if (dims[i] < 0) return ZIA_ERR_BAD_SIZE;
  ZIADropTrailingOnes(&nDims, dims);
  const int64_t* desc = ZIADescAt(ctx, nIn - 1);
  if (ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == ZIA_COLL_STRUCT) {
    // A structure stays a structure: its one element fits only sizes of 1.
    for (int64_t i = 0; i < nDims; ++i)
      if (dims[i] != 1) return ZIA_ERR_BAD_SIZE;
    return ZIA_RemoveObjects(ctx, 0, nIn - 1);
  }
  // A plain matrix to two dimensions of its count is relabelled where it lies: the sizes above it go first,
  // as nothing after can fail (no rotation of a large x past them).
  int64_t product = 0;
  if (ZIAObjIsPlainMatrix(desc) && nDims == 2 && !__builtin_mul_overflow(dims[0], dims[1], &product) &&
      product == count) {
    ZIA_RemoveObjects(ctx, 0, nIn - 1);
    return ZIAArgTypeCode(ZIA_ReshapeArray(ctx, nDims, dims));
  }
  return ZIAReshapeArgument(ctx, nIn, nDims, dims);
}

// --- permute, ipermute ---------------------------------------------------------------------------------------

int MS_permute(ZIAContext* ctx, int inverse) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, 1, &nDims, dims, &count)) return code;
  if (count == 0) return ZIA_RemoveObjects(ctx, 0, 1);  // the order is not looked at
  ZIAPermutation p;
  if (int code = ZIAReadPermutation(ctx, inverse != 0, &p)) return code;
  return ZIARearrangeArgument(ctx, 2, ZIAPermuteTop, &p, false);
}

// --- sub2ind, ind2sub ----------------------------------------------------------------------------------------

int MS_sub2ind(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > ZIA_MAX_DIMS + 1) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 2) return ZIA_RemoveObjects(ctx, 1, 1);  // one subscript is the linear index
  const int64_t nSubs = nIn - 1;
  int64_t rows = 0, cols = 0;
  double *size = nullptr, *sizeIm = nullptr;
  if (ZIA_GetMatrix(ctx, nSubs, &rows, &cols, &size, &sizeIm) || sizeIm) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t nSizes = rows * cols;
  if (nSizes >= nIn) return ZIA_ERR_TOO_FEW_INPUTS;
  double n[ZIA_MAX_DIMS];  // sizes, truncated; missing ones are 1
  for (int64_t i = 0; i < nSubs; ++i) n[i] = i < nSizes ? std::trunc(size[i]) : 1;
  if (nSizes == 1) n[1] = n[0];
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
  double* subs[ZIA_MAX_DIMS];  // operand j is subscript nSubs - j
  uint8_t nonScalar[ZIA_MAX_DIMS];
  if (int code = ZIA_GetScalarFunArgs(ctx, nSubs, &nDims, dims, &count, subs, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nonScalar))
    return code;
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &out, nullptr)) return code;
  // In double precision the formula has a value for every subscript, however far out of range.
  for (int64_t e = 0; e < count; ++e) {
    auto sub = [&](int64_t i) {  // zero-based subscript i
      const int64_t j = nSubs - 1 - i;
      return std::trunc(subs[j][nonScalar[j] ? e : 0]) - 1;
    };
    double p = 0;
    for (int64_t i = nSubs - 1; i >= 2; --i) p = sub(i) + n[i] * p;
    out[e] = 1 + sub(1) + n[1] * (sub(0) + n[0] * p);
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_ind2sub(ZIAContext* ctx, int64_t nOut) {
  const int64_t q = nOut < 1 ? 1 : nOut;
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  int64_t rows = 0, cols = 0;
  double *size = nullptr, *sizeIm = nullptr;
  if (ZIA_GetMatrix(ctx, 1, &rows, &cols, &size, &sizeIm) || sizeIm) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t r = rows * cols;
  if (r > q) return ZIA_ERR_TOO_FEW_ARGOUT;
  if (q > ZIA_MAX_DIMS) return ZIA_ERR_TOO_MANY_OUTPUTS;
  int64_t n[ZIA_MAX_DIMS];
  for (int64_t i = 0; i < r; ++i) {
    // A size below 1 has no subscripts; one beyond the int64 range acts like the largest.
    if (!(size[i] >= 1)) return ZIA_ERR_BAD_SIZE;
    n[i] = ZIATruncToIntSaturated(size[i]);
  }
  if (r == 1) {  // n stands for n-by-n
    n[1] = n[0];
    r = 2;
  }
  int64_t nDims = 0, count = 0;
  if (ZIA_GetArraySize(ctx, 0, &nDims, nullptr, nullptr) || nDims > ZIA_MAX_DIMS) return ZIA_ERR_WRONG_TYPE;
  int64_t dims[ZIA_MAX_DIMS];
  double* ind = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &ind, nullptr)) return ZIA_ERR_WRONG_TYPE;
  double* outs[ZIA_MAX_DIMS];  // output i (from 0) is pushed last for i = 0, so that it ends on top
  for (int64_t i = q - 1; i >= 0; --i) {
    if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &outs[i], nullptr)) {
      ZIA_RemoveObjects(ctx, 0, q - 1 - i);
      return code;
    }
  }
  int64_t subs[ZIA_MAX_DIMS];
  for (int64_t e = 0; e < count; ++e) {
    // Positive indices beyond the last element wrap around in the last dimension; indices below 1, NaN and
    // those beyond the int64 range have no subscripts (NaN).
    const double x = ind[e];
    int64_t index = 0;
    const bool valid = x >= 1 && ZIATruncToInt(x, &index);
    if (valid) ZIAIndex2Subscript(r, n, index - 1, subs);
    for (int64_t i = 0; i < q; ++i) outs[i][e] = !valid ? NAN : i < r ? double(subs[i] + 1) : 1.0;
  }
  return ZIA_RemoveObjects(ctx, q, 2);
}
