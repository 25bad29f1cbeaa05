// The extended root locus command: checks and stores its arguments; the image is made by the renderer.
#include "control/tv_ctl_erlocus.h"

#include <cmath>
#include <cstring>

#include "control/tv_ctl_rlocus.h"
#include "engine/zia_args.h"
#include "engine/zia_base.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "linalg/zia_poly.h"

namespace {

constexpr int kErrNonVector = 22;     // "ZIA:nonVector"
constexpr int kErrNonRowVector = 24;  // "ZIA:nonRowVector"

// A colour component in 0..1 as a byte; values outside the range are clamped (NaN gives 0).
uint8_t ComponentByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(std::trunc(255 * v));
}

}  // namespace

int TVXF_ERLocus(ZIAContext* ctx, int64_t nIn, TVScale* scale, double* list, int64_t capacity, int64_t* position) {
  if (nIn != 2 && nIn != 4) return ZIA_ERR_TOO_MANY_INPUTS;
  int64_t levelCount = 0;
  double* levels = nullptr;
  double* colours = nullptr;
  int64_t rows = 0, cols = 0;
  double* im = nullptr;
  int err = 0;
  if (nIn == 4) {
    if ((err = ZIA_PopMatrix(ctx, &rows, &cols, &colours, &im)) != 0) return err;
    if (cols != 3 || rows < 1) return ZIA_ERR_BAD_SIZE;
    levelCount = rows;
    int64_t lr = 0, lc = 0;
    if ((err = ZIA_PopMatrix(ctx, &lr, &lc, &levels, &im)) != 0) return err;
    if (lr != 1 && lc != 1) return kErrNonVector;
    if (lr * lc != levelCount) return ZIA_ERR_INCOMP_SIZE;
  }
  double* m = nullptr;
  if ((err = ZIA_PopMatrix(ctx, &rows, &cols, &m, &im)) != 0) return err;
  double* c = nullptr;
  int64_t cr = 0, cc = 0;
  if (rows == 0) {
    if ((err = ZIA_PopMatrix(ctx, &cr, &cc, &c, &im)) != 0) return err;
    return cc < 2 ? 0 : ZIA_ERR_INCOMP_SIZE;
  }
  if (rows != cols) return ZIA_ERR_INCOMP_SIZE;
  const int64_t n = rows;
  if ((err = ZIA_PopMatrix(ctx, &cr, &cc, &c, &im)) != 0) return err;
  if (cr != 1) return kErrNonRowVector;
  if (cc != n + 1) return ZIA_ERR_INCOMP_SIZE;

  const int64_t start = *position;
  if ((err = TVStartListIfEmpty(list, capacity, position, scale)) != 0) return err;
  // The element and, after it, the 2n root parts; a list that was empty loses its subplot start again.
  if (!TVPlotRoom(*position, capacity, n * (n + 3) + 4 * levelCount + 7)) {
    *position = start;
    return TV_ERR_PLOT_OVERFLOW;
  }
  const int64_t colourDoubles = TVTextDoubles(3 * levelCount);
  const int64_t payload = n * n + n + levelCount + colourDoubles + 3;
  double* e = list + *position;
  TVPutElementHeader(list, *position, TV_EL_ERLOCUS, -1, 1, payload);
  double* p = e + TV_EL_HEADER_DOUBLES;
  *p++ = double(n);
  std::memcpy(p, c, sizeof(double) * size_t(n + 1));
  p += n + 1;
  std::memcpy(p, m, sizeof(double) * size_t(n * n));
  p += n * n;
  *p++ = double(levelCount);
  for (int64_t j = 0; j < levelCount; ++j) *p++ = ZIALoadDouble(levels + j) * ZIALoadDouble(levels + j);
  std::memset(p, 0, sizeof(double) * size_t(colourDoubles));
  auto* bytes = reinterpret_cast<unsigned char*>(p);
  for (int64_t j = 0; j < levelCount; ++j)
    for (int64_t k = 0; k < 3; ++k) bytes[3 * j + k] = ComponentByte(ZIALoadDouble(colours + 3 * j + k));
  p += colourDoubles;
  *position += TV_EL_HEADER_DOUBLES + payload;

  // The nominal roots widen the limits; c was popped, so its stack copy is free to be deflated in place.
  double* rootRe = list + *position;
  double* rootIm = rootRe + n;
  RootsReal(c, n, rootRe, rootIm);
  TVExpandLimitsWithRoots(scale, rootRe, rootIm, n);
  return 0;
}
