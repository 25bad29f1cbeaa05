// Command line, expression lists and statement fragments: compile onto the data stack, push the frame, set
// the program counter. The code is compiled straight into half of the free data stack (the other half is the
// compiler's scratch room) and the reservation is then shrunk to the code's size.
#include "compiler/zia_entry.h"

#include <cstring>

#include "compiler/zia_library.h"
#include "compiler/zia_readlib.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kSlotStep = 16;            // free variable slots asked for by the first compile attempt
constexpr int64_t kDescKeepFreeWords = 1024;  // slots never grow into the last free descriptor words
constexpr int64_t kTextExtraWords = 22;
constexpr ZIAUnit kEndCode = 348;
constexpr ZIAUnit kVariablesOp = 126;

bool ReadFnRowExists(ZIAContext* ctx) {
  int64_t module = 0, row = -1;
  return ZIANextRowNamed(ctx, ZIA_READFN_HOOK, &module, &row) != nullptr;
}

int64_t TextLength(const char* text, int64_t length) { return length < 0 ? int64_t(std::strlen(text)) : length; }

// Fails with `code`: the message becomes active and no code runs.
int GiveUp(ZIAContext* ctx, int code) {
  ZIAActivateErrorMessage(ctx);
  ctx->pc.areaKind = ZIA_AREA_NONE;
  return code;
}

// Drops the base frame's undefined slots, keeping "ans" in slot 0; names move with their slots.
void CompactBaseSlots(int64_t* frame) {
  const int64_t capacity = frame[ZIA_FR_NAMED_SLOTS];
  int64_t* slots = ZIAFrameSlots(frame);
  char* names = reinterpret_cast<char*>(slots + capacity);
  int64_t kept = 0;
  for (int64_t i = 0; i < frame[ZIA_FR_NVARS]; ++i) {
    const bool isAns = i == 0 && std::strncmp(names, "ans", ZIA_VAR_NAME_BYTES) == 0;
    if (slots[i] < 0 && !isAns) continue;
    if (kept != i) {
      slots[kept] = slots[i];
      std::memcpy(names + kept * ZIA_VAR_NAME_BYTES, names + i * ZIA_VAR_NAME_BYTES, ZIA_VAR_NAME_BYTES);
    }
    ++kept;
  }
  for (int64_t i = kept; i < frame[ZIA_FR_NVARS]; ++i) {
    slots[i] = -1;
    std::memset(names + i * ZIA_VAR_NAME_BYTES, 0, ZIA_VAR_NAME_BYTES);
  }
  frame[ZIA_FR_NVARS] = kept;
}

// Gives room for `nUnits` code units at the top of the data stack as an object of kind flags/kind word;
// the code already lies there. The padding units after the code are zeroed.
int PushCodeInPlace(ZIAContext* ctx, int64_t kindFlags, int64_t kindWord, int64_t nBytes) {
  const int64_t nWords = ZIABytesToWordsUp(nBytes);
  unsigned char* start = reinterpret_cast<unsigned char*>(ZIADataStack(ctx) + ctx->dataUsed);
  const int code = ZIAReserveObject(ctx, kindFlags, nWords, kindWord, nullptr);
  if (code) return code;
  std::memset(start + nBytes, 0, size_t(ZIAWordsToBytes(nWords) - nBytes));
  return ZIA_OK;
}

// Points the program counter (data-stack area) at the payload of the top object.
void PointAtTopCode(ZIAContext* ctx) {
  ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, ZIAWordsToBytes(ZIAPayloadIndex(ctx, 0))};
}

}  // namespace

