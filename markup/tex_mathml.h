// TeX math notation to MathML presentation markup. The converter allocates nothing: the caller lends one work
// area of 32-bit words that holds the converter's state, its stack of open records, the parse tree and the
// output. Characters come through a reader callback, one code point per call; the tree goes to a writer callback
// as open, child and close events, and the writer appends 32-bit output units behind the records.
//
// Calling order: STPParse with a reader and a writer, then, on 0, STPGetUtf8 on the same work area (once).
#pragma once
#include <cstddef>
#include <cstdint>

// Reads one code point at *position of the source and advances *position. Returns false at the end, and also on
// malformed input after advancing the position (the converter refuses the formula then).
using STPReaderFn = bool (*)(const void* source, int32_t length, int32_t* position, uint32_t* codePoint);

// One event of the tree. phase 0 opens a record, 1 and 2 come before and after child number childIndex (in
// writing order), 3 closes it; phase 5 is an argument slot left empty. The writer stores output units at
// destination[*written] on, advancing *written (0 on entry), and never beyond `room` units.
using STPWriterFn = int32_t (*)(int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex,
                                const uint32_t* codePoints, int32_t n, int32_t font, bool sameColour,
                                uint32_t colour, uint32_t* destination, int32_t room, int32_t* written,
                                void* userData);

// The head of the work area; the area must be 8-byte aligned and at least 256 words long. Behind the head come
// the size stack ((N - 24) / 8 entries) and the record area (the last N - N/8 - 21 words).
struct STPWorkspace {
  const void* source;
  int32_t sourceLength;  // negative: the source ends at a zero unit
  int32_t position;      // the reader's position, in the source's units
  STPReaderFn reader;
  STPWriterFn writer;
  void* userData;
  int32_t outputCount;  // output units written behind the records in use
  uint32_t flags;
  uint32_t* sizeStack;  // sizes of the open records, the last one on top
  int32_t sizeStackCapacity;
  int32_t depth;
  uint32_t* recordArea;
  int32_t recordCapacity;  // words
  int32_t recordsUsed;     // words
  int32_t expectOperand;   // 1 at the start and after an operator, 0 after a completed operand
  int32_t scriptPending;   // the last operand was a script with a one-token argument
  int32_t font;            // 0 none, 1 roman, 2 bold, 3 italic
  uint32_t colour;         // 0xRRGGBBAA, 255 (opaque black) at the start
};
static_assert(offsetof(STPWorkspace, reader) == 16 && offsetof(STPWorkspace, outputCount) == 40);
static_assert(offsetof(STPWorkspace, sizeStack) == 48 && offsetof(STPWorkspace, recordArea) == 64);
static_assert(offsetof(STPWorkspace, recordsUsed) == 76 && offsetof(STPWorkspace, colour) == 92);
static_assert(sizeof(STPWorkspace) == 24 * 4);

// Conversion flags.
enum : uint32_t {
  STP_DOLLAR = 1,         // "$" delimiters are accepted
  STP_ROOT_BASE_FIRST = 2,  // an \root writes its radicand before its index
  STP_SUB_BEFORE_SUP = 4,   // a sub-and-superscript writes base, subscript, superscript
  STP_INLINE = 8,           // function names such as \lim take their limits as scripts
  STP_DISPLAY = 7,
};

// Record kinds, the low five bits of a record's info word; they select the writer's template.
enum : int32_t {
  STP_KIND_INFIX = 0,
  STP_KIND_RELATION = 1,
  STP_KIND_ACCENT = 2,
  STP_KIND_LARGE_OP = 3,
  STP_KIND_PREFIX = 4,
  STP_KIND_FUNCTION = 5,
  STP_KIND_FUNCTION_BASE = 6,
  STP_KIND_PAREN_GROUP = 7,
  STP_KIND_PAREN = 8,
  STP_KIND_LEFT_GROUP = 9,
  STP_KIND_DELIMITER = 10,
  STP_KIND_MATRIX = 11,
  STP_KIND_IDENTIFIER = 12,
  STP_KIND_NUMBER = 13,
  STP_KIND_TEXT = 14,
  STP_KIND_SPACE_BETWEEN = 15,
  STP_KIND_SPACE_OPERAND = 16,
  STP_KIND_ENVIRONMENT = 17,
  STP_KIND_PARAMETER = 18,
  STP_KIND_STRUCTURE = 19,
};

