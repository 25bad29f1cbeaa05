// Function application: deal, fun2str, isfun, and the resumable rows apply, map and cellfun, which set up a
// call of their function argument, return to the interpreter and are called again when it has returned. All
// their state between calls lies on the stack above their arguments.
#include "builtins/zia_funapply.h"

#include "builtins/zia_scalar_results.h"

#include <algorithm>
#include <cstring>

#include "compiler/zia_feval.h"
#include "compiler/zia_library.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

int MS_deal(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nOut == -1) {
    if (nIn == 0) return ZIA_PushVoid(ctx);
    nOut = 1;
  }
  if (nIn == 1) {
    if (nOut == 0) return ZIA_RemoveObjects(ctx, 0, 1);
    // Room for all the copies first, so that a failure leaves the input alone.
    const int64_t copies = nOut - 1;
    const int64_t words = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
    if (copies > 0 && words > 0 && copies > (ctx->dataCapacity - ctx->dataUsed) / words) return ZIA_ERR_DATA_OVERFLOW;
    if (copies > (ctx->descCapacity - ctx->descUsed) / ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
    for (int64_t i = 0; i < copies; ++i)
      if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
    return ZIA_OK;
  }
  if (nOut > nIn) return ZIA_ERR_TOO_MANY_OUTPUTS;
  ZIA_RemoveObjects(ctx, 0, nIn - nOut);
  return ZIA_SwapObjects(ctx, nOut);  // the first input deepest becomes the first output on top
}

int MS_fun2str(ZIAContext* ctx) {
  const int64_t* f = ZIADescAt(ctx, 0);
  const char* text = nullptr;
  int64_t length = 0;
  if (ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE)) {
    if (int code = ZIAGetInline(ctx, 0, nullptr, &text, &length, nullptr)) return code;
    if (!text || length <= 0) return ZIA_ERR_WRONG_TYPE;
  } else if (ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF)) {
    ZIAGetFunctionRefName(ZIAPayloadAt(ctx, 0), &text, &length);
  } else {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  // The text is copied above the value before the value goes (it lies in the value's payload).
  uint16_t* units = nullptr;
  const int64_t dims[2] = {length > 0 ? 1 : 0, length};
  if (int code = ZIA_PushCharArray(ctx, 2, dims, &units)) return code;
  text = nullptr;
  if (ZIAObjIsBinaryTag(ZIADescAt(ctx, 1), ZIA_TAG_INLINE))
    ZIAGetInline(ctx, 1, nullptr, &text, &length, nullptr);
  else
    ZIAGetFunctionRefName(ZIAPayloadAt(ctx, 1), &text, &length);
  for (int64_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(text[i]);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_isfun(ZIAContext* ctx) {
  const int64_t* f = ZIADescAt(ctx, 0);
  const bool isFun = ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE) || ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF);
  ZIA_RemoveObjects(ctx, 0, 1);
  return ZIA_PushBoolean(ctx, isFun);
}

// --- apply --------------------------------------------------------------------------------------------------

