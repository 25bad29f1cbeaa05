#include "figures/tv_text_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_options.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"
#include "markup/tex_mathml.h"

namespace {

constexpr int64_t kSubplotStartDoubles = TV_EL_HEADER_DOUBLES + 1;

// Exactly count doubles fit after the write position, the subplot start included when the list is empty.
bool Fits(const TVCommandTarget* t, int64_t count) {
  const int64_t position = *t->position;
  return TVPlotRoom(position, t->capacity, TVRoomAdd(position == 0 ? kSubplotStartDoubles : 0, count));
}

// Stored ids are integers.
// A named argument read as a real or a truth value, when there is one.
int PopNamedReal(ZIAContext* ctx, int64_t* n, const char* name, double* value) {
  const int64_t key = ZIA_FindKey(ctx, name, int64_t(std::strlen(name)));
  if (key == 0 || ZIA_FindNamedArgument(ctx, *n, key) < 0) return 0;
  return ZIA_PopRealNamedArgument(ctx, n, key, value);
}
int PopNamedTruth(ZIAContext* ctx, int64_t* n, const char* name, uint8_t* truth) {
  const int64_t key = ZIA_FindKey(ctx, name, int64_t(std::strlen(name)));
  if (key == 0 || ZIA_FindNamedArgument(ctx, *n, key) < 0) return 0;
  return ZIA_PopBooleanNamedArgument(ctx, n, key, truth);
}

// --- Bars -------------------------------------------------------------------------------------------------

enum class BarKind { kGrouped, kStacked, kInterval };

constexpr double kDefaultBarWidth = 0.8;
constexpr double kDefaultGroupWidth = 0.8;
// Bar element payload after the short style: flags, width, count.
constexpr int64_t kBarFixedDoubles = TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES + 3;
constexpr int64_t kBarFlagHorizontal = 1;
constexpr int64_t kBarFlagBases = 2;

// The bar kind string: its first letter, in either case; empty means grouped; 109 for anything else.
int DecodeBarKind(ZIAContext* ctx, int64_t depth, BarKind* kind) {
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &length)) return code;
  *kind = BarKind::kGrouped;
  if (length == 0) return 0;
  switch (units[0]) {
    case 'g': case 'G': *kind = BarKind::kGrouped; return 0;
    case 's': case 'S': *kind = BarKind::kStacked; return 0;
    case 'i': case 'I': *kind = BarKind::kInterval; return 0;
    default: return ZIA_ERR_UNKNOWN_OPT;
  }
}

// Smallest and largest value, NaN and infinities passed over; both NaN when there is none.
void Range(const double* v, int64_t count, double* lo, double* hi) {
  *lo = NAN, *hi = NAN;
  for (int64_t i = 0; i < count; ++i) {
    if (std::isinf(v[i])) continue;
    *lo = std::fmin(*lo, v[i]);
    *hi = std::fmax(*hi, v[i]);
  }
}

// --- Text -------------------------------------------------------------------------------------------------

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Justification letters, in either case: left 1, right 2, top 4, bottom 8, centre 0; at most two of them.
int JustificationBits(ZIAContext* ctx, int64_t depth, int64_t* bits) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, depth, &units, &length)) return code;
  if (length > 2) return ZIA_ERR_WRONG_TYPE;
  *bits = 0;
  for (int64_t i = 0; i < length; ++i) {
    switch (units[i]) {
      case 'l': case 'L': *bits |= 1; break;
      case 'r': case 'R': *bits |= 2; break;
      case 't': case 'T': *bits |= 4; break;
      case 'b': case 'B': *bits |= 8; break;
      case 'c': case 'C': break;
      default: return ZIA_ERR_WRONG_TYPE;
    }
  }
  return 0;
}

constexpr int32_t kConverterWriteNoRoom = 32;
constexpr int64_t kConverterLeastWords = 256;

int ThrowTex(ZIAContext* ctx, const char* message) {
  static const char kIdentifier[] = "tex:mathml";
  return ZIA_ThrowError(ctx, kIdentifier, int64_t(sizeof kIdentifier - 1), message, int64_t(std::strlen(message)));
}

// TeX to MathML in the free part of the data stack; *mathml points there, valid until the next push. A work
// area too small for the converter is a lack of room on the data stack, which the host can mend.
int TexToMathML(ZIAContext* ctx, const char* tex, int64_t length, const char** mathml, int64_t* outLength) {
  if (length > INT32_MAX) return ThrowTex(ctx, "Cannot convert from TeX to MathML");
  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &area);
  const int64_t words = std::min<int64_t>(freeBytes / 4, INT32_MAX);
  if (!area || words < kConverterLeastWords) return ZIA_ERR_DATA_OVERFLOW;
  auto* work = static_cast<uint32_t*>(area);
  const int32_t code = STPParse(tex, int32_t(length), STPGetSourceCharUtf8, STPWriteMathML, nullptr, STP_DISPLAY,
                                work, int32_t(words));
  if (code == kConverterWriteNoRoom) return ZIA_ERR_DATA_OVERFLOW;
  if (code != 0) return ThrowTex(ctx, "Cannot convert from TeX to MathML");
  const char* text = nullptr;
  int32_t n = 0;
  if (STPGetUtf8(work, &text, &n) != 0 || !text || n < 0)
    return ThrowTex(ctx, "Cannot get MathML from TeX conversion");
  *mathml = text;
  *outLength = n;
  return 0;
}

