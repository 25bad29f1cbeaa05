// Call frames: creating them with their inputs stored as local variables, returning with the outputs,
// ending expression code, unwinding; the program counter; argument counts; abort tests.
#include "engine/zia_frame.h"
#include "engine/zia_frames_left.h"
#include "engine/zia_assign.h"
#include "engine/zia_frame_start.h"
#include "engine/zia_services.h"
#include <algorithm>
#include <cassert>
#include "engine/zia_errors.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"
#include "engine/zia_stored.h"
#include "engine/zia_vars.h"

uint64_t ZIAFramesLeft = 0;
bool ZIADepthWatchOff = false;

// The empty static area: one nop unit, no function.
alignas(8) extern const ZIAUnit sZIABaseStaticBase[] = {0};
ZIAStaticCode gZIAStaticCode = {sZIABaseStaticBase, 1, nullptr, 0};

void ZIA_BindStaticCode(const ZIAUnit* units, int64_t nUnits, const int64_t* headers, int64_t nHeaders) {
  gZIAStaticCode =
      units ? ZIAStaticCode{units, nUnits, headers, nHeaders} : ZIAStaticCode{sZIABaseStaticBase, 1, nullptr, 0};
}

bool ZIAStaticOffsetValid(int64_t byteOffset) {
  const ZIAStaticCode& s = gZIAStaticCode;
  if (byteOffset < 0 || byteOffset % 2 != 0) return false;
  const int64_t target = byteOffset / 2;
  for (int64_t f = 0; f < s.nHeaders; ++f) {
    const int64_t start = s.headers[f], end = f + 1 < s.nHeaders ? s.headers[f + 1] : s.nUnits;
    if (target < start || target >= end) continue;
    int64_t at = start + ZIACodeEntryUnits(ZIAReadCodeHeader(s.units + start));
    while (at < target) at += ZIAGetInstrLength(s.units + at);
    return at == target;
  }
  return false;
}

ZIAReentryFn ZIAFrameReentry = &ZIAExecXFunctionByXEntry;

bool ZIAStackBoundsHold(const ZIAContext* ctx) {
  return ctx->descUsed >= 0 && ctx->descUsed <= ctx->descCapacity && ctx->dataUsed >= 0 &&
         ctx->dataUsed <= ctx->dataCapacity;
}

bool ZIAFrameLinkHolds(const ZIAContext* ctx, int64_t position) {
  if (position < 0) return true;
  const int64_t* frame = ZIADescStack(const_cast<ZIAContext*>(ctx)) + position;
  if (position + ZIA_FRAME_FIXED_WORDS > ctx->descUsed) return false;
  if (position + ZIAFrameFixedWords(frame) > ctx->descUsed) return false;
  const int64_t previous = ZIAPreviousFrame(frame, position);  // -1: none
  return previous == -1 || (previous >= 0 && previous < position);
}

bool ZIAFrameChainHolds(const ZIAContext* ctx, int64_t position) {
  if (!ZIAStackBoundsHold(ctx) || !ZIAFrameLinkHolds(ctx, position)) return false;
  const int64_t* desc = ZIADescStack(const_cast<ZIAContext*>(ctx));
  const int64_t previous = ZIAPreviousFrame(desc + position, position);
  return previous < 0 || previous + ZIAFrameFixedWords(desc + previous) <= position;
}

bool ZIAGrowNamedSlots(ZIAContext* ctx, int64_t position, int64_t extra, int64_t keepFreeWords) {
  const int64_t moveWords = (1 + ZIA_NAMED_SLOT_NAME_WORDS) * extra;
  if (extra <= 0 || ctx->descCapacity - ctx->descUsed - moveWords < keepFreeWords) return extra == 0;
  // The frame whose back link reaches this one: the words moved go under it.
  int64_t above = -1, f = ctx->currentFrame;
  for (; f > position; f = ZIAPreviousFrame(ZIAFrameAt(ctx, f), f)) above = f;
  if (f != position) above = -1;  // no frame above links here
  int64_t* frame = ZIAFrameAt(ctx, position);
  const int64_t capacity = frame[ZIA_FR_NAMED_SLOTS];
  int64_t* slots = ZIAFrameSlots(frame);
  int64_t* namesAt = slots + capacity;
  int64_t* after = namesAt + ZIA_NAMED_SLOT_NAME_WORDS * capacity;
  int64_t* stackEnd = ZIADescStack(ctx) + ctx->descUsed;
  std::memmove(after + moveWords, after, size_t(ZIAWordsToBytes(stackEnd - after)));
  std::memmove(namesAt + extra, namesAt, size_t(ZIAWordsToBytes(ZIA_NAMED_SLOT_NAME_WORDS * capacity)));
  for (int64_t i = 0; i < extra; ++i) slots[capacity + i] = -1;
  std::memset(namesAt + extra + ZIA_NAMED_SLOT_NAME_WORDS * capacity, 0,
              size_t(ZIAWordsToBytes(ZIA_NAMED_SLOT_NAME_WORDS * extra)));
  frame[ZIA_FR_NAMED_SLOTS] = capacity + extra;
  ctx->descUsed += moveWords;
  if (above >= 0) ZIAFrameAt(ctx, above + moveWords)[ZIA_FR_BACK_LINK] += moveWords;
  if (ctx->currentFrame > position) ctx->currentFrame += moveWords;
  assert(ZIAFrameChainHolds(ctx, ctx->currentFrame));
  return true;
}

namespace {

inline void ZIAMoveWords(int64_t* dst, const int64_t* src, int64_t nWords) {
  if (nWords == 1) {
    *dst = *src;
  } else if (nWords > 0) {
    std::memmove(dst, src, size_t(ZIAWordsToBytes(nWords)));
  }
}

inline bool ZIAPointerIn(const void* p, const void* begin, int64_t nBytes) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(begin);
  return a >= b && a - b < uint64_t(nBytes);
}

// Payload words of the top n values (0 for n <= 0).
inline int64_t ZIATopPayloadWords(ZIAContext* ctx, int64_t n) { return n > 0 ? ZIAPayloadWordsAbove(ctx, n - 1) : 0; }

// Values above the fixed part of the frame at position.
inline int64_t ZIAValuesAboveFrame(ZIAContext* ctx, int64_t position) {
  const int64_t words = ctx->descUsed - position - ZIAFrameFixedWords(ZIAFrameAt(ctx, position));
  assert(words >= 0 && words % ZIA_DESC_WORDS == 0 && "descriptor stack out of step with its frame");
  return words / ZIA_DESC_WORDS;
}

}  // namespace

namespace {

// Lets go of the block in one slot and marks it undefined; with a pool, a real scalar's block goes there.
inline void ZIAReleaseSlot(ZIAContext* ctx, int64_t* slot, ZIAScalarBlockPool* pool) {
  if (pool) ZIAPoolGive(ctx, pool, *slot);
  else ZIAReleaseValueBlock(ctx, *slot);
  *slot = -1;
}

// Lets go of the blocks of slots[first .. nSlots) and marks them undefined (ZIAReleaseSlot).
[[gnu::noinline]] void ZIAReleaseSlotsFrom(ZIAContext* ctx, int64_t* slots, int64_t first, int64_t nSlots,
                                          ZIAScalarBlockPool* pool = nullptr) {
  for (int64_t i = first; i < nSlots; ++i) ZIAReleaseSlot(ctx, slots + i, pool);
}

}  // namespace

void ZIAFreeFrameVars(ZIAContext* ctx, int64_t* frame) {
  ZIAReleaseSlotsFrom(ctx, ZIAFrameSlots(frame), 0, ZIAFrameSlotCount(frame));
}

namespace {

// Removes the frame at position (the innermost) with everything above it.
void ZIADropFrame(ZIAContext* ctx, int64_t position) {
  int64_t* frame = ZIAFrameAt(ctx, position);
  ctx->dataUsed -= ZIATopPayloadWords(ctx, ZIAValuesAboveFrame(ctx, position));
  ZIAFreeFrameVars(ctx, frame);
  ctx->descUsed = position;
  ctx->currentFrame = ZIAPreviousFrame(frame, position);
  ++ZIAFramesLeft;
}

void ZIASetPC(ZIAContext* ctx, int64_t areaKind, int64_t offset) {
  ctx->pc.areaKind = int32_t(areaKind);
  ctx->pc.simple = 0;
  ctx->pc.offset = offset;
}

// Word 16: call the extension row whose call instruction ends at the restored program counter again.
int ZIAReenterExtension(ZIAContext* ctx, int64_t nReturned) {
  const ZIAUnit* pc = ZIAGetProgramCounter(ctx);
  if (!pc) return ZIA_ERR_ILLEGAL;
  const int64_t opcode = static_cast<int16_t>(pc[-3]);
  const int64_t nOut = static_cast<int16_t>(pc[-1]);
  if (opcode < ZIA_OP_FIRST_EXTENSION || !ZIAFrameReentry) return ZIA_ERR_ILLEGAL;
  return ZIAFrameReentry(ctx, opcode, -1 - nReturned, nOut);
}

// Elements of a collection payload, without the size vector of cell and structure arrays.
const int64_t* ZIAFirstElement(const int64_t* block, int64_t* outCount) {
  const int64_t* payload = ZIAElemPayload(block);
  const int64_t* end = payload + ZIAObjPayloadWords(block);
  const int64_t* first = payload;
  const int64_t kind = ZIAObjKindWord(block);
  if ((kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) && first < end) first = ZIAElemNext(first);
  int64_t n = 0;
  for (const int64_t* e = first; e < end; e = ZIAElemNext(e)) ++n;
  *outCount = n;
  return first;
}

// --- Frame creation -------------------------------------------------------------------------------------------

bool ZIANameEqualsKey(const char* name, const char* chars, int64_t length) {
  if (length <= 0 || length > ZIA_CODE_NAME_BYTES || std::memcmp(name, chars, size_t(length)) != 0) return false;
  return length == ZIA_CODE_NAME_BYTES || name[length] == 0;
}

// What a call with a header hands to its slots. Inputs are numbered k = 0 (deepest) up: nOnStack of them on
// the stack, the rest the values of the value blocks vars[0 ..] (variables' blocks, read, not consumed); a key
// object with a value above it opens a named pair. The captured value of an inline function is positional
// input 0 ahead of the others.
struct ZIACallPlan {
  const ZIAUnit* code;
  ZIACodeHeader h;
  int64_t nStack;  // every input but the captured value
  const int64_t* captured;  // element form, or null
  int64_t nPositional;      // the captured value included
  int64_t nPairs;
  int64_t fixedInputs;      // inputs filled by position; the rest of the positional ones go to varargin
  bool varargin, namedargin;
  int64_t nOnStack;
  const int64_t* const* vars;
};

// Walks the inputs from the deepest: the descriptor and payload of the current one.
struct ZIAInputCursor {
  const int64_t* desc;
  const int64_t* payload;
  int64_t k = 0;
  const ZIACallPlan& plan;
  ZIAInputCursor(ZIAContext* ctx, const ZIACallPlan& p)
      : desc(ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * p.nOnStack),
        payload(ZIADataStack(ctx) + ctx->dataUsed - ZIATopPayloadWords(ctx, p.nOnStack)), plan(p) {
    if (p.nOnStack == 0 && p.nStack > 0) AtVariable();
  }
  void Next() {
    if (++k >= plan.nStack) return;
    if (k < plan.nOnStack) {
      payload += ZIAObjPayloadWords(desc);
      desc += ZIA_DESC_WORDS;
    } else {
      AtVariable();
    }
  }
  bool FromVariable() const { return k >= plan.nOnStack; }

