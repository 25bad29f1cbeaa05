// Built-ins that take named arguments, called with arguments of every odd class (integer, logical, char,
// cell, struct, complex, empty, single, function) and named arguments of their own names and others, each
// call inside try: none may crash, every refusal is caught, and a call run again leaves the stacks as it found
// them. A refused call must leave its arguments as they were, since the interpreter then retries it on
// converted inputs or calls a class's method with the same arguments. Fixed seed; every value comes first in
// some call of each row. ZIA_NAMED_FUZZ_CALLS=N runs N calls per row; ZIA_NAMED_FUZZ_TRACE=1 writes each call
// to standard error before it runs (to name the one that crashes).
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_registry.h"
#include "runtime/zia_stdruntime.h"

namespace {

#ifdef NDEBUG
constexpr int64_t kCallsPerRow = 120;
#else
constexpr int64_t kCallsPerRow = 40;
#endif

const char* const kValues[] = {
    "int8(3)", "uint16([1 2])", "true", "[true false]", "'ab'", "'x'", "{1, 2}", "{}", "struct('a', 1)",
    "1+2i", "[]", "single(2)", "[1 2; 3 4]", "@sin", "5", "-1", "NaN", "zeros(1, 0)", "int32(-7)",
};
// Values a row would take for a named argument it reads, so that it gets past reading them.
const char* const kPlausible[] = {"5", "'e'", "true", "1e-6", "2", "[1 0 0]", "'-'", "0"};
// Names the rows read, and some no row knows.
const char* const kNames[] = {
    "NPrec", "Format", "tol", "fd", "Throw", "CPUTime", "IgnoreText", "AttrList", "Color", "Display", "MaxIter",
    "LineStyle", "Size", "id", "variant", "displaymath", "type", "identifier", "message", "TolX", "Bogus",
};
// Rows whose calls would wait for a user.
const char* const kSkipped[] = {"dialog", "dialogset"};

struct NamedArgsFuzz : ZIAFullEngine {
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xfStdRuntime, true), 0);
  }
  struct Row {
    std::string call;  // "r = name" when the row gives an output, else "name"
    size_t minIn;
  };
  // The rows that accept named arguments, once each.
  std::vector<Row> Rows() {
    std::vector<std::string> names;
    std::vector<Row> calls;
    for (int64_t i = 0; ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(ctx, i); ++i) {
      if (row->flags[1] != ZIA_XF_ANY_INPUTS_NAMED || row->classId != 0 || row->name[0] == 0) continue;
      const std::string name(row->name, strnlen(row->name, sizeof row->name));
      bool skip = false;
      for (const char* s : kSkipped) skip = skip || name == s;
      for (const std::string& known : names) skip = skip || known == name;
      if (skip) continue;
      names.push_back(name);
      calls.push_back({(row->flags[3] > 0 ? "r = " : "") + name, row->flags[0]});
    }
    return calls;
  }
};

TEST_F(NamedArgsFuzz, NoCallCrashesAndEveryRefusalIsCaught) {
  int64_t calls = kCallsPerRow;
  if (const char* env = std::getenv("ZIA_NAMED_FUZZ_CALLS")) calls = std::atoll(env);
  const bool trace = std::getenv("ZIA_NAMED_FUZZ_TRACE") != nullptr;
  std::mt19937_64 rng(0x5eed1ab5);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const std::vector<Row> rows = Rows();
  ASSERT_GT(rows.size(), 40u);  // the engine's and the runtime's rows with named arguments
  ASSERT_EQ(Command("r = 1; try, error('x'); catch err, end"), 0);  // the variables the calls set
  for (const Row& row : rows) {
    for (int64_t c = 0; c < calls; ++c) {
      std::string call = row.call + "(";
      const size_t positional = std::max<size_t>(row.minIn, 1) + pick(3), named = 1 + pick(2);
      for (size_t k = 0; k < positional; ++k) {
        const size_t v = k == 0 && c < int64_t(std::size(kValues)) ? size_t(c) : pick(std::size(kValues));
        call += std::string(k ? ", " : "") + kValues[v];
      }
      for (size_t k = 0; k < named; ++k) {
        const char* value = pick(3) ? kPlausible[pick(std::size(kPlausible))] : kValues[pick(std::size(kValues))];
        call += std::string(positional + k ? ", " : "") + kNames[pick(std::size(kNames))] + "=" + value;
      }
      call += ")";
      // Twice: the first call may intern names for good; the second must leave the stacks as it found them.
      const std::string text = "try, " + call + "; catch err, end";
      if (trace) std::fprintf(stderr, "%s\n", call.c_str());
      host.out.clear();
      ASSERT_EQ(Command(text), 0) << call << "\n" << host.err;
      const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
      ASSERT_EQ(Command(text), 0) << call << "\n" << host.err;
      ASSERT_EQ(ctx->descUsed, descUsed) << call;
      ASSERT_EQ(ctx->dataUsed, dataUsed) << call;
    }
  }
}

// The calls that crashed the host: a first argument the row refuses and named arguments it reads. The
// refusal must leave every argument in place for the interpreter's fallback; the error is then caught.
TEST_F(NamedArgsFuzz, ARefusedFirstArgumentKeepsTheNamedArguments) {
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"try, m = mathml(int8(3), NPrec=5); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
      {"try, m = mathml({1}, NPrec=5, Format='e'); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
      {"try, m = mathmlpoly(true, Format='f'); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
      {"try, m = mathml(3, Format=5, NPrec=2); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
      {"try, m = mathml(3, NPrec=-1, Format='e'); catch err, disp(err.identifier), end", "ZIA:nonPosIntArg\n"},
      {"try, m = mathml(3, Bogus=1, NPrec=2); catch err, disp(err.identifier), end", "ZIA:unknownNamedArg\n"},
      {"try, s = info(int8(3), fd=1); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
      {"try, s = dumpvar(int8(3), {}, NPrec=5); catch err, disp(err.identifier), end", "ZIA:wrongType\n"},
  };
  for (const auto& c : cases) {
    host.out.clear();
    ASSERT_EQ(Command(c.text), 0) << c.text << host.err;
    EXPECT_EQ(host.out, c.out) << c.text;
  }
  // The named arguments still count when the first argument is accepted.
  host.out.clear();
  ASSERT_EQ(Command("m = mathml(2.5, NPrec=2, Format='e'); disp(strfind(m, '2.50') > 0)"), 0) << host.err;
  EXPECT_EQ(host.out, "true\n");
}

}  // namespace
