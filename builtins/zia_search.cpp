// find, nnz, cov, trace, cross, dot and diff. Each decides everything that can fail before it pushes a
// result; a push that fails takes back what was pushed before it, so the arguments stay as they were.
#include "builtins/zia_search.h"

#include <cmath>
#include <cstring>

#include "builtins/zia_array_view.h"
#include "builtins/zia_elementwise.h"
#include "builtins/zia_reduce.h"
#include "builtins/zia_reduce_walk.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_value.h"

namespace {

// No element count exceeds this, so a scan with it runs to the end and MS_find takes its counting
// path.
constexpr int64_t kNoLimit = INT64_MAX;

// --- Nonzero elements -------------------------------------------------------------------------------------

// Visits the nonzero elements (NaN is nonzero; a complex element when either part is), at most `limit`
// of them: the first ones in increasing position, or with `last` the last ones in decreasing position.
// visit(g, j) gets the 0-based position and how many were visited before; gives the number visited.
template <typename T, typename Visit>
int64_t ScanNonzero(const unsigned char* re, const unsigned char* im, int64_t count, int64_t limit, bool last,
                    Visit visit) {
  // Negative zero compares equal to 0 and is skipped. A null im means that the real part decides
  // alone.
  auto nonzero = [re, im](int64_t g) {
    return ZIALoadElement<T>(re, g) != T(0) || (im && ZIALoadElement<T>(im, g) != T(0));
  };
  int64_t k = 0;
  if (!last) {
    for (int64_t g = 0; g < count && k < limit; ++g)
      if (nonzero(g)) visit(g, k++);
  } else {
    // Walking down from the end lets a small limit stop early, without reading the front of a long
    // array.
    for (int64_t g = count - 1; g >= 0 && k < limit; --g)
      if (nonzero(g)) visit(g, k++);
  }
  return k;
}

// Integers, chars and logicals compare their raw bits with zero.
template <typename Visit>
int64_t ScanView(const ZIAArrayView& x, int64_t limit, bool last, Visit visit) {
  // The imaginary plane follows the whole real plane, count elements further on.
  const unsigned char* im = x.complex ? x.data + x.count * x.widthBytes : nullptr;
  if (x.IsFloating()) {
    if (x.widthBytes == 8) return ScanNonzero<double>(x.data, im, x.count, limit, last, visit);
    return ScanNonzero<float>(x.data, im, x.count, limit, last, visit);
  }
  switch (x.widthBytes) {
    case 1: return ScanNonzero<uint8_t>(x.data, nullptr, x.count, limit, last, visit);
    case 2: return ScanNonzero<uint16_t>(x.data, nullptr, x.count, limit, last, visit);
    case 4: return ScanNonzero<uint32_t>(x.data, nullptr, x.count, limit, last, visit);
    default: return ScanNonzero<uint64_t>(x.data, nullptr, x.count, limit, last, visit);
  }
}

// The number of nonzero elements: ScanView's count without a visit, by counting loops for real doubles and
// for bytes (logical, int8 and uint8 arrays).
int64_t CountNonzero(const ZIAArrayView& x) {
  // Singles, wider integers and complex arrays have no counting loop here and go through ScanView.
  if (!x.complex && x.IsFloating() && x.widthBytes == 8)
    return ZIAVecCountNonzero(reinterpret_cast<const double*>(x.data), x.count);
  if (!x.complex && !x.IsFloating() && x.widthBytes == 1) return ZIAVecCountNonzeroBytes(x.data, x.count);
  return ScanView(x, kNoLimit, false, [](int64_t, int64_t) {});
}

// The direction argument of find at depth 0: true for "last". Empty or "f..." is first.
int ReadDirection(ZIAContext* ctx, bool* outLast) {
  static constexpr ZIAOptionWord kDirections[] = {{"", 0}, {"first", 0}, {"last", 1}};
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
  int last = 0;
  if (int code = ZIAMatchOptionWord(ctx, 0, "find", kDirections, 3, &last)) return code;
  *outLast = last != 0;
  return ZIA_OK;
}

// --- Lines along a dimension ------------------------------------------------------------------------------

// The dimensions of an operand copied out, for the result of an operation along one of them.
struct Dims {
  int64_t n = 0;
  int64_t d[ZIA_MAX_SIZE_DIMS] = {};
};

int CopyDims(const ZIAOperand& x, Dims* out) {
  // Must come before the copy, which would otherwise run past the fixed array d.
  if (x.nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  out->n = x.nDims;
  std::memcpy(out->d, x.dims, size_t(ZIAWordsToBytes(x.nDims)));
  return ZIA_OK;
}

bool SameDims(const ZIAOperand& a, const ZIAOperand& b) {
  // The counts are compared first, so memcmp never reads past the shorter list. Shapes with a
  // different number of dimensions are unequal even if the extra sizes are 1.
  return a.nDims == b.nDims && std::memcmp(a.dims, b.dims, size_t(ZIAWordsToBytes(a.nDims))) == 0;
}

// Every dimension 1 or the element count.
bool IsVectorShape(const ZIAOperand& x) {
  // A 1-by-5 array passes, as its sizes are 1 and the count 5; a 2-by-3 array has count 6 and
  // fails at the 2. A 0-by-1 array passes, a 0-by-3 array does not.
  for (int64_t i = 0; i < x.nDims; ++i)
    if (x.dims[i] != 1 && x.dims[i] != x.count) return false;
  return true;
}

// First element of line (outer block b, offset s) and the line's index in a reduced result.
inline int64_t LineStart(const ZIAAlongDim& w, int64_t b, int64_t s) { return b * w.length * w.stride + s; }

// The code of ZIA_GetDoubleArray is dropped, so callers check the argument types first. They also
// call this before pushing a result, because a push shifts the depth of every argument.
double* RealData(ZIAContext* ctx, int64_t depth, double** outIm = nullptr) {
  double *re = nullptr, *im = nullptr;
  ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &re, &im);
  if (outIm) *outIm = im;
  return re;
}

// Reads the optional dimension argument at depth 0 when `present`; -1 (the default) otherwise.
int ReadOptionalDim(ZIAContext* ctx, bool present, const char* builtin, int64_t* outDim) {
  *outDim = -1;
  return present ? ZIAReadDimArg(ctx, 0, builtin, outDim) : ZIA_OK;
}

// --- Routines for the dispatcher --------------------------------------------------------------------------

using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
// The adapters give the MS_ functions the one signature the dispatcher calls. a[0] is the input
// count, and find takes its output count from a[1]; nnz and trace have a fixed number of inputs
// and ignore the array.
int RoutineFind(ZIAContext* c, Args a) { return MS_find(c, a[0], a[1]); }
int RoutineNnz(ZIAContext* c, Args) { return MS_nnz(c); }
int RoutineCov(ZIAContext* c, Args a) { return MS_cov(c, a[0]); }
int RoutineTrace(ZIAContext* c, Args) { return MS_trace(c); }
int RoutineCross(ZIAContext* c, Args a) { return MS_cross(c, a[0]); }
int RoutineDot(ZIAContext* c, Args a) { return MS_dot(c, a[0]); }
int RoutineDiff(ZIAContext* c, Args a) { return MS_diff(c, a[0]); }

}  // namespace

