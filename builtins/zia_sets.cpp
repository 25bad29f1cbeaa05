// Set operations. unique sorts with the radix sort (the Shell-sort kernels for complex values or when the
// radix sort's scratch does not fit) and keeps the first element of every run of equal values; the other
// five are compositions of unique, sort, concatenation and indexing on the stack, with their position
// outputs worked out on the double rows those steps leave, on copies of their inputs. Collections of strings
// take builtins/zia_string_sets.h instead (unique, union, intersect, setdiff and ismember), with the same
// results as the compositions.
#include "builtins/zia_sets.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "builtins/zia_array_view.h"
#include "builtins/zia_construct.h"
#include "builtins/zia_elementwise.h"
#include "builtins/zia_sort.h"
#include "builtins/zia_string_order.h"
#include "builtins/zia_string_sets.h"
#include "engine/zia_access.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_modulus.h"
#include "engine/zia_radixsort.h"
#include "engine/zia_shellsort.h"
#include "engine/zia_value.h"

namespace {

int PushRow(ZIAContext* ctx, int64_t n, double** out) { return ZIA_PushMatrix(ctx, 1, n, out, nullptr); }

// The doubles of the plain matrix at depth and their count.
double* RowAt(ZIAContext* ctx, int64_t depth, int64_t* outCount) {
  *outCount = ZIAMatrixCount(ZIADescAt(ctx, depth));
  return reinterpret_cast<double*>(ZIAPayloadAt(ctx, depth));
}

int64_t ElementCount(ZIAContext* ctx, int64_t depth) {
  int64_t nDims = 0, dims[16], count = 0;
  if (ZIAShapeOf(ctx, depth, &nDims, dims, &count)) return -1;
  return count;
}

// [j, i, u] -> the first nOut of u, i, j.
int KeepOutputs(ZIAContext* ctx, int64_t nOut, int64_t nMade) {
  const int64_t keep = nOut < 1 ? 1 : nOut;
  return keep < nMade ? ZIA_RemoveObjects(ctx, keep, nMade - keep) : ZIA_OK;
}

// [a, b] -> the list of the elements of both (lists and cell arrays), copied in one pass, else both as
// columns one above the other.
int ConcatSet(ZIAContext* ctx) {
  if (ZIA_IsListOrCellArray(ctx, 0) && ZIA_IsListOrCellArray(ctx, 1)) {
    int64_t aWords = 0, bWords = 0;
    ZIAFirstListElement(ctx, 1, &aWords);
    ZIAFirstListElement(ctx, 0, &bWords);
    int64_t* joined = nullptr;
    if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, aWords + bWords, ZIA_COLL_LIST, &joined)) return code;
    // The new list lies above both operands: they stay where they are.
    std::memcpy(joined, ZIAFirstListElement(ctx, 2, nullptr), size_t(ZIAWordsToBytes(aWords)));
    std::memcpy(joined + aWords, ZIAFirstListElement(ctx, 1, nullptr), size_t(ZIAWordsToBytes(bWords)));
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  if (int code = ZIA_ReshapeArray(ctx, 0, nullptr)) return code;
  ZIA_SwapObjects(ctx, 2);
  if (int code = ZIA_ReshapeArray(ctx, 0, nullptr)) return code;
  ZIA_SwapObjects(ctx, 2);
  return MS_cat(ctx, 2, 1);
}

// [value, positions] -> value(positions), as indexing gives it.
int Select(ZIAContext* ctx) { return MS_extractmat(ctx, 1, 0, 0, 0, 1); }

// Both operands at the top are collections that the string paths take: lists, cell arrays and structures, and
// for ismember's first operand lists and cell arrays alone (its result takes the operand's shape).
bool StringOperandsOnTop(ZIAContext* ctx, bool firstShaped) {
  if (!ZIAIsPlainCollection(ctx, 0) || !ZIAIsPlainCollection(ctx, 1)) return false;
  return !firstShaped || ZIA_IsListOrCellArray(ctx, 1);
}

