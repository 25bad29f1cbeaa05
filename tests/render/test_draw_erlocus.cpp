// The extended root locus image: the measure against tools/erlocus_oracle.py (numpy, least-norm perturbation),
// the colour scales, and the rows handed to the host with their mirror images.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/tv_draw_erlocus.h"
#include "support/recording_plot.h"

namespace {

struct MeasureCase {
  std::vector<double> c, m;
  double x, y, expected;
};

TEST(ERLocusMeasure, AgainstLeastNormPerturbation) {
  const std::vector<double> eye2 = {1, 0, 0, 1}, m2 = {2, 0.5, 0.5, 1}, m3 = {1, 0, 0, 0, 2, 0.3, 0, 0.3, 0.5};
  const MeasureCase cases[] = {
      {{1, 2, 1}, eye2, 0, 0, 1},
      {{1, 2, 1}, eye2, -1, 0, 0},
      {{1, 2, 1}, eye2, 1, 0, 7.99999999999999},
      {{1, 2, 1}, eye2, 0.5, 0, 4.05},
      {{1, 2, 1}, eye2, -1, 0.5, 0.0625},
      {{1, 2, 1}, eye2, -2, 1, 20},
      {{1, 2, 1}, eye2, 0.3, 2, 16.3081},
      {{1, 3, 2}, m2, 0, 0, 4},
      {{1, 3, 2}, m2, -1.5, 0, 0.015625},
      {{1, 3, 2}, m2, -1, 1, 0.571428571428571},
      {{1, 3, 2}, m2, 2, -0.7, 45.0458285714285},
      {{1, 0, 0, 1}, m3, 0.5, 0, 0.928899082568807},
      {{1, 0, 0, 1}, m3, 0.5, 0.5, 0.46945701357466},
      {{1, 0, 0, 1}, m3, -1, 0.001, 7.03504353150506},
  };
  for (const MeasureCase& t : cases) {
    const int64_t n = int64_t(t.c.size()) - 1;
    std::vector<double> vr(n), vi(n);
    const double got = TVERLocusMeasure(t.c.data(), t.m.data(), n, t.x, t.y, t.y == 0, vr.data(), vi.data());
    EXPECT_NEAR(got, t.expected, 1e-9 * std::max(1.0, t.expected)) << t.x << " " << t.y;
  }
}

TEST(ERLocusColor, Scales) {
  struct Case {
    double measure;
    unsigned char rgb[3];
  };
  const Case byDefault[] = {{5, {255, 255, 255}}, {4, {204, 204, 204}}, {1.5, {204, 204, 204}},
                            {1, {102, 102, 255}}, {0.3, {102, 102, 255}}, {0.25, {0, 0, 255}},
                            {0.02, {0, 0, 255}},  {0.01, {0, 0, 0}},      {-3, {0, 0, 0}},
                            {NAN, {0, 0, 0}},     {INFINITY, {255, 255, 255}}};
  for (const Case& c : byDefault) {
    unsigned char rgb[3];
    TVERLocusColor(c.measure, 0, nullptr, nullptr, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]) << c.measure;
    EXPECT_EQ(rgb[1], c.rgb[1]) << c.measure;
    EXPECT_EQ(rgb[2], c.rgb[2]) << c.measure;
  }
  // Levels 0.5 and 1 (stored squared) in red and green.
  const double squared[2] = {0.25, 1};
  const unsigned char bytes[6] = {255, 0, 0, 0, 255, 0};
  const Case byLevels[] = {{0.1, {255, 0, 0}}, {0.25, {0, 255, 0}}, {0.99, {0, 255, 0}},
                           {1, {255, 255, 255}}, {NAN, {255, 0, 0}}};
  for (const Case& c : byLevels) {
    unsigned char rgb[3];
    TVERLocusColor(c.measure, 2, squared, bytes, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]) << c.measure;
    EXPECT_EQ(rgb[1], c.rgb[1]) << c.measure;
    EXPECT_EQ(rgb[2], c.rgb[2]) << c.measure;
  }
}

struct Row {
  int64_t width;
  std::vector<unsigned char> r, g, b;
  double x, y;
};
std::vector<Row>* gRows = nullptr;

void CaptureRow(int64_t width, int64_t height, int64_t, int64_t, const uint8_t* p1, const uint8_t* p2,
                const uint8_t* p3, void*, double x, double y) {
  ASSERT_EQ(height, 1);
  gRows->push_back({width, {p1, p1 + width}, {p2, p2 + width}, {p3, p3 + width}, x, y});
}

