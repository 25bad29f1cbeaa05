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
// ln(gamma(x)) for x >= 0 (NaN below 0, Inf at 0 and Inf), to a few units in the last place, and absolutely
// beside its zeros at 1 and 2.
double sfLnGamma(double x);
// beta(a, b) and ln(beta(a, b)) for a, b >= 0 (NaN for a negative argument).
double sfBeta(double a, double b);
double sfBetaLn(double a, double b);
// nthroot(x, n): the real n-th root (negative x only for an odd integer n, NaN otherwise).
double sfNthRoot(double x, double n);
// sin(pi x), exact zeros at the integers.
double sfSinPi(double x);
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
