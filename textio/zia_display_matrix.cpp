// Rows of double, single and integer matrices in the display styles.
#include <cmath>
#include "engine/ziu.h"
#include "textio/zia_display.h"

namespace {

// Integer with magnitude below limit; NaN and infinities are not.
bool IsSmallInteger(double v, double limit) { return std::fabs(v) < limit && v == std::floor(v); }

// One sign character per element: "+", "-", "I" for a nonzero (or NaN) imaginary part, else " ".
char SignChar(double re, const double* im) {
  // The real part decides first: 2-5i gives '+', 0+5i gives 'I'. A NaN real part fails both
  // comparisons and falls through to the imaginary test.
  if (re > 0) return '+';
  if (re < 0) return '-';
  if (im && (*im != 0 || std::isnan(*im))) return 'I';
  return ' ';
}

// Moves the text written since start to the right end of a field of width characters.
void RightAlign(ZIADisplayOut* out, int64_t start, int64_t width) {
  // Text of 9 characters in a field of 15 moves 6 places; the ranges can overlap, hence memmove.
  // Text already wider than the field is not cut, and without room for the fill it stays where it
  // is.
  const int64_t length = out->pos - start, fill = width - length;
  if (fill <= 0 || out->pos + fill > out->cap - 1) return;
  std::memmove(out->buf + start + fill, out->buf + start, size_t(length));
  std::memset(out->buf + start, ' ', size_t(fill));
  out->pos += fill;
}

// Room for one element: in the inline form (a collection summary) a buffer too small only cuts the text.
int ElementRoom(ZIADisplayOut* out, int64_t nBytes, bool line) {
  // Only the overflow code is forgiven; a write error or an abort from the flush inside the
  // reserve still stops the display.
  const int code = ZIADisplayReserve(out, nBytes);
  return code == ZIA_ERR_DATA_OVERFLOW && !line ? ZIA_OK : code;
}

int64_t ElementBytes(const ZIAContext* ctx) { return 2 * int64_t(ZIADisplayDigits(ctx)) + 100; }

void AppendIntegerStyle(ZIADisplayOut* out, char style, double value, int width) {
  // Fractions are cut toward zero, so -2.7 in style 'd' shows -2. For the binary, octal and
  // hexadecimal styles a negative value becomes its 64-bit two's complement pattern.
  const int64_t v = ZIATruncToIntSaturated(value);
  switch (style) {
    case 'b': ZIUAppendBinary64(out->buf, &out->pos, uint64_t(v), width, false, true, 1, out->cap); break;
    case 'o': ZIUAppendOctal64(out->buf, &out->pos, uint64_t(v), width, false, true, 1, out->cap); break;
    case 'x': ZIUAppendHexa64(out->buf, &out->pos, uint64_t(v), width, false, false, true, 1, out->cap); break;
    default:
      ZIUAppendDecimal64(out->buf, &out->pos, v, style == 'u', width, false, false, false, 1, out->cap);
  }
}

bool IsIntegerStyle(char style) {
  return style == 'b' || style == 'd' || style == 'o' || style == 'u' || style == 'x';
}

}  // namespace

