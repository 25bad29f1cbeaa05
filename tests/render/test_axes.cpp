#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "render/tv_axes.h"
#include "render/tv_axes3d.h"
#include "render/tv_text.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

// The index of the sequence a pointer starts, counted by terminators (-1 when it starts none).
int SequenceIndex(const double* table, const double* p) {
  int index = 0;
  for (const double* q = table; *q != 0; ++q) {
    if (q == p) return index;
    if (*q < 0) {
      ++index;
      if (q[1] != 0 && q + 1 == p) return index;
    }
  }
  return -1;
}

// --- Linear ticks -----------------------------------------------------------------------------------------

struct LinCase {
  const char* what;
  double lo, hi, limit, d, e;
  bool ok;
  double firstTick, tickStep, decadeStart, decadeStep, firstLabel, labelStep;
};

// Worked by hand from the selection rules (see the comments).
const LinCase kLinCases[] = {
    // r 10: L 10, R 0 inside, S 10; S > 20 d gives q 0.5; e 1.4: 0.1 S too small, 0.2 S = 2 fits.
    {"0..10 over 300 px", 0, 10, 10, 1.0 / 3, 1.4, true, 0, 0.5, 0, 10, 0, 2},
    {"reversed limits", 10, 0, 10, 1.0 / 3, 1.4, true, 0, 0.5, 0, 10, 0, 2},
    // L 0.1, R 0.3, S 0.1 > 5 d: q 0.02; every tick too close, S fits from R.
    {"0.3..0.7", 0.3, 0.7, 0.7, 0.01, 0.05, true, 0.3, 0.02, 0.3, 0.1, 0.3, 0.1},
    // Labels 6 wide: the 2 S and S steps overflow the limit, the walk from T = 100 stops at 10 (5 < 6).
    {"wide labels", 0, 10, 10, 1.0 / 3, 6, true, 0, 0.5, 0, 10, 0, 10},
    // L = 10 below d = 20: S = 100 > 2 d gives q 50; the label walk from T = 100 ends at 0.05 T.
    {"decade below the spacing", 0, 10, 10, 20, 1, true, 0, 50, 0, 100, 0, 5},
    {"not a number", NAN, 1, 1, 0.1, 0.1, false, 1, 1, 1, 1, 1, 1},
    // r 2e-9: L 1e-9, R 0 inside, S 1e-9 > 50 d gives q 0.02 S; e 5e-11: 0.1 S = 1e-10 fits from 0.
    {"nanoamperes", 0, 2e-9, 2e-9, 1e-11, 5e-11, true, 0, 2e-11, 0, 1e-9, 0, 1e-10},
    // Ticks and labels at the middle, (5 + (5 + 1e-14)) / 2.
    {"below 1e-13 of its magnitude", 5, 5 + 1e-14, 6, 0.1, 0.1, false, (5 + (5 + 1e-14)) / 2, 1,
     (5 + (5 + 1e-14)) / 2, 1, (5 + (5 + 1e-14)) / 2, 1},
    {"above 1e306", -1e307, 1e307, 1, 0.1, 0.1, false, 0, 1, 0, 1, 0, 1},
    // r 2e19: L 1e19, R -1e19 inside, S 1e19 > 50 d gives q 0.02 S; e 2e18: 0.2 S = 2e18 from -1e19.
    {"beyond 1e18", -1e19, 1e19, 1e19, 1e17, 2e18, true, -1e19, 2e17, -1e19, 1e19, -1e19, 2e18},
};

TEST(TVCalcLinTicks, SelectsTicksAndLabelsAsWorkedOut) {
  for (const LinCase& c : kLinCases) {
    SCOPED_TRACE(c.what);
    double ft = -7, ts = -7, ds = -7, dst = -7, fl = -7, ls = -7;
    EXPECT_EQ(TVCalcLinTicks(&ft, &ts, &ds, &dst, &fl, &ls, c.lo, c.hi, c.limit, c.d, c.e), c.ok);
    const double tol = 1e-12 * std::fmin(1, std::fabs(c.hi - c.lo));
    EXPECT_NEAR(ft, c.firstTick, tol);
    EXPECT_NEAR(ts, c.tickStep, tol);
    EXPECT_NEAR(ds, c.decadeStart, tol);
    EXPECT_NEAR(dst, c.decadeStep, tol);
    EXPECT_NEAR(fl, c.firstLabel, tol);
    EXPECT_NEAR(ls, c.labelStep, tol);
  }
}

// Ticks exist wherever doubles tell them apart: spans down to 1e-13 of the limits' magnitude, at any magnitude.
TEST(TVCalcLinTicks, NarrowRangesAgainstTheirMagnitude) {
  struct Range {
    double lo, hi;
    bool ok;
  };
  const Range ranges[] = {{5, 5 + 1e-9, true},     {1.7e9, 1.7e9 + 10, true},  {-1e-15, 1e-15, true},
                          {1e-300, 3e-300, true},  {5, 5 + 1e-14, false},      {1e6, 1e6 + 1e-8, false},
                          {3, 3, false},           {0, 0, false}};
  for (const Range& r : ranges) {
    double ft, ts, ds, dst;
    const double span = std::fabs(r.hi - r.lo);
    EXPECT_EQ(TVCalcLinTicks(&ft, &ts, &ds, &dst, nullptr, nullptr, r.lo, r.hi, r.hi, span / 50, 0), r.ok)
        << r.lo << " .. " << r.hi;
  }
}

TEST(TVCalcLinTicks, WithoutLabelOutputsLeavesThemOut) {
  double ft, ts, ds, dst;
  EXPECT_TRUE(TVCalcLinTicks(&ft, &ts, &ds, &dst, nullptr, nullptr, 0, 10, 10, 1.0 / 3, 1.4));
  EXPECT_EQ(ts, 0.5);
}

// A row at 30 pixels a unit from its lower end, labels 6 pixels a byte.
struct PlainRow {
  double lo;
};
double PlainPlace(double v, const void* context) { return (v - static_cast<const PlainRow*>(context)->lo) * 30; }
double PlainWidth(const char*, int64_t length, const void*) { return 6.0 * double(length); }

struct RowCase {
  const char* what;
  double lo, hi, labelSpacing, bandHi;
  double firstLabel, labelStep;
  std::vector<std::string> drawn;
};

