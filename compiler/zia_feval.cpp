// Function values: feval and builtin, calls back from extension functions, inline functions (the inline
// built-in and anonymous functions), function references, exist and the input/output counts of functions.
#include "compiler/zia_feval.h"

#include <cstdio>
#include <cstring>

#include "compiler/zia_call.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_library.h"
#include "compiler/zia_readlib.h"
#include "compiler/zia_scan.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_access.h"
#include "engine/zia_api_table.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_context.h"
#include "engine/zia_errors.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_instr.h"
#include "engine/zia_vars.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"
#include "engine/zia_services.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Longest definition text the inline built-in builds (host stack buffer).
constexpr int64_t kInlineTextBytes = 4096;

// Name of a function argument at `depth`: at most 32 characters and a NUL. 47 for a non-string, 213 for an
// empty name, `tooLong` for a longer one.
int NameArgument(ZIAContext* ctx, int64_t depth, char name[ZIA_NAME_MAX + 1], int tooLong) {
  char buffer[ZIA_NAME_MAX + 2] = {};
  int64_t length = 0;
  const int code = ZIA_GetString(ctx, depth, buffer, sizeof buffer, &length);
  if (code == ZIA_ERR_WRONG_TYPE || code == ZIA_ERR_BAD_ARG || code == 46) return ZIA_ERR_WRONG_ARG_TYPE;
  if (code && length <= ZIA_NAME_MAX) return code;
  if (length == 0) return ZIA_ERR_NULL_NAME;
  if (length > ZIA_NAME_MAX) return tooLong;
  std::memcpy(name, buffer, size_t(length));
  name[length] = 0;
  return ZIA_OK;
}

// Name and library of the function reference at `depth`.
void ReferenceName(ZIAContext* ctx, int64_t depth, char name[ZIA_NAME_MAX + 1], int64_t* library) {
  const unsigned char* payload = reinterpret_cast<const unsigned char*>(ZIAPayloadAt(ctx, depth));
  const char* chars = nullptr;
  int64_t length = 0;
  ZIAGetFunctionRefName(payload, &chars, &length);
  if (length > ZIA_NAME_MAX) length = ZIA_NAME_MAX;
  std::memcpy(name, chars, size_t(length));
  name[length] = 0;
  int16_t lib = 0;
  std::memcpy(&lib, payload + 2, 2);
  *library = lib;
}

}  // namespace

int ZIAStartInline(ZIAContext* ctx, int64_t library, int64_t nIn, int64_t nOut, bool returnToCaller) {
  const ZIAProgramCounter caller = ctx->pc;
  int code = ZIANewStackFrame(ctx, returnToCaller ? &caller : nullptr, nullptr, library, 0, nOut, nIn, true, false,
                              false);
  if (code) return code;
  // The inputs went into the frame's slots: the inline value is the top object, its code after the length unit.
  const ZIAUnit* header = nullptr;
  if ((code = ZIAGetInline(ctx, 0, &header, nullptr, nullptr, nullptr))) return code;
  const ZIACodeHeader h = ZIAReadCodeHeader(header);
  const int64_t codeByte = reinterpret_cast<const char*>(header + ZIACodeEntryUnits(h)) -
                           reinterpret_cast<const char*>(ZIADataStack(ctx));
  ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, codeByte};
  return ZIA_OK;
}

