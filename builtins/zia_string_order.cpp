#include "builtins/zia_string_order.h"

#include <cstring>

#include "engine/zia_value.h"

namespace {

const uint16_t* PlaceUnits(const int64_t* first, const ZIAStringPlace& place) {
  const int64_t* payload = ZIAElemPayload(first + place.headerOffset);
  return reinterpret_cast<const uint16_t*>(payload + ZIAArrHeaderWords(payload));
}

// Code units from..from+3 as one key that orders as they do.
uint64_t LeadingUnitsKey(const uint16_t* units, int64_t count, int64_t from) {
  uint16_t lead[4] = {0, 0, 0, 0};
  if (count > from) std::memcpy(lead, units + from, size_t(2 * (count - from < 4 ? count - from : 4)));
  return uint64_t(lead[0]) << 48 | uint64_t(lead[1]) << 32 | uint64_t(lead[2]) << 16 | uint64_t(lead[3]);
}

// Orders strings a and b by unsigned code units, a proper prefix first: negative, 0 or positive.
int CompareUnits(const uint16_t* a, int64_t na, const uint16_t* b, int64_t nb) {
  const int64_t n = na < nb ? na : nb;
  for (int64_t k = 0; k < n; ++k) {
    uint16_t ua = 0, ub = 0;
    std::memcpy(&ua, a + k, 2);
    std::memcpy(&ub, b + k, 2);
    if (ua != ub) {
      ZIAStringOrderWork += k;
      return ua < ub ? -1 : 1;
    }
  }
  ZIAStringOrderWork += n;
  return na == nb ? 0 : na < nb ? -1 : 1;
}

int CompareEntries(const ZIAStringIndex& x, const ZIAStringOrderEntry& a, const ZIAStringIndex& y,
                   const ZIAStringOrderEntry& b) {
  ++ZIAStringOrderWork;
  if (a.lead[0] != b.lead[0]) return a.lead[0] < b.lead[0] ? -1 : 1;
  if (a.lead[1] != b.lead[1]) return a.lead[1] < b.lead[1] ? -1 : 1;
  const ZIAStringPlace &pa = x.places[a.position], &pb = y.places[b.position];
  return CompareUnits(PlaceUnits(x.first, pa), pa.count, PlaceUnits(y.first, pb), pb.count);
}

// Stable merge sort of the entries by `before` (strictly orders first); scratch holds n entries. The
// result ends in `entries`.
template <typename Before>
void MergeSortEntries(ZIAStringOrderEntry* entries, ZIAStringOrderEntry* scratch, int64_t n, Before before) {
  constexpr int64_t kRun = 16;
  for (int64_t lo = 0; lo < n; lo += kRun) {
    const int64_t hi = lo + kRun < n ? lo + kRun : n;
    for (int64_t i = lo + 1; i < hi; ++i) {
      const ZIAStringOrderEntry x = entries[i];
      int64_t j = i;
      for (; j > lo && before(x, entries[j - 1]); --j) entries[j] = entries[j - 1];
      entries[j] = x;
    }
  }
  ZIAStringOrderEntry* from = entries;
  ZIAStringOrderEntry* to = scratch;
  for (int64_t width = kRun; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
      int64_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) to[out++] = before(from[b], from[a]) ? from[b++] : from[a++];
      while (a < mid) to[out++] = from[a++];
      while (b < hi) to[out++] = from[b++];
    }
    ZIAStringOrderEntry* t = from;
    from = to;
    to = t;
  }
  if (from != entries) std::memcpy(entries, from, size_t(n) * sizeof *entries);
}

const int64_t* ElementAt(const ZIAStringIndex& x, int64_t position, int64_t* outWords) {
  const int64_t* h = x.first + x.places[position].headerOffset;
  *outWords = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(h);
  return h;
}

}  // namespace

const int64_t* ZIAFirstListElement(ZIAContext* ctx, int64_t depth, int64_t* outWords) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t* first = payload;
  if (ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY && ZIAObjPayloadWords(desc) > 0) first = ZIAElemNext(first);
  if (outWords) *outWords = payload + ZIAObjPayloadWords(desc) - first;
  return first;
}

