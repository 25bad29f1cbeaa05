// Arrays built from size arguments, the special floating values, integer literals and the size queries.
#include "builtins/zia_construct.h"
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

// Builds arrays of zeros, ones, identity, logical, cell and special floating values from size
// arguments, pushes integer literals, and answers questions about the size of a value.
// Constructors read their sizes from the stack, the first one deepest, push the result on top and
// then remove the arguments beneath it. Some of them also accept a class name as the last
// argument, which this lookup turns into a row of typeTable, or -1 when no row from first onward
// matches. The width in that row, 0 for double, negative for single and otherwise the integer's
// bytes, steers the filling of the array. Size queries follow the same pattern of push, then
// remove.
int ZIAFindClassName(ZIAContext* ctx, int64_t depth, int first) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n)) return -1;
  for (int row = first; row < int(std::size(typeTable)); ++row) {
    const char* name = typeTable[row].name;
    int64_t k = 0;
    while (k < n && name[k] != 0 && units[k] == ZIAUnit(static_cast<unsigned char>(name[k]))) ++k;
    // Both texts must end together. Looking up int against int8 stops at k = 3 with the text used
    // up but 8 still left in the name, so it is no match.
    if (k == n && name[k] == 0) return row;
  }
  return -1;
}

namespace {

// The first double too large for int64_t; products of sizes have to stay below it.
constexpr double kTwo63 = 0x1p63;
constexpr double kMaxSquareSize = 1073741823.0;  // 2^30 - 1: n-by-n from one scalar

// Argument errors of the value readers surface as the argument checker's wrong type.
inline int ZIAArgCode(int code) { return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code; }

// Tied to the order of typeTable. A lookup that starts here skips the rows before it, so integer
// class names are unknown to MS_infnan and MS_eps. Moving rows in the table means changing this
// number.
constexpr int kDoubleRow = 8;  // "double", then "single"


// Pushes an array of a class (width 0 double, -1 single, else integer) with every element `value`.
int ZIAPushFilled(ZIAContext* ctx, int width, bool isUnsigned, int64_t nDims, const int64_t* dims, int64_t count,
                  double value, void** outData) {
  if (width == 0) {
    double* re = nullptr;
    if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, nullptr)) return code;
    for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(re + i, value);
    *outData = re;
    return ZIA_OK;
  }
  if (width < 0) {
    float* re = nullptr;
    if (int code = ZIA_PushSingleArray(ctx, nDims, dims, &re, nullptr)) return code;
    const float f = float(value);  // only 0, 1 and values exact in single come here
    for (int64_t i = 0; i < count; ++i) std::memcpy(re + i, &f, 4);
    *outData = re;
    return ZIA_OK;
  }
  void* data = nullptr;
  if (int code = ZIA_PushIntArray(ctx, nDims, dims, width, isUnsigned, &data)) return code;
  auto* bytes = static_cast<unsigned char*>(data);
  // A fill with 0 is complete after this, so the loop below is needed just for other values.
  std::memset(bytes, 0, size_t(count * width));
  if (value != 0) {
    // Going through int64_t gives the two's complement bits, of which the low width bytes are
    // copied: 1 in a 2-byte class is stored as 01 00.
    const uint64_t bits = uint64_t(int64_t(value));
    for (int64_t i = 0; i < count; ++i) std::memcpy(bytes + i * width, &bits, size_t(width));  // little-endian
  }
  *outData = data;
  return ZIA_OK;
}

// --- Special values ---------------------------------------------------------------------------------------

// The largest finite number of T: the largest finite power of two times (2 - ulp(1)).
template <typename T>
T ZIARealMax() {
  // Being volatile, v is stored as a T after each doubling, so extra register precision cannot
  // delay the overflow that ends the loop.
  volatile T v = 1;
  while (std::isfinite(T(v * 2))) v = v * 2;
  // For double the loop stops at v = 2^1023, since 2^1024 is infinite. The factor 2 - 2^-52 is
  // just under 2, so the product is still finite and has all fraction bits set.
  return T(v * (T(2) - std::numeric_limits<T>::epsilon()));
}

