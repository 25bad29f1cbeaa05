#include "textio/zia_scanf.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Words kept free between the data in use and the scanned values, so that the header of the result object
// never reaches the values it is built from.
constexpr int64_t kResultMargin = 16;
constexpr int64_t kNoWidth = INT64_MAX / 4;

bool IsBlank(ZIAUnit u) { return u == ' ' || u == '\t'; }

int DigitValue(ZIAUnit u, int base) {
  int d = 99;
  if (u >= '0' && u <= '9') d = u - '0';
  else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
  else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
  return d < base ? d : -1;
}

// 10^e for an integer exponent; exact for |e| <= 22.
double PowerOfTen(int64_t e) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (uint64_t(e) <= 22) return kExact[uint64_t(e)];
  return std::pow(10.0, double(e));
}

// The input as a conversion consumes it; `used` counts the units the width limits.
struct Input {
  const ZIAUnit* units;
  int64_t length;
  int64_t pos;
  bool More() const { return pos < length; }
  ZIAUnit Peek() const { return units[pos]; }
  void SkipBlanks() {
    while (More() && IsBlank(Peek())) ++pos;
  }
};

// Digits of base while input and width remain: value = value * base + digit. Gives the digits taken.
int64_t TakeDigits(Input* in, int base, int64_t width, int64_t* used, double* value) {
  int64_t taken = 0;
  while (in->More() && *used < width) {
    const int d = DigitValue(in->Peek(), base);
    if (d < 0) break;
    *value = *value * base + d;
    ++in->pos, ++*used, ++taken;
  }
  return taken;
}

// A sign counts as one unit of the width.
bool TakeSign(Input* in, int64_t* used) {
  if (!in->More() || (in->Peek() != '-' && in->Peek() != '+')) return false;
  const bool negative = in->Peek() == '-';
  ++in->pos, ++*used;
  return negative;
}

// %d, %i, %o, %x. False when no number begins here (blanks and sign stay consumed).
bool ScanInteger(Input* in, ZIAUnit letter, int64_t width, double* out) {
  in->SkipBlanks();
  int64_t used = 0;
  const bool signedConv = letter == 'd' || letter == 'i';
  const bool negative = signedConv && TakeSign(in, &used);
  if (!in->More() || used >= width) return false;
  double value = 0;
  int base = letter == 'o' ? 8 : letter == 'x' ? 16 : 10;
  if (letter == 'i' && in->Peek() == '0') {
    const ZIAUnit next = in->pos + 1 < in->length ? in->units[in->pos + 1] : 0;
    if (next == 'x' || next == 'X' || next == 'b' || next == 'B') {
      in->pos += 2;  // the prefix is not counted in the width; no digit after it gives 0
      TakeDigits(in, next == 'x' || next == 'X' ? 16 : 2, width, &used, &value);
      *out = negative ? -value : value;
      return true;
    }
    base = 8;  // the 0 is the first octal digit
  }
  if (TakeDigits(in, base, width, &used, &value) == 0) return false;
  *out = negative ? -value : value;
  return true;
}

// %e, %f, %g. The digits are gathered as one integer and scaled once, so that short decimals come out as
// the nearest double.
bool ScanReal(Input* in, int64_t width, double* out) {
  in->SkipBlanks();
  int64_t used = 0;
  const bool negative = TakeSign(in, &used);
  if (!in->More() || used >= width) return false;
  if (DigitValue(in->Peek(), 10) < 0 && in->Peek() != '.') return false;
  double mantissa = 0;
  TakeDigits(in, 10, width, &used, &mantissa);
  int64_t scale = 0;
  if (in->More() && used < width && in->Peek() == '.') {
    ++in->pos;  // the point is not counted in the width
    scale = -TakeDigits(in, 10, width, &used, &mantissa);
  }
  if (in->More() && used < width && (in->Peek() == 'e' || in->Peek() == 'E')) {
    ++in->pos, ++used;
    const bool negativeExponent = used < width && TakeSign(in, &used);
    double exponent = 0;
    TakeDigits(in, 10, width, &used, &exponent);
    exponent = std::fmin(exponent, 1e6);
    scale += negativeExponent ? -int64_t(exponent) : int64_t(exponent);
  }
  double value = mantissa;
  if (mantissa != 0) {
    if (scale < 0 && scale >= -22) value = mantissa / PowerOfTen(-scale);
    else if (scale < 0) value = mantissa / PowerOfTen(22) * PowerOfTen(scale + 22);
    else value = mantissa * PowerOfTen(scale);
  }
  *out = negative ? -value : value;
  return true;
}

