// Number formatters: reals in the styles e f g n k K P, complex numbers, printf-like formats and integers.
// Digits come from the exact decimal value of the double (ZIUExactDecimal), rounded half up.
#include <cmath>
#include <cstddef>
#include <cstring>
#include "engine/ziu.h"

namespace {

constexpr int kMaxFormatNumber = 100000000;  // widths and precisions read from a format are capped here

int DigitAt(const ZIUDecimal& t, int64_t power) {
  int64_t i = int64_t(t.exp10) - power;
  return (i >= 0 && i < t.nDigits) ? t.digits[i] : 0;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorToMultipleOf3(int64_t o) {
  int64_t r = o % 3;
  if (r < 0) r += 3;
  return o - r;
}

void PutText(char* buf, int64_t* pos, const char* text, int64_t capacity) {
  for (; *text != 0 && *pos + 1 < capacity; ++text) buf[(*pos)++] = *text;
}

// Pads the text written since s to the width: spaces after it when left-aligned; else, only when it all
// fits, fill before it (zeros go after a '-' or '+' sign).
void PadToWidth(char* buf, int64_t s, int64_t* pos, int width, bool left, bool zero, int64_t capacity) {
  int64_t p = *pos;
  int64_t c = int64_t(width) - (p - s);
  if (c <= 0) return;
  if (left) {
    for (; c > 0 && p < capacity; --c) buf[p++] = ' ';
  } else if (p + c + 2 < capacity) {
    int64_t at = s;
    if (zero && p > s && (buf[s] == '-' || buf[s] == '+')) at = s + 1;
    std::memmove(buf + at + c, buf + at, size_t(p - at));
    std::memset(buf + at, zero ? '0' : ' ', size_t(c));
    p += c;
  }
  *pos = p;
}

// x rounded half up to an integer, without the error of floor(x + 0.5).
double RoundHalfUp(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: already an integer (or not finite)
  double f = std::floor(x);
  return (x - f >= 0.5) ? f + 1.0 : f;
}

// Truncated to an integer and taken as 64 unsigned bits (two's complement for negative values).
uint64_t TruncToBits64(double x) {
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  if (x >= 9223372036854775808.0) return uint64_t(x);
  return uint64_t(ZIATruncToIntSaturated(x));
}

// The low 32 bits of an integer-valued double, two's complement for negative values.
uint32_t Low32Bits(double r) {
  double m = std::fmod(r, 4294967296.0);  // exact
  if (m < 0) m += 4294967296.0;
  return uint32_t(m);
}

// Sign, prefix, leading zeros and digits of |value| in the base, padded with spaces to the width.
// Padding, sign and digits stop at the capacity; prefix characters keep the last byte free.
void AppendInteger(char* buf, int64_t* pos, char sign, const char* prefix, uint64_t magnitude, unsigned base,
                   bool upper, int minDigits, int width, bool left, int64_t capacity) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[64];  // least significant first
  int n = 0;
  for (; magnitude != 0; magnitude /= base) digits[n++] = set[magnitude % base];
  int64_t nPrefix = int64_t(std::strlen(prefix));
  int64_t nZeros = minDigits > n ? int64_t(minDigits) - n : 0;
  int64_t pad = int64_t(width) - ((sign != 0 ? 1 : 0) + nPrefix + nZeros + n);
  int64_t p = *pos;
  if (!left)
    for (; pad > 0 && p < capacity; --pad) buf[p++] = ' ';
  if (sign != 0 && p < capacity) buf[p++] = sign;
  for (; *prefix != 0; ++prefix)
    if (p + 1 < capacity) buf[p++] = *prefix;
  for (; nZeros > 0 && p < capacity; --nZeros) buf[p++] = '0';
  for (int i = n - 1; i >= 0 && p < capacity; --i) buf[p++] = digits[i];
  if (left)
    for (; pad > 0 && p < capacity; --pad) buf[p++] = ' ';
  *pos = p;
}

}  // namespace

