// Quadrature over a finite interval by trapezoid sums with the number of intervals doubled in each phase and
// one step of extrapolation (Simpson's rule). Each value of the integrand ends the row's entry; the row is
// called again with the value on top (input count -2). The whole state is one real row above the arguments.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Row "quad" (fun, a, b[, tol, trace, p1, ...]): the integral of fun(x, p1, ...) from a to b (real limits,
// real values). tol defaults to and is raised to at least 2^-26; a non-zero trace writes one line per phase
// on fd 2. Converged from the fourth phase on when the extrapolated value changes by at most
// (|previous| + 1e-6) * tol; 9 for a non-finite value of fun, a non-finite limit or no convergence with 4097
// points; 21 for a tol or trace of more than one element.
int XF_Quad(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Row "integral" (fun, a, b[, options]) with the options AbsTol (1e-10), RelTol (1e-6) and Display, given as
// a structure or as named arguments: the integral of fun(x) along the segment from a to b (complex limits
// and values allowed). Converged when the change is at most AbsTol or RelTol relative to the previous value;
// both tolerances near zero give RelTol 2^-26. Inputs after the options are refused (193).
int XF_Integral(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Reads the argument at depth as one real number: a one-element real double, integer, char or logical array
// gives its value, an empty one 0; 21 for more elements, 46 for other kinds.
int ZIAGetRealArg(ZIAContext* ctx, int64_t depth, double* outValue);

// Binds the rows of this file to the engine table.
void ZIABindQuadratureRows();
