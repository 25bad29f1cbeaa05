// Statement-compiler tests: an engine, a command-line variable table and a host code buffer.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "compiler/zia_normalize.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_context.h"
#include "engine/zia_errors.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"

using Units = std::vector<int>;

// The left operand is taken by value and returned, so expected code can be chained from pieces
// without changing either argument.
inline Units operator+(Units a, const Units& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The -1 defaults mark what a compilation did not set: nExpr keeps -1 unless the options ask for
// an expression list, and message stays empty on success.
struct ZIAStmtResult {
  int rc = -1;
  Units code;            // every unit, header included, read as signed 16-bit
  int64_t nExpr = -1;
  int64_t errorLine = -1;
  std::string message;   // the pending message after a failure
};

// Options of one compilation; the defaults compile command-line statements.
struct ZIAStmtOptions {
  int64_t mode = ZIA_COMPILE_COMMAND;
  int64_t firstLine = 1;
  int64_t nargout = 0;
  bool exprList = false;
  bool ans = false;
  bool deferred = false;
  bool stop = false;
  bool skipDefinitions = false;
  bool dropNames = false;
  int64_t codeCapacity = 4096;
};

class ZIAStmtTest : public ::testing::Test {
 protected:
  static constexpr int64_t kVarCapacity = 16;
  ZIATestEngine engine{1 << 20};
  ZIAContext* ctx = engine.ctx();
  std::vector<char> names = std::vector<char>(kVarCapacity * ZIA_VAR_NAME_BYTES, 0);
  int64_t nVars = 0;
  // 2048 words hold 8192 units of 16 bits, twice the default codeCapacity of 4096. A test that
  // raises codeCapacity above 8192 must enlarge this buffer too.
  std::vector<int64_t> buffer = std::vector<int64_t>(2048, 0);  // 8-byte aligned code buffer

  ZIAStmtTest() {
    ZIA_AddExtensionFunctions(ctx, _xf, true);  // the engine's rows, its error table among them
    ctx->debuggingInfo = 0;
    ctx->optimizationLevel = 1;
    SetNames({"a", "b", "c", "x", "v"});
  }

  // Rebuilds the table from zeros; slots follow list order, so the default list puts "x" in slot
  // 3. The list must not exceed kVarCapacity names, as nothing here checks it.
  void SetNames(std::initializer_list<const char*> list) {
    std::fill(names.begin(), names.end(), 0);
    nVars = 0;
    for (const char* n : list) std::strncpy(names.data() + ZIA_VAR_NAME_BYTES * nVars++, n, ZIA_VAR_NAME_BYTES);
  }
  int64_t Slot(const char* name) const {
    // Comparing the whole record width includes the terminating zero, so "a" does not match a
    // variable named "ab".
    for (int64_t i = 0; i < nVars; ++i) {
      if (std::strncmp(names.data() + i * ZIA_VAR_NAME_BYTES, name, ZIA_VAR_NAME_BYTES) == 0) return i;
    }
    return -1;
  }

  ZIAStmtResult Compile(const std::string& text, const ZIAStmtOptions& o = {}) {
    ZIAStmtResult r;
    ZIAUnit* code = reinterpret_cast<ZIAUnit*>(buffer.data());
    int64_t length = 0;
    // Function modes (0 and up) use their own number here, command mode gives -1 and the other
    // negative modes -2.
    ctx->errorFunction = o.mode >= 0 ? o.mode : (o.mode == ZIA_COMPILE_COMMAND ? -1 : -2);
    ZIACompileOptions options;
    options.mode = o.mode;
    options.firstLine = o.firstLine;
    options.stopAtNextDefinition = o.stop;
    options.names = names.data();
    // Passed by address together with the capacity, so the table and its count are shared between
    // successive compilations of one test.
    options.nVars = &nVars;
    options.varCapacity = kVarCapacity;
    options.nargoutWanted = o.nargout;
    options.nExpressions = o.exprList ? &r.nExpr : nullptr;
    options.ans = o.ans;
    options.deferred = o.deferred;
    options.skipDefinitions = o.skipDefinitions;
    options.dropNames = o.dropNames;
    r.rc = ZIACompile(ctx, text.data(), int64_t(text.size()), code, o.codeCapacity, &length, options);
    // length starts at 0, so a failure that leaves it untouched yields empty code. The cast makes
    // unit 65535 read as -1.
    for (int64_t u = 0; u < length; ++u) r.code.push_back(int16_t(code[u]));
    r.errorLine = ctx->errorLine;
    if (r.rc) {
      char buf[200];
      ZIA_GetErrorMessage(ctx, r.rc, true, buf, sizeof buf, nullptr);
      r.message = buf;
    }
    return r;
  }
  // Code of statements that must compile.
  Units Code(const std::string& text, const ZIAStmtOptions& o = {}) {
    ZIAStmtResult r = Compile(text, o);
    EXPECT_EQ(r.rc, 0) << text << ": " << r.message;
    return r.code;
  }
  // A function mode's instructions, after the header, its input slots and its name table.
  static Units Body(const Units& code) {
    // Undoes the sign extension of Compile, so -1 becomes 65535 again before the header is
    // decoded. The code must have at least five units.
    ZIAUnit h[5];
    for (int i = 0; i < 5; ++i) h[i] = ZIAUnit(code[size_t(i)]);
    const int64_t entry = ZIACodeEntryUnits(ZIAReadCodeHeader(h));
    return Units(code.begin() + entry, code.end());
  }
  static ZIAStmtOptions Function() {
    ZIAStmtOptions o;
    o.mode = ZIA_COMPILE_INLINE;
    return o;
  }
  int Key(const char* name) { return int(ZIA_FindKey(ctx, name, -1)); }
};
