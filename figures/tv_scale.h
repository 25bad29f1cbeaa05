// The scale of a subplot: axis limits with their states, axis kinds, pixel windows and margins, the mapping
// between data and pixels, labels, title, display options, the overview rectangle and the 3-D camera. The
// record is the head of the runtime's subplot record and is restored from saved states byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

// Limit states.
enum : int64_t {
  TV_LIMITS_EMPTY = 0,
  TV_LIMITS_AUTO = 1,     // widened by data
  TV_LIMITS_SET = 2,      // set by the program
  TV_LIMITS_LOCKED = 3,   // the user's zoom or lock
  TV_LIMITS_BLOCKED = 0x40,  // ORed in while a mouse gesture runs
};

// Kind bits.
enum : int64_t {
  TV_KIND_LOG_X = 0x1,
  TV_KIND_LOG_Y = 0x2,
  TV_KIND_LOG_Z = 0x4,
  TV_KIND_DB_X = 0x8,
  TV_KIND_DB_Y = 0x10,
  TV_KIND_DB_Z = 0x20,
  TV_KIND_EQUAL_UNITS = 0x40,
  TV_KIND_LOG_ALT = 0x80,
  TV_KIND_DB_ALT = 0x100,
  TV_KIND_PIXEL_UNITS = 0x200,
};

// Display options (grid options): five bits per axis, then the figure-wide ones.
enum : int64_t {
  TV_OPT_H_EDGES = 0x1,
  TV_OPT_X_TICKS = 0x2,
  TV_OPT_X_GRID = 0x4,
  TV_OPT_X_LABELS = 0x8,
  TV_OPT_X_CUSTOM = 0x10,
  TV_OPT_V_EDGES = 0x20,
  TV_OPT_Y_TICKS = 0x40,
  TV_OPT_Y_GRID = 0x80,
  TV_OPT_Y_LABELS = 0x100,
  TV_OPT_Y_CUSTOM = 0x200,
  TV_OPT_Z_GRID = 0x1000,
  TV_OPT_Z_CUSTOM = 0x4000,
  TV_OPT_GRID_LEVEL = 0x70000,
  TV_OPT_FRAME = 0x80000,
  TV_OPT_LABEL = 0x100000,
  TV_OPT_LEGEND = 0x200000,
  TV_OPT_LEGEND_LEFT = 0x400000,
  TV_OPT_LEGEND_BOTTOM = 0x800000,
  TV_OPT_LEGEND_CORNER = TV_OPT_LEGEND_LEFT | TV_OPT_LEGEND_BOTTOM,
  TV_OPT_MARGIN = 0x1000000,
  TV_OPT_MATH = 0x2000000,
  TV_OPT_INITIAL = 0x1382D6B,
};

// Window state bits.
enum : int64_t { TV_WINDOW_MARGINS_DROPPED = 1, TV_WINDOW_EMPTY = 2 };

// Camera flags.
enum : int64_t {
  TV_CAM_AUTO_TARGET = 1,
  TV_CAM_AUTO_POSITION = 2,
  TV_CAM_AUTO_UP = 4,
  TV_CAM_AUTO_ZOOM = 8,
  TV_CAM_FILL = 0x10,
};

// Axis order in the four-element arrays.
enum : int { TV_AXIS_X = 0, TV_AXIS_Y = 1, TV_AXIS_Z = 2, TV_AXIS_ALT = 3 };

constexpr double TV_EMPTY_LOWER = 1e30;
constexpr double TV_EMPTY_UPPER = -1e30;
// The narrowest span a linear axis maps, as a fraction of the larger magnitude of its limits: a double holds
// about 16 digits, so ticks a tenth of such a span apart are still distinct and land on distinct pixels. A
// narrower span (0 excepted: equal limits show their value minus 1 to plus 1) is widened to it.
constexpr double TV_MIN_RELATIVE_SPAN = 1e-12;

