// mathml and mathmlpoly: numbers, matrices and polynomials written as MathML into the reservation of the
// result string, which takes all the free data stack.
#include "textio/zia_mathml.h"
#include <cmath>
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/ziu.h"

namespace {

constexpr int64_t kNumberBytes = 20;  // scratch of one formatted number
constexpr int kMaxPrecision = 2000;   // the formatter is exact from there on
constexpr int64_t kDefaultMaxDim = 100;

constexpr char kPlus[] = "<mo>+</mo>";
constexpr char kMinus[] = "<mo>-</mo>";
constexpr char kImaginary[] = "<mi>&ImaginaryI;</mi>";
constexpr char kTimes[] = "<mo>&it;</mo>";

// A view of the caller's buffer that owns nothing. pos is a pointer, so the writers below, which
// build an Out of their own over the same three values, and the direct ZIU calls beside them move
// one shared position.
struct Out {
  char* buffer;
  int64_t capacity;
  int64_t* pos;
  void Put(const char* text) const { ZIUAppendString(buffer, pos, text, capacity); }
  void Put(const char* text, int64_t length) const { ZIUAppendText(buffer, pos, text, length, capacity); }
  void Sign(bool plus) const { Put(plus ? kPlus : kMinus); }
  // A full buffer may have cut the text: the appends keep the last byte free.
  bool Full() const { return *pos >= capacity - 1; }
};

bool IsText(const char* text, int64_t length, const char* literal) {
  return ZIUAreStringsEqual(text, length, literal, ZIUStringLength(literal), false);
}

// "<mn>5</mn>" or "<mrow><mo>-</mo><mn>5</mn></mrow>" for the exponent digits "5" or "-5".
void PutExponent(const Out& out, const char* exponent, int64_t length) {
  const bool negative = length > 0 && exponent[0] == '-';
  out.Put(negative ? "<mrow><mo>-</mo><mn>" : "<mn>");
  // negative counts as 0 or 1 here: for "-5" the text starts one byte later and is one byte
  // shorter, so only "5" lands in the number element, after the operator.
  out.Put(exponent + negative, length - negative);
  out.Put(negative ? "</mn></mrow>" : "</mn>");
}

// Text of a character array as UTF-8; with escape, the XML delimiters as references.
void PutUnits(const Out& out, const ZIAUnit* units, int64_t n, bool escape) {
  for (int64_t i = 0; i < n;) {
    const ZIAUnit u = units[i];
    // Without escape the markup in the text goes out as it is; mathmlpoly relies on this for a
    // variable that is itself MathML.
    if (escape && (u == '<' || u == '>' || u == '&')) {
      out.Put(u == '<' ? "&lt;" : u == '>' ? "&gt;" : "&amp;");
      ++i;
      continue;
    }
    // The append tells how many units it used, and the loop moves on by that count because one
    // character can take more than one unit.
    const int used = ZIUAppendUtf(out.buffer, out.pos, units + i, n - i, out.capacity, true);
    if (used == 0) return;  // no room: the caller finds the buffer full
    i += used;
  }
}

// Ends a row whose reservation lies on top of its nArgs arguments. A failure drops the reservation
// alone, so the arguments remain on the stack; success turns it into the string and removes the
// arguments beneath. nArgs has to include a trailing logical, which is why the callers pass n and
// not positional.
int Finish(ZIAContext* ctx, const Out& out, int64_t nArgs) {
  // The appends cut without an error code, so the position is the sign that text may be missing.
  // Testing it before the string is completed keeps a truncated result from being returned.
  if (out.Full()) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  if (int code = ZIA_EndPushUtf8String(ctx, *out.pos)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, nArgs);
}

// The optional trailing logical argument: withMath, taken off the positional count.
int TakeWithMath(ZIAContext* ctx, int64_t* n, bool* withMath) {
  *withMath = true;
  // A lone argument is the input itself, even when it is logical. Depth 0 is the last positional
  // argument only once the named pairs are gone, so this has to run after DecodeFormatNamedArgs.
  if (*n < 2 || !ZIA_IsLogicalArray(ctx, 0)) return ZIA_OK;
  uint8_t truth = 1;
  if (int code = ZIA_GetBoolean(ctx, 0, &truth)) return code;
  *withMath = truth != 0;
  --*n;  // stays on the stack, removed with the arguments
  return ZIA_OK;
}

// The arguments both rows share: the named Format and NPrec (removed from n), no other named argument, at
// least one input of the given types ("$" first, which passes over named arguments), and a trailing logical
// that turns the math element off (removed from positional, which is the count of the rest). Every check
// comes before anything is removed: a refusal leaves the arguments for the interpreter's fallback.
int DecodeRowArgs(ZIAContext* ctx, const char* types, int64_t* n, char* format, int* precision,
                  int64_t* positional, bool* withMath) {
  const int64_t named = ZIA_CountNamedArguments(ctx, *n);
  // A named argument takes two objects, key and value. With one pair among three objects, 3 - 2
  // leaves one input; a pair alone leaves none and is refused.
  if (*n - 2 * named < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, *n, types)) return code;
  if (int code = DecodeFormatNamedArgs(ctx, n, format, precision)) return code;
  *positional = *n;
  return TakeWithMath(ctx, positional, withMath);
}

}  // namespace

