// The MathML writer: the number writers on their own, the rows' error codes and stack effects, and every output
// of the three MathML rows, wrapped in a math element, well-formed (xmllint) and laid out by the MathML engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "markup/tex_convert.h"
#include "markup/tex_layout.h"
#include "support/row_calls.h"
#include "textio/zia_latex2mathml.h"
#include "textio/zia_mathml.h"

namespace {

using namespace zia_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kI = "<mi>&ImaginaryI;</mi>";

std::string Real(double x, bool inSum, char format = 'g', int precision = 4, int* answer = nullptr) {
  char buffer[400];
  int64_t pos = 0;
  const int a = writeReal(buffer, sizeof buffer, &pos, format, precision, inSum, x);
  if (answer) *answer = a;
  return std::string(buffer, size_t(pos));
}

std::string Complex(double re, double im, bool inSum, int* answer = nullptr) {
  char buffer[400];
  int64_t pos = 0;
  const int a = writeComplex(buffer, sizeof buffer, &pos, 'g', 4, inSum, re, im);
  if (answer) *answer = a;
  return std::string(buffer, size_t(pos));
}

TEST(MathMLWriter, Reals) {
  struct Case {
    double x;
    bool inSum;
    char format;
    int precision;
    const char* want;
    int answer;
  };
  const Case cases[] = {
      {3, false, 'g', 4, "<mn>3</mn>", 0},
      {1, false, 'g', 4, "<mn>1</mn>", 1},
      {-1, false, 'g', 4, "<mrow><mo>-</mo><mn>1</mn></mrow>", 1},
      {-1, true, 'g', 4, "<mo>-</mo><mn>1</mn>", 1},
      {1, false, 'e', 0, "<mn>1</mn>", 1},  // "1e0": the exponent 0 is none
      {0.99996, false, 'g', 4, "<mn>1</mn>", 1},
      {-2.5, true, 'g', 4, "<mo>-</mo><mn>2.5</mn>", 0},
      {1.5e-7, false, 'g', 4,
       "<mrow><mn>1.5</mn><mo>&CenterDot;</mo><msup><mn>10</mn><mrow><mo>-</mo><mn>7</mn></mrow></msup></mrow>", 0},
      // A negative mantissa before a power of ten is the same mrow, in a sum or not.
      {-1.5e-7, true, 'g', 4,
       "<mrow><mo>-</mo><mn>1.5</mn><mo>&CenterDot;</mo><msup><mn>10</mn><mrow><mo>-</mo><mn>7</mn></mrow></msup>"
       "</mrow>",
       0},
      {1e5, false, 'e', 0, "<msup><mn>10</mn><mn>5</mn></msup>", 0},
      {-1e5, true, 'e', 0, "<mrow><mo>-</mo><msup><mn>10</mn><mn>5</mn></msup></mrow>", 0},
      {2.5, false, 'e', 1, "<mn>2.5</mn>", 0},
      {123456, false, 'n', 1, "<mrow><mn>123.5</mn><mo>&CenterDot;</mo><msup><mn>10</mn><mn>3</mn></msup></mrow>", 0},
      {kInf, false, 'g', 4, "<mn>&#x221E;</mn>", 0},
      {kInf, true, 'g', 4, "<mn>&#x221E;</mn>", 0},
      {-kInf, false, 'g', 4, "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>", 0},
      {-kInf, true, 'g', 4, "<mo>-</mo><mn>&#x221E;</mn>", 0},
      {kNaN, false, 'g', 4, "<mn>nan</mn>", 0},
      {-0.0, false, 'g', 4, "<mn>0</mn>", 0},
      {3.14159, false, 'f', 2, "<mn>3.14</mn>", 0},
      {2.0 / 3, false, '?', 4, "<mn>1</mn>", 1},  // an unknown letter: no fraction digits
  };
  for (const Case& c : cases) {
    int answer = -1;
    EXPECT_EQ(Real(c.x, c.inSum, c.format, c.precision, &answer), c.want) << c.x << " " << c.format;
    EXPECT_EQ(answer, c.answer) << c.x << " " << c.format;
  }
}

TEST(MathMLWriter, Complexes) {
  struct Case {
    double re, im;
    bool inSum;
    std::string want;
    int answer;
  };
  const Case cases[] = {
      {2, 3, false, "<mrow><mn>2</mn><mo>+</mo><mn>3</mn><mo>&it;</mo>" + kI + "</mrow>", 0},
      {2, 3, true, "<mo>+</mo><mn>2</mn><mo>+</mo><mn>3</mn><mo>&it;</mo>" + kI, 0},
      {-2, -1, false, "<mrow><mrow><mo>-</mo><mn>2</mn></mrow><mo>-</mo>" + kI + "</mrow>", 0},
      {-2, 1, true, "<mo>-</mo><mn>2</mn><mo>+</mo>" + kI, 0},
      {0, -1, false, "<mrow><mo>-</mo>" + kI + "</mrow>", 0},
      {0, -1, true, "<mo>-</mo>" + kI, 0},
      {0, 1, false, kI, 0},
      {0, 1, true, "<mo>+</mo>" + kI, 0},
      {0, -2.5, false, "<mrow><mrow><mo>-</mo><mn>2.5</mn></mrow><mo>&it;</mo>" + kI + "</mrow>", 0},
      {0, -2.5, true, "<mo>-</mo><mn>2.5</mn><mo>&it;</mo>" + kI, 0},
      {0, 2, true, "<mo>+</mo><mn>2</mn><mo>&it;</mo>" + kI, 0},
      // A real number: writeReal's answer; in a sum, its sign as an operator and zero as nothing at all.
      {-1, 0, false, "<mrow><mo>-</mo><mn>1</mn></mrow>", 1},
      {-1, 0, true, "<mo>-</mo><mn>1</mn>", 1},
      {4, 0, true, "<mo>+</mo><mn>4</mn>", 0},
      {0, 0, true, "", 0},
      {0, 0, false, "<mn>0</mn>", 0},
  };
  for (const Case& c : cases) {
    int answer = -1;
    EXPECT_EQ(Complex(c.re, c.im, c.inSum, &answer), c.want) << c.re << " " << c.im << " " << c.inSum;
    EXPECT_EQ(answer, c.answer) << c.re << " " << c.im;
  }
}

// Every capacity: the writers stop at capacity - 1 and never touch the bytes behind it.
TEST(MathMLWriter, AppendsStopBeforeTheLastByte) {
  const std::string whole = Complex(-1.5e-7, -kInf, false);
  for (int64_t capacity = 1; capacity <= int64_t(whole.size()) + 2; ++capacity) {
    std::vector<char> buffer(size_t(capacity) + 8, '#');
    int64_t pos = 0;
    writeComplex(buffer.data(), capacity, &pos, 'g', 4, false, -1.5e-7, -kInf);
    EXPECT_LE(pos, capacity - 1) << capacity;
    for (size_t k = size_t(capacity - 1); k < buffer.size(); ++k) EXPECT_EQ(buffer[k], '#') << capacity;
    EXPECT_EQ(std::string(buffer.data(), size_t(pos)), whole.substr(0, size_t(pos))) << capacity;
  }
}

// Rows on one engine: named arguments are key objects of interned names followed by their values.
struct MathMLRows : ::testing::Test {
  ZIATestEngine engine{1 << 22};
  ZIAContext* ctx = engine.ctx();