int ZIA_FEval(ZIAContext* ctx, bool builtinOnly, int64_t library, int64_t nIn, int64_t nOut, bool returnToCaller) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  // A value sequence among the arguments (f(c{:}) with f a function value) stands for its elements.
  int64_t nArgs = nIn - 1;
  int code = ZIAExpandSequences(ctx, &nArgs);
  if (code) return code;
  nIn = nArgs + 1;
  const int64_t depth = nIn - 1;
  char name[ZIA_NAME_MAX + 1] = {};
  if (!builtinOnly) {
    if (ZIAObjIsVarRef(ZIADescAt(ctx, depth))) {
      // A reference into a variable gives way to a copy of the value it designates.
      ZIA_RollObjectsN(ctx, nIn, 1);
      code = MS_getvaluefromvarref(ctx);
      ZIA_RollObjectsN(ctx, nIn, nIn - 1);
      if (code) return code;
    }
    const int64_t* f = ZIADescAt(ctx, depth);
    if (ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE)) return ZIAStartInline(ctx, library, nIn - 1, nOut, returnToCaller);
    if (ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF)) {
      ReferenceName(ctx, depth, name, &library);
      if ((code = ZIA_RemoveObjects(ctx, depth, 1))) return code;
      return ZIA_ExecAnyFunction(ctx, name, library, nIn - 1, nOut, false, false, returnToCaller);
    }
    // Packaged method references need classes, which do not exist yet.
    if (ZIAObjIsBinaryTag(f, ZIA_TAG_METHOD_REF)) return ZIA_ERR_NOT_SUPPORTED;
  }
  if ((code = NameArgument(ctx, depth, name, ZIA_ERR_UNDEF_FUN))) return code;
  if ((code = ZIA_RemoveObjects(ctx, depth, 1))) return code;
  return ZIA_ExecAnyFunction(ctx, name, library, nIn - 1, nOut, false, builtinOnly, returnToCaller);
}

namespace {

// The name at `depth` and the library it resolves from: a function reference's own, else `library`. False, with
// *code set, for a value that names no function.
bool FunctionValueName(ZIAContext* ctx, int64_t depth, char name[ZIA_NAME_MAX + 1], int64_t* library, int* code) {
  if (ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_FUNCTION_REF)) {
    ReferenceName(ctx, depth, name, library);
    return true;
  }
  *code = !ZIA_IsCharArray(ctx, depth) ? ZIA_ERR_WRONG_TYPE  // the reading error of a value that is no function
                                       : NameArgument(ctx, depth, name, ZIA_ERR_FUN_NOT_FOUND);
  return *code == ZIA_OK;
}

// ZIA_ExecUFnFromXFn with the name key of the value at depth, found here when `known` is false.
int ExecFromXFn(ZIAContext* ctx, int64_t depth, bool known, int64_t key, int64_t nIn, int64_t nOut, bool mark) {
  if (ZIA_CheckAbort(ctx)) return ZIA_HALTED;
  const int64_t library = ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
  const int64_t* f = ZIADescAt(ctx, depth);
  char name[ZIA_NAME_MAX + 1] = {};
  int code;
  bool markFrame = true;
  if (ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE)) {
    // A copy of the inline function goes below the inputs, which are the nIn top values.
    if ((code = ZIA_PickObjects(ctx, depth, 1))) return code;
    ZIA_RollObjectsN(ctx, nIn + 1, nIn);
    code = ZIAStartInline(ctx, library, nIn, nOut, true);
    if (code) {
      ZIA_RemoveObjects(ctx, nIn, 1);  // the copy; the inputs stay for the caller
      return code;
    }
  } else {
    int64_t fnLibrary = library;
    if (!FunctionValueName(ctx, depth, name, &fnLibrary, &code)) return code;
    if (ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF)) markFrame = mark;
    // A user function takes the fast call path of calls by name, its callee from the callee cache; a native
    // function gets a frame too (its call stub's), so the re-entry follows it the same way.
    if (!known) key = ZIA_FindKey(ctx, name, -1);
    if (!ZIAPushUserCallByKey(ctx, key, fnLibrary, nIn, nOut, &code))
      code = ZIA_ExecAnyFunction(ctx, name, fnLibrary, nIn, nOut, false, false, true);
    if (code) return code;
  }
  if (markFrame) ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_REENTER] = 1;
  return ZIA_OK;
}

}  // namespace

int ZIA_ExecUFnFromXFn(ZIAContext* ctx, int64_t depth, int64_t nIn, int64_t nOut, bool mark) {
  return ExecFromXFn(ctx, depth, false, 0, nIn, nOut, mark);
}

int64_t ZIAFunctionValueKey(ZIAContext* ctx, int64_t depth, int64_t* library) {
  char name[ZIA_NAME_MAX + 1] = {};
  *library = ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
  int code = ZIA_OK;
  return FunctionValueName(ctx, depth, name, library, &code) ? ZIA_FindKey(ctx, name, -1) : 0;
}

int ZIAExecUFnFromXFnByKey(ZIAContext* ctx, int64_t depth, int64_t key, int64_t nIn, int64_t nOut, bool mark) {
  return ExecFromXFn(ctx, depth, true, key, nIn, nOut, mark);
}

