#include "builtins/zia_string_order.h"

#include <bit>
#include <cstring>

#include "engine/zia_value.h"

namespace {

constexpr int kKeyBytes = 16;          // bytes of an entry's two keys, the first in the high bits of lead[0]
constexpr int64_t kSmallBucket = 32;   // radix buckets below this many entries are sorted by insertion
constexpr int64_t kPrefetchAhead = 20;  // elements a random walk over the collection asks for ahead

// A key of four 16-bit code units, the first in the high bits (zero past the string's end): the keys order as
// the units do. Narrow keys hold eight units of 8 bits the same way.
uint64_t WideKey(const uint16_t lead[4]) {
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

int ComparePlaces(const ZIAStringIndex& x, int64_t a, const ZIAStringIndex& y, int64_t b) {
  int64_t na = 0, nb = 0;
  const uint16_t* ua = ZIAStringElementUnits(x.first + x.places[a], &na);
  const uint16_t* ub = ZIAStringElementUnits(y.first + y.places[b], &nb);
  return CompareUnits(ua, na, ub, nb);
}

// Entries of indexes whose keys are of one kind.
int CompareEntries(const ZIAStringIndex& x, const ZIAStringOrderEntry& a, const ZIAStringIndex& y,
                   const ZIAStringOrderEntry& b) {
  ++ZIAStringOrderWork;
  if (a.lead[0] != b.lead[0]) return a.lead[0] < b.lead[0] ? -1 : 1;
  if (a.lead[1] != b.lead[1]) return a.lead[1] < b.lead[1] ? -1 : 1;
  // Equal keys whose last unit is 0: strings without a 0 among the units the keys hold ended inside them, at the
  // same unit.
  if (x.zeroFreeLeads && y.zeroFreeLeads && (a.lead[1] & (x.unitBits == 8 ? 0xFF : 0xFFFF)) == 0) return 0;
  return ComparePlaces(x, a.position, y, b.position);
}

// Stable insertion sort of n entries by `before` (strictly orders first).
template <typename Before>
void InsertionSortEntries(ZIAStringOrderEntry* entries, int64_t n, Before before) {
  for (int64_t i = 1; i < n; ++i) {
    const ZIAStringOrderEntry x = entries[i];
    int64_t j = i;
    for (; j > 0 && before(x, entries[j - 1]); --j) entries[j] = entries[j - 1];
    entries[j] = x;
  }
}

// Stable merge sort of the entries by `before` (strictly orders first); scratch holds n entries. The
// result ends in `entries`.
template <typename Before>
void MergeSortEntries(ZIAStringOrderEntry* entries, ZIAStringOrderEntry* scratch, int64_t n, Before before) {
  constexpr int64_t kRun = 16;
  for (int64_t lo = 0; lo < n; lo += kRun) InsertionSortEntries(entries + lo, n - lo < kRun ? n - lo : kRun, before);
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

// Key byte `depth` of an entry.
unsigned KeyByte(const ZIAStringOrderEntry& e, int depth) {
  return unsigned(e.lead[depth >> 3] >> (56 - 8 * (depth & 7))) & 0xFF;
}

// A run of entries split by one key byte into its nonempty buckets, in order: bucket b spans
// [b ? ends[b - 1] : lo, ends[b]) of buffer `in` (0: the entries, 1: the scratch).
struct RadixFrame {
  int64_t lo;
  int in;
  int buckets;  // nonempty buckets
  int next;     // the bucket to sort next
  int64_t ends[256];
};

// The first 16 code units of a string of count units (0 past its end) as four words of four units, the first
// unit lowest; `end` bounds the memory that may be read.
void LeadWords(const uint16_t* units, int64_t count, const int64_t* end, uint64_t q[4]) {
  const int64_t leading = count < kKeyBytes ? count : kKeyBytes;
  if (reinterpret_cast<const char*>(units) + 32 > reinterpret_cast<const char*>(end)) {
    q[0] = q[1] = q[2] = q[3] = 0;
    std::memcpy(q, units, size_t(2 * leading));
    return;
  }
  std::memcpy(q, units, 32);  // the element's own words, or those after it: the units past its end are cleared
  for (int w = 0; w < 4; ++w) {
    const int64_t own = leading - 4 * w;
    q[w] &= own >= 4 ? ~uint64_t(0) : own <= 0 ? 0 : (uint64_t(1) << (16 * own)) - 1;
  }
}

// The low bytes of the four units of a word, packed into its low 32 bits in the same order.
uint64_t LowBytes(uint64_t q) {
  q &= 0x00FF00FF00FF00FF;
  q = (q | q >> 8) & 0x0000FFFF0000FFFF;
  return (q | q >> 16) & 0xFFFFFFFF;
}
static_assert(std::endian::native == std::endian::little, "code units load into words lowest first");

// The words before an element's units: its header and its array header.
int64_t WordsBeforeUnits(const int64_t* element) {
  return ZIA_ELEMENT_HEADER_WORDS + ZIAArrHeaderWords(ZIAElemPayload(element));
}

// Whether the string of `count` units at h can be written from its keys: it has no more units than they hold,
// its last word has nothing past its units, and its element is that of the first string of its length but for
// the units and the key (form[count], which the first one sets).
bool KeepsLengthForm(const int64_t* first, const int64_t* h, int64_t count, int64_t form[kKeyBytes + 1]) {
  if (count > kKeyBytes) return false;
  const int64_t before = WordsBeforeUnits(h), words = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(h);
  if (words != before + (count + 3) / 4) return false;
  if (count % 4 != 0) {
    uint64_t last = 0;
    std::memcpy(&last, h + words - 1, 8);
    if (last >> (16 * (count % 4)) != 0) return false;
  }
  if (form[count] < 0) {
    form[count] = h - first;
    return true;
  }
  const int64_t* t = first + form[count];
  if (before == 8) {  // a row or a 2-d array: one test
    static_assert(ZIA_ELEM_KEY == 3);
    return ((t[0] ^ h[0]) | (t[1] ^ h[1]) | (t[2] ^ h[2]) | (t[4] ^ h[4]) | (t[5] ^ h[5]) | (t[6] ^ h[6]) |
            (t[7] ^ h[7])) == 0;
  }
  for (int64_t w = 0; w < before; ++w)
    if (w != ZIA_ELEM_KEY && t[w] != h[w]) return false;
  return true;
}

// What indexing found of the leading code units (those the keys hold) of the strings.
struct Leads {
  bool valid = true;      // n char arrays filled the collection's elements exactly
  bool wide = false;      // a leading unit is 256 or more: the narrow keys are of no use
  bool zeroFree = true;   // no leading unit is 0
  int depth = kKeyBytes;  // the first key byte in which two narrow keys differ
};

// The first byte in which two keys differ, from the bits in which some keys differ from the first.
int DifferingByte(uint64_t differ0, uint64_t differ1) {
  return differ0 ? __builtin_clzll(differ0) / 8 : differ1 ? 8 + __builtin_clzll(differ1) / 8 : kKeyBytes;
}

// The first key byte in which the n entries from e differ (kKeyBytes: none).
int FirstDifferingByte(const ZIAStringOrderEntry* e, int64_t n) {
  uint64_t differ0 = 0, differ1 = 0;
  for (int64_t i = 1; i < n; ++i) {
    differ0 |= e[i].lead[0] ^ e[0].lead[0];
    differ1 |= e[i].lead[1] ^ e[0].lead[1];
  }
  ZIAStringOrderWork += n;
  return DifferingByte(differ0, differ1);
}

// Sorts the run [lo, hi) of buffer `in` of buf (the entries, then the scratch), whose keys agree before byte
// `depth`, into the entries: a small run by insertion, one whose keys agree in full by the merge sort (-1); any
// other is split by the first key byte d in which its keys differ, in input order within each bucket, into the
// other buffer, as frames[d] (d). Each split moves the run once; only finished runs come back to the entries.
template <typename Before>
int SortOrSplit(ZIAStringOrderEntry* const buf[2], int in, int64_t lo, int64_t hi, int depth, unsigned flip,
                Before before, RadixFrame frames[kKeyBytes]) {
  const int64_t n = hi - lo;
  ZIAStringOrderEntry* e = buf[in];
  const auto finish = [&] {
    if (in) std::memcpy(buf[0] + lo, e + lo, size_t(n) * sizeof *e);
    return -1;
  };
  if (n < kSmallBucket) {
    InsertionSortEntries(e + lo, n, before);
    return finish();
  }
  int64_t at[256];  // entries of each byte (of 255 - byte descending), then where the next one goes
  for (;;) {
    if (depth == kKeyBytes) {
      MergeSortEntries(e + lo, buf[1 - in] + lo, n, before);
      return finish();
    }
    std::memset(at, 0, sizeof at);
    for (int64_t i = lo; i < hi; ++i) ++at[KeyByte(e[i], depth) ^ flip];
    ZIAStringOrderWork += n;
    if (at[KeyByte(e[lo], depth) ^ flip] != n) break;
    // One bucket would hold them all: on to the first byte in which any two keys differ.
    depth = FirstDifferingByte(e + lo, n);
  }
  int64_t start = lo;
  for (int s = 0; s < 256; ++s) {
    const int64_t count = at[s];
    at[s] = start;
    start += count;
  }
  ZIAStringOrderEntry* to = buf[1 - in];
  for (int64_t i = lo; i < hi; ++i) to[at[KeyByte(e[i], depth) ^ flip]++] = e[i];
  ZIAStringOrderWork += n;
  RadixFrame& f = frames[depth];
  f.lo = lo;
  f.in = 1 - in;
  f.next = 0;
  int buckets = 0;
  int64_t end = lo;
  for (int s = 0; s < 256; ++s)
    if (at[s] != end) f.ends[buckets++] = end = at[s];
  f.buckets = buckets;
  return depth;
}

// Stable MSD radix sort of n entries by their key bytes from byte `depth` on (the keys agree before it),
// ascending or (flip 255) descending, ties of whole keys and small buckets ordered by `before`, which must agree;
// scratch holds n entries. A bucket splits at a deeper byte than its run, so the runs whose buckets are being
// sorted have distinct depths: a frame for each depth.
template <typename Before>
void RadixSortEntries(ZIAStringOrderEntry* e, ZIAStringOrderEntry* scratch, int64_t n, int depth, unsigned flip,
                      Before before) {
  ZIAStringOrderEntry* const buf[2] = {e, scratch};
  RadixFrame frames[kKeyBytes];
  int held[kKeyBytes];  // depths of the runs being sorted, increasing
  int nHeld = 0;
  if (int d = SortOrSplit(buf, 0, 0, n, depth, flip, before, frames); d >= 0) held[nHeld++] = d;
  while (nHeld > 0) {
    const int at = held[nHeld - 1];
    RadixFrame& f = frames[at];
    if (f.next == f.buckets) {
      --nHeld;
      continue;
    }
    const int b = f.next++;
    const int64_t lo = b ? f.ends[b - 1] : f.lo, hi = f.ends[b];
    if (int d = SortOrSplit(buf, f.in, lo, hi, at + 1, flip, before, frames); d >= 0) held[nHeld++] = d;
  }
}

// Indexes the strings of the elementWords words from first, which must be n char arrays, in `words` (sorted by
// nothing yet): places, and narrow keys in the entries.
Leads IndexPlaces(const int64_t* first, int64_t n, int64_t elementWords, int64_t* words, bool gathers,
                  ZIAStringIndex* out) {
  int64_t* places = words;
  auto* order = reinterpret_cast<ZIAStringOrderEntry*>(places + n);
  Leads found;
  uint64_t differ0 = 0, differ1 = 0;
  // Collections larger than the caches hold gather short strings from their keys rather than from where they lie;
  // in smaller ones the strings are at hand and the check would cost more than it saves.
  bool fromKeys = gathers && elementWords >= ZIA_STRING_FROM_KEYS_WORDS;
  int64_t form[kKeyBytes + 1];
  for (int64_t& f : form) f = -1;
  const int64_t* h = first;
  const int64_t* end = first + elementWords;
  int64_t k = 0;
  uint64_t high = 0, zero = 0;
  for (; k < n && h < end; ++k, h = ZIAElemNext(h)) {
    if (!ZIAObjIsBinaryTag(h, ZIA_TAG_CHAR_ARRAY)) break;
    int64_t count = 0;
    const uint16_t* units = ZIAStringElementUnits(h, &count);
    places[k] = h - first;
    uint64_t q[4];
    LeadWords(units, count, end, q);
    const int64_t leading = count < kKeyBytes ? count : kKeyBytes;
    for (int w = 0; w < 4; ++w) {
      high |= q[w];
      // A unit of 0 among the string's own: the units past its end count as 0xFFFF here.
      const int64_t own = leading - 4 * w;
      const uint64_t v = q[w] | (own >= 4 ? 0 : ~uint64_t(0) << (own <= 0 ? 0 : 16 * own));
      zero |= (v - 0x0001000100010001) & ~v & 0x8000800080008000;
    }
    order[k] = {{__builtin_bswap64(LowBytes(q[0]) | LowBytes(q[1]) << 32),
                 __builtin_bswap64(LowBytes(q[2]) | LowBytes(q[3]) << 32)},
                k};
    if (fromKeys) fromKeys = KeepsLengthForm(first, h, count, form);
    differ0 |= order[k].lead[0] ^ order[0].lead[0];
    differ1 |= order[k].lead[1] ^ order[0].lead[1];
  }
  found.zeroFree = zero == 0;
  found.wide = (high & 0xFF00FF00FF00FF00) != 0;
  found.depth = DifferingByte(differ0, differ1);
  found.valid = k == n && h == end;
  auto* sortedPositions = reinterpret_cast<int64_t*>(order + n);
  *out = {first,           n, places, order, sortedPositions, reinterpret_cast<ZIAStringRanked*>(sortedPositions + n),
          elementWords, 8,  found.zeroFree, fromKeys && found.zeroFree, {}};
  std::memcpy(out->lengthForm, form, sizeof form);
  return found;
}

// Rewrites the keys of an index as wide ones; gives the first key byte in which two of them differ.
int WidenKeys(ZIAStringIndex* x) {
  uint64_t differ0 = 0, differ1 = 0;
  for (int64_t k = 0; k < x->n; ++k) {
    int64_t count = 0;
    const uint16_t* units = ZIAStringElementUnits(x->first + x->places[k], &count);
    x->fromKeys &= count <= 8;  // all a wide key holds
    uint16_t lead[8] = {};
    std::memcpy(lead, units, size_t(2 * (count < 8 ? count : 8)));
    x->order[k] = {{WideKey(lead), WideKey(lead + 4)}, k};
    differ0 |= x->order[k].lead[0] ^ x->order[0].lead[0];
    differ1 |= x->order[k].lead[1] ^ x->order[0].lead[1];
  }
  x->unitBits = 16;
  return DifferingByte(differ0, differ1);
}

// Sorts the entries of an index whose keys agree before byte `depth`.
void SortIndexed(ZIAStringIndex* out, bool descending, int depth) {
  const int64_t n = out->n;
  ZIAStringOrderEntry* order = out->order;
  auto* scratch = reinterpret_cast<ZIAStringOrderEntry*>(out->sortedPositions);
  const ZIAStringIndex& x = *out;
  if (descending)
    RadixSortEntries(order, scratch, n, depth, 0xFF, [&](const ZIAStringOrderEntry& a, const ZIAStringOrderEntry& b) {
      return CompareEntries(x, b, x, a) < 0;
    });
  else
    RadixSortEntries(order, scratch, n, depth, 0, [&](const ZIAStringOrderEntry& a, const ZIAStringOrderEntry& b) {
      return CompareEntries(x, a, x, b) < 0;
    });
  // The scratch is free again: it takes the positions and the elements' places by rank (the places read at
  // random once, asked for ahead).
  const int64_t* places = out->places;
  for (int64_t m = 0; m < n; ++m) {
    if (m + 2 * kPrefetchAhead < n) __builtin_prefetch(places + order[m + 2 * kPrefetchAhead].position);
    const int64_t p = order[m].position;
    const int64_t end = p + 1 < n ? places[p + 1] : out->elementWords;
    out->sortedPositions[m] = p;
    out->ranked[m] = {places[p], end - places[p]};
  }
}

// Spreads the four bytes in the low half of v to the low bytes of four 16-bit units, the first lowest.
uint64_t SpreadBytes(uint64_t v) {
  v = (v | v << 16) & 0x0000FFFF0000FFFF;
  return (v | v << 8) & 0x00FF00FF00FF00FF;
}

// Writes the element of the string of rank r of an index whose strings lie whole in their keys (fromKeys), with
// key 0, at `to`; gives the word after it. With roomAfter the 12 words from `to` may be written whatever the
// element's size (a later element writes over the rest).
[[gnu::always_inline]] inline int64_t* WriteFromKeys(const ZIAStringIndex& x, int64_t r, int64_t* to,
                                                     bool roomAfter) {
  const ZIAStringOrderEntry& e = x.order[r];
  uint64_t data[4];
  int64_t count = 0;
  if (x.unitBits == 8) {  // units are nonzero up to the string's end, then 0
    count = e.lead[1] ? 16 - __builtin_ctzll(e.lead[1]) / 8 : e.lead[0] ? 8 - __builtin_ctzll(e.lead[0]) / 8 : 0;
    const uint64_t low = __builtin_bswap64(e.lead[0]), high = __builtin_bswap64(e.lead[1]);
    data[0] = SpreadBytes(low & 0xFFFFFFFF);
    data[1] = SpreadBytes(low >> 32);
    data[2] = SpreadBytes(high & 0xFFFFFFFF);
    data[3] = SpreadBytes(high >> 32);
  } else {
    count = e.lead[1] ? 8 - __builtin_ctzll(e.lead[1]) / 16 : e.lead[0] ? 4 - __builtin_ctzll(e.lead[0]) / 16 : 0;
    for (int w = 0; w < 2; ++w) {  // the first unit in the high bits: reversed into the lowest
      const uint64_t k = e.lead[w];
      data[w] = (k >> 48) | (k >> 16 & 0xFFFF0000) | (k << 16 & 0xFFFF00000000) | k << 48;
    }
    data[2] = data[3] = 0;
  }
  const int64_t* form = x.first + x.lengthForm[count];
  const int64_t before = WordsBeforeUnits(form), dataWords = (count + 3) / 4;
  if (roomAfter && before == 8) {  // a row or a 2-d array: copies of fixed sizes
    std::memcpy(to, form, 64);
    std::memcpy(to + 8, data, 32);
  } else {
    for (int64_t w = 0; w < before; ++w) to[w] = form[w];
    for (int64_t w = 0; w < dataWords; ++w) to[before + w] = int64_t(data[w]);
  }
  to[ZIA_ELEM_KEY] = 0;
  return to + before + dataWords;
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

bool ZIAIndexStrings(const int64_t* first, int64_t n, int64_t elementWords, int64_t* words, bool descending,
                     ZIAStringIndex* out) {
  const Leads found = IndexPlaces(first, n, elementWords, words, true, out);
  if (!found.valid) return false;
  SortIndexed(out, descending, found.wide ? WidenKeys(out) : found.depth);
  return true;
}

bool ZIAIndexStringPair(const int64_t* aFirst, int64_t na, int64_t aWords, const int64_t* bFirst, int64_t nb,
                        int64_t bWords, int64_t* words, bool gathers, ZIAStringIndex* a, ZIAStringIndex* b) {
  const Leads inA = IndexPlaces(aFirst, na, aWords, words, gathers, a);
  if (!inA.valid) return false;
  const Leads inB = IndexPlaces(bFirst, nb, bWords, words + ZIA_STRING_INDEX_WORDS * na, gathers, b);
  if (!inB.valid) return false;
  const bool wide = inA.wide || inB.wide;
  SortIndexed(a, false, wide ? WidenKeys(a) : inA.depth);
  SortIndexed(b, false, wide ? WidenKeys(b) : inB.depth);
  return true;
}

void ZIASetStringsAside(ZIAStringIndex* x, int64_t elementWords, int64_t* aside) {
  std::memcpy(aside, x->first, size_t(ZIAWordsToBytes(elementWords)));
  x->first = aside;
}

int ZIACompareRanked(const ZIAStringIndex& x, int64_t a, const ZIAStringIndex& y, int64_t b) {
  if (x.unitBits == y.unitBits) return CompareEntries(x, x.order[a], y, y.order[b]);
  ++ZIAStringOrderWork;
  return ComparePlaces(x, x.order[a].position, y, y.order[b].position);
}

int64_t ZIAStringListWords(const ZIAStringSources& from, const int64_t* codes, int64_t count) {
  int64_t total = 0;
  for (int64_t m = 0; m < count; ++m) total += from.Words(codes[m]);
  return total;
}

void ZIAGatherStrings(const ZIAStringSources& from, const int64_t* codes, int64_t count, int64_t* to) {
  if (from.a->fromKeys && (!from.b || from.b->fromKeys)) {
    // Every element takes at least the 8 words before its units: all but the last may spill 4 words over.
    for (int64_t m = 0; m < count; ++m) {
      const int64_t code = codes[m];
      const bool roomAfter = m + 1 < count;
      to = code < from.a->n ? WriteFromKeys(*from.a, code, to, roomAfter)
                            : WriteFromKeys(*from.b, code - from.a->n, to, roomAfter);
    }
    return;
  }
  // The walk asks for the lines of the element kPrefetchAhead on. Strings are a few words each, too short for a
  // call of the library's copy to pay.
  for (int64_t m = 0; m < count; ++m) {
    if (m + kPrefetchAhead < count) {
      const int64_t ahead = codes[m + kPrefetchAhead];
      const auto* e = reinterpret_cast<const char*>(from.Element(ahead));
      const int64_t bytes = ZIAWordsToBytes(from.Words(ahead));
      for (int64_t b = 0; b < bytes && b < 256; b += 64) __builtin_prefetch(e + b);
      __builtin_prefetch(e + bytes - 1);
    }
    const int64_t code = codes[m];
    const ZIAStringIndex& x = from.Of(code);
    if (x.fromKeys) {
      to = WriteFromKeys(x, code < from.a->n ? code : code - from.a->n, to, false);
      continue;
    }
    const int64_t* e = from.Element(code);
    int64_t words = from.Words(code);
    int64_t* element = to;
    for (; words >= 4; words -= 4, to += 4, e += 4) std::memcpy(to, e, 32);
    for (; words > 0; --words) *to++ = *e++;
    ZIASetElemKeyId(element, 0);  // a structure's field names stay behind
  }
}
