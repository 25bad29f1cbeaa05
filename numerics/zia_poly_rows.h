// Polynomial rows of the engine's table: polyval, polyder, polyint, roots and poly. Coefficient vectors hold
// the highest power first; row and column vectors are both accepted and leading zeros count in the degree.
// Results are rows unless stated, complex when an input is complex.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// out (degA + degB + 1 coefficients) += a * b, the product of the two coefficient vectors; complex when
// either imaginary part is given (out's must then be). A negative degree is an empty factor: nothing added.
void AddPolyConv(const double* aRe, const double* aIm, int64_t degA, const double* bRe, const double* bIm,
                 int64_t degB, double* outRe, double* outIm);

// polyval (p, x): p evaluated at every element of x, in x's shape.
int XF_PolyVal(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// polyder (a): the derivative; polyder (a, b): that of the product; [num, den] = polyder (a, b): that of the
// quotient a/b, num not trimmed. [num, den] = polyder (a) gives the derivative and 1.
int XF_PolyDer(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// polyint (p [, k]): the integral with constant k (default 0); [] for an empty p.
int XF_PolyInt(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// roots (p [, dim]): the roots of each polynomial (the columns of a matrix, its rows with dim 2) as the
// columns of the result; real when no root has an imaginary part. Each leading zero coefficient gives a root
// at infinity.
int XF_Roots(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// poly (x): the characteristic polynomial of a square matrix, else the polynomial with the roots x; 1 for [].
int XF_Poly(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindPolynomialRows();
