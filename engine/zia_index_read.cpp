// Reading by index: sub-arrays of numeric, char and logical arrays, and elements of lists.
#include "engine/zia_index.h"
#include "engine/zia_collection.h"
#include "engine/zia_selection_walk.h"

namespace {

// Copies the selection in the result's storage order, W bytes an element.
template <int64_t W>
void ZIACopySelection(const unsigned char* src, unsigned char* dst, const ZIAAxis* axes, int64_t nAxes) {
  ZIAWalkSelection(
      axes, nAxes,
      [&](int64_t offset) {
        std::memcpy(dst, src + offset * W, W);
        dst += W;
      },
      [&](int64_t offset, int64_t n) {
        std::memcpy(dst, src + offset * W, size_t(n * W));
        dst += n * W;
      });
}

void ZIACopySelectionOfWidth(int64_t width, const void* src, void* dst, const ZIAAxis* axes, int64_t nAxes) {
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  switch (width) {
    case 1: return ZIACopySelection<1>(s, d, axes, nAxes);
    case 2: return ZIACopySelection<2>(s, d, axes, nAxes);
    case 4: return ZIACopySelection<4>(s, d, axes, nAxes);
    default: return ZIACopySelection<8>(s, d, axes, nAxes);
  }
}

// Result shape: a single index list gives its own shape (vectors keep their orientation), a mask on a
// row gives a row, anything else the selection (one dimension is a column).
int64_t ZIAResultShape(ZIAContext* ctx, const ZIASelection& s, int64_t nDims, const int64_t* dims,
                       int64_t* shape) {
  const bool source2D = nDims == 2 && dims;
  if (s.nPositions == 1 && s.lists[0]) {
    const int64_t* payload = ZIAPayloadAt(ctx, 0);  // the one index value
    const int64_t indexN = ZIAArrNDims(payload);
    const int64_t* indexDims = ZIAArrDims(payload);
    if (source2D && indexN == 2) {
      if (dims[1] == 1 && indexDims[0] == 1) {
        shape[0] = s.count;
        shape[1] = 1;
        return 2;
      }
      if (dims[0] == 1 && indexDims[1] == 1) {
        shape[0] = 1;
        shape[1] = s.count;
        return 2;
      }
    }
    std::memcpy(shape, indexDims, size_t(ZIAWordsToBytes(indexN)));
    return indexN;
  }
  if (s.nPositions == 1 && s.masks[0] && source2D && dims[0] == 1) {
    shape[0] = 1;
    shape[1] = s.count;
    return 2;
  }
  if (s.nDims == 1) {
    shape[0] = s.count;
    shape[1] = 1;
    return 2;
  }
  std::memcpy(shape, s.dims, size_t(ZIAWordsToBytes(s.nDims)));
  return s.nDims;
}


}  // namespace

int ZIAPushIndexedMatrix(ZIAContext* ctx, const void* re, const void* im, int64_t nDims, const int64_t* dims,
                         int64_t kindWord, int64_t elementKind, bool isUnsigned, int64_t nPositions,
                         uint32_t colonMask) {
  if (nPositions > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_BAD_DIM;
  ZIASelection s;
  if (int code = ZIAMeasureSelection(ctx, nDims, dims, 0, nullptr, nPositions, colonMask, false, false, &s,
                                     nullptr, nullptr, nullptr))
    return code;
  int64_t shape[ZIA_MAX_INDEX_POSITIONS];
  const int64_t shapeN = ZIAResultShape(ctx, s, nDims, dims, shape);

  void* outRe = nullptr;
  void* outIm = nullptr;
  int code = ZIA_OK;
  if (elementKind == ZIA_INDEX_DOUBLE) {
    double *r = nullptr, *i = nullptr;
    code = ZIA_PushDoubleArray(ctx, shapeN, shape, &r, im ? &i : nullptr);
    outRe = r, outIm = i;
  } else if (elementKind == ZIA_INDEX_SINGLE) {
    float *r = nullptr, *i = nullptr;
    code = ZIA_PushSingleArray(ctx, shapeN, shape, &r, im ? &i : nullptr);
    outRe = r, outIm = i;
  } else if (elementKind == 1 || elementKind == 2 || elementKind == 4 || elementKind == 8) {
    code = ZIA_PushIntArray(ctx, shapeN, shape, elementKind, isUnsigned, &outRe);
    if (code == ZIA_OK) {
      int64_t* desc = ZIADescAt(ctx, 0);
      ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), kindWord);
    }
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  if (code) return code;

  if (s.count > 0) {
    ZIAAxis axes[ZIA_MAX_INDEX_POSITIONS];
    const int64_t nAxes = ZIABuildAxes(s, nDims, dims, axes);
    const int64_t width = elementKind < 0 ? -elementKind : elementKind;
    ZIACopySelectionOfWidth(width, re, outRe, axes, nAxes);
    if (im && outIm) ZIACopySelectionOfWidth(width, im, outIm, axes, nAxes);
  }
  return ZIA_RemoveObjects(ctx, 1, s.nonColon);
}

