// Math labels: the adapters from the MathML engine onto the host callbacks, the TeX path and the text-or-math
// entry points with the math option on. The recording host measures 6 units per byte by 12 with descender -3
// and half x-height 2.5, so a run's extents about the engine's baseline (d = -3 - 2.5 = -5.5) are worked out
// by hand below: ascent 0.8 * 12 + d = 4.1 (0.6 * 12 + d = 1.7 without ascenders), descent d (d / 2 = -2.75
// without descenders).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "render/tv_text.h"
#include "support/recording_plot.h"

namespace {

using Calls = std::vector<std::string>;

struct MathTextTest : ::testing::Test {
  TVRecordingPlot host;
  std::vector<double> scratch = std::vector<double>(8192);
  int64_t ScratchBytes() const { return 8 * int64_t(scratch.size()); }

  double Width(const std::string& text, bool plain) {
    double w = -1, h = -1;
    TVMeasureMathML(text.data(), int64_t(text.size()), plain, &w, &h, scratch.data(), 10, ScratchBytes(),
                    &host.callbacks, host.user());
    return w;
  }
  double Height(const std::string& text, bool plain) {
    double w = -1, h = -1;
    TVMeasureMathML(text.data(), int64_t(text.size()), plain, &w, &h, scratch.data(), 10, ScratchBytes(),
                    &host.callbacks, host.user());
    return h;
  }
};

TEST_F(MathTextTest, PlainRunsMeasureWithTheAscenderAndDescenderRules) {
  struct Case {
    const char* text;
    double width, height;  // height: twice the larger of ascent and depth
  };
  const Case cases[] = {
      {"ace", 18, 2 * 2.75},  // no ascender (1.7), no descender (2.75)
      {"x", 6, 2 * 2.75},
      {"g", 6, 2 * 5.5},       // the full descent
      {"Ab", 12, 2 * 4.1},     // the full ascent, no descender
      {"Ag", 12, 2 * 5.5},
      {"", 0, 2 * 2.75},       // an empty run qualifies for both lower extents
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(Width(c.text, true), c.width, 1e-12);
    EXPECT_NEAR(Height(c.text, true), c.height, 1e-12);
  }
  // Without drawMeasureText a run is 10 per byte, 20 above and 5 below.
  host.callbacks.drawMeasureText = nullptr;
  EXPECT_NEAR(Width("abc", true), 30, 1e-12);
  EXPECT_NEAR(Height("abc", true), 40, 1e-12);
}

TEST_F(MathTextTest, MeasuringSetsTimesPerRunAndFailuresMeasureZero) {
  host.calls.clear();
  Width("ab", true);
  // A plain run is measured once, in Times, followed by the 10-point reset; no em is measured for it.
  const Calls fonts = host.Named("drawSetFont");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0], "drawSetFont \"Times\" style=00 colour=FF000000 size=10");
  EXPECT_EQ(fonts[1], "drawSetFont null style=00 colour=none size=10");
  EXPECT_EQ(host.Named("drawMeasureText"), Calls{"drawMeasureText \"ab\""});
  // Markup measures "M" twice for the em (script level 0 and 1), each followed by the reset.
  host.calls.clear();
  Width("<mi>x</mi>", false);
  const Calls markup = host.Named("drawSetFont");
  ASSERT_GE(markup.size(), 6u);
  EXPECT_EQ(markup[2], "drawSetFont \"Times\" style=00 colour=FF000000 size=7.5");
  // Broken MathML, no element, and no scratch all leave both outputs 0.
  for (const char* text : {"<mi>x</mo>", "   ", "<mi>x</mi>"}) {
    double w = -1, h = -1;
    const bool noScratch = std::string(text) == "<mi>x</mi>";
    TVMeasureMathML(text, int64_t(std::string(text).size()), false, &w, &h, noScratch ? nullptr : scratch.data(),
                    10, noScratch ? 0 : ScratchBytes(), &host.callbacks, host.user());
    EXPECT_EQ(w, 0) << text;
    EXPECT_EQ(h, 0) << text;
  }
  // Too little scratch for the parser's buffer: 0 as well.
  double w = -1;
  TVMeasureMathML("<mi>x</mi>", 10, false, &w, nullptr, scratch.data(), 10, 64, &host.callbacks, host.user());
  EXPECT_EQ(w, 0);
}

