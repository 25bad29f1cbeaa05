// Walking an index selection in storage order: shared by indexed reads (copies) and indexed writes.
#pragma once
#include <cstdint>
#include <utility>

#include "engine/zia_index.h"

// One index position of a walk: its index list (one-based), its mask or, with neither, the whole range.
struct ZIAAxis {
  const int64_t* list;
  const uint8_t* mask;
  int64_t n;       // positions selected
  int64_t length;  // of the dimension (a mask has this many elements)
  int64_t stride;  // elements between neighbours along the dimension
};

inline int64_t ZIAFirstCoord(const ZIAAxis& a) {
  if (a.list) return a.list[0] - 1;
  if (!a.mask) return 0;
  int64_t e = 0;
  while (!a.mask[e]) ++e;
  return e;
}

// Axes of a selection over an array of dims, fastest first: the column, the row, then the third dimension
// on (one index runs over all elements in storage order). Gives the axis count.
inline int64_t ZIABuildAxes(const ZIASelection& s, int64_t nDims, const int64_t* dims, ZIAAxis* axes) {
  const int64_t k = s.nPositions;
  if (k == 1) {
    int64_t u = 1;
    for (int64_t i = 0; i < nDims; ++i) u *= dims[i];
    axes[0] = {s.lists[0], s.masks[0], s.count, u, 1};
    return 1;
  }
  int64_t stride = 1;
  for (int64_t r = 0; r < k; ++r) {
    const int64_t p = r == 0 ? 1 : r == 1 ? 0 : r;
    const int64_t length = p < nDims ? dims[p] : 1;
    axes[r] = {s.lists[p], s.masks[p], s.dims[p], length, stride};
    stride *= length;
  }
  return k;
}

// Axes for writing a value of dimensions valueDims into a selection, the value's elements taken in their
// storage order: where the value has the selection's dimensions other than 1 but stores the first two of
// them in the other order, their axes change places, so that each element goes to its own subscripts.
// axes[0] may then have a stride above 1.
inline int64_t ZIABuildAxesFollowing(const ZIASelection& s, int64_t nDims, const int64_t* dims, int64_t nValueDims,
                                     const int64_t* valueDims, ZIAAxis* axes) {
  const int64_t nAxes = ZIABuildAxes(s, nDims, dims, axes);
  int64_t first = 0, second = 0;
  if (s.nPositions >= 2 && ZIASingletonsReorder(s.nPositions, s.dims, nValueDims, valueDims, &first, &second)) {
    auto axisOf = [](int64_t d) { return d == 0 ? 1 : d == 1 ? 0 : d; };
    std::swap(axes[axisOf(first)], axes[axisOf(second)]);
  }
  return nAxes;
}

// Visits every selected element in storage order: visit(offset) for single elements, visitRun(offset, n)
// for n consecutive ones (a whole fastest-varying range of stride 1). axes[0] is the fastest varying position;
// the others form an odometer that moves one running offset by (new - old coordinate) x stride. Every axis
// selects at least one position.
template <typename Visit, typename VisitRun>
void ZIAWalkSelection(const ZIAAxis* axes, int64_t nAxes, Visit visit, VisitRun visitRun) {
  if (nAxes <= 0) return;
  int64_t coord[ZIA_MAX_INDEX_POSITIONS], cursor[ZIA_MAX_INDEX_POSITIONS];
  int64_t offset = 0;
  for (int64_t r = 1; r < nAxes; ++r) {
    coord[r] = ZIAFirstCoord(axes[r]);
    cursor[r] = 0;
    offset += coord[r] * axes[r].stride;
  }
  const ZIAAxis inner = axes[0];
  for (;;) {
    if (inner.stride != 1) {
      if (inner.list) {
        for (int64_t j = 0; j < inner.n; ++j) visit(offset + (inner.list[j] - 1) * inner.stride);
      } else {
        for (int64_t e = 0; e < inner.length; ++e)
          if (!inner.mask || inner.mask[e]) visit(offset + e * inner.stride);
      }
    } else if (inner.list) {
      for (int64_t j = 0; j < inner.n; ++j) visit(offset + inner.list[j] - 1);
    } else if (inner.mask) {
      for (int64_t e = 0; e < inner.length; ++e)
        if (inner.mask[e]) visit(offset + e);
    } else {
      visitRun(offset, inner.n);
    }
    int64_t r = 1;
    for (; r < nAxes; ++r) {
      const ZIAAxis& a = axes[r];
      int64_t next;
      if (++cursor[r] < a.n) {
        if (a.list) {
          next = a.list[cursor[r]] - 1;
        } else if (a.mask) {
          next = coord[r] + 1;
          while (!a.mask[next]) ++next;
        } else {
          next = coord[r] + 1;
        }
        offset += (next - coord[r]) * a.stride;
        coord[r] = next;
        break;
      }
      cursor[r] = 0;  // wrap and carry
      next = ZIAFirstCoord(a);
      offset += (next - coord[r]) * a.stride;
      coord[r] = next;
    }
    if (r == nAxes) return;
  }
}

// The same with every element visited one by one.
template <typename Visit>
void ZIAWalkSelection(const ZIAAxis* axes, int64_t nAxes, Visit visit) {
  ZIAWalkSelection(axes, nAxes, visit, [&](int64_t offset, int64_t n) {
    for (int64_t e = 0; e < n; ++e) visit(offset + e);
  });
}
