// Element assignment and deletion by index.
#include "engine/zia_setindex.h"
#include <algorithm>
#include "engine/zia_convert.h"

namespace {

// Writes element j of src (element 0 when srcCount is 1; zeros when src is null) to the k-th selected
// element of dst.
template <int64_t W>
void ZIAWriteSelection(unsigned char* dst, const unsigned char* src, int64_t srcCount, const ZIAAxis* axes,
                       int64_t nAxes) {
  // Eight bytes cover the widest element written here, so one zero buffer serves each width W.
  static constexpr unsigned char kZero[8] = {};
  if (!src) {
    ZIAWalkSelection(axes, nAxes, [&](int64_t at) { std::memcpy(dst + at * W, kZero, W); });
  } else if (srcCount == 1) {
    // The value is held in a local, so a write through dst cannot change it partway through the
    // walk.
    unsigned char one[W];
    std::memcpy(one, src, W);
    ZIAWalkSelection(axes, nAxes, [&](int64_t at) { std::memcpy(dst + at * W, one, W); });
  } else {
    // src moves on by one element per visit. The walk must therefore visit exactly srcCount
    // elements in storage order, which is why ZIASetIndexedVar first checks the right-hand side's
    // count against the selection's.
    ZIAWalkSelection(axes, nAxes, [&](int64_t at) {
      std::memcpy(dst + at * W, src, W);
      src += W;
    });
  }
}

// Turns the run-time width into a template argument once, so the per-element copies have a fixed
// size. Any width other than 1, 2 or 4 is handled as 8, and complex data takes one call per plane.
void ZIAWriteSelectionOfWidth(int64_t width, void* dst, const void* src, int64_t srcCount, const ZIAAxis* axes,
                              int64_t nAxes) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  switch (width) {
    case 1: return ZIAWriteSelection<1>(d, s, srcCount, axes, nAxes);
    case 2: return ZIAWriteSelection<2>(d, s, srcCount, axes, nAxes);
    case 4: return ZIAWriteSelection<4>(d, s, srcCount, axes, nAxes);
    default: return ZIAWriteSelection<8>(d, s, srcCount, axes, nAxes);
  }
}

// Copies the elements of an old array into a larger zero-filled one at the same subscripts: each run of
// old columns goes to the offset of its first subscript under the new dimensions.
void ZIACopyIntoGrown(int64_t width, const void* src, int64_t nOld, const int64_t* oldDims, void* dst, int64_t nNew,
                      const int64_t* newDims) {
  int64_t oldCount = 1;
  for (int64_t i = 0; i < nOld; ++i) oldCount *= oldDims[i];
  // Past this point no old dimension is 0, so run is at least 1 and the loop below advances.
  if (oldCount == 0) return;
  // Columns vary fastest in storage, so one row's columns are contiguous and can be copied
  // together. Growing 2x3 to 3x4 copies two runs of 3 elements, from offset 0 to 0 and from offset
  // 3 to 4.
  const int64_t run = nOld > 1 ? oldDims[1] : oldCount;
  int64_t subs[ZIA_MAX_INDEX_POSITIONS] = {};
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  for (int64_t done = 0; done < oldCount; done += run) {
    const int64_t at = ZIASubscript2Index(nNew, newDims, std::max<int64_t>(nOld, 2), subs);
    std::memcpy(d + at * width, s + done * width, size_t(run * width));
    // Next run: the row, then the third dimension on.
    for (int64_t i = 0; i < nOld; ++i) {
      // The column subscript stays 0 because each run already covers all the columns.
      if (i == 1) continue;
      // Counts like an odometer: a subscript that reaches its limit returns to 0 and carries into
      // the next. For 2x3x2 the runs start at (0,0,0), (1,0,0), (0,0,1) and (1,0,1).
      if (++subs[i] < oldDims[i]) break;
      subs[i] = 0;
    }
  }
}

// Trailing dimensions of 1 beyond the second are dropped; fewer than two dimensions are padded with 1.
int64_t ZIATrimDims(int64_t n, int64_t* dims) {
  // dims needs room for at least two entries, even when n is 0 or 1. {5} becomes 5x1, and 2x3x1x1
  // is later cut to 2x3.
  for (int64_t i = n; i < 2; ++i) dims[i] = 1;
  n = std::max<int64_t>(n, 2);
  while (n > 2 && dims[n - 1] == 1) --n;
  return n;
}