// Works in two passes: the first settles one tolerance or digit count for the whole matrix, the
// second writes the elements row by row in that common format.
int DisplayMatrix(ZIADisplayOut* out, int64_t rows, int64_t cols, const double* re, const double* im) {
  ZIAContext* ctx = out->ctx;
  if (rows <= 0 || cols <= 0) {
    ZIADisplayPut(out, " []");
    return ZIADisplayEndLine(out);
  }
  const int64_t n = rows * cols;
  char style = char(ctx->dispLetter);
  const char unit = char(ctx->dispImag);
  int digits = ZIADisplayDigits(ctx);
  double tol = 0;
  if (style == '/') {
    // The tolerance comes from the sum over the whole matrix: 1000 and 0.5 give about 0.001,
    // applied to both, so small elements next to large ones get coarser fractions.
    for (int64_t i = 0; i < n; ++i) tol += std::fabs(re[i]) + (im ? std::fabs(im[i]) : 0);
    tol *= 1e-6;
  } else if (style == 'f') {
    bool integers = true;
    // One fraction, NaN, infinity or magnitude of 1e7 or more is enough to keep the display digits
    // for every element. With digits at 0 the fields used below shrink as well, to 5 characters,
    // or 8 for complex numbers.
    for (int64_t i = 0; i < n && integers; ++i)
      integers = IsSmallInteger(re[i], 1e7) && (!im || IsSmallInteger(im[i], 1e7));
    if (integers) digits = 0;
  } else if (style == 'F') {
    style = 'f';
  }
  const int64_t need = ElementBytes(ctx);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t i = r * cols + c;
      int code = ZIADisplayReserve(out, need);
      if (code) return code;
      if (style == '+') {
        ZIUAppendChar(out->buf, &out->pos, SignChar(re[i], im ? im + i : nullptr), 1, out->cap - 1);
      } else if (style == '/') {
        ZIAAppendRational(out->buf, &out->pos, re[i], im ? im[i] : 0, tol, true, unit, out->cap);
        ZIADisplayPut(out, " ");
      } else {
        ZIADisplayPut(out, " ");
        if (IsIntegerStyle(style))
          AppendIntegerStyle(out, style, re[i], digits + 5);
        else if (im)
          ZIUAppendComplex(out->buf, &out->pos, digits, style, 2 * digits + 8, false, re[i], im[i], false, unit,
                           false, false, false, out->cap);
        else
          ZIUAppendReal(out->buf, &out->pos, digits, style, digits + 5, false, re[i], false, false, false, false,
                        false, out->cap);
      }
      if ((code = ZIADisplayFlushIfFull(out))) return code;
    }
    const int code = ZIADisplayEndLine(out);
    if (code) return code;
  }
  return ZIA_OK;
}

int DisplaySingleMatrix(ZIADisplayOut* out, int64_t rows, int64_t cols, const float* re, const float* im,
                        bool typeSuffix, bool line) {
  ZIAContext* ctx = out->ctx;
  if (rows <= 0 || cols <= 0) {
    ZIADisplayPut(out, line ? " []" : "[]");
    return line ? ZIADisplayEndLine(out) : ZIA_OK;
  }
  const int64_t n = rows * cols;
  char style = char(ctx->dispLetter);
  const char unit = char(ctx->dispImag);
  int digits = ZIADisplayDigits(ctx);
  double tol = 0;
  if (style == '/') {
    for (int64_t i = 0; i < n; ++i) tol += std::fabs(double(re[i])) + (im ? std::fabs(double(im[i])) : 0);
    tol *= 1e-6;
  } else if (style == 'F') {
    style = 'f';
  } else {
    bool integers = true;
    for (int64_t i = 0; i < n && integers; ++i)
      integers = IsSmallInteger(re[i], 100000) && (!im || IsSmallInteger(im[i], 100000));
    if (integers) digits = 0;
  }
  // A single holds about seven significant decimal digits; more would mostly show conversion
  // noise. The field of a real number is therefore 12 characters at most.
  if (digits > 7) digits = 7;
  const int64_t need = ElementBytes(ctx);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t i = r * cols + c;
      const double vre = re[i], vim = im ? double(im[i]) : 0;
      int code = ElementRoom(out, need, line);
      if (code) return code;
      if (style == '+') {
        ZIUAppendChar(out->buf, &out->pos, SignChar(vre, im ? &vim : nullptr), 1, out->cap - 1);
      } else if (style == '/') {
        ZIAAppendRationalSingle(out->buf, &out->pos, vre, vim, tol, unit, out->cap);
        ZIADisplayPut(out, " ");
      } else {
        if (line) ZIADisplayPut(out, " ");
        // Taken after the separating space, so that the space is not counted in the field. The
        // complex number is written without padding first and then shifted: 7 digits give a field
        // of 22.
        const int64_t start = out->pos;
        if (im) {
          ZIUAppendComplex(out->buf, &out->pos, digits, style, 0, true, vre, vim, false, unit, false, false, false,
                           out->cap);
          if (line) RightAlign(out, start, 2 * digits + 8);
        } else {
          ZIUAppendReal(out->buf, &out->pos, digits, style, line ? digits + 5 : 0, false, vre, false, false, false,
                        false, false, out->cap);
        }
      }
      if (typeSuffix) ZIADisplayPut(out, im ? " (single)" : "single");
      if (line && (code = ZIADisplayFlushIfFull(out))) return code;
    }
    if (line) {
      const int code = ZIADisplayEndLine(out);
      if (code) return code;
    }
  }
  return ZIA_OK;
}

