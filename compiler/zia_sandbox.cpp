#include "compiler/zia_sandbox.h"

#include <cstring>

#include "compiler/zia_entry.h"
#include "compiler/zia_library.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

// Instructions that compute values and touch nothing else. Variable access, keys, ranges and the wide integer
// constants are missing on purpose.
constexpr int16_t safeInstr[] = {
    1,   2,   3,   4,   5,   66,  219, 220, 221, 222, 223, 224, 225, 226, 227, 68,  67,
    92,  128, 136, 137, 253, 254, 258, 255, 329, 330, 295, 11,  6,   7,   13,  14,  71,
    15,  16,  21,  22,  23,  24,  25,  26,  29,  30,  328, 80,  69,  70,  84,  85,  86,
    204, 306, 307, 308, 309, 317, 17,  18,  19,  20,  34,  35,  36,  348, 356, 359,
};
static_assert(sizeof safeInstr / sizeof safeInstr[0] == 67);

// Bytes an encoder may make of one 16-bit unit (UTF-8: three; a surrogate pair makes four of two).
constexpr int64_t kMaxBytesPerUnit = 3;

bool IsSafeOpcode(int64_t opcode) {
  for (int16_t s : safeInstr)
    if (s == opcode) return true;
  return false;
}

// An extension row may appear in simple code when it constructs a class from a trusted group, or when it
// overloads a built-in that is itself allowed.
bool IsSafeExtensionRow(ZIAContext* ctx, int64_t globalIndex) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    if (globalIndex >= modules[m].rowCount) {
      globalIndex -= modules[m].rowCount;
      continue;
    }
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    const ZIAXFnStruct& row = rows[globalIndex];
    if (row.classId < 0) {
      bool trusted = false;
      for (int64_t r = 0; r < globalIndex; ++r) {
        if (rows[r].name[0] == '!') trusted = true;
        if (rows[r].name[0] == '@') trusted = false;
      }
      return trusted;
    }
    const int b = ZIAFindBuiltin(row.name, int64_t(strnlen(row.name, sizeof row.name)));
    return b >= 0 && (ziabf[b].opcode == ZIA_OP_nop || IsSafeOpcode(int16_t(ziabf[b].opcode)));
  }
  return false;
}

// The library names are resolved from: the running frame's, or the base library without a frame.
int64_t CurrentLibrary(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
}

}  // namespace

bool ZIA_CheckSimpleExpressions(ZIAContext* ctx) {
  const ZIAUnit* p = ZIAGetProgramCounter(ctx);
  if (!p) return false;
  for (;;) {
    const int64_t opcode = int16_t(p[0]);
    if (opcode == ZIA_OP_endCode) break;
    if (opcode >= ZIA_OP_FIRST_EXTENSION) {
      if (!IsSafeExtensionRow(ctx, opcode - ZIA_OP_FIRST_EXTENSION)) return false;
    } else if (opcode != ZIA_OP_nop && !IsSafeOpcode(opcode)) {
      return false;
    }
    p += ZIAGetInstrLength(p);
  }
  ctx->pc.simple = 1;
  return true;
}

int XF_Sandbox(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn < 1 || nIn > 2) return ZIA_ERR_BAD_ARG;
  // The variables come from a structure or a list of named values.
  if (nIn == 2 && !ZIA_IsStruct(ctx, 0) && ZIA_CheckArgTypes(ctx, 1, "l")) return ZIA_ERR_WRONG_ARG_TYPE;
  const ZIAProgramCounter caller = ctx->pc;
  int code = ZIA_OK;
  if (nOut < 0) {
    // The call's value: a void below the inputs, left when the sandboxed code returns.
    if ((code = ZIA_PushVoid(ctx))) return code;
    ZIA_RollObjectsN(ctx, nIn + 1, nIn);
  }
  auto fail = [&](int rc) {
    if (nOut < 0) ZIA_RemoveObjects(ctx, nIn, 1);
    return rc;
  };
  char* bytes = nullptr;
  int64_t nBytes = 0;
  if ((code = ZIA_ConvertStringToBytes(ctx, nIn - 1, false, &bytes, &nBytes))) return fail(code);
  // The text waits at the far end of the data stack, out of reach of the compiler, which works in the free
  // space below the capacity.
  const int64_t nWords = ZIABytesToWordsUp(nBytes);
  if (ctx->dataCapacity - ctx->dataUsed < nWords) return fail(ZIA_ERR_DATA_OVERFLOW);
  char* text = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataCapacity - nWords);
  std::memmove(text, bytes, size_t(nBytes));
  ctx->dataCapacity -= nWords;
  ZIA_RemoveObjects(ctx, nIn - 1, 1);
  code = ZIACompileSomeCode(ctx, text, nBytes, 0, nIn == 2, nOut == 1, CurrentLibrary(ctx), true, true, false,
                            true, true, true);
  ctx->dataCapacity += nWords;
  if (code) {
    // The frame is gone again; the caller goes on (or unwinds) from its own instruction.
    ctx->pc = caller;
    return code;
  }
  ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX] = 1;
  return ZIA_OK;
}

