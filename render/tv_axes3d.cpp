// The box of a 3-D subplot.
#include "render/tv_axes3d.h"

#include <cmath>

#include "engine/ziu.h"
#include "render/tv_axes.h"
#include "render/tv_layout.h"
#include "render/tv_text.h"

namespace {

constexpr int64_t kMaxMarks = 100000;  // bound of every tick loop

// Tick, grid and label options of x, y and z.
constexpr int64_t kTickOption[3] = {0x2, 0x40, 0x800};
constexpr int64_t kGridOption[3] = {0x4, 0x80, 0x1000};
constexpr int64_t kLabelOption[3] = {0x8, 0x100, 0x2000};

void Project(const TVScale* s, const double p[3], double* px, double* py) {
  TVApplyScale(s, &p[0], &p[1], &p[2], 1, px, py, nullptr);
}

// What both axis functions derive from the box.
struct Box {
  double lo[3], hi[3], back[3], front[3];
  double outline[21];
  double u[3];  // pixels per data unit along each axis at the back corner; NaN for a flat box
};

void MeasureBox(const TVScale* s, Box* b) {
  calcBounds(s, b->lo, b->hi, b->back, b->front, b->outline);
  double bx, by;
  Project(s, b->back, &bx, &by);
  for (int i = 0; i < 3; ++i) {
    double p[3] = {b->back[0], b->back[1], b->back[2]};
    const double step = 1e-6 * (b->front[i] - b->back[i]);
    p[i] += step;
    double px, py;
    Project(s, p, &px, &py);
    b->u[i] = std::hypot(px - bx, py - by) / std::fabs(step);
  }
}

// A line between two points of the box, when both project to numbers.
void Line(const TVScale* s, const double a[3], const double b[3], const TVStyle_struct* style,
          const TVPlotCallbacks* cb, void* user) {
  double x[2], y[2];
  Project(s, a, &x[0], &y[0]);
  Project(s, b, &x[1], &y[1]);
  if (std::isnan(x[0]) || std::isnan(x[1]) || std::isnan(y[0]) || std::isnan(y[1])) return;
  cb->drawLines(x, y, 2, style, user);
}

// From `from` by length data units towards `to`.
double Toward(double from, double to, double length) { return to >= from ? from + length : from - length; }

// The two ticks of one mark on the back faces of axes k and j.
void Ticks(const TVScale* s, const Box& b, int i, double at, double length, const TVStyle_struct* style,
           const TVPlotCallbacks* cb, void* user) {
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  double p[3], q[3];
  p[i] = q[i] = at;
  p[k] = q[k] = b.back[k];
  p[j] = b.front[j];
  q[j] = Toward(b.front[j], b.back[j], length / b.u[j]);
  Line(s, p, q, style, cb, user);
  p[j] = q[j] = b.back[j];
  p[k] = b.front[k];
  q[k] = Toward(b.front[k], b.back[k], length / b.u[k]);
  Line(s, p, q, style, cb, user);
}

// The alignment of labels beside an edge: outward u and along-edge v in pixels.
int32_t LabelAlignment(double ux, double uy, double vx, double vy, double charHeight) {
  const double cross = ux * vy - uy * vx;
  if (std::fabs(vy) > std::fabs(vx)) return 1 + (((vy < 0) != (cross < 0)) ? 1 : 0);
  return ((cross < 0) != (vx > 0)) != (charHeight > 0) ? kTVAlignTop : kTVAlignBottom;
}

double MeasuredWidth(const char* text, int64_t length, const void* context) {
  const TVPlotCallbacks* cb = static_cast<const TVPlotCallbacks* const*>(context)[0];
  void* user = static_cast<void* const*>(context)[1];
  double w = 0;
  cb->drawMeasureText(text, length, &w, nullptr, nullptr, nullptr, user);
  return w;
}

// A text at (x, y) laid out into the record, kept within the subplot's outer window: a tick label that would
// reach past it is left out, an axis name (shorten) is shortened to end at its edge and left out when its line
// does not fit; a text that would cross the subplot's title or a legend's text is left out too. Measured in the
// current font, in which it is drawn; without drawMeasureText it is laid out as a point at its anchor.
void TextAt(const TVScale* s, double x, double y, const char* text, int64_t length, int32_t align, bool shorten,
            TVTextRole role, const TVPlotCallbacks* cb, void* user, TVSubplotLayout* record) {
  if (std::isnan(x) || std::isnan(y)) return;
  if (!cb->drawMeasureText) {
    TVAddLaidText(record, role, text, length, align, nullptr, false, shorten, x, y, 0, 0);
    return;
  }
  const double lo = std::fmin(s->outer[0], s->outer[1]), hi = std::fmax(s->outer[0], s->outer[1]);
  const double room = align & kTVAlignLeft ? hi - x : align & kTVAlignRight ? x - lo : 2 * std::fmin(x - lo, hi - x);
  double w = 0, h = 0;
  cb->drawMeasureText(text, length, &w, &h, nullptr, nullptr, user);
  // The line's extent from its anchor towards the bottom of the screen (y down unless yAxisUp).
  const double down = cb->yAxisUp ? -1 : 1;
  const double from = align & kTVAlignTop ? 0 : align & kTVAlignBottom ? -h : -h / 2;
  const double ya = y + down * from, yb = y + down * (from + h);
  const double top = std::fmin(s->outer[2], s->outer[3]), bottom = std::fmax(s->outer[2], s->outer[3]);
  if (std::fmin(ya, yb) < top || std::fmax(ya, yb) > bottom) return;
  const void* context[2] = {cb, user};
  char buf[kTVFitTextCapacity];
  const char* fitted = text;
  const int64_t n = TVFitText(text, length, room, shorten, MeasuredWidth, context, buf, &fitted);
  if (n <= 0) return;
  if (fitted != text) w = MeasuredWidth(fitted, n, context);
  if (TVAddLaidText(record, role, fitted, n, align, nullptr, false, shorten, x, y, w, h))
    TVKeepLastLaidText(record, TVRoleBit(TVTextRole::kTitle) | TVRoleBit(TVTextRole::kLegend));
}

void Text(const TVScale* s, const double p[3], const char* text, int64_t length, int32_t align, bool shorten,
          TVTextRole role, const TVPlotCallbacks* cb, void* user, TVSubplotLayout* record) {
  double x, y;
  Project(s, p, &x, &y);
  TextAt(s, x, y, text, length, align, shorten, role, cb, user, record);
}

// Whether the rectangle x0..x1, y0..y1 meets the convex hull of the box's eight projected corners: no axis, of the
// rectangle's two or the normals of the lines between corners, separates them.
bool MeetsBox(const Box& b, const TVScale* s, double x0, double x1, double y0, double y1) {
  double cx[8], cy[8];
  for (int c = 0; c < 8; ++c) {
    const double p[3] = {c & 1 ? b.hi[0] : b.lo[0], c & 2 ? b.hi[1] : b.lo[1], c & 4 ? b.hi[2] : b.lo[2]};
    Project(s, p, &cx[c], &cy[c]);
    if (std::isnan(cx[c]) || std::isnan(cy[c])) return false;
  }
  auto separates = [&](double ax, double ay) {
    double lo = INFINITY, hi = -INFINITY;
    for (int c = 0; c < 8; ++c) {
      lo = std::fmin(lo, ax * cx[c] + ay * cy[c]);
      hi = std::fmax(hi, ax * cx[c] + ay * cy[c]);
    }
    const double r0 = ax * x0 + ay * y0, r1 = ax * x1 + ay * y0, r2 = ax * x0 + ay * y1, r3 = ax * x1 + ay * y1;
    const double rlo = std::fmin(std::fmin(r0, r1), std::fmin(r2, r3)), rhi = std::fmax(std::fmax(r0, r1), std::fmax(r2, r3));
    return rhi <= lo || rlo >= hi;
  };
  if (separates(1, 0) || separates(0, 1)) return false;
  for (int a = 0; a < 8; ++a)
    for (int c = a + 1; c < 8; ++c)
      if ((cx[a] != cx[c] || cy[a] != cy[c]) && separates(cy[c] - cy[a], cx[a] - cx[c])) return false;
  return true;
}

// An axis name anchored at the projection of p stands outside the box, clear of the scene within it: while its
// line would meet the box's projection, it moves away along the pixel direction (dx, dy), half a line at a time.
// Where it would have to move, it may instead reach away from the box's middle (cx) horizontally; of the two, the
// one that moves less.
void NameText(const TVScale* s, const Box& b, const double p[3], double dx, double dy, double cx, const char* text,
              int64_t length, int32_t align, TVTextRole role, const TVPlotCallbacks* cb, void* user,
              TVSubplotLayout* record) {
  double x, y;
  Project(s, p, &x, &y);
  const double norm = std::hypot(dx, dy);
  if (cb->drawMeasureText && norm > 0 && std::isfinite(norm) && !std::isnan(x) && !std::isnan(y)) {
    double w = 0, h = 0;
    cb->drawMeasureText(text, length, &w, &h, nullptr, nullptr, user);
    const double down = cb->yAxisUp ? -1 : 1;
    constexpr int kSteps = 40;
    // The first step at which the name aligned by a is clear of the box; kSteps when none is.
    auto clear = [&](int32_t a) {
      for (int step = 0; step < kSteps; ++step) {
        const double xa = x + dx / norm * step * 0.5 * h, ya = y + dy / norm * step * 0.5 * h;
        const double left = a & kTVAlignLeft ? xa : a & kTVAlignRight ? xa - w : xa - w / 2;
        const double from = a & kTVAlignTop ? 0 : a & kTVAlignBottom ? -h : -h / 2;
        const double y0 = ya + down * from, y1 = ya + down * (from + h);
        if (!MeetsBox(b, s, left, left + w, std::fmin(y0, y1), std::fmax(y0, y1))) return step;
      }
      return kSteps;
    };
    int step = clear(align);
    if (step > 0) {
      const int32_t away = (align & (kTVAlignTop | kTVAlignBottom)) | (x >= cx ? kTVAlignLeft : kTVAlignRight);
      const int other = away != align ? clear(away) : kSteps;
      if (other < step) {
        step = other;
        align = away;
      }
    }
    if (step < kSteps) {
      x += dx / norm * step * 0.5 * h;
      y += dy / norm * step * 0.5 * h;
    }
  }
  TextAt(s, x, y, text, length, align, true, role, cb, user, record);
}

// The labels of axis i along their edge: anchored at `at` with coordinate i the label value over the label
// factor, laid out with Text and measured in the current font as drawText writes them.
struct EdgeRow {
  const TVScale* s;
  const TVPlotCallbacks* cb;
  void* user;
  TVSubplotLayout* record;
  int i;
  double factor;
  double at[3];
  int32_t align;
};

double EdgeRowPlace(double v, const void* context) {
  const EdgeRow& r = *static_cast<const EdgeRow*>(context);
  double p[3] = {r.at[0], r.at[1], r.at[2]};
  p[r.i] = v / r.factor;
  double x, y;
  Project(r.s, p, &x, &y);
  return x;
}

double EdgeRowWidth(const char* text, int64_t length, const void* context) {
  const EdgeRow& r = *static_cast<const EdgeRow*>(context);
  double w = 0, h = 0;
  r.cb->drawMeasureText(text, length, &w, &h, nullptr, nullptr, r.user);
  return w;
}

void EdgeRowText(double v, const char* text, int64_t length, double, void* context) {
  const EdgeRow& r = *static_cast<const EdgeRow*>(context);
  double p[3] = {r.at[0], r.at[1], r.at[2]};
  p[r.i] = v / r.factor;
  constexpr TVTextRole kRoles[3] = {TVTextRole::kXTick, TVTextRole::kYTick, TVTextRole::kZTick};
  Text(r.s, p, text, length, r.align, false, kRoles[r.i], r.cb, r.user, r.record);
}

}  // namespace

