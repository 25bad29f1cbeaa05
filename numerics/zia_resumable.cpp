#include "numerics/zia_resumable.h"

#include <algorithm>
#include <cstring>

#include "builtins/zia_scalar_results.h"
#include "compiler/zia_feval.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

// --- arrayfun -----------------------------------------------------------------------------------------------
//
// Stack while fun runs, deepest first: fun, A1 .. An, the outputs Ok .. O1 (from the first result on), the
// count n with fun's name key and library beside it (a 1-by-3 int64 row; key 0 for an inline function) and the
// index i of the element being mapped (a 1-by-1 int64 scalar), then fun's inputs. A step either succeeds (a call
// set up, or the outputs left) or leaves the stack as it found it: repeated after the block has grown, it calls
// fun once per element and stores each result once.

namespace {

constexpr int64_t kMaxArrayFunOutputs = 64;
constexpr int64_t kDimWords = 64;  // room for the dimensions of any value
// Words of a serialized one-element array of any class, dimensions included.
constexpr int64_t kResultWords = ZIA_ELEMENT_HEADER_WORDS + ZIA_ARRAY_HEADER_WORDS + ZIA_MAX_DIMS + 2;

int64_t* Int64Scalar(ZIAContext* ctx, int64_t depth) {
  return static_cast<int64_t*>(ZIAArrData(ZIAPayloadAt(ctx, depth)));
}

// Pushes a 1-by-count int64 row of the values.
int PushInt64Row(ZIAContext* ctx, const int64_t* values, int64_t count) {
  const int64_t dims[2] = {1, count};
  void* data = nullptr;
  if (int code = ZIA_PushIntArray(ctx, 2, dims, 8, false, &data)) return code;
  std::memcpy(data, values, size_t(8 * count));
  return ZIA_OK;
}

// Size of an argument of arrayfun: fewer than two dimensions count as 1 by count (0 by 0 when empty).
int ArraySize(ZIAContext* ctx, int64_t depth, int64_t* nDims, int64_t* dims, int64_t* count) {
  if (int code = ZIA_GetArraySize(ctx, depth, nDims, dims, count)) return code;
  if (*nDims < 2) {
    dims[0] = *count == 0 ? 0 : 1;
    dims[1] = *count;
    *nDims = 2;
  }
  return ZIA_OK;
}

// Pushes element i of the argument at depth: a double scalar (real when its imaginary part is 0) for double
// arrays, a one-element array of the same class and kind for single, integer, char and logical arrays, the
// element of a list, cell array or structure array (a structure itself).
int PushElement(ZIAContext* ctx, int64_t depth, int64_t i) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(d)) {
    const double* re = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, depth));
    const int64_t count = ZIAMatrixCount(d);
    return ZIA_PushComplex(ctx, ZIALoadDouble(re + i), ZIAObjIsComplex(d) ? ZIALoadDouble(re + count + i) : 0.0);
  }
  if (ZIAObjIsTypedArray(d)) {
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    const int64_t type = ZIAArrElementType(payload), count = ZIAArrCount(payload);
    const int64_t width = ZIAElementWidth(type);
    const bool complex = ZIAElementIsComplex(type);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(payload + ZIAArrHeaderWords(payload));
    if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE)
      return ZIA_PushComplex(ctx, ZIALoadDouble(data + 8 * i), complex ? ZIALoadDouble(data + 8 * (count + i)) : 0.0);
    const int64_t dataWords = (width * (complex ? 2 : 1) + 7) / 8;
    const int64_t tag = ZIAObjKindWord(d);
    int64_t* out = nullptr;
    if (int code = ZIAReserveObject(ctx, ZIA_KIND_BINARY, ZIA_ARRAY_HEADER_WORDS + 2 + dataWords, tag, &out))
      return code;
    const int64_t dims[2] = {1, 1};
    ZIASetArrHeader(out, type, 2, dims);
    unsigned char* to = static_cast<unsigned char*>(ZIAArrData(out));
    std::memset(to, 0, size_t(8 * dataWords));
    std::memcpy(to, data + width * i, size_t(width));
    if (complex) std::memcpy(to + width, data + width * (count + i), size_t(width));
    return ZIA_OK;
  }
  return ZIA_PushElFromList(ctx, depth, i + 1);
}