TEST(TVFitLabelRow, WidensTheStepForWideLabelsAndKeepsLabelsThatFit) {
  const RowCase cases[] = {
      // 0 .. 10 over 300 px: labels 2 apart (60 px) fit as TVCalcLinTicks chose them.
      {"labels that fit", 0, 10, 1.2, 1e9, 0, 2, {"0", "2", "4", "6", "8", "10"}},
      // Ten-digit labels 2 apart would leave 0 px between them: a step of 5 (150 px) leaves 90.
      {"Unix seconds", 1.7e9, 1.7e9 + 10, 1.2, 1e9, 1.7e9, 5, {"17e8", "1700000005", "1700000010"}},
      // The band ends at 290 px: "10" (294 .. 306) is left out, the step kept.
      {"a band that ends before the last label", 0, 10, 1.2, 290, 0, 2, {"0", "2", "4", "6", "8"}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PlainRow plain = {c.lo};
    const TVLabelRow row = {PlainPlace, PlainWidth, &plain, 3, nullptr, 0, -1e9, c.bandHi, 6};
    double limit = c.hi + 0.5, fl = 0, ls = 0;
    ASSERT_TRUE(TVFitLabelRow(row, c.lo, c.hi, 1.0 / 3, c.labelSpacing, &limit, &fl, &ls));
    EXPECT_EQ(fl, c.firstLabel);
    EXPECT_NEAR(ls, c.labelStep, 1e-9);
    std::vector<std::string> drawn;
    TVWalkLabelRow(row, fl, ls, limit, [](double, const char* text, int64_t length, double, void* out) {
      static_cast<std::vector<std::string>*>(out)->emplace_back(text, size_t(length));
    }, &drawn);
    EXPECT_EQ(drawn, c.drawn);
  }
}

// Labels are written with the digits of their step, or of the first label where that is no multiple of it: a
// lone label 10 of step 100 reads 10, not 0; the two ends of -1.36 to 32.6 read -1 and 33.
TEST(TVWalkLabelRow, WritesTheDigitsTheFirstLabelNeeds) {
  struct Case {
    double first, step, limit;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {{10, 100, 150, {"10", "110"}},
                        {0, 100, 150, {"0", "100"}},
                        {-1.36, 33.96 * (1 - 1e-9), 33, {"-1", "33"}},
                        {0.30000000000000004, 0.1, 0.55, {"0.3", "0.4", "0.5"}},
                        {1e-12, 2e-12 * (1 - 1e-9), 3.1e-12, {"1e-12", "3e-12"}},
                        {98765.4321, 2e-6, 98765.432103, {"98765.4321", "98765.432102"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const PlainRow plain = {0};
    TVLabelRow row = {PlainPlace, nullptr, &plain, 3, nullptr, 0, -1e9, 1e9, 6};
    std::vector<std::string> drawn;
    TVWalkLabelRow(row, c.first, c.step, c.limit, [](double, const char* text, int64_t length, double, void* out) {
      static_cast<std::vector<std::string>*>(out)->emplace_back(text, size_t(length));
    }, &drawn);
    EXPECT_EQ(drawn, c.drawn);
  }
}

// A filter takes boxes inside its band, each a gap clear of the last one taken.
TEST(TVLabelRowFilter, TakesBoxesInsideTheBandAndClearOfTheLastOne) {
  TVLabelRowFilter filter = {0, 100, 6};
  EXPECT_FALSE(filter.Take(5, 12));   // -1 .. 11 reaches past 0
  EXPECT_TRUE(filter.Take(10, 12));   // 4 .. 16
  EXPECT_FALSE(filter.Take(27, 12));  // 21 .. 33: 5 px after 16
  EXPECT_TRUE(filter.Take(28, 12));   // 22 .. 34: 6 px
  EXPECT_FALSE(filter.Take(95, 12));  // 89 .. 101 reaches past 100
  EXPECT_FALSE(filter.Take(NAN, 0));
}

// --- Logarithmic ticks ------------------------------------------------------------------------------------

TEST(LogTables, HoldTheirSequences) {
  int ticks = 0, labels = 0;
  for (const double* p = logTicks; *p != 0; ++p) ticks += *p < 0;
  for (const double* p = logLabels; *p != 0; ++p) labels += *p < 0;
  EXPECT_EQ(ticks, 12);
  EXPECT_EQ(labels, 14);
  EXPECT_EQ(logTicks[125], 0);
  EXPECT_EQ(logLabels[155], 0);
  EXPECT_EQ(logTicks[124], -10);
  EXPECT_EQ(logLabels[154], -10);
}

struct LogCase {
  const char* what;
  double lo, hi, tickRatio, labelRatio;
  double base;
  int minor, major, labels;
};

double Ratio(double pixels, double axisPixels, double lo, double hi) {
  return std::exp(pixels / (axisPixels / std::log(hi / lo)));
}

const LogCase kLogCases[] = {
    // 300 px over 12 decades: 25 px per decade; 10 px is a factor 2.51, 42 px a factor of about 48.
    {"1..1e12 over 300 px", 1, 1e12, Ratio(10, 300, 1, 1e12), Ratio(42, 300, 1, 1e12), 1, 5, 5, 4},
    // 1000 px for a factor 2: every step of the finest sequences passes; labels stop before 9.8 -> 9.6.
    {"1..2 over 1000 px", 1, 2, Ratio(10, 1000, 1, 2), Ratio(42, 1000, 1, 2), 1, 11, 8, 12},
    {"labels at 10/9.8", 1, 2, 1.001, 10 / 9.8, 1, 11, 8, 13},
    {"coarse", 3, 3e30, 1e7, 1e7, 1, 0, 0, 0},
    {"base below the lower limit", 0.037, 5, 1.001, 1.001, 0.01, 11, 8, 13},
};

TEST(CalcLogTicks, PicksTheSequencesAsWorkedOut) {
  for (const LogCase& c : kLogCases) {
    SCOPED_TRACE(c.what);
    double base = -1;
    const double *minor = nullptr, *major = nullptr, *labels = nullptr;
    CalcLogTicks(&base, &minor, &major, &labels, c.lo, c.hi, c.tickRatio, c.labelRatio);
    EXPECT_NEAR(base, c.base, 1e-15);
    EXPECT_EQ(SequenceIndex(logTicks, minor), c.minor);
    EXPECT_EQ(SequenceIndex(logTicks, major), c.major);
    EXPECT_EQ(SequenceIndex(logLabels, labels), c.labels);
  }
}

TEST(CalcLogTicks, DegenerateRangesGiveOneMarkPerDecadeOrNothing) {
  double base;
  const double *minor, *major, *labels;
  CalcLogTicks(&base, &minor, &major, &labels, NAN, 1, 2, 2);
  EXPECT_EQ(base, 1);
  EXPECT_EQ(SequenceIndex(logTicks, minor), 5);
  EXPECT_EQ(labels, minor);
  CalcLogTicks(&base, &minor, &major, &labels, 7, 7 + 1e-14, 2, 2);
  EXPECT_EQ(base, 7);
  // A lower limit of 0 (an underflowed visible range) leaves nothing to walk.
  CalcLogTicks(&base, &minor, &major, &labels, 0, 100, 2, 2);
  EXPECT_EQ(base, 0);
  auto count = [](double, void* n) { ++*static_cast<int*>(n); };
  int n = 0;
  EXPECT_EQ(TVWalkLogSequence(base, minor, 100, count, &n), 0);
  EXPECT_EQ(n, 0);
}

// Even the finest label sequence (mantissas 0.1 apart up to 2, 0.2 after) gives 1000.1 .. 1002 no label: such an
// axis is labelled linearly; ranges that sequence labels twice keep the tables.
TEST(TVLogAxisAsLinear, WhereTheFinestSequenceGivesFewerThanTwoLabels) {
  struct Case {
    double lo, hi;
    bool linear;
  };
  const Case cases[] = {{1000.1, 1002, true}, {1000.1, 1099, true}, {1000, 1100, false}, {1, 2, false},
                        {2.1, 2.3, true},     {2.1, 2.4, false},    {0.5, 50, false},   {9.9e-10, 1.01e-9, true}};
  for (const Case& c : cases) {
    double base;
    const double *minor, *major, *labels;
    CalcLogTicks(&base, &minor, &major, &labels, c.lo, c.hi, 2, 2);
    EXPECT_EQ(TVLogAxisAsLinear(base, c.lo, c.hi), c.linear) << c.lo << " .. " << c.hi;
  }
}

TEST(TVWalkLogSequence, RestartsEachDecadeWhileTheBaseIsBelowTheBound) {
  std::vector<double> seen;
  auto collect = [](double v, void* out) { static_cast<std::vector<double>*>(out)->push_back(v); };
  TVWalkLogSequence(0.1, logTicks + 12, 10, collect, &seen);  // 1, 2, 5
  const std::vector<double> expected = {0.1, 0.2, 0.5, 1, 2, 5};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12);
}

// --- Drawing fixture --------------------------------------------------------------------------------------

// A 300 by 200 pixel drawable window with y growing downwards: x 0..10 at 30 px per unit, y 0..10 at 20 px.
struct AxesTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  TVStyle_struct frame;

  void SetUp() override {
    TVSetTestPlane(&s);
    const double outer[4] = {-60, 340, -30, 240};
    for (int i = 0; i < 4; ++i) s.outer[i] = outer[i];
    for (double& m : s.margins) m = 0;
    s.charWidth = 6;
    s.charHeight = 12;
    s.labelWidth = 7;
    s.labelHeight = 12;
    s.labelFactor[0] = s.labelFactor[1] = s.labelFactor[2] = 1;
    s.tickSpacing = 10;
    s.majorTickLength = 4;
    s.minorTickLength = 2;
    s.kind = 0;
    s.polar = 0;
    s.altDisplayed = s.altApplied = s.altSelected = 0;
    s.displayOptions = 0;
    TVSetScaleLabels(&s, "", 0, "", 0, "", 0);
    TVInitStyle(&frame);
  }

  Calls Texts() const {
    Calls out;
    for (const std::string& c : host.calls) {
      if (c.rfind("drawText", 0) == 0) out.push_back(c);
    }
    return out;
  }
  Calls Lines() const {
    Calls out;
    for (const std::string& c : host.calls) {
      if (c.rfind("drawLines", 0) == 0) out.push_back(c.substr(0, c.find(" [")));
    }
    return out;
  }
  void Axis() { TVDrawAxis(&s, &frame, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.callbacks, host.user()); }
};

TEST_F(AxesTest, LinearXAxisOf300Pixels) {
  s.displayOptions = 0x2 | 0x8 | TV_OPT_MARGIN;
  Axis();
  const Calls texts = Texts();
  const Calls expected = {"drawText \"0\" align=4 colour=none (0,201.8)",
                          "drawText \"2\" align=4 colour=none (60,201.8)",
                          "drawText \"4\" align=4 colour=none (120,201.8)",
                          "drawText \"6\" align=4 colour=none (180,201.8)",
                          "drawText \"8\" align=4 colour=none (240,201.8)"};
  EXPECT_EQ(texts, expected);
  const Calls lines = Lines();
  ASSERT_EQ(lines.size(), 42u);  // 20 minor positions 0 .. 9.5 and one major at 0, two segments each
  EXPECT_EQ(lines[2], "drawLines 2 (15,200) (15,198)");
  EXPECT_EQ(lines[3], "drawLines 2 (15,0) (15,2)");
  EXPECT_EQ(lines[40], "drawLines 2 (0,200) (0,196)");
  EXPECT_EQ(lines[41], "drawLines 2 (0,0) (0,4)");
}

// With the math option tick labels are plain runs set by the MathML engine (centred: "0" is 6 wide, so it
// starts 3 to the left of its tick), and an axis label beginning with "$" is TeX.
TEST_F(AxesTest, MathOptionSetsTickLabelsAndTeXAxisLabels) {
  s.displayOptions = 0x2 | 0x8 | TV_OPT_MARGIN | TV_OPT_LABEL | TV_OPT_MATH;
  TVSetScaleLabels(&s, "$t_k$", 5, "", 0, "", 0);
  std::vector<double> scratch(4096);
  TVDrawAxis(&s, &frame, nullptr, nullptr, nullptr, nullptr, scratch.data(), 8 * int64_t(scratch.size()),
             &host.callbacks, host.user());
  const Calls texts = Texts();
  ASSERT_EQ(texts.size(), 7u);  // five ticks, then t and its subscript k
  std::string y;
  for (int i = 0; i < 5; ++i) {
    const std::string start = "drawText \"" + std::to_string(2 * i) + "\" align=9 colour=none (" +
                              std::to_string(60 * i - 3) + ",";
    EXPECT_EQ(texts[i].rfind(start, 0), 0u) << texts[i];
    const std::string thisY = texts[i].substr(texts[i].find(','));
    if (i == 0) y = thisY;
    EXPECT_EQ(thisY, y);
  }
  EXPECT_EQ(texts[5].rfind("drawText \"t\" align=9", 0), 0u) << texts[5];
  EXPECT_EQ(texts[6].rfind("drawText \"k\" align=9", 0), 0u) << texts[6];
  // The subscript is set three quarters as large.
  bool script = false;
  for (const std::string& c : host.calls) script |= c == "drawSetFont \"Times\" style=02 colour=FF000000 size=7.2";
  EXPECT_TRUE(script);
}

TEST_F(AxesTest, ReversedXAxisLabelsTheSameValues) {
  s.displayOptions = 0x2 | 0x8 | TV_OPT_MARGIN;
  s.xOffset = 300;
  s.xFactor = -30;  // 10 on the left
  Axis();
  const Calls texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "drawText \"0\" align=4 colour=none (300,201.8)");
  EXPECT_EQ(texts[4], "drawText \"8\" align=4 colour=none (60,201.8)");
}

TEST_F(AxesTest, ALabelNextToZeroPrintsZero) {
  // y from -0.3 to 0.3 over 200 px: labels every 0.1 from -0.3; -0.3 + 3 * 0.1 is about 5.6e-17.
  s.yOffset = 100;
  s.yFactor = -200 / 0.6;
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  Axis();
  bool zero = false;
  for (const std::string& t : Texts()) {
    EXPECT_EQ(t.find("e-17"), std::string::npos) << t;
    if (t.rfind("drawText \"0\"", 0) == 0) zero = true;
  }
  EXPECT_TRUE(zero);
}

TEST_F(AxesTest, LogarithmicXAxisLabelsEveryOtherDecade) {
  // 1 .. 1e12 over 300 px: a mark per decade, labels 1, 100, 1e4, ...
  s.kind = TV_KIND_LOG_X;
  s.xFactor = 300 / std::log(1e12);
  s.displayOptions = 0x2 | 0x8 | TV_OPT_MARGIN;
  Axis();
  const Calls texts = Texts();
  ASSERT_EQ(texts.size(), 6u);  // 1e12 itself lies on the edge and is not below the limit
  EXPECT_EQ(texts[0].substr(0, 13), "drawText \"1\" ");
  EXPECT_EQ(texts[1].substr(0, 15), "drawText \"100\" ");
  EXPECT_EQ(Lines().size(), 2u * 12 * 2);  // decades 1 .. 1e11 (the walk stops at the bound), minor and major
}

// 1000.15 .. 1002.05 on a logarithmic x axis of 300 px: no mantissa of the tables lies inside, so it is ticked
// and labelled as the linear axis of 158 px a unit: ticks (and grid lines) every 0.1 from 1000.2, labels every
// 0.5 from 1000.5.
TEST_F(AxesTest, ANarrowLogarithmicAxisIsTickedAndLabelledLinearly) {
  s.kind = TV_KIND_LOG_X;
  s.xFactor = 300 / std::log(1002.05 / 1000.15);
  s.xOffset = -s.xFactor * std::log(1000.15);
  s.displayOptions = 0x2 | 0x8 | TV_OPT_MARGIN;
  Axis();
  Calls words;
  for (const std::string& call : Texts()) words.push_back(call.substr(0, call.find(" align")));
  const Calls expected = {"drawText \"1000.5\"", "drawText \"1001\"", "drawText \"1001.5\"", "drawText \"1002\""};
  EXPECT_EQ(words, expected);
  host.calls.clear();
  s.displayOptions = 0x4;
  TVDrawXYGrid(&s, &frame, &host.callbacks, host.user());
  const Calls lines = Lines();
  ASSERT_EQ(lines.size(), 19u);
  double x = 0;
  TVApplyScale(&s, std::vector<double>{1000.2}.data(), nullptr, nullptr, 1, &x, nullptr, nullptr);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(',')), "drawLines 2 (" + TVRoundedText(x));
}

