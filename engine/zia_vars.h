// Local variables: reading, testing, clearing, storing and stepping the value a frame slot designates.
// A slot holds the heap index of a value block (element form: kind flags, payload words, kind word, the
// share count, payload) or -1. `y = x` and a variable passed to a user function share the block of a large
// value: the count says how many holders it has beyond the first, a holder that lets go lowers it
// (ZIAReleaseValueBlock), and every writer takes a block of its own first (ZIAUnshareHolder).
// A block with kind flag 8 is a global link: the value it stands for is the one named by word 2 of a
// function-table entry, shared by every function that declared it.
#pragma once
#include "engine/zia_fntable.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_value.h"

// Payload of a variable reference; a global link's payload has the same layout (reference kind 1, holder =
// function-table entry index, slot).
struct ZIAVarRef {
  int64_t assign;       // 1 when made for an assignment chain
  int64_t refKind;      // 2 variable reference, 1 global link
  int64_t holder;       // word offset of the holder from the descriptor-stack base (link: entry index)
  int64_t root;         // heap index of the value block
  int64_t position;     // word offset of the designated element's header in the block; 0 = whole value
  int64_t placeholder;  // 0 none; nonzero: the element was made by the chain (see ZIAPlaceholderUnder)
  int64_t slot;
};
static_assert(sizeof(ZIAVarRef) == 7 * 8);
static_assert(offsetof(ZIAVarRef, holder) == 2 * 8 && offsetof(ZIAVarRef, slot) == 6 * 8);

// The placeholder word of an element a growth step made as a direct child of the element at `parent`: the
// flag (nonzero) that also tells the store at the chain's end which elements enclose the new one, so that it
// does not walk the siblings before it. 1 is the flag alone.
constexpr int64_t ZIA_PLACEHOLDER = 1;
inline int64_t ZIAPlaceholderUnder(int64_t parent) { return 2 + parent; }
// The parent recorded in a placeholder word; -1 when none is.
inline int64_t ZIAPlaceholderParent(int64_t placeholder) { return placeholder >= 2 ? placeholder - 2 : -1; }

constexpr int64_t ZIA_VARREF_WORDS = sizeof(ZIAVarRef) / 8;
constexpr int64_t ZIA_REF_KIND_LINK = 1;
constexpr int64_t ZIA_REF_KIND_VAR = 2;
// Word of a global link's value block holding the function-table entry index.
constexpr int64_t ZIA_LINK_ENTRY_WORD = ZIA_ELEMENT_HEADER_WORDS + offsetof(ZIAVarRef, holder) / 8;
// Word of a function-table entry holding the shared value's heap index (-1 undefined).
constexpr int64_t ZIA_FN_ENTRY_VALUE_WORD = 2;

// The word of a shared-variable entry of the function table that holds its value's heap index.
inline int64_t* ZIASharedValueWord(ZIAContext* ctx, int64_t entry) {
  return ZIAFunctionTable(ctx) + ZIA_FN_ENTRY_WORDS * entry + ZIA_FN_ENTRY_VALUE_WORD;
}
// The word that holds the heap index of the value a slot stands for: the slot itself, or the shared
// entry's word for a global link. The slot must hold a block (> 0). Null for a reference block that is no
// global link (a variable reference, or a link naming no shared-variable entry): code can store a reference
// that its stack depths do not tell from a value, so which slots hold links is known only here.
inline int64_t* ZIALinkedHolder(ZIAContext* ctx, int64_t* slot) {
  const int64_t* block = ZIAVarMem(ctx) + *slot;
  if (!(ZIAObjFlags(block) & ZIA_KIND_VARREF)) return slot;
  const int64_t entry = block[ZIA_LINK_ENTRY_WORD];
  const int64_t refKind = block[ZIA_ELEMENT_HEADER_WORDS + offsetof(ZIAVarRef, refKind) / 8];
  if (refKind != ZIA_REF_KIND_LINK || !ZIAFnIndexValid(ctx, entry) ||
      ZIAFnEntry(ctx, entry)->kindOrName != ZIA_FN_KIND_SHARED_VAR)
    return nullptr;
  return ZIASharedValueWord(ctx, entry);
}
// Heap index of the value a slot's content designates, following a global link; -1 when undefined or when
// the slot holds a reference that is no link.
inline int64_t ZIASlotValueIndex(ZIAContext* ctx, int64_t* slot) {
  if (*slot <= 0) return -1;
  const int64_t* holder = ZIALinkedHolder(ctx, slot);
  return holder && *holder > 0 ? *holder : -1;
}

