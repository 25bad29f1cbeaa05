// conv, deconv, filter, addpol and conv2.
#include "builtins/zia_signal.h"
#include "builtins/zia_arith.h"
#include <algorithm>
#include <cmath>
#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/ziu.h"

namespace {

// --- Shapes -------------------------------------------------------------------------------------------------

enum class Shape { kFull, kSame, kValid };

// The shape the char array on top names (it is narrowed in place: the caller removes it); 109 otherwise.
int ReadShape(ZIAContext* ctx, Shape* outShape) {
  // The text is used only inside this function, so callers can drop the string as soon as
  // `outShape` is set. On an error the string is still on the stack.
  char* text = nullptr;
  int64_t n = 0;
  if (int code = ZIA_ConvertStringInPlace(ctx, 0, &text, &n)) return code;
  auto is = [&](const char* s) { return ZIUAreStringsEqual(text, n, s, -1, false); };
  // An empty string counts as "full". Only the whole word or its first letter is taken: "s" works,
  // but "sa" ends in the error branch.
  if (n == 0 || is("full") || is("f")) *outShape = Shape::kFull;
  else if (is("same") || is("s")) *outShape = Shape::kSame;
  else if (is("valid") || is("v")) *outShape = Shape::kValid;
  else return ZIA_ERR_UNKNOWN_OPT;
  return ZIA_OK;
}

// Length of the result along a convolved dimension and its offset into the full result.
void ShapeExtent(Shape shape, int64_t la, int64_t lb, int64_t* outLength, int64_t* outOffset) {
  // With la = 4 and lb = 3, full gives length 6 at offset 0, and valid gives length 2 at offset 2,
  // the places where the kernel lies wholly inside the signal. A kernel longer than the signal
  // would make the valid length negative, so it is clamped to 0, which the callers turn into an
  // empty result. Both lengths must be at least 1; the callers deal with empty operands first.
  switch (shape) {
    case Shape::kFull: *outLength = la + lb - 1, *outOffset = 0; break;
    case Shape::kSame: *outLength = la, *outOffset = (lb - 1) / 2; break;
    case Shape::kValid: *outLength = std::max<int64_t>(la - lb + 1, 0), *outOffset = lb - 1; break;
  }
}

// --- Plain double matrices ------------------------------------------------------------------------------------

struct Mat {
  // A view on an array held by the stack; it owns nothing. Elements lie row by row, so (i, j) is
  // at i * cols + j, neighbours in a row are 1 apart and neighbours in a column are `cols` apart.
  int64_t rows, cols;
  double* re;
  double* im;  // null when real
  int64_t count() const { return rows * cols; }
};

// Depth counts from the top of the stack, so a push or removal changes which object a given depth
// names. The status of the read is not passed on, so callers settle the type beforehand.
Mat MatAt(ZIAContext* ctx, int64_t depth) {
  Mat m{0, 0, nullptr, nullptr};
  ZIA_GetMatrix(ctx, depth, &m.rows, &m.cols, &m.re, &m.im);
  return m;
}

// out[(p + q - offset) * so] += sign * x[p * sx] * y[q * sy] for every p < lx, q < ly whose index lands in
// [0, length). The inner loop runs over q; unit strides get a loop of their own the compiler vectorises.
void Accumulate(double* out, int64_t so, int64_t length, int64_t offset, const double* x, int64_t sx, int64_t lx,
                const double* y, int64_t sy, int64_t ly, double sign) {
  // Clipping the range of q once per p keeps the bounds test out of the inner loop. For lx = 4, ly
  // = 3, offset 2 and length 2, p = 0 leaves only q = 2, which lands in out[0], and p = 3 leaves
  // only q = 0, which lands in out[1].
  for (int64_t p = 0; p < lx; ++p) {
    const int64_t qFirst = std::max<int64_t>(0, offset - p);
    const int64_t qEnd = std::min<int64_t>(ly, offset + length - p);
    if (qFirst >= qEnd) continue;
    // The sign is folded into the x sample once, so the inner loops are plain multiply-and-add.
    const double xp = sign * ZIALoadDouble(x + p * sx);
    double* o = out + (p + qFirst - offset) * so;
    const double* yq = y + qFirst * sy;
    const int64_t n = qEnd - qFirst;
    if (so == 1 && sy == 1) {
      for (int64_t k = 0; k < n; ++k) o[k] += xp * yq[k];
    } else {
      for (int64_t k = 0; k < n; ++k) o[k * so] += xp * yq[k * sy];
    }
  }
}

// One complex convolution as up to four real ones: (xr + i xi)(yr + i yi), absent parts skipped.
void AccumulateComplex(double* outRe, double* outIm, int64_t so, int64_t length, int64_t offset, const double* xr,
                       const double* xi, int64_t sx, int64_t lx, const double* yr, const double* yi, int64_t sy,
                       int64_t ly) {
  // Everything is added to what the output holds, so it must start at zero. MS_conv2 depends on
  // this to sum many row products into one result row.
  Accumulate(outRe, so, length, offset, xr, sx, lx, yr, sy, ly, 1.0);
  // The minus sign is i * i = -1. The two lines after it write `outIm`, so a result must have an
  // imaginary plane as soon as either operand has one.
  if (xi && yi) Accumulate(outRe, so, length, offset, xi, sx, lx, yi, sy, ly, -1.0);
  if (yi) Accumulate(outIm, so, length, offset, xr, sx, lx, yi, sy, ly, 1.0);
  if (xi) Accumulate(outIm, so, length, offset, xi, sx, lx, yr, sy, ly, 1.0);
}

// Keeps null as null. Adding an offset to a null plane would give a non-null pointer, and the null
// tests would then take a real operand for a complex one.
inline double* At(double* p, int64_t k) { return p ? p + k : nullptr; }

}  // namespace