int ZIACompileSomeCode(ZIAContext* ctx, const char* text, int64_t length, int64_t nOut, bool listFlag,
                       bool varsAsResult, int64_t library, bool frameFirst, bool resolve, bool skipReaderCheck,
                       bool ans, bool skipDefinitions, bool returnToCaller) {
  length = TextLength(text, length);
  const int64_t frameOut = varsAsResult ? 1 : nOut;
  ZIAProgramCounter caller = ctx->pc;
  int64_t ownFrame = -1;  // position of the frame pushed before compiling
  auto pushFrame = [&](bool withList) {
    const int code = ZIANewStackFrame(ctx, returnToCaller ? &caller : nullptr, nullptr, library, 0, frameOut, 0,
                                      false, withList, false);
    if (code == ZIA_OK) ownFrame = ctx->currentFrame;
    return code;
  };
  if (frameFirst) {
    const int code = pushFrame(listFlag);
    if (code) return GiveUp(ctx, code);
  }

  const bool deferred = (resolve && !skipReaderCheck) ? ReadFnRowExists(ctx) : true;
  int64_t codeUnits = 0;
  char noNames[ZIA_VAR_NAME_BYTES] = {};
  // Each attempt that runs out of slots doubles the free slots asked for, so a text with many names is
  // compiled a few times, not once per step.
  for (int64_t wanted = kSlotStep;; wanted *= 2) {
    // The variables the code uses: those of the base frame or of the frame-first frame, which may grow, or
    // those of the variable frame, which stay as they are. Eval inside a function sees that function's
    // variables only, and none when it has none.
    // A frame pushed first keeps its own variables even while it has none yet, never its caller's.
    const int64_t varFrame = frameFirst ? ownFrame : ZIAVariableFramePosition(ctx);
    bool mayGrow = false, lastAttempt = false;
    char* names = nullptr;
    int64_t nVars = 0, capacity = 0;
    if (varFrame >= 0) {
      int64_t* frame = ZIAFrameAt(ctx, varFrame);
      const bool isBase = ZIAFrameIsBase(frame);
      mayGrow = (isBase && frame[ZIA_FR_NAMED_SLOTS] > 0) || varFrame == ownFrame;
      // The base frame grows for code that runs in it (a script, the command line, eval from them); a
      // document's handler makes do with the free slots it finds.
      const bool grows = varFrame == ownFrame || ZIAScopeFramePosition(ctx) == varFrame;
      // Code running above the base frame (eval, a suspended script) addresses its slots by index: they are
      // compacted only when nothing runs there.
      if (isBase && !returnToCaller && ctx->currentFrame == varFrame) CompactBaseSlots(frame);
      if (mayGrow) {
        const int64_t missing = wanted - (frame[ZIA_FR_NAMED_SLOTS] - frame[ZIA_FR_NVARS]);
        if (missing > 0 && !(grows && ZIAGrowNamedSlots(ctx, varFrame, missing, kDescKeepFreeWords)))
          lastAttempt = true;
        frame = ZIAFrameAt(ctx, varFrame);
        if (frame[ZIA_FR_NAMED_SLOTS] > 0) frame[ZIA_FR_NAMES] = 0;  // the names follow the slots
        if (frameFirst && ans && frame[ZIA_FR_NVARS] < frame[ZIA_FR_NAMED_SLOTS]) {
          char* n = reinterpret_cast<char*>(ZIAFrameSlots(frame) + frame[ZIA_FR_NAMED_SLOTS]);
          bool hasAns = false;
          for (int64_t i = 0; i < frame[ZIA_FR_NVARS]; ++i)
            hasAns = hasAns || std::strncmp(n + i * ZIA_VAR_NAME_BYTES, "ans", ZIA_VAR_NAME_BYTES) == 0;
          if (!hasAns) {
            int64_t* slots = ZIAFrameSlots(frame);
            std::memmove(slots + 1, slots, size_t(ZIAWordsToBytes(frame[ZIA_FR_NVARS])));
            std::memmove(n + ZIA_VAR_NAME_BYTES, n, size_t(ZIA_VAR_NAME_BYTES * frame[ZIA_FR_NVARS]));
            slots[0] = -1;
            std::memset(n, 0, ZIA_VAR_NAME_BYTES);
            std::memcpy(n, "ans", 3);
            ++frame[ZIA_FR_NVARS];
          }
        }
        names = reinterpret_cast<char*>(ZIAFrameSlots(frame) + frame[ZIA_FR_NAMED_SLOTS]);
        capacity = frame[ZIA_FR_NAMED_SLOTS];
        if (capacity >= ZIA_MAX_VAR_NAMES) lastAttempt = true;  // no slot operand reaches further
      } else {
        names = const_cast<char*>(ZIAGetName(ctx, 0));
        capacity = frame[ZIA_FR_NVARS];
      }
      nVars = frame[ZIA_FR_NVARS];
    } else if (!frameFirst && ZIAInFunctionWithoutVariables(ctx)) {
      names = noNames;  // the function's table: empty, with no room
    }
    if (ctx->descCapacity - ctx->descUsed < length + kTextExtraWords) {
      ZIA_SetErrorMessage(ctx, ZIA_ERR_STACK_OVERFLOW, nullptr, 0, false);
      if (ownFrame >= 0) ZIA_CleanStack(ctx, ownFrame);
      return GiveUp(ctx, ZIA_ERR_STACK_OVERFLOW);
    }
    if (!frameFirst) {
      const int code = pushFrame(false);
      if (code) return GiveUp(ctx, code);
    }

    ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, ZIAWordsToBytes(ctx->dataUsed)};
    ctx->errorFunction = -1;
    const int64_t reserveWords = (ctx->dataCapacity - ctx->dataUsed) / 2;
    ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + ctx->dataUsed);
    ctx->dataUsed += reserveWords;
    int64_t nVarsAfter = nVars;
    ZIACompileOptions options;
    options.library = library;
    options.names = names;
    options.nVars = names ? &nVarsAfter : nullptr;
    options.varCapacity = capacity;
    options.nargoutWanted = varsAsResult ? 0 : nOut;
    options.ans = ans;
    options.deferred = deferred;
    options.skipDefinitions = skipDefinitions;
    int rc = ZIACompile(ctx, text, length, code, ZIAWordsToUnits(reserveWords), &codeUnits, options);
    ctx->dataUsed -= reserveWords;
    if (rc == ZIA_OK) {
      if (varFrame >= 0) ZIAFrameAt(ctx, varFrame)[ZIA_FR_NVARS] = nVarsAfter;
      break;
    }
    // The frame pushed for this attempt goes again (the frame-first one stays for the next attempt).
    if (!frameFirst && ownFrame >= 0) {
      ZIA_CleanStack(ctx, ownFrame);
      ownFrame = -1;
    }
    if (rc == ZIA_ERR_VAR_TABLE_OVERFLOW && mayGrow && !lastAttempt) continue;
    // A new name in a function without variables is the overflow of a function with variables too.
    if (rc == ZIA_ERR_VAR_NOT_FOUND && names == noNames) {
      rc = ZIA_ERR_VAR_TABLE_OVERFLOW;
      ZIA_SetErrorMessage(ctx, rc, nullptr, 0, false);
    }
    if (ownFrame >= 0) ZIA_CleanStack(ctx, ownFrame);
    return GiveUp(ctx, rc);
  }

  ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + ctx->dataUsed);
  if (varsAsResult) {
    if (codeUnits < 1 || code[codeUnits - 1] != kEndCode ||
        ZIAUnitsToBytes(codeUnits + 1) > ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed)) {
      ZIA_SetErrorMessage(ctx, ZIA_ERR_ILLEGAL, nullptr, 0, false);
      ZIA_CleanStack(ctx, ownFrame);
      return GiveUp(ctx, ZIA_ERR_ILLEGAL);
    }
    code[codeUnits - 1] = kVariablesOp;
    code[codeUnits++] = kEndCode;
  }
  int rc = PushCodeInPlace(ctx, ZIA_KIND_BINARY, ZIA_TAG_CODE, ZIAUnitsToBytes(codeUnits));
  if (rc) {
    ZIA_SetErrorMessage(ctx, rc, nullptr, 0, false);
    ZIA_CleanStack(ctx, ownFrame);
    return GiveUp(ctx, rc);
  }
  ZIAFrameAt(ctx, ownFrame)[ZIA_FR_CODE_VALUES] = 1;
  PointAtTopCode(ctx);

  if (resolve) {
    const ZIAProgramCounter pc = ctx->pc;
    rc = ZIA_ResolveUndefinedFunctions(ctx, false);
    if (rc && rc != ZIA_ERR_FUN_NOT_FOUND) {
      ZIA_CleanStack(ctx, ownFrame);
      return GiveUp(ctx, rc);
    }
    ctx->pc = pc;  // compiling functions does not move the data stack
  }
  return ZIA_OK;
}

