// sort: arrays along a dimension with the radix sort where the free space holds its scratch, else the
// Shell-sort kernels (doubles directly, other classes through an index sort and a scratch copy in the
// temporary storage), lists of strings through builtins/zia_string_sets.h.
#include "builtins/zia_sort.h"

#include <cstring>
#include <initializer_list>

#include "builtins/zia_reduce.h"
#include "builtins/zia_reduce_walk.h"
#include "builtins/zia_string_sets.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_radixsort.h"
#include "engine/zia_shellsort.h"
#include "engine/zia_value.h"

namespace {

// Mode string at depth: empty, "ascend" or "descend" (or a prefix of one); 109 for any other text.
int ReadMode(ZIAContext* ctx, int64_t depth, bool* outDescending) {
  static constexpr ZIAOptionWord kModes[] = {{"", 0}, {"ascend", 0}, {"descend", 1}};
  int descending = 0;
  if (int code = ZIAMatchOptionWord(ctx, depth, "sort", kModes, 3, &descending)) return code;
  *outDescending = descending != 0;
  return ZIA_OK;
}

// Sorts one line of a non-double array through an index sort: `index` and `scratch` hold n words each.
void SortLineByIndex(unsigned char* re, unsigned char* im, int64_t type, ZIACompareFn compare, int64_t start,
                     int64_t n, int64_t s, bool descending, int64_t* index, unsigned char* scratch, double* perm,
                     const ZIARadixRoom& radix) {
  const int64_t width = ZIAElementWidth(type);
  const bool ordered = radix.scratch && !im &&
                       ZIARadixOrder(re + start * width, type, n, s, descending, index, radix.scratch, radix.words);
  CompareFnData d{re + start * width, im ? im + start * width : nullptr, uint8_t(!descending), s};
  if (!ordered) ShellSortFn(n, compare, index, &d, descending);
  for (unsigned char* part : {re, im}) {
    if (!part) continue;
    unsigned char* line = part + start * width;
    for (int64_t k = 0; k < n; ++k) std::memcpy(scratch + k * width, line + k * s * width, size_t(width));
    for (int64_t k = 0; k < n; ++k) std::memcpy(line + k * s * width, scratch + index[k] * width, size_t(width));
  }
  if (perm)
    for (int64_t k = 0; k < n; ++k) perm[start + k * s] = double(index[k] + 1);
}

// x at xDepth; dim is -1 for the first non-singleton dimension. With withPos the permutation is pushed
// on top; x is sorted in place.
int SortArray(ZIAContext* ctx, int64_t xDepth, int64_t dim, bool descending, bool withPos) {
  ZIAOperand x;
  if (!ZIAReadOperand(ctx, xDepth, &x)) return ZIA_ERR_WRONG_TYPE;
  const ZIAAlongDim w = ZIAArrayAlongDim(x.nDims, x.dims, &dim);
  const int64_t n = x.count == 0 ? 0 : w.length;
  const bool isDouble = x.type == ZIA_ELEM_DOUBLE;
  const int64_t permWords = withPos ? ZIANewArrayWords(ZIA_ELEM_DOUBLE, false, x.nDims, x.count) : 0;
  if (int code = ZIACheckStackRoom(ctx, withPos ? ZIA_DESC_WORDS : 0, permWords + (isDouble ? 0 : 2 * n)))
    return code;
  double* perm = nullptr;
  if (withPos) {
    int64_t dims[ZIA_MAX_SIZE_DIMS];
    std::memcpy(dims, x.dims, size_t(ZIAWordsToBytes(x.nDims)));
    if (int code = ZIA_PushDoubleArray(ctx, x.nDims, dims, &perm, nullptr)) return code;
    ++xDepth;
  }
  if (n == 0) return ZIA_OK;
  const int64_t s = w.stride;
  if (perm)
    for (int64_t b = 0; b < w.nOuter; ++b)
      for (int64_t r = 0; r < s; ++r)
        for (int64_t k = 0; k < n; ++k) perm[b * n * s + r + k * s] = double(k + 1);
  const ZIAOperandData data = ZIAOperandDataAt(ctx, xDepth, x);
  int64_t* index = nullptr;
  ZIACompareFn compare = nullptr;
  if (!isDouble) {
    void* temp = nullptr;
    if (int code = ZIA_GetTemporaryStorage(ctx, 2 * n, &temp)) return code;  // room checked above
    index = static_cast<int64_t*>(temp);
    compare = x.type == ZIA_ELEM_SINGLE ? CompareSingleFn : ZIAIntegerCompareFn(x.type);
  }
  auto* re = static_cast<unsigned char*>(data.re);
  auto* im = static_cast<unsigned char*>(data.im);
  const ZIARadixRoom radix = ZIARadixRoomFree(ctx, isDouble ? 0 : 2 * n, n);
  for (int64_t b = 0; b < w.nOuter; ++b) {
    for (int64_t r = 0; r < s; ++r) {
      const int64_t start = b * n * s + r;
      double* line = reinterpret_cast<double*>(re) + start;
      double* linePerm = perm ? perm + start : nullptr;
      if (!isDouble)
        SortLineByIndex(re, im, x.type, compare, start, n, s, descending, index,
                        reinterpret_cast<unsigned char*>(index + n), perm, radix);
      else if (im) ShellSortCplx(line, reinterpret_cast<double*>(im) + start, linePerm, n, s, descending);
      else if (radix.scratch && ZIARadixSortDoubles(line, linePerm, n, s, descending, radix.scratch, radix.words))
        continue;
      else if (linePerm) ShellSort2(line, linePerm, n, s, descending);
      else ShellSort1(line, n, s, descending);
    }
  }
  return ZIA_OK;
}

int RoutineSort(ZIAContext* ctx, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_sort(ctx, a[0], a[1]); }

}  // namespace

