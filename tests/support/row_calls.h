// One extension row called on pushed arguments, as the interpreter calls it: the harness of the rows'
// fault-injection sweeps (ZIAFailEachReservation).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace zia_test {

// A row parameter that is a selector character rather than an address.
inline void* Letter(char c) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned char>(c))); }

// Pushes the arguments and calls the row with their count: its code. On failure nothing pushed stays; on
// success the nOut results are on top.
inline int CallRowOn(ZIAContext* ctx, ZIAXFn row, void* param, const std::vector<Maker>& args, int64_t nOut) {
  const int64_t before = ctx->descUsed;
  if (int code = PushAll(ctx, args)) {
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - before) / ZIA_DESC_WORDS);
    return code;
  }
  const int64_t nIn = int64_t(args.size());
  const int code = row(ctx, nIn, nOut, param);
  if (code) ZIA_RemoveObjects(ctx, 0, nIn);
  return code;
}

// One row call of a fault-injection sweep.
struct RowCall {
  const char* what;
  ZIAXFn fn;
  void* param;
  std::vector<Maker> args;
  int64_t nOut;
};

// Every reservation of each call failing in turn must change nothing (ZIAFailEachReservation); each call must
// pass at least one reservation point.
inline void ExpectEveryReservationFailureChangesNothing(ZIAContext* ctx, const std::vector<RowCall>& calls) {
  for (const RowCall& c : calls) {
    const auto op = [&](ZIAContext* x) {
      const int code = CallRowOn(x, c.fn, c.param, c.args, c.nOut);
      if (code == 0) ZIA_RemoveObjects(x, 0, c.nOut);
      return code;
    };
    EXPECT_GT(ZIAFailEachReservation(ctx, op), 0) << c.what;
  }
}

}  // namespace zia_test