int ZIA_EvalCmdLineCommand(ZIAContext* ctx, const char* text, int64_t length, bool ans) {
  length = TextLength(text, length);
  constexpr int64_t kBaseLibrary = 0;
  // The debugger does not exist yet: the engine is never suspended, so the statements are compiled for the
  // base library and the definitions go to "_cli".
  int64_t cli = 0;
  int rc = ZIA_AddLibrary(ctx, "_cli", 4, true, &cli);
  if (rc == ZIA_OK) rc = ZIA_ResolveLibrariesInSrc(ctx, cli, text, length, nullptr, 1, false, false);
  if (rc == ZIA_OK) rc = ResolveUse(ctx, kBaseLibrary, text, length, nullptr, 1, false, true);
  if (rc && rc != ZIA_ERR_EXPECTED_FUN_HEADER) {
    ZIA_DisplayErrorMessage(ctx, rc, true);
    return rc;
  }
  rc = ZIA_AddUserFunctions(ctx, cli, text, length, nullptr, 1, false, true, true);
  if (rc == ZIA_ERR_FUN_NOT_FOUND) rc = ZIA_OK;
  if (rc == ZIA_OK) {
    // Command-line functions are visible from the base library once it uses "_cli".
    bool used = false;
    const ZIAFunctionEntry& base = *ZIAFnEntry(ctx, kBaseLibrary);
    if (base.position > 0) {
      int16_t* list = ZIAUseListAt(ctx, base.position);
      for (int64_t i = 0; i < ZIAUseListCapacity(list); ++i) used = used || ZIAUseListItems(list)[i] == cli;
    }
    if (!used && ctx->fnTableUsed > cli) {
      bool cliHasFunctions = false;
      for (int64_t i = 0; i < ctx->fnTableUsed && !cliHasFunctions; ++i) {
        const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
        cliHasFunctions = ZIAFnIsUserFunction(e) && ZIAFnLibrary(e) == cli;
      }
      if (cliHasFunctions) rc = ResolveUse(ctx, kBaseLibrary, "use _cli", -1, nullptr, 1, false, true);
    }
  }
  if (rc) {
    if (ctx->pendingMessage < 0) {
      char message[ZIA_DISPLAY_MESSAGE_BYTES + 1];
      ZIA_GetErrorMessage(ctx, rc, false, message, sizeof message, nullptr);
      ZIA_SetErrorMessage(ctx, rc, message, -1, false);
    }
    ZIA_DisplayErrorMessage(ctx, rc, true);
    return rc;
  }

  rc = ZIACompileSomeCode(ctx, text, length, 0, false, false, kBaseLibrary, false, true, false, ans, true, false);
  if (rc && rc != ZIA_COME_BACK) {
    if (ctx->errorLine < 0) ZIA_SetErrorInfo(ctx, rc, 0);
    ZIA_CleanStack(ctx, 0);
    if (rc == ZIA_SUSPENDED) return rc;
    // A compile error's formatted message is already active: show it rather than the table's text. Otherwise
    // the table's text becomes the message here; setting it takes the location from the (now empty) frame
    // stack, so the compiler's location is put back.
    if (!ZIAActiveMessageIsFor(ctx, rc)) {
      const int64_t line = ctx->errorLine, function = ctx->errorFunction;
      ZIA_SetErrorMessage(ctx, rc, nullptr, 0, false);
      ZIAActivateErrorMessage(ctx);
      ctx->errorLine = line;
      ctx->errorFunction = function;
    }
    ZIA_DisplayErrorMessage(ctx, rc, false);
    ZIA_CleanStack(ctx, 0);
    return rc;
  }
  ctx->errorCode = 0;
  return ZIA_COME_BACK;
}