 private:
  void AtVariable() {
    desc = plan.vars[k - plan.nOnStack];
    payload = ZIAElemPayload(desc);
  }
};

inline bool ZIAOpensPair(const int64_t* desc, int64_t k, int64_t nStack) { return k < nStack - 1 && ZIAObjIsKey(desc); }

// Input position whose name is the key's, or -1 (no name table, or no such input).
int64_t ZIAFindNamedInput(ZIAContext* ctx, const ZIACallPlan& plan, int64_t keyId) {
  if (plan.h.flags & ZIA_CODE_NO_NAMES) return -1;
  const char* chars = nullptr;
  int64_t length = 0;
  if (ZIA_GetKeyName(ctx, keyId, &chars, &length)) return -1;
  for (int64_t q = 0; q < plan.h.nInputs; ++q) {
    const int16_t slot = ZIACodeInputSlot(plan.code, q);
    if (slot >= 0 && ZIANameEqualsKey(ZIACodeLocalName(plan.code, slot), chars, length)) return q;
  }
  return -1;
}

// Counts and checks of a call with an ordinary header: 124, 126, 130, 131, or 12 for a damaged header.
int ZIAPlanCall(ZIAContext* ctx, ZIACallPlan& plan, int64_t nOutRequested) {
  const ZIACodeHeader& h = plan.h;
  plan.varargin = h.flags & ZIA_CODE_VARARGIN;
  plan.namedargin = h.flags & ZIA_CODE_NAMEDARGIN;
  plan.fixedInputs = h.nInputs - plan.varargin - plan.namedargin;
  // A code fragment has no locals: its outputs are the values it leaves on the stack.
  const bool fragment = (h.flags & ZIA_CODE_NO_NAMES) && h.nLocals == 0 && h.nInputs == 0;
  if (plan.fixedInputs < 0 || (h.nLocals < h.nOutputs && !fragment)) return ZIA_ERR_ILLEGAL;
  for (int64_t q = 0; q < h.nInputs; ++q) {
    const int16_t slot = ZIACodeInputSlot(plan.code, q);
    if (slot < ZIA_IGNORED_INPUT || slot >= h.nLocals) return ZIA_ERR_ILLEGAL;
  }

  plan.nPairs = 0;
  ZIAInputCursor in(ctx, plan);
  for (int64_t k = 0; k < plan.nStack; ++k, in.Next())
    if (ZIAOpensPair(in.desc, k, plan.nStack)) {
      ++plan.nPairs;
      ++k;
      in.Next();
    }
  plan.nPositional = plan.nStack - 2 * plan.nPairs + (plan.captured ? 1 : 0);

  // Without namedargin each named pair fills one input.
  if (!plan.varargin) {
    const int64_t filled = plan.namedargin ? plan.nPositional : plan.nPositional + plan.nPairs;
    if (filled > plan.fixedInputs) return ZIA_ERR_TOO_MANY_INPUTS;
  }
  if (!(h.flags & ZIA_CODE_VARARGOUT) && nOutRequested > h.nOutputs) return ZIA_ERR_TOO_MANY_OUTPUTS;
  if (plan.namedargin || plan.nPairs == 0) return ZIA_OK;
  assert(plan.nOnStack == plan.nStack && "a call with variable inputs has no named pairs");

  // Each named pair must name an input that nothing else fills. Inputs are stored from the top down, so a
  // pair's error shows before those of the pairs below it, and a clash with a positional input comes last.
  const int64_t byPosition = std::min(plan.nPositional, plan.fixedInputs);
  int pairError = ZIA_OK, positionError = ZIA_OK;
  const int64_t* descs = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * plan.nStack;
  for (int64_t k = 0; k < plan.nStack; ++k) {
    if (!ZIAOpensPair(descs + ZIA_DESC_WORDS * k, k, plan.nStack)) continue;
    const int64_t q = ZIAFindNamedInput(ctx, plan, ZIAObjKindWord(descs + ZIA_DESC_WORDS * k));
    if (q < 0) {
      pairError = ZIA_ERR_UNKNOWN_NAMED_ARG;
    } else {
      if (q < byPosition || (plan.varargin && q == ZIACodeVarArgInInput(h))) positionError = ZIA_ERR_NAMED_ARG_TWICE;
      for (int64_t k2 = k + 2; k2 < plan.nStack; ++k2) {
        if (!ZIAOpensPair(descs + ZIA_DESC_WORDS * k2, k2, plan.nStack)) continue;
        if (ZIAFindNamedInput(ctx, plan, ZIAObjKindWord(descs + ZIA_DESC_WORDS * k2)) == q)
          pairError = ZIA_ERR_NAMED_ARG_TWICE;
        ++k2;
      }
    }
    ++k;
  }
  return pairError ? pairError : positionError;
}

// Writes one element (its descriptor words, a key, its payload) at dst; gives the word after it.
int64_t* ZIAWriteElement(int64_t* dst, const int64_t* desc, const int64_t* payload, int64_t keyId) {
  ZIASetObj(dst, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIAObjKindWord(desc));
  ZIASetElemKeyId(dst, keyId);
  ZIAMoveWords(ZIAElemPayload(dst), payload, ZIAObjPayloadWords(desc));
  return ZIAElemPayload(dst) + ZIAObjPayloadWords(desc);
}

// Stores a value block into slot (ignored inputs, slot < 0, discard the value). A variable's value of at least
// ZIA_SHARE_MIN_WORDS words (fromVariable: desc is its block) is shared instead.
int ZIAStoreInput(ZIAContext* ctx, int64_t* slots, int64_t slot, const int64_t* desc, const int64_t* payload,
                  bool fromVariable = false) {
  if (slot < 0) return ZIA_OK;
  assert(slots[slot] == -1);
  if (ZIAObjIsVarRef(desc)) return ZIA_ERR_ILLEGAL;  // as in a variable's store: it would be read as a link
  if (fromVariable && ZIAObjPayloadWords(desc) >= ZIA_SHARE_MIN_WORDS) {
    slots[slot] = desc - ZIAVarMem(ctx);
    ZIAAddHolder(ctx, slots[slot]);
    return ZIA_OK;
  }
  return ZIAStoreValueBlock(ctx, desc, payload, &slots[slot]);
}

// Builds the varargin list (positional inputs from fixedInputs on, in order) or the named-argument
// structure (every pair, its key kept) straight in a value block.
int ZIAStoreGathered(ZIAContext* ctx, const ZIACallPlan& plan, bool pairs, int64_t* outIndex) {
  int64_t total = 0;
  int64_t p = plan.captured ? 1 : 0;
  if (!pairs && plan.captured && plan.fixedInputs == 0) total += ZIA_ELEMENT_HEADER_WORDS + plan.captured[ZIA_OBJ_SIZE];
  {
    ZIAInputCursor in(ctx, plan);
    for (int64_t k = 0; k < plan.nStack; ++k, in.Next()) {
      if (ZIAOpensPair(in.desc, k, plan.nStack)) {
        ++k;
        in.Next();
        if (pairs) total += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(in.desc);
      } else if (!pairs && p++ >= plan.fixedInputs) {
        total += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(in.desc);
      }
    }
  }
  int code = ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + total, true, outIndex);
  if (code) return code;
  int64_t* block = ZIAVarMem(ctx) + *outIndex;
  ZIASetObj(block, ZIA_KIND_COLLECTION, total, pairs ? ZIA_COLL_STRUCT : ZIA_COLL_LIST);
  ZIASetElemKeyId(block, 0);
  int64_t* dst = ZIAElemPayload(block);
  p = plan.captured ? 1 : 0;
  if (!pairs && plan.captured && plan.fixedInputs == 0)
    dst = ZIAWriteElement(dst, plan.captured, ZIAElemPayload(plan.captured), 0);
  ZIAInputCursor in(ctx, plan);
  for (int64_t k = 0; k < plan.nStack; ++k, in.Next()) {
    if (ZIAOpensPair(in.desc, k, plan.nStack)) {
      const int64_t keyId = ZIAObjKindWord(in.desc);
      ++k;
      in.Next();
      if (pairs) dst = ZIAWriteElement(dst, in.desc, in.payload, keyId);
    } else if (!pairs && p++ >= plan.fixedInputs) {
      dst = ZIAWriteElement(dst, in.desc, in.payload, 0);
    }
  }
  assert(dst == ZIAElemPayload(block) + total);
  return ZIA_OK;
}

