// Comparisons, element-wise boolean operators, logical conversion and negation, and identity.
#include <type_traits>
#include "builtins/zia_arith.h"
#include "builtins/zia_elementwise.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"

namespace {

// Pushes the truth value and removes the two operands below it (room is checked by the push, before
// anything changes).
int ZIAReplaceTwoByBoolean(ZIAContext* ctx, bool truth) {
  // The result goes on top first, so the operands then lie at depths 1 and 2 and are removed from
  // depth 1 down. If the push fails they are still in place.
  int code = ZIA_PushBoolean(ctx, truth);
  return code ? code : ZIA_RemoveObjects(ctx, 1, 2);
}

// '<', 'L' (<=), '=' and '~' (!=) of one class into a logical array. Floating values compare their real
// parts for order; equality also needs equal imaginary parts, a missing one counting as 0.
template <typename T>
void ZIACompare(int selector, const ZIABinaryOperands& o, uint8_t* out) {
  const int64_t n = o.count;
  auto map = [&](auto f) { ZIAMap2<uint8_t, T>(out, o.aRe, o.aStep, o.bRe, o.bStep, n, f); };
  // No case for '>' or 'G': MS_relop turns them into '<' and 'L' by swapping the operands. The
  // order comparisons return at once, while equality breaks out to go on to the imaginary parts.
  switch (selector) {
    case '<': return map([](T x, T y) { return uint8_t(x < y); });
    case 'L': return map([](T x, T y) { return uint8_t(x <= y); });
    case '=': map([](T x, T y) { return uint8_t(x == y); }); break;
    case '~': map([](T x, T y) { return uint8_t(x != y); }); break;
  }
  if constexpr (std::is_floating_point_v<T>) {
    // With both operands real the first pass is already the answer.
    if (!o.aIm && !o.bIm) return;
    static constexpr T kZero = 0;
    const void* aIm = o.aIm ? o.aIm : &kZero;
    const void* bIm = o.bIm ? o.bIm : &kZero;
    // A missing imaginary part is read from the single kZero, so its step must be 0; stepping
    // would run past it.
    const bool aStep = o.aIm && o.aStep, bStep = o.bIm && o.bStep;
    // The second pass folds into the bytes of the first. For 1+2i and 1+3i the real pass gives 1
    // for '=', and 1 & 0 makes it 0; for '~' it gives 0, and 0 | 1 makes it 1.
    if (selector == '=')
      ZIAMap2<uint8_t, T, '&'>(out, aIm, aStep, bIm, bStep, n, [](T x, T y) { return uint8_t(x == y); });
    else
      ZIAMap2<uint8_t, T, '|'>(out, aIm, aStep, bIm, bStep, n, [](T x, T y) { return uint8_t(x != y); });
  }
}

void ZIACompareOfType(int64_t type, int selector, const ZIABinaryOperands& o, uint8_t* out) {
  // Signed and unsigned types need their own instances because order depends on the sign: the byte
  // 0xFF is -1 as int8 but 255 as uint8.
  switch (type) {
    case ZIA_ELEM_DOUBLE: return ZIACompare<double>(selector, o, out);
    case ZIA_ELEM_SINGLE: return ZIACompare<float>(selector, o, out);
    case ZIA_ELEM_INT8: return ZIACompare<int8_t>(selector, o, out);
    case ZIA_ELEM_INT16: return ZIACompare<int16_t>(selector, o, out);
    case ZIA_ELEM_INT32: return ZIACompare<int32_t>(selector, o, out);
    case ZIA_ELEM_INT64: return ZIACompare<int64_t>(selector, o, out);
    case ZIA_ELEM_UINT8: return ZIACompare<uint8_t>(selector, o, out);
    case ZIA_ELEM_UINT16: return ZIACompare<uint16_t>(selector, o, out);
    case ZIA_ELEM_UINT32: return ZIACompare<uint32_t>(selector, o, out);
    default: return ZIACompare<uint64_t>(selector, o, out);
  }
}

// Two real double scalars. False when the operands are anything else.
bool ZIACompareScalars(int selector, const int64_t* da, const int64_t* db, const int64_t* pa, bool* outTruth) {
  if (ZIAObjKind(da) != 0 || ZIAObjKind(db) != 0 || ZIAObjPayloadWords(da) != 1 || ZIAObjPayloadWords(db) != 1)
    return false;
  // Each payload is one word and the second operand's follows the first's on the stack, so pa + 1
  // is the second value. This holds only after the size check above.
  const double x = ZIALoadDouble(pa), y = ZIALoadDouble(pa + 1);
  switch (selector) {
    case '<': *outTruth = x < y; break;
    case '>': *outTruth = x > y; break;
    case 'L': *outTruth = x <= y; break;
    case 'G': *outTruth = x >= y; break;
    case '=': *outTruth = x == y; break;
    default: *outTruth = x != y; break;
  }
  return true;
}

// Logical arrays and 1-byte integers keep their storage when they become logical; other operands take a
// new logical array. Words that ZIA_NumToBoolean may push for the operand.
int64_t ZIABooleanConversionWords(const ZIAOperand& op) {
  if (op.type != ZIA_ELEM_DOUBLE && ZIAElementWidth(op.type) == 1) return 0;
  return ZIANewArrayWords(ZIA_ELEM_UINT8, false, op.nDims, op.count);
}

}  // namespace