// Slot word of a local variable of the variable frame; null when there is no such frame or slot.
inline int64_t* ZIAVarSlot(ZIAContext* ctx, int64_t slot) {
  const int64_t position = ZIAVariableFramePosition(ctx);
  if (position < 0) return nullptr;
  int64_t* frame = ZIAFrameAt(ctx, position);
  if (slot < 0 || slot >= ZIAFrameSlotCount(frame)) return nullptr;
  return ZIAFrameSlots(frame) + slot;
}

// A new value block with the descriptor words of `desc` and room for its payload; *outIndex gets the block.
// 5 when the heap has no room (nothing allocated).
[[gnu::always_inline]] inline int ZIANewValueBlock(ZIAContext* ctx, const int64_t* desc, int64_t* outIndex) {
  const int64_t nWords = ZIAObjPayloadWords(desc);
  if (int code = ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + nWords, true, outIndex)) return code;
  int64_t* block = ZIAVarMem(ctx) + *outIndex;
  ZIASetObj(block, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));
  ZIASetElemKeyId(block, 0);
  return ZIA_OK;
}

// Copies a value (descriptor words, then payload) into a new value block; *outIndex gets the block.
// 5 when the heap has no room (nothing allocated).
[[gnu::always_inline]] inline int ZIAStoreValueBlock(ZIAContext* ctx, const int64_t* desc, const int64_t* payload,
                                                      int64_t* outIndex) {
  const int64_t nWords = ZIAObjPayloadWords(desc);
  int64_t index = 0;
  if (int code = ZIANewValueBlock(ctx, desc, &index)) return code;
  int64_t* block = ZIAVarMem(ctx) + index;
  if (nWords <= 4) {
    for (int64_t i = 0; i < nWords; ++i) ZIAElemPayload(block)[i] = payload[i];
  } else {
    std::memmove(ZIAElemPayload(block), payload, size_t(ZIAWordsToBytes(nWords)));
  }
  *outIndex = index;
  return ZIA_OK;
}

static_assert(ZIA_SHARE_COUNT_WORD == ZIA_ELEM_KEY, "the share count is the key word of a value block's header");

// Values of at least this many payload words are shared rather than copied; smaller ones copy as fast as
// the count is kept, and the scalar fast paths, which overwrite blocks of a scalar's room in place, never
// meet a shared block.
constexpr int64_t ZIA_SHARE_MIN_WORDS = 64;

inline int64_t ZIAShareCount(const int64_t* block) { return block[ZIA_SHARE_COUNT_WORD]; }
inline bool ZIABlockShared(const int64_t* block) { return block[ZIA_SHARE_COUNT_WORD] > 0; }
// Whether a new value of `payloadWords` payload words can be written over the block at `index` that a holder
// keeps (none when index <= 0): it has exactly that room and no other holder.
inline bool ZIABlockTakesValue(const int64_t* mem, int64_t index, int64_t payloadWords) {
  return index > 0 && ZIAHeapBlockSize(mem[index - 1]) == ZIA_ELEMENT_HEADER_WORDS + payloadWords &&
         !ZIABlockShared(mem + index);
}
// Before a write that may rewrite the value in the block at `index` (none when index <= 0): the walk memos of
// that block are dropped when its value can hold a collection (a plain matrix, the usual target, holds none).
inline void ZIALayoutMayChange(ZIAContext* ctx, int64_t index) {
  if (index > 0 && !ZIAObjIsPlainMatrix(ZIAVarMem(ctx) + index)) {
    if (ZIAStoreGapOpen() && ZIAOpenGap.root == index && ZIAOpenGap.ctx == ctx) ZIAStoreGapDrop(ctx, index);
    ZIAWalkMemosForget(ctx, index);
  }
}

// One more holder of the value block at index (the caller stores the index in it).
inline void ZIAAddHolder(ZIAContext* ctx, int64_t index) { ++ZIAVarMem(ctx)[index + ZIA_SHARE_COUNT_WORD]; }

// Gives the holder a block of its own before it is written: a shared block is copied (the copy has one
// holder, the original one fewer). 5 when the heap has no room (nothing changed). Undefined holders and
// blocks held once are left as they are.
int ZIAUnshareHolder(ZIAContext* ctx, int64_t* holder);

// Instructions (slot = local variable number). Undefined: 120. No room: 2 (descriptor), 4 (data), 5 (heap).
int MS_getvar(ZIAContext* ctx, int64_t slot);
int MS_isdefined(ZIAContext* ctx, int64_t slot);
int MS_clear(ZIAContext* ctx, int64_t slot);
// Stores the top value: void keeps the variable; a value sequence must hold exactly one value (ZIA_ERR_FREE_LIST_ASGN).
// Every failure leaves the variable and the stack as they were.
int MS_setvar(ZIAContext* ctx, int64_t slot);
// Adds amount to the real part of every element of a plain double matrix (35 for anything else).
int MS_incvar(ZIAContext* ctx, int64_t slot, double amount);
