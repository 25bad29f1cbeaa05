// Integer functions (binomial coefficients, factors, primality, gcd and lcm), the dilogarithm, and the
// elliptic functions and integrals in the parameter m = k^2.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// The binomial coefficient C(n, k): 35 for a non-integer, 31 outside 0 <= k <= n, else 0 with *out set.
int sfBinomial(double* out, double n, double k);
// K(m) and E(m) for 0 <= m <= 1 by the AGM to the tolerance tol; false outside [0, 1] or for a NaN tolerance.
bool sfEllipke(double m, double tol, double* k, double* e);
// The dilogarithm with diln(1) = 0 and derivative ln(x)/(x - 1).
double sfDiln(double x);
// am(u|m), sn, cn and dn for 0 <= m <= 1, with the AGM levels in `levels` (room for 4 * capacity doubles);
// false when m is outside [0, 1], tol is NaN or more levels are needed than fit.
bool sfEllipj(double u, double m, double tol, double* levels, int64_t capacity, double* am, double* sn, double* cn,
              double* dn);

int XF_NChooseK(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Factor(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_IsPrime(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_GCD(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);       // 'd' gcd, 'm' lcm
int XF_Diln(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Ellipj(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // 'a' ellipam, 'j' ellipj
int XF_Ellipfe(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);   // 'e' ellipe, 'f' ellipf
int XF_Ellipke(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

void ZIABindNumberTheoryRows();