const uint16_t* ZIAStringElementUnits(const int64_t* header, int64_t* outCount) {
  const int64_t* payload = ZIAElemPayload(header);
  *outCount = ZIAArrCount(payload);
  return reinterpret_cast<const uint16_t*>(payload + ZIAArrHeaderWords(payload));
}

int ZIAMeasureStringList(ZIAContext* ctx, int64_t depth, int64_t* outCount, int64_t* outWords) {
  if (!ZIAObjIsCollection(ZIADescAt(ctx, depth))) return ZIA_ERR_WRONG_TYPE;
  int64_t words = 0;
  const int64_t* first = ZIAFirstListElement(ctx, depth, &words);
  const int64_t* end = first + words;
  int64_t n = 0, stringWords = 0;
  for (const int64_t* h = first; h < end; h = ZIAElemNext(h), ++n) {
    if (!ZIAObjIsBinaryTag(h, ZIA_TAG_CHAR_ARRAY)) return ZIA_ERR_WRONG_TYPE;
    stringWords += ZIAObjPayloadWords(h);
  }
  *outCount = n;
  *outWords = stringWords;
  return ZIA_OK;
}

void ZIAIndexStrings(const int64_t* first, int64_t n, int64_t* words, bool descending, ZIAStringIndex* out) {
  auto* places = reinterpret_cast<ZIAStringPlace*>(words);
  auto* order = reinterpret_cast<ZIAStringOrderEntry*>(places + n);
  auto* scratch = order + n;
  const int64_t* h = first;
  for (int64_t k = 0; k < n; ++k, h = ZIAElemNext(h)) {
    places[k].headerOffset = h - first;
    const uint16_t* units = ZIAStringElementUnits(h, &places[k].count);
    order[k] = {{LeadingUnitsKey(units, places[k].count, 0), LeadingUnitsKey(units, places[k].count, 4)}, k};
  }
  *out = {first, n, places, order, reinterpret_cast<int64_t*>(scratch)};
  const ZIAStringIndex& x = *out;
  if (descending)
    MergeSortEntries(order, scratch, n, [&](const ZIAStringOrderEntry& a, const ZIAStringOrderEntry& b) {
      return CompareEntries(x, b, x, a) < 0;
    });
  else
    MergeSortEntries(order, scratch, n, [&](const ZIAStringOrderEntry& a, const ZIAStringOrderEntry& b) {
      return CompareEntries(x, a, x, b) < 0;
    });
  // The merge buffer is free again: it takes the positions by rank.
  for (int64_t m = 0; m < n; ++m) out->sortedPositions[m] = order[m].position;
}

void ZIASetStringsAside(ZIAStringIndex* x, int64_t elementWords, int64_t* aside) {
  std::memcpy(aside, x->first, size_t(ZIAWordsToBytes(elementWords)));
  x->first = aside;
}

int ZIACompareRanked(const ZIAStringIndex& x, int64_t a, const ZIAStringIndex& y, int64_t b) {
  return CompareEntries(x, x.order[a], y, y.order[b]);
}

int64_t ZIAStringListWords(const ZIAStringIndex& x, const int64_t* positions, int64_t count) {
  int64_t total = 0, words = 0;
  for (int64_t m = 0; m < count; ++m) {
    ElementAt(x, positions[m], &words);
    total += words;
  }
  return total;
}

int ZIAPushStringsAt(ZIAContext* ctx, const ZIAStringIndex& x, const int64_t* positions, int64_t count) {
  int64_t* list = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, ZIAStringListWords(x, positions, count), ZIA_COLL_LIST,
                                  &list))
    return code;
  // The list lies above the collection: the elements stay where the index says.
  for (int64_t m = 0; m < count; ++m) {
    int64_t words = 0;
    const int64_t* from = ElementAt(x, positions[m], &words);
    std::memcpy(list, from, size_t(ZIAWordsToBytes(words)));
    ZIASetElemKeyId(list, 0);  // a structure's field names stay behind
    list += words;
  }
  return ZIA_OK;
}
