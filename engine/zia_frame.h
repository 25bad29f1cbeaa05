// Call frames on the descriptor stack, the program counter, unwinding, and the small services about the
// running code (argument counts, sandbox mark, abort tests).
#pragma once
#include <atomic>
#include "engine/zia_context.h"
#include "engine/zia_fntable.h"
#include "engine/zia_instr.h"
#include "engine/zia_value.h"

// --- Frame format ------------------------------------------------------------------------------------------
// A frame is 22 fixed words followed by its slots (and, with named slots, one 32-byte name per slot). Its
// position is the word index of its word 0 on the descriptor stack; values pushed while it runs lie above.
struct ZIAStackFrame {
  int64_t returnKind;      // caller's program-counter area kind; 0 entered from the host; 6 base workspace
  int64_t returnOffset;
  int64_t backLink;        // this position minus the previous frame's; below 1: no previous frame
  int64_t catchKind;       // 0 = no handler
  int64_t catchOffset;
  int64_t catchDepth;      // values of enclosing blocks kept when the handler takes an error
  int64_t codeValues;      // values just above the fixed part that hold the frame's own code
  int64_t suspendKind;     // reserved, 0
  int64_t suspendOffset;   // reserved, 0
  int64_t library;         // library whose use list resolves names called from here
  int64_t classKey;        // class of the running method, 0 for a plain function
  int64_t nVars;           // local variables (named slots: variables in use)
  int64_t nOutRequested;   // -1 not said (the function has outputs), -2 it has none
  int64_t nInReceived;     // named arguments not counted
  int64_t nOutReturned;    // requested (1 when not said), or the fixed outputs with varargout
  int64_t namedSlots;      // capacity of named slots, 0 for ordinary frames
  int64_t reenter;         // byte flag: re-enter the resumable extension row when the frame ends
  int64_t sandbox;
  int64_t line;            // -1 unknown
  int64_t function;        // function-table index; -1 command-line or eval code; -2 inline function
  int64_t depth;           // frames below this one on its stack (0 for the first)
  int64_t names;           // > 0 units into the code area; < -1 data-stack base minus address (bytes);
                           // 0 after the slots (named slots); -1 none
};
static_assert(sizeof(ZIAStackFrame) == 22 * 8);
static_assert(offsetof(ZIAStackFrame, backLink) == 2 * 8 && offsetof(ZIAStackFrame, codeValues) == 6 * 8);
static_assert(offsetof(ZIAStackFrame, library) == 9 * 8 && offsetof(ZIAStackFrame, nVars) == 11 * 8);
static_assert(offsetof(ZIAStackFrame, nOutRequested) == 12 * 8 && offsetof(ZIAStackFrame, namedSlots) == 15 * 8);
static_assert(offsetof(ZIAStackFrame, reenter) == 16 * 8 && offsetof(ZIAStackFrame, names) == 21 * 8);

// Word indices of a frame (frames are read as words, never through the struct).
enum ZIAFrameWord : int64_t {
  ZIA_FR_RETURN_KIND = offsetof(ZIAStackFrame, returnKind) / 8,
  ZIA_FR_RETURN_OFFSET = offsetof(ZIAStackFrame, returnOffset) / 8,
  ZIA_FR_BACK_LINK = offsetof(ZIAStackFrame, backLink) / 8,
  ZIA_FR_CATCH_KIND = offsetof(ZIAStackFrame, catchKind) / 8,
  ZIA_FR_CATCH_OFFSET = offsetof(ZIAStackFrame, catchOffset) / 8,
  ZIA_FR_CATCH_DEPTH = offsetof(ZIAStackFrame, catchDepth) / 8,
  ZIA_FR_CODE_VALUES = offsetof(ZIAStackFrame, codeValues) / 8,
  ZIA_FR_SUSPEND_KIND = offsetof(ZIAStackFrame, suspendKind) / 8,
  ZIA_FR_SUSPEND_OFFSET = offsetof(ZIAStackFrame, suspendOffset) / 8,
  ZIA_FR_LIBRARY = offsetof(ZIAStackFrame, library) / 8,
  ZIA_FR_CLASS_KEY = offsetof(ZIAStackFrame, classKey) / 8,
  ZIA_FR_NVARS = offsetof(ZIAStackFrame, nVars) / 8,
  ZIA_FR_NOUT_REQUESTED = offsetof(ZIAStackFrame, nOutRequested) / 8,
  ZIA_FR_NIN_RECEIVED = offsetof(ZIAStackFrame, nInReceived) / 8,
  ZIA_FR_NOUT_RETURNED = offsetof(ZIAStackFrame, nOutReturned) / 8,
  ZIA_FR_NAMED_SLOTS = offsetof(ZIAStackFrame, namedSlots) / 8,
  ZIA_FR_REENTER = offsetof(ZIAStackFrame, reenter) / 8,
  ZIA_FR_SANDBOX = offsetof(ZIAStackFrame, sandbox) / 8,
  ZIA_FR_LINE = offsetof(ZIAStackFrame, line) / 8,
  ZIA_FR_FUNCTION = offsetof(ZIAStackFrame, function) / 8,
  ZIA_FR_DEPTH = offsetof(ZIAStackFrame, depth) / 8,
  ZIA_FR_NAMES = offsetof(ZIAStackFrame, names) / 8,
  ZIA_FRAME_FIXED_WORDS = sizeof(ZIAStackFrame) / 8,
};

