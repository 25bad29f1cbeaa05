// Drawers of the 2-D annotation elements.
#include "render/tv_draw_annotations.h"
#include "render/tv_axes.h"
#include "render/tv_text.h"

namespace {

// Draws, measures or records one annotation element per call, after checking its kind and reading
// its payload. Text and math labels have their anchor converted to pixels by the scale, then share
// TVDrawLabelAt. Legends can take two passes: TVLayOutLegendElement appends a plan to a list, and
// TVDrawLegendElement later finds it by the element's index. Tick formats gather in a record that
// must be cleared first. The alternate-scale switch changes the scale itself, so its place among
// the other calls matters.
constexpr int32_t kAlignBits = kTVAlignLeft | kTVAlignRight | kTVAlignTop | kTVAlignBottom;

// An alignment that is not a small integer centres the label.
int32_t AlignBits(double value) {
  // The range is tested on the 64-bit value before the cast, so a huge number cannot be cut down
  // to bits that look valid.
  const int64_t align = TVListInt(value);
  return align >= 0 && align <= kAlignBits ? static_cast<int32_t>(align) : 0;
}

}  // namespace

bool TVMeasureLabelElement(const TVElementRef& ref, void* scratch, int64_t scratchSize,
                           const TVPlotCallbacks* callbacks, void* user, double* width, double* height,
                           int32_t* align) {
  const char* text;
  int64_t nBytes;
  *width = *height = 0;
  *align = 0;
  // The outputs are already zero here, so a caller that gets false still reads defined values.
  // Four payload doubles are needed because p[3] holds the alignment.
  if (!callbacks || !TVReadElementText(ref, &text, &nBytes) || ref.n < 4) return false;
  *align = AlignBits(ref.p[3]);
  if (ref.kind == TV_EL_TEXT || ref.kind == TV_EL_TEXT3) {
    if (!callbacks->drawMeasureText) return false;
    callbacks->drawMeasureText(text, nBytes, width, height, nullptr, nullptr, user);
    return true;
  }
  // Only p[4] is read below, but seven doubles are required because TVDrawLabelAt reads up to p[6]
  // for the same kinds.
  if ((ref.kind != TV_EL_MATH && ref.kind != TV_EL_MATH3) || ref.n < 7) return false;
  TVMeasureMathML(text, nBytes, false, width, height, scratch, ref.p[4], scratchSize, callbacks, user);
  return *width > 0 || *height > 0;
}

void TVDrawLabelAt(const TVElementRef& ref, double x, double y, void* scratch, int64_t scratchSize,
                   const TVPlotCallbacks* callbacks, void* user) {
  if (!callbacks || !callbacks->drawText) return;
  const char* text;
  int64_t nBytes;
  if (!TVReadElementText(ref, &text, &nBytes)) return;
  if (ref.kind == TV_EL_TEXT || ref.kind == TV_EL_TEXT3) {
    callbacks->drawText(text, nBytes, AlignBits(ref.p[3]), nullptr, user, x, y);
    return;
  }
  if (ref.kind != TV_EL_MATH && ref.kind != TV_EL_MATH3) return;
  const int64_t word = TVListInt(ref.p[5]);
  // The range test precedes the cast: 0x100000000 would otherwise be cut to 0 instead of becoming
  // black.
  const uint32_t colour = word >= 0 && word <= 0xFFFFFFFF ? static_cast<uint32_t>(word) : kTVColorBlack;
  const int64_t debug = TVListInt(ref.p[6]);
  // Only the low byte counts, so 257 gives 1 and 256 gives 0.
  const uint8_t frames = debug == INT64_MIN ? 0 : static_cast<uint8_t>(debug & 0xFF);
  TVDrawMathML(AlignBits(ref.p[3]), text, nBytes, false, &colour, false, x, y, ref.p[4], frames, scratch,
               scratchSize, callbacks, user);
}

void TVDrawTextElement(const TVElementRef& ref, const TVScale* scale, double* scratch, int64_t scratchLength,
                       const TVPlotCallbacks* callbacks, void* user) {
  if (ref.kind != TV_EL_TEXT && ref.kind != TV_EL_TEXT3) return;
  if (!scale || scale->is3d || !callbacks || !callbacks->drawText || !scratch || scratchLength < 3) return;
  TVApplyScale(scale, ref.p, ref.p + 1, nullptr, 1, scratch, scratch + 1, nullptr);
  TVDrawLabelAt(ref, scratch[0], scratch[1], scratch, scratchLength * 8, callbacks, user);
}

void TVDrawMathElement(const TVElementRef& ref, const TVScale* scale, double* scratch, int64_t scratchLength,
                       const TVPlotCallbacks* callbacks, void* user) {
  if (ref.kind != TV_EL_MATH && ref.kind != TV_EL_MATH3) return;
  if (!scale || scale->is3d || !callbacks || !callbacks->drawText || !scratch || scratchLength < 3) return;
  TVApplyScale(scale, ref.p, ref.p + 1, nullptr, 1, scratch, scratch + 1, nullptr);
  // The position is passed by value, so the callee may overwrite the whole scratch, including the
  // two doubles it came from. The factor 8 turns doubles into bytes.
  TVDrawLabelAt(ref, scratch[0], scratch[1], scratch, scratchLength * 8, callbacks, user);
}

