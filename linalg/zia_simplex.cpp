#include "linalg/zia_simplex.h"
#include <cmath>
#include <limits>

namespace {

// An artificial whose value after phase 1 reaches this leaves the problem infeasible.
constexpr double kInfeasibleValue = 10.0 * 0x1p-52;
// A pivot below this fraction of the largest candidate is rounding noise in a row that is really redundant.
constexpr double kPivotFraction = 0x1p-26;

double Dot(const double* u, const double* v, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += u[i] * v[i];
  return s;
}

// w = binv * (column of variable k).
void ColumnOf(const double* a, const int64_t* codes, int64_t r, int64_t n, int64_t k, const double* binv,
              double* w) {
  if (k < n) {
    for (int64_t i = 0; i < r; ++i) {
      double s = 0.0;
      for (int64_t l = 0; l < r; ++l) s += binv[i * r + l] * a[l * n + k];
      w[i] = s;
    }
    return;
  }
  const int64_t code = codes[k - n];
  const int64_t col = code >= 0 ? code : -code - 1;
  const double sign = code >= 0 ? 1.0 : -1.0;
  for (int64_t i = 0; i < r; ++i) w[i] = sign * binv[i * r + col];
}

// pi' * (column of variable k).
double PriceOf(const double* a, const int64_t* codes, int64_t r, int64_t n, int64_t k, const double* pi) {
  if (k < n) {
    double s = 0.0;
    for (int64_t l = 0; l < r; ++l) s += pi[l] * a[l * n + k];
    return s;
  }
  const int64_t code = codes[k - n];
  return code >= 0 ? pi[code] : -pi[-code - 1];
}

double CostOf(const double* costs, int64_t k, int64_t n, int64_t r) {
  if (!costs) return k >= n + r ? -1.0 : 0.0;
  return k < n ? costs[k] : 0.0;
}

void Fill(double* x, int64_t n, double v) {
  for (int64_t i = 0; i < n; ++i) x[i] = v;
}

// Degenerate-step bookkeeping shared by both phases: after more than nVars consecutive degenerate steps, b
// is shifted by a small deterministic amount that depends on the iteration number.
void CountDegenerate(int64_t* counter, int64_t nVars, int64_t iteration, double* b, int64_t r) {
  if (*counter <= nVars) {
    ++*counter;
    return;
  }
  for (int64_t i = 0; i < r; ++i) {
    const int64_t k = int64_t(1664525) * (iteration + i) + int64_t(1013904223);
    b[i] += double(k) * 1e-7 * 0x1p-32;
  }
  *counter = 0;
}

}  // namespace

void permuteVar(const double* a, const int64_t* codes, int64_t r, int64_t n, int64_t enterPos, int64_t leaveRow,
                int64_t* basic, int64_t* nonbasic, double* binv, double* w) {
  const int64_t entering = nonbasic[enterPos];
  nonbasic[enterPos] = basic[leaveRow];
  basic[leaveRow] = entering;
  ColumnOf(a, codes, r, n, entering, binv, w);
  const double pivot = w[leaveRow];
  for (int64_t i = 0; i < r; ++i) w[i] = i == leaveRow ? 1.0 / pivot : -w[i] / pivot;
  const double* pivotRow = binv + leaveRow * r;
  for (int64_t i = 0; i < r; ++i) {
    if (i == leaveRow || w[i] == 0.0) continue;
    double* row = binv + i * r;
    for (int64_t l = 0; l < r; ++l) row[l] += w[i] * pivotRow[l];
  }
  double* row = binv + leaveRow * r;
  for (int64_t l = 0; l < r; ++l) row[l] *= w[leaveRow];
}

