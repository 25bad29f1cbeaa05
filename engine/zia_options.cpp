// Option tables, options structures and their readers.
#include "engine/zia_options.h"
#include "engine/zia_args.h"
#include <cmath>
#include <cstring>
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

// --- Tables -------------------------------------------------------------------------------------------------

namespace {
constexpr bool kHidden = true;
constexpr ZIAOptionEntry kEnd = {"", ZIA_OPT_END, false, {0, 0, 0, 0}};
}  // namespace

// The value words of the [] rows of optimOptTable hold the limits fminbnd applies itself.
const ZIAOptionEntry optimOptTable[] = {
    {"Display", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"MaxFunEvals", ZIA_OPT_EMPTY, false, {1000, 0, 0, 0}},
    {"MaxIter", ZIA_OPT_EMPTY, false, {500, 0, 0, 0}},
    {"TolX", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    kEnd,
};

const ZIAOptionEntry odeOptTable[] = {
    {"AbsTol", ZIA_OPT_REAL, false, {1e-6, 0, 0, 0}},
    {"Display", ZIA_OPT_BOOLEAN, kHidden, {0, 0, 0, 0}},
    {"Events", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"EventTime", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"InitialStep", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Jacobian", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"MaxStep", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"MinStep", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"NormControl", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"OnEvent", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"OutputFcn", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Past", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"PreArg", ZIA_OPT_EMPTY_LIST, false, {0, 0, 0, 0}},
    {"Refine", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"RelTol", ZIA_OPT_REAL, false, {1e-3, 0, 0, 0}},
    {"Stats", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    kEnd,
};

const ZIAOptionEntry integralOptTable[] = {
    {"AbsTol", ZIA_OPT_REAL, false, {1e-10, 0, 0, 0}},
    {"Display", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"RelTol", ZIA_OPT_REAL, false, {1e-6, 0, 0, 0}},
    kEnd,
};

const ZIAOptionEntry responseOptTable[] = {
    {"Delay", ZIA_OPT_REAL, false, {0, 0, 0, 0}},
    {"NegFreq", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Offset", ZIA_OPT_REAL, false, {0, 0, 0, 0}},
    {"Range", ZIA_OPT_EMPTY, kHidden, {0, 0, 0, 0}},
    {"tOnly", ZIA_OPT_BOOLEAN, kHidden, {0, 0, 0, 0}},
    kEnd,
};

const ZIAOptionEntry* ZIAFindOption(const ZIAOptionEntry* table, const char* name, int64_t length) {
  if (!table) return nullptr;
  for (const ZIAOptionEntry* row = table; row->type != ZIA_OPT_END; ++row)
    if (std::strlen(row->name) == size_t(length) && std::memcmp(row->name, name, size_t(length)) == 0) return row;
  return nullptr;
}

namespace {

// The row named by an interned key; null for key 0 and for names the table does not know.
const ZIAOptionEntry* FindOptionByKey(ZIAContext* ctx, const ZIAOptionEntry* table, int64_t keyId) {
  const char* chars = nullptr;
  int64_t length = 0;
  if (keyId == 0 || ZIA_GetKeyName(ctx, keyId, &chars, &length)) return nullptr;
  return ZIAFindOption(table, chars, length);
}

// The low 8 bits of a value word truncated to an integer (0 for NaN and infinities).
int LowByte(double x) {
  double r = std::fmod(std::trunc(x), 256.0);
  if (!(r == r)) return 0;
  if (r < 0) r += 256;
  return int(r);
}

bool IsEmptyRealArray(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAObjKind(desc) == 0 && ZIAMatrixRows(desc) * ZIAMatrixCols(desc) == 0;
}

bool IsRealMatrix(ZIAContext* ctx, int64_t depth) { return ZIAObjKind(ZIADescAt(ctx, depth)) == 0; }

// A structure (or structure array) whose field names the table all knows; with needField it must have one.
bool IsOptionsStruct(ZIAContext* ctx, int64_t depth, const ZIAOptionEntry* table, bool needField) {
  if (!ZIA_IsStruct(ctx, depth)) return false;
  int64_t nFields = 0;
  int64_t* field = nullptr;
  ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_STRUCT, nullptr, nullptr, nullptr, &nFields, &field);
  if (needField && nFields == 0) return false;
  for (int64_t i = 0; i < nFields; ++i, field = const_cast<int64_t*>(ZIAElemNext(field)))
    if (!FindOptionByKey(ctx, table, ZIAElemKeyId(field))) return false;
  return true;
}

bool IsPlainStruct(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == ZIA_COLL_STRUCT;
}

// Pushes the default of a row.
int PushDefault(ZIAContext* ctx, const ZIAOptionEntry& row) {
  switch (row.type) {
    case ZIA_OPT_REAL:
      return ZIA_PushReal(ctx, row.value[0]);
    case ZIA_OPT_REAL2:
    case ZIA_OPT_REAL3:
    case ZIA_OPT_REAL4: {
      const int64_t n = row.type - ZIA_OPT_REAL + 1;
      double* re = nullptr;
      if (int code = ZIA_PushMatrix(ctx, 1, n, &re, nullptr)) return code;
      for (int64_t k = 0; k < n; ++k) ZIAStoreDouble(re + k, row.value[k]);
      return ZIA_OK;
    }
    case ZIA_OPT_BOOLEAN:
      return ZIA_PushBoolean(ctx, LowByte(row.value[0]) != 0);
    case ZIA_OPT_EMPTY:
      return ZIA_PushEmptyArray(ctx);
    case ZIA_OPT_EMPTY_LIST:
      return ZIA_PushEmptyList(ctx);
    case ZIA_OPT_EMPTY_STRING:
      return ZIA_PushString(ctx, 0, "");
    case ZIA_OPT_STRING1:
    case ZIA_OPT_STRING1 + 1:
    case ZIA_OPT_STRING1 + 2:
    case ZIA_OPT_STRING4: {
      char text[4];
      const int64_t n = row.type - ZIA_OPT_STRING1 + 1;
      for (int64_t k = 0; k < n; ++k) text[k] = char(LowByte(row.value[k]));
      return ZIA_PushString(ctx, n, text);
    }
    case ZIA_OPT_NULL:
      return ZIA_PushNull(ctx);
    default:
      return ZIA_ERR_ILLEGAL;
  }
}

// The row named by the pair name at depth: a key object (130 when unknown) or a string (46 when not text,
// 109 when unknown). *outKeyId is the name's key, interned when it was not.
int PairName(ZIAContext* ctx, int64_t depth, const ZIAOptionEntry* table, int64_t* outKeyId) {
  if (ZIA_IsKey(ctx, depth)) {
    const int64_t keyId = ZIAObjKindWord(ZIADescAt(ctx, depth));
    if (!FindOptionByKey(ctx, table, keyId)) return ZIA_ERR_UNKNOWN_NAMED_ARG;
    *outKeyId = keyId;
    return ZIA_OK;
  }
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  // Longer than any key: no row can carry that name.
  const char* owner = table == odeOptTable ? "odeset" : table == optimOptTable ? "optimset"
                      : table == responseOptTable ? "responseset" : nullptr;
  if (ZIA_GetString(ctx, depth, name, sizeof name, &length) || length == 0) return ZIAUnknownOptionAt(ctx, depth, owner);
  const ZIAOptionEntry* row = ZIAFindOption(table, name, length);
  if (!row) return ZIAUnknownOptionAt(ctx, depth, owner);
  return ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, outKeyId);
}

// The top value becomes field keyId of the structure below it: in place when the field exists, else appended.
int SetFieldFromTop(ZIAContext* ctx, int64_t keyId) {
  int64_t* s = ZIAPayloadAt(ctx, 1);
  int64_t* field = const_cast<int64_t*>(ZIAFindElementWithKey(s, s + ZIAObjPayloadWords(ZIADescAt(ctx, 1)), keyId));
  if (!field) return ZIA_AddField(ctx, keyId);
  ZIAReplaceFieldFromTop(ctx, 1, field);
  return ZIA_OK;
}

// Applies the m pair objects lying under the structure on top, the first pair deepest.
int ApplyPairs(ZIAContext* ctx, int64_t m, const ZIAOptionEntry* table) {
  for (int64_t j = 0; 2 * j < m; ++j) {
    const int64_t nameDepth = m - 2 * j;
    int64_t keyId = 0;
    if (int code = PairName(ctx, nameDepth, table, &keyId)) return code;
    if (int code = ZIA_PickObjects(ctx, nameDepth - 1, 1)) return code;
    if (int code = SetFieldFromTop(ctx, keyId)) return ZIA_RemoveObjects(ctx, 0, 1), code;
  }
  return ZIA_OK;
}

// The top count objects move to depth `depth` (count + depth objects rotate).
void SinkTop(ZIAContext* ctx, int64_t count, int64_t depth) {
  if (depth > 0) ZIA_RollObjectsN(ctx, count + depth, depth);
}

}  // namespace

int ZIAStructOptions(ZIAContext* ctx, int64_t n, const ZIAOptionEntry* table) {
  if (n < 0 || ZIA_DESC_WORDS * n > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  // The result is built on top of the arguments (a base structure as a copy), which go only once it is done.
  int64_t m = n;
  if (n % 2 == 1) {
    const int64_t baseDepth = n - 1;
    if (IsEmptyRealArray(ctx, baseDepth)) {
      if (int code = ZIA_PushEmptyStruct(ctx)) return code;
    } else if (IsPlainStruct(ctx, baseDepth)) {
      if (int code = ZIA_PickObjects(ctx, baseDepth, 1)) return code;
    } else {
      return ZIA_ERR_WRONG_ARG_TYPE;
    }
    m = n - 1;
  } else {
    if (int code = ZIA_PushEmptyStruct(ctx)) return code;
    for (const ZIAOptionEntry* row = table; row && row->type != ZIA_OPT_END; ++row) {
      if (row->hidden) continue;
      int64_t keyId = 0;
      int code = ZIA_AddKey(ctx, row->name, int64_t(std::strlen(row->name)), ZIA_NAME_MAX, &keyId);
      if (!code) code = PushDefault(ctx, *row);
      if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
      if ((code = ZIA_AddField(ctx, keyId))) return ZIA_RemoveObjects(ctx, 0, 2), code;
    }
  }
  if (int code = ApplyPairs(ctx, m, table)) return ZIA_RemoveObjects(ctx, 0, 1), code;
  return ZIA_RemoveObjects(ctx, 1, n);
}

int ZIACollectOptFromNamedArgs(ZIAContext* ctx, int64_t* n, int64_t position, bool keepAbsent,
                               const ZIAOptionEntry* table) {
  int64_t nArgs = *n;
  if (nArgs < 0 || ZIA_DESC_WORDS * nArgs > ctx->descUsed || position < -4 || position >= nArgs)
    return ZIA_ERR_BAD_ARG;
  // Trailing named arguments: keys at depths 1, 3, ... with their values just above.
  int64_t trailing = 0;
  while (trailing + 1 < nArgs && ZIA_IsKey(ctx, trailing + 1)) trailing += 2;
  int64_t p = position;
  if (p == -4) {
    // A structure of options among the positional arguments (never a named argument's value) moves to just
    // before the trailing named arguments.
    for (int64_t depth = trailing; depth < nArgs && p == -4; ++depth) {
      if (!IsOptionsStruct(ctx, depth, table, true)) continue;
      ZIA_RollObjectsN(ctx, depth + 1, 1);
      SinkTop(ctx, 1, trailing);
      p = trailing;
    }
    if (p == -4) p = -1;
  }
  if (p < 0) {
    const bool before = nArgs > trailing;
    if (before && p <= -2 && (ZIA_IsStruct(ctx, trailing) || (p == -3 && IsEmptyRealArray(ctx, trailing)))) {
      p = trailing;
    } else if (trailing > 0) {
      p = trailing - 1;
    } else {
      if (keepAbsent) return ZIA_OK;
      if (int code = ZIA_PushEmptyStruct(ctx)) return code;
      *n = nArgs + 1;
      return ZIA_OK;
    }
  }
  // The options object goes to the top: the one supplied, or a new empty structure.
  const bool supplied = IsRealMatrix(ctx, p) || IsOptionsStruct(ctx, p, table, false);
  if (supplied) {
    ZIA_RollObjectsN(ctx, p + 1, 1);
  } else {
    if (int code = ZIA_PushEmptyStruct(ctx)) return code;
    ++nArgs;
    ++p;
  }
  // Named options among the objects after it move above it, the nearest pair first, so the first occurrence
  // of a name ends on top and is applied last. A key's value never is the options object or a moved pair.
  int64_t collected = 0;
  const bool anyOption = table && table->type != ZIA_OPT_END;
  for (int64_t depth = 2; anyOption && depth <= p; ++depth) {
    if (depth < collected + 2 || !ZIA_IsKey(ctx, depth)) continue;
    if (!FindOptionByKey(ctx, table, ZIAObjKindWord(ZIADescAt(ctx, depth)))) continue;
    ZIA_RollObjectsN(ctx, depth + 1, 2);
    collected += 2;
  }
  nArgs -= collected;
  p -= collected;
  if (collected == 0 && keepAbsent && !supplied) {
    ZIA_RemoveObjects(ctx, 0, 1);
    *n = nArgs - 1;
    return ZIA_OK;
  }
  *n = nArgs;
  // Options and pairs merge into one structure, which takes the options' place ([] gives an empty structure;
  // other arrays and structure arrays fail with 47).
  if (int code = ZIAStructOptions(ctx, collected + 1, table)) return code;
  SinkTop(ctx, 1, p);
  return ZIA_OK;
}

int ZIAPickStructOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table) {
  if (!IsEmptyRealArray(ctx, depth)) {
    if (!IsPlainStruct(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
    const int64_t keyId = ZIA_FindKey(ctx, name, int64_t(std::strlen(name)));
    const int64_t* s = ZIAPayloadAt(ctx, depth);
    const int64_t* field = ZIAFindElementWithKey(s, s + ZIAObjPayloadWords(ZIADescAt(ctx, depth)), keyId);
    const bool unset = field && ZIAObjKind(field) == 0 && ZIAMatrixRows(field) * ZIAMatrixCols(field) == 0;
    if (field && !unset) return ZIA_PushObject(ctx, field);
  }
  const ZIAOptionEntry* row = ZIAFindOption(table, name, int64_t(std::strlen(name)));
  if (!row) return ZIA_ERR_UNDEF_FIELD;
  return PushDefault(ctx, *row);
}

int ZIAPopRealOpt(ZIAContext* ctx, double* outValue, double fallback) {
  if (!IsRealMatrix(ctx, 0) && !ZIAObjIsComplex(ZIADescAt(ctx, 0))) {
    uint8_t changed = 0;
    if (int code = ZIA_NumToFloat(ctx, 0, false, &changed)) return code;
  }
  int64_t count = 0;
  double* re = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr)) return code;
  if (count > 1) return ZIA_ERR_BAD_SIZE;
  const double value = count == 0 ? fallback : ZIALoadDouble(re);
  ZIA_RemoveObjects(ctx, 0, 1);
  if (outValue) *outValue = value;
  return ZIA_OK;
}

int ZIAGetRealOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table, double* outValue,
                  double fallback) {
  if (int code = ZIAPickStructOpt(ctx, depth, name, table)) return code;
  const ZIAOptionEntry* row = ZIAFindOption(table, name, int64_t(std::strlen(name)));
  if (row && (row->type == ZIA_OPT_REAL || row->type == ZIA_OPT_BOOLEAN)) fallback = row->value[0];
  if (int code = ZIAPopRealOpt(ctx, outValue, fallback)) return ZIA_RemoveObjects(ctx, 0, 1), code;
  return ZIA_OK;
}

int ZIAGetBooleanOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table, int fallback,
                     uint8_t* outTruth) {
  double value = 0;
  if (int code = ZIAGetRealOpt(ctx, depth, name, table, &value, double(fallback))) return code;
  if (outTruth) *outTruth = !(value == 0);
  return ZIA_OK;
}

int XF_StructOptions(ZIAContext* ctx, int64_t nIn, int64_t, void* table) {
  return ZIAStructOptions(ctx, nIn, static_cast<const ZIAOptionEntry*>(table));
}
