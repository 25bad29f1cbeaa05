// Bit operations and the Gray code. Integer arrays are handled at their own width on their raw bits
// (char as uint16, logical as uint8); doubles as the low 32 bits of their value truncated to a 64-bit
// integer (64 bits for the Gray code), so ordinary numbers give ordinary non-negative numbers. Loops are
// instantiated per element width; every check comes before anything is written.
#include "builtins/zia_bits.h"

#include <cstring>
#include <type_traits>

#include "builtins/zia_array_view.h"
#include "builtins/zia_elementwise.h"
#include "builtins/zia_reduce.h"
#include "builtins/zia_reduce_walk.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

constexpr int64_t kMaxOperands = 3;

// --- Elements as bits -------------------------------------------------------------------------------------

// The unsigned 32-bit value t of a double: truncated toward zero to 64 bits, low 32 bits kept; NaN and values
// outside the 64-bit range have no low bits.
inline uint64_t DoubleBits32(double x) {
  int64_t v = 0;
  return ZIATruncToInt(x, &v) ? uint64_t(uint32_t(uint64_t(v))) : 0;
}

template <typename T>
constexpr int64_t kBitsOf = std::is_same_v<T, double> ? 32 : int64_t(8 * sizeof(T));

// Element i as bits: t for a double, the raw bits otherwise.
template <typename T>
inline uint64_t LoadBits(const void* p, int64_t i) {
  if constexpr (std::is_same_v<T, double>) return DoubleBits32(ZIALoadElement<double>(p, i));
  else return ZIALoadElement<T>(p, i);
}

// Stores the low bits of v: a double gets the unsigned 32-bit value.
template <typename T>
inline void StoreBits(void* p, int64_t i, uint64_t v) {
  if constexpr (std::is_same_v<T, double>) ZIAStoreElement<double>(p, i, double(uint32_t(v)));
  else ZIAStoreElement<T>(p, i, T(v));
}

// The width mask of n bits for an operand of `bits` bits (the low n bits for n from 1 to bits).
inline uint64_t WidthMask(int64_t bits, int64_t n) {
  const uint64_t all = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const int64_t modulus = bits == 64 || bits == 32 ? 64 : 32;
  int64_t s = (bits == 64 ? -n : bits - n) % modulus;
  if (s < 0) s += modulus;
  return all >> s;
}

// Calls Body<T>() with T the element type of an operand: double, or the unsigned type of its width.
template <template <typename> class Body, typename... A>
int ByWidth(int64_t width, A&&... a) {
  switch (width) {
    case 0: return Body<double>::Run(a...);
    case 1: return Body<uint8_t>::Run(a...);
    case 2: return Body<uint16_t>::Run(a...);
    case 4: return Body<uint32_t>::Run(a...);
    default: return Body<uint64_t>::Run(a...);
  }
}

// --- Gathered operands ------------------------------------------------------------------------------------

// The operands of an element-wise bit function (operand 0 the first argument): their data, width in bytes
// (0 for doubles) and whether each steps through its elements; the common shape.
struct BitArgs {
  int64_t n = 0;
  const void* data[kMaxOperands] = {};
  int64_t width[kMaxOperands] = {};
  bool isUnsigned[kMaxOperands] = {};
  bool step[kMaxOperands] = {};
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS] = {};
  int64_t count = 0;
  bool Scalar(int64_t k) const { return !step[k]; }
  bool AllScalars() const {
    for (int64_t k = 0; k < n; ++k)
      if (step[k]) return false;
    return true;
  }
};

// Room for everything a bit function may take before it changes anything, so that a failure for lack of
// room leaves the arguments as they were: each argument converted to another class (a conversion pushes its
// new array before dropping the old one) and a new result, each bounded by 8 bytes an element.
int CheckBitRoom(ZIAContext* ctx, int64_t nIn) {
  int64_t words = 0, maxCount = 0, maxDims = 2;
  for (int64_t depth = 0; depth < nIn; ++depth) {
    int64_t nDims = 0, count = 0;
    if (ZIA_GetArraySize(ctx, depth, &nDims, nullptr, &count)) continue;  // refused later
    if (count > maxCount) maxCount = count, maxDims = nDims;
    words += ZIA_ARRAY_HEADER_WORDS + nDims + count;
  }
  words += ZIA_ARRAY_HEADER_WORDS + maxDims + maxCount;
  return ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, words);
}

