#include "figures/tv_control_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/ziu.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

namespace {

// The room tests of the commands: position + count must stay below the capacity. An element is written only
// when it also fits exactly (TVPlotRoom), whatever the estimate says.
bool Below(const TVCommandTarget* t, int64_t position, int64_t count) {
  return TVRoomAdd(position, count) < t->capacity;
}

// An element whose size a number sets (a field width, a tab width) larger than this is refused rather than
// answered with 10001, which would make the runtime grow the memory without end.
constexpr int64_t kMaxElementDoubles = int64_t(1) << 27;

// Stored ids are integers; a control without one (negative) is shown disabled.
// Element slots of the payloads, from the payload's first double.
constexpr int64_t kSliderFixed = 8;   // minimum, maximum, placement, 4 layout slots, thumb count
constexpr int64_t kButtonsFixed = 6;  // value, pressed, 3 layout slots, colour count
constexpr int64_t kPopupFixed = 14;   // selected, highlighted, items, title bytes, item bytes, 8 layout slots, colour
constexpr int64_t kFieldFixed = 10;   // 4 layout slots, placement, value, colour, base, capacity, byte count

// The id: given by name, else the argument at idPosition (1-based) when exactly that many positional
// arguments are given; with positionalWins that argument is the id even when one was named. Named
// arguments end up above the positional ones.
int TakeId(ZIAContext* ctx, int64_t* n, int64_t idPosition, bool positionalWins, double* id) {
  *id = -1;
  bool named = false;
  const int64_t key = ZIA_FindKey(ctx, "id", 2);
  if (key != 0 && ZIA_FindNamedArgument(ctx, *n, key) >= 0) {
    if (int code = ZIA_PopRealNamedArgument(ctx, n, key, id)) return code;
    named = true;
  }
  const int64_t pairs = ZIA_BringNamedArgumentsToTop(ctx, *n);
  if (*n - 2 * pairs != idPosition || (named && !positionalWins)) return 0;
  if (ZIA_GetReal(ctx, 2 * pairs, id) != 0) return ZIA_ERR_WRONG_TYPE;
  ZIA_RemoveObjects(ctx, 2 * pairs, 1);
  --*n;
  return 0;
}

// After the id (and a slider's plot options): no named argument may be left, nor more positions than the
// command has, nor fewer than it needs.
int CheckCounts(ZIAContext* ctx, int64_t n, int64_t least, int64_t most) {
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n > most) return ZIA_ERR_TOO_MANY_INPUTS;
  if (n < least) return ZIA_ERR_TOO_FEW_INPUTS;
  return 0;
}


// A real double matrix argument.
struct Matrix {
  int64_t rows = 0, cols = 0;
  const double* re = nullptr;
};

int GetRealMatrix(ZIAContext* ctx, int64_t depth, Matrix* m) {
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &m->rows, &m->cols, &re, &im) != 0 || im) return ZIA_ERR_WRONG_TYPE;
  m->re = re;
  return 0;
}

// The bytes of an argument already converted to a uint8 row.
bool GetBytes(ZIAContext* ctx, int64_t depth, const char** bytes, int64_t* length) {
  int64_t width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, length, &width, &isUnsigned, &data) != 0 || width != 1)
    return false;
  *bytes = static_cast<const char*>(data);
  return true;
}

// The labels of sliders and text fields: control k takes the bytes up to the next tab or newline, which is
// skipped; a running column, 0 at the start, grows by 2 after a tab and returns to 0 after a newline or the
// end of the label.
struct LabelParts {
  const char* bytes;
  int64_t length;
  int64_t at = 0;
  int64_t column = 0;
};
struct LabelPart {
  const char* bytes;
  int64_t length;
  bool tab;        // the part ended with a tab
  int64_t column;  // the running column before the part
};

LabelPart NextPart(LabelParts* parts) {
  LabelPart part{parts->bytes + parts->at, 0, false, parts->column};
  while (parts->at < parts->length && parts->bytes[parts->at] != '\t' && parts->bytes[parts->at] != '\n') {
    ++parts->at;
    ++part.length;
  }
  if (parts->at < parts->length) part.tab = parts->bytes[parts->at++] == '\t';
  parts->column = part.tab ? parts->column + 2 : 0;
  return part;
}