int Bars(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool horizontal) {
  int64_t n = nIn;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  const int64_t nAll = n;  // every argument stays on the stack until the command succeeds
  auto depth = [nAll](int64_t k) { return nAll - 1 - k; };
  // After three arguments a plain matrix at the end is the id.
  if (n >= 4 && ZIA_IsMatrix(ctx, 0)) {
    if (ZIA_GetReal(ctx, 0, &id) != 0) return ZIA_ERR_WRONG_TYPE;
    --n;
  }
  // The first string or style ends the data: a bar kind (then perhaps a style) or the style itself.
  int64_t nData = n;
  for (int64_t k = 0; k < n; ++k) {
    if (TVIsStyleArg(ctx, depth(k))) {
      nData = k;
      break;
    }
  }
  if (nData < 1 || nData > 3) return ZIA_ERR_BAD_ARG;
  BarKind kind = BarKind::kGrouped;
  int64_t styleAt = -1;
  if (nData < n) {
    if (ZIA_IsCharArray(ctx, depth(nData))) {
      if (int code = DecodeBarKind(ctx, depth(nData), &kind)) return code;
      if (nData + 1 < n) styleAt = nData + 1;
      if (nData + 2 < n) return ZIA_ERR_BAD_ARG;
    } else {
      styleAt = nData;
      if (nData + 1 < n) return ZIA_ERR_BAD_ARG;
    }
  }
  // Styles decode without an outline. A style with no line fills its bars (else they would not show), in its
  // line colour when it gives one, else in the colour cycle below.
  TVStyle_struct base;
  TVInitStyle(&base);
  base.lineStyle = 0;
  TVStyle_struct* records = nullptr;
  int64_t styleCount = 0;
  if (styleAt >= 0)
    if (int code = TVDecodeStyleArg(ctx, depth(styleAt), &base, &records, &styleCount)) return code;
  for (int64_t k = 0; k < styleCount; ++k) {
    TVStyle_struct& r = records[k];
    if (r.lineStyle != 0 && r.lineStyle != ' ') continue;
    r.flags |= TV_STYLE_FILL;
    if (!(r.flags & TV_STYLE_DEFAULT_COLOR)) r.fillColor = r.lineColor;
  }

  TVMatrixArg x, y, w;
  const bool hasX = nData >= 2;
  if (int code = TVGetMatrixArg(ctx, depth(hasX ? 1 : 0), &y)) return code;
  if (hasX)
    if (int code = TVGetMatrixArg(ctx, depth(0), &x)) return code;
  if (nData == 3)
    if (int code = TVGetMatrixArg(ctx, depth(2), &w)) return code;
  double width = kDefaultBarWidth, group = kDefaultGroupWidth;
  const int64_t widths = w.rows * w.cols;
  if (widths > 2) return ZIA_ERR_BAD_SIZE;
  if (widths >= 1) width = w.re[0];
  if (widths == 2) group = w.re[1];
  const bool interval = kind == BarKind::kInterval, stacked = kind == BarKind::kStacked;
  if (interval && y.rows % 2 != 0) return ZIA_ERR_BAD_SIZE;
  const int64_t bars = y.cols;
  const int64_t series = bars > 0 ? (interval ? y.rows / 2 : y.rows) : 0;
  const bool xGiven = hasX && x.rows * x.cols > 0;
  if (xGiven && (x.cols != bars || (x.rows != 1 && x.rows != series))) return ZIA_ERR_INCOMP_SIZE;

  // Offsets along the category axis: A is the spacing of the positions; grouped series share the group
  // width, stacked ones stand on each other.
  const double spacingA = xGiven && x.cols > 1 ? x.re[1] - x.re[0] : 1;
  double barWidth = width * spacingA, first = 0, step = 0;
  if (!stacked && series >= 2) {
    step = spacingA * group / (double(series - 1) + width);
    barWidth = width * step;
    first = barWidth * 0.5 - group * 0.5 * spacingA;
  }

  const int64_t valueRows = interval ? 2 : 1;
  const int64_t each = TVRoomAdd(kBarFixedDoubles, TVRoomMul(bars, 1 + valueRows));
  int64_t position = *t->position;
  if (TVRoomAdd(position, TVRoomMul(series, TVRoomAdd(TVRoomMul(3, bars), 7))) >= t->capacity ||
      !Fits(t, TVRoomMul(series, each)))
    return TV_ERR_PLOT_OVERFLOW;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;

  // Series r goes to slot r, or for stacked bars to slot series - 1 - r so that the tallest stack is drawn
  // first; a stack's values add the previous row's stored values to its own.
  const int64_t start = position;
  auto slot = [&](int64_t r) { return start + (stacked ? series - 1 - r : r) * each; };
  auto valuesOf = [&](int64_t r) { return t->list + slot(r) + kBarFixedDoubles + bars; };
  for (int64_t r = 0; r < series; ++r) {
    TVStyle_struct style;
    if (styleCount > 0) {
      style = records[r % styleCount];
    } else {
      TVInitStyle(&style);
      style.lineStyle = 0;
      style.flags |= TV_STYLE_FILL;
    }
    if (styleCount <= 1 && (style.flags & TV_STYLE_DEFAULT_COLOR)) {
      style.flags = uint8_t(style.flags & ~TV_STYLE_DEFAULT_COLOR);
      style.lineColor = style.fillColor = colorList[r % 7];
    }
    const int64_t at = slot(r);
    TVPutElementHeader(t->list, at, TV_EL_BARS, TVElementId(id), interval ? 2 * r + 1 : r + 1,
                       each - TV_EL_HEADER_DOUBLES);
    TVSetStyleInPlotData(t->list, at, &style, true);
    double* p = t->list + at + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
    p[0] = double((horizontal ? kBarFlagHorizontal : 0) | (interval ? kBarFlagBases : 0));
    p[1] = barWidth;
    p[2] = double(bars);
    double* positions = p + 3;
    double* values = positions + bars;
    const double offset = first + double(r) * step;
    const double* xRow = xGiven ? x.re + (x.rows == 1 ? 0 : r) * bars : nullptr;
    for (int64_t j = 0; j < bars; ++j) positions[j] = (xRow ? xRow[j] : double(j + 1)) + offset;
    if (interval) {
      std::copy(y.re + (2 * r + 1) * bars, y.re + (2 * r + 2) * bars, values);
      std::copy(y.re + 2 * r * bars, y.re + (2 * r + 1) * bars, values + bars);
    } else {
      const double* row = y.re + r * bars;
      const double* below = stacked && r > 0 ? valuesOf(r - 1) : nullptr;
      for (int64_t j = 0; j < bars; ++j) values[j] = below ? below[j] + row[j] : row[j];
    }
  }
  *t->position = start + series * each;

  if (series > 0) {
    for (int64_t r = 0; r < series; ++r) {
      const double* values = valuesOf(r);
      TVExpandLimits(t->scale, horizontal ? values : nullptr, horizontal ? nullptr : values, nullptr,
                     bars * valueRows);
    }
    if (!interval) TVExpandLimitsToOrigin(t->scale, horizontal, !horizontal, false);
    double lo = 1, hi = double(bars);
    if (xGiven) Range(x.re, x.rows * x.cols, &lo, &hi);
    const double along[2] = {first - barWidth / 2 + lo, double(series - 1) * step + first + barWidth / 2 + hi};
    TVExpandLimits(t->scale, horizontal ? nullptr : along, horizontal ? along : nullptr, nullptr, 2);
  }
  return ZIA_RemoveObjects(ctx, 0, nAll);
}

