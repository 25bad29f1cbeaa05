#include "textio/zia_dump.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_globals.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_vars.h"
#include "engine/ziu.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int kSingleDigits = 7;
constexpr int kSingleRoundTripDigits = 9;
// The compiler's limits on one literal: elements of a row or list (a 16-bit count), units of a quoted string.
// A longer row, list or string is written as pieces of at most these sizes, joined where it is read.
constexpr int64_t kPieceElements = 32765;
constexpr int64_t kPieceUnits = 65535;

// --- Output --------------------------------------------------------------------------------------------------

void PutUnit(ZIADumpOut* out, ZIAUnit unit) {
  if (out->error) return;
  if (*out->len >= out->cap) {
    if (out->fd < 0) {
      out->error = ZIA_ERR_DATA_OVERFLOW;
      return;
    }
    if (ZIADumpFlush(out)) return;
  }
  out->buf[(*out->len)++] = unit;
  ++out->lineUnits;
}

void Put(ZIADumpOut* out, const char* text, int64_t length = -1) {
  if (length < 0) length = ZIUStringLength(text);
  for (int64_t i = 0; i < length; ++i) PutUnit(out, static_cast<unsigned char>(text[i]));
}

void PutDecimal(ZIADumpOut* out, int64_t value, bool isUnsigned = false) {
  char text[32];
  int64_t pos = 0;
  ZIUAppendDecimal64(text, &pos, value, isUnsigned, 0, true, false, false, 1, sizeof text);
  Put(out, text, pos);
}

// A line break: LF in buffer mode; in fd mode the scratch is written, then the fd's end of line, then the
// host's abort test is polled.
void LineBreak(ZIADumpOut* out) {
  if (out->error) return;
  if (out->fd < 0) {
    PutUnit(out, '\n');
  } else {
    if (ZIADumpFlush(out)) return;
    if (int code = ZIA_WriteEol(out->ctx, out->fd)) {
      out->error = code;
      return;
    }
    if (ZIA_CheckAbort(out->ctx)) out->error = ZIA_HALTED;
  }
  out->lineUnits = 0;
}

// Room for one more element: in buffer mode the margin must remain, in fd mode the scratch is written when
// it comes within the margin of its end.
void NeedMargin(ZIADumpOut* out, int64_t margin) {
  if (out->error || *out->len + margin < out->cap) return;
  if (out->fd < 0)
    out->error = ZIA_ERR_DATA_OVERFLOW;
  else
    ZIADumpFlush(out);
}

// --- Numbers --------------------------------------------------------------------------------------------------

// Appends x as the dump writes a number part, `digits` fraction digits at most. A finite x whose rounded text
// would read back beyond the largest finite value of its class (the decimal rounded up past it: realmax at 15
// digits is 1.797693134862316e308) is written one unit of its last digit toward zero instead, so that it
// reads back finite.
void AppendDumpReal(char* text, int64_t* pos, int digits, double x, bool single, int64_t cap) {
  const int64_t start = *pos;
  ZIUAppendReal(text, pos, digits, 'g', 0, true, x, false, false, false, false, false, cap);
  if (!std::isfinite(x) || std::fabs(x) < 1e38) return;
  char number[96];
  const int64_t n = std::min<int64_t>(*pos - start, int64_t(sizeof number) - 1);
  std::memcpy(number, text + start, size_t(n));
  number[n] = 0;
  double back = 0;
  const char* first = number[0] == '-' ? number + 1 : number;
  const bool outOfRange = std::from_chars(first, number + n, back).ec == std::errc::result_out_of_range;
  const char* exponent = std::strchr(number, 'e');
  if (!(outOfRange || (single && back >= 0x1.ffffffp127)) || !exponent) return;  // single: 2^128 - 2^103
  // The same digits in exponent form, all of them, then one unit less in the last.
  char digitsText[96];
  int64_t m = 0;
  ZIUAppendReal(digitsText, &m, digits, 'e', 0, true, std::fabs(x), false, false, false, false, false,
                sizeof digitsText);
  digitsText[m] = 0;
  int64_t end = int64_t(std::strchr(digitsText, 'e') - digitsText);
  for (int64_t i = end - 1; i >= 0; --i) {
    if (digitsText[i] == '.') continue;
    if (digitsText[i] != '0') {
      --digitsText[i];
      break;
    }
    digitsText[i] = '9';
  }
  if (std::strchr(digitsText, '.')) {
    while (digitsText[end - 1] == '0') --end;
    if (digitsText[end - 1] == '.') --end;
  }
  digitsText[end] = 0;
  *pos = start;
  if (x < 0) ZIUAppendString(text, pos, "-", cap);
  ZIUAppendString(text, pos, digitsText, cap);
  ZIUAppendString(text, pos, exponent, cap);
}

