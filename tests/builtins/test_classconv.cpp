// Class and shape tests and class conversions: results of every class, the refusals, and failures for
// lack of room that change nothing.
#include "builtins/zia_classconv.h"
#include <bit>
#include <cmath>
#include "engine/zia_convert.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// Short names for the tables below. A char array holds uint16 elements and a logical array uint8
// ones, so the element type alone does not tell them from plain integers; the tag does.
constexpr int64_t kU16 = ZIA_ELEM_UINT16;
constexpr int64_t kChar = ZIA_TAG_CHAR_ARRAY;
constexpr int64_t kLogical = ZIA_TAG_LOGICAL_ARRAY;
constexpr int64_t kTyped = ZIA_TAG_TYPED_ARRAY;

// Width is in bytes: 1 is int8 or uint8, 8 is int64. The Routine works on the value on top.
Routine ToInt(int64_t width, bool isUnsigned) {
  return [=](ZIAContext* c) { return ZIA_NumToInt(c, 0, width, isUnsigned, false); };
}
// Here n is the number of inputs taken from the stack and must match the length of args; 0 is
// allowed and gives an empty char array.
Routine CharOf(int64_t n) {
  return [=](ZIAContext* c) { return MS_char(c, n); };
}
// Selector 0 converts the values to the named class, 1 keeps the bytes and reads them as that
// class. Either way the class name is the last argument, so it lies on top of the value.
Routine Cast(int selector) {
  return [=](ZIAContext* c) { return MS_cast(c, selector); };
}

struct TestCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  bool truth;
};

// The constructor binds the conversion routines. GoogleTest makes a new fixture object for each
// test, so they are bound before any test body runs.
class ClassConvTest : public BuiltinTest {
 protected:
  ClassConvTest() { ZIABindClassConversionRoutines(); }
  // Checks that the answer is a single logical before reading it. The EXPECT macros do not stop
  // the function, so the return line tests for an empty vector itself before it touches ints[0].
  bool TopTruth() {
    const Num n = Top();
    EXPECT_EQ(n.tag, kLogical);
    EXPECT_EQ(n.ints.size(), 1u);
    return !n.ints.empty() && n.ints[0] != 0;
  }
};

