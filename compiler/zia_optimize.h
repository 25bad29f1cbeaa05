// Peephole pass over finished code: jump chains collapse, jumps skip no-ops, never-taken jumps and line
// markers that a later marker replaces before anything else runs, a jump to a return becomes the return, and
// (with loopRewrite) a for loop over a range whose body is empty is fast-forwarded to its last pass.
#pragma once
#include "engine/zia_base.h"

// Upper bound on the walks of one OptimizeJumps call. Every rewrite is correct on its own, so stopping early
// only leaves some jumps less direct than they could be.
constexpr int64_t ZIA_OPTIMIZE_MAX_WALKS = 64;

// Rewrites code[0, nUnits) in place; instruction lengths and positions never change. Only jump, jumpIfTrue,
// jumpIfFalse, caseTest, forNext and forNextRange are retargeted, and only when the new 16-bit operand fits
// and the target lies inside the code. Returns the number of walks made (the last one changed nothing,
// unless the bound was reached).
int64_t OptimizeJumps(ZIAUnit* code, int64_t nUnits, bool loopRewrite);