  Maker Named(const char* name, Maker value) {
    int64_t keyId = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 64, &keyId), 0);
    return [keyId, value](ZIAContext* c) {
      if (int code = ZIA_PushKey(c, keyId)) return code;
      return value(c);
    };
  }
  // A named argument pushes two objects: the calls count them.
  static int64_t Count(const std::vector<Maker>& args, int64_t named) { return int64_t(args.size()) + named; }

  // The row's code; on success the result string (UTF-8) replaces the arguments, checked here.
  int Call(ZIAXFn row, const std::vector<Maker>& args, int64_t named, std::string* text) {
    const int64_t before = ctx->descUsed;
    if (int code = PushAll(ctx, args)) return code;
    const int code = row(ctx, Count(args, named), 1, nullptr);
    if (code != 0) {
      ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - before) / ZIA_DESC_WORDS);
      return code;
    }
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    EXPECT_EQ(ZIA_GetWString(ctx, 0, &units, &length), 0);
    *text = saxtest::ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(units), size_t(length)));
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  std::string Text(ZIAXFn row, const std::vector<Maker>& args, int64_t named = 0) {
    std::string text;
    EXPECT_EQ(Call(row, args, named, &text), 0);
    return text;
  }
};

TEST_F(MathMLRows, ErrorCodes) {
  struct Case {
    const char* what;
    ZIAXFn row;
    std::vector<Maker> args;
    int64_t named;
    int code;
  };
  const Case cases[] = {
      {"Format of two characters", XF_mathml, {R(3), Named("Format", Str("ge"))}, 1, ZIA_ERR_WRONG_TYPE},
      {"Format of none", XF_mathmlpoly, {R(3), Named("Format", Str(""))}, 1, ZIA_ERR_WRONG_TYPE},
      {"Format a number", XF_mathml, {R(3), Named("Format", R(1))}, 1, ZIA_ERR_WRONG_TYPE},
      {"NPrec negative", XF_mathml, {R(3), Named("NPrec", R(-1))}, 1, ZIA_ERR_NON_POS_INT_ARG},
      {"unknown named argument", XF_mathml, {R(3), Named("format", Str("g"))}, 1, ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"unknown beside known", XF_mathmlpoly, {R(3), Named("NPrec", R(2)), Named("Other", R(1))}, 2,
       ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"latex2mathml unknown", XF_latex2mathml, {Str("x"), Named("Format", Str("g"))}, 1,
       ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"x a string", XF_mathml, {Str("3")}, 0, ZIA_ERR_WRONG_ARG_TYPE},
      {"x an integer array", XF_mathml, {Int(1, false, {1, 1}, {3})}, 0, ZIA_ERR_WRONG_ARG_TYPE},
      {"x three-dimensional", XF_mathml, {DoubleND({1, 1, 2}, {1, 2})}, 0, ZIA_ERR_WRONG_ARG_TYPE},
      {"maxDim a string", XF_mathml, {R(3), Str("a")}, 0, ZIA_ERR_WRONG_TYPE},
      {"maxDim negative", XF_mathml, {R(3), R(-1)}, 0, ZIA_ERR_NON_POS_INT_ARG},
      {"mathml surplus", XF_mathml, {R(3), R(1), R(2)}, 0, ZIA_ERR_TOO_MANY_INPUTS},
      {"powers too long", XF_mathmlpoly, {Mat(1, 2, {1, 2}), Mat(1, 3, {1, 2, 3})}, 0, ZIA_ERR_INCOMP_SIZE},
      {"powers too short", XF_mathmlpoly, {Mat(1, 2, {1, 2}), Str("x"), R(1)}, 0, ZIA_ERR_INCOMP_SIZE},
      {"powers complex", XF_mathmlpoly, {Mat(1, 1, {1}), C(1, 1)}, 0, ZIA_ERR_WRONG_TYPE},
      {"coefficients a matrix", XF_mathmlpoly, {Mat(2, 2, {1, 2, 3, 4})}, 0, ZIA_ERR_WRONG_TYPE},
      {"coefficients a string", XF_mathmlpoly, {Str("ab")}, 0, ZIA_ERR_WRONG_TYPE},
      {"variable a cell", XF_mathmlpoly, {Mat(1, 2, {1, 2}), Coll(ZIA_COLL_LIST)}, 0, ZIA_ERR_WRONG_TYPE},
      {"mathmlpoly surplus", XF_mathmlpoly, {Mat(1, 2, {1, 2}), Str("x"), Str("y")}, 0, ZIA_ERR_TOO_MANY_INPUTS},
      {"latex2mathml number", XF_latex2mathml, {Str("x"), R(1)}, 0, ZIA_ERR_WRONG_TYPE},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(Call(c.row, c.args, c.named, &text), c.code) << c.what;
  }
}

