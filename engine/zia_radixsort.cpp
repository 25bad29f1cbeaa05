#include "engine/zia_radixsort.h"

#include <cstring>

#include "engine/zia_value.h"

namespace {

constexpr int kDigitBits = 11;
constexpr int64_t kBuckets = int64_t(1) << kDigitBits;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr uint64_t kSign = uint64_t(1) << 63;
constexpr uint64_t kNaNKey = ~uint64_t(0);  // above every number's key, in both directions

// Keys that order as the numbers: the sign bit flipped for positives, every bit for negatives.
inline uint64_t DoubleKey(double x, bool descending) {
  if (x != x) return kNaNKey;
  uint64_t u = 0;
  if (x != 0) std::memcpy(&u, &x, 8);  // -0 as +0
  const uint64_t key = (u & kSign) ? ~u : u | kSign;
  return descending ? ~key : key;
}

inline double KeyDouble(uint64_t key, bool descending) {
  if (descending) key = ~key;
  const uint64_t u = (key & kSign) ? key & ~kSign : ~key;
  double x = 0;
  std::memcpy(&x, &u, 8);
  return x;
}

template <typename T>
inline T LoadAt(const void* data, int64_t i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(data) + i * int64_t(sizeof(T)), sizeof(T));
  return v;
}

// The key of element i of a single or integer array; false for a type without one.
bool TypedKeys(const void* data, int64_t type, int64_t n, int64_t stride, bool descending, uint64_t* keys) {
  auto fill = [&](auto key) {
    for (int64_t k = 0; k < n; ++k) {
      const uint64_t v = key(k * stride);
      keys[k] = descending ? ~v : v;
    }
  };
  switch (type) {
    case ZIA_ELEM_SINGLE:
      for (int64_t k = 0; k < n; ++k) {
        const float x = LoadAt<float>(data, k * stride);
        uint32_t u = 0;
        if (x != 0) std::memcpy(&u, &x, 4);
        const uint64_t key = (u & 0x80000000u) ? uint32_t(~u) : u | 0x80000000u;
        keys[k] = x != x ? kNaNKey : descending ? ~key : key;
      }
      return true;
    case ZIA_ELEM_INT8:
      fill([&](int64_t i) { return uint64_t(uint8_t(LoadAt<int8_t>(data, i)) ^ 0x80u); });
      return true;
    case ZIA_ELEM_UINT8: fill([&](int64_t i) { return uint64_t(LoadAt<uint8_t>(data, i)); }); return true;
    case ZIA_ELEM_INT16:
      fill([&](int64_t i) { return uint64_t(uint16_t(LoadAt<int16_t>(data, i)) ^ 0x8000u); });
      return true;
    case ZIA_ELEM_UINT16: fill([&](int64_t i) { return uint64_t(LoadAt<uint16_t>(data, i)); }); return true;
    case ZIA_ELEM_INT32:
      fill([&](int64_t i) { return uint64_t(uint32_t(LoadAt<int32_t>(data, i)) ^ 0x80000000u); });
      return true;
    case ZIA_ELEM_UINT32: fill([&](int64_t i) { return uint64_t(LoadAt<uint32_t>(data, i)); }); return true;
    case ZIA_ELEM_INT64: fill([&](int64_t i) { return uint64_t(LoadAt<int64_t>(data, i)) ^ kSign; }); return true;
    case ZIA_ELEM_UINT64: fill([&](int64_t i) { return LoadAt<uint64_t>(data, i); }); return true;
    default: return false;
  }
}

// Ranges still long after the last level of splits go by least-significant digits of 8 bits.
constexpr int kLsdBits = 8;
constexpr int64_t kLsdBuckets = int64_t(1) << kLsdBits;
constexpr int kLsdDigits = 64 / kLsdBits;
constexpr int64_t kInsertionMax = 24;
// Count words: one level of split counts per digit of 11 bits, and the counts of the digit passes.
constexpr int64_t kCountWords = kDigits * kBuckets + kLsdDigits * kLsdBuckets;

// Scratch: keys (n words) at 0, their second buffer at n, the two position buffers (n 32-bit each) at 2n,
// then the counts. A sort that needs no positions leaves their buffers alone: its functions are instances
// with kPos false, which move keys only.
struct Buffers {
  uint64_t* keys[2];
  uint32_t* pos[2];
  int64_t* counts;  // split counts, level by level, then the in-cache sort's
};

