// Transposition, Kronecker product, flips, rotations, triangles, diagonals and tiling. They keep the class
// of their argument (double, single, integers, char, logical); the transposes, flips, rot90 and repmat
// also rearrange lists, cell arrays, structures and structure arrays through their element positions (a
// list gives a cell array, except for fliplr). Arguments are the top values (the first deepest); the result
// replaces them, and a failure for lack of room (1, 3) leaves every value where it was.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

int MS_transpose(ZIAContext* ctx);   // x.'
int MS_transpconj(ZIAContext* ctx);  // x': the transpose with its imaginary parts negated
int MS_kron(ZIAContext* ctx);        // (a, b), plain double matrices
int MS_fliplr(ZIAContext* ctx);      // a list stays a list
// Selector 0: (x, dimension); 1: flipud; 2: along the columns.
int MS_flipdim(ZIAContext* ctx, int selector);
// (x[, k]): selector 'l' zeroes the elements above diagonal k, 'u' those below it.
int MS_tri(ZIAContext* ctx, int selector, int64_t nIn);
int MS_rot90(ZIAContext* ctx, int64_t nIn);  // (x[, k]): k quarter turns counterclockwise, page by page
int MS_diag(ZIAContext* ctx, int64_t nIn);   // (x[, k]): a vector onto diagonal k, or diagonal k of a matrix
int MS_repmat(ZIAContext* ctx, int64_t nIn); // (x, counts) or (x, m, n)

// Binds the routines above and those of reshaping, permutation and index conversion.
void ZIABindRearrangementRoutines();
