/*
 * Turns data coordinates into pixels for one axis system and keeps the limits, window and state
 * this rests on. Limits arrive through the expand, set and lock functions, which end in
 * TVCalcScale; that derives an offset and a factor per axis from the limits and the drawable
 * window. TVSetWindow takes the margins off the outer window, carries the mapping of locked axes
 * over to the new extent and then has TVCalcScale map the others. The conversions at the end of
 * the code just read those pairs, or the view matrix in 3D. Axis indices are 0 for x, 1 for y, 2
 * for z and 3 for the alternate y, and the state of each axis decides by its numeric order who may
 * still change it.
 */
#include "figures/tv_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The y mapping in use for conversions.
struct YMap {
  // A pixel is offset + factor * v, with ln v in place of v when log is set.
  double offset, factor;
  bool log;
};
// Conversions follow altApplied, whereas TVYRange follows altSelected, so the axis used for
// drawing and the one whose range is asked for can differ.
YMap AppliedY(const TVScale* s) {
  if (s->altApplied) return {s->altOffset, s->altFactor, TVIsLogAlt(s)};
  return {s->yOffset, s->yFactor, TVIsLogY(s)};
}

// The same empty values go into the reset pair, so a later TVResetLimits brings an axis back to
// them.
void SetEmptyLimits(TVScale* s) {
  for (int a = 0; a < 4; ++a) {
    s->lower[a] = s->resetLower[a] = TV_EMPTY_LOWER;
    s->upper[a] = s->resetUpper[a] = TV_EMPTY_UPPER;
    s->state[a] = TV_LIMITS_EMPTY;
  }
}

// The values that init and reset share.
void InitCommon(TVScale* s, bool resetGrid) {
  // The windows, margins and character sizes are not set here, which is why a reset keeps the
  // existing layout while TVInitScale has to fill them in itself.
  s->valid = 0;
  s->drawn = 0;
  s->inited = 0;
  s->is3d = 0;
  s->polar = 0;
  s->altSelected = s->altApplied = s->altDisplayed = 0;
  s->zoomBaseX = s->zoomBaseY = 0;
  SetEmptyLimits(s);
  s->xOffset = s->yOffset = 0;
  s->xFactor = s->yFactor = 1;
  s->altOffset = 0;
  s->altFactor = 1;
  s->kind = 0;
  s->windowState = 0;
  s->userKindMask = 0;
  s->camFlags = TV_CAM_AUTO_TARGET | TV_CAM_AUTO_POSITION | TV_CAM_AUTO_UP | TV_CAM_AUTO_ZOOM;
  const double target[3] = {0, 0, 0}, position[3] = {-3, -2, 1}, up[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    s->camTarget[i] = target[i];
    s->camPosition[i] = position[i];
    s->camUp[i] = up[i];
    s->aspect[i] = 1;
    s->invAspect[i] = 1;
    s->labelFactor[i] = 1;
  }
  s->camOrthographic = 1;
  s->camZoom = 1;
  s->camAutoAspect = 1;
  s->tickSpacing = 10;
  s->majorTickLength = 4;
  s->minorTickLength = 2;
  // Without resetGrid the display options, the legend position and the fixed flag survive, so a
  // choice made earlier outlives the reset.
  if (resetGrid) {
    s->offeredOptions = 0;
    s->displayOptions = TV_OPT_INITIAL;
    s->legendPosition[0] = s->legendPosition[1] = -1e9;
    s->gridOptionsFixed = 0;
  }
  std::memset(s->title, 0, sizeof s->title);
  std::memset(s->labels, 0, sizeof s->labels);
  s->overviewOn = 0;
  s->overviewState = 0;
  for (double& v : s->overview) v = 0;
}

// The mapping of one axis onto W0 .. W1 (the lower limit at W0). A logarithmic axis starts at most a factor d
// below its upper limit.
void MapAxis(double L, double U, double W0, double W1, bool log, double d, double m, double* offset,
             double* factor) {
  // The span takes the share 1 - m of the window and m / 2 stays free at each end. With L = 0, U =
  // 10, window 0 to 1000 and m = 0.04 the factor is 960 / 10 = 96 and the offset 20, so 0 lands at
  // 20 and 10 at 980. Equal limits are treated as a span of 2 around the value, which puts it in
  // the middle at 500.
  double e = 1 - m, f = 1 - m / 2;
  if (log) {
    // A lower limit of zero or below has no logarithm, so it is raised to d * U: with U = 1000 and
    // d = 1e-6 the axis starts at 0.001.
    double Lp = std::fmax(L, d * U);
    // The upper limit is kept slightly above the lower one, since equal limits would make the
    // logarithm of their ratio 0 and the factor infinite.
    double Up = U > 1.000001 * Lp ? U : 1.000001 * Lp;
    *factor = (W1 - W0) * e / std::log(Up / Lp);
    *offset = W1 * m / 2 + f * W0 - std::log(Lp) * *factor;
  } else if (L == U) {
    *factor = (W1 - W0) * e / 2;
    *offset = W1 * m / 2 + f * W0 - (L - 1) * *factor;
  } else {
    // The least span grows with the magnitude of the limits, because two large limits that differ
    // in their last digits would otherwise give an enormous factor.
    const double minSpan = TV_MIN_RELATIVE_SPAN * std::fmax(std::fabs(L), std::fabs(U));
    *factor = (W1 - W0) * e / (std::fmax(L + minSpan, U) - L);
    if (!std::isfinite(*factor)) {  // a span that underflows
      *offset = 0;
      *factor = 1e6;
    } else {
      *offset = W1 * m / 2 + f * W0 - *factor * L;
    }
  }
}

// Replaces a factor by newFactor, keeping the pixel at the centre of its extent where it was.
void Rescale(double* offset, double* factor, double newFactor, double centre) {
  *offset = centre - (centre - *offset) * newFactor / *factor;
  *factor = newFactor;
}

// Equal units: the factor of larger magnitude takes the other's magnitude with its own sign.
void EqualiseFactors(TVScale* s) {
  double ax = std::fabs(s->xFactor), ay = std::fabs(s->yFactor);
  // The larger factor is the one that shrinks. Shrinking about the window's centre moves points
  // towards it, so what was in view stays in view on both axes.
  if (ax > ay) {
    // With window 0 to 1000, offset -500, factor 200 and ay = 100 the new offset is 500 - 1000 *
    // 100 / 200 = 0. The value 5 stays at pixel 500 under both mappings.
    Rescale(&s->xOffset, &s->xFactor, s->xFactor > 0 ? ay : -ay, (s->window[0] + s->window[1]) / 2);
  } else {
    Rescale(&s->yOffset, &s->yFactor, s->yFactor > 0 ? ax : -ax, (s->window[2] + s->window[3]) / 2);
  }
}

