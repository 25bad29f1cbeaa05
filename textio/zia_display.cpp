// Value display: entry points, the pending-line writer, dispatch by kind, N-dimensional pages, char and
// logical pages and the other binary values.
#include "textio/zia_display.h"
#include <cmath>
#include "engine/zia_args.h"
#include "engine/zia_keys.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_stream.h"
#include "engine/ziu.h"

// --- Pending line ---------------------------------------------------------------------------------------------

bool ZIADisplayAbortRequested(ZIAContext* ctx) {
  // Without a callback, or while it answers zero, the scan below is skipped. Once an abort is
  // reported, each "+onabort" row found that has a function is called before true goes back, and
  // the callers here turn that into ZIA_HALTED.
  if (!ctx->abortFn || !ctx->abortFn(ctx->abortUserData)) return false;
  int64_t m = 0, r = -1;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, "+onabort", &m, &r)) {
    using OnAbortFn = int (*)(ZIAContext*, void*);
    if (row->function) ZIAHookAs<OnAbortFn>(*row)(ctx, ZIARowParameter(ctx, *row));
  }
  return true;
}

// Sends the pending bytes without ending the line, so a long row can go out in pieces. The
// position is reset even when the write fails, so the same bytes are not sent twice. The abort
// check runs also when nothing was pending.
int ZIADisplayFlush(ZIADisplayOut* out) {
  if (out->pos > 0) {
    const int code = ZIA_Write(out->ctx, out->fd, out->buf, out->pos);
    out->pos = 0;
    if (code) return code;
  }
  return ZIADisplayAbortRequested(out->ctx) ? ZIA_HALTED : ZIA_OK;
}

// With nothing pending this still writes a line end, which is how blank lines are made. The abort
// check comes last, so an aborted display stops after a finished line.
int ZIADisplayEndLine(ZIADisplayOut* out) {
  if (out->pos > 0) {
    const int code = ZIA_Write(out->ctx, out->fd, out->buf, out->pos);
    out->pos = 0;
    if (code) return code;
  }
  const int code = ZIA_WriteEol(out->ctx, out->fd);
  if (code) return code;
  return ZIADisplayAbortRequested(out->ctx) ? ZIA_HALTED : ZIA_OK;
}

// Called after an append: it flushes once fewer than the margin's bytes are left, or exactly that
// many, so that the next short piece finds room.
int ZIADisplayFlushIfFull(ZIADisplayOut* out) {
  return out->pos >= out->cap - ZIA_DISPLAY_FLUSH_MARGIN ? ZIADisplayFlush(out) : ZIA_OK;
}

// Makes room before an append, holding back the last byte of the buffer. With cap 100 and 60 bytes
// pending, a request for 50 flushes first (110 > 99) and then fits. ZIA_ERR_DATA_OVERFLOW means
// the piece is too long even for an empty buffer; the pending text has been written by then.
int ZIADisplayReserve(ZIADisplayOut* out, int64_t nBytes) {
  if (out->pos + nBytes <= out->cap - 1) return ZIA_OK;
  const int code = ZIADisplayFlush(out);
  if (code) return code;
  return nBytes <= out->cap - 1 ? ZIA_OK : ZIA_ERR_DATA_OVERFLOW;
}

// Neither Put function returns a result; text that must not meet a full buffer needs
// ZIADisplayReserve first.
void ZIADisplayPut(ZIADisplayOut* out, const char* text) { ZIUAppendString(out->buf, &out->pos, text, out->cap); }
void ZIADisplayPutText(ZIADisplayOut* out, const char* text, int64_t length) {
  ZIUAppendText(out->buf, &out->pos, text, length, out->cap);
}

// Returns the number of units used up, which can exceed one when an encoder is set; 0 means
// nothing was appended. Without an encoder only the low byte survives: unit 0x0141 goes out as
// 0x41.
int64_t ZIADisplayAppendChar(ZIADisplayOut* out, const ZIAUnit* units, int64_t nUnits) {
  if (nUnits <= 0) return 0;
  if (ZIAMultibyteEncodeFn encode = out->ctx->mbEncode)
    return encode(units, nUnits, reinterpret_cast<unsigned char*>(out->buf), &out->pos, out->cap - 1, false);
  if (out->pos + 1 >= out->cap) return 0;
  out->buf[out->pos++] = char(units[0] & 0xFF);
  return 1;
}

int ZIADisplayDigits(const ZIAContext* ctx) {
  // The formatters give exact digits up to 2000 places; more would only lengthen the zeros.
  return ctx->dispDigits < 0 ? 0 : ctx->dispDigits > 2000 ? 2000 : int(ctx->dispDigits);
}

