// The file back end: fopen's names, modes and failures, the 32-entry table, text-mode conversions and the
// hook rows. Every file lives in a fresh temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "engine/zia_args.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"
#include "textio/zia_stdio.h"
#include "textio/temp_dir.h"

namespace {

using namespace zia_test;

struct Stdio : FileFixture {
  Stdio() : FileFixture("zia_stdio") {}

  // fopen on the pushed arguments; the fd (or -1) on success, the stack back to where it was.
  int Open(const std::vector<Maker>& args, double* fd) {
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(PushAll(ctx, args), 0);
    const int64_t n = (ctx->descUsed - before) / ZIA_DESC_WORDS;
    const int code = XF_FOpen(ctx, n, 1, reinterpret_cast<void*>(&fopenPathConvUTF8));
    if (code) {
      ctx->descUsed = before;
      return code;
    }
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
    EXPECT_EQ(ZIA_PopReal(ctx, fd), 0);
    return code;
  }
  double MustOpen(const std::string& name, const std::string& mode) {
    double fd = -2;
    EXPECT_EQ(Open({Str(Path(name)), Str(mode)}, &fd), 0);
    EXPECT_GE(fd, 1024) << name << " " << mode;
    return fd;
  }
  std::string ReadAll(double fd, int64_t chunk) {
    std::string text;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    int64_t count = 0;
    int code = 0;
    while ((code = ZIAIOReadCB(ctx, int64_t(fd), buffer.data(), chunk, &count, nullptr)) == 0) {
      EXPECT_GT(count, 0);
      text.append(buffer.data(), size_t(count));
    }
    EXPECT_EQ(code, ZIA_ERR_EOF);
    return text;
  }
  // Number of open entries, found by asking every fd of the block.
  int OpenCount(int64_t first) {
    int n = 0;
    int64_t value = 0;
    for (int64_t fd = first; fd < first + ZIA_STDIO_MAX_FILES; ++fd)
      n += ZIAIOIOControlCB(ctx, fd, ZIA_IOC_TELL, &value, nullptr) == 0;
    return n;
  }
};

TEST_F(Stdio, TextModeWrites) {
  struct Case {
    const char* mode;
    std::vector<std::string> chunks;  // one write call each
    std::string file;
  };
  const Case cases[] = {
      {"w", {"a\nb\r\nc\r"}, "a\nb\r\nc\r"},
      {"wT", {"a\nb"}, "a\r\nb"},
      {"wT", {"a\r", "\nb"}, "a\r\nb"},  // a pair split over two calls stays one line end
      {"wT", {"\r\r\n\n"}, "\r\n\r\n\r\n"},
      {"wt", {"a\r\nb\rc\n"}, "a\nb\nc\n"},
      {"wq", {"x\r", "y"}, "x\ny"},
      {"wt", {"x\r", "", "\n"}, "x\n"},  // an empty write keeps the pending CR
  };
  for (const Case& c : cases) {
    const double fd = MustOpen("t.txt", c.mode);
    for (const std::string& chunk : c.chunks)
      EXPECT_EQ(ZIAIOWriteCB(ctx, int64_t(fd), chunk.data(), int64_t(chunk.size()), nullptr), 0);
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
    EXPECT_EQ(ReadBytes(Path("t.txt")), c.file) << c.mode;
  }
}

TEST_F(Stdio, TextModeReads) {
  struct Case {
    const char* mode;
    std::string file;
    int64_t chunk;
    std::string text;
  };
  const Case cases[] = {
      {"rt", "a\r\nb\r", 64, "a\nb\n"},
      {"rt", "a\r\nb\r", 1, "a\nb\n"},  // byte by byte, as line reads ask
      {"rT", "\r\r\n\n", 2, "\n\n\n"},
      {"r", "a\r\nb\r", 64, "a\r\nb\r"},
      {"r", "a\r\nb\r", 2, "a\r\nb\r"},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("r.txt"), c.file);
    const double fd = MustOpen("r.txt", c.mode);
    EXPECT_EQ(ReadAll(fd, c.chunk), c.text) << c.mode << " chunk " << c.chunk;
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
  }
  // One read larger than the file gives everything; end of file comes with the next.
  WriteBytes(Path("r.txt"), "a\r\nb\r");
  const double fd = MustOpen("r.txt", "rt");
  char buffer[16];
  int64_t count = 0;
  EXPECT_EQ(ZIAIOReadCB(ctx, int64_t(fd), buffer, 16, &count, nullptr), 0);
  EXPECT_EQ(std::string(buffer, size_t(count)), "a\nb\n");
  EXPECT_EQ(ZIAIOReadCB(ctx, int64_t(fd), buffer, 16, &count, nullptr), ZIA_ERR_EOF);
  EXPECT_EQ(count, 0);
}

