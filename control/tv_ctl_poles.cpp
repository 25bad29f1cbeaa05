/*
 * Turns polynomial coefficients into root markers in a plot list, and edits coefficients so that
 * one root lands elsewhere. Plotting goes row by row: the coefficients are stored as a data
 * element, then the roots are computed straight into the curve element behind it, with the free
 * tail of the same list as scratch, so room must be checked before each row. Root moving never
 * rebuilds a polynomial from all its roots; it divides out a linear or quadratic factor and
 * multiplies a new one into the same array. Its root finder runs only when a real root leaves the
 * axis and needs a partner.
 */
#include "control/tv_ctl_poles.h"

#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"
#include "control/tv_ctl_fetch.h"
#include "control/tv_ctl_step.h"
#include "control/zia_control_util.h"
#include "linalg/zia_poly.h"

namespace {

constexpr int kNonVector = 22;  // "Non-vector array"

// After the header come the degree and d + 1 coefficients, or two such sets when complex: d = 2
// takes 4 doubles real, 7 complex.
int64_t DataElementDoubles(int64_t d, bool complex) {
  return TV_EL_HEADER_DOUBLES + 1 + (complex ? 2 : 1) * (d + 1);
}

}  // namespace

// Degree 3 needs 12 doubles when real and 24 when complex.
int64_t TVRootsWorkDoubles(int64_t d, bool complex) {
  return complex ? TVRoomAdd(TVRoomMul(TVRoomMul(2, d), d), TVRoomMul(2, d)) : TVRoomAdd(TVRoomMul(d, d), d);
}

int TVPlotAddRoots(double* list, int64_t capacity, int64_t* position, const double* cRe, const double* cIm,
                   int64_t d, double id, double nb, const TVStyle_struct* style, TVScale* scale) {
  const int64_t at = *position;
  const int64_t elementDoubles = TVCurveDoubles(d);
  // The roots are written directly into the final element, all real parts first and then all
  // imaginary parts.
  double* xs = list + at + TV_CURVE_HEAD;
  double* ys = xs + d;
  if (d > 0) {
    double* copy = list + at + elementDoubles;
    // The work area ends exactly at capacity while the coefficient copy sits right behind the
    // element, so the two stay apart only if the caller's room check counted both.
    double* work = list + capacity - TVRootsWorkDoubles(d, cIm != nullptr);
    std::memcpy(copy, cRe, size_t(d + 1) * sizeof(double));
    if (cIm) {
      std::memcpy(copy + d + 1, cIm, size_t(d + 1) * sizeof(double));
      RootsEigComplex(copy, copy + d + 1, d, xs, ys, work);
    } else {
      RootsEigReal(copy, d, xs, ys, work);
    }
  }
  // The double before the points holds their number; degree 0 still leaves an element, with no
  // points.
  list[at + TV_CURVE_HEAD - 1] = double(d);
  TVFinishCurve(list, at, id, nb, style, scale);
  *position = at + elementDoubles;
  return 0;
}

