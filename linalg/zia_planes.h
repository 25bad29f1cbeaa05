// Element access and complex arithmetic shared by the orthogonal-transformation kernels. The arrays usually
// lie in the engine's word stacks, so elements go through ZIALoadDouble/ZIAStoreDouble.
#pragma once
#include <cmath>
#include <cstdint>
#include "engine/zia_base.h"

namespace zia_planes {

inline double At(const double* p, int64_t i) { return ZIALoadDouble(p + i); }
inline void Put(double* p, int64_t i, double v) { ZIAStoreDouble(p + i, v); }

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

}  // namespace zia_planes
