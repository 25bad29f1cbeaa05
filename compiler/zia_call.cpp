#include "compiler/zia_call.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "compiler/zia_classes.h"
#include "compiler/zia_feval.h"
#include "compiler/zia_library.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_method_fallback.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_registry.h"
#include "engine/zia_services.h"
#include "engine/zia_value.h"

namespace {

// True when a row's count byte pair [min, max] admits n; a maximum above 0x3f means any number.
bool RowAdmits(uint8_t minCount, uint8_t maxCount, int64_t n) {
  return n >= minCount && (maxCount > 0x3f || n <= maxCount);
}

// A plain function row (not a class's) named by the first `length` bytes of name.
bool PlainRowNamed(const ZIAXFnStruct& x, const char* name, int64_t length) {
  return x.classId <= 0 && std::strncmp(x.name, name, sizeof x.name) == 0 && int64_t(std::strlen(x.name)) == length;
}

int64_t NameLength(const char* name) {
  const void* nul = std::memchr(name, 0, size_t(ZIA_NAME_MAX));
  return nul ? static_cast<const char*>(nul) - name : ZIA_NAME_MAX;
}

// Pushes a frame running the compiled user function fnIndex and points the program counter at its code.
int StartUserFunction(ZIAContext* ctx, int64_t fnIndex, int64_t classKey, int64_t nIn, int64_t nOut,
                      bool returnToCaller) {
  if (!ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fnIndex))) {
    const int code = ZIAAddUserFunctionById(ctx, fnIndex, nullptr, 0, true, 0);
    if (code && !ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fnIndex))) return code;
  }
  const ZIAFunctionEntry entry = *ZIAFnEntry(ctx, fnIndex);
  if (!ZIAFnHasCodeOffset(entry)) return ZIA_ERR_UNDEF_FUN;
  const ZIAUnit* header = ZIACodeArea(ctx) + entry.position;
  const ZIACodeHeader h = ZIAReadCodeHeader(header);
  const ZIAProgramCounter caller = ctx->pc;
  const int code = ZIANewStackFrame(ctx, returnToCaller ? &caller : nullptr, header, ZIAFnLibrary(entry),
                                    classKey ? classKey : ZIAFnClassKey(entry), nOut, nIn, false, false, false);
  if (code) return code;
  int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
  frame[ZIA_FR_FUNCTION] = fnIndex;
  if (h.flags & ZIA_CODE_TRUSTED) frame[ZIA_FR_SANDBOX] = 0;
  if (h.flags & ZIA_CODE_SANDBOXED) frame[ZIA_FR_SANDBOX] = 1;
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, ZIAUnitsToBytes(entry.position + ZIACodeEntryUnits(h))};
  return ZIA_OK;
}

}  // namespace