void PutReal(ZIADumpOut* out, double re, double im, int digits, bool single) {
  char text[96];
  int64_t pos = 0;
  if (im == 0 && std::signbit(im)) {
    // A zero imaginary part alone is no complex literal (0j is a real 0): a -0 one is made by arithmetic that
    // keeps the value complex, with constants, plus, minus and transposes only: (re+1j-1j)' is re with -0,
    // and -(0+1j-1j) is -0 with -0 (re + 1j would make a real -0 a +0).
    if (re == 0 && std::signbit(re)) {
      ZIUAppendString(text, &pos, "-(0+1j-1j)", sizeof text);
    } else {
      ZIUAppendString(text, &pos, "(", sizeof text);
      AppendDumpReal(text, &pos, digits, re, single, sizeof text);
      ZIUAppendString(text, &pos, "+1j-1j)'", sizeof text);
    }
  } else if (im == 0 && re == 0 && std::signbit(re)) {
    ZIUAppendString(text, &pos, "-0", sizeof text);  // keeps the sign, which the number writer drops
  } else if (re == 0 && std::signbit(re)) {
    // -0 plus an imaginary part would be +0: the negation of 0 and the negated imaginary part, -(0-2j), keeps
    // it with constants, plus and minus only.
    ZIUAppendString(text, &pos, "-(0", sizeof text);
    if (std::isnan(im)) {
      ZIUAppendString(text, &pos, "+1e999j-1e999j", sizeof text);
    } else {
      ZIUAppendString(text, &pos, im > 0 ? "-" : "+", sizeof text);
      if (std::isinf(im))
        ZIUAppendString(text, &pos, "1e999", sizeof text);
      else
        AppendDumpReal(text, &pos, digits, std::fabs(im), single, sizeof text);
      ZIUAppendString(text, &pos, "j", sizeof text);
    }
    ZIUAppendString(text, &pos, ")", sizeof text);
  } else if (im == 0) {
    AppendDumpReal(text, &pos, digits, re, single, sizeof text);
  } else if (std::isfinite(re) && std::isfinite(im) && re + im != re && std::fabs(re) < 1e38 &&
             std::fabs(im) < 1e38) {
    ZIUAppendComplex(text, &pos, digits, 'g', 0, true, re, im, false, 'j', false, false, false, sizeof text);
  } else {
    // The imaginary part is written even where it is negligible beside re (or re is infinite); an infinite
    // one as the literal 1e999j, which overflows to it, and a NaN one as inf - inf. Only constants and
    // plus and minus: simple expressions (dialogs, pasted data) read it back as well as eval.
    AppendDumpReal(text, &pos, digits, re, single, sizeof text);
    if (std::isnan(im)) {
      ZIUAppendString(text, &pos, "+1e999j-1e999j", sizeof text);
    } else {
      ZIUAppendString(text, &pos, im < 0 ? "-" : "+", sizeof text);
      if (std::isinf(im))
        ZIUAppendString(text, &pos, "1e999", sizeof text);
      else
        AppendDumpReal(text, &pos, digits, std::fabs(im), single, sizeof text);
      ZIUAppendString(text, &pos, "j", sizeof text);
    }
  }
  Put(out, text, pos);
}

const char* IntTypeName(int64_t widthBytes, bool isUnsigned) {
  switch (widthBytes) {
    case 1: return isUnsigned ? "uint8" : "int8";
    case 2: return isUnsigned ? "uint16" : "int16";
    case 4: return isUnsigned ? "uint32" : "int32";
    default: return isUnsigned ? "uint64" : "int64";
  }
}

// Element k of an integer array as its 64-bit pattern (sign-extended for signed types).
uint64_t IntAt(const ZIADumpArray& a, int64_t k) {
  const auto* bytes = static_cast<const unsigned char*>(a.re) + k * a.widthBytes;
  switch (a.widthBytes) {
    case 1: return a.isUnsigned ? uint64_t(*bytes) : uint64_t(int64_t(int8_t(*bytes)));
    case 2: {
      uint16_t v;
      std::memcpy(&v, bytes, 2);
      return a.isUnsigned ? uint64_t(v) : uint64_t(int64_t(int16_t(v)));
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, bytes, 4);
      return a.isUnsigned ? uint64_t(v) : uint64_t(int64_t(int32_t(v)));
    }
    default: {
      uint64_t v;
      std::memcpy(&v, bytes, 8);
      return v;
    }
  }
}

double RealAt(const ZIADumpArray& a, const void* plane, int64_t k) {
  if (!plane) return 0;
  if (a.elem == ZIADumpElem::kSingle) return static_cast<const float*>(plane)[k];
  return static_cast<const double*>(plane)[k];
}

// --- Element rules ----------------------------------------------------------------------------------------

// Writes the run, range or element at column j of the row starting at storage index base; gives the
// number of columns it stands for. wide: 8-byte elements that a double may not hold, written with their type.
int64_t PutIntElement(ZIADumpOut* out, const ZIADumpArray& a, int64_t base, int64_t j, bool scalar, bool wide) {
  const uint64_t v = IntAt(a, base + j);
  int64_t run = 1;
  while (j + run < a.cols && IntAt(a, base + j + run) == v) ++run;
  const char* type = IntTypeName(a.widthBytes, a.isUnsigned);
  auto putValue = [&](uint64_t value) {
    PutDecimal(out, int64_t(value), a.isUnsigned);
    if (scalar || wide) Put(out, type);
  };
  if (run >= 5) {
    // An 8-byte run is wrapped in its type: a bare zeros(1,n), or a suffixed factor times ones(1,n), would
    // read back as double.
    int64_t back = 0;
    const bool exact = !wide || (a.isUnsigned ? double(v) < 18446744073709551616.0 && uint64_t(double(v)) == v
                                              : ZIATruncToInt(double(int64_t(v)), &back) && back == int64_t(v));
    if (exact) {
      if (wide) {
        Put(out, type);
        Put(out, "(");
      }
      if (v == 0) {
        Put(out, "zeros(1,");
      } else if (v == 1) {
        Put(out, "ones(1,");
      } else {
        PutDecimal(out, int64_t(v), a.isUnsigned);
        Put(out, "*ones(1,");
      }
      PutDecimal(out, run);
      Put(out, wide ? "))" : ")");
      return run;
    }
  }
  putValue(v);
  return 1;
}

// digits: a lone element as 1 or 0 (in a logical(...) wrapper).
int64_t PutLogicalElement(ZIADumpOut* out, const ZIADumpArray& a, int64_t base, int64_t j, bool digits) {
  const auto* data = static_cast<const uint8_t*>(a.re) + base;
  const bool v = data[j] != 0;
  int64_t run = 1;
  while (j + run < a.cols && (data[j + run] != 0) == v) ++run;
  if (digits && run == 1) {
    Put(out, v ? "1" : "0");
    return 1;
  }
  Put(out, v ? "true" : "false");
  if (run > 1) {
    Put(out, "(1,");
    PutDecimal(out, run);
    Put(out, ")");
  }
  return run;
}

