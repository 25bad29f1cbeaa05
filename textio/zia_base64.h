// Base64 and Base32 codecs over caller-supplied byte buffers. Lengths, capacities and positions are signed
// 32-bit; nothing allocates, and nothing is written beyond the capacity given.
#pragma once
#include <cstdint>

// Encoder flags.
constexpr int32_t kBase64UrlSafe = 1;   // "-" and "_" in place of "+" and "/" (Base64 only)
constexpr int32_t kBase64NoPad = 2;     // no "=" pad characters
constexpr int32_t kBase64NoBreaks = 4;  // no line feeds (otherwise lines of 60, Base32 56 characters)

// False when the buffer is too small; on success *outLength (when given) holds the characters written.
bool Base64Encode(const uint8_t* data, int32_t length, int32_t flags, char* out, int32_t capacity,
                  int32_t* outLength);
bool Base32Encode(const uint8_t* data, int32_t length, int32_t flags, char* out, int32_t capacity,
                  int32_t* outLength);

// Decodes the next group of four symbols at or after *pos (characters that are not symbols are skipped) into
// at most three bytes at out, stores how many in *produced and leaves *pos after the group.
void Base64DecodeThreeBytes(const char* text, const char* textEnd, int32_t* pos, bool urlSafe, uint8_t* out,
                            int32_t* produced);
// The Base32 twin: groups of eight symbols, at most five bytes.
void Base32DecodeFiveBytes(const char* text, const char* textEnd, int32_t* pos, uint8_t* out, int32_t* produced);

// Whole texts, group by group, up to the first short group (a pad character ends the text). False when the
// buffer cannot hold the next group's bytes.
bool Base64Decode(const char* text, int32_t length, bool urlSafe, uint8_t* out, int32_t capacity,
                  int32_t* outLength);
bool Base32Decode(const char* text, int32_t length, uint8_t* out, int32_t capacity, int32_t* outLength);

struct ZIAContext;
// Row function of the four codec built-ins; the row parameter is 'e', 'd' (Base64), 'E', 'D' (Base32).
int XF_Base64EnDecode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Binds that row function; called by the text library's installer.
void ZIABindBase64Routines();