// A 300 by 200 window showing x in [-3, 1] and y in [y0, y1]; pixel y grows with data y when up is set.
struct ERLocusDrawTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<Row> rows;
  std::vector<double> scratch = std::vector<double>(4096);
  const double c[3] = {1, 2, 1};
  const double m[4] = {1, 0, 0, 1};

  void SetUp() override {
    host.callbacks.drawPixmap = CaptureRow;
    gRows = &rows;
    View(-2, 2, false);
  }
  void View(double y0, double y1, bool up) {
    TVInitScale(&s);
    const double window[4] = {0, 300, 0, 200};
    for (int i = 0; i < 4; ++i) s.window[i] = s.outer[i] = window[i];
    s.lower[0] = -3, s.upper[0] = 1, s.lower[1] = y0, s.upper[1] = y1;
    s.xFactor = 75, s.xOffset = 225;
    s.yFactor = (up ? 200 : -200) / (y1 - y0);
    s.yOffset = up ? -y0 * s.yFactor : -y1 * s.yFactor;
  }
  void Draw(int64_t levels = 0, const double* squared = nullptr, const unsigned char* bytes = nullptr) {
    DrawERLocus(c, m, 2, levels, squared, bytes, scratch.data(), int64_t(scratch.size()), &s, &host.callbacks,
                host.user());
  }
  // The colour the scale gives at a data point.
  void Expected(double x, double y, bool real, unsigned char rgb[3]) {
    double vr[2], vi[2];
    TVERLocusColor(TVERLocusMeasure(c, m, 2, x, y, real, vr, vi), 0, nullptr, nullptr, rgb);
  }
};

TEST_F(ERLocusDrawTest, RowsAndMirrors) {
  Draw();
  // 100 rows of 0.02 from the axis (pixel 100) up to 2; rows 1 .. 99 also mirrored; none on the window's edge.
  ASSERT_EQ(rows.size(), 199u);
  EXPECT_EQ(rows[0].y, 100);
  for (const Row& r : rows) {
    ASSERT_EQ(r.width, 300);  // x from -3 by 1/75 below 1
    EXPECT_EQ(r.x, 0);
    EXPECT_GT(r.y, 0);
    EXPECT_LT(r.y, 200);
  }
  for (size_t k = 1; k + 1 < rows.size(); k += 2) {
    EXPECT_EQ(rows[k].y - 100, 100 - rows[k + 1].y);
    EXPECT_EQ(rows[k].r, rows[k + 1].r);
    EXPECT_EQ(rows[k].b, rows[k + 1].b);
  }
  // The axis row: black at the double root -1 (column 150), grey at -3 (measure 1.6).
  EXPECT_EQ(rows[0].r[150], 0);
  EXPECT_EQ(rows[0].b[150], 0);
  EXPECT_EQ(rows[0].r[0], 204);
  // Every pixel of a few rows against the measure at its data point (row k at y = 0.02 k).
  for (int64_t k : {0, 1, 25, 99}) {
    const Row& r = rows[size_t(k == 0 ? 0 : 2 * k - 1)];
    for (int64_t i = 0; i < 300; ++i) {
      unsigned char rgb[3];
      Expected(-3 + double(i) / 75, 0.02 * double(k), k == 0, rgb);
      ASSERT_EQ(r.r[i], rgb[0]) << k << " " << i;
      ASSERT_EQ(r.g[i], rgb[1]) << k << " " << i;
      ASSERT_EQ(r.b[i], rgb[2]) << k << " " << i;
    }
  }
}

TEST_F(ERLocusDrawTest, ViewAboveTheAxis) {
  View(0.5, 2, true);
  Draw();
  // Rows from y = 0.5 by 0.0075 below 2, row r at pixel -67 + r (the axis at -66.7 rounded) from r = 66: the
  // rows inside the window are sent in order, and no mirror row falls inside it.
  ASSERT_GE(rows.size(), 197u);
  ASSERT_LE(rows.size(), 199u);
  EXPECT_EQ(rows.front().y, 1);
  for (size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(rows[k].y, rows[k - 1].y + 1);
  EXPECT_LT(rows.back().y, 200);
  for (int64_t i = 0; i < 300; i += 7) {
    unsigned char rgb[3];
    Expected(-3 + double(i) / 75, 0.5 + 2 * 0.0075, false, rgb);
    EXPECT_EQ(rows.front().r[i], rgb[0]) << i;
    EXPECT_EQ(rows.front().b[i], rgb[2]) << i;
  }
}

TEST_F(ERLocusDrawTest, UserLevelsAndNothingDrawn) {
  const double squared[2] = {0.25, 1};
  const unsigned char bytes[6] = {255, 0, 0, 0, 255, 0};
  Draw(2, squared, bytes);
  ASSERT_FALSE(rows.empty());
  for (const Row& r : rows)
    for (int64_t i = 0; i < r.width; ++i) {
      const bool red = r.r[i] == 255 && r.g[i] == 0 && r.b[i] == 0;
      const bool green = r.r[i] == 0 && r.g[i] == 255 && r.b[i] == 0;
      const bool white = r.r[i] == 255 && r.g[i] == 255 && r.b[i] == 255;
      ASSERT_TRUE(red || green || white);
    }
  EXPECT_EQ(rows[0].r[150], 255);  // the root: red
  // No drawPixmap, or too little scratch: nothing, and nothing else is called.
  rows.clear();
  host.callbacks.drawPixmap = nullptr;
  Draw();
  host.callbacks.drawPixmap = CaptureRow;
  scratch.resize(4 + 100);  // 2n doubles and fewer than 3 x 300 bytes
  Draw();
  EXPECT_TRUE(rows.empty());
}

}  // namespace
