// The interpreter: one loop, one switch on the opcode. Calls between functions of the language push frames and
// move the program counter, so the loop never recurses for them.
//
// The instruction pointer `ip` caches the program counter as an address. Every call of a routine that may
// read the program counter or move it (frame pushes and pops, eval, method calls, thread switches), or move
// the block, goes through ZIA_CALL_OUT, which stores it first and reloads it afterwards.
#include "engine/zia_interp.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_errors.h"
#include "engine/zia_method_fallback.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_start.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_instr.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_collection.h"
#include "engine/zia_services.h"
#include "engine/zia_stream.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "engine/zia_stored.h"
#include "engine/zia_vars.h"
#include "engine/zia_assign.h"
#include "engine/zia_access.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "engine/zia_loops.h"
#include "engine/zia_globals.h"
#include "engine/zia_endvalue.h"

namespace {

constexpr int kAbortPollPasses = 502;  // the abort test runs on every 503rd housekeeping pass
constexpr int kErrorMessageChars = 124;

// --- Operand readers --------------------------------------------------------------------------------------

inline int64_t ZIAReadU16(const int16_t* p) { return int64_t(uint16_t(*p)); }
inline int64_t ZIAReadI32(const int16_t* p) { return int64_t(int32_t(uint32_t(uint16_t(p[0])) | (uint32_t(uint16_t(p[1])) << 16))); }
inline int64_t ZIAReadI64(const int16_t* p) { int64_t v; std::memcpy(&v, p, 8); return v; }
inline double ZIAReadF64(const int16_t* p) { return ZIALoadDouble(p); }

// --- Fast value access -------------------------------------------------------------------------------------

// The top descriptor, and whether it is a real double scalar {0, 1, 1}.
inline int64_t* ZIATopDesc(ZIAContext* ctx) { return ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS; }
inline bool ZIAIsRealScalarDesc(const int64_t* d) {
  return ZIAObjKind(d) == 0 && ZIAObjPayloadWords(d) == 1 && ZIAMatrixCols(d) == 1;
}

// Pushes a real scalar without the general push routine.
inline int ZIAPushRealFast(ZIAContext* ctx, double v) {
  if (ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  if (ctx->dataCapacity - ctx->dataUsed < 1) return ZIA_ERR_DATA_OVERFLOW;
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, 0, 1, 1);
  ctx->descUsed += ZIA_DESC_WORDS;
  ZIAStoreDouble(ZIADataStack(ctx) + ctx->dataUsed, v);
  ++ctx->dataUsed;
  return ZIA_OK;
}

inline int ZIAPushComplexFast(ZIAContext* ctx, double re, double im) {
  if (ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  if (ctx->dataCapacity - ctx->dataUsed < 2) return ZIA_ERR_DATA_OVERFLOW;
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, ZIA_KIND_COMPLEX, 2, 1);
  ctx->descUsed += ZIA_DESC_WORDS;
  ZIAStoreDouble(ZIADataStack(ctx) + ctx->dataUsed, re);
  ZIAStoreDouble(ZIADataStack(ctx) + ctx->dataUsed + 1, im);
  ctx->dataUsed += 2;
  return ZIA_OK;
}

// Pops the top object (descriptor and payload).
inline void ZIADropTop(ZIAContext* ctx) {
  ctx->dataUsed -= ZIAObjPayloadWords(ZIATopDesc(ctx));
  ctx->descUsed -= ZIA_DESC_WORDS;
}

// Binary real-scalar operations done in the loop; anything else goes to the array library.
// Gives true when it handled the operation (result replaced the two operands).
inline bool ZIAScalarFastPath(ZIAContext* ctx, int opcode, const int16_t* ip, int* fusedTruth) {
  if (ctx->descUsed < 2 * ZIA_DESC_WORDS) return false;
  int64_t* b = ZIATopDesc(ctx);
  int64_t* a = b - ZIA_DESC_WORDS;
  if (!ZIAIsRealScalarDesc(a) || !ZIAIsRealScalarDesc(b)) return false;
  int64_t* pa = ZIADataStack(ctx) + ctx->dataUsed - 2;
  const double x = ZIALoadDouble(pa), y = ZIALoadDouble(pa + 1);
  double r;
  bool logical = false;
  switch (opcode) {
    case ZIA_OP_plus: r = x + y; break;
    case ZIA_OP_minus: r = x - y; break;
    case ZIA_OP_times:
    case ZIA_OP_mtimes: r = x * y; break;
    case ZIA_OP_rdivide:
    case ZIA_OP_mrdivide: r = x / y; break;
    case ZIA_OP_lt: r = x < y, logical = true; break;
    case ZIA_OP_le: r = x <= y, logical = true; break;
    case ZIA_OP_gt: r = x > y, logical = true; break;
    case ZIA_OP_ge: r = x >= y, logical = true; break;
    case ZIA_OP_eq: r = x == y, logical = true; break;
    case ZIA_OP_ne: r = x != y, logical = true; break;
    default: return false;
  }
  if (logical && (*ip == ZIA_OP_jumpIfTrue || *ip == ZIA_OP_jumpIfFalse)) {
    // Compare-and-branch: the truth goes straight to the jump that follows.
    ctx->descUsed -= 2 * ZIA_DESC_WORDS;
    ctx->dataUsed -= 2;
    *fusedTruth = r != 0;
    return true;
  }
  if (logical) {
    // A 1x1 logical array: binary tag logical, header {type, 2 dims, 1, 1} then one byte (padded).
    ctx->descUsed -= 2 * ZIA_DESC_WORDS;
    ctx->dataUsed -= 2;
    const int64_t dims[2] = {1, 1};
    uint8_t* data = nullptr;
    int code = ZIA_PushLogicalArray(ctx, 2, dims, &data);
    assert(code == ZIA_OK && "two popped scalars leave room for a logical scalar");
    (void)code;
    *data = r != 0;
    return true;
  }
  ZIAStoreDouble(pa, r);
  ctx->dataUsed -= 1;
  ctx->descUsed -= ZIA_DESC_WORDS;
  return true;
}

// Truth of a real scalar without popping through the general reader; -1 when not such a value.
inline int ZIAFastTruth(ZIAContext* ctx) {
  if (ctx->descUsed < ZIA_DESC_WORDS) return -1;
  const int64_t* d = ZIATopDesc(ctx);
  if (!ZIAIsRealScalarDesc(d)) return -1;
  const double v = ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1);
  if (std::isnan(v)) return -1;  // left to the general reader, which counts NaN as nonzero (true)
  return v != 0;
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

inline void ZIAStoreRealScalarVar(int64_t* block, double v) {
  ZIASetObj(block, 0, 1, 1);
  ZIASetElemKeyId(block, 0);
  ZIAStoreDouble(ZIAElemPayload(block), v);
}

// getVar of a real scalar held directly in its slot's block: pushes it and gives true.
inline bool ZIAGetVarFast(ZIAContext* ctx, int64_t slot) {
  const int64_t* block = ZIARealScalarVar(ZIAVarMem(ctx), ZIACurrentVarSlots(ctx), slot);
  return block && ZIAPushRealFast(ctx, ZIALoadDouble(ZIAElemPayload(block))) == ZIA_OK;
}

// setVar of a real scalar into a slot without a value: a new value block, as the general store takes it. Not
// under fault injection, so that a failed allocation is left to the general path.
[[gnu::noinline]] bool ZIASetVarNew(ZIAContext* ctx, ZIAVarSlots vars, int64_t slot) {
  if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] > 0 || ZIAFailCountdown != 0) return false;
  int64_t index = 0;
  if (ZIAStoreValueBlock(ctx, ZIATopDesc(ctx), ZIADataStack(ctx) + ctx->dataUsed - 1, &index) != ZIA_OK) return false;
  vars.slots[slot] = index;
  ctx->dataUsed -= 1;
  ctx->descUsed -= ZIA_DESC_WORDS;
  return true;
}

// setVar of a real scalar into a slot whose block has exactly a scalar's room (overwritten in place) or into a
// slot without a value.
[[gnu::always_inline]] inline bool ZIASetVarFast(ZIAContext* ctx, int64_t slot) {
  if (ctx->descUsed < ZIA_DESC_WORDS || !ZIAIsRealScalarDesc(ZIATopDesc(ctx))) return false;
  const ZIAVarSlots vars = ZIACurrentVarSlots(ctx);
  int64_t* block = ZIAScalarVarRoom(ZIAVarMem(ctx), vars, slot);
  if (!block) return ZIASetVarNew(ctx, vars, slot);
  ZIAStoreRealScalarVar(block, ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1));
  ctx->dataUsed -= 1;
  ctx->descUsed -= ZIA_DESC_WORDS;
  return true;
}

// --- Scalar runs -------------------------------------------------------------------------------------------
// A run of real-scalar instructions (variable reads and stores, constants, arithmetic, comparisons with
// their branch, for-range steps, jumps, line markers) keeps the scalars it pushes in a small register file
// that stands for the top of the stacks. They are written to the stacks, exactly as the instructions would
// have left them, before any instruction outside the run and before the abort poll.
constexpr int kRunRegisters = 8;

