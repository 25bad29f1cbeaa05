// Probability distributions: densities, distribution functions, their inverses and random draws of sixteen
// families chosen by name. The kernels answer false when an inner series or iteration does not converge.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// The inverse of I_x(a, b) in x at probability p.
bool sfnBetaICDF(double* out, double p, double a, double b);
// The inverse of the gamma distribution function of shape a and scale b at probability p.
bool sfnGammaICDF(double* out, double p, double a, double b);
// A draw of the gamma distribution of shape a and scale b from the context's generator.
bool sfnGammaRand(ZIAContext* ctx, double* out, double a, double b);

// pdf ('p'), cdf ('c') and icdf ('i'): (name, x, parameters...).
int XF_df(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// random(name, parameters..., size...).
int XF_random(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

void ZIABindDistributionRows();
