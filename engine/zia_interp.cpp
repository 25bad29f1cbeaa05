// The interpreter: one loop, one switch on the opcode. Calls between functions of the language push frames and
// move the program counter, so the loop never recurses for them.
//
// The instruction pointer `ip` caches the program counter as an address. Every call of a routine that may
// read the program counter or move it (frame pushes and pops, eval, method calls, thread switches), or move
// the block, goes through ZIA_CALL_OUT, which stores it first and reloads it afterwards.
#include "engine/zia_interp.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_errors.h"
#include "engine/zia_method_fallback.h"
#include "engine/zia_frames_left.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_start.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_instr.h"
#include "engine/zia_code_check.h"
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
#include "engine/zia_interp_internal.h"

bool ZIAFastCallsOff = false;

namespace {

constexpr int kErrorMessageChars = 124;

// --- Operand readers --------------------------------------------------------------------------------------

inline int64_t ZIAReadU16(const int16_t* p) { return int64_t(uint16_t(*p)); }
inline int64_t ZIAReadI32(const int16_t* p) { return int64_t(int32_t(uint32_t(uint16_t(p[0])) | (uint32_t(uint16_t(p[1])) << 16))); }
inline int64_t ZIAReadI64(const int16_t* p) { int64_t v; std::memcpy(&v, p, 8); return v; }
inline double ZIAReadF64(const int16_t* p) { return ZIALoadDouble(p); }

// --- Fast value access -------------------------------------------------------------------------------------

// The top descriptor.
inline int64_t* ZIATopDesc(ZIAContext* ctx) { return ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS; }

// Pushes a real scalar without the general push routine.
inline int ZIAPushRealFast(ZIAContext* ctx, double v) {
  if (const int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 1)) [[unlikely]]
    return code;
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, 0, 1, 1);
  ctx->descUsed += ZIA_DESC_WORDS;
  ZIAStoreDouble(ZIADataStack(ctx) + ctx->dataUsed, v);
  ++ctx->dataUsed;
  return ZIA_OK;
}

inline int ZIAPushComplexFast(ZIAContext* ctx, double re, double im) {
  if (const int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 2)) [[unlikely]]
    return code;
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
    // A 1x1 logical array: binary tag logical, header {type, 2 dims, 1, 1} then one byte (padded), which takes
    // more data words than the two scalars leave. Where the push fails (no room, or an injected failure) the
    // operands go back untouched and the general path does the operation, meeting the failure itself.
    const bool injecting = ZIAInjecting();
    ctx->descUsed -= 2 * ZIA_DESC_WORDS;
    ctx->dataUsed -= 2;
    const int64_t dims[2] = {1, 1};
    uint8_t* data = nullptr;
    if (ZIA_PushLogicalArray(ctx, 2, dims, &data) != ZIA_OK) {
      ctx->descUsed += 2 * ZIA_DESC_WORDS;
      ctx->dataUsed += 2;
      ZIAPassInjectedFailure(injecting);
      return false;
    }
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

inline void ZIAStoreRealScalarVar(int64_t* block, double v) {
  ZIASetObj(block, 0, 1, 1);
  ZIASetElemKeyId(block, 0);
  ZIAStoreDouble(ZIAElemPayload(block), v);
}

// getVar of a real scalar held directly in its slot's block: pushes it and gives true. A failed push is left
// to the general path, which reports it.
[[gnu::always_inline]] inline bool ZIAGetVarFast(ZIAContext* ctx, int64_t slot) {
  const int64_t* block = ZIARealScalarVar(ZIAVarMem(ctx), ZIACurrentVarSlots(ctx), slot);
  if (!block) return false;
  const bool injecting = ZIAInjecting();
  if (ZIAPushRealFast(ctx, ZIALoadDouble(ZIAElemPayload(block))) == ZIA_OK) return true;
  ZIAPassInjectedFailure(injecting);
  return false;
}

