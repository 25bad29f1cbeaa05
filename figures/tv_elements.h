// The display-list element catalogue: kinds, the element header, and the payload layout of every kind,
// read through views that check each count against the element's own length. Display lists come back from
// saved states byte for byte, so every reader goes through these views and skips an element they refuse.
//
// A list is a flat array of doubles. An element at index i is the header {kind, id, nb, n} and n payload
// doubles p[0 .. n-1]; the next element starts at i + 4 + n. Integers are integral doubles read by
// truncation toward zero; the packed style block, packed text and 3-D vertex numbers hold raw bytes.
#pragma once
#include <cstdint>

enum TVElementKind : int64_t {
  TV_EL_POLYLINE = 1,         // long style; m; x[m]; y[m]
  TV_EL_POLYLINE_PARAM = 2,   // as 1, then q[m]
  TV_EL_AREA = 4,             // as 1; the last two points close the outline to the base line
  TV_EL_LINE = 5,             // short style; a, b, c of a x + b y = c
  TV_EL_CIRCLES = 6,          // short style; m; x[m]; y[m]; r[m]
  TV_EL_BARS = 8,             // short style; flags; width; m; positions; values; [bases]
  TV_EL_POLYGON_LIST = 9,     // short style; records [k][x k][y k], ended by a negative k
  TV_EL_IMAGE8 = 10,          // flags, rows, columns, x, y, width, height; samples (bytes)
  TV_EL_IMAGE16 = 11,         // as 10 with 16-bit samples
  TV_EL_CELLS = 12,           // short style; flags; rows; columns; [x]; [y]; values
  TV_EL_COLORMAP = 13,        // c; red[c]; green[c]; blue[c]
  TV_EL_REGION = 14,          // m; x[m]; y[m]
  TV_EL_POLYLINE3 = 15,       // as 1, then z[m]
  TV_EL_LINE3 = 16,           // short style; two planes a, b, c, d
  TV_EL_POLYGONS3 = 17,       // see TVPolygons3View
  TV_EL_MATERIAL = 18,        // ambient, diffuse, specular, exponent, colour mix
  TV_EL_LIGHTS = 19,          // six doubles per light: direction, red, green, blue
  TV_EL_SENSOR3 = 20,         // shape ('s' or 'p'), buttons, centre or two spanning vectors
  TV_EL_TF_MAG = 21,          // d1, d2, numerator, denominator
  TV_EL_TF_PHASE = 22,
  TV_EL_DTF_MAG = 25,         // period, d1, d2, numerator, denominator
  TV_EL_DTF_PHASE = 26,
  TV_EL_TF_RATIO = 47,        // dA, dB, A, B
  TV_EL_ERLOCUS = 48,         // k; coefficients; k x k matrix; j; values; packed colour bytes
  TV_EL_ZGRID = 49,           // short style (49 to 52)
  TV_EL_SGRID = 50,
  TV_EL_HGRID = 51,
  TV_EL_NGRID = 52,
  TV_EL_ZGRID_FREQ = 53,      // short style; value (53 to 56, 59)
  TV_EL_ZGRID_DAMP = 54,
  TV_EL_SGRID_FREQ = 55,
  TV_EL_SGRID_DAMP = 56,
  TV_EL_NGRID_MAG = 59,
  TV_EL_PANEL_TEXT = 60,      // L; text
  TV_EL_TEXT = 61,            // x, y, z, alignment; L; text
  TV_EL_MATH = 62,            // x, y, z, alignment, font size, colour, debug frames; L; MathML
  TV_EL_TEXT3 = 63,
  TV_EL_MATH3 = 64,
  TV_EL_LEGEND = 65,          // e; L; box (renderer writes); e long style blocks; labels
  TV_EL_TICKS = 66,           // axis; t; ticks; u; minor ticks; L; labels
  TV_EL_TICK_FORMAT = 67,     // axis; L; format
  TV_EL_ALT_SCALE = 68,       // 0 main, 1 alternate y scale
  TV_EL_SLIDER = 69,          // see TVSliderView
  TV_EL_LOG_SLIDER = 70,
  TV_EL_PUSH_BUTTONS = 71,    // see TVButtonsView
  TV_EL_CHECK_BOXES = 72,
  TV_EL_RADIO_BUTTONS = 73,
  TV_EL_POPUP_MENU = 74,      // see TVPopupView
  TV_EL_NUMBER_FIELD = 75,    // see TVTextFieldView
  TV_EL_TEXT_FIELD = 76,
  TV_EL_TAB_STOPS = 77,       // t; stops (renderer writes); L; tab-separated fields
  TV_EL_VERT_CONTROLS = 78,   // nonzero: sliders vertical, other controls hidden
  TV_EL_SET_FONT = 79,        // size, style bits, colour; NUL-terminated font name
  TV_EL_RESTORE_FONT = 80,    // no payload
  TV_EL_STYLE_TABLE = 81,     // 93 doubles: a style table image
  TV_EL_SUBPLOT_START = 82,   // subplot index
};