void ZIUAppendReal(char* buf, int64_t* pos, int precision, char style, int width, bool left, double value,
                   bool upper, bool plus, bool space, bool zero, bool alternate, int64_t capacity) {
  const int64_t s = *pos;
  int64_t p = s;
  if (std::isnan(value) || std::isinf(value)) {
    if (std::isnan(value)) {
      PutText(buf, &p, upper ? "NaN" : "nan", capacity);
    } else {
      PutText(buf, &p, value < 0 ? "-" : plus ? "+" : space ? " " : "", capacity);
      PutText(buf, &p, upper ? "Inf" : "inf", capacity);
    }
    PadToWidth(buf, s, &p, width, left, false, capacity);
    *pos = p;
    return;
  }
  PutText(buf, &p, value < 0 ? "-" : plus ? "+" : space ? " " : "", capacity);  // -0 has no sign
  const double ax = std::fabs(value);

  char st = style;
  const bool exactCount = st == 'e' || st == 'f' || st == 'n' || st == 'P';
  const bool trims = st == 'g' || st == 'k' || st == 'K';
  const bool shortest = st == 'k' || st == 'K';
  bool expForm = st == 'e' || st == 'n' || shortest || st == 'P' || (ax >= 2e9 && st != 'f') || ax > 1e18 ||
                 (st != 'f' && ax > 0 && ax < 0.1);

  // t: the value in fixed form, or the mantissa |x| / 10^o in exponent form.
  // Digits are needed below the last fraction digit that may be kept (one for rounding; a margin is kept),
  // in exponent form below an exponent at most 3 under log10|x|.
  int64_t pMax = precision < 1 ? 0 : precision > 2000 ? 2000 : precision;  // 2000: exact anyway
  int64_t log10Low = ax > 0 ? FloorDiv(int64_t(std::ilogb(ax)) * 30103, 100000) - 1 : 0;
  int64_t minPower = (log10Low - 3 < 0 ? log10Low - 3 : 0) - pMax - 8;
  ZIUDecimal t;
  ZIUExactDecimal(ax, minPower, &t);
  ZIUDecimal whole;  // |x| itself, kept for the fixed form of k and K
  if (shortest) std::memcpy(&whole, &t, offsetof(ZIUDecimal, digits) + size_t(t.nDigits));
  int64_t o = 0;
  if (expForm) {
    o = t.nDigits != 0 ? t.exp10 : 0;
    if (st == 'n' || st == 'P') o = FloorToMultipleOf3(o);
    if (st == 'P' && (o > 24 || o < -24)) {
      st = 'n';
      upper = false;
    }
    t.exp10 -= int32_t(o);
  }

  // Fraction digits: e, f, n and P keep exactly the precision; g, k and K round there too and then drop
  // trailing zeros, so every requested digit of the correctly rounded value shows.
  int64_t d = precision >= 1 && (exactCount || trims) ? precision : 0;
  ZIUDecimalRound(&t, -d);
  if (expForm && t.nDigits != 0) {
    // A carry out of the mantissa (9.9996 -> 10.000) moves to the exponent: 1.000e1, not 10.000e0.
    int32_t maxExp = (st == 'n' || st == 'P') ? 2 : 0;
    if (t.exp10 > maxExp) {
      o += maxExp + 1;
      t.exp10 -= maxExp + 1;
      if (st == 'P' && o > 24) {
        st = 'n';
        upper = false;
      }
    }
  }
  if (trims)
    while (d > 0 && DigitAt(t, -d) == 0) --d;

  if (shortest) {
    int64_t ao = o < 0 ? -o : o;
    int64_t aod = o - d < 0 ? d - o : o - d;
    int64_t lenOneDigit = d + 3 + (o < 0 ? 1 : 0) + (ao >= 10 ? 1 : 0);
    int64_t lenIntMantissa = d + 2 + (o < d ? 1 : 0) + (aod >= 10 ? 1 : 0);
    int64_t lenFixed = o < d ? d + 1 - (o < 0 ? o : 0) : o;
    if (st == 'K') lenFixed -= 1;
    if (lenOneDigit >= lenFixed && lenIntMantissa >= lenFixed) {
      expForm = false;
      d = o <= d ? d - o : 0;
      std::memcpy(&t, &whole, offsetof(ZIUDecimal, digits) + size_t(whole.nDigits));
      ZIUDecimalRound(&t, -d);
    } else if (lenIntMantissa < lenOneDigit) {
      t.exp10 += int32_t(d);
      o -= d;
      d = 0;
    }
  }

  // Digits stop two bytes before the end, so that an exponent letter can still follow.
  if (t.nDigits == 0 || t.exp10 < 0) {
    if (p + 2 < capacity) buf[p++] = '0';
  } else {
    for (int64_t k = t.exp10; k >= 0 && p + 2 < capacity; --k) buf[p++] = char('0' + DigitAt(t, k));
  }
  if ((d > 0 || alternate) && p + 2 < capacity) {
    buf[p++] = '.';
    for (int64_t k = 1; k <= d && p + 2 < capacity; ++k) buf[p++] = char('0' + DigitAt(t, -k));
  }

  if (expForm) {
    if (st == 'P' && p + 3 <= capacity) {
      buf[p++] = ' ';
      if (o != 0) {
        const char* letters = o > 0 ? "kMGTPEZY" : "munpfazy";  // 10^3 .. 10^24 and 10^-3 .. 10^-24
        buf[p++] = letters[(o > 0 ? o : -o) / 3 - 1];
      }
    } else {
      int64_t ao = o < 0 ? -o : o;
      int64_t nExp = 1 + (o < 0 ? 1 : 0) + (ao >= 100 ? 3 : ao >= 10 ? 2 : 1);
      bool fits = true;
      if (p + nExp >= capacity) {
        int64_t intEnd = s;
        while (intEnd < p && buf[intEnd] != '.') ++intEnd;
        if (intEnd + 5 > capacity) {
          // Not even the integer part and an exponent fit: the number becomes "x".
          p = s;
          if (s + 1 < capacity) buf[p++] = 'x';
          fits = false;
        } else {
          p = capacity - 5;  // drop fraction digits to make room for the exponent
        }
      }
      if (fits) {
        buf[p++] = upper ? 'E' : 'e';
        if (o < 0) buf[p++] = '-';
        if (ao >= 100) buf[p++] = char('0' + ao / 100);
        if (ao >= 10) buf[p++] = char('0' + ao / 10 % 10);
        buf[p++] = char('0' + ao % 10);
      }
    }
  }
  PadToWidth(buf, s, &p, width, left, zero, capacity);
  *pos = p;
}

