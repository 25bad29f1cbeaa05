// The MathML engine's first pass against the fixed metrics of mml_recorder.h (em 10 at level 0, 5 above; a
// character is 10 wide, 7 up and 3 down at level 0, half that at level 1). Every expected number is worked by
// hand from those metrics in the comment beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"
#include "markup/mml_recorder.h"

namespace {

using mmltest::Engine;
using mmltest::Heap;

constexpr double kTol = 1e-9;

void ExpectBox(const MMLBox& b, double x, double y, double descent, double ascent, double width) {
  EXPECT_NEAR(b.x, x, kTol);
  EXPECT_NEAR(b.y, y, kTol);
  EXPECT_NEAR(b.descent, descent, kTol);
  EXPECT_NEAR(b.ascent, ascent, kTol);
  EXPECT_NEAR(b.width, width, kTol);
}

struct Laid : Engine {
  explicit Laid(const std::string& s, bool utf8 = true) {
    Init(utf8);
    code = Layout(s, &root);
  }
  ~Laid() { MMLRelease(&ctx); }
  int32_t code = -1;
  MMLBox* root = nullptr;
};

TEST(MMLLayout, OneIdentifierIsTheRootBox) {
  Laid e("<math><mi>x</mi></math>");
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(e.Count(), 2);
  EXPECT_EQ(e.root, &e.Node(0).box);
  EXPECT_EQ(e.ctx.emWidth, 10);
  EXPECT_EQ(e.ctx.emWidthScript, 5);
  ExpectBox(*e.root, 0, 0, -3, 7, 10);
  ExpectBox(e.Node(1).box, 0, 0, -3, 7, 10);
  EXPECT_EQ(e.Node(1).type, MML_MI);
  // "M" at levels 0 and 1, then the run, italic.
  ASSERT_EQ(e.rec.measures.size(), 3u);
  EXPECT_EQ(e.rec.measures[2].text, "x");
  EXPECT_EQ(e.rec.measures[2].italic, 1);
}

TEST(MMLLayout, IdentifierStyles) {
  struct Case {
    const char* text;
    int32_t italic, bold;
  } cases[] = {
      {"<math><mi>sin</mi></math>", 0, 0},
      {"<math><mi mathvariant='normal'>x</mi></math>", 0, 0},
      {"<math><mi mathvariant='bold'>x</mi></math>", 0, 1},
      {"<math><mi mathvariant='italic'>xy</mi></math>", 1, 0},
      {"<math><mi mathvariant='bold-italic'>x</mi></math>", 1, 1},
      {"<math><mi mathvariant='fraktur'>x</mi></math>", 1, 0},  // unknown: as none
      {"<math><mn>2</mn></math>", 0, 0},
      {"<math><mtext mathvariant='bold'>ab</mtext></math>", 0, 1},
  };
  for (const Case& c : cases) {
    Laid e(c.text);
    ASSERT_EQ(e.code, 0) << c.text;
    EXPECT_EQ(e.rec.measures.back().italic, c.italic) << c.text;
    EXPECT_EQ(e.rec.measures.back().bold, c.bold) << c.text;
  }
}

TEST(MMLLayout, SignAndBinaryMinus) {
  // A leading minus is a sign: no lspace, rspace 1; the mn follows at 11 + 0.5.
  Laid sign("<math><mo>-</mo><mn>1</mn></math>");
  ASSERT_EQ(sign.code, 0);
  EXPECT_EQ(sign.Node(1).opClass, MML_OP_SIGN);
  EXPECT_EQ(sign.rec.measures[2].text, "\xE2\x88\x92");
  ExpectBox(sign.Node(1).box, 0, 0, -3, 7, 11);
  ExpectBox(sign.Node(2).box, 11.5, 0, -3, 7, 10);
  EXPECT_NEAR(sign.root->width, 21.5, kTol);
  // After an mn it is binary: 3 on each side; box at 10.5 + 3, 16 wide; the second mn at 10.5 + 16.5.
  Laid binary("<math><mn>1</mn><mo>-</mo><mn>2</mn></math>");
  ASSERT_EQ(binary.code, 0);
  EXPECT_EQ(binary.Node(2).opClass, MML_OP_BINARY);
  ExpectBox(binary.Node(2).box, 13.5, 0, -3, 7, 16);
  ExpectBox(binary.Node(3).box, 27, 0, -3, 7, 10);
  EXPECT_NEAR(binary.root->width, 37, kTol);
}

TEST(MMLLayout, RelationsLoseSpacingAtRowEnds) {
  // Trailing: the "=" keeps only its run; row = 10 + 10 + 0.5.
  Laid last("<math><mi>a</mi><mo>=</mo></math>");
  ASSERT_EQ(last.code, 0);
  ExpectBox(last.Node(2).box, 10.5, 0, -3, 7, 10);
  EXPECT_EQ(last.Node(2).lspace, 0);
  EXPECT_NEAR(last.root->width, 20.5, kTol);
  // Inside: 5 on each side.
  Laid mid("<math><mi>a</mi><mo>=</mo><mi>b</mi></math>");
  ASSERT_EQ(mid.code, 0);
  ExpectBox(mid.Node(2).box, 15.5, 0, -3, 7, 20);
  ExpectBox(mid.Node(3).box, 31, 0, -3, 7, 10);
}

TEST(MMLLayout, OperatorClassSpacing) {
  struct Case {
    const char* text;
    int32_t opClass;
    double lspace, rspace, width;
  } cases[] = {
      {"<math><mi>a</mi><mo>,</mo><mi>b</mi></math>", MML_OP_COMMA, 0, 2, 12},
      {"<math><mi>a</mi><mo>&InvisibleTimes;</mo><mi>b</mi></math>", MML_OP_INVISIBLE_TIMES, 0.25, 0.25, 0.5},
      {"<math><mi>a</mi><mo>&af;</mo><mi>b</mi></math>", MML_OP_APPLY, 0, 0, 0},
      {"<math><mi>a</mi><mo>&CenterDot;</mo><mi>b</mi></math>", MML_OP_DOT, 1, 1, 12},
      {"<math><mi>a</mi><mo>&PlusMinus;</mo><mi>b</mi></math>", MML_OP_BINARY, 3, 3, 16},
      {"<math><mi>a</mi><mo>&le;</mo><mi>b</mi></math>", MML_OP_RELATION, 5, 5, 20},
      {"<math><mi>a</mi><mo>&#x2286;</mo><mi>b</mi></math>", MML_OP_RELATION, 5, 5, 20},
      {"<math><mi>a</mi><mo>mod</mo><mi>b</mi></math>", MML_OP_ORDINARY, 1, 1, 32},
  };
  for (const Case& c : cases) {
    Laid e(c.text);
    ASSERT_EQ(e.code, 0) << c.text;
    const MMLNode& mo = e.Node(2);
    EXPECT_EQ(mo.opClass, c.opClass) << c.text;
    EXPECT_NEAR(mo.lspace, c.lspace, kTol) << c.text;
    EXPECT_NEAR(mo.rspace, c.rspace, kTol) << c.text;
    EXPECT_NEAR(mo.box.width, c.width, kTol) << c.text;
  }
  // In a script the spaces shrink: a binary plus at level 1 has 0.1 em = 0.5 on each side.
  Laid script("<math><msup><mi>a</mi><mrow><mi>b</mi><mo>+</mo><mi>c</mi></mrow></msup></math>");
  ASSERT_EQ(script.code, 0);
  EXPECT_EQ(script.Node(5).scriptLevel, 1);
  EXPECT_NEAR(script.Node(5).lspace, 0.5, kTol);
}

TEST(MMLLayout, Superscripts) {
  // x^2: the exponent (5 wide, 3.5 up, 1.5 down) sits at x 10 with its axis on the base's ascent 7.
  Laid e("<math><msup><mi>x</mi><mn>2</mn></msup></math>");
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Node(3).scriptLevel, 1);
  ExpectBox(e.Node(3).box, 10, 7, -1.5, 3.5, 5);
  ExpectBox(e.Node(1).box, 0, 0, -3, 10.5, 15);
  // A base only 1 up: the exponent's descent would reach below the axis, so its bottom sits on the axis.
  Laid low("<math><msup><mspace width='10pt' height='1pt'/><mn>2</mn></msup></math>");
  ASSERT_EQ(low.code, 0);
  ExpectBox(low.Node(3).box, 10, 1.5, -1.5, 3.5, 5);
  EXPECT_NEAR(low.Node(1).box.ascent, 5, kTol);
  // f': the prime is set at level 0, keeps the 0.5 spaces of level 1 and is top-aligned with the base.
  Laid prime("<math><msup><mi>f</mi><mo>'</mo></msup></math>");
  ASSERT_EQ(prime.code, 0);
  const MMLNode& p = prime.Node(3);
  EXPECT_EQ(p.opClass, MML_OP_PRIME);
  EXPECT_EQ(p.scriptLevel, 0);
  EXPECT_EQ(prime.rec.measures.back().text, "\xE2\x80\xB2");
  ExpectBox(p.box, 10.5, 0, -3, 7, 11);
  ExpectBox(prime.Node(1).box, 0, 0, -3, 7, 21);
}