TEST_F(AxesTest, DegenerateRangesDrawNoTicks) {
  struct Case {
    const char* what;
    int64_t kind;
    double factor;
    double offset;
    double lower, upper;
  };
  // With a factor beyond 1e9 the visible range is the limits: not a number, or wider than doubles step through;
  // and a log axis whose visible lower limit underflows to 0.
  const Case cases[] = {{"nan", 0, -1e11, 200, NAN, 1},
                        {"huge", 0, -1e11, 200, -1e307, 1e307},
                        {"log from 0", TV_KIND_LOG_Y, -0.01, 0, 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.calls.clear();
    s.kind = c.kind;
    s.yFactor = c.factor;
    s.yOffset = c.offset;
    s.lower[1] = c.lower;
    s.upper[1] = c.upper;
    s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
    Axis();
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Texts().empty());
  }
}

// Limits closer than 1e-12 of their magnitude are mapped as 1e-12 of it up from the lower one: the ticks and
// labels cover that whole height, not only the limits' sliver of it.
TEST_F(AxesTest, AWidenedSpanIsTickedOverItsWholeHeight) {
  const double lower = 98765.4, upper = lower + 2e-8, span = 1e-12 * upper;
  s.lower[1] = lower;
  s.upper[1] = upper;
  s.yFactor = (s.window[2] - s.window[3]) / span;
  s.yOffset = s.window[3] - s.yFactor * lower;
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  s.outer[0] = -200;  // room for labels of 14 digits
  Axis();
  // The limits take a fifth of the height: at most two of the labels, a label height or more apart, stand there.
  EXPECT_GE(Texts().size(), 4u);
}