// setVar of a real scalar into a slot without a value: a new value block, as the general store takes it. A
// failed allocation is left to the general path, which reports it.
[[gnu::noinline]] bool ZIASetVarNew(ZIAContext* ctx, ZIAVarSlots vars, int64_t slot) {
  if (uint64_t(slot) >= uint64_t(vars.count) || vars.slots[slot] > 0 || ZIAFastCallsOff) return false;
  const bool injecting = ZIAInjecting();
  int64_t index = 0;
  if (ZIAStoreValueBlock(ctx, ZIATopDesc(ctx), ZIADataStack(ctx) + ctx->dataUsed - 1, &index) != ZIA_OK) {
    ZIAPassInjectedFailure(injecting);
    return false;
  }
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
[[gnu::always_inline]] inline bool ZIAIndexReadFast(ZIAContext* ctx) {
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
[[gnu::always_inline]] inline bool ZIAIndexWriteFast(ZIAContext* ctx) {
  if (ctx->descUsed < 3 * ZIA_DESC_WORDS) return false;
  int64_t* di = ZIATopDesc(ctx);
  int64_t* dr = di - ZIA_DESC_WORDS;
  if (!ZIAIsRealScalarDesc(di) || !ZIAIsRealScalarDesc(dr - ZIA_DESC_WORDS)) return false;
  int64_t* top = ZIADataStack(ctx) + ctx->dataUsed;
  int64_t* x = ZIAScalarIndexedElement(ctx, dr, top - 1 - ZIA_VARREF_WORDS, ZIALoadDouble(top - 1));
  // A block shared while the index was worked out is copied by the general path first.
  if (!x || ZIABlockShared(ZIAVarMem(ctx) + ZIALoadVarRef(top - 1 - ZIA_VARREF_WORDS).root)) return false;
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
  // Assignment chains the error abandons put their variables back before the stack is cut.
  ZIAUndoAbandonedChains(ctx, e == ZIA_ERR_SANDBOX || e == ZIA_ERR_SANDBOX_GLOBAL);
  if (e == ZIA_HALTED) return false;
  ZIAProgramCounter handler{};
  if (!ZIACatch(ctx, e == ZIA_ERR_SANDBOX || e == ZIA_ERR_SANDBOX_GLOBAL, &handler)) return false;
  ctx->pc = handler;
  ctx->shortfallBytes = 0;  // a caught memory error asks for no growth
  return true;
}

// --- Extension calls ---------------------------------------------------------------------------------------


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
    if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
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

// --- Work of built-ins ---------------------------------------------------------------------------------------
// A call of a built-in or a row counts, besides its own pass, one pass per kWorkWordsPerPass payload words of its
// inputs and result: a loop of large products, solves, sorts or element-wise operations reaches the abort poll
// after each one (2 x 256^2 words and more), rather than every 503rd instruction whatever each cost.
constexpr int64_t kWorkWordsPerPass = 256;
// At most this many values nearest the top are looked at.
constexpr int64_t kWorkValuesLooked = 4;

// Payload words of the top n values: the data a call is about to work on, or the result it left.
[[gnu::always_inline]] inline int64_t ZIAWordsOnTop(ZIAContext* ctx, int64_t n) {
  n = std::min(std::min(n, kWorkValuesLooked), ctx->descUsed / ZIA_DESC_WORDS);
  int64_t words = 0;
  for (int64_t i = 0; i < n; ++i) words += std::max<int64_t>(ZIAObjPayloadWords(ZIADescAt(ctx, i)), 0);
  return words;
}

// Payload words of the value in a variable's slot (0 when it has none).
inline int64_t ZIAStoredWords(ZIAContext* ctx, int64_t slot) {
  const int64_t* s = ZIAVarSlot(ctx, slot);
  return s && *s > 0 ? std::max<int64_t>(ZIAObjPayloadWords(ZIAVarMem(ctx) + *s), 0) : 0;
}

// Values an index instruction of n positions takes besides the indexed one: the lone colons are not pushed.
inline int64_t ZIAPushedIndexValues(int64_t n, uint32_t colonMask) {
  const uint32_t within = n >= 32 ? ~0u : n <= 0 ? 0u : (1u << n) - 1;
  return n - std::popcount(colonMask & within);
}

// The pass count after work on `words` payload words; at the poll period's end the next housekeeping polls.
inline int ZIAPassesAfterWork(int passes, int64_t words) {
  return int(std::min<int64_t>(passes + words / kWorkWordsPerPass, ZIA_ABORT_POLL_PASSES));
}

// An extension call instruction (opcode 360 + row): checks the row (it exists, the sandbox allows it and the
// descriptors it is given, it is no method) and calls it with the inputs on the stack.
int ZIACallExtension(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut) {
  if (opcode < 0) return ZIA_ERR_NOT_SUPPORTED;
  const ZIARowAt at = ZIAFindRow(ctx, int64_t(int16_t(opcode)) - ZIA_OP_FIRST_EXTENSION);
  if (!at.row) return ZIA_ERR_NOT_SUPPORTED;
  if (!ZIASandboxAllowsRow(ctx, at.module, at.index, nIn)) return ZIA_ERR_SANDBOX;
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
    const bool injecting = ZIAInjecting();
    if (fnIndex >= 0 && ZIAPushUserCall(ctx, fnIndex, nIn, nOut, &code)) return code;
    ZIAPassInjectedFailure(injecting);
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

}  // namespace

bool ZIAPushUserCallByKey(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn, int64_t nOut, int* code) {
  if (key == 0 || ZIAFastCallsOff) return false;
  return ZIAServicesBound.callUserByKey(ctx, key, library, nIn, nOut, code);
}

bool ZIAPushScalarCallByKey(ZIAContext* ctx, int64_t key, int64_t library, const double* in, int64_t nIn,
                            int64_t nOut, int* code) {
  if (key == 0 || ctx->ignorePrivate || ZIAFastCallsOff) return false;
  int64_t fnIndex = ZIACalleeCacheFind(ctx, key, library);
  if (fnIndex < 0 && (fnIndex = ZIAServicesBound.resolveUserByKey(ctx, key, library)) < 0) return false;
  ZIAScalarCallee callee;
  if (!ZIAPrepareScalarCall(ctx, fnIndex, &callee) || (nOut < 0 && callee.nOutputs < 1)) return false;
  if (ZIA_CheckAbort(ctx)) {
    *code = ZIA_HALTED;
    return true;
  }
  ZIAScalarBlockPool pool;  // empty: the inputs' blocks come from the heap
  const bool injecting = ZIAInjecting();
  if (ZIAPushScalarCall(ctx, callee, in, nIn, nOut, &pool)) {
    *code = ZIA_OK;
    return true;
  }
  ZIAPassInjectedFailure(injecting);
  return false;
}

namespace {

// Values of at least this many payload words read by getVar as an input of a call by name go to the callee
// heap to heap.
constexpr int64_t kHeapInputWords = 64;

// getVar of slot `from` (ip is past it, at a setVar) then that setVar: the target's holder becomes one more
// holder of the source's block, for a value of at least ZIA_SHARE_MIN_WORDS payload words while no thread
// exists. False, nothing changed, when the copying path is to run.
[[gnu::noinline]] bool ZIAShareVariable(ZIAContext* ctx, int64_t from, const int16_t* ip) {
  if (ctx->threadList != 0 || ZIAFastCallsOff) return false;
  int64_t* s = ZIAVarSlot(ctx, from);
  int64_t* t = ZIAVarSlot(ctx, ip[1]);
  if (!s || !t) return false;
  const int64_t index = ZIASlotValueIndex(ctx, s);
  if (index < 0 || ZIAObjPayloadWords(ZIAVarMem(ctx) + index) < ZIA_SHARE_MIN_WORDS) return false;
  int64_t* holder = *t > 0 ? ZIALinkedHolder(ctx, t) : t;
  if (!holder) return false;  // the copying path refuses it
  if (*holder == index) return true;  // x = x
  ZIAAddHolder(ctx, index);
  ZIAReleaseValueBlock(ctx, *holder);
  *holder = index;
  return true;
}

// a = f(..., a, ...): which of the nVars getVars from `first` on (the last inputs of a call asking nOut outputs,
// `next` the instruction after it) hands its variable's block to the callee instead of sharing it, so that the
// callee writes it in place; -1 for none. The call's one output must be assigned to that variable by the next
// instruction, which reads it in no other input. While the call runs the variable is undefined, and after a
// failure its old value is gone, so the frame must be one that nothing can look into then: a function's own
// frame (not the base workspace, command-line or eval code, which keep their variables after an error, nor one
// the host entered, which the host may inspect), with no try handler set in it (a catch would go on in this
// frame), no debugger attached and no thread (threads keep sharing off). Globals and persistent variables are
// links, which the call path never takes. The decision is made here rather than by the compiler because these
// are facts of the running frame; the instructions already say the rest, as they do for `y = x`.
int64_t ZIAInputToTakeOver(ZIAContext* ctx, const int16_t* first, int64_t nVars, int64_t nOut, const int16_t* next) {
  if (nOut != 1 || next[0] != ZIA_OP_setVar || ctx->interp.debuggerAttached) return -1;
  const int64_t target = next[1];
  int64_t taken = -1;
  for (int64_t k = 0; k < nVars; ++k) {
    if (first[2 * k + 1] != target) continue;
    if (taken >= 0) return -1;  // read twice: the callee would see one block as two inputs
    taken = k;
  }
  if (taken < 0) return -1;
  const int64_t position = ctx->currentFrame;
  if (position < 0 || ZIAVariableFramePosition(ctx) != position) return -1;  // code running in another's frame
  const int64_t* frame = ZIAFrameAt(ctx, position);
  if (frame[ZIA_FR_FUNCTION] < 0 || !ZIAAreaHasBase(frame[ZIA_FR_RETURN_KIND]) ||
      frame[ZIA_FR_CATCH_KIND] != ZIA_AREA_NONE || frame[ZIA_FR_SUSPEND_KIND] != 0)
    return -1;
  return taken;
}

// Inputs a call by name may take straight from variables: all a pushed user call takes (16).
constexpr int64_t kMaxCallVariables = 16;

// f(.., x1, ..) with f a variable holding a function value (derefChainIndex on its reference) or
// feval(f, .., x1, ..), the last inputs variables read by the getVars before `call`: the call made as
// ZIACallWithVariableInputs makes it by name. A referenced function value is first replaced by a copy of
// itself (what the instruction does anyway), which leaves the general path as it was. False, the stacks as
// they were but for that, when the general path is to run.
bool ZIACallValueWithVariables(ZIAContext* ctx, const int16_t* first, const int16_t* call, int64_t nVars,
                               const int64_t* const* vars) {
  const bool deref = call[0] == ZIA_OP_derefChainIndex;
  if (deref ? call[2] != 0 : call[0] != ZIA_OP_feval) return false;
  const int64_t nIn = deref ? call[1] : call[1] - 1, nOut = deref ? call[3] : call[2];
  const int64_t nStack = nIn - nVars;  // inputs on the stack, above the function value
  if (nStack < 0) return false;
  for (int64_t depth = 0; depth < nStack; ++depth) {  // a value sequence stands for its elements
    const int64_t* d = ZIADescAt(ctx, depth);
    if (ZIAObjIsCollection(d) && ZIAObjKindWord(d) == ZIA_COLL_SEQUENCE) return false;
  }
  for (int64_t k = 0; k < nVars; ++k)
    if (ZIAObjIsClassObject(vars[k])) return false;
  if (ZIAObjIsVarRef(ZIADescAt(ctx, nStack))) {
    const int64_t* e = ZIAVarRefElement(ctx, ZIALoadVarRef(ZIAPayloadAt(ctx, nStack)));
    if (!ZIAObjIsBinaryTag(e, ZIA_TAG_INLINE) && !ZIAObjIsBinaryTag(e, ZIA_TAG_FUNCTION_REF)) return false;
    ZIA_RollObjectsN(ctx, nStack + 1, 1);
    const int code = MS_getvaluefromvarref(ctx);
    ZIA_RollObjectsN(ctx, nStack + 1, nStack);
    if (code) return false;
  }
  // Indexing calls only a function value; feval also a name.
  const bool inlined = ZIAObjIsBinaryTag(ZIADescAt(ctx, nStack), ZIA_TAG_INLINE);
  if (deref && !inlined && !ZIAObjIsBinaryTag(ZIADescAt(ctx, nStack), ZIA_TAG_FUNCTION_REF)) return false;
  const int64_t library = ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
  const int16_t* next = call + (deref ? 4 : 3);
  const int64_t taken = ZIAInputToTakeOver(ctx, first, nVars, nOut, next);
  int64_t* takenSlot = taken >= 0 ? ZIAVarSlot(ctx, first[2 * taken + 1]) : nullptr;
  ZIAStoreIP(ctx, next);  // the callee's frame returns past the call
  const bool injecting = ZIAInjecting();
  bool made = false;
  if (inlined) {
    made = ZIAPushInlineCallWithVars(ctx, library, nIn, nOut, nStack, vars, takenSlot, taken);
  } else {
    const int64_t fnIndex = ZIAServicesBound.resolveFunctionValue(ctx, nStack, library);
    made = fnIndex >= 0 && ZIAPushUserCallWithVars(ctx, fnIndex, nIn, nOut, nStack, vars, takenSlot, taken, 1);
  }
  if (!made) ZIAPassInjectedFailure(injecting);
  return made;
}

// getVar (ip is past it) of a large plain value, then at most kMaxCallVariables - 1 more getVars and a call by
// name of a user function (the callee cache's, or resolved and cached here on a first call), taking those values
// as its last inputs: the call made with the variables' blocks shared with the callee (ZIA_SHARE_MIN_WORDS and
// up) or copied straight into its blocks, never through the stack; the program counter moves to the callee's
// code. The same for a call of a function value (ZIACallValueWithVariables). Not while threads exist or
// notifications are queued. Gives the instructions it stands for (0: none, nothing changed).
[[gnu::noinline]] int64_t ZIACallWithVariableInputs(ZIAContext* ctx, const int16_t* ip) {
  constexpr int64_t kMaxVars = kMaxCallVariables;
  if (ctx->threadList != 0 || ctx->notifyCount != 0 || ctx->ignorePrivate || ZIAFastCallsOff) return 0;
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
  if (ZIAObjPayloadWords(vars[0]) < kHeapInputWords) return 0;
  // The pushes the instructions would make must have room, so that none of them could have failed.
  if (ZIA_DESC_WORDS * nVars > ctx->descCapacity - ctx->descUsed || words > ctx->dataCapacity - ctx->dataUsed)
    return 0;
  if (p[0] != ZIA_OP_callByName) {
    if (!ZIACallValueWithVariables(ctx, ip - 2, p, nVars, vars)) {
      ZIAStoreIP(ctx, ip);
      return 0;
    }
    return nVars + 1;
  }
  const int64_t key = p[1], nIn = p[2], nOut = p[3];
  if (nIn < nVars) return 0;
  const int64_t library = ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY);
  int64_t fnIndex = ZIACalleeCacheFind(ctx, key, library);
  if (fnIndex < 0) {
    // A first call resolves its callee here as the general path would (which with an object among the inputs
    // it does not), so that it shares too.
    for (int64_t depth = 0; depth < nIn - nVars; ++depth)
      if (ZIAObjIsClassObject(ZIADescAt(ctx, depth)) || ZIAObjIsVarRef(ZIADescAt(ctx, depth))) return 0;
    for (int64_t k = 0; k < nVars; ++k)
      if (ZIAObjIsClassObject(vars[k])) return 0;
    if ((fnIndex = ZIAServicesBound.resolveUserByKey(ctx, key, library)) < 0) return 0;
  }
  const int64_t taken = ZIAInputToTakeOver(ctx, ip - 2, nVars, nOut, p + 4);
  int64_t* takenSlot = taken >= 0 ? ZIAVarSlot(ctx, ip[2 * taken - 1]) : nullptr;
  ZIAStoreIP(ctx, p + 4);  // the callee's frame returns past the call
  const bool injecting = ZIAInjecting();
  if (ZIAPushUserCallWithVars(ctx, fnIndex, nIn, nOut, nIn - nVars, vars, takenSlot, taken)) return nVars + 1;
  ZIAStoreIP(ctx, ip);
  ZIAPassInjectedFailure(injecting);
  return 0;
}

// Class and dimensions of a stored numeric, char or logical array: its element type (plain matrices count as
// doubles, complex or not) and whether it is char or logical; or of a cell array, structure or structure array,
// read from its size vector (its elements are neither walked nor counted: they may be apart while stores into
// them go on). False for any other value.
struct ZIAArrayShape {
  int64_t type = ZIA_ELEM_DOUBLE;
  bool isChar = false, isLogical = false, isCell = false, isStruct = false, isPlainStruct = false;
  int64_t nDims = 2;
  int64_t dims[ZIA_MAX_DIMS] = {};
  int64_t count = 0;
};
bool ZIAStoredArrayShape(const int64_t* e, ZIAArrayShape* s) {
  const int64_t* payload = ZIAElemPayload(e);
  if (ZIAObjIsPlainMatrix(e)) {
    s->type = ZIAObjIsComplex(e) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    s->dims[0] = ZIAMatrixRows(e);
    s->dims[1] = ZIAMatrixCols(e);
  } else if (ZIAObjIsTypedArray(e)) {
    s->type = ZIAArrElementType(payload);
    s->isChar = ZIAObjKindWord(e) == ZIA_TAG_CHAR_ARRAY;
    s->isLogical = ZIAObjKindWord(e) == ZIA_TAG_LOGICAL_ARRAY;
    s->nDims = ZIAArrNDims(payload);
    if (s->nDims < 2 || s->nDims > ZIA_MAX_DIMS) return false;
    std::copy(ZIAArrDims(payload), ZIAArrDims(payload) + s->nDims, s->dims);
  } else if (ZIAObjIsCollection(e) && ZIAObjKindWord(e) == ZIA_COLL_STRUCT) {
    s->isStruct = s->isPlainStruct = true;
    s->dims[0] = s->dims[1] = 1;
    s->count = 1;
    return true;
  } else if (ZIAObjIsCollection(e) &&
             (ZIAObjKindWord(e) == ZIA_COLL_CELL_ARRAY || ZIAObjKindWord(e) == ZIA_COLL_STRUCT_ARRAY)) {
    s->isCell = ZIAObjKindWord(e) == ZIA_COLL_CELL_ARRAY;
    s->isStruct = !s->isCell;
    if (ZIAObjPayloadWords(e) < ZIA_ELEMENT_HEADER_WORDS) return false;  // no size vector
    const int64_t* vector = ZIAElemPayload(payload);  // the size vector, the first element
    const int64_t nEntries = ZIAArrDims(vector)[1];
    const int64_t* sizes = vector + ZIAArrHeaderWords(vector);
    s->nDims = s->isCell ? nEntries : nEntries - 1;  // a structure array's field count follows its dimensions
    if (s->nDims < 2 || s->nDims > ZIA_MAX_DIMS) return false;
    for (int64_t i = 0; i < s->nDims; ++i) s->dims[i] = std::max<int64_t>(sizes[i], 0);
    s->count = 1;
    for (int64_t i = 0; i < s->nDims; ++i) s->count *= s->dims[i];
    return true;  // the stored count of dimensions
  } else {
    return false;
  }
  while (s->nDims > 2 && s->dims[s->nDims - 1] == 1) --s->nDims;
  s->count = 1;
  for (int64_t i = 0; i < s->nDims; ++i) s->count *= s->dims[i];
  return true;
}

const char* ZIAArrayClassName(const ZIAArrayShape& s) {
  if (s.isChar) return "char";
  if (s.isLogical) return "logical";
  if (s.isCell) return "cell";
  if (s.isStruct) return s.isPlainStruct ? "struct" : "structarray";
  const char* name = ZIAElementClassName(s.type);
  return name ? name : "double";
}

// An empty array of the class of the stored array e (its shape in s): class tests answer on it as on e.
int ZIAPushEmptyOfClass(ZIAContext* ctx, const int64_t* e, const ZIAArrayShape& s) {
  const int64_t none[2] = {0, 0};
  if (ZIAObjIsPlainMatrix(e)) return ZIA_PushEmptyArray(ctx);
  if (s.isChar) {
    uint16_t* units = nullptr;
    return ZIA_PushCharArray(ctx, 2, none, &units);
  }
  if (s.isLogical) {
    uint8_t* bytes = nullptr;
    return ZIA_PushLogicalArray(ctx, 2, none, &bytes);
  }
  if (s.type == ZIA_ELEM_DOUBLE || s.type == ZIA_ELEM_COMPLEX_DOUBLE) {
    double* re = nullptr;
    return ZIA_PushDoubleArray(ctx, 2, none, &re, nullptr);
  }
  if (s.type == ZIA_ELEM_SINGLE || s.type == ZIA_ELEM_COMPLEX_SINGLE) {
    float* re = nullptr;
    return ZIA_PushSingleArray(ctx, 2, none, &re, nullptr);
  }
  void* data = nullptr;
  return ZIA_PushIntArray(ctx, 2, none, ZIAElementWidth(s.type), (s.type & ZIA_ELEM_UNSIGNED) != 0, &data);
}

[[gnu::always_inline]] inline const int16_t* ZIANextInstr(const int16_t* ip) {
  const auto* unit = reinterpret_cast<const ZIAUnit*>(ip);
  return reinterpret_cast<const int16_t*>(unit + ZIAGetInstrLength(unit));
}

// The most passes the instructions one of the steps below stands for count ([v; k]: getVar, horzcat, getVar,
// horzcat, vertcat, setVar; a call with variable inputs counts its own), and the passes of the instructions from
// `from` up to `to`: each counts one but the cheapest, which the loop runs without its housekeeping.
constexpr int64_t kMaxFusedInstructions = 6;
inline int64_t ZIAPassesBetween(const int16_t* from, const int16_t* to) {
  int64_t n = 0;
  for (; from < to; from = ZIANextInstr(from)) {
    switch (from[0]) {
      case ZIA_OP_pushZero: case ZIA_OP_pushOne: case ZIA_OP_lineMarker: case ZIA_OP_nop: case ZIA_OP_drop:
      case ZIA_OP_jumpNever:
        break;
      default: ++n;
    }
  }
  assert(from == to && n <= kMaxFusedInstructions && "a step stands for whole instructions");
  return n;
}

// The built-in that a getVar's next instructions (from ip) make a question about the variable alone, as
// ZIAAnswerShapeQuery takes them: the built-in's instruction, or null.
const int16_t* ZIAShapeQueryAt(const int16_t* ip) {
  const int64_t op = ip[0];
  const int16_t* query = ip;  // the built-in asked; after a constant operand for size(x, d) and isa
  switch (op) {
    case ZIA_OP_numel: case ZIA_OP_length: case ZIA_OP_isempty: case ZIA_OP_ndims: case ZIA_OP_size:
    case ZIA_OP_class: case ZIA_OP_ischar: case ZIA_OP_islogical: case ZIA_OP_isnumeric: case ZIA_OP_isfloat:
    case ZIA_OP_isinteger: case ZIA_OP_isscalar: case ZIA_OP_isvector: case ZIA_OP_isrow: case ZIA_OP_iscolumn:
    case ZIA_OP_ismatrix: case ZIA_OP_iscell: case ZIA_OP_isstruct:
      break;
    case ZIA_OP_pushOne: case ZIA_OP_pushSmallInt: case ZIA_OP_pushDouble:
      query = ZIANextInstr(ip);
      if (query[0] != ZIA_OP_size) return nullptr;
      break;
    case ZIA_OP_pushString8: case ZIA_OP_pushString16:
      query = ZIANextInstr(ip);
      if (query[0] != ZIA_OP_isa) return nullptr;
      break;
    default:
      return nullptr;
  }
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(query), &nIn, &nOut);
  if (nIn != (query == ip ? 1 : 2) || nOut < 1 || (nOut > 1 && ip[0] != ZIA_OP_size)) return nullptr;
  return query;
}

// getVar followed by a question about the variable's class or shape alone (numel, length, isempty, ndims,
// size with any number of outputs, size(x, d) with a constant d, class, isa(x, 'name') and the class and shape
// tests), for a numeric, char or logical array, a cell array, a structure or a structure array: the answer is
// pushed from the stored value's header and size vector, which are never copied, so the question costs the same
// for any size (and leaves an open gap in the value alone). isa runs as compiled on an empty array of the
// variable's class (not for the collections). Gives the instruction to go on with (null: none, nothing changed).
[[gnu::noinline]] const int16_t* ZIAAnswerShapeQuery(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  const int64_t op = ip[0];
  const int16_t* query = ZIAShapeQueryAt(ip);
  if (!query || ZIAFastCallsOff) return nullptr;
  const int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s || *s <= 0) return nullptr;
  const int64_t* e = ZIAVarMem(ctx) + *s;
  ZIAArrayShape shape;
  if (ZIAObjIsVarRef(e) || ZIAObjPayloadWords(e) < kHeapInputWords || !ZIAStoredArrayShape(e, &shape))
    return nullptr;
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(query), &nIn, &nOut);
  const int64_t rows = shape.dims[0], cols = shape.dims[1];
  const bool two = shape.nDims == 2;
  // As the routines answer: char and logical arrays count as integer arrays, not as floating ones.
  const bool collection = shape.isCell || shape.isStruct;
  const bool integer = !collection && ZIAElementIsInteger(shape.type);
  const bool isFloat = !collection && !integer;
  const bool injecting = ZIAInjecting();
  int code = ZIA_OK;
  if (collection) {
    // The shape tests take arrays only (an error for these, the routine's to give); a structure has one
    // dimension, which size gives as [1 1].
    switch (query[0]) {
      case ZIA_OP_isa: case ZIA_OP_isscalar: case ZIA_OP_isvector: case ZIA_OP_isrow: case ZIA_OP_iscolumn:
      case ZIA_OP_ismatrix:
        return nullptr;
      case ZIA_OP_ndims:
        if (shape.isPlainStruct) return nullptr;
        break;
      default:
        break;
    }
  }
  if (query[0] == ZIA_OP_isa) {
    if ((code = ZIAPushEmptyOfClass(ctx, e, shape))) {
      ZIAPassInjectedFailure(injecting);
      return nullptr;
    }
    return ip;  // the name and isa run as compiled
  }
  if (query != ip) {  // size(x, d): a d that is not a whole number from 1 is the routine's error to give
    const double d = op == ZIA_OP_pushOne ? 1.0 : op == ZIA_OP_pushSmallInt ? double(ip[1]) : ZIAReadF64(ip + 1);
    if (!(d >= 1 && d <= 0x1p53 && d == std::floor(d))) return nullptr;
    code = ZIA_PushReal(ctx, double(ZIASizeAlong(shape.nDims, shape.dims, shape.count, int64_t(d))));
  } else if (nOut > 1) {  // [m, n, ...] = size(x): as the routine leaves them, the first on top
    if (nOut > ZIA_MAX_DIMS) return nullptr;
    code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * nOut, nOut);
    const ZIARoomChecked checked(code == ZIA_OK);  // room checked: the pushes cannot fail
    for (int64_t i = nOut; code == ZIA_OK && i >= 1; --i)
      ZIA_PushReal(ctx, double(ZIASizeAlong(shape.nDims, shape.dims, shape.count, i)));
  } else {
    switch (op) {
      case ZIA_OP_numel: code = ZIA_PushReal(ctx, double(shape.count)); break;
      case ZIA_OP_length: {
        const int64_t longest = *std::max_element(shape.dims, shape.dims + shape.nDims);
        code = ZIA_PushReal(ctx, shape.count == 0 && !collection ? 0.0 : double(longest));  // a cell: as stored
        break;
      }
      case ZIA_OP_ndims: code = ZIA_PushReal(ctx, double(shape.nDims)); break;
      case ZIA_OP_size: {
        double* re = nullptr;
        code = ZIA_PushMatrix(ctx, 1, shape.nDims, &re, nullptr);
        for (int64_t i = 0; code == ZIA_OK && i < shape.nDims; ++i) ZIAStoreDouble(re + i, double(shape.dims[i]));
        break;
      }
      case ZIA_OP_class: {
        const char* name = ZIAArrayClassName(shape);
        code = ZIAPushBytesAsChars(ctx, reinterpret_cast<const unsigned char*>(name), int64_t(std::strlen(name)));
        break;
      }
      case ZIA_OP_isempty: code = ZIA_PushBoolean(ctx, shape.count == 0); break;
      case ZIA_OP_ischar: code = ZIA_PushBoolean(ctx, shape.isChar); break;
      case ZIA_OP_islogical: code = ZIA_PushBoolean(ctx, shape.isLogical); break;
      case ZIA_OP_isnumeric: code = ZIA_PushBoolean(ctx, !collection && !shape.isChar && !shape.isLogical); break;
      case ZIA_OP_isfloat: code = ZIA_PushBoolean(ctx, isFloat); break;
      case ZIA_OP_isinteger: code = ZIA_PushBoolean(ctx, integer); break;
      case ZIA_OP_isscalar: code = ZIA_PushBoolean(ctx, shape.count == 1); break;
      case ZIA_OP_isvector: code = ZIA_PushBoolean(ctx, two && (rows == 1 || cols == 1) && shape.count >= 1); break;
      case ZIA_OP_isrow: code = ZIA_PushBoolean(ctx, two && rows == 1); break;
      case ZIA_OP_iscolumn: code = ZIA_PushBoolean(ctx, two && cols == 1); break;
      case ZIA_OP_ismatrix: code = ZIA_PushBoolean(ctx, two); break;
      case ZIA_OP_iscell: code = ZIA_PushBoolean(ctx, shape.isCell); break;
      case ZIA_OP_isstruct: code = ZIA_PushBoolean(ctx, shape.isStruct); break;
      default: code = ZIA_PushBoolean(ctx, false); break;
    }
  }
  if (code != ZIA_OK) {
    ZIAPassInjectedFailure(injecting);
    return nullptr;
  }
  return ZIANextInstr(query);
}

