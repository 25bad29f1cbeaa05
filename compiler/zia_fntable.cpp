// Function-table entries: registration, compilation of registered functions, look-up, source re-reading,
// removal and function references.
#include <algorithm>
#include "compiler/zia_library.h"
#include "compiler/zia_readlib.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_value.h"

namespace {

// Shared by all contexts in the process. Its compile pointer stays null until
// ZIASetFunctionCompiler runs, and until then ZIACompileFunctionSource answers ZIA_ERR_UNDEF_FUN.
ZIAFunctionCompilerRecord gCompiler{nullptr};

// Growth in entries: about a sixteenth of the free space, or 2 when it is nearly full.
constexpr int64_t kGrowthDivisor = 256;
// From 513 free units on, (free - 1) / 256 is at least 2, so the divided growth does not fall
// below kSmallGrowth.
constexpr int64_t kGrowthMinFree = 513;
constexpr int64_t kSmallGrowth = 2;

// A negative length means the text ends at its NUL. Null text counts as empty whatever length
// comes with it.
int64_t ZIANameLength(const char* text, int64_t length) {
  return text ? (length < 0 ? int64_t(std::strlen(text)) : length) : 0;
}

// An entry whose qualifier equals its own name matches under any classKey. With name key 7 and
// class key 0, both the entry (7, qualifier 0) and the entry (7, qualifier 7) match.
bool ZIAEntryMatches(const ZIAFunctionEntry& e, int64_t nameKey, int64_t classKey, bool anyClass, int64_t library,
                     bool privateCounts) {
  return e.kindOrName == nameKey && ZIAFnLibrary(e) == library &&
         (anyClass || e.qualifier == classKey || e.qualifier == nameKey) && (privateCounts || !ZIAFnIsPrivate(e));
}

// Linear scan in which the lowest matching index wins. outClassKey receives the qualifier of the
// entry found, which may differ from the classKey asked for, and is left alone when nothing
// matches.
int64_t ZIAFindInLibrary(ZIAContext* ctx, int64_t nameKey, int64_t classKey, bool anyClass, int64_t library,
                         bool privateCounts, int64_t* outClassKey) {
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (ZIAEntryMatches(e, nameKey, classKey, anyClass, library, privateCounts)) {
      if (outClassKey) *outClassKey = e.qualifier;
      return i;
    }
  }
  return -1;
}

// The use list of a library entry, or null.
int16_t* ZIALibraryUseList(ZIAContext* ctx, int64_t library) {
  if (!ZIAFnIndexValid(ctx, library)) return nullptr;
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, library);
  // For a library entry, position is the offset of its use list in the code area. Zero or a
  // negative value means it has none.
  if (!ZIAFnIsLibrary(e) || e.position <= 0 || e.position >= ctx->codeUsed) return nullptr;
  return ZIAUseListAt(ctx, e.position);
}

// --- Running code ---------------------------------------------------------------------------------------------------

bool ZIAPcAtOrPast(int64_t kind, int64_t byteOffset, int64_t startBytes) {
  return kind == ZIA_AREA_CODE && byteOffset >= startBytes;
}

// True when a frame of the stack at descBase refers to code at or past startUnits: the function it runs, or
// a return, catch or suspend position.
bool ZIAFramesReferPast(ZIAContext* ctx, const int64_t* descBase, int64_t used, int64_t frame, int64_t startUnits) {
  const int64_t startBytes = ZIAUnitsToBytes(startUnits);
  // Walks from the newest frame towards the oldest. A frame whose fixed words would not fit in the
  // used part ends the walk, and guard bounds the number of steps.
  for (int64_t guard = 0; guard <= used && frame >= 0 && frame + ZIA_FRAME_FIXED_WORDS <= used; ++guard) {
    const int64_t* w = descBase + frame;
    const int64_t fn = w[ZIA_FR_FUNCTION];
    if (ZIAFnIndexValid(ctx, fn) && ZIAFnHasCodeOffset(*ZIAFnEntry(ctx, fn)) &&
        ZIAFnEntry(ctx, fn)->position >= startUnits)
      return true;
    if (ZIAPcAtOrPast(w[ZIA_FR_RETURN_KIND], w[ZIA_FR_RETURN_OFFSET], startBytes) ||
        ZIAPcAtOrPast(w[ZIA_FR_CATCH_KIND], w[ZIA_FR_CATCH_OFFSET], startBytes) ||
        ZIAPcAtOrPast(w[ZIA_FR_SUSPEND_KIND], w[ZIA_FR_SUSPEND_OFFSET], startBytes))
      return true;
    // The link is the distance in words down to the caller's frame. Only positive links are
    // followed, so each step moves strictly downwards.
    const int64_t link = w[ZIA_FR_BACK_LINK];
    if (link <= 0) break;
    frame -= link;
  }
  return false;
}

