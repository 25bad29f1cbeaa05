// The control panel of a subplot segment: panel text, sliders, button rows, pop-up menus and text fields laid
// out in rows and columns inside the drawable window, drawn with the custom-drawn controls, with each
// control's geometry written back into its element for the hit test and the drag conversion.
//
// The renderer runs the panel in four steps around its walk: TVBeginControlPanel (font unit, control metrics
// and the layout pass that measures the panel's extent and column count), TVDrawControlPanelBand (the panel's
// background when there is no plot background), TVControlPanelElement for each element of the main walk, and
// TVDrawOpenPopupMenu after the walk, so that an open menu covers every element. Rows advance toward the
// drawable window's y1; the panel scrolls when it does not fit (see InitControlsVerticalPosition).
#pragma once
#include <cstdint>
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_controls.h"
#include "render/tv_plot_callbacks.h"

struct TVSubplotLayout;

// The text-field editing state of the instance: the subplot and the element index (in the list) of the field
// being edited (subplot negative when none), then the selection start and end in bytes of its text.
enum : int { TV_EDIT_SUBPLOT = 0, TV_EDIT_ELEMENT = 1, TV_EDIT_START = 2, TV_EDIT_END = 3, TV_EDIT_WORDS = 4 };

// One panel row: extents above and below its centre line.
struct TVPanelRow {
  double above, below;
};

struct TVControlPanel {
  // What the renderer lends for the call.
  double* list;
  int64_t length;
  int64_t start;  // the segment's subplot start
  int64_t subplot;
  TVScale* scale;
  const TVStyleTable* styles;
  const TVControlMetrics* controls;  // null: the controls' vector look and sizes
  const int64_t* editing;            // TV_EDIT_WORDS words, or null
  const TVPlotCallbacks* callbacks;
  void* user;
  double* scratch;
  int64_t scratchLength;  // doubles
  bool content;           // draw, not only lay out
  uint8_t background[3];  // red, green, blue behind every control

  // Layout: the font unit, the empty controls' sizes, the panel's extent along its layout direction and its
  // column count; vertical lays sliders out side by side and hides every other control.
  bool any;  // the segment holds a control, panel text or tab stops
  double u;
  double sizes[kTVControlSizeCount];
  double extent;
  int64_t columns;
  bool vertical;

  // The walk.
  bool placed;
  double position;  // the next row's start: y, or x when vertical
  const double* stops;
  int64_t stopCount;
  uint8_t styleBits;  // panel text style and colour (font elements)
  uint32_t colour;
  bool sliderRow;
  double sliderRowStart;
  int64_t openPopup;  // element index of a menu left open, or -1
  double openPopupX, openPopupY;
};

// Selects the control font, measures the font unit (a tenth of the height of "M"; 1 without
// drawMeasureText) and, when the segment holds panel elements, the empty controls' sizes; then the layout
// pass. background is the fill colour behind the controls.
void TVBeginControlPanel(TVControlPanel* panel, double* list, int64_t length, int64_t start, TVScale* scale,
                         const TVStyleTable* styles, const TVControlMetrics* controls, const int64_t* editing,
                         bool content, uint32_t background, double* scratch, int64_t scratchLength,
                         const TVPlotCallbacks* callbacks, void* user);

// The panel's band in the control background style across the drawable window (nothing when the extent is
// 0 or without drawLines): along the layout direction (y, or x in vertical mode) the whole window when the
// panel does not fit, else where the panel sits.
void TVDrawControlPanelBand(const TVControlPanel* panel);

// Kinds 60 and 69 to 80; false for any other kind, which the caller draws.
bool TVControlPanelElement(TVControlPanel* panel, const TVElementRef& ref);

// The open list of a pop-up menu left open during the walk, with its geometry written back.
void TVDrawOpenPopupMenu(TVControlPanel* panel);

// The "..." marks at the right of a scrolled panel laid out into the record (role other), before the elements are
// drawn: at the top while content is hidden above, at the bottom while content is hidden below; a mark that
// would cross a text of the record is left out. Places the panel (its scroll state) as drawing a control would.
void TVLayOutControlPanelScrollMarks(TVControlPanel* panel, TVSubplotLayout* record);

// The start of a panel of extent H: the drawable window's start with atStart, else centred; horizontal lays
// the panel out along x. A panel that does not fit in a subplot without plotted data scrolls: its limit
// state of y (x when horizontal) becomes 2 with offset 0 the first time, the scroll range H less the
// window's extent goes to its upper limit, the offset is kept within it, and the panel starts that offset
// before the window's start. A panel that fits sets the limit state to 0. A scale with plotted data keeps
// its limits and offsets: its panel does not scroll.
void InitControlsVerticalPosition(bool horizontal, TVScale* scale, bool atStart, double* position, double H);

// The x of column i (the y in vertical mode when alongY): from the drawable window's start, by the tab stops
// when there are any, else by the column width (the window divided by the column count, at least 80).
double TVPanelColumnX(const TVControlPanel* panel, int64_t i, bool alongY);