int ZIA_CompileListOfExpressions(ZIAContext* ctx, const char* text, int64_t length, int64_t* outCount) {
  length = TextLength(text, length);
  const int64_t varFrame = ZIAVariableFramePosition(ctx);
  int64_t nVars = 0;
  char* names = nullptr;
  if (varFrame >= 0) {
    nVars = ZIAFrameAt(ctx, varFrame)[ZIA_FR_NVARS];
    names = nVars > 0 ? const_cast<char*>(ZIAGetName(ctx, 0)) : nullptr;
    if (!names) nVars = 0;
  }
  if (ctx->descCapacity - ctx->descUsed < length + kTextExtraWords) return GiveUp(ctx, ZIA_ERR_STACK_OVERFLOW);
  int rc = ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 0, false, false, false);
  if (rc) return GiveUp(ctx, rc);

  ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 0, {}, ZIAWordsToBytes(ctx->dataUsed)};
  ctx->errorFunction = -1;
  const int64_t reserveWords = (ctx->dataCapacity - ctx->dataUsed) / 2;
  ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + ctx->dataUsed);
  ctx->dataUsed += reserveWords;
  int64_t codeUnits = 0, nExpressions = 0, nVarsAfter = nVars;
  // The list may not create variables: the table's capacity is its present size.
  ZIACompileOptions options;
  options.names = names;
  options.nVars = names ? &nVarsAfter : nullptr;
  options.varCapacity = nVars;
  options.nargoutWanted = 1;
  options.nExpressions = &nExpressions;
  options.deferred = ReadFnRowExists(ctx);
  rc = ZIACompile(ctx, text, length, code, ZIAWordsToUnits(reserveWords), &codeUnits, options);
  ctx->dataUsed -= reserveWords;
  if (rc == ZIA_OK) {
    // Plain real row whose payload words are the instruction words.
    rc = PushCodeInPlace(ctx, 0, ZIABytesToWordsUp(ZIAUnitsToBytes(codeUnits)), ZIAUnitsToBytes(codeUnits));
    if (rc) ZIA_SetErrorMessage(ctx, rc, nullptr, 0, false);
  }
  if (rc) {
    ctx->errorFunction = -1;
    ctx->errorLine = -1;
    ZIA_RemoveCompiledExpression(ctx);
    return GiveUp(ctx, rc);
  }
  int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
  frame[ZIA_FR_CODE_VALUES] = 1;
  frame[ZIA_FR_NOUT_REQUESTED] = nExpressions;
  PointAtTopCode(ctx);
  if (outCount) *outCount = nExpressions;
  return ZIA_OK;
}

