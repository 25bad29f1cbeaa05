// Literal constants of expressions: numbers, strings and inline data.
#include "compiler/zia_literals.h"
#include <charconv>
#include <limits>
#include "compiler/zia_scan.h"

namespace {

// Accepts both letter cases. The -1 for other characters also covers the 0 that At gives past the
// end, so digit loops stop there by themselves.
inline int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits too large for the base give -1 like non-digits, so '8' ends an octal run and '2' ends a
// binary one.
inline int DigitValue(int c, int base) {
  int v = HexValue(c);
  return (v >= 0 && v < base) ? v : -1;
}

// Reading at or past `end` gives 0, which is no digit, sign, quote or suffix letter. Callers can
// therefore look one or two characters ahead without a bounds check of their own. The unsigned
// result keeps bytes from 0x80 up positive.
inline unsigned char At(const char* text, int64_t end, int64_t p) {
  return p < end ? static_cast<unsigned char>(text[p]) : 0;
}

// The length test comes first, so memcmp never reads past `end`.
inline bool StartsWith(const char* text, int64_t end, int64_t p, const char* word, int64_t nBytes) {
  return p + nBytes <= end && std::memcmp(text + p, word, size_t(nBytes)) == 0;
}

// Reads the digits of `base` at `*p`: exact while the value fits in 64 bits, then in doubles.
double ReadDigitsAsDouble(const char* text, int64_t end, int64_t* p, int base) {
  uint64_t exact = 0;
  double approx = 0;
  bool big = false;
  for (int d; (d = DigitValue(At(text, end, *p), base)) >= 0; ++*p) {
    // Tests for overflow before multiplying, because the product would wrap silently. In base 16,
    // fifteen F digits equal the limit for another F, so the sixteenth is still exact; a
    // seventeenth switches to doubles. The switch is one-way, and `approx` takes over the value
    // gathered so far.
    if (!big && exact > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / uint64_t(base)) {
      big = true;
      approx = double(exact);
    }
    if (big) approx = approx * base + d;
    else exact = exact * uint64_t(base) + uint64_t(d);
  }
  return big ? approx : double(exact);  // the conversion rounds to nearest
}

// Decimal value of text[start, mantissaEnd) times 10^exponent text, correctly rounded. `expStart` is the
// first exponent digit (or its sign), -1 when there is no exponent or it has no digits.
double DecimalValue(const char* text, int64_t start, int64_t mantissaEnd, int64_t expStart, int64_t end) {
  double v = 0;
  // Here `end` is the end of the number, not of the source text. Without exponent digits the
  // conversion stops at the mantissa, so a bare "3e" or "3e-" gives 3.
  const char* last = text + (expStart >= 0 ? end : mantissaEnd);
  std::from_chars_result r = std::from_chars(text + start, last, v);
  // from_chars leaves v untouched when it fails, so input without digits gives 0. Only a range
  // error goes on, since it does not tell overflow from underflow.
  if (r.ec != std::errc::result_out_of_range) return v;
  // Too large or too small for a double: decide by the decimal magnitude.
  int64_t magnitude = 0;
  int64_t p = start;
  while (p < mantissaEnd && text[p] == '0') ++p;
  // The magnitude counts integer digits after leading zeros, or goes down by one for each zero
  // right after the point. "1e400" gives 1 + 400 = 401 and so infinity; "0.001e-400" gives -2 -
  // 400 = -402 and so 0.
  if (p < mantissaEnd && text[p] != '.') {
    while (p < mantissaEnd && ZIAIsDigit(text[p])) ++p, ++magnitude;
  } else if (p < mantissaEnd) {
    for (++p; p < mantissaEnd && text[p] == '0'; ++p) --magnitude;
  }
  if (expStart >= 0) {
    int64_t e = 0;
    int64_t q = expStart;
    bool negative = text[q] == '-';
    if (text[q] == '-' || text[q] == '+') ++q;
    // Stopping once e reaches 1000000 keeps a very long exponent from overflowing the integer.
    for (; q < end && ZIAIsDigit(text[q]) && e < 1000000; ++q) e = e * 10 + (text[q] - '0');
    magnitude += negative ? -e : e;
  }
  // The sign alone decides, because a value that is out of range lies hundreds of decimal places
  // away from 1.
  return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// A literal whose token contains "int": digits, then "int" or "uint" and a size of 8, 16, 32 or 64.
int ScanTypedInteger(const char* text, int64_t end, int64_t* pos, int64_t tokenEnd, ZIANumberLiteral* out) {
  // Works on a local position. On failure *pos is moved to the place that did not fit, and `out`
  // is filled only on success.
  int64_t p = *pos;
  int base = 10;
  if (text[p] == '0' && (At(text, end, p + 1) == 'x' || At(text, end, p + 1) == 'b')) {
    base = text[p + 1] == 'x' ? 16 : 2;
    p += 2;
    // A prefix needs at least one digit of its base, so "0xint8" fails here and does not count as
    // zero.
    if (DigitValue(At(text, end, p), base) < 0) {
      *pos = p;
      return ZIA_ERR_UNRECOGNIZED_TOKEN;
    }
  } else if (text[p] == '0') {
    base = 8;  // the leading 0 is an octal digit itself
  }
  uint64_t v = 0;  // wraps modulo 2^64: typed literals are not range-checked
  for (int d; (d = DigitValue(At(text, end, p), base)) >= 0; ++p) v = v * uint64_t(base) + uint64_t(d);

  bool isUnsigned = false;
  if (StartsWith(text, end, p, "uint", 4)) {
    isUnsigned = true;
    p += 4;
  } else if (StartsWith(text, end, p, "int", 3)) {
    p += 3;
  } else {
    *pos = p;
    return ZIA_ERR_UNRECOGNIZED_TOKEN;
  }
  int64_t sizeStart = p;
  while (p < end && ZIAIsDigit(text[p])) ++p;
  // Compares the whole digit run, so "5int328" is an unsupported size and not an int32 followed by
  // an 8.
  auto sizeIs = [&](const char* s) {
    int64_t nBytes = int64_t(std::strlen(s));
    return p - sizeStart == nBytes && StartsWith(text, end, sizeStart, s, nBytes);
  };
  ZIANumClass cls;
  if (sizeIs("8")) cls = isUnsigned ? ZIANumClass::Uint8 : ZIANumClass::Int8;
  else if (sizeIs("16")) cls = isUnsigned ? ZIANumClass::Uint16 : ZIANumClass::Int16;
  else if (sizeIs("32")) cls = isUnsigned ? ZIANumClass::Uint32 : ZIANumClass::Int32;
  else if (sizeIs("64")) cls = isUnsigned ? ZIANumClass::Uint64 : ZIANumClass::Int64;
  else {
    *pos = sizeStart;
    return ZIA_ERR_UNSUPPORTED_INT_SIZE;
  }
  // The size must end the token: "5int32x" fails with *pos at the x.
  if (p < tokenEnd) {
    *pos = p;
    return ZIA_ERR_UNRECOGNIZED_TOKEN;
  }
  out->numClass = cls;
  out->intValue = v;
  out->value = 0;
  *pos = p;
  return ZIA_OK;
}

}  // namespace

int ZIAScanNumber(const char* text, int64_t end, int64_t* pos, ZIANumberLiteral* out) {
  *out = ZIANumberLiteral{0, 0, ZIANumClass::Double, false, false};
  int64_t p = *pos;

  if (ZIAIsDigit(At(text, end, p))) {
    int64_t tokenEnd = p;
    while (tokenEnd < end && ZIAIsIdentChar(static_cast<unsigned char>(text[tokenEnd]))) ++tokenEnd;
    // This search must come before the suffix test further down, or "3int8" would be read as the
    // imaginary 3i followed by "nt8". It covers the whole identifier-like run, because hex digits
    // may stand before the "int".
    for (int64_t q = p; q + 3 <= tokenEnd; ++q) {
      if (StartsWith(text, end, q, "int", 3)) return ScanTypedInteger(text, end, pos, tokenEnd, out);
    }
  }

  const unsigned char next = At(text, end, p + 1);
  // The prefix counts only when a valid digit follows. Otherwise the decimal branch reads just the
  // 0 and leaves the "x" or "b" as the next token.
  if (At(text, end, p) == '0' && next == 'x' && HexValue(At(text, end, p + 2)) >= 0) {
    p += 2;
    out->value = ReadDigitsAsDouble(text, end, &p, 16);
  } else if (At(text, end, p) == '0' && next == 'b' && DigitValue(At(text, end, p + 2), 2) >= 0) {
    p += 2;
    out->value = ReadDigitsAsDouble(text, end, &p, 2);
  } else if (At(text, end, p) == '0' && next >= '0' && next <= '7') {
    // The leading 0 is read as an octal digit too: "017" gives 15. In "0178" the run stops before
    // the 8, which stays unread.
    out->value = ReadDigitsAsDouble(text, end, &p, 8);
  } else if (At(text, end, p) == '0' && (next == '8' || next == '9')) {
    p += 1;  // "08": the number 0; the digit after it is the next token
    out->value = 0;
  } else {
    const int64_t start = p;
    while (ZIAIsDigit(At(text, end, p))) ++p;
    // "2.*x", "2./x", "2.\x", "2.^x": the dot belongs to the operator.
    if (At(text, end, p) == '.') {
      unsigned char after = At(text, end, p + 1);
      bool operatorDot = p + 1 < end && (after == '*' || after == '/' || after == '\\' || after == '^');
      if (!operatorDot) {
        out->fractional = true;
        for (++p; ZIAIsDigit(At(text, end, p));) ++p;
      }
    }
    const int64_t mantissaEnd = p;
    int64_t expStart = -1;
    // The 'e' is consumed even without digits after it. A negative exponent marks the number as
    // fractional, while "3e2" stays eligible for the small-integer form as 300.
    if (At(text, end, p) == 'e' || At(text, end, p) == 'E') {
      ++p;
      int64_t signPos = p;
      bool negative = At(text, end, p) == '-';
      if (negative || At(text, end, p) == '+') ++p;
      if (ZIAIsDigit(At(text, end, p))) {
        expStart = signPos;
        while (ZIAIsDigit(At(text, end, p))) ++p;
      }
      // No exponent digits: an exponent of 0 (the 'e' and sign are still part of the number).
      if (negative) out->fractional = true;
    }
    out->value = DecimalValue(text, start, mantissaEnd, expStart, p);
  }

  // The order of suffixes is fixed: "3isingle" is one literal, but in "3singlei" the number ends
  // before the last i.
  if (At(text, end, p) == 'i' || At(text, end, p) == 'j') {
    out->imaginary = true;
    ++p;
  }
  if (StartsWith(text, end, p, "single", 6)) {
    out->numClass = ZIANumClass::Single;
    p += 6;
  }
  *pos = p;
  return ZIA_OK;
}

ZIANumberPush ZIANumberPushFor(const ZIANumberLiteral& lit) {
  // Value-initialised, so forms without operands leave the operand count at 0.
  ZIANumberPush push{};
  auto doubleOperand = [&](ZIAPushForm form) {
    push.form = form;
    push.nOperandUnits = 4;
    push.value = lit.value;
  };
  // Picks between a short and a wide form. 40000 does not survive as a signed 16-bit value (it
  // becomes -25536), so it takes the wide form. A uint64 with all bits set reads as -1 here and
  // fits one unit, while uint32 4294967295 does not and needs two.
  auto words = [&](ZIAPushForm narrow, ZIAPushForm wide, int nWideUnits) {
    // One unit when the value survives the round trip through a signed 16-bit unit (the interpreter
    // sign-extends it), else the low 32 or all 64 bits.
    int64_t v = static_cast<int64_t>(lit.intValue);
    if (v == static_cast<int16_t>(v)) {
      push.form = narrow;
      push.nOperandUnits = 1;
      push.operand[0] = ZIAUnit(v);
      return;
    }
    push.form = wide;
    push.nOperandUnits = nWideUnits;
    // Units go out lowest first: 70000 is 0x11170, stored as 0x1170 and then 0x0001.
    for (int i = 0; i < nWideUnits; ++i) push.operand[i] = ZIAUnit(lit.intValue >> (16 * i));
  };
  auto lowUnit = [&](ZIAPushForm form) {
    push.form = form;
    push.nOperandUnits = 1;
    push.operand[0] = ZIAUnit(lit.intValue);
  };

  switch (lit.numClass) {
    case ZIANumClass::Single:
      doubleOperand(lit.imaginary ? ZIAPushForm::ImagSingle : ZIAPushForm::Single);
      break;
    case ZIANumClass::Double:
      // The tests run from the shortest form to the longest. Zero and one are matched by value
      // even when written "0.0" or "1.0", but "2.0" is fractional and keeps the full double form,
      // unlike "2". The range test must precede the int16_t cast, which is undefined for values
      // that do not fit, infinity included.
      if (lit.value == 0) {
        push.form = ZIAPushForm::Zero;
      } else if (lit.value == 1) {
        push.form = lit.imaginary ? ZIAPushForm::ImagUnit : ZIAPushForm::One;
      } else if (!lit.fractional && lit.value >= -32768 && lit.value <= 32767 &&
                 lit.value == double(int16_t(lit.value))) {
        push.form = lit.imaginary ? ZIAPushForm::SmallImag : ZIAPushForm::SmallInt;
        push.nOperandUnits = 1;
        push.operand[0] = ZIAUnit(int16_t(lit.value));
      } else {
        doubleOperand(lit.imaginary ? ZIAPushForm::ImagDouble : ZIAPushForm::Double);
      }
      break;
    // The 8- and 16-bit classes keep the low 16 bits of the literal as they are: 300int8 puts 300
    // in the unit.
    case ZIANumClass::Int8: lowUnit(ZIAPushForm::Int8); break;
    case ZIANumClass::Uint8: lowUnit(ZIAPushForm::Uint8); break;
    case ZIANumClass::Int16: lowUnit(ZIAPushForm::Int16); break;
    case ZIANumClass::Uint16: lowUnit(ZIAPushForm::Uint16); break;
    case ZIANumClass::Int32: words(ZIAPushForm::Int32, ZIAPushForm::Int32Wide, 2); break;
    case ZIANumClass::Uint32: words(ZIAPushForm::Uint32, ZIAPushForm::Uint32Wide, 2); break;
    case ZIANumClass::Int64: words(ZIAPushForm::Int64, ZIAPushForm::Int64Wide, 4); break;
    case ZIANumClass::Uint64: words(ZIAPushForm::Uint64, ZIAPushForm::Uint64Wide, 4); break;
  }
  return push;
}

// --- Strings -------------------------------------------------------------------------------------------------

namespace {

// Bounded writer over the caller's buffer, which it does not own.
struct UnitSink {
  ZIAUnit* units;
  int64_t cap;
  int64_t n = 0;
  // Largest unit stored so far. At 255 or below, each unit fits in one byte, which is the
  // condition for ZIAPackUnitsToBytes to lose nothing.
  ZIAUnit maxUnit = 0;
  int put(uint32_t u) {
    if (n >= cap) return ZIA_ERR_CODE_OVERFLOW;
    units[n++] = ZIAUnit(u);
    if (ZIAUnit(u) > maxUnit) maxUnit = ZIAUnit(u);
    return ZIA_OK;
  }
};

// Reads up to `maxDigits` digits of `base` at `*p`; 0 when there are none.
uint32_t ReadEscapeDigits(const char* text, int64_t end, int64_t* p, int base, int maxDigits) {
  // Stops early at the first non-digit, so "\x4g" gives 4 and leaves the g as ordinary text. With
  // no digits at all the escape stores a 0 unit.
  uint32_t v = 0;
  for (int i = 0, d; i < maxDigits && (d = DigitValue(At(text, end, *p), base)) >= 0; ++i, ++*p) {
    v = v * uint32_t(base) + uint32_t(d);
  }
  return v;
}

// A \U code point: one unit, a surrogate pair, or nothing for surrogates and the noncharacters U+xFFFE/U+xFFFF
// of the supplementary planes.
int PutCodePoint(UnitSink& sink, uint32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) return ZIA_OK;
  if (cp < 0x10000) return sink.put(cp);
  if ((cp & 0xFFFF) >= 0xFFFE) return ZIA_OK;
  // Room for both halves is checked first, so a lone high surrogate is never left at the end of
  // the buffer.
  if (sink.cap - sink.n < 2) return ZIA_ERR_CODE_OVERFLOW;
  // U+1F600 minus 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits give 0xDE00.
  // The low half can use cp directly, since 0x10000 has no bits there.
  sink.put(0xD800 + ((cp - 0x10000) >> 10));
  return sink.put(0xDC00 + (cp & 0x3FF));
}

}  // namespace

