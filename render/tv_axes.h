// Decorations of a 2-D subplot: frame edges, automatic ticks with numeric labels on linear, logarithmic and
// dB axes (with the alternate y axis on the right), axis labels, polar labels and frame, custom ticks and
// grids, the overview rectangle, the title and the legend box; and the two tick selections shared with the
// 3-D axes. Everything is drawn through the host callbacks and nothing allocates.
#pragma once
#include <cstdint>
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_plot_callbacks.h"

struct TVSubplotLayout;

// Mantissa sequences of logarithmic ticks and labels: each sequence lists increasing mantissas and ends
// with minus the factor to the decade of its next round; a zero ends the table.
extern const double logTicks[126];
extern const double logLabels[156];

// Ticks of a linear axis in label units: first tick and tick step, decade start and step (major ticks) and,
// when firstLabel is given, first label and label step. Labels stay below labelLimit; the spacings are the
// smallest tick and label distances. False for a range that is not a number, empty, narrower than a tenth of
// TV_MIN_RELATIVE_SPAN of its magnitude or wider than 1e306.
bool TVCalcLinTicks(double* firstTick, double* tickStep, double* decadeStart, double* decadeStep,
                    double* firstLabel, double* labelStep, double lo, double hi, double labelLimit,
                    double minTickSpacing, double minLabelSpacing);

// A row of linear tick labels, each centred on its tick along one pixel direction (x on the screen): place gives
// the pixel of label value v, width the width of a label's text as it is drawn (both are passed context). The
// texts are TVTickNumberText's with the precision and format given. Every label's box lies within bandLo ..
// bandHi and keeps gap pixels from its neighbours. Without width (a host that cannot measure, labels not side by
// side) the row is TVCalcLinTicks' choice, every label of it.
struct TVLabelRow {
  double (*place)(double v, const void* context);
  double (*width)(const char* text, int64_t length, const void* context);
  const void* context;
  int precision;
  const char* format;
  int64_t formatLength;
  double bandLo, bandHi;
  double gap;
  double offset = 0, scale = 1;  // a label of value v reads (v - offset) / scale
};

// The labels of a row from lo to hi (label units): TVCalcLinTicks' choice for the given tick and label spacings
// below *labelLimit, taken again with a wider label spacing while two neighbouring labels, as measured, would come
// closer than the gap, and below a lower limit while the band holds fewer than two of them. A choice whose labels
// fit is kept as it is. Sets the first label, the label step and the label limit; false when TVCalcLinTicks is.
bool TVFitLabelRow(const TVLabelRow& row, double lo, double hi, double tickSpacing, double labelSpacing,
                   double* labelLimit, double* firstLabel, double* labelStep);

// A column of linear tick labels one above the other from lo to hi (label units) below labelLimit, whose first label
// and step TVCalcLinTicks chose for the label spacing given: where they number fewer than two, labels are taken
// again with closer spacings down to 1.2 label heights (labelHeight in label units), kept when they give more.
// Returns their number, counted up to 2.
int TVFitLabelColumn(double lo, double hi, double labelLimit, double tickSpacing, double labelSpacing,
                     double labelHeight, double* firstLabel, double* labelStep);

// Calls visit(v, text, length, pixel, context) for each label firstLabel + k labelStep below labelLimit (snapped
// to 0 next to it) whose box lies within the row's band and keeps the gap from the last label visited.
void TVWalkLabelRow(const TVLabelRow& row, double firstLabel, double labelStep, double labelLimit,
                    void (*visit)(double v, const char* text, int64_t length, double pixel, void* context),
                    void* context);

// The labels a row keeps of those offered in order: Take is true for a box of width w centred at pixel p that lies
// within the band and keeps the gap from the last box taken.
struct TVLabelRowFilter {
  double bandLo, bandHi, gap;
  bool any = false;
  double lastPixel = 0, lastWidth = 0;
  bool Take(double p, double w);
  // Whether a label at p could be taken at all, before its width is known.
  bool Possible(double p) const;
};