int ZIAPushAsmCode(ZIAContext* ctx, const ZIAUnit* words, int64_t nUnits, int64_t nIn, int64_t nOut,
                   int64_t extraLocals, int64_t library, bool returnToCaller) {
  const int64_t payloadWords = ZIABytesToWordsUp(ZIAUnitsToBytes(nUnits + 1));
  if (nUnits < 0 || extraLocals < 0 || nIn < 0) return ZIA_ERR_ILLEGAL;
  if (ctx->dataCapacity - ctx->dataUsed < payloadWords + 4) return ZIA_ERR_DATA_OVERFLOW;
  if (ctx->descCapacity - ctx->descUsed < ZIA_FRAME_FIXED_WORDS + extraLocals + ZIA_DESC_WORDS + 3)
    return ZIA_ERR_STACK_OVERFLOW;
  const ZIAProgramCounter caller = ctx->pc;
  // Code run on behalf of calling code (a built-in's call stub) sees fields as its caller does.
  const int64_t classKey =
      returnToCaller && ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_CLASS_KEY] : 0;
  int code = ZIANewStackFrame(ctx, returnToCaller ? &caller : nullptr, nullptr, library, classKey, nOut < 0 ? 1 : nOut,
                              nIn, false, false, false);
  if (code) return code;
  int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
  if (extraLocals > 0) {
    // The inputs above the frame move up to make room for the new (undefined) slots.
    int64_t* slotsEnd = ZIAFrameSlots(frame) + frame[ZIA_FR_NVARS];
    int64_t* top = ZIADescStack(ctx) + ctx->descUsed;
    std::memmove(slotsEnd + extraLocals, slotsEnd, size_t(ZIAWordsToBytes(top - slotsEnd)));
    for (int64_t i = 0; i < extraLocals; ++i) slotsEnd[i] = -1;
    frame[ZIA_FR_NVARS] += extraLocals;
    ctx->descUsed += extraLocals;
  }
  int64_t* payload = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: no injected failure here
    code = ZIAReserveObject(ctx, 0, payloadWords, payloadWords, &payload);
  }
  assert(code == ZIA_OK);
  ZIAUnit* stub = reinterpret_cast<ZIAUnit*>(payload);
  std::memset(payload, 0, size_t(ZIAWordsToBytes(payloadWords)));
  std::memcpy(stub, words, size_t(ZIAUnitsToBytes(nUnits)));
  stub[nUnits] = ZIA_OP_endCode;
  ZIA_RollObjectsN(ctx, nIn + 1, nIn);
  frame[ZIA_FR_CODE_VALUES] = 1;
  ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, ZIAWordsToBytes(ZIAPayloadIndex(ctx, nIn))};
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  return ZIA_OK;
}