namespace {

// Bytes one number of a numeric page may take: two parts of digits + 21 characters (sign, 19 integer
// digits, point) and separators, or 64 binary digits with prefix and type suffix.
int64_t NumberBytes(const ZIAContext* ctx) { return 2 * int64_t(ZIADisplayDigits(ctx)) + 100; }

// A numeric value must find room for one number in the scratch buffer before anything is written, so that
// the host can grow the data stack and run the display again without repeating lines.
int CheckScratchFor(ZIAContext* ctx, const int64_t* desc) {
  // Other kinds pass unchecked, char and logical arrays among them, since their pages reserve only
  // a few bytes at a time.
  const bool numeric = ZIAObjIsPlainMatrix(desc) || ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY);
  if (!numeric) return ZIA_OK;
  int64_t freeBytes = 0;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, nullptr);
  // The byte taken off is the one ZIADisplayReserve holds back. With 5 display digits a number may
  // take 2 * 5 + 100 = 110 bytes, so 111 must be free.
  return freeBytes - 1 >= NumberBytes(ctx) ? ZIA_OK : ZIA_ERR_DATA_OVERFLOW;
}

// Rows of a char page; an LF unit ends a display line. Other units go out in the engine's multibyte
// encoding (low bytes when none is set).
int DisplayCharPage(ZIADisplayOut* out, int64_t rows, int64_t cols, const ZIAUnit* units) {
  if (rows <= 0 || cols <= 0) {
    ZIADisplayPut(out, " ''");
    return ZIADisplayEndLine(out);
  }
  for (int64_t r = 0; r < rows; ++r) {
    // Elements are stored row by row: with 4 columns, row 2 starts at unit 8.
    const ZIAUnit* row = units + r * cols;
    for (int64_t c = 0; c < cols;) {
      int code = ZIA_OK;
      // An LF that ends a row gives a blank line as well, because the row's own line end still
      // follows.
      if (row[c] == 10) {
        code = ZIADisplayEndLine(out);
        ++c;
      } else {
        code = ZIADisplayReserve(out, 4);
        if (code) return code;
        // Only the rest of this row is offered, so a character of several units cannot take units
        // from the next row.
        const int64_t consumed = ZIADisplayAppendChar(out, row + c, cols - c);
        // With nothing consumed, c would never advance and the loop would not end. The rest of the
        // row is left out and its line is ended.
        if (consumed == 0) break;
        c += consumed;
        code = ZIADisplayFlushIfFull(out);
      }
      if (code) return code;
    }
    const int code = ZIADisplayEndLine(out);
    if (code) return code;
  }
  return ZIA_OK;
}

// The words true and false are for a two-dimensional scalar only; a 1-by-1 page of a
// three-dimensional array prints T or F.
int DisplayLogicalPage(ZIADisplayOut* out, int64_t rows, int64_t cols, const uint8_t* values, bool oneByOne) {
  if (rows <= 0 || cols <= 0) {
    ZIADisplayPut(out, " []");
    return ZIADisplayEndLine(out);
  }
  if (oneByOne) {
    ZIADisplayPut(out, values[0] ? "true" : "false");
    return ZIADisplayEndLine(out);
  }
  // In the '+' format the row 1 0 1 prints as "+ +", otherwise as " T F T".
  const bool signs = out->ctx->dispLetter == '+';
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      int code = ZIADisplayReserve(out, 2);
      if (code) return code;
      const bool v = values[r * cols + c] != 0;
      ZIADisplayPut(out, signs ? (v ? "+" : " ") : (v ? " T" : " F"));
      if ((code = ZIADisplayFlushIfFull(out))) return code;
    }
    const int code = ZIADisplayEndLine(out);
    if (code) return code;
  }
  return ZIA_OK;
}

