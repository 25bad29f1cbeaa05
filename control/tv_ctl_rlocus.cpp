// Root locus kernels: the matching of successive root sets and the adaptive tracing of the branches.
#include "control/tv_ctl_rlocus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/zia_control_util.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "linalg/zia_poly.h"

namespace {

constexpr int64_t kMaxSearchSteps = 10000;
constexpr int kLevels = 10;           // refinement levels, the base step included
constexpr double kBaseStep = 0.02;    // of the normalised gain
constexpr double kNoReference = 1e9;  // the reference cost of a base step, and the cost of an unfinished end
constexpr double kJump = 1000;        // a cost this many times the reference is a jump, not a finer step

double Distance(double re0, double im0, double re1, double im1) { return std::fabs(re1 - re0) + std::fabs(im1 - im0); }

double Horner(const double* c, int64_t d, double x) {
  double s = c[0];
  for (int64_t k = 1; k <= d; ++k) s = s * x + c[k];
  return s;
}

// Whether the real point x lies off the locus of gains >= 0: there the gain -P(x)/Q(x) is below 0.
bool NegativeGainAt(const double* P, int64_t n, const double* Q, int64_t m, double x) {
  const double p = Horner(P, n, x), q = Horner(Q, m, x);
  return (p > 0 && q > 0) || (p < 0 && q < 0);
}

// Imaginary parts of opposite signs: a pairing that would cross the real axis.
bool Opposite(double a, double b) { return a * b < 0; }

// The previous root that the partial assignment gives new root j (work[k] = j), -1 when none.
int64_t AssignedTo(const int64_t* work, int64_t np, int64_t j) {
  for (int64_t k = 0; k < np; ++k)
    if (work[k] == j) return k;
  return -1;
}

// A complete assignment keeps conjugates paired: every non-real new root that came from a non-real previous
// root has its conjugate (when present among the new roots) coming from the conjugate of that previous root.
bool KeepsConjugates(const double* prevRe, const double* prevIm, int64_t np, const double* newRe,
                     const double* newIm, int64_t nn, const int64_t* work) {
  for (int64_t j = 0; j < nn; ++j) {
    if (newIm[j] == 0) continue;
    const int64_t k = AssignedTo(work, np, j);
    if (k < 0 || prevIm[k] == 0) continue;
    for (int64_t c = 0; c < nn; ++c) {
      if (c == j || newRe[c] != newRe[j] || newIm[c] != -newIm[j]) continue;
      const int64_t kc = AssignedTo(work, np, c);
      if (kc < 0 || prevRe[kc] != prevRe[k] || prevIm[kc] != -prevIm[k]) return false;
      break;
    }
  }
  return true;
}

}  // namespace