TEST(MMLLayout, Subscripts) {
  // x_i: the subscript's top on the axis (it is 5 tall, the base reaches 3 down).
  Laid e("<math><msub><mi>x</mi><mi>i</mi></msub></math>");
  ASSERT_EQ(e.code, 0);
  ExpectBox(e.Node(3).box, 10, -3.5, -1.5, 3.5, 5);
  ExpectBox(e.Node(1).box, 0, 0, -5, 7, 15);
  // Below a base 10 deep the subscript's bottom sits on the base's bottom instead.
  Laid deep("<math><msub><mspace width='10pt' height='1pt' depth='10pt'/><mi>i</mi></msub></math>");
  ASSERT_EQ(deep.code, 0);
  ExpectBox(deep.Node(3).box, 10, -8.5, -1.5, 3.5, 5);
  EXPECT_NEAR(deep.Node(1).box.descent, -10, kTol);
}

TEST(MMLLayout, IntegralLimitsAreSkewed) {
  // The integral: "I" (10 wide, 7 up) gives h = 8.4, width 18, pads 1, spaces 1: box x 1, +-10.4, 20 wide,
  // skew -5.76. The lower limit starts at 20 - 5.76, the upper at 20: 0.32 of the sign's width apart.
  Laid e("<math><msubsup><mo>&int;</mo><mn>0</mn><mn>1</mn></msubsup></math>");
  ASSERT_EQ(e.code, 0);
  const MMLNode& op = e.Node(2);
  EXPECT_EQ(op.flags & MML_LARGE_OP, MML_LARGE_OP);
  EXPECT_EQ(e.rec.measures[2].text, "I");
  ExpectBox(op.box, 1, 0, -10.4, 10.4, 20);
  EXPECT_NEAR(op.skew, -5.76, kTol);
  ExpectBox(e.Node(3).box, 14.24, -8.9, -1.5, 3.5, 5);
  ExpectBox(e.Node(4).box, 20, 10.4, -1.5, 3.5, 5);
  EXPECT_NEAR(e.Node(4).box.x - e.Node(3).box.x, 0.32 * 18, kTol);
  ExpectBox(e.Node(1).box, 0, 0, -10.4, 13.9, 25);
  // The sum: "S" with 0.8 and 1.2: h 5.6, width 12 + 2, ascent 5.6 + 0.1 em + pad 1.
  Laid sum("<math><mo>&sum;</mo></math>");
  ASSERT_EQ(sum.code, 0);
  EXPECT_EQ(sum.rec.measures[2].text, "S");
  ExpectBox(sum.Node(1).box, 1, 0, -7.6, 7.6, 14);
  EXPECT_NEAR(sum.Node(1).padHeight, 1, kTol);
  EXPECT_EQ(sum.Node(1).skew, 0);
}

