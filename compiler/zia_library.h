// The function manager: user functions, libraries and their use lists in the function table, the header
// scanner, compilation of registered functions from their re-read source, removal, and function references.
// Lengths of -1 mean NUL-terminated text; every function gives 0 or an error code unless stated.
#pragma once
#include "engine/zia_fntable.h"

// --- The statement compiler, reached through one registered function ----------------------------------------
// Compiles the function whose header starts `text` into `code` (capacity in units) and gives the length in
// units, header included. `stopAtNextDefinition`: a later "function" or "define" header ends the text.
using ZIAFunctionCompilerFn = int (*)(ZIAContext* ctx, int64_t libraryIndex, const char* text, int64_t length,
                                      bool stopAtNextDefinition, ZIAUnit* code, int64_t capacityUnits,
                                      int64_t* outCodeUnits, int64_t fnIndex, int64_t firstLine);
struct ZIAFunctionCompilerRecord {
  ZIAFunctionCompilerFn compile;  // null until the compiler registers itself
};
// Process-wide: the compiler is the same code for every engine. Null unregisters.
void ZIASetFunctionCompiler(ZIAFunctionCompilerFn fn);
// Calls the registered compiler; 121 when none is registered.
int ZIACompileFunctionSource(ZIAContext* ctx, int64_t libraryIndex, const char* text, int64_t length,
                             bool stopAtNextDefinition, ZIAUnit* code, int64_t capacityUnits, int64_t* outCodeUnits,
                             int64_t fnIndex, int64_t firstLine);

// --- Table -----------------------------------------------------------------------------------------------------
// Grows the capacity by moving the code up: 0, or 207 when it cannot (no room, or code is running).
int ZIAIncreaseUFTMaxEntries(ZIAContext* ctx);
// Appends an entry, growing the table when full and `mayGrow` (growth moves every code block): 0 or 207.
int ZIAAppendFunctionEntry(ZIAContext* ctx, const ZIAFunctionEntry& entry, bool mayGrow, int64_t* outIndex);

// Registers (or updates) a function; classes may be null. fallbackLibrary 0 = none.
int AddUserFunctionHeader(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                          int64_t classLength, int64_t library, bool isPrivate, bool sandboxed, bool hideImpl,
                          int64_t fallbackLibrary, int64_t* outIndex);
// Compiles a registered function from `text` (null: re-read its source, stopping at the next header).
int ZIAAddUserFunctionById(ZIAContext* ctx, int64_t fnIndex, const char* text, int64_t length,
                           bool stopAtNextFunction, int64_t firstLine);
// Registers and compiles one function from its whole text. outIndex may be null.
int ZIA_AddUserFunction(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                        int64_t classLength, int64_t library, const char* text, int64_t length, int64_t firstLine,
                        bool sandboxed, int64_t* outIndex);
// Registers and compiles every function of a text; sourcePath may be null.
int ZIA_AddUserFunctions(ZIAContext* ctx, int64_t library, const char* text, int64_t length, const char* sourcePath,
                         int64_t firstLine, bool sandboxed, bool replace, bool statementsAllowed);

// --- Header scanner -----------------------------------------------------------------------------------------------
// One function or definition header found by ZIA_FindNextFunctionHeader; names point into the text.
struct ZIAFunctionHeader {
  const char* name;
  int64_t nameLength;
  const char* className;  // null for a plain function
  int64_t classLength;
};
// From *position (-1: the start) to the next header: 0 and the header, 306 at the end of the text, or a scan
// error (154, 155, 161, 220). *position and *line follow every statement start. The private and hide flags
// belong to the caller and change at "private", "public" and "hideimplementation".
int ZIA_FindNextFunctionHeader(ZIAContext* ctx, const char* text, int64_t length, int64_t* position, int64_t* line,
                               ZIAFunctionHeader* out, bool* isPrivate, bool* hideImpl, bool functionsOnly,
                               bool quiet);

// --- Libraries ------------------------------------------------------------------------------------------------------
int ZIA_ResolveLibrariesInSrc(ZIAContext* ctx, int64_t library, const char* text, int64_t length,
                              const char* sourcePath, int64_t firstLine, bool reload, bool functionsOnly);
int ResolveUse(ZIAContext* ctx, int64_t library, const char* text, int64_t length, const char* sourcePath,
               int64_t line, bool reload, bool markForReading);
// nameLength -1: up to the first character that is not a letter, digit or '_'. Does not grow the table.
int ZIA_AddLibrary(ZIAContext* ctx, const char* name, int64_t nameLength, bool present, int64_t* outIndex);
// Creates or grows a library's use list; *items and *capacity describe it afterwards (items may move).
int ExpandSublibList(ZIAContext* ctx, int64_t library, int16_t** items, int64_t* capacity, const char* sourcePath);

// --- Look-up --------------------------------------------------------------------------------------------------------
// Entry index or -1. className null with classLength < 0 matches any class. outClassKey may be null.
int64_t ZIAGetFunctionIndex(ZIAContext* ctx, const char* name, int64_t nameLength, const char* className,
                            int64_t classLength, int64_t library, bool useList, int64_t* outClassKey);
// Text may be class "::" method; searches the use list.
int64_t ZIAGetFunctionOrMethodIndex(ZIAContext* ctx, const char* text, int64_t length, int64_t library,
                                    int64_t* outClassKey);
// The function's source from its header to the end of its file, at the start of `buffer`. A source that the
// reader reports as remote makes the entry sandboxed for good.
int ZIAGetFunctionSourceCode(ZIAContext* ctx, int64_t fnIndex, char* buffer, int64_t size, int64_t* outLength,
                             int64_t* outFirstLine);
int ZIA_ResolveUndefinedFunctions(ZIAContext* ctx, bool all);

// --- Removal --------------------------------------------------------------------------------------------------------
// Drops a function's code (it compiles again on its next call). 208 while running code, a frame or a thread
// points at or past its code, which the removal would move.
int ZIARemoveUserFnDefinition(ZIAContext* ctx, int64_t fnIndex);
int ZIA_RemoveLastUserFunction(ZIAContext* ctx);
void ZIA_ClearUserFunctions(ZIAContext* ctx);

// --- Function references (binary tag 4) ------------------------------------------------------------------------
// Payload: int16 name length, int16 library index, the name bytes, NUL.
constexpr int64_t ZIA_FUNCTION_REF_EXTRA_BYTES = 5;
int ZIA_PushFunctionRef(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library);
void ZIAGetFunctionRefName(const void* payload, const char** outName, int64_t* outLength);

// --- Shared by the function-manager files ------------------------------------------------------------------------
// Length of the run of letters, digits and '_' at the start of text[0..length).
int64_t ZIAIdentifierLength(const char* text, int64_t length);
// Stores the table message of `code` with `line` as the error line; gives the code.
int ZIAReportAtLine(ZIAContext* ctx, int code, int64_t line);
// Copies a key's name, NUL-terminated, into out (ZIA_NAME_MAX + 1 bytes); empty for no key. Gives its length.
int64_t ZIAKeyText(ZIAContext* ctx, int64_t keyId, char* out);
// The kept source path of a library's use list, or null when it has none or it is empty.
const char* ZIALibrarySourcePath(ZIAContext* ctx, int64_t library);