double MapRootsToLocus(const double* prevRe, const double* prevIm, int64_t np, const double* newRe,
                       const double* newIm, int64_t nn, int64_t* map, int64_t* work, double* partial,
                       double* largestMove) {
  if (largestMove) *largestMove = 0;
  if (nn <= 0) return 0;
  double total = 0;
  bool hasNaN = nn > np;
  for (int64_t k = 0; k < np && !hasNaN; ++k) hasNaN = std::isnan(prevRe[k]) || std::isnan(prevIm[k]);
  for (int64_t j = 0; j < nn && !hasNaN; ++j) hasNaN = std::isnan(newRe[j]) || std::isnan(newIm[j]);
  if (hasNaN) {
    for (int64_t j = 0; j < nn; ++j) map[j] = j < np ? j : -1;
    total = NAN;
  } else {
    // Greedy: the closest admissible pair first. work[k] = 1 marks a taken previous root, map[j] >= 0 a
    // matched new root. A new root with only previous roots across the axis left takes the nearest of them.
    for (int64_t k = 0; k < np; ++k) work[k] = 0;
    for (int64_t j = 0; j < nn; ++j) map[j] = -1;
    for (int64_t step = 0; step < nn; ++step) {
      int64_t bj = -1, bk = -1, fj = -1, fk = -1;
      double best = INFINITY, fallback = INFINITY;
      for (int64_t j = 0; j < nn; ++j) {
        if (map[j] >= 0) continue;
        for (int64_t k = 0; k < np; ++k) {
          if (work[k]) continue;
          const double d = Distance(prevRe[k], prevIm[k], newRe[j], newIm[j]);
          if (fj < 0 || d < fallback) fallback = d, fj = j, fk = k;
          if (Opposite(prevIm[k], newIm[j])) continue;
          if (bj < 0 || d < best) best = d, bj = j, bk = k;
        }
      }
      if (bj < 0) bj = fj, bk = fk, best = fallback;
      map[bj] = bk;
      work[bk] = 1;
      total += best;
    }
    // Depth-first search for a cheaper matching; work[k] = j while previous root k is assigned to new root j.
    for (int64_t k = 0; k < np; ++k) work[k] = -1;
    int64_t steps = 0, j = 0, k = 0;
    while (steps <= kMaxSearchSteps) {
      bool found = false;
      double cost = 0;
      for (; k < np; ++k) {
        if (work[k] >= 0 || Opposite(prevIm[k], newIm[j])) continue;
        if (++steps > kMaxSearchSteps) break;
        cost = (j > 0 ? partial[j - 1] : 0) + Distance(prevRe[k], prevIm[k], newRe[j], newIm[j]);
        if (cost > total) continue;
        found = true;
        break;
      }
      if (steps > kMaxSearchSteps) break;
      if (found) {
        work[k] = j;
        partial[j] = cost;
        if (j + 1 < nn) {
          ++j;
          k = 0;
          continue;
        }
        if (cost < total && KeepsConjugates(prevRe, prevIm, np, newRe, newIm, nn, work)) {
          total = cost;
          for (int64_t q = 0; q < np; ++q)
            if (work[q] >= 0) map[work[q]] = q;
        }
        work[k] = -1;
        ++k;
        continue;
      }
      if (j == 0) break;
      --j;
      k = AssignedTo(work, np, j);
      work[k] = -1;
      ++k;
    }
  }
  if (largestMove) {
    double m = 0;
    for (int64_t j = 0; j < nn; ++j) {
      const int64_t k = map[j];
      if (k < 0 || (newIm[j] == 0 && prevIm[k] == 0)) continue;
      const double d = Distance(prevRe[k], prevIm[k], newRe[j], newIm[j]);
      if (!(d <= m)) m = d;
    }
    *largestMove = m;
  }
  return total;
}

namespace {

// The tracing state of TVRootLocus: branch slots at the start of the output space, the work area at its end.
struct Locus {
  const double* P;  // the polynomial of higher degree n, where the branches start
  const double* Q;  // the other one, of degree m, where m of them end
  int64_t n, m;
  double* output;
  int64_t stride, half;  // slot: [count][half real parts][half imaginary parts]
  double tol, xmin, xmax, ymin, ymax, budget;
  ZIAContext* abortCtx = nullptr;  // polled every few gain steps; aborted tells that it said yes
  bool aborted = false;
  // Work area.
  double *cl, *endRe, *endIm, *partial;
  int64_t *map, *matchWork;
  double *levelRe, *levelIm;  // kLevels x n
  double *trial, *last;       // kLevels each

  double* Slot(int64_t i) const { return output + i * stride; }
  int64_t Count(int64_t i) const { return int64_t(Slot(i)[0]); }
  double* Re(int64_t i) const { return Slot(i) + 1; }
  double* Im(int64_t i) const { return Slot(i) + 1 + half; }