// Only real parts take part: complex doubles among the top n values lose their imaginary parts, so that
// results written over them are real.
int DropImaginaryParts(ZIAContext* ctx, int64_t n) {
  for (int64_t depth = 0; depth < n; ++depth) {
    if (!ZIAObjIsComplex(ZIADescAt(ctx, depth))) continue;
    ZIA_RollObjectsN(ctx, depth + 1, 1);  // to the top
    const int code = ZIA_RealPart(ctx);
    ZIA_RollObjectsN(ctx, depth + 1, depth);
    if (code) return code;
  }
  return ZIA_OK;
}

// Gathers the top n values as doubles or integers; a single operand is 46, unequal sizes 20.
int GatherBitArgs(ZIAContext* ctx, int64_t n, BitArgs* a) {
  if (int code = DropImaginaryParts(ctx, n)) return code;
  double* re[kMaxOperands];
  double* im[kMaxOperands];
  void* ints[kMaxOperands];
  int64_t widths[kMaxOperands];
  uint8_t uns[kMaxOperands], nonScalar[kMaxOperands];
  if (int code = ZIA_GetScalarFunArgs(ctx, n, &a->nDims, a->dims, &a->count, re, im, nullptr, nullptr, ints, widths,
                                      uns, nonScalar))
    return code;
  a->n = n;
  for (int64_t k = 0; k < n; ++k) {  // depth n - 1 - k holds operand k
    const int64_t d = n - 1 - k;
    a->data[k] = re[d] ? static_cast<const void*>(re[d]) : ints[d];
    a->width[k] = re[d] ? 0 : widths[d];
    a->isUnsigned[k] = re[d] ? false : uns[d] != 0;
    a->step[k] = nonScalar[d] != 0;
  }
  return ZIA_OK;
}

inline int32_t IntArg(const BitArgs& a, int64_t k, int64_t i) {
  return ZIALoadElement<int32_t>(a.data[k], a.step[k] ? i : 0);
}

// Every bit position (operand k, int32) within 1 .. bits, else 29.
int CheckPositions(const BitArgs& a, int64_t k, int64_t bits) {
  const int64_t n = a.step[k] ? a.count : 1;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t pos = ZIALoadElement<int32_t>(a.data[k], i);
    if (pos < 1 || pos > bits) return ZIA_ERR_INDEX_RANGE;
  }
  return ZIA_OK;
}

// Where an element-wise result goes. In place over x (operand 0) when x is not a scalar or every operand is
// one, keeping x's class; otherwise into a new array of the common shape, double for a double x and else an
// integer array of x's width and signedness (forceNew asks for that in every case). Finish then leaves the
// result alone in the arguments' place.
struct Placement {
  bool inPlace = false;
  void* out = nullptr;
};

int Place(ZIAContext* ctx, const BitArgs& a, bool forceNew, Placement* p) {
  p->inPlace = !forceNew && (!a.Scalar(0) || a.AllScalars());
  if (p->inPlace) {
    p->out = const_cast<void*>(a.data[0]);
    return ZIA_OK;
  }
  if (a.width[0] == 0) {
    double* re = nullptr;
    if (int code = ZIA_PushDoubleArray(ctx, a.nDims, a.dims, &re, nullptr)) return code;
    p->out = re;
    return ZIA_OK;
  }
  return ZIA_PushIntArray(ctx, a.nDims, a.dims, a.width[0], a.isUnsigned[0], &p->out);
}

