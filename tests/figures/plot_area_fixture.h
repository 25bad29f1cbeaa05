// Plot-block areas in test memory, laid out block by block and read back the same way.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "figures/tv_plotblocks.h"

struct PlotBlock {
  int64_t length;  // signed: negative for a free block
  int64_t owner;   // used blocks only
  bool operator==(const PlotBlock&) const = default;
};

// Free blocks compare by length alone.
inline PlotBlock Used(int64_t length, int64_t owner) { return {length, owner}; }
inline PlotBlock Free(int64_t length) { return {-length, 0}; }

// An area of S words inside a buffer with room to spare behind (or in front of) it.
struct PlotArea {
  std::vector<double> words;
  int64_t at;  // word where the area starts
  explicit PlotArea(int64_t S, int64_t spare = 0, int64_t at = 0) : words(size_t(S + spare + at), 0.0), at(at) {
    TVInitPlotBlocks(area(), S);
  }
  TVPlotBlockArea* area() { return reinterpret_cast<TVPlotBlockArea*>(words.data() + at); }
  double* seq() { return TVPlotSequence(area()); }
  int64_t n() { return TVPlotSequenceLength(area()); }
  // The compacted flag is the first byte of word 1.
  void SetCompactedFlag(bool on) { reinterpret_cast<unsigned char*>(area())[8] = on ? 1 : 0; }

  // Writes the blocks in order (they must cover the sequence); a used block's list holds owner * 1000 + k.
  void Lay(const std::vector<PlotBlock>& blocks) {
    int64_t i = 0;
    for (const PlotBlock& b : blocks) {
      seq()[i] = double(b.length);
      if (b.length > 0) {
        seq()[i + 1] = double(b.owner);
        for (int64_t k = 0; k < b.length - 2; ++k) seq()[i + 2 + k] = double(b.owner * 1000 + k);
      }
      i += b.length < 0 ? -b.length : b.length;
    }
  }
  // The blocks as a walk finds them, without merging.
  std::vector<PlotBlock> Blocks() {
    std::vector<PlotBlock> out;
    for (int64_t i = 0; i < n();) {
      int64_t len = int64_t(seq()[i]);
      out.push_back(len > 0 ? Used(len, int64_t(seq()[i + 1])) : Free(-len));
      if (len == 0) break;
      i += len < 0 ? -len : len;
    }
    return out;
  }
  // True when the instance's list is owner * 1000 + k for k below its length.
  bool ListIntact(int64_t owner, int64_t length) {
    double* list;
    int64_t got;
    if (!TVGetPlotBlock(area(), owner, &list, &got) || got != length) return false;
    for (int64_t k = 0; k < length; ++k)
      if (list[k] != double(owner * 1000 + k)) return false;
    return true;
  }
};
