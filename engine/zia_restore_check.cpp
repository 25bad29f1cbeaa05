// The soundness check of a restored state. Everything is read with bounds taken from the context (never from
// the state itself before it is checked); all arithmetic on state words is written so that it cannot
// overflow. The only writes: a claim bit in the headers of the blocks that slots, entries and thread records
// name (cleared before the check returns), a bit map of block starts in scratch room (the free part of the
// data stack or the largest free block), whose contents are not kept, and the size vector an assignment
// chain's undo record keeps, swapped into its element for the check and back.
#include "engine/zia_restore_check.h"
#include <algorithm>
#include "engine/zia_code_check.h"
#include "engine/zia_fntable.h"
#include "engine/zia_assign.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "engine/zia_stored.h"

namespace {

// Set in the header of a block once something names it, so that a second name is seen. Bit 60 of the size
// field is clear in every block of a sound chain: no block has that many words.
constexpr uint64_t kClaimed = uint64_t(1) << 60;
static_assert((kClaimed & ZIA_HEAP_SIZE_MASK) != 0 &&
              (kClaimed & (ZIA_HEAP_IN_USE | ZIA_HEAP_KEEP | ZIA_HEAP_VALUE)) == 0);

// Set beside kClaimed in the header of a value block that slots or shared-variable entries name: such a
// block may have several holders, as many as its share count says, whose tally is kept during the check in
// the high bits of the count word (a sound count fits below them).
constexpr uint64_t kValueClaimed = uint64_t(1) << 59;
static_assert((kValueClaimed & ZIA_HEAP_SIZE_MASK) != 0 && (kValueClaimed & kClaimed) == 0);
constexpr int kTallyShift = 40;
constexpr int64_t kCountMask = (int64_t(1) << kTallyShift) - 1;

// Values nested deeper than this are refused: every walk over a value recurses.
constexpr int kMaxValueDepth = 200;
// Dimensions a typed array may have.
constexpr int64_t kMaxArrayDims = 64;
// Bounds of frame and thread words no writer goes past: catch depths are 16-bit instruction operands; line
// numbers are a line marker's 16-bit operand (long documents wrap below 0) or a compiler's line; argument and
// output counts are what a call can pass; a thread's priority and credit keep the scheduler's sums in range.
constexpr int64_t kMaxCatchDepth = INT16_MAX;
constexpr int64_t kMinLine = INT16_MIN, kMaxLine = INT32_MAX;
constexpr int64_t kMaxCallCount = INT32_MAX;
constexpr int64_t kMaxThreadPriority = INT32_MAX;
constexpr int64_t kMaxThreadCredit = int64_t(1) << 62;
constexpr int64_t kMaxRandomKind = 5;

int64_t BlockWords(int64_t header) {
  return int64_t(uint64_t(ZIAHeapBlockSize(header)) & ~(kClaimed | kValueClaimed));
}

// One thread's stacks.
struct Stacks {
  const int64_t* desc;
  int64_t descUsed;
  int64_t frame;
  const int64_t* data;
  int64_t dataUsed;
};

struct Check {
  ZIAContext* ctx;
  int64_t* mem;
  int64_t varSize;
  uint64_t* starts;  // bit per word: the first data word of a block in use; null: the chain is walked instead
  int64_t tableUnits;
  int64_t codeUsed;
  bool selfContained = false;  // a value kept outside the engine: no variable references
  int64_t savedWords = INT64_MAX;  // words of the variable memory the state held: the rest is one free block
  mutable const char* refusal = nullptr;  // the first check that failed
  mutable int64_t scratchShortWords = 0;  // set when that was the code check's want of scratch room
};

// Records `what` as the check that refused the state, unless an inner check already did; false.
bool Refuse(const Check& c, const char* what) {
  if (!c.refusal) c.refusal = what;
  return false;
}

// Scratch for the code check of nUnits units: the free descriptor stack, else the free data stack above the
// bit map of block starts (which BlockStartMap places at its bottom). Null when neither has room.
int32_t* CodeScratch(const Check& c, int64_t nUnits) {
  ZIAContext* ctx = c.ctx;
  const int64_t words = (ZIACodeCheckScratch(nUnits) + 1) / 2;
  if (ctx->descCapacity - ctx->descUsed >= words) return reinterpret_cast<int32_t*>(ZIADescStack(ctx) + ctx->descUsed);
  const int64_t mapWords = c.starts ? ctx->varSize / 64 + 1 : 0;
  if (ctx->dataCapacity - ctx->dataUsed - mapWords >= words)
    return reinterpret_cast<int32_t*>(ZIADataStack(ctx) + ctx->dataUsed + mapWords);
  return nullptr;
}

// The compiled function of nUnits units at code passes the code check; a refusal names the check that failed.
// Without room for the scratch, the words the free data stack lacks for it are recorded.
bool FunctionHolds(const Check& c, const ZIAUnit* code, int64_t nUnits) {
  int32_t* scratch = CodeScratch(c, nUnits);
  if (!scratch) {
    ZIAContext* ctx = c.ctx;
    const int64_t mapWords = c.starts ? ctx->varSize / 64 + 1 : 0;
    const int64_t free = ctx->dataCapacity - ctx->dataUsed - mapWords;
    if (!c.refusal) c.scratchShortWords = (ZIACodeCheckScratch(nUnits) + 1) / 2 - std::max<int64_t>(free, 0);
    return Refuse(c, "no room to check a function's code");
  }
  const char* failed = nullptr;
  return ZIAFunctionCodeHolds(c.ctx, code, nUnits, scratch, &failed) || Refuse(c, failed);
}

// The block chain runs from word 0 exactly to the end of the memory; gives the largest free block.
bool ChainSound(const int64_t* mem, int64_t size, int64_t* largestFree, int64_t* largestFreeIndex) {
  *largestFree = *largestFreeIndex = 0;
  for (int64_t pos = 0; pos < size;) {
    const int64_t n = ZIAHeapBlockSize(mem[pos]);
    if (n > size - pos - 1) return false;
    if (!ZIAHeapBlockInUse(mem[pos]) && n > *largestFree) *largestFree = n, *largestFreeIndex = pos + 1;
    pos += 1 + n;
  }
  return true;
}

// Every value block named by holders has exactly as many as its share count says (one more than the count).
bool ShareCountsExact(const int64_t* mem, int64_t size) {
  for (int64_t pos = 0; pos < size; pos += 1 + BlockWords(mem[pos])) {
    if (!(uint64_t(mem[pos]) & kValueClaimed)) continue;
    const int64_t word = mem[pos + 1 + ZIA_SHARE_COUNT_WORD];
    if ((word >> kTallyShift) != (word & kCountMask)) return false;
  }
  return true;
}

// Takes the claims and the holder tallies off again.
void ClearClaims(int64_t* mem, int64_t size) {
  for (int64_t pos = 0; pos < size; pos += 1 + BlockWords(mem[pos])) {
    if (uint64_t(mem[pos]) & kValueClaimed) mem[pos + 1 + ZIA_SHARE_COUNT_WORD] &= kCountMask;
    mem[pos] = int64_t(uint64_t(mem[pos]) & ~(kClaimed | kValueClaimed));
  }
}

// True when `index` is the first data word of a block in use.
bool IsLiveBlock(const Check& c, int64_t index) {
  if (index < 1 || index > c.varSize) return false;
  if (index > c.savedWords) return Refuse(c, ZIA_REFUSAL_ENGINE_MEMORY);
  if (c.starts) return (c.starts[index / 64] >> (index % 64)) & 1;
  int64_t pos = 0;
  while (pos < index - 1) pos += 1 + BlockWords(c.mem[pos]);
  return pos == index - 1 && ZIAHeapBlockInUse(c.mem[pos]);
}

// Takes the block at `index` for one holder: a block in use of at least minWords words that nothing else names.
bool Claim(const Check& c, int64_t index, int64_t minWords) {
  if (!IsLiveBlock(c, index)) return false;
  int64_t& header = c.mem[index - 1];
  if ((uint64_t(header) & kClaimed) || BlockWords(header) < minWords) return false;
  header = int64_t(uint64_t(header) | kClaimed);
  return true;
}

bool KeySound(ZIAContext* ctx, int64_t keyId) {
  const char* chars = nullptr;
  int64_t length = 0;
  return ZIA_GetKeyName(ctx, keyId, &chars, &length) == ZIA_OK;
}

bool EntryOfKind(ZIAContext* ctx, int64_t index, int64_t kind) {
  return ZIAFnIndexValid(ctx, index) && ZIAFnEntry(ctx, index)->kindOrName == kind;
}

// a * b into *out when it fits and both are >= 0.
bool Product(int64_t a, int64_t b, int64_t* out) { return a >= 0 && b >= 0 && !__builtin_mul_overflow(a, b, out); }

// A typed array's payload: its header, dimensions and elements within nWords.
bool TypedArraySound(const int64_t* p, int64_t nWords) {
  if (nWords < ZIA_ARRAY_HEADER_WORDS) return false;
  const int64_t type = ZIAArrElementType(p), nDims = ZIAArrNDims(p);
  const bool known = ZIAElementIsInteger(type) || type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE ||
                     type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE;
  if (!known || nDims < 2 || nDims > kMaxArrayDims || nDims > nWords - ZIA_ARRAY_HEADER_WORDS) return false;
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i)
    if (!Product(count, ZIAArrDims(p)[i], &count)) return false;
  int64_t bytes = 0;
  if (!Product(count, ZIAElementWidth(type) * (ZIAElementIsComplex(type) ? 2 : 1), &bytes)) return false;
  return bytes <= ZIAWordsToBytes(nWords - ZIA_ARRAY_HEADER_WORDS - nDims);
}

