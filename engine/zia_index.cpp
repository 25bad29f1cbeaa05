// Index normalisation and the size of an indexed selection.
#include "engine/zia_index.h"
#include <algorithm>
#include "engine/zia_convert.h"
#include "engine/zia_vars.h"

namespace {

// True when the value at depth is indexed by calling it or by an overloaded method: a class object, an
// inline function or a function reference, also behind a variable reference.
bool ZIAIndexedByCall(ZIAContext* ctx, int64_t depth) {
  const int64_t* v = ZIADescAt(ctx, depth);
  if (ZIAObjIsVarRef(v)) {
    const int64_t* ref = ZIAPayloadAt(ctx, depth);
    v = ZIAVarMem(ctx) + ref[offsetof(ZIAVarRef, root) / 8] + ref[offsetof(ZIAVarRef, position) / 8];
  }
  if (ZIAObjIsCollection(v)) return ZIAObjKindWord(v) < 0 || ZIAObjKindWord(v) > ZIA_COLL_SEQUENCE;
  return ZIAObjIsBinaryTag(v, ZIA_TAG_INLINE) || ZIAObjIsBinaryTag(v, ZIA_TAG_FUNCTION_REF);
}

inline bool ZIAIsInt64Array(const int64_t* desc, const int64_t* payload) {
  return ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY) && ZIAArrElementType(payload) == ZIA_ELEM_INT64;
}

// Checks that converting the top m index values one after another finds room at every step: a value that
// is not yet int64 or uint64 (nor logical) is replaced by a new array pushed above everything. Stops at
// the first value the conversion refuses by type, where the conversion stops too.
int ZIACheckConversionRoom(ZIAContext* ctx, int64_t m) {
  int64_t used = ctx->dataUsed;
  for (int64_t depth = 0; depth < m; ++depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    int64_t nDims = 2, count = 0;
    if (ZIAObjIsPlainMatrix(desc)) {
      count = ZIAMatrixCount(desc);
    } else if (ZIAObjIsTypedArray(desc)) {
      if (ZIAObjKindWord(desc) == ZIA_TAG_LOGICAL_ARRAY) continue;
      const int64_t* payload = ZIAPayloadAt(ctx, depth);
      const int64_t type = ZIAArrElementType(payload);
      if (ZIAElementIsInteger(type) && ZIAElementWidth(type) == 8) continue;  // re-tagged in place
      const bool floating = type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE || type == ZIA_ELEM_SINGLE ||
                            type == ZIA_ELEM_COMPLEX_SINGLE;
      if (!floating && !ZIAElementIsInteger(type)) return ZIA_OK;
      nDims = ZIAArrNDims(payload);
      count = ZIAArrCount(payload);
    } else {
      return ZIA_OK;
    }
    const int64_t newWords = ZIA_ARRAY_HEADER_WORDS + nDims + count;
    if (ZIA_DESC_WORDS > ctx->descCapacity - ctx->descUsed) return ZIA_ERR_STACK_OVERFLOW;
    if (newWords > ctx->dataCapacity - used) return ZIA_ERR_DATA_OVERFLOW;
    used += newWords - ZIAObjPayloadWords(desc);
  }
  return ZIA_OK;
}

// Mask dimensions against array dimensions, trailing dimensions of 1 ignored on either side.
bool ZIASameDims(int64_t nA, const int64_t* a, int64_t nB, const int64_t* b) {
  const int64_t n = std::max(nA, nB);
  for (int64_t i = 0; i < n; ++i)
    if ((i < nA ? a[i] : 1) != (i < nB ? b[i] : 1)) return false;
  return true;
}

int64_t ZIACountNonzero(const uint8_t* mask, int64_t n) {
  int64_t k = 0;
  for (int64_t i = 0; i < n; ++i) k += mask[i] != 0;
  return k;
}

