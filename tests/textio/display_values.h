// Values for the display tests, built with the engine API and pushed on demand. Each builder returns a
// ZIAPushFn; collections are assembled from the serialized form of their elements.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "engine/zia_keys.h"
#include "engine/zia_value.h"

using ZIAPushFn = std::function<int(ZIAContext*)>;

namespace zia_test {

// The lambda captures by value, so the returned function owns its data and can be pushed
// repeatedly, long after the arguments here are gone. An empty im passes a null pointer for the
// imaginary part, which leaves i null and skips its copy. The copy lengths come from the vectors,
// so re, and im when given, must hold rows * cols values.
inline ZIAPushFn Mat(int64_t rows, int64_t cols, std::vector<double> re, std::vector<double> im = {}) {
  return [=](ZIAContext* ctx) {
    double* r = nullptr;
    double* i = nullptr;
    int code = ZIA_PushMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i);
    if (code) return code;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!re.empty()) std::memcpy(r, re.data(), re.size() * 8);
    if (i) std::memcpy(i, im.data(), im.size() * 8);
    return 0;
  };
}
inline ZIAPushFn Row(std::vector<double> re, std::vector<double> im = {}) {
  // The size is read in its own statement because argument evaluation order is unspecified: inside
  // the call below, re could already have been moved from.
  const int64_t cols = int64_t(re.size());
  return Mat(1, cols, std::move(re), std::move(im));
}
inline ZIAPushFn Num(double re) { return Row({re}); }
inline ZIAPushFn Cplx(double re, double im) { return Row({re}, {im}); }
inline ZIAPushFn Empty() { return [](ZIAContext* ctx) { return ZIA_PushEmptyArray(ctx); }; }

// N-dimensional double array; values in storage order (row-major pages).
inline ZIAPushFn DoubleND(std::vector<int64_t> dims, std::vector<double> re, std::vector<double> im = {}) {
  return [=](ZIAContext* ctx) {
    double* r = nullptr;
    double* i = nullptr;
    // The length of dims is the number of dimensions, so dims {2, 3, 4} pushes a three-dimensional
    // array and needs 24 values in re.
    int code = ZIA_PushDoubleArray(ctx, int64_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i);
    if (code) return code;
    std::memcpy(r, re.data(), re.size() * 8);
    if (i) std::memcpy(i, im.data(), im.size() * 8);
    return 0;
  };
}

inline ZIAPushFn Single(std::vector<int64_t> dims, std::vector<float> re, std::vector<float> im = {}) {
  return [=](ZIAContext* ctx) {
    float* r = nullptr;
    float* i = nullptr;
    int code = ZIA_PushSingleArray(ctx, int64_t(dims.size()), dims.data(), &r, im.empty() ? nullptr : &i);
    if (code) return code;
    if (!re.empty()) std::memcpy(r, re.data(), re.size() * 4);
    if (i) std::memcpy(i, im.data(), im.size() * 4);
    return 0;
  };
}

// Integer array of widthBytes; values are truncated to the width.
inline ZIAPushFn Ints(int64_t widthBytes, bool isUnsigned, std::vector<int64_t> dims, std::vector<int64_t> values) {
  return [=](ZIAContext* ctx) {
    void* data = nullptr;
    int code = ZIA_PushIntArray(ctx, int64_t(dims.size()), dims.data(), widthBytes, isUnsigned, &data);
    if (code) return code;
    // Copies the leading widthBytes of each int64, which on a little-endian machine are its low
    // bytes. With width 1, 300 (0x012C) is stored as 0x2C, that is 44; with width 2, -1 becomes FF
    // FF. The width must not exceed 8, the size of the source element.
    for (size_t k = 0; k < values.size(); ++k)
      std::memcpy(static_cast<char*>(data) + k * size_t(widthBytes), &values[k], size_t(widthBytes));
    return 0;
  };
}
inline ZIAPushFn IntRow(int64_t widthBytes, bool isUnsigned, std::vector<int64_t> values) {
  const int64_t cols = int64_t(values.size());
  return Ints(widthBytes, isUnsigned, {1, cols}, std::move(values));
}