TEST(MMLLayout, Fractions) {
  // Numerator bottom 0.2 em above the axis, denominator top 0.2 em below it.
  Laid e("<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>");
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Node(2).scriptLevel, 0);
  EXPECT_EQ(e.Node(3).scriptLevel, 0);
  ExpectBox(e.Node(1).box, 0, 0, -12, 12, 10);
  ExpectBox(e.Node(2).box, 0, 5, -3, 7, 10);
  ExpectBox(e.Node(3).box, 0, -9, -3, 7, 10);
  EXPECT_NEAR(e.Node(2).box.y + e.Node(2).box.descent, 2, kTol);
  EXPECT_NEAR(e.Node(3).box.y + e.Node(3).box.ascent, -2, kTol);
  // The narrower child is centred.
  Laid wide("<math><mfrac><mn>12</mn><mn>3</mn></mfrac></math>");
  ASSERT_EQ(wide.code, 0);
  EXPECT_NEAR(wide.Node(1).box.width, 20, kTol);
  EXPECT_NEAR(wide.Node(2).box.x, 0, kTol);
  EXPECT_NEAR(wide.Node(3).box.x, 5, kTol);
}

TEST(MMLLayout, StretchyParentheses) {
  // ( 1/2 ): each parenthesis takes the row's +-12 and is 0.15 * 24 + 1 + 1 wide; 0.5 between children.
  Laid e("<math><mrow><mo>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>)</mo></mrow></math>");
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Node(2).flags & MML_VFENCE, MML_VFENCE);
  ExpectBox(e.Node(2).box, 1, 0, -12, 12, 5.6);
  EXPECT_NEAR(e.Node(3).box.x, 6.1, kTol);
  ExpectBox(e.Node(6).box, 17.6, 0, -12, 12, 5.6);
  EXPECT_NEAR(e.Node(1).box.width, 22.2, kTol);
  EXPECT_GE(e.Node(2).box.ascent, e.Node(3).box.ascent);
  EXPECT_LE(e.Node(2).box.descent, e.Node(3).box.descent);
  // stretchy="false": that one keeps the height of "M" and 0.15 * 10 + 2.
  Laid fixed("<math><mrow><mo stretchy='false'>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>)</mo></mrow></math>");
  ASSERT_EQ(fixed.code, 0);
  ExpectBox(fixed.Node(2).box, 1, 0, -3, 7, 3.5);
  EXPECT_NEAR(fixed.Node(1).box.width, 20.1, kTol);
  // "/" stretches only when asked.
  Laid slash("<math><mrow><mo>/</mo><mo stretchy='true'>/</mo></mrow></math>");
  ASSERT_EQ(slash.code, 0);
  EXPECT_EQ(slash.Node(2).flags & MML_VFENCE, 0u);
  EXPECT_EQ(slash.Node(3).flags & MML_VFENCE, MML_VFENCE);
}