int Finish(ZIAContext* ctx, int64_t nIn, const Placement& p) {
  return p.inPlace ? ZIA_RemoveObjects(ctx, 0, nIn - 1) : ZIA_RemoveObjects(ctx, 1, nIn);
}

// out[i] = f(x bits, i) over the common count; x read once when it is a scalar.
template <typename T, typename F>
void MapBits(const BitArgs& a, void* out, F f) {
  if (a.step[0]) {
    for (int64_t i = 0; i < a.count; ++i) StoreBits<T>(out, i, f(LoadBits<T>(a.data[0], i), i));
  } else {
    const uint64_t x = LoadBits<T>(a.data[0], 0);
    for (int64_t i = 0; i < a.count; ++i) StoreBits<T>(out, i, f(x, i));
  }
}

// --- bitget and bitset ------------------------------------------------------------------------------------

template <typename T>
struct GetBody {
  static int Run(const BitArgs& a, void* out) {
    MapBits<T>(a, out, [&a](uint64_t x, int64_t i) { return (x >> (IntArg(a, 1, i) - 1)) & 1; });
    return ZIA_OK;
  }
};

// Sets the bit, or clears it where the truth operand (2, logical) is false.
template <typename T>
struct SetBody {
  static int Run(const BitArgs& a, void* out) {
    MapBits<T>(a, out, [&a](uint64_t x, int64_t i) {
      const uint64_t bit = uint64_t(1) << (IntArg(a, 1, i) - 1);
      const bool set = a.n < 3 || ZIALoadElement<uint8_t>(a.data[2], a.step[2] ? i : 0) != 0;
      return set ? x | bit : x & ~bit;
    });
    return ZIA_OK;
  }
};

// --- bitand, bitor, bitxor --------------------------------------------------------------------------------

template <typename T>
struct OpBody {
  static int Run(const BitArgs& a, void* out, char op) {
    // The result goes over the operand that steps (x when both or neither do).
    const int64_t yk = a.step[0] || !a.step[1] ? 1 : 0;
    const int64_t xk = 1 - yk;
    const bool xStep = a.step[xk], yStep = a.step[yk];
    for (int64_t i = 0; i < a.count; ++i) {
      const uint64_t x = LoadBits<T>(a.data[xk], xStep ? i : 0), y = LoadBits<T>(a.data[yk], yStep ? i : 0);
      StoreBits<T>(out, i, op == '&' ? x & y : op == '|' ? x | y : x ^ y);
    }
    return ZIA_OK;
  }
};

// --- bitcmp and bitshift ----------------------------------------------------------------------------------

template <typename T>
struct ComplementBody {
  static int Run(const BitArgs& a, void* out) {
    MapBits<T>(a, out, [&a](uint64_t x, int64_t i) {
      const uint32_t n = ZIALoadElement<uint32_t>(a.data[1], a.step[1] ? i : 0);
      return WidthMask(kBitsOf<T>, int64_t(n)) & ~x;
    });
    return ZIA_OK;
  }
};

// x shifted by n (left when n >= 0); signed classes shift right arithmetically, 8- and 16-bit ones widened to
// 32 bits first. With a width operand the result keeps that many low bits.
template <typename T>
struct ShiftBody {
  static int Run(const BitArgs& a, void* out, bool isSigned) {
    constexpr int64_t bits = kBitsOf<T>;
    constexpr int64_t modulus = bits == 64 ? 64 : 32;
    const uint64_t keep = WidthMask(bits, bits);
    MapBits<T>(a, out, [&](uint64_t x, int64_t i) {
      const int32_t n = IntArg(a, 1, i);
      uint64_t r;
      if (n >= 0) {
        r = (x << (int64_t(n) % modulus)) & keep;
      } else {
        const int64_t s = (-int64_t(n)) % modulus;
        if (!isSigned) r = x >> s;
        else if (bits == 64) r = uint64_t(int64_t(x) >> s);
        else r = uint64_t(int64_t(ZIALoadIntElement(&x, 0, bits / 8, false)) >> s) & keep;
      }
      if (a.n == 3) r &= WidthMask(bits, IntArg(a, 2, i));
      return r;
    });
    return ZIA_OK;
  }
};