// Lines of a button label: the bytes up to the next newline, which is skipped; false once the label is used.
bool NextLine(const char* bytes, int64_t length, int64_t* at, const char** line, int64_t* lineLength) {
  if (*at >= length) return false;
  *line = bytes + *at;
  const void* nl = std::memchr(*line, '\n', size_t(length - *at));
  *lineLength = nl ? static_cast<const char*>(nl) - *line : length - *at;
  *at += *lineLength + (nl ? 1 : 0);
  return true;
}

int64_t CountLines(const char* bytes, int64_t length) {
  int64_t at = 0, count = 0, lineLength = 0;
  const char* line = nullptr;
  while (NextLine(bytes, length, &at, &line, &lineLength)) ++count;
  return count;
}

// The text area of an element: nBytes bytes from the payload double `from`, the last double padded with 0.
char* TextArea(double* from, int64_t nBytes) {
  const int64_t nDoubles = TVTextDoubles(nBytes);
  if (nDoubles > 0) std::memset(from, 0, size_t(nDoubles) * 8);
  return reinterpret_cast<char*>(from);
}

// A style string for the colours of buttons and pop-up menus: its elements decoded over the initial record.
struct StyleText {
  const char* text = "";
  int64_t length = 0;
  int64_t count = 0;
};

int ReadStyleText(ZIAContext* ctx, int64_t depth, StyleText* style) {
  char* text = nullptr;
  if (int code = ZIA_ConvertStringInPlace(ctx, depth, &text, &style->length)) return code;
  style->text = text;
  return TVCountStyles(style->text, style->length, &style->count);
}

int StyleColor(const StyleText& style, int64_t k, const TVStyle_struct* defaults, double* color) {
  TVStyle_struct record;
  if (int code = TVDecodeStyle(style.text, style.length, k, defaults, &record)) return code;
  *color = TVControlColor(record);
  return 0;
}

// Every colour of a button row, checked before anything is written.
int CheckStyleColors(const StyleText& style) {
  double color;
  for (int64_t j = 0; j < style.count; ++j)
    if (int code = StyleColor(style, j, nullptr, &color)) return code;
  return 0;
}

// Writes a row of buttons (kinds 71 to 73) at the position.
void PutButtons(const TVCommandTarget* t, int64_t* position, int64_t kind, int64_t id, int64_t nb, double value,
                const StyleText& style, const char* line, int64_t lineLength) {
  const int64_t at = *position;
  const int64_t c = style.count;
  const int64_t n = kButtonsFixed + c + 1 + TVTextDoubles(lineLength);
  TVPutElementHeader(t->list, at, kind, id, nb, n);
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  p[0] = value;
  std::fill(p + 1, p + 5, 0.0);
  p[5] = double(c);
  for (int64_t j = 0; j < c; ++j) StyleColor(style, j, nullptr, &p[kButtonsFixed + j]);
  p[kButtonsFixed + c] = double(lineLength);
  TVPackText(p + kButtonsFixed + c + 1, line, lineLength);
  *position = at + TV_EL_HEADER_DOUBLES + n;
}

// The start of button and pushbutton: class objects refused, the id taken, the counts checked, the label
// (the deepest argument, so that later conversions leave it in place) turned into bytes.
int ButtonsPrologue(ZIAContext* ctx, int64_t* n, int64_t idPosition, int64_t least, int64_t most, double* id,
                    char** label, int64_t* labelBytes) {
  if (int code = ZIA_CheckArgTypes(ctx, *n, nullptr)) return code;
  if (int code = TakeId(ctx, n, idPosition, false, id)) return code;
  if (int code = CheckCounts(ctx, *n, least, most)) return code;
  return ZIA_ConvertStringToBytes(ctx, TVArgDepth(*n, 0), false, label, labelBytes);
}

// The subplot start when nothing has been written yet.
int StartList(const TVCommandTarget* t, int64_t* position) {
  if (int code = TVStartListIfEmpty(t->list, t->capacity, position, t->scale)) return code;
  *t->position = *position;
  return 0;
}

// One conversion of a text-field format: '%', an optional width, an optional '.' and precision, a letter.
struct Conversion {
  char letter;
  int width;
  int precision;
};

int ReadNumber(const char* text, int64_t length, int64_t* at) {
  int64_t value = 0;
  while (*at < length && text[*at] >= '0' && text[*at] <= '9') {
    value = std::min<int64_t>(value * 10 + (text[*at] - '0'), INT32_MAX);
    ++*at;
  }
  return int(value);
}

