// Custom-drawn in-figure controls: label, check box, radio button, push button, text field, pop-up button,
// open pop-up menu and horizontal slider.
//
// The artwork is a set of plates (small bitmaps at twice the nominal resolution) in constant data; the
// metrics that place and size everything are one constant record, TVControls. A control is composited into
// an RGB image in the caller's scratch area (three planes, red, green, blue, of w x h bytes each) and handed
// to the host with one drawPixmap call; texts go on top with drawText. Without drawPixmap, or when the
// metrics record is null, every function falls back to a vector drawing in multiples of the character unit
// u. Sizes come from the same metrics so that layout and drawing agree.
//
// Conventions: x is a control's left edge and y its middle line; ascent and descent are measured from the
// middle line. Out-pointers may be null. Colours are 0xAABBGGRR words; a tint pointer that is null or
// points to the word 1 means no tint. A background is three bytes R, G, B, or null to leave the image's
// pixels outside the plates as the scratch area held them. Texts are UTF-8 with a byte length. Nothing is
// reported: a missing callback or a scratch area too small for the image draws nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include "figures/tv_styles.h"
#include "render/tv_plot_callbacks.h"

// Font flag: the font gives no style of its own (the next font in the selection does).
constexpr uint8_t kTVControlFontNoStyle = 0x20;

// One bitmap: width x height bytes per plane, rows from the top. A gray plate points all three colour
// planes at one plane; a null alpha plane is fully opaque.
struct TVControlPlate {
  int64_t width;
  int64_t height;
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
  const uint8_t* alpha;
};
static_assert(sizeof(TVControlPlate) == 48);

// Left, right, top, bottom, in bitmap pixels.
struct TVControlMargins {
  int64_t left;
  int64_t right;
  int64_t top;
  int64_t bottom;
};
static_assert(sizeof(TVControlMargins) == 32);

// A nine-slice frame: edges are one pixel long along their edge and repeated; corners are placed as they
// are. dim draws plates and fill at half luminance.
struct TVControlFrame {
  TVControlPlate left, right, top, bottom;
  TVControlPlate topLeft, bottomLeft, topRight, bottomRight;
  uint32_t fill;
  uint32_t selection;
  uint32_t text;
  uint8_t dim;
  uint8_t padding[3];
};
static_assert(sizeof(TVControlFrame) == 400);
static_assert(offsetof(TVControlFrame, fill) == 384 && offsetof(TVControlFrame, dim) == 396);

// Check box and radio button.
struct TVControlToggleMetrics {
  int64_t plateWidth;
  int64_t plateHeight;
  TVControlMargins margins;
  TVControlPlate off, on, pressed;
};
static_assert(sizeof(TVControlToggleMetrics) == 192);

// Push button, text field and pop-up button: from the outside in, margins, borders (the frame's corner
// sizes), insets (negative ones let the text overlap the border) and the content box.
struct TVControlFramedMetrics {
  TVControlMargins insets;
  TVControlMargins borders;
  TVControlMargins margins;
};

struct TVControlSliderPlates {
  TVControlPlate ruleLeft, ruleMiddle, ruleRight;
  TVControlPlate roundThumb, thinThumb;
  uint8_t thumbDim;
  uint8_t padding[7];
};
static_assert(sizeof(TVControlSliderPlates) == 248);

struct TVControlMetrics {
  int64_t nativeScale;  // bitmap pixels per nominal pixel
  int64_t divisorBase;  // every divisor used divides it
  TVControlMargins labelMargins;
  TVFont_struct labelFont;
  TVControlToggleMetrics checkBox;
  TVControlToggleMetrics radioButton;
  TVControlFramedMetrics pushButton;
  TVFont_struct pushButtonFont;
  TVControlFrame pushButtonFrame;
  TVControlFrame pushButtonPressedFrame;
  TVControlFramedMetrics editField;
  TVFont_struct editFieldFont;
  TVControlFrame editFieldFrame;
  TVControlFramedMetrics popupButton;
  TVControlFrame popupButtonFrame;
  int64_t popupMenuShift;  // the open menu's shift to the right
  TVControlMargins popupMenuBorders;
  TVControlMargins popupMenuInsets;
  TVControlMargins popupMenuItemPadding;
  TVControlFrame popupMenuFrame;
  TVFont_struct popupButtonFont;
  uint32_t popupMenuHighlightText;
  uint32_t padding;
  TVControlMargins sliderExtents;  // left, right, above, below
  TVControlMargins sliderMargins;
  TVControlSliderPlates sliderPlates[2];
};

// The constant metrics and artwork.
extern const TVControlMetrics TVControls;

// TVControlCacheSizes fills width, ascent, descent of each empty control, in this order.
enum : int {
  kTVControlSizeLabel = 0,
  kTVControlSizeCheckBox = 3,
  kTVControlSizeRadioButton = 6,
  kTVControlSizePushButton = 9,
  kTVControlSizeEditField = 12,
  kTVControlSizePopupButton = 15,
  kTVControlSizeSlider = 18,
  kTVControlSizeCount = 21,
};

// Toggle states.
enum : int32_t { kTVControlOff = 0, kTVControlOn = 1, kTVControlPressed = 2 };

void TVControlLabelSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                        int64_t length, const TVPlotCallbacks* callbacks, void* user, double u, double* width,
                        double* ascent, double* descent);
