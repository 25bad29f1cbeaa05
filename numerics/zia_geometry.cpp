#include "numerics/zia_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_shellsort.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_svd.h"
#include "numerics/zia_exact_predicates.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int64_t Selector(void* param) { return int64_t(reinterpret_cast<uintptr_t>(param)); }

// Carves typed arrays, 8-byte aligned, out of scratch bytes; null when they do not fit.
struct Arena {
  char* next = nullptr;
  char* end = nullptr;
  template <class T>
  T* Take(int64_t count) {
    const uintptr_t p = (reinterpret_cast<uintptr_t>(next) + 7) & ~uintptr_t(7);
    if (count < 0 || p > reinterpret_cast<uintptr_t>(end)) return nullptr;
    if (uint64_t(count) > (reinterpret_cast<uintptr_t>(end) - p) / sizeof(T)) return nullptr;
    next = reinterpret_cast<char*>(p + uint64_t(count) * sizeof(T));
    return reinterpret_cast<T*>(p);
  }
  int64_t Left() const { return end > next ? end - next : 0; }
};

Arena ScratchArena(ZIAContext* ctx) {
  int64_t bytes = 0;
  void* p = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &bytes, &p);
  return Arena{static_cast<char*>(p), static_cast<char*>(p) + bytes};
}

// Multiplies by 2^e: exact, and no sign of a predicate changes.
double Scaled(double x, int e) { return std::ldexp(x, e); }

// The exponent that brings the largest finite magnitude among count values into [1, 2), so that the
// predicates' products stay far from overflow and underflow.
int NormalisingExponent(const double* x, int64_t count) {
  double largest = 0;
  for (int64_t i = 0; i < count; ++i)
    if (std::isfinite(x[i])) largest = std::max(largest, std::fabs(x[i]));
  return largest > 0 ? -std::ilogb(largest) : 0;
}

// The incremental triangulation. Simplices occupy slots in the order they were made; a slot whose first
// vertex is -1 is dead. Compaction keeps the order, so slot order is always creation order. Every decision
// (which side of a face, inside a circumsphere or not) is an exact predicate on the points, scaled by a
// power of two; a point on a circumsphere counts as outside it.
struct Mesh {
  int64_t d = 0, n = 0, nPts = 0;
  double* pts = nullptr;     // nPts x d: the points, then the d + 1 enclosing vertices
  int32_t* verts = nullptr;  // K x (d + 1), in the order the vertices entered
  int32_t* nbr = nullptr;    // K x (d + 1): the simplex across the face opposite each vertex, -1 outside
  int8_t* orient = nullptr;  // K orientation signs of the vertex lists
  int32_t* stamp = nullptr;  // K marks of the current insertion
  int64_t K = 0, top = 0, dead = 0, inserted = 0;
  int32_t* inc = nullptr;  // nPts: a simplex holding the vertex, -1 before its insertion
  int32_t* cavity = nullptr;
  int64_t cavCap = 0, nCav = 0;
  // Boundary faces, d + 3 each: the face's vertices, the outer simplex, its back index, the orientation of
  // the face joined to the new point.
  int32_t* bface = nullptr;
  int64_t bCap = 0, nb = 0;
  int32_t* hash = nullptr;
  int64_t hashCap = 0;
  const double** q = nullptr;  // d + 1 point pointers
  ZIAExactScratch exact;
  int32_t* grid = nullptr;  // the last point inserted in each cell of a grid over the first two coordinates
  int64_t gx = 0, gy = 0;
  double g0x = 0, g0y = 0, gsx = 0, gsy = 0;
  int32_t epoch = 0;
  int64_t last = 0;

  int64_t W() const { return d + 1; }
  int64_t FaceInts() const { return d + 3; }
  const double* P(int64_t v) const { return pts + v * d; }
  bool Alive(int64_t s) const { return verts[s * W()] >= 0; }
  void Gather(int64_t s) {
    for (int64_t j = 0; j <= d; ++j) q[j] = P(verts[s * W() + j]);
  }
};

// Centre of the sphere through the d + 1 points w[0..d] (rows of d values), written to c: the linear
// system relative to w[0], and for a flat simplex the rank-limited least-squares centre of the pairwise
// equations.
void Circumsphere(const double* const* w, int64_t d, double* c, double* work) {
  const double* w0 = w[0];
  double* a = work;  // d x (d + 1) augmented
  double scale = 0;
  for (int64_t i = 1; i <= d; ++i) {
    double* row = a + (i - 1) * (d + 1);
    double rhs = 0;
    for (int64_t k = 0; k < d; ++k) {
      row[k] = w[i][k] - w0[k];
      rhs += row[k] * row[k];
      scale = std::max(scale, std::fabs(row[k]));
    }
    row[d] = rhs / 2;
  }
  const double tol = double(d * d) * scale * 1.1102230246251565e-12;
  bool ok = scale > 0;
  for (int64_t col = 0; ok && col < d; ++col) {
    int64_t piv = col;
    for (int64_t r = col + 1; r < d; ++r)
      if (std::fabs(a[r * (d + 1) + col]) > std::fabs(a[piv * (d + 1) + col])) piv = r;
    if (!(std::fabs(a[piv * (d + 1) + col]) > tol)) ok = false;
    if (!ok) break;
    if (piv != col)
      for (int64_t k = 0; k <= d; ++k) std::swap(a[col * (d + 1) + k], a[piv * (d + 1) + k]);
    for (int64_t r = col + 1; r < d; ++r) {
      const double f = a[r * (d + 1) + col] / a[col * (d + 1) + col];
      for (int64_t k = col; k <= d; ++k) a[r * (d + 1) + k] -= f * a[col * (d + 1) + k];
    }
  }
  if (ok) {
    for (int64_t i = d - 1; i >= 0; --i) {
      double sum = a[i * (d + 1) + d];
      for (int64_t k = i + 1; k < d; ++k) sum -= a[i * (d + 1) + k] * c[k];
      c[i] = sum / a[i * (d + 1) + i];
    }
    for (int64_t k = 0; k < d; ++k) c[k] += w0[k];
    return;
  }
  // Flat: one equation per vertex pair (relative to w[0]), solved through the singular value decomposition.
  const int64_t rows = d * (d + 1) / 2;
  double* M = work;
  double* b = M + rows * d;
  double* sv = b + rows;
  double* V = sv + d;
  double* svdWork = V + d * d;
  int64_t r = 0;
  for (int64_t i = 0; i <= d; ++i)
    for (int64_t j = i + 1; j <= d; ++j, ++r) {
      double rhs = 0;
      for (int64_t k = 0; k < d; ++k) {
        const double xi = w[i][k] - w0[k], xj = w[j][k] - w0[k];
        M[r * d + k] = xi - xj;
        rhs += (xi + xj) * (xi - xj);
      }
      b[r] = rhs / 2;
    }
  SvdReal(M, rows, d, sv, V, svdWork);
  const double svTol = double(d * d) * sv[0] * 1.1102230246251565e-12;
  int64_t rank = 0;
  if (sv[0] > svTol)
    while (rank < d && sv[rank] > svTol) ++rank;
  for (int64_t k = 0; k < d; ++k) c[k] = 0;
  for (int64_t k = 0; k < rank; ++k) {
    double ub = 0;
    for (int64_t i = 0; i < rows; ++i) ub += M[i * d + k] * b[i];
    ub /= sv[k];
    for (int64_t i = 0; i < d; ++i) c[i] += ub * V[i * d + k];
  }
  for (int64_t k = 0; k < d; ++k) c[k] += w0[k];
}