// Class of an array: element kind (ZIA_INDEX_DOUBLE, ZIA_INDEX_SINGLE, integer width), signedness, the
// char and logical tags and an imaginary part.
struct ZIAClass {
  // Negative for floating kinds, with the byte width of one plane as magnitude; positive for
  // integers, char and logical, where it is the byte width itself. Tests of the sign below rely on
  // this.
  int64_t kind;
  bool isUnsigned, isChar, isLogical, complex;
};

// Fills out from the descriptor and, for typed arrays, the element type in the payload. Returns
// false when the value is not numeric, char or logical.
bool ZIAClassOf(ZIAContext* ctx, int64_t depth, ZIAClass* out) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  *out = {};
  // A plain matrix is classed from its descriptor alone and is double throughout.
  if (ZIAObjIsPlainMatrix(desc)) {
    out->kind = ZIA_INDEX_DOUBLE;
    out->complex = ZIAObjIsComplex(desc);
    return true;
  }
  if (!ZIAObjIsTypedArray(desc)) return false;
  const int64_t type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
  if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE || type == ZIA_ELEM_SINGLE ||
      type == ZIA_ELEM_COMPLEX_SINGLE) {
    out->kind = ZIAElementWidth(type) == 8 ? ZIA_INDEX_DOUBLE : ZIA_INDEX_SINGLE;
    out->complex = ZIAElementIsComplex(type);
    return true;
  }
  if (!ZIAElementIsInteger(type)) return false;
  out->kind = ZIAElementWidth(type);
  out->isUnsigned = (type & ZIA_ELEM_UNSIGNED) != 0;
  // Char and logical arrays pass the integer test above like other integers; only the descriptor's
  // tag tells them apart.
  out->isChar = ZIAObjKindWord(desc) == ZIA_TAG_CHAR_ARRAY;
  out->isLogical = ZIAObjKindWord(desc) == ZIA_TAG_LOGICAL_ARRAY;
  return true;
}

// Words of an array of a class: a header, at least two dimensions and packed data; -1 when they do not fit a word.
int64_t ZIAArrayWords(const ZIAClass& c, int64_t nDims, int64_t count) {
  const int64_t width = c.kind < 0 ? -c.kind : c.kind;
  // Only floating kinds store an imaginary plane. A complex double array of 6 elements needs 6 *
  // 16 = 96 bytes of data besides its header.
  const int64_t planes = c.complex && c.kind < 0 ? 2 : 1;
  return ZIATypedArrayWords(std::max<int64_t>(nDims, 2), count, width * planes);
}

// Does the right-hand side need converting to the target's class?
bool ZIANeedsConversion(const ZIAClass& rhs, const ZIAClass& target) {
  // Even a one-byte integer must be converted here, since a value such as 5 has to be stored as
  // true.
  if (target.isLogical) return !rhs.isLogical;
  if (target.kind < 0) return rhs.kind != target.kind;
  // Char into a 16-bit unsigned target needs no conversion, while a signed source of the same
  // width does.
  return rhs.kind != target.kind || rhs.isUnsigned != target.isUnsigned;  // integer bits are taken as they are
}

// Converts the value at depth where it stands on the stack. The logical case has to come first,
// because a logical target also has a positive kind and would otherwise be converted as an
// integer.
int ZIAConvertRhs(ZIAContext* ctx, int64_t depth, const ZIAClass& target) {
  if (target.isLogical) return ZIAToLogicalByTruth(ctx, depth);
  if (target.kind < 0) return ZIA_NumToFloat(ctx, depth, target.kind == ZIA_INDEX_SINGLE, nullptr);
  return ZIA_NumToInt(ctx, depth, target.kind, target.isUnsigned, false);
}

// Data of a numeric array at depth whose class is known.
void ZIANumData(ZIAContext* ctx, int64_t depth, const ZIAClass& c, void** re, void** im) {
  *re = *im = nullptr;
  // The getter must match the kind, so c has to describe the value as it is now, after any
  // conversion. *im stays null for integers.
  if (c.kind == ZIA_INDEX_DOUBLE) {
    double *r = nullptr, *i = nullptr;
    ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &r, &i);
    *re = r, *im = i;
  } else if (c.kind == ZIA_INDEX_SINGLE) {
    float *r = nullptr, *i = nullptr;
    ZIA_GetSingleArray(ctx, depth, nullptr, nullptr, nullptr, &r, &i);
    *re = r, *im = i;
  } else {
    ZIA_GetIntArray(ctx, depth, nullptr, nullptr, nullptr, nullptr, nullptr, re);
  }
}

