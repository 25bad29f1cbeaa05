#include "figures/tv_plotblocks.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "figures/tv_elements.h"
#include "figures/tv_scale.h"

namespace {

constexpr int64_t kHeadBytes = 16;  // word 0 (n) and word 1 (compacted flag)

unsigned char* Bytes(TVPlotBlockArea* area) { return reinterpret_cast<unsigned char*>(area); }
const unsigned char* Bytes(const TVPlotBlockArea* area) { return reinterpret_cast<const unsigned char*>(area); }

void SetSequenceLength(TVPlotBlockArea* area, int64_t n) { std::memcpy(Bytes(area), &n, 8); }
void SetCompacted(TVPlotBlockArea* area, bool on) { Bytes(area)[8] = on ? 1 : 0; }

// A block's signed length; 0 for a word that cannot be one (not integral, zero, or past the sequence), which
// ends every walk instead of looping or reading past the area.
int64_t BlockLength(const double* seq, int64_t i, int64_t n) {
  double d = seq[i];
  if (!(std::fabs(d) <= double(n - i)) || d != std::trunc(d)) return 0;
  return int64_t(d);
}

struct FreeScan {
  int64_t largest = -1;      // sequence index of the largest free block, -1 when none
  int64_t largestLength = -1;
  int64_t freeTotal = 0;     // free lengths as found, before merging
};

// Walks the sequence, merging each free block that directly follows another into it. The block at `kept`
// (an open list, which lies in a free block) is passed over like a used one: it is never merged into the
// block in front of it, never takes in the ones behind it and is never the largest.
FreeScan ScanMerging(TVPlotBlockArea* area, int64_t kept = -1) {
  double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  FreeScan scan;
  int64_t runStart = -1;
  for (int64_t i = 0; i < n;) {
    int64_t len = BlockLength(seq, i, n);
    if (len == 0) break;
    if (len < 0 && i != kept) {
      scan.freeTotal += -len;
      if (runStart >= 0) {
        seq[runStart] += double(len);
      } else {
        runStart = i;
      }
      int64_t runLength = -int64_t(seq[runStart]);
      if (runStart == scan.largest) {
        scan.largestLength = runLength;
      } else if (runLength > scan.largestLength) {
        scan.largest = runStart;
        scan.largestLength = runLength;
      }
      i += -len;
    } else {
      runStart = -1;
      i += len < 0 ? -len : len;
    }
  }
  return scan;
}

// Slides every used block towards the start over the free ones and ends the sequence with one free block
// (none when nothing is left); answers the words of the used blocks.
int64_t Compact(TVPlotBlockArea* area) {
  double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  int64_t used = 0;
  for (int64_t i = 0; i < n;) {
    int64_t len = BlockLength(seq, i, n);
    if (len == 0) break;
    if (len > 0) {
      if (used != i) std::memmove(seq + used, seq + i, size_t(len) * 8);
      used += len;
      i += len;
    } else {
      i += -len;
    }
  }
  if (used < n) seq[used] = -double(n - used);
  SetCompacted(area, true);
  return used;
}

// Index of the instance's used block (the first whose owner word is the id), -1 when none.
int64_t FindUsedBlock(const TVPlotBlockArea* area, int64_t id) {
  const double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  for (int64_t i = 0; i < n;) {
    int64_t len = BlockLength(seq, i, n);
    if (len == 0) break;
    if (len > 0) {
      if (len >= 2 && seq[i + 1] == double(id)) return i;
      i += len;
    } else {
      i += -len;
    }
  }
  return -1;
}

double* Payload(TVPlotBlockArea* area, int64_t blockIndex) {
  return blockIndex < 0 ? nullptr : TVPlotSequence(area) + blockIndex + TV_PLOT_BLOCK_HEADER_WORDS;
}

}  // namespace

int64_t TVPlotSequenceLength(const TVPlotBlockArea* area) {
  int64_t n;
  std::memcpy(&n, Bytes(area), 8);
  return n;
}

double* TVPlotSequence(TVPlotBlockArea* area) { return reinterpret_cast<double*>(Bytes(area) + kHeadBytes); }
const double* TVPlotSequence(const TVPlotBlockArea* area) {
  return reinterpret_cast<const double*>(Bytes(area) + kHeadBytes);
}

bool TVPlotAreaCompacted(const TVPlotBlockArea* area) { return Bytes(area)[8] != 0; }

