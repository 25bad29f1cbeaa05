// Writing a new frame's fixed words, and the frame push of a call with real scalar inputs, kept inline for the
// interpreter's scalar runs.
#pragma once
#include <cassert>
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_value.h"

// What a new frame's fixed words say.
struct ZIAFrameWords {
  const ZIAProgramCounter* caller;
  int64_t position, callerPos, library, classKey, nSlots, nOutWord, nInReceived, nOutReturned, namedSlots, namesWord;
  bool inlineFlag, extFlag;
};

// Writes the fixed words of the frame at w.position and makes it the current frame.
[[gnu::always_inline]] inline void ZIAStartFrame(ZIAContext* ctx, int64_t* frame, const ZIAFrameWords& w) {
  frame[ZIA_FR_RETURN_KIND] = w.caller ? w.caller->areaKind : 0;
  frame[ZIA_FR_RETURN_OFFSET] = w.caller ? w.caller->offset : 0;
  frame[ZIA_FR_BACK_LINK] = w.callerPos >= 0 ? w.position - w.callerPos : 0;
  frame[ZIA_FR_CATCH_KIND] = frame[ZIA_FR_CATCH_OFFSET] = frame[ZIA_FR_CATCH_DEPTH] = 0;
  frame[ZIA_FR_CODE_VALUES] = w.inlineFlag ? 1 : 0;
  frame[ZIA_FR_SUSPEND_KIND] = frame[ZIA_FR_SUSPEND_OFFSET] = 0;
  frame[ZIA_FR_LIBRARY] = w.library;
  frame[ZIA_FR_CLASS_KEY] = w.classKey;
  frame[ZIA_FR_NVARS] = w.nSlots;
  frame[ZIA_FR_NOUT_REQUESTED] = w.nOutWord;
  frame[ZIA_FR_NIN_RECEIVED] = w.nInReceived;
  frame[ZIA_FR_NOUT_RETURNED] = w.nOutReturned;
  frame[ZIA_FR_NAMED_SLOTS] = w.namedSlots;
  frame[ZIA_FR_REENTER] = w.extFlag ? 1 : 0;
  frame[ZIA_FR_SANDBOX] = w.caller && w.callerPos >= 0 ? ZIAFrameAt(ctx, w.callerPos)[ZIA_FR_SANDBOX] : 0;
  frame[ZIA_FR_LINE] = -1;
  frame[ZIA_FR_FUNCTION] = w.inlineFlag ? ZIA_FN_INLINE : -1;
  frame[ZIA_FR_DEPTH] = ZIANewFrameDepth(ctx, w.callerPos);
  frame[ZIA_FR_NAMES] = w.namesWord;
  ctx->currentFrame = w.position;
  assert(ZIAStackBoundsHold(ctx) && ZIAFrameLinkHolds(ctx, w.position) && "pushed frame outside the stack");
}

// Data words of a real scalar's value block.
constexpr int64_t ZIA_SCALAR_BLOCK_WORDS = ZIA_ELEMENT_HEADER_WORDS + 1;

// A real scalar's value block (its words unwritten): from the pool when it holds one, else from the heap. False,
// nothing changed, when the heap has no room. A block from the pool counts as a reservation for fault injection,
// as the heap's would.
[[gnu::always_inline]] inline bool ZIAPoolTake(ZIAContext* ctx, ZIAScalarBlockPool* pool, int64_t* index) {
  if (pool->count > 0) {
    if (ZIAFailNow()) return false;
    *index = pool->index[--pool->count];
    return true;
  }
  return ZIAAllocVarData(ctx, ZIA_SCALAR_BLOCK_WORDS, true, index) == ZIA_OK;
}
// A holder lets go of the value block at `index` (<= 0: none): into the pool when it is an unshared real
// scalar's block and the pool has room, else as ZIAReleaseValueBlock does.
[[gnu::always_inline]] inline void ZIAPoolGive(ZIAContext* ctx, ZIAScalarBlockPool* pool, int64_t index) {
  if (index <= 0) return;
  const int64_t* header = ZIAVarMem(ctx) + index - 1;
  constexpr int64_t kScalarHeader = int64_t(uint64_t(ZIA_SCALAR_BLOCK_WORDS) | ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE);
  if (*header == kScalarHeader && header[1 + ZIA_SHARE_COUNT_WORD] == 0 &&
      pool->count < ZIAScalarBlockPool::kBlocks) {
    pool->index[pool->count++] = index;
    return;
  }
  ZIAReleaseValueBlock(ctx, index);
}
// Frees the pool's blocks.
inline void ZIAPoolDrain(ZIAContext* ctx, ZIAScalarBlockPool* pool) {
  while (pool->count > 0) ZIAFreeVarData(ctx, pool->index[--pool->count]);
}

