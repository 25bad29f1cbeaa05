// The control panel: layout pass, row and column placement, the control drawers and the geometry written back.
#include "render/tv_render_panel.h"

#include "render/tv_layout.h"

#include <algorithm>
#include <cmath>

#include "render/tv_axes.h"
#include "render/tv_text.h"

namespace {

// Control shapes, in the order of the cached sizes (three values each: width, ascent, descent).
enum Shape : int { kLabel = 0, kCheck = 1, kRadio = 2, kPush = 3, kField = 4, kPopup = 5, kSlider = 6 };
constexpr int kShapeCount = 7;

// Geometry slots the hit test and the drag conversion read back (render/tv_hittest.cpp reads the same).
enum : int64_t {
  kSliderA0 = 3, kSliderA1 = 4, kSliderCentre = 5, kSliderHalf = 6,
  kButtonColumns = 2, kButtonTop = 3, kButtonBottom = 4,
  kPopupLeft = 5, kPopupRight = 6, kPopupTop = 7, kPopupBottom = 8,
  kPopupListLeft = 9, kPopupListRight = 10, kPopupListTop = 11, kPopupListBottom = 12,
  kFieldLeft = 0, kFieldRight = 1, kFieldTop = 2, kFieldBottom = 3,
};

constexpr int64_t kMaxThumbs = 10;
constexpr double kMinColumnWidth = 80;
constexpr double kMinFieldWidth = 10;
constexpr double kTabUnitsPerByte = 10;  // a tab field's width without drawMeasureText
constexpr double kItemUnitsPerByte = 8;  // a menu item's width without drawMeasureText, as the controls measure
constexpr double kBackspaceIndent = 30;  // font units added to a tab field that starts with a backspace
// Placements beyond this are treated as this column; no panel has that many.
constexpr int64_t kMaxPlacement = 4096;

double* Slots(const TVControlPanel* pn, const TVElementRef& ref) {
  return pn->list + ref.index + TV_EL_HEADER_DOUBLES;
}

int64_t Placement(double stored) {
  const int64_t c = TVListInt(stored);
  return c == INT64_MIN ? -1 : std::clamp<int64_t>(c, -1, kMaxPlacement);
}

bool IsPanelKind(int64_t kind) {
  return kind == TV_EL_PANEL_TEXT || (kind >= TV_EL_SLIDER && kind <= TV_EL_TAB_STOPS);
}

TVPanelRow RowOf(const TVControlPanel* pn, Shape shape) {
  const double* s = pn->sizes;
  return {std::fmax(s[3 * shape + 1], s[kTVControlSizeLabel + 1]),
          std::fmax(s[3 * shape + 2], s[kTVControlSizeLabel + 2])};
}
double Height(TVPanelRow row) { return row.above + row.below; }

// The direction in which rows follow each other along the layout axis.
double Advance(const TVControlPanel* pn) {
  if (pn->vertical) return 1;
  return pn->scale->window[2] > pn->scale->window[3] ? -1 : 1;
}
void NextRow(TVControlPanel* pn, TVPanelRow row) { pn->position += Advance(pn) * Height(row); }

bool YUp(const TVControlPanel* pn) { return pn->callbacks->yAxisUp != 0; }

// The centre line of a row that starts at the current position; an x in vertical mode.
double Centre(const TVControlPanel* pn, TVPanelRow row) {
  if (pn->vertical || !YUp(pn)) return pn->position + row.above;
  return pn->position - row.above;
}
// The row's extent across the layout axis, lower coordinate first.
void RowSpan(const TVControlPanel* pn, TVPanelRow row, double* top, double* bottom) {
  const double h = Height(row);
  *top = YUp(pn) ? pn->position - h : pn->position;
  *bottom = YUp(pn) ? pn->position : pn->position + h;
}

// The range columns run over: the drawable window's x0 to x1, or for sliders in vertical mode y1 to y0.
void ColumnRange(const TVControlPanel* pn, bool alongY, double* a0, double* a1) {
  const double* w = pn->scale->window;
  *a0 = alongY ? w[3] : w[0];
  *a1 = alongY ? w[2] : w[1];
}

void Place(TVControlPanel* pn) {
  if (pn->placed) return;
  pn->placed = true;
  InitControlsVerticalPosition(pn->vertical, pn->scale, pn->styles->plotmargin.fixedControlVPos != 0,
                               &pn->position, pn->extent);
}

bool MathLabels(const TVControlPanel* pn) { return (pn->scale->displayOptions & TV_OPT_MATH) != 0; }
const TVFont_struct* ControlFont(const TVControlPanel* pn) { return &pn->styles->fonts[TV_FONT_CONTROL]; }
uint8_t* ScratchBytes(const TVControlPanel* pn) { return reinterpret_cast<uint8_t*>(pn->scratch); }
int64_t ScratchSize(const TVControlPanel* pn) { return pn->scratch ? pn->scratchLength * 8 : 0; }

// A colour slot: null for the default look (the word 1).
const uint32_t* Tint(double stored, uint32_t* word) {
  if (stored == TV_DEFAULT_COLOR_DOUBLE) return nullptr;
  *word = TVColorFromDouble(stored);
  return word;
}

// A label of the panel in the control font with the panel text's style bits and colour, or typeset when the
// scale shows math labels.
void Label(const TVControlPanel* pn, const char* text, int64_t n, double x, double y, bool dim) {
  if (!pn->content || !text || n <= 0) return;
  if (MathLabels(pn)) {
    TVDrawTextOrMath(text, n, kTVAlignLeft, ControlFont(pn), true, dim, x, y, pn->scratch, ScratchSize(pn),
                     pn->callbacks, pn->user);
    return;
  }
  TVControlLabelDraw(pn->controls, ControlFont(pn), text, n, pn->styleBits, &pn->colour, pn->u, x, y, dim,
                     pn->callbacks, pn->user);
}

// Calls field(index, text, length) for each piece of text[0, n) between separators (n + 1 pieces for n
// separators); returns the number of pieces.
template <typename Field>
int64_t ForEachField(const char* text, int64_t n, char separator, Field field) {
  int64_t index = 0, at = 0;
  for (int64_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != separator) continue;
    field(index++, text + at, i - at);
    at = i + 1;
  }
  return index;
}