  void Append(int64_t i, double x, double y) {
    double* s = Slot(i);
    const int64_t c = int64_t(s[0]);
    Re(i)[c] = x;
    Im(i)[c] = y;
    s[0] = double(c + 1);
  }
  void ReplaceLast(int64_t i, double x, double y) {
    const int64_t c = Count(i);
    Re(i)[c - 1] = x;
    Im(i)[c - 1] = y;
  }
  bool Inside(double x, double y) const { return xmin < x && x < xmax && ymin < y && y < ymax; }
  // Three points beyond the same side of the view.
  bool Beyond(const double* x, const double* y) const {
    auto all = [&](auto test) { return test(x[0], y[0]) && test(x[1], y[1]) && test(x[2], y[2]); };
    return all([&](double a, double) { return a < xmin; }) || all([&](double a, double) { return a > xmax; }) ||
           all([&](double, double b) { return b < ymin; }) || all([&](double, double b) { return b > ymax; });
  }
};

// The roots of c_lambda into re, im; returns their number (m at lambda 1, else n).
int64_t Roots(Locus& L, double lambda, double* re, double* im) {
  if (lambda == 1) {
    std::memcpy(L.cl, L.Q, sizeof(double) * size_t(L.m + 1));
    RootsReal(L.cl, L.m, re, im);
    return L.m;
  }
  const double a = 1 - lambda, b = lambda / std::fabs(L.Q[0]);
  const int64_t shift = L.n - L.m;
  for (int64_t i = 0; i <= L.n; ++i) L.cl[i] = a * L.P[i] + (i >= shift ? b * L.Q[i - shift] : 0);
  RootsReal(L.cl, L.n, re, im);
  return L.n;
}

// Adds the accepted roots to the branches the matching gave them, served in the order of the roots.
void Accept(Locus& L, const double* re, const double* im, int64_t nn) {
  int64_t* owner = L.matchWork;  // owner[k]: the new root of branch k, -1 when none
  for (int64_t k = 0; k < L.n; ++k) owner[k] = -1;
  for (int64_t j = 0; j < nn; ++j)
    if (L.map[j] >= 0) owner[L.map[j]] = j;
  const double near = 1000 * L.tol;
  const double smallX = 2e-4 * (L.xmax - L.xmin), smallY = 2e-4 * (L.ymax - L.ymin);
  for (int64_t j = 0; j < nn; ++j) {
    const int64_t i = L.map[j];
    if (i < 0) continue;
    const double x = re[j], y = im[j];
    const int64_t c = L.Count(i);
    double* R = L.Re(i);
    double* I = L.Im(i);
    const double xl = R[c - 1], yl = I[c - 1];
    // Along the real axis only the ends of a straight stretch are kept.
    if (c >= 2 && y == 0 && yl == 0 && I[c - 2] == 0) {
      R[c - 1] = x;
      continue;
    }
    if (c >= L.half - 1) {
      L.ReplaceLast(i, x, y);
      continue;
    }
    if (c >= 2) {
      const double bx[3] = {R[c - 2], xl, x}, by[3] = {I[c - 2], yl, y};
      if (L.Beyond(bx, by)) {
        L.ReplaceLast(i, x, y);
        continue;
      }
    }
    if (std::fabs(x - xl) < smallX && std::fabs(y - yl) < smallY) {
      L.ReplaceLast(i, x, y);
      continue;
    }
    // Breakaway: two real roots that came from different places leave the axis as a pair at x.
    if (y != 0 && yl == 0 && std::fabs(x - xl) < near && std::fabs(y) < near) {
      for (int64_t q = 0; q < nn; ++q) {
        if (q == j || re[q] != x || im[q] != -y || L.map[q] < 0) continue;
        // The pair's real part becomes a point of the axis only where the axis belongs to the locus.
        if (std::fabs(L.endRe[L.map[q]] - xl) > 1e-9 && !NegativeGainAt(L.P, L.n, L.Q, L.m, x)) {
          L.Append(i, x, 0);
          L.budget -= 4;
        }
        break;
      }
    }
    // Break-in: a conjugate pair reaches the axis at xl and parts along it.
    if (y == 0 && yl != 0 && std::fabs(x - xl) < near && std::fabs(yl) < near) {
      for (int64_t k = 0; k < L.n; ++k) {
        const int64_t ck = L.Count(k);
        if (k == i || L.Re(k)[ck - 1] != xl || L.Im(k)[ck - 1] != -yl) continue;
        if (owner[k] >= 0 && std::fabs(re[owner[k]] - x) > 1e-9 && !NegativeGainAt(L.P, L.n, L.Q, L.m, xl)) {
          L.Append(i, xl, 0);
          if (ck < L.half - 1) L.Append(k, xl, 0);
          L.budget -= 4;
        }
        break;
      }
    }
    L.Append(i, x, y);
    L.budget -= 2;
  }
}

// The branch ends the next roots are matched to.
void LoadEnds(Locus& L) {
  for (int64_t i = 0; i < L.n; ++i) {
    const int64_t c = L.Count(i);
    L.endRe[i] = L.Re(i)[c - 1];
    L.endIm[i] = L.Im(i)[c - 1];
  }
}

double Match(Locus& L, const double* re, const double* im, int64_t nn, double* largestMove) {
  LoadEnds(L);
  return MapRootsToLocus(L.endRe, L.endIm, L.n, re, im, nn, L.map, L.matchWork, L.partial, largestMove);
}

void Trace(Locus& L) {
  int level = 0;
  L.trial[0] = kBaseStep;
  L.last[0] = 0;
  double reference = kNoReference;
  bool acceptNext = false;  // a jump abandoned a refinement: the step of the level below is taken as it is
  for (int64_t steps = 0; L.budget >= 1; ++steps) {
    // Every step finds the roots of a degree-n polynomial: a poll per 4096 / n^2 steps is well under 10 ms.
    if (L.abortCtx && steps % std::max<int64_t>(1, 4096 / (L.n * L.n)) == 0 && ZIA_CheckAbort(L.abortCtx)) {
      L.aborted = true;
      return;
    }
    const double lambda = L.trial[level];
    double* re = L.levelRe + level * L.n;
    double* im = L.levelIm + level * L.n;
    const int64_t nn = Roots(L, lambda, re, im);
    double move = 0;
    double cost = Match(L, re, im, nn, &move);
    if (lambda == 1) {
      // A branch bound for infinity that is still in view is followed further out first.
      for (int64_t k = 0; k < L.n; ++k) L.matchWork[k] = 0;
      for (int64_t j = 0; j < nn; ++j)
        if (L.map[j] >= 0) L.matchWork[L.map[j]] = 1;
      for (int64_t k = 0; k < L.n; ++k)
        if (!L.matchWork[k] && L.Inside(L.endRe[k], L.endIm[k])) cost = move = kNoReference;
    }
    if (!acceptNext) {
      const double mid = (L.last[level] + lambda) / 2;
      // The midpoint must lie strictly between the two gains, or halving has reached the precision limit.
      if (cost < kJump * reference && level < kLevels - 1 && move > L.tol && mid > L.last[level] && mid < lambda) {
        ++level;
        L.last[level] = L.last[level - 1];
        L.trial[level] = mid;
        reference = cost;
        continue;
      }
      if (level > 0 && cost >= kJump * reference) {
        --level;
        acceptNext = true;
        continue;
      }
    }
    acceptNext = false;
    Accept(L, re, im, nn);
    if (level == 0) {
      if (lambda == 1) break;
      L.last[0] = lambda;
      const double next = lambda + kBaseStep;
      L.trial[0] = next > 0.995 ? 1 : next;
      reference = kNoReference;
    } else {
      --level;
      L.last[level] = lambda;
      reference = level == 0 ? kNoReference : cost;
    }
  }
}

// A real point of the locus where the gain -P(x)/Q(x) evaluates below 0: only rounding puts a root of P (or of
// Q) there, so the nearest double within 64 ulps where P(x) Q(x) <= 0 replaces it; x itself when none is.
double OnPositiveGainSide(const double* P, int64_t n, const double* Q, int64_t m, double x) {
  const auto negative = [&](double at) { return NegativeGainAt(P, n, Q, m, at); };
  if (!std::isfinite(x) || !negative(x)) return x;
  double below = x, above = x;
  for (int k = 0; k < 64; ++k) {
    below = std::nextafter(below, -INFINITY);
    if (!negative(below)) return below;
    above = std::nextafter(above, INFINITY);
    if (!negative(above)) return above;
  }
  return x;
}

// Moves the slots together into the branch list and ends it.
int64_t Pack(const Locus& L) {
  int64_t at = 0;
  for (int64_t i = 0; i < L.n; ++i) {
    const int64_t c = L.Count(i);
    const double* re = L.Re(i);
    const double* im = L.Im(i);
    L.output[at] = double(c);
    std::memmove(L.output + at + 1, re, sizeof(double) * size_t(c));
    std::memmove(L.output + at + 1 + c, im, sizeof(double) * size_t(c));
    at += 1 + 2 * c;
  }
  L.output[at] = TV_RLOCUS_END_MARK;
  return at + 1;
}

// n = 1: the root runs along the real axis to the other polynomial's root or out of the view; through
// infinity it goes around the view.
int64_t FirstOrder(const double* P, const double* Q, int64_t m, double* out, int64_t cap, double xmin,
                   double xmax, double ymin, double ymax) {
  const double p = -P[1] / P[0];
  double x[6], y[6] = {0, 0, 0, 0, 0, 0};
  int64_t c = 2;
  x[0] = p;
  if (Q[0] == 0) {
    c = 1;  // a zero gain polynomial: the root never moves
  } else if (m == 0) {
    x[1] = P[0] * Q[0] >= 0 ? xmin : xmax;
  } else {
    const double z = -Q[1] / Q[0];
    if (P[0] * Q[0] >= 0) {
      x[1] = z;
    } else {
      const double Y = 2 * ymax - ymin;
      const double X1 = p <= z ? 2 * xmin - xmax : 2 * xmax - xmin;
      const double X2 = p <= z ? 2 * xmax - xmin : 2 * xmin - xmax;
      c = 6;
      x[1] = X1, x[2] = X1, x[3] = X2, x[4] = X2, x[5] = z;
      y[2] = Y, y[3] = Y;
    }
  }
  if (cap < 2 * c + 2) {
    out[0] = TV_RLOCUS_END_MARK;
    return 1;
  }
  out[0] = double(c);
  for (int64_t i = 0; i < c; ++i) out[1 + i] = x[i], out[1 + c + i] = y[i];
  out[1 + 2 * c] = TV_RLOCUS_END_MARK;
  return 2 * c + 2;
}

}  // namespace