TEST_F(MathTextTest, TheFontSizeIsInferredFromTheHostsM) {
  host.calls.clear();
  double w = 0;
  TVMeasureMathML("a", 1, true, &w, nullptr, scratch.data(), 0, ScratchBytes(), &host.callbacks, host.user());
  ASSERT_GE(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], "drawMeasureText \"M\"");
  EXPECT_EQ(host.calls[1], "drawSetFont \"Times\" style=00 colour=FF000000 size=9.6");  // 12 / 1.25
  host.callbacks.drawMeasureText = nullptr;
  host.calls.clear();
  TVDrawMathML(1, "a", 1, true, nullptr, false, 0, 0, -1, 0, scratch.data(), ScratchBytes(), &host.callbacks,
               host.user());
  EXPECT_EQ(host.Named("drawSetFont").front(), "drawSetFont \"Times\" style=00 colour=FF000000 size=14");
}

// A plain run "ab": width 12, ascent 4.1 and descent -2.75, each enlarged by the draw margin 0.1 em (em = the
// width of "M", 6): ascent 4.7, descent -3.35. The run's text baseline lies 5.5 below the engine's baseline.
TEST_F(MathTextTest, AlignmentPlacesTheBoxOnBothYDirections) {
  struct Case {
    int32_t align;
    bool up;
    const char* expected;
  };
  const Case cases[] = {
      // Right and bottom: ends at x = 100, box bottom at 50, baseline 53.35, run bottom 47.85.
      {kTVAlignRight | kTVAlignBottom, true, "drawText \"ab\" align=9 colour=none (88,47.85)"},
      // Mirrored for a y-down host: baseline -(-50) ... the run's bottom at 50 - 3.35 + 5.5.
      {kTVAlignRight | kTVAlignBottom, false, "drawText \"ab\" align=9 colour=none (88,52.15)"},
      // Left and top: starts at 100, box top at 50, baseline 45.3.
      {kTVAlignLeft | kTVAlignTop, true, "drawText \"ab\" align=9 colour=none (100,39.8)"},
      // Centred: baseline on y, half the width to the left.
      {0, true, "drawText \"ab\" align=9 colour=none (94,44.5)"},
      {0, false, "drawText \"ab\" align=9 colour=none (94,55.5)"},
  };
  for (const Case& c : cases) {
    host.callbacks.yAxisUp = c.up;
    host.calls.clear();
    TVDrawMathML(c.align, "ab", 2, true, nullptr, false, 100, 50, 10, 0, scratch.data(), ScratchBytes(),
                 &host.callbacks, host.user());
    EXPECT_EQ(host.Named("drawText"), Calls{c.expected}) << c.align << " " << c.up;
  }
}