int64_t PutFloatElement(ZIADumpOut* out, const ZIADumpArray& a, int64_t base, int64_t j, int digits) {
  const int64_t c = a.cols;
  auto re = [&](int64_t col) { return RealAt(a, a.re, base + col); };
  auto im = [&](int64_t col) { return RealAt(a, a.im, base + col); };
  auto putRun = [&](const char* head, int64_t n) {
    Put(out, head);
    PutDecimal(out, n);
    Put(out, ")");
  };
  // A zero is the same as another only with the same sign: -0 is written as itself, never in a run or range.
  auto negZero = [&](double x) { return x == 0 && std::signbit(x); };
  int64_t zeros = 0;
  while (j + zeros < c && re(j + zeros) == 0 && im(j + zeros) == 0 && !negZero(re(j + zeros)) &&
         !negZero(im(j + zeros)))
    ++zeros;
  if (j + 5 < c && zeros >= 5) {
    putRun("zeros(1,", zeros);
    return zeros;
  }
  if (!a.im) {
    const double v = re(j);
    int64_t run = 1;
    while (j + run < c && re(j + run) == v && negZero(re(j + run)) == negZero(v)) ++run;  // NaN never equal
    if (j + 3 < c && (run >= 5 || (run >= 3 && v != 1))) {
      if (v == 0) {
        putRun(negZero(v) ? "-zeros(1," : "zeros(1,", run);
      } else if (v == 1) {
        putRun("ones(1,", run);
      } else {
        PutReal(out, v, 0, digits, a.elem == ZIADumpElem::kSingle);
        putRun("*ones(1,", run);
      }
      return run;
    }
    if (j + 2 < c && std::fabs(v) * kEps < 0.1 && !negZero(v)) {
      int64_t r = 1;
      if (a.elem == ZIADumpElem::kSingle) {
        while (j + r < c && float(re(j + r)) == float(v) + float(r) && !negZero(re(j + r))) ++r;
      } else {
        while (j + r < c && re(j + r) == v + double(r) && !negZero(re(j + r))) ++r;
      }
      if (r >= 3) {
        PutReal(out, v, 0, digits, a.elem == ZIADumpElem::kSingle);
        Put(out, ":");
        PutReal(out, a.elem == ZIADumpElem::kSingle ? double(float(v) + float(r - 1)) : v + double(r - 1), 0, digits,
                a.elem == ZIADumpElem::kSingle);
        return r;
      }
    }
  }
  PutReal(out, re(j), im(j), digits, a.elem == ZIADumpElem::kSingle);
  return 1;
}

// One unit of a quoted string.
void PutQuotedUnit(ZIADumpOut* out, ZIAUnit u) {
  static constexpr char kLetters[] = "abtnvfr";
  if (u >= 7 && u <= 13) {
    const char text[2] = {'\\', kLetters[u - 7]};
    Put(out, text, 2);
  } else if (u == '\'' || u == '\\') {
    PutUnit(out, '\\');
    PutUnit(out, u);
  } else if (u < 32 || u == 127 || (u > 0xFF && out->escapeWide) || (u >= 0xD800 && u <= 0xDFFF)) {
    // Surrogate units are escaped even in pairs: a text encoder drops a lone one, and a pair may be split
    // between two writes of the scratch or two pieces of a long row.
    char text[8];
    int64_t pos = 0;
    ZIUAppendString(text, &pos, u > 0xFF ? "\\u" : "\\x", sizeof text);
    ZIUAppendHexa64(text, &pos, u, 0, true, false, false, u > 0xFF ? 4 : 2, sizeof text);
    Put(out, text, pos);
  } else {
    PutUnit(out, u);
  }
}

int PutCharArray(ZIADumpOut* out, const ZIADumpArray& a) {
  if (a.rows == 0) {
    Put(out, "''");
    return out->error;
  }
  const auto* units = static_cast<const ZIAUnit*>(a.re);
  // Rows longer than a quoted string may be are written as strings in a row: 'piece','piece'.
  const bool pieces = a.cols > kPieceUnits;
  if (a.rows >= 2 || pieces) Put(out, "[");
  for (int64_t i = 0; i < a.rows && !out->error; ++i) {
    if (i > 0) LineBreak(out);
    PutUnit(out, '\'');
    for (int64_t j = 0; j < a.cols; ++j) {
      NeedMargin(out, 10);
      if (j > 0 && j % kPieceUnits == 0) Put(out, "','");
      PutQuotedUnit(out, units[i * a.cols + j]);
    }
    PutUnit(out, '\'');
    NeedMargin(out, 11);
    if (out->fd >= 0) ZIADumpFlush(out);
  }
  if (a.rows >= 2 || pieces) Put(out, "]");
  return out->error;
}

// --- Collections ---------------------------------------------------------------------------------------------

struct Level {
  int64_t remaining;  // elements still to write
  int64_t total;
  bool brace;         // closer "}" rather than ")"
  bool reshape;       // closer followed by the container's dimensions
  bool named;         // elements preceded by their field names
  bool cls;           // closer followed by the class name
  bool structArray;   // the field names lie under the container
  bool pieces;        // more elements than one literal takes: written as literals of kPieceElements joined
};

void PutSeparator(ZIADumpOut* out, bool compact) {
  if (compact) {
    Put(out, ", ");
  } else {
    Put(out, ",");
    LineBreak(out);
  }
}

void PutDims(ZIADumpOut* out, int64_t nDims, const int64_t* dims) {
  Put(out, ",[");
  for (int64_t k = 0; k < nDims; ++k) {
    if (k > 0) Put(out, ",");
    PutDecimal(out, dims[k]);
  }
  Put(out, "])");
}

void PutKeyName(ZIADumpOut* out, int64_t keyId) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (ZIA_GetKeyName(out->ctx, keyId, &chars, &length) == ZIA_OK && chars) Put(out, chars, length);
}