// The smallest positive normal number of T: halve 1 and its successor until they meet (the spacing has then
// reached the subnormal range), then double once; when tiny values flush to zero, the last nonzero power.
template <typename T>
T ZIARealMin() {
  volatile T a = 1, b = T(1) + std::numeric_limits<T>::epsilon();
  T lastNonzero = 1;
  // For double, a = 2^-1022 and its neighbour still differ by 2^-1074. One more halving would need
  // 2^-1075, which rounds away, so both become 2^-1023 and the loop ends.
  while (a != b) {
    a = a / 2;
    b = b / 2;
    if (a != 0) lastNonzero = a;
  }
  // Doubling 2^-1023 gives 2^-1022. With flushing, a and b both reach 0 in that same step and
  // lastNonzero already holds 2^-1022.
  return a == 0 ? lastNonzero : T(a * 2);
}

// Returns a double even for single; each of the single results fits a float exactly, so the
// narrowing in ZIAPushFilled loses nothing.
double ZIASpecialValue(int selector, bool single) {
  switch (selector) {
    case 'i': return std::numeric_limits<double>::infinity();
    case 'n': return std::numeric_limits<double>::quiet_NaN();
    case 'm': return single ? double(ZIARealMin<float>()) : ZIARealMin<double>();
    case 'M': return single ? double(ZIARealMax<float>()) : ZIARealMax<double>();
    // Up to this value every integer is exact: 2^53 + 1 has no double and 2^24 + 1 no single. Any
    // selector not listed above ends here as well.
    default: return single ? 0x1p24 : 0x1p53;  // 'f'
  }
}

// Size arguments of inf, nan, realmin and realmax: several arguments are real double scalars, truncated,
// so non-integers are accepted; the first one below 1 makes the result empty.
int ZIAInfNanSizes(ZIAContext* ctx, int64_t depth, int64_t n, int64_t* nDims, int64_t* dims) {
  int64_t count = 0;
  if (n <= 1) {
    if (int code = ZIA_GetSizeArgs(ctx, depth, n, nDims, dims, &count)) return code;
    ZIAAtLeastTwoDims(nDims, dims);
    return ZIA_OK;
  }
  // Must come before the loop, which writes one entry of dims per argument.
  if (n > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
  // Kept as a double so that an overflow shows as a large number instead of wrapping. Factors are
  // at least 1, so the product never shrinks, and a dimension that passes the check also fits
  // int64_t. An infinite argument fails it too.
  double product = 1;
  for (int64_t i = 0; i < n; ++i) {
    double x = 0;
    if (int code = ZIA_GetReal(ctx, depth - i, &x)) return code;
    if (!(x >= 1)) {  // NaN included; the remaining arguments are not looked at
      *nDims = 2;
      // The whole result collapses: 2, 0, 5 gives 0-by-0, not 2-by-0-by-5. Arguments are taken in
      // order, so sizes that are already too large are reported before a later 0 is seen.
      dims[0] = dims[1] = 0;
      return ZIA_OK;
    }
    // Truncation follows the test against 1, so 2.7 counts as 2 while 0.9 has already made the
    // result empty.
    x = std::trunc(x);
    product *= x;
    if (product >= kTwo63) return ZIA_ERR_OBJ_TOO_LARGE;
    dims[i] = int64_t(x);
  }
  *nDims = n;
  return ZIA_OK;
}

// Spacing of doubles and singles: keep the top 16 bits (sign, exponent, high fraction), set the lowest bit
// and subtract; that is 2^(e-52) (single 2^(e-23)) signed like x, the smallest subnormal for 0, NaN for
// infinities and NaN.
inline double ZIAEpsOf(double x) {
  // Clearing the low bits first makes sure that setting the lowest one adds exactly one unit; if
  // it were already set in x, the difference would be 0. For x = 3 the result is 2^-51, for -3 it
  // is -2^-51.
  const uint64_t y = std::bit_cast<uint64_t>(x) & 0xFFFF000000000000u;
  return std::bit_cast<double>(y | 1) - std::bit_cast<double>(y);
}
inline float ZIAEpsOf(float x) {
  // The same with 16 of 32 bits kept: for x = 1, 0x3F800001 minus 0x3F800000 is 2^-23.
  const uint32_t y = std::bit_cast<uint32_t>(x) & 0xFFFF0000u;
  return std::bit_cast<float>(y | 1) - std::bit_cast<float>(y);
}

// --- Size queries -----------------------------------------------------------------------------------------

// Dimensions of any value with dimensions; lists and structures report two words (n > 0, n).
int ZIASizeOf(ZIAContext* ctx, int64_t depth, int64_t* nDims, int64_t* dims, int64_t* count) {
  if (int code = ZIA_GetArraySize(ctx, depth, nDims, dims, count)) return ZIAArgCode(code);
  // A list reports one dimension but fills two words, so raising the number to 2 makes it a row:
  // three elements read as 1-by-3, none as 0-by-0. The dims buffer must therefore have room for at
  // least two entries.
  if (*nDims < 2) *nDims = 2;
  return ZIA_OK;
}

}  // namespace