// Thread record words (stacks, current frame, program counter).
constexpr int kThreadDescBase = 0, kThreadDescUsed = 2, kThreadFrame = 3, kThreadPcKind = 10, kThreadPcOffset = 11,
              kThreadNext = 24;

bool ZIAThreadRefersPast(ZIAContext* ctx, const int64_t* w, int64_t startUnits) {
  // Only the low 32 bits of this word hold the area kind, so the upper half is dropped before the
  // comparison.
  const int64_t kind = int32_t(uint32_t(uint64_t(w[kThreadPcKind])));
  if (ZIAPcAtOrPast(kind, w[kThreadPcOffset], ZIAUnitsToBytes(startUnits))) return true;
  // The record keeps its stack base as a byte offset from the context's memory, not as a pointer.
  const int64_t* desc = reinterpret_cast<const int64_t*>(ZIABytes(ctx) + w[kThreadDescBase]);
  return ZIAFramesReferPast(ctx, desc, w[kThreadDescUsed], w[kThreadFrame], startUnits);
}

// True when running code, a frame or a saved thread would be hurt by moving the code from startUnits on.
bool ZIACodeInUseFrom(ZIAContext* ctx, int64_t startUnits) {
  // The context's own program counter and frames describe whatever runs now. Saved threads are
  // checked after them, from their records.
  if (ZIAPcAtOrPast(ctx->pc.areaKind, ctx->pc.offset, ZIAUnitsToBytes(startUnits))) return true;
  if (ZIAFramesReferPast(ctx, ZIADescStack(ctx), ctx->descUsed, ctx->currentFrame, startUnits)) return true;
  // While another thread is current, the main thread's state is kept in mainThread and is not
  // covered by the two checks above.
  if (ctx->currentThread != 0 && ZIAThreadRefersPast(ctx, ctx->mainThread.w, startUnits)) return true;
  int64_t guard = 0;
  // Threads are linked by word offsets into variable memory, and 0 ends the list. guard ends the
  // walk even if the links form a ring.
  for (int64_t t = ctx->threadList; t > 0 && t + kThreadNext < ctx->varSize && guard < ctx->varSize; ++guard) {
    const int64_t* w = ZIAVarMem(ctx) + t;
    // The current thread's record is skipped because its live state is in the context and was
    // checked first.
    if (t != ctx->currentThread && ZIAThreadRefersPast(ctx, w, startUnits)) return true;
    t = w[kThreadNext];
  }
  return false;
}

// Moves the code from `endUnits` to the used length down to `startUnits` and fixes every offset past it.
void ZIARemoveCodeRange(ZIAContext* ctx, int64_t startUnits, int64_t endUnits) {
  // Removing units 100 to 116 with codeUsed at 200 moves 84 units down by 16, turns an entry
  // position of 116 into 100 and leaves codeUsed at 184. The caller must have made sure that
  // nothing running refers to the moved code.
  const int64_t removed = endUnits - startUnits;
  if (removed <= 0) return;
  ZIACalleeCacheFlush(ctx);
  ZIAUnit* code = ZIACodeArea(ctx);
  std::memmove(code + startUnits, code + endUnits, size_t(ZIAUnitsToBytes(ctx->codeUsed - endUnits)));
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    // An entry whose code lies inside the removed range keeps its old position here, so the caller
    // has to reset it, as ZIARemoveUserFnDefinition does.
    if (ZIAFnHasCodeOffset(e) && e.position >= endUnits) e.position -= removed;
  }
  ctx->codeUsed -= removed;
}

// Errors that mean the source is simply absent. ZIA_ResolveUndefinedFunctions notes them and goes
// on with the other functions, while any other error stops it.
bool ZIASourceMissing(int code) {
  return code == ZIA_ERR_SOURCE_NOT_FOUND || code == ZIA_ERR_LIB_NOT_FOUND || code == ZIA_ERR_FILE_NOT_FOUND ||
         code == ZIA_ERR_UNDEF_FUN_OR_VAR;
}

}  // namespace

// --- Shared helpers --------------------------------------------------------------------------------------------------

