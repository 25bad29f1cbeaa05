// rand, randn, randi and rng.
#include "builtins/zia_rand.h"
#include <cmath>
#include "builtins/zia_construct.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_keys.h"
#include "engine/zia_random.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

constexpr int kModeUniform = 0;
constexpr int kModeNormal = 1;
constexpr int kModeRaw = 2;
constexpr int64_t kMaxSeedWords = 4;

// Argument errors of the value readers surface as the argument checker's wrong type.
inline int ArgCode(int code) { return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code; }

// True when the char array at depth spells `text` exactly.
bool TextIs(ZIAContext* ctx, int64_t depth, const char* text) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n)) return false;
  int64_t k = 0;
  while (k < n && text[k] != 0 && units[k] == ZIAUnit(static_cast<unsigned char>(text[k]))) ++k;
  return k == n && text[k] == 0;
}

// The generator kind the char array at depth names: 46 when it is no text, 109 for an unknown name.
int KindNamedAt(ZIAContext* ctx, int64_t depth, int64_t* outKind) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &n)) return code;
  char name[16];
  if (n >= int64_t(sizeof name)) return ZIA_ERR_UNKNOWN_OPT;
  for (int64_t k = 0; k < n; ++k) {
    if (units[k] >= 128) return ZIA_ERR_UNKNOWN_OPT;
    name[k] = char(units[k]);
  }
  return ZIA_GetRandomKind(ctx, name, n, outKind);
}

// The value at depth as seed words: floored and wrapped to unsigned 32 bits (in place), 1 to 4 of them.
int ReadSeedWords(ZIAContext* ctx, int64_t depth, uint32_t* words, int64_t* outCount) {
  if (int code = ZIA_NumToInt(ctx, depth, 4, true, false)) return ArgCode(code);
  int64_t nDims = 0, count = 0, width = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  bool isUnsigned = false;
  void* data = nullptr;
  if (ZIA_GetArraySize(ctx, depth, &nDims, nullptr, nullptr) || nDims > ZIA_MAX_SIZE_DIMS)
    return ZIA_ERR_BAD_SIZE;
  if (int code = ZIA_GetIntArray(ctx, depth, &nDims, dims, &count, &width, &isUnsigned, &data)) return ArgCode(code);
  if (count < 1 || count > kMaxSeedWords) return ZIA_ERR_BAD_SIZE;
  std::memcpy(words, data, size_t(count) * 4);
  *outCount = count;
  return ZIA_OK;
}

// Pushes an array of the size given by the nSize arguments ending at depth + nSize - 1 (counted before the
// push), filled with draws in storage order.
int PushDraws(ZIAContext* ctx, int64_t depth, int64_t nSize, int mode, double** outData, int64_t* outCount) {
  int64_t nDims = 0, count = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIA_GetSizeArgs(ctx, depth, nSize, &nDims, dims, &count)) return ArgCode(code);
  ZIAAtLeastTwoDims(&nDims, dims);
  double* re = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, nullptr)) return code;
  ZIAFillRandom(ctx, mode, re, count);
  if (outData) *outData = re;
  if (outCount) *outCount = count;
  return ZIA_OK;
}

// Converts the top array to a class of typeTable (width 0 double, -1 single, else integer, wrapping).
int ConvertTop(ZIAContext* ctx, int width, bool isUnsigned) {
  if (width == 0) return ZIA_OK;
  if (width < 0) return ZIA_NumToFloat(ctx, 0, true, nullptr);
  return ZIA_NumToInt(ctx, 0, width, isUnsigned, false);
}

}  // namespace