int64_t CountByte(const char* text, int64_t n, char c) {
  return n > 0 ? std::count(text, text + n, c) : 0;
}

// The panel text without a final newline.
int64_t PanelTextBytes(const char* text, int64_t n) { return n > 0 && text[n - 1] == '\n' ? n - 1 : n; }

// --- Layout pass -------------------------------------------------------------------------------------------

// Counts the rows each shape adds to the panel and the columns it needs, with the vertical switch as it
// stands at each element; the extent is the rows' heights once the sizes are known.
struct LayoutCount {
  int64_t rows[kShapeCount] = {};
  int64_t columns = 1;
  bool vertical = false;
  bool any = false;
};

void CountElement(const TVElementRef& ref, LayoutCount* lc) {
  if (IsPanelKind(ref.kind)) lc->any = true;
  auto need = [lc](int64_t n) { lc->columns = std::max(lc->columns, n); };
  switch (ref.kind) {
    case TV_EL_VERT_CONTROLS: lc->vertical = ref.p[0] != 0; break;
    case TV_EL_PANEL_TEXT: {
      const char* text;
      int64_t n;
      if (lc->vertical || !TVReadElementText(ref, &text, &n)) break;
      n = PanelTextBytes(text, n);
      lc->rows[kLabel] += 1 + CountByte(text, n, '\n');
      int64_t widest = 0;
      ForEachField(text, n, '\n', [&](int64_t, const char* line, int64_t len) {
        widest = std::max(widest, CountByte(line, len, '\t'));
      });
      need(1 + widest);
      break;
    }
    case TV_EL_SLIDER: case TV_EL_LOG_SLIDER: {
      TVSliderView v;
      if (!TVReadSlider(ref, &v)) break;
      const int64_t c = Placement(double(v.placement));
      if (c <= 0) ++lc->rows[kSlider];
      need(std::max<int64_t>(2, c + 2));
      break;
    }
    case TV_EL_PUSH_BUTTONS: case TV_EL_CHECK_BOXES: case TV_EL_RADIO_BUTTONS: {
      TVButtonsView v;
      if (lc->vertical || !TVReadButtons(ref, &v)) break;
      ++lc->rows[ref.kind == TV_EL_PUSH_BUTTONS ? kPush : ref.kind == TV_EL_CHECK_BOXES ? kCheck : kRadio];
      need(1 + CountByte(v.labels, v.labelBytes, '\t'));
      break;
    }
    case TV_EL_POPUP_MENU:
      if (lc->vertical) break;
      ++lc->rows[kPopup];
      need(2);
      break;
    case TV_EL_NUMBER_FIELD: case TV_EL_TEXT_FIELD: {
      TVTextFieldView v;
      if (lc->vertical || !TVReadTextField(ref, &v)) break;
      const int64_t c = Placement(double(v.placement));
      if (c <= 0) ++lc->rows[kField];
      need(std::max<int64_t>(2, c + 2));
      break;
    }
    default: break;
  }
}

