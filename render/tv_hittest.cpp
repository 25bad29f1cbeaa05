/*
 * Finds the element of a subplot's display list under a pixel and turns later pointer moves into
 * drag values for it. A press walks the list from the subplot's start element; scale, tab-stop and
 * orientation elements change how those after them are tested, and hits rewrite one click record
 * whose flag bits tell which fields are filled. Pressed buttons and menus also keep state in the
 * list payload, so the list must be writable. A drag finds the pressed element again by id and
 * relies on the scale choice, control geometry and slider range left by the press, which must
 * therefore come first.
 */
#include "render/tv_hittest.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "control/tv_ctl_bode.h"
#include "control/zia_tfeval.h"
#include "linalg/zia_gauss.h"
#include "render/tv_axes.h"
#include "render/tv_draw_shapes.h"

namespace {

// Rank of the best hit so far: a point-like hit beats a line-like one, which beats an area hit or nothing.
enum Rank : int { kPoint = 0, kLine = 1, kArea = 2 };

constexpr uint64_t kPointBits = TV_CLICK_X0 | TV_CLICK_Y0 | TV_CLICK_ID | TV_CLICK_NB | TV_CLICK_IX;  // 0xE012
constexpr uint64_t kLineBits = TV_CLICK_X0 | TV_CLICK_Y0 | TV_CLICK_ID | TV_CLICK_NB;                 // 0x6012
// The pointer position is converted once, before the search, so Accept carries these bits over
// while it drops those of an earlier hit.
constexpr uint64_t kPressBits = TV_CLICK_X | TV_CLICK_Y | TV_CLICK_X1 | TV_CLICK_Y1;                 // 0x2D
// For controls x is the value the press would give and x0 the value before it, no longer
// coordinates of the pointer.
constexpr uint64_t kValueBits = TV_CLICK_X | TV_CLICK_X0 | TV_CLICK_ID | TV_CLICK_NB;               // 0x6003
// Set or cleared together, so a drag event has a whole sensor result or none.
constexpr uint64_t kSensorBits = TV_CLICK_X1 | TV_CLICK_Y1 | TV_CLICK_Z1 | TV_CLICK_Q | TV_CLICK_Q2;  // 0x3A4

// Layout slots the renderer writes into controls.
enum : int64_t {
  // Indices count from the start of the payload. The four slider slots must stay consecutive, as
  // Slider copies them to ctrl in one loop from kSliderA0.
  kSliderA0 = 3, kSliderA1 = 4, kSliderCentre = 5, kSliderHalf = 6,
  // In button rows and menus slot 0 holds the current value and slot 1 the pressed or highlighted
  // one.
  kButtonColumns = 2, kButtonTop = 3, kButtonBottom = 4,
  // Slots 9 to 12, from kPopupOpen to kPopupListBottom, are cleared as one range by Popup.
  kPopupCount = 2, kPopupLeft = 5, kPopupRight = 6, kPopupTop = 7, kPopupBottom = 8, kPopupOpen = 9,
  kPopupListTop = 11, kPopupListBottom = 12,
  kFieldLeft = 0, kFieldRight = 1, kFieldTop = 2, kFieldBottom = 3,
};

// The limits may come in either order, since projected coordinates can run backwards. A NaN value
// is never inside.
bool Between(double v, double a, double b) { return std::fmin(a, b) <= v && v <= std::fmax(a, b); }
// Equal limits contain no value, so a bar or an image without extent cannot be hit.
bool StrictlyBetween(double v, double a, double b) { return std::fmin(a, b) < v && v < std::fmax(a, b); }

// The subplot's start element, or -1.
int64_t FindSegment(const double* list, int64_t length, int64_t subplot) {
  TVElementRef ref;
  // An element takes its header and n payload doubles, so the next one starts right behind them.
  for (int64_t at = 0; TVElementAt(list, length, at, &ref); at = ref.index + TV_EL_HEADER_DOUBLES + ref.n) {
    if (ref.kind == TV_EL_SUBPLOT_START && ref.n >= 1 && TVListInt(ref.p[0]) == subplot) return at;
  }
  return -1;
}

// The payload of a walked element, writable (controls keep their pressed state in it).
double* Payload(const TVHitList& in, const TVElementRef& ref) { return in.list + ref.index + TV_EL_HEADER_DOUBLES; }

// Even-odd rule on a closed pixel polygon.
bool InsidePolygon(const double* X, const double* Y, int64_t m, double px, double py) {
  bool inside = false;
  // j trails i by one and starts at the last vertex, so the closing edge is included and the first
  // point need not be repeated.
  for (int64_t i = 0, j = m - 1; i < m; j = i++) {
    const double ya = Y[j], yb = Y[i];
    if (ya == yb) continue;
    // Each edge includes its lower end and excludes its upper one, so a vertex shared by two edges
    // running the same way is counted once.
    if ((ya <= py && py < yb) || (yb <= py && py < ya)) {
      // An edge from (0, 0) to (10, 20) is crossed at py = 5 where x = 0 + 5 * 10 / 20 = 2.5; a
      // point at px = 3 toggles the parity, one at px = 2 does not.
      const double x = X[j] + (py - ya) * (X[i] - X[j]) / (yb - ya);
      if (px > x) inside = !inside;
    }
  }
  return inside;
}

// The search over one segment.
struct Search {
  // The members down to best are filled by position in TVConvertClickInList, so their order must
  // match that initializer.
  const TVHitList& in;
  TVScale* scale;
  TVClickState* click;
  TVClickEffects* effects;
  bool apply;
  double px, py, maxDist;
  double best;
  // kArea also stands for no hit yet; a smaller rank is a stronger hit.
  int rank = kArea;
  // Whether the elements now being walked use the alternate scale; it is copied into the click so
  // that a drag converts with the same one.
  bool alternate = false;
  bool vertical = false;
  // Null until a tab-stop element is met; the columns then have equal widths.
  const double* stops = nullptr;
  int64_t stopCount = 0;

