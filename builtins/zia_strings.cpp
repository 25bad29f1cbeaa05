// Character classes, ASCII case, string comparison and search, and isequal.
#include "builtins/zia_strings.h"
#include "builtins/zia_numview.h"
#include "builtins/zia_vecmath.h"
#include <cstring>
#include <initializer_list>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

constexpr ZIAUnit kDefaultSeparators[] = {' ', '\t', '\r', '\n'};

inline bool IsLetter(ZIAUnit u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }
inline bool IsDigit(ZIAUnit u) { return u >= '0' && u <= '9'; }
inline bool IsSpace(ZIAUnit u) { return u == '\t' || u == '\n' || u == '\r' || u == ' '; }
inline bool IsBlank(ZIAUnit u) { return u == 0 || IsSpace(u); }
inline ZIAUnit Upper(ZIAUnit u) { return u >= 'a' && u <= 'z' ? ZIAUnit(u - 32) : u; }
inline ZIAUnit Lower(ZIAUnit u) { return u >= 'A' && u <= 'Z' ? ZIAUnit(u + 32) : u; }

// Units of the char array at depth (the caller has checked its class).
struct Text {
  ZIAUnit* units;
  int64_t n;
};
Text TextAt(ZIAContext* ctx, int64_t depth) {
  Text t{nullptr, 0};
  ZIA_GetWString(ctx, depth, &t.units, &t.n);
  return t;
}

bool SameUnits(const ZIAUnit* a, const ZIAUnit* b, int64_t n, bool caseless) {
  if (!caseless) return n == 0 || std::memcmp(a, b, size_t(n) * sizeof(ZIAUnit)) == 0;
  for (int64_t i = 0; i < n; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Pushes the result, then removes the nIn arguments below it.
int ReplaceArgs(ZIAContext* ctx, int64_t nIn, int pushCode) {
  return pushCode ? pushCode : ZIA_RemoveObjects(ctx, 1, nIn);
}

// Shrinks the payload of the top value to nWords.
void ShrinkTop(ZIAContext* ctx, int64_t nWords) {
  int64_t* desc = ZIADescAt(ctx, 0);
  ctx->dataUsed -= ZIAObjPayloadWords(desc) - nWords;
  desc[ZIA_OBJ_SIZE] = nWords;
}

bool IsSeparator(ZIAUnit u, const ZIAUnit* seps, int64_t nSeps) {
  for (int64_t i = 0; i < nSeps; ++i)
    if (seps[i] == u) return true;
  return false;
}

}  // namespace

int MS_charpredicate(ZIAContext* ctx, int selector) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, "S")) return code;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS];
  ZIA_GetArraySize(ctx, 0, &nDims, dims, nullptr);
  const Text s = TextAt(ctx, 0);
  uint8_t* out = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, nDims, dims, &out)) return code;
  for (int64_t i = 0; i < s.n; ++i) {
    const ZIAUnit u = s.units[i];
    out[i] = selector == 'l' ? IsLetter(u) : selector == 'd' ? IsDigit(u) : IsSpace(u);
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_upperlower(ZIAContext* ctx, int selector) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, "S")) return code;
  const Text s = TextAt(ctx, 0);
  for (int64_t i = 0; i < s.n; ++i) s.units[i] = selector == 'u' ? Upper(s.units[i]) : Lower(s.units[i]);
  return ZIA_OK;
}

int MS_strcmp(ZIAContext* ctx, int caseless, int64_t nIn) {
  // The count must be a real double: an array of another length is a bad argument, another class the wrong type.
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "SS[I")) return code;
  const int64_t aDepth = nIn - 1, bDepth = nIn - 2;
  const Text a = TextAt(ctx, aDepth), b = TextAt(ctx, bDepth);
  bool equal = false;
  if (nIn == 3) {
    int64_t nWords = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
    if (nWords != 1) return ZIA_ERR_BAD_ARG;
    const double count = ZIALoadDouble(ZIAPayloadAt(ctx, 0));
    if (count <= 0) {
      equal = true;
    } else if (a.n >= count && b.n >= count) {
      equal = SameUnits(a.units, b.units, int64_t(count), caseless != 0);
    } else {
      equal = a.n == b.n && SameUnits(a.units, b.units, a.n, caseless != 0);
    }
  } else {
    equal = a.n == b.n && SameUnits(a.units, b.units, a.n, caseless != 0);
  }
  return ReplaceArgs(ctx, nIn, ZIA_PushBoolean(ctx, equal));
}

