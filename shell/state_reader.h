// Reading saved-state files for the engine's restore.
#pragma once
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include "engine/zia_context.h"

// The read callback handed to ZIA_RestoreAll with an open stdio file (FILE*) as user data. A request of
// 8 bytes or less is read raw. A longer one is framed: a signed 64-bit length L (host byte order), then L
// bytes of a zlib stream that must inflate to exactly nBytes. Gives nonzero on success; 0 on a short read,
// an allocation failure, an inflation error or a size mismatch (the file position is then unspecified).
int zrestoreCB(void* dst, int64_t nBytes, void* file);
static_assert(std::is_same_v<decltype(&zrestoreCB), ZIAReadFn>);

// The seek callback handed to TV_RestoreAll with the same file: mode 0 stores the file position in *position,
// mode 1 returns to it. 0 when the position does not fit 32 bits or the file cannot seek.
int zseekCB(int mode, int32_t* position, void* file);

// Positions a state file at its state stream: the file's last 4 bytes are the stream's signed 32-bit offset.
// False when the file is shorter or the offset lies outside it.
bool TVSeekToStateStream(FILE* file);

// Requests up to this many bytes are raw.
constexpr int64_t TV_STATE_RAW_MAX_BYTES = 8;