Buffers Carve(void* scratch, int64_t n) {
  auto* w = static_cast<uint64_t*>(scratch);
  auto* p = reinterpret_cast<uint32_t*>(w + 2 * n);
  return {{w, w + n}, {p, p + n}, reinterpret_cast<int64_t*>(w + 3 * n)};
}

template <bool kPos>
void CopyRange(const Buffers& b, int from, int64_t lo, int64_t hi) {
  std::memcpy(b.keys[1 - from] + lo, b.keys[from] + lo, size_t(hi - lo) * sizeof(uint64_t));
  if (kPos) std::memcpy(b.pos[1 - from] + lo, b.pos[from] + lo, size_t(hi - lo) * sizeof(uint32_t));
}

// Turns the counts c of the nBuckets digit values at `shift` into starts from lo and moves the range [lo, hi)
// of buffer `from` into the other buffer by that digit, stable. Each count then ends its bucket.
template <bool kPos>
void Scatter(const Buffers& b, int from, int64_t lo, int64_t hi, int shift, int64_t nBuckets, int64_t* c) {
  int64_t sum = lo;
  for (int64_t i = 0; i < nBuckets; ++i) {
    const int64_t t = c[i];
    c[i] = sum;
    sum += t;
  }
  const uint64_t* __restrict fk = b.keys[from];
  const uint32_t* __restrict fp = b.pos[from];
  uint64_t* __restrict tk = b.keys[1 - from];
  uint32_t* __restrict tp = b.pos[1 - from];
  const uint64_t mask = uint64_t(nBuckets - 1);
  for (int64_t k = lo; k < hi; ++k) {
    const uint64_t key = fk[k];
    const int64_t at = c[(key >> shift) & mask]++;
    tk[at] = key;
    if (kPos) tp[at] = fp[k];
  }
}

// Stable insertion sort of a short range in place.
template <bool kPos>
void InsertionSort(uint64_t* keys, uint32_t* pos, int64_t lo, int64_t hi) {
  for (int64_t i = lo + 1; i < hi; ++i) {
    const uint64_t key = keys[i];
    const uint32_t p = kPos ? pos[i] : 0;
    int64_t j = i;
    for (; j > lo && keys[j - 1] > key; --j) {
      keys[j] = keys[j - 1];
      if (kPos) pos[j] = pos[j - 1];
    }
    keys[j] = key;
    if (kPos) pos[j] = p;
  }
}

// Least-significant-digit passes of 8 bits over the range, on the key bits below `bits`; the others are equal
// within it. Returns the buffer that holds the result.
template <bool kPos>
int LsdRange(const Buffers& b, int from, int64_t lo, int64_t hi, int bits) {
  int64_t* counts = b.counts + kDigits * kBuckets;
  const int nDigits = (bits + kLsdBits - 1) / kLsdBits;
  std::memset(counts, 0, size_t(nDigits * kLsdBuckets) * sizeof(int64_t));
  const uint64_t* keys = b.keys[from];
  for (int64_t k = lo; k < hi; ++k) {
    const uint64_t key = keys[k];
    for (int d = 0; d < nDigits; ++d) ++counts[d * kLsdBuckets + ((key >> (d * kLsdBits)) & (kLsdBuckets - 1))];
  }
  const int64_t m = hi - lo;
  for (int d = 0; d < nDigits; ++d) {
    int64_t* c = counts + d * kLsdBuckets;
    const int shift = d * kLsdBits;
    // A digit shared by every key leaves the order as it is.
    if (c[(b.keys[from][lo] >> shift) & (kLsdBuckets - 1)] == m) continue;
    Scatter<kPos>(b, from, lo, hi, shift, kLsdBuckets, c);
    from = 1 - from;
  }
  return from;
}

// Shortest digit of a split: a range of m elements is split by about log2(m) bits (at most 11), so its counts
// stay within its length and its parts hold an element or two of random keys.
constexpr int kMinSplitBits = 4;