TEST_F(AxesTest, DecibelAxisWithoutPositiveUpperLimitDrawsNothing) {
  s.kind = TV_KIND_DB_Y;
  s.yFactor = 1;
  s.yOffset = 1e5;  // ln y = pixel - 1e5: the visible range underflows to 0
  s.displayOptions = 0x40 | 0x80 | 0x100 | TV_OPT_MARGIN;
  Axis();
  TVDrawXYGrid(&s, &frame, &host.callbacks, host.user());
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Texts().empty());
}

TEST_F(AxesTest, BlankLabelOnADecibelAxisShowsTheUnitAtTheTop) {
  // y from 1 to 1000 (0 to 60 dB) over 200 px.
  s.kind = TV_KIND_DB_Y;
  s.yFactor = -200 / std::log(1000.0);
  s.yOffset = 200;
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  TVSetScaleLabels(&s, "", 0, " ", 1, "", 0);
  Axis();
  const Calls texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[texts.size() - 2], "drawText \" \" align=6 colour=none (-3,0)");
  EXPECT_EQ(texts.back(), "drawText \"[dB]\" align=6 colour=none (-3,0)");
  EXPECT_EQ(texts[0], "drawText \"0\" align=2 colour=none (-3.5,200)");
}

// With a label factor of 10 (20 dB added to every label) the zero snap looks at the displayed value: the
// label at 20 dB (data 1) stays "20". Data 0.005 .. 10 shows -26 .. 40 dB; labels every 10 from -20 below
// the room left for "[dB]" (34.1 dB).
TEST_F(AxesTest, DecibelLabelsWithALabelFactorSnapOnTheDisplayedValue) {
  s.kind = TV_KIND_DB_Y;
  s.labelFactor[1] = 10;
  s.yFactor = -200 / std::log(2000.0);
  s.yOffset = 200 - s.yFactor * std::log(0.005);
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  Axis();
  Calls labels;
  for (const std::string& t : Texts()) labels.push_back(t.substr(0, t.find(" align")));
  const Calls expected = {"drawText \"-20\"", "drawText \"-10\"", "drawText \"0\"", "drawText \"10\"",
                          "drawText \"20\"", "drawText \"30\""};
  EXPECT_EQ(labels, expected);
}

// The polar circle's radius is chosen in label units and converted back to data: with factor 10 and the
// visible extent 1.6 the labels step by 10, the radius is 10 label units, 1 in data, 93.75 by 100 pixels.
TEST_F(AxesTest, PolarCircleRadiusWithALabelFactor) {
  s.polar = 1;
  s.labelFactor[1] = 10;
  s.xFactor = 300 / 3.2;
  s.xOffset = 150;
  s.yFactor = -100;
  s.yOffset = 100;
  s.displayOptions = 0x40;
  TVDrawPolarFrame(&s, &frame, &host.callbacks, host.user());
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].substr(0, host.calls[0].find(" [")), "drawEllipse (150,100) 93.75 100");
}