namespace {

constexpr int64_t kMaxApplyOutputs = 256;
constexpr int64_t kMaxOutputCount = 65536;

// Library of the running frame, where names and methods are looked up.
int64_t CurrentLibrary(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
}

bool IsListOrCell(const int64_t* d) {
  return ZIAObjIsCollection(d) && (ZIAObjKindWord(d) == ZIA_COLL_LIST || ZIAObjKindWord(d) == ZIA_COLL_CELL_ARRAY);
}
bool IsStructure(const int64_t* d) { return ZIAObjIsCollection(d) && ZIAObjKindWord(d) == ZIA_COLL_STRUCT; }

// First call of apply(fun, inputs[, count][, named]): checks everything before changing anything.
int StartApply(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 2 || nIn > 4) return ZIA_ERR_INCORRECT_NARGIN;
  const bool named = (nIn == 4) || (nIn == 3 && IsStructure(ZIADescAt(ctx, 0)));
  if (nIn == 4 && !IsStructure(ZIADescAt(ctx, 0))) return ZIA_ERR_WRONG_ARG_TYPE;
  const bool counted = nIn - (named ? 1 : 0) == 3;
  const int64_t inputsDepth = nIn - 2;
  if (!IsListOrCell(ZIADescAt(ctx, inputsDepth))) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t k = -1;
  if (counted) {
    double v = 0;
    const int64_t countDepth = named ? 1 : 0;
    if (int code = ZIA_GetReal(ctx, countDepth, &v)) return code;
    if (!(v >= 0 && v <= double(kMaxOutputCount)) || v != double(int64_t(v))) return ZIA_ERR_OUT_OF_RANGE_ARG;
    k = int64_t(v);
  }
  // Room for the spread: the elements take no more room than the list, plus descriptors and named pairs.
  int64_t nElements = 0, nFields = 0;
  int64_t* first = nullptr;
  if (int code = ZIA_GetList(ctx, inputsDepth, &nElements, &first)) return code;
  if (named)
    if (int code = ZIA_GetList(ctx, 0, &nFields, &first)) return code;
  const int64_t payloadWords = ZIAObjPayloadWords(ZIADescAt(ctx, inputsDepth)) +
                               (named ? ZIAObjPayloadWords(ZIADescAt(ctx, 0)) + 2 * nFields : 0);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * (nElements + 2 * nFields + 1), payloadWords)) return code;

  // [fun inputs count? named?] -> [fun named? a1 .. an]
  if (counted) ZIA_RemoveObjects(ctx, named ? 1 : 0, 1);
  if (named) ZIA_RollObjectsN(ctx, 2, 1);  // the structure below the inputs
  int64_t n = 0;
  if (int code = ZIA_ExplodeList(ctx, &n)) return code;
  if (named) {
    int64_t fields = 0;
    ZIA_GetList(ctx, n, &fields, &first);
    for (int64_t i = 1; i <= fields; ++i) {
      int64_t key = 0;
      const int64_t structDepth = n + 2 * (i - 1);
      int code = ZIA_GetFieldKey(ctx, structDepth, i, &key);
      if (!code) code = ZIA_PushKey(ctx, key);
      if (!code) code = ZIA_PushFieldFromStruct(ctx, structDepth + 1, key);
      if (code) return code;
    }
    ZIA_RemoveObjects(ctx, n + 2 * fields, 1);
    n += 2 * fields;
  }

  const int64_t library = CurrentLibrary(ctx);
  if (k < 0) {
    int64_t classKey = 0;
    for (int64_t d = n - 1; d >= 0 && !classKey; --d)
      if (ZIAObjIsClassObject(ZIADescAt(ctx, d))) classKey = ZIAObjKindWord(ZIADescAt(ctx, d));
    int64_t declaredIn = 0, declaredOut = 0;
    if (int code = ZIA_GetObjectNarg(ctx, n, classKey, library, &declaredIn, &declaredOut)) return code;
    k = std::min(declaredOut, kMaxApplyOutputs);
    if (k == 0 && nOut == 1) k = 1;
  }
  // Counts the function refuses are tried again with one output less, down to none. A user function's frame
  // refuses too many outputs with 126, which counts as such a refusal.
  for (;;) {
    const int code = ZIA_ExecUFnFromXFn(ctx, n, n, k, true);
    const bool refused = code == ZIA_ERR_INCORRECT_NARGIN || code == ZIA_ERR_INCORRECT_NARGOUT ||
                         code == ZIA_ERR_TOO_MANY_OUTPUTS;
    if (!refused || k == 0) return code;
    --k;
  }
}