int ZIA_GetFunctionNarg(ZIAContext* ctx, const char* name, const char* className, int64_t library, bool useList,
                        ZIAFunctionNarg* out) {
  *out = ZIAFunctionNarg{};
  const int64_t length = int64_t(strnlen(name, 100));
  int64_t classKey = 0;
  const int64_t fn = className ? ZIAGetFunctionIndex(ctx, name, length, className, int64_t(std::strlen(className)),
                                                     library, useList, &classKey)
                               : ZIAGetFunctionOrMethodIndex(ctx, name, length, library, &classKey);
  if (fn >= 0) {
    if (!ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fn))) {
      const int code = ZIAAddUserFunctionById(ctx, fn, nullptr, 0, true, 0);
      if (code && !ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fn))) return code;
    }
    const ZIACodeHeader h = ZIAReadCodeHeader(ZIACodeArea(ctx) + ZIAFnEntry(ctx, fn)->position);
    *out = ZIAFunctionNarg{h.nInputs, h.nOutputs, (h.flags & ZIA_CODE_VARARGIN) != 0,
                           (h.flags & ZIA_CODE_NAMEDARGIN) != 0, (h.flags & ZIA_CODE_VARARGOUT) != 0};
    return ZIA_OK;
  }
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r) {
      const ZIAXFnStruct& x = rows[r];
      if (std::strncmp(x.name, name, sizeof x.name) != 0 || int64_t(strnlen(x.name, sizeof x.name)) != length)
        continue;
      *out = ZIAFunctionNarg{x.flags[1], x.flags[3], x.flags[1] == 0x40 || x.flags[1] == 0x41, x.flags[1] == 0x41,
                             x.flags[3] > 0x3f};
      return ZIA_OK;
    }
  }
  const int row = ZIAFindBuiltin(name, length);
  if (row < 0) return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN_OR_VAR, -1, 0, 0, name);
  const auto counts = [](int64_t spec) {
    spec &= 0xFFFF;
    if (!ZIASpecIsVariable(spec)) return spec;
    return ZIASpecIsUnbounded(spec) ? int64_t(0x7fff) : ZIASpecMax(spec);
  };
  const int64_t inSpec = ziabf[row].inSpec & 0xFFFF, outSpec = ziabf[row].outSpec & 0xFFFF;
  *out = ZIAFunctionNarg{counts(inSpec), counts(outSpec), inSpec == 127, false, outSpec == 127};
  return ZIA_OK;
}

int ZIA_GetObjectNarg(ZIAContext* ctx, int64_t depth, int64_t classKey, int64_t library, int64_t* outIn,
                      int64_t* outOut) {
  const int64_t* f = ZIADescAt(ctx, depth);
  if (ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE)) {
    const ZIAUnit* header = nullptr;
    const int64_t* param = nullptr;
    const int code = ZIAGetInline(ctx, depth, &header, nullptr, nullptr, &param);
    if (code) return code;
    const ZIACodeHeader h = ZIAReadCodeHeader(header);
    *outIn = h.nInputs - (param ? 1 : 0);
    *outOut = h.nOutputs;
    return ZIA_OK;
  }
  char name[ZIA_NAME_MAX + 1] = {};
  if (ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF)) {
    ReferenceName(ctx, depth, name, &library);
  } else if (NameArgument(ctx, depth, name, ZIA_ERR_UNDEF_FUN)) {
    return ZIA_ERR_UNDEF_FUN;
  }
  char className[ZIA_NAME_MAX + 1] = {};
  if (classKey) {
    const char* chars = nullptr;
    int64_t length = 0;
    if (ZIA_GetKeyName(ctx, classKey, &chars, &length) == ZIA_OK && length <= ZIA_NAME_MAX)
      std::memcpy(className, chars, size_t(length));
  }
  ZIAFunctionNarg narg;
  if (ZIA_GetFunctionNarg(ctx, name, classKey ? className : nullptr, library, true, &narg))
    return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN, -1, 0, 0, name);
  *outIn = narg.nIn;
  *outOut = narg.nOut;
  return ZIA_OK;
}

// --- inline ---------------------------------------------------------------------------------------------------

