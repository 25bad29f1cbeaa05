// The interpreter's scalar runs (see engine/zia_interp_internal.h): the case table, the register file's
// refills and spills, and the run itself, one threaded dispatch over the cases.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/zia_fntable.h"
#include "engine/zia_frame_start.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_loops.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_stored.h"
#include "engine/zia_vars.h"

namespace {

constexpr int kRunRegisters = 8;

// The run's cases, by opcode (kRunNone: the run stops there). A dense index keeps the run's switch a
// jump table.
enum ZIARunCase : uint8_t {
  kRunNone, kRunNop, kRunPushZero, kRunPushOne, kRunPushSmallInt, kRunPushDouble, kRunDrop, kRunGetVar,
  kRunSetVar, kRunPlus, kRunMinus, kRunTimes, kRunDivide, kRunLt, kRunLe, kRunGt, kRunGe, kRunEq, kRunNe,
  kRunJumpIfTrue, kRunJumpIfFalse, kRunJump, kRunJumpNever, kRunLineMarker, kRunForNextRange, kRunExtension,
  kRunCallByName, kRunReturn, kRunRefVar,
};
// Indexed by the whole 16-bit word, so that dispatch needs no range test: every opcode past the table (or
// negative as a 16-bit word) calls an extension row.
constexpr auto kRunCases = [] {
  static_assert(ZIA_OP_TABLE_COUNT == ZIA_OP_FIRST_EXTENSION);
  std::array<uint8_t, 65536> t{};
  for (size_t op = ZIA_OP_TABLE_COUNT; op < t.size(); ++op) t[op] = kRunExtension;
  t[ZIA_OP_nop] = kRunNop;
  t[ZIA_OP_pushZero] = kRunPushZero;
  t[ZIA_OP_pushOne] = kRunPushOne;
  t[ZIA_OP_pushSmallInt] = kRunPushSmallInt;
  t[ZIA_OP_pushDouble] = kRunPushDouble;
  t[ZIA_OP_drop] = kRunDrop;
  t[ZIA_OP_getVar] = kRunGetVar;
  t[ZIA_OP_setVar] = kRunSetVar;
  t[ZIA_OP_plus] = kRunPlus;
  t[ZIA_OP_minus] = kRunMinus;
  t[ZIA_OP_times] = t[ZIA_OP_mtimes] = kRunTimes;
  t[ZIA_OP_rdivide] = t[ZIA_OP_mrdivide] = kRunDivide;
  t[ZIA_OP_lt] = kRunLt;
  t[ZIA_OP_le] = kRunLe;
  t[ZIA_OP_gt] = kRunGt;
  t[ZIA_OP_ge] = kRunGe;
  t[ZIA_OP_eq] = kRunEq;
  t[ZIA_OP_ne] = kRunNe;
  t[ZIA_OP_jumpIfTrue] = kRunJumpIfTrue;
  t[ZIA_OP_jumpIfFalse] = kRunJumpIfFalse;
  t[ZIA_OP_jump] = kRunJump;
  t[ZIA_OP_jumpNever] = kRunJumpNever;
  t[ZIA_OP_lineMarker] = kRunLineMarker;
  t[ZIA_OP_forNextRange] = kRunForNextRange;
  t[ZIA_OP_callByName] = kRunCallByName;
  t[ZIA_OP_returnFunction] = kRunReturn;
  t[ZIA_OP_refVar] = t[ZIA_OP_refVarForAssign] = kRunRefVar;
  return t;
}();
inline ZIARunCase ZIARunCaseOf(int64_t op) { return ZIARunCase(kRunCases[uint16_t(op)]); }

// Real scalars the stacks have room for, at most kRunRegisters: a run never holds more than it could spill.
inline int ZIARunBudget(const ZIAContext* ctx) {
  if (ctx->descCapacity - ctx->descUsed >= ZIA_DESC_WORDS * kRunRegisters &&
      ctx->dataCapacity - ctx->dataUsed >= kRunRegisters)
    return kRunRegisters;
  int64_t n = kRunRegisters;
  n = std::min(n, (ctx->descCapacity - ctx->descUsed) / ZIA_DESC_WORDS);
  n = std::min(n, ctx->dataCapacity - ctx->dataUsed);
  return int(n);
}

// Descriptor words below the first value of the frame f at `position` (its fixed part and the values holding its
// own code). A run takes no value from below it.
inline int64_t ZIARunFloorOf(const int64_t* f, int64_t position) {
  return position + ZIAFrameFixedWords(f) + ZIA_DESC_WORDS * f[ZIA_FR_CODE_VALUES];
}
// The current frame's floor; 0 without a frame.
inline int64_t ZIARunStackFloor(ZIAContext* ctx) {
  return ctx->currentFrame < 0 ? 0 : ZIARunFloorOf(ZIADescStack(ctx) + ctx->currentFrame, ctx->currentFrame);
}
// The current frame's variables (ZIACurrentVarSlots's) and floor, the frame found once when it holds the
// variables itself.
[[gnu::always_inline]] inline int64_t ZIARunFrameView(ZIAContext* ctx, ZIAVarSlots* vars) {
  const int64_t position = ctx->currentFrame;
  if (position < 0) {
    *vars = {};
    return 0;
  }
  int64_t* f = ZIADescStack(ctx) + position;
  *vars = f[ZIA_FR_NVARS] >= 1 ? ZIAVarSlots{ZIAFrameSlots(f), ZIAFrameSlotCount(f)} : ZIACurrentVarSlots(ctx);
  return ZIARunFloorOf(f, position);
}

// Takes the top need - have values of the stacks (real scalars, none below floor) under the registers
// r[0 .. have), so that there are `need` of them; false, nothing changed, when the stacks do not hold them.
inline bool ZIARunRefill(ZIAContext* ctx, int64_t floor, double* r, int have, int need) {
  const int k = need - have;
  if (k == 1 && have <= 1) {
    // One value under at most one register (the common case: a returned value's partner below it).
    const int64_t* d = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS;
    if (ctx->descUsed - ZIA_DESC_WORDS < floor || ZIAObjFlags(d) != 0 || ZIAObjPayloadWords(d) != 1 ||
        ZIAMatrixCols(d) != 1)
      return false;
    if (have == 1) r[1] = r[0];
    r[0] = ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1);
    ctx->descUsed -= ZIA_DESC_WORDS;
    ctx->dataUsed -= 1;
    return true;
  }
  const int64_t* d = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * k;
  if (d < ZIADescStack(ctx) + floor) return false;
  for (int i = 0; i < k; ++i)
    if (ZIAObjFlags(d + ZIA_DESC_WORDS * i) != 0 || ZIAObjPayloadWords(d + ZIA_DESC_WORDS * i) != 1 ||
        ZIAMatrixCols(d + ZIA_DESC_WORDS * i) != 1)
      return false;
  for (int i = have - 1; i >= 0; --i) r[i + k] = r[i];
  const int64_t* x = ZIADataStack(ctx) + ctx->dataUsed - k;
  for (int i = 0; i < k; ++i) r[i] = ZIALoadDouble(x + i);
  ctx->descUsed -= ZIA_DESC_WORDS * k;
  ctx->dataUsed -= k;
  return true;
}

