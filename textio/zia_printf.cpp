// The printf engine (LLSprintf, its argument cursor) and the sprintf and fprintf built-ins.
#include "textio/zia_printf.h"
#include <cmath>
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/ziu.h"

namespace {

constexpr int64_t kDefaultPrecision = 4;
constexpr int64_t kMaxDefaultPrecision = 255;
constexpr int64_t kMaxField = 100000000;  // widths and precisions are capped here
constexpr int64_t kNoLimit = INT64_MAX;
// Units kept free behind a formatted number: the ZIU formatters cut their text a few bytes before the end of
// their buffer, so a number that comes this close to the capacity may have been cut.
constexpr int64_t kNumberMargin = 8;
// A conversion found no element: the text ends here, without error.
constexpr int kEndText = -1;

constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// x rounded half up: floor(x + 0.5) without its rounding error just below .5.
double RoundHalfUp(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: already an integer, or not finite
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1.0 : f;
}

// Integer form of a floating value: rounded half up and saturated; NaN gives 0.
int64_t RoundToInt64(double x) { return ZIATruncToIntSaturated(RoundHalfUp(x)); }

// Low 16 bits of a value truncated towards zero; NaN and infinities give 0.
ZIAUnit TruncatedCode(double x) {
  if (!std::isfinite(x)) return 0;
  double m = std::fmod(std::trunc(x), 65536.0);
  if (m < 0) m += 65536.0;
  return ZIAUnit(m);
}

bool IsAsciiLetter(ZIAUnit u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }

bool IsFloatType(int64_t type) {
  return type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE || type == ZIA_ELEM_SINGLE ||
         type == ZIA_ELEM_COMPLEX_SINGLE;
}

// Element k of the current argument (real part).
void LoadElement(const LLSCursor& cur, int64_t k, LLSNumber* out) {
  const auto* bytes = static_cast<const unsigned char*>(cur.data);
  out->exact64 = false;
  out->isUnsigned = false;
  if (cur.elementType == ZIA_ELEM_DOUBLE || cur.elementType == ZIA_ELEM_COMPLEX_DOUBLE) {
    out->real = ZIALoadDouble(bytes + 8 * k);
  } else if (cur.elementType == ZIA_ELEM_SINGLE || cur.elementType == ZIA_ELEM_COMPLEX_SINGLE) {
    float f;
    std::memcpy(&f, bytes + 4 * k, 4);
    out->real = f;
  } else {
    const int64_t width = ZIAElementWidth(cur.elementType);
    const bool isUnsigned = (cur.elementType & ZIA_ELEM_UNSIGNED) != 0;
    out->bits = ZIALoadIntElement(cur.data, k, width, isUnsigned);
    out->exact64 = width == 8;
    out->isUnsigned = isUnsigned && width == 8;
    out->real = out->isUnsigned ? double(uint64_t(out->bits)) : double(out->bits);
    return;
  }
  out->bits = RoundToInt64(out->real);
}

// True when an argument not yet fetched is an array with at least one element.
bool AnyElementLeft(ZIAContext* ctx, const LLSCursor& cur) {
  for (int64_t i = cur.argIndex; i >= 0; --i) {
    const int64_t depth = i + cur.depthOffset;
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjIsKey(desc) && i >= 1) {
      --i;  // its value
      continue;
    }
    if (ZIAObjIsPlainMatrix(desc) ? ZIAMatrixCount(desc) > 0
                                  : ZIAObjIsTypedArray(desc) && ZIAArrCount(ZIAPayloadAt(ctx, depth)) > 0)
      return true;
  }
  return false;
}

// The text being built: units[0 .. pos) of the reservation's cap units.
struct LLSOut {
  ZIAUnit* units;
  int64_t cap;
  int64_t pos;
  ZIAUnit eol[2];     // what a LF becomes
  int64_t eolLength;
};