TEST_F(MathMLRows, NamedAndPositionalArguments) {
  EXPECT_EQ(Text(XF_mathml, {R(2.5), Named("Format", Str("E")), Named("NPrec", R(1)), Logical({1, 1}, {0})}, 2),
            "<mn>2.5</mn>");
  EXPECT_EQ(Text(XF_mathml, {R(1e5), Named("NPrec", R(0)), Logical({1, 1}, {0}), Named("Format", Str("e"))}, 2),
            "<msup><mn>10</mn><mn>5</mn></msup>");
  // maxDim 1 and 2: a 2x2 matrix as text, then element by element.
  EXPECT_EQ(Text(XF_mathml, {Mat(2, 2, {1, 2, 3, 4}), R(1), Logical({1, 1}, {0})}),
            "<mrow>\n <mo>[</mo>\n <mtext>2x2 matrix</mtext>\n <mo>]</mo>\n</mrow>");
  EXPECT_EQ(Text(XF_mathml, {Mat(2, 2, {1, 2, 3, 4}), R(2)}).substr(0, 22), "<math>\n<mfenced open=\"");
  EXPECT_EQ(Text(XF_mathml, {Mat(1, 101, std::vector<double>(101, 0))}),
            "<math>\n<mrow>\n <mo>[</mo>\n <mtext>1x101 matrix</mtext>\n <mo>]</mo>\n</mrow>\n</math>");
  // Powers beside a variable; a variable that is MathML already; non-ASCII names as UTF-8.
  EXPECT_EQ(Text(XF_mathmlpoly, {Mat(1, 2, {1, 1}), Str("<mi>z</mi>"), Mat(1, 2, {3, 0}), Logical({1, 1}, {0})}),
            "<mrow><msup><mi>z</mi><mn>3</mn></msup><mo>+</mo><mn>1</mn></mrow>");
  EXPECT_EQ(Text(XF_mathmlpoly, {Mat(1, 2, {1, 0}), Str("\xE9&"), Logical({1, 1}, {0})}),
            "<mrow><mi>\xC3\xA9&amp;</mi></mrow>");
}