void TVInitPlotBlocks(TVPlotBlockArea* area, int64_t S) {
  int64_t n = S - TV_PLOT_AREA_OVERHEAD_WORDS;
  assert(n >= 1);
  std::memset(Bytes(area) + 8, 0, 8);
  SetSequenceLength(area, n);
  SetCompacted(area, true);
  TVPlotSequence(area)[0] = -double(n);
}

int TVResizePlotBlocks(TVPlotBlockArea* area, int64_t S) {
  int64_t n = TVPlotSequenceLength(area);
  int64_t m = S - TV_PLOT_AREA_OVERHEAD_WORDS;
  if (m == n) return 0;
  double* seq = TVPlotSequence(area);
  if (m > n) {
    seq[n] = -double(m - n);
    SetSequenceLength(area, m);
    return 0;
  }
  int64_t used = Compact(area);
  if (used >= m) return TV_ERR_EXHAUSTED_RSRC;
  seq[used] = -double(m - used);
  SetSequenceLength(area, m);
  return 0;
}

namespace {

// Stretches of the sequence a move copies: a used block whole, the open list's header and written part, and
// a free block's length word alone (its contents are free). Up to this many are moved one by one; an area of
// more blocks moves as a whole.
constexpr int kMaxMovedSpans = 128;

struct Span {
  int64_t at;
  int64_t words;
};

// The spans of the area in sequence order, after merging its free runs; false when there are more than
// kMaxMovedSpans or the sequence is not sound.
bool CollectSpans(TVPlotBlockArea* area, const TVPlotTarget* open, Span spans[kMaxMovedSpans], int* count) {
  const int64_t kept = open && open->plotInstance >= 0 && open->plotCapacity >= 0
                           ? open->plotBufferOffset - TV_PLOT_BLOCK_HEADER_WORDS
                           : -1;
  ScanMerging(area, kept);
  const double* seq = TVPlotSequence(area);
  const int64_t n = TVPlotSequenceLength(area);
  int k = 0;
  for (int64_t i = 0; i < n;) {
    const int64_t len = BlockLength(seq, i, n);
    if (len == 0 || k == kMaxMovedSpans) return false;
    const int64_t size = len < 0 ? -len : len;
    int64_t words = len > 0 ? len : 1;
    if (i == kept && len < 0)
      words = std::min(size, TV_PLOT_BLOCK_HEADER_WORDS + std::max<int64_t>(open->plotLength, 0));
    spans[k++] = Span{i, words};
    i += size;
  }
  *count = k;
  return true;
}

}  // namespace

int TVMoveAndExpandPlotBlocks(TVPlotBlockArea* oldArea, TVPlotBlockArea* newArea, int64_t S,
                              const TVPlotTarget* open) {
  if (oldArea != newArea) {
    // The head is read first: a downward move may overwrite it with the start of the sequence.
    unsigned char head[kHeadBytes];
    std::memcpy(head, Bytes(oldArea), kHeadBytes);
    const int64_t n = TVPlotSequenceLength(oldArea);
    const double* from = TVPlotSequence(oldArea);
    double* to = TVPlotSequence(newArea);
    Span spans[kMaxMovedSpans];
    int count = 0;
    if (CollectSpans(oldArea, open, spans, &count)) {
      // Blocks keep their indices. Moving up, the last span goes first, so that no span lands on one not yet
      // moved; moving down, the first.
      const bool up = to > from;
      for (int j = 0; j < count; ++j) {
        const Span& sp = spans[up ? count - 1 - j : j];
        std::memmove(to + sp.at, from + sp.at, size_t(sp.words) * 8);
      }
    } else {
      std::memmove(to, from, size_t(n) * 8);
    }
    std::memcpy(Bytes(newArea), head, kHeadBytes);
  }
  return TVResizePlotBlocks(newArea, S);
}

void TVGetPlotFreeBlock(TVPlotBlockArea* area, double** list, int64_t* capacity, bool allowCompaction,
                        int64_t* freeTotal) {
  FreeScan scan = ScanMerging(area);
  if (allowCompaction && 2 * scan.largestLength < scan.freeTotal &&
      scan.freeTotal > TVPlotSequenceLength(area) / 8 && !TVPlotAreaCompacted(area)) {
    Compact(area);
    scan = ScanMerging(area);
  }
  if (list) *list = Payload(area, scan.largest);
  if (capacity) *capacity = scan.largestLength - TV_PLOT_BLOCK_HEADER_WORDS;
  if (freeTotal) *freeTotal = scan.freeTotal;
}