// --- bitall and bitany ------------------------------------------------------------------------------------

template <typename T>
struct ReduceBody {
  static int Run(const void* x, const ZIAAlongDim& w, bool all, void* out) {
    const uint64_t start = all ? ~uint64_t(0) : 0;
    for (int64_t b = 0; b < w.nOuter; ++b) {
      for (int64_t s = 0; s < w.stride; ++s) {
        uint64_t acc = start;
        const int64_t first = b * w.length * w.stride + s;
        for (int64_t k = 0; k < w.length; ++k) {
          const uint64_t v = LoadBits<T>(x, first + k * w.stride);
          acc = all ? acc & v : acc | v;
        }
        StoreBits<T>(out, b * w.stride + s, acc);
      }
    }
    return ZIA_OK;
  }
};

// --- Gray code --------------------------------------------------------------------------------------------

// A double as an unsigned 64-bit integer: truncated; -2^63 up to 0 as its two's complement, below -2^63
// 2^63, NaN and 2^64 and above 0.
inline uint64_t DoubleBits64(double x) {
  if (x >= 0x1p64 || x != x) return 0;
  if (x >= 0x1p63) return uint64_t(x);
  if (x < -0x1p63) return uint64_t(1) << 63;
  return uint64_t(int64_t(x));
}

inline uint64_t Gray(uint64_t u) { return u ^ (u >> 1); }

// Bit k of the result is the exclusive or of bits k and above of u.
inline uint64_t InverseGray(uint64_t u, int64_t bits) {
  for (int64_t shift = 1; shift < bits; shift *= 2) {
    const uint64_t s = u >> shift;
    u ^= s;
    if (s <= 1) break;
  }
  return u;
}

template <typename T>
void GrayInPlace(void* data, int64_t count, bool inverse) {
  for (int64_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, double>) {
      const uint64_t u = DoubleBits64(ZIALoadElement<double>(data, i));
      ZIAStoreElement<double>(data, i, double(inverse ? InverseGray(u, 64) : Gray(u)));
    } else {
      const uint64_t u = ZIALoadElement<T>(data, i);
      ZIAStoreElement<T>(data, i, T(inverse ? InverseGray(u, int64_t(8 * sizeof(T))) : Gray(u)));
    }
  }
}

inline int SelectorOf(void* param) { return int(reinterpret_cast<uintptr_t>(param)); }

int CheckInputs(int64_t nIn, int64_t minIn, int64_t maxIn) {
  if (nIn < minIn) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > maxIn) return ZIA_ERR_TOO_MANY_INPUTS;
  return ZIA_OK;
}

// The value at depth as a whole double or integer array, for the reductions and the Gray code; false for
// singles and everything else.
bool ReadWholeArray(ZIAContext* ctx, int64_t depth, ZIAOperand* x) {
  return ZIAReadOperand(ctx, depth, x) && x->type != ZIA_ELEM_SINGLE;
}

int64_t WidthOf(const ZIAOperand& x) { return x.type == ZIA_ELEM_DOUBLE ? 0 : ZIAElementWidth(x.type); }

