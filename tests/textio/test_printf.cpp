// sprintf: every conversion, flags, widths and precisions, recycling of the format over the arguments,
// text that is not interpreted, and the errors.
#include <cmath>
#include <limits>
#include "textio/printf_fixture.h"

namespace {

using namespace zia_test;

const double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row for RunCases: the makers go to Sprintf in list order, and the text must equal
// expected to the last character, trailing blanks included.
struct Case {
  const char* name;
  std::vector<Maker> args;  // the format first
  const char* expected;
};

// The checks are EXPECT, so a wrong row is reported under its name and the rows after it still
// run.
void RunCases(PrintfFixture* f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f->Sprintf(c.args), c.expected);
  }
}

using SprintfTest = PrintfFixture;

// The default precision is four digits, and exponents carry neither a plus sign nor padding, so pi
// under %e is 3.1416e0. %.f of 2.5 gives 3, where C's usual rounding to even gives 2. Zero fill
// counts the whole field: %010.2e of 1234.56 yields the six characters 1.23e3, so four zeros go in
// front. %n keeps the exponent a multiple of three, hence 12.35e3 for 12345.
TEST_F(SprintfTest, RealConversions) {
  RunCases(this, {
      {"f default precision", {Str("%f"), R(kPi)}, "3.1416"},
      {"f precision 2", {Str("%.2f"), R(kPi)}, "3.14"},
      {"f precision dot alone", {Str("%.f"), R(2.5)}, "3"},
      {"e", {Str("%e"), R(kPi)}, "3.1416e0"},
      {"e upper", {Str("%.3E"), R(1234.56)}, "1.235E3"},
      {"g trims", {Str("%g"), R(kPi)}, "3.1416"},
      {"g small value", {Str("%g"), R(0.05)}, "5e-2"},
      {"G small value", {Str("%G"), R(0.05)}, "5E-2"},
      {"g large value", {Str("%g"), R(3e9)}, "3e9"},
      {"g integer", {Str("%g"), R(100)}, "100"},
      {"g long fraction kept", {Str("%g"), R(123456.789)}, "123456.789"},
      {"g infinity", {Str("%g"), R(-kInf)}, "-inf"},
      {"G infinity", {Str("%G"), R(kInf)}, "Inf"},
      {"g NaN", {Str("%g"), R(kNaN)}, "nan"},
      {"g width", {Str("%8.2g|"), R(2.5)}, "     2.5|"},
      {"e left", {Str("%-8.3e|"), R(1234.56)}, "1.235e3 |"},
      {"plus", {Str("%+.1f"), R(2)}, "+2.0"},
      {"space", {Str("% .1f"), R(2)}, " 2.0"},
      {"alternate keeps the point", {Str("%#.0f"), R(3)}, "3."},
      {"zero fill after the sign", {Str("%08.2f"), R(-3.5)}, "-0003.50"},
      {"zero fill", {Str("%05.1f"), R(3.14159)}, "003.1"},
      {"zero fill e", {Str("%010.2e"), R(1234.56)}, "00001.23e3"},
      {"k shortest", {Str("%k"), R(1e5)}, "1e5"},
      {"K shortest", {Str("%K"), R(12345678)}, "12345678"},
      {"n engineering", {Str("%.2n"), R(12345)}, "12.35e3"},
      {"N engineering", {Str("%.2N"), R(12345)}, "12.35E3"},
      {"P SI prefix", {Str("%.1P"), R(1500)}, "1.5 k"},
      {"single element", {Str("%g"), Single({1, 1}, {2.5f})}, "2.5"},
      {"integer element", {Str("%.1f"), Int(2, false, {1, 1}, {-7})}, "-7.0"},
  });
}

