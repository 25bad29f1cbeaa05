#include "control/zia_margins.h"

#include <cmath>
#include <limits>

#include "control/zia_control_util.h"
#include "control/zia_discretise.h"
#include "control/zia_tfeval.h"
#include "engine/zia_args.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"

using namespace zia_planes;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// den + num (the numerator right-aligned) into p; the degree after dropping leading zeros (exactly 0).
int64_t ClosedLoop(const double* num, int64_t m, const double* den, int64_t n, double* p, int64_t* lead) {
  for (int64_t k = 0; k <= n; ++k) Put(p, k, At(den, k) + (k >= n - m ? At(num, k - (n - m)) : 0));
  int64_t first = 0;
  while (first < n && At(p, first) == 0) ++first;
  *lead = first;
  return n - first;
}

// The roots x of q (degree d, highest first) that are real (imaginary part exactly 0) and below 0 (at most
// 0 when orZero), as frequencies sqrt(-x), in the root finder's order, into w; their count. q is kept;
// scratch: d^2 + 4d + 1 doubles.
int64_t AxisCrossings(const double* q, int64_t d, bool orZero, double* w, double* scratch) {
  if (d < 1) return 0;
  double* copy = scratch;
  double* re = copy + d + 1;
  double* im = re + d;
  for (int64_t k = 0; k <= d; ++k) Put(copy, k, At(q, k));
  RootsEigReal(copy, d, re, im, im + d);
  int64_t count = 0;
  for (int64_t k = 0; k < d; ++k) {
    const double x = At(re, k);
    if (At(im, k) == 0 && (x < 0 || (orZero && x == 0))) Put(w, count++, std::sqrt(-x));
  }
  return count;
}

// Maps the sampled loop to the w-plane: numerator and denominator of degree n at numW and denW.
void ToWPlane(const double* num, int64_t m, const double* den, int64_t n, double* numW, double* denW,
              double* scratch) {
  SubstRat(num, m, den, n, true, numW, -1, -1, 1, -1, denW, scratch);
}

// The polynomial q (degree d) at x, and its derivative.
double PolyAt(const double* q, int64_t d, double x, double* slope) {
  double v = At(q, 0), dv = 0;
  for (int64_t k = 1; k <= d; ++k) {
    dv = dv * x + v;
    v = v * x + At(q, k);
  }
  *slope = dv;
  return v;
}

// A root x <= 0 of q refined by Newton steps that lower |q(x)| and stay at or below 0.
double PolishRoot(const double* q, int64_t d, double x) {
  double slope = 0, value = PolyAt(q, d, x, &slope);
  for (int step = 0; step < 8 && value != 0 && slope != 0; ++step) {
    const double next = x - value / slope;
    double nextSlope = 0;
    const double nextValue = PolyAt(q, d, next, &nextSlope);
    if (!(next <= 0) || !(std::fabs(nextValue) < std::fabs(value))) break;
    x = next, value = nextValue, slope = nextSlope;
  }
  return x;
}

// Whether |N(jw)| = |D(jw)| to within what rounding leaves of |D|^2 - |N|^2: at most a small multiple of eps
// times the sum of the magnitudes of its terms. A root of the crossover polynomial that the root finder
// places where the gain is not 1 fails it.
bool UnitGainAt(const double* num, int64_t m, const double* den, int64_t n, double w) {
  const auto at = [w](const double* c, int64_t deg, double* re, double* im, double* bound) {
    // c(jw) by Horner in (jw), with the same sum in magnitudes.
    double r = 0, i = 0, b = 0;
    for (int64_t k = 0; k <= deg; ++k) {
      const double nr = -i * w + At(c, k), ni = r * w;
      r = nr, i = ni;
      b = b * w + std::fabs(At(c, k));
    }
    *re = r, *im = i, *bound = b;
  };
  double dr = 0, di = 0, db = 0, nr = 0, ni = 0, nb = 0;
  at(den, n, &dr, &di, &db);
  at(num, m, &nr, &ni, &nb);
  const double gap = (dr * dr + di * di) - (nr * nr + ni * ni);
  const double eps = std::numeric_limits<double>::epsilon();
  return std::fabs(gap) <= 32 * double(n + 1) * eps * (db * db + nb * nb);
}