template <typename T>
T LoadAt(const unsigned char* data, int64_t k) {
  T v;
  std::memcpy(&v, data + k * int64_t(sizeof(T)), sizeof(T));
  return v;
}

// Whether sorted element k and the kept element at `last` differ (every NaN differs).
template <typename T>
bool Differs(const unsigned char* re, int64_t k, int64_t last) {
  return !(LoadAt<T>(re, k) == LoadAt<T>(re, last));
}

// Complex values sort by squared modulus, |real part| and imaginary part, so z and its mirror -conj(z)
// tie and may interleave: each value is matched against every kept value of its run of equal keys, not
// just the last one. Moves the kept values down in place with their positions in i; j gets, at every
// input position, the number of the kept value. Gives the count kept.
template <typename T>
int64_t KeepDistinctComplex(unsigned char* re, unsigned char* im, int64_t n, double* i, double* j) {
  auto sameKey = [&](int64_t a, int64_t b) {
    const T ar = LoadAt<T>(re, a), ai = LoadAt<T>(im, a), br = LoadAt<T>(re, b), bi = LoadAt<T>(im, b);
    return ai == bi && std::fabs(ar) == std::fabs(br) && ZIAModulusOrder(ar, ai, br, bi) == 0;
  };
  int64_t count = 0, runStart = 0;
  for (int64_t k = 0; k < n; ++k) {
    int64_t match = -1;
    if (count > 0 && !sameKey(k, count - 1)) runStart = count;
    for (int64_t q = count - 1; q >= runStart && count > 0; --q) {
      if (LoadAt<T>(re, q) == LoadAt<T>(re, k) && LoadAt<T>(im, q) == LoadAt<T>(im, k)) {
        match = q;
        break;
      }
    }
    const double from = i[k];
    if (match < 0) {
      std::memmove(re + count * int64_t(sizeof(T)), re + k * int64_t(sizeof(T)), sizeof(T));
      std::memmove(im + count * int64_t(sizeof(T)), im + k * int64_t(sizeof(T)), sizeof(T));
      i[count] = from;
      match = count++;
    }
    j[int64_t(from) - 1] = double(match + 1);
  }
  return count;
}

bool SortsAsDoubles(int64_t type) {
  return type == ZIA_ELEM_INT8 || type == ZIA_ELEM_INT16 || type == ZIA_ELEM_INT32 || type == ZIA_ELEM_UINT8 ||
         type == ZIA_ELEM_UINT16 || type == ZIA_ELEM_UINT32;
}

template <typename T>
void CopyIntegersAs(unsigned char* data, double* keys, int64_t n, bool toKeys) {
  if (toKeys) {
    for (int64_t k = 0; k < n; ++k) keys[k] = double(ZIALoadElement<T>(data, k));
  } else {
    for (int64_t k = 0; k < n; ++k) ZIAStoreElement<T>(data, k, T(keys[k]));
  }
}

// The integers of one of the types SortsAsDoubles admits to doubles (toKeys) or back.
void CopyIntegers(int64_t type, unsigned char* data, double* keys, int64_t n, bool toKeys) {
  switch (type) {
    case ZIA_ELEM_INT8: return CopyIntegersAs<int8_t>(data, keys, n, toKeys);
    case ZIA_ELEM_INT16: return CopyIntegersAs<int16_t>(data, keys, n, toKeys);
    case ZIA_ELEM_INT32: return CopyIntegersAs<int32_t>(data, keys, n, toKeys);
    case ZIA_ELEM_UINT8: return CopyIntegersAs<uint8_t>(data, keys, n, toKeys);
    case ZIA_ELEM_UINT16: return CopyIntegersAs<uint16_t>(data, keys, n, toKeys);
    case ZIA_ELEM_UINT32: return CopyIntegersAs<uint32_t>(data, keys, n, toKeys);
    default: return;
  }
}

