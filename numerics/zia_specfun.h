// Special functions: the error-function, gamma and beta families, incomplete gamma and beta, hypot, nthroot
// and the coordinate conversions. The scalar kernels serve the probability distributions as well.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// erf (kind 0), erfc (kind 1) or erfcx = exp(x^2) erfc(x) (kind 2).
double sfErf(int kind, double x);
double sfErfInv(double x);
// erfcinv(y), for small y from y itself (not through 1 - y, which loses it).
double sfErfcInv(double y);
// gamma(x) (factorialFlag 0) or factorial(x) (factorialFlag 1).
double sfGamma(int factorialFlag, double x);
// The log-gamma of the Lanczos series every log-gamma of the library uses.
double sfLnGamma(double x);
// P(a, x), the regularized lower incomplete gamma function; false when the series or fraction does not
// converge.
bool sfGammaInc(double* out, double a, double x);
// I_x(a, b), the regularized incomplete beta function; false when the fraction does not converge.
bool sfnBetaInc(double* out, double x, double a, double b);

// Rows of the engine table; the parameter selects the function of a family.
int XF_Erf(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);       // 1 erf 2 erfc 3 erfcx 11 erfinv 12 erfcinv
int XF_Gamma(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);     // 1 gamma 2 gammaln 3 factorial
int XF_GammaInc(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // gammainc(x, a)
int XF_Beta(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);      // 1 beta 2 betaln
int XF_SpecFn3(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);   // betainc(x, a, b)
int XF_hypot(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_nthroot(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Coord(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);     // 'p' 's' 'P' 'S'

void ZIABindSpecialFunctionRows();
