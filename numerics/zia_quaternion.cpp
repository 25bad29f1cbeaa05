/*
 * Implements arrays of quaternions as values on the engine's stack, with construction, indexing,
 * arithmetic, element functions, rotations and text forms. A value holds its dimensions and four
 * planes of doubles, w, x, y and z; PushQuat makes one whose planes the caller must fill, and
 * GetQuat gives pointers into it. Arithmetic orders and promotes its operands in
 * Get2QuaternionArgs, then writes the result over one of them. Indexing, concatenation and shape
 * functions split a value into four double arrays, run the engine's built-in on each and build a
 * quaternion from the results. Pointers into operands are fetched again after a result is pushed,
 * at correspondingly larger depths.
 */
#include "numerics/zia_quaternion.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_services.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "engine/ziu.h"

constexpr int64_t kMaxDims = ZIA_MAX_DIMS;


// The row parameter carries a letter as an integer value, not an address, so it must not be
// dereferenced. The letter picks the operation where one function serves several rows.
static char Selector(void* param) { return char(reinterpret_cast<uintptr_t>(param)); }

// Copies nothing: dims and part point into the payload and last only as long as it stays in place.
// Word 2 is the offset of the data in 8-byte words. The planes follow one another without gaps, so
// with 3 elements w starts at data, x at data + 3 and y at data + 6; PromoteAt clears y and z in
// one call on the strength of this.
static void ViewQuat(int64_t* payload, ZIAQuat* q) {
  q->nDims = payload[0];
  q->count = payload[1];
  q->dims = payload + ZIA_QUAT_HEADER_WORDS;
  auto* data = reinterpret_cast<double*>(payload + payload[2]);
  for (int p = 0; p < 4; ++p) q->part[p] = data + p * q->count;
}

// Compares with the extension tag now in the context, so the answer holds only while that tag is
// the one of this class. CallBuiltin restores the tag for this reason.
static bool IsQuat(ZIAContext* ctx, int64_t depth) {
  return ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ctx->currentExtTag);
}

// A two-operand method's operand: a quaternion array or the real part of a double array.
namespace {
// The dimensions are copied in and stay usable after the stack changes, while the part pointers
// lead into the stack value. Methods that push something therefore read their operands again
// before touching the planes.
struct Operand {
  bool quat;
  int64_t nDims;
  int64_t dims[kMaxDims];
  int64_t count;
  double* part[4];  // a double's x, y and z are null
};
}  // namespace

// Tries the quaternion form first and falls back to a double array. The imaginary part of a
// complex double is fetched but not kept, so in the methods that work on Operand it counts as its
// real part.
static int ReadOperand(ZIAContext* ctx, int64_t depth, Operand* op) {
  ZIAQuat q;
  if (GetQuat(ctx, depth, &q) == ZIA_OK) {
    op->quat = true;
    op->nDims = q.nDims;
    std::memcpy(op->dims, q.dims, size_t(8 * q.nDims));
    op->count = q.count;
    for (int p = 0; p < 4; ++p) op->part[p] = q.part[p];
    return ZIA_OK;
  }
  double* im = nullptr;
  op->quat = false;
  op->part[1] = op->part[2] = op->part[3] = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, &op->nDims, op->dims, &op->count, &op->part[0], &im))
    return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_OK;
}

// Element k of an operand (a scalar operand is expanded).
static void Elem(const Operand& o, int64_t k, double e[4]) {
  // Index 0 serves every k for a one-element operand, which is the whole of scalar expansion.
  // Otherwise k must be below count, so callers check the sizes first.
  const int64_t i = o.count == 1 ? 0 : k;
  e[0] = o.part[0][i];
  for (int p = 1; p < 4; ++p) e[p] = o.part[p] ? o.part[p][i] : 0;
}

// The dimension counts are compared first, so memcmp reads no further than both lists reach.
static bool SameDims(int64_t na, const int64_t* a, int64_t nb, const int64_t* b) {
  return na == nb && std::memcmp(a, b, size_t(8 * na)) == 0;
}

// Pushes a quaternion holding the double array at depth (w its real part, x its imaginary part when
// imagToX) and puts it in the double's place.
static int PromoteAt(ZIAContext* ctx, int64_t depth, bool imagToX) {
  int64_t nDims = 0, count = 0, dims[kMaxDims];
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &count, &re, &im)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAQuat q;
  if (int code = PushQuat(ctx, nDims, dims, &q)) return code;
  // The push put the quaternion on top, so the double is now one deeper and its pointers are
  // fetched anew.
  ZIA_GetDoubleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &re, &im);
  std::memcpy(q.part[0], re, size_t(8 * count));
  for (int64_t k = 0; k < count; ++k) q.part[1][k] = imagToX && im ? im[k] : 0;
  // 16 bytes per element cover two planes: y and, directly after it, z.
  std::memset(q.part[2], 0, size_t(16 * count));
  // The roll takes the new quaternion from the top to just below the double, and the double at
  // depth is then removed. With depth 1, [d r q] becomes [q d r] and then [q r], so the values
  // above keep their order.
  ZIA_RollObjectsN(ctx, depth + 2, depth + 1);
  return ZIA_RemoveObjects(ctx, depth, 1);
}

// Pushes the plane p of the quaternion or double array at depth as a double array.
static int PushPart(ZIAContext* ctx, int64_t depth, int p) {
  Operand o;
  if (int code = ReadOperand(ctx, depth, &o)) return code;
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, o.nDims, o.dims, &out, nullptr)) return code;
  // The same value is read again one deeper, because the result now lies on top of it.
  ReadOperand(ctx, depth + 1, &o);
  // A double has no x, y or z plane and gives zeros there. This lets doubles mix with quaternions
  // in concatenation and in indexed assignment.
  if (o.part[p])
    std::memcpy(out, o.part[p], size_t(8 * o.count));
  else
    std::memset(out, 0, size_t(8 * o.count));
  return ZIA_OK;
}

// [w x y z] -> quaternion(w, x, y, z): four double arrays of equal dimensions (real parts used).
static int BuildFromFour(ZIAContext* ctx) {
  // w lies deepest, at depth 3, and z on top. All checks come before the push, and on failure the
  // four inputs stay on the stack; callers count on that when they clean up.
  Operand o[4];
  for (int p = 0; p < 4; ++p) {
    if (ReadOperand(ctx, 3 - p, &o[p]) || o[p].quat) return ZIA_ERR_WRONG_ARG_TYPE;
    if (p > 0 && !SameDims(o[0].nDims, o[0].dims, o[p].nDims, o[p].dims)) return ZIA_ERR_INCOMP_SIZE;
  }
  ZIAQuat q;
  if (int code = PushQuat(ctx, o[0].nDims, o[0].dims, &q)) return code;
  for (int p = 0; p < 4; ++p) {
    // The new quaternion moved the inputs down by one, so part p is now at depth 4 - p instead of
    // 3 - p.
    ReadOperand(ctx, 4 - p, &o[p]);
    std::memcpy(q.part[p], o[p].part[0], size_t(8 * q.count));
  }
  return ZIA_RemoveObjects(ctx, 1, 4);
}

// Removes what was pushed since the descriptor stack held `base` words.
static void DropAbove(ZIAContext* ctx, int64_t base) {
  // descUsed counts words, while the removal counts objects, hence the division by the words of
  // one descriptor. With base taken before the first push, an error path leaves the arguments as
  // they came.
  if (ctx->descUsed > base) ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - base) / ZIA_DESC_WORDS);
}

// The built-in at opcode applied to the top nArgs values; a refusal of the class (47) becomes 46.
static int CallBuiltin(ZIAContext* ctx, int64_t opcode, int64_t nArgs) {
  // The routine called may leave another tag in the context. Without the restore, the IsQuat tests
  // that follow in the caller would compare with the wrong class.
  const int64_t tag = ctx->currentExtTag;
  const int code = ZIACallBuiltinRoutine(ctx, opcode, nArgs, 1);
  ctx->currentExtTag = tag;
  return code == ZIA_ERR_WRONG_ARG_TYPE ? ZIA_ERR_WRONG_TYPE : code;
}

// --- Constructor and conversions -----------------------------------------------------------------------