// The array on top -> [j, i, u]; without withPositions i and j hold no meaning and double data sorts
// without carrying positions.
int UniqueArray(ZIAContext* ctx, bool withPositions) {
  ZIAArrayView x;
  if (!ZIAViewArray(ctx, 0, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t n = x.count;
  if (n == 0) {
    if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, 0)) return code;
    const ZIARoomChecked checked;  // room checked above: the pushes cannot fail
    ZIA_PushEmptyArray(ctx);
    ZIA_PushEmptyArray(ctx);
    return ZIA_RollObjectsN(ctx, 3, 1);
  }
  const bool isDouble = x.type == ZIA_ELEM_DOUBLE || x.type == ZIA_ELEM_COMPLEX_DOUBLE;
  const bool isSingle = x.type == ZIA_ELEM_SINGLE || x.type == ZIA_ELEM_COMPLEX_SINGLE;
  const int64_t w = x.widthBytes;
  const int64_t resultWords = ZIANewArrayWords(isDouble   ? ZIA_ELEM_DOUBLE
                                               : isSingle ? ZIA_ELEM_SINGLE
                                                          : x.type,
                                               x.complex, 2, n) +
                              8;
  if (int code = ZIACheckStackRoom(ctx, 4 * ZIA_DESC_WORDS, 3 * n + resultWords + 16 + (isDouble ? 0 : 2 * n)))
    return code;
  const ZIARoomChecked checked;  // room checked above: the rows pushed below cannot fail
  double *j = nullptr, *i = nullptr;
  PushRow(ctx, n, &j);
  PushRow(ctx, n, &i);
  unsigned char* re = x.data;
  unsigned char* im = x.complex ? x.data + n * w : nullptr;
  int64_t* index = nullptr;
  if (isDouble) {
    if (withPositions || im)  // the complex runs below read them
      for (int64_t k = 0; k < n; ++k) i[k] = double(k + 1);
    auto* dre = reinterpret_cast<double*>(re);
    double* companion = withPositions ? i : nullptr;
    const ZIARadixRoom radix = ZIARadixRoomFree(ctx, 0, n);
    if (im) ShellSortCplx(dre, reinterpret_cast<double*>(im), companion, n, 1, false);
    else if (!(radix.scratch && ZIARadixSortDoubles(dre, companion, n, 1, false, radix.scratch, radix.words))) {
      if (companion) ShellSort2(dre, companion, n, 1, false);
      else ShellSort1(dre, n, 1, false);
    }
  } else if (!im && SortsAsDoubles(x.type)) {
    // Integers of up to 32 bits are doubles exactly: the double kernels sort them, in the room the index
    // sort below would take.
    void* temp = nullptr;
    ZIA_GetTemporaryStorage(ctx, n, &temp);
    auto* keys = static_cast<double*>(temp);
    CopyIntegers(x.type, re, keys, n, true);
    for (int64_t k = 0; k < n; ++k) i[k] = double(k + 1);
    double* companion = withPositions ? i : nullptr;
    const ZIARadixRoom radix = ZIARadixRoomFree(ctx, n, n);
    if (!(radix.scratch && ZIARadixSortDoubles(keys, companion, n, 1, false, radix.scratch, radix.words))) {
      if (companion) ShellSort2(keys, companion, n, 1, false);
      else ShellSort1(keys, n, 1, false);
    }
    CopyIntegers(x.type, re, keys, n, false);
  } else {
    void* temp = nullptr;
    ZIA_GetTemporaryStorage(ctx, 2 * n, &temp);
    index = static_cast<int64_t*>(temp);
    auto* scratch = reinterpret_cast<unsigned char*>(index + n);
    CompareFnData d{re, im, 1, 1};
    const ZIARadixRoom radix = ZIARadixRoomFree(ctx, 2 * n, n);
    if (!(radix.scratch && !im && ZIARadixOrder(re, x.type, n, 1, false, index, radix.scratch, radix.words)))
      ShellSortFn(n, isSingle ? CompareSingleFn : ZIAIntegerCompareFn(x.type), index, &d, false);
    for (unsigned char* part : {re, im}) {
      if (!part) continue;
      std::memcpy(scratch, part, size_t(n * w));
      for (int64_t k = 0; k < n; ++k) std::memcpy(part + k * w, scratch + index[k] * w, size_t(w));
    }
    for (int64_t k = 0; k < n; ++k) i[k] = double(index[k] + 1);
  }
  // Keep the first element of every run, moving the kept ones down in place.
  int64_t count = 0;
  if (im) {
    count = isDouble ? KeepDistinctComplex<double>(re, im, n, i, j) : KeepDistinctComplex<float>(re, im, n, i, j);
  } else if (isDouble && !withPositions) {
    // The distinct values alone: i and j stay unwritten.
    auto* d = reinterpret_cast<double*>(re);
    count = 1;
    for (int64_t k = 1; k < n; ++k)
      if (!(d[k] == d[count - 1])) d[count++] = d[k];
  } else {
    for (int64_t k = 0; k < n; ++k) {
      bool keep = count == 0;
      if (!keep) {
        if (isDouble) keep = Differs<double>(re, k, count - 1);
        else if (isSingle) keep = Differs<float>(re, k, count - 1);
        else keep = std::memcmp(re + k * w, re + (count - 1) * w, size_t(w)) != 0;
      }
      const double from = i[k];
      if (keep) {
        std::memmove(re + count * w, re + k * w, size_t(w));
        i[count] = from;
        ++count;
      }
      j[int64_t(from) - 1] = double(count);
    }
  }
  const bool row = isDouble ? x.nDims == 2 && x.dims[0] == 1 : x.dims[0] == 1;
  const int64_t dims[2] = {row ? 1 : count, row ? count : 1};
  double* iShort = nullptr;
  PushRow(ctx, count, &iShort);
  std::memcpy(iShort, i, size_t(count * 8));
  unsigned char* out = nullptr;
  if (int code = ZIAPushArrayLike(ctx, x, 2, dims, x.complex, &out)) return code;
  std::memcpy(out, re, size_t(count * w));
  if (im) std::memcpy(out + count * w, im, size_t(count * w));
  ZIA_RemoveObjects(ctx, 2, 1);     // the full i
  return ZIA_RemoveObjects(ctx, 3, 1);  // x
}

