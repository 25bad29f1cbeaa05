// Conversions between numeric classes, in place where the element width allows it. A converted value
// keeps its depth, so the order of the other values never changes. Class order for mixed operands:
// double, single, then integers by width (a char counts as unsigned 16-bit, a logical as unsigned 8-bit).
#pragma once
#include <cfloat>
#include <cmath>
#include "engine/zia_context.h"

// Double to single, rounded to nearest; beyond the largest float the cast would be undefined, so the
// result is worked out: the largest float up to the halfway point to 2^128, infinity from there on.
inline float ZIADoubleToSingle(double x) {
  const double mag = std::fabs(x);
  if (!(mag > double(FLT_MAX))) return float(x);  // NaN included
  const float big = mag >= 0x1p128 - 0x1p103 ? INFINITY : FLT_MAX;
  return x < 0 ? -big : big;
}

// Element i of integer data of a width in bytes (1, 2, 4, 8), sign-extended for signed types and
// zero-extended for unsigned ones (an unsigned 64-bit value above the signed range reads negative).
inline int64_t ZIALoadIntElement(const void* data, int64_t i, int64_t widthBytes, bool isUnsigned) {
  const auto* p = static_cast<const unsigned char*>(data) + i * widthBytes;
  switch (widthBytes) {
    case 1: { uint8_t u; std::memcpy(&u, p, 1); return isUnsigned ? int64_t(u) : int64_t(int8_t(u)); }
    case 2: { uint16_t u; std::memcpy(&u, p, 2); return isUnsigned ? int64_t(u) : int64_t(int16_t(u)); }
    case 4: { uint32_t u; std::memcpy(&u, p, 4); return isUnsigned ? int64_t(u) : int64_t(int32_t(u)); }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Brings the top n values to one numeric class: double or single when any operand is, else the widest
// integer width (unsigned when any operand of that width is). Integer conversions wrap. On failure the
// values converted before the failing one stay converted.
int ZIA_UnifyTypes(ZIAContext* ctx, int64_t n);

// Converts the value at depth (or, for a negative argument -k, the top k values, deepest first) to double
// or, with single set, to single. *outChanged is 1 when some value was converted.
int ZIA_NumToFloat(ZIAContext* ctx, int64_t depthOrMinusCount, bool single, uint8_t* outChanged);

// Replaces the value at depth by an integer typed array of widthBytes (1, 2, 4, 8) and that signedness.
// Without check, values wrap modulo 2^bits (floating values are floored first when double, truncated when
// single; NaN and infinities give 0 at widths 1 to 4). With check, non-integers give ZIA_ERR_NON_INT_ARG and values
// outside the target range 104, and nothing changes.
int ZIA_NumToInt(ZIAContext* ctx, int64_t depth, int64_t widthBytes, bool isUnsigned, bool check);

// Replaces the value at depth by a logical array (nonzero and NaN give 1).
int ZIA_NumToBoolean(ZIAContext* ctx, int64_t depth);
// The same for any numeric, char or logical value: a single array is read through doubles (the truth of
// an element does not change). What stores numbers into a logical array converts through this.
int ZIAToLogicalByTruth(ZIAContext* ctx, int64_t depth);

// Converts count elements of srcType at src into dst as elements of dstType, as ZIA_NumToFloat (a double or
// single target) and ZIA_NumToInt without check (an integer target) convert a whole array. A complex type
// stands for one of its planes: the caller converts each plane it keeps. Equal widths copy the bits.
void ZIAConvertElementRun(void* dst, int64_t dstType, const void* src, int64_t srcType, int64_t count);
// The truth of count elements of srcType at re (and im, the imaginary plane, or null) into dst, as
// ZIAToLogicalByTruth gives it: 1 for nonzero and NaN, else 0.
void ZIATruthRun(uint8_t* dst, const void* re, const void* im, int64_t srcType, int64_t count);

// Drops the imaginary part of the top value (double or single); real values are left alone.
int ZIA_RealPart(ZIAContext* ctx);

// Gives the top value (double or single) a zero imaginary part unless it has one; *outIm (optional) gets
// the start of its imaginary data (doubles or floats). Empty arrays stay real.
int ZIA_MakeComplex(ZIAContext* ctx, void** outIm);

// Replaces the top 2-D value by its transpose, keeping its class; 25 for more dimensions.
int ZIA_Transpose(ZIAContext* ctx);
