// The MathML engine's second pass and its symbol outlines against the fixed metrics of mml_recorder.h (em 10
// at level 0, 5 at level 1). Expected points are worked by hand from the boxes of test_mml_layout.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"
#include "markup/mml_recorder.h"

namespace {

using mmltest::DrawCall;
using mmltest::Engine;

constexpr double kTol = 1e-9;

struct Drawn : Engine {
  // Lays out, moves the root to (rootX, rootY) and draws.
  Drawn(const std::string& s, bool withCurves = false, double rootX = 0, double rootY = 0, bool utf8 = true) {
    curves = withCurves;
    Init(utf8);
    MMLBox* root = nullptr;
    layoutCode = Layout(s, &root);
    if (layoutCode == 0) {
      root->x = rootX;
      root->y = rootY;
      code = Draw();
    }
    MMLRelease(&ctx);
  }
  int32_t layoutCode = -1;
  int32_t code = -1;
};

void ExpectPoints(const DrawCall& c, const std::vector<double>& xs, const std::vector<double>& ys) {
  ASSERT_EQ(c.xs.size(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_NEAR(c.xs[i], xs[i], 1e-9) << "point " << i;
    EXPECT_NEAR(c.ys[i], ys[i], 1e-9) << "point " << i;
  }
}

TEST(MMLDraw, RunsAtAbsolutePositions) {
  Drawn one("<math><mi>x</mi></math>", false, 100, 50);
  ASSERT_EQ(one.code, 0);
  ASSERT_EQ(one.rec.calls.size(), 1u);
  const DrawCall& t = one.rec.calls[0];
  EXPECT_EQ(t.kind, 'T');
  EXPECT_EQ(t.text, "x");
  EXPECT_EQ(t.italic, 1);
  EXPECT_EQ(t.level, 0);
  EXPECT_EQ(t.hasColour, false);
  EXPECT_EQ(t.x, 100);
  EXPECT_EQ(t.y, 50);
  EXPECT_TRUE(one.heap.live.empty());

  // The exponent at level 1, 10 right of and 7 above the root.
  Drawn sup("<math><msup><mi>x</mi><mn>2</mn></msup></math>", false, 100, 50);
  ASSERT_EQ(sup.code, 0);
  ASSERT_EQ(sup.rec.calls.size(), 2u);
  EXPECT_EQ(sup.rec.calls[1].text, "2");
  EXPECT_EQ(sup.rec.calls[1].level, 1);
  EXPECT_NEAR(sup.rec.calls[1].x, 110, kTol);
  EXPECT_NEAR(sup.rec.calls[1].y, 57, kTol);

  // The sign is drawn as U+2212 at its box; invisible operators draw nothing.
  Drawn sign("<math><mo>-</mo><mn>1</mn><mo>&it;</mo><mi>y</mi></math>");
  ASSERT_EQ(sign.code, 0);
  ASSERT_EQ(sign.rec.calls.size(), 3u);
  EXPECT_EQ(sign.rec.calls[0].text, "\xE2\x88\x92");
  EXPECT_EQ(sign.rec.calls[0].italic, 0);
  EXPECT_NEAR(sign.rec.calls[1].x, 11.5, kTol);
  EXPECT_EQ(sign.rec.calls[2].text, "y");
}

TEST(MMLDraw, SixteenBitRuns) {
  Drawn e("<math><mi>&alpha;</mi></math>", false, 0, 0, false);
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(e.rec.calls.size(), 1u);
  EXPECT_EQ(e.rec.calls[0].text, "\xCE\xB1");  // the recorder re-encodes the unit it was handed
  EXPECT_TRUE(e.heap.live.empty());
}

TEST(MMLDraw, FractionBar) {
  Drawn e("<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>");
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(e.rec.calls.size(), 3u);
  EXPECT_NEAR(e.rec.calls[0].y, 5, kTol);
  EXPECT_NEAR(e.rec.calls[1].y, -9, kTol);
  const DrawCall& bar = e.rec.calls[2];
  EXPECT_EQ(bar.kind, 'L');
  EXPECT_EQ(bar.level, 0);
  EXPECT_EQ(bar.fill, 0);
  ExpectPoints(bar, {0, 10}, {0, 0});
  // The bar lies between the numerator's bottom and the denominator's top.
  EXPECT_GT(e.rec.calls[0].y - 3, bar.ys[0]);
  EXPECT_LT(e.rec.calls[1].y + 7, bar.ys[0]);
}

TEST(MMLDraw, StretchyParenthesesAreCrescents) {
  // "(" at x 1, u = 3.6, over +-12, T = 1: q = 1 - 0.333 * 3.6, inner q + 1, tips 4.6 and 4.65.
  const char* text = "<math><mrow><mo>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>)</mo></mrow></math>";
  Drawn e(text, true);
  ASSERT_EQ(e.code, 0);
  const std::vector<DrawCall> curves = e.Calls('C');
  ASSERT_EQ(curves.size(), 2u);
  const double q = 1 - 0.333 * 3.6;
  ExpectPoints(curves[0], {4.6, q, q, 4.6, 4.65, 4.65, 4.65, q + 1, q + 1, 4.65},
               {12, 6, -6, -12, -12, -12, -12, -6, 6, 12});
  EXPECT_EQ(curves[0].fill, 1);
  // ")" at x 17.6: tips at 17.6, bulging to 21.2.
  const double q2 = 21.2 + 0.333 * 3.6;
  ExpectPoints(curves[1], {17.6, q2, q2, 17.6, 17.55, 17.55, 17.55, q2 - 1, q2 - 1, 17.55},
               {12, 6, -6, -12, -12, -12, -12, -6, 6, 12});
  // Flattened instead: 46 points from the first tip to the last, the outer edge sampled near x 1.
  Drawn flat(text, false);
  ASSERT_EQ(flat.code, 0);
  const std::vector<DrawCall> lines = flat.Calls('L');
  ASSERT_EQ(lines.size(), 3u);  // the bar, then ")" (the characters of a row draw before it closes)
  const DrawCall& open = lines[0];
  ASSERT_EQ(open.xs.size(), 46u);
  EXPECT_NEAR(open.xs[0], 4.6, kTol);
  EXPECT_NEAR(open.xs[45], 4.65, kTol);
  EXPECT_NEAR(*std::min_element(open.xs.begin(), open.xs.begin() + 16), 1, 0.02);
  // stretchy="false": drawn 1 em high at its own box.
  Drawn fixed("<math><mrow><mo stretchy='false'>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac></mrow></math>", true);
  ASSERT_EQ(fixed.code, 0);
  const DrawCall c = fixed.Calls('C')[0];
  EXPECT_NEAR(c.xs[0], 1 + 1.5, kTol);
  EXPECT_NEAR(c.ys[0], 5, kTol);
  EXPECT_NEAR(c.ys[3], -5, kTol);
}

TEST(MMLDraw, FenceOutlines) {
  // At x 0 over -10..10: u = 3, x10 0.3, x90 2.7, middle 1.5.
  struct Case {
    uint16_t c;
    std::vector<std::vector<double>> xs, ys;
  } cases[] = {
      {'[', {{2.7, 0.3, 0.3, 2.7}}, {{10, 10, -10, -10}}},
      {']', {{0.3, 2.7, 2.7, 0.3}}, {{10, 10, -10, -10}}},
      {'/', {{3, 0}}, {{10, -10}}},
      {'\\', {{0, 3}}, {{10, -10}}},
      {'<', {{3, 0, 3}}, {{10, 0, -10}}},
      {0x27E9, {{0, 3, 0}}, {{10, 0, -10}}},
      {'|', {{1.5, 1.5}}, {{10, -10}}},
      {0x2016, {{0.3, 0.3}, {2.7, 2.7}}, {{10, -10}, {10, -10}}},
      {0x2308, {{3, 0, 0}}, {{10, 10, -10}}},
      {0x2309, {{0, 3, 3}}, {{10, 10, -10}}},
      {0x230A, {{3, 0, 0}}, {{-10, -10, 10}}},
      {0x230B, {{0, 3, 3}}, {{-10, -10, 10}}},
      {'x', {}, {}},
      {0, {}, {}},
  };
  for (const Case& k : cases) {
    Engine e;
    e.Init();
    ASSERT_TRUE(drawBigSymbol(&e.ctx, 0, 0, nullptr, k.c, 0, 0, -10, 10, 10));
    ASSERT_EQ(e.rec.calls.size(), k.xs.size()) << k.c;
    for (size_t i = 0; i < k.xs.size(); ++i) {
      EXPECT_EQ(e.rec.calls[i].fill, 0);
      ExpectPoints(e.rec.calls[i], k.xs[i], k.ys[i]);
    }
  }
  // Braces: sixteen points, tips at R, cusp at L, the inner edge T = 0.05 * 20 = 1 towards the cusp.
  Engine e;
  e.curves = true;
  e.Init();
  ASSERT_TRUE(drawBigSymbol(&e.ctx, 0, 0, nullptr, '{', 0, 0, -10, 10, 10));
  ExpectPoints(e.rec.calls[0], {3, 0, 3, 0, 3, 0, 3, 2.9, 2.9, 2.9, -1, 2, -0.1, 2, -1, 2.9},
               {10, 8, 2, 0, -2, -8, -10, -10, -10, -10, -8, -2, 0, 2, 8, 10});
  EXPECT_EQ(e.rec.calls[0].fill, 1);
}

TEST(MMLDraw, MfencedDrawsItsFences) {
  // Box 21 wide and 10 tall: "(" at 0.2 em, ")" at 21 - 2 - 1.5; both tips are at the top first.
  Drawn e("<math><mfenced><mi>x</mi></mfenced></math>", true);
  ASSERT_EQ(e.code, 0);
  const std::vector<DrawCall> c = e.Calls('C');
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(c[0].xs[0], 3.5, kTol);
  EXPECT_NEAR(c[0].ys[0], 7, kTol);
  EXPECT_NEAR(c[1].xs[0], 17.5, kTol);
  EXPECT_NEAR(c[1].ys[3], -3, kTol);
  Drawn none("<math><mfenced open='' close=''><mi>x</mi></mfenced></math>", true);
  ASSERT_EQ(none.code, 0);
  EXPECT_TRUE(none.Calls('C').empty());
}

TEST(MMLDraw, Radicals) {
  // sqrt(x): X 5, R 15, bottom -3, h 10, top 9, T 0.5, a 0.15, the inner stroke at -3 + 12 * 0.15 / 3.
  Drawn e("<math><msqrt><mi>x</mi></msqrt></math>");
  ASSERT_EQ(e.code, 0);
  const std::vector<DrawCall> lines = e.Calls('L');
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].fill, 1);
  EXPECT_EQ(lines[0].level, 0);
  ExpectPoints(lines[0], {0, 2, 5, 15, 15, 5, 2.15, 0.15}, {2, -3, 9, 9, 9, 9, -2.4, 2.6});
  // root(x, 3): the base at 7..17 over -3..7, top 7 + 2; T from the root's height 12 (0.6); code of the base.
  Drawn r("<math><mroot><mi>x</mi><mn>3</mn></mroot></math>");
  ASSERT_EQ(r.code, 0);
  const DrawCall rad = r.Calls('L')[0];
  const double a = 0.3 * 0.6, y7 = -3 + 12 * a / 3;
  ExpectPoints(rad, {2, 4, 7, 17, 17, 7, 4 + a, 2 + a}, {2, -3, 9, 9, 9, 9, y7, y7 + 5});
  EXPECT_EQ(rad.level, 0);
}

