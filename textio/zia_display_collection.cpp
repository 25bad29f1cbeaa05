// Collections (lists, structures, cell and structure arrays, value sequences, objects), the one-line
// summaries of their elements and the size-and-type phrase. Elements are walked through their headers.
#include <cmath>
#include "engine/zia_keys.h"
#include "engine/ziu.h"
#include "textio/zia_display.h"

namespace {

// Kinds from 0 to ZIA_COLL_SEQUENCE are the plain collections; whatever lies outside is an object.
// ZIADisplayCollection relies on this before it uses a kind as a table index.
bool IsObjectKind(int64_t kind) { return kind < 0 || kind > ZIA_COLL_SEQUENCE; }

// Class name of an object: the key of a user class; built-in class codes have no key and show no name.
void PutClassName(ZIADisplayOut* out, int64_t kind) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (kind < 0 && ZIA_GetKeyName(out->ctx, kind, &chars, &length) == ZIA_OK) ZIADisplayPutText(out, chars, length);
}

void PutKeyName(ZIADisplayOut* out, int64_t keyId) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (ZIA_GetKeyName(out->ctx, keyId, &chars, &length) == ZIA_OK) ZIADisplayPutText(out, chars, length);
}

// Phrase of a cell array ("2x2 cell array") or structure array ("1x3 struct array (2 fields)") from its
// size vector, element 0: a one-row int64 array of the dimensions, followed by the field count for a
// structure array.
void PutCellOrStructArrayPhrase(ZIADisplayOut* out, int64_t kind, const int64_t* payload, int64_t payloadWords) {
  // These defaults stand when element 0 is not a typed array. AppendArrayType then gets zero
  // dimensions and does not touch the null sizes pointer.
  int64_t nEntries = 0;
  const int64_t* sizes = nullptr;
  if (payloadWords >= ZIA_ELEMENT_HEADER_WORDS && ZIAObjIsBinaryTag(payload, ZIA_TAG_TYPED_ARRAY)) {
    const int64_t* sizePayload = ZIAElemPayload(payload);
    nEntries = ZIAArrCount(sizePayload);
    sizes = static_cast<const int64_t*>(ZIAArrData(const_cast<int64_t*>(sizePayload)));
  }
  if (kind == ZIA_COLL_CELL_ARRAY) {
    AppendArrayType(out->buf, out->cap, &out->pos, ZIA_ARRTYPE_CELL, false, false, false, false, nEntries, sizes,
                    -1);
  } else {
    // The last entry is the field count and must not be taken for a dimension: sizes 1, 3, 2 give
    // two dimensions and two fields, "1x3 struct array (2 fields)".
    const int64_t nFields = nEntries > 0 ? sizes[nEntries - 1] : 0;
    AppendArrayType(out->buf, out->cap, &out->pos, ZIA_ARRTYPE_STRUCT, false, false, false, false,
                    nEntries > 0 ? nEntries - 1 : 0, sizes, nFields);
  }
}

void PutDoubleScalar(ZIADisplayOut* out, double re, const double* im) {
  ZIAContext* ctx = out->ctx;
  char style = char(ctx->dispLetter);
  const char unit = char(ctx->dispImag);
  const double vim = im ? *im : 0;
  if (style == '/') {
    ZIAAppendRational(out->buf, &out->pos, re, vim, -1, false, unit, out->cap);
    return;
  }
  if (style == '+') {
    ZIADisplayPut(out, re != 0 || vim != 0 ? "+" : " ");
    return;
  }
  int digits = ZIADisplayDigits(ctx);
  // 'F' keeps the display digits even for whole numbers, so it skips the whole-number test. With
  // 'f', 3 loses its decimals and 2.5 keeps them; a complex value needs both parts whole.
  if (style == 'F') {
    style = 'f';
  } else if (style == 'f' && re == std::floor(re) && vim == std::floor(vim)) {
    digits = 0;
  }
  if (im)
    ZIUAppendComplex(out->buf, &out->pos, digits, style, 0, true, re, vim, false, unit, false, false, false,
                     out->cap);
  else
    ZIUAppendReal(out->buf, &out->pos, digits, style, 0, true, re, false, false, false, false, false, out->cap);
}