// Typed arrays (tags 5, 6, 7) of any number of dimensions: the type header when it applies, then the pages.
int DisplayTypedArray(ZIADisplayOut* out, const int64_t* desc) {
  ZIAContext* ctx = out->ctx;
  const int64_t tag = ZIAObjKindWord(desc);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  int64_t count = 0, width = 0;
  bool isUnsigned = false;
  double* dre = nullptr;
  double* dim = nullptr;
  float* fre = nullptr;
  float* fim = nullptr;
  void* idata = nullptr;
  int64_t kind;
  bool complex = false;
  // The accessors are tried in turn and the first that accepts the value fixes its kind. The
  // pointers of the others stay null, and the page loop relies on that to choose its printer. For
  // integers the kind is the element width in bytes.
  if (ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &dre, &dim) == ZIA_OK) {
    kind = ZIA_ARRTYPE_DOUBLE;
    complex = dim != nullptr;
  } else if (ZIA_GetIntArray(ctx, 0, nullptr, nullptr, &count, &width, &isUnsigned, &idata) == ZIA_OK) {
    kind = width;
  } else {
    const int code = ZIA_GetSingleArray(ctx, 0, nullptr, nullptr, &count, &fre, &fim);
    if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
    kind = ZIA_ARRTYPE_SINGLE;
    complex = fim != nullptr;
  }
  const int64_t nDims = ZIAArrNDims(payload);
  const int64_t* dims = ZIAArrDims(payload);
  const bool isChar = tag == ZIA_TAG_CHAR_ARRAY, logical = tag == ZIA_TAG_LOGICAL_ARRAY;

  // A typed scalar of two dimensions gets no header, nor does a two-dimensional char array, even
  // an empty one. A logical one gets it only when empty.
  const bool header = nDims >= 3 || (tag == ZIA_TAG_TYPED_ARRAY && count != 1) || (logical && count == 0);
  if (header) {
    AppendArrayType(out->buf, out->cap, &out->pos, kind, isUnsigned, complex, logical, isChar, nDims, dims, -1);
    const int code = ZIADisplayEndLine(out);
    if (code) return code;
  }
  // With four or more dimensions the header is the whole display.
  if (nDims >= 4) return ZIA_OK;

  const int64_t rows = dims[0], cols = dims[1], perPage = rows * cols;
  // A third dimension of zero gives no pages, so only the header appears.
  const int64_t nPages = nDims == 3 ? dims[2] : 1;
  const bool scalar = nDims == 2 && count == 1;
  const bool plus = perPage >= 2 && ctx->dispLetter == '+';
  for (int64_t k = 0; k < nPages; ++k) {
    int code = ZIA_OK;
    if (nDims == 3) {
      // In loose format a blank line separates pages; the first follows the header directly.
      if (k > 0 && ctx->dispLoose && (code = ZIADisplayEndLine(out))) return code;
      ZIADisplayPut(out, "(:,:,");
      ZIUAppendReal(out->buf, &out->pos, ZIADisplayDigits(ctx), 'g', 0, true, double(k + 1), false, false, false,
                    false, false, out->cap);
      ZIADisplayPut(out, ") =");
      if ((code = ZIADisplayEndLine(out))) return code;
    }
    // Offset in elements, not bytes: in a 2-by-3-by-4 array the page k = 2 starts at element 12.
    const int64_t at = k * perPage;
    // Char and logical arrays also arrive through idata, so their tags are tested before the
    // integer case. That case steps through bytes, hence at * width.
    if (dre) {
      code = DisplayMatrix(out, rows, cols, dre + at, dim ? dim + at : nullptr);
    } else if (fre) {
      code = DisplaySingleMatrix(out, rows, cols, fre + at, fim ? fim + at : nullptr, scalar, true);
    } else if (isChar) {
      code = DisplayCharPage(out, rows, cols, static_cast<const ZIAUnit*>(idata) + at);
    } else if (logical) {
      code = DisplayLogicalPage(out, rows, cols, static_cast<const uint8_t*>(idata) + at, scalar);
    } else {
      code = DisplayIntMatrix(out, width, isUnsigned, rows, cols, static_cast<const char*>(idata) + at * width,
                              scalar, true, plus);
    }
    if (code) return code;
  }
  return ZIA_OK;
}

// Name of a function reference: int16 name length, int16 library index, the name bytes.
void AppendFunctionRefName(ZIADisplayOut* out, const int64_t* desc, const int64_t* payload) {
  const int64_t nBytes = ZIAWordsToBytes(ZIAObjPayloadWords(desc));
  int16_t length = 0;
  if (nBytes >= 4) std::memcpy(&length, payload, 2);
  // The stored length is held to what follows the 4 header bytes: a length of 40 in a 16-byte
  // payload is cut to 12, a negative one becomes 0.
  const int64_t n = length < 0 ? 0 : length > nBytes - 4 ? nBytes - 4 : length;
  ZIADisplayPutText(out, reinterpret_cast<const char*>(payload) + 4, n);
}

