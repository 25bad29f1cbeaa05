// Random arrays and the generator state: rand, randn, randi and rng over the engine's generators
// (engine/zia_random.h). Arguments come from the top of the stack (first deepest); the result replaces them.
// Results are pushed before any value is drawn, so a capacity failure leaves the generator where it was.
#pragma once
#include "engine/zia_context.h"

// Selector 0 rand (uniform, or raw values with "raw"), 1 randn (standard normal). Size arguments, then an
// optional class name ("double", "single"); two arguments of which the first is text seed the generator.
int MS_rand(ZIAContext* ctx, int selector, int64_t nIn);
// randi(imax, sizes..., class): imax is m (1..m) or [lo hi].
int MS_randi(ZIAContext* ctx, int64_t nIn);
// rng(), rng(seed), rng(name), rng(seed, name), rng(state structure); nOut -1 when the value is used
// without a fixed count.
int MS_rng(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Binds the routines above to their built-in opcodes.
void ZIABindRandomRoutines();