void TVUsePlotFreeBlock(TVPlotBlockArea* area, int64_t id, double* list, int64_t length) {
  double h = list[-2];
  assert(h < 0 && -h >= double(length + 2));
  list[-1] = double(id);
  if (h != -double(length + 2)) list[length] = h + double(length + 2);
  list[-2] = double(length + 2);
}

bool TVGetPlotBlock(TVPlotBlockArea* area, int64_t id, double** list, int64_t* length) {
  int64_t i = FindUsedBlock(area, id);
  if (i < 0) return false;
  if (list) *list = Payload(area, i);
  if (length) *length = int64_t(TVPlotSequence(area)[i]) - TV_PLOT_BLOCK_HEADER_WORDS;
  return true;
}

void TVReleasePlotBlock(TVPlotBlockArea* area, int64_t id) {
  int64_t i = FindUsedBlock(area, id);
  if (i < 0) return;
  double* seq = TVPlotSequence(area);
  seq[i] = -seq[i];
  SetCompacted(area, false);
}

void TVChangePlotBlockOwner(TVPlotBlockArea* area, int64_t id, int64_t newId) {
  if (int64_t i = FindUsedBlock(area, id); i >= 0) TVPlotSequence(area)[i + 1] = double(newId);
}

void TVOpenPlotBlock(TVPlotBlockArea* area, int64_t id, double** list, int64_t* length, int64_t* capacity) {
  FreeScan scan = ScanMerging(area);
  double* largestList = Payload(area, scan.largest);
  int64_t largestCapacity = scan.largestLength - TV_PLOT_BLOCK_HEADER_WORDS;
  int64_t own = FindUsedBlock(area, id);
  if (own < 0) {
    *list = largestList;
    *length = 0;
    *capacity = largestCapacity;
    return;
  }
  double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  int64_t blockLength = int64_t(seq[own]);
  int64_t listLength = blockLength - TV_PLOT_BLOCK_HEADER_WORDS;
  int64_t next = own + blockLength;
  if (next < n) {
    int64_t nextLength = BlockLength(seq, next, n);
    if (nextLength < 0 && listLength - nextLength >= scan.freeTotal / 2) {
      // Grow in place: the list's block swallows the free block behind it.
      seq[own] = -double(blockLength - nextLength);
      *list = seq + own + TV_PLOT_BLOCK_HEADER_WORDS;
      *length = listLength;
      *capacity = listLength - nextLength;
      return;
    }
  }
  if (2 * largestCapacity < scan.freeTotal) {
    TVGetPlotFreeBlock(area, &largestList, &largestCapacity, true, nullptr);
    own = FindUsedBlock(area, id);  // a compaction may have moved it
  }
  double* ownList = seq + own + TV_PLOT_BLOCK_HEADER_WORDS;
  if (listLength > largestCapacity) {
    // No free block holds the list: it stays where it is, with no room to grow.
    *list = ownList;
    *capacity = listLength;
  } else {
    std::memcpy(largestList, ownList, size_t(listLength) * 8);
    *list = largestList;
    *capacity = largestCapacity;
  }
  *length = listLength;
  seq[own] = -seq[own];
  SetCompacted(area, false);
}

void TVGetPlotBlockFreeMem(TVPlotBlockArea* area, const TVPlotTarget* open, double** memory, int64_t* bytes) {
  int64_t capacity;
  if (open && open->plotInstance >= 0) {
    // A compaction would slide used blocks over the open list; lending its block would overwrite it.
    const int64_t kept = open->plotCapacity >= 0 ? open->plotBufferOffset - TV_PLOT_BLOCK_HEADER_WORDS : -1;
    const FreeScan scan = ScanMerging(area, kept);
    *memory = Payload(area, scan.largest);
    capacity = scan.largestLength - TV_PLOT_BLOCK_HEADER_WORDS;
  } else {
    TVGetPlotFreeBlock(area, memory, &capacity, true, nullptr);
  }
  if (capacity <= 0) *memory = nullptr;
  *bytes = capacity > 0 ? capacity * 8 : 0;
}

bool TVCheckPlotBlocks(const TVPlotBlockArea* area) {
  const double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  if (n < 0) return false;
  int64_t i = 0;
  while (i < n) {
    int64_t len = BlockLength(seq, i, n);
    if (len == 0 || (len > 0 && len < 3)) return false;
    i += len < 0 ? -len : len;
  }
  return i == n;
}

