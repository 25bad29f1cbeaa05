// Random inputs: no formatter writes outside its capacity, and digits agree with the C library's exact
// conversions (glibc's printf prints exact decimal expansions, its strtod rounds correctly).
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include "engine/ziu.h"

namespace {

using Rng = std::mt19937_64;

// Draws from four equally likely sources, because purely random bit patterns would almost never
// hit ties, short decimals or the limits where the formatters switch form. With finiteOnly it
// draws again until the value is finite, so the number of rng calls varies.
double RandomDouble(Rng& rng, bool finiteOnly) {
  static const double kSpecial[] = {0.0, -0.0, 5e-324, DBL_MIN, DBL_MAX, 0.1, 2e9, 1e18, 0.5, 1.0, 9.5, 99.5,
                                    999.5, 0.0999999, 1999999999.5, 1e24, 1e-24, 12345678,
                                    std::nextafter(0.1, 0.0), std::nextafter(2e9, 0.0), std::nextafter(1e18, 2e18),
                                    std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (;;) {
    double v = 0;
    switch (rng() % 4) {
      case 0:
        v = std::bit_cast<double>(rng());
        break;
      case 1: {  // a short decimal: integer times a power of ten
        // The remainder is unsigned, but converting the wrapped difference to int64_t gives the
        // intended range from -1000000 to 1000000.
        double m = double(int64_t(rng() % 2000001) - 1000000);
        v = m * std::pow(10.0, int(rng() % 41) - 20);
        break;
      }
      case 2:
        v = kSpecial[rng() % (sizeof kSpecial / sizeof kSpecial[0])];
        break;
      default:  // a moderate magnitude with a full mantissa
        v = std::ldexp(double(rng() >> 11) / 9007199254740992.0, int(rng() % 81) - 40) * ((rng() & 1) ? -1 : 1);
        break;
    }
    if (!finiteOnly || std::isfinite(v)) return v;
  }
}

// Runs fn(buffer, &pos, capacity) twice: into a heap block of exactly `capacity` bytes (the sanitizer build
// traps any write past it) and into a guarded copy whose bytes outside [start, capacity) must not change.
// Gives the text written.
template <typename Fn>
std::string Bounded(int64_t capacity, int64_t start, Fn fn) {
  constexpr int64_t kGuard = 64;
  std::unique_ptr<char[]> exact(new char[size_t(capacity)]);
  std::memset(exact.get(), 0x5A, size_t(capacity));
  int64_t pos1 = start;
  fn(exact.get(), &pos1, capacity);

  std::unique_ptr<char[]> guarded(new char[size_t(capacity + kGuard)]);
  std::memset(guarded.get(), 0x5A, size_t(capacity + kGuard));
  int64_t pos2 = start;
  fn(guarded.get(), &pos2, capacity);
  EXPECT_EQ(pos1, pos2);
  EXPECT_GE(pos2, start);
  EXPECT_LE(pos2, std::max(capacity, start));
  for (int64_t i = 0; i < start; ++i) EXPECT_EQ(guarded[i], 0x5A) << "before the position: " << i;
  // Bytes between the final position and the capacity are not checked, so a formatter may use them
  // as scratch space.
  for (int64_t i = std::max(pos2, capacity); i < capacity + kGuard; ++i)
    EXPECT_EQ(guarded[i], 0x5A) << "past the capacity: " << i;
  std::string written(guarded.get() + start, size_t(pos2 - start));
  EXPECT_EQ(std::memcmp(exact.get() + start, guarded.get() + start, size_t(pos2 - start)), 0);
  return written;
}

TEST(ZIUFuzz, FormattersStayWithinTheCapacity) {
  // A fixed seed repeats the same inputs in every run, and the trace below prints the main
  // arguments, so a failing iteration can be reproduced.
  Rng rng(20240611);
  const char kStyles[] = "efgnkKPz";
  const char kConversions[] = "efgknPEFGNKdioxXpz";
  const char* kFormatPieces[] = {"%", "%%", "d", "5", ".", "3", "-", "+", " ", "#", "0", "e", "f", "g", "x", "X",
                                 "o", "u", "p", "k", "n", "i", "12", "|", "ab"};
  for (int iter = 0; iter < 20000; ++iter) {
    double v = RandomDouble(rng, false);
    int64_t capacity = int64_t(rng() % 49);
    int64_t start = capacity > 0 ? int64_t(rng() % uint64_t(capacity)) : 0;
    // Mostly -2 to 25, with one draw in ten from 0 to 399 to go far past the buffer. Negative
    // precisions and widths are included, so the formatters have to cope with them.
    int precision = (rng() % 10 == 0) ? int(rng() % 400) : int(rng() % 28) - 2;
    int width = int(rng() % 44) - 3;
    bool f[6];
    for (bool& b : f) b = rng() & 1;
    char style = kStyles[rng() % 8];
    SCOPED_TRACE(testing::Message() << "iter " << iter << " v " << v << " cap " << capacity << " start " << start
                                    << " p " << precision << " w " << width << " style " << style);
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      ZIUAppendReal(b, p, precision, style, width, f[0], v, f[1], f[2], f[3], f[4], f[5], c);
    });
    double im = RandomDouble(rng, false);
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      ZIUAppendComplex(b, p, precision, style, width, f[0], v, im, f[1], f[2] ? 'j' : 'i', f[3], f[4], f[5], c);
    });
    char conversion = kConversions[rng() % (sizeof kConversions - 1)];
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      ZIUAppendNumber(b, p, precision, conversion, width, f[0], v, f[1], f[2], f[3], f[4], c);
    });
    std::string format;
    // Up to seven pieces are glued together, so the result may be a full conversion such as %5.3f,
    // plain text, or a specification that breaks off after the percent sign.
    for (int k = int(rng() % 8); k > 0; --k) format += kFormatPieces[rng() % (sizeof kFormatPieces / sizeof(char*))];
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      ZIUAppendRealWithFormat(b, p, format.c_str(), -1, precision, c, v);
    });
    // The random shift spreads the values over all lengths up to 64 bits, where unshifted ones
    // would nearly always be long.
    uint64_t bits = rng() >> (rng() % 64);
    int minDigits = int(rng() % 30) - 2;
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      ZIUAppendDecimal64(b, p, int64_t(bits), f[0], width, f[1], f[2], f[3], minDigits, c);
      ZIUAppendHexa64(b, p, bits, width, f[1], f[2], f[3], minDigits, c);
      ZIUAppendOctal64(b, p, bits, width, f[1], f[3], minDigits, c);
      ZIUAppendBinary64(b, p, bits, width, f[1], f[3], minDigits, c);
    });
    ZIAUnit units[2] = {ZIAUnit(rng()), ZIAUnit(rng())};
    // Values from 0xD800 to 0xDFFF are UTF-16 surrogates, so this often gives half a pair with no
    // partner.
    if (rng() % 3 == 0) units[0] = ZIAUnit(0xD800 + rng() % 0x800);
    Bounded(capacity, start, [&](char* b, int64_t* p, int64_t c) {
      int n = ZIUAppendUtf(b, p, units, 2, c, f[0]);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 2);
      ZIUAppendString(b, p, "text", c);
      ZIUAppendChar(b, p, '*', width, c);
    });
  }
}

