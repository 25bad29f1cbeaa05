#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zia_frame.h"
#include "engine/zia_instr.h"
#include "numerics/zia_stored_code.h"
#include "tools/zia_code_store.h"

namespace {

std::string ReadSource(const char* name) {
  std::ifstream in(std::string(ZIA_STORED_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code linked into the library is what the stored sources compile to now.
TEST(StoredCode, LinkedCodeMatchesItsSources) {
  ZIAStoredCodeImage image;
  ASSERT_TRUE(ZIACompileStoredCode({ReadSource("ode_w_events.zia"), ReadSource("ode23s.zia")}, &image)) << image.error;
  ASSERT_EQ(int64_t(image.units.size()), kZIAStoredUnitCount);
  ASSERT_EQ(image.headers.size(), size_t(ZIA_STORED_COUNT));
  for (int f = 0; f < ZIA_STORED_COUNT; ++f) EXPECT_EQ(image.headers[size_t(f)], kZIAStoredHeaders[f]);
  EXPECT_TRUE(std::equal(image.units.begin(), image.units.end(), kZIAStoredUnits)) << "rebuild: the sources changed";
  // The headers the solvers are started with: 14 inputs (nine of the tableau, then fun, tspan, y0, options and
  // the list of extra inputs) and 5 outputs; 5 inputs and 5 outputs.
  const ZIACodeHeader w = ZIAReadCodeHeader(kZIAStoredUnits + kZIAStoredHeaders[ZIA_STORED_ODE_W_EVENTS]);
  const ZIACodeHeader s = ZIAReadCodeHeader(kZIAStoredUnits + kZIAStoredHeaders[ZIA_STORED_ODE23S]);
  EXPECT_EQ(w.nInputs, 14);
  EXPECT_EQ(w.nOutputs, 5);
  EXPECT_EQ(s.nInputs, 5);
  EXPECT_EQ(s.nOutputs, 5);
  EXPECT_TRUE((w.flags & ZIA_CODE_VARARGIN) && (s.flags & ZIA_CODE_VARARGIN));
}

// Code that names what an engine numbers for itself is refused; plain code compiles.
TEST(StoredCode, CodeBoundToTheCompilingEngineIsRefused) {
  struct Case {
    const char* what;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"built-ins, getfield and feval", "function y = f(s, g)\ny = feval(g, getfield(s, 'a')) + numel(s);\nend\n",
       true},
      {"a field read", "function y = f(s)\ny = s.a;\nend\n", false},
      {"a field assignment", "function s = f()\ns.a = 1;\nend\n", false},
      {"a call by name", "function y = f(x)\ny = helper(x);\nend\n", false},
      {"a function reference", "function y = f()\ny = @sin;\nend\n", false},
      {"a global", "function y = f()\nglobal g\ny = g;\nend\n", false},
      {"a syntax error", "function y = f(\n", false},
  };
  for (const Case& c : cases) {
    ZIAStoredCodeImage image;
    EXPECT_EQ(ZIACompileStoredCode({c.text}, &image), c.accepted) << c.what << ": " << image.error;
    if (!c.accepted) {
      EXPECT_FALSE(image.error.empty()) << c.what;
    }
  }
}

// Program counters of the static area are checked against its functions' instructions.
TEST(StoredCode, StaticOffsetsNameInstructions) {
  ZIABindStoredCode();
  const int64_t header = kZIAStoredHeaders[ZIA_STORED_ODE23S];
  const int64_t entry = header + ZIACodeEntryUnits(ZIAReadCodeHeader(kZIAStoredUnits + header));
  const int64_t second = entry + ZIAGetInstrLength(kZIAStoredUnits + entry);
  EXPECT_TRUE(ZIAStaticOffsetValid(2 * entry));
  EXPECT_TRUE(ZIAStaticOffsetValid(2 * second));
  EXPECT_FALSE(ZIAStaticOffsetValid(2 * header)) << "a header is no instruction";
  EXPECT_FALSE(ZIAStaticOffsetValid(2 * entry + 1));
  EXPECT_FALSE(ZIAStaticOffsetValid(-2));
  EXPECT_FALSE(ZIAStaticOffsetValid(2 * kZIAStoredUnitCount));
  if (second - entry > 1) {
    EXPECT_FALSE(ZIAStaticOffsetValid(2 * entry + 2)) << "inside an instruction";
  }
}

}  // namespace
