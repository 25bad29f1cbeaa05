#include "figures/tv_zoom.h"

#include <cmath>

// The y axis of a zoom is the selected one (TVSelectedYAxis): its limits, state and logarithmic test go
// together with TVYRange and TVSetLockedLimits, while pixel conversions use the mapping in use.

namespace {

// Whether an axis has limits at all; the gesture bit does not count.
bool HasLimits(int64_t state) { return (state & ~TV_LIMITS_BLOCKED) != TV_LIMITS_EMPTY; }

bool IsLogSelectedY(const TVScale* s) { return s->altSelected ? TVIsLogAlt(s) : TVIsLogY(s); }

bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// The data value at a pixel on each axis (NaN when the axis does not convert).
double ValueAtX(const TVScale* s, double px) {
  double x = NAN;
  TVReverseScale(s, &x, nullptr, px, 0);
  return x;
}
double ValueAtY(const TVScale* s, double py) {
  double y = NAN;
  TVReverseScale(s, nullptr, &y, 0, py);
  return y;
}

// --- Zoom base ------------------------------------------------------------------------------------------

// The range the zoom limits refer to: the limits, or the visible values when the limits are one value.
double ZoomRangeX(const TVScale* s) {
  if (s->lower[0] != s->upper[0]) return s->upper[0] - s->lower[0];
  return ValueAtX(s, s->window[1]) - ValueAtX(s, s->window[0]);
}
double ZoomRangeY(const TVScale* s) {
  int a = TVSelectedYAxis(s);
  if (s->lower[a] != s->upper[a]) return s->upper[a] - s->lower[a];
  return ValueAtY(s, s->window[2]) - ValueAtY(s, s->window[3]);
}

void RecordBase(double range, int64_t state, uint8_t* recorded, double* floor, double* ceiling) {
  if (*recorded || !HasLimits(state)) return;
  *ceiling = TV_ZOOM_CEILING * range;
  *floor = TV_ZOOM_FLOOR * range;
  *recorded = 1;
}

// A NaN range refuses.
bool ZoomAllowed(bool recorded, double floor, double ceiling, double range, bool zoomIn) {
  if (!recorded) return true;
  return zoomIn ? floor < 0.99 * range : ceiling > 1.01 * range;
}

// --- New limits -----------------------------------------------------------------------------------------

struct Pair {
  double lo = 0, hi = 0;  // the empty pair asks for no change
};

// Limits from two values in either order; false for a pair no mapping can show.
bool MakePair(double a, double b, Pair* p) {
  if (!Finite(a, b) || a == b) return false;
  *p = a < b ? Pair{a, b} : Pair{b, a};
  return true;
}

// The axes given a non-empty pair get it, are mapped exactly onto the drawable window and are locked.
void ZoomTo(TVScale* s, const Pair& x, const Pair& y) { TVSetLockedLimits(s, x.lo, x.hi, y.lo, y.hi); }

// Halves the range from edge towards t on one side; t keeps its pixel position.
double Halved(double edge, double t, bool log) { return log ? std::sqrt(edge * t) : (edge + t) / 2; }

// The click zoom by 2 around (cx, cy) of one axis: visible range (o, r), clicked value t.
bool ClickPair(double o, double r, double t, bool log, Pair* p) {
  return MakePair(Halved(o, t, log), Halved(r, t, log), p);
}
bool ClickPairX(const TVScale* s, double cx, Pair* p) {
  double o, r;
  TVXRange(s, &o, &r);
  return ClickPair(o, r, ValueAtX(s, cx), TVIsLogX(s), p);
}
bool ClickPairY(const TVScale* s, double cy, Pair* p) {
  double o, r;
  TVYRange(s, &o, &r);
  return ClickPair(o, r, ValueAtY(s, cy), IsLogSelectedY(s), p);
}

// Doubles the range around e, which keeps its pixel position: a linear axis from the visible value at the
// window edge, a logarithmic one from the limit.
double Doubled(double edgeValue, double limit, double e, bool log) {
  return log ? limit * limit / e : 2 * edgeValue - e;
}

bool OutPairX(const TVScale* s, double px, Pair* p) {
  double e = ValueAtX(s, px);
  bool log = TVIsLogX(s);
  return MakePair(Doubled(ValueAtX(s, s->window[0]), s->lower[0], e, log),
                  Doubled(ValueAtX(s, s->window[1]), s->upper[0], e, log), p);
}
bool OutPairY(const TVScale* s, double py, Pair* p) {
  double g = ValueAtY(s, py);
  bool log = IsLogSelectedY(s);
  int a = TVSelectedYAxis(s);
  return MakePair(Doubled(ValueAtY(s, s->window[3]), s->lower[a], g, log),
                  Doubled(ValueAtY(s, s->window[2]), s->upper[a], g, log), p);
}

// A limit moved towards the centre value by factor k (k above 1 zooms in).
double Scaled(double limit, double centre, double k, bool log) {
  if (!log) return (limit - centre) / k + centre;
  return std::exp((std::log(limit) - std::log(centre)) / k + std::log(centre));
}

// After a camera zoom the view is current; x and y are locked on their present limits without mapping them
// again (with z locked, the mapping would give the 3-D scale a 2-D mapping of x and y).
void LockCameraZoom(TVScale* s) { s->state[TV_AXIS_X] = s->state[TV_AXIS_Y] = TV_LIMITS_LOCKED; }

// --- Shift ------------------------------------------------------------------------------------------------

// Moves one axis by dp pixels: the offset follows, the factor stays. An axis without limits stays as it is.
void ShiftAxis(TVScale* s, int axis, double* offset, double factor, bool log, double dp) {
  if (!HasLimits(s->state[axis])) return;
  *offset += dp;
  double v = -dp / factor;
  if (log) {
    double ratio = std::exp(v);
    s->lower[axis] *= ratio;
    s->upper[axis] *= ratio;
  } else {
    s->lower[axis] += v;
    s->upper[axis] += v;
  }
  s->state[axis] = TV_LIMITS_LOCKED;
}

// --- Overview drag ----------------------------------------------------------------------------------------

enum : int { kX0, kX1, kY0, kY1 };

// Pixel moves of the four edges and the advance of the last pointer position.
struct EdgeMoves {
  double move[4] = {0, 0, 0, 0};
  double advanceX = 0, advanceY = 0;
};

// Every grabbed edge moves with the pointer.
void MoveWithPointer(int64_t parts, double dx, double dy, EdgeMoves* m) {
  if (parts & TV_OVERVIEW_X0) m->move[kX0] = dx;
  if (parts & TV_OVERVIEW_X1) m->move[kX1] = dx;
  if (parts & TV_OVERVIEW_Y0) m->move[kY0] = dy;
  if (parts & TV_OVERVIEW_Y1) m->move[kY1] = dy;
  m->advanceX = dx;
  m->advanceY = dy;
}

// Pixel geometry of the overview rectangle: width w = px1 - px0, height h = py1 - py0 (signed), and sg = -1
// when pixel y grows downwards, so that sg * h is the height on screen.
struct Rect {
  double w, h, sg;
};

// Independent edges: one edge per axis is kept at least minimum pixels from the opposite one.
void DragEdges(int64_t parts, const Rect& r, double minimum, double dx, double dy, EdgeMoves* m) {
  bool oneEdgePerAxis = (parts & 3) != 3 && (parts & 12) != 12;
  if (oneEdgePerAxis) {
    if (parts & TV_OVERVIEW_X0) dx = std::fmin(dx, r.w - minimum);
    if (parts & TV_OVERVIEW_X1) dx = std::fmax(dx, minimum - r.w);
    if ((parts & TV_OVERVIEW_Y0) && r.sg * dy > r.sg * r.h - minimum) dy = r.h - r.sg * minimum;
    if ((parts & TV_OVERVIEW_Y1) && r.sg * dy < minimum - r.sg * r.h) dy = r.sg * minimum - r.h;
  }
  MoveWithPointer(parts, dx, dy, m);
}

// Equal units: an edge or corner drag keeps the data aspect ra = (y1 - y0) / (x1 - x0). Each case moves by
// one amount a; the on-screen width and height change by cw * a and ch * a.
void DragKeepingAspect(int64_t parts, const Rect& r, double ra, double minimum, double dx, double dy,
                       EdgeMoves* m) {
  double sg = r.sg;
  double a, cw, ch;
  switch (parts) {
    case 1: case 2: a = dx; cw = parts == 1 ? -1 : 1; ch = cw * ra; break;
    case 4: case 8: a = dy; ch = parts == 4 ? -sg : sg; cw = ch / ra; break;
    case 5: case 10: a = (dx + sg * dy / ra) / 2; cw = parts == 5 ? -1 : 1; ch = cw * ra; break;
    case 6: case 9: a = (dx - sg * dy / ra) / 2; cw = parts == 9 ? -1 : 1; ch = cw * ra; break;
    default: MoveWithPointer(parts, dx, dy, m); return;
  }
  // The smaller side stops at minimum pixels.
  double side = ra <= 1 ? sg * r.h : r.w, c = ra <= 1 ? ch : cw;
  if (c != 0 && side + c * a < minimum) a = (minimum - side) / c;
  double* mv = m->move;
  m->advanceX = a;
  m->advanceY = dy;
  switch (parts) {
    case 1: mv[kX0] = a, mv[kY0] = ra * sg * a / 2, mv[kY1] = -ra * sg * a / 2; break;
    case 2: mv[kX1] = a, mv[kY0] = -ra * sg * a / 2, mv[kY1] = ra * sg * a / 2; break;
    case 4: mv[kY0] = a, mv[kX0] = a / (2 * ra * sg), mv[kX1] = -a / (2 * ra * sg); break;
    case 8: mv[kY1] = a, mv[kX0] = -a / (2 * ra * sg), mv[kX1] = a / (2 * ra * sg); break;
    case 5: mv[kX0] = a, mv[kY0] = ra * sg * a; break;
    case 6: mv[kX1] = a, mv[kY0] = -ra * sg * a; break;
    case 9: mv[kX0] = a, mv[kY1] = -ra * sg * a; break;
    case 10: mv[kX1] = a, mv[kY1] = ra * sg * a; break;
  }
  if (parts == 4 || parts == 8) m->advanceX = dx, m->advanceY = a;
  if (parts == 5) m->advanceY = ra * sg * a;
}

}  // namespace

