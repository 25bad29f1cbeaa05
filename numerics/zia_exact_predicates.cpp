#include "numerics/zia_exact_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Built with -ffp-contract=off (numerics/CMakeLists.txt): a fused multiply-add would break the error-free
// transformations below.

namespace {

constexpr double kEps = 1.1102230246251565e-16;  // 2^-53, half an ulp of 1
constexpr double kSplitter = 134217729.0;        // 2^27 + 1

// Error-free transformations: x + y equals the exact result, x the rounded one.
inline void TwoSum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bv = x - a, av = x - bv;
  y = (a - av) + (b - bv);
}
inline void FastTwoSum(double a, double b, double& x, double& y) {  // |a| >= |b| or a == 0
  x = a + b;
  y = b - (x - a);
}
inline void Split(double a, double& hi, double& lo) {
  const double c = kSplitter * a;
  hi = c - (c - a);
  lo = a - hi;
}
inline void TwoProduct(double a, double b, double& x, double& y) {
  x = a * b;
  double ah, al, bh, bl;
  Split(a, ah, al);
  Split(b, bh, bl);
  y = al * bl - (((x - ah * bh) - al * bh) - ah * bl);
}

// Expansions: components of increasing magnitude that do not overlap, zeros left out (an expansion of
// value 0 may be empty). The sign of an expansion is the sign of its last component.

// h = e + f; h has room for ne + nf components, and may not alias e or f.
int64_t Sum(const double* e, int64_t ne, const double* f, int64_t nf, double* h) {
  if (ne == 0 || nf == 0) {
    const double* src = ne ? e : f;
    const int64_t n = ne ? ne : nf;
    if (n == 0) return 0;
    std::memcpy(h, src, size_t(n) * sizeof(double));
    return n;
  }
  int64_t i = 0, j = 0, nh = 0;
  auto next = [&]() {
    if (j >= nf || (i < ne && std::fabs(e[i]) <= std::fabs(f[j]))) return e[i++];
    return f[j++];
  };
  double q = next();
  while (i < ne || j < nf) {
    double x, y;
    TwoSum(q, next(), x, y);
    if (y != 0) h[nh++] = y;
    q = x;
  }
  if (q != 0 || nh == 0) h[nh++] = q;
  return nh;
}

// h = e * b; h has room for 2 ne components.
int64_t Scale(const double* e, int64_t ne, double b, double* h) {
  if (ne == 0 || b == 0) return 0;
  int64_t nh = 0;
  double q, y;
  TwoProduct(e[0], b, q, y);
  if (y != 0) h[nh++] = y;
  for (int64_t i = 1; i < ne; ++i) {
    double p1, p0, s, t;
    TwoProduct(e[i], b, p1, p0);
    TwoSum(q, p0, s, t);
    if (t != 0) h[nh++] = t;
    FastTwoSum(p1, s, q, t);
    if (t != 0) h[nh++] = t;
  }
  if (q != 0 || nh == 0) h[nh++] = q;
  return nh;
}

// Shortens e in place to fewer, larger components of the same value.
int64_t Compress(double* e, int64_t ne) {
  if (ne <= 1) return ne;
  int64_t bottom = ne - 1;
  double q = e[bottom];
  for (int64_t i = ne - 2; i >= 0; --i) {
    double x, y;
    FastTwoSum(q, e[i], x, y);
    if (y != 0) {
      e[bottom--] = x;
      q = y;
    } else {
      q = x;
    }
  }
  e[bottom] = q;
  int64_t top = 0;
  for (int64_t i = bottom + 1; i < ne; ++i) {
    double x, y;
    FastTwoSum(e[i], q, x, y);
    if (y != 0) e[top++] = y;
    q = x;
  }
  e[top++] = q;
  return top;
}