// The run's cases, by opcode (kRunNone: the run stops there). A dense index keeps the run's switch a
// jump table.
enum ZIARunCase : uint8_t {
  kRunNone, kRunNop, kRunPushZero, kRunPushOne, kRunPushSmallInt, kRunPushDouble, kRunDrop, kRunGetVar,
  kRunSetVar, kRunPlus, kRunMinus, kRunTimes, kRunDivide, kRunLt, kRunLe, kRunGt, kRunGe, kRunEq, kRunNe,
  kRunJumpIfTrue, kRunJumpIfFalse, kRunJump, kRunJumpNever, kRunLineMarker, kRunForNextRange, kRunExtension,
  kRunCallByName, kRunReturn,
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

// Descriptor words below the first value of the current frame (its fixed part and the values holding its own
// code); 0 without a frame. A run takes no value from below it.
inline int64_t ZIARunStackFloor(ZIAContext* ctx) {
  if (ctx->currentFrame < 0) return 0;
  const int64_t* f = ZIADescStack(ctx) + ctx->currentFrame;
  return ctx->currentFrame + ZIAFrameFixedWords(f) + ZIA_DESC_WORDS * f[ZIA_FR_CODE_VALUES];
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

// The element a(k) of a plain real double matrix designated by the variable reference at descriptor dr, for
// a real scalar k that is a valid one-based linear index; null otherwise.
inline int64_t* ZIAScalarIndexedElement(ZIAContext* ctx, const int64_t* dr, const int64_t* refPayload, double k) {
  if (!ZIAObjIsVarRef(dr) || ZIAObjPayloadWords(dr) != ZIA_VARREF_WORDS) return nullptr;
  int64_t* e = ZIAVarRefElement(ctx, ZIALoadVarRef(refPayload));
  if (ZIAObjKind(e) != 0 || !(k >= 1.0 && k <= double(ZIAObjPayloadWords(e)))) return nullptr;
  const int64_t i = int64_t(k);
  if (double(i) != k) return nullptr;
  return e + ZIA_ELEMENT_HEADER_WORDS + (i - 1);
}

// derefChainIndex of one real scalar index into a variable holding a plain real double matrix: the reference
// and the index are replaced by the element. False (nothing changed) for anything else.
inline bool ZIAIndexReadFast(ZIAContext* ctx) {
  if (ctx->descUsed < 2 * ZIA_DESC_WORDS) return false;
  int64_t* di = ZIATopDesc(ctx);
  int64_t* dr = di - ZIA_DESC_WORDS;
  if (!ZIAIsRealScalarDesc(di)) return false;
  int64_t* top = ZIADataStack(ctx) + ctx->dataUsed;
  const int64_t* x = ZIAScalarIndexedElement(ctx, dr, top - 1 - ZIA_VARREF_WORDS, ZIALoadDouble(top - 1));
  if (!x) return false;
  ZIASetObj(dr, 0, 1, 1);
  ctx->descUsed -= ZIA_DESC_WORDS;
  ctx->dataUsed -= ZIA_VARREF_WORDS;
  ZIADataStack(ctx)[ctx->dataUsed - 1] = *x;
  return true;
}

// assignChainIndex of a real scalar to one element, chosen by a real scalar index, of a plain real double
// matrix: stored in place and the three inputs removed. False (nothing changed) for anything else.
inline bool ZIAIndexWriteFast(ZIAContext* ctx) {
  if (ctx->descUsed < 3 * ZIA_DESC_WORDS) return false;
  int64_t* di = ZIATopDesc(ctx);
  int64_t* dr = di - ZIA_DESC_WORDS;
  if (!ZIAIsRealScalarDesc(di) || !ZIAIsRealScalarDesc(dr - ZIA_DESC_WORDS)) return false;
  int64_t* top = ZIADataStack(ctx) + ctx->dataUsed;
  int64_t* x = ZIAScalarIndexedElement(ctx, dr, top - 1 - ZIA_VARREF_WORDS, ZIALoadDouble(top - 1));
  if (!x) return false;
  *x = top[-2 - ZIA_VARREF_WORDS];
  ctx->descUsed -= 3 * ZIA_DESC_WORDS;
  ctx->dataUsed -= 2 + ZIA_VARREF_WORDS;
  return true;
}

// --- Constants -----------------------------------------------------------------------------------------------

int ZIAPushIntScalar(ZIAContext* ctx, int64_t width, bool isUnsigned, int64_t value) {
  const int64_t dims[2] = {1, 1};
  void* data = nullptr;
  int code = ZIA_PushIntArray(ctx, 2, dims, width, isUnsigned, &data);
  if (code) return code;
  std::memcpy(data, &value, size_t(width));  // little-endian: the low bytes carry the value
  return ZIA_OK;
}

int ZIAPushSingleScalar(ZIAContext* ctx, double re, double im, bool complex) {
  const int64_t dims[2] = {1, 1};
  float* pre = nullptr;
  float* pim = nullptr;
  int code = ZIA_PushSingleArray(ctx, 2, dims, &pre, complex ? &pim : nullptr);
  if (code) return code;
  *pre = float(re);
  if (complex) *pim = float(im);
  return ZIA_OK;
}

// An empty char array (0x0): empty text keeps its class.
int ZIAPushEmptyChars(ZIAContext* ctx) {
  const int64_t dims[2] = {0, 0};
  uint16_t* units = nullptr;
  return ZIA_PushCharArray(ctx, 2, dims, &units);
}

// 8-bit text as a char row (bytes read as code units); 0x0 when empty.
int ZIAPushBytesAsChars(ZIAContext* ctx, const unsigned char* bytes, int64_t n) {
  if (n == 0) return ZIAPushEmptyChars(ctx);
  uint16_t* units = nullptr;
  int code = ZIA_PushCharString(ctx, n, &units);
  if (code) return code;
  for (int64_t i = 0; i < n; ++i) units[i] = bytes[i];
  return ZIA_OK;
}

int ZIAPushUnits(ZIAContext* ctx, const int16_t* src, int64_t n) {
  if (n == 0) return ZIAPushEmptyChars(ctx);
  uint16_t* units = nullptr;
  int code = ZIA_PushCharString(ctx, n, &units);
  if (code) return code;
  std::memcpy(units, src, size_t(2 * n));
  return ZIA_OK;
}

int ZIAPushByteColumn(ZIAContext* ctx, const unsigned char* bytes, int64_t n) {
  const int64_t dims[2] = {n, n > 0 ? 1 : 0};
  void* data = nullptr;
  int code = ZIA_PushIntArray(ctx, 2, dims, 1, true, &data);
  if (code) return code;
  if (n > 0) std::memcpy(data, bytes, size_t(n));
  return ZIA_OK;
}

// --- Program counter -------------------------------------------------------------------------------------

inline const int16_t* ZIALoadIP(ZIAContext* ctx) {
  const char* base = ZIAAreaBase(ctx, ctx->pc.areaKind);
  return base ? reinterpret_cast<const int16_t*>(base + ctx->pc.offset) : nullptr;
}

inline void ZIAStoreIP(ZIAContext* ctx, const int16_t* ip) {
  const char* base = ZIAAreaBase(ctx, ctx->pc.areaKind);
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

// An undefined variable read by getVar: an input argument of the running frame, or any other variable.
int ZIAUndefinedVariable(ZIAContext* ctx, int64_t slot) {
  const int64_t* frame = ZIACurrentFrameWords(ctx);
  const int code = frame && slot < frame[ZIA_FR_NVARS] ? ZIA_ERR_UNDEF_INPUT : ZIA_ERR_UNDEF_VAR;
  return ZIASetFormattedErrorMessage(ctx, code, slot, 0, -1, nullptr);
}

// --- Error processing --------------------------------------------------------------------------------------

// Completes the error's record and message, and offers it to a catch handler. Gives true when a handler
// took it (the program counter is the handler's).
bool ZIAProcessError(ZIAContext* ctx, int e, int64_t opcode) {
  if (!(ctx->errorFunction >= 0 || ctx->errorLine > 0)) ZIA_SetErrorInfo(ctx, e, 0);
  if (ctx->errorSymbol[0] == 0 && e != ZIA_ERR_USER && e != ZIA_HALTED && opcode >= 0 &&
      opcode < ZIA_OP_TABLE_COUNT) {
    char name[ZIA_FN_NAME_BYTES];
    ZIAGetFnOrOpName(ctx, opcode, true, name);
    ZIA_SetErrorSymbol(ctx, name, -1);
  }
  if (ctx->pendingMessage < 0) {
    char message[kErrorMessageChars];
    int64_t length = 0;
    ZIA_GetErrorMessage(ctx, e, true, message, kErrorMessageChars, &length);
    ZIA_SetErrorMessage(ctx, e, message, length, false);
  }
  ZIAActivateErrorMessage(ctx);
  if (e == ZIA_HALTED) return false;
  ZIAProgramCounter handler{};
  if (!ZIACatch(ctx, e == ZIA_ERR_SANDBOX || e == ZIA_ERR_SANDBOX_GLOBAL, &handler)) return false;
  ctx->pc = handler;
  ctx->shortfallBytes = 0;  // a caught memory error asks for no growth
  return true;
}

// --- Extension calls ---------------------------------------------------------------------------------------

struct ZIARowAt {
  ZIAXFnStruct* row = nullptr;
  int64_t module = -1;
  int64_t index = -1;  // within the module
};

ZIARowAt ZIAFindRow(ZIAContext* ctx, int64_t globalIndex) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount && globalIndex >= 0; ++m) {
    if (globalIndex < modules[m].rowCount) return {ZIAModuleXFns(ctx, modules[m]) + globalIndex, m, globalIndex};
    globalIndex -= modules[m].rowCount;
  }
  return {};
}


// A sandboxed frame may call a row only inside a "!" group of its module.
bool ZIARowAllowedInSandbox(ZIAContext* ctx, const ZIARowAt& at) {
  if (at.index == 0) return false;
  const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, ZIAModules(ctx)[at.module]);
  for (int64_t r = at.index - 1; r >= 0; --r) {
    const char c = rows[r].name[0];
    if (c == '@') return false;
    if (c == '!') return true;
  }
  return false;
}

