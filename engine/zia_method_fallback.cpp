#include "engine/zia_method_fallback.h"

#include <cstdio>
#include <cstring>

#include "engine/zia_access.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_instr.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_registry.h"
#include "engine/zia_services.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Index values pushed by an index instruction: positions minus the lone colons.
int64_t PushedIndices(int64_t n, uint32_t colonMask) {
  int64_t m = n;
  for (int64_t k = 0; k < n && k < 32; ++k)
    if (colonMask & (1u << k)) --m;
  return m;
}

// Class of the object at depth (through a reference too), 0 when it is no class object.
int64_t ClassObjectAt(ZIAContext* ctx, int64_t depth) {
  const int64_t c = ZIAGetObjectClass(ctx, depth);
  return uint64_t(c) >= uint64_t(ZIA_COLL_FIRST_BUILTIN_CLASS) ? c : 0;
}

// Replaces a reference at depth by a copy of the element it designates.
int DerefAt(ZIAContext* ctx, int64_t depth) {
  if (!ZIAObjIsVarRef(ZIADescAt(ctx, depth))) return ZIA_OK;
  if (depth == 0) return MS_getvaluefromvarref(ctx);
  ZIA_RollObjectsN(ctx, depth + 1, 1);
  const int code = MS_getvaluefromvarref(ctx);
  ZIA_RollObjectsN(ctx, depth + 1, depth);
  return code;
}

int PushText(ZIAContext* ctx, const char* text) { return ZIA_PushString(ctx, int64_t(std::strlen(text)), text); }

// [.., a, b] -> [.., s] with s = {keyA: a, keyB: b}.
int MakeTwoFieldStruct(ZIAContext* ctx, const char* nameA, const char* nameB) {
  int64_t keyA = 0, keyB = 0;
  if (int code = ZIA_AddKey(ctx, nameA, int64_t(std::strlen(nameA)), ZIA_NAME_MAX, &keyA)) return code;
  if (int code = ZIA_AddKey(ctx, nameB, int64_t(std::strlen(nameB)), ZIA_NAME_MAX, &keyB)) return code;
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  ZIA_RollObjectsN(ctx, 3, 1);  // [b, s, a]
  if (int code = ZIA_AddField(ctx, keyA)) return code;
  ZIA_RollObjectsN(ctx, 2, 1);  // [s, b]
  return ZIA_AddField(ctx, keyB);
}

// [.., i1 .. im] -> [.., list] with ":" at the colon positions.
int IndicesToList(ZIAContext* ctx, int64_t n, uint32_t colonMask) {
  const int64_t m = PushedIndices(n, colonMask);
  int64_t pushed = 0, next = 0;
  for (int64_t k = 0; k < n; ++k) {
    int code;
    if (k < 32 && (colonMask & (1u << k)))
      code = PushText(ctx, ":");
    else
      code = ZIA_PickObjects(ctx, m - 1 - next++ + pushed, 1);
    if (code) {
      ZIA_RemoveObjects(ctx, 0, pushed);
      return code;
    }
    ++pushed;
  }
  if (int code = ZIA_MakeList(ctx, n, false, nullptr, 0)) {
    ZIA_RemoveObjects(ctx, 0, n);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, m);
}

}  // namespace

int MakeSubsrefArgs(ZIAContext* ctx, const ZIAUnit* instr) {
  const int64_t op = int16_t(instr[0]);
  int code = ZIA_OK;
  switch (op) {
    case ZIA_OP_getField: {  // [x] -> [x, ".", name]
      const char* chars = nullptr;
      int64_t length = 0;
      if ((code = ZIA_GetKeyName(ctx, int16_t(instr[1]), &chars, &length))) return code;
      if ((code = PushText(ctx, "."))) return code;
      if ((code = ZIA_PushString(ctx, length, chars))) return code;
      break;
    }
    case ZIA_OP_getDynField:  // [x, name] -> [x, ".", name]
      if ((code = PushText(ctx, "."))) return code;
      ZIA_RollObjectsN(ctx, 2, 1);
      break;
    case ZIA_OP_indexParen:
    case ZIA_OP_indexBrace:
    case ZIA_OP_derefChainIndex:
    case ZIA_OP_assignChainIndex:  // [x, i1 .. im] -> [x, list, type]
      if ((code = IndicesToList(ctx, int16_t(instr[1]), uint16_t(instr[2])))) return code;
      if ((code = PushText(ctx, op == ZIA_OP_indexBrace ? "{}" : "()"))) return code;
      if ((code = MakeTwoFieldStruct(ctx, "subs", "type"))) return code;
      return DerefAt(ctx, 1);
    default: return ZIA_ERR_INVALID_FIELD_ACCESS;
  }
  if ((code = MakeTwoFieldStruct(ctx, "type", "subs"))) return code;
  return DerefAt(ctx, 1);
}