// A result that does not fit the free data stack is refused, never cut; every failing reservation leaves the
// stacks as they were.
TEST(MathMLRowsRoom, FullStackAndFailingReservations) {
  ZIATestEngine small(1 << 18);
  ZIAContext* ctx = small.ctx();
  // About 200 kB of text, whose bytes fit the reservation but whose units do not; then 450 kB, more than the
  // whole block, which fills the reservation.
  for (int64_t side : {40, 60}) {
    std::vector<double> values(size_t(side * side));
    for (size_t k = 0; k < values.size(); ++k) values[k] = -1.2345e-100 * double(k + 1);
    const int64_t before = ctx->descUsed;
    ASSERT_EQ(Mat(side, side, values)(ctx), 0);
    EXPECT_EQ(XF_mathml(ctx, 1, 1, nullptr), ZIA_ERR_DATA_OVERFLOW) << side;
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS) << side;  // the argument stays for the caller
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  ExpectEveryReservationFailureChangesNothing(
      ctx, {{"mathml", XF_mathml, nullptr, {Mat(2, 2, {1, -2, 3, 4})}, 1},
            {"mathmlpoly", XF_mathmlpoly, nullptr, {Mat(1, 3, {1, 0, -1}), Str("t")}, 1},
            {"latex2mathml", XF_latex2mathml, nullptr, {Str("\\frac{#1}{2}"), Str("<mi>a</mi>")}, 1}});
}