// ZIARunRefill of one value into r[0], below the one register there may be (its value is not in r[0]).
[[gnu::always_inline]] inline bool ZIARunRefillOne(ZIAContext* ctx, int64_t floor, double* r) {
  const int64_t used = ctx->descUsed - ZIA_DESC_WORDS;
  const int64_t* d = ZIADescStack(ctx) + used;
  if (used < floor || ZIAObjFlags(d) != 0 || ZIAObjPayloadWords(d) != 1 || ZIAMatrixCols(d) != 1) return false;
  r[0] = ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1);
  ctx->descUsed = used;
  ctx->dataUsed -= 1;
  return true;
}

// Pushes the registers, first deepest, as real scalars.
inline void ZIASpillRegisters(ZIAContext* ctx, const double* r, int n) {
  int64_t* d = ZIADescStack(ctx) + ctx->descUsed;
  int64_t* x = ZIADataStack(ctx) + ctx->dataUsed;
  for (int i = 0; i < n; ++i) {
    ZIASetObj(d + ZIA_DESC_WORDS * i, 0, 1, 1);
    ZIAStoreDouble(x + i, r[i]);
  }
  ctx->descUsed += ZIA_DESC_WORDS * n;
  ctx->dataUsed += n;
}

// Variables a scalar run has checked, by slot (direct-mapped on the slot's low bits): the payload of a slot
// that holds a real scalar, and whether a real scalar may be stored there by its payload alone (the run has
// stored one there over a block with exactly a scalar's room). Valid while the run stays in one frame, since
// nothing but the run's own stores changes its variables meanwhile. The two slot rows hold either kNoSlot or the
// same slot.
struct ZIARunVarCache {
  static constexpr int kWays = 8;
  static constexpr int32_t kNoSlot = INT32_MIN;  // slots are 16-bit operands
  int32_t readSlot[kWays];
  int32_t writeSlot[kWays];
  int64_t* payload[kWays];
  void Clear() {
#pragma GCC unroll 8
    for (int i = 0; i < kWays; ++i) readSlot[i] = writeSlot[i] = kNoSlot;
  }
};

// A frame a run has called but not yet written: its words' place on the descriptor stack is taken, and its
// variables, all real scalars, live in the run's slot values (ZIARunCalls::slots). Such frames stack on top of
// the written ones; the run writes them all, as ZIAPushScalarCall and the stores would have, before anything
// else may look at a frame: at the run's end, and before a call, return or row it does not make itself. The
// blocks their values then take are reserved as the values come (one reservation for each input and first
// store, as on the general path), and kept in the run's pool until then: writing the frames cannot fail.
struct ZIAVirtualFrame {
  int64_t position;            // of its words
  int32_t callerKind;          // the area of the caller's code (whose return place is returnIp)
  const int16_t* returnIp;     // the same place
  const int16_t* marker;       // its last line marker passed; null: none yet
  uint64_t defined;            // its slots holding a value, by bit
  int64_t reserved;            // their count: the blocks it owes
  int64_t fnIndex, library;
  int32_t base;                // its first slot value in the run's
  int16_t nSlots, nIn, nOut;   // nOut < 0: not said
  bool returnsOne;             // the return gives one value (nOut 1, or not said with outputs)
};
constexpr int kVirtualFrames = 64;
constexpr int kVirtualSlots = 512;
constexpr int kVirtualMaxSlots = 64;  // slots of a function called this way: one bit each

// A run's calls: its block pool, the virtual frames (innermost last), their slot values and the pool blocks they
// owe, and the written frame below the first virtual one as the run saw it at that call (its variables, floor,
// line marker and loop row, whose words the virtual frames leave alone: the row's values stay in the run's
// variables), taken back when it is returned to; its line and row are written with the virtual frames. Kept in
// memory, out of the registers of the run's instructions.
struct ZIARunCalls {
  ZIAScalarBlockPool pool;  // emptied at the run's end
  ZIAVirtualFrame frames[kVirtualFrames];
  double slots[kVirtualSlots];
  int count = 0, top = 0;
  int64_t owed = 0;
  ZIAVarSlots belowVars{};
  int64_t belowFloor = 0;
  int64_t* belowRange = nullptr;
  const int16_t* belowMarker = nullptr;  // its last line marker, not written yet
};

// One block reservation for a virtual frame's value: a pool block the frames do not owe yet, counted as the
// heap's reservation would be, else a new block from the heap into the pool (ZIARunReserveNewBlock). False,
// nothing changed, when neither is there.
[[gnu::noinline]] bool ZIARunReserveNewBlock(ZIAContext* ctx, ZIAScalarBlockPool* pool, int64_t* owed) {
  if (pool->count == ZIAScalarBlockPool::kBlocks) return false;
  int64_t index = 0;
  if (ZIAAllocVarData(ctx, ZIA_SCALAR_BLOCK_WORDS, true, &index) != ZIA_OK) return false;
  pool->index[pool->count++] = index;
  ++*owed;
  return true;
}
[[gnu::always_inline]] inline bool ZIARunReserveBlock(ZIAContext* ctx, ZIAScalarBlockPool* pool, int64_t* owed) {
  if (pool->count > *owed) [[likely]] {
    if (ZIAFailNow()) return false;
    ++*owed;
    return true;
  }
  return ZIARunReserveNewBlock(ctx, pool, owed);
}

