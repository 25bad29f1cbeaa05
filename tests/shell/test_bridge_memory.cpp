// The application's block under a small "Maximum memory": handlers that need more room than the block has grow
// it where they run, so that each writes its line and prints once, and meet the memory error only past the cap.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"

namespace {

// Runs one generated document per table row and counts the traces its init, keydown and watch
// handlers leave in a log file and on standard output. Each handler calls work, which writes its
// tag to both before it allocates, so a handler started over would show its tag twice. Whole lines
// are compared, so "init" is not found inside "made init 128".
int Count(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

TEST(BridgeMemory, HandlersShortOfRoomRunOnceAndFailOnlyPastTheCap) {
  constexpr int64_t kCap = int64_t(16) << 20;
  const std::string log = ::testing::TempDir() + "bridge_memory_log.txt";
  struct Case {
    int64_t elements;  // doubles of the value
    bool guarded;
    bool made;
  };
  // At 8 bytes a double these need 1024, 2000000, 4800000 and 24000000 bytes, against a cap of
  // 16777216. The guarded 250000 row shows that growing the block is not seen by the script's
  // catch, which would give -1.
  const Case cases[] = {{128, false, true}, {250000, true, true}, {600000, false, true}, {3000000, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.elements);
    // The script opens the log for appending, so lines of the previous row would be counted again.
    std::remove(log.c_str());
    auto bridge = TVMakeBridge(1 << 20, kCap);
    ASSERT_NE(bridge, nullptr);
    const std::string make = k.guarded ? "  try\n    x = zeros(1, n); r = numel(x);\n  catch e\n    r = -1;\n  end\n"
                                       : "  x = zeros(1, n); r = numel(x);\n";
    const std::string doc = "variable a, b, w\nfunctions {@\nfunction r = work(tag, n)\n  fd = fopen('" + log +
                            "', 'a'); fprintf(fd, '%s\\n', tag); fclose(fd);\n  fprintf('%s\\n', tag);\n" + make +
                            "  fprintf('made %s %d\\n', tag, r);\nend\n@}\ninit a = work('init', " +
                            std::to_string(k.elements) + ")\nkeydown \"k\" b = work('key', " +
                            std::to_string(k.elements) + ")\nwatch {b} w = work('watch', " +
                            std::to_string(k.elements) + ")\n";
    TVLoadRequest request;
    request.fileName = "memory.tv";
    request.source = doc.c_str();
    request.sourceLength = int64_t(doc.size());
    int64_t id = -1;
    StreamCapture out(1), err(2);
    ASSERT_EQ(TV_LoadTVFile(bridge->getTVPtr(), &id, request), 0);
    EXPECT_EQ(TV_ResetTVFile(bridge->getTVPtr(), id), 0);
    // The key sets b, which sets off the watch handler as well.
    EXPECT_EQ(TV_Keydown(bridge->getTVPtr(), id, 'k'), 0);
    const std::string o = out.Finish(), e = err.Finish();
    std::ifstream in(log);
    std::ostringstream written;
    written << in.rdbuf();
    const std::string result = k.made ? std::to_string(k.elements) : "-1";
    for (const char* tag : {"init", "key", "watch"}) {
      SCOPED_TRACE(tag);
      EXPECT_EQ(Count(written.str(), tag), 1) << o << e;
      EXPECT_EQ(Count(o, tag), 1);
      EXPECT_EQ(Count(o, std::string("made ") + tag + " " + result), 1) << o;
    }
    EXPECT_EQ(e, "");
    EXPECT_LE(TVCurrentSize(*bridge->getTVPtr()), kCap);
  }
}

}  // namespace
