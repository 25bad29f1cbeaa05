// The languages of a document: each "beginlanguage" record (kind 16) names one by a display name and a code
// ("English;en"); the instance's current language is the offset of one of them from its file header.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// The strings of the language record at `offset`: the part before the first ";" and the part after it (the
// whole string when there is no ";" or nothing follows it). A negative offset gives null texts of length 0.
// 10043 without the instance.
int GetLanguageStrings(TV_struct* ctx, int64_t id, int64_t offset, const char** outName, int64_t* outNameLength,
                       const char** outCode, int64_t* outCodeLength);
// The next language record after *iterator (negative to start) whose code no earlier language record has, with
// its strings. 10042 after the last, 10043 without the instance.
int TV_GetNextLanguage(TV_struct* ctx, int64_t id, int64_t* iterator, const char** outName, int64_t* outNameLength,
                       const char** outCode, int64_t* outCodeLength);
// The current language (a negative offset when none) and its strings.
int TV_GetLanguage(TV_struct* ctx, int64_t id, int64_t* outOffset, const char** outName, int64_t* outNameLength,
                   const char** outCode, int64_t* outCodeLength);
// Makes the record at that offset current; update flag 0x40 when it changed. 10043 without the instance.
int TV_SetLanguage(TV_struct* ctx, int64_t id, int64_t offset);
// Selects the first language whose display name or code equals the name, ASCII case ignored. 10042 when none
// does (nothing changes).
int TV_SetLanguageByName(TV_struct* ctx, int64_t id, const char* name, int64_t length);
