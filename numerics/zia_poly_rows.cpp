/*
 * Evaluates, differentiates, integrates and factors polynomials, and builds them from roots or
 * matrices, as rows that work on the engine's stack. A row checks its argument types, reads the
 * coefficients where they lie, pushes its results above the arguments and then removes the
 * arguments from underneath; polyval instead overwrites x and drops p. Depths count from the top,
 * so an argument is read again at a larger depth once results lie above it. A failure after a push
 * must take the pushed values off before the code is returned. Products go through AddPolyConv,
 * which adds to its output, so that output has to start at zero.
 */
#include "numerics/zia_poly_rows.h"

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"

using namespace zia_planes;

namespace {

constexpr int kErrNonVector = 22;  // "ZIA:nonVector"

inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// A coefficient vector on the stack; im is null when real.
struct Poly {
  // The default is the empty polynomial, count 0 with null planes, so a count of 0 must be ruled
  // out before re is used.
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
};

// The double array at depth as a coefficient vector: 22 when more than one dimension exceeds 1.
int ReadPoly(ZIAContext* ctx, int64_t depth, Poly* p) {
  int64_t nDims = 0;
  // The first call asks only for the number of dimensions, since dims below is a fixed buffer that
  // a larger array would overrun.
  if (int code = ZIA_GetDoubleArray(ctx, depth, &nDims, nullptr, nullptr, nullptr, nullptr)) return code;
  if (nDims > ZIA_MAX_SIZE_DIMS) return kErrNonVector;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &p->count, &p->re, &p->im);
  int64_t long_ = 0;
  // Counts extents other than 1. A 0-by-0 array scores 2 but passes as an empty polynomial through
  // the count test below, while a 2-by-3 array is refused.
  for (int64_t d = 0; d < nDims; ++d) long_ += dims[d] != 1 ? 1 : 0;
  return p->count > 0 && long_ > 1 ? kErrNonVector : ZIA_OK;
}

// Pushes a 1 x n row of zeros (an empty array for n <= 0) and hands out its planes.
int PushRow(ZIAContext* ctx, int64_t n, bool complex, Poly* out) {
  // An empty result is still one stack object, so callers count one push either way; they must
  // test out's count before writing, as its planes are null.
  if (n <= 0) {
    *out = Poly{};
    return ZIA_PushEmptyArray(ctx);
  }
  if (int code = ZIAPushZeros(ctx, 1, n, complex)) return code;
  out->count = n;
  return ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &out->re, &out->im);
}

// The derivative's coefficients (p->count - 1 of them) into re and im (im only when p is complex).
void Derivative(const Poly& p, double* re, double* im) {
  // Coefficient i belongs to the power d - i, which becomes its factor: [1 2 3] gives d = 2 and
  // [2*1, 1*2] = [2 2]. An empty p gives d = -1 and a constant gives 0, so the loop writes nothing
  // for either.
  const int64_t d = p.count - 1;
  for (int64_t i = 0; i < d; ++i) {
    // Both planes are filled when im is given, with zeros if p is real, so a real operand can sit
    // beside a complex one.
    Put(re, i, double(d - i) * At(p.re, i));
    if (im) Put(im, i, p.im ? double(d - i) * At(p.im, i) : 0);
  }
}

// Hands out one block of doubles that the caller divides up itself. Its contents are not taken to
// be zero.
int Scratch(ZIAContext* ctx, int64_t words, double** out) {
  void* p = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, words, &p)) return code;
  *out = static_cast<double*>(p);
  return ZIA_OK;
}

