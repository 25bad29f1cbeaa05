#include <gtest/gtest.h>
#include <zlib.h>
#include <cstdio>
#include <cstring>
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
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f_), bytes.size());
    }
    std::rewind(f_);
  }
  ~TVTempFile() { std::fclose(f_); }
  TVTempFile(const TVTempFile&) = delete;
  TVTempFile& operator=(const TVTempFile&) = delete;
  FILE* get() const { return f_; }
  bool atEnd() const { return std::fgetc(f_) == EOF; }

 private:
  FILE* f_;
};

ZIAByteVec TVDeflate(std::span<const uint8_t> bytes) {
  uLongf n = compressBound(uLong(bytes.size()));
  ZIAByteVec out(n);
  EXPECT_EQ(compress2(out.data(), &n, bytes.data(), uLong(bytes.size()), Z_BEST_SPEED), Z_OK);
  out.resize(n);
  return out;
}

ZIAByteVec TVPattern(size_t n, uint8_t seed = 1) {
  ZIAByteVec v(n);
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
  TVTempFile file(TVPattern(14));
  uint8_t buf[8] = {};
  EXPECT_NE(zrestoreCB(buf, 0, file.get()), 0);
  EXPECT_NE(zrestoreCB(buf, 3, file.get()), 0);
  EXPECT_EQ(ZIAByteVec(buf, buf + 3), ZIAByteVec({1, 8, 15}));
  EXPECT_NE(zrestoreCB(buf, 8, file.get()), 0);
  EXPECT_EQ(buf[0], uint8_t(1 + 3 * 7));
  EXPECT_EQ(buf[7], uint8_t(1 + 10 * 7));
  EXPECT_EQ(zrestoreCB(buf, 8, file.get()), 0) << "only 3 bytes left";
  EXPECT_EQ(zrestoreCB(buf, 1, nullptr), 0);
  EXPECT_EQ(zrestoreCB(buf, -1, file.get()), 0);
}

TEST(TVStateReader, LongRequestsInflateFromTheirFrame) {
  for (const Compressor& c : kCompressors) {
    // 9 bytes: the shortest framed read; 200,000: several input chunks and stored blocks.
    for (size_t n : {size_t(9), size_t(1000), size_t(200000)}) {
      const ZIAByteVec payload = TVPattern(n);
      TVTempFile file(TVConcat(ZIAFrame(payload, c.fn), {42}));
      ZIAByteVec out(n, 0);
      ASSERT_NE(zrestoreCB(out.data(), int64_t(n), file.get()), 0) << c.name << " " << n;
      EXPECT_EQ(out, payload) << c.name << " " << n;
      uint8_t next = 0;
      EXPECT_NE(zrestoreCB(&next, 1, file.get()), 0);
      EXPECT_EQ(next, 42) << "the frame was consumed exactly";
    }
  }
}

TEST(TVStateReader, SizeMismatchGivesZero) {
  for (const Compressor& c : kCompressors) {
    for (size_t stored : {size_t(99), size_t(101), size_t(0)}) {
      TVTempFile file(ZIAFrame(TVPattern(stored), c.fn));
      ZIAByteVec out(100, 0);
      EXPECT_EQ(zrestoreCB(out.data(), 100, file.get()), 0) << c.name << " holds " << stored;
    }
  }
}

TEST(TVStateReader, BrokenFramesGiveZero) {
  const ZIAByteVec payload = TVPattern(500);
  const ZIAByteVec good = ZIAFrame(payload, TVDeflate);
  auto withLength = [&](int64_t length) {
    ZIAByteVec v = good;
    std::memcpy(v.data(), &length, 8);
    return v;
  };
  ZIAByteVec corrupt = good;
  corrupt[8 + 2] ^= 0xff;  // inside the first deflate block
  ZIAByteVec badCheck(good.begin(), good.end() - 1);  // last byte of the stream's Adler-32 changed
  badCheck.push_back(uint8_t(good.back() ^ 0x01));
  const int64_t streamBytes = int64_t(good.size()) - 8;
  ZIAByteVec halfLength = withLength(streamBytes / 2);
  struct Case {
    const char* what;
    ZIAByteVec bytes;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"length cut short", ZIAByteVec(good.begin(), good.begin() + 5)},
      {"negative length", withLength(-1)},
      {"zero length", withLength(0)},
      {"length past the end of the file", withLength(streamBytes + 100)},
      {"stream cut by its length", halfLength},
      {"file ends inside the stream", ZIAByteVec(good.begin(), good.end() - 20)},
      {"corrupt stream", corrupt},
      {"wrong checksum", badCheck},
  };
  for (const Case& c : cases) {
    TVTempFile file(c.bytes);
    ZIAByteVec out(500, 0);
    EXPECT_EQ(zrestoreCB(out.data(), 500, file.get()), 0) << c.what;
  }
}