// Pushes element i of every array and calls fun; on failure the stack is as before. The stack holds fun, the
// n arrays, `outputs` outputs and the two counters.
int CallOnElement(ZIAContext* ctx, int64_t n, int64_t outputs, int64_t i, int64_t k) {
  const int64_t key = Int64Scalar(ctx, 1)[1];
  for (int64_t j = 0; j < n; ++j) {
    // Array j lies below the j elements pushed, the counters, the outputs and the arrays after it.
    if (int code = PushElement(ctx, j + 2 + outputs + (n - 1 - j), i)) {
      ZIA_RemoveObjects(ctx, 0, j);
      return code;
    }
  }
  if (int code = ZIAExecUFnFromXFnByKey(ctx, n + 2 + outputs + n, key, n, k, true)) {
    ZIA_RemoveObjects(ctx, 0, n);
    return code;
  }
  return ZIA_OK;
}

int StartArrayFun(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 2) return ZIA_ERR_INCORRECT_NARGIN;
  const int64_t n = nIn - 1;
  const int64_t k = nOut < 0 ? 1 : nOut;
  if (k > kMaxArrayFunOutputs) return ZIA_ERR_TOO_MANY_OUTPUTS;
  int64_t nDims = 0, dims[kDimWords], count = 0;
  if (int code = ArraySize(ctx, 0, &nDims, dims, &count)) return code;
  for (int64_t depth = 1; depth < n; ++depth) {
    int64_t jDims = 0, jDimWords[kDimWords], jCount = 0;
    if (int code = ArraySize(ctx, depth, &jDims, jDimWords, &jCount)) return code;
    if (jDims != nDims || jCount != count || std::memcmp(jDimWords, dims, size_t(8 * nDims)) != 0)
      return ZIA_ERR_INCOMP_SIZE;
  }
  if (count == 0) {
    if (k > nIn)
      if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * (k - nIn), 0)) return code;
    ZIA_RemoveObjects(ctx, 0, nIn);
    const ZIARoomChecked checked;  // room checked above, or freed by the inputs: the pushes cannot fail
    for (int64_t j = 0; j < k; ++j) ZIA_PushEmptyArray(ctx);
    return ZIA_OK;
  }
  int64_t counts[3] = {n, 0, 0};
  counts[1] = ZIAFunctionValueKey(ctx, n, &counts[2]);
  const int64_t first = 0;
  if (int code = PushInt64Row(ctx, counts, 3)) return code;
  if (int code = PushInt64Row(ctx, &first, 1)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  if (int code = CallOnElement(ctx, n, 0, 0, nOut < 0 ? ZIA_NOUT_NOT_SAID : nOut)) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return code;
  }
  return ZIA_OK;
}

// The results taken off the stack in one step, kept to be put back when the step fails.
struct SavedResults {
  int64_t count = 0;
  int64_t words[kMaxArrayFunOutputs][kResultWords];
};

// Moves the r results on top into `saved`, the last result first so that pushing them back in order restores
// the stack.
void TakeResults(ZIAContext* ctx, int64_t r, SavedResults* saved) {
  saved->count = r;
  for (int64_t j = 0; j < r; ++j) ZIA_CopyStackObject(ctx, r - 1 - j, saved->words[j]);
  ZIA_RemoveObjects(ctx, 0, r);
}
void PutBackResults(ZIAContext* ctx, const SavedResults& saved) {
  const ZIARoomChecked checked;  // the room they left: the pushes cannot fail
  for (int64_t j = 0; j < saved.count; ++j) ZIA_PushObject(ctx, saved.words[j]);
}

