// A full key pool's refusal of a new name is an error like any other, on every run-time way of adding a name:
// each program below fills the pool from a fresh engine through one way inside try, and its catch must run
// with the error structure, the values made before the refusal kept and the data stack as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "interp/full_engine.h"

namespace {

struct FillWay {
  const char* name;
  const char* body;   // one pass of the loop, j the pass: adds a name of about 30 characters (an identifier of about 60)
  const char* kept;   // true when the n passes before the refusal left their values
};

constexpr FillWay kWays[] = {
    {"dynamic field", "s.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', j)) = j;", "numel(fieldnames(s)) == n && s.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"setfield", "s = setfield(s, sprintf('z%d_abcdefghijklmnopqrstuvwxy', j), j);", "numel(fieldnames(s)) == n && s.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"struct", "c{end+1} = struct('a', 0, sprintf('z%d_abcdefghijklmnopqrstuvwxy', j), j);", "numel(c) == n && c{n}.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"cell2struct", "c{end+1} = cell2struct({j}, {sprintf('z%d_abcdefghijklmnopqrstuvwxy', j)}, 1);",
     "numel(c) == n && c{n}(1).(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"structarray", "c{end+1} = structarray(sprintf('z%d_abcdefghijklmnopqrstuvwxy', j), {j, j});",
     "numel(c) == n && c{n}(2).(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"eval of an assignment", "eval(sprintf('s.z%d_abcdefghijklmnopqrstuvwxy = j;', j));",
     "numel(fieldnames(s)) == n && s.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"eval of an expression", "c{end+1} = eval(sprintf('struct(''z%d_abcdefghijklmnopqrstuvwxy'', %d)', j, j));",
     "numel(c) == n && c{n}.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"str2obj", "c{end+1} = str2obj(sprintf('struct(''z%d_abcdefghijklmnopqrstuvwxy'', %d)', j, j));",
     "numel(c) == n && c{n}.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"sandbox variables", "c{end+1} = sandbox(sprintf('z%d_abcdefghijklmnopqrstuvwxy = %d;', j, j), struct());",
     "numel(c) == n && c{n}.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"a function's dynamic field", "s = addfield(s, sprintf('z%d_abcdefghijklmnopqrstuvwxy', j), j);",
     "numel(fieldnames(s)) == n && s.(sprintf('z%d_abcdefghijklmnopqrstuvwxy', n)) == n"},
    {"error identifiers",
     "try, error(sprintf('z:%d_%s', j, repmat('a', 1, 55)), 'raised'); catch e, if ~strcmp(e.message, 'raised'), rethrow(e); end, end",
     "true"},
};

// A fresh engine for each way, large enough that nothing but the key pool runs out. The programs name no field
// of the error structure: the catch itself must intern them in the full pool.
struct KeyPoolFull : ZIAFullEngineOf<(8 << 20)>, ::testing::WithParamInterface<FillWay> {};

TEST_P(KeyPoolFull, ARunTimeWayOfAddingANameEndsInACatch) {
  const FillWay& way = GetParam();
  ASSERT_EQ(Command("function r = addfield(s, name, v)\n  r = s;\n  r.(name) = v;\nend\n"), ZIA_OK) << host.err;
  ASSERT_EQ(Command("s = struct(); c = {}; t = 0;"), ZIA_OK) << host.err;
  const std::string program = std::string("n = 0;\ntry\n  for j = 1:40000\n    ") + way.body +
                              "\n    n = j;\n  end\n  disp('never full');\ncatch e\n"
                              "  f = struct2cell(e); fprintf('%s (%s)\\n', f{:});\nend\n"
                              "fprintf('%d %d\\n', n > 200, " + way.kept + ");\n"
                              "f = struct2cell(lasterror()); disp(f{1});\n";
  const int64_t dataUsed = ctx->dataUsed;
  EXPECT_EQ(Command(program), ZIA_OK) << host.err;
  EXPECT_EQ(host.out, "Symbol table too large (ZIA:symbTableTooLarge)\n1 1\nSymbol table too large\n") << host.err;
  EXPECT_EQ(ctx->dataUsed, dataUsed);
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
  // The program goes on: names interned before still serve, and a new one is refused again, caught.
  host.out.clear();
  EXPECT_EQ(Command("t = struct('identifier', 5, 'message', 'm'); fprintf('%d %s\\n', t.identifier, t.message);"
                    "try, for k = 1001:1003, t.(sprintf('y%d_abcdefghijklmnopqrstuvwxyz', k)) = 1; end,"
                    "catch e, disp(e.message); end"),
            ZIA_OK)
      << host.err;
  EXPECT_EQ(host.out, "5 m\nSymbol table too large\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyPoolFull, ::testing::ValuesIn(kWays), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