// Pushes an array of class c and clears its elements. count must be the product of dims. *im is
// left null unless the class is floating and complex, and callers use that to decide whether there
// is an imaginary plane.
int ZIAPushZeroArray(ZIAContext* ctx, const ZIAClass& c, int64_t nDims, const int64_t* dims, int64_t count,
                     void** re, void** im) {
  *re = *im = nullptr;
  int code;
  int64_t width = c.kind;
  if (c.kind == ZIA_INDEX_DOUBLE) {
    double *r = nullptr, *i = nullptr;
    code = ZIA_PushDoubleArray(ctx, nDims, dims, &r, c.complex ? &i : nullptr);
    *re = r, *im = i, width = 8;
  } else if (c.kind == ZIA_INDEX_SINGLE) {
    float *r = nullptr, *i = nullptr;
    code = ZIA_PushSingleArray(ctx, nDims, dims, &r, c.complex ? &i : nullptr);
    *re = r, *im = i, width = 4;
  } else if (c.isChar) {
    // Char and logical are tested before the general integer push, which would lose their tags.
    uint16_t* u = nullptr;
    code = ZIA_PushCharArray(ctx, nDims, dims, &u);
    *re = u;
  } else if (c.isLogical) {
    uint8_t* b = nullptr;
    code = ZIA_PushLogicalArray(ctx, nDims, dims, &b);
    *re = b;
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, c.kind, c.isUnsigned, re);
  }
  if (code) return code;
  if (count > 0) {
    // All-zero bytes mean 0.0, integer 0 and false alike, so one memset per plane suits each
    // class.
    std::memset(*re, 0, size_t(count * width));
    if (*im) std::memset(*im, 0, size_t(count * width));
  }
  return ZIA_OK;
}

}  // namespace