int64_t ZIAIdentifierLength(const char* text, int64_t length) {
  // Stops at the first character that cannot belong to an identifier, so "foo(x)" gives 3. A
  // negative length gives 0, so callers work out the real length first.
  int64_t n = 0;
  while (n < length && ZIAIsIdentChar(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

int ZIAReportAtLine(ZIAContext* ctx, int code, int64_t line) {
  ZIA_SetErrorMessage(ctx, code, nullptr, 0, false);
  ctx->errorLine = line;
  return code;
}

// out must have room for ZIA_NAME_MAX + 1 bytes. Key 0 or a failed look-up gives an empty string,
// and a longer name is cut at ZIA_NAME_MAX.
int64_t ZIAKeyText(ZIAContext* ctx, int64_t keyId, char* out) {
  const char* chars;
  int64_t n = 0;
  if (keyId == 0 || ZIA_GetKeyName(ctx, keyId, &chars, &n) != ZIA_OK) n = 0;
  if (n > ZIA_NAME_MAX) n = ZIA_NAME_MAX;
  if (n > 0) std::memcpy(out, chars, size_t(n));
  out[n] = 0;
  return n;
}

// Null stands both for a library without a use list and for an empty path. The result points into
// the code area, so it must not be kept across anything that moves code.
const char* ZIALibrarySourcePath(ZIAContext* ctx, int64_t library) {
  const int16_t* list = ZIALibraryUseList(ctx, library);
  if (!list) return nullptr;
  const char* path = ZIAUseListPath(list);
  return path[0] ? path : nullptr;
}

// --- Compiler registration -----------------------------------------------------------------------------------------

void ZIASetFunctionCompiler(ZIAFunctionCompilerFn fn) { gCompiler.compile = fn; }

int ZIACompileFunctionSource(ZIAContext* ctx, int64_t libraryIndex, const char* text, int64_t length,
                             bool stopAtNextDefinition, ZIAUnit* code, int64_t capacityUnits, int64_t* outCodeUnits,
                             int64_t fnIndex, int64_t firstLine) {
  if (!gCompiler.compile) return ZIA_ERR_UNDEF_FUN;
  return gCompiler.compile(ctx, libraryIndex, text, length, stopAtNextDefinition, code, capacityUnits, outCodeUnits,
                           fnIndex, firstLine);
}

// --- Table growth and entries --------------------------------------------------------------------------------------

int ZIAIncreaseUFTMaxEntries(ZIAContext* ctx) {
  // Frames and the program counter hold code offsets while code runs.
  if (ctx->pc.areaKind != ZIA_AREA_NONE) return ZIA_ERR_TOO_MANY_FUNCTIONS;
  // With 4097 free units the table grows by 4096 / 256 = 16 entries, and with 512 or fewer by 2.
  // The growth is counted in entries, so it is turned into units before it is compared with the
  // free space.
  const int64_t free = ZIACodeFreeUnits(ctx);
  const int64_t growth = free >= kGrowthMinFree ? (free - 1) / kGrowthDivisor : kSmallGrowth;
  const int64_t shift = growth * ZIA_FN_ENTRY_UNITS;
  if (free < shift) return ZIA_ERR_TOO_MANY_FUNCTIONS;
  ZIACalleeCacheFlush(ctx);
  // The table sits at the start of the code area and codeUsed counts it too. Growing it therefore
  // means sliding everything behind its capacity up by shift.
  const int64_t tableEnd = ctx->fnTableCapacity * ZIA_FN_ENTRY_UNITS;
  ZIAUnit* code = ZIACodeArea(ctx);
  std::memmove(code + tableEnd + shift, code + tableEnd, size_t(ZIAUnitsToBytes(ctx->codeUsed - tableEnd)));
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    // Stored offsets must follow the slide, or the entries would point into the wrong code.
    if (ZIAFnHasCodeOffset(e)) e.position += shift;
  }
  ctx->codeUsed += shift;
  ctx->fnTableCapacity += growth;
  return ZIA_OK;
}

// With mayGrow false a full table is an error at once, and existing code offsets stay as they are.
// With mayGrow true the call may move all code behind the table.
int ZIAAppendFunctionEntry(ZIAContext* ctx, const ZIAFunctionEntry& entry, bool mayGrow, int64_t* outIndex) {
  if (ctx->fnTableUsed >= ctx->fnTableCapacity && (!mayGrow || ZIAIncreaseUFTMaxEntries(ctx) != ZIA_OK))
    return ZIA_ERR_TOO_MANY_FUNCTIONS;
  ZIACalleeCacheFlush(ctx);
  const int64_t index = ctx->fnTableUsed++;
  *ZIAFnEntry(ctx, index) = entry;
  if (outIndex) *outIndex = index;
  return ZIA_OK;
}

// Registers a function without compiling it. An entry already in `library` gets new flags, an
// entry found in fallbackLibrary is moved over, and otherwise a new one is appended.
int AddUserFunctionHeader(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                          int64_t classLength, int64_t library, bool isPrivate, bool sandboxed, bool hideImpl,
                          int64_t fallbackLibrary, int64_t* outIndex) {
  nameLength = ZIANameLength(name, nameLength);
  classLength = ZIANameLength(className, classLength);
  // classLength is now 0 rather than negative, so the look-ups below search for a function without
  // a class. A null class with a negative length would match every class.
  if (classLength == 0) className = nullptr;
  const int64_t sandboxBit = sandboxed ? ZIA_FN_SANDBOXED : 0;
  ZIACalleeCacheFlush(ctx);  // an entry found below may change its library or privacy

  int64_t index = ZIAGetFunctionIndex(ctx, name, nameLength, className, classLength, library, false, nullptr);
  if (index < 0 && !isPrivate && fallbackLibrary != 0) {
    index = ZIAGetFunctionIndex(ctx, name, nameLength, className, classLength, fallbackLibrary, false, nullptr);
    if (index >= 0) {
      // A sandboxed entry stays sandboxed wherever it moves.
      ZIAFunctionEntry& e = *ZIAFnEntry(ctx, index);
      // Only the attributes are rewritten. The position stays, so code already compiled moves to
      // the new library together with its entry.
      e.attributes = library | sandboxBit | (e.attributes & ZIA_FN_SANDBOXED);
      if (outIndex) *outIndex = index;
      return ZIA_OK;
    }
  }
  if (index >= 0) {
    ZIAFunctionEntry& e = *ZIAFnEntry(ctx, index);
    // The private and hide flags follow the latest declaration, but the sandbox bit is only ever
    // added. Passing sandboxed as false does not lift an earlier mark.
    e.attributes &= ~(ZIA_FN_PRIVATE | ZIA_FN_HIDE_IMPL);
    e.attributes |= (isPrivate ? ZIA_FN_PRIVATE : 0) | (hideImpl ? ZIA_FN_HIDE_IMPL : 0) | sandboxBit;
    if (outIndex) *outIndex = index;
    return ZIA_OK;
  }

  int64_t nameKey = 0, classKey = 0;
  int code = ZIA_AddKey(ctx, name, nameLength, ZIA_NAME_MAX, &nameKey);
  if (!code && className) code = ZIA_AddKey(ctx, className, classLength, ZIA_NAME_MAX, &classKey);
  if (code) return code;
  // ZIA_FN_POS_WANTED makes the next ZIA_ResolveUndefinedFunctions look for the source of this
  // function.
  const ZIAFunctionEntry entry{
      nameKey, library | sandboxBit | (isPrivate ? ZIA_FN_PRIVATE : 0) | (hideImpl ? ZIA_FN_HIDE_IMPL : 0),
      ZIA_FN_POS_WANTED, classKey};
  return ZIAAppendFunctionEntry(ctx, entry, true, outIndex);
}

// --- Compiling ------------------------------------------------------------------------------------------------------

int ZIAAddUserFunctionById(ZIAContext* ctx, int64_t fnIndex, const char* text, int64_t length,
                           bool stopAtNextFunction, int64_t firstLine) {
  if (!ZIAFnIndexValid(ctx, fnIndex) || !ZIAFnIsUserFunction(*ZIAFnEntry(ctx, fnIndex)))
    return ZIA_ERR_UNDEF_FUN_OR_VAR;
  const int64_t nameKey = ZIAFnNameKey(*ZIAFnEntry(ctx, fnIndex));
  // A positive position means that code exists. It has to go through ZIARemoveUserFnDefinition
  // before the function can be compiled again.
  if (ZIAFnEntry(ctx, fnIndex)->position > 0) {
    ZIA_ResetErrorInfo(ctx);
    return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_FUN_ALREADY_DEFINED, -1, nameKey, 0, nullptr);
  }
  // Set before anything can fail: after an error the entry is registered rather than wanted, so
  // resolving without `all` does not try it again.
  ZIAFnEntry(ctx, fnIndex)->position = ZIA_FN_POS_REGISTERED;

  // A re-read source lives in the free descriptor stack, reserved in whole words while the compiler runs.
  const int64_t descUsed = ctx->descUsed;
  if (!text) {
    char* buffer = reinterpret_cast<char*>(ZIADescStack(ctx) + ctx->descUsed);
    int64_t readLength = 0;
    int code = ZIAGetFunctionSourceCode(ctx, fnIndex, buffer, ZIAWordsToBytes(ctx->descCapacity - ctx->descUsed),
                                        &readLength, &firstLine);
    // The buffer was the free descriptor stack, so text that does not fit is reported as a lack of
    // stack.
    if (code == ZIA_ERR_DATA_OVERFLOW) return ZIA_ERR_STACK_OVERFLOW;
    if (code == ZIA_ERR_SOURCE_NOT_FOUND) {
      char name[ZIA_NAME_MAX + 1];
      ZIAKeyText(ctx, nameKey, name);
      return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FUN_OR_VAR, -1, 0, 0, name);
    }
    if (code) return code;
    text = buffer;
    length = readLength;
    // The re-read text starts at this function's header but runs to the end of the source, so the
    // compiler has to stop at the next definition.
    stopAtNextFunction = true;
    // Without this reservation, values pushed during compilation would overwrite the text being
    // compiled.
    ctx->descUsed += ZIABytesToWordsUp(readLength);
  }
  if (length < 0) length = int64_t(std::strlen(text));

  // The code starts at an aligned unit and one unit at the end stays unused. If the alignment were
  // 4 units, codeUsed 101 with 100 units free would give start 104, freeEnd 201 and capacity 96.
  const int64_t start = ZIAAlignCodeUnits(ctx->codeUsed);
  const int64_t freeEnd = ctx->codeUsed + ZIACodeFreeUnits(ctx);
  const int64_t capacity = freeEnd - 1 - start;
  int64_t codeUnits = 0;
  const int64_t library = ZIAFnLibrary(*ZIAFnEntry(ctx, fnIndex));
  int code = ZIA_ERR_CODE_OVERFLOW;
  // Without room for more than the code header the compiler is not called, and the overflow code
  // set above is returned.
  if (capacity > ZIA_CODE_HEADER_UNITS) {
    ctx->errorFunction = fnIndex;  // the compiler's error location
    code = ZIACompileFunctionSource(ctx, library, text, length, stopAtNextFunction, ZIACodeArea(ctx) + start,
                                    capacity, &codeUnits, fnIndex, firstLine);
  }
  ctx->descUsed = descUsed;
  // On failure codeUsed and position have not been touched, so whatever the compiler wrote still
  // counts as free space.
  if (code) return code;
  // Keys interned while compiling take room from the same free space.
  if (codeUnits <= 0 || start + codeUnits > ctx->codeUsed + ZIACodeFreeUnits(ctx)) return ZIA_ERR_CODE_OVERFLOW;

  ZIAFunctionEntry& e = *ZIAFnEntry(ctx, fnIndex);
  ZIAUnit* header = ZIACodeArea(ctx) + start;
  // The entry's flags are copied into the code header. They are read after compiling, so a sandbox
  // mark set by re-reading a remote source above is included.
  if (ZIAFnIsSandboxed(e)) header[0] |= ZIA_CODE_SANDBOXED;
  if (ZIAFnIsHidden(e)) header[0] |= ZIA_CODE_HIDDEN;
  const int64_t end = start + ZIAAlignCodeUnits(codeUnits);
  // The padding behind the code, and below it the gap between the old used end and the aligned
  // start, are zeroed so that no remains of earlier contents stay in the used area.
  std::fill(header + codeUnits, ZIACodeArea(ctx) + end, ZIAUnit(0));
  std::fill(ZIACodeArea(ctx) + ctx->codeUsed, header, ZIAUnit(0));
  // The function counts as compiled from here on. Position and codeUsed change together, as the
  // last step, once nothing can fail any more.
  e.position = start;
  ctx->codeUsed = end;
  return ZIA_OK;
}