// Resumed apply: the r results (first on top) become one list, first output first, replacing the function.
int FinishApply(ZIAContext* ctx, int64_t r, int64_t nOut) {
  if (r > (ctx->dataCapacity - ctx->dataUsed) / ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_DATA_OVERFLOW;
  if (ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  ZIA_SwapObjects(ctx, r);
  if (int code = ZIA_MakeList(ctx, r, false, nullptr, 0)) return code;
  ZIA_RemoveObjects(ctx, 1, 1);
  return nOut == 0 ? ZIA_RemoveObjects(ctx, 0, 1) : ZIA_OK;
}

}  // namespace

int XF_Apply(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return nIn >= 0 ? StartApply(ctx, nIn, nOut) : FinishApply(ctx, -1 - nIn, nOut);
}

// --- map and cellfun ----------------------------------------------------------------------------------------
//
// Stack between calls, deepest first: fun, c1 .. cm, the outputs, the state row. The outputs are, for map, one
// list per requested output (one when the count is open, none for 0); for cellfun the accumulator (an empty
// double until the first result). The state row is a double row: the number of results taken, the element
// count N, m, the counting-mode flag (map with an open count after a void result), then for each collection
// the word offset of its next element in its payload, so that a step costs the same at any element.
//
// A step either succeeds (a call set up, or the results left) or leaves the stack as it found it: repeated
// after the block has grown, it calls the function once per element and stores each result once.

namespace {

enum StateWord : int64_t { kTaken, kCount, kCollections, kCounting, kCursors };
constexpr int64_t kMaxCursors = 64;      // collections beyond these are walked from their start
constexpr int64_t kMaxMapOutputs = 256;  // results a step can take back
constexpr int64_t kSavedWords = 16;      // a discarded or stored result kept for taking back

struct MapState {
  bool cellfun;
  int64_t k;         // map: requested outputs, -1 open; cellfun: 1
  int64_t nOutputs;  // objects between the collections and the state row
  int64_t m, n, taken;
  bool counting;
};

double* StateRow(ZIAContext* ctx, int64_t depth) { return reinterpret_cast<double*>(ZIAPayloadAt(ctx, depth)); }

int64_t OutputObjects(bool cellfun, int64_t k) { return cellfun ? 1 : (k == 0 ? 0 : (k < 0 ? 1 : k)); }

MapState ReadState(ZIAContext* ctx, int64_t depth, bool cellfun, int64_t k) {
  const double* st = StateRow(ctx, depth);
  return MapState{cellfun, k, OutputObjects(cellfun, k), int64_t(st[kCollections]), int64_t(st[kCount]),
                  int64_t(st[kTaken]), st[kCounting] != 0};
}

// Element count of a collection argument (a structure counts 1) and the word offset of its first element;
// 46 for anything else.
int CollectionCount(ZIAContext* ctx, int64_t depth, int64_t* outCount, int64_t* outFirstOffset) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (!ZIAObjIsCollection(d) || uint64_t(ZIAObjKindWord(d)) > ZIA_COLL_STRUCT_ARRAY) return ZIA_ERR_WRONG_TYPE;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 2], count = 0;
  int64_t* first = nullptr;
  if (ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_ANY, &nDims, dims, &count, nullptr, &first))
    return ZIA_ERR_WRONG_TYPE;
  *outCount = count;
  *outFirstOffset = first ? first - ZIAPayloadAt(ctx, depth) : 0;
  return ZIA_OK;
}

// Cursor words of the state row: the word offset of the next element, or one of these.
constexpr double kOnlyElement = -1;  // a collection of one element (or a structure) gives it every time
constexpr double kByIndex = -2;      // a structure array or a collection past the cursors: element by index

// The cursor word a collection starts with.
double FirstCursor(ZIAContext* ctx, int64_t depth, int64_t j) {
  int64_t count = 0, first = 0;
  if (CollectionCount(ctx, depth, &count, &first)) return kOnlyElement;
  if (count == 1) return kOnlyElement;
  const int64_t kind = ZIAObjKindWord(ZIADescAt(ctx, depth));
  return j < kMaxCursors && (kind == ZIA_COLL_LIST || kind == ZIA_COLL_CELL_ARRAY) ? double(first) : kByIndex;
}