// The exact decimal expansion of |v| from the C library, as digits and the power of ten of the first one.
void ExactDigits(double v, std::string* digits, int* exp10) {
  static char text[1200];
  // A double has at most 767 significant digits, so 801 of them show the whole value and nothing
  // is rounded. For 0.5 the text begins with 5.000 and ends in e-01, giving the digits 5000... and
  // the power -1.
  std::snprintf(text, sizeof text, "%.800e", std::fabs(v));
  const char* e = std::strchr(text, 'e');
  digits->assign(1, text[0]);
  digits->append(text + 2, size_t(e - text - 2));
  *exp10 = std::atoi(e + 1);
}

// Rounds a digit string half up to keep n digits (n >= 0); gives the carry out (1 when all were nines).
int RoundDigitsHalfUp(std::string* digits, size_t n) {
  // One digit decides, because the string is exact: 125 cut to two digits becomes 13 and returns
  // 0. With 996 the nines run over, giving 100 and 1, so after a carry the string is one longer
  // than n.
  bool up = n < digits->size() && (*digits)[n] >= '5';
  if (digits->size() < n) digits->append(n - digits->size(), '0');
  digits->resize(n);
  if (!up) return 0;
  for (size_t i = n; i-- > 0;) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return 0;
    }
    (*digits)[i] = '0';
  }
  digits->insert(digits->begin(), '1');
  return 1;
}

std::string ReferenceE(double v, int p) {
  std::string d;
  int x = 0;
  ExactDigits(v, &d, &x);
  if (v == 0) x = 0;
  // A carry means the mantissa reached 10. For 9.9996 with p = 3 the digits become 10000; dropping
  // the last and raising the power gives 1.000e1.
  if (RoundDigitsHalfUp(&d, size_t(p) + 1)) {
    d.pop_back();
    ++x;
  }
  std::string r = std::signbit(v) && v != 0 ? "-" : "";
  r += d[0];
  if (p > 0) r += "." + d.substr(1);
  return r + "e" + std::to_string(x);
}