int SignOf(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

int Popcount(uint32_t m) {
  int c = 0;
  for (; m; m &= m - 1) ++c;
  return c;
}

// Exact determinant of the N x N matrix whose row i is [1, c_1(i) .. c_k(i), lift(i)], where the c are
// doubles and lift (when given) is the exact |row point|^2 expansion: the minors over every subset of rows,
// one column at a time (Laplace along the last column). Returns it rounded: the components of the compressed
// expansion summed from the smallest, within two units in the last place and of the exact sign (the largest
// component outweighs the others).
double ExactValue(const double* const* rows, int64_t nRows, int64_t dims, bool lift, ZIAExactScratch* s) {
  const int64_t N = nRows;
  int64_t used = 0;
  auto take = [&](int64_t n) -> double* {
    if (used + n > s->capDoubles) {
      s->overflow = true;
      return nullptr;
    }
    double* p = s->buf + used;
    used += n;
    return p;
  };
  const uint32_t full = (uint32_t(1) << N) - 1;
  // Level 1: the ones column.
  for (int64_t i = 0; i < N; ++i) {
    double* p = take(1);
    if (!p) return 0;
    p[0] = 1;
    s->offset[uint32_t(1) << i] = int32_t(p - s->buf);
    s->length[uint32_t(1) << i] = 1;
  }
  const int64_t nCols = dims + (lift ? 1 : 0);
  int64_t kept = used;  // minors of the previous levels and of this one so far lie below
  for (int64_t col = 0; col < nCols; ++col) {
    const int k = int(col) + 2;  // the size of the minors this column completes
    const bool isLift = lift && col == dims;
    for (uint32_t mask = 1; mask <= full; ++mask) {
      if (Popcount(mask) != k) continue;
      if (k == N && mask != full) continue;
      // Sum over the rows of the subset, in increasing order, of (-1)^(r + k - 1) entry * minor(rest).
      double* acc = nullptr;
      int64_t nAcc = 0;
      int r = 0;
      for (int64_t i = 0; i < N; ++i) {
        const uint32_t bit = uint32_t(1) << i;
        if (!(mask & bit)) continue;
        const uint32_t rest = mask & ~bit;
        const double* minor = s->buf + s->offset[rest];
        const int64_t nm = s->length[rest];
        const bool negative = ((r + k - 1) & 1) != 0;
        ++r;
        double* term = nullptr;
        int64_t nt = 0;
        if (!isLift) {
          const double c = rows[i][col];
          term = take(2 * nm);
          if (!term) return 0;
          nt = Scale(minor, nm, negative ? -c : c, term);
        } else {
          // |p|^2 as an expansion, then its product with the minor, component by component.
          double sq[64];
          int64_t nsq = 0;
          for (int64_t c = 0; c < dims; ++c) {
            double sqc[2], tmp[66];
            int64_t n2 = 0;
            double x, y;
            TwoProduct(rows[i][c], rows[i][c], x, y);
            if (y != 0) sqc[n2++] = y;
            if (x != 0) sqc[n2++] = x;
            nsq = Compress(tmp, Sum(sq, nsq, sqc, n2, tmp));
            if (nsq > 62) {
              s->overflow = true;
              return 0;
            }
            std::memcpy(sq, tmp, size_t(nsq) * sizeof(double));
          }
          for (int64_t c = 0; c < nsq; ++c) {
            double* part = take(2 * nm);
            if (!part) return 0;
            const int64_t np = Scale(minor, nm, negative ? -sq[c] : sq[c], part);
            double* merged = take(nt + np);
            if (!merged) return 0;
            const int64_t nmg = Sum(term, nt, part, np, merged);
            term = merged;
            nt = nmg;
          }
          if (!term) term = take(0), nt = 0;
        }
        double* merged = take(nAcc + nt);
        if (!merged && nAcc + nt > 0) return 0;
        nAcc = Sum(acc, nAcc, term, nt, merged);
        acc = merged;
      }
      nAcc = Compress(acc, nAcc);
      if (k == N) {
        double sum = 0;
        for (int64_t c = 0; c < nAcc; ++c) sum += acc[c];
        return sum;
      }
      // Keep the minor behind the ones kept before it; its temporaries are dropped.
      if (nAcc) std::memmove(s->buf + kept, acc, size_t(nAcc) * sizeof(double));
      s->offset[mask] = int32_t(kept);
      s->length[mask] = int32_t(nAcc);
      kept += nAcc;
      used = kept;
    }
  }
  return 0;
}

// Floating evaluation of the same determinant with a bound on its error, for dimensions above three:
// rows translated by the last row, Laplace expansion in doubles beside the matching sum of absolute values.
// Returns the determinant of the translated rows without the ones column, (-1)^(N-1) times the one above.
double FilteredValue(const double* const* rows, int64_t nRows, int64_t dims, bool lift, ZIAExactScratch* s,
                     double* bound) {
  const int64_t N = nRows;
  double* val = s->buf;
  double* mag = s->buf + (int64_t(1) << N);
  const double* last = rows[N - 1];
  // With the last row translated to the origin, the ones column leaves the (N-1) x (N-1) minor of the
  // other rows over the remaining columns, times (-1)^(N-1).
  const int64_t M = N - 1;
  const uint32_t full = (uint32_t(1) << M) - 1;
  auto entry = [&](int64_t i, int64_t col) {
    if (lift && col == dims) {
      double sum = 0;
      for (int64_t c = 0; c < dims; ++c) {
        const double t = rows[i][c] - last[c];
        sum += t * t;
      }
      return sum;
    }
    return rows[i][col] - last[col];
  };
  for (int64_t i = 0; i < M; ++i) {
    const double e = entry(i, 0);
    val[uint32_t(1) << i] = e;
    mag[uint32_t(1) << i] = std::fabs(e);
  }
  for (int64_t col = 1; col < M; ++col) {
    const int k = int(col) + 1;
    for (uint32_t mask = 1; mask <= full; ++mask) {
      if (Popcount(mask) != k) continue;
      double v = 0, a = 0;
      int r = 0;
      for (int64_t i = 0; i < M; ++i) {
        const uint32_t bit = uint32_t(1) << i;
        if (!(mask & bit)) continue;
        const double e = entry(i, col);
        const double t = e * val[mask & ~bit];
        v += ((r + k - 1) & 1) ? -t : t;
        a += std::fabs(e) * mag[mask & ~bit];
        ++r;
      }
      val[mask] = v;
      mag[mask] = a;
    }
  }
  *bound = double(M * (M + 1) / 2 + 2 * (dims + 3) + M + 8) * kEps * mag[full] * (1 + 1e-6);
  return val[full];
}

// The sign of FilteredValue's determinant with the ones column when its bound decides it, else 2.
int FilteredSign(const double* const* rows, int64_t nRows, int64_t dims, bool lift, ZIAExactScratch* s) {
  double bound = 0;
  const double det = FilteredValue(rows, nRows, dims, lift, s, &bound);
  if (!(std::fabs(det) > bound)) return 2;
  const int sign = SignOf(det);
  return ((nRows - 1) & 1) ? -sign : sign;
}

// Whether a floating value within `bound` of a determinant may stand for it: its sign is certain and its error
// is within tol or within a few units in its last place.
bool Decided(double det, double bound, double tol) {
  return std::fabs(det) > bound && (bound <= tol || bound <= 4 * kEps * std::fabs(det));
}

}  // namespace