  // A hit replaces everything an earlier one reported; the press position stays.
  void Accept(const TVElementRef& ref, int newRank, double distance, uint64_t bits) {
    // Resets nb, ix and the flags, so callers must fill in their own fields after this call, not
    // before it.
    click->id = ref.id;
    click->nb = (bits & TV_CLICK_NB) ? ref.nb : -1;
    click->ix = -1;
    click->flags = (click->flags & kPressBits) | bits;
    click->altScale = alternate;
    rank = newRank;
    best = distance;
  }
  // A point-like hit replaces every line-like or area hit; among point-like hits the nearer wins.
  bool PointWins(double d) const { return d < maxDist && (rank > kPoint || d < best); }
  // Both comparisons are strict: of two equal distances the earlier element stays, and a NaN
  // distance never wins.
  bool LineWins(double d) const { return rank >= kLine && d < maxDist && d < best; }
  // n doubles of the scratch, or null when it is smaller. The scratch never overlaps the list.
  double* Scratch(int64_t n) const {
    assert(in.scratchLength >= 0 && (in.scratch || in.scratchLength == 0));
    assert(!in.scratch || !in.list || in.scratch + in.scratchLength <= in.list || in.list + in.length <= in.scratch);
    // Every call hands out the same memory, so a method asks once for all it needs and splits the
    // block itself.
    return n >= 0 && n <= in.scratchLength ? in.scratch : nullptr;
  }
  int64_t Column(int64_t count) const {
    double x0 = 0, x1 = 0;
    TVGetDrawableWindow(scale, &x0, &x1, nullptr, nullptr);
    return TVColumnUnder(px, x0, x1, count, stops, stopCount);
  }
  // Without apply the press is only a query: the effects keep their initial values.
  void ControlTouched() {
    if (!apply) return;
    effects->changed = 1;
    effects->redraw = 1;
    effects->pauseIdle = 1;
  }

  void Curve(const TVElementRef& ref);
  void Line(const TVElementRef& ref);
  void Transfer(const TVElementRef& ref);
  void Circles(const TVElementRef& ref);
  void Bars(const TVElementRef& ref);
  void Image(const TVElementRef& ref);
  void Cells(const TVElementRef& ref);
  void Region(const TVElementRef& ref);
  void Anchor(const TVElementRef& ref);
  // For the legend true means hit and ends the search with success. For the controls below false
  // means not laid out, which ends it with failure, while true only lets the walk go on.
  bool Legend(const TVElementRef& ref);
  bool Slider(const TVElementRef& ref);
  bool Buttons(const TVElementRef& ref);
  bool Popup(const TVElementRef& ref);
  void TextField(const TVElementRef& ref);
};

// Only the points are tested, not the segments between them. The distance is the sum of both pixel
// offsets: a point 3 to the side and 4 below is at 7, not 5.
void Search::Curve(const TVElementRef& ref) {
  TVCurveView v;
  if (!TVReadCurve(ref, &v)) return;
  // The points are projected through the scratch a chunk at a time.
  const int64_t chunk = in.scratchLength / 2;
  double* X = Scratch(2 * chunk);
  // With fewer than 2 doubles the chunk is 0, and the loop below would never advance.
  if (!X || chunk < 1) return;
  double* Y = X + chunk;
  const bool is3 = ref.kind == TV_EL_POLYLINE3;
  // The last two points of an area cannot be hit; with two points or fewer the loop does not run.
  const int64_t tested = ref.kind == TV_EL_AREA ? v.m - 2 : v.m;
  for (int64_t from = 0; from < tested; from += chunk) {
    const int64_t count = std::min(chunk, tested - from);
    // The extra values take part in the projection only for a 3-D polyline; for a parametric one
    // they are just reported in q.
    TVApplyScale(scale, v.x + from, v.y + from, is3 ? v.extra + from : nullptr, count, X, Y, nullptr);
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = from + k;
      const double d = std::fabs(px - X[k]) + std::fabs(py - Y[k]);
      // A point that projects to NaN or infinity fails this test and is passed over.
      if (!PointWins(d)) continue;
      Accept(ref, kPoint, d, kPointBits);
      // The index counts from 1 over the whole curve, not within the chunk.
      click->ix = i + 1;
      click->x0 = v.x[i];
      click->y0 = v.y[i];
      if (ref.kind == TV_EL_POLYLINE_PARAM) {
        click->q = v.extra[i];
        click->flags |= TV_CLICK_Q;
      } else if (is3) {
        click->z0 = v.extra[i];
        click->flags |= TV_CLICK_Z0;
      }
    }
  }
}

// A transfer function's magnitude or phase curve, evaluated at the clicked frequency: a line-like hit at the
// curve's value there.
void Search::Transfer(const TVElementRef& ref) {
  // A point-like hit cannot be replaced by a line-like one, so the evaluation is spared.
  if (rank < kLine) return;
  TVTransferView v;
  if (!TVReadTransfer(ref, &v)) return;
  const bool sampled = ref.kind == TV_EL_DTF_MAG || ref.kind == TV_EL_DTF_PHASE;
  const double w = click->x;
  double re = 0, im = 0;
  // A sampled transfer function is evaluated on the unit circle at angle w * period, a continuous
  // one on the imaginary axis at j w. At w = 0 these are the points 1 and 0.
  TFEval(v.num, v.numDegree, v.den, v.denDegree, &re, &im, sampled ? std::cos(w * v.period) : 0,
         sampled ? std::sin(w * v.period) : w);
  const bool magnitude = ref.kind == TV_EL_TF_MAG || ref.kind == TV_EL_DTF_MAG;
  // The producer draws the phase unwrapped, so it is brought next to the click before comparing.
  const double value = magnitude ? std::hypot(re, im) : TVUnwrapPhase(std::atan2(im, re), click->y);
  double X = 0, Y = 0;
  TVApplyScale(scale, &w, &value, nullptr, 1, &X, &Y, nullptr);
  // Only the vertical offset counts, because the curve is evaluated at the clicked frequency
  // itself.
  const double d = std::fabs(py - Y);
  if (!LineWins(d)) return;
  Accept(ref, kLine, d, kLineBits);
  click->x0 = w;
  click->y0 = value;
}

void Search::Line(const TVElementRef& ref) {
  if (rank < kLine) return;
  // The three coefficients of a x + b y = c follow the short style at the start of the payload.
  const double a = ref.p[TV_SHORT_STYLE_DOUBLES], b = ref.p[TV_SHORT_STYLE_DOUBLES + 1];
  const double c = ref.p[TV_SHORT_STYLE_DOUBLES + 2];
  double pa = 0, pb = 0, pc = 0;
  // The equation is carried over to pixels so that the distance can be compared with maxDist.
  TVApplyScaleToLine(scale, a, b, c, &pa, &pb, &pc);
  // Dividing by the length of the normal gives the perpendicular distance: 3 x + 4 y = 10 is |-10|
  // / 5 = 2 from the origin.
  const double d = std::fabs(pa * px + pb * py - pc) / std::sqrt(pa * pa + pb * pb);
  if (!LineWins(d)) return;
  Accept(ref, kLine, d, kLineBits);
  // Moves the click along the normal onto the line in data units. For x + y = 2 clicked at (2, 2),
  // k = (2 + 2 - 2) / 2 = 1 and the reported point is (1, 1).
  const double k = (a * click->x + b * click->y - c) / (a * a + b * b);
  click->x0 = click->x - a * k;
  click->y0 = click->y - b * k;
}