TEST_F(AxesTest, CustomTicksReuseTheirOneLabel) {
  s.displayOptions = TV_OPT_MARGIN;
  const double at[3] = {2, 5, 8};
  TVDrawCustomTicks(&s, &frame, nullptr, nullptr, 0, 3, at, 0, nullptr, 1, "a", nullptr, 0, &host.callbacks,
                    host.user());
  const Calls expected = {"drawText \"a\" align=4 colour=none (60,201.8)",
                          "drawText \"a\" align=4 colour=none (150,201.8)",
                          "drawText \"a\" align=4 colour=none (240,201.8)"};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Lines().size(), 6u);
}

TEST_F(AxesTest, LegendGeometryWithFixedMetrics) {
  // "M" 12 high: hM 6. Widths 6 per byte plus the character width 6: "sin" 24, "cos x" 36; heights 12.
  // W = 36 + 1.5 * 8 + 6 = 54, line height 12 + 4 = 16; top right, 1 px inside without a frame.
  TVLegendText legend;
  legend.n = 2;
  legend.textLength = 9;
  legend.text = "sin\ncos x";
  TVLegendGeometry g{};
  ASSERT_TRUE(LegendRect(&s, legend, nullptr, 0, &host.callbacks, host.user(), &g));
  EXPECT_DOUBLE_EQ(g.halfWidth, 27);
  EXPECT_DOUBLE_EQ(g.centreX, 300 - 1 - 27);
  EXPECT_DOUBLE_EQ(g.halfHeight, 16);
  EXPECT_DOUBLE_EQ(g.centreY, 1 + 16);
  EXPECT_DOUBLE_EQ(g.symbolX, 272 - 27 + 4 + 3);
  EXPECT_DOUBLE_EQ(g.textX, 272 - 27 + 8 + 6);
  EXPECT_DOUBLE_EQ(g.firstLineY, 1 + 8);
  EXPECT_DOUBLE_EQ(g.lineStep, 16);
  EXPECT_DOUBLE_EQ(g.halfM, 6);
  // Framed, bottom left: 8 px inside, the bottom edge 8 + 8 above y1.
  s.displayOptions = 0x400000 | 0x800000;
  legend.frame = true;
  ASSERT_TRUE(LegendRect(&s, legend, nullptr, 0, &host.callbacks, host.user(), &g));
  EXPECT_DOUBLE_EQ(g.centreX, 0 + 8 + 27);
  EXPECT_DOUBLE_EQ(g.centreY, 200 - 16 - 16);
  EXPECT_DOUBLE_EQ(g.firstLineY, 200 - 16 - 32 + 8);
}

// A legend's text: n entries (lines) and their style blocks (null: the draw style), unframed.
TVLegendText LegendOf(int64_t n, const std::string& text, const double* styleBlocks = nullptr) {
  TVLegendText legend;
  legend.n = n;
  legend.textLength = static_cast<int64_t>(text.size());
  legend.text = text.data();
  legend.styleBlocks = styleBlocks;
  return legend;
}

TEST_F(AxesTest, LegendTooTallIsNotDrawnAndKeepsItsSlots) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "line\n";  // 12 lines of 16 px + 8 > 200 - 2
  double slots[4] = {-5, -6, -7, -8};
  DrawLegend(&s, LegendOf(12, text), nullptr, slots, nullptr, 0, &host.callbacks, host.user());
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(slots[0], -5);
  EXPECT_EQ(slots[3], -8);
  // Eleven lines fit: 176 + 8 <= 198.
  DrawLegend(&s, LegendOf(11, text), nullptr, slots, nullptr, 0, &host.callbacks, host.user());
  EXPECT_EQ(Texts().size(), 11u);
  EXPECT_DOUBLE_EQ(slots[3], 88);
}

TEST_F(AxesTest, MovedLegendLeavesAShadowAtItsCorner) {
  s.legendPosition[0] = 20;
  s.legendPosition[1] = 30;
  double slots[4] = {};
  DrawLegend(&s, LegendOf(1, "sin"), &defStyles, slots, nullptr, 0, &host.callbacks, host.user());
  const Calls lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  // hw = (24 + 12 + 6) / 2 = 21, hh = 8: the shadow at the corner, the box from (20, 30).
  EXPECT_EQ(lines[0], "drawLines 5 (257,1) (257,17) (299,17) (299,1) (257,1)");
  EXPECT_EQ(lines[1], "drawLines 5 (20,30) (20,46) (62,46) (62,30) (20,30)");
  EXPECT_DOUBLE_EQ(slots[0], 278);  // the slots keep the corner place
  EXPECT_DOUBLE_EQ(slots[1], 9);
}

TEST_F(AxesTest, AlternateAxisTicksOnTheirOwnSideAndFlagsRestored) {
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  s.altDisplayed = 1;
  s.altOffset = 200;
  s.altFactor = -2;  // 0 .. 100 on the right
  s.lower[3] = 0;
  s.upper[3] = 100;
  s.altSelected = 1;  // left selected by a command: restored afterwards
  Axis();
  EXPECT_EQ(s.altSelected, 1);
  EXPECT_EQ(s.altApplied, 0);
  int left = 0, right = 0;
  for (const std::string& l : Lines()) {
    left += l.rfind("drawLines 2 (0,", 0) == 0;
    right += l.rfind("drawLines 2 (300,", 0) == 0;
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_EQ(left + right, static_cast<int>(Lines().size()));
  const Calls texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "drawText \"0\" align=2 colour=none (-3.5,200)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "drawText \"80\" align=1 colour=none (303.5,40)"), texts.end());
}

TEST_F(AxesTest, CustomGridAndOverviewRectangle) {
  s.displayOptions = 0x4;
  const double at[4] = {-1, 0, 5, 10};  // only 5 lies strictly inside
  TVDrawCustomGrid(&s, &frame, 0, 4, at, &host.callbacks, host.user());
  TVDrawCustomGrid(&s, &frame, 1, 4, at, &host.callbacks, host.user());  // no y grid option
  TVSetScaleOverview(&s, true, 2, 4, 5, 5);  // an empty y range spans the window
  s.overviewOn = 1;
  TVDrawOverviewRectangle(&s, &frame, &host.callbacks, host.user());
  const Calls expected = {"drawLines 2 (150,200) (150,0)", "drawLines 5 (60,0) (120,0) (120,200) (60,200) (60,0)"};
  EXPECT_EQ(Lines(), expected);
}

