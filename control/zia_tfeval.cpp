#include "control/zia_tfeval.h"

#include <cmath>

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

// The interval of the poles (re, im), n of them; the rules of CalcInterestingFreqRange.
void PoleFreqRange(const double* re, const double* im, int64_t n, bool logAxis, double* outLower,
                   double* outUpper) {
  double lo = 1e30, hi = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double m = Norm2({At(re, i), At(im, i)});
    if (m < lo) lo = m;
    if (m > hi) hi = m;
  }
  double lower, upper;
  if (hi == 0) {
    upper = 10;
    lower = lo;
  } else if (n >= 7 && hi > 1e12) {
    upper = 1e6;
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

// Ten time constants of every pole off the origin, capped at 1e6; sampled poles (T > 0) are mapped to
// s = ln(z)/T first.
double PoleFinalTime(const double* re, const double* im, int64_t n, bool sampled, double T) {
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = At(re, i), y = At(im, i);
    double m = x * x + y * y;
    if (sampled) {
      const double angle = std::atan2(y, x), logRadius = std::log(m) / 2;
      m = (angle * angle + logRadius * logRadius) / (T * T);
    }
    if (m > 1e-12) sum += 10 / std::sqrt(m);
  }
  return sum > 1e6 ? 1e6 : sum;
}

// The n roots of den into scratch (real parts at 0, imaginary parts at n), den copied to 2n and deflated
// there.
void DenRoots(const double* den, int64_t n, double* scratch) {
  for (int64_t k = 0; k <= n; ++k) Put(scratch, 2 * n + k, At(den, k));
  RootsReal(scratch + 2 * n, n, scratch, scratch + n);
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
