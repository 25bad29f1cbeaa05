// Expression text normaliser and variable names.
//
// ParseExpr copies one expression (or assignment) from source text into a normalised form the expression
// compiler can read character by character: no blanks, comments or continuations; blank-separated elements of
// matrix literals separated by commas, line ends inside them turned into ';'; inline text blocks turned into
// single-quoted strings; an assignment split into its target text and its value text.
#pragma once
#include "engine/zia_base.h"
#include "engine/zia_frame_query.h"

struct ZIAContext;

constexpr int64_t ZIA_MAX_NESTED_BRACKETS = 30;

// Special-name codes of ParseVar.
enum : int {
  ZIA_NAME_PLAIN = 0,
  ZIA_NAME_VARARGIN = 1,
  ZIA_NAME_NAMEDARGIN = 2,
  ZIA_NAME_VARARGOUT = 3,
};

// Normalises the expression at `*pos` (text ends at `end`) into `out` (capBytes bytes).
// With `targetLen` given, an assignment's target text is written first and the expression text starts at the
// next multiple of 8 bytes: at ZIABytesToWordsUp(*targetLen) words, or at 0 when `*targetLen` is 0 (not an
// assignment). `targetCount` (may be null) gets the number of targets, 0 when not an assignment.
// `lineCount` (may be null) counts the line breaks passed.
// The position ends on the top-level ',' or ';' that ended the expression, past the line end that ended it, or
// at the end of the text. On 174 from a ')' with nothing open the outputs and the position (on that ')') are
// valid, as for a normal end; on any other error they are not.
// Errors: 6, 150, 162, 174, 175, 176, 189, 190, and 221 for a second assignment ("a = b = c").
int ParseExpr(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, char* out, int64_t capBytes,
              int64_t* exprLen, int64_t* targetCount, int64_t* targetLen, int64_t* lineCount);

// Byte offset of the expression text in ParseExpr's output for a given target length.
constexpr int64_t ZIAExprTextOffset(int64_t targetLen) { return ZIAWordsToBytes(ZIABytesToWordsUp(targetLen)); }

// A hash of a variable-name table's entries kept beside the table while a text is compiled, so that a lookup
// does not walk the table. Open addressing: each bucket holds slot + 1, 0 when empty. The buckets live in
// room the compiler sets aside (`roomBuckets`, a power of two, 0 for none); the index is built once the table
// has a few names and rebuilt twice as large when it is half full. A table the room cannot cover any more is
// searched entry by entry. Lookups use the index only while it covers every entry (`nIndexed`).
struct ZIANameIndex {
  uint32_t* buckets;
  int64_t nBuckets;     // 0 while not built
  int64_t roomBuckets;
  int64_t nIndexed;
};

// Brings the index up to the first `count` names of the table.
void ZIANameIndexSync(ZIANameIndex* index, const char* names, int64_t count);

// Slot of name[0, nBytes) among the first `count` names of the table, or -1; `index` may be null.
int64_t ZIAFindVarName(const char* names, int64_t count, const ZIANameIndex* index, const char* name,
                       int64_t nBytes);

// Reads the variable name at `*pos` and finds it in, or adds it to, the name table `names` (`*count` entries
// in use, room for `capacity`; a capacity below 1 only looks up). With `allowTilde` a '~' gives slot -1.
// `slot` and `special` may be null; `index` (may be null) is the table's index, kept up to date.
// Errors: 169, 188, 197, 206, 214.
int ParseVar(const char* text, int64_t end, int64_t* pos, char* names, int64_t* count, int64_t capacity,
             bool reuseIsError, bool allowTilde, int64_t* slot, int* special, ZIAContext* ctx,
             ZIANameIndex* index = nullptr);