// Element type and tag of the output at depth, to compare integer, char and logical results with.
void OutputClass(ZIAContext* ctx, int64_t depth, int64_t* tag, int64_t* type) {
  const int64_t* d = ZIADescAt(ctx, depth);
  *tag = ZIAObjIsTypedArray(d) ? ZIAObjKindWord(d) : 0;
  *type = *tag ? ZIAArrElementType(ZIAPayloadAt(ctx, depth)) : 0;
}

// The last step: the outputs replace the arguments; double and single outputs whose imaginary parts are all
// exactly zero become real. The stack holds fun, the n arrays, the k outputs and the counters.
int FinishArrayFun(ZIAContext* ctx, int64_t n, int64_t k, bool giveVoid) {
  ZIA_RemoveObjects(ctx, 0, 2);
  for (int64_t j = 0; j < k; ++j) {
    ZIA_RollObjectsN(ctx, k, 1);  // each output comes to the top once, and the order is kept
    int64_t width = 0;
    if (ZIAResultArrayKind(ctx, 0, &width) > 1) continue;
    double *re = nullptr, *im = nullptr;
    float *fre = nullptr, *fim = nullptr;
    int64_t count = 0;
    bool real = true;
    if (ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im) == ZIA_OK && im) {
      for (int64_t i = 0; i < count && real; ++i) real = ZIALoadDouble(im + i) == 0.0;
    } else if (ZIA_GetSingleArray(ctx, 0, nullptr, nullptr, &count, &fre, &fim) == ZIA_OK && fim) {
      for (int64_t i = 0; i < count && real; ++i) real = fim[i] == 0.0f;
    }
    if (real) ZIA_RealPart(ctx);
  }
  ZIA_RemoveObjects(ctx, k, n + 1);
  return giveVoid ? ZIA_PushVoid(ctx) : ZIA_OK;  // room: the arguments just left
}

// A step of one array with one output whose result, not the first, is a real double scalar (the common map of
// numbers to numbers): the result goes into the output (the complex double array ZIAPushResultArray makes for
// double results, at ZIAResultSlotAt's element) and the next call is made, as the general step below does them,
// less its checks for every class and count; a real element goes into a user function's frame without a push
// (ZIAPushScalarCallByKey). False, nothing changed, for any other step and for the last.
bool StepWithRealScalar(ZIAContext* ctx, int64_t nOut, int* code) {
  // [fun A1 O1 (n key library) i result], the payloads found in one walk down the stack.
  int64_t* payload[5];
  int64_t at = ctx->dataUsed;
  for (int64_t d = 0; d < 5; ++d) {
    at -= ZIAObjPayloadWords(ZIADescAt(ctx, d));
    payload[d] = ZIADataStack(ctx) + at;
  }
  const int64_t* top = ZIADescAt(ctx, 0);
  if (ZIAObjFlags(top) != 0 || ZIAObjPayloadWords(top) != 1 || ZIAMatrixCols(top) != 1) return false;
  int64_t* index = payload[1] + ZIAArrHeaderWords(payload[1]);
  const int64_t* counts = payload[2] + ZIAArrHeaderWords(payload[2]);
  const int64_t i = index[0];
  // One array (n 1, no outputs dropped), the output made by the first result.
  if (i == 0 || (nOut != 1 && nOut >= 0) || counts[0] != 1) return false;
  int64_t width = 0;
  if (ZIAResultArrayKind(ctx, 3, &width) != 0) return false;
  const int64_t* out = ZIADescAt(ctx, 3);
  const int64_t count = ZIAObjIsTypedArray(out) ? ZIAArrCount(payload[3]) : ZIAMatrixCount(out);
  if (i + 1 >= count) return false;
  const ZIAResultSlot slot = ZIAResultSlotAt(ctx, 3, 0, 8, i, count);
  double* re = reinterpret_cast<double*>(slot.re);
  double* im = reinterpret_cast<double*>(slot.im);
  const double oldRe = ZIALoadDouble(re), oldIm = ZIALoadDouble(im), value = ZIALoadDouble(payload[0]);
  ZIAStoreDouble(re, value);
  ZIAStoreDouble(im, 0.0);
  ZIA_RemoveObjects(ctx, 0, 1);
  index[0] = i + 1;
  // A real element goes straight into a user function's frame, any other call through the stack.
  const int64_t* a = ZIADescAt(ctx, 3);
  const bool real = ZIAObjIsPlainMatrix(a) && !ZIAObjIsComplex(a);
  const double x = real ? ZIALoadDouble(payload[4] + i + 1) : 0;
  const int64_t nOutWord = nOut < 0 ? ZIA_NOUT_NOT_SAID : nOut;
  if (real && ZIAPushScalarCallByKey(ctx, counts[1], counts[2], &x, 1, nOutWord, code)) {
    if (*code == ZIA_OK) ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_REENTER] = 1;
  } else {
    *code = CallOnElement(ctx, 1, 1, i + 1, nOutWord);
  }
  if (*code) {
    index[0] = i;
    ZIAStoreDouble(re, oldRe);
    ZIAStoreDouble(im, oldIm);
    int64_t result[ZIA_ELEMENT_HEADER_WORDS + 1];  // as ZIA_CopyStackObject wrote it
    ZIASetObj(result, 0, 1, 1);
    ZIASetElemKeyId(result, 0);
    ZIAStoreDouble(ZIAElemPayload(result), value);
    const ZIARoomChecked checked;  // the room the result left: the push cannot fail
    ZIA_PushObject(ctx, result);
  }
  return true;
}