namespace {

// Text being built in a bounded buffer; `full` once anything did not fit.
struct InlineText {
  char* bytes;
  int64_t length;
  bool full;
  void Put(const char* s, int64_t n) {
    if (length + n > kInlineTextBytes) {
      full = true;
      return;
    }
    std::memcpy(bytes + length, s, size_t(n));
    length += n;
  }
  void Put(const char* s) { Put(s, int64_t(std::strlen(s))); }
};

bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// The lowercase letter standing alone in the expression nearest to 'x' (not i or j), else 'x'.
char DefaultArgument(const char* text, int64_t length) {
  char best = 0;
  int bestDistance = 100;
  for (int64_t p = 0; p < length; ++p) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    if (!IsLower(c) || c == 'i' || c == 'j') continue;
    if ((p > 0 && IsLower(static_cast<unsigned char>(text[p - 1]))) ||
        (p + 1 < length && IsLower(static_cast<unsigned char>(text[p + 1]))))
      continue;
    const int distance = c > 'x' ? c - 'x' : 'x' - c;
    if (distance < bestDistance) {
      best = char(c);
      bestDistance = distance;
    }
  }
  return best ? best : 'x';
}

// The number n + 1 after the last argument name of the form "_n", or 1.
int64_t ParameterSuffix(ZIAContext* ctx, int64_t firstDepth, int64_t nNames) {
  int64_t suffix = 1;
  for (int64_t k = 0; k < nNames; ++k) {
    char arg[ZIA_NAME_MAX + 2] = {};
    int64_t n = 0;
    if (ZIA_GetString(ctx, firstDepth - k, arg, sizeof arg, &n) || n < 2 || arg[0] != '_') continue;
    int64_t value = 0;
    bool digits = true;
    for (int64_t i = 1; i < n; ++i) {
      if (!ZIAIsDigit(static_cast<unsigned char>(arg[i]))) digits = false;
      else value = value * 10 + (arg[i] - '0');
    }
    if (digits) suffix = value + 1;
  }
  return suffix;
}

}  // namespace