int MS_rand(ZIAContext* ctx, int selector, int64_t nIn) {
  if (ZIA_CheckArgTypes(ctx, nIn, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (nIn == 2 && ZIA_IsCharArray(ctx, 1)) {  // rand('seed', words): the text is not examined
    uint32_t words[kMaxSeedWords];
    int64_t count = 0;
    if (int code = ReadSeedWords(ctx, 0, words, &count)) return code;
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    ZIA_SetRandomState(ctx, ZIA_RNG_KISS, words, count);
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  int mode = selector == 1 ? kModeNormal : kModeUniform;
  bool single = false;
  int64_t nSize = nIn;
  if (nIn >= 1 && ZIA_IsCharArray(ctx, 0)) {
    if (TextIs(ctx, 0, "single")) single = true;
    else if (selector == 0 && TextIs(ctx, 0, "raw")) mode = kModeRaw;
    else if (!TextIs(ctx, 0, "double")) return ZIA_ERR_UNKNOWN_OPT;
    --nSize;
  }
  if (int code = PushDraws(ctx, nIn - 1, nSize, mode, nullptr, nullptr)) return code;
  if (single)
    if (int code = ConvertTop(ctx, -1, false)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_randi(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 1 || ZIA_CheckArgTypes(ctx, nIn, nullptr) || ZIA_CheckArgTypes(ctx, nIn, "R*"))
    return ZIA_ERR_WRONG_ARG_TYPE;
  int width = 0;
  bool isUnsigned = false;
  int64_t nSize = nIn - 1;
  if (nIn >= 2 && ZIA_IsCharArray(ctx, 0)) {
    if (!TextIs(ctx, 0, "")) {
      const int row = ZIAFindClassName(ctx, 0, 0);
      if (row < 0) return ZIA_ERR_UNKNOWN_OPT;
      width = typeTable[row].width;
      isUnsigned = typeTable[row].isUnsigned;
    }
    --nSize;
  }
  // imax is checked before anything is drawn, so a refused call leaves the generator alone.
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], ignored = 0;
  if (int code = ZIA_GetSizeArgs(ctx, nIn - 2, nSize, &nDims, dims, &ignored)) return ArgCode(code);
  int64_t rows = 0, cols = 0;
  double* imax = nullptr;
  if (int code = ZIA_GetMatrix(ctx, nIn - 1, &rows, &cols, &imax, nullptr)) return ArgCode(code);
  const int64_t nImax = rows * cols;
  if (nImax < 1 || nImax > 2) return ZIA_ERR_BAD_SIZE;
  const double first = ZIALoadDouble(imax);
  if (first != std::floor(first)) return ZIA_ERR_NON_INT_ARG;
  const double lo = nImax == 1 ? 1.0 : first;
  const double span = nImax == 1 ? first : ZIALoadDouble(imax + 1) - first + 1.0;

  double* data = nullptr;
  int64_t count = 0;
  if (int code = PushDraws(ctx, nIn - 2, nSize, kModeUniform, &data, &count)) return code;
  for (int64_t i = 0; i < count; ++i) ZIAStoreDouble(data + i, std::floor(ZIALoadDouble(data + i) * span) + lo);
  if (int code = ConvertTop(ctx, width, isUnsigned)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

namespace {

// State words as a column of doubles, trailing zero words left out. An overton32 state keeps at least two
// words: one word would be read back as a seed to spread, not as the state itself.
int PushStateColumn(ZIAContext* ctx) {
  const ZIARandomState& r = ctx->random;
  int64_t n = 4;
  while (n > 0 && r.s[n - 1] == 0) --n;
  if (r.kind == ZIA_RNG_OVERTON32 && n < 2) n = 2;
  if (n == 0) return ZIA_PushEmptyArray(ctx);
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, 1, &re, nullptr)) return code;
  for (int64_t i = 0; i < n; ++i) ZIAStoreDouble(re + i, double(r.s[i]));
  return ZIA_OK;
}

// {type, state, rawmax} of the current generator; nothing is left behind on failure.
int PushRandomState(ZIAContext* ctx, int64_t typeKey, int64_t stateKey, int64_t rawmaxKey) {
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  int code = ZIA_PushString(ctx, -1, ZIA_GetRandomName(ctx));
  if (!code) code = ZIA_AddField(ctx, typeKey);
  if (!code) code = PushStateColumn(ctx);
  if (!code) code = ZIA_AddField(ctx, stateKey);
  if (!code) code = ZIA_PushReal(ctx, ZIA_NewRandom(ctx, 3));
  if (!code) code = ZIA_AddField(ctx, rawmaxKey);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);  // a failed push left nothing; a failed field its value is gone
  return code;
}

}  // namespace

int MS_rng(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  int64_t typeKey = 0, stateKey = 0, rawmaxKey = 0;
  if (int code = ZIA_AddKey(ctx, "type", -1, ZIA_NAME_MAX, &typeKey)) return code;
  if (int code = ZIA_AddKey(ctx, "state", -1, ZIA_NAME_MAX, &stateKey)) return code;
  if (int code = ZIA_AddKey(ctx, "rawmax", -1, ZIA_NAME_MAX, &rawmaxKey)) return code;

  int64_t kind = 0;  // 0 keeps the current generator
  uint32_t words[kMaxSeedWords];
  int64_t nWords = 0;
  if (nIn == 1 && ZIA_IsCharArray(ctx, 0)) {
    if (int code = KindNamedAt(ctx, 0, &kind)) return code;
  } else if (nIn == 2) {
    if (int code = KindNamedAt(ctx, 0, &kind)) return code;
    if (int code = ReadSeedWords(ctx, 1, words, &nWords)) return code;
  } else if (nIn == 1 && ZIA_IsStruct(ctx, 0)) {
    kind = ZIA_RNG_KISS;
    int code = ZIA_PushFieldFromStructArray(ctx, 0, 1, typeKey);
    if (code == ZIA_OK) {
      code = KindNamedAt(ctx, 0, &kind);
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    if (code != ZIA_OK && code != ZIA_ERR_UNDEF_FIELD) return code;
    code = ZIA_PushFieldFromStructArray(ctx, 0, 1, stateKey);
    if (code == ZIA_OK) {
      code = ReadSeedWords(ctx, 0, words, &nWords);
      ZIA_RemoveObjects(ctx, 0, 1);
      if (code) return code;
    } else if (code == ZIA_ERR_UNDEF_FIELD) {
      words[0] = 0;
      nWords = 1;
    } else {
      return code;
    }
  } else if (nIn == 1) {
    if (int code = ReadSeedWords(ctx, 0, words, &nWords)) return code;
  }
  if (nIn > 0) ZIA_SetRandomState(ctx, kind, words, nWords);

  int64_t nPushed = 0;
  if (nOut > 0 || (nOut < 0 && nIn == 0)) {
    if (int code = PushRandomState(ctx, typeKey, stateKey, rawmaxKey)) return code;
    nPushed = 1;
  } else if (nOut < 0) {
    if (int code = ZIA_PushVoid(ctx)) return code;
    nPushed = 1;
  }
  return ZIA_RemoveObjects(ctx, nPushed, nIn);
}

namespace {
using Args = const int64_t*;
int RtRand(ZIAContext* c, Args a) { return MS_rand(c, int(a[0]), a[1]); }
int RtRandi(ZIAContext* c, Args a) { return MS_randi(c, a[0]); }
int RtRng(ZIAContext* c, Args a) { return MS_rng(c, a[0], a[1]); }
}  // namespace

void ZIABindRandomRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_rand, RtRand},
      {ZIA_RT_MS_randi, RtRandi},
      {ZIA_RT_MS_rng, RtRng},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