int ResumeArrayFun(ZIAContext* ctx, int64_t r, int64_t nOut) {
  if (r != (nOut < 0 ? 1 : nOut)) return ZIA_ERR_TOO_MANY_OUTPUTS;
  int stepCode = ZIA_OK;
  if (r == 1 && StepWithRealScalar(ctx, nOut, &stepCode)) return stepCode;
  const int64_t i = Int64Scalar(ctx, r)[0];
  const int64_t stored = Int64Scalar(ctx, r + 1)[0];
  const int64_t n = stored < 0 ? -stored : stored;
  // With an open output count a void first result makes a run without outputs, marked by a negative count;
  // fun's later results are dropped then.
  const bool startsDropping = nOut < 0 && i == 0 && ZIAObjIsVoid(ZIADescAt(ctx, 0));
  const int64_t k = nOut >= 0 ? nOut : (stored < 0 || startsDropping ? 0 : 1);
  int64_t nDims = 0, dims[kDimWords], count = 0;
  const int64_t firstArrayDepth = r + 2 + (i == 0 ? 0 : k) + (n - 1);
  if (int code = ArraySize(ctx, firstArrayDepth, &nDims, dims, &count)) return code;

  // Every result is checked before anything changes.
  ZIAScalarResult values[kMaxArrayFunOutputs];
  for (int64_t j = 0; j < k; ++j) {
    ZIAScalarResult& v = values[j];
    const int code = ZIAReadScalarResult(ctx, j, &v);
    if (code) return code == ZIA_ERR_BAD_SIZE ? ZIA_ERR_NON_SCALAR_ARG : code;
    if (i == 0) continue;
    const int64_t outDepth = r + 2 + j;
    int64_t width = 0, tag = 0, type = 0;
    OutputClass(ctx, outDepth, &tag, &type);
    if (ZIAResultArrayKind(ctx, outDepth, &width) != v.kind || (v.kind == 2 && (tag != v.tag || type != v.type)))
      return ZIA_ERR_WRONG_TYPE;
  }

  SavedResults saved;
  unsigned char replaced[kMaxArrayFunOutputs][16];  // the output elements the results overwrite
  if (i == 0) {
    // Outputs of the arrays' size in the results' classes; room for all of them first.
    int64_t words = 0;
    for (int64_t j = 0; j < k; ++j)
      words += ZIA_ARRAY_HEADER_WORDS + nDims + (values[j].kind == 2 ? (values[j].width * count + 7) / 8
                                                                      : 2 * count);
    if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * k, words)) return code;
    for (int64_t j = k - 1; j >= 0; --j) {
      if (int code = ZIAPushResultArray(ctx, nDims, dims, values[j])) {
        ZIA_RemoveObjects(ctx, 0, k - 1 - j);
        return code;
      }
      ZIAStoreScalarResult(ctx, 0, values[j], 0, count, nullptr);
    }
    // [n i R_r .. R_1 O_k .. O_1] -> [O_k .. O_1 n i]
    for (int64_t j = 0; j < r; ++j) ZIA_CopyStackObject(ctx, k + r - 1 - j, saved.words[j]);
    saved.count = r;
    ZIA_RemoveObjects(ctx, k, r);
    ZIA_RollObjectsN(ctx, k + 2, 2);
    if (startsDropping) Int64Scalar(ctx, 1)[0] = -n;
  } else {
    for (int64_t j = 0; j < k; ++j) ZIAStoreScalarResult(ctx, r + 2 + j, values[j], i, count, replaced[j]);
    TakeResults(ctx, r, &saved);
  }

  int code;
  if (i + 1 == count) {
    code = FinishArrayFun(ctx, n, k, nOut < 0 && k == 0);
  } else {
    Int64Scalar(ctx, 0)[0] = i + 1;
    code = CallOnElement(ctx, n, k, i + 1, nOut < 0 ? ZIA_NOUT_NOT_SAID : nOut);
  }
  if (code) {
    Int64Scalar(ctx, 0)[0] = i;
    if (i == 0) {
      Int64Scalar(ctx, 1)[0] = stored;
      ZIA_RollObjectsN(ctx, k + 2, k);  // the counters below the outputs again
      ZIA_RemoveObjects(ctx, 0, k);
    } else {
      for (int64_t j = 0; j < k; ++j) {
        int64_t width = 0;
        const int kind = ZIAResultArrayKind(ctx, 2 + j, &width);
        const ZIAResultSlot slot = ZIAResultSlotAt(ctx, 2 + j, kind, width, i, count);
        std::memcpy(slot.re, replaced[j], size_t(slot.width));
        if (slot.im) std::memcpy(slot.im, replaced[j] + 8, size_t(slot.width));
      }
    }
    PutBackResults(ctx, saved);
  }
  return code;
}

}  // namespace