namespace {

// Longest stub: opcode, two counts, the removal of up to 127 surplus outputs and push-void; or a concatenation
// in steps (ChunkedConcatenation).
constexpr int64_t kMaxStubUnits = 3 + 4 * 127 + 1;

// A count operand is one signed 16-bit unit: a call whose inputs or outputs (a list expansion can give any
// number) exceed it is refused, except the concatenations, which go in steps.
constexpr int64_t kMaxOperandCount = INT16_MAX;

// Appends the removal of the surplus outputs and, for an open count with nothing given, a void value. The
// first output is on top, so a surplus output below the wanted ones is rolled up before it is dropped.
int64_t FinishStub(ZIAUnit* words, int64_t n, int64_t wanted, int64_t surplus, bool pushVoid) {
  for (int64_t i = 0; i < surplus && n + 4 < kMaxStubUnits; ++i) {
    if (wanted > 0) {
      words[n++] = ZIA_OP_roll;
      words[n++] = ZIAUnit(wanted + 1);
      words[n++] = 1;
    }
    words[n++] = ZIA_OP_drop;
  }
  if (pushVoid) words[n++] = ZIA_OP_pushVoid;
  return n;
}

// The stub of horzcat, vertcat or cat(dim, ...) on more values than one count operand holds: the top values
// are joined in groups that fit, each group's result the last value of the next one. cat's dimension, a
// positive integer that fits one unit, is pushed below each group but the last, which takes the original.
// Gives the stub's length, or 0 when the call cannot be split so.
int64_t ChunkedConcatenation(ZIAContext* ctx, int64_t opcode, int64_t nIn, ZIAUnit* words) {
  const bool withDim = opcode == ZIA_OP_cat;
  if (opcode != ZIA_OP_horzcat && opcode != ZIA_OP_vertcat && !withDim) return 0;
  int64_t dim = 0;
  if (withDim && (ZIA_GetInt(ctx, nIn - 1, true, &dim) || dim < 1 || dim > kMaxOperandCount)) return 0;
  const int64_t group = kMaxOperandCount - (withDim ? 1 : 0);  // values joined by one step
  int64_t remaining = nIn - (withDim ? 1 : 0), n = 0;
  while (remaining > group) {
    if (n + 7 > kMaxStubUnits - 1) return 0;
    if (withDim) {
      words[n++] = ZIA_OP_pushSmallInt, words[n++] = ZIAUnit(dim);
      words[n++] = ZIA_OP_roll, words[n++] = ZIAUnit(group + 1), words[n++] = ZIAUnit(group);
    }
    words[n++] = ZIAUnit(opcode), words[n++] = ZIAUnit(group + (withDim ? 1 : 0));
    remaining -= group - 1;
  }
  words[n++] = ZIAUnit(opcode), words[n++] = ZIAUnit(remaining + (withDim ? 1 : 0));
  return n;
}

// Calls extension row `row` through a stub; the outputs beyond the wanted count are dropped.
int CallExtensionRow(ZIAContext* ctx, int64_t row, const ZIAXFnStruct& x, int64_t library, int64_t nIn, int64_t nOut,
                     bool returnToCaller) {
  const int64_t wanted = nOut >= 0 ? nOut : (x.flags[2] > 0 ? 1 : 0);
  if (x.flags[3] <= 0x3f && wanted > x.flags[3]) return ZIA_ERR_TOO_MANY_OUTPUTS;
  const int64_t asked = wanted < x.flags[2] ? x.flags[2] : wanted;
  if (nIn > kMaxOperandCount) return ZIA_ERR_TOO_MANY_INPUTS;
  if (asked > kMaxOperandCount) return ZIA_ERR_TOO_MANY_OUTPUTS;
  ZIAUnit words[kMaxStubUnits];
  int64_t n = 0;
  words[n++] = ZIAUnit(ZIA_OP_FIRST_EXTENSION + row);
  words[n++] = ZIAUnit(nIn);
  words[n++] = ZIAUnit(asked);
  n = FinishStub(words, n, wanted, asked - wanted, nOut < 0 && wanted == 0);
  return ZIAPushAsmCode(ctx, words, n, nIn, nOut, 0, library, returnToCaller);
}

// Calls a built-in through a stub. A fixed output count yields that many outputs; a range yields at least its
// minimum.
int CallBuiltin(ZIAContext* ctx, const ZIABuiltinEntry& b, int64_t library, int64_t nIn, int64_t nOut,
                bool returnToCaller) {
  const int64_t inSpec = b.inSpec & 0xFFFF, outSpec = b.outSpec & 0xFFFF;
  const int64_t wanted = nOut >= 0 ? nOut : (ZIASpecMin(outSpec) != 0 ? 1 : 0);
  if (!ZIASpecIsUnbounded(outSpec) && wanted > ZIASpecMax(outSpec)) return ZIA_ERR_TOO_MANY_OUTPUTS;
  if (wanted > kMaxOperandCount) return ZIA_ERR_TOO_MANY_OUTPUTS;
  const int64_t yields = ZIASpecIsVariable(outSpec) ? (wanted < ZIASpecMin(outSpec) ? ZIASpecMin(outSpec) : wanted)
                                                    : outSpec;
  ZIAUnit words[kMaxStubUnits];
  int64_t n = 0;
  const bool join = b.opcode == ZIA_OP_horzcat || b.opcode == ZIA_OP_vertcat || b.opcode == ZIA_OP_cat;
  if (nIn > kMaxOperandCount && join) {
    // The values (cat's dimension stays below them) go into one value sequence, which the join expands: one
    // step whatever their number, where a join in groups copies what the groups before it joined.
    const int64_t nValues = nIn - (b.opcode == ZIA_OP_cat ? 1 : 0);
    const int code = ZIA_MakeList(ctx, nValues, false, nullptr, 0);
    if (code != ZIA_OK && code != ZIA_ERR_ILLEGAL) return code;
    if (code == ZIA_OK) {
      ZIASetObjKindWord(ZIADescAt(ctx, 0), ZIA_COLL_SEQUENCE);
      int64_t packed = nIn - nValues + 1;
      words[n++] = ZIAUnit(b.opcode);
      words[n++] = ZIAUnit(packed);
      n = FinishStub(words, n, wanted, yields - wanted, false);
      if (int pushed = ZIAPushAsmCode(ctx, words, n, packed, nOut, 0, library, returnToCaller)) {
        int64_t one = 1;
        ZIAExpandSequences(ctx, &one);  // the values as they were
        return pushed;
      }
      return ZIA_OK;
    }
  }
  if (nIn > kMaxOperandCount) {
    n = ChunkedConcatenation(ctx, b.opcode, nIn, words);
    if (n == 0) return ZIA_ERR_TOO_MANY_INPUTS;
    return ZIAPushAsmCode(ctx, words, FinishStub(words, n, wanted, yields - wanted, false), nIn, nOut, 0, library,
                          returnToCaller);
  }
  words[n++] = ZIAUnit(b.opcode);
  if (ZIASpecIsVariable(inSpec)) words[n++] = ZIAUnit(nIn);
  if (ZIASpecIsVariable(outSpec)) words[n++] = ZIAUnit(wanted);
  n = FinishStub(words, n, wanted, yields - wanted, nOut < 0 && wanted == 0);
  return ZIAPushAsmCode(ctx, words, n, nIn, nOut, 0, library, returnToCaller);
}

// Fetches the extension row of global index `row`, or null.
const ZIAXFnStruct* ExtensionRow(ZIAContext* ctx, int64_t row) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    if (row < modules[m].rowCount) return ZIAModuleXFns(ctx, modules[m]) + row;
    row -= modules[m].rowCount;
  }
  return nullptr;
}

