// Dense linear programming by the revised simplex method with an explicit basis inverse.
//
// All matrices are row-major doubles. The kernels allocate nothing and call nothing: the caller supplies the
// working memory (8-byte words; its contents on entry are ignored) and checks the shapes.
//
// Standard form solved by LinProg: maximise c'y subject to A*y + s = b, s >= 0, and y_j >= 0 for every j
// whose free flag is 0. Variables are numbered 0 .. n-1 (structural), n .. n+r-1 (slack of row i at n+i) and
// n+r and up (artificials of phase 1). A non-structural column is described by a signed code: k >= 0 is +e_k,
// k < 0 is -e_(-k-1).
#pragma once
#include <cstdint>

// Words of LinProg's working memory for r rows and n structural variables, laid out in this order: the basis
// inverse (r*r doubles), a work vector (r doubles), the column codes (2r: the slacks, then the artificials),
// the basic list (r) and the nonbasic list (n + r). Codes and lists are signed 64-bit words.
constexpr int64_t LinProgWorkWords(int64_t r, int64_t n) { return r * r + 5 * r + n; }

// Words of LinProgBounds' working memory for an m x n problem: with v = m + n (the most rows the standard
// form can have), the standard-form A (v*n), b (v), c (n), the shift (n), LinProg's memory for v rows, then a
// negation flag and a free flag per variable (bytes).
constexpr int64_t LinProgBoundsWorkWords(int64_t m, int64_t n) {
  return (m + n) * n + (m + n) + 2 * n + LinProgWorkWords(m + n, n) + (2 * n + 7) / 8;
}

// Results of lpstep.
enum : int {
  ZIA_LP_STEP = 0,        // a pivot with a positive step
  ZIA_LP_OPTIMAL = 1,     // no improving column
  ZIA_LP_DEGENERATE = 2,  // a pivot with a step of 0 or less
  ZIA_LP_UNBOUNDED = 3,   // an improving column no row limits
};

// Maximises c'x subject to A*x <= b (A m x n), x_i >= lower[i] for i < nLower and x_i <= upper[i] for
// i < nUpper (infinite bounds count as absent; a variable with neither bound is free). False when an
// iteration limit was reached; true otherwise with x written: the optimum, or +-Inf for an unbounded problem
// (-Inf for variables with only an upper bound), or NaN in every element for an infeasible one.
bool LinProgBounds(const double* a, const double* b, const double* c, int64_t m, int64_t n, const double* lower,
                   int64_t nLower, const double* upper, int64_t nUpper, double* x, int64_t* work);

// Both simplex phases on the standard form; a (r x n) and b (r) are changed (rows negated for phase 1, b
// perturbed against cycling). True with x written: an optimum, all +Inf when unbounded, all NaN when
// infeasible; false when an iteration limit was reached.
bool LinProg(double* a, double* b, const double* c, const uint8_t* freeFlags, int64_t r, int64_t n, double* x,
             int64_t* work);

// One simplex step over the nonbasic list of n + nExtra entries; costs null selects the phase-1 costs (-1
// for artificials, 0 otherwise), freeFlags null marks no variable free. Returns a ZIA_LP_* result.
int lpstep(const double* a, const double* b, const double* costs, const uint8_t* freeFlags, const int64_t* codes,
           int64_t r, int64_t n, int64_t nExtra, int64_t* basic, int64_t* nonbasic, double* binv, double* w);

// Exchanges the nonbasic variable at position enterPos with the basic variable of row leaveRow and updates
// the basis inverse (w: r doubles of work space). The pivot entry must be non-zero.
void permuteVar(const double* a, const int64_t* codes, int64_t r, int64_t n, int64_t enterPos, int64_t leaveRow,
                int64_t* basic, int64_t* nonbasic, double* binv, double* w);
