// Reductions along one dimension of a double array.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// sum ('s'), prod ('p') and mean ('m') of the first argument along the first non-singleton dimension or
// the dimension given as the last argument; the result replaces the nIn arguments. The other statistics
// selectors are not built yet and give ZIA_ERR_UNDEF_FUN with the arguments left in place.
int MS_sumprod(ZIAContext* ctx, int selector, int64_t nIn);
void ZIABindReductionRoutines();