double FromWPlane(double nu, double T) { return nu == kInf ? M_PI / T : 2 * std::atan(nu) / T; }

// num and den at unit frequency (s = 2^e s') into the first m + n + 2 doubles of *scratch, which then points
// past them; the exponent e (frequencies of the copy times 2^e are the model's).
int AtUnitFrequency(const double** num, int64_t m, const double** den, int64_t n, double** scratch) {
  const int e = zia_control::FrequencyExponent(*den, n);
  double* to = *scratch;
  zia_control::ScaleFrequency(*num, m, e, n, to);
  zia_control::ScaleFrequency(*den, n, e, n, to + m + 1);
  *num = to;
  *den = to + m + 1;
  *scratch = to + m + n + 2;
  return e;
}

}  // namespace

bool IsClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch) {
  int64_t lead = 0;
  const int64_t d = ClosedLoop(num, m, den, n, scratch, &lead);
  double* p = scratch + lead;
  // Sign test: every coefficient of the leading one's sign (a negative polynomial is negated).
  if (At(p, 0) < 0)
    for (int64_t k = 0; k <= d; ++k) Put(p, k, -At(p, k));
  for (int64_t k = 1; k <= d; ++k)
    if (!(At(p, k) > 0)) return false;
  // Routh array on two interleaved rows: the row at parity `older` (elements at older + 2j) is replaced by
  // the next row, older[j+1] - older[0]*newer[j+1]/newer[0], and the parities swap.
  const auto get = [&](int64_t i) { return i <= d ? At(p, i) : 0.0; };
  int64_t older = 0;
  for (int64_t row = 2; row <= d; ++row) {
    const int64_t newer = 1 - older;
    const double o0 = At(p, older), n0 = At(p, newer);
    const int64_t length = (d - row) / 2 + 1;
    for (int64_t j = 0; j < length; ++j)
      Put(p, older + 2 * j, get(older + 2 * (j + 1)) - o0 * get(newer + 2 * (j + 1)) / n0);
    for (int64_t i = older + 2 * length; i <= d; i += 2) Put(p, i, 0);
    if (!(At(p, older) > 0)) return false;
    older = newer;
  }
  return true;
}

bool IsDClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch) {
  int64_t lead = 0;
  int64_t i = ClosedLoop(num, m, den, n, scratch, &lead);
  double* p = scratch + lead;
  if (At(p, 0) < 0)
    for (int64_t k = 0; k <= i; ++k) Put(p, k, -At(p, k));
  for (; i >= 1; --i) {
    const double f = At(p, i) / At(p, 0);
    for (int64_t k = 0; k < i - k; ++k) {
      const double a = At(p, k), b = At(p, i - k);
      Put(p, k, a - f * b);
      Put(p, i - k, b - f * a);
    }
    if (i % 2 == 0) Put(p, i / 2, (1 - f) * At(p, i / 2));
    Put(p, i, 0);
    if (!(At(p, 0) > 0)) return false;
  }
  return true;
}

void tfevalfr(const double* num, int64_t m, const double* den, int64_t n, double* outRe, double* outIm, double w) {
  TFEval(num, m, den, n, outRe, outIm, 0, w);
}