int ZIAPushIndexedList(ZIAContext* ctx, const int64_t* first, int64_t nElements, uint32_t colonMask) {
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 0)) return code;
  if (colonMask & 1) {
    const int64_t* end = first;
    for (int64_t i = 0; i < nElements; ++i) end = ZIAElemNext(end);
    int64_t* payload = nullptr;
    if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, end - first, ZIA_COLL_LIST, &payload)) return code;
    std::memcpy(payload, first, size_t(ZIAWordsToBytes(end - first)));  // the source lies below the new payload
    return ZIA_OK;
  }
  int64_t* indexDesc = ZIADescAt(ctx, 0);
  int64_t* indexPayload = ZIAPayloadAt(ctx, 0);
  if (!ZIAObjIsBinaryTag(indexDesc, ZIA_TAG_TYPED_ARRAY) || ZIAArrElementType(indexPayload) != ZIA_ELEM_INT64)
    return ZIA_ERR_ILLEGAL;
  const int64_t n = ZIAArrCount(indexPayload);
  const auto* values = static_cast<const int64_t*>(ZIAArrData(indexPayload));

  bool back = false;  // an index before the one before it
  for (int64_t j = 0; j < n; ++j) {
    if (values[j] < 1 || values[j] > nElements) return ZIA_ERR_INDEX_RANGE;
    back |= j > 0 && values[j] < values[j - 1];
  }
  // Element headers are found by walking; the walk goes on from the last one found. Where an index goes back
  // (a reversed or scattered order), one walk notes every header in the free end of the data stack when it has
  // the room, so that each index finds its element at once; otherwise the walk starts over at such an index.
  const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed;
  int64_t* places = back && nElements <= freeWords ? ZIADataStack(ctx) + ctx->dataCapacity - nElements : nullptr;
  if (places) {
    const int64_t* h = first;
    for (int64_t i = 0; i < nElements; ++i, h = ZIAElemNext(h)) places[i] = h - first;
    ZIAIndexedListSteps += nElements;
  }
  int64_t at = 0;
  const int64_t* header = first;
  auto seek = [&](int64_t target) {
    if (places) return first + places[target];
    if (target < at) {
      at = 0;
      header = first;
    }
    ZIAIndexedListSteps += target - at;
    for (; at < target; ++at) header = ZIAElemNext(header);
    return header;
  };
  int64_t words = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t* h = seek(values[j] - 1);
    words += ZIAElemNext(h) - h;
  }
  if (int code = ZIACheckStackRoom(ctx, 0, words)) return code;
  if (words > freeWords - nElements) places = nullptr;  // the copies would reach the places noted
  // The copies go above the index first (the source may lie just below it), then move down over it.
  int64_t* scratch = ZIADataStack(ctx) + ctx->dataUsed;
  int64_t* dst = scratch;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t* h = seek(values[j] - 1);
    const int64_t w = ZIAElemNext(h) - h;
    std::memcpy(dst, h, size_t(ZIAWordsToBytes(w)));
    dst += w;
  }
  std::memmove(indexPayload, scratch, size_t(ZIAWordsToBytes(words)));
  ctx->dataUsed = (indexPayload - ZIADataStack(ctx)) + words;
  ZIASetObj(indexDesc, ZIA_KIND_COLLECTION, words, ZIA_COLL_LIST);
  return ZIA_OK;
}