// Internal codes: the command codes run from 0xE000 (\atop) to 0xE053 (\end), in the converter's table of
// control sequences; the structural codes follow.
enum : uint32_t {
  STP_CODE_ATOP = 0xE000,
  STP_CODE_MATRIX = 0xE009,
  STP_CODE_BMATRIX = 0xE002,
  STP_CODE_BBMATRIX = 0xE003,
  STP_CODE_OVER = 0xE00E,
  STP_CODE_OVERSET = 0xE00F,
  STP_CODE_PMATRIX = 0xE010,
  STP_CODE_ROOT = 0xE013,
  STP_CODE_UNDERSET = 0xE016,
  STP_CODE_VMATRIX = 0xE017,
  STP_CODE_VVMATRIX = 0xE018,
  STP_CODE_ACUTE = 0xE041,
  STP_CODE_PHANTOM = 0xE04B,
  STP_CODE_SQRT = 0xE04C,
  STP_CODE_WIDETILDE = 0xE051,
  STP_CODE_NONE = 0xE054,
  STP_CODE_BRACE_GROUP = 0xE055,
  STP_CODE_ARG_GROUP = 0xE056,
  STP_CODE_INVISIBLE_TIMES = 0xE057,
  STP_CODE_APPLY = 0xE058,
  STP_CODE_ROW = 0xE059,
  STP_CODE_CELL = 0xE05A,
  STP_CODE_SUP = 0xE05B,
  STP_CODE_SUB = 0xE05C,
  STP_CODE_SUBSUP = 0xE05D,
  STP_CODE_OVER_SCRIPT = 0xE05F,
  STP_CODE_UNDER_SCRIPT = 0xE060,
  STP_CODE_UNDEROVER = 0xE061,
  STP_CODE_THIN_SPACE = 0xE062,  // \, then \! \: \; \quad \qquad up to 0xE067
};

// Converts one formula; with a writer, writes it (outputCount units at recordArea + recordsUsed). Returns 0 or an
// error code of STPErrorMsg.
int32_t STPParse(const void* source, int32_t length, STPReaderFn reader, STPWriterFn writer, void* userData,
                 uint32_t flags, uint32_t* workspace, int32_t words);

// The readers: UTF-8 bytes and 16-bit units. A negative length ends the source at a zero unit.
bool STPGetSourceCharUtf8(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);
bool STPGetSourceCharUTF16(const void* units, int32_t count, int32_t* position, uint32_t* codePoint);

// The output as zero-terminated UTF-8 behind the output units; *length excludes the zero.
int32_t STPGetUtf8(uint32_t* workspace, const char** text, int32_t* length);

// The text of an error code ("???" for an unknown one).
const char* STPErrorMsg(int32_t code);

// The MathML writer: one template row per record form. Returns 0, 32 (no room) or 33 (no form for the record).
int32_t STPWriteMathML(int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex,
                       const uint32_t* codePoints, int32_t n, int32_t font, bool sameColour, uint32_t colour,
                       uint32_t* destination, int32_t room, int32_t* written, void* userData);

// Expands one writer template: "%c" colour attribute, "%f" font attribute, "$" the escaped code points, "%" and any
// other letter the substitution routine. Returns 0 or 32.
using STPSubstFn = int32_t (*)(char16_t letter, const uint32_t* codePoints, int32_t n, int32_t font,
                               bool sameColour, uint32_t colour, uint32_t* destination, int32_t room,
                               int32_t* written);
int32_t printString8Subst(const char16_t* templ, const uint32_t* codePoints, int32_t n, int32_t font,
                          bool sameColour, uint32_t colour, STPSubstFn routine, uint32_t* destination,
                          int32_t room, int32_t* written);
// The environment's routine: "%B" opens the table with its column alignment, "%E" closes it.
int32_t substEnv(char16_t letter, const uint32_t* codePoints, int32_t n, int32_t font, bool sameColour,
                 uint32_t colour, uint32_t* destination, int32_t room, int32_t* written);
