#include "linalg/zia_lyap.h"

#include "linalg/zia_dense.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_householder.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_schur.h"

using namespace zia_planes;

namespace {

inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

int64_t LyapRealTempSize(int64_t m, int64_t n) {
  return m * m + n * n + m * n + Max(m * n, Max(4 * m * m + 4 * m, Max(m, n) - 1));
}

bool LyapReal(double* a, int64_t m, double* b, int64_t n, double* g, double* work) {
  if (!b) n = m;
  double* q = work;           // Q, or without B the Schur form T of A (playing H)
  double* u = q + m * m;      // U
  double* y = u + n * n;      // Y, m x n
  double* rest = y + m * n;   // reduction scratch, G*U, the column systems, Y*U'
  double* h = a;              // the matrix that plays A after the reduction
  double* s = b;              // S, lower quasi-triangular
  if (b) {
    HessenbergReal(a, m, q, rest);
    TransposeSquare(b, n);
    if (!SchurReal(b, n, u, nullptr, rest)) return false;
    TransposeSquare(b, n);
  } else {
    if (!SchurReal(a, n, u, nullptr, rest)) return false;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) Put(q, i * n + j, At(a, i * n + j));
    TransposeSquare(a, n);
    h = q;
    s = a;
    q = u;
  }
  // F = -Q'*G*U: the reduced equation is H*Y + Y*S = F with X = Q*Y*U'.
  DenseProduct(rest, g, false, u, false, m, n, n, 1);
  DenseProduct(g, q, true, rest, false, m, m, n, -1);
  const auto S = [&](int64_t i, int64_t j) { return At(s, i * n + j); };
  for (int64_t k = n - 1; k >= 0;) {
    const bool pair = k >= 1 && S(k - 1, k) != 0;
    const int64_t first = pair ? k - 1 : k, size = pair ? 2 * m : m;
    int64_t* perm = reinterpret_cast<int64_t*>(rest);
    double* p = rest + 2 * m;
    double* rhs = p + 4 * m * m;
    // P = [H + S(first, first)*I, S(k, first)*I; S(first, k)*I, H + S(k, k)*I] (just the first block
    // without a pair), the right-hand side F(:, col) - sum over solved j of S(j, col)*Y(:, j).
    for (int64_t bi = 0; bi <= (pair ? 1 : 0); ++bi) {
      const int64_t col = first + bi;
      for (int64_t bj = 0; bj <= (pair ? 1 : 0); ++bj) {
        const int64_t other = first + bj;
        for (int64_t i = 0; i < m; ++i)
          for (int64_t j = 0; j < m; ++j) {
            double v = bi == bj ? At(h, i * m + j) : 0;
            if (i == j) v += S(other, col);
            Put(p, (bi * m + i) * size + bj * m + j, v);
          }
      }
      for (int64_t i = 0; i < m; ++i) {
        double v = At(g, i * n + col);
        for (int64_t j = k + 1; j < n; ++j) v -= S(j, col) * At(y, i * n + j);
        Put(rhs, bi * m + i, v);
      }
    }
    BackDivRealMatrix(p, rhs, size, 1, perm, 0);
    for (int64_t bi = 0; bi <= (pair ? 1 : 0); ++bi)
      for (int64_t i = 0; i < m; ++i) Put(y, i * n + first + bi, At(rhs, bi * m + i));
    k = first - 1;
  }
  DenseProduct(rest, y, false, u, true, m, n, n, 1);
  DenseProduct(g, q, false, rest, false, m, m, n, 1);
  return true;
}

bool DLyapReal(double* a, int64_t n, double* g, double* work) {
  double* w0 = work;
  int64_t* perm = reinterpret_cast<int64_t*>(work + n * n);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const double v = At(a, i * n + j), d = i == j ? 1 : 0;
      Put(w0, i * n + j, v + d);
      Put(a, i * n + j, v - d);
    }
  BackDivRealMatrix(w0, a, n, n, perm, 0);  // A becomes Ac
  // G = (Ac - I)*G*(Ac - I)'/2, through W0 = Ac*G - G.
  DenseProduct(w0, a, false, g, false, n, n, n, 1);
  for (int64_t k = 0; k < n * n; ++k) Put(w0, k, At(w0, k) - At(g, k));
  DenseProduct(g, w0, false, a, true, n, n, n, 0.5);
  for (int64_t k = 0; k < n * n; ++k) Put(g, k, At(g, k) - 0.5 * At(w0, k));
  return LyapReal(a, n, nullptr, n, g, work);
}