int64_t ZIAExactScratchBytes(int64_t d) {
  const int64_t N = d + 2;
  if (N > 24) return -1;
  const int64_t masks = int64_t(1) << N;
  const int64_t doubles = std::max<int64_t>(2048, masks * 32);
  return doubles * 8 + masks * 8 + 64;
}

bool ZIAExactScratchInit(ZIAExactScratch* s, void* p, int64_t bytes, int64_t d) {
  const int64_t need = ZIAExactScratchBytes(d);
  if (need < 0 || bytes < need) return false;
  const int64_t masks = int64_t(1) << (d + 2);
  s->buf = static_cast<double*>(p);
  // Everything beyond the offset tables holds expansions (offsets are 32-bit).
  s->capDoubles = std::min<int64_t>((bytes - masks * 8 - 64) / 8, INT32_MAX);
  s->offset = reinterpret_cast<int32_t*>(s->buf + s->capDoubles);
  s->length = s->offset + masks;
  s->maxRows = d + 2;
  s->overflow = false;
  return true;
}

namespace {

// The orientation determinant of q_0 .. q_d (d >= 2) in floating point, and a bound on its error.
double FloatOrient(const double* const* q, int64_t d, ZIAExactScratch* s, double* bound) {
  if (d == 2) {
    const double l = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]);
    const double r = (q[1][1] - q[0][1]) * (q[2][0] - q[0][0]);
    *bound = (3 + 16 * kEps) * kEps * (std::fabs(l) + std::fabs(r));
    return l - r;
  }
  if (d == 3) {
    const double ax = q[1][0] - q[0][0], ay = q[1][1] - q[0][1], az = q[1][2] - q[0][2];
    const double bx = q[2][0] - q[0][0], by = q[2][1] - q[0][1], bz = q[2][2] - q[0][2];
    const double cx = q[3][0] - q[0][0], cy = q[3][1] - q[0][1], cz = q[3][2] - q[0][2];
    const double bycz = by * cz, bzcy = bz * cy, bxcz = bx * cz, bzcx = bz * cx, bxcy = bx * cy, bycx = by * cx;
    const double perm = std::fabs(ax) * (std::fabs(bycz) + std::fabs(bzcy)) +
                        std::fabs(ay) * (std::fabs(bxcz) + std::fabs(bzcx)) +
                        std::fabs(az) * (std::fabs(bxcy) + std::fabs(bycx));
    *bound = (7 + 56 * kEps) * kEps * perm;
    return ax * (bycz - bzcy) - ay * (bxcz - bzcx) + az * (bxcy - bycx);
  }
  // Rows q_1 .. q_d, q_0: the determinant of the rows translated by q_0 (d + 1 <= 32, checked by the callers).
  const double* rows[32];
  for (int64_t i = 0; i < d; ++i) rows[i] = q[i + 1];
  rows[d] = q[0];
  return FilteredValue(rows, d + 1, d, false, s, bound);
}

}  // namespace

