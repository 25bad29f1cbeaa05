// Named arguments: a key object followed, one depth nearer the top, by its value, after the positional
// arguments of a call.
#include "engine/zia_collection.h"
#include "engine/zia_args.h"

namespace {

// Scalar reading for the pop operations (integers through ZIA_GetInt). The real and truth readers follow
// the engine's scalar getters and are to be replaced by them.
constexpr int kNonScalarArg = 105;  // "ZIA:nonScalarArg"

int ZIAReadRealScalar(ZIAContext* ctx, int64_t depth, double* out) {
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im)) return ZIA_ERR_WRONG_TYPE;
  if (rows * cols != 1) return kNonScalarArg;
  if (im && !(ZIALoadDouble(im) == 0)) return ZIA_ERR_WRONG_TYPE;  // NaN counts as nonzero
  *out = ZIALoadDouble(re);
  return ZIA_OK;
}

int ZIAReadTruthScalar(ZIAContext* ctx, int64_t depth, uint8_t* out) {
  int64_t count = 0, width = 0;
  double *dre = nullptr, *dim = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, &count, &dre, &dim) == ZIA_OK) {
    if (count != 1) return ZIA_ERR_WRONG_TYPE;
    const double re = ZIALoadDouble(dre), im = dim ? ZIALoadDouble(dim) : 0;
    *out = re != 0 || im != 0;  // NaN compares unequal to 0: true
    return ZIA_OK;
  }
  float *fre = nullptr, *fim = nullptr;
  if (ZIA_GetSingleArray(ctx, depth, nullptr, nullptr, &count, &fre, &fim) == ZIA_OK) {
    if (count != 1) return ZIA_ERR_WRONG_TYPE;
    float re = 0, im = 0;
    std::memcpy(&re, fre, 4);
    if (fim) std::memcpy(&im, fim, 4);
    *out = re != 0 || im != 0;
    return ZIA_OK;
  }
  bool isUnsigned = false;
  void* data = nullptr;
  if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, &isUnsigned, &data) || count != 1)
    return ZIA_ERR_WRONG_TYPE;
  uint64_t bits = 0;
  std::memcpy(&bits, data, size_t(width));
  *out = bits != 0;
  return ZIA_OK;
}

// Finds the named argument, reads its value with `read`, then removes key and value.
template <typename Read>
int ZIAPopNamed(ZIAContext* ctx, int64_t* n, int64_t keyId, Read read) {
  const int64_t valueDepth = ZIA_FindNamedArgument(ctx, *n, keyId);
  if (valueDepth < 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (int code = read(valueDepth)) return code;
  ZIA_RemoveObjects(ctx, valueDepth, 2);
  *n -= 2;
  return ZIA_OK;
}

inline bool ZIAIsKeyAt(ZIAContext* ctx, int64_t depth) { return ZIAObjIsKey(ZIADescAt(ctx, depth)); }

}  // namespace

int64_t ZIA_CountNamedArguments(ZIAContext* ctx, int64_t n) {
  int64_t count = 0;
  for (int64_t depth = 1; depth < n; ++depth) count += ZIAIsKeyAt(ctx, depth);
  return count;
}

int64_t ZIA_FindNamedArgument(ZIAContext* ctx, int64_t n, int64_t keyId) {
  if (keyId == 0) return -1;
  // From the deepest argument; a key at the top has no value.
  for (int64_t depth = n - 1; depth >= 1; --depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjIsKey(desc) && ZIAObjKindWord(desc) == keyId) return depth - 1;
  }
  return -1;
}

int ZIA_PopRealNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, double* outValue) {
  return ZIAPopNamed(ctx, n, keyId, [&](int64_t depth) {
    double value = 0;
    int code = ZIAReadRealScalar(ctx, depth, &value);
    if (code == ZIA_OK && outValue) *outValue = value;
    return code;
  });
}

int ZIA_PopIntNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, bool nonNegative, int64_t* outValue) {
  return ZIAPopNamed(ctx, n, keyId, [&](int64_t depth) {
    int64_t value = 0;
    int code = ZIA_GetInt(ctx, depth, nonNegative, &value);
    if (code == ZIA_OK && outValue) *outValue = value;
    return code;
  });
}

int ZIA_PopBooleanNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, uint8_t* outTruth) {
  return ZIAPopNamed(ctx, n, keyId, [&](int64_t depth) {
    uint8_t truth = 0;
    int code = ZIAReadTruthScalar(ctx, depth, &truth);
    if (code == ZIA_OK && outTruth) *outTruth = truth;
    return code;
  });
}

int64_t ZIA_BringNamedArgumentsToTop(ZIAContext* ctx, int64_t n) {
  // Arguments by position from the deepest: index j lies at depth n - 1 - j. Pairs brought up gather above
  // `limit`, in their original order. Each run of pairs met below it is rotated above everything from its
  // start (so above the pairs brought up before it, which were deeper) and the scan goes on at the same
  // index; a run that already ends at the top, with nothing brought up yet, stays. A key with nothing
  // between it and `limit` has no value and counts as positional.
  auto isKey = [&](int64_t j) { return ZIAIsKeyAt(ctx, n - 1 - j); };
  int64_t limit = n;
  for (int64_t j = 0; j < limit;) {
    int64_t runEnd = j;
    while (runEnd + 1 < limit && isKey(runEnd)) runEnd += 2;
    if (runEnd == j) {
      ++j;
      continue;
    }
    if (runEnd == n) break;
    ZIA_RollObjectsN(ctx, n - j, runEnd - j);
    limit -= runEnd - j;
  }
  int64_t pairs = 0;
  for (int64_t depth = 1; depth < n && ZIAIsKeyAt(ctx, depth); depth += 2) ++pairs;
  return pairs;
}