void Search::Circles(const TVElementRef& ref) {
  if (rank < kLine) return;
  TVCirclesView v;
  if (!TVReadCircles(ref, &v)) return;
  // Centres and radii are projected through the scratch a chunk at a time.
  const int64_t chunk = in.scratchLength / 4;
  // One block holds four arrays of chunk doubles: centres x and y, radii along x and y.
  double* CX = Scratch(4 * chunk);
  if (!CX || chunk < 1) return;
  double *CY = CX + chunk, *RX = CY + chunk, *RY = RX + chunk;
  for (int64_t from = 0; from < v.m; from += chunk) {
    const int64_t count = std::min(chunk, v.m - from);
    TVApplyScale(scale, v.x + from, v.y + from, nullptr, count, CX, CY, nullptr);
    // The radius is scaled for each axis on its own, so a circle is tested as the ellipse it
    // becomes when the axes have different scales.
    TVApplyDiffScale(scale, v.r + from, v.r + from, nullptr, count, RX, RY);
    for (int64_t k = 0; k < count; ++k) {
      // Dividing by the radii turns the ellipse into a unit circle, and s tells how many radii
      // away the pointer is. With centre (0, 0), radii 10 and 5 and the pointer at (12, 0), s =
      // 1.2, the outline point is (10, 0) and d = 2. At the exact centre s is 0 and d becomes NaN,
      // which LineWins refuses.
      const double ux = (px - CX[k]) / RX[k], uy = (py - CY[k]) / RY[k];
      const double s = std::sqrt(ux * ux + uy * uy);
      const double bx = CX[k] + (px - CX[k]) / s, by = CY[k] + (py - CY[k]) / s;
      const double d = std::fabs(px - bx) + std::fabs(py - by);
      if (!LineWins(d)) continue;
      Accept(ref, kLine, d, kLineBits);
      // The number of the circle within the element, from 1, takes the place of the element's own
      // nb.
      click->nb = from + k + 1;
      click->ix = 1;
      TVReverseScale(scale, &click->x0, &click->y0, bx, by);
    }
  }
}

// A bar is hit across its drawn width, at its value end or its base.
void Search::Bars(const TVElementRef& ref) {
  TVBarsView v;
  if (!TVReadBars(ref, &v)) return;
  const bool horizontal = v.flags & 1;
  const double across = horizontal ? py : px, along = horizontal ? px : py;
  for (int64_t i = 0; i < v.m; ++i) {
    double X[5], Y[5];
    // Uses the outline of the drawing code, so the hit zone keeps to the bar as displayed, widths
    // and scale included.
    TVBarOutline(scale, v, i, X, Y);
    const double* sides = horizontal ? Y : X;  // [0], [1]: the two sides
    const double* ends = horizontal ? X : Y;   // [0]: the base, [2]: the value
    if (!StrictlyBetween(across, sides[0], sides[1])) continue;
    const double d1 = std::fabs(along - ends[2]);
    // Without base values the base is no target: twice maxDist cannot pass the test below.
    const double d2 = v.bases ? std::fabs(along - ends[0]) : 2 * maxDist;
    const bool endWins = d1 < maxDist && d1 < best, baseWins = d2 < maxDist && d2 < best;
    if (!endWins && !baseWins) continue;
    // The nearer of the two ends counts as the distance of the hit.
    Accept(ref, kPoint, std::fmin(d1, d2), kPointBits);
    click->ix = i + 1;
    double other = v.values[i];
    // On a tie the base is reported. With bases, the value end is told apart by nb + 1: an element
    // of nb 3 gives 3 for a base and 4 for a value.
    if (v.bases && !(d1 < d2)) {
      other = v.bases[i];
    } else if (v.bases) {
      click->nb = ref.nb + 1;
    }
    (horizontal ? click->y0 : click->x0) = v.positions[i];
    (horizontal ? click->x0 : click->y0) = other;
  }
}

void Search::Image(const TVElementRef& ref) {
  // Areas are compared by order, not by distance: a later one under the pointer replaces an
  // earlier one.
  if (rank != kArea) return;
  TVImageView v;
  if (!TVReadImage(ref, &v)) return;
  const double xs[2] = {v.x, v.x + v.width}, ys[2] = {v.y, v.y + v.height};
  double X[2], Y[2];
  TVApplyScale(scale, xs, ys, nullptr, 2, X, Y, nullptr);
  if (!StrictlyBetween(px, X[0], X[1]) || !StrictlyBetween(py, Y[0], Y[1])) return;
  Accept(ref, kArea, 0, kLineBits);
  click->x0 = click->x;
  click->y0 = click->y;
}

