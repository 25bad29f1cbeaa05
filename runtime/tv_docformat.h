// The document text format: lexical rules (blanks, comments, continuations, strings, blocks, expression
// extents), the statements, and the library records they write at the end of region 2.
//
// A record: kind, size in words (both included), payload. A string or block item: the byte length n, the
// bytes, a NUL and zero bytes up to the next word: 1 + (n + 8) / 8 words. Offsets kept in records are word
// offsets from the document's file-header record.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Record kinds.
enum TVRecordKind : int64_t {
  TV_REC_FILE_HEADER = 1,
  TV_REC_TITLE = 2,
  TV_REC_VERSION = 3,
  TV_REC_HELP = 5,
  TV_REC_PATH = 6,
  TV_REC_USERINTERFACE = 7,
  TV_REC_INIT = 8,
  TV_REC_RESTORE = 9,
  TV_REC_BEFOREDUMP = 10,
  TV_REC_TERMINATE = 11,
  TV_REC_INPUT = 12,
  TV_REC_OUTPUT = 13,
  TV_REC_DOCOPEN = 14,
  TV_REC_DOCSAVE = 15,
  TV_REC_BEGINLANGUAGE = 16,
  TV_REC_LANGUAGE_ALIAS = 17,
  TV_REC_ENDLANGUAGE = 18,
  TV_REC_IMPORT = 19,
  TV_REC_EXPORT = 20,
  TV_REC_MAKE = 21,
  TV_REC_PUBLICHANDLER = 22,
  TV_REC_HEADER = 23,
  TV_REC_MENU = 24,
  TV_REC_ENABLE = 25,
  TV_REC_CHECKMARK = 26,
  TV_REC_BEGINMENU = 27,
  TV_REC_ENDMENU = 28,
  TV_REC_BEGINSUBMENU = 29,
  TV_REC_ENDSUBMENU = 30,
  TV_REC_FIGURE = 31,
  TV_REC_SEPARATOR = 32,
  TV_REC_MOUSEDOWN = 33,
  TV_REC_MOUSEDRAG = 34,
  TV_REC_MOUSEDRAGCONT = 35,
  TV_REC_MOUSEUP = 36,
  TV_REC_MOUSEDOUBLECLICK = 37,
  TV_REC_MOUSEOVER = 38,
  TV_REC_MOUSEOUT = 39,
  TV_REC_MOUSESCROLL = 40,
  TV_REC_DRAGIN = 41,
  TV_REC_DRAGOUT = 42,
  TV_REC_DRAW = 43,
  TV_REC_FIGHANDLER = 44,
  TV_REC_RESIZE = 45,
  TV_REC_WATCH = 46,
  TV_REC_KEYDOWN = 47,
  TV_REC_IDLE = 48,
  TV_REC_DEFINE = 49,
  TV_REC_EMBEDDEDFILE = 50,
  TV_REC_KEPT_SOURCE = 51,
  TV_REC_DATA = 52,
  TV_REC_USE = 53,
  TV_REC_EXTENSION = 54,
  TV_REC_KEPT_SCRIPT = 55,
};
constexpr int64_t TV_FILE_HEADER_WORDS = 8;
constexpr int64_t TV_FILE_NAME_BYTES = 32;  // up to 31 bytes and a NUL
constexpr int64_t TV_USERINTERFACE_WORDS = 7;
constexpr int64_t TV_DEFINE_TEXT_BYTES = 62;

// Words of a string item of n bytes.
constexpr int64_t TVStringItemWords(int64_t nBytes) { return 1 + (nBytes + 8) / 8; }

// --- Lexical layer ----------------------------------------------------------------------------------------
struct TVDocCursor {
  const char* text;
  int64_t length;
  int64_t pos;
  int64_t line;  // from 1; 0 or less: lines are not counted
};