// For the duration of a chain's step: whether the instruction after it is the chain's store or its read of one
// element (ZIAChainStepLast, ZIAChainStepReads).
struct ZIAChainStepNext {
  explicit ZIAChainStepNext(int16_t next) {
    ZIAChainStepLast = next == ZIA_OP_assignChain;
    ZIAChainStepReads = next == ZIA_OP_derefChain;
  }
  ~ZIAChainStepNext() { ZIAChainStepLast = ZIAChainStepReads = false; }
  ZIAChainStepNext(const ZIAChainStepNext&) = delete;
  ZIAChainStepNext& operator=(const ZIAChainStepNext&) = delete;
};

// Whether the slot holds the value with the open gap (or elements set aside).
inline bool ZIASlotHoldsGap(ZIAContext* ctx, int64_t slot) {
  if (ZIAOpenGap.ctx != ctx) return false;
  int64_t* s = ZIAVarSlot(ctx, slot);
  return s && ZIASlotValueIndex(ctx, s) == ZIAOpenGap.root;
}

// Whether the getVar before ip starts the inputs of a call by name that ZIACallWithVariableInputs may make with
// the variables' blocks shared (not copied) with the callee: the callee then reads them through its own slots,
// whose instructions see to the gap as the caller's do.
bool ZIAVariableCallAhead(const int16_t* ip) {
  const int16_t* p = ip;
  for (int64_t n = 1; n < kMaxCallVariables && p[0] == ZIA_OP_getVar; ++n) p += 2;
  return p[0] == ZIA_OP_callByName;
}