int64_t TVRootLocus(const double* den, int64_t dd, const double* num, int64_t dn, double* output, int64_t cap,
                    double tol, double xmin, double xmax, double ymin, double ymax, double budget, ZIAContext* abortCtx,
                    bool* aborted) {
  if (aborted) *aborted = false;
  if (cap < 1) return 0;
  const bool numHigher = dn > dd;
  Locus L;
  L.P = numHigher ? num : den;
  L.n = numHigher ? dn : dd;
  L.Q = numHigher ? den : num;
  L.m = numHigher ? dd : dn;
  if (L.n <= 0) {
    output[0] = TV_RLOCUS_END_MARK;
    return 1;
  }
  if (L.n == 1) return FirstOrder(L.P, L.Q, L.m, output, cap, xmin, xmax, ymin, ymax);
  const int64_t n = L.n;
  const int64_t slots = cap - TVRootLocusWorkDoubles(n);
  L.stride = slots > 0 ? slots / n : 0;
  if (L.stride < 5) {
    output[0] = TV_RLOCUS_END_MARK;
    return 1;
  }
  L.half = (L.stride - 1) / 2;
  L.output = output;
  L.tol = tol, L.xmin = xmin, L.xmax = xmax, L.ymin = ymin, L.ymax = ymax;
  L.abortCtx = abortCtx;
  static_assert(sizeof(int64_t) == sizeof(double));
  double* w = output + slots;
  L.cl = w;
  L.endRe = L.cl + n + 1;
  L.endIm = L.endRe + n;
  L.partial = L.endIm + n;
  L.map = reinterpret_cast<int64_t*>(L.partial + n);
  L.matchWork = L.map + n;
  L.levelRe = L.partial + 3 * n;
  L.levelIm = L.levelRe + kLevels * n;
  L.trial = L.levelIm + kLevels * n;
  L.last = L.trial + kLevels;
  // The tracing runs at unit frequency (s = 2^e s', the gains unchanged): tolerances, the view and the root
  // finder's steps then stand in the same relation to every time scale of the model.
  const double* const userP = L.P;
  const double* const userQ = L.Q;
  double* unitP = L.last + kLevels;
  double* unitQ = unitP + n + 1;
  const int e = zia_control::FrequencyExponent(L.P, n);
  zia_control::ScaleFrequency(L.P, n, e, n, unitP);
  zia_control::ScaleFrequency(L.Q, L.m, e, n, unitQ);
  L.P = unitP, L.Q = unitQ;
  L.tol = std::ldexp(tol, -e);
  L.xmin = std::ldexp(xmin, -e), L.xmax = std::ldexp(xmax, -e), L.ymin = std::ldexp(ymin, -e);
  L.ymax = std::ldexp(ymax, -e);
  // Each branch starts at a root of P.
  std::memcpy(L.cl, L.P, sizeof(double) * size_t(n + 1));
  RootsReal(L.cl, n, L.levelRe, L.levelIm);
  for (int64_t i = 0; i < n; ++i) {
    L.Slot(i)[0] = 1;
    L.Re(i)[0] = L.levelRe[i];
    L.Im(i)[0] = L.levelIm[i];
  }
  L.budget = budget - double((2 * n | 1) + 4 * n);
  // A zero gain polynomial leaves every root where it starts.
  if (L.Q[0] != 0) Trace(L);
  if (aborted) *aborted = L.aborted;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t k = 0; k < L.Count(i); ++k) {
      L.Re(i)[k] = std::ldexp(L.Re(i)[k], e);
      L.Im(i)[k] = std::ldexp(L.Im(i)[k], e);
      if (L.Im(i)[k] == 0) L.Re(i)[k] = OnPositiveGainSide(userP, n, userQ, L.m, L.Re(i)[k]);
    }
  return Pack(L);
}