// One unit; a LF becomes the end-of-line sequence. 3 when the text reaches the capacity.
int Put(LLSOut* o, ZIAUnit u) {
  if (u == 10) {
    if (o->pos + o->eolLength >= o->cap) return ZIA_ERR_DATA_OVERFLOW;
    for (int64_t k = 0; k < o->eolLength; ++k) o->units[o->pos++] = o->eol[k];
    return ZIA_OK;
  }
  if (o->pos + 1 >= o->cap) return ZIA_ERR_DATA_OVERFLOW;
  o->units[o->pos++] = u;
  return ZIA_OK;
}

int PutSpaces(LLSOut* o, int64_t count) {
  if (count <= 0) return ZIA_OK;
  if (count >= o->cap - o->pos) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t k = 0; k < count; ++k) o->units[o->pos++] = ' ';
  return ZIA_OK;
}

// Numbers are formatted as bytes into the free units (one byte per unit of room), then widened in place.
// Begin gives the byte buffer and its capacity, or null when a field of `width` cannot fit.
char* BeginNumber(LLSOut* o, int64_t width, int64_t* outRoom) {
  *outRoom = o->cap - o->pos;
  if (width + kNumberMargin >= *outRoom) return nullptr;
  return reinterpret_cast<char*>(o->units + o->pos);
}
int EndNumber(LLSOut* o, int64_t nBytes, int64_t room) {
  if (nBytes + kNumberMargin >= room) return ZIA_ERR_DATA_OVERFLOW;  // possibly cut
  const auto* bytes = reinterpret_cast<const unsigned char*>(o->units + o->pos);
  // From the last byte down: unit k covers bytes 2k and 2k + 1, never a byte below k still to be read.
  for (int64_t k = nBytes - 1; k >= 0; --k) o->units[o->pos + k] = bytes[k];
  o->pos += nBytes;
  return ZIA_OK;
}

// The fields of one conversion specification.
struct LLSSpec {
  ZIAUnit letter;
  bool left, plus, space, alternate, zero, hasPrecision;
  int64_t width;
  int64_t precision;
};

// A real style (conversion letter of ZIUAppendNumber, or 'g' for what the integer conversions cannot write).
int PutReal(LLSOut* o, const LLSSpec& s, char conversion, int64_t precision, double value) {
  int64_t room = 0, n = 0;
  char* buf = BeginNumber(o, s.width, &room);
  if (!buf) return ZIA_ERR_DATA_OVERFLOW;
  ZIUAppendNumber(buf, &n, int(precision), conversion, int(s.width), s.left, value, s.plus, s.space, s.zero,
                  s.alternate, room);
  return EndNumber(o, n, room);
}

int PutSigned(LLSOut* o, const LLSSpec& s, int64_t value, bool isUnsigned, bool narrow) {
  int64_t room = 0, n = 0;
  char* buf = BeginNumber(o, s.width, &room);
  if (!buf) return ZIA_ERR_DATA_OVERFLOW;
  const int minDigits = s.hasPrecision ? int(s.precision) : 1;
  if (narrow)
    ZIUAppendDecimal32(buf, &n, int32_t(value), false, int(s.width), s.left, s.plus, s.space, minDigits, room);
  else
    ZIUAppendDecimal64(buf, &n, value, isUnsigned, int(s.width), s.left, s.plus, s.space, minDigits, room);
  return EndNumber(o, n, room);
}

int PutBase(LLSOut* o, const LLSSpec& s, uint64_t value) {
  int64_t room = 0, n = 0;
  char* buf = BeginNumber(o, s.width, &room);
  if (!buf) return ZIA_ERR_DATA_OVERFLOW;
  const int minDigits = s.hasPrecision ? int(s.precision) : 1;
  if (s.letter == 'o')
    ZIUAppendOctal64(buf, &n, value, int(s.width), s.left, s.alternate, minDigits, room);
  else
    ZIUAppendHexa64(buf, &n, value, int(s.width), s.left, s.letter == 'X', s.alternate, minDigits, room);
  return EndNumber(o, n, room);
}

