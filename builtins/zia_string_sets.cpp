#include "builtins/zia_string_sets.h"

#include <cstring>

#include "builtins/zia_elementwise.h"
#include "builtins/zia_string_order.h"
#include "engine/zia_collection.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_services.h"
#include "engine/zia_value.h"

namespace {

using Op = ZIAStringSetOp;

// A collection of strings wherever it lies.
struct Operand {
  const int64_t* header = nullptr;
  int64_t* payload = nullptr;
  const int64_t* first = nullptr;  // the first element (past a cell array's size vector)
  int64_t n = 0;                   // strings
  int64_t elementWords = 0;        // words of the elements from `first` on
  int64_t stringWords = 0;         // payload words of the strings
};

// The collection of `header` and `payload` (a descriptor or an element header), counted: a cell array by its size
// vector, which indexing checks (ZIAIndexStrings finds whether the elements are that many strings). 46 for
// anything else, or a size vector that more elements than the payload holds.
int OperandOf(const int64_t* header, int64_t* payload, Operand* out) {
  if (!ZIAObjIsCollection(header)) return ZIA_ERR_WRONG_TYPE;
  const int64_t* first = payload;
  const int64_t* end = payload + ZIAObjPayloadWords(header);
  int64_t n = 0;
  if (ZIAObjKindWord(header) == ZIA_COLL_CELL_ARRAY && first < end) {
    first = ZIAElemNext(first);
    int64_t nDims = 0, dims[ZIA_MAX_DIMS + 1];
    if (ZIAGetCellArrayOrStructFromData(header, payload, ZIA_FILTER_ANY, &nDims, dims, nullptr, nullptr, nullptr) ||
        nDims > ZIA_MAX_DIMS)
      return ZIA_ERR_WRONG_TYPE;
    n = 1;
    for (int64_t d = 0; d < nDims && n > 0; ++d) {
      if (dims[d] > (end - first) / ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_WRONG_TYPE;
      n *= dims[d] > 0 ? dims[d] : 0;
      if (n > (end - first) / ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_WRONG_TYPE;
    }
  } else {
    for (const int64_t* h = first; h < end; h = ZIAElemNext(h)) ++n;
  }
  *out = {header, payload, first, n, end - first, end - first - ZIA_ELEMENT_HEADER_WORDS * n};
  return ZIA_OK;
}

// The shape of a list or cell array (ismember's results take it): a list is 1-by-n.
int ShapeOf(const Operand& x, int64_t* outNDims, int64_t dims[ZIA_MAX_DIMS]) {
  int64_t nDims = 0, count = 0, d[ZIA_MAX_DIMS + 1];
  const bool sized = ZIAObjKindWord(x.header) == ZIA_COLL_CELL_ARRAY;
  if (int code = ZIAGetCellArrayOrStructFromData(x.header, x.payload, ZIA_FILTER_ANY, &nDims, d,
                                                 sized ? nullptr : &count, nullptr, nullptr))
    return code;
  if (nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  std::memcpy(dims, d, size_t(ZIAWordsToBytes(nDims < 2 ? 2 : nDims)));
  *outNDims = nDims < 2 ? 2 : nDims;
  return ZIA_OK;
}

// The rank after the run of strings equal to the one at rank m.
int64_t NextRun(const ZIAStringIndex& x, int64_t m) {
  int64_t next = m + 1;
  while (next < x.n && ZIACompareRanked(x, next, x, m) == 0) ++next;
  return next;
}

// The first rank in b of the string of rank i in a, or -1. *k, a rank of b before which every string orders
// before that one, moves on: calls for ascending ranks i walk b once.
int64_t MatchIn(const ZIAStringIndex& a, int64_t i, const ZIAStringIndex& b, int64_t* k) {
  int order = -1;
  while (*k < b.n && (order = ZIACompareRanked(a, i, b, *k)) > 0) ++*k;
  return *k < b.n && order == 0 ? *k : -1;
}

// The strings named by codes[0 .. count) (of `words` element words; -1: to be counted) as a list: into the block
// `first` hands out when it does, else pushed (room checked by the caller).
void PutStrings(ZIAContext* ctx, const ZIAStringSources& from, const int64_t* codes, int64_t count, int64_t words,
                ZIAOutputBlock* first) {
  if (words < 0) words = ZIAStringListWords(from, codes, count);
  int64_t* block = first ? first->take(ctx, first, words) : nullptr;
  int64_t* list = nullptr;
  if (block) {
    ZIASetObj(block, ZIA_KIND_COLLECTION, words, ZIA_COLL_LIST);
    ZIASetElemKeyId(block, 0);
    list = ZIAElemPayload(block);
  } else {
    ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, words, ZIA_COLL_LIST, &list);
  }
  ZIAGatherStrings(from, codes, count, list);
}

// A 1-by-count row, for the codes in [from, to) (of n in all), of map[code - from] + 1 (without a map, code - from
// + 1); a 0x0 matrix instead of an empty row with emptyAs0x0.
void PushPositions(ZIAContext* ctx, const int64_t* codes, int64_t n, int64_t from, int64_t to, const int64_t* map,
                   bool emptyAs0x0) {
  int64_t count = 0;
  for (int64_t m = 0; m < n; ++m) count += codes[m] >= from && codes[m] < to;
  if (count == 0 && emptyAs0x0) {
    ZIA_PushEmptyArray(ctx);
    return;
  }
  double* row = nullptr;
  ZIA_PushMatrix(ctx, 1, count, &row, nullptr);
  for (int64_t m = 0, k = 0; m < n; ++m)
    if (codes[m] >= from && codes[m] < to) row[k++] = double((map ? map[codes[m] - from] : codes[m] - from) + 1);
}

int64_t OutputsOf(Op op) { return op == Op::sort || op == Op::setdiff || op == Op::ismember ? 2 : 3; }

// The operation on ops[0] (and ops[1]): with onStack they are the top values, which the results replace (read
// from a copy when the results hold strings); otherwise they stay where they lie and the results go on top.
int Run(ZIAContext* ctx, Op op, const Operand* ops, int64_t nOps, bool onStack, bool descending, int64_t nOut,
        ZIAOutputBlock* first) {
  const Operand& a = ops[0];
  const bool two = nOps == 2;
  const int64_t nb = two ? ops[1].n : 0, n = a.n + nb;
  int64_t nDims = 2, dims[ZIA_MAX_DIMS] = {1, a.n};
  int64_t resultWords = a.stringWords + ZIA_ELEMENT_HEADER_WORDS * a.n + 3 * n + 64;
  if (two) resultWords += ops[1].stringWords + ZIA_ELEMENT_HEADER_WORDS * nb;
  if (op == Op::ismember) {
    if (int code = ShapeOf(a, &nDims, dims)) return code;
    resultWords = ZIANewArrayWords(ZIA_ELEM_DOUBLE, false, nDims, a.n) + a.n + 64;
  }
  const bool strings = op != Op::ismember;
  const int64_t aside = onStack && strings ? a.elementWords + (two ? ops[1].elementWords : 0) : 0;
  const int64_t temp = ZIA_STRING_INDEX_WORDS * n + 2 * n + aside;
  if (int code = ZIACheckStackRoom(ctx, 4 * ZIA_DESC_WORDS, resultWords + temp)) return code;
  const ZIARoomChecked checked;  // room checked above: nothing below fails for room
  void* words = nullptr;
  ZIA_GetTemporaryStorage(ctx, temp, &words);
  auto* w = static_cast<int64_t*>(words);
  ZIAStringIndex x{}, y{};
  if (!(two ? ZIAIndexStringPair(a.first, a.n, a.elementWords, ops[1].first, nb, ops[1].elementWords, w, strings, &x,
                                 &y)
            : ZIAIndexStrings(a.first, a.n, a.elementWords, w, descending, &x)))
    return ZIA_ERR_WRONG_TYPE;  // an element is no string
  const int64_t outputs = OutputsOf(op);
  const int64_t keep = nOut < 1 ? 1 : nOut < outputs ? nOut : outputs;
  // Work rows of n words each: the first output's strings by code (ZIAStringSources: ranks), and the positions
  // beside them.
  int64_t* w1 = w + ZIA_STRING_INDEX_WORDS * n;
  int64_t* w2 = w1 + n;
  int64_t count = 0;
  switch (op) {
    case Op::sort:
      for (; count < a.n; ++count) w1[count] = count;
      break;
    case Op::unique:  // w1: the first rank of every run; w2 (for j): each string's run number, by position
      for (int64_t m = 0; m < x.n;) {
        const int64_t next = NextRun(x, m);
        w1[count++] = m;
        if (keep < 3) m = next;
        for (; m < next; ++m) w2[x.sortedPositions[m]] = count;
      }
      break;
    case Op::intersect:
    case Op::setdiff:  // w1: first ranks in a; w2: first positions in b
      for (int64_t i = 0, k = 0; i < x.n; i = NextRun(x, i)) {
        const int64_t at = MatchIn(x, i, y, &k);
        if ((at >= 0) != (op == Op::intersect)) continue;
        w1[count] = i;
        if (at >= 0) w2[count] = y.sortedPositions[at];
        ++count;
      }
      break;
    case Op::ismember:  // w1: by position in a, the first position in b or -1
      for (int64_t m = 0, k = 0; m < x.n; ++m) {
        const int64_t in = MatchIn(x, m, y, &k);
        w1[x.sortedPositions[m]] = in >= 0 ? y.sortedPositions[in] : -1;
      }
      break;
    case Op::unite:  // w1: codes of the distinct strings of both, a's first occurrence where a has it
      for (int64_t i = 0, k = 0; i < x.n || k < y.n;) {
        const int order = i >= x.n ? 1 : k >= y.n ? -1 : ZIACompareRanked(x, i, y, k);
        if (order <= 0) {
          w1[count++] = i;
          i = NextRun(x, i);
          if (order == 0) k = NextRun(y, k);
        } else {
          w1[count++] = a.n + k;
          k = NextRun(y, k);
        }
      }
      break;
  }
  if (onStack) {
    if (aside) {
      int64_t* copy = w2 + n;
      ZIASetStringsAside(&x, a.elementWords, copy);
      if (two) ZIASetStringsAside(&y, ops[1].elementWords, copy + a.elementWords);
    }
    ZIA_RemoveObjects(ctx, 0, nOps);
  }
  const int64_t all = INT64_MAX;
  // The outputs, the deepest first.
  for (int64_t k = keep - 1; k >= 1; --k) {
    switch (op) {
      case Op::sort:
      case Op::unique:
        if (k == 2) PushPositions(ctx, w2, a.n, 1, all, nullptr, true);  // run numbers count from 1
        else PushPositions(ctx, w1, count, 0, all, x.sortedPositions, true);
        break;
      case Op::intersect:
        if (k == 2) PushPositions(ctx, w2, count, 0, all, nullptr, false);
        else PushPositions(ctx, w1, count, 0, all, x.sortedPositions, false);
        break;
      case Op::setdiff: PushPositions(ctx, w1, count, 0, all, x.sortedPositions, false); break;
      case Op::unite:
        if (k == 2) PushPositions(ctx, w1, count, a.n, all, y.sortedPositions, false);
        else PushPositions(ctx, w1, count, 0, a.n, x.sortedPositions, false);
        break;
      case Op::ismember: {
        double* loc = nullptr;
        ZIA_PushDoubleArray(ctx, nDims, dims, &loc, nullptr);
        for (int64_t m = 0; m < a.n; ++m) loc[m] = double(w1[m] + 1);
        break;
      }
    }
  }
  if (op == Op::ismember) {
    uint8_t* tf = nullptr;
    ZIA_PushLogicalArray(ctx, nDims, dims, &tf);
    for (int64_t m = 0; m < a.n; ++m) tf[m] = w1[m] >= 0;
    return ZIA_OK;
  }
  PutStrings(ctx, {&x, two ? &y : nullptr}, w1, count,
             op == Op::sort ? a.elementWords : -1, first);
  return ZIA_OK;
}

}  // namespace

int ZIAStringSetOnTop(ZIAContext* ctx, ZIAStringSetOp op, bool descending, int64_t nOut) {
  const int64_t nOps = op == Op::sort || op == Op::unique ? 1 : 2;
  Operand ops[2];
  for (int64_t k = 0; k < nOps; ++k)
    if (int code = OperandOf(ZIADescAt(ctx, nOps - 1 - k), ZIAPayloadAt(ctx, nOps - 1 - k), &ops[k])) return code;
  return Run(ctx, op, ops, nOps, true, descending, nOut, nullptr);
}

bool ZIAStringsOnStored(ZIAContext* ctx, int64_t op, const int64_t* const* inputs, int64_t nIn,
                        const unsigned char* mode, int64_t modeLength, int64_t nOut, ZIAOutputBlock* first,
                        int* code) {
  Op which = Op::sort;
  switch (op) {
    case ZIA_OP_sort: which = Op::sort; break;
    case ZIA_OP_unique: which = Op::unique; break;
    case ZIA_OP_intersect: which = Op::intersect; break;
    case ZIA_OP_setdiff: which = Op::setdiff; break;
    case ZIA_OP_ismember: which = Op::ismember; break;
    case ZIA_OP_union: which = Op::unite; break;
    default: return false;
  }
  const int64_t nOps = which == Op::sort || which == Op::unique ? 1 : 2;
  if (nIn != nOps || (mode && which != Op::sort) || nOut < 1 || nOut > OutputsOf(which)) return false;
  bool descending = false;
  if (mode && modeLength > 0) {
    if (mode[0] != 'a' && mode[0] != 'd') return false;  // the general path reports it
    descending = mode[0] == 'd';
  }
  Operand ops[2];
  for (int64_t k = 0; k < nOps; ++k) {
    const int64_t* e = inputs[k];
    if (!ZIAObjIsCollection(e) || (ZIAObjKindWord(e) != ZIA_COLL_LIST && ZIAObjKindWord(e) != ZIA_COLL_CELL_ARRAY))
      return false;
    if (OperandOf(e, const_cast<int64_t*>(ZIAElemPayload(e)), &ops[k])) return false;
  }
  *code = Run(ctx, which, ops, nOps, false, descending, nOut, first);
  ZIAStringsReadInPlace += *code == ZIA_OK;
  return true;
}
