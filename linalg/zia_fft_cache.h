// The plan cache: the tables of recently used transform plans, kept across calls in the engine's block.
//
// They live in the client-data record "zia.fft.plans" (the registry area below the data stack: part of the
// block, addressed by offset, not part of saved states). The record is made after a transform has
// succeeded, never during one, since making it moves the data stack; its size is fixed then (1/32 of the
// data stack, at most 8 MB). Entries are placed one after another; when the next does not fit, the cache is
// emptied first. An entry is used only when its place and size agree with the layout of its own length.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

constexpr char ZIA_DFT_CACHE_NAME[] = "zia.fft.plans";
constexpr int64_t ZIA_DFT_CACHE_SLOTS = 16;
// Header words: table capacity and doubles used, then per slot its length (0: free), kind (1 complex, 2
// real), offset and doubles in the table area, which follows the header.
constexpr int64_t ZIA_DFT_CACHE_HEADER_WORDS = 2 + 4 * ZIA_DFT_CACHE_SLOTS;
constexpr int64_t ZIA_DFT_CACHE_MAX_DOUBLES = int64_t(1) << 20;

// The tables of the plan (n, real) of tableDoubles doubles, or null when the cache does not hold them.
const double* ZIADftCacheFind(ZIAContext* ctx, int64_t n, bool real, int64_t tableDoubles);

// Room in the cache for the tables of a new plan (n, real), or null when there is no cache or they do not fit
// in it. The entry is recorded at once: the caller fills the tables before anything else can read them.
double* ZIADftCacheRoom(ZIAContext* ctx, int64_t n, bool real, int64_t tableDoubles);

// Makes the cache's record when there is none and the data stack has room to spare. Moves the data stack.
void ZIADftCacheEnsure(ZIAContext* ctx);