int Unique3(ZIAContext* ctx, bool withPositions) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (!ZIAObjIsPlainMatrix(desc) && !ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_TYPE;
  return UniqueArray(ctx, withPositions);
}

int RoutineUnique(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_unique(c, a[0]); }
int RoutineUnion(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_union(c, a[0]); }
int RoutineIntersect(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_intersect(c, a[0]); }
int RoutineSetdiff(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_setdiff(c, a[0]); }
int RoutineSetxor(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_setxor(c, a[0]); }
int RoutineIsmember(ZIAContext* c, const int64_t a[ZIA_DISPATCH_MAX_ARGS]) { return MS_ismember(c, a[0]); }

}  // namespace

int MS_unique(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, nullptr)) return code;
  if (ZIAIsPlainCollection(ctx, 0)) return ZIAStringSetOnTop(ctx, ZIAStringSetOp::unique, false, nOut);
  if (int code = Unique3(ctx, nOut >= 2)) return code;
  return KeepOutputs(ctx, nOut, 3);
}

namespace {

// Lists and cell arrays of strings join without a copy of both.
bool UnionOfStrings(ZIAContext* ctx) { return ZIA_IsListOrCellArray(ctx, 0) && ZIA_IsListOrCellArray(ctx, 1); }

int SetUnion(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  if (UnionOfStrings(ctx)) return ZIAStringSetOnTop(ctx, ZIAStringSetOp::unite, false, nOut);
  const int64_t na = ElementCount(ctx, 1);
  if (na < 0) return ZIA_ERR_WRONG_TYPE;
  if (int code = ConcatSet(ctx)) return code;
  if (int code = MS_unique(ctx, nOut >= 2 ? 2 : 1)) return code;
  if (nOut < 2) return ZIA_OK;
  int64_t n = 0, nFromA = 0;
  const double* all = RowAt(ctx, 1, &n);  // [i, u]
  for (int64_t k = 0; k < n; ++k) nFromA += all[k] <= double(na);
  double *ib = nullptr, *ia = nullptr;
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, n + 8)) return code;
  const ZIARoomChecked checked;  // room checked above: the rows pushed below cannot fail
  PushRow(ctx, n - nFromA, &ib);
  PushRow(ctx, nFromA, &ia);
  all = RowAt(ctx, 3, &n);
  for (int64_t k = 0, a = 0, b = 0; k < n; ++k) {
    if (all[k] <= double(na)) ia[a++] = all[k];
    else ib[b++] = all[k] - double(na);
  }
  ZIA_RollObjectsN(ctx, 3, 1);  // [i, ib, ia, u]
  ZIA_RemoveObjects(ctx, 3, 1);
  return KeepOutputs(ctx, nOut, 3);
}

