// Expression-compiler tests: an engine, a variable-name table and one expression compiled into the code area.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "compiler/zia_expr.h"
#include "compiler/zia_normalize.h"
#include "engine/zia_context.h"
#include "engine/zia_keys.h"
#include "support/engine_fixture.h"

// Slots of the default variable table.
enum { kA, kB, kC, kX, kS, kV };

struct ZIAExprResult {
  int rc = -1;
  std::vector<int> code;  // units read as signed 16-bit
  int64_t produced = -1;
  int64_t targetPos = -2;
};

class ZIAExprTest : public ::testing::Test {
 protected:
  ZIATestEngine engine{1 << 20};
  ZIAContext* ctx = engine.ctx();
  std::vector<char> names;

  ZIAExprTest() { SetNames({"a", "b", "c", "x", "s", "v"}); }

  void SetNames(std::initializer_list<const char*> list) {
    names.assign(list.size() * ZIA_VAR_NAME_BYTES, 0);
    size_t i = 0;
    for (const char* n : list) std::strncpy(names.data() + ZIA_VAR_NAME_BYTES * i++, n, ZIA_VAR_NAME_BYTES);
  }
  int64_t NameCount() const { return int64_t(names.size()) / ZIA_VAR_NAME_BYTES; }

  ZIAExprResult Compile(const char* source, int64_t nargout = 1, int flags = 0) {
    ZIAExprResult r;
    int64_t start = 0, n = 0;
    r.rc = ZIACompileExprForTest(ctx, 0, source, names.data(), NameCount(), nargout, flags, &start, &n, &r.produced,
                                 &r.targetPos);
    if (r.rc == 0)
      for (int64_t u = 0; u < n; ++u) r.code.push_back(int16_t(ZIACodeArea(ctx)[start + u]));
    return r;
  }
  // Compiles text that is already normalised, as the statement compiler hands it over: work stack in the free
  // descriptor stack, code at the start of the free data stack. `pos` (may be null) gets the stop position.
  ZIAExprResult CompileRaw(const char* text, int64_t nargout = 1, int flags = 0, int64_t* stopPos = nullptr) {
    ZIAExprResult r;
    int64_t pos = 0, codePos = 0;
    ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + ctx->dataUsed);
    r.rc = CompileExpr(ctx, 0, text, &pos, int64_t(std::strlen(text)), ZIADescStack(ctx) + ctx->descUsed,
                       ctx->descCapacity - ctx->descUsed, code, ZIAWordsToUnits(ctx->dataCapacity - ctx->dataUsed),
                       &codePos, nargout, names.data(), NameCount(), &r.produced, &r.targetPos, flags);
    for (int64_t u = 0; u < codePos; ++u) r.code.push_back(int16_t(code[u]));
    if (stopPos) *stopPos = pos;
    return r;
  }
  std::vector<int> Code(const char* source, int64_t nargout = 1, int flags = 0) {
    ZIAExprResult r = Compile(source, nargout, flags);
    EXPECT_EQ(r.rc, 0) << source;
    return r.code;
  }
  int Key(const char* name) { return int(ZIA_FindKey(ctx, name, -1)); }
  // Units of an 8-bit string constant of `text`.
  static std::vector<int> String8(const std::string& text) {
    std::vector<int> u{34, int(text.size())};
    for (size_t i = 0; i < text.size(); i += 2) {
      int lo = static_cast<unsigned char>(text[i]);
      int hi = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      u.push_back(int16_t(lo | (hi << 8)));
    }
    return u;
  }
};

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
