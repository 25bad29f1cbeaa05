#include "control/zia_tfeval.h"

#include <cmath>
#include <numbers>

#include "control/zia_control_util.h"
#include "linalg/zia_eigen.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"
#include "linalg/zia_svd.h"

using namespace zia_planes;

namespace {

// c(p) by complex Horner steps; an empty polynomial (degree below 0) is 0.
Cx Horner(const double* c, int64_t deg, Cx p) {
  if (deg < 0) return {0, 0};
  Cx v{At(c, 0), 0};
  for (int64_t k = 1; k <= deg; ++k) v = v * p + Cx{At(c, k), 0};
  return v;
}

// The interval of the poles (re, im), n of them; the rules of CalcInterestingFreqRange, the bound on a far
// pole relative to the poles' scale (the power of two nearest the geometric mean of their magnitudes off the
// origin).
void PoleFreqRange(const double* re, const double* im, int64_t n, bool logAxis, double* outLower,
                   double* outUpper) {
  double lo = INFINITY, hi = 0, logSum = 0;
  int64_t offOrigin = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double m = Norm2({At(re, i), At(im, i)});
    if (m < lo) lo = m;
    if (m > hi) hi = m;
    if (m > 0 && std::isfinite(m)) logSum += std::log2(m) / 2, ++offOrigin;
  }
  const double unit = offOrigin > 0 ? std::exp2(std::round(logSum / double(offOrigin))) : 1;
  double lower, upper;
  if (hi == 0) {
    upper = 10;
    lower = lo;
  } else if (n >= 7 && hi > 1e12 * unit * unit) {
    upper = 1e6 * unit;
    lower = 0;
  } else {
    lower = std::sqrt(lo) / 10;
    upper = std::sqrt(hi) * 10;
  }
  const double ratio = std::fabs(upper / lower);
  if (logAxis) {
    if (ratio > 10000) lower = upper / 10000;
  } else if (ratio > 10) {
    lower = 0;
  }
  *outLower = lower;
  *outUpper = upper;
}

// Ten time constants of every pole, summed; sampled poles (T > 0) are mapped to s = ln(z)/T first. Both
// bounds are relative to the fastest pole (the sampling rate for a sampled model): poles slower than 1e-6 of
// it count as at the origin, and the sum stops at 1e6 of its time constants.
double PoleFinalTime(const double* re, const double* im, int64_t n, bool sampled, double T) {
  const auto speed = [&](int64_t i) {
    const double x = At(re, i), y = At(im, i);
    if (!sampled) return std::hypot(x, y);
    return std::hypot(std::atan2(y, x), std::log(std::hypot(x, y))) / T;
  };
  double top = sampled ? 1 / T : 0;
  if (!sampled)
    for (int64_t i = 0; i < n; ++i)
      if (std::isfinite(speed(i))) top = std::fmax(top, speed(i));
  if (!(top > 0 && std::isfinite(top))) return 0;
  double sum = 0;
  for (int64_t i = 0; i < n; ++i)
    if (speed(i) > 1e-6 * top) sum += 10 / speed(i);
  return std::fmin(sum, 1e6 / top);
}

// The n roots of den into scratch (real parts at 0, imaginary parts at n), den copied to 2n and deflated
// there.
// The roots are found at unit frequency (s = 2^e s') and scaled back, so that the root finder's tolerances
// are relative to the model.
void DenRoots(const double* den, int64_t n, double* scratch) {
  const int e = zia_control::FrequencyExponent(den, n);
  zia_control::ScaleFrequency(den, n, e, n, scratch + 2 * n);
  RootsReal(scratch + 2 * n, n, scratch, scratch + n);
  for (int64_t k = 0; k < 2 * n; ++k) Put(scratch, k, std::ldexp(At(scratch, k), e));
}