int ZIA_RemoveCompiledExpression(ZIAContext* ctx) {
  if (ctx->currentFrame >= 0) ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_NOUT_REQUESTED] = 0;
  return ZIARemoveStackFrame(ctx);
}

int ZIA_CompileCodeFragment(ZIAContext* ctx, const char* text, int64_t length, int64_t library, int64_t nOut) {
  length = TextLength(text, length);
  if (ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  // Compiled one word above the object's start (the compiler wants an 8-byte boundary), then moved down to
  // follow the 2-byte length word.
  const int64_t start = ctx->dataUsed;
  const int64_t reserveWords = (ctx->dataCapacity - ctx->dataUsed) / 2;
  if (reserveWords < 2) return ZIA_ERR_DATA_OVERFLOW;
  ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + start + 1);
  ctx->dataUsed += reserveWords;
  ctx->errorFunction = ZIA_FN_INLINE;
  int64_t codeUnits = 0;
  ZIACompileOptions options;
  options.library = library;
  options.mode = ZIA_COMPILE_FRAGMENT;
  options.nargoutWanted = nOut;
  options.deferred = true;
  int rc = ZIACompile(ctx, text, length, code, ZIAWordsToUnits(reserveWords - 1), &codeUnits, options);
  ctx->dataUsed = start;
  if (rc) return rc;
  // The fragment keeps no source, but the room check counts it as the object would with it.
  const int64_t need = (codeUnits + 8) / 4 + length / 8;
  if (need > ctx->dataCapacity - ctx->dataUsed) return ZIA_ERR_DATA_OVERFLOW;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(ZIADataStack(ctx) + start);
  std::memmove(bytes + 2, code, size_t(ZIAUnitsToBytes(codeUnits)));
  const int16_t n = int16_t(codeUnits), zero = 0;
  std::memcpy(bytes, &n, 2);
  std::memcpy(bytes + 2 + ZIAUnitsToBytes(codeUnits), &zero, 2);
  return PushCodeInPlace(ctx, ZIA_KIND_BINARY, ZIA_TAG_INLINE, ZIAUnitsToBytes(codeUnits) + 4);
}