// %d, %i: 64-bit integer types exactly; other values rounded half up, in 32 bits when they fit, else in
// 64 bits; what no integer can stand for in the general style.
int PutDecimal(LLSOut* o, const LLSSpec& s, const LLSNumber& v, int64_t realPrecision) {
  if (v.exact64) return PutSigned(o, s, v.bits, v.isUnsigned, false);
  const double r = RoundHalfUp(v.real);
  int64_t n = 0;
  if (ZIATruncToInt(r, &n)) return PutSigned(o, s, n, false, r >= -kTwo31 && r < kTwo31);
  return PutReal(o, s, 'g', realPrecision, v.real);
}

// %o, %x, %X: non-negative values below 2^64 rounded half up; negative and non-finite values in the
// general style.
int PutUnsignedBase(LLSOut* o, const LLSSpec& s, const LLSNumber& v, int64_t realPrecision) {
  if (v.exact64) {
    if (!v.isUnsigned && v.bits < 0) return PutReal(o, s, 'g', realPrecision, v.real);
    return PutBase(o, s, uint64_t(v.bits));
  }
  const double r = RoundHalfUp(v.real);
  if (!(v.real >= 0) || !(r < kTwo64)) return PutReal(o, s, 'g', realPrecision, v.real);
  return PutBase(o, s, r >= kTwo63 ? uint64_t(r) : uint64_t(int64_t(r)));
}

// %c: one character, width - 1 spaces before it (after it when left-aligned).
int PutChar(LLSOut* o, const LLSSpec& s, const LLSNumber& v) {
  const ZIAUnit code = v.exact64 ? ZIAUnit(v.bits) : TruncatedCode(v.real);
  if (!s.left)
    if (int err = PutSpaces(o, s.width - 1)) return err;
  if (int err = Put(o, code)) return err;
  return s.left ? PutSpaces(o, s.width - 1) : ZIA_OK;
}

// %s: the rest of the current argument (or of the next non-empty one), at most maxChars of it.
int PutRest(ZIAContext* ctx, LLSCursor* cur, LLSOut* o, const LLSSpec& s, int64_t maxChars) {
  while (cur->index >= cur->count)
    if (LLSGetNextArg(ctx, cur)) return kEndText;
  const int64_t available = cur->count - cur->index;
  const int64_t n = available < maxChars ? available : maxChars;
  if (!s.left)
    if (int code = PutSpaces(o, s.width - n)) return code;
  LLSNumber v;
  for (int64_t k = 0; k < n; ++k) {
    LoadElement(*cur, cur->index + k, &v);
    if (int code = Put(o, ZIAUnit(v.bits))) return code;
  }
  cur->index = cur->count;  // the elements not written are dropped with the argument
  cur->consumed = true;
  return s.left ? PutSpaces(o, s.width - n) : ZIA_OK;
}

// A "*" width or precision: the next element in integer form. The text ends when none is left; an argument
// that is not an array is an error.
int StarValue(ZIAContext* ctx, LLSCursor* cur, int64_t* out) {
  LLSNumber v;
  const int code = LLSGetNextNumber(ctx, cur, &v);
  if (code == ZIA_ERR_INDEX_RANGE) return kEndText;
  if (code) return code;
  *out = v.bits < -kMaxField ? -kMaxField : v.bits > kMaxField ? kMaxField : v.bits;
  return ZIA_OK;
}

int64_t ReadDigits(const ZIAUnit* fmt, int64_t length, int64_t* i) {
  int64_t value = 0;
  for (; *i < length && fmt[*i] >= '0' && fmt[*i] <= '9'; ++*i)
    value = value >= kMaxField ? kMaxField : value * 10 + (fmt[*i] - '0');
  return value;
}

