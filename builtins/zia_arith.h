// Element-wise arithmetic, comparison, boolean and identity built-ins. Each takes its operands from the top
// of the stack (first operand deepest), removes them and leaves its result in their place; 0 or an error
// code back. Numeric, char and logical arrays take part; char counts as uint16 and logical as uint8.
// Operands are brought to one class first: double, else single, else the widest integer (unsigned when an
// operand of that width is). A one-element operand goes with any size; other sizes must match (ZIA_ERR_INCOMP_SIZE).
#pragma once
#include <cmath>
#include "engine/zia_context.h"

// Binary arithmetic, by selector: '+' plus, '-' minus, '*' times, '/' rdivide, '\\' ldivide, '^' power,
// '%' rem, 'o' mod, 'r' realpow. Integer results wrap; integer division truncates toward zero.
int MS_scalarop(ZIAContext* ctx, int selector);

// Unary plus (char and logical become uint16 and uint8), negation and complex conjugate, in place.
int MS_uplus(ZIAContext* ctx);
int MS_neg(ZIAContext* ctx);
int MS_conj(ZIAContext* ctx);

// x / (c + di) by Smith's scaling; AComplex tells whether the dividend x has an imaginary part. A zero
// divisor: with both complex, x/c for a real dividend value and NaN otherwise; with a real dividend,
// x / +0 and imaginary part 0.
template <typename T, bool AComplex>
inline void ZIAComplexQuotient(T xr, T xi, T c, T d, T* outRe, T* outIm) {
  if (std::fabs(c) > std::fabs(d)) {
    const T r = d / c, t = T(1) / (c + d * r);
    *outRe = (xr + xi * r) * t;
    *outIm = (xi - xr * r) * t;
  } else if (!(d == 0) || c != c) {  // a NaN divisor part gives NaN, never the zero divisor's Inf
    const T r = c / d, t = T(1) / (d + c * r);
    *outRe = (xr * r + xi) * t;
    *outIm = (xi * r - xr) * t;
  } else if (AComplex) {
    *outRe = xi == 0 ? xr / c : c / c;
    *outIm = xi == 0 ? T(0) : c / c;
  } else {
    *outRe = xr / T(0);
    *outIm = 0;
  }
}

// Whether a power's exponent counts as an integer: ±Inf do, NaN does not.
inline bool ZIAIsIntegerValued(double e) { return std::floor(e + 0.5) == e; }

// z^p for complex z and p: 1 for p = 0; for z = 0, Inf when the real part of p is negative, else 0;
// else exp(p log z) with the principal logarithm.
void ComplexScalarPower(double zRe, double zIm, double pRe, double pIm, double* outRe, double* outIm);

// Comparisons to a logical array, by selector: '=' eq, '~' ne, '<' lt, '>' gt, 'L' le, 'G' ge. For '='
// and '~' a null operand gives one logical scalar (null equals only null).
int MS_relop(ZIAContext* ctx, int selector);

// Element-wise '&' and, '|' or, '^' xor of the truth values of two arrays (double, integer, char, logical).
int MS_boolop(ZIAContext* ctx, int selector);

// Truth values of the top array as a logical array; selector 1 inverts them (not).
int MS_logical(ZIAContext* ctx, int selector);

// Whether the top two values are bit-identical (descriptors and payloads); selector 1 negates.
int MS_same(ZIAContext* ctx, int selector);

// Binds the routines above to their built-in opcodes.
void ZIABindArithmeticRoutines();