// One value on top of the stack, by kind.
int DisplayValue(ZIADisplayOut* out) {
  ZIAContext* ctx = out->ctx;
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {
    double* re = nullptr;
    double* im = nullptr;
    int64_t rows = 0, cols = 0;
    ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im);
    return DisplayMatrix(out, rows, cols, re, im);
  }
  // Matrices, collections and typed arrays return their printer's result directly; the short texts
  // below break out to the shared line end.
  if (ZIAObjIsCollection(desc)) return ZIADisplayCollection(out, desc, ZIAPayloadAt(ctx, 0));
  if (!ZIAObjIsBinary(desc) || ZIAObjIsKey(desc) || ZIAObjIsVarRef(desc) || ZIAObjIsPrivate(desc))
    return ZIA_ERR_WRONG_ARG_TYPE;
  switch (ZIAObjKindWord(desc)) {
    case ZIA_TAG_TYPED_ARRAY:
    case ZIA_TAG_CHAR_ARRAY:
    case ZIA_TAG_LOGICAL_ARRAY:
      return DisplayTypedArray(out, desc);
    case ZIA_TAG_NULL:
      ZIADisplayPut(out, "null");
      break;
    case ZIA_TAG_INLINE:
      ZIADisplayPut(out, "<inline function>");
      break;
    case ZIA_TAG_FUNCTION_REF:
      ZIADisplayPut(out, "@");
      AppendFunctionRefName(out, desc, ZIAPayloadAt(ctx, 0));
      break;
    default:  // extension types show themselves through their own disp methods
      return ZIA_ERR_WRONG_ARG_TYPE;
  }
  return ZIADisplayEndLine(out);
}

// An integer argument: a real double, single or integer-typed scalar of integer value.
int ReadIntArgument(ZIAContext* ctx, int64_t depth, int64_t* outValue) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  double value = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    double* re = nullptr;
    double* im = nullptr;
    int64_t rows = 0, cols = 0;
    ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im);
    if (rows * cols != 1) return ZIA_ERR_NON_SCALAR_ARG;
    // A zero imaginary part is accepted, so 3+0i reads as 3.
    if (im && im[0] != 0) return ZIA_ERR_WRONG_TYPE;
    value = re[0];
  } else if (ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) {
    int64_t count = 0, width = 0;
    bool isUnsigned = false;
    void* data = nullptr;
    float* fre = nullptr;
    float* fim = nullptr;
    if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, &isUnsigned, &data) == ZIA_OK) {
      if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
      int64_t v = 0;
      std::memcpy(&v, data, size_t(width));  // little-endian: the low bytes
      // Sign extension for narrow signed types: the int8 byte 0xFE loads as 254, bit 7 is set, and
      // 254 - 256 gives -2. Width 8 is left out because it needs no extension and the shift by 64
      // would be undefined.
      if (!isUnsigned && width < 8 && (v >> (8 * width - 1)) & 1) v -= int64_t(1) << (8 * width);
      *outValue = v;
      return ZIA_OK;
    }
    if (ZIA_GetSingleArray(ctx, depth, nullptr, nullptr, &count, &fre, &fim)) return ZIA_ERR_WRONG_TYPE;
    if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
    if (fim && fim[0] != 0) return ZIA_ERR_WRONG_TYPE;
    value = fre[0];
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  // The comparison with floor rejects fractions such as 2.5, and also NaN, which is unequal to
  // itself.
  if (value != std::floor(value) || !ZIATruncToInt(value, outValue)) return ZIA_ERR_NON_INT_ARG;
  return ZIA_OK;
}

}  // namespace

// --- Entry points -------------------------------------------------------------------------------------------------

int MS_display(ZIAContext* ctx, int64_t fd, bool consume) {
  // When a standard stream is redirected without a copy, the output goes to the target alone, so
  // the target is what gets tested.
  int64_t tested = fd;
  if ((fd == ZIA_FD_STDOUT || fd == ZIA_FD_STDERR) && !ctx->redirectCopy[fd - 1])
    tested = ctx->redirectTarget[fd - 1];
  if (tested != ZIA_FD_STDOUT && tested != ZIA_FD_STDERR) {
    // A write of zero bytes shows whether the descriptor accepts output before anything is
    // displayed or removed.
    const int code = ZIA_Write(ctx, tested, "", 0);
    if (code) return code;
  }
  const int64_t* desc = ZIADescAt(ctx, 0);
  // A void value prints nothing, not even the blank lines of the loose format, but is still
  // removed when asked.
  if (ZIAObjIsVoid(desc)) {
    if (consume) ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_OK;
  }
  int code = CheckScratchFor(ctx, desc);
  if (code) return code;

  // The line buffer is the free temporary storage itself, so there is nothing to release; cap is
  // filled in by the call below.
  ZIADisplayOut out{ctx, fd, nullptr, 0, 0};
  void* scratch = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &out.cap, &scratch);
  out.buf = static_cast<char*>(scratch);

  // From here errors travel in code instead of returning, so that buffering is switched off on
  // every path. The value is removed only after success, which leaves it in place for another run.
  ZIA_IOControlBuffering(ctx, fd, 1);
  if (ctx->dispLoose) code = ZIA_WriteEol(ctx, fd);
  if (!code) code = DisplayValue(&out);
  if (!code && ctx->dispLoose) code = ZIA_WriteEol(ctx, fd);
  if (!code && consume) ZIA_RemoveObjects(ctx, 0, 1);
  ZIA_IOControlBuffering(ctx, fd, 0);
  return code;
}

