// The LAPACK and CBLAS routines the linear-algebra rows call, declared here with the Fortran calling
// convention: every argument by address, 32-bit integers, and for each CHARACTER argument a hidden length
// passed by value after the last ordinary argument.
//
// LAPACK reports a bad argument through xerbla_. This library defines its own, which records the routine and
// the argument number and returns, so a bad argument never ends the process: ZIALapackCheck turns the record
// (or a negative info) into an engine error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/zia_context.h"
#include "linalg/zia_layout.h"

using ZIAFortranLength = size_t;  // hidden length of a CHARACTER argument

extern "C" {
// Row/column order and transposition codes of the C interface of BLAS.
enum ZIACblasOrder { ZIACblasColMajor = 102 };
enum ZIACblasTranspose { ZIACblasNoTrans = 111, ZIACblasConjTrans = 113 };

void cblas_dgemm(int order, int transA, int transB, ZIALapackInt m, ZIALapackInt n, ZIALapackInt k, double alpha,
                 const double* a, ZIALapackInt lda, const double* b, ZIALapackInt ldb, double beta, double* c,
                 ZIALapackInt ldc);
// alpha and beta address one complex pair each.
void cblas_zgemm(int order, int transA, int transB, ZIALapackInt m, ZIALapackInt n, ZIALapackInt k,
                 const void* alpha, const void* a, ZIALapackInt lda, const void* b, ZIALapackInt ldb,
                 const void* beta, void* c, ZIALapackInt ldc);

void dgesv_(const ZIALapackInt* n, const ZIALapackInt* nrhs, double* a, const ZIALapackInt* lda, ZIALapackInt* ipiv,
            double* b, const ZIALapackInt* ldb, ZIALapackInt* info);
void zgesv_(const ZIALapackInt* n, const ZIALapackInt* nrhs, double* a, const ZIALapackInt* lda, ZIALapackInt* ipiv,
            double* b, const ZIALapackInt* ldb, ZIALapackInt* info);
void dgelss_(const ZIALapackInt* m, const ZIALapackInt* n, const ZIALapackInt* nrhs, double* a,
             const ZIALapackInt* lda, double* b, const ZIALapackInt* ldb, double* s, const double* rcond,
             ZIALapackInt* rank, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zgelss_(const ZIALapackInt* m, const ZIALapackInt* n, const ZIALapackInt* nrhs, double* a,
             const ZIALapackInt* lda, double* b, const ZIALapackInt* ldb, double* s, const double* rcond,
             ZIALapackInt* rank, double* work, const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info);
void dgetrf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* ipiv,
             ZIALapackInt* info);
void zgetrf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* ipiv,
             ZIALapackInt* info);
double dlange_(const char* norm, const ZIALapackInt* m, const ZIALapackInt* n, const double* a,
               const ZIALapackInt* lda, double* work, ZIAFortranLength normLength);
double zlange_(const char* norm, const ZIALapackInt* m, const ZIALapackInt* n, const double* a,
               const ZIALapackInt* lda, double* work, ZIAFortranLength normLength);
void dgecon_(const char* norm, const ZIALapackInt* n, const double* a, const ZIALapackInt* lda, const double* anorm,
             double* rcond, double* work, ZIALapackInt* iwork, ZIALapackInt* info, ZIAFortranLength normLength);
void zgecon_(const char* norm, const ZIALapackInt* n, const double* a, const ZIALapackInt* lda, const double* anorm,
             double* rcond, double* work, double* rwork, ZIALapackInt* info, ZIAFortranLength normLength);

// Factorizations: Cholesky, QR, Hessenberg, balancing, Schur and generalized Schur forms.
void dpotrf_(const char* uplo, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* info,
             ZIAFortranLength uploLength);
void zpotrf_(const char* uplo, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* info,
             ZIAFortranLength uploLength);
