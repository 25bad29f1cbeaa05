// The writer of saved states' engine part, in the order ZIA_RestoreAll reads it, and of the framing the host's
// state files use (see shell/state_reader.h): one piece per read of the reader. Host code (allocates); the
// product only reads states, this serves the state-writing tool and the tests.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>
#include "engine/zia_context.h"

using ZIAByteVec = std::vector<uint8_t>;

// The header of an engine without frames; the other words zero.
inline std::array<int64_t, ZIA_STATE_HEADER_WORDS> ZIANoFrameStateHeader() {
  std::array<int64_t, ZIA_STATE_HEADER_WORDS> h{};
  h[ZIA_STATE_CURRENT_FRAME] = -1;
  return h;
}

struct ZIASavedEngine {
  std::array<int64_t, ZIA_STATE_HEADER_WORDS> header = ZIANoFrameStateHeader();
  std::vector<int64_t> desc, data, vars;
  std::vector<int64_t> fnTable;  // 4 words per entry; code offsets saved as units after the table, plus one
  std::vector<uint16_t> code;    // the units after the table
  std::vector<uint8_t> keys;     // the key pool, lowest address first
  uint32_t trailer = 0;

  // Header words 0 to 5 from the sizes of the vectors.
  void setCounts();
};

// What saving this engine writes (the whole variable memory, value blocks first trimmed to their values, the
// error messages' blocks released, the data words of free blocks written as zeros).
// With usedVariablesOnly the variable memory is copied only as far as ZIATrimSavedVariables keeps it: the
// free space behind its last block in use is never read.
ZIASavedEngine ZIACaptureEngine(ZIAContext* ctx, bool usedVariablesOnly = false);
// Drops the free space behind the last block in use from the saved variable memory (a restore makes the rest
// of its variable memory one free block), and sets the counts again.
void ZIATrimSavedVariables(ZIASavedEngine* s);
// The bytes of each read, in the restore's order; the pieces are written as they are, whatever the header says.
std::vector<ZIAByteVec> ZIAStateReads(const ZIASavedEngine& s);
// The reads laid end to end, as a raw reader serves them.
ZIAByteVec ZIARawStream(const std::vector<ZIAByteVec>& reads);

// Bytes in, one complete zlib stream out.
using ZIACompressFn = ZIAByteVec (*)(std::span<const uint8_t> bytes);
// A zlib stream made of stored (uncompressed) blocks: any inflater accepts it, and it needs no zlib here.
ZIAByteVec ZIAZlibStored(std::span<const uint8_t> bytes);
// A 64-bit length (host order) followed by that many bytes of the compressed form.
ZIAByteVec ZIAFrame(std::span<const uint8_t> bytes, ZIACompressFn compress = ZIAZlibStored);
// The reads as a state file holds them: up to 8 bytes raw, longer ones framed.
ZIAByteVec ZIAFramedStream(const std::vector<ZIAByteVec>& reads, ZIACompressFn compress = ZIAZlibStored);

// Serves a raw stream to a restore, recording every request; can make one call fail.
struct ZIAStreamReader {
  ZIAByteVec bytes;
  size_t pos = 0;
  int failAtCall = -1;            // 0-based index of the call that gives 0
  std::vector<int64_t> requests;  // byte counts asked for, in order
  int seeks = 0;                  // returns to a stored position
  static int read(void* dst, int64_t nBytes, void* self);
  // Mode 0 stores the position in *position, mode 1 returns to it; 0 for a position outside the stream.
  static int seek(int mode, int32_t* position, void* self);
};