int ZIA_AddUserFunction(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                        int64_t classLength, int64_t library, const char* text, int64_t length, int64_t firstLine,
                        bool sandboxed, int64_t* outIndex) {
  // Registers the function as public, without a fallback library, and compiles it at once. If
  // compiling fails the entry stays in the table, and outIndex already holds its index.
  int64_t index = -1;
  int code = AddUserFunctionHeader(ctx, name, nameLength, className, classLength, library, false, sandboxed, false, 0,
                                   &index);
  if (code) return code;
  if (outIndex) *outIndex = index;
  return ZIAAddUserFunctionById(ctx, index, text, length, false, firstLine);
}

// --- Look-up ---------------------------------------------------------------------------------------------------------

int64_t ZIAGetFunctionIndex(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                            int64_t classLength, int64_t library, bool useList, int64_t* outClassKey) {
  if (!name) return -1;
  // The key is only looked up, never added: a name that was never interned cannot have an entry.
  // The name ends at its first non-identifier character, so "sum(x)" searches for "sum".
  const int64_t nameKey = ZIA_FindKey(ctx, name, ZIAIdentifierLength(name, ZIANameLength(name, nameLength)));
  if (nameKey == 0) return -1;
  // A null class with a negative length accepts any class, while a null class with length 0 keeps
  // classKey 0.
  const bool anyClass = !className && classLength < 0;
  int64_t classKey = 0;
  if (className) {
    const int64_t n = ZIANameLength(className, classLength);
    if (n > 0) {
      classKey = ZIA_FindKey(ctx, className, n);
      if (classKey == 0) return -1;
    }
  }
  const bool privateElsewhere = ctx->ignorePrivate != 0;
  // The library itself comes first, with its private functions included. With useList false the
  // search ends here.
  int64_t index = ZIAFindInLibrary(ctx, nameKey, classKey, anyClass, library, true, outClassKey);
  if (index >= 0 || !useList) return index;
  int16_t* list = ZIALibraryUseList(ctx, library);
  if (!list) return -1;
  const int64_t capacity = ZIAUseListCapacity(list);
  if (capacity < 0) return -1;
  const int16_t* items = ZIAUseListItems(list);
  // The slots are searched from the last to the first, so the higher slot wins when two libraries
  // define the same name. With {4, -1, 9} library 9 is searched, the negative slot is passed over,
  // and then 4 is searched.
  for (int64_t i = capacity - 1; i >= 0; --i) {
    if (items[i] < 0) continue;
    // Private functions of another library are found only while ctx->ignorePrivate is set.
    index = ZIAFindInLibrary(ctx, nameKey, classKey, anyClass, items[i], items[i] == library || privateElsewhere,
                             outClassKey);
    if (index >= 0) return index;
  }
  return -1;
}