int DecodeFormatNamedArgs(ZIAContext* ctx, int64_t* n, char* format, int* precision) {
  *format = 'g';
  *precision = 4;
  const int64_t formatKey = ZIA_FindKey(ctx, "Format", -1), precisionKey = ZIA_FindKey(ctx, "NPrec", -1);
  // The depth found is that of the value, with its key one deeper, and is negative when the name
  // is absent. A repeated name fails the count below too: two Format pairs count 2 against 1
  // found.
  const int64_t formatDepth = ZIA_FindNamedArgument(ctx, *n, formatKey);
  const int64_t precisionDepth = ZIA_FindNamedArgument(ctx, *n, precisionKey);
  // Both values and the absence of other names are checked before either pair is removed.
  if (ZIA_CountNamedArguments(ctx, *n) > (formatDepth >= 0) + (precisionDepth >= 0)) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  // Held in a local until the precision has been accepted, so a refused NPrec leaves the caller
  // with the default format.
  char letter = 'g';
  if (formatDepth >= 0) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    if (!ZIA_IsCharArray(ctx, formatDepth) || ZIA_GetWString(ctx, formatDepth, &units, &length) != ZIA_OK ||
        length != 1)
      return ZIA_ERR_WRONG_TYPE;
    // Letters the formatter does not know write general numbers without fraction digits.
    letter = units[0] >= 'A' && units[0] <= 'Z' ? char(units[0] - 'A' + 'a') : units[0] < 0x80 ? char(units[0]) : '?';
  }
  // A refused precision leaves the arguments as they were; the format pair, checked, goes after it.
  if (precisionDepth >= 0) {
    int64_t value = 0;
    if (int code = ZIA_PopIntNamedArgument(ctx, n, precisionKey, true, &value)) return code;
    *precision = value > kMaxPrecision ? kMaxPrecision : int(value);
  }
  if (formatDepth >= 0) {
    // The depth is looked up again because taking out the precision pair may have moved this one.
    // With Format's value at depth 2 and NPrec's at 0, Format's value is at 0 by now.
    ZIA_RemoveObjects(ctx, ZIA_FindNamedArgument(ctx, *n, formatKey), 2);
    *n -= 2;
    *format = letter;
  }
  return ZIA_OK;
}