constexpr int64_t ZIA_FRAME_BASE_WORKSPACE = 6;  // word 0 of the base workspace's frame
constexpr int64_t ZIA_NAMED_SLOT_NAME_WORDS = 4; // 32-byte name per named slot
constexpr int64_t ZIA_NOUT_NOT_SAID = -1;
constexpr int64_t ZIA_NOUT_NONE = -2;

inline int64_t* ZIAFrameAt(ZIAContext* c, int64_t position) { return ZIADescStack(c) + position; }
// Number of slots: the named-slot capacity, or the variable count.
inline int64_t ZIAFrameSlotCount(const int64_t* f) {
  return f[ZIA_FR_NAMED_SLOTS] > 0 ? f[ZIA_FR_NAMED_SLOTS] : f[ZIA_FR_NVARS];
}
// Calls nested deeper than this end with an error (ZIACallDepthError), a runaway recursion among them: the
// stacks grow with the memory, so the depth, not the room, ends it, at the same point whatever the frames hold.
constexpr int64_t ZIA_MAX_CALL_DEPTH = int64_t(1) << 18;
// Depth of a frame pushed above the frame at callerPos (-1: none).
inline int64_t ZIANewFrameDepth(ZIAContext* c, int64_t callerPos) {
  return callerPos >= 0 ? ZIAFrameAt(c, callerPos)[ZIA_FR_DEPTH] + 1 : 0;
}
// True when a frame pushed above the frame at callerPos would be deeper than the calls may go.
inline bool ZIACallTooDeep(ZIAContext* c, int64_t callerPos) {
  return ZIANewFrameDepth(c, callerPos) >= ZIA_MAX_CALL_DEPTH;
}
// Sets the message of a call refused for its depth and gives its code, 1000 ("ZIA:notSupported"): no memory
// error, which a host would answer by growing the block.
int ZIACallDepthError(ZIAContext* ctx);
// Fixed part in words: 22 + slots, and the slot names when the slots are named.
inline int64_t ZIAFrameFixedWords(const int64_t* f) {
  return f[ZIA_FR_NAMED_SLOTS] > 0 ? ZIA_FRAME_FIXED_WORDS + (1 + ZIA_NAMED_SLOT_NAME_WORDS) * f[ZIA_FR_NAMED_SLOTS]
                                   : ZIA_FRAME_FIXED_WORDS + f[ZIA_FR_NVARS];
}
inline int64_t* ZIAFrameSlots(int64_t* f) { return f + ZIA_FRAME_FIXED_WORDS; }
// The catch handler of the frame (kind 0: none), and the values of enclosing blocks it keeps.
inline void ZIASetFrameCatch(int64_t* f, int64_t kind, int64_t offset, int64_t depth) {
  f[ZIA_FR_CATCH_KIND] = kind;
  if (kind) f[ZIA_FR_CATCH_OFFSET] = offset;
  f[ZIA_FR_CATCH_DEPTH] = depth;
}
// The function and line a line marker names; nothing without a frame.
inline void ZIASetFrameLine(int64_t* f, int64_t function, int64_t line) {
  if (f) f[ZIA_FR_FUNCTION] = function, f[ZIA_FR_LINE] = line;
}
// Position of the frame before f (at position), or -1 when f is the last.
inline int64_t ZIAPreviousFrame(const int64_t* f, int64_t position) {
  return f[ZIA_FR_BACK_LINK] >= 1 ? position - f[ZIA_FR_BACK_LINK] : -1;
}
// Invariants, asserted where frames come and go (active in builds without NDEBUG): both stacks within their
// capacity, and the frame at `position` (or the current one when -1 is given) lying inside the used
// descriptor stack, its fixed words included, with the frame before it (if any) strictly below and not
// before the stack's start.
bool ZIAStackBoundsHold(const ZIAContext* ctx);
bool ZIAFrameLinkHolds(const ZIAContext* ctx, int64_t position);
// The frame at `position` (>= 0) may be left: both invariants above, and the frame before it ending at or
// below it. Checked in every build where a frame is left (returns, unwinding): leaving a broken chain would
// free slots and move words that no frame owns, so the return fails with 12 instead.
bool ZIAFrameChainHolds(const ZIAContext* ctx, int64_t position);
// Lets go of every value block the frame's slots hold (a shared block loses one holder) and marks the slots
// undefined.
void ZIAFreeFrameVars(ZIAContext* ctx, int64_t* frame);
// True for the frame a call of a user function or of an inline function makes: its variables are its own, never
// its caller's, even while it has none. Frames of code that is no function (command line, eval code, call stubs,
// expression lists, a document's handler fragments, which keep no name table) are not. A user function's code
// is no value on the stack: a frame whose code is one is never a user function's, even when a failed compile
// left a function index in it.
inline bool ZIAFrameIsFunctionCall(const int64_t* f) {
  return (f[ZIA_FR_FUNCTION] >= 0 && f[ZIA_FR_CODE_VALUES] == 0) ||
         (f[ZIA_FR_FUNCTION] == ZIA_FN_INLINE && f[ZIA_FR_NAMES] != -1);
}
// Position of the variable frame seen from the frame at `position`: that frame, or the nearest frame before it
// that has variables, never past a function call's frame. -1 when there is none or a function without
// variables is met first (then *metFunction, when given, becomes true).
inline int64_t ZIAVariableFrameFrom(ZIAContext* ctx, int64_t position, bool* metFunction = nullptr) {
  while (position >= 0) {
    const int64_t* frame = ZIAFrameAt(ctx, position);
    if (frame[ZIA_FR_NVARS] >= 1) return position;
    if (ZIAFrameIsFunctionCall(frame)) {
      if (metFunction) *metFunction = true;
      return -1;
    }
    position = ZIAPreviousFrame(frame, position);
  }
  return -1;
}
// Position of the frame whose slots the variable instructions, eval and the lookups by name mean, seen from the
// current frame.
inline int64_t ZIAVariableFramePosition(ZIAContext* ctx) { return ZIAVariableFrameFrom(ctx, ctx->currentFrame); }
// True when the walk of ZIAVariableFramePosition ends at a function call's frame without variables.
inline bool ZIAInFunctionWithoutVariables(ZIAContext* ctx) {
  bool metFunction = false;
  ZIAVariableFrameFrom(ctx, ctx->currentFrame, &metFunction);
  return metFunction;
}