int MS_displaywithvarname(ZIAContext* ctx, int64_t varIndex, bool allowObject, bool consume) {
  // "name =" within 35 characters; names are at most 32 bytes, not terminated when 32 long.
  char line[36];
  int64_t length = 0;
  const char* name = ZIAGetName(ctx, varIndex);
  if (name && name[0]) {
    // The limit of 33 leaves room for " =" and the terminator: a 32-byte name makes 34 characters
    // in the 36-byte line.
    ZIUAppendText(line, &length, name, int64_t(strnlen(name, size_t(ZIA_VAR_NAME_BYTES))), sizeof line - 3);
    ZIUAppendString(line, &length, " =", sizeof line);
  } else {
    ZIUAppendString(line, &length, "??? =", sizeof line);
  }
  // MS_display makes this check too, but only after the name line; failing here first keeps that
  // line from appearing twice when the display is run again.
  int code = CheckScratchFor(ctx, ZIADescAt(ctx, 0));
  if (code) return code;

  ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 1);
  if (ctx->dispLoose) code = ZIA_WriteEol(ctx, ZIA_FD_STDOUT);
  if (!code) code = ZIA_Write(ctx, ZIA_FD_STDOUT, line, length);
  if (!code) code = ZIA_WriteEol(ctx, ZIA_FD_STDOUT);
  if (!code) {
    // A refused class object is reported after its name line has been written.
    if (!allowObject && ZIAObjIsClassObject(ZIADescAt(ctx, 0)))
      code = ZIA_ERR_WRONG_ARG_TYPE;
    else
      code = MS_display(ctx, ZIA_FD_STDOUT, consume);
  }
  ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 0);
  return code;
}

int MS_disp(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 0 || ZIA_DESC_WORDS * nIn > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  // Any value but class objects and extension data.
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  // Named arguments: a key object with its value one depth nearer the top; only fd is known.
  const int64_t fdKey = ctx->predefinedKeys[ZIA_KEY_FD];
  int64_t fdDepth = -1, nNamed = 0;
  // Runs from the deepest argument towards the top and stops at depth 1, since a key at depth 0
  // would have no value above it. For a value followed by fd and 2, nIn is 3: the key is at depth
  // 1, fdDepth becomes 0, and 3 - 2 * 1 leaves the one value required.
  for (int64_t depth = nIn - 1; depth >= 1; --depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (!ZIAObjIsKey(desc)) continue;
    // A predefined key of zero matches nothing, so any named argument is then refused.
    if (ZIAObjKindWord(desc) != fdKey || fdKey == 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
    if (fdDepth < 0) fdDepth = depth - 1;
    ++nNamed;
    --depth;  // skip the value
  }
  // This catches fd given twice.
  if (nNamed > 1) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (nIn - 2 * nNamed != 1) return ZIA_ERR_BAD_ARG;
  int64_t fd = ZIA_FD_STDOUT;
  if (fdDepth >= 0) {
    const int code = ReadIntArgument(ctx, fdDepth, &fd);
    if (code) return code;
    // Takes away the descriptor number and the key below it, which brings the value to the top
    // where MS_display expects it.
    ZIA_RemoveObjects(ctx, fdDepth, 2);
  }
  return MS_display(ctx, fd, true);
}

// Writes the number alone in 'g' form with the display digits setting, bypassing the pending line:
// no line end and no abort check.
int ZIA_WriteReal(ZIAContext* ctx, int64_t fd, double value) {
  char text[78];
  int64_t length = 0;
  ZIUAppendReal(text, &length, ZIADisplayDigits(ctx), 'g', 0, true, value, false, false, false, false, false,
                sizeof text);
  return ZIA_Write(ctx, fd, text, length);
}

// Removes the value from the stack on success; after an error it stays there.
int ZIA_WriteObject(ZIAContext* ctx, int64_t fd) { return MS_display(ctx, fd, true); }
