// Test helpers: push numeric and other values of every kind, and read numeric arrays back in one form.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>
#include "engine/zia_value.h"

namespace zia_test {

using Maker = std::function<int(ZIAContext*)>;
using Dims = std::vector<int64_t>;
using Doubles = std::vector<double>;
using Ints = std::vector<int64_t>;

// The product starts at 1, so an empty dims list counts as one element, while a zero dimension
// makes the count 0.
inline int64_t CountOf(const Dims& dims) {
  int64_t n = 1;
  for (int64_t d : dims) n *= d;
  return n;
}

// Plain double matrix (rows x cols); a non-empty im forces the complex form, zero parts included.
inline Maker Mat(int64_t rows, int64_t cols, Doubles re, Doubles im = {}) {
  // The capture is by value, so the maker owns its numbers and can run again later;
  // PushWithFreeWords runs each maker twice.
  return [=](ZIAContext* ctx) {
    double *r = nullptr, *i = nullptr;
    if (int code = ZIA_PushMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i)) return code;
    // The loops are bounded by the vectors and not by rows times cols, so the caller must pass
    // exactly as many numbers as the matrix holds.
    for (size_t k = 0; k < re.size(); ++k) ZIAStoreDouble(r + k, re[k]);
    for (size_t k = 0; k < im.size(); ++k) ZIAStoreDouble(i + k, im[k]);
    return 0;
  };
}
inline Maker R(double x) { return Mat(1, 1, {x}); }
// The one-element im list is what makes the value complex, so C(1, 0) still has an imaginary part,
// a stored zero.
inline Maker C(double re, double im) { return Mat(1, 1, {re}, {im}); }
inline Maker Empty() { return [](ZIAContext* ctx) { return ZIA_PushEmptyArray(ctx); }; }

inline Maker DoubleND(Dims dims, Doubles re, Doubles im = {}) {
  return [=](ZIAContext* ctx) {
    double *r = nullptr, *i = nullptr;
    if (int code = ZIA_PushDoubleArray(ctx, int64_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i))
      return code;
    for (size_t k = 0; k < re.size(); ++k) ZIAStoreDouble(r + k, re[k]);
    for (size_t k = 0; k < im.size(); ++k) ZIAStoreDouble(i + k, im[k]);
    return 0;
  };
}

inline Maker Single(Dims dims, std::vector<float> re, std::vector<float> im = {}) {
  return [=](ZIAContext* ctx) {
    float *r = nullptr, *i = nullptr;
    if (int code = ZIA_PushSingleArray(ctx, int64_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i))
      return code;
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!re.empty()) std::memcpy(r, re.data(), 4 * re.size());
    if (!im.empty()) std::memcpy(i, im.data(), 4 * im.size());
    return 0;
  };
}

// Writes the low width bytes of v as element k, lowest byte first. For v = -2 and width 2 the
// bytes are FE FF. The width may be at most 8, since a shift by 64 or more is undefined.
inline void StoreLow(void* data, int64_t k, int64_t width, int64_t v) {
  auto* p = static_cast<unsigned char*>(data) + k * width;
  const uint64_t u = uint64_t(v);
  for (int64_t b = 0; b < width; ++b) p[b] = uint8_t(u >> (8 * b));  // little-endian machine
}

// Integer array of a width (bytes) and signedness; each value's low bytes are stored.
inline Maker Int(int64_t width, bool isUnsigned, Dims dims, Ints values) {
  return [=](ZIAContext* ctx) {
    void* data = nullptr;
    if (int code = ZIA_PushIntArray(ctx, int64_t(dims.size()), dims.data(), width, isUnsigned, &data)) return code;
    for (size_t k = 0; k < values.size(); ++k) StoreLow(data, int64_t(k), width, values[k]);
    return 0;
  };
}
inline Maker Chars(Dims dims, std::string s) {
  return [=](ZIAContext* ctx) {
    uint16_t* u = nullptr;
    if (int code = ZIA_PushCharArray(ctx, int64_t(dims.size()), dims.data(), &u)) return code;
    // Each byte becomes one 16-bit character. The cast to uint8_t stops a signed char from being
    // sign-extended: byte E9 is stored as 00E9 and not as FFE9.
    for (size_t k = 0; k < s.size(); ++k) StoreLow(u, int64_t(k), 2, uint8_t(s[k]));
    return 0;
  };
}
inline Maker Str(std::string s) { return Chars({1, int64_t(s.size())}, s); }
inline Maker Logical(Dims dims, Ints values) {
  return [=](ZIAContext* ctx) {
    uint8_t* b = nullptr;
    if (int code = ZIA_PushLogicalArray(ctx, int64_t(dims.size()), dims.data(), &b)) return code;
    // Values are cut to one byte but not reduced to 0 or 1: 2 is stored as 2, and 256 becomes 0.
    for (size_t k = 0; k < values.size(); ++k) b[k] = uint8_t(values[k]);
    return 0;
  };
}