int SetIntersect(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  if (StringOperandsOnTop(ctx, false)) return ZIAStringSetOnTop(ctx, ZIAStringSetOp::intersect, false, nOut);
  if (int code = MS_unique(ctx, 2)) return code;  // [a, Ib, ub]
  ZIA_RollObjectsN(ctx, 3, 1);
  if (int code = MS_unique(ctx, 2)) return code;  // [Ib, ub, Ia, ua]
  const int64_t nA = ElementCount(ctx, 0);
  ZIA_RollObjectsN(ctx, 3, 1);                    // [Ib, Ia, ua, ub]
  if (int code = ConcatSet(ctx)) return code;
  if (int code = MS_sort(ctx, 1, 2)) return code;  // [Ib, Ia, P, s]
  const int64_t tot = ElementCount(ctx, 0);
  if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
  if (int code = MS_unique(ctx, 2)) return code;  // [Ib, Ia, P, s, Is, us]
  ZIA_RemoveObjects(ctx, 0, 1);
  int64_t nIs = 0, h = 0;
  const double* is = RowAt(ctx, 0, &nIs);
  for (int64_t k = 0; k < nIs; ++k) h += k + 1 < nIs ? is[k + 1] != is[k] + 1 : is[k] < double(tot);
  if (int code = ZIACheckStackRoom(ctx, 3 * ZIA_DESC_WORDS, 3 * h + 8)) return code;
  const ZIARoomChecked checked;  // room checked above: the rows pushed below cannot fail
  double* kept = nullptr;
  PushRow(ctx, h, &kept);
  is = RowAt(ctx, 1, &nIs);
  for (int64_t k = 0, m = 0; k < nIs; ++k)
    if (k + 1 < nIs ? is[k + 1] != is[k] + 1 : is[k] < double(tot)) kept[m++] = is[k];
  ZIA_RemoveObjects(ctx, 1, 1);  // [Ib, Ia, P, s, K]
  double *ib = nullptr, *ia = nullptr;
  PushRow(ctx, h, &ib);
  PushRow(ctx, h, &ia);
  int64_t nP = 0, nIa = 0, nIb = 0;
  const double* p = RowAt(ctx, 4, &nP);
  const double* sIa = RowAt(ctx, 5, &nIa);
  const double* sIb = RowAt(ctx, 6, &nIb);
  kept = RowAt(ctx, 2, &h);
  for (int64_t m = 0; m < h; ++m) {
    const int64_t at = int64_t(kept[m]);
    ia[m] = sIa[int64_t(p[at - 1]) - 1];
    ib[m] = sIb[int64_t(p[at]) - nA - 1];
  }
  ZIA_RollObjectsN(ctx, 4, 2);  // [Ib, Ia, P, ib, ia, s, K]
  if (int code = Select(ctx)) return code;
  ZIA_RemoveObjects(ctx, 3, 3);
  return KeepOutputs(ctx, nOut, 3);
}

