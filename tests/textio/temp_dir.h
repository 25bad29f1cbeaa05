// Files for the file back-end tests: a fresh directory under /tmp removed with everything in it, whole-file
// reads and writes, and a fixture with the file rows installed on an engine with the capture host.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include "engine/zia_registry.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/zia_stdio.h"

class TempDir {
 public:
  explicit TempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() { Remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Removes the directory and its contents; true when it is gone (or was never made).
  bool Remove() {
    if (path_.empty()) return true;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
    return !ec;
  }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file rows installed, and a fresh directory `dir` for the test's files; every file is closed and the
// directory removed afterwards.
struct FileFixture : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ZIATestHost host;
  TempDir temp;
  std::string dir = temp.path();

  explicit FileFixture(const char* prefix) : temp(prefix) {}

  void SetUp() override {
    ASSERT_TRUE(temp.ok());
    ASSERT_EQ(host.Install(ctx), 0);
    ZIA_InitIOXFn();
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xfStdFileIORuntime, true), 0);
  }
  void TearDown() override {
    ZIAIOFCloseCB(ctx, -1, nullptr);
    ASSERT_TRUE(temp.Remove());
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};