void ZIUAppendComplex(char* buf, int64_t* pos, int precision, char style, int width, bool left, double re,
                      double im, bool upper, char unitLetter, bool plus, bool space, bool alternate,
                      int64_t capacity) {
  const int64_t s = *pos;
  int partWidth = left ? 0 : (width - 2) / 2;
  ZIUAppendReal(buf, pos, precision, style, partWidth, left, re, upper, plus, space, false, alternate, capacity);
  // A negligible imaginary part (re + im == re) is hidden, and so is one without room for its separators,
  // sign, one digit (which keeps two bytes of capacity - 1 free) and letter: never a bare "+i". Beside an
  // infinite real part every finite part would count as negligible: there it is shown whenever it is nonzero.
  int64_t nSeparators = 1 + (left ? 0 : 1) + (!left && width % 2 != 0 ? 1 : 0);
  bool showIm = (im != 0 || std::isnan(im)) && (re + im != re || std::isinf(re)) &&
                *pos + nSeparators + 3 < capacity;
  if (showIm) {
    if (!left) buf[(*pos)++] = ' ';
    buf[(*pos)++] = im <= 0 ? '-' : '+';
    if (!left && width % 2 != 0) buf[(*pos)++] = ' ';
    ZIUAppendReal(buf, pos, precision, style, partWidth, left, std::fabs(im), upper, false, false, false, alternate,
                  capacity - 1);
    char unit = unitLetter == 'j' ? 'j' : 'i';
    if (*pos + 1 < capacity) buf[(*pos)++] = upper ? char(unit - 'a' + 'A') : unit;
  } else {
    while (*pos < capacity && *pos - s < width) buf[(*pos)++] = ' ';
  }
}

void ZIUAppendNumber(char* buf, int64_t* pos, int precision, char conversion, int width, bool left, double value,
                     bool plus, bool space, bool zero, bool alternate, int64_t capacity) {
  switch (conversion) {
    case 'e': case 'f': case 'g': case 'k': case 'n': case 'P':
      ZIUAppendReal(buf, pos, precision, conversion, width, left, value, false, plus, space, zero, alternate,
                    capacity);
      return;
    case 'E': case 'F': case 'G': case 'N':
      ZIUAppendReal(buf, pos, precision, char(conversion - 'A' + 'a'), width, left, value, true, plus, space, zero,
                    alternate, capacity);
      return;
    case 'K':
      ZIUAppendReal(buf, pos, precision, 'K', width, left, value, true, plus, space, zero, alternate, capacity);
      return;
    case 'd': case 'i': case 'o': case 'x': case 'X':
      break;
    default:
      return;
  }
  if (!std::isfinite(value)) {
    ZIUAppendReal(buf, pos, precision, 'g', width, left, value, false, plus, space, zero, alternate, capacity);
    return;
  }
  double r = RoundHalfUp(value);
  int minDigits = zero ? width : 1;
  if (conversion == 'd' || conversion == 'i') {
    int32_t v = (r < -2147483648.0 || r > 2147483647.0) ? INT32_MIN : int32_t(r);
    ZIUAppendDecimal64(buf, pos, v, false, width, left, plus, space, minDigits, capacity);
  } else if (conversion == 'o') {
    ZIUAppendOctal64(buf, pos, Low32Bits(r), width, left, false, minDigits, capacity);
  } else {
    ZIUAppendHexa64(buf, pos, Low32Bits(r), width, left, conversion == 'X', false, minDigits, capacity);
  }
}

