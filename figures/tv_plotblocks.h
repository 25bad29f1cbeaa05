// The plot-block area: one block of display list per document instance, in the front part of the runtime's
// plot-and-instance region, addressed by indices so that the whole memory block can move.
//
// Layout of an area of S words: word 0 holds n = S - 5, the words of the block sequence (signed 64-bit);
// the first byte of word 1 is the compacted flag (1: no block freed since the last compaction or creation);
// words 2 .. n + 1 are the block sequence; three trailing words belong to no block. Each block starts with
// its length in words as a double, headers included: positive for a used block, negative for a free one.
// A used block's second word is the owner's instance id; its display list follows (length - 2 doubles).
// Free blocks may lie side by side; scans merge them. The allocator never allocates: it hands out and takes
// back stretches of the area and reports exhaustion (10000, 10001) so that the runtime grows the memory.
#pragma once
#include <cstdint>
#include "figures/tv_styles.h"

// Runtime codes the allocator and every graphics command answer.
enum : int {
  TV_ERR_EXHAUSTED_RSRC = 10000,  // "TV:exhaustedRsrc" "Exhausted resources"
  TV_ERR_PLOT_OVERFLOW = 10001,   // "TV:plotOverflow" "Plot memory overflow": grow the memory, run again
};

// Words of the area outside the block sequence: two head words and three trailing words.
constexpr int64_t TV_PLOT_AREA_OVERHEAD_WORDS = 5;
// Words of a block header (length, owner) in front of its list.
constexpr int64_t TV_PLOT_BLOCK_HEADER_WORDS = 2;

// The area is raw words in the runtime block; it is only ever addressed through this pointer type.
struct TVPlotBlockArea;

// Words of the block sequence (n), its first word, and the compacted flag.
int64_t TVPlotSequenceLength(const TVPlotBlockArea* area);
double* TVPlotSequence(TVPlotBlockArea* area);
const double* TVPlotSequence(const TVPlotBlockArea* area);
bool TVPlotAreaCompacted(const TVPlotBlockArea* area);

// One free block covering the sequence (n = S - 5); compacted flag set.
void TVInitPlotBlocks(TVPlotBlockArea* area, int64_t S);
// Changes the area to S words in place. Growing appends a free block (merged by the next scan); shrinking
// compacts first and answers 10000, leaving n and the blocks as they are (compacted), when the used blocks
// do not leave at least one free word.
int TVResizePlotBlocks(TVPlotBlockArea* area, int64_t S);
struct TVPlotTarget;
// Moves the area (head and block sequence) to a new place, which may overlap the old one, then resizes it
// there to S words. Blocks keep their indices; only what is in use is copied: the used blocks, the written
// part of the list `open` holds open (if any), and the length word of each free block (free runs are merged
// first). An area of very many blocks is copied whole. `open` may be null (no list open).
int TVMoveAndExpandPlotBlocks(TVPlotBlockArea* oldArea, TVPlotBlockArea* newArea, int64_t S,
                              const TVPlotTarget* open);
// The largest free block (the first of equal ones), compacting first when allowed and the free space is
// fragmented: its payload, capacity (length - 2) and the total of all free blocks. With no free block the
// list is null and the capacity -3. Every output may be null.
void TVGetPlotFreeBlock(TVPlotBlockArea* area, double** list, int64_t* capacity, bool allowCompaction,
                        int64_t* freeTotal);