using ZIAGenericFunFn = int (*)(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library, int execute,
                                int64_t nIn, int64_t nOut, void* param);

bool ZIAIsGenericRow(const ZIAXFnStruct& row) {
  return std::strcmp(row.name, "+genericFun") == 0 || std::strcmp(row.name, "+genericFun0") == 0;
}

// Calls an ordinary or generic-name row with the inputs on the stack.
int ZIACallRow(ZIAContext* ctx, const ZIARowAt& at, int64_t nIn, int64_t nOut) {
  const ZIAXFnStruct& row = *at.row;
  ctx->currentExtTag = ZIAExtensionTag(at.module, row.classId);
  const char c = row.name[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '?') {
    if (!row.function) return ZIA_ERR_UNDEF_FUN;
    return row.function(ctx, nIn, nOut, ZIARowParameter(ctx, row));
  }
  if (ZIAIsGenericRow(row) && row.function) {
    // The name is the first input; the row reads it itself.
    char name[68] = {};
    int code = ZIA_GetString(ctx, nIn - 1, name, sizeof name, nullptr);
    if (code) return code;
    code = ZIAHookAs<ZIAGenericFunFn>(row)(ctx, nullptr, 0, 0, 1, nIn, nOut, ZIARowParameter(ctx, row));
    if (code && code != ZIA_COME_BACK && code != ZIA_SUSPENDED) ZIA_SetErrorSymbol(ctx, name, -1);
    return code;
  }
  return ZIA_ERR_ILLEGAL;
}

// setAnsDisplay: the value on top becomes ans and is shown (a void value is dropped). A value sequence shows
// every element, the last one becoming ans. disp refuses objects: at one, the rest goes back below as a
// sequence and the code is ZIA_ERR_WRONG_ARG_TYPE with *again set, so that the object is shown by its class
// (or the default display) and this instruction then runs again on the rest.
int ZIASetAnsDisplay(ZIAContext* ctx, int64_t slot, bool* again) {
  const int64_t* top = ZIATopDesc(ctx);
  if (ZIAObjIsVoid(top)) {
    ZIADropTop(ctx);
    return ZIA_OK;
  }
  int code;
  if (ZIAObjIsCollection(top) && ZIAObjKindWord(top) == ZIA_COLL_SEQUENCE) {
    // Reversed, the first element is on top: all but the last are displayed in order, the last becomes ans.
    int64_t e = 0;
    if ((code = ZIA_ExplodeList(ctx, &e))) return code;
    if (e == 0) return ZIA_OK;
    if ((code = ZIA_SwapObjects(ctx, e))) return code;
    for (int64_t i = 1; i < e; ++i) {
      if (ZIAObjIsClassObject(ZIADescAt(ctx, 0)) || ZIAObjIsExtensionData(ZIADescAt(ctx, 0))) {
        const int64_t rest = e - i;
        ZIA_RollObjectsN(ctx, rest + 1, rest);
        ZIA_SwapObjects(ctx, rest);
        if ((code = ZIA_MakeList(ctx, rest, false, nullptr, 0))) return code;
        ZIASetObjKindWord(ZIADescAt(ctx, 0), ZIA_COLL_SEQUENCE);
        ZIA_RollObjectsN(ctx, 2, 1);
        *again = true;
        return ZIA_ERR_WRONG_ARG_TYPE;
      }
      if ((code = ZIAServicesBound.disp(ctx, 1))) return code;
    }
  }
  if ((code = MS_setvar(ctx, slot))) return code;
  if ((code = MS_getvar(ctx, slot))) return code;
  return ZIAServicesBound.displayWithVarName(ctx, slot, false, true);
}

// An extension call instruction (opcode 360 + row): checks the row (it exists, the sandbox allows it, it is
// no method) and calls it with the inputs on the stack.
int ZIACallExtension(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut) {
  if (opcode < 0) return ZIA_ERR_NOT_SUPPORTED;
  const ZIARowAt at = ZIAFindRow(ctx, int64_t(int16_t(opcode)) - ZIA_OP_FIRST_EXTENSION);
  if (!at.row) return ZIA_ERR_NOT_SUPPORTED;
  if (ZIACurrentFrameWord(ctx, ZIA_FR_SANDBOX) && !ZIARowAllowedInSandbox(ctx, at)) return ZIA_ERR_SANDBOX;
  if (at.row->classId > 0) return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIACallRow(ctx, at, nIn, nOut);
}

// --- Threads -------------------------------------------------------------------------------------------------

// The common tail's switch decision when engine threads exist.
bool ZIAThreadSwitchDue(ZIAContext* ctx) {
  if (ctx->switchTest) return ctx->switchTest(ctx->switchRequested) != 0;
  if (ctx->chrono) {
    double t = ctx->chrono(ctx->stampStorage, 0, 1, ctx->chronoUserData);
    int64_t* record = ZIACurrentThread(ctx);
    double slice;
    if (record) {
      slice = ZIABitsDouble(record[ZIA_THREAD_SLICE_TIME]) + t;
      record[ZIA_THREAD_SLICE_TIME] = ZIADoubleBits(slice);
      record[ZIA_THREAD_RUN_TIME] = ZIADoubleBits(ZIABitsDouble(record[ZIA_THREAD_RUN_TIME]) + t);
    } else {
      slice = ctx->mainSliceTime += t;
    }
    return slice > ctx->timeSlice;
  }
  return ctx->switchRequested != 0;
}

// callByName: the program counter is stored past the instruction first, since a user function's frame
// returns there.
int ZIACallByName(ZIAContext* ctx, int64_t key, int64_t nIn, int64_t nOut) {
  int code = ZIA_OK;
  const int64_t library = ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
  // A callee the cache holds is pushed here; the service resolves the rest (the general frame push included).
  if (!ctx->ignorePrivate && nIn >= 0) {
    const int64_t fnIndex = ZIACalleeCacheFind(ctx, key, library);
    if (fnIndex >= 0 && ZIAPushUserCall(ctx, fnIndex, nIn, nOut, &code)) return code;
  }
  if (ZIAServicesBound.callUserByKey(ctx, key, library, nIn, nOut, &code)) return code;
  const char* chars = nullptr;
  int64_t length = 0;
  char name[ZIA_NAME_MAX + 1];
  if (ZIA_GetKeyName(ctx, key, &chars, &length) || length > ZIA_NAME_MAX) return ZIA_ERR_UNDEF_FUN;
  std::memcpy(name, chars, size_t(length));
  name[length] = 0;
  return ZIAServicesBound.callByName(ctx, name, library, nIn, nOut);
}


// Values of at least this many payload words read by getVar as an input of a call by name go to the callee
// heap to heap.
constexpr int64_t kHeapInputWords = 64;

// getVar (ip is past it) of a large plain value, then at most three more getVars and a call by name of a user
// function that the callee cache holds, taking those values as its last inputs: the call made with the
// variables' blocks copied straight into the callee's, never through the stack; the program counter moves to
// the callee's code. Not while threads exist or notifications are queued. Gives the instructions it stands for
// (0: none, nothing changed).
[[gnu::noinline]] int64_t ZIACallWithVariableInputs(ZIAContext* ctx, const int16_t* ip) {
  constexpr int64_t kMaxVars = 4;
  if (ctx->threadList != 0 || ctx->notifyCount != 0 || ctx->ignorePrivate || ZIAFailCountdown != 0) return 0;
  const int64_t* vars[kMaxVars];
  int64_t nVars = 0, words = 0;
  const int64_t* mem = ZIAVarMem(ctx);
  const int16_t* p = ip - 2;
  for (; nVars < kMaxVars && p[0] == ZIA_OP_getVar; p += 2) {
    const int64_t* s = ZIAVarSlot(ctx, p[1]);
    if (!s || *s <= 0 || ZIAObjIsVarRef(mem + *s)) return 0;
    vars[nVars++] = mem + *s;
    words += ZIAObjPayloadWords(mem + *s);
  }
  if (p[0] != ZIA_OP_callByName || ZIAObjPayloadWords(vars[0]) < kHeapInputWords) return 0;
  const int64_t key = p[1], nIn = p[2], nOut = p[3];
  // The pushes the instructions would make must have room, so that none of them could have failed.
  if (nIn < nVars || ZIA_DESC_WORDS * nVars > ctx->descCapacity - ctx->descUsed ||
      words > ctx->dataCapacity - ctx->dataUsed)
    return 0;
  const int64_t fnIndex = ZIACalleeCacheFind(ctx, key, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY));
  if (fnIndex < 0) return 0;
  ZIAStoreIP(ctx, p + 4);  // the callee's frame returns past the call
  if (ZIAPushUserCallWithVars(ctx, fnIndex, nIn, nOut, nIn - nVars, vars)) return nVars + 1;
  ZIAStoreIP(ctx, ip);
  return 0;
}

// feval and builtin: the callee below the inputs, resolved from the current frame's library.
int ZIAFeval(ZIAContext* ctx, bool builtinOnly, int64_t nIn, int64_t nOut) {
  return ZIAServicesBound.feval(ctx, builtinOnly, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), nIn, nOut);
}

// callFreeList's arguments: the callee on top goes below the others (a plain empty placeholder is dropped:
// the first argument then names the function) and value sequences are expanded. *n becomes the input count.
int ZIACallFreeList(ZIAContext* ctx, int64_t* n) {
  const int64_t* top = ZIATopDesc(ctx);
  int64_t nArgs = *n - 1;
  int code;
  const bool placeholder = ZIAObjIsPlainMatrix(top) && ZIAMatrixCount(top) == 0;
  code = placeholder ? ZIA_RemoveObjects(ctx, 0, 1) : ZIA_RollObjectsN(ctx, nArgs + 1, nArgs);
  if (code) return code;
  if ((code = ZIAExpandSequences(ctx, &nArgs))) return code;
  *n = nArgs + (placeholder ? 0 : 1);
  return ZIA_OK;
}