// Scans x twice: once to count the hits, which fixes the size of the outputs, and once to fill
// them. The array lies at depth nIn - 1, the limit at nIn - 2 and the direction at 0, so all are
// read before the first push moves them.
int MS_find(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nOut < 1) nOut = 1;
  if (nOut > 3) return ZIA_ERR_TOO_MANY_OUTPUTS;
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  bool last = false;
  if (nIn == 3)
    if (int code = ReadDirection(ctx, &last)) return code;
  int64_t limit = kNoLimit;
  if (nIn >= 2) {
    int64_t n = 0;
    if (int code = ZIA_GetInt(ctx, nIn - 2, false, &n)) return code;
    // A negative limit is ignored and means no limit, while 0 is kept and gives empty outputs.
    if (n >= 0) limit = n;
  }
  ZIAArrayView x;
  if (!ZIAViewArray(ctx, nIn - 1, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  // A position splits into one row and one column only in two dimensions; a single output is a
  // linear index and takes any shape.
  if (nOut >= 2 && x.nDims > 2) return ZIA_ERR_BAD_SIZE;

  // Without a limit that can bite, all the nonzero elements: counted by the counting loops.
  const int64_t k =
      limit >= x.count ? CountNonzero(x) : ScanView(x, limit, last, [](int64_t, int64_t) {});
  // Only a two-dimensional x with one row gives row outputs. Two hits in a 1-by-5 array give
  // 1-by-2, and two hits in a 5-by-1 or 3-by-3 array give 2-by-1.
  const bool row = x.nDims == 2 && x.dims[0] == 1;
  const int64_t dims[2] = {row ? 1 : k, row ? k : 1};
  // The last output first, so that the first ends on top.
  unsigned char* values = nullptr;
  double *cols = nullptr, *first = nullptr;
  int64_t pushed = 0;
  int code = ZIA_OK;
  // Once a push fails the later ones are skipped, and `pushed` counts only those that succeeded,
  // so the cleanup removes exactly these. The values take the class of x and its complexity.
  if (nOut == 3 && !(code = ZIAPushArrayLike(ctx, x, 2, dims, x.complex, &values))) ++pushed;
  if (!code && nOut >= 2 && !(code = ZIA_PushDoubleArray(ctx, 2, dims, &cols, nullptr))) ++pushed;
  if (!code) code = ZIA_PushDoubleArray(ctx, 2, dims, &first, nullptr);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  }

  const int64_t nCols = x.nDims == 2 ? x.dims[1] : 1, w = x.widthBytes;
  // Limit and direction must be those of the counting scan, since the outputs have room for
  // exactly k entries.
  ScanView(x, limit, last, [&](int64_t g, int64_t j) {
    // With `last` the highest position is visited first: for k = 3, the visits j = 0, 1, 2 fill
    // the entries 2, 1, 0.
    const int64_t at = last ? k - 1 - j : j;  // entries in increasing position either way
    if (nOut == 1) {
      first[at] = double(g + 1);
      return;
    }
    // The column varies fastest in storage, so dividing by the column count gives the row. In a
    // 2-by-3 array position 4 is row 4 / 3 + 1 = 2 and column 4 % 3 + 1 = 2.
    first[at] = double(g / nCols + 1);
    cols[at] = double(g % nCols + 1);
    if (values) {
      std::memcpy(values + at * w, x.data + g * w, size_t(w));
      // The planes have different lengths in the two arrays: the imaginary part starts after k
      // elements in the result but after x.count elements in x.
      if (x.complex) std::memcpy(values + (k + at) * w, x.data + (x.count + g) * w, size_t(w));
    }
  });
  return ZIA_RemoveObjects(ctx, nOut, nIn);
}