// The eigenvalues of A into scratch (real parts at n, imaginary parts at 2n; the first n doubles are the
// iteration's work, A's copy from 3n on). False when the iteration fails.
bool Eigenvalues(const double* a, int64_t n, double* scratch) {
  double* copy = scratch + 3 * n;
  for (int64_t k = 0; k < n * n; ++k) Put(copy, k, At(a, k));
  return EigReal(copy, n, reinterpret_cast<int64_t*>(scratch), scratch + n, scratch + 2 * n);
}

// M = pI - A as a planar complex n x n matrix at m.
void ShiftedMatrix(const double* a, int64_t n, Cx p, double* m) {
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c) {
      const bool diag = r == c;
      Put(m, r * n + c, (diag ? p.re : 0) - At(a, r * n + c));
      Put(m, n * n + r * n + c, diag ? p.im : 0);
    }
}

// Y = C M^-1 (planar, ny x n) at y, the pivot work of n words after it; M is destroyed.
void RightDivide(double* m, const double* c, int64_t n, int64_t ny, double* y) {
  for (int64_t k = 0; k < ny * n; ++k) {
    Put(y, k, At(c, k));
    Put(y, ny * n + k, 0);
  }
  DivComplexMatrix(m, y, n, ny, reinterpret_cast<int64_t*>(y + 2 * ny * n));
}

}  // namespace

void TFDivide(double nr, double ni, double dr, double di, double* outRe, double* outIm) {
  if (std::fabs(dr) > std::fabs(di)) {
    const double t = di / dr, r = 1 / (di * t + dr);
    *outRe = (ni * t + nr) * r;
    *outIm = (ni - t * nr) * r;
  } else if (di != 0) {
    const double t = dr / di, r = 1 / (dr * t + di);
    *outRe = (nr * t + ni) * r;
    *outIm = (t * ni - nr) * r;
  } else if (ni != 0 || std::isnan(ni)) {
    *outRe = *outIm = dr / dr;
  } else {
    *outRe = nr / dr;
    *outIm = 0;
  }
}

void TFEval(const double* num, int64_t numDeg, const double* den, int64_t denDeg, double* outRe, double* outIm,
            double pRe, double pIm) {
  const Cx p{pRe, pIm};
  const Cx nv = Horner(num, numDeg, p), dv = Horner(den, denDeg, p);
  TFDivide(nv.re, nv.im, dv.re, dv.im, outRe, outIm);
}

namespace {

// The lowest Taylor coefficient of p (degree deg) at z0 that is not zero, and its order (deg + 1 when p is
// zero). Orders above 0 count a coefficient as zero when it is within rounding of the sum of its terms.
double LowestTaylor(const double* c, int64_t deg, double z0, int64_t* order) {
  for (int64_t r = 0; r <= deg; ++r) {
    double v = 0, size = 0;
    for (int64_t k = 0; k + r <= deg; ++k) {
      // The coefficient of z^(deg - k) contributes C(deg - k, r) z0^(deg - k - r).
      double binom = 1;
      for (int64_t j = 1; j <= r; ++j) binom = binom * double(deg - k - r + j) / double(j);
      const double term = At(c, k) * binom * (deg - k - r == 0 ? 1 : std::pow(z0, double(deg - k - r)));
      v += term;
      size += std::fabs(term);
    }
    if (r == 0 ? v != 0 : std::fabs(v) > 64 * 2.220446049250313e-16 * size) {
      *order = r;
      return v;
    }
  }
  *order = deg + 1;
  return 0;
}

}  // namespace

double PhaseLimitOnBranch(int64_t r, bool negative) {
  const double turn = !negative ? 0 : r > 0 ? -std::numbers::pi : std::numbers::pi;
  return turn + double(r) * (std::numbers::pi / 2);
}

double TFPhaseLimit(const double* num, int64_t numDeg, const double* den, int64_t denDeg, double z0,
                    int64_t* order) {
  int64_t rn = 0, rd = 0;
  const double cn = LowestTaylor(num, numDeg, z0, &rn), cd = LowestTaylor(den, denDeg, z0, &rd);
  if (order) *order = rn - rd;
  if (cn == 0 || cd == 0) return std::nan("");
  return PhaseLimitOnBranch(rn - rd, (cn > 0) != (cd > 0));
}