// Header fields, by index from the element's start.
enum : int64_t { TV_EL_KIND_AT = 0, TV_EL_ID_AT = 1, TV_EL_NB_AT = 2, TV_EL_N_AT = 3, TV_EL_HEADER_DOUBLES = 4 };
constexpr int64_t TV_LONG_STYLE_DOUBLES = 8;
constexpr int64_t TV_SHORT_STYLE_DOUBLES = 4;
constexpr int64_t TV_STYLE_TABLE_DOUBLES = 93;  // 744 bytes
// A colour double of 1 selects the default colour where a kind allows it.
constexpr double TV_DEFAULT_COLOR_DOUBLE = 1.0;

// An integer stored in the list, truncated toward zero; INT64_MIN for NaN, infinities and magnitudes no
// list can hold, which every range check refuses.
int64_t TVListInt(double d);

// True for the kinds this system writes; every walker steps over the others.
bool TVIsKnownKind(int64_t kind);

// --- Walking ----------------------------------------------------------------------------------------------

struct TVElementRef {
  int64_t index;     // of the header in the list
  int64_t kind;
  int64_t id;        // negative: no id (hidden from the hit test, except a legend)
  int64_t nb;
  int64_t n;         // payload doubles
  const double* p;   // payload
};

// A walk over one segment: from its first element (normally the subplot start, which does not end the
// walk) to the next subplot start or the list's end.
struct TVElementWalk {
  const double* list;
  int64_t length;
  int64_t next;
  bool started;
};

void TVStartWalk(TVElementWalk* walk, const double* list, int64_t length, int64_t start);
// The next element of a known kind whose payload checks; false at the segment's end. A header whose
// payload length is not a count that fits the list ends the walk, since the next header cannot be found.
bool TVNextElement(TVElementWalk* walk, TVElementRef* out);
// The element at index as a reference, when its header fits the list; the payload is not checked.
bool TVElementAt(const double* list, int64_t length, int64_t index, TVElementRef* out);
// Whether the payload of a known kind holds every count it states.
bool TVElementPayloadValid(const TVElementRef& ref);

// --- Writing ----------------------------------------------------------------------------------------------

// True when count doubles fit between the position and the capacity.
inline bool TVPlotRoom(int64_t position, int64_t capacity, int64_t count) {
  return count >= 0 && position >= 0 && position <= capacity && count <= capacity - position;
}
void TVPutElementHeader(double* list, int64_t index, int64_t kind, int64_t id, int64_t nb, int64_t n);

// Text: a byte count then the bytes packed eight to a double, the last one padded with zero bytes.
constexpr int64_t TVTextDoubles(int64_t nBytes) { return (nBytes + 7) / 8; }
// A font name is stored with its NUL.
constexpr int64_t TVFontNameDoubles(int64_t nBytes) { return (nBytes + 8) / 8; }
void TVPackText(double* to, const char* bytes, int64_t nBytes);
inline const char* TVTextBytes(const double* at) { return reinterpret_cast<const char*>(at); }

