// magic, ndgrid, meshgrid, linspace, logspace and inthist.
#include "builtins/zia_grids.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "builtins/zia_array_view.h"
#include "builtins/zia_transpose.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

constexpr double kMaxMagicOrder = 1073741823;
constexpr int64_t kMaxGridArgs = 16;
constexpr int64_t kDefaultPoints = 50;
constexpr double kLn10 = 2.302585092994046;

// --- Magic squares ----------------------------------------------------------------------------------------

// The staircase square of odd order n into the n-by-n block at first, rows `rowStride` elements apart.
void OddMagic(double* first, int64_t n, int64_t rowStride) {
  int64_t r = 0, c = (n - 1) / 2;
  for (int64_t v = 1; v <= n * n; ++v) {
    first[r * rowStride + c] = double(v);
    if (v % n == 0) {
      r = (r + 1) % n;  // every n numbers: one row down instead
    } else {
      r = (r + n - 1) % n;
      c = (c + 1) % n;
    }
  }
}

void SwapRowParts(double* first, int64_t n, int64_t r1, int64_t r2, int64_t c) {
  std::swap(first[r1 * n + c], first[r2 * n + c]);
}

// n = 2m with m odd: four shifted odd squares, then column parts exchanged between the upper and the lower
// half (0-based below).
void SinglyEvenMagic(double* first, int64_t n) {
  const int64_t m = n / 2, mm = m * m, k = (m - 1) / 2;
  OddMagic(first, m, n);
  for (int64_t r = 0; r < m; ++r) {
    for (int64_t c = 0; c < m; ++c) {
      const double a = first[r * n + c];
      first[r * n + c + m] = a + double(2 * mm);
      first[(r + m) * n + c] = a + double(3 * mm);
      first[(r + m) * n + c + m] = a + double(mm);
    }
  }
  if (m < 3) return;
  for (int64_t r = 0; r < m; ++r)
    for (int64_t c = 0; c < k; ++c) SwapRowParts(first, n, r, r + m, c);
  SwapRowParts(first, n, k, k + m, 0);  // back
  SwapRowParts(first, n, k, k + m, k);
  for (int64_t r = 0; r < m; ++r)
    for (int64_t c = n - k + 1; c < n; ++c) SwapRowParts(first, n, r, r + m, c);
}

// --- Routines for the dispatcher --------------------------------------------------------------------------

using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int RoutineMagic(ZIAContext* c, Args) { return MS_magic(c); }
int RoutineNdgrid(ZIAContext* c, Args a) { return MS_ndgrid(c, a[0], a[1], int(a[2])); }
int RoutineLinspace(ZIAContext* c, Args a) { return MS_linspace(c, a[0], int(a[1])); }

// --- Grids ------------------------------------------------------------------------------------------------

// Pushes grid j of a grid of the given lengths: the input at depth laid along dimension j and tiled along
// the others. Pushes nothing on failure.
int PushGrid(ZIAContext* ctx, int64_t depth, int64_t j, int64_t nLengths, const int64_t* lengths) {
  const int64_t nDims = nLengths < 2 ? 2 : nLengths;
  int64_t shape[kMaxGridArgs];
  for (int64_t i = 0; i < nDims; ++i) shape[i] = i == j ? lengths[i] : 1;
  if (int code = ZIA_PickObjects(ctx, depth, 1)) return code;
  int code = ZIA_ReshapeArray(ctx, nDims, shape);
  double* reps = nullptr;
  if (!code) {
    code = ZIA_PushMatrix(ctx, 1, nDims, &reps, nullptr);
    if (code) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    for (int64_t i = 0; i < nDims; ++i) reps[i] = i == j ? 1.0 : double(i < nLengths ? lengths[i] : 1);
    code = MS_repmat(ctx, 2);
    if (code) ZIA_RemoveObjects(ctx, 0, 1);  // the repetitions; the copy goes below
  }
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

// Upper bound of the data words of a grid of `count` elements made from the value at depth: an array of its
// class (a typed array's header and dimensions included), or, for any other value, its words per element.
int64_t GridWordsBound(ZIAContext* ctx, int64_t depth, int64_t nDims, int64_t count) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t bytes = 0;
  if (ZIAObjIsPlainMatrix(desc) || ZIAObjIsTypedArray(desc)) {
    int64_t width = 8, planes = ZIAObjIsComplex(desc) ? 2 : 1;
    if (ZIAObjIsTypedArray(desc)) {
      const int64_t type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
      width = ZIAElementWidth(type);
      planes = ZIAElementIsComplex(type) ? 2 : 1;
    }
    if (__builtin_mul_overflow(count, width * planes, &bytes)) return INT64_MAX;
    return ZIA_ARRAY_HEADER_WORDS + nDims + ZIABytesToWordsUp(bytes);
  }
  int64_t inputCount = 0;
  ZIA_GetArraySize(ctx, depth, nullptr, nullptr, &inputCount);
  int64_t words = 0;
  if (__builtin_mul_overflow(ZIAObjPayloadWords(desc), count / std::max<int64_t>(inputCount, 1), &words))
    return INT64_MAX;
  return words;
}

}  // namespace

