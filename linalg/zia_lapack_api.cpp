/*
 * Catches LAPACK's argument errors, checks sizes against LAPACK's integer type and hides which
 * generalized eigenvalue and pivoted QR routines the linked library has. A caller clears the error
 * record, runs a routine and passes its info to the check; in between, a bad argument reaches the
 * record through xerbla_. The wrappers keep the deprecated routines' argument lists and fall back
 * on the successors, chosen partly by build macros and partly by a run-time switch.
 */
#include "linalg/zia_lapack_api.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/zia_errors.h"

extern "C" {
#if ZIA_HAVE_DGEGV
// The lengths at the end are the hidden arguments by which Fortran receives the size of each
// character argument.
void dgegv_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* b, const ZIALapackInt* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work, const ZIALapackInt* lwork,
            ZIALapackInt* info, ZIAFortranLength jobvlLength, ZIAFortranLength jobvrLength);
#endif
#if ZIA_HAVE_ZGEGV
void zgegv_(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
            double* b, const ZIALapackInt* ldb, double* alpha, double* beta, double* vl, const ZIALapackInt* ldvl,
            double* vr, const ZIALapackInt* ldvr, double* work, const ZIALapackInt* lwork, double* rwork,
            ZIALapackInt* info, ZIAFortranLength jobvlLength, ZIAFortranLength jobvrLength);
#endif
#if ZIA_HAVE_DGEQPF
void dgeqpf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* jpvt,
             double* tau, double* work, ZIALapackInt* info);
#endif
#if ZIA_HAVE_ZGEQPF
void zgeqpf_(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda, ZIALapackInt* jpvt,
             double* tau, double* work, double* rwork, ZIALapackInt* info);
#endif
}

namespace {

// LAPACK runs on the engine's thread only; one record serves the whole process.
ZIALapackError sLastError = {};
// Set by tests: the successors stand in even where the library has the deprecated generalized eigenvalue
// routines.
bool sForceSuccessors = false;

}  // namespace

// Takes the place of the library's own handler, whose reference version prints and stops the
// program. It only records and returns, so the LAPACK call comes back to its caller.
extern "C" void xerbla_(const char* name, const ZIALapackInt* argument, ZIAFortranLength nameLength) {
  ZIALapackError e = {};
  size_t n = 0;
  // Fortran names are blank-padded and need no terminating zero, so the length bounds the loop and
  // blanks are dropped: "DGESV " is stored as "DGESV". The last byte stays 0 from the
  // initialisation.
  for (size_t k = 0; k < nameLength && n + 1 < sizeof e.routine && name[k] != 0; ++k)
    if (name[k] != ' ') e.routine[n++] = name[k];
  // The argument number is never 0 for a real report; keep the record recognisable all the same.
  e.argument = argument && *argument != 0 ? *argument : -1;
  sLastError = e;
}

void ZIALapackClearError() { sLastError = {}; }

ZIALapackError ZIALapackLastError() { return sLastError; }

// A recorded report wins over info, since it names the routine that actually complained, which may
// be one called inside the named routine. Without a record, a negative info gives the argument
// number: -4 becomes "Bad argument 4". A positive info returns ZIA_OK, and its meaning is left to
// the caller.
int ZIALapackCheck(ZIAContext* ctx, const char* routine, ZIALapackInt info) {
  ZIALapackError e = sLastError;
  // The record is consumed on every path, so one report cannot surface again at a later check.
  sLastError = {};
  if (e.argument == 0 && info >= 0) return ZIA_OK;
  if (e.argument == 0) {
    std::snprintf(e.routine, sizeof e.routine, "%s", routine);
    e.argument = -info;
  }
  char message[96];
  const int length =
      std::snprintf(message, sizeof message, "Bad argument %d of the LAPACK routine %s", int(e.argument), e.routine);
  ZIA_SetErrorMessage(ctx, ZIA_ERR_BAD_ARG, message, length, false);
  return ZIA_ERR_BAD_ARG;
}