// One conversion; *i is just after its "%" and is left after what the conversion used. 0, kEndText or an
// error code.
int Convert(ZIAContext* ctx, LLSCursor* cur, LLSOut* o, const ZIAUnit* fmt, int64_t length, int64_t* i,
            int64_t defaultPrecision) {
  int64_t j = *i;
  // The first letter (or '_') decides the default precision: none for s.
  int64_t k = j;
  while (k < length && !IsAsciiLetter(fmt[k]) && fmt[k] != '_') ++k;
  const bool letterS = k < length && fmt[k] == 's';

  LLSSpec s{};
  for (; j < length; ++j) {
    const ZIAUnit f = fmt[j];
    if (f == '-') s.left = true;
    else if (f == '+') s.plus = true;
    else if (f == ' ') s.space = true;
    else if (f == '#') s.alternate = true;
    else break;
  }
  bool zeroWidth = false;
  if (j < length && fmt[j] == '*') {
    ++j;
    if (int code = StarValue(ctx, cur, &s.width)) return code;
    if (s.width < 0) {  // a negative width asks for left alignment
      s.left = true;
      s.width = -s.width;
    }
  } else {
    zeroWidth = j < length && fmt[j] == '0';
    s.width = ReadDigits(fmt, length, &j);
  }
  if (j < length && fmt[j] == '.') {
    ++j;
    s.hasPrecision = true;
    if (j < length && fmt[j] == '*') {
      ++j;
      if (int code = StarValue(ctx, cur, &s.precision)) return code;
      if (s.precision < 0) s.hasPrecision = false;  // as if none was given
    } else {
      s.precision = ReadDigits(fmt, length, &j);
    }
  }
  if (j >= length) {  // cut short by the end of the format: only the last character read is written
    *i = length;
    return Put(o, fmt[length - 1]);
  }
  s.letter = fmt[j++];
  *i = j;
  // Digits of the real styles, most characters of %s.
  const int64_t precision = s.hasPrecision ? s.precision : letterS ? kNoLimit : defaultPrecision;
  const int64_t digits = precision > kMaxField ? kMaxField : precision;
  LLSNumber v;
  switch (s.letter) {
    case '%':
      return Put(o, '%');
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
    case 'k': case 'K': case 'n': case 'N': case 'P':
      if (LLSGetNextNumber(ctx, cur, &v)) return kEndText;
      s.zero = zeroWidth;
      return PutReal(o, s, char(s.letter), digits, v.real);
    case 'd': case 'i':
      if (LLSGetNextNumber(ctx, cur, &v)) return kEndText;
      return PutDecimal(o, s, v, digits);
    case 'o': case 'x': case 'X':
      if (LLSGetNextNumber(ctx, cur, &v)) return kEndText;
      return PutUnsignedBase(o, s, v, digits);
    case 'c':
      if (LLSGetNextNumber(ctx, cur, &v)) return kEndText;
      return PutChar(o, s, v);
    case 's':
      return PutRest(ctx, cur, o, s, precision);
    default:
      // Not a conversion: "%", and the text goes on with that character.
      *i = j - 1;
      return Put(o, '%');
  }
}

// The passes over the format; 0 when the text is complete.
int RunFormat(ZIAContext* ctx, LLSCursor* cur, LLSOut* o, const ZIAUnit* fmt, int64_t length,
              int64_t defaultPrecision) {
  for (;;) {
    cur->consumed = false;
    for (int64_t i = 0; i < length;) {
      const ZIAUnit u = fmt[i++];
      const int code = u == '%' ? Convert(ctx, cur, o, fmt, length, &i, defaultPrecision) : Put(o, u);
      if (code == kEndText) return ZIA_OK;
      if (code) return code;
    }
    // Again while a pass took elements and elements are left, in this argument or a later one.
    if (!cur->consumed) return ZIA_OK;
    if (cur->index >= cur->count && !AnyElementLeft(ctx, *cur)) return ZIA_OK;
  }
}

