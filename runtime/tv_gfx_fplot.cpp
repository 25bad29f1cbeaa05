// fplot: adaptive sampling of a function of one variable. The row calls the function through the engine and
// is entered again with a negative input count when it returns; the samples lie in the list's free room
// (x values where the element's points will go, y values M doubles further) and become one curve element
// when the upper bound is reached. Nothing is committed before then.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_style_args.h"
#include "figures/tv_curve_commands.h"
#include "runtime/tv_gfx_commands.h"

namespace {

// The state row pushed above the arguments.
enum StateWord : int {
  kMax,       // M: samples the room holds; the y values lie M places after the x values
  kCount,     // samples stored
  kUpper,
  kX,         // the x being evaluated
  kMinStep,
  kMaxStep,
  kStep,
  kArgc,      // arguments of the first call
  kNamed,     // 1 when any argument is a named argument
  kPosition,  // the write position when sampling started
  kStateWords
};

constexpr int64_t kPointsAt = TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1;  // 13
constexpr int64_t kStartDoubles = 5;

double* StateRow(ZIAContext* ctx, int64_t depth) {
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im) != 0 || rows * cols != kStateWords) return nullptr;
  return re;
}

// Where the element will start: after the subplot start that an empty list still needs.
int64_t ElementAt(const TVCommandTarget* t) { return *t->position == 0 ? kStartDoubles : *t->position; }

int64_t Extras(const double* st) {
  const int64_t argc = int64_t(st[kArgc]);
  return argc > 4 && st[kNamed] == 0 ? argc - 4 : 0;
}

// Pushes x and copies of the extra arguments and calls fun; the state row is on top.
int CallFun(ZIAContext* ctx, const double* state) {
  double st[kStateWords];
  std::memcpy(st, state, sizeof st);
  const int64_t argc = int64_t(st[kArgc]), extras = Extras(st);
  if (int code = ZIA_PushReal(ctx, st[kX])) return code;
  for (int64_t j = 0; j < extras; ++j) {
    // Argument 4 + j lies below the state row, x and the j copies already made.
    if (int code = ZIA_PickObjects(ctx, argc - 3, 1)) {
      ZIA_RemoveObjects(ctx, 0, j + 1);
      return code;
    }
  }
  const int64_t funDepth = (1 + extras) + 1 + (argc - 1);
  if (int code = ZIA_ExecUFnFromXFn(ctx, funDepth, 1 + extras, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 1 + extras);
    return code;
  }
  return 0;
}

int Start(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "$f*")) return code;
  double lo = NAN, hi = NAN;
  // Limits the program set or the user locked bound the sampling: the limits themselves, not the wider range
  // their margins make visible.
  if (TVLimitsFixed(t->scale, TV_AXIS_X)) {
    lo = t->scale->lower[0];
    hi = t->scale->upper[0];
  }
  const bool scaleRange = std::isfinite(lo) && std::isfinite(hi) && lo < hi;
  if (nIn >= 2 && !ZIA_IsKey(ctx, nIn - 2)) {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, nIn - 2, &nDims, dims, &count, &re, &im) != 0) return ZIA_ERR_WRONG_TYPE;
    if (count != 0) {
      if (count != 2) return ZIA_ERR_BAD_SIZE;
      if (scaleRange) {
        lo = std::max(lo, re[0]);
        hi = std::min(hi, re[1]);
      } else {
        lo = re[0];
        hi = re[1];
      }
      // Limits that only touch the program's range leave nothing to draw.
      if (lo > hi || (scaleRange && lo == hi)) return ZIA_RemoveObjects(ctx, 0, nIn);
    }
  } else if (!scaleRange) {
    lo = -5;
    hi = 5;
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    // Only given limits can be infinite or NaN here: no sampling would reach their end.
    if (!std::isnan(lo) || !std::isnan(hi) || scaleRange) return ZIA_ERR_BAD_ARG;
    lo = -5;
    hi = 5;
  }
  if (ElementAt(t) + 22 >= t->capacity) return TV_ERR_PLOT_OVERFLOW;

  double* st = nullptr;
  double* im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, kStateWords, &st, &im)) return code;
  const double range = hi - lo;
  st[kMax] = double((t->capacity - 5) / 2);
  st[kCount] = 0;
  st[kUpper] = hi;
  st[kX] = lo;
  st[kMinStep] = range / 1000;
  st[kMaxStep] = st[kStep] = range / 100;
  st[kArgc] = double(nIn);
  st[kNamed] = ZIA_CountNamedArguments(ctx, nIn) > 0 ? 1 : 0;
  st[kPosition] = double(*t->position);
  if (int code = CallFun(ctx, st)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return 0;
}

