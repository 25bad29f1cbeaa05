// The layout record of one subplot: every text the subplot shows around its plot area (tick labels, axis
// titles, the subplot title, a 3-D box's labels and names), its text elements, legend entries and other texts,
// decided before anything is drawn. Drawing follows the record and decides nothing; a host that asks for it
// (TVSetLayoutObserver) sees each record as drawn.
#pragma once
#include <cstdint>
#include "figures/tv_styles.h"
#include "render/tv_plot_callbacks.h"
#include "render/tv_text.h"

// What a text is to its subplot; the order is the order in which texts take their room when the layout is
// settled (labels first, then the factors their axes' labels are read with, axis titles next, the subplot's
// title last). A factor ("×1e14", "-1234.5") is reported as "other".
enum class TVTextRole : uint8_t {
  kXTick, kYTick, kAltTick, kZTick, kXFactor, kYFactor, kAltFactor, kXTitle, kYTitle, kAltTitle, kZTitle, kTitle,
  kText, kLegend, kOther
};
constexpr int kTVTextRoles = 15;
// "xtick", "ytitle", ...: the role's name in text reports.
const char* TVTextRoleName(TVTextRole role);

// One text: drawn with TVDrawTextOrMath at (x, y) by the alignment bits in its font (null: the current one).
// box is its extent in drawing units: x0 <= x1, y0 <= y1 whichever way y grows.
struct TVLaidText {
  TVTextRole role;
  bool math;
  bool shortenable;          // plain text, which may end in an ellipsis
  int32_t align;
  const TVFont_struct* font;
  int64_t element;           // a text element's index in the display list; -1 for the others
  double x, y;
  double box[4];             // x0, y0, x1, y1
  int64_t length;
  char text[kTVFitTextCapacity];
};

constexpr int kTVLayoutTexts = 160;
// The entries kept for a batch of text elements however many other texts there are.
constexpr int kTVTextBatchLeast = 32;

// The record: the texts in the order they are drawn. The texts around the plot area, legends and the other texts
// come first (settled; those beyond the capacity are not shown, overflow set); the text elements, which nothing
// else gives way to, follow in batches: as many as the room left holds, from display-list index textsFrom on, and
// when drawing reaches the element at textsUpTo the batch is replaced by the next one. An observer sees the record
// once for each batch, the texts from fresh on new to it (0: a subplot's first record).
struct TVSubplotLayout {
  double outer[4];           // the subplot's outer window as the scale states it (x0, x1, y0, y1)
  double window[4];          // its plot area
  bool yAxisUp;
  bool overflow;
  bool autoLabels[3];        // the x, y and alternate y axes label themselves (titles need two labels)
  double reserve[3];         // the room titles keep free at the top end of the x, y and alternate y axes
  bool noTitle[3];           // the x, y and alternate y titles are left out, leaving their room to the labels
  int64_t count;
  int64_t batchStart;        // the first text element's entry; count where none
  int64_t textsUpTo;         // the display-list index of the first text element not yet laid out; INT64_MAX: none
  int64_t fresh;             // the first entry new to the observer
  // The layout's work: texts measured through the host (each distinct text once) and sizes asked, from the
  // subplot's margins on.
  int64_t measured, asked;
  TVLaidText texts[kTVLayoutTexts];
};

// Empties the record for a subplot of the scale's windows.
void TVBeginLayout(TVSubplotLayout* layout, const double outer[4], const double window[4], bool yAxisUp);

// Adds a text of the size given (width, height in drawing units), its box placed by the alignment bits; the
// text is copied (up to kTVFitTextCapacity bytes). Returns the entry, or null when the record is full (for the
// roles but text elements', kTVTextBatchLeast entries before its end).
TVLaidText* TVAddLaidText(TVSubplotLayout* layout, TVTextRole role, const char* text, int64_t length, int32_t align,
                          const TVFont_struct* font, bool math, bool shortenable, double x, double y, double width,
                          double height);

// Sets the box of a text of the size given at its anchor.
void TVPlaceLaidText(TVLaidText* t, double width, double height, bool yAxisUp);

// Width of a text as it is drawn in the font given, for shortening.
using TVLaidWidthFn = double (*)(const char* text, int64_t length, const TVLaidText& as, const void* context);

// Settles the record in the roles' order: a text is kept where it lies within the subplot's outer window and
// overlaps no text kept before it; a title that does not is shortened with an ellipsis to the room it has
// (width, may be null) and else left out, as are labels. An axis title whose automatic axis keeps fewer than two
// labels is left out, and so are the labels of an axis whose factor is left out. Text elements and legends are
// not settled. Returns the axes (bit 0 x, 1 y, 2 alternate y)
// whose title was left out so.
int TVSettleLayout(TVSubplotLayout* layout, TVLaidWidthFn width, const void* context);

// True when the boxes overlap by more than a hair.
bool TVBoxesOverlap(const double a[4], const double b[4]);

// The text element entry of display-list index element; null when the record has none.
const TVLaidText* TVFindLaidElement(const TVSubplotLayout* layout, int64_t element);

// Draws the record's texts of the roles before kText (the texts around the plot area); returns their number.
int64_t TVDrawLaidTexts(const TVSubplotLayout* layout, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user);

// Called with each subplot's record as the subplot is drawn, on the drawing thread; null: none.
using TVLayoutObserverFn = void (*)(const TVSubplotLayout* layout, void* context);
void TVSetLayoutObserver(TVLayoutObserverFn observer, void* context);
void TVNotifyLayout(const TVSubplotLayout* layout);

// The bit of a role in a set of roles.
constexpr uint32_t TVRoleBit(TVTextRole role) { return uint32_t{1} << static_cast<int>(role); }

// Draws the record's texts of the roles given that belong to element (-1: the subplot's own texts), as they
// stand; returns their number.
int64_t TVDrawLaidTextsOf(const TVSubplotLayout* layout, uint32_t roles, int64_t element, void* scratch,
                          int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user);

// Every role but that of text elements, which stand where their user put them.
constexpr uint32_t kTVLaidOutRoles = ((uint32_t{1} << kTVTextRoles) - 1) & ~TVRoleBit(TVTextRole::kText);

// Keeps the record's last text where it overlaps no other text of the roles given and (within) lies within the
// subplot's outer window; else takes it out again. Returns whether it stays.
bool TVKeepLastLaidText(TVSubplotLayout* layout, uint32_t roles, bool within = true);