int lpstep(const double* a, const double* b, const double* costs, const uint8_t* freeFlags, const int64_t* codes,
           int64_t r, int64_t n, int64_t nExtra, int64_t* basic, int64_t* nonbasic, double* binv, double* w) {
  const int64_t firstArtificial = n + r;
  // Pricing through the simplex multipliers pi = cost_B' * binv (held in w): d_k = cost_k - pi' * a_k.
  for (int64_t l = 0; l < r; ++l) {
    double s = 0.0;
    for (int64_t j = 0; j < r; ++j) s += CostOf(costs, basic[j], n, r) * binv[j * r + l];
    w[l] = s;
  }
  double best = 0.0;
  int64_t bestPos = -1;
  bool upwards = true;
  for (int64_t p = 0; p < n + nExtra; ++p) {
    const int64_t k = nonbasic[p];
    // In phase 2 an artificial kept at zero in a redundant row may have left the basis: it never returns.
    if (costs && k >= firstArtificial) continue;
    const double d = CostOf(costs, k, n, r) - PriceOf(a, codes, r, n, k, w);
    if (d > best) {
      best = d, bestPos = p, upwards = true;
    } else if (k < n && freeFlags && freeFlags[k] && -d > best) {
      best = -d, bestPos = p, upwards = false;
    }
  }
  if (!(best > 0.0)) return ZIA_LP_OPTIMAL;
  if (r <= 0) return ZIA_LP_UNBOUNDED;

  ColumnOf(a, codes, r, n, nonbasic[bestPos], binv, w);
  int64_t row = -1;
  double bestRatio = 0.0;
  for (int64_t j = 0; j < r; ++j) {
    const int64_t k = basic[j];
    if (k < n && freeFlags && freeFlags[k]) continue;
    double ratio;
    if (costs && k >= firstArtificial) {
      // An artificial still basic in phase 2 stays at zero: any column touching its row is limited to a zero step.
      if (w[j] == 0.0) continue;
      ratio = 0.0;
    } else {
      if (upwards ? !(w[j] > 0.0) : !(w[j] < 0.0)) continue;
      ratio = Dot(binv + j * r, b, r) / w[j];
    }
    if (row < 0 || (upwards ? ratio < bestRatio : ratio > bestRatio)) row = j, bestRatio = ratio;
  }
  if (row < 0) return ZIA_LP_UNBOUNDED;
  permuteVar(a, codes, r, n, bestPos, row, basic, nonbasic, binv, w);
  // Downwards the ratio is the (non-positive) change of the entering variable: its size is the step.
  const double step = upwards ? bestRatio : -bestRatio;
  return step > 0.0 ? ZIA_LP_STEP : ZIA_LP_DEGENERATE;
}

bool LinProg(double* a, double* b, const double* c, const uint8_t* freeFlags, int64_t r, int64_t n, double* x,
             int64_t* work) {
  double* binv = reinterpret_cast<double*>(work);
  double* w = binv + r * r;
  int64_t* codes = work + r * r + r;
  int64_t* basic = codes + 2 * r;
  int64_t* nonbasic = basic + r;
  const int64_t nVars = n + r;

  for (int64_t i = 0; i < r * r; ++i) binv[i] = 0.0;
  for (int64_t i = 0; i < r; ++i) {
    binv[i * r + i] = 1.0;
    codes[i] = i;
    basic[i] = n + i;
  }
  for (int64_t j = 0; j < n; ++j) nonbasic[j] = j;

  bool feasibleStart = true;
  for (int64_t i = 0; i < r; ++i)
    if (!(b[i] >= 0.0)) feasibleStart = false;

  // Phase 2 prices the structural variables plus the slacks that phase 1 moved out of the basis, less the
  // artificials; an artificial kept at zero in a redundant row leaves one more slack nonbasic.
  int64_t nExtra = 0;
  if (!feasibleStart) {
    int64_t nArtificial = 0;
    for (int64_t i = 0; i < r; ++i) {
      if (!(b[i] < 0.0)) continue;
      for (int64_t j = 0; j < n; ++j) a[i * n + j] = -a[i * n + j];
      b[i] = -b[i];
      codes[i] = -i - 1;
      codes[r + nArtificial] = i;
      nonbasic[n + nArtificial] = n + i;
      basic[i] = nVars + nArtificial;
      ++nArtificial;
    }
    int64_t degenerate = 0;
    int64_t q = 0;
    for (;; ++q) {
      if (q >= 100 * r) return false;
      const int result = lpstep(a, b, nullptr, freeFlags, codes, r, n, nArtificial, basic, nonbasic, binv, w);
      if (result == ZIA_LP_OPTIMAL) break;
      if (result == ZIA_LP_UNBOUNDED) {
        Fill(x, n, std::numeric_limits<double>::infinity());
        return true;
      }
      if (result == ZIA_LP_STEP) degenerate = 0;
      else CountDegenerate(&degenerate, nVars, q, b, r);
    }
    for (int64_t i = 0; i < r; ++i) {
      if (basic[i] < nVars) continue;
      if (Dot(binv + i * r, b, r) >= kInfeasibleValue) {
        Fill(x, n, std::numeric_limits<double>::quiet_NaN());
        return true;
      }
      // Drive the artificial out with the first non-artificial column that has a usable entry in its row;
      // when none has, the row is redundant and the artificial stays basic at zero.
      double largest = 0.0;
      for (int64_t p = 0; p < n + nArtificial; ++p) {
        if (nonbasic[p] >= nVars) continue;
        ColumnOf(a, codes, r, n, nonbasic[p], binv, w);
        largest = std::fmax(largest, std::fabs(w[i]));
      }
      if (largest == 0.0) continue;
      for (int64_t p = 0; p < n + nArtificial; ++p) {
        if (nonbasic[p] >= nVars) continue;
        ColumnOf(a, codes, r, n, nonbasic[p], binv, w);
        if (std::fabs(w[i]) >= kPivotFraction * largest) {
          permuteVar(a, codes, r, n, p, i, basic, nonbasic, binv, w);
          break;
        }
      }
    }
    int64_t kept = 0;
    for (int64_t p = 0; p < n + nArtificial; ++p)
      if (nonbasic[p] < nVars) nonbasic[kept++] = nonbasic[p];
    nExtra = kept - n;
  }

  int64_t degenerate = 0;
  for (int64_t q = 0;; ++q) {
    if (q >= 100 * r + 1) return false;
    const int result = lpstep(a, b, c, freeFlags, codes, r, n, nExtra, basic, nonbasic, binv, w);
    if (result == ZIA_LP_OPTIMAL) break;
    if (result == ZIA_LP_UNBOUNDED) {
      Fill(x, n, std::numeric_limits<double>::infinity());
      return true;
    }
    if (result == ZIA_LP_STEP) degenerate = 0;
    else CountDegenerate(&degenerate, nVars, q, b, r);
  }
  Fill(x, n, 0.0);
  for (int64_t j = 0; j < r; ++j)
    if (basic[j] < n) x[basic[j]] = Dot(binv + j * r, b, r);
  return true;
}

