// Errors: identifier and message tables, the error location, message blocks in variable memory,
// catching (frame unwinding to a handler) and the display of uncaught errors on descriptor 2.
//
// Every engine function returns 0 or a code. Codes for which ZIAIsMemoryError holds (engine/zia_base.h) ask
// the host to grow the block and retry; an operation failing with one leaves every stack and region as it
// was. Messages live in blocks of variable memory (pending and active); identifiers and texts come from the
// "+errmsgtable" rows. ZIACatch unwinds to the nearest handler. An uncaught error is written on fd 2 with its
// location and a traceback: repeats of one frame folded into a count, and beyond 20 lines the first and last
// 10 with "... n more frames ..." between them.
#pragma once
#include "engine/zia_registry.h"

// One row of an error table. A table may hold a second, later row for a code whose message has placeholders.
struct ZIAErrorEntry {
  int64_t code;            // compared on its low 32 bits
  const char* identifier;  // prefix ":" name
  const char* message;     // null ends the table
};
static_assert(sizeof(ZIAErrorEntry) == 24);
static_assert(offsetof(ZIAErrorEntry, identifier) == 8);
static_assert(offsetof(ZIAErrorEntry, message) == 16);

constexpr int64_t ZIA_STANDARD_ERROR_ROWS = 204;
// The engine's table (204 rows and the terminator).
extern const ZIAErrorEntry standardZIAErrorMsg[ZIA_STANDARD_ERROR_ROWS + 1];
// Used only while no "+errmsgtable" row is registered.
extern const ZIAErrorEntry defaultErrorMsg;
extern const ZIAErrorEntry defaultErrorMsgFmt;

constexpr char ZIA_ERROR_TABLE_HOOK[] = "+errmsgtable";
constexpr int ZIA_ERROR_SYMBOL_MAX = 67;  // characters of the error symbol (68 bytes with the NUL)
constexpr int64_t ZIA_LOCATION_NAME_BYTES = 66;
constexpr int64_t ZIA_DISPLAY_MESSAGE_BYTES = 124;

// A "+errmsgtable" row keeps its table's address in the function field.
inline ZIAXFn ZIAErrorTableRowFn(const ZIAErrorEntry* table) {
  return reinterpret_cast<ZIAXFn>(reinterpret_cast<uintptr_t>(table));
}
inline const ZIAErrorEntry* ZIAErrorTableOf(const ZIAXFnStruct& row) {
  return reinterpret_cast<const ZIAErrorEntry*>(reinterpret_cast<uintptr_t>(row.function));
}

// --- Tables ---------------------------------------------------------------------
// First row with the code in registry order; with preferFormatted the first later row of the same table with
// that code when there is one. Null when no table has it; the default entry when no table is registered.
const ZIAErrorEntry* ZIA_GetErrorMsgEntry(ZIAContext* ctx, int code, bool preferFormatted);
// Code of the first row whose identifier equals the text exactly (length -1: NUL-terminated); 0 when none.
int GetErrorNumFromId(ZIAContext* ctx, const char* identifier, int64_t length);

// --- Location ---------------------------------------------------------------------
// Records code, function and line (line <= 0: the frame's line); with the symbol flag also the symbol, and the
// location becomes the caller's.
void ZIA_SetErrorInfo(ZIAContext* ctx, int code, int64_t line);
void ZIA_ResetErrorInfo(ZIAContext* ctx);
// Writes the location name and the symbol (either buffer may be null); gives the error line.
int64_t ZIA_GetErrorInfo(ZIAContext* ctx, char* name, int64_t nameSize, char* symbol, int64_t symbolSize);
// Copies at most 67 characters (length -1: NUL-terminated); null text clears the symbol.
void ZIA_SetErrorSymbol(ZIAContext* ctx, const char* text, int64_t length);

// --- Messages ---------------------------------------------------------------------
// Frees the pending block; with a code or a message records the location and stores a new pending block
// (message null: the table's). Out of variable memory the message is lost silently. Always 0.
int ZIA_SetErrorMessage(ZIAContext* ctx, int code, const char* message, int64_t length, bool withLocation);
// Builds the message from the code's formatted row: %v variable name, %f name of the function key,
// %s name text, %S its first n characters, %n its leading identifier, %i n, %c the character n, %e the code.
// Gives the code.
int ZIASetFormattedErrorMessage(ZIAContext* ctx, int code, int64_t varIndex, int64_t fnNameKey, int64_t n,
                                const char* name);
