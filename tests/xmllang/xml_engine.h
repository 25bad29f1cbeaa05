// An engine for the XML built-ins: the language host's tables, fds 1 and 2 captured, descriptor 900 served
// from a string in reads of 1 to maxChunk bytes, and a block that grows the way a host grows it (the command
// runs again after each memory error).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "support/test_host.h"

// What descriptor 900 delivers.
struct XMLChunkSource {
  std::string bytes;
  size_t position = 0;
  int maxChunk = 3;
  uint32_t state = 1;  // the chunk-size sequence
};

class XMLLangEngine : public ::testing::Test {
 protected:
  static constexpr int64_t kChunkFd = 900;

  void Start(int64_t bytes);
  void TearDown() override;
  // Runs a command line, growing the block and running it again after each memory error; the final code.
  int Run(const std::string& text);
  // Serves descriptor 900 from the start of these bytes.
  void Serve(const std::string& bytes, int maxChunk = 3);

  // Calls a row function on the top nIn values as the engine does, the running row being of class classId of
  // the engine's table; after a memory error the stacks must be as before, and the block grows for the next
  // call. The final code.
  int CallGrowing(int (*fn)(ZIAContext*, int64_t, int64_t, void*), int64_t nIn, int64_t classId);
  void Grow(int code);

  ZIAContext* ctx = nullptr;
  ZIATestHost host;
  XMLChunkSource source;
  std::map<int, int> retries;  // memory code -> commands or calls run again after it

 private:
  std::vector<int64_t> block_;
  ZIAXFnStruct readRows_[2] = {};
};

// UTF-16 units to UTF-8 (a lone surrogate becomes U+FFFD).
std::string XMLTestUTF8(const std::u16string& units);
// UTF-8 to UTF-16 for well-formed input.
std::u16string XMLTestUTF16(const std::string& bytes);
// The 16-bit units as the language prints them with '%x,' (hexadecimal, each followed by a comma).
std::string XMLTestHexUnits(const std::u16string& units);
