// The extended root locus image: for every image pixel s of the visible complex plane, how large a
// perturbation of the lower coefficients of a polynomial c (in the metric of a weight matrix m) makes s a
// root, shown through a colour scale. Only the half-plane y >= 0 is computed; the other is its mirror image.
#pragma once
#include <cstdint>

#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"

// The squared distance I(s) at s = x + j y for c (n + 1 coefficients) and m (n x n, row by row); real selects
// the real-axis form p(x)^2 / (v' m v). vr, vi: n doubles of work (the powers of s).
double TVERLocusMeasure(const double* c, const double* m, int64_t n, double x, double y, bool real, double* vr,
                        double* vi);

// The colour of a measure: with levelCount 0 the default scale (distances 2, 1, 0.5, 0.1), else the first
// level j with I < squaredLevels[j] (a NaN measure takes level 0), white above them all. rgb: 3 bytes.
void TVERLocusColor(double measure, int64_t levelCount, const double* squaredLevels, const unsigned char* colorBytes,
                    unsigned char rgb[3]);

// Draws the image of one element through drawPixmap, a row of image pixels (one device pixel each) at a time,
// each row of the upper half-plane sent again at its mirror position. Nothing without drawPixmap or without
// room in the scratch (2n doubles and three planes of one byte per column).
void DrawERLocus(const double* c, const double* m, int64_t n, int64_t levelCount, const double* squaredLevels,
                 const unsigned char* colorBytes, double* scratch, int64_t scratchLength, const TVScale* scale,
                 const TVPlotCallbacks* callbacks, void* user);

// The renderer's entry for a kind-48 element (a bad payload or a 3-D subplot draws nothing).
void TVDrawERLocusElement(const TVElementRef& ref, double* scratch, int64_t scratchLength, const TVScale* scale,
                          const TVPlotCallbacks* callbacks, void* user);