TEST_F(MathTextTest, ColoursDimmingAndLines) {
  host.callbacks.yAxisUp = 1;
  const uint32_t red = 0xFF0000FF;
  const std::string text = "<mfrac><mi>a</mi><mi mathcolor=\"blue\">b</mi></mfrac>";
  TVDrawMathML(1, text.data(), int64_t(text.size()), false, &red, true, 0, 0, 10, 0, scratch.data(), ScratchBytes(),
               &host.callbacks, host.user());
  // The label colour, dimmed, for "a"; the element's own colour, opaque, for "b"; both italic at 10.
  bool dimmedA = false, blueB = false;
  const Calls fonts = host.Named("drawSetFont \"Times\"");
  for (const std::string& f : fonts) {
    dimmedA |= f == "drawSetFont \"Times\" style=02 colour=7F0000FF size=10";
    blueB |= f == "drawSetFont \"Times\" style=02 colour=FFFF0000 size=10";
  }
  EXPECT_TRUE(dimmedA);
  EXPECT_TRUE(blueB);
  // The bar: 10 * 62500 millionths wide, in the label's colour, mitred with flat ends, not filled, and not
  // subject to the host's default colour.
  const Calls lines = host.Named("drawLines");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[w=0.625 m=0 ls=_ mk=0 fl=00 jc=3 lc=7F0000FF"), std::string::npos) << lines[0];
}

TEST_F(MathTextTest, DebugFramesOutlineBoxesAndMarkOrigins) {
  host.callbacks.yAxisUp = 1;
  TVDrawMathML(1, "<mi>x</mi>", 10, false, nullptr, false, 0, 0, 10, 0, scratch.data(), ScratchBytes(),
               &host.callbacks, host.user());
  const size_t plainLines = host.Named("drawLines").size();
  host.calls.clear();
  TVDrawMathML(1, "<mi>x</mi>", 10, false, nullptr, false, 0, 0, 10, 1, scratch.data(), ScratchBytes(),
               &host.callbacks, host.user());
  EXPECT_GT(host.Named("drawLines").size(), plainLines);
  for (const std::string& l : host.Named("drawLines")) EXPECT_NE(l.find("w=1 "), std::string::npos) << l;
}

// A stretchy brace around a tall fraction is an outline of more than 64 points; a y-down host gets it whole,
// negated, from the unused scratch.
TEST_F(MathTextTest, LongOutlinesReachYDownHostsWhole) {
  const std::string text =
      "<mrow><mo>{</mo><mfrac><mfrac><mi>a</mi><mi>b</mi></mfrac><mfrac><mi>c</mi><mi>d</mi></mfrac></mfrac>"
      "<mo>}</mo></mrow>";
  auto longest = [&](bool up) {
    host.callbacks.yAxisUp = up;
    host.calls.clear();
    TVDrawMathML(1, text.data(), int64_t(text.size()), false, nullptr, false, 0, 0, 10, 0, scratch.data(),
                 ScratchBytes(), &host.callbacks, host.user());
    int most = 0;
    for (const std::string& l : host.Named("drawLines ")) most = std::max(most, std::stoi(l.substr(10)));
    return most;
  };
  const int up = longest(true);
  EXPECT_GT(up, 64);
  EXPECT_EQ(longest(false), up);
}

// The dot accent is a one-point line: a filled disc whose radius is the line width (a script-level line at
// 10 points: 10 * 52631 millionths).
TEST_F(MathTextTest, ADotIsAFilledDisc) {
  host.callbacks.yAxisUp = 1;
  const std::string text = "<mover><mi>x</mi><mo>&#x2D9;</mo></mover>";
  TVDrawMathML(1, text.data(), int64_t(text.size()), false, nullptr, false, 0, 0, 10, 0, scratch.data(),
               ScratchBytes(), &host.callbacks, host.user());
  const Calls discs = host.Named("drawEllipse");
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_NE(discs[0].find(" 0.526 0.526 [w=0.526 m=0 ls=  mk=0 fl=04 jc=3 lc=FF000000 fc=FF000000"),
            std::string::npos)
      << discs[0];
}

TEST_F(MathTextTest, TextOrMathClassifiesLabels) {
  host.callbacks.yAxisUp = 1;
  struct Case {
    const char* label;
    const char* run;  // the one run drawn
    const char* style;
  };
  const Case cases[] = {
      {"$x$", "x", "02"},          // TeX, converted: an identifier, italic
      {"<mi>y</mi>", "y", "02"},   // MathML
      {"y = 2", "y = 2", "00"},    // plain: one upright run, spaces kept
      {"", "", "00"},              // an empty plain run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host.calls.clear();
    EXPECT_EQ(TVDrawTextOrMath(c.label, int64_t(std::string(c.label).size()), 1, nullptr, true, false, 0, 0,
                               scratch.data(), ScratchBytes(), &host.callbacks, host.user()),
              0);
    const Calls texts = host.Named("drawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("drawText \"" + std::string(c.run) + "\" align=9", 0), 0u) << texts[0];
    EXPECT_EQ(host.Named("drawSetFont \"Times\"").back().substr(0, 28),
              "drawSetFont \"Times\" style=" + std::string(c.style));
  }  // No text at all is the empty run too.
  host.calls.clear();
  TVDrawTextOrMath(nullptr, 0, 1, nullptr, true, false, 0, 0, scratch.data(), ScratchBytes(), &host.callbacks,
                   host.user());
  EXPECT_EQ(host.Named("drawText").size(), 1u);
}

TEST_F(MathTextTest, TextOrMathUsesTheFontSizeOnlyAndResets) {
  TVFont_struct font = {};
  std::snprintf(font.name, sizeof font.name, "Courier");
  font.size = 11;
  font.color = 0xFF00FF00;
  font.flags = TV_FONT_BOLD;
  host.calls.clear();
  TVDrawTextOrMath("a", 1, 1, &font, true, false, 0, 0, scratch.data(), ScratchBytes(), &host.callbacks,
                   host.user());
  for (const std::string& f : host.Named("drawSetFont \"")) {
    EXPECT_EQ(f.rfind("drawSetFont \"Times\" style=00 colour=FF000000 size=", 0), 0u) << f;
  }
  EXPECT_EQ(host.Named("drawSetFont \"Times\"").back(), "drawSetFont \"Times\" style=00 colour=FF000000 size=11");
  EXPECT_EQ(host.calls.back(), "drawSetFont null style=00 colour=none size=0");
}