// The variable in `slot` that the general return of one value into compiled code, from a frame above the current
// one, puts the value into when the caller's next instruction assigns it (the return and the store then count
// one pass): the slot of the variable frame (ZIAVariableFramePosition's), unless it links to a global or persistent
// variable. Null: the return leaves the store to the instruction.
inline int64_t* ZIARunReturnTarget(ZIAContext* ctx, int64_t slot) {
  const int64_t position = ZIAVariableFramePosition(ctx);
  if (position < 0 || slot < 0 || slot >= ZIAFrameSlotCount(ZIAFrameAt(ctx, position))) return nullptr;
  int64_t* holder = ZIAFrameSlots(ZIAFrameAt(ctx, position)) + slot;
  return *holder <= 0 || !(ZIAObjFlags(ZIAVarMem(ctx) + *holder) & ZIA_KIND_VARREF) ? holder : nullptr;
}

// The value a virtual frame returned stored into the variable in `slot` of the caller (the innermost virtual frame
// left, else `holder`, the written caller's) as the general return into an assignment stores it: the output's
// block becomes the variable's, no reservation made.
[[gnu::noinline]] void ZIARunStoreReturned(ZIAContext* ctx, ZIARunCalls* calls, int64_t* holder, int64_t slot,
                                           double value) {
  if (calls->count) {
    ZIAVirtualFrame& c = calls->frames[calls->count - 1];
    if (!((c.defined >> slot) & 1)) {  // the output's block, still owed, becomes the variable's
      c.defined |= uint64_t(1) << slot;
      ++c.reserved;
      ++calls->owed;
    }
    calls->slots[c.base + slot] = value;
    return;
  }
  // The variable's own scalar block takes the value; any other value is let go of and the output's block, in the
  // pool and no longer owed, takes its place.
  int64_t* const mem = ZIAVarMem(ctx);
  int64_t* block =
      *holder > 0 && ZIAHeapBlockSize(mem[*holder - 1]) == ZIA_SCALAR_BLOCK_WORDS ? mem + *holder : nullptr;
  if (!block) {
    ZIAReleaseValueBlock(ctx, *holder);
    *holder = calls->pool.index[--calls->pool.count];
    block = mem + *holder;
  }
  ZIASetObj(block, 0, 1, 1);
  ZIASetElemKeyId(block, 0);
  ZIAStoreDouble(ZIAElemPayload(block), value);
}

// Writes the run's virtual frames, first to last, as ZIAPushScalarCall and the stores would have: the frames'
// words, and a block from the pool for each slot holding a value. The last becomes the current frame.
[[gnu::noinline]] void ZIARunWriteFrames(ZIAContext* ctx, ZIARunCalls* calls) {
  int64_t* const mem = ZIAVarMem(ctx);
  ZIAScalarBlockPool* const pool = &calls->pool;
  ZIAScalarCallee c;
  for (int k = 0; k < calls->count; ++k) {
    const ZIAVirtualFrame& v = calls->frames[k];
    if (v.fnIndex != c.fnIndex) {  // a recursion's frames share one
      const bool prepared = ZIAPrepareScalarCall(ctx, v.fnIndex, &c);
      assert(prepared && "callee changed during a run");
      (void)prepared;
    }
    assert(c.nSlots == v.nSlots && "callee changed during a run");
    int64_t* frame = ZIADescStack(ctx) + v.position;
    int64_t* slots = ZIAFrameSlots(frame);
    for (int64_t i = 0; i < v.nSlots; ++i) {
      slots[i] = -1;
      if (!((v.defined >> i) & 1)) continue;
      assert(pool->count > 0 && "virtual frames owe more blocks than the pool holds");
      const int64_t index = pool->index[--pool->count];
      int64_t* block = mem + index;
      ZIASetObj(block, 0, 1, 1);
      ZIASetElemKeyId(block, 0);
      ZIAStoreDouble(ZIAElemPayload(block), calls->slots[v.base + i]);
      slots[i] = index;
    }
    const int64_t nOutWord = v.nOut >= 0 ? v.nOut : c.nOutputs > 0 ? ZIA_NOUT_NOT_SAID : ZIA_NOUT_NONE;
    const ZIAProgramCounter callerPc{
        v.callerKind, 0, {}, reinterpret_cast<const char*>(v.returnIp) - ZIAAreaBase(ctx, v.callerKind)};
    ZIAStartFrame(ctx, frame,
                  ZIAFrameWords{&callerPc, v.position, ctx->currentFrame, c.library, c.classKey, c.nSlots,
                                nOutWord, v.nIn, v.nOut >= 0 ? v.nOut : 1, 0, c.namesWord, false, false});
    frame[ZIA_FR_FUNCTION] = c.fnIndex;
    if (c.sandbox >= 0) frame[ZIA_FR_SANDBOX] = c.sandbox;
    if (v.marker) ZIASetFrameLine(frame, v.marker[1], v.marker[2]);
  }
  calls->count = calls->top = 0;
  calls->owed = 0;
}

// Writes a loop row's state kept in a run's variables back into the row: its passes made (the descriptor's
// flags).
inline void ZIARunWriteRange(int64_t* d, int64_t passes) {
  ZIASetObj(d, passes * ZIA_PASS_COUNT_STEP, ZIAObjPayloadWords(d), ZIAMatrixCols(d));
}

}  // namespace