// styleBits 0x20 or 0x40 take the label font's colour instead of colour; dim halves the colour's alpha.
void TVControlLabelDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                        int64_t length, uint8_t styleBits, const uint32_t* colour, double u, double x, double y,
                        bool dim, const TVPlotCallbacks* callbacks, void* user);

void TVControlCacheSizes(const TVControlMetrics* metrics, const TVFont_struct* font,
                         const TVPlotCallbacks* callbacks, void* user, double sizes[kTVControlSizeCount],
                         double u);

void TVControlCheckButtonSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                              double* width, double* ascent, double* descent, double u);
void TVControlRadioButtonSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                              double* width, double* ascent, double* descent, double u);
// The frame only: the text's width does not enter.
void TVControlPushButtonSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                             int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                             double* width, double* ascent, double* descent);
void TVControlEditFieldSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                            int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                            double contentWidth, double* width, double* ascent, double* descent);
void TVControlPopupButtonSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                              int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                              double contentWidth, double* width, double* ascent, double* descent);
// Without the track width, which the caller adds.
void TVControlHSliderSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                          double* width, double* ascent, double* descent, double u);
// The interval onto which slider values 0 and 1 map for a slider at x with the given track width.
void TVControlHSliderDisplayRange(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                                  double* x0, double* x1, double u, double x, double trackWidth);

// state: kTVControlOff, kTVControlOn, anything else pressed. fade halves every alpha (disabled look).
void TVControlCheckButtonDraw(const TVControlMetrics* metrics, const uint32_t* tint, const uint8_t* background,
                              int32_t state, bool fade, const TVPlotCallbacks* callbacks, double u, double x,
                              double y, void* user, uint8_t* scratch, int64_t scratchLength);
void TVControlRadioButtonDraw(const TVControlMetrics* metrics, const uint32_t* tint, const uint8_t* background,
                              int32_t state, bool fade, const TVPlotCallbacks* callbacks, double u, double x,
                              double y, void* user, uint8_t* scratch, int64_t scratchLength);
// The text centred inside a frame fitted to it.
void TVControlPushButtonDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const uint32_t* tint,
                             const uint8_t* background, bool pressed, bool fade, double u, double x, double y,
                             const char* text, int64_t length, const TVPlotCallbacks* callbacks, void* user,
                             uint8_t* scratch, int64_t scratchLength);
// alignment 'l', 'c' or 'r' (any other: no text). A text wider than contentWidth loses bytes at its end
// (at its start when right-aligned). 0 <= selectionStart < selectionEnd fills the selection behind the text;
// selectionStart == selectionEnd >= 0 draws a cursor; -1 for both shows neither.
struct TVEditFieldLook {
  const TVControlMetrics* metrics = nullptr;
  const TVFont_struct* font = nullptr;
  const uint32_t* tint = nullptr;
  const uint8_t* background = nullptr;
  const uint32_t* textColour = nullptr;  // null: the font's colour
  double u = 1;                           // the unit, in pixels
  double x = 0, y = 0;                    // the field's left end and its centre line
  double contentWidth = 0;
  bool fade = false;
  const char* text = nullptr;
  int64_t length = 0;
  char alignment = 'l';
  int64_t selectionStart = -1, selectionEnd = -1;
};
void TVControlEditFieldDraw(const TVEditFieldLook& field, const TVPlotCallbacks* callbacks, void* user,
                            uint8_t* scratch, int64_t scratchLength);
void TVControlPopupButtonDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const uint32_t* tint,
                              const uint8_t* background, bool fade, const char* text, double u, double x,
                              double y, double contentWidth, int64_t length, const TVPlotCallbacks* callbacks,
                              void* user, uint8_t* scratch, int64_t scratchLength);

// The open menu's items are the pieces of items[0, length) between separator characters (a final empty
// piece is no item). centred and highlighted are 0-based item indices; highlighted -1 highlights none.
// above and below extend from the centred item's row centre.
void TVControlPopupMenuContentSize(const TVControlMetrics* metrics, const char* items, int64_t length,
                                   char separator, int64_t centred, const TVPlotCallbacks* callbacks, double u,
                                   void* user, double* width, double* above, double* below, int64_t* count);
// Draws the menu so that the centred item's row centre falls on y; returns the text column's left and
// right x and the content's top and bottom y (top: the first item's side). Without items nothing is drawn
// and the geometry is empty at (x, y).
void TVControlPopupMenuDraw(const TVControlMetrics* metrics, const char* items, int64_t length, char separator,
                            int64_t centred, int64_t highlighted, double u, double x, double y,
                            const TVPlotCallbacks* callbacks, void* user, double* textLeft, double* textRight,
                            double* top, double* bottom, uint8_t* scratch, int64_t scratchLength);

// thumbColours: one word per thumb, 1 for no tint; positions in [0, 1] (others are not drawn). secondSet
// selects the second plate set, thin the thin thumbs. A negative track width draws nothing.
void TVControlHSliderDraw(const TVControlMetrics* metrics, const uint32_t* thumbColours,
                          const uint8_t* background, bool secondSet, bool fade, bool thin, double u, double x,
                          double y, double trackWidth, const double* positions, int64_t count,
                          const TVPlotCallbacks* callbacks, void* user, uint8_t* scratch, int64_t scratchLength);
