// The engine of the native benchmarks: one context with the built-ins installed, in a host block.
#pragma once
#include <cstdint>

#include "builtins/zia_builtins_install.h"
#include "engine/zia_context.h"
#include "host/zia_host_block.h"

namespace bench {

struct Block {
  ZIAHostBlock mem;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { ZIAHostBlockClose(&mem); }
};

// Starts small, then grows the block in place and gives the data stack all of `bytes`; null when either
// step fails.
inline ZIAContext* NewEngine(Block& block, int64_t bytes) {
  ZIAContext* ctx = nullptr;
  if (!ZIAHostBlockOpen(&block.mem, int64_t(1) << 20, bytes)) return nullptr;
  if (ZIA_New(block.mem.base, block.mem.size, &ctx)) return nullptr;
  if (!ZIAHostBlockGrow(&block.mem, bytes)) return nullptr;
  if (ZIA_Unflatten(ctx, block.mem.size, ZIA_ERR_DATA_OVERFLOW)) return nullptr;
  ZIA_InstallBuiltins();
  return ctx;
}

}  // namespace bench