void Search::Cells(const TVElementRef& ref) {
  if (rank != kArea) return;
  TVCellsView v;
  if (!TVReadCells(ref, &v)) return;
  const int64_t r = v.rows, c = v.columns;
  // The coordinates are grid nodes, so r by c nodes enclose (r - 1) by (c - 1) cells, and one row
  // or column encloses none.
  if (r < 2 || c < 2) return;
  const int64_t nx = v.x ? v.xCount : c, ny = v.y ? v.yCount : r;
  double* X = Scratch(nx + ny);
  if (!X) return;
  // A coordinate vector has one value per column (row) or per cell: the bands below index up to c - 1.
  assert(nx >= c && ny >= r);
  double* Y = X + nx;
  // Missing coordinates are the column and row numbers.
  for (int64_t j = 0; j < nx; ++j) X[j] = v.x ? v.x[j] : double(j + 1);
  for (int64_t i = 0; i < ny; ++i) Y[i] = v.y ? v.y[i] : double(i + 1);
  // x and y are scaled in separate calls, in place, because their counts can differ.
  TVApplyScale(scale, X, nullptr, nullptr, nx, X, nullptr, nullptr);
  TVApplyScale(scale, nullptr, Y, nullptr, ny, nullptr, Y, nullptr);
  // A full count alone is not enough for one coordinate per node; the matching flag must be set
  // too.
  const bool xMatrix = nx == r * c && (v.flags & 2), yMatrix = ny == r * c && (v.flags & 8);
  int64_t bandI = -1, bandJ = -1;
  if (!xMatrix && !yMatrix) {
    if (!Between(px, X[0], X[c - 1]) || !Between(py, Y[0], Y[r - 1])) return;
    // Band i lies between nodes i - 1 and i. The first match wins, so a pointer on a shared border
    // belongs to the lower band.
    for (int64_t i = 1; i < r && bandI < 0; ++i)
      if (Between(py, Y[i - 1], Y[i])) bandI = i;
    for (int64_t j = 1; j < c && bandJ < 0; ++j)
      if (Between(px, X[j - 1], X[j])) bandJ = j;
  } else {
    // A coordinate given as a vector is repeated along the other dimension, so one of the two may
    // be a matrix and the other not.
    auto vx = [&](int64_t i, int64_t j) { return xMatrix ? X[i * c + j] : X[j]; };
    auto vy = [&](int64_t i, int64_t j) { return yMatrix ? Y[i * c + j] : Y[i]; };
    for (int64_t i = 1; i < r && bandI < 0; ++i) {
      for (int64_t j = 1; j < c; ++j) {
        // The corners go round the cell; taken row by row they would make a crossed polygon and a
        // wrong parity.
        const double qx[4] = {vx(i - 1, j - 1), vx(i - 1, j), vx(i, j), vx(i, j - 1)};
        const double qy[4] = {vy(i - 1, j - 1), vy(i - 1, j), vy(i, j), vy(i, j - 1)};
        if (InsidePolygon(qx, qy, 4, px, py)) {
          bandI = i, bandJ = j;
          // Leaves the columns only; the loop over the rows stops because bandI is now set.
          break;
        }
      }
    }
  }
  if (bandI < 0 || bandJ < 0) return;
  Accept(ref, kArea, 0, TV_CLICK_ID | TV_CLICK_IX);
  // The number of the cell's first corner node, from 1, counted along rows of c nodes: with c = 4,
  // bandI = 2 and bandJ = 3 it is 1 * 4 + 3 = 7.
  click->ix = (bandI - 1) * c + bandJ;
}

void Search::Region(const TVElementRef& ref) {
  if (rank != kArea) return;
  TVRegionView v;
  if (!TVReadRegion(ref, &v)) return;
  // The parity test needs all vertices at once, so a region is not split into chunks; one too long
  // for the scratch is passed over.
  double* X = Scratch(2 * v.m);
  if (!X) return;
  double* Y = X + v.m;
  TVApplyScale(scale, v.x, v.y, nullptr, v.m, X, Y, nullptr);
  if (!InsidePolygon(X, Y, v.m, px, py)) return;
  Accept(ref, kArea, 0, TV_CLICK_ID);
}

// Only the anchor point is tested, not the extent of the text drawn from it.
void Search::Anchor(const TVElementRef& ref) {
  const bool is3 = ref.kind == TV_EL_TEXT3 || ref.kind == TV_EL_MATH3;
  double X = 0, Y = 0;
  TVApplyScale(scale, ref.p, ref.p + 1, is3 ? ref.p + 2 : nullptr, 1, &X, &Y, nullptr);
  const double d = std::fabs(px - X) + std::fabs(py - Y);
  if (!PointWins(d)) return;
  Accept(ref, kPoint, d, TV_CLICK_X0 | TV_CLICK_Y0 | TV_CLICK_ID);
  // Accept has set nb to -1 because its bit is not among those passed.
  click->nb = ref.nb;
  click->x0 = ref.p[0];
  click->y0 = ref.p[1];
  if (is3) {
    click->z0 = ref.p[2];
    click->flags |= TV_CLICK_Z0;
  }
}

// True when the legend was hit, which ends the search.
bool Search::Legend(const TVElementRef& ref) {
  if (!(scale->displayOptions & TV_OPT_LEGEND)) return false;
  TVLegendView v;
  if (!TVReadLegend(ref, &v)) return false;
  // The box is stored as its centre and half sizes, in pixels.
  const double cx = v.box[0], cy = v.box[1], hw = v.box[2], hh = v.box[3];
  if (!IsInLegend(cx, cy, hw, hh, px, py)) return false;
  double y0 = 0, y1 = 0;
  TVGetDrawableWindow(scale, nullptr, nullptr, &y0, &y1);
  click->flags |= TV_CLICK_LEGEND | TV_CLICK_X0 | TV_CLICK_Y0;
  // x0 and y0 are here a corner of the box in pixels, not data coordinates. dx and dy lead from
  // the pointer to the centre: with the centre at 100 and the pointer at 90, dx is 10.
  click->x0 = cx - hw;
  // The pixel direction of the window decides which of the two horizontal edges is taken.
  click->y0 = y1 > y0 ? cy - hh : cy + hh;
  click->dx = cx - px;
  click->dy = cy - py;
  return true;
}

// False when the slider has not been laid out.
bool Search::Slider(const TVElementRef& ref) {
  TVSliderView v;
  // A payload that cannot be read is skipped like a miss and does not end the search.
  if (!TVReadSlider(ref, &v)) return true;
  const double* p = ref.p;
  // A slider never drawn has its track ends still equal.
  if (p[kSliderA0] == p[kSliderA1]) return false;
  const double along = vertical ? py : px, across = vertical ? px : py;
  TVSliderTrack track;
  track.values = v.values;
  track.count = v.thumbs;
  track.logarithmic = ref.kind == TV_EL_LOG_SLIDER;
  track.a0 = p[kSliderA0], track.a1 = p[kSliderA1];
  track.centre = p[kSliderCentre], track.halfThickness = p[kSliderHalf];
  track.minimum = v.minimum, track.maximum = v.maximum;
  if (!DragSlider(ref.id, ref.nb, track, true, along, across, click)) return true;
  // The range and the track are kept from the press, so a drag maps pixels to values the same way
  // even if the element's own numbers change meanwhile.
  scale->pressedId = ref.id;
  scale->pressedNb = ref.nb;
  scale->pressedMin = v.minimum;
  scale->pressedMax = v.maximum;
  for (int k = 0; k < 4; ++k) click->ctrl[k] = p[kSliderA0 + k];
  click->altScale = alternate;
  rank = kPoint;
  return true;
}

// The value a press on column k of a check-box (the value after toggling box k) or radio-button row gives;
// false for a column no 64-bit mask holds.
bool ColumnValue(int64_t kind, double current, int64_t k, double* value) {
  // Box k owns bit k - 1: with current value 5, pressing box 2 gives 5 ^ 2 = 7 and pressing box 1
  // gives 4. k must be at least 1, or the shift is undefined; the callers check it.
  if (kind == TV_EL_CHECK_BOXES) {
    if (k > 62) return false;
    *value = double(TVListInt(current) ^ (int64_t(1) << (k - 1)));
  } else {
    *value = double(k);
  }
  return true;
}