// An inline function's payload of nWords words: int16 code length, the code, int16 source length, the
// source, all inside it; the code sound.
bool InlineSound(const Check& c, const int64_t* payload, int64_t nWords) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload);
  const int64_t nBytes = ZIAWordsToBytes(nWords);
  int16_t nUnits = 0, nSource = 0;
  if (nBytes < 4) return false;
  std::memcpy(&nUnits, bytes, 2);
  const int64_t sourceAt = 2 + ZIAUnitsToBytes(nUnits);
  if (nUnits < 0 || sourceAt + 2 > nBytes) return false;
  std::memcpy(&nSource, bytes + sourceAt, 2);
  if (nSource < 0 || sourceAt + 2 + nSource > nBytes) return false;
  return FunctionHolds(c, reinterpret_cast<const ZIAUnit*>(bytes + 2), nUnits);
}

// The undo record an assignment chain may keep after a reference's words (nWords of them, 0: none): a created
// variable's old holder word, or an element's position, header and kept payload words; kind 0 once undone.
bool ChainRecordSound(const int64_t* record, int64_t nWords) {
  if (nWords == 0) return true;
  const int64_t kind = record[ZIA_CHAIN_RECORD_KIND];
  if (nWords == 2) return (kind == ZIA_CHAIN_UNDO_CREATED && record[ZIA_CHAIN_RECORD_POSITION] == -1) ||
                          kind == ZIA_CHAIN_UNDO_NONE;
  if (nWords < ZIA_CHAIN_RECORD_WORDS || (kind != ZIA_CHAIN_UNDO_ELEMENT && kind != ZIA_CHAIN_UNDO_NONE)) return false;
  const int64_t saved = record[ZIA_CHAIN_RECORD_SAVED];
  return record[ZIA_CHAIN_RECORD_POSITION] >= 0 && saved == nWords - ZIA_CHAIN_RECORD_WORDS &&
         ZIAObjPayloadWords(record + ZIA_CHAIN_RECORD_HEADER) >= saved;
}