// Moves the top object into the list at `depth` as its last element. The objects between them are moved up
// by the element header, so the cost does not depend on the list's length. 3 (nothing changed) without room.
int AppendTopInto(ZIAContext* ctx, int64_t depth) {
  if (ctx->dataCapacity - ctx->dataUsed < ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_DATA_OVERFLOW;
  const int64_t* top = ZIADescAt(ctx, 0);
  const int64_t flags = ZIAObjFlags(top), kindWord = ZIAObjKindWord(top), valueWords = ZIAObjPayloadWords(top);
  const int64_t aboveWords = ZIAPayloadWordsAbove(ctx, depth - 1);
  int64_t* end = ZIADataStack(ctx) + ctx->dataUsed - aboveWords;  // the list's payload ends here
  std::rotate(end, end + aboveWords - valueWords, end + aboveWords);  // the value first, then the others
  std::memmove(end + ZIA_ELEMENT_HEADER_WORDS, end, size_t(ZIAWordsToBytes(aboveWords)));
  ZIASetObj(end, flags, valueWords, kindWord);
  ZIASetElemKeyId(end, 0);
  ctx->dataUsed += ZIA_ELEMENT_HEADER_WORDS;
  ctx->descUsed -= ZIA_DESC_WORDS;
  ZIADescAt(ctx, depth - 1)[ZIA_OBJ_SIZE] += ZIA_ELEMENT_HEADER_WORDS + valueWords;
  return ZIA_OK;
}

// The inverse of AppendTopInto: the last element (of valueWords payload words) of the list at `depth` (1 or
// more) becomes the top object again.
void TakeLastFrom(ZIAContext* ctx, int64_t depth, int64_t valueWords) {
  int64_t* listDesc = ZIADescAt(ctx, depth);
  const int64_t betweenWords = ZIAPayloadWordsAbove(ctx, depth - 1);
  int64_t* header = ZIADataStack(ctx) + ctx->dataUsed - betweenWords - valueWords - ZIA_ELEMENT_HEADER_WORDS;
  const int64_t flags = ZIAObjFlags(header), kindWord = ZIAObjKindWord(header);
  listDesc[ZIA_OBJ_SIZE] -= ZIA_ELEMENT_HEADER_WORDS + valueWords;
  std::memmove(header, header + ZIA_ELEMENT_HEADER_WORDS, size_t(ZIAWordsToBytes(valueWords + betweenWords)));
  std::rotate(header, header + valueWords, header + valueWords + betweenWords);  // the others first
  ctx->dataUsed -= ZIA_ELEMENT_HEADER_WORDS;
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, flags, valueWords, kindWord);
  ctx->descUsed += ZIA_DESC_WORDS;
}

// A small object kept in native memory for as long as one step runs, to be pushed back word for word.
struct SavedObject {
  bool held = false;
  int64_t desc[ZIA_DESC_WORDS];
  int64_t payload[kSavedWords];
};
void SaveTop(ZIAContext* ctx, SavedObject* s) {
  const int64_t* d = ZIADescAt(ctx, 0);
  s->held = ZIAObjPayloadWords(d) <= kSavedWords;
  if (!s->held) return;
  std::memcpy(s->desc, d, sizeof s->desc);
  std::memcpy(s->payload, ZIAPayloadAt(ctx, 0), size_t(ZIAWordsToBytes(ZIAObjPayloadWords(d))));
}
void PushSaved(ZIAContext* ctx, const SavedObject& s) {
  if (!s.held) return;
  int64_t* payload = nullptr;
  if (ZIAReserveObject(ctx, ZIAObjFlags(s.desc), ZIAObjPayloadWords(s.desc), ZIAObjKindWord(s.desc), &payload))
    return;
  std::memcpy(payload, s.payload, size_t(ZIAWordsToBytes(ZIAObjPayloadWords(s.desc))));
}

// Pushes the arguments of the next call and sets it up; the cursors move once it is set up. On failure the
// arguments are gone again and the state row is as it was.
int CallNext(ZIAContext* ctx, const MapState& s) {
  const int64_t cDepth = s.nOutputs + s.m;  // every collection lies here once the arguments before it are pushed
  const int64_t nCursors = s.cellfun ? 1 : std::min(s.m, kMaxCursors);
  double moved[kMaxCursors];
  for (int64_t j = 0; j < s.m; ++j) {
    int code = ZIA_OK;
    const double cursor = StateRow(ctx, j)[kCursors + j];
    if (s.cellfun && j > 0) {
      code = ZIA_PickObjects(ctx, cDepth, 1);
    } else if (cursor >= 0) {
      const int64_t* element = ZIAPayloadAt(ctx, cDepth) + int64_t(cursor);
      if (j < kMaxCursors) moved[j] = cursor + double(ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(element));
      code = ZIA_PushObject(ctx, element);
    } else {
      code = ZIA_PushElFromList(ctx, cDepth, cursor == kOnlyElement ? 1 : s.taken + 1);
    }
    if (code) {
      ZIA_RemoveObjects(ctx, 0, j);
      return code;
    }
  }
  double* state = StateRow(ctx, s.m);
  double kept[kMaxCursors];
  for (int64_t j = 0; j < nCursors; ++j) {
    kept[j] = state[kCursors + j];
    if (kept[j] >= 0) state[kCursors + j] = moved[j];
  }
  const int64_t funDepth = s.m + 1 + s.nOutputs + s.m;
  if (int code = ZIA_ExecUFnFromXFn(ctx, funDepth, s.m, s.cellfun ? 1 : s.k, true)) {
    state = StateRow(ctx, s.m);
    for (int64_t j = 0; j < nCursors; ++j) state[kCursors + j] = kept[j];
    ZIA_RemoveObjects(ctx, 0, s.m);
    return code;
  }
  return ZIA_OK;
}