std::string ReferenceF(double v, int p) {
  std::string d;
  int x = 0;
  ExactDigits(v, &d, &x);
  if (v == 0) x = 0;
  // whole: the digits from the power max(x, 0) down, nInt of them before the point.
  std::string whole = x >= 0 ? d : std::string(size_t(-x - 1), '0') + d;
  // A value below 1 has no integer digits, only leading zeros after the point: 0.05 becomes
  // 05000... A carry can still create one, as 0.96875 with p = 1 rounds to 10, read as 1.0.
  int nInt = x >= 0 ? x + 1 : 0;
  nInt += RoundDigitsHalfUp(&whole, size_t(nInt + p));
  std::string r = std::signbit(v) && v != 0 ? "-" : "";
  r += nInt > 0 ? whole.substr(0, size_t(nInt)) : "0";
  if (p > 0) r += "." + whole.substr(size_t(nInt));
  return r;
}

// General style: p fraction digits rounded half up, trailing zeros dropped.
std::string ReferenceG(double v, int p) {
  if (v == 0) return "0";
  double ax = std::fabs(v);
  // The form is picked from the unrounded value, so 0.0999 stays in exponent form even where
  // rounding brings it to 1e-1.
  bool expForm = ax >= 2e9 || ax < 0.1;
  std::string d;
  int x = 0;
  ExactDigits(v, &d, &x);
  std::string digits = d;  // from the power x (exponent form) or max(x, 0) down
  int nInt = 1;
  if (!expForm) {
    digits = x >= 0 ? d : std::string(size_t(-x - 1), '0') + d;
    nInt = x >= 0 ? x + 1 : 0;
  }
  int nFrac = p;
  // In exponent form a carry moves into the power, otherwise it adds an integer digit: 9.96875
  // with p = 1 becomes 100 with nInt 2, so 10.0 and, trimmed, 10.
  if (RoundDigitsHalfUp(&digits, size_t(nInt + nFrac))) {
    if (expForm) {
      digits.pop_back();
      ++x;
    } else {
      ++nInt;
    }
  }
  while (nFrac > 0 && digits[size_t(nInt + nFrac - 1)] == '0') --nFrac;
  std::string r = v < 0 ? "-" : "";
  r += nInt > 0 ? digits.substr(0, size_t(nInt)) : "0";
  if (nFrac > 0) r += "." + digits.substr(size_t(nInt), size_t(nFrac));
  if (expForm) r += "e" + std::to_string(x);
  return r;
}

std::string Format(double v, int p, char style) {
  static char buf[2048];
  int64_t pos = 0;
  ZIUAppendReal(buf, &pos, p, style, 0, false, v, false, false, false, false, false, sizeof buf);
  return std::string(buf, size_t(pos));
}

TEST(ZIUFuzz, DigitsMatchExactExpansionsRoundedHalfUp) {
  Rng rng(77);
  for (int iter = 0; iter < 6000; ++iter) {
    double v = RandomDouble(rng, true);
    int p = (rng() % 8 == 0) ? 18 + int(rng() % 40) : int(rng() % 18);
    ASSERT_EQ(Format(v, p, 'e'), ReferenceE(v, p)) << v;
    ASSERT_EQ(Format(v, p, 'g'), ReferenceG(v, p)) << v << " p" << p;
    // Above 1e18 the f style switches to exponent form, which ReferenceF does not model.
    if (std::fabs(v) <= 1e18) {
      ASSERT_EQ(Format(v, p, 'f'), ReferenceF(v, p)) << v;
    }
  }
  // Apart from exact ties, the C library's own rounding agrees.
  char ref[128];
  std::snprintf(ref, sizeof ref, "%.3f", 1234.5678);
  EXPECT_EQ(Format(1234.5678, 3, 'f'), ref);
}