// The array on top, any class and any number of dimensions; 46 when it is no array.
int PutArrayValue(ZIADumpOut* out, bool compact, int nPrec) {
  ZIAContext* ctx = out->ctx;
  const int64_t* desc = ZIADescAt(ctx, 0);
  ZIADumpArray a{};
  int64_t dims[ZIA_MAX_DIMS] = {0, 0};
  int64_t nDims = 2, count = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    double* re = nullptr;
    double* im = nullptr;
    ZIA_GetMatrix(ctx, 0, &dims[0], &dims[1], &re, &im);
    a = {re, im, dims[0], dims[1], ZIADumpElem::kDouble, 8, false};
    count = dims[0] * dims[1];
  } else if (ZIAObjIsTypedArray(desc)) {
    int64_t* payload = ZIAPayloadAt(ctx, 0);
    nDims = ZIAArrNDims(payload);
    if (nDims > ZIA_MAX_DIMS) return ZIA_ERR_WRONG_TYPE;
    for (int64_t k = 0; k < nDims; ++k) dims[k] = ZIAArrDims(payload)[k];
    count = ZIAArrCount(payload);
    const int64_t tag = ZIAObjKindWord(desc);
    if (tag == ZIA_TAG_CHAR_ARRAY) {
      a = {ZIAArrData(payload), nullptr, 0, 0, ZIADumpElem::kChar, 2, true};
    } else if (tag == ZIA_TAG_LOGICAL_ARRAY) {
      a = {ZIAArrData(payload), nullptr, 0, 0, ZIADumpElem::kLogical, 1, true};
    } else {
      const int64_t type = ZIAArrElementType(payload);
      const bool complex = ZIAElementIsComplex(type);
      if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE) {
        const double* re = static_cast<const double*>(ZIAArrData(payload));
        a = {re, complex ? re + count : nullptr, 0, 0, ZIADumpElem::kDouble, 8, false};
      } else if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) {
        const float* re = static_cast<const float*>(ZIAArrData(payload));
        a = {re, complex ? re + count : nullptr, 0, 0, ZIADumpElem::kSingle, 4, false};
      } else if (ZIAElementIsInteger(type)) {
        a = {ZIAArrData(payload), nullptr, 0, 0, ZIADumpElem::kInt, type & ~ZIA_ELEM_UNSIGNED,
             (type & ZIA_ELEM_UNSIGNED) != 0};
      } else {
        return ZIA_ERR_WRONG_TYPE;
      }
    }
    a.rows = nDims > 2 ? (count ? 1 : 0) : dims[0];
    a.cols = nDims > 2 ? count : dims[1];
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  if (nDims > 2) Put(out, "reshape(");
  ZIADumpArrayText(out, a, compact, nPrec);
  if (nDims > 2) PutDims(out, nDims, dims);
  return out->error;
}

// Hook rows "+wdump" (16-bit text) and "+dump" (8-bit text) write the source text of an extension value on
// top of the stack: row(ctx, buffer, capacity, &length, parameter), leaving the value where it is. A row
// answers 3 when the text does not fit the capacity; in fd mode it is then called again with a larger buffer.
using ZIADumpHookFn = int (*)(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void* param);

// The extension value on top, through the first dump row of its class ("+wdump" before "+dump").
int PutExtensionValue(ZIADumpOut* out) {
  ZIAContext* ctx = out->ctx;
  const int64_t tag = ZIAObjKindWord(ZIADescAt(ctx, 0));
  const ZIAXFnStruct* row = nullptr;
  bool wide = false;
  int64_t m = 0, r = -1;
  for (const char* hook : {"+wdump", "+dump"}) {
    m = 0, r = -1;
    while ((row = ZIANextRowNamed(ctx, hook, &m, &r)) != nullptr)
      if (row->function && ZIAExtensionTag(m, row->classId) == tag) break;
    if (row) {
      wide = hook[1] == 'w';
      break;
    }
  }
  if (!row) return ZIA_ERR_WRONG_TYPE;
  // The hook is code of the value's class: sandboxed code runs it only where it may call the class's rows.
  if (!ZIASandboxAllowsRow(ctx, m, r, 1)) return ZIA_ERR_SANDBOX;
  const auto fn = ZIAHookAs<ZIADumpHookFn>(*row);
  void* param = ZIARowParameter(ctx, *row);
  ctx->currentExtTag = tag;
  int64_t n = 0;
  if (out->fd < 0) {
    ZIAUnit* at = out->buf + *out->len;
    const int64_t room = out->cap - *out->len;
    if (int code = fn(ctx, at, room, &n, param)) return code;
    if (n < 0 || n > room) return ZIA_ERR_DATA_OVERFLOW;
    if (!wide) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(at);
      for (int64_t k = n - 1; k >= 0; --k) at[k] = bytes[k];  // last first: units overlap the bytes
    }
    *out->len += n;
    out->lineUnits += n;
    return ZIA_OK;
  }
  // fd mode: the row writes into the dump's own scratch first. A text that does not fit goes into a scratch
  // string pushed under the value, twice as large at each try up to a quarter of the free space: putting
  // the string under the value moves it, so its size must follow the text, not the free space.
  if (ZIADumpFlush(out)) return out->error;
  int64_t freeBytes = 0;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, nullptr);
  const int64_t maxUnits = freeBytes / 4 / int64_t(sizeof(ZIAUnit));
  ZIAUnit* scratch = out->buf;
  int64_t nUnits = out->cap;
  bool pushed = false;
  int code = ZIA_OK;
  for (;;) {
    const int64_t cap = wide ? nUnits : 2 * nUnits;
    code = fn(ctx, scratch, cap, &n, param);
    if (!code && (n < 0 || n > cap)) {
      code = ZIA_ERR_DATA_OVERFLOW;  // the row wrote past its buffer: no second try
      break;
    }
    if (code != ZIA_ERR_DATA_OVERFLOW || nUnits >= maxUnits) break;
    if (pushed) ZIA_RemoveObjects(ctx, 1, 1);
    pushed = false;
    nUnits = 2 * nUnits < maxUnits ? 2 * nUnits : maxUnits;
    uint16_t* unused = nullptr;
    if ((code = ZIA_PushCharString(ctx, nUnits, &unused))) break;
    ZIA_RollObjectsN(ctx, 2, 1);
    pushed = true;
    scratch = static_cast<ZIAUnit*>(ZIAArrData(ZIAPayloadAt(ctx, 1)));
  }
  if (!code)
    code = wide ? ZIA_WriteWString(ctx, out->fd, scratch, n)
                : ZIA_Write(ctx, out->fd, reinterpret_cast<char*>(scratch), n);
  if (pushed) ZIA_RemoveObjects(ctx, 1, 1);
  if (code) out->error = code;
  return code;
}