// getVar of the variable whose value holds the open gap (ip past it): a question about its shape alone is
// answered from its header (ZIAAnswerShapeQuery), which leaves the gap open; the inputs of a call that shares
// the block go on to ZIACallWithVariableInputs; anything else closes the gap first. Gives the instruction to go
// on with (null: the getVar runs).
[[gnu::noinline]] const int16_t* ZIAGapShapeQuery(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  if (!ZIASlotHoldsGap(ctx, slot)) return nullptr;
  if (const int16_t* after = ZIAAnswerShapeQuery(ctx, slot, ip)) return after;
  if (!ZIAVariableCallAhead(ip)) ZIACloseStoreGapNow();
  return nullptr;
}

// Before a read of the whole value a slot holds: an open gap in it closes.
inline void ZIACloseGapForSlot(ZIAContext* ctx, int64_t slot) {
  if (ZIAStoreGapOpen() && ZIASlotHoldsGap(ctx, slot)) [[unlikely]] ZIACloseStoreGapNow();
}

// The end of a built-in on stored inputs whose result has the form of a value of `words` payload words: with a
// target slot (setVar next) the result goes into the target's block when that has the size and is not shared
// (and `inPlace` allows it), else into a new block that replaces it; without one it is pushed. run(into) calls
// the built-in (into null: push) and answers whether it had a form for these values, its outcome in *code; a
// built-in that learns so only while it writes (inPlace false) gets a new block. A refusal for the values gives
// back the fault-injection counts of the reservations made for it, so that the general path meets the same ones.
// Gives the instruction after those the path stands for (the setVar's end with a target, else `next`), or null
// with nothing changed.
template <typename Run>
const int16_t* ZIAResultOnStored(ZIAContext* ctx, int64_t* target, int64_t words, bool injecting, const int16_t* next,
                                 Run run, int* code, bool inPlace = true) {
  const int64_t countdown = ZIAFailCountdown;
  const auto refuse = [countdown] {
    if (ZIAFailCountdown > 0) ZIAFailCountdown = countdown;
    return nullptr;
  };
  if (target) {
    int64_t* holder = *target > 0 ? ZIALinkedHolder(ctx, target) : target;
    if (!holder) return refuse();  // the slow path's store refuses it
    int64_t index = *holder;
    // A shared target keeps its block for its other holders.
    if (!inPlace || !ZIABlockTakesValue(ZIAVarMem(ctx), index, words)) {
      if (ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + words, true, &index)) {
        ZIAPassInjectedFailure(injecting);
        return nullptr;
      }
    }
    if (index == *holder) ZIALayoutMayChange(ctx, index);  // written over the target's old value
    if (!run(ZIAVarMem(ctx) + index)) {
      if (index != *holder) ZIAFreeVarData(ctx, index);
      return refuse();
    }
    if (index != *holder) {
      if (*holder > 0) ZIAReleaseValueBlock(ctx, *holder);
      *holder = index;
    }
    return next + 2;
  }
  if (!run(nullptr)) return refuse();
  if (*code != ZIA_OK) {
    ZIAPassInjectedFailure(injecting);
    return nullptr;
  }
  return next;
}

// getVar followed by sum, mean, max, min, exp, log, sin, cos, sqrt, abs or cumsum with one input and one output,
// on a large real array: the built-in reads the stored value where it lies instead of a copy (the routines behind
// the elementwise ones and cumsum write into their input, so they get no such value). A result of the input's
// form assigned next by setVar is built in the target's block (its own when it has the size; for log and sqrt,
// whose form depends on the signs they meet, always a new one), so the result is written once. Gives the
// instruction after those it stands for (null: none, nothing changed).
[[gnu::noinline]] const int16_t* ZIACallOnStoredInput(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  const int64_t op = ip[0];
  const bool bySign = op == ZIA_OP_log || op == ZIA_OP_sqrt;
  const bool elementwise = bySign || op == ZIA_OP_exp || op == ZIA_OP_sin || op == ZIA_OP_cos || op == ZIA_OP_abs ||
                           op == ZIA_OP_cumsum;
  if (!(elementwise || op == ZIA_OP_sum || op == ZIA_OP_mean || op == ZIA_OP_max || op == ZIA_OP_min) ||
      ZIAFastCallsOff)
    return nullptr;
  const int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s || *s <= 0) return nullptr;
  const int64_t* e = ZIAVarMem(ctx) + *s;
  if (ZIAObjIsVarRef(e) || ZIAObjPayloadWords(e) < kHeapInputWords) return nullptr;
  const auto* unit = reinterpret_cast<const ZIAUnit*>(ip);
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(unit, &nIn, &nOut);
  if (nIn != 1 || nOut != 1) return nullptr;
  const int16_t* next = reinterpret_cast<const int16_t*>(unit + ZIAGetInstrLength(unit));
  const bool injecting = ZIAInjecting();
  int code = ZIA_OK;
  // y = f(x): the target's block when it has the result's size, else a new one that replaces it.
  int64_t* target = next[0] == ZIA_OP_setVar && elementwise ? ZIAVarSlot(ctx, next[1]) : nullptr;
  auto run = [&](int64_t* into) {
    return ZIAServicesBound.builtinOnStored(ctx, op, ZIAVarMem(ctx) + *s, into, &code);
  };
  return ZIAResultOnStored(ctx, target, ZIAObjPayloadWords(e), injecting, next, run, &code, !bySign);
}

// The real scalar that pushOne, pushSmallInt or pushDouble at ip pushes; false for any other instruction.
inline bool ZIAConstantPushed(const int16_t* ip, double* value) {
  switch (ip[0]) {
    case ZIA_OP_pushOne: *value = 1.0; return true;
    case ZIA_OP_pushSmallInt: *value = double(ip[1]); return true;
    case ZIA_OP_pushDouble: *value = ZIAReadF64(ip + 1); return true;
    default: return false;
  }
}

