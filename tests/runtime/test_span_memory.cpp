// Statements short of room in a block laid out in spans: every instruction and built-in family, run in every
// handler kind after the memory was filled to leave a margin from nothing to more than the statement needs,
// answers as the same statement in a roomy block, or meets a memory error that `try` catches, and no handler or
// instruction ever runs again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zia_context.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_idle.h"
#include "runtime_fixture.h"

namespace {

constexpr int64_t kCap = int64_t(8) << 20;

// One statement of each family: it sets r, whose dump is printed.
const char* const kStatements[] = {
    "r = pick(zeros(1, 1000), c{19});",                       // brace index in an argument list
    "r = pick(zeros(1, 100), s(1).g(2:end));",                 // field chain with a range
    "r = pick(zeros(1, 100), s.f(end));",                      // end inside a field
    "r = eval('c{3}');",                                       // eval
    "c{59} = 7; r = numel(c);",                                // brace assignment past the end
    "q.q.r(1041) = 2; r = sum(q.q.r);",                        // nested field assignment growing a value
    "c(13) = {5}; r = c{13};",                                 // paren assignment of a cell
    "r = dumpvar(1:40, NPrec=17);",                            // named argument
    "r = rank(magic(6), tol = 1e-9);",                         // named argument of a linear-algebra built-in
    "[u, v, w] = deal(1:3); r = [u v w];",                     // several outputs
    "r = numel(cells(300));",                                  // returned cell
    "r = regexpi(repmat('aBc', 1, 50), 'b');",                 // regular expression
    "r = filter(1, [1 -0.5], 1:50);",                          // numerics
    "r = feval(@(x) x + 1, 3);",                               // anonymous function
    "r = cellfun(@(x) x * 2, {1, 2, 3});",                     // callback
    "r = sprintf('%d,', sort(mod((1:200) * 7, 13)));",         // strings and sorting
};

// Handlers of every kind run the statement after filling the variable memory to leave `margin` bytes under
// the cap; each appends its tag to the log, prints the dump of r or the memory error it caught.
std::string Document(const std::string& statement, int64_t margin, const std::string& log) {
  std::ostringstream d;
  d << "variable a, m, k, w, u\n"
    << "functions {@\n"
    << "function r = pick(x, y)\n  r = y;\nend\n"
    << "function f = cells(n)\n  f = num2cell(1:n);\nend\n"
    << "function r = work(tag)\n"
    << "  fd = fopen('" << log << "', 'a'); fprintf(fd, '%s\\n', tag); fclose(fd);\n"
    << "  c = num2cell((1:24) + 0.25); s = struct('f', (1:20) / 4, 'g', 'text'); q = struct();\n"
    // The filling stops at its own first shortfall: free room between the variables' blocks counts in
    // memory('details') but is no room for the stacks.
    << "  fill = {}; d = memory('details');\n"
    << "  left = d.max - d.used - " << margin << ";\n"
    << "  try\n"
    << "    while left > 200000\n      fill{end + 1} = zeros(1, 20000); left = left - 160200;\n    end\n"
    // The rest in halves: a value is held twice while it is stored.
    << "    d = memory('details'); left = d.max - d.used - " << margin << ";\n"
    << "    while left > 4000\n      fill{end + 1} = zeros(1, floor(left / 24));\n"
    << "      d = memory('details'); left = d.max - d.used - " << margin << ";\n    end\n"
    << "  catch e\n  end\n"
    << "  r = 0;\n"
    << "  try\n    " << statement << "\n    fprintf('%s %s\\n', tag, dumpvar(r));\n"
    << "  catch e\n    fprintf('%s caught %s\\n', tag, e.message);\n  end\n"
    << "  r = 1;\nend\n"
    << "@}\n"
    << kEveryHandlerKind;
  return d.str();
}

struct Outcome {
  std::string out, err, log;
};

Outcome RunInSpans(const std::string& doc, const std::string& logPath, int64_t cap) {
  std::remove(logPath.c_str());
  TVTestBlock b;
  b.maxBytes = cap;
  b.spans = true;
  Outcome r;
  EXPECT_EQ(b.Start(int64_t(4) << 20), 0);
  if (RunEveryHandlerKind(b, doc.c_str())) {
    r.out = b.host.out;
    r.err = b.host.err;
    // After whatever failed, the engine holds nothing of the handlers, stays within the cap and runs a command.
    EXPECT_EQ(b.engine()->currentFrame, 0);
    EXPECT_LE(TVCurrentSize(b.tv), cap);
    b.host.out.clear();
    EXPECT_EQ(b.Command("fprintf('%d', 2 + 3)"), 0);
    EXPECT_EQ(b.host.out, "5");
  }
  std::ifstream in(logPath);
  std::ostringstream text;
  text << in.rdbuf();
  r.log = text.str();
  return r;
}

const char* const kTags[] = {"init", "make", "draw", "key", "menu", "watch", "idle"};

int CountPrefix(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(SpanMemory, StatementsShortOfRoomAnswerAsInARoomyBlockAndNothingRunsAgain) {
  const std::string logPath = ::testing::TempDir() + "span_memory_log.txt";
  const int64_t retriesBefore = ZIAInstructionRetries.load();
  const int64_t restartsBefore = TVHandlerRestarts.load();
  // The first margin leaves every statement its room: its answers are the roomy block's.
  // Then margins drawn below 64 KiB, two for each statement, from a fixed seed.
  std::mt19937_64 random(213);
  const int64_t fixedMargins[] = {1 << 20, 128 << 10, 16 << 10, 2048, 256, 0};
  for (const char* statement : kStatements) {
    SCOPED_TRACE(statement);
    std::string roomyLines[7];
    std::vector<int64_t> margins(std::begin(fixedMargins), std::end(fixedMargins));
    for (int k = 0; k < 2; ++k) margins.push_back(int64_t(random() % (64 << 10)));
    for (const int64_t margin : margins) {
      SCOPED_TRACE(margin);
      const Outcome small = RunInSpans(Document(statement, margin, logPath), logPath, kCap);
      // At the cap even a catch may lack room to print: a handler may end with its memory error, reported,
      // and no other error.
      std::istringstream errors(small.err);
      for (std::string l; std::getline(errors, l);) {
        if (l.rfind("in ", 0) == 0 || l.rfind("->", 0) == 0 || l.rfind("TV memory expanded", 0) == 0) continue;
        EXPECT_TRUE(l.find("overflow") != std::string::npos || l.find("Undo buffer") != std::string::npos) << l;
      }
      for (int t = 0; t < 7; ++t) {
        const std::string tag = kTags[t];
        SCOPED_TRACE(tag);
        const int runs = CountPrefix(small.log, tag);
        // Each handler ran once for its one event (run again, its line would be written twice); a make handler
        // that ended in an error leaves its variable undefined and is run for the next handler that reads it,
        // the draw handler runs at each redraw, the watch handler per change.
        // After a reported error a handler may not be reached (the idle handler, say), but none runs twice.
        if (tag != "draw" && tag != "watch" && (tag != "make" || small.err.empty())) {
          EXPECT_EQ(runs, small.err.empty() ? 1 : std::min(runs, 1)) << small.out << small.err;
        }
        // Each run ends with its answer or the error it caught, but where the cap stopped the handler itself.
        if (small.err.empty()) {
          EXPECT_EQ(CountPrefix(small.out, tag + " "), runs) << small.out;
        } else {
          EXPECT_LE(CountPrefix(small.out, tag + " "), runs) << small.out << small.err;
        }
        // Its result is the roomy block's, or the memory error of the cap, caught.
        std::istringstream in(small.out);
        for (std::string l; std::getline(in, l);) {
          if (l.rfind(tag + " ", 0) != 0) continue;
          const std::string said = l.substr(tag.size() + 1);
          if (said.rfind("caught ", 0) == 0 && margin < (1 << 20)) {
            EXPECT_NE(said.find("overflow"), std::string::npos) << l;
            continue;
          }
          if (margin == (1 << 20)) roomyLines[t] = said;
          EXPECT_EQ(said, roomyLines[t]);
        }
      }
    }
    for (int t = 0; t < 7; ++t) {
      EXPECT_FALSE(roomyLines[t].empty()) << kTags[t];
      EXPECT_EQ(roomyLines[t].rfind("caught ", 0), std::string::npos) << roomyLines[t];
    }
  }
  EXPECT_EQ(ZIAInstructionRetries.load(), retriesBefore);
  EXPECT_EQ(TVHandlerRestarts.load(), restartsBefore);
}
