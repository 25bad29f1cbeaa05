/*
 * Factors a positive definite matrix in place, one column at a time. Each step reads its row of A
 * from the upper triangle and the finished columns from the lower one, so the two never overwrite
 * each other before MoveFactorUp.
 */
#include "linalg/zia_chol.h"
#include <cmath>
#include "linalg/zia_planes.h"

using namespace zia_planes;

namespace {

// The factor is built column by column in the lower triangle (A(j, i) holds R(i, j)), then moved up.
void MoveFactorUp(double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      Put(a, i * n + j, At(a, j * n + i));
      Put(a, j * n + i, 0);
    }
}

}  // namespace

// For rows (4, 2) and (2, 5), the first pivot gives r = 2 and the entry 2 / 2 = 1; the second is 5
// - 1 = 4, so r = 2.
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
  const Planes a{aRe, aIm};
  for (int64_t i = 0; i < n; ++i) {
    double d = At(aRe, i * n + i);
    for (int64_t k = i - 1; k >= 0; --k) d -= Norm2(a.Get(i * n + k));
    if (d <= 0) return false;
    const double r = std::sqrt(d);
    for (int64_t j = i + 1; j < n; ++j) {
      Cx t = a.Get(i * n + j);
      // The conjugate falls on the row i factor, since the lower triangle holds R(k, i)
      // unconjugated.
      for (int64_t k = i - 1; k >= 0; --k) t = t - Conj(a.Get(i * n + k)) * a.Get(j * n + k);
      a.Set(j * n + i, {t.re / r, t.im / r});
    }
    Put(aRe, i * n + i, r);
  }
  MoveFactorUp(aRe, n);
  MoveFactorUp(aIm, n);
  return true;
}