// Copies the current or the table message into buffer (at most size - 1 characters and a NUL);
// *outLength (may be null) excludes the NUL.
void ZIA_GetErrorMessage(ZIAContext* ctx, int code, bool activate, char* buffer, int64_t size, int64_t* outLength);
// Frees the active block; the pending block becomes active. Gives the former pending index.
int64_t ZIAActivateErrorMessage(ZIAContext* ctx);
// Frees the pending and the active message blocks: what a saved state keeps never names them.
void ZIAReleaseErrorMessages(ZIAContext* ctx);
// True when no message is pending and the active message was made for `code` (a failed compilation
// activates its formatted message before the caller displays it).
bool ZIAActiveMessageIsFor(ZIAContext* ctx, int code);
// Code for a native function to return: 10 without identifier, else the identifier's table code or its key id
// (or the interning error, e.g. 214). A message of positive length is stored.
int ZIA_ThrowError(ZIAContext* ctx, const char* identifier, int64_t idLength, const char* message, int64_t msgLength);

// --- Built-ins ---------------------------------------------------------------------
// Pushes the identifier of the code as a character row: empty for 0, the key's name for a negative code, the
// first table row's identifier for a positive one (empty when no table has it).
int PushErrorId(ZIAContext* ctx, int code);
// error (warning 0) and warning (1) on the top n values: [identifier,] [format, values...], named
// throwAsCaller and NPrec. Removes the values; gives the code raised (0 for warning and an empty message).
int MS_error(ZIAContext* ctx, int64_t n, int warning);
// rethrow(err[, throwAsCaller=b]): raises the error of the structure's identifier and message fields.
int MS_rethrow(ZIAContext* ctx, int64_t n);
// lasterr ('l': message, with nOut >= 2 also the identifier below it) and lasterror ('L', 'M': a structure
// with fields message and identifier).
int MS_lasterr(ZIAContext* ctx, int64_t nOut, char selector);

// --- Catching -----------------------------------------------------------------------
// True when a frame's handler takes the error; the security flag (403, 404) passes over sandboxed handlers.
// With outPc the frames up to the handler's are unwound and outPc receives the handler's position.
bool ZIACatch(ZIAContext* ctx, bool securityViolation, ZIAProgramCounter* outPc);

// --- Display (descriptor 2) --------------------------------------------------------
// Message, location suffix and symbol. Gives 0 or the first write error. A host that runs named sources
// registers a "+sourcename" hook row: it names the source that defined user function fn (fn < 0 or not a user
// function: the text running at base level), or gives null. While it names one, an error is written as
// "NAME:LINE: message", with " (in FN)" inside a function, and each traceback frame as
// "NAME:LINE: called from FN".
using ZIASourceNameFn = const char* (*)(ZIAContext* ctx, int64_t fn, void* param);
constexpr char ZIA_SOURCE_NAME_HOOK[] = "+sourcename";
int ZIA_DisplayErrorMessage(ZIAContext* ctx, int code, bool activate);
// As above, followed by the traceback of the calling frames.
int ZIA_DisplayErrorMessageWithContext(ZIAContext* ctx, int code);

// --- Function names -----------------------------------------------------------------
// The entry's own name (not terminated): "(none)" for a negative index, "(base)" for an entry without name;
// 121 past the used entries.
int ZIAGetFunctionName(ZIAContext* ctx, int64_t index, const char** outName, int64_t* outLength);
// library "/" ["."] [class "::"] name; "(inline)" for -2, "(none)" for -1. Gives 0 or 121.
int ZIAGetFullFunctionName(ZIAContext* ctx, int64_t index, char* buffer, int64_t size, int64_t* outLength);

// --- Shared by the error routines ---------------------------------------------------
// Appends text to a caller's buffer of `cap` bytes, cutting at cap - 1 characters; Finish adds the NUL.
struct ZIATextOut {
  char* buf;
  int64_t cap;
  int64_t len;

  void Put(const char* s, int64_t n) {
    if (n > cap - 1 - len) n = cap - 1 - len;
    if (n <= 0) return;
    std::memmove(buf + len, s, size_t(n));
    len += n;
  }
  void Put(const char* s) { Put(s, int64_t(std::strlen(s))); }
  void PutChar(char c) { Put(&c, 1); }
  void PutInt(int64_t v);
  void Finish() {
    if (cap > 0) buf[len < cap ? len : cap - 1] = 0;
  }
};

// Qualified name of function-table index `fn` (see ZIAGetFullFunctionName); `noneText` stands for -1. With
// `classFromFrame` the class part is `frameClassKey` (0 = none) instead of the entry's. Gives 0 or 121.
int ZIAPutFunctionLocation(ZIAContext* ctx, int64_t fn, bool classFromFrame, int64_t frameClassKey,
                           const char* noneText, ZIATextOut& out);
// Sets the error symbol to the own name of a frame's function: "(inline)" for -2, empty for no function.
void ZIASetErrorSymbolFromFunction(ZIAContext* ctx, int64_t fn);