// Leaves other than arrays. A trailing value of an inline function is pushed for the caller to walk;
// *opened tells so.
int PutOtherLeaf(ZIADumpOut* out, bool compact, int nPrec, bool* opened) {
  ZIAContext* ctx = out->ctx;
  const int64_t* desc = ZIADescAt(ctx, 0);
  *opened = false;
  if (!ZIAObjIsBinary(desc)) return ZIA_ERR_WRONG_TYPE;
  switch (ZIAObjKindWord(desc)) {
    case ZIA_TAG_NULL:
      Put(out, "null");
      return out->error;
    case ZIA_TAG_FUNCTION_REF: {
      const int64_t* payload = ZIAPayloadAt(ctx, 0);
      const int64_t nBytes = ZIAWordsToBytes(ZIAObjPayloadWords(desc));
      int16_t length = 0;
      if (nBytes >= 4) std::memcpy(&length, payload, 2);
      const int64_t n = length < 0 ? 0 : length > nBytes - 4 ? nBytes - 4 : length;
      Put(out, "@");
      Put(out, reinterpret_cast<const char*>(payload) + 4, n);
      return out->error;
    }
    case ZIA_TAG_INLINE: {
      const ZIAUnit* code = nullptr;
      const char* source = nullptr;
      int64_t sourceBytes = 0;
      const int64_t* trailing = nullptr;
      if (ZIAGetInline(ctx, 0, &code, &source, &sourceBytes, &trailing) || !source || sourceBytes <= 0)
        return ZIA_ERR_WRONG_TYPE;
      Put(out, "inline('");
      for (int64_t k = 0; k < sourceBytes; ++k) {
        NeedMargin(out, 10);
        PutQuotedUnit(out, static_cast<unsigned char>(source[k]));
      }
      Put(out, "'");
      if (!trailing) {
        Put(out, ")");
        return out->error;
      }
      Put(out, ",");
      if (int code2 = ZIA_PushObject(ctx, trailing)) return code2;
      *opened = true;
      (void)compact;
      (void)nPrec;
      return out->error;
    }
    default:
      return ZIAObjIsExtensionData(desc) ? PutExtensionValue(out) : ZIA_ERR_WRONG_TYPE;
  }
}

// A structure array without fields on top, which has no values to convert, as repmat(struct(),[dims]); false
// for any other value.
bool PutFieldlessStructArray(ZIADumpOut* out) {
  int64_t nDims = 0, dims[ZIA_MAX_DIMS], fieldCount = -1;
  if (ZIAObjKindWord(ZIADescAt(out->ctx, 0)) != ZIA_COLL_STRUCT_ARRAY ||
      ZIAGetCellArrayOrStruct(out->ctx, 0, ZIA_FILTER_STRUCT, &nDims, dims, nullptr, &fieldCount, nullptr) ||
      fieldCount != 0)
    return false;
  Put(out, "repmat(struct()");
  PutDims(out, nDims, dims);
  return true;
}

// Opens a level for the collection on top: the container stays, copies of its elements are pushed above it
// with the first on top.
int OpenCollection(ZIADumpOut* out, Level* level) {
  ZIAContext* ctx = out->ctx;
  const int64_t kind = ZIAObjKindWord(ZIADescAt(ctx, 0));
  *level = Level{};
  if (kind == ZIA_COLL_SEQUENCE) return ZIA_ERR_WRONG_TYPE;
  const bool cls = ZIAObjIsClassObject(ZIADescAt(ctx, 0));
  if (kind == ZIA_COLL_STRUCT_ARRAY) {
    // [SA] -> [SA SA] -> [names SA] -> [names C], C the container of the level
    int code = ZIA_PickObjects(ctx, 0, 1);
    if (!code) code = ZIACallBuiltinRoutine(ctx, ZIA_OP_fieldnames, 1, 1);
    if (!code) code = ZIA_RollObjectsN(ctx, 2, 1);
    if (!code) code = ZIACallBuiltinRoutine(ctx, ZIA_OP_struct2cell, 1, 1);
    if (code) return code;
    level->brace = level->reshape = level->named = level->structArray = true;
  } else if (kind == ZIA_COLL_CELL_ARRAY) {
    level->brace = level->reshape = true;
  } else if (kind == ZIA_COLL_LIST) {
    level->brace = true;
  } else {
    level->named = true;
    level->cls = cls;
  }
  // Copies of the elements above the container, the first on top, in one pass (not a copy of the container
  // exploded and reversed).
  int64_t n = 0;
  if (int code = ZIAPushElementsFirstOnTop(ctx, &n)) return code;
  level->remaining = level->total = n;
  // A long cell or structure array joins its pieces as a cell row ([{...},{...}]) that reshape gives its
  // dimensions; a long list expands its pieces into one list ({{...}{:},{...}{:}}).
  level->pieces = level->brace && n > kPieceElements;
  const char* open = level->structArray ? "cell2struct(reshape({"
                     : level->reshape   ? "reshape({"
                     : level->brace     ? "{"
                     : cls              ? "class(struct("
                                        : "struct(";
  if (level->pieces) Put(out, level->reshape ? (level->structArray ? "cell2struct(reshape([{" : "reshape([{") : "{{");
  else Put(out, open);
  return out->error;
}