bool Search::Buttons(const TVElementRef& ref) {
  if (vertical) return true;
  double* p = Payload(in, ref);
  // Equal top and bottom mean that the row has not been laid out.
  if (p[kButtonTop] == p[kButtonBottom]) return false;
  const int64_t count = TVListInt(p[kButtonColumns]);
  const int64_t k = Column(count);
  // Column 0, left of the first stop, holds no button.
  if (!Between(py, p[kButtonTop], p[kButtonBottom]) || k < 1 || k > count) return true;
  double value = 0;
  if (!ColumnValue(ref.kind, p[0], k, &value)) return true;
  if (ref.kind == TV_EL_PUSH_BUTTONS) {
    click->ix = k;
    click->x = double(k);
    // The flags are assigned, not added to, so the bits of the press position go: x no longer
    // holds a coordinate.
    click->flags = TV_CLICK_ID | TV_CLICK_NB | TV_CLICK_IX;
  } else {
    click->x = value;
    click->x0 = p[0];
    click->flags = kValueBits;
  }
  click->id = ref.id;
  click->nb = ref.nb;
  click->altScale = alternate;
  scale->pressedId = ref.id;
  scale->pressedNb = ref.nb;
  // The drag tests these to tell whether the pointer is still on the row.
  click->ctrl[0] = p[kButtonTop];
  click->ctrl[1] = p[kButtonBottom];
  if (apply) {
    // Boxes are marked by their bit, other buttons by their column: column 3 is stored as 4 for a
    // check box and as 3 otherwise.
    p[1] = ref.kind == TV_EL_CHECK_BOXES ? double(int64_t(1) << (k - 1)) : double(k);
    ControlTouched();
  }
  rank = kPoint;
  return true;
}

bool Search::Popup(const TVElementRef& ref) {
  if (vertical) return true;
  double* p = Payload(in, ref);
  if (p[kPopupLeft] == p[kPopupRight]) return false;
  const int64_t count = TVListInt(p[kPopupCount]);
  const int64_t u = Column(count);
  int64_t item = u - 1;
  // Inside the menu's own box a pointer outside the item columns counts as the first item.
  if (p[kPopupLeft] <= px && px < p[kPopupRight] && (u < 1 || u > count)) item = 0;
  // With a count of 0 every item fails here, so an empty menu is not hit.
  if (!(p[kPopupTop] <= py && py <= p[kPopupBottom]) || item < 0 || item >= count) return true;
  click->x = double(item + 1);
  click->x0 = p[0];
  click->id = ref.id;
  click->flags = TV_CLICK_ID | TV_CLICK_X | TV_CLICK_X0;
  click->altScale = alternate;
  scale->pressedId = ref.id;
  if (apply) {
    // The highlight starts at the current choice, and the cleared list bounds make a drag report
    // that choice until they are written again.
    p[1] = p[0];
    for (int64_t s = kPopupOpen; s <= kPopupListBottom; ++s) p[s] = 0;
    ControlTouched();
  }
  rank = kPoint;
  return true;
}

void Search::TextField(const TVElementRef& ref) {
  if (vertical) return;
  const double* p = ref.p;
  // The bottom edge is excluded, so a field whose top and bottom are still equal cannot be hit.
  if (!(p[kFieldLeft] <= px && px <= p[kFieldRight] && p[kFieldTop] <= py && py < p[kFieldBottom])) return;
  click->id = ref.id;
  click->nb = ref.nb;
  click->flags |= TV_CLICK_ID | TV_CLICK_NB;
  click->altScale = alternate;
  if (apply) {
    effects->editElement = ref.index;
    effects->pauseIdle = 1;
  }
  rank = kPoint;
}

}  // namespace

void TVResetClick(TVClickState* click) {
  // The other fields keep old values; with the flags at 0 none of them is marked as filled.
  click->subplot = 0;
  click->flags = 0;
  click->altScale = 0;
}

void TVConvertDisplacement(TVClickState* click, double dx, double dy) {
  click->dx = dx;
  click->dy = dy;
  click->flags |= TV_CLICK_DISPLACEMENT;
}

void TVNormalizeDrag(const TVScale* scale, double* dx, double* dy) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  TVGetDrawableWindow(scale, &x0, &x1, &y0, &y1);
  // Both components are divided by the same half size, which keeps the direction of the drag: in a
  // 400 by 300 window dx = 100 becomes 0.5.
  const double half = std::fmax(std::fabs(x1 - x0), std::fabs(y0 - y1)) / 2;
  // An empty or NaN window leaves the displacement in pixels.
  if (!(half > 0)) return;
  *dx /= half;
  *dy /= half;
}

int64_t TVColumnUnder(double px, double x0, double x1, int64_t count, const double* stops, int64_t stopCount) {
  // Also catches a NaN position, which fails every comparison.
  if (!(px >= x0)) return -1;
  const double offset = px - x0;
  // Column indices beyond any count a control can have are all "past the last column".
  constexpr double kFar = 1e9;
  // The limit is applied before the cast, because converting a double beyond the range of int64_t
  // is undefined.
  auto index = [&](double columns) { return int64_t(std::fmin(std::floor(columns), kFar)); };
  if (!stops || stopCount <= 0) {
    // Equal columns are at least 80 pixels wide: 4 columns in 400 pixels are 100 wide, and an
    // offset of 250 is in column 2; 10 columns there would still be 80 wide each.
    const double w = count > 0 && (x1 - x0) / double(count) > 80 ? (x1 - x0) / double(count) : 80;
    return index(offset / w);
  }
  // A single stop is the width of every column.
  if (stopCount == 1) return stops[0] > 0 ? index(offset / stops[0]) : -1;
  for (int64_t j = 0; j < stopCount; ++j)
    if (stops[j] > offset) return j;
  // Past the last stop its spacing goes on: with stops 100 and 180 and an offset of 300, (300 -
  // 180) / 80 = 1.5, so the column is 2 + 1 = 3.
  const double last = stops[stopCount - 1], step = last - stops[stopCount - 2];
  if (!(step > 0)) return -1;
  return stopCount + index((offset - last) / step);
}