// Lengths for the colons of an assignment to an empty array, by subscripts. lengths[i] is the count a
// position selects (any for a colon); a position is wide when it is a colon or selects other than one
// element. Where the wide positions are as many as the value's dimensions (trailing 1s dropped, at least
// two), or every position is a colon and the value has no more dimensions, they take those dimensions one
// for one, 1s included: A(:, :, 1) = 1:3 stays a row, A(2, :, :) = M gives the second and third dimensions
// M's rows and columns. Otherwise the value's dimensions other than 1 pair off in order with the wide
// positions, and a colon left over takes 1: A(:, 1, :) = reshape(1:4, [1 1 4]) is a 4-by-1 column. False
// when neither pairs off.
bool ZIAColonsFromValue(int64_t k, uint32_t colonMask, const int64_t* lengths, int64_t nRhsDims,
                        const int64_t* rhsDims, int64_t* colonLengths) {
  const auto isColon = [&](int64_t i) { return ((colonMask >> i) & 1) != 0; };
  int64_t nValueDims = nRhsDims;
  while (nValueDims > 2 && rhsDims[nValueDims - 1] == 1) --nValueDims;
  int64_t nWide = 0;
  for (int64_t i = 0; i < k; ++i) nWide += isColon(i) || lengths[i] != 1;
  const auto valueDim = [&](int64_t j) { return j < nRhsDims ? rhsDims[j] : int64_t(1); };
  if (nWide == nValueDims || (nWide == k && nValueDims <= k)) {
    bool paired = true;
    for (int64_t i = 0, j = 0; i < k && paired; ++i) {
      if (isColon(i))
        colonLengths[i] = valueDim(j++);
      else if (lengths[i] != 1)
        paired = lengths[i] == valueDim(j++);
    }
    if (paired) return true;
  }
  int64_t j = 0;
  auto next = [&]() {  // the value's next dimension other than 1, or -1
    while (j < nRhsDims && rhsDims[j] == 1) ++j;
    return j < nRhsDims ? rhsDims[j++] : int64_t(-1);
  };
  for (int64_t i = 0; i < k; ++i) {
    if (isColon(i)) {
      const int64_t length = next();
      colonLengths[i] = length < 0 ? 1 : length;
    } else if (lengths[i] != 1 && next() != lengths[i]) {
      return false;
    }
  }
  return next() < 0;
}

}  // namespace

int ZIAConvertIndicesToInt(ZIAContext* ctx, int64_t nPositions, uint32_t colonMask, int64_t* outCount,
                           bool checkIndexed) {
  const int64_t m = ZIANonColonCount(nPositions, colonMask);
  if (outCount) *outCount = m;
  if (checkIndexed && ZIAIndexedByCall(ctx, m)) return ZIA_OK;
  if (m >= 2)  // a single conversion checks its own room
    if (int code = ZIACheckConversionRoom(ctx, m)) return code;
  for (int64_t depth = 0; depth < m; ++depth) {
    if (ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_LOGICAL_ARRAY)) continue;
    switch (int code = ZIA_NumToInt(ctx, depth, 8, false, true)) {
      case ZIA_OK: break;
      case ZIA_ERR_WRONG_TYPE: return ZIA_ERR_BAD_INDEX_TYPE;
      case ZIA_ERR_NON_INT_ARG: return ZIA_ERR_NON_INT_INDEX;
      case ZIA_ERR_OUT_OF_RANGE_ARG: return ZIA_ERR_INDEX_RANGE;
      default: return code;
    }
  }
  return ZIA_OK;
}

