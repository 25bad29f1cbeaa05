// No text of a figure cut: documents of every axis kind, subplot grids from 1x2 to 3x3, titles of 5 to 70
// characters and both y axes, drawn at four figure sizes and read back from the drawing record. Every text box
// lies inside the figure and inside its subplot's outer window, no two boxes overlap, every string is drawn
// whole or shortened with an ellipsis, and every axis keeps two tick labels where two fit. The recording host's
// text is 6 units a byte by 12.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/runtime_fixture.h"

namespace {

constexpr double kCharHeight = 12;
const std::string kEllipsis = "\xE2\x80\xA6";

using Drawn = TVRecordedText;


bool IsNumber(const std::string& t) {
  if (t.empty()) return false;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return *end == 0;
}

// A document: its text, the texts it writes (titles, axis titles, figure names, custom labels) and what kind of
// subplots it shows.
struct Doc {
  const char* what;
  std::string source;
  std::vector<std::string> texts;
  bool box = false;       // 3-D subplots
  bool centred = false;   // labels centred beside the axes
  bool custom = false;    // ticks labelled with the document's texts
  bool math = false;      // labels typeset as math (their pieces drawn apart)
  std::vector<std::string> shown;     // texts drawn whole at every size
  std::vector<std::string> elements;  // text elements: drawn whole up to the subplot's edge, wherever placed
};

// A sentence of 70 characters whose beginnings make titles of any length.
const std::string kSentence = "Hourly readings of the river gauge at the old mill during the spring..";

std::string Words(size_t n) { return kSentence.substr(0, n); }

// One figure drawn by body.
Doc OneFigure(const char* what, const std::string& body, std::vector<std::string> texts, bool box = false) {
  Doc d;
  d.what = what;
  d.source = "functions {@\nfunction f()\n  " + body + "\nend\n@}\nfigure \"Axes\"\ndraw f()\n";
  d.texts = std::move(texts);
  d.texts.push_back("Axes");
  d.box = box;
  return d;
}

// The layout statement and figures of a rows x cols grid named P1, P2, ..., figure n drawn by panel(n); the
// names are added to *names when given.
std::string GridFigures(int rows, int cols, std::vector<std::string>* names = nullptr) {
  std::string layout, figures;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string name = "P" + std::to_string(r * cols + c + 1);
      layout += (c ? "' char(9) '" : r ? "' char(10) '" : "") + name;
      figures += "figure \"" + name + "\"\ndraw panel(" + std::to_string(r * cols + c + 1) + ")\n";
      if (names) names->push_back(name);
    }
  }
  return "init subplots(['" + layout + "'])\n" + figures;
}

// A rows x cols grid of figures, each a curve at a large offset with a title and axis titles of the lengths given.
Doc Grid(const char* what, int rows, int cols, size_t titleLength, size_t yTitleLength) {
  Doc d;
  d.what = what;
  d.source = GridFigures(rows, cols, &d.texts) +
             "functions {@\nfunction panel(n)\n  x = linspace(0, 10, 50);\n"
             "  offsets = [0 1000 -50 1e5 0.001 273.15 -1e4 42 7e6];\n"
             "  plot(x, offsets(n) + n * sin(x / n), 'b');\n"
             "  label('time (s)', '" + Words(yTitleLength) + "');\n  title('" + Words(titleLength) + "');\nend\n@}\n";
  d.texts.push_back("time (s)");
  d.texts.push_back(Words(yTitleLength));
  d.texts.push_back(Words(titleLength));
  return d;
}