// A press picks the nearest thumb and fills the click; a drag only converts the position, so it
// needs neither the values nor the thickness.
bool DragSlider(int64_t id, int64_t nb, const TVSliderTrack& slider, bool press, double along, double across,
                TVClickState* click) {
  const double* const values = slider.values;
  const int64_t count = slider.count;
  const bool logarithmic = slider.logarithmic;
  const double a0 = slider.a0, a1 = slider.a1, centre = slider.centre, halfThickness = slider.halfThickness;
  const double minimum = slider.minimum, maximum = slider.maximum;
  assert(!press || count <= 0 || values);
  // The logarithms below need both ends of the range positive.
  if (logarithmic && !(minimum > 0 && maximum > 0)) return false;
  const double span = logarithmic ? std::log(maximum / minimum) : maximum - minimum;
  const double track = a1 - a0;
  // Maps a pixel position linearly to the value, or to its logarithm: halfway along a logarithmic
  // track from 1 to 100 the value is 10.
  auto valueAt = [&](double a) {
    const double f = (a - a0) / track;
    return logarithmic ? minimum * std::exp(span * f) : minimum + f * span;
  };
  if (!press) {
    // A drag whose press did not lay out a track (another element of the same id and number) has no value.
    if (track == 0 || !std::isfinite(track)) return false;
    const double v = valueAt(along);
    // The pointer may run past the ends of the track during a drag; the value stops at the limits.
    click->x1 = v < minimum ? minimum : v > maximum ? maximum : v;
    click->flags |= TV_CLICK_X1;
    return true;
  }
  if (count <= 0 || !(std::fabs(across - centre) <= halfThickness)) return false;
  const double h = halfThickness;
  // The zone reaches half a thickness past each end, so a thumb at the limit can be caught by its
  // outer half.
  if (!(std::fmin(a0, a1) - h <= along && along <= std::fmax(a0, a1) + h)) return false;
  int64_t winner = -1;
  double nearest = 1e30;
  for (int64_t i = 0; i < count; ++i) {
    const double v = values[i];
    // With an empty range every thumb sits at the track start.
    const double f = span == 0 ? 0 : (logarithmic ? std::log(v / minimum) : v - minimum) / span;
    const double d = std::fabs(along - (a0 + f * track));
    // Of thumbs at the same place the first one is taken, as the comparison is strict.
    if (d < nearest) {
      nearest = d;
      winner = i;
    }
  }
  if (winner < 0) return false;
  click->ix = winner + 1;
  // x is the value under the pointer, x0 that of the caught thumb; they differ when the thumb is
  // caught off its middle.
  click->x = valueAt(along);
  click->x0 = values[winner];
  click->id = id;
  click->nb = nb;
  click->flags = kValueBits | TV_CLICK_IX;
  return true;
}

// Puts p + t d into the equation of a sphere about the origin, which gives A t^2 + B t + E = 0.
// From p = (0, 0, 5) along (0, 0, -1) with r = 1: A = 1, B = -10, E = 24, D = 4, t = 4, so the
// point is (0, 0, 1) and the elevation a quarter turn.
void IntersectSphereLine(double* azimuth, double* elevation, const double p[3], const double d[3], double r) {
  const double A = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double B = 2 * (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]);
  const double E = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - r * r;
  const double D = B * B - 4 * A * E;
  double t = 0;
  if (A > 0) {
    if (D < 0) {
      // The line misses the sphere: the point of closest approach still gives a direction, so the
      // angles stay defined.
      t = -B / (2 * A);
    } else {
      // The smaller root is the side met first; the other is used when that one lies behind the
      // start.
      t = (-B - std::sqrt(D)) / (2 * A);
      if (t < 0) t = (-B + std::sqrt(D)) / (2 * A);
    }
  }
  const double X[3] = {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
  *azimuth = std::atan2(X[1], X[0]);
  *elevation = std::atan2(X[2], std::sqrt(X[0] * X[0] + X[1] * X[1]));
}

void TVPixelRay(const TVScale* s, double px, double py, double point[3], double direction[3]) {
  const bool perspective = !s->camOrthographic;
  // The forward conversion divides the view coordinates by the depth in perspective and by the fixed
  // translation term otherwise; the point taken is the one at depth 1.
  const double t = perspective ? 1 : s->view[2][3];
  // Undoes the pixel offset and factor, then takes off the translation column of the view matrix.
  const double v[3] = {(s->xOffset - px) * t / s->xFactor - s->view[0][3],
                       (s->yOffset - py) * t / s->yFactor - s->view[1][3], 1 - s->view[2][3]};
  double normalised[3];
  // The transpose stands in for the inverse, which holds as long as this 3 by 3 part is a pure
  // rotation.
  for (int j = 0; j < 3; ++j)
    normalised[j] = s->view[0][j] * v[0] + s->view[1][j] * v[1] + s->view[2][j] * v[2];
  for (int j = 0; j < 3; ++j) {
    // In perspective the rays leave the camera and spread; otherwise they are all parallel to the
    // camera's direction. The result is not of unit length, so a user must not take t for a
    // distance.
    const double towards = perspective ? normalised[j] - s->camPosition[j] : s->camPosition[j];
    point[j] = normalised[j] * s->aspect[j];
    direction[j] = towards * s->aspect[j];
  }
}