TEST(MMLLayout, Fenced) {
  // s = 0.4 em + 0.15 * 10: the content moves right by 5.5 and the box grows by 5.5 on each side.
  Laid e("<math><mfenced><mi>x</mi></mfenced></math>");
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Node(1).open, '(');
  EXPECT_EQ(e.Node(1).close, ')');
  ExpectBox(e.Node(1).box, 0, 0, -3, 7, 21);
  EXPECT_NEAR(e.Node(2).box.x, 5.5, kTol);
  Laid open("<math><mfenced open='[' close=''><mi>x</mi></mfenced></math>");
  ASSERT_EQ(open.code, 0);
  EXPECT_EQ(open.Node(1).open, '[');
  EXPECT_EQ(open.Node(1).close, 0);
  EXPECT_NEAR(open.Node(1).box.width, 15.5, kTol);
}

TEST(MMLLayout, Radicals) {
  // sqrt(x): h = 5, the content moves right by 5, ascent 7 + 2.
  Laid sq("<math><msqrt><mi>x</mi></msqrt></math>");
  ASSERT_EQ(sq.code, 0);
  ExpectBox(sq.Node(1).box, 0, 0, -3, 9, 15);
  EXPECT_NEAR(sq.Node(2).box.x, 5, kTol);
  // root(x, 3): the index (level 1, 5 wide) is at least 0.3 * 10 wide: the base moves by 5 + 2; the index
  // sits at 6.5 - 3 + 1.5.
  Laid rt("<math><mroot><mi>x</mi><mn>3</mn></mroot></math>");
  ASSERT_EQ(rt.code, 0);
  EXPECT_EQ(rt.Node(3).scriptLevel, 1);
  ExpectBox(rt.Node(2).box, 7, 0, -3, 7, 10);
  ExpectBox(rt.Node(3).box, 0, 5, -1.5, 3.5, 5);
  ExpectBox(rt.Node(1).box, 0, 0, -3, 9, 17);
  // A narrow index (an empty mrow): the base moves by 0.5 h and the index right-aligns at 0.3 h.
  Laid narrow("<math><mroot><mi>x</mi><mrow/></mroot></math>");
  ASSERT_EQ(narrow.code, 0);
  EXPECT_NEAR(narrow.Node(2).box.x, 5, kTol);
  EXPECT_NEAR(narrow.Node(3).box.x, 3, kTol);
}

TEST(MMLLayout, OverAccentStretchesToTheBase) {
  // The row a + b is 37 wide; the hat (level 1: x 5 wide, spaces 0.5, k 0.75) is widened to 37 and its box
  // bottom sits the gap 2 above the base's top 7.
  Laid e("<math><mover><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo>^</mo></mover></math>");
  ASSERT_EQ(e.code, 0);
  const MMLNode& hat = e.Node(6);
  EXPECT_EQ(hat.flags & MML_HACCENT, MML_HACCENT);
  EXPECT_EQ(hat.scriptLevel, 1);
  ExpectBox(hat.box, 0.5, 9.75, -0.75, 0.75, 37);
  EXPECT_NEAR(hat.box.y + hat.box.descent, 7 + 2, kTol);
  ExpectBox(e.Node(1).box, 0, 0, -3, 10.5, 37);
  // An under-script below: 2 under the base's bottom.
  Laid under("<math><munder><mi>x</mi><mi>n</mi></munder></math>");
  ASSERT_EQ(under.code, 0);
  ExpectBox(under.Node(3).box, 2.5, -8.5, -1.5, 3.5, 5);
  ExpectBox(under.Node(1).box, 0, 0, -10, 7, 10);
  // munderover: under, then over.
  Laid both("<math><munderover><mo>&sum;</mo><mi>i</mi><mi>n</mi></munderover></math>");
  ASSERT_EQ(both.code, 0);
  const MMLNode& sum = both.Node(2);
  EXPECT_NEAR(both.Node(3).box.y, sum.box.descent - 3.5 - 2, kTol);
  EXPECT_NEAR(both.Node(4).box.y, sum.box.ascent + 1.5 + 2, kTol);
}