bool LinProgBounds(const double* a, const double* b, const double* c, int64_t m, int64_t n, const double* lower,
                   int64_t nLower, const double* upper, int64_t nUpper, double* x, int64_t* work) {
  const int64_t v = m + n;
  double* aHat = reinterpret_cast<double*>(work);
  double* bHat = aHat + v * n;
  double* cHat = bHat + v;
  double* shift = cHat + n;
  int64_t* solverWork = work + v * n + v + 2 * n;
  auto* negated = reinterpret_cast<uint8_t*>(solverWork + LinProgWorkWords(v, n));
  uint8_t* freeFlags = negated + n;

  for (int64_t i = 0; i < m * n; ++i) aHat[i] = a[i];
  for (int64_t i = 0; i < m; ++i) bHat[i] = b[i];
  for (int64_t j = 0; j < n; ++j) cHat[j] = c[j], shift[j] = 0.0, negated[j] = 0, freeFlags[j] = 0;

  int64_t r = m;
  const double inf = std::numeric_limits<double>::infinity();
  for (int64_t i = 0; i < n; ++i) {
    const bool hasLower = i < nLower && lower[i] != -inf;
    const bool hasUpper = i < nUpper && upper[i] != inf;
    if (hasLower) {
      // y_i = x_i - lb_i >= 0, with the upper bound as a row of its own.
      shift[i] = lower[i];
      for (int64_t k = 0; k < r; ++k) bHat[k] -= lower[i] * aHat[k * n + i];
      if (hasUpper) {
        double* row = aHat + r * n;
        for (int64_t j = 0; j < n; ++j) row[j] = j == i ? 1.0 : 0.0;
        bHat[r] = upper[i] - lower[i];
        ++r;
      }
    } else if (hasUpper) {
      // y_i = ub_i - x_i >= 0.
      shift[i] = upper[i];
      negated[i] = 1;
      for (int64_t k = 0; k < r; ++k) {
        bHat[k] -= upper[i] * aHat[k * n + i];
        aHat[k * n + i] = -aHat[k * n + i];
      }
      cHat[i] = -cHat[i];
    } else {
      freeFlags[i] = 1;
    }
  }
  if (!LinProg(aHat, bHat, cHat, freeFlags, r, n, x, solverWork)) return false;
  for (int64_t i = 0; i < n; ++i) x[i] = negated[i] ? shift[i] - x[i] : shift[i] + x[i];
  return true;
}