// A collection of the given kind word holding one real scalar element (enough for kind tests).
inline Maker Coll(int64_t kind) {
  return [=](ZIAContext* ctx) {
    // The 5 counts the words after the first four: the element's own four (0, 1, 1, 0) and one for
    // the double 7. It has to change whenever the element does.
    const int64_t words[] = {ZIA_KIND_COLLECTION, 5, kind, 0, /* element */ 0, 1, 1, 0, ZIADoubleBits(7)};
    return ZIA_PushObject(ctx, words);
  };
}
inline Maker Binary(int64_t tag, int64_t nBytes) {
  return [=](ZIAContext* ctx) {
    void* p = nullptr;
    if (int code = ZIA_PushBinaryData(ctx, tag, nBytes, &p)) return code;
    // Zeroed so that the content does not depend on what the stack held before.
    if (nBytes) std::memset(p, 0, size_t(nBytes));
    return 0;
  };
}
inline Maker Null() { return [](ZIAContext* ctx) { return ZIA_PushNull(ctx); }; }
inline Maker Key(int64_t keyId = 5) { return [=](ZIAContext* ctx) { return ZIA_PushKey(ctx, keyId); }; }
inline Maker Private() { return [](ZIAContext* ctx) { return ZIA_PushPrivate(ctx, 9); }; }
inline Maker Void() { return [](ZIAContext* ctx) { return ZIA_PushVoid(ctx); }; }

inline int PushAll(ZIAContext* ctx, const std::vector<Maker>& makers) {
  // The last maker's value ends up on top. A failure stops the loop but leaves the earlier values
  // pushed; CallRowOn clears them by the growth of descUsed.
  for (const Maker& m : makers)
    if (int code = m(ctx)) return code;
  return 0;
}

// A numeric value read back: plain matrices report type 64/65 and tag 0; typed arrays their tag and
// element type. Floating values go to re/im, integer values (sign- or zero-extended) to ints.
struct Num {
  // Stays -1 when ReadNum meets something that is neither a plain matrix nor a typed array.
  int64_t tag = -1;   // 0 plain matrix, else the binary tag
  int64_t type = 0;
  Dims dims;
  Doubles re, im;
  Ints ints;
  bool paddingZero = true;
  bool operator==(const Num& o) const {  // NaN equals NaN here
    // Only a NaN differs from itself, which is how the test finds it. Zeros of either sign compare
    // equal, so a lost minus sign on a zero goes unnoticed.
    auto same = [](const Doubles& a, const Doubles& b) {
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (a[k] != a[k] && b[k] != b[k]))) return false;
      return true;
    };
    return tag == o.tag && type == o.type && dims == o.dims && same(re, o.re) && same(im, o.im) &&
           ints == o.ints && paddingZero == o.paddingZero;
  }
};