// Sequences of a logarithmic axis from lo to hi (label units): the decade base and pointers to the minor,
// major and label sequences in logTicks and logLabels. The ratios are the smallest factors between
// neighbouring marks and labels. A lower limit that is not positive and finite gives base 0: nothing to
// walk.
void CalcLogTicks(double* base, const double** minor, const double** major, const double** labels, double lo,
                  double hi, double tickRatio, double labelRatio);

// Walks a sequence from the base: calls visit(value, context) for each mark while the decade base stays
// below upper. Returns the number of marks visited (at most a safety bound).
int64_t TVWalkLogSequence(double base, const double* sequence, double upper, void (*visit)(double, void*),
                          void* context);

// A logarithmic axis that even the finest label sequence gives fewer than two labels from lo up to limit (label
// units, from the decade base) is labelled as a linear axis of the same range.
bool TVLogAxisAsLinear(double base, double lo, double limit);

// Selects the font of a style-table record through drawSetFont (which must exist): an empty name is the
// default family, the default-colour flag passes no colour.
void TVSetFontRecord(const TVFont_struct& font, const TVPlotCallbacks* callbacks, void* user);

// The frame, ticks, tick labels and titles of a 2-D axis box, texts drawn as they are decided.
void TVDrawAxis(TVScale* scale, const TVStyle_struct* frameStyle, const TVFont_struct* tickFont,
                const TVFont_struct* labelFont, const char* const formats[3], const int64_t formatLengths[3],
                void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user);
// The texts TVDrawAxis decides, laid out into the record (with the room the titles keep at the axes' ends);
// nothing is drawn.
void TVLayOutAxisTexts(TVScale* scale, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                       const char* const formats[3], const int64_t formatLengths[3], void* scratch,
                       int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, TVSubplotLayout* layout);
// The frame and ticks alone, the titles' room read from the record TVLayOutAxisTexts filled; no text is measured.
void TVDrawAxisLines(TVScale* scale, const TVStyle_struct* frameStyle, const char* const formats[3],
                     const int64_t formatLengths[3], const TVSubplotLayout* layout, const TVPlotCallbacks* callbacks,
                     void* user);

// The widths of the widest automatic y tick labels TVDrawAxis would draw with these arguments: widest[0] of
// the labels left of the drawable window (main and polar y axes), widest[1] of the alternate axis' on the
// right; widest[2] and widest[3] those of the y axis titles beside the main and alternate axes, each taken as
// a label reaching as far as the title does; widest[4] and widest[5] the widths of the factors the main and
// alternate axes' labels are read with, which stand in a line of their own above the plot; widest[6] that of the
// x labels' factor, in a line under them. 0 for a side without labels, title or factor, and all 0 without
// drawMeasureText. Measures, draws nothing.
void TVWidestYTickLabels(TVScale* scale, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                         const char* const formats[3], const int64_t formatLengths[3], void* scratch,
                         int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, double widest[7]);

// Custom ticks of axis 0 (x) or 1 (y): labelled positions take the lines of text in turn (starting again
// after the last), minor positions are unlabelled. With record the texts are laid out into it and no line is
// drawn; with lines only the lines are drawn.
void TVDrawCustomTicks(const TVScale* scale, const TVStyle_struct* frameStyle, const TVFont_struct* tickFont,
                       const TVFont_struct* labelFont, int64_t axis, int64_t count, const double* positions,
                       int64_t minorCount, const double* minorPositions, int64_t textLength, const char* text,
                       void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user,
                       TVSubplotLayout* record = nullptr, const TVSubplotLayout* lines = nullptr);

void TVDrawXYGrid(TVScale* scale, const TVStyle_struct* gridStyle, const TVPlotCallbacks* callbacks, void* user);
void TVDrawCustomGrid(const TVScale* scale, const TVStyle_struct* gridStyle, int64_t axis, int64_t count,
                      const double* positions, const TVPlotCallbacks* callbacks, void* user);