std::vector<Doc> Documents() {
  std::vector<Doc> docs;
  // The documents of the reports, as their users wrote them.
  docs.push_back(OneFigure(
      "a 3-D z title", "xs = linspace(-3, 3, 25); ys = linspace(-2, 2, 21);"
      " surf(xs, ys, 987654.321 + 0.05 * cos(ys') * sin(xs));"
      " label('east (m)', 'north (m)', 'height above mean sea level (mm)'); title('Survey');",
      {"east (m)", "north (m)", "height above mean sea level (mm)", "Survey"}, true));
  docs.push_back(OneFigure(
      "alternate axis titles", "h = 0:0.5:48; plot(h, 12 + 5 * sin(2 * pi * h / 24), 'r'); altscale(true);"
      " plot(h, 101325 + 150 * cos(2 * pi * h / 30), 'b');"
      " label('hours', 'air temperature (deg C)', 'station pressure (Pa)'); title('Two days at the station');",
      {"hours", "air temperature (deg C)", "station pressure (Pa)", "Two days at the station"}));
  docs.push_back(OneFigure(
      "a long x title", "d = 739250 + (0:0.5:31); plot(d, 2500 + 40 * cumsum(sin((0:62) / 3)), 'k');"
      " label('serial day number (days counted from the first of January, year 0)', 'balance (EUR)');"
      " title('Current account, half-day samples');",
      {"serial day number (days counted from the first of January, year 0)", "balance (EUR)",
       "Current account, half-day samples"}));
  {
    Doc d;
    d.what = "y titles of two subplots side by side";
    d.source = "init subplots(['Zero' char(9) 'MinusThree'])\nfigure \"Zero\"\ndraw g(0, 'channel A (V)')\n"
               "figure \"MinusThree\"\ndraw g(-3, 'channel B (V)')\n"
               "functions {@\nfunction g(v, name)\n  t = 0:0.1:20; plot(t, v + 0 * t, 'b'); label('time (s)', name);\n"
               "end\n@}\n";
    d.texts = {"Zero", "MinusThree", "channel A (V)", "channel B (V)", "time (s)"};
    docs.push_back(d);
  }
  docs.push_back(Grid("a 3x3 grid", 3, 3, 15, 8));
  // Every axis kind with titles of 5 to 70 characters; the subplot stores 128 bytes of axis titles, which hold
  // an x title of 70 characters beside shorter y and alternate y titles.
  for (size_t n : {5, 20, 40, 70}) {
    const std::string t = Words(n), u = Words(std::min<size_t>(n, 40)), v = Words(std::min<size_t>(n, 12));
    const std::string q = "'" + t + "'", qy = "'" + u + "'", qz = "'" + v + "'";
    const std::string two = " label(" + q + ", " + qy + "); title(" + q + ");";
    const std::string three = " label(" + q + ", " + qz + ", " + qz + "); title(" + q + ");";
    const std::vector<std::string> texts = {t, u, v};
    docs.push_back(OneFigure("linear axes", "plot(0:10, 1000000 + (0:10));" + two, texts));
    docs.push_back(OneFigure("exact limits", "plot(0:10, 0:10); scale([1000 1010 1000 1010]);" + two, texts));
    docs.push_back(OneFigure("logarithmic axes", "x = logspace(0, 4, 20); scale('loglog'); plot(x, sqrt(x));" + two,
                             texts));
    docs.push_back(OneFigure("a logarithmic x axis", "x = logspace(1, 3, 20); scale('loglin'); plot(x, x);" + two,
                             texts));
    docs.push_back(OneFigure("a dB y axis", "scale('lindb'); plot(1:10, 10 .^ (-(1:10) / 10));" + two,
                             {t, u, "[dB]"}));
    docs.push_back(OneFigure("both y axes",
                             "plot(0:10, 20 + (0:10)); altscale(true); plot(0:10, 101325 + (0:10), 'r');" + three,
                             texts));
    docs.push_back(OneFigure("a logarithmic alternate axis",
                             "plot(1:10, 1:10); altscale(true); scale('linlog');"
                             " plot(1:10, 10 .^ (1:10), 'r');" + three,
                             texts));
    docs.push_back(OneFigure("polar", "a = linspace(0, 2 * pi, 100); polar(a, 1.7e6 + 1e5 * cos(a)); title(" + q + ");",
                             texts));
    Doc custom = OneFigure("custom ticks",
                           "plot(0:10, 0:10); ticks('x', [0 5 10], sprintf('start\\nmiddle\\nend'));"
                           " ticks('y', [0 10], sprintf('low\\nhigh'));" + two,
                           {t, u, "start", "middle", "end", "low", "high"});
    custom.custom = true;
    docs.push_back(custom);
    docs.push_back(OneFigure("a 3-D surface", "surf(0:10, 738000 + (0:0.2:3), sin((0:0.2:3)') * cos(0:10));" + three,
                             texts, true));
    Doc centred = OneFigure("centred axis titles", "figurestyle('plotmargin', CenteredLabelWidth=10,"
                            " CenteredLabelHeight=1.5); plot(0:10, 1000 + (0:10));" + two, texts);
    centred.centred = true;
    docs.push_back(centred);
  }
  docs.push_back(Grid("a 1x2 grid", 1, 2, 70, 40));
  docs.push_back(Grid("a 2x1 grid", 2, 1, 40, 70));
  docs.push_back(Grid("a 2x2 grid", 2, 2, 5, 20));
  docs.push_back(Grid("a 2x3 grid", 2, 3, 40, 40));
  docs.push_back(Grid("a 3x3 grid of long titles", 3, 3, 70, 70));
  // Three titles of 90 characters, more than their shared field holds: each is drawn whole or ends in "…".
  const std::string ninety[3] = {
      "Elapsed time since the relief valve on the upstream vessel opened, in seconds from trigger",
      "Gauge pressure measured in the upstream vessel by the calibrated transducer, in kilopascal",
      "Pressure drop in the upstream vessel after the relief valve opened at noon, run 17 of 20 P"};
  docs.push_back(OneFigure("titles sharing one field",
                           "t = linspace(0, 60, 300); plot(t, 250 * exp(-t / 18) + 101.3, 'b'); label('" + ninety[0] +
                               "', '" + ninety[1] + "'); title('" + ninety[2] + "');",
                           {ninety[0], ninety[1], ninety[2]}));
  {
    Doc d = OneFigure("3-D names beside a surface",
                      "[x, y] = meshgrid(linspace(0, 500, 30), linspace(0, 300, 20));"
                      " surf(x, y, -4321987.654 + 0.8 * sin(x / 90) .* cos(y / 70));"
                      " label('Easting from the survey origin (m)', 'Northing (m)', 'Ellipsoid height (m)');"
                      " title('Survey');",
                      {"Easting from the survey origin (m)", "Northing (m)", "Ellipsoid height (m)", "Survey"}, true);
    docs.push_back(d);
  }
  {
    // TeX the converter refuses is drawn as written.
    const std::string tex = "$\\\\zeta = 0.15,\\\\ \\\\omega_n = 2\\\\pi$";  // as the document writes it
    Doc d = OneFigure("a refused TeX title", "plotoption('math'); plot(1:10, 1:10, 'b'); title('" + tex + "');",
                      {"$\\zeta = 0.15,\\ \\omega_n = 2\\pi$"});
    d.texts = {"$\\zeta = 0.15,\\ \\omega_n = 2\\pi$", "Axes"};
    d.shown = {"$\\zeta = 0.15,\\ \\omega_n = 2\\pi$"};
    d.math = true;
    docs.push_back(d);
  }
  {
    const std::vector<std::string> notes = {"top right corner: peak 1234.5 V", "left-justified at the right edge",
                                            "bottom left: trough", "right-justified at the left edge",
                                            "centred on the top edge", "near the lower right"};
    Doc d = OneFigure("text elements at the frame's edges",
                      "t = 0:0.1:10; plot(t, 1234.5 * sin(t) .* exp(-t / 8), 'b'); scale([0 10 -1500 1500]);"
                      " text(10, 1500, '" + notes[0] + "', 'rt'); text(10, 1500, '" + notes[1] + "', 'l');"
                      " text(0, -1500, '" + notes[2] + "', 'lb'); text(0, 0, '" + notes[3] + "', 'r');"
                      " text(5, 1500, '" + notes[4] + "', 'cb'); text(9.9, -1400, '" + notes[5] + "', 'l');"
                      " label('Time (s)', 'Voltage (V)'); title('Text near the edges');",
                      {"Time (s)", "Voltage (V)", "Text near the edges"});
    d.elements = notes;
    docs.push_back(d);
  }
  return docs;
}