int MakeSubsasgnArgs(ZIAContext* ctx, const ZIAUnit* instr) {
  const int64_t op = int16_t(instr[0]);
  if (op != ZIA_OP_getField && op != ZIA_OP_getDynField && op != ZIA_OP_indexBrace && op != ZIA_OP_assignChainIndex)
    return ZIA_ERR_INVALID_FIELD_ACCESS;
  if (int code = MakeSubsrefArgs(ctx, instr)) return code;
  return ZIA_RollObjectsN(ctx, 3, 1);  // [v, x, s] -> [x, s, v]
}

int MakeBegEndArgs(ZIAContext* ctx, const ZIAUnit* instr) {
  const int64_t depth = int16_t(instr[1]), position = int16_t(instr[2]), count = int16_t(instr[3]);
  if (int code = ZIA_PickObjects(ctx, depth, 1)) return code;
  int code = DerefAt(ctx, 0);
  if (!code) code = ZIA_PushReal(ctx, double(position));
  if (!code && (code = ZIA_PushReal(ctx, double(count)))) ZIA_RemoveObjects(ctx, 0, 1);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

namespace {

enum FallbackRow { kGeneric, kDisplay, kSubsref, kSubsasgn, kBegEnd };

// While the host has a display hook, default displays go to this descriptor, which the host serves.
constexpr int64_t kHookedDisplayFd = 7;

// Library of the running frame (0 without one): synthesized calls resolve names from it.
int64_t FrameLibrary(ZIAContext* ctx) {
  return ctx->currentFrame < 0 ? 0 : (ZIADescStack(ctx) + ctx->currentFrame)[ZIA_FR_LIBRARY];
}

// Puts a copy of the reference (or value) being assigned below the operands, for the assignment back that
// follows the method, then builds the method's arguments [x, s, v] above it.
int ArrangeSubsasgnArgs(ZIAContext* ctx, const ZIAUnit* instr, int64_t objectDepth) {
  const int64_t op = int16_t(instr[0]);
  int result = ZIA_OK;
  if (op == ZIA_OP_getField) {
    ZIA_RollObjectsN(ctx, 2, 1);
    result = ZIA_PickObjects(ctx, 1, 1);
  } else {
    const int64_t d = op == ZIA_OP_getDynField ? 1 : objectDepth;
    result = ZIA_PickObjects(ctx, d, 1);
    if (!result) result = ZIA_RollObjectsN(ctx, d + 3, d + 2);
  }
  return result ? result : MakeSubsasgnArgs(ctx, instr);
}

// "class::method" cut to the 32-byte symbol; the class name takes at most 28 characters.
void SetMethodSymbol(ZIAContext* ctx, int64_t classKey, const char* method, char* symbol) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (classKey >= 0 || ZIA_GetKeyName(ctx, classKey, &chars, &length)) chars = "", length = 0;
  if (length > 28) length = 28;
  int64_t n = 0;
  std::memcpy(symbol, chars, size_t(length));
  n = length;
  symbol[n++] = ':';
  symbol[n++] = ':';
  for (const char* p = method; *p && n < 32; ++p) symbol[n++] = *p;
  symbol[n] = 0;
}

// Extension tag of the value at depth (through a reference too), 0 when it is no extension object.
int64_t ExtensionTagAt(ZIAContext* ctx, int64_t depth) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (!ZIAObjIsVarRef(d) && !ZIAObjIsBinary(d)) return 0;
  const int64_t tag = ZIAGetBinaryTag(ctx, depth);
  return tag >= ZIA_TAG_FIRST_EXTENSION ? tag : 0;
}