struct TVScale {
  uint8_t valid;                 // mapped from non-empty limits since init or reset
  uint8_t pad0[7];
  int64_t state[4];              // x, y, z, alternate y
  uint8_t drawn;                 // the draw handler has run once
  uint8_t pad1[7];
  double lower[4];
  double upper[4];
  int64_t pressedId;             // the control last pressed here (the hit test's)
  int64_t pressedNb;
  double pressedMin;
  double pressedMax;
  double resetLower[4];
  double resetUpper[4];
  double window[4];              // drawable x0, x1, y0, y1 (pixels)
  double outer[4];               // outer window as given
  double margins[6];             // left, right, top, bottom, centred-label width and height (characters)
  double zoomFloorX, zoomFloorY, zoomCeilingX, zoomCeilingY;
  uint8_t zoomBaseX, zoomBaseY;
  uint8_t charSizeStale;
  uint8_t pad2[5];
  double charWidth, charHeight;  // heights signed: negative when the drawable y0 > y1
  double labelWidth, labelHeight;
  double titleHeight;
  double xOffset, xFactor;       // pixel x = offset + factor * x (ln x on a log axis)
  double yOffset, yFactor;
  double altOffset, altFactor;
  int64_t kind;                  // TV_KIND_*
  int64_t windowState;           // TV_WINDOW_*
  uint8_t is3d;
  uint8_t pad3[7];
  // Camera, in coordinates normalised by the aspect factors.
  int64_t camFlags;              // TV_CAM_*
  double camPosition[3];         // a direction from the target in orthographic projection
  double camTarget[3];
  double camUp[3];
  uint8_t camOrthographic;
  uint8_t pad4[7];
  double camZoom;
  uint8_t camAutoAspect;
  uint8_t pad5[7];
  double aspect[3];              // data units per normalised unit
  double invAspect[3];
  double view[4][4];             // rows: right, screen up, towards the viewer (with translations), (0 0 0 1)
  uint8_t polar;
  uint8_t altSelected;           // limits set and widened go to the alternate y axis
  uint8_t altApplied;            // y conversions use the alternate offset and factor
  uint8_t altDisplayed;          // the alternate axis is drawn on the right
  uint8_t pad6[4];
  int64_t userKindMask;
  double labelFactor[3];
  double tickSpacing, majorTickLength, minorTickLength;
  int64_t offeredOptions;
  int64_t displayOptions;        // TV_OPT_* and five bits per axis
  uint8_t gridOptionsFixed;
  uint8_t pad7[7];
  double legendPosition[2];      // -1e9: in its corner
  char title[128];               // not terminated when all 128 bytes are used
  char labels[128];              // x, y and z labels, each ended by a NUL
  uint8_t overviewOn;
  uint8_t pad8[7];
  int64_t overviewState;
  double overview[4];            // x0, x1, y0, y1 in data coordinates
  uint8_t inited;                // the scale options have been applied since init or reset
  uint8_t pad9[7];
};
static_assert(sizeof(TVScale) == 1168);
static_assert(offsetof(TVScale, state) == 8 && offsetof(TVScale, drawn) == 40 && offsetof(TVScale, lower) == 48);
static_assert(offsetof(TVScale, upper) == 80 && offsetof(TVScale, pressedId) == 112);
static_assert(offsetof(TVScale, pressedMin) == 128 && offsetof(TVScale, resetLower) == 144);
static_assert(offsetof(TVScale, resetUpper) == 176 && offsetof(TVScale, window) == 208);
static_assert(offsetof(TVScale, outer) == 240 && offsetof(TVScale, margins) == 272);
static_assert(offsetof(TVScale, zoomFloorX) == 320 && offsetof(TVScale, zoomFloorY) == 328);
static_assert(offsetof(TVScale, zoomCeilingX) == 336 && offsetof(TVScale, zoomCeilingY) == 344);
static_assert(offsetof(TVScale, zoomBaseX) == 352 && offsetof(TVScale, zoomBaseY) == 353);
static_assert(offsetof(TVScale, charSizeStale) == 354 && offsetof(TVScale, charWidth) == 360);
static_assert(offsetof(TVScale, charHeight) == 368 && offsetof(TVScale, labelWidth) == 376);
static_assert(offsetof(TVScale, labelHeight) == 384 && offsetof(TVScale, titleHeight) == 392);
static_assert(offsetof(TVScale, xOffset) == 400 && offsetof(TVScale, xFactor) == 408);
static_assert(offsetof(TVScale, yOffset) == 416 && offsetof(TVScale, yFactor) == 424);
static_assert(offsetof(TVScale, altOffset) == 432 && offsetof(TVScale, altFactor) == 440);
static_assert(offsetof(TVScale, kind) == 448 && offsetof(TVScale, windowState) == 456);
static_assert(offsetof(TVScale, is3d) == 464 && offsetof(TVScale, camFlags) == 472);
static_assert(offsetof(TVScale, camPosition) == 480 && offsetof(TVScale, camTarget) == 504);
static_assert(offsetof(TVScale, camUp) == 528 && offsetof(TVScale, camOrthographic) == 552);
static_assert(offsetof(TVScale, camZoom) == 560 && offsetof(TVScale, camAutoAspect) == 568);
static_assert(offsetof(TVScale, aspect) == 576 && offsetof(TVScale, invAspect) == 600);
static_assert(offsetof(TVScale, view) == 624 && offsetof(TVScale, polar) == 752);
static_assert(offsetof(TVScale, altSelected) == 753 && offsetof(TVScale, altApplied) == 754);
static_assert(offsetof(TVScale, altDisplayed) == 755 && offsetof(TVScale, userKindMask) == 760);
static_assert(offsetof(TVScale, labelFactor) == 768 && offsetof(TVScale, tickSpacing) == 792);
static_assert(offsetof(TVScale, majorTickLength) == 800 && offsetof(TVScale, minorTickLength) == 808);
static_assert(offsetof(TVScale, offeredOptions) == 816 && offsetof(TVScale, displayOptions) == 824);
static_assert(offsetof(TVScale, gridOptionsFixed) == 832 && offsetof(TVScale, legendPosition) == 840);
static_assert(offsetof(TVScale, title) == 856 && offsetof(TVScale, labels) == 984);
static_assert(offsetof(TVScale, overviewOn) == 1112 && offsetof(TVScale, overviewState) == 1120);
static_assert(offsetof(TVScale, overview) == 1128 && offsetof(TVScale, inited) == 1160);