// TeX the converter refuses, or has no room for, is drawn and measured as written, in plain text.
TEST_F(MathTextTest, RefusedTeXIsDrawnAsWritten) {
  TVScale s;
  TVInitScale(&s);
  s.displayOptions = TV_OPT_MATH;
  const struct {
    std::string text;
    int64_t bytes;  // of scratch
  } cases[] = {{"$\\frac{a$", ScratchBytes()}, {"$\\zeta = 0.15,\\ \\omega_n = 2\\pi$", ScratchBytes()}, {"$x$", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host.calls.clear();
    const int64_t n = int64_t(c.text.size());
    EXPECT_EQ(TVDrawTextOrMath(c.text.data(), n, 1, nullptr, true, false, 0, 0, scratch.data(), c.bytes,
                               &host.callbacks, host.user()),
              0);
    const std::vector<TVRecordedText> texts = TVRecordedTexts(host);
    std::string drawn;
    for (const TVRecordedText& t : texts) drawn += t.text;
    EXPECT_EQ(drawn, c.text);
    EXPECT_GT(TVMeasureTextOrMath(c.text.data(), n, &s, nullptr, true, scratch.data(), c.bytes, &host.callbacks,
                                  host.user()),
              0);
  }
}

TEST_F(MathTextTest, MeasuringMathLabels) {
  TVScale s;
  TVInitScale(&s);
  s.charWidth = 5;
  s.displayOptions = TV_OPT_MATH;
  TVFont_struct font = {};
  font.size = 10;
  auto measure = [&](const char* text, bool horizontal) {
    return TVMeasureTextOrMath(text, int64_t(std::string(text).size()), &s, &font, horizontal, scratch.data(),
                               ScratchBytes(), &host.callbacks, host.user());
  };
  // Width without the character width; height 5.5 plus half of "0" (2 * 4.1).
  EXPECT_NEAR(measure("ace", true), 18, 1e-12);
  EXPECT_NEAR(measure("ace", false), 5.5 + 4.1, 1e-12);
  EXPECT_EQ(measure("", true), 0);
  // TeX and MathML measure the same formula alike.
  EXPECT_NEAR(measure("$x$", true), measure("<mi>x</mi>", true), 1e-12);
  EXPECT_GT(measure("$x^2$", true), measure("$x$", true));
  EXPECT_EQ(host.calls.back(), "drawSetFont null style=00 colour=none size=0");
}

// While a layout's measure cache is open each distinct text is measured once per font (by its name, size and
// style, whatever record holds it) and math setting; closed, every ask measures again.
TEST_F(MathTextTest, AnOpenMeasureCacheMeasuresEachTextOncePerFont) {
  TVScale s;
  TVInitScale(&s);
  s.charWidth = 5;
  TVFont_struct font = {};
  font.size = 10;
  TVFont_struct copy = font, larger = font;
  larger.size = 12;
  auto width = [&](const char* text, const TVFont_struct* f) {
    return TVMeasureTextOrMath(text, int64_t(std::string(text).size()), &s, f, true, scratch.data(), ScratchBytes(),
                               &host.callbacks, host.user());
  };
  auto hostMeasures = [&] { return host.Named("drawMeasureText").size(); };
  const double plain = width("1.5", &font);
  host.calls.clear();
  TVOpenMeasureCache(&host.callbacks, host.user());
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(width("1.5", &font), plain);
    EXPECT_EQ(width("1.5", &copy), plain);
    double w = 0, h = 0;
    TVMeasureTextBox("1.5", 3, &s, &copy, scratch.data(), ScratchBytes(), &host.callbacks, host.user(), &w, &h);
    EXPECT_EQ(w, plain - 5);
    width("1.5", &larger);
    width("2", &font);
    width("2", nullptr);  // the host's current font: not kept
  }
  s.displayOptions = TV_OPT_MATH;
  for (int round = 0; round < 2; ++round) width("1.5", &font);
  EXPECT_TRUE(TVIsMarkupLabel("$x$", 3, true, scratch.data(), ScratchBytes(), &host.callbacks, host.user()));
  EXPECT_TRUE(TVIsMarkupLabel("$x$", 3, true, scratch.data(), ScratchBytes(), &host.callbacks, host.user()));
  const TVMeasureCounts counts = TVCloseMeasureCache();
  // "1.5" in two sizes, "2" once kept and three times not, "1.5" typeset, "$x$" tested once.
  EXPECT_EQ(counts.measured, 2 + 1 + 3 + 1 + 1);
  EXPECT_EQ(counts.asked, 3 * 5 + 2 + 2);
  s.displayOptions = 0;
  const size_t measured = hostMeasures();
  width("2", &font);
  EXPECT_EQ(hostMeasures(), measured + 1);
}

}  // namespace
