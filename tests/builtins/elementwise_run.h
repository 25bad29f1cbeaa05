// Runs one element-wise built-in on freshly pushed operands and reads its result back.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <vector>
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace zia_test {

constexpr int64_t kElementwiseEngineBytes = 1 << 17;
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

struct Outcome {
  int code = -1;
  Num value;            // the top value after success
  int64_t objects = 0;  // objects left above the starting depth
};

inline Outcome RunOp(const std::vector<Maker>& operands, const std::function<int(ZIAContext*)>& op) {
  ZIATestEngine e(kElementwiseEngineBytes);
  ZIAContext* ctx = e.ctx();
  const int64_t before = ctx->descUsed;
  Outcome r;
  if (PushAll(ctx, operands) != 0) return r;
  r.code = op(ctx);
  r.objects = (ctx->descUsed - before) / ZIA_DESC_WORDS;
  if (r.code == 0) r.value = ReadNum(ctx, 0);
  return r;
}

// Every amount of free room from none upwards, each time on a fresh engine: each failure is a memory code
// and leaves the used stacks exactly as they were, until the call fits (within 200 words).
inline void ExpectEveryShortageChangesNothing(const char* name, const std::vector<Maker>& args,
                                              const std::function<int(ZIAContext*)>& op) {
  for (int64_t free = 0; free < 200; ++free) {
    ZIATestEngine e(kElementwiseEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, args, free), 0) << name;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    const int code = op(ctx);
    if (code == 0) return;
    EXPECT_TRUE(ZIAIsMemoryError(code)) << name << " with " << free << " words: " << code;
    EXPECT_TRUE(ZIATakeSnapshot(ctx) == before) << name << " with " << free << " words";
  }
  ADD_FAILURE() << name << " never fits";
}

// Logical results.
inline Num Logic(Dims dims, Ints values) { return IntNum(ZIA_ELEM_UINT8, dims, values, ZIA_TAG_LOGICAL_ARRAY); }
inline Num Logic1(bool truth) { return Logic({1, 1}, {truth ? 1 : 0}); }

// Shorthands for scalar operands of each class.
inline Maker I8(int64_t v) { return Int(1, false, {1, 1}, {v}); }
inline Maker U8(int64_t v) { return Int(1, true, {1, 1}, {v}); }
inline Maker I16(int64_t v) { return Int(2, false, {1, 1}, {v}); }
inline Maker U16(int64_t v) { return Int(2, true, {1, 1}, {v}); }
inline Maker I32(int64_t v) { return Int(4, false, {1, 1}, {v}); }
inline Maker U32(int64_t v) { return Int(4, true, {1, 1}, {v}); }
inline Maker I64(int64_t v) { return Int(8, false, {1, 1}, {v}); }
inline Maker U64(int64_t v) { return Int(8, true, {1, 1}, {v}); }
inline Maker S(float v) { return Single({1, 1}, {v}); }
inline Maker SC(float re, float im) { return Single({1, 1}, {re}, {im}); }
inline Maker True() { return Logical({1, 1}, {1}); }
inline Maker False() { return Logical({1, 1}, {0}); }
inline Maker Row(Doubles v) { return Mat(1, int64_t(v.size()), v); }

}  // namespace zia_test