// Position of the frame whose variables are in scope: the innermost frame with variables, looking through
// frames of code that is no function only (command-line, eval code, call stubs). -1 when there is none or a
// function without variables runs.
inline int64_t ZIAScopeFramePosition(ZIAContext* ctx) {
  int64_t position = ctx->currentFrame;
  while (position >= 0) {
    const int64_t* frame = ZIAFrameAt(ctx, position);
    if (frame[ZIA_FR_NVARS] >= 1) return position;
    if (frame[ZIA_FR_FUNCTION] != ZIA_FN_NONE) return -1;
    position = ZIAPreviousFrame(frame, position);
  }
  return -1;
}
// Grows the named slots of the frame at `position` (on the current frame's chain) by `extra` in place: the
// slot names and every word above them (values, the frames above and theirs) move up by five words per slot;
// the new slots are undefined and unnamed. The frame just above keeps its link and the current frame its
// place. False, nothing changed, when the descriptor stack would keep fewer than `keepFreeWords` free words.
bool ZIAGrowNamedSlots(ZIAContext* ctx, int64_t position, int64_t extra, int64_t keepFreeWords);

// Values the running code may take: those above the fixed words of the current frame (all of them without
// a frame). Instructions whose counts come from their operands are held to it, so that a damaged count never
// takes a frame's words, or the caller's values, for its inputs.
[[gnu::always_inline]] inline int64_t ZIAValuesAboveCurrentFrame(ZIAContext* ctx) {
  const int64_t position = ctx->currentFrame;
  const int64_t floor = position < 0 ? 0 : position + ZIAFrameFixedWords(ZIAFrameAt(ctx, position));
  return floor < ctx->descUsed ? (ctx->descUsed - floor) / ZIA_DESC_WORDS : 0;
}

