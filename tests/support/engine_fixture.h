// Test helpers: an engine inside a block of a given size, and snapshots of its regions.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "engine/zia_context.h"

// Owns an 8-byte aligned block and the engine built in it; with roomBytes the block is that large, so that
// the engine can grow in place (ZIA_Unflatten) up to it.
class ZIATestEngine {
 public:
  explicit ZIATestEngine(int64_t sizeBytes = 1 << 20, int64_t roomBytes = 0);
  ZIAContext* ctx() const { return ctx_; }
  int newCode() const { return newCode_; }
  void* block() const { return block_.get(); }
  int64_t size() const { return size_; }

 private:
  int64_t size_;
  std::unique_ptr<int64_t[]> block_;
  ZIAContext* ctx_ = nullptr;
  int newCode_ = -1;
};

// A byte copy of the context fields that describe the regions and of both stacks' used words and the
// variable memory; equal snapshots mean an operation changed nothing visible.
struct ZIASnapshot {
  bool wholeStacks = false;
  std::vector<unsigned char> context;
  std::vector<int64_t> desc, data, vars;
  std::vector<unsigned char> code;
  bool operator==(const ZIASnapshot&) const = default;
};
// With wholeStacks the free parts of both stacks are taken as well, so that an operation which failed
// after writing above the used counts is caught too.
ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx, bool wholeStacks = false);
// Fills `into` in place, reusing its buffers (no fresh pages per snapshot in a loop).
void ZIAFillSnapshot(ZIAContext* ctx, bool wholeStacks, ZIASnapshot* into);
// True when the engine still matches `before` (taken with the same wholeStacks), compared in place.
bool ZIAUnchangedSince(ZIAContext* ctx, const ZIASnapshot& before);

// Out-of-memory fault injection: runs `op` with the Nth room check or heap allocation failing
// (ZIAFailCountdown), for N = 1, 2, ... until it succeeds. Each failure must answer a code the host cures by
// growing the block and leave the stacks, the heap and the code area as they were; the operation must
// succeed within `limit` tries. Gives the number of failed tries (the reservation points it passed).
int64_t ZIAFailEachReservation(ZIAContext* ctx, const std::function<int(ZIAContext*)>& op, int64_t limit = 10000);

// The top nObjects values (-1: the whole descriptor stack, which then must hold no frame), deepest first:
// each its three descriptor words followed by its payload words.
using ZIAObjectWords = std::vector<int64_t>;
std::vector<ZIAObjectWords> ZIAStackObjects(ZIAContext* ctx, int64_t nObjects = -1);