int MS_strfind(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "SS")) return code;
  const Text s = TextAt(ctx, 1), p = TextAt(ctx, 0);
  if (s.n == 0 || p.n == 0 || p.n > s.n) return ReplaceArgs(ctx, 2, ZIA_PushEmptyArray(ctx));
  // Pushed at its largest size, then cut to the occurrences found.
  const int64_t most = s.n - p.n + 1;
  double* out = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, most, &out, nullptr)) return code;
  int64_t m = 0;
  for (int64_t j = 0; j < most; ++j)
    if (SameUnits(s.units + j, p.units, p.n, false)) ZIAStoreDouble(out + m++, double(j + 1));
  ShrinkTop(ctx, m);
  ZIADescAt(ctx, 0)[ZIA_OBJ_KIND] = m;  // columns; 0 makes the empty matrix
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_findstr(ZIAContext* ctx, int64_t, int64_t, void*) {
  // The warning is advice: a failure to write it does not stop the search.
  ZIA_Write(ctx, 2, "Warning: call to obsolete function findstr, replaced by strfind", -1);
  ZIA_WriteEol(ctx, 2);
  return MS_strfind(ctx);
}

int MS_strrep(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 3, "SSS")) return code;
  const Text s = TextAt(ctx, 2), old = TextAt(ctx, 1), rep = TextAt(ctx, 0);
  if (s.n == 0 || old.n == 0) return ZIA_RemoveObjects(ctx, 0, 2);
  int64_t capacity = -1;
  ZIAUnit* out = nullptr;
  if (int code = ZIA_BeginPushWString(ctx, &capacity, &out)) return code;
  int64_t n = 0, i = 0;
  bool fits = capacity >= s.n;
  while (fits && i < s.n) {
    if (s.n - i >= old.n && SameUnits(s.units + i, old.units, old.n, false)) {
      i += old.n;
      if (capacity - n < rep.n + (s.n - i)) {
        fits = false;
        break;
      }
      if (rep.n) std::memcpy(out + n, rep.units, size_t(rep.n) * sizeof(ZIAUnit));
      n += rep.n;
    } else {
      out[n++] = s.units[i++];
    }
  }
  if (!fits) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  if (int code = ZIA_EndPushWString(ctx, n)) return ZIA_RemoveObjects(ctx, 0, 1), code;
  return ZIA_RemoveObjects(ctx, 1, 3);
}

int MS_strmatch(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "S")) return code;
  const int64_t strsDepth = nIn - 2;
  const int64_t* strsDesc = ZIADescAt(ctx, strsDepth);
  const bool matrix = ZIAObjIsBinaryTag(strsDesc, ZIA_TAG_CHAR_ARRAY);
  if (!matrix && !ZIA_IsListOrCellArray(ctx, strsDepth)) return ZIA_ERR_WRONG_ARG_TYPE;
  bool exact = false;
  if (nIn == 3) {
    char* opt = nullptr;
    int64_t optLength = 0;
    if (int code = ZIA_ConvertStringInPlace(ctx, 0, &opt, &optLength)) return code;
    if (optLength > 0 && opt[0] != 'e') return ZIA_ERR_UNKNOWN_OPT;
    exact = optLength > 0;
  }
  const Text str = TextAt(ctx, nIn - 1);
  int64_t found = 0;
  if (matrix) {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS];
    ZIA_GetArraySize(ctx, strsDepth, &nDims, dims, nullptr);
    const int64_t rows = dims[0], cols = dims[1];
    const Text strs = TextAt(ctx, strsDepth);
    if (str.n <= cols && (!exact || cols == str.n))
      for (int64_t r = 0; r < rows && !found; ++r)
        if (SameUnits(strs.units + r * cols, str.units, str.n, false)) found = r + 1;
  } else {
    int64_t count = 0;
    int64_t* e = nullptr;
    ZIA_GetCellArray(ctx, strsDepth, nullptr, nullptr, &count, &e);
    for (int64_t k = 1; k <= count && !found; ++k, e = const_cast<int64_t*>(ZIAElemNext(e))) {
      if (!ZIAObjIsBinaryTag(e, ZIA_TAG_CHAR_ARRAY)) return ZIA_ERR_WRONG_TYPE;
      int64_t* payload = ZIAElemPayload(e);
      const int64_t length = ZIAArrCount(payload);
      const auto* units = static_cast<const ZIAUnit*>(ZIAArrData(payload));
      if ((exact ? length == str.n : length >= str.n) && SameUnits(units, str.units, str.n, false)) found = k;
    }
  }
  return ReplaceArgs(ctx, nIn, ZIA_PushReal(ctx, double(found)));
}

