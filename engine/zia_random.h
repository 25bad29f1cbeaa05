// Pseudo-random generators; the state lives in the context (ZIARandomState).
#pragma once
#include "engine/zia_context.h"

enum ZIARandomKind : int64_t { ZIA_RNG_NONE = 0, ZIA_RNG_KISS = 1, ZIA_RNG_ORIGINAL = 2, ZIA_RNG_MCG16807 = 3,
                               ZIA_RNG_OVERTON32 = 4, ZIA_RNG_MWC = 5 };

void ZIA_SetRandomState(ZIAContext* ctx, int64_t kind, const uint32_t* words, int64_t count);
void ZIA_SetRandomSeed(ZIAContext* ctx, int64_t kind, uint32_t seed);
uint32_t newUInt32Random(ZIAContext* ctx);
// mode 0 uniform, 1 standard normal, 2 raw value, 3 range of the current generator; other modes 0.
double ZIA_NewRandom(ZIAContext* ctx, int mode);
// count values of ZIA_NewRandom in that mode, in order, into out (which may lie in the block). A normal
// value whose first uniform draw is exactly 0 takes the next draw instead (no infinite result).
void ZIAFillRandom(ZIAContext* ctx, int mode, double* out, int64_t count);
int ZIA_GetRandomKind(ZIAContext* ctx, const char* name, int64_t length, int64_t* outKind);
const char* ZIA_GetRandomName(ZIAContext* ctx);