// --- Element drawers ---------------------------------------------------------------------------------------

void PanelText(TVControlPanel* pn, const TVElementRef& ref) {
  const char* text;
  int64_t n;
  if (pn->vertical || !TVReadElementText(ref, &text, &n)) return;
  Place(pn);
  const TVPanelRow row = RowOf(pn, kLabel);
  ForEachField(text, PanelTextBytes(text, n), '\n', [&](int64_t, const char* line, int64_t len) {
    const double y = Centre(pn, row);
    ForEachField(line, len, '\t', [&](int64_t f, const char* field, int64_t flen) {
      Label(pn, field, flen, TVPanelColumnX(pn, f, false), y, false);
    });
    NextRow(pn, row);
  });
}

// A slider drawn upright in vertical mode: the track as a rectangle along y and each thumb as a bar across it.
void UprightSlider(const TVControlPanel* pn, double x, double a0, double a1, const double* fractions,
                   const uint32_t* colours, int64_t count, bool fade) {
  const TVPlotCallbacks* cb = pn->callbacks;
  if (!cb->drawLines) return;
  const double u = pn->u;
  TVStyle_struct style;
  TVInitStyle(&style);
  style.flags = 0;
  style.joinCap = kTVJoinMitre | kTVCapButt;
  if (fade) style.lineColor = (style.lineColor & 0x00FFFFFFu) | 0x80000000u;
  const double tx[5] = {x - 3 * u, x + 3 * u, x + 3 * u, x - 3 * u, x - 3 * u};
  const double ty[5] = {a0, a0, a1, a1, a0};
  cb->drawLines(tx, ty, 5, &style, pn->user);
  TVStyle_struct thumb = style;
  thumb.flags = TV_STYLE_THICK;
  for (int64_t i = 0; i < count; ++i) {
    if (!(fractions[i] >= 0 && fractions[i] <= 1)) continue;
    const double y = a0 + fractions[i] * (a1 - a0);
    thumb.lineColor = colours[i] == 1 ? kTVColorBlack : colours[i];
    const double bx[2] = {x - 6 * u, x + 6 * u}, by[2] = {y, y};
    cb->drawLines(bx, by, 2, &thumb, pn->user);
  }
}