int MS_strtok(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "S[S")) return code;
  const Text s = TextAt(ctx, nIn - 1);
  const ZIAUnit* seps = kDefaultSeparators;
  int64_t nSeps = 4;
  if (nIn == 2) {
    const Text sep = TextAt(ctx, 0);
    seps = sep.units;
    nSeps = sep.n;
  }
  int64_t c = 0;
  while (c < s.n && IsSeparator(s.units[c], seps, nSeps)) ++c;
  int64_t d = c;
  while (d < s.n && !IsSeparator(s.units[d], seps, nSeps)) ++d;
  if (c == s.n) d = 0;  // no token: the remainder is the whole string
  const bool both = nOut >= 2;
  if (both)
    if (int code = ZIA_PushWString(ctx, s.n - d, s.units + d)) return code;
  if (int code = ZIA_PushWString(ctx, d - c > 0 ? d - c : 0, s.units + c))
    return both ? (ZIA_RemoveObjects(ctx, 0, 1), code) : code;
  return ZIA_RemoveObjects(ctx, both ? 2 : 1, nIn);
}

int MS_deblank(ZIAContext* ctx, int trim) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, "S")) return code;
  const Text s = TextAt(ctx, 0);
  int64_t end = s.n, start = 0;
  while (end > 0 && IsBlank(s.units[end - 1])) --end;
  if (trim)
    while (start < end && IsBlank(s.units[start])) ++start;
  // The characters move to the front, after a row's header (never longer than the argument's).
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t rowDims[2] = {1, end - start};
  ZIASetArrHeader(payload, ZIA_ELEM_UINT16, 2, rowDims);
  auto* row = static_cast<ZIAUnit*>(ZIAArrData(payload));
  std::memmove(row, s.units + start, size_t(end - start) * sizeof(ZIAUnit));
  ZIAFinishTopString(ctx, payload, end - start);
  return ZIA_OK;
}

// --- isequal ------------------------------------------------------------------------------------------------

