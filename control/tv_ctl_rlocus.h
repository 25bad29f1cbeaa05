// Root locus: the paths of the roots of den(s) + K num(s) for K from 0 to infinity, traced with adaptive
// steps in a normalised gain and linked into branches by a matching of successive root sets.
//
// Polynomials are highest power first with their leading zeros already removed. Roots come from the real
// Laguerre root finder, so the branches follow its order of the roots of the polynomial of higher degree.
#pragma once
#include <cstdint>

#include "control/tv_ctl_fetch.h"
#include "engine/zia_context.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

// Branch list, as written by TVRootLocus (the payload data of a polygon-list element): per branch its point
// count c, c real parts, c imaginary parts; after the last branch the end mark -1.
constexpr double TV_RLOCUS_END_MARK = -1;

// Doubles that TVRootLocus keeps at the end of its output space for a locus of n branches.
constexpr int64_t TVRootLocusWorkDoubles(int64_t n) { return 28 * n + 23; }

// Links each of the nn new roots to a different one of the np previous roots (nn <= np) and returns the total
// cost of the matching, the sum of the distances |delta re| + |delta im|. map[j] receives the previous root of
// new root j. A greedy pass (never across the real axis when it can be avoided) gives the first matching; a
// depth-first search of at most 10000 steps then looks for a cheaper one that keeps conjugate pairs
// paired. *largestMove (optional) is the largest distance among the pairs that are not both real. With a NaN
// among the roots the matching is the identity and the total NaN. work: np words; partial: nn doubles.
double MapRootsToLocus(const double* prevRe, const double* prevIm, int64_t np, const double* newRe,
                       const double* newIm, int64_t nn, int64_t* map, int64_t* work, double* partial,
                       double* largestMove);

// Writes the branch list of the locus of den + K num at output (cap doubles, work area included) and returns
// its length in doubles, end mark included (0 only when cap < 1). tol is the largest move of a root between
// two points of a branch before the gain step is halved; the view x in [xmin, xmax], y in [ymin, ymax] decides
// which points are worth keeping; budget bounds the doubles spent on points. A locus that does not fit is
// truncated, never refused. With abortCtx the engine's abort test is polled while tracing; when it says yes
// the tracing stops and *aborted (optional) is set.
int64_t TVRootLocus(const double* den, int64_t dd, const double* num, int64_t dn, double* output, int64_t cap,
                    double tol, double xmin, double xmax, double ymin, double ymax, double budget,
                    ZIAContext* abortCtx = nullptr, bool* aborted = nullptr);

// The producer of rlocus (a TVPlotAddFn): the root locus of one transfer-function row (a state-space row is
// refused), num / den from their first non-zero coefficients. Widens the subplot's automatic limits with the
// poles and zeros (unless both axes are fixed; only when drawing), traces the locus in the list's free room for
// the visible region and a tolerance taken from the scale (-2 .. 2 on an axis without limits; the target's
// scale may be null), then appends one polygon-list element (nOut <= 0) or pushes the list of branches as
// complex row vectors (nOut > 0, the position unchanged). 10001 when the root scratch does not fit. The
// sampling period, discrete flag, options and vector are not used.
int TVPlotAddRLocus(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);

// Widens the automatic limits of scale (when given) with the roots (re, im), d of them; roots at infinity
// (from leading zero coefficients) are left out. The finite roots are moved to the front of the arrays.
void TVExpandLimitsWithRoots(TVScale* scale, double* re, double* im, int64_t d);