int Texts(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool math) {
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  double id = -1;
  if (int code = PopNamedReal(ctx, &n, "id", &id)) return code;
  uint8_t debug = 0;
  if (math)
    if (int code = PopNamedTruth(ctx, &n, "debug", &debug)) return code;
  // Named font options become a font structure before the named arguments, or join the one given there.
  if (int code = ZIACollectOptFromNamedArgs(ctx, &n, -3, true, fontOptTable)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  const int64_t nAll = n;  // every argument stays on the stack until the command succeeds
  auto depth = [nAll](int64_t k) { return nAll - 1 - k; };

  // The text: the third argument (the first of fewer), else the fourth, and then the position is 3-D.
  int64_t textAt = n < 3 ? 0 : 2;
  bool is3d = false;
  if (!ZIA_IsCharArray(ctx, depth(textAt)) && n > 3) textAt = 3, is3d = true;
  if (!ZIA_IsCharArray(ctx, depth(textAt))) return ZIA_ERR_WRONG_TYPE;
  TVFont_struct font{};
  const bool hasFont = n > 1 && ZIA_IsStruct(ctx, 0);
  if (hasFont) {
    if (int code = TVDecodeFontStruct(ctx, 0, &font)) return code;
    --n;
  } else {
    font.color = kTVColorBlack;
  }
  // Positional forms: s; x, y, s [, j]; x, y, z, s [, j].
  if (n == 2 || n > textAt + 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (n == 1 && math) return ZIA_ERR_TOO_FEW_INPUTS;
  int64_t justification = 0;
  if (n == textAt + 2)
    if (int code = JustificationBits(ctx, depth(textAt + 1), &justification)) return code;
  double xyz[3] = {0, 0, 0};
  if (n > 1)
    for (int64_t k = 0; k < (is3d ? 3 : 2); ++k)
      if (int code = ZIA_GetReal(ctx, depth(k), &xyz[k])) return code;

  char* bytes = nullptr;
  int64_t nBytes = 0;
  if (int code = ZIA_ConvertStringToBytes(ctx, depth(textAt), false, &bytes, &nBytes)) return code;
  const char* text = bytes;
  int64_t textBytes = nBytes;
  if (math) {
    int64_t i = 0;
    while (i < nBytes && IsWhite(bytes[i])) ++i;
    if (i < nBytes && bytes[i] == '$')
      if (int code = TexToMathML(ctx, bytes + i, nBytes - i, &text, &textBytes)) return code;
  }

  // Room: the set-font element, the text element and the restore-font element, all or nothing.
  const bool fontPair = hasFont && !math;
  const int64_t nameBytes = int64_t(strnlen(font.name, sizeof font.name - 1));
  const int64_t setFont = fontPair ? TV_EL_HEADER_DOUBLES + 3 + TVFontNameDoubles(nameBytes) : 0;
  const int64_t restoreFont = fontPair ? int64_t(TV_EL_HEADER_DOUBLES) : 0;
  const int64_t lead = n == 1 ? 0 : (math ? 7 : 4);  // payload doubles before the byte count
  const int64_t textElement = TVRoomAdd(TV_EL_HEADER_DOUBLES + lead + 1, TVTextDoubles(textBytes));
  int64_t position = *t->position;
  const int64_t countAt = (position == 0 ? kSubplotStartDoubles : position) + setFont + TV_EL_HEADER_DOUBLES + lead;
  if (textBytes >= TVRoomMul(t->capacity - countAt, 8) - 80 ||
      !Fits(t, TVRoomAdd(TVRoomAdd(setFont, textElement), restoreFont)))
    return TV_ERR_PLOT_OVERFLOW;
  if (int code = TVStartListIfEmpty(t->list, t->capacity, &position, t->scale)) return code;

  if (fontPair) {
    TVPutElementHeader(t->list, position, TV_EL_SET_FONT, -1, -1, setFont - TV_EL_HEADER_DOUBLES);
    double* p = t->list + position + TV_EL_HEADER_DOUBLES;
    p[0] = font.size;
    p[1] = double(font.flags);
    p[2] = TVColorDouble(font.color);
    TVPackText(p + 3, font.name, nameBytes + 1);
    position += setFont;
  }
  int64_t kind = TV_EL_PANEL_TEXT;
  if (n > 1) kind = math ? (is3d ? TV_EL_MATH3 : TV_EL_MATH) : (is3d ? TV_EL_TEXT3 : TV_EL_TEXT);
  TVPutElementHeader(t->list, position, kind, TVElementId(id), -1, textElement - TV_EL_HEADER_DOUBLES);
  double* p = t->list + position + TV_EL_HEADER_DOUBLES;
  if (n > 1) {
    p[0] = xyz[0], p[1] = xyz[1], p[2] = xyz[2];
    p[3] = double(justification);
    if (math) {
      p[4] = font.size;
      p[5] = TVColorDouble(font.color);
      p[6] = debug ? 1 : 0;
    }
  }
  p[lead] = double(textBytes);
  TVPackText(p + lead + 1, text, textBytes);
  position += textElement;
  if (fontPair) {
    TVPutElementHeader(t->list, position, TV_EL_RESTORE_FONT, -1, -1, 0);
    position += restoreFont;
  }
  *t->position = position;

  if (n > 1) {
    TVExpandLimits(t->scale, &xyz[0], &xyz[1], is3d ? &xyz[2] : nullptr, 1);
    if (is3d) TVSet3dMode(t->scale, true);
  }
  return ZIA_RemoveObjects(ctx, 0, nAll);
}

}  // namespace

int TVRunOnArgumentCopies(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool flag,
                          TVCommandWorker worker) {
  if (nIn < 0 || ZIA_DESC_WORDS * nIn > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  if (int code = ZIA_PickObjects(ctx, 0, nIn)) return code;
  if (int code = worker(ctx, nIn, t, flag)) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  }
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

int TVXF_Bar(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool horizontal) {
  return TVRunOnArgumentCopies(ctx, nIn, t, horizontal, Bars);
}

int TVXF_Text(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool math) {
  return TVRunOnArgumentCopies(ctx, nIn, t, math, Texts);
}
