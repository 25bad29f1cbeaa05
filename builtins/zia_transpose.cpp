// Transposition, Kronecker product, flips, rotations, triangles, diagonals and tiling.
#include "builtins/zia_transpose.h"
#include <algorithm>
#include <cstring>
#include "builtins/zia_arith.h"
#include "builtins/zia_array_view.h"
#include "builtins/zia_reshape.h"
#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"

namespace {

// An optional integer argument on top (k, a dimension); errors as the integer reader gives them.
int ZIAReadIntArg(ZIAContext* ctx, int64_t* out) { return ZIAArgTypeCode(ZIA_GetInt(ctx, 0, false, out)); }

// Checks the nIn arguments and reads the optional second one into k (left as it is with one argument).
int ZIACheckArgsReadOptionalInt(ZIAContext* ctx, int64_t nIn, int64_t* k) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  return nIn == 2 ? ZIAReadIntArg(ctx, k) : ZIA_OK;
}

// The value below the top nArgs - 1 arguments is the result as it stands.
int ZIAKeepArgument(ZIAContext* ctx, int64_t nArgs) { return ZIA_RemoveObjects(ctx, 0, nArgs - 1); }

// --- Flips ----------------------------------------------------------------------------------------------------

template <typename T>
void ZIAReverseLines(unsigned char* data, int64_t nBlocks, int64_t stride, int64_t length) {
  constexpr int64_t w = sizeof(T);
  for (int64_t o = 0; o < nBlocks; ++o) {
    unsigned char* block = data + o * length * stride * w;
    for (int64_t s = 0; s < stride; ++s) {
      for (int64_t l = 0, r = length - 1; l < r; ++l, --r) {
        unsigned char* x = block + (l * stride + s) * w;
        unsigned char* y = block + (r * stride + s) * w;
        T u, v;
        std::memcpy(&u, x, w);
        std::memcpy(&v, y, w);
        std::memcpy(x, &v, w);
        std::memcpy(y, &u, w);
      }
    }
  }
}

// In place along the 0-based dimension *param of the array on top.
int ZIAFlipTop(ZIAContext* ctx, const void* param) {
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_TYPE;
  int64_t dim = *static_cast<const int64_t*>(param);
  if (dim >= a.nDims || a.dims[dim] <= 1) return ZIA_OK;
  const ZIAAlongDim along = ZIAArrayAlongDim(a.nDims, a.dims, &dim);
  const int64_t nBlocks = along.nOuter * a.Planes();  // the imaginary plane follows the real one
  switch (a.widthBytes) {
    case 1: ZIAReverseLines<uint8_t>(a.data, nBlocks, along.stride, along.length); break;
    case 2: ZIAReverseLines<uint16_t>(a.data, nBlocks, along.stride, along.length); break;
    case 4: ZIAReverseLines<uint32_t>(a.data, nBlocks, along.stride, along.length); break;
    default: ZIAReverseLines<uint64_t>(a.data, nBlocks, along.stride, along.length); break;
  }
  return ZIA_OK;
}

// x and, with nArgs 2, the dimension on top. Only fliplr keeps a list a list.
int ZIAFlip(ZIAContext* ctx, int64_t nArgs, int64_t dim, bool keepList) {
  if (int code = ZIA_CheckArgTypes(ctx, nArgs, nullptr)) return code;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (!ZIAIsPlainCollection(ctx, nArgs - 1)) {
    ZIAArrayView a;
    if (!ZIAViewArray(ctx, nArgs - 1, &a)) return ZIA_ERR_WRONG_TYPE;
  }
  if (int code = ZIAShapeOf(ctx, nArgs - 1, &nDims, dims, &count)) return code;
  if (nArgs == 2) {
    if (ZIA_IsCharArray(ctx, 0)) return ZIAUnknownOptionAt(ctx, 0, "flipdim");
    int64_t d = 0;
    if (int code = ZIAReadIntArg(ctx, &d)) return code;
    if (d < 1) return ZIA_ERR_BAD_DIM;
    dim = d - 1;
  }
  if (dim >= nDims || dims[dim] <= 1) return ZIAKeepArgument(ctx, nArgs);
  return ZIARearrangeArgument(ctx, nArgs, ZIAFlipTop, &dim, keepList);
}

// --- rot90 ------------------------------------------------------------------------------------------------------