namespace {

// The legend of a kind-65 element the scale shows; false for another kind, without the legend option or when the
// payload does not hold its entries.
bool ReadLegendElement(const TVElementRef& ref, const TVScale* scale, bool frame, TVLegendText* legend) {
  TVLegendView view;
  if (ref.kind != TV_EL_LEGEND || !scale) return false;
  if (!(scale->displayOptions & TV_OPT_LEGEND) || !TVReadLegend(ref, &view)) return false;
  legend->n = view.entries;
  legend->textLength = view.labelBytes;
  legend->text = view.labels;
  legend->frame = frame;
  // The style blocks stay in the element's payload, from p[6] on, so the list must remain in place
  // while the legend is used.
  legend->styleBlocks = ref.p + 6;
  return true;
}

}  // namespace

void TVLayOutLegendElement(const TVElementRef& ref, const TVScale* scale, bool frame, const TVStyleTable* styles,
                           double* scratch, int64_t scratchLength, const TVPlotCallbacks* callbacks, void* user,
                           TVSubplotLayout* record, TVLegendPlans* plans) {
  TVLegendText legend;
  if (!callbacks || !plans || plans->count >= kTVLegendPlans || !ReadLegendElement(ref, scale, frame, &legend)) return;
  // The increment claims the slot whatever the layout decides, so every legend that gets this far
  // uses up one place.
  TVLayOutLegend(scale, legend, styles, ref.index, scratch, scratch ? scratchLength * 8 : 0, callbacks, user, record,
                 &plans->at[plans->count++]);
}

void TVDrawLegendElement(double* list, const TVElementRef& ref, const TVScale* scale, bool frame,
                         const TVStyleTable* styles, double* scratch, int64_t scratchLength,
                         const TVPlotCallbacks* callbacks, void* user, const TVLegendPlans* plans,
                         const TVSubplotLayout* record) {
  TVLegendText legend;
  if (!list || !callbacks || !ReadLegendElement(ref, scale, frame, &legend)) return;
  // The box slots belong to list, so their address is rebuilt from the element's index; they start
  // at payload double 2, ahead of the style blocks at double 6.
  double* box = list + ref.index + TV_EL_HEADER_DOUBLES + 2;
  const int64_t scratchSize = scratch ? scratchLength * 8 : 0;
  if (!plans || !record) {
    DrawLegend(scale, legend, styles, box, scratch, scratchSize, callbacks, user);
    return;
  }
  for (int64_t i = 0; i < plans->count; ++i) {
    // Plans are matched by element index, not by position, since a legend refused during layout
    // has no plan. Without a match the loop ends and nothing is drawn.
    if (plans->at[i].element != ref.index) continue;
    TVDrawLaidLegend(scale, legend, styles, plans->at[i], *record, box, scratch, scratchSize, callbacks, user);
    return;
  }
}

// Call this before a walk: TVNoteTickFormat writes only the axes it meets, so the others would
// keep old pointers.
void TVClearTickFormats(TVTickFormats* formats) {
  for (int i = 0; i < 3; ++i) {
    formats->text[i] = nullptr;
    formats->length[i] = 0;
  }
}

void TVNoteTickFormat(const TVElementRef& ref, TVTickFormats* formats) {
  const char* text;
  int64_t nBytes;
  if (ref.kind != TV_EL_TICK_FORMAT || ref.n < 1 || !TVReadElementText(ref, &text, &nBytes)) return;
  const int64_t axis = TVListInt(ref.p[0]);
  if (axis < 0 || axis > 2) return;
  // The pointer is kept, not the bytes, so the text must outlive formats.
  formats->text[axis] = text;
  formats->length[axis] = nBytes;
}

void TVDrawCustomTicksElement(const TVElementRef& ref, const TVScale* scale, const TVStyle_struct* frameStyle,
                              const TVFont_struct* tickFont, const TVFont_struct* labelFont, double* scratch,
                              int64_t scratchLength, const TVPlotCallbacks* callbacks, void* user,
                              TVSubplotLayout* record, const TVSubplotLayout* lines) {
  TVTicksView view;
  if (ref.kind != TV_EL_TICKS || !scale || scale->is3d || !callbacks || !TVReadTicks(ref, &view)) return;
  TVDrawCustomTicks(scale, frameStyle, tickFont, labelFont, view.axis, view.ticks, view.values, view.minorTicks,
                    view.minorValues, view.labelBytes, view.labels, scratch, scratch ? scratchLength * 8 : 0,
                    callbacks, user, record, lines);
}

void TVDrawCustomGridElement(const TVElementRef& ref, const TVScale* scale, const TVStyle_struct* gridStyle,
                             const TVPlotCallbacks* callbacks, void* user) {
  TVTicksView view;
  if (ref.kind != TV_EL_TICKS || !scale || scale->is3d || !callbacks || !TVReadTicks(ref, &view)) return;
  // The view's minor ticks are not passed on, so they get no grid lines.
  TVDrawCustomGrid(scale, gridStyle, view.axis, view.ticks, view.values, callbacks, user);
}

void TVApplyAltScaleElement(const TVElementRef& ref, TVScale* scale) {
  if (ref.kind != TV_EL_ALT_SCALE || !scale || ref.n < 1) return;
  const int64_t value = TVListInt(ref.p[0]);
  // 256 has a zero low byte and switches the alternate scale off; 257 switches it on.
  TVSetAltScaleApply(scale, value != INT64_MIN && (value & 0xFF) != 0);
}