int64_t WorkDoubles(int64_t d) {
  const int64_t rows = d * (d + 1) / 2;
  return std::max(d * (d + 1), rows * d + rows + d + d * d + 2 * d) + d * d + 8;
}

// True when p lies strictly inside the circumsphere of simplex s.
bool InSphere(Mesh& m, int64_t s, const double* p) {
  if (m.orient[s] == 0) return false;
  m.Gather(s);
  return ZIAInSphere(m.q, m.d, p, m.orient[s], &m.exact) > 0;
}

// The orientation sign of simplex s with vertex j replaced by p.
int OrientWith(Mesh& m, int64_t s, int64_t j, const double* p) {
  m.Gather(s);
  m.q[j] = p;
  return ZIAOrientSign(m.q, m.d, &m.exact);
}

int64_t Cell(double x, double x0, double scale, int64_t count) {
  const double f = (x - x0) * scale;
  if (!(f > 0)) return 0;
  return f >= double(count - 1) ? count - 1 : int64_t(f);
}

// A live simplex near p: one holding the point inserted last in the nearest occupied ring of grid cells
// around p's cell, else the simplex made last. After k of n points the nearest occupied cell is about n / k
// cells away, so the searches cost about n log n in all.
int64_t StartSimplex(const Mesh& m, const double* p) {
  if (m.grid) {
    const int64_t cx = Cell(p[0], m.g0x, m.gsx, m.gx);
    const int64_t cy = m.d >= 2 ? Cell(p[1], m.g0y, m.gsy, m.gy) : 0;
    const auto at = [&](int64_t x, int64_t y) -> int64_t {
      if (x < 0 || y < 0 || x >= m.gx || y >= m.gy) return -1;
      const int32_t v = m.grid[y * m.gx + x];
      return v >= 0 && m.inc[v] >= 0 && m.Alive(m.inc[v]) ? m.inc[v] : -1;
    };
    if (const int64_t s = at(cx, cy); s >= 0) return s;
    for (int64_t r = 1; m.inserted > 0; ++r) {
      const bool up = cy - r >= 0, down = cy + r < m.gy, left = cx - r >= 0, right = cx + r < m.gx;
      if (!up && !down && !left && !right) break;
      const int64_t x0 = std::max<int64_t>(cx - r, 0), x1 = std::min(cx + r, m.gx - 1);
      const int64_t y0 = std::max<int64_t>(cy - r + 1, 0), y1 = std::min(cy + r - 1, m.gy - 1);
      for (int64_t x = x0; (up || down) && x <= x1; ++x) {  // the ring's rows, where they lie inside the grid
        if (const int64_t s = up ? at(x, cy - r) : -1; s >= 0) return s;
        if (const int64_t s = down ? at(x, cy + r) : -1; s >= 0) return s;
      }
      for (int64_t y = y0; (left || right) && y <= y1; ++y) {  // its columns
        if (const int64_t s = left ? at(cx - r, y) : -1; s >= 0) return s;
        if (const int64_t s = right ? at(cx + r, y) : -1; s >= 0) return s;
      }
    }
  }
  return m.Alive(m.last) ? m.last : 0;
}

// The simplex whose closure holds p, found by walking across faces that p lies strictly beyond; -1 when
// the walk does not end (it always ends on a Delaunay triangulation with exact predicates).
int64_t Locate(Mesh& m, const double* p) {
  const int64_t W = m.W();
  int64_t s = StartSimplex(m, p);
  if (!m.Alive(s)) return -1;
  for (int64_t step = 0; step <= m.top + 8; ++step) {
    const int o = m.orient[s];
    if (o == 0) return -1;
    int64_t next = -1;
    for (int64_t t = 0; t < W; ++t) {
      const int64_t j = (t + step) % W;
      const int32_t o2 = m.nbr[s * W + j];
      if (o2 < 0) continue;
      if (OrientWith(m, s, j, p) == -o) {
        next = o2;
        break;
      }
    }
    if (next < 0) return s;
    s = next;
  }
  return -1;
}

// Moves the live simplices down over the dead ones, keeping their order, and renumbers every reference.
void Compact(Mesh& m) {
  const int64_t W = m.W(), F = m.FaceInts();
  int64_t live = 0;
  for (int64_t s = 0; s < m.top; ++s) m.stamp[s] = m.Alive(s) ? int32_t(live++) : -1;
  for (int64_t s = 0; s < m.top; ++s) {
    if (!m.Alive(s)) continue;
    const int64_t t = m.stamp[s];
    for (int64_t j = 0; j < W; ++j) {
      m.verts[t * W + j] = m.verts[s * W + j];
      const int32_t o = m.nbr[s * W + j];
      m.nbr[t * W + j] = o >= 0 ? m.stamp[o] : -1;
    }
    m.orient[t] = m.orient[s];
  }
  for (int64_t v = 0; v < m.nPts; ++v)
    if (m.inc[v] >= 0) m.inc[v] = m.stamp[m.inc[v]];
  for (int64_t b = 0; b < m.nb; ++b) {
    int32_t& o = m.bface[b * F + m.d];
    if (o >= 0) o = m.stamp[o];
  }
  m.last = m.last < m.top && m.stamp[m.last] >= 0 ? m.stamp[m.last] : live - 1;
  m.top = live;
  m.dead = 0;
  for (int64_t s = 0; s < m.top; ++s) m.stamp[s] = 0;
}

uint64_t RidgeHash(const int32_t* v, int64_t d, int64_t skip) {
  uint64_t h = 1469598103934665603ull;
  for (int64_t k = 0; k < d; ++k)
    if (k != skip) h = (h ^ uint64_t(uint32_t(v[k]))) * 1099511628211ull;
  return h ^ (h >> 29);
}

bool SameRidge(const int32_t* a, int64_t skipA, const int32_t* b, int64_t skipB, int64_t d) {
  int64_t i = 0, j = 0;
  while (true) {
    if (i == skipA) ++i;
    if (j == skipB) ++j;
    if (i >= d || j >= d) return i >= d && j >= d;
    if (a[i++] != b[j++]) return false;
  }
}

bool AddToCavity(Mesh& m, int64_t s) {
  if (m.nCav >= m.cavCap) return false;
  m.stamp[s] = m.epoch;
  m.cavity[m.nCav++] = int32_t(s);
  return true;
}

