// Polynomials and sampled signals on double matrices: conv (polynomial product), deconv (division with
// remainder), addpol, the rational filter and two-dimensional convolution. Arguments come from the top of
// the stack (first deepest); results replace them. With two outputs the first output ends on top.
#pragma once
#include "engine/zia_context.h"

// conv(a, b[, dim or shape]); shape "full"/"f"/"", "same"/"s", "valid"/"v".
int MS_conv(ZIAContext* ctx, int64_t nIn);
// [q, r] = deconv(u, v): u = conv(v, q) + r.
int MS_deconv(ZIAContext* ctx, int64_t nOut);
// [y, zf] = filter(b, a, x[, z0[, dim]]), transposed direct form II along dim (default: the first
// non-singleton dimension of x).
int MS_filter(ZIAContext* ctx, int64_t nIn, int64_t nOut);
// addpol(p, q): coefficient arrays added aligned on their last row and column.
int MS_addpol(ZIAContext* ctx);
// conv2(A, B[, shape]); polls the abort check once per result row (501 when it fires).
int MS_conv2(ZIAContext* ctx, int64_t nIn);

// Binds the routines above to their built-in opcodes.
void ZIABindSignalRoutines();
