#include "linalg/zia_chol.h"
#include <cmath>
#include "engine/zia_base.h"

namespace {

inline double At(const double* p, int64_t i) { return ZIALoadDouble(p + i); }
inline void Put(double* p, int64_t i, double v) { ZIAStoreDouble(p + i, v); }

// The factor is built column by column in the lower triangle (A(j, i) holds R(i, j)), then moved up.
void MoveFactorUp(double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      Put(a, i * n + j, At(a, j * n + i));
      Put(a, j * n + i, 0);
    }
}

}  // namespace

bool CholeskyReal(double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    double d = At(a, i * n + i);
    for (int64_t k = i - 1; k >= 0; --k) d -= At(a, i * n + k) * At(a, i * n + k);
    if (d <= 0) return false;  // a NaN pivot passes and spreads
    const double r = std::sqrt(d);
    for (int64_t j = i + 1; j < n; ++j) {
      double t = At(a, i * n + j);
      for (int64_t k = i - 1; k >= 0; --k) t -= At(a, i * n + k) * At(a, j * n + k);
      Put(a, j * n + i, t / r);
    }
    Put(a, i * n + i, r);
  }
  MoveFactorUp(a, n);
  return true;
}

bool CholeskyComplex(double* aRe, double* aIm, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    double d = At(aRe, i * n + i);
    for (int64_t k = i - 1; k >= 0; --k) {
      const double re = At(aRe, i * n + k), im = At(aIm, i * n + k);
      d -= re * re + im * im;
    }
    if (d <= 0) return false;
    const double r = std::sqrt(d);
    for (int64_t j = i + 1; j < n; ++j) {
      double tRe = At(aRe, i * n + j), tIm = At(aIm, i * n + j);
      for (int64_t k = i - 1; k >= 0; --k) {
        // t -= conj(A(i, k)) * A(j, k)
        const double pRe = At(aRe, i * n + k), pIm = At(aIm, i * n + k);
        const double qRe = At(aRe, j * n + k), qIm = At(aIm, j * n + k);
        tRe -= pRe * qRe + pIm * qIm;
        tIm -= pRe * qIm - pIm * qRe;
      }
      Put(aRe, j * n + i, tRe / r);
      Put(aIm, j * n + i, tIm / r);
    }
    Put(aRe, i * n + i, r);
  }
  MoveFactorUp(aRe, n);
  MoveFactorUp(aIm, n);
  return true;
}