// Outputs of many calls (a fixed table and random ones from a fixed seed): with the math element they are the
// text without it inside "<math>\n" ... "\n</math>"; wrapped in a math element, xmllint accepts them all and
// the MathML engine lays each out and draws it.
TEST_F(MathMLRows, OutputsAreWellFormedAndLayOut) {
  struct RowCase {
    ZIAXFn row;
    std::vector<Maker> args;
    int64_t named;
  };
  std::vector<RowCase> calls = {
      {XF_mathml, {R(1.5e-7)}, 0},
      {XF_mathml, {R(-kInf)}, 0},
      {XF_mathml, {C(-2, -1)}, 0},
      {XF_mathml, {Mat(2, 2, {1, 2, 3, 4}, {0, -1, 1, 2.5})}, 0},
      {XF_mathml, {Empty()}, 0},
      {XF_mathml, {Mat(200, 3, std::vector<double>(600, 1))}, 0},
      {XF_mathmlpoly, {Mat(1, 4, {1, -3, 0, 2})}, 0},
      {XF_mathmlpoly, {Mat(1, 4, {1, 0, -1, 2}, {2, 3, -1, 0})}, 0},
      {XF_mathmlpoly, {Mat(1, 2, {0, 0})}, 0},
      {XF_mathmlpoly, {Mat(1, 2, {2, -1}), Str("a<b&c"), Mat(1, 2, {-1.5, 1})}, 0},
      {XF_latex2mathml, {Str("\\frac{#1}{#2}+\\sqrt{x}"), Str("<mi>a</mi>"), Str("<mn>2</mn>")}, 0},
      {XF_latex2mathml, {Str("\\sum_{i=1}^{n} x_i^2")}, 0},
  };
  std::mt19937_64 random(20261215);
  auto pick = [&](int64_t n) { return int64_t(random() % uint64_t(n)); };
  const double specials[] = {0, 1, -1, kInf, -kInf, kNaN, 1e-300, -2.5e17, 0.1, 123456789};
  auto value = [&] {
    if (pick(3) == 0) return specials[pick(10)];
    return std::ldexp(double(int64_t(random() % 2000001) - 1000000), int(pick(80)) - 60);
  };
  auto matrix = [&](int64_t rows, int64_t cols, bool complex) {
    std::vector<double> re(size_t(rows * cols)), im;
    for (double& v : re) v = pick(4) == 0 ? 0 : value();
    if (complex) {
      im.resize(re.size());
      for (double& v : im) v = pick(3) == 0 ? 0 : value();
    }
    return Mat(rows, cols, re, im);
  };
  const char* const formats[] = {"g", "e", "f", "k", "n", "G", "P", "?"};
  for (int k = 0; k < 150; ++k) {
    std::vector<Maker> args;
    int64_t named = 0;
    const bool poly = pick(2) == 0;
    const int64_t rows = poly ? 1 : pick(4), cols = pick(poly ? 7 : 4);
    args.push_back(matrix(rows, cols, pick(2) == 0));
    if (poly) {
      if (pick(2)) args.push_back(Str(pick(2) ? "<msub><mi>x</mi><mn>1</mn></msub>" : "y&<z>"));
      if (pick(2)) {
        std::vector<double> powers(static_cast<size_t>(cols));
        for (double& p : powers) p = pick(5) == 0 ? value() : double(pick(7) - 2);
        args.push_back(Mat(1, cols, powers));
      }
    } else if (pick(2)) {
      args.push_back(R(double(pick(4))));
    }
    if (pick(3) == 0) {
      args.push_back(Named("Format", Str(formats[pick(8)])));
      ++named;
    }
    if (pick(3) == 0) {
      args.push_back(Named("NPrec", R(double(pick(25)))));
      ++named;
    }
    calls.push_back({poly ? XF_mathmlpoly : XF_mathml, args, named});
  }
  const char* const tex[] = {"x^{#1}", "\\frac{#1}{#2}", "#2_#1", "\\left( #1 \\right)", "\\sqrt[#1]{#2}"};
  // Well-formed parameters of one element each (an empty one would leave a fraction with one child).
  const char* const params[] = {"<mi>a</mi>", "<mn>2.5</mn>", "<mrow><mi>b</mi><mo>+</mo><mn>1</mn></mrow>",
                                "<mi>\xE9</mi>", "<mfrac><mn>1</mn><mi>z</mi></mfrac>"};
  for (int k = 0; k < 20; ++k)
    calls.push_back({XF_latex2mathml, {Str(tex[pick(5)]), Str(params[pick(5)]), Str(params[pick(5)])}, 0});

  std::vector<std::string> fragments;
  for (const RowCase& c : calls) {
    std::string withMath, without;
    // latex2mathml never writes the math element; the others do unless told otherwise.
    if (c.row == XF_latex2mathml) {
      ASSERT_EQ(Call(c.row, c.args, c.named, &without), 0) << fragments.size();
    } else {
      ASSERT_EQ(Call(c.row, c.args, c.named, &withMath), 0) << fragments.size();
      std::vector<Maker> args = c.args;
      args.push_back(Logical({1, 1}, {0}));
      ASSERT_EQ(Call(c.row, args, c.named, &without), 0) << fragments.size();
      EXPECT_EQ(withMath, "<math>\n" + without + "\n</math>");
    }
    EXPECT_EQ(LayOutConverted(without), 0) << without;
    fragments.push_back(without);
  }
  EXPECT_EQ(XmllintFragments(fragments), "");
}