int CallByNameService(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut) {
  return ZIA_ExecAnyFunction(ctx, name, library, nIn, nOut, false, false, true);
}

// The user function a name key resolves to from `library` (ZIAGetFunctionIndex with the use list), stored in
// the callee cache; -1 when none.
int64_t ResolveUserKey(ZIAContext* ctx, int64_t key, int64_t library) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (ZIA_GetKeyName(ctx, key, &chars, &length) || length > ZIA_NAME_MAX) return -1;
  char name[ZIA_NAME_MAX + 1];
  std::memcpy(name, chars, size_t(length));
  name[length] = 0;
  const int64_t fnIndex = ZIAGetFunctionIndex(ctx, name, length, nullptr, 0, library, true, nullptr);
  if (fnIndex >= 0) ZIACalleeCacheStore(ctx, key, library, fnIndex);
  return fnIndex;
}

// Resolves a call by name that the callee cache does not hold and starts it (see CallUserByKeyService).
[[gnu::noinline]] bool CallUserByKeyResolved(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn,
                                             int64_t nOut, int64_t fnIndex, int* code) {
  for (int64_t depth = 0; depth < nIn; ++depth) {
    const int64_t* d = ZIADescAt(ctx, depth);
    if (ZIAObjIsClassObject(d) || ZIAObjIsVarRef(d)) return false;
  }
  if (fnIndex < 0 && (fnIndex = ResolveUserKey(ctx, key, library)) < 0) return false;
  *code = StartUserFunction(ctx, fnIndex, 0, nIn, nOut, true);
  return true;
}

// With no object among the inputs no method applies, and a user function of the name comes before every
// native one: the name resolves as ZIAGetFunctionIndex says, which the callee cache remembers. Private
// functions of used libraries count only while ignorePrivate is off, so the cache serves only then.
bool CallUserByKeyService(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn, int64_t nOut, int* code) {
  if (ctx->ignorePrivate || nIn < 0) return false;
  // The call instruction has tried the direct push of a cached callee already (ZIACallByName).
  return CallUserByKeyResolved(ctx, key, library, nIn, nOut, ZIACalleeCacheFind(ctx, key, library), code);
}

int64_t ResolveUserByKeyService(ZIAContext* ctx, int64_t key, int64_t library) {
  if (ctx->ignorePrivate) return -1;
  const int64_t cached = ZIACalleeCacheFind(ctx, key, library);
  return cached >= 0 ? cached : ResolveUserKey(ctx, key, library);
}