// Inserts point pi: the simplices whose circumsphere holds it strictly give way to simplices joining it to
// the boundary of their union. A point inside no circumsphere, that is a repeated point, is left out.
int Insert(Mesh& m, int64_t pi) {
  const int64_t d = m.d, W = m.W(), F = m.FaceInts();
  const double* p = m.P(pi);
  int64_t seed = Locate(m, p);
  if (seed >= 0) {
    for (int64_t j = 0; j < W; ++j) {
      const double* v = m.P(m.verts[seed * W + j]);
      bool same = true;
      for (int64_t k = 0; k < d && same; ++k) same = v[k] == p[k];
      if (same) return ZIA_OK;
    }
    if (!InSphere(m, seed, p)) seed = -1;
  }
  // Only where the predicates lost exactness to underflow can the walk fail: then every simplex is tried.
  if (seed < 0)
    for (int64_t s = 0; s < m.top && seed < 0; ++s)
      if (m.Alive(s) && InSphere(m, s, p)) seed = s;
  if (m.exact.overflow) return ZIA_ERR_DATA_OVERFLOW;
  if (seed < 0) return ZIA_OK;
  ++m.epoch;
  m.nCav = 0;
  if (!AddToCavity(m, seed)) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t i = 0; i < m.nCav; ++i) {
    const int64_t c = m.cavity[i];
    for (int64_t j = 0; j < W; ++j) {
      const int32_t o = m.nbr[c * W + j];
      if (o >= 0 && m.stamp[o] != m.epoch && InSphere(m, o, p) && !AddToCavity(m, o)) return ZIA_ERR_DATA_OVERFLOW;
    }
  }
  // The boundary faces in table order. With exact predicates p sees every one from its inner side; should
  // one not be (underflow), the simplex beyond it joins the cavity.
  for (bool grown = true; grown;) {
    grown = false;
    std::sort(m.cavity, m.cavity + m.nCav);
    m.nb = 0;
    for (int64_t i = 0; i < m.nCav; ++i) {
      const int64_t c = m.cavity[i];
      for (int64_t j = 0; j < W; ++j) {
        const int32_t o = m.nbr[c * W + j];
        if (o >= 0 && m.stamp[o] == m.epoch) continue;
        const int side = OrientWith(m, c, j, p);
        if (o >= 0 && side != m.orient[c]) {
          if (!AddToCavity(m, o)) return ZIA_ERR_DATA_OVERFLOW;
          grown = true;
          continue;
        }
        if (m.nb >= m.bCap) return ZIA_ERR_DATA_OVERFLOW;
        int32_t* f = m.bface + m.nb * F;
        for (int64_t k = 0, w = 0; k < W; ++k)
          if (k != j) f[w++] = m.verts[c * W + k];
        f[d] = o;
        f[d + 1] = -1;
        // [face, p] is the list with p moved from place j to the end: d - j transpositions.
        f[d + 2] = ((d - j) & 1) ? -side : side;
        if (o >= 0)
          for (int64_t k = 0; k < W; ++k)
            if (m.nbr[o * W + k] == c) f[d + 1] = int32_t(k);
        ++m.nb;
      }
    }
  }
  if (m.exact.overflow) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t i = 0; i < m.nCav; ++i) m.verts[m.cavity[i] * W] = -1;
  m.dead += m.nCav;
  // Compacting once the dead slots outnumber the live ones keeps the table (and the memory it touches)
  // within about twice the live simplices, at a linear cost each time the live count has grown by half.
  if (m.top + m.nb > m.K || (m.dead > 4096 && 2 * m.dead > m.top)) {
    Compact(m);
    if (m.top + m.nb > m.K) return ZIA_ERR_DATA_OVERFLOW;
  }
  int64_t hs = 8;
  while (hs < 2 * m.nb * d) hs *= 2;
  if (hs > m.hashCap) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t h = 0; h < hs; ++h) m.hash[h] = -1;
  const int64_t first = m.top;
  for (int64_t b = 0; b < m.nb; ++b) {
    const int64_t s = m.top++;
    const int32_t* f = m.bface + b * F;
    int32_t* sv = m.verts + s * W;
    int32_t* sn = m.nbr + s * W;
    for (int64_t k = 0; k < d; ++k) sv[k] = f[k], sn[k] = -1;
    sv[d] = int32_t(pi);
    sn[d] = f[d];
    if (f[d] >= 0 && f[d + 1] >= 0) m.nbr[f[d] * W + f[d + 1]] = int32_t(s);
    m.stamp[s] = 0;
    m.orient[s] = int8_t(f[d + 2]);
    for (int64_t k = 0; k < W; ++k) m.inc[sv[k]] = int32_t(s);
    // The faces through p pair up with those of the other new simplices.
    for (int64_t j = 0; j < d; ++j) {
      uint64_t h = RidgeHash(sv, d, j) & uint64_t(hs - 1);
      for (;; h = (h + 1) & uint64_t(hs - 1)) {
        const int32_t e = m.hash[h];
        if (e < 0) {
          m.hash[h] = int32_t((s - first) * W + j);
          break;
        }
        const int64_t t = first + e / W, jt = e % W;
        if (SameRidge(sv, j, m.verts + t * W, jt, d)) {
          sn[j] = int32_t(t);
          m.nbr[t * W + jt] = int32_t(s);
          break;
        }
      }
    }
  }
  m.last = m.top - 1;
  ++m.inserted;
  if (m.grid) {
    const int64_t cx = Cell(p[0], m.g0x, m.gsx, m.gx);
    const int64_t cy = d >= 2 ? Cell(p[1], m.g0y, m.gsy, m.gy) : 0;
    m.grid[cy * m.gx + cx] = int32_t(pi);
  }
  return ZIA_OK;
}

// A triangulation's result: m rows of d + 1 zero-based point numbers (increasing within a row), their
// circumcentres when asked for, and the hull marks of the n points when asked for.
struct Triangulation {
  int32_t* rows = nullptr;
  double* centres = nullptr;
  uint8_t* hull = nullptr;
  int64_t m = 0;
};

// The largest dimension triangulated: the exact predicates keep a minor for every subset of d + 2 rows.
constexpr int64_t kMaxDims = 22;

// Arithmetic modulo a prime p < 2^62.
uint64_t MulMod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((unsigned __int128)a * b % p); }
uint64_t PowMod(uint64_t b, uint64_t e, uint64_t p) {
  uint64_t r = 1;
  for (; e; e >>= 1, b = MulMod(b, b, p))
    if (e & 1) r = MulMod(r, b, p);
  return r;
}

