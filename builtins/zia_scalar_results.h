// Collecting scalar results of a function into one array: the class of a result, an array of that class and
// the slot of one element in it. Used by the rows that map a function over elements (cellfun, arrayfun).
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// The single element of a result: its class and value. tag and type are the result's binary tag and element
// type (0 for a plain double matrix).
struct ZIAScalarResult {
  int kind;       // 0 double, 1 single, 2 integer, char or logical bits
  int64_t width;  // bytes of the bits (kind 2), 4 for single
  double re, im;
  uint64_t bits;
  int64_t tag, type;
};

// Reads the one element of the value at depth: 21 when it has another count, 46 for a value that is no
// numeric, char or logical array.
int ZIAReadScalarResult(ZIAContext* ctx, int64_t depth, ZIAScalarResult* out);

// Pushes a zeroed array of the given size for results of r's class: complex double or complex single for
// kinds 0 and 1, else the element type and kind (char, logical) of r.
int ZIAPushResultArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, const ZIAScalarResult& r);

// Class of the array at depth as ZIAReadScalarResult gives it (the width of bits in *outWidth); -1 for a real
// plain double matrix, which holds no results.
int ZIAResultArrayKind(ZIAContext* ctx, int64_t depth, int64_t* outWidth);

// Where element `index` of the result array at depth (n elements) lies: its real and imaginary parts (im
// null for bits) and their width in bytes.
struct ZIAResultSlot {
  unsigned char* re;
  unsigned char* im;
  int64_t width;
};
ZIAResultSlot ZIAResultSlotAt(ZIAContext* ctx, int64_t depth, int kind, int64_t width, int64_t index, int64_t n);

// Stores r at element `index` of the result array at depth (n elements), keeping the bytes it replaces in
// `old` (16 bytes, may be null); 46 when r's kind or width does not fit the array.
int ZIAStoreScalarResult(ZIAContext* ctx, int64_t depth, const ZIAScalarResult& r, int64_t index, int64_t n,
                         unsigned char* old);