// Formats x once into scratch text, splits that text at 'e' and picks the markup from the two
// parts: a plain number, a bare power of ten, or a mantissa times a power of ten. The exponent
// forms group a negative number even with inSum; the sums in this code write the operator
// themselves and pass the magnitude.
int writeReal(char* buffer, int64_t capacity, int64_t* pos, char format, int precision, bool inSum, double x) {
  const Out out{buffer, capacity, pos};
  // Infinity is written as a character reference and never reaches the formatter. A NaN is not
  // caught here and goes on as formatted text.
  if (std::isinf(x)) {
    if (x > 0)
      out.Put("<mn>&#x221E;</mn>");
    else
      out.Put(inSum ? "<mo>-</mo><mn>&#x221E;</mn>" : "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>");
    return 0;
  }
  char text[kNumberBytes];
  int64_t length = 0;
  ZIUAppendReal(text, &length, precision, format, 0, false, x, false, false, false, false, false, kNumberBytes);
  int64_t mantissaLength = 0;
  while (mantissaLength < length && text[mantissaLength] != 'e') ++mantissaLength;
  const char* exponent = text + mantissaLength + 1;
  // Without an 'e' the mantissa is the whole text and this gives -1, which the next test turns
  // into 0; exponent then points beyond the text and is not read. For "2.5e-3" the parts are "2.5"
  // and "-3".
  int64_t exponentLength = length - mantissaLength - 1;
  if (exponentLength < 0 || IsText(exponent, exponentLength, "0")) exponentLength = 0;
  // Taken from the text and not from x, so the sign agrees with the digits written. The answer 1
  // rests on the text in the same way: a value that rounds to "1" counts as 1.
  const bool negative = mantissaLength > 0 && text[0] == '-';
  if (exponentLength == 0) {
    if (negative) {
      out.Put(inSum ? "<mo>-</mo><mn>" : "<mrow><mo>-</mo><mn>");
      out.Put(text + 1, mantissaLength - 1);
      out.Put(inSum ? "</mn>" : "</mn></mrow>");
    } else {
      out.Put("<mn>");
      out.Put(text, mantissaLength);
      out.Put("</mn>");
    }
    // "1e0" is written as 1 too.
    return IsText(text, mantissaLength, "1") || IsText(text, mantissaLength, "-1") ? 1 : 0;
  }
  // A mantissa of 1 is dropped: "-1e5" becomes a minus and 10 raised to 5. The answer is 0 because
  // the power must stay when mathmlpoly uses it as a coefficient.
  if (IsText(text, mantissaLength, "1") || IsText(text, mantissaLength, "-1")) {
    out.Put(negative ? "<mrow><mo>-</mo><msup><mn>10</mn>" : "<msup><mn>10</mn>");
    PutExponent(out, exponent, exponentLength);
    out.Put(negative ? "</msup></mrow>" : "</msup>");
    return 0;
  }
  out.Put(negative ? "<mrow><mo>-</mo><mn>" : "<mrow><mn>");
  out.Put(text + negative, mantissaLength - negative);
  out.Put("</mn><mo>&CenterDot;</mo><msup><mn>10</mn>");
  PutExponent(out, exponent, exponentLength);
  out.Put("</msup></mrow>");
  return 0;
}