void TVExpandLimitsWithRoots(TVScale* scale, double* re, double* im, int64_t d) {
  if (!scale) return;
  int64_t k = 0;
  for (int64_t i = 0; i < d; ++i)
    if (std::isfinite(re[i]) && std::isfinite(im[i])) re[k] = re[i], im[k++] = im[i];
  if (k > 0) TVExpandLimits(scale, re, im, nullptr, k);
}

namespace {

// The view a locus is traced for and its position tolerance: the subplot's visible range widened by 5% on
// each side for an axis with limits, else -2 .. 2; the tolerance shrinks as the view is zoomed in.
void Region(const TVScale* scale, double view[4], double* tol) {
  double b = 0.1;
  view[0] = view[2] = -2;
  view[1] = view[3] = 2;
  if (scale) {
    auto widen = [](double lo, double hi, double* out) {
      const double hi2 = hi + 0.05 * (hi - lo);
      out[0] = lo - 0.05 * (hi2 - lo);
      out[1] = hi2;
      return 200 / std::fabs(out[1] - out[0]);
    };
    double lo = 0, hi = 0;
    if (scale->state[TV_AXIS_X] != TV_LIMITS_EMPTY) {
      TVXRange(scale, &lo, &hi);
      b += 10 / (widen(lo, hi, view) + std::fabs(scale->xFactor));
    }
    if (scale->state[TVSelectedYAxis(scale)] != TV_LIMITS_EMPTY) {
      TVYRange(scale, &lo, &hi);
      b += 10 / (widen(lo, hi, view + 2) + std::fabs(scale->yFactor));  // y factors are negative on screen
    }
  }
  *tol = 0.2 * b;
}

// The d roots of c into re and im, found at unit frequency (s = 2^e s', the copy in the d + 1 doubles at
// scratch) and scaled back: the root finder's tolerances are then relative to the model.
void UnitScaleRoots(const double* c, int64_t d, double* scratch, double* re, double* im) {
  const int e = zia_control::FrequencyExponent(c, d);
  zia_control::ScaleFrequency(c, d, e, d, scratch);
  RootsReal(scratch, d, re, im);
  for (int64_t i = 0; i < d; ++i) re[i] = std::ldexp(re[i], e), im[i] = std::ldexp(im[i], e);
}

// The view of a locus returned as values, from the model alone: -2R .. 2R on both axes, R the power of two
// nearest the largest magnitude of a finite root of den or num (1 without one), the tolerance 0.02 R: the
// default view of a model at unit scale, carried to the model's own. Scratch: 3 max(dd, dn) + 1 doubles.
void ModelRegion(const double* den, int64_t dd, const double* num, int64_t dn, double* scratch, double view[4],
                 double* tol) {
  double size = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const double* c = pass == 0 ? den : num;
    const int64_t d = pass == 0 ? dd : dn;
    if (d < 1) continue;
    double* re = scratch + d + 1;
    double* im = re + d;
    UnitScaleRoots(c, d, scratch, re, im);
    for (int64_t i = 0; i < d; ++i)
      if (std::isfinite(re[i]) && std::isfinite(im[i])) size = std::fmax(size, std::hypot(re[i], im[i]));
  }
  const double R = size > 0 ? std::exp2(std::round(std::log2(size))) : 1;
  view[0] = view[2] = -2 * R;
  view[1] = view[3] = 2 * R;
  *tol = 0.02 * R;
}