// Where the scanner writes: values go to `values` up to `room`.
struct Results {
  double* values;
  int64_t room;
  int64_t stored = 0;
  int64_t count = 0;
  bool onlyChars = true;
};

enum class Step { kGoOn, kEnd, kError };

// One conversion starting at fmt[*fi] == '%' with at least one unit after it; *fi moves past the letter.
Step Convert(const ZIAUnit* fmt, int64_t fmtLength, int64_t* fi, Input* in, Results* r, int64_t* lastUnknownPos) {
  int64_t j = *fi + 1;
  bool suppress = false;
  if (fmt[j] == '*' && j + 1 < fmtLength) suppress = true, ++j;
  int64_t width = kNoWidth;
  if (j + 1 < fmtLength && fmt[j] >= '0' && fmt[j] <= '9') {
    width = 0;
    while (j + 1 < fmtLength && fmt[j] >= '0' && fmt[j] <= '9')
      width = std::min(width * 10 + (fmt[j++] - '0'), kNoWidth);
  }
  if (r->stored >= r->room) return Step::kError;
  const ZIAUnit letter = fmt[j];
  *fi = j + 1;
  double value = 0;
  switch (letter) {
    case 'c':
      if (!in->More()) return Step::kEnd;
      value = in->Peek();
      ++in->pos;
      break;
    case 's': {
      in->SkipBlanks();
      for (int64_t taken = 0; taken < width && in->More() && !IsBlank(in->Peek()); ++taken, ++in->pos) {
        if (suppress) continue;
        if (r->stored + 1 > r->room) return Step::kError;
        ZIAStoreDouble(r->values + r->stored++, double(in->Peek()));
      }
      ++r->count;
      return Step::kGoOn;
    }
    case 'd': case 'i': case 'o': case 'x':
      if (!ScanInteger(in, letter, width, &value)) return Step::kEnd;
      r->onlyChars = false;
      break;
    case 'e': case 'f': case 'g':
      if (!ScanReal(in, width, &value)) return Step::kEnd;
      r->onlyChars = false;
      break;
    case '%':
      if (!in->More() || in->Peek() != '%') return Step::kEnd;
      ++in->pos;
      return Step::kGoOn;
    default:
      // An unknown letter consumes nothing; meeting one twice at the same place ends the scan.
      if (in->pos == *lastUnknownPos) return Step::kEnd;
      *lastUnknownPos = in->pos;
      return Step::kGoOn;
  }
  if (!suppress) ZIAStoreDouble(r->values + r->stored++, value);
  ++r->count;
  return Step::kGoOn;
}

// The scan proper; the position goes to in->pos.
Step Scan(const ZIAUnit* fmt, int64_t fmtLength, Input* in, Results* r) {
  int64_t fi = 0, passStart = 0, lastUnknownPos = 0;
  while (in->More()) {
    const ZIAUnit u = fmt[fi];
    Step step = Step::kGoOn;
    if (u == '%' && fi + 1 < fmtLength) {
      step = Convert(fmt, fmtLength, &fi, in, r, &lastUnknownPos);
    } else if (IsBlank(u)) {
      in->SkipBlanks();
      ++fi;
    } else if (in->Peek() == u) {
      ++in->pos, ++fi;
    } else {
      step = Step::kEnd;
    }
    if (step != Step::kGoOn) return step;
    if (fi >= fmtLength) {
      // A pass over the whole format that consumed nothing would loop for ever: it ends the scan.
      if (in->pos == passStart) break;
      fi = 0, passStart = in->pos;
    }
  }
  return Step::kEnd;
}

