// Axes, ticks, grids, titles and legends.
#include "render/tv_axes.h"
#include <cfloat>
#include <cmath>
#include "engine/ziu.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_layout.h"
#include "render/tv_text.h"

const double logTicks[126] = {
    1, -1e6,
    1, -1e5,
    1, -1e4,
    1, -1e3,
    1, -100,
    1, -10,
    1, 2, 5, -10,
    1, 2, 4, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9,
    9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6,
    4.8, 5, 5.2, 5.4, 5.6, 5.8, 6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6,
    9.8, -10,
    0,
};
const double logLabels[156] = {
    1, -1e6,
    1, -1e5,
    1, -1e4,
    1, -1e3,
    1, -100,
    1, -10,
    1, 2, 5, -10,
    1, 2, 4, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9,
    9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6,
    4.8, 5, 5.2, 5.4, 5.6, 5.8, 6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6,
    9.8, -10,
    0,
};

namespace {

constexpr double kLn10Over20 = 0.11512925464970229;
constexpr int64_t kMaxMarks = 100000;  // bound of every tick loop

struct Label {
  const char* text;
  int64_t length;
};

bool IsBlank(const Label& l) { return l.length == 1 && l.text[0] == ' '; }

void Segment(const TVPlotCallbacks* cb, void* user, const TVStyle_struct* style, double xa, double ya, double xb,
             double yb) {
  const double x[2] = {xa, xb};
  const double y[2] = {ya, yb};
  cb->drawLines(x, y, 2, style, user);
}

double PixX(const TVScale* s, double v) {
  double p = 0;
  TVApplyScale(s, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
  return p;
}

double PixY(const TVScale* s, double v) {
  double p = 0;
  TVApplyScale(s, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
  return p;
}

double Sign(double v) { return v < 0 ? -1.0 : 1.0; }

void Ordered(double* lo, double* hi) {
  if (*lo > *hi) {
    const double t = *lo;
    *lo = *hi;
    *hi = t;
  }
}

// The largest power of ten not above r, found by repeated multiplication.
double DecadeBelow(double r) {
  double p = 1;
  for (int i = 0; r > p && i < 400; ++i) p *= 10;
  for (int i = 0; p > r && i < 400; ++i) p *= 0.1;
  return p;
}

// A range whose ticks doubles cannot tell apart: a tenth of the narrowest span the scale maps.
bool TooNarrow(double lo, double hi) {
  return !(std::fabs(hi - lo) >= 0.1 * TV_MIN_RELATIVE_SPAN * std::fmax(std::fabs(lo), std::fabs(hi))) || lo == hi;
}

// The scan of a mantissa table: the last sequence all of whose steps (the first mantissa of a sequence is
// not compared with the previous terminator) are at least the ratio.
struct ScanResult {
  const double* found;
  bool allIntegers;  // every element scanned up to the found sequence is an integer
};

ScanResult ScanTable(const double* table, double ratio) {
  ScanResult result = {table, true};
  bool integers = true;
  const double* seq = table + 2;  // sequence 0 is the default
  for (const double* p = seq; *p != 0; ++p) {
    if (p != seq && std::fabs(*p / p[-1]) < ratio) break;
    if (*p != std::floor(*p)) integers = false;
    if (*p < 0) {
      result.found = seq;
      result.allIntegers = integers;
      seq = p + 1;
    }
  }
  return result;
}

}  // namespace

namespace {

bool CalcLinTicks(double* firstTick, double* tickStep, double* decadeStart, double* decadeStep, double* firstLabel,
                  double* labelStep, double lo, double hi, double labelLimit, double minTickSpacing,
                  double minLabelSpacing) {
  const double r = std::fabs(hi - lo);
  if (std::isnan(r)) {
    *firstTick = *tickStep = *decadeStart = *decadeStep = 1;
    if (firstLabel) *firstLabel = *labelStep = 1;
    return false;
  }
  // Wider than 1e306, the steps of the label walk (up to 100 times the span's decade) would overflow.
  if (TooNarrow(lo, hi) || !(r <= 1e306)) {
    const double mid = (lo + hi) / 2;
    *firstTick = *decadeStart = mid;
    *tickStep = *decadeStep = 1;
    if (firstLabel) {
      *firstLabel = mid;
      *labelStep = 1;
    }
    return false;
  }
  Ordered(&lo, &hi);
  const double L = DecadeBelow(r);
  const double d = minTickSpacing;
  double R = std::ceil(lo / L) * L;
  double S;
  if (lo > R || R >= hi) {
    S = 0.1 * L;
    R = std::ceil(lo / S) * S;
  } else {
    S = L >= d ? L : 10 * L;
  }
  *decadeStart = R;
  *decadeStep = S;
  double q = S;
  if (S > 50 * d) q = 0.02 * S;
  else if (S > 20 * d) q = 0.05 * S;
  else if (S > 10 * d) q = 0.1 * S;
  else if (S > 5 * d) q = 0.2 * S;
  else if (S > 2 * d) q = 0.5 * S;
  *tickStep = q;
  *firstTick = std::ceil(lo / q) * q;
  if (!firstLabel) return true;

  const double e = minLabelSpacing;
  const double c = labelLimit;
  auto acceptable = [&](double f, double s) { return f >= lo && f + s < c; };
  auto take = [&](double f, double s) {
    *firstLabel = f;
    *labelStep = s;
    return true;
  };
  if (*firstTick >= lo && q >= e && *firstTick + q < c) return take(*firstTick, q);
  if (q <= 0.1 * S) {
    const double factors[3] = {0.1, 0.2, 0.5};
    const double ks[3] = {10, 5, 2};
    for (int i = 0; i < 3; ++i) {
      const double s = factors[i] * S;
      if (s < e) continue;
      const double f = std::ceil(ks[i] * lo / S) * S / ks[i];
      if (acceptable(f, s)) return take(f, s);
    }
  }
  if (S >= e && R >= lo && R + S < c) return take(R, S);
  if (2 * S >= e) {
    const double f = 2 * std::ceil(lo / (2 * S)) * S;
    if (acceptable(f, 2 * S)) return take(f, 2 * S);
  }
  const double T = 10 * L;
  const double factors[5] = {1, 0.5, 0.2, 0.1, 0.05};
  const double ks[5] = {1, 2, 5, 10, 20};
  int i = 0;
  for (; i < 4; ++i) {
    const double f = std::ceil(ks[i] * lo / T) * T / ks[i];
    if (factors[i + 1] * T < e || acceptable(f, factors[i] * T)) break;
  }
  double f = std::ceil(ks[i] * lo / T) * T / ks[i];
  double s = factors[i] * T;
  if (s < e) {
    if (f > c || f + T < c) f += T;
    s = 10 * T;
  }
  return take(f, s);
}

// A step that moves its walk on: positive, and not lost beside its start (steps of subnormal ranges may be).
bool Advances(double start, double step) { return step > 0 && start + step != start; }

}  // namespace

bool TVCalcLinTicks(double* firstTick, double* tickStep, double* decadeStart, double* decadeStep,
                    double* firstLabel, double* labelStep, double lo, double hi, double labelLimit,
                    double minTickSpacing, double minLabelSpacing) {
  if (!CalcLinTicks(firstTick, tickStep, decadeStart, decadeStep, firstLabel, labelStep, lo, hi, labelLimit,
                    minTickSpacing, minLabelSpacing)) {
    return false;
  }
  if (Advances(*firstTick, *tickStep) && Advances(*decadeStart, *decadeStep) &&
      (!firstLabel || Advances(*firstLabel, *labelStep))) {
    return true;
  }
  // As a range too narrow for ticks: no walk that would stand still.
  const double mid = (lo + hi) / 2;
  *firstTick = *decadeStart = mid;
  *tickStep = *decadeStep = 1;
  if (firstLabel) {
    *firstLabel = mid;
    *labelStep = 1;
  }
  return false;
}

void CalcLogTicks(double* base, const double** minor, const double** major, const double** labels, double lo,
                  double hi, double tickRatio, double labelRatio) {
  const double* oneADecade = logTicks + 10;
  if (std::isnan(hi - lo) || TooNarrow(lo, hi)) {
    *base = std::isnan(hi - lo) ? 1 : lo;
    *minor = *major = *labels = oneADecade;
    return;
  }
  const double low = lo < hi ? lo : hi;
  *base = low > 0 && std::isfinite(low) ? DecadeBelow(low) : 0;
  const ScanResult ticks = ScanTable(logTicks, tickRatio);
  *minor = ticks.found;
  *major = ticks.found == logTicks ? logTicks : ticks.allIntegers ? oneADecade : logTicks + 22;
  *labels = ScanTable(logLabels, labelRatio).found;
}

int64_t TVWalkLogSequence(double base, const double* sequence, double upper, void (*visit)(double, void*),
                          void* context) {
  if (!(base > 0) || !std::isfinite(base)) return 0;
  int64_t count = 0;
  const double* p = sequence;
  while (base < upper && count < kMaxMarks) {
    if (*p > 0) {
      visit(base * *p, context);
      ++count;
      ++p;
    } else {
      base *= -*p;
      p = sequence;
      if (!std::isfinite(base)) break;
    }
  }
  return count;
}

bool TVLogAxisAsLinear(double base, double lo, double limit) {
  const double* finest = logLabels;  // the last sequence of the table
  for (const double* p = logLabels; p[1] != 0; ++p)
    if (*p < 0) finest = p + 1;
  struct Count {
    double lo, limit;
    int64_t n;
  } count = {lo, limit, 0};
  TVWalkLogSequence(base, finest, limit, [](double v, void* context) {
    Count& k = *static_cast<Count*>(context);
    if (v >= k.lo && v <= k.limit) ++k.n;
  }, &count);
  return count.n < 2;
}

namespace {

// The next finer sequence of logLabels after seq; null after the finest.
const double* FinerLogLabels(const double* seq) {
  const double* p = seq;
  while (*p > 0) ++p;
  return p[1] != 0 ? p + 1 : nullptr;
}

}  // namespace

bool TVLabelRowFilter::Possible(double p) const {
  return p >= bandLo && p <= bandHi && !(any && std::fabs(p - lastPixel) < lastWidth / 2 + gap);
}

bool TVLabelRowFilter::Take(double p, double w) {
  if (!(p - w / 2 >= bandLo && p + w / 2 <= bandHi)) return false;
  if (any && std::fabs(p - lastPixel) < (w + lastWidth) / 2 + gap) return false;
  any = true;
  lastPixel = p;
  lastWidth = w;
  return true;
}

namespace {

constexpr int kLabelRowRounds = 8;  // bound of the choices a row tries

}  // namespace

namespace {

// The step whose digits the labels first, first + step, ... are written with: the step, or where the first label
// is no multiple of it (the two ends of a range, a label 10 of step 100), the place of the first's remainder.
double TextStep(double first, double step) {
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(first)) return step;
  // A multiple as far as the doubles around first can tell.
  const double rest = std::fabs(first - std::round(first / step) * step);
  if (!(rest > 1e-6 * step + 8 * DBL_EPSILON * std::fabs(first))) return step;
  return std::fmin(step, std::pow(10.0, std::floor(std::log10(rest) + 1e-9)));
}

// A label's text as the row writes it: (v - offset) / scale, to the digits the step needs.
int64_t RowText(const TVLabelRow& row, char* buf, double v, double step) {
  if (row.offset == 0 && row.scale == 1) {
    return TVTickNumberText(buf, v, step, row.precision, row.format, row.formatLength);
  }
  const double unit = step / row.scale;
  return TVTickNumberText(buf, TVSnapTickZero((v - row.offset) / row.scale, unit), unit, row.precision, nullptr, 0);
}

bool FitLabelRowOnce(const TVLabelRow& row, double lo, double hi, double tickSpacing, double labelSpacing,
                     double* labelLimit, double* firstLabel, double* labelStep) {
  double ft, ts, ds, dst;
  double spacing = labelSpacing;
  if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, firstLabel, labelStep, lo, hi, *labelLimit, tickSpacing, spacing)) {
    return false;
  }
  if (!row.width) return true;
  const double middle = lo + (hi - lo) / 2;
  for (int round = 0; round < kLabelRowRounds; ++round) {
    const double fl = *firstLabel, ls = *labelStep;
    char buf[kTVTickTextCapacity];
    double wanted = 0;           // the label spacing that keeps every two neighbours apart
    double cut = *labelLimit;    // the lowest label of the upper half that leaves the band
    int64_t inside = 0;
    bool any = false;
    double lastPixel = 0, lastWidth = 0;
    for (int64_t k = 0; k < kMaxMarks && fl + k * ls < *labelLimit; ++k) {
      const double v = TVSnapTickZero(fl + k * ls, ls);
      const double p = row.place(v, row.context);
      // A label centred outside the band leaves it whatever its width: not measured.
      const double w = p >= row.bandLo && p <= row.bandHi ? row.width(buf, RowText(row, buf, v, TextStep(fl, ls)),
                                                                     row.context)
                                                          : 0;
      if (!(p >= row.bandLo && p <= row.bandHi) || !(p - w / 2 >= row.bandLo && p + w / 2 <= row.bandHi)) {
        if (v > middle && v < cut) cut = v;
        continue;
      }
      ++inside;
      const double apart = std::fabs(p - lastPixel);
      const double needed = (w + lastWidth) / 2 + row.gap;
      if (any && apart < needed && apart > 0) wanted = std::fmax(wanted, needed / apart * ls);
      any = true;
      lastPixel = p;
      lastWidth = w;
    }
    if (wanted > 0) {
      spacing = std::fmax(wanted, spacing) * (1 + 1e-9);
    } else if (inside < 2 && cut < *labelLimit) {
      *labelLimit = cut;
    } else {
      break;
    }
    if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, firstLabel, labelStep, lo, hi, *labelLimit, tickSpacing, spacing)) {
      return false;
    }
  }
  return true;
}