// --- Zoom limits ----------------------------------------------------------------------------------------

bool TVCheckZoom(TVScale* s, bool zoomIn) {
  double xr = ZoomRangeX(s), yr = ZoomRangeY(s);
  RecordBase(xr, s->state[TV_AXIS_X], &s->zoomBaseX, &s->zoomFloorX, &s->zoomCeilingX);
  RecordBase(yr, s->state[TVSelectedYAxis(s)], &s->zoomBaseY, &s->zoomFloorY, &s->zoomCeilingY);
  return ZoomAllowed(s->zoomBaseX, s->zoomFloorX, s->zoomCeilingX, xr, zoomIn) &&
         ZoomAllowed(s->zoomBaseY, s->zoomFloorY, s->zoomCeilingY, yr, zoomIn);
}

bool TVCheckZoomX(TVScale* s, bool zoomIn) {
  double xr = s->upper[0] - s->lower[0];
  RecordBase(xr, s->state[TV_AXIS_X], &s->zoomBaseX, &s->zoomFloorX, &s->zoomCeilingX);
  return ZoomAllowed(s->zoomBaseX, s->zoomFloorX, s->zoomCeilingX, xr, zoomIn);
}

// --- Zooms ------------------------------------------------------------------------------------------------

void TVZoomRect(TVScale* s, double px0, double px1, double py0, double py1) {
  if (!Finite(px0, px1) || !Finite(py0, py1)) return;
  if (!s->valid || !TVCheckZoom(s, true)) return;
  const double* w = s->window;
  bool rect = std::fabs(px0 - px1) * TV_ZOOM_THIN_RATIO >= std::fabs(w[1] - w[0]) &&
              std::fabs(py0 - py1) * TV_ZOOM_THIN_RATIO >= std::fabs(w[2] - w[3]);
  if (s->is3d) {
    if (!rect) TVCamZoom(s, 2);
    LockCameraZoom(s);
    return;
  }
  Pair x, y;
  bool ok;
  if (rect) {
    ok = MakePair(ValueAtX(s, px0), ValueAtX(s, px1), &x) && MakePair(ValueAtY(s, py0), ValueAtY(s, py1), &y);
  } else {
    ok = ClickPairX(s, (px0 + px1) / 2, &x) && ClickPairY(s, (py0 + py1) / 2, &y);
  }
  if (ok) ZoomTo(s, x, y);
}