// Ends a run: the program counter keeps the position; threads settle; the executing byte is cleared.
int ZIAEndRun(ZIAContext* ctx, const int16_t* ip, int code) {
  if (ip) ZIAStoreIP(ctx, ip);
  if (ctx->currentThread != 0) {
    if (code == ZIA_OK || code == ZIA_COME_BACK || code == ZIA_RETRY)
      ZIASwitchThread(ctx, 0);
    else
      ZIARemoveThread(ctx, ctx->currentThread);
  }
  if (!ctx->pc.simple) ctx->executing = 0;
  return code == ZIA_RETRY ? ZIA_COME_BACK : code;
}

// Variables a scalar run has checked, by slot (direct-mapped on the slot's low bits): the payload of a slot
// that holds a real scalar, and whether a real scalar may be stored there by its payload alone (the run has
// stored one there over a block with exactly a scalar's room). Valid while the run stays in one frame, since
// nothing but the run's own stores changes its variables meanwhile. The two slot rows hold either kNoSlot or the
// same slot.
struct ZIARunVarCache {
  static constexpr int kWays = 8;
  static constexpr int64_t kNoSlot = INT64_MIN;
  int64_t readSlot[kWays];
  int64_t writeSlot[kWays];
  int64_t* payload[kWays];
  void Clear() {
#pragma GCC unroll 8
    for (int i = 0; i < kWays; ++i) readSlot[i] = writeSlot[i] = kNoSlot;
  }
};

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