TEST_F(Stdio, ModesCreateAppendAndTruncate) {
  struct Case {
    const char* mode;
    std::string before, written, after;
  };
  const Case cases[] = {
      {"w", "old", "new", "new"},   {"w+", "old!", "n", "n"}, {"x", "old", "n", "n"},
      {"a", "old", "+", "old+"},    {"at", "o", "\r\n", "o\n"}, {"z", "old", "", ""},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("m.bin"), c.before);
    const double fd = MustOpen("m.bin", c.mode);
    EXPECT_EQ(ZIAIOWriteCB(ctx, int64_t(fd), c.written.data(), int64_t(c.written.size()), nullptr), 0);
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
    EXPECT_EQ(ReadBytes(Path("m.bin")), c.after) << c.mode;
  }
  // Without a mode, or with an empty one, the file is read.
  WriteBytes(Path("m.bin"), "abc");
  for (const std::vector<Maker>& args : {std::vector<Maker>{Str(Path("m.bin"))}, {Str(Path("m.bin")), Str("")}}) {
    double fd = -2;
    ASSERT_EQ(Open(args, &fd), 0);
    EXPECT_EQ(ReadAll(fd, 8), "abc");
    EXPECT_EQ(ZIAIOWriteCB(ctx, int64_t(fd), "x", 1, nullptr), ZIA_ERR_IO);
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
  }
}

TEST_F(Stdio, NamesLoseOneVerticalBarAndAreUtf8) {
  WriteBytes(Path("out.txt"), "bar");
  for (const std::string& name : {"|" + Path("out.txt"), Path("out.txt") + "|"}) {
    double fd = -2;
    ASSERT_EQ(Open({Str(name), Str("r")}, &fd), 0);
    EXPECT_EQ(ReadAll(fd, 8), "bar") << name;
  }
  // A character outside the basic plane, given as a surrogate pair, and one from inside it.
  std::vector<ZIAUnit> units;
  for (char ch : dir + "/") units.push_back(ZIAUnit(uint8_t(ch)));
  for (ZIAUnit u : {ZIAUnit(0xD83D), ZIAUnit(0xDE00), ZIAUnit(0xE9)}) units.push_back(u);
  const Maker name = [&](ZIAContext* c) { return ZIA_PushWString(c, int64_t(units.size()), units.data()); };
  double fd = -2;
  ASSERT_EQ(Open({name, Str("w")}, &fd), 0);
  ASSERT_GE(fd, 1024);
  EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
  struct stat info;
  EXPECT_EQ(stat(Path("\xF0\x9F\x98\x80\xC3\xA9").c_str(), &info), 0);
}

TEST_F(Stdio, PathConversion) {
  struct Case {
    std::vector<ZIAUnit> units;
    std::string bytes;
  };
  const Case cases[] = {
      {{'a', 0x7F}, "a\x7F"},
      {{0x80, 0x7FF}, "\xC2\x80\xDF\xBF"},
      {{0x800, 0xFFFF}, "\xE0\xA0\x80\xEF\xBF\xBF"},
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800, 'x'}, "x"},                // a high half without its partner is dropped
      {{'x', 0xD800}, "x"},                // also at the end
      {{0xDC00}, "\xED\xB0\x80"},          // a lone low half is encoded as it is
      {{}, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 0x55, sizeof out);
    const int64_t n = fopenPathConvUTF8(c.units.data(), int64_t(c.units.size()), out);
    EXPECT_EQ(std::string(out, size_t(n)), c.bytes);
    EXPECT_EQ(out[n], 0);
  }
}

TEST_F(Stdio, ThirtyTwoFilesThenError) {
  std::vector<double> fds;
  for (int k = 0; k < ZIA_STDIO_MAX_FILES; ++k) fds.push_back(MustOpen("f" + std::to_string(k), "w"));
  const int64_t first = int64_t(fds[0]);
  for (int k = 0; k < ZIA_STDIO_MAX_FILES; ++k) EXPECT_EQ(fds[size_t(k)], double(first + k));
  double fd = -2;
  EXPECT_EQ(Open({Str(Path("extra")), Str("w")}, &fd), ZIA_ERR_TOO_MANY_FILES);
  struct stat info;
  EXPECT_NE(stat(Path("extra").c_str(), &info), 0);  // nothing was created
  // A freed entry is the next one taken, the lowest first.
  EXPECT_EQ(ZIAIOFCloseCB(ctx, first + 7, nullptr), 0);
  EXPECT_EQ(ZIAIOFCloseCB(ctx, first + 3, nullptr), 0);
  EXPECT_EQ(MustOpen("again", "w"), double(first + 3));
  EXPECT_EQ(MustOpen("again2", "w"), double(first + 7));
  EXPECT_EQ(ZIAIOFCloseCB(ctx, -1, nullptr), 0);
  EXPECT_EQ(OpenCount(first), 0);
  EXPECT_EQ(ZIAIOFCloseCB(ctx, first, nullptr), ZIA_ERR_NO_FD);
}