// quaternion(w, v): scalar part w, vector part v.
static int FromScalarAndVector(ZIAContext* ctx) {
  Operand w, v;
  if (ReadOperand(ctx, 1, &w) || ReadOperand(ctx, 0, &v) || w.quat || v.quat) return ZIA_ERR_WRONG_ARG_TYPE;
  // Two layouts of v are accepted. With three or more dimensions it has the size of w plus a last
  // dimension of 3, such as w 2x4 with v 2x4x3; otherwise w is a scalar or a column and v holds
  // three numbers for each of its elements.
  const bool pages = v.nDims >= 3;
  if (pages) {
    if (v.nDims != w.nDims + 1) return ZIA_ERR_INCOMP_SIZE;
    if (v.dims[v.nDims - 1] != 3) return ZIA_ERR_BAD_SIZE;
    if (!SameDims(w.nDims, w.dims, w.nDims, v.dims)) return ZIA_ERR_INCOMP_SIZE;
  } else {
    if (w.nDims > 2 || w.dims[1] > 1 || v.count != 3 * w.count) return ZIA_ERR_INCOMP_SIZE;
    // A column w of 5 elements needs a v of 5 rows. A scalar w is exempt, so its three vector
    // parts may stand in a row or in a column.
    if (v.dims[0] != w.dims[0] && w.dims[0] != 1) return ZIA_ERR_INCOMP_SIZE;
  }
  ZIAQuat q;
  if (int code = PushQuat(ctx, w.nDims, w.dims, &q)) return code;
  ReadOperand(ctx, 2, &w);
  ReadOperand(ctx, 1, &v);
  const int64_t n = q.count;
  std::memcpy(q.part[0], w.part[0], size_t(8 * n));
  // Two-dimensional arrays are stored row by row, so element k of a column w finds its vector at
  // 3k, 3k + 1 and 3k + 2. In the paged layout each component fills a block of n values, so
  // component c of element k is at c * n + k.
  for (int64_t k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) q.part[c + 1][k] = pages ? v.part[0][c * n + k] : v.part[0][3 * k + c];
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// quaternion(), quaternion(q), quaternion(c), quaternion(w, v), quaternion(x, y, z), quaternion(w, x, y, z).
static int Construct(ZIAContext* ctx, int64_t nIn) {
  // A quaternion argument is already the result and stays where it is.
  if (nIn == 1 && IsQuat(ctx, 0)) return ZIA_OK;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "[AAAA")) return code;
  switch (nIn) {
    case 0: {
      ZIAQuat q;
      if (int code = PushQuat(ctx, 0, nullptr, &q)) return code;
      // PushQuat writes only the header and the dimensions, so the planes are filled here.
      for (double* p : q.part) *p = 0;
      return ZIA_OK;
    }
    // Here the imaginary part becomes x, so a complex c turns into the quaternion c.re + c.im i.
    // The operators promote without it.
    case 1: return PromoteAt(ctx, 0, true);
    case 2: return FromScalarAndVector(ctx);
    case 3: {
      // A zero w plane of the size of x goes under the three.
      if (int code = PushPart(ctx, 2, 1)) return code;
      double* re = nullptr;
      int64_t count = 0;
      ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr);
      std::memset(re, 0, size_t(8 * count));
      // Moves the zero plane from the top to the bottom of the four: [x y z w] becomes [w x y z],
      // the order BuildFromFour reads.
      ZIA_RollObjectsN(ctx, 4, 3);
      if (int code = BuildFromFour(ctx)) {
        // Undoes the roll, so that the zero plane is on top again and can be removed, leaving x, y
        // and z as they were given.
        ZIA_RollObjectsN(ctx, 4, 1);
        ZIA_RemoveObjects(ctx, 0, 1);
        return code;
      }
      return ZIA_OK;
    }
    default: return BuildFromFour(ctx);
  }
}

int XF_Quaternion_Isquaternion(ZIAContext* ctx, int64_t, int64_t, void*) {
  const bool yes = IsQuat(ctx, 0);
  if (int code = ZIA_PushBoolean(ctx, yes)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The planes along an added last dimension (x, y, z alone for the vector part when first is 1).
static int PushPlanesAlongLastDim(ZIAContext* ctx, int64_t depth, int first) {
  ZIAQuat q;
  GetQuat(ctx, depth, &q);
  const int64_t nPlanes = 4 - first;
  int64_t dims[kMaxDims];
  int64_t nDims = 0;
  // A column of N elements gives an N by nPlanes matrix and a single element a column of nPlanes
  // values. Other shapes get one more dimension, so 2x3 becomes 2x3x4 for all four planes.
  const bool column = q.nDims == 2 && q.dims[1] == 1;
  if (q.count == 1) {
    dims[0] = nPlanes, dims[1] = 1, nDims = 2;
  } else if (column) {
    dims[0] = q.dims[0], dims[1] = nPlanes, nDims = 2;
  } else {
    if (q.nDims + 1 > 15) return ZIA_ERR_OBJ_TOO_LARGE;
    std::memcpy(dims, q.dims, size_t(8 * q.nDims));
    dims[q.nDims] = nPlanes;
    nDims = q.nDims + 1;
  }
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &out, nullptr)) return code;
  ZIAQuat r;
  GetQuat(ctx, depth + 1, &r);
  // Matrices are stored row by row, so for a column the parts of one element lie side by side: w0
  // x0 y0 z0 w1 x1 and so on. For other shapes each plane is one block of count values.
  for (int64_t k = 0; k < r.count; ++k)
    for (int p = first; p < 4; ++p)
      out[column ? k * nPlanes + (p - first) : (p - first) * r.count + k] = r.part[p][k];
  return ZIA_OK;
}