void Slider(TVControlPanel* pn, const TVElementRef& ref) {
  TVSliderView v;
  if (!TVReadSlider(ref, &v)) return;
  Place(pn);
  const int64_t c = Placement(double(v.placement));
  if (c > 0 && pn->sliderRow) pn->position = pn->sliderRowStart;
  pn->sliderRow = true;
  pn->sliderRowStart = pn->position;

  // While this slider is dragged, the range captured at the press holds.
  const TVScale* s = pn->scale;
  double minimum = v.minimum, maximum = v.maximum;
  if ((s->state[pn->vertical ? TV_AXIS_Y : TV_AXIS_X] & TV_LIMITS_BLOCKED) && s->pressedId == ref.id &&
      s->pressedNb == ref.nb) {
    minimum = s->pressedMin;
    maximum = s->pressedMax;
  }

  // The track from column c + 1 (1 for a slider starting its row) to the next column or the area's end. A
  // track running backwards (upwards in vertical mode) is laid out forwards and mirrored.
  const bool alongY = pn->vertical;
  double areaStart, areaEnd;
  ColumnRange(pn, alongY, &areaStart, &areaEnd);
  const double start = TVPanelColumnX(pn, c > 0 ? c + 1 : 1, alongY);
  const double end = c >= 0 ? TVPanelColumnX(pn, c + 2, alongY) : areaEnd;
  const bool mirrored = end < start;
  const double lo = std::fmin(start, end), hi = std::fmax(start, end);
  const double width = (hi - lo) - pn->sizes[kTVControlSizeSlider];
  double a0 = 0, a1 = 0;
  TVControlHSliderDisplayRange(pn->controls, pn->callbacks, pn->user, &a0, &a1, pn->u, lo, width);
  if (mirrored) {
    a0 = lo + hi - a0;
    a1 = lo + hi - a1;
  }
  double* p = Slots(pn, ref);
  p[kSliderA0] = a0;
  p[kSliderA1] = a1;
  const TVPanelRow row = RowOf(pn, kSlider);
  const double centre = Centre(pn, row);
  p[kSliderCentre] = centre;
  p[kSliderHalf] = std::fmax(row.above, row.below);

  if (pn->content) {
    const bool logarithmic = ref.kind == TV_EL_LOG_SLIDER;
    const double span = logarithmic ? std::log(maximum / minimum) : maximum - minimum;
    const int64_t count = std::min(v.thumbs, kMaxThumbs);
    double fractions[kMaxThumbs];
    uint32_t colours[kMaxThumbs];
    for (int64_t i = 0; i < count; ++i) {
      // An empty range puts every thumb at the track start, as the hit test has it.
      double f = span == 0 ? 0 : (logarithmic ? std::log(v.values[i] / minimum) : v.values[i] - minimum) / span;
      if (!std::isfinite(f)) f = -1;  // not drawn
      fractions[i] = f;
      colours[i] = v.colors[i] == TV_DEFAULT_COLOR_DOUBLE ? 1u : TVColorFromDouble(v.colors[i]);
    }
    const bool disabled = ref.id < 0;
    if (alongY) {
      const int64_t k = c > 0 ? c : 0;
      const double labelY = (TVPanelColumnX(pn, k, true) + TVPanelColumnX(pn, k + 1, true)) / 2;
      Label(pn, v.label, v.labelBytes, pn->position, labelY, disabled);
      UprightSlider(pn, centre, a0, a1, fractions, colours, count, disabled);
    } else {
      Label(pn, v.label, v.labelBytes, c > 0 ? TVPanelColumnX(pn, c, false) : areaStart, centre, disabled);
      // The control draws left to right: a backwards track shows its thumbs mirrored.
      if (mirrored)
        for (int64_t i = 0; i < count; ++i)
          fractions[i] = fractions[i] >= 0 && fractions[i] <= 1 ? 1 - fractions[i] : -1;
      TVControlHSliderDraw(pn->controls, colours, pn->background, false, disabled, count > 1, pn->u, lo, centre,
                           width, fractions, count, pn->callbacks, pn->user, ScratchBytes(pn), ScratchSize(pn));
    }
  }
  NextRow(pn, row);
}

bool Bit(int64_t word, int64_t bit) { return bit >= 0 && bit < 63 && ((word >> bit) & 1) != 0; }

void Buttons(TVControlPanel* pn, const TVElementRef& ref) {
  TVButtonsView v;
  if (pn->vertical || !TVReadButtons(ref, &v)) return;
  Place(pn);
  const int64_t kind = ref.kind;
  const Shape shape = kind == TV_EL_PUSH_BUTTONS ? kPush : kind == TV_EL_CHECK_BOXES ? kCheck : kRadio;
  const TVPanelRow row = RowOf(pn, shape);
  const double y = Centre(pn, row);
  double top, bottom;
  RowSpan(pn, row, &top, &bottom);
  const bool disabled = ref.id < 0;
  double* p = Slots(pn, ref);
  const double boxWidth = pn->sizes[3 * shape];
  ForEachField(v.labels, v.labelBytes, '\t', [&](int64_t i, const char* text, int64_t n) {
    double x0, x1;
    ColumnRange(pn, false, &x0, &x1);
    if (i == 0) {
      Label(pn, text, n, x0, y, disabled);
      return;
    }
    p[kButtonColumns] = double(pn->columns);
    p[kButtonTop] = top;
    p[kButtonBottom] = bottom;
    if (!pn->content) return;
    const double x = TVPanelColumnX(pn, i, false);
    uint32_t word = 0;
    const uint32_t* tint = v.colorCount > 0 ? Tint(v.colors[(i - 1) % v.colorCount], &word) : nullptr;
    uint8_t* scratch = ScratchBytes(pn);
    const int64_t size = ScratchSize(pn);
    if (kind == TV_EL_PUSH_BUTTONS) {
      const bool lit = i == v.pressed || i == v.value;
      TVControlPushButtonDraw(pn->controls, ControlFont(pn), tint, pn->background, lit, disabled, pn->u, x, y, text,
                              n, pn->callbacks, pn->user, scratch, size);
      return;
    }
    int32_t state = kTVControlOff;
    if (kind == TV_EL_RADIO_BUTTONS) {
      state = i == v.pressed ? kTVControlPressed : i == v.value ? kTVControlOn : kTVControlOff;
      TVControlRadioButtonDraw(pn->controls, tint, pn->background, state, disabled, pn->callbacks, pn->u, x, y,
                               pn->user, scratch, size);
    } else {
      state = Bit(v.pressed, i - 1) ? kTVControlPressed : Bit(v.value, i - 1) ? kTVControlOn : kTVControlOff;
      TVControlCheckButtonDraw(pn->controls, tint, pn->background, state, disabled, pn->callbacks, pn->u, x, y,
                               pn->user, scratch, size);
    }
    Label(pn, text, n, x + boxWidth, y, disabled);
  });
  NextRow(pn, row);
}