// Splits on which parts are zero, then on inSum. In a sum the sign goes out first as an operator
// and writeReal gets the magnitude, since a signed value would show its minus twice. Outside a sum
// the number is grouped in its own mrow where it has several parts.
int writeComplex(char* buffer, int64_t capacity, int64_t* pos, char format, int precision, bool inSum, double re,
                 double im) {
  const Out out{buffer, capacity, pos};
  if (im == 0) {
    if (!inSum) return writeReal(buffer, capacity, pos, format, precision, false, re);
    // A zero term adds nothing to a sum, not even an operator.
    if (re == 0) return 0;
    out.Sign(re > 0);
    return writeReal(buffer, capacity, pos, format, precision, true, std::fabs(re));
  }
  if (re == 0) {
    // An imaginary part of exactly 1 or -1 is written without its digit. The value is compared
    // here, not its rounded text, so a near 1 keeps its number.
    if (im == 1) {
      if (inSum) out.Put(kPlus);
      out.Put(kImaginary);
    } else if (im == -1) {
      out.Put(inSum ? "<mo>-</mo><mi>&ImaginaryI;</mi>" : "<mrow><mo>-</mo><mi>&ImaginaryI;</mi></mrow>");
    } else if (inSum) {
      out.Sign(im > 0);
      writeReal(buffer, capacity, pos, format, precision, true, std::fabs(im));
      out.Put(kTimes);
      out.Put(kImaginary);
    } else {
      out.Put("<mrow>");
      writeReal(buffer, capacity, pos, format, precision, false, im);
      out.Put("<mo>&it;</mo><mi>&ImaginaryI;</mi></mrow>");
    }
    return 0;
  }
  if (inSum) {
    out.Sign(!(re < 0));
    writeReal(buffer, capacity, pos, format, precision, true, std::fabs(re));
  } else {
    out.Put("<mrow>");
    writeReal(buffer, capacity, pos, format, precision, false, re);
  }
  // The negated test gives a NaN part a plus. For 3 - 2i outside a sum the order is mrow, 3,
  // minus, 2, invisible times, i, end of mrow.
  out.Sign(!(im < 0));
  if (std::fabs(im) == 1) {
    out.Put(kImaginary);
  } else {
    writeReal(buffer, capacity, pos, format, precision, inSum, std::fabs(im));
    out.Put(kTimes);
    out.Put(kImaginary);
  }
  if (!inSum) out.Put("</mrow>");
  return 0;
}