// A row's count bytes accept n inputs, or with `outputs` n outputs (n < 0: zero or one); a maximum above 63
// accepts any number.
bool RowAcceptsCount(const ZIAXFnStruct& row, bool outputs, int64_t n) {
  const int64_t min = row.flags[outputs ? 2 : 0], max = row.flags[outputs ? 3 : 1];
  if (outputs && n < 0) return min <= 1;
  return n >= min && (max > 63 || n <= max);
}

// Extension opcode (360 + global row index) of the first row in registry order that belongs to the class of
// binary tag `tag`, is named `name` and accepts the counts; -1 when there is none. *countRefusal, when given,
// becomes 193 (194) when a row of the name refused the input (output) count; *module and *index, when given,
// become the row's place.
int64_t FindExtensionClassRow(ZIAContext* ctx, int64_t tag, const char* name, int64_t nIn, int64_t nOut,
                              int* countRefusal, int64_t* module = nullptr, int64_t* index = nullptr) {
  const ZIAExtModule* modules = ZIAModules(ctx);
  int64_t global = 0;
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r, ++global) {
      const ZIAXFnStruct& row = rows[r];
      if (ZIAExtensionTag(m, row.classId) != tag || std::strncmp(row.name, name, sizeof row.name) != 0) continue;
      const bool inputs = RowAcceptsCount(row, false, nIn);
      if (!inputs || !RowAcceptsCount(row, true, nOut)) {
        if (countRefusal && !*countRefusal)
          *countRefusal = inputs ? ZIA_ERR_INCORRECT_NARGOUT : ZIA_ERR_INCORRECT_NARGIN;
        continue;
      }
      if (module) *module = m, *index = r;
      // Opcodes are 16-bit: a row beyond them cannot be called from code.
      return ZIA_OP_FIRST_EXTENSION + global <= INT16_MAX ? ZIA_OP_FIRST_EXTENSION + global : -1;
    }
  }
  return -1;
}

}  // namespace

int64_t ZIAFindExtensionMethod(ZIAContext* ctx, const char* name, int64_t nIn, int64_t nOut, int* countRefusal) {
  *countRefusal = 0;
  if (nIn <= 0 || nIn > ZIAValuesAboveCurrentFrame(ctx)) return -1;
  int64_t binaryDepth = -1;
  for (int64_t depth = nIn - 1; depth >= 0; --depth) {
    if (ClassObjectAt(ctx, depth)) return -1;
    if (binaryDepth < 0 && ZIAObjIsBinary(ZIADescAt(ctx, depth))) binaryDepth = depth;
  }
  const int64_t tag = binaryDepth >= 0 ? ExtensionTagAt(ctx, binaryDepth) : 0;
  return tag ? FindExtensionClassRow(ctx, tag, name, nIn, nOut, countRefusal) : -1;
}

