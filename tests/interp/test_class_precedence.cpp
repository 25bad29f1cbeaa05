// Precedence declarations of class methods as they land in the function table: a method body runs at every
// call, so a repeated declaration must not add entries.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <string>
#include <vector>

#include "engine/zia_fntable.h"
#include "engine/zia_keys.h"

namespace {

struct Precedence {
  std::string declaringClass;
  int64_t superior;
  std::vector<std::string> listed;
  bool operator==(const Precedence&) const = default;
};

struct ClassPrecedence : ZIAFullEngine {
  std::string KeyName(int64_t keyId) {
    const char* chars = nullptr;
    int64_t n = 0;
    EXPECT_EQ(ZIA_GetKeyName(ctx, keyId, &chars, &n), 0);
    return std::string(chars ? chars : "", size_t(n));
  }
  // The precedence entries of the function table, in table order.
  std::vector<Precedence> Entries() {
    std::vector<Precedence> out;
    for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
      const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
      if (e.kindOrName != ZIA_FN_KIND_PRECEDENCE) continue;
      const int16_t* list = reinterpret_cast<const int16_t*>(ZIACodeArea(ctx) + e.position);
      Precedence p{KeyName(e.attributes), e.qualifier, {}};
      for (int64_t k = 1; k <= list[0]; ++k) p.listed.push_back(KeyName(list[k]));
      out.push_back(p);
    }
    return out;
  }
};

TEST_F(ClassPrecedence, ARepeatedDeclarationAddsNoEntry) {
  ASSERT_EQ(Command("function b = beta::beta(k)\n"
                    "  s.v = k;\n"
                    "  b = class(s, 'beta');\n"
                    "  superiorto('alpha');\n"
                    "  superiorto('alpha');\n"
                    "  inferiorto('alpha');\n"
                    "  superiorto('alpha', 'gamma');\n"
                    "  inferiorto('gamma', 'alpha');\n"
                    "end\n"),
            0)
      << host.err;
  ASSERT_EQ(Command("x = beta(1);"), 0) << host.err;
  const std::vector<Precedence> expected = {
      {"beta", 1, {"alpha"}},
      {"beta", 1, {"alpha", "gamma"}},
      {"beta", 0, {"gamma", "alpha"}},  // the same classes in another order are another list
  };
  EXPECT_EQ(Entries(), expected);
  const int64_t codeUsed = ctx->codeUsed;
  // Running the constructor again declares the same lists: the table and the used code stay as they were.
  ASSERT_EQ(Command("y = beta(2);"), 0) << host.err;
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(ctx->codeUsed, codeUsed);
}

}  // namespace