// Writes each page of the result in order from the page of the source: k quarter turns counterclockwise.
template <typename T>
void ZIARotatePages(unsigned char* out, const unsigned char* src, int64_t nPages, int64_t m, int64_t n, int k) {
  constexpr int64_t w = sizeof(T);
  const int64_t pageCount = m * n;
  for (int64_t page = 0; page < nPages; ++page) {
    const unsigned char* s = src + page * pageCount * w;
    unsigned char* d = out + page * pageCount * w;
    int64_t e = 0;
    if (k == 2) {
      for (; e < pageCount; ++e) std::memcpy(d + e * w, s + (pageCount - 1 - e) * w, w);
    } else if (k == 1) {  // n-by-m: (i, j) from (j, n - 1 - i)
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j, ++e) std::memcpy(d + e * w, s + (j * n + n - 1 - i) * w, w);
    } else {  // n-by-m: (i, j) from (m - 1 - j, i)
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j, ++e) std::memcpy(d + e * w, s + ((m - 1 - j) * n + i) * w, w);
    }
  }
}

int ZIARot90Top(ZIAContext* ctx, const void* param) {
  const int k = *static_cast<const int*>(param);
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.count == 0) return ZIA_OK;
  if (a.nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  const int64_t m = a.dims[0], n = a.dims[1];
  int64_t dims[ZIA_MAX_DIMS];
  std::copy(a.dims, a.dims + a.nDims, dims);
  if (k & 1) std::swap(dims[0], dims[1]);
  unsigned char* out = nullptr;
  if (int code = ZIAPushArrayLike(ctx, a, a.nDims, dims, a.complex, &out)) return code;
  const int64_t nPages = a.count / (m * n) * a.Planes();  // the imaginary plane: pages after the real ones
  switch (a.widthBytes) {
    case 1: ZIARotatePages<uint8_t>(out, a.data, nPages, m, n, k); break;
    case 2: ZIARotatePages<uint16_t>(out, a.data, nPages, m, n, k); break;
    case 4: ZIARotatePages<uint32_t>(out, a.data, nPages, m, n, k); break;
    default: ZIARotatePages<uint64_t>(out, a.data, nPages, m, n, k); break;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// --- repmat -----------------------------------------------------------------------------------------------------

struct ZIATileCounts {
  int64_t n;
  int64_t counts[ZIA_MAX_DIMS];
};

// Result row r (all subscripts but the second) is the source row of the subscripts modulo the source's
// dimensions, repeated counts[1] times; rows are produced in storage order.
int ZIARepmatTop(ZIAContext* ctx, const void* param) {
  const ZIATileCounts& tc = *static_cast<const ZIATileCounts*>(param);
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  const int64_t p = std::max(tc.n, a.nDims);
  int64_t src[ZIA_MAX_DIMS], count[ZIA_MAX_DIMS], dims[ZIA_MAX_DIMS];
  bool none = false;
  int64_t total = 1;
  for (int64_t i = 0; i < p; ++i) {
    src[i] = i < a.nDims ? a.dims[i] : 1;
    count[i] = i < tc.n ? tc.counts[i] : 1;
    none |= count[i] <= 0;
    if (__builtin_mul_overflow(src[i], std::max<int64_t>(count[i], 0), &dims[i]) ||
        __builtin_mul_overflow(total, dims[i], &total))
      return ZIA_ERR_OBJ_TOO_LARGE;
  }
  unsigned char* out = nullptr;
  if (none) {  // an empty array of the class
    const int64_t empty[2] = {0, 0};
    if (int code = ZIAPushArrayLike(ctx, a, 2, empty, false, &out)) return code;
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (int code = ZIAPushArrayLike(ctx, a, p, dims, a.complex, &out)) return code;
  if (total > 0) {
    const int64_t w = a.widthBytes, srcRowBytes = src[1] * w, outRowBytes = dims[1] * w;
    const int64_t nRows = total / dims[1];
    int64_t sub[ZIA_MAX_DIMS] = {}, srcSub[ZIA_MAX_DIMS] = {};
    for (int64_t row = 0; row < nRows; ++row) {
      int64_t srcRow = 0;  // rows of the source in storage order: the first subscript, then the third, ...
      for (int64_t i = p - 1; i >= 0; --i)
        if (i != 1) srcRow = srcRow * src[i] + srcSub[i];
      for (int64_t plane = 0; plane < a.Planes(); ++plane) {
        const unsigned char* from = a.data + plane * a.count * w + srcRow * srcRowBytes;
        unsigned char* to = out + plane * total * w + row * outRowBytes;
        for (int64_t c = 0; c < count[1]; ++c) std::memcpy(to + c * srcRowBytes, from, size_t(srcRowBytes));
      }
      for (int64_t i = 0; i < p; ++i) {  // next row: the first subscript fastest, then the third, ...
        if (i == 1) continue;
        if (++srcSub[i] == src[i]) srcSub[i] = 0;
        if (++sub[i] < dims[i]) break;
        sub[i] = srcSub[i] = 0;
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The counts of repmat(x, v) or repmat(x, m, n), the arguments above x.
int ZIAReadTileCounts(ZIAContext* ctx, int64_t nIn, ZIATileCounts* tc) {
  if (nIn == 3) {
    tc->n = 2;
    for (int64_t i = 0; i < 2; ++i) {
      const int64_t depth = 1 - i;
      if (!ZIAObjIsPlainMatrix(ZIADescAt(ctx, depth))) return ZIA_ERR_WRONG_ARG_TYPE;
      if (int code = ZIAArgTypeCode(ZIA_GetInt(ctx, depth, false, &tc->counts[i]))) return code;
    }
    return ZIA_OK;
  }
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t k = rows * cols;
  if (k == 0 || k > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  for (int64_t i = 0; i < k; ++i)
    if (!ZIATruncToInt(re[i], &tc->counts[i])) return ZIA_ERR_OUT_OF_RANGE_ARG;
  tc->n = k;
  if (k == 1) {
    tc->counts[1] = tc->counts[0];
    tc->n = 2;
  }
  return ZIA_OK;
}

}  // namespace

// --- Transposes -------------------------------------------------------------------------------------------------

int MS_transpose(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, nullptr)) return code;
  ZIAArrayView a;
  if (ZIAViewArray(ctx, 0, &a) && a.nDims == 2) return ZIA_Transpose(ctx);
  // More dimensions, and collections: the first two dimensions exchanged.
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, 0, &nDims, dims, &count)) return code;
  if (count == 0) return ZIA_OK;
  static const ZIAPermutation swap = {2, {1, 0}};
  return ZIARearrangeArgument(ctx, 1, ZIAPermuteTop, &swap, false);
}

int MS_transpconj(ZIAContext* ctx) {
  if (int code = MS_transpose(ctx)) return code;
  ZIAArrayView a;
  if (ZIAViewArray(ctx, 0, &a) && a.complex) return MS_conj(ctx);
  return ZIA_OK;
}

// --- kron -------------------------------------------------------------------------------------------------------

int MS_kron(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "CC")) return code;
  int64_t ma = 0, na = 0, mb = 0, nb = 0;
  double *aRe = nullptr, *aIm = nullptr, *bRe = nullptr, *bIm = nullptr;
  ZIA_GetMatrix(ctx, 1, &ma, &na, &aRe, &aIm);
  ZIA_GetMatrix(ctx, 0, &mb, &nb, &bRe, &bIm);
  int64_t rows = 0, cols = 0;
  if (__builtin_mul_overflow(ma, mb, &rows) || __builtin_mul_overflow(na, nb, &cols)) return ZIA_ERR_OBJ_TOO_LARGE;
  const bool complex = aIm || bIm;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, rows, cols, &re, complex ? &im : nullptr)) return code;
  if (rows == 0 || cols == 0) return ZIA_RemoveObjects(ctx, 1, 2);
  // Written once in element order: row i of a, row k of b, column j of a, column l of b.
  int64_t e = 0;
  for (int64_t i = 0; i < ma; ++i)
    for (int64_t k = 0; k < mb; ++k)
      for (int64_t j = 0; j < na; ++j) {
        const double ar = aRe[i * na + j], ai = aIm ? aIm[i * na + j] : 0;
        for (int64_t l = 0; l < nb; ++l, ++e) {
          const double br = bRe[k * nb + l], bi = bIm ? bIm[k * nb + l] : 0;
          if (complex) {
            re[e] = ar * br - ai * bi;
            im[e] = ar * bi + ai * br;
          } else {
            re[e] = ar * br;
          }
        }
      }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- Flips ------------------------------------------------------------------------------------------------------