void ZIUAppendRealWithFormat(char* buf, int64_t* pos, const char* format, int64_t formatLength,
                             int defaultPrecision, int64_t capacity, double value) {
  if (formatLength < 0) formatLength = ZIUStringLength(format);
  int64_t i = 0;
  while (i < formatLength && *pos + 1 < capacity) {
    char c = format[i++];
    if (c != '%') {
      buf[(*pos)++] = c;
      continue;
    }
    if (i < formatLength && format[i] == '%') {
      buf[(*pos)++] = '%';
      ++i;
      continue;
    }
    bool space = false, alternate = false, plus = false, left = false, zero = false;
    for (; i < formatLength; ++i) {
      char f = format[i];
      if (f == ' ') space = true;
      else if (f == '#') alternate = true;
      else if (f == '+') plus = true;
      else if (f == '-') left = true;
      else break;
    }
    if (i < formatLength && format[i] == '0') zero = true;
    int width = 0;
    for (; i < formatLength && format[i] >= '0' && format[i] <= '9'; ++i)
      width = width >= kMaxFormatNumber ? kMaxFormatNumber : width * 10 + (format[i] - '0');
    bool hasPrecision = false;
    int precision = 0;
    if (i < formatLength && format[i] == '.') {
      hasPrecision = true;
      for (++i; i < formatLength && format[i] >= '0' && format[i] <= '9'; ++i)
        precision = precision >= kMaxFormatNumber ? kMaxFormatNumber : precision * 10 + (format[i] - '0');
    }
    if (i >= formatLength) break;
    char letter = format[i++];
    bool upper = letter >= 'A' && letter <= 'Z';
    char lower = upper ? char(letter - 'A' + 'a') : letter;
    int realPrecision = hasPrecision ? precision : defaultPrecision;
    int minDigits = hasPrecision ? precision : 1;
    bool integer = lower == 'd' || lower == 'i' || lower == 'u' || lower == 'o' || lower == 'x';
    if (integer && !std::isfinite(value)) {
      // No integer stands for Inf or NaN: written as the general style would.
      ZIUAppendReal(buf, pos, realPrecision, 'g', width, left, value, false, plus, space, zero, alternate,
                    capacity);
      continue;
    }
    switch (lower) {
      case 'd': case 'i':
        ZIUAppendDecimal64(buf, pos, ZIATruncToIntSaturated(value), false, width, left, plus, space, minDigits, capacity);
        break;
      case 'u':
        ZIUAppendDecimal64(buf, pos, int64_t(TruncToBits64(value)), true, width, left, plus, space, minDigits,
                           capacity);
        break;
      case 'e': case 'f': case 'g': case 'k': case 'n':
        ZIUAppendReal(buf, pos, realPrecision, lower, width, left, value, upper, plus, space, zero, alternate,
                      capacity);
        break;
      case 'p':
        ZIUAppendReal(buf, pos, realPrecision, 'P', width, left, value, upper, plus, space, zero, alternate,
                      capacity);
        break;
      case 'o':
        ZIUAppendOctal64(buf, pos, TruncToBits64(value), width, left, false, minDigits, capacity);
        break;
      case 'x':
        ZIUAppendHexa64(buf, pos, TruncToBits64(value), width, left, upper, false, minDigits, capacity);
        break;
      default:
        break;  // unknown conversions write nothing
    }
  }
}

void ZIUAppendDecimal64(char* buf, int64_t* pos, int64_t value, bool isUnsigned, int width, bool left, bool plus,
                        bool space, int minDigits, int64_t capacity) {
  char sign = 0;
  uint64_t magnitude = uint64_t(value);
  if (!isUnsigned && value < 0) {
    sign = '-';
    magnitude = 0 - magnitude;  // the most negative value included
  } else if (plus) {
    sign = '+';
  } else if (space) {
    sign = ' ';
  }
  AppendInteger(buf, pos, sign, "", magnitude, 10, false, minDigits, width, left, capacity);
}

void ZIUAppendDecimal32(char* buf, int64_t* pos, int32_t value, bool isUnsigned, int width, bool left, bool plus,
                        bool space, int minDigits, int64_t capacity) {
  int64_t wide = isUnsigned ? int64_t(uint32_t(value)) : int64_t(value);
  ZIUAppendDecimal64(buf, pos, wide, isUnsigned, width, left, plus, space, minDigits, capacity);
}

void ZIUAppendHexa64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool upper, bool prefix,
                     int minDigits, int64_t capacity) {
  AppendInteger(buf, pos, 0, prefix && value != 0 ? "0x" : "", value, 16, upper, minDigits, width, left, capacity);
}

void ZIUAppendOctal64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool prefix, int minDigits,
                      int64_t capacity) {
  AppendInteger(buf, pos, 0, prefix && value != 0 ? "0" : "", value, 8, false, minDigits, width, left, capacity);
}

void ZIUAppendBinary64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool prefix, int minDigits,
                       int64_t capacity) {
  AppendInteger(buf, pos, 0, prefix && value != 0 ? "0b" : "", value, 2, false, minDigits, width, left, capacity);
}
