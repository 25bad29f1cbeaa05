// The MathML writer of numbers, matrices and polynomials, and the built-ins mathml and mathmlpoly.
//
// The writers append presentation-markup fragments to a byte buffer through the bounded appends of ziu.h: they
// never write at or past capacity - 1, so a caller that finds the position there knows the text may be cut.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Takes the named arguments "Format" (a one-character string, lowered; else 46) and "NPrec" (a non-negative
// integer) out of the top n arguments, lowering n by 2 for each; absent ones leave 'g' and 4. Any other named
// argument gives 130. On an error nothing is removed.
int DecodeFormatNamedArgs(ZIAContext* ctx, int64_t* n, char* format, int* precision);

// x formatted by ZIUAppendReal: "<mn>3</mn>", a negative number as an operator and a number (grouped in an mrow
// unless inSum, where the caller's sum carries the operator), a power of ten as an msup. Answers 1 when x
// was written as the number 1 or -1, else 0.
int writeReal(char* buffer, int64_t capacity, int64_t* pos, char format, int precision, bool inSum, double x);
// re + im i; a number with im = 0 is written by writeReal, whose answer it gives (else 0). With inSum the
// number follows other terms: it starts with its own "+" or "-" operator.
int writeComplex(char* buffer, int64_t capacity, int64_t* pos, char format, int precision, bool inSum, double re,
                 double im);

// The plain matrix at depth: one element as a number, none as empty brackets, more than maxDim rows or columns
// as "RxC matrix" in brackets, else a bracketed table; inside a math element when withMath. The text is
// NUL-terminated at *pos. 47 when the value is not a plain matrix.
int ZIAMathML(ZIAContext* ctx, int64_t depth, bool withMath, char format, int precision, int64_t maxDim,
              char* buffer, int64_t capacity, int64_t* pos);

// mathml(x, [maxDim], [withMath], Format = letter, NPrec = n)
int XF_mathml(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// mathmlpoly(coefficients, [variable], [powers], [withMath], Format = letter, NPrec = n)
int XF_mathmlpoly(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