// getVar a (a large variable; ip is past it), then getVar b or a constant, then + - .* or ./ with one output:
// the operands are read where they lie when a is a real plain matrix and b one of its size or a real
// scalar, and a result assigned next by setVar is built in the target's block, as ZIACallOnStoredInput does.
// Gives the instruction after those it stands for (null: none, nothing changed).
[[gnu::noinline]] const int16_t* ZIABinaryOnStoredInputs(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  // The second operand first: only then is the instruction after it known to exist.
  const int64_t* bSlot = nullptr;
  double bScalar = 0;
  if (ip[0] == ZIA_OP_getVar) {
    bSlot = ZIAVarSlot(ctx, ip[1]);
    if (!bSlot || *bSlot <= 0 || ZIAObjIsVarRef(ZIAVarMem(ctx) + *bSlot)) return nullptr;
  } else if (!ZIAConstantPushed(ip, &bScalar)) {
    return nullptr;
  }
  const int16_t* opIp = ZIANextInstr(ip);
  const int64_t op = opIp[0];
  if ((op != ZIA_OP_plus && op != ZIA_OP_minus && op != ZIA_OP_times && op != ZIA_OP_rdivide) || ZIAFastCallsOff)
    return nullptr;
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(opIp), &nIn, &nOut);
  if (nIn != 2 || nOut != 1) return nullptr;
  const int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s || *s <= 0) return nullptr;
  const int64_t* e = ZIAVarMem(ctx) + *s;
  if (ZIAObjIsVarRef(e) || ZIAObjPayloadWords(e) < kHeapInputWords) return nullptr;
  const int16_t* next = ZIANextInstr(opIp);
  const bool injecting = ZIAInjecting();
  int code = ZIA_OK;
  int64_t* target = next[0] == ZIA_OP_setVar ? ZIAVarSlot(ctx, next[1]) : nullptr;
  auto run = [&](int64_t* into) {
    const int64_t* mem = ZIAVarMem(ctx);
    return ZIAServicesBound.binaryOnStored(ctx, op, mem + *s, bSlot ? mem + *bSlot : nullptr, bScalar, into, &code);
  };
  return ZIAResultOnStored(ctx, target, ZIAObjPayloadWords(e), injecting, next, run, &code);
}

// The block a target variable offers a built-in's first output (ZIAOutputBlock): its own block when that has the
// size, is not shared and is none of the inputs, else a new one; null (the output pushed) when the heap has none.
struct ZIATargetBlock : ZIAOutputBlock {
  int64_t* holder = nullptr;
  const int64_t* const* inputs = nullptr;
  int64_t nInputs = 0;
  int64_t index = 0;  // the block handed out (0: none)
};
int64_t* ZIATakeTargetBlock(ZIAContext* ctx, ZIAOutputBlock* self, int64_t words) {
  auto* t = static_cast<ZIATargetBlock*>(self);
  int64_t* mem = ZIAVarMem(ctx);
  int64_t index = *t->holder;
  bool own = ZIABlockTakesValue(mem, index, words);
  for (int64_t k = 0; own && k < t->nInputs; ++k) own = mem + index != t->inputs[k];
  if (own) {
    ZIALayoutMayChange(ctx, index);  // written over the target's old value
  } else if (ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + words, true, &index)) {
    return nullptr;
  }
  t->index = index;
  return ZIAVarMem(ctx) + index;
}

// getVar a (ip is past it), then getVar b or a constant text, then sort, unique, ismember, setdiff, intersect or
// union of those values: with a a large list or cell array and b one too, the built-in reads them where they lie
// (collections of strings; anything else takes the general path), and a first output assigned next by setVar is
// built in the target's block (ZIATakeTargetBlock). Gives the instruction after those it stands for (null: none,
// nothing changed); *words, the words of its inputs and results.
[[gnu::noinline]] const int16_t* ZIAStringsOnStoredInputs(ZIAContext* ctx, int64_t slot, const int16_t* ip,
                                                         int64_t* words) {
  if (ZIAFastCallsOff) return nullptr;
  int64_t slots[2] = {slot, -1}, nVars = 1;
  const unsigned char* mode = nullptr;
  int64_t modeLength = 0;
  const int16_t* opIp = ip;
  if (opIp[0] == ZIA_OP_getVar) {
    slots[nVars++] = opIp[1];
    opIp += 2;
  } else if (opIp[0] == ZIA_OP_pushString8) {
    modeLength = ZIAReadU16(opIp + 1);
    mode = reinterpret_cast<const unsigned char*>(opIp + 2);  // the pushString8 layout
    opIp = ZIANextInstr(opIp);
  }
  const int64_t op = opIp[0];
  if (op != ZIA_OP_sort && op != ZIA_OP_unique && op != ZIA_OP_ismember && op != ZIA_OP_setdiff &&
      op != ZIA_OP_intersect && op != ZIA_OP_union)
    return nullptr;
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(opIp), &nIn, &nOut);
  if (nIn != nVars + (mode ? 1 : 0)) return nullptr;
  const int64_t* inputs[2] = {};
  for (int64_t k = 0; k < nVars; ++k) {
    const int64_t* s = ZIAVarSlot(ctx, slots[k]);
    if (!s || *s <= 0) return nullptr;
    const int64_t* e = ZIAVarMem(ctx) + *s;
    if (ZIAObjIsVarRef(e) || !ZIAObjIsCollection(e) || (k == 0 && ZIAObjPayloadWords(e) < kHeapInputWords))
      return nullptr;
  }
  const int16_t* next = ZIANextInstr(opIp);
  int64_t* target = next[0] == ZIA_OP_setVar ? ZIAVarSlot(ctx, next[1]) : nullptr;
  ZIATargetBlock into;
  into.take = &ZIATakeTargetBlock;
  into.inputs = inputs;
  into.nInputs = nVars;
  if (target) {
    into.holder = *target > 0 ? ZIALinkedHolder(ctx, target) : target;
    if (!into.holder) target = nullptr;  // the setVar refuses it
    else ZIACloseGapForSlot(ctx, next[1]);
  }
  // Gaps close before anything reads the values (the heap's blocks stay where they are from here on).
  for (int64_t k = 0; k < nVars; ++k) ZIACloseGapForSlot(ctx, slots[k]);
  for (int64_t k = 0; k < nVars; ++k) inputs[k] = ZIAVarMem(ctx) + *ZIAVarSlot(ctx, slots[k]);
  const int64_t countdown = ZIAFailCountdown;
  const bool injecting = ZIAInjecting();
  const int64_t descBefore = ctx->descUsed, dataBefore = ctx->dataUsed;
  int code = ZIA_OK;
  const bool ran = ZIAServicesBound.stringsOnStored(ctx, op, inputs, nVars, mode, modeLength, nOut,
                                                    target ? &into : nullptr, &code);
  if (!ran || code != ZIA_OK || ZIAInjectedFailureFired(injecting)) {
    // The general path meets the same reservations (an injected failure the output block's allocation met
    // included: the outputs pushed instead go) and answers for the values.
    ctx->descUsed = descBefore;
    ctx->dataUsed = dataBefore;
    if (into.index > 0 && into.index != *into.holder) ZIAFreeVarData(ctx, into.index);
    if (ZIAFailCountdown > 0) ZIAFailCountdown = countdown;
    else ZIAPassInjectedFailure(injecting);
    return nullptr;
  }
  *words = 0;
  for (int64_t k = 0; k < nVars; ++k) *words += ZIAObjPayloadWords(inputs[k]);
  *words += ZIAWordsOnTop(ctx, (ctx->descUsed - descBefore) / ZIA_DESC_WORDS);
  if (into.index <= 0) return next;
  if (into.index != *into.holder) {
    if (*into.holder > 0) ZIAReleaseValueBlock(ctx, *into.holder);
    *into.holder = into.index;
  }
  *words += ZIAObjPayloadWords(ZIAVarMem(ctx) + into.index);
  return next + 2;
}

// opIp: a concatenation of two values into one. Gives the setVar of `slot` right after it, with *s the slot
// (holding a stored value), else null.
inline const int16_t* ZIAPairStoredBack(ZIAContext* ctx, const int16_t* opIp, int64_t slot, int64_t** s) {
  int64_t nIn = 0, nOut = 0;
  ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(opIp), &nIn, &nOut);
  if (nIn != 2 || nOut != 1) return nullptr;
  const int16_t* next = ZIANextInstr(opIp);
  if (next[0] != ZIA_OP_setVar || next[1] != slot) return nullptr;
  *s = ZIAVarSlot(ctx, slot);
  return *s && **s > 0 ? next : nullptr;
}

// getVar v (ip is past it), then getVar k or a constant, then horzcat (vertcat) of the two and setVar v: with v a
// local plain real row (column) or empty matrix in a block of its own and k a real scalar, k goes onto the end
// of v's block, which keeps spare room for the next one as v(end+1) = k does, so that a loop of v = [v k]
// costs linear time. Gives the instruction after those it stands for (null: none, nothing changed).
[[gnu::noinline]] const int16_t* ZIAAppendOnStored(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  // [v; k] makes each row with a horzcat of one input first.
  auto oneRow = [](const int16_t* at) {
    int64_t nIn = 0, nOut = 0;
    if (at[0] == ZIA_OP_horzcat) ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(at), &nIn, &nOut);
    return nIn == 1 && nOut == 1;
  };
  const bool rowsOfOne = oneRow(ip);
  if (rowsOfOne) ip = ZIANextInstr(ip);
  double k = 0;
  if (ip[0] == ZIA_OP_getVar) {
    const int64_t* kBlock = ZIARealScalarVar(ZIAVarMem(ctx), ZIACurrentVarSlots(ctx), ip[1]);
    if (!kBlock) return nullptr;
    k = ZIALoadDouble(ZIAElemPayload(kBlock));
  } else if (!ZIAConstantPushed(ip, &k)) {
    return nullptr;
  }
  const int16_t* opIp = ZIANextInstr(ip);
  if (rowsOfOne) {
    if (!oneRow(opIp) || (opIp = ZIANextInstr(opIp))[0] != ZIA_OP_vertcat) return nullptr;
  }
  const bool row = opIp[0] == ZIA_OP_horzcat;
  if ((!row && opIp[0] != ZIA_OP_vertcat) || ZIAFastCallsOff) return nullptr;
  int64_t* s = nullptr;
  const int16_t* next = ZIAPairStoredBack(ctx, opIp, slot, &s);
  if (!next) return nullptr;
  const int64_t* v = ZIAVarMem(ctx) + *s;
  const int64_t n = ZIAObjPayloadWords(v);
  // Plain real (not complex, no link, no other class), a row (column) or 0x0, not shared.
  if (ZIAObjKind(v) != 0 || ZIABlockShared(v) || (n != 0 && ZIAMatrixCols(v) != (row ? n : 1))) return nullptr;
  const bool injecting = ZIAInjecting();
  int64_t* block = nullptr;
  if (ZIAOpenValueBlockWords(ctx, s, ZIA_ELEMENT_HEADER_WORDS + n, ZIA_ELEMENT_HEADER_WORDS + n, 1, &block)) {
    ZIAPassInjectedFailure(injecting);
    return nullptr;
  }
  ZIASetObj(block, 0, n + 1, row ? n + 1 : 1);
  ZIAStoreDouble(ZIAElemPayload(block) + n, k);
  return next + 2;
}