// Stores every input of a call with an ordinary header into the (all undefined) slots.
int ZIAStoreInputs(ZIAContext* ctx, const ZIACallPlan& plan, int64_t* slots) {
  const ZIACodeHeader& h = plan.h;
  int code = ZIA_OK;
  if (plan.namedargin) {
    int64_t index = 0;
    if ((code = ZIAStoreGathered(ctx, plan, true, &index))) return code;
    const int16_t slot = ZIACodeInputSlot(plan.code, ZIACodeNamedArgInput(h));
    if (slot >= 0) slots[slot] = index;
    else ZIAReleaseValueBlock(ctx, index);
  }
  if (plan.varargin) {
    int64_t index = 0;
    if ((code = ZIAStoreGathered(ctx, plan, false, &index))) return code;
    const int16_t slot = ZIACodeInputSlot(plan.code, ZIACodeVarArgInInput(h));
    if (slot >= 0) slots[slot] = index;
    else ZIAReleaseValueBlock(ctx, index);
  }
  int64_t p = 0;
  if (plan.captured) {
    if (plan.fixedInputs > 0 && (code = ZIAStoreInput(ctx, slots, ZIACodeInputSlot(plan.code, 0), plan.captured,
                                                      ZIAElemPayload(plan.captured))))
      return code;
    p = 1;
  }
  ZIAInputCursor in(ctx, plan);
  for (int64_t k = 0; k < plan.nStack; ++k, in.Next()) {
    if (ZIAOpensPair(in.desc, k, plan.nStack)) {
      const int64_t keyId = ZIAObjKindWord(in.desc);
      ++k;
      in.Next();
      if (plan.namedargin) continue;
      const int64_t q = ZIAFindNamedInput(ctx, plan, keyId);
      assert(q >= 0);
      code = ZIAStoreInput(ctx, slots, ZIACodeInputSlot(plan.code, q), in.desc, in.payload, in.FromVariable());
    } else if (p < plan.fixedInputs) {
      code = ZIAStoreInput(ctx, slots, ZIACodeInputSlot(plan.code, p++), in.desc, in.payload, in.FromVariable());
    }
    if (code) return code;
  }
  return ZIA_OK;
}

// One named variable per element of the collection on top; names from the elements' keys.
int ZIAStoreListVars(ZIAContext* ctx, int64_t* frame, int64_t nElements) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  const int64_t* e = ZIAPayloadAt(ctx, 0);
  int64_t* slots = ZIAFrameSlots(frame);
  char* names = reinterpret_cast<char*>(slots + nElements);
  for (int64_t i = 0; i < nElements; ++i, e = ZIAElemNext(e)) {
    int code = ZIAStoreValueBlock(ctx, e, ZIAElemPayload(e), &slots[i]);
    if (code) return code;
    const char* chars = nullptr;
    int64_t length = 0;
    if (ZIAElemKeyId(e) && !ZIA_GetKeyName(ctx, ZIAElemKeyId(e), &chars, &length))
      std::memcpy(names + ZIA_CODE_NAME_BYTES * i, chars, size_t(std::min<int64_t>(length, ZIA_CODE_NAME_BYTES)));
  }
  assert(e == ZIAPayloadAt(ctx, 0) + ZIAObjPayloadWords(desc));
  (void)desc;
  return ZIA_OK;
}

// Frame word 21 for a header at code: where its local names are.
[[gnu::always_inline]] inline int64_t ZIANamesWord(ZIAContext* ctx, const ZIAUnit* code, const ZIACodeHeader& h) {
  if (h.flags & ZIA_CODE_NO_NAMES) return -1;
  const ZIAUnit* names = code + ZIA_CODE_HEADER_UNITS + h.nInputs;
  const ZIAUnit* area = ZIACodeArea(ctx);
  if (ZIAPointerIn(names, area, ZIAUnitsToBytes(ctx->codeSize))) return names - area;
  const char* data = reinterpret_cast<const char*>(ZIADataStack(ctx));
  if (ZIAPointerIn(names, data, ZIAWordsToBytes(ctx->dataCapacity)))
    return -int64_t(reinterpret_cast<const char*>(names) - data);
  return -1;
}

}  // namespace


// --- Program counter -----------------------------------------------------------------------------------------

const ZIAUnit* ZIAGetProgramCounter(ZIAContext* ctx) {
  const char* base = ZIAAreaBase(ctx, ctx->pc.areaKind);
  return base ? reinterpret_cast<const ZIAUnit*>(base + ctx->pc.offset) : nullptr;
}

void ZIAChangeProgramCounterOffset(ZIAContext* ctx, const void* p) {
  const char* base = ZIAAreaBase(ctx, ctx->pc.areaKind);
  if (base) ctx->pc.offset = static_cast<const char*>(p) - base;
}

void ZIA_GetPC(ZIAContext* ctx, int64_t pc[2]) {
  pc[0] = ctx->pc.areaKind;
  pc[1] = ctx->pc.offset;
}

void ZIA_RestorePC(ZIAContext* ctx, const int64_t pc[2]) { ZIASetPC(ctx, pc[0], pc[1]); }

// --- Frames ----------------------------------------------------------------------------------------------------

namespace {

// The frame of code with an ordinary header (no definition, varargin, namedargin or varargout) called with
// positional inputs only, within its counts: the general push below without its planning. False, with
// nothing changed, when the call needs the general path (which then also reports every error but those of
// storing the inputs, given in *outCode).
bool ZIAPushOrdinaryFrame(ZIAContext* ctx, const ZIAProgramCounter* caller, const ZIAUnit* header,
                          int64_t library, int64_t classKey, int64_t nOutRequested, int64_t nIn, bool extFlag,
                          int64_t position, int64_t callerPos, int* outCode) {
  const ZIACodeHeader h = ZIAReadCodeHeader(header);
  constexpr int64_t kGeneral = ZIA_CODE_DEFINITION | ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT;
  if ((h.flags & kGeneral) || h.nOutputs < 0 || h.nLocals < h.nOutputs || nIn > h.nInputs ||
      nOutRequested > h.nOutputs || ZIACallTooDeep(ctx, callerPos))
    return false;
  const int64_t nSlots = h.nLocals;
  for (int64_t q = 0; q < h.nInputs; ++q) {
    const int16_t slot = ZIACodeInputSlot(header, q);
    if (slot < ZIA_IGNORED_INPUT || slot >= nSlots) return false;
  }
  int64_t* desc = ZIADescStack(ctx);
  for (int64_t k = 0; k < nIn; ++k)
    if (ZIAObjIsKey(desc + position + ZIA_DESC_WORDS * k)) return false;
  const int64_t fixedWords = ZIA_FRAME_FIXED_WORDS + nSlots;
  if (fixedWords + ZIA_DESC_WORDS * nIn > ctx->descCapacity - position) return false;

  const int64_t inWords = ZIATopPayloadWords(ctx, nIn);
  const int64_t oldDescUsed = ctx->descUsed;
  ZIAMoveWords(desc + position + fixedWords, desc + position, ZIA_DESC_WORDS * nIn);
  ctx->descUsed = position + fixedWords + ZIA_DESC_WORDS * nIn;
  int64_t* frame = desc + position;
  int64_t* slots = ZIAFrameSlots(frame);
  for (int64_t i = 0; i < nSlots; ++i) slots[i] = -1;
  // From the last input to the first.
  const int64_t* payload = ZIADataStack(ctx) + ctx->dataUsed;
  const int64_t* in = desc + ctx->descUsed;
  for (int64_t k = nIn - 1; k >= 0; --k) {
    in -= ZIA_DESC_WORDS;
    payload -= ZIAObjPayloadWords(in);
    const int code = ZIAStoreInput(ctx, slots, ZIACodeInputSlot(header, k), in, payload);
    if (code) {
      for (int64_t i = 0; i < nSlots; ++i) ZIAReleaseValueBlock(ctx, slots[i]);
      ZIAMoveWords(desc + position, desc + position + fixedWords, ZIA_DESC_WORDS * nIn);
      ctx->descUsed = oldDescUsed;
      *outCode = code;
      return true;
    }
  }
  ctx->dataUsed -= inWords;
  ctx->descUsed = position + fixedWords;
  const int64_t nOutWord = nOutRequested >= 0 ? nOutRequested : h.nOutputs > 0 ? ZIA_NOUT_NOT_SAID : ZIA_NOUT_NONE;
  const int64_t nOutReturned = nOutRequested >= 0 ? nOutRequested : 1;
  ZIAStartFrame(ctx, frame,
                ZIAFrameWords{caller, position, callerPos, library, classKey, nSlots, nOutWord, nIn, nOutReturned, 0,
                              ZIANamesWord(ctx, header, h), false, extFlag});
  *outCode = ZIA_OK;
  return true;
}

}  // namespace

namespace {

// What a direct push runs: the compiled code of user function fnIndex, or (fnIndex -1) the inline function
// whose value is the object below the stack inputs; its captured value, if any, is input 0 and stays a copy.
struct ZIADirectCallee {
  int64_t fnIndex;
  const ZIAUnit* header;
  int64_t library, classKey;
  const int64_t* captured;  // element form, or null
};

// A pushed frame's code starts: the program counter at the callee's first instruction (an inline function's
// code is in its value on the stack), a user function's index and sandbox words set.
void ZIAEnterCallee(ZIAContext* ctx, int64_t* frame, const ZIADirectCallee& callee, const ZIACodeHeader& h) {
  const ZIAUnit* code = callee.header + ZIACodeEntryUnits(h);
  if (callee.fnIndex < 0) {
    const int64_t codeByte = reinterpret_cast<const char*>(code) - reinterpret_cast<const char*>(ZIADataStack(ctx));
    ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, codeByte};
    return;
  }
  frame[ZIA_FR_FUNCTION] = callee.fnIndex;
  if (h.flags & ZIA_CODE_TRUSTED) frame[ZIA_FR_SANDBOX] = 0;
  if (h.flags & ZIA_CODE_SANDBOXED) frame[ZIA_FR_SANDBOX] = 1;
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, ZIAUnitsToBytes(code - ZIACodeArea(ctx))};
}