int MS_inline(ZIAContext* ctx, int64_t library, int64_t nIn) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  char source[kInlineTextBytes];
  InlineText text{source, 0, false};
  int64_t exprLength = 0;
  int code = ZIA_GetString(ctx, nIn - 1, source, kInlineTextBytes, &exprLength);
  if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  int64_t start = 0;
  while (start < exprLength && (source[start] == ' ' || source[start] == '\t')) ++start;
  if (start >= exprLength) return ZIA_ERR_BAD_ARG;

  // Arguments after the text: names, then optionally the parameter value, then optionally the call-form flag.
  int64_t nArgs = nIn - 1;
  bool callForm = false, hasFlag = false;
  if (nArgs > 0 && ZIA_IsLogicalArray(ctx, 0)) {
    uint8_t truth = 0;
    if ((code = ZIA_GetPredicate(ctx, 0, &truth))) return code;
    callForm = truth != 0;
    hasFlag = true;
    --nArgs;
  }
  const int64_t flagDepth = hasFlag ? 1 : 0;
  int64_t paramDepth = -1;  // depth of the parameter value, -1 none
  int64_t nFields = 0;
  int64_t afterFunction = 0, afterDefine = 0;
  const bool definition = ZIAMatchKeyword(source + start, exprLength - start, &afterFunction, "function") ||
                          ZIAMatchKeyword(source + start, exprLength - start, &afterDefine, "define");
  if (definition) {
    if (nArgs > 1) return ZIA_ERR_TOO_MANY_INPUTS;
    if (nArgs == 1) paramDepth = flagDepth;
    text.length = exprLength;  // the definition as it is
  } else {
    if (nArgs > 0 && !ZIA_IsCharArray(ctx, flagDepth)) {
      paramDepth = flagDepth;
      --nArgs;
      if (!ZIA_IsStruct(ctx, paramDepth)) return ZIA_ERR_WRONG_ARG_TYPE;
      int64_t* first = nullptr;
      if ((code = ZIA_GetList(ctx, paramDepth, &nFields, &first))) return code;
      if (nFields == 0) paramDepth = -1;  // an empty parameter is dropped
    }
    const int64_t firstNameDepth = nIn - 2;
    const char* expr = source + start;
    const int64_t length = exprLength - start;
    // The expression moves to the end of the buffer's free part while the header is written before it.
    char exprCopy[kInlineTextBytes];
    std::memcpy(exprCopy, expr, size_t(length));
    text.length = 0;
    // The call form would spread the callee's outputs over the caller's request; until a built-in can do that
    // it gives the callee's first output.
    text.Put("function y=f(");
    bool any = false;
    const auto separate = [&] {
      if (any) text.Put(",");
      any = true;
    };
    int64_t suffix = 0;
    if (paramDepth >= 0) {
      separate();
      if (nFields > 1) {
        suffix = ParameterSuffix(ctx, firstNameDepth, nArgs);
        char number[24];
        const int n = std::snprintf(number, sizeof number, "_%lld", static_cast<long long>(suffix));
        text.Put(number, n);
      } else {
        const char* field = nullptr;
        int64_t fieldLength = 0;
        if ((code = ZIA_GetFieldName(ctx, paramDepth, 1, &field, &fieldLength))) return code;
        text.Put(field, fieldLength);
      }
    }
    if (nArgs == 0) {
      // The default argument never repeats the name of a parameter (@() x capturing x has no argument).
      const char letter = DefaultArgument(exprCopy, length);
      bool isParameter = false;
      for (int64_t i = 1; paramDepth >= 0 && i <= nFields && !isParameter; ++i) {
        const char* field = nullptr;
        int64_t fieldLength = 0;
        if ((code = ZIA_GetFieldName(ctx, paramDepth, i, &field, &fieldLength))) return code;
        isParameter = fieldLength == 1 && field[0] == letter;
      }
      if (!isParameter) {
        separate();
        text.Put(&letter, 1);
      }
    }
    for (int64_t k = 0; k < nArgs; ++k) {
      char arg[ZIA_NAME_MAX + 2] = {};
      int64_t n = 0;
      if ((code = ZIA_GetString(ctx, firstNameDepth - k, arg, sizeof arg, &n))) return code;
      separate();
      text.Put(arg, n);
    }
    text.Put(");");
    if (paramDepth >= 0 && nFields > 1) {
      text.Put("(");
      for (int64_t i = 1; i <= nFields; ++i) {
        const char* field = nullptr;
        int64_t fieldLength = 0;
        if ((code = ZIA_GetFieldName(ctx, paramDepth, i, &field, &fieldLength))) return code;
        if (i > 1) text.Put(",");
        text.Put(field, fieldLength);
      }
      char number[40];
      const int n = std::snprintf(number, sizeof number, ")=deal(_%lld{:});", static_cast<long long>(suffix));
      text.Put(number, n);
    }
    if (callForm) {
      // The expression must be a name, optionally followed by its arguments.
      int64_t p = 0;
      while (p < length && ZIAIsIdentChar(static_cast<unsigned char>(exprCopy[p]))) ++p;
      if (p == 0 || (p < length && exprCopy[p] != '(')) return ZIA_ERR_INLINE_VAR_OUT_ARGS;
    }
    text.Put("y=");
    text.Put(exprCopy, length);
    text.Put(";");
    if (text.full) return ZIA_ERR_DATA_OVERFLOW;
  }

  // The value stored with the function goes on top: the parameter itself for a definition, the single field's
  // value, or a list of all field values.
  int64_t nStored = 0;
  if (paramDepth >= 0) {
    if (definition) {
      code = ZIA_PickObjects(ctx, paramDepth, 1);
    } else if (nFields == 1) {
      int64_t key = 0;
      code = ZIA_GetFieldKey(ctx, paramDepth, 1, &key);
      if (!code) code = ZIA_PushFieldFromStruct(ctx, paramDepth, key);
    } else {
      code = ZIA_PickObjects(ctx, paramDepth, 1);
      int64_t n = 0;
      if (!code && (code = ZIA_ExplodeList(ctx, &n)) == ZIA_OK) code = ZIA_MakeList(ctx, n, false, nullptr, 0);
    }
    if (code) return code;
    nStored = 1;
  }
  int64_t storedWords = 0;
  if (nStored && (code = ZIA_GetStackObjectSize(ctx, 0, &storedWords))) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }

  // Compile into half of the free data stack (the compiler's records take the other half).
  const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed;
  const int64_t reserveWords = freeWords / 2;
  int64_t* scratch = ZIADataStack(ctx) + ctx->dataUsed;
  ZIAUnit* codeBuffer = reinterpret_cast<ZIAUnit*>(scratch);
  int64_t codeUnits = 0;
  const int64_t savedFunction = ctx->errorFunction;
  ctx->errorFunction = ZIA_FN_INLINE;
  int64_t module = 0, row = -1;
  const bool deferred = ZIANextRowNamed(ctx, ZIA_READFN_HOOK, &module, &row) != nullptr;
  ctx->dataUsed += reserveWords;
  ZIACompileOptions options;
  options.library = library;
  options.mode = ZIA_COMPILE_INLINE;
  options.deferred = deferred;
  code = ZIACompile(ctx, source, text.length, codeBuffer, ZIAWordsToUnits(reserveWords) - 4, &codeUnits, options);
  ctx->dataUsed -= reserveWords;
  if (code) {
    if (nStored) ZIA_RemoveObjects(ctx, 0, 1);
    if (callForm) {
      ZIA_SetErrorMessage(ctx, ZIA_ERR_INLINE, nullptr, 0, false);
      return ZIA_ERR_INLINE;
    }
    ctx->errorFunction = savedFunction;
    return code;
  }
  ctx->errorFunction = savedFunction;

  // Payload: int16 code length, code, int16 source length, source, padding, then the stored value.
  const int64_t headBytes = 2 + ZIAUnitsToBytes(codeUnits) + 2 + text.length;
  const int64_t payloadWords = ZIABytesToWordsUp(headBytes) + storedWords;
  if (payloadWords + 1 > freeWords) {
    if (nStored) ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  unsigned char* bytes = reinterpret_cast<unsigned char*>(scratch);
  std::memmove(bytes + 2, bytes, size_t(ZIAUnitsToBytes(codeUnits)));
  const int16_t nUnits = int16_t(codeUnits), nSource = int16_t(text.length);
  std::memcpy(bytes, &nUnits, 2);
  std::memcpy(bytes + 2 + ZIAUnitsToBytes(codeUnits), &nSource, 2);
  std::memcpy(bytes + 4 + ZIAUnitsToBytes(codeUnits), source, size_t(text.length));
  std::memset(bytes + headBytes, 0, size_t(ZIAWordsToBytes(ZIABytesToWordsUp(headBytes)) - headBytes));
  if (nStored) ZIA_CopyStackObject(ctx, 0, scratch + ZIABytesToWordsUp(headBytes));

  // The arguments (and the stored value) give way to the object, which takes their place.
  ZIA_RemoveObjects(ctx, 0, nIn + nStored);
  int64_t* at = ZIADataStack(ctx) + ctx->dataUsed;
  std::memmove(at, scratch, size_t(ZIAWordsToBytes(payloadWords)));
  return ZIAReserveObject(ctx, ZIA_KIND_BINARY, payloadWords, ZIA_TAG_INLINE, nullptr);
}

