// Copies between the engine's matrix storage and LAPACK storage.
//
// Engine: row-major, element (i, j) of an m x n matrix at i*n + j; complex matrices planar (a plane of real
// parts, a separate plane of imaginary parts). LAPACK: column-major, element (i, j) at i + j*ld; complex
// matrices interleaved (pairs of doubles, real part first), pair (i, j) at doubles 2*(i + j*ld) and the next.
//
// Name parts: ZIA2L engine to LAPACK, L2ZIA back; L a LAPACK matrix whose leading dimension is its row count,
// Ll one with an explicit leading dimension (rows from the row count to ld - 1 are neither written nor read);
// Transp / TranspConj the LAPACK matrix is the (conjugate) transpose of the engine matrix; ltr / utr copy a
// triangle and zero the rest; ltrix the lower triangle with its rows permuted.
//
// m and n count rows and columns (of the engine matrix for ZIA2L, of the LAPACK matrix for L2ZIA); a count of
// 0 or less copies nothing. Conjugation flips the sign bit, so +0 becomes -0; a missing imaginary plane reads
// as +0 everywhere. Source and destination never overlap. Nothing here allocates or fails.
#pragma once
#include <cstdint>

using ZIALapackInt = int32_t;  // the LAPACK integer type (sizes, leading dimensions, pivots, info)

// --- Engine to LAPACK ------------------------------------------------------------------------------------
void CopyRealMatrixZIA2L(const double* re, double* dst, int64_t m, int64_t n);
void CopyRealMatrixZIA2Ll(const double* re, double* dst, ZIALapackInt ld, int64_t m, int64_t n);
void CopyComplexMatrixZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n);
void CopyComplexMatrixZIA2Ll(const double* re, const double* im, double* dst, ZIALapackInt ld, int64_t m, int64_t n);
// The LAPACK matrix is the n x m transpose (ld n, or ld given: engine row i becomes LAPACK column i).
void CopyRealMatrixTranspZIA2L(const double* re, double* dst, int64_t m, int64_t n);
void CopyRealMatrixTranspZIA2Ll(const double* re, double* dst, ZIALapackInt ld, int64_t m, int64_t n);
void CopyComplexMatrixTranspZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n);
void CopyComplexMatrixTranspConjZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n);
void CopyComplexMatrixTranspConjZIA2Ll(const double* re, const double* im, double* dst, ZIALapackInt ld, int64_t m,
                                       int64_t n);

// --- LAPACK to engine (m x n LAPACK; an m x n engine matrix, or n x m for the Transp forms) -----------------
void CopyRealMatrixL2ZIA(const double* src, double* re, int64_t m, int64_t n);
void CopyRealMatrixLl2ZIA(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n);
// im null: only the real parts are written.
void CopyComplexMatrixL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n);
void CopyComplexMatrixLl2ZIA(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m, int64_t n);
void CopyRealMatrixTranspL2ZIA(const double* src, double* re, int64_t m, int64_t n);
void CopyRealMatrixTranspLl2ZIA(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n);
void CopyComplexMatrixTranspL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n);
void CopyComplexMatrixTranspConjL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n);
void CopyComplexMatrixTranspConjLl2ZIA(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m,
                                       int64_t n);

// --- Triangles (m x n LAPACK, ld m unless given, to an m x n engine matrix) ---------------------------------
// Lower triangle with the diagonal; the rest of each row 0.
void CopyRealMatrixL2ZIAltr(const double* src, double* re, int64_t m, int64_t n);
void CopyComplexMatrixL2ZIAltr(const double* src, double* re, double* im, int64_t m, int64_t n);
// The same, LAPACK row i going to engine row perm[i] (0-based); the diagonal is copied as it is.
void CopyRealMatrixL2ZIAltrix(const double* src, double* re, int64_t m, int64_t n, const ZIALapackInt* perm);
void CopyComplexMatrixL2ZIAltrix(const double* src, double* re, double* im, int64_t m, int64_t n,
                                 const ZIALapackInt* perm);
// Upper triangle with the diagonal; columns before the diagonal 0.
void CopyRealMatrixL2ZIAutr(const double* src, double* re, int64_t m, int64_t n);
void CopyRealMatrixLl2ZIAutr(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n);
void CopyComplexMatrixL2ZIAutr(const double* src, double* re, double* im, int64_t m, int64_t n);
void CopyComplexMatrixLl2ZIAutr(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m, int64_t n);

// --- Fillers and special conversions -----------------------------------------------------------------------
void CopyRealEye2L(double* dst, ZIALapackInt n);
void CopyComplexEye2L(double* dst, ZIALapackInt n);
// An m x n engine matrix of zeros with d[k] at (k, k); d interleaved complex for the complex form.
void ExpandRealDiagL2ZIA(const double* d, double* re, int64_t m, int64_t n);
void ExpandComplexDiagL2ZIA(const double* d, double* re, double* im, int64_t m, int64_t n);
void CopyInf2ZIAMatrix(double* re, int64_t m, int64_t n);
// The n x n real eigenvector matrix vr (ld n) of a real general eigenproblem, with wi the imaginary parts of
// the eigenvalues, as a complex engine matrix: a column with wi exactly 0 is real, any other starts a pair
// (real part, imaginary part) giving two conjugate columns. A pair that would start in the last column has no
// partner there and is taken as real.
void CopyEigenVecRealMatrixL2ZIA(const double* vr, const double* wi, double* re, double* im, int64_t n);
