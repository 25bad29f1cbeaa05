// structmerge: the fields of a second structure (array) laid over those of a first, element by element.
#include <algorithm>
#include "builtins/zia_construct.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_value.h"

namespace {

// One operand as the merge reads it; pointers are valid until the stacks change below them.
struct ZIAMergeOperand {
  int64_t nDims;
  int64_t dims[ZIA_MAX_DIMS + 1];
  int64_t count;
  int64_t fieldCount;
  int64_t* payload;
  int64_t* first;  // first field header of element 1 (after a structure array's size vector)
};

int ZIAReadMergeOperand(ZIAContext* ctx, int64_t depth, ZIAMergeOperand* op) {
  if (int code = ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_STRUCT, &op->nDims, op->dims, &op->count,
                                         &op->fieldCount, &op->first))
    return code;
  op->payload = ZIAPayloadAt(ctx, depth);
  if (op->count == 0) op->fieldCount = 0;  // no element names the fields
  return ZIA_OK;
}

// Word indices (in the data stack) of the field headers of one element, stepping to the next element.
const int64_t* ZIAIndexFields(const int64_t* h, int64_t fieldCount, const int64_t* dataBase, int64_t* out) {
  for (int64_t f = 0; f < fieldCount; ++f, h = ZIAElemNext(h)) out[f] = h - dataBase;
  return h;
}

}  // namespace

int MS_structmerge(ZIAContext* ctx) {
  if (ZIA_CheckArgTypes(ctx, 2, "TT")) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAMergeOperand s1, s2;
  if (int code = ZIAReadMergeOperand(ctx, 1, &s1)) return code;
  if (int code = ZIAReadMergeOperand(ctx, 0, &s2)) return code;
  if (s1.count != 1 && s2.count != 1 &&
      (s1.nDims != s2.nDims || !std::equal(s1.dims, s1.dims + s1.nDims, s2.dims)))
    return ZIA_ERR_INCOMP_SIZE;
  const ZIAMergeOperand& shape = s1.count == 1 ? s2 : s1;  // gives the count and the dimensions
  const int64_t count = shape.count;
  const bool plain = s1.count == 1 && s2.count == 1;
  const int64_t prefixWords = plain ? 0 : shape.first - shape.payload;  // the size vector copied from `shape`

  // Scratch above the used data: for each result field its source (0 s1, 1 s2) and its field index there,
  // then the field positions of the current element of s1 and of s2; the result is built after it.
  int64_t* dataBase = ZIADataStack(ctx);
  int64_t* scratch = dataBase + ctx->dataUsed;
  const int64_t maxFields = s1.fieldCount + s2.fieldCount;
  const int64_t scratchWords = 2 * maxFields + s1.fieldCount + s2.fieldCount;
  if (int code = ZIACheckStackRoom(ctx, 0, scratchWords)) return code;
  int64_t* source = scratch;
  int64_t* fieldIndex = scratch + maxFields;
  int64_t* at1 = scratch + 2 * maxFields;
  int64_t* at2 = at1 + s1.fieldCount;
  ZIAIndexFields(s1.first, s1.fieldCount, dataBase, at1);
  ZIAIndexFields(s2.first, s2.fieldCount, dataBase, at2);
  auto indexIn = [&](const int64_t* at, int64_t n, int64_t keyId) {
    for (int64_t f = 0; f < n; ++f)
      if (ZIAElemKeyId(dataBase + at[f]) == keyId) return f;
    return int64_t(-1);
  };
  int64_t nFields = 0;
  for (int64_t f = 0; f < s1.fieldCount; ++f, ++nFields) {
    const int64_t in2 = indexIn(at2, s2.fieldCount, ZIAElemKeyId(dataBase + at1[f]));
    source[nFields] = in2 >= 0;
    fieldIndex[nFields] = in2 >= 0 ? in2 : f;
  }
  for (int64_t f = 0; f < s2.fieldCount; ++f) {
    if (indexIn(at1, s1.fieldCount, ZIAElemKeyId(dataBase + at2[f])) >= 0) continue;
    source[nFields] = 1;
    fieldIndex[nFields++] = f;
  }

  // Element k reads element k of a source, or element 1 of a source with one element.
  auto walk = [&](auto&& visit) {
    const int64_t *e1 = s1.first, *e2 = s2.first;
    for (int64_t k = 0; k < count; ++k) {
      const int64_t* next1 = ZIAIndexFields(e1, s1.fieldCount, dataBase, at1);
      const int64_t* next2 = ZIAIndexFields(e2, s2.fieldCount, dataBase, at2);
      if (s1.count != 1) e1 = next1;
      if (s2.count != 1) e2 = next2;
      for (int64_t r = 0; r < nFields; ++r)
        visit(dataBase + (source[r] ? at2 : at1)[fieldIndex[r]]);
    }
  };
  int64_t words = prefixWords;
  walk([&](const int64_t* h) { words += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(h); });
  if (int code = ZIACheckStackRoom(ctx, 0, scratchWords + words)) return code;

  int64_t* out = scratch + scratchWords;
  if (prefixWords > 0) {
    std::memcpy(out, shape.payload, size_t(ZIAWordsToBytes(prefixWords)));
    int64_t* vector = ZIAElemPayload(out);
    static_cast<int64_t*>(ZIAArrData(vector))[ZIAArrCount(vector) - 1] = nFields;
  }
  int64_t* dst = out + prefixWords;
  walk([&](const int64_t* h) {
    const int64_t n = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(h);
    std::memcpy(dst, h, size_t(ZIAWordsToBytes(n)));
    dst += n;
  });

  // The result replaces both arguments: its payload moves down to where s1's began.
  std::memmove(s1.payload, out, size_t(ZIAWordsToBytes(words)));
  ctx->descUsed -= ZIA_DESC_WORDS;
  ctx->dataUsed = (s1.payload - dataBase) + words;
  ZIASetObj(ZIADescAt(ctx, 0), ZIA_KIND_COLLECTION, words, plain ? ZIA_COLL_STRUCT : ZIA_COLL_STRUCT_ARRAY);
  return ZIA_OK;
}