// Whether the points marked finite among the n x d points x span all d dimensions, decided on the exact
// values: every finite double is an integer times 2^emin (emin the smallest exponent among them), so the
// differences from the first point form an integer matrix, whose rank is found modulo two primes. A rank
// modulo a prime never exceeds the true rank, so "full" is certain; "not full" is wrong only when both primes
// divide every d x d minor. basis: d * d words of scratch.
bool SpansAllDimensions(const double* x, const uint8_t* finite, int64_t n, int64_t d, uint64_t* basis) {
  int emin = INT32_MAX;
  int64_t first = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (!finite[i]) continue;
    if (first < 0) first = i;
    for (int64_t k = 0; k < d; ++k)
      if (x[i * d + k] != 0) emin = std::min(emin, std::ilogb(x[i * d + k]) - 52);
  }
  if (first < 0 || emin == INT32_MAX) return false;  // no point, or every point at the origin
  for (const uint64_t p : {uint64_t(0x1FFFFFFFFFFFFFFF), uint64_t(1000000007)}) {
    // x as an integer modulo p: its 53-bit significand times 2^(its exponent - emin).
    const auto residue = [&](double v) -> uint64_t {
      if (v == 0) return 0;
      const int e = std::ilogb(v) - 52;
      const uint64_t m = uint64_t(std::fabs(std::ldexp(v, -e))) % p;
      const uint64_t r = MulMod(m, PowMod(2, uint64_t(e - emin), p), p);
      return v < 0 && r ? p - r : r;
    };
    int64_t rank = 0;
    uint64_t* row = basis + (d - 1) * d;  // the candidate row, in the last basis slot until it joins
    for (int64_t i = 0; i < n && rank < d; ++i) {
      if (!finite[i] || i == first) continue;
      row = basis + rank * d;
      for (int64_t k = 0; k < d; ++k) {
        const uint64_t a = residue(x[i * d + k]), b = residue(x[first * d + k]);
        row[k] = a >= b ? a - b : a + (p - b);
      }
      // Reduce by the basis rows; each basis row r has a leading 1 in column lead(r), zeros before it.
      int64_t lead = -1;
      for (int64_t r = 0; r < rank; ++r) {
        const uint64_t* b = basis + r * d;
        int64_t c = 0;
        while (b[c] == 0) ++c;
        const uint64_t f = row[c];
        if (f == 0) continue;
        for (int64_t k = c; k < d; ++k) row[k] = (row[k] + MulMod(p - f, b[k], p)) % p;
      }
      for (int64_t k = 0; k < d && lead < 0; ++k)
        if (row[k] != 0) lead = k;
      if (lead < 0) continue;
      const uint64_t inv = PowMod(row[lead], p - 2, p);
      for (int64_t k = lead; k < d; ++k) row[k] = MulMod(row[k], inv, p);
      // Keep the basis in order of leading columns, so that each reduction clears its column for good.
      for (int64_t r = rank; r > 0; --r) {
        uint64_t* above = basis + (r - 1) * d;
        int64_t c = 0;
        while (above[c] == 0) ++c;
        if (c < lead) break;
        for (int64_t k = 0; k < d; ++k) std::swap(above[k], basis[r * d + k]);
      }
      ++rank;
    }
    if (rank == d) return true;
  }
  return false;
}

// Points whose finite ones span fewer than d dimensions (fewer than d + 1 of them among others) make no
// simplex: no row, and the points that insertion would take, each finite point unlike every one before it,
// all on the hull. Decided without a predicate, whose cost grows as 2^d. False when the points span all d
// dimensions (nothing taken from the arena then).
bool FlatTriangulation(Arena& a, const double* X, int64_t n, int64_t d, Triangulation* out) {
  char* mark = a.next;
  uint8_t* hull = a.Take<uint8_t>(n);
  int32_t* order = a.Take<int32_t>(n);
  uint64_t* basis = a.Take<uint64_t>(d * d);
  if (!hull || !order || !basis) {
    a.next = mark;
    return false;  // the triangulation reports the shortage
  }
  int64_t finite = 0;
  for (int64_t i = 0; i < n; ++i) {
    hull[i] = 1;
    for (int64_t k = 0; k < d; ++k) hull[i] &= std::isfinite(X[i * d + k]) ? 1 : 0;
    if (hull[i]) order[finite++] = int32_t(i);
  }
  if (finite > d && SpansAllDimensions(X, hull, n, d, basis)) {
    a.next = mark;
    return false;
  }
  // Equal points sort together, the first row first; the later ones of a group are repeats.
  const auto less = [&](int32_t i, int32_t j) {
    for (int64_t k = 0; k < d; ++k)
      if (X[i * d + k] != X[j * d + k]) return X[i * d + k] < X[j * d + k];
    return i < j;
  };
  std::sort(order, order + finite, less);
  for (int64_t r = 1; r < finite; ++r)
    if (std::equal(X + order[r] * d, X + order[r] * d + d, X + order[r - 1] * d)) hull[order[r]] = 0;
  a.next = reinterpret_cast<char*>(order);
  // No rows and no centres: both point at the free arena, 8-byte aligned, where copies of nothing read nothing.
  *out = Triangulation{order, reinterpret_cast<double*>(order), hull, 0};
  return true;
}

