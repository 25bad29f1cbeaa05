// Rational approximation by continued fractions and the rational text of the '/' display style.
#include <cmath>
#include "engine/ziu.h"
#include "textio/zia_display.h"

namespace {

// An integer-valued double in decimal (exponent form only beyond 1e18).
void AppendInteger(char* buf, int64_t* pos, double value, int64_t capacity) {
  ZIUAppendReal(buf, pos, 0, 'f', 0, true, value, false, false, false, false, false, capacity);
}

void AppendImaginary(char* buf, int64_t* pos, double ni, double di, char unitLetter, int64_t capacity) {
  AppendInteger(buf, pos, ni, capacity);
  ZIUAppendChar(buf, pos, unitLetter == 'j' ? 'j' : 'i', 1, capacity - 1);
  if (di != 1) {
    ZIUAppendChar(buf, pos, '/', 1, capacity - 1);
    AppendInteger(buf, pos, di, capacity);
  }
}

}  // namespace

void ZIAContinuedFraction(double x, double tol, int maxTerms, double* outN, double* outD) {
  *outN = x;
  *outD = 1;
  if (x == 0 || !std::isfinite(x)) {
    if (x == 0) *outN = 0;
    return;
  }
  if (maxTerms < 1) maxTerms = 1;
  if (maxTerms > ZIA_RAT_TERMS) maxTerms = ZIA_RAT_TERMS;
  double terms[ZIA_RAT_TERMS];
  const double ax = std::fabs(x);
  double y = ax;
  int t = 0;
  for (;;) {
    const double a = std::floor(y);
    terms[t++] = a;
    double c = a;  // the convergent, from the innermost term outwards
    for (int k = t - 2; k >= 0; --k) c = terms[k] + 1.0 / c;
    if (std::fabs(c - ax) < tol || t >= maxTerms) break;
    // An exact remainder of zero, or one so small that its reciprocal overflows, ends the expansion: the
    // next term would be infinite (and n / d NaN).
    const double r = y - a;
    if (r == 0 || !std::isfinite(1.0 / r)) break;
    y = 1.0 / r;
  }
  double n, d;
  // Terms large enough to overflow the numerator or denominator are dropped from the end.
  for (;; --t) {
    n = terms[t - 1];
    d = 1;
    for (int k = t - 2; k >= 0; --k) {
      const double next = terms[k] * n + d;
      d = n;
      n = next;
    }
    if (t == 1 || (std::isfinite(n) && std::isfinite(d))) break;
  }
  *outN = x < 0 ? -n : n;
  *outD = d;
}

void ZIAAppendRational(char* buf, int64_t* pos, double re, double im, double tol, bool pad, char unitLetter,
                       int64_t capacity) {
  if (tol < 0) tol = 1e-6 * (std::fabs(re) + std::fabs(im));
  double nr, dr, ni, di;
  ZIAContinuedFraction(re, tol, ZIA_RAT_TERMS_DOUBLE, &nr, &dr);
  ZIAContinuedFraction(im, tol, ZIA_RAT_TERMS_DOUBLE, &ni, &di);
  if (nr != 0) {
    if (pad && !(nr < 0)) ZIUAppendChar(buf, pos, ' ', 1, capacity - 1);
    AppendInteger(buf, pos, nr, capacity);
    if (dr != 1) {
      ZIUAppendChar(buf, pos, '/', 1, capacity - 1);
      AppendInteger(buf, pos, dr, capacity);
    }
    if (im != 0) {
      if (!(im < 0)) ZIUAppendChar(buf, pos, '+', 1, capacity - 1);
      AppendImaginary(buf, pos, ni, di, unitLetter, capacity);
    }
  } else if (im != 0) {
    AppendImaginary(buf, pos, ni, di, unitLetter, capacity);
  } else {
    ZIUAppendChar(buf, pos, '0', 1, capacity - 1);
  }
}

void ZIAAppendRationalSingle(char* buf, int64_t* pos, double re, double im, double tol, char unitLetter,
                             int64_t capacity) {
  if (tol < 0) tol = 1e-6 * (std::fabs(re) + std::fabs(im));
  double nr, dr, ni, di;
  ZIAContinuedFraction(re, tol, ZIA_RAT_TERMS_SINGLE, &nr, &dr);
  ZIAContinuedFraction(im, tol, ZIA_RAT_TERMS_SINGLE, &ni, &di);
  if (!(nr < 0)) ZIUAppendChar(buf, pos, ' ', 1, capacity - 1);
  AppendInteger(buf, pos, nr, capacity);
  if (dr != 1) {
    ZIUAppendChar(buf, pos, '/', 1, capacity - 1);
    AppendInteger(buf, pos, dr, capacity);
  }
  if (im != 0) {
    if (!(im < 0)) ZIUAppendChar(buf, pos, '+', 1, capacity - 1);
    AppendImaginary(buf, pos, ni, di, unitLetter, capacity);
  }
}