// Axes that map the logarithm of their values (the logarithmic and the dB kinds).
inline bool TVIsLogX(const TVScale* s) { return (s->kind & (TV_KIND_LOG_X | TV_KIND_DB_X)) != 0; }
inline bool TVIsLogY(const TVScale* s) { return (s->kind & (TV_KIND_LOG_Y | TV_KIND_DB_Y)) != 0; }
inline bool TVIsLogAlt(const TVScale* s) { return (s->kind & (TV_KIND_LOG_ALT | TV_KIND_DB_ALT)) != 0; }
// The y axis whose limits the program sets and data widen (and the y ranges report): y or the alternate y.
inline int TVSelectedYAxis(const TVScale* s) { return s->altSelected ? TV_AXIS_ALT : TV_AXIS_Y; }

// --- Set-up and state -------------------------------------------------------------------------------------
void TVInitScale(TVScale* s);
// Back to the initial values, keeping windows, margins, character sizes, the pressed control and the zoom
// floors and ceilings; the display options and their companions only with resetGrid.
void TVResetScale(TVScale* s, bool resetGrid);
// A scale restored from a saved state is used only when its doubles are finite and its limits are not
// inverted (other than the empty pair); otherwise it is initialised. True when it was kept.
bool TVCheckRestoredScale(TVScale* s);
void TVInitScaleOptions(TVScale* s, int64_t userKindMask, int64_t newKind);
void TVSetScaleKind(TVScale* s, int64_t value, int64_t mask);
void TVGetScaleKind(const TVScale* s, int64_t* kind);
void TVSetScaleInited(TVScale* s, bool on);
void TVSet3dMode(TVScale* s, bool on);
bool TVIs3dMode(const TVScale* s);
void TVSetAltScale(TVScale* s, bool on);
void TVSetAltScaleApply(TVScale* s, bool on);
void TVSetAltScaleDisplay(TVScale* s, bool on);
// Pixels of a left margin of m characters, as the window is laid out.
double TVLeftMarginPixels(const TVScale* s, double m);
void TVSetScaleCharSize(TVScale* s, double charWidth, double charHeight, double labelWidth, double labelHeight,
                        double titleHeight);
void TVInvalidateCharSize(TVScale* s);
bool TVIsCharSizeValid(const TVScale* s);
void TVSetWindowMargins(TVScale* s, double left, double right, double top, double bottom, double centredWidth,
                        double centredHeight);
void TVSetCenteredLabels(TVScale* s, bool on);
void TVSetWindow(TVScale* s, double x0, double x1, double y0, double y1);
void TVGetWindow(const TVScale* s, double* x0, double* x1, double* y0, double* y1);
void TVGetDrawableWindow(const TVScale* s, double* x0, double* x1, double* y0, double* y1);
bool TVScaleIsOriginAtTop(const TVScale* s);
// length -1: up to the NUL; a null text clears the title.
void TVSetScaleTitle(TVScale* s, const char* text, int64_t length);
void TVSetScaleLabels(TVScale* s, const char* x, int64_t xLength, const char* y, int64_t yLength, const char* z,
                      int64_t zLength);
void TVGetScaleLabels(const TVScale* s, const char** x, int64_t* xLength, const char** y, int64_t* yLength,
                      const char** z, int64_t* zLength);
void TVSetScaleLabelFactor(TVScale* s, double fx, double fy, double fz);
void TVGetScaleLabelFactor(const TVScale* s, double* fx, double* fy, double* fz);
// ratio null: automatic aspect.
void TVSetScale3dAspectRatio(TVScale* s, const double* ratio);
bool TVGetScale3dAspectRatio(const TVScale* s, double* ratio);
void TVInitGridOptions(TVScale* s, int64_t offered, int64_t gridLevel);
void TVPreventGridOptChange(TVScale* s);
void TVSetGridEnabled(TVScale* s, int64_t offered);
int64_t TVGetGridEnabled(const TVScale* s);
void TVSetGridOptions(TVScale* s, int64_t value, int64_t mask);
int64_t TVGetGridOptions(const TVScale* s);
bool TVCompareScales(const TVScale* a, const TVScale* b, bool xOnly);
void TVOffsetCoordChangeSc(const TVScale* first, const TVScale* second, double* px, double* py);
bool TVConstrainClick(const TVScale* s, double* px, double* py);