// Triangulates the n x d points X (row-major) in the arena.
int Triangulate(ZIAContext* ctx, Arena& a, const double* X, int64_t n, int64_t d, bool wantHull, bool wantCentres,
                Triangulation* out) {
  if (FlatTriangulation(a, X, n, d, out)) {
    if (!wantHull) out->hull = nullptr;
    return ZIA_OK;
  }
  if (d > kMaxDims) return ZIA_ERR_BAD_SIZE;
  Mesh m;
  m.d = d;
  m.n = n;
  m.nPts = n + d + 1;
  const int64_t W = d + 1;
  m.pts = a.Take<double>(m.nPts * d);
  m.inc = a.Take<int32_t>(m.nPts);
  m.q = a.Take<const double*>(W);
  double* work = a.Take<double>(WorkDoubles(d));
  double* lo = a.Take<double>(d);
  double* hi = a.Take<double>(d);
  uint8_t* finite = a.Take<uint8_t>(n);
  const int64_t exactBytes = ZIAExactScratchBytes(d) + (d >= 4 ? a.Left() / 16 : 0);
  double* exactBuf = a.Take<double>(exactBytes / 8);
  if (!m.pts || !m.inc || !m.q || !work || !lo || !hi || !finite || !exactBuf) return ZIA_ERR_DATA_OVERFLOW;
  if (!ZIAExactScratchInit(&m.exact, exactBuf, exactBytes / 8 * 8, d)) return ZIA_ERR_DATA_OVERFLOW;
  // Points with a non-finite coordinate take no part. The others are scaled by a power of two (which
  // changes no predicate) so that the largest magnitude lies in [1, 2); on a line the predicates are
  // comparisons, exact at any magnitude.
  const int e = d >= 2 ? NormalisingExponent(X, n * d) : 0;
  for (int64_t k = 0; k < d; ++k) lo[k] = kInf, hi[k] = -kInf;
  for (int64_t i = 0; i < n; ++i) {
    finite[i] = 1;
    for (int64_t k = 0; k < d; ++k) finite[i] &= std::isfinite(X[i * d + k]) ? 1 : 0;
    for (int64_t k = 0; k < d; ++k) m.pts[i * d + k] = finite[i] ? Scaled(X[i * d + k], e) : 0;
    if (finite[i])
      for (int64_t k = 0; k < d; ++k) lo[k] = std::min(lo[k], m.pts[i * d + k]), hi[k] = std::max(hi[k], m.pts[i * d + k]);
  }
  for (int64_t i = 0; i < m.nPts; ++i) m.inc[i] = -1;
  // A grid over the first two coordinates that remembers recent points, to start each walk nearby.
  if (n > 64 && lo[0] <= hi[0]) {
    const int64_t cells = std::min<int64_t>(n / 2, int64_t(1) << 22);
    const bool two = d >= 2 && lo[1] <= hi[1];
    m.gx = two ? std::max<int64_t>(1, int64_t(std::sqrt(double(cells)))) : cells;
    m.gy = two ? std::max<int64_t>(1, cells / m.gx) : 1;
    m.grid = a.Take<int32_t>(m.gx * m.gy);
    if (!m.grid) return ZIA_ERR_DATA_OVERFLOW;
    for (int64_t c = 0; c < m.gx * m.gy; ++c) m.grid[c] = -1;
    m.g0x = lo[0];
    m.gsx = hi[0] > lo[0] ? double(m.gx) / (hi[0] - lo[0]) : 0;
    m.g0y = two ? lo[1] : 0;
    m.gsy = two && hi[1] > lo[1] ? double(m.gy) / (hi[1] - lo[1]) : 0;
  }
  // The enclosing simplex. A coordinate that does not vary gets the largest span of the others (1 when none
  // varies), so that the simplex is never flat. Its vertices lie `reach` spans beyond the points: the
  // circumspheres through two of them bulge past a hull face by about (face size)^2 / reach, so a reach of
  // 2^200 or so leaves no hull point of doubles near 1 uncovered, while the exact predicates' products
  // (degree d + 2) stay below the overflow threshold. On a line (comparisons only) 10^5 spans do.
  const double reach = d >= 2 ? std::ldexp(1.0, int(900 / (d + 2)) - 10) : 100000;
  double widest = 0;
  for (int64_t k = 0; k < d; ++k) {
    if (!(lo[k] <= hi[k])) lo[k] = hi[k] = 0;
    widest = std::max(widest, hi[k] - lo[k]);
  }
  for (int64_t k = 0; k < d; ++k) {
    const double span = hi[k] > lo[k] ? hi[k] - lo[k] : widest > 0 ? widest : 1;
    const double top = hi[k];
    lo[k] = lo[k] - reach * span;
    hi[k] = top + 3 * (top - lo[k]);
  }
  for (int64_t v = 0; v <= d; ++v)
    for (int64_t k = 0; k < d; ++k)
      m.pts[(n + v) * d + k] = v < d && k == v ? lo[k] + double(d) * (hi[k] - lo[k]) : lo[k];
  // On a line the points may span the whole range: an end past it lies at infinity (comparisons only).
  for (int64_t i = n * d; i < m.nPts * d; ++i)
    if (!std::isfinite(m.pts[i])) m.pts[i] = m.pts[i] < 0 ? -kInf : kInf;
  // Slots: vertices and neighbours, orientation, mark; a cavity list and boundary faces for half of the
  // slots each, and a ridge table.
  const int64_t perSlot = 8 * W + 1 + 4 + 2 + 2 * (d + 3) + 8 * d + 8;
  int64_t K = (a.Left() - 512) / perSlot;
  K = std::min<int64_t>(K, (int64_t(1) << 30) / W);
  if (K < n + d || K < 2) return ZIA_ERR_DATA_OVERFLOW;
  m.K = K;
  m.verts = a.Take<int32_t>(K * W);
  m.nbr = a.Take<int32_t>(K * W);
  m.stamp = a.Take<int32_t>(K);
  m.cavCap = K / 2;
  m.cavity = a.Take<int32_t>(m.cavCap);
  m.bCap = K / 2;
  m.bface = a.Take<int32_t>(m.bCap * m.FaceInts());
  m.hashCap = 8;
  while (m.hashCap < K * d) m.hashCap *= 2;
  m.hash = a.Take<int32_t>(m.hashCap);
  m.orient = a.Take<int8_t>(K);
  if (!m.verts || !m.nbr || !m.stamp || !m.cavity || !m.bface || !m.hash || !m.orient) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t j = 0; j < W; ++j) m.verts[j] = int32_t(n + j), m.nbr[j] = -1, m.inc[n + j] = 0;
  m.Gather(0);
  m.orient[0] = int8_t(ZIAOrientSign(m.q, d, &m.exact));
  m.stamp[0] = 0;
  m.top = 1;
  for (int64_t i = 0; i < n; ++i) {
    if (finite[i])
      if (int code = Insert(m, i)) return code;
    if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
  }
  // Simplices touching the enclosing vertices go; their points form the hull (marks over `finite`, which
  // is free now).
  uint8_t* hull = wantHull ? finite : nullptr;
  if (hull)
    for (int64_t i = 0; i < n; ++i) hull[i] = 0;
  int64_t rows = 0;
  for (int64_t s = 0; s < m.top; ++s) {
    if (!m.Alive(s)) continue;
    const int32_t* v = m.verts + s * W;
    bool outer = false;
    for (int64_t j = 0; j < W; ++j) outer = outer || v[j] >= n;
    if (outer) {
      if (hull)
        for (int64_t j = 0; j < W; ++j)
          if (v[j] < n) hull[v[j]] = 1;
      continue;
    }
    for (int64_t j = 0; j < W; ++j) m.verts[rows * W + j] = v[j];
    ++rows;
  }
  // The results packed behind the rows: the centres, of the points as given; the rest of the arena is free.
  int32_t* outRows = m.verts;
  double* outCentres = reinterpret_cast<double*>(outRows + ((rows * W + 1) & ~int64_t(1)));
  a.next = reinterpret_cast<char*>(outRows + rows * W);
  if (wantCentres) {
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t j = 0; j < W; ++j) m.q[j] = X + outRows[r * W + j] * d;
      Circumsphere(m.q, d, outCentres + r * d, work);
    }
    a.next = reinterpret_cast<char*>(outCentres + rows * d);
  }
  *out = Triangulation{outRows, wantCentres ? outCentres : nullptr, hull, rows};
  return ZIA_OK;
}

// Copies `bytes` from src to the top of the arena's range and returns the copy (null when it does not fit
// above `keepFree` bytes at the arena's start).
void* StageAtEnd(Arena& a, char* start, const void* src, int64_t bytes, int64_t keepFree) {
  char* dst = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(a.end) - uint64_t(bytes)) & ~uintptr_t(7));
  if (bytes < 0 || dst < start + keepFree) return nullptr;
  std::memmove(dst, src, size_t(bytes));
  a.end = dst;
  return dst;
}

// Reads a real plain double matrix at depth (row-major data).
struct RealMatrix {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
};

int ReadReal(ZIAContext* ctx, int64_t depth, RealMatrix* r) {
  double* im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &r->rows, &r->cols, &r->re, &im) != ZIA_OK || im) return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_OK;
}

// Pushes T (and under it, with two outputs, the hull marks) for a triangulation staged in the arena.
int PushTriangulation(ZIAContext* ctx, Arena& a, char* start, const Triangulation& t, int64_t n, int64_t d,
                      int64_t nOut) {
  const int64_t W = d + 1;
  const int64_t pushBytes = t.m * W * 8 + (nOut >= 2 ? n + 8 : 0) + 256;
  const int32_t* rows = static_cast<const int32_t*>(StageAtEnd(a, start, t.rows, t.m * W * 4, pushBytes));
  const uint8_t* hull = nOut >= 2 ? static_cast<const uint8_t*>(StageAtEnd(a, start, t.hull, n, pushBytes)) : nullptr;
  if (!rows || (nOut >= 2 && !hull)) return ZIA_ERR_DATA_OVERFLOW;
  if (nOut >= 2) {
    const int64_t dims[2] = {n, 1};
    uint8_t* h = nullptr;
    if (int code = ZIA_PushLogicalArray(ctx, 2, dims, &h)) return code;
    std::memcpy(h, hull, size_t(n));
  }
  double* T = nullptr;
  if (int code = ZIA_PushMatrix(ctx, t.m, W, &T, nullptr)) {
    if (nOut >= 2) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  for (int64_t i = 0; i < t.m * W; ++i) T[i] = double(rows[i]) + 1;
  return ZIA_OK;
}

// [x(:), y(:)] of two real arrays of as many elements, written into the arena.
int PointsOf(ZIAContext* ctx, int64_t depthX, int64_t depthY, Arena& a, double** out, int64_t* count) {
  int64_t nd = 0, dims[ZIA_MAX_SIZE_DIMS], nx = 0, ny = 0;
  double *x = nullptr, *y = nullptr, *im = nullptr;
  if (ZIA_GetDoubleArray(ctx, depthX, &nd, dims, &nx, &x, &im) != ZIA_OK || im) return ZIA_ERR_WRONG_ARG_TYPE;
  if (ZIA_GetDoubleArray(ctx, depthY, &nd, dims, &ny, &y, &im) != ZIA_OK || im) return ZIA_ERR_WRONG_ARG_TYPE;
  if (nx != ny) return ZIA_ERR_INCOMP_SIZE;
  double* p = a.Take<double>(2 * nx);
  if (!p) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t i = 0; i < nx; ++i) p[2 * i] = x[i], p[2 * i + 1] = y[i];
  *out = p;
  *count = nx;
  return ZIA_OK;
}