// Works in phases: measure the selection, settle the final shape and class, check for room,
// convert the right-hand side, push a rebuilt array if needed, then write. Checks that can fail
// come as early as possible because conversion and pushing change the stack.
int ZIASetIndexedVar(ZIAContext* ctx, void* re, void* im, int64_t nDims, const int64_t* dims, int64_t elementKind,
                     bool isUnsigned, bool isChar, bool isLogical, int64_t nPositions, uint32_t colonMask,
                     uint8_t* outGrown) {
  *outGrown = 0;
  // Colons have no value on the stack. For x(2,:) = v, m is 1: the index is at depth 0, the
  // designating value at depth 1 and v at depth 2.
  const int64_t m = ZIANonColonCount(nPositions, colonMask);
  const int64_t rhsDepth = m + 1;
  ZIAClass rhs;
  if (!ZIAClassOf(ctx, rhsDepth, &rhs)) return ZIA_ERR_WRONG_TYPE;
  int64_t rhsNDims = 0, rhsCount = 0;
  ZIA_GetArraySize(ctx, rhsDepth, &rhsNDims, nullptr, &rhsCount);
  // The number of dimensions is checked before the second size call fills the fixed-size rhsDims.
  if (rhsNDims > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t rhsDims[ZIA_MAX_INDEX_POSITIONS];
  ZIA_GetArraySize(ctx, rhsDepth, nullptr, rhsDims, nullptr);

  const bool exists = re != nullptr;
  if (!exists) nDims = 0;
  ZIASelection s;
  int64_t grownN = 0, grown[ZIA_MAX_INDEX_POSITIONS + 2];
  uint8_t grew = 0;
  if (int code = ZIAMeasureSelection(ctx, nDims, exists ? dims : nullptr, rhsNDims, rhsDims, nPositions, colonMask,
                                     false, false, &s, &grownN, grown, &grew))
    return code;
  // One value is spread over the whole selection; otherwise the counts must agree. Six selected
  // elements accept 1 or 6 values, whatever the shape of the right-hand side.
  if (rhsCount != 1 && rhsCount != s.count) return ZIA_ERR_INCOMP_ASGN_SIZE;

  // The shape after the assignment, and whether the target must be rebuilt.
  int64_t oldCount = 1;
  for (int64_t i = 0; i < nDims; ++i) oldCount *= dims[i];
  // With no target nDims is 0 and oldCount stays 1, so absence has to be tested separately.
  const bool emptyTarget = !exists || oldCount == 0;
  if (s.nPositions == 1 && !s.lists[0] && !s.masks[0] && emptyTarget) {  // x(:) = v over nothing
    grownN = rhsNDims;
    std::copy(rhsDims, rhsDims + rhsNDims, grown);
  }
  grownN = ZIATrimDims(grownN, grown);
  bool rebuild = !exists;
  if (exists) {
    int64_t oldDims[ZIA_MAX_INDEX_POSITIONS + 2];
    std::copy(dims, dims + nDims, oldDims);
    // Both shapes are trimmed before they are compared, so a 2x3x1 target whose result is 2x3 is
    // still written in place.
    const int64_t oldN = ZIATrimDims(nDims, oldDims);
    rebuild = oldN != grownN || !std::equal(oldDims, oldDims + oldN, grown);
  }
  ZIAClass target = exists ? ZIAClass{elementKind, isUnsigned, isChar, isLogical, im != nullptr} : rhs;
  // A real floating target has no imaginary plane to write into, so it is rebuilt even when its
  // shape stays the same. Setting element 2 of a real 1x3 to 3+4i gives a complex 1x3 whose other
  // imaginary parts are 0.
  if (exists && rhs.complex && target.kind < 0 && !target.complex) {
    target.complex = true;
    rebuild = true;
  }
  if (exists && target.kind > 0) target.complex = false;  // integer targets take the real part

  // Room for the conversion and the rebuilt array is checked before anything changes.
  const bool convert = exists && ZIANeedsConversion(rhs, target);
  int64_t grownCount = 1;
  if (int code = ZIADimsProduct(grownN, grown, &grownCount)) return code;
  if (rebuild) {
    ZIAClass converted = target;
    // The converted right-hand side has an imaginary plane only if it had one before; a complex
    // target does not add one.
    converted.complex = rhs.complex && target.kind < 0;
    const int64_t convertWords = convert ? ZIAArrayWords(converted, rhsNDims, rhsCount) : 0;
    const int64_t grownWords = ZIAArrayWords(target, grownN, grownCount);
    int64_t words = 0;
    // ZIAArrayWords reports a size that does not fit as -1, so both results are tested before they
    // are added, and the sum is tested for overflow too.
    if (convertWords < 0 || grownWords < 0 || __builtin_add_overflow(convertWords, grownWords, &words))
      return ZIA_ERR_OBJ_TOO_LARGE;
    // Two descriptors are allowed for, one for the converted value and one for the rebuilt array.
    // Without a rebuild, the conversion reports its own lack of room.
    if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, words)) return code;
  }
  if (convert) {
    if (int code = ZIAConvertRhs(ctx, rhsDepth, target)) return code;
    // The class is read again because ZIANumData chooses its getter by it.
    ZIAClassOf(ctx, rhsDepth, &rhs);
    // The index values moved with the conversion: measure them again.
    if (int code = ZIAMeasureSelection(ctx, nDims, dims, rhsNDims, rhsDims, nPositions, colonMask, false, false, &s,
                                       &grownN, grown, &grew))
      return code;
    // The second measurement wrote grown afresh, so it has to be trimmed again.
    grownN = ZIATrimDims(grownN, grown);
  }

  void* dstRe = re;
  void* dstIm = target.kind < 0 ? im : nullptr;
  const int64_t width = target.kind < 0 ? -target.kind : target.kind;
  int64_t dstN = nDims;
  const int64_t* dstDims = dims;
  if (rebuild) {
    // This push puts the rebuilt array on top and leaves each earlier value one deeper.
    if (int code = ZIAPushZeroArray(ctx, target, grownN, grown, grownCount, &dstRe, &dstIm)) return code;
    if (exists) {
      ZIACopyIntoGrown(width, re, nDims, dims, dstRe, grownN, grown);
      // When only the new array is complex, its imaginary plane keeps the zeros from the push.
      if (im && dstIm) ZIACopyIntoGrown(width, im, nDims, dims, dstIm, grownN, grown);
    }
    dstN = grownN;
    dstDims = grown;
    *outGrown = 1;
  }

  if (s.count > 0) {
    void* srcRe = nullptr;
    void* srcIm = nullptr;
    // After a rebuild the right-hand side is one deeper: with one index it moves from depth 2 to
    // 3.
    ZIANumData(ctx, rhsDepth + (rebuild ? 1 : 0), rhs, &srcRe, &srcIm);
    ZIAAxis axes[ZIA_MAX_INDEX_POSITIONS];
    // The axes are built from the destination's dimensions, since growing the array changes the
    // offset of a given subscript.
    const int64_t nAxes = ZIABuildAxesFollowing(s, dstN, dstDims, rhsNDims, rhsDims, axes);
    ZIAWriteSelectionOfWidth(width, dstRe, srcRe, rhsCount, axes, nAxes);
    // srcIm is null for a real right-hand side, which writes zeros. Assigning 5 to a complex
    // element thus clears its old imaginary part.
    if (dstIm) ZIAWriteSelectionOfWidth(width, dstIm, srcIm, rhsCount, axes, nAxes);
  }
  // The m + 2 values are the indices, the designating value and the right-hand side.
  return rebuild ? ZIA_OK : ZIA_RemoveObjects(ctx, 0, m + 2);
}