int ZIAOrientSign(const double* const* q, int64_t d, ZIAExactScratch* s) {
  if (d == 1) return SignOf(q[1][0] - q[0][0]);  // exact: the sign of a rounded difference is the true one
  if (d + 1 > 32) return 0;
  double bound = 0;
  const double det = FloatOrient(q, d, s, &bound);
  if (std::fabs(det) > bound) return SignOf(det);
  return SignOf(ExactValue(q, d + 1, d, false, s));
}

int ZIALiftSign(const double* const* q, int64_t d, const double* p, ZIAExactScratch* s) {
  if (d == 1) {
    // (q1 - q0)(p - q0)(p - q1), each factor's sign exact.
    return SignOf(q[1][0] - q[0][0]) * SignOf(p[0] - q[0][0]) * SignOf(p[0] - q[1][0]);
  }
  if (d == 2) {
    const double ax = q[0][0] - p[0], ay = q[0][1] - p[1];
    const double bx = q[1][0] - p[0], by = q[1][1] - p[1];
    const double cx = q[2][0] - p[0], cy = q[2][1] - p[1];
    const double bxcy = bx * cy, cxby = cx * by, cxay = cx * ay, axcy = ax * cy, axby = ax * by, bxay = bx * ay;
    const double al = ax * ax + ay * ay, bl = bx * bx + by * by, cl = cx * cx + cy * cy;
    const double det = al * (bxcy - cxby) + bl * (cxay - axcy) + cl * (axby - bxay);
    const double perm = (std::fabs(bxcy) + std::fabs(cxby)) * al + (std::fabs(cxay) + std::fabs(axcy)) * bl +
                        (std::fabs(axby) + std::fabs(bxay)) * cl;
    if (std::fabs(det) > (10 + 96 * kEps) * kEps * perm) return -SignOf(det);
  } else if (d == 3) {
    const double aex = q[0][0] - p[0], aey = q[0][1] - p[1], aez = q[0][2] - p[2];
    const double bex = q[1][0] - p[0], bey = q[1][1] - p[1], bez = q[1][2] - p[2];
    const double cex = q[2][0] - p[0], cey = q[2][1] - p[1], cez = q[2][2] - p[2];
    const double dex = q[3][0] - p[0], dey = q[3][1] - p[1], dez = q[3][2] - p[2];
    const double aexbey = aex * bey, bexaey = bex * aey, bexcey = bex * cey, cexbey = cex * bey;
    const double cexdey = cex * dey, dexcey = dex * cey, dexaey = dex * aey, aexdey = aex * dey;
    const double aexcey = aex * cey, cexaey = cex * aey, bexdey = bex * dey, dexbey = dex * bey;
    const double ab = aexbey - bexaey, bc = bexcey - cexbey, cd = cexdey - dexcey;
    const double da = dexaey - aexdey, ac = aexcey - cexaey, bd = bexdey - dexbey;
    const double abc = aez * bc - bez * ac + cez * ab;
    const double bcd = bez * cd - cez * bd + dez * bc;
    const double cda = cez * da + dez * ac + aez * cd;
    const double dab = dez * ab + aez * bd + bez * da;
    const double al = aex * aex + aey * aey + aez * aez, bl = bex * bex + bey * bey + bez * bez;
    const double cl = cex * cex + cey * cey + cez * cez, dl = dex * dex + dey * dey + dez * dez;
    const double det = (dl * abc - cl * dab) + (bl * cda - al * bcd);
    const double fab = std::fabs(aexbey) + std::fabs(bexaey), fbc = std::fabs(bexcey) + std::fabs(cexbey);
    const double fcd = std::fabs(cexdey) + std::fabs(dexcey), fda = std::fabs(dexaey) + std::fabs(aexdey);
    const double fac = std::fabs(aexcey) + std::fabs(cexaey), fbd = std::fabs(bexdey) + std::fabs(dexbey);
    const double perm = (fcd * std::fabs(bez) + fbd * std::fabs(cez) + fbc * std::fabs(dez)) * al +
                        (fda * std::fabs(cez) + fac * std::fabs(dez) + fcd * std::fabs(aez)) * bl +
                        (fab * std::fabs(dez) + fbd * std::fabs(aez) + fda * std::fabs(bez)) * cl +
                        (fbc * std::fabs(aez) + fac * std::fabs(bez) + fab * std::fabs(cez)) * dl;
    if (std::fabs(det) > (16 + 224 * kEps) * kEps * perm) return SignOf(det);
  } else {
    const double* rows[32];
    if (d + 2 > 32) return 0;
    for (int64_t i = 0; i <= d; ++i) rows[i] = q[i];
    rows[d + 1] = p;
    const int f = FilteredSign(rows, d + 2, d, true, s);
    if (f != 2) return f;
  }
  const double* rows[32];
  if (d + 2 > 32) return 0;
  for (int64_t i = 0; i <= d; ++i) rows[i] = q[i];
  rows[d + 1] = p;
  return SignOf(ExactValue(rows, d + 2, d, true, s));
}

double ZIAOrientDet(const double* const* q, int64_t d, double tol, ZIAExactScratch* s) {
  if (d == 1) return q[1][0] - q[0][0];
  if (d + 1 > 32) return 0;
  double bound = 0;
  const double det = FloatOrient(q, d, s, &bound);
  if (Decided(det, bound, tol)) return det;
  return ExactValue(q, d + 1, d, false, s);
}