void PutTypedSummary(ZIADisplayOut* out, const int64_t* header) {
  const int64_t tag = ZIAObjKindWord(header);
  int64_t* payload = const_cast<int64_t*>(ZIAElemPayload(header));
  const int64_t type = ZIAArrElementType(payload), nDims = ZIAArrNDims(payload), count = ZIAArrCount(payload);
  const int64_t* dims = ZIAArrDims(payload);
  const void* data = ZIAArrData(payload);
  // dims[0] <= 1 also lets an empty 0x0 text in, shown as ''. A row of 20 units is still quoted;
  // one of 21 falls through to the phrase "1x21 char array".
  if (tag == ZIA_TAG_CHAR_ARRAY && nDims == 2 && dims[0] <= 1 && dims[1] <= 20) {
    ZIAAppendQuotedChars(out, static_cast<const ZIAUnit*>(data), count);
    return;
  }
  if (tag == ZIA_TAG_LOGICAL_ARRAY && count == 1) {
    ZIADisplayPut(out, *static_cast<const uint8_t*>(data) ? "true" : "false");
    return;
  }
  const bool integer = ZIAElementIsInteger(type);
  if (tag == ZIA_TAG_TYPED_ARRAY && count == 1) {
    if (integer) {
      DisplayIntMatrix(out, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0, 1, 1, data, true, false, false);
      return;
    }
    if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) {
      const float* re = static_cast<const float*>(data);
      DisplaySingleMatrix(out, 1, 1, re, type == ZIA_ELEM_COMPLEX_SINGLE ? re + 1 : nullptr, true, false);
      return;
    }
    ZIADisplayPut(out, "scalar number");
    return;
  }
  // Character and logical arrays come here too. Their kind only reflects the storage type, and the
  // isChar and logical flags passed below override it in the phrase.
  int64_t kind = ZIA_ARRTYPE_DOUBLE;
  if (integer) kind = ZIAElementWidth(type);
  else if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) kind = ZIA_ARRTYPE_SINGLE;
  AppendArrayType(out->buf, out->cap, &out->pos, kind, integer && (type & ZIA_ELEM_UNSIGNED) != 0,
                  ZIAElementIsComplex(type), tag == ZIA_TAG_LOGICAL_ARRAY, tag == ZIA_TAG_CHAR_ARRAY, nDims, dims,
                  -1);
}

}  // namespace

void AppendArrayType(char* buf, int64_t capacity, int64_t* pos, int64_t kind, bool isUnsigned, bool complex,
                     bool logical, bool isChar, int64_t nDims, const int64_t* dims, int64_t nFields) {
  if (capacity - *pos < 20) return;
  const bool collectionKind = kind >= ZIA_ARRTYPE_STRING && kind <= ZIA_ARRTYPE_CELL;
  // A 1x1 matrix drops its size and reads "int8 number" or "logical value", while a cell array
  // keeps "1x1 cell array". The range test needs the constants from ZIA_ARRTYPE_STRING up to
  // ZIA_ARRTYPE_CELL to stay adjacent.
  const bool oneValue = nDims == 2 && dims[0] == 1 && dims[1] == 1 && !collectionKind;
  if (!oneValue) {
    for (int64_t i = 0; i < nDims; ++i) {
      // The 20-byte test above leaves room for the first dimension, so the mark can only follow a
      // size: a long list ends as 2x3x..., and the type word is still attempted after it.
      if (capacity - *pos < 10) {
        ZIUAppendString(buf, pos, "x...", capacity);
        break;
      }
      if (i > 0) ZIUAppendString(buf, pos, "x", capacity);
      ZIUAppendDecimal64(buf, pos, dims[i], false, 0, false, false, false, 1, capacity);
    }
    ZIUAppendString(buf, pos, " ", capacity);
  }
  const char* word = "";
  // The flags are tested before kind because characters and logicals also carry the kind of their
  // storage. A positive kind matches no test here and leaves word empty for the integer step
  // below.
  if (isChar) word = "char ";
  else if (logical) word = "logical ";
  else if (kind == ZIA_ARRTYPE_STRING) word = "string ";
  else if (kind == ZIA_ARRTYPE_STRUCT) word = "struct ";
  else if (kind == ZIA_ARRTYPE_CELL) word = "cell ";
  else if (kind == ZIA_ARRTYPE_SINGLE) word = complex ? "complex single " : "single ";
  else if (kind == ZIA_ARRTYPE_DOUBLE) word = complex ? "complex " : "";
  if (kind > 0 && !isChar && !logical) {
    if (isUnsigned) ZIUAppendString(buf, pos, "u", capacity);
    word = kind == 1 ? "int8 " : kind == 2 ? "int16 " : kind == 4 ? "int32 " : kind == 8 ? "int64 " : "??? ";
  }
  ZIUAppendString(buf, pos, word, capacity);
  ZIUAppendString(buf, pos, oneValue ? (logical ? "value" : "number") : "array", capacity);
  if (nFields >= 0) {
    ZIUAppendString(buf, pos, " (", capacity);
    ZIUAppendDecimal64(buf, pos, nFields, false, 0, false, false, false, 1, capacity);
    ZIUAppendString(buf, pos, nFields == 1 ? " field)" : " fields)", capacity);
  }
}