// The two tests are independent because the first value of an empty axis has to replace both ends.
// A NaN fails both and changes nothing, but an infinity would stick, so callers filter their data
// with isfinite first.
double Widen(double* lower, double* upper, double v) {
  if (v < *lower) *lower = v;
  if (v > *upper) *upper = v;
  return v;
}

}  // namespace

// --- Set-up and state ------------------------------------------------------------------------------------

void TVInitScale(TVScale* s) {
  // Clearing everything first gives the fields that are not assigned below, such as the margins, a
  // defined zero.
  std::memset(s, 0, sizeof *s);
  InitCommon(s, true);
  for (int i = 0; i < 4; ++i) {
    s->window[i] = s->outer[i] = i % 2 ? 1000 : 0;
  }
  // The sizes below are starting values; the stale flag stays up until TVSetWindowMargins or
  // TVSetCenteredLabels lays the window out.
  s->charSizeStale = 1;
  s->charWidth = 12;
  s->charHeight = 20;
  s->labelWidth = 12;
  s->labelHeight = 20;
  s->titleHeight = 20;
  TVCalc3dView(s);
  // The view computation sets offsets and factors; a fresh scale maps every coordinate to itself.
  s->xOffset = s->yOffset = 0;
  s->xFactor = s->yFactor = 1;
}

// Locked axes are emptied too, because InitCommon overwrites all four states. The mapping ends as
// the identity with valid at 0, until limits arrive and TVCalcScale runs.
void TVResetScale(TVScale* s, bool resetGrid) {
  InitCommon(s, resetGrid);
  TVCalc3dView(s);
  s->xOffset = s->yOffset = 0;
  s->xFactor = s->yFactor = 1;
}

bool TVCheckRestoredScale(TVScale* s) {
  bool ok = true;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s);
  // Every double field, found by its offset range.
  static const struct {
    // Byte ranges are half open and hold doubles back to back: {48, 112} covers the eight at bytes
    // 48 to 104. They mirror the layout of TVScale, so a field that is added, moved or retyped
    // needs this table changed with it.
    size_t from, to;
  } doubles[] = {{48, 112}, {128, 144}, {144, 352}, {360, 448}, {480, 552}, {560, 568}, {576, 752},
                 {768, 816}, {840, 856}, {1128, 1160}};
  for (const auto& r : doubles) {
    for (size_t at = r.from; at < r.to; at += 8) {
      double v;
      std::memcpy(&v, bytes + at, 8);
      if (!std::isfinite(v)) ok = false;
    }
  }
  // Reversed limits are accepted in one form, the exact empty pair; any other lower limit above
  // its upper one rejects the scale.
  for (int a = 0; a < 4; ++a) {
    bool empty = s->lower[a] == TV_EMPTY_LOWER && s->upper[a] == TV_EMPTY_UPPER;
    if (s->lower[a] > s->upper[a] && !empty) ok = false;
  }
  // One bad value discards the whole scale rather than the single field, as the mapping, the
  // limits and the window depend on each other. The caller learns of it from the false result.
  if (!ok) TVInitScale(s);
  return ok;
}

void TVInitScaleOptions(TVScale* s, int64_t userKindMask, int64_t newKind) {
  s->userKindMask = userKindMask;
  // The first call takes newKind whole and maps at once. Later calls merge the bits and leave a
  // new mapping to the next TVCalcScale.
  if (!s->inited) {
    s->kind = newKind;
    TVCalcScale(s, true, 0.04);
    s->inited = 1;
    return;
  }
  // The logarithmic and dB bits that the user's mask covers keep their current value; all other
  // bits come from newKind.
  int64_t kept = (TV_KIND_LOG_X | TV_KIND_LOG_Y | TV_KIND_DB_Y) & userKindMask;
  int64_t kind = (s->kind & kept) | (newKind & ~kept);
  // TVCalcScale equalises the factors when both x and y are free. With a locked axis it would skip
  // that step, so switching equal units on has to do it here.
  bool equalOn = !(s->kind & TV_KIND_EQUAL_UNITS) && (kind & TV_KIND_EQUAL_UNITS);
  s->kind = kind;
  if (equalOn && (s->state[TV_AXIS_X] >= TV_LIMITS_LOCKED || s->state[TV_AXIS_Y] >= TV_LIMITS_LOCKED))
    EqualiseFactors(s);
}

// Bits outside the mask stay: kind 5 with value 2 and mask 3 becomes 2 | 4 = 6. The offsets and
// factors are not recomputed here.
void TVSetScaleKind(TVScale* s, int64_t value, int64_t mask) { s->kind = (value & mask) | (s->kind & ~mask); }
void TVGetScaleKind(const TVScale* s, int64_t* kind) { *kind = s->kind; }
void TVSetScaleInited(TVScale* s, bool on) { s->inited = on; }
void TVSet3dMode(TVScale* s, bool on) { s->is3d = on; }
bool TVIs3dMode(const TVScale* s) { return s->is3d != 0; }
void TVSetAltScale(TVScale* s, bool on) { s->altSelected = on; }
void TVSetAltScaleApply(TVScale* s, bool on) { s->altApplied = on; }
void TVSetAltScaleDisplay(TVScale* s, bool on) {
  // Returning early on an unchanged setting avoids marking the character size stale for nothing. A
  // real change matters to the layout because TVSetWindow then makes the right margin as wide as
  // the left.
  if ((s->altDisplayed != 0) == on) return;
  s->altDisplayed = on;
  s->charSizeStale = 1;
}

// The left margin's width for m characters: a margin of labels and characters where the centred width (margin
// 4) is set, else m of the wider of a character and a label character.
double TVLeftMarginPixels(const TVScale* s, double m) {
  // With 12 pixel characters, 10 pixel label characters and m = 2 the margin is 24 pixels; a
  // centred width of 6 makes it 6 * 10 + 24 = 84.
  if (s->margins[4] != 0) return s->margins[4] * s->labelWidth + m * s->charWidth;
  return m * (std::fabs(s->charWidth) > std::fabs(s->labelWidth) ? s->charWidth : s->labelWidth);
}

void TVSetScaleCharSize(TVScale* s, double charWidth, double charHeight, double labelWidth, double labelHeight,
                        double titleHeight) {
  // Heights carry the window's vertical direction: they are negative when y0 is the larger pixel
  // value, so that adding a height to y0 moves inwards in both cases. The window is not laid out
  // again here; TVSetWindowMargins does that with the new sizes.
  double sign = s->window[2] > s->window[3] ? -1 : 1;
  s->charWidth = charWidth;
  s->charHeight = sign * std::fabs(charHeight);
  s->labelWidth = labelWidth;
  s->labelHeight = sign * std::fabs(labelHeight);
  s->titleHeight = sign * std::fabs(titleHeight);
}

