// Operand classes, the size rule and room checks of the element-wise built-ins.
#include "builtins/zia_elementwise.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"

// Readies two stack values for an element-by-element operation. ZIAReadOperand describes each
// value without changing the stack; from the two descriptions come the common type, the result's
// shape and the room needed. Only after that may ZIAUnifyAndGather convert the values and hand out
// data pointers. A description can point into its value's payload, so its dimensions must be used
// before a conversion replaces that payload.
bool ZIAReadOperand(ZIAContext* ctx, int64_t depth, ZIAOperand* op) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    op->type = ZIA_ELEM_DOUBLE;
    op->complex = ZIAObjIsComplex(desc);
    op->count = ZIAMatrixCount(desc);
    op->nDims = 2;
    op->own[0] = ZIAMatrixRows(desc);
    op->own[1] = ZIAMatrixCols(desc);
    // Points into this same ZIAOperand, so a copied struct would still refer to the original's
    // `own`.
    op->dims = op->own;
    return true;
  }
  if (!ZIAObjIsTypedArray(desc)) return false;
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t type = ZIAArrElementType(payload);
  switch (ZIAObjKindWord(desc)) {
    // The tag decides before the element type does, so text and truth values take part in
    // arithmetic as unsigned integers: char with logical unifies to uint16.
    case ZIA_TAG_CHAR_ARRAY: op->type = ZIA_ELEM_UINT16; op->complex = false; break;
    case ZIA_TAG_LOGICAL_ARRAY: op->type = ZIA_ELEM_UINT8; op->complex = false; break;
    default:
      // Complex element types fold into their real type. A type that fits no branch returns false
      // with *op still untouched.
      if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE) op->type = ZIA_ELEM_DOUBLE;
      else if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) op->type = ZIA_ELEM_SINGLE;
      else if (ZIAElementIsInteger(type)) op->type = type;
      else return false;
      op->complex = ZIAElementIsComplex(type);
  }
  op->count = ZIAArrCount(payload);
  op->nDims = ZIAArrNDims(payload);
  op->dims = ZIAArrDims(payload);
  return true;
}

int64_t ZIAUnifiedType(const ZIAOperand& a, const ZIAOperand& b) {
  if (a.type == ZIA_ELEM_DOUBLE || b.type == ZIA_ELEM_DOUBLE) return ZIA_ELEM_DOUBLE;
  if (a.type == ZIA_ELEM_SINGLE || b.type == ZIA_ELEM_SINGLE) return ZIA_ELEM_SINGLE;
  const int64_t wa = ZIAElementWidth(a.type), wb = ZIAElementWidth(b.type);
  const int64_t width = wa > wb ? wa : wb;
  // Only an operand of the winning width has a say in signedness: int32 with uint16 stays int32,
  // while int16 with uint16 becomes uint16.
  const bool isUnsigned =
      (wa == width && (a.type & ZIA_ELEM_UNSIGNED)) || (wb == width && (b.type & ZIA_ELEM_UNSIGNED));
  return width + (isUnsigned ? int64_t(ZIA_ELEM_UNSIGNED) : 0);
}

int ZIACommonShape(const ZIAOperand& a, const ZIAOperand& b, const ZIAOperand** outShape) {
  // Testing for one element before comparing dimensions lets a scalar meet an empty array: 1x1
  // with 0x3 takes the shape 0x3.
  if (a.count == 1) return *outShape = &b, ZIA_OK;
  *outShape = &a;
  if (b.count == 1) return ZIA_OK;
  // Equal counts are not enough, as 2x3 and 3x2 both hold 6. nDims is compared first so that
  // memcmp reads no further than either list.
  if (a.count != b.count || a.nDims != b.nDims ||
      std::memcmp(a.dims, b.dims, size_t(ZIAWordsToBytes(a.nDims))) != 0)
    return ZIA_ERR_INCOMP_SIZE;
  return ZIA_OK;
}

int64_t ZIANewArrayWords(int64_t type, bool complex, int64_t nDims, int64_t count) {
  const int64_t planes = complex ? 2 : 1;
  if (type == ZIA_ELEM_DOUBLE && nDims == 2) return count * planes;  // plain matrix: no header
  // Element bytes are padded to whole words: three uint8 elements still take one.
  return ZIA_ARRAY_HEADER_WORDS + nDims + ZIABytesToWordsUp(count * planes * ZIAElementWidth(type));
}

int ZIACheckElementwiseRoom(ZIAContext* ctx, const ZIAOperand& a, const ZIAOperand& b, int64_t type,
                            int64_t resultWords) {
  // A conversion grows its operand in place or pushes the new array before dropping the old one, so
  // the new array's words bound what it takes. At equal element width nothing grows: integers are
  // re-tagged, integers to floating values are rewritten in place.
  int64_t words = resultWords, descWords = ZIA_DESC_WORDS;
  for (const ZIAOperand* op : {&a, &b}) {
    // For int8 with int32, only the int8 operand adds words here.
    if (op->type == type || ZIAElementWidth(op->type) == ZIAElementWidth(type)) continue;
    words += ZIANewArrayWords(type, op->complex, op->nDims, op->count);
    descWords = 2 * ZIA_DESC_WORDS;
  }
  return ZIACheckStackRoom(ctx, descWords, words);
}

int ZIAGatherOperands(ZIAContext* ctx, int64_t type, ZIABinaryOperands* o, int64_t* outNDims, int64_t* dims) {
  double* dRe[2];
  double* dIm[2];
  float* sRe[2];
  float* sIm[2];
  void* iData[2];
  uint8_t step[2];
  // Exactly one flag holds, so just that family of pointer arrays is filled and read; the others
  // stay uninitialised.
  const bool isDouble = type == ZIA_ELEM_DOUBLE, isSingle = type == ZIA_ELEM_SINGLE;
  const bool isInt = !isDouble && !isSingle;
  int code = ZIA_GetScalarFunArgs(ctx, 2, outNDims, dims, &o->count, isDouble ? dRe : nullptr,
                                  isDouble ? dIm : nullptr, isSingle ? sRe : nullptr, isSingle ? sIm : nullptr,
                                  isInt ? iData : nullptr, nullptr, nullptr, step);
  if (code) return code;
  // Operand 1 (deeper) is the first argument.
  if (isDouble) o->aRe = dRe[1], o->aIm = dIm[1], o->bRe = dRe[0], o->bIm = dIm[0];
  else if (isSingle) o->aRe = sRe[1], o->aIm = sIm[1], o->bRe = sRe[0], o->bIm = sIm[0];
  else o->aRe = iData[1], o->aIm = nullptr, o->bRe = iData[0], o->bIm = nullptr;
  o->aStep = step[1] != 0;
  o->bStep = step[0] != 0;
  return ZIA_OK;
}

int ZIAUnifyAndGather(ZIAContext* ctx, const ZIAOperand& a, const ZIAOperand& b, int64_t type, ZIABinaryOperands* o,
                      int64_t* outNDims, int64_t* dims) {
  int code = ZIA_OK;
  // ZIA_UnifyTypes is not told `type`, so the caller's `type` must be the one it arrives at
  // itself. A failure here skips the gathering.
  if (a.type != type || b.type != type) code = ZIA_UnifyTypes(ctx, 2);
  if (!code) code = ZIAGatherOperands(ctx, type, o, outNDims, dims);
  return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
}
