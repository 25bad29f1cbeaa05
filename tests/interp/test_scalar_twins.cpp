// Operator rows that declare their value for two real scalars: inside scalar runs the interpreter computes
// that value without calling the row, and only where a call would have been allowed.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <string>

#include "engine/zia_args.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"

namespace {

int calls = 0;

// x * y for real scalars (the declared value), and a marker value 1000 for anything else, so that a test
// sees which path gave a result.
int CountingTimes(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++calls;
  double x = 0, y = 0;
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  if (ZIA_GetReal(ctx, 1, &x) != ZIA_OK || ZIA_GetReal(ctx, 0, &y) != ZIA_OK) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return ZIA_PushReal(ctx, 1000);
  }
  ZIA_RemoveObjects(ctx, 0, 2);
  return ZIA_PushReal(ctx, x * y);
}
int CountingDivide(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++calls;
  double x = 0, y = 0;
  if (nIn != 2 || ZIA_GetReal(ctx, 1, &x) != ZIA_OK || ZIA_GetReal(ctx, 0, &y) != ZIA_OK) return ZIA_ERR_BAD_ARG;
  ZIA_RemoveObjects(ctx, 0, 2);
  return ZIA_PushReal(ctx, x * (1.0 / y));
}

struct ScalarTwins : ZIAFullEngine {
  std::string Run(const std::string& text) {
    calls = 0;
    host.out.clear();
    const int code = Command(text);
    return code ? "error " + std::to_string(code) : host.out;
  }
};

TEST_F(ScalarTwins, DeclaredRowsRunInsideScalarLoops) {
  ZIAXFnStruct rows[] = {
      {nullptr, nullptr, 0, "!ops", {}, {}},
      {CountingTimes, nullptr, 0, "mtimes", {2, 2, 1, 1}, {ZIA_XF_TWIN_TIMES}},
      {CountingDivide, nullptr, 0, "mrdivide", {2, 2, 1, 1}, {ZIA_XF_TWIN_TIMES_RECIPROCAL}},
      {},
  };
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  const struct {
    const char* text;
    const char* out;
    int calls;
  } cases[] = {
      // Scalars in a loop: the declared value, no call.
      {"s = 0; for k = 1:4, s = s + k * k; end; fprintf('%g\\n', s);", "30\n", 0},
      // x * (1 / y), not x / y: 49 / 49 is not 1.
      {"q = 0; a = 49; for k = 1:1, q = a / a; end; fprintf('%.17g\\n', q);", "0.99999999999999989\n", 0},
      // An array operand leaves the run: the row itself answers (its marker value).
      {"v = [1 2]; for k = 1:2, z = v * k; end; fprintf('%g\\n', z);", "1000\n", 2},
      // A sandboxed frame may call the group's rows: the same value, still no call.
      {"r = sandbox('w = 0; for k = 1:3, w = w + k * 2; end'); fprintf('%g\\n', r.w);", "12\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.text), c.out) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
  }
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

int QuotientDivide(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++calls;
  double x = 0, y = 0;
  if (nIn != 2 || ZIA_GetReal(ctx, 1, &x) != ZIA_OK || ZIA_GetReal(ctx, 0, &y) != ZIA_OK) return ZIA_ERR_BAD_ARG;
  ZIA_RemoveObjects(ctx, 0, 2);
  return ZIA_PushReal(ctx, x / y);
}

TEST_F(ScalarTwins, AQuotientRowDividesInsideScalarLoops) {
  // x / y, correctly rounded: 49 / 49 is 1, 3743 / 13 the nearest double, and a divisor whose reciprocal
  // overflows still gives its quotient.
  ZIAXFnStruct rows[] = {
      {nullptr, nullptr, 0, "!ops", {}, {}},
      {QuotientDivide, nullptr, 0, "mrdivide", {2, 2, 1, 1}, {ZIA_XF_TWIN_QUOTIENT}},
      {},
  };
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"q = 0; a = 49; for k = 1:1, q = a / a; end; fprintf('%.17g\\n', q);", "1\n"},
      {"q = 0; a = 3743; for k = 1:1, q = a / 13; end; fprintf('%d\\n', q == 287.9230769230769);", "1\n"},
      {"q = 0; a = 2e-310; for k = 1:1, q = a / 1e-310; end; fprintf('%g\\n', q);", "2\n"},
      {"n = 0; for k = 1:100, if k / k ~= 1, n = n + 1; end, end; fprintf('%d\\n', n);", "0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.text), c.out) << c.text;
    EXPECT_EQ(calls, 0) << c.text;
  }
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

TEST_F(ScalarTwins, UndeclaredOrForbiddenRowsAreCalled) {
  // Without the declaration every product is a call; outside a "!" group a sandboxed frame may not call
  // the row, and the run must not compute around that refusal.
  ZIAXFnStruct rows[] = {
      {nullptr, nullptr, 0, "@ops", {}, {}},
      {CountingTimes, nullptr, 0, "mtimes", {2, 2, 1, 1}, {}},
      {CountingDivide, nullptr, 0, "mrdivide", {2, 2, 1, 1}, {ZIA_XF_TWIN_TIMES_RECIPROCAL}},
      {},
  };
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  EXPECT_EQ(Run("s = 0; for k = 1:4, s = s + k * k; end; fprintf('%g\\n', s);"), "30\n");
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(Run("r = sandbox('w = 1; for k = 1:2, w = w / 2; end');"), "error " + std::to_string(ZIA_ERR_SANDBOX));
  EXPECT_EQ(calls, 0);
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

}  // namespace