// Replaces the placeholder at depth 2 (below the state row and the result) by a zero accumulator of the
// result's class with the dimensions of c1.
int CreateAccumulator(ZIAContext* ctx, const MapState& s, const ZIAScalarResult& r) {
  const int64_t c1Depth = 2 + s.m;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 2], count = 0;
  if (int code = ZIA_GetArraySize(ctx, c1Depth, &nDims, dims, &count)) return code;
  if (nDims < 2) nDims = 2;
  if (int code = ZIAPushResultArray(ctx, nDims, dims, r)) return code;
  ZIA_RemoveObjects(ctx, 3, 1);  // the placeholder
  return ZIA_RollObjectsN(ctx, 3, 2);
}

// What one step took from the results, so that it can be given back.
struct Taken {
  int64_t appended = 0;  // results moved into output lists
  int64_t sizes[kMaxMapOutputs];
  bool switchedToCounting = false;
  bool createdAccumulator = false;
  unsigned char replaced[16];  // the accumulator element the cellfun result overwrote
  int64_t discarded = 0;
  SavedObject saved;  // the discarded result (at most one) or the stored cellfun result
};

// Takes the r results on top into the outputs; the state row's count of results taken goes up by one.
int TakeResults(ZIAContext* ctx, MapState& s, int64_t r, Taken* t) {
  if (s.cellfun) {
    if (r != 1 || ZIAObjIsVoid(ZIADescAt(ctx, 0))) return ZIA_ERR_TOO_MANY_OUTPUTS;
    ZIAScalarResult value;
    if (int code = ZIAReadScalarResult(ctx, 0, &value)) return code;
    int64_t width = 0;
    if (ZIAResultArrayKind(ctx, 2, &width) < 0) {
      if (int code = CreateAccumulator(ctx, s, value)) return code;
      t->createdAccumulator = true;
    }
    if (int code = ZIAStoreScalarResult(ctx, 2, value, s.taken, s.n, t->replaced)) {
      if (t->createdAccumulator) {
        ZIA_RemoveObjects(ctx, 2, 1);
        ZIA_PushEmptyArray(ctx);  // room: the accumulator just left
        ZIA_RollObjectsN(ctx, 3, 2);
      }
      return code;
    }
    SaveTop(ctx, &t->saved);
    ZIA_RemoveObjects(ctx, 0, 1);
    t->discarded = 1;
  } else if (s.k >= 1 || (s.k < 0 && !s.counting && r == 1 && !ZIAObjIsVoid(ZIADescAt(ctx, 0)))) {
    const int64_t lists = s.nOutputs;
    if (r < 1) return ZIA_ERR_TOO_MANY_OUTPUTS;
    if (r > kMaxMapOutputs) return ZIA_ERR_TOO_MANY_OUTPUTS;
    if (ctx->dataCapacity - ctx->dataUsed < ZIA_ELEMENT_HEADER_WORDS * r) return ZIA_ERR_DATA_OVERFLOW;
    for (int64_t j = 1; j <= r && j <= lists; ++j) {
      t->sizes[j - 1] = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
      AppendTopInto(ctx, (r - j + 1) + 1 + (lists - j));
      ++t->appended;
    }
  } else {
    // No list to fill: an open count switches to counting at a void result or none; results are dropped.
    if (s.k < 0 && !s.counting) t->switchedToCounting = true;
    if (r == 1) SaveTop(ctx, &t->saved);
    t->discarded = r;
    ZIA_RemoveObjects(ctx, 0, r);
  }
  double* state = StateRow(ctx, 0);
  state[kTaken] += 1;
  if (t->switchedToCounting) state[kCounting] = 1;
  s = ReadState(ctx, 0, s.cellfun, s.k);
  return ZIA_OK;
}