struct Size {
  double width, height;
};
const Size kSizes[] = {{300, 200}, {400, 300}, {800, 600}, {1600, 1200}};

// Whole: a text of the document or a number; else a beginning of one followed by the ellipsis.
bool WholeOrShortened(const Drawn& t, const Doc& doc) {
  if (IsNumber(t.text)) return true;
  for (const std::string& whole : doc.texts)
    if (t.text == whole) return true;
  if (t.text.size() <= kEllipsis.size() || t.text.compare(t.text.size() - 3, 3, kEllipsis) != 0) return false;
  const std::string stem = t.text.substr(0, t.text.size() - 3);
  for (const std::string& whole : doc.texts)
    if (whole.compare(0, stem.size(), stem) == 0 && whole.size() > stem.size()) return true;
  return false;
}

// Sets the document's drawing area to size, makes its subplots again (as a resized window does) and draws them into
// host.
void DrawAtSize(TVTestBlock* b, int64_t id, const Size& size, TVRecordingPlot* host) {
  TV_SetDrawingArea(&b->tv, id, 0, size.width, 0, size.height);
  ASSERT_EQ(TV_MakeSubPlots(&b->tv, id), 0) << b->host.err;
  b->DrawInto(host, id);
}

TEST(FigureText, NoTextIsCutAtAnySize) {
  for (const Doc& doc : Documents()) {
    for (const Size& size : kSizes) {
      SCOPED_TRACE(std::string(doc.what) + " (" + doc.texts[0] + ") at " + std::to_string(int(size.width)) + "x" +
                   std::to_string(int(size.height)));
      TVTestBlock b;
      ASSERT_EQ(b.Start(8 << 20), 0);
      int64_t id = -1;
      ASSERT_EQ(b.Load(doc.source.c_str(), &id), 0) << b.host.err;
      ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
      TV_SetDrawingArea(&b.tv, id, 0, size.width, 0, size.height);
      ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
      TVRecordingPlot host;
      b.DrawInto(&host, id);
      const TVInstance* inst = TVGetInstance(b.tv, id);
      const std::vector<Drawn> all = TVRecordedTexts(host);
      ASSERT_FALSE(all.empty());
      // Text elements stand where the document puts them, past the frame and into the margins: each is drawn in a
      // section of its subplot's outer window, never clipped at the frame.
      std::vector<Drawn> texts;
      for (const Drawn& t : all) {
        if (std::find(doc.elements.begin(), doc.elements.end(), t.text) == doc.elements.end()) {
          texts.push_back(t);
          continue;
        }
        const double* o = inst->subplots[0].scale.outer;
        EXPECT_TRUE(t.clip[0] == o[0] && t.clip[1] == o[1] && t.clip[2] == o[2] && t.clip[3] == o[3])
            << "\"" << t.text << "\" is clipped at " << t.clip[0] << " .. " << t.clip[1] << ", " << t.clip[2] << " .. "
            << t.clip[3];
      }
      for (const std::string& element : doc.elements) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Drawn& t) { return t.text == element; }))
            << "\"" << element << "\" is not drawn";
      }
      for (const std::string& whole : doc.shown) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Drawn& t) { return t.text == whole; }))
            << "\"" << whole << "\" is not drawn";
      }
      // 3-D names and labels stand outside the box: no corner of the scene's triangles lies within their boxes.
      if (doc.box) {
        for (const std::string& call : host.calls) {
          if (call.rfind("drawLines 3 ", 0) != 0 || call.find("fl=04") == std::string::npos) continue;
          for (const TVRecordedPoint& p : TVRecordedPoints(call)) {
            for (const Drawn& t : texts) {
              EXPECT_FALSE(p.x > t.left + 1 && p.x < t.right - 1 && p.y > t.top + 1 && p.y < t.bottom - 1)
                  << "\"" << t.text << "\" over the scene at " << p.x << ", " << p.y;
            }
          }
        }
      }
      for (const Drawn& t : texts) {
        const std::string where = "\"" + t.text + "\" at " + std::to_string(t.left) + " .. " + std::to_string(t.right) +
                                  ", " + std::to_string(t.top) + " .. " + std::to_string(t.bottom);
        EXPECT_TRUE(t.left >= -1e-9 && t.right <= size.width + 1e-9 && t.top >= -1e-9 &&
                    t.bottom <= size.height + 1e-9) << where << " leaves the figure";
        // Inside the subplot whose outer window holds the anchor.
        bool inside = false, found = false;
        for (int64_t i = 0; i < inst->rows * inst->cols && !found; ++i) {
          const double* o = inst->subplots[i].scale.outer;
          if (t.x < o[0] || t.x > o[1] || t.y < o[2] || t.y > o[3]) continue;
          found = true;
          inside = t.left >= o[0] - 1e-3 && t.right <= o[1] + 1e-3 && t.top >= o[2] - 1e-3 && t.bottom <= o[3] + 1e-3;
        }
        EXPECT_TRUE(found && inside) << where << " leaves its subplot";
        EXPECT_TRUE(t.left >= t.clip[0] - 1e-3 && t.right <= t.clip[1] + 1e-3 && t.top >= t.clip[2] - 1e-3 &&
                    t.bottom <= t.clip[3] + 1e-3) << where << " is clipped at " << t.clip[0] << " .. " << t.clip[1];
        EXPECT_TRUE(WholeOrShortened(t, doc)) << where << " is cut";
      }
      for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
          const Drawn &a = texts[i], &c = texts[j];
          const double dx = std::min(a.right, c.right) - std::max(a.left, c.left);
          const double dy = std::min(a.bottom, c.bottom) - std::max(a.top, c.top);
          EXPECT_FALSE(dx > 1e-6 && dy > 1e-6) << "\"" << a.text << "\" and \"" << c.text << "\" overlap";
        }
      }
      // Tick labels, subplot by subplot: x labels hang below the drawable window, y labels stand left of it and
      // the alternate axis' right of it. An axis keeps two where two of its widest would fit its room.
      for (int64_t i = 0; i < inst->rows * inst->cols; ++i) {
        const TVScale& s = inst->subplots[i].scale;
        if (!s.valid || (s.windowState & (TV_WINDOW_EMPTY | TV_WINDOW_MARGINS_DROPPED))) continue;
        const double* w = s.window;
        const double* o = s.outer;
        std::vector<Drawn> xs, ys, alts, box;
        for (const Drawn& t : texts) {
          if (!IsNumber(t.text) || t.x < o[0] || t.x > o[1] || t.y < o[2] || t.y > o[3]) continue;
          if (doc.box) box.push_back(t);
          else if (t.align == kTVAlignTop && t.top >= w[3]) xs.push_back(t);
          else if (t.align == kTVAlignRight && t.x < w[0]) ys.push_back(t);
          else if (t.align == kTVAlignLeft && t.x > w[1]) alts.push_back(t);
        }
        const std::string subplot = "subplot " + std::to_string(i);
        if (doc.box) {
          EXPECT_GE(box.size(), 4u) << subplot << ": 3-D labels";
          continue;
        }
        if (doc.custom || doc.math) continue;
        if (s.polar) {
          EXPECT_GE(xs.size() + ys.size(), 1u) << subplot << ": the polar radius";
          continue;
        }
        EXPECT_GE(xs.size(), 2u) << subplot << ": x labels";
        // Labels stand at round steps (1, 2 or 5 times a power of ten) at least 1.2 label heights apart: a window six
        // label heights tall holds two at any range.
        if (!doc.centred && std::fabs(w[3] - w[2]) >= 6 * kCharHeight) {
          EXPECT_GE(ys.size(), 2u) << subplot << ": y labels";
        }
        if (s.altDisplayed) {
          EXPECT_GE(alts.size(), 2u) << subplot << ": alternate y labels";
        }
      }
    }
  }
}