// On failure *out keeps its old value, so it may be used only after a true result.
bool ZIALapackFits(int64_t count, ZIALapackInt* out) {
  if (count < 0 || count > std::numeric_limits<ZIALapackInt>::max()) return false;
  *out = ZIALapackInt(count);
  return true;
}

int ZIALapackTooLarge(ZIAContext* ctx) {
  static const char kMessage[] = "Matrix size exceeds the 32-bit integers of LAPACK";
  ZIA_SetErrorMessage(ctx, ZIA_ERR_OBJ_TOO_LARGE, kMessage, int64_t(sizeof kMessage - 1), false);
  return ZIA_ERR_OBJ_TOO_LARGE;
}

// Clamping downwards is harmless to memory: the routine is told of less workspace than there is.
ZIALapackInt ZIALapackWorkLength(int64_t elements) {
  if (elements <= 0) return 0;
  return elements > kMaxWorkLength ? ZIALapackInt(kMaxWorkLength) : ZIALapackInt(elements);
}

// Tells what the build provides; the forced use of successors does not change it.
bool ZIALapackHasDeprecated() { return ZIA_HAVE_DGEGV && ZIA_HAVE_ZGEGV && ZIA_HAVE_DGEQPF && ZIA_HAVE_ZGEQPF; }

// Acts on the two generalized eigenvalue wrappers only; the QR wrappers choose at compile time.
void ZIALapackForceSuccessors(bool force) { sForceSuccessors = force; }

void ZIALapack_dgegv(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                     double* b, const ZIALapackInt* ldb, double* alphar, double* alphai, double* beta, double* vl,
                     const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work,
                     const ZIALapackInt* lwork, ZIALapackInt* info) {
#if ZIA_HAVE_DGEGV
  if (!sForceSuccessors) {
    dgegv_(jobvl, jobvr, n, a, lda, b, ldb, alphar, alphai, beta, vl, ldvl, vr, ldvr, work, lwork, info, 1, 1);
    return;
  }
#endif
  dggev_(jobvl, jobvr, n, a, lda, b, ldb, alphar, alphai, beta, vl, ldvl, vr, ldvr, work, lwork, info, 1, 1);
}

void ZIALapack_zgegv(const char* jobvl, const char* jobvr, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                     double* b, const ZIALapackInt* ldb, double* alpha, double* beta, double* vl,
                     const ZIALapackInt* ldvl, double* vr, const ZIALapackInt* ldvr, double* work,
                     const ZIALapackInt* lwork, double* rwork, ZIALapackInt* info) {
#if ZIA_HAVE_ZGEGV
  if (!sForceSuccessors) {
    zgegv_(jobvl, jobvr, n, a, lda, b, ldb, alpha, beta, vl, ldvl, vr, ldvr, work, lwork, rwork, info, 1, 1);
    return;
  }
#endif
  zggev_(jobvl, jobvr, n, a, lda, b, ldb, alpha, beta, vl, ldvl, vr, ldvr, work, lwork, rwork, info, 1, 1);
}

void ZIALapack_dgeqpf(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                      ZIALapackInt* jpvt, double* tau, double* work, ZIALapackInt* info) {
#if ZIA_HAVE_DGEQPF
  dgeqpf_(m, n, a, lda, jpvt, tau, work, info);
#else
  // There is no length parameter, so work must always hold 3n + 1 doubles where the successor is
  // built in: 13 for n = 4.
  const ZIALapackInt lwork = 3 * *n + 1;
  dgeqp3_(m, n, a, lda, jpvt, tau, work, &lwork, info);
#endif
}

void ZIALapack_zgeqpf(const ZIALapackInt* m, const ZIALapackInt* n, double* a, const ZIALapackInt* lda,
                      ZIALapackInt* jpvt, double* tau, double* work, double* rwork, ZIALapackInt* info) {
#if ZIA_HAVE_ZGEQPF
  zgeqpf_(m, n, a, lda, jpvt, tau, work, rwork, info);
#else
  // Counted in complex elements: for n = 4 this is 5, so work must hold 10 doubles.
  const ZIALapackInt lwork = *n + 1;
  zgeqp3_(m, n, a, lda, jpvt, tau, work, &lwork, rwork, info);
#endif
}