// --- Mapping and limits ----------------------------------------------------------------------------------
// Maps the axes that are not locked: automatic with margin fraction m (true, 0.04) for data or program
// limits, (false, 0) for the user's exact range.
void TVCalcScale(TVScale* s, bool automatic, double m);
void TVResetLimits(TVScale* s, bool clearAlternate);
// Arrays may be null. NaN and infinite values have no place on an axis: they widen nothing.
void TVExpandLimits(TVScale* s, const double* x, const double* y, const double* z, int64_t n);
void TVExpandLimitsToOrigin(TVScale* s, bool x, bool y, bool z);
void TVSetLimits(TVScale* s, double x0, double x1, double y0, double y1, double z0, double z1);
void TVSetLockedLimits(TVScale* s, double x0, double x1, double y0, double y1);
void TVSetLockedLimits3d(TVScale* s, double x0, double x1, double y0, double y1, double z0, double z1);
void TVLockScale(TVScale* s);
void TVUnlockScale(TVScale* s);
bool TVGetLockedState(const TVScale* s);
bool TVGetXLockedState(const TVScale* s);
// The limits of the axis (TV_AXIS_X ...) are the program's or the user's, also while a mouse gesture blocks
// the scale; false without a scale.
bool TVLimitsFixed(const TVScale* s, int axis);
void TVGetLockedLimits(const TVScale* s, double* x0, double* x1, double* y0, double* y1);
void TVBlockScale(TVScale* s, bool block);
void TVXYZBounds(const TVScale* s, double* x0, double* x1, double* y0, double* y1, double* z0, double* z1);

// --- Conversions (outputs may be the inputs) --------------------------------------------------------------
void TVApplyScale(const TVScale* s, const double* x, const double* y, const double* z, int64_t n, double* px,
                  double* py, double* depth);
// Bits of what was converted: TV_CONVERTED_X, TV_CONVERTED_Y. An axis whose factor is 0 (an empty drawable
// window) is not convertible and its output is left alone.
enum : int { TV_CONVERTED_X = 1, TV_CONVERTED_Y = 2 };
int TVReverseScale(const TVScale* s, double* x, double* y, double px, double py);
void TVApplyDiffScale(const TVScale* s, const double* dx, const double* dy, const double* dz, int64_t n,
                      double* dpx, double* dpy);
int TVReverseDiffScale(const TVScale* s, double* dx, double* dy, double dpx, double dpy);
void TVApplyScaleToLine(const TVScale* s, double a, double b, double c, double* aOut, double* bOut, double* cOut);
void TVXRange(const TVScale* s, double* x0, double* x1);
void TVYRange(const TVScale* s, double* y0, double* y1);

// --- Overview rectangle ------------------------------------------------------------------------------------
void TVSetScaleOverview(TVScale* s, bool force, double x0, double x1, double y0, double y1);
bool TVGetScaleOverview(const TVScale* s, double* x0, double* x1, double* y0, double* y1);
void TVLockScaleOverview(TVScale* s);
void TVUnlockScaleOverview(TVScale* s);
bool TVGetOverviewLockedState(const TVScale* s);

// --- 3-D camera --------------------------------------------------------------------------------------------
// Aspect, automatic camera values, view matrix, offsets and factors of a 3-D subplot.
void TVCalc3dView(TVScale* s);
double roundFactor(double x);
// Row-major 3 x 3 matrix of a right-handed turn by angle radians about axis.
void RotAroundVector(const double axis[3], double matrix[9], double angle);
void TVCamGet(const TVScale* s, bool* autoTarget, bool* autoView, bool* autoUp, bool* perspective);
void TVCamSetAutoTarget(TVScale* s, bool on);
void TVCamSetAutoView(TVScale* s, bool on);
void TVCamSetAutoUpVector(TVScale* s, bool on);
bool TVCamIsPerspective(const TVScale* s);
void TVCamDolly(TVScale* s, const double v[3], bool positionOnly);
void TVCamDollyCamPlane(TVScale* s, bool positionOnly, double a, double b, double c);
void TVCamPan(TVScale* s, double a1, double a2);
void TVCamOrbit(TVScale* s, double a1, double a2);
void TVCamRoll(TVScale* s, double a);
// Multiplies the camera zoom; the automatic zoom is off from then on.
void TVCamZoom(TVScale* s, double factor);
void TVCamSetOrthographicMode(TVScale* s, bool orthographic);
double TVCamGetDistToTarget(const TVScale* s);
double TVCamGetViewAngle(const TVScale* s);
void TVCamSetViewAngle(TVScale* s, double degrees);