TEST(TVStateReader, BytesAfterTheStreamInsideItsFrameAreSkipped) {
  const ZIAByteVec payload = TVPattern(300);
  ZIAByteVec z = TVDeflate(payload);
  z.insert(z.end(), {9, 9, 9, 9, 9});
  const int64_t length = int64_t(z.size());
  ZIAByteVec bytes(8);
  std::memcpy(bytes.data(), &length, 8);
  bytes = TVConcat(TVConcat(bytes, z), {7});
  TVTempFile file(bytes);
  ZIAByteVec out(300, 0);
  ASSERT_NE(zrestoreCB(out.data(), 300, file.get()), 0);
  EXPECT_EQ(out, payload);
  uint8_t next = 0;
  ASSERT_NE(zrestoreCB(&next, 1, file.get()), 0);
  EXPECT_EQ(next, 7);
}

TEST(TVStateReader, RestoresAnEngineFromAStateFile) {
  ZIATestEngine src;
  const ZIAFilledEngine fill = ZIAFillEngine(src.ctx(), false);
  const std::vector<ZIAByteVec> reads = ZIAStateReads(ZIACaptureEngine(src.ctx()));
  for (const Compressor& c : kCompressors) {
    const ZIAByteVec stream = ZIAFramedStream(reads, c.fn);
    {
      TVTempFile file(stream);
      ZIATestEngine dst;
      ASSERT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.get()), 0) << c.name;
      EXPECT_TRUE(file.atEnd());
      ZIAExpectFilledContents(dst.ctx(), fill);
      EXPECT_TRUE(ZIATakeSnapshot(dst.ctx()) == ZIATakeSnapshot(src.ctx())) << c.name;
    }
    {
      TVTempFile file(ZIAByteVec(stream.begin(), stream.end() - 30));
      ZIATestEngine dst;
      EXPECT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.get()), 600) << c.name << ": truncated";
    }
    {
      TVTempFile file(ZIAByteVec(stream.begin(), stream.begin() + 20));
      ZIATestEngine dst;
      EXPECT_EQ(ZIA_RestoreAll(dst.ctx(), zrestoreCB, file.get()), 306) << c.name << ": header cut";
    }
  }
}

// The last 4 bytes give the stream's offset; the seek callback stores and returns to positions.
TEST(TVStateReader, TheTrailerPlacesTheStreamAndSeeksReturnToStoredPositions) {
  auto withTrailer = [](size_t before, int32_t offset) {
    ZIAByteVec bytes = TVPattern(before);
    const auto* b = reinterpret_cast<const uint8_t*>(&offset);
    bytes.insert(bytes.end(), b, b + 4);
    return bytes;
  };
  struct Case {
    size_t before;
    int32_t offset;
    bool ok;
  };
  const Case cases[] = {{10, 3, true}, {10, 0, true}, {10, 10, true}, {10, 11, false}, {10, -1, false}, {0, 0, true}};
  for (const Case& c : cases) {
    TVTempFile file(withTrailer(c.before, c.offset));
    EXPECT_EQ(TVSeekToStateStream(file.get()), c.ok) << c.before << " " << c.offset;
    if (c.ok) {
      EXPECT_EQ(std::ftell(file.get()), long(c.offset));
    }
  }
  TVTempFile shortFile(TVPattern(3));
  EXPECT_FALSE(TVSeekToStateStream(shortFile.get()));

  TVTempFile file(TVPattern(40));
  int32_t position = -1;
  ASSERT_EQ(std::fseek(file.get(), 12, SEEK_SET), 0);
  ASSERT_EQ(zseekCB(0, &position, file.get()), 1);
  EXPECT_EQ(position, 12);
  ASSERT_EQ(std::fseek(file.get(), 30, SEEK_SET), 0);
  ASSERT_EQ(zseekCB(1, &position, file.get()), 1);
  EXPECT_EQ(std::ftell(file.get()), 12);
  position = -4;
  EXPECT_EQ(zseekCB(1, &position, file.get()), 0);
  EXPECT_EQ(zseekCB(0, &position, nullptr), 0);
}

}  // namespace