void TVDrawPolarFrame(const TVScale* scale, const TVStyle_struct* gridStyle, const TVPlotCallbacks* callbacks,
                      void* user);
void TVDrawOverviewRectangle(const TVScale* scale, const TVStyle_struct* overviewStyle,
                             const TVPlotCallbacks* callbacks, void* user);
// The subplot's title left-aligned over the plot area, shortened to the subplot's right edge; with a record it
// is laid out into it instead of drawn.
void TVDrawTitle(const TVScale* scale, const TVStyleTable* styles, void* scratch, int64_t scratchSize,
                 const TVPlotCallbacks* callbacks, void* user, TVSubplotLayout* record = nullptr);

// What a legend shows: n entries, one line of text each (lines separated by '\n').
struct TVLegendText {
  int64_t n = 0;
  int64_t textLength = 0;
  const char* text = nullptr;
  bool frame = false;                     // the subplot is framed: the legend keeps a grid step from the edges
  const TVFont_struct* font = nullptr;   // the legend font; null: the current one
  const double* styleBlocks = nullptr;   // n packed long style blocks (8 doubles each); null: the draw style
};
// Where it goes, in pixels: its box, the symbols' x, the texts' x, the first line's y and the step from line to
// line (negative when y runs up), and half the height of "M".
struct TVLegendGeometry {
  double centreX, centreY, halfWidth, halfHeight;
  double symbolX, textX, firstLineY, lineStep, halfM;
};
// Legend geometry in the subplot's corner (TV_OPT_LEGEND_LEFT, TV_OPT_LEGEND_BOTTOM). False when it does not
// fit; *out is then left alone.
bool LegendRect(const TVScale* scale, const TVLegendText& legend, void* scratch, int64_t scratchSize,
                const TVPlotCallbacks* callbacks, void* user, TVLegendGeometry* out);

// A legend decided before drawing: its geometry where it fits, the offset a drag in progress moves it by (its
// shadow staying in the corner), and the index of its element in the display list (-1: none).
struct TVLegendPlan {
  int64_t element;
  bool fits;
  TVLegendGeometry g;
  double dx, dy;
};
// Decides the legend in the font of styles' legend record (legend.font is not read) and lays its entries' texts
// into record (role legend, tagged with element) where they are drawn; nothing is drawn. Returns plan->fits.
bool TVLayOutLegend(const TVScale* scale, const TVLegendText& legend, const TVStyleTable* styles, int64_t element,
                    void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user,
                    TVSubplotLayout* record, TVLegendPlan* plan);
// Draws a legend as planned, its texts from the record; fills outBox (centre x, centre y, half width, half height,
// where the hit test looks for it) unless the legend does not fit. Nothing is measured.
void TVDrawLaidLegend(const TVScale* scale, const TVLegendText& legend, const TVStyleTable* styles,
                      const TVLegendPlan& plan, const TVSubplotLayout& record, double outBox[4], void* scratch,
                      int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user);
// Both at once, with a record of its own.
void DrawLegend(const TVScale* scale, const TVLegendText& legend, const TVStyleTable* styles, double outBox[4],
                void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user);

bool IsInLegend(double centreX, double centreY, double halfWidth, double halfHeight, double x, double y);

// Tick labels. The text of tick value v on an axis whose labels lie `step` apart (0: no common step, as on
// logarithmic axes), in a buffer of kTVTickTextCapacity bytes; its length is returned. A tickformat format
// writes its own text. Otherwise v is written with `precision` mantissa digits within kTVTickNumberCapacity
// bytes, unless that text does not read v at the step's last significant digit: then with the digits that
// digit needs (at most 17 significant), so that every label states its own tick.
constexpr int64_t kTVTickNumberCapacity = 20;
constexpr int64_t kTVTickTextCapacity = 32;
int64_t TVTickNumberText(char* buf, double v, double step, int precision, const char* format, int64_t formatLength);
// v, or 0 when it lies within 1% of a step of 0.
double TVSnapTickZero(double v, double step);
