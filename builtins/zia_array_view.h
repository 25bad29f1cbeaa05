// Arrays of any class read in place, new arrays of the same class, and the rearrangement of collections
// through the positions of their elements: shared by the built-ins that move elements around without
// looking at their values (class conversions, reshaping, transposition and tiling).
#pragma once
#include <cstdint>
#include "engine/zia_value.h"

// A double, single, integer, char or logical array. Plain matrices read as 2-D doubles. The dimensions
// point into the payload, or into `own` for a plain matrix, so a view is not copied.
struct ZIAArrayView {
  int64_t tag = 0;          // 0 plain matrix, else ZIA_TAG_TYPED_ARRAY, ZIA_TAG_CHAR_ARRAY, ZIA_TAG_LOGICAL_ARRAY
  int64_t type = 0;         // element type (plain matrices ZIA_ELEM_DOUBLE or ZIA_ELEM_COMPLEX_DOUBLE)
  int64_t nDims = 0;
  const int64_t* dims = nullptr;
  int64_t own[2] = {0, 0};
  int64_t count = 0;        // elements (complex: per plane)
  int64_t widthBytes = 0;   // bytes of one part of an element
  bool complex = false;
  unsigned char* data = nullptr;  // every real part in storage order, then every imaginary part

  ZIAArrayView() = default;
  ZIAArrayView(const ZIAArrayView&) = delete;
  ZIAArrayView& operator=(const ZIAArrayView&) = delete;
  bool IsFloating() const {
    return type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE || type == ZIA_ELEM_SINGLE ||
           type == ZIA_ELEM_COMPLEX_SINGLE;
  }
  int64_t Planes() const { return complex ? 2 : 1; }
};

// False (the view untouched) for every value that is not such an array.
bool ZIAViewArray(ZIAContext* ctx, int64_t depth, ZIAArrayView* a);

// Pushes an uninitialised array of the class of `like` (width and signedness, char, logical; double or
// single, complex when asked) with these dimensions; *outData gets the start of its real plane, the
// imaginary plane following it. Empty and trailing-singleton dimensions are normalised as by every push.
int ZIAPushArrayLike(ZIAContext* ctx, const ZIAArrayView& like, int64_t nDims, const int64_t* dims, bool complex,
                     unsigned char** outData);

// The wrong-type code of an engine service, as a built-in reports it for its arguments.
inline int ZIAArgTypeCode(int code) { return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code; }

// A rearrangement of the array on top: it replaces the array by its result (in place, or by pushing the
// result and removing the array under it), or fails leaving the array as it was. `param` is its own.
using ZIARearrangeFn = int (*)(ZIAContext* ctx, const void* param);

// Lists, cell arrays, structures and structure arrays (not objects).
bool ZIAIsPlainCollection(ZIAContext* ctx, int64_t depth);

// Dimensions (room for 16) and element count of an array or such a collection at depth, at least two of
// them (lists and structures as 1-by-n and 1-by-1); 47 for any other value, 104 beyond 16 dimensions.
int ZIAShapeOf(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* dims, int64_t* outCount);

// Rearranges the collection on top through the int64 array of its element positions and replaces it by a
// new collection of the rearranged elements: a cell array (a list with keepList, when it was one), or a
// structure array with the same fields (a plain structure when it has one element). On failure the
// collection is left as it was.
int ZIARearrangeCollection(ZIAContext* ctx, ZIARearrangeFn fn, const void* param, bool keepList);

// Runs fn on the array or collection x, the deepest of the top nArgs values, and leaves the result alone in
// their place; on failure every value stays where it was.
int ZIARearrangeArgument(ZIAContext* ctx, int64_t nArgs, ZIARearrangeFn fn, const void* param, bool keepList);
