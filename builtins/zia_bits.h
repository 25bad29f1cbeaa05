// Bit operations and the Gray code, rows of the engine's extension table: (context, input count, output
// count, row parameter); the arguments are the top values (the first deepest) and the result replaces them.
// Element-wise results go over x when x is not a scalar or every operand is one (keeping x's class),
// otherwise into a new double array (double x) or integer array of x's width and signedness.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

int XF_BitGet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // (x, n): bit n, from 1
int XF_BitSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // (x, n[, v])
int XF_BitAnd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // (x, y)
int XF_BitOr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);     // (x, y)
int XF_BitXor(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // (x, y)
int XF_BitCmp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // (x[, n]): complement
int XF_BitShift(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // (x, n[, w]): left for n >= 0
// (x[, dim]): the parameter '&' ANDs (bitall), '|' ORs (bitany) the elements along the dimension.
int XF_BitAllAny(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// (x): the parameter 'g' gives the Gray code, 'i' its inverse; in place.
int XF_GrayCode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

void ZIABindBitRoutines();