// ZIAPushUserCall with inputs nStack .. nIn-1 taken from the value blocks vars[0 ..] instead of the stack
// (kVars; without it every input is on the stack); input `taken` (-1: none) moves from the caller's slot
// *takenSlot to the callee (ZIAPushUserCallWithVars). nBelow objects lie under the stack inputs: the function
// value called, dropped for a user function, kept above the frame for an inline one (whose code it holds).
template <bool kVars>
bool ZIAPushUserCallFrom(ZIAContext* ctx, const ZIADirectCallee& callee, int64_t nIn, int64_t nOut, int64_t nStack,
                         int64_t nBelow, const int64_t* const* vars, int* outCode, int64_t* takenSlot = nullptr,
                         int64_t taken = -1) {
  constexpr int64_t kMaxInputs = 16;
  const bool inlined = callee.fnIndex < 0;
  const int64_t nFirst = callee.captured ? 1 : 0;  // inputs ahead of the stack ones
  if (nStack < 0 || nIn < nStack || nFirst + nIn > kMaxInputs || nBelow < (inlined ? 1 : 0) || nBelow > 1)
    return false;
  const ZIAUnit* header = callee.header;
  const ZIACodeHeader h = ZIAReadCodeHeader(header);
  constexpr int64_t kGeneral = ZIA_CODE_DEFINITION | ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT;
  if ((h.flags & kGeneral) || h.nOutputs < 0 || h.nLocals < h.nOutputs || nFirst + nIn > h.nInputs ||
      nOut > h.nOutputs)
    return false;
  const int64_t nSlots = h.nLocals;
  for (int64_t q = 0; q < h.nInputs; ++q) {
    const int16_t slot = ZIACodeInputSlot(header, q);
    if (slot < ZIA_IGNORED_INPUT || slot >= nSlots) return false;
  }
  // Room and place as the general push asks them (with every input on the stack), so that it is left every
  // error it reports.
  const int64_t position = ctx->descUsed - ZIA_DESC_WORDS * (nStack + nBelow);
  const int64_t callerPos = ctx->currentFrame;
  int64_t* desc = ZIADescStack(ctx);
  const int64_t lowest = callerPos >= 0 ? callerPos + ZIAFrameFixedWords(desc + callerPos) : 0;
  const int64_t fixedWords = ZIA_FRAME_FIXED_WORDS + nSlots;
  const int64_t nKept = inlined ? nBelow : 0;  // objects that stay above the frame
  if (position < lowest || fixedWords + ZIA_DESC_WORDS * (nIn + nKept) > ctx->descCapacity - position ||
      ZIACallTooDeep(ctx, callerPos) || ZIAFailNow())
    return false;
  // Descriptor of input k (the captured value first): on the stack, or the first words of its value block.
  const auto inputDesc = [&](int64_t k) {
    if (k < nFirst) return callee.captured;
    k -= nFirst;
    return !kVars || k < nStack ? desc + position + ZIA_DESC_WORDS * (nBelow + k) : vars[k - nStack];
  };
  const int64_t nAll = nFirst + nIn, lastStack = nFirst + nStack;  // inputs nFirst .. lastStack-1 on the stack
  for (int64_t k = nFirst; k < nAll; ++k) {
    const int64_t* d = inputDesc(k);
    if (ZIAObjIsKey(d) || ZIAObjIsClassObject(d) || ZIAObjIsVarRef(d)) return false;
  }

  // The inputs' blocks, from the last input to the first, before anything on the stacks changes.
  int64_t blocks[kMaxInputs];
  int64_t moved = -1;  // the input whose block moves from the caller's slot
  const int64_t* payload = ZIADataStack(ctx) + ctx->dataUsed;
  for (int64_t k = nAll - 1; k >= 0; --k) {
    const int64_t* d = inputDesc(k);
    const bool onStack = k >= nFirst && (!kVars || k < lastStack);
    const bool fromVar = kVars && k >= lastStack;
    const int64_t* from = onStack ? (payload -= ZIAObjPayloadWords(d)) : ZIAElemPayload(d);
    blocks[k] = -1;
    if (ZIACodeInputSlot(header, k) < 0) continue;
    if (fromVar && ZIAObjPayloadWords(d) >= ZIA_SHARE_MIN_WORDS) {
      blocks[k] = d - ZIAVarMem(ctx);  // the variable's block, shared until one side writes it
      if (k - nFirst == taken)
        moved = k;
      else
        ZIAAddHolder(ctx, blocks[k]);
      continue;
    }
    if (const int code = ZIAStoreValueBlock(ctx, d, from, &blocks[k])) {
      for (int64_t j = k + 1; j < nAll; ++j)
        if (j != moved) ZIAReleaseValueBlock(ctx, blocks[j]);  // the moved block is still the caller's
      if (kVars) return false;  // the general path stores them again and reports the failure
      *outCode = code;
      return true;
    }
  }
  // A dropped function value's payload goes with the inputs'; a kept one's stays where it is.
  for (int64_t b = nBelow - 1; b >= nKept; --b) payload -= ZIAObjPayloadWords(desc + position + ZIA_DESC_WORDS * b);
  ctx->dataUsed = payload - ZIADataStack(ctx);
  if (nKept > 0) ZIAMoveWords(desc + position + fixedWords, desc + position, ZIA_DESC_WORDS * nKept);
  ctx->descUsed = position + fixedWords + ZIA_DESC_WORDS * nKept;
  if (moved >= 0) {  // not when the callee ignores the input or it is small (copied)
    assert(*takenSlot == blocks[moved] && "the moved input is the slot's block");
    *takenSlot = -1;
  }
  int64_t* frame = desc + position;
  int64_t* slots = ZIAFrameSlots(frame);
  for (int64_t i = 0; i < nSlots; ++i) slots[i] = -1;
  for (int64_t k = nAll - 1; k >= 0; --k) {
    const int16_t slot = ZIACodeInputSlot(header, k);
    if (slot >= 0) slots[slot] = blocks[k];
  }
  const ZIAProgramCounter caller = ctx->pc;
  const int64_t nOutWord = nOut >= 0 ? nOut : h.nOutputs > 0 ? ZIA_NOUT_NOT_SAID : ZIA_NOUT_NONE;
  ZIAStartFrame(ctx, frame,
                ZIAFrameWords{&caller, position, callerPos, callee.library, callee.classKey, nSlots, nOutWord, nAll,
                              nOut >= 0 ? nOut : 1, 0, ZIANamesWord(ctx, header, h), inlined, false});
  ZIAEnterCallee(ctx, frame, callee, h);
  *outCode = ZIA_OK;
  return true;
}

int ZIANewStackFrameFrom(ZIAContext* ctx, const ZIAProgramCounter* caller, const ZIAUnit* header, int64_t library,
                         int64_t classKey, int64_t nOutRequested, int64_t nIn, bool inlineFlag, bool listFlag,
                         bool extFlag, int64_t nVars, const int64_t* const* vars);

// The call of `callee` whose header asks the general frame push (varargin, namedargin, varargout) with inputs
// nStack .. nIn-1 the values of the value blocks vars[0 ..]: ZIANewStackFrame with those inputs read where they
// lie, large ones shared. False, with nothing changed, when it fails or the stack inputs hold a key, an object
// or a reference (the general path then decides).
bool ZIAPushGeneralCallWithVars(ZIAContext* ctx, const ZIADirectCallee& callee, int64_t nIn, int64_t nOut,
                                int64_t nStack, const int64_t* const* vars) {
  for (int64_t depth = 0; depth < nStack; ++depth) {
    const int64_t* d = ZIADescAt(ctx, depth);
    if (ZIAObjIsKey(d) || ZIAObjIsClassObject(d) || ZIAObjIsVarRef(d)) return false;
  }
  for (int64_t k = 0; k < nIn - nStack; ++k)
    if (ZIAObjIsClassObject(vars[k]) || ZIAObjIsVarRef(vars[k])) return false;
  const bool inlined = callee.fnIndex < 0;
  const ZIAProgramCounter caller = ctx->pc;
  if (ZIANewStackFrameFrom(ctx, &caller, inlined ? nullptr : callee.header, callee.library, callee.classKey, nOut,
                           nStack, inlined, false, false, nIn - nStack, vars))
    return false;
  ZIAEnterCallee(ctx, ZIAFrameAt(ctx, ctx->currentFrame), callee, ZIAReadCodeHeader(callee.header));
  return true;
}

// Headers whose calls only the general frame push makes.
bool ZIAGeneralHeader(const ZIAUnit* header) {
  return ZIAReadCodeHeader(header).flags & (ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT);
}

// The callee of a push of user function fnIndex: false when it has no compiled code.
bool ZIAUserCallee(ZIAContext* ctx, int64_t fnIndex, ZIADirectCallee* out) {
  if (!ZIAFnIndexValid(ctx, fnIndex)) return false;
  const ZIAFunctionEntry entry = *ZIAFnEntry(ctx, fnIndex);
  if (!ZIAFnIsUserFunction(entry) || !ZIAFnHasCodeOffset(entry) || entry.position >= ctx->codeSize) return false;
  *out = ZIADirectCallee{fnIndex, ZIACodeArea(ctx) + entry.position, ZIAFnLibrary(entry), ZIAFnClassKey(entry),
                         nullptr};
  return true;
}

}  // namespace

bool ZIAPrepareScalarCall(ZIAContext* ctx, int64_t fnIndex, ZIAScalarCallee* callee) {
  if (!ZIAFnIndexValid(ctx, fnIndex)) return false;
  const ZIAFunctionEntry entry = *ZIAFnEntry(ctx, fnIndex);
  if (!ZIAFnIsUserFunction(entry) || !ZIAFnHasCodeOffset(entry) || entry.position >= ctx->codeSize) return false;
  const ZIAUnit* header = ZIACodeArea(ctx) + entry.position;
  const ZIACodeHeader h = ZIAReadCodeHeader(header);
  constexpr int64_t kGeneral = ZIA_CODE_DEFINITION | ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT;
  if ((h.flags & kGeneral) || h.nOutputs < 0 || h.nLocals < h.nOutputs) return false;
  for (int64_t q = 0; q < h.nInputs; ++q) {
    const int16_t slot = ZIACodeInputSlot(header, q);
    if (slot < ZIA_IGNORED_INPUT || slot >= h.nLocals) return false;
  }
  callee->fnIndex = fnIndex;
  callee->header = header;
  callee->nSlots = h.nLocals;
  callee->nInputs = h.nInputs;
  callee->nOutputs = h.nOutputs;
  callee->codeOffset = ZIAUnitsToBytes(entry.position + ZIACodeEntryUnits(h));
  callee->library = ZIAFnLibrary(entry);
  callee->classKey = ZIAFnClassKey(entry);
  callee->namesWord = ZIANamesWord(ctx, header, h);
  callee->sandbox = (h.flags & ZIA_CODE_SANDBOXED) ? 1 : (h.flags & ZIA_CODE_TRUSTED) ? 0 : -1;
  return true;
}

bool ZIAPushUserCall(ZIAContext* ctx, int64_t fnIndex, int64_t nIn, int64_t nOut, int* outCode) {
  ZIADirectCallee callee;
  return ZIAUserCallee(ctx, fnIndex, &callee) &&
         ZIAPushUserCallFrom<false>(ctx, callee, nIn, nOut, nIn, 0, nullptr, outCode);
}

