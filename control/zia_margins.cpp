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

// The loop whose crossovers are swept: num/den in s at unit frequency (s = 2^e s'), and for a sampled loop
// (zNum not null) the z-domain polynomials, num/den being its w-plane image. A sampled loop is evaluated on
// the unit circle from its own coefficients: the w-plane image of poles near z = 1 has coefficients that
// kept only the digits their cancellation left.
struct Loop {
  const double* num;
  int64_t m;
  const double* den;
  int64_t n;
  int e;
  const double* zNum = nullptr;
  int64_t zm = 0;
  const double* zDen = nullptr;
  int64_t zn = 0;
};

struct Complex {
  double re, im;
};

Complex Horner(const double* c, int64_t deg, Complex p) {
  Complex v{0, 0};
  for (int64_t k = 0; k <= deg; ++k) v = {v.re * p.re - v.im * p.im + At(c, k), v.re * p.im + v.im * p.re};
  return v;
}

// N and D at unit frequency w (s' = jw; sampled: z = (1 + j nu)/(1 - j nu) with nu = 2^e w).
void Evaluate(const Loop& loop, double w, Complex* num, Complex* den) {
  if (!loop.zNum) {
    *num = Horner(loop.num, loop.m, {0, w});
    *den = Horner(loop.den, loop.n, {0, w});
    return;
  }
  const double nu = std::ldexp(w, loop.e), q = 1 + nu * nu;
  const Complex z = std::isinf(nu) ? Complex{-1, 0} : Complex{(1 - nu) * (1 + nu) / q, 2 * nu / q};
  *num = Horner(loop.zNum, loop.zm, z);
  *den = Horner(loop.zDen, loop.zn, z);
}