// *pos must be at the opening quote, and that character alone closes the string; the other kind of
// quote is plain text. On success *pos is just past the closing quote. An unterminated string
// moves it to `end`, an unknown escape to its backslash, and a full buffer leaves it unchanged.
// `out` is set only on success, though units may already have been written.
int ZIAScanString(const char* text, int64_t end, int64_t* pos, ZIAMultibyteDecodeFn decoder, ZIAUnit* outUnits,
                  int64_t capUnits, ZIAStringLiteral* out) {
  const char quote = text[*pos];
  int64_t p = *pos + 1;
  UnitSink sink{outUnits, capUnits};
  for (;;) {
    if (p >= end) {
      *pos = end;
      return ZIA_ERR_UNTERMINATED_STRING;
    }
    const unsigned char c = static_cast<unsigned char>(text[p]);
    int rc = ZIA_OK;
    if (c == static_cast<unsigned char>(quote)) {
      // At gives 0 at the end of the text, so a quote that is the last character closes the
      // string.
      if (At(text, end, p + 1) != c) {
        ++p;
        break;
      }
      rc = sink.put(c);  // a doubled quote stands for one
      p += 2;
    } else if (c == '\\') {
      const int64_t escape = p;
      if (++p >= end) {
        *pos = end;
        return ZIA_ERR_UNTERMINATED_STRING;
      }
      const unsigned char e = static_cast<unsigned char>(text[p++]);
      switch (e) {
        case '"': case '\'': case '\\': rc = sink.put(e); break;
        case 'a': rc = sink.put(7); break;
        case 'b': rc = sink.put(8); break;
        case 'f': rc = sink.put(12); break;
        case 'n': rc = sink.put(10); break;
        case 'r': rc = sink.put(13); break;
        case 't': rc = sink.put(9); break;
        case 'v': rc = sink.put(11); break;
        case 'x': rc = sink.put(ReadEscapeDigits(text, end, &p, 16, 2)); break;
        case 'u': rc = sink.put(ReadEscapeDigits(text, end, &p, 16, 4)); break;
        case 'U': {
          uint32_t cp = ReadEscapeDigits(text, end, &p, 16, 8);
          // Eight hex digits can exceed the Unicode range, so the value is checked before it is
          // split into units.
          if (cp > 0x10FFFF) {
            *pos = escape;
            return ZIA_ERR_UNKNOWN_ESCAPE;
          }
          rc = PutCodePoint(sink, cp);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Steps back because the first octal digit was already taken as the escape character:
            // "\101" must read all three digits to give 65.
            --p;
            rc = sink.put(ReadEscapeDigits(text, end, &p, 8, 3));
          } else {
            *pos = escape;
            return ZIA_ERR_UNKNOWN_ESCAPE;
          }
      }
    } else if (c >= 0x80 && decoder) {
      ZIAUnit units[2];
      int64_t before = p;
      // The decoder advances p itself and gives the number of units. Without a decoder, bytes from
      // 0x80 up are stored one per unit by the branch below.
      int64_t n = decoder(reinterpret_cast<const unsigned char*>(text), units, &p, end);
      if (p <= before) p = before + 1;  // a decoder always consumes; never loop on one that does not
      for (int64_t i = 0; i < n && i < 2 && !rc; ++i) rc = sink.put(units[i]);
    } else {
      rc = sink.put(c);
      ++p;
    }
    if (rc) return rc;
  }
  *pos = p;
  out->nUnits = sink.n;
  out->maxUnit = sink.maxUnit;
  return ZIA_OK;
}

