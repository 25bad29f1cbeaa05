// The subplot renderer: the walk over one segment and the dispatch by element kind.
#include "render/tv_render_plot.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "figures/tv_elements.h"
#include "render/tv_axes.h"
#include "render/tv_axes3d.h"
#include "render/tv_draw_annotations.h"
#include "render/tv_draw_erlocus.h"
#include "render/tv_draw_grids.h"
#include "render/tv_draw_images.h"
#include "render/tv_draw_scene3d.h"
#include "render/tv_draw_shapes.h"
#include "render/tv_layout.h"
#include "render/tv_render_panel.h"

namespace {

// Display options of custom ticks (x, y, alternate y): their grid lines come from the segment's tick elements.
constexpr int64_t kOptCustomTicks = 0x10 | 0x200 | 0x4000;

// What one call keeps while it walks a segment.
struct Segment {
  double* list;
  int64_t length;
  int64_t start;  // the subplot start
  int64_t end;    // the element after the segment
  TVStyleTable ownStyles;  // a style-table element's image, when the segment has one
  const TVStyleTable* styles;
  TVColormapView colormap;  // the segment's last colour map; count 0 without one
  const double* lights;     // the segment's last lights (six doubles each), null without them
  int64_t lightCount;
  int64_t sceneElements;    // elements that put objects in a 3-D scene
  TVTickFormats formats;    // the axes' tick formats, the last element of an axis winning
};

bool InScene3d(int64_t kind) {
  switch (kind) {
    case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3: case TV_EL_LINE3:
    case TV_EL_POLYGONS3: case TV_EL_TEXT: case TV_EL_MATH: case TV_EL_TEXT3: case TV_EL_MATH3:
      return true;
    default: return false;
  }
}

// The segment's end, its styles, its colour map and its tick formats: the last style-table, colour-map and
// tick-format (per axis) elements of the segment win for the whole call. The style image is copied out of the list, so a font name not ended inside
// its field is cut at its last byte.
void ScanSegment(Segment* seg, const TVStyleTable* styles) {
  seg->styles = styles ? styles : &defStyles;
  seg->colormap = TVColormapView{};
  seg->lights = nullptr;
  seg->lightCount = 0;
  seg->sceneElements = 0;
  TVClearTickFormats(&seg->formats);
  TVElementWalk walk;
  TVStartWalk(&walk, seg->list, seg->length, seg->start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    TVColormapView map;
    if (ref.kind == TV_EL_COLORMAP && TVReadColormap(ref, &map)) seg->colormap = map;
    if (InScene3d(ref.kind)) ++seg->sceneElements;
    if (ref.kind == TV_EL_TICK_FORMAT) TVNoteTickFormat(ref, &seg->formats);
    if (ref.kind == TV_EL_LIGHTS) {
      seg->lights = ref.p;
      seg->lightCount = ref.n / 6;
    }
    if (ref.kind != TV_EL_STYLE_TABLE) continue;
    std::memcpy(&seg->ownStyles, ref.p, sizeof seg->ownStyles);
    for (TVFont_struct& font : seg->ownStyles.fonts) font.name[sizeof font.name - 1] = 0;
    seg->styles = &seg->ownStyles;
  }
  seg->end = walk.next;
}

void Outline(const TVPlotCallbacks* cb, void* user, const TVStyle_struct* style, double x0, double x1, double y0,
             double y1) {
  const double x[5] = {x0, x1, x1, x0, x0};
  const double y[5] = {y0, y0, y1, y1, y0};
  cb->drawLines(x, y, 5, style, user);
}

bool HasTitle(const TVScale* s) {
  const int64_t both = TV_OPT_LABEL | TV_OPT_MARGIN;
  return (s->displayOptions & both) == both && !(s->windowState & TV_WINDOW_MARGINS_DROPPED) && s->title[0] != 0;
}

void DrawTitleAlone(const Segment& seg, const TVScale* s, const TVSubplotLayout& layout, double* scratch,
                    int64_t scratchLength, const TVPlotCallbacks* cb, void* user) {
  if (cb->drawBegin) cb->drawBegin(user, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
  if (TVDrawLaidTexts(&layout, scratch, scratchLength * 8, cb, user) > 0 && cb->drawSetFont) {
    TVSetFontRecord(seg.styles->fonts[TV_FONT_FIG], cb, user);
  }
  if (cb->drawEnd) cb->drawEnd(user);
}

// Calls draw on each custom-tick element of the segment, under the main or alternate y scale the segment
// selects at that point; the walk starts on the main scale and leaves the scale as the last switch set it.
template <typename Draw>
void ForEachTicksElement(const Segment& seg, TVScale* s, Draw draw) {
  TVSetAltScaleApply(s, false);
  TVElementWalk walk;
  TVStartWalk(&walk, seg.list, seg.length, seg.start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    if (ref.kind == TV_EL_ALT_SCALE) TVApplyAltScaleElement(ref, s);
    if (ref.kind == TV_EL_TICKS) draw(ref);
  }
}

// Under the elements of a framed 2-D subplot: grids, the polar frame, custom grid lines (each against the main
// or alternate y scale the segment selects at that point) and the overview rectangle.
void DrawUnderlay(const Segment& seg, TVScale* s, const TVPlotCallbacks* cb, void* user) {
  const TVStyle_struct* grid = &seg.styles->styles[TV_STYLE_XYGRID];
  TVDrawXYGrid(s, grid, cb, user);
  TVDrawPolarFrame(s, grid, cb, user);
  if (s->displayOptions & kOptCustomTicks) {
    ForEachTicksElement(seg, s, [&](const TVElementRef& ref) { TVDrawCustomGridElement(ref, s, grid, cb, user); });
    TVSetAltScaleApply(s, false);
  }
  TVDrawOverviewRectangle(s, &seg.styles->styles[TV_STYLE_SCALEOVERVIEW], cb, user);
}

// Draws with draw() in a section of the outer window, within the drawable window's section, which goes on after.
template <typename Draw>
void InOuterWindow(const TVScale* s, const TVPlotCallbacks* cb, void* user, Draw draw) {
  const double* w = s->window;
  const double* o = s->outer;
  if (cb->drawEnd) cb->drawEnd(user);
  if (cb->drawBegin) cb->drawBegin(user, o[0], o[1], o[2], o[3]);
  draw();
  if (cb->drawEnd) cb->drawEnd(user);
  if (cb->drawBegin) cb->drawBegin(user, w[0], w[1], w[2], w[3]);
}

// A text or math element anchored in the drawable window stands where the layout record placed it, in a section
// of the subplot's outer window; one anchored outside it (a view zoomed or moved away) is clipped at the frame.
void DrawTextElement(const TVElementRef& ref, const TVScale* s, const TVSubplotLayout& layout, double* scratch,
                     int64_t scratchLength, const TVPlotCallbacks* cb, void* user) {
  const TVLaidText* laid = TVFindLaidElement(&layout, ref.index);
  if (laid) {
    if (!cb->drawText || !scratch || scratchLength < 3) return;
    InOuterWindow(s, cb, user, [&] { TVDrawLabelAt(ref, laid->x, laid->y, scratch, scratchLength * 8, cb, user); });
    return;
  }
  if (ref.kind == TV_EL_TEXT || ref.kind == TV_EL_TEXT3) TVDrawTextElement(ref, s, scratch, scratchLength, cb, user);
  else TVDrawMathElement(ref, s, scratch, scratchLength, cb, user);
}

// The pixel anchor of a text element when it lies in the drawable window.
bool AnchorInWindow(const TVElementRef& ref, const TVScale* s, double* x, double* y) {
  if (ref.n < 2 || s->is3d) return false;
  TVApplyScale(s, ref.p, ref.p + 1, nullptr, 1, x, y, nullptr);
  const double* w = s->window;
  const double slack = 1e-6;
  return *x >= std::fmin(w[0], w[1]) - slack && *x <= std::fmax(w[0], w[1]) + slack &&
         *y >= std::fmin(w[2], w[3]) - slack && *y <= std::fmax(w[2], w[3]) + slack;
}

// A text element anchored in the drawable window: drawn whole within the subplot, moved inward where it would
// cross the subplot's edge; one longer (or taller) than the subplot keeps its anchor that way and is cut at the
// edge.
void LayOutTextElement(const TVElementRef& ref, const TVScale* s, double* scratch, int64_t scratchLength,
                       const TVPlotCallbacks* cb, void* user, TVSubplotLayout* layout) {
  double x = 0, y = 0, width = 0, height = 0;
  int32_t align = 0;
  if (!AnchorInWindow(ref, s, &x, &y)) return;
  if (!TVMeasureLabelElement(ref, scratch, scratchLength * 8, cb, user, &width, &height, &align)) return;
  const char* text;
  int64_t nBytes;
  if (!TVReadElementText(ref, &text, &nBytes)) return;
  TVLaidText* t = TVAddLaidText(layout, TVTextRole::kText, text, nBytes, align, nullptr,
                                ref.kind == TV_EL_MATH || ref.kind == TV_EL_MATH3, false, x, y, width, height);
  if (!t) return;
  t->element = ref.index;
  const double* o = s->outer;
  const double lo[2] = {std::fmin(o[0], o[1]), std::fmin(o[2], o[3])};
  const double hi[2] = {std::fmax(o[0], o[1]), std::fmax(o[2], o[3])};
  double shift[2] = {0, 0};
  for (int axis = 0; axis < 2; ++axis) {
    const double a = t->box[axis], b = t->box[axis + 2];
    if (b - a > hi[axis] - lo[axis]) continue;
    if (a < lo[axis]) shift[axis] = lo[axis] - a;
    else if (b > hi[axis]) shift[axis] = hi[axis] - b;
  }
  t->x += shift[0];
  t->y += shift[1];
  t->box[0] += shift[0];
  t->box[2] += shift[0];
  t->box[1] += shift[1];
  t->box[3] += shift[1];
}

bool IsTextElement(int64_t kind) {
  return kind == TV_EL_TEXT || kind == TV_EL_TEXT3 || kind == TV_EL_MATH || kind == TV_EL_MATH3;
}

// A batch of text elements: the segment's from display-list index from on (an element's index) laid out after the
// record's other texts, as many as its room holds, in the figure's font; the first one left for the next batch is
// noted.
void LayOutTextBatch(const Segment& seg, const TVScale* s, int64_t from, double* scratch, int64_t scratchLength,
                     const TVPlotCallbacks* cb, void* user, TVSubplotLayout* layout) {
  layout->count = layout->batchStart;
  layout->textsUpTo = INT64_MAX;
  TVElementWalk walk;
  TVStartWalk(&walk, seg.list, seg.length, from);
  TVElementRef ref;
  bool font = false;
  while (TVNextElement(&walk, &ref)) {
    if (!IsTextElement(ref.kind)) continue;
    if (layout->count >= kTVLayoutTexts) {
      layout->textsUpTo = ref.index;
      return;
    }
    if (!font && cb->drawSetFont) TVSetFontRecord(seg.styles->fonts[TV_FONT_FIG], cb, user);
    font = true;
    LayOutTextElement(ref, s, scratch, scratchLength, cb, user, layout);
  }
}

// Drawing has reached a text element past the record's batch: the next batch takes the batch's place and is shown
// to the observer, the subplot's other texts staying as they are.
void NextTextBatch(const Segment& seg, const TVScale* s, const TVElementRef& ref, double* scratch,
                   int64_t scratchLength, const TVPlotCallbacks* cb, void* user, TVSubplotLayout* layout) {
  TVOpenMeasureCache(cb, user);
  LayOutTextBatch(seg, s, ref.index, scratch, scratchLength, cb, user, layout);
  TVCloseMeasureCache();
  layout->fresh = layout->batchStart;
  TVNotifyLayout(layout);
}

// The main walk; in a 3-D view the scene's elements go to the painter through scene (a grid mesh may be
// drawn through its drawing state at once).
void DrawElements(const Segment& seg, TVScale* s, bool frame, TVSubplotLayout& layout,
                  const TVLegendPlans& legends, double* scratch, int64_t scratchLength, TVScene3dFeed scene,
                  TVControlPanel* panel, const TVPlotCallbacks* cb, void* user) {
  TVStyle_struct working;
  const TVShapeContext shapes = {s, &working, cb, user, scratch, scratchLength};
  TVElementWalk walk;
  TVStartWalk(&walk, seg.list, seg.length, seg.start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    TVInitStyle(&working);
    if (s->is3d && TVFeedScene3dElement(ref, &scene)) continue;
    switch (ref.kind) {
      case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3:
      case TV_EL_LINE: case TV_EL_CIRCLES: case TV_EL_BARS: case TV_EL_POLYGON_LIST:
        TVDrawShapeElement(ref, shapes);
        break;
      case TV_EL_IMAGE8: case TV_EL_IMAGE16: case TV_EL_CELLS:
        TVDrawRasterElement(ref, seg.colormap, shapes);
        break;
      case TV_EL_TEXT: case TV_EL_TEXT3: case TV_EL_MATH: case TV_EL_MATH3:
        if (ref.index >= layout.textsUpTo) NextTextBatch(seg, s, ref, scratch, scratchLength, cb, user, &layout);
        if (seg.styles && cb->drawSetFont) TVSetFontRecord(seg.styles->fonts[TV_FONT_FIG], cb, user);
        DrawTextElement(ref, s, layout, scratch, scratchLength, cb, user);
        break;
      case TV_EL_LEGEND:
        TVDrawLegendElement(seg.list, ref, s, frame, seg.styles, scratch, scratchLength, cb, user, &legends, &layout);
        break;
      case TV_EL_LINE3: TVDrawLine3dElement(ref, scene); break;
      case TV_EL_TICK_FORMAT: break;  // read by the scan
      case TV_EL_ALT_SCALE: TVApplyAltScaleElement(ref, s); break;
      case TV_EL_ZGRID: case TV_EL_SGRID: case TV_EL_HGRID: case TV_EL_NGRID:
      case TV_EL_ZGRID_FREQ: case TV_EL_ZGRID_DAMP: case TV_EL_SGRID_FREQ: case TV_EL_SGRID_DAMP:
      case TV_EL_NGRID_MAG:
        TVDrawControlGridElement(ref, s, &seg.styles->styles[TV_STYLE_GRID], cb, user);
        break;
      case TV_EL_ERLOCUS: TVDrawERLocusElement(ref, scratch, scratchLength, s, cb, user); break;
      default: TVControlPanelElement(panel, ref); break;
    }
  }
}

// Without content only the control panel is laid out: its geometry slots, tab stops and fonts.
void LayOutControls(const Segment& seg, TVControlPanel* panel) {
  TVElementWalk walk;
  TVStartWalk(&walk, seg.list, seg.length, seg.start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) TVControlPanelElement(panel, ref);
}

// Over the elements, clipped to the outer window: the axes' lines, custom ticks (honouring the alternate-scale
// switches), then the texts of the layout record.
void DrawOverlay(const Segment& seg, TVScale* s, bool frame, bool highlight, const TVSubplotLayout& layout,
                 double* scratch, int64_t scratchLength, const TVPlotCallbacks* cb, void* user) {
  const TVStyleTable* st = seg.styles;
  const TVStyle_struct* axisStyle = &st->styles[highlight ? TV_STYLE_HILIGHT : TV_STYLE_FRAME];
  if (frame && !s->is3d) {
    TVDrawAxisLines(s, axisStyle, seg.formats.text, seg.formats.length, &layout, cb, user);
    ForEachTicksElement(seg, s, [&](const TVElementRef& ref) {
      TVDrawCustomTicksElement(ref, s, axisStyle, nullptr, nullptr, scratch, scratchLength, cb, user, nullptr,
                               &layout);
    });
  }
  // In 3-D the box's texts are drawn with the box: the title alone here.
  const int64_t drawn = s->is3d ? TVDrawLaidTextsOf(&layout, TVRoleBit(TVTextRole::kTitle), -1, scratch,
                                                    scratchLength * 8, cb, user)
                                : TVDrawLaidTexts(&layout, scratch, scratchLength * 8, cb, user);
  if (drawn > 0 && cb->drawSetFont) TVSetFontRecord(st->fonts[TV_FONT_FIG], cb, user);
}

// Measures a text of the record as it is drawn, for shortening.
struct LaidWidth {
  const TVScale* s;
  double* scratch;
  int64_t scratchLength;
  const TVPlotCallbacks* cb;
  void* user;
  const TVStyleTable* styles;  // its figure font: that of the plain texts without a font of their own
};

// Selects the font the subplot's plain texts without a font of their own (the 3-D box's, the other texts) are
// measured and drawn in.
void SelectFigureFont(const TVStyleTable* styles, const TVPlotCallbacks* cb, void* user) {
  if (cb->drawSetFont) TVSetFontRecord(styles->fonts[TV_FONT_FIG], cb, user);
}

double LaidTextWidth(const char* text, int64_t length, const TVLaidText& as, const void* context) {
  const LaidWidth& k = *static_cast<const LaidWidth*>(context);
  // The text as laid out was measured then.
  if (length == as.length && std::memcmp(text, as.text, size_t(length)) == 0) return as.box[2] - as.box[0];
  if (!as.font && !as.math) {
    SelectFigureFont(k.styles, k.cb, k.user);
    double w = 0;
    k.cb->drawMeasureText(text, length, &w, nullptr, nullptr, nullptr, k.user);
    return w;
  }
  const double w = TVMeasureTextOrMath(text, length, k.s, as.font, true, k.scratch, k.scratchLength * 8, k.cb, k.user);
  return w - (as.math ? 0 : k.s->charWidth);
}

// Said in the middle of the drawable area when the scratch has no room for the painter, so that an empty box is
// not taken for an empty scene: where some element of the scene is not a grid mesh, which is drawn without one.
bool SceneNotDrawn(const Segment& seg, const TVScale* s, bool havePainter, const TVPlotCallbacks* cb) {
  if (!s->is3d || havePainter) return false;
  TVElementWalk walk;
  TVStartWalk(&walk, seg.list, seg.length, seg.start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    if (!InScene3d(ref.kind)) continue;
    TVPolygons3View mesh;
    TVMeshGrid grid;
    if (ref.kind == TV_EL_POLYGONS3 && cb->drawLines && TVReadPolygons3(ref, &mesh) && TVMeshGridOf(mesh, &grid))
      continue;
    return true;
  }
  return false;
}

// The texts laid out after the record is settled, giving way to those in it (role other): the note that the 3-D
// scene is not drawn (within the subplot), the panel's scroll marks.
void LayOutOtherTexts(const Segment& seg, const TVScale* s, bool content, bool noScene, const TVPlotCallbacks* cb,
                      void* user, TVControlPanel* panel, TVSubplotLayout* layout) {
  if (!content || !cb->drawText) return;
  if (noScene) {
    SelectFigureFont(seg.styles, cb, user);
    static constexpr char kText[] = "3-D scene not drawn: too little memory";
    constexpr int64_t kLength = sizeof kText - 1;
    double w = 0, h = 0;
    if (cb->drawMeasureText) cb->drawMeasureText(kText, kLength, &w, &h, nullptr, nullptr, user);
    if (TVAddLaidText(layout, TVTextRole::kOther, kText, kLength, 0, nullptr, false, false,
                      (s->window[0] + s->window[1]) / 2, (s->window[2] + s->window[3]) / 2, w, h))
      TVKeepLastLaidText(layout, kTVLaidOutRoles);
  }
  TVLayOutControlPanelScrollMarks(panel, layout);
}

// The texts of role other, in the figure font.
void DrawOtherTexts(const Segment& seg, const TVSubplotLayout& layout, const TVPlotCallbacks* cb, void* user) {
  for (int64_t i = 0; i < layout.count; ++i) {
    if (layout.texts[i].role != TVTextRole::kOther) continue;
    SelectFigureFont(seg.styles, cb, user);
    TVDrawLaidTextsOf(&layout, TVRoleBit(TVTextRole::kOther), -1, nullptr, 0, cb, user);
    return;
  }
}

// The subplot's texts, decided before anything is drawn: the axes' labels and titles, custom tick labels and
// the title (the title alone over an empty plot area), the legends' entries, the 3-D box's labels and names; then
// settled (labels first, axis titles next, the title last, each inside the subplot and clear of those before it);
// then the other texts, clear of all of them; then where the first batch of text elements stands.
void LayOutTexts(const Segment& seg, TVScale* s, bool content, bool alone, bool frame, double* scratch,
                 int64_t scratchLength, const TVPlotCallbacks* cb, void* user, int noTitles,
                 TVSubplotLayout* layout, TVLegendPlans* legends, TVControlPanel* panel, bool noScene) {
  TVBeginLayout(layout, s->outer, s->window, cb->yAxisUp != 0);
  for (int a = 0; a < 3; ++a) layout->noTitle[a] = (noTitles >> a & 1) != 0;
  const TVStyleTable* st = seg.styles;
  if (content && frame && !s->is3d && cb->drawText) {
    const TVFont_struct* tickFont = &st->fonts[TV_FONT_TICK];
    const TVFont_struct* labelFont = &st->fonts[TV_FONT_LABEL];
    TVLayOutAxisTexts(s, tickFont, labelFont, seg.formats.text, seg.formats.length, scratch, scratchLength * 8, cb,
                      user, layout);
    ForEachTicksElement(seg, s, [&](const TVElementRef& ref) {
      TVDrawCustomTicksElement(ref, s, nullptr, tickFont, labelFont, scratch, scratchLength, cb, user, layout);
    });
    TVSetAltScaleApply(s, false);
  }
  if ((content || alone) && HasTitle(s) && cb->drawText) {
    TVDrawTitle(s, st, scratch, scratchLength * 8, cb, user, layout);
  }
  // The legends, drawn where their elements stand.
  legends->count = 0;
  if (content) {
    TVElementWalk walk;
    TVStartWalk(&walk, seg.list, seg.length, seg.start);
    TVElementRef ref;
    while (TVNextElement(&walk, &ref)) {
      if (ref.kind == TV_EL_LEGEND)
        TVLayOutLegendElement(ref, s, frame, st, scratch, scratchLength, cb, user, layout, legends);
    }
  }
  // The 3-D box's labels and names, after the title and legends they keep clear of.
  if (content && frame && s->is3d && cb->drawText) {
    SelectFigureFont(st, cb, user);
    TVLayOutAxisTexts3d(s, cb, user, layout);
  }
  const LaidWidth width = {s, scratch, scratchLength, cb, user, st};
  const int dropped = TVSettleLayout(layout, cb->drawMeasureText ? LaidTextWidth : nullptr, &width);
  // A title left out beside fewer than two labels leaves its room to them: laid out again without it.
  if (dropped && !noTitles) {
    LayOutTexts(seg, s, content, alone, frame, scratch, scratchLength, cb, user, dropped, layout, legends, panel,
                noScene);
    return;
  }
  LayOutOtherTexts(seg, s, content, noScene, cb, user, panel, layout);
  // Where the text elements stand, the first batch of them: they give way to nothing, nor anything to them.
  layout->batchStart = layout->count;
  if (content && !s->is3d && cb->drawText) LayOutTextBatch(seg, s, seg.start, scratch, scratchLength, cb, user, layout);
  const TVMeasureCounts counts = TVMeasureCacheCounts();
  layout->measured = counts.measured;
  layout->asked = counts.asked;
  TVNotifyLayout(layout);
}

// The left margin, in characters, whose width is px: the inverse of the window's margin width.
double LeftMarginFor(const TVScale* s, double px) {
  const double none = TVLeftMarginPixels(s, 0);
  return (px - none) / (TVLeftMarginPixels(s, 1) - none);
}

// Sets the left, right, top and bottom margins where they differ from the scale's.
void SetMargins(TVScale* s, const double margin[4]) {
  const double* mg = s->margins;
  if (mg[0] == margin[0] && mg[1] == margin[1] && mg[2] == margin[2] && mg[3] == margin[3]) return;
  TVSetWindowMargins(s, margin[0], margin[1], margin[2], margin[3], mg[4], mg[5]);
}

// At the top and bottom the x labels come first: the bottom margin widens to hold their line (a label height and
// the gap above it) where the plot area keeps half the height, the top margin giving way; the title has what is
// left at the top.
void FitBottomMargin(TVScale* s) {
  const double* mg = s->margins;
  const int64_t opts = s->displayOptions;
  if (mg[5] != 0 || !(opts & TV_OPT_X_LABELS) || !(opts & TV_OPT_X_TICKS)) return;
  if (s->windowState & (TV_WINDOW_MARGINS_DROPPED | TV_WINDOW_EMPTY)) return;
  const double height = std::fabs(s->outer[3] - s->outer[2]);
  const double bottomUnit = std::fmax(std::fabs(s->charHeight), std::fabs(s->labelHeight));
  const double topUnit = std::fabs(s->titleHeight);
  if (!(bottomUnit > 0) || !(topUnit > 0)) return;
  const double need = std::fmin(1.15 * std::fabs(s->labelHeight), 0.5 * height);
  const double bottom = mg[3] * bottomUnit, top = mg[2] * topUnit;
  if (bottom >= need) return;
  const double newTop = std::fmax(0.0, std::fmin(top, 0.5 * height - need));
  TVSetWindowMargins(s, mg[0], mg[1], newTop / topUnit, need / bottomUnit, mg[4], mg[5]);
}

// The layout of a framed 2-D subplot, taken from its outer window alone: every call starts again from the style
// table's margins, so that a subplot drawn at one size looks the same whatever sizes it was drawn at before (a
// scale without margins, its window set by its owner, keeps its window). Space goes in a fixed order. The plot
// area comes first: it keeps at least half the outer width and height, the style's margins shrinking in
// proportion where they would take more. Then the automatic y tick labels: the left margin (with the alternate
// axis shown, the right one too) widens to hold the widest of them, half a label width off the axis and as much
// before the outer edge, while the plot area keeps half the width (for labels wider than that, the right margin
// gives way down to a character); then the y axis titles beside them where that still holds (else they are
// shortened when drawn). Labels wider than the room left are left out when drawn. Labels read with a factor take a
// line for it: the bottom margin widens for the x axis' (the top one giving way), the top one for the y axes'.
// With equal units the y labels follow the width, so the fit is taken again, a few times at most.
void LayOutSubplot(const Segment& seg, TVScale* s, double* scratch, int64_t scratchLength,
                   const TVPlotCallbacks* cb, void* user) {
  const int64_t needed = TV_OPT_FRAME | TV_OPT_MARGIN;
  if (s->is3d || (s->displayOptions & needed) != needed) return;
  const double* mg = s->margins;
  if (mg[0] != 0 || mg[1] != 0 || mg[2] != 0 || mg[3] != 0) {
    const TVMargin_struct& m = seg.styles->plotmargin;
    double margin[4] = {m.left, m.right, m.top, m.bottom};
    SetMargins(s, margin);
    if (s->windowState & TV_WINDOW_MARGINS_DROPPED) return;
    const double width = std::fabs(s->outer[1] - s->outer[0]), height = std::fabs(s->outer[3] - s->outer[2]);
    const double across = std::fabs(s->window[0] - s->outer[0]) + std::fabs(s->outer[1] - s->window[1]);
    const double down = std::fabs(s->window[2] - s->outer[2]) + std::fabs(s->outer[3] - s->window[3]);
    const double fx = across > 0.5 * width ? 0.5 * width / across : 1;
    const double fy = down > 0.5 * height ? 0.5 * height / down : 1;
    if (fx < 1 || fy < 1) {
      margin[0] *= fx, margin[1] *= fx, margin[2] *= fy, margin[3] *= fy;
      SetMargins(s, margin);
    }
  }
  if (!s->valid) return;
  FitBottomMargin(s);
  const double start = mg[0], startTop = mg[2], startBottom = mg[3];
  for (int round = 0; round < 4; ++round) {
    if (s->windowState & (TV_WINDOW_MARGINS_DROPPED | TV_WINDOW_EMPTY)) return;
    double widest[7];
    TVWidestYTickLabels(s, &seg.styles->fonts[TV_FONT_TICK], &seg.styles->fonts[TV_FONT_LABEL], seg.formats.text,
                        seg.formats.length, scratch, scratchLength * 8, cb, user, widest);
    const double gap = std::fabs(0.5 * s->labelWidth), slack = 1e-9;
    const double outerWidth = std::fabs(s->outer[1] - s->outer[0]);
    const double rightPx = s->altDisplayed ? 0 : std::fabs(mg[1] * s->charWidth);
    // The widest left margin that leaves the plot area half the outer width.
    const double most = s->altDisplayed ? 0.25 * outerWidth : 0.5 * outerWidth - rightPx;
    const double labels = std::fmax(widest[0], widest[1]);
    const double all = std::fmax(labels, std::fmax(widest[2], widest[3]));
    const double room = std::fabs(s->window[0] - s->outer[0]);
    double target = mg[0], right = mg[1];
    const double fits[2] = {all, labels};
    for (const double w : fits) {
      if (room + slack >= gap + w) break;  // the margin holds it as it is
      if (2 * gap + w <= most + slack) {
        target = std::fmax(start, LeftMarginFor(s, 2 * gap + w));
        break;
      }
      if (w != labels) continue;
      // Labels wider than the room: the right margin (without the alternate axis) gives way down to a character.
      const double cw = std::fabs(s->charWidth);
      const double mostLeft = s->altDisplayed || !(cw > 0) ? most : 0.5 * outerWidth - std::fmin(rightPx, cw);
      const double px = std::fmin(2 * gap + w, mostLeft);
      target = std::fmax(start, LeftMarginFor(s, px));
      if (!s->altDisplayed && cw > 0 && px > most) right = std::fmin(mg[1], (0.5 * outerWidth - px) / cw);
    }
    // Labels read with a factor: the bottom margin (x) widens to their line and the factor's, the top margin giving
    // way, and the top one (y) by the factor's line, while the plot keeps half the height.
    double top = startTop, bottom = startBottom;
    const double topUnit = std::fabs(s->titleHeight);
    const double bottomUnit = std::fmax(std::fabs(s->charHeight), std::fabs(s->labelHeight));
    const double line = 1.15 * std::fabs(s->labelHeight), half = 0.5 * std::fabs(s->outer[3] - s->outer[2]);
    if (widest[6] > 0 && bottomUnit > 0 && topUnit > 0) {
      const double px = std::fmin(half, std::fmax(startBottom * bottomUnit, 2 * line));
      bottom = px / bottomUnit;
      top = std::fmin(startTop, std::fmax(0.0, half - px) / topUnit);
    }
    if ((widest[4] > 0 || widest[5] > 0) && topUnit > 0) {
      top = std::fmax(top, std::fmin(startTop * topUnit + line, half - bottom * bottomUnit) / topUnit);
    }
    if (target == mg[0] && right == mg[1] && top == mg[2] && bottom == mg[3]) return;
    TVSetWindowMargins(s, target, right, top, bottom, mg[4], mg[5]);
  }
}

// The 3-D box's labels and names of the record stand beside it, out of the drawable window: in a section of the
// outer window within the drawable window's section, which goes on after them.
void DrawBoxLabels(const Segment& seg, const TVScale* s, const TVSubplotLayout& layout, const TVPlotCallbacks* cb,
                   void* user) {
  if (!cb->drawText) return;
  InOuterWindow(s, cb, user, [&] {
    SelectFigureFont(seg.styles, cb, user);
    TVDrawLaidTextsOf(&layout, kTVBoxTextRoles, -1, nullptr, 0, cb, user);
  });
}

}  // namespace

void TVChangeCharSizeWithPlotCB(TVScale* scale, const TVStyleTable* styles, const TVPlotCallbacks* callbacks,
                                void* user) {
  if (!scale) return;
  const TVPlotCallbacks* cb = callbacks;
  if (cb && cb->drawMeasureText && styles && cb->drawSetFont) {
    double w[3] = {0, 0, 0}, h[3] = {0, 0, 0};
    const TVFontIndex fonts[3] = {TV_FONT_TITLE, TV_FONT_TICK, TV_FONT_LABEL};
    for (int i = 0; i < 3; ++i) {
      TVSetFontRecord(styles->fonts[fonts[i]], cb, user);
      cb->drawMeasureText("0", 1, &w[i], &h[i], nullptr, nullptr, user);
    }
    TVSetScaleCharSize(scale, w[1], h[1], w[2], h[2], h[0]);
  } else if (cb && cb->drawMeasureText) {
    double w = 0, h = 0;
    cb->drawMeasureText("0", 1, &w, &h, nullptr, nullptr, user);
    TVSetScaleCharSize(scale, w, h, w, h, h);
  } else {
    TVSetScaleCharSize(scale, 10, 12, 10, 12, 12);
  }
  if (styles) {
    const TVMargin_struct& m = styles->plotmargin;
    TVSetWindowMargins(scale, m.left, m.right, m.top, m.bottom, m.centeredLabelWidth, m.centeredLabelHeight);
  } else {
    TVSetWindowMargins(scale, 4, 1, 1.5, 1.5, 0, 0);
  }
}

bool TVRenderPlot(double* list, int64_t length, double* scratch, int64_t scratchLength, TVScale* scale,
                  int64_t* index, const TVStyleTable* styles, const TVControlMetrics* controls, bool highlight,
                  const int64_t* editing, bool contentOff, const TVPlotCallbacks* callbacks, void* user) {
  if (!list || !scale || !index || !callbacks) return false;
  if (!scratch) scratchLength = 0;
  TVScale* s = scale;
  const TVPlotCallbacks* cb = callbacks;
  Segment seg;
  seg.list = list;
  seg.length = length;
  seg.start = *index;
  ScanSegment(&seg, styles);

  if (!TVIsCharSizeValid(s)) TVChangeCharSizeWithPlotCB(s, seg.styles, cb, user);
  TVOpenMeasureCache(cb, user);
  LayOutSubplot(seg, s, scratch, scratchLength, cb, user);
  const bool emptyArea = (s->windowState & TV_WINDOW_EMPTY) != 0;
  const bool content = !emptyArea && !contentOff;
  const bool frame = s->valid && (s->displayOptions & TV_OPT_FRAME);
  // A 3-D scene's painter takes the second half of the scratch area; everything else works in the first.
  Painter* painter = nullptr;
  if (s->is3d) {
    const int64_t half = scratchLength / 2;
    const int64_t bytes = half * 8 < INT32_MAX ? half * 8 : int64_t(INT32_MAX) / 8 * 8;
    painter = PainterInit(scratch ? scratch + half : nullptr, int32_t(bytes), s->window[3] > s->window[2] ? 1 : 0);
    scratchLength = half;
  }
  // Controls sit on the plot background when there is one, else on the control panel's band.
  const bool plotBackground = frame && !s->is3d;
  const uint32_t behindControls = seg.styles->styles[plotBackground ? TV_STYLE_PLOTBG : TV_STYLE_CONTROLBG].fillColor;
  TVControlPanel panel;
  TVBeginControlPanel(&panel, list, length, seg.start, s, seg.styles, controls, editing, content, behindControls,
                      scratch, scratchLength, cb, user);
  TVSubplotLayout layout;
  TVLegendPlans legends;
  LayOutTexts(seg, s, content, emptyArea && !contentOff, frame, scratch, scratchLength, cb, user, 0, &layout,
              &legends, &panel, SceneNotDrawn(seg, s, painter != nullptr, cb));
  TVCloseMeasureCache();
  if (emptyArea && !contentOff && HasTitle(s) && cb->drawText) DrawTitleAlone(seg, s, layout, scratch, scratchLength, cb, user);

  if (content) {
    const double* w = s->window;
    if (cb->drawBegin) cb->drawBegin(user, w[0], w[1], w[2], w[3]);
    if (plotBackground && cb->drawLines) {
      Outline(cb, user, &seg.styles->styles[TV_STYLE_PLOTBG], w[0], w[1], w[2], w[3]);
    } else if (!plotBackground) {
      TVDrawControlPanelBand(&panel);
    }
    if (plotBackground) DrawUnderlay(seg, s, cb, user);
    const TVStyle_struct* axisStyle = &seg.styles->styles[highlight ? TV_STYLE_HILIGHT : TV_STYLE_FRAME];
    const TVStyle_struct* gridStyle = &seg.styles->styles[TV_STYLE_XYGRID];
    const bool box = frame && s->is3d;
    if (box) {
      TVDrawBackAxis3d(s, axisStyle, gridStyle, &seg.styles->styles[TV_STYLE_PLOTBG], cb, user);
      // Seen in perspective the box's outline and labels may lie anywhere; the scene goes over them.
      if (TVCamIsPerspective(s)) {
        TVDrawBoxOutline3d(s, axisStyle, cb, user);
        DrawBoxLabels(seg, s, layout, cb, user);
      }
    }
    TVDraw3dContext scene;
    TVInitDraw3dContext(&scene, cb, user);
    scene.colormap = seg.colormap.count > 0 ? seg.colormap.red : nullptr;
    scene.colormapLength = seg.colormap.count;
    scene.lights = seg.lights;
    scene.lightCount = seg.lightCount;
    scene.scratch = scratch;
    scene.scratchSize = scratch ? scratchLength * 8 : 0;
    const TVScene3dFeed feed = {s, painter, nullptr, scratch, scratchLength, cb, user, &scene, seg.sceneElements == 1};
    DrawElements(seg, s, frame, layout, legends, scratch, scratchLength, feed, &panel, cb, user);
    TVSetAltScaleApply(s, false);
    if (s->is3d) TVRenderScene3d(seg.list, seg.length, seg.start, feed);
    // Seen orthographically the box's outline and labels lie around the scene and go over it.
    if (box && !TVCamIsPerspective(s)) {
      TVDrawBoxOutline3d(s, axisStyle, cb, user);
      DrawBoxLabels(seg, s, layout, cb, user);
    }
    TVDrawOpenPopupMenu(&panel);  // over every element
    if (cb->drawEnd) cb->drawEnd(user);
    if (cb->drawBegin) cb->drawBegin(user, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
    DrawOverlay(seg, s, frame, highlight, layout, scratch, scratchLength, cb, user);
    DrawOtherTexts(seg, layout, cb, user);
    if (cb->drawEnd) cb->drawEnd(user);
  } else {
    LayOutControls(seg, &panel);
  }
  *index = seg.end;
  TVSetAltScaleApply(s, false);
  return seg.end < length;
}