// The widest menu item in the control font; the items are the NUL-ended strings of the items text.
double WidestItem(const TVControlPanel* pn, const TVPopupView& v) {
  const TVPlotCallbacks* cb = pn->callbacks;
  if (cb->drawMeasureText && cb->drawSetFont) TVSetFontRecord(*ControlFont(pn), cb, pn->user);
  double widest = 0;
  ForEachField(v.items, v.itemBytes, '\0', [&](int64_t k, const char* text, int64_t n) {
    if (text + n == v.items + v.itemBytes && n == 0 && k > 0) return;  // after the last NUL: no item
    double w = kItemUnitsPerByte * double(n);
    if (cb->drawMeasureText) cb->drawMeasureText(text, n, &w, nullptr, nullptr, nullptr, pn->user);
    widest = std::fmax(widest, w);
  });
  return widest;
}

void Popup(TVControlPanel* pn, const TVElementRef& ref) {
  TVPopupView v;
  if (pn->vertical || !TVReadPopup(ref, &v)) return;
  Place(pn);
  const TVPanelRow row = RowOf(pn, kPopup);
  const double y = Centre(pn, row);
  double top, bottom;
  RowSpan(pn, row, &top, &bottom);
  const double W = WidestItem(pn, v);
  const double left = TVPanelColumnX(pn, 1, false);
  double* p = Slots(pn, ref);
  p[kPopupLeft] = left;
  p[kPopupRight] = left + W + pn->sizes[kTVControlSizePopupButton];
  p[kPopupTop] = top;
  p[kPopupBottom] = bottom;
  if (pn->content) {
    const bool disabled = ref.id < 0;
    double x0, x1;
    ColumnRange(pn, false, &x0, &x1);
    Label(pn, v.title, v.titleBytes, x0, y, disabled);
    const char* item = "";
    int64_t n = 0;
    TVPopupItem(v, v.selected, &item, &n);
    uint32_t word = 0;
    TVControlPopupButtonDraw(pn->controls, ControlFont(pn), Tint(v.color, &word), pn->background, disabled, item,
                             pn->u, left, y, W + 1, n, pn->callbacks, pn->user, ScratchBytes(pn), ScratchSize(pn));
  }
  if (v.highlighted >= 0) {
    pn->openPopup = ref.index;
    pn->openPopupX = left;
    pn->openPopupY = y;
  }
  NextRow(pn, row);
}

void TextField(TVControlPanel* pn, const TVElementRef& ref) {
  TVTextFieldView v;
  if (pn->vertical || !TVReadTextField(ref, &v)) return;
  Place(pn);
  const int64_t c = std::max<int64_t>(0, Placement(double(v.placement)));
  const TVPanelRow row = RowOf(pn, kField);
  if (c > 0) pn->position -= Advance(pn) * Height(row);
  const double y = Centre(pn, row);
  double top, bottom;
  RowSpan(pn, row, &top, &bottom);
  const double left = TVPanelColumnX(pn, c + 1, false), right = TVPanelColumnX(pn, c + 2, false);
  double* p = Slots(pn, ref);
  p[kFieldLeft] = left;
  p[kFieldRight] = right;
  p[kFieldTop] = top;
  p[kFieldBottom] = bottom;
  if (pn->content && pn->callbacks->drawText) {
    const bool disabled = ref.id < 0;
    Label(pn, v.label, v.labelBytes, TVPanelColumnX(pn, c, false), y, disabled);
    int64_t selStart = -1, selEnd = -1;
    const int64_t* e = pn->editing;
    if (e && e[TV_EDIT_SUBPLOT] >= 0 && e[TV_EDIT_SUBPLOT] == pn->subplot && e[TV_EDIT_ELEMENT] == ref.index) {
      selStart = e[TV_EDIT_START];
      selEnd = std::min(e[TV_EDIT_END], v.fieldBytes);
    }
    const double width = std::fmax(std::fabs(right - left) - pn->sizes[kTVControlSizeEditField], kMinFieldWidth);
    uint32_t word = 0;
    TVEditFieldLook field;
    field.metrics = pn->controls;
    field.font = ControlFont(pn);
    field.tint = Tint(v.color, &word);
    field.background = pn->background;
    field.u = pn->u;
    field.x = left, field.y = y;
    field.contentWidth = width;
    field.fade = disabled;
    field.text = v.field, field.length = v.fieldBytes;
    field.alignment = ref.kind == TV_EL_NUMBER_FIELD ? 'r' : 'l';
    field.selectionStart = selStart, field.selectionEnd = selEnd;
    TVControlEditFieldDraw(field, pn->callbacks, pn->user, ScratchBytes(pn), ScratchSize(pn));
  }
  NextRow(pn, row);
}