int XF_Quaternion_Double(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  if (int code = PushPlanesAlongLastDim(ctx, 0, 0)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// --- Sizes -----------------------------------------------------------------------------------------------

int XF_Quaternion_ScalSize(ZIAContext* ctx, int64_t, int64_t, void* param) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  double value = 0;
  switch (Selector(param)) {
    case 'd': value = double(q.nDims); break;
    case 'e': value = double(q.count); break;
    default:
      for (int64_t i = 0; i < q.nDims; ++i) value = std::fmax(value, double(q.dims[i]));
      break;
  }
  if (int code = ZIA_PushReal(ctx, value)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Quaternion_Isempty(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  if (int code = ZIA_PushBoolean(ctx, q.count == 0)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// Dimension d (from 1) of the quaternion at depth: 34 below 1; beyond the dimensions 1, empty or not.
static int DimensionOf(ZIAContext* ctx, int64_t depth, double d, double* out) {
  ZIAQuat q;
  GetQuat(ctx, depth, &q);
  // Callers pass whole numbers. An infinite d gets past the integer test of GetIntegerArg and
  // gives 1 here, as it lies beyond the dimensions.
  if (d < 1) return ZIA_ERR_BAD_DIM;
  *out = d <= double(q.nDims) ? double(q.dims[int64_t(d) - 1]) : 1;
  return ZIA_OK;
}

// An integer scalar argument: 105 when not a scalar, 102 when not an integer.
static int GetIntegerArg(ZIAContext* ctx, int64_t depth, double* out) {
  int64_t count = 0;
  double* re = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, &count, &re, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
  // A NaN differs from its own floor in this comparison and is refused as a non-integer.
  if (re[0] != std::floor(re[0])) return ZIA_ERR_NON_INT_ARG;
  *out = re[0];
  return ZIA_OK;
}

int XF_Quaternion_Size(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, nIn - 1, &q)) return code;
  if (nIn == 2) {
    if (nOut > 1) return ZIA_ERR_TOO_MANY_OUTPUTS;
    double d = 0, value = 0;
    if (int code = GetIntegerArg(ctx, 0, &d)) return code;
    if (int code = DimensionOf(ctx, 1, d, &value)) return code;
    if (int code = ZIA_PushReal(ctx, value)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  if (nOut >= 2) {
    // The values are taken out before the pushes, so q need not be read again. The first output
    // must end on top, which is why the second is pushed first.
    const double m1 = double(q.dims[0]), m2 = double(q.dims[1]);
    if (int code = ZIA_PushReal(ctx, m2)) return code;
    if (int code = ZIA_PushReal(ctx, m1)) return ZIA_RemoveObjects(ctx, 0, 1), code;
    return ZIA_RemoveObjects(ctx, 2, 1);
  }
  double* out = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, q.nDims, &out, nullptr)) return code;
  GetQuat(ctx, 1, &q);
  for (int64_t i = 0; i < q.nDims; ++i) out[i] = double(q.dims[i]);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Quaternion_begend(ZIAContext* ctx, int64_t, int64_t, void* param) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 2, &q)) return code;
  double value = 1;
  if (Selector(param) == 'e') {
    double k = 0, n = 0;
    if (ZIA_GetReal(ctx, 1, &k) || ZIA_GetReal(ctx, 0, &n)) return ZIA_ERR_WRONG_ARG_TYPE;
    // With n equal to 1 the value is indexed by a single subscript, so the end is the element
    // count. Otherwise it is dimension k: for a 2x3 array the end is 6 alone and 3 as the second
    // of two subscripts.
    if (n == 1)
      value = double(q.count);
    else if (int code = DimensionOf(ctx, 2, k, &value))
      return code;
  }
  if (int code = ZIA_PushReal(ctx, value)) return code;
  return ZIA_RemoveObjects(ctx, 1, 3);
}

// --- Display and dump ------------------------------------------------------------------------------------

constexpr int64_t kMaxDigits = 2000;
// Room for four numbers of up to 4100 bytes each plus 64 bytes for signs, units and fixed words,
// 16464 bytes in all. A larger digit limit enlarges the local buffer of the display method with
// it.
constexpr int64_t kTextBytes = 4 * (2 * kMaxDigits + 100) + 64;

// The display text of the quaternion at depth: its one element, or its size.
static int64_t QuatText(ZIAContext* ctx, const ZIAQuat& q, char* buf, int64_t cap) {
  int64_t pos = 0;
  if (q.count == 0) {
    ZIUAppendString(buf, &pos, "empty quaternion array", cap);
  } else if (q.count > 1) {
    for (int64_t i = 0; i < q.nDims; ++i) {
      if (i) ZIUAppendChar(buf, &pos, 'x', 1, cap);
      ZIUAppendDecimal64(buf, &pos, q.dims[i], false, 0, false, false, false, 1, cap);
    }
    ZIUAppendString(buf, &pos, " quaternion array", cap);
  } else {
    // The digit setting is held between 0 and 2000, the limit the buffer size is computed from.
    const int digits = int(ctx->dispDigits < 0 ? 0 : ctx->dispDigits > kMaxDigits ? kMaxDigits : ctx->dispDigits);
    char style = char(ctx->dispLetter);
    if (style == 'F') style = 'f';
    if (style == '/' || style == '+') style = 'g';
    // An all-zero value would print nothing under the rule below, so its w part is then written as
    // 0. A NaN compares unequal to 0 and makes this false.
    const bool allZero = q.part[0][0] == 0 && q.part[1][0] == 0 && q.part[2][0] == 0 && q.part[3][0] == 0;
    static constexpr const char* kUnits[4] = {"", "i", "j", "k"};
    bool written = false;
    for (int p = 0; p < 4; ++p) {
      const double v = q.part[p][0];
      // Zero parts are left out. In fixed style (1, 0, -2, 0) gives 1-2j. The flag written asks
      // for a plus sign on each part after the first one printed.
      if (!(v != 0 || std::isnan(v) || (p == 0 && allZero))) continue;
      // Fixed style writes whole numbers without fraction digits, as the array display does.
      if (std::isfinite(v))
        ZIUAppendReal(buf, &pos, style == 'f' && v == std::floor(v) ? 0 : digits, style, 0, true, v, false, written,
                      false, false, false, cap);
      else
        ZIUAppendString(buf, &pos,
                        std::isnan(v) ? (written ? "+NaN" : "NaN")
                        : v < 0       ? "-Inf"
                        : written     ? "+Inf"
                                      : "Inf",
                        cap);
      ZIUAppendString(buf, &pos, kUnits[p], cap);
      written = true;
    }
  }
  return pos;
}

// disp(q) writes the text and an end of line; q2str(q) gives it as a char row.
int XF_Quaternion_Disp(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  char text[kTextBytes];
  // The capacity passed is one byte short of the buffer, which leaves room for the end of line
  // added below.
  int64_t n = QuatText(ctx, q, text, kTextBytes - 1);
  if (nOut <= 0) {
    text[n++] = '\n';
    if (int code = ZIA_Write(ctx, ZIA_FD_STDOUT, text, n)) return code;
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  uint16_t* units = nullptr;
  if (int code = ZIA_PushCharString(ctx, n, &units)) return code;
  // The cast to unsigned char keeps bytes above 127 from being sign-extended into wrong 16-bit
  // units.
  for (int64_t i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[i]);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The fewest significant digits that read back as the same double.
static void AppendShortest(char* buf, int64_t* pos, double value, int64_t cap) {
  if (value == 0 && std::signbit(value)) {
    ZIUAppendString(buf, pos, "-0", cap);  // the number writer drops the sign of a zero
    return;
  }
  char text[40];
  int64_t n = 0;
  // Each round writes the number anew with a higher precision and stops at the first text that
  // decodes to the same value. An infinity or NaN leaves after the first round, since a NaN could
  // not compare equal. If no round matches, the text of precision 16 is used.
  for (int precision = 0; precision <= 16; ++precision) {
    n = 0;
    ZIUAppendReal(text, &n, precision, 'K', 0, true, value, true, false, false, false, false, sizeof text);
    double back = 0;
    if (!std::isfinite(value) || (ZIUDecodeReal(text, n, nullptr, &back) && back == value)) break;
  }
  ZIUAppendText(buf, pos, text, n, cap);
}

// One plane as source text: a number, or a column of numbers in element order.
static void AppendPlane(char* buf, int64_t* pos, const double* v, int64_t count, int64_t cap) {
  // A single value stands without brackets. Several become [a;b;c], and an empty plane gives [].
  if (count != 1) ZIUAppendChar(buf, pos, '[', 1, cap);
  for (int64_t k = 0; k < count; ++k) {
    if (k) ZIUAppendChar(buf, pos, ';', 1, cap);
    AppendShortest(buf, pos, v[k], cap);
  }
  if (count != 1) ZIUAppendChar(buf, pos, ']', 1, cap);
}

// --- Indexing --------------------------------------------------------------------------------------------

// Reads the string field `name` of the index structure at depth into buf.
static int IndexField(ZIAContext* ctx, int64_t depth, const char* name, char* buf, int64_t cap) {
  // A key of 0 means the name was not found, so no field can be fetched with it.
  const int64_t key = ZIA_FindKey(ctx, name, -1);
  if (!key || !ZIA_IsStruct(ctx, depth)) return ZIA_ERR_WRONG_VAR_TYPE;
  if (int code = ZIA_PushFieldFromStruct(ctx, depth, key)) return code;
  const int code = ZIA_GetString(ctx, 0, buf, cap, nullptr);
  // The field is removed whether or not it could be read as a string, so the depths of the caller
  // stay valid.
  ZIA_RemoveObjects(ctx, 0, 1);
  return code ? ZIA_ERR_WRONG_VAR_TYPE : ZIA_OK;
}

// The plane index of a part name, -1 for the vector part "v", -2 for anything else.
static int PartIndex(const char* name) {
  if (name[0] && !name[1]) {
    switch (name[0]) {
      case 'w': return 0;
      case 'x': return 1;
      case 'y': return 2;
      case 'z': return 3;
      case 'v': return -1;
    }
  }
  return -2;
}

int XF_Quaternion_subsref(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 1, &q)) return code;
  char type[8], subs[8];
  if (IndexField(ctx, 0, "type", type, sizeof type)) return ZIA_ERR_WRONG_VAR_TYPE;
  if (std::strcmp(type, ".") == 0) {
    if (IndexField(ctx, 0, "subs", subs, sizeof subs)) return ZIA_ERR_UNDEF_FIELD;
    const int p = PartIndex(subs);
    if (p == -2) return ZIA_ERR_UNDEF_FIELD;
    // A name of w, x, y or z gives one plane, while v gives the three vector planes together: 3x1
    // for one element, Nx3 for a column of N.
    if (int code = p >= 0 ? PushPart(ctx, 1, p) : PushPlanesAlongLastDim(ctx, 1, 1)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  if (std::strcmp(type, "()") != 0) return ZIA_ERR_WRONG_VAR_TYPE;
  // [q s] -> [q s w' x' y' z'], each part indexed by the built-in.
  const int64_t base = ctx->descUsed;
  // In round p there are p results above s, so q is at depth 1 + p. Once its part is pushed, s has
  // moved to the same depth, and the built-in takes the part and a copy of s. All range and size
  // checks on the subscripts are thus left to the built-in.
  for (int p = 0; p < 4; ++p) {
    int code = PushPart(ctx, 1 + p, p);
    if (!code) code = ZIA_PickObjects(ctx, 1 + p, 1);
    if (!code) code = CallBuiltin(ctx, ZIA_OP_subsref, 2);
    if (code) return DropAbove(ctx, base), code;
  }
  if (int code = BuildFromFour(ctx)) return DropAbove(ctx, base), code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// Library of the running frame, for the sequence the assignment hands over to.
static int64_t FrameLibrary(ZIAContext* ctx) {
  // Without a running frame there is no library, and 0 is passed on.
  return ctx->currentFrame < 0 ? 0 : ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY];
}

int XF_Quaternion_subsasgn(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 2, &q)) return code;
  char type[8], subs[8];
  if (IndexField(ctx, 1, "type", type, sizeof type)) return ZIA_ERR_WRONG_VAR_TYPE;
  if (std::strcmp(type, ".") == 0) {
    if (IndexField(ctx, 1, "subs", subs, sizeof subs)) return ZIA_ERR_UNDEF_FIELD;
    const int p = PartIndex(subs);
    // Unlike reading, assignment takes only the four single parts; v has index -1 and is refused
    // along with unknown names.
    if (p < 0) return ZIA_ERR_UNDEF_FIELD;
    Operand v;
    if (ReadOperand(ctx, 0, &v) || v.quat) return ZIA_ERR_WRONG_ARG_TYPE;
    if (v.count != 1 && !SameDims(q.nDims, q.dims, v.nDims, v.dims)) return ZIA_ERR_INCOMP_SIZE;
    // The plane is overwritten in place, so q itself is the result once s and the value are
    // removed. A one-element value goes into every element.
    for (int64_t k = 0; k < q.count; ++k) q.part[p][k] = v.part[0][v.count == 1 ? 0 : k];
    return ZIA_RemoveObjects(ctx, 0, 2);
  }
  if (std::strcmp(type, "()") != 0) return ZIA_ERR_WRONG_VAR_TYPE;
  Operand v;
  if (ReadOperand(ctx, 0, &v)) return ZIA_ERR_WRONG_ARG_TYPE;
  // [q s v] -> [q s v qw qx qy qz vw vx vy vz] from copies, so that a failure leaves the arguments as they
  // were. The sequence drops v and q, then assigns part by part with the engine's subsasgn and rebuilds.
  const int64_t base = ctx->descUsed;
  // q is at depth 2 here. After its copy has been split into four parts, v lies at depth 4, which
  // explains the second pick. A double v works too, since its missing parts come out as zeros.
  int code = ZIA_PickObjects(ctx, 2, 1);
  if (!code) code = explodeParts(ctx);
  if (!code) code = ZIA_PickObjects(ctx, 4, 1);
  if (!code) code = explodeParts(ctx);
  if (code) return DropAbove(ctx, base), code;
  static constexpr ZIAUnit kName[10] = {'q', 'u', 'a', 't', 'e', 'r', 'n', 'i', 'o', 'n'};
  // In each round a part of q, s and the matching part of v are brought to the top in that order
  // for subsasgn, and the result is rolled below the values still in use. Three rounds copy s with
  // pick; the last uses up s itself, and w' x' y' z' remain.
  ZIAUnit words[72] = {ZIA_OP_roll, 9, 1, ZIA_OP_drop, ZIA_OP_roll, 10, 1, ZIA_OP_drop,
                       ZIA_OP_roll, 8, 1, ZIA_OP_pick, 9, 1, ZIA_OP_roll, 6, 1, ZIA_OP_subsasgn,
                       ZIA_OP_roll, 8, 7, ZIA_OP_roll, 6, 1, ZIA_OP_pick, 7, 1, ZIA_OP_roll, 5, 1, ZIA_OP_subsasgn,
                       ZIA_OP_roll, 6, 5, ZIA_OP_roll, 4, 1, ZIA_OP_pick, 5, 1, ZIA_OP_roll, 4, 1, ZIA_OP_subsasgn,
                       ZIA_OP_roll, 4, 3, ZIA_OP_roll, 2, 1, ZIA_OP_roll, 3, 2, ZIA_OP_subsasgn,
                       ZIA_OP_pushString16, 10};
  // The array above holds exactly 56 units, up to the string opcode and its length of 10. The ten
  // letters and six closing units bring it to the declared 72, so a change to the sequence must
  // adjust both numbers.
  int64_t n = 56;
  for (ZIAUnit u : kName) words[n++] = u;
  // Rolls the name below the four parts and calls it with five values, the name and w, x, y, z,
  // for one result.
  for (ZIAUnit u : {ZIAUnit(ZIA_OP_roll), ZIAUnit(5), ZIAUnit(4), ZIAUnit(ZIA_OP_feval), ZIAUnit(5), ZIAUnit(1)})
    words[n++] = u;
  // The 11 counts what the sequence works on: q, s, v, four parts of q and four of v. The
  // assignment itself runs in this sequence, not before this function returns.
  code = ZIAServicesBound.pushAsmCode(ctx, words, n, 11, 1, 0, FrameLibrary(ctx), true);
  if (code) DropAbove(ctx, base);
  return code;
}

// --- Operators ------------------------------------------------------------------------------------------

static void Hamilton(const double a[4], const double b[4], double r[4]) {
  // The factors do not commute: i times j, (0,1,0,0) and (0,0,1,0), gives z = 1, while j times i
  // gives z = -1. All four results are computed before any is stored, so r may be the same array
  // as a or b.
  const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  r[0] = w, r[1] = x, r[2] = y, r[3] = z;
}

static void Inverse(double q[4]) {
  // The conjugate divided by the squared norm, which is taken before the parts change. (0, 2, 0,
  // 0) has n2 = 4 and gives x = -0.5; a zero quaternion gives NaN in each part.
  const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  q[0] /= n2;
  for (int p = 1; p < 4; ++p) q[p] = -q[p] / n2;
}

// The pair (left at depth 1, right at depth 0) of a two-operand method, ordered, promoted and checked; the
// result goes into the quaternion *target (0 or 1) of the result's size.
namespace {
// target is the depth of the operand that receives the result. That operand must be a quaternion
// with count elements; a and b follow the stack order after a possible swap, not the order of the
// call.
struct Pair {
  Operand a, b;  // left, right
  bool swapped;
  int64_t target;
  int64_t count;
};
}  // namespace

// Without promote a non-scalar double stays a double (for comparisons, which write no quaternion).
static int Get2QuaternionArgs(ZIAContext* ctx, bool maySwap, bool promote, Pair* pr) {
  pr->swapped = false;
  if (ReadOperand(ctx, 1, &pr->a) || ReadOperand(ctx, 0, &pr->b)) return ZIA_ERR_WRONG_ARG_TYPE;
  bool aScalar = pr->a.count == 1, bScalar = pr->b.count == 1;
  // Swapping puts the non-scalar operand on the left, or the quaternion when both are scalar or
  // both are not. Only callers that can correct for the order through swapped may allow it.
  if (maySwap && ((aScalar && !bScalar) || (aScalar == bScalar && !pr->a.quat))) {
    ZIA_RollObjectsN(ctx, 2, 1);
    pr->swapped = true;
    std::swap(aScalar, bScalar);
  }
  ReadOperand(ctx, 1, &pr->a);
  ReadOperand(ctx, 0, &pr->b);
  int code = ZIA_OK;
  // Two non-scalars must agree in size. A non-scalar double paired with a scalar has to become a
  // quaternion, as the scalar has no room for the result. Two non-scalars need no promotion, since
  // the quaternion among them already has the right size.
  if (!aScalar && !bScalar && !SameDims(pr->a.nDims, pr->a.dims, pr->b.nDims, pr->b.dims))
    code = ZIA_ERR_INCOMP_SIZE;
  else if (promote && !aScalar && bScalar && !pr->a.quat)
    code = PromoteAt(ctx, 1, false);
  else if (promote && aScalar && !bScalar && !pr->b.quat)
    code = PromoteAt(ctx, 0, false);
  if (code) {
    if (pr->swapped) ZIA_RollObjectsN(ctx, 2, 1);  // the operands as they came
    return code;
  }
  // A promotion may have replaced one of the values, so both are read once more before their
  // pointers are handed out.
  ReadOperand(ctx, 1, &pr->a);
  ReadOperand(ctx, 0, &pr->b);
  // The left operand is used unless it is a double or a scalar facing a non-scalar. At least one
  // operand has to be a quaternion, because Store writes four planes.
  const bool leftFits = pr->a.quat && (pr->a.count != 1 || pr->b.count == 1);
  pr->target = leftFits ? 1 : 0;
  pr->count = pr->a.count != 1 ? pr->a.count : pr->b.count;
  return ZIA_OK;
}

// Writes r into element k of the target and finishes by removing the other operand.
static void Store(const Pair& pr, int64_t k, const double r[4]) {
  // Overwriting is possible because callers copy element k of both operands first. A scalar that
  // is being expanded is not the target, so its element 0 keeps its value through the loop.
  const Operand& t = pr.target == 1 ? pr.a : pr.b;
  for (int p = 0; p < 4; ++p) t.part[p][k] = r[p];
}

// The other operand's depth is 1 - target; once it is gone the result is on top.
static int Finish(ZIAContext* ctx, const Pair& pr) { return ZIA_RemoveObjects(ctx, 1 - pr.target, 1); }

// plus(a, b), and minus(a, b) as a plus of the negated right operand.
static int AddOrSubtract(ZIAContext* ctx, double sign) {
  Pair pr;
  if (int code = Get2QuaternionArgs(ctx, true, true, &pr)) return code;
  // The sign belongs to the right operand of the call, which is pr.a after a swap. For 2 - q with
  // q of three elements, q is on the left, signA is -1 and signB is 1, which gives -q + 2.
  const double signA = pr.swapped ? sign : 1, signB = pr.swapped ? 1 : sign;
  for (int64_t k = 0; k < pr.count; ++k) {
    double a[4], b[4], r[4];
    Elem(pr.a, k, a);
    Elem(pr.b, k, b);
    for (int p = 0; p < 4; ++p) r[p] = signA * a[p] + signB * b[p];
    Store(pr, k, r);
  }
  return Finish(ctx, pr);
}

int XF_Quaternion_Plus(ZIAContext* ctx, int64_t, int64_t, void*) { return AddOrSubtract(ctx, 1); }
int XF_Quaternion_Minus(ZIAContext* ctx, int64_t, int64_t, void*) { return AddOrSubtract(ctx, -1); }

int XF_Quaternion_UMinus(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  for (double* plane : q.part)
    for (int64_t k = 0; k < q.count; ++k) plane[k] = -plane[k];
  return ZIA_OK;
}

// Only checks the type; the argument itself is the result.
int XF_Quaternion_UPlus(ZIAContext* ctx, int64_t, int64_t, void*) { return GetQuat(ctx, 0, nullptr); }

// times 't', mtimes 'T', rdivide 'r', mrdivide 'R', ldivide 'l', mldivide 'L'.
int XF_Quaternion_Times(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const char op = Selector(param);
  Operand a, b;
  if (ReadOperand(ctx, 1, &a) || ReadOperand(ctx, 0, &b)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The matrix forms are accepted only where they equal the element-wise ones: a product needs one
  // scalar, a division a scalar divisor. The test comes before any promotion, so a refusal leaves
  // the operands untouched.
  if ((op == 'T' && a.count != 1 && b.count != 1) || (op == 'L' && a.count != 1) || (op == 'R' && b.count != 1))
    return ZIA_ERR_INCOMP_SIZE;
  Pair pr;
  // No swap is allowed, because the order of the factors changes the product.
  if (int code = Get2QuaternionArgs(ctx, false, true, &pr)) return code;
  const bool invertLeft = op == 'l' || op == 'L', invertRight = op == 'r' || op == 'R';
  for (int64_t k = 0; k < pr.count; ++k) {
    double x[4], y[4], r[4];
    Elem(pr.a, k, x);
    Elem(pr.b, k, y);
    // Division multiplies by the inverse on the side of the divisor, so left and right division
    // differ. The inverses are taken on local copies, and a scalar divisor is inverted again from
    // its original for each k.
    if (invertLeft) pr.a.quat ? Inverse(x) : void(x[0] = 1 / x[0]);
    if (invertRight) pr.b.quat ? Inverse(y) : void(y[0] = 1 / y[0]);
    // A real factor scales the four parts directly, without the full product. At most one operand
    // is still a double here.
    if (!pr.a.quat)
      for (int p = 0; p < 4; ++p) r[p] = x[0] * y[p];
    else if (!pr.b.quat)
      for (int p = 0; p < 4; ++p) r[p] = x[p] * y[0];
    else
      Hamilton(x, y, r);
    Store(pr, k, r);
  }
  return Finish(ctx, pr);
}

static double VectorNorm(const double q[4]) { return std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

static void QuatLog(const double q[4], double r[4]) {
  // The result is log of the norm in w, and the unit vector part times the angle between q and the
  // real axis. For i, v = 1 and s = 1, so w is 0 and x is atan2(1, 0) = pi/2.
  const double v = VectorNorm(q);
  const double s = std::sqrt(q[0] * q[0] + v * v);
  r[0] = std::log(s);
  if (v != 0) {
    const double f = std::atan2(v, q[0]) / v;
    for (int p = 1; p < 4; ++p) r[p] = q[p] * f;
  } else {
    // A real number has no vector direction, so a negative one gets its angle pi along i: log of
    // -1 is pi i. This also avoids dividing by v = 0.
    r[1] = q[0] < 0 ? M_PI : 0;
    r[2] = r[3] = 0;
  }
}

static void QuatExp(const double q[4], double r[4]) {
  const double v = VectorNorm(q);
  const double e = std::exp(q[0]);
  // e^w times cos v in w, and sin v along the unit vector part. (0, pi/2, 0, 0) gives i, up to
  // rounding. A zero vector part takes the other branch, as sin(v) / v would be 0/0.
  if (v != 0) {
    const double f = e * std::sin(v) / v;
    r[0] = e * std::cos(v);
    for (int p = 1; p < 4; ++p) r[p] = q[p] * f;
  } else {
    r[0] = e;
    r[1] = r[2] = r[3] = 0;
  }
}

// power 'p' (element-wise), mpower 'm' (scalars): exp(E log B), E on the left of the product.
int XF_Quaternion_Power(ZIAContext* ctx, int64_t, int64_t, void* param) {
  Operand a, b;
  if (ReadOperand(ctx, 1, &a) || ReadOperand(ctx, 0, &b)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (Selector(param) == 'm' && (a.count != 1 || b.count != 1)) return ZIA_ERR_INCOMP_SIZE;
  Pair pr;
  // A swap is allowed here only to find room for the result; base and expo below restore the roles
  // from the call.
  if (int code = Get2QuaternionArgs(ctx, true, true, &pr)) return code;
  const Operand& base = pr.swapped ? pr.b : pr.a;
  const Operand& expo = pr.swapped ? pr.a : pr.b;
  for (int64_t k = 0; k < pr.count; ++k) {
    double bq[4], eq[4], l[4], pq[4], r[4];
    Elem(base, k, bq);
    Elem(expo, k, eq);
    QuatLog(bq, l);
    // With a quaternion exponent the product order matters and the exponent stands on the left. As
    // an example with a real one, i to the power 2 has the log pi/2 i, doubled to pi i, and exp
    // gives w = -1 with x near 1e-16 rather than exactly 0.
    if (expo.quat)
      Hamilton(eq, l, pq);
    else
      for (int p = 0; p < 4; ++p) pq[p] = eq[0] * l[p];
    QuatExp(pq, r);
    Store(pr, k, r);
  }
  return Finish(ctx, pr);
}

// eq 'e', ne 'n': a logical array of the left (non-scalar) operand's size.
int XF_Quaternion_Compare(ZIAContext* ctx, int64_t, int64_t, void* param) {
  Pair pr;
  // A swap does no harm, as equality is symmetric. It makes the left operand the non-scalar one,
  // whose dimensions the result takes.
  if (int code = Get2QuaternionArgs(ctx, true, false, &pr)) return code;
  uint8_t* out = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, pr.a.nDims, pr.a.dims, &out)) return code;
  // The logical array is on top now, so the operands are at depths 2 and 1.
  ReadOperand(ctx, 2, &pr.a);
  ReadOperand(ctx, 1, &pr.b);
  for (int64_t k = 0; k < pr.a.count; ++k) {
    double x[4], y[4];
    Elem(pr.a, k, x);
    Elem(pr.b, k, y);
    const bool equal = x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
    // For 'e' the result is equal itself, for 'n' its opposite. A NaN in any part makes the
    // elements unequal, even to themselves.
    out[k] = uint8_t(equal == (Selector(param) == 'e'));
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- Element functions -----------------------------------------------------------------------------------

// abs 'a', qnorm 'n', real 'r': double arrays of the quaternion's size.
int XF_Quaternion_RealFn(ZIAContext* ctx, int64_t, int64_t, void* param) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, q.nDims, q.dims, &out, nullptr)) return code;
  GetQuat(ctx, 1, &q);
  const char op = Selector(param);
  for (int64_t k = 0; k < q.count; ++k) {
    const double w = q.part[0][k], x = q.part[1][k], y = q.part[2][k], z = q.part[3][k];
    const double n2 = w * w + x * x + y * y + z * z;
    // 'n' gives the squared norm, 'a' its root: (1, 2, 3, 4) gives 30 and about 5.477.
    out[k] = op == 'a' ? std::sqrt(n2) : op == 'n' ? n2 : w;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

static void QuatSqrt(const double q[4], double r[4]) {
  const double v = VectorNorm(q);
  const double w = q[0];
  // For a real number the root is real, or along i when the number is negative: -4 gives 2i. The
  // formulas below divide by v or h and need v above 0.
  if (v == 0) {
    r[0] = w >= 0 ? std::sqrt(w) : 0;
    r[1] = w >= 0 ? 0 : std::sqrt(-w);
    r[2] = r[3] = 0;
    return;
  }
  const double s = std::sqrt(w * w + v * v);
  // Each sign of w has its own formula, so that s and the size of w are added and no digits
  // cancel. (3, 4, 0, 0) has s = 5 and h = 2, giving (2, 1, 0, 0); (-3, 4, 0, 0) also has h = 2,
  // giving (1, 2, 0, 0).
  if (w >= 0) {
    const double h = std::sqrt((w + s) / 2);
    r[0] = h;
    for (int p = 1; p < 4; ++p) r[p] = q[p] / (2 * h);
  } else {
    const double h = std::sqrt((s - w) / 2);
    r[0] = v / (2 * h);
    for (int p = 1; p < 4; ++p) r[p] = q[p] * h / v;
  }
}

// conj 'c', cos 'C', exp 'e', log 'l', qimag 'i', qinv 'v', sign 's', sin 'S', sqrt 'q': in place.
int XF_Quaternion_QFn(ZIAContext* ctx, int64_t, int64_t, void* param) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  const char op = Selector(param);
  for (int64_t k = 0; k < q.count; ++k) {
    double e[4], r[4];
    // The element is copied first, since several functions need all old parts while the planes are
    // being overwritten.
    for (int p = 0; p < 4; ++p) e[p] = q.part[p][k];
    const double v = VectorNorm(e);
    switch (op) {
      case 'c': r[0] = e[0], r[1] = -e[1], r[2] = -e[2], r[3] = -e[3]; break;
      case 'i': r[0] = 0, r[1] = e[1], r[2] = e[2], r[3] = e[3]; break;
      case 'v': std::memcpy(r, e, sizeof r), Inverse(r); break;
      case 's': {
        const double n = std::sqrt(e[0] * e[0] + v * v);
        // A zero quaternion has no direction, and each part of its sign is NaN.
        for (int p = 0; p < 4; ++p) r[p] = n == 0 ? NAN : e[p] / n;
        break;
      }
      case 'e': QuatExp(e, r); break;
      case 'l': QuatLog(e, r); break;
      case 'q': QuatSqrt(e, r); break;
      default: {  // cos 'C', sin 'S'
        // Uses cos(w) cosh(v) - u sin(w) sinh(v) and sin(w) cosh(v) + u cos(w) sinh(v), where u is
        // the unit vector part. ch and sh are the hyperbolic functions of v.
        const double ch = (std::exp(v) + std::exp(-v)) / 2, sh = (std::exp(v) - std::exp(-v)) / 2;
        const bool isCos = op == 'C';
        r[0] = isCos ? std::cos(e[0]) * ch : std::sin(e[0]) * ch;
        // For a real number the vector part is 0, and the test keeps sinh(v) / v from being 0/0.
        const double f = v == 0 ? 0 : (isCos ? -std::sin(e[0]) : std::cos(e[0])) * sh / v;
        for (int p = 1; p < 4; ++p) r[p] = e[p] * f;
        break;
      }
    }
    for (int p = 0; p < 4; ++p) q.part[p][k] = r[p];
  }
  return ZIA_OK;
}

// --- Array functions and concatenation -----------------------------------------------------------------

namespace {
struct IndFnRow {
  char selector;
  int16_t opcode;
};
}  // namespace
// Only built-ins that may treat the four parts separately belong here, such as moves of elements,
// sums and differences. Both transposes share one opcode; the conjugation for 'T' follows after
// the rebuild.
constexpr IndFnRow kIndFns[] = {
    {'t', ZIA_OP_transpose}, {'T', ZIA_OP_transpose}, {'g', ZIA_OP_fliplr},   {'f', ZIA_OP_flipud},
    {'F', ZIA_OP_flipdim},   {'9', ZIA_OP_rot90},     {'p', ZIA_OP_permute},  {'P', ZIA_OP_ipermute},
    {'r', ZIA_OP_reshape},   {'s', ZIA_OP_squeeze},   {'R', ZIA_OP_repmat},   {'u', ZIA_OP_sum},
    {'m', ZIA_OP_mean},      {'U', ZIA_OP_cumsum},    {'d', ZIA_OP_diff},
};

int XF_Quaternion_IndFn(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const char sel = Selector(param);
  int64_t opcode = -1;
  for (const IndFnRow& row : kIndFns)
    if (row.selector == sel) opcode = row.opcode;
  // The quaternion must be the first argument, which lies deepest, at nIn - 1. The extra arguments
  // go to the built-in unchecked.
  if (opcode < 0 || !IsQuat(ctx, nIn - 1)) return ZIA_ERR_WRONG_TYPE;
  const int64_t extra = nIn - 1;
  const int64_t base = ctx->descUsed;
  for (int p = 0; p < 4; ++p) {
    // [q e1 .. em r0 .. r(p-1)] -> part, copies of the extras, the built-in.
    int code = PushPart(ctx, extra + p, p);
    if (!code && extra) code = ZIA_PickObjects(ctx, 1 + p, extra);
    if (!code) code = CallBuiltin(ctx, opcode, 1 + extra);
    if (code) return DropAbove(ctx, base), code;
  }
  if (int code = BuildFromFour(ctx)) return DropAbove(ctx, base), code;
  // The rebuilt quaternion is on top, so the conjugation works on it in place and leaves the
  // argument alone.
  if (sel == 'T') XF_Quaternion_QFn(ctx, 1, 1, reinterpret_cast<void*>(uintptr_t('c')));
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// horzcat 'h', vertcat 'v', cat 'c' (a dimension first): each part through the built-in cat.
int XF_Quaternion_Cat(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const char sel = Selector(param);
  const int64_t first = sel == 'c' ? 1 : 0;  // arguments before the operands
  const int64_t nOps = nIn - first;
  const int64_t base = ctx->descUsed;
  for (int p = 0; p < 4; ++p) {
    // The argument at depth d of the call lies at depth d + p + pushed now.
    int code = first ? ZIA_PickObjects(ctx, nIn - 1 + p, 1) : ZIA_PushReal(ctx, sel == 'h' ? 2 : 1);
    // The dimension pushed first counts as well, so operand i is read after i + 1 pushes.
    int64_t pushed = !code;
    // Each push moves the next operand to where the last one was, so the depth stays nOps + p.
    // With two operands and p = 0 it is 2 for both. A double operand supplies its real part for w
    // and zeros for the rest.
    for (int64_t i = 0; i < nOps && !code; ++i) code = PushPart(ctx, nOps - 1 - i + p + pushed, p), pushed += !code;
    if (!code) code = CallBuiltin(ctx, ZIA_OP_cat, nOps + 1);
    if (code) return DropAbove(ctx, base), code;
  }
  if (int code = BuildFromFour(ctx)) return DropAbove(ctx, base), code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// --- Rotations and interpolation -------------------------------------------------------------------------

int XF_Quaternion_rpy2q(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
  double* re[3] = {};
  uint8_t nonScalar[3] = {};
  if (int code = ZIA_GetScalarFunArgs(ctx, 3, &nDims, dims, &count, re, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nonScalar))
    return code;
  ZIAQuat q;
  if (int code = PushQuat(ctx, nDims, dims, &q)) return code;
  ZIA_GetScalarFunArgs(ctx, 3, nullptr, nullptr, nullptr, re, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nonScalar);
  // Operand i at depth i + 1 now: yaw, pitch, roll.
  for (int i = 0; i < 3; ++i) ZIA_GetDoubleArray(ctx, i + 1, nullptr, nullptr, nullptr, &re[i], nullptr);
  // The formulas take half angles. An operand with one element is read at index 0 for every k.
  for (int64_t k = 0; k < q.count; ++k) {
    const double yaw = re[0][nonScalar[0] ? k : 0] / 2, pitch = re[1][nonScalar[1] ? k : 0] / 2,
                 roll = re[2][nonScalar[2] ? k : 0] / 2;
    const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch),
                 cy = std::cos(yaw), sy = std::sin(yaw);
    // This is the product of the rotations about z, y and x, in that order from the left. A roll
    // of pi alone has cr = 0 and sr = 1, up to rounding, and gives (0, 1, 0, 0).
    q.part[0][k] = cr * cp * cy + sr * sp * sy;
    q.part[1][k] = sr * cp * cy - cr * sp * sy;
    q.part[2][k] = cr * sp * cy + sr * cp * sy;
    q.part[3][k] = cr * cp * sy - sr * sp * cy;
  }
  return ZIA_RemoveObjects(ctx, 1, 3);
}

// Equals a norm of 2^-26; anything shorter counts as having no direction.
constexpr double kTinyNorm2 = 0x1p-52;

// Element k normalised; false when its squared norm is below 2^-52.
static bool UnitElement(const ZIAQuat& q, int64_t k, double e[4]) {
  for (int p = 0; p < 4; ++p) e[p] = q.part[p][k];
  const double n2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3];
  // On false, e holds the raw element. The callers then give the result of no rotation, zero
  // angles or the identity matrix.
  if (n2 < kTinyNorm2) return false;
  const double n = std::sqrt(n2);
  for (int p = 0; p < 4; ++p) e[p] /= n;
  return true;
}

int XF_Quaternion_q2rpy(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  // At least one output is made, even when none is asked for. nOut must not exceed 3, the size of
  // the angle arrays.
  const int64_t nAngles = nOut < 1 ? 1 : nOut;
  for (int64_t i = 0; i < nAngles; ++i) {
    if (int code = ZIA_PushDoubleArray(ctx, q.nDims, q.dims, nullptr, nullptr))
      return ZIA_RemoveObjects(ctx, 0, i), code;
  }
  GetQuat(ctx, nAngles, &q);
  double* out[3] = {};
  // Last output deepest: angle a (0 roll) lies at depth a.
  for (int64_t a = 0; a < nAngles; ++a) ZIA_GetDoubleArray(ctx, a, nullptr, nullptr, nullptr, &out[a], nullptr);
  for (int64_t k = 0; k < q.count; ++k) {
    double e[4], angle[3] = {0, 0, 0};
    if (UnitElement(q, k, e)) {
      const double w = e[0], x = e[1], y = e[2], z = e[3];
      // t is minus the sine of the pitch; it is the matrix entry in the third row and first column
      // that q2mat computes.
      const double t = 2 * (x * z - w * y);
      if (std::fabs(t) > 0.9999999) {
        // Near a pitch of 90 degrees roll and yaw turn about the same axis and cannot be told
        // apart. Roll stays 0 and yaw takes the whole turn. For w = y = sqrt(1/2), t is -1 and the
        // pitch is pi/2.
        angle[1] = t >= 0 ? -M_PI / 2 : M_PI / 2;
        angle[2] = std::atan2(-2 * (x * y - w * z), -2 * t * (x * z + w * y));
      } else {
        angle[0] = std::atan2(2 * (w * x + y * z), w * w - x * x - y * y + z * z);
        angle[1] = std::asin(-t);
        angle[2] = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
      }
    }
    for (int64_t a = 0; a < nAngles; ++a) out[a][k] = angle[a];
  }
  return ZIA_RemoveObjects(ctx, nAngles, 1);
}

int XF_Quaternion_q2mat(ZIAContext* ctx, int64_t, int64_t, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  if (q.count != 1) return ZIA_ERR_BAD_SIZE;
  double* m = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 3, 3, &m, nullptr)) return code;
  GetQuat(ctx, 1, &q);
  double e[4];
  if (!UnitElement(q, 0, e)) {
    // Indices 0, 4 and 8 are the diagonal, so a near-zero quaternion gives the identity.
    for (int i = 0; i < 9; ++i) m[i] = i % 4 == 0 ? 1 : 0;
  } else {
    const double w = e[0], x = e[1], y = e[2], z = e[3];
    // The rows follow one another as the engine stores matrices. A quarter turn about z, w = z =
    // sqrt(1/2), gives the rows 0 -1 0, 1 0 0 and 0 0 1.
    const double r[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (w * y + x * z),
                         2 * (w * z + x * y),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                         2 * (x * z - w * y),           2 * (w * x + y * z),           w * w - x * x - y * y + z * z};
    std::memcpy(m, r, sizeof r);
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// Element k of the quaternion the one-argument constructor makes of an operand (a double's imaginary part is
// x), normalised.
static void UnitConstructed(const Operand& o, const double* im, int64_t k, double e[4]) {
  Elem(o, k, e);
  // ReadOperand drops the imaginary part, so it comes in separately and is expanded for a scalar
  // in the same way as the other parts.
  if (!o.quat && im) e[1] = im[o.count == 1 ? 0 : k];
  const double n = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
  for (int p = 0; p < 4; ++p) e[p] /= n;
}

// The imaginary part of a double operand at depth, or null.
static double* ImagPart(ZIAContext* ctx, int64_t depth) {
  double *re = nullptr, *im = nullptr;
  if (IsQuat(ctx, depth) || ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &re, &im)) return nullptr;
  return im;
}

int XF_Quaternion_Qslerp(ZIAContext* ctx, int64_t, int64_t, void*) {
  Operand q1, q2, t;
  if (ReadOperand(ctx, 2, &q1) || ReadOperand(ctx, 1, &q2) || ReadOperand(ctx, 0, &t) || t.quat)
    return ZIA_ERR_WRONG_ARG_TYPE;
  // The first non-scalar of t, q1, q2 gives the size; the others must match it.
  const Operand* shape = nullptr;
  // One-element operands fit any size and are skipped. If all three are scalar, shape stays null
  // and PushQuat makes a 1x1 result.
  for (const Operand* o : {&t, &q1, &q2}) {
    if (o->count == 1) continue;
    if (!shape)
      shape = o;
    else if (!SameDims(shape->nDims, shape->dims, o->nDims, o->dims))
      return ZIA_ERR_INCOMP_SIZE;
  }
  ZIAQuat r;
  if (int code = PushQuat(ctx, shape ? shape->nDims : 0, shape ? shape->dims : nullptr, &r)) return code;
  ReadOperand(ctx, 3, &q1);
  ReadOperand(ctx, 2, &q2);
  ReadOperand(ctx, 1, &t);
  // The imaginary parts are fetched after the push, at the new depths 3 and 2, so they stay valid
  // through the loop.
  const double* im1 = ImagPart(ctx, 3);
  const double* im2 = ImagPart(ctx, 2);
  for (int64_t k = 0; k < r.count; ++k) {
    double a[4], b[4], out[4];
    UnitConstructed(q1, im1, k, a);
    UnitConstructed(q2, im2, k, b);
    const double tk = t.part[0][t.count == 1 ? 0 : k];
    // For unit quaternions this is the cosine of the angle between a and b. b is not negated when
    // c is below 0, so the path leads to b with the sign it was given.
    const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // With nearly equal ends u below would be tiny and its direction uncertain, so the two are
    // mixed linearly.
    if (c > 0.9995) {
      for (int p = 0; p < 4; ++p) out[p] = (1 - tk) * a[p] + tk * b[p];
    } else {
      // Rounding can take c just below -1, where acos gives NaN; pi is used instead.
      const double theta = c < -1 ? tk * M_PI : tk * std::acos(c);
      double u[4];
      // u is the part of b at right angles to a. The result turns from a towards it by the angle
      // theta: from 1 to i with t = 0.5, c is 0, theta is pi/4, and w and x both become about
      // 0.707.
      for (int p = 0; p < 4; ++p) u[p] = b[p] - c * a[p];
      double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + u[3] * u[3]);
      // b exactly opposite to a leaves no direction for the turn, and the division below would be
      // 0/0. For a real a the direction i is taken.
      if (un == 0) {
        if (a[1] == 0 && a[2] == 0 && a[3] == 0)
          u[0] = 0, u[1] = 1, u[2] = 0, u[3] = 0;
        else
          u[0] = 1 - a[0] * b[0], u[1] = -b[0] * a[1], u[2] = -b[0] * a[2], u[3] = -b[0] * a[3];
        un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + u[3] * u[3]);
      }
      for (int p = 0; p < 4; ++p) out[p] = std::cos(theta) * a[p] + std::sin(theta) * u[p] / un;
    }
    for (int p = 0; p < 4; ++p) r.part[p][k] = out[p];
  }
  return ZIA_RemoveObjects(ctx, 1, 3);
}