int DelaunayCore(ZIAContext* ctx, Arena& a, const double* X, int64_t n, int64_t d, int64_t nOut, int64_t nIn) {
  char* start = a.next;
  Triangulation t;
  if (int code = Triangulate(ctx, a, X, n, d, nOut >= 2, false, &t)) return code;
  if (int code = PushTriangulation(ctx, a, start, t, n, d, nOut)) return code;
  return ZIA_RemoveObjects(ctx, nOut >= 2 ? 2 : 1, nIn);
}

// Point location. For each simplex in order, the points not located yet whose first coordinate lies in the
// simplex's range; the first simplex holding a point wins. Whether it holds the point is decided exactly (the
// sign of each face's orientation with the point in place of the opposite vertex, a zero counting as
// inside). The barycentric coordinate of a vertex is that orientation determinant over the simplex's, both
// of their exact signs and within an ulp of the simplex's determinant: 0 exactly for a point on the opposite
// face, 1 for a vertex, and the coordinates sum to 1 and reproduce the point to a few ulps, however thin the
// simplex or far from the origin. The coordinates are scaled by one power of two, which changes no ratio; a
// point outside the vertices' bounding box lies in no simplex. vertexOf(s, j) gives a zero-based point number,
// or -1 when out of range.
template <class VertexOf, class Found>
int LocatePoints(Arena& a, const double* X, int64_t n, int64_t d, int64_t nSimplices, VertexOf vertexOf,
                 const double* XI, int64_t q, Found found) {
  if (d > kMaxDims) return ZIA_ERR_BAD_SIZE;
  const int64_t W = d + 1;
  double* lambda = a.Take<double>(W);
  double* keys = a.Take<double>(q);
  int64_t* order = a.Take<int64_t>(q);
  uint8_t* done = a.Take<uint8_t>(q);
  double* corner = a.Take<double>(W * d);  // the simplex's vertices, scaled
  double* point = a.Take<double>(d);       // the query point, scaled
  double* lo = a.Take<double>(d);
  double* hi = a.Take<double>(d);
  const double** rows = a.Take<const double*>(W);
  int8_t* side = a.Take<int8_t>(W);
  if (!lambda || !keys || !order || !done || !corner || !point || !lo || !hi || !rows || !side)
    return ZIA_ERR_DATA_OVERFLOW;
  ZIAExactScratch exact;
  const int64_t bytes = ZIAExactScratchBytes(d) + (d >= 4 ? a.Left() / 16 : 0);
  double* buf = a.Take<double>(bytes / 8);
  if (!buf || !ZIAExactScratchInit(&exact, buf, bytes / 8 * 8, d)) return ZIA_ERR_DATA_OVERFLOW;
  const auto finiteRow = [d](const double* p) {
    for (int64_t k = 0; k < d; ++k)
      if (!std::isfinite(p[k])) return false;
    return true;
  };
  // The bounding box of the finite points, and the power of two that brings its largest magnitude to [1, 2).
  for (int64_t k = 0; k < d; ++k) lo[k] = kInf, hi[k] = -kInf;
  for (int64_t v = 0; v < n; ++v)
    if (finiteRow(X + v * d))
      for (int64_t k = 0; k < d; ++k) lo[k] = std::min(lo[k], X[v * d + k]), hi[k] = std::max(hi[k], X[v * d + k]);
  double largest = 0;
  for (int64_t k = 0; k < d && lo[0] <= hi[0]; ++k) largest = std::max({largest, std::fabs(lo[k]), std::fabs(hi[k])});
  const int e = largest > 0 ? -std::ilogb(largest) : 0;
  int64_t nk = 0;
  for (int64_t i = 0; i < q; ++i) {
    done[i] = 0;
    const double* p = XI + i * d;
    bool inBox = finiteRow(p);
    for (int64_t k = 0; k < d && inBox; ++k) inBox = p[k] >= lo[k] && p[k] <= hi[k];
    if (inBox) keys[nk] = p[0], order[nk++] = i;
  }
  ShellSort2i(keys, order, nk, 1);
  for (int64_t s = 0; s < nSimplices; ++s) {
    double x0 = kInf, x1 = -kInf;
    bool finite = true;
    for (int64_t j = 0; j < W; ++j) {
      const int64_t v = vertexOf(s, j);
      if (v < 0 || v >= n) return ZIA_ERR_INDEX_RANGE;
      finite = finite && finiteRow(X + v * d);
      for (int64_t i = 0; i < d; ++i) corner[j * d + i] = Scaled(X[v * d + i], e);
      x0 = std::min(x0, X[v * d]);
      x1 = std::max(x1, X[v * d]);
    }
    // A flat simplex or one with a vertex at infinity holds no point.
    if (!finite) continue;
    for (int64_t j = 0; j < W; ++j) rows[j] = corner + j * d;
    const double volume = ZIAOrientDet(rows, d, 0, &exact);
    const int o = volume > 0 ? 1 : volume < 0 ? -1 : 0;
    if (o == 0) continue;
    // Each face's determinant to within half an ulp of the simplex's: the coordinate to within 2^-53.
    const double tol = std::fabs(volume) * 0x1p-53;
    int64_t k = std::lower_bound(keys, keys + nk, x0) - keys;
    for (; k < nk && keys[k] <= x1; ++k) {
      const int64_t i = order[k];
      if (done[i]) continue;
      for (int64_t c = 0; c < d; ++c) point[c] = Scaled(XI[i * d + c], e);
      bool inside = true;
      for (int64_t j = 0; j < W && inside; ++j) {
        rows[j] = point;
        side[j] = int8_t(ZIAOrientSign(rows, d, &exact));
        rows[j] = corner + j * d;
        inside = side[j] == 0 || side[j] == o;
      }
      if (!inside) continue;
      int64_t nonzero = 0, lone = 0;
      for (int64_t j = 0; j < W; ++j) {
        lambda[j] = 0;
        if (side[j] == 0) continue;
        ++nonzero, lone = j;
        rows[j] = point;
        lambda[j] = std::min(ZIAOrientDet(rows, d, tol, &exact) / volume, 1.0);
        rows[j] = corner + j * d;
      }
      if (nonzero == 1) lambda[lone] = 1;
      done[i] = 1;
      found(i, s, lambda);
    }
    if (exact.overflow) return ZIA_ERR_DATA_OVERFLOW;
  }
  return ZIA_OK;
}

enum class Method { kLinear, kNearest };

