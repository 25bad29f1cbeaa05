// Golden display transcripts: what `disp(value)` writes for each kind of value in each display format.
// The table is meant to be read (and later replayed at language level): a format as the words given to the
// format built-in ("" is the engine's initial format, general with 4 digits; several commands are separated
// by ", "), the value in the language's notation, how the test builds it, and the exact text.
#pragma once
#include <cmath>
#include <string>
#include <vector>
#include "textio/display_values.h"

namespace zia_test {

// The state that the format words act on, in three independent parts: letter with digits, the
// imaginary unit, and the spacing. DisplayFixture::Format hands all four fields to
// ZIA_SetDispFormat.
struct DisplaySetting {
  // Case matters: 'f' is the short and long format, 'F' is bank.
  char letter;
  // Goes with the letter: 4 for the short forms, 15 for the long ones, 2 for bank and 0 for the
  // integer formats. With 'f' and 4, 1.5 prints as 1.5000.
  int64_t digits;
  // The unit written after an imaginary part, so 1+2j ends in "2i" once the words "i" have been
  // applied.
  char imag;
  // Adds blank lines around the output: 3 in the short format is "     3\n" when false and "\n
  // 3\n\n" when true.
  bool loose;
};

// Applies one format command (words of the format built-in) to a setting.
inline bool ApplyFormatWords(const std::string& words, DisplaySetting* s) {
  struct Row {
    const char* words;
    char letter;
    int digits;
  };
  // Several words may share a setting, as "int" and "int d" do. There is no row for the empty
  // string; SettingFor needs none, because an empty format never enters its loop.
  static const Row kRows[] = {
      {"short", 'f', 4},     {"long", 'f', 15},     {"short e", 'e', 4}, {"long e", 'e', 15},
      {"short g", 'g', 4},   {"long g", 'g', 15},   {"short eng", 'n', 4}, {"long eng", 'n', 15},
      {"int", 'd', 0},       {"int b", 'b', 0},     {"int d", 'd', 0},   {"int o", 'o', 0},
      {"int u", 'u', 0},     {"int x", 'x', 0},     {"bank", 'F', 2},    {"rat", '/', 4},
      {"+", '+', 4},
  };
  // The whole string has to match, so "short e" is not taken for "short" and the order of the rows
  // does not matter.
  for (const Row& r : kRows) {
    if (words == r.words) {
      // Letter and digits are replaced together while imag and loose keep their values. In a list
      // of commands the last number format therefore wins, and a "loose" given before it still
      // holds.
      s->letter = r.letter;
      s->digits = r.digits;
      return true;
    }
  }
  if (words == "loose" || words == "compact") {
    // "compact" stores false, which undoes an earlier "loose" in the same list.
    s->loose = words == "loose";
    return true;
  }
  if (words == "i" || words == "j") {
    // The words are exactly one character long here, so the first character is the whole command.
    s->imag = words[0];
    return true;
  }
  // Unknown words leave the setting as it was; SettingFor turns this answer into a test failure.
  return false;
}

// The setting a format column stands for, from the engine's initial one.
inline DisplaySetting SettingFor(const std::string& format) {
  // General format with 4 digits, unit j, compact. These values must agree with the engine's own
  // initial format, because the rows with an empty format column are displayed with them.
  DisplaySetting s{'g', 4, 'j', false};
  // For "short, loose" the first separator is at 5, which gives "short" and moves at to 7. No
  // further separator is found, so end becomes 12, "loose" is applied, and at = 14 ends the loop.
  size_t at = 0;
  while (at < format.size()) {
    size_t end = format.find(", ", at);
    // The last command has no separator after it. If end stayed npos, adding 2 would wrap at round
    // to 1 and the scan would start over near the front.
    if (end == std::string::npos) end = format.size();
    // An expectation and not an assertion, so the remaining commands are still applied. The
    // message shows the full format column, which leads to the faulty row.
    EXPECT_TRUE(ApplyFormatWords(format.substr(at, end - at), &s)) << format;
    // Steps over the comma and the space. The separator must be exactly these two characters; a
    // comma alone stays part of the command and matches nothing.
    at = end + 2;
  }
  return s;
}

// One transcript. The format and push members fit the parameters of DisplayFixture::Shown, and
// text is the output to expect from it.
struct GoldenDisplay {
  const char* format;
  // For the reader only: some rows hold prose such as "value sequence of nothing", so it cannot be
  // evaluated as it stands. Keep it in step with push by hand.
  const char* value;
  // Puts one value on the stack and returns 0 on success, which DisplayFixture::Push asserts.
  ZIAPushFn push;
  // The complete output, final newline and padding spaces included; the empty value sequence
  // expects no output at all. Bytes such as \xe9 are single output bytes and not UTF-8.
  const char* text;
};

// Rows are grouped by kind of value and do not depend on each other, since each names its full
// format from the initial setting. Column widths follow from the values: in "short", a row of
// whole numbers takes 6 characters a column, while one fraction switches the row to 10 with four
// decimals. A number too wide for that widens its own column, as 1e7 beside 1 shows. A typed array
// starts with a line giving size and type, but a numeric scalar carries its type name as a suffix,
// as in "3int8".
inline std::vector<GoldenDisplay> GoldenDisplays() {
  // Written out because M_PI is not part of standard C++. It has more digits than a double holds,
  // so it becomes the nearest double, which prints as 3.141592653589793 in "long" and as 355/113
  // in "rat".
  const double pi = 3.14159265358979323846;
  // Conversions that are easy to misread: integer formats cut doubles toward zero (-2.9 gives -2),
  // show NaN as 0 and hold 1e30 at 9223372036854775807. In "int x" a double -1 fills 64 bits, but
  // an int8 -1 shows only its own 0xff. The uint64 maximum is passed as -1, whose bits are all
  // ones. Characters lose their high byte: U+20AC leaves AC, and U+1D11E is the pair D834 DD1E,
  // which leaves 34 1E. Inside a list, larger values shrink to a summary such as "real 1x3".
  return {
      // --- Double matrices -------------------------------------------------------------------------------
      {"short", "[1 2 3]", Row({1, 2, 3}), "     1     2     3\n"},
      {"short", "[1.5 2]", Row({1.5, 2}), "    1.5000    2.0000\n"},
      {"short", "[1e7 1]", Row({1e7, 1}), " 10000000.0000    1.0000\n"},
      {"", "3", Num(3), "         3\n"},
      {"", "pi", Num(pi), "    3.1416\n"},
      {"", "[]", Empty(), " []\n"},
      {"short", "[]", Empty(), " []\n"},
      {"short", "[1 2 3; 4 5 6]", Mat(2, 3, {1, 2, 3, 4, 5, 6}), "     1     2     3\n     4     5     6\n"},
      {"short", "[1; 2; 3]", Mat(3, 1, {1, 2, 3}), "     1\n     2\n     3\n"},
      {"short", "[-1.25 100.5; 0 -0.001]", Mat(2, 2, {-1.25, 100.5, 0, -0.001}),
       "   -1.2500  100.5000\n    0.0000   -0.0010\n"},
      {"", "[1000000 0.5]", Row({1e6, 0.5}), "   1000000       0.5\n"},
      {"", "1e-5", Num(1e-5), "      1e-5\n"},
      {"", "[NaN Inf -Inf]", Row({NAN, INFINITY, -INFINITY}), "       nan       inf      -inf\n"},
      {"short", "[1 NaN]", Row({1, NAN}), "    1.0000       nan\n"},
      {"long", "pi", Num(pi), "    3.141592653589793\n"},
      {"long g", "[pi 2]", Row({pi, 2}), "    3.141592653589793                    2\n"},
      {"short e", "12345.678", Num(12345.678), "  1.2346e4\n"},
      {"long e", "pi", Num(pi), "  3.141592653589793e0\n"},
      {"", "1+2j", Cplx(1, 2), "       1 +      2j\n"},
      {"short eng", "12345.678", Num(12345.678), " 12.3457e3\n"},
      {"short", "1+2j", Cplx(1, 2), "   1 +  2j\n"},
      {"short", "[1.5+2j 3-0.5j]", Row({1.5, 3}, {2, -0.5}), "  1.5000 + 2.0000j  3.0000 - 0.5000j\n"},
      {"short, i", "1+2j", Cplx(1, 2), "   1 +  2i\n"},
      {"short", "[1+2j 3]", Row({1, 3}, {2, 0}), "   1 +  2j   3     \n"},
      {"int", "[1.7 -2.9]", Row({1.7, -2.9}), "     1    -2\n"},
      {"int x", "[255 0]", Row({255, 0}), "  0xff     0\n"},
      {"int x", "-1", Num(-1), " 0xffffffffffffffff\n"},
      {"int o", "8", Num(8), "   010\n"},
      {"int b", "5", Num(5), " 0b101\n"},
      {"int u", "-1", Num(-1), " 18446744073709551615\n"},
      {"int d", "[NaN 1e30]", Row({NAN, 1e30}), "     0 9223372036854775807\n"},
      {"bank", "[1 2.5]", Row({1, 2.5}), "    1.00    2.50\n"},
      {"rat", "[0.5 -0.25 2]", Row({0.5, -0.25, 2}), " 1/2 -1/4  2 \n"},
      {"rat", "pi", Num(pi), " 355/113 \n"},
      {"rat", "0.5+0.75j", Cplx(0.5, 0.75), " 1/2+3j/4 \n"},
      {"rat", "[0 0.75j]", Row({0, 0}, {0, 0.75}), "0 3j/4 \n"},
      {"rat", "-2", Num(-2), "-2 \n"},
      {"rat", "[0.5 Inf NaN]", Row({0.5, INFINITY, NAN}), " 1/2  inf  nan \n"},
      {"rat", "[1/3; 2/3]", Mat(2, 1, {1.0 / 3, 2.0 / 3}), " 1/3 \n 2/3 \n"},
      {"+", "[1 -1 0]", Row({1, -1, 0}), "+- \n"},
      {"+", "[2j 0 -1+1j]", Row({0, 0, -1}, {2, 0, 1}), "I -\n"},
      {"+", "[1; -1]", Mat(2, 1, {1, -1}), "+\n-\n"},
      {"short, loose", "3", Num(3), "\n     3\n\n"},

      // --- N-dimensional double arrays ----------------------------------------------------------------------
      {"", "reshape(1:8, 2, 2, 2) (row-major pages)", DoubleND({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
       "2x2x2 array\n(:,:,1) =\n         1         2\n         3         4\n"
       "(:,:,2) =\n         5         6\n         7         8\n"},
      {"", "ones(2, 2, 2, 2)", DoubleND({2, 2, 2, 2}, std::vector<double>(16, 1.0)), "2x2x2x2 array\n"},
      {"short, loose", "2x1x2 array of 1:4", DoubleND({2, 1, 2}, {1, 2, 3, 4}),
       "\n2x1x2 array\n(:,:,1) =\n     1\n     2\n\n(:,:,2) =\n     3\n     4\n\n"},
      {"short", "1x2x2 complex array", DoubleND({1, 2, 2}, {1, 2, 3, 4}, {0, 0, 0, 1}),
       "1x2x2 complex array\n(:,:,1) =\n   1        2     \n(:,:,2) =\n   3        4 +  1j\n"},

      // --- Integer arrays -----------------------------------------------------------------------------------
      {"", "int8([1 -2])", IntRow(1, false, {1, -2}), "1x2 int8 array\n    1   -2\n"},
      {"", "int8(3)", IntRow(1, false, {3}), "    3int8\n"},
      {"", "uint16(7)", IntRow(2, true, {7}), "     7uint16\n"},
      {"", "int32([1 2; -3 4])", Ints(4, false, {2, 2}, {1, 2, -3, 4}),
       "2x2 int32 array\n           1           2\n          -3           4\n"},
      {"", "int32([1; 2; 3])", Ints(4, false, {3, 1}, {1, 2, 3}),
       "3x1 int32 array\n           1\n           2\n           3\n"},
      {"", "uint8([])", Ints(1, true, {0, 0}, {}), "0x0 uint8 array\n []\n"},
      {"int x", "int8([-1 16])", IntRow(1, false, {-1, 16}), "1x2 int8 array\n 0xff 0x10\n"},
      {"int x", "uint32(48879)", IntRow(4, true, {48879}), "     0xbeefuint32\n"},
      {"int o", "uint8(8)", IntRow(1, true, {8}), "  010uint8\n"},
      {"int b", "int8(5)", IntRow(1, false, {5}), "      0b101int8\n"},
      {"int b", "int8(0)", IntRow(1, false, {0}), "          0int8\n"},
      {"+", "int16([3 0 -2])", IntRow(2, false, {3, 0, -2}), "1x3 int16 array\n+ -\n"},
      {"+", "int16(3)", IntRow(2, false, {3}), "      3int16\n"},
      {"", "intmax('uint64')", IntRow(8, true, {-1}), " 18446744073709551615uint64\n"},
      {"", "intmin('int64')", IntRow(8, false, {INT64_MIN}), "  -9223372036854775808int64\n"},
      {"short", "int8 2x2x2 of 1:8", Ints(1, false, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
       "2x2x2 int8 array\n(:,:,1) =\n    1    2\n    3    4\n(:,:,2) =\n    5    6\n    7    8\n"},

      // --- Single-precision arrays --------------------------------------------------------------------------
      {"short", "single(2.5)", Single({1, 1}, {2.5f}), "    2.5000single\n"},
      {"short", "single(3)", Single({1, 1}, {3.0f}), "     3single\n"},
      {"", "single(2.5)", Single({1, 1}, {2.5f}), "       2.5single\n"},
      {"short", "single([1.5 2])", Single({1, 2}, {1.5f, 2.0f}), "1x2 single array\n    1.5000    2.0000\n"},
      {"short", "single([1; 2])", Single({2, 1}, {1.0f, 2.0f}), "2x1 single array\n     1\n     2\n"},
      {"short", "single(1.5+2j)", Single({1, 1}, {1.5f}, {2.0f}), "   1.5000+2.0000j (single)\n"},
      {"long", "single(0.1)", Single({1, 1}, {0.1f}), "    0.1000000single\n"},
      {"", "single(100000)", Single({1, 1}, {100000.0f}), "    100000single\n"},
      {"rat", "single([0.5 sqrt(2)])", Single({1, 2}, {0.5f, std::sqrt(2.0f)}), "1x2 single array\n 1/2  239/169 \n"},
      {"+", "single([1 -1 0])", Single({1, 3}, {1, -1, 0}), "1x3 single array\n+- \n"},
      {"", "single([])", Single({0, 0}, {}), "0x0 single array\n []\n"},

      // --- Char arrays --------------------------------------------------------------------------------------
      {"", "'hello'", Str(u"hello"), "hello\n"},
      {"", "['abc'; 'def']", Chars({2, 3}, u"abcdef"), "abc\ndef\n"},
      {"", "''", Str(u""), " ''\n"},
      {"", "\"ab\\ncd\"", Str(u"ab\ncd"), "ab\ncd\n"},
      {"", "'\u00e9\u20ac\U0001D11E' (no multibyte encoding: low bytes)", Str(u"\u00e9\u20ac\U0001D11E"),
       "\xe9\xac\x34\x1e\n"},
      {"", "1x2x2 char array of 'abcd'", Chars({1, 2, 2}, u"abcd"), "1x2x2 char array\n(:,:,1) =\nab\n(:,:,2) =\ncd\n"},

      // --- Logical arrays -----------------------------------------------------------------------------------
      {"", "true", Bool(true), "true\n"},
      {"", "false", Bool(false), "false\n"},
      {"", "[true false true]", Logicals({1, 3}, {1, 0, 1}), " T F T\n"},
      {"", "[true false; false true]", Logicals({2, 2}, {1, 0, 0, 1}), " T F\n F T\n"},
      {"", "logical([])", Logicals({0, 0}, {}), "0x0 logical array\n []\n"},
      {"+", "[true false]", Logicals({1, 2}, {1, 0}), "+ \n"},
      {"", "1x2x2 logical array", Logicals({1, 2, 2}, {1, 0, 0, 1}),
       "1x2x2 logical array\n(:,:,1) =\n T F\n(:,:,2) =\n F T\n"},

      // --- Other values -------------------------------------------------------------------------------------
      {"", "null", Null(), "null\n"},
      {"", "inline('x+1')", Inline("x+1"), "<inline function>\n"},
      {"", "@sin", FunRef("sin"), "@sin\n"},

      // --- Collections --------------------------------------------------------------------------------------
      {"", "struct('a', 1, 'b', 'hi')", Struct({{"a", Num(1)}, {"b", Str(u"hi")}}), "a: 1\nb: 'hi'\n"},
      {"", "{1, 'a'}", List({Num(1), Str(u"a")}), " {1,'a'}\n"},
      {"", "cell(2, 2)", Cell({2, 2}), "2x2 cell array\n"},
      {"", "cell(1, 3, 2)", Cell({1, 3, 2}), "1x3x2 cell array\n"},
      {"", "1x3 struct array with fields a, b", StructArray({1, 3}, {"a", "b"}), "1x3 struct array (2 fields)\n"},
      {"", "2x2 struct array with field a", StructArray({2, 2}, {"a"}), "2x2 struct array (1 field)\n"},
      {"", "struct()", Struct({}), " (empty struct)\n"},
      {"", "{}", List({}), " {}\n"},
      {"", "value sequence of nothing", Sequence({}), ""},
      {"", "value sequence 1, 'a'", Sequence({Num(1), Str(u"a")}), "1,'a'\n"},
      {"", "Foo object with x = 1", Object("Foo", {{"x", Num(1)}}), " Foo object\nx: 1\n"},
      {"", "Foo object without fields", Object("Foo", {}), " Foo object\n {}\n"},
      {"", "list of every kind of element",
       List({Empty(), Row({1, 2, 3}), Row({1, 3}, {2, 0}), Num(2.5), Cplx(1, 2), IntRow(1, false, {3}),
             Single({1, 1}, {2.5f}), Bool(true), Logicals({1, 2}, {1, 0}), Str(u"a string longer than twenty"),
             Null(), Inline("x+1"), FunRef("f"), List({}), List({Num(1)}), Struct({{"a", Num(1)}}), Cell({1, 1}),
             Ints(1, false, {2, 2}, {1, 2, 3, 4}), Chars({2, 2}, u"abcd"), Object("Foo", {}), Str(u""),
             Mat(2, 3, {1, 2, 3, 4, 5, 6}), Single({1, 1}, {1.5f}, {2.0f}), IntRow(2, true, {7})}),
       " {[],real 1x3,complex 1x2,2.5,1+2j,3int8,2.5single,true,1x2 logical array,1x27 char array,null,"
       "inline,@f,{},list,struct,1x1 cell array,2x2 int8 array,2x2 char array,Foo object,'',real 2x3,"
       "1.5+2j (single),7uint16}\n"},
      {"short", "{2.5, 3, 1e-5, single(3)}", List({Num(2.5), Num(3), Num(1e-5), Single({1, 1}, {3.0f})}),
       " {2.5000,3,0.0000,3single}\n"},
      {"rat", "{0.5, -0.25, 0.5+0.75j}", List({Num(0.5), Num(-0.25), Cplx(0.5, 0.75)}), " {1/2,-1/4,1/2+3j/4}\n"},
      {"+", "{1, 0, 1j}", List({Num(1), Num(0), Cplx(0, 1)}), " {+, ,+}\n"},
      {"", "struct('s', \"a\\tb\u00e9\")", Struct({{"s", Str(u"a\tb\u00e9")}}), "s: 'a?b\xe9'\n"},
      {"", "struct('c', {cell(2, 3)}, 'd', [1 2])", Struct({{"c", Cell({2, 3})}, {"d", Row({1, 2})}}),
       "c: 2x3 cell array\nd: real 1x2\n"},
  };
}

}  // namespace zia_test