int ZIADelIndexedVar(ZIAContext* ctx, int64_t* nDims, int64_t* dims, int64_t nPositions, uint32_t colonMask,
                     ZIADeletion* outRecord, const int64_t** outPositions, const uint8_t** outMask,
                     bool keepEmptyShape) {
  *outRecord = {};
  *outPositions = nullptr;
  *outMask = nullptr;
  const int64_t m = ZIANonColonCount(nPositions, colonMask);
  const int64_t rhsDepth = m + 1;
  int64_t rhsCount = 0;
  if (int code = ZIA_GetArraySize(ctx, rhsDepth, nullptr, nullptr, &rhsCount)) return code;
  if (rhsCount > 0) return ZIA_OK;

  const bool exists = nDims != nullptr && dims != nullptr;
  int64_t count = 1;
  if (exists)
    for (int64_t i = 0; i < *nDims; ++i) count *= dims[i];
  // Sets the shape and points *outPositions at outRecord, the mark ZIADeletionRemovesAll looks
  // for. Once the m indices are gone the designating value is on top, so the right-hand side is at
  // depth 1.
  auto removeAll = [&]() {  // no element is left
    if (exists && keepEmptyShape && nPositions > 1) {
      // Only the first dimension becomes 0: deleting (:,:) from a 3x4 array leaves 0x4.
      dims[0] = 0;
    } else if (exists) {
      *nDims = 2;
      dims[0] = dims[1] = 0;
    }
    *outPositions = reinterpret_cast<const int64_t*>(outRecord);
    ZIA_RemoveObjects(ctx, 0, m);
    return ZIA_RemoveObjects(ctx, 1, 1);
  };
  if (m == 0) return removeAll();
  if (m == nPositions || (exists && count > 0)) {
    // An index that selects nothing makes the whole deletion a no-op. This is tested before the
    // error for several positions, so x([],2) = [] succeeds.
    for (int64_t depth = 0; depth < m; ++depth) {
      const int64_t* desc = ZIADescAt(ctx, depth);
      const int64_t* payload = ZIAPayloadAt(ctx, depth);
      if (ZIAObjIsBinaryTag(desc, ZIA_TAG_LOGICAL_ARRAY)) {
        const auto* mask = static_cast<const uint8_t*>(ZIAArrData(const_cast<int64_t*>(payload)));
        const int64_t n = ZIAArrCount(payload);
        // An empty mask also ends here, since none_of is true over no elements.
        if (std::none_of(mask, mask + n, [](uint8_t b) { return b != 0; })) return ZIA_OK;
      } else if (ZIAObjIsTypedArray(desc) && ZIAArrCount(payload) == 0) {
        return ZIA_OK;
      } else if (ZIAObjIsPlainMatrix(desc) && ZIAMatrixCount(desc) == 0) {
        return ZIA_OK;
      }
    }
    if (m > 1) return ZIA_ERR_DEL_MULTIPLE_DIM;
  } else {
    return removeAll();  // some colon over nothing: nothing to delete
  }

  ZIASelection s;
  if (int code = ZIAMeasureSelection(ctx, exists ? *nDims : 0, exists ? dims : nullptr, 0, nullptr, nPositions,
                                     colonMask, true, true, &s, nullptr, nullptr, nullptr))
    return code;
  const int64_t n = exists ? *nDims : 2;
  int64_t shape[ZIA_MAX_INDEX_POSITIONS + 2] = {0, 0};
  if (exists) std::copy(dims, dims + n, shape);
  // Exactly one position is not a colon by now, so the search below stops at it.
  int64_t p = 0;  // the deleted position
  while (!s.lists[p] && !s.masks[p]) ++p;
  ZIADeletion rec{1, s.dims[p], 1, 1};
  if (s.nPositions == 1) {
    // A single index treats the array as one block of count elements in storage order.
    rec.length = count;
  } else {
    // With columns stored fastest, a row spans all its columns and a later dimension spans
    // everything before it. For 2x3x4, deleting rows gives length 2, inner 3, outer 4; columns
    // give 3, 1, 8; the third dimension gives 4, 6, 1.
    rec.length = p < n ? shape[p] : 1;
    if (p == 0) rec.inner = n > 1 ? shape[1] : 1;
    for (int64_t i = 0; p >= 2 && i < p; ++i) rec.inner *= i < n ? shape[i] : 1;
  }
  if (count > 0) rec.outer = count / (rec.inner * rec.length);

  // The new shape.
  int64_t newN = n;
  int64_t d = p;
  if (s.nPositions == 1) {
    // A column stays a column under a single index; other shapes become a row. Deleting one
    // element from 2x3 goes through 1x6 to 1x5, and a 1x1 counts as a row.
    const bool column = n == 2 && shape[1] == 1 && shape[0] != 1;
    if (!column) {
      newN = 2;
      shape[0] = 1;
      shape[1] = count;
    }
    d = column ? 0 : 1;
  }
  bool empties = false;
  if (d < newN) {
    shape[d] -= rec.count;
    empties = shape[d] == 0;
  } else {
    // A dimension beyond the array's has length 1, so deleting its one position leaves nothing.
    empties = rec.count == 1;
  }
  // (Deleting along a dimension beyond the array's would lengthen the size vector: that gives 0x0.)
  if (empties && (!keepEmptyShape || d >= newN)) {
    newN = 2;
    shape[0] = shape[1] = 0;
  }
  while (newN > 2 && shape[newN - 1] == 1) --newN;

  // The positions stay where they are in the index payload; removing the right-hand side below moves the
  // payload down by its size.
  const int64_t rhsWords = ZIAObjPayloadWords(ZIADescAt(ctx, rhsDepth));
  auto* bytes = reinterpret_cast<unsigned char*>(ZIADataStack(ctx));
  const int64_t listByte = s.lists[p] ? reinterpret_cast<unsigned char*>(s.lists[p]) - bytes : -1;
  const int64_t maskByte = s.masks[p] ? s.masks[p] - bytes : -1;
  // The right-hand side goes first, while the index payload still lies above it and slides down.
  // The corrected pointers below depend on this order: a list at byte 400 over a 24-byte payload
  // ends up at 376.
  ZIA_RemoveObjects(ctx, 1 + m, 1);
  ZIA_RemoveObjects(ctx, 0, m);
  const int64_t shift = ZIAWordsToBytes(rhsWords);
  if (listByte >= 0) *outPositions = reinterpret_cast<const int64_t*>(bytes + listByte - shift);
  if (maskByte >= 0) *outMask = bytes + maskByte - shift;
  *outRecord = rec;
  if (exists) {
    *nDims = newN;
    std::copy(shape, shape + newN, dims);
  }
  return ZIA_OK;
}