// Sorts the range [lo, hi) of buffer `from` on the key bits below `bits` (the higher ones are equal within
// it), stable: split by its highest varying bits into the other buffer, each part sorted in turn (while it
// is in the cache), short parts by insertion; `level` picks the split's counts, and past the last level the
// rest goes by least-significant digits. Returns the result's buffer.
template <bool kPos>
int SortRange(const Buffers& b, int from, int64_t lo, int64_t hi, int bits, int level) {
  const int64_t m = hi - lo;
  if (m <= kInsertionMax) {
    InsertionSort<kPos>(b.keys[from], b.pos[from], lo, hi);
    return from;
  }
  if (level >= kDigits) return LsdRange<kPos>(b, from, lo, hi, bits);
  const uint64_t* keys = b.keys[from];
  uint64_t differ = 0;
  for (int64_t k = lo + 1; k < hi; ++k) differ |= keys[k] ^ keys[lo];
  if (differ == 0) return from;
  int top = 63;
  while (!(differ >> top)) --top;
  int width = kDigitBits;
  while (width > kMinSplitBits && (int64_t(1) << width) > m) --width;
  const int shift = top + 1 > width ? top + 1 - width : 0;
  const int64_t nBuckets = int64_t(1) << width;
  int64_t* c = b.counts + level * kBuckets;
  std::memset(c, 0, size_t(nBuckets) * sizeof(int64_t));
  for (int64_t k = lo; k < hi; ++k) ++c[(keys[k] >> shift) & uint64_t(nBuckets - 1)];
  Scatter<kPos>(b, from, lo, hi, shift, nBuckets, c);
  const int to = 1 - from;
  for (int64_t i = 0, start = lo; i < nBuckets; ++i) {
    const int64_t end = c[i];
    if (end - start > 1 && SortRange<kPos>(b, to, start, end, shift, level + 1) != to)
      CopyRange<kPos>(b, 1 - to, start, end);
    start = end;
  }
  return to;
}

// Sorts b.keys[0], with positions 0 .. n-1 carried when asked; returns which buffer pair holds the result.
int SortKeys(const Buffers& b, int64_t n, bool withPositions) {
  if (!withPositions) return SortRange<false>(b, 0, 0, n, 64, 0);
  for (int64_t k = 0; k < n; ++k) b.pos[0][k] = uint32_t(k);
  return SortRange<true>(b, 0, 0, n, 64, 0);
}

}  // namespace

int64_t ZIARadixScratchWords(int64_t n) {
  if (n < 0 || n > int64_t(UINT32_MAX)) return -1;
  return 3 * n + kCountWords;
}

bool ZIARadixSortDoubles(double* values, double* positions, int64_t n, int64_t stride, bool descending,
                         void* scratch, int64_t scratchWords) {
  const int64_t need = ZIARadixScratchWords(n);
  if (need < 0 || scratchWords < need) return false;
  const Buffers b = Carve(scratch, n);
  const uint64_t zero = DoubleKey(0, descending);
  int64_t nZeros = 0, nNaNs = 0;
  for (int64_t k = 0; k < n; ++k) {
    const uint64_t key = DoubleKey(values[k * stride], descending);
    b.keys[0][k] = key;
    nZeros += key == zero;
    nNaNs += key == kNaNKey;
  }
  const int r = SortKeys(b, n, positions != nullptr);
  const uint64_t* keys = b.keys[r];
  const uint32_t* pos = b.pos[r];
  // Numbers come back from their keys. Zeros and NaNs, whose sign and payload the key drops, are copied from
  // the input (into the free key buffer) before anything is written back: equal keys keep their input order,
  // so the k-th zero (NaN) of the result is the k-th zero (NaN) of the input.
  auto* special = reinterpret_cast<double*>(b.keys[1 - r]);
  if (nZeros + nNaNs > 0) {
    for (int64_t k = 0, z = 0, q = nZeros; k < n; ++k) {
      const double x = values[k * stride];
      if (x == 0) special[z++] = x;
      else if (x != x) special[q++] = x;
    }
  }
  for (int64_t k = 0, z = 0, q = nZeros; k < n; ++k) {
    const uint64_t key = keys[k];
    values[k * stride] = key == zero ? special[z++] : key == kNaNKey ? special[q++] : KeyDouble(key, descending);
  }
  if (positions)
    for (int64_t k = 0; k < n; ++k) positions[k * stride] = double(pos[k]) + 1;
  return true;
}

bool ZIARadixOrder(const void* data, int64_t elementType, int64_t n, int64_t stride, bool descending,
                   int64_t* index, void* scratch, int64_t scratchWords) {
  const int64_t need = ZIARadixScratchWords(n);
  if (need < 0 || scratchWords < need) return false;
  const Buffers b = Carve(scratch, n);
  if (!TypedKeys(data, elementType, n, stride, descending, b.keys[0])) return false;
  const uint32_t* pos = b.pos[SortKeys(b, n, true)];
  for (int64_t k = 0; k < n; ++k) index[k] = pos[k];
  return true;
}
