// Bounded text building, number formatting and number parsing.
//
// Every append writes into a caller buffer at *pos and advances *pos, never at or past `capacity`.
// Nothing allocates, nothing reports errors: output that does not fit is cut. Most appends keep the last
// byte free so that the caller can add a NUL. Lengths of -1 mean NUL-terminated. Numbers are converted
// with exact decimal arithmetic (no platform formatting or parsing), so the text is the same everywhere.
#pragma once
#include <cstdint>
#include "engine/zia_base.h"

// --- Strings ---------------------------------------------------------------------------------------------
int64_t ZIUStringLength(const char* text);
// Copies min(length, maxBytes) bytes (overlap allowed); adds a NUL only when fewer than maxBytes were copied.
void ZIUStringCopy(char* dst, int64_t maxBytes, const char* src, int64_t srcLength);
bool ZIUAreStringsEqual(const char* a, int64_t aLength, const char* b, int64_t bLength, bool ignoreCase);
// suffixList: NUL-separated suffixes ended by an empty one ("zil\0txt\0\0").
bool ZIUHasSuffix(const char* fileName, int64_t nameLength, const char* suffixList, bool ignoreCase);

void ZIUAppendString(char* buf, int64_t* pos, const char* text, int64_t capacity);
void ZIUAppendText(char* buf, int64_t* pos, const char* text, int64_t length, int64_t capacity);
// Fills up to the capacity (the last byte included).
void ZIUAppendChar(char* buf, int64_t* pos, char c, int64_t count, int64_t capacity);
// Position and capacity in units.
void ZIUAppendWChar(ZIAUnit* buf, int64_t* pos, ZIAUnit unit, int64_t count, int64_t capacity);
// Encodes the character starting at units[0] in UTF-8; gives the number of units consumed (0: no room or
// no units). NUL and lone surrogates are consumed without output.
int ZIUAppendUtf(char* buf, int64_t* pos, const ZIAUnit* units, int64_t nUnits, int64_t capacity, bool dropNul);

// --- Numbers -----------------------------------------------------------------------------------------------
// style: 'e' exponent, 'f' fixed, 'g' general, 'n' engineering, 'k'/'K' shortest, 'P' SI prefix; any other
// letter is general without fraction digits. precision: fraction digits (exact for e f n P, at most for g k K).
void ZIUAppendReal(char* buf, int64_t* pos, int precision, char style, int width, bool left, double value,
                   bool upper, bool plus, bool space, bool zero, bool alternate, int64_t capacity);
// One value through a printf-like format ("%5.1f|%x"); every conversion formats the same value.
void ZIUAppendRealWithFormat(char* buf, int64_t* pos, const char* format, int64_t formatLength,
                             int defaultPrecision, int64_t capacity, double value);
// unitLetter 'j' gives j, anything else i.
void ZIUAppendComplex(char* buf, int64_t* pos, int precision, char style, int width, bool left, double re,
                      double im, bool upper, char unitLetter, bool plus, bool space, bool alternate,
                      int64_t capacity);
// One value under one printf conversion letter (e f g k n P E F G N K d i o x X).
void ZIUAppendNumber(char* buf, int64_t* pos, int precision, char conversion, int width, bool left, double value,
                     bool plus, bool space, bool zero, bool alternate, int64_t capacity);

void ZIUAppendDecimal64(char* buf, int64_t* pos, int64_t value, bool isUnsigned, int width, bool left, bool plus,
                        bool space, int minDigits, int64_t capacity);
void ZIUAppendDecimal32(char* buf, int64_t* pos, int32_t value, bool isUnsigned, int width, bool left, bool plus,
                        bool space, int minDigits, int64_t capacity);
void ZIUAppendHexa64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool upper, bool prefix,
                     int minDigits, int64_t capacity);
void ZIUAppendOctal64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool prefix, int minDigits,
                      int64_t capacity);
void ZIUAppendBinary64(char* buf, int64_t* pos, uint64_t value, int width, bool left, bool prefix, int minDigits,
                       int64_t capacity);

// Reads one decimal number (spaces, sign, digits, '.', exponent) from text[*pos]; pos may be null (start 0).
// The value is the correctly rounded double. False when no digit or '.' follows the sign.
bool ZIUDecodeReal(const char* text, int64_t length, int64_t* pos, double* outValue);

// --- Exact decimal form (used by the formatters and the parser) -----------------------------------------
// A double has at most 767 significant decimal digits; one more for a carry out of rounding.
constexpr int ZIU_DECIMAL_MAX_DIGITS = 770;

// value = sum of digits[i] * 10^(exp10 - i); digits are 0..9 (not characters), no trailing zeros;
// nDigits 0 is zero. When inexact, nonzero digits below the power minPower were dropped (truncated).
struct ZIUDecimal {
  int32_t nDigits;
  int32_t exp10;
  bool inexact;
  int32_t minPower;
  uint8_t digits[ZIU_DECIMAL_MAX_DIGITS];
};

// The decimal digits of |value| (finite), exact down to the power minPower at least; INT32_MIN (or any
// power at or below the last digit) gives the whole exact expansion.
void ZIUExactDecimal(double value, int64_t minPower, ZIUDecimal* out);
// Rounds half up (away from zero) to keep only the digits of powers >= power; power must lie above the
// minPower of an inexact value, and the result is exact.
void ZIUDecimalRound(ZIUDecimal* dec, int64_t power);
// The correctly rounded (ties to even) double nearest to D * 10^exp10, where D is the integer written by
// digits[0..nDigits) (values 0..9, most significant first).
double ZIUDecimalToDouble(const uint8_t* digits, int64_t nDigits, int64_t exp10);