// The curve element from the samples; the arguments as after the first call, the state row removed.
int Finish(ZIAContext* ctx, int64_t n, int64_t count, int64_t gap, const TVCommandTarget* t) {
  double id = -1;
  const int64_t key = ZIA_FindKey(ctx, "id", 2);
  if (key != 0 && ZIA_FindNamedArgument(ctx, n, key) >= 0) {
    if (int code = ZIA_PopRealNamedArgument(ctx, &n, key, &id)) return code;
  } else if (n > 3 && !ZIA_IsKey(ctx, 1)) {
    if (ZIA_GetReal(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
  }
  if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  TVStyle_struct style;
  if (t->styles) {
    style = t->styles->styles[TV_STYLE_DRAW];
  } else {
    TVInitStyle(&style);
  }
  if (n > 2) {
    TVStyle_struct* records = nullptr;
    int64_t styles = 0;
    if (int code = TVDecodeStyleArg(ctx, n - 3, &style, &records, &styles)) return code;
    if (styles > 0) style = records[0];
  }
  int64_t position = *t->position;
  if (!TVPlotRoom(ElementAt(t), t->capacity, kPointsAt + 2 * count)) return TV_ERR_PLOT_OVERFLOW;
  if (position == 0) TVStartListIfEmpty(t->list, t->capacity, &position, t->scale);
  double* xs = t->list + position + kPointsAt;
  std::memmove(xs + count, xs + gap, size_t(count) * sizeof(double));
  TVPutElementHeader(t->list, position, TV_EL_POLYLINE, std::isfinite(id) ? int64_t(std::trunc(id)) : -1, 1,
                     TV_LONG_STYLE_DOUBLES + 1 + 2 * count);
  TVSetStyleInPlotData(t->list, position, &style, false);
  t->list[position + kPointsAt - 1] = double(count);
  TVExpandLimits(t->scale, xs, xs + count, nullptr, count);
  if (style.flags & TV_STYLE_STEMS) TVExpandLimitsToOrigin(t->scale, false, true, false);
  *t->position = position + kPointsAt + 2 * count;
  return ZIA_RemoveObjects(ctx, 0, n);
}

int Resume(ZIAContext* ctx, int64_t results, const TVCommandTarget* t) {
  if (results != 1) return ZIA_ERR_WRONG_TYPE;
  double y = 0, yIm = 0;
  if (int code = ZIA_GetComplex(ctx, 0, &y, &yIm)) return code;
  double* state = StateRow(ctx, 1);
  if (!state) return ZIA_ERR_BAD_CONTEXT;
  double st[kStateWords];
  std::memcpy(st, state, sizeof st);
  const int64_t max = int64_t(st[kMax]);
  // The samples lie in the list's free room: a list that grew or moved (the handler runs again after the
  // growth) or that fun wrote into no longer holds them.
  if (max != (t->capacity - 5) / 2) return TV_ERR_PLOT_OVERFLOW;
  if (int64_t(st[kPosition]) != *t->position) return ZIA_ERR_BAD_CONTEXT;
  const int64_t k = int64_t(st[kCount]);
  const int64_t base = ElementAt(t) + kPointsAt;
  double* xs = t->list + base;
  double* ys = xs + max;

  // How far the new value lies from the straight continuation of the last two samples, in pixels.
  double deviation = NAN;
  if (k >= 2) {
    const double slope = (ys[k - 1] - ys[k - 2]) / (xs[k - 1] - xs[k - 2]);
    const double dy = std::fabs(slope * st[kStep] + ys[k - 1] - y), dx = 0;
    double px = 0, py = 0;
    TVApplyDiffScale(t->scale, &dx, &dy, nullptr, 1, &px, &py);
    deviation = std::fabs(py);
  }
  const double upper = st[kUpper];
  if (k >= 2 && st[kStep] > st[kMinStep] && deviation >= 0.5) {
    st[kStep] = std::max(st[kStep] / 2, st[kMinStep]);
    st[kX] = std::min(xs[k - 1] + st[kStep], upper);
  } else {
    if (!TVPlotRoom(base + max, t->capacity, k + 1) || !TVPlotRoom(base, t->capacity, k + 1) || k + 1 > max)
      return TV_ERR_PLOT_OVERFLOW;
    const double x = st[kX];
    xs[k] = x;
    ys[k] = y;
    st[kCount] = double(k + 1);
    if (x >= upper) {
      // The state row and fun's value go; then the extra arguments, copies of which fun took.
      const int64_t argc = int64_t(st[kArgc]), extras = Extras(st);
      ZIA_RemoveObjects(ctx, 0, 2);
      if (extras > 0) ZIA_RemoveObjects(ctx, 0, extras);
      return Finish(ctx, argc - extras, k + 1, max, t);
    }
    if (k > 0 && st[kStep] < st[kMaxStep] && deviation < 0.2) st[kStep] = std::min(2 * st[kStep], st[kMaxStep]);
    const double next = std::min(x + st[kStep], upper);
    // A step too small to move x ends the curve at the bound.
    st[kX] = next > x ? next : upper;
  }
  ZIA_RemoveObjects(ctx, 0, 1);
  std::memcpy(StateRow(ctx, 0), st, sizeof st);
  return CallFun(ctx, st);
}

}  // namespace

int TVXF_FPlot(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  return nIn >= 0 ? Start(ctx, nIn, t) : Resume(ctx, -1 - nIn, t);
}