// Commits the stored values above the data in use (they lie kResultMargin words higher).
int CommitValues(ZIAContext* ctx, const Results& r) {
  if (r.stored == 0) return ZIA_PushEmptyArray(ctx);
  if (r.onlyChars) {
    uint16_t* units = nullptr;
    if (int code = ZIA_PushCharString(ctx, r.stored, &units)) return code;
    // Units lie below their doubles, so a forward copy never overwrites a value not yet read.
    for (int64_t i = 0; i < r.stored; ++i) {
      double v = 0;
      std::memcpy(&v, r.values + i, 8);
      units[i] = uint16_t(v);
    }
    return ZIA_OK;
  }
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, r.stored, 1, &re, nullptr)) return code;
  std::memmove(re, r.values, size_t(r.stored) * 8);
  return ZIA_OK;
}

// A real double scalar argument truncated toward zero: 47 when not real double, 105 when not 1x1.
// Infinities saturate, NaN gives `ifNaN`.
int GetTruncatedScalar(ZIAContext* ctx, int64_t depth, int64_t ifNaN, int64_t* out) {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im) || im) return ZIA_ERR_WRONG_ARG_TYPE;
  if (rows * cols != 1) return ZIA_ERR_NON_SCALAR_ARG;
  double v = 0;
  std::memcpy(&v, re, 8);
  if (std::isnan(v)) *out = ifNaN;
  else *out = int64_t(std::fmax(-9e18, std::fmin(9e18, std::trunc(v))));
  return ZIA_OK;
}

// The line buffer of a read in progress: fresh (reserved here) or resumed (marker removed). The arguments
// lie under the buffer; *outK is the bytes already read.
int OpenLineBuffer(ZIAContext* ctx, ZIAUnit** outBuffer, int64_t* outCapacity, int64_t* outK, bool* outResumed) {
  int64_t word = 0;
  *outResumed = ctx->descUsed >= ZIA_DESC_WORDS && ZIA_GetPrivate(ctx, 0, &word);
  if (*outResumed) {
    ZIA_RemoveObjects(ctx, 0, 1);
    *outK = word;
    return ZIA_GetWString(ctx, 0, outBuffer, outCapacity);
  }
  *outK = 0;
  *outCapacity = -2;
  return ZIA_BeginPushWString(ctx, outCapacity, outBuffer);
}

// Reads the line into the buffer on top; on success the buffer becomes the line. On 502 a marker is left on
// the buffer; on any other failure the buffer is removed.
int ReadLineOnTop(ZIAContext* ctx, int64_t fd, bool dropNewline, ZIAUnit* buffer, int64_t k, int64_t capacity,
                  int64_t limit) {
  int64_t length = 0;
  const int code = FGetS(ctx, fd, dropNewline, buffer, k, capacity, limit, &length);
  if (code == ZIA_OK) return ZIA_EndPushWString(ctx, length);
  if (code == ZIA_RETRY) {
    const int pushed = ZIA_PushPrivate(ctx, length);
    return pushed ? pushed : ZIA_RETRY;
  }
  ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

// Bytes of the character that `lead` starts in the decoder's encoding; 1 for a byte that starts none, and for
// every byte under a decoder not known here.
int64_t CharacterBytes(ZIAMultibyteDecodeFn decode, unsigned char lead) {
  if (decode == &decodeMBUtf8) return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (decode == &decodeMBShiftJIS || decode == &decodeMBCNGB) return lead >= 0x80 ? 2 : 1;
  return 1;
}

// The characters decoded from bytes[*pos, n) and the bytes the last one still lacks (0 when complete). *pos
// moves to that last character's start, or to n.
int64_t CountCharacters(ZIAMultibyteDecodeFn decode, const unsigned char* bytes, int64_t n, int64_t* pos,
                        int64_t* missing) {
  int64_t chars = 0;
  *missing = 0;
  for (int64_t p = *pos; p < n;) {
    const int64_t need = CharacterBytes(decode, bytes[p]);
    bool cut = p + need > n;
    // A UTF-8 sequence broken by a byte that cannot continue it is decoded now (and refused by the decoder).
    for (int64_t q = p + 1; cut && decode == &decodeMBUtf8 && q < n; ++q) cut = (bytes[q] & 0xC0) == 0x80;
    if (cut) {
      *pos = p;
      *missing = p + need - n;
      return chars;
    }
    ZIAUnit out[2] = {0, 0};
    const int64_t before = p;
    if (decode(bytes, out, &p, n) > 0) ++chars;
    if (p <= before) p = before + 1;
  }
  *pos = n;
  return chars;
}

}  // namespace