bool ZIAPushUserCallWithVars(ZIAContext* ctx, int64_t fnIndex, int64_t nIn, int64_t nOut, int64_t nStack,
                             const int64_t* const* vars, int64_t* takenSlot, int64_t takenInput, int64_t nDropped) {
  int code = ZIA_OK;
  ZIADirectCallee callee;
  if (nStack >= nIn || !ZIAUserCallee(ctx, fnIndex, &callee)) return false;
  if (ZIAGeneralHeader(callee.header)) {
    if (nDropped == 0) return ZIAPushGeneralCallWithVars(ctx, callee, nIn, nOut, nStack, vars);
    if (nStack > 0) return false;  // the function value would stay below the frame
    // The function value on top leaves first, as the general path removes it; a failed push puts its words back
    // (its payload is left where it was; the frame covers its descriptor).
    int64_t* top = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS;
    int64_t saved[ZIA_DESC_WORDS];
    std::copy(top, top + ZIA_DESC_WORDS, saved);
    const int64_t words = ZIAObjPayloadWords(top);
    ctx->descUsed -= ZIA_DESC_WORDS;
    ctx->dataUsed -= words;
    if (ZIAPushGeneralCallWithVars(ctx, callee, nIn, nOut, 0, vars)) return true;
    std::copy(saved, saved + ZIA_DESC_WORDS, top);
    ctx->descUsed += ZIA_DESC_WORDS;
    ctx->dataUsed += words;
    return false;
  }
  const int64_t taken = takenSlot && takenInput >= 0 ? nStack + takenInput : -1;
  return ZIAPushUserCallFrom<true>(ctx, callee, nIn, nOut, nStack, nDropped, vars, &code, takenSlot, taken) &&
         code == ZIA_OK;
}

bool ZIAPushInlineCallWithVars(ZIAContext* ctx, int64_t library, int64_t nIn, int64_t nOut, int64_t nStack,
                               const int64_t* const* vars, int64_t* takenSlot, int64_t takenInput) {
  ZIADirectCallee callee{-1, nullptr, library, 0, nullptr};
  int code = ZIA_OK;
  if (nStack >= nIn || ZIAGetInline(ctx, nStack, &callee.header, nullptr, nullptr, &callee.captured)) return false;
  if (ZIAGeneralHeader(callee.header)) return ZIAPushGeneralCallWithVars(ctx, callee, nIn, nOut, nStack, vars);
  const int64_t taken = takenSlot && takenInput >= 0 ? nStack + takenInput : -1;
  return ZIAPushUserCallFrom<true>(ctx, callee, nIn, nOut, nStack, 1, vars, &code, takenSlot, taken) &&
         code == ZIA_OK;
}

int ZIACallDepthError(ZIAContext* ctx) {
  char text[96];
  ZIATextOut out{text, sizeof text, 0};
  out.Put("Recursion too deep: more than ");
  out.PutInt(ZIA_MAX_CALL_DEPTH);
  out.Put(" nested calls");
  out.Finish();
  ZIA_SetErrorMessage(ctx, ZIA_ERR_NOT_SUPPORTED, text, out.len, false);
  return ZIA_ERR_NOT_SUPPORTED;
}

namespace {

// ZIANewStackFrame with nVars more inputs after the nIn on the stack: the values of the value blocks vars[0 ..]
// (none may be a key, nor may the stack inputs hold one).
int ZIANewStackFrameFrom(ZIAContext* ctx, const ZIAProgramCounter* caller, const ZIAUnit* header, int64_t library,
                         int64_t classKey, int64_t nOutRequested, int64_t nIn, bool inlineFlag, bool listFlag,
                         bool extFlag, int64_t nVars, const int64_t* const* vars) {
  if (listFlag && (inlineFlag || nIn > 0 || header || nVars > 0)) return ZIA_ERR_ILLEGAL;
  const int64_t nMoved = nIn + (inlineFlag || listFlag ? 1 : 0);  // values the frame goes below
  const int64_t position = ctx->descUsed - ZIA_DESC_WORDS * nMoved;
  const int64_t callerPos = ctx->currentFrame;
  const int64_t lowest = callerPos >= 0 ? callerPos + ZIAFrameFixedWords(ZIAFrameAt(ctx, callerPos)) : 0;
  if (nIn < 0 || position < lowest) return ZIA_ERR_ILLEGAL;
  if (ZIACallTooDeep(ctx, callerPos)) return ZIACallDepthError(ctx);
  int code = ZIA_OK;
  if (header && !inlineFlag && !listFlag && nVars == 0 &&
      ZIAPushOrdinaryFrame(ctx, caller, header, library, classKey, nOutRequested, nIn, extFlag, position, callerPos,
                           &code))
    return code;

  ZIACallPlan plan{};
  plan.nStack = nIn + nVars;
  plan.nOnStack = nIn;
  plan.vars = vars;
  if (inlineFlag) {
    int code = ZIAGetInline(ctx, nIn, &header, nullptr, nullptr, &plan.captured);
    if (code) return code;
  }
  plan.code = header;

  // Slots, counts and checks.
  int64_t nSlots = 0, nInReceived = nIn, nOutReturned = 0, nOutWord = nOutRequested, namedSlots = 0;
  int64_t namesWord = -1;
  if (listFlag) {
    const int64_t* list = ZIADescAt(ctx, 0);
    if (!ZIAObjIsCollection(list) ||
        (ZIAObjKindWord(list) != ZIA_COLL_LIST && ZIAObjKindWord(list) != ZIA_COLL_STRUCT))
      return ZIA_ERR_ILLEGAL;
    const int64_t* end = ZIAPayloadAt(ctx, 0) + ZIAObjPayloadWords(list);
    for (const int64_t* e = ZIAPayloadAt(ctx, 0); e < end; e = ZIAElemNext(e)) ++namedSlots;
    nSlots = namedSlots;
    namesWord = 0;
  } else if (header) {
    plan.h = ZIAReadCodeHeader(header);
    nSlots = plan.h.nLocals;
    if (nSlots < 0 || plan.h.nInputs < 0 || plan.h.nOutputs < 0) return ZIA_ERR_ILLEGAL;
    const bool hasOutputs = (plan.h.flags & ZIA_CODE_DEFINITION) || plan.h.nOutputs > 0;
    if (nOutRequested < 0) nOutWord = hasOutputs ? ZIA_NOUT_NOT_SAID : ZIA_NOUT_NONE;
    if (plan.h.flags & ZIA_CODE_DEFINITION) {
      if (nIn + nVars > 0) return ZIA_ERR_TOO_MANY_INPUTS;
      if (nOutRequested > 1) return ZIA_ERR_TOO_MANY_OUTPUTS;
      plan.captured = nullptr;
      nInReceived = 0;
      nOutReturned = 1;
    } else {
      int code = ZIAPlanCall(ctx, plan, nOutRequested);
      if (code) return code;
      nInReceived = plan.nPositional;
      nOutReturned = (plan.h.flags & ZIA_CODE_VARARGOUT) ? plan.h.nOutputs - 1
                     : nOutRequested >= 0                ? nOutRequested
                                                         : 1;
    }
    namesWord = ZIANamesWord(ctx, header, plan.h);
  }
  const int64_t fixedWords =
      ZIA_FRAME_FIXED_WORDS + (namedSlots > 0 ? (1 + ZIA_NAMED_SLOT_NAME_WORDS) * namedSlots : nSlots);
  // As if the variable inputs were on the stack too.
  if (fixedWords + ZIA_DESC_WORDS * (nMoved + nVars) > ctx->descCapacity - position) return ZIA_ERR_STACK_OVERFLOW;

  // Move the descriptors of the inputs (and of the inline value or the list) above the slot area. On a
  // failure below they move back, which restores the stack word for word.
  int64_t* desc = ZIADescStack(ctx);
  const int64_t oldDescUsed = ctx->descUsed;
  ZIAMoveWords(desc + position + fixedWords, desc + position, ZIA_DESC_WORDS * nMoved);
  ctx->descUsed = position + fixedWords + ZIA_DESC_WORDS * nMoved;
  int64_t* frame = desc + position;
  int64_t* slots = ZIAFrameSlots(frame);
  for (int64_t i = 0; i < nSlots; ++i) slots[i] = -1;
  if (namedSlots > 0) std::memset(slots + nSlots, 0, size_t(ZIAWordsToBytes(ZIA_NAMED_SLOT_NAME_WORDS * namedSlots)));

  if (listFlag) code = ZIAStoreListVars(ctx, frame, namedSlots);
  else if (header && !(plan.h.flags & ZIA_CODE_DEFINITION)) code = ZIAStoreInputs(ctx, plan, slots);
  if (code) {
    for (int64_t i = 0; i < nSlots; ++i) ZIAReleaseValueBlock(ctx, slots[i]);
    ZIAMoveWords(desc + position, desc + position + fixedWords, ZIA_DESC_WORDS * nMoved);
    ctx->descUsed = oldDescUsed;
    return code;
  }

  // The stored values leave the stacks; code without a header keeps its inputs above the frame.
  if (listFlag || header) {
    const int64_t nConsumed = listFlag ? 1 : nIn;
    ctx->dataUsed -= ZIATopPayloadWords(ctx, nConsumed);
    ctx->descUsed -= ZIA_DESC_WORDS * nConsumed;
  }

  ZIAFrameWords w{caller, position, callerPos, library, classKey, nSlots, nOutWord, nInReceived, nOutReturned,
                  namedSlots, namesWord, inlineFlag, extFlag};
  ZIAStartFrame(ctx, frame, w);
  return ZIA_OK;
}

}  // namespace

int ZIANewStackFrame(ZIAContext* ctx, const ZIAProgramCounter* caller, const ZIAUnit* header, int64_t library,
                     int64_t classKey, int64_t nOutRequested, int64_t nIn, bool inlineFlag, bool listFlag,
                     bool extFlag) {
  return ZIANewStackFrameFrom(ctx, caller, header, library, classKey, nOutRequested, nIn, inlineFlag, listFlag,
                              extFlag, 0, nullptr);
}

