// Test helpers: an engine inside a block of a given size, and snapshots of its regions.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/zia_context.h"

// Owns an 8-byte aligned block and the engine built in it.
class ZIATestEngine {
 public:
  explicit ZIATestEngine(int64_t sizeBytes = 1 << 20);
  ZIAContext* ctx() const { return ctx_; }
  int newCode() const { return newCode_; }
  void* block() const { return block_.data(); }
  int64_t size() const { return size_; }

 private:
  int64_t size_;
  mutable std::vector<int64_t> block_;
  ZIAContext* ctx_ = nullptr;
  int newCode_ = -1;
};

// A byte copy of the context fields that describe the regions and of both stacks' used words and the
// variable memory; equal snapshots mean an operation changed nothing visible.
struct ZIASnapshot {
  std::vector<unsigned char> context;
  std::vector<int64_t> desc, data, vars;
  std::vector<unsigned char> code;
  bool operator==(const ZIASnapshot&) const = default;
};
ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx);