// Colours outside the style block: an integral double holding the 0xAABBGGRR word.
inline double TVColorDouble(uint32_t color) { return double(color); }
// A user colour that happens to be 1 is stored as 0, since 1 selects the default colour.
inline double TVUserColorDouble(uint32_t color) { return color == 1 ? 0.0 : double(color); }
uint32_t TVColorFromDouble(double d);

// 3-D polygon vertex numbers are the raw bits of signed 64-bit integers.
void TVPutVertexNumber(double* slot, int64_t vertex);
int64_t TVGetVertexNumber(const double* slot);

// --- Payload views ----------------------------------------------------------------------------------------
// Each reader fills its view and answers true only when the payload holds everything the view points at.

// Kinds 1, 2, 4, 15: long style, then m points; extra is q (kind 2) or z (kind 15), else null.
struct TVCurveView {
  int64_t m;
  const double* x;
  const double* y;
  const double* extra;
};
bool TVReadCurve(const TVElementRef& ref, TVCurveView* view);

// Kind 6.
struct TVCirclesView {
  int64_t m;
  const double *x, *y, *r;
};
bool TVReadCircles(const TVElementRef& ref, TVCirclesView* view);

// Kind 8: flags 1 horizontal, 2 bases present.
struct TVBarsView {
  int64_t flags;
  double width;
  int64_t m;
  const double *positions, *values, *bases;  // bases null without flag 2
};
bool TVReadBars(const TVElementRef& ref, TVBarsView* view);

// Kind 9: *offset starts at 0; each call gives the next polygon until the negative count.
bool TVNextPolygon(const TVElementRef& ref, int64_t* offset, int64_t* k, const double** x, const double** y);

// Kinds 10, 11: planes of rows x columns samples, row 0 at the top; 1 or 2 bytes per sample.
struct TVImageView {
  int64_t flags;  // bit 0: three planes; bit 1: whole magnification; bits 2-3: interpolation
  int64_t rows, columns, planes, bytesPerSample;
  double x, y, width, height;
  const unsigned char* samples;
};
bool TVReadImage(const TVElementRef& ref, TVImageView* view);

// Kind 12: x is columns values (flag 1) or rows x columns (flag 2); y is rows values (flag 4) or rows x
// columns (flag 8); a matrix wins over a vector when both flags are set.
struct TVCellsView {
  int64_t flags, rows, columns;
  const double* x;
  int64_t xCount;
  const double* y;
  int64_t yCount;
  const double* values;
};
bool TVReadCells(const TVElementRef& ref, TVCellsView* view);

// Kind 13.
struct TVColormapView {
  int64_t count;
  const double *red, *green, *blue;
};
bool TVReadColormap(const TVElementRef& ref, TVColormapView* view);

// Kind 14.
struct TVRegionView {
  int64_t m;
  const double *x, *y;
};
bool TVReadRegion(const TVElementRef& ref, TVRegionView* view);

// Kind 17 flags.
enum : int64_t {
  TV_POLY3_KEEP_OPPOSITE = 0x1,
  TV_POLY3_KEEP_MATCHING = 0x2,
  TV_POLY3_EAR_CLIPPING = 0x4,
  TV_POLY3_NO_COLOR = 0x10,
  TV_POLY3_COLOR_VALUES = 0x20,
  TV_POLY3_COLOR_RGB = 0x40,
  TV_POLY3_ONE_COLOR = 0x80,
};
// Kind 17: long style; flags; k vertices per polygon; m vertices; x, y, z; colour data (or the z range);
// P; P x k vertex numbers, each checked to lie below m.
struct TVPolygons3View {
  int64_t flags, k, m;
  const double *x, *y, *z;
  const double* colors;  // colorCount doubles: 1 or 3 (one colour), m or 3m, or the z range (2)
  int64_t colorCount;
  int64_t polygons;
  const double* vertices;  // TVGetVertexNumber(vertices + i)
};
bool TVReadPolygons3(const TVElementRef& ref, TVPolygons3View* view);

