// Run-time errors name the same line at every optimisation level: generated programs mixing try/catch,
// loops, if, switch, break and continue, failing statements and constants that fold run at levels 0 and 4,
// and their output, the error's location, the traceback and the line each frame stands at must agree.
// ZIA_LINE_PROGRAMS=N runs N programs instead of the fixed count, ZIA_LINE_SEED=S starts from another seed.
#include <cstdlib>
#include <random>
#include <string>

#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "interp/full_engine.h"

namespace {

// Statements are drawn from small tables; blocks nest to depth 3. Every loop ends: for loops run over short
// constant ranges and while loops end in a break.
class LineProgramGenerator {
 public:
  explicit LineProgramGenerator(uint64_t seed) : rng_(seed) {}

  std::string Program() {
    std::string text = "x = 1; a = [1 2 3]; b2 = 5; c = [1 2];\n";
    const int n = Pick(3, 11);
    for (int i = 0; i < n; ++i) Statement(0, kNoLoop, text);
    // g fails on its own lines: an error call, and indexing past the end.
    text += "function r = g(v)\n  if v < 0\n    error('neg');\n  end\n  r = v + 0.5;\n  h = [1 2];\n"
            "  if v > 50, r = h(3); end\nend\n";
    return text;
  }

 private:
  enum Loop { kNoLoop, kWhile, kFor };

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) { return items[Pick(0, int(N) - 1)]; }

  // Statements that fail; several start with a constant that folds or needs alignment no-ops before it.
  const char* Failing() {
    return OneOf({"a(end+1) = 1;", "y = a(end+1);", "y = a(7);", "y = undefname + 1;", "a(end+1) = -1.5;",
                  "y = a(0);", "y = 2.5 + a(end+1);", "y = -1.5 * undefname;", "y = 0.5 + a(9);",
                  "error('my:id', 'boom %d', 3);", "y = [1 2] + [1 2 3];", "y = g(x) + 1.5;", "g(-1);",
                  "y = int8(200) + a(end+2);", "y = -(-3) * b2(2);", "y = 1e3 * c(4);", "x = x(2);",
                  "y = g(60);"});
  }
  const char* Plain() {
    return OneOf({"x = 1.5;", "x = -2.5;", "x = 3;", "x = 2*3;", "x = -(-1);", "x = (1+2)*0.5;", "x = sqrt(4);",
                  "x = int8(200) - 100;", "z = x + 1;", "x = x * 2;", "disp(x);", "a = [1 2 3];", "a = [4 5];",
                  "y = g(x);", "disp(lasterr());", "q = 1 ? -1 : 2;"});
  }

  void Block(int depth, Loop loop, std::string& text) {
    const int n = Pick(0, 2);
    for (int i = 0; i < n; ++i) Statement(depth + 1, loop, text);
  }

  void Statement(int depth, Loop loop, std::string& text) {
    switch (Pick(0, depth < 3 ? 11 : 2)) {
      case 0:
        text += std::string(Failing()) + "\n";
        break;
      case 3:
        text += "try\n";
        Block(depth, loop, text);
        text += std::string(OneOf({"catch e", "catch", "catch err"})) + "\n";
        Block(depth, loop, text);
        if (Pick(0, 4) == 0) text += "error('again');\n";
        text += "end\n";
        break;
      case 4:
        text += std::string("for i = ") + OneOf({"1:2", "1:0", "[3 4]", "1:3"}) + "\n";
        Block(depth, kFor, text);
        text += "end\n";
        break;
      case 5:
        text += std::string("if ") + OneOf({"true", "false", "x > 1", "1", "0", "x < 0"}) + "\n";
        Block(depth, loop, text);
        if (Pick(0, 2) == 0) {
          text += std::string("elseif ") + OneOf({"x == 3", "1", "0"}) + "\n";
          Block(depth, loop, text);
        }
        if (Pick(0, 1) == 0) {
          text += "else\n";
          Block(depth, loop, text);
        }
        text += "end\n";
        break;
      case 6:
        text += std::string("while ") + OneOf({"false", "x > 100", "0", "true"}) + "\n";
        Block(depth, kWhile, text);
        text += "break;\nend\n";
        break;
      case 7:
        // continue only in for loops: a while loop's closing break might never be reached.
        if (loop == kFor) text += std::string(OneOf({"break;", "continue;", "if x > 2, continue, end"})) + "\n";
        else if (loop == kWhile) text += std::string(OneOf({"break;", "if x > 2, break; end"})) + "\n";
        else text += std::string(Plain()) + "\n";
        break;
      case 8:
        text += std::string("switch ") + OneOf({"x", "3", "1"}) + "\ncase 1\n";
        Block(depth, loop, text);
        text += "case {3, 6}\n";
        Block(depth, loop, text);
        text += "otherwise\n";
        Block(depth, loop, text);
        text += "end\n";
        break;
      default:
        text += std::string(Plain()) + "\n";
        break;
    }
  }

  std::mt19937_64 rng_;
};

// What a run shows, in a fresh engine (nothing one program leaves behind reaches the next): its output, then,
// after an uncaught error, the location ZIA_GetErrorInfo gives, the line every frame left on the stack
// stands at (what a debugger shows), and the message with its traceback.
std::string RunAtLevel(int64_t level, const std::string& text) {
  ZIAFreshRun run(level, true, text);
  ZIAContext* ctx = run.ctx;
  const int code = run.code;
  std::string shown = run.host.out + run.host.err;
  if (code == ZIA_OK) return shown;
  char name[64];
  const int64_t line = ZIA_GetErrorInfo(ctx, name, sizeof name, nullptr, 0);
  shown += "[" + std::to_string(code) + " at " + name + ";" + std::to_string(line) + "; frames";
  for (int64_t p = ctx->currentFrame; p >= 0; p = ZIAPreviousFrame(ZIAFrameAt(ctx, p), p)) {
    const int64_t* frame = ZIAFrameAt(ctx, p);
    shown += " " + std::to_string(frame[ZIA_FR_FUNCTION]) + ":" + std::to_string(frame[ZIA_FR_LINE]);
  }
  shown += "]\n";
  run.host.err.clear();
  ZIA_DisplayErrorMessageWithContext(ctx, code);
  return shown + run.host.err;
}

struct OptimizeErrorLines : ZIAFullEngine {};

TEST_F(OptimizeErrorLines, GeneratedProgramsFailOnTheSameLineAtLevelsZeroAndFour) {
  const char* count = std::getenv("ZIA_LINE_PROGRAMS");
  const char* seed = std::getenv("ZIA_LINE_SEED");
  const int n = count ? std::atoi(count) : 600;
  LineProgramGenerator gen(seed ? std::strtoull(seed, nullptr, 10) : 139);
  int failed = 0, differing = 0;
  for (int i = 0; i < n && differing < 5; ++i) {
    const std::string text = gen.Program();
    const std::string plain = RunAtLevel(0, text), optimised = RunAtLevel(4, text);
    failed += plain.find("[") != std::string::npos;
    if (plain != optimised) {
      ++differing;
      ADD_FAILURE() << "program " << i << ":\n" << text << "--- level 0:\n" << plain << "--- level 4:\n" << optimised;
    }
  }
  // The corpus exercises errors: most programs end in one.
  if (!count) {
    EXPECT_GT(failed, n / 2);
  }
}

}  // namespace