int MS_fliplr(ZIAContext* ctx) { return ZIAFlip(ctx, 1, 1, true); }

int MS_flipdim(ZIAContext* ctx, int selector) {
  if (selector == 0) return ZIAFlip(ctx, 2, 0, false);
  return ZIAFlip(ctx, 1, selector == 1 ? 0 : 1, false);
}

// --- Triangles --------------------------------------------------------------------------------------------------

int MS_tri(ZIAContext* ctx, int selector, int64_t nIn) {
  int64_t k = 0;
  if (int code = ZIACheckArgsReadOptionalInt(ctx, nIn, &k)) return code;
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, nIn - 1, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.tag != 0 && (a.type == ZIA_ELEM_DOUBLE || a.type == ZIA_ELEM_COMPLEX_DOUBLE))
    return ZIA_ERR_WRONG_ARG_TYPE;  // doubles of more than two dimensions
  if (a.nDims != 2) return ZIA_ERR_BAD_DIM;
  const int64_t m = a.dims[0], n = a.dims[1], w = a.widthBytes;
  k = std::clamp<int64_t>(k, -m - 1, n + 1);  // beyond these every element or none is kept
  for (int64_t plane = 0; plane < a.Planes(); ++plane) {
    unsigned char* data = a.data + plane * a.count * w;
    for (int64_t i = 0; i < m; ++i) {
      // triu zeroes the columns j with j - i < k, tril those with j - i > k.
      const int64_t from = selector == 'u' ? 0 : std::clamp<int64_t>(i + k + 1, 0, n);
      const int64_t to = selector == 'u' ? std::clamp<int64_t>(i + k, 0, n) : n;
      if (to > from) std::memset(data + (i * n + from) * w, 0, size_t((to - from) * w));
    }
  }
  return ZIAKeepArgument(ctx, nIn);
}