// --- Shared routines -------------------------------------------------------------------------------------

int PushQuat(ZIAContext* ctx, int64_t nDims, const int64_t* dims, ZIAQuat* out) {
  static constexpr int64_t kOne[2] = {1, 1};
  // No dimensions stand for a single element. One dimension is filled up with a 1, and trailing
  // ones beyond the second are dropped, so {2, 3, 1, 1} is stored as 2x3. SameDims can compare the
  // lists directly because of this uniform form.
  if (nDims == 0) nDims = 2, dims = kOne;
  int64_t n = nDims < 2 ? 2 : nDims;
  while (n > 2 && dims[n - 1] == 1) --n;
  if (n > kMaxDims) return ZIA_ERR_OBJ_TOO_LARGE;
  int64_t count = 0;
  int64_t d[kMaxDims];
  // The copy is made before the push, so dims need not stay valid once the stack grows.
  for (int64_t i = 0; i < n; ++i) d[i] = i < nDims ? dims[i] : 1;
  if (int code = ZIADimsProduct(n, d, &count)) return code;
  // An element takes 32 bytes, four doubles. The 1024 bytes held back keep the size with header
  // and dimensions from overflowing.
  if (count > (INT64_MAX - 1024) / 32) return ZIA_ERR_OBJ_TOO_LARGE;
  void* payload = nullptr;
  if (int code = ZIA_PushMyBinaryData(ctx, ZIAQuatPayloadBytes(n, count), &payload)) return code;
  auto* words = static_cast<int64_t*>(payload);
  words[0] = n;
  words[1] = count;
  // The planes start right after the dimensions; ViewQuat finds them through this word.
  words[2] = n + ZIA_QUAT_HEADER_WORDS;
  std::memcpy(words + ZIA_QUAT_HEADER_WORDS, d, size_t(8 * n));
  if (out) ViewQuat(words, out);
  return ZIA_OK;
}

