// The layout record over generated figures: grids from 1x1 to 5x5, rows and columns of up to six subplots, linear
// values of 1 to 15 digits (tiny, huge, negative, offset), logarithmic axes of 1 to 10 decades, both y axes, 3-D
// boxes (heights and x of 1 to 15 digits) with their tick labels and axis names, polar subplots, titles of 0 to 120
// characters with multi-byte text and TeX (some the converter refuses), text elements, legends of 1 to 6 entries
// of 0 to 40 bytes, bars and stems, infinite and -infinite samples in every kind, math mode in a share of the
// subplots, at sizes from 60x40 to 1920x1200. Each subplot's record, as drawing follows it, must keep
// every text inside the figure and its subplot (a text element longer than its subplot reaching past it only in
// that direction), no two texts overlapping (text elements stand where their user put them, over any other),
// two tick labels on every 2-D axis where the record could hold two, and no axis title beside fewer than two
// labels; and every tick label of a 2-D axis, read with its axis' factor ("×1e14", "-1234.5") where it has one,
// names the value at its place; the automatic limits stay finite; with both y axes each factor stands on its own
// axis' half of the plot, and factors of two axes in one line stand a character and 6 pixels apart; and the layout measures at most kMeasuredBound distinct texts, however many label sets
// it tries. FIGURE_LAYOUT_DOCS and FIGURE_LAYOUT_SEED run more documents
// (scripts/figure_layout_property). The recording host's text is 6 units a byte by 12.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "figures/tv_scale.h"
#include "render/tv_layout.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_instance.h"

namespace figure_layout_property {
namespace {

constexpr double kByte = 6, kLine = 12;  // the recording host's text
// The distinct texts one subplot's layout may measure: a few label sets of a few dozen labels, titles shortened by
// bisection; a search whose work grows with the label sets it tries (finer and finer steps) measures thousands.
constexpr int64_t kMeasuredBound = 1000;

struct Laid {
  TVTextRole role;
  double box[4];
  std::string text;
};

struct Record {
  double outer[4], window[4];
  bool autoLabels[3];
  bool overflow;
  int64_t measured;
  std::vector<Laid> texts;
  TVScale scale;  // the subplot's scale as drawn
};

void Capture(const TVSubplotLayout* layout, void* context) {
  auto* records = static_cast<std::vector<Record>*>(context);
  if (layout->fresh > 0 && !records->empty()) {
    // A later batch of the subplot's text elements.
    for (int64_t i = layout->fresh; i < layout->count; ++i) {
      const TVLaidText& t = layout->texts[i];
      records->back().texts.push_back({t.role, {t.box[0], t.box[1], t.box[2], t.box[3]}, std::string(t.text, size_t(t.length))});
    }
    return;
  }
  Record r;
  for (int i = 0; i < 4; ++i) r.outer[i] = layout->outer[i], r.window[i] = layout->window[i];
  for (int i = 0; i < 3; ++i) r.autoLabels[i] = layout->autoLabels[i];
  r.overflow = layout->overflow;
  r.measured = layout->measured;
  for (int64_t i = 0; i < layout->count; ++i) {
    const TVLaidText& t = layout->texts[i];
    Laid l = {t.role, {t.box[0], t.box[1], t.box[2], t.box[3]}, std::string(t.text, size_t(t.length))};
    r.texts.push_back(l);
  }
  records->push_back(r);
}

// What a subplot shows; Kind and the widest tick label its axes write (in bytes) decide which checks apply.
enum class Kind { kLinear, kLog, kBothY, kBox, kPolar, kBars };

struct Panel {
  Kind kind;
  std::string body;  // the function's statements
  int xLabelBytes = 0, yLabelBytes = 0;  // an upper bound of the tick labels' lengths; 0: not checked
  int yFactorLabelBytes = 0, yFactorBytes = 0;  // the same read with a factor, and the factor's length
  bool math = false;
  bool legend = false;
  bool infinite = false;  // some samples are Inf or -Inf
};

struct Doc {
  std::string source;
  int rows, cols;
  double width, height;
  std::vector<Panel> panels;
};

// The document of rows x cols subplots at width x height, subplot n (row by row) drawn by the body of panels[n - 1].
Doc Grid(int rows, int cols, double width, double height, std::vector<Panel> panels) {
  Doc d = {"", rows, cols, width, height, std::move(panels)};
  std::string layout, figures, functions;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string n = std::to_string(r * cols + c + 1);
      layout += std::string(c ? "' char(9) '" : r ? "' char(10) '" : "") + "P" + n;
      figures += "figure \"P" + n + "\"\ndraw f" + n + "()\n";
      functions += "function f" + n + "()\n  " + d.panels[size_t(r * cols + c)].body + "\nend\n";
    }
  }
  d.source = "init subplots(['" + layout + "'])\n" + figures + "functions {@\n" + functions + "@}\n";
  return d;
}

