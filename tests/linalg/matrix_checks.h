// Dense complex matrices for checking the linear-algebra kernels: random fixtures, products, adjoints, the
// distances the tests compare, and LAPACK's column-major storage. Row-major throughout, like the kernels.
#pragma once
#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

extern "C" {
// Present when the LAPACK in use is the threaded OpenBLAS, whose threads only slow down these small systems.
void openblas_set_num_threads(int n) __attribute__((weak));
}

namespace matrix_checks {

inline size_t Sz(int64_t v) { return static_cast<size_t>(v); }
using Doubles = std::vector<double>;
using Cd = std::complex<double>;
using CMatrix = std::vector<Cd>;

inline const bool kOneBlasThread = [] {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  return true;
}();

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
inline CMatrix Reconstruct(const CMatrix& u, const CMatrix& t, int64_t n) { return Mul(Mul(u, t, n), Adjoint(u, n), n); }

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

}  // namespace matrix_checks