// %d rounds halves upward, so 2.5 gives 3 but -2.5 gives -2. The integer 9007199254740993 is 2^53
// + 1, which no double holds, so a detour through double would show in its last digit. Doubles
// beyond 64 bits fall back to the general form. For %x and %o the sign is looked at before
// rounding: -0.3 prints as -0.3, not as 0.
TEST_F(SprintfTest, IntegerConversions) {
  RunCases(this, {
      {"d rounds half up", {Str("%d"), R(2.5)}, "3"},
      {"d rounds -2.5 up", {Str("%d"), R(-2.5)}, "-2"},
      {"i", {Str("%i"), R(7)}, "7"},
      {"zero in the width does not fill d", {Str("%05d"), R(42)}, "   42"},
      {"left", {Str("%-5d|"), R(42)}, "42   |"},
      {"plus", {Str("%+d"), R(5)}, "+5"},
      {"space", {Str("% d"), R(5)}, " 5"},
      {"precision is the least digit count", {Str("%.3d"), R(7)}, "007"},
      {"precision and width", {Str("%5.3d|"), R(-7)}, " -007|"},
      {"d of NaN", {Str("%d"), R(kNaN)}, "nan"},
      {"d of -Inf", {Str("%d"), R(-kInf)}, "-inf"},
      {"d beyond 32 bits", {Str("%d"), R(3e9)}, "3000000000"},
      {"d below 32 bits", {Str("%d"), R(-3e9)}, "-3000000000"},
      {"d beyond 64 bits", {Str("%d"), R(1e20)}, "1e20"},
      {"d of int64 exactly", {Str("%d"), Int(8, false, {1, 1}, {9007199254740993})}, "9007199254740993"},
      {"d of uint64 exactly", {Str("%d"), Int(8, true, {1, 1}, {-1})}, "18446744073709551615"},
      {"d of int8", {Str("%d"), Int(1, false, {1, 1}, {-7})}, "-7"},
      {"d of char", {Str("%d"), Str("A")}, "65"},
      {"d of logical", {Str("%d"), Logical({1, 1}, {1})}, "1"},
      {"d of single", {Str("%d"), Single({1, 1}, {2.5f})}, "3"},
      {"x", {Str("%x"), R(255)}, "ff"},
      {"X", {Str("%X"), R(255)}, "FF"},
      {"x prefix", {Str("%#x"), R(255)}, "0xff"},
      {"x prefix not for zero", {Str("%#x"), R(0)}, "0"},
      {"x of -1 in the general form", {Str("%x"), R(-1)}, "-1"},
      {"x of a small negative value", {Str("%x"), R(-0.3)}, "-0.3"},
      {"x rounds", {Str("%x"), R(2.5)}, "3"},
      {"x of NaN", {Str("%x"), R(kNaN)}, "nan"},
      {"x width", {Str("%6x|"), R(255)}, "    ff|"},
      {"x least digits", {Str("%.4x"), R(255)}, "00ff"},
      {"x beyond 32 bits", {Str("%x"), R(4294967296.0)}, "100000000"},
      {"x of uint64", {Str("%x"), Int(8, true, {1, 1}, {-1})}, "ffffffffffffffff"},
      {"x of negative int64", {Str("%x"), Int(8, false, {1, 1}, {-1})}, "-1"},
      {"o", {Str("%o"), R(8)}, "10"},
      {"o prefix", {Str("%#o"), R(8)}, "010"},
  });
}

// %c truncates and %s rounds, so 65.9 is A under one and B under the other. %s takes what is left
// of its argument even when the precision shows less of it: %.2s prints he from hello, and the
// next %s starts at abc rather than at llo.
TEST_F(SprintfTest, CharacterConversions) {
  RunCases(this, {
      {"c truncates", {Str("%c"), R(65.9)}, "A"},
      {"s rounds", {Str("%s"), R(65.9)}, "B"},
      {"c width", {Str("%3c|"), R(66)}, "  B|"},
      {"c left", {Str("%-3c|"), R(66)}, "B  |"},
      {"c low 16 bits", {Str("%c"), R(65536 + 65)}, "A"},
      {"c per element", {Str("%c."), Str("hi")}, "h.i."},
      {"s of numbers", {Str("%s"), Mat(1, 2, {72, 105})}, "Hi"},
      {"s of int8", {Str("%s"), Int(1, false, {1, 2}, {104, 105})}, "hi"},
      {"s precision drops the rest", {Str("%.2s|%s"), Str("hello"), Str("abc")}, "he|abc"},
      {"s width", {Str("%5s|"), Str("ab")}, "   ab|"},
      {"s left", {Str("%-5s|"), Str("ab")}, "ab   |"},
      {"s takes the rest of the current argument", {Str("%d%s"), Mat(1, 3, {1, 72, 105})}, "1Hi"},
      {"s then d", {Str("%s=%d"), Str("x"), R(3)}, "x=3"},
      {"s skips empty arguments", {Str("<%s>"), Empty(), Str("ab")}, "<ab>"},
  });
}

// An unknown conversion is copied as a percent sign and its letter, without flags, width or
// precision. The doubled backslashes put a real backslash and an n into the format, and both come
// out unchanged; escapes are not interpreted here.
TEST_F(SprintfTest, TextOutsideConversions) {
  RunCases(this, {
      {"percent", {Str("50%%")}, "50%"},
      {"percent with flags", {Str("%5%")}, "%"},
      {"unknown conversion", {Str("%q")}, "%q"},
      {"unknown conversion drops its fields", {Str("%-5.1q")}, "%q"},
      {"lone percent at the end", {Str("abc%")}, "abc%"},
      {"cut short writes the last character", {Str("abc%-5")}, "abc5"},
      {"percent then conversion", {Str("a%%b%d"), R(1)}, "a%b1"},
      {"backslashes stay", {Str("a\\n%d\\t"), R(1)}, "a\\n1\\t"},
      {"LF of the format", {Str("a\nb")}, "a\nb"},
      {"LF from s", {Str("%s"), Mat(1, 3, {104, 10, 105})}, "h\ni"},
      {"empty format", {Str("")}, ""},
  });
}