bool TVConvertClickInList(const TVHitList& in, int64_t subplot, TVScale* scale, bool shift, bool apply, double px,
                          double py, double maxDist, TVClickState* click, TVClickEffects* effects) {
  click->subplot = subplot;
  click->px = px;
  click->py = py;
  click->id = click->nb = click->ix = -1;
  click->flags = 0;
  click->altScale = 0;
  for (double& v : click->ctrl) v = 0;
  *effects = TVClickEffects{};
  // 0 is a valid index in the list, so -1 stands for no element.
  effects->editElement = -1;
  if (!in.list) return false;
  // The press position is converted on the main scale, whatever the last use of the scale left
  // selected.
  TVSetAltScaleApply(scale, false);
  // Without a valid mapping no press bit is set, and only the legend and the controls below can be
  // hit.
  if (scale->valid) {
    TVReverseScale(scale, &click->x, &click->y, px, py);
    click->x1 = click->x;
    click->y1 = click->y;
    click->flags = kPressBits;
  }
  const int64_t start = FindSegment(in.list, in.length, subplot);
  if (start < 0) return false;

  // best starts far above maxDist, so the tolerance alone decides on the first hit.
  Search s{in, scale, click, effects, apply, px, py, maxDist, 1000 * maxDist};
  TVElementWalk walk;
  TVStartWalk(&walk, in.list, in.length, start);
  TVElementRef ref;
  bool converted = true;
  // converted is tested first, so the walk stops at the first control that is not laid out.
  while (converted && TVNextElement(&walk, &ref)) {
    // These elements carry state for those that follow, so they are handled before the test of the
    // id.
    switch (ref.kind) {
      case TV_EL_ALT_SCALE:
        s.alternate = ref.p[0] != 0;
        TVSetAltScaleApply(scale, s.alternate);
        continue;
      case TV_EL_TAB_STOPS: {
        TVTabStopsView v;
        if (TVReadTabStops(ref, &v)) s.stops = v.positions, s.stopCount = v.stops;
        continue;
      }
      case TV_EL_VERT_CONTROLS: s.vertical = ref.p[0] != 0; continue;
      case TV_EL_LEGEND:
        if (s.Legend(ref)) {
          TVSetAltScaleApply(scale, false);
          return true;
        }
        continue;
      default: break;
    }
    // A negative id marks an element that cannot be hit.
    if (ref.id < 0) continue;
    // Data elements need the mapping; controls are placed by their layout slots alone.
    const bool mapped = scale->valid;
    switch (ref.kind) {
      case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3:
        if (mapped) s.Curve(ref);
        break;
      case TV_EL_LINE: if (mapped) s.Line(ref); break;
      case TV_EL_CIRCLES: if (mapped) s.Circles(ref); break;
      case TV_EL_BARS: if (mapped) s.Bars(ref); break;
      case TV_EL_IMAGE8: case TV_EL_IMAGE16: if (mapped) s.Image(ref); break;
      case TV_EL_CELLS: if (mapped) s.Cells(ref); break;
      case TV_EL_REGION: if (mapped) s.Region(ref); break;
      case TV_EL_TEXT: case TV_EL_MATH: case TV_EL_TEXT3: case TV_EL_MATH3:
        if (mapped) s.Anchor(ref);
        break;
      case TV_EL_SLIDER: case TV_EL_LOG_SLIDER: converted = s.Slider(ref); break;
      case TV_EL_PUSH_BUTTONS: case TV_EL_CHECK_BOXES: case TV_EL_RADIO_BUTTONS: converted = s.Buttons(ref); break;
      case TV_EL_POPUP_MENU: converted = s.Popup(ref); break;
      case TV_EL_NUMBER_FIELD: case TV_EL_TEXT_FIELD: s.TextField(ref); break;
      case TV_EL_TF_MAG: case TV_EL_TF_PHASE: case TV_EL_DTF_MAG: case TV_EL_DTF_PHASE:
        if (mapped) s.Transfer(ref);
        break;
      default: break;
    }
  }
  TVSetAltScaleApply(scale, false);
  if (!converted) return false;
  // Added last, because hits rewrite the flags.
  if (shift) click->flags |= TV_CLICK_SHIFT;
  return true;
}

namespace {

// Re(den(s) / num(s)) at s = x + j y.
double RatioRe(const TVTransferView& v, double x, double y) {
  double re = 0, im = 0;
  // The denominator is passed in the numerator's place, which gives the inverse of the transfer
  // function.
  TFEval(v.den, v.denDegree, v.num, v.numDegree, &re, &im, x, y);
  return re;
}

// A sensor result that is not finite (a ray parallel to the plane, or no usable view) keeps the previous drag
// values and leaves them invalid for this event.
void SetSensorResult(TVClickState* click, const double point[3], double q, double q2, const double previous[5]) {
  if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]) || !std::isfinite(q) ||
      !std::isfinite(q2)) {
    // The drag has already overwritten x1 and y1 with the pointer's plane coordinates, so they
    // must be put back as well.
    click->x1 = previous[0], click->y1 = previous[1], click->z1 = previous[2];
    click->q = previous[3], click->q2 = previous[4];
    click->flags &= ~kSensorBits;
    return;
  }
  click->x1 = point[0], click->y1 = point[1], click->z1 = point[2];
  click->q = q, click->q2 = q2;
  click->flags |= kSensorBits;
}

// The drag of a 3-D sensor: the pointer's ray against the sphere about the sensor's centre through the
// pressed point, or the plane through it spanned by two vectors.
void DragSensor(const TVScale* scale, const double* p, double px, double py, TVClickState* click,
                const double previous[5]) {
  double R[3], d[3];
  TVPixelRay(scale, px, py, R, d);
  // The press must have left its 3-D point in x0, y0 and z0; the sphere or plane is laid through
  // it.
  const double P0[3] = {click->x0, click->y0, click->z0};
  double point[3];
  if (TVListInt(p[0]) == 's') {
    const double K[3] = {p[2], p[3], p[4]};
    // The intersection expects the sphere about the origin, so the start of the ray is taken
    // relative to the centre.
    const double rel[3] = {R[0] - K[0], R[1] - K[1], R[2] - K[2]};
    const double r = std::sqrt((P0[0] - K[0]) * (P0[0] - K[0]) + (P0[1] - K[1]) * (P0[1] - K[1]) +
                               (P0[2] - K[2]) * (P0[2] - K[2]));
    double az = 0, el = 0;
    IntersectSphereLine(&az, &el, rel, d, r);
    // The point is rebuilt from the angles at radius r, so it stays on the sphere even when the
    // ray misses it.
    const double dir[3] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    for (int j = 0; j < 3; ++j) point[j] = K[j] + r * dir[j];
    SetSensorResult(click, point, az, el, previous);
    return;
  }
  // s U + t V - l d = R - P0, solved in the camera's normalised coordinates.
  double a[9], b[3];
  int64_t perm[3];
  for (int j = 0; j < 3; ++j) {
    // Each equation is multiplied by the same factor on both sides, so the solution is unchanged
    // while axes of very different units are balanced.
    const double k = scale->invAspect[j];
    a[3 * j] = p[2 + j] * k;
    a[3 * j + 1] = p[5 + j] * k;
    a[3 * j + 2] = -d[j] * k;
    b[j] = (R[j] - P0[j]) * k;
  }
  // The solution replaces b: the factors of the two vectors, then the distance along the ray.
  BackDivRealMatrix(a, b, 3, 1, perm, 0);
  // The distance along the ray must be finite too: a ray in the plane gives no point.
  for (int j = 0; j < 3; ++j) point[j] = std::isfinite(b[2]) ? P0[j] + b[0] * p[2 + j] + b[1] * p[5 + j] : NAN;
  SetSensorResult(click, point, b[0], b[1], previous);
}

}  // namespace