TEST(MMLDraw, LargeOperators) {
  // The sum: X 1, W 12, -6.6..6.6, T = 0.05 * 13.2.
  Drawn sum("<math><mo>&sum;</mo></math>");
  ASSERT_EQ(sum.code, 0);
  ASSERT_EQ(sum.rec.calls.size(), 1u);
  const double T = 0.66;
  ExpectPoints(sum.rec.calls[0], {13, 1, 7, 1, 13, 13, 1 + 12 * T / 13.2, 7 + T / 2, 1 + T, 13},
               {6.6, 6.6, 0, -6.6, -6.6, -6.6 + T, -6.6 + T, T / 2 * 13.2 / 12, 6.6 - 0.1 * T, 6.6 - 0.1 * T});
  EXPECT_EQ(sum.rec.calls[0].fill, 1);
  Drawn prod("<math><mo>&prod;</mo></math>");
  ExpectPoints(prod.rec.calls[0], {1, 1, 13, 13, 13 - T, 13 - T, 1 + T, 1 + T},
               {-6.6, 6.6, 6.6, -6.6, -6.6, 6.6 - 0.1 * T, 6.6 - 0.1 * T, -6.6});
  Drawn wedge("<math><mo>&bigwedge;</mo></math>");
  ExpectPoints(wedge.rec.calls[0], {1, 7, 13}, {-6.6, 6.6, -6.6});
  EXPECT_EQ(wedge.rec.calls[0].fill, 0);
  // The multiset union: the cup, then a plus inside it.
  Drawn uplus("<math><mo>&biguplus;</mo></math>", true);
  ASSERT_EQ(uplus.rec.calls.size(), 3u);
  EXPECT_EQ(uplus.rec.calls[0].kind, 'C');
  EXPECT_EQ(uplus.rec.calls[0].xs.size(), 10u);
  ExpectPoints(uplus.rec.calls[1], {4, 10}, {0, 0});
  ExpectPoints(uplus.rec.calls[2], {7, 7}, {-3, 3});
  // Circled operators stay text, upright, at the middle height.
  Drawn circled("<math><mo>&bigoplus;</mo></math>");
  ASSERT_EQ(circled.rec.calls.size(), 1u);
  EXPECT_EQ(circled.rec.calls[0].text, "\xE2\xA8\x81");
  EXPECT_NEAR(circled.rec.calls[0].x, 1, kTol);
  EXPECT_NEAR(circled.rec.calls[0].y, 0, kTol);
}