int XF_ArrayFun(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return nIn >= 0 ? StartArrayFun(ctx, nIn, nOut) : ResumeArrayFun(ctx, -1 - nIn, nOut);
}

// --- fevalx -------------------------------------------------------------------------------------------------

namespace {

constexpr int64_t kMaxExpandDims = 16;

struct ArgShape {
  bool sized;
  int64_t nDims;
  int64_t dims[kMaxExpandDims];
};

// Copies the elements of a source of srcDims into the expansion of dstDims: a dimension of 1 in the source
// repeats its element along the destination's extent. `planes` parts of `width` bytes each, planar; storage
// order runs through the columns first, then the rows, then the further dimensions.
void ExpandElements(const unsigned char* src, unsigned char* dst, int64_t width, int64_t planes, int64_t nDims,
                    const int64_t* srcDims, const int64_t* dstDims) {
  int64_t order[kMaxExpandDims];
  for (int64_t d = 0; d < nDims; ++d) order[d] = d < 2 ? 1 - d : d;
  int64_t srcCount = 1, dstCount = 1;
  int64_t strides[kMaxExpandDims];
  for (int64_t o = 0; o < nDims; ++o) {
    const int64_t d = order[o];
    strides[o] = srcDims[d] == 1 ? 0 : srcCount;
    srcCount *= srcDims[d];
    dstCount *= dstDims[d];
  }
  int64_t at[kMaxExpandDims] = {};
  int64_t from = 0;
  for (int64_t e = 0; e < dstCount; ++e) {
    for (int64_t p = 0; p < planes; ++p)
      std::memcpy(dst + width * (p * dstCount + e), src + width * (p * srcCount + from), size_t(width));
    for (int64_t o = 0; o < nDims; ++o) {  // the next element in storage order
      from += strides[o];
      if (++at[o] < dstDims[order[o]]) break;
      from -= strides[o] * at[o];
      at[o] = 0;
    }
  }
}

// Pushes a copy of the array at depth (of srcDims) resized to dstDims, both given over nDims dimensions: a
// dimension of 1 expands, or a dimension shrinks to 1 (which takes back an expansion); the copy has
// pushDims dimensions. 46 for a class that does not expand.
int PushResized(ZIAContext* ctx, int64_t depth, int64_t nDims, const int64_t* srcDims, const int64_t* dstDims,
                int64_t pushDims) {
  const int64_t* d = ZIADescAt(ctx, depth);
  const int64_t* dims = dstDims;
  int64_t type = 0, tag = 0;
  bool complex = false;
  if (ZIAObjIsPlainMatrix(d)) {
    complex = ZIAObjIsComplex(d);
  } else if (ZIAObjIsTypedArray(d)) {
    tag = ZIAObjKindWord(d);
    type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
    complex = type == ZIA_ELEM_COMPLEX_DOUBLE;
    const bool expands = type == ZIA_ELEM_DOUBLE || complex || ZIAElementIsInteger(type);
    if (!expands) return ZIA_ERR_WRONG_TYPE;
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  const bool isDouble = tag == 0 || type == ZIA_ELEM_DOUBLE || complex;
  void* out = nullptr;
  int code;
  if (isDouble) {
    double *re = nullptr, *im = nullptr;
    code = ZIA_PushDoubleArray(ctx, pushDims, dims, &re, complex ? &im : nullptr);
    out = re;
  } else if (tag == ZIA_TAG_CHAR_ARRAY) {
    code = ZIA_PushCharArray(ctx, pushDims, dims, reinterpret_cast<uint16_t**>(&out));
  } else if (tag == ZIA_TAG_LOGICAL_ARRAY) {
    code = ZIA_PushLogicalArray(ctx, pushDims, dims, reinterpret_cast<uint8_t**>(&out));
  } else {
    code = ZIA_PushIntArray(ctx, pushDims, dims, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0, &out);
  }
  if (code) return code;
  const int64_t* payload = ZIAPayloadAt(ctx, depth + 1);
  const unsigned char* src = reinterpret_cast<const unsigned char*>(tag ? payload + ZIAArrHeaderWords(payload)
                                                                        : payload);
  ExpandElements(src, static_cast<unsigned char*>(out), isDouble ? 8 : ZIAElementWidth(type), complex ? 2 : 1,
                 nDims, srcDims, dims);
  return ZIA_OK;
}

int StartFEvalX(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 1) return ZIA_ERR_INCORRECT_NARGIN;
  const int64_t k = nIn - 1;
  const int64_t* f = ZIADescAt(ctx, k);
  if (!ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE) && !ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF) &&
      !ZIA_IsCharArray(ctx, k))
    return ZIA_ERR_WRONG_ARG_TYPE;
  // The common size: a dimension is 1 unless some argument has another extent there, which all such agree on.
  ArgShape shapes[5];
  int64_t nDims = 2, dims[kMaxExpandDims];
  for (int64_t i = 0; i < kMaxExpandDims; ++i) dims[i] = 1;
  for (int64_t a = 0; a < k; ++a) {
    ArgShape& s = shapes[a];
    int64_t words[kDimWords], count = 0;
    s.sized = ZIA_GetArraySize(ctx, k - 1 - a, &s.nDims, words, &count) == ZIA_OK;
    if (!s.sized) continue;
    if (s.nDims > kMaxExpandDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
    if (s.nDims < 2) {
      words[0] = count == 0 ? 0 : 1;
      words[1] = count;
      s.nDims = 2;
    }
    std::memcpy(s.dims, words, size_t(8 * s.nDims));
    if (s.nDims > nDims) nDims = s.nDims;
    for (int64_t d = 0; d < s.nDims; ++d) {
      if (s.dims[d] == 1) continue;
      if (dims[d] != 1 && dims[d] != s.dims[d]) return ZIA_ERR_INCOMP_SIZE;
      dims[d] = s.dims[d];
    }
  }
  // Which arguments expand, and the room the replacements take at their largest moment; the originals must fit
  // back at the end, should the call fail to start.
  bool expand[5] = {};
  int64_t padded[5][kMaxExpandDims];
  int64_t growth = 0, peak = 0, largest = 0;
  for (int64_t a = 0; a < k; ++a) {
    const ArgShape& s = shapes[a];
    if (!s.sized) continue;
    bool same = true;
    for (int64_t d = 0; d < nDims; ++d) {
      padded[a][d] = d < s.nDims ? s.dims[d] : 1;
      same = same && padded[a][d] == dims[d];
    }
    if (same) continue;
    expand[a] = true;
    const int64_t depth = k - 1 - a;
    const int64_t* desc = ZIADescAt(ctx, depth);
    int64_t elementBytes = 16;
    if (ZIAObjIsTypedArray(desc)) {
      const int64_t type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
      const bool expands = type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE || ZIAElementIsInteger(type);
      if (!expands) return ZIA_ERR_WRONG_TYPE;
      elementBytes = type == ZIA_ELEM_DOUBLE ? 8 : type == ZIA_ELEM_COMPLEX_DOUBLE ? 16 : ZIAElementWidth(type);
    } else if (!ZIAObjIsPlainMatrix(desc)) {
      return ZIA_ERR_WRONG_TYPE;
    }
    int64_t count = 1;
    for (int64_t d = 0; d < nDims; ++d) count *= dims[d];
    const int64_t words = ZIA_ARRAY_HEADER_WORDS + nDims + (elementBytes * count + 7) / 8;
    if (growth + words > peak) peak = growth + words;
    growth += words - ZIAObjPayloadWords(desc);
    if (ZIAObjPayloadWords(desc) > largest) largest = ZIAObjPayloadWords(desc);
  }
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, std::max(peak, growth + largest))) return code;
  for (int64_t a = 0; a < k; ++a) {
    if (!expand[a]) continue;
    const int64_t depth = k - 1 - a;
    if (int code = PushResized(ctx, depth, nDims, padded[a], dims, nDims)) return code;
    // [.. X Y1 .. Yd E] -> [.. E Y1 .. Yd]
    ZIA_RollObjectsN(ctx, depth + 1, depth);
    ZIA_RemoveObjects(ctx, depth + 1, 1);
  }
  const int code = ZIA_ExecUFnFromXFn(ctx, k, k, nOut, true);
  if (code) {
    // The arguments as they were, taken back out of their expansions, so that the step can run again.
    for (int64_t a = k - 1; a >= 0; --a) {
      if (!expand[a]) continue;
      const int64_t depth = k - 1 - a;
      PushResized(ctx, depth, nDims, dims, padded[a], shapes[a].nDims);
      ZIA_RollObjectsN(ctx, depth + 1, depth);
      ZIA_RemoveObjects(ctx, depth + 1, 1);
    }
  }
  return code;
}

}  // namespace

int XF_FEvalX(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn >= 0) return StartFEvalX(ctx, nIn, nOut);
  // fun lies under its results, which become fevalx's.
  return ZIA_RemoveObjects(ctx, -1 - nIn, 1);
}

void ZIABindResumableRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_ARRAYFUN, &XF_ArrayFun},
      {ZIA_UR_FEVALX, &XF_FEvalX},
  };
  ZIA_BindUpperRows(kRows);
}