int MS_exist(ZIAContext* ctx, int64_t library, int64_t nIn) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  char name[ZIA_NAME_MAX + 2] = {};
  int64_t length = 0;
  int code = ZIA_GetString(ctx, nIn - 1, name, sizeof name, &length);
  if (code && length <= ZIA_NAME_MAX) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  char kind = 'a';
  if (nIn > 1) {
    char k[4] = {};
    int64_t n = 0;
    if ((code = ZIA_GetString(ctx, 0, k, sizeof k, &n)) && n == 0) return code;
    if (n > 0 && (k[0] == 'v' || k[0] == 'f' || k[0] == 'b')) kind = k[0];
  }
  bool found = false;
  if (length <= ZIA_NAME_MAX && length > 0) {
    if (kind == 'a' || kind == 'v') {
      const int64_t position = ZIAVariableFramePosition(ctx);
      const int64_t nVars = position >= 0 ? ZIAFrameAt(ctx, position)[ZIA_FR_NVARS] : 0;
      // A declared name counts only while it holds a value: `if ~exist('opts', 'var')` before the
      // assignment further down, or after `clear opts`, must answer false.
      for (int64_t v = 0; v < nVars; ++v) {
        const char* var = ZIAGetName(ctx, v);
        if (!var || std::strncmp(var, name, ZIA_NAME_MAX) != 0) continue;
        int64_t* slot = ZIAVarSlot(ctx, v);
        found = slot && ZIASlotValueIndex(ctx, slot) > 0;
        break;
      }
    }
    if (!found && (kind == 'a' || kind == 'f')) {
      const int64_t fn = ZIAGetFunctionIndex(ctx, name, length, nullptr, 0, library, true, nullptr);
      found = fn >= 0 && ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fn));
    }
    if (!found && (kind == 'a' || kind == 'b')) {
      int64_t module = 0, row = -1;
      found = ZIANextRowNamed(ctx, name, &module, &row) != nullptr || ZIAFindBuiltin(name, length) >= 0;
    }
  }
  if ((code = ZIA_RemoveObjects(ctx, 0, nIn))) return code;
  return ZIA_PushBoolean(ctx, found);
}

