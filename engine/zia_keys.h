// The key pool: names interned once at the end of the code area, referred to by negative ids.
// A key is a length byte and the characters, placed downwards from the end of the code area; its id is the
// (negative) offset of the length byte from that end, so ids survive a move of the block.
#pragma once
#include "engine/zia_context.h"

constexpr int64_t ZIA_KEY_POOL_MAX_BYTES = 32766;
constexpr int64_t ZIA_NAME_MAX = 32;

// Length -1 means NUL-terminated. Gives the id, or 0 when the name is not interned.
int64_t ZIA_FindKey(ZIAContext* ctx, const char* name, int64_t length);
// Interns the name (or finds it): 213 empty, 214 longer than maxLength, 7 pool full, 6 no room in the code area.
int ZIA_AddKey(ZIAContext* ctx, const char* name, int64_t length, int64_t maxLength, int64_t* outKeyId);
// Characters (not terminated) and length of a key; 41 for 0 or an id that names no key.
int ZIA_GetKeyName(ZIAContext* ctx, int64_t keyId, const char** outChars, int64_t* outLength);