bool TVPlotListStylesSound(const TVPlotBlockArea* area) {
  const double* seq = TVPlotSequence(area);
  const int64_t n = TVPlotSequenceLength(area);
  for (int64_t i = 0; i < n;) {
    const int64_t len = BlockLength(seq, i, n);
    if (len == 0) return false;
    if (len > 0) {
      // Every element a walk of any segment reaches: the chain of headers from the list's start.
      const double* list = seq + i + TV_PLOT_BLOCK_HEADER_WORDS;
      const int64_t length = len - TV_PLOT_BLOCK_HEADER_WORDS;
      TVElementRef ref;
      for (int64_t at = 0; TVElementAt(list, length, at, &ref); at = ref.index + TV_EL_HEADER_DOUBLES + ref.n) {
        if (ref.kind != TV_EL_STYLE_TABLE || !TVElementPayloadValid(ref)) continue;
        TVStyleTable table;
        std::memcpy(&table, ref.p, sizeof table);
        if (!TVStyleTableSound(table)) return false;
      }
    }
    i += len < 0 ? -len : len;
  }
  return true;
}

void TVSetPlotCompactedFromBlocks(TVPlotBlockArea* area) {
  const double* seq = TVPlotSequence(area);
  const int64_t n = TVPlotSequenceLength(area);
  bool freeSeen = false;
  for (int64_t i = 0; i < n;) {
    const int64_t len = BlockLength(seq, i, n);
    if (len == 0) break;
    if (len > 0 && freeSeen) {
      SetCompacted(area, false);
      return;
    }
    freeSeen = freeSeen || len < 0;
    i += len < 0 ? -len : len;
  }
  SetCompacted(area, true);
}

double* TVPlotTargetList(TVPlotBlockArea* area, const TVPlotTarget* target) {
  if (target->plotInstance < 0) return nullptr;
  return TVPlotSequence(area) + target->plotBufferOffset;
}

void TVOpenPlotTarget(TVPlotBlockArea* area, TVPlotTarget* target, int64_t id, bool fresh) {
  double* list;
  int64_t length = 0;
  int64_t capacity;
  if (fresh) {
    TVReleasePlotBlock(area, id);
    TVGetPlotFreeBlock(area, &list, &capacity, true, nullptr);
  } else {
    TVOpenPlotBlock(area, id, &list, &length, &capacity);
  }
  target->plotInstance = id;
  // With no free block at all the capacity is -3 and no append fits; the offset is then never used.
  target->plotBufferOffset = list ? list - TVPlotSequence(area) : 0;
  target->plotCapacity = capacity;
  target->plotLength = length;
  target->plotSubplot = -1;
}

void TVClosePlotTarget(TVPlotBlockArea* area, TVPlotTarget* target) {
  if (target->plotInstance < 0) return;
  if (target->plotLength > 0) {
    TVUsePlotFreeBlock(area, target->plotInstance, TVPlotTargetList(area, target), target->plotLength);
  }
  target->plotInstance = -1;
}

void TVExtendPlotTarget(TVPlotBlockArea* area, TVPlotTarget* target) {
  if (target->plotInstance < 0) return;
  if (target->plotCapacity < 0) {
    // Opened when no block was free, so nothing is written yet: take the largest free block now.
    double* list;
    int64_t capacity;
    TVGetPlotFreeBlock(area, &list, &capacity, true, nullptr);
    if (list) target->plotBufferOffset = list - TVPlotSequence(area);
    target->plotCapacity = capacity;
    return;
  }
  double* seq = TVPlotSequence(area);
  int64_t n = TVPlotSequenceLength(area);
  int64_t own = target->plotBufferOffset - TV_PLOT_BLOCK_HEADER_WORDS;
  // No merging scan: a free block in front of the open list would swallow it. Find the run of free blocks
  // that starts with the open list's block and the largest run elsewhere.
  int64_t ownEnd = -1;
  bool inOwnRun = false;
  int64_t runStart = -1;
  int64_t best = -1, bestLength = 0;
  for (int64_t i = 0; i < n;) {
    int64_t len = BlockLength(seq, i, n);
    if (len == 0) return;
    int64_t size = len < 0 ? -len : len;
    if (i == own) {
      if (len > 0) return;  // not an open list
      inOwnRun = true;
      runStart = -1;
      ownEnd = i + size;
    } else if (len < 0 && inOwnRun) {
      ownEnd += size;
    } else if (len < 0) {
      if (runStart < 0) runStart = i;
      if (i + size - runStart > bestLength) {
        best = runStart;
        bestLength = i + size - runStart;
      }
    } else {
      inOwnRun = false;
      runStart = -1;
    }
    i += size;
  }
  if (ownEnd < 0) return;
  int64_t ownLength = ownEnd - own;
  seq[own] = -double(ownLength);
  target->plotCapacity = ownLength - TV_PLOT_BLOCK_HEADER_WORDS;
  if (bestLength > ownLength && target->plotLength <= bestLength - TV_PLOT_BLOCK_HEADER_WORDS) {
    seq[best] = -double(bestLength);
    std::memcpy(seq + best + TV_PLOT_BLOCK_HEADER_WORDS, seq + target->plotBufferOffset,
                size_t(target->plotLength) * 8);
    target->plotBufferOffset = best + TV_PLOT_BLOCK_HEADER_WORDS;
    target->plotCapacity = bestLength - TV_PLOT_BLOCK_HEADER_WORDS;
  }
}