inline ZIAPushFn Chars(std::vector<int64_t> dims, std::u16string units) {
  return [=](ZIAContext* ctx) {
    uint16_t* data = nullptr;
    int code = ZIA_PushCharArray(ctx, int64_t(dims.size()), dims.data(), &data);
    if (code) return code;
    if (!units.empty()) std::memcpy(data, units.data(), units.size() * 2);
    return 0;
  };
}
// An empty string becomes 0 by 0, while u"ab" becomes 1 by 2. The units are copied rather than
// moved because the same call also reads their size.
inline ZIAPushFn Str(std::u16string units) { return Chars({units.empty() ? 0 : 1, int64_t(units.size())}, units); }

inline ZIAPushFn Logicals(std::vector<int64_t> dims, std::vector<uint8_t> values) {
  return [=](ZIAContext* ctx) {
    uint8_t* data = nullptr;
    int code = ZIA_PushLogicalArray(ctx, int64_t(dims.size()), dims.data(), &data);
    if (code) return code;
    if (!values.empty()) std::memcpy(data, values.data(), values.size());
    return 0;
  };
}
inline ZIAPushFn Bool(bool v) { return Logicals({1, 1}, {uint8_t(v)}); }

inline ZIAPushFn Null() { return [](ZIAContext* ctx) { return ZIA_PushNull(ctx); }; }
inline ZIAPushFn Void() { return [](ZIAContext* ctx) { return ZIA_PushVoid(ctx); }; }

// Inline function with no code and the given source text.
inline ZIAPushFn Inline(std::string source) {
  return [=](ZIAContext* ctx) {
    // Four bytes for the two int16 counts, then the source without a terminating NUL. The source
    // length is kept in 16 bits, so the text must stay within 32767 bytes for the count to match
    // what is copied.
    const int64_t nBytes = 4 + int64_t(source.size());
    void* p = nullptr;
    int code = ZIA_PushBinaryData(ctx, ZIA_TAG_INLINE, nBytes, &p);
    if (code) return code;
    auto* b = static_cast<char*>(p);
    const int16_t nUnits = 0, nSource = int16_t(source.size());
    std::memcpy(b, &nUnits, 2);
    std::memcpy(b + 2, &nSource, 2);
    std::memcpy(b + 4, source.data(), source.size());
    return 0;
  };
}

// Function reference: int16 name length, int16 library index, the name, a NUL.
inline ZIAPushFn FunRef(std::string name) {
  return [=](ZIAContext* ctx) {
    void* p = nullptr;
    // The 5 is four header bytes plus the NUL, so "sin" takes 8 bytes.
    int code = ZIA_PushBinaryData(ctx, ZIA_TAG_FUNCTION_REF, int64_t(name.size()) + 5, &p);
    if (code) return code;
    auto* b = static_cast<char*>(p);
    const int16_t length = int16_t(name.size()), library = 0;
    std::memcpy(b, &length, 2);
    std::memcpy(b + 2, &library, 2);
    // One byte more than the name is copied, which brings the NUL of c_str() along.
    std::memcpy(b + 4, name.c_str(), name.size() + 1);
    return 0;
  };
}

inline ZIAPushFn Binary(int64_t tag, int64_t nBytes) {
  return [=](ZIAContext* ctx) {
    void* p = nullptr;
    int code = ZIA_PushBinaryData(ctx, tag, nBytes, &p);
    // The payload is zeroed so that its contents do not vary between runs; a failed push or a size
    // of 0 leaves nothing to fill.
    if (code == 0 && nBytes > 0) std::memset(p, 0, size_t(nBytes));
    return code;
  };
}

// One element of a collection: a name ("" for none) and its value.
struct Field {
  std::string name;
  ZIAPushFn value;
};

// Serialized form of a value: pushes it, copies header and payload, removes it.
inline std::vector<int64_t> Serialize(ZIAContext* ctx, const ZIAPushFn& value, const std::string& name) {
  // EXPECT is used because the ASSERT macros return without a value, which this function cannot
  // do. The value is on the stack only until its words are copied, so the stack ends as it began.
  EXPECT_EQ(value(ctx), 0);
  int64_t nWords = 0;
  ZIA_GetStackObjectSize(ctx, 0, &nWords);
  std::vector<int64_t> words(static_cast<size_t>(nWords));
  ZIA_CopyStackObject(ctx, 0, words.data());
  ZIA_RemoveObjects(ctx, 0, 1);
  if (!name.empty()) {
    int64_t keyId = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name.c_str(), -1, 32, &keyId), 0);
    // The key goes into the copied words, since the stack object is already gone. An unnamed
    // element keeps the header it was serialized with.
    ZIASetElemKeyId(words.data(), keyId);
  }
  return words;
}