// The common body of bitand, bitor and bitxor: op is '&', '|' or '^'.
int BitOp(ZIAContext* ctx, char op) {
  if (ZIA_CheckArgTypes(ctx, 2, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  // Singles are refused before unifying would turn them into doubles.
  for (int64_t depth = 0; depth < 2; ++depth) {
    ZIAOperand x;
    if (ZIAReadOperand(ctx, depth, &x) && x.type == ZIA_ELEM_SINGLE) return ZIA_ERR_WRONG_TYPE;
  }
  if (int code = CheckBitRoom(ctx, 2)) return code;
  if (int code = ZIA_UnifyTypes(ctx, 2)) return code;
  BitArgs a;
  if (int code = GatherBitArgs(ctx, 2, &a)) return code;
  const bool intoY = !a.step[0] && a.step[1];
  ByWidth<OpBody>(a.width[0], a, const_cast<void*>(a.data[intoY ? 1 : 0]), op);
  return ZIA_RemoveObjects(ctx, intoY ? 1 : 0, 1);
}

}  // namespace

int XF_BitGet(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 2)) return code;
  if (ZIA_CheckArgTypes(ctx, 2, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = CheckBitRoom(ctx, 2)) return code;
  if (int code = ZIA_NumToInt(ctx, 0, 4, false, false)) return code;
  BitArgs a;
  if (int code = GatherBitArgs(ctx, 2, &a)) return code;
  if (int code = CheckPositions(a, 1, a.width[0] == 0 ? 32 : 8 * a.width[0])) return code;
  Placement p;
  if (int code = Place(ctx, a, false, &p)) return code;
  ByWidth<GetBody>(a.width[0], a, p.out);
  return Finish(ctx, 2, p);
}

int XF_BitSet(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 3)) return code;
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = CheckBitRoom(ctx, nIn)) return code;
  if (int code = ZIA_NumToInt(ctx, nIn - 2, 4, false, false)) return code;
  if (nIn == 3)
    if (int code = ZIA_NumToBoolean(ctx, 0)) return code;
  BitArgs a;
  if (int code = GatherBitArgs(ctx, nIn, &a)) return code;
  if (int code = CheckPositions(a, 1, a.width[0] == 0 ? 32 : 8 * a.width[0])) return code;
  Placement p;  // an integer x always gives a new array of its width and signedness
  if (int code = Place(ctx, a, a.width[0] != 0, &p)) return code;
  ByWidth<SetBody>(a.width[0], a, p.out);
  return Finish(ctx, nIn, p);
}

int XF_BitAnd(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 2)) return code;
  return BitOp(ctx, '&');
}
int XF_BitOr(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 2)) return code;
  return BitOp(ctx, '|');
}
int XF_BitXor(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 2)) return code;
  return BitOp(ctx, '^');
}

int XF_BitCmp(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 1, 2)) return code;
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = CheckBitRoom(ctx, nIn)) return code;
  if (nIn == 1) {
    ZIAOperand x;
    if (!ZIAReadOperand(ctx, 0, &x) || x.type == ZIA_ELEM_DOUBLE || x.type == ZIA_ELEM_SINGLE)
      return ZIA_ERR_WRONG_TYPE;
    const bool logical = ZIA_IsLogicalArray(ctx, 0);
    unsigned char* bytes = static_cast<unsigned char*>(ZIAOperandDataAt(ctx, 0, x).re);
    if (logical) {
      // Complemented truth values are no truth values: the result is uint8.
      void* out = nullptr;
      if (int code = ZIA_PushIntArray(ctx, x.nDims, x.dims, 1, true, &out)) return code;
      for (int64_t i = 0; i < x.count; ++i) static_cast<unsigned char*>(out)[i] = uint8_t(~bytes[i]);
      return ZIA_RemoveObjects(ctx, 1, 1);
    }
    const int64_t nBytes = x.count * ZIAElementWidth(x.type);
    for (int64_t i = 0; i < nBytes; ++i) bytes[i] = uint8_t(~bytes[i]);
    return ZIA_OK;
  }
  if (int code = ZIA_NumToInt(ctx, 0, 4, true, false)) return code;
  BitArgs a;
  if (int code = GatherBitArgs(ctx, 2, &a)) return code;
  // A masked complement of a logical x is no truth value either.
  Placement p;
  if (int code = Place(ctx, a, ZIA_IsLogicalArray(ctx, 1), &p)) return code;
  ByWidth<ComplementBody>(a.width[0], a, p.out);
  return Finish(ctx, 2, p);
}