// Reads the conversion at *at (going back to the start of the format at its end) and moves past it; 109
// when the format holds no conversion there or a letter the field does not take.
int NextConversion(const char* format, int64_t length, int64_t* at, bool numeric, Conversion* c) {
  if (length == 0) {
    *c = numeric ? Conversion{'g', 0, 4} : Conversion{'s', 32, 4};
    return 0;
  }
  if (*at >= length) *at = 0;
  int64_t i = *at;
  if (format[i++] != '%') return ZIA_ERR_UNKNOWN_OPT;
  const int64_t widthAt = i;
  c->width = ReadNumber(format, length, &i);
  if (i == widthAt && !numeric) c->width = 32;
  c->precision = 4;
  if (i < length && format[i] == '.') {
    ++i;
    c->precision = ReadNumber(format, length, &i);
  }
  if (i >= length) return ZIA_ERR_UNKNOWN_OPT;
  c->letter = format[i++];
  const char* letters = numeric ? "EFGKXdefgkox" : "sc";
  if (!std::strchr(letters, c->letter)) return ZIA_ERR_UNKNOWN_OPT;
  *at = i;
  return 0;
}

}  // namespace

double TVControlColor(const TVStyle_struct& style) {
  return (style.flags & TV_STYLE_DEFAULT_COLOR) ? TV_DEFAULT_COLOR_DOUBLE : TVUserColorDouble(style.lineColor);
}

