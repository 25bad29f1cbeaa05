// Shared by the element-wise built-ins: the numeric class of an operand, the class two operands unify to,
// the size rule, the room an operation needs before it changes anything, and the typed element loops.
#pragma once
#include <cstring>
#include <utility>
#include "engine/zia_value.h"

// Elements are reached by byte address inside the word stacks, so they are loaded and stored by memcpy.
template <typename T>
inline T ZIALoadElement(const void* data, int64_t i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(data) + i * int64_t(sizeof(T)), sizeof(T));
  return v;
}
template <typename T>
inline void ZIAStoreElement(void* data, int64_t i, T v) {
  std::memcpy(static_cast<unsigned char*>(data) + i * int64_t(sizeof(T)), &v, sizeof(T));
}

// A numeric, char or logical operand as arithmetic reads it. `type` is ZIA_ELEM_DOUBLE, ZIA_ELEM_SINGLE or
// an integer element type (char as uint16, logical as uint8); complexity is kept apart.
struct ZIAOperand {
  int64_t type;
  bool complex;
  int64_t count;
  int64_t nDims;
  const int64_t* dims;  // into the payload, or `own` for a plain matrix
  int64_t own[2];
};

// False for every value that is not a plain matrix or a typed, char or logical array.
bool ZIAReadOperand(ZIAContext* ctx, int64_t depth, ZIAOperand* op);

// The class both operands are brought to: double, else single, else the widest integer width, unsigned
// when an operand of that width is.
int64_t ZIAUnifiedType(const ZIAOperand& a, const ZIAOperand& b);

// The size rule: a one-element operand goes with any size; otherwise the dimensions must be equal
// (ZIA_ERR_INCOMP_SIZE). *outShape is the operand whose dimensions the result takes (b when both are scalars).
int ZIACommonShape(const ZIAOperand& a, const ZIAOperand& b, const ZIAOperand** outShape);

// Payload words of a new array of that element type (ZIA_ELEM_DOUBLE with two dimensions: a plain
// matrix), complex or not, with these dimensions.
int64_t ZIANewArrayWords(int64_t type, bool complex, int64_t nDims, int64_t count);

// Checks, before anything is written, room for unifying a and b to `type` and then pushing a result of
// resultWords payload words: the conversions replace operands one at a time (one extra descriptor at most).
int ZIACheckElementwiseRoom(ZIAContext* ctx, const ZIAOperand& a, const ZIAOperand& b, int64_t type,
                            int64_t resultWords);

// out[i] = f(a[i], b[i]) for n elements; an operand whose step is false is a scalar, read once before the
// loop (both scalars: every element gets the one value). The result never overlaps an operand: it is a
// new array pushed above them. Combine: 0 stores the value, '&' and '|' merge it into what out holds (logical results).
template <typename R, typename T, int Combine = 0, typename F>
inline void ZIAMap2(void* __restrict out, const void* a, bool aStep, const void* b, bool bStep, int64_t n, F f) {
  auto put = [out](int64_t i, R v) {
    if constexpr (Combine == '&') v = R(ZIALoadElement<R>(out, i) & v);
    else if constexpr (Combine == '|') v = R(ZIALoadElement<R>(out, i) | v);
    ZIAStoreElement<R>(out, i, v);
  };
  if (aStep && bStep) {
    for (int64_t i = 0; i < n; ++i) put(i, f(ZIALoadElement<T>(a, i), ZIALoadElement<T>(b, i)));
  } else if (aStep) {
    const T y = ZIALoadElement<T>(b, 0);
    for (int64_t i = 0; i < n; ++i) put(i, f(ZIALoadElement<T>(a, i), y));
  } else if (bStep) {
    const T x = ZIALoadElement<T>(a, 0);
    for (int64_t i = 0; i < n; ++i) put(i, f(x, ZIALoadElement<T>(b, i)));
  } else {  // n is 1, except for a part missing from both operands (then a constant) of a larger result
    const R v = f(ZIALoadElement<T>(a, 0), ZIALoadElement<T>(b, 0));
    for (int64_t i = 0; i < n; ++i) put(i, v);
  }
}

// The two gathered operands of a binary operation: data (imaginary parts null when real) and whether each
// steps through its elements (false for a scalar).
struct ZIABinaryOperands {
  const void* aRe;
  const void* aIm;
  bool aStep;
  const void* bRe;
  const void* bIm;
  bool bStep;
  int64_t count;
};

inline void ZIASwapOperands(ZIABinaryOperands* o) {
  std::swap(o->aRe, o->bRe);
  std::swap(o->aIm, o->bIm);
  std::swap(o->aStep, o->bStep);
}

// Gathers the two unified operands (first argument at depth 1) and reports the common dimensions;
// ZIA_MAX_SIZE_DIMS entries of dims.
int ZIAGatherOperands(ZIAContext* ctx, int64_t type, ZIABinaryOperands* o, int64_t* outNDims, int64_t* dims);
// Converts both operands to `type` when they differ from it, then gathers them; a wrong type is ZIA_ERR_WRONG_ARG_TYPE.
int ZIAUnifyAndGather(ZIAContext* ctx, const ZIAOperand& a, const ZIAOperand& b, int64_t type, ZIABinaryOperands* o,
                      int64_t* outNDims, int64_t* dims);