TEST(MMLDraw, Integrals) {
  // The contour integral: X 1, W 18, over -9.4..9.4, T = 0.05 * 18.8; one sign and a circle of radius 6.
  Drawn e("<math><mo>&oint;</mo></math>", true);
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(e.rec.calls.size(), 5u);
  const DrawCall& sign = e.rec.calls[0];
  ASSERT_EQ(sign.xs.size(), 22u);
  EXPECT_EQ(sign.fill, 1);
  const double w = 18, l = 1.8, m = 9.4, d1 = 0.4 * l * w / (m - l);
  EXPECT_NEAR(sign.xs[0], 19, kTol);
  EXPECT_NEAR(sign.ys[0], 9.4 - l, kTol);
  EXPECT_NEAR(sign.xs[2], 1 + 0.85 * w + d1, kTol);
  EXPECT_NEAR(sign.xs[8], 1, kTol);
  EXPECT_NEAR(sign.ys[8], -9.4, kTol);
  EXPECT_NEAR(sign.xs[21], 19 - 0.094, kTol);
  ExpectPoints(e.rec.calls[1], {10, 10 + 3.3, 16, 16}, {6, 6, 3.3, 0});
  ExpectPoints(e.rec.calls[4], {10, 10 - 3.3, 4, 4}, {-6, -6, -3.3, 0});
  for (int i = 1; i < 5; ++i) EXPECT_EQ(e.rec.calls[i].fill, 0);
  // Two, three and four signs share the width: step W / 2k.
  struct Case {
    const char* entity;
    int32_t signs;
  } cases[] = {{"&Int;", 2}, {"&iiint;", 3}, {"&iiiint;", 4}, {"&Conint;", 2}};
  for (const Case& c : cases) {
    Drawn k(std::string("<math><mo>") + c.entity + "</mo></math>", true);
    ASSERT_EQ(k.code, 0);
    const bool circle = std::string(c.entity) == "&Conint;";
    ASSERT_EQ(k.rec.calls.size(), size_t(c.signs + (circle ? 4 : 0))) << c.entity;
    // The proxy is 2.4 * 10 wide; sign i starts at 1 + i * 24 / (2k).
    for (int i = 0; i < c.signs; ++i) EXPECT_NEAR(k.rec.calls[i].xs[8], 1 + i * 24.0 / (2 * c.signs), kTol);
  }
  // A sign too short for its hooks: no division by zero, the hooks stay straight.
  Engine flat;
  flat.curves = true;
  flat.Init();
  ASSERT_TRUE(drawLargeInt(&flat.ctx, 0, nullptr, 1, false, 0, 20, 0, -1, 1, 0.1));
  for (double x : flat.rec.calls[0].xs) EXPECT_TRUE(std::isfinite(x));
  EXPECT_NEAR(flat.rec.calls[0].xs[2], 0.85 * 20, kTol);
}