int GetQuat(ZIAContext* ctx, int64_t depth, ZIAQuat* out) {
  // Callers that have already checked the type ignore the result when they read the value again. A
  // null out makes this a pure type check.
  if (!IsQuat(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  if (out) ViewQuat(ZIAPayloadAt(ctx, depth), out);
  return ZIA_OK;
}

// Replaces the top value by its four parts, w deepest and z on top. After p pushes the value is at
// depth p, so the loop uses p both as depth and as plane. On failure the parts pushed so far are
// removed and the value remains. A double is accepted too.
int explodeParts(ZIAContext* ctx) {
  for (int p = 0; p < 4; ++p) {
    if (int code = PushPart(ctx, p, p)) return ZIA_RemoveObjects(ctx, 0, p), code;
  }
  return ZIA_RemoveObjects(ctx, 4, 1);
}

int XF_Quaternion(ZIAContext* ctx, int64_t nIn, int64_t, void*) { return Construct(ctx, nIn); }

int XF_Quaternion_Dump(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void*) {
  ZIAQuat q;
  if (int code = GetQuat(ctx, 0, &q)) return code;
  auto* buf = static_cast<char*>(buffer);
  int64_t pos = 0;
  // Several values are written as columns, which would read back as a column, so the text is
  // wrapped in reshape with the true dimensions. A 1x2 array gives
  // reshape(quaternion([a;b],[c;d],[e;f],[g;h]),[1,2]).
  const bool shaped = q.count != 1;
  // ZIU appends keep the last byte free; one byte more than the text means it fitted.
  ZIUAppendString(buf, &pos, shaped ? "reshape(quaternion(" : "quaternion(", capacity);
  for (int p = 0; p < 4; ++p) {
    if (p) ZIUAppendChar(buf, &pos, ',', 1, capacity);
    AppendPlane(buf, &pos, q.part[p], q.count, capacity);
  }
  ZIUAppendChar(buf, &pos, ')', 1, capacity);
  if (shaped) {
    ZIUAppendString(buf, &pos, ",[", capacity);
    for (int64_t i = 0; i < q.nDims; ++i) {
      if (i) ZIUAppendChar(buf, &pos, ',', 1, capacity);
      ZIUAppendDecimal64(buf, &pos, q.dims[i], false, 0, false, false, false, 1, capacity);
    }
    ZIUAppendString(buf, &pos, "])", capacity);
  }
  // length is set only on success, so a caller must not use it after an overflow.
  if (pos >= capacity - 1) return ZIA_ERR_DATA_OVERFLOW;
  *length = pos;
  return ZIA_OK;
}

// Only the function addresses are set here; the selector letter reaches a function through its
// param. The dump routine has a different signature and is bound through a cast, so it may be
// called only with its own argument list.
void ZIABindQuaternionRows() {
  static const ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_QUATERNION, XF_Quaternion},
      {ZIA_UR_QUAT_ISQUATERNION, XF_Quaternion_Isquaternion},
      {ZIA_UR_QUAT_DOUBLE, XF_Quaternion_Double},
      {ZIA_UR_QUAT_SCALSIZE, XF_Quaternion_ScalSize},
      {ZIA_UR_QUAT_ISEMPTY, XF_Quaternion_Isempty},
      {ZIA_UR_QUAT_SIZE, XF_Quaternion_Size},
      {ZIA_UR_QUAT_DISP, XF_Quaternion_Disp},
      {ZIA_UR_QUAT_SUBSREF, XF_Quaternion_subsref},
      {ZIA_UR_QUAT_SUBSASGN, XF_Quaternion_subsasgn},
      {ZIA_UR_QUAT_BEGEND, XF_Quaternion_begend},
      {ZIA_UR_QUAT_PLUS, XF_Quaternion_Plus},
      {ZIA_UR_QUAT_MINUS, XF_Quaternion_Minus},
      {ZIA_UR_QUAT_UMINUS, XF_Quaternion_UMinus},
      {ZIA_UR_QUAT_UPLUS, XF_Quaternion_UPlus},
      {ZIA_UR_QUAT_TIMES, XF_Quaternion_Times},
      {ZIA_UR_QUAT_POWER, XF_Quaternion_Power},
      {ZIA_UR_QUAT_COMPARE, XF_Quaternion_Compare},
      {ZIA_UR_QUAT_REALFN, XF_Quaternion_RealFn},
      {ZIA_UR_QUAT_QFN, XF_Quaternion_QFn},
      {ZIA_UR_QUAT_INDFN, XF_Quaternion_IndFn},
      {ZIA_UR_QUAT_CAT, XF_Quaternion_Cat},
      {ZIA_UR_QUAT_RPY2Q, XF_Quaternion_rpy2q},
      {ZIA_UR_QUAT_Q2RPY, XF_Quaternion_q2rpy},
      {ZIA_UR_QUAT_Q2MAT, XF_Quaternion_q2mat},
      {ZIA_UR_QUAT_QSLERP, XF_Quaternion_Qslerp},
      {ZIA_UR_QUAT_DUMP, ZIAHookFn(&XF_Quaternion_Dump)},
  };
  ZIA_BindUpperRows(kRows);
}