void TVConvertDragInList(const TVHitList& in, int64_t subplot, TVScale* scale, bool shift, TVClickState* click,
                         double px, double py, uint8_t* clamped, TVClickEffects* effects) {
  *effects = TVClickEffects{};
  effects->editElement = -1;
  click->flags = shift ? click->flags | TV_CLICK_SHIFT : click->flags & ~uint64_t(TV_CLICK_SHIFT);
  if (clamped) *clamped = 0;
  if (!in.list) return;
  // Saved before the conversion below overwrites x1 and y1.
  const double previous[5] = {click->x1, click->y1, click->z1, click->q, click->q2};
  double cx = px, cy = py;
  if (scale->valid) {
    const bool moved = TVConstrainClick(scale, &cx, &cy);
    if (clamped) *clamped = moved;
    click->dragPx = cx;
    click->dragPy = cy;
    // Converts on the scale of the pressed element, then returns to the main one.
    TVSetAltScaleApply(scale, click->altScale != 0);
    TVReverseScale(scale, &click->x1, &click->y1, cx, cy);
    TVSetAltScaleApply(scale, false);
    click->flags |= TV_CLICK_X1 | TV_CLICK_Y1;
  }
  const int64_t start = FindSegment(in.list, in.length, subplot);
  if (start < 0 || click->id < 0) return;
  const double* stops = nullptr;
  int64_t stopCount = 0;
  bool vertical = false;
  TVElementWalk walk;
  TVStartWalk(&walk, in.list, in.length, start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    if (ref.kind == TV_EL_TAB_STOPS) {
      TVTabStopsView v;
      if (TVReadTabStops(ref, &v)) stops = v.positions, stopCount = v.stops;
      continue;
    }
    if (ref.kind == TV_EL_VERT_CONTROLS) {
      vertical = ref.p[0] != 0;
      continue;
    }
    // The walk goes on after a match, since several elements may share an id; sliders and button
    // rows also compare nb.
    if (ref.id != click->id) continue;
    double* p = Payload(in, ref);
    switch (ref.kind) {
      case TV_EL_SENSOR3: {
        const int64_t mask = TVListInt(p[1]);
        // Bit 1 of the mask allows plain drags, bit 2 those with shift.
        if (scale->is3d && (mask & (shift ? 2 : 1))) DragSensor(scale, p, px, py, click, previous);
        break;
      }
      case TV_EL_SLIDER: case TV_EL_LOG_SLIDER: {
        if (ref.nb != click->nb) break;
        TVSliderTrack track;  // the track the press laid out
        track.logarithmic = ref.kind == TV_EL_LOG_SLIDER;
        track.a0 = click->ctrl[0], track.a1 = click->ctrl[1];
        track.minimum = scale->pressedMin, track.maximum = scale->pressedMax;
        // The position across the track is not used in a drag, so the pointer may leave the slider
        // sideways.
        DragSlider(ref.id, ref.nb, track, false, vertical ? cy : cx, 0, click);
        break;
      }
      case TV_EL_PUSH_BUTTONS: case TV_EL_CHECK_BOXES: case TV_EL_RADIO_BUTTONS: {
        if (ref.nb != click->nb) break;
        double x0 = 0, x1 = 0;
        TVGetDrawableWindow(scale, &x0, &x1, nullptr, nullptr);
        const int64_t count = TVListInt(p[kButtonColumns]);
        const int64_t k = TVColumnUnder(px, x0, x1, count, stops, stopCount);
        const bool onRow = Between(py, click->ctrl[0], click->ctrl[1]) && k >= 1 && k <= count;
        double indicator = 0;
        constexpr uint64_t kValueDrag = kValueBits | TV_CLICK_X1;  // 0x6007
        constexpr uint64_t kPushBits = TV_CLICK_ID | TV_CLICK_NB | TV_CLICK_IX;  // 0xE000
        if (ref.kind == TV_EL_PUSH_BUTTONS) {
          // A push button counts only while the pointer is on the pressed column; leaving clears
          // the bits, coming back sets them again.
          if (onRow && k == click->ix) {
            click->x = double(k);
            click->flags |= kPushBits;
            indicator = double(k);
          } else {
            click->x = 0;
            click->flags &= ~kPushBits;
          }
        } else {
          double value = 0;
          // Starts from x0, the value before the press, so repeated drag events do not toggle a
          // box back and forth.
          if (onRow && ColumnValue(ref.kind, click->x0, k, &value)) {
            click->x1 = value;
          } else {
            click->x1 = click->x0;
          }
          // Equality means that the pointer is on the pressed column: with boxes at 5 and box 2
          // pressed, x = 7; over box 1 the value would be 4 and the choice is suspended.
          if (onRow && click->x1 == click->x) {
            click->flags |= kValueDrag;
            // The exclusive or with the current value leaves the bit of the pressed box: 7 ^ 5 =
            // 2.
            indicator = ref.kind == TV_EL_CHECK_BOXES
                            ? double(TVListInt(click->x) ^ TVListInt(p[0]))
                            : click->x;
          } else {
            click->flags &= ~kValueDrag;
          }
        }
        // Asks for a redraw only when the mark changes, not at every pointer move.
        if (p[1] != indicator) {
          p[1] = indicator;
          effects->redraw = 1;
        }
        if (click->flags & TV_CLICK_ID) {
          click->flags |= TV_CLICK_TRACKING;
          return;
        }
        break;
      }
      case TV_EL_POPUP_MENU: {
        const int64_t count = TVListInt(p[kPopupCount]);
        const double top = p[kPopupListTop], bottom = p[kPopupListBottom];
        // The list has no extent yet, so the choice stays as it was.
        if (top == bottom) {
          click->x1 = click->x0;
        } else {
          // Splits the height of the list evenly: with 5 items between 100 and 200, py = 150 gives
          // floor(2.5) = 2, the third item. Positions above give the first, below the last.
          const double item = std::floor(double(count) * (py - top) / (bottom - top));
          click->x1 = item < 0 ? 1 : std::fmin(item + 1, double(count));
        }
        // Must be compared before slot 1 is overwritten.
        if (p[1] != click->x1) effects->redraw = 1;
        p[1] = click->x1;
        click->flags |= TV_CLICK_TRACKING | TV_CLICK_X1;
        break;
      }
      case TV_EL_TF_RATIO: {
        // The gain factor between the start and the current point of the drag, on a root locus where
        // K = -den/num.
        TVTransferView v;
        if ((click->flags & (TV_CLICK_X0 | TV_CLICK_X1)) != (TV_CLICK_X0 | TV_CLICK_X1) || !TVReadTransfer(ref, &v))
          break;
        // The minus sign of K cancels in the quotient: ratios of 6 now and 2 at the start mean a
        // gain 3 times as large.
        click->q = RatioRe(v, click->x1, click->y1) / RatioRe(v, click->x0, click->y0);
        click->flags |= TV_CLICK_Q;
        break;
      }
      default: break;
    }
  }
}