// The stops are the cumulative widths of the tab-separated fields in the control font; a field starting with
// a backspace is measured without it and indented by 30 font units.
void TabStops(TVControlPanel* pn, const TVElementRef& ref) {
  TVTabStopsView v;
  if (!TVReadTabStops(ref, &v)) return;
  const TVPlotCallbacks* cb = pn->callbacks;
  if (cb->drawMeasureText && cb->drawSetFont) TVSetFontRecord(*ControlFont(pn), cb, pn->user);
  double* stops = Slots(pn, ref) + 1;
  double at = 0;
  ForEachField(v.fields, v.fieldBytes, '\t', [&](int64_t k, const char* text, int64_t n) {
    if (k >= v.stops) return;
    double indent = 0;
    if (n > 0 && text[0] == '\b') {
      ++text;
      --n;
      indent = kBackspaceIndent * pn->u;
    }
    double w = kTabUnitsPerByte * double(n);
    if (cb->drawMeasureText) cb->drawMeasureText(text, n, &w, nullptr, nullptr, nullptr, pn->user);
    at += w + indent;
    stops[k] = at;
  });
  pn->stops = stops;
  pn->stopCount = v.stops;
}

void SetFont(TVControlPanel* pn, const TVElementRef& ref) {
  TVSetFontView v;
  if (!TVReadSetFont(ref, &v)) return;
  pn->colour = TVColorFromDouble(v.color);
  pn->styleBits = uint8_t(v.style & 0xFF);
  const TVPlotCallbacks* cb = pn->callbacks;
  if (!cb->drawSetFont) return;
  const TVFont_struct& fig = pn->styles->fonts[TV_FONT_FIG];
  const char* name = v.name[0] ? v.name : fig.name[0] ? fig.name : nullptr;
  const double size = v.size != 0 ? v.size : fig.size;
  const uint32_t* colour = &pn->colour;
  if (pn->styleBits & TV_FONT_DEFAULT_COLOR) colour = (fig.flags & TV_FONT_DEFAULT_COLOR) ? nullptr : &fig.color;
  cb->drawSetFont(name, pn->styleBits, colour, pn->user, size);
}

void RestoreFont(TVControlPanel* pn) {
  pn->colour = kTVColorBlack;
  pn->styleBits = 0;
  if (pn->callbacks->drawSetFont) TVSetFontRecord(pn->styles->fonts[TV_FONT_FIG], pn->callbacks, pn->user);
}

}  // namespace