// Kinds 21, 22 (period 0), 25, 26 and 47: numerator (A) and denominator (B), highest power first.
struct TVTransferView {
  double period;
  int64_t numDegree, denDegree;
  const double *num, *den;
};
bool TVReadTransfer(const TVElementRef& ref, TVTransferView* view);

// Kind 48.
struct TVERLocusView {
  int64_t k;
  const double* coefficients;  // k + 1
  const double* matrix;        // k x k, row by row
  int64_t j;
  const double* values;
  const unsigned char* colorBytes;  // 3 j bytes
};
bool TVReadERLocus(const TVElementRef& ref, TVERLocusView* view);

// Kinds 60 to 64, 67: the text and its byte count; text elements' leading numbers are p[0 ..].
bool TVReadElementText(const TVElementRef& ref, const char** bytes, int64_t* nBytes);

// Kind 65.
struct TVLegendView {
  int64_t entries;
  const double* box;       // centre x, centre y, half width, half height (renderer writes)
  int64_t firstStyleAt;    // list index to pass to TVGetStyleFromPlotData for entry 0; add 8 per entry
  const char* labels;
  int64_t labelBytes;
};
bool TVReadLegend(const TVElementRef& ref, TVLegendView* view);

// Kind 66.
struct TVTicksView {
  int64_t axis, ticks;
  const double* values;
  int64_t minorTicks;
  const double* minorValues;
  const char* labels;
  int64_t labelBytes;
};
bool TVReadTicks(const TVElementRef& ref, TVTicksView* view);

// Kinds 69, 70.
struct TVSliderView {
  double minimum, maximum;
  int64_t placement;
  int64_t thumbs;
  const double* values;
  const double* colors;
  const char* label;
  int64_t labelBytes;
};
bool TVReadSlider(const TVElementRef& ref, TVSliderView* view);

// Kinds 71 to 73.
struct TVButtonsView {
  int64_t value, pressed;
  int64_t colorCount;
  const double* colors;
  const char* labels;  // caption, then one label per button, tab-separated
  int64_t labelBytes;
};
bool TVReadButtons(const TVElementRef& ref, TVButtonsView* view);

// Kind 74: the items are NUL-terminated strings; TVPopupItem finds one without leaving the item bytes.
struct TVPopupView {
  int64_t selected, highlighted, itemCount;
  double color;
  const char* title;
  int64_t titleBytes;
  const char* items;
  int64_t itemBytes;
};
bool TVReadPopup(const TVElementRef& ref, TVPopupView* view);
bool TVPopupItem(const TVPopupView& view, int64_t item, const char** text, int64_t* nBytes);  // item from 1

// Kinds 75, 76: label and field text, each NUL-terminated inside the byte count; the field text has its
// capacity of bytes.
struct TVTextFieldView {
  int64_t placement;
  double value, color;
  int64_t base;       // 16, 8, 10 for a numeric field, 0 for text
  int64_t capacity;
  const char* label;
  int64_t labelBytes;  // before its NUL
  const char* field;
  int64_t fieldBytes;  // before its NUL
};
bool TVReadTextField(const TVElementRef& ref, TVTextFieldView* view);

// Kind 77.
struct TVTabStopsView {
  int64_t stops;
  const double* positions;  // renderer writes
  const char* fields;
  int64_t fieldBytes;
};
bool TVReadTabStops(const TVElementRef& ref, TVTabStopsView* view);

// Kind 79.
struct TVSetFontView {
  double size;
  int64_t style;
  double color;
  const char* name;  // NUL-terminated within the payload
};
bool TVReadSetFont(const TVElementRef& ref, TVSetFontView* view);