double CalcInterestingFreqRange(const double* den, int64_t n, bool logAxis, double* scratch, double* outLower,
                                double* outUpper) {
  if (n <= 0) {
    *outLower = 1;
    *outUpper = 10;
    return 10;
  }
  DenRoots(den, n, scratch);
  PoleFreqRange(scratch, scratch + n, n, logAxis, outLower, outUpper);
  return *outUpper;
}

void CalcInterestingFreqSSRange(const double* a, int64_t n, bool logAxis, double* scratch, double* outLower,
                                double* outUpper) {
  if (n < 1 || !Eigenvalues(a, n, scratch)) {
    *outLower = 1;
    *outUpper = 10;
    return;
  }
  PoleFreqRange(scratch + n, scratch + 2 * n, n, logAxis, outLower, outUpper);
}

void CalcInterestingTimeRange(const double* den, int64_t n, double* scratch, double* outTime) {
  if (n <= 0) {
    *outTime = 10;
    return;
  }
  DenRoots(den, n, scratch);
  *outTime = PoleFinalTime(scratch, scratch + n, n, false, 1);
}

void CalcInterestingDiscreteTimeRange(const double* den, int64_t n, double* scratch, double* outTime, double T) {
  if (n <= 0) {
    *outTime = 10;
    return;
  }
  DenRoots(den, n, scratch);
  *outTime = PoleFinalTime(scratch, scratch + n, n, true, T);
}

void CalcInterestingTimeSSRange(const double* a, int64_t n, double* scratch, double* outTime) {
  *outTime = n >= 1 && Eigenvalues(a, n, scratch) ? PoleFinalTime(scratch + n, scratch + 2 * n, n, false, 1) : 10;
}

void CalcInterestingDTimeSSRange(const double* a, int64_t n, double* scratch, double* outTime, double T) {
  *outTime = n >= 1 && Eigenvalues(a, n, scratch) ? PoleFinalTime(scratch + n, scratch + 2 * n, n, true, T) : 10;
}

void FreqRespSS(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t ny,
                double pRe, double pIm, double* outRe, double* outIm, double* scratch) {
  double* y = scratch + 2 * n * n;
  ShiftedMatrix(a, n, {pRe, pIm}, scratch);
  RightDivide(scratch, c, n, ny, y);
  for (int64_t i = 0; i < ny; ++i) {
    double re = d ? At(d, i) : 0, im = 0;
    for (int64_t k = 0; k < n; ++k) {
      re += At(y, i * n + k) * At(b, k);
      im += At(y, ny * n + i * n + k) * At(b, k);
    }
    Put(outRe, i, re);
    Put(outIm, i, im);
  }
}

bool SigmaRespSS(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t nu,
                 double pRe, double pIm, int64_t ny, double* outSigma, double* scratch) {
  double* y = scratch + SigmaRespSSRegion(n, nu, ny);
  ShiftedMatrix(a, n, {pRe, pIm}, scratch);
  RightDivide(scratch, c, n, ny, y);
  // G = Y B + D over the start of the scratch (M is no longer needed).
  double* gRe = scratch;
  double* gIm = scratch + ny * nu;
  for (int64_t i = 0; i < ny; ++i)
    for (int64_t j = 0; j < nu; ++j) {
      double re = d ? At(d, i * nu + j) : 0, im = 0;
      for (int64_t k = 0; k < n; ++k) {
        re += At(y, i * n + k) * At(b, k * nu + j);
        im += At(y, ny * n + i * n + k) * At(b, k * nu + j);
      }
      Put(gRe, i * nu + j, re);
      Put(gIm, i * nu + j, im);
    }
  SvdComplex(gRe, gIm, ny, nu, outSigma, y);
  for (int64_t k = 0; k < nu; ++k)
    if (At(outSigma, k) < 0) return false;
  return true;
}