TEST_F(Stdio, FailedOpensLeaveNoEntry) {
  const int64_t first = int64_t(MustOpen("probe", "w"));
  ASSERT_EQ(ZIAIOFCloseCB(ctx, first, nullptr), 0);
  WriteBytes(Path("plain"), "x");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  struct Case {
    std::string name;
    const char* mode;
  };
  const Case cases[] = {
      {Path("missing"), "r"},
      {Path("missing/deeper"), "w"},
      {Path("plain/inside"), "w"},  // a file where a directory is needed
      {Path("sub"), "r"},           // a directory is not a file, for reading or writing
      {Path("sub"), "w"},
      {Path("sub") + "/", "a"},
      {"", "r"},
  };
  for (const Case& c : cases) {
    double fd = -2;
    ASSERT_EQ(Open({Str(c.name), Str(c.mode)}, &fd), 0);
    EXPECT_EQ(fd, -1) << c.name << " " << c.mode;
    EXPECT_EQ(OpenCount(first), 0);
  }
  // A name that is not text; a mode that is not text.
  double fd = -2;
  EXPECT_EQ(Open({R(3), Str("r")}, &fd), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_NE(Open({Str(Path("plain")), R(3)}, &fd), 0);
  EXPECT_EQ(OpenCount(first), 0);
}

TEST_F(Stdio, NoPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  WriteBytes(Path("locked"), "x");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
  for (const char* mode : {"r", "w", "a"}) {
    double fd = -2;
    ASSERT_EQ(Open({Str(Path("locked")), Str(mode)}, &fd), 0);
    EXPECT_EQ(fd, -1) << mode;
  }
}

TEST_F(Stdio, ControlRequests) {
  WriteBytes(Path("c.bin"), "0123456789");
  const int64_t fd = int64_t(MustOpen("c.bin", "r"));
  int64_t value = 0;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_EOF, &value, nullptr), 0);
  EXPECT_EQ(value, 0);
  value = 0;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_SEEK_END, &value, nullptr), 0);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_TELL, &value, nullptr), 0);
  EXPECT_EQ(value, 10);
  value = 4;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_SEEK_SET, &value, nullptr), 0);
  value = -2;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_SEEK_CUR, &value, nullptr), 0);
  EXPECT_EQ(ReadAll(double(fd), 3), "23456789");
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_EOF, &value, nullptr), 0);
  EXPECT_NE(value, 0);
  value = -100;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_SEEK_SET, &value, nullptr), ZIA_ERR_IO);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_FLUSH, &value, nullptr), 0);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_CLEAR, &value, nullptr), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_DIGEST_NOTICE, &value, nullptr), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_AVAILABLE, &value, nullptr), ZIA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, 9, &value, nullptr), ZIA_ERR_ILLEGAL);
  // The engine measures what is left by seeking, because the row cannot tell.
  value = 6;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, fd, ZIA_IOC_SEEK_SET, &value, nullptr), 0);
  EXPECT_EQ(ZIA_PushReal(ctx, double(fd)), 0);
  ASSERT_EQ(XF_fionread(ctx, 1, 1, nullptr), 0);
  double available = 0;
  EXPECT_EQ(ZIA_PopReal(ctx, &available), 0);
  EXPECT_EQ(available, 4);
}

TEST_F(Stdio, ForeignDescriptorsAreLeftToOtherRows) {
  const int64_t fd = int64_t(MustOpen("own", "w"));
  char buffer[4];
  int64_t count = 0, value = 0;
  for (int64_t other : {int64_t(-5), int64_t(0), int64_t(1), int64_t(2), fd + 1, fd + ZIA_STDIO_MAX_FILES, fd - 1}) {
    EXPECT_EQ(ZIAIOWriteCB(ctx, other, "x", 1, nullptr), ZIA_ERR_NO_FD) << other;
    EXPECT_EQ(ZIAIOReadCB(ctx, other, buffer, 4, &count, nullptr), ZIA_ERR_NO_FD) << other;
    EXPECT_EQ(ZIAIOIOControlCB(ctx, other, ZIA_IOC_TELL, &value, nullptr), ZIA_ERR_NO_FD) << other;
    EXPECT_EQ(ZIAIOFCloseCB(ctx, other, nullptr), ZIA_ERR_NO_FD) << other;
  }
  // Through the engine's routing: fd 1 still reaches the host, the file gets its own bytes.
  EXPECT_EQ(ZIA_Write(ctx, 1, "out", 3), 0);
  EXPECT_EQ(ZIA_Write(ctx, fd, "file", 4), 0);
  EXPECT_EQ(ZIAIOFCloseCB(ctx, fd, nullptr), 0);
  EXPECT_EQ(host.out, "out");
  EXPECT_EQ(ReadBytes(Path("own")), "file");
}

}  // namespace