int DisplayIntMatrix(ZIADisplayOut* out, int64_t widthBytes, bool isUnsigned, int64_t rows, int64_t cols,
                     const void* data, bool typeSuffix, bool line, bool plus) {
  if (rows <= 0 || cols <= 0) {
    ZIADisplayPut(out, line ? " []" : "[]");
    return line ? ZIADisplayEndLine(out) : ZIA_OK;
  }
  const char style = char(out->ctx->dispLetter);
  const int w = int(widthBytes), bits = 8 * w;
  // Signed types get one more place for the minus sign: int8 has 5, one more than the four
  // characters of -128, and uint8 has 4 for up to three digits.
  const int decimalWidth = !line ? 0 : (w == 1 ? 4 : w == 2 ? 6 : w == 4 ? 11 : 21) + (isUnsigned ? 0 : 1);
  // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
  const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const auto* bytes = static_cast<const unsigned char*>(data);
  char suffix[8];
  int64_t suffixLength = 0;
  ZIUAppendString(suffix, &suffixLength, isUnsigned ? "uint" : "int", sizeof suffix);
  ZIUAppendDecimal64(suffix, &suffixLength, bits, false, 0, false, false, false, 1, sizeof suffix);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      // The longest field is 64-bit binary at 8 * 8 + 3 = 67 characters; with a suffix such as
      // uint64 it still fits in 100.
      int code = ElementRoom(out, 100, line);
      if (code) return code;
      uint64_t raw = 0;
      std::memcpy(&raw, bytes + (r * cols + c) * w, size_t(w));  // little-endian: the low bytes
      raw &= mask;
      const bool negative = !isUnsigned && (raw >> (bits - 1)) != 0;
      // Sign extension by hand: the int8 byte 0xFE is 254 in raw, bit 7 is set, and filling the
      // bits above the mask gives -2.
      const int64_t value = negative && bits < 64 ? int64_t(raw | ~mask) : int64_t(raw);
      if (plus) {
        ZIUAppendChar(out->buf, &out->pos, negative ? '-' : raw != 0 ? '+' : ' ', 1, out->cap - 1);
      } else if (style == 'x') {
        // The bit styles take raw, not value, so int8 -2 shows two hexadecimal digits and not
        // sixteen. The octal width below rounds up: 8 bits need (8 + 2) / 3 = 3 digits, plus 2 for
        // spacing.
        ZIUAppendHexa64(out->buf, &out->pos, raw, 2 * w + 3, false, false, true, 1, out->cap);
      } else if (style == 'o') {
        ZIUAppendOctal64(out->buf, &out->pos, raw, (8 * w + 2) / 3 + 2, false, true, 1, out->cap);
      } else if (style == 'b') {
        ZIUAppendBinary64(out->buf, &out->pos, raw, 8 * w + 3, false, true, 1, out->cap);
      } else {
        // A uint64 with its top bit set sits in value as a negative number, so isUnsigned has to
        // go along.
        ZIUAppendDecimal64(out->buf, &out->pos, value, isUnsigned, decimalWidth, false, false, false, 1, out->cap);
      }
      if (typeSuffix) ZIADisplayPutText(out, suffix, suffixLength);
      if (line && (code = ZIADisplayFlushIfFull(out))) return code;
    }
    if (line) {
      const int code = ZIADisplayEndLine(out);
      if (code) return code;
    }
  }
  return ZIA_OK;
}
