// Element access and complex arithmetic shared by the orthogonal-transformation kernels. The arrays usually
// lie in the engine's word stacks, so elements go through ZIALoadDouble/ZIAStoreDouble.
#pragma once
#include <cmath>
#include <cstdint>
#include "engine/zia_base.h"

namespace zia_planes {

inline double At(const double* p, int64_t i) { return ZIALoadDouble(p + i); }
inline void Put(double* p, int64_t i, double v) { ZIAStoreDouble(p + i, v); }
// Transposes the n x n matrix a in place.
inline void TransposeSquare(double* a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      const double t = At(a, i * n + j);
      Put(a, i * n + j, At(a, j * n + i));
      Put(a, j * n + i, t);
    }
}

struct Cx {
  double re, im;
};

inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
inline Cx Conj(Cx a) { return {a.re, -a.im}; }
inline double Norm2(Cx a) { return a.re * a.re + a.im * a.im; }
inline bool IsZero(Cx a) { return a.re == 0 && a.im == 0; }

// |re + i*im| as the larger absolute part times sqrt(1 + q^2), q the ratio of the smaller to the larger; 0
// for a zero element.
inline double Modulus(double re, double im) {
  double a = std::fabs(re), b = std::fabs(im);
  if (a < b) {
    const double t = a;
    a = b;
    b = t;
  }
  if (a == 0) return 0;
  const double q = b / a;
  return a * std::sqrt(1 + q * q);
}

// s/d by the scaled method; a NaN part of d gives NaN, and so does d = 0.
inline Cx Divide(Cx s, Cx d) {
  if (std::fabs(d.re) > std::fabs(d.im)) {
    const double rho = d.im / d.re, m = 1 / (d.re + d.im * rho);
    return {(s.re + s.im * rho) * m, (s.im - s.re * rho) * m};
  }
  const double rho = d.re / d.im, m = 1 / (d.re * rho + d.im);
  return {(s.re * rho + s.im) * m, (s.im * rho - s.re) * m};
}

// A complex matrix (or vector) as its two planes.
struct Planes {
  double* re;
  double* im;
  Cx Get(int64_t i) const { return {At(re, i), At(im, i)}; }
  void Set(int64_t i, Cx v) const {
    Put(re, i, v.re);
    Put(im, i, v.im);
  }
};

// A product of many factors (the pivots of a determinant) kept as a mantissa times 2^exponent, so that no
// partial product overflows or underflows where the whole product is representable. Both the mantissa and
// each factor are brought to unit size before they are multiplied; zero, infinite and NaN factors pass
// through unscaled. Times(double) keeps the product real (no 0*Inf in a zero imaginary part).
struct ScaledProduct {
  Cx mantissa{1, 0};
  int64_t exponent = 0;

  static int UnitExponent(double re, double im) {
    const double big = std::fmax(std::fabs(re), std::fabs(im));
    return big > 0 && std::isfinite(big) ? std::ilogb(big) : 0;
  }
  void Times(double f) {
    const int e = UnitExponent(f, 0);
    mantissa.re *= std::scalbn(f, -e);
    exponent += e;
    Normalise();
  }
  void Times(Cx f) {
    const int e = UnitExponent(f.re, f.im);
    mantissa = mantissa * Cx{std::scalbn(f.re, -e), std::scalbn(f.im, -e)};
    exponent += e;
    Normalise();
  }
  void Negate() { mantissa = {-mantissa.re, -mantissa.im}; }
  void Normalise() {
    const int e = UnitExponent(mantissa.re, mantissa.im);
    mantissa = {std::scalbn(mantissa.re, -e), std::scalbn(mantissa.im, -e)};
    exponent += e;
  }
  // The product, rounded once (exponents past the double range saturate to 0 or Inf).
  Cx Value() const {
    const int64_t limit = 1 << 20;
    const int e = int(exponent > limit ? limit : exponent < -limit ? -limit : exponent);
    return {std::scalbn(mantissa.re, e), std::scalbn(mantissa.im, e)};
  }
};

}  // namespace zia_planes