// The end-of-line sequence of the "+write" row that answers a zero-length write to fd 1; LF when none does.
void FileEol(ZIAContext* ctx, LLSOut* o) {
  o->eol[0] = 10;
  o->eolLength = 1;
  int64_t module = 0, row = -1;
  while (ZIAXFnStruct* r = ZIANextRowNamed(ctx, "+write", &module, &row)) {
    if (!r->function) continue;
    const int code = ZIAHookAs<ZIAWriteHookFn>(*r)(ctx, ZIA_FD_STDOUT, "", 0, ZIARowParameter(ctx, *r));
    if (code == ZIA_ERR_NO_FD) continue;
    if (code != ZIA_OK || r->flags[0] == 1) return;
    if (r->flags[0] == 2) {
      o->eol[0] = 13;
      o->eol[1] = 10;
      o->eolLength = 2;
    } else {
      o->eol[0] = 13;
    }
    return;
  }
}

}  // namespace

int ZIAScanNamedArgs(ZIAContext* ctx, int64_t n, const int64_t* keyIds, int nKeys, int64_t* valueDepths,
                     int64_t* positional, int64_t maxPositional, int64_t* outNPositional) {
  for (int k = 0; k < nKeys; ++k) valueDepths[k] = -1;
  int64_t nPositional = 0;
  for (int64_t depth = n - 1; depth >= 0; --depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjIsKey(desc) && depth >= 1) {
      int k = 0;
      while (k < nKeys && (keyIds[k] == 0 || keyIds[k] != ZIAObjKindWord(desc))) ++k;
      if (k == nKeys) return ZIA_ERR_UNKNOWN_NAMED_ARG;
      if (valueDepths[k] >= 0) return ZIA_ERR_NAMED_ARG_TWICE;
      valueDepths[k] = --depth;
      continue;
    }
    if (nPositional < maxPositional) positional[nPositional] = depth;
    ++nPositional;
  }
  *outNPositional = nPositional;
  return ZIA_OK;
}

int LLSGetNextArg(ZIAContext* ctx, LLSCursor* cur) {
  for (;;) {
    if (cur->argIndex < 0) return ZIA_ERR_INDEX_RANGE;
    const int64_t depth = cur->argIndex + cur->depthOffset;
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjIsKey(desc) && cur->argIndex >= 1) {
      cur->argIndex -= 2;  // a named argument and its value
      continue;
    }
    --cur->argIndex;
    if (ZIAObjIsPlainMatrix(desc)) {
      cur->elementType = ZIA_ELEM_DOUBLE;
      cur->count = ZIAMatrixCount(desc);
      cur->data = ZIAPayloadAt(ctx, depth);
    } else if (ZIAObjIsTypedArray(desc)) {
      int64_t* payload = ZIAPayloadAt(ctx, depth);
      const int64_t type = ZIAArrElementType(payload);
      if (!IsFloatType(type) && !ZIAElementIsInteger(type)) return ZIA_ERR_WRONG_TYPE;
      cur->elementType = type;
      cur->count = ZIAArrCount(payload);
      cur->data = ZIAArrData(payload);
    } else {
      return ZIA_ERR_WRONG_TYPE;
    }
    cur->index = 0;
    return ZIA_OK;
  }
}

int LLSGetNextNumber(ZIAContext* ctx, LLSCursor* cur, LLSNumber* out) {
  while (cur->index >= cur->count)
    if (int code = LLSGetNextArg(ctx, cur)) return code;
  LoadElement(*cur, cur->index++, out);
  cur->consumed = true;
  return ZIA_OK;
}

