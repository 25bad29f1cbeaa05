/*
 * Checks the callbacks that read a saved engine state back from a FILE. Requests of up to 8 bytes
 * are taken raw, while longer ones are inflated from a frame made of an 8-byte length and a zlib
 * stream. Tests put bytes into a temporary file, describe it by a TVStateStream, either directly
 * or from the file's 4-byte trailer, and then compare the bytes read or the zero result of a
 * refusal. The calls on one stream depend on their order, because each successful read moves its
 * position on. One test restores whole engines through the same callback.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <vector>
#include "shell/state_reader.h"
#include "support/engine_contents.h"
#include "support/engine_fixture.h"
#include "tools/zia_state_writer.h"

namespace {

// An anonymous temporary file holding the given bytes, positioned at its start.
class TVTempFile {
 public:
  explicit TVTempFile(const ZIAByteVec& bytes) : f_(std::tmpfile()) {
    EXPECT_NE(f_, nullptr);
    // An empty vector may have a null data pointer, so nothing is passed to fwrite for it.
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f_), bytes.size());
    }
    // Besides going to the start, this is the repositioning that C requires between writing to a
    // stream and reading from it.
    std::rewind(f_);
  }
  ~TVTempFile() { std::fclose(f_); }
  // The object owns the FILE; a copy would close it a second time.
  TVTempFile(const TVTempFile&) = delete;
  TVTempFile& operator=(const TVTempFile&) = delete;
  FILE* get() const { return f_; }
  // Finds out by reading, so a false answer has also consumed one byte.
  bool atEnd() const { return std::fgetc(f_) == EOF; }
  // The whole file as a state stream (no trailer), positioned at its start.
  TVStateStream* stream() {
    // The end is measured by seeking, then the file is rewound to match the position of 0 in the
    // description. The pointer returned refers to a member, so it is valid only while this object
    // lives, and another call starts the same stream afresh.
    std::fseek(f_, 0, SEEK_END);
    stream_ = TVStateStream{f_, 0, std::ftell(f_), 0};
    std::rewind(f_);
    return &stream_;
  }

 private:
  FILE* f_;
  TVStateStream stream_;
};

ZIAByteVec TVDeflate(std::span<const uint8_t> bytes) {
  // The buffer gets zlib's worst-case size; compress2 then replaces n with the length really
  // written, and the vector shrinks to it.
  uLongf n = compressBound(uLong(bytes.size()));
  ZIAByteVec out(n);
  EXPECT_EQ(compress2(out.data(), &n, bytes.data(), uLong(bytes.size()), Z_BEST_SPEED), Z_OK);
  out.resize(n);
  return out;
}

ZIAByteVec TVPattern(size_t n, uint8_t seed = 1) {
  ZIAByteVec v(n);
  // Starts 1, 8, 15 with the default seed. The step of 7 alone would repeat every 256 bytes; the i
  // >> 9 term shifts the values every 512 bytes, so a block that is lost or misplaced in a long
  // payload shows up.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 9));
  return v;
}

ZIAByteVec TVConcat(ZIAByteVec a, const ZIAByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Compressor {
  const char* name;
  ZIACompressFn fn;
};
const Compressor kCompressors[] = {{"stored", ZIAZlibStored}, {"deflate", TVDeflate}};

TEST(TVStateReader, ShortRequestsAreRaw) {
  // Requests for 0, 3 and 8 bytes use 11 of the 14, so the next request for 8 has too few left.
  TVTempFile file(TVPattern(14));
  TVStateStream* stream = file.stream();
  uint8_t buf[8] = {};
  EXPECT_NE(zrestoreCB(buf, 0, stream), 0);
  EXPECT_NE(zrestoreCB(buf, 3, stream), 0);
  EXPECT_EQ(ZIAByteVec(buf, buf + 3), ZIAByteVec({1, 8, 15}));
  // 8 is the longest raw request; 9 bytes would already be read as a frame.
  EXPECT_NE(zrestoreCB(buf, 8, stream), 0);
  EXPECT_EQ(buf[0], uint8_t(1 + 3 * 7));
  EXPECT_EQ(buf[7], uint8_t(1 + 10 * 7));
  EXPECT_EQ(zrestoreCB(buf, 8, stream), 0) << "only 3 bytes left";
  EXPECT_EQ(zrestoreCB(buf, 1, nullptr), 0);
  EXPECT_EQ(zrestoreCB(buf, -1, stream), 0);
}

TEST(TVStateReader, LongRequestsInflateFromTheirFrame) {
  for (const Compressor& c : kCompressors) {
    // 9 bytes: the shortest framed read; 200,000: several input chunks and stored blocks.
    for (size_t n : {size_t(9), size_t(1000), size_t(200000)}) {
      const ZIAByteVec payload = TVPattern(n);
      // The extra byte marks the place right after the frame, where the next raw read has to land.
      TVTempFile file(TVConcat(ZIAFrame(payload, c.fn), {42}));
      TVStateStream* stream = file.stream();
      ZIAByteVec out(n, 0);
      ASSERT_NE(zrestoreCB(out.data(), int64_t(n), stream), 0) << c.name << " " << n;
      EXPECT_EQ(out, payload) << c.name << " " << n;
      uint8_t next = 0;
      EXPECT_NE(zrestoreCB(&next, 1, stream), 0);
      EXPECT_EQ(next, 42) << "the frame was consumed exactly";
      EXPECT_EQ(stream->position, stream->end);
    }
  }
}

TEST(TVStateReader, SizeMismatchGivesZero) {
  for (const Compressor& c : kCompressors) {
    // The frames themselves are sound; only their inflated size differs from the 100 bytes
    // requested, by one byte either way or by being empty.
    for (size_t stored : {size_t(99), size_t(101), size_t(0)}) {
      TVTempFile file(ZIAFrame(TVPattern(stored), c.fn));
      ZIAByteVec out(100, 0);
      EXPECT_EQ(zrestoreCB(out.data(), 100, file.stream()), 0) << c.name << " holds " << stored;
    }
  }
}

TEST(TVStateReader, BrokenFramesGiveZero) {
  const ZIAByteVec payload = TVPattern(500);
  const ZIAByteVec good = ZIAFrame(payload, TVDeflate);
  auto withLength = [&](int64_t length, const ZIAByteVec& from) {
    ZIAByteVec v = from;
    // Replaces only the length in front and leaves the zlib stream behind it as it was.
    std::memcpy(v.data(), &length, 8);
    return v;
  };
  ZIAByteVec corrupt = good;
  // Skips the 8 length bytes and the 2 bytes of zlib header.
  corrupt[8 + 2] ^= 0xff;  // inside the first deflate block
  // All 500 bytes still inflate correctly here, so only the comparison of checksums can refuse the
  // frame.
  ZIAByteVec badCheck(good.begin(), good.end() - 1);  // last byte of the stream's Adler-32 changed
  badCheck.push_back(uint8_t(good.back() ^ 0x01));
  const int64_t streamBytes = int64_t(good.size()) - 8;
  // zlib's bound for 500 bytes is 500 + 13 = 513 (the size terms n >> 12 etc. are 0): a longer frame is
  // refused even when the file holds it.
  ASSERT_EQ(compressBound(500), 513u);
  // With 600 more bytes in the file, lengths of 513 and 514 both fit, which leaves zlib's bound as
  // the only thing that separates them.
  const ZIAByteVec padded = TVConcat(good, ZIAByteVec(600, 0));
  struct Case {
    const char* what;
    ZIAByteVec bytes;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"length cut short", ZIAByteVec(good.begin(), good.begin() + 5)},
      {"negative length", withLength(-1, good)},
      {"most negative length", withLength(INT64_MIN, good)},
      {"zero length", withLength(0, good)},
      {"huge length", withLength(INT64_MAX, good)},
      {"length past the end of the file", withLength(streamBytes + 100, good)},
      {"length above zlib's bound", withLength(514, padded)},
      {"stream cut by its length", withLength(streamBytes / 2, good)},
      {"file ends inside the stream", ZIAByteVec(good.begin(), good.end() - 20)},
      {"corrupt stream", corrupt},
      {"wrong checksum", badCheck},
  };
  for (const Case& c : cases) {
    TVTempFile file(c.bytes);
    ZIAByteVec out(500, 0);
    EXPECT_EQ(zrestoreCB(out.data(), 500, file.stream()), 0) << c.what;
  }
  // At the bound itself the frame is read (the bytes after the zlib stream are skipped).
  TVTempFile file(withLength(513, padded));
  ZIAByteVec out(500, 0);
  EXPECT_NE(zrestoreCB(out.data(), 500, file.stream()), 0);
  EXPECT_EQ(out, payload);
}

// The reader's checksum is zlib's Adler-32: lengths around the 32-byte step and past the 2 MiB block that
// bounds the vector sums, bytes at their largest, other starting sums (the largest), a sum continued in parts.
TEST(TVStateReader, Adler32MatchesZlibs) {
  // The fixed seed repeats the same bytes on each run.
  std::mt19937 rng(140);
  std::uniform_int_distribution<int> byte(0, 255);
  const size_t kBlock = size_t(32) << 16;
  for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(5552), size_t(100000),
                   kBlock - 1, kBlock, kBlock + 33, 2 * kBlock + 5}) {
    ZIAByteVec random(n), full(n, 0xff);
    for (uint8_t& b : random) b = uint8_t(byte(rng));
    for (const ZIAByteVec* bytes : {&random, &full}) {
      // The upper 16 bits hold the second sum and the lower 16 the first. Both are kept modulo
      // 65521, so 65520 is the largest value each can have.
      for (uint32_t start : {1u, (65520u << 16) | 65520u, (1234u << 16) | 5678u}) {
        // zlib answers 1 for no buffer at all (an empty vector's data); no bytes leave the sum as it was.
        const uint32_t expected = n == 0 ? start : uint32_t(adler32_z(start, bytes->data(), bytes->size()));
        EXPECT_EQ(TVAdler32(start, bytes->data(), bytes->size()), expected) << n << " from " << start;
        // The split is at a third, so the second part often starts off the 32-byte step: 5552
        // bytes split at 1850, which is 57 steps and 26 bytes. For n = 1 the first part is empty.
        const size_t half = n / 3;
        EXPECT_EQ(TVAdler32(TVAdler32(start, bytes->data(), half), bytes->data() + half, n - half), expected) << n;
      }
    }
  }
}

// The zlib wrapper: any window up to 32 KiB is read; another method, a larger window, a preset dictionary or
// wrong check bits are refused.
TEST(TVStateReader, TheZlibHeaderIsChecked) {
  const ZIAByteVec payload = TVPattern(5000);
  for (int windowBits = 9; windowBits <= 15; ++windowBits) {
    // Zeroed so that zlib uses its default allocators.
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the chosen window, so it is asked for after deflateInit2.
    ZIAByteVec z(deflateBound(&zs, uLong(payload.size())));
    zs.next_in = const_cast<uint8_t*>(payload.data());
    zs.avail_in = uInt(payload.size());
    zs.next_out = z.data();
    zs.avail_out = uInt(z.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    const int64_t length = int64_t(z.size());
    ZIAByteVec framed(8);
    std::memcpy(framed.data(), &length, 8);
    TVTempFile file(TVConcat(framed, z));
    ZIAByteVec out(payload.size(), 0);
    ASSERT_NE(zrestoreCB(out.data(), int64_t(out.size()), file.stream()), 0) << windowBits;
    EXPECT_EQ(out, payload) << windowBits;
  }
  // Header bytes with the check bits made right unless the case says otherwise.
  auto withHeader = [&](uint8_t cmf, uint8_t flags, bool rightCheck) {
    ZIAByteVec framed = ZIAFrame(payload, TVDeflate);
    // Only the top three bits are kept, leaving the low five for the check value, which makes cmf
    // * 256 + flg a multiple of 31. For 0x78 and flags 0, 30720 leaves 30, so flg becomes 1; the
    // outer % 31 turns a correction of 31 into 0. Flipping the lowest bit afterwards breaks the
    // multiple.
    uint8_t flg = uint8_t(flags & 0xe0);
    flg = uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    if (!rightCheck) flg ^= 1;
    framed[8] = cmf;
    framed[9] = flg;
    return framed;
  };
  ASSERT_EQ(ZIAFrame(payload, TVDeflate)[8], 0x78);
  struct Case {
    const char* what;
    ZIAByteVec bytes;
    bool read;
  };
  // The low half of the first byte is the method, 8 for deflate, and the high half gives the
  // window as 2 to the power of that value plus 8. So 0x78 means 32 KiB, 0x88 means 64 KiB and
  // 0x77 names another method. Bit 0x20 of the second byte announces a dictionary.
  const Case cases[] = {
      {"the writer's header, rebuilt", withHeader(0x78, 0x00, true), true},
      {"a level named in the flags", withHeader(0x78, 0xc0, true), true},
      {"wrong check bits", withHeader(0x78, 0x00, false), false},
      {"not deflate", withHeader(0x77, 0x00, true), false},
      {"a 64 KiB window", withHeader(0x88, 0x00, true), false},
      {"a preset dictionary", withHeader(0x78, 0x20, true), false},
  };
  for (const Case& c : cases) {
    TVTempFile file(c.bytes);
    ZIAByteVec out(payload.size(), 0);
    EXPECT_EQ(zrestoreCB(out.data(), int64_t(out.size()), file.stream()) != 0, c.read) << c.what;
  }
}

TEST(TVStateReader, BytesAfterTheStreamInsideItsFrameAreSkipped) {
  const ZIAByteVec payload = TVPattern(300);
  ZIAByteVec z = TVDeflate(payload);
  z.insert(z.end(), {9, 9, 9, 9, 9});
  // The length counts the five 9s too, so the reader must go on to the end of the frame, not of
  // the zlib stream, to find the 7.
  const int64_t length = int64_t(z.size());
  ZIAByteVec bytes(8);
  std::memcpy(bytes.data(), &length, 8);
  bytes = TVConcat(TVConcat(bytes, z), {7});
  TVTempFile file(bytes);
  TVStateStream* stream = file.stream();
  ZIAByteVec out(300, 0);
  ASSERT_NE(zrestoreCB(out.data(), 300, stream), 0);
  EXPECT_EQ(out, payload);
  uint8_t next = 0;
  ASSERT_NE(zrestoreCB(&next, 1, stream), 0);
  EXPECT_EQ(next, 7);
}

TEST(TVStateReader, RestoresAnEngineFromAStateFile) {
  ZIATestEngine src;
  const ZIAFilledEngine fill = ZIAFillEngine(src.ctx(), false);
  const ZIASavedEngine saved = ZIACaptureEngine(src.ctx());
  const std::vector<ZIAByteVec> reads = ZIAStateReads(saved);
  // The source as the state holds it: its freed memory written as zeros.
  ZIASnapshot expected = ZIATakeSnapshot(src.ctx());
  // Everything else in the snapshot still comes from the live source engine.
  expected.vars = saved.vars;
  for (const Compressor& c : kCompressors) {
    const ZIAByteVec stream = ZIAFramedStream(reads, c.fn);
    {
      TVTempFile file(stream);
      ZIATestEngine dst;
      ASSERT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.stream()), 0) << c.name;
      // A restore that left bytes unread would succeed without this being true.
      EXPECT_TRUE(file.atEnd());
      ZIAExpectFilledContents(dst.ctx(), fill);
      EXPECT_TRUE(ZIATakeSnapshot(dst.ctx()) == expected) << c.name;
    }
    {
      // Each cut uses a new engine and has its own result: losing the last 30 bytes gives 600,
      // having only the first 20 gives 306.
      TVTempFile file(ZIAByteVec(stream.begin(), stream.end() - 30));
      ZIATestEngine dst;
      EXPECT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.stream()), 600) << c.name << ": truncated";
    }
    {
      TVTempFile file(ZIAByteVec(stream.begin(), stream.begin() + 20));
      ZIATestEngine dst;
      EXPECT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.stream()), 306) << c.name << ": header cut";
    }
  }
}

ZIAByteVec WithTrailer(ZIAByteVec bytes, int32_t offset) {
  // The cast makes the shifts well defined for negative offsets; -1 becomes four bytes of 0xff.
  for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(offset) >> (8 * k)));  // little-endian
  return bytes;
}

// The last 4 bytes give the stream's offset; nothing is read from the trailer or before the stream.
TEST(TVStateReader, TheTrailerBoundsTheStream) {
  struct Case {
    size_t before;
    int32_t offset;
    bool ok;
  };
  // An offset equal to the number of bytes before the trailer is accepted and describes an empty
  // stream; one more is refused, as is anything negative.
  const Case cases[] = {{10, 3, true},   {10, 0, true},        {10, 10, true}, {10, 11, false},
                        {10, -1, false}, {10, INT32_MIN, false}, {0, 0, true},   {0, 1, false}};
  for (const Case& c : cases) {
    TVTempFile file(WithTrailer(TVPattern(c.before), c.offset));
    TVStateStream stream;
    ASSERT_EQ(TVAttachStateStream(file.get(), &stream), c.ok) << c.before << " " << c.offset;
    if (!c.ok) continue;
    EXPECT_EQ(std::ftell(file.get()), long(c.offset));
    EXPECT_EQ(stream.start, c.offset);
    EXPECT_EQ(stream.end, int64_t(c.before));
    // Raw reads end at the trailer.
    int64_t left = int64_t(c.before) - c.offset;
    uint8_t buf[8];
    // Leaves at most 8 bytes, so the checks below stay raw reads: 10 bytes become 8 and then 2.
    for (; left > 8; left -= 8) ASSERT_NE(zrestoreCB(buf, 8, &stream), 0);
    if (left > 0) {
      // The refused request must not move the position, or the exact request after it would fail.
      EXPECT_EQ(zrestoreCB(buf, left + 1, &stream), 0) << "would read the trailer";
      EXPECT_NE(zrestoreCB(buf, left, &stream), 0);
    }
    EXPECT_EQ(zrestoreCB(buf, 1, &stream), 0) << "at the trailer";
  }
  // Neither size can hold the 4-byte trailer.
  for (size_t n : {0, 3}) {
    TVTempFile shortFile(TVPattern(n));
    TVStateStream stream;
    EXPECT_FALSE(TVAttachStateStream(shortFile.get(), &stream)) << n;
  }
  // A frame whose length reaches into the trailer is refused before its stream is read.
  const ZIAByteVec frame = ZIAFrame(TVPattern(100), TVDeflate);
  ZIAByteVec longer = frame;
  // The true stream length plus 4, so the frame claims to end where the file does, behind the
  // trailer.
  const int64_t reach = int64_t(frame.size()) - 8 + 4;
  std::memcpy(longer.data(), &reach, 8);
  for (const auto& [bytes, ok] : {std::pair{frame, true}, std::pair{longer, false}}) {
    TVTempFile file(WithTrailer(bytes, 0));
    TVStateStream stream;
    ASSERT_TRUE(TVAttachStateStream(file.get(), &stream));
    ZIAByteVec out(100, 0);
    EXPECT_EQ(zrestoreCB(out.data(), 100, &stream) != 0, ok);
  }
}

TEST(TVStateReader, SeeksStayInsideTheStream) {
  TVTempFile file(WithTrailer(TVPattern(40), 5));
  TVStateStream stream;
  ASSERT_TRUE(TVAttachStateStream(file.get(), &stream));
  uint8_t buf[8];
  ASSERT_NE(zrestoreCB(buf, 7, &stream), 0);
  int32_t position = -1;
  // Mode 0 reports the position, counted from the start of the file and not of the stream: 5 + 7 =
  // 12.
  ASSERT_EQ(zseekCB(0, &position, &stream), 1);
  EXPECT_EQ(position, 12);
  ASSERT_NE(zrestoreCB(buf, 8, &stream), 0);
  // Mode 1 goes back from 20 to the 12 still held in position; the FILE and the stream's own
  // record must both follow.
  ASSERT_EQ(zseekCB(1, &position, &stream), 1);
  EXPECT_EQ(std::ftell(file.get()), 12);
  EXPECT_EQ(stream.position, 12);
  ASSERT_NE(zrestoreCB(buf, 1, &stream), 0);
  EXPECT_EQ(buf[0], TVPattern(40)[12]);
  // Before the stream, past the trailer, negative (a position above 2 GiB as unsigned), another mode.
  for (int32_t outside : {4, 41, 44, -4}) {
    position = outside;
    EXPECT_EQ(zseekCB(1, &position, &stream), 0) << outside;
  }
  position = 40;
  EXPECT_EQ(zseekCB(1, &position, &stream), 1) << "the trailer's start ends the stream";
  EXPECT_EQ(zseekCB(2, &position, &stream), 0);
  EXPECT_EQ(zseekCB(0, &position, nullptr), 0);
  EXPECT_EQ(zseekCB(0, nullptr, &stream), 0);
  EXPECT_EQ(zrestoreCB(buf, 1, nullptr), 0);
}

}  // namespace