// --- Program counter ---------------------------------------------------------------------------------------
// Static code (area kind 5): compiled functions kept in the program's constant data. The library that holds
// them binds them once at start-up (process-wide, like the upper rows); until then the area is
// sZIABaseStaticBase, one unit, and holds no function. Offsets of kind 5 count in bytes from the bound array.
extern const ZIAUnit sZIABaseStaticBase[];
struct ZIAStaticCode {
  const ZIAUnit* units;    // 8-byte aligned; every function starts on a multiple of 4 units
  int64_t nUnits;
  const int64_t* headers;  // unit offset of each function's header, ascending
  int64_t nHeaders;
};
extern ZIAStaticCode gZIAStaticCode;
// Binds the static code; null units restore the empty area.
void ZIA_BindStaticCode(const ZIAUnit* units, int64_t nUnits, const int64_t* headers, int64_t nHeaders);
// True when a byte offset of kind 5 is the start of an instruction of a bound function (walked from its first
// instruction by ZIAGetInstrLength), so that a restored program counter cannot point elsewhere.
bool ZIAStaticOffsetValid(int64_t byteOffset);

// Base address of a program-counter area; null for area kinds 0 and 2. Valid until the block moves.
inline const char* ZIAAreaBase(ZIAContext* ctx, int64_t kind) {
  switch (kind) {
    case ZIA_AREA_CODE: return reinterpret_cast<const char*>(ZIACodeArea(ctx));
    case ZIA_AREA_DATA_STACK: return reinterpret_cast<const char*>(ZIADataStack(ctx));
    case ZIA_AREA_VARIABLES: return reinterpret_cast<const char*>(ZIAVarMem(ctx));
    case ZIA_AREA_STATIC: return reinterpret_cast<const char*>(gZIAStaticCode.units);
    default: return nullptr;
  }
}
// True for the area kinds ZIAAreaBase gives a base for.
constexpr bool ZIAAreaHasBase(int64_t kind) {
  return kind == ZIA_AREA_CODE || kind == ZIA_AREA_DATA_STACK || kind == ZIA_AREA_VARIABLES || kind == ZIA_AREA_STATIC;
}
// Next instruction, or null for area kinds 0 and 2. Valid until the block moves or the area changes.
const ZIAUnit* ZIAGetProgramCounter(ZIAContext* ctx);
// Stores the offset of p from the base of the current area; nothing for area kind 0.
void ZIAChangeProgramCounterOffset(ZIAContext* ctx, const void* p);
// Two words: area kind, byte offset.
void ZIA_GetPC(ZIAContext* ctx, int64_t pc[2]);
void ZIA_RestorePC(ZIAContext* ctx, const int64_t pc[2]);

// --- Frames ------------------------------------------------------------------------------------------------
// The nIn inputs are the top values (first deepest); a key object followed by a value is a named argument.
// caller: the caller's program counter, null when called from the host. header: the compiled function's
// header, null for code without one. nOutRequested: -1 when not said. inlineFlag: the callee is the
// inline-function value below the inputs (its header is read from it). listFlag: the list or structure on
// top supplies named variables. extFlag: re-enter the calling extension row when the frame ends.
// On failure nothing visible changes (the heap may have merged free blocks) and no frame is made current.
int ZIANewStackFrame(ZIAContext* ctx, const ZIAProgramCounter* caller, const ZIAUnit* header, int64_t library,
                     int64_t classKey, int64_t nOutRequested, int64_t nIn, bool inlineFlag, bool listFlag,
                     bool extFlag);
