// What the interpreter loop (zia_interp.cpp) and its scalar runs (zia_run_scalars.cpp) share: the program
// counter as an address, the current frame's words and variable slots, extension rows, and the run's entry.
#pragma once
#include <cstdint>

#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_context.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"

// The abort test runs on every 503rd housekeeping pass.
constexpr int ZIA_ABORT_POLL_PASSES = 502;

// Whether a descriptor is a real double scalar {0, 1, 1}.
inline bool ZIAIsRealScalarDesc(const int64_t* d) {
  return ZIAObjKind(d) == 0 && ZIAObjPayloadWords(d) == 1 && ZIAMatrixCols(d) == 1;
}

// The slots of the frame that holds the variables (none outside a frame with variables). Found afresh each
// time: a frame without variables (eval code) and a function's frame may take the same place in turn.
struct ZIAVarSlots {
  int64_t* slots = nullptr;
  int64_t count = 0;
};
inline ZIAVarSlots ZIACurrentVarSlots(ZIAContext* ctx) {
  const int64_t position = ZIAVariableFramePosition(ctx);
  if (position < 0) return {};
  int64_t* frame = ZIADescStack(ctx) + position;
  return {ZIAFrameSlots(frame), ZIAFrameSlotCount(frame)};
}

// The block of the variable in a slot when it holds a real scalar directly; null otherwise.
inline const int64_t* ZIARealScalarVar(const int64_t* mem, ZIAVarSlots vars, int64_t slot) {
  if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] <= 0) return nullptr;
  const int64_t* block = mem + vars.slots[slot];
  return ZIAIsRealScalarDesc(block) ? block : nullptr;
}

// The block of the variable in a slot when it has exactly a scalar's room and is no reference, so that a
// real scalar can be stored over it in place; null otherwise.
inline int64_t* ZIAScalarVarRoom(int64_t* mem, ZIAVarSlots vars, int64_t slot) {
  if (uint64_t(slot) >= uint64_t(vars.count)) return nullptr;
  const int64_t index = vars.slots[slot];
  if (index <= 0) return nullptr;
  int64_t* block = mem + index;
  if (ZIAHeapBlockSize(mem[index - 1]) != ZIA_ELEMENT_HEADER_WORDS + 1 || ZIAObjIsVarRef(block)) return nullptr;
  return block;
}

// --- Fault injection in the fast paths ----------------------------------------------------------------------
// A fast path counts the countdown (ZIAFailCountdown) at each of its reservations, as the general path does.
// When the injected failure fires inside one, the fast path refuses with nothing changed and the countdown is
// set to fire again at once, so that the general path it falls back to fails at its first reservation: the
// failure gives the general path's clean error whichever path meets it.

// Whether fault injection is counting down, taken where a fast path begins.
inline bool ZIAInjecting() { return ZIAFailCountdown > 0; }
// Whether an injected failure fired since a fast path began (`injecting` taken then).
inline bool ZIAInjectedFailureFired(bool injecting) { return injecting && ZIAFailCountdown == 0; }
// Where a fast path refuses: an injected failure that fired inside it fires again at the next reservation.
inline void ZIAPassInjectedFailure(bool injecting) {
  if (ZIAInjectedFailureFired(injecting)) ZIAFailCountdown = 1;
}

// A test switch: while true, the fast paths of calls, returns, first stores into a variable and the scalar runs'
// element reads and stores refuse, so that a test can compare them with the general path.
extern bool ZIAFastCallsOff;

// --- Program counter -------------------------------------------------------------------------------------

inline const int16_t* ZIALoadIP(ZIAContext* ctx) {
  const char* base = ZIAAreaBase(ctx, ctx->pc.areaKind);
  return base ? reinterpret_cast<const int16_t*>(base + ctx->pc.offset) : nullptr;
}

inline void ZIAStoreIP(ZIAContext* ctx, const int16_t* ip) {
  // Compiled code first: the area of nearly every store.
  const char* base = ctx->pc.areaKind == ZIA_AREA_CODE ? reinterpret_cast<const char*>(ZIACodeArea(ctx))
                                                        : ZIAAreaBase(ctx, ctx->pc.areaKind);
  if (base) ctx->pc.offset = reinterpret_cast<const char*>(ip) - base;
}

inline int64_t* ZIACurrentFrameWords(ZIAContext* ctx) {
  return ctx->currentFrame < 0 ? nullptr : ZIADescStack(ctx) + ctx->currentFrame;
}
// One word of the current frame; 0 without a frame.
inline int64_t ZIACurrentFrameWord(ZIAContext* ctx, int64_t word) {
  const int64_t* frame = ZIACurrentFrameWords(ctx);
  return frame ? frame[word] : 0;
}

// --- Extension rows ----------------------------------------------------------------------------------------

struct ZIARowAt {
  ZIAXFnStruct* row = nullptr;
  int64_t module = -1;
  int64_t index = -1;  // within the module
};

inline ZIARowAt ZIAFindRow(ZIAContext* ctx, int64_t globalIndex) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount && globalIndex >= 0; ++m) {
    if (globalIndex < modules[m].rowCount) return {ZIAModuleXFns(ctx, modules[m]) + globalIndex, m, globalIndex};
    globalIndex -= modules[m].rowCount;
  }
  return {};
}

// A sandboxed frame may call a row only inside a "!" group of its module.
inline bool ZIARowAllowedInSandbox(ZIAContext* ctx, const ZIARowAt& at) {
  return ZIARowInSandboxGroup(ctx, at.module, at.index);
}

// --- Scalar runs -------------------------------------------------------------------------------------------
// A run of real-scalar instructions (variable reads and stores, constants, arithmetic, comparisons with
// their branch, for-range steps, jumps, line markers, calls and returns of user functions) keeps the scalars
// it pushes in a small register file that stands for the top of the stacks. They are written to the stacks,
// exactly as the instructions would have left them, before any instruction outside the run and before the
// abort poll.

// Runs real-scalar instructions from ip in registers (see "Scalar runs" above) until an instruction outside
// the run (refused: it runs as usual, the registers written to the stacks before it) or the end of the pass
// period (the registers written, the abort poll due at `top`). Each case either does its whole instruction
// in the registers or changes nothing and ends the run there. Instructions that pass through the common
// tail outside a run count their pass here. The frame's line is written once, at the end: nothing in a run
// reads it.
struct ZIARunEnd {
  const int16_t* ip;
  int passes;
  bool refused;
};
[[gnu::noinline]] ZIARunEnd ZIARunScalars(ZIAContext* ctx, const int16_t* ip, int passes, bool sliceMode);
