// Set operations: unique, union, intersect, setdiff, setxor and ismember on numeric, char and logical arrays
// and on lists (cell arrays, structures) of strings. Results are sorted ascending; positions are 1-based
// doubles. Each takes its arguments from the top of the stack and leaves its outputs, the first on top.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

int MS_unique(ZIAContext* ctx, int64_t nOut);
int MS_union(ZIAContext* ctx, int64_t nOut);
int MS_intersect(ZIAContext* ctx, int64_t nOut);
int MS_setdiff(ZIAContext* ctx, int64_t nOut);
int MS_setxor(ZIAContext* ctx, int64_t nOut);
int MS_ismember(ZIAContext* ctx, int64_t nOut);

void ZIABindSetRoutines();