// A stored char row (1 by n, n >= 1) or the empty char array (0x0), plain: its count of characters, else -1.
int64_t ZIAStoredCharRowLength(const int64_t* e) {
  if (ZIAObjFlags(e) != ZIA_KIND_BINARY || ZIAObjKindWord(e) != ZIA_TAG_CHAR_ARRAY) return -1;
  const int64_t* payload = ZIAElemPayload(e);
  if (ZIAArrElementType(payload) != ZIA_ELEM_UINT16 || ZIAArrNDims(payload) != 2) return -1;
  const int64_t rows = ZIAArrDims(payload)[0], cols = ZIAArrDims(payload)[1];
  return rows == 1 ? cols : rows == 0 && cols == 0 ? 0 : -1;
}

// getVar s (ip is past it), then getVar t or a text constant, then horzcat of the two and setVar s: with s a
// local char row (or '') in a block of its own and t another variable's char row or a text, t's characters go
// onto the end of s's block, which keeps spare room for the next ones as v = [v k] does, so that a loop of
// s = [s t] costs linear time. Gives the instruction after those it stands for (null: none, nothing changed).
[[gnu::noinline]] const int16_t* ZIAAppendCharsOnStored(ZIAContext* ctx, int64_t slot, const int16_t* ip) {
  int64_t m = 0;
  int64_t tSlot = -1;
  if (ip[0] == ZIA_OP_pushString8 || ip[0] == ZIA_OP_pushString16) {
    m = ZIAReadU16(ip + 1);  // the count, then the text
  } else if (ip[0] == ZIA_OP_getVar) {
    tSlot = ip[1];
  } else {
    return nullptr;
  }
  const int16_t* opIp = ZIANextInstr(ip);
  if (opIp[0] != ZIA_OP_horzcat || ZIAFastCallsOff) return nullptr;
  int64_t* s = nullptr;
  const int16_t* next = ZIAPairStoredBack(ctx, opIp, slot, &s);
  if (!next) return nullptr;
  const int64_t* v = ZIAVarMem(ctx) + *s;
  const int64_t n = ZIAStoredCharRowLength(v);
  if (n < 0 || ZIABlockShared(v)) return nullptr;
  // The other variable's block stays where it is while s's grows (a growth takes free words only).
  int64_t tIndex = 0;
  if (tSlot >= 0) {
    const int64_t* t = ZIAVarSlot(ctx, tSlot);
    if (tSlot == slot || !t || *t <= 0) return nullptr;
    tIndex = *t;
    m = ZIAStoredCharRowLength(ZIAVarMem(ctx) + tIndex);
  }
  if (m <= 0) return nullptr;
  constexpr int64_t kHeaderWords = ZIA_ARRAY_HEADER_WORDS + 2;
  const int64_t oldWords = ZIAObjPayloadWords(v), newWords = kHeaderWords + ZIABytesToWordsUp(2 * (n + m));
  const bool injecting = ZIAInjecting();
  int64_t* block = nullptr;
  if (ZIAOpenValueBlockWords(ctx, s, ZIA_ELEMENT_HEADER_WORDS + oldWords, ZIA_ELEMENT_HEADER_WORDS + oldWords,
                             newWords - oldWords, &block)) {
    ZIAPassInjectedFailure(injecting);
    return nullptr;
  }
  int64_t* payload = ZIAElemPayload(block);
  auto* units = static_cast<unsigned char*>(ZIAArrData(payload)) + 2 * n;
  if (tSlot >= 0) {
    std::memcpy(units, ZIAArrData(ZIAElemPayload(ZIAVarMem(ctx) + tIndex)), size_t(2 * m));
  } else if (ip[0] == ZIA_OP_pushString16) {
    std::memcpy(units, ip + 2, size_t(2 * m));
  } else {
    const auto* bytes = reinterpret_cast<const unsigned char*>(ip + 2);
    for (int64_t i = 0; i < m; ++i) {
      const uint16_t unit = bytes[i];
      std::memcpy(units + 2 * i, &unit, 2);
    }
  }
  ZIASetObj(block, ZIA_KIND_BINARY, newWords, ZIA_TAG_CHAR_ARRAY);
  ZIAArrDims(payload)[0] = 1;
  ZIAArrDims(payload)[1] = n + m;
  return next + 2;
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

#ifndef NDEBUG
// The stack depth the running code gives each instruction, held against the stack as the instructions run
// (builds with assertions): an instruction whose run, error path or retry leaves values behind or takes too
// many fails here at the next instruction of its frame, statement boundaries and loop steps among them. The
// watch follows one frame (its position, and no frame left since: a resumable row's next call may take the
// same position): a call, return, thread switch, scalar run (its registers and virtual frames are its own) or a
// step it cannot follow (a catch) starts it again from the stack as it is.
// kWatchEntry: the first instruction of a run is not held to its effect, as it may be one that waited and now
// resumes with its state on the stack.
constexpr int64_t kWatchEntry = -3, kWatchNone = -2;
struct ZIADepthWatch {
  int64_t frame = kWatchEntry;
  int64_t thread = -1;
  int64_t areaKind = 0;
  int64_t offset = 0;  // bytes from the area's base to the instruction last seen
  int64_t descUsed = 0;
  uint64_t framesLeft = 0;
};

// Step budget of a path: the instructions a fused step or a scalar run stands for.
constexpr int64_t kWatchedPathSteps = 64;

void ZIAWatchDepth(ZIAContext* ctx, ZIADepthWatch& w, const int16_t* ip) {
  if (ZIADepthWatchOff) return;
  const int64_t kind = ctx->pc.areaKind;
  const char* base = ZIAAreaBase(ctx, kind);
  if (!base) return;
  const auto* at = reinterpret_cast<const ZIAUnit*>(ip);
  if (w.frame == ctx->currentFrame && w.framesLeft == ZIAFramesLeft && w.thread == ctx->currentThread &&
      w.areaKind == kind) {
    int64_t change = 0;
    const auto* from = reinterpret_cast<const ZIAUnit*>(base + w.offset);
    if (ZIAPathDepthChange(from, at, kWatchedPathSteps, &change))
      assert(ctx->descUsed == w.descUsed + ZIA_DESC_WORDS * change &&
             "the stack's depth is the one the code gives this instruction");
  }
  const bool entry = w.frame == kWatchEntry;
  w = ZIADepthWatch{ctx->currentFrame, ctx->currentThread, kind, reinterpret_cast<const char*>(at) - base,
                    ctx->descUsed, ZIAFramesLeft};
  if (entry) w.frame = kWatchNone;
}
#endif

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


}  // namespace

// True when the instruction op (its operands at ip) leaves an open gap in a stored collection alone: it reads no
// slot that holds the gap's block, reaches no value through a reference but the assignment chain's steps (which
// walk past the gap), and leaves no frame whose slot holds it. Calls go on: a user function's instructions come
// here one by one and its return leaves the caller's gap open, and built-ins work on the values on the stack or
// close the gap where they reach variables by name (ZIAGetLocalVar and the others).
static bool ZIAGapSurvives(ZIAContext* ctx, int64_t op, const int16_t* ip) {
  switch (op) {
    // Through the value at a depth of the stack: not a reference into the gap's block.
    case ZIA_OP_derefChain: case ZIA_OP_derefChainIndex: case ZIA_OP_assignChainIndex:
    case ZIA_OP_indexParenDynField: case ZIA_OP_beginValue: case ZIA_OP_endValue: case ZIA_OP_matrixRowValue:
    case ZIA_OP_matrixColValue: {
      int64_t depth = 0;
      if (op == ZIA_OP_derefChainIndex || op == ZIA_OP_assignChainIndex || op == ZIA_OP_indexParenDynField)
        depth = ZIAPushedIndexValues(ip[0], uint16_t(ip[1])) + (op == ZIA_OP_indexParenDynField);
      else if (op != ZIA_OP_derefChain)
        depth = ip[0];
      if (depth < 0 || depth >= ZIAValuesAboveCurrentFrame(ctx)) return false;
      const int64_t* d = ZIADescAt(ctx, depth);
      if (!ZIAObjIsVarRef(d)) return true;
      const ZIAVarRef r = ZIALoadVarRef(ZIAPayloadAt(ctx, depth));
      // A store through the whole variable sees to the gap itself (it keeps it for one cell, c(k) = {v}); an
      // element an assignment's step reached lies before the gap, which its stores take their change from.
      if (r.root != ZIAOpenGap.root) return true;
      if (r.position == 0) return op == ZIA_OP_assignChainIndex && r.assign;
      if (op == ZIA_OP_derefChain || op == ZIA_OP_derefChainIndex) {
        // A read of an element that holds neither the gap nor the elements set aside (q.a beside q.c).
        const int64_t* x = ZIAVarMem(ctx) + r.root + r.position;
        const int64_t end = r.position + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(x);
        return ZIAOpenGap.words ? end <= ZIAOpenGap.at || r.position >= ZIAOpenGap.at + ZIAOpenGap.words
                                : end <= ZIAOpenGap.coll;
      }
      return r.assign && ZIAOpenGap.words;
    }
    case ZIA_OP_getVar: case ZIA_OP_setVar: case ZIA_OP_incVar: case ZIA_OP_decVar:
    case ZIA_OP_displayVar: case ZIA_OP_setAnsDisplay: case ZIA_OP_displayTopAsVar: case ZIA_OP_clearVar:
    case ZIA_OP_isdefined: case ZIA_OP_declareGlobal: {
      // A question about the value's shape alone reads its header (the getVar sees to it: ZIAGapShapeQuery).
      int64_t* slot = ZIAVarSlot(ctx, *ip);
      return slot && (ZIASlotValueIndex(ctx, slot) != ZIAOpenGap.root ||
                      (op == ZIA_OP_getVar && (ZIAShapeQueryAt(ip + 1) || ZIAVariableCallAhead(ip + 1))));
    }
    case ZIA_OP_returnFunction: case ZIA_OP_endCode: {
      // A return that assigns the output to the caller's variable moves its block there, gap and all
      // (ZIAPopStackFrameIntoAssignedVariable); any other return of the frame holding it closes it first.
      if (ZIAOpenGap.ctx != ctx || ZIAOpenGap.holderAt < ctx->currentFrame) return true;
      if (op != ZIA_OP_returnFunction || ctx->currentFrame < 0) return false;
      int64_t* frame = ZIADescStack(ctx) + ctx->currentFrame;
      return ZIAFrameSlotCount(frame) >= 1 && ZIAOpenGap.holderAt == ZIAHolderOffset(ctx, ZIAFrameSlots(frame));
    }
    case ZIA_OP_getField: {
      // Through a reference into the gap's block: a field of the structure that holds the gap's collection, which
      // the field step sees to (a structure array's field reads the whole value).
      if (ZIAValuesAboveCurrentFrame(ctx) < 1 || !ZIAObjIsVarRef(ZIADescAt(ctx, 0))) return true;
      const ZIAVarRef r = ZIALoadVarRef(ZIAPayloadAt(ctx, 0));
      return r.root != ZIAOpenGap.root || (ZIAOpenGap.coll > 0 && r.position == 0);
    }
    // A reference designates the whole value until a step, which sees to the gap, goes into it.
    case ZIA_OP_refVar: case ZIA_OP_refVarForAssign: case ZIA_OP_assignChain: case ZIA_OP_indexBrace:
    case ZIA_OP_indexParenField:
    case ZIA_OP_callByName: case ZIA_OP_feval: case ZIA_OP_builtin: case ZIA_OP_callFreeList: case ZIA_OP_funRef:
    case ZIA_OP_indexParen: case ZIA_OP_pick: case ZIA_OP_roll: case ZIA_OP_pushRange:
    case ZIA_OP_writeText8: case ZIA_OP_writeText16: case ZIA_OP_jump: case ZIA_OP_jumpIfTrue:
    case ZIA_OP_jumpIfFalse: case ZIA_OP_jumpNever: case ZIA_OP_caseTest: case ZIA_OP_forNext:
    case ZIA_OP_forNextRange: case ZIA_OP_makeRange: case ZIA_OP_rangeLast: case ZIA_OP_orElse:
    case ZIA_OP_andThen: case ZIA_OP_setCatch: case ZIA_OP_lineMarker:
      return true;
    // Reached by name, or through references, or leaving the code.
    case ZIA_OP_clear: case ZIA_OP_variables: case ZIA_OP_exist: case ZIA_OP_info: case ZIA_OP_eval:
    case ZIA_OP_inline: case ZIA_OP_str2fun:
      return false;
    default:
      // Built-ins on the values on the stack (a read of a variable starts at its getVar), and constants.
      return op >= ZIA_OP_FIRST_EXTENSION ||
             (op >= 0 && op < ZIA_INSTR_COUNT && instrDescr[op].argCounts != ZIA_NOT_A_CALL &&
              instrEffect[op].flow == ZIA_FLOW_NEXT) ||
             (op >= ZIA_OP_nop && op <= ZIA_OP_pushKey);
  }
}