bool HasMethodService(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn) {
  int64_t classKey = 0;
  return ZIAFindMethodForArgs(ctx, name, NameLength(name), library, nIn, &classKey) >= 0;
}

}  // namespace

int ZIAWhichFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                     bool wantUser, bool wantNative, ZIAWhich* out) {
  ZIAWhich w{-1, 0, -1, -1, -1};
  const int64_t length = NameLength(name);
  int pending = ZIA_OK;
  // Methods of the dominant object argument come first; plain user functions next.
  if (wantUser) {
    w.fnIndex = nIn > 0 ? ZIAFindMethodForArgs(ctx, name, length, library, nIn, &w.classKey) : -1;
    if (w.fnIndex >= 0) {
      if (out) *out = w;
      return ZIA_OK;
    }
    w.fnIndex = ZIAGetFunctionIndex(ctx, name, length, nullptr, 0, library, true, &w.classKey);
    if (w.fnIndex >= 0) {
      if (out) *out = w;
      return ZIA_OK;
    }
    w.classKey = 0;
  }
  if (wantNative) {
    // Extension rows in registry order: plain functions and constructors.
    ZIAExtModule* modules = ZIAModules(ctx);
    int64_t global = 0;
    for (int64_t m = 0; m < ctx->moduleCount; ++m) {
      const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
      for (int64_t r = 0; r < modules[m].rowCount; ++r, ++global) {
        const ZIAXFnStruct& x = rows[r];
        if (!PlainRowNamed(x, name, length)) continue;
        if (!RowAdmits(x.flags[0], x.flags[1], nIn)) {
          if (!pending) pending = ZIASetFormattedErrorMessage(ctx, ZIA_ERR_INCORRECT_NARGIN, -1, 0, nIn, name);
          continue;
        }
        if (nOut >= 0 && !RowAdmits(x.flags[2], x.flags[3], nOut)) {
          if (!pending) pending = ZIASetFormattedErrorMessage(ctx, ZIA_ERR_INCORRECT_NARGOUT, -1, 0, nOut, name);
          continue;
        }
        w.extRow = global;
        if (out) *out = w;
        return ZIA_OK;
      }
    }
    const int row = ZIAFindBuiltin(name, length);
    if (row >= 0) {
      const ZIABuiltinEntry& b = ziabf[row];
      if (!ZIASpecAdmits(b.inSpec & 0xFFFF, nIn)) return ZIA_ERR_INCORRECT_NARGIN;
      if (nOut >= 0 && !ZIASpecAdmits(b.outSpec & 0xFFFF, nOut)) return ZIA_ERR_INCORRECT_NARGOUT;
      w.opcode = int16_t(b.opcode);
      w.builtinRow = row;
      if (out) *out = w;
      return ZIA_OK;
    }
    // Then a method of the extension object among the inputs. Its stub's instruction refuses to run a method
    // row as a plain call, and the method fallback then calls the row of the object's class.
    int refusal = 0;
    const int64_t methodOpcode = ZIAFindExtensionMethod(ctx, name, nIn, nOut, &refusal);
    if (methodOpcode >= 0) {
      w.extRow = methodOpcode - ZIA_OP_FIRST_EXTENSION;
      if (out) *out = w;
      return ZIA_OK;
    }
    if (refusal && !pending) {
      const int64_t count = refusal == ZIA_ERR_INCORRECT_NARGIN ? nIn : nOut;
      pending = ZIASetFormattedErrorMessage(ctx, refusal, -1, 0, count, name);
    }
  }
  if (pending) return pending;
  return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN, -1, 0, nIn, name);
}