// One register allocation region for the whole run: its cases form no loops the allocator could use (every case
// jumps to any other), and allocating by loop regions leaves the program counter or the stack pointer in memory
// after small changes elsewhere in the run. GCC's option; other compilers allocate as they do.
#if defined(__GNUC__) && !defined(__clang__)
#define ZIA_RUN_ONE_REGION __attribute__((optimize("ira-region=one", "no-ivopts")))
#else
#define ZIA_RUN_ONE_REGION
#endif
ZIA_RUN_ONE_REGION ZIARunEnd ZIARunScalars(ZIAContext* ctx, const int16_t* ip, int passes, bool sliceMode) {
  // The room the run takes for its registers counts as one reservation; every other is counted where it is
  // made, and one that fails ends the run at its instruction (see "Fault injection in the fast paths").
  const bool injecting = ZIAInjecting();
  if (ZIAFailNow()) [[unlikely]] {
    ZIAPassInjectedFailure(injecting);
    return {ip, passes, true};
  }
  // Nothing in a run moves the block. The frame changes only at a call or a return, which write the run's
  // state out first and take the new frame's variables, stack floor and room.
  int64_t* const mem = ZIAVarMem(ctx);
  ZIAVarSlots vars = ZIACurrentVarSlots(ctx);
  int64_t floor = ZIARunStackFloor(ctx);
  // The registers r[0] .. sp[-1], deepest first; the topmost one lives in `top` (its slot is stale). r[-1]
  // takes the stale store of a push onto no registers and gives the stale load of a pop down to none.
  double regs[kRunRegisters + 1];
  regs[0] = 0;
  double* const r = regs + 1;
  double* sp = r;
  double top = 0;
  double* full = r + ZIARunBudget(ctx);
  int room = ZIA_ABORT_POLL_PASSES - passes;  // passes left before the abort poll is due
  int64_t op;
  ZIARunVarCache known;
  ZIAScalarCallee callee;  // the last callee checked for calls with real scalar inputs
  ZIARunCalls calls;
  struct {
    int64_t key, library, fnIndex;
  } lastCall = {0, -1, -1};  // the callee cache's last answer (0 is no name key)
  known.Clear();
  const int16_t* marker = nullptr;  // the last line marker passed
  // The real double range row on top of the stacks, once a for-range step has read it: its elements and the
  // passes made live here, the passes written back at the end.
  int64_t* range = nullptr;
  int64_t rangePasses = 0;
  ZIARangeElements rangeElements;
  // Extension opcodes seen in this run (0 is no extension opcode), then the one of them whose value is the
  // product: one array, so that the product's test reads it from memory rather than taking a register.
  constexpr int kTimesOp = 2;
  int64_t twinOps[3] = {0, 0, 0};
  uint8_t twinKinds[2] = {};
  bool truth;  // of a comparison followed by its branch
  bool refused;
  // Threaded dispatch: every case jumps to the next instruction's case itself (in ZIARunCase order).
  static void* const kRunLabels[] = {
      &&runExit, &&runNop, &&runPushZero, &&runPushOne, &&runPushSmallInt, &&runPushDouble, &&runDrop,
      &&runGetVar, &&runSetVar, &&runPlus, &&runMinus, &&runTimes, &&runDivide, &&runLt, &&runLe, &&runGt,
      &&runGe, &&runEq, &&runNe, &&runJumpIfTrue, &&runJumpIfFalse, &&runJump, &&runJumpNever,
      &&runLineMarker, &&runForNextRange, &&runExtension, &&runCallByName, &&runReturn, &&runRefVar};
  static_assert(sizeof kRunLabels / sizeof kRunLabels[0] == kRunRefVar + 1);
#define ZIA_RUN_NEXT()                  \
  do {                                  \
    op = uint16_t(*ip);                 \
    goto* kRunLabels[ZIARunCaseOf(op)]; \
  } while (0)
// The instruction counts a housekeeping pass: the next one, or the end of the period.
#define ZIA_RUN_PASS()                               \
  do {                                               \
    if (__builtin_expect(--room < 0, 0)) goto runPoll; \
    ZIA_RUN_NEXT();                                  \
  } while (0)
// The register below the top.
#define ZIA_RUN_BELOW sp[-2]
#define ZIA_RUN_PUSH(v) (sp[-1] = top, top = (v), ++sp)
#define ZIA_RUN_POP() (--sp, top = sp[-1])
// A binary operation of the register below the top and the top: its result replaces both.
#define ZIA_RUN_BINARY(v) (top = (v), --sp)
// At least n (1 or 2) registers, the missing ones taken from the stacks; the run ends where they are not there.
#define ZIA_RUN_NEED(n)                                                  \
  do {                                                                   \
    if (__builtin_expect(sp < r + (n), 0)) {                             \
      if (sp == r + (n) - 1) {                                           \
        if (!ZIARunRefillOne(ctx, floor, r)) goto runExit;               \
        if ((n) == 1) top = r[0];                                        \
      } else {                                                           \
        sp[-1] = top;                                                    \
        if (!ZIARunRefill(ctx, floor, r, int(sp - r), (n))) goto runExit; \
        top = r[(n) - 1];                                                \
      }                                                                  \
      sp = r + (n);                                                      \
    }                                                                    \
  } while (0)
// Writes the frame's line and the loop row out as at the run's end.
#define ZIA_RUN_WRITE_STATE()                                                                               \
  do {                                                                                                      \
    if (marker) {                                                                                           \
      if (calls.count) calls.frames[calls.count - 1].marker = marker;                                       \
      else ZIASetFrameLine(ZIACurrentFrameWords(ctx), marker[1], marker[2]);                                \
    }                                                                                                       \
    marker = nullptr;                                                                                       \
    if (range) {                                                                                            \
      ZIARunWriteRange(range, rangePasses);                                              \
      range = nullptr;                                                                                      \
    }                                                                                                       \
  } while (0)
// Writes the run's state out as at its end, the registers too; no registers left.
#define ZIA_RUN_SETTLE()                                                                                    \
  do {                                                                                                      \
    ZIA_RUN_WRITE_STATE();                                                                                  \
    sp[-1] = top; /* into r[-1] without registers */                                                        \
    ZIASpillRegisters(ctx, r, int(sp - r));                                                                 \
    sp = r;                                                                                                 \
  } while (0)
// After a call or a return: the new current frame's variables, floor and room; what the run knew of the
// previous frame's variables and rows is forgotten.
#define ZIA_RUN_NEW_FRAME()                                                                                 \
  do {                                                                                                      \
    floor = ZIARunFrameView(ctx, &vars);                                                                    \
    full = r + ZIARunBudget(ctx);                                                                           \
    known.Clear();                                                                                          \
    twinOps[0] = twinOps[1] = twinOps[kTimesOp] = 0;                                                        \
  } while (0)
// Writes the virtual frames (ZIARunWriteFrames), the line and loop row of the written frame below them first; the
// run goes on in the last, now written.
#define ZIA_RUN_WRITE_FRAMES()                                                                              \
  do {                                                                                                      \
    if (calls.count) {                                                                                      \
      if (calls.belowMarker)                                                                                \
        ZIASetFrameLine(ZIACurrentFrameWords(ctx), calls.belowMarker[1], calls.belowMarker[2]);             \
      if (calls.belowRange) ZIARunWriteRange(calls.belowRange, rangePasses);             \
      calls.belowMarker = nullptr;                                                                          \
      calls.belowRange = nullptr;                                                                           \
      if (marker) calls.frames[calls.count - 1].marker = marker;                                            \
      marker = nullptr;                                                                                     \
      ZIARunWriteFrames(ctx, &calls);                                                                       \
      floor = ZIARunFrameView(ctx, &vars);                                                                  \
      known.Clear();                                                                                        \
    }                                                                                                       \
  } while (0)
// The variable in `slot` (checked to hold a real scalar) known at known.payload[way]; the run ends where it is not.
#define ZIA_RUN_KNOW_VAR(slot, way)                                                                         \
  do {                                                                                                      \
    if (__builtin_expect(known.readSlot[way] != (slot), 0)) {                                               \
      if (calls.count) {                                                                                    \
        const ZIAVirtualFrame& v = calls.frames[calls.count - 1];                                           \
        if (uint64_t(slot) >= uint64_t(v.nSlots) || !((v.defined >> (slot)) & 1)) goto runExit;             \
        known.payload[way] = reinterpret_cast<int64_t*>(calls.slots + v.base + (slot));                     \
      } else {                                                                                              \
        if (!ZIARealScalarVar(mem, vars, (slot))) goto runExit;                                             \
        known.payload[way] = mem + vars.slots[slot] + ZIA_ELEMENT_HEADER_WORDS;                             \
      }                                                                                                     \
      known.readSlot[way] = (slot);                                                                         \
      known.writeSlot[way] = ZIARunVarCache::kNoSlot; /* the first store checks the block's room */         \
    }                                                                                                       \
  } while (0)
  ZIA_RUN_NEXT();
runNop:
  ++ip;
  ZIA_RUN_NEXT();
runPushZero:
  if (sp >= full) goto runExit;
  ZIA_RUN_PUSH(0.0);
  ++ip;
  ZIA_RUN_NEXT();
runPushOne:
  if (sp >= full) goto runExit;
  ZIA_RUN_PUSH(1.0);
  ++ip;
  ZIA_RUN_NEXT();
runPushSmallInt:
  if (sp >= full) goto runExit;
  ZIA_RUN_PUSH(double(ip[1]));
  ip += 2;
  ZIA_RUN_PASS();
runPushDouble:
  if (sp >= full) goto runExit;
  ZIA_RUN_PUSH(ZIALoadDouble(ip + 1));
  ip += 5;
  ZIA_RUN_PASS();
runDrop:
  ZIA_RUN_NEED(1);
  ZIA_RUN_POP();
  ++ip;
  ZIA_RUN_NEXT();
runGetVar: {
  if (sp >= full) goto runExit;
  const int64_t slot = ip[1];
  const int64_t way = slot & (ZIARunVarCache::kWays - 1);
  ZIA_RUN_KNOW_VAR(slot, way);
  ZIA_RUN_PUSH(ZIALoadDouble(known.payload[way]));
  ip += 2;
  ZIA_RUN_PASS();
}
runSetVar: {
  ZIA_RUN_NEED(1);
  const int64_t slot = ip[1];
  const int64_t way = slot & (ZIARunVarCache::kWays - 1);
  if (known.writeSlot[way] != slot && calls.count) {
    // A virtual frame's variable: its first store reserves the block the value takes when the frame is written.
    ZIAVirtualFrame& v = calls.frames[calls.count - 1];
    if (uint64_t(slot) >= uint64_t(v.nSlots)) goto runExit;
    if (!((v.defined >> slot) & 1)) {
      if (!ZIARunReserveBlock(ctx, &calls.pool, &calls.owed)) goto runExit;
      v.defined |= uint64_t(1) << slot;
      ++v.reserved;
    }
    known.readSlot[way] = known.writeSlot[way] = slot;
    known.payload[way] = reinterpret_cast<int64_t*>(calls.slots + v.base + slot);
  }
  if (known.writeSlot[way] != slot) {
    int64_t* block = ZIAScalarVarRoom(mem, vars, slot);
    if (!block) {
      // A slot without a value (a function's local on its first store): a scalar-sized value block, as the
      // general store would take it; anything else (links, other sizes, a full heap) leaves the run.
      if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] > 0) goto runExit;
      int64_t index = 0;
      if (!ZIAPoolTake(ctx, &calls.pool, &index)) goto runExit;
      vars.slots[slot] = index;
      block = mem + index;
    }
    ZIASetObj(block, 0, 1, 1);
    ZIASetElemKeyId(block, 0);
    known.readSlot[way] = known.writeSlot[way] = slot;
    known.payload[way] = ZIAElemPayload(block);
  }
  ZIAStoreDouble(known.payload[way], top);
  ZIA_RUN_POP();
  ip += 2;
  // A store ends most statements: the next line's marker is passed here, without a dispatch of its own (after
  // the abort poll the store's pass may bring, as the marker's own instruction would be).
  if (__builtin_expect(--room < 0, 0)) goto runPoll;
  if (*ip == ZIA_OP_lineMarker) {
    marker = ip;
    ip += 3;
  }
  ZIA_RUN_NEXT();
}
runPlus:
  ZIA_RUN_NEED(2);
  ZIA_RUN_BINARY(ZIA_RUN_BELOW + top);
  ++ip;
  ZIA_RUN_PASS();