// Pushes the results of polyder, given its (checked) arguments; *pushed counts them for the clean-up.
int PolyDerResults(ZIAContext* ctx, int64_t nIn, int64_t nOut, int64_t* pushed) {
  Poly a, b;
  if (int code = ReadPoly(ctx, nIn - 1, &a)) return code;
  if (nIn == 2)
    if (int code = ReadPoly(ctx, 0, &b)) return code;
  const bool complex = a.im || b.im;
  Poly num, den;
  if (nIn == 1) {
    if (nOut >= 2) {
      // The second output is the denominator 1, which has to lie below the derivative.
      if (int code = ZIA_PushReal(ctx, 1)) return code;
      ++*pushed;
    }
    if (int code = PushRow(ctx, a.count - 1, complex, &num)) return code;
    ++*pushed;
    // The argument was checked above, so this call only finds it again under the results and its
    // code is ignored.
    ReadPoly(ctx, *pushed, &a);
    if (num.count > 0) Derivative(a, num.re, num.im);
    return ZIA_OK;
  }
  const int64_t la = a.count, lb = b.count;
  if (nOut < 2) {
    // The derivative of the product a*b (la + lb - 1 coefficients).
    const int64_t nc = Max(la + lb - 1, 0);
    if (int code = PushRow(ctx, nc - 1, complex, &num)) return code;
    ++*pushed;
    double* c = nullptr;
    // The real parts take the first nc words and the imaginary parts the next nc; the extra word
    // keeps the request above zero when nc is 0.
    if (int code = Scratch(ctx, 2 * nc + 1, &c)) return code;
    // AddPolyConv accumulates, so the product must start from zeros.
    for (int64_t k = 0; k < 2 * nc; ++k) Put(c, k, 0);
    ReadPoly(ctx, *pushed + 1, &a);
    ReadPoly(ctx, *pushed, &b);
    AddPolyConv(a.re, a.im, la - 1, b.re, b.im, lb - 1, c, complex ? c + nc : nullptr);
    if (num.count > 0) Derivative(Poly{nc, c, complex ? c + nc : nullptr}, num.re, num.im);
    return ZIA_OK;
  }
  // The derivative of the quotient a/b: (a'*b - a*b') / (b*b).
  if (int code = PushRow(ctx, 2 * lb - 1, complex, &den)) return code;
  ++*pushed;
  if (int code = PushRow(ctx, la + lb - 2, complex, &num)) return code;
  ++*pushed;
  double* s = nullptr;
  if (int code = Scratch(ctx, 2 * (la + lb) + 1, &s)) return code;
  ReadPoly(ctx, *pushed + 1, &a);
  ReadPoly(ctx, *pushed, &b);
  double* da = s;            // a', la - 1 coefficients, then their imaginary parts
  double* db = s + 2 * la;   // -b', lb - 1 coefficients, then their imaginary parts
  Derivative(a, da, complex ? da + la : nullptr);
  Derivative(b, db, complex ? db + lb : nullptr);
  // AddPolyConv can only add, so the minus sign of the quotient rule is put into b' here.
  for (int64_t k = 0; k + 1 < lb; ++k) {
    Put(db, k, -At(db, k));
    if (complex) Put(db + lb, k, -At(db + lb, k));
  }
  if (den.count > 0) AddPolyConv(b.re, b.im, lb - 1, b.re, b.im, lb - 1, den.re, den.im);
  if (num.count > 0) {
    // The degrees are one less than the coefficient counts, so a' has degree la - 2. For a
    // constant a that is -1 and the term adds nothing.
    AddPolyConv(da, complex ? da + la : nullptr, la - 2, b.re, b.im, lb - 1, num.re, num.im);
    AddPolyConv(a.re, a.im, la - 1, db, complex ? db + lb : nullptr, lb - 2, num.re, num.im);
  }
  return ZIA_OK;
}

// Where coefficient k of polynomial j of roots' argument lies in its storage (see XF_Roots).
struct RootsLayout {
  int64_t polys = 0, length = 0, cols = 0;
  bool single = false, transposed = false;
  // Storage runs row by row. In a 3-by-2 matrix with polynomials in the columns, polynomial 1 has
  // its coefficients at 1, 3 and 5; with polynomials in the rows it has them at 2 and 3.
  int64_t Index(int64_t j, int64_t k) const {
    if (single) return k;
    return transposed ? k * cols + j : j * cols + k;
  }
};

}  // namespace

// The output must not overlap an input, since sums are written while the factors are still being
// read. [1 2] times [1 3] adds 1, 3 + 2 and 6 to the output.
void AddPolyConv(const double* aRe, const double* aIm, int64_t degA, const double* bRe, const double* bIm,
                 int64_t degB, double* outRe, double* outIm) {
  if (degA < 0 || degB < 0) return;
  const bool complex = aIm || bIm;
  for (int64_t i = 0; i <= degA; ++i)
    for (int64_t j = 0; j <= degB; ++j) {
      const Cx x{At(aRe, i), aIm ? At(aIm, i) : 0}, y{At(bRe, j), bIm ? At(bIm, j) : 0};
      const Cx z = x * y;
      Put(outRe, i + j, At(outRe, i + j) + z.re);
      // With two real factors outIm is left untouched, so a complex output keeps the zeros it was
      // pushed with.
      if (complex) Put(outIm, i + j, At(outIm, i + j) + z.im);
    }
}