// A method's name, a prefix of one, or its one-character code; the empty text is linear.
int ReadMethod(ZIAContext* ctx, int64_t depth, const char* builtin, Method* method) {
  static constexpr ZIAOptionWord kMethods[] = {{"", int(Method::kLinear)},      {"linear", int(Method::kLinear)},
                                               {"1", int(Method::kLinear)},     {"nearest", int(Method::kNearest)},
                                               {"0", int(Method::kNearest)}};
  int m = 0;
  if (int code = ZIAMatchOptionWord(ctx, depth, builtin, kMethods, 5, &m)) return code;
  *method = Method(m);
  return ZIA_OK;
}

// Interpolates v over the triangulation of X at the q points XI into vi (NaN outside the hull).
int Interpolate(ZIAContext* ctx, Arena& a, const double* X, int64_t n, int64_t d, const double* v, const double* XI,
                int64_t q, Method method, double* vi) {
  Triangulation t;
  if (int code = Triangulate(ctx, a, X, n, d, false, false, &t)) return code;
  const int64_t W = d + 1;
  const int32_t* rows = t.rows;
  return LocatePoints(
      a, X, n, d, t.m, [&](int64_t s, int64_t j) { return int64_t(rows[s * W + j]); }, XI, q,
      [&](int64_t i, int64_t s, const double* lambda) {
        if (method == Method::kLinear) {
          double sum = 0;
          for (int64_t j = 0; j < W; ++j) sum += lambda[j] * v[rows[s * W + j]];
          vi[i] = sum;
          return;
        }
        int64_t best = -1;
        for (int64_t j = 0; j < W; ++j)
          if (lambda[j] > 0 && (best < 0 || lambda[j] > lambda[best])) best = j;
        if (best >= 0) vi[i] = v[rows[s * W + best]];
      });
}

// Voronoi vertices and cells from a triangulation staged in the arena: V under... pushed as [V, C].
int PushVoronoi(ZIAContext* ctx, Arena& a, char* start, const Triangulation& t, int64_t n, int64_t d, int64_t nOut,
                const double* px, const double* py) {
  const int64_t W = d + 1;
  // Cells as lists of simplex numbers per point (counting pass, then filling).
  int32_t* count = a.Take<int32_t>(n + 1);
  if (!count) return ZIA_ERR_DATA_OVERFLOW;
  int64_t total = 0;
  int32_t* cells = nullptr;
  int64_t largest = 0;
  if (nOut >= 2) {
    for (int64_t i = 0; i <= n; ++i) count[i] = 0;
    for (int64_t s = 0; s < t.m; ++s)
      for (int64_t j = 0; j < W; ++j) ++count[t.rows[s * W + j] + 1];
    for (int64_t i = 0; i < n; ++i) {
      if (t.hull[i]) ++count[i + 1];
      largest = std::max<int64_t>(largest, count[i + 1]);
      count[i + 1] += count[i];
    }
    total = count[n];
    cells = a.Take<int32_t>(total);
    int32_t* fill = a.Take<int32_t>(n);
    if (!cells || !fill) return ZIA_ERR_DATA_OVERFLOW;
    for (int64_t i = 0; i < n; ++i) {
      fill[i] = count[i];
      if (t.hull[i]) cells[fill[i]++] = 1;
    }
    for (int64_t s = 0; s < t.m; ++s)
      for (int64_t j = 0; j < W; ++j) {
        const int32_t v = t.rows[s * W + j];
        cells[fill[v]++] = int32_t(s + 2);
      }
  }
  // Ordered around their points (two dimensions with coordinates given): by angle, the vertex at infinity
  // moved into the first gap of at least pi.
  if (nOut >= 2 && px) {
    double* key = a.Take<double>(largest);
    double* comp = a.Take<double>(largest);
    if (!key || !comp) return ZIA_ERR_DATA_OVERFLOW;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    for (int64_t i = 0; i < n; ++i) {
      int32_t* c = cells + count[i];
      const int64_t k = count[i + 1] - count[i];
      for (int64_t e = 0; e < k; ++e) {
        comp[e] = c[e];
        if (c[e] == 1) {
          key[e] = 10;
          continue;
        }
        const double* ctr = t.centres + (c[e] - 2) * d;
        double angle = std::atan2(ctr[1] - py[i], ctr[0] - px[i]);
        if (angle < 0) angle += kTwoPi;
        key[e] = angle;
      }
      ShellSort2(key, comp, k, 1, false);
      for (int64_t e = 0; e < k; ++e) c[e] = int32_t(comp[e]);
      if (k >= 3 && c[k - 1] == 1) {
        for (int64_t e = 0; e + 2 < k; ++e)
          if (key[e + 1] - key[e] >= std::numbers::pi) {
            std::memmove(c + e + 2, c + e + 1, size_t(k - 2 - e) * sizeof(int32_t));
            c[e + 1] = 1;
            break;
          }
      }
      if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
    }
  } else if (nOut >= 2) {
    for (int64_t i = 0; i < n; ++i)
      if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
  }
  // Stage what the pushes need at the arena's end, then push C (a list of rows) and V on top.
  const int64_t vBytes = (t.m + 1) * d * 8;
  const int64_t pushBytes = vBytes + (nOut >= 2 ? 2 * (total * 8 + n * 64) : 0) + 4096;
  const double* centres = static_cast<const double*>(StageAtEnd(a, start, t.centres, t.m * d * 8, pushBytes));
  const int32_t* cellStage = nullptr;
  const int32_t* countStage = nullptr;
  if (!centres) return ZIA_ERR_DATA_OVERFLOW;
  if (nOut >= 2) {
    cellStage = static_cast<const int32_t*>(StageAtEnd(a, start, cells, total * 4, pushBytes));
    countStage = static_cast<const int32_t*>(StageAtEnd(a, start, count, (n + 1) * 4, pushBytes));
    if (!cellStage || !countStage) return ZIA_ERR_DATA_OVERFLOW;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t k = countStage[i + 1] - countStage[i];
      double* row = nullptr;
      if (int code = ZIA_PushMatrix(ctx, 1, k, &row, nullptr)) {
        if (i > 0) ZIA_RemoveObjects(ctx, 0, i);
        return code;
      }
      for (int64_t e = 0; e < k; ++e) row[e] = cellStage[countStage[i] + e];
    }
    if (int code = ZIA_MakeList(ctx, n, false, nullptr, 0)) {
      ZIA_RemoveObjects(ctx, 0, n);
      return code;
    }
  }
  double* V = nullptr;
  if (int code = ZIA_PushMatrix(ctx, t.m + 1, d, &V, nullptr)) {
    if (nOut >= 2) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  for (int64_t k = 0; k < d; ++k) V[k] = kInf;
  std::memcpy(V + d, centres, size_t(t.m * d) * sizeof(double));
  return ZIA_OK;
}

int VoronoiCore(ZIAContext* ctx, Arena& a, const double* X, int64_t n, int64_t d, int64_t nOut, int64_t nIn,
                const double* px, const double* py) {
  char* start = a.next;
  Triangulation t;
  if (int code = Triangulate(ctx, a, X, n, d, true, true, &t)) return code;
  if (int code = PushVoronoi(ctx, a, start, t, n, d, nOut, px, py)) return code;
  return ZIA_RemoveObjects(ctx, nOut >= 2 ? 2 : 1, nIn);
}

}  // namespace

int XF_Delaunayn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  RealMatrix X;
  if (ReadReal(ctx, 0, &X)) return ZIA_ERR_WRONG_ARG_TYPE;
  Arena a = ScratchArena(ctx);
  return DelaunayCore(ctx, a, X.re, X.rows, X.cols, nOut, nIn);
}