// The figure drawn at a size depends on that size alone: every document drawn at each size right after each other
// size, in one runtime, leaves the drawing record of a fresh runtime that has drawn it at that size alone.
TEST(FigureText, SameFigureAfterAnyOtherSize) {
  // Every ordered pair of sizes once: 0 1 2 3 0 2 1 3 2 0 3 1 0.
  const int walk[] = {0, 1, 2, 3, 0, 2, 1, 3, 2, 0, 3, 1, 0};
  constexpr int kSizeCount = int(sizeof kSizes / sizeof kSizes[0]);
  for (const Doc& doc : Documents()) {
    SCOPED_TRACE(std::string(doc.what) + " (" + doc.texts[0] + ")");
    std::vector<std::vector<std::string>> fresh(kSizeCount);
    for (int k = 0; k < kSizeCount; ++k) {
      TVTestBlock b;
      ASSERT_EQ(b.Start(8 << 20), 0);
      int64_t id = -1;
      ASSERT_EQ(b.Load(doc.source.c_str(), &id), 0) << b.host.err;
      ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
      // The first drawing also measures the fonts' characters; the second is drawn as every later one.
      TVRecordingPlot first, host;
      DrawAtSize(&b, id, kSizes[k], &first);
      DrawAtSize(&b, id, kSizes[k], &host);
      fresh[k] = host.calls;
    }
    TVTestBlock b;
    ASSERT_EQ(b.Start(8 << 20), 0);
    int64_t id = -1;
    ASSERT_EQ(b.Load(doc.source.c_str(), &id), 0) << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    for (size_t step = 0; step < sizeof walk / sizeof walk[0]; ++step) {
      const Size& size = kSizes[walk[step]];
      TVRecordingPlot host;
      DrawAtSize(&b, id, size, &host);
      if (step == 0) continue;
      const Size& before = kSizes[walk[step - 1]];
      SCOPED_TRACE("at " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + " after " +
                   std::to_string(int(before.width)) + "x" + std::to_string(int(before.height)));
      const std::vector<std::string>& want = fresh[walk[step]];
      size_t i = 0;
      while (i < want.size() && i < host.calls.size() && host.calls[i] == want[i]) ++i;
      EXPECT_TRUE(i == want.size() && i == host.calls.size())
          << "call " << i << " of " << host.calls.size() << ": "
          << (i < host.calls.size() ? host.calls[i] : "(none)") << "\n  fresh: "
          << (i < want.size() ? want[i] : "(none)");
    }
  }
}