void ZIAAppendQuotedChars(ZIADisplayOut* out, const ZIAUnit* units, int64_t nUnits) {
  ZIADisplayPut(out, "'");
  // The limit is checked before each character, which leaves room for the direct byte store below
  // and for the closing quote. The index moves in the body since one character may take more than
  // one unit.
  for (int64_t i = 0; i < nUnits && out->pos < out->cap - 4;) {
    const ZIAUnit u = units[i];
    if (u < 128) {
      out->buf[out->pos++] = u < 32 ? '?' : char(u);
      ++i;
    } else {
      const int64_t consumed = ZIADisplayAppendChar(out, units + i, nUnits - i);
      // Zero means the buffer is full; without the break the index would stand still and the loop
      // would not end.
      if (consumed == 0) break;
      i += consumed;
    }
  }
  ZIADisplayPut(out, "'");
}

// Nested collections are described by kind or size and not entered, so the depth of nesting does
// not affect the length. Values without a text of their own end as "bin".
void ZIAAppendElementSummary(ZIADisplayOut* out, const int64_t* header) {
  const int64_t* payload = ZIAElemPayload(header);
  if (ZIAObjIsPlainMatrix(header)) {
    const int64_t count = ZIAMatrixCount(header);
    if (count == 0) {
      ZIADisplayPut(out, "[]");
    } else if (count > 1) {
      ZIADisplayPut(out, ZIAObjIsComplex(header) ? "complex " : "real ");
      ZIUAppendDecimal64(out->buf, &out->pos, ZIAMatrixRows(header), false, 0, false, false, false, 1, out->cap);
      ZIADisplayPut(out, "x");
      ZIUAppendDecimal64(out->buf, &out->pos, ZIAMatrixCols(header), false, 0, false, false, false, 1, out->cap);
    } else {
      const double re = ZIALoadDouble(payload);
      // Imaginary parts follow all real parts, so with a count of 1 the imaginary part is the next
      // word.
      const double im = ZIAObjIsComplex(header) ? ZIALoadDouble(payload + 1) : 0;
      PutDoubleScalar(out, re, ZIAObjIsComplex(header) ? &im : nullptr);
    }
    return;
  }
  if (ZIAObjIsCollection(header)) {
    const int64_t kind = ZIAObjKindWord(header);
    if (IsObjectKind(kind)) {
      PutClassName(out, kind);
      ZIADisplayPut(out, " object");
    } else if (kind == ZIA_COLL_LIST) {
      ZIADisplayPut(out, ZIAObjPayloadWords(header) == 0 ? "{}" : "list");
    } else if (kind == ZIA_COLL_STRUCT) {
      ZIADisplayPut(out, "struct");
    } else if (kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) {
      PutCellOrStructArrayPhrase(out, kind, payload, ZIAObjPayloadWords(header));
    } else {
      ZIADisplayPut(out, "bin");
    }
    return;
  }
  // Keys, variable references and private values are kept out so that their kind word is not read
  // as one of the tags below; they end as "bin".
  if (ZIAObjIsBinary(header) && !ZIAObjIsKey(header) && !ZIAObjIsVarRef(header) && !ZIAObjIsPrivate(header)) {
    switch (ZIAObjKindWord(header)) {
      case ZIA_TAG_NULL: ZIADisplayPut(out, "null"); return;
      case ZIA_TAG_INLINE: ZIADisplayPut(out, "inline"); return;
      case ZIA_TAG_FUNCTION_REF: {
        ZIADisplayPut(out, "@");
        // The payload starts with a 16-bit name length, and the name begins at byte 4. A stored
        // length past the payload is cut to the bytes that are there: 40 in a 16-byte payload
        // gives 12.
        const int64_t nBytes = ZIAWordsToBytes(ZIAObjPayloadWords(header));
        int16_t length = 0;
        if (nBytes >= 4) std::memcpy(&length, payload, 2);
        ZIADisplayPutText(out, reinterpret_cast<const char*>(payload) + 4,
                          length < 0 ? 0 : length > nBytes - 4 ? nBytes - 4 : length);
        return;
      }
      case ZIA_TAG_TYPED_ARRAY:
      case ZIA_TAG_CHAR_ARRAY:
      case ZIA_TAG_LOGICAL_ARRAY: PutTypedSummary(out, header); return;
      default: break;
    }
  }
  // Extension data would show the name of its type here once tag names can be looked up.
  ZIADisplayPut(out, "bin");
}