// The widest spaced pair of labels from lo below limit: the largest round step (1, 2 or 5 times a power of ten,
// at least minStep) with two multiples in the range, taken when accept(first, step) holds; else the next smaller
// step; else the range's two ends. False when none is accepted.
template <typename Accept>
bool WidestLabelPair(double lo, double limit, double minStep, double* firstLabel, double* labelStep, Accept accept) {
  const double span = limit - lo;
  if (!(span > 0) || !std::isfinite(span) || TooNarrow(lo, limit)) return false;
  static constexpr double kMantissas[3] = {5, 2, 1};
  double decade = DecadeBelow(span);
  for (int d = 0; d < 4; ++d, decade *= 0.1) {
    for (const double m : kMantissas) {
      const double step = m * decade;
      if (step > span || step < minStep) continue;
      const double first = std::ceil(lo / step) * step;
      if (!(first >= lo && first + step < limit)) continue;
      if (accept(first, step)) {
        *firstLabel = first;
        *labelStep = step;
        return true;
      }
    }
  }
  // No round pair: the two ends, written to the digits their distance needs.
  const double step = span * (1 - 1e-9);
  if (step < minStep || !accept(lo, step)) return false;
  *firstLabel = lo;
  *labelStep = step;
  return true;
}

int64_t CountRowLabels(const TVLabelRow& row, double firstLabel, double labelStep, double labelLimit) {
  int64_t n = 0;
  TVWalkLabelRow(row, firstLabel, labelStep, labelLimit,
                 [](double, const char*, int64_t, double, void* count) { ++*static_cast<int64_t*>(count); }, &n);
  return n;
}

}  // namespace

bool TVFitLabelRow(const TVLabelRow& row, double lo, double hi, double tickSpacing, double labelSpacing,
                   double* labelLimit, double* firstLabel, double* labelStep) {
  const double limit = *labelLimit;
  if (!FitLabelRowOnce(row, lo, hi, tickSpacing, labelSpacing, labelLimit, firstLabel, labelStep)) return false;
  if (!row.width) return true;
  // Fewer than two: the measured widths may let labels stand closer than the spacing asked for.
  int64_t best = CountRowLabels(row, *firstLabel, *labelStep, *labelLimit);
  for (double f = 0.5; best < 2 && f > 0.1; f /= 2) {
    double l = limit, fl, ls;
    if (!FitLabelRowOnce(row, lo, hi, tickSpacing, f * labelSpacing, &l, &fl, &ls)) break;
    const int64_t n = CountRowLabels(row, fl, ls, l);
    if (n > best) {
      best = n;
      *labelLimit = l;
      *firstLabel = fl;
      *labelStep = ls;
    }
  }
  // Still fewer than two: the widest spaced pair whose labels the row holds, of steps at least a label of one
  // character and the gap apart (known before any label is measured).
  const double perUnit = std::fabs(row.place(hi, row.context) - row.place(lo, row.context)) / std::fabs(hi - lo);
  const double minStep = perUnit > 0 && std::isfinite(perUnit) ? 2 * std::fabs(row.gap) / perUnit : 0;
  double fl, ls;
  if (best < 2 && WidestLabelPair(std::fmin(lo, hi), std::fmin(limit, std::fmax(lo, hi)), minStep, &fl, &ls,
                                  [&](double f, double st) { return CountRowLabels(row, f, st, limit) >= 2; })) {
    *labelLimit = limit;
    *firstLabel = fl;
    *labelStep = ls;
  }
  return true;
}

int TVFitLabelColumn(double lo, double hi, double labelLimit, double tickSpacing, double labelSpacing,
                     double labelHeight, double* firstLabel, double* labelStep) {
  auto count = [&](double first, double step) {
    int n = 0;
    for (int64_t k = 0; k < kMaxMarks && n < 2 && first + k * step < labelLimit; ++k) n += first + k * step >= lo;
    return n;
  };
  int best = count(*firstLabel, *labelStep);
  static constexpr double kHeights[3] = {1.6, 1.4, 1.2};
  for (int i = 0; i < 3 && best < 2; ++i) {
    const double spacing = kHeights[i] * std::fabs(labelHeight);
    if (!(spacing < labelSpacing)) continue;
    double ft, ts, ds, dst, fl, ls;
    if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, lo, hi, labelLimit, tickSpacing, spacing)) continue;
    const int n = count(fl, ls);
    if (n > best) {
      best = n;
      *firstLabel = fl;
      *labelStep = ls;
    }
  }
  // Still fewer than two: the widest spaced pair whose labels stand clear of each other.
  if (best < 2 && WidestLabelPair(lo, labelLimit, 1.05 * std::fabs(labelHeight), firstLabel, labelStep,
                                  [](double, double) { return true; })) {
    best = 2;
  }
  return best;
}

void TVWalkLabelRow(const TVLabelRow& row, double firstLabel, double labelStep, double labelLimit,
                    void (*visit)(double v, const char* text, int64_t length, double pixel, void* context),
                    void* context) {
  TVLabelRowFilter filter = {row.bandLo, row.bandHi, row.gap};
  char buf[kTVTickTextCapacity];
  for (int64_t k = 0; k < kMaxMarks && firstLabel + k * labelStep < labelLimit; ++k) {
    const double v = TVSnapTickZero(firstLabel + k * labelStep, labelStep);
    const double p = row.place(v, row.context);
    if (row.width && !filter.Possible(p)) continue;  // not taken whatever its width: not measured
    const int64_t length = RowText(row, buf, v, TextStep(firstLabel, labelStep));
    if (!row.width || filter.Take(p, row.width(buf, length, row.context))) visit(v, buf, length, p, context);
  }
}