int XF_BitShift(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = CheckInputs(nIn, 2, 3)) return code;
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = CheckBitRoom(ctx, nIn)) return code;
  if (int code = ZIA_NumToInt(ctx, 0, 4, false, false)) return code;
  if (nIn == 3)
    if (int code = ZIA_NumToInt(ctx, 1, 4, false, false)) return code;
  BitArgs a;
  if (int code = GatherBitArgs(ctx, nIn, &a)) return code;
  Placement p;  // an integer x always gives a new array of its width and signedness
  if (int code = Place(ctx, a, a.width[0] != 0, &p)) return code;
  ByWidth<ShiftBody>(a.width[0], a, p.out, a.width[0] != 0 && !a.isUnsigned[0]);
  return Finish(ctx, nIn, p);
}

int XF_BitAllAny(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const int op = SelectorOf(param);
  if (op != '&' && op != '|') return ZIA_ERR_ILLEGAL;
  if (int code = CheckInputs(nIn, 1, 2)) return code;
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAOperand x;
  if (!ReadWholeArray(ctx, nIn - 1, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t dim = -1;
  if (nIn == 2)
    if (int code = ZIAReadDimArg(ctx, 0, op == '&' ? "bitall" : "bitany", &dim)) return code;
  if (x.nDims > kZIAMaxReduceDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t dims[kZIAMaxReduceDims], outDims[kZIAMaxReduceDims];
  std::memcpy(dims, x.dims, size_t(ZIAWordsToBytes(x.nDims)));
  const ZIAAlongDim w = ZIAArrayAlongDim(x.nDims, dims, &dim);
  ZIAReducedDims(x.nDims, dims, dim, outDims);
  const int64_t width = WidthOf(x);
  void* out = nullptr;
  int code = ZIA_OK;
  if (width == 0) {
    double* re = nullptr;
    code = ZIA_PushDoubleArray(ctx, x.nDims, outDims, &re, nullptr);
    out = re;
  } else {
    code = ZIA_PushIntArray(ctx, x.nDims, outDims, width, (x.type & ZIA_ELEM_UNSIGNED) != 0, &out);
  }
  if (code) return code;
  const void* data = ZIAOperandDataAt(ctx, nIn, x).re;
  ByWidth<ReduceBody>(width, data, w, op == '&', out);
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_GrayCode(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const int which = SelectorOf(param);
  if (which != 'g' && which != 'i') return ZIA_ERR_ILLEGAL;
  if (int code = CheckInputs(nIn, 1, 1)) return code;
  ZIAOperand x;
  if (ZIA_CheckArgTypes(ctx, 1, nullptr) || !ReadWholeArray(ctx, 0, &x)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (x.complex)
    if (int code = ZIA_RealPart(ctx)) return code;
  ZIAReadOperand(ctx, 0, &x);
  void* data = ZIAOperandDataAt(ctx, 0, x).re;
  const bool inverse = which == 'i';
  switch (WidthOf(x)) {
    case 0: GrayInPlace<double>(data, x.count, inverse); break;
    case 1: GrayInPlace<uint8_t>(data, x.count, inverse); break;
    case 2: GrayInPlace<uint16_t>(data, x.count, inverse); break;
    case 4: GrayInPlace<uint32_t>(data, x.count, inverse); break;
    default: GrayInPlace<uint64_t>(data, x.count, inverse); break;
  }
  return ZIA_OK;
}

void ZIABindBitRoutines() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_BIT_GET, &XF_BitGet},
      {ZIA_UR_BIT_SET, &XF_BitSet},
      {ZIA_UR_BIT_AND, &XF_BitAnd},
      {ZIA_UR_BIT_OR, &XF_BitOr},
      {ZIA_UR_BIT_XOR, &XF_BitXor},
      {ZIA_UR_BIT_CMP, &XF_BitCmp},
      {ZIA_UR_BIT_SHIFT, &XF_BitShift},
      {ZIA_UR_BIT_ALL_ANY, &XF_BitAllAny},
      {ZIA_UR_GRAY_CODE, &XF_GrayCode},
  };
  ZIA_BindUpperRows(kRows);
}