ZIARadixRoom ZIARadixRoomFree(ZIAContext* ctx, int64_t reservedWords, int64_t n) {
  int64_t bytes = 0;
  void* start = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &bytes, &start);
  const int64_t need = ZIARadixScratchWords(n), words = bytes / 8 - reservedWords;
  if (n < ZIA_RADIX_MIN || need < 0 || words < need) return {nullptr, 0};
  return {start, words};
}

int MS_sort(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  if (nOut == 0) {  // sorted all the same, so that a value sort refuses fails here too, and dropped
    if (int code = MS_sort(ctx, nIn, 1)) return code;
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  bool descending = false;
  const int64_t nMode = nIn >= 2 && ZIA_IsCharArray(ctx, 0) ? 1 : 0;
  if (nMode)
    if (int code = ReadMode(ctx, 0, &descending)) return code;
  const int64_t nArgs = nIn - nMode, xDepth = nIn - 1;
  const bool withPos = nOut == 2;
  if (ZIAObjIsCollection(ZIADescAt(ctx, xDepth))) {
    if (nArgs >= 3) return ZIA_ERR_TOO_MANY_INPUTS;
    if (nArgs == 2) return ZIA_ERR_WRONG_TYPE;
    // The mode goes below the collection while it sorts, so a failure can put everything back.
    if (nMode) ZIA_SwapObjects(ctx, 2);
    if (int code = ZIAStringSetOnTop(ctx, ZIAStringSetOp::sort, descending, withPos ? 2 : 1)) {
      if (nMode) ZIA_SwapObjects(ctx, 2);
      return code;
    }
    return nMode ? ZIA_RemoveObjects(ctx, withPos ? 2 : 1, 1) : ZIA_OK;
  }
  if (nArgs == 3) return ZIA_ERR_WRONG_ARG_TYPE;  // a third argument must be the mode
  int64_t dim = -1;
  if (nArgs == 2)
    if (int code = ZIAReadDimArg(ctx, nMode, "sort", &dim)) return code;
  if (int code = SortArray(ctx, xDepth, dim, descending, withPos)) return code;
  if (!withPos) return ZIA_RemoveObjects(ctx, 0, nIn - 1);
  ZIA_RemoveObjects(ctx, 1, nIn - 1);
  return ZIA_SwapObjects(ctx, 2);
}

void ZIABindSortRoutines() { ZIA_BindBuiltinRoutine(ZIA_RT_MS_sort, RoutineSort); }
