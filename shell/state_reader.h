// Reading saved-state containers for the runtime's restore. A container is a state stream followed by a
// 4-byte trailer: the stream's byte offset from the start of the file, a signed 32-bit little-endian integer.
// The file is outside input: every read and seek stays between the stream's start and the trailer, and no
// buffer is sized from a length the file holds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include "engine/zia_context.h"

// An open container. Positions fit unsigned 32 bits, so the file is smaller than 4 GiB.
struct TVStateStream {
  FILE* file = nullptr;   // not owned
  int64_t start = 0;      // first byte of the state stream
  int64_t end = 0;        // first byte of the trailer
  int64_t position = 0;   // next byte to read
  bool ranOut = false;    // a read asked for more bytes than were left before the trailer
};

constexpr int64_t TV_STATE_TRAILER_BYTES = 4;
// Requests up to this many bytes are raw.
constexpr int64_t TV_STATE_RAW_MAX_BYTES = 8;
constexpr int64_t TV_STATE_MAX_POSITION = int64_t(UINT32_MAX);

// Reads the trailer of an open file and positions it at the state stream. False when the file is shorter
// than the trailer, not seekable, 4 GiB or more, or the offset lies outside 0 .. size - 4.
bool TVAttachStateStream(FILE* file, TVStateStream* stream);

// True when the file, read from its first byte as a state stream that ends where the file does, begins with a
// frame that inflates to exactly nBytes (a state's first read, its runtime header): what a saved state whose
// end, trailer included, is cut off still shows. The file's position is left anywhere.
bool TVBeginsAsStateStream(FILE* file, int64_t nBytes);

// The read callback of the restore, with a TVStateStream as user data. A request of 8 bytes or less is read
// raw. A longer one is framed: a signed 64-bit little-endian length L, then L bytes of a zlib stream that must
// inflate to exactly nBytes; L must be positive, lie within the bytes left before the trailer and within
// zlib's bound for nBytes. Nonzero on success; 0 on a short read, a bad length, an inflation error or a size
// mismatch (the stream stays bounded by the trailer either way).
int zrestoreCB(void* dst, int64_t nBytes, void* stream);
static_assert(std::is_same_v<decltype(&zrestoreCB), ZIAReadFn>);

// zlib's Adler-32 of the bytes continued from `adler` (1 to start), computed 32 bytes at a time where the
// processor allows: the reader's check of each inflated frame.
uint32_t TVAdler32(uint32_t adler, const uint8_t* bytes, size_t nBytes);

// The seek callback of the restore with the same stream: mode 0 stores the position (its 32 bits unsigned),
// mode 1 returns to a stored position. 0 for another mode, a position outside the stream or a failed seek.
int zseekCB(int mode, int32_t* position, void* stream);