TEST_F(AxesTest, TitleInItsFontThenTheFigureFont) {
  TVSetScaleTitle(&s, "T", -1);
  TVStyleTable styles = defStyles;
  TVDrawTitle(&s, &styles, nullptr, 0, &host.callbacks, host.user());
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(Texts(), Calls{"drawText \"T\" align=1 colour=none (0,-15)"});
  EXPECT_EQ(host.calls.front().rfind("drawSetFont", 0), 0u);
  EXPECT_EQ(host.calls.back().rfind("drawSetFont", 0), 0u);
  // With the math option the title is one plain run in Times at the title font's size, its baseline on the
  // title's line: the font record's own name is not used.
  host.calls.clear();
  s.displayOptions |= TV_OPT_MATH;
  std::vector<double> scratch(2048);
  TVDrawTitle(&s, &styles, scratch.data(), 8 * int64_t(scratch.size()), &host.callbacks, host.user());
  const Calls texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("drawText \"T\" align=9 colour=none (0,", 0), 0u) << texts[0];
  bool times = false;
  for (const std::string& c : host.calls) times |= c.rfind("drawSetFont \"Times\"", 0) == 0;
  EXPECT_TRUE(times);
  EXPECT_EQ(host.calls.back(), "drawSetFont null style=00 colour=none size=0");
}

TEST_F(AxesTest, LegendEntryShowsFillLineMarkerAndText) {
  // One entry "sin": hw 21, hh 8, box centre (278, 9); symbol x 264, text x 271, line y 9, hM 6.
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineStyle = '-';
  style.marker = 'o';
  style.flags = TV_STYLE_FILL;
  double element[12] = {};
  TVSetStyleInPlotData(element, 0, &style, false);
  double box[4] = {};
  DrawLegend(&s, LegendOf(1, "sin", element + 4), nullptr, box, nullptr, 0, &host.callbacks, host.user());
  const Calls lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "drawLines 5 (257,1) (257,17) (299,17) (299,1) (257,1)");
  EXPECT_EQ(lines[1], "drawLines 5 (261,6) (267,6) (267,12) (261,12) (261,6)");
  EXPECT_EQ(lines[2], "drawLines 2 (261,9) (267,9)");
  bool marker = false;
  for (const std::string& c : host.calls) marker |= c.rfind("drawEllipse (264,9)", 0) == 0;
  EXPECT_TRUE(marker);
  EXPECT_EQ(Texts(), Calls{"drawText \"sin\" align=1 colour=none (271,9)"});
  EXPECT_DOUBLE_EQ(box[0], 278);
  EXPECT_DOUBLE_EQ(box[1], 9);
  EXPECT_DOUBLE_EQ(box[2], 21);
  EXPECT_DOUBLE_EQ(box[3], 8);
}

// Legend entries "Ag" and "ace" with the legend font at 10 points; grid 8, "M" 12 high (hM 6). Plain: widths
// 12 + 6 and 18 + 6 (character width added), lines 12 high: W = 24 + 12 + 6, line 12 + 4. Math: widths 12 and
// 18, heights twice the larger extent plus half of "0" (2 * 4.1 / 2): "Ag" 11 + 4.1, "ace" 5.5 + 4.1.
TEST_F(AxesTest, LegendRectMeasuresMathLabelsAsTypeset) {
  TVFont_struct font = {};
  font.size = 10;
  std::vector<double> scratch(4096);
  auto rect = [&](double* hw, double* hh) {
    TVLegendText legend;
    legend.n = 2;
    legend.textLength = 6;
    legend.text = "Ag\nace";
    legend.font = &font;
    TVLegendGeometry g{};
    const bool fits = LegendRect(&s, legend, scratch.data(), 8 * int64_t(scratch.size()), &host.callbacks,
                                 host.user(), &g);
    if (fits) *hw = g.halfWidth, *hh = g.halfHeight;
    return fits;
  };
  double hw = 0, hh = 0;
  ASSERT_TRUE(rect(&hw, &hh));
  EXPECT_NEAR(hw, 42.0 / 2, 1e-9);
  EXPECT_NEAR(hh, 2 * 16.0 / 2, 1e-9);
  s.displayOptions |= TV_OPT_MATH;
  ASSERT_TRUE(rect(&hw, &hh));
  EXPECT_NEAR(hw, 36.0 / 2, 1e-9);
  EXPECT_NEAR(hh, 2 * (15.1 + 4) / 2, 1e-9);
}

// --- Tick label texts -------------------------------------------------------------------------------------

struct TickTextCase {
  const char* what;
  double v, step;
  int precision;
  const char* format;
  const char* text;
};

// Worked by hand: precision 1 keeps one mantissa digit after the leading one ("K" drops what is not needed),
// so 127.5 reads 128 and 999.5 reads 1000; the step's last digit asks for more.
const TickTextCase kTickTextCases[] = {
    {"kept: states its tick", 128, 0.5, 1, nullptr, "128"},
    {"kept: shortest form", -5e5, 0.5, 1, nullptr, "-5e5"},
    {"kept: float noise below the step", 0.30000000000000004, 0.1, 1, nullptr, "0.3"},
    {"precision 3 at 1000.5", 1000.5, 0.5, 3, nullptr, "1000.5"},
    {"half step", 127.5, 0.5, 1, nullptr, "127.5"},
    {"carry into the next decade", 999.5, 0.5, 1, nullptr, "999.5"},
    {"negative offset", -499999.5, 0.5, 1, nullptr, "-499999.5"},
    {"millionths at 0.1", 0.1 + 1e-6, 1e-6, 1, nullptr, "0.100001"},
    {"noise in the step", 0.1 + 3e-6, 0.1 * 1e-5, 1, nullptr, "0.100003"},
    {"x precision", 1000.002, 0.002, 3, nullptr, "1000.002"},
    {"tens", -1230, 10, 1, nullptr, "-1230"},
    {"exponent form when shorter", 1.00002e-8, 1e-13, 1, nullptr, "1.00002e-8"},
    {"residue next to zero: no -0", -1e-17, 0.5, 1, nullptr, "0"},
    {"no common step (logarithmic)", 1.1e5, 0, 3, nullptr, "11e4"},
    {"a document's format stays", 127.5, 0.5, 1, "%.0f", "128"},
    {"17 significant digits at most", 12345678901.234567, 1e-9, 1, nullptr, "12345678901.234568"},
};

TEST(TVTickNumberText, StatesTheTickAtTheStepsLastDigit) {
  for (const TickTextCase& c : kTickTextCases) {
    SCOPED_TRACE(c.what);
    char buf[kTVTickTextCapacity];
    const int64_t n = TVTickNumberText(buf, c.v, c.step, c.precision, c.format, c.format ? 4 : 0);
    ASSERT_LE(n, kTVTickTextCapacity);
    EXPECT_EQ(std::string(buf, size_t(n)), c.text);
  }
}