int SetSetdiff(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  if (nOut > 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
  if (StringOperandsOnTop(ctx, false)) return ZIAStringSetOnTop(ctx, ZIAStringSetOp::setdiff, false, nOut);
  ZIA_SwapObjects(ctx, 2);
  if (int code = MS_unique(ctx, 2)) return code;  // [b, Ia, ua]
  const int64_t m = ElementCount(ctx, 0);
  if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
  ZIA_RollObjectsN(ctx, 4, 1);                     // [Ia, ua, ua, b]
  if (int code = SetIntersect(ctx, 2)) return code;  // [Ia, ua, ic, c]
  ZIA_RemoveObjects(ctx, 0, 1);
  int64_t nIc = 0;
  const double* ic = RowAt(ctx, 0, &nIc);
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, 2 * m + 8)) return code;
  const ZIARoomChecked checked;  // room checked above: the rows pushed below cannot fail
  double* keep = nullptr;
  PushRow(ctx, m, &keep);
  ic = RowAt(ctx, 1, &nIc);
  for (int64_t k = 0; k < m; ++k) keep[k] = 1;
  for (int64_t k = 0; k < nIc; ++k) keep[int64_t(ic[k]) - 1] = 0;
  int64_t nKeep = 0;
  for (int64_t k = 0; k < m; ++k)
    if (keep[k] != 0) keep[nKeep++] = double(k + 1);
  double* positions = nullptr;
  PushRow(ctx, nKeep, &positions);  // [Ia, ua, ic, keep, K]
  int64_t nMask = 0;
  std::memcpy(positions, RowAt(ctx, 1, &nMask), size_t(nKeep * 8));
  ZIA_RemoveObjects(ctx, 1, 2);     // [Ia, ua, K]
  double* ia = nullptr;
  PushRow(ctx, nKeep, &ia);
  int64_t nIa = 0;
  const double* sIa = RowAt(ctx, 3, &nIa);
  positions = RowAt(ctx, 1, &nKeep);
  for (int64_t k = 0; k < nKeep; ++k) ia[k] = sIa[int64_t(positions[k]) - 1];
  ZIA_RollObjectsN(ctx, 3, 2);      // [Ia, ia, ua, K]
  if (int code = Select(ctx)) return code;
  ZIA_RemoveObjects(ctx, 2, 1);
  return KeepOutputs(ctx, nOut, 2);
}

int SetSetxor(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  if (int code = ZIA_PickObjects(ctx, 0, 2)) return code;
  if (int code = SetIntersect(ctx, 1)) return code;  // [a, b, c]
  if (int code = ZIA_PickObjects(ctx, 0, 2)) return code;
  if (int code = SetSetdiff(ctx, 2)) return code;    // [a, b, c, ib, db]
  if (int code = ZIA_PickObjects(ctx, 4, 1)) return code;
  if (int code = ZIA_PickObjects(ctx, 3, 1)) return code;
  if (int code = SetSetdiff(ctx, 2)) return code;    // [a, b, c, ib, db, ia, da]
  ZIA_RollObjectsN(ctx, 3, 1);                       // [.., ib, ia, da, db]
  if (int code = SetUnion(ctx, 1)) return code;
  ZIA_RemoveObjects(ctx, 3, 3);
  return KeepOutputs(ctx, nOut, 3);
}