class Gen {
 public:
  explicit Gen(uint64_t seed) : g_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }

  // A text of about n bytes (cut at a character boundary) of words with multi-byte characters.
  std::string Words(int n) {
    static const char* const kWords[] = {"Pressure", "Größe", "µs", "Δt", "température", "→", "of", "the",
                                         "long", "gauge", "readings", "Zeit", "ångström", "σ", "flux", "run"};
    std::string s;
    while (int(s.size()) < n) {
      if (!s.empty()) s += ' ';
      s += kWords[Int(0, int(sizeof kWords / sizeof kWords[0]) - 1)];
    }
    size_t cut = size_t(n);
    while (cut > 0 && cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::string Title(bool* math) {
    const int pick = Int(0, 9);
    if (pick == 0) {
      *math = true;
      return Chance(0.5) ? "$\\\\alpha_1 + \\\\beta^2 = \\\\gamma$" : "$\\\\frac{1}{ refused and rather long$";
    }
    return Words(Int(0, 120));
  }

  Panel Make() {
    Panel p;
    const int kind = Int(0, 9);
    if (kind <= 4) {
      p.kind = Kind::kLinear;
      const int cls = Int(0, 9);
      std::string y;
      if (cls == 0) {
        const int digits = Int(1, 15);
        y = "1.5 * 10^" + std::to_string(digits - 1) + " + 3 * sin(t)";
        p.yLabelBytes = digits + 3;
      } else if (cls == 1) {
        y = "1e-12 * (2 + sin(t))";
        p.yLabelBytes = 9;
      } else if (cls == 2) {
        y = "1e15 * (2 + sin(t))";
        p.yLabelBytes = 8;
      } else if (cls == 3) {
        y = "-98765.4321 - 0.01 * t";
        p.yLabelBytes = 11;
      } else if (cls == 4) {
        y = "273.15 + 0.5 * cos(t)";
        p.yLabelBytes = 7;
      } else if (cls == 5) {
        y = "-1.4e14 * t / 10";  // labels -5e13, -1e14 or -0.5 with the factor
        p.yLabelBytes = 6;
        p.yFactorLabelBytes = 4, p.yFactorBytes = 6;
      } else if (cls == 6) {
        y = "-1234.5 + 0.001 * sin(t)";  // nine digits, or -0.001 with the offset
        p.yLabelBytes = 9;
        p.yFactorLabelBytes = 6, p.yFactorBytes = 7;
      } else if (cls == 7) {
        y = "1e-300 * sin(t)";
        p.yLabelBytes = 7;
        p.yFactorLabelBytes = 4, p.yFactorBytes = 8;
      } else if (cls == 8) {
        y = "98765.4321 + 1e-6 * t";
        p.yLabelBytes = 13;
        p.yFactorLabelBytes = 6, p.yFactorBytes = 11;
      } else {
        y = "1e300 * (1 + sin(t))";
        p.yLabelBytes = 6;
      }
      // x: 0 to 10, 0 to 1e15, Unix seconds, or a span of 2e-3 at -1234.5.
      const int xs = Int(0, 9);
      static const char* const kX[4] = {"10", "1e15", "1700000000 + 10", "-1234.499"};
      static const char* const kX0[4] = {"0", "0", "1700000000", "-1234.501"};
      static const int kXBytes[4] = {4, 8, 10, 9};
      const int xi = xs < 6 ? 0 : xs - 5 > 3 ? 3 : xs - 5;
      p.infinite = Chance(0.2);
      p.body = std::string("x = linspace(") + kX0[xi] + ", " + kX[xi] +
               ", 40); t = 10 * (x - x(1)) / (x(end) - x(1)); y = " + y + ";" +
               (p.infinite ? " y(7) = Inf; y(23) = -Inf;" : "") + " plot(x, y, '" + (Chance(0.15) ? "bt" : "b") +
               "');";
      p.xLabelBytes = kXBytes[xi];
    } else if (kind <= 6) {
      p.kind = Kind::kLog;
      const int decades = Int(1, 10);
      const char* const scales[3] = {"loglog", "loglin", "linlog"};
      const int which = Int(0, 2);
      p.infinite = Chance(0.2);
      p.body = "x = logspace(0, " + std::to_string(decades) + ", 40); y = x.^0.5 + 1;" +
               (p.infinite ? " y(5) = Inf; y(30) = -Inf; x(12) = Inf;" : "") + " scale('" + scales[which] +
               "'); plot(x, y, 'b');";
      p.xLabelBytes = which == 2 ? 0 : 7;
      p.yLabelBytes = which == 1 ? 0 : 7;
    } else if (kind == 7) {
      p.kind = Kind::kBothY;
      p.infinite = Chance(0.2);
      const std::string gap = p.infinite ? " y(9) = Inf; y(40) = -Inf;" : "";
      if (Chance(0.5)) {
        // Both axes read with factors: each factor on its own side of the plot.
        p.body = "x = 0:0.5:48; y = -1.4e14 * x / 48;" + gap + " plot(x, y, 'r'); altscale(true); " +
                 "plot(x, -1234.5 + 0.001 * sin(x), 'b');";
      } else {
        p.body = "x = 0:0.5:48; y = 12 + 5 * sin(x / 4); plot(x, y, 'r'); altscale(true); y = 101325 + 150 * cos(x / 5);" +
                 gap + " plot(x, y, 'b');";
        p.yLabelBytes = 6;
      }
      p.xLabelBytes = 4;
    } else if (kind == 8) {
      p.kind = Kind::kBox;
      // Heights of 1 to 15 digits, negative or tiny ones, over x of up to 1e15.
      static const char* const kHeights[] = {"(0:4)' * (0:5)", "-98765.4321 * (0:4)' * (0:5)", "1e-12 * (0:4)' * (0:5)",
                                             "1.5e14 + (0:4)' * (0:5)", "2 * (0:4)' * (0:5) - 10"};
      const char* const xs[2] = {"0:5", "1e15 * (0:5)"};
      p.infinite = Chance(0.2);
      p.body = std::string("z = ") + kHeights[Int(0, 4)] + ";" + (p.infinite ? " z(2, 3) = Inf; z(4, 5) = -Inf;" : "") +
               " surf(" + xs[Int(0, 1)] + ", 0:4, z);";
    } else if (kind == 9 && Chance(0.5)) {
      p.kind = Kind::kBars;
      p.infinite = Chance(0.4);
      p.body = std::string("y = [3 1 4 1 5 9 2 6];") + (p.infinite ? " y(3) = Inf; y(6) = -Inf;" : "") +
               (Chance(0.5) ? " bar(y);" : " bar(y); plot(1:8, y, 'rt');");
      p.xLabelBytes = 2;
      p.yLabelBytes = 3;
    } else {
      p.kind = Kind::kPolar;
      p.infinite = Chance(0.2);
      p.body = std::string("a = linspace(0, 2 * pi, 50); r = 2 + cos(a);") + (p.infinite ? " r(9) = Inf;" : "") +
               " polar(a, r);";
    }
    bool math = false;
    const std::string title = Title(&math);
    if (Chance(0.15)) math = true;  // math mode over plain texts
    const std::string xTitle = Words(Int(0, 40)), yTitle = Words(Int(0, 30));
    if (math) p.body = "plotoption('math'); " + p.body;
    p.math = math;
    if (p.kind != Kind::kPolar) {
      p.body += " label('" + xTitle + "', '" + yTitle + "'" + (p.kind == Kind::kBothY ? ", '" + Words(Int(0, 20)) + "'" : "") + ");";
    }
    if (!title.empty()) p.body += " title('" + title + "');";
    if (p.kind != Kind::kBox && p.kind != Kind::kPolar && Chance(0.3)) {
      p.body += " text(0, 0, '" + Words(Int(1, 60)) + "', 'rt');";
    }
    // Legends of 1 to 6 entries of 0 to 40 bytes, mostly in 2-D subplots.
    if (p.kind != Kind::kPolar && Chance(p.kind == Kind::kBox ? 0.2 : 0.4)) {
      std::string entries;
      const int n = Int(1, 6);
      for (int i = 0; i < n; ++i) entries += (i ? "' char(10) '" : "") + Words(Int(0, 40));
      p.body += " legend(['" + entries + "']);";
      p.legend = true;
    }
    return p;
  }

  Doc Document() {
    int rows, cols;
    const int shape = Int(0, 2);
    if (shape == 0) rows = Int(1, 5), cols = Int(1, 5);
    else if (shape == 1) rows = 1, cols = Int(1, 6);
    else rows = Int(1, 6), cols = 1;
    const bool small = Chance(0.2);
    const int width = small ? Int(60, 159) : Int(160, 1920);
    const int height = small ? Int(40, 119) : Int(120, 1200);
    std::vector<Panel> panels;
    for (int n = 0; n < rows * cols; ++n) panels.push_back(Make());
    return Grid(rows, cols, width, height, std::move(panels));
  }

 private:
  std::mt19937_64 g_;
};

bool Within(const double box[4], double x0, double x1, double y0, double y1) {
  const double e = 1e-3;
  return box[0] >= std::fmin(x0, x1) - e && box[2] <= std::fmax(x0, x1) + e && box[1] >= std::fmin(y0, y1) - e &&
         box[3] <= std::fmax(y0, y1) + e;
}

std::string Where(const Laid& t) {
  return std::string(TVTextRoleName(t.role)) + " \"" + t.text + "\" at " + std::to_string(t.box[0]) + " .. " +
         std::to_string(t.box[2]) + ", " + std::to_string(t.box[1]) + " .. " + std::to_string(t.box[3]);
}

// How many axes the two-label rule was checked on, and how many texts the records held.
struct Tally {
  int64_t xAxes = 0, yAxes = 0, factorAxes = 0, texts = 0;
  int64_t boxTexts = 0, legendTexts = 0;  // of 3-D boxes, of legends
  int64_t infinite = 0, math = 0, sidedFactors = 0;  // subplots with infinite samples, in math mode; factors checked
  int64_t factorPairs = 0;  // factors of two axes in one line
  int64_t mostMeasured = 0;
};

// The value a label names: its number, read with its axis' factor ("×1e14", "+98765.4321", "×1e-3 -1234.5").
double LabelValue(const std::string& label, const std::string& factor) {
  double v = std::strtod(label.c_str(), nullptr);
  const char* f = factor.c_str();
  if (std::strncmp(f, "\xC3\x97", 2) == 0) {
    char* end = nullptr;
    v *= std::strtod(f + 2, &end);
    f = end;
  }
  while (*f == ' ') ++f;
  if (*f) v += std::strtod(f, nullptr);
  return v;
}

// The unit of a label's last digit, with its axis' factor: 1 for "14", 0.001 for "0.001", 1e13 for "-14e13".
double LastDigit(const std::string& label, const std::string& factor) {
  const size_t e = label.find('e');
  const std::string mantissa = label.substr(0, e);
  const size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : int(mantissa.size() - dot - 1);
  double unit = std::pow(10.0, (e == std::string::npos ? 0 : std::atoi(label.c_str() + e + 1)) - decimals);
  if (std::strncmp(factor.c_str(), "\xC3\x97", 2) == 0) unit *= std::strtod(factor.c_str() + 2, nullptr);
  return unit;
}

// Every tick label of a 2-D axis names the value at its place: its centre along the axis lies within a pixel (and
// half a unit of its last digit) of where the scale puts that value.
void CheckLabelValues(const Panel& panel, const Record& r) {
  if (panel.kind != Kind::kLinear && panel.kind != Kind::kLog && panel.kind != Kind::kBothY &&
      panel.kind != Kind::kBars) {
    return;
  }
  const TVTextRole ticks[3] = {TVTextRole::kXTick, TVTextRole::kYTick, TVTextRole::kAltTick};
  const TVTextRole factors[3] = {TVTextRole::kXFactor, TVTextRole::kYFactor, TVTextRole::kAltFactor};
  for (int a = 0; a < 3; ++a) {
    std::string factor;
    for (const Laid& t : r.texts)
      if (t.role == factors[a]) factor = t.text;
    // Labels are written to the place of their distance: 0 and 30 for the ends of -1.4 to 32.6.
    std::vector<double> values;
    for (const Laid& t : r.texts)
      if (t.role == ticks[a]) values.push_back(LabelValue(t.text, factor));
    std::sort(values.begin(), values.end());
    double apart = INFINITY;
    for (size_t i = 1; i < values.size(); ++i) apart = std::fmin(apart, values[i] - values[i - 1]);
    const double place = apart > 0 && std::isfinite(apart) ? std::pow(10.0, std::floor(std::log10(apart))) : 0;
    for (const Laid& t : r.texts) {
      if (t.role != ticks[a]) continue;
      const double v = LabelValue(t.text, factor);
      TVScale scale = r.scale;
      TVSetAltScaleApply(&scale, a == 2);
      double p = 0;
      if (a == 0) TVApplyScale(&scale, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
      else TVApplyScale(&scale, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
      const double centre = a == 0 ? (t.box[0] + t.box[2]) / 2 : (t.box[1] + t.box[3]) / 2;
      // Within a pixel, or half a unit of the label's last digit.
      TVScale one = scale;
      const bool log = r.scale.kind & (a == 0 ? 0x9 : a == 1 ? 0x12 : 0x180);
      const double w = v + 0.5 * std::fmax(LastDigit(t.text, factor), log ? 0 : place);
      double q = 0;
      if (a == 0) TVApplyScale(&one, &w, nullptr, nullptr, 1, &q, nullptr, nullptr);
      else TVApplyScale(&one, nullptr, &w, nullptr, 1, nullptr, &q, nullptr);
      EXPECT_NEAR(centre, p, 1.0 + std::fabs(q - p))
          << Where(t) << " read as " << v << (factor.empty() ? "" : " with " + factor);
    }
  }
}

bool IsFactor(TVTextRole role) {
  return role == TVTextRole::kXFactor || role == TVTextRole::kYFactor || role == TVTextRole::kAltFactor;
}

// Factors of different axes never read as one: in one line they stand a gap apart (a character of the recording
// host and 6 pixels); each stands nearer its own axis than another (with both y axes shown a y factor nearer its
// axis' end of the plot; the x factor nearer the x axis than the top).
void CheckFactors(const Record& r, Tally* tally) {
  const double* w = r.window;
  const double gap = std::fmax(kByte, 6.0);
  for (size_t i = 0; i < r.texts.size(); ++i) {
    const Laid& a = r.texts[i];
    if (!IsFactor(a.role)) continue;
    const double cx = (a.box[0] + a.box[2]) / 2, cy = (a.box[1] + a.box[3]) / 2;
    if (a.role == TVTextRole::kXFactor) {
      EXPECT_LT(std::fabs(cy - w[3]), std::fabs(cy - w[2])) << Where(a) << " nearer the top of the plot";
    } else if (r.scale.altDisplayed) {
      const double own = a.role == TVTextRole::kYFactor ? w[0] : w[1], other = a.role == TVTextRole::kYFactor ? w[1] : w[0];
      EXPECT_LT(std::fabs(cx - own), std::fabs(cx - other)) << Where(a) << " nearer the other y axis";
    }
    for (size_t j = i + 1; j < r.texts.size(); ++j) {
      const Laid& b = r.texts[j];
      if (!IsFactor(b.role) || b.role == a.role) continue;
      const bool oneLine = std::fmin(a.box[3], b.box[3]) - std::fmax(a.box[1], b.box[1]) > 1e-6;
      if (!oneLine) continue;
      ++tally->factorPairs;
      const double apart = std::fmax(b.box[0] - a.box[2], a.box[0] - b.box[2]);
      EXPECT_GE(apart, gap - 1e-6) << Where(a) << " and " << Where(b) << " read as one";
    }
  }
}

void CheckRecord(const Doc& doc, const Panel& panel, const Record& r, Tally* tally) {
  tally->texts += int64_t(r.texts.size());
  tally->infinite += panel.infinite;
  tally->math += panel.math;
  tally->mostMeasured = std::max(tally->mostMeasured, r.measured);
  EXPECT_LE(r.measured, kMeasuredBound) << "texts measured by one subplot's layout";
  // Infinite samples widen no automatic limit.
  for (int a = 0; a < 4; ++a) {
    const bool used = r.scale.lower[a] <= r.scale.upper[a];
    EXPECT_TRUE(!used || (std::isfinite(r.scale.lower[a]) && std::isfinite(r.scale.upper[a])))
        << "axis " << a << " limits " << r.scale.lower[a] << " .. " << r.scale.upper[a];
  }
  // With both y axes, each factor stands on its own axis' half of the plot.
  const double centre = (r.window[0] + r.window[1]) / 2;
  for (const Laid& t : r.texts) {
    if (panel.kind != Kind::kBothY) break;
    tally->sidedFactors += t.role == TVTextRole::kYFactor || t.role == TVTextRole::kAltFactor;
    EXPECT_TRUE(t.role != TVTextRole::kYFactor || t.box[2] <= centre + 1e-6) << Where(t) << " past the plot's middle";
    EXPECT_TRUE(t.role != TVTextRole::kAltFactor || t.box[0] >= centre - 1e-6) << Where(t) << " past the plot's middle";
  }
  CheckFactors(r, tally);
  CheckLabelValues(panel, r);
  for (const Laid& t : r.texts) {
    const TVTextRole box[] = {TVTextRole::kXTick, TVTextRole::kYTick, TVTextRole::kZTick,
                              TVTextRole::kXTitle, TVTextRole::kYTitle, TVTextRole::kZTitle};
    if (panel.kind == Kind::kBox) tally->boxTexts += std::count(std::begin(box), std::end(box), t.role);
    tally->legendTexts += t.role == TVTextRole::kLegend;
    EXPECT_TRUE(t.role != TVTextRole::kLegend || panel.legend) << Where(t);
    // A legend stands inside the plot.
    EXPECT_TRUE(t.role != TVTextRole::kLegend || Within(t.box, r.window[0], r.window[1], r.window[2], r.window[3]))
        << Where(t) << " leaves the plot";
  }
  const double* o = r.outer;
  const double* w = r.window;
  for (const Laid& t : r.texts) {
    EXPECT_TRUE(Within(t.box, 0, doc.width, 0, doc.height) || t.role == TVTextRole::kText) << Where(t) << " leaves the figure";
    if (t.role != TVTextRole::kText) {
      EXPECT_TRUE(Within(t.box, o[0], o[1], o[2], o[3])) << Where(t) << " leaves its subplot";
      continue;
    }
    // A text element within its subplot where it fits; one longer than the subplot covers it that way.
    const bool fitsX = t.box[2] - t.box[0] <= std::fabs(o[1] - o[0]);
    const bool fitsY = t.box[3] - t.box[1] <= std::fabs(o[3] - o[2]);
    if (fitsX) {
      EXPECT_TRUE(t.box[0] >= std::fmin(o[0], o[1]) - 1e-3 && t.box[2] <= std::fmax(o[0], o[1]) + 1e-3) << Where(t);
    }
    if (fitsY) {
      EXPECT_TRUE(t.box[1] >= std::fmin(o[2], o[3]) - 1e-3 && t.box[3] <= std::fmax(o[2], o[3]) + 1e-3) << Where(t);
    }
  }
  for (size_t i = 0; i < r.texts.size(); ++i) {
    for (size_t j = i + 1; j < r.texts.size(); ++j) {
      const Laid &a = r.texts[i], &b = r.texts[j];
      if (a.role == TVTextRole::kText || b.role == TVTextRole::kText) continue;  // placed by the user
      EXPECT_FALSE(TVBoxesOverlap(a.box, b.box)) << Where(a) << " and " << Where(b) << " overlap";
    }
  }
  int ticks[3] = {0, 0, 0}, titles[3] = {0, 0, 0};
  for (const Laid& t : r.texts) {
    if (t.role == TVTextRole::kXTick) ++ticks[0];
    if (t.role == TVTextRole::kYTick) ++ticks[1];
    if (t.role == TVTextRole::kAltTick) ++ticks[2];
    if (t.role == TVTextRole::kXTitle) ++titles[0];
    if (t.role == TVTextRole::kYTitle) ++titles[1];
    if (t.role == TVTextRole::kAltTitle) ++titles[2];
  }
  for (int a = 0; a < 3; ++a) {
    if (r.autoLabels[a] && titles[a] > 0) {
      EXPECT_GE(ticks[a], 2) << "an axis title beside fewer than two labels";
    }
  }
  // Two labels where the record could hold two: labels of at most xLabelBytes (yLabelBytes) bytes. An x axis: a
  // plot area three such labels wide and a subplot tall enough for the plot area's half and the label line. A y
  // axis: a plot area six label heights tall, and half the subplot's width holding the label, half a label width
  // off the axis and before the edge, and the right margin's character.
  if (panel.math || r.overflow ||
      (panel.kind != Kind::kLinear && panel.kind != Kind::kLog && panel.kind != Kind::kBothY &&
       panel.kind != Kind::kBars)) {
    return;
  }
  const double plotWidth = std::fabs(w[1] - w[0]), plotHeight = std::fabs(w[3] - w[2]);
  const double width = std::fabs(o[1] - o[0]), height = std::fabs(o[3] - o[2]);
  if (r.autoLabels[0] && panel.xLabelBytes > 0 && plotWidth >= 3 * kByte * (panel.xLabelBytes + 1) &&
      height >= 2 * 1.15 * kLine) {
    ++tally->xAxes;
    EXPECT_GE(ticks[0], 2) << "x labels: plot area " << plotWidth << " wide in a subplot " << height << " tall";
  }
  const double column = kByte * panel.yLabelBytes + 2 * kByte;
  if (r.autoLabels[1] && panel.yLabelBytes > 0 && plotHeight >= 6 * kLine &&
      (panel.kind == Kind::kBothY ? 0.25 * width : 0.5 * width - kByte) >= column) {
    ++tally->yAxes;
    EXPECT_GE(ticks[1], 2) << "y labels: plot area " << plotHeight << " tall in a subplot " << width << " wide";
    return;
  }
  // Read with a factor: the shorter labels' column, the factor along the plot, and its line above the plot within
  // the half of the subplot's height the plot leaves.
  const double bottom = std::fabs(o[3] - w[3]);
  if (r.autoLabels[1] && panel.yFactorBytes > 0 && plotHeight >= 6 * kLine &&
      0.5 * width - kByte >= kByte * panel.yFactorLabelBytes + 2 * kByte && plotWidth >= kByte * panel.yFactorBytes &&
      0.5 * height - bottom >= 1.15 * kLine) {
    ++tally->factorAxes;
    EXPECT_GE(ticks[1], 2) << "y labels with a factor: plot area " << plotHeight << " tall in a subplot " << width
                           << " wide";
  }
}

// The recording host's metrics without its log: every callback but measuring does nothing.
void Nothing(void*) {}
void NoSection(void*, double, double, double, double) {}
void NoLines(const double*, const double*, int64_t, const TVStyle_struct*, void*) {}
void NoEllipse(const TVStyle_struct*, void*, double, double, double, double) {}
void NoText(const char*, int64_t, int32_t, const uint32_t*, void*, double, double) {}
void Measure(const char*, int64_t length, double* width, double* height, double* descent, double* halfXHeight,
             void*) {
  if (width) *width = kByte * double(length);
  if (height) *height = kLine;
  if (descent) *descent = -3;
  if (halfXHeight) *halfXHeight = 2.5;
}
void NoFont(const char*, int32_t, const uint32_t*, void*, double) {}
void NoRect(void*, double, double, double, double) {}
void NoPixmap(int64_t, int64_t, int64_t, int64_t, const uint8_t*, const uint8_t*, const uint8_t*, void*, double,
              double) {}
void PixelSize(double* sx, double* sy, void*) { *sx = *sy = 1; }
const TVPlotCallbacks kQuietHost = {NoSection, Nothing, NoLines, NoEllipse, Nothing, NoText, Measure, NoFont,
                                    NoRect, NoPixmap, PixelSize, 1.0, 1.0, 8.0, 8.0, 20.0, 0, 0};

int64_t FromEnvironment(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// The records of a document's subplots as drawn at its size.
std::vector<Record> LayOut(const Doc& doc) {
  std::vector<Record> records;
  TVTestBlock b;
  EXPECT_EQ(b.Start(8 << 20), 0);
  int64_t id = -1;
  EXPECT_EQ(b.Load(doc.source.c_str(), &id), 0) << b.host.err;
  if (id < 0) return records;
  EXPECT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  TV_SetDrawingArea(&b.tv, id, 0, doc.width, 0, doc.height);
  EXPECT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  TV_SetPlotCallbacks(b.tv, &kQuietHost);
  TV_SetPlotUserData(b.tv, nullptr);
  TVSetLayoutObserver(Capture, &records);
  TV_DrawSubPlots(b.tv, id, false);
  TVSetLayoutObserver(nullptr, nullptr);
  // Each record's scale: the subplot of the same outer window.
  const TVInstance* inst = TVGetInstance(b.tv, id);
  for (Record& r : records) {
    for (int64_t k = 0; inst && k < TV_MAX_SUBPLOTS; ++k) {
      if (std::memcmp(inst->subplots[k].scale.outer, r.outer, sizeof r.outer) == 0) {
        r.scale = inst->subplots[k].scale;
        break;
      }
    }
  }
  return records;
}

// The records of a document's subplots, each checked by CheckRecord; empty when their number is wrong.
std::vector<Record> LayOutChecked(const Doc& doc, Tally* tally) {
  std::vector<Record> records = LayOut(doc);
  EXPECT_EQ(records.size(), doc.panels.size());
  if (records.size() != doc.panels.size()) return {};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("subplot " + std::to_string(i + 1));
    CheckRecord(doc, doc.panels[i], records[i], tally);
  }
  return records;
}

TEST(FigureLayoutProperty, GeneratedFiguresKeepTheLayoutRules) {
  const int64_t count = FromEnvironment("FIGURE_LAYOUT_DOCS", 1000);
  Gen gen(uint64_t(FromEnvironment("FIGURE_LAYOUT_SEED", 20261218)));
  int64_t subplots = 0;
  Tally tally;
  for (int64_t k = 0; k < count; ++k) {
    const Doc doc = gen.Document();
    SCOPED_TRACE("document " + std::to_string(k) + " at " + std::to_string(int(doc.width)) + "x" +
                 std::to_string(int(doc.height)) + ":\n" + doc.source);
    const std::vector<Record> records = LayOutChecked(doc, &tally);
    subplots += int64_t(records.size());
    if (HasFailure()) break;
  }
  // The generator reaches every rule: most documents have axes where two labels fit.
  EXPECT_GT(subplots, count);
  EXPECT_GT(tally.xAxes, count / 2);
  EXPECT_GT(tally.yAxes, count / 4);
  EXPECT_GT(tally.factorAxes, count / 40);
  EXPECT_GT(tally.boxTexts, count);
  EXPECT_GT(tally.legendTexts, count / 2);
  EXPECT_GT(tally.infinite, count / 4);
  EXPECT_GT(tally.math, count / 8);
  EXPECT_GT(tally.sidedFactors, count / 40);
  EXPECT_GT(tally.factorPairs, count / 200);
  std::printf("%lld subplots with infinite samples, %lld in math mode, %lld factors beside both y axes (%lld pairs "
              "in one line); at most %lld texts measured by a subplot's layout\n",
              static_cast<long long>(tally.infinite), static_cast<long long>(tally.math),
              static_cast<long long>(tally.sidedFactors), static_cast<long long>(tally.factorPairs),
              static_cast<long long>(tally.mostMeasured));
  std::printf("%lld documents, %lld subplots, %lld texts (%lld of 3-D boxes, %lld of legends); two labels checked "
              "on %lld x and %lld y axes, %lld with a factor\n",
              static_cast<long long>(count), static_cast<long long>(subplots), static_cast<long long>(tally.texts),
              static_cast<long long>(tally.boxTexts), static_cast<long long>(tally.legendTexts),
              static_cast<long long>(tally.xAxes), static_cast<long long>(tally.yAxes),
              static_cast<long long>(tally.factorAxes));
}

// Logarithmic x axes of many decades in a row of narrow subplots, beside y labels that reach down to the x labels'
// line or stop short of it: where no sequence of decade labels gives two, the widest spaced pair of decades that
// fits does (the x labels reaching past the plot's ends, clear of the y labels). At 300x200 the plots are 30 units
// wide and no pair fits: the other rules still hold. Before the pair, the subplots up to 380 wide had none.
TEST(FigureLayoutProperty, NarrowLogAxesKeepTwoDecadeLabels) {
  struct Case {
    const char* body;
  };
  static const Case kCases[] = {
      {"f = logspace(-4, 4, 120); plot(f, 1e3 ./ (1 + f.^2)); scale('loglog'); label('Omega', 'Power');"},
      {"f = logspace(0, 8, 120); plot(f, 1 ./ (1 + f)); scale('loglog'); label('Omega', 'Power');"},
      {"f = logspace(-2, 6, 120); plot(f, atan(f / 50)); scale('loglin'); label('Frequency (Hz)', 'Phase');"},
      {"f = logspace(-30, 30, 120); plot(f, 0:119); scale('loglin'); label('x', 'Count');"},
      {"f = logspace(1, 11, 50); plot(f, -(1:50) * 1e6); scale('loglin');"},
  };
  // Width, height, and whether two labels must fit (the row's subplots 68 to 160 units wide).
  const double kSizes[][3] = {{340, 300, 1}, {360, 300, 1}, {380, 300, 1}, {400, 300, 1}, {800, 600, 1}, {300, 200, 0}};
  for (const Case& one : kCases) {
    for (const auto& size : kSizes) {
      const Doc doc = Grid(1, 5, size[0], size[1], std::vector<Panel>(5, Panel{Kind::kLog, one.body}));
      SCOPED_TRACE(std::string(one.body) + " at " + std::to_string(int(size[0])) + "x" + std::to_string(int(size[1])));
      Tally tally;
      const std::vector<Record> records = LayOutChecked(doc, &tally);
      for (size_t i = 0; i < records.size(); ++i) {
        int x = 0;
        for (const Laid& t : records[i].texts) x += t.role == TVTextRole::kXTick;
        if (size[2] > 0) {
          EXPECT_GE(x, 2) << "subplot " << i + 1 << ": plot area "
                          << std::fabs(records[i].window[1] - records[i].window[0]) << " wide";
        }
      }
    }
  }
}

// Subplots whose labels fit nowhere, math mode on and off, from 60x40 up: labels of eleven digits over a span of
// 0.01, an x title wider than its axis, a subnormal scale factor, both y axes needing factors with a TeX title.
// Each layout measures a bounded number of texts (before the bound, the search for a pair of labels measured every
// label of ever finer steps: over 100,000 texts in one subplot) and keeps the layout rules.
TEST(FigureLayoutProperty, LayoutWorkStaysBoundedWhereNoLabelsFit) {
  static const char* const kBodies[] = {
      "plot(1e9 + (0:10) * 1e-3, (0:10).^2, 'b'); label('x', 'yy');",
      "plot(1:10, (1:10).^2); label(repmat('W', 1, 40));",
      "scalefactor(5e-324); t = linspace(0, 1, 25); plot(t, sin(2 * pi * t), 'b');",
      "x = 0:0.1:10; plot(x, -6.6e-146 + 1e-160 * x, 'b'); altscale(true); plot(x, -1.4e14 * x, 'r'); "
      "title('$\\\\alpha_1 + \\\\beta^2$');",
  };
  const double kSizes[][2] = {{60, 40}, {66, 55}, {80, 60}, {123, 77}, {200, 150}, {640, 480}};
  for (const bool math : {false, true}) {
    for (const auto& size : kSizes) {
      std::vector<Panel> panels;
      for (const char* body : kBodies) {
        panels.push_back(Panel{Kind::kLinear, std::string(math ? "plotoption('math'); " : "") + body});
        panels.back().math = true;  // no two-label check: these axes have no room
      }
      const Doc doc = Grid(2, 2, size[0], size[1], std::move(panels));
      SCOPED_TRACE(std::string(math ? "math" : "plain") + " at " + std::to_string(int(size[0])) + "x" +
                   std::to_string(int(size[1])));
      Tally tally;
      LayOutChecked(doc, &tally);
    }
  }
}

// A 3x3 grid at 400x300 whose y values need a long offset (twelve digits, varying in the last ones): the factor
// moves out over the labels' column and takes its line before the subplot's title, so every cell shows two y labels.
TEST(FigureLayoutProperty, LongOffsetsKeepTwoLabelsInEveryCellOfAGrid) {
  std::vector<Panel> panels;
  for (int n = 1; n <= 9; ++n) {
    panels.push_back(Panel{Kind::kLinear, "t = linspace(0, 1, 41); plot(t, " + std::to_string(123456789012 + 1000 * n) +
                                              " + 0.001 * (1:41), 'b'); title('Offset " + std::to_string(n) +
                                              " check');"});
  }
  const Doc doc = Grid(3, 3, 400, 300, std::move(panels));
  Tally tally;
  const std::vector<Record> records = LayOutChecked(doc, &tally);
  ASSERT_EQ(records.size(), 9u);
  for (size_t i = 0; i < records.size(); ++i) {
    int y = 0, factors = 0;
    for (const Laid& t : records[i].texts) {
      y += t.role == TVTextRole::kYTick;
      factors += t.role == TVTextRole::kYFactor;
    }
    EXPECT_GE(y, 2) << "subplot " << i + 1;
    EXPECT_EQ(factors, 1) << "subplot " << i + 1;
  }
}

}  // namespace
}  // namespace figure_layout_property

namespace figure_layout_property {
namespace {

// Both y axes read with factors (and in one case the x axis too) in narrow cells: a 5x5 grid at 640x480 gives
// cells of 128x96, where the left axis' "×1e14" and the right one's "+1e9" stood in one line with no room
// between them and read as the one factor "×1e14+1e9". Every size keeps them a gap apart, each nearer its axis.
TEST(FigureLayoutProperty, FactorsOfBothYAxesStayApartInNarrowCells) {
  static const char* const kBodies[] = {
      "t = linspace(0, 1, 61); plot(1000 * t, -1.4e14 + 1.4e14 * t, 'b'); altscale(true); "
      "plot(1000 * t, 1e9 + 0.18549888412882831 * t, 'r'); label('Time', 'Größe', 'Offset');",
      "t = linspace(0, 10, 41); plot(t, 1e-300 * sin(t), 'b'); altscale(true); plot(t, -1234.5 + 0.001 * sin(t), 'r');",
      "t = linspace(0, 10, 41); plot(t, 98765.4321 + 1e-6 * t, 'b'); altscale(true); plot(t, 1.5e14 * t, 'r');",
      "x = linspace(-1234.501, -1234.499, 41); plot(x, -1.4e14 * (1:41), 'b'); altscale(true); "
      "plot(x, 1e9 + 0.01 * (1:41), 'r'); title('x too');",
      "t = linspace(0, 1, 41); plot(t, 123456789012 + 0.001 * (1:41), 'b'); altscale(true); plot(t, 1e-12 * t, 'r');",
  };
  struct Size {
    int rows, cols;
    double width, height;
  };
  static const Size kSizes[] = {{1, 1, 128, 96}, {5, 5, 640, 480}, {4, 4, 400, 300}, {2, 3, 300, 200},
                                {1, 1, 100, 80}, {1, 1, 160, 120}, {1, 1, 640, 480}, {3, 2, 200, 400}};
  Tally tally;
  for (const Size& size : kSizes) {
    std::vector<Panel> panels;
    for (int n = 0; n < size.rows * size.cols; ++n) {
      panels.push_back(Panel{Kind::kBothY, kBodies[size_t(n) % (sizeof kBodies / sizeof kBodies[0])]});
    }
    const Doc doc = Grid(size.rows, size.cols, size.width, size.height, std::move(panels));
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols) + " at " +
                 std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    LayOutChecked(doc, &tally);
  }
  // The sizes reach two factors in one line in many cells.
  EXPECT_GT(tally.factorPairs, 10);
  std::printf("%lld pairs of factors in one line\n", static_cast<long long>(tally.factorPairs));
}

}  // namespace
}  // namespace figure_layout_property