TEST(MMLDraw, HatOverARow) {
  // The hat of a + b: X 0.5, W 36, y 9.75, k 0.75, T = 0.1 * 5: a filled chevron at level 1.
  Drawn e("<math><mover><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo>^</mo></mover></math>");
  ASSERT_EQ(e.code, 0);
  const std::vector<DrawCall> lines = e.Calls('L');
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(lines[0], {0.5, 18.5, 36.5, 18.5}, {9, 10.5, 9, 10});
  EXPECT_EQ(lines[0].fill, 1);
  EXPECT_EQ(lines[0].level, 1);
}

TEST(MMLDraw, HorizontalAccents) {
  // An accent node at x 0, y 0, 20 wide, em 10: k 1.5, T = 1 (20 >= 2 em).
  auto draw = [](uint16_t c, int32_t stretchy, std::vector<DrawCall>* out) {
    Engine e;
    e.curves = true;
    e.Init();
    e.ctx.emWidth = 10;
    MMLNode n{};
    n.box.width = 20;
    n.stretchy = stretchy;
    n.flags = MML_HACCENT;
    EXPECT_TRUE(MMLDrawAccent(&e.ctx, &n, c));
    *out = e.rec.calls;
  };
  std::vector<DrawCall> c;
  draw('_', 0, &c);
  ASSERT_EQ(c.size(), 1u);
  ExpectPoints(c[0], {0, 20}, {0, 0});
  draw(0x02C7, 0, &c);
  ExpectPoints(c[0], {0, 10, 20, 10}, {1.5, -1.5, 1.5, -0.5});
  draw(0x00A8, 0, &c);  // two dots 2.5 apart about the middle
  ASSERT_EQ(c.size(), 2u);
  ExpectPoints(c[0], {8.75}, {0});
  ExpectPoints(c[1], {11.25}, {0});
  draw(0x20DC, 0, &c);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_NEAR(c[0].xs[0], 10 - 3.75, kTol);
  draw(0x2194, 0, &c);
  ASSERT_EQ(c.size(), 3u);
  ExpectPoints(c[1], {17, 20, 17}, {-1.5, 0, 1.5});
  ExpectPoints(c[2], {3, 0, 3}, {-1.5, 0, 1.5});
  draw(0x2190, 0, &c);
  ASSERT_EQ(c.size(), 2u);
  ExpectPoints(c[1], {3, 0, 3}, {-1.5, 0, 1.5});
  draw(0x23B4, 0, &c);
  ExpectPoints(c[0], {0, 0, 20, 20}, {-1.2, 1.2, 1.2, -1.2});
  draw('~', 0, &c);
  ASSERT_EQ(c[0].kind, 'C');
  EXPECT_NEAR(c[0].ys[1], 7.5 - 0.5, kTol);
  // Over-brace: cusp up at 1.5, tips down, left to right.
  draw(0x23DE, 0, &c);
  ASSERT_EQ(c[0].xs.size(), 16u);
  EXPECT_NEAR(c[0].xs[0], 0, kTol);
  EXPECT_NEAR(c[0].ys[0], -1.5, kTol);
  EXPECT_NEAR(c[0].xs[3], 10, kTol);
  EXPECT_NEAR(c[0].ys[3], 1.5, kTol);
  // A breve without stretchy, and any accent with stretchy "false", is 0.6 em wide and centred, k 0.45.
  for (auto [ch, stretchy] : {std::pair<uint16_t, int32_t>{0x02D8, 0}, {'^', 1}}) {
    draw(ch, stretchy, &c);
    const double x0 = ch == '^' ? c[0].xs[0] : c[0].xs[0];
    EXPECT_NEAR(x0, 7, kTol) << ch;
    EXPECT_NEAR(c[0].xs[ch == '^' ? 2 : 3], 13, kTol) << ch;
  }
  draw(0x02D8, 2, &c);  // a stretchy breve spans the box
  EXPECT_NEAR(c[0].xs[3], 20, kTol);
  EXPECT_NEAR(c[0].ys[0], 1.5, kTol);
}