TEST(MMLLayout, Tables) {
  // Columns 30 and 20 wide, 1 em apart; rows 10 tall, 3 apart; HT = 23, so the first row's axis is at
  // 11.5 - 7 and the second at 4.5 - 3 - 3 - 7.
  Laid e("<math><mtable columnalign='left right'>"
         "<mtr><mtd><mn>1</mn></mtd><mtd><mn>22</mn></mtd></mtr>"
         "<mtr><mtd><mn>333</mn></mtd><mtd><mn>4</mn></mtd></mtr></mtable></math>");
  ASSERT_EQ(e.code, 0);
  const MMLNode& table = e.Node(1);
  EXPECT_EQ(table.alignLeft, 1u);
  EXPECT_EQ(table.alignRight, 2u);
  ExpectBox(table.box, 0, 0, -11.5, 11.5, 60);
  ExpectBox(e.Node(3).box, 0, 4.5, -3, 7, 10);    // left
  ExpectBox(e.Node(5).box, 40, 4.5, -3, 7, 20);   // right, already full width
  ExpectBox(e.Node(8).box, 0, -8.5, -3, 7, 30);
  ExpectBox(e.Node(10).box, 50, -8.5, -3, 7, 10);  // right: 40 + 20 - 10
  EXPECT_NEAR((e.Node(3).box.y - 3) - (e.Node(8).box.y + 7), 3, kTol);
  // Centred by default; words after an unknown one are ignored.
  Laid c("<math><mtable columnalign='center bogus left'><mtr><mtd><mn>1</mn></mtd></mtr>"
         "<mtr><mtd><mn>22</mn></mtd></mtr></mtable></math>");
  ASSERT_EQ(c.code, 0);
  EXPECT_EQ(c.Node(1).alignLeft, 0u);
  EXPECT_NEAR(c.Node(3).box.x, 5, kTol);
}

TEST(MMLLayout, TableWithoutColumnWidths) {
  const std::string text =
      "<math><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>22</mn></mtd></mtr></mtable></math>";
  Engine probe;
  probe.Init(false);  // 16-bit text: no run copies, so the only allocation after set-up is the widths
  ASSERT_EQ(probe.Layout(text), 0);
  ASSERT_EQ(probe.heap.sizes.size(), 5u);
  EXPECT_EQ(probe.heap.sizes[4], 16);
  MMLRelease(&probe.ctx);
  Engine e;
  e.Init(false);
  e.heap.failAt = 4;
  ASSERT_EQ(e.Layout(text), 0);
  // Both columns 20 wide: the "1" is centred in its column, the table is 20 + 10 + 20.
  EXPECT_NEAR(e.Node(3).box.x, 5, kTol);
  EXPECT_NEAR(e.Node(1).box.width, 50, kTol);
  MMLRelease(&e.ctx);
  EXPECT_TRUE(e.heap.live.empty());
}

TEST(MMLLayout, SpaceAndLengths) {
  struct Case {
    const char* attrs;
    double width, ascent, descent;
  } cases[] = {
      {"width='2em'", 20, 0, 0},
      {"width='12pt'", 12, 0, 0},
      {"width='10px'", 7.2, 0, 0},
      {"width='50%'", 0, 0, 0},
      {"width='1in' height='2pc' depth='1ex'", 72, 24, -10},
      {"width='1cm' height=' +1.5 mm'", 28.3465, 4.251975, 0},
      {"width='3'", 3, 0, 0},
      {"width='0em' height='.em'", 0, 0, 0},
      {"width='-2 em'", -20, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<math><mspace ") + c.attrs + "/></math>";
    Laid e(text);
    ASSERT_EQ(e.code, 0) << text;
    ExpectBox(e.Node(1).box, 0, 0, c.descent, c.ascent, c.width);
  }
  // At level 1 an em is 5.
  Laid s("<math><msup><mi>x</mi><mspace width='2em'/></msup></math>");
  ASSERT_EQ(s.code, 0);
  EXPECT_NEAR(s.Node(3).box.width, 10, kTol);
  // Scales set by the caller.
  Engine e;
  e.Init();
  e.ctx.pointScale = 2;
  e.ctx.pixelScale = 0.5;
  ASSERT_EQ(e.Layout("<math><mspace width='1pt' height='4px' depth='1in'/></math>"), 0);
  ExpectBox(e.Node(1).box, 0, 0, -144, 2, 2);
  int32_t isUnsigned = -1;
  const uint16_t plus[] = {'+', '1', 'e', 'm', 0};
  EXPECT_NEAR(MMLDecodeLength(&e.ctx, plus, 0, &isUnsigned), 10, kTol);
  EXPECT_EQ(isUnsigned, 0);
  const uint16_t bare[] = {' ', '2', '.', '5', 0};
  EXPECT_NEAR(MMLDecodeLength(&e.ctx, bare, 0, &isUnsigned), 5, kTol);
  EXPECT_EQ(isUnsigned, 1);
  MMLRelease(&e.ctx);
}

TEST(MMLLayout, Padded) {
  struct Case {
    const char* attrs;
    double x, y, descent, ascent, width;
  } cases[] = {
      {"width='+1em'", 0, 0, -3, 7, 20},
      {"width='3em'", 0, 0, -3, 7, 30},
      {"width='0em'", 0, 0, -3, 7, 10},
      {"width='-2pt'", 0, 0, -3, 7, 8},
      {"height='20pt' depth='1pt'", 0, 0, -1, 20, 10},
      {"height='+2pt' depth='-1pt'", 0, 0, -2, 9, 10},
      {"lspace='4pt' voffset='-2pt'", 4, -2, -3, 7, 10},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<math><mpadded ") + c.attrs + "><mi>x</mi></mpadded></math>";
    Laid e(text);
    ASSERT_EQ(e.code, 0) << text;
    ExpectBox(e.Node(1).box, c.x, c.y, c.descent, c.ascent, c.width);
  }
}

TEST(MMLLayout, PhantomKeepsItsPlace) {
  Laid e("<math><mphantom><mi>x</mi></mphantom><mi>y</mi></math>");
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Node(1).flags & MML_PHANTOM, MML_PHANTOM);
  EXPECT_EQ(e.Node(2).flags & MML_PHANTOM, MML_PHANTOM);
  EXPECT_NEAR(e.Node(3).box.x, 10.5, kTol);
}