bool TVNewPlot(double* list, int64_t capacity, int64_t* position, int64_t subplotIndex) {
  int64_t at = *position;
  if (at + 5 > capacity) return false;
  list[at] = 82;
  list[at + 1] = -1;
  list[at + 2] = -1;
  list[at + 3] = 1;
  list[at + 4] = double(subplotIndex);
  *position = at + 5;
  return true;
}

int TVStartListIfEmpty(double* list, int64_t capacity, int64_t* position, TVScale* subplot0) {
  if (*position != 0) return 0;
  if (!TVNewPlot(list, capacity, position, 0)) return TV_ERR_PLOT_OVERFLOW;
  TVResetLimits(subplot0, false);
  return 0;
}

namespace {

// Raw bytes at the start of a double; the other bytes of that double are left as they are.
// The bytes at the start of the slot; the rest of its 8 bytes are zero, so a list holds no stale memory.
void PutBytes(double* slot, const void* bytes, size_t count) {
  unsigned char whole[sizeof(double)] = {};
  std::memcpy(whole, bytes, count);
  std::memcpy(slot, whole, sizeof whole);
}
void GetBytes(const double* slot, void* bytes, size_t count) { std::memcpy(bytes, slot, count); }

}  // namespace

void TVSetStyleInPlotData(double* list, int64_t index, const TVStyle_struct* style, bool shortForm) {
  double* p = list + index + 4;
  p[0] = double(style->lineWidth);
  unsigned char styleAndFlags[2] = {static_cast<unsigned char>(style->lineStyle), style->flags};
  PutBytes(p + 1, styleAndFlags, 2);
  PutBytes(p + 2, &style->lineColor, 4);
  PutBytes(p + 3, &style->fillColor, 4);
  if (shortForm) return;
  p[4] = double(style->markerSize);
  PutBytes(p + 5, &style->marker, 1);
  PutBytes(p + 6, &style->markerColor, 4);
  PutBytes(p + 7, &style->markerFillColor, 4);
}

namespace {

// Sizes are integral doubles in the list; anything else (a corrupted list) reads as 0, the default size.
int64_t SizeFromDouble(double d) {
  if (!(std::fabs(d) < 9.2e18)) return 0;
  return int64_t(d);
}

}  // namespace

void TVGetStyleFromPlotData(const double* list, int64_t index, bool shortForm, const TVStyle_struct* defaults,
                            TVStyle_struct* out) {
  if (defaults) {
    *out = *defaults;
  } else {
    TVInitStyle(out);
  }
  const double* p = list + index + 4;
  out->lineWidth = SizeFromDouble(p[0]);
  unsigned char styleAndFlags[2];
  GetBytes(p + 1, styleAndFlags, 2);
  out->lineStyle = static_cast<char>(styleAndFlags[0]);
  out->flags = styleAndFlags[1];
  bool defaultColor = (out->flags & TV_STYLE_DEFAULT_COLOR) != 0;
  if (!defaultColor) {
    GetBytes(p + 2, &out->lineColor, 4);
    GetBytes(p + 3, &out->fillColor, 4);
  }
  if (shortForm) return;
  out->markerSize = SizeFromDouble(p[4]);
  GetBytes(p + 5, &out->marker, 1);
  if (!defaultColor) {
    GetBytes(p + 6, &out->markerColor, 4);
    GetBytes(p + 7, &out->markerFillColor, 4);
  } else if (out->marker != 0) {
    out->markerColor = kTVColorBlack;
    out->markerFillColor = kTVColorWhite;
  }
}
