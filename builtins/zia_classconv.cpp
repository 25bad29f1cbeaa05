// Class and shape tests and class conversions.
#include "builtins/zia_classconv.h"
#include <algorithm>
#include <cstring>
#include <string_view>
#include "builtins/zia_array_view.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Answers class and shape questions about the value on top of the stack and converts values
// between the double, single, integer, char and logical classes. A test takes a view of the array,
// derives a class or looks at the dimensions, pushes a logical scalar and then removes the tested
// value from beneath it; a value that has no array view gets the class None. Conversions either
// rewrite a value in its slot or push a new array and drop the arguments below it. The wrappers at
// the end give the routines the common signature that the opcode table needs.
enum class ZIAClass { None, Double, Single, Integer, Char, Logical };

// The tags must be tested before the element type: char data is held as 16-bit units and logical
// data as bytes, so without the tag tests they would be taken for plain integers. Complex element
// types count as the class of their parts.
ZIAClass ZIAClassOf(const ZIAArrayView& a) {
  if (a.tag == ZIA_TAG_CHAR_ARRAY) return ZIAClass::Char;
  if (a.tag == ZIA_TAG_LOGICAL_ARRAY) return ZIAClass::Logical;
  if (a.type == ZIA_ELEM_DOUBLE || a.type == ZIA_ELEM_COMPLEX_DOUBLE) return ZIAClass::Double;
  if (a.type == ZIA_ELEM_SINGLE || a.type == ZIA_ELEM_COMPLEX_SINGLE) return ZIAClass::Single;
  return ZIAClass::Integer;
}

ZIAClass ZIAClassAt(ZIAContext* ctx, int64_t depth) {
  ZIAArrayView a;
  return ZIAViewArray(ctx, depth, &a) ? ZIAClassOf(a) : ZIAClass::None;
}

