// Dense complex matrices for checking the linear-algebra kernels: random fixtures, products, adjoints, the
// distances the tests compare, LAPACK's column-major storage and its eigenpairs. Row-major throughout, like the
// kernels.
#pragma once
#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>
#include "tests/linalg/one_blas_thread.h"

extern "C" {
void zgeev_(const char* jobvl, const char* jobvr, const int* n, std::complex<double>* a, const int* lda,
            std::complex<double>* w, std::complex<double>* vl, const int* ldvl, std::complex<double>* vr,
            const int* ldvr, std::complex<double>* work, const int* lwork, double* rwork, int* info, size_t, size_t);
}

namespace matrix_checks {

inline size_t Sz(int64_t v) { return static_cast<size_t>(v); }
using Doubles = std::vector<double>;
using Cd = std::complex<double>;
using CMatrix = std::vector<Cd>;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kEps = std::numeric_limits<double>::epsilon();

struct Random {
  std::mt19937_64 gen{20261214};
  std::uniform_real_distribution<double> u{-1, 1};
  Doubles Values(int64_t count) {
    Doubles v(Sz(count));
    for (double& x : v) x = u(gen);
    return v;
  }
};

// Planes to one complex matrix; an empty imaginary plane stands for zeros.
inline CMatrix Join(const Doubles& re, const Doubles& im) {
  CMatrix out(re.size());
  for (size_t k = 0; k < re.size(); ++k) out[k] = Cd(re[k], im.empty() ? 0.0 : im[k]);
  return out;
}
inline Doubles RealPart(const CMatrix& a) {
  Doubles out(a.size());
  for (size_t k = 0; k < a.size(); ++k) out[k] = a[k].real();
  return out;
}
inline Doubles ImagPart(const CMatrix& a) {
  Doubles out(a.size());
  for (size_t k = 0; k < a.size(); ++k) out[k] = a[k].imag();
  return out;
}

// (r x k) * (k x c).
inline CMatrix Mul(const CMatrix& a, const CMatrix& b, int64_t r, int64_t k, int64_t c) {
  CMatrix out(Sz(r * c));
  for (int64_t i = 0; i < r; ++i)
    for (int64_t j = 0; j < c; ++j) {
      Cd s = 0;
      for (int64_t p = 0; p < k; ++p) s += a[Sz(i * k + p)] * b[Sz(p * c + j)];
      out[Sz(i * c + j)] = s;
    }
  return out;
}
inline CMatrix Mul(const CMatrix& a, const CMatrix& b, int64_t n) { return Mul(a, b, n, n, n); }

// The r x c matrix's conjugate transpose.
inline CMatrix Adjoint(const CMatrix& a, int64_t r, int64_t c) {
  CMatrix out(Sz(r * c));
  for (int64_t i = 0; i < r; ++i)
    for (int64_t j = 0; j < c; ++j) out[Sz(j * r + i)] = std::conj(a[Sz(i * c + j)]);
  return out;
}
inline CMatrix Adjoint(const CMatrix& a, int64_t n) { return Adjoint(a, n, n); }

inline double MaxDiff(const CMatrix& a, const CMatrix& b) {
  double d = 0;
  for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}
inline double MaxAbs(const CMatrix& a) {
  double d = 0;
  for (const Cd& x : a) d = std::max(d, std::abs(x));
  return d;
}

// |Q^H*Q - I| for an m x c Q.
inline double OrthogonalityError(const CMatrix& q, int64_t m, int64_t c) {
  const CMatrix g = Mul(Adjoint(q, m, c), q, c, m, c);
  CMatrix id(Sz(c * c));
  for (int64_t i = 0; i < c; ++i) id[Sz(i * c + i)] = 1;
  return MaxDiff(g, id);
}

// U*T*U^H.
inline CMatrix Reconstruct(const CMatrix& u, const CMatrix& t, int64_t n) {
  return Mul(Mul(u, t, n), Adjoint(u, n), n);
}

// LAPACK's column-major storage of the m x n matrix (its real part for T = double).
template <typename T>
std::vector<T> ColumnMajor(const CMatrix& a, int64_t m, int64_t n) {
  std::vector<T> out(Sz(m * n));
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      if constexpr (std::is_same_v<T, double>) out[Sz(i + j * m)] = a[Sz(i * n + j)].real();
      else out[Sz(i + j * m)] = a[Sz(i * n + j)];
    }
  return out;
}

// Largest distance between the two multisets, pairing each value of `ours` with the nearest unused one.
inline double MultisetDistance(std::vector<Cd> ours, std::vector<Cd> ref) {
  double worst = 0;
  for (const Cd& x : ours) {
    size_t best = 0;
    for (size_t k = 1; k < ref.size(); ++k)
      if (std::abs(ref[k] - x) < std::abs(ref[best] - x)) best = k;
    worst = std::max(worst, std::abs(ref[best] - x));
    ref.erase(ref.begin() + long(best));
  }
  return worst;
}

// Eigenvalues and right eigenvectors of the n x n matrix by zgeev; vector k is column k of `v`, column-major.
struct Eigenpairs {
  int info;
  std::vector<Cd> w;
  CMatrix v;
};
inline Eigenpairs ByZgeev(const CMatrix& a, int64_t n) {
  CMatrix la = ColumnMajor<Cd>(a, n, n), work(Sz(4 * n));
  Eigenpairs e{0, std::vector<Cd>(Sz(n)), CMatrix(Sz(n * n))};
  Doubles rwork(Sz(2 * n));
  const int ni = int(n), lwork = int(4 * n);
  zgeev_("N", "V", &ni, la.data(), &ni, e.w.data(), nullptr, &ni, e.v.data(), &ni, work.data(), &lwork,
         rwork.data(), &e.info, 1, 1);
  return e;
}

}  // namespace matrix_checks