int LLScanf(ZIAContext* ctx, const ZIAUnit* input, int64_t inLength, int64_t fmtDepth, int64_t nOut) {
  if (!ZIA_IsCharArray(ctx, fmtDepth)) return ZIA_ERR_WRONG_TYPE;
  ZIAUnit* fmt = nullptr;
  int64_t fmtLength = 0;
  if (int code = ZIA_GetWString(ctx, fmtDepth, &fmt, &fmtLength)) return code;
  const int64_t nScalars = nOut >= 3 ? 2 : nOut == 2 ? 1 : 0;
  double* scalars[2] = {nullptr, nullptr};  // count, then position
  for (int64_t i = nScalars - 1; i >= 0; --i) {
    int code = ZIA_PushReal(ctx, 0);
    if (!code) code = ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &scalars[i], nullptr);
    if (code) {
      ZIA_RemoveObjects(ctx, 0, nScalars - 1 - i);
      return code;
    }
  }
  const int64_t room = std::max<int64_t>(0, ctx->dataCapacity - ctx->dataUsed - kResultMargin);
  Results r{room > 0 ? reinterpret_cast<double*>(ZIADataStack(ctx) + ctx->dataUsed + kResultMargin) : nullptr, room};
  Input in{input, inLength, 0};
  int code = ZIA_OK;
  if (fmtLength > 0 && Scan(fmt, fmtLength, &in, &r) == Step::kError) code = ZIA_ERR_DATA_OVERFLOW;
  if (!code) code = CommitValues(ctx, r);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, nScalars);
    return code;
  }
  if (scalars[0]) ZIAStoreDouble(scalars[0], double(r.count));
  if (scalars[1]) ZIAStoreDouble(scalars[1], double(in.pos));
  return ZIA_OK;
}

int FGetS(ZIAContext* ctx, int64_t fd, bool dropNewline, ZIAUnit* buffer, int64_t k, int64_t capacity,
          int64_t limit, int64_t* outLength) {
  const ZIAMultibyteDecodeFn decode = ctx->mbDecode;
  char* bytes = decode ? reinterpret_cast<char*>(buffer + capacity / 2) : reinterpret_cast<char*>(buffer);
  const int64_t byteRoom = decode ? capacity / 2 : std::min(capacity, limit);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  // Without a decoder a byte is a character: one read. With one, each read asks for no more bytes than the
  // characters still wanted (a character has at least one byte), then for the rest of a character it cut,
  // so the bytes after the last character read stay in the stream.
  int64_t n = k, scanned = 0, chars = 0;
  for (;;) {
    int64_t want = byteRoom - n;
    if (decode && limit < byteRoom) {
      int64_t missing = 0;
      chars += CountCharacters(decode, raw, n, &scanned, &missing);
      want = std::min(want, missing > 0 ? missing : limit - chars);
    }
    if (want <= 0) break;
    int64_t got = 0;
    int code = ZIA_Read(ctx, fd, bytes + n, want, true, &got);
    if (code == ZIA_ERR_EOF) code = ZIA_OK, got = 0;  // the end of a last line without line end, if any
    if (code == ZIA_RETRY) *outLength = n + got;
    if (code) return code;
    n += got;
    // The line ended (its LF, or the end of the file) or no decoder counts characters: one read was all.
    if (got < want || bytes[n - 1] == '\n' || !decode || limit >= byteRoom) break;
  }
  int64_t length = 0;
  if (!decode) {
    // Widened from the last byte to the first: unit i never covers a byte not yet read.
    for (int64_t i = n - 1; i >= 0; --i) buffer[i] = static_cast<unsigned char>(bytes[i]);
    length = n;
  } else {
    // Units go below the byte area and never outnumber the bytes they come from.
    for (int64_t pos = 0; pos < n;) {
      ZIAUnit out[2] = {0, 0};
      const int64_t before = pos;
      const int64_t units = decode(raw, out, &pos, n);
      for (int64_t u = 0; u < units && u < 2; ++u) buffer[length++] = out[u];
      if (pos <= before) pos = before + 1;
    }
  }
  if (dropNewline && length > 0 && buffer[length - 1] == '\n') --length;
  *outLength = length;
  return ZIA_OK;
}