namespace {

// What every drawer of this file carries around.
struct Ctx {
  const TVScale* s;
  const TVPlotCallbacks* cb;
  void* user;
  const TVStyle_struct* style;
  void* scratch;
  int64_t scratchSize;
  bool math;
  double* widest;  // set: y tick labels and titles are measured into it (TVWidestYTickLabels), nothing is drawn
  // Set: the horizontal extent of the texts drawn under the window (x labels and title), which y tick labels
  // reaching down into their line keep clear of.
  struct Extent {
    bool any;
    double lo, hi;
  }* xRow = nullptr;
  int64_t* count = nullptr;  // set: y tick labels are counted into it, nothing is drawn
  double* xFactor = nullptr;  // set: the width of the factor the x labels are read with (0: none) is put in it
  TVSubplotLayout* record = nullptr;     // set: texts are laid out into it, no line is drawn
  const TVSubplotLayout* lines = nullptr;  // set: lines alone are drawn, the texts' room read from it
};

// Notes a box from lo to hi drawn under the window.
void NoteXRow(const Ctx& c, double lo, double hi) {
  if (!c.xRow) return;
  if (!c.xRow->any || lo < c.xRow->lo) c.xRow->lo = lo;
  if (!c.xRow->any || hi > c.xRow->hi) c.xRow->hi = hi;
  c.xRow->any = true;
}

double Measure(const Ctx& c, const char* text, int64_t length, const TVFont_struct* font, bool horizontal) {
  return TVMeasureTextOrMath(text, length, c.s, font, horizontal, c.scratch, c.scratchSize, c.cb, c.user);
}

// The width of a tick label's text as Text draws it in the font (plain text measures one character wider).
double LabelWidth(const Ctx& c, const char* text, int64_t length, const TVFont_struct* font) {
  return Measure(c, text, length, font, true) - (c.math ? 0 : c.s->charWidth);
}

bool IsMarkup(const Ctx& c, const char* text, int64_t length) {
  return TVIsMarkupLabel(text, length, c.math, c.scratch, c.scratchSize, c.cb, c.user);
}

// A text of the subplot: laid out into the record with its measured box, or drawn at once without one.
void Text(const Ctx& c, TVTextRole role, const char* text, int64_t length, int32_t align, const TVFont_struct* font,
          double x, double y) {
  if (c.lines) return;
  if (c.record) {
    double w, h;
    TVMeasureTextBox(text, length, c.s, font, c.scratch, c.scratchSize, c.cb, c.user, &w, &h);
    TVAddLaidText(c.record, role, text, length, align, font, c.math, !IsMarkup(c, text, length), x, y, w, h);
    return;
  }
  TVDrawTextOrMath(text, length, align, font, c.math, false, x, y, c.scratch, c.scratchSize, c.cb, c.user);
}

// A y tick label: drawn, or when measuring its width kept if it is the widest of its side (right-aligned
// labels stand left of the axis).
void YTickLabel(const Ctx& c, const char* text, int64_t length, int32_t align, const TVFont_struct* font, double x,
                double y) {
  if (c.count) {
    ++*c.count;
    return;
  }
  if (c.lines) return;
  const TVTextRole role = align == kTVAlignLeft ? TVTextRole::kAltTick : TVTextRole::kYTick;
  if (c.record) {
    Text(c, role, text, length, align, font, x, y);
    return;
  }
  if (!c.widest) {
    // A label that would reach past the subplot's outer window is left out, never cut; so is one reaching down
    // into the line of x labels where they stand beside it.
    if (c.cb->drawMeasureText) {
      const double room = align == kTVAlignLeft ? std::fmax(c.s->outer[0], c.s->outer[1]) - x
                                                : x - std::fmin(c.s->outer[0], c.s->outer[1]);
      if (LabelWidth(c, text, length, font) > room) return;
    }
    const double lh = c.s->labelHeight;
    if (c.xRow && c.xRow->any && (y + 0.5 * lh - (c.s->window[3] + 0.15 * lh)) * Sign(lh) > 0 &&
        (align == kTVAlignLeft ? c.xRow->hi > x : c.xRow->lo < x)) {
      return;
    }
    Text(c, role, text, length, align, font, x, y);
    return;
  }
  const double w = LabelWidth(c, text, length, font);
  double& widest = c.widest[align == kTVAlignLeft ? 1 : 0];
  if (w > widest) widest = w;
}

// The data range of a logarithmic walk: marks are visited with their pixel position and label value when
// their data value (label value / factor) lies within [lo, hi].
struct LogMarks {
  const TVScale* s;
  bool yAxis;
  double factor;  // label factor
  double lo, hi;
};

template <typename Fn>
void WalkLog(const LogMarks& m, double base, const double* sequence, double upper, Fn fn) {
  struct Visit {
    const LogMarks* m;
    Fn* fn;
  } visit = {&m, &fn};
  auto mark = [](double v, void* context) {
    const Visit& k = *static_cast<const Visit*>(context);
    const double data = v / k.m->factor;
    if (data < k.m->lo || data > k.m->hi) return;
    (*k.fn)(k.m->yAxis ? PixY(k.m->s, data) : PixX(k.m->s, data), v);
  };
  TVWalkLogSequence(base, sequence, upper, mark, &visit);
}

// x tick segments at pixel x: bottom then top, pointing into the window.
void XTick(const Ctx& c, double p, double length) {
  const double y0 = c.s->window[2], y1 = c.s->window[3];
  const double m = y1 < y0 ? length : -length;
  Segment(c.cb, c.user, c.style, p, y1, p, y1 + m);
  Segment(c.cb, c.user, c.style, p, y0, p, y0 - m);
}

void YTick(const Ctx& c, double p, double length, bool left, bool right) {
  if (c.widest || c.count || c.record) return;
  const double x0 = c.s->window[0], x1 = c.s->window[1];
  if (left) Segment(c.cb, c.user, c.style, x0, p, x0 + length, p);
  if (right) Segment(c.cb, c.user, c.style, x1, p, x1 - length, p);
}

// A row of x tick labels drawn with Text: placed through the x mapping and measured as Text draws them.
struct XRow {
  const Ctx* c;
  const TVFont_struct* font;
  double factor;  // label factor
  double y;       // the labels' top
};

double XRowPlace(double v, const void* context) {
  const XRow& r = *static_cast<const XRow*>(context);
  return PixX(r.c->s, v / r.factor);
}

double XRowWidth(const char* text, int64_t length, const void* context) {
  const XRow& r = *static_cast<const XRow*>(context);
  return LabelWidth(*r.c, text, length, r.font);
}

void XRowText(double, const char* text, int64_t length, double p, void* context) {
  const XRow& r = *static_cast<const XRow*>(context);
  Text(*r.c, TVTextRole::kXTick, text, length, kTVAlignTop, r.font, p, r.y);
  if (r.c->xRow) {
    const double w = LabelWidth(*r.c, text, length, r.font);
    NoteXRow(*r.c, p - w / 2, p + w / 2);
  }
}

// The row of x labels within the subplot's outer window, ending before an x axis title beside them
// (titleWidth; negative without one); one tick-font character apart. A host that cannot measure text gets
// every label.
TVLabelRow XLabelRow(const Ctx& c, const XRow& r, int precision, const char* format, int64_t formatLength,
                     double titleWidth) {
  const TVScale* s = c.s;
  const double gap = std::fabs(s->charWidth);
  TVLabelRow row = {XRowPlace, XRowWidth, &r, precision, format, formatLength,
                    std::fmin(s->outer[0], s->outer[1]), std::fmax(s->outer[0], s->outer[1]), gap};
  // Laid out after the y labels, the row may reach past the plot's ends into their columns, up to the labels
  // that come down into its line.
  if (c.record) {
    const double top = r.y, bottom = r.y + s->labelHeight;
    const double lo = std::fmin(top, bottom), hi = std::fmax(top, bottom);
    for (int64_t i = 0; i < c.record->count; ++i) {
      const TVLaidText& t = c.record->texts[i];
      if (!(t.box[3] > lo && t.box[1] < hi)) continue;
      if (t.role == TVTextRole::kYTick) row.bandLo = std::fmax(row.bandLo, t.box[2]);
      if (t.role == TVTextRole::kAltTick) row.bandHi = std::fmin(row.bandHi, t.box[0]);
    }
  }
  if (titleWidth >= 0) row.bandHi = std::fmin(row.bandHi, s->window[1] - titleWidth - gap);
  if (c.xFactor && !c.record) {
    // Measuring for the margins: the y labels' columns as if their lowest label reached down into the row.
    const double half = 0.5 * std::fabs(s->labelWidth);
    if (s->displayOptions & TV_OPT_Y_LABELS) row.bandLo = std::fmax(row.bandLo, s->window[0] - half);
    if ((s->displayOptions & TV_OPT_Y_LABELS) && s->altDisplayed) {
      row.bandHi = std::fmin(row.bandHi, s->window[1] + half);
    }
  }
  if (!c.cb->drawMeasureText) row.width = nullptr;
  return row;
}

// A label or title shortened to room drawing units as it is drawn in the font (TVFitText); buf holds the
// shortened text. Without drawMeasureText it stays whole.
Label Fitted(const Ctx& c, const Label& l, const TVFont_struct* font, double room, char* buf) {
  struct Width {
    const Ctx* c;
    const TVFont_struct* font;
  } w = {&c, font};
  auto width = [](const char* text, int64_t length, const void* context) {
    const Width& k = *static_cast<const Width*>(context);
    return LabelWidth(*k.c, text, length, k.font);
  };
  Label out = {l.text, 0};
  out.length = TVFitText(l.text, l.length, room, !IsMarkup(c, l.text, l.length),
                         c.cb->drawMeasureText ? +width : nullptr, &w, buf, &out.text);
  return out;
}

// The label of decade 10^k as the axis writes it, or as 1eK where that is shorter and no format is given.
int64_t DecadeText(char* buf, int k, const char* format, int64_t formatLength) {
  const int64_t usual = TVTickNumberText(buf, std::pow(10.0, k), 0, 3, format, formatLength);
  if (format && formatLength > 0) return usual;
  char e[8];
  int64_t n = 0;
  e[n++] = '1';
  e[n++] = 'e';
  if (k < 0) e[n++] = '-';
  const int a = k < 0 ? -k : k;
  if (a >= 100) e[n++] = static_cast<char>('0' + a / 100);
  if (a >= 10) e[n++] = static_cast<char>('0' + a / 10 % 10);
  e[n++] = static_cast<char>('0' + a % 10);
  if (n >= usual) return usual;
  for (int64_t i = 0; i < n; ++i) buf[i] = e[i];
  return n;
}

// How an axis writes its labels: a label of value v reads (v - offset) / scale, and a factor text says so.
struct LabelForm {
  double offset = 0, scale = 1;
  int exponent = 0;  // scale is 10^exponent
  double unit = 0;   // the place the offset is rounded to
  bool Plain() const { return offset == 0 && scale == 1; }
};

// The forms tried, in order, where an axis' usual labels, first to last on an axis from lo to hi (label units),
// are too wide for two to stand: a power of ten as factor ("-0.5" with "×1e14"), the round value nearest the
// axis' middle as offset ("0.001" with "-1234.5"), then both. Returns their number.
int FactorForms(double first, double last, double step, double lo, double hi, LabelForm out[3]) {
  const double m = std::fmax(std::fmax(std::fabs(first), std::fabs(last)), std::fmax(std::fabs(lo), std::fabs(hi)));
  if (!(m > 0) || !std::isfinite(m) || !(step > 0) || !std::isfinite(hi - lo)) return 0;
  auto power = [](double r, LabelForm* f) {
    if (!(r > 0) || !std::isfinite(r)) return false;
    const int k = static_cast<int>(std::floor(std::log10(r)));
    const double scale = std::pow(10.0, k);
    if (k == 0 || !(scale > 0) || !std::isfinite(scale) || k < -300) return false;
    f->exponent = k;
    f->scale = scale;
    return true;
  };
  int n = 0;
  if (power(m, &out[n])) ++n;
  const double span = std::fmax(hi - lo, step);
  const double unit = std::pow(10.0, std::ceil(std::log10(span)));
  const double offset = std::round((lo + hi) / 2 / unit) * unit;
  if (!(unit > 0) || !std::isfinite(offset) || !(std::fabs(offset) > 10 * unit)) return n;
  out[n] = LabelForm{};
  out[n].offset = offset;
  out[n].unit = unit;
  ++n;
  out[n] = out[n - 1];
  if (power(std::fmax(std::fabs(first - offset), std::fabs(last - offset)), &out[n])) ++n;
  return n;
}

// The factor text of a form: "×1e14", "+1234.5", "×1e-3 -1234.5" (the scale first, then the offset added).
int64_t FactorText(char* buf, const LabelForm& f) {
  int64_t n = 0;
  if (f.scale != 1) {
    buf[n++] = '\xC3';  // ×
    buf[n++] = '\x97';
    n += DecadeText(buf + n, f.exponent, nullptr, 0);
  }
  if (f.offset != 0) {
    if (n > 0) buf[n++] = ' ';
    if (f.offset > 0) buf[n++] = '+';
    n += TVTickNumberText(buf + n, f.offset, f.unit, 3, nullptr, 0);
  }
  return n;
}

constexpr int64_t kFactorTextCapacity = 2 * kTVTickTextCapacity;

// The labels of a linear x axis (or of a logarithmic one labelled linearly) of af pixels per data unit, each
// handed to visit (XRowText draws them). Where fewer than two of the usual texts fit the row and a factor form
// gives two, that form is taken, its factor standing at the plot's right end in a line under the labels, which
// the bottom margin widens for while the plot keeps half the height.
void LinearXLabels(XRow* r, const TVLabelRow& row, double xlo, double xhi, double xLimit, double af,
                   void (*visit)(double, const char*, int64_t, double, void*) = XRowText, void* context = nullptr) {
  const Ctx& c = *r->c;
  const TVScale* s = c.s;
  const double fx = r->factor;
  double limit = xLimit * fx, fl, ls;
  const double tickSpacing = s->tickSpacing / af * fx, labelSpacing = 6 * s->labelWidth / af * fx;
  if (!TVFitLabelRow(row, xlo * fx, xhi * fx, tickSpacing, labelSpacing, &limit, &fl, &ls)) return;
  TVLabelRow use = row;
  char factor[kFactorTextCapacity];
  int64_t factorLength = 0;
  // Measuring for the margins, the factor's line is asked for; laying out, it must be there.
  const double lineEnd = r->y + 2.15 * s->labelHeight;
  const bool line = c.xFactor || (lineEnd - s->outer[3]) * Sign(s->labelHeight) <= 1e-6;
  if (line && row.width && !(row.format && row.formatLength > 0) && CountRowLabels(row, fl, ls, limit) < 2) {
    double last = fl;
    for (int64_t k = 0; k < kMaxMarks && fl + k * ls < limit; ++k) last = fl + k * ls;
    LabelForm forms[3];
    const int n = FactorForms(fl, last, ls, xlo * fx, xhi * fx, forms);
    for (int i = 0; i < n; ++i) {
      TVLabelRow f = row;
      f.offset = forms[i].offset;
      f.scale = forms[i].scale;
      const int64_t length = FactorText(factor, forms[i]);
      if (s->window[1] - LabelWidth(c, factor, length, r->font) < std::fmin(s->outer[0], s->outer[1])) continue;
      double fLimit = xLimit * fx, ffl, fls;
      if (!TVFitLabelRow(f, xlo * fx, xhi * fx, tickSpacing, labelSpacing, &fLimit, &ffl, &fls)) continue;
      if (CountRowLabels(f, ffl, fls, fLimit) < 2) continue;
      use = f;
      fl = ffl, ls = fls, limit = fLimit;
      factorLength = length;
      break;
    }
  }
  TVWalkLabelRow(use, fl, ls, limit, visit, context ? context : r);
  if (c.xFactor) *c.xFactor = factorLength > 0 ? LabelWidth(c, factor, factorLength, r->font) : 0;
  if (factorLength > 0 && visit == XRowText && !c.count) {
    Text(c, TVTextRole::kXFactor, factor, factorLength, kTVAlignRight | kTVAlignTop, r->font, s->window[1],
         r->y + 1.15 * s->labelHeight);
  }
}

// Where no sequence of a logarithmic x axis gives two labels in the row: the widest spaced pair of its decades
// (up to limit, in label units) whose labels (DecadeText) the row holds, the two end decades first, kept apart
// as a column keeps its labels (a fifth of a label height, or the row's gap where that is less). Sets the pair's
// exponents; false when none.
bool DecadePair(const LogMarks& m, const TVLabelRow& row, double limit, const char* format, int64_t formatLength,
                int pair[2]) {
  const double lo = m.lo * m.factor, hi = std::fmin(limit, m.hi * m.factor);
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) return false;
  const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
  const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
  if (last - first < 1 || last - first > 700) return false;
  auto decade = [&](int k) { return std::pow(10.0, k); };
  const double gap = std::fmin(row.gap, 0.2 * std::fabs(m.s->labelHeight));
  char buf[kTVTickTextCapacity];
  auto place = [&](int k, double* p, double* w) {
    const double data = decade(k) / m.factor;
    if (data < m.lo || data > m.hi) return false;
    *p = PixX(m.s, data);
    if (!(*p >= row.bandLo && *p <= row.bandHi)) return false;
    *w = row.width(buf, DecadeText(buf, k, format, formatLength), row.context);
    return *p - *w / 2 >= row.bandLo && *p + *w / 2 <= row.bandHi;
  };
  for (int d = last - first; d >= 1; --d) {
    for (int k = first; k + d <= last; ++k) {
      double pa, wa, pb, wb;
      if (!place(k, &pa, &wa) || !place(k + d, &pb, &wb)) continue;
      if (std::fabs(pb - pa) < (wa + wb) / 2 + gap) continue;
      pair[0] = k;
      pair[1] = k + d;
      return true;
    }
  }
  return false;
}

// The ticks (when ticks is set) and labels of an x axis whose labels end before a title titleWidth wide beside
// them (negative: none); wx is the width the labels' limit keeps free at the right end. Labels go to visit.
// False when the axis has no ticks to draw (a range that is not a number, or empty).
bool XAxisMarks(const Ctx& c, XRow* r, bool ticks, bool labels, double titleWidth, double wx, const char* format,
                int64_t formatLength, void (*visit)(double, const char*, int64_t, double, void*), void* context,
                bool finer = true) {
  const TVScale* s = c.s;
  double xlo, xhi;
  TVXRange(s, &xlo, &xhi);
  Ordered(&xlo, &xhi);
  const double fx = s->labelFactor[0];
  double af = std::fabs(s->xFactor);
  const TVLabelRow row = XLabelRow(c, *r, 3, format, formatLength, titleWidth);
  if (!context) context = r;
  bool linear = !(s->kind & (TV_KIND_LOG_X | TV_KIND_DB_X));
  if (!linear) {
    double base;
    const double *minor, *major, *labelSeq;
    CalcLogTicks(&base, &minor, &major, &labelSeq, xlo * fx, xhi * fx, std::exp(s->tickSpacing / af),
                 std::exp(6 * s->labelWidth / af));
    if (!(base > 0)) return false;
    const double xLimit = xhi * std::exp(-wx / af);
    if (TVLogAxisAsLinear(base, xlo * fx, xLimit * fx)) {
      linear = true;
      af = std::fabs(PixX(s, xhi) - PixX(s, xlo)) / (xhi - xlo);  // as the linear axis of the same range
    } else {
      LogMarks m = {s, false, fx, xlo, xhi};
      if (ticks) {
        WalkLog(m, base, minor, xhi * fx, [&](double p, double) { XTick(c, p, s->minorTickLength); });
        WalkLog(m, base, major, xhi * fx, [&](double p, double) { XTick(c, p, s->majorTickLength); });
      }
      if (labels) {
        char buf[kTVTickTextCapacity];
        m.hi = xLimit;
        // The sequence the label spacing chose, or (with finer) where its labels that fit number fewer than two,
        // the first finer one whose labels give two.
        auto walk = [&](const double* seq, bool draw) {
          TVLabelRowFilter filter = {row.bandLo, row.bandHi, row.gap};
          int64_t n = 0;
          WalkLog(m, base, seq, xLimit * fx, [&](double p, double v) {
            if (row.width && !filter.Possible(p)) return;
            const int64_t length = TVTickNumberText(buf, v, 0, 3, format, formatLength);
            if (row.width && !filter.Take(p, row.width(buf, length, row.context))) return;
            ++n;
            if (draw) visit(v, buf, length, p, context);
          });
          return n;
        };
        const double* seq = labelSeq;
        bool two = !finer || !row.width || walk(seq, false) >= 2;
        for (const double* q = two ? nullptr : FinerLogLabels(seq); q && !two; q = FinerLogLabels(q)) {
          if (walk(q, false) >= 2) {
            seq = q;
            two = true;
          }
        }
        int pair[2];
        if (!two && DecadePair(m, row, xLimit * fx, format, formatLength, pair)) {
          for (const int k : pair) {
            const double v = std::pow(10.0, k);
            visit(v, buf, DecadeText(buf, k, format, formatLength), PixX(s, v / fx), context);
          }
        } else {
          walk(seq, true);
        }
      }
    }
  }
  if (linear) {
    const double xLimit = xhi - std::fabs(wx / af);
    double ft, ts, ds, dst;
    if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, nullptr, nullptr, xlo * fx, xhi * fx, xLimit * fx,
                        s->tickSpacing / af * fx, 0)) {
      return false;
    }
    if (ticks) {
      for (int64_t k = 0; k < kMaxMarks && ft + k * ts < xhi * fx; ++k) {
        XTick(c, PixX(s, (ft + k * ts) / fx), s->minorTickLength);
      }
      for (int64_t k = 0; k < kMaxMarks && ds + k * dst < xhi * fx; ++k) {
        XTick(c, PixX(s, (ds + k * dst) / fx), s->majorTickLength);
      }
    }
    if (labels) LinearXLabels(r, row, xlo, xhi, xLimit, af, visit, context);
  }
  return true;
}