// Commits a list written into the payload of a free block: the block becomes the instance's used block of
// length + 2 words and the rest a free block behind it. length + 2 must not exceed the free block's length.
void TVUsePlotFreeBlock(TVPlotBlockArea* area, int64_t id, double* list, int64_t length);
// The instance's list (payload and length) when it has a used block. Outputs may be null.
bool TVGetPlotBlock(TVPlotBlockArea* area, int64_t id, double** list, int64_t* length);
// Marks the instance's used block, if any, free and clears the compacted flag.
void TVReleasePlotBlock(TVPlotBlockArea* area, int64_t id);
// Hands the instance's used block, if any, to newId (an instance that is renumbered keeps its list).
void TVChangePlotBlockOwner(TVPlotBlockArea* area, int64_t id, int64_t newId);
// Prepares the instance's list for appending: in place when the free block behind it is large enough,
// otherwise copied into the largest free block. A list longer than any free block stays in place with a
// capacity equal to its length, so that the next append answers 10001. Afterwards the list lies in space
// the allocator counts as free until it is committed.
void TVOpenPlotBlock(TVPlotBlockArea* area, int64_t id, double** list, int64_t* length, int64_t* capacity);
// Lends the largest free block's payload as scratch, valid until the next allocator call; its size in bytes
// (0 and null when there is none). With no list open (open null or closed) the area may be compacted first.
// While a list is open the area is never compacted and the open list's block is never lent: a borrower
// drawing another instance cannot overwrite the list a handler is writing.
void TVGetPlotBlockFreeMem(TVPlotBlockArea* area, const TVPlotTarget* open, double** memory, int64_t* bytes);
// True when the block lengths tile the sequence exactly (each at least one word, used blocks at least three,
// all integral). The runtime checks a restored area with it before using it.
bool TVCheckPlotBlocks(const TVPlotBlockArea* area);
// True when every style table the used blocks' lists hold as elements (subplotstyle's) is sound
// (TVStyleTableSound): the numbers a drawing of a restored list takes from them keep to the same ranges as
// the runtime's and each instance's table. The blocks must have passed TVCheckPlotBlocks.
bool TVPlotListStylesSound(const TVPlotBlockArea* area);
// Sets the compacted flag from the blocks themselves: set when no free block lies in front of a used one.
// A restored area's flag is not taken on trust.
void TVSetPlotCompactedFromBlocks(TVPlotBlockArea* area);

// The write target: the list that is open for appending, kept in the runtime context. Offsets, capacities
// and lengths are in doubles; the offset counts from the first word of the block sequence.
struct TVPlotTarget {
  int64_t plotInstance;      // id whose list is open; -1 when none
  int64_t plotBufferOffset;
  int64_t plotCapacity;      // doubles the list may hold
  int64_t plotLength;        // write position
  int64_t plotSubplot;       // subplot receiving elements; -1 until one is attached
};
static_assert(sizeof(TVPlotTarget) == 40);

// The open list's first double, or null when no list is open.
double* TVPlotTargetList(TVPlotBlockArea* area, const TVPlotTarget* target);
// Opens the instance's list: fresh (its block released, the largest free block taken empty) or for
// appending; the subplot becomes -1.
void TVOpenPlotTarget(TVPlotBlockArea* area, TVPlotTarget* target, int64_t id, bool fresh);
// Commits the open list when anything was written; the target is closed in any case. A list closed at
// length 0 is not committed, so the instance then has no block.
void TVClosePlotTarget(TVPlotBlockArea* area, TVPlotTarget* target);
// After the area grew (or moved and grew) while a list is open: the list's free block takes in the free
// blocks that follow it, and when the largest other free block offers more room the list is copied there,
// so that a handler run again after 10001 finds the new room. Only the open list's block and the block
// that receives it are written; plotLength doubles are kept.
void TVExtendPlotTarget(TVPlotBlockArea* area, TVPlotTarget* target);

// Appends the subplot-start element {82, -1, -1, 1, subplot} at the position and advances it by 5; false,
// writing nothing, when position + 5 exceeds the capacity.
bool TVNewPlot(double* list, int64_t capacity, int64_t* position, int64_t subplotIndex);

struct TVScale;
// The append rule's first element: at position 0 (a command running outside a remake on an empty list) the
// subplot start of subplot 0 is appended and that subplot's automatic limits are reset; 10001 when the
// start does not fit. Nothing happens at any other position.
int TVStartListIfEmpty(double* list, int64_t capacity, int64_t* position, TVScale* subplot0);

// Packs a style record into the payload of the element whose header starts at list[index]: 8 doubles, or
// the first 4 (no marker fields) in the short form. The join-and-cap byte is not stored.
void TVSetStyleInPlotData(double* list, int64_t index, const TVStyle_struct* style, bool shortForm);
// Unpacks it over the defaults (the initial record when null); with the default-colour flag the colours
// stay those of the defaults, except that a marker is then black with a white face.
void TVGetStyleFromPlotData(const double* list, int64_t index, bool shortForm, const TVStyle_struct* defaults,
                            TVStyle_struct* out);