int MS_str2fun(ZIAContext* ctx, int64_t library) {
  char name[ZIA_NAME_MAX + 1] = {};
  int code = NameArgument(ctx, 0, name, ZIA_ERR_NAME_TOO_LONG);
  if (code) return code;
  if ((code = ZIA_RemoveObjects(ctx, 0, 1))) return code;
  return ZIA_PushFunctionRef(ctx, name, int64_t(std::strlen(name)), library);
}

int MS_eval(ZIAContext* ctx, int64_t library, int64_t nOut) {
  ZIAUnit* units = nullptr;
  int64_t nUnits = 0;
  if (ZIA_GetWString(ctx, 0, &units, &nUnits)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The text's bytes go to the far end of the free data stack, which the compiler is then kept out of; nothing
  // changes until they fit.
  char* bytes = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed);
  const int64_t freeBytes = ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed);
  int64_t length = 0;
  if (!ZIA_CopyStringToBytes(ctx, units, nUnits, true, bytes, freeBytes, &length)) return ZIA_ERR_DATA_OVERFLOW;
  const int64_t textWords = ZIABytesToWordsUp(length + 1);
  if (nOut < 0 && ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  char* text = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataCapacity - textWords);
  std::memmove(text, bytes, size_t(length + 1));
  ZIA_RemoveObjects(ctx, 0, 1);
  if (nOut < 0) {
    const ZIARoomChecked checked;  // room checked above; the code then leaves nothing
    ZIA_PushVoid(ctx);
  }
  ctx->dataCapacity -= textWords;
  const int code = ZIACompileSomeCode(ctx, text, length, nOut < 0 ? 0 : nOut, false, false, library, false, true,
                                      false, true, false, true);
  ctx->dataCapacity += textWords;
  if (code && nOut < 0) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

namespace {
int64_t ResolveFunctionValueService(ZIAContext* ctx, int64_t depth, int64_t library) {
  char name[ZIA_NAME_MAX + 1] = {};
  if (ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_FUNCTION_REF))
    ReferenceName(ctx, depth, name, &library);
  else if (NameArgument(ctx, depth, name, ZIA_ERR_UNDEF_FUN))
    return -1;
  const int64_t key = ZIA_FindKey(ctx, name, -1);
  return key != 0 ? ZIAServicesBound.resolveUserByKey(ctx, key, library) : -1;
}

int FEvalService(ZIAContext* ctx, bool builtinOnly, int64_t library, int64_t nIn, int64_t nOut) {
  return ZIA_FEval(ctx, builtinOnly, library, nIn, nOut, true);
}
}  // namespace

void ZIAInstallFunctionValues() {
  static constexpr ZIAServices kServices = {
      .resolveFunctionValue = &ResolveFunctionValueService,
      .feval = &FEvalService,
      .makeInline = &MS_inline,
      .exist = &MS_exist,
      .str2fun = &MS_str2fun,
      .eval = &MS_eval,
      .objectNarg = &ZIA_GetObjectNarg,
  };
  ZIA_BindServices(kServices);
  static const ZIAApiBinding kApi[] = {
      {ZIA_API_GET_FUNCTION_NARG, reinterpret_cast<ZIAApiFn>(&ZIA_GetFunctionNarg)},
      {ZIA_API_EXEC_UFN_FROM_XFN, reinterpret_cast<ZIAApiFn>(&ZIA_ExecUFnFromXFn)},
  };
  ZIA_BindApiFunctions(kApi);
}