TEST(MMLDraw, ColoursAndPhantoms) {
  struct Case {
    const char* text;
    bool set;
    int32_t r, g, b;
  } cases[] = {
      {"<math><mi mathcolor='red'>x</mi></math>", true, 255, 0, 0},
      {"<math><mi mathcolor='#f00'>x</mi></math>", true, 255, 0, 0},
      {"<math><merror><mi>x</mi></merror></math>", true, 255, 0, 0},
      {"<math mathcolor='blue'><mi mathcolor='#abcd'>x</mi></math>", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Drawn e(c.text);
    ASSERT_EQ(e.code, 0) << c.text;
    ASSERT_EQ(e.rec.calls.size(), 1u) << c.text;
    EXPECT_EQ(e.rec.calls[0].hasColour, c.set) << c.text;
    EXPECT_EQ(e.rec.calls[0].rgb[0], c.r) << c.text;
    EXPECT_EQ(e.rec.calls[0].rgb[1], c.g) << c.text;
    EXPECT_EQ(e.rec.calls[0].rgb[2], c.b) << c.text;
  }
  // A coloured fraction draws its bar in its colour.
  Drawn frac("<math><mfrac mathcolor='green'><mn>1</mn><mn>2</mn></mfrac></math>");
  EXPECT_EQ(frac.Calls('L')[0].rgb[1], 128);
  // Nothing of a phantom is drawn, not even its radicals or bars; what follows keeps its place.
  Drawn ph("<math><mphantom><msqrt><mfrac><mi>x</mi><mi>z</mi></mfrac></msqrt></mphantom><mi>y</mi></math>");
  ASSERT_EQ(ph.code, 0);
  ASSERT_EQ(ph.rec.calls.size(), 1u);
  EXPECT_EQ(ph.rec.calls[0].text, "y");
  EXPECT_GT(ph.rec.calls[0].x, 10);
}

TEST(MMLDraw, DebugDrawings) {
  Engine e;
  e.Init();
  e.ctx.debugBoxes = 1;
  e.ctx.debugOrigins = 1;
  ASSERT_EQ(e.Layout("<math><mi>x</mi></math>"), 0);
  ASSERT_EQ(e.Draw(), 0);
  // The run, its red cross (s = 10 / 8), then per element its grey frame and dark grey axis.
  ASSERT_EQ(e.rec.calls.size(), 7u);
  EXPECT_EQ(e.rec.calls[0].kind, 'T');
  ExpectPoints(e.rec.calls[1], {-1.25, 1.25}, {-1.25, 1.25});
  ExpectPoints(e.rec.calls[2], {1.25, -1.25}, {-1.25, 1.25});
  EXPECT_EQ(e.rec.calls[1].rgb[0], 255);
  EXPECT_EQ(e.rec.calls[1].level, kMMLThinLine);
  ExpectPoints(e.rec.calls[3], {0, 10, 10, 0, 0}, {-3, -3, 7, 7, -3});
  EXPECT_EQ(e.rec.calls[3].rgb[0], 170);
  ExpectPoints(e.rec.calls[4], {0, 10}, {0, 0});
  EXPECT_EQ(e.rec.calls[4].rgb[0], 100);
  // A spaced operator's frame leaves its spaces out.
  Engine s;
  s.Init();
  s.ctx.debugBoxes = 1;
  ASSERT_EQ(s.Layout("<math><mi>a</mi><mo>+</mo><mi>b</mi></math>"), 0);
  ASSERT_EQ(s.Draw(), 0);
  ExpectPoints(s.rec.calls[4], {13.5, 23.5, 23.5, 13.5, 13.5}, {-3, -3, 7, 7, -3});
}

TEST(MMLDraw, RefusingCallbackStopsThePass) {
  // The first text refused: the characters event's code 6; the bar refused: the end element's code 5.
  struct Case {
    const char* text;
    int32_t refuseAt, code;
    size_t calls;
  } cases[] = {
      {"<math><mi>x</mi><mi>y</mi></math>", 0, 6, 1},
      {"<math><mfrac><mn>1</mn><mn>2</mn></mfrac><mi>y</mi></math>", 2, 5, 3},
      {"<math><mrow><mo>(</mo><mi>x</mi></mrow></math>", 0, 6, 1},
      {"<math><msqrt><mi>x</mi></msqrt></math>", 1, 5, 2},
  };
  for (const Case& c : cases) {
    Engine e;
    e.Init();
    e.rec.refuseAt = c.refuseAt;
    ASSERT_EQ(e.Layout(c.text), 0);
    EXPECT_EQ(e.Draw(), c.code) << c.text;
    EXPECT_EQ(e.rec.calls.size(), c.calls) << c.text;
    EXPECT_TRUE(e.heap.live.empty()) << c.text;
    EXPECT_EQ(e.ctx.layout, nullptr);
  }
}

TEST(MMLDraw, RunCopyFailureInTheSecondPass) {
  Engine e;
  e.Init();
  ASSERT_EQ(e.Layout("<math><mi>x</mi><mi>y</mi></math>"), 0);
  e.heap.failAt = int64_t(e.heap.sizes.size()) + 1;  // the second run's copy
  EXPECT_EQ(e.Draw(), 30);
  EXPECT_EQ(e.rec.calls.size(), 1u);  // never the 16-bit run in place of UTF-8
  EXPECT_TRUE(e.heap.live.empty());
}

TEST(MMLDraw, CurveFlattening) {
  const double xs[25] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  double ys[25];
  for (int i = 0; i < 25; ++i) ys[i] = (i % 3 == 0) ? 0 : (i % 2 ? 5 : -5);
  double fx[kMMLMaxFlatPoints], fy[kMMLMaxFlatPoints];
  struct Case {
    int32_t n, points;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 16}, {6, 16}, {7, 31}, {22, 106}, {25, 106}};
  for (const Case& c : cases) {
    ASSERT_EQ(MMLFlattenCurve(xs, ys, c.n, fx, fy), c.points) << c.n;
    for (int32_t k = 0; k < c.points; ++k) {
      // Each point lies in the hull of its segment's control points, ends exactly on the segment ends.
      const int32_t s = k == 0 ? 0 : (k - 1) / 15;
      const double lo = *std::min_element(ys + 3 * s, ys + 3 * s + (c.n >= 4 ? 4 : 1));
      const double hi = *std::max_element(ys + 3 * s, ys + 3 * s + (c.n >= 4 ? 4 : 1));
      EXPECT_GE(fy[k], lo - 1e-12);
      EXPECT_LE(fy[k], hi + 1e-12);
      if (k % 15 == 0) {
        EXPECT_EQ(fx[k], xs[k / 5]);
        EXPECT_EQ(fy[k], ys[k / 5]);
      }
    }
  }
  // The midpoint of one segment: (P0 + 3 P1 + 3 P2 + P3) / 8 at t = 1/2 is not sampled; t = 1/3 is point 5.
  const double bx[4] = {0, 3, 6, 9}, by[4] = {0, 9, 9, 0};
  ASSERT_EQ(MMLFlattenCurve(bx, by, 4, fx, fy), 16);
  EXPECT_NEAR(fx[5], 3, 1e-12);
  EXPECT_NEAR(fy[5], 3 * (4.0 / 9) * (1.0 / 3) * 9 + 3 * (2.0 / 3) * (1.0 / 9) * 9, 1e-12);
}

}  // namespace