int MS_sscanf(ZIAContext* ctx, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "SS")) return code;
  ZIAUnit* input = nullptr;
  int64_t inLength = 0;
  if (int code = ZIA_GetWString(ctx, 1, &input, &inLength)) return code;
  const int64_t nResults = std::max<int64_t>(1, std::min<int64_t>(3, nOut));
  if (int code = LLScanf(ctx, input, inLength, 0, nResults)) return code;
  return ZIA_RemoveObjects(ctx, nResults, 2);
}

int MS_fgets(ZIAContext* ctx, int64_t nIn, bool dropNewline) {
  if (nIn < 1 || nIn > 2) return ZIA_ERR_BAD_ARG;
  ZIAUnit* buffer = nullptr;
  int64_t capacity = 0, k = 0;
  bool resumed = false;
  const int64_t argTop = ctx->descUsed >= ZIA_DESC_WORDS && ZIA_GetPrivate(ctx, 0, nullptr) ? 2 : 0;
  int64_t fd = 0, limit = INT64_MAX;
  if (int code = GetTruncatedScalar(ctx, argTop + nIn - 1, -1, &fd)) return code;
  if (nIn == 2)
    if (int code = GetTruncatedScalar(ctx, argTop, 0, &limit)) return code;
  if (int code = OpenLineBuffer(ctx, &buffer, &capacity, &k, &resumed)) return code;
  if (int code = ReadLineOnTop(ctx, fd, dropNewline, buffer, k, capacity, std::max<int64_t>(0, limit))) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_fscanf(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 1 || nIn > 2) return ZIA_ERR_BAD_ARG;
  ZIAUnit* buffer = nullptr;
  int64_t capacity = 0, k = 0;
  bool resumed = false;
  const int64_t argTop = ctx->descUsed >= ZIA_DESC_WORDS && ZIA_GetPrivate(ctx, 0, nullptr) ? 2 : 0;
  int64_t fd = ZIA_FD_STDIN;
  if (nIn == 2)
    if (int code = GetTruncatedScalar(ctx, argTop + 1, -1, &fd)) return code;
  if (int code = OpenLineBuffer(ctx, &buffer, &capacity, &k, &resumed)) return code;
  if (int code = ReadLineOnTop(ctx, fd, true, buffer, k, capacity, INT64_MAX)) return code;
  // The line is on top, the format under it.
  ZIAUnit* line = nullptr;
  int64_t length = 0;
  int code = ZIA_GetWString(ctx, 0, &line, &length);
  const int64_t nResults = nOut >= 2 ? 2 : 1;
  if (!code) code = LLScanf(ctx, line, length, 1, nResults);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, nResults, nIn + 1);
}

namespace {

int ZIARtSscanf(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) { return MS_sscanf(ctx, args[0]); }
int ZIARtFscanf(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_fscanf(ctx, args[0], args[1]);
}
int ZIARtFgets(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_fgets(ctx, args[0], args[1] != 0);
}

}  // namespace

void ZIABindScanRoutines() {
  static constexpr ZIABuiltinBinding kRows[] = {
      {ZIA_RT_MS_sscanf, &ZIARtSscanf},
      {ZIA_RT_MS_fscanf, &ZIARtFscanf},
      {ZIA_RT_MS_fgets, &ZIARtFgets},
  };
  ZIA_BindBuiltinRoutines(kRows);
}
