/*
 * Pins down the exact text the number formatters produce and the exact doubles the decoder reads
 * back, using tables of hand-picked cases. The formatters append to a caller's buffer at a
 * position they advance, and must stay within a capacity. Small wrappers start at position 0, turn
 * flag letters into the boolean arguments and return the bytes written as a string, so a table row
 * needs only the inputs and the expected text. Decoder results are compared with expected values
 * and, where rounding matters, by bit pattern; the last test sends values through both directions.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/ziu.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected texts write a space as '_' so that padding stays visible.
std::string Spaces(const char* s) {
  std::string r(s);
  for (char& c : r)
    if (c == '_') c = ' ';
  return r;
}

// Flags: 'L' left, 'U' upper, '+' plus, 's' space, '0' zero, '#' alternate.
bool Has(const char* flags, char f) { return std::strchr(flags, f) != nullptr; }

// Takes exactly pos bytes from the buffer, since the formatter writes no terminating zero. A
// capacity above 256 would overrun buf.
std::string Real(double v, int precision, char style, int width, const char* flags, int64_t capacity = 256) {
  char buf[256];
  int64_t pos = 0;
  ZIUAppendReal(buf, &pos, precision, style, width, Has(flags, 'L'), v, Has(flags, 'U'), Has(flags, '+'),
                Has(flags, 's'), Has(flags, '0'), Has(flags, '#'), capacity);
  EXPECT_LE(pos, capacity);
  return std::string(buf, size_t(pos));
}

struct RealCase {
  double value;
  int precision;
  char style;
  int width;
  const char* flags;
  const char* expect;
  // Stands last so that rows which do not test a tight buffer can omit it.
  int64_t capacity = 256;
};

// The style letter picks the form, and the table pins where it changes. With g and p = 4,
// 1999999999 stays fixed but 2e9 gets an exponent; f holds out up to 1e18, so 2e18 becomes
// 2.00e18. P has letters up to 1e24, so 1e27 finds no prefix and falls back to 1.0e27.
TEST(ZIUAppendReal, StylesWidthsSignsAndSpecialValues) {
  // Style k compares lengths: 100 and 1e2 are equally long and the fixed form wins, while 1000
  // loses to 1e3. For 12345678 with p = 4 the mantissa 1.2346 is written as the integer 12346, and
  // the power drops from 7 to 3.
  const RealCase cases[] = {
      // general: at most p fraction digits, exponent form outside [0.1, 2e9)
      {3.14159, 4, 'g', 0, "", "3.1416"},
      {2.5, 4, 'g', 0, "", "2.5"},
      {100, 4, 'g', 0, "", "100"},
      {0.05, 4, 'g', 0, "", "5e-2"},
      {3e9, 4, 'g', 0, "", "3e9"},
      {123456.789, 4, 'g', 0, "", "123456.789"},
      {1999999999, 4, 'g', 0, "", "1999999999"},
      {2e9, 4, 'g', 0, "", "2e9"},
      {0.3, 4, 'g', 0, "", "0.3"},
      {1.0 / 3, 4, 'g', 0, "", "0.3333"},
      {2.0 / 3, 4, 'g', 0, "", "0.6667"},
      {123456789012.0, 4, 'g', 0, "", "1.2346e11"},
      {1e18, 4, 'g', 0, "", "1e18"},
      {1e-7, 4, 'g', 0, "", "1e-7"},
      {100, 4, 'g', 0, "#", "100."},
      {-0.0, 4, 'g', 0, "", "0"},
      {-0.0, 4, 'g', 0, "+", "+0"},
      // fixed: exactly p fraction digits; exponent only above 1e18
      {0.05, 2, 'f', 0, "", "0.05"},
      {3e9, 2, 'f', 0, "", "3000000000.00"},
      {2e18, 2, 'f', 0, "", "2.00e18"},
      {1e18, 0, 'f', 0, "", "1000000000000000000"},
      {1e-7, 2, 'f', 0, "", "0.00"},
      {-1e-7, 2, 'f', 0, "", "-0.00"},
      {-0.0, 2, 'f', 0, "", "0.00"},
      // correctly rounded from the exact binary value, ties (exact halves) up
      {0.125, 2, 'f', 0, "", "0.13"},
      {2.5, 0, 'f', 0, "", "3"},
      {-2.5, 0, 'f', 0, "", "-3"},
      {0.15, 1, 'f', 0, "", "0.1"},    // 0.1499999999999999944...
      {1.005, 2, 'f', 0, "", "1.00"},  // 1.0049999999999998934...
      {2.675, 2, 'f', 0, "", "2.67"},  // 2.6749999999999998223...
      {0.1, 20, 'f', 0, "", "0.10000000000000000555"},
      {1e23, 16, 'e', 0, "", "9.9999999999999992e22"},
      // exponent
      {1234.56, 3, 'e', 0, "", "1.235e3"},
      {1234.56, 3, 'e', 0, "U", "1.235E3"},
      {0, 3, 'e', 0, "", "0.000e0"},
      {2, 0, 'e', 0, "#", "2.e0"},
      {1e-5, 2, 'e', 0, "U", "1.00E-5"},
      {1e100, 0, 'e', 0, "", "1e100"},
      {1e-100, 0, 'e', 0, "", "1e-100"},
      {9.9996, 3, 'e', 0, "", "1.000e1"},  // the carry moves into the exponent
      // extremes
      {5e-324, 30, 'e', 0, "", "4.940656458412465441765687928682e-324"},
      {5e-324, 4, 'g', 0, "", "4.9407e-324"},
      {1.7976931348623157e308, 3, 'e', 0, "", "1.798e308"},
      {1.7976931348623157e308, 4, 'g', 0, "", "1.7977e308"},
      {1.7976931348623157e308, 2, 'f', 0, "", "1.80e308"},
      // engineering and SI prefix
      {12345, 2, 'n', 0, "", "12.35e3"},
      {0.00123, 2, 'n', 0, "", "1.23e-3"},
      {1e-10, 2, 'n', 0, "", "100.00e-12"},
      {999.96, 1, 'n', 0, "", "1.0e3"},
      {1500, 1, 'P', 0, "", "1.5_k"},
      {0.0025, 1, 'P', 0, "", "2.5_m"},
      {12, 1, 'P', 0, "", "12.0_"},
      {1e27, 1, 'P', 0, "", "1.0e27"},
      {1e27, 1, 'P', 0, "U", "1.0e27"},  // turned into n, upper cleared
      {1e24, 1, 'P', 0, "", "1.0_Y"},
      {1e25, 1, 'P', 0, "", "10.0_Y"},
      {2e-24, 1, 'P', 0, "", "2.0_y"},
      {0, 1, 'P', 0, "", "0.0_"},
      {999.96, 1, 'P', 0, "", "1.0_k"},
      // shortest of fixed and exponent forms
      {1e5, 4, 'k', 0, "", "1e5"},
      {123.4, 4, 'k', 0, "", "123.4"},
      {0.001234, 4, 'k', 0, "", "1234e-6"},
      {12345678, 4, 'k', 0, "", "12346e3"},
      {12345678, 4, 'K', 0, "", "12345678"},
      {100, 4, 'k', 0, "", "100"},
      {1000, 4, 'k', 0, "", "1e3"},
      {1000, 4, 'K', 0, "", "1000"},
      {1e5, 4, 'K', 0, "", "1e5"},
      {0.5, 4, 'k', 0, "", "0.5"},
      {0, 4, 'k', 0, "", "0"},
      {0.099996, 3, 'k', 0, "", "0.1"},
      // any other letter: general without fraction digits
      {3.7, 4, 'x', 0, "", "4"},
      {0.07, 4, 'x', 0, "", "7e-2"},
      {0.0999, 4, 'x', 0, "", "1e-1"},
      // widths and signs
      {-3.5, 1, 'f', 8, "0", "-00003.5"},
      {-3.5, 1, 'f', 8, "", "____-3.5"},
      {-3.5, 1, 'f', 8, "L", "-3.5____"},
      {1.5, 1, 'f', 6, "s0", "00_1.5"},
      {1.5, 1, 'f', 6, "+0", "+001.5"},
      {1.5, 1, 'f', 6, "s", "___1.5"},
      {2.5, 4, 'g', 5, "+L", "+2.5_"},
      {2.5, 4, 'g', 0, "s", "_2.5"},
      // infinities and NaN: spelled out, padded with spaces only
      {kInf, 4, 'g', 0, "U", "Inf"},
      {kInf, 4, 'g', 0, "U+", "+Inf"},
      {kInf, 4, 'g', 0, "Us", "_Inf"},
      {-kInf, 4, 'g', 0, "U+", "-Inf"},
      {kInf, 4, 'g', 6, "U", "___Inf"},
      {kInf, 4, 'g', 6, "U0", "___Inf"},
      {kInf, 4, 'f', 6, "UL", "Inf___"},
      {kInf, 4, 'g', 0, "", "inf"},
      {kInf, 4, 'g', 0, "+", "+inf"},
      {kInf, 4, 'g', 0, "s", "_inf"},
      {-kInf, 4, 'e', 0, "", "-inf"},
      {kNaN, 4, 'g', 0, "U+", "NaN"},
      {kNaN, 4, 'g', 0, "", "nan"},
      // bounded output: text stops before the last byte, digits two before it
      {123.456, 2, 'f', 0, "", "123", 5},
      {1.23456e10, 5, 'e', 0, "", "1.2e10", 8},    // fraction dropped so that the exponent fits
      {1e-100, 3, 'e', 0, "", "1.000e-100", 10},  // the exponent may fill the buffer
      {1e100, 2, 'e', 0, "", "x", 5},             // not even "1e100" fits
      {-5, 0, 'f', 0, "", "-", 2},
      {5, 0, 'f', 0, "", "", 1},
      {kInf, 0, 'g', 0, "", "in", 3},
      {1.5, 1, 'f', 8, "", "1.5", 10},  // right padding dropped when it would not fit
      {1.5, 1, 'f', 8, "L", "1.5__", 5},
      {1234.5, 4, 'P', 0, "", "1.2e3", 8},  // no room for " k": written as e
  };
  // In the rows with a tight capacity, 123.456 in 5 bytes may fill only 5 - 2 = 3 of them and ends
  // as 123. Style e gives up fraction digits instead, so that the exponent still fits: 1.23456e10
  // in 8 bytes becomes 1.2e10, not a number of another magnitude.
  for (const RealCase& c : cases) {
    EXPECT_EQ(Real(c.value, c.precision, c.style, c.width, c.flags, c.capacity), Spaces(c.expect))
        << c.value << " p" << c.precision << " " << c.style << " w" << c.width << " [" << c.flags << "] cap "
        << c.capacity;
  }
}

// g, k and K keep every requested fraction digit of the correctly rounded value and trim only trailing zeros:
// a run of zeros or nines inside the requested digits does not end them. Expected texts were worked out from
// the exact binary values with decimal arithmetic (rounded half up at p fraction digits, zeros trimmed).
TEST(ZIUAppendReal, TrimmingStylesKeepEveryRequestedDigit) {
  // Rounding comes before trimming: 1.0000001 with p = 4 rounds to 1.0000 and trims to 1, with p =
  // 10 it keeps its last 1, and 1.0000006 with p = 6 rounds up to 1.000001. In the last row 11
  // fraction digits move into the mantissa, so the power goes from -10 to -21.
  const RealCase cases[] = {
      {1.00000000005e-10, 17, 'g', 0, "", "1.00000000005e-10"},
      {0.1, 17, 'g', 0, "", "0.10000000000000001"},
      {0.1, 20, 'g', 0, "", "0.10000000000000000555"},
      {2.0 / 3, 17, 'g', 0, "", "0.66666666666666663"},
      {1 + 0x1p-52, 17, 'g', 0, "", "1.00000000000000022"},
      {0.30000000000000004, 17, 'g', 0, "", "0.30000000000000004"},
      {123456.789, 17, 'g', 0, "", "123456.78900000000430737"},
      {-2.5e-7, 17, 'g', 0, "", "-2.49999999999999989e-7"},
      {3e9 + 0.5, 17, 'g', 0, "", "3.0000000005e9"},
      {1.0000001, 10, 'g', 0, "", "1.0000001"},
      {1.0000006, 6, 'g', 0, "", "1.000001"},
      {1.0000001, 4, 'g', 0, "", "1"},
      {1.9999996, 4, 'g', 0, "", "2"},
      {1.0000001, 10, 'K', 0, "", "1.0000001"},
      {1.00000000005e-10, 17, 'k', 0, "", "100000000005e-21"},  // the integer mantissa is shorter
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(Real(c.value, c.precision, c.style, c.width, c.flags), c.expect) << c.value << " p" << c.precision;
}

TEST(ZIUAppendReal, AppendsAtThePositionWithinTheCapacity) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  int64_t pos = 3;
  // Four characters move the position from 3 to 7, and the # left in buf[7] shows that no
  // terminating zero follows.
  ZIUAppendReal(buf, &pos, 2, 'f', 0, false, 3.14159, false, false, false, false, false, 12);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(std::string(buf, 8), "###3.14#");
  // Digits stop at 12 - 2 = 10, so from position 7 only three characters of 1.00 fit.
  ZIUAppendReal(buf, &pos, 2, 'f', 8, false, 1.0, false, false, false, false, false, 12);  // padding would not fit
  EXPECT_EQ(std::string(buf, size_t(pos)), "###3.141.0");
  EXPECT_EQ(buf[12], '#');
}

// Fixes precision 4 and style g, so the cases can concentrate on width, alignment, signs and the
// unit letter.
std::string Complex(double re, double im, int width, bool left, char unit, bool upper = false) {
  char buf[128];
  int64_t pos = 0;
  ZIUAppendComplex(buf, &pos, 4, 'g', width, left, re, im, upper, unit, false, false, false, 128);
  return std::string(buf, size_t(pos));
}

TEST(ZIUAppendComplex, PartsSignsAndHiddenImaginaryPart) {
  EXPECT_EQ(Complex(1, 2, 0, true, 'j'), "1+2j");
  // Without left alignment a space separates the parts even at width 0.
  EXPECT_EQ(Complex(1, 2, 0, false, 'j'), "1 +2j");
  EXPECT_EQ(Complex(1, -2, 0, true, 'i'), "1-2i");
  // Unit x comes out as i, and the upper flag turns that into I.
  EXPECT_EQ(Complex(1, 2, 0, true, 'x', true), "1+2I");
  // An imaginary part of 1e-20 beside a real part of 1 is hidden like an exact zero. When a width
  // is given, blanks take its place, as the next row shows with width 6.
  EXPECT_EQ(Complex(1, 1e-20, 0, false, 'j'), "1");
  EXPECT_EQ(Complex(1, 0, 6, false, 'i'), Spaces("_1____"));
  EXPECT_EQ(Complex(1, 2, 9, false, 'i'), Spaces("__1_+___2i"));
  EXPECT_EQ(Complex(1, 2, 8, false, 'i'), Spaces("__1_+__2i"));
  // A NaN imaginary part has to be shown. Comparisons with NaN are false, so a check for a
  // negligible part must be written such that false means visible.
  EXPECT_EQ(Complex(0, kNaN, 0, true, 'i'), "0+nani");
  EXPECT_EQ(Complex(kNaN, 1, 0, true, 'i'), "nan+1i");
  EXPECT_EQ(Complex(1, -kInf, 0, true, 'i'), "1-infi");
  // Without room for the sign, a digit and the letter the imaginary part is left out, never cut to "+i".
  char buf[16];
  int64_t pos = 0;
  // The text 12.5+3i has 7 characters and appears only from capacity 9 on, so two bytes stay free.
  // The spaced form below has 9 characters and needs 11.
  ZIUAppendComplex(buf, &pos, 4, 'g', 0, true, 12.5, 3, false, 'i', false, false, false, 8);
  EXPECT_EQ(std::string(buf, size_t(pos)), "12.5");
  pos = 0;
  ZIUAppendComplex(buf, &pos, 4, 'g', 0, true, 12.5, 3, false, 'i', false, false, false, 9);
  EXPECT_EQ(std::string(buf, size_t(pos)), "12.5+3i");
  pos = 0;
  ZIUAppendComplex(buf, &pos, 4, 'g', 5, false, 12.5, 3, false, 'i', false, false, false, 10);
  EXPECT_EQ(std::string(buf, size_t(pos)), "12.5 ");  // padded to the width instead
  pos = 0;
  ZIUAppendComplex(buf, &pos, 4, 'g', 5, false, 12.5, 3, false, 'i', false, false, false, 11);
  EXPECT_EQ(std::string(buf, size_t(pos)), "12.5 + 3i");
}

// defaultPrecision applies where the format gives none, so %f of 3.14159 shows four fraction
// digits here. The length -1 means the format runs to its terminating zero.
std::string Formatted(const char* format, double v, int defaultPrecision = 4, int64_t capacity = 128) {
  char buf[128];
  int64_t pos = 0;
  ZIUAppendRealWithFormat(buf, &pos, format, -1, defaultPrecision, capacity, v);
  return std::string(buf, size_t(pos));
}

TEST(ZIUAppendRealWithFormat, Conversions) {
  // One value feeds every conversion in a format, as the first row shows with 255. Integer
  // conversions cut toward zero and use 64 bits: 42.9 gives 42, -7.9 gives -7, and 1e300 is held
  // at the largest int64_t. The unknown letter q writes nothing, and a specification that breaks
  // off ends the output.
  struct {
    const char* format;
    double value;
    const char* expect;
  } cases[] = {
      {"%5.1f|%x|%o|%+d", 255, "255.0|ff|377|+255"},
      {"%%", 1, "%"},
      {"a%%b", 1, "a%b"},
      {"%010.2f", -3.14159, "-000003.14"},
      {"%-8.2f|", 3.14159, "3.14____|"},
      {"% .1f", 2, "_2.0"},
      {"%#.0f", 2, "2."},
      {"%.3E", 1234.56, "1.235E3"},
      {"%g", 3.14159, "3.1416"},
      {"%f", 3.14159, "3.1416"},
      {"%.1p", 1500, "1.5_k"},
      {"%.2n", 12345, "12.35e3"},
      {"%.4k", 0.001234, "1234e-6"},
      {"%X", 255, "FF"},
      {"%5d", 42.9, "___42"},
      {"%-5d|", 42, "42___|"},
      {"%.4d", 7, "0007"},
      {"%.0d", 0, ""},
      {"%i", -7.9, "-7"},
      {"%u", -1, "18446744073709551615"},
      {"%x", -1, "ffffffffffffffff"},
      {"%.3o", 8, "010"},
      {"%d", 1e300, "9223372036854775807"},
      {"%d", -1e300, "-9223372036854775808"},
      {"%d", kInf, "inf"},
      {"%x", kNaN, "nan"},
      {"[%q]", 1, "[]"},
      {"abc%5", 1, "abc"},
      {"x=%.2f, y=%.0e", 0.5, "x=0.50, y=5e-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.format, c.value), Spaces(c.expect)) << c.format;
  // Copying stops with the last byte free.
  EXPECT_EQ(Formatted("abcdef", 0, 4, 4), "abc");
  // Plain text may use all but the last byte, whereas digits stop two before the capacity, so 4
  // leaves room only for the 3 and the point.
  EXPECT_EQ(Formatted("%f", 3.14159, 4, 4), "3.");
}

std::string Number(double v, int precision, char conversion, int width, const char* flags) {
  char buf[128];
  int64_t pos = 0;
  ZIUAppendNumber(buf, &pos, precision, conversion, width, Has(flags, 'L'), v, Has(flags, '+'), Has(flags, 's'),
                  Has(flags, '0'), Has(flags, '#'), 128);
  return std::string(buf, size_t(pos));
}

TEST(ZIUAppendNumber, ConversionLetters) {
  // Unlike in a format string, d and x round here and work on 32 bits. For -2.5 that is
  // floor(-2.0) = -2, 3e9 does not fit and becomes the smallest int32_t, and 2^32 + 17 in
  // hexadecimal keeps its low 32 bits, 11. Adding 0.5 to 0.49999999999999994 in double arithmetic
  // gives 1, so that row catches a plain floor(x + 0.5).
  struct {
    double value;
    int precision;
    char conversion;
    int width;
    const char* flags;
    const char* expect;
  } cases[] = {
      {1234.56, 3, 'e', 0, "", "1.235e3"},
      {1234.56, 3, 'E', 0, "", "1.235E3"},
      {1e-5, 2, 'G', 0, "", "1E-5"},
      {kInf, 2, 'F', 0, "", "Inf"},
      {12345678, 4, 'K', 0, "", "12345678"},
      {1e5, 4, 'K', 0, "", "1E5"},
      {1500, 1, 'P', 0, "", "1.5_k"},
      {2.5, 0, 'd', 0, "", "3"},
      {-2.5, 0, 'd', 0, "", "-2"},  // half up: floor(x + 0.5)
      {0.49999999999999994, 0, 'd', 0, "", "0"},
      {3e9, 0, 'd', 0, "", "-2147483648"},
      {-2147483648.0, 0, 'i', 0, "", "-2147483648"},
      {5, 0, 'd', 0, "+", "+5"},
      {5, 0, 'd', 0, "s", "_5"},
      {42, 0, 'd', 5, "0", "00042"},
      {42, 0, 'd', 5, "", "___42"},
      {-1, 0, 'x', 0, "+", "ffffffff"},
      {255.4, 0, 'X', 0, "", "FF"},
      {4294967296.0 + 17, 0, 'x', 0, "", "11"},
      {8, 0, 'o', 4, "0", "0010"},
      {kInf, 4, 'd', 0, "", "inf"},
      {kNaN, 4, 'X', 0, "", "nan"},
      {1, 4, 'p', 0, "", ""},
      {1, 4, 'z', 0, "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Number(c.value, c.precision, c.conversion, c.width, c.flags), Spaces(c.expect))
        << c.value << " " << c.conversion;
}

TEST(ZIUIntegerFormatters, SignsPrefixesWidthsAndMinimumDigits) {
  char buf[64];
  // The calls reuse one buffer from position 0, so the text has to be cut at pos: characters of an
  // earlier call may still follow it.
  auto run = [&](auto fn) {
    int64_t pos = 0;
    fn(&pos);
    return std::string(buf, size_t(pos));
  };
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, -42, false, 6, false, false, false, 1, 64); }),
            Spaces("___-42"));
  // The minimum of 4 counts digits only, so the sign comes on top.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, -42, false, 0, false, false, false, 4, 64); }), "-0042");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, -42, false, 5, true, false, false, 1, 64); }),
            Spaces("-42__"));
  // A minimum of 0 lets the number zero vanish altogether, as with %.0d above; a minimum of 1
  // brings the 0 back.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, 0, false, 0, false, false, false, 0, 64); }), "");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, 0, false, 0, false, false, false, 1, 64); }), "0");
  // The magnitude 2^63 does not fit in int64_t, so negating the value as a signed number would
  // overflow.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, INT64_MIN, false, 0, false, false, false, 1, 64); }),
            "-9223372036854775808");
  // With the unsigned flag the same bits read as 2^64 - 1, and a plus sign can still be asked for.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, -1, true, 0, false, true, false, 1, 64); }),
            "+18446744073709551615");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, 7, false, 0, false, false, true, 1, 64); }), " 7");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal32(buf, p, INT32_MIN, false, 0, false, false, false, 1, 64); }),
            "-2147483648");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal32(buf, p, -1, true, 0, false, false, false, 1, 64); }),
            "4294967295");
  // Upper case affects the digits but not the x of the prefix. In the rows below zero gets no
  // prefix, and the width includes it: 0xff padded to 6 has two blanks.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, 255, 0, false, true, true, 1, 64); }), "0xFF");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, 0, 0, false, false, true, 1, 64); }), "0");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, 255, 6, false, false, true, 1, 64); }), Spaces("__0xff"));
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, 255, 0, false, false, false, 4, 64); }), "00ff");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, UINT64_MAX, 0, false, false, false, 1, 64); }),
            "ffffffffffffffff");
  // The octal prefix is a single 0, so zero with the prefix must not become 00.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendOctal64(buf, p, 8, 0, false, true, 1, 64); }), "010");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendOctal64(buf, p, 0, 0, false, true, 1, 64); }), "0");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendBinary64(buf, p, 5, 0, false, true, 1, 64); }), "0b101");
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendBinary64(buf, p, 5, 6, true, false, 1, 64); }), Spaces("101___"));
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendBinary64(buf, p, 0, 0, false, true, 0, 64); }), "");
  // Bounded: digits stop at the capacity, the prefix keeps the last byte free.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendDecimal64(buf, p, 123456, false, 0, false, false, false, 1, 4); }),
            "1234");
  // Of the prefix only the 0 fits in front of the reserved last byte, so the x is lost and the
  // first digit then takes that byte.
  EXPECT_EQ(run([&](int64_t* p) { ZIUAppendHexa64(buf, p, 255, 0, false, false, true, 1, 2); }), "0f");
}

// endPos is checked for rejected text as well, whereas value counts only when ok is true.
struct DecodeCase {
  const char* text;
  int64_t length;
  bool ok;
  double value;
  int64_t endPos;
};

TEST(ZIUDecodeReal, SyntaxAndPositions) {
  // The position ends after what was consumed, useful or not: 1e swallows its bare exponent letter
  // and ends at 2, and a lone sign fails but is still passed over. Exponents out of range count as
  // success, with infinity or zero as the value. A length of 3 makes 12345 read as 123.
  const DecodeCase cases[] = {
      {"  -12.5e2xyz", -1, true, -1250, 9},
      {"abc", -1, false, 0, 0},
      {".", -1, true, 0, 1},
      {"  -", -1, false, 0, 3},
      {" +x", -1, false, 0, 2},
      {"", -1, false, 0, 0},
      {"\t7", -1, true, 7, 2},
      {"1e", -1, true, 1, 2},
      {"1e+", -1, true, 1, 3},
      {"2E-1", -1, true, 0.2, 4},
      {"+.5", -1, true, 0.5, 3},
      {"1.5.3", -1, true, 1.5, 3},
      {"007", -1, true, 7, 3},
      {"0.000", -1, true, 0, 5},
      {"12345", 3, true, 123, 3},
      {"1e400", -1, true, kInf, 5},
      {"-1e400", -1, true, -kInf, 6},
      {"1e-400", -1, true, 0, 6},
      {"1e99999999999999999999", -1, true, kInf, 22},
  };
  for (const DecodeCase& c : cases) {
    // No row expects -99, so a successful call that leaves the result unset shows up.
    double v = -99;
    int64_t pos = 0;
    EXPECT_EQ(ZIUDecodeReal(c.text, c.length, &pos, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
  double v = 0;
  // Since -0 compares equal to 0, only signbit shows that the sign survived.
  EXPECT_TRUE(ZIUDecodeReal("-0", -1, nullptr, &v));
  EXPECT_TRUE(std::signbit(v));
  // Reading starts at index 4, the first digit, and the end position is still counted from the
  // start of the text.
  int64_t pos = 4;
  EXPECT_TRUE(ZIUDecodeReal("ab, 42", -1, &pos, &v));
  EXPECT_EQ(v, 42);
  EXPECT_EQ(pos, 6);
}

TEST(ZIUDecodeReal, CorrectlyRoundedValues) {
  // Just above 2^53 doubles lie 2 apart, so 2^53 + 1 falls between the patterns ending in 0 and 1
  // and goes to the even 0, while 2^53 + 3 falls between 1 and 2 and goes to 2. A nonzero digit
  // far behind the point breaks the tie and selects 1.
  struct {
    const char* text;
    uint64_t bits;
  } cases[] = {
      {"0.1", 0x3FB999999999999Aull},
      {"0.3", 0x3FD3333333333333ull},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFull},  // below the halfway point to 2^1024
      {"1.7976931348623159e308", 0x7FF0000000000000ull},  // above it: overflow
      {"4.9e-324", 0x0000000000000001ull},
      {"2.4703282292062327e-324", 0x0000000000000000ull},  // just below half the smallest subnormal
      {"2.4703282292062328e-324", 0x0000000000000001ull},  // just above it
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull},  // largest subnormal
      {"2.2250738585072014e-308", 0x0010000000000000ull},  // smallest normal
      {"9007199254740993", 0x4340000000000000ull},         // 2^53 + 1: tie to even, 2^53
      {"9007199254740995", 0x4340000000000002ull},         // 2^53 + 3: tie to even, 2^53 + 4
      {"9007199254740993.0000000000000000000001", 0x4340000000000001ull},  // above the tie
      {"123456789012345678901234567890", 0x45F8EE90FF6C373Eull},
      {"1e23", 0x44B52D02C7E14AF6ull},
      {"8.98846567431158e307", 0x7FE0000000000000ull},  // 2^1023
      {"0.000000000000000000000000000000000000000000000000000000000001", 0x3379B604AAACA626ull},
  };
  for (const auto& c : cases) {
    double v = 0;
    ASSERT_TRUE(ZIUDecodeReal(c.text, -1, nullptr, &v)) << c.text;
    EXPECT_EQ(std::bit_cast<uint64_t>(v), c.bits) << c.text;
  }
}

TEST(ZIUDecimalToDouble, LongDigitStringsRoundOnTheirWholeValue) {
  // 2^53 + 1 written with 1200 digits: exactly halfway (ties to even), or a final 1 far out tips it up.
  std::vector<uint8_t> digits(1200, 0);
  const char* head = "9007199254740993";
  for (int i = 0; head[i] != 0; ++i) digits[size_t(i)] = uint8_t(head[i] - '0');
  // The 16 digits of the head and 1184 zeros, scaled by 10^-1184, are again 9007199254740993, and
  // the tie goes to the even neighbour 2^53.
  EXPECT_EQ(ZIUDecimalToDouble(digits.data(), 1200, -1184), 9007199254740992.0);
  // This digit is worth 10^-1184, far less than a double can hold, yet it lifts the value off the
  // tie. Distant digits may be shortened only if it is remembered that one of them was not zero.
  digits.back() = 1;
  EXPECT_EQ(ZIUDecimalToDouble(digits.data(), 1200, -1184), 9007199254740994.0);
}

TEST(ZIUDecodeReal, FormattedNumbersReadBackExactly) {
  const double values[] = {0.1, 1.0 / 3, 2.0 / 3, 1e23, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                           123456.789, -9.87654321e-200, 6.02214076e23, 1.0 - 1e-16};
  for (double v : values) {
    char buf[64];
    int64_t pos = 0;
    // One digit before the point and 16 after it make 17 significant digits, enough to identify
    // any double.
    ZIUAppendReal(buf, &pos, 16, 'e', 0, false, v, false, false, false, false, false, 64);
    double back = 0;
    // The length has to be passed, because buf holds no terminating zero after the text.
    ASSERT_TRUE(ZIUDecodeReal(buf, pos, nullptr, &back));
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << std::string(buf, size_t(pos));
  }
}

}  // namespace
