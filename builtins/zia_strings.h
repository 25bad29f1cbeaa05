// Character classes and ASCII case, string comparison and search, and the equality test of any two values.
// Strings are char arrays read as their 16-bit units in storage order whatever their shape (strmatch reads a
// char matrix row by row). Each routine takes its arguments from the top of the stack (first argument
// deepest) and leaves its results in their place.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// 'l' isletter, 'd' isdigit, 's' isspace (tab, line feed, carriage return, space): a logical array of the
// argument's shape. 47 unless the argument is a char array.
int MS_charpredicate(ZIAContext* ctx, int selector);
// 'u' upper, 'l' lower: ASCII letters only, in place.
int MS_upperlower(ZIAContext* ctx, int selector);
// strcmp (caseless 0) and strcmpi (1) of two char arrays, with an optional count of leading characters.
int MS_strcmp(ZIAContext* ctx, int caseless, int64_t nIn);
// Start positions of every occurrence of the second string in the first, overlaps included: a double row.
int MS_strfind(ZIAContext* ctx);
// strfind after a warning line on fd 2.
int XF_findstr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Replaces every occurrence of old in s, left to right without overlaps, building the result in the free data
// stack (3 when it does not fit).
int MS_strrep(ZIAContext* ctx);
// Index of the first string of a char matrix (by rows), list or cell array that begins with str, or equals
// it with the option 'exact'; 0 for none.
int MS_strmatch(ZIAContext* ctx, int64_t nIn);
// The first token of s and, as a second output, the rest from the separator that ended it.
int MS_strtok(ZIAContext* ctx, int64_t nIn, int64_t nOut);
// Removes trailing blanks (NUL, tab, line feed, carriage return, space), and with trim set leading ones too;
// the result is a row re-described in the argument's own storage.
int MS_deblank(ZIAContext* ctx, int trim);
// True when all nIn values are equal: same dimensions and values across numeric classes, NaN never equal,
// structures by field names whatever their order, lists and cell arrays part by part.
int MS_isequal(ZIAContext* ctx, int64_t nIn);

// Binds the routines above to their built-in opcodes and findstr to its row of the engine's table.
void ZIABindStringRoutines();
