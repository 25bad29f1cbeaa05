// Drawers of the 2-D annotation elements: text labels (kinds 61 and 63 seen from above), math labels (62 and
// 64 seen from above), legends (65),
// custom ticks and their grid lines (66), tick formats (67) and the switch to the alternate y scale (68).
// Each takes one element; an element whose payload does not hold the counts it states does nothing.
#pragma once
#include <cstdint>
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_axes.h"
#include "render/tv_plot_callbacks.h"

struct TVSubplotLayout;

// Kinds 61, 63 (text) and 62, 64 (math) anchored at the pixel (x, y), as the drawers below draw them;
// nothing for other kinds or without drawText. Math is laid out in scratch (scratchSize bytes).
// The size of such a label as TVDrawLabelAt draws it (width and height in drawing units) and its alignment
// bits; false for other kinds, without drawMeasureText for text, or when math cannot be laid out.
bool TVMeasureLabelElement(const TVElementRef& ref, void* scratch, int64_t scratchSize,
                           const TVPlotCallbacks* callbacks, void* user, double* width, double* height,
                           int32_t* align);
void TVDrawLabelAt(const TVElementRef& ref, double x, double y, void* scratch, int64_t scratchSize,
                   const TVPlotCallbacks* callbacks, void* user);

// Kinds 61, 63 in a 2-D view: drawText at the anchor with the element's alignment bits and the current
// font's colour. Nothing in a 3-D view, without drawText, or with fewer than 3 scratch doubles.
void TVDrawTextElement(const TVElementRef& ref, const TVScale* scale, double* scratch, int64_t scratchLength,
                       const TVPlotCallbacks* callbacks, void* user);

// Kinds 62, 64 in a 2-D view: the MathML text typeset at the anchor with the element's alignment bits, font
// size (0: inferred), colour word (black when not one) and debug-frames byte, the whole scratch lent to the
// layout. Nothing in a 3-D view, without drawText, or with fewer than 3 scratch doubles.
void TVDrawMathElement(const TVElementRef& ref, const TVScale* scale, double* scratch, int64_t scratchLength,
                       const TVPlotCallbacks* callbacks, void* user);

// The legends of a segment decided before drawing, in the order of their elements; a segment's legends past the
// capacity are not shown.
constexpr int kTVLegendPlans = 8;
struct TVLegendPlans {
  int64_t count;
  TVLegendPlan at[kTVLegendPlans];
};
// Kind 65, only with the scale's legend option: TVLayOutLegend, its plan added to plans and its texts to record.
void TVLayOutLegendElement(const TVElementRef& ref, const TVScale* scale, bool frame, const TVStyleTable* styles,
                           double* scratch, int64_t scratchLength, const TVPlotCallbacks* callbacks, void* user,
                           TVSubplotLayout* record, TVLegendPlans* plans);
// Kind 65, only with the scale's legend option: drawn as planned (TVDrawLaidLegend, nothing without a plan for
// the element) or, without plans, DrawLegend; either fills the element's box slots in list (the list the
// reference was taken from). Slots are left alone when the legend is not drawn.
void TVDrawLegendElement(double* list, const TVElementRef& ref, const TVScale* scale, bool frame,
                         const TVStyleTable* styles, double* scratch, int64_t scratchLength,
                         const TVPlotCallbacks* callbacks, void* user, const TVLegendPlans* plans = nullptr,
                         const TVSubplotLayout* record = nullptr);

// The per-axis tick formats (x, y, z) collected over a walk for TVDrawAxis; length 0 and text null: none.
struct TVTickFormats {
  const char* text[3];
  int64_t length[3];
};
void TVClearTickFormats(TVTickFormats* formats);
// Kind 67: the last element of an axis wins; other axis numbers are ignored.
void TVNoteTickFormat(const TVElementRef& ref, TVTickFormats* formats);

// Kind 66: TVDrawCustomTicks with the element's ticks, minor ticks and labels (record and lines as there).
void TVDrawCustomTicksElement(const TVElementRef& ref, const TVScale* scale, const TVStyle_struct* frameStyle,
                              const TVFont_struct* tickFont, const TVFont_struct* labelFont, double* scratch,
                              int64_t scratchLength, const TVPlotCallbacks* callbacks, void* user,
                              TVSubplotLayout* record = nullptr, const TVSubplotLayout* lines = nullptr);
// Kind 66: the grid lines at its labelled ticks (TVDrawCustomGrid).
void TVDrawCustomGridElement(const TVElementRef& ref, const TVScale* scale, const TVStyle_struct* gridStyle,
                             const TVPlotCallbacks* callbacks, void* user);

// Kind 68: y conversions use the alternate scale when the low byte of p[0] is nonzero.
void TVApplyAltScaleElement(const TVElementRef& ref, TVScale* scale);