// Ends the current level: closer, dimensions or class name, and the container (and the field names of a
// structure array) removed.
void CloseLevel(ZIADumpOut* out, const Level& level) {
  ZIAContext* ctx = out->ctx;
  Put(out, level.pieces ? (level.reshape ? "}]" : "}{:}}") : level.brace ? "}" : ")");
  if (level.cls) {
    Put(out, ", '");
    PutKeyName(out, ZIAObjKindWord(ZIADescAt(ctx, 0)));
    Put(out, "')");
  } else if (level.reshape) {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {0, 0};
    ZIA_GetCellArray(ctx, 0, &nDims, dims, nullptr, nullptr);
    PutDims(out, nDims, dims);
  }
  ZIA_RemoveObjects(ctx, 0, 1);
  if (level.structArray) {
    Put(out, ",{");
    int64_t n = 0;
    ZIA_GetList(ctx, 0, &n, nullptr);
    for (int64_t i = 1; i <= n && !out->error; ++i) {
      if (i > 1) Put(out, ",");
      if (ZIA_PushElFromList(ctx, 0, i)) {
        out->error = ZIA_ERR_DATA_OVERFLOW;
        break;
      }
      ZIAUnit* units = nullptr;
      int64_t length = 0;
      ZIA_GetWString(ctx, 0, &units, &length);
      PutUnit(out, '\'');
      for (int64_t k = 0; k < length; ++k) PutQuotedUnit(out, units[k]);
      PutUnit(out, '\'');
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    Put(out, "})");
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// Walks the value on top. On success it is gone; on error the stack is cut back to it.
int DumpValue(ZIADumpOut* out, bool compact, int nPrec) {
  ZIAContext* ctx = out->ctx;
  const int64_t baseDescUsed = ctx->descUsed;
  Level levels[ZIA_DUMP_MAX_LEVELS + 1];
  int64_t depth = 1;
  levels[1] = Level{1, 1, false, false, false, false, false, false};
  levels[0] = Level{};
  auto fail = [&](int code) {
    const int64_t extra = (ctx->descUsed - baseDescUsed) / ZIA_DESC_WORDS;
    if (extra > 0) ZIA_RemoveObjects(ctx, 0, extra);
    return code;
  };
  auto afterElement = [&]() {
    const Level& level = levels[depth];
    if (level.remaining > 0) {
      if (level.pieces && (level.total - level.remaining) % kPieceElements == 0) {
        Put(out, level.reshape ? "}" : "}{:}");
        PutSeparator(out, compact);
        Put(out, "{");
      } else {
        PutSeparator(out, compact);
      }
      if (out->fd >= 0 && !out->error && ZIA_CheckAbort(ctx)) out->error = ZIA_HALTED;
    }
  };
  for (;;) {
    if (out->error) return fail(out->error);
    NeedMargin(out, ZIA_DUMP_MARGIN);
    if (out->error) return fail(out->error);
    Level& level = levels[depth];
    if (level.remaining == 0) {
      if (depth == 1) return ZIA_OK;
      CloseLevel(out, level);
      --depth;
      afterElement();
      continue;
    }
    if (level.named && !level.reshape) {
      const char* chars = nullptr;
      int64_t length = 0;
      ZIA_GetFieldName(ctx, level.remaining, level.total - level.remaining + 1, &chars, &length);
      Put(out, "'");
      Put(out, chars ? chars : "", length);
      Put(out, "',");
    }
    --level.remaining;
    const int64_t* desc = ZIADescAt(ctx, 0);
    if (PutFieldlessStructArray(out)) {
      ZIA_RemoveObjects(ctx, 0, 1);
    } else if (ZIAObjIsCollection(desc)) {
      if (depth == ZIA_DUMP_MAX_LEVELS) return fail(ZIA_ERR_BAD_ARG);
      if (int code = OpenCollection(out, &levels[depth + 1])) return fail(code);
      if (out->stackLimit && ZIADataStack(ctx) + ctx->dataUsed > static_cast<const int64_t*>(out->stackLimit))
        return fail(ZIA_ERR_DATA_OVERFLOW);
      ++depth;
      continue;
    } else if (ZIAObjIsPlainMatrix(desc) || ZIAObjIsTypedArray(desc)) {
      if (int code = PutArrayValue(out, compact, nPrec)) return fail(code);
      ZIA_RemoveObjects(ctx, 0, 1);
    } else {
      bool opened = false;
      if (int code = PutOtherLeaf(out, compact, nPrec, &opened)) return fail(code);
      if (opened) {
        if (depth == ZIA_DUMP_MAX_LEVELS) return fail(ZIA_ERR_BAD_ARG);
        levels[++depth] = Level{1, 1, false, false, false, false, false, false};
        continue;
      }
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    afterElement();
  }
}

}  // namespace

void ZIADumpOpen(ZIADumpOut* out, ZIAContext* ctx, int64_t fd, ZIAUnit* buf, int64_t cap, int64_t* len) {
  *out = ZIADumpOut{ctx, fd, buf, cap, len, 0, 0, false, nullptr};
  *len = fd >= 0 ? 0 : *len;
  out->lineUnits = fd >= 0 ? 0 : *len;
  // Without an encoder text leaves (and eval reads it back) as low bytes.
  out->escapeWide = ctx->mbEncode == nullptr;
}

int ZIADumpFlush(ZIADumpOut* out) {
  if (out->error || out->fd < 0 || *out->len == 0) return out->error;
  const int64_t n = *out->len;
  *out->len = 0;
  if (int code = ZIA_WriteWString(out->ctx, out->fd, out->buf, n)) out->error = code;
  return out->error;
}

int ZIADumpArrayText(ZIADumpOut* out, const ZIADumpArray& a, bool compact, int nPrec) {
  if (a.elem == ZIADumpElem::kChar) return PutCharArray(out, a);
  const bool scalar = a.rows == 1 && a.cols == 1;
  const bool empty = a.rows == 0 || a.cols == 0;
  const char* wrapper = nullptr;
  // A complex single scalar is wrapped too: a suffix would bind to its imaginary part only. So is an infinite
  // or NaN one: inf, -inf and nan take no suffix.
  const bool complexScalar = scalar && a.im && (RealAt(a, a.im, 0) != 0 || std::signbit(RealAt(a, a.im, 0)));
  const bool nonFiniteSingle = scalar && a.elem == ZIADumpElem::kSingle && !std::isfinite(RealAt(a, a.re, 0));
  // Rows too long for one literal are shortened where that is exact: logical elements as 1 and 0, 8-byte
  // integers that doubles hold without their type after each.
  const bool longRows = a.cols > kPieceElements;
  bool wide = a.elem == ZIADumpElem::kInt && a.widthBytes == 8;
  if (wide && longRows) {
    wide = false;
    for (int64_t k = 0; k < a.rows * a.cols && !wide; ++k) {
      const uint64_t v = IntAt(a, k);
      constexpr int64_t kExact = int64_t(1) << 53;
      wide = a.isUnsigned ? v > uint64_t(kExact) : int64_t(v) > kExact || int64_t(v) < -kExact;
    }
  }
  if (!scalar || complexScalar || nonFiniteSingle) {
    if (a.elem == ZIADumpElem::kSingle)
      wrapper = "single";
    else if (a.elem == ZIADumpElem::kInt && (!wide || empty))
      wrapper = IntTypeName(a.widthBytes, a.isUnsigned);
    else if (a.elem == ZIADumpElem::kLogical && (empty || longRows))
      wrapper = "logical";
  }
  if (wrapper) {
    Put(out, wrapper);
    Put(out, "(");
  }
  if (!scalar) Put(out, "[");
  // Digits that rebuild every double (17) ask for the 9 that rebuild every single.
  const int digits = a.elem != ZIADumpElem::kSingle ? nPrec : nPrec >= 17 ? kSingleRoundTripDigits : kSingleDigits;
  for (int64_t i = 0; i < a.rows && !out->error; ++i) {
    if (i > 0) {
      if (compact)
        Put(out, "; ");
      else
        LineBreak(out);
    }
    const int64_t base = i * a.cols;
    // A row that may hold more items (elements, runs, ranges) than a literal row takes is written as rows
    // of at most that many joined in a row: [[piece],[piece]].
    const bool pieces = longRows;
    int64_t items = 0;
    if (pieces) Put(out, "[");
    for (int64_t j = 0; j < a.cols && !out->error;) {
      if (a.elem == ZIADumpElem::kInt)
        j += PutIntElement(out, a, base, j, scalar, wide);
      else if (a.elem == ZIADumpElem::kLogical)
        j += PutLogicalElement(out, a, base, j, longRows);
      else
        j += PutFloatElement(out, a, base, j, digits);
      if (j < a.cols && pieces && ++items % kPieceElements == 0) {
        Put(out, "],");
        if (!compact) LineBreak(out);
        Put(out, "[");
      } else if (j < a.cols) {
        Put(out, ",");
      }
      NeedMargin(out, ZIA_DUMP_MARGIN);
      if (out->fd >= 0 && out->lineUnits > ZIA_DUMP_LINE_UNITS) ZIADumpFlush(out);
      if (j < a.cols && !compact && out->lineUnits > ZIA_DUMP_LINE_UNITS) LineBreak(out);
    }
    if (pieces) Put(out, "]");
    if (out->fd >= 0) ZIADumpFlush(out);
  }
  if (!scalar) Put(out, "]");
  if (wrapper)
    Put(out, ")");
  else if (scalar && a.elem == ZIADumpElem::kSingle)
    Put(out, "single");
  return out->error;
}

namespace {

// Name and " = " before, ";" and an end of line after a dump; the body in between.
template <typename Body>
int DumpNamed(ZIADumpOut* out, const char* name, int64_t nameLength, Body body) {
  if (name) {
    if (nameLength < 0) nameLength = ZIUStringLength(name);
    Put(out, name, nameLength);
    Put(out, " = ");
  }
  if (int code = body()) return code;
  if (name) {
    Put(out, ";");
    LineBreak(out);
  }
  return ZIADumpFlush(out);
}

}  // namespace

namespace {
int DumpAny(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd, const char* name,
            int64_t nameLength, bool compact, int nPrec, const void* stackLimit);
}  // namespace

int ZIADumpVar(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd, const char* name,
               int64_t nameLength, const ZIADumpArray& a, bool compact, int nPrec) {
  int64_t localLen = 0;
  if (!len) len = &localLen;
  ZIAUnit scratch[ZIA_DUMP_SCRATCH_UNITS];
  if (fd >= 0) {
    buf = scratch;
    cap = ZIA_DUMP_SCRATCH_UNITS;
  } else if (!buf) {
    return ZIA_OK;
  }
  if (cap < ZIA_DUMP_MARGIN) return ZIA_ERR_DATA_OVERFLOW;
  ZIADumpOut out;
  ZIADumpOpen(&out, ctx, fd, buf, cap, len);
  if (fd >= 0) ZIA_IOControlBuffering(ctx, fd, 1);
  const int code = DumpNamed(&out, name, nameLength, [&] { return ZIADumpArrayText(&out, a, compact, nPrec); });
  if (fd >= 0) ZIA_IOControlBuffering(ctx, fd, 0);
  return code;
}

int ZIADumpAnyKindOfDumpableObj(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd,
                                const char* name, int64_t nameLength, bool compact, int nPrec) {
  return DumpAny(ctx, buf, cap, len, fd, name, nameLength, compact, nPrec, nullptr);
}

namespace {

int DumpAny(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd, const char* name,
            int64_t nameLength, bool compact, int nPrec, const void* stackLimit) {
  if (ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_BAD_ARG;
  int64_t localLen = 0;
  if (!len) len = &localLen;
  ZIAUnit scratch[ZIA_DUMP_SCRATCH_UNITS];
  if (fd >= 0) {
    buf = scratch;
    cap = ZIA_DUMP_SCRATCH_UNITS;
  } else {
    if (!buf || cap < ZIA_DUMP_MARGIN) return ZIA_ERR_DATA_OVERFLOW;
    *len = 0;
  }
  ZIADumpOut out;
  ZIADumpOpen(&out, ctx, fd, buf, cap, len);
  out.stackLimit = stackLimit;
  return DumpNamed(&out, name, nameLength, [&] { return DumpValue(&out, compact, nPrec); });
}

}  // namespace

int DumpVariable(ZIAContext* ctx, int64_t fd, int64_t valueIndex, const char* name, int64_t nameLength, char mark,
                 int nPrec) {
  if (nameLength < 0) nameLength = int64_t(std::strlen(name));
  if (fd >= 0 && (mark == 'g' || mark == 'p')) {
    // "persistant" is the spelling stored texts rely on.
    const char* word = mark == 'g' ? "global " : "persistant ";
    int code = ZIA_Write(ctx, fd, word, int64_t(std::strlen(word)));
    if (!code) code = ZIA_Write(ctx, fd, name, nameLength);
    if (!code) code = ZIA_WriteEol(ctx, fd);
    if (code) return code;
  }
  if (valueIndex <= 0) return ZIA_OK;  // declared, never assigned
  const int64_t* block = ZIAVarMem(ctx) + valueIndex;
  const int64_t nWords = ZIAObjPayloadWords(block);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, nWords)) return code;
  int64_t* payload = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIAObjFlags(block), nWords, ZIAObjKindWord(block), &payload);
  }
  if (nWords > 0) std::memcpy(payload, ZIAElemPayload(block), size_t(ZIAWordsToBytes(nWords)));
  const int code = ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, fd, name, nameLength, false, nPrec);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