// Predicates replace their argument with one logical. Those used here on lists or null answer
// false; the shape tests refuse such values instead, as RefusalsChangeNothing shows.
TEST_F(ClassConvTest, ClassAndShapeTests) {
  const Maker list = Coll(ZIA_COLL_LIST);
  const Maker i8 = Int(1, false, {1, 1}, {1});
  const Maker sgl = Single({1, 1}, {1});
  const Maker a = Str("a");
  const Maker t = Logical({1, 1}, {1});
  // One routine serves four shape tests, chosen by a letter: v for either direction, r for a row,
  // c for a column, m for two dimensions.
  const Routine isvector = [](ZIAContext* c) { return MS_isvector(c, 'v'); };
  const Routine isrow = [](ZIAContext* c) { return MS_isvector(c, 'r'); };
  const Routine iscolumn = [](ZIAContext* c) { return MS_isvector(c, 'c'); };
  const Routine ismatrix = [](ZIAContext* c) { return MS_isvector(c, 'm'); };
  // The class is tested and not the value, so the double 1 is not an integer. Char and logical
  // count as integers here but not as numeric. A 0x0 array passes as a vector though not as a
  // scalar, and a scalar passes as a row.
  const std::vector<TestCase> cases = {
      {"ischar of a char array", {a}, MS_ischar, true},
      {"ischar of a list", {list}, MS_ischar, false},
      {"ischar of a number", {R(1)}, MS_ischar, false},
      {"islogical of true", {t}, MS_islogical, true},
      {"islogical of uint8", {Int(1, true, {1, 1}, {1})}, MS_islogical, false},
      {"isnumeric of a double", {R(1)}, MS_isnumeric, true},
      {"isnumeric of an N-d complex double", {DoubleND({1, 1, 2}, {1, 2}, {0, 1})}, MS_isnumeric, true},
      {"isnumeric of single", {sgl}, MS_isnumeric, true},
      {"isnumeric of int8", {i8}, MS_isnumeric, true},
      {"isnumeric of char", {a}, MS_isnumeric, false},
      {"isnumeric of logical", {t}, MS_isnumeric, false},
      {"isnumeric of null", {Null()}, MS_isnumeric, false},
      {"isfloat of single", {sgl}, MS_isfloat, true},
      {"isfloat of int8", {i8}, MS_isfloat, false},
      {"isinteger of char", {a}, MS_isinteger, true},
      {"isinteger of logical", {t}, MS_isinteger, true},
      {"isinteger of a whole double", {R(1)}, MS_isinteger, false},
      {"isscalar of a 1x1 char", {a}, MS_isscalar, true},
      {"isscalar of []", {Empty()}, MS_isscalar, false},
      {"isvector of []", {Empty()}, isvector, true},
      {"isvector of 2x2", {Mat(2, 2, {1, 2, 3, 4})}, isvector, false},
      {"isrow of a scalar", {R(5)}, isrow, true},
      {"isrow of a column", {Mat(2, 1, {1, 2})}, isrow, false},
      {"iscolumn of a row", {Mat(1, 2, {1, 2})}, iscolumn, false},
      {"iscolumn of a 3x1 int8", {Int(1, false, {3, 1}, {1, 2, 3})}, iscolumn, true},
      {"ismatrix of 2x2x2", {DoubleND({2, 2, 2}, Zeros(8))}, ismatrix, false},
      {"ismatrix of a logical row", {Logical({1, 2}, {1, 0})}, ismatrix, true},
  };
  for (const TestCase& c : cases) {
    // ASSERT, because after a failed call the top would still be an argument and TopTruth would
    // judge that.
    ASSERT_EQ(Run(c.args, c.routine), 0) << c.what;
    EXPECT_EQ(TopTruth(), c.truth) << c.what;
    // Removing the answer leaves the stack as it was before the case, since the arguments were
    // consumed by the call.
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// One successful conversion. The expected Num carries the element type, shape and tag along with
// the values, so a right number in the wrong class does not pass.
struct ConvCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  Num expected;
};

TEST_F(ClassConvTest, Conversions) {
  const float one = 1.0f;
  uint32_t oneBits = 0;
  // Copies the bits of 1.0f into an integer, which gives 0x3f800000 for the typecast case below.
  // Reading the float through an integer pointer would be undefined behaviour.
  std::memcpy(&oneBits, &one, 4);
  // Narrow integers floor and wrap: -2.7 gives -3 and 200 gives 200 - 256 = -56, while int64
  // truncates -2.7 to -2. Char joins inputs as rows padded with blanks, so 'ab' over 'cde' has 'ab
  // ' as its first row, and a column 72, 105 gives the two rows 'H ' and 'i '. Typecast regroups
  // bytes: 1 0 2 0 read as int16 is 1, 2. A cast to logical makes 2 a 1, but a typecast keeps the
  // byte 7. Swapping 'A', 0x0041, gives 0x4100 = 16640.
  const std::vector<ConvCase> cases = {
      {"double of char", {Str("A")}, MS_double, PlainNum({1, 1}, {65})},
      {"double of a 2x1x2 int16", {Int(2, false, {2, 1, 2}, {1, -2, 3, 4})}, MS_double,
       TypedNum(kTyped, ZIA_ELEM_DOUBLE, {2, 1, 2}, {1, -2, 3, 4})},
      {"double keeps a double", {C(1, 2)}, MS_double, PlainNum({1, 1}, {1}, {2})},
      {"single of int8", {Int(1, false, {1, 1}, {-5})}, MS_single, TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {-5})},
      {"single of a complex double", {C(0.5, 2)}, MS_single,
       TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {1, 1}, {0.5}, {2})},
      {"int8 floors", {Mat(1, 3, {2.7, -2.7, 200})}, ToInt(1, false), IntNum(ZIA_ELEM_INT8, {1, 3}, {2, -3, -56})},
      {"uint8 of -1 wraps", {R(-1)}, ToInt(1, true), IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})},
      {"int16 of NaN", {R(NAN)}, ToInt(2, false), IntNum(ZIA_ELEM_INT16, {1, 1}, {0})},
      {"int64 truncates", {R(-2.7)}, ToInt(8, false), IntNum(ZIA_ELEM_INT64, {1, 1}, {-2})},
      {"char of no input", {}, CharOf(0), IntNum(kU16, {0, 0}, {}, kChar)},
      {"char floors", {R(65.7)}, CharOf(1), IntNum(kU16, {1, 1}, {65}, kChar)},
      {"char of -1", {R(-1)}, CharOf(1), IntNum(kU16, {1, 1}, {65535}, kChar)},
      {"char of a logical column", {Logical({2, 1}, {1, 0})}, CharOf(1), IntNum(kU16, {2, 1}, {1, 0}, kChar)},
      {"char pads rows to the widest", {Str("ab"), Str("cde")}, CharOf(2),
       IntNum(kU16, {2, 3}, {'a', 'b', ' ', 'c', 'd', 'e'}, kChar)},
      {"char skips an empty input and mixes classes", {Empty(), Mat(2, 1, {72, 105}), Str("xy")}, CharOf(3),
       IntNum(kU16, {3, 2}, {'H', ' ', 'i', ' ', 'x', 'y'}, kChar)},
      {"char of empties only", {Str(""), Empty()}, CharOf(2), IntNum(kU16, {0, 0}, {}, kChar)},
      {"setstr of a char keeps it", {Str("ok")}, CharOf(1), IntNum(kU16, {1, 2}, {'o', 'k'}, kChar)},
      {"cast to uint8 wraps", {R(300), Str("uint8")}, Cast(0), IntNum(ZIA_ELEM_UINT8, {1, 1}, {44})},
      {"cast to char", {R(65), Str("char")}, Cast(0), IntNum(kU16, {1, 1}, {65}, kChar)},
      {"cast to logical", {Mat(1, 3, {2, 0, NAN}), Str("logical")}, Cast(0),
       IntNum(ZIA_ELEM_UINT8, {1, 3}, {1, 0, 1}, kLogical)},
      {"cast char to double", {Str("a"), Str("double")}, Cast(0), PlainNum({1, 1}, {97})},
      {"cast to single", {Int(4, false, {1, 1}, {7}), Str("single")}, Cast(0),
       TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {7})},
      {"cast to int64", {R(-1.5), Str("int64")}, Cast(0), IntNum(ZIA_ELEM_INT64, {1, 1}, {-1})},
      {"typecast single to uint32", {Single({1, 1}, {1}), Str("uint32")}, Cast(1),
       IntNum(ZIA_ELEM_UINT32, {1, 1}, {int64_t(oneBits)})},
      {"typecast bytes to uint32 (little-endian)", {Int(1, true, {1, 4}, {1, 0, 0, 0}), Str("uint32")}, Cast(1),
       IntNum(ZIA_ELEM_UINT32, {1, 1}, {1})},
      {"typecast keeps a column", {Int(1, true, {3, 1}, {1, 2, 3}), Str("uint8")}, Cast(1),
       IntNum(ZIA_ELEM_UINT8, {3, 1}, {1, 2, 3})},
      {"typecast of a 2x2 gives a column", {Int(1, false, {2, 2}, {1, 0, 2, 0}), Str("int16")}, Cast(1),
       IntNum(ZIA_ELEM_INT16, {2, 1}, {1, 2})},
      {"typecast uses the real parts only", {C(1, 5), Str("uint64")}, Cast(1),
       IntNum(ZIA_ELEM_UINT64, {1, 1}, {int64_t(0x3ff0000000000000)})},
      {"typecast to double", {Int(8, false, {1, 1}, {int64_t(0x4000000000000000)}), Str("double")}, Cast(1),
       PlainNum({1, 1}, {2})},
      {"typecast keeps logical bytes", {Int(1, true, {1, 2}, {7, 0}), Str("logical")}, Cast(1),
       IntNum(ZIA_ELEM_UINT8, {1, 2}, {7, 0}, kLogical)},
      {"typecast of an empty", {Empty(), Str("int8")}, Cast(1), IntNum(ZIA_ELEM_INT8, {0, 0}, {})},
      {"swapbytes uint16", {Int(2, true, {1, 1}, {1})}, MS_swapbytes, IntNum(ZIA_ELEM_UINT16, {1, 1}, {256})},
      {"swapbytes int8", {Int(1, false, {1, 1}, {-1})}, MS_swapbytes, IntNum(ZIA_ELEM_INT8, {1, 1}, {-1})},
      {"swapbytes char", {Str("A")}, MS_swapbytes, IntNum(kU16, {1, 1}, {16640}, kChar)},
      {"swapbytes logical", {Logical({1, 1}, {1})}, MS_swapbytes, IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, kLogical)},
      {"swapbytes of a complex double drops the imaginary part", {C(1, 3)}, MS_swapbytes,
       PlainNum({1, 1}, {std::bit_cast<double>(uint64_t(0xf03f))})},  // the bytes of 1.0 reversed
      {"swapbytes int32 row", {Int(4, false, {1, 2}, {1, 0x01020304})}, MS_swapbytes,
       IntNum(ZIA_ELEM_INT32, {1, 2}, {0x01000000, 0x04030201})},
  };
  for (const ConvCase& c : cases) {
    ASSERT_EQ(Run(c.args, c.routine), 0) << c.what;
    EXPECT_EQ(Top(), c.expected) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// Shared by the refusals and the lack of room test; code is what the routine must return, and it
// is not 0 in either table.
struct ErrorCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  int code;
};