// Puts back what TakeResults took.
void GiveBackResults(ZIAContext* ctx, const MapState& s, const Taken& t) {
  double* state = StateRow(ctx, 0);
  state[kTaken] -= 1;
  if (t.switchedToCounting) state[kCounting] = 0;
  if (t.createdAccumulator) {
    ZIA_RemoveObjects(ctx, 1, 1);
    ZIA_PushEmptyArray(ctx);  // room: the accumulator just left
    ZIA_RollObjectsN(ctx, 2, 1);
  } else if (s.cellfun) {
    int64_t width = 0;
    const int kind = ZIAResultArrayKind(ctx, 1, &width);
    const ZIAResultSlot slot = ZIAResultSlotAt(ctx, 1, kind, width, s.taken - 1, s.n);
    std::memcpy(slot.re, t.replaced, size_t(slot.width));
    if (slot.im) std::memcpy(slot.im, t.replaced + 8, size_t(slot.width));
  }
  for (int64_t j = t.appended; j >= 1; --j) {
    const int64_t before = t.appended - j;  // results already given back, on top
    TakeLastFrom(ctx, before + 1 + (s.nOutputs - j), t.sizes[j - 1]);
  }
  if (t.discarded == 1) PushSaved(ctx, t.saved);
}

// The last step: the outputs replace the arguments. Room is checked before anything changes.
int FinishMap(ZIAContext* ctx, const MapState& s) {
  const int64_t all = s.m + 1 + s.nOutputs + 1;
  if (s.cellfun) {
    ZIA_RemoveObjects(ctx, 0, 1);
    int64_t width = 0;
    if (ZIAResultArrayKind(ctx, 0, &width) <= 1) {
      // Complex accumulators lose an imaginary part that is zero throughout.
      double *re = nullptr, *im = nullptr;
      float *fre = nullptr, *fim = nullptr;
      int64_t count = 0;
      bool real = true;
      if (ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im) == ZIA_OK && im) {
        for (int64_t i = 0; i < count && real; ++i) real = im[i] == 0.0;
      } else if (ZIA_GetSingleArray(ctx, 0, nullptr, nullptr, &count, &fre, &fim) == ZIA_OK && fim) {
        for (int64_t i = 0; i < count && real; ++i) real = fim[i] == 0.0f;
      }
      if (real) ZIA_RealPart(ctx);
    }
    return ZIA_RemoveObjects(ctx, 1, s.m + 1);
  }
  if (s.k == 0 || (s.k < 0 && s.counting)) {
    if (s.k < 0 && ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
    ZIA_RemoveObjects(ctx, 0, all);
    const ZIARoomChecked checked;  // the void's room is checked above
    return s.k < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
  }
  // A cell array argument of N elements gives its dimensions to the outputs (the first such argument).
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 2];
  for (int64_t j = s.m; j >= 1; --j) {
    const int64_t depth = 1 + s.nOutputs + (s.m - j);
    if (ZIAObjKindWord(ZIADescAt(ctx, depth)) != ZIA_COLL_CELL_ARRAY) continue;
    int64_t count = 0, jDims = 0, jDimWords[ZIA_MAX_DIMS + 2];
    if (ZIA_GetArraySize(ctx, depth, &jDims, jDimWords, &count) == ZIA_OK && count == s.n) {
      nDims = jDims;
      std::memcpy(dims, jDimWords, size_t(ZIAWordsToBytes(jDims)));
    }
  }
  if (nDims > 0 && ctx->dataCapacity - ctx->dataUsed <
                       s.nOutputs * (ZIA_ELEMENT_HEADER_WORDS + ZIA_ARRAY_HEADER_WORDS + nDims + 1))
    return ZIA_ERR_DATA_OVERFLOW;
  ZIA_RemoveObjects(ctx, 0, 1);
  for (int64_t j = 0; j < s.nOutputs && nDims > 0; ++j) {
    ZIA_RollObjectsN(ctx, s.nOutputs, 1);  // the first list still to do comes to the top
    if (int code = ZIA_ReshapeCellArray(ctx, nDims, dims)) return code;
  }
  ZIA_RemoveObjects(ctx, s.nOutputs, s.m + 1);
  return ZIA_SwapObjects(ctx, s.nOutputs);  // the first output on top
}