TEST(MMLLayout, Colours) {
  struct Case {
    const char* text;
    int32_t node;
    bool set;
    int32_t r, g, b;
  } cases[] = {
      {"<math><mi mathcolor='red'>x</mi></math>", 1, true, 255, 0, 0},
      {"<math><mi mathcolor='#f00'>x</mi></math>", 1, true, 255, 0, 0},
      {"<math><mi mathcolor='#A0b1C2'>x</mi></math>", 1, true, 160, 177, 194},
      {"<math><mi mathcolor='#g0z'>x</mi></math>", 1, true, 0, 0, 0},  // non-digits count 0
      {"<math><mi mathcolor='teal'>x</mi></math>", 1, true, 0, 128, 128},
      {"<math><mi mathcolor='Red'>x</mi></math>", 1, false, 0, 0, 0},
      {"<math mathcolor='navy'><mi>x</mi></math>", 1, true, 0, 0, 128},  // inherited
      {"<math mathcolor='navy'><mi mathcolor='#abcd'>x</mi></math>", 1, false, 0, 0, 128},
      {"<math><merror><mi>x</mi></merror></math>", 2, true, 255, 0, 0},
      {"<math><merror mathcolor='lime'><mi>x</mi></merror></math>", 2, true, 0, 255, 0},
  };
  for (const Case& c : cases) {
    Laid e(c.text);
    ASSERT_EQ(e.code, 0) << c.text;
    const MMLNode& n = e.Node(c.node);
    EXPECT_EQ((n.flags & MML_COLOUR_SET) != 0, c.set) << c.text;
    EXPECT_EQ(n.colour[0], c.r) << c.text;
    EXPECT_EQ(n.colour[1], c.g) << c.text;
    EXPECT_EQ(n.colour[2], c.b) << c.text;
  }
}

TEST(MMLLayout, PlainMode) {
  Engine e;
  e.Init();
  MMLSetParsingMode(&e.ctx, true);
  e.ctx.rootMargin = 0.1;
  MMLBox* root = nullptr;
  ASSERT_EQ(e.Layout("a<b", &root), 0);
  ASSERT_EQ(root, &e.Node(0).box);
  ExpectBox(*root, 0, 0, -4, 8, 30);
  EXPECT_EQ(e.Count(), 0);
  root->x = 5;
  root->y = 6;
  ASSERT_EQ(e.Draw(), 0);
  ASSERT_EQ(e.rec.calls.size(), 1u);
  EXPECT_EQ(e.rec.calls[0].text, "a<b");
  EXPECT_EQ(e.rec.calls[0].x, 5);
  EXPECT_EQ(e.rec.calls[0].y, 6);
  EXPECT_EQ(e.rec.calls[0].hasColour, false);
  EXPECT_TRUE(e.heap.live.empty());
}