namespace {

int ZIAPopStackFrameGeneral(ZIAContext* ctx);

// The shared tail of the returns that keep the first slot's block (the one output): the caller's program counter
// (returnOffset in bytes into the area returnKind), the frame taken off the chain, its other slots freed. The
// stacks' used words are the caller's to set. With a pool, real scalars' blocks go there.
inline void ZIALeaveFrameKeepingOutput(ZIAContext* ctx, int64_t* frame, int64_t position, int64_t returnKind,
                                       int64_t returnOffset, ZIAScalarBlockPool* pool = nullptr) {
  ZIASetPC(ctx, returnKind, returnOffset);
  ctx->currentFrame = ZIAPreviousFrame(frame, position);
  ++ZIAFramesLeft;
  int64_t* slots = ZIAFrameSlots(frame);
  const int64_t nSlots = ZIAFrameSlotCount(frame);
  // The second slot (a function's one input, say) without the loop, so that a short frame's return holds no
  // loop's values in registers it would have to save.
  if (nSlots >= 2) ZIAReleaseSlot(ctx, slots + 1, pool);
  if (nSlots > 2) [[unlikely]] ZIAReleaseSlotsFrom(ctx, slots, 2, nSlots, pool);
}

// The return of one defined output in a plain slot: what ZIAPopStackFrame's general path does for it, less its
// searches, the extension row that called the function re-entered as there. False, with nothing changed, for
// every other return.
inline bool ZIAReturnOneOutput(ZIAContext* ctx, int* outCode) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) return false;
  int64_t* desc = ZIADescStack(ctx);
  int64_t* frame = desc + position;
  const int64_t returnKind = frame[ZIA_FR_RETURN_KIND];
  const int64_t nRequested = frame[ZIA_FR_NOUT_REQUESTED];
  if (returnKind == ZIA_FRAME_BASE_WORKSPACE || frame[ZIA_FR_NOUT_RETURNED] != 1 ||
      (nRequested != 1 && nRequested != ZIA_NOUT_NOT_SAID))
    return false;
  const bool reenter = frame[ZIA_FR_REENTER] != 0 && returnKind != ZIA_AREA_NONE;
  int64_t* slots = ZIAFrameSlots(frame);
  const int64_t nSlots = ZIAFrameSlotCount(frame);
  const int64_t* mem = ZIAVarMem(ctx);
  const int64_t out = nSlots >= 1 ? slots[0] : -1;
  if (out <= 0 || (ZIAObjFlags(mem + out) & ZIA_KIND_VARREF)) return false;
  if (!ZIAFrameChainHolds(ctx, position)) {
    *outCode = ZIA_ERR_ILLEGAL;
    return true;
  }
  const int64_t* v = mem + out;
  const int64_t nWords = ZIAObjPayloadWords(v);
  const int64_t fixedWords = ZIAFrameFixedWords(frame);
  const int64_t dataBase = ctx->descUsed == position + fixedWords
                               ? ctx->dataUsed
                               : ctx->dataUsed - ZIATopPayloadWords(ctx, ZIAValuesAboveFrame(ctx, position));
  // A failed check records what it lacked, as ZIACheckStackRoom does, so that one growth suffices.
  if (7 > ctx->descCapacity - position || ZIAFailNow()) {
    // An injected failure lacks nothing: the default step.
    ctx->shortfallBytes = 7 > ctx->descCapacity - position ? ZIAShortfallBytes(7 - (ctx->descCapacity - position)) : 0;
    *outCode = ZIA_ERR_STACK_OVERFLOW;
    return true;
  }
  if (nWords > ctx->dataCapacity - dataBase) {
    ctx->shortfallBytes = ZIAShortfallBytes(nWords - (ctx->dataCapacity - dataBase));
    *outCode = ZIA_ERR_DATA_OVERFLOW_VAR;
    return true;
  }
  ZIALeaveFrameKeepingOutput(ctx, frame, position, returnKind, frame[ZIA_FR_RETURN_OFFSET]);
  ZIAMoveWords(ZIADataStack(ctx) + dataBase, ZIAElemPayload(v), nWords);
  ZIASetObj(desc + position, ZIAObjFlags(v), nWords, ZIAObjKindWord(v));
  ZIAReleaseValueBlock(ctx, out);
  ctx->descUsed = position + ZIA_DESC_WORDS;
  ctx->dataUsed = dataBase + nWords;
  *outCode = reenter ? ZIAReenterExtension(ctx, 1) : ZIA_OK;
  return true;
}

}  // namespace

namespace {

// The scalar return into an assignment: apart, so that the return of a value calls nothing and keeps no
// registers of its caller's.
[[gnu::noinline]] ZIAScalarReturn ZIAReturnIntoAssignment(ZIAContext* ctx) {
  return ZIAPopStackFrameIntoAssignedVariable(ctx) == ZIA_OK ? ZIA_SCALAR_RETURN_ASSIGNED : ZIA_SCALAR_RETURN_REFUSED;
}

}  // namespace

ZIAScalarReturn ZIAReturnRealScalar(ZIAContext* ctx, double* value, ZIAScalarBlockPool* pool) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) return ZIA_SCALAR_RETURN_REFUSED;
  int64_t* frame = ZIADescStack(ctx) + position;
  const int64_t returnKind = frame[ZIA_FR_RETURN_KIND];
  const int64_t nRequested = frame[ZIA_FR_NOUT_REQUESTED];
  if (!ZIAAreaHasBase(returnKind) || frame[ZIA_FR_REENTER] ||
      frame[ZIA_FR_NOUT_RETURNED] != 1 || (nRequested != 1 && nRequested != ZIA_NOUT_NOT_SAID) ||
      ctx->descUsed != position + ZIAFrameFixedWords(frame))
    return ZIA_SCALAR_RETURN_REFUSED;
  const int64_t out = ZIAFrameSlotCount(frame) >= 1 ? ZIAFrameSlots(frame)[0] : -1;
  if (out <= 0) return ZIA_SCALAR_RETURN_REFUSED;
  const int64_t* v = ZIAVarMem(ctx) + out;
  if (ZIAObjFlags(v) != 0 || ZIAObjPayloadWords(v) != 1 || ZIAMatrixCols(v) != 1) return ZIA_SCALAR_RETURN_REFUSED;
  const int64_t returnOffset = frame[ZIA_FR_RETURN_OFFSET];
  if (returnKind == ZIA_AREA_CODE &&
      int16_t(*reinterpret_cast<const ZIAUnit*>(ZIAAreaBase(ctx, ZIA_AREA_CODE) + returnOffset)) == ZIA_OP_setVar)
    return ZIAReturnIntoAssignment(ctx);
  // The checks of ZIAReturnOneOutput: the value's room on the data stack.
  // A broken chain is refused here and reported by the general return.
  if (ctx->dataCapacity - ctx->dataUsed < 1 || ZIAFailNow() || !ZIAFrameChainHolds(ctx, position))
    return ZIA_SCALAR_RETURN_REFUSED;
  ZIALeaveFrameKeepingOutput(ctx, frame, position, returnKind, returnOffset, pool);
  *value = ZIALoadDouble(ZIAElemPayload(v));
  ZIAPoolGive(ctx, pool, out);
  ctx->descUsed = position;
  return ZIA_SCALAR_RETURN_VALUE;
}

// Before a return reads the outputs of the current frame: a gap in a value one of its output slots holds (varargout
// among them) closes. (An input shared with the caller only loses a holder; one taken over and not returned is
// freed, its gap with it.)
void ZIACloseGapInOutputs(ZIAContext* ctx) {
  if (!ZIAStoreGapOpen() || ZIAOpenGap.ctx != ctx || ctx->currentFrame < 0) [[likely]] return;
  int64_t* frame = ZIADescStack(ctx) + ctx->currentFrame;
  int64_t* slots = ZIAFrameSlots(frame);
  // The fixed outputs, and the varargout after them when more are asked for (as ZIAPopStackFrameGeneral reads).
  const int64_t nFixed = std::max<int64_t>(frame[ZIA_FR_NOUT_RETURNED], 0), nRequested = frame[ZIA_FR_NOUT_REQUESTED];
  const bool vout = nFixed < nRequested || (nRequested == ZIA_NOUT_NOT_SAID && nFixed < 1);
  const int64_t n = std::min(ZIAFrameSlotCount(frame), nFixed + (vout ? 1 : 0));
  for (int64_t i = 0; i < n && ZIAStoreGapOpen(); ++i)
    if (ZIASlotValueIndex(ctx, &slots[i]) == ZIAOpenGap.root) ZIACloseStoreGapNow();
}

int ZIAPopStackFrame(ZIAContext* ctx) {
  ZIACloseGapInOutputs(ctx);
  int code = ZIA_OK;
  if (ZIAReturnOneOutput(ctx, &code)) return code;
  return ZIAPopStackFrameGeneral(ctx);
}