int MS_magic(ZIAContext* ctx) {
  if (ZIA_CheckArgTypes(ctx, 1, "c")) return ZIA_ERR_WRONG_ARG_TYPE;
  double x = 0;
  ZIA_GetComplex(ctx, 0, &x, nullptr);
  if (std::isnan(x)) return ZIA_ERR_NON_INT_ARG;
  if (x > kMaxMagicOrder) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t n = x <= 0 ? 0 : ZIATruncToIntSaturated(x);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, n * n)) return code;
  double* out = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, n, &out, nullptr)) return code;
  Magic(out, n);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

void Magic(double* first, int64_t n) {
  if (n <= 0) return;
  if (n % 2 != 0) return OddMagic(first, n, n);
  if (n % 4 == 0) {
    const int64_t nn = n * n;
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = 0; j < n; ++j) {
        const int64_t k = i * n + j + 1;
        first[i * n + j] = double(((i + 1) % 4 < 2) != ((j + 1) % 4 < 2) ? k : nn + 1 - k);
      }
    }
    return;
  }
  SinglyEvenMagic(first, n);
}

int MS_ndgrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, int selector) {
  if (selector != 0 && selector != 1) return ZIA_ERR_ILLEGAL;
  if (nOut < 1) nOut = 1;
  if (nIn > kMaxGridArgs || nOut > kMaxGridArgs) return ZIA_ERR_OUT_OF_RANGE_ARG;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  const bool mesh = selector == 1;
  if (mesh && nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (mesh && nOut > 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
  // A single input serves every grid; meshgrid's second input describes the rows, so the two trade places.
  const int64_t nLengths = nIn > 1 ? nIn : mesh ? 2 : nOut;
  if (!mesh && nIn > 1 && nIn < nOut) return ZIA_ERR_TOO_MANY_OUTPUTS;
  auto depthOf = [&](int64_t j) { return nIn == 1 ? 0 : nIn - 1 - (mesh ? 1 - j : j); };
  int64_t lengths[kMaxGridArgs];
  for (int64_t j = 0; j < nLengths; ++j)
    if (int code = ZIA_GetArraySize(ctx, depthOf(j), nullptr, nullptr, &lengths[j])) return ZIAArgTypeCode(code);

  // Grids in the order they are pushed, the last output first: ndgrid gives grid j as output j;
  // meshgrid's first output is the grid that varies along the columns.
  int64_t order[kMaxGridArgs], nGrids = 0;
  if (mesh) {
    if (nOut == 2) order[nGrids++] = 0;
    order[nGrids++] = 1;
  } else {
    for (int64_t j = nOut - 1; j >= 0; --j) order[nGrids++] = j;
  }
  // Every grid's room first: a request that does not fit is refused before any grid is built.
  int64_t count = 0;
  if (int code = ZIADimsProduct(nLengths, lengths, &count)) return code;
  int64_t words = 0;
  for (int64_t g = 0; g < nGrids; ++g) {
    const int64_t w = GridWordsBound(ctx, depthOf(order[g]), std::max<int64_t>(nLengths, 2), count);
    words = w > INT64_MAX / 2 - words ? INT64_MAX / 2 : words + w;
  }
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * nGrids, words)) return code;
  for (int64_t g = 0; g < nGrids; ++g) {
    if (int code = PushGrid(ctx, depthOf(order[g]) + g, order[g], nLengths, lengths)) {
      ZIA_RemoveObjects(ctx, 0, g);
      return code;
    }
  }
  return ZIA_RemoveObjects(ctx, nGrids, nIn);
}

