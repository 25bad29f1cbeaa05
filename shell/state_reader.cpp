#include "shell/state_reader.h"
#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Adler-32 over 32-byte chunks. For N = 32k bytes x_0 .. x_{N-1} the sums grow by
//   a' = a + sum x_i,   b' = b + N a + sum (N - i) x_i,
// and N - i splits into 32 (chunks after the byte's own) + (32 - its place in the chunk): per chunk, the
// running byte total so far (P) and the bytes weighted 32 .. 1 (B). 65536 chunks keep B's 32-bit lanes
// below 2^31 (each chunk adds at most 2 * 255 * 63 to a lane).
__attribute__((target("avx2"))) uint32_t Adler32Avx2(uint32_t adler, const unsigned char* p, size_t n) {
  constexpr uint64_t kBase = 65521;
  constexpr size_t kMaxChunks = 65536;
  uint64_t a = adler & 0xffff, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (n >= 32) {
    const size_t chunks = std::min(n / 32, kMaxChunks);
    __m256i vA = zero, vP = zero, vB = zero;
    for (size_t k = 0; k < chunks; ++k, p += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      vP = _mm256_add_epi64(vP, vA);
      vA = _mm256_add_epi64(vA, _mm256_sad_epu8(x, zero));
      vB = _mm256_add_epi32(vB, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
    }
    alignas(32) uint64_t la[4], lp[4];
    alignas(32) uint32_t lb[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(la), vA);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lp), vP);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lb), vB);
    uint64_t sumA = 0, sumP = 0, sumB = 0;
    for (int k = 0; k < 4; ++k) sumA += la[k], sumP += lp[k];
    for (int k = 0; k < 8; ++k) sumB += lb[k];
    b = (b + 32 * chunks * a + 32 * sumP + sumB) % kBase;
    a = (a + sumA) % kBase;
    n -= 32 * chunks;
  }
  for (; n > 0; --n) {
    a += *p++;
    b += a;
  }
  return uint32_t((b % kBase) << 16 | (a % kBase));
}
#endif

// The zlib header of a stream inflate takes: deflate with a window of at most 32 KiB, no preset dictionary,
// the check bits right. Its window's bits, or -1.
int ZlibWindowBits(const unsigned char header[2]) {
  const int cmf = header[0], flg = header[1];
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return -1;
  return 8 + (cmf >> 4);
}

// Inflates exactly nBytes into dst from the next frameBytes bytes of the file, reading the frame in chunks
// so that a large frame needs no buffer of its size. Bytes left in the frame after the stream's end are
// skipped, so the file stays positioned at the next frame. The zlib wrapper is read here and the deflate
// data inflated raw, so that the checksum is TVAdler32's.
bool InflateFrame(unsigned char* dst, int64_t nBytes, int64_t frameBytes, FILE* f) {
  const size_t chunkBytes = size_t(std::min<int64_t>(frameBytes, int64_t(kChunkBytes)));
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkBytes]);
  if (!chunk) return false;
  z_stream zs{};
  int64_t frameLeft = frameBytes;
  // The next input byte is in the chunk, read from the frame when the chunk is used up; false past the frame.
  auto refill = [&] {
    if (zs.avail_in > 0) return true;
    if (frameLeft == 0) return false;
    const size_t want = size_t(std::min<int64_t>(frameLeft, int64_t(chunkBytes)));
    if (std::fread(chunk.get(), 1, want, f) != want) return false;
    frameLeft -= int64_t(want);
    zs.next_in = chunk.get();
    zs.avail_in = uInt(want);
    return true;
  };
  // Big-endian bytes of the wrapper taken from the input.
  auto take = [&](int count, uint32_t* value) {
    for (int k = 0; k < count; ++k) {
      if (!refill()) return false;
      *value = *value << 8 | *zs.next_in++;
      --zs.avail_in;
    }
    return true;
  };
  uint32_t header = 0;
  if (!take(2, &header)) return false;
  const unsigned char headerBytes[2] = {uint8_t(header >> 8), uint8_t(header)};
  const int windowBits = ZlibWindowBits(headerBytes);
  if (windowBits < 0 || inflateInit2(&zs, -windowBits) != Z_OK) return false;
  unsigned char spill = 0;  // one byte past the request: anything landing here is a size mismatch
  int64_t outLeft = nBytes;
  uint32_t adler = 1;
  bool ended = false, ok = true;
  while (ok && !ended) {
    if (!refill()) {
      ok = false;  // stream truncated inside its frame
      break;
    }
    // Output goes to dst in pieces zlib's counters can hold, then to the spill byte.
    if (outLeft > 0) {
      uInt give = uInt(std::min<int64_t>(outLeft, int64_t(1) << 30));
      unsigned char* out = dst + (nBytes - outLeft);
      zs.next_out = out;
      zs.avail_out = give;
      int rc = inflate(&zs, Z_NO_FLUSH);
      outLeft -= int64_t(give - zs.avail_out);
      adler = TVAdler32(adler, out, size_t(give - zs.avail_out));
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
  uint32_t check = 0;
  if (!ok || outLeft != 0 || !take(4, &check) || check != adler) return false;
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

int RanOut(TVStateStream* s) {
  s->ranOut = true;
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

bool TVBeginsAsStateStream(FILE* f, int64_t nBytes) {
  if (!f || nBytes <= TV_STATE_RAW_MAX_BYTES || std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (size < 0 || size > TV_STATE_MAX_POSITION || std::fseek(f, 0, SEEK_SET) != 0) return false;
  std::unique_ptr<unsigned char[]> first(new (std::nothrow) unsigned char[size_t(nBytes)]);
  TVStateStream whole{f, 0, int64_t(size), 0};
  return first && zrestoreCB(first.get(), nBytes, &whole) != 0;
}

uint32_t TVAdler32(uint32_t adler, const uint8_t* bytes, size_t nBytes) {
#if defined(__x86_64__)
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (avx2) return Adler32Avx2(adler, bytes, nBytes);
#endif
  return uint32_t(adler32_z(adler, bytes, nBytes));
}

int zrestoreCB(void* dst, int64_t nBytes, void* data) {
  auto* s = static_cast<TVStateStream*>(data);
  if (!s || !s->file || nBytes < 0 || (nBytes > 0 && !dst)) return 0;
  const int64_t left = s->end - s->position;
  if (nBytes <= TV_STATE_RAW_MAX_BYTES) {
    if (nBytes > left) return RanOut(s);
    if (!ReadRaw(dst, nBytes, s->file)) return Resync(s);
    s->position += nBytes;
    return 1;
  }
  uint8_t lengthBytes[8];
  if (left < int64_t(sizeof lengthBytes)) return RanOut(s);
  if (!ReadRaw(lengthBytes, sizeof lengthBytes, s->file)) return Resync(s);
  s->position += int64_t(sizeof lengthBytes);
  const int64_t frameBytes = LittleEndian<int64_t>(lengthBytes);
  // A damaged length fails here, before anything is read for it.
  const uint64_t bound = compressBound(uLong(nBytes));
  if (frameBytes <= 0 || uint64_t(frameBytes) > bound) return 0;
  if (frameBytes > left - int64_t(sizeof lengthBytes)) return RanOut(s);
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
