// Transform plans: O(n log n) discrete Fourier transforms of any length over planar complex data.
//
// A smooth length (prime factors up to 13) runs as a self-sorting mixed-radix transform (radix 4, 2, 3, 5
// butterflies and a direct butterfly for 7, 11 and 13) over a table of exact roots; beyond the in-cache size
// it is split into two such transforms with a twiddle step between them (rows, then columns), so the data
// is walked four times whatever the length. Any other length goes through the chirp-z convolution on a
// smooth length of at least 2n - 1. A plan and its scratch live in the caller's working memory; nothing
// allocates, and one plan serves every vector of its length.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// One self-sorting transform of a smooth length m: its radices in order and its roots e^(-2 pi i t/m).
struct ZIADftStockham {
  int64_t length;
  int32_t nStages;
  int32_t radix[63];  // 2^63 has at most 63 prime factors
  const double* rootRe;
  const double* rootIm;
};
static_assert(sizeof(ZIADftStockham) == 280);

// A smooth transform: one in-cache pass list, or two of them joined by the twiddle step.
struct ZIADftCore {
  int64_t length;
  int64_t rows, cols;         // length = rows * cols when split, else 0
  int64_t batch;              // vectors transformed together in the in-cache buffers
  ZIADftStockham first;       // whole length, or the columns of `rows` elements
  ZIADftStockham second;      // the rows of `cols` elements when split
  const double* hiRe;         // e^(-2 pi i t/length) = hi[t >> loBits] * lo[t & loMask] when split
  const double* hiIm;
  const double* loRe;
  const double* loIm;
  int64_t loBits;
  double* scratch;            // 4 * batch * max(rows, cols, length when not split) doubles
};

struct ZIADftPlan {
  int64_t n;
  ZIADftCore core;            // length n, or the convolution length when chirped
  bool chirped;
  const double* chirpRe;      // e^(-pi i k^2/n), k < n
  const double* chirpIm;
  const double* kernelRe;     // transform of the conjugate chirp, divided by the core length
  const double* kernelIm;
  double* bufRe[2];           // chirped plans: two vectors of the core length
  double* bufIm[2];
  // Real-input plans (realN = 2n, else 0): e^(-2 pi i k/realN) = hi[k >> realLoBits] * lo[k & mask], k <= n/2.
  int64_t realN;
  int64_t realLoBits;
  const double* realHiRe;
  const double* realHiIm;
  const double* realLoRe;
  const double* realLoIm;
};

// A plan's memory: its tables, made once and valid for every later run of the same length and kind, and its
// scratch, which any run may overwrite.
struct ZIADftPlanSize {
  int64_t tableDoubles;
  int64_t scratchDoubles;
};
ZIADftPlanSize DftPlanSize(int64_t n, bool real);

// Lays the plan of length n out (real: of real vectors, n even) with its tables at `tables` and its scratch
// at `scratch` (DftPlanSize gives the room each needs). With `fill` the tables are made (using the scratch);
// without it they are taken as made by an earlier fill of the same length and kind. false for a length the
// kind does not take.
bool DftPlanLay(ZIADftPlan* plan, int64_t n, bool real, double* tables, double* scratch, bool fill);

// Doubles of working memory a plan of length n takes, tables and scratch together.
int64_t DftPlanDoubles(int64_t n);

// Lays the plan of length n >= 1 out in work and fills its tables. false when workDoubles is too small.
bool DftPlanMake(ZIADftPlan* plan, int64_t n, double* work, int64_t workDoubles);

// The same for the plan of real vectors of even length n >= 2: the complex plan of n/2 and the roots that
// join its halves.
int64_t DftRealPlanDoubles(int64_t n);
bool DftRealPlanMake(ZIADftPlan* plan, int64_t n, double* work, int64_t workDoubles);

// Transforms v vectors (elements s apart, vector k at k*t) from inRe/inIm into outRe/outIm at the same
// positions; the input is overwritten. The inverse is taken through swapped parts, with the factor 1/n.
// ctx (may be null) is asked for an abort between vectors and steps: false when it said stop.
bool DftPlanRun(const ZIADftPlan& plan, double* inRe, double* inIm, int64_t s, int64_t v, int64_t t,
                double* outRe, double* outIm, bool inverse, ZIAContext* ctx);

// Transforms v real vectors of length plan.realN (elements s apart, vector k at k*t) from in into their whole
// complex spectra at the same positions of outRe/outIm, through one complex transform of half the length;
// in is read only and must not overlap the output. The inverse (with 1/n) is the conjugate of the forward.
bool DftPlanRunReal(const ZIADftPlan& plan, const double* in, int64_t s, int64_t v, int64_t t, double* outRe,
                    double* outIm, bool inverse, ZIAContext* ctx);
