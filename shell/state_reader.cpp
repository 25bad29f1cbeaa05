#include "shell/state_reader.h"
#include <zlib.h>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

bool TVReadRaw(void* dst, int64_t nBytes, FILE* f) {
  return nBytes == 0 || std::fread(dst, 1, size_t(nBytes), f) == size_t(nBytes);
}

// Inflates exactly nBytes into dst from the next frameBytes bytes of the file, reading the frame in chunks
// so that a large frame needs no buffer of its size. Bytes left in the frame after the stream's end are
// skipped, so the file stays positioned at the next frame.
bool TVInflateFrame(unsigned char* dst, int64_t nBytes, int64_t frameBytes, FILE* f) {
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkBytes]);
  if (!chunk) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  unsigned char spill = 0;  // one byte past the request: anything landing here is a size mismatch
  int64_t outLeft = nBytes;
  bool ended = false, ok = true;
  int64_t frameLeft = frameBytes;
  while (ok && !ended) {
    if (zs.avail_in == 0) {
      if (frameLeft == 0) {
        ok = false;  // stream truncated inside its frame
        break;
      }
      size_t want = size_t(std::min<int64_t>(frameLeft, int64_t(kChunkBytes)));
      if (std::fread(chunk.get(), 1, want, f) != want) {
        ok = false;
        break;
      }
      frameLeft -= int64_t(want);
      zs.next_in = chunk.get();
      zs.avail_in = uInt(want);
    }
    // Output goes to dst in pieces zlib's counters can hold, then to the spill byte.
    if (outLeft > 0) {
      uInt give = uInt(std::min<int64_t>(outLeft, int64_t(1) << 30));
      zs.next_out = dst + (nBytes - outLeft);
      zs.avail_out = give;
      int rc = inflate(&zs, Z_NO_FLUSH);
      outLeft -= int64_t(give - zs.avail_out);
      if (rc == Z_STREAM_END) ended = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
    } else {
      zs.next_out = &spill;
      zs.avail_out = 1;
      int rc = inflate(&zs, Z_NO_FLUSH);
      if (zs.avail_out == 0) ok = false;  // more output than asked for
      else if (rc == Z_STREAM_END) ended = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
    }
  }
  inflateEnd(&zs);
  if (!ok || outLeft != 0) return false;
  // Skip what the frame holds beyond the stream.
  while (frameLeft > 0) {
    size_t want = size_t(std::min<int64_t>(frameLeft, int64_t(kChunkBytes)));
    if (std::fread(chunk.get(), 1, want, f) != want) return false;
    frameLeft -= int64_t(want);
  }
  return true;
}

}  // namespace

int zrestoreCB(void* dst, int64_t nBytes, void* file) {
  FILE* f = static_cast<FILE*>(file);
  if (!f || nBytes < 0) return 0;
  if (nBytes <= TV_STATE_RAW_MAX_BYTES) return TVReadRaw(dst, nBytes, f) ? 1 : 0;
  int64_t frameBytes = 0;
  if (!TVReadRaw(&frameBytes, sizeof frameBytes, f) || frameBytes <= 0) return 0;
  return TVInflateFrame(static_cast<unsigned char*>(dst), nBytes, frameBytes, f) ? 1 : 0;
}

int zseekCB(int mode, int32_t* position, void* file) {
  FILE* f = static_cast<FILE*>(file);
  if (!f || !position) return 0;
  if (mode == 0) {
    const long at = std::ftell(f);
    if (at < 0 || at > INT32_MAX) return 0;
    *position = int32_t(at);
    return 1;
  }
  return *position >= 0 && std::fseek(f, long(*position), SEEK_SET) == 0 ? 1 : 0;
}

bool TVSeekToStateStream(FILE* f) {
  int32_t offset = 0;
  if (!f || std::fseek(f, -long(sizeof offset), SEEK_END) != 0) return false;
  const long trailerAt = std::ftell(f);
  if (trailerAt < 0 || std::fread(&offset, 1, sizeof offset, f) != sizeof offset) return false;
  return offset >= 0 && offset <= trailerAt && std::fseek(f, long(offset), SEEK_SET) == 0;
}