namespace {

// Nesting of lists, cell arrays and structures that isequal follows before it gives up (190): the parts are
// compared by recursion.
constexpr int kMaxEqualNesting = 2000;

bool IsFloating(int64_t type) { return !ZIAElementIsInteger(type); }

// Part (real or imaginary plane) element i as a double; integers keep their value, unsigned 64-bit included.
double LoadAsDouble(const ZIANumView& v, const unsigned char* plane, int64_t i) {
  const int64_t width = ZIAElementWidth(v.type);
  if (IsFloating(v.type)) {
    if (width == 8) return ZIALoadDouble(plane + i * 8);
    float f;
    std::memcpy(&f, plane + i * 4, 4);
    return f;
  }
  const bool isUnsigned = (v.type & ZIA_ELEM_UNSIGNED) != 0;
  const int64_t x = ZIALoadIntElement(plane, i, width, isUnsigned);
  return isUnsigned && width == 8 ? double(uint64_t(x)) : double(x);
}

// Integer elements compare by value: the bits read as int64, and for a negative reading whether it is an
// unsigned 64-bit value above the signed range.
bool SameInt(const ZIANumView& a, const ZIANumView& b, int64_t i) {
  const int64_t wa = ZIAElementWidth(a.type), wb = ZIAElementWidth(b.type);
  const bool ua = (a.type & ZIA_ELEM_UNSIGNED) != 0, ub = (b.type & ZIA_ELEM_UNSIGNED) != 0;
  const int64_t x = ZIALoadIntElement(a.re, i, wa, ua), y = ZIALoadIntElement(b.re, i, wb, ub);
  return x == y && (x >= 0 || (ua && wa == 8) == (ub && wb == 8));
}

bool ArraysEqual(const ZIANumView& a, const ZIANumView& b) {
  if (a.nDims != b.nDims) return false;
  for (int64_t k = 0; k < a.nDims; ++k)
    if (a.dims[k] != b.dims[k]) return false;
  if (!IsFloating(a.type) && !IsFloating(b.type)) {
    for (int64_t i = 0; i < a.count; ++i)
      if (!SameInt(a, b, i)) return false;
    return true;
  }
  const auto isDouble = [](const ZIANumView& v) { return IsFloating(v.type) && ZIAElementWidth(v.type) == 8; };
  if (isDouble(a) && isDouble(b) && !a.im == !b.im) {  // the common case, by a plain compare
    const auto* aRe = reinterpret_cast<const double*>(a.re);
    const auto* bRe = reinterpret_cast<const double*>(b.re);
    return ZIAVecEqual(aRe, bRe, a.count) &&
           (!a.im || ZIAVecEqual(reinterpret_cast<const double*>(a.im), reinterpret_cast<const double*>(b.im),
                                 a.count));
  }
  for (int64_t i = 0; i < a.count; ++i) {
    if (LoadAsDouble(a, a.re, i) != LoadAsDouble(b, b.re, i)) return false;  // NaN is never equal
    const double ia = a.im ? LoadAsDouble(a, a.im, i) : 0, ib = b.im ? LoadAsDouble(b, b.im, i) : 0;
    if (ia != ib) return false;
  }
  return true;
}

bool IsStructKind(int64_t kind) { return kind == ZIA_COLL_STRUCT || kind == ZIA_COLL_STRUCT_ARRAY; }

int64_t CountElements(const int64_t* first, const int64_t* end) {
  int64_t n = 0;
  for (const int64_t* e = first; e < end; e = ZIAElemNext(e)) ++n;
  return n;
}

int ValuesEqual(const int64_t* aDesc, int64_t* aPayload, const int64_t* bDesc, int64_t* bPayload, int nesting,
                bool* equal);

// Parts one after the other, from a and b, count of them.
int PartsEqual(const int64_t* a, const int64_t* b, int64_t count, int nesting, bool* equal) {
  *equal = true;
  for (int64_t k = 0; k < count && *equal; ++k, a = ZIAElemNext(a), b = ZIAElemNext(b)) {
    int64_t* ap = const_cast<int64_t*>(ZIAElemPayload(a));
    int64_t* bp = const_cast<int64_t*>(ZIAElemPayload(b));
    if (int code = ValuesEqual(a, ap, b, bp, nesting + 1, equal)) return code;
  }
  return ZIA_OK;
}

// Structures and structure arrays: same dimensions, the same field names in any order, and, element by element,
// equal values under each name (looked up in a by the names of b).
int StructsEqual(const int64_t* aDesc, int64_t* aPayload, const int64_t* bDesc, int64_t* bPayload, int nesting,
                 bool* equal) {
  *equal = false;
  int64_t aDims[ZIA_MAX_DIMS + 1], bDims[ZIA_MAX_DIMS + 1];
  int64_t aN = 0, bN = 0, aCount = 0, bCount = 0, aFields = 0, bFields = 0;
  int64_t *aFirst = nullptr, *bFirst = nullptr;
  if (ZIAGetCellArrayOrStructFromData(aDesc, aPayload, ZIA_FILTER_STRUCT, &aN, aDims, &aCount, &aFields, &aFirst) ||
      ZIAGetCellArrayOrStructFromData(bDesc, bPayload, ZIA_FILTER_STRUCT, &bN, bDims, &bCount, &bFields, &bFirst))
    return ZIA_OK;
  if (ZIAObjKindWord(aDesc) == ZIA_COLL_STRUCT) aN = 2;  // reported as one dimension of two words: 1x1
  if (ZIAObjKindWord(bDesc) == ZIA_COLL_STRUCT) bN = 2;
  if (aN != bN || aFields != bFields || aCount != bCount) return ZIA_OK;
  for (int64_t k = 0; k < aN; ++k)
    if (aDims[k] != bDims[k]) return ZIA_OK;
  const int64_t* a = aFirst;
  const int64_t* b = bFirst;
  for (int64_t i = 0; i < aCount; ++i) {
    const int64_t* aEnd = a;
    for (int64_t f = 0; f < aFields; ++f) aEnd = ZIAElemNext(aEnd);
    for (int64_t f = 0; f < bFields; ++f, b = ZIAElemNext(b)) {
      const int64_t* field = ZIAFindElementWithKey(a, aEnd, ZIAElemKeyId(b));
      if (!field) return *equal = false, ZIA_OK;
      int64_t* fp = const_cast<int64_t*>(ZIAElemPayload(field));
      int64_t* bp = const_cast<int64_t*>(ZIAElemPayload(b));
      if (int code = ValuesEqual(field, fp, b, bp, nesting + 1, equal)) return code;
      if (!*equal) return ZIA_OK;
    }
    a = aEnd;
  }
  *equal = true;
  return ZIA_OK;
}

bool IsListAndCell(int64_t aKind, int64_t bKind) {
  return (aKind == ZIA_COLL_LIST && bKind == ZIA_COLL_CELL_ARRAY) ||
         (aKind == ZIA_COLL_CELL_ARRAY && bKind == ZIA_COLL_LIST);
}

// A list and a cell array: a list grown past its size limit becomes a row cell array, so the list counts
// as the cell array it would concatenate into (1-by-n, 0-by-0 when empty) and the elements compare in order.
int ListAndCellEqual(const int64_t* aDesc, int64_t* aPayload, const int64_t* bDesc, int64_t* bPayload, int nesting,
                     bool* equal) {
  *equal = false;
  int64_t aDims[ZIA_MAX_DIMS + 1], bDims[ZIA_MAX_DIMS + 1];
  int64_t aN = 0, bN = 0, aCount = 0, bCount = 0;
  int64_t *aFirst = nullptr, *bFirst = nullptr;
  if (ZIAGetCellArrayOrStructFromData(aDesc, aPayload, ZIA_FILTER_CELL, &aN, aDims, &aCount, nullptr, &aFirst) ||
      ZIAGetCellArrayOrStructFromData(bDesc, bPayload, ZIA_FILTER_CELL, &bN, bDims, &bCount, nullptr, &bFirst))
    return ZIA_OK;
  // A list reports one dimension but fills the two of its row shape.
  if (ZIAObjKindWord(aDesc) == ZIA_COLL_LIST) aN = 2;
  if (ZIAObjKindWord(bDesc) == ZIA_COLL_LIST) bN = 2;
  if (aN != bN || aCount != bCount) return ZIA_OK;
  for (int64_t k = 0; k < aN; ++k)
    if (aDims[k] != bDims[k]) return ZIA_OK;
  return PartsEqual(aFirst, bFirst, aCount, nesting, equal);
}

// a is the earlier value of the pair, b the later one, whose kind decides how they are compared.
int ValuesEqual(const int64_t* aDesc, int64_t* aPayload, const int64_t* bDesc, int64_t* bPayload, int nesting,
                bool* equal) {
  *equal = false;
  if (nesting > kMaxEqualNesting) return ZIA_ERR_TOO_MANY_NESTED;
  for (const int64_t* d : {aDesc, bDesc})
    if (ZIAObjIsClassObject(d) || ZIAObjIsExtensionData(d)) return ZIA_ERR_WRONG_ARG_TYPE;
  const bool aColl = ZIAObjIsCollection(aDesc), bColl = ZIAObjIsCollection(bDesc);
  if (aColl != bColl) return ZIA_OK;  // a collection never equals a value of another kind
  if (!bColl) {
    ZIANumView a, b;
    if (!ZIAReadNumView(aDesc, aPayload, &a) || !ZIAReadNumView(bDesc, bPayload, &b)) return ZIA_ERR_WRONG_TYPE;
    *equal = ArraysEqual(a, b);
    return ZIA_OK;
  }
  const int64_t aKind = ZIAObjKindWord(aDesc), bKind = ZIAObjKindWord(bDesc);
  if (IsStructKind(bKind)) return IsStructKind(aKind) ? StructsEqual(aDesc, aPayload, bDesc, bPayload, nesting, equal)
                                                      : ZIA_OK;
  if (aKind != bKind) {
    if (!IsListAndCell(aKind, bKind)) return ZIA_OK;
    return ListAndCellEqual(aDesc, aPayload, bDesc, bPayload, nesting, equal);
  }
  // Lists and value sequences part by part; a cell array's size vector is its first part.
  const int64_t aCount = CountElements(aPayload, aPayload + ZIAObjPayloadWords(aDesc));
  const int64_t bCount = CountElements(bPayload, bPayload + ZIAObjPayloadWords(bDesc));
  if (aCount != bCount) return ZIA_OK;
  return PartsEqual(aPayload, bPayload, aCount, nesting, equal);
}

}  // namespace