// The top value is replaced by a logical scalar.
int ZIAReplaceByTruth(ZIAContext* ctx, bool truth) {
  // Pushing first keeps the tested value in place if the push fails. After it the value lies one
  // below the top, hence skip one, remove one.
  if (int code = ZIA_PushBoolean(ctx, truth)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// Words of the uint16 array an array of that shape converts to.
int64_t ZIAUnitArrayWords(int64_t nDims, int64_t count) {
  // For a 2-by-3 input this is the header, 2 words of dimensions and 12 bytes of units rounded up
  // to whole words.
  return ZIA_ARRAY_HEADER_WORDS + nDims + ZIABytesToWordsUp(2 * count);
}

// Target of cast and typecast: a class and, for integers, a width in bytes and signedness.
struct ZIAClassName {
  ZIAClass cls;
  int64_t widthBytes;
  bool isUnsigned;
};

// Reads the class name of the char array on top; 109 for a name no class has.
int ZIAReadClassName(ZIAContext* ctx, ZIAClassName* out) {
  // The longest accepted name, logical, has 7 characters.
  char name[8];
  int64_t n = 0;
  if (ZIA_GetString(ctx, 0, name, sizeof name, &n)) return ZIA_ERR_UNKNOWN_OPT;  // too long for any class
  const std::string_view s(name, size_t(n));
  if (s == "double") *out = {ZIAClass::Double, 8, false};
  else if (s == "single") *out = {ZIAClass::Single, 4, false};
  else if (s == "char") *out = {ZIAClass::Char, 2, true};
  else if (s == "logical") *out = {ZIAClass::Logical, 1, true};
  else {
    // What follows the prefix must match a width exactly: uint16 leaves 16 and gives 2 bytes,
    // while a bare int leaves nothing, gets width 0 and is refused, as is int128.
    const bool isUnsigned = s.substr(0, 4) == "uint";
    if (!isUnsigned && s.substr(0, 3) != "int") return ZIA_ERR_UNKNOWN_OPT;
    const std::string_view bits = s.substr(isUnsigned ? 4 : 3);
    const int64_t width = bits == "8" ? 1 : bits == "16" ? 2 : bits == "32" ? 4 : bits == "64" ? 8 : 0;
    if (width == 0) return ZIA_ERR_UNKNOWN_OPT;
    *out = {ZIAClass::Integer, width, isUnsigned};
  }
  return ZIA_OK;
}

// The value at depth becomes a char array of its size (code units modulo 65536).
int ZIAToCharArray(ZIAContext* ctx, int64_t depth) {
  if (int code = ZIA_NumToInt(ctx, depth, 2, true, false)) return code;
  // Read after the conversion, so that the flags and payload size copied below are those of the
  // 16-bit array. Just the tag changes then.
  int64_t* desc = ZIADescAt(ctx, depth);
  ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_TAG_CHAR_ARRAY);
  return ZIA_OK;
}

// typecast: the bytes of the array at depth 1 (real parts only) as an array of the target class.
int ZIATypecast(ZIAContext* ctx, const ZIAClassName& target) {
  ZIAArrayView a;
  // The result needs no check because MS_cast has already found a class at depth 1.
  ZIAViewArray(ctx, 1, &a);
  const int64_t nBytes = a.count * a.widthBytes;
  // Three uint8 elements cannot become int16, since 3 bytes leave a remainder of 1; two doubles
  // become four singles, 16 / 4.
  if (nBytes % target.widthBytes != 0) return ZIA_ERR_BAD_SIZE;
  const int64_t k = nBytes / target.widthBytes;
  int64_t dims[2] = {k, 1};
  // A two-dimensional single row stays a row and anything else becomes a column, so a 2-by-3 uint8
  // array cast to uint8 comes out 6-by-1. An input whose first dimension is 0 gives 0-by-0, but
  // 1-by-0 stays 1-by-0.
  if (a.dims[0] == 0) dims[0] = dims[1] = 0;
  else if (a.nDims == 2 && a.dims[0] == 1) dims[0] = 1, dims[1] = k;
  void* out = nullptr;
  int code;
  switch (target.cls) {
    case ZIAClass::Double: {
      double* re = nullptr;
      code = ZIA_PushDoubleArray(ctx, 2, dims, &re, nullptr);
      out = re;
      break;
    }
    case ZIAClass::Single: {
      float* re = nullptr;
      code = ZIA_PushSingleArray(ctx, 2, dims, &re, nullptr);
      out = re;
      break;
    }
    case ZIAClass::Char: {
      uint16_t* units = nullptr;
      code = ZIA_PushCharArray(ctx, 2, dims, &units);
      out = units;
      break;
    }
    case ZIAClass::Logical: {  // the bytes are kept, even values other than 0 and 1
      uint8_t* bytes = nullptr;
      code = ZIA_PushLogicalArray(ctx, 2, dims, &bytes);
      out = bytes;
      break;
    }
    default: code = ZIA_PushIntArray(ctx, 2, dims, target.widthBytes, target.isUnsigned, &out);
  }
  if (code) return code;
  if (nBytes > 0) std::memcpy(out, a.data, size_t(nBytes));  // the source lies below, untouched by the push
  // Drops both the class name and the source from under the result.
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// Works in place, one element at a time: the uint16 value 0x1234 becomes 0x3412, and elements of
// one byte stay as they are.
void ZIAReverseBytes(unsigned char* data, int64_t count, int64_t widthBytes) {
  for (int64_t i = 0; i < count; ++i) std::reverse(data + i * widthBytes, data + (i + 1) * widthBytes);
}

}  // namespace

// --- Class and shape tests ------------------------------------------------------------------------------------

int MS_ischar(ZIAContext* ctx) { return ZIAReplaceByTruth(ctx, ZIAClassAt(ctx, 0) == ZIAClass::Char); }

int MS_islogical(ZIAContext* ctx) { return ZIAReplaceByTruth(ctx, ZIAClassAt(ctx, 0) == ZIAClass::Logical); }

// Char and logical arrays are not numeric here, although MS_isinteger accepts them.
int MS_isnumeric(ZIAContext* ctx) {
  const ZIAClass c = ZIAClassAt(ctx, 0);
  return ZIAReplaceByTruth(ctx, c == ZIAClass::Double || c == ZIAClass::Single || c == ZIAClass::Integer);
}

int MS_isfloat(ZIAContext* ctx) {
  const ZIAClass c = ZIAClassAt(ctx, 0);
  return ZIAReplaceByTruth(ctx, c == ZIAClass::Double || c == ZIAClass::Single);
}

int MS_isinteger(ZIAContext* ctx) {
  const ZIAClass c = ZIAClassAt(ctx, 0);
  return ZIAReplaceByTruth(ctx, c == ZIAClass::Integer || c == ZIAClass::Char || c == ZIAClass::Logical);
}

int MS_isscalar(ZIAContext* ctx) {
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The number of dimensions plays no part, so a 1-by-1-by-1 array is a scalar too.
  return ZIAReplaceByTruth(ctx, a.count == 1);
}

int MS_isvector(ZIAContext* ctx, int selector) {
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The tests below read the dimensions just when there are exactly two. They ask for less than 2
  // rather than equal to 1, so 0-by-5 counts as a row and 0-by-0 as a row, a column and a vector.
  bool truth = a.nDims == 2;
  switch (selector) {
    case 'r': truth = truth && a.dims[0] < 2; break;
    case 'c': truth = truth && a.dims[1] < 2; break;
    case 'v': truth = truth && (a.dims[0] < 2 || a.dims[1] < 2); break;
    default: break;  // 'm'
  }
  return ZIAReplaceByTruth(ctx, truth);
}

// --- Conversions ------------------------------------------------------------------------------------------------

int MS_double(ZIAContext* ctx) { return ZIAArgTypeCode(ZIA_NumToFloat(ctx, 0, false, nullptr)); }

int MS_single(ZIAContext* ctx) { return ZIAArgTypeCode(ZIA_NumToFloat(ctx, 0, true, nullptr)); }

// Runs in passes: refuse bad inputs, add up the room, convert each input to 16-bit units where it
// lies, then either retag the single input or copy all of them into one new array.
int MS_char(ZIAContext* ctx, int64_t nIn) {
  if (nIn <= 0) {
    const int64_t dims[2] = {0, 0};
    return ZIA_PushCharArray(ctx, 2, dims, nullptr);
  }
  for (int64_t depth = 0; depth < nIn; ++depth)
    if (ZIA_IsObject(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  // Everything is checked, and room for the largest need reserved, before the first input changes.
  int64_t needWords = 0, rows = 0, cols = 0;
  // Goes from the first argument, which lies deepest, to the last. Stacking a 1-by-2 and a 2-by-3
  // input gives rows = 3 and cols = 3.
  for (int64_t depth = nIn - 1; depth >= 0; --depth) {
    ZIAArrayView a;
    if (!ZIAViewArray(ctx, depth, &a)) return depth == 0 ? ZIA_ERR_WRONG_ARG_TYPE : ZIA_ERR_WRONG_TYPE;
    needWords += ZIAUnitArrayWords(a.nDims, a.count);
    rows += a.dims[0];
    cols = std::max(cols, a.dims[1]);
  }
  if (nIn >= 2) {
    for (int64_t depth = 0; depth < nIn; ++depth) {
      ZIAArrayView a;
      ZIAViewArray(ctx, depth, &a);
      // Just stacking needs two dimensions; a single input keeps whatever shape it has. The loop
      // above has finished by now, so a wrong type in one input is reported ahead of a wrong shape
      // in another.
      if (a.nDims != 2) return ZIA_ERR_BAD_SIZE;
    }
    // The converted inputs stay on the stack while the result is filled, so its size comes on top
    // of theirs.
    needWords += ZIAUnitArrayWords(2, rows * cols);
  }
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, needWords)) return code;
  // Stays in scope to the end of the function and so covers the conversions as well as the push of
  // the result.
  const ZIARoomChecked roomChecked;
  for (int64_t depth = nIn - 1; depth >= 0; --depth)
    if (int code = ZIA_NumToInt(ctx, depth, 2, true, false)) return ZIAArgTypeCode(code);
  if (nIn == 1) {
    int64_t* desc = ZIADescAt(ctx, 0);
    ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_TAG_CHAR_ARRAY);
    return ZIA_OK;
  }
  const int64_t dims[2] = {rows, cols};
  uint16_t* units = nullptr;
  if (int code = ZIA_PushCharArray(ctx, 2, dims, &units)) return code;
  if (rows > 0 && cols > 0) {
    uint16_t* row = units;
    for (int64_t depth = nIn; depth >= 1; --depth) {  // the inputs now lie under the result
      ZIAArrayView a;
      ZIAViewArray(ctx, depth, &a);
      // Elements are stored row by row, so row r of an input starts r * dims[1] units, or 2 bytes
      // times that, into its data. With ab above cde, cols is 3 and the first result row becomes
      // a, b, space. An input without rows adds nothing, while a 1-by-0 input adds a row of
      // spaces.
      for (int64_t r = 0; r < a.dims[0]; ++r, row += cols) {
        std::memcpy(row, a.data + 2 * r * a.dims[1], size_t(2 * a.dims[1]));
        std::fill(row + a.dims[1], row + cols, uint16_t(' '));
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_cast(ZIAContext* ctx, int selector) {
  // The class name lies on top and the value below it. ZIAReadClassName and ZIATypecast rely on
  // this check.
  if (ZIAClassAt(ctx, 1) == ZIAClass::None || ZIAClassAt(ctx, 0) != ZIAClass::Char) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAClassName target;
  if (int code = ZIAReadClassName(ctx, &target)) return code;
  if (selector == 1) return ZIATypecast(ctx, target);
  int code;
  // Each case converts the value at depth 1, beneath the name. The name is removed after success,
  // which leaves the converted value on top.
  switch (target.cls) {
    case ZIAClass::Double: code = ZIA_NumToFloat(ctx, 1, false, nullptr); break;
    case ZIAClass::Single: code = ZIA_NumToFloat(ctx, 1, true, nullptr); break;
    case ZIAClass::Logical: code = ZIA_NumToBoolean(ctx, 1); break;
    case ZIAClass::Char: code = ZIAToCharArray(ctx, 1); break;
    default: code = ZIA_NumToInt(ctx, 1, target.widthBytes, target.isUnsigned, false);
  }
  if (code) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int MS_swapbytes(ZIAContext* ctx) {
  ZIAArrayView a;
  if (!ZIAViewArray(ctx, 0, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (a.tag == ZIA_TAG_LOGICAL_ARRAY) return ZIA_OK;
  if (a.complex) {
    if (int code = ZIA_RealPart(ctx)) return code;
    // The view must be taken again, because the old one describes the complex array that has just
    // been replaced.
    ZIAViewArray(ctx, 0, &a);
  }
  ZIAReverseBytes(a.data, a.count, a.widthBytes);
  return ZIA_OK;
}

// --- Binding ------------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int ZIARtIsChar(ZIAContext* c, Args) { return MS_ischar(c); }
int ZIARtIsLogical(ZIAContext* c, Args) { return MS_islogical(c); }
int ZIARtIsNumeric(ZIAContext* c, Args) { return MS_isnumeric(c); }
int ZIARtIsFloat(ZIAContext* c, Args) { return MS_isfloat(c); }
int ZIARtIsInteger(ZIAContext* c, Args) { return MS_isinteger(c); }
int ZIARtIsScalar(ZIAContext* c, Args) { return MS_isscalar(c); }
// The first opcode argument is the selector letter, narrowed to int.
int ZIARtIsVector(ZIAContext* c, Args a) { return MS_isvector(c, int(a[0])); }
int ZIARtDouble(ZIAContext* c, Args) { return MS_double(c); }
int ZIARtSingle(ZIAContext* c, Args) { return MS_single(c); }
// (depth, width in bytes, unsigned flag, range-check flag)
int ZIARtNumToInt(ZIAContext* c, Args a) { return ZIAArgTypeCode(ZIA_NumToInt(c, a[0], a[1], a[2] != 0, a[3] != 0)); }
int ZIARtChar(ZIAContext* c, Args a) { return MS_char(c, a[0]); }
int ZIARtCast(ZIAContext* c, Args a) { return MS_cast(c, int(a[0])); }
int ZIARtSwapBytes(ZIAContext* c, Args) { return MS_swapbytes(c); }
}  // namespace

void ZIABindClassConversionRoutines() {
  // Static storage lets the table outlive this call.
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_ischar, ZIARtIsChar},
      {ZIA_RT_MS_islogical, ZIARtIsLogical},
      {ZIA_RT_MS_isnumeric, ZIARtIsNumeric},
      {ZIA_RT_MS_isfloat, ZIARtIsFloat},
      {ZIA_RT_MS_isinteger, ZIARtIsInteger},
      {ZIA_RT_MS_isscalar, ZIARtIsScalar},
      {ZIA_RT_MS_isvector, ZIARtIsVector},
      {ZIA_RT_MS_double, ZIARtDouble},
      {ZIA_RT_MS_single, ZIARtSingle},
      {ZIA_RT_ZIA_NumToInt, ZIARtNumToInt},
      {ZIA_RT_MS_char, ZIARtChar},
      {ZIA_RT_MS_cast, ZIARtCast},
      {ZIA_RT_MS_swapbytes, ZIARtSwapBytes},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