int LLSprintf(ZIAContext* ctx, int64_t n, int64_t precision, bool forFile, char** outBytes, int64_t* outLength) {
  if (n <= 0 || ZIA_DESC_WORDS * n > ctx->descUsed) return ZIA_ERR_TOO_FEW_INPUTS;
  // The format: the deepest value that is not a named argument.
  int64_t formatDepth = n - 1;
  while (formatDepth >= 1 && ZIAObjIsKey(ZIADescAt(ctx, formatDepth))) formatDepth -= 2;
  if (formatDepth < 0) return ZIA_ERR_TOO_FEW_INPUTS;
  ZIAUnit* format = nullptr;
  int64_t formatLength = 0;
  if (ZIA_GetWString(ctx, formatDepth, &format, &formatLength)) return ZIA_ERR_WRONG_TYPE;
  if (precision < 0) precision = 0;
  if (precision > kMaxDefaultPrecision) precision = kMaxDefaultPrecision;

  LLSOut out{};
  out.eol[0] = 10;
  out.eolLength = 1;
  if (forFile) FileEol(ctx, &out);
  // The text goes into a reservation of half the free data space; the format and the arguments below it
  // stay where they are.
  int64_t capUnits = -2;
  if (int code = ZIA_BeginPushWString(ctx, &capUnits, &out.units)) return code;
  out.cap = capUnits;
  LLSCursor cur{formatDepth - 1, 1, 0, 0, ZIA_ELEM_DOUBLE, nullptr, false};
  if (int code = RunFormat(ctx, &cur, &out, format, formatLength, precision)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_EndPushWString(ctx, out.pos);  // fits the reservation
  if (outLength) *outLength = out.pos;
  if (outBytes) {
    char* bytes = nullptr;
    int64_t nBytes = 0;
    const int code = ZIA_ConvertStringToBytes(ctx, 0, false, &bytes, &nBytes);
    ZIA_RemoveObjects(ctx, 0, 1);  // the bytes (or, on failure, the text); the bytes stay in the free space
    if (code) return code;
    *outBytes = bytes;
    if (outLength) *outLength = nBytes;
  }
  return ZIA_OK;
}

int MS_sprintf(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 0)) return code;
  const int64_t keys[1] = {ZIA_FindKey(ctx, "NPrec", -1)};
  int64_t valueDepths[1], positional[1], nPositional = 0;
  if (int code = ZIAScanNamedArgs(ctx, nIn, keys, 1, valueDepths, positional, 1, &nPositional)) return code;
  if (nPositional == 0) return ZIA_ERR_TOO_FEW_INPUTS;
  int64_t precision = kDefaultPrecision;
  if (valueDepths[0] >= 0)
    if (int code = ZIA_GetInt(ctx, valueDepths[0], true, &precision)) return code;
  int64_t length = 0;
  if (int code = LLSprintf(ctx, nIn, precision, false, nullptr, &length)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_fprintf(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  const int64_t keys[2] = {ctx->predefinedKeys[ZIA_KEY_FD], ZIA_FindKey(ctx, "NPrec", -1)};
  int64_t valueDepths[2], positional[2], nPositional = 0;
  if (int code = ZIAScanNamedArgs(ctx, nIn, keys, 2, valueDepths, positional, 2, &nPositional)) return code;
  if (nPositional == 0) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 0)) return code;
  int64_t fd = ZIA_FD_STDOUT, precision = kDefaultPrecision;
  if (valueDepths[0] >= 0)
    if (int code = ZIA_GetInt(ctx, valueDepths[0], false, &fd)) return code;
  if (valueDepths[1] >= 0)
    if (int code = ZIA_GetInt(ctx, valueDepths[1], true, &precision)) return code;
  int64_t formatDepth = positional[0];
  if (!ZIA_IsCharArray(ctx, formatDepth)) {
    // A leading real scalar is the descriptor, before any named one.
    double value = 0;
    if (ZIA_GetReal(ctx, formatDepth, &value)) return ZIA_ERR_NON_SCALAR_ARG;
    fd = std::isnan(value) ? -1 : ZIATruncToIntSaturated(value);
    if (nPositional < 2) return ZIA_ERR_TOO_FEW_INPUTS;
    formatDepth = positional[1];
  }
  char* bytes = nullptr;
  int64_t nBytes = 0;
  if (int code = LLSprintf(ctx, formatDepth + 1, precision, true, &bytes, &nBytes)) return code;
  if (int code = ZIA_Write(ctx, fd, bytes, nBytes)) return code;
  ZIA_RemoveObjects(ctx, 0, nIn);
  if (nOut > 0) return ZIA_PushReal(ctx, double(nBytes));
  if (nOut < 0) return ZIA_PushVoid(ctx);
  return ZIA_OK;
}
