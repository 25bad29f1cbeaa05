// Eigenvalues of general real matrices (elimination to Hessenberg form, then Francis double-shift QR),
// eigenvalues and eigenvectors of symmetric ones (cyclic Jacobi rotations), and balancing by a diagonal
// similarity of powers of two. Row-major engine storage; nothing is allocated and nothing sorted.
#pragma once
#include <cstdint>

// A (n x n) is destroyed; work holds n words (the pivot rows of the reduction). The eigenvalues go to re and
// im; a complex pair is stored with the positive imaginary part first. Returns false when 30n QR iterations
// did not suffice (the eigenvalues found so far are in place, the others unwritten).
bool EigReal(double* a, int64_t n, int64_t* work, double* re, double* im);
// A's diagonal and strict upper triangle describe the symmetric matrix; the triangle is destroyed. V (may be
// null) receives the eigenvectors as columns in the order of d. Work: 2n doubles. At most 50 sweeps.
void Jacobi(double* a, int64_t n, double* d, double* v, double* work);
// A <- D^-1*A*D with D = diag(scale), every scale a power of two within 2^-49 .. 2^49, until the row and
// column 1-norms agree within a factor of two; im is null for a real A (its parts count as separate entries).
void BalanceMatrix(double* re, double* im, int64_t n, double* scale);