// Every label states its own tick: read back from where it is drawn (`at`, the tick value of its position;
// empty: not known), the labels lie a step of 1, 2 or 5 times a power of ten apart; each text reads its tick
// at that step's last digit, with no digit below it; no two read alike.
void ExpectLabelsStateTheirTicks(const Calls& texts, const std::vector<double>& at) {
  ASSERT_GE(texts.size(), 2u);
  std::vector<double> read;
  std::vector<std::string> words;
  for (const std::string& call : texts) {
    const size_t open = call.find('"'), close = call.find('"', open + 1);
    words.push_back(call.substr(open + 1, close - open - 1));
    read.push_back(std::strtod(words.back().c_str(), nullptr));
  }
  const std::vector<double>& value = at.empty() ? read : at;
  const double step = value[1] - value[0];
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(step)) + 0.01));  // positions are rounded
  const double digit = std::round(std::fabs(step) / unit);
  ASSERT_TRUE(digit == 1 || digit == 2 || digit == 5) << step;
  const double first = std::round(value[0] / unit);
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]);
    const double tick = first + double(i) * std::copysign(digit, step);  // in units of the last digit
    if (!at.empty()) {
      EXPECT_NEAR(at[i] / unit, tick, 0.05 * digit);  // the label sits at its tick
    }
    EXPECT_NEAR(read[i] / unit, tick, 1e-3);  // and reads it, no finer
    EXPECT_EQ(words[i].find("e-"), std::string::npos);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(words[i], words[j]);
  }
}

// A scale over a window 300 pixels wide and `height` high, with the test's character sizes and side margins of
// 12 characters, which hold the widest labels (a label that would reach past the window is left out).
void InitLabelScale(TVScale* s, double height) {
  TVInitScale(s);
  TVSetTestCharSizes(s);
  TVSetWindow(s, 0, 300, 0, height);
  const double* m = s->margins;
  TVSetWindowMargins(s, 12, m[1], m[2], m[3], m[4], m[5]);
}

// The drawText calls of the scale's axes.
Calls AxisTexts(TVScale* s) {
  TVRecordingPlot host;
  TVStyle_struct frame;
  TVInitStyle(&frame);
  TVDrawAxis(s, &frame, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.callbacks, host.user());
  return host.Named("drawText");
}

struct NarrowAxisCase {
  const char* what;
  enum Axis { kX, kY, kAlternate, kDecibel, kPolar } axis;
  double lo, hi;  // the data range, or the one value of a flat line
  double height;  // of the window
  bool flat;
};

// Ranges narrow against their offsets, as automatic limits show them (4% free at each end).
const NarrowAxisCase kNarrowAxisCases[] = {
    {"127..129 on y", NarrowAxisCase::kY, 127, 129, 260, false},
    {"127..129 on a tall y", NarrowAxisCase::kY, 127, 129, 900, false},
    {"1000 +- 1 on y", NarrowAxisCase::kY, 999, 1001, 230, false},
    {"a flat line at 1000", NarrowAxisCase::kY, 1000, 1000, 230, true},
    {"0.1 + 1e-6 (0..10) on y", NarrowAxisCase::kY, 0.1, 0.1 + 1e-5, 200, false},
    {"-5e5 .. -5e5 + 2 on y", NarrowAxisCase::kY, -5e5, -5e5 + 2, 200, false},
    {"127..129 on x", NarrowAxisCase::kX, 127, 129, 200, false},
    {"1000 +- 0.01 on x", NarrowAxisCase::kX, 999.99, 1000.01, 200, false},
    {"0.1 + 1e-6 (0..10) on x", NarrowAxisCase::kX, 0.1, 0.1 + 1e-5, 200, false},
    {"-5e5 .. -5e5 + 2 on x", NarrowAxisCase::kX, -5e5, -5e5 + 2, 200, false},
    {"127..129 on the alternate y", NarrowAxisCase::kAlternate, 127, 129, 230, false},
    {"1000..1010 in dB", NarrowAxisCase::kDecibel, 1000, 1010, 400, false},
    // Radius labels start at 0 and step at least a tenth of the radius' decade: they read right already.
    {"a polar plot of a circle of radius 1000 +- 1", NarrowAxisCase::kPolar, -1001, 1001, 230, false},
};

TEST(TickLabels, NarrowRangesLabelEveryTickWithItsOwnValue) {
  for (const NarrowAxisCase& c : kNarrowAxisCases) {
    SCOPED_TRACE(c.what);
    TVScale s;
    InitLabelScale(&s, c.height);
    const bool onX = c.axis == NarrowAxisCase::kX;
    if (c.axis == NarrowAxisCase::kDecibel) s.kind = TV_KIND_DB_Y;
    if (c.axis == NarrowAxisCase::kAlternate) {
      s.altDisplayed = 1;
      s.altSelected = 1;
      TVSetWindow(&s, s.outer[0], s.outer[1], s.outer[2], s.outer[3]);  // the right margin as wide as the left
    }
    if (c.flat) {
      const double x[3] = {0, 5, 10}, y[3] = {c.lo, c.lo, c.lo};
      TVExpandLimits(&s, x, y, nullptr, 3);
    } else if (c.axis == NarrowAxisCase::kPolar) {
      s.polar = 1;
      TVSetLimits(&s, -1, 1, c.lo, c.hi, 0, 0);
    } else if (onX) {
      TVSetLimits(&s, c.lo, c.hi, 0, 10, 0, 0);
    } else {
      TVSetLimits(&s, 0, 10, c.lo, c.hi, 0, 0);
    }
    s.altSelected = 0;
    s.displayOptions = (onX ? 0x2 | 0x8 : 0x40 | 0x100) | TV_OPT_MARGIN;
    Calls texts;
    std::vector<double> at;
    for (const std::string& call : AxisTexts(&s)) {
      const TVRecordedPoint p = TVRecordedPoints(call).at(0);
      const bool right = p.x > s.window[1];
      if (c.axis == NarrowAxisCase::kAlternate ? !right : right) continue;  // the other y axis
      texts.push_back(call);
      if (onX) at.push_back((p.x - s.xOffset) / s.xFactor);
      else if (c.axis == NarrowAxisCase::kAlternate) at.push_back((p.y - s.altOffset) / s.altFactor);
      else if (c.axis == NarrowAxisCase::kDecibel) at.push_back(20 / std::log(10.0) * (p.y - s.yOffset) / s.yFactor);
      else at.push_back((p.y - s.yOffset) / s.yFactor);
    }
    ExpectLabelsStateTheirTicks(texts, at);
  }
}

// A line from 127 to 129 over 230 pixels, worked out by hand: 230 * 0.96 / 2 = 110.4 pixels a unit, ticks
// every 0.1 (S = 1 > 10 d = 0.91), labels at least 24 pixels (0.217) apart: 0.1 S and 0.2 S are too close,
// 0.5 S fits; 129 lies below the 2% left free above it.
TEST(TickLabels, ALineFrom127To129ReadsEveryHalf) {
  TVScale s;
  InitLabelScale(&s, 230);
  TVSetLimits(&s, 0, 10, 127, 129, 0, 0);
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  Calls words;
  for (const std::string& call : AxisTexts(&s)) words.push_back(call.substr(0, call.find(" align")));
  const Calls expected = {"drawText \"127\"", "drawText \"127.5\"", "drawText \"128\"", "drawText \"128.5\"",
                          "drawText \"129\""};
  EXPECT_EQ(words, expected);
}

