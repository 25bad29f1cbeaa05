#include "host/zia_host_block.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/zia.h"
#include "engine/zia_errors.h"
#include "engine/zia_registry.h"

namespace {

int64_t PageBytes() {
  static const int64_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? int64_t(p) : int64_t(4096);
  }();
  return page;
}

int64_t RoundUp(int64_t bytes, int64_t unit) { return (bytes + unit - 1) / unit * unit; }

// The growth cap: the maximum, or the machine's physical memory when it is 0 (a negative one allows none).
int64_t Cap(const ZIAHostBlock& b) { return b.maximum != 0 ? b.maximum : ZIAPhysicalMemoryBytes(); }

// Address space to reserve for a block of `bytes`: up to the cap, but no more than the machine holds (a
// block grown past that moves to a larger reservation) nor than three quarters of what the process's
// address-space limit leaves, the rest staying for the program's other memory.
int64_t ReserveBytes(const ZIAHostBlock& b, int64_t bytes) {
  const int64_t room = ZIAAddressSpaceRoom();
  const int64_t most = std::min({Cap(b), ZIAPhysicalMemoryBytes(), room - room / 4});
  return RoundUp(std::max(bytes, most), PageBytes());
}

// Reserves `reserve` bytes of address space with the first `commit` bytes usable; null on failure.
void* Reserve(int64_t reserve, int64_t commit) {
  void* p = mmap(nullptr, size_t(reserve), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Large pages where the system grants them: a large value then costs far fewer page faults.
  madvise(p, size_t(reserve), MADV_HUGEPAGE);
  if (commit > 0 && mprotect(p, size_t(commit), PROT_READ | PROT_WRITE) != 0) {
    munmap(p, size_t(reserve));
    return nullptr;
  }
  return p;
}

bool OpenReserved(ZIAHostBlock* b, int64_t bytes) {
  const int64_t page = PageBytes();
  const int64_t commit = RoundUp(bytes, page);
  // Refused (other limits than the address space's), half as much, down to the block itself.
  int64_t reserve = ReserveBytes(*b, bytes);
  void* p = Reserve(reserve, commit);
  while (!p && reserve > commit) {
    reserve = std::max(commit, RoundUp(reserve / 2, page));
    p = Reserve(reserve, commit);
  }
  if (!p) return false;
  b->base = p;
  b->size = bytes;
  b->reserved = reserve;
  return true;
}

}  // namespace

const ZIAHostHeap& ZIAHostSystemHeap() {
  static const ZIAHostHeap system{&std::malloc, &std::realloc, &std::free};
  return system;
}

int64_t ZIAAddressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= (rlim_t(1) << 62))
    return INT64_MAX;
  // The process's address space in use: the first field of /proc/self/statm, in pages.
  long long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return std::max<int64_t>(0, int64_t(limit.rlim_cur) - int64_t(pages) * PageBytes());
}

int64_t ZIAPhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  if (pages <= 0) return int64_t(1) << 34;
  return int64_t(pages) * PageBytes();
}

bool ZIAHostBlockOpen(ZIAHostBlock* b, int64_t bytes, int64_t maximum, const ZIAHostHeap* heap) {
  *b = ZIAHostBlock{};
  if (bytes <= 0) return false;
  bytes = RoundUp(bytes, 8);
  b->maximum = maximum;
  if (!heap && OpenReserved(b, bytes)) return true;
  b->heap = heap ? heap : &ZIAHostSystemHeap();
  b->base = b->heap->allocate(size_t(bytes));
  if (!b->base) {
    *b = ZIAHostBlock{};
    return false;
  }
  b->size = bytes;
  return true;
}