// Random argument lists of every kind (fixed seed): each call succeeds with one string on top of the stack or
// fails with a code of the rows' own and the stack back where it was.
TEST_F(MathMLRows, RandomArgumentListsFailCleanly) {
  std::mt19937_64 random(137);
  auto pick = [&](int64_t n) { return int64_t(random() % uint64_t(n)); };
  const std::vector<Maker> pool = {R(2),
                                   C(0, -1),
                                   Mat(1, 3, {1, -2, 0.5}),
                                   Mat(2, 2, {1, 2, 3, 4}, {1, 0, 0, -1}),
                                   Empty(),
                                   Str("x"),
                                   Str("<mi>q</mi>"),
                                   Str("ab"),
                                   Str(""),
                                   Logical({1, 1}, {1}),
                                   Logical({1, 2}, {1, 0}),
                                   Int(2, false, {1, 2}, {3, 4}),
                                   Coll(ZIA_COLL_LIST),
                                   Null(),
                                   DoubleND({1, 1, 2}, {1, 2}),
                                   Named("Format", Str("e")),
                                   Named("Format", R(3)),
                                   Named("NPrec", R(3)),
                                   Named("NPrec", R(1e300)),
                                   Named("displaymath", Logical({1, 1}, {0})),
                                   Named("Other", R(1))};
  const ZIAXFn rows[] = {XF_mathml, XF_mathmlpoly, XF_latex2mathml};
  const int allowed[] = {0,
                         ZIA_ERR_INCOMP_SIZE,
                         ZIA_ERR_WRONG_TYPE,
                         ZIA_ERR_WRONG_ARG_TYPE,
                         ZIA_ERR_NON_POS_INT_ARG,
                         ZIA_ERR_NON_SCALAR_ARG,
                         ZIA_ERR_OUT_OF_RANGE_ARG,
                         ZIA_ERR_TOO_MANY_INPUTS,
                         ZIA_ERR_TOO_FEW_INPUTS,
                         ZIA_ERR_UNKNOWN_NAMED_ARG,
                         ZIA_ERR_BAD_ARG};
  int successes = 0;
  for (int k = 0; k < 600; ++k) {
    std::vector<Maker> args;
    int64_t named = 0;
    for (int64_t a = 0, n = 1 + pick(5); a < n; ++a) {
      const int64_t which = pick(int64_t(pool.size()));
      named += which >= 15;
      args.push_back(pool[size_t(which)]);
    }
    const int64_t before = ctx->descUsed;
    std::string text;
    const int code = Call(rows[pick(3)], args, named, &text);
    EXPECT_EQ(ctx->descUsed, before) << k;
    bool known = false;
    for (int c : allowed) known |= c == code;
    // The converter's errors are thrown under their identifiers' key ids.
    for (const char* id : {"tex:param", "tex:convert"}) known |= code != 0 && code == ZIA_FindKey(ctx, id, -1);
    EXPECT_TRUE(known) << k << " code " << code;
    successes += code == 0;
  }
  EXPECT_GT(successes, 30);
}

}  // namespace
