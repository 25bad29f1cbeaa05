// Axis text of everyday documents, read back from the drawing record at three figure sizes: x tick labels one
// character apart and clear of the x axis title, every text inside the figure, at least two labels on every
// axis, and small quantities spanning their axes. The recording host's text is 6 units a byte by 12.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/runtime_fixture.h"

namespace {

constexpr double kCharWidth = 6;

using Drawn = TVRecordedText;


double PixelY(const TVScale& s, double v) {
  double p = 0;
  TVApplyScale(&s, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
  return p;
}

struct AxisDoc {
  const char* what;
  const char* body;  // of the draw handler
  enum Kind { kPlane, kPolar, kBox } kind;
  double ylo, yhi;  // values the y axis shows at its ends, within its 2 % margins (equal: no check)
};

const AxisDoc kDocs[] = {
    {"sensor log against Unix seconds",
     "plot(1.7e9 + (0:10), 20 + sin(0:10)); label('time (s)', 'temperature (degrees C)');", AxisDoc::kPlane, 0, 0},
    {"day numbers", "plot(738000 + (0:0.2:3), cos(0:0.2:3)); label('day', 'count');", AxisDoc::kPlane, 0, 0},
    {"eastings", "plot(1000000 + (0:0.5:5), (0:0.5:5) .^ 2); label('easting (m)', 'northing (m)');",
     AxisDoc::kPlane, 0, 25},
    {"a flat line at 1000", "plot(0:10, 1000 + 0 * (0:10));", AxisDoc::kPlane, 999, 1001},
    {"nanoampere currents", "t = 0:10; plot(t, 1e-9 * (1 + t / 5)); label('time (s)', 'current (amperes)');",
     AxisDoc::kPlane, 1e-9, 3e-9},
    {"nanoamperes in limits the document sets",
     "t = 0:10; plot(t, 1e-9 * (1 + t / 5)); scale([0 10 0.5e-9 3.5e-9]); label('time (s)', 'current (A)');",
     AxisDoc::kPlane, 0.5e-9, 3.5e-9},
    {"femtoamperes", "plot(0:10, 1e-15 * (0:10));", AxisDoc::kPlane, 0, 1e-14},
    {"a small change at an offset", "t = 0:10; plot(t, 3e-7 + 1e-8 * t);", AxisDoc::kPlane, 3e-7, 4e-7},
    {"a dB gain with a long y title",
     "scale('lindb'); plot(1:10, 10 .^ (-(1:10) / 10)); label('frequency (Hz)', 'gain (dB)');", AxisDoc::kPlane, 0,
     0},
    {"an alternate y axis with long titles",
     "plot(0:10, 1000000 + (0:10)); altscale(true); plot(0:10, 1e-9 * (0:10), 'r');"
     " label('time (s)', 'position (m)', 'speed (m/s)');",
     AxisDoc::kPlane, 1e6, 1e6 + 10},
    {"a logarithmic x axis of a fiftieth of a decade", "x = 1:20; scale('loglin'); plot(1000 + x / 10, x);",
     AxisDoc::kPlane, 1, 20},
    {"a logarithmic y axis of a fiftieth of a decade", "x = 1:20; scale('linlog'); plot(x, 1000 + x / 10);",
     AxisDoc::kPlane, 1000.1, 1002},
    {"polar radii of millions", "a = linspace(0, 2 * pi, 100); polar(a, 1.7e6 + 1e5 * cos(a));", AxisDoc::kPolar,
     0, 0},
    {"a 3-D surface over day numbers",
     "surf(0:10, 738000 + (0:0.2:3), sin((0:0.2:3)') * cos(0:10)); label('t', 'day', 'z');",
     AxisDoc::kBox, 0, 0},
};

struct Size {
  double width, height;
};
const Size kSizes[] = {{400, 300}, {800, 600}, {1600, 1200}};

// Renders a document of one figure whose draw handler is body in a width x height area.
void Render(TVTestBlock* b, const char* body, const Size& size, TVRecordingPlot* host, int64_t* id) {
  const std::string doc =
      std::string("functions {@\nfunction f()\n  ") + body + "\nend\n@}\nfigure \"Axes\"\ndraw f()\n";
  ASSERT_EQ(b->Load(doc.c_str(), id), 0) << b->host.err;
  ASSERT_EQ(TV_ResetTVFile(&b->tv, *id), 0) << b->host.err;
  ASSERT_EQ(TVSetSubPlotArray(b->tv, *id, 1, 1), 0);
  int64_t figure = -1;
  ASSERT_EQ(TVGetNextLibElement(b->tv, *id, &figure, TV_REC_FIGURE), 0);
  ASSERT_EQ(TVSetSubPlot(b->tv, *id, 0, 0, figure, true), 0);
  TV_SetDrawingArea(&b->tv, *id, 0, size.width, 0, size.height);
  ASSERT_EQ(TV_MakeSubPlots(&b->tv, *id), 0) << b->host.err;
  b->DrawInto(host, *id);
}

// Labels of a row, in order along it, keep a character between their boxes.
void ExpectApart(std::vector<Drawn> row, const char* what) {
  std::sort(row.begin(), row.end(), [](const Drawn& a, const Drawn& b) { return a.x < b.x; });
  for (size_t k = 1; k < row.size(); ++k) {
    EXPECT_GE(row[k].left - row[k - 1].right, kCharWidth - 1e-9)
        << what << ": \"" << row[k - 1].text << "\" and \"" << row[k].text << "\"";
  }
}

TEST(AxisText, EveryDocumentsAxisTextIsReadableAtEverySize) {
  for (const AxisDoc& doc : kDocs) {
    for (const Size& size : kSizes) {
      SCOPED_TRACE(std::string(doc.what) + " at " + std::to_string(int(size.width)) + "x" +
                   std::to_string(int(size.height)));
      TVTestBlock b;
      ASSERT_EQ(b.Start(8 << 20), 0);
      TVRecordingPlot host;
      int64_t id = -1;
      ASSERT_NO_FATAL_FAILURE(Render(&b, doc.body, size, &host, &id));
      const TVScale& s = TVGetInstance(b.tv, id)->subplots[0].scale;
      const double* w = s.window;
      ASSERT_LT(w[0], w[1]);
      ASSERT_LT(w[2], w[3]);  // y grows downwards: the top edge first
      const std::vector<Drawn> texts = TVRecordedTexts(host);
      ASSERT_FALSE(texts.empty());
      // Every text lies wholly inside the figure.
      for (const Drawn& t : texts) {
        EXPECT_TRUE(t.left >= 0 && t.right <= size.width && t.top >= 0 && t.bottom <= size.height)
            << "\"" << t.text << "\" at " << t.left << " .. " << t.right << ", " << t.top << " .. " << t.bottom;
      }
      if (doc.kind == AxisDoc::kBox) {
        // Each axis draws its labels and then its name; labels side by side keep a character apart.
        std::vector<Drawn> row;
        int axes = 0;
        for (const Drawn& t : texts) {
          if (t.text == "t" || t.text == "day" || t.text == "z") {
            EXPECT_GE(row.size(), 2u) << "labels before " << t.text;
            if (row[0].align == kTVAlignTop || row[0].align == kTVAlignBottom) ExpectApart(row, t.text.c_str());
            row.clear();
            ++axes;
          } else if (t.text != "Axes") {  // not the subplot's title
            row.push_back(t);
          }
        }
        EXPECT_EQ(axes, 3);
        continue;
      }
      // x labels hang from the drawable window's bottom edge (polar radii from the same edge), the x axis title
      // beside them at its right end; y labels stand left of the window, the alternate axis' right of it.
      std::vector<Drawn> xLabels, yLabels, altLabels;
      const Drawn* xTitle = nullptr;
      for (const Drawn& t : texts) {
        const bool below = t.top >= w[3];
        if (below && t.align == kTVAlignTop) xLabels.push_back(t);
        if (below && t.align == (kTVAlignTop | kTVAlignRight)) xTitle = &t;
        const bool beside = t.y > w[2] + 1 && t.y < w[3] && !(t.align & kTVAlignTop);
        if (beside && t.align == kTVAlignRight && t.x < w[0]) yLabels.push_back(t);
        if (beside && t.align == kTVAlignLeft && t.x > w[1]) altLabels.push_back(t);
      }
      EXPECT_GE(xLabels.size(), 2u);
      ExpectApart(xLabels, "x labels");
      if (xTitle) {
        for (const Drawn& t : xLabels) {
          EXPECT_LE(t.right, xTitle->left) << "\"" << t.text << "\" under the title";
        }
      }
      if (doc.kind == AxisDoc::kPlane) {  // a polar plot labels its radius once
        EXPECT_GE(yLabels.size(), 2u);
      }
      if (std::string(doc.body).find("altscale") != std::string::npos) {
        EXPECT_GE(altLabels.size(), 2u);
      }
      // No two y labels read alike.
      for (size_t i = 0; i < yLabels.size(); ++i)
        for (size_t j = i + 1; j < yLabels.size(); ++j) EXPECT_NE(yLabels[i].text, yLabels[j].text);
      if (doc.ylo != doc.yhi) {
        // The values reach the ends of the axis, inside its margins of 2 % of the window.
        const double h = w[3] - w[2];
        EXPECT_NEAR(PixelY(s, doc.ylo), w[3] - 0.02 * h, 0.01 * h);
        EXPECT_NEAR(PixelY(s, doc.yhi), w[2] + 0.02 * h, 0.01 * h);
      }
    }
  }
}

}  // namespace