// The value block of input k of the function at header, holding the real scalar x (-1 for an input the function
// ignores); false, nothing changed, when the heap has no room.
[[gnu::always_inline]] inline bool ZIAScalarInputBlock(ZIAContext* ctx, const ZIAUnit* header, int64_t k, double x,
                                                       int64_t* index, ZIAScalarBlockPool* pool) {
  *index = -1;
  if (ZIACodeInputSlot(header, k) < 0) return true;
  if (!ZIAPoolTake(ctx, pool, index)) return false;
  int64_t* block = ZIAVarMem(ctx) + *index;
  ZIASetObj(block, 0, 1, 1);
  ZIASetElemKeyId(block, 0);
  ZIAStoreDouble(ZIAElemPayload(block), x);
  return true;
}

// The frame ZIAPushUserCall makes for the call of `callee` whose nIn inputs, all real scalars, would be the top
// values of the stacks; here they are in[0 .. nIn) and never on the stacks. The caller's program counter (past
// the call) is ctx->pc, which moves to the callee's code. False, with nothing changed, when the general call is
// needed (it then reports every error, a full heap included). Fault injection counts the frame's room and
// each input's block. The inputs' blocks come from `pool` while it holds any.
[[gnu::always_inline]] inline bool ZIAPushScalarCall(ZIAContext* ctx, const ZIAScalarCallee& c, const double* in,
                                                     int64_t nIn, int64_t nOut, ZIAScalarBlockPool* pool) {
  constexpr int64_t kMaxInputs = 16;
  if (nIn < 0 || nIn > c.nInputs || nIn > kMaxInputs || nOut > c.nOutputs) return false;
  // Room as ZIAPushUserCall asks it, the inputs counted on the stack. The place is right: a scalar run never
  // takes a value from below its frame's fixed part.
  const int64_t position = ctx->descUsed;
  const int64_t callerPos = ctx->currentFrame;
  int64_t* desc = ZIADescStack(ctx);
  assert((callerPos < 0 || position >= callerPos + ZIAFrameFixedWords(desc + callerPos)) && "frame below its caller's");
  const int64_t fixedWords = ZIA_FRAME_FIXED_WORDS + c.nSlots;
  if (fixedWords + ZIA_DESC_WORDS * nIn > ctx->descCapacity - position || ZIACallTooDeep(ctx, callerPos) ||
      ZIAFailNow())
    return false;
  // The inputs' blocks, from the last input to the first, as ZIAStoreValueBlock makes them; one input (the
  // common call) without the loop, so that only the heap search's call spills registers.
  int64_t blocks[kMaxInputs];
  if (nIn == 1) {
    if (!ZIAScalarInputBlock(ctx, c.header, 0, in[0], &blocks[0], pool)) return false;
  } else {
    for (int64_t k = nIn - 1; k >= 0; --k) {
      if (!ZIAScalarInputBlock(ctx, c.header, k, in[k], &blocks[k], pool)) {
        for (int64_t j = k + 1; j < nIn; ++j) ZIAPoolGive(ctx, pool, blocks[j]);
        return false;
      }
    }
  }
  ctx->descUsed = position + fixedWords;
  int64_t* frame = desc + position;
  int64_t* slots = ZIAFrameSlots(frame);
  // A few slots: plain stores (the opaque counter keeps the loop from becoming a library call).
  for (int64_t i = 0; i < c.nSlots; ++i) {
    slots[i] = -1;
    asm("" : "+r"(i));
  }
  for (int64_t k = nIn - 1; k >= 0; --k) {
    const int16_t slot = ZIACodeInputSlot(c.header, k);
    if (slot >= 0) slots[slot] = blocks[k];
  }
  const ZIAProgramCounter caller = ctx->pc;
  const int64_t nOutWord = nOut >= 0 ? nOut : c.nOutputs > 0 ? ZIA_NOUT_NOT_SAID : ZIA_NOUT_NONE;
  ZIAStartFrame(ctx, frame,
                ZIAFrameWords{&caller, position, callerPos, c.library, c.classKey, c.nSlots, nOutWord, nIn,
                              nOut >= 0 ? nOut : 1, 0, c.namesWord, false, false});
  frame[ZIA_FR_FUNCTION] = c.fnIndex;
  if (c.sandbox >= 0) frame[ZIA_FR_SANDBOX] = c.sandbox;
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, c.codeOffset};
  return true;
}