// A 3-D box whose three ranges are narrow against their offsets: each axis' labels alone.
TEST(TickLabels, ThreeDBoxLabelsEveryTickWithItsOwnValue) {
  TVScale s;
  TVInitScale(&s);
  TVSetTestCharSizes(&s);
  TVSet3dMode(&s, true);
  TVSetWindow(&s, 0, 400, 0, 400);
  s.outer[0] = -200;  // room for the widest labels beside the box
  s.outer[1] = 600;
  TVSetLimits(&s, 1000, 1000.02, 0.1, 0.1 + 1e-5, -5e5, -5e5 + 2);
  TVCalc3dView(&s);
  const int64_t options[3] = {0x8, 0x100, 0x2000};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TVRecordingPlot host;
    s.displayOptions = (s.displayOptions & ~int64_t(0x8 | 0x100 | 0x2000)) | options[i];
    TVDrawForeAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], nullptr, &host.callbacks, host.user());
    ExpectLabelsStateTheirTicks(host.Named("drawText"), {});
  }
}

// Logarithmic labels hold at most two significant digits of their mantissa sequence and are written with
// four: they never collide, even over a narrow range.
TEST(TickLabels, LogarithmicLabelsStayDistinct) {
  TVScale s;
  InitLabelScale(&s, 2000);
  s.kind = TV_KIND_LOG_Y;
  TVSetLimits(&s, 0, 10, 1000, 2000, 0, 0);
  s.displayOptions = 0x40 | 0x100 | TV_OPT_MARGIN;
  const Calls texts = AxisTexts(&s);
  ASSERT_GE(texts.size(), 5u);
  std::vector<std::string> words;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string word = texts[i].substr(10, texts[i].find('"', 10) - 10);
    const double value = std::exp((TVRecordedPoints(texts[i]).at(0).y - s.yOffset) / s.yFactor);
    EXPECT_NEAR(std::strtod(word.c_str(), nullptr), value, 1e-6 * value) << word;
    words.push_back(word);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(words[i], words[j]);
  }
}

TEST(IsInLegend, IsStrict) {
  EXPECT_TRUE(IsInLegend(10, 10, 5, 2, 14.9, 11.9));
  EXPECT_FALSE(IsInLegend(10, 10, 5, 2, 15, 10));
  EXPECT_FALSE(IsInLegend(10, 10, 5, 2, 10, 8));
}

// --- Plain text -------------------------------------------------------------------------------------------

TEST(TVDrawTextOrMath, SetsTheFontDrawsAndResets) {
  TVRecordingPlot host;
  TVFont_struct font = {};
  font.size = 11;
  font.color = 0xFF112233;
  font.flags = TV_FONT_BOLD;
  TVDrawTextOrMath("ab", 2, 5, &font, false, true, 3, 4, nullptr, 0, &host.callbacks, host.user());
  const Calls expected = {"drawSetFont \"\" style=01 colour=7F112233 size=11",
                          "drawText \"ab\" align=5 colour=none (3,4)", "drawSetFont null style=00 colour=none size=0"};
  EXPECT_EQ(host.calls, expected);
  host.calls.clear();
  // With math off, TeX and MathML look-alikes are drawn literally.
  TVDrawTextOrMath("$x$", 3, 1, nullptr, false, false, 0, 0, nullptr, 0, &host.callbacks, host.user());
  TVDrawTextOrMath("<mi>x</mi>", 10, 1, nullptr, false, false, 0, 0, nullptr, 0, &host.callbacks, host.user());
  const Calls literal = {"drawText \"$x$\" align=1 colour=none (0,0)",
                         "drawText \"<mi>x</mi>\" align=1 colour=none (0,0)"};
  EXPECT_EQ(host.calls, literal);
}

// A text shortened to its room: 6 units a byte (the recording host's width), the ellipsis 3 bytes.
TEST(TVFitText, WholeShortenedAtACharacterOrNothing) {
  const auto width = [](const char*, int64_t n, const void*) { return 6.0 * double(n); };
  struct Case {
    const char* what;
    const char* text;
    double room;
    bool shortenable;
    const char* drawn;  // "" for nothing
  };
  const Case cases[] = {
      {"fits whole", "channel A (V)", 78, true, "channel A (V)"},
      {"one unit short: shortened", "channel A (V)", 77, true, "channel A\xE2\x80\xA6"},
      {"blanks before the cut dropped", "channel A (V)", 60, true, "channel\xE2\x80\xA6"},
      {"one character and the ellipsis", "channel", 24, true, "c\xE2\x80\xA6"},
      {"not even that: nothing", "channel", 23, true, ""},
      {"a two-byte character is kept whole or left", "\xC3\xA9t\xC3\xA9 long", 42, true, "\xC3\xA9t\xE2\x80\xA6"},
      {"the ellipsis never follows half a character", "\xC3\xA9t\xC3\xA9 long", 37, true, "\xC3\xA9t\xE2\x80\xA6"},
      {"markup is drawn whole or not at all", "$\\alpha_1$", 40, false, ""},
      {"no room at all", "x", -5, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buf[kTVFitTextCapacity];
    const char* out = nullptr;
    const int64_t n = TVFitText(c.text, int64_t(std::strlen(c.text)), c.room, c.shortenable, width, nullptr, buf, &out);
    EXPECT_EQ(std::string(out, size_t(n)), c.drawn);
    EXPECT_LE(6.0 * double(n), std::max(c.room, 0.0));
  }
  // A host that cannot measure draws the text as it is.
  const char* out = nullptr;
  char buf[kTVFitTextCapacity];
  EXPECT_EQ(TVFitText("abc", 3, 1, true, nullptr, nullptr, buf, &out), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(TVMeasureTextOrMath, PlainSizesAndFallbacks) {
  TVRecordingPlot host;
  TVScale s;
  TVInitScale(&s);
  s.window[0] = 40;
  s.outer[0] = 10;
  s.window[3] = 180;
  s.outer[3] = 200;
  s.charWidth = 5;
  s.displayOptions = 0;
  EXPECT_EQ(TVMeasureTextOrMath("abc", 3, &s, nullptr, true, nullptr, 0, &host.callbacks, host.user()), 18 + 5);
  EXPECT_EQ(TVMeasureTextOrMath("abc", 3, &s, nullptr, false, nullptr, 0, &host.callbacks, host.user()), 12);
  EXPECT_EQ(TVMeasureTextOrMath("", 0, &s, nullptr, true, nullptr, 0, &host.callbacks, host.user()), 0);
  host.callbacks.drawMeasureText = nullptr;
  EXPECT_EQ(TVMeasureTextOrMath("abc", 3, &s, nullptr, true, nullptr, 0, &host.callbacks, host.user()), 30 + 5);
  EXPECT_EQ(TVMeasureTextOrMath("abc", 3, &s, nullptr, false, nullptr, 0, &host.callbacks, host.user()), 20);
}

}  // namespace