// Packs in place and gives the new length in units. Units 97, 98, 99 become 0x6261 and 0x0063,
// length 2; an odd count is filled with a zero byte. The caller must keep the original count,
// since the result does not show whether the last byte is padding.
int64_t ZIAPackUnitsToBytes(ZIAUnit* units, int64_t nUnits) {
  // Unit i is written from units 2i and 2i + 1, which have both been read by then.
  int64_t nPacked = (nUnits + 1) / 2;
  for (int64_t i = 0; i < nPacked; ++i) {
    ZIAUnit lo = units[2 * i];
    ZIAUnit hi = (2 * i + 1 < nUnits) ? units[2 * i + 1] : 0;
    units[i] = ZIAUnit((lo & 0xFF) | ((hi & 0xFF) << 8));
  }
  return nPacked;
}

// --- Inline data ---------------------------------------------------------------------------------------------

namespace {

// '=' gives -1 as well, so padding is told apart by the caller and cannot start a group.
inline int Base64Value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

inline int64_t SkipDataBlanks(const char* text, int64_t end, int64_t p) {
  while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
  return p;
}

}  // namespace

// Decodes groups of four characters into up to three bytes each. *pos and *nBytes change only on
// success, but outBytes may hold earlier groups when an error is returned.
int ZIAScanInlineData(const char* text, int64_t end, int64_t* pos, unsigned char* outBytes, int64_t capBytes,
                      int64_t* nBytes) {
  int kind = 0;
  int64_t p = ZIAInlineDataWord(text, end, *pos + 2, &kind);
  if (kind != 'b') return ZIA_ERR_BAD_INLINE_DATA_TYPE;
  int64_t n = 0;
  for (;;) {
    // Looks ahead with q while p stays after the last complete group, so blanks following the data
    // are left unread.
    int64_t q = SkipDataBlanks(text, end, p);
    if (q >= end || Base64Value(static_cast<unsigned char>(text[q])) < 0) break;  // no group starts here
    uint32_t bits = 0;
    int nPad = 0;
    for (int k = 0; k < 4; ++k) {
      q = SkipDataBlanks(text, end, q);
      if (q >= end) return ZIA_ERR_BAD_BASE64_DATA;
      int c = static_cast<unsigned char>(text[q++]);
      int v = Base64Value(c);
      // A digit after padding falls through to the error, so "TQ=A" is rejected. Padding is
      // accepted only in the third and fourth places.
      if (v >= 0 && nPad == 0) {
        bits = (bits << 6) | uint32_t(v);
      } else if (c == '=' && k >= 2) {
        ++nPad;
        bits <<= 6;
      } else {
        return ZIA_ERR_BAD_BASE64_DATA;  // a group cut short, or data after its padding
      }
    }
    // Padding shifts in zero bits to keep the group at 24 bits, and the bytes are taken from the
    // top: "TWFu" gives 0x4D6177 and three bytes, "TQ==" gives 0x4D0000 and only the first.
    int nOut = 3 - nPad;
    if (capBytes - n < nOut) return ZIA_ERR_CODE_OVERFLOW;
    for (int i = 0; i < nOut; ++i) outBytes[n++] = static_cast<unsigned char>(bits >> (16 - 8 * i));
    p = q;
    if (nPad) break;  // padding ends the data
  }
  *pos = p;
  *nBytes = n;
  return ZIA_OK;
}