// The x axis: ticks, labels and the axis title beside them at the right end. The labels come first: a title that
// leaves fewer than two of them where two would fit without it is shortened to leave room for two, and any title
// is shortened to the subplot's outer window.
void DrawXAxis(const Ctx& c, const TVFont_struct* tickFont, const TVFont_struct* labelFont, const Label& xLabel,
               const char* format, int64_t formatLength) {
  const TVScale* s = c.s;
  const int64_t opts = s->displayOptions;
  const double x1 = s->window[1], y1 = s->window[3];
  const bool labels = (opts & TV_OPT_X_LABELS) && (opts & TV_OPT_MARGIN) && !(opts & TV_OPT_X_CUSTOM) &&
                      c.cb->drawText && !c.lines;
  const bool titleBeside = labels && s->margins[5] <= 0 && xLabel.length > 0 && !(c.record && c.record->noTitle[0]);
  XRow r = {&c, tickFont, s->labelFactor[0], y1 + 0.15 * s->labelHeight};
  char buf[kTVFitTextCapacity];
  Label title = xLabel;
  // The room the title keeps free at the axis' right end; the line pass takes it from the record.
  double wx = c.lines                                ? c.lines->reserve[0]
              : s->margins[5] > 0 || !titleBeside ? 0
                                                  : Measure(c, xLabel.text, xLabel.length, labelFont, true);
  if (titleBeside) {
    const double room = x1 - std::fmin(s->outer[0], s->outer[1]);
    title = Fitted(c, xLabel, labelFont, room, buf);
    const TVLabelRow row = XLabelRow(c, r, 3, format, formatLength, -1);
    if (title.length > 0 && row.width) {
      auto count = [&](const Label& t, bool finer = false) {
        int64_t n = 0;
        const double w = t.length > 0 ? LabelWidth(c, t.text, t.length, labelFont) : -1;
        const double limit = t.length > 0 ? Measure(c, t.text, t.length, labelFont, true) : 0;
        XAxisMarks(c, &r, false, true, w, limit, format, formatLength,
                   [](double, const char*, int64_t, double, void* k) { ++*static_cast<int64_t*>(k); }, &n, finer);
        return n;
      };
      // Shorter and shorter, then none; where even none leaves fewer than two of the labels the spacing chose,
      // none it is if finer labels (of a logarithmic axis) give two, else the title stays as it was.
      if (count(title) < 2) {
        constexpr int kRounds = 6;
        const double full = LabelWidth(c, title.text, title.length, labelFont);
        bool two = false;
        for (int round = 1; round <= kRounds && !two; ++round) {
          title = round < kRounds ? Fitted(c, xLabel, labelFont, full * (kRounds - round) / kRounds, buf)
                                  : Label{xLabel.text, 0};
          two = count(title) >= 2;
        }
        if (!two && count(title, true) < 2) title = Fitted(c, xLabel, labelFont, room, buf);
      }
    }
    wx = title.length > 0 ? Measure(c, title.text, title.length, labelFont, true) : 0;
  }
  const double titleWidth = titleBeside && title.length > 0 ? LabelWidth(c, title.text, title.length, labelFont) : -1;
  if (c.record) c.record->reserve[0] = wx;
  if (!XAxisMarks(c, &r, !c.record, labels, titleWidth, wx, format, formatLength, XRowText, &r)) return;
  if (titleBeside && title.length > 0) {
    Text(c, TVTextRole::kXTitle, title.text, title.length, kTVAlignRight | kTVAlignTop, labelFont, x1,
         y1 + 0.15 * s->charHeight);
    if (c.xRow) NoteXRow(c, x1 - LabelWidth(c, title.text, title.length, labelFont), x1);
  }
}

// Where a y axis' factor stands in its line above the plot: x, its anchor (its left end on the main axis, its right
// end on the alternate one), and whether it reaches over the labels' column, whose labels then keep below its line.
struct FactorPlace {
  double x;
  bool overLabels;
};

// The least room between the factors of the two y axes in their line: a character, and at least 6 device pixels.
double FactorGap(const Ctx& c) {
  double sx = 1, sy = 1;
  if (c.cb->drawGetPixelSize) c.cb->drawGetPixelSize(&sx, &sy, c.user);
  const double pixel = std::isfinite(sx) && sx != 0 ? std::fabs(sx) : 1;
  return std::fmax(std::fabs(c.s->charWidth), 6 * pixel);
}

// The texts of a linear y axis' labels, fl + k*ls below limit (label units), set into texts: as usual where two
// of them fit the widest column the layout can give the axis (half the subplot's width less the right margin's
// character, a quarter with the alternate axis, less half a label width off the axis); else the first factor form
// two of whose labels fit it, its factor (written into factor, its length returned; its place into place)
// standing in a line above the plot's top end, which the top margin widens for while the plot keeps half the
// height. The factor stands on its axis' side of the plot, from the axis inwards, or where it is longer, moved
// out towards the subplot's edge, over the labels' column (whose labels then keep below its line); with both y
// axes shown each keeps to its own half of the plot, off the middle by half a gap (FactorGap), so that the two
// factors of one line never read as one. The choice depends on the subplot's size and margins alone, so
// measuring, counting and laying out agree.
int64_t YLabelForm(const Ctx& c, int pass, double fl, double ls, double lo, double limit, const TVFont_struct* font,
                   TVLabelRow* texts, char* factor, FactorPlace* place) {
  const TVScale* s = c.s;
  if (!c.cb->drawMeasureText || (texts->format && texts->formatLength > 0) || !(ls > 0)) return 0;
  const double width = std::fabs(s->outer[1] - s->outer[0]), cw = std::fabs(s->charWidth);
  const double most = s->altDisplayed ? 0.25 * width : 0.5 * width - std::fmin(std::fabs(s->margins[1]) * cw, cw);
  const double room = most - std::fabs(0.5 * s->labelWidth);
  const double fy = s->labelFactor[1], lh = s->labelHeight;
  char buf[kTVTickTextCapacity];
  double last = fl;
  // Labels that fit the column; under a factor over the column, those whose box keeps below the factor's line.
  auto fitting = [&](const TVLabelRow& row, bool belowLine) {
    int n = 0;
    for (int64_t k = 0; k < kMaxMarks && fl + k * ls < limit; ++k) {
      const double v = TVSnapTickZero(fl + k * ls, ls);
      last = v;
      if (belowLine && !((PixY(s, v / fy) - s->window[2]) / lh >= 0.35 - 1e-9)) continue;
      n += LabelWidth(c, buf, RowText(row, buf, v, TextStep(fl, ls)), font) <= room;
    }
    return n;
  };
  if (fitting(*texts, false) >= 2) return 0;
  const double above = 0.5 * std::fabs(s->outer[3] - s->outer[2]) - std::fabs(s->outer[3] - s->window[3]);
  if (above < 1.15 * std::fabs(lh)) return 0;
  const double x0 = s->window[0], x1 = s->window[1], middle = (x0 + x1) / 2;
  const double left = std::fmin(s->outer[0], s->outer[1]), right = std::fmax(s->outer[0], s->outer[1]);
  const double column = std::fabs(0.5 * s->labelWidth);
  const double half = s->altDisplayed ? 0.5 * FactorGap(c) : 0;
  LabelForm forms[3];
  const int n = FactorForms(fl, last, ls, lo, limit, forms);
  for (int i = 0; i < n; ++i) {
    TVLabelRow row = *texts;
    row.offset = forms[i].offset;
    row.scale = forms[i].scale;
    const int64_t length = FactorText(factor, forms[i]);
    const double w = LabelWidth(c, factor, length, font);
    FactorPlace at;
    if (pass == 0) {
      at.x = std::fmin(x0, (s->altDisplayed ? middle - half : right) - w);
      if (at.x < left) continue;
      at.overLabels = at.x < x0 - column;
    } else {
      at.x = std::fmax(x1, middle + half + w);
      if (at.x > right) continue;
      at.overLabels = at.x > x1 + column;
    }
    if (fitting(row, at.overLabels) < 2) continue;
    *texts = row;
    *place = at;
    return length;
  }
  return 0;
}

// Where a y axis title stands: beside the axis under the window's top edge, the labels below it; above that edge,
// in the corner of the top and side margins; or nowhere.
enum class YTitle { kBeside, kAbove, kNone };