bool ValueSound(const Check& c, const int64_t* obj, const int64_t* payload, int depth);

// The elements of a collection payload tile it exactly; cell and structure arrays start with their size
// vector and hold as many elements as it says.
bool ElementsSound(const Check& c, const int64_t* obj, const int64_t* payload, int depth) {
  const int64_t* end = payload + ZIAObjPayloadWords(obj);
  int64_t count = 0;
  for (const int64_t* e = payload; e < end; e = ZIAElemNext(e), ++count) {
    if (end - e < ZIA_ELEMENT_HEADER_WORDS) return false;
    const int64_t n = ZIAObjPayloadWords(e);
    if (n < 0 || n > end - e - ZIA_ELEMENT_HEADER_WORDS) return false;
    if (ZIAElemKeyId(e) != 0 && !KeySound(c.ctx, ZIAElemKeyId(e))) return false;
    if (!ValueSound(c, e, ZIAElemPayload(e), depth + 1)) return false;
  }
  const int64_t kind = ZIAObjKindWord(obj);
  if (kind != ZIA_COLL_CELL_ARRAY && kind != ZIA_COLL_STRUCT_ARRAY) return true;
  // The size vector: a 1 x L int64 array of the dimensions (and, for structure arrays, the field count).
  if (count == 0 || !ZIAObjIsBinaryTag(payload, ZIA_TAG_TYPED_ARRAY)) return false;
  const int64_t* v = ZIAElemPayload(payload);
  if (ZIAArrElementType(v) != ZIA_ELEM_INT64 || ZIAArrNDims(v) != 2) return false;
  const int64_t entries = ZIAArrCount(v);
  const bool structs = kind == ZIA_COLL_STRUCT_ARRAY;
  if (entries < (structs ? 3 : 2)) return false;
  const int64_t* w = ZIAArrDims(v) + 2;
  int64_t want = 1;
  for (int64_t i = 0; i < entries; ++i)
    if (!Product(want, w[i], &want)) return false;
  return want == count - 1;
}

// A value: its descriptor words (or element header) at obj, its payload of obj[1] words (checked by the
// caller to lie in its region) at payload.
bool ValueSound(const Check& c, const int64_t* obj, const int64_t* payload, int depth) {
  if (depth > kMaxValueDepth) return false;
  const int64_t n = ZIAObjPayloadWords(obj), kindWord = ZIAObjKindWord(obj);
  switch (ZIAObjKind(obj)) {
    case 0:
    case ZIA_KIND_COMPLEX: {  // kind word: columns
      if (kindWord < 0 || (ZIAObjIsComplex(obj) && n % 2 != 0)) return false;
      const int64_t count = ZIAMatrixCount(obj);
      return kindWord == 0 ? count == 0 : count % kindWord == 0;
    }
    case ZIA_KIND_BINARY:
      if (kindWord < ZIA_TAG_CODE) return false;
      if (kindWord == ZIA_TAG_INLINE) return InlineSound(c, payload, n);
      return !ZIAObjIsTypedArray(obj) || TypedArraySound(payload, n);
    case ZIA_KIND_COLLECTION:
      if (kindWord < 0 && !KeySound(c.ctx, kindWord)) return false;
      return ElementsSound(c, obj, payload, depth);
    case ZIA_KIND_VARREF: {
      if (c.selfContained || n < ZIA_VARREF_WORDS) return false;
      if (!ChainRecordSound(payload + ZIA_VARREF_WORDS, n - ZIA_VARREF_WORDS)) return false;
      const ZIAVarRef r = ZIALoadVarRef(payload);
      return r.refKind == ZIA_REF_KIND_LINK || r.refKind == ZIA_REF_KIND_VAR;
    }
    case ZIA_KIND_KEY: return ZIAObjFlags(obj) == ZIA_KIND_KEY && KeySound(c.ctx, kindWord);
    case ZIA_KIND_VOID:
    case ZIA_KIND_PRIVATE: return true;
    default: return false;
  }
}

// The header of the element `position` words into the value block at index (0: the block's value).
const int64_t* ElementAt(const Check& c, int64_t index, int64_t position) {
  const int64_t* at = c.mem + index;
  const int64_t* target = at + position;
  while (at != target) {
    if (!ZIAObjIsCollection(at) || target < ZIAElemPayload(at) || target >= ZIAElemNext(at)) return nullptr;
    const int64_t* child = ZIAElemPayload(at);
    while (ZIAElemNext(child) <= target) child = ZIAElemNext(child);
    at = child;
  }
  return at;
}