int ZIAMathML(ZIAContext* ctx, int64_t depth, bool withMath, char format, int precision, int64_t maxDim,
              char* buffer, int64_t capacity, int64_t* pos) {
  if (!ZIA_IsMatrix(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
  const Out out{buffer, capacity, pos};
  auto element = [&](int64_t k) {
    if (im)
      writeComplex(buffer, capacity, pos, format, precision, false, ZIALoadDouble(re + k), ZIALoadDouble(im + k));
    else
      writeReal(buffer, capacity, pos, format, precision, false, ZIALoadDouble(re + k));
  };
  if (withMath) out.Put("<math>\n");
  // The order of these cases matters: a single element is written even when maxDim is 0, and an
  // empty matrix of 0 by 200 gives bare brackets instead of a size text.
  if (rows * cols == 1) {
    element(0);
  } else if (rows * cols == 0) {
    out.Put("<mrow>\n <mo>[</mo>\n <mo>]</mo>\n </mrow>");
  } else if (rows > maxDim || cols > maxDim) {
    out.Put("<mrow>\n <mo>[</mo>\n <mtext>");
    ZIUAppendDecimal64(buffer, pos, rows, false, 0, true, false, false, 1, capacity);
    out.Put("x");
    ZIUAppendDecimal64(buffer, pos, cols, false, 0, true, false, false, 1, capacity);
    out.Put(" matrix</mtext>\n <mo>]</mo>\n</mrow>");
  } else {
    out.Put("<mfenced open=\"[\" close=\"]\">\n <mtable>\n");
    for (int64_t r = 0; r < rows; ++r) {
      out.Put("  <mtr>\n");
      for (int64_t c = 0; c < cols; ++c) {
        out.Put("   <mtd>");
        element(r * cols + c);  // row-major storage
        out.Put("</mtd>\n");
      }
      out.Put("  </mtr>\n");
    }
    out.Put(" </mtable>\n</mfenced>");
  }
  if (withMath) out.Put("\n</math>");
  // The terminator is not counted in *pos, so the length that goes to Finish covers the markup
  // alone.
  if (*pos < capacity) buffer[*pos] = 0;
  return ZIA_OK;
}

int XF_mathml(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  // n counts the objects still on the stack without the named pairs; positional also leaves out a
  // trailing logical. Their difference is the depth of the last positional argument not yet read.
  int64_t n = nIn, positional = 0;
  char format = 'g';
  int precision = 4;
  bool withMath = true;
  if (int code = DecodeRowArgs(ctx, "$C*", &n, &format, &precision, &positional, &withMath)) return code;
  int64_t maxDim = kDefaultMaxDim;
  if (positional >= 2) {
    // For mathml(x, 50, false) n is 3 and positional 2, so 50 is at depth 1; without the logical
    // both are 2 and it is at depth 0.
    const int64_t depth = n - positional;  // the last positional argument left
    if (ZIA_IsCharArray(ctx, depth) || ZIA_IsLogicalArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
    if (int code = ZIA_GetInt(ctx, depth, true, &maxDim)) return code;
    --positional;
  }
  if (positional >= 2) return ZIA_ERR_TOO_MANY_INPUTS;

  // -1 asks for all the free space; the call puts the size it granted in its place.
  int64_t capacity = -1;
  char* buffer = nullptr;
  if (int code = ZIA_BeginPushUtf8String(ctx, &capacity, &buffer)) return code;
  int64_t pos = 0;
  // x is the deepest argument, one deeper for the reservation.
  if (int code = ZIAMathML(ctx, n, withMath, format, precision, maxDim, buffer, capacity, &pos)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code == ZIA_ERR_WRONG_ARG_TYPE ? ZIA_ERR_WRONG_TYPE : code;
  }
  return Finish(ctx, Out{buffer, capacity, &pos}, n);
}

// Reads the optional arguments from the last one back, checks them before reserving the result,
// then writes one term per nonzero coefficient. A refusal up to the reservation therefore has
// nothing to take off the stack.
int XF_mathmlpoly(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  int64_t n = nIn, positional = 0;
  char format = 'g';
  int precision = 4;
  bool withMath = true;
  if (int code = DecodeRowArgs(ctx, nullptr, &n, &format, &precision, &positional, &withMath)) return code;
  // Depths before the result's reservation; -1 for an argument not given.
  int64_t powersDepth = -1, variableDepth = -1;
  // The depth uses the count before the decrement. For (c, "t", p) n and positional are 3: p is at
  // depth 0, then "t" at 1, and c remains at n - 1 = 2. A matrix in second place is taken as
  // powers, so the variable may be left out.
  if (positional >= 2 && ZIA_IsMatrix(ctx, n - positional)) powersDepth = n - positional--;
  if (positional >= 2) {
    variableDepth = n - positional--;
    if (!ZIA_IsCharArray(ctx, variableDepth)) return ZIA_ERR_WRONG_TYPE;
  }
  if (positional >= 2) return ZIA_ERR_TOO_MANY_INPUTS;
  const int64_t coefficientDepth = n - 1;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (!ZIA_IsMatrix(ctx, coefficientDepth) || ZIA_GetMatrix(ctx, coefficientDepth, &rows, &cols, &re, &im) ||
      (rows > 1 && cols > 1))
    return ZIA_ERR_WRONG_TYPE;
  const int64_t count = rows * cols;
  if (powersDepth >= 0) {
    int64_t pRows = 0, pCols = 0;
    double *pRe = nullptr, *pIm = nullptr;
    if (ZIA_GetMatrix(ctx, powersDepth, &pRows, &pCols, &pRe, &pIm) || pIm) return ZIA_ERR_WRONG_TYPE;
    // Only the number of elements has to agree: a row of coefficients may go with a column of
    // powers.
    if (pRows * pCols != count) return ZIA_ERR_INCOMP_SIZE;
  }

  int64_t capacity = -1;
  char* buffer = nullptr;
  if (int code = ZIA_BeginPushUtf8String(ctx, &capacity, &buffer)) return code;
  // Every argument is one deeper now; the readers' pointers are taken again after the push.
  ZIA_GetMatrix(ctx, coefficientDepth + 1, &rows, &cols, &re, &im);
  double* powers = nullptr;
  if (powersDepth >= 0) {
    int64_t pRows = 0, pCols = 0;
    ZIA_GetMatrix(ctx, powersDepth + 1, &pRows, &pCols, &powers, nullptr);
  }
  ZIAUnit* variable = nullptr;
  int64_t variableLength = 0;
  static const ZIAUnit kX[] = {'x'};
  if (variableDepth >= 0) {
    ZIA_GetWString(ctx, variableDepth + 1, &variable, &variableLength);
  } else {
    // The cast only fits the reader's pointer type; PutUnits takes the units as const and does not
    // write to them.
    variable = const_cast<ZIAUnit*>(kX);
    variableLength = 1;
  }
  // A variable that starts with '<' is taken as finished markup: it is written unescaped and
  // without an identifier element around it.
  const bool variableIsMathML = variableLength > 0 && variable[0] == '<';

  int64_t pos = 0;
  const Out out{buffer, capacity, &pos};
  if (withMath) out.Put("<math>\n");
  bool first = true;
  for (int64_t k = 0; k < count; ++k) {
    const double cRe = ZIALoadDouble(re + k);
    const double cIm = im ? ZIALoadDouble(im + k) : 0.0;
    // Skipped before first is cleared, so leading zeros neither open the row nor put an operator
    // before the first term written.
    if (cRe == 0 && cIm == 0) continue;
    if (first) out.Put("<mrow>");
    const bool inSum = !first;
    first = false;
    // Without given powers the coefficients run from the highest power down: for 2, 0, 5 the
    // powers are 2, 1, 0, which gives 2x^2 + 5.
    const double power = powers ? ZIALoadDouble(powers + k) : double(count - 1 - k);
    if (power == 0) {
      // The constant term ignores the answer of the writer: with no variable behind it, a 1 must
      // stay visible.
      writeComplex(buffer, capacity, &pos, format, precision, inSum, cRe, cIm);
      continue;
    }
    if (cIm != 0 && cRe != 0) {
      if (inSum) out.Put(kPlus);
      out.Put("<mrow><mo>(</mo>");
      // The parentheses start a fresh group, so inSum is false here and the joining plus has
      // already been written outside them.
      writeComplex(buffer, capacity, &pos, format, precision, false, cRe, cIm);
      out.Put("<mo>)</mo></mrow>");
      out.Put(kTimes);
    } else if (cIm != 0) {
      writeComplex(buffer, capacity, &pos, format, precision, inSum, 0, cIm);
      out.Put(kTimes);
    } else {
      // The coefficient is written first and taken back if its text proves to be 1 or -1, since
      // only writeReal knows how it rounds. Rewinding also removes the operator, so the sign is
      // written again; a leading positive term gets none.
      const int64_t mark = pos;
      int one = 0;
      if (inSum) {
        out.Sign(cRe > 0);
        one = writeReal(buffer, capacity, &pos, format, precision, true, std::fabs(cRe));
      } else {
        one = writeReal(buffer, capacity, &pos, format, precision, false, cRe);
      }
      if (one) {
        pos = mark;  // a coefficient of 1 or -1 is left out, its sign kept
        if (inSum || cRe < 0) out.Sign(cRe > 0);
      } else {
        out.Put(kTimes);
      }
    }
    // Given powers such as -1 or 0.5 are raised too, and only 1 is left bare. The default powers
    // are whole and positive here, so 2 is the first one raised.
    const bool raised = powers ? power != 1 : power >= 2;
    if (raised) out.Put("<msup>");
    if (variableIsMathML) {
      PutUnits(out, variable, variableLength, false);
    } else {
      out.Put("<mi>");
      PutUnits(out, variable, variableLength, true);
      out.Put("</mi>");
    }
    if (raised) {
      // Format and NPrec govern the coefficients only; exponents are written in the general style
      // with a precision of their own.
      writeReal(buffer, capacity, &pos, 'g', powers ? 9 : 0, false, power);
      out.Put("</msup>");
    }
  }
  // first is still set when no term was written, so no row was opened and a plain 0 stands for the
  // polynomial; this covers an empty coefficient array as well.
  out.Put(first ? "<mn>0</mn>" : "</mrow>");
  if (withMath) out.Put("\n</math>");
  return Finish(ctx, out, n);
}