// The call of the compiled user function fnIndex (ordinary header, code present) with the top nIn values as
// its plain positional inputs, within its counts: its frame returns to the current program counter, which
// moves to the callee's code. What ZIANewStackFrame and the caller's frame words do, in one pass. False, with
// nothing changed, when the call needs the general path; true with *outCode set otherwise (a failure to store
// the inputs leaves the stacks as they were).
bool ZIAPushUserCall(ZIAContext* ctx, int64_t fnIndex, int64_t nIn, int64_t nOut, int* outCode);
// ZIAPushUserCall where only inputs 0 .. nStack-1 are on the stack and inputs nStack .. nIn-1 are the values of
// the value blocks vars[0 ..] (read, not consumed; variables' own blocks, not links): the frame the same call
// gets once those values are pushed, made without copying them through the stack; a block of at least
// ZIA_SHARE_MIN_WORDS payload words becomes the callee's input by sharing. False, with nothing changed,
// whenever it cannot be made (a failure to store an input included), so that the general path runs and
// reports it. With takenSlot given, input nStack + takenInput (a block of at least ZIA_SHARE_MIN_WORDS words
// that the caller's slot *takenSlot holds) moves to the callee instead: the slot is left undefined once the frame
// is made, and the block keeps its share count (the callee writes it in place when no one else holds it). The
// slot keeps its block whenever the frame is not made, or the callee ignores that input.
// With nDropped 1 the object below the stack inputs (the function value called) goes too. A callee taking
// varargin, namedargin or varargout gets the general push's frame, its inputs read where they lie (large fixed
// ones shared, gathered ones copied once); with nDropped only when every input is a variable's, and its slot
// is never taken over.
bool ZIAPushUserCallWithVars(ZIAContext* ctx, int64_t fnIndex, int64_t nIn, int64_t nOut, int64_t nStack,
                             const int64_t* const* vars, int64_t* takenSlot = nullptr, int64_t takenInput = -1,
                             int64_t nDropped = 0);
// The call of the inline function below the nStack top values with those values and then the values of the
// value blocks vars[0 .. nIn-nStack-1] as its inputs (after its captured value), as ZIAPushUserCallWithVars
// makes it: the inline value stays above the frame, whose code it holds, and the program counter moves to
// that code. False, with nothing changed, whenever the general path is to make it. takenSlot and takenInput
// as there.
bool ZIAPushInlineCallWithVars(ZIAContext* ctx, int64_t library, int64_t nIn, int64_t nOut, int64_t nStack,
                               const int64_t* const* vars, int64_t* takenSlot = nullptr, int64_t takenInput = -1);