// A variable reference on a stack: its holder names the block it designates, and the position an element of it.
bool VarRefTargetSound(const Check& c, const Stacks& s, const int64_t* payload) {
  const ZIAVarRef r = ZIALoadVarRef(payload);
  int64_t held = 0;
  if (r.refKind == ZIA_REF_KIND_LINK) {
    if (!EntryOfKind(c.ctx, r.holder, ZIA_FN_KIND_SHARED_VAR)) return false;
    held = ZIAFnEntry(c.ctx, r.holder)->position;
  } else {
    if (r.holder < 0 || r.holder >= s.descUsed) return false;
    held = s.desc[r.holder];
  }
  // An undefined variable about to be assigned: its holder's word for "no value", and no element.
  if (r.root <= 0) return r.root == -1 && r.position == 0;
  if (held != r.root || !IsLiveBlock(c, r.root) || r.position < 0) return false;
  if (r.position > BlockWords(c.mem[r.root - 1]) - ZIA_ELEMENT_HEADER_WORDS || !ElementAt(c, r.root, r.position))
    return false;
  // A recorded parent must enclose the element directly: the store at the chain's end trusts it.
  const int64_t parent = ZIAPlaceholderParent(r.placeholder);
  if (parent < 0) return true;
  const int64_t* outer = parent < r.position ? ElementAt(c, r.root, parent) : nullptr;
  if (!outer || !ZIAObjIsCollection(outer)) return false;
  const int64_t* target = c.mem + r.root + r.position;
  if (target >= ZIAElemNext(outer)) return false;
  const int64_t* child = ZIAElemPayload(outer);
  while (child < target) child = ZIAElemNext(child);
  return child == target;
}

// The element an assignment chain's undo record names lies in the block its reference designates, and what
// the undo makes of it is a sound value: the record's header over its kept payload words (all of them), over
// the element's own first words (none kept), or over the element's words with the kept size vector in place
// of its own one of the same length. The undo only shrinks the element.
bool ChainRecordTargetSound(const Check& c, const int64_t* payload) {
  int64_t* record = const_cast<int64_t*>(payload) + ZIA_VARREF_WORDS;
  if (record[ZIA_CHAIN_RECORD_KIND] != ZIA_CHAIN_UNDO_ELEMENT) return true;
  const ZIAVarRef r = ZIALoadVarRef(payload);
  const int64_t position = record[ZIA_CHAIN_RECORD_POSITION];
  if (r.root <= 0 || position > BlockWords(c.mem[r.root - 1]) - ZIA_ELEMENT_HEADER_WORDS) return false;
  const int64_t* e = ElementAt(c, r.root, position);
  const int64_t* header = record + ZIA_CHAIN_RECORD_HEADER;
  int64_t* kept = record + ZIA_CHAIN_RECORD_WORDS;
  const int64_t oldWords = ZIAObjPayloadWords(header), saved = record[ZIA_CHAIN_RECORD_SAVED];
  if (!e || oldWords > ZIAObjPayloadWords(e)) return false;
  // The element keeps its own key word.
  int64_t checked[ZIA_ELEMENT_HEADER_WORDS];
  std::memcpy(checked, header, sizeof checked);
  checked[ZIA_ELEM_KEY] = e[ZIA_ELEM_KEY];
  header = checked;
  if (saved == oldWords) return ValueSound(c, header, kept, 0);
  int64_t* own = const_cast<int64_t*>(ZIAElemPayload(e));
  if (saved == 0) return ValueSound(c, header, own, 0);
  if (ZIAObjPayloadWords(own) != saved - ZIA_ELEMENT_HEADER_WORDS ||
      ZIAObjPayloadWords(kept) != saved - ZIA_ELEMENT_HEADER_WORDS)
    return false;
  // Checked in place, then the element's own words come back.
  std::swap_ranges(kept, kept + saved, own);
  const bool sound = ValueSound(c, header, own, 0);
  std::swap_ranges(kept, kept + saved, own);
  return sound;
}

// A heap value block named by a slot or a shared-variable entry; a global link (kind flag 8) must name a
// shared-variable entry.
bool ValueBlockSound(const Check& c, int64_t index) {
  if (IsLiveBlock(c, index) && (uint64_t(c.mem[index - 1]) & kValueClaimed)) {
    // Another holder of a block already checked: counted against its share count.
    int64_t& word = c.mem[index + ZIA_SHARE_COUNT_WORD];
    if ((word >> kTallyShift) >= (word & kCountMask)) return false;
    word += int64_t(1) << kTallyShift;
    return true;
  }
  if (!Claim(c, index, ZIA_ELEMENT_HEADER_WORDS)) return false;
  const int64_t* block = c.mem + index;
  // A value block's share count: 0 for a block held once, below the tally bits in any case.
  if (!(uint64_t(block[-1]) & ZIA_HEAP_VALUE) || ZIAShareCount(block) < 0 || ZIAShareCount(block) > kCountMask)
    return false;
  c.mem[index - 1] = int64_t(uint64_t(c.mem[index - 1]) | kValueClaimed);
  const int64_t n = ZIAObjPayloadWords(block);
  if (n < 0 || n > BlockWords(block[-1]) - ZIA_ELEMENT_HEADER_WORDS) return false;
  if (!ValueSound(c, block, ZIAElemPayload(block), 0)) return false;
  if (!ZIAObjIsVarRef(block)) return true;
  const ZIAVarRef link = ZIALoadVarRef(ZIAElemPayload(block));
  return link.refKind == ZIA_REF_KIND_LINK && EntryOfKind(c.ctx, link.holder, ZIA_FN_KIND_SHARED_VAR);
}

