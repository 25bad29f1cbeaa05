#include "shell/state_reader.h"
#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace {

// Input is read in chunks of up to this size. Each inflate call copies up to 32 KiB of its output into zlib's
// window besides, so large chunks keep that extra copy small for stored pieces.
constexpr size_t kChunkBytes = size_t(1) << 20;

bool ReadRaw(void* dst, int64_t nBytes, FILE* f) {
  return nBytes == 0 || std::fread(dst, 1, size_t(nBytes), f) == size_t(nBytes);
}

template <typename T>
T LittleEndian(const uint8_t* b) {
  uint64_t v = 0;
  for (size_t k = sizeof(T); k-- > 0;) v = (v << 8) | b[k];
  return T(v);
}

// Inflates exactly nBytes into dst from the next frameBytes bytes of the file, reading the frame in chunks
// so that a large frame needs no buffer of its size. Bytes left in the frame after the stream's end are
// skipped, so the file stays positioned at the next frame.
bool InflateFrame(unsigned char* dst, int64_t nBytes, int64_t frameBytes, FILE* f) {
  const size_t chunkBytes = size_t(std::min<int64_t>(frameBytes, int64_t(kChunkBytes)));
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkBytes]);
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
      size_t want = size_t(std::min<int64_t>(frameLeft, int64_t(chunkBytes)));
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
    size_t want = size_t(std::min<int64_t>(frameLeft, int64_t(chunkBytes)));
    if (std::fread(chunk.get(), 1, want, f) != want) return false;
    frameLeft -= int64_t(want);
  }
  return true;
}

// After a failed read the file's position is whatever the reads left; the stream takes it from the file.
int Resync(TVStateStream* s) {
  const long at = std::ftell(s->file);
  s->position = at < 0 ? s->end : std::clamp<int64_t>(at, s->start, s->end);
  return 0;
}

}  // namespace

bool TVAttachStateStream(FILE* f, TVStateStream* s) {
  if (!f || !s || std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (size < TV_STATE_TRAILER_BYTES || size - TV_STATE_TRAILER_BYTES > TV_STATE_MAX_POSITION) return false;
  const int64_t trailerAt = int64_t(size) - TV_STATE_TRAILER_BYTES;
  uint8_t trailer[TV_STATE_TRAILER_BYTES];
  if (std::fseek(f, long(trailerAt), SEEK_SET) != 0 || !ReadRaw(trailer, sizeof trailer, f)) return false;
  const int64_t offset = LittleEndian<int32_t>(trailer);
  if (offset < 0 || offset > trailerAt || std::fseek(f, long(offset), SEEK_SET) != 0) return false;
  *s = TVStateStream{f, offset, trailerAt, offset};
  return true;
}

int zrestoreCB(void* dst, int64_t nBytes, void* data) {
  auto* s = static_cast<TVStateStream*>(data);
  if (!s || !s->file || nBytes < 0 || (nBytes > 0 && !dst)) return 0;
  const int64_t left = s->end - s->position;
  if (nBytes <= TV_STATE_RAW_MAX_BYTES) {
    if (nBytes > left) return 0;
    if (!ReadRaw(dst, nBytes, s->file)) return Resync(s);
    s->position += nBytes;
    return 1;
  }
  uint8_t lengthBytes[8];
  if (left < int64_t(sizeof lengthBytes)) return 0;
  if (!ReadRaw(lengthBytes, sizeof lengthBytes, s->file)) return Resync(s);
  s->position += int64_t(sizeof lengthBytes);
  const int64_t frameBytes = LittleEndian<int64_t>(lengthBytes);
  // A damaged length fails here, before anything is read for it.
  const uint64_t bound = compressBound(uLong(nBytes));
  if (frameBytes <= 0 || frameBytes > left - int64_t(sizeof lengthBytes) || uint64_t(frameBytes) > bound) return 0;
  if (!InflateFrame(static_cast<unsigned char*>(dst), nBytes, frameBytes, s->file)) return Resync(s);
  s->position += frameBytes;
  return 1;
}

int zseekCB(int mode, int32_t* position, void* data) {
  auto* s = static_cast<TVStateStream*>(data);
  if (!s || !s->file || !position) return 0;
  if (mode == 0) {
    if (s->position < 0 || s->position > TV_STATE_MAX_POSITION) return 0;
    *position = int32_t(uint32_t(s->position));
    return 1;
  }
  if (mode != 1) return 0;
  const int64_t target = int64_t(uint32_t(*position));
  if (target < s->start || target > s->end || std::fseek(s->file, long(target), SEEK_SET) != 0) return 0;
  s->position = target;
  return 1;
}