// What a call of user function fnIndex with real scalar inputs needs of its header, checked once by
// ZIAPrepareScalarCall (the checks of ZIAPushUserCall that do not depend on the call). Valid while the function
// table and the code stay as they are (for the length of a scalar run).
struct ZIAScalarCallee {
  int64_t fnIndex = -1;
  const ZIAUnit* header = nullptr;
  int64_t nSlots = 0, nInputs = 0, nOutputs = 0;
  int64_t codeOffset = 0;  // bytes from the code area's base to the first instruction
  int64_t library = 0, classKey = 0, namesWord = -1;
  int64_t sandbox = -1;  // the frame's sandbox word as the code's flags set it; -1: the caller's
};
// False (nothing changed) when the function needs the general call.
bool ZIAPrepareScalarCall(ZIAContext* ctx, int64_t fnIndex, ZIAScalarCallee* callee);
// Real scalar value blocks (an element header and one word, unshared) that a scalar run keeps in use after its
// returns let go of them, for the inputs and first stores of its next calls: a block changes hands without the
// heap's search and merging. The run frees what the pool holds before it ends, so that nothing outside a run
// ever sees them. ZIAPoolTake and ZIAPoolGive (engine/zia_frame_start.h) use it.
struct ZIAScalarBlockPool {
  static constexpr int kBlocks = 256;
  int count = 0;
  int64_t index[kBlocks];
};
// ZIAPushScalarCall (engine/zia_frame_start.h): the frame push of a call with real scalar inputs.
// What ZIAReturnRealScalar did.
enum ZIAScalarReturn : int {
  ZIA_SCALAR_RETURN_REFUSED = 0,   // nothing changed: every other return and every failure
  ZIA_SCALAR_RETURN_VALUE = 1,     // the frame popped, the value in *value instead of on the stacks
  ZIA_SCALAR_RETURN_ASSIGNED = 2,  // the caller's next instruction assigns the value and
                                   // ZIAPopStackFrameIntoAssignedVariable made the return (the program counter
                                   // and the stacks as it leaves them)
};
// The return instruction (outside slice mode) of a frame with nothing above its slots whose one output is a real
// scalar.
// The callee's blocks that hold real scalars go to `pool`.
ZIAScalarReturn ZIAReturnRealScalar(ZIAContext* ctx, double* value, ZIAScalarBlockPool* pool);
// Returns from the current frame: its outputs replace it on the stack, the first output on top. Every
// check (undefined outputs, varargout, room on both stacks) comes before any change, so a failure leaves
// everything as it was and the return can be retried after the block grows.
int ZIAPopStackFrame(ZIAContext* ctx);
// Payload words the returns of ZIAPopStackFrame's general path (several outputs, varargout's) copied onto the data
// stack, for all engines of the process: what tests count to see that returns which move blocks copy nothing.
inline std::atomic<int64_t> ZIAReturnWordsCopied{0};
// ZIAPopStackFrame followed by the caller's next instructions when they assign the outputs to local variables
// ([a, b] = f(...), a ~ dropping its output): each output's block becomes its variable's, no copy made, and the
// program counter goes past the assignments. Anything else is ZIAPopStackFrame alone.
int ZIAPopStackFrameIntoAssignedVariable(ZIAContext* ctx);
inline int ZIAPopStackFrameIntoVariable(ZIAContext* ctx) {
  if (ctx->currentFrame >= 0) {
    const int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
    if (frame[ZIA_FR_RETURN_KIND] == ZIA_AREA_CODE) {
      const int16_t next =
          int16_t(*reinterpret_cast<const ZIAUnit*>(ZIAAreaBase(ctx, ZIA_AREA_CODE) + frame[ZIA_FR_RETURN_OFFSET]));
      if (next == ZIA_OP_setVar || (next == ZIA_OP_drop && frame[ZIA_FR_NOUT_REQUESTED] >= 2))
        return ZIAPopStackFrameIntoAssignedVariable(ctx);
    }
  }
  return ZIAPopStackFrame(ctx);
}
// Ends the current frame of expression code, keeping as many of its top values as word 12 says.
int ZIARemoveStackFrame(ZIAContext* ctx);
// Unwinds frames: mark 0 down to the base workspace (and no code runs any more); -1 also stops at a
// suspended frame; a positive mark stops at the first frame below it. Gives 0.
int ZIA_CleanStack(ZIAContext* ctx, int64_t mark);
// The descriptor count, a mark for ZIA_CleanStack; also stored in *outCount when given.
int64_t ZIA_GetContext(ZIAContext* ctx, int64_t* outCount);

// Re-enters a resumable extension row (opcode 360 + row) with a negative input count; provided by the
// interpreter. Frames reach it through ZIAFrameReentry.
int ZIAExecXFunctionByXEntry(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut);
using ZIAReentryFn = int (*)(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut);
// Null until the interpreter is linked in (then &ZIAExecXFunctionByXEntry); a frame that asks for re-entry
// while it is null ends with 12.
extern ZIAReentryFn ZIAFrameReentry;

// --- Queries -----------------------------------------------------------------------------------------------
bool ZIA_IsInFunction(ZIAContext* ctx);
void ZIA_EnableSandbox(ZIAContext* ctx);
// nargin (selector 0) or nargout (1) of the current frame, pushed as a real; 0 without a frame.
int MS_pushnarginout(ZIAContext* ctx, int64_t selector);
// nargin/nargout of the function named or referenced by the top value (or of an inline function), which it
// replaces. Asks the function manager through ZIAServicesBound.objectNarg: 121 while that is unbound.
int MS_pushnarginout1(ZIAContext* ctx, int64_t library, int64_t selector);

// --- Abort tests -------------------------------------------------------------------------------------------
// "+onabort" hook rows: called with the context and the row's parameter when the host's abort test fires.
using ZIAOnAbortFn = int (*)(ZIAContext* ctx, void* param);
// True when the host's abort callback says stop (the "+onabort" rows have then been called).
bool ZIA_CheckAbort(ZIAContext* ctx);
// End-of-slice test: 500 to come back later, 501 when the host asked to stop.
int ZIACheckDebugInterrupt(ZIAContext* ctx);