int64_t ZIAGetFunctionOrMethodIndex(ZIAContext* ctx, const char* text, int64_t length, int64_t library,
                                    int64_t* outClassKey) {
  length = ZIANameLength(text, length);
  const char* colon = text ? static_cast<const char*>(std::memchr(text, ':', size_t(length))) : nullptr;
  if (!colon) return ZIAGetFunctionIndex(ctx, text, length, nullptr, 0, library, true, outClassKey);
  const int64_t classLength = colon - text;
  // A colon that ends the text or stands alone, as in "a:" or "a:b", names nothing.
  if (classLength + 1 >= length || colon[1] != ':') return -1;
  // For "Box::area" the class length is 3, and the method starts at offset 5 with 9 - 3 - 2 = 4
  // characters. "::area" gives an empty class and so searches with class key 0.
  return ZIAGetFunctionIndex(ctx, colon + 2, length - classLength - 2, text, classLength, library, true, outClassKey);
}

// --- Source of a registered function ------------------------------------------------------------------------------

int ZIAGetFunctionSourceCode(ZIAContext* ctx, int64_t fnIndex, char* buffer, int64_t size, int64_t* outLength,
                             int64_t* outFirstLine) {
  *outLength = 0;
  *outFirstLine = 1;
  if (!ZIAFnIndexValid(ctx, fnIndex) || !ZIAFnIsUserFunction(*ZIAFnEntry(ctx, fnIndex)))
    return ZIA_ERR_UNDEF_FUN_OR_VAR;
  // A copy, taken before reading. The sandbox mark further down is therefore written through the
  // table and not to this copy.
  const ZIAFunctionEntry entry = *ZIAFnEntry(ctx, fnIndex);
  const int64_t library = ZIAFnLibrary(entry);
  int64_t length = 0, readerFirstLine = 1;
  bool remote = false;
  int code;
  // A function of library 0 is looked for in a file of its own name. Any other function is looked
  // for in the source of its library.
  if (library == 0) {
    char name[ZIA_NAME_MAX + 1];
    const int64_t n = ZIAKeyText(ctx, entry.kindOrName, name);
    code = ZIA_ReadFile(ctx, name, n, ZIA_FUNCTION_SUFFIXES, false, nullptr, -1, false, false, buffer, size, &length,
                        0, nullptr, &remote);
  } else {
    if (!ZIAFnIndexValid(ctx, library) || !ZIAFnIsLibrary(*ZIAFnEntry(ctx, library)))
      return ZIA_ERR_UNDEF_FUN_OR_VAR;
    char name[ZIA_NAME_MAX + 1];
    const int64_t n = ZIAKeyText(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, library)), name);
    // The kept path lives in the code area, which reading does not touch.
    code = ZIA_ReadFile(ctx, name, n, ZIA_GetSuffixList(ctx, 'l'), true, ZIALibrarySourcePath(ctx, library),
                        ZIA_INCLUDE_DEPTH, true, false, buffer, size, &length, 0, &readerFirstLine, &remote);
  }
  // Code read from a remote place runs sandboxed, whatever was read before or after.
  if (remote) ZIAFnEntry(ctx, fnIndex)->attributes |= ZIA_FN_SANDBOXED;
  // Tested after the mark is set, so a remote read that fails still leaves the entry sandboxed.
  if (code) return code;

  char className[ZIA_NAME_MAX + 1], fnName[ZIA_NAME_MAX + 1];
  const int64_t fnNameLength = ZIAKeyText(ctx, entry.kindOrName, fnName);
  const int64_t classLength = ZIAKeyText(ctx, entry.qualifier, className);
  int64_t pos = -1, line = 1;
  bool isPrivate = false, hide = false;
  for (;;) {
    ZIAFunctionHeader h{};
    code = ZIA_FindNextFunctionHeader(ctx, buffer, length, &pos, &line, &h, &isPrivate, &hide, true, false);
    // The file was read but holds no matching definition. Callers treat this like a missing
    // source.
    if (code == ZIA_ERR_EOF) return ZIA_ERR_SOURCE_NOT_FOUND;
    if (code) return code;
    // A header without a class counts as class length 0, which is also what ZIAKeyText gives for
    // qualifier 0, so plain functions compare equal.
    const int64_t hClassLength = h.className ? h.classLength : 0;
    if (h.nameLength == fnNameLength && std::memcmp(h.name, fnName, size_t(fnNameLength)) == 0 &&
        hClassLength == classLength &&
        (classLength == 0 || std::memcmp(h.className, className, size_t(classLength)) == 0))
      break;
  }
  std::memmove(buffer, buffer + pos, size_t(length - pos));
  *outLength = length - pos;
  *outFirstLine = line + readerFirstLine - 1;
  return ZIA_OK;
}