// --- Construction ---------------------------------------------------------------------------------------------

int MS_constarray(ZIAContext* ctx, int selector, int64_t nIn) {
  // Whatever the checker objects to, the caller gets this one code.
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  int width = 0;
  bool isUnsigned = false;
  int64_t nSize = nIn;
  // Testing nIn first keeps the code from taking a value that is not an argument for a class name.
  // Without a name, width stays 0 and the result is double.
  if (nIn >= 1 && ZIA_IsCharArray(ctx, 0)) {
    const int row = ZIAFindClassName(ctx, 0, 0);
    if (row < 0) return ZIA_ERR_UNKNOWN_OPT;
    width = typeTable[row].width;
    isUnsigned = typeTable[row].isUnsigned;
    --nSize;
  }
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  // The first size lies at depth nIn - 1 whether or not a class name is on top; nSize leaves the
  // name out of the reading.
  if (int code = ZIA_GetSizeArgs(ctx, nIn - 1, nSize, &nDims, dims, &count)) return ZIAArgCode(code);
  ZIAAtLeastTwoDims(&nDims, dims);
  // An identity array has to be a matrix. The padding to two dimensions comes first, so fewer
  // sizes are no error here.
  if (selector == 'e' && nDims > 2) return ZIA_ERR_BAD_SIZE;
  void* data = nullptr;
  // The identity starts as all zeros and receives its ones below.
  if (int code = ZIAPushFilled(ctx, width, isUnsigned, nDims, dims, count, selector == 'o' ? 1 : 0, &data))
    return code;
  if (selector == 'e' && count > 0) {
    const int64_t cols = dims[1], diag = std::min(dims[0], dims[1]);
    const int64_t elementBytes = width == 0 ? 8 : width < 0 ? 4 : width;
    const double one = 1;
    const float oneF = 1;
    // With the low byte first, copying the leading 1, 2, 4 or 8 bytes of this word yields the
    // integer 1 in each width.
    const uint64_t oneBits = 1;
    const void* src = width == 0 ? static_cast<const void*>(&one)
                      : width < 0 ? static_cast<const void*>(&oneF)
                                  : static_cast<const void*>(&oneBits);
    // Rows are stored one after another, so diagonal element i sits at i * cols + i. A 2-by-3
    // result has diag = 2 and ones at positions 0 and 4.
    for (int64_t i = 0; i < diag; ++i)
      std::memcpy(static_cast<unsigned char*>(data) + (i * cols + i) * elementBytes, src, size_t(elementBytes));
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// All arguments are sizes here; a class name is not looked for.
int MS_logicalarray(ZIAContext* ctx, int selector, int64_t nIn) {
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIA_GetSizeArgs(ctx, nIn - 1, nIn, &nDims, dims, &count)) return ZIAArgCode(code);
  ZIAAtLeastTwoDims(&nDims, dims);
  uint8_t* data = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, nDims, dims, &data)) return code;
  // Logical elements take one byte each, so count is also the number of bytes.
  std::memset(data, selector == 't' ? 1 : 0, size_t(count));
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_cell(ZIAContext* ctx, int64_t nIn) {
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIA_GetSizeArgs(ctx, nIn - 1, nIn, &nDims, dims, &count)) return ZIAArgCode(code);
  ZIAAtLeastTwoDims(&nDims, dims);
  if (int code = ZIA_PushNewCellArray(ctx, nDims, dims)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_infnan(ZIAContext* ctx, int selector, int64_t nIn) {
  // Selector f takes no sizes: either no argument at all or a single class name.
  if (selector == 'f' && (nIn > 1 || (nIn == 1 && !ZIA_IsCharArray(ctx, 0)))) return ZIA_ERR_WRONG_ARG_TYPE;
  // Returning here also guarantees that the test for a class name below looks at a real argument.
  if (nIn == 0) return ZIA_PushReal(ctx, ZIASpecialValue(selector, false));
  bool single = false;
  int64_t nSize = nIn;
  if (ZIA_IsCharArray(ctx, 0)) {
    const int row = ZIAFindClassName(ctx, 0, kDoubleRow);
    if (row < 0) return ZIA_ERR_UNKNOWN_OPT;
    single = typeTable[row].width < 0;
    --nSize;
  }
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIAInfNanSizes(ctx, nIn - 1, nSize, &nDims, dims)) return code;
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) count *= dims[i];  // bounded by 2^63 above
  const double value = ZIASpecialValue(selector, single);
  void* data = nullptr;
  // The width codes of typeTable are used again, -1 for single and 0 for double; the unsigned flag
  // matters just for integers.
  if (int code = ZIAPushFilled(ctx, single ? -1 : 0, false, nDims, dims, count, value, &data)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_eps(ZIAContext* ctx, int64_t nIn) {
  // The distance from 1 to the next larger double, the same as ZIAEpsOf(1.0).
  if (nIn == 0) return ZIA_PushReal(ctx, 0x1p-52);
  if (nIn > 1) return ZIA_ERR_WRONG_ARG_TYPE;
  int code = ZIA_OK;
  if (ZIA_IsCharArray(ctx, 0)) {
    const int row = ZIAFindClassName(ctx, 0, kDoubleRow);
    if (row < 0) return ZIA_ERR_UNKNOWN_OPT;
    // Any row found from kDoubleRow onward that is not single falls to the double branch.
    if (typeTable[row].width < 0) {
      const int64_t one[2] = {1, 1};
      float* re = nullptr;
      code = ZIA_PushSingleArray(ctx, 2, one, &re, nullptr);
      if (code == ZIA_OK) {
        const float e = 0x1p-23f;
        std::memcpy(re, &e, 4);
      }
    } else {
      code = ZIA_PushReal(ctx, 0x1p-52);
    }
    return code ? code : ZIA_RemoveObjects(ctx, 1, 1);
  }
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  double* dre = nullptr;
  float* sre = nullptr;
  // This first call asks for the number of dimensions alone. The sizes are fetched after the check
  // against ZIA_MAX_SIZE_DIMS, so the fixed dims buffer cannot be overrun.
  if (ZIA_GetDoubleArray(ctx, 0, &nDims, nullptr, nullptr, nullptr, nullptr) == ZIA_OK) {
    if (nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_WRONG_TYPE;
    ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &dre, nullptr);
    double* out = nullptr;
    if ((code = ZIA_PushDoubleArray(ctx, nDims, dims, &out, nullptr))) return code;
    // The pointer from before the push is dropped and fetched again at depth 1, where the source
    // lies once the result is on top.
    dre = nullptr;
    ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &dre, nullptr);  // the source, below the result
    for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(out + i, ZIAEpsOf(ZIALoadDouble(dre + i)));
  } else if (ZIA_GetSingleArray(ctx, 0, &nDims, nullptr, nullptr, nullptr, nullptr) == ZIA_OK) {
    if (nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_WRONG_TYPE;
    ZIA_GetSingleArray(ctx, 0, &nDims, dims, &count, &sre, nullptr);
    float* out = nullptr;
    if ((code = ZIA_PushSingleArray(ctx, nDims, dims, &out, nullptr))) return code;
    ZIA_GetSingleArray(ctx, 1, nullptr, nullptr, nullptr, &sre, nullptr);
    for (int64_t i = 0; i < count; ++i) {
      float x;
      std::memcpy(&x, sre + i, 4);
      const float e = ZIAEpsOf(x);
      std::memcpy(out + i, &e, 4);
    }
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_PushInt(ZIAContext* ctx, int64_t widthBytes, bool isUnsigned, int64_t value) {
  const int64_t one[2] = {1, 1};
  void* data = nullptr;
  if (int code = ZIA_PushIntArray(ctx, 2, one, widthBytes, isUnsigned, &data)) return code;
  const uint64_t bits = uint64_t(value);
  // There is no range check: 300 in one byte is stored as 44, and -1 sets all bits of any width.
  std::memcpy(data, &bits, size_t(widthBytes));  // the low bytes, little-endian
  return ZIA_OK;
}

// --- Size queries ---------------------------------------------------------------------------------------------

int MS_ndims(ZIAContext* ctx) {
  int64_t nDims = 0;
  // Calls ZIA_GetArraySize directly, because ZIASizeOf would raise the 1 of a list to 2.
  // MS_getsize does report two sizes for such a value.
  if (ZIA_GetArraySize(ctx, 0, &nDims, nullptr, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;  // lists, structures: 1
  if (int code = ZIA_PushReal(ctx, double(nDims))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_getsize(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_DIMS + 1];
  if (nIn == 2) {
    if (nOut > 1) return ZIA_ERR_TOO_MANY_OUTPUTS;
    if (int code = ZIASizeOf(ctx, 1, &nDims, dims, &count)) return code;
    int64_t dim = 0;
    if (int code = ZIAReadDimArg(ctx, 0, "size", &dim)) return code;
    // ZIAReadDimArg delivers the dimension counted from 0, while ZIASizeAlong counts from 1, as
    // the loop over outputs further down shows.
    if (int code = ZIA_PushReal(ctx, double(ZIASizeAlong(nDims, dims, count, dim + 1)))) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  if (int code = ZIASizeOf(ctx, 0, &nDims, dims, &count)) return code;
  if (nOut <= 1) {
    double* row = nullptr;
    if (int code = ZIA_PushMatrix(ctx, 1, nDims, &row, nullptr)) return code;
    for (int64_t i = 0; i < nDims; ++i) ZIAStoreDouble(row + i, double(dims[i]));
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (nOut > ZIA_MAX_DIMS) return ZIA_ERR_TOO_MANY_OUTPUTS;
  // Room for all outputs is claimed at once, because the loop below ignores the codes of its
  // pushes; a failure here leaves the value untouched.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * nOut, nOut)) return code;
  {
    const ZIARoomChecked checked;  // room checked above: the pushes cannot fail
    // The last output is pushed first, so that the first ends on top: for a 2-by-5 value with two
    // outputs, 5 is pushed and then 2.
    for (int64_t i = nOut; i >= 1; --i) ZIA_PushReal(ctx, double(ZIASizeAlong(nDims, dims, count, i)));
  }
  // The measured value now lies under nOut results, so that many are skipped.
  return ZIA_RemoveObjects(ctx, nOut, 1);
}

int MS_length(ZIAContext* ctx, int selector) {
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_DIMS + 1];
  if (int code = ZIASizeOf(ctx, 0, &nDims, dims, &count)) return code;
  // Both answers come from one pass: a 2-by-5 value gives 10 elements for selector 1 and a largest
  // dimension of 5 for the others.
  int64_t result = 1, largest = 0;
  for (int64_t i = 0; i < nDims; ++i) {
    result *= dims[i];
    largest = std::max(largest, dims[i]);
  }
  if (int code = ZIA_PushReal(ctx, double(selector == 1 ? result : largest))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_isempty(ZIAContext* ctx) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  bool empty = false;
  if (ZIAObjIsPlainMatrix(desc)) {
    // A plain matrix is judged by its payload alone, so no words means no elements.
    empty = ZIAObjPayloadWords(desc) == 0;
  } else if (ZIAObjIsTypedArray(desc)) {
    // A typed array keeps a header and its dimensions in the payload even without elements, so the
    // payload size would not do and the count is read instead.
    empty = ZIAArrCount(ZIAPayloadAt(ctx, 0)) == 0;
  } else if (ZIAObjIsCollection(desc) &&
             (ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY || ZIAObjKindWord(desc) == ZIA_COLL_STRUCT_ARRAY)) {
    // For cell and structure arrays the number of elements decides, not what they contain.
    int64_t count = 0;
    if (ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_ANY, nullptr, nullptr, &count, nullptr, nullptr))
      return ZIA_ERR_WRONG_ARG_TYPE;
    empty = count == 0;
  } else if (ZIAObjIsCollection(desc) &&
             (ZIAObjKindWord(desc) == ZIA_COLL_LIST || ZIAObjKindWord(desc) == ZIA_COLL_STRUCT)) {
    empty = ZIAObjPayloadWords(desc) == 0;  // a list without elements, a structure without fields
  } else {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (int code = ZIA_PushBoolean(ctx, empty)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// --- Binding ----------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
// Opcode arguments arrive as 64-bit integers; selectors are narrowed to int, while argument counts
// are passed on unchanged.
int ZIARtConstArray(ZIAContext* c, Args a) { return MS_constarray(c, int(a[0]), a[1]); }
int ZIARtLogicalArray(ZIAContext* c, Args a) { return MS_logicalarray(c, int(a[0]), a[1]); }
int ZIARtCell(ZIAContext* c, Args a) { return MS_cell(c, a[0]); }
int ZIARtInfNan(ZIAContext* c, Args a) { return MS_infnan(c, int(a[0]), a[1]); }
int ZIARtEps(ZIAContext* c, Args a) { return MS_eps(c, a[0]); }
int ZIARtNDims(ZIAContext* c, Args) { return MS_ndims(c); }
// The two counts are inputs first, then outputs.
int ZIARtGetSize(ZIAContext* c, Args a) { return MS_getsize(c, a[0], a[1]); }
int ZIARtLength(ZIAContext* c, Args a) { return MS_length(c, int(a[0])); }
int ZIARtIsEmpty(ZIAContext* c, Args) { return MS_isempty(c); }
int ZIARtRange(ZIAContext* c, Args a) { return MS_range(c, a[0]); }
// Here the int argument comes second, unlike in the selector wrappers above.
int ZIARtCat(ZIAContext* c, Args a) { return MS_cat(c, a[0], int(a[1])); }
int ZIARtStructMerge(ZIAContext* c, Args) { return MS_structmerge(c); }
}  // namespace

void ZIABindConstructionRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_constarray, ZIARtConstArray},
      {ZIA_RT_MS_logicalarray, ZIARtLogicalArray},
      {ZIA_RT_MS_cell, ZIARtCell},
      {ZIA_RT_MS_infnan, ZIARtInfNan},
      {ZIA_RT_MS_eps, ZIARtEps},
      {ZIA_RT_MS_ndims, ZIARtNDims},
      {ZIA_RT_MS_getsize, ZIARtGetSize},
      {ZIA_RT_MS_length, ZIARtLength},
      {ZIA_RT_MS_isempty, ZIARtIsEmpty},
      {ZIA_RT_MS_range, ZIARtRange},
      {ZIA_RT_MS_cat, ZIARtCat},
      {ZIA_RT_MS_structmerge, ZIARtStructMerge},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