namespace {

// The shared variables of the function table that no function owns, in table order.
int DumpGlobals(ZIAContext* ctx, int64_t fd, int nPrec) {
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (!ZIAFnIsSharedVar(e) || e.qualifier != -1) continue;
    const char* name = nullptr;
    int64_t length = 0;
    if (ZIA_GetKeyName(ctx, e.attributes, &name, &length)) continue;
    if (int code = DumpVariable(ctx, fd, e.position, name, length, 'g', nPrec)) return code;
  }
  return ZIA_OK;
}

// The variables of the current scope in slot order; with mark, those linked to a shared variable are
// preceded by their global or persistent line.
int DumpScope(ZIAContext* ctx, int64_t fd, bool mark, int nPrec) {
  const char* table = nullptr;
  int64_t count = 0;
  ZIAGetLocalVar(ctx, &table, &count);
  for (int64_t slot = 0; table && slot < count; ++slot) {
    int64_t* s = ZIAVarSlot(ctx, slot);
    if (!s || *s <= 0) continue;  // unset
    const int64_t* holder = ZIALinkedHolder(ctx, s);
    if (!holder) continue;  // a reference that is no link: no value to show
    char kind = 0;
    if (mark && holder != s) {
      const int64_t entry = (ZIAVarMem(ctx) + *s)[ZIA_LINK_ENTRY_WORD];
      kind = ZIAFnEntry(ctx, entry)->qualifier == -1 ? 'g' : 'p';
    }
    const int64_t valueIndex = *holder > 0 ? *holder : -1;
    if (valueIndex < 0 && kind == 0) continue;
    if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 0)) return code;
    const char* name = table + ZIA_VAR_NAME_BYTES * slot;
    if (int code = DumpVariable(ctx, fd, valueIndex, name, int64_t(strnlen(name, ZIA_VAR_NAME_BYTES)), kind, nPrec))
      return code;
  }
  return ZIA_OK;
}

}  // namespace

