// One extension row called on pushed arguments, as the interpreter calls it: the harness of the rows'
// fault-injection sweeps (ZIAFailEachReservation).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/zia_registry.h"
#include "engine/zia_value.h"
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

}  // namespace zia_test
