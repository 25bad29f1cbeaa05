// Helpers shared by the rows that compute in LAPACK: passing a call on, non-finite operands, the work area,
// square arguments.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/zia_args.h"
#include "engine/zia_context.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_services.h"
#include "engine/zia_value.h"
#include "linalg/zia_finite.h"
#include "linalg/zia_lapack_api.h"

namespace zia_lapack_rows {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// The row does not admit its operands' classes. Class and extension objects: 47, so that the interpreter
// calls their methods. Anything else: the next definition of the name, whose result becomes the row's;
// 47 when none follows.
inline int PassOn(ZIAContext* ctx, const char* name, ZIAXFn self, int64_t nIn, int64_t nOut) {
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
  const int code = ZIAServicesBound.execNextDefinition(ctx, name, self, nIn, nOut);
  return code == ZIA_ERR_UNDEF_FUN ? ZIA_ERR_WRONG_ARG_TYPE : code;
}

// Calls the element-wise function `name` on the two operands; its result becomes the row's.
inline int PassToElementwise(ZIAContext* ctx, const char* name) {
  return ZIAServicesBound.execAnyFunction(ctx, name, 0, 2, 1, false, false, true);
}

// The free data space above the stack top as `nWords` words of work area; null when it is smaller.
inline double* WorkArea(ZIAContext* ctx, int64_t nWords, int64_t* outFreeWords = nullptr) {
  int64_t bytes = 0;
  void* p = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &bytes, &p);
  if (outFreeWords) *outFreeWords = bytes / 8;
  return nWords <= bytes / 8 ? static_cast<double*>(p) : nullptr;
}

// Words taken by n LAPACK integers.
constexpr int64_t IntWords(int64_t n) { return (n * int64_t(sizeof(ZIALapackInt)) + 7) / 8; }

// Replaces the argument at depth 0 by the real scalar (or complex scalar that is real when im is 0) value.
inline int ReplaceByScalar(ZIAContext* ctx, double re, double im) {
  const int code = ZIA_PushComplex(ctx, re, im);
  return code ? code : ZIA_RemoveObjects(ctx, 1, 1);
}

// LAPACK leaves its results on infinite or NaN input undefined, and some of its routines then never return:
// every row decides what a non-finite operand gives before it calls the library (ZIAHasNonFinite).

// The matrix at depth has a non-finite element: the engine's own definition of the name answers. False when
// the matrix is finite.
inline bool PassOnNonFinite(ZIAContext* ctx, int64_t depth, const char* name, ZIAXFn self, int64_t nIn,
                            int64_t nOut, int* outCode) {
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &m, &n, &re, &im) != ZIA_OK || !ZIAHasNonFinite(re, im, m * n)) return false;
  *outCode = PassOn(ctx, name, self, nIn, nOut);
  return true;
}

// Common start of the rows on one square matrix: the type check (or the pass-on) and the size. False when
// the row's work is over: passed on, or failed; *outCode is what the row returns then. A matrix with an
// infinite or NaN element is passed on to the engine's own definition unless the row decides itself
// (decidesNonFinite).
struct SquareArg {
  int64_t n;
  double* re;
  double* im;
  ZIALapackInt ln;
};
inline bool ReadSquare(ZIAContext* ctx, const char* name, ZIAXFn self, int64_t nIn, int64_t nOut, SquareArg* a,
                       int* outCode, bool decidesNonFinite = false) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C") != ZIA_OK) {
    *outCode = PassOn(ctx, name, self, nIn, nOut);
    return false;
  }
  int64_t m = 0;
  ZIA_GetMatrix(ctx, 0, &m, &a->n, &a->re, &a->im);
  if (m != a->n) {
    *outCode = ZIA_ERR_BAD_SIZE;
    return false;
  }
  if (!ZIALapackFits(a->n, &a->ln)) {
    *outCode = ZIALapackTooLarge(ctx);
    return false;
  }
  *outCode = ZIA_OK;
  return decidesNonFinite || !PassOnNonFinite(ctx, 0, name, self, nIn, nOut, outCode);
}

inline int PushEmpties(ZIAContext* ctx, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
  }
  return ZIA_OK;
}

// Outputs pushed before the work area is taken, so that it lies beyond them; Drop takes them back on failure.
struct Reserved {
  ZIAContext* ctx;
  int64_t count = 0;
  int Push(int64_t rows, int64_t cols, bool complex, double** re, double** im) {
    if (int code = ZIA_PushMatrix(ctx, rows, cols, re, complex ? im : nullptr)) return Drop(code);
    ++count;
    return ZIA_OK;
  }
  int Drop(int code) {
    ZIA_RemoveObjects(ctx, 0, count);
    count = 0;
    return code;
  }
};

inline bool IsRealScalar(int64_t count, const double* im) { return count == 1 && im == nullptr; }

inline bool IsRealScalarValue(const int64_t* desc) {
  return ZIAObjFlags(desc) == 0 && ZIAObjPayloadWords(desc) == 1 && ZIAMatrixCols(desc) == 1;
}

// Four products a step, which the compiler turns into vector multiplications at -O2 (the plain loop stays
// scalar there: it would need a remainder loop).
inline void Scale(double* p, int64_t count, double factor) {
  int64_t k = 0;
  for (; k + 4 <= count; k += 4) {
    p[k] *= factor;
    p[k + 1] *= factor;
    p[k + 2] *= factor;
    p[k + 3] *= factor;
  }
  for (; k < count; ++k) p[k] *= factor;
}

// The optional flag after the matrix of qr and svd (nIn 2): economy is true when it is given and false. The
// flag stays on the stack until the end, so that a failure changes nothing. 0, or the flag's code.
inline int ReadEconomyFlag(ZIAContext* ctx, int64_t hasFlag, bool* economy) {
  *economy = false;
  if (!hasFlag) return ZIA_OK;
  uint8_t full = 0;
  if (int code = ZIA_GetBoolean(ctx, 0, &full)) return code;
  *economy = !full;
  return ZIA_OK;
}

}  // namespace zia_lapack_rows