namespace {

// Point k of `steps` steps from a to b: (b - a) * k / steps + a, and a where the ends are equal (infinite ends
// would otherwise give NaN inside). Finite ends whose difference, or its multiple, overflows are worked at
// half scale, so that every point between them stays finite: linspace(1e308, -1e308, 3) has 0 in the middle.
double LinspacePoint(double a, double b, int64_t k, double steps) {
  if (a == b) return a;
  const double v = ((b - a) * double(k)) / steps + a;
  if (std::isfinite(v) || !std::isfinite(a) || !std::isfinite(b)) return v;
  return 2 * ((0.5 * b - 0.5 * a) / steps * double(k) + 0.5 * a);
}

}  // namespace

int MS_linspace(ZIAContext* ctx, int64_t nIn, int selector) {
  if (selector != 0 && selector != 1) return ZIA_ERR_ILLEGAL;
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 3 ? "ccr" : "cc")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t n = kDefaultPoints;
  if (nIn == 3) {
    if (int code = ZIA_GetInt(ctx, 0, false, &n)) return code;
    if (n < 0) n = 0;
  }
  double ar = 0, ai = 0, br = 0, bi = 0;
  ZIA_GetComplex(ctx, nIn - 1, &ar, &ai);
  ZIA_GetComplex(ctx, nIn - 2, &br, &bi);
  const bool complex = ai != 0 || bi != 0;  // NaN too
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n > 0 ? 1 : 0, n, &re, complex ? &im : nullptr)) return code;
  if (n >= 1) {
    re[0] = ar;
    if (im) im[0] = ai;
  }
  const double steps = double(n - 1);
  for (int64_t k = 2; k < n; ++k) {
    re[k - 1] = LinspacePoint(ar, br, k - 1, steps);
    if (im) im[k - 1] = LinspacePoint(ai, bi, k - 1, steps);
  }
  if (n >= 2) {
    re[n - 1] = br;
    if (im) im[n - 1] = bi;
  }
  if (selector == 1) {
    for (int64_t k = 0; k < n; ++k) {
      const double scale = std::pow(10.0, re[k]);
      if (!im) {
        re[k] = scale;
        continue;
      }
      const double y = im[k] * kLn10;
      re[k] = scale * std::cos(y);
      im[k] = scale * std::sin(y);
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_inthist(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (ZIA_CheckArgTypes(ctx, 2, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(ctx, 1, nullptr, nullptr, &count, &width, &isUnsigned, &data)) return code;
  int64_t n = 0;
  if (int code = ZIA_GetInt(ctx, 0, false, &n)) return code;
  if (n < 0) n = 0;
  double* out = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n > 0 ? 1 : 0, n, &out, nullptr)) return code;
  for (int64_t k = 0; k < n; ++k) out[k] = 0;
  // The bits of every element as an unsigned number of its width: int8 -1 counts as 255.
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t v = uint64_t(ZIALoadIntElement(data, i, width, true));
    if (v < uint64_t(n)) out[v] += 1;
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

void ZIABindGridRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_magic, RoutineMagic},
      {ZIA_RT_MS_ndgrid, RoutineNdgrid},
      {ZIA_RT_MS_linspace, RoutineLinspace},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
  ZIA_BindUpperRow(ZIA_UR_INTHIST, &XF_inthist);
}
