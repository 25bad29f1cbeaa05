// The block of a host's engine or runtime: address space reserved up to the block's maximum and committed as
// the block grows, so growth happens in place (nothing moves, nothing is copied). Where reserving fails, the
// block comes from the heap and grows by reallocation, which may move it.
#pragma once
#include <cstddef>
#include <cstdint>

// Heap functions of the fallback (tests inject failures); reallocate answers null with the old block untouched.
struct ZIAHostHeap {
  void* (*allocate)(size_t bytes);
  void* (*reallocate)(void* block, size_t bytes);
  void (*release)(void* block);
};
const ZIAHostHeap& ZIAHostSystemHeap();

struct ZIAHostBlock {
  void* base = nullptr;
  int64_t size = 0;      // bytes handed to the engine, a multiple of 8
  int64_t reserved = 0;  // bytes of address space reserved from base; 0 for a heap block
  int64_t maximum = 0;   // growth cap in bytes; 0: the machine's physical memory
  const ZIAHostHeap* heap = nullptr;
  bool capRefused = false;  // the last growth asked for was refused for the cap (not for want of memory)
  int64_t spanBytes = 0;    // a block laid out in spans (ZIAHostBlockOpenSpans): each span's bytes; 0: none
};

// The cap a block's growth stops at, in bytes: its maximum, or the machine's physical memory.
int64_t ZIAHostBlockCap(const ZIAHostBlock& block);

// The machine's physical memory in bytes (a large default when the system does not say).
int64_t ZIAPhysicalMemoryBytes();
// Bytes of address space the process may still map under its address-space limit (INT64_MAX without one).
int64_t ZIAAddressSpaceRoom();

// Opens a block of `bytes` (rounded up to 8) whose growth is capped at `maximum` (0: physical memory).
// Reserves address space for the cap (or `bytes`, when larger) and commits `bytes`; with `heap`, or when
// reserving fails, takes the block from the heap instead (`heap` null: the system heap). Fresh reserved memory
// reads as zero. False when no memory can be had; the record is then empty.
bool ZIAHostBlockOpen(ZIAHostBlock* block, int64_t bytes, int64_t maximum, const ZIAHostHeap* heap = nullptr);
void ZIAHostBlockClose(ZIAHostBlock* block);
// Opens a block for a layout in spans: headBytes, then nSpans spans of equal size, each as large as the cap
// (`maximum`, 0: physical memory) or as the address-space limit allows, rounded up to whole pages. All of it is
// reserved and usable at once, its pages costing nothing until touched, so no region ever moves or waits for
// growth; the layout counts what it holds against the cap itself. *spanBytes the size of a span. False when no
// such reservation can be had (the record is then empty): the host falls back to ZIAHostBlockOpen.
bool ZIAHostBlockOpenSpans(ZIAHostBlock* block, int64_t headBytes, int64_t nSpans, int64_t maximum,
                           int64_t* spanBytes);

// A block laid out in spans never grows or moves: the growth functions below refuse for it, but for
// ZIAHostBlockGrowEngine, which grows the engine in place.
// Grows the block by at least the default step of ZIA_ExpandMemHelper (lowered to the cap, refused near it)
// and to `requested` when that is larger (0: the step alone). A request above the cap is refused at once.
// In place within the reservation; past it (a cap raised after opening) or for a heap block, the block moves.
// False leaves the block as it was.
bool ZIAHostBlockGrow(ZIAHostBlock* block, int64_t requested);

// The runtime's expand-memory callback over a ZIAHostBlock passed as `data`.
int ZIAHostBlockExpandCB(void** base, int64_t* size, int64_t requested, void* data);
// The runtime's in-place growth callback over the same: grows as ZIAHostBlockExpandCB does, but only inside
// the reservation (a step that would pass it is cut to it), and meets a request under the cap even where the
// default step is refused near it; refuses for a heap block, which would move.
int ZIAHostBlockGrowInPlaceCB(void* base, int64_t* size, int64_t requested, void* data);

// Grows a bare engine living at the block's start for the memory code `code` to at least `requested` bytes
// (0: the default step): flatten, grow, unflatten with the growth given to the region the code names. *ctx
// follows a block that moved. True when the block grew; false leaves the engine as it was.
struct ZIAContext;
bool ZIAHostBlockGrowEngine(ZIAHostBlock* block, ZIAContext** ctx, int code, int64_t requested);
// ZIA_EvalCmdLineCommand (with ans) for an engine in `block`: after a memory error the block grows to the
// engine's growth request and the text is compiled again (compiling changes nothing before it succeeds); such
// an error is shown only when the block cannot grow. ZIA_COME_BACK when the code is ready to run, or the code.
int ZIAHostBlockEvalCmdLine(ZIAHostBlock* block, ZIAContext** ctx, const char* text, int64_t length);

// The engine's "+releasepages" hook over a ZIAHostBlock passed as the row's parameter: the whole pages inside
// the range go back to the system (reserved blocks only; a heap block keeps its pages).
void ZIAHostBlockReleasePages(ZIAContext* ctx, int64_t byteOffset, int64_t nBytes, void* data);
// Gives the data stack and the variable memory of the engine at the block's start each `share` of the room
// beyond the block (up to the cap, or to the reservation when an address-space limit kept it short of the
// cap), and the descriptor stack a third of a share (committed address space only: pages cost
// nothing until touched); the code area keeps its size. True when the three regions grew; false leaves the
// engine as it was after the last growth that succeeded.
bool ZIAHostBlockWidenStacks(ZIAHostBlock* block, ZIAContext** ctx, double share);
