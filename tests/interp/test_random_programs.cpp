// Random programs from a small grammar run to their end or to an error, never to a crash; under the
// sanitizer build any report fails the run. A fixed seed in CI; ZIA_RANDOM_PROGRAMS=N runs N programs and
// ZIA_RANDOM_SEED=S starts from another seed, for longer runs on demand.
#include <cstdlib>
#include <random>
#include <string>

#include "tests/interp/full_engine.h"

namespace {

// Builds random program text by recursive descent: a statement draws targets and expressions,
// which draw indexes, variables and literals, down to a depth limit. The test below feeds each
// text to one shared engine, resetting the stack and base workspace before every run, and accepts
// success or a positive error code. All choices come from a single generator state, so adding,
// removing or reordering a draw changes every program after it for the same seed.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint64_t seed) : rng_(seed) {}

  std::string Program() {
    std::string text = "a = 1; b = [1 2 3]; c = {1, 'x'}; s.f = 2; t = 'txt';\n";
    const int n = Pick(1, 8);
    for (int i = 0; i < n; ++i) text += Statement(2) + "\n";
    return text;
  }

 private:
  // Both ends are inclusive, hence N - 1 in OneOf. The standard leaves the distribution's
  // algorithm to the library, so a seed may give other programs elsewhere.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) { return items[Pick(0, int(N) - 1)]; }

  std::string Var() { return OneOf({"a", "b", "c", "s", "t", "u"}); }  // u is never set first

  std::string Number() {
    static const char* const numbers[] = {"0", "1", "2", "-1", "0.5", "3", "1e3", "NaN", "Inf", "2i", "1+1i",
                                          "int8(5)", "uint8(200)", "int16(-3)", "single(2.5)", "true", "false",
                                          "'ab'", "''", "[]", "7int8", "300uint16"};
    return OneOf(numbers);
  }

  std::string Index(int depth) {
    switch (Pick(0, 4)) {
      case 0: return ":";
      case 1: return "end";
      case 2: return "end+1";
      case 3: return "1:end-1";
      default: return Expr(depth - 1);
    }
  }

  std::string Expr(int depth) {
    // Any depth of zero or less ends in a leaf, so callers may pass depth - 1 without checking.
    // Literals come up twice as often as variables.
    if (depth <= 0) return Pick(0, 2) ? Number() : Var();
    switch (Pick(0, 11)) {
      case 0: return Expr(depth - 1) + OneOf({" + ", " - ", " .* ", " == ", " & ", " < "}) + Expr(depth - 1);
      case 1: return "[" + Expr(depth - 1) + ", " + Expr(depth - 1) + "]";
      case 2: return "[" + Expr(depth - 1) + "; " + Expr(depth - 1) + "]";
      case 3: return "{" + Expr(depth - 1) + ", " + Expr(depth - 1) + "}";
      case 4: return Expr(depth - 1) + ":" + Expr(depth - 1);
      case 5: return Expr(depth - 1) + ":" + Expr(depth - 1) + ":" + Expr(depth - 1);
      case 6: return Var() + "(" + Index(depth) + ")";
      case 7: return Var() + "{" + Index(depth) + "}";
      case 8: return std::string(OneOf({"numel", "class", "size", "isempty", "sum", "double", "logical"})) + "(" +
                     Expr(depth - 1) + ")";
      case 9: return "class(" + Expr(depth - 1) + ", 'k')";
      case 10: return "struct('f', " + Expr(depth - 1) + ")";
      default: return Var() + ".f";
    }
  }

  // Chains up to three accessors without regard to the variable's class: steps 1 and 2 with index
  // end+1 can give c{end+1}.f.
  std::string Target(int depth) {
    std::string t = Var();
    const int steps = Pick(0, 3);
    for (int i = 0; i < steps; ++i) {
      switch (Pick(0, 2)) {
        case 0: t += "(" + Index(depth) + ")"; break;
        case 1: t += "{" + Index(depth) + "}"; break;
        default: t += ".f"; break;
      }
    }
    return t;
  }

  // Depth limits the expressions, not the nesting of statements. That ends by chance: one case in
  // six nests one statement and one nests two, on average half a statement each. Keep this average
  // below one when adding cases.
  std::string Statement(int depth) {
    switch (Pick(0, 5)) {
      case 0: return Target(depth) + " = " + Expr(depth) + ";";
      case 1: return Target(depth) + " = [];";
      case 2:
        // The loop ranges are short literals, so no drawn value decides how long a loop runs.
        return "for k = " + std::string(OneOf({"1:3", "3:-1:1", "int8(1):int8(2)", "{1, 'x'}", "[1 2; 3 4]",
                                                "1:0.5:2", "(1+1i):(2+2i)"})) +
               ", " + Statement(depth - 1) + " end";
      case 3: return "if " + Expr(depth) + ", " + Statement(depth - 1) + " else, " + Statement(depth - 1) + " end";
      case 4: return "disp(" + Expr(depth) + ")";
      default: return Var() + " = " + Expr(depth) + ";";
    }
  }

  std::mt19937_64 rng_;
};

int64_t EnvNumber(const char* name, int64_t fallback) {
  // Unset or empty gives the fallback, but text without a leading number reads as 0; a count of 0
  // then fails the last check, since 0 > 0 is false.
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

struct RandomPrograms : ZIAFullEngine {};

TEST_F(RandomPrograms, RunWithoutCrashing) {
  const int64_t count = EnvNumber("ZIA_RANDOM_PROGRAMS", 2000);
  ProgramGenerator gen(uint64_t(EnvNumber("ZIA_RANDOM_SEED", 42)));
  int64_t ran = 0;
  for (int64_t i = 0; i < count; ++i) {
    const std::string text = gen.Program();
    // Prints the program's text with any failure in this pass.
    SCOPED_TRACE(text);
    // Each program in a fresh workspace; errors are expected, only the run's end matters.
    ZIA_CleanStack(ctx, 0);
    ZIA_CreateBaseWorkspace(ctx);
    // Every other program runs as the body of a function, where undefined locals take other paths.
    const std::string run = i % 2 ? "function fz()\n" + text + "end\ntry\nfz();\ncatch\nend\n"
                                  : "try\n" + text + "catch\nend\n";
    const int code = Command(run);
    EXPECT_TRUE(code == ZIA_OK || code > 0) << "program " << i;
    // Errors caught by the program's own try also count here.
    ran += code == ZIA_OK;
    host.out.clear();
    host.err.clear();
  }
  // With the default 2000 programs, at least 501 must return ZIA_OK.
  EXPECT_GT(ran, count / 4) << "a good part of the programs should compile and run";
}

}  // namespace