int ZIA_ResolveUndefinedFunctions(ZIAContext* ctx, bool all) {
  bool missing = false;
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (!ZIAFnIsUserFunction(e) || !(e.position == ZIA_FN_POS_WANTED || (all && e.position == ZIA_FN_POS_REGISTERED)))
      continue;
    // Marked before the source is sought, so a function whose source is missing is not wanted
    // again after each restart of the scan.
    e.position = ZIA_FN_POS_REGISTERED;
    const int64_t descFree = ZIAWordsToBytes(ctx->descCapacity - ctx->descUsed);
    const int64_t dataFree = ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed);
    // The source is read into whichever stack has more free space.
    const bool onDesc = descFree >= dataFree;
    char* buffer =
        reinterpret_cast<char*>(onDesc ? ZIADescStack(ctx) + ctx->descUsed : ZIADataStack(ctx) + ctx->dataUsed);
    int64_t length = 0, firstLine = 1;
    int code = ZIAGetFunctionSourceCode(ctx, i, buffer, onDesc ? descFree : dataFree, &length, &firstLine);
    if (code) {
      if (!ZIASourceMissing(code)) return code;
      missing = true;
      // Each missing function replaces the message, so the last one found missing is the one named
      // when the call returns.
      ZIASetFormattedErrorMessage(ctx, ZIA_ERR_FUN_NOT_FOUND, -1, ZIAFnNameKey(*ZIAFnEntry(ctx, i)), 0, nullptr);
      continue;
    }
    int64_t& used = onDesc ? ctx->descUsed : ctx->dataUsed;
    const int64_t saved = used;
    // Keeps the text in place while ZIAAddUserFunctionById runs. The old level is restored
    // afterwards whether or not compiling worked.
    used += ZIABytesToWordsUp(length);
    code = ZIAAddUserFunctionById(ctx, i, buffer, length, true, firstLine);
    (onDesc ? ctx->descUsed : ctx->dataUsed) = saved;
    if (code) return code;
    i = -1;  // compiling may have wanted more functions
  }
  // A missing function is reported only after the others have had their turn, so everything that
  // could be found is compiled by then.
  return missing ? ZIA_ERR_FUN_NOT_FOUND : ZIA_OK;
}