enum TVSkipResult : int { TV_SKIP_SAME_LINE = 0, TV_SKIP_LINE_END = 1, TV_SKIP_END = 2 };
// Skips blanks, comments and "..." continuations. crossLines: line ends too, the result telling whether one
// was crossed (TV_SKIP_LINE_END) or the text ended; otherwise it stops before the first line end that is not
// continued (TV_SKIP_LINE_END) or at the end of the text (TV_SKIP_END).
TVSkipResult TVSkipBlanks(TVDocCursor* c, bool crossLines);
// The extent of an expression from the cursor: to the line end or ";" outside brackets (parenthesized: the
// text must begin with "(" and ends after the matching ")"). 10013 when the text ends inside brackets or a
// parenthesized expression does not begin with "(".
int TVSkipExpr(TVDocCursor* c, bool parenthesized);
// A string after blanks, comments or line ends: 10020 without the opening quote, 10022 when a line end or
// the end of the text comes first.
int TVReadString(TVDocCursor* c, int64_t* outStart, int64_t* outLength);
// A block "{@ ... @}" after blanks, comments or line ends: 10018 without "{@", 10019 without "@}".
int TVReadBlock(TVDocCursor* c, int64_t* outStart, int64_t* outLength);
// A name ([A-Za-z_][A-Za-z0-9_]*) at the cursor; false (cursor unchanged) when none.
bool TVReadName(TVDocCursor* c, int64_t* outStart, int64_t* outLength);
// Keyword `word` at the cursor, not followed by a letter or a digit; advances past it.
bool TVMatchWord(TVDocCursor* c, const char* word);
// The "charset=" comment line among the first two lines: its byte range, line end included; false if none.
bool TVFindCharsetLine(const char* text, int64_t length, int64_t* outStart, int64_t* outEnd);

// --- Records --------------------------------------------------------------------------------------------
// Region 2 as 64-bit words, with the runtime's used-word count.
inline int64_t* TVLibWords(TV_struct* c) { return reinterpret_cast<int64_t*>(TVRegionStart(c, TV_REGION_LIB)); }
inline int64_t TVLibCapacityWords(const TV_struct* c) { return c->libAreaSize / 8; }
// Appends to the record region: 10006 when it is full (nothing written then).
int TVLibAppendWord(TV_struct* c, int64_t word);
int TVLibAppendString(TV_struct* c, const char* bytes, int64_t nBytes);
// Opens a record of `kind` (its size is written by TVLibEndRecord) and gives its word index.
int TVLibBeginRecord(TV_struct* c, int64_t kind, int64_t* outIndex);
void TVLibEndRecord(TV_struct* c, int64_t index);
// Text of a string or block item at word index `item`.
const char* TVLibItemText(TV_struct* c, int64_t item, int64_t* outLength);

// --- Statements -----------------------------------------------------------------------------------------
// Writes a handler item for the declaration at *pos at the region's end, advancing it (the handler
// declaration parser and compiler). usesVariables (may be null) tells whether the expression reads variables.
using TVHandlerDeclFn = int (*)(TV_struct* ctx, int64_t instance, int64_t header, int64_t library,
                                const char* text, int64_t length, int64_t* pos, int64_t* line, bool implicit,
                                int64_t kind, bool* usesVariables);
// The handler declaration parser and compiler (tv_handlers.cpp): parses the outputs, compiles the expression
// into the document's library and writes the handler item.
int DecodeFunctionDecl(TV_struct* ctx, int64_t instance, int64_t header, int64_t library, const char* text,
                       int64_t length, int64_t* pos, int64_t* line, bool implicit, int64_t kind,
                       bool* usesVariables);
// Compiles a text of the language into the document's library ("define" constants, "use", functions blocks).
using TVCompileTextFn = int (*)(void* data, const char* text, int64_t length, int64_t firstLine);

struct TVDocParser {
  TV_struct* ctx;
  int64_t instance;  // owner of the declared variables (its variable group must exist)
  int64_t header;    // word index of the document's file-header record
  int64_t library;   // the document's engine library, handed to the handler parser
  TVDocCursor cursor;
  bool implicit;           // "variable _implicit" in force
  int64_t defineCounter;   // the last "_auto" value
  int64_t elementId;       // element id of the last mouse handler (-1 none)
  bool elementIdGiven;     // ... given explicitly
  TVHandlerDeclFn decodeHandler;  // DecodeFunctionDecl unless a caller installs another
  TVCompileTextFn compileText;    // null: texts are not compiled
  void* compileData;
};

// A parser for the document whose file header is at word `header`, reading `text`.
TVDocParser TVMakeDocParser(TV_struct* ctx, int64_t instance, int64_t header, const char* text, int64_t length);
// Skips what lies between statements; false at the end of the text.
bool TVNextStatement(TVDocParser* p);
// The keyword at the cursor (not advancing); false when the statement starts with none.
bool TVPeekKeyword(const TVDocParser* p, const char** outWord);
// Parses the statement at the cursor and writes its records; 0 or a code (the cursor's line is where it
// happened). 10014 / 10016 when the statement starts with no keyword.
int TVParseStatement(TVDocParser* p);
// Writes the file header {1, 8, instance, 0, name} at the region's end.
int TVWriteFileHeader(TV_struct* ctx, int64_t instance, const char* name, int64_t nameLength, int64_t* outIndex);
// Parses every statement of the text after a file header it writes; on failure the region's used count is
// set back (the records before it untouched) and *outLine holds the line of the failure.
int TVParseDocument(TVDocParser* p, const char* name, int64_t* outLine);