namespace {

// ZIAPopStackFrame for every return.
int ZIAPopStackFrameGeneral(ZIAContext* ctx) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) {
    ctx->pc.areaKind = ZIA_AREA_NONE;
    return ZIA_OK;
  }
  if (!ZIAFrameChainHolds(ctx, position)) return ZIA_ERR_ILLEGAL;
  int64_t* desc = ZIADescStack(ctx);
  int64_t* frame = desc + position;
  if (frame[ZIA_FR_RETURN_KIND] == ZIA_FRAME_BASE_WORKSPACE) return ZIA_ERR_ILLEGAL;
  int64_t* slots = ZIAFrameSlots(frame);
  const int64_t nSlots = ZIAFrameSlotCount(frame);
  const int64_t* mem = ZIAVarMem(ctx);
  int64_t nRequested = frame[ZIA_FR_NOUT_REQUESTED];
  const int64_t nFixed = frame[ZIA_FR_NOUT_RETURNED];

  // Everything is checked before anything changes.
  const int64_t* vout = nullptr;  // value block of the varargout collection
  int64_t nVout = 0;               // its elements
  if ((nFixed < nRequested || (nRequested == ZIA_NOUT_NOT_SAID && nFixed < 1)) && nFixed >= 0 && nFixed < nSlots) {
    const int64_t index = ZIASlotValueIndex(ctx, &slots[nFixed]);
    if (index > 0) {
      vout = mem + index;
      if (!ZIAObjIsCollection(vout)) return ZIA_ERR_BAD_VARARGOUT;
      ZIAFirstElement(vout, &nVout);
    }
  }
  if (nRequested == ZIA_NOUT_NOT_SAID && nVout >= 1) nRequested = 1;
  int64_t nOut = 0, nFromVout = 0;
  if (nRequested == ZIA_NOUT_NOT_SAID) {
    if (nFixed >= 1 && nSlots >= 1 && ZIASlotValueIndex(ctx, &slots[0]) > 0) nOut = 1;
  } else if (nRequested >= 0) {
    nOut = std::min(nRequested, nFixed);
    if (nOut > nSlots) return ZIA_ERR_ILLEGAL;
    for (int64_t j = 0; j < nOut; ++j)
      if (ZIASlotValueIndex(ctx, &slots[j]) < 0) return ZIA_ERR_UNDEF_VAR;  // names output j
    if (nRequested > nFixed) {
      if (nVout < nRequested - nFixed) return ZIA_ERR_VARARGOUT_SHORT;
      nFromVout = nRequested - nFixed;
    }
  }
  const int64_t count = nOut + nFromVout;
  const bool pushVoid = count == 0 && nRequested < 0;

  int64_t dataNeed = 0;
  for (int64_t j = 0; j < nOut; ++j) dataNeed += ZIAObjPayloadWords(mem + ZIASlotValueIndex(ctx, &slots[j]));
  int64_t unused = 0;
  const int64_t* firstVout = vout ? ZIAFirstElement(vout, &unused) : nullptr;
  {
    const int64_t* e = firstVout;
    for (int64_t i = 0; i < nFromVout; ++i, e = ZIAElemNext(e)) dataNeed += ZIAObjPayloadWords(e);
  }
  const int64_t dataBase = ctx->dataUsed - ZIATopPayloadWords(ctx, ZIAValuesAboveFrame(ctx, position));
  // Room for the descriptors and, above them, the output slots moved out of their way (7 words per value).
  if (std::max<int64_t>(7 * count, ZIA_DESC_WORDS) > ctx->descCapacity - position) return ZIA_ERR_STACK_OVERFLOW;
  if (dataNeed > ctx->dataCapacity - dataBase) return ZIA_ERR_DATA_OVERFLOW_VAR;

  // Commit: the caller's program counter, the frame popped, unreturned variables freed.
  const int64_t returnKind = frame[ZIA_FR_RETURN_KIND];
  const bool reenter = frame[ZIA_FR_REENTER] != 0;
  ZIASetPC(ctx, returnKind, frame[ZIA_FR_RETURN_OFFSET]);
  ctx->currentFrame = ZIAPreviousFrame(frame, position);
  ++ZIAFramesLeft;
  ctx->descUsed = position;
  ctx->dataUsed = dataBase;
  const int64_t voutSlotBlock = nFromVout > 0 ? slots[nFixed] : -1;
  for (int64_t i = nFromVout > 0 ? nFixed + 1 : nOut; i < nSlots; ++i) {
    ZIAReleaseValueBlock(ctx, slots[i]);
    slots[i] = -1;
  }
  // The descriptors overwrite the frame; the output slots move above the last of them first.
  int64_t* outSlots = desc + position + ZIA_DESC_WORDS * count;
  ZIAMoveWords(outSlots, slots, nOut);

  // Push from the last value to the first: varargout elements, then the outputs; the first output on top.
  int64_t* data = ZIADataStack(ctx) + dataBase;
  int64_t voutWords = 0;
  {
    const int64_t* e = firstVout;
    for (int64_t i = 0; i < nFromVout; ++i, e = ZIAElemNext(e)) voutWords += ZIAObjPayloadWords(e);
    e = firstVout;
    int64_t* end = data + voutWords;  // element i's payload ends where element i - 1's begins
    for (int64_t i = 0; i < nFromVout; ++i, e = ZIAElemNext(e)) {
      end -= ZIAObjPayloadWords(e);
      ZIAMoveWords(end, ZIAElemPayload(e), ZIAObjPayloadWords(e));
      ZIASetObj(desc + position + ZIA_DESC_WORDS * (nFromVout - 1 - i), ZIAObjFlags(e), ZIAObjPayloadWords(e),
                ZIAObjKindWord(e));
    }
  }
  if (voutSlotBlock > 0) ZIAReleaseValueBlock(ctx, voutSlotBlock);
  data += voutWords;
  for (int64_t j = nOut - 1; j >= 0; --j) {
    const int64_t* v = mem + ZIASlotValueIndex(ctx, &outSlots[j]);
    ZIAMoveWords(data, ZIAElemPayload(v), ZIAObjPayloadWords(v));
    data += ZIAObjPayloadWords(v);
    ZIASetObj(desc + position + ZIA_DESC_WORDS * (nFromVout + nOut - 1 - j), ZIAObjFlags(v), ZIAObjPayloadWords(v),
              ZIAObjKindWord(v));
    ZIAReleaseValueBlock(ctx, outSlots[j]);  // a global link's block; the shared value stays
  }
  ctx->descUsed = position + ZIA_DESC_WORDS * count;
  ctx->dataUsed = dataBase + dataNeed;
  ZIAReturnWordsCopied.fetch_add(dataNeed, std::memory_order_relaxed);
  if (pushVoid) {
    const ZIARoomChecked checked;  // room checked above: the push cannot fail
    ZIA_PushVoid(ctx);
  }
  assert(ZIAStackBoundsHold(ctx) && ZIAFrameLinkHolds(ctx, ctx->currentFrame));

  if (reenter && returnKind != ZIA_AREA_NONE) return ZIAReenterExtension(ctx, count + (pushVoid ? 1 : 0));
  return ZIA_OK;
}

}  // namespace

namespace {

// Payload words of the output block at index when a variable may take the block as it is: a plain value block,
// with the spare room appends left in it (the variable goes on growing in place); -1 otherwise.
int64_t ZIAMovableOutputWords(const int64_t* mem, int64_t index) {
  if (index <= 0) return -1;
  const int64_t* v = mem + index;
  const int64_t nWords = ZIAObjPayloadWords(v);
  const uint64_t header = uint64_t(mem[index - 1]);
  if ((header & ~ZIA_HEAP_SIZE_MASK) != (ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE) ||
      ZIAHeapBlockSize(int64_t(header)) < ZIA_ELEMENT_HEADER_WORDS + nWords || (ZIAObjFlags(v) & ZIA_KIND_VARREF) ||
      ZIAObjIsVoid(v) || (ZIAObjIsCollection(v) && ZIAObjKindWord(v) == ZIA_COLL_SEQUENCE))
    return -1;
  return nWords;
}

// The caller's assignments of several outputs, [a, ~, c] = f(...): nOut instructions after the return, each a
// setVar of a plain local variable of the caller's variable frame or a drop. Every output's block becomes its
// variable's (or is let go of), none copied, so that outputs passed up a recursion cost nothing per frame, as
// one output does. Anything else, and every failure, is ZIAPopStackFrame's.
int ZIAPopStackFrameIntoAssignedVariables(ZIAContext* ctx, int64_t position, const ZIAUnit* next, int64_t nOut) {
  int64_t* frame = ZIADescStack(ctx) + position;
  int64_t* slots = ZIAFrameSlots(frame);
  const int64_t nSlots = ZIAFrameSlotCount(frame);
  if (nOut > nSlots) return ZIAPopStackFrame(ctx);
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t varFrame = ZIAVariableFrameFrom(ctx, ZIAPreviousFrame(frame, position));
  if (varFrame < 0) return ZIAPopStackFrame(ctx);
  int64_t* varSlots = ZIAFrameSlots(ZIAFrameAt(ctx, varFrame));
  const int64_t nVarSlots = ZIAFrameSlotCount(ZIAFrameAt(ctx, varFrame));
  // Everything is checked before anything changes: the outputs (all defined: an undefined one is the general
  // return's error), the instructions and their variables, and the room the general return would need.
  int64_t dataNeed = 0;
  const ZIAUnit* ip = next;
  for (int64_t j = 0; j < nOut; ip += ZIAGetInstrLength(ip), ++j) {
    const int64_t nWords = ZIAMovableOutputWords(mem, slots[j]);
    if (nWords < 0) return ZIAPopStackFrame(ctx);
    dataNeed += nWords;
    if (int16_t(ip[0]) == ZIA_OP_drop) continue;
    if (int16_t(ip[0]) != ZIA_OP_setVar) return ZIAPopStackFrame(ctx);
    const int64_t slot = int16_t(ip[1]);
    if (slot < 0 || slot >= nVarSlots || (varSlots[slot] > 0 && (ZIAObjFlags(mem + varSlots[slot]) & ZIA_KIND_VARREF)))
      return ZIAPopStackFrame(ctx);
  }
  const int64_t dataBase = ctx->dataUsed - ZIATopPayloadWords(ctx, ZIAValuesAboveFrame(ctx, position));
  if (std::max<int64_t>(7 * nOut, ZIA_DESC_WORDS) > ctx->descCapacity - position) return ZIA_ERR_STACK_OVERFLOW;
  if (dataNeed > ctx->dataCapacity - dataBase) return ZIA_ERR_DATA_OVERFLOW_VAR;

  // Commit: the caller's program counter past the assignments, the frame popped, the slots past the outputs
  // freed; then each output in turn, as the assignments would take them (a variable named twice keeps the last).
  const int64_t returnOffset = frame[ZIA_FR_RETURN_OFFSET] + ZIAUnitsToBytes(ip - next);
  ZIASetPC(ctx, ZIA_AREA_CODE, returnOffset);
  ctx->currentFrame = ZIAPreviousFrame(frame, position);
  ++ZIAFramesLeft;
  ZIAReleaseSlotsFrom(ctx, slots, nOut, nSlots);
  ctx->descUsed = position;
  ctx->dataUsed = dataBase;
  ip = next;
  for (int64_t j = 0; j < nOut; ip += ZIAGetInstrLength(ip), ++j) {
    const int64_t out = slots[j];
    slots[j] = -1;
    if (int16_t(ip[0]) == ZIA_OP_drop) {
      ZIAReleaseValueBlock(ctx, out);
      continue;
    }
    int64_t* target = varSlots + int16_t(ip[1]);
    ZIAReleaseValueBlock(ctx, *target);  // the output's block moves with its share count
    *target = out;
  }
  return ZIA_OK;
}

}  // namespace