void TVBeginControlPanel(TVControlPanel* panel, double* list, int64_t length, int64_t start, TVScale* scale,
                         const TVStyleTable* styles, const TVControlMetrics* controls, const int64_t* editing,
                         bool content, uint32_t background, double* scratch, int64_t scratchLength,
                         const TVPlotCallbacks* callbacks, void* user) {
  TVControlPanel* pn = panel;
  *pn = TVControlPanel{};
  pn->list = list;
  pn->length = length;
  pn->start = start;
  pn->subplot = -1;
  TVElementRef head;
  if (TVElementAt(list, length, start, &head) && head.kind == TV_EL_SUBPLOT_START && head.n >= 1)
    pn->subplot = TVListInt(head.p[0]);
  pn->scale = scale;
  pn->styles = styles ? styles : &defStyles;
  pn->controls = controls;
  pn->editing = editing;
  pn->callbacks = callbacks;
  pn->user = user;
  pn->scratch = scratch;
  pn->scratchLength = scratch ? scratchLength : 0;
  pn->content = content;
  pn->background[0] = uint8_t(background & 0xFF);
  pn->background[1] = uint8_t(background >> 8 & 0xFF);
  pn->background[2] = uint8_t(background >> 16 & 0xFF);
  pn->colour = kTVColorBlack;
  pn->openPopup = -1;
  pn->columns = 1;
  pn->u = 1;

  // The font is selected and "M" measured for every segment, so that the host sees the same font selections
  // whether or not content is drawn, and elements drawn in the current font use the control font.
  const TVPlotCallbacks* cb = callbacks;
  if (cb->drawMeasureText) {
    if (cb->drawSetFont) TVSetFontRecord(*ControlFont(pn), cb, user);
    double height = 0;
    cb->drawMeasureText("M", 1, nullptr, &height, nullptr, nullptr, user);
    if (std::isfinite(height) && height > 0) pn->u = height / 10;
  }

  LayoutCount lc;
  TVElementWalk walk;
  TVStartWalk(&walk, list, length, start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) CountElement(ref, &lc);
  pn->any = lc.any;
  pn->vertical = lc.vertical;
  pn->columns = lc.columns;
  if (!lc.any) return;
  TVControlCacheSizes(controls, ControlFont(pn), cb, user, pn->sizes, pn->u);
  for (int shape = 0; shape < kShapeCount; ++shape)
    pn->extent += double(lc.rows[shape]) * Height(RowOf(pn, Shape(shape)));
}

void TVDrawControlPanelBand(const TVControlPanel* panel) {
  const TVControlPanel* pn = panel;
  const TVPlotCallbacks* cb = pn->callbacks;
  if (pn->extent == 0 || !cb->drawLines) return;
  // Across the layout direction the band spans the window; along it, the panel's extent where the panel sits.
  const double* w = pn->scale->window;
  double x[2] = {w[0], w[1]}, y[2] = {w[2], w[3]};
  double* along = pn->vertical ? x : y;
  const double a0 = along[0], a1 = along[1], H = pn->extent;
  if (H < std::fabs(a1 - a0)) {
    if (pn->styles->plotmargin.fixedControlVPos) {
      along[1] = a0 + (a1 > a0 ? H : -H);
    } else {
      along[0] = (a0 + a1 - H) / 2;
      along[1] = (a0 + a1 + H) / 2;
    }
  }
  const double X[5] = {x[0], x[1], x[1], x[0], x[0]};
  const double Y[5] = {y[0], y[0], y[1], y[1], y[0]};
  cb->drawLines(X, Y, 5, &pn->styles->styles[TV_STYLE_CONTROLBG], pn->user);
}

bool TVControlPanelElement(TVControlPanel* panel, const TVElementRef& ref) {
  switch (ref.kind) {
    case TV_EL_PANEL_TEXT: PanelText(panel, ref); return true;
    case TV_EL_SLIDER: case TV_EL_LOG_SLIDER: Slider(panel, ref); return true;
    case TV_EL_PUSH_BUTTONS: case TV_EL_CHECK_BOXES: case TV_EL_RADIO_BUTTONS: Buttons(panel, ref); return true;
    case TV_EL_POPUP_MENU: Popup(panel, ref); return true;
    case TV_EL_NUMBER_FIELD: case TV_EL_TEXT_FIELD: TextField(panel, ref); return true;
    case TV_EL_TAB_STOPS: TabStops(panel, ref); return true;
    case TV_EL_VERT_CONTROLS: return true;  // read by the layout pass
    case TV_EL_SET_FONT: SetFont(panel, ref); return true;
    case TV_EL_RESTORE_FONT: RestoreFont(panel); return true;
    default: return false;
  }
}