int ZIAMeasureSelection(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t nRhsDims,
                        const int64_t* rhsDims, int64_t nPositions, uint32_t colonMask, bool sort, bool zeroBase,
                        ZIASelection* out, int64_t* outGrownNDims, int64_t* outGrownDims, uint8_t* outGrown) {
  static constexpr int64_t kEmpty[2] = {0, 0};
  if (!dims || nDims <= 0) {
    dims = kEmpty;
    nDims = 2;
  }
  int64_t k = nPositions;
  const bool lastColon = k >= 1 && k <= 32 && ((colonMask >> (k - 1)) & 1) != 0;
  if (k < 1 || (k >= 2 && k < nDims && !lastColon)) return ZIA_ERR_WRONG_NUM_IND;
  if (k > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  if (k >= 2 && lastColon && k < nDims) {  // the trailing colon covers the remaining dimensions
    if (nDims > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_OUT_OF_RANGE_ARG;
    colonMask |= ((uint32_t(1) << nDims) - 1) & ~((uint32_t(1) << k) - 1);
    k = nDims;
  }
  colonMask &= (uint32_t(1) << k) - 1;
  const int64_t m = ZIANonColonCount(k, colonMask);
  out->nPositions = k;
  out->nonColon = m;
  for (int64_t i = 0; i < k; ++i) {
    out->lists[i] = nullptr;
    out->masks[i] = nullptr;
  }
  const bool growth = outGrownDims != nullptr;
  const bool empty = dims[0] == 0;
  if (empty && !growth && colonMask != 0) {  // nothing to select: the index values are not examined
    out->nDims = 2;
    out->dims[0] = out->dims[1] = 0;
    out->count = 0;
    return ZIA_OK;
  }

  // Payloads of the index values, by depth.
  int64_t* payloads[ZIA_MAX_INDEX_POSITIONS];
  const int64_t* descs[ZIA_MAX_INDEX_POSITIONS];
  int64_t at = ctx->dataUsed;
  for (int64_t depth = 0; depth < m; ++depth) {
    descs[depth] = ZIADescAt(ctx, depth);
    at -= ZIAObjPayloadWords(descs[depth]);
    payloads[depth] = ZIADataStack(ctx) + at;
  }

  int64_t grownN = std::max(nDims, k);
  int64_t grown[ZIA_MAX_INDEX_POSITIONS];
  if (growth) {
    if (grownN > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_OUT_OF_RANGE_ARG;
    for (int64_t i = 0; i < grownN; ++i) grown[i] = i < nDims ? dims[i] : 1;
  }
  int64_t u = 1;
  for (int64_t i = 0; i < nDims; ++i) u *= dims[i];

  int64_t colonLengths[ZIA_MAX_INDEX_POSITIONS];
  bool byValue = false;
  if (growth && empty && rhsDims && k >= 2) {
    int64_t lengths[ZIA_MAX_INDEX_POSITIONS];
    for (int64_t i = 0, seen = 0; i < k; ++i) {
      lengths[i] = 1;
      if ((colonMask >> i) & 1) continue;
      const int64_t depth = m - 1 - seen++;
      int64_t* payload = payloads[depth];
      if (ZIAObjIsBinaryTag(descs[depth], ZIA_TAG_LOGICAL_ARRAY))
        lengths[i] = ZIACountNonzero(static_cast<const uint8_t*>(ZIAArrData(payload)), ZIAArrCount(payload));
      else if (ZIAIsInt64Array(descs[depth], payload))
        lengths[i] = ZIAArrCount(payload);
    }
    byValue = ZIAColonsFromValue(k, colonMask, lengths, nRhsDims, rhsDims, colonLengths);
  }

  int64_t listLength[ZIA_MAX_INDEX_POSITIONS];
  int64_t nonColonSeen = 0;
  for (int64_t i = 0; i < k; ++i) {
    const int64_t length = k == 1 ? u : i < nDims ? dims[i] : 1;
    if ((colonMask >> i) & 1) {
      out->dims[i] = length;
      if (growth && empty && rhsDims) {  // a colon over nothing takes the right-hand side's size
        if (k == 1) {
          int64_t r = 1;
          for (int64_t j = 0; j < nRhsDims; ++j) r *= rhsDims[j];
          out->dims[i] = r;
        } else {
          out->dims[i] = grown[i] = byValue ? colonLengths[i] : i < nRhsDims ? rhsDims[i] : 1;
        }
      }
      continue;
    }
    const int64_t depth = m - 1 - nonColonSeen++;
    const int64_t* desc = descs[depth];
    int64_t* payload = payloads[depth];
    if (ZIAObjIsBinaryTag(desc, ZIA_TAG_LOGICAL_ARRAY)) {
      const int64_t n = ZIAArrCount(payload);
      const int64_t maskN = ZIAArrNDims(payload);
      const int64_t* maskDims = ZIAArrDims(payload);
      if (k == 1 && (maskN > 2 || (maskDims[0] > 1 && maskDims[1] > 1))) {
        if (!ZIASameDims(maskN, maskDims, nDims, dims)) return ZIA_ERR_INCOMP_SIZE_SEL;
      } else if (n != length) {
        return ZIA_ERR_INCOMP_SIZE_SEL;
      }
      auto* mask = static_cast<uint8_t*>(ZIAArrData(payload));
      out->masks[i] = mask;
      out->dims[i] = ZIACountNonzero(mask, n);
      continue;
    }
    if (!ZIAIsInt64Array(desc, payload)) return ZIA_ERR_BAD_INDEX_TYPE;
    const int64_t n = ZIAArrCount(payload);
    const auto* values = static_cast<const int64_t*>(ZIAArrData(payload));
    int64_t lo = 1, hi = 0;
    if (n > 0) lo = hi = values[0];
    for (int64_t j = 1; j < n; ++j) {
      lo = std::min(lo, values[j]);
      hi = std::max(hi, values[j]);
    }
    if (lo < 1) return ZIA_ERR_INDEX_RANGE;
    if (hi > length) {
      if (!growth) return ZIA_ERR_INDEX_RANGE;
      if (k == 1) {  // only vectors and empty arrays grow under a linear index
        if (nDims > 2 || (dims[0] > 1 && dims[1] > 1)) return ZIA_ERR_INDEX_RANGE;
        const bool column = dims[0] > 1;
        grownN = 2;
        grown[0] = column ? hi : 1;
        grown[1] = column ? 1 : hi;
      } else {
        grown[i] = std::max(grown[i], hi);
      }
    }
    out->lists[i] = static_cast<int64_t*>(ZIAArrData(payload));
    listLength[i] = n;
    out->dims[i] = n;
  }

  // Every position is valid and, unless duplicates are dropped below, the selection is countable: the index
  // values may change now. Deletion does not grow, so its distinct positions never exceed their dimension.
  int64_t count = 1;
  if (!sort)
    for (int64_t i = 0; i < k; ++i)
      if (__builtin_mul_overflow(count, out->dims[i], &count)) return ZIA_ERR_OBJ_TOO_LARGE;
  for (int64_t i = 0; i < k; ++i) {
    int64_t* list = out->lists[i];
    if (!list) continue;
    const int64_t n = listLength[i];
    if (sort) {
      std::sort(list, list + n);
      int64_t distinct = 0;
      for (int64_t j = 0; j < n; ++j) {
        if (j > 0 && list[j] == list[j - 1]) continue;
        if (zeroBase) list[distinct] = list[j];
        ++distinct;
      }
      if (zeroBase)
        for (int64_t j = 0; j < distinct; ++j) list[j] -= 1;
      out->dims[i] = distinct;
    } else if (zeroBase) {
      for (int64_t j = 0; j < n; ++j) list[j] -= 1;
    }
  }

  if (sort)
    for (int64_t i = 0; i < k; ++i)
      if (__builtin_mul_overflow(count, out->dims[i], &count)) return ZIA_ERR_OBJ_TOO_LARGE;
  out->nDims = k;
  out->count = count;
  if (growth) {
    bool grew = grownN > nDims;
    for (int64_t i = 0; i < nDims && i < grownN; ++i) grew |= grown[i] > dims[i];
    if (outGrownNDims) *outGrownNDims = grownN;
    std::copy(grown, grown + grownN, outGrownDims);
    if (outGrown) *outGrown = grew ? 1 : 0;
  }
  return ZIA_OK;
}

int ZIAIndexedArraySize(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t nRhsDims,
                        const int64_t* rhsDims, int64_t nPositions, uint32_t colonMask, int64_t* outNDims,
                        int64_t* outDims, int64_t* outCount, int64_t* outNonColon, bool sort,
                        int64_t** indexLists, uint8_t** masks, int64_t* outGrownNDims, int64_t* outGrownDims,
                        uint8_t* outGrown) {
  ZIASelection s;
  if (int code = ZIAMeasureSelection(ctx, nDims, dims, nRhsDims, rhsDims, nPositions, colonMask, sort,
                                     indexLists != nullptr, &s, outGrownNDims, outGrownDims, outGrown))
    return code;
  if (outNDims) *outNDims = s.nDims;
  if (outDims) std::copy(s.dims, s.dims + s.nDims, outDims);
  if (outCount) *outCount = s.count;
  if (outNonColon) *outNonColon = s.nonColon;
  if (indexLists) std::copy(s.lists, s.lists + s.nPositions, indexLists);
  if (masks) std::copy(s.masks, s.masks + s.nPositions, masks);
  return ZIA_OK;
}