// Walks each plane block by block and moves the kept runs down to dst. With length 4 and position
// 1 deleted, elements 0, 2 and 3 end up at 0, 1 and 2, and 3 is returned.
int64_t ZIACompactDeleted(void* data, int64_t widthBytes, int64_t nPlanes, const ZIADeletion& record,
                          const int64_t* positions, const uint8_t* mask) {
  auto* base = static_cast<unsigned char*>(data);
  const int64_t oldCount = record.outer * record.length * record.inner;
  const int64_t run = record.inner * widthBytes;
  // dst is not reset between planes, so the kept imaginary part lands right behind the kept real
  // part.
  unsigned char* dst = base;
  for (int64_t plane = 0; plane < nPlanes; ++plane) {
    const unsigned char* src = base + plane * oldCount * widthBytes;
    for (int64_t b = 0; b < record.outer; ++b) {
      // Each block deletes the same positions, so the list is read from its start again.
      const int64_t* next = positions;  // next deleted position of the sorted list
      for (int64_t p = 0; p < record.length; ++p, src += run) {
        bool deleted;
        if (mask) {
          deleted = mask[p] != 0;
        } else {
          // One forward pass works only on a sorted list without duplicates; an entry out of order
          // would hold back those after it.
          deleted = next && next < positions + record.count && *next == p;
          if (deleted) ++next;
        }
        if (deleted) continue;
        // Nothing moves until the first deletion. From then on dst trails src, so a write only
        // reaches runs already passed.
        if (dst != src) std::memmove(dst, src, size_t(run));
        dst += run;
      }
    }
  }
  // record.count must also be right when a mask is used, as the mask's entries are not counted
  // here. Deleting one column of 2x3x4 leaves 24 - 8 * 1 * 1 = 16.
  return oldCount - record.outer * record.count * record.inner;
}