int XF_SandboxTrust(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  (void)nOut;
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  char name[2 * ZIA_NAME_MAX + 3] = {};
  int64_t nameLength = 0, library = CurrentLibrary(ctx);
  int64_t tag = 0, nPayloadBytes = 0;
  void* payload = nullptr;
  if (ZIA_GetBinaryData(ctx, 0, &tag, &nPayloadBytes, &payload) == ZIA_OK && tag == ZIA_TAG_FUNCTION_REF) {
    const char* refName = nullptr;
    ZIAGetFunctionRefName(payload, &refName, &nameLength);
    if (nameLength >= int64_t(sizeof name)) return ZIA_ERR_UNDEF_FUN;
    std::memcpy(name, refName, size_t(nameLength));
    int16_t refLibrary = 0;
    std::memcpy(&refLibrary, static_cast<const char*>(payload) + 2, sizeof refLibrary);
    library = refLibrary;
  } else if (ZIA_IsCharArray(ctx, 0)) {
    if (ZIA_GetString(ctx, 0, name, sizeof name, &nameLength)) return ZIA_ERR_UNDEF_FUN;  // too long a name
  } else {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  const int64_t fn = ZIAGetFunctionOrMethodIndex(ctx, name, nameLength, library, nullptr);
  if (fn < 0) {
    ZIA_SetErrorSymbol(ctx, name, nameLength);
    return ZIA_ERR_UNDEF_FUN;
  }
  ZIA_RemoveObjects(ctx, 0, 1);
  if (!ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fn))) {
    if (int code = ZIAAddUserFunctionById(ctx, fn, nullptr, 0, true, 1)) return code;
  }
  ZIAUnit* header = ZIACodeArea(ctx) + ZIAFnEntry(ctx, fn)->position;
  header[0] = ZIAUnit(header[0] | ZIA_CODE_TRUSTED);
  return ZIA_OK;
}

int XF_Str2Obj(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  const int64_t wanted = nOut < 1 ? 1 : nOut;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The bytes of the text wait at the far end of the data stack while the list compiles, and the string
  // stays as it is: a call that fails for lack of room can be retried.
  ZIAUnit* units = nullptr;
  int64_t nUnits = 0, nBytes = 0;
  if (int code = ZIA_GetWString(ctx, 0, &units, &nUnits)) return code;
  const int64_t nWords = ZIABytesToWordsUp(kMaxBytesPerUnit * nUnits + 1);
  if (ctx->dataCapacity - ctx->dataUsed < nWords) return ZIA_ERR_DATA_OVERFLOW;
  char* bytes = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataCapacity - nWords);
  ZIA_CopyStringToBytes(ctx, units, nUnits, false, bytes, ZIAWordsToBytes(nWords), &nBytes);
  const ZIAProgramCounter caller = ctx->pc;
  const int64_t mark = ctx->descUsed;
  int64_t nExpressions = 0;
  ctx->dataCapacity -= nWords;
  int code = ZIA_CompileListOfExpressions(ctx, bytes, nBytes, &nExpressions);
  ctx->dataCapacity += nWords;
  if (code == ZIA_OK && nExpressions != wanted)
    code = nExpressions < wanted ? ZIA_ERR_TOO_MANY_OUTPUTS : ZIA_ERR_TOO_FEW_ARGOUT;
  else if (code == ZIA_OK && !ZIA_CheckSimpleExpressions(ctx))
    code = ZIA_ERR_BAD_ARG;
  if (code == ZIA_OK) {
    // Runs inside the running interpreter: allowed because the code is simple.
    const uint8_t executing = ctx->executing;
    code = ZIA_Execute(ctx, 0);
    ctx->executing = executing;
  }
  if (code) {
    ZIA_CleanStack(ctx, mark);
    ctx->pc = caller;
    return code;
  }
  ctx->pc = caller;
  // The values lie first expression deepest; outputs go first on top. The input string below them goes.
  ZIA_SwapObjects(ctx, wanted);
  return ZIA_RemoveObjects(ctx, wanted, 1);
}

void ZIAInstallSandbox() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_SANDBOX, &XF_Sandbox},
      {ZIA_UR_SANDBOX_TRUST, &XF_SandboxTrust},
      {ZIA_UR_STR2OBJ, &XF_Str2Obj},
  };
  ZIA_BindUpperRows(kRows);
}
