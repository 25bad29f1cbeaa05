// The digest built-ins reading a descriptor: any chunking of the stream gives the digest of the whole, equal
// to the system's checksum tools; stream errors and a descriptor nobody serves.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "textio/zia_digest.h"

namespace {

constexpr int64_t kFd = 9;

// A "+read" row on fd 9 delivering `input` at most `chunk` bytes per call, then `endCode`.
struct Source {
  std::string input;
  int64_t chunk = 1;
  int endCode = ZIA_ERR_EOF;
  size_t pos = 0;
  int64_t calls = 0;
};

int SourceRead(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  auto* s = static_cast<Source*>(param);
  if (fd != kFd) return ZIA_ERR_NO_FD;
  ++s->calls;
  if (s->pos >= s->input.size()) return s->endCode;
  const int64_t n = std::min<int64_t>({capacity, s->chunk, int64_t(s->input.size() - s->pos)});
  std::memcpy(buffer, s->input.data() + s->pos, size_t(n));
  s->pos += size_t(n);
  *count = n;
  return ZIA_OK;
}

struct DescriptorDigest : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  Source source;
  ZIAXFnStruct rows[2] = {};

  void SetUp() override {
    rows[0].function = ZIAHookFn(&SourceRead);
    rows[0].parameter = &source;
    rows[0].flags[0] = 1;
    std::strcpy(rows[0].name, "+read");
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
  // The hex digest of fd (op 'm', '1' or '2' with the default variant), "<code>" on error.
  std::string Run(char op, int64_t fd) {
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(ZIA_PushReal(ctx, double(fd)), 0);
    const int code = XF_Digest(ctx, 1, 1, reinterpret_cast<void*>(uintptr_t(op)));
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS) << code;
    char text[200] = {};
    int64_t length = 0;
    if (!code) {
      EXPECT_EQ(ZIA_GetString(ctx, 0, text, sizeof text, &length), 0);
    }
    ZIA_RemoveObjects(ctx, 0, 1);
    return code ? "<" + std::to_string(code) + ">" : std::string(text, size_t(length));
  }
};

std::string ToolDigest(const char* tool, const std::string& data) {
  char path[] = "/tmp/zia_digest_fd_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  FILE* p = popen((std::string(tool) + " '" + path + "'").c_str(), "r");
  char line[256] = {};
  const bool got = p && std::fgets(line, sizeof line, p) != nullptr;
  if (p) pclose(p);
  std::remove(path);
  std::string s = got ? line : "";
  return s.substr(0, s.find(' '));
}

TEST_F(DescriptorDigest, AnyChunkingEqualsTheChecksumTools) {
  std::mt19937 rng(7);
  std::string data(200000 + 13, '\0');
  for (char& c : data) c = char(rng());
  const struct {
    char op;
    const char* tool;
  } algos[] = {{'m', "md5sum"}, {'1', "sha1sum"}, {'2', "sha256sum"}};
  for (const auto& a : algos) {
    const std::string expected = ToolDigest(a.tool, data);
    ASSERT_EQ(expected.size() > 0, true) << a.tool;
    for (int64_t chunk : {int64_t(1), int64_t(63), int64_t(64), int64_t(4099), int64_t(1) << 30}) {
      source = Source{chunk == 1 ? data.substr(0, 3000) : data, chunk};
      const std::string want = chunk == 1 ? ToolDigest(a.tool, source.input) : expected;
      EXPECT_EQ(Run(a.op, kFd), want) << a.tool << " chunk " << chunk;
      EXPECT_EQ(source.pos, source.input.size());
    }
  }
}

TEST_F(DescriptorDigest, EmptyStreamAndErrors) {
  source = Source{"", 5};
  EXPECT_EQ(Run('m', kFd), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Run('m', 1234), "<" + std::to_string(ZIA_ERR_NO_FD) + ">");
  // A stream error after some data: the error, nothing pushed.
  source = Source{"abcdef", 2, 305};
  EXPECT_EQ(Run('2', kFd), "<305>");
}

}  // namespace
