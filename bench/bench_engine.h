// The engine of the native benchmarks: one context with the built-ins installed, its block in a vector.
#pragma once
#include <cstdint>
#include <vector>

#include "builtins/zia_builtins_install.h"
#include "engine/zia_context.h"

namespace bench {

// Starts small, then grows the data stack to fill `bytes`; null when either step fails.
inline ZIAContext* NewEngine(std::vector<int64_t>& block, int64_t bytes) {
  block.assign(size_t(bytes / 8), 0);
  ZIAContext* ctx = nullptr;
  if (ZIA_New(block.data(), int64_t(1) << 20, &ctx)) return nullptr;
  if (ZIA_Unflatten(ctx, bytes, ZIA_ERR_DATA_OVERFLOW)) return nullptr;
  ZIA_InstallBuiltins();
  return ctx;
}

}  // namespace bench