int MS_relop(ZIAContext* ctx, int selector) {
  // Unknown selectors must stop here, since ZIACompareScalars treats whatever it doesn't list as
  // '~'.
  switch (selector) {
    case '=': case '~': case '<': case '>': case 'L': case 'G': break;
    default: return ZIA_ERR_ILLEGAL;
  }
  if (selector == '=' || selector == '~') {
    const bool nullA = ZIA_IsNull(ctx, 1), nullB = ZIA_IsNull(ctx, 0);
    // Two nulls are equal and a null differs from anything else. With one null, '=' gives false ==
    // true, so false, and '~' gives false == false, so true.
    if (nullA || nullB) return ZIAReplaceTwoByBoolean(ctx, (nullA && nullB) == (selector == '='));
  }
  bool truth = false;
  if (ZIACompareScalars(selector, ZIADescAt(ctx, 1), ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 1), &truth))
    return ZIAReplaceTwoByBoolean(ctx, truth);

  ZIAOperand a, b;
  if (!ZIAReadOperand(ctx, 1, &a) || !ZIAReadOperand(ctx, 0, &b)) return ZIA_ERR_WRONG_ARG_TYPE;
  const ZIAOperand* shape = nullptr;
  if (int code = ZIACommonShape(a, b, &shape)) return code;
  const int64_t type = ZIAUnifiedType(a, b);
  // Room for the conversions and the result together is checked before ZIAUnifyAndGather touches
  // the operands, so a shortage is reported while they are unchanged.
  int code = ZIACheckElementwiseRoom(ctx, a, b, type,
                                     ZIANewArrayWords(ZIA_ELEM_UINT8, false, shape->nDims, shape->count));
  if (code) return code;
  const ZIARoomChecked roomChecked;  // the conversions and the result fit now
  ZIABinaryOperands o;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS];
  code = ZIAUnifyAndGather(ctx, a, b, type, &o, &nDims, dims);
  if (code) return code;
  uint8_t* out = nullptr;
  code = ZIA_PushLogicalArray(ctx, nDims, dims, &out);
  if (code) return code;
  // Swapping rather than negating keeps NaN right: NaN >= 1 becomes 1 <= NaN, which is false,
  // whereas the negation of NaN < 1 would be true.
  if (selector == '>' || selector == 'G') {  // a > b is b < a
    ZIASwapOperands(&o);
    selector = selector == '>' ? '<' : 'L';
  }
  ZIACompareOfType(type, selector, o, out);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int MS_boolop(ZIAContext* ctx, int selector) {
  if (selector != '&' && selector != '|' && selector != '^') return ZIA_ERR_ILLEGAL;
  if (int code = ZIA_CheckArgTypes(ctx, 2, nullptr)) return code;
  // Both operands must become logical arrays: double, integer, char or logical ones (46 otherwise).
  ZIAOperand a, b;
  // Unlike MS_relop, single arrays are refused here.
  if (!ZIAReadOperand(ctx, 1, &a) || !ZIAReadOperand(ctx, 0, &b) || a.type == ZIA_ELEM_SINGLE ||
      b.type == ZIA_ELEM_SINGLE)
    return ZIA_ERR_WRONG_TYPE;
  const ZIAOperand* shape = nullptr;
  if (int code = ZIACommonShape(a, b, &shape)) return code;
  const int64_t convertA = ZIABooleanConversionWords(a), convertB = ZIABooleanConversionWords(b);
  // One check covers both conversions and the result, and comes before the first conversion alters
  // an operand.
  int code =
      ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS,
                        convertA + convertB + ZIANewArrayWords(ZIA_ELEM_UINT8, false, shape->nDims, shape->count));
  if (code) return code;
  if ((code = ZIA_NumToBoolean(ctx, 1)) || (code = ZIA_NumToBoolean(ctx, 0))) return code;

  ZIABinaryOperands o;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS];
  // The operands are gathered only after both conversions, so that the pointers refer to the
  // logical data.
  if ((code = ZIAGatherOperands(ctx, ZIA_ELEM_UINT8, &o, &nDims, dims))) return code;
  uint8_t* out = nullptr;
  if ((code = ZIA_PushLogicalArray(ctx, nDims, dims, &out))) return code;
  auto map = [&](auto f) { ZIAMap2<uint8_t, uint8_t>(out, o.aRe, o.aStep, o.bRe, o.bStep, o.count, f); };
  // Bitwise operators match the logical ones only because of this: 2 & 1 would be 0 though both
  // are nonzero.
  switch (selector) {  // the bytes are 0 or 1
    case '&': map([](uint8_t x, uint8_t y) { return uint8_t(x & y); }); break;
    case '|': map([](uint8_t x, uint8_t y) { return uint8_t(x | y); }); break;
    default: map([](uint8_t x, uint8_t y) { return uint8_t(x ^ y); }); break;
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// Converts the top operand to logical; selector 1 also negates it, in place.
int MS_logical(ZIAContext* ctx, int selector) {
  int code = ZIA_NumToBoolean(ctx, 0);
  if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  if (selector == 1) {
    int64_t* payload = ZIAPayloadAt(ctx, 0);
    auto* data = static_cast<uint8_t*>(ZIAArrData(payload));
    const int64_t count = ZIAArrCount(payload);
    // The XOR swaps 0 and 1, so it relies on the conversion having left no other byte value.
    for (int64_t i = 0; i < count; ++i) data[i] ^= 1;
  }
  return ZIA_OK;
}

// Identity is bitwise: descriptors first, then payload words. Unlike '=', it therefore finds a NaN
// the same as a NaN with equal bits, and tells 0.0 from -0.0.
int MS_same(ZIAContext* ctx, int selector) {
  const int64_t* da = ZIADescAt(ctx, 1);
  const int64_t* db = ZIADescAt(ctx, 0);
  bool same = std::memcmp(da, db, size_t(ZIAWordsToBytes(ZIA_DESC_WORDS))) == 0;
  if (same) {
    // Equal descriptors imply equal payload sizes, so one count serves both operands.
    const int64_t nWords = ZIAObjPayloadWords(db);
    same = nWords == 0 ||
           std::memcmp(ZIAPayloadAt(ctx, 1), ZIAPayloadAt(ctx, 0), size_t(ZIAWordsToBytes(nWords))) == 0;
  }
  // Selector 1 asks for "not the same": identical operands give true != true, so false.
  return ZIAReplaceTwoByBoolean(ctx, same != (selector == 1));
}