int MS_nnz(ZIAContext* ctx) {
  ZIAArrayView x;
  if (ZIA_CheckArgTypes(ctx, 1, nullptr) || !ZIAViewArray(ctx, 0, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  int code = ZIA_PushReal(ctx, double(CountNonzero(x)));
  return code ? code : ZIA_RemoveObjects(ctx, 1, 1);
}

// Treats rows as observations and columns as variables. The first pass takes the mean of each
// column, the second sums products of deviations for column pairs on and above the diagonal and
// mirrors them below it.
int MS_cov(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 2 ? "Cr" : "C")) return ZIA_ERR_WRONG_ARG_TYPE;
  double flag = 0;
  if (nIn == 2) ZIA_GetReal(ctx, 0, &flag);
  int64_t m = 0, nv = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, nIn - 1, &m, &nv, &re, &im);
  // One row or none gives an nv-by-nv matrix of zeros whatever the flag. This also keeps the
  // divisor m - 1 below from becoming 0.
  if (m < 2) {
    int code = ZIAPushZeros(ctx, nv, nv, false);
    return code ? code : ZIA_RemoveObjects(ctx, 1, nIn);
  }
  const int64_t planes = im ? 2 : 1;
  // Room for the result and the column means is secured in one go, as the call for temporary
  // storage below is not checked. Three complex columns need (9 + 3) * 2 = 24 data words besides
  // the descriptor.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, (nv * nv + nv) * planes)) return code;
  double *vRe = nullptr, *vIm = nullptr;
  if (int code = ZIA_PushMatrix(ctx, nv, nv, &vRe, im ? &vIm : nullptr)) return code;
  double* mean = nullptr;
  ZIA_GetTemporaryStorage(ctx, nv * planes, reinterpret_cast<void**>(&mean));
  double* meanIm = im ? mean + nv : nullptr;
  for (int64_t j = 0; j < nv; ++j) {
    double s = 0, t = 0;
    for (int64_t k = 0; k < m; ++k) {
      // Elements of a column lie nv apart, because each row of nv values is stored in one piece.
      s += re[k * nv + j];
      if (im) t += im[k * nv + j];
    }
    mean[j] = s / double(m);
    if (im) meanIm[j] = t / double(m);
  }
  // Any flag other than 0 divides by m: four rows give 3 for flag 0 and 4 otherwise.
  const double d = flag == 0 ? double(m - 1) : double(m);  // NaN divides by m
  for (int64_t i = 0; i < nv; ++i) {
    for (int64_t j = i; j < nv; ++j) {
      double sRe = 0, sIm = 0;
      for (int64_t k = 0; k < m; ++k) {
        const double ar = re[k * nv + i] - mean[i], br = re[k * nv + j] - mean[j];
        if (!im) {
          sRe += ar * br;
          continue;
        }
        const double ai = im[k * nv + i] - meanIm[i], bi = im[k * nv + j] - meanIm[j];
        // This is the conjugate of the deviation in column i times the deviation in column j,
        // split into real and imaginary parts.
        sRe += ar * br + ai * bi;
        sIm += ar * bi - ai * br;
      }
      vRe[i * nv + j] = vRe[j * nv + i] = sRe / d;
      if (im) {
        vIm[i * nv + j] = sIm / d;
        // Swapping the two columns conjugates the sum, so the mirrored element needs only a change
        // of sign.
        vIm[j * nv + i] = -(sIm / d);
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// Sums along the diagonal up to the shorter side, so the matrix need not be square: a 2-by-3
// matrix adds positions 0 and 4. An empty matrix gives 0.
int MS_trace(ZIAContext* ctx) {
  if (ZIA_CheckArgTypes(ctx, 1, "C")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im);
  double sRe = 0, sIm = 0;
  for (int64_t i = 0; i < rows && i < cols; ++i) {
    sRe += re[i * cols + i];
    if (im) sIm += im[i * cols + i];
  }
  int code = im ? ZIA_PushComplex(ctx, sRe, sIm) : ZIA_PushReal(ctx, sRe);
  return code ? code : ZIA_RemoveObjects(ctx, 1, 1);
}

// Settles on a dimension of size 3, then forms one product for each line along it. The result has
// the dimensions of the first operand.
int MS_cross(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 3 && ZIA_IsCharArray(ctx, 0)) return ZIAUnknownOptionAt(ctx, 0, "cross");
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 3 ? "aai" : "aa")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t dim = -1;
  if (int code = ReadOptionalDim(ctx, nIn == 3, "cross", &dim)) return code;
  ZIAOperand a, b;
  ZIAReadOperand(ctx, nIn - 1, &a);
  ZIAReadOperand(ctx, nIn - 2, &b);
  // Without a dimension argument two vectors of three elements may differ in orientation: 1-by-3
  // with 3-by-1 gives 1-by-3. Otherwise the dimensions must be equal.
  const bool vectors = dim < 0 && a.count == 3 && b.count == 3;
  if (!vectors && !SameDims(a, b)) return ZIA_ERR_INCOMP_SIZE;
  Dims shape;
  if (int code = CopyDims(a, &shape)) return code;
  if (!vectors && dim < 0) {
    // The first dimension of size 3 wins, so two 3-by-3 matrices are multiplied column by column.
    for (int64_t i = 0; i < shape.n && dim < 0; ++i)
      if (shape.d[i] == 3) dim = i;
    if (dim < 0) return ZIA_ERR_BAD_SIZE;
  }
  // The dimension is 0-based here. Its range is tested before its size is read, and the size must
  // be 3 because the loop below touches exactly three elements a line.
  if (!vectors && (dim >= shape.n || shape.d[dim] != 3)) return ZIA_ERR_BAD_SIZE;
  // Vectors of any orientation hold their three elements one after another.
  const ZIAAlongDim w = vectors ? ZIAAlongDim{1, 1, 3} : ZIAArrayAlongDim(shape.n, shape.d, &dim);
  const double* x = RealData(ctx, nIn - 1);
  const double* y = RealData(ctx, nIn - 2);
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, shape.n, shape.d, &out, nullptr)) return code;
  const int64_t st = w.stride;
  for (int64_t o = 0; o < w.nOuter; ++o) {
    for (int64_t s = 0; s < st; ++s) {
      // The three components lie one stride apart. Along the first dimension of a 3-by-2 array the
      // stride is 2, so the line s = 1 uses positions 1, 3 and 5.
      const int64_t i1 = LineStart(w, o, s), i2 = i1 + st, i3 = i2 + st;
      out[i1] = x[i2] * y[i3] - x[i3] * y[i2];
      out[i2] = x[i3] * y[i1] - x[i1] * y[i3];
      out[i3] = x[i1] * y[i2] - x[i2] * y[i1];
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// Reduces each line along one dimension to a single sum of products, with the first operand
// conjugated when complex. The operands share one walk, built from the dimensions of the first.
int MS_dot(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 3 && ZIA_IsCharArray(ctx, 0)) return ZIAUnknownOptionAt(ctx, 0, "dot");
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 3 ? "AAi" : "AA")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t dim = -1;
  if (int code = ReadOptionalDim(ctx, nIn == 3, "dot", &dim)) return code;
  ZIAOperand a, b;
  ZIAReadOperand(ctx, nIn - 1, &a);
  ZIAReadOperand(ctx, nIn - 2, &b);
  // Vectors of equal length may differ in orientation, but only when no dimension is given; with
  // one, the dimensions must match exactly.
  const bool vectors = dim < 0 && a.count == b.count && IsVectorShape(a) && IsVectorShape(b);
  if (!vectors && !SameDims(a, b)) return ZIA_ERR_INCOMP_SIZE;
  Dims shape;
  if (int code = CopyDims(a, &shape)) return code;
  if (dim < 0 && !vectors) {
    // Matrices default to the first dimension and arrays of more dimensions to the last: 2-by-3
    // gives three sums, while 2-by-3-by-4 is summed over the 4. For vectors dim stays -1 and the
    // walk below chooses it.
    dim = shape.n == 2 ? 0 : shape.n - 1;
    if (a.count == 1) dim = 0;
  }
  // A vector's elements lie one after another along its first dimension of size 2 or more, in a and b
  // alike; arrays of equal dimensions share their walk.
  const ZIAAlongDim w = ZIAArrayAlongDim(shape.n, shape.d, &dim);
  Dims outShape;
  outShape.n = shape.n;
  // Needs the dim that ZIAArrayAlongDim settled through its pointer, so it has to follow that
  // call.
  ZIAReducedDims(shape.n, shape.d, dim, outShape.d);
  double *xIm = nullptr, *yIm = nullptr;
  const double* xRe = RealData(ctx, nIn - 1, &xIm);
  const double* yRe = RealData(ctx, nIn - 2, &yIm);
  // One complex operand is enough for a complex result; the missing imaginary part of the other is
  // read as 0 in the loop.
  const bool complex = xIm || yIm;
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, outShape.n, outShape.d, &outRe, complex ? &outIm : nullptr)) return code;
  for (int64_t o = 0; o < w.nOuter; ++o) {
    for (int64_t s = 0; s < w.stride; ++s) {
      const int64_t first = LineStart(w, o, s);
      // Only real lines whose elements are adjacent can go to ZIAVecDot; complex or strided ones
      // take the loop below.
      if (!complex && w.stride == 1) {  // summed as sum adds
        outRe[o * w.stride + s] = ZIAVecDot(xRe + first, yRe + first, w.length);
        continue;
      }
      double sRe = 0, sIm = 0;
      for (int64_t k = 0; k < w.length; ++k) {
        const int64_t i = first + k * w.stride;
        const double ar = xRe[i], ai = xIm ? xIm[i] : 0, br = yRe[i], bi = yIm ? yIm[i] : 0;
        // Conjugate of a times b: for a = i and b = 1 the real part is 0 and the imaginary part 0
        // * 0 - 1 * 1 = -1.
        sRe += ar * br + ai * bi;
        sIm += ar * bi - ai * br;
      }
      // Each line leaves one element, so the length drops out of the index: stride 2, block 1 and
      // offset 1 give element 3. A line of length 0 leaves 0.
      outRe[o * w.stride + s] = sRe;
      if (complex) outIm[o * w.stride + s] = sIm;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// A lone real vector is differenced in place. Everything else is copied line by line into scratch
// space, differenced `order` times there and written to a new array, except that adjacent elements
// with order 1 skip the scratch.
int MS_diff(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 1 ? "A" : "AA*")) return ZIA_ERR_WRONG_ARG_TYPE;
  if (nIn == 1) {  // a real row or column: the differences written over it where it lies, then cut short
    int64_t* desc = ZIADescAt(ctx, 0);
    const int64_t count = ZIAObjKind(desc) == 0 ? ZIAMatrixCount(desc) : 0;
    const int64_t cols = ZIAMatrixCols(desc);
    // Vectors with fewer than two elements, and true matrices, go on to the general path.
    if (count >= 2 && (cols == 1 || cols == count)) {
      auto* x = reinterpret_cast<double*>(ZIAPayloadAt(ctx, 0));
      // Source and target are the same memory, so ZIAVecDiff has to read x[k + 1] before that
      // element is overwritten. The values 1, 4, 9 become 3, 5 with the old 9 left behind them.
      ZIAVecDiff(x, x, count - 1);
      // Gives back the word of that last element. This is right only because x is the top value,
      // with no data above it.
      ctx->dataUsed -= 1;
      desc[ZIA_OBJ_SIZE] = count - 1;
      // For a row this word is the column count and shrinks too, so 1-by-5 becomes 1-by-4; a
      // column keeps its 1.
      if (cols == count) desc[ZIA_OBJ_KIND] = count - 1;
      return ZIA_OK;
    }
  }
  int64_t order = 1;
  if (nIn >= 2) {
    int64_t count = 0;
    double* o = nullptr;
    ZIA_GetDoubleArray(ctx, nIn - 2, nullptr, nullptr, &count, &o, nullptr);
    // An empty order argument is accepted and leaves the order at 1.
    if (count > 1) return ZIA_ERR_BAD_SIZE;
    if (count == 1) {
      const double t = std::trunc(o[0]);
      if (!(t >= 0)) return ZIA_ERR_OUT_OF_RANGE_ARG;  // NaN too
      // Capping at 2^62 keeps the conversion defined for huge values and infinity. The cap still
      // exceeds the length of any line, so such an order ends in the empty result below.
      order = t < 0x1p62 ? int64_t(t) : int64_t(1) << 62;
    }
  }
  int64_t dim = -1;
  if (int code = ReadOptionalDim(ctx, nIn == 3, "diff", &dim)) return code;
  ZIAOperand x;
  ZIAReadOperand(ctx, nIn - 1, &x);
  Dims shape;
  if (int code = CopyDims(x, &shape)) return code;
  // Order 0 returns x as it is, but only after the dimension argument has been read, so a bad one
  // still gives its error.
  if (order == 0) return ZIA_RemoveObjects(ctx, 0, nIn - 1);
  const ZIAAlongDim w = ZIAArrayAlongDim(shape.n, shape.d, &dim);
  const int64_t len = w.length;
  // Three elements have no third difference. Past this test the length is at least 2 and dim lies
  // inside the array, on which the division by len and the write to outShape.d[dim] depend.
  if (order >= len) {  // also any order along a dimension beyond the array
    int code = ZIA_PushEmptyArray(ctx);
    return code ? code : ZIA_RemoveObjects(ctx, 1, nIn);
  }
  const int64_t outLen = len - order;
  Dims outShape = shape;
  outShape.d[dim] = outLen;
  // The length divides the count exactly, so dividing first loses nothing: 12 elements in lines of
  // 4 with order 1 give 12 / 4 * 3 = 9.
  const int64_t outCount = x.count / len * outLen;
  // Covers the result and the scratch line of len words together, since the later request for
  // temporary storage is not checked.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS,
                                   ZIANewArrayWords(ZIA_ELEM_DOUBLE, x.complex, shape.n, outCount) + len))
    return code;
  double* xIm = nullptr;
  const double* xRe = RealData(ctx, nIn - 1, &xIm);
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, outShape.n, outShape.d, &outRe, x.complex ? &outIm : nullptr)) return code;
  double* y = nullptr;
  ZIA_GetTemporaryStorage(ctx, len, reinterpret_cast<void**>(&y));
  const int64_t st = w.stride;
  // A difference never mixes real and imaginary parts, so the planes are handled one after the
  // other and share the scratch line.
  for (int64_t plane = 0; plane < (x.complex ? 2 : 1); ++plane) {
    const double* in = plane ? xIm : xRe;
    double* out = plane ? outIm : outRe;
    for (int64_t o = 0; o < w.nOuter; ++o) {
      for (int64_t s = 0; s < st; ++s) {
        // Output lines are shorter, so blocks start at multiples of outLen instead of len. With
        // len 4, order 1, stride 2, o = 1 and s = 1 the line is read from 9 and written from 7.
        const int64_t from = LineStart(w, o, s), to = o * outLen * st + s;
        if (order == 1 && st == 1) {  // the common case, straight from the input: the same differences
          ZIAVecDiff(in + from, out + to, outLen);
          continue;
        }
        // Gathering the line keeps the repeated passes off the input, which must stay intact, and
        // makes its elements adjacent.
        for (int64_t k = 0; k < len; ++k) y[k] = in[from + k * st];
        // Each pass shortens the line by one, which keeps y[k + 1] inside it. For order 2 the
        // values 1, 4, 9, 16 become 3, 5, 7 and then 2, 2.
        for (int64_t pass = 1; pass <= order; ++pass)
          for (int64_t k = 0; k < len - pass; ++k) y[k] = y[k + 1] - y[k];
        for (int64_t k = 0; k < outLen; ++k) out[to + k * st] = y[k];
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// Links the routine ids to the adapters above. A further routine needs an adapter with the Args
// signature as well as a row in this table.
void ZIABindSearchRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_find, RoutineFind},
      {ZIA_RT_MS_nnz, RoutineNnz},
      {ZIA_RT_MS_cov, RoutineCov},
      {ZIA_RT_MS_trace, RoutineTrace},
      {ZIA_RT_MS_cross, RoutineCross},
      {ZIA_RT_MS_dot, RoutineDot},
      {ZIA_RT_MS_diff, RoutineDiff},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