// Before the instruction at ip: closes an open gap unless the instruction leaves it alone. The pass limit of
// the dispatch: 0 while a gap stays open (every pass comes here), else the abort poll's.
[[gnu::noinline]] static int ZIAGapBeforeInstruction(ZIAContext* ctx, const int16_t* ip) {
  if (ZIAStoreGapOpen() && !ZIAGapSurvives(ctx, *ip, ip + 1)) ZIACloseStoreGapNow();
  return ZIAStoreGapOpen() ? 0 : ZIA_ABORT_POLL_PASSES;
}

bool ZIA_ExecuteWouldRefuse(const ZIAContext* ctx) { return ctx->executing && !ctx->pc.simple; }

namespace {
int ExecuteCode(ZIAContext* ctx, uint8_t sliceMode);
}  // namespace

int ZIA_Execute(ZIAContext* ctx, uint8_t sliceMode) {
  const int code = ExecuteCode(ctx, sliceMode);
  ZIACloseStoreGap();  // the host and the caller see every value whole
  return code;
}

namespace {

int ExecuteCode(ZIAContext* ctx, uint8_t sliceMode) {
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
  int passLimit = ZIA_ABORT_POLL_PASSES;  // 0 while a store's gap is open: every pass through `top` checks it
  const int16_t* expandedAt = nullptr;  // an instruction that failed after its value sequences were expanded
  int64_t expandedIn = 0;               // and the values it had then
  const int16_t* changedAt = nullptr;   // an extension call whose row failed after changing the stack or frame
#ifndef NDEBUG
  ZIADepthWatch depthWatch;
#endif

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
// Counts from operands reach no further than the running frame's values: damaged code fails with 12
// instead of taking the frame's words, or the caller's values, for its inputs.
#define ZIA_TAKES(nValues)                                  \
  do {                                                      \
    if ((nValues) > ZIAValuesAboveCurrentFrame(ctx)) {      \
      code = ZIA_ERR_ILLEGAL;                               \
      goto error;                                           \
    }                                                       \
  } while (0)
// The next instruction at once, past the housekeeping (through it while a store's gap is open).
#define ZIA_NEXT_NOW()                            \
  do {                                            \
    if (__builtin_expect(passLimit == 0, 0)) goto top; \
    goto dispatch;                                \
  } while (0)
// How a case ends:
//   ZIA_NEXT_NOW() the next instruction at once: only instructions that cannot fail and need no housekeeping;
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
    ZIACloseStoreGap();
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
  if (passes < passLimit) {
    ++passes;
  } else {
    // A store left a gap in a stored collection (passLimit 0): it stays only for the instructions that leave
    // it alone. Then the abort poll's count of passes.
    if (passLimit == 0) passLimit = ZIAGapBeforeInstruction(ctx, ip);
    if (passes < ZIA_ABORT_POLL_PASSES) {
      ++passes;
    } else {
      if (ZIA_CheckAbort(ctx)) {
        code = ZIA_HALTED;
        op = -1;
        goto error;
      }
      passes = 0;
    }
  }

dispatch:
#ifndef NDEBUG
  ZIAWatchDepth(ctx, depthWatch, ip);
#endif
  start = ip;
  op = *ip++;
  switch (op) {
    // --- Constants -----------------------------------------------------------------------------------
    case ZIA_OP_nop:  // --
      ZIA_NEXT_NOW();
    case ZIA_OP_pushZero:  // -- 0
      ZIA_TRY_RUN();
      code = ZIAPushRealFast(ctx, 0.0);
      if (code) goto status;
      ZIA_NEXT_NOW();
    case ZIA_OP_pushOne:  // -- 1
      ZIA_TRY_RUN();
      code = ZIAPushRealFast(ctx, 1.0);
      if (code) goto status;
      ZIA_NEXT_NOW();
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
      ZIA_NEXT_NOW();
    case ZIA_OP_pick: {  // ... -- ... copies
      const int64_t depth = *ip++, count = *ip++;
      // Counts of damaged code reach no further than the running frame's values.
      if (depth - count < 0 || depth > ZIAValuesAboveCurrentFrame(ctx)) ZIA_DONE(ZIA_ERR_ILLEGAL);
      ZIA_DONE(ZIA_PickObjects(ctx, depth - count, count));
    }
    case ZIA_OP_roll: {  // rotates the top n by k
      const int64_t n = *ip++, k = *ip++;
      if (n > ZIAValuesAboveCurrentFrame(ctx)) ZIA_DONE(ZIA_ERR_ILLEGAL);
      ZIA_DONE(ZIA_RollObjectsN(ctx, n, k));
    }

    // --- Variables ------------------------------------------------------------------------------------
    case ZIA_OP_getVar: {  // -- v
      ZIA_TRY_RUN();
      const int64_t slot = *ip++;
      if (ZIAGetVarFast(ctx, slot)) goto tail;
      // Steps that stand for this instruction and the few after it count their passes as those instructions
      // would. Outside slice mode an abort poll that would fall among them is taken before them, whether a step
      // takes them or not (the fast paths switched off, the same); in slice mode they are left to the
      // instructions there.
      if (!sliceMode && passes + kMaxCallVariables + 1 >= ZIA_ABORT_POLL_PASSES) {
        if (ZIA_CheckAbort(ctx)) {
          ip = start;  // as the poll before the instruction leaves it
          code = ZIA_HALTED;
          op = -1;
          goto error;
        }
        passes = 0;
      }
      if (ZIAStoreGapOpen()) [[unlikely]] {  // before any path that may read the value
        if (const int16_t* after = ZIAGapShapeQuery(ctx, slot, ip)) {
          passes = ZIAPassesAfterWork(passes + int(ZIAPassesBetween(start, after)) - 1, 0);
          ip = after;
          goto tail;
        }
      }
      if (passes + kMaxFusedInstructions - 2 < ZIA_ABORT_POLL_PASSES) {
        const int16_t* after = nullptr;
        if (*ip == ZIA_OP_setVar && ZIAShareVariable(ctx, slot, ip)) after = ip + 2;  // y = x
        if (!after) after = ZIAAnswerShapeQuery(ctx, slot, ip);
        // A built-in on stored inputs counts the words of its inputs and result as the call it stands for does.
        int64_t words = 0;
        if (!after) {
          const int64_t inputWords = ZIAStoredWords(ctx, slot);
          const int16_t* next = ZIANextInstr(ip);  // past the built-in
          after = ZIACallOnStoredInput(ctx, slot, ip);
          if (!after) {
            const int64_t secondWords = ip[0] == ZIA_OP_getVar ? ZIAStoredWords(ctx, ip[1]) : 1;
            next = ZIANextInstr(next);  // past the operator
            after = ZIABinaryOnStoredInputs(ctx, slot, ip);
            if (after) words = secondWords;
          }
          // The result is on the stack, or in the variable of the setVar the step took.
          if (after) words += inputWords + (after == next ? ZIAWordsOnTop(ctx, 1) : ZIAStoredWords(ctx, next[1]));
          if (!after) after = ZIAStringsOnStoredInputs(ctx, slot, ip, &words);
        }
        if (!after) after = ZIAAppendOnStored(ctx, slot, ip);  // v = [v k]
        if (!after) after = ZIAAppendCharsOnStored(ctx, slot, ip);  // s = [s t]
        if (after) {
          passes = ZIAPassesAfterWork(passes + int(ZIAPassesBetween(start, after)) - 1, words);
          ip = after;
          goto tail;
        }
      }
      // A large value read as an input of a call by name: outside slice mode (the abort poll taken above). The
      // instructions it stands for count as passes.
      if (!sliceMode) {
        if (const int64_t n = ZIACallWithVariableInputs(ctx, ip)) {
          passes += int(n) - 1;
          ZIA_LOAD_PC();
          goto tail;
        }
      }
      ZIACloseGapForSlot(ctx, slot);  // one a call's inputs would have shared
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
      ZIAGapScope = ctx;  // the store may leave a gap in the collection it grows
      code = MS_setvaluetovarref(ctx);
      ZIAGapScope = nullptr;
      if (ZIAStoreGapOpen()) passLimit = 0;
      ZIA_DONE(code);
    case ZIA_OP_assignChainIndex: {  // v reference indices --
      const int64_t n = ip[0];
      const uint32_t colons = uint16_t(ip[1]);
      ip += 2;
      ZIA_TAKES(1 + ZIAPushedIndexValues(n, colons));
      if (n == 1 && colons == 0 && ZIAIndexWriteFast(ctx)) goto tail;
      ZIAGapScope = ctx;  // a store into an element of the collection may leave a gap after it
      code = MS_setvaluesubsfromvarref(ctx, n, colons);
      ZIAGapScope = nullptr;
      if (ZIAStoreGapOpen()) passLimit = 0;  // c(k) = {v} stores as c{k} = v does
      ZIA_DONE(code);
    }
    case ZIA_OP_refVar:
    case ZIA_OP_refVarForAssign: {  // -- reference
      // `a(k)` with k a variable: a scalar run reads or stores the element without the reference.
      if (ip[1] == ZIA_OP_getVar && (ip[3] == ZIA_OP_derefChainIndex || ip[3] == ZIA_OP_assignChainIndex))
        ZIA_TRY_RUN();
      const int64_t slot = *ip++;
      code = MS_pushvarref(ctx, slot, op == ZIA_OP_refVarForAssign);
      if (code == ZIA_ERR_UNDEF_VAR) code = ZIAUndefinedVariable(ctx, slot);
      if (code) goto status;
      goto tail;
    }
    case ZIA_OP_getField: {  // s -- s.key | ref -- ref
      const int64_t key = *ip++;
      {
        const ZIAChainStepNext next(*ip);
        code = MS_extractfield(ctx, key, ZIACurrentFrameWord(ctx, ZIA_FR_CLASS_KEY));
      }
      ZIA_DONE(code);
    }
    case ZIA_OP_getDynField:  // s name -- s.(name)
      ZIA_DONE(MS_extractindfield(ctx, ZIACurrentFrameWord(ctx, ZIA_FR_CLASS_KEY)));
    case ZIA_OP_indexParen: {  // v i1 .. im -- selection
      const int64_t n = ip[0], mask = uint16_t(ip[1]), nOut = ip[2];
      ip += 3;
      ZIA_TAKES(1 + ZIAPushedIndexValues(n, uint32_t(mask)));
      // A function value called here returns past the instruction.
      ZIA_CALL_OUT(code = MS_extractmat(ctx, n, uint32_t(mask), 1, ZIACurrentFrameWord(ctx, ZIA_FR_LIBRARY), nOut));
      ZIA_DONE(code);
    }
    case ZIA_OP_indexBrace: {  // c i1 .. im -- element(s) | ref i1 .. im -- ref
      const int64_t n = ip[0], mask = uint16_t(ip[1]);
      ip += 2;
      {
        const ZIAChainStepNext next(*ip);
        code = MS_extractarrayel(ctx, 0, n, uint32_t(mask), 0);
      }
      if (ZIAStoreGapOpen()) passLimit = 0;
      ZIA_DONE(code);
    }
    case ZIA_OP_indexParenField: {  // s i1 .. im -- field(s) | ref i1 .. im -- ref
      const int64_t n = ip[0], mask = uint16_t(ip[1]), key = ip[2];
      ip += 3;
      {
        const ZIAChainStepNext next(*ip);
        code = MS_extractarrayel(ctx, 1, n, uint32_t(mask), key);
      }
      if (ZIAStoreGapOpen()) passLimit = 0;
      ZIA_DONE(code);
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
      ZIA_TAKES(1 + ZIAPushedIndexValues(n, uint32_t(mask)));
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
      ZIA_NEXT_NOW();
    }
    case ZIA_OP_jumpNever:  // --
      ++ip;
      ZIA_NEXT_NOW();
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
      ZIA_NEXT_NOW();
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
      ZIA_NEXT_NOW();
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
      // A built-in reached by name has done its work when the frame is still this one; a user function's
      // frame does its own counting (as the fast call paths, which count no words, go on into it).
      const int64_t words = ZIAWordsOnTop(ctx, nIn);
      const int64_t frame = ctx->currentFrame;
      ZIA_CALL_OUT(code = ZIACallByName(ctx, key, nIn, nOut));
      if (code) goto status;
      if (ctx->currentFrame == frame) passes = ZIAPassesAfterWork(passes, words);
      goto tail;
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
      {
        const int64_t words = ZIAWordsOnTop(ctx, 2);
        code = ZIACallBuiltinRoutine(ctx, op, 2, 1);
        if (code) goto status;
        passes = ZIAPassesAfterWork(passes, words + ZIAWordsOnTop(ctx, 1));
        goto tail;
      }
    case ZIA_OP_pushRange: {  // -- start:step:stop
      const double first = ip[0], last = ip[1], step = ip[2];
      ip += 3;
      ZIA_DONE(ZIAServicesBound.pushRange(ctx, false, first, last, step));
    }
    case ZIA_OP_makeList:
    case ZIA_OP_horzcat: {  // a1 .. an -- list | [a1, .., an]
      const int64_t count = *ip++;
      int64_t n = count;
      code = ZIAExpandSequences(ctx, &n);
      if (!code)
        code = op == ZIA_OP_makeList ? ZIAServicesBound.makeListOrStruct(ctx, n) : ZIAServicesBound.cat(ctx, n, 2);
      if (code) {
        // The values the routine refused are the inputs a fallback looks at, not the operand's count.
        expandedAt = n != count ? start : nullptr;
        expandedIn = n;
        goto status;
      }
      goto tail;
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
      if (n < 1 || n > ZIAValuesAboveCurrentFrame(ctx)) {
        code = ZIA_ERR_ILLEGAL;
        goto status;
      }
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
        if (nIn > ZIAValuesAboveCurrentFrame(ctx)) {
          code = ZIA_ERR_ILLEGAL;
          goto error;
        }
        const int64_t words = ZIAWordsOnTop(ctx, nIn);
        // The row answers for what it pushes, which no check of the code can see: the code after the call
        // takes the outputs asked for (one for -1) as there, unless the row started a frame that returns them.
        // Fewer would leave it taking its frame's words for values; more stay above, as values do. A call
        // resumed after waiting for input finds its marker (a private value) above its inputs and takes it too.
        const int64_t frame = ctx->currentFrame;
        const bool resumed = nIn < ZIAValuesAboveCurrentFrame(ctx) && ZIAObjIsPrivate(ZIADescAt(ctx, 0));
        const int64_t usedBefore = ctx->descUsed;
        const int64_t wantUsed = usedBefore + ZIA_DESC_WORDS * ((nOut < 0 ? 1 : nOut) - nIn - (resumed ? 1 : 0));
        ZIA_CALL_OUT(code = ZIACallExtension(ctx, op, nIn, nOut));
        if (code == ZIA_OK && ctx->currentFrame == frame && ctx->descUsed < wantUsed) code = ZIA_ERR_INCORRECT_NARGOUT;
        if (code == ZIA_OK) {
          passes = ZIAPassesAfterWork(passes, words + (nOut != 0 ? ZIAWordsOnTop(ctx, 1) : 0));
          goto tail;
        }
        // Only these requests are honoured from a row; any other code is its error.
        if (code == ZIA_COME_BACK || code == ZIA_SUSPENDED || code == ZIA_WAIT_INPUT) goto status;
        // A row that took its inputs (or left values or a frame) before failing cannot run again in place.
        changedAt = ctx->descUsed != usedBefore || ctx->currentFrame != frame ? start : nullptr;
        goto error;
      }
      if (const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(op)) {
        // Built-in routine; its counts come from operand words when the descriptor says so.
        int64_t nIn = 0, nOut = 0;
        ZIAGetInstrNargs(reinterpret_cast<const ZIAUnit*>(ip - 1), &nIn, &nOut);
        ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const ZIAUnit*>(ip - 1) +
                                              ZIAGetInstrLength(reinterpret_cast<const ZIAUnit*>(ip - 1)));
        (void)row;
        if (nIn > ZIAValuesAboveCurrentFrame(ctx)) {
          code = ZIA_ERR_ILLEGAL;
          goto error;
        }
        const int64_t words = ZIAWordsOnTop(ctx, nIn);
        code = ZIACallBuiltinRoutine(ctx, op, nIn, nOut);
        if (code) goto status;
        passes = ZIAPassesAfterWork(passes, words + (nOut != 0 ? ZIAWordsOnTop(ctx, 1) : 0));
        goto tail;
      }
      // VM instructions and built-ins whose subsystem is not part of the engine yet.
      ip = reinterpret_cast<const int16_t*>(reinterpret_cast<const ZIAUnit*>(ip - 1) +
                                            ZIAGetInstrLength(reinterpret_cast<const ZIAUnit*>(ip - 1)));
      code = ZIA_ERR_UNDEF_FUN;
      goto error;
  }

run: {
  // A scalar run from ip (engine/zia_run_scalars.cpp).
  const ZIARunEnd end = ZIARunScalars(ctx, ip, passes, sliceMode != 0);
#ifndef NDEBUG
  if (end.ip != ip) depthWatch.frame = kWatchNone;
#endif
  ip = end.ip;
  passes = end.passes;
  if (!end.refused) goto top;
  runRefusedAt = ip;
  ZIA_NEXT_NOW();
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
  ZIACloseStoreGap();
  // An instruction short of room changed nothing: the host grows the block where it lies, up to its cap, and
  // the instruction runs again, so that no statement before it runs twice and a catch sees the shortfall only
  // at the cap. Not inside simple code a built-in runs (the built-in returns the shortfall and is run again
  // itself), nor for an instruction that failed after expanding its value sequences or an extension call whose
  // row changed the stack before failing.
  // An engine laid out in spans never gets here for want of room below its cap: its regions grew where they
  // lie when the room was asked for, so nothing is run again.
  if (op >= 0 && !ctx->pc.simple && expandedAt != start && changedAt != start && !ZIAInSpans(ctx)) {
    ZIAStoreIP(ctx, start);  // an offset: the code area may move within the block
    if (ZIAServicesBound.growInPlace(ctx, code)) {
      ZIAInstructionRetries.fetch_add(1, std::memory_order_relaxed);
      ZIA_LOAD_PC();
      runRefusedAt = nullptr;  // addresses of the code before it moved
      goto top;
    }
    ZIA_SAVE_PC();
  }
  if (op >= 0 && ZIAIsFallbackCode(code)) {
    // A value the instruction does not handle: a method of its class, or the instruction again on doubles.
    bool retry = false;
    const ZIAUnit* failing = reinterpret_cast<const ZIAUnit*>(start);
    ZIAStoreIP(ctx, resumeAtStart ? start : reinterpret_cast<const int16_t*>(failing + ZIAGetInstrLength(failing)));
    resumeAtStart = false;
    const int fallback = ZIAMethodFallback(ctx, failing, code, expandedAt == start ? expandedIn : -1, &retry);
    expandedAt = nullptr;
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
#undef ZIA_NEXT_NOW
}

}  // namespace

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