int XF_PolyVal(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "AA")) return code;
  Poly p;
  if (int code = ReadPoly(ctx, 1, &p)) return code;
  int64_t count = 0;
  double* xRe = nullptr;
  double* xIm = nullptr;
  ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &xRe, &xIm);
  // The result overwrites x, so a real x needs an imaginary plane before complex coefficients can
  // be applied. Both arguments are read again afterwards because the conversion changes x's
  // storage.
  if (p.im && !xIm) {
    void* im = nullptr;
    if (int code = ZIA_MakeComplex(ctx, &im)) return code;
    ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &xRe, &xIm);
    ReadPoly(ctx, 1, &p);
  }
  // Horner's rule. Real data in real arithmetic; in complex arithmetic a product with an exactly zero part
  // leaves that part's terms out, as a real factor would, so that an infinite part does not meet 0·Inf
  // (polyval([1 -1], Inf) is Inf, and so is the real part at complex(Inf, 0)).
  for (int64_t e = 0; e < count; ++e) {
    if (!xIm) {
      const double x = At(xRe, e);
      double s = 0;
      // Starting from the first coefficient, not from 0 * x, avoids a NaN at an infinite x. An
      // empty p leaves s at 0.
      for (int64_t k = 0; k < p.count; ++k) s = k == 0 ? At(p.re, 0) : s * x + At(p.re, k);
      Put(xRe, e, s);
      continue;
    }
    const Cx x{At(xRe, e), At(xIm, e)};
    Cx s{0, 0};
    for (int64_t k = 0; k < p.count; ++k) {
      const Cx c{At(p.re, k), p.im ? At(p.im, k) : 0};
      if (k == 0) {
        s = c;
        continue;
      }
      // For [1 -1] at (Inf, 0) the full product would give the imaginary part 1·0 + 0·Inf = NaN;
      // leaving out the zero terms gives 0.
      const double re = s.re * x.re - (s.im == 0 || x.im == 0 ? 0.0 : s.im * x.im);
      const double im = (x.im == 0 ? 0.0 : s.re * x.im) + (s.im == 0 ? 0.0 : s.im * x.re);
      s = Cx{re, im} + c;
    }
    Put(xRe, e, s.re);
    Put(xIm, e, s.im);
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_PolyDer(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A[A")) return code;
  int64_t pushed = 0;
  // An nOut of 0 counts as one output, so the result is still pushed and two arguments select the
  // product.
  if (int code = PolyDerResults(ctx, nIn, nOut < 1 ? 1 : nOut, &pushed)) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  }
  return ZIA_RemoveObjects(ctx, pushed, nIn);
}

int XF_PolyInt(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A[c")) return code;
  double kRe = 0, kIm = 0;
  if (nIn == 2) ZIA_GetComplex(ctx, 0, &kRe, &kIm);
  Poly p;
  if (int code = ReadPoly(ctx, nIn - 1, &p)) return code;
  const int64_t n = p.count;
  Poly out;
  // A real p with a complex constant needs an imaginary plane too. An empty p gives an empty
  // result and the constant is dropped.
  if (int code = PushRow(ctx, n == 0 ? 0 : n + 1, p.im || kIm != 0, &out)) return code;
  ReadPoly(ctx, nIn, &p);
  if (n > 0) {
    for (int64_t i = 0; i < n; ++i) {
      // Coefficient i has power n - 1 - i, so integration divides it by n - i: [3 2] with constant
      // 5 becomes [3/2, 2/1, 5] = [1.5 2 5].
      Put(out.re, i, At(p.re, i) / double(n - i));
      if (out.im) Put(out.im, i, p.im ? At(p.im, i) / double(n - i) : 0);
    }
    Put(out.re, n, kRe);
    if (out.im) Put(out.im, n, kIm);
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_Roots(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A[r")) return code;
  double dim = 0;
  if (nIn == 2) {
    ZIA_GetReal(ctx, 0, &dim);
    // After this test a dim of 0 can only mean that the argument was not given.
    if (dim != 1 && dim != 2) return ZIA_ERR_BAD_ARG;
  }
  int64_t nDims = 0;
  ZIA_GetDoubleArray(ctx, nIn - 1, &nDims, nullptr, nullptr, nullptr, nullptr);
  if (nDims > 2) return ZIA_ERR_NON_MATRIX;
  int64_t dims[2] = {0, 0};
  double* pRe = nullptr;
  double* pIm = nullptr;
  ZIA_GetDoubleArray(ctx, nIn - 1, nullptr, dims, nullptr, &pRe, &pIm);
  // Each row of P is a polynomial, P = p' unless dim is 2; without dim a P of one column is one polynomial.
  RootsLayout lay;
  lay.cols = dims[1];
  lay.transposed = dim != 2;
  lay.polys = lay.transposed ? dims[1] : dims[0];
  lay.length = lay.transposed ? dims[0] : dims[1];
  // Without dim a 1-by-n row would read as n constants, so it is taken as one polynomial of n
  // coefficients. An explicit dim of 1 keeps the column reading and ends in the empty result
  // below.
  if (dim == 0 && lay.length == 1) {
    lay.single = true;
    lay.length = lay.polys;
    lay.polys = 1;
  }
  if (lay.length <= 1 || lay.polys == 0) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  const int64_t n = lay.length - 1, m = lay.polys;
  const bool complex = pIm != nullptr;
  double* rRe = nullptr;
  double* rIm = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, m, &rRe, &rIm)) return code;
  double* s = nullptr;
  const int64_t work = complex ? 2 * n * n + 2 * n : n * n + n;
  // One block holds, in order, the coefficient planes (n + 1 each), the root planes (n each) and
  // the solver's work area: for real data with n = 2 that is 6 + 4 + 6 = 16 doubles.
  if (int code = Scratch(ctx, 2 * (n + 1) + 2 * n + work, &s)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_GetDoubleArray(ctx, nIn, nullptr, nullptr, nullptr, &pRe, &pIm);
  double* cRe = s;
  double* cIm = cRe + n + 1;
  double* zRe = cIm + n + 1;
  double* zIm = zRe + n;
  double* w = zIm + n;
  bool anyComplex = false;
  for (int64_t j = 0; j < m; ++j) {
    for (int64_t k = 0; k <= n; ++k) {
      // Gathers the coefficients, which may lie cols apart, into adjacent words for the solver.
      Put(cRe, k, At(pRe, lay.Index(j, k)));
      Put(cIm, k, complex ? At(pIm, lay.Index(j, k)) : 0);
    }
    if (complex) RootsEigComplex(cRe, cIm, n, zRe, zIm, w);
    else anyComplex = RootsEigReal(cRe, n, zRe, zIm, w) || anyComplex;
    for (int64_t i = 0; i < n; ++i) {
      // Root i of polynomial j goes to row i, column j of the n-by-m result.
      Put(rRe, i * m + j, At(zRe, i));
      Put(rIm, i * m + j, At(zIm, i));
    }
  }
  // The result was pushed with both planes; the imaginary one goes only when the coefficients were
  // real and no polynomial reported complex roots.
  if (!complex && !anyComplex) ZIA_RealPart(ctx);
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_Poly(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "A")) return code;
  int64_t nDims = 0, count = 0;
  ZIA_GetDoubleArray(ctx, 0, &nDims, nullptr, &count, nullptr, nullptr);
  if (count == 0) {
    if (int code = ZIA_PushReal(ctx, 1)) return code;
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (nDims > 2) return kErrNonVector;
  int64_t dims[2] = {0, 0};
  double* xRe = nullptr;
  double* xIm = nullptr;
  ZIA_GetDoubleArray(ctx, 0, nullptr, dims, nullptr, &xRe, &xIm);
  // A 1-by-1 input is treated as a vector with one root, not as a matrix.
  const bool square = dims[0] == dims[1] && dims[0] > 1;
  if (!square && dims[0] != 1 && dims[1] != 1) return kErrNonVector;
  const int64_t n = square ? dims[0] : count;
  const bool complex = xIm != nullptr;
  Poly out;
  if (int code = PushRow(ctx, n + 1, complex, &out)) return code;
  double* s = nullptr;
  // A square input needs room for a copy of its planes plus work space; a vector needs none, and 1
  // is only a minimal request.
  const int64_t words = square ? (complex ? 2 * n * n + n : n * n + 4 * n + 1) : 1;
  if (int code = Scratch(ctx, words, &s)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &xRe, &xIm);
  // Says whether the result may lose its imaginary plane. For complex input only PolyComplex can
  // set it, so a complex square matrix keeps a complex result.
  bool real = !complex;
  if (square) {
    for (int64_t k = 0; k < n * n; ++k) {
      Put(s, k, At(xRe, k));
      if (complex) Put(s + n * n, k, At(xIm, k));
    }
    if (complex) {
      // The last n words of the block serve as n 64-bit integers, the same size as the doubles
      // they replace.
      CharPolyComplex(s, s + n * n, n, out.re, out.im, reinterpret_cast<int64_t*>(s + 2 * n * n));
    } else if (!CharPolyReal(s, n, out.re, s + n * n, nullptr)) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return ZIA_ERR_NO_CONVERGENCE;
    }
  } else if (complex) {
    real = PolyComplex(xRe, xIm, n, out.re, out.im);
  } else {
    PolyReal(xRe, n, out.re);
  }
  if (complex && real) ZIA_RealPart(ctx);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

void ZIABindPolynomialRows() {
  static const ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_POLYVAL, &XF_PolyVal}, {ZIA_UR_POLYDER, &XF_PolyDer}, {ZIA_UR_POLYINT, &XF_PolyInt},
      {ZIA_UR_ROOTS, &XF_Roots},     {ZIA_UR_POLY, &XF_Poly},
  };
  ZIA_BindUpperRows(kRows);
}