void dgeqrf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, double* tau,
             double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zgeqrf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, double* tau,
             double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void dorgqr_(const ZIALapackInt* m, const ZIALapackInt* n, const ZIALapackInt* k, double* a, const ZIALapackInt* lda,
             const double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zung2r_(const ZIALapackInt* m, const ZIALapackInt* n, const ZIALapackInt* k, double* a, const ZIALapackInt* lda,
             const double* tau, double* work, ZIALapackInt* info);
void dgehrd_(const ZIALapackInt* n, const ZIALapackInt* ilo, const ZIALapackInt* ihi, double* a,
             const ZIALapackInt* lda, double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zgehrd_(const ZIALapackInt* n, const ZIALapackInt* ilo, const ZIALapackInt* ihi, double* a,
             const ZIALapackInt* lda, double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void dorghr_(const ZIALapackInt* n, const ZIALapackInt* ilo, const ZIALapackInt* ihi, double* a,
             const ZIALapackInt* lda, const double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zunghr_(const ZIALapackInt* n, const ZIALapackInt* ilo, const ZIALapackInt* ihi, double* a,
             const ZIALapackInt* lda, const double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void dgebal_(const char* job, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* ilo,
             ZIALapackInt* ihi, double* scale, ZIALapackInt* info, ZIAFortranLength jobLength);
void zgebal_(const char* job, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* ilo,
             ZIALapackInt* ihi, double* scale, ZIALapackInt* info, ZIAFortranLength jobLength);
// Selection functions are never passed (no sorting): the select arguments are null.
void dgees_(const char* jobvs, const char* sort, const void* select, const ZIALapackInt* n, double* a,
            const ZIALapackInt* lda, ZIALapackInt* sdim, double* wr, double* wi, double* vs, const ZIALapackInt* ldvs,
            double* work, const ZIALapackInt* lwork, ZIALapackInt* bwork, ZIALapackInt* info,
            ZIAFortranLength jobvsLength, ZIAFortranLength sortLength);
void zgees_(const char* jobvs, const char* sort, const void* select, const ZIALapackInt* n, double* a,
            const ZIALapackInt* lda, ZIALapackInt* sdim, double* w, double* vs, const ZIALapackInt* ldvs, double* work,
            const ZIALapackInt* lwork, double* rwork, ZIALapackInt* bwork, ZIALapackInt* info,
            ZIAFortranLength jobvsLength, ZIAFortranLength sortLength);
void dgges_(const char* jobvsl, const char* jobvsr, const char* sort, const void* selctg, const ZIALapackInt* n,
            double* a, const ZIALapackInt* lda, double* b, const ZIALapackInt* ldb, ZIALapackInt* sdim, double* alphar,
            double* alphai, double* beta, double* vsl, const ZIALapackInt* ldvsl, double* vsr,
            const ZIALapackInt* ldvsr, double* work, const ZIALapackInt* lwork, ZIALapackInt* bwork,
            ZIALapackInt* info, ZIAFortranLength jobvslLength, ZIAFortranLength jobvsrLength,
            ZIAFortranLength sortLength);
void zgges_(const char* jobvsl, const char* jobvsr, const char* sort, const void* selctg, const ZIALapackInt* n,
            double* a, const ZIALapackInt* lda, double* b, const ZIALapackInt* ldb, ZIALapackInt* sdim, double* alpha,
            double* beta, double* vsl, const ZIALapackInt* ldvsl, double* vsr, const ZIALapackInt* ldvsr, double* work,
            const ZIALapackInt* lwork, double* rwork, ZIALapackInt* bwork, ZIALapackInt* info,
            ZIAFortranLength jobvslLength, ZIAFortranLength jobvsrLength, ZIAFortranLength sortLength);

// Singular value decomposition and eigenvalues of one matrix.
void dgesvd_(const char* jobu, const char* jobvt, const ZIALapackInt* m, const ZIALapackInt* n, double* a,
             const ZIALapackInt* lda, double* s, double* u, const ZIALapackInt* ldu, double* vt,
             const ZIALapackInt* ldvt, double* work, const ZIALapackInt* lwork, ZIALapackInt* info,
             ZIAFortranLength jobuLength, ZIAFortranLength jobvtLength);
void zgesvd_(const char* jobu, const char* jobvt, const ZIALapackInt* m, const ZIALapackInt* n, double* a,
             const ZIALapackInt* lda, double* s, double* u, const ZIALapackInt* ldu, double* vt,
             const ZIALapackInt* ldvt, double* work, const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info,
             ZIAFortranLength jobuLength, ZIAFortranLength jobvtLength);
void dgeev_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* wr, double* wi, double* vl, const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr,
            double* work, const ZIALapackInt* lwork, ZIALapackInt* info, ZIAFortranLength jobvlLength,
            ZIAFortranLength jobvrLength);
void zgeev_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* w, double* vl, const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work,
            const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info, ZIAFortranLength jobvlLength,
            ZIAFortranLength jobvrLength);

// Generalized eigenproblem and pivoted QR; the deprecated forms where the library has them (see below).
void dggev_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* b, const ZIALapackInt* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work, const ZIALapackInt* lwork,
            ZIALapackInt* info, ZIAFortranLength jobvlLength, ZIAFortranLength jobvrLength);
void zggev_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* b, const ZIALapackInt* ldb, double* alpha, double* beta, double* vl, const ZIALapackInt* ldvl,
            double* vr, const ZIALapackInt* ldvr, double* work, const ZIALapackInt* lwork, double* rwork,
            ZIALapackInt* info, ZIAFortranLength jobvlLength, ZIAFortranLength jobvrLength);
void dgeqp3_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* jpvt,
             double* tau, double* work, const ZIALapackInt* lwork, ZIALapackInt* info);