TEST(MMLLayout, RootMarginInDrawingUnits) {
  // In MathML the margin is the root's padding as it stands (in plain mode it counts in ems).
  Engine e;
  e.Init();
  e.ctx.rootMargin = 2;
  MMLBox* root = nullptr;
  ASSERT_EQ(e.Layout("<math><mi>x</mi></math>", &root), 0);
  EXPECT_NEAR(root->ascent, 9, kTol);
  EXPECT_NEAR(root->descent, -5, kTol);
  EXPECT_NEAR(e.Node(1).box.ascent, 7, kTol);
  EXPECT_EQ(e.Node(1).padHeight, 0);
  MMLRelease(&e.ctx);
}

TEST(MMLLayout, EntitiesInBothEncodings) {
  for (bool utf8 : {true, false}) {
    Laid e("<math><mi>&alpha;</mi><mo>&Omega;</mo></math>", utf8);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.rec.measures[2].text, "\xCE\xB1");
    EXPECT_EQ(e.rec.measures[2].italic, 1);  // one unit
    EXPECT_EQ(e.rec.measures[3].text, "\xCE\xA9");
    MMLRelease(&e.ctx);
    ASSERT_EQ(e.ctx.utf8Input, utf8 ? 1 : 0);
  }
}

TEST(MMLLayout, RunCopiesInUTF8) {
  struct Case {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"A", "A"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001D400", "\xF0\x9D\x90\x80"},
      {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},                          // a lone high surrogate
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},  // reversed pair
  };
  for (const Case& c : cases) {
    Engine e;
    e.Init();
    MMLLayout layout{};
    layout.ctx = &e.ctx;
    int32_t n = -1;
    uint8_t* copy = utf16ToUtf8(&layout, reinterpret_cast<const uint16_t*>(c.units.data()),
                                int32_t(c.units.size()), &n);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), size_t(n)), c.bytes);
    EXPECT_EQ(e.heap.sizes.back(), int64_t(c.bytes.size()));  // exactly the bytes, no terminator
    Heap::Free(copy, &e.heap);
  }
}