TEST(ZIUFuzz, TruncatedDigitsArePrefixesOfTheExactExpansion) {
  Rng rng(11);
  static ZIUDecimal full, cut;
  for (int iter = 0; iter < 4000; ++iter) {
    double v = RandomDouble(rng, true);
    int64_t minPower = -int64_t(rng() % 1100);
    // The INT32_MIN limit lies far below the last digit of any double, so full holds the complete
    // expansion that cut is measured against.
    ZIUExactDecimal(v, INT32_MIN, &full);
    ZIUExactDecimal(v, minPower, &cut);
    ASSERT_FALSE(full.inexact);
    // A prefix of the exact digits, complete down to minPower, inexact exactly when digits are missing.
    ASSERT_LE(cut.nDigits, full.nDigits) << v;
    ASSERT_EQ(std::memcmp(cut.digits, full.digits, size_t(cut.nDigits)), 0) << v;
    if (cut.nDigits > 0) {
      ASSERT_EQ(cut.exp10, full.exp10) << v;
    }
    ASSERT_EQ(cut.inexact, cut.nDigits < full.nDigits) << v << " " << minPower;
    if (cut.inexact) {
      ASSERT_EQ(cut.minPower, minPower);
      // Digit i stands for the power exp10 - i. With exp10 = 2 and minPower = -1 the cut covers
      // indices 0 to 3; it may stop earlier only where the full digits are zeros.
      for (int64_t i = cut.nDigits; i <= int64_t(full.exp10) - minPower && i < full.nDigits; ++i)
        ASSERT_EQ(full.digits[i], 0) << v << " " << minPower;
    }
  }
}

TEST(ZIUFuzz, FormattedNumbersParseBackExactly) {
  Rng rng(5);
  for (int iter = 0; iter < 6000; ++iter) {
    double v = RandomDouble(rng, true);
    if (v == 0) v = 0.0;  // zero is written without a sign
    // Gives 17 to 21 significant digits; 17 are enough to tell any two doubles apart.
    int p = 16 + int(rng() % 5);
    std::string text = Format(v, p, 'e');
    double back = 0;
    ASSERT_TRUE(ZIUDecodeReal(text.c_str(), int64_t(text.size()), nullptr, &back)) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << text;
  }
}

void ExpectParsesLikeStrtod(const std::string& text) {
  double ours = 0;
  int64_t pos = 0;
  ASSERT_TRUE(ZIUDecodeReal(text.c_str(), -1, &pos, &ours)) << text;
  char* end = nullptr;
  double ref = std::strtod(text.c_str(), &end);
  ASSERT_EQ(std::bit_cast<uint64_t>(ours), std::bit_cast<uint64_t>(ref)) << text;
  // The end position must agree too, so both parsers have to accept the same characters as part of
  // the number.
  ASSERT_EQ(pos, end - text.c_str()) << text;
}

TEST(ZIUFuzz, ParsingMatchesCorrectlyRoundedReference) {
  Rng rng(99);
  for (int iter = 0; iter < 6000; ++iter) {
    std::string s = (rng() & 1) ? "-" : "";
    int nDigits = (rng() % 10 == 0) ? 700 + int(rng() % 200) : 1 + int(rng() % 40);
    int point = int(rng() % uint64_t(nDigits + 1));
    for (int k = 0; k < nDigits; ++k) {
      if (k == point) s += '.';
      s += char('0' + rng() % 10);
    }
    // Runs from -700 to 699 for short numbers and from -1100 to 299 for long ones, whose many
    // digits can already raise the magnitude; both reach overflow and underflow.
    int exponent = int(rng() % 1400) - 1100 + (nDigits > 100 ? 0 : 400);
    s += "e" + std::to_string(exponent);
    ExpectParsesLikeStrtod(s);
  }
}

TEST(ZIUFuzz, ParsingHalfwayPointsRoundsToEven) {
  if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "needs a long double that holds a halfway point exactly";
  Rng rng(3);
  for (int iter = 0; iter < 1500; ++iter) {
    double d = std::fabs(RandomDouble(rng, true));
    if (iter % 4 == 0) d = std::bit_cast<double>(rng() % (uint64_t(1) << 52));  // subnormal
    double next = std::nextafter(d, std::numeric_limits<double>::infinity());
    if (!std::isfinite(next)) continue;
    // A halfway point needs one bit more than the 53 of a double, so the sum and the division are
    // exact here.
    long double mid = (static_cast<long double>(d) + static_cast<long double>(next)) / 2;
    char text[1200];
    std::snprintf(text, sizeof text, "%.800Le", mid);  // exact: a halfway point has few enough digits
    ExpectParsesLikeStrtod(text);
    std::string above(text);
    // The extra 1 lies in the 801st decimal place, so a parser that drops distant digits would see
    // a tie and could round down where it has to go up.
    above.insert(above.find('e'), "1");  // a hair above the halfway point
    ExpectParsesLikeStrtod(above);
  }
}

}  // namespace
