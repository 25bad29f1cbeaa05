// Formatted text output: the printf engine and the sprintf and fprintf built-ins.
//
// The arguments are arrays whose elements are consumed one by one in storage order, across argument
// boundaries; the format is applied again while elements remain. Real conversions default to the precision
// NPrec (4), and k K n N P are extra real styles. Numbers are written by the ZIU formatters. The text is built
// as 16-bit units in the free data space behind a provisional string; nothing allocates.
#pragma once
#include "engine/zia_value.h"

// Where the printf engine is in its arguments. Depths count among the arguments alone (0 = the last one);
// the output reservation above them is allowed for by depthOffset.
struct LLSCursor {
  int64_t argIndex;      // depth of the next argument to fetch; below 0 when none is left
  int64_t depthOffset;   // objects pushed above the arguments (the output reservation)
  int64_t count;         // elements of the current argument
  int64_t index;         // next element of the current argument
  int64_t elementType;   // ZIAElementType of the current argument
  const void* data;      // its elements (real parts first); stays put while the engine runs
  bool consumed;         // an element was taken during the current pass over the format
};

// One element as the conversions read it.
struct LLSNumber {
  double real;       // the value as a double
  int64_t bits;      // integer form: the exact value of 64-bit integer types, else real rounded half up
  bool exact64;      // the element is of a 64-bit integer type (bits holds it exactly)
  bool isUnsigned;   // ... of type uint64
};

// Fetches the argument at the cursor's index and moves the index down; named arguments (a key object with
// its value) are passed over. 29 when no argument is left, 46 for one that is not a numeric, char or
// logical array (a plain double matrix gives its real parts).
int LLSGetNextArg(ZIAContext* ctx, LLSCursor* cur);
// Takes the next element, fetching arguments while the current one is exhausted (empty ones are skipped);
// sets the consumed flag. 29 or 46 from LLSGetNextArg.
int LLSGetNextNumber(ZIAContext* ctx, LLSCursor* cur, LLSNumber* out);

// Formats the top n values: the format (a char array, the deepest of them that is not a named argument)
// and its arguments. precision is the default precision of the real conversions (clamped to 0..255).
// forFile writes every LF as the end-of-line sequence of the "+write" row that serves fd 1. On success the
// 1-by-len char row is pushed above the n values (they stay), or, when outBytes is given, the row is
// converted to bytes in the engine's byte encoding and removed again: *outBytes then points at the bytes in
// the free data space just above the stack top (valid until the next push) and *outLength counts them.
// 125 for n <= 0, 46 for a format that is not a char array, 1 or 3 when the text does not fit, 46 for an
// argument of a "*" width or precision that is not an array. On error the stacks are unchanged.
int LLSprintf(ZIAContext* ctx, int64_t n, int64_t precision, bool forFile, char** outBytes, int64_t* outLength);

// sprintf(format, args..., NPrec=p): the n inputs are replaced by the char row.
int MS_sprintf(ZIAContext* ctx, int64_t nIn);
// fprintf([fd,] format, args..., fd=f, NPrec=p): writes the bytes with ZIA_Write. With nOut >= 1 the byte
// count is the result, with nOut < 0 a void value is pushed, with 0 nothing.
int MS_fprintf(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Sorts the top n values (the first argument deepest) into named and positional arguments. keyIds lists
// the names a built-in takes (0 entries match nothing): valueDepths[k] receives the depth of the value of
// keyIds[k], or -1. The depths of the first maxPositional positional arguments go to positional, deepest
// first, and their number to *outNPositional. 130 for an unknown name, 131 for a name given twice.
int ZIAScanNamedArgs(ZIAContext* ctx, int64_t n, const int64_t* keyIds, int nKeys, int64_t* valueDepths,
                     int64_t* positional, int64_t maxPositional, int64_t* outNPositional);