int ZIA_ExecAnyFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                        bool userOnly, bool skipUser, bool returnToCaller) {
  ZIAWhich w;
  int code = ZIAWhichFunction(ctx, name, library, nIn, -1, !skipUser, !userOnly, &w);
  if (code) {
    if (userOnly && code == ZIA_ERR_UNDEF_FUN)
      return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN_OR_VAR, -1, 0, nIn, name);
    return code;
  }
  if (w.fnIndex >= 0) return StartUserFunction(ctx, w.fnIndex, w.classKey, nIn, nOut, returnToCaller);
  if (w.extRow >= 0)
    return CallExtensionRow(ctx, w.extRow, *ExtensionRow(ctx, w.extRow), library, nIn, nOut, returnToCaller);
  return CallBuiltin(ctx, ziabf[w.builtinRow], library, nIn, nOut, returnToCaller);
}

int ZIA_ExecNextDefinition(ZIAContext* ctx, const char* name, ZIAXFn refusing, int64_t nIn, int64_t nOut) {
  const int64_t length = NameLength(name);
  const int64_t library = ctx->currentFrame < 0 ? 0 : ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY];
  ZIAExtModule* modules = ZIAModules(ctx);
  bool passed = false;
  int64_t global = 0;
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r, ++global) {
      const ZIAXFnStruct& x = rows[r];
      if (!PlainRowNamed(x, name, length)) continue;
      if (!passed) {
        passed = x.function == refusing;
        continue;
      }
      if (!RowAdmits(x.flags[0], x.flags[1], nIn) || (nOut >= 0 && !RowAdmits(x.flags[2], x.flags[3], nOut)))
        continue;
      return CallExtensionRow(ctx, global, x, library, nIn, nOut, true);
    }
  }
  const int row = passed ? ZIAFindBuiltin(name, length) : -1;
  if (row < 0) return ZIA_ERR_UNDEF_FUN;
  const ZIABuiltinEntry& b = ziabf[row];
  if (!ZIASpecAdmits(b.inSpec & 0xFFFF, nIn) || (nOut >= 0 && !ZIASpecAdmits(b.outSpec & 0xFFFF, nOut)))
    return ZIA_ERR_UNDEF_FUN;
  return CallBuiltin(ctx, b, library, nIn, nOut, true);
}

int ZIA_ExecFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut, bool sandbox,
                     uint8_t sliceMode) {
  char buffer[ZIA_NAME_MAX + 1] = {};
  std::strncpy(buffer, name, ZIA_NAME_MAX);
  ZIAWhich w;
  int code = ZIAWhichFunction(ctx, buffer, library, nIn, nOut, true, false, &w);
  if (!code) {
    code = w.fnIndex >= 0 && ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, w.fnIndex))
               ? StartUserFunction(ctx, w.fnIndex, w.classKey, nIn, nOut, false)
               : ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN, -1, 0, nIn, buffer);
  }
  if (code) {
    ZIA_SetErrorSymbol(ctx, buffer, -1);
    ctx->errorFunction = -1;
    ctx->errorLine = -1;
    ctx->symbolFlag = 0;
    ZIA_DisplayErrorMessage(ctx, code, false);
    ctx->pc.areaKind = ZIA_AREA_NONE;
    return code;
  }
  if (sandbox) ZIA_EnableSandbox(ctx);
  return ZIA_Execute(ctx, sliceMode);
}

void ZIAInstallCalls() {
  static constexpr ZIAServices kServices = {
      .callByName = &CallByNameService,
      .callUserByKey = &CallUserByKeyService,
      .resolveUserByKey = &ResolveUserByKeyService,
      .removeUserFnDefinition = &ZIARemoveUserFnDefinition,
      .execAnyFunction = &ZIA_ExecAnyFunction,
      .execNextDefinition = &ZIA_ExecNextDefinition,
      .hasMethod = &HasMethodService,
      .pushAsmCode = &ZIAPushAsmCode,
  };
  ZIA_BindServices(kServices);
  ZIAInstallClasses();
  ZIAInstallFunctionValues();
}