int TVXF_Slider(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  if (int code = TakeId(ctx, &n, 6, true, &id)) return code;
  if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
  if (int code = CheckCounts(ctx, n, 3, 5)) return code;

  // Positions: label, value, minmax, then the scale and the style; a lone fourth argument is the style when
  // it is a structure.
  int64_t scaleDepth = -1, styleDepth = -1;
  if (n == 5) {
    scaleDepth = 1, styleDepth = 0;
  } else if (n == 4) {
    (ZIA_IsStruct(ctx, 0) ? styleDepth : scaleDepth) = 0;
  }
  char* label = nullptr;
  int64_t labelBytes = 0;
  if (int code = ZIA_ConvertStringToBytes(ctx, TVArgDepth(n, 0), false, &label, &labelBytes)) return code;
  char* scale = nullptr;
  int64_t scaleLength = 0;
  if (scaleDepth >= 0)
    if (int code = ZIA_ConvertStringInPlace(ctx, scaleDepth, &scale, &scaleLength)) return code;
  TVStyle_struct* styles = nullptr;
  int64_t styleCount = 0;
  if (styleDepth >= 0)
    if (int code = TVDecodeStyleArg(ctx, styleDepth, nullptr, &styles, &styleCount)) return code;

  Matrix minmax, value;
  if (int code = GetRealMatrix(ctx, TVArgDepth(n, 2), &minmax)) return code;
  if (minmax.rows == 0 || minmax.cols == 0) return ZIA_RemoveObjects(ctx, 0, n);
  if (minmax.cols != 2) return ZIA_ERR_BAD_SIZE;
  if (int code = GetRealMatrix(ctx, TVArgDepth(n, 1), &value)) return code;
  if (value.rows != minmax.rows && minmax.rows != 1) return ZIA_ERR_INCOMP_SIZE;
  if (value.rows == 0) return ZIA_RemoveObjects(ctx, 0, n);

  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;
  const int64_t thumbs = value.cols;
  LabelParts parts{label, labelBytes};
  int64_t total = 0;
  for (int64_t k = 0; k < value.rows; ++k)
    total = TVRoomAdd(total, TVRoomAdd(TV_EL_HEADER_DOUBLES + kSliderFixed + 1 + TVRoomMul(2, thumbs),
                           TVTextDoubles(NextPart(&parts).length)));
  if (!TVPlotRoom(position, t->capacity, total)) return TV_ERR_PLOT_OVERFLOW;

  parts = LabelParts{label, labelBytes};
  for (int64_t k = 0; k < value.rows; ++k) {
    const LabelPart part = NextPart(&parts);
    const double placement = part.column > 0 ? double(part.column) : part.tab ? 0.0 : -1.0;
    const char s = scaleLength > 0 ? scale[k % scaleLength] : 0;
    const int64_t at = position;
    const int64_t nPayload = kSliderFixed + 2 * thumbs + 1 + TVTextDoubles(part.length);
    TVPutElementHeader(t->list, at, s == 'l' || s == 'L' ? TV_EL_LOG_SLIDER : TV_EL_SLIDER, TVElementId(id), k + 1,
                       nPayload);
    double* p = t->list + at + TV_EL_HEADER_DOUBLES;
    const double* range = minmax.re + (minmax.rows == 1 ? 0 : 2 * k);
    p[0] = range[0];
    p[1] = range[1];
    p[2] = placement;
    std::fill(p + 3, p + 7, 0.0);
    p[7] = double(thumbs);
    std::copy(value.re + k * thumbs, value.re + (k + 1) * thumbs, p + kSliderFixed);
    // Thumb colours take the line colour whatever the default-colour flag says.
    for (int64_t i = 0; i < thumbs; ++i)
      p[kSliderFixed + thumbs + i] =
          styleCount > 0 ? TVUserColorDouble(styles[i % styleCount].lineColor) : TV_DEFAULT_COLOR_DOUBLE;
    p[kSliderFixed + 2 * thumbs] = double(part.length);
    TVPackText(p + kSliderFixed + 2 * thumbs + 1, part.bytes, part.length);
    position = at + TV_EL_HEADER_DOUBLES + nPayload;
    *t->position = position;
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_Button(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  char* label = nullptr;
  int64_t labelBytes = 0;
  if (int code = ButtonsPrologue(ctx, &n, 5, 2, 4, &id, &label, &labelBytes)) return code;
  uint8_t changed = 0;
  if (int code = ZIA_NumToFloat(ctx, TVArgDepth(n, 1), false, &changed)) return code;
  Matrix value;
  if (int code = GetRealMatrix(ctx, TVArgDepth(n, 1), &value)) return code;
  if (value.rows > 0 && value.cols != 1) return ZIA_ERR_BAD_SIZE;
  int64_t kind = TV_EL_PUSH_BUTTONS;
  if (n >= 3) {
    char* type = nullptr;
    int64_t typeLength = 0;
    if (int code = ZIA_ConvertStringInPlace(ctx, TVArgDepth(n, 2), &type, &typeLength)) return code;
    switch (typeLength > 0 ? type[0] : 'b') {
      case 'b': case 'B': kind = TV_EL_PUSH_BUTTONS; break;
      case 'c': case 'C': kind = TV_EL_CHECK_BOXES; break;
      case 'r': case 'R': kind = TV_EL_RADIO_BUTTONS; break;
      default: return ZIA_ERR_UNKNOWN_OPT;
    }
  }
  StyleText style;
  if (n >= 4)
    if (int code = ReadStyleText(ctx, 0, &style)) return code;
  if (int code = CheckStyleColors(style)) return code;

  // Check boxes and radio buttons: a row per value; push buttons: a row per value or per line, the more.
  const bool push = kind == TV_EL_PUSH_BUTTONS;
  const int64_t rows = push ? std::max(value.rows, CountLines(label, labelBytes)) : value.rows;
  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;
  if (!Below(t, position, TVRoomAdd(TVRoomMul(rows, TVRoomAdd(style.count, 15)), labelBytes / 8)))
    return TV_ERR_PLOT_OVERFLOW;
  int64_t at = 0, lineLength = 0, total = 0;
  const char* line = nullptr;
  for (int64_t k = 0; k < rows; ++k) {
    if (!NextLine(label, labelBytes, &at, &line, &lineLength)) lineLength = 0;
    total = TVRoomAdd(total, TV_EL_HEADER_DOUBLES + kButtonsFixed + 1 + style.count + TVTextDoubles(lineLength));
  }
  if (!TVPlotRoom(position, t->capacity, total)) return TV_ERR_PLOT_OVERFLOW;

  at = 0;
  for (int64_t k = 0; k < rows; ++k) {
    if (!NextLine(label, labelBytes, &at, &line, &lineLength)) line = label + labelBytes, lineLength = 0;
    PutButtons(t, &position, kind, TVElementId(id), k + 1, push ? 0.0 : value.re[k], style, line, lineLength);
    *t->position = position;
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_PushButton(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  char* label = nullptr;
  int64_t labelBytes = 0;
  if (int code = ButtonsPrologue(ctx, &n, 3, 1, 2, &id, &label, &labelBytes)) return code;
  StyleText style;
  if (n >= 2)
    if (int code = ReadStyleText(ctx, 0, &style)) return code;
  if (int code = CheckStyleColors(style)) return code;

  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;
  int64_t at = 0, lineLength = 0;
  const char* line = nullptr;
  for (int64_t nb = 1;; ++nb) {
    // The estimate counts the label bytes not used yet.
    if (at < labelBytes && !Below(t, position, TVRoomAdd(15 + style.count, (labelBytes - at) / 8)))
      return TV_ERR_PLOT_OVERFLOW;
    if (!NextLine(label, labelBytes, &at, &line, &lineLength)) break;
    if (!TVPlotRoom(position, t->capacity,
                    TV_EL_HEADER_DOUBLES + kButtonsFixed + 1 + style.count + TVTextDoubles(lineLength)))
      return TV_ERR_PLOT_OVERFLOW;
    PutButtons(t, &position, TV_EL_PUSH_BUTTONS, TVElementId(id), nb, 0, style, line, lineLength);
    *t->position = position;
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_PopupMenu(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  if (int code = ZIA_CheckArgTypes(ctx, n, "$Sli[Sr")) return code;
  if (int code = TakeId(ctx, &n, 5, false, &id)) return code;
  if (int code = CheckCounts(ctx, n, 3, 4)) return code;

  char* titleText = nullptr;
  int64_t titleBytes = 0;
  if (int code = ZIA_ConvertStringToBytes(ctx, TVArgDepth(n, 0), false, &titleText, &titleBytes)) return code;
  double selection = 0;
  if (int code = ZIA_GetReal(ctx, TVArgDepth(n, 2), &selection)) return code;
  StyleText style;
  if (n >= 4)
    if (int code = ReadStyleText(ctx, 0, &style)) return code;

  // The items, spread above the arguments: item j (from 0) at depth m - 1 - j; each becomes bytes.
  const int64_t base = ctx->descUsed;
  if (int code = ZIA_PickObjects(ctx, TVArgDepth(n, 1), 1)) return code;
  int64_t m = 0;
  int code = ZIA_ExplodeList(ctx, &m);
  int64_t itemBytes = 0;
  for (int64_t j = 0; code == 0 && j < m; ++j) {
    char* bytes = nullptr;
    int64_t length = 0;
    code = ZIA_ConvertStringToBytes(ctx, m - 1 - j, false, &bytes, &length);
    itemBytes = TVRoomAdd(itemBytes, TVRoomAdd(length, 1));
  }
  const int64_t spread = (ctx->descUsed - base) / ZIA_DESC_WORDS;
  auto fail = [&](int c) {
    ZIA_RemoveObjects(ctx, 0, spread);
    return c;
  };
  if (code) return fail(code);
  const double chosen = std::trunc(selection);
  if (!(chosen >= 1 && chosen <= double(m))) return fail(ZIA_ERR_INDEX_RANGE);

  int64_t position = *t->position;
  if (int stop = StartList(t, &position)) return fail(stop);
  if (!Below(t, position, 15 + titleBytes / 8)) return fail(TV_ERR_PLOT_OVERFLOW);
  double color = TV_DEFAULT_COLOR_DOUBLE;
  if (n >= 4)
    if (int stop = StyleColor(style, 0, nullptr, &color)) return fail(stop);
  // The estimate before each item counts the bytes after p[13] written so far with the item's own.
  int64_t written = titleBytes;
  const char* bytes = nullptr;
  int64_t length = 0;
  for (int64_t j = 0; j < m; ++j) {
    if (!GetBytes(ctx, m - 1 - j, &bytes, &length)) return fail(ZIA_ERR_WRONG_TYPE);
    if (!Below(t, position, 23 + TVRoomAdd(written, length) / 8)) return fail(TV_ERR_PLOT_OVERFLOW);
    written = TVRoomAdd(written, TVRoomAdd(length, 1));
  }
  const int64_t nPayload = TVRoomAdd(kPopupFixed, TVTextDoubles(TVRoomAdd(titleBytes, itemBytes)));
  if (!TVPlotRoom(position, t->capacity, TVRoomAdd(TV_EL_HEADER_DOUBLES, nPayload))) return fail(TV_ERR_PLOT_OVERFLOW);

  const int64_t at = position;
  TVPutElementHeader(t->list, at, TV_EL_POPUP_MENU, TVElementId(id), 0, nPayload);
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  p[0] = selection;
  p[1] = -1;
  p[2] = double(m);
  p[3] = double(titleBytes);
  p[4] = double(itemBytes);
  std::fill(p + 5, p + 13, 0.0);
  p[13] = color;
  char* text = TextArea(p + kPopupFixed, titleBytes + itemBytes);
  // The title was converted below the items, which did not move it.
  std::memcpy(text, titleText, size_t(titleBytes));
  int64_t offset = titleBytes;
  for (int64_t j = 0; j < m; ++j) {
    GetBytes(ctx, m - 1 - j, &bytes, &length);
    std::memcpy(text + offset, bytes, size_t(length));
    offset += length + 1;  // the NUL is already there
  }
  *t->position = at + TV_EL_HEADER_DOUBLES + nPayload;
  ZIA_RemoveObjects(ctx, 0, spread);
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_TextField(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  int64_t n = nIn;
  double id = -1;
  const bool numeric = ZIA_CheckArgTypes(ctx, n, "$SSa[Sr") == 0;
  if (!numeric)
    if (int code = ZIA_CheckArgTypes(ctx, n, "$SSS[Sr")) return code;
  if (int code = TakeId(ctx, &n, 5, false, &id)) return code;
  if (int code = CheckCounts(ctx, n, 3, 4)) return code;

  char* label = nullptr;
  int64_t labelBytes = 0;
  if (int code = ZIA_ConvertStringToBytes(ctx, TVArgDepth(n, 0), false, &label, &labelBytes)) return code;
  char* format = nullptr;
  int64_t formatLength = 0;
  if (int code = ZIA_ConvertStringInPlace(ctx, TVArgDepth(n, 1), &format, &formatLength)) return code;
  if (formatLength > 0 && format[0] != '%') return ZIA_ERR_UNKNOWN_OPT;
  const double* values = nullptr;
  char* text = nullptr;
  int64_t count = 1, textBytes = 0;
  if (numeric) {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS];
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, TVArgDepth(n, 2), &nDims, dims, &count, &re, &im) != 0 || im)
      return ZIA_ERR_WRONG_TYPE;
    values = re;
  } else if (int code = ZIA_ConvertStringToBytes(ctx, TVArgDepth(n, 2), false, &text, &textBytes)) {
    return code;
  }
  StyleText style;
  if (n >= 4) {
    char* styleText = nullptr;
    if (int code = ZIA_ConvertStringInPlace(ctx, 0, &styleText, &style.length)) return code;
    style.text = styleText;
  }
  TVStyle_struct defaults;
  if (t->styles) {
    defaults = t->styles->styles[TV_STYLE_DRAW];
  } else {
    TVInitStyle(&defaults);
  }

  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;
  LabelParts parts{label, labelBytes};
  int64_t formatAt = 0;
  for (int64_t k = 0; k < count; ++k) {
    if (!Below(t, position, 16 + (labelBytes - parts.at) / 8)) return TV_ERR_PLOT_OVERFLOW;
    Conversion c;
    if (int code = NextConversion(format, formatLength, &formatAt, numeric, &c)) return code;
    double color = 0;
    if (int code = StyleColor(style, k, &defaults, &color)) return code;
    const LabelPart part = NextPart(&parts);
    const int64_t o = part.length + 1;  // where the field text begins

    // The field text and its capacity; a number is formatted within o + 15 bytes counted from the label.
    char number[32];
    int64_t numberLength = 0;
    int64_t capacity = 0;
    if (numeric) {
      ZIUAppendNumber(number, &numberLength, c.precision, c.letter, 0, true, values[k], false, false, false, false,
                      15);
      capacity = c.width > 0 ? std::max<int64_t>(c.width, numberLength) : o + 15;
    } else {
      capacity = c.width > 0 ? std::max<int64_t>(c.width, textBytes) : textBytes + 10;
    }
    const int64_t stringBytes = TVRoomAdd(o, TVRoomAdd(capacity, 1));
    const int64_t nPayload = TVRoomAdd(kFieldFixed, TVTextDoubles(stringBytes));
    if (nPayload > kMaxElementDoubles) return ZIA_ERR_OBJ_TOO_LARGE;
    if (!Below(t, position, 16 + TVRoomAdd(o, capacity) / 8)) return TV_ERR_PLOT_OVERFLOW;
    if (!TVPlotRoom(position, t->capacity, TVRoomAdd(TV_EL_HEADER_DOUBLES, nPayload))) return TV_ERR_PLOT_OVERFLOW;

    const int64_t at = position;
    TVPutElementHeader(t->list, at, numeric ? TV_EL_NUMBER_FIELD : TV_EL_TEXT_FIELD, TVElementId(id), k + 1, nPayload);
    double* p = t->list + at + TV_EL_HEADER_DOUBLES;
    std::fill(p, p + 4, 0.0);
    p[4] = double(part.column);
    p[5] = numeric ? values[k] : 0;
    p[6] = color;
    p[7] = !numeric ? 0 : c.letter == 'x' || c.letter == 'X' ? 16 : c.letter == 'o' ? 8 : 10;
    p[8] = double(capacity);
    p[9] = double(stringBytes);
    char* bytes = TextArea(p + kFieldFixed, stringBytes);
    std::memcpy(bytes, part.bytes, size_t(part.length));
    int64_t end = o;
    if (numeric) {
      std::memcpy(bytes + o, number, size_t(numberLength));
    } else {
      ZIUAppendText(bytes, &end, text, textBytes, o + capacity + 1);
    }
    position = at + TV_EL_HEADER_DOUBLES + nPayload;
    *t->position = position;
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

int TVXF_SetTabs(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  if (nIn != 1) return nIn > 1 ? ZIA_ERR_TOO_MANY_INPUTS : ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, 1, nullptr)) return code;
  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;

  // The sample text: the string itself, or for each width w a field of w letters x ended by a tab.
  char* sample = nullptr;
  const double* widths = nullptr;
  int64_t stops = 0, sampleBytes = 0;
  auto letters = [](double w) { return w >= 1 ? int64_t(std::min(std::trunc(w), double(TV_ROOM_HUGE))) : int64_t(0); };
  if (ZIA_IsCharArray(ctx, 0)) {
    if (int code = ZIA_ConvertStringToBytes(ctx, 0, false, &sample, &sampleBytes)) return code;
    for (int64_t i = 0; i < sampleBytes; ++i) stops += sample[i] == '\t';
    if (sampleBytes > 0 && sample[sampleBytes - 1] != '\t') ++stops;
  } else {
    int64_t nDims = 0, dims[ZIA_MAX_DIMS];
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &stops, &re, &im) != 0 || im) return ZIA_ERR_WRONG_TYPE;
    widths = re;
    for (int64_t i = 0; i < stops; ++i) sampleBytes = TVRoomAdd(sampleBytes, TVRoomAdd(letters(widths[i]), 1));
  }
  const int64_t nPayload = TVRoomAdd(stops + 2, TVTextDoubles(sampleBytes));
  if (nPayload > kMaxElementDoubles) return ZIA_ERR_OBJ_TOO_LARGE;
  if (!Below(t, position, TVRoomAdd(nPayload, TV_EL_HEADER_DOUBLES))) return TV_ERR_PLOT_OVERFLOW;

  const int64_t at = position;
  TVPutElementHeader(t->list, at, TV_EL_TAB_STOPS, -1, -1, nPayload);
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  p[0] = double(stops);
  std::fill(p + 1, p + 1 + stops, 0.0);
  p[stops + 1] = double(sampleBytes);
  char* text = TextArea(p + stops + 2, sampleBytes);
  if (sample) {
    std::memcpy(text, sample, size_t(sampleBytes));
  } else {
    for (int64_t i = 0; i < stops; ++i) {
      const int64_t w = letters(widths[i]);
      std::memset(text, 'x', size_t(w));
      text[w] = '\t';
      text += w + 1;
    }
  }
  *t->position = at + TV_EL_HEADER_DOUBLES + nPayload;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int TVXF_VertControls(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t) {
  if (nIn != 1) return nIn > 1 ? ZIA_ERR_TOO_MANY_INPUTS : ZIA_ERR_TOO_FEW_INPUTS;
  uint8_t flag = 0;
  if (ZIA_IsCharArray(ctx, 0) || ZIA_GetBoolean(ctx, 0, &flag) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t position = *t->position;
  if (int code = StartList(t, &position)) return code;
  if (!TVPlotRoom(position, t->capacity, TV_EL_HEADER_DOUBLES + 1)) return TV_ERR_PLOT_OVERFLOW;
  TVPutElementHeader(t->list, position, TV_EL_VERT_CONTROLS, -1, -1, 1);
  t->list[position + TV_EL_HEADER_DOUBLES] = flag ? 1 : 0;
  *t->position = position + TV_EL_HEADER_DOUBLES + 1;
  return ZIA_RemoveObjects(ctx, 0, 1);
}