int ZIADisplayCollection(ZIADisplayOut* out, const int64_t* desc, const int64_t* payload) {
  const int64_t kind = ZIAObjKindWord(desc), nWords = ZIAObjPayloadWords(desc);
  const bool object = IsObjectKind(kind);
  int code = ZIA_OK;
  // An object gets its class on a line of its own and is then listed like a structure, one field
  // per line.
  if (object) {
    ZIADisplayPut(out, " ");
    PutClassName(out, kind);
    ZIADisplayPut(out, " object");
    if ((code = ZIADisplayEndLine(out))) return code;
  }
  if (nWords == 0) {
    if (kind == ZIA_COLL_SEQUENCE) return ZIA_OK;
    ZIADisplayPut(out, kind == ZIA_COLL_STRUCT ? " (empty struct)" : " {}");
    return ZIADisplayEndLine(out);
  }
  if (out->cap < ZIA_DISPLAY_MIN_COLLECTION) {
    // Indexed by kind, so the words must keep the order of the ZIA_COLL_ values. Object kinds lie
    // outside the table, and the test on object keeps them from indexing it.
    static const char* const kWords[] = {" list", " struct", " cell", " struct array", " free list"};
    if (!object) ZIADisplayPut(out, kWords[kind]);
    return ZIADisplayEndLine(out);
  }
  if (kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) {
    PutCellOrStructArrayPhrase(out, kind, payload, nWords);
    return ZIADisplayEndLine(out);
  }
  const bool inLine = kind == ZIA_COLL_LIST || kind == ZIA_COLL_SEQUENCE;
  if (kind == ZIA_COLL_LIST) ZIADisplayPut(out, " {");
  // A summary with its key name takes at most about 110 bytes. Room is made before each one, so the pending
  // text is written out in pieces without line breaks and the text does not depend on the scratch size.
  const int64_t summaryBytes = out->cap - 1 < 128 ? out->cap - 1 : 128;
  const int64_t* end = payload + nWords;
  for (const int64_t* h = payload; h < end; h = ZIAElemNext(h)) {
    if ((code = ZIADisplayReserve(out, summaryBytes))) return code;
    if (inLine && h != payload) ZIADisplayPut(out, ",");
    // Key id 0 marks an element without a name. A list holding 1 and 'ab' shows as {1,'ab'}; a
    // structure field x with value 1 shows as x: 1.
    if (ZIAElemKeyId(h) != 0) {
      PutKeyName(out, ZIAElemKeyId(h));
      ZIADisplayPut(out, ": ");
    }
    ZIAAppendElementSummary(out, h);
    if (!inLine && (code = ZIADisplayEndLine(out))) return code;
  }
  if (!inLine) return ZIA_OK;  // each field has had its own line
  if (kind == ZIA_COLL_LIST) ZIADisplayPut(out, "}");
  return ZIADisplayEndLine(out);
}
