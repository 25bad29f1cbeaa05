// Elementwise exp, log, sin, cos and sqrt of double arrays, in one pass: vector loops within one unit in the
// last place of the exact value where their reductions serve (the square root, exact), the scalar library
// functions elsewhere; NaN, infinity and signed-zero results are the library's. Sums and dot
// products of double arrays, pairwise.
#pragma once
#include <cstdint>

enum class ZIAVecFn { exp, log, sin, cos, sqrt };

// f(x) in place for the n doubles at p (any alignment of 8 bytes).
void ZIAVecMap(ZIAVecFn fn, double* p, int64_t n);

// As ZIAVecMap over the leading elements of p, stopping before the first block that holds a number below
// zero (a NaN is not below zero); returns how many elements were done. For the functions whose real domain
// ends at zero (log takes |x|, so -0 gives -Inf).
int64_t ZIAVecMapNonNegative(ZIAVecFn fn, double* p, int64_t n);
// ZIAVecMapNonNegative reading the n doubles at src and writing dst (which may be src), as ZIAVecMapFrom does:
// dst's elements past the count returned are not written.
int64_t ZIAVecMapFromNonNegative(ZIAVecFn fn, const double* src, double* dst, int64_t n);

// f(x) of the n doubles at src written to dst (src itself, or an array that does not overlap it), a block at a
// time, so that each element is read once and written once: the values ZIAVecMap gives on a copy of src.
void ZIAVecMapFrom(ZIAVecFn fn, const double* src, double* dst, int64_t n);

// ZIAVecMapFrom with the kernels of one instruction set, level 0 (the baseline, no fused multiply-add), 1
// (AVX2 with FMA) or 2 (AVX-512), rather than the widest the processor has; false, and nothing written, where
// it lacks that set. The levels may differ in the last bit of a result, each within one unit in the last place.
bool ZIAVecMapFromAt(int level, ZIAVecFn fn, const double* src, double* dst, int64_t n);

// The largest (max) or smallest of n doubles (n >= 1), as a left-to-right scan that takes a value only when
// it is strictly better finds it: NaNs never win unless all are NaN (then the first), and of equal values the
// first wins, which tells only for zeros of either sign.
double ZIAVecBest(bool max, const double* x, int64_t n);

// best[s] = x[s] (and pos[s] = at, when pos is not null) for the n elements where x[s] is a number larger
// (max) or smaller than best[s], or best[s] is NaN: one row of a running extremum along columns.
void ZIAVecTakeBetter(bool max, const double* x, double* best, double* pos, double at, int64_t n);

// The sum of n doubles (0 for none), pairwise: runs of up to 256 are summed in 16 running sums (sum j takes
// elements j, j + 16, ...), which are then added in halves (j and j + 8, then j and j + 4, ...), and the run's
// last n mod 16 elements are added to that left to right; a longer range is cut in two at a multiple of 16 and
// the sums of its halves added. The error grows with log n rather than n, the order is the same on every
// processor (every clone makes the same additions), and fewer than 16 elements are added left to right from 0.
double ZIAVecSum(const double* x, int64_t n);

// The sum of x[i] * y[i] for the n pairs, in ZIAVecSum's order (each product rounded, no fused multiply-add).
double ZIAVecDot(const double* x, const double* y, int64_t n);

// floor ('f'), ceil ('c'), fix ('t') or round ('r': floor(x + 0.5), halves toward +Inf) of the n doubles at p,
// in place, without a library call per element; the results equal the C library's floor, ceil and trunc of
// the same argument bit for bit (signed zeros included); NaN, infinities and numbers of 2^52 or more in
// magnitude are kept. Any other kind leaves p alone.
void ZIAVecRound(int kind, double* p, int64_t n);

// out[i] = x[i + 1] - x[i] for i < n (x holds n + 1 doubles; out is x or does not overlap it).
void ZIAVecDiff(const double* x, double* out, int64_t n);

// Whether x[i] == y[i] for all n pairs: NaN equals nothing, -0 equals 0.
bool ZIAVecEqual(const double* x, const double* y, int64_t n);

// The largest |x[i]| of n doubles (0 for none); NaN when any is NaN.
double ZIAVecMaxAbs(const double* x, int64_t n);

// out[i] = a[i] op b[i] for the n elements, op '+', '-', '*' (times) or '/' (a over b); a step of 0 repeats
// element 0 of that operand. out may be a or b. Any other op leaves out alone.
void ZIAVecArith(int op, const double* a, bool aStep, const double* b, bool bStep, double* out, int64_t n);

// out[s] = out[s] op x[k * rowLength + s] for the rows k = 0 .. nRows - 1 in turn, op '+' or '*': each element
// of out folds in its column left to right, as row-by-row ZIAVecArith calls would.
void ZIAVecFoldRows(int op, const double* x, int64_t nRows, int64_t rowLength, double* out);

// How many of the n doubles, or of the n bytes, are not zero (NaN is not zero; -0 is).
int64_t ZIAVecCountNonzero(const double* x, int64_t n);
int64_t ZIAVecCountNonzeroBytes(const unsigned char* x, int64_t n);