// A program counter of area `kind` at byte `offset`; dataBytes: the used bytes of its thread's data stack.
bool PcSound(const Check& c, int64_t kind, int64_t offset, int64_t dataBytes) {
  switch (kind) {
    case ZIA_AREA_NONE: return true;
    case ZIA_AREA_CODE: return offset >= 0 && offset <= ZIAUnitsToBytes(c.ctx->codeSize);
    case ZIA_AREA_DATA_STACK: return offset >= 0 && offset <= dataBytes;
    case ZIA_AREA_VARIABLES: return offset >= 0 && offset <= ZIAWordsToBytes(c.varSize);
    case ZIA_AREA_STATIC: return ZIAStaticOffsetValid(offset);
    default: return false;
  }
}

// The fixed words of the frame at `position` whose values segment holds nValues values.
bool FrameWordsSound(const Check& c, const Stacks& s, const int64_t* f, int64_t nValues) {
  const int64_t dataBytes = ZIAWordsToBytes(s.dataUsed);
  const int64_t ret = f[ZIA_FR_RETURN_KIND];
  if (ret != ZIA_FRAME_KIND_FROM_HOST && ret != ZIA_FRAME_KIND_BASE &&
      !PcSound(c, ret, f[ZIA_FR_RETURN_OFFSET], dataBytes))
    return false;
  if (f[ZIA_FR_CATCH_KIND] != 0 && !PcSound(c, f[ZIA_FR_CATCH_KIND], f[ZIA_FR_CATCH_OFFSET], dataBytes)) return false;
  if (f[ZIA_FR_CATCH_DEPTH] < 0 || f[ZIA_FR_CATCH_DEPTH] > kMaxCatchDepth || f[ZIA_FR_CODE_VALUES] < 0 ||
      f[ZIA_FR_CODE_VALUES] > nValues)
    return false;
  // The base workspace links to nothing (-1); another frame to the frame below it (at least 1, checked by the
  // walk) or, entered with no frame current, to nothing (0).
  if (ret == ZIA_FRAME_KIND_BASE ? f[ZIA_FR_BACK_LINK] != -1 : f[ZIA_FR_BACK_LINK] < 0) return false;
  if (ret == ZIA_FRAME_KIND_BASE && (f[ZIA_FR_RETURN_OFFSET] != 0 || f[ZIA_FR_NAMES] != 0)) return false;
  // Reserved words are 0; the flags 0 or 1.
  if (f[ZIA_FR_SUSPEND_KIND] != 0 || f[ZIA_FR_SUSPEND_OFFSET] != 0) return false;
  // The call depth is counted up from it, so it stays below the limit that refuses deeper calls.
  if (f[ZIA_FR_DEPTH] < 0 || f[ZIA_FR_DEPTH] >= ZIA_MAX_CALL_DEPTH) return false;
  if (uint64_t(f[ZIA_FR_REENTER]) > 1 || uint64_t(f[ZIA_FR_SANDBOX]) > 1) return false;
  if (f[ZIA_FR_LINE] < kMinLine || f[ZIA_FR_LINE] > kMaxLine) return false;
  if (f[ZIA_FR_LIBRARY] != -1 && !EntryOfKind(c.ctx, f[ZIA_FR_LIBRARY], ZIA_FN_KIND_LIBRARY)) return false;
  if (f[ZIA_FR_CLASS_KEY] != 0 && !KeySound(c.ctx, f[ZIA_FR_CLASS_KEY])) return false;
  const int64_t fn = f[ZIA_FR_FUNCTION];
  if (fn != ZIA_FN_NONE && fn != ZIA_FN_INLINE && !ZIAFnIndexValid(c.ctx, fn)) return false;
  if (f[ZIA_FR_NOUT_REQUESTED] < ZIA_NOUT_NONE || f[ZIA_FR_NOUT_REQUESTED] > kMaxCallCount ||
      f[ZIA_FR_NIN_RECEIVED] < 0 || f[ZIA_FR_NIN_RECEIVED] > kMaxCallCount || f[ZIA_FR_NOUT_RETURNED] < 0 ||
      f[ZIA_FR_NOUT_RETURNED] > kMaxCallCount)
    return false;
  // The variable names: after the slots, in the code, or in a value on the data stack.
  const int64_t nVars = f[ZIA_FR_NVARS], named = f[ZIA_FR_NAMED_SLOTS], where = f[ZIA_FR_NAMES];
  if (named > 0 && nVars > named) return false;
  const int64_t nameBytes = ZIA_VAR_NAME_BYTES * nVars;  // nVars is below the stack's words
  if ((ret == ZIA_FRAME_KIND_BASE || where == 0) && nVars > 0 && named == 0) return false;
  if (where > 0 && ret != ZIA_FRAME_KIND_BASE)
    return where >= c.tableUnits && where <= c.codeUsed && ZIABytesToUnits(nameBytes) <= c.codeUsed - where;
  if (where < -1 && ret != ZIA_FRAME_KIND_BASE) return where >= -dataBytes && nameBytes <= dataBytes + where;
  return true;
}