int MS_isequal(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  // The last pair first; the first pair that differs decides, and the arguments before it are not compared.
  bool equal = true;
  for (int64_t depth = 0; depth + 1 < nIn && equal; ++depth) {
    int code = ValuesEqual(ZIADescAt(ctx, depth + 1), ZIAPayloadAt(ctx, depth + 1), ZIADescAt(ctx, depth),
                           ZIAPayloadAt(ctx, depth), 0, &equal);
    if (code) return code;
  }
  ZIA_RemoveObjects(ctx, 0, nIn);
  return ZIA_PushBoolean(ctx, equal);  // in the room of the arguments
}

// --- Binding ------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int RtCharPredicate(ZIAContext* c, Args a) { return MS_charpredicate(c, int(a[0])); }
int RtUpperLower(ZIAContext* c, Args a) { return MS_upperlower(c, int(a[0])); }
int RtStrcmp(ZIAContext* c, Args a) { return MS_strcmp(c, int(a[0]), a[1]); }
int RtStrfind(ZIAContext* c, Args) { return MS_strfind(c); }
int RtStrrep(ZIAContext* c, Args) { return MS_strrep(c); }
int RtStrmatch(ZIAContext* c, Args a) { return MS_strmatch(c, a[0]); }
int RtStrtok(ZIAContext* c, Args a) { return MS_strtok(c, a[0], a[1]); }
int RtDeblank(ZIAContext* c, Args a) { return MS_deblank(c, int(a[0])); }
int RtIsequal(ZIAContext* c, Args a) { return MS_isequal(c, a[0]); }
}  // namespace

void ZIABindStringRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_charpredicate, RtCharPredicate},
      {ZIA_RT_MS_upperlower, RtUpperLower},
      {ZIA_RT_MS_strcmp, RtStrcmp},
      {ZIA_RT_MS_strfind, RtStrfind},
      {ZIA_RT_MS_strrep, RtStrrep},
      {ZIA_RT_MS_strmatch, RtStrmatch},
      {ZIA_RT_MS_strtok, RtStrtok},
      {ZIA_RT_MS_deblank, RtDeblank},
      {ZIA_RT_MS_isequal, RtIsequal},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
  ZIA_BindUpperRow(ZIA_UR_FINDSTR, &XF_findstr);
}
