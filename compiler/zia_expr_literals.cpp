// Expression compiler: literal constants compiled to push instructions. The decoders of compiler/zia_literals.h
// give the final values; this unit lays them out as instructions.
#include <bit>
#include <iterator>
#include "compiler/zia_expr.h"
#include "compiler/zia_literals.h"
#include "engine/zia_context.h"
#include "engine/zia_errors.h"
#include "engine/zia_instr.h"

namespace {

// Opcode of each ZIAPushForm, in the enum's order.
constexpr int16_t kPushOpcode[] = {
    ZIA_OP_pushZero,      ZIA_OP_pushOne,        ZIA_OP_i,              ZIA_OP_pushSmallInt,  ZIA_OP_pushSmallImag,
    ZIA_OP_pushDouble,    ZIA_OP_pushImagDouble, ZIA_OP_pushSingle,     ZIA_OP_pushImagSingle,
    ZIA_OP_pushInt8,      ZIA_OP_pushInt16,      ZIA_OP_pushInt32,      ZIA_OP_pushInt32Wide, ZIA_OP_pushInt64,
    ZIA_OP_pushInt64Wide, ZIA_OP_pushUint8,      ZIA_OP_pushUint16,     ZIA_OP_pushUint32,    ZIA_OP_pushUint32Wide,
    ZIA_OP_pushUint64,    ZIA_OP_pushUint64Wide,
};
static_assert(std::size(kPushOpcode) == size_t(ZIAPushForm::Uint64Wide) + 1);

bool HasDoubleOperand(ZIAPushForm form) {
  return form == ZIAPushForm::Double || form == ZIAPushForm::ImagDouble || form == ZIAPushForm::Single ||
         form == ZIAPushForm::ImagSingle;
}

// Units of the text constants: the 16-bit length (read unsigned) bounds them.
constexpr int64_t kMaxTextUnits = 0xFFFF;

// Bytes are laid out two per unit, first byte low; written as bytes, that is the memory order of a
// little-endian unit only.
void BytesToUnitOrder(ZIAUnit* units, int64_t nUnits) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int64_t i = 0; i < nUnits; ++i) units[i] = ZIAUnit((units[i] >> 8) | (units[i] << 8));
  }
}

}  // namespace

int ZIACompileNumber(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, ZIAUnit* code, int64_t codeCap,
                     int64_t* codePos) {
  ZIANumberLiteral lit;
  int64_t textPos = *pos;
  int rc = ZIAScanNumber(text, end, &textPos, &lit);
  if (rc == ZIA_ERR_UNRECOGNIZED_TOKEN) {
    const int c = textPos < end ? static_cast<unsigned char>(text[textPos]) : 0;
    return ZIASetFormattedErrorMessage(ctx, rc, -1, 0, c, nullptr);
  }
  if (rc) return rc;
  const ZIANumberPush push = ZIANumberPushFor(lit);
  const int16_t opcode = kPushOpcode[size_t(push.form)];
  int64_t p = *codePos;
  if (HasDoubleOperand(push.form)) {
    // nop padding keeps the double operand on an 8-byte boundary of the buffer.
    int64_t nPad = 0;
    while ((p + nPad + 1) % 4 != 0) ++nPad;
    if (p + nPad + 5 > codeCap) return ZIA_ERR_CODE_OVERFLOW;
    for (int64_t i = 0; i < nPad; ++i) code[p++] = ZIA_OP_nop;
    code[p++] = static_cast<ZIAUnit>(opcode);
    ZIAStoreDouble(code + p, push.value);
    *codePos = p + 4;
    *pos = textPos;
    return ZIA_OK;
  }
  if (p + 1 + push.nOperandUnits > codeCap) return ZIA_ERR_CODE_OVERFLOW;
  code[p++] = static_cast<ZIAUnit>(opcode);
  for (int32_t i = 0; i < push.nOperandUnits; ++i) code[p++] = push.operand[i];
  *codePos = p;
  *pos = textPos;
  return ZIA_OK;
}

int ZIACompileString(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, ZIAUnit* code, int64_t codeCap,
                     int64_t* codePos, bool wideStrings) {
  const int64_t p = *codePos;
  if (p + 2 > codeCap) return ZIA_ERR_CODE_OVERFLOW;
  // Units are decoded straight into the code after the two-unit head, then packed to bytes when they fit.
  const ZIAMultibyteDecodeFn decoder = ctx->mbDecode;
  ZIAStringLiteral lit;
  int64_t textPos = *pos;
  int rc = ZIAScanString(text, end, &textPos, decoder, code + p + 2, codeCap - p - 2, &lit);
  if (rc) return rc;
  if (lit.nUnits > kMaxTextUnits) return ZIA_ERR_EXPR_TOO_LARGE;
  int64_t nBody = lit.nUnits;
  if (wideStrings || lit.maxUnit > 255) {
    code[p] = ZIA_OP_pushString16;
  } else {
    code[p] = ZIA_OP_pushString8;
    nBody = ZIAPackUnitsToBytes(code + p + 2, lit.nUnits);
  }
  code[p + 1] = static_cast<ZIAUnit>(lit.nUnits);
  *codePos = p + 2 + nBody;
  *pos = textPos;
  return ZIA_OK;
}

int ZIACompileInlineData(ZIAContext*, const char* text, int64_t end, int64_t* pos, ZIAUnit* code, int64_t codeCap,
                         int64_t* codePos) {
  const int64_t p = *codePos;
  if (p + 3 > codeCap) return ZIA_ERR_CODE_OVERFLOW;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(code + p + 3);
  int64_t nBytes = 0;
  int64_t textPos = *pos;
  int rc = ZIAScanInlineData(text, end, &textPos, bytes, ZIAUnitsToBytes(codeCap - p - 3), &nBytes);
  if (rc) return rc;
  if (nBytes % 2) bytes[nBytes] = 0;  // the room is whole units, so the pad byte is inside it
  const int64_t nBody = (nBytes + 1) / 2;
  BytesToUnitOrder(code + p + 3, nBody);
  code[p] = ZIA_OP_pushBytes;
  code[p + 1] = static_cast<ZIAUnit>(nBytes & 0xFFFF);  // byte count, low unit first
  code[p + 2] = static_cast<ZIAUnit>(nBytes >> 16);
  *codePos = p + 3 + nBody;
  *pos = textPos;
  return ZIA_OK;
}

int CompilePushString(ZIAContext*, const char* bytes, int64_t nBytes, ZIAUnit* code, int64_t codeCap,
                      int64_t* codePos, bool wideStrings) {
  if (nBytes > kMaxTextUnits) return ZIA_ERR_EXPR_TOO_LARGE;
  const int64_t p = *codePos;
  const int64_t nBody = wideStrings ? nBytes : (nBytes + 1) / 2;
  if (p + 2 + nBody > codeCap) return ZIA_ERR_CODE_OVERFLOW;
  code[p] = wideStrings ? ZIA_OP_pushString16 : ZIA_OP_pushString8;
  code[p + 1] = static_cast<ZIAUnit>(nBytes);
  ZIAUnit* body = code + p + 2;
  for (int64_t i = 0; i < nBytes; ++i) {
    const ZIAUnit b = static_cast<unsigned char>(bytes[i]);
    if (wideStrings) body[i] = b;
    else if (i % 2 == 0) body[i / 2] = b;
    else body[i / 2] = ZIAUnit(body[i / 2] | (b << 8));
  }
  *codePos = p + 2 + nBody;
  return ZIA_OK;
}