// Stacks, frames and values of one thread, walked from the top: each frame lies inside the used stack
// above the one before it, values fill whole descriptors between frames, and the payloads fill the used
// data stack exactly; every slot names a value block of its own.
bool StacksSound(const Check& c, const Stacks& s) {
  int64_t top = s.descUsed, dataTop = s.dataUsed, position = s.frame;
  if (position < -1) return Refuse(c, "the current frame");
  for (;;) {
    int64_t bottom = 0;
    const int64_t* f = nullptr;
    if (position >= 0) {
      if (position > top - ZIA_FRAME_FIXED_WORDS) return Refuse(c, "a frame past the stack");
      f = s.desc + position;
      const int64_t room = top - position;
      if (f[ZIA_FR_NVARS] < 0 || f[ZIA_FR_NAMED_SLOTS] < 0 || f[ZIA_FR_NVARS] > room || f[ZIA_FR_NAMED_SLOTS] > room ||
          ZIAFrameFixedWords(f) > room)
        return Refuse(c, "a frame's slots");
      // The base workspace is made once, at the bottom of the stack, with named slots and "ans" in use.
      if (f[ZIA_FR_RETURN_KIND] == ZIA_FRAME_KIND_BASE &&
          (position != 0 || f[ZIA_FR_BACK_LINK] >= 1 || f[ZIA_FR_NAMED_SLOTS] < 1 || f[ZIA_FR_NVARS] < 1))
        return Refuse(c, "the base workspace");
      bottom = position + ZIAFrameFixedWords(f);
    }
    if ((top - bottom) % ZIA_DESC_WORDS != 0) return Refuse(c, "values out of step with the frames");
    for (int64_t d = top - ZIA_DESC_WORDS; d >= bottom; d -= ZIA_DESC_WORDS) {
      const int64_t* obj = s.desc + d;
      const int64_t n = ZIAObjPayloadWords(obj);
      if (n < 0 || n > dataTop) return Refuse(c, "payloads beyond the data stack");
      dataTop -= n;
      if (!ValueSound(c, obj, s.data + dataTop, 0)) return Refuse(c, "a value on the stack");
      if (ZIAObjIsVarRef(obj) && !VarRefTargetSound(c, s, s.data + dataTop)) return Refuse(c, "a variable reference");
      if (ZIAObjIsVarRef(obj) && n > ZIA_VARREF_WORDS && !ChainRecordTargetSound(c, s.data + dataTop))
        return Refuse(c, "an assignment's undo record");
    }
    if (!f) break;
    if (!FrameWordsSound(c, s, f, (top - bottom) / ZIA_DESC_WORDS)) return Refuse(c, "a frame's words");
    const int64_t* slots = f + ZIA_FRAME_FIXED_WORDS;
    // Named slots past the variables in use are free: no variable can name them.
    for (int64_t k = 0, n = ZIAFrameSlotCount(f); k < n; ++k)
      if (slots[k] != -1 && (k >= f[ZIA_FR_NVARS] || !ValueBlockSound(c, slots[k]))) return Refuse(c, "a slot");
    const int64_t link = f[ZIA_FR_BACK_LINK];
    top = position;
    position = link >= 1 ? position - link : -1;
    if (position < -1) return Refuse(c, "a frame's back link");
  }
  return dataTop == 0 || Refuse(c, "data-stack words no value holds");
}

// A compiled function at unit `at`, inside the used code: it ends where the next code of the table starts
// (a function, use list or class list), or at the end of the used code; its code passes the code check.
bool FunctionCodeSound(const Check& c, int64_t at) {
  if (at < c.tableUnits || at > c.codeUsed - ZIA_CODE_HEADER_UNITS) return false;
  int64_t end = c.codeUsed;
  for (int64_t k = 0; k < c.ctx->fnTableUsed; ++k) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(c.ctx, k);
    if (ZIAFnHasCodeOffset(e) && e.position > at && e.position < end) end = e.position;
  }
  return FunctionHolds(c, ZIACodeArea(c.ctx) + at, end - at);
}

// A library's use list at unit `at`: its path and item slots inside the code, items naming libraries.
bool UseListSound(const Check& c, int64_t at) {
  if (at < c.tableUnits || at > c.codeUsed - ZIA_USE_LIST_HEADER_UNITS) return false;
  int16_t* list = ZIAUseListAt(c.ctx, at);
  const int64_t first = list[ZIA_USE_LIST_FIRST_ITEM], capacity = ZIAUseListCapacity(list);
  if (first <= ZIA_USE_LIST_HEADER_UNITS || capacity < 0 || first + capacity > c.codeUsed - at) return false;
  const char* path = ZIAUseListPath(list);
  if (!std::memchr(path, 0, size_t(ZIAUnitsToBytes(first - ZIA_USE_LIST_HEADER_UNITS)))) return false;
  const int16_t* items = ZIAUseListItems(list);
  for (int64_t k = 0; k < capacity; ++k)
    if (items[k] != ZIA_USE_LIST_EMPTY && !EntryOfKind(c.ctx, items[k], ZIA_FN_KIND_LIBRARY)) return false;
  return true;
}