void TVInvalidateCharSize(TVScale* s) { s->charSizeStale = 1; }
bool TVIsCharSizeValid(const TVScale* s) { return s->charSizeStale == 0; }

// The margins have to be stored before the call of TVSetWindow, which reads them. It starts from
// the outer window, so repeated calls do not take the margins off twice.
void TVSetWindowMargins(TVScale* s, double left, double right, double top, double bottom, double centredWidth,
                        double centredHeight) {
  const double values[6] = {left, right, top, bottom, centredWidth, centredHeight};
  for (int i = 0; i < 6; ++i) s->margins[i] = values[i];
  TVSetWindow(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
  s->charSizeStale = 0;
}

void TVSetCenteredLabels(TVScale* s, bool on) {
  // There is no separate flag for centred labels: either centred margin being nonzero means on.
  // Switching on copies the left and bottom margins into them, switching off clears them.
  bool current = s->margins[4] != 0 || s->margins[5] != 0;
  if (current == on) return;
  s->margins[4] = on ? s->margins[0] : 0;
  s->margins[5] = on ? s->margins[3] : 0;
  TVSetWindow(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
  s->charSizeStale = 0;
}

void TVSetWindow(TVScale* s, double x0, double x1, double y0, double y1) {
  // A window that changes its vertical direction flips the stored heights, which keeps the margin
  // arithmetic below valid for both directions.
  if ((y0 > y1) != (s->charHeight < 0)) {
    s->charHeight = -s->charHeight;
    s->labelHeight = -s->labelHeight;
    s->titleHeight = -s->titleHeight;
  }
  s->windowState = 0;
  double nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
  if (s->displayOptions & TV_OPT_MARGIN) {
    const double* mg = s->margins;
    // When the title rows alone are taller than the window, all margins are dropped and the
    // drawable window equals the outer one.
    if (std::fabs(s->titleHeight * mg[2]) > std::fabs(y0 - y1)) {
      s->windowState |= TV_WINDOW_MARGINS_DROPPED;
    } else {
      // With y0 = 0, a title height of 20 and 1.5 rows the drawable area starts at 30. With y0 =
      // 400 at the bottom of an upward axis the height is -20 and it starts at 370.
      ny0 = y0 + mg[2] * s->titleHeight;
      if (mg[5] == 0) {
        double h = std::fabs(s->charHeight) > std::fabs(s->labelHeight) ? s->charHeight : s->labelHeight;
        ny1 = y1 - mg[3] * h;
      } else {
        ny1 = y1 - mg[3] * s->charHeight - mg[5] * s->labelHeight;
      }
      nx0 = x0 + TVLeftMarginPixels(s, mg[0]);
      // A displayed alternate axis needs room for its own labels on the right, so the left
      // margin's width is mirrored there.
      nx1 = s->altDisplayed ? x1 - (nx0 - x0) : x1 - mg[1] * s->charWidth;
    }
  }
  // The y test depends on the direction, as an upward axis has y0 > y1 by design. If the margins
  // leave no extent, the window collapses to a point and the zero factors tell TVXRange and
  // TVReverseScale that there is no mapping. The outer window is still recorded so that a later
  // layout can start from it.
  if (nx0 >= nx1 || (y0 <= y1 && ny0 >= ny1) || (y0 > y1 && ny1 >= ny0)) {
    s->window[0] = s->window[1] = nx0;
    s->window[2] = s->window[3] = ny0;
    s->xOffset = s->xFactor = s->yOffset = s->yFactor = 0;
    s->windowState |= TV_WINDOW_EMPTY;
    s->outer[0] = x0, s->outer[1] = x1, s->outer[2] = y0, s->outer[3] = y1;
    return;
  }
  // Locked axes keep their view: the old drawable window maps onto the new one.
  const double* o = s->window;
  double oldW = o[1] - o[0], oldH = o[3] - o[2];
  double sx, sy;
  // Equal units need one common scale, taken from the summed extents: from 1000 x 500 to 500 x 400
  // it is 900 / 1500 = 0.6 for both axes. Each axis takes its sign separately, negative when its
  // direction flips.
  if (s->kind & TV_KIND_EQUAL_UNITS) {
    double sc = (std::fabs(nx1 - nx0) + std::fabs(ny1 - ny0)) / (std::fabs(oldW) + std::fabs(oldH));
    sx = (nx1 - nx0) * oldW >= 0 ? sc : -sc;
    sy = (ny0 - ny1) * (o[2] - o[3]) >= 0 ? sc : -sc;
  } else {
    sx = (nx1 - nx0) / oldW;
    sy = (ny1 - ny0) / oldH;
  }
  bool xLocked = s->state[TV_AXIS_X] >= TV_LIMITS_LOCKED;
  bool yLocked = s->state[TV_AXIS_Y] >= TV_LIMITS_LOCKED;
  bool altLocked = s->state[TV_AXIS_ALT] >= TV_LIMITS_LOCKED;
  // From an empty window (no extent to scale from) a locked axis is mapped again from its limits, exactly.
  bool xFromLimits = xLocked && !std::isfinite(sx);
  bool yFromLimits = (yLocked || altLocked) && !std::isfinite(sy);
  // The value at the old window's centre stays at the new one's. With offset 20 and factor 96,
  // going from 0..1000 to 0..500 gives 250 - (500 - 20) * 0.5 = 10 and factor 48, so the value 5
  // moves from pixel 500 to 250.
  if (xLocked && !xFromLimits) s->xOffset = (nx0 + nx1) / 2 - ((o[0] + o[1]) / 2 - s->xOffset) * sx;
  if (yLocked && !yFromLimits) s->yOffset = (ny0 + ny1) / 2 - ((o[2] + o[3]) / 2 - s->yOffset) * sy;
  if (altLocked && !yFromLimits) s->altOffset = (ny0 + ny1) / 2 - ((o[2] + o[3]) / 2 - s->altOffset) * sy;
  // Free axes are scaled along with the locked ones, which does no harm because TVCalcScale
  // derives them afresh below.
  if (std::isfinite(sx)) s->xFactor *= sx;
  if (std::isfinite(sy)) {
    s->yFactor *= sy;
    s->altFactor *= sy;
  }
  // The pointer o refers to this same array, so the new window must not be stored before the
  // offsets above have used the old one.
  s->window[0] = nx0, s->window[1] = nx1, s->window[2] = ny0, s->window[3] = ny1;
  if (xFromLimits)
    MapAxis(s->lower[0], s->upper[0], nx0, nx1, TVIsLogX(s), 1e-24, 0, &s->xOffset, &s->xFactor);
  // The edges are passed as ny1, ny0 because the lower limit belongs at the y1 edge. The margin
  // share is 0, so the locked limits lie exactly on the window's edges.
  if (yFromLimits && yLocked)
    MapAxis(s->lower[1], s->upper[1], ny1, ny0, TVIsLogY(s), 1e-24, 0, &s->yOffset, &s->yFactor);
  if (yFromLimits && altLocked)
    MapAxis(s->lower[3], s->upper[3], ny1, ny0, TVIsLogAlt(s), 1e-24, 0, &s->altOffset, &s->altFactor);
  TVCalcScale(s, true, 0.04);
  s->outer[0] = x0, s->outer[1] = x1, s->outer[2] = y0, s->outer[3] = y1;
}

// This is the outer window with the margins included; TVGetDrawableWindow gives the inner area
// that the mapping fills.
void TVGetWindow(const TVScale* s, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = s->outer[0];
  if (x1) *x1 = s->outer[1];
  if (y0) *y0 = s->outer[2];
  if (y1) *y1 = s->outer[3];
}

void TVGetDrawableWindow(const TVScale* s, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = s->window[0];
  if (x1) *x1 = s->window[1];
  if (y0) *y0 = s->window[2];
  if (y1) *y1 = s->window[3];
}

bool TVScaleIsOriginAtTop(const TVScale* s) { return s->outer[3] >= s->outer[2]; }

namespace {

// How many of a text's length bytes fit in room bytes without ending inside a UTF-8 character: a text cut to
// its room keeps only whole characters.
int64_t WholeCharacterBytes(const char* text, int64_t length, int64_t room) {
  if (length <= room) return length;
  // text[n] is the first byte that would be cut off, and while it is a continuation byte the cut
  // moves back. For "aé" with room 2, text[2] is the second byte of é, so n drops to 1 and just
  // "a" is kept.
  int64_t n = room < 0 ? 0 : room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Copies a text of length bytes into room bytes at out: whole when it fits, else its whole characters that leave
// room for "…" and the ellipsis. Returns the bytes written.
int64_t StoreShortened(char* out, const char* text, int64_t length, int64_t room) {
  static constexpr char kEllipsis[] = "\xE2\x80\xA6";
  if (length <= room) {
    // A missing title arrives here as a null pointer with length 0, so the copy is skipped. No NUL
    // is written; callers clear the field beforehand.
    if (length > 0) std::memcpy(out, text, size_t(length));
    return length;
  }
  // Where not even the ellipsis fits, nothing is stored. Otherwise ten ASCII letters in 8 bytes
  // become five letters and the three ellipsis bytes.
  if (room < 3) return 0;
  const int64_t n = WholeCharacterBytes(text, length, room - 3);
  if (n > 0) std::memcpy(out, text, size_t(n));
  std::memcpy(out + n, kEllipsis, 3);
  return n + 3;
}

}  // namespace

void TVSetScaleTitle(TVScale* s, const char* text, int64_t length) {
  // Clearing first supplies the bytes after the text and makes a null text remove the title. A
  // negative length means that the text ends at its NUL.
  std::memset(s->title, 0, sizeof s->title);
  if (!text) return;
  if (length < 0) length = int64_t(std::strlen(text));
  StoreShortened(s->title, text, length, 128);
}

// The three titles share 125 bytes (their NULs and a last NUL take the rest): each is kept whole where the field
// holds all three; else the shorter ones are kept whole while they take no more than an equal share of what is
// left, and the others share the rest equally, shortened with an ellipsis.
void TVSetScaleLabels(TVScale* s, const char* x, int64_t xLength, const char* y, int64_t yLength, const char* z,
                      int64_t zLength) {
  std::memset(s->labels, 0, sizeof s->labels);
  auto length = [](const char* t, int64_t n) { return !t ? 0 : n < 0 ? int64_t(std::strlen(t)) : n; };
  const char* texts[3] = {x, y, z};
  const int64_t lengths[3] = {length(x, xLength), length(y, yLength), length(z, zLength)};
  int64_t rooms[3] = {lengths[0], lengths[1], lengths[2]};
  if (lengths[0] + lengths[1] + lengths[2] > 125) {
    int order[3] = {0, 1, 2};
    // Sorting by length lets short titles take what they need first, so that what they leave
    // unused goes to the longer ones.
    for (int i = 1; i < 3; ++i)
      for (int j = i; j > 0 && lengths[order[j]] < lengths[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    int64_t left = 125;
    for (int k = 0; k < 3; ++k) {
      // For lengths 10, 100 and 60 the order is 10, 60, 100. The shares are 41, then 115 / 2 = 57,
      // then 58, so the titles get 10, 57 and 58 bytes, 125 in all.
      const int64_t share = left / (3 - k);
      rooms[order[k]] = std::min(lengths[order[k]], share);
      left -= rooms[order[k]];
    }
  }
  int64_t at = 0;
  // The extra 1 steps over a NUL left by the clearing. The titles lie one after another, and
  // TVGetScaleLabels finds them again by these NULs.
  for (int i = 0; i < 3; ++i) at += StoreShortened(s->labels + at, texts[i], lengths[i], rooms[i]) + 1;
}

void TVGetScaleLabels(const TVScale* s, const char** x, int64_t* xLength, const char** y, int64_t* yLength,
                      const char** z, int64_t* zLength) {
  const char* starts[3];
  int64_t lengths[3];
  int64_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // The results point into the scale itself and change with its labels. If a title runs to the
    // end of the 128 bytes without a NUL, the following ones point at the last byte with length 0.
    starts[i] = s->labels + (at < 128 ? at : 127);
    lengths[i] = at < 128 ? int64_t(strnlen(s->labels + at, size_t(128 - at))) : 0;
    at += lengths[i] + 1;
  }
  if (x) *x = starts[0];
  if (xLength) *xLength = lengths[0];
  if (y) *y = starts[1];
  if (yLength) *yLength = lengths[1];
  if (z) *z = starts[2];
  if (zLength) *zLength = lengths[2];
}

void TVSetScaleLabelFactor(TVScale* s, double fx, double fy, double fz) {
  s->labelFactor[0] = fx, s->labelFactor[1] = fy, s->labelFactor[2] = fz;
}

void TVGetScaleLabelFactor(const TVScale* s, double* fx, double* fy, double* fz) {
  if (fx) *fx = s->labelFactor[0];
  if (fy) *fy = s->labelFactor[1];
  if (fz) *fz = s->labelFactor[2];
}

// A null ratio switches the automatic aspect on without touching the stored ratio. The view is
// computed again in both cases.
void TVSetScale3dAspectRatio(TVScale* s, const double* ratio) {
  if (ratio) {
    s->camAutoAspect = 0;
    for (int i = 0; i < 3; ++i) s->aspect[i] = ratio[i];
  } else {
    s->camAutoAspect = 1;
  }
  TVCalc3dView(s);
}

// The ratio is filled in either way; the result says whether it was set explicitly.
bool TVGetScale3dAspectRatio(const TVScale* s, double* ratio) {
  for (int i = 0; i < 3; ++i) ratio[i] = s->aspect[i];
  return s->camAutoAspect == 0;
}

void TVInitGridOptions(TVScale* s, int64_t offered, int64_t gridLevel) {
  s->offeredOptions = offered;
  // The offered options are updated on every call, but the grid level is taken once. After that,
  // or after TVPreventGridOptChange, it stays until an initialisation or a reset with resetGrid
  // clears the flag.
  if (s->gridOptionsFixed) return;
  s->displayOptions = (s->displayOptions & ~TV_OPT_GRID_LEVEL) | (gridLevel & TV_OPT_GRID_LEVEL);
  s->gridOptionsFixed = 1;
}

void TVPreventGridOptChange(TVScale* s) { s->gridOptionsFixed = 1; }
void TVSetGridEnabled(TVScale* s, int64_t offered) { s->offeredOptions = offered; }

int64_t TVGetGridEnabled(const TVScale* s) {
  int64_t options = (s->offeredOptions & 0xE70000) | TV_OPT_MARGIN;
  // A 3D scale offers one bit more than a 2D one, 0x1000.
  if (s->valid) options |= s->is3d ? 0x81084 : 0x80084;
  // The title is drawn in the space the margins reserve, so its option needs both a title and the
  // margins switched on.
  if (s->title[0] != 0 && (s->displayOptions & TV_OPT_MARGIN)) options |= TV_OPT_LABEL;
  return options;
}

void TVSetGridOptions(TVScale* s, int64_t value, int64_t mask) {
  int64_t old = s->displayOptions;
  s->displayOptions = (value & mask) | (old & ~mask);
  // Changing the margin option changes the drawable window, so the layout is done again from the
  // outer one. A change confined to other bits leaves the mapping alone.
  if ((old ^ s->displayOptions) & (TV_OPT_FRAME | TV_OPT_MARGIN))
    TVSetWindow(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
}

// Options that have no effect at present are masked in the answer while the stored bits stay, so
// they show again once the scale is valid or has a title.
int64_t TVGetGridOptions(const TVScale* s) {
  int64_t options = s->displayOptions;
  if (!s->valid) options &= ~TV_OPT_FRAME;
  if (s->title[0] == 0) options &= ~TV_OPT_LABEL;
  return options;
}

bool TVCompareScales(const TVScale* a, const TVScale* b, bool xOnly) {
  auto close = [](double p, double q) { return std::fabs(p - q) <= 0.001 * std::fmax(std::fabs(p), std::fabs(q)); };
  if ((a->kind & 0x249) != (b->kind & 0x249)) return false;
  if (!close(a->xFactor, b->xFactor)) return false;
  // Offsets are compared relative to their own windows, so equal views in different places match:
  // offset 120 in a window from 100 and offset 620 in one from 600 both give 20. The negated test
  // makes a NaN count as different.
  if (!(std::fabs((a->xOffset - a->window[0]) - (b->xOffset - b->window[0])) < 0.1)) return false;
  if (xOnly) return true;
  if ((a->kind & 0x12) != (b->kind & 0x12)) return false;
  if (!close(a->yFactor, b->yFactor)) return false;
  return std::fabs((a->yOffset - a->window[2]) - (b->yOffset - b->window[2])) < 0.1;
}

// This is a pure shift: with windows starting at 100 and 600, pixel 150 becomes 650. It keeps the
// data value just where both scales have the same factors, which TVCompareScales can tell.
void TVOffsetCoordChangeSc(const TVScale* first, const TVScale* second, double* px, double* py) {
  *px += second->window[0] - first->window[0];
  *py += second->window[2] - first->window[2];
}

bool TVConstrainClick(const TVScale* s, double* px, double* py) {
  auto clamp = [](double* v, double a, double b) {
    double lo = std::fmin(a, b), hi = std::fmax(a, b);
    double c = *v < lo ? lo : *v > hi ? hi : *v;
    bool moved = c != *v;
    *v = c;
    return moved;
  };
  // Both results are stored before they are combined, since a direct || would skip clamping y
  // whenever x had moved.
  bool mx = clamp(px, s->window[0], s->window[1]);
  bool my = clamp(py, s->window[2], s->window[3]);
  return mx || my;
}

// --- Mapping and limits ----------------------------------------------------------------------------------

void TVCalcScale(TVScale* s, bool automatic, double m) {
  double d = automatic ? 1e-6 : 1e-24;  // the lowest ratio of a logarithmic axis' limits
  // Without x limits there is nothing to map; the negated comparison also catches NaN. The tiny
  // factors hold until data arrives, and valid keeps its earlier value.
  if (!(s->upper[0] >= s->lower[0])) {
    s->xOffset = s->yOffset = 0;
    s->xFactor = s->yFactor = 1e-9;
    s->altOffset = s->altFactor = 0;
    return;
  }
  if (s->is3d && s->state[TV_AXIS_Z] <= TV_LIMITS_SET) {
    TVCalc3dView(s);
    s->valid = 1;
    return;
  }
  const double* w = s->window;
  // Axes beyond the set state are skipped here and below; their mapping is kept up by TVSetWindow
  // instead.
  if (s->state[TV_AXIS_X] <= TV_LIMITS_SET)
    MapAxis(s->lower[0], s->upper[0], w[0], w[1], TVIsLogX(s), d, m, &s->xOffset, &s->xFactor);
  if (s->state[TV_AXIS_Y] <= TV_LIMITS_SET)
    MapAxis(s->lower[1], s->upper[1], w[3], w[2], TVIsLogY(s), d, m, &s->yOffset, &s->yFactor);
  if (s->state[TV_AXIS_ALT] <= TV_LIMITS_SET)
    MapAxis(s->lower[3], s->upper[3], w[3], w[2], TVIsLogAlt(s), d, m, &s->altOffset, &s->altFactor);
  // A window without extent yields factor 0. The tiny value keeps later divisions by the factor,
  // as in Rescale and TVApplyScaleToLine, from dividing by zero.
  if (s->xFactor == 0) s->xFactor = 1e-30;
  if (s->yFactor == 0) s->yFactor = 1e-30;
  if (s->altFactor == 0) s->altFactor = 1e-30;
  s->valid = 1;
  // Equal and pixel units change the factors of x and y, which must not happen to a locked axis,
  // so both have to be free.
  bool bothFree = s->state[TV_AXIS_X] <= TV_LIMITS_SET && s->state[TV_AXIS_Y] <= TV_LIMITS_SET;
  if ((s->kind & TV_KIND_EQUAL_UNITS) && bothFree) EqualiseFactors(s);
  if ((s->kind & TV_KIND_PIXEL_UNITS) && bothFree) {
    // One data unit becomes one pixel, with the sign of each axis kept and the centre of the
    // window held in place.
    Rescale(&s->xOffset, &s->xFactor, s->xFactor > 0 ? 1 : -1, (w[0] + w[1]) / 2);
    Rescale(&s->yOffset, &s->yFactor, s->yFactor > 0 ? 1 : -1, (w[2] + w[3]) / 2);
  }
}

void TVResetLimits(TVScale* s, bool clearAlternate) {
  for (int a = 0; a < 4; ++a) {
    // Locked axes keep their limits. The others fall back to automatic, so even limits that were
    // set explicitly can grow with new data again. The mapping is not recomputed here.
    if (s->state[a] > TV_LIMITS_SET) continue;
    s->lower[a] = s->resetLower[a];
    s->upper[a] = s->resetUpper[a];
    s->state[a] = TV_LIMITS_AUTO;
  }
  if (clearAlternate) s->altSelected = s->altApplied = s->altDisplayed = 0;
}

void TVExpandLimits(TVScale* s, const double* x, const double* y, const double* z, int64_t n) {
  int ya = TVSelectedYAxis(s);
  if (x && s->state[TV_AXIS_X] <= TV_LIMITS_AUTO) {
    // When y is fixed, points outside its range are not visible and must not widen x: with y set
    // to 0..1 the point (50, 7) is ignored. The y pass below does the same with a fixed x.
    bool filter = y && s->state[ya] >= TV_LIMITS_SET;
    for (int64_t i = 0; i < n; ++i) {
      if (filter && !(y[i] >= s->lower[ya] && y[i] <= s->upper[ya])) continue;
      if (std::isfinite(x[i])) Widen(&s->lower[0], &s->upper[0], x[i]);
    }
    s->state[TV_AXIS_X] = TV_LIMITS_AUTO;
  }
  if (y && s->state[ya] <= TV_LIMITS_AUTO) {
    bool filter = x && s->state[TV_AXIS_X] >= TV_LIMITS_SET;
    for (int64_t i = 0; i < n; ++i) {
      if (filter && !(x[i] >= s->lower[0] && x[i] <= s->upper[0])) continue;
      if (std::isfinite(y[i])) Widen(&s->lower[ya], &s->upper[ya], y[i]);
    }
    s->state[ya] = TV_LIMITS_AUTO;
  }
  if (s->state[TV_AXIS_Z] <= TV_LIMITS_AUTO) {
    if (z) {
      for (int64_t i = 0; i < n; ++i)
        if (std::isfinite(z[i])) Widen(&s->lower[2], &s->upper[2], z[i]);
    } else {
      // Points without z are drawn at z = 0, so that value has to lie within the z limits.
      Widen(&s->lower[2], &s->upper[2], 0);
    }
    s->state[TV_AXIS_Z] = TV_LIMITS_AUTO;
  }
  TVCalcScale(s, true, 0.04);
}

void TVExpandLimitsToOrigin(TVScale* s, bool x, bool y, bool z) {
  if (x && s->state[TV_AXIS_X] <= TV_LIMITS_AUTO) {
    // The origin of a logarithmic axis is 1, whose logarithm is 0. Limits 3..8 become 0..8 on a
    // linear axis and 1..8 on a logarithmic one.
    Widen(&s->lower[0], &s->upper[0], TVIsLogX(s) ? 1 : 0);
    s->state[TV_AXIS_X] = TV_LIMITS_AUTO;
  }
  int ya = TVSelectedYAxis(s);
  if (y && s->state[ya] <= TV_LIMITS_AUTO) {
    // The bits tested belong to the axis that ya names: 0x180 for the alternate axis, 0x12 for the
    // main one.
    bool log = (s->kind & (s->altSelected ? 0x180 : 0x12)) != 0;
    Widen(&s->lower[ya], &s->upper[ya], log ? 1 : 0);
    s->state[ya] = TV_LIMITS_AUTO;
  }
  if (z && s->state[TV_AXIS_Z] <= TV_LIMITS_AUTO) {
    Widen(&s->lower[2], &s->upper[2], 0);
    s->state[TV_AXIS_Z] = TV_LIMITS_AUTO;
  }
  TVCalcScale(s, true, 0.04);
}

void TVSetLimits(TVScale* s, double x0, double x1, double y0, double y1, double z0, double z1) {
  bool given[4] = {false, false, false, false};
  auto set = [&](int a, double lo, double hi) {
    // An equal, reversed or NaN pair counts as not given, which lets a caller set some axes and
    // leave others. Locked axes refuse new limits.
    if (!(lo < hi) || s->state[a] > TV_LIMITS_SET) return false;
    s->lower[a] = lo;
    s->upper[a] = hi;
    s->state[a] = TV_LIMITS_SET;
    given[a] = true;
    return true;
  };
  if (set(TV_AXIS_X, x0, x1)) s->zoomBaseX = 0;
  if (set(TVSelectedYAxis(s), y0, y1)) s->zoomBaseY = 0;
  set(TV_AXIS_Z, z0, z1);
  // TVCalcScale maps every free axis, so the axes that were not given are marked locked for this
  // one call and keep their present mapping. Their real states are put back afterwards.
  int64_t saved[4];
  for (int a = 0; a < 4; ++a) {
    saved[a] = s->state[a];
    if (!given[a]) s->state[a] = TV_LIMITS_LOCKED;
  }
  TVCalcScale(s, true, 0.04);
  for (int a = 0; a < 4; ++a) s->state[a] = saved[a];
}

namespace {

void SetLocked(TVScale* s, const double* pairs, const int* axes, int count) {
  bool given[4] = {false, false, false, false};
  for (int k = 0; k < count; ++k) {
    double lo = pairs[2 * k], hi = pairs[2 * k + 1];
    if (!(lo < hi)) continue;
    s->lower[axes[k]] = lo;
    s->upper[axes[k]] = hi;
    // The state has to be set, not locked, while TVCalcScale runs, because it skips locked axes;
    // the lock follows below. Unlike TVSetLimits this also replaces limits that are already
    // locked.
    s->state[axes[k]] = TV_LIMITS_SET;
    given[axes[k]] = true;
  }
  // With a margin share of 0 the limits fall on the window's edges: 0..10 on 0..1000 gives factor
  // 100 and offset 0, where the automatic mapping gives 96 and 20.
  TVCalcScale(s, false, 0);
  for (int a = 0; a < 4; ++a)
    if (given[a]) s->state[a] = TV_LIMITS_LOCKED;
}

}  // namespace

void TVSetLockedLimits(TVScale* s, double x0, double x1, double y0, double y1) {
  const double pairs[4] = {x0, x1, y0, y1};
  const int axes[2] = {TV_AXIS_X, TVSelectedYAxis(s)};
  SetLocked(s, pairs, axes, 2);
}

void TVSetLockedLimits3d(TVScale* s, double x0, double x1, double y0, double y1, double z0, double z1) {
  const double pairs[6] = {x0, x1, y0, y1, z0, z1};
  // The 3D form uses the main y axis whichever y axis is selected.
  const int axes[3] = {TV_AXIS_X, TV_AXIS_Y, TV_AXIS_Z};
  SetLocked(s, pairs, axes, 3);
}

void TVLockScale(TVScale* s) {
  // A scale that has not been mapped has no view worth freezing, so the call does nothing.
  if (!s->valid) return;
  for (int64_t& state : s->state) state = TV_LIMITS_LOCKED;
}

// Unlocked axes become set, not automatic, so their limits remain and new data does not widen them
// until TVResetLimits runs.
void TVUnlockScale(TVScale* s) {
  for (int64_t& state : s->state)
    if (state == TV_LIMITS_LOCKED) state = TV_LIMITS_SET;
  s->camFlags |= TV_CAM_AUTO_ZOOM;
}

bool TVGetLockedState(const TVScale* s) {
  return s->state[TV_AXIS_X] == TV_LIMITS_LOCKED && s->state[TV_AXIS_Y] == TV_LIMITS_LOCKED;
}
bool TVGetXLockedState(const TVScale* s) { return s->state[TV_AXIS_X] == TV_LIMITS_LOCKED; }

bool TVLimitsFixed(const TVScale* s, int axis) {
  // The blocked bit is taken off first, so that a blocked automatic axis does not pass for a fixed
  // one. A null scale has no fixed limits.
  return s && (s->state[axis] & ~int64_t(TV_LIMITS_BLOCKED)) >= TV_LIMITS_SET;
}

// The answer is the range at the window's edges, computed from the mapping, not the stored limits.
// An axis that is not locked reports 0 and 0.
void TVGetLockedLimits(const TVScale* s, double* x0, double* x1, double* y0, double* y1) {
  *x0 = *x1 = *y0 = *y1 = 0;
  if (s->state[TV_AXIS_X] == TV_LIMITS_LOCKED) TVXRange(s, x0, x1);
  if (s->state[TVSelectedYAxis(s)] == TV_LIMITS_LOCKED) TVYRange(s, y0, y1);
}

void TVBlockScale(TVScale* s, bool block) {
  // Blocking adds a bit on top of the state and unblocking removes it, so each axis returns to the
  // state it had before.
  for (int64_t& state : s->state) state = block ? state | TV_LIMITS_BLOCKED : state & ~TV_LIMITS_BLOCKED;
}

// These are the stored limits without the margins that TVXRange and TVYRange include, and y is the
// main axis even while the alternate one is selected.
void TVXYZBounds(const TVScale* s, double* x0, double* x1, double* y0, double* y1, double* z0, double* z1) {
  if (x0) *x0 = s->lower[0];
  if (x1) *x1 = s->upper[0];
  if (y0) *y0 = s->lower[1];
  if (y1) *y1 = s->upper[1];
  if (z0) *z0 = s->lower[2];
  if (z1) *z1 = s->upper[2];
}

// --- Conversions -------------------------------------------------------------------------------------------

namespace {

// One coordinate of n points: offset + factor * v (ln v on a log axis, where a value <= 0 after the first
// repeats the previous result).
void MapCoordinates(const double* v, int64_t n, double offset, double factor, bool log, double* out) {
  for (int64_t i = 0; i < n; ++i) {
    if (!log) {
      out[i] = offset + factor * v[i];
    } else if (i > 0 && v[i] <= 0) {
      // For 100, -5, 1000 on a logarithmic axis the second point gets the pixel of 100 again,
      // which keeps a curve connected.
      out[i] = out[i - 1];
    } else {
      out[i] = offset + factor * std::log(v[i]);
    }
  }
}

}  // namespace

void TVApplyScale(const TVScale* s, const double* x, const double* y, const double* z, int64_t n, double* px,
                  double* py, double* depth) {
  if (!s->is3d) {
    if (x && px) MapCoordinates(x, n, s->xOffset, s->xFactor, TVIsLogX(s), px);
    if (y && py) {
      YMap ym = AppliedY(s);
      MapCoordinates(y, n, ym.offset, ym.factor, ym.log, py);
    }
    if (depth)
      for (int64_t i = 0; i < n; ++i) depth[i] = 0;
    return;
  }
  // The 3D mapping mixes all coordinates, so x and y are both required; without them the outputs
  // are left unwritten.
  if (!x || !y) return;
  const double(*v)[4] = s->view;
  bool perspective = !s->camOrthographic;
  for (int64_t i = 0; i < n; ++i) {
    double p[3] = {x[i] * s->invAspect[0], y[i] * s->invAspect[1], (z ? z[i] : 0) * s->invAspect[2]};
    double w = v[2][0] * p[0] + v[2][1] * p[1] + v[2][2] * p[2] + v[2][3];
    double rx = v[0][0] * p[0] + v[0][1] * p[1] + v[0][2] * p[2] + v[0][3];
    double ry = v[1][0] * p[0] + v[1][1] * p[1] + v[1][2] * p[2] + v[1][3];
    // The camera looks towards negative w, so a point with w >= 0 lies level with the eye or
    // behind it. It has no projection and becomes NaN.
    if (perspective && w >= 0) {
      if (px) px[i] = NAN;
      if (py) py[i] = NAN;
      if (depth) depth[i] = NAN;
      continue;
    }
    // An orthographic view divides by the origin's depth for all points, so size does not change
    // with distance. In perspective, rx = 2, w = -5, factor 100 and offset 500 give 500 + 40 =
    // 540.
    double t = perspective ? w : v[2][3];
    if (px) px[i] = s->xOffset - rx * s->xFactor / t;
    if (py) py[i] = s->yOffset - ry * s->yFactor / t;
    if (depth) depth[i] = w;
  }
}

// A zero factor cannot be inverted, so that output stays as it was and its bit is missing from the
// result. Callers have to check the bits before using the values.
int TVReverseScale(const TVScale* s, double* x, double* y, double px, double py) {
  int converted = 0;
  if (x && s->xFactor != 0) {
    double v = (px - s->xOffset) / s->xFactor;
    *x = TVIsLogX(s) ? std::exp(v) : v;
    converted |= TV_CONVERTED_X;
  }
  YMap ym = AppliedY(s);
  if (y && ym.factor != 0) {
    double v = (py - ym.offset) / ym.factor;
    *y = ym.log ? std::exp(v) : v;
    converted |= TV_CONVERTED_Y;
  }
  return converted;
}

void TVApplyDiffScale(const TVScale* s, const double* dx, const double* dy, const double* dz, int64_t n,
                      double* dpx, double* dpy) {
  if (!s->is3d) {
    if (dx && dpx) {
      // Offsets cancel in a difference. On a logarithmic axis the input is a ratio of two values,
      // so 10 stands for one decade and gives factor * ln 10 pixels.
      for (int64_t i = 0; i < n; ++i) dpx[i] = s->xFactor * (TVIsLogX(s) ? std::log(dx[i]) : dx[i]);
    }
    if (dy && dpy) {
      YMap ym = AppliedY(s);
      for (int64_t i = 0; i < n; ++i) dpy[i] = ym.factor * (ym.log ? std::log(dy[i]) : dy[i]);
    }
    return;
  }
  if (!dx || !dy || !dz) return;
  const double(*v)[4] = s->view;
  for (int64_t i = 0; i < n; ++i) {
    double p[3] = {dx[i] * s->invAspect[0], dy[i] * s->invAspect[1], dz[i] * s->invAspect[2]};
    double w = s->camOrthographic ? v[2][3] : v[2][0] * p[0] + v[2][1] * p[1] + v[2][2] * p[2] + v[2][3];
    double rx = v[0][0] * p[0] + v[0][1] * p[1] + v[0][2] * p[2] + v[0][3];
    double ry = v[1][0] * p[0] + v[1][1] * p[1] + v[1][2] * p[2] + v[1][3];
    if (dpx) dpx[i] = rx * s->xFactor / w;
    if (dpy) dpy[i] = ry * s->yFactor / w;
  }
}

// The inverse of the 2D case above: with factor 50, a distance of 100 pixels is a difference of 2
// on a linear axis and a ratio of e^2, about 7.39, on a logarithmic one.
int TVReverseDiffScale(const TVScale* s, double* dx, double* dy, double dpx, double dpy) {
  int converted = 0;
  if (dx && s->xFactor != 0) {
    *dx = TVIsLogX(s) ? std::exp(dpx / s->xFactor) : dpx / s->xFactor;
    converted |= TV_CONVERTED_X;
  }
  YMap ym = AppliedY(s);
  if (dy && ym.factor != 0) {
    *dy = ym.log ? std::exp(dpy / ym.factor) : dpy / ym.factor;
    converted |= TV_CONVERTED_Y;
  }
  return converted;
}

void TVApplyScaleToLine(const TVScale* s, double a, double b, double c, double* aOut, double* bOut, double* cOut) {
  // The line is a * x + b * y = c, and the result has the same form in pixels. Inserting x = (px -
  // offset) / factor gives the general case: x + y = 1 with x mapping 20 + 100x and y mapping 900
  // - 100y becomes 0.01 px - 0.01 py = -7.8. Horizontal and vertical lines are handled apart,
  // where the constant can go through the logarithm.
  YMap ym = AppliedY(s);
  if (a == 0) {
    double v = c / b;
    *aOut = 0;
    *bOut = 1;
    *cOut = ym.offset + ym.factor * (ym.log ? std::log(v) : v);
  } else if (b == 0) {
    double v = c / a;
    *aOut = 1;
    *bOut = 0;
    *cOut = s->xOffset + s->xFactor * (TVIsLogX(s) ? std::log(v) : v);
  } else {
    *aOut = a / s->xFactor;
    *bOut = b / ym.factor;
    *cOut = c + *aOut * s->xOffset + *bOut * ym.offset;
  }
}

namespace {

// The data values at two pixel edges; the limits instead where the factor gives no range (huge, or 0 for an
// empty window), and in place of a NaN.
void Range(double offset, double factor, bool log, double edge0, double edge1, double lower, double upper,
           double* v0, double* v1) {
  if (std::fabs(factor) > 1e9 || factor == 0) {
    // The limits, as the mapping widened them: a span narrower than doubles tell apart reaches up from the lower.
    *v0 = lower;
    *v1 = upper;
    const double minSpan = TV_MIN_RELATIVE_SPAN * std::fmax(std::fabs(lower), std::fabs(upper));
    if (!log && upper > lower && upper - lower < minSpan) *v1 = lower + minSpan;
    return;
  }
  // The edges include the margins, so the range is wider than the limits: offset 20 and factor 96
  // over 0..1000 give about -0.21 to 10.21 for limits 0..10.
  double a = (edge0 - offset) / factor, b = (edge1 - offset) / factor;
  if (log) {
    a = std::exp(a);
    b = std::exp(b);
  }
  *v0 = std::isnan(a) ? lower : a;
  *v1 = std::isnan(b) ? upper : b;
}

}  // namespace

void TVXRange(const TVScale* s, double* x0, double* x1) {
  Range(s->xOffset, s->xFactor, TVIsLogX(s), s->window[0], s->window[1], s->lower[0], s->upper[0], x0, x1);
}

void TVYRange(const TVScale* s, double* y0, double* y1) {
  // The edges go in as window[3], window[2], the order TVCalcScale maps with, so y0 belongs to the
  // lower limit.
  if (s->altSelected) {
    Range(s->altOffset, s->altFactor, TVIsLogAlt(s), s->window[3], s->window[2], s->lower[3], s->upper[3], y0, y1);
  } else {
    Range(s->yOffset, s->yFactor, TVIsLogY(s), s->window[3], s->window[2], s->lower[1], s->upper[1], y0, y1);
  }
}

// --- Overview rectangle ------------------------------------------------------------------------------------

void TVSetScaleOverview(TVScale* s, bool force, double x0, double x1, double y0, double y1) {
  // A rectangle without extent in both directions switches the overview off and clears it, even
  // when it is locked.
  if (x0 == x1 && y0 == y1) {
    s->overviewOn = 0;
    for (double& v : s->overview) v = 0;
    return;
  }
  s->overviewOn = 1;
  // A locked overview (state 3) keeps its rectangle unless forced, although it is still switched
  // on.
  if (force || s->overviewState <= 2) {
    s->overview[0] = x0, s->overview[1] = x1, s->overview[2] = y0, s->overview[3] = y1;
  }
}

// All four outputs are written without a null check, unlike in the window getters, and are 0 while
// the overview is off.
bool TVGetScaleOverview(const TVScale* s, double* x0, double* x1, double* y0, double* y1) {
  bool on = s->overviewOn != 0;
  *x0 = on ? s->overview[0] : 0;
  *x1 = on ? s->overview[1] : 0;
  *y0 = on ? s->overview[2] : 0;
  *y1 = on ? s->overview[3] : 0;
  return on;
}

void TVLockScaleOverview(TVScale* s) {
  if (s->valid) s->overviewState = 3;
}
void TVUnlockScaleOverview(TVScale* s) {
  // State 2 is the highest that still accepts a new rectangle without force, so unlocking lets
  // TVSetScaleOverview update it again.
  if (s->overviewState == 3) s->overviewState = 2;
}
bool TVGetOverviewLockedState(const TVScale* s) { return s->overviewState == 3; }