// --- Removal --------------------------------------------------------------------------------------------------------

int ZIARemoveUserFnDefinition(ZIAContext* ctx, int64_t fnIndex) {
  if (!ZIAFnIndexValid(ctx, fnIndex)) return ZIA_ERR_UNDEF_FUN_OR_VAR;
  const ZIAFunctionEntry entry = *ZIAFnEntry(ctx, fnIndex);
  // A function without code needs no removal and counts as success.
  if (!ZIAFnIsUserFunction(entry) || entry.position <= 0) return ZIA_OK;
  const int64_t start = entry.position;
  // Everything from the function's code on moves: refused while anything running points there.
  if (ZIACodeInUseFrom(ctx, start)) {
    return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_FUN_ALREADY_DEFINED, -1, entry.kindOrName, 0, nullptr);
  }
  // Code lengths are not stored in the entries, so the end is taken as the nearest offset above
  // start held by any other entry, or the used end if there is none.
  int64_t end = ctx->codeUsed;
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (ZIAFnHasCodeOffset(e) && e.position > start && e.position < end) end = e.position;
  }
  // Whole multiples of the alignment go, so that the code after the gap keeps its alignment.
  const int64_t removed = (end - start) & ~(ZIA_CODE_ALIGN_UNITS - 1);
  if (removed > 0) {
    ZIAUnit* code = ZIACodeArea(ctx);
    // The few units left over from the rounding are cleared first, because they move down with the
    // following code and stay in the used area.
    std::fill(code + start + removed, code + end, ZIAUnit(0));
    ZIARemoveCodeRange(ctx, start, start + removed);
  }
  // The entry keeps its name, library and flags, so the function can be compiled again under the
  // same index.
  ZIAFnEntry(ctx, fnIndex)->position = ZIA_FN_POS_REGISTERED;
  return ZIA_OK;
}