// Every function-table entry as its kind reads it; entry 0 is the base entry.
bool TableSound(const Check& c) {
  ZIAContext* ctx = c.ctx;
  if (ctx->fnTableUsed < 1 || ctx->fnTableUsed > ctx->fnTableCapacity) return false;
  for (int64_t k = 0; k < ctx->fnTableUsed; ++k) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, k);
    const int64_t at = e.position;
    if (ZIAFnIsUserFunction(e)) {
      if (!KeySound(ctx, e.kindOrName) || !EntryOfKind(ctx, ZIAFnLibrary(e), ZIA_FN_KIND_LIBRARY)) return false;
      if (e.qualifier != 0 && !KeySound(ctx, e.qualifier)) return false;
      if (at != ZIA_FN_POS_WANTED && at != ZIA_FN_POS_REGISTERED && !FunctionCodeSound(c, at)) return false;
    } else if (e.kindOrName == ZIA_FN_KIND_LIBRARY) {
      if (e.attributes != 0 && !KeySound(ctx, e.attributes)) return false;
      if (e.qualifier != 0) return false;
      if (at != ZIA_FN_POS_WANTED && at != ZIA_FN_POS_REGISTERED && !UseListSound(c, at)) return false;
    } else if (e.kindOrName == ZIA_FN_KIND_SHARED_VAR) {
      if (!KeySound(ctx, e.attributes)) return false;
      if (e.qualifier != -1 && !ZIAFnIndexValid(ctx, e.qualifier)) return false;
      if (at != -1 && !ValueBlockSound(c, at)) return false;
    } else if (e.kindOrName == ZIA_FN_KIND_PRECEDENCE) {
      if (!KeySound(ctx, e.attributes) || (e.qualifier != 0 && e.qualifier != 1)) return false;
      if (at < c.tableUnits || at >= c.codeUsed) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The key pool: entries of a length byte (at least 1) and the name, ending exactly at the end of the code area.
bool KeyPoolSound(ZIAContext* ctx) {
  const unsigned char* end = ZIACodeEnd(ctx);
  int64_t id = ctx->keyPoolUsed;
  while (id < 0) {
    const int64_t n = end[id];
    if (n < 1 || n > -id - 1) return false;
    id += 1 + n;
  }
  return true;
}

// A stack of a thread record: `capacity` words at byte offset `base` of the context, the whole of a block of
// the variable memory that nothing else names, `used` of them in use.
bool ThreadStackSound(const Check& c, int64_t base, int64_t capacity, int64_t used) {
  if (base < c.ctx->varByteOffset) return false;
  const int64_t from = base - c.ctx->varByteOffset;
  if (from % 8 != 0 || capacity < 0 || used < 0 || used > capacity) return false;
  const int64_t index = ZIABytesToWords(from);
  return Claim(c, index, capacity);
}

// The words of a thread record that its stacks and program counter do not cover: the generator's kind, the
// error it holds (code, function, line, symbol flag), its times, credit, priority and sleep. The id is the
// owner's and not read by the engine.
bool ThreadWordsSound(const Check& c, const int64_t* r) {
  const int64_t randomKind = r[ZIA_THREAD_RANDOM];
  if (randomKind < 0 || randomKind > kMaxRandomKind) return false;
  if (r[ZIA_THREAD_ERROR_CODE] < 0 || r[ZIA_THREAD_ERROR_CODE] > INT32_MAX) return false;
  const int64_t fn = r[ZIA_THREAD_ERROR_FUNCTION];
  if (fn != ZIA_FN_NONE && fn != ZIA_FN_INLINE && !ZIAFnIndexValid(c.ctx, fn)) return false;
  if (r[ZIA_THREAD_ERROR_LINE] < kMinLine || r[ZIA_THREAD_ERROR_LINE] > kMaxLine) return false;
  if (uint8_t(uint64_t(r[ZIA_THREAD_SYMBOL])) > 1) return false;
  for (const int word : {ZIA_THREAD_SLICE_TIME, ZIA_THREAD_RUN_TIME}) {
    const double t = ZIABitsDouble(r[word]);
    if (!(t >= 0 && t <= 1e300)) return false;  // finite, not below 0, NaN refused
  }
  if (r[ZIA_THREAD_CREDIT] < 0 || r[ZIA_THREAD_CREDIT] > kMaxThreadCredit) return false;
  if (r[ZIA_THREAD_PRIORITY] < 0 || r[ZIA_THREAD_PRIORITY] > kMaxThreadPriority) return false;
  const double sleep = ZIABitsDouble(r[ZIA_THREAD_SLEEP]);
  return sleep >= -1e300 && sleep <= 1e300;  // finite (below 0: not sleeping)
}

// The thread list: records of their own blocks, each with sound stacks, program counter and sleep stamp.
bool ThreadsSound(const Check& c) {
  for (int64_t t = c.ctx->threadList; t != 0;) {
    if (!Claim(c, t, ZIA_THREAD_WORDS)) return Refuse(c, "a thread record");  // claimed once: the list cannot loop
    const int64_t* r = c.mem + t;
    if (!ThreadStackSound(c, r[ZIA_THREAD_DESC_BASE], r[ZIA_THREAD_DESC_CAPACITY], r[ZIA_THREAD_DESC_USED]) ||
        !ThreadStackSound(c, r[ZIA_THREAD_DATA_BASE], r[ZIA_THREAD_DATA_CAPACITY], r[ZIA_THREAD_DATA_USED]))
      return Refuse(c, "a thread's stack");
    const int64_t stamp = r[ZIA_THREAD_SLEEP_STAMP];
    if (stamp < c.ctx->varByteOffset || stamp - c.ctx->varByteOffset > ZIAWordsToBytes(c.varSize) - 16)
      return Refuse(c, "a thread's sleep stamp");
    const int64_t kind = int32_t(uint32_t(uint64_t(r[ZIA_THREAD_PC_KIND])));
    if ((uint64_t(r[ZIA_THREAD_PC_KIND]) >> 32) > 1 ||
        !PcSound(c, kind, r[ZIA_THREAD_PC_OFFSET], ZIAWordsToBytes(r[ZIA_THREAD_DATA_USED])))
      return Refuse(c, "a thread's program counter");
    if (!ThreadWordsSound(c, r)) return Refuse(c, "a thread's words");
    const Stacks s{reinterpret_cast<const int64_t*>(ZIABytes(c.ctx) + r[ZIA_THREAD_DESC_BASE]), r[ZIA_THREAD_DESC_USED],
                   r[ZIA_THREAD_FRAME], reinterpret_cast<const int64_t*>(ZIABytes(c.ctx) + r[ZIA_THREAD_DATA_BASE]),
                   r[ZIA_THREAD_DATA_USED]};
    if (!StacksSound(c, s)) return false;
    t = r[ZIA_THREAD_NEXT];
  }
  return true;
}

// Scratch words for the bit map of block starts: the free part of the data stack, else the largest free
// block; null when neither is large enough.
uint64_t* BlockStartMap(ZIAContext* ctx, int64_t largestFree, int64_t largestFreeIndex) {
  const int64_t words = ctx->varSize / 64 + 1;
  uint64_t* map = nullptr;
  if (ctx->dataCapacity - ctx->dataUsed >= words)
    map = reinterpret_cast<uint64_t*>(ZIADataStack(ctx) + ctx->dataUsed);
  else if (largestFree >= words)
    map = reinterpret_cast<uint64_t*>(ZIAVarMem(ctx) + largestFreeIndex);
  if (!map) return nullptr;
  std::memset(map, 0, size_t(ZIAWordsToBytes(words)));
  const int64_t* mem = ZIAVarMem(ctx);
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos]))
    if (ZIAHeapBlockInUse(mem[pos])) map[(pos + 1) / 64] |= uint64_t(1) << ((pos + 1) % 64);
  return map;
}