runMinus:
  ZIA_RUN_NEED(2);
  ZIA_RUN_BINARY(ZIA_RUN_BELOW - top);
  ++ip;
  ZIA_RUN_PASS();
runTimes:
  ZIA_RUN_NEED(2);
  ZIA_RUN_BINARY(ZIA_RUN_BELOW * top);
  ++ip;
  ZIA_RUN_PASS();
runDivide:
  ZIA_RUN_NEED(2);
  ZIA_RUN_BINARY(ZIA_RUN_BELOW / top);
  ++ip;
  ZIA_RUN_PASS();
runLt:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW < top;
  goto runCompare;
runLe:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW <= top;
  goto runCompare;
runGt:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW > top;
  goto runCompare;
runGe:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW >= top;
  goto runCompare;
runEq:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW == top;
  goto runCompare;
runNe:
  ZIA_RUN_NEED(2);
  truth = ZIA_RUN_BELOW != top;
  goto runCompare;
runCompare: {
  // Only with the branch that follows: a logical result leaves the run (nothing done yet).
  const int64_t branch = ip[1];
  if (branch != ZIA_OP_jumpIfTrue && branch != ZIA_OP_jumpIfFalse) goto runExit;
  const int64_t offset = ip[2];
  const bool taken = truth == (branch == ZIA_OP_jumpIfTrue);
  if (taken && offset < 0 && sliceMode && branch == ZIA_OP_jumpIfFalse) goto runExit;
  sp -= 2;
  top = sp[-1];
  ip += 3 + (taken ? offset : 0);
  ZIA_RUN_PASS();
}
runJumpIfTrue:
runJumpIfFalse: {
  ZIA_RUN_NEED(1);
  if (std::isnan(top)) goto runExit;  // NaN: the general reader decides (true)
  const int64_t offset = ip[1];
  const bool taken = (top != 0) == (op == ZIA_OP_jumpIfTrue);
  if (taken && offset < 0 && sliceMode && op == ZIA_OP_jumpIfFalse) goto runExit;
  ZIA_RUN_POP();
  ip += 2 + (taken ? offset : 0);
  ZIA_RUN_PASS();
}
runJump: {
  const int64_t offset = ip[1];
  if (offset < 0 && sliceMode) goto runExit;
  ip += 2 + offset;
  // A backward jump is a loop's pass: even an empty loop reaches the abort poll.
  if (offset < 0) ZIA_RUN_PASS();
  ZIA_RUN_NEXT();
}
runJumpNever:
  ip += 2;
  ZIA_RUN_NEXT();