int TVXF_PlotRoots(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target) {
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_DRAW);
  int64_t n = nIn;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  if (n > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  // Arguments are indexed from the last one: with three, id is 0, style 1 and p 2; with two, style
  // is 0 and p 1.
  if (n == 3)
    if (int code = ZIA_GetReal(ctx, 0, &id)) return code;

  TVStyle_struct base = TVStyleOrInitial(defaultStyle);
  base.lineStyle = 0;
  base.marker = 'x';
  TVStyle_struct* styles = nullptr;
  int64_t styleCount = 0;
  if (n >= 2)
    if (int code = TVDecodeStyleArg(ctx, n - 2, &base, &styles, &styleCount)) return code;

  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int code = ZIA_GetMatrix(ctx, n - 1, &rows, &cols, &re, &im)) return code;
  if (cols >= 2 && rows > 0) {
    // Taken before the list may be started, so an overflow in a later row withdraws that start and
    // the rows already added.
    const int64_t start = *target->position;
    if (int code = TVStartListIfEmpty(target->list, target->capacity, target->position, target->scale)) return code;
    const bool complex = im != nullptr;
    for (int64_t k = 0; k < rows; ++k) {
      const double* rowRe = re + k * cols;
      const double* rowIm = complex ? im + k * cols : nullptr;
      // Leading zeros would give a false degree: 0 0 1 -3 becomes first = 2, d = 1. The scan stops
      // at the last column, so an all-zero row ends as degree 0.
      int64_t first = 0;
      while (first < cols - 1 && rowRe[first] == 0 && (!complex || rowIm[first] == 0)) ++first;
      const int64_t d = cols - 1 - first;
      // Covers both elements plus the scratch that TVPlotAddRoots uses without checking; 2d + 2 is
      // the coefficient copy of the complex case.
      const int64_t need = TVRoomAdd(TVRoomAdd(DataElementDoubles(d, complex), TVCurveDoubles(d)),
                                     TVRoomAdd(2 * d + 2, TVRootsWorkDoubles(d, complex)));
      if (!TVPlotRoom(*target->position, target->capacity, need)) {
        *target->position = start;
        return TV_ERR_PLOT_OVERFLOW;
      }
      const int64_t at = *target->position;
      TVPutElementHeader(target->list, at, complex ? TV_EL_POLY_COMPLEX : TV_EL_POLY_REAL, TVElementId(id), k + 1,
                         DataElementDoubles(d, complex) - TV_EL_HEADER_DOUBLES);
      double* p = target->list + at + TV_EL_HEADER_DOUBLES;
      p[0] = double(d);
      std::memcpy(p + 1, rowRe + first, size_t(d + 1) * sizeof(double));
      if (complex) std::memcpy(p + 2 + d, rowIm + first, size_t(d + 1) * sizeof(double));
      *target->position = at + DataElementDoubles(d, complex);
      // Styles repeat when there are fewer than rows: with two, the third row takes the first
      // again.
      const TVStyle_struct& style = styleCount > 0 ? styles[k % styleCount] : base;
      TVPlotAddRoots(target->list, target->capacity, target->position, rowRe + first, complex ? rowIm + first : nullptr,
                     d, id, double(k + 1), &style, target->scale);
    }
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

namespace {

// c (count coefficients) divided by s - r, the remainder dropped: count - 1 coefficients in place.
void DivideLinear(double* c, int64_t count, double r) {
  // Synthetic division, upwards because each step needs the finished quotient term before it: 1 -3
  // 2 with r = 1 gives 1 -2, and the last slot keeps a stale value.
  for (int64_t k = 1; k < count - 1; ++k) c[k] += r * c[k - 1];
}
// c (count coefficients) divided by s^2 + p s + q, the remainder dropped: count - 2 coefficients in place.
void DivideQuadratic(double* c, int64_t count, double p, double q) {
  // For 1 -6 11 -6 with p = -3, q = 2 the quotient is 1 -3; the last two slots are left stale.
  for (int64_t k = 1; k < count - 2; ++k) c[k] -= p * c[k - 1] + (k >= 2 ? q * c[k - 2] : 0);
}
// c (count - 2 coefficients) times s^2 + p s + q: count coefficients in place.
void MultiplyQuadratic(double* c, int64_t count, double p, double q) {
  // The two stale end slots are assigned, not added to. Working downwards keeps the lower
  // coefficients unmultiplied until they have been used. Needs count >= 3.
  c[count - 1] = q * c[count - 3];
  c[count - 2] = q * (count >= 4 ? c[count - 4] : 0) + p * c[count - 3];
  for (int64_t k = count - 3; k >= 1; --k) c[k] += p * c[k - 1] + (k >= 2 ? q * c[k - 2] : 0);
}

// The nearest real root to a and the nearest other real root (its partner), among the roots of c.
int FindPartner(ZIAContext* ctx, const double* c, int64_t count, double a, double* partner, bool* found) {
  const int64_t d = count - 1;
  double* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, count + 2 * d, reinterpret_cast<void**>(&work))) return code;
  std::memcpy(work, c, size_t(count) * sizeof(double));
  double* re = work + count;
  double* im = re + d;
  RootsReal(work, d, re, im);
  int64_t self = -1;
  double best = 1e19;
  for (int64_t k = 0; k < d; ++k)
    if (im[k] == 0 && std::fabs(re[k] - a) < best) best = std::fabs(re[k] - a), self = k;
  best = 1e19;
  *found = false;
  // Only the index of the first match is excluded, so a double root finds its twin at distance 0.
  // Without another real root best stays 1e19, found is false and partner is not set.
  for (int64_t k = 0; k < d; ++k) {
    if (k == self || im[k] != 0 || !(std::fabs(re[k] - a) < best)) continue;
    best = std::fabs(re[k] - a);
    *partner = re[k];
  }
  *found = best < 1e18;
  return 0;
}

}  // namespace