int StartMap(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool cellfun) {
  if (nIn < 2) return ZIA_ERR_INCORRECT_NARGIN;
  const int64_t m = nIn - 1;
  const int64_t k = cellfun ? 1 : nOut;
  int64_t n = 1;
  bool any = false;
  for (int64_t j = 0; j < (cellfun ? 1 : m); ++j) {
    int64_t count = 0, first = 0;
    if (int code = CollectionCount(ctx, m - 1 - j, &count, &first)) return code;
    if (cellfun) {
      n = count;
    } else if (count != 1) {
      if (any && count != n) return ZIA_ERR_INCOMP_SIZE;
      n = count;
      any = true;
    }
  }
  const int64_t nOutputs = OutputObjects(cellfun, k);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * (nOutputs + 1), kCursors + m + 4)) return code;
  double* state = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: none of these pushes can fail
    for (int64_t j = 0; j < nOutputs; ++j) cellfun ? ZIA_PushEmptyArray(ctx) : ZIA_PushEmptyList(ctx);
    ZIA_PushMatrix(ctx, 1, kCursors + m, &state, nullptr);
  }
  state[kTaken] = 0;
  state[kCount] = double(n);
  state[kCollections] = double(m);
  state[kCounting] = 0;
  for (int64_t j = 0; j < m; ++j) state[kCursors + j] = FirstCursor(ctx, nOutputs + 1 + m - 1 - j, j);
  MapState s{cellfun, k, nOutputs, m, n, 0, false};
  int code;
  if (n == 0) {
    if (cellfun) {
      ZIA_RemoveObjects(ctx, 0, nIn + 2);
      code = ZIA_PushEmptyArray(ctx);
    } else {
      ZIA_RemoveObjects(ctx, 0, 1);
      ZIA_RemoveObjects(ctx, nOutputs, nIn);
      code = k < 0 ? ZIA_OK : ZIA_SwapObjects(ctx, nOutputs);
    }
  } else {
    code = CallNext(ctx, s);
  }
  if (code && n > 0) ZIA_RemoveObjects(ctx, 0, nOutputs + 1);  // a call that cannot start changes nothing
  return code;
}

int ResumeMap(ZIAContext* ctx, int64_t r, int64_t nOut, bool cellfun) {
  MapState s = ReadState(ctx, r, cellfun, cellfun ? 1 : nOut);
  Taken taken;
  if (int code = TakeResults(ctx, s, r, &taken)) return code;
  const int code = s.taken < s.n ? CallNext(ctx, s) : FinishMap(ctx, s);
  if (code) GiveBackResults(ctx, s, taken);
  return code;
}

}  // namespace

int XF_Map(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const bool cellfun = reinterpret_cast<uintptr_t>(param) == uintptr_t('c');
  return nIn >= 0 ? StartMap(ctx, nIn, nOut, cellfun) : ResumeMap(ctx, -1 - nIn, nOut, cellfun);
}

namespace {
using Args = const int64_t*;
int ZIARtDeal(ZIAContext* c, Args a) { return MS_deal(c, a[0], a[1]); }
int ZIARtFun2str(ZIAContext* c, Args) { return MS_fun2str(c); }
int ZIARtIsfun(ZIAContext* c, Args) { return MS_isfun(c); }
}  // namespace

void ZIABindFunctionApplicationRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_deal, ZIARtDeal},
      {ZIA_RT_MS_fun2str, ZIARtFun2str},
      {ZIA_RT_MS_isfun, ZIARtIsfun},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_APPLY, &XF_Apply},
      {ZIA_UR_MAP, &XF_Map},
  };
  ZIA_BindUpperRows(kRows);
}