TEST(MMLLayout, EntityTable) {
  int32_t rows = 0;
  while (MMLEntityTable[rows].name) ++rows;
  EXPECT_EQ(rows, 153);
  struct Row {
    const char* name;
    const char* replacement;
  } expected[] = {
      {"&InvisibleComma;", "\xEE\xA2\x9C"}, {"&af;", "\xEE\xA2\xA0"},   {"&minus;", "\xE2\x88\x92"},
      {"&NotANumber;", "NaN"},              {"&qprime;", "\xE2\x81\x97"}, {"&iiiint;", "\xE2\xA8\x8C"},
      {"&thinsp;", "\xE2\x80\x89"},         {"&rang;", "\xE2\x9F\xA9"}, {"&UnderBar;", "_"},
      {"&omicron;", "\xCE\xBF"},            {"&sigmav;", "\xCF\x82"},   {"&omega;", "\xCF\x89"},
      {"&Rho;", "\xCE\xA1"},                {"&Sigma;", "\xCE\xA3"},    {"&Upsilon;", "\xCF\x92"},
      {"&Omega;", "\xCE\xA9"},              {"&varphi;", "\xCF\x95"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
  };
  for (const Row& r : expected) {
    bool found = false;
    for (int32_t i = 0; i < rows && !found; ++i) {
      if (std::string(MMLEntityTable[i].name) == r.name) {
        EXPECT_EQ(std::string(MMLEntityTable[i].replacement), r.replacement) << r.name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << r.name;
  }
  EXPECT_EQ(std::string(MMLEntityTable[0].name), "&InvisibleComma;");
  EXPECT_EQ(std::string(MMLEntityTable[152].name), "&Omega;");
}

TEST(MMLLayout, Errors) {
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {
      {"<math><mfrac><mn>1</mn></mfrac></math>", 5},
      {"<math></math>", 5},
      {"<math/>", 5},
      {"<math><mrow><mi>x</mrow></mi></math>", 5},
      {"<math><msub><mi>x</mi></msub></math>", 5},
      {"<math><msup><mi>x</mi><mi>x</mi><mi>x</mi></msup></math>", 5},
      {"<math><msubsup><mi>x</mi><mi>x</mi></msubsup></math>", 5},
      {"<math><mover><mi>x</mi></mover></math>", 5},
      {"<math><munder><mi>x</mi></munder></math>", 5},
      {"<math><munderover><mi>x</mi><mi>x</mi></munderover></math>", 5},
      {"<math><mroot><mi>x</mi></mroot></math>", 5},
      {"<math><msqrt></msqrt></math>", 5},
      {"<math><mtd><mi>x</mi></mtd></math>", 5},
      {"<math><mtr></mtr></math>", 5},
      {"<math><mi>x</mi></mrow></math>", 5},
      {"<math>x</math>", 6},
      {"<math><ms>x</ms></math>", 6},
      {"<math><mrow>x</mrow></math>", 6},
      {"<math><foo>x</foo></math>", 6},
      {"hello", 6},
      {"", 25},
      {"  <!-- nothing -->  ", 25},
      {"<math><mi>x</mi>", 3},  // elements left open
      {"<math><mi>x</mi", 13},
      {"<math><mi>&bogus;</mi></math>", 21},
      {"<math><foo></bar></math>", 0},  // two unknown elements have the same code
      {"<m:math xmlns:m='u'><m:mi m:mathvariant='bold'>x</m:mi></m:math>", 0},
  };
  for (const Case& c : cases) {
    Laid e(c.text);
    EXPECT_EQ(e.code, c.code) << c.text;
    if (c.code) {
      EXPECT_EQ(e.root, nullptr) << c.text;
    }
  }
  Laid prefixed("<m:math xmlns:m='u'><m:mi m:mathvariant='bold'>x</m:mi></m:math>");
  EXPECT_EQ(prefixed.rec.measures.back().bold, 1);
  // A long run comes from the parser's own limit.
  Laid longRun("<math><mi>" + std::string(1100, 'a') + "</mi></math>");
  EXPECT_NE(longRun.code, 0);
}

TEST(MMLLayout, ArraysGrowBySixteen) {
  std::string wide = "<math>";
  for (int i = 0; i < 16; ++i) wide += "<mi>a</mi>";
  wide += "</math>";
  Laid e(wide);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.Count(), 17);
  EXPECT_EQ(e.ctx.layout->nodeCapacity, 32);
  EXPECT_EQ(e.ctx.layout->stackCapacity, 16);
  EXPECT_NEAR(e.Node(16).box.x, 15 * 10.5, kTol);
  std::string deep;
  for (int i = 0; i < 17; ++i) deep += "<mrow>";
  deep += "<mi>a</mi>";
  for (int i = 0; i < 17; ++i) deep += "</mrow>";
  Laid d(deep);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.ctx.layout->stackCapacity, 32);
  EXPECT_EQ(d.ctx.layout->nodeCapacity, 32);
  ASSERT_EQ(d.Draw(), 0);
  EXPECT_TRUE(d.heap.live.empty());
}

// Every allocation in turn fails: set-up gives 30, the parser buffer the parser's "No buffer", growth of the
// arrays 4, a UTF-8 run copy 30, the column widths nothing (equal columns); nothing leaks.
TEST(MMLLayout, EachAllocationFailure) {
  std::string text = "<math><mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd><mtd><mi>c</mi></mtd></mtr>"
                     "</mtable>";
  for (int i = 0; i < 12; ++i) text += "<mi>d</mi>";
  text += "</math>";
  Engine probe;
  probe.Init();
  ASSERT_EQ(probe.Layout(text), 0);
  const std::vector<int64_t> sizes = probe.heap.sizes;
  MMLRelease(&probe.ctx);
  ASSERT_GT(sizes.size(), 8u);
  EXPECT_EQ(sizes[0], int64_t(sizeof(MMLLayout)));
  EXPECT_EQ(sizes[1], 16 * 4);
  EXPECT_EQ(sizes[2], 16 * int64_t(sizeof(MMLNode)));
  EXPECT_EQ(sizes[3], 4096);
  int32_t seen[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < sizes.size(); ++k) {
    Engine e;
    e.Init();
    e.heap.failAt = int64_t(k);
    const int32_t code = e.Layout(text);
    int32_t expected;
    if (k < 3) {
      expected = 30;
    } else if (k == 3) {
      expected = 8;
    } else if (sizes[k] == 32 * int64_t(sizeof(MMLNode))) {
      expected = 4;
      ++seen[0];
    } else if (sizes[k] == 3 * 8) {
      expected = 0;
      ++seen[1];
    } else {
      expected = 30;  // a one-byte run copy
      ++seen[2];
      EXPECT_EQ(sizes[k], 1);
    }
    EXPECT_EQ(code, expected) << "allocation " << k;
    MMLRelease(&e.ctx);
    EXPECT_TRUE(e.heap.live.empty()) << "allocation " << k;
    EXPECT_EQ(e.ctx.layout, nullptr);
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 15);
}

TEST(MMLLayout, ReleaseIsHarmlessTwice) {
  Engine e;
  e.Init();
  MMLRelease(&e.ctx);
  ASSERT_EQ(e.Layout("<math><mi>x</mi></math>"), 0);
  MMLRelease(&e.ctx);
  MMLRelease(&e.ctx);
  EXPECT_TRUE(e.heap.live.empty());
  EXPECT_EQ(MMLParse2(&e.ctx, nullptr, 0), 25);  // nothing laid out
}

}  // namespace