int SetIsmember(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  if (StringOperandsOnTop(ctx, true)) return ZIAStringSetOnTop(ctx, ZIAStringSetOp::ismember, false, nOut);
  int64_t nDims = 0, dims[16], nx = 0;
  if (ZIAShapeOf(ctx, 1, &nDims, dims, &nx)) return ZIA_ERR_WRONG_TYPE;
  const bool withLoc = nOut >= 2;
  ZIA_SwapObjects(ctx, 2);
  if (int code = MS_unique(ctx, 3)) return code;  // [s, J, I, ux]
  ZIA_RemoveObjects(ctx, 1, 1);
  const int64_t nu = ElementCount(ctx, 0);
  ZIA_RollObjectsN(ctx, 3, 1);                     // [J, ux, s]
  if (int code = SetIntersect(ctx, withLoc ? 3 : 2)) return code;  // [J, (ib,) ia, c]
  ZIA_RemoveObjects(ctx, 0, 1);
  const int64_t jDepth = withLoc ? 2 : 1;
  if (int code = ZIACheckStackRoom(ctx, 3 * ZIA_DESC_WORDS, nu + 2 * nx + 16)) return code;
  const ZIARoomChecked checked;  // room checked above: the rows pushed below cannot fail
  double* l = nullptr;
  PushRow(ctx, nu, &l);  // zero-filled below
  for (int64_t k = 0; k < nu; ++k) l[k] = 0;
  int64_t nIa = 0, nIb = 0;
  const double* ia = RowAt(ctx, 1, &nIa);
  const double* ib = withLoc ? RowAt(ctx, 2, &nIb) : nullptr;
  for (int64_t m = 0; m < nIa; ++m) l[int64_t(ia[m]) - 1] = ib ? ib[m] : 1;
  double* loc = nullptr;
  if (withLoc) ZIA_PushDoubleArray(ctx, nDims, dims, &loc, nullptr);
  uint8_t* tf = nullptr;
  ZIA_PushLogicalArray(ctx, nDims, dims, &tf);
  const int64_t extra = withLoc ? 3 : 2;
  int64_t nJ = 0, nL = 0;
  const double* jRow = RowAt(ctx, jDepth + extra, &nJ);
  l = RowAt(ctx, extra - 1, &nL);
  for (int64_t k = 0; k < nx; ++k) {
    const double v = l[int64_t(jRow[k]) - 1];
    if (loc) loc[k] = v;
    tf[k] = v > 0;
  }
  ZIA_RemoveObjects(ctx, withLoc ? 2 : 1, jDepth + 2);
  return ZIA_OK;
}

// The compositions run on copies of their two inputs: whatever step fails (lack of room above all), the
// stack is cut back to the inputs as they were, so the host can grow the block and run the instruction again.
int OnCopies(ZIAContext* ctx, int64_t nOut, int (*composition)(ZIAContext*, int64_t)) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  // The string paths change nothing before their last failure point: no copies needed.
  const bool stringPath = composition == SetIsmember ? StringOperandsOnTop(ctx, true)
                          : composition == SetIntersect || composition == SetSetdiff ? StringOperandsOnTop(ctx, false)
                          : composition == SetUnion                                  ? UnionOfStrings(ctx)
                                                                                     : false;
  if (stringPath) return composition(ctx, nOut);
  const int64_t descBefore = ctx->descUsed;
  if (int code = ZIA_PickObjects(ctx, 0, 2)) return code;
  const int code = composition(ctx, nOut);
  const int64_t above = (ctx->descUsed - descBefore) / ZIA_DESC_WORDS;
  if (code) {
    if (above > 0) ZIA_RemoveObjects(ctx, 0, above);
    return code;
  }
  return ZIA_RemoveObjects(ctx, above, 2);
}

}  // namespace

int MS_union(ZIAContext* ctx, int64_t nOut) { return OnCopies(ctx, nOut, SetUnion); }
int MS_intersect(ZIAContext* ctx, int64_t nOut) { return OnCopies(ctx, nOut, SetIntersect); }
int MS_setdiff(ZIAContext* ctx, int64_t nOut) { return OnCopies(ctx, nOut, SetSetdiff); }
int MS_setxor(ZIAContext* ctx, int64_t nOut) { return OnCopies(ctx, nOut, SetSetxor); }
int MS_ismember(ZIAContext* ctx, int64_t nOut) { return OnCopies(ctx, nOut, SetIsmember); }

void ZIABindSetRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_unique, RoutineUnique},
      {ZIA_RT_MS_union, RoutineUnion},
      {ZIA_RT_MS_intersect, RoutineIntersect},
      {ZIA_RT_MS_setdiff, RoutineSetdiff},
      {ZIA_RT_MS_setxor, RoutineSetxor},
      {ZIA_RT_MS_ismember, RoutineIsmember},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