int ZIAMethodFallback(ZIAContext* ctx, const ZIAUnit* instr, int code, int64_t nExpanded, bool* outRetry) {
  *outRetry = false;
  const int64_t op = int16_t(instr[0]);
  if (op < 0) return code;
  FallbackRow row = kGeneric;
  char name[ZIA_FN_NAME_BYTES + 1] = {};
  int64_t nIn = 0, nOut = 1, objectDepth = -1;
  const ZIAUnit* next = instr + ZIAGetInstrLength(instr);
  const bool nextAssigns = int16_t(next[0]) == ZIA_OP_assignChain;
  switch (op) {
    case ZIA_OP_displayVar:
    case ZIA_OP_setAnsDisplay:
    case ZIA_OP_displayTopAsVar:
      row = kDisplay, nIn = 1, nOut = 0;
      break;
    case ZIA_OP_indexParen:
    case ZIA_OP_derefChainIndex:
      row = kSubsref, objectDepth = PushedIndices(int16_t(instr[1]), uint16_t(instr[2])), nOut = int16_t(instr[3]);
      nIn = 2;
      break;
    case ZIA_OP_getField:
    case ZIA_OP_getDynField:
      row = nextAssigns ? kSubsasgn : kSubsref, objectDepth = op == ZIA_OP_getField ? 0 : 1;
      nIn = nextAssigns ? 3 : 2;
      break;
    case ZIA_OP_indexBrace:
      row = nextAssigns ? kSubsasgn : kSubsref, nIn = nextAssigns ? 3 : 2;
      objectDepth = PushedIndices(int16_t(instr[1]), uint16_t(instr[2]));
      break;
    case ZIA_OP_assignChainIndex:
      row = kSubsasgn, nIn = 3, objectDepth = PushedIndices(int16_t(instr[1]), uint16_t(instr[2]));
      break;
    case ZIA_OP_beginValue:
    case ZIA_OP_endValue:
    case ZIA_OP_matrixRowValue:
    case ZIA_OP_matrixColValue:
      row = kBegEnd, nIn = 3, objectDepth = int16_t(instr[1]);
      break;
    default:
      // The class built-ins take objects as they are; their own errors stand.
      if (op >= ZIA_OP_class && op <= ZIA_OP_isnull) return code;
      if (ZIAGetInstrNargs(instr, &nIn, &nOut) != ZIA_OK || nIn <= 0) return code;
      if (nExpanded >= 0) nIn = nExpanded;
      break;
  }
  switch (row) {
    case kDisplay: std::strcpy(name, "disp"); break;
    case kSubsref: std::strcpy(name, "subsref"); break;
    case kSubsasgn: std::strcpy(name, "subsasgn"); break;
    case kBegEnd:
      std::strcpy(name, op == ZIA_OP_beginValue ? "beginning" : op == ZIA_OP_endValue ? "end"
                        : op == ZIA_OP_matrixRowValue                    ? "matrixrow"
                                                                         : "matrixcol");
      break;
    case kGeneric: ZIAGetFnOrOpName(ctx, op, false, name); break;
  }
  if (name[0] == 0) return code;

  // The value examined: the indexed one, or the first class object (else the first binary value) among the
  // inputs, deepest first.
  int64_t classKey = 0, binaryDepth = -1;
  if (objectDepth >= 0) {
    if (objectDepth + 1 > ZIAValuesAboveCurrentFrame(ctx)) return code;
    classKey = ClassObjectAt(ctx, objectDepth);
    if (!classKey) binaryDepth = objectDepth;
  } else {
    if (nIn > ZIAValuesAboveCurrentFrame(ctx)) return code;
    for (int64_t depth = nIn - 1; depth >= 0 && !classKey; --depth) {
      classKey = ClassObjectAt(ctx, depth);
      if (!classKey && binaryDepth < 0 && ZIAObjIsBinary(ZIADescAt(ctx, depth)))
        binaryDepth = depth;
    }
  }

  if (classKey) {
    const int64_t library = FrameLibrary(ctx);
    int result = ZIA_OK;
    switch (row) {
      case kGeneric:
      case kDisplay:
        result = ZIAServicesBound.execAnyFunction(ctx, name, library, nIn, nOut, true, false, true);
        break;
      case kSubsref:
        result = MakeSubsrefArgs(ctx, instr);
        if (!result) result = ZIAServicesBound.execAnyFunction(ctx, name, library, 2, nOut, true, false, true);
        break;
      case kBegEnd:
        result = MakeBegEndArgs(ctx, instr);
        if (!result) result = ZIAServicesBound.execAnyFunction(ctx, name, library, 3, 1, true, false, true);
        break;
      case kSubsasgn: {
        if (!ZIAServicesBound.hasMethod(ctx, name, library, objectDepth + 1)) {
          result = ZIA_ERR_UNDEF_FUN_OR_VAR;
          break;
        }
        result = ArrangeSubsasgnArgs(ctx, instr, objectDepth);
        if (result) break;
        const int64_t key = ZIA_FindKey(ctx, name, 8);
        const bool chainIndex = op == ZIA_OP_assignChainIndex;
        const ZIAUnit words[8] = {ZIAUnit(ZIA_OP_callByName), ZIAUnit(key), 3, 1, ZIAUnit(ZIA_OP_roll), 2, 1,
                                  ZIAUnit(ZIA_OP_assignChain)};
        result = ZIAServicesBound.pushAsmCode(ctx, words, chainIndex ? 8 : 7, 4, chainIndex ? 0 : 2, 0, library, true);
        break;
      }
    }
    if (result == ZIA_OK) return ZIA_OK;
    if (result == ZIA_ERR_UNDEF_FUN_OR_VAR && (row == kDisplay || op == ZIA_OP_disp) && ZIAServicesBound.display &&
        nIn == 1) {
      // No disp method: the default display, announced to the host's display hook when it has one.
      if (!ctx->displayHook) return ZIAServicesBound.display(ctx, ZIA_FD_STDOUT, true);
      if (!ZIAObjIsVoid(ZIADescAt(ctx, 0))) ctx->displayHook(ctx, 0, ctx->displayHookUserData);
      return ZIAServicesBound.display(ctx, kHookedDisplayFd, true);
    }
    char symbol[ZIA_FN_NAME_BYTES + 2];
    SetMethodSymbol(ctx, classKey, name, symbol);
    if (result == ZIA_ERR_UNDEF_FUN_OR_VAR) {
      char message[64];
      const int length = std::snprintf(message, sizeof message, "Undefined function '%s'", symbol);
      result = ZIA_ERR_UNDEF_FUN;
      ZIA_SetErrorMessage(ctx, result, message, length, false);
    }
    ZIA_SetErrorSymbol(ctx, symbol, -1);
    return result;
  }

  // Integer, single, character and logical arrays: the instruction again on doubles. A text after the first
  // input stays a text while anything else changes, so that the built-in's own reader refuses an option or a
  // dimension given as text for every class as for doubles; only then are such texts taken as numbers too.
  if (row == kGeneric && binaryDepth >= 0 && nExpanded < 0) {
    const int64_t tag = ZIAGetBinaryTag(ctx, binaryDepth);
    if (tag >= ZIA_TAG_TYPED_ARRAY && tag <= ZIA_TAG_LOGICAL_ARRAY) {
      uint8_t changed = 0;
      int converted = ZIA_OK;
      for (int64_t depth = nIn - 1; depth >= 0 && !converted; --depth) {
        if (depth < nIn - 1 && ZIA_IsCharArray(ctx, depth)) continue;
        uint8_t one = 0;
        converted = ZIA_NumToFloat(ctx, depth, false, &one);
        changed |= one;
      }
      if (!converted && !changed) converted = ZIA_NumToFloat(ctx, -nIn, false, &changed);
      if (converted && converted != ZIA_ERR_WRONG_TYPE) return converted;
      if (!converted && changed) {
        *outRetry = true;
        return ZIA_OK;
      }
    }
  }

  // Extension objects: the row of their class with the method's name.
  const int64_t tag = binaryDepth >= 0 ? ExtensionTagAt(ctx, binaryDepth) : 0;
  if (!tag) return code;
  int64_t module = -1, index = -1;
  const int64_t extOp = FindExtensionClassRow(ctx, tag, name, nIn, nOut, nullptr, &module, &index);
  if (extOp < 0) return code;
  // The instruction's own message no longer applies: the row's error, if any, is reported with its own.
  ZIA_SetErrorMessage(ctx, 0, nullptr, 0, false);
  // The row is checked as a call of it would be: the instruction that refused the object passed the sandbox's
  // check as itself, which says nothing about this row.
  const auto callRow = [&](int64_t nArgs, int64_t nResults) {
    return ZIASandboxAllowsRow(ctx, module, index, nArgs) ? ZIAExecXFunctionByXEntry(ctx, extOp, nArgs, nResults)
                                                         : ZIA_ERR_SANDBOX;
  };
  int result = ZIA_OK;
  switch (row) {
    case kGeneric:
    case kDisplay: result = callRow(nIn, nOut); break;
    case kSubsref:
      result = MakeSubsrefArgs(ctx, instr);
      if (!result) result = callRow(2, 1);
      break;
    case kBegEnd:
      result = MakeBegEndArgs(ctx, instr);
      if (!result) result = callRow(3, 1);
      break;
    case kSubsasgn: {
      result = ArrangeSubsasgnArgs(ctx, instr, objectDepth);
      if (result) break;
      // The row cannot run as a plain extension call (methods are refused there, after the sandbox's check);
      // that refusal comes back here and calls it as the method it is.
      const bool chainIndex = op == ZIA_OP_assignChainIndex;
      const ZIAUnit words[7] = {ZIAUnit(extOp), 3, 1, ZIAUnit(ZIA_OP_roll), 2, 1, ZIAUnit(ZIA_OP_assignChain)};
      result = ZIAServicesBound.pushAsmCode(ctx, words, chainIndex ? 7 : 6, 4, chainIndex ? 0 : 2, 0, FrameLibrary(ctx),
                                            true);
      break;
    }
  }
  return result;
}