void calcBounds(const TVScale* s, double minima[3], double maxima[3], double back[3], double front[3],
                double outline[21]) {
  TVXYZBounds(s, &minima[0], &maxima[0], &minima[1], &maxima[1], &minima[2], &maxima[2]);
  const bool perspective = TVCamIsPerspective(s);
  for (int i = 0; i < 3; ++i) {
    const bool viewerAtMaximum = perspective ? s->camPosition[i] >= s->camTarget[i] : s->camPosition[i] >= 0;
    back[i] = viewerAtMaximum ? minima[i] : maxima[i];
    front[i] = viewerAtMaximum ? maxima[i] : minima[i];
  }
  const double F[3] = {front[0], front[1], front[2]}, B[3] = {back[0], back[1], back[2]};
  const double cx[7] = {F[0], F[0], B[0], B[0], B[0], F[0], F[0]};
  const double cy[7] = {B[1], F[1], F[1], F[1], B[1], B[1], B[1]};
  const double cz[7] = {B[2], B[2], B[2], F[2], F[2], F[2], B[2]};
  double* X = outline;
  double* Y = outline + 7;
  double* Z = outline + 14;
  TVApplyScale(s, cx, cy, cz, 7, X, Y, Z);
  const bool sixthBad = std::isnan(X[5]) || std::isnan(Y[5]);
  if (std::isnan(X[0]) || std::isnan(Y[0])) {
    X[0] = sixthBad ? 0 : X[5];
    Y[0] = sixthBad ? 0 : Y[5];
  }
  for (int i = 1; i < 7; ++i) {
    if (std::isnan(X[i]) || std::isnan(Y[i])) X[i] = X[i - 1], Y[i] = Y[i - 1];
  }
}