namespace figure_layout_property {
namespace {

// Subplots of hundreds of text elements beside a legend, labels and a title: every text element anchored in the plot
// is laid out (the record takes them in batches as drawing reaches them) and reported once, the last one, longer
// than the room right of its anchor at the plot's right edge, moved inward whole. Before the batches the record
// listed the first 147 and drew the others unlaid, cut at the figure's edge.
TEST(FigureLayoutProperty, EveryTextElementIsLaidOutHoweverMany) {
  struct Case {
    int count;  // text elements before the long one
    int rows, cols;
    double width, height;
  };
  static const Case kCases[] = {{0, 1, 1, 400, 300},   {140, 1, 1, 400, 300}, {170, 1, 1, 400, 300},
                                {199, 1, 1, 400, 300}, {500, 1, 1, 640, 480}, {171, 2, 2, 640, 480},
                                {320, 1, 3, 900, 300}};
  const std::string kLong = "a long text element at the right edge WWWW";
  for (const Case& c : kCases) {
    const std::string body = "plot(0:10, (0:10) .^ 2); title('Many texts'); legend('squares'); for k = 1:" +
                             std::to_string(c.count) + ", text(mod(k, 10), mod(7 * k, 97), ['t' sprintf('%d', k)]); end; " +
                             "text(10, 50, '" + kLong + "'); label('x', 'y');";
    Panel panel{Kind::kLinear, body};
    panel.legend = true;
    const Doc doc = Grid(c.rows, c.cols, c.width, c.height, std::vector<Panel>(size_t(c.rows * c.cols), panel));
    SCOPED_TRACE(std::to_string(c.count) + " texts in " + std::to_string(c.rows) + "x" + std::to_string(c.cols) +
                 " at " + std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
    Tally tally;
    const std::vector<Record> records = LayOutChecked(doc, &tally);
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<int> seen(size_t(c.count) + 1, 0);
      int legends = 0, others = 0;
      for (const Laid& t : records[i].texts) {
        legends += t.role == TVTextRole::kLegend;
        others += t.role != TVTextRole::kText;
        if (t.role != TVTextRole::kText) continue;
        if (t.text == kLong) {
          ++seen[0];
          EXPECT_LE(t.box[2], std::fmax(records[i].outer[0], records[i].outer[1]) + 1e-6) << Where(t);
          EXPECT_NEAR(t.box[2] - t.box[0], kByte * double(kLong.size()), 1e-6) << Where(t) << " not whole";
        } else if (t.text.size() > 1 && t.text[0] == 't') {
          const int k = std::atoi(t.text.c_str() + 1);
          if (k >= 1 && k <= c.count) ++seen[size_t(k)];
        }
      }
      for (int k = 0; k <= c.count; ++k) {
        EXPECT_EQ(seen[size_t(k)], 1) << "subplot " << i + 1 << ": text " << (k ? "t" + std::to_string(k) : kLong);
      }
      EXPECT_EQ(legends, 1) << "subplot " << i + 1;
      EXPECT_GT(others, 6) << "subplot " << i + 1 << ": labels and title";
    }
  }
}

}  // namespace
}  // namespace figure_layout_property