// The format starts over while elements remain, and the text stops at the first conversion that
// finds none: two %d over three elements give 1,2;3, without the last semicolon. With no argument
// at all the format still runs once up to its first conversion. A collection or null where a value
// is wanted ends the text in the same way, without an error.
TEST_F(SprintfTest, FormatRecycling) {
  RunCases(this, {
      {"applied per element", {Str("%d "), Mat(1, 3, {1, 2, 3})}, "1 2 3 "},
      {"missing element ends the text", {Str("%d and %d"), R(1)}, "1 and "},
      {"no conversion: once", {Str("hello"), R(1), R(2)}, "hello"},
      {"pairs", {Str("%d,%d;"), Mat(1, 4, {1, 2, 3, 4})}, "1,2;3,4;"},
      {"odd element count", {Str("%d,%d;"), Mat(1, 3, {1, 2, 3})}, "1,2;3,"},
      {"across arguments", {Str("%d "), R(1), Mat(1, 2, {2, 3})}, "1 2 3 "},
      {"empty arguments are skipped", {Str("%d "), Empty(), R(5)}, "5 "},
      {"rows of text", {Str("%s\n"), Str("abc"), Str("de")}, "abc\nde\n"},
      {"mixed rows", {Str("%d %s\n"), R(1), Str("ab"), R(2), Str("cd")}, "1 ab\n2 cd\n"},
      {"storage order", {Str("[%d]"), Mat(2, 2, {1, 2, 3, 4})}, "[1][2][3][4]"},
      {"three dimensions", {Str("%g "), DoubleND({1, 1, 2}, {1.5, 2.5})}, "1.5 2.5 "},
      {"real parts only", {Str("%g "), Mat(1, 2, {1, 2}, {3, 4})}, "1 2 "},
      {"no argument", {Str("%d")}, ""},
      {"no argument after text", {Str("x%dy")}, "x"},
      {"only an empty argument", {Str("%d "), Empty()}, ""},
      {"empty argument left at the end", {Str("%d "), R(1), Empty()}, "1 "},
      {"a collection ends the text", {Str("x%dy"), Coll(ZIA_COLL_LIST)}, "x"},
      {"null ends the text", {Str("x%sy"), Null()}, "x"},
  });
}

// A star takes the next element before the value does. In the recycled row the elements 2 1 3 2
// are read as width 2 for the value 1, then width 3 for the value 2.
TEST_F(SprintfTest, StarWidthAndPrecision) {
  RunCases(this, {
      {"width", {Str("%*d|"), Mat(1, 2, {5, 42})}, "   42|"},
      {"width and left", {Str("%-*d|"), Mat(1, 2, {4, 7})}, "7   |"},
      {"negative width aligns left", {Str("%*d|"), Mat(1, 2, {-4, 7})}, "7   |"},
      {"precision", {Str("%.*f"), Mat(1, 2, {2, kPi})}, "3.14"},
      {"negative precision is none", {Str("%.*f"), Mat(1, 2, {-1, kPi})}, "3.1416"},
      {"width without value ends the text", {Str("a%*d"), R(5)}, "a"},
      {"recycled", {Str("%*d;"), Mat(1, 4, {2, 1, 3, 2})}, " 1;  2;"},
  });
  // Unlike an ordinary conversion, which just ends the text there, a star that meets a collection
  // or null is an error. In the second call %d has already consumed the 1, so it is the precision
  // star that meets the null.
  int code = 0;
  Sprintf({Str("a%*d"), Coll(ZIA_COLL_LIST)}, &code);
  EXPECT_EQ(code, ZIA_ERR_WRONG_TYPE);
  Sprintf({Str("a%d%.*d"), R(1), Null()}, &code);
  EXPECT_EQ(code, ZIA_ERR_WRONG_TYPE);
}