[[gnu::noinline]] ZIARunEnd ZIARunScalars(ZIAContext* ctx, const int16_t* ip, int passes, bool sliceMode) {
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
  int room = kAbortPollPasses - passes;  // passes left before the abort poll is due
  int64_t op;
  ZIARunVarCache known;
  ZIAScalarCallee callee;  // the last callee checked for calls with real scalar inputs
  struct {
    int64_t key, library, fnIndex;
  } lastCall = {0, -1, -1};  // the callee cache's last answer (0 is no name key)
  known.Clear();
  const int16_t* marker = nullptr;  // the last line marker passed
  // The real double range row on top of the stacks, once a for-range step has read it: its passes left plus
  // one, its next value and step live here and are written back at the end.
  int64_t* range = nullptr;
  int64_t* rangeRow = nullptr;
  int64_t rangeLeft = 0;
  double rangeNext = 0, rangeStep = 0;
  int64_t twinOps[2] = {0, 0};  // extension opcodes seen in this run (0 is no extension opcode)
  uint8_t twinKinds[2] = {};
  int64_t timesOp = 0;  // the one of them whose value is the product
  bool truth;  // of a comparison followed by its branch
  bool refused;
  // Threaded dispatch: every case jumps to the next instruction's case itself (in ZIARunCase order).
  static void* const kRunLabels[] = {
      &&runExit, &&runNop, &&runPushZero, &&runPushOne, &&runPushSmallInt, &&runPushDouble, &&runDrop,
      &&runGetVar, &&runSetVar, &&runPlus, &&runMinus, &&runTimes, &&runDivide, &&runLt, &&runLe, &&runGt,
      &&runGe, &&runEq, &&runNe, &&runJumpIfTrue, &&runJumpIfFalse, &&runJump, &&runJumpNever,
      &&runLineMarker, &&runForNextRange, &&runExtension, &&runCallByName, &&runReturn};
  static_assert(sizeof kRunLabels / sizeof kRunLabels[0] == kRunReturn + 1);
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
    if (marker) ZIASetFrameLine(ZIACurrentFrameWords(ctx), marker[1], marker[2]);                           \
    marker = nullptr;                                                                                       \
    if (range) {                                                                                            \
      ZIAStoreDouble(rangeRow, rangeNext);                                                                  \
      ZIASetObj(range, rangeLeft * ZIA_PASS_COUNT_STEP, ZIAObjPayloadWords(range), ZIAMatrixCols(range));   \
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
    vars = ZIACurrentVarSlots(ctx);                                                                         \
    floor = ZIARunStackFloor(ctx);                                                                          \
    full = r + ZIARunBudget(ctx);                                                                           \
    known.Clear();                                                                                          \
    twinOps[0] = twinOps[1] = timesOp = 0;                                                                  \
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
  ZIA_RUN_PUSH(ZIAReadF64(ip + 1));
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
  if (known.readSlot[way] != slot) {
    const int64_t* block = ZIARealScalarVar(mem, vars, slot);
    if (!block) goto runExit;
    known.readSlot[way] = slot;
    known.writeSlot[way] = ZIARunVarCache::kNoSlot;  // the first store checks the block's room
    known.payload[way] = mem + vars.slots[slot] + ZIA_ELEMENT_HEADER_WORDS;
  }
  ZIA_RUN_PUSH(ZIALoadDouble(known.payload[way]));
  ip += 2;
  ZIA_RUN_PASS();
}
runSetVar: {
  ZIA_RUN_NEED(1);
  const int64_t slot = ip[1];
  const int64_t way = slot & (ZIARunVarCache::kWays - 1);
  if (known.writeSlot[way] != slot) {
    int64_t* block = ZIAScalarVarRoom(mem, vars, slot);
    if (!block) {
      // A slot without a value (a function's local on its first store): a scalar-sized value block, as the
      // general store would take it; anything else (links, other sizes, a full heap) leaves the run.
      if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] > 0) goto runExit;
      int64_t index = 0;
      if (ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + 1, true, &index) != ZIA_OK) goto runExit;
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
  ZIA_RUN_PASS();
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
  // The row must be the stack top, and its passes counted already (the first pass counts them).
  if (sp != r || sp >= full) goto runExit;
  if (!range) {
    int64_t* d = ZIADoubleRangeRow(ctx);
    if (!d || ZIAObjFlags(d) / ZIA_PASS_COUNT_STEP == 0) goto runExit;
    range = d;
    rangeRow = ZIADataStack(ctx) + ctx->dataUsed - ZIAObjPayloadWords(d);
    rangeLeft = ZIAObjFlags(d) / ZIA_PASS_COUNT_STEP;
    rangeNext = ZIALoadDouble(rangeRow);
    rangeStep = ZIAObjPayloadWords(d) == 3 ? ZIALoadDouble(rangeRow + 1) : 1.0;
  }
  const int64_t offset = ip[1];
  ip += 2;
  if (rangeLeft == 1) {
    ip += offset;
  } else {
    ZIA_RUN_PUSH(rangeNext);
    rangeNext = top + rangeStep;
    --rangeLeft;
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
  if (op == timesOp) {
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
    const ZIARowAt at = ZIAFindRow(ctx, int64_t(int16_t(op)) - ZIA_OP_FIRST_EXTENSION);
    twin = ZIA_XF_TWIN_NONE;
    if (at.row && at.row->classId <= 0 && at.row->flags[0] <= 2 && at.row->flags[1] >= 2 && at.row->flags[3] >= 1 &&
        (!ZIACurrentFrameWord(ctx, ZIA_FR_SANDBOX) || ZIARowAllowedInSandbox(ctx, at)))
      twin = at.row->hints[0];
    twinOps[1] = twinOps[0];
    twinKinds[1] = twinKinds[0];
    twinOps[0] = op;
    twinKinds[0] = twin;
    if (twin == ZIA_XF_TWIN_TIMES) timesOp = op;
  }
  switch (twin) {
    case ZIA_XF_TWIN_TIMES: ZIA_RUN_BINARY(ZIA_RUN_BELOW * top); break;
    case ZIA_XF_TWIN_TIMES_RECIPROCAL: ZIA_RUN_BINARY(ZIA_RUN_BELOW * (1.0 / top)); break;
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
  if (nIn < 0 || ctx->ignorePrivate || ZIAFailCountdown != 0) goto runExit;
  // The cache stays as it is for the run's length: the last answer holds for the same name and library.
  const int64_t library = ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
  if (ip[1] != lastCall.key || library != lastCall.library) {
    const int64_t found = ZIACalleeCacheFind(ctx, ip[1], library);
    if (found < 0) goto runExit;
    lastCall = {ip[1], library, found};
  }
  const int64_t fnIndex = lastCall.fnIndex;
  ZIA_RUN_WRITE_STATE();
  ZIAStoreIP(ctx, ip + 4);  // the callee's frame returns past the call
  sp[-1] = top;
  if (nIn <= kRunRegisters && (fnIndex == callee.fnIndex || ZIAPrepareScalarCall(ctx, fnIndex, &callee)) &&
      (sp - r >= nIn || ZIARunRefill(ctx, floor, r, int(sp - r), int(nIn)))) {
    sp = std::max(sp, r + nIn);
    const int below = int(sp - r - nIn);
    ZIASpillRegisters(ctx, r, below);
    sp = r;
    if (ZIAPushScalarCall(ctx, callee, r + below, nIn, ip[3])) {
      // The new frame holds the variables unless it has none; nothing lies above it.
      ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(ZIACodeArea(ctx)) + callee.codeOffset);
      if (callee.nSlots >= 1)
        vars = {ZIAFrameSlots(ZIADescStack(ctx) + ctx->currentFrame), callee.nSlots};
      else
        vars = ZIACurrentVarSlots(ctx);
      floor = ctx->descUsed;
      full = r + ZIARunBudget(ctx);
      known.Clear();
      twinOps[0] = twinOps[1] = timesOp = 0;
      ZIA_RUN_PASS();
    }
    // Refused: so would the direct push be. The instruction takes it from here.
    ZIASpillRegisters(ctx, r + below, int(nIn));
    goto runExit;
  }
  ZIASpillRegisters(ctx, r, int(sp - r));
  sp = r;
  int code = ZIA_OK;
  if (!ZIAPushUserCall(ctx, fnIndex, nIn, ip[3], &code) || code != ZIA_OK) goto runExit;
  ip = ZIALoadIP(ctx);
  ZIA_RUN_NEW_FRAME();
  ZIA_RUN_PASS();
}
runReturn: {
  // The return instruction outside slice mode and fault injection, into code (never to the host or the base
  // workspace) and without re-entering an extension row, so that a failure changes nothing; the run goes on in
  // the caller.
  if (sliceMode || ZIAFailCountdown != 0) goto runExit;
  if (sp == r && !range) {
    double value;
    if (const int how = ZIAReturnRealScalar(ctx, &value)) {
      marker = nullptr;  // the popped frame's
      ip = ctx->pc.areaKind == ZIA_AREA_CODE
               ? reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(ZIACodeArea(ctx)) + ctx->pc.offset)
               : ZIALoadIP(ctx);
      if (how == 1) sp = r + 1, top = value;
      ZIA_RUN_NEW_FRAME();
      ZIA_RUN_PASS();
    }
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
runPoll:
  room = 0;
  refused = false;
  goto runEnd;
runExit:
  refused = true;
runEnd:
  ZIA_RUN_SETTLE();
  return {ip, kAbortPollPasses - room, refused};
#undef ZIA_RUN_NEW_FRAME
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

}  // namespace

bool ZIA_ExecuteWouldRefuse(const ZIAContext* ctx) { return ctx->executing && !ctx->pc.simple; }

int ZIA_Execute(ZIAContext* ctx, uint8_t sliceMode) {
  if (ZIA_ExecuteWouldRefuse(ctx)) return ZIA_OK;
  if (ctx->errorCode == ZIA_SUSPENDED) return ZIA_SUSPENDED;
  ProcessNotifications(ctx, nullptr);
  if (ctx->pc.areaKind == ZIA_AREA_NONE) {
    if (ctx->threadList == 0) return ZIA_OK;
    ZIASwitchThread(ctx, -1);
  }
  if (ctx->chrono && ctx->threadList != 0) ctx->chrono(ctx->stampStorage, 0, 1, ctx->chronoUserData);

  const int16_t* ip = ZIALoadIP(ctx);
  ctx->executing = 1;
  int passes = 0;
  int code = ZIA_OK;
  int64_t op = 0;
  const int16_t* start = ip;  // the instruction being carried out, for retries
  bool resumeAtStart = false;  // a method called by the fallback returns to the failing instruction itself
  int fused = -1;
  const int16_t* runRefusedAt = nullptr;  // the instruction a scalar run last stopped at runs outside one

#define ZIA_SAVE_PC() ZIAStoreIP(ctx, ip)
#define ZIA_LOAD_PC() (ip = ZIALoadIP(ctx))
// Runs `stmt`, a call of a routine that may push or pop a frame, move the program counter or move the block,
// with the program counter stored before and the instruction pointer reloaded after.
#define ZIA_CALL_OUT(stmt) \
  do {                     \
    ZIA_SAVE_PC();         \
    stmt;                  \
    ZIA_LOAD_PC();         \
  } while (0)
// Finishes an instruction with a routine's code: 0 goes to the common tail, anything else to `status`.
#define ZIA_DONE(expr)          \
  do {                          \
    code = (expr);              \
    if (code) goto status;      \
    goto tail;                  \
  } while (0)
// How a case ends:
//   goto dispatch  the next instruction at once: only instructions that cannot fail and need no housekeeping;
//   goto tail      done: the thread-switch test, then the housekeeping at `top`;
//   ZIA_DONE(e)    done with the code of a routine (a call out wrapped as ZIA_CALL_OUT(code = f(..))
//                  then ZIA_DONE(code));
//   goto status    a nonzero code that may be a request (switch, retry, come back, suspend, wait);
//   goto error     an error code;
//   return         only where the run ends without a program counter (host frame or last thread done).

// Starts a scalar run at the instruction being dispatched (see `run`). Without engine threads and queued
// notifications only: a run skips the thread-switch test and the notification check of the housekeeping,
// and nothing it does can start a thread or queue a notification.
#define ZIA_TRY_RUN()                                                                   \
  do {                                                                                  \
    if (ctx->threadList == 0 && ctx->notifyCount == 0 && start != runRefusedAt) {       \
      ip = start;                                                                       \
      goto run;                                                                         \
    }                                                                                   \
  } while (0)

top:
  // Housekeeping before every instruction but the cheapest.
  if (!ip) {
    ctx->pc.areaKind = ZIA_AREA_NONE;
    if (ctx->currentThread != 0) ZIASwitchThread(ctx, 0);
    if (!ctx->pc.simple) ctx->executing = 0;
    return ctx->pc.areaKind != ZIA_AREA_NONE ? ZIA_COME_BACK : ZIA_OK;
  }
  if (ctx->pendingMessage >= 0) {
    ZIAFreeVarData(ctx, ctx->pendingMessage);
    ctx->pendingMessage = -1;
  }
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  ctx->symbolFlag = 0;
  ctx->errorSymbol[0] = 0;
  if (ctx->notifyCount) {
    // The notification sees the program counter at the next instruction and may move it.
    const int16_t* next = ip;  // a copy: the address of ip itself is never taken, so it stays in a register
    code = ProcessNotifications(ctx, &next);
    ip = next;
    if (code) {
      op = -1;  // no instruction failed: the error gets no operator name
      goto error;
    }
    if (!ip) goto top;
  }
  if (passes < kAbortPollPasses) {
    ++passes;
  } else {
    if (ZIA_CheckAbort(ctx)) {
      code = ZIA_HALTED;
      op = -1;
      goto error;
    }
    passes = 0;
  }

dispatch:
  start = ip;
  op = *ip++;
  switch (op) {
    // --- Constants -----------------------------------------------------------------------------------
    case ZIA_OP_nop:  // --
      goto dispatch;
    case ZIA_OP_pushZero:  // -- 0
      ZIA_TRY_RUN();
      code = ZIAPushRealFast(ctx, 0.0);
      if (code) goto status;
      goto dispatch;
    case ZIA_OP_pushOne:  // -- 1
      ZIA_TRY_RUN();
      code = ZIAPushRealFast(ctx, 1.0);
      if (code) goto status;
      goto dispatch;
    case ZIA_OP_i:  // -- 0+1i
      ZIA_DONE(ZIAPushComplexFast(ctx, 0.0, 1.0));
    case ZIA_OP_pi:  // -- pi
      ZIA_DONE(ZIAPushRealFast(ctx, ZIABitsDouble(0x400921FB54442D18)));
    case ZIA_OP_goldenratio:  // -- phi
      ZIA_DONE(ZIAPushRealFast(ctx, ZIABitsDouble(0x3FF9E3779B97F4A8)));
    case ZIA_OP_null:  // -- null
      ZIA_DONE(ZIA_PushNull(ctx));
    case ZIA_OP_pushSmallInt:  // -- v
      ZIA_TRY_RUN();
      code = ZIAPushRealFast(ctx, double(*ip++));
      if (code) goto status;
      goto tail;
    case ZIA_OP_pushSmallImag:  // -- v*i
      ZIA_DONE(ZIAPushComplexFast(ctx, 0.0, double(*ip++)));
    case ZIA_OP_pushDouble:  // -- x
      ZIA_TRY_RUN();
      ip += 4;
      ZIA_DONE(ZIAPushRealFast(ctx, ZIAReadF64(ip - 4)));
    case ZIA_OP_pushImagDouble:  // -- x*i
      ip += 4;
      ZIA_DONE(ZIAPushComplexFast(ctx, 0.0, ZIAReadF64(ip - 4)));
    case ZIA_OP_pushSingle:  // -- single(x)
      ip += 4;
      ZIA_DONE(ZIAPushSingleScalar(ctx, ZIAReadF64(ip - 4), 0.0, false));
    case ZIA_OP_pushImagSingle:  // -- single(x*i)
      ip += 4;
      ZIA_DONE(ZIAPushSingleScalar(ctx, 0.0, ZIAReadF64(ip - 4), true));
    case ZIA_OP_pushInt8:  // -- int8
      ZIA_DONE(ZIAPushIntScalar(ctx, 1, false, int8_t(*ip++)));
    case ZIA_OP_pushInt16:  // -- int16
      ZIA_DONE(ZIAPushIntScalar(ctx, 2, false, *ip++));
    case ZIA_OP_pushInt32:  // -- int32
      ZIA_DONE(ZIAPushIntScalar(ctx, 4, false, *ip++));
    case ZIA_OP_pushUint8:  // -- uint8
      ZIA_DONE(ZIAPushIntScalar(ctx, 1, true, uint8_t(*ip++)));
    case ZIA_OP_pushUint16:  // -- uint16
      ZIA_DONE(ZIAPushIntScalar(ctx, 2, true, uint16_t(*ip++)));
    case ZIA_OP_pushUint32:  // -- uint32 (operand sign-extended to 32 bits)
      ZIA_DONE(ZIAPushIntScalar(ctx, 4, true, int64_t(uint32_t(int32_t(*ip++)))));
    case ZIA_OP_pushInt32Wide:  // -- int32
      ip += 2;
      ZIA_DONE(ZIAPushIntScalar(ctx, 4, false, ZIAReadI32(ip - 2)));
    case ZIA_OP_pushUint32Wide:  // -- uint32
      ip += 2;
      ZIA_DONE(ZIAPushIntScalar(ctx, 4, true, int64_t(uint32_t(ZIAReadI32(ip - 2)))));
    case ZIA_OP_pushInt64:  // -- int64
      ZIA_DONE(ZIAPushIntScalar(ctx, 8, false, *ip++));
    case ZIA_OP_pushUint64:  // -- uint64 (operand sign-extended)
      ZIA_DONE(ZIAPushIntScalar(ctx, 8, true, *ip++));
    case ZIA_OP_pushInt64Wide:  // -- int64
      ip += 4;
      ZIA_DONE(ZIAPushIntScalar(ctx, 8, false, ZIAReadI64(ip - 4)));
    case ZIA_OP_pushUint64Wide:  // -- uint64
      ip += 4;
      ZIA_DONE(ZIAPushIntScalar(ctx, 8, true, ZIAReadI64(ip - 4)));
    case ZIA_OP_pushString8: {  // -- char row
      const int64_t n = ZIAReadU16(ip);
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ip + 1);
      ip += 1 + (n + 1) / 2;
      ZIA_DONE(ZIAPushBytesAsChars(ctx, bytes, n));
    }
    case ZIA_OP_pushString16: {  // -- char row
      const int64_t n = ZIAReadU16(ip);
      const int16_t* units = ip + 1;
      ip += 1 + n;
      ZIA_DONE(ZIAPushUnits(ctx, units, n));
    }
    case ZIA_OP_pushBytes: {  // -- uint8 column
      const int64_t n = ZIAReadU16(ip) + 65536 * ZIAReadU16(ip + 1);
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ip + 2);
      ip += 2 + (n + 1) / 2;
      ZIA_DONE(ZIAPushByteColumn(ctx, bytes, n));
    }
    case ZIA_OP_pushVoid:  // -- void
      ZIA_DONE(ZIA_PushVoid(ctx));
    case ZIA_OP_pushKey:  // -- key
      ZIA_DONE(ZIA_PushKey(ctx, *ip++));
    case ZIA_OP_pushEmpty:  // -- []
      ZIA_DONE(ZIA_PushEmptyArray(ctx));
    case ZIA_OP_writeText8: {  // --
      const int64_t n = ZIAReadU16(ip);
      const char* bytes = reinterpret_cast<const char*>(ip + 1);
      ip += 1 + (n + 1) / 2;
      ZIA_DONE(ZIA_Write(ctx, ZIA_FD_STDOUT, bytes, n));
    }
    case ZIA_OP_writeText16: {  // --
      const int64_t n = ZIAReadU16(ip);
      const char* bytes = reinterpret_cast<const char*>(ip + 1);
      ip += 1 + n;
      ZIA_DONE(ZIA_Write(ctx, ZIA_FD_STDOUT, bytes, 2 * n));
    }

    // --- Stack ----------------------------------------------------------------------------------------
    case ZIA_OP_drop:  // a --
      ZIADropTop(ctx);
      goto dispatch;
    case ZIA_OP_pick: {  // ... -- ... copies
      const int64_t depth = *ip++, count = *ip++;
      ZIA_DONE(ZIA_PickObjects(ctx, depth - count, count));
    }
    case ZIA_OP_roll: {  // rotates the top n by k
      const int64_t n = *ip++, k = *ip++;
      ZIA_DONE(ZIA_RollObjectsN(ctx, n, k));
    }

    // --- Variables ------------------------------------------------------------------------------------
    case ZIA_OP_getVar: {  // -- v
      ZIA_TRY_RUN();
      const int64_t slot = *ip++;
      if (ZIAGetVarFast(ctx, slot)) goto tail;
      // A large value read as an input of a call by name: outside slice mode, and only where no abort poll falls
      // on the instructions it stands for, which count as passes.
      if (!sliceMode && passes + 5 < kAbortPollPasses) {
        if (const int64_t n = ZIACallWithVariableInputs(ctx, ip)) {
          passes += int(n) - 1;
          ZIA_LOAD_PC();
          goto tail;
        }
      }
      code = MS_getvar(ctx, slot);
      if (code == ZIA_ERR_UNDEF_VAR) code = ZIAUndefinedVariable(ctx, slot);
      if (code) goto status;
      goto tail;
    }
    case ZIA_OP_setVar: {  // v --
      const int64_t slot = *ip++;
      if (ZIASetVarFast(ctx, slot)) goto tail;
      ZIA_DONE(MS_setvar(ctx, slot));
    }
    case ZIA_OP_incVar:  // --
      ZIA_DONE(MS_incvar(ctx, *ip++, 1.0));
    case ZIA_OP_decVar:  // --
      ZIA_DONE(MS_incvar(ctx, *ip++, -1.0));
    case ZIA_OP_clearVar:  // --
      MS_clear(ctx, *ip++);
      goto tail;
    case ZIA_OP_isdefined:  // -- truth
      ZIA_DONE(MS_isdefined(ctx, *ip++));
    case ZIA_OP_declareGlobal: {  // --
      const int64_t slot = ip[0], persistent = ip[1];
      ip += 2;
      const int64_t* frame = ZIACurrentFrameWords(ctx);
      if (frame && frame[ZIA_FR_SANDBOX]) {
        code = ZIA_ERR_SANDBOX_GLOBAL;
        goto error;
      }
      // A persistent variable belongs to the function whose slot it links.
      const int64_t scope = ZIAVariableFramePosition(ctx);
      const int64_t owner = persistent && scope >= 0 ? ZIAFrameAt(ctx, scope)[ZIA_FR_FUNCTION] : -1;
      ZIA_DONE(MS_global(ctx, slot, owner));
    }
    case ZIA_OP_clear: {  // names --
      const int64_t n = *ip++;
      ZIA_CALL_OUT(code = MS_clearcmd(ctx, n));
      ZIA_DONE(code);
    }
    case ZIA_OP_variables:  // -- struct
      ZIA_DONE(ZIAVarToStruct(ctx));
    case ZIA_OP_beginValue:
    case ZIA_OP_endValue: {  // -- n
      const int64_t depth = ip[0], position = ip[1], count = ip[2];
      ip += 3;
      ZIA_DONE(MS_objlastindex(ctx, depth, position, count, op == ZIA_OP_beginValue));
    }
    case ZIA_OP_matrixRowValue:
    case ZIA_OP_matrixColValue: {  // -- numbers
      const int64_t depth = ip[0], unused = ip[1], count = ip[2];
      ip += 3;
      ZIA_DONE(MS_matrixrowcol(ctx, depth, unused, count, op == ZIA_OP_matrixRowValue));
    }
    case ZIA_OP_assignChain:  // v reference --
      ZIA_DONE(MS_setvaluetovarref(ctx));
    case ZIA_OP_assignChainIndex: {  // v reference indices --
      const int64_t n = ip[0];
      const uint32_t colons = uint16_t(ip[1]);
      ip += 2;
      if (n == 1 && colons == 0 && ZIAIndexWriteFast(ctx)) goto tail;
      ZIA_DONE(MS_setvaluesubsfromvarref(ctx, n, colons));
    }
    case ZIA_OP_refVar:
    case ZIA_OP_refVarForAssign: {  // -- reference
      const int64_t slot = *ip++;
      code = MS_pushvarref(ctx, slot, op == ZIA_OP_refVarForAssign);
      if (code == ZIA_ERR_UNDEF_VAR) code = ZIAUndefinedVariable(ctx, slot);
      if (code) goto status;
      goto tail;
    }
    case ZIA_OP_getField: {  // s -- s.key | ref -- ref
      const int64_t key = *ip++;
      ZIA_DONE(MS_extractfield(ctx, key, ZIACurrentFrameWord(ctx, ZIA_FR_CLASS_KEY)));
    }
    case ZIA_OP_getDynField:  // s name -- s.(name)
      ZIA_DONE(MS_extractindfield(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_CLASS_KEY)));
    case ZIA_OP_indexParen: {  // v i1 .. im -- selection
      const int64_t n = ip[0], mask = uint16_t(ip[1]), nOut = ip[2];
      ip += 3;
      // A function value called here returns past the instruction.
      ZIA_CALL_OUT(code = MS_extractmat(ctx, n, uint32_t(mask), 1, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_indexBrace: {  // c i1 .. im -- element(s) | ref i1 .. im -- ref
      const int64_t n = ip[0], mask = uint16_t(ip[1]);
      ip += 2;
      ZIA_DONE(MS_extractarrayel(ctx, 0, n, uint32_t(mask), 0));
    }
    case ZIA_OP_indexParenField: {  // s i1 .. im -- field(s) | ref i1 .. im -- ref
      const int64_t n = ip[0], mask = uint16_t(ip[1]), key = ip[2];
      ip += 3;
      ZIA_DONE(MS_extractarrayel(ctx, 1, n, uint32_t(mask), key));
    }
    case ZIA_OP_indexParenDynField: {  // s i1 .. im name -- field(s)
      const int64_t n = ip[0], mask = uint16_t(ip[1]);
      ip += 2;
      ZIA_DONE(MS_extractarrayelind(ctx, n, uint32_t(mask)));
    }
    case ZIA_OP_subsasgn: {  // x s v -- x' (an indexed assignment runs in a frame of its own)
      ZIA_CALL_OUT(code = ZIACallBuiltinRoutine(ctx, op, 3, 1));
      ZIA_DONE(code);
    }
    case ZIA_OP_derefChain:  // ref -- value
      ZIA_DONE(MS_getvaluefromvarref(ctx));
    case ZIA_OP_derefChainIndex: {  // ref i1 .. im -- selection
      const int64_t n = ip[0], mask = uint16_t(ip[1]), nOut = ip[2];
      ip += 3;
      if (n == 1 && mask == 0 && (nOut == 1 || nOut == -1) && ZIAIndexReadFast(ctx)) goto tail;
      ZIA_CALL_OUT(code = MS_getvaluesubsfromvarref(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), n,
                                                    uint32_t(mask), nOut));
      ZIA_DONE(code);
    }

    // --- Jumps ----------------------------------------------------------------------------------------
    case ZIA_OP_jump: {  // --
      const int64_t offset = *ip;
      ip += 1 + offset;
      if (offset < 0 && sliceMode) {
        code = ZIA_COME_BACK;
        goto status;
      }
      if (offset < 0) goto tail;  // a loop's pass: through the housekeeping and its abort poll
      goto dispatch;
    }
    case ZIA_OP_jumpNever:  // --
      ++ip;
      goto dispatch;
    case ZIA_OP_jumpIfTrue:
    case ZIA_OP_jumpIfFalse: {  // cond --
      const int64_t offset = *ip++;
      int truth = ZIAFastTruth(ctx);
      if (truth >= 0) {
        ZIADropTop(ctx);
      } else {
        uint8_t t = 0;
        code = ZIA_PopPredicate(ctx, &t);
        if (code) goto status;
        truth = t;
      }
      if (truth == (op == ZIA_OP_jumpIfTrue)) {
        ip += offset;
        if (offset < 0 && sliceMode && op == ZIA_OP_jumpIfFalse) {
          code = ZIA_COME_BACK;
          goto status;
        }
      }
      goto tail;
    }

    // --- Loops, switch, short-circuit ---------------------------------------------------------------
    // Their jumps go forward (the loop's backward jump is a plain `jump`), so none of them ends a slice.
    case ZIA_OP_forNextRange: {  // row -- row x | row (jumps when done)
      ZIA_TRY_RUN();
      const int64_t offset = *ip++;
      code = ZIANextInDoubleRange(ctx);
      if (code < 0) code = MS_getcount(ctx);
      if (code == ZIA_ERR_INDEX_RANGE) ip += offset, code = ZIA_OK;
      ZIA_DONE(code);
    }
    case ZIA_OP_forNext: {  // v -- v column | v (jumps when done)
      const int64_t offset = *ip++;
      code = MS_getfor(ctx);
      if (code == ZIA_ERR_INDEX_RANGE) ip += offset, code = ZIA_OK;
      ZIA_DONE(code);
    }
    case ZIA_OP_makeRange:  // a (s) b -- [a (s) b]
      ZIA_DONE(ZIAMakeRange(ctx, *ip++));
    case ZIA_OP_rangeLast:  // row -- row (fast-forwarded to its last pass when that is exact)
      ZIARangeToLastPass(ctx);
      goto dispatch;
    case ZIA_OP_caseTest: {  // s c -- s (jumps when c does not match s)
      const int64_t offset = *ip++;
      uint8_t match = 0;
      code = MS_comparecase(ctx, &match);
      if (code) goto status;
      if (!match) ip += offset;
      goto tail;
    }
    case ZIA_OP_orElse:
    case ZIA_OP_andThen: {  // a -- a (jumps: true for orElse, false for andThen) | a --
      const int64_t offset = *ip++;
      int truth = ZIAFastTruth(ctx);
      if (truth < 0) {
        uint8_t t = 0;
        code = ZIA_GetPredicate(ctx, 0, &t);
        if (code) goto status;
        truth = t;
      }
      // The tested value stays as the expression's value when the second operand is skipped.
      if (truth == (op == ZIA_OP_orElse))
        ip += offset;
      else
        ZIA_RemoveObjects(ctx, 0, 1);
      goto tail;
    }

    // --- Frames and code ------------------------------------------------------------------------------
    case ZIA_OP_lineMarker:  // --
      ZIASetFrameLine(ZIACurrentFrameWords(ctx), ip[0], ip[1]);
      ip += 2;
      goto dispatch;
    case ZIA_OP_setCatch: {  // --
      const int64_t offset = ip[0], depth = ip[1];
      ip += 2;
      if (int64_t* frame = ZIACurrentFrameWords(ctx)) {
        const int64_t kind = offset > 0 ? ctx->pc.areaKind : 0;
        ZIASetFrameCatch(frame, kind, kind ? reinterpret_cast<const char*>(ip + offset) - ZIAAreaBase(ctx, kind) : 0,
                         depth);
      }
      goto tail;
    }
    case ZIA_OP_returnFunction:
    case ZIA_OP_endCode: {  // returns; the outputs stay on the stack
      // A failed return changes nothing: the reloaded pointer is the same.
      // Outside slice mode, threads and notifications a returned value may go straight into the variable the
      // next instruction assigns it to.
      if (op == ZIA_OP_returnFunction && !sliceMode && ctx->threadList == 0 && ctx->notifyCount == 0)
        ZIA_CALL_OUT(code = ZIAPopStackFrameIntoVariable(ctx));
      else
        ZIA_CALL_OUT(code = op == ZIA_OP_returnFunction ? ZIAPopStackFrame(ctx) : ZIARemoveStackFrame(ctx));
      if (code) {
        // A resumable extension row re-entered by the return may have failed: the failing instruction is
        // its call in the caller's code, not this one (whose code may be gone).
        op = -1;
        goto status;
      }
      if (!ip) {
        // The host's frame returned; without a program counter there is nothing to store before the thread
        // ends, only the next thread's to load.
        if (ctx->currentThread != 0) {
          ZIARemoveThread(ctx, ctx->currentThread);
          if (ctx->threadList != 0) ZIASwitchThread(ctx, 0);
          ZIA_LOAD_PC();
        }
        if (!ip) return ZIAEndRun(ctx, nullptr, ZIA_OK);
        goto tail;
      }
      if (op == ZIA_OP_returnFunction && sliceMode) {
        code = ZIA_COME_BACK;
        goto status;
      }
      goto tail;
    }
    case ZIA_OP_callByName: {  // a1 .. an -- outputs (the callee gets a frame: its code, or a call stub)
      const int64_t key = ip[0], nIn = ip[1], nOut = ip[2];
      ip += 3;
      ZIA_CALL_OUT(code = ZIACallByName(ctx, key, nIn, nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_feval:
    case ZIA_OP_builtin: {  // f a1 .. an -- outputs (a user function gets a frame)
      const int64_t nIn = ip[0], nOut = ip[1];
      ip += 2;
      ZIA_CALL_OUT(code = ZIAFeval(ctx, op == ZIA_OP_builtin, nIn, nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_eval: {  // text -- outputs (the text runs as code of this frame, returning here)
      const int64_t nOut = *ip++;
      ZIA_CALL_OUT(code = ZIAServicesBound.eval(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_callFreeList: {  // a1 .. an f -- outputs (value sequences among the a's expanded)
      int64_t n = ip[0];
      const int64_t nOut = ip[1];
      ip += 2;
      code = ZIACallFreeList(ctx, &n);
      if (code) goto status;
      ZIA_CALL_OUT(code = ZIAFeval(ctx, false, n, nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_inline:  // text names.. [param] [flag] -- inline function
    case ZIA_OP_exist: {  // name [kind] -- truth
      const int64_t nIn = *ip++;
      auto* fn = op == ZIA_OP_inline ? ZIAServicesBound.makeInline : ZIAServicesBound.exist;
      if (!fn) {
        code = ZIA_ERR_UNDEF_FUN;
        goto error;
      }
      ZIA_DONE(fn(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), nIn));
    }
    case ZIA_OP_nargin:
    case ZIA_OP_nargout: {  // -- count | f -- count
      const int64_t nIn = *ip++, selector = op == ZIA_OP_nargin ? 0 : 1;
      ZIA_DONE(nIn == 0 ? MS_pushnarginout(ctx, selector) : MS_pushnarginout1(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), selector));
    }
    case ZIA_OP_funRef:    // name -- reference, resolved from the operand's library
    case ZIA_OP_str2fun: {  // name -- reference, resolved from the frame's library
      const int64_t library = op == ZIA_OP_funRef ? *ip++ : ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
      ZIA_DONE(ZIAServicesBound.str2fun(ctx, library));
    }
    case ZIA_OP_endThread: {  // --
      if (ctx->currentThread == 0) {
        ctx->pc.areaKind = ZIA_AREA_NONE;
        return ZIAEndRun(ctx, nullptr, ZIA_OK);
      }
      const int64_t thread = ctx->currentThread;
      ZIASwitchThread(ctx, 0);
      ZIARemoveThread(ctx, thread);
      ZIA_LOAD_PC();
      if (!ip) return ZIAEndRun(ctx, nullptr, ZIA_OK);
      goto tail;
    }
    case ZIA_OP_unsupported:  // fails
      ip += 3;
      code = ZIA_ERR_NOT_SUPPORTED;
      goto error;

    // --- Built-ins carried out here -------------------------------------------------------------------
    case ZIA_OP_plus:
    case ZIA_OP_minus:
    case ZIA_OP_times:
    case ZIA_OP_mtimes:
    case ZIA_OP_rdivide:
    case ZIA_OP_mrdivide:
    case ZIA_OP_lt:
    case ZIA_OP_le:
    case ZIA_OP_gt:
    case ZIA_OP_ge:
    case ZIA_OP_eq:
    case ZIA_OP_ne:  // a b -- a op b
      fused = -1;
      if (ZIAScalarFastPath(ctx, int(op), ip, &fused)) {
        if (fused < 0) goto tail;
        // The conditional jump after the comparison, with its truth already known.
        op = *ip++;
        const int64_t offset = *ip++;
        if (fused == (op == ZIA_OP_jumpIfTrue)) {
          ip += offset;
          if (offset < 0 && sliceMode && op == ZIA_OP_jumpIfFalse) {
            code = ZIA_COME_BACK;
            goto status;
          }
        }
        goto tail;
      }
      ZIA_DONE(ZIACallBuiltinRoutine(ctx, op, 2, 1));
    case ZIA_OP_pushRange: {  // -- start:step:stop
      const double first = ip[0], last = ip[1], step = ip[2];
      ip += 3;
      ZIA_DONE(ZIAServicesBound.pushRange(ctx, false, first, last, step));
    }
    case ZIA_OP_makeList:
    case ZIA_OP_horzcat: {  // a1 .. an -- list | [a1, .., an]
      int64_t n = *ip++;
      code = ZIAExpandSequences(ctx, &n);
      if (code) goto status;
      ZIA_DONE(op == ZIA_OP_makeList ? ZIAServicesBound.makeListOrStruct(ctx, n) : ZIAServicesBound.cat(ctx, n, 2));
    }
    case ZIA_OP_appendToList:  // list v -- list
      ZIA_DONE(ZIA_AppendListItem(ctx));
    case ZIA_OP_prependToList: {  // v1 .. v(n-1) list -- list
      const int64_t args[ZIA_DISPATCH_MAX_ARGS] = {*ip++};
      ZIA_DONE(ZIABuiltinRoutineFns[ZIA_RT_MS_PrependToList](ctx, args));
    }
    case ZIA_OP_displayTopAsVar:
    case ZIA_OP_displayVar: {  // v -- | --
      const int64_t slot = *ip++;
      if (op == ZIA_OP_displayVar) {
        code = MS_getvar(ctx, slot);
        if (code == ZIA_ERR_UNDEF_VAR) code = ZIAUndefinedVariable(ctx, slot);
        if (code) goto status;
      }
      ZIA_DONE(ZIAServicesBound.displayWithVarName(ctx, slot, false, true));
    }
    case ZIA_OP_setAnsDisplay: {  // v --
      bool again = false;
      code = ZIASetAnsDisplay(ctx, *ip++, &again);
      if (again) {
        resumeAtStart = true;
        goto error;
      }
      ZIA_DONE(code);
    }
    case ZIA_OP_error:
    case ZIA_OP_warning:  // args --
      ZIA_DONE(MS_error(ctx, *ip++, op == ZIA_OP_warning));
    case ZIA_OP_rethrow:  // err --
      ZIA_DONE(MS_rethrow(ctx, *ip++));
    case ZIA_OP_lasterr:  // -- msg | -- id msg
      ZIA_DONE(MS_lasterr(ctx, *ip++, 'l'));
    case ZIA_OP_lasterror:  // -- err
      ZIA_DONE(MS_lasterr(ctx, 1, 'L'));
    case ZIA_OP_pushCaughtError:  // -- err
      ZIA_DONE(MS_lasterr(ctx, 1, 'M'));
    case ZIA_OP_assert: {  // cond args --
      int64_t n = *ip++;
      uint8_t truth = 0;
      code = ZIA_GetPredicate(ctx, n - 1, &truth);
      if (code) goto status;
      if (!truth) {
        if (n == 1) {
          code = ZIA_ERR_ASSERT;
          goto error;
        }
        code = MS_error(ctx, n - 1, 0);
        if (code) goto status;
        n = 1;
      }
      ZIA_DONE(ZIA_RemoveObjects(ctx, 0, n));
    }
    case ZIA_OP_info:  // -- version text
      ZIA_DONE(ZIAPushBytesAsChars(ctx, reinterpret_cast<const unsigned char*>(ZIA_GetVersionString()),
                                   int64_t(std::strlen(ZIA_GetVersionString()))));

    default:
      if (op >= ZIA_OP_FIRST_EXTENSION || op < 0) {
        // Extension call [nargin, nargout].
        const int64_t nIn = ip[0], nOut = ip[1];
        ip += 2;
        ZIA_CALL_OUT(code = ZIACallExtension(ctx, op, nIn, nOut));
        if (code == ZIA_OK) goto tail;
        // Only these requests are honoured from a row; any other code is its error.
        if (code == ZIA_COME_BACK || code == ZIA_SUSPENDED || code == ZIA_WAIT_INPUT) goto status;
        goto error;
      }
      if (const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(op)) {
        // Built-in routine; its counts come from operand words when the descriptor says so.
        int64_t nIn = 0, nOut = 0;
        ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(ip - 1), &nIn, &nOut);
        ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const ZIAUnit*>(ip - 1) +
                                              ZIAGetInstrLength(reinterpret_cast<const ZIAUnit*>(ip - 1)));
        (void)row;
        ZIA_DONE(ZIACallBuiltinRoutine(ctx, op, nIn, nOut));
      }
      // VM instructions and built-ins whose subsystem is not part of the engine yet.
      ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const ZIAUnit*>(ip - 1) +
                                            ZIAGetInstrLength(reinterpret_cast<const ZIAUnit*>(ip - 1)));
      code = ZIA_ERR_UNDEF_FUN;
      goto error;
  }

run: {
  // A scalar run from ip (see "Scalar runs" above).
  const ZIARunEnd end = ZIARunScalars(ctx, ip, passes, sliceMode != 0);
  ip = end.ip;
  passes = end.passes;
  if (!end.refused) goto top;
  runRefusedAt = ip;
  goto dispatch;
}

tail:
  // Common tail: thread switching when engine threads exist.
  if (ctx->threadList != 0 && ZIAThreadSwitchDue(ctx)) {
    ZIA_CALL_OUT(ZIASwitchThread(ctx, -1));
    if (!ip) return ZIAEndRun(ctx, nullptr, ZIA_OK);
    if (!ctx->switchTest) ctx->switchRequested = 0;
  }
  goto top;

status:
  switch (code) {
    case ZIA_SWITCH:
      ZIA_CALL_OUT(ZIASwitchThread(ctx, -1));
      if (!ip) return ZIAEndRun(ctx, nullptr, ZIA_OK);
      if (!ctx->switchTest) ctx->switchRequested = 0;
      if (ctx->currentThread != 0) goto top;
      goto interrupt;
    case ZIA_WAIT_INPUT:
      return ZIAEndRun(ctx, start, ZIA_WAIT_INPUT);
    case ZIA_RETRY:
      ip = start;
      if (ctx->currentThread != 0) return ZIAEndRun(ctx, ip, ZIA_RETRY);
      ZIA_CALL_OUT(ZIASwitchThread(ctx, -1));
      if (!ip) return ZIAEndRun(ctx, nullptr, ZIA_OK);
      if (ctx->currentThread != 0) goto top;
      goto interrupt;
    case ZIA_COME_BACK:
      goto interrupt;
    case ZIA_SUSPENDED:
      return ZIAEndRun(ctx, ip, ZIA_SUSPENDED);
    default:
      goto error;
  }

interrupt:
  // End of a slice: come back later, unless the host asks to stop.
  code = ZIACheckDebugInterrupt(ctx);
  if (code == ZIA_COME_BACK) return ZIAEndRun(ctx, ip, ZIA_COME_BACK);
  op = -1;

error:
  ZIA_SAVE_PC();
  if (op >= 0 && ZIAIsFallbackCode(code)) {
    // A value the instruction does not handle: a method of its class, or the instruction again on doubles.
    bool retry = false;
    const ZIAUnit* failing = reinterpret_cast<const ZIAUnit*>(start);
    ZIAStoreIP(ctx, resumeAtStart ? start : reinterpret_cast<const int16_t*>(failing + ZIAGetInstrLength(failing)));
    resumeAtStart = false;
    const int fallback = ZIAMethodFallback(ctx, failing, code, &retry);
    if (fallback == ZIA_OK) {
      if (retry)
        ip = start;
      else
        ZIA_LOAD_PC();
      goto top;
    }
    code = fallback;
    ZIA_SAVE_PC();
  }
  if (ZIAProcessError(ctx, code, op)) {
    ZIA_LOAD_PC();  // the handler's program counter
    goto top;
  }
  ctx->pc.areaKind = ZIA_AREA_NONE;
  // Simple expressions run nested inside a built-in, which reports their error itself.
  if (code != ZIA_ERR_NESTED_CALL && !ctx->pc.simple && !(ctx->deferredErrors && ctx->deferredErrors(code)))
    ZIA_DisplayErrorMessageWithContext(ctx, code);
  return ZIAEndRun(ctx, nullptr, code);

#undef ZIA_SAVE_PC
#undef ZIA_LOAD_PC
#undef ZIA_DONE
#undef ZIA_CALL_OUT
#undef ZIA_TRY_RUN
}

int ZIA_ExecXFunction(ZIAContext* ctx, ZIAXFn fn, int64_t nIn, int64_t nOut) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r) {
      if (rows[r].function == fn) {
        ctx->currentExtTag = ZIAExtensionTag(m, rows[r].classId);
        return fn(ctx, nIn, nOut, ZIARowParameter(ctx, rows[r]));
      }
    }
  }
  return fn(ctx, nIn, nOut, ctx->defaultClientData);
}

int ZIAExecXFunctionByXEntry(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut) {
  const ZIARowAt at = ZIAFindRow(ctx, int64_t(int16_t(opcode)) - ZIA_OP_FIRST_EXTENSION);
  if (!at.row || !at.row->function) return ZIA_ERR_ILLEGAL;
  ctx->currentExtTag = ZIAExtensionTag(at.module, at.row->classId);
  return at.row->function(ctx, nIn, nOut, ZIARowParameter(ctx, *at.row));
}