inline Num ReadNum(ZIAContext* ctx, int64_t depth) {
  Num n;
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    n.tag = 0;
    n.type = ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    n.dims = {ZIAMatrixRows(desc), ZIAMatrixCols(desc)};
    const int64_t count = ZIAMatrixCount(desc);
    // Real parts come first as one block; the imaginary parts follow from payload + count.
    for (int64_t k = 0; k < count; ++k) n.re.push_back(ZIALoadDouble(payload + k));
    if (ZIAObjIsComplex(desc))
      for (int64_t k = 0; k < count; ++k) n.im.push_back(ZIALoadDouble(payload + count + k));
    return n;
  }
  if (!ZIAObjIsTypedArray(desc)) return n;
  n.tag = ZIAObjKindWord(desc);
  n.type = ZIAArrElementType(payload);
  n.dims.assign(ZIAArrDims(payload), ZIAArrDims(payload) + ZIAArrNDims(payload));
  const int64_t count = ZIAArrCount(payload), width = ZIAElementWidth(n.type);
  const auto* data = static_cast<const unsigned char*>(ZIAArrData(payload));
  const bool complex = ZIAElementIsComplex(n.type);
  // A complex array holds count real parts and then count imaginary ones. With count 3, k from 0
  // to 2 goes to re and 3 to 5 to im.
  for (int64_t k = 0; k < count * (complex ? 2 : 1); ++k) {
    Doubles& plane = k < count ? n.re : n.im;
    if (n.type == ZIA_ELEM_SINGLE || n.type == ZIA_ELEM_COMPLEX_SINGLE) {
      float f;
      std::memcpy(&f, data + 4 * k, 4);
      plane.push_back(f);
    } else if (n.type == ZIA_ELEM_DOUBLE || n.type == ZIA_ELEM_COMPLEX_DOUBLE) {
      plane.push_back(ZIALoadDouble(data + 8 * k));
    } else {
      uint64_t u = 0;
      std::memcpy(&u, data + width * k, size_t(width));
      int64_t v = int64_t(u);
      // Sign extension by hand: an int8 byte FE reads as 254, its bit 7 is set, and 254 - 256
      // gives -2. Width 8 is left out because the conversion already yields the signed value and a
      // shift by 64 would be undefined.
      if (!(n.type & ZIA_ELEM_UNSIGNED) && width < 8 && (u >> (8 * width - 1)) & 1) v -= int64_t(1) << (8 * width);
      n.ints.push_back(v);
    }
  }
  const auto* end = reinterpret_cast<const unsigned char*>(payload + ZIAObjPayloadWords(desc));
  // Checks the bytes between the last element and the end of the payload's last word; three int8
  // values leave five of them.
  for (const unsigned char* p = data + count * width * (complex ? 2 : 1); p < end; ++p) n.paddingZero &= *p == 0;
  return n;
}

// Expected forms.
inline Num PlainNum(Dims dims, Doubles re, Doubles im = {}) {
  return {0, im.empty() ? ZIA_ELEM_DOUBLE : ZIA_ELEM_COMPLEX_DOUBLE, dims, re, im, {}, true};
}
inline Num TypedNum(int64_t tag, int64_t type, Dims dims, Doubles re, Doubles im = {}) {
  return {tag, type, dims, re, im, {}, true};
}
inline Num IntNum(int64_t type, Dims dims, Ints values, int64_t tag = ZIA_TAG_TYPED_ARRAY) {
  return {tag, type, dims, {}, {}, values, true};
}

// Pushes the values above a filler object sized so that exactly nFreeWords stay free on the data stack.
inline int PushWithFreeWords(ZIAContext* ctx, const std::vector<Maker>& makers, int64_t nFreeWords) {
  // The first push only measures the values. They are removed, the filler goes in, and they are
  // pushed again on top of it, so on success the stack holds one object more than the makers made.
  const int64_t before = ctx->dataUsed;
  if (int code = PushAll(ctx, makers)) return code;
  const int64_t valueWords = ctx->dataUsed - before;
  ZIA_RemoveObjects(ctx, 0, int64_t(makers.size()));
  // With a capacity of 100 words, 10 used, values of 20 and 5 to stay free, the filler gets 65.
  // The values and the free words must fit together, or the size turns negative.
  const int64_t fill = ctx->dataCapacity - ctx->dataUsed - valueWords - nFreeWords;
  if (int code = ZIA_PushBinaryData(ctx, 30, ZIAWordsToBytes(fill), nullptr)) return code;
  return PushAll(ctx, makers);
}

// Lets GoogleTest print a readable value when a comparison of two Num fails.
inline std::ostream& operator<<(std::ostream& os, const Num& n) {
  os << "{tag " << n.tag << " type " << n.type << " dims";
  for (int64_t d : n.dims) os << ' ' << d;
  os << " re";
  for (double x : n.re) os << ' ' << x;
  os << " im";
  for (double x : n.im) os << ' ' << x;
  os << " ints";
  for (int64_t x : n.ints) os << ' ' << x;
  return os << (n.paddingZero ? "}" : " dirty padding}");
}

}  // namespace zia_test