void zgeqp3_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* jpvt,
             double* tau, double* work, const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info);

// Called by LAPACK on a bad argument: records it and returns.
void xerbla_(const char* name, const ZIALapackInt* argument, ZIAFortranLength nameLength);
}

// --- Bad arguments ---------------------------------------------------------------------------------------
// What xerbla_ saw since the last ZIALapackClearError: the routine's name (upper case, blanks trimmed) and
// the number of the bad argument; argument 0 when nothing was reported.
struct ZIALapackError {
  char routine[16];
  ZIALapackInt argument;
};
void ZIALapackClearError();
ZIALapackError ZIALapackLastError();
// 0 when neither xerbla_ nor info reported a bad argument; else 108 ("ZIA:badArg") with a message naming
// the routine and the argument. Clears the record.
int ZIALapackCheck(ZIAContext* ctx, const char* routine, ZIALapackInt info);

// --- Sizes -----------------------------------------------------------------------------------------------
// A count as a LAPACK integer; false when it does not fit (the caller fails with ZIALapackTooLarge).
bool ZIALapackFits(int64_t count, ZIALapackInt* out);
// 110 ("ZIA:objTooLarge") with a message saying that a size exceeds the 32-bit LAPACK integer.
int ZIALapackTooLarge(ZIAContext* ctx);
// A workspace length of `elements`, clamped to kMaxWorkLength. The routines take what they find useful of a
// long workspace, but some size their work from its length and fail beyond 2^30 elements (the eigenvalues of
// a general matrix of order 75 or more then report no convergence); every routine here needs a workspace
// linear in the order, far below the cap.
constexpr int64_t kMaxWorkLength = int64_t(1) << 27;
ZIALapackInt ZIALapackWorkLength(int64_t elements);

// --- Deprecated routines -----------------------------------------------------------------------------------
// dgegv/zgegv (generalized eigenvalues) and dgeqpf/zgeqpf (QR with column pivoting) are listed by LAPACK as
// deprecated. These call them where the library has them and their successors dggev/zggev and dgeqp3/zgeqp3
// otherwise, with the arguments of the deprecated routine. The pivoted QR needs a workspace of 3n + 1 doubles
// (complex: n + 1 pairs, and 2n doubles in rwork), one element more than the deprecated routine itself.
// ZIALapackHasDeprecated tells which path the build takes.
bool ZIALapackHasDeprecated();
// For tests: true makes ZIALapack_dgegv and ZIALapack_zgegv call dggev/zggev even where the library has the
// deprecated routines, so that both paths can be compared in one build.
void ZIALapackForceSuccessors(bool force);
void ZIALapack_dgegv(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                     double* b, const ZIALapackInt* ldb, double* alphar, double* alphai, double* beta, double* vl,
                     const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work,
                     const ZIALapackInt* lwork, ZIALapackInt* info);
void ZIALapack_zgegv(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                     double* b, const ZIALapackInt* ldb, double* alpha, double* beta, double* vl,
                     const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work,
                     const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info);
void ZIALapack_dgeqpf(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                      ZIALapackInt* jpvt, double* tau, double* work, ZIALapackInt* info);
void ZIALapack_zgeqpf(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                      ZIALapackInt* jpvt, double* tau, double* work, double* rwork, ZIALapackInt* info);