// NPrec may stand anywhere in the list, even before the format. It replaces the default precision
// of %f but adds no digits to %d, and a precision written in the format wins over it.
TEST_F(SprintfTest, DefaultPrecision) {
  EXPECT_EQ(Sprintf({Str("%f"), R(kPi), Named("NPrec", 6)}), "3.141593");
  EXPECT_EQ(Sprintf({Str("%f"), R(kPi), Named("NPrec", 0)}), "3");
  EXPECT_EQ(Sprintf({Named("NPrec", 2), Str("%f %d"), R(kPi), R(4)}), "3.14 4");
  EXPECT_EQ(Sprintf({Str("%.1f"), R(kPi), Named("NPrec", 6)}), "3.1");
  // Above 255 the default precision is 255 digits.
  const std::string many = Sprintf({Str("%f"), R(0.125), Named("NPrec", 1000)});
  // 0.125 is exact in binary and has three digits, so 252 zeros complete the 255.
  EXPECT_EQ(many, "0.125" + std::string(252, '0'));
  // %s keeps its unlimited default.
  EXPECT_EQ(Sprintf({Str("%s"), Str("abcdef"), Named("NPrec", 2)}), "abcdef");
  int code = 0;
  Sprintf({Str("%f"), R(kPi), Named("NPrec", -1)}, &code);
  EXPECT_EQ(code, ZIA_ERR_NON_POS_INT_ARG);
  Sprintf({Str("%f"), R(kPi), Named("NPrec", 1), Named("NPrec", 2)}, &code);
  EXPECT_EQ(code, ZIA_ERR_NAMED_ARG_TWICE);
}

TEST_F(SprintfTest, Errors) {
  int code = 0;
  // Called directly, with nothing pushed, to reach the case of an argument count of zero.
  EXPECT_EQ(MS_sprintf(ctx, 0), ZIA_ERR_TOO_FEW_INPUTS);
  Sprintf({R(1)}, &code);
  EXPECT_EQ(code, ZIA_ERR_WRONG_TYPE);
  Sprintf({Coll(ZIA_COLL_LIST), R(1)}, &code);
  EXPECT_EQ(code, ZIA_ERR_WRONG_TYPE);
  // fd is a named argument of fprintf; sprintf rejects it.
  Sprintf({Str("%d"), R(1), Named("fd", 1)}, &code);
  EXPECT_EQ(code, ZIA_ERR_UNKNOWN_NAMED_ARG);
  // A named argument does not count as the format, so this call has none.
  Sprintf({Named("NPrec", 1)}, &code);
  EXPECT_EQ(code, ZIA_ERR_TOO_FEW_INPUTS);
}

TEST_F(SprintfTest, TextLongerThanTheFreeSpaceLeavesTheStacksUnchanged) {
  std::vector<double> values;
  for (int k = 1; k <= 50; ++k) values.push_back(k);
  // Nine one-digit numbers with their blank take 18 units and the other 41 numbers take 3 each,
  // 123 more: 141 in all.
  const std::vector<Maker> args = {Str("%d "), Mat(1, 50, values)};
  ASSERT_EQ(PushWithFreeWords(ctx, args, 40), 0);  // 80 units of text; 141 are needed
  // Taken after the push, because the arguments themselves must also survive the failed call.
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_sprintf(ctx, 2), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // The failed call kept its arguments; they must go before the free space is set up afresh.
  ZIA_ClearStack(ctx);

  ASSERT_EQ(PushWithFreeWords(ctx, args, 200), 0);
  ASSERT_EQ(MS_sprintf(ctx, 2), 0);
  const std::string text = TextAt(0);
  EXPECT_EQ(text.size(), 141u);
  EXPECT_EQ(text.substr(text.size() - 6), "49 50 ");
}

// One field alone asks for far more than the stack holds, through width or precision, and must
// fail as an overflow. Under %*d the element 1e9 becomes the width and 65 the value; the other
// formats carry the size themselves.
TEST_F(SprintfTest, FieldsWiderThanTheFreeSpaceFail) {
  for (const char* format :
       {"%100000000d", "%100000000s", "%100000000c", "%.100000000f", "%.100000000d", "%.100000000x", "%*d"}) {
    SCOPED_TRACE(format);
    int code = 0;
    Sprintf({Str(format), Mat(1, 2, {1e9, 65})}, &code);
    EXPECT_EQ(code, ZIA_ERR_DATA_OVERFLOW);
  }
}

TEST_F(SprintfTest, NoRoomForTheResultDescriptor) {
  // A separate engine, so that filling its descriptor stack does not disturb the fixture's
  // context. The fixture's Sprintf works on that other context, hence the direct calls below.
  ZIATestEngine small(1 << 16);
  ZIAContext* c = small.ctx();
  // The descriptor stack is left with room for the two arguments only.
  while (c->descCapacity - c->descUsed >= 3 * ZIA_DESC_WORDS) ASSERT_EQ(ZIA_PushEmptyArray(c), 0);
  // The two arguments use up the last descriptors. The text is short, so what fails is the
  // descriptor for the result, not the space for its characters.
  ASSERT_EQ(PushAll(c, {Str("%d"), R(1)}), 0);
  const ZIASnapshot before = ZIATakeSnapshot(c);
  EXPECT_EQ(MS_sprintf(c, 2), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(c, before));
}

}  // namespace