// The old root has to lie close to an actual one, because whatever remainder its factor leaves is
// discarded.
int XF_MoveZero(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn != 3) return ZIA_ERR_BAD_ARG;
  double *newRe = nullptr, *newIm = nullptr, *oldRe = nullptr, *oldIm = nullptr, *pRe = nullptr, *pIm = nullptr;
  int64_t count = 0, nDims = 0, dims[ZIA_MAX_SIZE_DIMS] = {};
  if (int code = ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &newRe, &newIm)) return code;
  if (count != 1) return ZIA_ERR_BAD_ARG;
  if (int code = ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, &count, &oldRe, &oldIm)) return code;
  if (count != 1) return ZIA_ERR_BAD_ARG;
  const double newR = newRe[0], newI = newIm ? newIm[0] : 0;
  const double oldR = oldRe[0], oldI = oldIm ? oldIm[0] : 0;
  if (int code = ZIA_GetDoubleArray(ctx, 2, &nDims, dims, &count, &pRe, &pIm)) return code;
  int64_t nonSingleton = 0;
  for (int64_t k = 0; k < nDims; ++k) nonSingleton += dims[k] != 1;
  // Any number of dimensions is accepted if at most one differs from 1; empty arrays pass and come
  // back empty.
  if (count > 0 && nonSingleton > 1) return kNonVector;
  if (pIm) {
    double si = 0, sr = 0;
    for (int64_t k = 0; k < count; ++k) si += std::fabs(pIm[k]), sr += std::fabs(pRe[k]);
    // An imaginary part is refused only if it is both relatively and absolutely noticeable: with 3
    // coefficients, a sum of 0.002 stays under 0.003 and is ignored.
    if (si / sr > 1e-6 && si > 0.001 * double(count)) return ZIA_ERR_WRONG_TYPE;
  }

  double* c = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &c, nullptr)) return code;
  // The pushed result has moved p from index 2 to 3.
  if (int code = ZIA_GetDoubleArray(ctx, 3, nullptr, nullptr, &count, &pRe, &pIm)) return code;
  std::memcpy(c, pRe, size_t(count) * sizeof(double));
  double placedRe = newR, placedIm = newI;
  if (count > 0) {
    if (oldI == 0) {
      bool paired = false;
      double partner = 0;
      // A real root can leave the axis only together with a second real root, since real
      // coefficients need conjugate pairs. Without a partner, or with newI <= 0, it just slides
      // along the axis to newR.
      if (newI > 0 && count >= 3) {
        if (int code = FindPartner(ctx, c, count, oldR, &partner, &paired)) return code;
      }
      if (paired) {
        // Roots 1 and 2 with 1 dragged to 1.5 + 0.5i: 1 -3 2 is divided down to 1, then multiplied
        // up to 1 -3 2.5, whose roots are 1.5 ± 0.5i.
        DivideQuadratic(c, count, -(oldR + partner), oldR * partner);
        MultiplyQuadratic(c, count, -2 * newR, newR * newR + newI * newI);
      } else if (count >= 2) {
        DivideLinear(c, count, oldR);
        zia_control::MultiplyLinear(c, count - 1, 1, -newR);
        placedIm = 0;
      }
    } else if (count >= 3) {
      DivideQuadratic(c, count, -2 * oldR, oldR * oldR + oldI * oldI);
      // Dragging across the axis splits the pair into two real roots, at newR and oldR: 1 + i
      // moved to 2 - 0.5i gives 1 -3 2. Stopping exactly on the axis gives a double root at newR
      // instead.
      if (newI * oldI < 0) {
        MultiplyQuadratic(c, count, -(newR + oldR), newR * oldR);
        placedIm = 0;
      } else {
        MultiplyQuadratic(c, count, -2 * newR, newR * newR + newI * newI);
      }
    }
  }
  int64_t pushed = 1;
  // The second output is the position really used, whose imaginary part is 0 where the root was
  // kept on the axis.
  if (nOut >= 2) {
    if (int code = ZIA_PushComplex(ctx, placedRe, placedIm)) return code;
    ZIA_SwapObjects(ctx, 2);
    pushed = 2;
  }
  // The three arguments lie beneath the results, so removal starts at index pushed.
  return ZIA_RemoveObjects(ctx, pushed, 3);
}
