// The host's "+readlib" row: library files read from disk along the search path.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include "runtime/host/zia_readlib.h"
#include "support/engine_fixture.h"

namespace {

// Each test runs with an engine and a directory tree of its own. Read passes libs and doc files
// through ZIA_ReadFile, while the direct ZIAHostReadFile calls test the reader beneath it.
struct HostReadlib : ::testing::Test {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIAHostReadlib host;
  std::filesystem::path dir;

  void SetUp() override {
    // The fixture's address and the test's name together form the directory name, so tests do not
    // see each other's files.
    dir = std::filesystem::temp_directory_path() /
          ("zia_readlib_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "libs");
    std::filesystem::create_directories(dir / "doc");
  }
  void TearDown() override {
    // ZIASetPath takes no context, so the path is not tied to this engine; setting it again keeps
    // a later test from searching the directory removed below.
    ZIASetPath(";", -1);
    std::filesystem::remove_all(dir);
  }
  void Write(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps line ends as written, and the temporary stream closes at the end of the
    // statement, so the text is on disk before any read.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Returns the code of ZIA_ReadFile and cuts the text to the reported length, which stays 0 if
  // the call does not set it.
  int Read(const char* name, const char* sourcePath, std::string* text, int64_t size = 256) {
    std::string buf(size_t(size), '\0');
    int64_t length = 0;
    const int code = ZIA_ReadFile(ctx, name, -1, ZIA_GetSuffixList(ctx, 'l'), true, sourcePath, ZIA_INCLUDE_DEPTH,
                                  false, true, buf.data(), size, &length, 0, nullptr, nullptr);
    *text = buf.substr(0, size_t(length));
    return code;
  }
};

TEST_F(HostReadlib, FindsLibrariesAlongTheSearchPathAndNextToTheDocument) {
  Write(dir / "libs" / "geo.zil", "function a\nend");
  Write(dir / "doc" / "near.zil", "function n\nend\n");
  Write(dir / "libs" / "near.zil", "function far\nend\n");
  // The first path entry does not exist, so finding geo in libs also shows that the search goes on
  // past a missing directory.
  ASSERT_EQ(host.Install(ctx, (dir.string() + "/nothere;" + (dir / "libs").string()).c_str()), 0);
  std::string text;
  ASSERT_EQ(Read("geo", nullptr, &text), 0);
  // The file was written without a final newline and the read adds one, so its 14 bytes arrive as
  // 15.
  EXPECT_EQ(text, "function a\nend\n");
  // The document's own directory comes first.
  const std::string docPath = (dir / "doc" / "page.tv").string();
  ASSERT_EQ(Read("near", docPath.c_str(), &text), 0);
  EXPECT_EQ(text, "function n\nend\n");
  EXPECT_EQ(Read("none", nullptr, &text), ZIA_ERR_LIB_NOT_FOUND);
  // The 15 bytes of geo do not fit in a buffer of 8, which gives an error instead of a shortened
  // text.
  EXPECT_EQ(Read("geo", nullptr, &text, 8), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_STREQ(ZIAPathWhich("geo", "zil", &ZIAHostReadFile), (dir / "libs" / "geo.zil").string().c_str());
}

TEST_F(HostReadlib, ReaderAnswers) {
  Write(dir / "f.txt", "abcdef");
  const std::string f = (dir / "f.txt").string();
  char buf[8];
  int64_t n = 0;
  EXPECT_EQ(ZIAHostReadFile(f.c_str(), false, nullptr, 0, &n, 0), 0);
  // Reading from offset 2 leaves 4 of the 6 bytes; the string is built from n because the test
  // does not count on a terminator.
  EXPECT_EQ(ZIAHostReadFile(f.c_str(), false, buf, sizeof buf, &n, 2), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), "cdef");
  EXPECT_EQ(ZIAHostReadFile(f.c_str(), true, buf, sizeof buf, &n, 0), ZIA_ERR_FILE_NOT_FOUND);  // not fetched
  EXPECT_EQ(ZIAHostReadFile(dir.string().c_str(), false, buf, sizeof buf, &n, 0), ZIA_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(ZIAHostReadFile(f.c_str(), false, buf, 5, &n, 0), ZIA_ERR_DATA_OVERFLOW);
}

}  // namespace