void TVDrawBackAxis3d(const TVScale* s, const TVStyle_struct* axisStyle, const TVStyle_struct* gridStyle,
                      const TVStyle_struct* backgroundStyle, const TVPlotCallbacks* cb, void* user) {
  if (!s || !cb || !cb->drawLines) return;
  Box b;
  MeasureBox(s, &b);
  cb->drawLines(b.outline, b.outline + 7, 7, backgroundStyle, user);
  for (int i = 0; i < 3; ++i) {
    double p[3] = {b.back[0], b.back[1], b.back[2]}, q[3] = {b.back[0], b.back[1], b.back[2]};
    p[i] = b.lo[i];
    q[i] = b.hi[i];
    Line(s, p, q, gridStyle, cb, user);
  }
  const int64_t opts = s->displayOptions;
  for (int i = 0; i < 3; ++i) {
    if (!(opts & (kTickOption[i] | kGridOption[i])) || std::isnan(b.u[i])) continue;
    const double f = s->labelFactor[i];
    const double lo = b.lo[i] * f, hi = b.hi[i] * f;
    double firstTick, tickStep, decadeStart, decadeStep;
    if (!TVCalcLinTicks(&firstTick, &tickStep, &decadeStart, &decadeStep, nullptr, nullptr, lo, hi, hi,
                        s->tickSpacing / b.u[i] * f, 0))
      continue;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    if (opts & kGridOption[i]) {
      double v = decadeStart;
      for (int64_t n = 0; v < hi && n < kMaxMarks; ++n, v += decadeStep) {
        double p[3], q[3];
        p[i] = q[i] = v / f;
        p[j] = b.front[j], q[j] = b.back[j];
        p[k] = q[k] = b.back[k];
        Line(s, p, q, gridStyle, cb, user);
        p[j] = q[j] = b.back[j];
        p[k] = b.front[k], q[k] = b.back[k];
        Line(s, p, q, gridStyle, cb, user);
      }
    }
    if (opts & kTickOption[i]) {
      double v = firstTick;
      for (int64_t n = 0; v < hi && n < kMaxMarks; ++n, v += tickStep)
        Ticks(s, b, i, v / f, s->minorTickLength, axisStyle, cb, user);
      v = decadeStart;
      for (int64_t n = 0; v < hi && n < kMaxMarks; ++n, v += decadeStep)
        Ticks(s, b, i, v / f, s->majorTickLength, axisStyle, cb, user);
    }
  }
}