// The sign of |D(jw)| - |N(jw)| (gain) or of Im(N(jw) conj(D(jw))) (phase: 0 where G is real, infinite or 0).
int SignAt(const Loop& loop, bool gain, double w) {
  Complex nv{0, 0}, dv{0, 0};
  Evaluate(loop, w, &nv, &dv);
  const double na = std::hypot(nv.re, nv.im), da = std::hypot(dv.re, dv.im);
  double v = 0;
  if (gain) {
    v = da - na;
  } else if (na > 0 && da > 0) {
    // Directions only: the product of two large values must not overflow.
    v = (nv.im / na) * (dv.re / da) - (nv.re / na) * (dv.im / da);
  }
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// A point of [a, b] where the sign changes (sa: the sign at a, the sign at b the other one), by bisection to
// adjacent doubles.
double Bisect(const Loop& loop, bool gain, double a, int sa, double b) {
  for (int step = 0; step < 2200; ++step) {
    const double mid = a + (b - a) / 2;
    if (!(mid > a && mid < b)) break;
    const int s = SignAt(loop, gain, mid);
    if (s == 0) return mid;
    if (s == sa) a = mid;
    else b = mid;
  }
  return a + (b - a) / 2;
}

void SortAscending(double* v, int64_t count) {
  for (int64_t i = 1; i < count; ++i) {
    const double x = At(v, i);
    int64_t j = i;
    for (; j > 0 && At(v, j - 1) > x; --j) Put(v, j, At(v, j - 1));
    Put(v, j, x);
  }
}

// Every crossover of the loop, ascending, in unit frequencies: the sign of SignAt is followed over w >= 0 at
// points placed by the roots of q (degree d in x = s^2, whose roots x = -w^2 are the crossovers), and at the
// midpoints between them; each change is bisected down to adjacent doubles, so every crossover listed is one
// where the response itself changes sides, and a pair of crossovers closer than the root finder's accuracy
// (which may report them as a complex pair) is still told apart. A point where the sign is exactly 0 is
// listed as it is (w = 0 for the phase, and for the gain when |G(0)| = 1); a stretch where it stays 0 (an
// all-pass loop's gain) only at its start. Scratch: d^2 + 9d + 4.
int64_t Sweep(const Loop& loop, bool gain, const double* q, int64_t d, double* w, double* scratch) {
  double* samples = scratch;           // 4d + 2
  double* copy = samples + 4 * d + 2;  // d + 1
  double* re = copy + d + 1;
  double* im = re + d;
  double* work = im + d;  // d^2 + d
  int64_t count = 0;
  Put(samples, count++, 0);
  if (d >= 1) {
    for (int64_t k = 0; k <= d; ++k) Put(copy, k, At(q, k));
    RootsEigReal(copy, d, re, im, work);
    const auto add = [&](double x) {
      if (x < 0 && std::isfinite(x)) Put(samples, count++, std::sqrt(-x));
    };
    for (int64_t k = 0; k < d; ++k) {
      const double x = At(re, k), y = std::fabs(At(im, k));
      add(x);
      if (y != 0) {
        add(x - y);
        add(x + y);
        add(-std::hypot(x, y));
      }
    }
  }
  SortAscending(samples, count);
  Put(samples, count, 2 * At(samples, count - 1) + 1);
  ++count;
  int64_t found = 0;
  const auto record = [&](double x) {
    // Bisections that end in the same rounding band around one crossover give it once.
    if (found > 0 && x - At(w, found - 1) <= 1e-12 * x) return;
    Put(w, found++, x);
  };
  double last = 0;
  int lastSign = SignAt(loop, gain, 0);
  if (lastSign == 0) record(0);
  for (int64_t i = 1; i < count; ++i) {
    const double lo = At(samples, i - 1), hi = At(samples, i);
    for (int half = 0; half < 2; ++half) {
      const double t = half == 0 ? lo + (hi - lo) / 2 : hi;
      if (!(t > last)) continue;
      const int sign = SignAt(loop, gain, t);
      if (sign == 0) {
        if (lastSign != 0) record(t);  // a stretch where the sign stays 0 is listed once, at its start
      } else if (lastSign != 0 && sign != lastSign) {
        record(Bisect(loop, gain, last, lastSign, t));
      }
      last = t;
      lastSign = sign;
    }
  }
  return found;
}

// D(s)D(-s) - N(s)N(-s) (gain: even, of degree n in x = s^2) or the odd part of N(s)D(-s) over s (phase: degree
// (m + n - 1)/2 in x) into poly; its degree. prod: 2n + 1 doubles.
int64_t CrossoverPolynomial(const Loop& loop, bool gain, double* prod, double* poly) {
  const double* num = loop.num;
  const double* den = loop.den;
  const int64_t m = loop.m, n = loop.n;
  if (gain) {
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
    return n;
  }
  const int64_t deg = m + n, q = deg >= 1 ? (deg - 1) / 2 : -1;
  for (int64_t k = 0; k <= deg; ++k) Put(prod, k, 0);
  for (int64_t i = 0; i <= m; ++i)
    for (int64_t k = 0; k <= n; ++k) {
      const double sign = (n - k) % 2 ? -1 : 1;
      Put(prod, i + k, At(prod, i + k) + At(num, i) * sign * At(den, k));
    }
  for (int64_t t = 0; t <= q; ++t) Put(poly, t, At(prod, deg - (2 * (q - t) + 1)));
  return q;
}

// The crossovers of a loop at unit frequency, in the loop's own frequencies (times 2^e) into w.
int64_t LoopCrossovers(const Loop& loop, bool gain, double* w, double* scratch) {
  double* prod = scratch;                 // 2n + 1
  double* poly = prod + 2 * loop.n + 1;   // n + 1
  double* rest = poly + loop.n + 1;
  const int64_t d = CrossoverPolynomial(loop, gain, prod, poly);
  const int64_t count = Sweep(loop, gain, poly, d < 0 ? 0 : d, w, rest);
  for (int64_t k = 0; k < count; ++k) Put(w, k, std::ldexp(At(w, k), loop.e));
  return count;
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

namespace {

// The crossovers of num/den (or with zNum, of the sampled loop zNum/zDen whose w-plane image num/den is).
int64_t Crossovers(bool gain, const double* num, int64_t m, const double* den, int64_t n, double* w, double* scratch,
                   const double* zNum = nullptr, int64_t zm = 0, const double* zDen = nullptr, int64_t zn = 0) {
  const int e = AtUnitFrequency(&num, m, &den, n, &scratch);
  const Loop loop{num, m, den, n, e, zNum, zm, zDen, zn};
  return LoopCrossovers(loop, gain, w, scratch);
}

// The sampled loop's crossovers from its w-plane image (z = (1 + w)/(1 - w)), mapped back by 2*atan(nu)/T.
int64_t DCrossovers(bool gain, const double* num, int64_t m, const double* den, int64_t n, double T, double* w,
                    double* scratch) {
  double* numW = scratch;
  double* denW = numW + n + 1;
  SubstRat(num, m, den, n, true, numW, -1, -1, 1, -1, denW, denW + n + 1);
  const int64_t count = Crossovers(gain, numW, n, denW, n, w, denW + n + 1, num, m, den, n);
  for (int64_t k = 0; k < count; ++k) Put(w, k, FromWPlane(At(w, k), T));
  return count;
}

}  // namespace

int64_t GainCrossovers(const double* num, int64_t m, const double* den, int64_t n, double* w, double* scratch) {
  return Crossovers(true, num, m, den, n, w, scratch);
}

int64_t PhaseCrossovers(const double* num, int64_t m, const double* den, int64_t n, double* w, double* scratch) {
  return Crossovers(false, num, m, den, n, w, scratch);
}

int64_t DGainCrossovers(const double* num, int64_t m, const double* den, int64_t n, double T, double* w,
                        double* scratch) {
  return DCrossovers(true, num, m, den, n, T, w, scratch);
}

int64_t DPhaseCrossovers(const double* num, int64_t m, const double* den, int64_t n, double T, double* w,
                         double* scratch) {
  int64_t count = DCrossovers(false, num, m, den, n, T, w, scratch);
  // The Nyquist frequency (w-plane frequency +inf) is a phase crossover of every sampled loop: G(-1) is real.
  if (count == 0 || At(w, count - 1) < M_PI / T) Put(w, count++, M_PI / T);
  return count;
}

namespace {

// G at the crossover w: on the imaginary axis, or (T > 0) at z = e^(jwT).
void ResponseAt(const double* num, int64_t m, const double* den, int64_t n, double T, double w, double* re,
                double* im) {
  if (T > 0) TFEval(num, m, den, n, re, im, std::cos(w * T), std::sin(w * T));
  else tfevalfr(num, m, den, n, re, im, w);
}

// Lower and upper gain margins over the phase crossovers w (0 first).
void GainMargins(const double* num, int64_t m, const double* den, int64_t n, double T, const double* w, int64_t count,
                 double* margins, double* freqs) {
  margins[0] = -kInf;
  margins[1] = kInf;
  freqs[0] = 0;
  freqs[1] = T > 0 ? M_PI / T : kInf;
  for (int64_t k = 0; k < count; ++k) {
    double re = 0, im = 0;
    const double wk = At(w, k);
    ResponseAt(num, m, den, n, T, wk, &re, &im);
    const double g = -1 / re;
    if (g <= 1 && g > margins[0]) {
      margins[0] = g;
      freqs[0] = wk;
    } else if (g >= 1 && g < margins[1]) {
      margins[1] = g;
      freqs[1] = wk;
    }
  }
}

// The smallest phase distance from -1 over the gain crossovers w; false without one.
bool SmallestPhaseMargin(const double* num, int64_t m, const double* den, int64_t n, double T, const double* w,
                         int64_t count, double* margin, double* freq) {
  *margin = 0;
  *freq = 0;
  for (int64_t k = 0; k < count; ++k) {
    double re = 0, im = 0;
    ResponseAt(num, m, den, n, T, At(w, k), &re, &im);
    const double u = std::fabs(std::atan2(-im, -re));
    if (k == 0 || u < *margin) {
      *margin = u;
      *freq = At(w, k);
    }
  }
  return count > 0;
}

}  // namespace

bool GainMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs,
                double* scratch) {
  double* w = scratch;
  const int64_t count = PhaseCrossovers(num, m, den, n, w, w + CrossoverCapacity(n));
  GainMargins(num, m, den, n, 0, w, count, margins, freqs);
  return true;
}

bool PhaseMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq,
                 double* scratch) {
  double* w = scratch;
  const int64_t count = GainCrossovers(num, m, den, n, w, w + CrossoverCapacity(n));
  return SmallestPhaseMargin(num, m, den, n, 0, w, count, margin, freq);
}

bool GainDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs, double T,
                 double* scratch) {
  double* w = scratch;
  const int64_t count = DPhaseCrossovers(num, m, den, n, T, w, w + CrossoverCapacity(n));
  GainMargins(num, m, den, n, T, w, count, margins, freqs);
  return true;
}

bool PhaseDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq, double T,
                  double* scratch) {
  double* w = scratch;
  const int64_t count = DGainCrossovers(num, m, den, n, T, w, w + CrossoverCapacity(n));
  return SmallestPhaseMargin(num, m, den, n, T, w, count, margin, freq);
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