runLineMarker:
  marker = ip;
  ip += 3;
  ZIA_RUN_NEXT();
runForNextRange: {
  // The row must be the stack top; the run counts its passes when it first reads it.
  if (sp != r || sp >= full) goto runExit;
  if (!range) {
    if (calls.count) goto runExit;  // a virtual frame holds no loop row
    int64_t* d = ZIADoubleRangeRow(ctx);
    if (!d) goto runExit;
    const int64_t nWords = ZIAObjPayloadWords(d);
    const int64_t* row = ZIADataStack(ctx) + ctx->dataUsed - nWords;
    const double values[3] = {ZIALoadDouble(row), ZIALoadDouble(row + 1), nWords == 3 ? ZIALoadDouble(row + 2) : 0.0};
    if (ZIARangeRowElements(values, nWords, &rangeElements)) goto runExit;
    range = d;
    rangePasses = ZIAObjFlags(d) / ZIA_PASS_COUNT_STEP;
  }
  const int64_t offset = ip[1];
  ip += 2;
  if (rangePasses >= rangeElements.n) {
    ip += offset;
  } else {
    ZIA_RUN_PUSH(rangeElements[rangePasses]);
    ++rangePasses;
  }
  ZIA_RUN_PASS();
}
runExtension: {
  // A row that declares its value for two real scalars (an operator's function in a runtime table, say),
  // called as an operator is: the checks of an extension call, then the declared value. Rows and the
  // frame are fixed for the run, so the verdict for an opcode is kept for the rest of it.
  uint32_t counts;  // [nargin, nargout], to be [2, 1]
  std::memcpy(&counts, ip + 1, sizeof counts);
  if (counts != (2u | 1u << 16)) goto runExit;
  ZIA_RUN_NEED(2);
  if (op == twinOps[kTimesOp]) {
    ZIA_RUN_BINARY(ZIA_RUN_BELOW * top);
    ip += 3;
    ZIA_RUN_PASS();
  }
  uint8_t twin;
  if (op == twinOps[0]) {
    twin = twinKinds[0];
  } else if (op == twinOps[1]) {
    twin = twinKinds[1];
  } else {
    ZIA_RUN_WRITE_FRAMES();  // the row's checks read the frame
    const ZIARowAt at = ZIAFindRow(ctx, int64_t(int16_t(op)) - ZIA_OP_FIRST_EXTENSION);
    twin = ZIA_XF_TWIN_NONE;
    if (at.row && at.row->classId <= 0 && at.row->flags[0] <= 2 && at.row->flags[1] >= 2 && at.row->flags[3] >= 1 &&
        (!ZIACurrentFrameWord(ctx, ZIA_FR_SANDBOX) || ZIARowAllowedInSandbox(ctx, at)))
      twin = at.row->hints[0];
    twinOps[1] = twinOps[0];
    twinKinds[1] = twinKinds[0];
    twinOps[0] = op;
    twinKinds[0] = twin;
    if (twin == ZIA_XF_TWIN_TIMES) twinOps[kTimesOp] = op;
  }
  switch (twin) {
    case ZIA_XF_TWIN_TIMES: ZIA_RUN_BINARY(ZIA_RUN_BELOW * top); break;
    case ZIA_XF_TWIN_TIMES_RECIPROCAL: ZIA_RUN_BINARY(ZIA_RUN_BELOW * (1.0 / top)); break;
    case ZIA_XF_TWIN_QUOTIENT: ZIA_RUN_BINARY(ZIA_RUN_BELOW / top); break;
    default: goto runExit;
  }
  ip += 3;
  ZIA_RUN_PASS();
}
runCallByName: {
  // A call of a user function the callee cache holds, made as the call instruction makes it with the direct
  // push (anything else is left to the instruction); the run goes on in the callee. Real scalar inputs in the
  // registers (or on top of the stacks) go straight into the callee's blocks.
  const int64_t nIn = ip[2];
  if (nIn < 0 || ctx->ignorePrivate || ZIAFastCallsOff) goto runExit;
  // The cache stays as it is for the run's length: the last answer holds for the same name and library.
  const int64_t library =
      calls.count ? calls.frames[calls.count - 1].library : ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
  if (ip[1] != lastCall.key || library != lastCall.library) {
    const int64_t found = ZIACalleeCacheFind(ctx, ip[1], library);
    if (found < 0) goto runExit;
    lastCall = {ip[1], library, found};
  }
  const int64_t fnIndex = lastCall.fnIndex;
  sp[-1] = top;
  if (nIn <= kRunRegisters && (fnIndex == callee.fnIndex || ZIAPrepareScalarCall(ctx, fnIndex, &callee)) &&
      (sp - r >= nIn || ZIARunRefill(ctx, floor, r, int(sp - r), int(nIn)))) {
    sp = std::max(sp, r + nIn);
    const int below = int(sp - r - nIn);
    ZIASpillRegisters(ctx, r, below);
    sp = r;
    const int64_t nOut = ip[3];
    if (calls.count < kVirtualFrames && callee.nSlots <= kVirtualMaxSlots &&
        calls.top + callee.nSlots <= kVirtualSlots && nIn <= callee.nInputs && nOut <= callee.nOutputs) {
      // A virtual frame: ZIAPushScalarCall's checks and reservations, its words and blocks left for later.
      const int64_t position = ctx->descUsed;
      const int64_t fixedWords = ZIA_FRAME_FIXED_WORDS + callee.nSlots;
      uint64_t defined = 0;
      int64_t reserved = 0;
      bool refusedPush = fixedWords + ZIA_DESC_WORDS * nIn > ctx->descCapacity - position ||
                         ZIANewFrameDepth(ctx, ctx->currentFrame) + calls.count >= ZIA_MAX_CALL_DEPTH || ZIAFailNow();
      for (int64_t k = 0; k < nIn && !refusedPush; ++k) {
        const int16_t slot = ZIACodeInputSlot(callee.header, k);
        if (slot < 0) continue;
        if (!ZIARunReserveBlock(ctx, &calls.pool, &calls.owed)) {
          refusedPush = true;
          break;
        }
        ++reserved;
        defined |= uint64_t(1) << slot;
        calls.slots[calls.top + slot] = r[below + k];
      }
      if (refusedPush) {
        calls.owed -= reserved;
        ZIASpillRegisters(ctx, r + below, int(nIn));
        goto runExit;
      }
      if (calls.count == 0) {
        calls.belowVars = vars;
        calls.belowFloor = floor;
        calls.belowRange = range;
        calls.belowMarker = marker;
      } else if (marker) {
        calls.frames[calls.count - 1].marker = marker;
      }
      marker = nullptr;
      range = nullptr;
      ZIAVirtualFrame& v = calls.frames[calls.count++];
      v.position = position;
      v.callerKind = ctx->pc.areaKind;
      v.returnIp = ip + 4;
      v.marker = nullptr;
      v.defined = defined;
      v.reserved = reserved;
      v.fnIndex = fnIndex;
      v.library = callee.library;
      v.base = calls.top;
      v.nSlots = int16_t(callee.nSlots);
      v.nIn = int16_t(nIn);
      v.nOut = int16_t(nOut);
      v.returnsOne = nOut == 1 || (nOut < 0 && callee.nOutputs > 0);
      calls.top += int(callee.nSlots);
      ctx->descUsed = position + fixedWords;
      // The program counter's place is the run's own until it ends (or the frames are written): its area is
      // the callee's.
      ctx->pc.areaKind = ZIA_AREA_CODE;
      ctx->pc.simple = 0;
      ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(ZIACodeArea(ctx)) + callee.codeOffset);
      vars = {};
      floor = ctx->descUsed;
      full = r + ZIARunBudget(ctx);
      known.Clear();
      twinOps[0] = twinOps[1] = twinOps[kTimesOp] = 0;
      ZIA_RUN_PASS();
    }
    ZIA_RUN_WRITE_STATE();
    ZIA_RUN_WRITE_FRAMES();
    ZIAStoreIP(ctx, ip + 4);  // the callee's frame returns past the call
    if (ZIAPushScalarCall(ctx, callee, r + below, nIn, ip[3], &calls.pool)) {
      // The new frame holds the variables unless it has none; nothing lies above it.
      ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(ZIACodeArea(ctx)) + callee.codeOffset);
      if (callee.nSlots >= 1)
        vars = {ZIAFrameSlots(ZIADescStack(ctx) + ctx->currentFrame), callee.nSlots};
      else
        vars = ZIACurrentVarSlots(ctx);
      floor = ctx->descUsed;
      full = r + ZIARunBudget(ctx);
      known.Clear();
      twinOps[0] = twinOps[1] = twinOps[kTimesOp] = 0;
      ZIA_RUN_PASS();
    }
    // Refused: so would the direct push be. The instruction takes it from here.
    ZIASpillRegisters(ctx, r + below, int(nIn));
    goto runExit;
  }
  ZIASpillRegisters(ctx, r, int(sp - r));
  sp = r;
  ZIA_RUN_WRITE_STATE();
  ZIA_RUN_WRITE_FRAMES();
  ZIAStoreIP(ctx, ip + 4);
  int code = ZIA_OK;
  if (!ZIAPushUserCall(ctx, fnIndex, nIn, ip[3], &code) || code != ZIA_OK) goto runExit;
  ip = ZIALoadIP(ctx);
  ZIA_RUN_NEW_FRAME();
  ZIA_RUN_PASS();
}
runReturn: {
  // The return instruction outside slice mode, into code (never to the host or the base workspace) and
  // without re-entering an extension row, so that a failure changes nothing; the run goes on in the caller.
  // A virtual frame holds no collection; a real frame's return closes a gap in a value it holds.
  if (!calls.count) ZIACloseStoreGapAtReturn(ctx, ctx->currentFrame);
  if (sliceMode || ZIAFastCallsOff) goto runExit;
  if (calls.count) {
    // A virtual frame's return of one real scalar, with ZIAReturnRealScalar's checks and reservation; its
    // blocks stay in the pool. Into an assignment that the general return makes itself (ZIARunReturnTarget)
    // the value goes straight into the variable as that return puts it there: the output's block becomes the
    // variable's, no reservation made, the two instructions counting one pass.
    const ZIAVirtualFrame& v = calls.frames[calls.count - 1];
    const int16_t* const next = v.returnIp;
    if (sp == r && v.returnsOne && (v.defined & 1) && ctx->descUsed == floor &&
        ctx->dataCapacity - ctx->dataUsed >= 1) {
      int64_t* holder = nullptr;  // a written caller's variable
      const bool assigns =
          next[0] == ZIA_OP_setVar && v.callerKind == ZIA_AREA_CODE &&
          (calls.count > 1 ? uint64_t(next[1]) < uint64_t(calls.frames[calls.count - 2].nSlots)
                           : (holder = ZIARunReturnTarget(ctx, next[1])) != nullptr);
      if (!assigns && ZIAFailNow()) goto runExit;
      const double value = calls.slots[v.base];
      calls.owed -= v.reserved;
      ctx->descUsed = v.position;
      ctx->pc.areaKind = v.callerKind;
      ip = next;
      calls.top = v.base;
      --calls.count;
      marker = nullptr;
      if (calls.count) {
        const ZIAVirtualFrame& c = calls.frames[calls.count - 1];
        vars = {};
        floor = c.position + ZIA_FRAME_FIXED_WORDS + c.nSlots;
      } else {
        // The loop row's values are still in the run's variables: nothing since the call has read another.
        vars = calls.belowVars;
        floor = calls.belowFloor;
        range = calls.belowRange;
        marker = calls.belowMarker;
      }
      full = r + ZIARunBudget(ctx);
      known.Clear();
      twinOps[0] = twinOps[1] = twinOps[kTimesOp] = 0;
      if (assigns) {
        ZIARunStoreReturned(ctx, &calls, holder, next[1], value);
        ip = next + 2;
        sp = r;
        ZIA_RUN_PASS();
      }
      top = value;
      sp = r + 1;
      ZIA_RUN_PASS();
    }
    ZIA_RUN_WRITE_FRAMES();
  }
  if (sp == r && !range) {
    // No registers: top is stale and need not outlive the call.
    double value = 0;
    const ZIAScalarReturn how = ZIAReturnRealScalar(ctx, &value, &calls.pool);
    top = value;
    if (how != ZIA_SCALAR_RETURN_REFUSED) {
      marker = nullptr;  // the popped frame's
      ip = ctx->pc.areaKind == ZIA_AREA_CODE
               ? reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(ZIACodeArea(ctx)) + ctx->pc.offset)
               : ZIALoadIP(ctx);
      if (how == ZIA_SCALAR_RETURN_VALUE) sp = r + 1;
      ZIA_RUN_NEW_FRAME();
      ZIA_RUN_PASS();
    }
    if (ZIAInjectedFailureFired(injecting)) goto runExit;
  }
  const int64_t* frame = ZIACurrentFrameWords(ctx);
  if (!frame || !ZIAAreaBase(ctx, frame[ZIA_FR_RETURN_KIND]) || frame[ZIA_FR_REENTER]) goto runExit;
  ZIA_RUN_SETTLE();
  ZIAStoreIP(ctx, ip + 1);
  if (ZIAPopStackFrameIntoVariable(ctx) != ZIA_OK) goto runExit;
  ip = ZIALoadIP(ctx);
  ZIA_RUN_NEW_FRAME();
  ZIA_RUN_PASS();
}
runRefVar: {
  // `a(k)` read or `a(k) = v` stored, with k a variable holding a real scalar that is a valid linear index of
  // the plain real double matrix in a: the three instructions (reference, index, access) as one, with no
  // reference made. A shared block to be written, an index out of range or any other shape leaves the run at
  // the reference, where the instructions do it themselves.
  const bool read = op == ZIA_OP_refVar;
  if (ip[2] != ZIA_OP_getVar) goto runExit;
  if (read) {
    if (ip[4] != ZIA_OP_derefChainIndex || ip[5] != 1 || ip[6] != 0 || (ip[7] != 1 && ip[7] != -1) || sp >= full)
      goto runExit;
  } else {
    if (ip[4] != ZIA_OP_assignChainIndex || ip[5] != 1 || ip[6] != 0) goto runExit;
    ZIA_RUN_NEED(1);
  }
  const int64_t way = ip[3] & (ZIARunVarCache::kWays - 1);
  ZIA_RUN_KNOW_VAR(ip[3], way);
  const double k = ZIALoadDouble(known.payload[way]);
  const int64_t slot = ip[1];
  if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] <= 0) goto runExit;
  int64_t* block = mem + vars.slots[slot];
  if (ZIAObjKind(block) != 0 || !(k >= 1.0 && k <= double(ZIAObjPayloadWords(block)))) goto runExit;
  const int64_t i = int64_t(k);
  // The three count their passes here; where the abort poll would fall between them (fewer than two passes
  // left before it), they run on their own.
  if (double(i) != k || room < 2 || ZIAFastCallsOff) goto runExit;
  int64_t* x = block + ZIA_ELEMENT_HEADER_WORDS + (i - 1);
  if (read) {
    ZIA_RUN_PUSH(ZIALoadDouble(x));
    ip += 8;
  } else {
    if (ZIABlockShared(block)) goto runExit;
    ZIAStoreDouble(x, top);
    ZIA_RUN_POP();
    ip += 7;
  }
  room -= 2;  // the reference and the index; the access counts below
  ZIA_RUN_PASS();
}
runPoll:
  room = 0;
  refused = false;
  goto runEnd;
runExit:
  ZIAPassInjectedFailure(injecting);
  refused = true;
runEnd:
  ZIA_RUN_WRITE_FRAMES();
  ZIA_RUN_SETTLE();
  ZIAPoolDrain(ctx, &calls.pool);
  return {ip, ZIA_ABORT_POLL_PASSES - room, refused};
#undef ZIA_RUN_NEW_FRAME
#undef ZIA_RUN_WRITE_FRAMES
#undef ZIA_RUN_KNOW_VAR
#undef ZIA_RUN_SETTLE
#undef ZIA_RUN_WRITE_STATE
#undef ZIA_RUN_NEED
#undef ZIA_RUN_BINARY
#undef ZIA_RUN_BELOW
#undef ZIA_RUN_POP
#undef ZIA_RUN_PUSH
#undef ZIA_RUN_PASS
#undef ZIA_RUN_NEXT
}
#undef ZIA_RUN_ONE_REGION
