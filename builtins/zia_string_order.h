// Ordering the strings of a collection (list, cell array, structure) for sort, unique and the set operations:
// an index of the strings' places in the collection, taken once, gives every comparison its two strings in
// O(1). Entries hold the leading code units as two 64-bit keys (sixteen units of 8 bits when every leading
// unit of the collection is below 256, else eight of 16 bits) and the input position; a stable radix sort splits
// them by key bytes from the first in which any differ, and strings are read in full only where the keys tie
// (and cannot tell them apart). Results are gathered in one pass, in rank order, from the keys themselves where
// a large collection's strings fit them.
//
// The index lives in words the caller takes from the temporary storage and points into the collection's
// payload: it stays valid while nothing below the collection's top changes (pushes above it are fine).
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// A string's element by rank: where it lies and its words (header and payload).
struct ZIAStringRanked {
  int64_t headerOffset;
  int64_t words;
};

struct ZIAStringOrderEntry {
  uint64_t lead[2];  // the leading code units, the first in the high bits; missing units are 0
  int64_t position;  // 0-based input position
};

// Collections of at least this many words gather short strings from their keys (ZIAStringIndex::fromKeys).
constexpr int64_t ZIA_STRING_FROM_KEYS_WORDS = int64_t(2) << 20;

struct ZIAStringIndex {
  const int64_t* first;           // the first element (past a cell array's size vector)
  int64_t n;                      // strings
  int64_t* places;                // words from first to each element's header, by input position
  ZIAStringOrderEntry* order;     // by rank: ascending (or descending), equal strings in input order
  int64_t* sortedPositions;       // order[m].position, by rank
  ZIAStringRanked* ranked;        // the elements by rank
  int64_t elementWords;           // words from first to the end of the last element
  int64_t unitBits;               // bits a code unit takes in the keys: 8 (units 0..7, 8..15) or 16 (0..3, 4..7)
  bool zeroFreeLeads;             // no string has a 0 among the units the keys hold
  // Whether every string lies whole in its keys (no more units than they hold, none 0) and its element is that of
  // the first string of its length (lengthForm[count]: its place) but for the units and the key: gathering then
  // writes the elements from the entries, read in rank order, instead of reading them where they lie.
  bool fromKeys;
  int64_t lengthForm[17];
};

// Entries read per radix pass, comparisons of entries and code units compared in full by the string orders, on
// this thread: what tests count to see that ordering n strings costs O(n log n), each comparison reaching its
// strings at once.
inline thread_local int64_t ZIAStringOrderWork = 0;

// Temporary-storage words per string of an index: its place, its entry and an entry of scratch (which, once
// sorted, holds the position and place by rank).
constexpr int64_t ZIA_STRING_INDEX_WORDS = 1 + 3 + 3;

// The first element of the collection at depth as ZIA_ExplodeList spreads them (a cell array's size vector
// skipped), and the words of its elements from there.
const int64_t* ZIAFirstListElement(ZIAContext* ctx, int64_t depth, int64_t* outWords);

// The code units of the char array element at header and their count.
const uint16_t* ZIAStringElementUnits(const int64_t* header, int64_t* outCount);

// Indexes the strings of the elementWords words from first and sorts them, in ZIA_STRING_INDEX_WORDS * n words at
// `words`. False (only `words` written) unless those words hold n char arrays exactly.
bool ZIAIndexStrings(const int64_t* first, int64_t n, int64_t elementWords, int64_t* words, bool descending,
                     ZIAStringIndex* out);

// Indexes and sorts (ascending) two collections that are to be compared with each other, with keys of one kind
// for both: a's in ZIA_STRING_INDEX_WORDS * na words at `words`, b's in ZIA_STRING_INDEX_WORDS * nb words after.
// Without `gathers` no strings are to be gathered from them. False as ZIAIndexStrings.
bool ZIAIndexStringPair(const int64_t* aFirst, int64_t na, int64_t aWords, const int64_t* bFirst, int64_t nb,
                        int64_t bWords, int64_t* words, bool gathers, ZIAStringIndex* a, ZIAStringIndex* b);

// Copies the elementWords words from x->first (the collection's elements) to `aside` and points the index
// there: the collection can then be dropped and the results take its place on the stack, read from the copy.
void ZIASetStringsAside(ZIAStringIndex* x, int64_t elementWords, int64_t* aside);

// Order of the string of rank a in x and the string of rank b in y (ascending, whatever x and y were sorted
// by): negative, 0 or positive. Indexes whose keys differ in kind compare the strings in full.
int ZIACompareRanked(const ZIAStringIndex& x, int64_t a, const ZIAStringIndex& y, int64_t b);

// The strings of one index, or of two, named by codes: a rank in a, or a->n plus a rank in b. Walks by rising
// ranks read the elements' places in order.
struct ZIAStringSources {
  const ZIAStringIndex* a;
  const ZIAStringIndex* b;  // null: a alone
  const ZIAStringIndex& Of(int64_t code) const { return code < a->n ? *a : *b; }
  const ZIAStringRanked& Ranked(int64_t code) const {
    return code < a->n ? a->ranked[code] : b->ranked[code - a->n];
  }
  const int64_t* Element(int64_t code) const { return Of(code).first + Ranked(code).headerOffset; }
  int64_t Words(int64_t code) const { return Ranked(code).words; }
};

// Payload words of a list of the strings named by codes.
int64_t ZIAStringListWords(const ZIAStringSources& from, const int64_t* codes, int64_t count);

// Writes copies of the strings named by codes, in that order, from `to` on (ZIAStringListWords words): the
// payload of a list. Their keys are 0.
void ZIAGatherStrings(const ZIAStringSources& from, const int64_t* codes, int64_t count, int64_t* to);