int ZIADumpAllVar(ZIAContext* ctx, int64_t fd, bool mark, bool globals, int nPrec) {
  if (fd < 0) return ZIA_ERR_NO_FD;
  ZIA_IOControlBuffering(ctx, fd, 1);
  const int code = globals ? DumpGlobals(ctx, fd, nPrec) : DumpScope(ctx, fd, mark, nPrec);
  ZIA_IOControlBuffering(ctx, fd, 0);
  return code;
}

int XF_DumpVar(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* /*param*/) {
  int64_t n = nIn;
  int64_t fd = -1, nPrec = 15;
  const int64_t fdKey = ZIA_FindKey(ctx, "fd", 2);
  const int64_t precKey = ZIA_FindKey(ctx, "NPrec", 5);
  const bool withOutput = nOut > 0;
  // The positional checks that answer 47 ([fd,] name, value) come before any named argument is removed:
  // the interpreter's fallback then sees every argument.
  const int64_t positional = nIn - 2 * ZIA_CountNamedArguments(ctx, nIn);
  if (positional == 3 && !withOutput) {
    int64_t depth = nIn - 1;  // fd, the first positional argument
    while (depth >= 1 && ZIA_IsKey(ctx, depth)) depth -= 2;
    int64_t value = 0;
    if (depth < 0 || ZIA_GetInt(ctx, depth, false, &value) == ZIA_ERR_WRONG_TYPE) return ZIA_ERR_WRONG_ARG_TYPE;
    if (ZIA_CheckArgTypes(ctx, nIn, "$?S")) return ZIA_ERR_WRONG_ARG_TYPE;
  } else if (positional == 2 && ZIA_CheckArgTypes(ctx, nIn, "$S")) {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (!withOutput && fdKey && ZIA_FindNamedArgument(ctx, n, fdKey) >= 0) {
    if (int code = ZIA_PopIntNamedArgument(ctx, &n, fdKey, true, &fd)) return code;
  }
  if (precKey && ZIA_FindNamedArgument(ctx, n, precKey) >= 0) {
    if (int code = ZIA_PopIntNamedArgument(ctx, &n, precKey, true, &nPrec)) return code;
  }
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (!withOutput && fd < 0) {
    if (n > 3) return ZIA_ERR_TOO_MANY_INPUTS;
    if (n == 3) {
      int code = ZIA_GetInt(ctx, 2, false, &fd);
      if (code == ZIA_ERR_WRONG_TYPE) code = ZIA_ERR_WRONG_ARG_TYPE;
      if (code) return code;
      if (fd < 0) return ZIA_ERR_NO_FD;
    } else {
      fd = ZIA_FD_STDOUT;
    }
  } else if (n >= 3) {
    return ZIA_ERR_TOO_MANY_INPUTS;
  } else if (fd < 0) {
    fd = ZIA_FD_STDOUT;
  }
  char* name = nullptr;
  int64_t nameLength = 0;
  if (n >= 2) {
    if (!ZIA_IsCharArray(ctx, 1)) return ZIA_ERR_WRONG_ARG_TYPE;
    if (int code = ZIA_ConvertStringInPlace(ctx, 1, &name, &nameLength)) return code;
  }
  if (nPrec > 40) nPrec = 40;
  if (!withOutput) {
    // The value is copied so that the arguments stay whole when the dump fails.
    if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
    if (int code = ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, fd, name, nameLength, false, int(nPrec))) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    ZIA_RemoveObjects(ctx, 0, n);
    return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
  }
  // A failed walk leaves the value whole (it walks copies of the elements), so the value is not copied: a
  // copy of a long collection would cost as much as the walk's own copies.
  return ZIADumpTopToString(ctx, n - 1, name, nameLength, int(nPrec));
}

int ZIADumpTopToString(ZIAContext* ctx, int64_t below, const char* name, int64_t nameLength, int nPrec) {
  // The text is built in the free data space above the value, then pushed in place of the value and the ones
  // below it.
  int64_t freeBytes = 0;
  void* space = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &space);
  // The walk pushes elements above the value: keep the lower half for them, the text goes to the upper half.
  const int64_t cap = freeBytes / 4 / int64_t(sizeof(ZIAUnit));
  ZIAUnit* text = reinterpret_cast<ZIAUnit*>(static_cast<char*>(space) + freeBytes / 2);
  int64_t len = 0;
  if (int code = DumpAny(ctx, text, cap, &len, -1, name, nameLength, false, nPrec, text)) return code;
  ZIA_RemoveObjects(ctx, 0, below);
  // The text lies above the stack top, so pushing the string copies it downward (memmove semantics).
  return ZIA_PushWString(ctx, len, text);
}