void TVDrawForeAxis3d(const TVScale* s, const TVStyle_struct* axisStyle, const TVStyle_struct*,
                      const TVPlotCallbacks* cb, void* user) {
  if (!s || !cb || !cb->drawLines) return;
  TVDrawBoxOutline3d(s, axisStyle, cb, user);
  TVDrawAxisLabels3d(s, cb, user);
}

void TVDrawBoxOutline3d(const TVScale* s, const TVStyle_struct* axisStyle, const TVPlotCallbacks* cb, void* user) {
  if (!s || !cb || !cb->drawLines) return;
  Box b;
  MeasureBox(s, &b);
  cb->drawLines(b.outline, b.outline + 7, 7, axisStyle, user);
}

void TVLayOutAxisTexts3d(const TVScale* s, const TVPlotCallbacks* cb, void* user, TVSubplotLayout* record) {
  if (!s || !cb || !cb->drawText || !record) return;
  Box b;
  MeasureBox(s, &b);
  const char* names[3];
  int64_t nameLengths[3];
  TVGetScaleLabels(s, &names[0], &nameLengths[0], &names[1], &nameLengths[1], &names[2], &nameLengths[2]);
  const double cw = s->charWidth, ch = s->charHeight;
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(b.u[i]) || !(s->displayOptions & kLabelOption[i])) continue;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    double w = 0, h = 0;
    if (cb->drawMeasureText) {
      cb->drawMeasureText(names[i], nameLengths[i], &w, &h, nullptr, nullptr, user);
    } else {
      w = double(nameLengths[i]) * cw;
      h = std::fabs(ch);
    }
    double p[3] = {b.back[0], b.back[1], b.back[2]};
    double x0, y0, x1, y1;
    Project(s, p, &x0, &y0);
    p[i] = b.front[i];
    Project(s, p, &x1, &y1);
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    const double f = s->labelFactor[i];
    const double e = steep ? 1.5 * std::fabs(h) : w;
    double limit = (b.hi[i] - e / b.u[i]) * f;
    const double spacing = (steep ? 2 * std::fabs(ch) : 6 * cw) / b.u[i] * f;
    double firstTick, tickStep, decadeStart, decadeStep, firstLabel, labelStep;
    if (!TVCalcLinTicks(&firstTick, &tickStep, &decadeStart, &decadeStep, &firstLabel, &labelStep, b.lo[i] * f,
                        b.hi[i] * f, limit, s->tickSpacing / b.u[i] * f, spacing))
      continue;
    // A column of labels comes first: a name above it that leaves it fewer than two, where two stand without the
    // name, is left out.
    bool withName = nameLengths[i] > 0;
    if (steep) {
      const double tickStepU = s->tickSpacing / b.u[i] * f, height = std::fabs(ch) / b.u[i] * f;
      if (TVFitLabelColumn(b.lo[i] * f, b.hi[i] * f, limit, tickStepU, spacing, height, &firstLabel, &labelStep) < 2 &&
          withName && cb->drawMeasureText) {
        double ft, ts, ds, dst, fl2, ls2;
        const double top = b.hi[i] * f;
        if (TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl2, &ls2, b.lo[i] * f, top, top, tickStepU, spacing) &&
            TVFitLabelColumn(b.lo[i] * f, top, top, tickStepU, spacing, height, &fl2, &ls2) >= 2) {
          withName = false;
          limit = top;
          firstLabel = fl2;
          labelStep = ls2;
        }
      }
    }
    const double outward = b.back[j] < b.front[j] ? b.front[j] + cw / b.u[j] : b.front[j] - cw / b.u[j];
    double P0[3], P1[3], P2[3];
    P0[i] = P1[i] = firstLabel / f;
    P2[i] = (firstLabel + labelStep) / f;
    P0[j] = outward;
    P1[j] = P2[j] = b.front[j];
    P0[k] = P1[k] = P2[k] = b.back[k];
    double x[3], y[3];
    Project(s, P0, &x[0], &y[0]);
    Project(s, P1, &x[1], &y[1]);
    Project(s, P2, &x[2], &y[2]);
    const int32_t align = LabelAlignment(x[0] - x[1], y[0] - y[1], x[2] - x[1], y[2] - y[1], ch);
    EdgeRow r = {s, cb, user, record, i, f, {}, align};
    r.at[j] = outward;
    r.at[k] = b.back[k];
    // Labels side by side (centred on their ticks) keep a character from each other, from the axis name after
    // them and from the subplot's edges. They come first: a name that leaves fewer than two of them, where two
    // would stand without it, is shortened until two stand, or left out.
    const TVLabelRow base = {EdgeRowPlace, nullptr, &r, 3, nullptr, 0, std::fmin(s->outer[0], s->outer[1]),
                             std::fmax(s->outer[0], s->outer[1]), std::fabs(cw)};
    TVLabelRow row = base;
    double labelLimit = limit;
    const char* name = names[i];
    int64_t nameLength = withName ? nameLengths[i] : 0;
    char buf[kTVFitTextCapacity];
    if ((align == kTVAlignTop || align == kTVAlignBottom) && cb->drawMeasureText) {
      const double pn = EdgeRowPlace(b.hi[i] * f, &r), p0 = EdgeRowPlace(b.lo[i] * f, &r);
      const void* context[2] = {cb, user};
      const double first = firstLabel, step = labelStep;
      // The row beside the name shortened to room (negative: no name); the number of labels it keeps.
      auto fit = [&](double room) {
        row = base;
        row.width = EdgeRowWidth;
        nameLength = 0;
        double nw = 0;
        if (nameLengths[i] > 0 && room >= 0) {
          nameLength = TVFitText(names[i], nameLengths[i], room, true, MeasuredWidth, context, buf, &name);
          nw = room >= w ? w : nameLength > 0 ? MeasuredWidth(name, nameLength, context) : 0;
        }
        if (nameLength > 0) {
          if (pn > p0) row.bandHi = std::fmin(row.bandHi, pn - nw / 2 - row.gap);
          else row.bandLo = std::fmax(row.bandLo, pn + nw / 2 + row.gap);
        }
        labelLimit = room >= w ? limit : (b.hi[i] - nw / b.u[i]) * f;
        firstLabel = first;
        labelStep = step;
        TVFitLabelRow(row, b.lo[i] * f, b.hi[i] * f, s->tickSpacing / b.u[i] * f, spacing, &labelLimit, &firstLabel,
                      &labelStep);
        int64_t n = 0;
        TVWalkLabelRow(row, firstLabel, labelStep, labelLimit,
                       [](double, const char*, int64_t, double, void* count) { ++*static_cast<int64_t*>(count); }, &n);
        return n;
      };
      if (fit(w) < 2 && nameLengths[i] > 0) {
        constexpr int kRounds = 4;
        bool two = false;
        for (int round = 1; round <= kRounds && !two; ++round) {
          two = fit(round < kRounds ? w * (kRounds - round) / kRounds : -1) >= 2;
        }
        if (!two) fit(w);  // not even without its name: the name stays whole
      }
    }
    TVWalkLabelRow(row, firstLabel, labelStep, labelLimit, EdgeRowText, &r);
    if (nameLength > 0) {
      double at[3] = {r.at[0], r.at[1], r.at[2]};
      at[i] = b.hi[i];
      // Outward: from the edge to the labels' line.
      double edge[3] = {at[0], at[1], at[2]}, ex, ey, ax, ay;
      edge[j] = b.front[j];
      Project(s, edge, &ex, &ey);
      Project(s, at, &ax, &ay);
      double middle[3], mx, my;
      for (int a = 0; a < 3; ++a) middle[a] = (b.lo[a] + b.hi[a]) / 2;
      Project(s, middle, &mx, &my);
      constexpr TVTextRole kNames[3] = {TVTextRole::kXTitle, TVTextRole::kYTitle, TVTextRole::kZTitle};
      NameText(s, b, at, ax - ex, ay - ey, mx, name, nameLength, align, kNames[i], cb, user, record);
    }
  }
}

void TVDrawAxisLabels3d(const TVScale* s, const TVPlotCallbacks* cb, void* user) {
  if (!s || !cb || !cb->drawText) return;
  TVSubplotLayout record;
  TVBeginLayout(&record, s->outer, s->window, cb->yAxisUp != 0);
  TVLayOutAxisTexts3d(s, cb, user, &record);
  const void* context[2] = {cb, user};
  auto width = [](const char* text, int64_t length, const TVLaidText&, const void* c) {
    return MeasuredWidth(text, length, c);
  };
  TVSettleLayout(&record, cb->drawMeasureText ? +width : nullptr, context);
  TVDrawLaidTextsOf(&record, kTVBoxTextRoles, -1, nullptr, 0, cb, user);
}