bool ZIAHostBlockOpenSpans(ZIAHostBlock* b, int64_t headBytes, int64_t nSpans, int64_t maximum, int64_t* spanBytes) {
  *b = ZIAHostBlock{};
  if (headBytes < 0 || nSpans <= 0) return false;
  b->maximum = maximum;
  const int64_t page = PageBytes();
  const int64_t room = ZIAAddressSpaceRoom();
  const int64_t head = RoundUp(headBytes, page);
  // Three quarters of what an address-space limit leaves, the rest staying for the program's other memory.
  int64_t span = std::min(Cap(*b), (room - room / 4 - head) / nSpans);
  span = span / page * page;
  for (; span >= (int64_t(1) << 20); span = span / 2 / page * page) {
    const int64_t total = head + nSpans * span;
    void* p = mmap(nullptr, size_t(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    madvise(p, size_t(total), MADV_HUGEPAGE);
    b->base = p;
    b->size = b->reserved = total;
    b->spanBytes = span;
    // The engine's regions start after the head, which a page-aligned head keeps page-aligned.
    *spanBytes = span;
    return true;
  }
  *b = ZIAHostBlock{};
  return false;
}

void ZIAHostBlockClose(ZIAHostBlock* b) {
  if (b->reserved > 0)
    munmap(b->base, size_t(b->reserved));
  else if (b->base)
    b->heap->release(b->base);
  *b = ZIAHostBlock{};
}

namespace {

// The size to grow a block whose user counts `current` bytes to, or false to refuse: at least the default
// step of ZIA_ExpandMemHelper (lowered to the cap, refused near it), the request when it is larger. Every
// refusal is the cap's, and is noted in the block.
bool Proposal(ZIAHostBlock& b, int64_t current, int64_t requested, int64_t* next) {
  const int64_t cap = Cap(b);
  int64_t step = 0;
  b.capRefused = requested > cap || !ZIA_ExpandMemHelper(current, 0, cap, &step);
  if (b.capRefused) return false;
  *next = std::max(requested, step) / 8 * 8;
  b.capRefused = *next <= current;
  return !b.capRefused;
}

// Makes the block `next` bytes (> its size): committed in place within the reservation, else moved.
bool Commit(ZIAHostBlock* b, int64_t next) {
  const int64_t page = PageBytes();
  if (b->reserved > 0 && next <= b->reserved) {
    const int64_t from = RoundUp(b->size, page);
    const int64_t to = RoundUp(next, page);
    if (to > from && mprotect(static_cast<char*>(b->base) + from, size_t(to - from), PROT_READ | PROT_WRITE) != 0)
      return false;
    b->size = next;
    return true;
  }
  if (b->reserved > 0) {
    // The cap was raised past the reservation: a larger one, and the contents copied over.
    const int64_t reserve = ReserveBytes(*b, next);
    void* p = Reserve(reserve, RoundUp(next, page));
    if (!p) return false;
    std::memcpy(p, b->base, size_t(b->size));
    munmap(b->base, size_t(b->reserved));
    b->base = p;
    b->reserved = reserve;
    b->size = next;
    return true;
  }
  void* p = b->heap->reallocate(b->base, size_t(next));
  if (!p) return false;
  b->base = p;
  b->size = next;
  return true;
}

// Commit to `next` bytes, or, when the block cannot move to a larger reservation (an address-space limit leaves
// no room for a second one beside it) and `requested` fits the one it has, to the whole reservation: the block
// grows inside its reservation as far as it would without the limit. The size reached, or 0.
int64_t CommitAtLeast(ZIAHostBlock* b, int64_t next, int64_t requested) {
  if (Commit(b, next)) return next;
  if (b->reserved > 0 && next > b->reserved && requested <= b->reserved && b->reserved > b->size &&
      Commit(b, b->reserved))
    return b->reserved;
  return 0;
}

}  // namespace

int64_t ZIAHostBlockCap(const ZIAHostBlock& b) { return Cap(b); }

bool ZIAHostBlockGrow(ZIAHostBlock* b, int64_t requested) {
  if (b->spanBytes > 0) return false;
  int64_t next = 0;
  return b->base && Proposal(*b, b->size, requested, &next) && CommitAtLeast(b, next, requested) > 0;
}

int ZIAHostBlockExpandCB(void** base, int64_t* size, int64_t requested, void* data) {
  auto* b = static_cast<ZIAHostBlock*>(data);
  if (requested > 0 && requested <= *size) {
    b->capRefused = false;
    return 1;
  }
  int64_t next = 0;
  if (b->spanBytes > 0 || !b->base || !Proposal(*b, *size, requested, &next)) return 0;
  if (next > b->size && (next = CommitAtLeast(b, next, requested)) == 0) return 0;
  *base = b->base;
  *size = next;
  return 1;
}

int ZIAHostBlockGrowInPlaceCB(void* base, int64_t* size, int64_t requested, void* data) {
  auto* b = static_cast<ZIAHostBlock*>(data);
  if (requested > 0 && requested <= *size) {
    b->capRefused = false;
    return 1;
  }
  int64_t next = 0;
  if (b->spanBytes > 0 || !b->base || base != b->base) return 0;
  if (!Proposal(*b, *size, requested, &next)) {
    // Near the cap the default step is refused; a request the cap holds is still met.
    if (requested <= *size || requested > Cap(*b)) return 0;
    next = requested / 8 * 8;
    b->capRefused = false;
  }
  // A step beyond a known request takes at most half the room left under the cap: the growth goes to the
  // region that ran short, and the others may need room next.
  if (requested > 0) next = std::max(requested, std::min(next, *size + (Cap(*b) - *size) / 2)) / 8 * 8;
  // Within the reservation only: anything else would move the block.
  if (next > b->reserved) next = std::max(requested, std::min(next, b->reserved));
  if (b->reserved <= 0 || next > b->reserved || (next > b->size && !Commit(b, next))) return 0;
  *size = next;
  return 1;
}

bool ZIAHostBlockGrowEngine(ZIAHostBlock* b, ZIAContext** ctx, int code, int64_t requested) {
  if (!b->base || static_cast<void*>(*ctx) != b->base) return false;
  if (b->spanBytes > 0) return ZIA_Unflatten(*ctx, 1, code) == ZIA_OK;
  int64_t next = 0;
  if (!Proposal(*b, b->size, requested, &next)) return false;
  ZIA_Flatten(*ctx);
  const bool grown = CommitAtLeast(b, next, requested) > 0;
  *ctx = static_cast<ZIAContext*>(b->base);
  // Refused growth only rebases; the regions stay as they were.
  return ZIA_Unflatten(*ctx, grown ? b->size : 0, code) == ZIA_OK && grown;
}

int ZIAHostBlockEvalCmdLine(ZIAHostBlock* b, ZIAContext** ctx, const char* text, int64_t length) {
  for (;;) {
    ZIA_SetDeferredErrors(*ctx, &ZIAIsMemoryError);
    const int code = ZIA_EvalCmdLineCommand(*ctx, text, length, true);
    ZIA_SetDeferredErrors(*ctx, nullptr);
    if (!ZIAIsMemoryError(code)) return code;
    if (!ZIAHostBlockGrowEngine(b, ctx, code, ZIA_GrowthRequest(*ctx, b->size))) {
      ZIA_DisplayErrorMessage(*ctx, code, false);
      return code;
    }
  }
}

void ZIAHostBlockReleasePages(ZIAContext* ctx, int64_t byteOffset, int64_t nBytes, void* data) {
  const auto* b = static_cast<const ZIAHostBlock*>(data);
  if (!b || b->reserved <= 0 || static_cast<void*>(ctx) != b->base || byteOffset < 0 || nBytes <= 0 ||
      byteOffset > b->size || nBytes > b->size - byteOffset)
    return;
  const int64_t page = PageBytes();
  const int64_t from = RoundUp(byteOffset, page);
  const int64_t to = (byteOffset + nBytes) / page * page;
  if (to > from) madvise(static_cast<char*>(b->base) + from, size_t(to - from), MADV_DONTNEED);
}

bool ZIAHostBlockWidenStacks(ZIAHostBlock* b, ZIAContext** ctx, double share) {
  if (b->spanBytes > 0) return true;  // the stacks already take what the budget leaves
  if (!b->base || !(share > 0 && share <= 0.5)) return false;
  // A reservation short of the cap (an address-space limit) is the room there is.
  const int64_t room = (b->reserved > 0 ? std::min(Cap(*b), b->reserved) : Cap(*b)) - b->size;
  const int64_t grow = int64_t(double(room) * share) / PageBytes() * PageBytes();
  if (grow <= 0) return false;
  // The descriptor stack takes a third of a share: three words a value, where a value's payload takes one or more.
  const int64_t descGrow = grow / 3 / PageBytes() * PageBytes();
  return ZIAHostBlockGrowEngine(b, ctx, ZIA_ERR_DATA_OVERFLOW, b->size + grow) &&
         ZIAHostBlockGrowEngine(b, ctx, ZIA_ERR_VAR_OVERFLOW, b->size + grow) &&
         (descGrow <= 0 || ZIAHostBlockGrowEngine(b, ctx, ZIA_ERR_STACK_OVERFLOW, b->size + descGrow));
}