bool GainMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs,
                double* scratch) {
  const int e = AtUnitFrequency(&num, m, &den, n, &scratch);
  margins[0] = -kInf;
  margins[1] = kInf;
  freqs[0] = 0;
  freqs[1] = kInf;
  // G(jw) is real where the odd part of N(s) D(-s) vanishes: that part over s, in x = s^2, has degree q.
  const int64_t deg = m + n, q = deg >= 1 ? (deg - 1) / 2 : -1;
  double* prod = scratch;              // N(s) D(-s), deg + 1
  double* poly = prod + deg + 1;       // q + 1
  double* w = poly + (q + 1);          // the candidates, 0 first
  double* work = w + (q + 1);
  for (int64_t k = 0; k <= deg; ++k) Put(prod, k, 0);
  for (int64_t i = 0; i <= m; ++i)
    for (int64_t k = 0; k <= n; ++k) {
      const double sign = (n - k) % 2 ? -1 : 1;
      Put(prod, i + k, At(prod, i + k) + At(num, i) * sign * At(den, k));
    }
  for (int64_t t = 0; t <= q; ++t) Put(poly, t, At(prod, deg - (2 * (q - t) + 1)));
  Put(w, 0, 0);
  const int64_t count = 1 + AxisCrossings(poly, q, false, w + 1, work);
  for (int64_t k = 0; k < count; ++k) {
    double re = 0, im = 0;
    const double wk = At(w, k);
    tfevalfr(num, m, den, n, &re, &im, wk);
    const double g = -1 / re;
    if (g <= 1 && g > margins[0]) {
      margins[0] = g;
      freqs[0] = wk;
    } else if (g >= 1 && g < margins[1]) {
      margins[1] = g;
      freqs[1] = wk;
    }
  }
  freqs[0] = std::ldexp(freqs[0], e);
  freqs[1] = std::ldexp(freqs[1], e);
  return true;
}

bool PhaseMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq,
                 double* scratch) {
  const int e = AtUnitFrequency(&num, m, &den, n, &scratch);
  *margin = 0;
  *freq = 0;
  // |N(jw)| = |D(jw)| where D(s) D(-s) - N(s) N(-s) vanishes: even, of degree n in x = s^2.
  double* prod = scratch;          // 2n + 1
  double* poly = prod + 2 * n + 1;  // n + 1
  double* w = poly + n + 1;         // n
  double* work = w + n;
  for (int64_t k = 0; k <= 2 * n; ++k) Put(prod, k, 0);
  const auto addMirror = [&](const double* c, int64_t deg, double scale) {
    const int64_t shift = 2 * (n - deg);  // right-aligned in 2n + 1
    for (int64_t i = 0; i <= deg; ++i)
      for (int64_t k = 0; k <= deg; ++k) {
        const double sign = (deg - k) % 2 ? -1 : 1;
        Put(prod, shift + i + k, At(prod, shift + i + k) + scale * At(c, i) * sign * At(c, k));
      }
  };
  addMirror(den, n, 1);
  addMirror(num, m, -1);
  for (int64_t t = 0; t <= n; ++t) Put(poly, t, At(prod, 2 * t));
  const int64_t count = AxisCrossings(poly, n, true, w, work);
  bool found = false;
  for (int64_t k = 0; k < count; ++k) {
    double re = 0, im = 0;
    const double wk = std::sqrt(-PolishRoot(poly, n, -At(w, k) * At(w, k)));
    if (!UnitGainAt(num, m, den, n, wk)) continue;
    tfevalfr(num, m, den, n, &re, &im, wk);
    const double u = std::fabs(std::atan2(-im, -re));
    if (!found || u < *margin) {
      *margin = u;
      *freq = std::ldexp(wk, e);
      found = true;
    }
  }
  return found;
}

bool GainDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs, double T,
                 double* scratch) {
  double* numW = scratch;
  double* denW = numW + n + 1;
  ToWPlane(num, m, den, n, numW, denW, denW + n + 1);
  GainMargin(numW, n, denW, n, margins, freqs, denW + n + 1);
  freqs[0] = FromWPlane(freqs[0], T);
  freqs[1] = FromWPlane(freqs[1], T);
  // The Nyquist frequency (w-plane frequency +inf) is a phase crossover of every sampled loop: G(-1) is real.
  double re = 0, im = 0;
  TFEval(num, m, den, n, &re, &im, -1, 0);
  const double g = -1 / re;
  if (g <= 1 && g > margins[0]) {
    margins[0] = g;
    freqs[0] = M_PI / T;
  } else if (g >= 1 && g < margins[1]) {
    margins[1] = g;
    freqs[1] = M_PI / T;
  }
  return true;
}