// One pass of the y axis: 0 the main axis on the left, 1 the alternate axis on the right.
// The pass switches the scale's alternate flags; the caller restores them.
void DrawYAxisPass(const Ctx& c, TVScale* s, int pass, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                   const Label& label, const char* format, int64_t formatLength, YTitle place = YTitle::kBeside) {
  const int64_t opts = s->displayOptions;
  s->altSelected = s->altApplied = static_cast<uint8_t>(pass);
  const double x0 = s->window[0], x1 = s->window[1], y0 = s->window[2], y1 = s->window[3];
  double ylo, yhi;
  TVYRange(s, &ylo, &yhi);
  Ordered(&ylo, &yhi);
  const double offset = pass ? s->altOffset : s->yOffset;
  const double factor = pass ? s->altFactor : s->yFactor;
  const double af = std::fabs(factor);
  const bool dB = s->kind & (pass ? TV_KIND_DB_ALT : TV_KIND_DB_Y);
  const bool log = s->kind & (pass ? TV_KIND_LOG_ALT : TV_KIND_LOG_Y);
  const double fy = s->labelFactor[1];
  const bool left = !s->altDisplayed || pass == 0;
  const bool right = !s->altDisplayed || pass == 1;
  static const char kUnit[] = "[dB]";
  double h = 0, h0 = 0;
  if (c.lines) {
    h = c.lines->reserve[1 + pass];
  } else if (label.length > 0 || dB) {
    if (s->margins[4] <= 0 && place == YTitle::kBeside) {
      h = std::fabs(s->labelHeight) * 0.5 + Measure(c, label.text, label.length, labelFont, false);
    } else if (s->margins[4] <= 0 && dB) {
      h = std::fabs(s->labelHeight) * 0.5;  // the unit alone under the edge
    }
    h0 = place == YTitle::kBeside ? h : 0;
    if (dB) h += Measure(c, kUnit, 4, labelFont, false);
  }
  if (c.record) c.record->reserve[1 + pass] = h;
  const bool labels = (opts & TV_OPT_Y_LABELS) && (opts & TV_OPT_MARGIN) && !(opts & TV_OPT_Y_CUSTOM) &&
                      c.cb->drawText && !c.lines;
  const double labelX = pass ? x1 + 0.5 * s->labelWidth : x0 - 0.5 * s->labelWidth;
  const int32_t labelAlign = pass ? kTVAlignLeft : kTVAlignRight;
  char buf[kTVTickTextCapacity];
  if (dB) {
    if (!(yhi > 0)) return;
    const double D = 20 * std::log10(fy);
    const double g = factor * std::log(10.0) / 20;
    const double K = label.length > 0 && !IsBlank(label) ? 40 : 20;
    const double dBLimit = 20 * std::log10(yhi) - K * std::fabs(h / factor) / std::log(10.0);
    double ft, ts, ds, dst, fl, ls;
    if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, 20 * std::log10(ylo) + D, 20 * std::log10(yhi) + D,
                        dBLimit + D, s->tickSpacing / std::fabs(g), 2 * std::fabs(s->labelHeight / g))) {
      return;
    }
    const double top = std::log(yhi * fy);
    for (int64_t k = 0; k < kMaxMarks && (ft + k * ts) * kLn10Over20 < top; ++k) {
      const double t = ft + k * ts;
      YTick(c, offset + factor * (t * kLn10Over20 - std::log(fy)), s->minorTickLength, left, right);
    }
    for (int64_t k = 0; k < kMaxMarks && (ds + k * dst) * kLn10Over20 < top; ++k) {
      const double t = ds + k * dst;
      YTick(c, offset + factor * (t * kLn10Over20 - std::log(fy)), s->majorTickLength, left, right);
    }
    if (labels) {
      for (int64_t k = 0; k < kMaxMarks && fl + k * ls < dBLimit + D; ++k) {
        const double v = TVSnapTickZero(fl + k * ls, ls);
        const int64_t length = TVTickNumberText(buf, v, TextStep(fl, ls), 1, format, formatLength);
        YTickLabel(c, buf, length, labelAlign, tickFont, labelX, offset + (v - D) * g);
      }
    }
  } else {
    double linearAf = af;  // pixels per data unit of the linear labelling
    bool linear = !log;
    if (log) {
      double base;
      const double *minor, *major, *labelSeq;
      CalcLogTicks(&base, &minor, &major, &labelSeq, ylo * fy, yhi * fy, std::exp(s->tickSpacing / af),
                   std::exp(2 * std::fabs(s->labelHeight / factor)));
      if (!(base > 0)) return;
      const double yLimit = yhi * std::exp(-h / af);
      if (TVLogAxisAsLinear(base, ylo * fy, yLimit * fy)) {
        linear = true;
        linearAf = std::fabs(PixY(s, yhi) - PixY(s, ylo)) / (yhi - ylo);
      } else {
        LogMarks m = {s, true, fy, ylo, yhi};
        WalkLog(m, base, minor, yhi * fy, [&](double p, double) { YTick(c, p, s->minorTickLength, left, right); });
        WalkLog(m, base, major, yhi * fy, [&](double p, double) { YTick(c, p, s->majorTickLength, left, right); });
        if (labels) {
          m.hi = yLimit;
          // Where the sequence the label spacing chose gives fewer than two labels, the first finer one that
          // gives two, its labels kept 1.2 label heights apart.
          const double lh = std::fabs(s->labelHeight);
          TVLabelRowFilter filter = {-INFINITY, INFINITY, 0.2 * lh};
          const double* seq = labelSeq;
          auto count = [&](const double* q) {
            TVLabelRowFilter f = filter;
            int64_t n = 0;
            WalkLog(m, base, q, yLimit * fy, [&](double p, double) { n += f.Take(p, lh) ? 1 : 0; });
            return n;
          };
          bool spaced = false;
          if (count(seq) < 2) {
            for (const double* finer = FinerLogLabels(seq); finer; finer = FinerLogLabels(finer)) {
              if (count(finer) >= 2) {
                seq = finer;
                spaced = true;
                break;
              }
            }
          }
          WalkLog(m, base, seq, yLimit * fy, [&](double p, double v) {
            if (spaced && !filter.Take(p, lh)) return;
            YTickLabel(c, buf, TVTickNumberText(buf, v, 0, 3, format, formatLength), labelAlign, tickFont, labelX,
                       p);
          });
        }
      }
    }
    if (linear) {
      const double yLimit = yhi - std::fabs(h) / linearAf;
      double ft, ts, ds, dst, fl, ls;
      if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, ylo * fy, yhi * fy, yLimit * fy,
                          s->tickSpacing / linearAf * fy, 2 * std::fabs(s->labelHeight) / linearAf * fy)) {
        return;
      }
      for (int64_t k = 0; k < kMaxMarks && ft + k * ts < yhi * fy; ++k) {
        YTick(c, PixY(s, (ft + k * ts) / fy), s->minorTickLength, left, right);
      }
      for (int64_t k = 0; k < kMaxMarks && ds + k * dst < yhi * fy; ++k) {
        YTick(c, PixY(s, (ds + k * dst) / fy), s->majorTickLength, left, right);
      }
      if (labels) {
        TVFitLabelColumn(ylo * fy, yhi * fy, yLimit * fy, s->tickSpacing / linearAf * fy,
                         2 * std::fabs(s->labelHeight) / linearAf * fy, s->labelHeight / linearAf * fy, &fl, &ls);
        TVLabelRow texts = {nullptr, nullptr, nullptr, 1, format, formatLength, 0, 0, 0};
        char factor[kFactorTextCapacity];
        FactorPlace at = {pass ? x1 : x0, false};
        const int64_t factorLength =
            YLabelForm(c, pass, fl, ls, ylo * fy, yLimit * fy, tickFont, &texts, factor, &at);
        for (int64_t k = 0; k < kMaxMarks && fl + k * ls < yLimit * fy; ++k) {
          const double v = TVSnapTickZero(fl + k * ls, ls);
          const double p = PixY(s, v / fy);
          if (at.overLabels && !((p - y0) / s->labelHeight >= 0.35 - 1e-9)) continue;  // below the factor's line
          const int64_t length = RowText(texts, buf, v, TextStep(fl, ls));
          YTickLabel(c, buf, length, labelAlign, tickFont, labelX, p);
        }
        if (factorLength > 0 && c.widest) c.widest[4 + pass] = LabelWidth(c, factor, factorLength, tickFont);
        if (factorLength > 0 && !c.widest && !c.count) {
          // Above the plot's top end, where its form placed it.
          const int32_t align = kTVAlignBottom | (pass ? kTVAlignRight : kTVAlignLeft);
          Text(c, pass ? TVTextRole::kAltFactor : TVTextRole::kYFactor, factor, factorLength, align, tickFont, at.x,
               y0 - 0.15 * s->labelHeight);
        }
      }
    }
  }
  if (label.length > 0 && c.cb->drawText && (opts & TV_OPT_MARGIN) && c.widest) {
    // The title (or with a centred title the dB unit alone) stands half a character off the axis: it is taken
    // as a tick label as wide as it reaches from half a label width off the axis.
    double w = dB ? LabelWidth(c, kUnit, 4, labelFont) : 0;
    if (s->margins[4] <= 0 && place != YTitle::kNone) {
      w = std::fmax(w, LabelWidth(c, label.text, label.length, labelFont));
    }
    if (w > 0) {
      w += 0.5 * (std::fabs(s->charWidth) - std::fabs(s->labelWidth));
      c.widest[2 + pass] = std::fmax(c.widest[2 + pass], w);
    }
  } else if (label.length > 0 && c.cb->drawText && (opts & TV_OPT_MARGIN) && !c.count && !c.lines) {
    // The title reaches away from the axis, shortened to end at the subplot's outer edge.
    const double x = pass ? x1 + 0.5 * s->charWidth : x0 - 0.5 * s->charWidth;
    const double room = pass ? std::fmax(s->outer[0], s->outer[1]) - x : x - std::fmin(s->outer[0], s->outer[1]);
    const int32_t align = kTVAlignTop | (pass ? kTVAlignLeft : kTVAlignRight);
    char buf[kTVFitTextCapacity], unitBuf[kTVFitTextCapacity];
    const Label unit = dB ? Fitted(c, Label{kUnit, 4}, labelFont, room, unitBuf) : Label{kUnit, 0};
    const TVTextRole role = pass ? TVTextRole::kAltTitle : TVTextRole::kYTitle;
    if (s->margins[4] > 0) {
      if (unit.length > 0) Text(c, role, unit.text, unit.length, align, labelFont, x, y0);
    } else {
      const Label title = place == YTitle::kNone ? Label{label.text, 0} : Fitted(c, label, labelFont, room, buf);
      if (title.length > 0 && place == YTitle::kAbove) {
        const int32_t above = kTVAlignBottom | (pass ? kTVAlignLeft : kTVAlignRight);
        Text(c, role, title.text, title.length, above, labelFont, x, y0 - 0.5 * s->labelHeight);
      } else if (title.length > 0) {
        Text(c, role, title.text, title.length, align, labelFont, x, y0);
      }
      if (unit.length > 0) {
        Text(c, role, unit.text, unit.length, align, labelFont, x, IsBlank(label) ? y0 : y0 + h0 * Sign(y1 - y0));
      }
    }
  }
}

// Tick labels come first: a y axis title that leaves its axis fewer than two labels, where two stand without it,
// goes above the window's top edge when the top margin holds it beside the main axis, else it is left out.
YTitle PlaceYTitle(const Ctx& c, TVScale* s, int pass, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                   const Label& label, const char* format, int64_t formatLength) {
  if (c.record && c.record->noTitle[1 + pass] && s->margins[4] <= 0) return YTitle::kNone;
  if (label.length == 0 || IsBlank(label) || s->margins[4] > 0 || !c.cb->drawMeasureText || c.lines) {
    return YTitle::kBeside;
  }
  int64_t n = 0;
  Ctx counting = c;
  counting.widest = nullptr;
  counting.xRow = nullptr;
  counting.record = nullptr;
  counting.count = &n;
  DrawYAxisPass(counting, s, pass, tickFont, labelFont, label, format, formatLength, YTitle::kBeside);
  if (n >= 2) return YTitle::kBeside;
  n = 0;
  DrawYAxisPass(counting, s, pass, tickFont, labelFont, label, format, formatLength, YTitle::kNone);
  if (n < 2) return YTitle::kNone;  // no axis title without two labels
  const double above = std::fabs(s->window[2] - s->outer[2]) - 0.5 * std::fabs(s->labelHeight);
  if (pass == 0 && Measure(c, label.text, label.length, labelFont, false) <= above) return YTitle::kAbove;
  return YTitle::kNone;
}

void DrawPolarLabels(const Ctx& c, const TVFont_struct* tickFont) {
  const TVScale* s = c.s;
  const int64_t opts = s->displayOptions;
  if (c.lines) return;
  if (tickFont && c.cb->drawSetFont && !c.widest && !c.record) {
    c.cb->drawSetFont(tickFont->name, tickFont->flags, &tickFont->color, c.user, tickFont->size);
  }
  if (!c.cb->drawText) return;
  double xlo, xhi, ylo, yhi;
  TVXRange(s, &xlo, &xhi);
  TVYRange(s, &ylo, &yhi);
  const double fx = s->labelFactor[0], fy = s->labelFactor[1];
  const bool margin = opts & TV_OPT_MARGIN;
  char buf[kTVTickTextCapacity];
  double ft, ts, ds, dst, fl, ls;
  if ((opts & TV_OPT_X_LABELS) && margin && xlo * xhi < 0 && (xhi > yhi || ylo * yhi > 0)) {
    if (c.widest) return;  // no y labels then
    XRow r = {&c, tickFont, fx, s->window[3] + 0.15 * s->labelHeight};
    LinearXLabels(&r, XLabelRow(c, r, 3, nullptr, 0, -1), 0, xhi, xhi, std::fabs(s->xFactor));
    return;
  }
  if ((opts & TV_OPT_Y_LABELS) && margin && ylo * yhi < 0) {
    const double af = std::fabs(s->yFactor);
    if (TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, 0, yhi * fy, yhi * fy, s->tickSpacing / af * fy,
                       2 * std::fabs(s->labelHeight / s->yFactor) * fy)) {
      for (int64_t k = 0; k < kMaxMarks && fl + k * ls < yhi * fy; ++k) {
        const double v = TVSnapTickZero(fl + k * ls, ls);
        YTickLabel(c, buf, TVTickNumberText(buf, v, TextStep(fl, ls), 1, nullptr, 0), kTVAlignRight, tickFont,
                   s->window[0] - 0.5 * s->labelWidth, PixY(s, v / fy));
      }
    }
  }
}

Label GetLabel(const TVScale* s, int which) {
  Label l[3];
  TVGetScaleLabels(s, &l[0].text, &l[0].length, &l[1].text, &l[1].length, &l[2].text, &l[2].length);
  return l[which];
}

}  // namespace

namespace {

// The frame, ticks and texts of a 2-D axis box as c asks: all drawn at once, the texts laid out into a record,
// or the lines alone.
void AxisBox(Ctx& c, const TVFont_struct* tickFont, const TVFont_struct* labelFont, const char* const formats[3],
          const int64_t formatLengths[3]) {
  TVScale* s = const_cast<TVScale*>(c.s);
  const TVPlotCallbacks* callbacks = c.cb;
  void* user = c.user;
  const TVStyle_struct* frameStyle = c.style;
  Ctx::Extent xRow = {false, 0, 0};
  if (callbacks->drawMeasureText) c.xRow = &xRow;
  const int64_t opts = s->displayOptions;
  const double x0 = s->window[0], x1 = s->window[1], y0 = s->window[2], y1 = s->window[3];
  if (c.record) {
    // An automatic axis' title stands only beside two of its labels.
    const bool margin = opts & TV_OPT_MARGIN;
    c.record->autoLabels[0] = !s->polar && margin && (opts & TV_OPT_X_TICKS) && (opts & TV_OPT_X_LABELS) &&
                              !(opts & TV_OPT_X_CUSTOM);
    c.record->autoLabels[1] = !s->polar && margin && (opts & TV_OPT_Y_TICKS) && (opts & TV_OPT_Y_LABELS) &&
                              !(opts & TV_OPT_Y_CUSTOM);
    c.record->autoLabels[2] = c.record->autoLabels[1] && s->altDisplayed;
  } else if ((opts & TV_OPT_H_EDGES) && (opts & TV_OPT_V_EDGES)) {
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y1, y1, y0, y0, y1};
    callbacks->drawLines(x, y, 5, frameStyle, user);
  } else if (opts & TV_OPT_H_EDGES) {
    Segment(callbacks, user, frameStyle, x0, y1, x1, y1);
    Segment(callbacks, user, frameStyle, x0, y0, x1, y0);
  } else if (opts & TV_OPT_V_EDGES) {
    Segment(callbacks, user, frameStyle, x0, y0, x0, y1);
    Segment(callbacks, user, frameStyle, x1, y0, x1, y1);
  }
  if (s->polar) {
    DrawPolarLabels(c, tickFont);
    return;
  }
  const uint8_t selected = s->altSelected, applied = s->altApplied;
  const Label xLabel = GetLabel(s, 0), yLabel = GetLabel(s, 1), zLabel = GetLabel(s, 2);
  auto format = [&](int i) { return formats ? formats[i] : nullptr; };
  auto formatLength = [&](int i) { return formats && formatLengths ? formatLengths[i] : 0; };
  const bool xAxis = (opts & TV_OPT_X_TICKS) && !(opts & TV_OPT_X_CUSTOM);
  // Laid out into a record, the y labels come first: the x labels keep clear of those reaching down to them.
  if (xAxis && !c.record) DrawXAxis(c, tickFont, labelFont, xLabel, format(0), formatLength(0));
  if ((opts & TV_OPT_Y_TICKS) && !(opts & TV_OPT_Y_CUSTOM)) {
    const YTitle place = PlaceYTitle(c, s, 0, tickFont, labelFont, yLabel, format(1), formatLength(1));
    DrawYAxisPass(c, s, 0, tickFont, labelFont, yLabel, format(1), formatLength(1), place);
    if (s->altDisplayed) {
      const YTitle alt = PlaceYTitle(c, s, 1, tickFont, labelFont, zLabel, format(1), formatLength(1));
      DrawYAxisPass(c, s, 1, tickFont, labelFont, zLabel, format(1), formatLength(1), alt);
    }
  }
  if (xAxis && c.record) DrawXAxis(c, tickFont, labelFont, xLabel, format(0), formatLength(0));
  s->altSelected = selected;
  s->altApplied = applied;
  if ((opts & TV_OPT_MARGIN) && callbacks->drawText && !c.lines) {
    // Centred titles, shortened to the subplot's outer window.
    const double lo = std::fmin(s->outer[0], s->outer[1]), hi = std::fmax(s->outer[0], s->outer[1]);
    char buf[kTVFitTextCapacity];
    if ((opts & TV_OPT_X_LABELS) && s->margins[5] > 0) {
      const double xc = (x0 + x1) / 2;
      const Label t = Fitted(c, xLabel, labelFont, 2 * std::fmin(xc - lo, hi - xc), buf);
      const double y = y1 + (s->margins[3] + 0.15) * s->charHeight;
      if (t.length > 0) Text(c, TVTextRole::kXTitle, t.text, t.length, kTVAlignTop, labelFont, xc, y);
    }
    if (s->margins[4] > 0 && (opts & TV_OPT_Y_LABELS)) {
      const double dx = (s->margins[0] + 0.5) * s->charWidth;
      const Label y = Fitted(c, yLabel, labelFont, x0 - dx - lo, buf);
      if (y.length > 0) Text(c, TVTextRole::kYTitle, y.text, y.length, kTVAlignRight, labelFont, x0 - dx, (y0 + y1) / 2);
      const Label z = s->altDisplayed ? Fitted(c, zLabel, labelFont, hi - x1 - dx, buf) : Label{zLabel.text, 0};
      if (z.length > 0) Text(c, TVTextRole::kAltTitle, z.text, z.length, kTVAlignLeft, labelFont, x1 + dx, (y0 + y1) / 2);
    }
  }
}

}  // namespace

