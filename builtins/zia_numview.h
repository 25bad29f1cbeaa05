// A double, single, integer, char or logical array read where it lies: a value on the stack or an element of a
// collection (the first three words of an element header are a descriptor).
#pragma once
#include <cstdint>
#include "engine/zia_value.h"

struct ZIANumView {
  int64_t tag;   // 0 plain matrix, else the binary tag
  int64_t type;  // element type (64/65 for a plain matrix)
  int64_t nDims;
  const int64_t* dims;  // into the payload, or `own` for a plain matrix
  int64_t own[2];
  int64_t count;
  int64_t width;  // bytes of one part
  const unsigned char* re;
  const unsigned char* im;  // null when real
};

// False when the value is no plain matrix nor a binary object of tag 5, 6 or 7. A plain matrix's dims point
// into the view itself: copy the view only after reading it again.
inline bool ZIAReadNumView(const int64_t* desc, const int64_t* payload, ZIANumView* v) {
  if (ZIAObjIsPlainMatrix(desc)) {
    v->tag = 0;
    v->type = ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    v->own[0] = ZIAMatrixRows(desc);
    v->own[1] = ZIAMatrixCols(desc);
    v->nDims = 2;
    v->dims = v->own;
    v->count = ZIAMatrixCount(desc);
    v->re = reinterpret_cast<const unsigned char*>(payload);
  } else if (ZIAObjIsTypedArray(desc)) {
    v->tag = ZIAObjKindWord(desc);
    v->type = ZIAArrElementType(payload);
    v->nDims = ZIAArrNDims(payload);
    v->dims = ZIAArrDims(payload);
    v->count = ZIAArrCount(payload);
    v->re = reinterpret_cast<const unsigned char*>(payload + ZIAArrHeaderWords(payload));
  } else {
    return false;
  }
  v->width = ZIAElementWidth(v->type);
  v->im = ZIAElementIsComplex(v->type) ? v->re + v->count * v->width : nullptr;
  return true;
}
