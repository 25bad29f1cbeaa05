// Construction and size queries, ranges, concatenation and list building: the opcode built-ins that make
// arrays out of sizes, ranges or other values. Every MS_ routine takes its arguments from the top of the
// stack (first argument deepest), leaves its result in their place and returns 0 or an engine code; a
// capacity failure (1, 3) leaves the stacks as they were.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Class names of zeros, ones and eye: byte width (0 double, -1 single) and signedness, matched exactly and
// in this order.
struct ZIATypeTableRow {
  const char* name;
  int8_t width;
  bool isUnsigned;
};
inline constexpr ZIATypeTableRow typeTable[10] = {
    {"int8", 1, false},  {"int16", 2, false}, {"int32", 4, false}, {"uint8", 1, true}, {"uint16", 2, true},
    {"uint32", 4, true}, {"int64", 8, false}, {"uint64", 8, true}, {"double", 0, false}, {"single", -1, false},
};
// Row of typeTable (from `first`) whose name the char array at depth spells exactly, or -1.
int ZIAFindClassName(ZIAContext* ctx, int64_t depth, int first);
// Size arguments give no dimensions for an empty size vector: that is 1x1.
inline void ZIAAtLeastTwoDims(int64_t* nDims, int64_t* dims) {
  if (*nDims == 0) {
    dims[0] = dims[1] = 1;
    *nDims = 2;
  }
}

// --- Construction and size queries --------------------------------------------------------------------------
// Selectors: 'z' zeros, 'o' ones, 'e' eye; 't' true, 'f' false; 'i' inf, 'n' nan, 'm' realmin, 'M' realmax,
// 'f' flintmax; MS_length 0 length, 1 numel.
int MS_constarray(ZIAContext* ctx, int selector, int64_t nIn);
int MS_logicalarray(ZIAContext* ctx, int selector, int64_t nIn);
int MS_cell(ZIAContext* ctx, int64_t nIn);
int MS_infnan(ZIAContext* ctx, int selector, int64_t nIn);
int MS_eps(ZIAContext* ctx, int64_t nIn);
int MS_ndims(ZIAContext* ctx);
// With several outputs the first output ends on top.
int MS_getsize(ZIAContext* ctx, int64_t nIn, int64_t nOut);
int MS_length(ZIAContext* ctx, int selector);
int MS_isempty(ZIAContext* ctx);
// Integer literal: a 1x1 integer array of that width (bytes) and signedness holding the value's low bytes.
int MS_PushInt(ZIAContext* ctx, int64_t widthBytes, bool isUnsigned, int64_t value);

// --- Ranges -------------------------------------------------------------------------------------------------
int MS_range(ZIAContext* ctx, int64_t nIn);
// Pushes start:step:end as a 1-by-n double row, or single row; the count is fixed once from the quotient.
int MS_pushrange(ZIAContext* ctx, bool single, double start, double end, double step);
// Pushes the points of a complex range up to the last whose distance to the end, projected on the step, is not
// negative. A zero step towards another end gives 108; 3 when the points outgrow the data stack.
int MS_pushcomplexrange(ZIAContext* ctx, bool single, double startRe, double startIm, double endRe, double endIm,
                        double stepRe, double stepIm);

// --- Concatenation and list building --------------------------------------------------------------------------
// Selector 1 vertical, 2 horizontal, -1 along the dimension given by the first of the n arguments.
int MS_cat(ZIAContext* ctx, int64_t n, int selector);
// The n top values become a list, or, when they are key/value pairs, a structure.
int ZIAMakeListOrStruct(ZIAContext* ctx, int64_t n);
// Gives the top structure or structure array exactly the fields of keyIds, in that order; fields it lacks
// are [] in every element, fields not listed are dropped.
int ZIAExpandStructArrayFields(ZIAContext* ctx, const int64_t* keyIds, int64_t nKeys);
// Two structures (arrays) become one: the first's fields in order, valued from the second where it has
// them, then the second's other fields. A one-element operand is expanded over the other's elements;
// otherwise both must have the same dimensions (ZIA_ERR_INCOMP_SIZE).
int MS_structmerge(ZIAContext* ctx);

// Binds the routines above to their built-in opcodes.
void ZIABindConstructionRoutines();