void TVDrawOpenPopupMenu(TVControlPanel* panel) {
  TVControlPanel* pn = panel;
  TVElementRef ref;
  TVPopupView v;
  if (pn->openPopup < 0 || !pn->content) return;
  if (!TVElementAt(pn->list, pn->length, pn->openPopup, &ref) || !TVElementPayloadValid(ref) ||
      !TVReadPopup(ref, &v))
    return;
  // The list opens over the button with the selected item centred on the button's row.
  const int64_t centred = std::clamp<int64_t>(v.selected - 1, 0, std::max<int64_t>(0, v.itemCount - 1));
  const int64_t highlighted = v.highlighted >= 1 ? v.highlighted - 1 : -1;
  double left = 0, right = 0, top = 0, bottom = 0;
  TVControlPopupMenuDraw(pn->controls, v.items, v.itemBytes, '\0', centred, highlighted, pn->u, pn->openPopupX,
                         pn->openPopupY, pn->callbacks, pn->user, &left, &right, &top, &bottom, ScratchBytes(pn),
                         ScratchSize(pn));
  double* p = Slots(pn, ref);
  p[kPopupListLeft] = left;
  p[kPopupListRight] = right;
  p[kPopupListTop] = top;
  p[kPopupListBottom] = bottom;
}

void TVLayOutControlPanelScrollMarks(TVControlPanel* panel, TVSubplotLayout* record) {
  TVControlPanel* pn = panel;
  const TVScale* s = pn->scale;
  const TVPlotCallbacks* cb = pn->callbacks;
  if (pn->extent == 0 || !pn->content || s->valid || !cb->drawText || !record) return;
  Place(pn);
  if (s->state[TV_AXIS_Y] == 0) return;
  double width = 0, height = 0;
  if (cb->drawMeasureText) {  // in the figure font, in which they are drawn
    if (cb->drawSetFont) TVSetFontRecord(pn->styles->fonts[TV_FONT_FIG], cb, pn->user);
    cb->drawMeasureText("...", 3, &width, &height, nullptr, nullptr, pn->user);
  }
  // At the window's edge, where the scroll position puts them; a mark gives way to the subplot's other texts.
  auto mark = [&](int32_t align, double x, double y) {
    if (TVAddLaidText(record, TVTextRole::kOther, "...", 3, align, nullptr, false, false, x, y, width, height))
      TVKeepLastLaidText(record, kTVLaidOutRoles, false);
  };
  const double* w = s->window;
  if (s->yOffset > 0) mark(kTVAlignRight, w[1], (w[2] + s->outer[2]) / 2);
  if (s->upper[TV_AXIS_Y] > s->yOffset) mark(kTVAlignRight | kTVAlignTop, w[1], w[3]);
}

void InitControlsVerticalPosition(bool horizontal, TVScale* scale, bool atStart, double* position, double H) {
  TVScale* s = scale;
  const double* w = s->window;
  const int axis = horizontal ? TV_AXIS_X : TV_AXIS_Y;
  const double a0 = horizontal ? w[0] : w[2], a1 = horizontal ? w[1] : w[3];
  const double sign = horizontal || a0 <= a1 ? 1 : -1;
  const double room = std::fabs(a1 - a0);
  *position = atStart ? a0 : (a0 + a1) / 2 - sign * H / 2;
  // A subplot with plotted data uses its limits and offsets for the data: its panel never scrolls.
  if (s->valid) return;
  if (!(H > room)) {
    s->state[axis] = TV_LIMITS_EMPTY;
    return;
  }
  double& offset = horizontal ? s->xOffset : s->yOffset;
  if (s->state[axis] == TV_LIMITS_EMPTY) {
    s->state[axis] = TV_LIMITS_SET;
    offset = 0;
  }
  const double range = H - room;
  s->upper[axis] = range;
  if (!(offset <= range)) offset = range;
  if (!(offset >= 0)) offset = 0;
  *position = a0 - sign * offset;
}

double TVPanelColumnX(const TVControlPanel* panel, int64_t i, bool alongY) {
  double a0, a1;
  ColumnRange(panel, alongY, &a0, &a1);
  const double s = a1 > a0 ? 1 : -1;
  const double* T = panel->stops;
  const int64_t t = panel->stopCount;
  double offset = 0;
  if (T && t > 0) {
    if (i <= 0) {
      offset = 0;
    } else if (t == 1) {
      offset = double(i) * T[0];
    } else if (i <= t) {
      offset = T[i - 1];
    } else {
      offset = T[t - 1] + double(i - t) * (T[t - 1] - T[t - 2]);
    }
    return a0 + offset * s;
  }
  const int64_t n = std::max<int64_t>(1, panel->columns);
  const double w = std::fabs(a1 - a0) > kMinColumnWidth * double(n) ? (a1 - a0) / double(n) : kMinColumnWidth * s;
  return a0 + double(i) * w;
}
