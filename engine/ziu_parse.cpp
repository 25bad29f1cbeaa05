// Reading decimal numbers from text; the digits are converted exactly by ZIUDecimalToDouble.
#include "engine/ziu.h"

namespace {

// Significant digits kept; later nonzero digits only matter as "a little more" (a sticky digit 1), which
// decides correctly because a halfway point between doubles has at most 768 significant digits.
constexpr int kKeptDigits = 780;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ZIUDecodeReal(const char* text, int64_t length, int64_t* pos, double* outValue) {
  if (length < 0) length = ZIUStringLength(text);
  int64_t i = pos != nullptr ? *pos : 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= length || !(IsDigit(text[i]) || text[i] == '.')) {
    if (pos != nullptr) *pos = i;
    *outValue = 0.0;
    return false;
  }

  uint8_t digits[kKeptDigits + 1];
  int64_t n = 0;
  int64_t exp10 = 0;  // value = digits * 10^exp10
  bool sticky = false;
  for (; i < length && IsDigit(text[i]); ++i) {
    uint8_t d = uint8_t(text[i] - '0');
    if (n == 0 && d == 0) continue;  // leading zero
    if (n < kKeptDigits) {
      digits[n++] = d;
    } else {
      ++exp10;
      sticky = sticky || d != 0;
    }
  }
  if (i < length && text[i] == '.') {
    for (++i; i < length && IsDigit(text[i]); ++i) {
      uint8_t d = uint8_t(text[i] - '0');
      if (n == 0 && d == 0) {
        --exp10;
      } else if (n < kKeptDigits) {
        digits[n++] = d;
        --exp10;
      } else {
        sticky = sticky || d != 0;
      }
    }
  }
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
    int64_t e = 0;
    for (; i < length && IsDigit(text[i]); ++i)
      if (e < 100000000) e = e * 10 + (text[i] - '0');  // far beyond any finite nonzero double
    exp10 += expNegative ? -e : e;
  }
  if (sticky) {
    digits[n++] = 1;
    --exp10;
  }
  double v = ZIUDecimalToDouble(digits, n, exp10);
  *outValue = negative ? -v : v;
  if (pos != nullptr) *pos = i;
  return true;
}
