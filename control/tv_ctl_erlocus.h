// The extended root locus command: a nominal polynomial with a weight matrix of perturbations of its lower
// coefficients, stored in one display-list element; the renderer computes the image at drawing time
// (render/tv_draw_erlocus.h).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_scale.h"

// Pops c (1 x n+1), m (n x n) and optionally levels (L values) and colours (L x 3, components in 0..1),
// writes the element (kind 48) and widens the subplot's automatic limits to the roots of c. Input count 2 or
// 4 (else 124); colours without 3 columns or rows 21, levels not a vector 22, sizes that do not agree 20, c
// with several rows 24, no room 10001. A constant c with an empty m does nothing.
int TVXF_ERLocus(ZIAContext* ctx, int64_t nIn, TVScale* scale, double* list, int64_t capacity, int64_t* position);