// A rows x cols grid whose subplots show values of the given number of digits (y) over a logarithmic x axis of the
// given number of decades (0: a linear one), with titles and axis titles.
std::string NumberGrid(int rows, int cols, int digits, int decades) {
  const std::string x = decades > 0 ? "logspace(1, " + std::to_string(1 + decades) + ", 60)" : "linspace(0, 10, 60)";
  return GridFigures(rows, cols) + "functions {@\nfunction panel(n)\n  x = " + x + ";\n" +
         (decades > 0 ? "  scale('loglin');\n" : "") + "  plot(x, 1.5 * 10^" + std::to_string(digits - 1) +
         " + n * 7 * sin((1:60) / 9), 'b');\n  label('Frequency (Hz)', 'Reading of the channel');\n"
         "  title('Channel reading at the station');\nend\n@}\n";
}

// Every grid from 1x2 to 3x3 and a 1x4 row, with values of 5 to 9 digits and logarithmic x axes of 1 to 5 decades,
// at each size: every x axis keeps two tick labels, and every y axis two where two of its labels fit beside a plot
// area of half the subplot's width (labels 6 units a digit, half a label width off the axis and before the edge,
// the right margin given way down to a character) in a window six label heights tall.
TEST(FigureText, EveryAxisOfAGridKeepsTwoLabels) {
  const int grids[][2] = {{1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {1, 4}};
  for (const auto& grid : grids) {
    for (int digits = 5; digits <= 9; ++digits) {
      const int decades = digits - 4;
      for (int log = 0; log < 2; ++log) {
        const std::string source = NumberGrid(grid[0], grid[1], digits, log ? decades : 0);
        for (const Size& size : kSizes) {
          SCOPED_TRACE(std::to_string(grid[0]) + "x" + std::to_string(grid[1]) + " grid, " + std::to_string(digits) +
                       " digits, " + (log ? std::to_string(decades) + " decades" : "linear") + " at " +
                       std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
          TVTestBlock b;
          ASSERT_EQ(b.Start(8 << 20), 0);
          int64_t id = -1;
          ASSERT_EQ(b.Load(source.c_str(), &id), 0) << b.host.err;
          ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
          TVRecordingPlot host;
          DrawAtSize(&b, id, size, &host);
          const TVInstance* inst = TVGetInstance(b.tv, id);
          const std::vector<Drawn> texts = TVRecordedTexts(host);
          for (int64_t i = 0; i < inst->rows * inst->cols; ++i) {
            const TVScale& s = inst->subplots[i].scale;
            ASSERT_FALSE(s.windowState & (TV_WINDOW_EMPTY | TV_WINDOW_MARGINS_DROPPED));
            const double* w = s.window;
            const double* o = s.outer;
            const double width = o[1] - o[0];
            EXPECT_GE(w[1] - w[0], 0.5 * width - 1e-9) << "subplot " << i << ": the plot area's width";
            EXPECT_GE(std::fabs(w[3] - w[2]), 0.5 * std::fabs(o[3] - o[2]) - 1e-9) << "subplot " << i;
            int xs = 0, ys = 0;
            for (const Drawn& t : texts) {
              if (!IsNumber(t.text) || t.x < o[0] || t.x > o[1] || t.y < o[2] || t.y > o[3]) continue;
              xs += t.align == kTVAlignTop && t.top >= w[3];
              ys += t.align == kTVAlignRight && t.x < w[0];
            }
            EXPECT_GE(xs, 2) << "subplot " << i << ": x labels";
            if (6.0 * digits + 6 <= 0.5 * width - 6 && std::fabs(w[3] - w[2]) >= 6 * kCharHeight) {
              EXPECT_GE(ys, 2) << "subplot " << i << ": y labels";
            }
          }
        }
      }
    }
  }
}

}  // namespace