// A collection of kind (ZIACollectionKind, or a class name for an object) with the given elements.
inline ZIAPushFn Collection(int64_t kind, std::string className, std::vector<Field> elements) {
  return [=](ZIAContext* ctx) {
    // A class name replaces this word with its key id, so kind matters only when className is
    // empty.
    int64_t kindWord = kind;
    if (!className.empty()) {
      int code = ZIA_AddKey(ctx, className.c_str(), -1, 32, &kindWord);
      if (code) return code;
    }
    // Space for the collection's own header, filled in last because the payload length is known
    // only after every element has been appended.
    std::vector<int64_t> words(ZIA_ELEMENT_HEADER_WORDS, 0);
    for (const Field& f : elements) {
      // Elements are built when the collection is pushed, in the same context. A nested collection
      // runs this lambda again inside Serialize, so nesting needs no extra code.
      std::vector<int64_t> e = Serialize(ctx, f.value, f.name);
      words.insert(words.end(), e.begin(), e.end());
    }
    // The length counts payload words only: elements of 5 and 7 words give 12, whatever the header
    // size.
    ZIASetObj(words.data(), ZIA_KIND_COLLECTION, int64_t(words.size()) - ZIA_ELEMENT_HEADER_WORDS, kindWord);
    return ZIA_PushObject(ctx, words.data());
  };
}
inline ZIAPushFn List(std::vector<ZIAPushFn> items) {
  std::vector<Field> fields;
  for (auto& v : items) fields.push_back({"", v});
  return Collection(ZIA_COLL_LIST, "", fields);
}
inline ZIAPushFn Sequence(std::vector<ZIAPushFn> items) {
  std::vector<Field> fields;
  for (auto& v : items) fields.push_back({"", v});
  return Collection(ZIA_COLL_SEQUENCE, "", fields);
}
inline ZIAPushFn Struct(std::vector<Field> fields) { return Collection(ZIA_COLL_STRUCT, "", std::move(fields)); }
inline ZIAPushFn Object(std::string className, std::vector<Field> fields) {
  // The 0 is never used as long as className is not empty, because the key id takes its place.
  return Collection(0, std::move(className), std::move(fields));
}
// Cell array of empty matrices with the given dimensions.
inline ZIAPushFn Cell(std::vector<int64_t> dims) {
  int64_t count = 1;
  for (int64_t d : dims) count *= d;
  // The first element is an int64 row with the dimensions and the cells follow it. For dims {2, 3}
  // that makes 1 + 6 elements; a zero dimension leaves the row alone.
  std::vector<Field> fields{{"", Ints(8, false, {1, int64_t(dims.size())}, dims)}};
  for (int64_t k = 0; k < count; ++k) fields.push_back({"", Empty()});
  return Collection(ZIA_COLL_CELL_ARRAY, "", fields);
}
// Structure array of the given dimensions whose elements all have the named fields (values 0).
inline ZIAPushFn StructArray(std::vector<int64_t> dims, std::vector<std::string> names) {
  int64_t count = 1;
  for (int64_t d : dims) count *= d;
  // The field count is appended as a last dimension. Dims {1, 2} with names a and b give the sizes
  // row {1, 2, 2}, followed by four values named a, b, a, b: all fields of one structure come
  // before the next structure.
  std::vector<int64_t> sizes = dims;
  sizes.push_back(int64_t(names.size()));
  std::vector<Field> fields{{"", Ints(8, false, {1, int64_t(sizes.size())}, sizes)}};
  for (int64_t k = 0; k < count; ++k)
    for (const std::string& n : names) fields.push_back({n, Num(0)});
  return Collection(ZIA_COLL_STRUCT_ARRAY, "", fields);
}

}  // namespace zia_test
