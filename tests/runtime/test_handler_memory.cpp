// Handlers that need more memory than the block holds: the block grows where the handler runs short, so that
// every handler kind writes its line and prints once, makes its value, and meets a memory error (caught by
// `try` or reported) only when the growth would pass the cap. Each document is also run in a roomy block, whose
// output the small block's must equal line for line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runtime/tv_dispatch.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_menus.h"
#include "runtime_fixture.h"

namespace {

constexpr int64_t kCap = int64_t(8) << 20;
constexpr int64_t kStart = int64_t(512) << 10;

// How each kind makes a value of n elements, and about the bytes per element it takes while it does (inputs,
// scratch and result).
struct ValueKind {
  const char* name;
  const char* expression;  // of n, giving x
  int64_t bytesPerElement;
};
const ValueKind kKinds[] = {
    {"numbers", "x = zeros(1, n);", 8},
    {"cells", "x = num2cell(1:n);", 48},
    {"text", "x = repmat('ab', 1, n / 2);", 2},
    {"product", "k = round(sqrt(n)); x = ones(k, 1) * ones(1, k); n = k * k;", 8},
    {"sort", "x = sort(mod((1:n) * 7919, 1000));", 16},
    {"regexp", "x = regexp(repmat('ab', 1, n), 'a');", 64},
    {"lsim", "y = lsim(1, [1 1], ones(1, n), linspace(0, 1, n)); x = zeros(1, n) + y(end);", 128},
};

// A document whose handlers of every kind each append their tag to the log file, print it, make the value and
// print what they made.
std::string Document(const ValueKind& kind, int64_t n, bool guarded, const std::string& log) {
  std::ostringstream d;
  d << "variable a, m, k, w, u\n"
    << "functions {@\n"
    << "function r = work(tag)\n"
    << "  fd = fopen('" << log << "', 'a'); fprintf(fd, '%s\\n', tag); fclose(fd);\n"
    << "  fprintf('%s\\n', tag);\n";
  if (guarded) {
    d << "  try\n    r = value(" << n << ");\n  catch e\n    r = -1; fprintf('caught %s\\n', tag);\n  end\n";
  } else {
    d << "  r = value(" << n << ");\n";
  }
  d << "  fprintf('made %s %d\\n', tag, r);\nend\n"
    << "function r = value(n)\n  " << kind.expression << "\n  r = n;\nend\n"
    << "@}\n"
    << kEveryHandlerKind;
  return d.str();
}

struct Outcome {
  std::string out;  // standard output
  std::string log;  // the lines the handlers appended to their file
  std::string err;
};

// Loads the document in a block of `start` bytes capped at `cap`, draws it, presses the key, chooses the menu
// entry and runs the idle handler.
Outcome RunDocument(const std::string& doc, const std::string& logPath, int64_t start, int64_t cap) {
  std::remove(logPath.c_str());
  TVTestBlock b;
  b.maxBytes = cap;
  b.inPlace = true;
  Outcome r;
  EXPECT_EQ(b.Start(start), 0);
  if (RunEveryHandlerKind(b, doc.c_str())) {
    r.out = b.host.out;
    // After whatever failed, the engine's stacks hold nothing of the handlers and a command runs.
    EXPECT_EQ(b.engine()->currentFrame, 0);
    b.host.out.clear();
    EXPECT_EQ(b.Command("fprintf('%d', 2 + 3)"), 0);
    EXPECT_EQ(b.host.out, "5");
    EXPECT_LE(b.mem.size, cap > 0 ? cap : b.mem.size);
  }
  r.err = b.host.err;
  std::ifstream in(logPath);
  std::ostringstream text;
  text << in.rdbuf();
  r.log = text.str();
  return r;
}

int Count(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

const char* const kTags[] = {"init", "make", "draw", "key", "menu", "watch", "idle"};

TEST(HandlerMemory, EveryHandlerRunsOnceAndFailsOnlyPastTheCap) {
  const std::string logPath = ::testing::TempDir() + "handler_memory_log.txt";
  std::mt19937_64 random(2041);
  // Bytes of the values: from 1 KB to about two fifths of the cap (a value is held on the data stack and in the
  // variable memory at once while it is stored, beside the block it started in), then past the cap.
  const int64_t made[] = {1 << 10, 64 << 10, 1 << 20, 3 << 20};
  int cases = 0;
  for (const ValueKind& kind : kKinds) {
    for (int64_t bytes : made) {
      // A size drawn at random below each bound, the bound itself for the largest; inside and outside `try` in
      // turn.
      const int64_t b = bytes == (3 << 20) ? bytes : int64_t(random() % uint64_t(bytes)) + 512;
      const int64_t n = std::max<int64_t>(2, b / kind.bytesPerElement / 2 * 2);
      {
        const bool guarded = ++cases % 2 == 0;
        SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n) + (guarded ? " in try" : ""));
        const std::string doc = Document(kind, n, guarded, logPath);
        const Outcome roomy = RunDocument(doc, logPath, kCap * 2, 0);
        const Outcome small = RunDocument(doc, logPath, kStart, kCap);
        const int64_t k = std::llround(std::sqrt(double(n)));
        const std::string made = " " + std::to_string(std::string(kind.name) == "product" ? k * k : n);
        for (const char* tag : kTags) {
          SCOPED_TRACE(tag);
          // The draw handler runs at each redraw, the watch handler after each change of its variable.
          const int runs = Count(roomy.log, tag);
          const bool once = tag != std::string("draw") && tag != std::string("watch");
          EXPECT_EQ(runs, once ? 1 : std::max(runs, 1)) << roomy.out << roomy.err;
          EXPECT_EQ(Count(small.log, tag), runs) << small.out << small.err;
          EXPECT_EQ(Count(small.out, tag), runs);
          EXPECT_EQ(Count(small.out, "made " + std::string(tag) + made), runs) << small.out;
        }
        EXPECT_EQ(small.out, roomy.out);
        EXPECT_EQ(small.err, "");
      }
    }
    ++cases;  // the next kind starts on the other side of `try`
  }
}

// Past the cap: each handler writes its line and prints once, then meets the memory error, which `try`
// catches; outside `try` the handler is reported.
TEST(HandlerMemory, ValuesPastTheCapFailOnceInEveryHandler) {
  const std::string logPath = ::testing::TempDir() + "handler_memory_past_log.txt";
  for (const ValueKind& kind : {kKinds[0], kKinds[2]}) {
    const int64_t n = 3 * kCap / 2 / kind.bytesPerElement;
    for (bool guarded : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (guarded ? " in try" : ""));
      const Outcome small = RunDocument(Document(kind, n, guarded, logPath), logPath, kStart, kCap);
      for (const char* tag : kTags) {
        SCOPED_TRACE(tag);
        // Each handler run writes and prints once (the draw handler runs at each redraw, the watch handler
        // after each change; the idle handler not once drawing failed).
        const int runs = Count(small.log, tag);
        if (tag != std::string("draw") && tag != std::string("watch")) {
          EXPECT_LE(runs, 1);
        }
        EXPECT_EQ(Count(small.out, tag), runs);
        EXPECT_EQ(Count(small.out, "made " + std::string(tag) + " -1"), guarded ? runs : 0);
        EXPECT_EQ(Count(small.out, "caught " + std::string(tag)), guarded ? runs : 0);
      }
      EXPECT_EQ(Count(small.log, "init"), 1);
      EXPECT_EQ(Count(small.log, "key"), 1);
      if (!guarded) {
        EXPECT_NE(small.err.find("in init handler"), std::string::npos) << small.err;
      }
    }
  }
}

}  // namespace