void TVZoomX(TVScale* s, double px0, double px1) {
  if (!Finite(px0, px1) || !s->valid || !TVCheckZoomX(s, true)) return;
  Pair x;
  bool click = std::fabs(s->window[1] - s->window[0]) > std::fabs(px0 - px1) * TV_ZOOM_THIN_RATIO;
  bool ok = click ? ClickPairX(s, (px0 + px1) / 2, &x) : MakePair(ValueAtX(s, px0), ValueAtX(s, px1), &x);
  if (ok) ZoomTo(s, x, Pair{});
}

void TVZoomOut(TVScale* s, double px, double py) {
  if (!Finite(px, py) || !s->valid || !TVCheckZoom(s, false)) return;
  if (s->is3d) {
    TVCamZoom(s, 0.5);
    LockCameraZoom(s);
    return;
  }
  Pair x, y;
  if (OutPairX(s, px, &x) && OutPairY(s, py, &y)) ZoomTo(s, x, y);
}

void TVZoomXOut(TVScale* s, double px) {
  if (!std::isfinite(px) || !s->valid || !TVCheckZoomX(s, false)) return;
  Pair x;
  if (OutPairX(s, px, &x)) ZoomTo(s, x, Pair{});
}

void TVZoomFactor(TVScale* s, double px, double py, double factor) {
  if (!Finite(px, py) || !(factor > 0) || !std::isfinite(factor) || !s->valid) return;
  double d = ValueAtX(s, px), e = ValueAtY(s, py);
  bool logX = TVIsLogX(s), logY = IsLogSelectedY(s);
  int a = TVSelectedYAxis(s);
  Pair x, y;
  if (MakePair(Scaled(s->lower[0], d, factor, logX), Scaled(s->upper[0], d, factor, logX), &x) &&
      MakePair(Scaled(s->lower[a], e, factor, logY), Scaled(s->upper[a], e, factor, logY), &y))
    ZoomTo(s, x, y);
}