// Widens the automatic limits with the roots of a polynomial of degree d, found in scratch (3d + 1 doubles).
void ExpandWithRoots(TVScale* scale, const double* c, int64_t d, double* scratch) {
  double* re = scratch + d + 1;
  double* im = re + d;
  UnitScaleRoots(c, d, scratch, re, im);
  TVExpandLimitsWithRoots(scale, re, im, d);
}

// The branches as a list of complex row vectors.
int PushBranches(ZIAContext* ctx, const double* list) {
  int err = ZIA_PushEmptyList(ctx);
  for (int64_t at = 0; err == 0 && list[at] >= 0;) {
    const int64_t c = int64_t(list[at]);
    double *re = nullptr, *im = nullptr;
    if ((err = ZIA_PushMatrix(ctx, 1, c, &re, &im)) != 0) break;
    std::memcpy(re, list + at + 1, sizeof(double) * size_t(c));
    std::memcpy(im, list + at + 1 + c, sizeof(double) * size_t(c));
    err = ZIA_AppendListItem(ctx);
    at += 1 + 2 * c;
  }
  return err;
}

}  // namespace


int TVPlotAddRLocus(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  if (row.sys->kind != TV_SYSTEM_TF) return ZIA_ERR_BAD_ARG;
  const double *num = row.sys->tf.num, *den = row.sys->tf.den;
  const int64_t dn = row.sys->tf.dn, dd = row.sys->tf.dd;
  const int64_t n = std::max(dd, dn);
  const int64_t at = *target->position;
  // The root scratch of the polynomial of higher degree: n + 1 coefficients and 2n root parts.
  if (!TVPlotRoom(at, target->capacity, 4 * n + 12)) return TV_ERR_PLOT_OVERFLOW;
  const bool drawing = nOut <= 0;
  TVScale* const scale = target->scale;
  const bool fixed = scale && TVLimitsFixed(scale, TV_AXIS_X) && TVLimitsFixed(scale, TVSelectedYAxis(scale));
  if (!fixed) {
    TVScale* widen = drawing ? scale : nullptr;
    ExpandWithRoots(widen, den, dd, target->list + at);
    if (dn >= 1) ExpandWithRoots(widen, num, dn, target->list + at);
    if (widen && row.styles && (row.styles->flags & TV_STYLE_STEMS)) TVExpandLimitsToOrigin(widen, false, true, false);
  }
  double view[4], tol = 0;
  if (drawing) Region(scale, view, &tol);
  else ModelRegion(den, dd, num, dn, target->list + at, view, &tol);
  const int64_t room = target->capacity - at - TV_EL_HEADER_DOUBLES - TV_SHORT_STYLE_DOUBLES;
  const double budget = room < 1000 * n ? double(room) / 2 : 500 * double(n);
  double* branches = target->list + at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
  bool aborted = false;
  const int64_t length = TVRootLocus(den, dd, num, dn, branches, room, tol, view[0], view[1], view[2], view[3],
                                     budget, ctx, &aborted);
  if (aborted) return ZIA_HALTED;
  if (!drawing) return PushBranches(ctx, branches);
  TVStyle_struct initial;
  if (!row.styles) TVInitStyle(&initial);
  TVPutElementHeader(target->list, at, TV_EL_POLYGON_LIST, TVListInt(row.id), TVListInt(row.nb),
                     length + TV_SHORT_STYLE_DOUBLES);
  TVSetStyleInPlotData(target->list, at, row.styles ? row.styles : &initial, true);
  *target->position = at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES + length;
  return 0;
}