int ZIA_RemoveLastUserFunction(ZIAContext* ctx) {
  const int64_t last = ctx->fnTableUsed - 1;
  // Entry 0 is never dropped. If the last entry is not a user function nothing is removed, and the
  // call still succeeds.
  if (last < 1 || !ZIAFnIsUserFunction(*ZIAFnEntry(ctx, last))) return ZIA_OK;
  int code = ZIARemoveUserFnDefinition(ctx, last);
  // When the code is in use the entry stays as well, so no running frame loses its function.
  if (code) return code;
  ctx->fnTableUsed = last;
  // Needed even if no code was moved, because the index just freed may be given to another
  // function.
  ZIACalleeCacheFlush(ctx);
  return ZIA_OK;
}

void ZIA_ClearUserFunctions(ZIAContext* ctx) {
  // Overwrites the positions of the entries being dropped, so none of them keeps an offset into
  // discarded code. Nothing here checks for running code, unlike ZIARemoveUserFnDefinition, so no
  // frame or thread may still refer to code.
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) ZIAFnEntry(ctx, i)->position = ZIA_FN_POS_WANTED;
  *ZIAFnEntry(ctx, 0) = ZIAFunctionEntry{};
  ctx->fnTableUsed = 1;
  // The table keeps its grown capacity, and the used area shrinks to just the table.
  ctx->codeUsed = ctx->fnTableCapacity * ZIA_FN_ENTRY_UNITS;
  ZIACalleeCacheFlush(ctx);
}

// --- Function references ------------------------------------------------------------------------------------------

int ZIA_PushFunctionRef(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library) {
  nameLength = ZIANameLength(name, nameLength);
  if (nameLength <= 0) return ZIA_ERR_NULL_NAME;
  // The length is stored in 16 bits, so the name and its extra bytes together must stay within
  // INT16_MAX. The library index below is limited for the same reason.
  if (nameLength > INT16_MAX - ZIA_FUNCTION_REF_EXTRA_BYTES) return ZIA_ERR_NAME_TOO_LONG;
  if (library < 0 || library > INT16_MAX) return ZIA_ERR_BAD_ARG;
  void* payload = nullptr;
  int code = ZIA_PushBinaryData(ctx, ZIA_TAG_FUNCTION_REF, nameLength + ZIA_FUNCTION_REF_EXTRA_BYTES, &payload);
  if (code) return code;
  auto* bytes = static_cast<char*>(payload);
  // The payload is the length, the library index, the name and a NUL. For "sin" in library 2 the
  // words are 3 and 2, the name starts at byte 4 and the NUL is at byte 7. Whether the function
  // exists is not checked.
  const int16_t words[2] = {int16_t(nameLength), int16_t(library)};
  std::memcpy(bytes, words, sizeof words);
  std::memcpy(bytes + 4, name, size_t(nameLength));
  bytes[4 + nameLength] = 0;
  return ZIA_OK;
}

// The name is not copied: outName points into the payload and is good only as long as the value
// stays where it is.
void ZIAGetFunctionRefName(const void* payload, const char** outName, int64_t* outLength) {
  int16_t n;
  // Copied bytewise, so the payload needs no particular alignment.
  std::memcpy(&n, payload, sizeof n);
  *outName = static_cast<const char*>(payload) + 4;
  *outLength = n;
}