// --- Shifts -----------------------------------------------------------------------------------------------

void TVShiftScale(TVScale* s, double dpx, double dpy) {
  if (!Finite(dpx, dpy) || !s->valid) return;
  ShiftAxis(s, TV_AXIS_X, &s->xOffset, s->xFactor, TVIsLogX(s), dpx);
  ShiftAxis(s, TV_AXIS_Y, &s->yOffset, s->yFactor, TVIsLogY(s), dpy);
  ShiftAxis(s, TV_AXIS_ALT, &s->altOffset, s->altFactor, TVIsLogAlt(s), dpy);
}

void TVShiftScaleX(TVScale* s, double dpx) {
  if (!std::isfinite(dpx) || !s->valid) return;
  // Equal or pixel units tie y to x; the whole view moves.
  if (s->kind & (TV_KIND_EQUAL_UNITS | TV_KIND_PIXEL_UNITS)) {
    TVShiftScale(s, dpx, 0);
    return;
  }
  ShiftAxis(s, TV_AXIS_X, &s->xOffset, s->xFactor, TVIsLogX(s), dpx);
}

// --- Synchronised subplots --------------------------------------------------------------------------------

void TVCopyScale(TVScale* destination, const TVScale* source, bool copyX, bool copyY) {
  if (source->is3d) return;
  // The source's range on one axis: its overview rectangle when it shows one, else its visible range; only
  // limits set by the program or the user are copied.
  auto take = [&](bool asked, int edge, int64_t state, void (*visible)(const TVScale*, double*, double*),
                  double* r0, double* r1) {
    if (!asked) return false;
    const double* ov = source->overview;
    if (source->overviewOn && ov[edge] != ov[edge + 1]) {
      *r0 = ov[edge];
      *r1 = ov[edge + 1];
      state = source->overviewState;
    } else {
      visible(source, r0, r1);
    }
    return (state & ~TV_LIMITS_BLOCKED) > TV_LIMITS_AUTO && Finite(*r0, *r1) && *r0 != *r1;
  };
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool doX = take(copyX, 0, source->state[TV_AXIS_X], TVXRange, &x0, &x1);
  bool doY = take(copyY, 2, source->state[TVSelectedYAxis(source)], TVYRange, &y0, &y1);
  if (!doX && !doY) return;
  if (destination->overviewOn) {
    // The destination shows the others' view as its rectangle.
    double* ov = destination->overview;
    if (doX) ov[0] = x0, ov[1] = x1;
    if (doY) ov[2] = y0, ov[3] = y1;
    destination->overviewState = TV_LIMITS_LOCKED;
    return;
  }
  Pair x, y;
  if (doX) MakePair(x0, x1, &x);
  if (doY) MakePair(y0, y1, &y);
  ZoomTo(destination, x, y);
}

