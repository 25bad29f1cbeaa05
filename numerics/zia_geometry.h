// Computational geometry: Delaunay triangulation in any dimension, Voronoi diagrams, point location in a
// triangulation and scattered-data interpolation. Everything works in the free part of the data stack.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

int XF_Delaunayn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Delaunay(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Voronoin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Voronoi(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Tsearchn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// tsearch ('t') and griddata ('g'), the two-dimensional forms on separate coordinate arrays.
int XF_Tsearch(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Griddatan(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

void ZIABindGeometryRows();