int ZIAPopStackFrameIntoAssignedVariable(ZIAContext* ctx) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) return ZIAPopStackFrame(ctx);
  if (!ZIAFrameChainHolds(ctx, position)) return ZIA_ERR_ILLEGAL;
  int64_t* desc = ZIADescStack(ctx);
  int64_t* frame = desc + position;
  const int64_t returnKind = frame[ZIA_FR_RETURN_KIND];
  // The caller's next instruction assigns the value to a variable (or drops it, [~, b] = f(...)).
  const char* base = returnKind == ZIA_AREA_CODE ? ZIAAreaBase(ctx, ZIA_AREA_CODE) : nullptr;
  const ZIAUnit* next = base ? reinterpret_cast<const ZIAUnit*>(base + frame[ZIA_FR_RETURN_OFFSET]) : nullptr;
  if (!next || (int16_t(next[0]) != ZIA_OP_setVar && int16_t(next[0]) != ZIA_OP_drop) || frame[ZIA_FR_REENTER])
    return ZIAPopStackFrame(ctx);
  const int64_t nRequested = frame[ZIA_FR_NOUT_REQUESTED];
  // Several outputs, all of them fixed ones (no varargout elements).
  if (nRequested >= 2 && frame[ZIA_FR_NOUT_RETURNED] >= nRequested) {
    ZIACloseGapInOutputs(ctx);  // no output takes a gap along
    return ZIAPopStackFrameIntoAssignedVariables(ctx, position, next, nRequested);
  }
  const int64_t nSlots = ZIAFrameSlotCount(frame);
  int64_t* slots = ZIAFrameSlots(frame);
  int64_t* mem = ZIAVarMem(ctx);
  if (int16_t(next[0]) != ZIA_OP_setVar || frame[ZIA_FR_NOUT_RETURNED] != 1 ||
      (nRequested != 1 && nRequested != ZIA_NOUT_NOT_SAID) || nSlots < 1)
    return ZIAPopStackFrame(ctx);
  const int64_t out = slots[0];
  const int64_t nWords = ZIAMovableOutputWords(mem, out);
  if (nWords < 0) return ZIAPopStackFrame(ctx);
  // The variable: a plain local one of the caller's variable frame.
  const int64_t slot = int16_t(next[1]);
  const int64_t varFrame = ZIAVariableFrameFrom(ctx, ZIAPreviousFrame(frame, position));
  if (varFrame < 0 || slot < 0 || slot >= ZIAFrameSlotCount(ZIAFrameAt(ctx, varFrame))) return ZIAPopStackFrame(ctx);
  int64_t* target = ZIAFrameSlots(ZIAFrameAt(ctx, varFrame)) + slot;
  if (*target > 0 && (ZIAObjFlags(mem + *target) & ZIA_KIND_VARREF)) return ZIAPopStackFrame(ctx);
  // The checks of the return it stands for.
  const int64_t dataBase = ctx->dataUsed - ZIATopPayloadWords(ctx, ZIAValuesAboveFrame(ctx, position));
  if (7 > ctx->descCapacity - position) return ZIA_ERR_STACK_OVERFLOW;
  if (nWords > ctx->dataCapacity - dataBase) return ZIA_ERR_DATA_OVERFLOW_VAR;

  ZIALeaveFrameKeepingOutput(ctx, frame, position, returnKind,
                             frame[ZIA_FR_RETURN_OFFSET] + ZIAUnitsToBytes(ZIAGetInstrLength(next)));
  ctx->descUsed = position;
  ctx->dataUsed = dataBase;
  ZIAReleaseValueBlock(ctx, *target);  // the output's block moves with its share count
  *target = out;
  // A gap in it stays open, held now by the variable (c = f(c, ...) filling c one element a call).
  if (ZIAStoreGapOpen() && ZIAOpenGap.ctx == ctx && ZIAOpenGap.root == out)
    ZIAOpenGap.holderAt = ZIAHolderOffset(ctx, target);
  return ZIA_OK;
}

int ZIARemoveStackFrame(ZIAContext* ctx) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) {
    ctx->pc.areaKind = ZIA_AREA_NONE;
    return ZIA_OK;
  }
  int64_t* desc = ZIADescStack(ctx);
  int64_t* frame = desc + position;
  if (frame[ZIA_FR_RETURN_KIND] == ZIA_FRAME_BASE_WORKSPACE) return ZIA_ERR_ILLEGAL;
  if (!ZIAFrameChainHolds(ctx, position)) return ZIA_ERR_ILLEGAL;
  const int64_t nAbove = ZIAValuesAboveFrame(ctx, position);
  const int64_t wanted = frame[ZIA_FR_NOUT_REQUESTED] >= 0                  ? frame[ZIA_FR_NOUT_REQUESTED]
                         : frame[ZIA_FR_NOUT_REQUESTED] == ZIA_NOUT_NOT_SAID ? 1
                                                                              : 0;
  // The frame's own code values below the results are never kept.
  const int64_t keep = std::max<int64_t>(0, std::min(wanted, nAbove - frame[ZIA_FR_CODE_VALUES]));
  const int64_t keptWords = ZIATopPayloadWords(ctx, keep);
  const int64_t dataBase = ctx->dataUsed - ZIATopPayloadWords(ctx, nAbove);

  const int64_t returnKind = frame[ZIA_FR_RETURN_KIND];
  const bool reenter = frame[ZIA_FR_REENTER] != 0;
  ZIASetPC(ctx, returnKind, frame[ZIA_FR_RETURN_OFFSET]);
  ctx->currentFrame = ZIAPreviousFrame(frame, position);
  ++ZIAFramesLeft;
  ZIAFreeFrameVars(ctx, frame);
  // The kept values move down to the frame's place on both stacks, so that no dead words stay below them.
  ZIAMoveWords(desc + position, desc + ctx->descUsed - ZIA_DESC_WORDS * keep, ZIA_DESC_WORDS * keep);
  ZIAMoveWords(ZIADataStack(ctx) + dataBase, ZIADataStack(ctx) + ctx->dataUsed - keptWords, keptWords);
  ctx->descUsed = position + ZIA_DESC_WORDS * keep;
  ctx->dataUsed = dataBase + keptWords;
  assert(ZIAStackBoundsHold(ctx) && ZIAFrameLinkHolds(ctx, ctx->currentFrame));

  if (reenter && returnKind != ZIA_AREA_NONE) return ZIAReenterExtension(ctx, keep);
  return ZIA_OK;
}

namespace {

// A broken frame chain cannot be unwound frame by frame: the stacks go back to the base workspace when its
// frame is whole (the blocks the lost frames held stay allocated), else they are emptied; nothing runs on.
void ZIAAbandonFrames(ZIAContext* ctx) {
  ctx->pc.areaKind = ZIA_AREA_NONE;
  ctx->dataUsed = 0;
  ctx->descUsed = 0;
  ctx->currentFrame = -1;
  if (ctx->descCapacity < ZIA_FRAME_FIXED_WORDS) return;
  const int64_t* base = ZIADescStack(ctx);
  const int64_t named = base[ZIA_FR_NAMED_SLOTS], nVars = base[ZIA_FR_NVARS];
  if (base[ZIA_FR_RETURN_KIND] != ZIA_FRAME_BASE_WORKSPACE || named < 1 || nVars < 0 || nVars > named ||
      named > (ctx->descCapacity - ZIA_FRAME_FIXED_WORDS) / (1 + ZIA_NAMED_SLOT_NAME_WORDS))
    return;
  ctx->descUsed = ZIAFrameFixedWords(base);
  ctx->currentFrame = 0;
}

}  // namespace

int ZIA_CleanStack(ZIAContext* ctx, int64_t mark) {
  if (mark == 0) ctx->pc.areaKind = ZIA_AREA_NONE;
  for (int64_t position = ctx->currentFrame; position >= 0; position = ctx->currentFrame) {
    if (!ZIAFrameChainHolds(ctx, position)) {
      ZIAAbandonFrames(ctx);
      return ZIA_ERR_ILLEGAL;
    }
    const int64_t* frame = ZIAFrameAt(ctx, position);
    if (frame[ZIA_FR_RETURN_KIND] == ZIA_FRAME_BASE_WORKSPACE) break;
    if (mark == -1 && frame[ZIA_FR_SUSPEND_KIND] != 0) break;
    if (mark > 0 && position < mark) break;
    ZIAUndoChainsAbove(ctx, position);  // a chain the run left open puts its variable back
    ZIADropFrame(ctx, position);
  }
  assert(ZIAStackBoundsHold(ctx) && ZIAHeapChainHolds(ctx));
  return ZIA_OK;
}

int64_t ZIA_GetContext(ZIAContext* ctx, int64_t* outCount) {
  if (outCount) *outCount = ctx->descUsed;
  return ctx->descUsed;
}

// --- Queries ---------------------------------------------------------------------------------------------------

bool ZIA_IsInFunction(ZIAContext* ctx) {
  int64_t position = ctx->currentFrame;
  if (position < 0) return false;
  while (position > 0) {
    const int64_t* frame = ZIAFrameAt(ctx, position);
    if (frame[ZIA_FR_NVARS] >= 1) break;
    if (ZIAFrameIsFunctionCall(frame)) return true;  // a function without variables
    const int64_t previous = ZIAPreviousFrame(frame, position);
    if (previous < 0) break;
    position = previous;
  }
  return position > 0 || ZIAFrameAt(ctx, position)[ZIA_FR_RETURN_KIND] != ZIA_FRAME_BASE_WORKSPACE;
}

void ZIA_EnableSandbox(ZIAContext* ctx) {
  if (ctx->currentFrame >= 0) ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX] = 1;
}

int MS_pushnarginout(ZIAContext* ctx, int64_t selector) {
  int64_t n = 0;
  if (ctx->currentFrame >= 0)
    n = ZIAFrameAt(ctx, ctx->currentFrame)[selector == 0 ? ZIA_FR_NIN_RECEIVED : ZIA_FR_NOUT_REQUESTED];
  return ZIA_PushReal(ctx, double(std::max<int64_t>(n, 0)));
}

int MS_pushnarginout1(ZIAContext* ctx, int64_t library, int64_t selector) {
  int64_t nIn = 0, nOut = 0;
  int code = ZIAServicesBound.objectNarg(ctx, 0, 0, library, &nIn, &nOut);
  if (code) return code;
  if ((code = ZIA_RemoveObjects(ctx, 0, 1))) return code;
  return ZIA_PushReal(ctx, double(selector == 0 ? nIn : nOut));
}

// --- Abort tests -----------------------------------------------------------------------------------------------

namespace {
void ZIACallOnAbortRows(ZIAContext* ctx) {
  int64_t module = 0, row = -1;
  while (ZIAXFnStruct* r = ZIANextRowNamed(ctx, "+onabort", &module, &row))
    if (r->function) ZIAHookAs<ZIAOnAbortFn>(*r)(ctx, ZIARowParameter(ctx, *r));
}
}  // namespace

bool ZIA_CheckAbort(ZIAContext* ctx) {
  if (!ctx->abortFn || !ctx->abortFn(ctx->abortUserData)) return false;
  ZIACloseStoreGap();  // the rows' abort hooks see every value whole
  ZIACallOnAbortRows(ctx);
  return true;
}

int ZIACheckDebugInterrupt(ZIAContext* ctx) { return ZIA_CheckAbort(ctx) ? ZIA_HALTED : ZIA_COME_BACK; }