// --- Overview drag ----------------------------------------------------------------------------------------

void TVDragScaleOverview(TVScale* s, double* lastX, double* lastY, int64_t parts, double px, double py,
                         double minimum) {
  if (!s->valid || !s->overviewOn || !Finite(px, py) || !Finite(*lastX, *lastY) || !std::isfinite(minimum))
    return;
  TVConstrainClick(s, &px, &py);
  double* ov = s->overview;
  const double cx[2] = {ov[0], ov[1]}, cy[2] = {ov[2], ov[3]};
  double cpx[2], cpy[2];
  TVApplyScale(s, cx, cy, nullptr, 2, cpx, cpy, nullptr);
  parts &= TV_OVERVIEW_ALL;
  bool flatX = ov[0] == ov[1], flatY = ov[2] == ov[3];
  if (flatX) parts &= ~(TV_OVERVIEW_X0 | TV_OVERVIEW_X1);
  if (flatY) parts &= ~(TV_OVERVIEW_Y0 | TV_OVERVIEW_Y1);
  double dx = px - *lastX, dy = py - *lastY;
  Rect r{cpx[1] - cpx[0], cpy[1] - cpy[0], s->window[3] > s->window[2] ? -1.0 : 1.0};
  EdgeMoves m;
  if (!(s->kind & TV_KIND_EQUAL_UNITS)) {
    DragEdges(parts, r, minimum, dx, dy, &m);
  } else {
    if (flatX || flatY) return;
    DragKeepingAspect(parts, r, (ov[3] - ov[2]) / (ov[1] - ov[0]), minimum, dx, dy, &m);
  }
  // Each moved edge goes to the data value at its new pixel position; edges that do not move keep their
  // exact values.
  double moved[4] = {ov[0], ov[1], ov[2], ov[3]};
  const double edgePixel[4] = {cpx[0], cpx[1], cpy[0], cpy[1]};
  for (int edge = 0; edge < 4; ++edge) {
    if (m.move[edge] == 0) continue;
    double p = edgePixel[edge] + m.move[edge];
    moved[edge] = edge < kY0 ? ValueAtX(s, p) : ValueAtY(s, p);
    if (!std::isfinite(moved[edge])) return;
  }
  for (int edge = 0; edge < 4; ++edge) ov[edge] = moved[edge];
  s->overviewState = TV_LIMITS_LOCKED;
  *lastX += m.advanceX;
  *lastY += m.advanceY;
}