// --- conv -----------------------------------------------------------------------------------------------------

int MS_conv(ZIAContext* ctx, int64_t nIn) {
  if (ZIA_CheckArgTypes(ctx, nIn, "CC*")) return ZIA_ERR_WRONG_ARG_TYPE;
  Shape shape = Shape::kFull;
  int64_t dim = 1;
  bool hasDim = false;
  if (nIn == 3) {
    // The third argument is told apart by its class: a char array is a shape, anything else is
    // read as the dimension. Either way it is off the stack afterwards, so a and b are at depths 1
    // and 0.
    if (ZIA_IsCharArray(ctx, 0)) {
      if (int code = ReadShape(ctx, &shape)) return code;
      ZIA_RemoveObjects(ctx, 0, 1);
    } else {
      if (int code = ZIA_PopInt(ctx, false, &dim)) return code;
      if (dim != 1 && dim != 2) return ZIA_ERR_BAD_DIM;
      hasDim = true;
    }
  }
  const Mat a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  if (a.count() == 0 || b.count() == 0) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  // Without an explicit dimension only two row vectors are convolved along the row; every other
  // pair goes down the columns.
  if (!hasDim && a.rows == 1 && b.rows == 1) dim = 2;
  // Along columns the samples of one signal are `cols` apart; along rows they are neighbours.
  const bool alongRows = dim == 2;
  const int64_t la = alongRows ? a.cols : a.rows, lb = alongRows ? b.cols : b.rows;
  const int64_t na = alongRows ? a.rows : a.cols, nb = alongRows ? b.rows : b.cols;
  // The operands must hold the same number of signals unless one holds a single signal, which is
  // then paired with each signal of the other. A 5-by-3 and a 2-by-1 array along columns give
  // three signals of full length 6.
  if (na != 1 && nb != 1 && na != nb) return ZIA_ERR_INCOMP_SIZE;
  const int64_t nSignals = std::max(na, nb);
  int64_t length = 0, offset = 0;
  ShapeExtent(shape, la, lb, &length, &offset);
  if (length == 0) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  const bool complex = a.im || b.im;
  const int64_t rows = alongRows ? nSignals : length, cols = alongRows ? length : nSignals;
  if (int code = ZIAPushZeros(ctx, rows, cols, complex)) return code;
  const Mat r = MatAt(ctx, 0);
  // Distance between successive samples of one signal in a, b and the result. Along columns these
  // differ, since each array has its own `cols`.
  const int64_t sa = alongRows ? 1 : a.cols, sb = alongRows ? 1 : b.cols, sr = alongRows ? 1 : r.cols;
  for (int64_t j = 0; j < nSignals; ++j) {
    // Start of signal j in each operand: a row (along rows) or a column (along columns).
    const int64_t ja = na == 1 ? 0 : j, jb = nb == 1 ? 0 : j;
    const int64_t oa = alongRows ? ja * a.cols : ja, ob = alongRows ? jb * b.cols : jb;
    const int64_t orr = alongRows ? j * r.cols : j;
    AccumulateComplex(r.re + orr, At(r.im, orr), sr, length, offset, a.re + oa, At(a.im, oa), sa, la, b.re + ob,
                      At(b.im, ob), sb, lb);
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- deconv ---------------------------------------------------------------------------------------------------

int MS_deconv(ZIAContext* ctx, int64_t nOut) {
  if (ZIA_CheckArgTypes(ctx, 2, "CC")) return ZIA_ERR_WRONG_ARG_TYPE;
  const Mat u0 = MatAt(ctx, 1), v0 = MatAt(ctx, 0);
  // An empty u passes this test and gives an empty quotient, while v must have at least one
  // coefficient because its first one is the divisor below.
  if (u0.rows > 1 && u0.cols > 1) return ZIA_ERR_INCOMP_SIZE;
  if (v0.count() == 0 || (v0.rows > 1 && v0.cols > 1)) return ZIA_ERR_INCOMP_SIZE;
  const int64_t lu = u0.count(), lv = v0.count();
  // The quotient has lu - lv + 1 coefficients, or none when u is shorter than v. The remainder has
  // lv - 1 whatever the length of u.
  const int64_t nq = std::max<int64_t>(lu - lv + 1, 0), nr = lv - 1;
  // The orientation of both outputs follows u alone; a scalar u counts as a row.
  const bool column = u0.rows > 1;
  const bool complex = u0.im || v0.im;
  const bool two = nOut >= 2;
  auto pushVector = [&](int64_t n) {
    if (n == 0) return ZIA_PushEmptyArray(ctx);
    return ZIAPushZeros(ctx, column ? n : 1, column ? 1 : n, complex);
  };
  // The remainder is pushed before the quotient so that the quotient, the first output, ends on
  // top.
  if (two)
    if (int code = pushVector(nr)) return code;
  if (int code = pushVector(nq)) {
    if (two) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // The running remainder: a copy of u (both planes), in scratch room above the results.
  const int64_t nPlanes = complex ? 2 : 1;
  void* scratch = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, nPlanes * lu, &scratch)) {
    ZIA_RemoveObjects(ctx, 0, two ? 2 : 1);
    return code;
  }
  // The operands now lie below one or two results: with two, u is at depth 3, v at 2, r at 1 and q
  // at 0.
  const int64_t uDepth = two ? 3 : 2;
  const Mat u = MatAt(ctx, uDepth), v = MatAt(ctx, uDepth - 1), q = MatAt(ctx, 0);
  double* wr = static_cast<double*>(scratch);
  double* wi = complex ? wr + lu : nullptr;
  for (int64_t k = 0; k < lu; ++k) {
    wr[k] = ZIALoadDouble(u.re + k);
    if (wi) wi[k] = u.im ? ZIALoadDouble(u.im + k) : 0.0;
  }
  const double c = ZIALoadDouble(v.re), d = v.im ? ZIALoadDouble(v.im) : 0.0;
  // Long division. Each step divides the leading remaining coefficient by v(0) and subtracts that
  // multiple of v from the places after it. For u = [1 5 6] and v = [1 2], q(0) = 1 leaves 5 - 2 =
  // 3, then q(1) = 3 leaves 6 - 6 = 0, so q = [1 3] and r = [0].
  for (int64_t l = 0; l < nq; ++l) {
    double qr = 0, qi = 0;
    if (v.im) {
      ZIAComplexQuotient<double, true>(wr[l], wi[l], c, d, &qr, &qi);
    } else {
      qr = wr[l] / c;
      qi = wi ? wi[l] / c : 0.0;
    }
    ZIAStoreDouble(q.re + l, qr);
    if (q.im) ZIAStoreDouble(q.im + l, qi);
    // Starts at 1 because place l is finished: it is not read again, neither by later steps nor by
    // the copy of the remainder.
    for (int64_t k = 1; k < lv; ++k) {
      const double vr = ZIALoadDouble(v.re + k), vi = v.im ? ZIALoadDouble(v.im + k) : 0.0;
      wr[l + k] -= qr * vr - qi * vi;
      if (wi) wi[l + k] -= qr * vi + qi * vr;
    }
  }
  if (two && nr > 0) {
    // The last lv - 1 places of the running remainder; places before the start of u are 0.
    const Mat r = MatAt(ctx, 1);
    for (int64_t k = 0; k < nr; ++k) {
      // With lu = 2 and lv = 4 there are no division steps and r has three places: k = 0 gives w =
      // -1 and keeps its pushed zero, and the other two take u unchanged.
      const int64_t w = k + lu - nr;
      if (w < 0) continue;
      ZIAStoreDouble(r.re + k, wr[w]);
      if (r.im) ZIAStoreDouble(r.im + k, wi[w]);
    }
  }
  return ZIA_RemoveObjects(ctx, two ? 2 : 1, 2);
}

// --- filter ---------------------------------------------------------------------------------------------------

namespace {

// One signal of n0 samples `stride` elements apart through the filter of order n = max(nb, na); z holds the n
// state values, `zs` elements apart. Real arithmetic. The coefficients are padded with zeros to n + 1 (a(0) = 1),
// but a padded position is no term of the sum: only b(0..nb) and a(1..na) are multiplied in, so that a NaN or
// Inf sample or output does not enter the state through a padded 0 (0·NaN), and an FIR filter's output is NaN
// only where its window holds the NaN.
template <typename Sample>
void FilterReal(const double* b, const double* a, int64_t n, int64_t nb, int64_t na, double* z, int64_t zs,
                const Sample* x, Sample* y, int64_t stride, int64_t n0, double* work) {
  // The state is worked on in a contiguous copy with one extra slot. That slot stays 0, so the
  // update for k = n can read work[k] like the others.
  for (int64_t k = 0; k < n; ++k) work[k] = ZIALoadDouble(z + k * zs);
  work[n] = 0;
  const double b0 = b[0];
  for (int64_t i = 0; i < n0; ++i) {
    Sample xs;
    // Copying the bytes puts no alignment demand on the sample's address.
    std::memcpy(&xs, x + i * stride, sizeof xs);
    const double xi = double(xs);
    const double yi = b0 * xi + (n > 0 ? work[0] : 0.0);
    // Shifts the state down by one while adding the new terms. k must ascend: step k reads work[k]
    // before step k + 1 overwrites it. With b = [1], a = [1 -0.5] and input 1, 0, the first output
    // is 1 and leaves work[0] = 0.5, which is the second output.
    for (int64_t k = 1; k <= n; ++k) {
      double t = work[k];
      if (k <= nb) t = b[k] * xi + t;
      if (k <= na) t -= a[k] * yi;
      work[k - 1] = t;
    }
    // Only the stored sample is rounded to the sample type; the feedback above used `yi` in double
    // precision.
    const Sample ys = Sample(yi);
    std::memcpy(y + i * stride, &ys, sizeof ys);
  }
  // Writes the final state over the initial one, which makes z the second output of MS_filter.
  for (int64_t k = 0; k < n; ++k) ZIAStoreDouble(z + k * zs, work[k]);
}

// The same in complex arithmetic; imaginary pointers may be null (zero parts).
template <typename Sample>
void FilterComplex(const double* br, const double* bi, const double* ar, const double* ai, int64_t n, int64_t nb,
                   int64_t na, double* zr, double* zi, int64_t zs, const Sample* xr, const Sample* xi, Sample* yr,
                   Sample* yi, int64_t stride, int64_t n0, double* work) {
  // `work` must hold 2 * (n + 1) doubles here, one run of n + 1 for each part.
  double* wr = work;
  double* wi = work + n + 1;
  for (int64_t k = 0; k < n; ++k) {
    wr[k] = ZIALoadDouble(zr + k * zs);
    wi[k] = zi ? ZIALoadDouble(zi + k * zs) : 0.0;
  }
  wr[n] = wi[n] = 0;
  for (int64_t i = 0; i < n0; ++i) {
    Sample s;
    std::memcpy(&s, xr + i * stride, sizeof s);
    const double sr = double(s);
    double si = 0;
    if (xi) std::memcpy(&s, xi + i * stride, sizeof s), si = double(s);
    // Both output parts are complete before the state changes, because the update below needs the
    // whole complex output for the feedback terms.
    const double outR = br[0] * sr - bi[0] * si + (n > 0 ? wr[0] : 0.0);
    const double outI = br[0] * si + bi[0] * sr + (n > 0 ? wi[0] : 0.0);
    for (int64_t k = 1; k <= n; ++k) {
      double tr = wr[k], ti = wi[k];
      if (k <= nb) tr = br[k] * sr - bi[k] * si + tr, ti = br[k] * si + bi[k] * sr + ti;
      if (k <= na) tr -= ar[k] * outR - ai[k] * outI, ti -= ar[k] * outI + ai[k] * outR;
      wr[k - 1] = tr;
      wi[k - 1] = ti;
    }
    const Sample ysr = Sample(outR), ysi = Sample(outI);
    std::memcpy(yr + i * stride, &ysr, sizeof ysr);
    std::memcpy(yi + i * stride, &ysi, sizeof ysi);
  }
  for (int64_t k = 0; k < n; ++k) {
    ZIAStoreDouble(zr + k * zs, wr[k]);
    ZIAStoreDouble(zi + k * zs, wi[k]);
  }
}

}  // namespace

// Brings the arguments to the fixed order b, a, x, z, pushes y on top, then runs each signal along
// the chosen dimension through FilterReal or FilterComplex. These read x, write y and update z in
// place.
int MS_filter(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  // Converts b, a and, where given, z0 and the dimension; -1 marks an absent argument. x is left
  // out so that it keeps its class, which decides the class of y.
  for (int64_t depth : {nIn - 1, nIn - 2, nIn >= 4 ? nIn - 4 : -1, nIn == 5 ? int64_t(0) : -1})
    if (depth >= 0)
      if (int code = ZIA_NumToFloat(ctx, depth, false, nullptr)) return code;
  // x: double or single, any number of dimensions.
  const int64_t xDepth = nIn - 3;
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  bool single = false;
  // The number of dimensions is checked before any sizes are fetched, since `dims` has room for
  // only ZIA_MAX_SIZE_DIMS of them.
  if (ZIA_GetArraySize(ctx, xDepth, &nDims, nullptr, nullptr) || nDims > ZIA_MAX_SIZE_DIMS)
    return ZIA_ERR_WRONG_TYPE;
  {
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, xDepth, &nDims, dims, &count, &re, &im)) {
      float *fre = nullptr, *fim = nullptr;
      if (ZIA_GetSingleArray(ctx, xDepth, &nDims, dims, &count, &fre, &fim)) return ZIA_ERR_WRONG_TYPE;
      single = true;
    }
  }
  int64_t nb = 0, na = 0;
  // b and a must be non-empty row vectors. `nb` and `na` hold the highest coefficient index, one
  // less than the length, so [1 2 3] gives 2.
  for (int64_t depth : {nIn - 1, nIn - 2}) {
    if (!ZIA_IsMatrix(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
    const Mat m = MatAt(ctx, depth);
    if (m.rows != 1 || m.cols < 1) return ZIA_ERR_NON_SCALAR_ARG;
    (depth == nIn - 1 ? nb : na) = m.cols - 1;
  }
  int64_t dim = -1;
  if (nIn == 5) {
    double d = 0;
    if (int code = ZIA_PopReal(ctx, &d)) return code;
    // Written as !(d >= 1) so that NaN is refused too. The clamp on the next line keeps the
    // conversion to an integer in range for huge or infinite values.
    if (!(d >= 1) || d != std::floor(d)) return ZIA_ERR_BAD_DIM;
    dim = int64_t(std::min(d, 0x1p52)) - 1;  // any dimension past the last has length 1
    nIn = 4;
  }
  if (nIn == 4) {
    if (!ZIA_IsMatrix(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
    // An empty z0 means no initial state: it is dropped and zeros are pushed further down, as if
    // it had not been given.
    if (MatAt(ctx, 0).count() == 0) {
      ZIA_RemoveObjects(ctx, 0, 1);
      nIn = 3;
    }
  }
  const ZIAAlongDim along = ZIAArrayAlongDim(nDims, dims, &dim);
  const int64_t nSignals = along.nOuter * along.stride;
  const int64_t n = std::max(na, nb);
  bool xComplex = false;
  {
    double *re = nullptr, *im = nullptr;
    float *fre = nullptr, *fim = nullptr;
    if (single) ZIA_GetSingleArray(ctx, nIn - 3, &nDims, dims, &count, &fre, &fim), xComplex = fim != nullptr;
    else ZIA_GetDoubleArray(ctx, nIn - 3, &nDims, dims, &count, &re, &im), xComplex = im != nullptr;
  }
  const bool coefComplex = MatAt(ctx, nIn - 1).im || MatAt(ctx, nIn - 2).im;
  // The state: n rows, one column per signal.
  if (nIn == 4) {
    const Mat z0 = MatAt(ctx, 0);
    // For a single signal the state may also be a row of n values. Its elements are then 1 apart,
    // just as in an n-by-1 column, so the same stride of nSignals = 1 serves both.
    const bool fits = (z0.rows == n && z0.cols == nSignals) || (nSignals == 1 && z0.rows == 1 && z0.cols == n);
    if (!fits) return ZIA_ERR_INCOMP_SIZE;
    // The final state is written into this array, so it needs an imaginary plane whenever the
    // coefficients or x are complex.
    if (!z0.im && (coefComplex || xComplex))
      if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
  } else {
    const int code =
        n * nSignals == 0 ? ZIA_PushEmptyArray(ctx) : ZIAPushZeros(ctx, n, nSignals, coefComplex || xComplex);
    if (code) return code;
  }
  // A complex z0 alone is enough to make y complex.
  const bool complex = coefComplex || xComplex || MatAt(ctx, 0).im;
  // y: the size and class of x. The stack is now b, a, x, z.
  {
    void* re = nullptr;
    void* im = nullptr;
    const int code = single ? ZIA_PushSingleArray(ctx, nDims, dims, reinterpret_cast<float**>(&re),
                                                  complex ? reinterpret_cast<float**>(&im) : nullptr)
                            : ZIA_PushDoubleArray(ctx, nDims, dims, reinterpret_cast<double**>(&re),
                                                  complex ? reinterpret_cast<double**>(&im) : nullptr);
    if (code) return code;
  }
  // Coefficients padded to n + 1 and divided by a(0), and the working state, in scratch room.
  const int64_t nc = n + 1;
  void* scratch = nullptr;
  // Room for six runs of nc doubles: four for the real and imaginary parts of b and a, and two for
  // the working state, which FilterComplex uses in full and FilterReal by half.
  if (int code = ZIA_GetTemporaryStorage(ctx, 6 * nc, &scratch)) return code;
  double* br = static_cast<double*>(scratch);
  double* bi = br + nc;
  double* ar = bi + nc;
  double* ai = ar + nc;
  double* work = ai + nc;
  // With y on top the depths are now y 0, z 1, x 2, a 3 and b 4.
  const Mat b = MatAt(ctx, 4), a = MatAt(ctx, 3);
  for (int64_t k = 0; k < nc; ++k) {
    br[k] = k <= nb ? ZIALoadDouble(b.re + k) : 0.0;
    bi[k] = k <= nb && b.im ? ZIALoadDouble(b.im + k) : 0.0;
    ar[k] = k <= na ? ZIALoadDouble(a.re + k) : 0.0;
    ai[k] = k <= na && a.im ? ZIALoadDouble(a.im + k) : 0.0;
  }
  // The filter loops assume a(0) = 1, so both coefficient sets are scaled by it first: b = [2] and
  // a = [2 -1] become [1] and [1 -0.5]. The initial state is not scaled.
  if (ar[0] != 1 || ai[0] != 0) {
    if (a.im) {
      // Division by a(0), scaled so that no part overflows on the way.
      const double cr = ar[0], ci = ai[0];
      for (int64_t k = 0; k < nc; ++k) {
        ZIAComplexQuotient<double, true>(br[k], bi[k], cr, ci, &br[k], &bi[k]);
        if (k > 0) ZIAComplexQuotient<double, true>(ar[k], ai[k], cr, ci, &ar[k], &ai[k]);
      }
    } else {
      const double f = 1 / ar[0];
      for (int64_t k = 0; k < nc; ++k) {
        br[k] *= f, bi[k] *= f;
        if (k > 0) ar[k] *= f;
      }
    }
    ar[0] = 1, ai[0] = 0;
  }
  const Mat z = MatAt(ctx, 1);
  int64_t yDims[ZIA_MAX_SIZE_DIMS], ignored = 0;
  void *xre = nullptr, *xim = nullptr, *yre = nullptr, *yim = nullptr;
  if (single) {
    ZIA_GetSingleArray(ctx, 2, &nDims, yDims, &ignored, reinterpret_cast<float**>(&xre),
                       reinterpret_cast<float**>(&xim));
    ZIA_GetSingleArray(ctx, 0, &nDims, yDims, &ignored, reinterpret_cast<float**>(&yre),
                       reinterpret_cast<float**>(&yim));
  } else {
    ZIA_GetDoubleArray(ctx, 2, &nDims, yDims, &ignored, reinterpret_cast<double**>(&xre),
                       reinterpret_cast<double**>(&xim));
    ZIA_GetDoubleArray(ctx, 0, &nDims, yDims, &ignored, reinterpret_cast<double**>(&yre),
                       reinterpret_cast<double**>(&yim));
  }
  const int64_t elementBytes = single ? 4 : 8;
  for (int64_t s = 0; s < nSignals; ++s) {
    // Signal s starts in block s / stride at position s % stride; its state is column s.
    const int64_t start = (s / along.stride) * along.length * along.stride + s % along.stride;
    const int64_t offset = start * elementBytes;
    // The planes are untyped here, so the offset is in bytes. A null plane stays null and is read
    // as zero by FilterComplex.
    auto shift = [&](void* p) { return p ? static_cast<char*>(p) + offset : nullptr; };
    if (!complex) {
      if (single)
        FilterReal(br, ar, n, nb, na, z.re + s, nSignals, reinterpret_cast<float*>(shift(xre)),
                   reinterpret_cast<float*>(shift(yre)), along.stride, along.length, work);
      else
        FilterReal(br, ar, n, nb, na, z.re + s, nSignals, reinterpret_cast<double*>(shift(xre)),
                   reinterpret_cast<double*>(shift(yre)), along.stride, along.length, work);
    } else if (single) {
      FilterComplex(br, bi, ar, ai, n, nb, na, z.re + s, At(z.im, s), nSignals, reinterpret_cast<float*>(shift(xre)),
                    reinterpret_cast<float*>(shift(xim)), reinterpret_cast<float*>(shift(yre)),
                    reinterpret_cast<float*>(shift(yim)), along.stride, along.length, work);
    } else {
      FilterComplex(br, bi, ar, ai, n, nb, na, z.re + s, At(z.im, s), nSignals, reinterpret_cast<double*>(shift(xre)),
                    reinterpret_cast<double*>(shift(xim)), reinterpret_cast<double*>(shift(yre)),
                    reinterpret_cast<double*>(shift(yim)), along.stride, along.length, work);
    }
  }
  // With two outputs x, a and b go and the updated state stays below y; otherwise the state is
  // removed as well.
  if (nOut >= 2) return ZIA_RemoveObjects(ctx, 2, 3);
  return ZIA_RemoveObjects(ctx, 1, 4);
}

// --- addpol ---------------------------------------------------------------------------------------------------

int MS_addpol(ZIAContext* ctx) {
  if (ZIA_CheckArgTypes(ctx, 2, "CC")) return ZIA_ERR_WRONG_ARG_TYPE;
  const Mat p0 = MatAt(ctx, 1), q0 = MatAt(ctx, 0);
  // An empty operand adds nothing, so the other one is returned as it is.
  if (q0.count() == 0) return ZIA_RemoveObjects(ctx, 0, 1);
  if (p0.count() == 0) return ZIA_RemoveObjects(ctx, 1, 1);
  // Adds `from` into `to`, aligned on the last row and column.
  auto addInto = [](const Mat& to, const Mat& from) {
    // Aligning on the end lines up equal powers when the constant term comes last: [1 2 3] plus
    // [10 20] has dc = 1 and gives [1 12 23]. `to` must be at least as large as `from` both ways,
    // and complex if `from` is.
    const int64_t dr = to.rows - from.rows, dc = to.cols - from.cols;
    for (int64_t i = 0; i < from.rows; ++i)
      for (int64_t j = 0; j < from.cols; ++j) {
        const int64_t t = (i + dr) * to.cols + j + dc, f = i * from.cols + j;
        ZIAStoreDouble(to.re + t, ZIALoadDouble(to.re + t) + ZIALoadDouble(from.re + f));
        if (from.im) ZIAStoreDouble(to.im + t, ZIALoadDouble(to.im + t) + ZIALoadDouble(from.im + f));
      }
  };
  const bool sameComplexity = (p0.im != nullptr) == (q0.im != nullptr);
  // When one operand covers the other and both are real or both complex, the sum is built in the
  // larger one without a new array.
  if (sameComplexity && p0.rows >= q0.rows && p0.cols >= q0.cols) {
    addInto(p0, q0);
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  if (sameComplexity && q0.rows >= p0.rows && q0.cols >= p0.cols) {
    addInto(q0, p0);
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  // Reached when the complexity differs or neither operand covers the other: a 1-by-3 and a 2-by-1
  // array need a 2-by-3 result.
  if (int code = ZIAPushZeros(ctx, std::max(p0.rows, q0.rows), std::max(p0.cols, q0.cols), p0.im || q0.im))
    return code;
  const Mat r = MatAt(ctx, 0), p = MatAt(ctx, 2), q = MatAt(ctx, 1);
  addInto(r, p);
  addInto(r, q);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- conv2 ----------------------------------------------------------------------------------------------------

int MS_conv2(ZIAContext* ctx, int64_t nIn) {
  if (ZIA_CheckArgTypes(ctx, nIn, "CC[S")) return ZIA_ERR_WRONG_ARG_TYPE;
  Shape shape = Shape::kFull;
  if (nIn == 3) {
    if (int code = ReadShape(ctx, &shape)) return code;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  const Mat a0 = MatAt(ctx, 1), b0 = MatAt(ctx, 0);
  if (a0.count() == 0 || b0.count() == 0) return ZIA_RemoveObjects(ctx, 0, 1);
  int64_t rows = 0, cols = 0, oi = 0, oj = 0;
  // The shape applies to rows and columns separately, so a kernel too large in just one direction
  // already makes a "valid" result empty.
  ShapeExtent(shape, a0.rows, b0.rows, &rows, &oi);
  ShapeExtent(shape, a0.cols, b0.cols, &cols, &oj);
  if (rows == 0 || cols == 0) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  if (int code = ZIAPushZeros(ctx, rows, cols, a0.im || b0.im)) return code;
  const Mat r = MatAt(ctx, 0), a = MatAt(ctx, 2), b = MatAt(ctx, 1);
  for (int64_t i = 0; i < rows; ++i) {
    // Row i of the result: every row p of A against kernel row i + oi - p, each a 1-D convolution along
    // the columns with offset oj.
    const int64_t pFirst = std::max<int64_t>(0, i + oi - b.rows + 1), pEnd = std::min(a.rows, i + oi + 1);
    for (int64_t p = pFirst; p < pEnd; ++p) {
      const int64_t kb = (i + oi - p) * b.cols, ka = p * a.cols, kr = i * r.cols;
      AccumulateComplex(r.re + kr, At(r.im, kr), 1, cols, oj, a.re + ka, At(a.im, ka), 1, a.cols, b.re + kb,
                        At(b.im, kb), 1, b.cols);
    }
    if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

namespace {
using Args = const int64_t*;
// Adapters to the common dispatch signature. The first value in `a` is the input count for conv,
// conv2 and filter but the output count for deconv; filter takes its output count from the second,
// and addpol needs neither.
int RtConv(ZIAContext* c, Args a) { return MS_conv(c, a[0]); }
int RtConv2(ZIAContext* c, Args a) { return MS_conv2(c, a[0]); }
int RtDeconv(ZIAContext* c, Args a) { return MS_deconv(c, a[0]); }
int RtFilter(ZIAContext* c, Args a) { return MS_filter(c, a[0], a[1]); }
int RtAddpol(ZIAContext* c, Args) { return MS_addpol(c); }
}  // namespace

void ZIABindSignalRoutines() {
  // A routine is reached through its opcode only if it has a row here, paired with the adapter
  // that unpacks its arguments.
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_conv, RtConv},
      {ZIA_RT_MS_conv2, RtConv2},
      {ZIA_RT_MS_deconv, RtDeconv},
      {ZIA_RT_MS_filter, RtFilter},
      {ZIA_RT_MS_addpol, RtAddpol},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