bool PhaseDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq, double T,
                  double* scratch) {
  double* numW = scratch;
  double* denW = numW + n + 1;
  ToWPlane(num, m, den, n, numW, denW, denW + n + 1);
  const bool found = PhaseMargin(numW, n, denW, n, margin, freq, denW + n + 1);
  if (found) *freq = FromWPlane(*freq, T);
  return found;
}

// ---- Rows -------------------------------------------------------------------------------------------------

namespace {

int COrDMargins(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool sampled) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  double T = 1;
  int64_t depth = 0;  // of den
  if (sampled && nIn >= 3) {
    if (int code = ZIA_GetReal(ctx, 0, &T)) return code;
    depth = 1;
  }
  if (nIn - depth != 2) return ZIA_ERR_ILLEGAL;
  int64_t dr = 0, dc = 0, nr = 0, nc = 0;
  double *den = nullptr, *num = nullptr, *scratch = nullptr;
  if (int code = ZIA_GetMatrix(ctx, depth, &dr, &dc, &den, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, depth + 1, &nr, &nc, &num, nullptr)) return code;
  if (dr != 1 || nr != 1 || dc < 1) return 24;  // "ZIA:nonRowVector"
  zia_control::TrimmedTF trim;
  if (!zia_control::TrimLeadingZeros(num, nr, nc, den, dr, dc, &trim)) return ZIA_ERR_BAD_ARG;
  const int64_t n = trim.n, m = trim.m;
  num += trim.numSkip;
  den += trim.denSkip;
  if (int code = zia_control::Scratch(ctx, sampled ? DMarginScratch(n) : MarginScratch(n), &scratch)) return code;
  if (m > n) return ZIA_ERR_INCOMP_SIZE;
  const bool stable =
      sampled ? IsDClosedLoopStable(num, m, den, n, scratch) : IsClosedLoopStable(num, m, den, n, scratch);
  double gm[2] = {0, 0}, wgm[2] = {0, 0}, pm = 0, wpm = 0;
  bool hasPm = false;
  if (stable) {
    if (sampled) {
      GainDMargin(num, m, den, n, gm, wgm, T, scratch);
      hasPm = PhaseDMargin(num, m, den, n, &pm, &wpm, T, scratch);
    } else {
      GainMargin(num, m, den, n, gm, wgm, scratch);
      hasPm = PhaseMargin(num, m, den, n, &pm, &wpm, scratch);
    }
  }
  zia_control::Pushed out{ctx};
  if (nOut < 1) nOut = 1;
  const auto scalar = [&](bool present, double v) {
    if (!present) return out.Matrix(0, 0, nullptr);
    double* x = nullptr;
    if (int code = out.Matrix(1, 1, &x)) return code;
    Put(x, 0, v);
    return 0;
  };
  const auto pair = [&](const double* v) {
    if (!stable) return out.Matrix(0, 0, nullptr);
    double* x = nullptr;
    if (int code = out.Matrix(1, 2, &x)) return code;
    Put(x, 0, v[0]);
    Put(x, 1, v[1]);
    return 0;
  };
  if (nOut >= 4)
    if (int code = scalar(stable && hasPm, wpm)) return out.Fail(code);
  if (nOut >= 3)
    if (int code = pair(wgm)) return out.Fail(code);
  if (nOut >= 2)
    if (int code = scalar(stable && hasPm, pm)) return out.Fail(code);
  if (int code = pair(gm)) return out.Fail(code);
  return out.Finish(out.count, nIn);
}

}  // namespace

int XF_Margin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return COrDMargins(ctx, nIn, nOut, false); }

int XF_DMargin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return COrDMargins(ctx, nIn, nOut, true); }

void ZIABindMarginRows() {
  ZIA_BindUpperRows({
      {ZIA_UR_MARGIN, XF_Margin},
      {ZIA_UR_DMARGIN, XF_DMargin},
  });
}
