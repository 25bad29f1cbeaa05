// The category and case table of the 16-bit units, and the UTF-8, UTF-32, category and case rows.
#include <algorithm>
#include <array>
#include <cstddef>
#include "engine/zia_args.h"
#include "engine/zia_charset.h"
#include "engine/zia_errors.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Kind 0-29: a run of that category. Kind 30: units at even offsets are Lu with +delta, at odd offsets Ll
// with -delta. Kind 31: a prefix; with the next entry it forms one run of 256 * length + next length units.
struct ZIAUnicodeSpan {
  uint8_t kind;
  uint8_t length;
  int32_t delta;
};
static_assert(sizeof(ZIAUnicodeSpan) == 8 && offsetof(ZIAUnicodeSpan, delta) == 4);
constexpr uint8_t kAlternating = 30;
constexpr uint8_t kPrefix = 31;

constexpr ZIAUnicodeSpan spans[] = {
#include "engine/zia_unicode_spans.inc"
};
constexpr int64_t kSpanCount = int64_t(std::size(spans));

// Runs as the lookups see them: first unit and the entry that holds the kind and delta.
struct Runs {
  std::array<uint32_t, kSpanCount> start{};
  std::array<uint16_t, kSpanCount> entry{};
  int64_t count = 0;
  uint32_t end = 0;
};

constexpr Runs BuildRuns() {
  Runs r;
  for (int64_t i = 0; i < kSpanCount; ++i) {
    uint32_t length = spans[i].length;
    if (spans[i].kind == kPrefix) length = 256 * length + spans[++i].length;
    r.start[r.count] = r.end;
    r.entry[r.count] = uint16_t(i);
    ++r.count;
    r.end += length;
  }
  return r;
}

constexpr Runs kRuns = BuildRuns();
static_assert(kRuns.end == 0x10000, "the runs cover exactly the 16-bit units");

// For each block of 256 units, the run holding its first unit: a lookup searches only the runs of its block.
constexpr std::array<uint16_t, 257> BuildPages() {
  std::array<uint16_t, 257> pages{};
  int64_t k = 0;
  for (uint32_t page = 0; page < 256; ++page) {
    while (k + 1 < kRuns.count && kRuns.start[k + 1] <= page << 8) ++k;
    pages[page] = uint16_t(k);
  }
  pages[256] = uint16_t(kRuns.count - 1);
  return pages;
}

constexpr std::array<uint16_t, 257> kPages = BuildPages();

// Category and case delta of a unit.
void Lookup(uint16_t unit, int* outCategory, int32_t* outDelta) {
  const auto* first = kRuns.start.data();
  const int page = unit >> 8;
  const int64_t k = std::upper_bound(first + kPages[page], first + kPages[page + 1] + 1, uint32_t(unit)) - first - 1;
  const ZIAUnicodeSpan& s = spans[kRuns.entry[k]];
  if (s.kind == kAlternating) {
    const bool odd = ((unit - kRuns.start[k]) & 1) != 0;
    *outCategory = odd ? 1 : 0;
    *outDelta = odd ? -s.delta : s.delta;
  } else {
    *outCategory = s.kind;
    *outDelta = s.delta;
  }
}

constexpr const char* kCategoryNames[30] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                            "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                            "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};

constexpr bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Pushes a 1-by-n integer row (0-by-0 when n is 0).
int PushIntRow(ZIAContext* ctx, int64_t n, int64_t width, void** outData) {
  const int64_t dims[2] = {n ? 1 : 0, n};
  return ZIA_PushIntArray(ctx, 2, dims, width, true, outData);
}

// The units of the char array on top, for the encoders (47 for any other type).
int TopUnits(ZIAContext* ctx, int64_t nIn, ZIAUnit** units, int64_t* n) {
  if (nIn != 1 || !ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_GetWString(ctx, 0, units, n);
}

// The bytes of a one-byte integer or logical array at depth, or the values of a four-byte integer array.
int IntsAt(ZIAContext* ctx, int64_t depth, int64_t width, void** data, int64_t* n) {
  if (width == 1 && ZIA_IsLogicalArray(ctx, depth)) {
    int64_t* payload = ZIAPayloadAt(ctx, depth);
    *data = ZIAArrData(payload);
    *n = ZIAArrCount(payload);
    return ZIA_OK;
  }
  int64_t w = 0;
  if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, n, &w, nullptr, data) || w != width) return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_OK;
}