void TVDrawAxis(TVScale* scale, const TVStyle_struct* frameStyle, const TVFont_struct* tickFont,
                const TVFont_struct* labelFont, const char* const formats[3], const int64_t formatLengths[3],
                void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks || !callbacks->drawLines || !frameStyle) return;
  Ctx c = {scale, callbacks, user, frameStyle, scratch, scratchSize, (scale->displayOptions & TV_OPT_MATH) != 0,
           nullptr};
  AxisBox(c, tickFont, labelFont, formats, formatLengths);
}

void TVDrawAxisLines(TVScale* scale, const TVStyle_struct* frameStyle, const char* const formats[3],
                     const int64_t formatLengths[3], const TVSubplotLayout* layout, const TVPlotCallbacks* callbacks,
                     void* user) {
  if (!scale || !callbacks || !callbacks->drawLines || !frameStyle || !layout) return;
  Ctx c = {scale, callbacks, user, frameStyle, nullptr, 0, (scale->displayOptions & TV_OPT_MATH) != 0, nullptr};
  c.lines = layout;
  AxisBox(c, nullptr, nullptr, formats, formatLengths);
}

void TVLayOutAxisTexts(TVScale* scale, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                       const char* const formats[3], const int64_t formatLengths[3], void* scratch,
                       int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, TVSubplotLayout* layout) {
  if (!scale || !callbacks || !callbacks->drawLines || !layout) return;
  Ctx c = {scale, callbacks, user, nullptr, scratch, scratchSize, (scale->displayOptions & TV_OPT_MATH) != 0,
           nullptr};
  c.record = layout;
  AxisBox(c, tickFont, labelFont, formats, formatLengths);
}

void TVWidestYTickLabels(TVScale* scale, const TVFont_struct* tickFont, const TVFont_struct* labelFont,
                         const char* const formats[3], const int64_t formatLengths[3], void* scratch,
                         int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, double widest[7]) {
  for (int i = 0; i < 7; ++i) widest[i] = 0;
  if (!scale || !callbacks || !callbacks->drawLines || !callbacks->drawMeasureText) return;
  TVScale* s = scale;
  Ctx c = {s, callbacks, user, nullptr, scratch, scratchSize, (s->displayOptions & TV_OPT_MATH) != 0, widest};
  if (s->polar) {
    DrawPolarLabels(c, tickFont);
    return;
  }
  const int64_t opts = s->displayOptions;
  if ((opts & TV_OPT_X_TICKS) && (opts & TV_OPT_X_LABELS) && (opts & TV_OPT_MARGIN) && !(opts & TV_OPT_X_CUSTOM) &&
      callbacks->drawText) {
    // Whether the x labels are read with a factor, on the whole row.
    XRow r = {&c, tickFont, s->labelFactor[0], s->window[3] + 0.15 * s->labelHeight};
    c.xFactor = &widest[6];
    XAxisMarks(c, &r, false, true, -1, 0, formats ? formats[0] : nullptr,
               formats && formatLengths ? formatLengths[0] : 0, [](double, const char*, int64_t, double, void*) {},
               &r);
    c.xFactor = nullptr;
  }
  if (!(opts & TV_OPT_Y_TICKS) || (opts & TV_OPT_Y_CUSTOM)) return;
  const uint8_t selected = s->altSelected, applied = s->altApplied;
  const char* format = formats ? formats[1] : nullptr;
  const int64_t formatLength = formats && formatLengths ? formatLengths[1] : 0;
  for (int pass = 0; pass < (s->altDisplayed ? 2 : 1); ++pass) {
    const Label label = GetLabel(s, 1 + pass);
    const YTitle place = PlaceYTitle(c, s, pass, tickFont, labelFont, label, format, formatLength);
    DrawYAxisPass(c, s, pass, tickFont, labelFont, label, format, formatLength, place);
  }
  s->altSelected = selected;
  s->altApplied = applied;
}

void TVDrawCustomTicks(const TVScale* scale, const TVStyle_struct* frameStyle, const TVFont_struct* /*tickFont*/,
                       const TVFont_struct* labelFont, int64_t axis, int64_t count, const double* positions,
                       int64_t minorCount, const double* minorPositions, int64_t textLength, const char* text,
                       void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user,
                       TVSubplotLayout* record, const TVSubplotLayout* lines) {
  if (!scale || !callbacks || !callbacks->drawLines || (!frameStyle && !record)) return;
  const TVScale* s = scale;
  Ctx c = {s, callbacks, user, frameStyle, scratch, scratchSize, (s->displayOptions & TV_OPT_MATH) != 0, nullptr};
  c.record = record;
  c.lines = lines;
  const bool yAxis = axis == 1;
  const Label label = GetLabel(s, yAxis ? (s->altApplied ? 2 : 1) : 0);
  const bool dB = yAxis && (s->kind & (s->altApplied ? TV_KIND_DB_ALT : TV_KIND_DB_Y));
  const double x0 = s->window[0], x1 = s->window[1], y0 = s->window[2], y1 = s->window[3];
  const double outerLo = std::fmin(s->outer[0], s->outer[1]), outerHi = std::fmax(s->outer[0], s->outer[1]);
  static const char kUnit[] = "[dB]";
  double f = 0, g = 0;
  if (!lines && ((label.length > 0 && s->margins[yAxis ? 4 : 5] <= 0) || dB)) {
    f = Measure(c, label.text, label.length, labelFont, !yAxis);
    if (yAxis) {
      f += std::fabs(s->labelHeight) * 0.5;
      g = dB && !IsBlank(label) ? f + Measure(c, kUnit, 4, labelFont, false) : f;
    } else {
      f += s->labelWidth;
      g = f;
    }
  }
  double lo, hi;
  if (yAxis) TVYRange(s, &lo, &hi);
  else TVXRange(s, &lo, &hi);
  Ordered(&lo, &hi);
  const bool first = !(s->altDisplayed && s->altApplied);
  const bool second = !(s->altDisplayed && !s->altApplied);
  const bool labels = (s->displayOptions & TV_OPT_MARGIN) && callbacks->drawText && !lines;
  const char* line = text;
  const char* end = text ? text + (textLength > 0 ? textLength : 0) : text;
  for (int pass = 0; pass < 2; ++pass) {
    const int64_t n = pass ? count : minorCount;
    const double* v = pass ? positions : minorPositions;
    const double length = pass ? s->majorTickLength : s->minorTickLength;
    for (int64_t i = 0; v && i < n; ++i) {
      const bool inside = v[i] > lo && v[i] < hi;
      const double p = yAxis ? PixY(s, v[i]) : PixX(s, v[i]);
      if (inside && !record) {
        if (yAxis) {
          YTick(c, p, length, first, second);
        } else {
          const double m = y1 < y0 ? length : -length;
          if (first) Segment(callbacks, user, frameStyle, p, y1, p, y1 + m);
          if (second) Segment(callbacks, user, frameStyle, p, y0, p, y0 - m);
        }
      }
      if (!pass || !text) continue;
      if (line >= end) line = text;
      const char* stop = line;
      while (stop < end && *stop != '\n') ++stop;
      const char* labelText = line;
      const int64_t labelLength = stop - line;
      line = stop < end ? stop + 1 : end;
      if (!inside || !labels) continue;
      // A label reaching past the subplot's outer window is left out, never cut. Laid out, it is measured once for
      // both its room and its box.
      double boxWidth = 0, boxHeight = 0;
      if (record) {
        TVMeasureTextBox(labelText, labelLength, s, labelFont, scratch, scratchSize, callbacks, user, &boxWidth,
                         &boxHeight);
      }
      const double w = !callbacks->drawMeasureText ? 0
                       : record                    ? boxWidth
                                                   : LabelWidth(c, labelText, labelLength, labelFont);
      auto put = [&](TVTextRole role, int32_t align, double x, double y) {
        if (!record) {
          Text(c, role, labelText, labelLength, align, labelFont, x, y);
          return;
        }
        TVAddLaidText(record, role, labelText, labelLength, align, labelFont, c.math,
                      !IsMarkup(c, labelText, labelLength), x, y, boxWidth, boxHeight);
      };
      if (!yAxis) {
        if ((g == 0 || p < x1 - 2 * g) && p - w / 2 >= outerLo && p + w / 2 <= outerHi) {
          put(TVTextRole::kXTick, kTVAlignTop, p, y1 + 0.15 * s->labelHeight);
        }
      } else {
        const bool room = g == 0 || (callbacks->yAxisUp ? p <= y0 - g - 0.5 * s->labelHeight
                                                         : p >= y0 + g + 0.5 * s->labelHeight);
        if (!room) continue;
        // Nor into the line of x labels and title.
        const double lh = s->labelHeight;
        if ((s->displayOptions & TV_OPT_X_LABELS) && (p + 0.5 * lh - (y1 + 0.15 * lh)) * Sign(lh) > 0) continue;
        const double xa = x1 + 0.5 * s->labelWidth, xb = x0 - 0.5 * s->labelWidth;
        if (s->altApplied) {
          if (w <= outerHi - xa) put(TVTextRole::kAltTick, kTVAlignLeft, xa, p);
        } else {
          if (w <= xb - outerLo) put(TVTextRole::kYTick, kTVAlignRight, xb, p);
        }
      }
    }
  }
  if (!labels || label.length == 0) return;
  // Titles are shortened to end at the subplot's outer edge.
  char buf[kTVFitTextCapacity], unitBuf[kTVFitTextCapacity];
  if (!yAxis) {
    if (s->margins[5] <= 0) {
      const Label t = Fitted(c, label, labelFont, x1 - outerLo, buf);
      const double y = y1 + 0.15 * s->labelHeight;
      if (t.length > 0) Text(c, TVTextRole::kXTitle, t.text, t.length, kTVAlignRight | kTVAlignTop, labelFont, x1, y);
    }
    return;
  }
  if (s->margins[4] > 0) return;
  const double x = s->altApplied ? x1 + 0.5 * s->labelWidth : x0 - 0.5 * s->labelWidth;
  const double room = s->altApplied ? outerHi - x : x - outerLo;
  const int32_t align = kTVAlignTop | (s->altApplied ? kTVAlignLeft : kTVAlignRight);
  const TVTextRole role = s->altApplied ? TVTextRole::kAltTitle : TVTextRole::kYTitle;
  const Label t = Fitted(c, label, labelFont, room, buf);
  if (t.length > 0) Text(c, role, t.text, t.length, align, labelFont, x, y0);
  const Label unit = dB ? Fitted(c, Label{kUnit, 4}, labelFont, room, unitBuf) : Label{kUnit, 0};
  const double unitY = IsBlank(label) ? y0 : y0 + f * Sign(y1 - y0);
  if (unit.length > 0) Text(c, role, unit.text, unit.length, align, labelFont, x, unitY);
}

