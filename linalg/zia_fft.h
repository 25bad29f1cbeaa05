// Discrete Fourier transforms: the batch driver (on the plans of zia_fft_plan.h), the radix-2 kernel,
// resizing along a dimension and the rows fft, ifft, fft2, ifft2, fftn and ifftn.
//
// X[k] = sum_j x[j] e^(-2 pi i jk/N); the inverse carries the factor 1/N. Complex data is planar (separate
// real and imaginary arrays). Nothing here allocates: the driver works in the caller's working memory and
// in the input and output arrays.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "linalg/zia_fft_plan.h"

// DftDecim results.
constexpr int ZIA_DFT_DONE = 0;
constexpr int ZIA_DFT_ABORTED = 1;    // the host's abort test said stop
constexpr int ZIA_DFT_NO_ROOM = 2;    // working memory too small

// Doubles of working memory DftDecim needs for length n: its plan's tables and scratch.
int64_t DftWorkDoubles(int64_t n);

// Transforms v vectors of length n (elements s apart, vector k starting at k*t) from inRe/inIm into
// outRe/outIm at the same positions. A null inIm means real input taken in pairs: vectors 2k and 2k+1 are
// transformed together as one complex vector (v must be even). The input arrays are overwritten. ctx (may
// be null) is polled for an abort request between vectors and steps. Returns a ZIA_DFT_* result.
int DftDecim(double* inRe, double* inIm, int64_t n, int64_t s, int64_t v, int64_t t, double* outRe,
             double* outIm, bool inverse, double* work, int64_t workDoubles, ZIAContext* ctx);

// DftDecim on a plan made beforehand (DftPlanMake) for length n: ZIA_DFT_DONE or ZIA_DFT_ABORTED.
int DftRunBatch(const ZIADftPlan& plan, double* inRe, double* inIm, int64_t s, int64_t v, int64_t t,
                double* outRe, double* outIm, bool inverse, ZIAContext* ctx);

// Radix-2 transform of one vector: N a power of two; input elements at or beyond inLen read as 0. The input
// and output arrays must not overlap.
void fft(const double* inRe, const double* inIm, int64_t inLen, int64_t inStride, double* outRe, double* outIm,
         int64_t N, int64_t outStride, bool inverse);

// Replaces the double array on top of the stack by one of length newLen along *ioDim (0-based; -1 picks the
// first dimension whose size is not 1, written back): shortened by dropping the tail, lengthened with zeros;
// newLen < 1 gives the empty array. 0 or an engine error code.
int Resize(ZIAContext* ctx, int64_t* ioDim, int64_t newLen);

// Rows of the engine's table: the parameter is the selector letter ('f' forward, 'i' inverse for fft/ifft
// and fftn/ifftn; '2' and 'I' for fft2/ifft2).
int XF_Fft(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Fftn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindFourierRows();