// A refused call must leave its arguments on the stack as they were, so checks have to come before
// any change to them.
TEST_F(ClassConvTest, RefusalsChangeNothing) {
  const Maker list = Coll(ZIA_COLL_LIST);
  const Maker object = Coll(ZIA_COLL_FIRST_BUILTIN_CLASS);
  // Code 47 is a value of the wrong kind, 109 an unknown class name, and 21 a shape or size that
  // does not fit: a 3-d input among several to char, or 3 bytes for uint16, where one is left
  // over. Char reports a list as 46 when it comes before the last input but as 47 when it is the
  // last. Names must match in full, so 'int' and 'int12' fail although 'int8' and 'int16' exist.
  const std::vector<ErrorCase> cases = {
      {"isscalar of a list", {list}, MS_isscalar, 47},
      {"isvector of null", {Null()}, [](ZIAContext* c) { return MS_isvector(c, 'v'); }, 47},
      {"double of a list", {list}, MS_double, 47},
      {"single of null", {Null()}, MS_single, 47},
      {"char of a list", {list}, CharOf(1), 47},
      {"char with a list before the last input", {list, Str("a")}, CharOf(2), 46},
      {"char with a list as the last input", {Str("a"), list}, CharOf(2), 47},
      {"char of an object", {Str("a"), object}, CharOf(2), 47},
      {"char of a 3-d input among several", {Str("a"), DoubleND({1, 1, 2}, {65, 66})}, CharOf(2), 21},
      {"cast of a list", {list, Str("double")}, Cast(0), 47},
      {"cast with a numeric class name", {R(1), R(2)}, Cast(0), 47},
      {"cast names are case-sensitive", {R(1), Str("Double")}, Cast(0), 109},
      {"cast to int", {R(1), Str("int")}, Cast(0), 109},
      {"cast to int12", {R(1), Str("int12")}, Cast(0), 109},
      {"cast to uint", {R(1), Str("uint")}, Cast(0), 109},
      {"cast to a long name", {R(1), Str("unsigned integer")}, Cast(0), 109},
      {"cast of single to logical", {Single({1, 1}, {1}), Str("logical")}, Cast(0), 46},
      {"typecast with bytes left over", {Int(1, true, {1, 3}, {1, 2, 3}), Str("uint16")}, Cast(1), 21},
      {"swapbytes of a list", {list}, MS_swapbytes, 47},
  };
  for (const ErrorCase& c : cases) ExpectFailsUnchanged(c.what, c.args, c.routine, c.code);
}

// The same promise when memory runs out, which gives code 3. The inputs take different routes:
// several rows put together by char, one row converted, bytes regrouped by typecast, and values
// narrowed or changed to single.
TEST_F(ClassConvTest, LackOfRoomChangesNothing) {
  // Results differ in element size from their inputs: 8 doubles read as uint8 become 64 elements,
  // and 16 int8 values need 64 bytes as singles. A routine that wrote over its input before it had
  // room would show up here as a changed argument.
  const std::vector<ErrorCase> cases = {
      {"char of several inputs", {Mat(1, 2, {65, 66}), Logical({1, 3}, {1, 1, 1}), Str("abcd")}, CharOf(3), 3},
      {"char of a double row", {Mat(1, 40, Zeros(40))}, CharOf(1), 3},
      {"typecast to bytes", {Mat(1, 8, Zeros(8)), Str("uint8")}, Cast(1), 3},
      {"cast to int16", {Mat(1, 8, Zeros(8)), Str("int16")}, Cast(0), 3},
      {"single of an int8 row", {Int(1, false, {1, 16}, Ints(16, 1))}, MS_single, 3},
  };
  for (const ErrorCase& c : cases) ExpectFailsUnchanged(c.what, c.args, c.routine, c.code, 2);
}

}  // namespace