namespace {

struct GridLines {
  const TVScale* s;
  const TVPlotCallbacks* cb;
  void* user;
  const TVStyle_struct* style;
  bool vertical;
  double factor;
  double lo, hi;
};

void GridLine(const GridLines& g, double p) {
  const double* w = g.s->window;
  if (g.vertical) Segment(g.cb, g.user, g.style, p, w[3], p, w[2]);
  else Segment(g.cb, g.user, g.style, w[0], p, w[1], p);
}

void GridLogMark(double v, void* context) {
  const GridLines& g = *static_cast<GridLines*>(context);
  const double data = v / g.factor;
  if (data < g.lo || data > g.hi) return;
  GridLine(g, g.vertical ? PixX(g.s, data) : PixY(g.s, data));
}

// Grid lines at the minor ticks of a 2-D axis of af pixels per data unit; a logarithmic axis too narrow for its
// labels has the ticks of the linear one.
void AxisGridLines(GridLines* g, bool log, double af) {
  const TVScale* s = g->s;
  const double f = g->factor, lo = g->lo, hi = g->hi;
  auto pixel = [&](double v) { return g->vertical ? PixX(s, v) : PixY(s, v); };
  if (log) {
    double base;
    const double *minor, *major, *labels;
    const double tickRatio = std::exp(s->tickSpacing / af);
    CalcLogTicks(&base, &minor, &major, &labels, lo * f, hi * f, tickRatio, tickRatio);
    if (!(base > 0) || !TVLogAxisAsLinear(base, lo * f, hi * f)) {
      TVWalkLogSequence(base, minor, hi * f, GridLogMark, g);
      return;
    }
    af = std::fabs(pixel(hi) - pixel(lo)) / (hi - lo);
  }
  double ft, ts, ds, dst;
  if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, nullptr, nullptr, lo * f, hi * f, hi * f, s->tickSpacing / af * f, 0)) {
    return;
  }
  for (int64_t k = 0; k < kMaxMarks && ft + k * ts < hi * f; ++k) GridLine(*g, pixel((ft + k * ts) / f));
}

void PolarGrid(TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user) {
  const int64_t opts = s->displayOptions;
  double xlo, xhi, ylo, yhi;
  TVXRange(s, &xlo, &xhi);
  TVYRange(s, &ylo, &yhi);
  if ((opts & TV_OPT_X_GRID) && !(s->kind & 0x1b)) {
    for (int i = 0; i < 12; ++i) {
      const double a = i * 0.2617993877991494;
      const double cs = std::cos(a), sn = std::sin(a);
      double x[2], y[2];
      if (std::fabs(sn) > std::fabs(cs)) {
        x[0] = xlo;
        x[1] = xhi;
        y[0] = xlo * sn / cs;
        y[1] = xhi * sn / cs;
        if (std::fabs(cs) < 1e-12) {  // vertical: span the y range instead
          x[0] = x[1] = 0;
          y[0] = ylo;
          y[1] = yhi;
        }
      } else {
        y[0] = ylo;
        y[1] = yhi;
        x[0] = ylo * cs / sn;
        x[1] = yhi * cs / sn;
        if (std::fabs(sn) < 1e-12) {
          y[0] = y[1] = 0;
          x[0] = xlo;
          x[1] = xhi;
        }
      }
      double px[2], py[2];
      TVApplyScale(s, x, y, nullptr, 2, px, py, nullptr);
      cb->drawLines(px, py, 2, style, user);
    }
  }
  if ((opts & TV_OPT_Y_GRID) && cb->drawEllipse) {
    const double fx = s->labelFactor[0], fy = s->labelFactor[1];
    const double R = std::sqrt(std::fmax(xlo * xlo, xhi * xhi) + std::fmax(ylo * ylo, yhi * yhi));
    const double af = std::fabs(s->xFactor);
    double ft, ts, ds, dst, fl, ls;
    if (!TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, 0, R, 0, s->tickSpacing / af * fy,
                        6 * s->labelWidth / af * fy)) {
      return;
    }
    double origin[2] = {0, 0}, po[2];
    TVApplyScale(s, &origin[0], &origin[1], nullptr, 1, &po[0], &po[1], nullptr);
    for (int64_t k = 1; k < kMaxMarks && k * ts < R * fx; ++k) {
      const double r = k * ts / fy;
      double rx = 0, ry = 0;
      TVApplyDiffScale(s, &r, &r, nullptr, 1, &rx, &ry);
      cb->drawEllipse(style, user, po[0], po[1], std::fabs(rx), std::fabs(ry));
    }
  }
}

}  // namespace

void TVDrawXYGrid(TVScale* scale, const TVStyle_struct* gridStyle, const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks || !callbacks->drawLines || !gridStyle) return;
  TVScale* s = scale;
  const int64_t opts = s->displayOptions;
  const bool xGrid = (opts & TV_OPT_X_GRID) && !(opts & TV_OPT_X_CUSTOM);
  const bool yGrid = (opts & TV_OPT_Y_GRID) && !(opts & TV_OPT_Y_CUSTOM);
  if (!xGrid && !(opts & TV_OPT_Y_GRID) && !(opts & TV_OPT_Y_CUSTOM)) return;
  const uint8_t selected = s->altSelected;
  s->altSelected = 0;
  if (s->polar) {
    PolarGrid(s, gridStyle, callbacks, user);
    s->altSelected = selected;
    return;
  }
  if (xGrid) {
    double xlo, xhi;
    TVXRange(s, &xlo, &xhi);
    Ordered(&xlo, &xhi);
    const double fx = s->labelFactor[0], af = std::fabs(s->xFactor);
    GridLines g = {s, callbacks, user, gridStyle, true, fx, xlo, xhi};
    AxisGridLines(&g, s->kind & (TV_KIND_LOG_X | TV_KIND_DB_X), af);
  }
  if (yGrid) {
    double ylo, yhi;
    TVYRange(s, &ylo, &yhi);
    Ordered(&ylo, &yhi);
    const double fy = s->labelFactor[1], factor = s->yFactor, af = std::fabs(factor);
    GridLines g = {s, callbacks, user, gridStyle, false, fy, ylo, yhi};
    if (s->kind & TV_KIND_DB_Y) {
      if (yhi > 0) {
        const double D = 20 * std::log10(fy);
        const double gdB = factor * std::log(10.0) / 20;
        double ft, ts, ds, dst, fl, ls;
        if (TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, 20 * std::log10(ylo) + D, 20 * std::log10(yhi) + D,
                           20 * std::log10(yhi) + D, s->tickSpacing / std::fabs(gdB),
                           2 * std::fabs(s->labelHeight / gdB))) {
          for (int64_t k = 0; k < kMaxMarks && (ft + k * ts) * kLn10Over20 < std::log(yhi * fy); ++k) {
            GridLine(g, s->yOffset + factor * ((ft + k * ts) * kLn10Over20 - std::log(fy)));
          }
        }
      }
    } else {
      AxisGridLines(&g, s->kind & TV_KIND_LOG_Y, af);
    }
  }
  s->altSelected = selected;
}

void TVDrawCustomGrid(const TVScale* scale, const TVStyle_struct* gridStyle, int64_t axis, int64_t count,
                      const double* positions, const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks || !callbacks->drawLines || !gridStyle || !positions) return;
  const TVScale* s = scale;
  const int64_t need = axis == 0 ? TV_OPT_X_GRID : axis == 1 ? TV_OPT_Y_GRID : TV_OPT_Z_GRID;
  if (!(s->displayOptions & need)) return;
  if (s->altDisplayed && s->altApplied) return;
  double lo, hi;
  if (axis == 0) TVXRange(s, &lo, &hi);
  else TVYRange(s, &lo, &hi);
  Ordered(&lo, &hi);
  const GridLines g = {s, callbacks, user, gridStyle, axis == 0, 1, lo, hi};
  for (int64_t i = 0; i < count; ++i) {
    if (positions[i] > lo && positions[i] < hi) GridLine(g, axis == 0 ? PixX(s, positions[i]) : PixY(s, positions[i]));
  }
}

void TVDrawPolarFrame(const TVScale* scale, const TVStyle_struct* gridStyle, const TVPlotCallbacks* callbacks,
                      void* user) {
  if (!scale || !scale->polar || !callbacks || !gridStyle) return;
  const TVScale* s = scale;
  const int64_t opts = s->displayOptions;
  double xlo, xhi, ylo, yhi;
  TVXRange(s, &xlo, &xhi);
  TVYRange(s, &ylo, &yhi);
  double po[2];
  const double zero = 0;
  TVApplyScale(s, &zero, &zero, nullptr, 1, &po[0], &po[1], nullptr);
  if ((opts & TV_OPT_X_TICKS) && callbacks->drawLines) {
    Segment(callbacks, user, gridStyle, s->window[0], po[1], s->window[1], po[1]);
    Segment(callbacks, user, gridStyle, po[0], s->window[3], po[0], s->window[2]);
  }
  if ((opts & TV_OPT_Y_TICKS) && !(opts & TV_OPT_Y_GRID) && callbacks->drawEllipse) {
    const double fy = s->labelFactor[1];
    const double e = std::fmax(std::fabs(xhi), std::fabs(yhi));
    double spacing, labelSpacing;
    if (xhi > yhi) {
      spacing = s->tickSpacing / std::fabs(s->xFactor) * fy;
      labelSpacing = 6 * s->labelWidth / std::fabs(s->xFactor) * fy;
    } else {
      spacing = s->tickSpacing / std::fabs(s->yFactor) * fy;
      labelSpacing = 2 * std::fabs(s->labelHeight / s->yFactor) * fy;
    }
    double ft, ts, ds, dst, fl, ls;
    double radius = e;
    if (TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, 0, e * fy, e * fy, spacing, labelSpacing)) {
      radius = std::floor(e * fy / ls) * ls / fy;  // the displayed radius back in data units
    }
    double rx = 0, ry = 0;
    TVApplyDiffScale(s, &radius, &radius, nullptr, 1, &rx, &ry);
    callbacks->drawEllipse(gridStyle, user, po[0], po[1], std::fabs(rx), std::fabs(ry));
  }
}

void TVDrawOverviewRectangle(const TVScale* scale, const TVStyle_struct* overviewStyle,
                             const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks || !callbacks->drawLines || !overviewStyle) return;
  const TVScale* s = scale;
  double ox0, ox1, oy0, oy1;
  if (!s->overviewOn || s->is3d || !TVGetScaleOverview(s, &ox0, &ox1, &oy0, &oy1)) return;
  double xa = s->window[0], xb = s->window[1], ya = s->window[2], yb = s->window[3];
  if (ox0 != ox1) {
    xa = PixX(s, ox0);
    xb = PixX(s, ox1);
  }
  if (oy0 != oy1) {
    ya = PixY(s, oy0);
    yb = PixY(s, oy1);
  }
  const double x[5] = {xa, xb, xb, xa, xa};
  const double y[5] = {ya, ya, yb, yb, ya};
  callbacks->drawLines(x, y, 5, overviewStyle, user);
}

void TVSetFontRecord(const TVFont_struct& f, const TVPlotCallbacks* cb, void* user) {
  cb->drawSetFont(f.name[0] ? f.name : nullptr, f.flags, (f.flags & TV_FONT_DEFAULT_COLOR) ? nullptr : &f.color,
                  user, f.size);
}

void TVDrawTitle(const TVScale* scale, const TVStyleTable* styles, void* scratch, int64_t scratchSize,
                 const TVPlotCallbacks* callbacks, void* user, TVSubplotLayout* record) {
  if (!scale || !callbacks) return;
  const TVScale* s = scale;
  const bool math = s->displayOptions & TV_OPT_MATH;
  const bool fonts = !math && styles && callbacks->drawSetFont;
  const TVFont_struct* titleFont = styles ? &styles->fonts[TV_FONT_TITLE] : nullptr;
  if (fonts) {
    callbacks->drawSetFont(titleFont->name, titleFont->flags, &titleFont->color, user, titleFont->size);
  }
  int64_t length = 0;
  while (length < static_cast<int64_t>(sizeof s->title) && s->title[length]) ++length;
  // Shortened to end at the subplot's outer right edge; measured in the title font, which is set already.
  struct Width {
    const TVScale* s;
    const TVFont_struct* font;
    void* scratch;
    int64_t scratchSize;
    const TVPlotCallbacks* cb;
    void* user;
  } k = {s, titleFont, scratch, scratchSize, callbacks, user};
  auto width = [](const char* text, int64_t n, const void* context) {
    const Width& w = *static_cast<const Width*>(context);
    if (w.s->displayOptions & TV_OPT_MATH) {
      return TVMeasureTextOrMath(text, n, w.s, w.font, true, w.scratch, w.scratchSize, w.cb, w.user);
    }
    double x = 0;
    w.cb->drawMeasureText(text, n, &x, nullptr, nullptr, nullptr, w.user);
    return x;
  };
  char buf[kTVFitTextCapacity];
  const char* text = s->title;
  const double room = std::fmax(s->outer[0], s->outer[1]) - s->window[0];
  // Laid out in plain text, the whole title is measured once: for its room, and for its box where it fits.
  double w = 0, h = 0;
  const bool plainBox = record && !math && callbacks->drawMeasureText && length > 0;
  if (plainBox) callbacks->drawMeasureText(s->title, length, &w, &h, nullptr, nullptr, user);
  if (!plainBox || w > room) {
    const bool shortenable = !TVIsMarkupLabel(s->title, length, math, scratch, scratchSize, callbacks, user);
    length = TVFitText(s->title, length, room, shortenable, callbacks->drawMeasureText ? +width : nullptr, &k, buf,
                       &text);
  }
  if (record) {
    // Its size in the title font, which is set already (math is measured in its own).
    const bool measured = plainBox && text == s->title;
    if (!measured && length > 0 && (math || !callbacks->drawMeasureText)) {
      w = TVMeasureTextOrMath(text, length, s, titleFont, true, scratch, scratchSize, callbacks, user) -
          (math ? 0 : s->charWidth);
      h = TVMeasureTextOrMath(text, length, s, titleFont, false, scratch, scratchSize, callbacks, user);
    } else if (!measured && length > 0) {
      callbacks->drawMeasureText(text, length, &w, &h, nullptr, nullptr, user);
    }
    if (fonts) TVSetFontRecord(styles->fonts[TV_FONT_FIG], callbacks, user);
    if (length <= 0) return;
    const bool shortenable = !TVIsMarkupLabel(text, length, math, scratch, scratchSize, callbacks, user);
    // Centred in the top margin, above the line of the y axes' factors where they stand there.
    double bottom = s->window[2];
    for (int64_t i = 0; i < record->count; ++i) {
      const TVLaidText& t = record->texts[i];
      if (t.role != TVTextRole::kYFactor && t.role != TVTextRole::kAltFactor) continue;
      bottom = std::fabs(t.box[1] - s->outer[2]) < std::fabs(bottom - s->outer[2]) ? t.box[1] : bottom;
      bottom = std::fabs(t.box[3] - s->outer[2]) < std::fabs(bottom - s->outer[2]) ? t.box[3] : bottom;
    }
    TVAddLaidText(record, TVTextRole::kTitle, text, length, kTVAlignLeft, titleFont, math, shortenable, s->window[0],
                  (bottom + s->outer[2]) / 2, w, h);
    return;
  }
  if (length > 0) {
    TVDrawTextOrMath(text, length, kTVAlignLeft, titleFont, math, false, s->window[0],
                     (s->window[2] + s->outer[2]) / 2, scratch, scratchSize, callbacks, user);
  }
  if (fonts) TVSetFontRecord(styles->fonts[TV_FONT_FIG], callbacks, user);
}