int XF_Delaunay(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  Arena a = ScratchArena(ctx);
  double* X = nullptr;
  int64_t n = 0;
  if (int code = PointsOf(ctx, 1, 0, a, &X, &n)) return code;
  return DelaunayCore(ctx, a, X, n, 2, nOut, nIn);
}

int XF_Voronoin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  RealMatrix X;
  if (ReadReal(ctx, 0, &X)) return ZIA_ERR_WRONG_ARG_TYPE;
  Arena a = ScratchArena(ctx);
  return VoronoiCore(ctx, a, X.re, X.rows, X.cols, nOut, nIn, nullptr, nullptr);
}

int XF_Voronoi(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  Arena a = ScratchArena(ctx);
  double* X = nullptr;
  int64_t n = 0;
  if (int code = PointsOf(ctx, 1, 0, a, &X, &n)) return code;
  double* px = a.Take<double>(n);
  double* py = a.Take<double>(n);
  if (!px || !py) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t i = 0; i < n; ++i) px[i] = X[2 * i], py[i] = X[2 * i + 1];
  return VoronoiCore(ctx, a, X, n, 2, nOut, nIn, px, py);
}

int XF_Tsearchn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "RRR")) return code;
  RealMatrix X, T, XI;
  ReadReal(ctx, 2, &X);
  ReadReal(ctx, 1, &T);
  ReadReal(ctx, 0, &XI);
  const int64_t d = X.cols, W = d + 1, q = XI.rows;
  if (T.cols != W || XI.cols != d) return ZIA_ERR_INCOMP_SIZE;
  double* P = nullptr;
  double* idxD = nullptr;
  int64_t* idxI = nullptr;
  if (nOut >= 2) {
    if (int code = ZIA_PushMatrix(ctx, q, W, &P, nullptr)) return code;
    for (int64_t i = 0; i < q * W; ++i) P[i] = kNaN;
    const int64_t dims[2] = {q, 1};
    void* data = nullptr;
    if (int code = ZIA_PushIntArray(ctx, 2, dims, 8, false, &data)) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    idxI = static_cast<int64_t*>(data);
    for (int64_t i = 0; i < q; ++i) idxI[i] = 0;
  } else {
    if (int code = ZIA_PushMatrix(ctx, q, 1, &idxD, nullptr)) return code;
    for (int64_t i = 0; i < q; ++i) idxD[i] = kNaN;
  }
  const int64_t pushed = nOut >= 2 ? 2 : 1;
  Arena a = ScratchArena(ctx);
  const int code = LocatePoints(
      a, X.re, X.rows, d, T.rows,
      [&](int64_t s, int64_t j) {
        const double v = T.re[s * W + j];
        return v >= 1 && v <= double(X.rows) && v == std::floor(v) ? int64_t(v) - 1 : int64_t(-1);
      },
      XI.re, q,
      [&](int64_t i, int64_t s, const double* lambda) {
        if (idxD) idxD[i] = double(s + 1);
        if (idxI) idxI[i] = s + 1;
        if (P)
          for (int64_t j = 0; j < W; ++j) P[i * W + j] = lambda[j];
      });
  if (code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  }
  return ZIA_RemoveObjects(ctx, pushed, nIn);
}

int XF_Griddatan(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "RRR[S")) return code;
  const int64_t base = nIn - 3;  // depth of XI
  Method method = Method::kLinear;
  if (nIn == 4)
    if (int code = ReadMethod(ctx, 0, "griddatan", &method)) return code;
  RealMatrix X, v, XI;
  ReadReal(ctx, base + 2, &X);
  ReadReal(ctx, base + 1, &v);
  ReadReal(ctx, base, &XI);
  if (v.cols != 1 || v.rows != X.rows) return ZIA_ERR_BAD_SIZE;
  if (XI.cols != X.cols) return ZIA_ERR_INCOMP_SIZE;
  double* vi = nullptr;
  if (int code = ZIA_PushMatrix(ctx, XI.rows, 1, &vi, nullptr)) return code;
  for (int64_t i = 0; i < XI.rows; ++i) vi[i] = kNaN;
  Arena a = ScratchArena(ctx);
  if (int code = Interpolate(ctx, a, X.re, X.rows, X.cols, v.re, XI.re, XI.rows, method, vi)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_Tsearch(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const bool grid = Selector(param) == 'g';
  if (int code = ZIA_CheckArgTypes(ctx, nIn, grid ? "RRRRR[S" : "RRRRR")) return code;
  const int64_t base = nIn - 5;  // depth of yi
  Method method = Method::kLinear;
  if (nIn == 6)
    if (int code = ReadMethod(ctx, 0, "griddata", &method)) return code;
  int64_t nd = 0, dims[ZIA_MAX_SIZE_DIMS], dimsY[ZIA_MAX_SIZE_DIMS], count = 0, ndY = 0, countY = 0;
  double *xi = nullptr, *yi = nullptr, *im = nullptr;
  ZIA_GetDoubleArray(ctx, base + 1, &nd, dims, &count, &xi, &im);
  ZIA_GetDoubleArray(ctx, base, &ndY, dimsY, &countY, &yi, &im);
  if (nd != ndY || !std::equal(dims, dims + nd, dimsY)) return ZIA_ERR_INCOMP_SIZE;
  RealMatrix third;
  ReadReal(ctx, base + 2, &third);
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nd, dims, &out, nullptr)) return code;
  for (int64_t i = 0; i < count; ++i) out[i] = kNaN;
  Arena a = ScratchArena(ctx);
  double *X = nullptr, *XI = nullptr;
  int64_t n = 0, q = 0;
  // Depths grew by one with the result on top.
  int code = PointsOf(ctx, base + 5, base + 4, a, &X, &n);
  if (!code) code = PointsOf(ctx, base + 2, base + 1, a, &XI, &q);
  if (!code && grid) {
    // v is taken as v(:), as x and y are: a row of values is as good as a column.
    if ((third.cols != 1 && third.rows != 1) || third.rows * third.cols != n) code = ZIA_ERR_BAD_SIZE;
    if (!code) code = Interpolate(ctx, a, X, n, 2, third.re, XI, q, method, out);
  } else if (!code) {
    if (third.cols != 3) code = ZIA_ERR_INCOMP_SIZE;
    if (!code)
      code = LocatePoints(
          a, X, n, 2, third.rows,
          [&](int64_t s, int64_t j) {
            const double v = third.re[s * 3 + j];
            return v >= 1 && v <= double(n) && v == std::floor(v) ? int64_t(v) - 1 : int64_t(-1);
          },
          XI, q, [&](int64_t i, int64_t s, const double*) { out[i] = double(s + 1); });
  }
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

void ZIABindGeometryRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_DELAUNAYN, XF_Delaunayn}, {ZIA_UR_DELAUNAY, XF_Delaunay},   {ZIA_UR_VORONOIN, XF_Voronoin},
      {ZIA_UR_VORONOI, XF_Voronoi},     {ZIA_UR_TSEARCHN, XF_Tsearchn},   {ZIA_UR_TSEARCH, XF_Tsearch},
      {ZIA_UR_GRIDDATAN, XF_Griddatan},
  };
  ZIA_BindUpperRows(kRows);
}