// --- rot90 ------------------------------------------------------------------------------------------------------

int MS_rot90(ZIAContext* ctx, int64_t nIn) {
  int64_t k = 1;
  if (int code = ZIACheckArgsReadOptionalInt(ctx, nIn, &k)) return code;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, nIn - 1, &nDims, dims, &count)) return code;
  const int quarters = int(k & 3);  // -1 turns three times
  if (quarters == 0 || count == 0) return ZIAKeepArgument(ctx, nIn);
  return ZIARearrangeArgument(ctx, nIn, ZIARot90Top, &quarters, false);
}

// --- diag -------------------------------------------------------------------------------------------------------

int MS_diag(ZIAContext* ctx, int64_t nIn) {
  int64_t k = 0;
  if (int code = ZIACheckArgsReadOptionalInt(ctx, nIn, &k)) return code;
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, nIn - 1, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.count == 0) return ZIAKeepArgument(ctx, nIn);
  if (a.nDims != 2) return ZIA_ERR_BAD_DIM;
  const int64_t m = a.dims[0], n = a.dims[1], w = a.widthBytes;
  unsigned char* out = nullptr;
  if (m == 1 || n == 1) {  // the elements onto diagonal k of a square array
    const int64_t absK = k < 0 ? (k == INT64_MIN ? INT64_MAX : -k) : k;
    int64_t side = 0, total = 0;
    if (__builtin_add_overflow(a.count, absK, &side) || __builtin_mul_overflow(side, side, &total))
      return ZIA_ERR_OBJ_TOO_LARGE;
    const int64_t dims[2] = {side, side};
    if (int code = ZIAPushArrayLike(ctx, a, 2, dims, a.complex, &out)) return code;
    std::memset(out, 0, size_t(total * w * a.Planes()));
    for (int64_t plane = 0; plane < a.Planes(); ++plane)
      for (int64_t p = 0; p < a.count; ++p) {
        const int64_t to = k >= 0 ? p * side + p + k : (p - k) * side + p;
        std::memcpy(out + (plane * total + to) * w, a.data + (plane * a.count + p) * w, size_t(w));
      }
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  // Diagonal k of a matrix as a column; empty when it lies outside.
  const bool inside = -m < k && k < n;
  const int64_t length = !inside ? 0 : k >= 0 ? std::min(m, n - k) : std::min(n, m + k);
  const int64_t dims[2] = {length, 1};
  if (int code = ZIAPushArrayLike(ctx, a, 2, dims, a.complex && length > 0, &out)) return code;
  if (length == 0) return ZIA_RemoveObjects(ctx, 1, nIn);  // k may be any integer, even one -k cannot hold
  const int64_t row0 = k >= 0 ? 0 : -k, col0 = k >= 0 ? k : 0;
  for (int64_t plane = 0; plane < a.Planes(); ++plane)
    for (int64_t t = 0; t < length; ++t)
      std::memcpy(out + (plane * length + t) * w, a.data + (plane * a.count + (row0 + t) * n + col0 + t) * w,
                  size_t(w));
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// --- repmat -----------------------------------------------------------------------------------------------------

int MS_repmat(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
  if (int code = ZIAShapeOf(ctx, nIn - 1, &nDims, dims, &count)) return code;
  ZIATileCounts tc;
  if (int code = ZIAReadTileCounts(ctx, nIn, &tc)) return code;
  // A structure array keeps the shape a count of zero gives it (no element, so no field), as a deletion
  // does: repmat(struct(), [1, 0]) is how a dump writes such an array.
  const int64_t* desc = ZIADescAt(ctx, nIn - 1);
  const bool records = ZIAObjIsCollection(desc) && !ZIAObjIsClassObject(desc) &&
                       (ZIAObjKindWord(desc) == ZIA_COLL_STRUCT || ZIAObjKindWord(desc) == ZIA_COLL_STRUCT_ARRAY);
  if (records && std::any_of(tc.counts, tc.counts + tc.n, [](int64_t k) { return k <= 0; })) {
    const int64_t p = std::max(tc.n, nDims);
    if (p > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
    int64_t out[ZIA_MAX_DIMS];
    for (int64_t i = 0; i < p; ++i)
      if (__builtin_mul_overflow(i < nDims ? dims[i] : 1, std::max<int64_t>(i < tc.n ? tc.counts[i] : 1, 0), &out[i]))
        return ZIA_ERR_OBJ_TOO_LARGE;
    if (int code = ZIAPushFieldlessStructArray(ctx, p, out)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  return ZIARearrangeArgument(ctx, nIn, ZIARepmatTop, &tc, false);
}

// --- Binding ----------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int ZIARtReshape(ZIAContext* c, Args a) { return MS_reshape(c, a[0]); }
int ZIARtPermute(ZIAContext* c, Args a) { return MS_permute(c, int(a[0])); }
int ZIARtSub2Ind(ZIAContext* c, Args a) { return MS_sub2ind(c, a[0]); }
int ZIARtInd2Sub(ZIAContext* c, Args a) { return MS_ind2sub(c, a[0]); }
int ZIARtTranspose(ZIAContext* c, Args) { return MS_transpose(c); }
int ZIARtTranspConj(ZIAContext* c, Args) { return MS_transpconj(c); }
int ZIARtKron(ZIAContext* c, Args) { return MS_kron(c); }
int ZIARtFlipLR(ZIAContext* c, Args) { return MS_fliplr(c); }
int ZIARtFlipDim(ZIAContext* c, Args a) { return MS_flipdim(c, int(a[0])); }
int ZIARtTri(ZIAContext* c, Args a) { return MS_tri(c, int(a[0]), a[1]); }
int ZIARtRot90(ZIAContext* c, Args a) { return MS_rot90(c, a[0]); }
int ZIARtDiag(ZIAContext* c, Args a) { return MS_diag(c, a[0]); }
int ZIARtRepmat(ZIAContext* c, Args a) { return MS_repmat(c, a[0]); }
}  // namespace

void ZIABindRearrangementRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_reshape, ZIARtReshape},
      {ZIA_RT_MS_permute, ZIARtPermute},
      {ZIA_RT_MS_sub2ind, ZIARtSub2Ind},
      {ZIA_RT_MS_ind2sub, ZIARtInd2Sub},
      {ZIA_RT_MS_transpose, ZIARtTranspose},
      {ZIA_RT_MS_transpconj, ZIARtTranspConj},
      {ZIA_RT_MS_kron, ZIARtKron},
      {ZIA_RT_MS_fliplr, ZIARtFlipLR},
      {ZIA_RT_MS_flipdim, ZIARtFlipDim},
      {ZIA_RT_MS_tri, ZIARtTri},
      {ZIA_RT_MS_rot90, ZIARtRot90},
      {ZIA_RT_MS_diag, ZIARtDiag},
      {ZIA_RT_MS_repmat, ZIARtRepmat},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