namespace {

// Selects the legend font, in which "M" is measured (none without a style table: the host's default).
void SelectLegendFont(const TVFont_struct* font, const TVPlotCallbacks* callbacks, void* user) {
  if (!callbacks->drawSetFont) return;
  if (font) TVSetFontRecord(*font, callbacks, user);
  else callbacks->drawSetFont(nullptr, 0, nullptr, user, 0);
}

// Calls line(i, text, length) for each of the legend's n entries.
template <typename Line>
void ForEachLegendLine(const TVLegendText& legend, Line line) {
  const char* at = legend.text;
  const char* end = at ? at + (legend.textLength > 0 ? legend.textLength : 0) : at;
  for (int64_t i = 0; i < legend.n; ++i) {
    const char* stop = at;
    while (stop < end && *stop != '\n') ++stop;
    line(i, at, stop - at);
    at = stop < end ? stop + 1 : end;
  }
}

}  // namespace

bool LegendRect(const TVScale* scale, const TVLegendText& legend, void* scratch, int64_t scratchSize,
                const TVPlotCallbacks* callbacks, void* user, TVLegendGeometry* out) {
  const int64_t n = legend.n;
  const bool frame = legend.frame;
  const TVFont_struct* const legendFont = legend.font;
  if (!scale || !callbacks || n <= 0) return false;
  const TVScale* s = scale;
  double mHeight = std::fabs(s->charHeight);  // without a measuring host: the tick font's character
  if (callbacks->drawMeasureText) callbacks->drawMeasureText("M", 1, nullptr, &mHeight, nullptr, nullptr, user);
  const double hM = mHeight / 2;
  double maxW = 0, maxH = 2 * hM;
  ForEachLegendLine(legend, [&](int64_t, const char* line, int64_t length) {
    maxW = std::fmax(maxW, TVMeasureTextOrMath(line, length, s, legendFont, true, scratch, scratchSize, callbacks,
                                               user));
    maxH = std::fmax(maxH, TVMeasureTextOrMath(line, length, s, legendFont, false, scratch, scratchSize, callbacks,
                                               user));
  });
  const double gx = callbacks->gridX, gy = callbacks->gridY;
  const double W = maxW + 1.5 * gx + hM;
  const double lh = maxH + 0.5 * gy;
  const double a = frame ? gx : 1, b = frame ? gy : 1;
  const double x0 = s->window[0], x1 = s->window[1], y0 = s->window[2], y1 = s->window[3];
  if (!(W <= (x1 - x0) - 2 * a) || !(n * lh + gy <= std::fabs(y0 - y1) - 2 * b)) return false;
  const double hw = W / 2, hh = n * lh / 2;
  const double cx = (s->displayOptions & TV_OPT_LEGEND_LEFT) ? x0 + a + hw : x1 - a - hw;
  const double dir = Sign(y1 - y0);  // from the top edge down
  const double top = (s->displayOptions & TV_OPT_LEGEND_BOTTOM) ? y1 - (b + gy) * dir - 2 * hh * dir : y0 + b * dir;
  out->centreX = cx;
  out->centreY = top + hh * dir;
  out->halfWidth = hw;
  out->halfHeight = hh;
  out->symbolX = cx - hw + 0.5 * gx + 0.5 * hM;
  out->textX = cx - hw + gx + hM;
  out->firstLineY = top + 0.5 * lh * dir;
  out->lineStep = lh * dir;
  out->halfM = hM;
  return true;
}

bool TVLayOutLegend(const TVScale* scale, const TVLegendText& entries, const TVStyleTable* styles, int64_t element,
                    void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user,
                    TVSubplotLayout* record, TVLegendPlan* plan) {
  *plan = TVLegendPlan{element, false, {}, 0, 0};
  if (!scale || !callbacks) return false;
  const TVScale* s = scale;
  const TVFont_struct* font = styles ? &styles->fonts[TV_FONT_LEGEND] : nullptr;
  SelectLegendFont(font, callbacks, user);
  TVLegendText legend = entries;
  legend.font = font;
  TVLegendGeometry& g = plan->g;
  plan->fits = LegendRect(s, legend, scratch, scratchSize, callbacks, user, &g);
  if (plan->fits && s->legendPosition[0] != -1e9) {
    // Dragged: drawn where the drag has it, its shadow staying in its corner.
    const double dir = Sign(s->window[3] - s->window[2]);
    plan->dx = s->legendPosition[0] - (g.centreX - g.halfWidth);
    plan->dy = s->legendPosition[1] - (g.centreY - g.halfHeight * dir);
  }
  if (plan->fits && callbacks->drawLines && callbacks->drawText && record) {
    const bool math = s->displayOptions & TV_OPT_MATH;
    ForEachLegendLine(legend, [&](int64_t i, const char* text, int64_t length) {
      double w, h;
      TVMeasureTextBox(text, length, s, font, scratch, scratchSize, callbacks, user, &w, &h);
      TVLaidText* t = TVAddLaidText(record, TVTextRole::kLegend, text, length, kTVAlignLeft, font, math, false,
                                    g.textX + plan->dx, g.firstLineY + plan->dy + double(i) * g.lineStep, w, h);
      if (t) t->element = element;
    });
  }
  if (styles && callbacks->drawSetFont) TVSetFontRecord(styles->fonts[TV_FONT_FIG], callbacks, user);
  return plan->fits;
}

void TVDrawLaidLegend(const TVScale* scale, const TVLegendText& entries, const TVStyleTable* styles,
                      const TVLegendPlan& plan, const TVSubplotLayout& record, double outBox[4], void* scratch,
                      int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks) return;
  const TVScale* s = scale;
  const TVFont_struct* font = styles ? &styles->fonts[TV_FONT_LEGEND] : nullptr;
  SelectLegendFont(font, callbacks, user);
  const TVLegendGeometry& g = plan.g;
  const bool fits = plan.fits;
  double cx = g.centreX, cy = g.centreY, sx = g.symbolX, ly = g.firstLineY;
  const double hw = g.halfWidth, hh = g.halfHeight, step = g.lineStep, hM = g.halfM;
  if (fits) {  // the hit test needs the box even when nothing can be drawn
    outBox[0] = cx;
    outBox[1] = cy;
    outBox[2] = hw;
    outBox[3] = hh;
  }
  if (fits && callbacks->drawLines) {
    TVStyle_struct legendStyle;
    if (styles) legendStyle = styles->styles[TV_STYLE_LEGEND];
    else TVInitStyle(&legendStyle);
    auto box = [&](const TVStyle_struct* style) {
      const double x[5] = {cx - hw, cx - hw, cx + hw, cx + hw, cx - hw};
      const double y[5] = {cy - hh, cy + hh, cy + hh, cy - hh, cy - hh};
      callbacks->drawLines(x, y, 5, style, user);
    };
    if (s->legendPosition[0] != -1e9) {
      TVStyle_struct shadow;
      TVInitStyle(&shadow);
      shadow.lineStyle = ' ';
      shadow.flags = TV_STYLE_FILL;
      if (styles) {
        uint32_t rgb = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t fill = legendStyle.fillColor >> shift & 0xFF, line = legendStyle.lineColor >> shift & 0xFF;
          rgb |= ((3 * fill + line) / 4) << shift;
        }
        shadow.fillColor = (shadow.fillColor & 0xFF000000u) | rgb;
      } else {
        shadow.fillColor = kTVColorGray;
      }
      box(&shadow);
      cx += plan.dx;
      sx += plan.dx;
      cy += plan.dy;
      ly += plan.dy;
    }
    box(&legendStyle);
    TVStyle_struct defaults;
    if (styles) defaults = styles->styles[TV_STYLE_DRAW];
    else TVInitStyle(&defaults);
    for (int64_t i = 0; i < entries.n; ++i) {
      TVStyle_struct entry;
      if (entries.styleBlocks) {
        double element[12] = {};  // an element header before the block, as the unpacker expects
        for (int k = 0; k < 8; ++k) element[4 + k] = entries.styleBlocks[8 * i + k];
        TVGetStyleFromPlotData(element, 0, false, &defaults, &entry);
      } else {
        entry = defaults;
      }
      if (entry.flags & TV_STYLE_FILL) {
        TVStyle_struct square = entry;
        square.lineStyle = ' ';
        square.marker = 0;
        const double x[5] = {sx - hM / 2, sx + hM / 2, sx + hM / 2, sx - hM / 2, sx - hM / 2};
        const double y[5] = {ly - hM / 2, ly - hM / 2, ly + hM / 2, ly + hM / 2, ly - hM / 2};
        callbacks->drawLines(x, y, 5, &square, user);
      }
      if (static_cast<unsigned char>(entry.lineStyle) >= 0x21) {
        TVStyle_struct stroke = entry;
        stroke.marker = 0;
        stroke.flags &= static_cast<uint8_t>(~TV_STYLE_FILL);
        Segment(callbacks, user, &stroke, sx - hM / 2, ly, sx + hM / 2, ly);
      }
      if (entry.marker) TVDrawLineWithMarker(&sx, &ly, 1, &entry, callbacks, user);
      ly += step;
    }
    // The entries' texts as the record has them.
    TVDrawLaidTextsOf(&record, TVRoleBit(TVTextRole::kLegend), plan.element, scratch, scratchSize, callbacks, user);
  }
  if (styles && callbacks->drawSetFont) TVSetFontRecord(styles->fonts[TV_FONT_FIG], callbacks, user);
}

void DrawLegend(const TVScale* scale, const TVLegendText& entries, const TVStyleTable* styles, double outBox[4],
                void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  if (!scale || !callbacks) return;
  TVSubplotLayout record;
  TVBeginLayout(&record, scale->outer, scale->window, callbacks->yAxisUp != 0);
  TVLegendPlan plan;
  TVLayOutLegend(scale, entries, styles, -1, scratch, scratchSize, callbacks, user, &record, &plan);
  TVDrawLaidLegend(scale, entries, styles, plan, record, outBox, scratch, scratchSize, callbacks, user);
}

bool IsInLegend(double centreX, double centreY, double halfWidth, double halfHeight, double x, double y) {
  return std::fabs(x - centreX) < halfWidth && std::fabs(y - centreY) < halfHeight;
}

int64_t TVTickNumberText(char* buf, double v, double step, int precision, const char* format, int64_t formatLength) {
  int64_t pos = 0;
  if (format && formatLength > 0) {
    ZIUAppendRealWithFormat(buf, &pos, format, formatLength, 3, kTVTickNumberCapacity, v);
    return pos;
  }
  ZIUAppendReal(buf, &pos, precision, 'K', 0, true, v, false, false, false, false, false, kTVTickNumberCapacity);
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(v)) return pos;
  // The place of the step's last significant digit (steps are 1, 2 or 5 times a power of ten; the margin
  // absorbs a step computed a little below its power).
  const int64_t place = static_cast<int64_t>(std::floor(std::log10(step) + 1e-9));
  ZIUDecimal t;
  ZIUExactDecimal(v, place - 2, &t);
  const int64_t leading = t.exp10;  // of |v| before rounding, as the formatter counts mantissa digits
  ZIUDecimalRound(&t, place);
  const double magnitude = t.nDigits ? ZIUDecimalToDouble(t.digits, t.nDigits, int64_t(t.exp10) - t.nDigits + 1) : 0;
  const double expected = v < 0 ? -magnitude : magnitude;
  double read = 0;
  int64_t end = 0;
  if (ZIUDecodeReal(buf, pos, &end, &read) && end == pos && read == expected) return pos;
  pos = 0;
  if (t.nDigits == 0) {  // a residue next to zero: no "-0"
    buf[pos++] = '0';
    return pos;
  }
  // Mantissa digits down to the place, at most 17 significant ones (all a double holds).
  const int64_t digits = leading - place;
  const int mantissa = static_cast<int>(digits < 0 ? 0 : digits > 16 ? 16 : digits);
  ZIUAppendReal(buf, &pos, mantissa, 'K', 0, true, v, false, false, false, false, false, kTVTickTextCapacity);
  return pos;
}

double TVSnapTickZero(double v, double step) { return std::fabs(v / step) < 0.01 ? 0.0 : v; }