// One valid UTF-8 sequence at bytes[p] (overlong forms, encoded surrogates and values above U+10FFFF are
// not): its code point and length, or length 0.
uint32_t Utf8At(const uint8_t* bytes, int64_t n, int64_t p, int64_t* len) {
  const uint8_t b = bytes[p];
  *len = 0;
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  int64_t need = 0;
  uint32_t v = 0, min = 0;
  if ((b & 0xE0) == 0xC0) need = 1, v = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0) need = 2, v = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0) need = 3, v = b & 0x07, min = 0x10000;
  else return 0;
  if (n - p <= need) return 0;
  for (int64_t k = 1; k <= need; ++k) {
    if ((bytes[p + k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (bytes[p + k] & 0x3F);
  }
  if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *len = need + 1;
  return v;
}

// Writes code point v as one unit or a surrogate pair (out null: counts only); gives the units.
int64_t PutUnits(uint32_t v, ZIAUnit* out) {
  if (v < 0x10000) {
    if (out) out[0] = ZIAUnit(v);
    return 1;
  }
  if (out) {
    out[0] = ZIAUnit(0xD800 + ((v - 0x10000) >> 10));
    out[1] = ZIAUnit(0xDC00 + (v & 0x3FF));
  }
  return 2;
}

// Code point of the 32-bit value v as utf32decode keeps it, or -1 when it is dropped.
int64_t Utf32Kept(uint32_t v) {
  if (v >= 0xD800 && v <= 0xDFFF) return -1;
  if (v > 0x10FFFF) return -1;
  if (v >= 0x10000 && (v & 0xFFFE) == 0xFFFE) return -1;
  return v;
}

// utf8encode's bytes for the units (out null: counts only).
int64_t EncodeUtf8Units(const ZIAUnit* u, int64_t n, uint8_t* out) {
  int64_t m = 0;
  auto put = [&](uint32_t b) {
    if (out) out[m] = uint8_t(b);
    ++m;
  };
  for (int64_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (IsHigh(c) && i + 1 < n && IsLow(u[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return m;
}

// utf32encode's values for the units (out null: counts only).
int64_t EncodeUtf32Units(const ZIAUnit* u, int64_t n, uint32_t* out) {
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (IsHigh(c)) c = i + 1 < n && IsLow(u[i + 1]) ? 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00) : 0xFFFD;
    if (out) out[m] = c;
    ++m;
  }
  return m;
}

}  // namespace

int ZIAUnicodeCategory(uint16_t unit) {
  int category = 0;
  int32_t delta = 0;
  Lookup(unit, &category, &delta);
  return category;
}

const char* ZIAUnicodeCategoryName(int category) {
  return category >= 0 && category < 30 ? kCategoryNames[category] : "Cn";
}

uint16_t ZIAUnicodeChangeCase(uint16_t unit, bool toUpper) {
  int category = 0;
  int32_t delta = 0;
  Lookup(unit, &category, &delta);
  if (category == (toUpper ? 1 : 0)) return uint16_t(unit + delta);
  return unit;
}

// The result is sized by a counting pass, pushed above the argument, filled from it, and the argument is
// then removed: nothing else is needed in between.
int XF_Utf8Encode(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = TopUnits(ctx, nIn, &units, &n)) return code;
  const int64_t m = EncodeUtf8Units(units, n, nullptr);
  void* out = nullptr;
  if (int code = PushIntRow(ctx, m, 1, &out)) return code;
  ZIA_GetWString(ctx, 1, &units, &n);
  EncodeUtf8Units(units, n, static_cast<uint8_t*>(out));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Utf32Encode(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = TopUnits(ctx, nIn, &units, &n)) return code;
  const int64_t m = EncodeUtf32Units(units, n, nullptr);
  void* out = nullptr;
  if (int code = PushIntRow(ctx, m, 4, &out)) return code;
  ZIA_GetWString(ctx, 1, &units, &n);
  EncodeUtf32Units(units, n, static_cast<uint32_t*>(out));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

namespace {

// utf8decode's units for the bytes (out null: counts only). A byte that starts no valid sequence is skipped.
int64_t DecodeUtf8Bytes(const uint8_t* b, int64_t n, ZIAUnit* out) {
  int64_t m = 0;
  for (int64_t p = 0; p < n;) {
    int64_t len = 0;
    const uint32_t v = Utf8At(b, n, p, &len);
    if (!len) {
      ++p;
      continue;
    }
    m += PutUnits(v, out ? out + m : nullptr);
    p += len;
  }
  return m;
}

int64_t DecodeUtf32Values(const uint32_t* v, int64_t n, ZIAUnit* out) {
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t c = Utf32Kept(v[i]);
    if (c >= 0) m += PutUnits(uint32_t(c), out ? out + m : nullptr);
  }
  return m;
}

// The decoders: count, push the char row above the argument, fill it, remove the argument.
template <int64_t Width, typename T>
int DecodeRow(ZIAContext* ctx, int64_t nIn, int64_t (*decode)(const T*, int64_t, ZIAUnit*)) {
  void* data = nullptr;
  int64_t n = 0;
  if (nIn != 1) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = IntsAt(ctx, 0, Width, &data, &n)) return code;
  const int64_t m = decode(static_cast<const T*>(data), n, nullptr);
  ZIAUnit* out = nullptr;
  if (int code = ZIA_PushCharString(ctx, m, &out)) return code;
  IntsAt(ctx, 1, Width, &data, &n);  // cannot fail: checked above, and the push moved nothing below it
  decode(static_cast<const T*>(data), n, out);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

}  // namespace

int XF_Utf8Decode(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  return DecodeRow<1, uint8_t>(ctx, nIn, &DecodeUtf8Bytes);
}

int XF_Utf32Decode(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  return DecodeRow<4, uint32_t>(ctx, nIn, &DecodeUtf32Values);
}

int XF_UnicodeClass(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn != 1) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_CheckArgTypes(ctx, 1, "s")) return code;
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(ctx, 0, &units, &n)) return code;
  const char* name = ZIAUnicodeCategoryName(ZIAUnicodeCategory(units[0]));
  if (int code = ZIA_PushString(ctx, 2, name)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_UnicodeChangeCase(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  if (nIn != 1) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_CheckArgTypes(ctx, 1, "S")) return code;
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(ctx, 0, &units, &n)) return code;
  const bool toUpper = reinterpret_cast<uintptr_t>(param) == 'u';
  for (int64_t i = 0; i < n; ++i) units[i] = ZIAUnicodeChangeCase(units[i], toUpper);
  return ZIA_OK;
}