bool Sound(const Check& c, int64_t varWords) {
  ZIAContext* ctx = c.ctx;
  if (!ZIAStackBoundsHold(ctx)) return Refuse(c, "the stacks' bounds");
  if (ZIACodeFreeBytes(ctx) < 0 || ctx->codeUsed < c.tableUnits) return Refuse(c, "the code area's bounds");
  if (!KeyPoolSound(ctx)) return Refuse(c, "the key pool");
  if (!TableSound(c)) return Refuse(c, "the function table");
  if (!PcSound(c, ctx->pc.areaKind, ctx->pc.offset, ZIAWordsToBytes(ctx->dataUsed)))
    return Refuse(c, "the program counter");
  const Stacks main{ZIADescStack(ctx), ctx->descUsed, ctx->currentFrame, ZIADataStack(ctx), ctx->dataUsed};
  if (!StacksSound(c, main)) return false;
  // Thread records lie in the restored memory.
  if (ctx->threadList < 0 || ctx->threadList > ctx->varSize) return Refuse(c, "the thread list");
  if (ctx->threadList > varWords) return Refuse(c, ZIA_REFUSAL_ENGINE_MEMORY);
  return ThreadsSound(c);
}

}  // namespace

bool ZIARestoredStateHolds(ZIAContext* ctx, int64_t varWords, const char** refusal, int64_t* scratchShortWords) {
  int64_t* mem = ZIAVarMem(ctx);
  int64_t largestFree = 0, largestFreeIndex = 0;
  const char* ignored = nullptr;
  if (!refusal) refusal = &ignored;
  *refusal = nullptr;
  if (!ChainSound(mem, ctx->varSize, &largestFree, &largestFreeIndex)) {
    *refusal = "the heap's block chain";
    return false;
  }
  Check c{ctx, mem, ctx->varSize, BlockStartMap(ctx, largestFree, largestFreeIndex),
          ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity, ctx->codeUsed};
  c.savedWords = varWords;
  bool sound = Sound(c, varWords);
  if (sound && !ShareCountsExact(mem, ctx->varSize)) sound = Refuse(c, "share counts at odds with their holders");
  ClearClaims(mem, ctx->varSize);
  *refusal = sound ? nullptr : c.refusal ? c.refusal : "the state";
  if (scratchShortWords) *scratchShortWords = sound ? 0 : c.scratchShortWords;
  return sound;
}

bool ZIASerializedValueSound(ZIAContext* ctx, const int64_t* obj, const char** codeRefusal) {
  Check c{ctx, ZIAVarMem(ctx), ctx->varSize, nullptr, ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity, ctx->codeUsed};
  c.selfContained = true;
  if (ValueSound(c, obj, ZIAElemPayload(obj), 0)) return true;
  if (codeRefusal && c.refusal) *codeRefusal = c.refusal;
  return false;
}
