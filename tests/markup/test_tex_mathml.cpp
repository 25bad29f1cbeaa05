// The TeX converter end to end: TeX in, the exact MathML text or error code out; then its parts (readers, work
// area limits, UTF-8 output, error texts) and the MathML writer's templates on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup/tex_convert.h"
#include "markup/tex_layout.h"
#include "markup/tex_mathml.h"

namespace {

// Formulas go in as TeX and their MathML text or error code is compared with a fixed expectation.
// The table rows run through ConvertTex, and each successful text is also laid out at once and
// kept for one xmllint run at the end. Other tests call STPParse on a word array and then
// STPGetUtf8 on the same array, in that order, because the second call takes its result from what
// the first left there. The last group skips the parser: Write sends single events to
// STPWriteMathML and hands back the code and whatever text was written.
struct Case {
  const char* tex;
  const char* mathml;  // expected text, or null when `code` is expected
  // Compared only when `mathml` is null. Rows with a text hold 0 here, and the loop checks those
  // against a literal 0.
  int32_t code;
  // Passed to ConvertTex unchanged. Rows that repeat a formula show what one bit does: without 4
  // (flags 3) `x_1^2` puts the superscript before the subscript, without 2 (flags 5) `\root` puts
  // the index first, with 8 added (flags 15) `\lim_x` becomes msub instead of munder, and without
  // 1 (flags 6) `\frac$` answers 24 instead of 11.
  uint32_t flags;
};

constexpr uint32_t D = STP_DISPLAY;
// The opening tag that WorkedExamples puts in front of a bare bracket, so that `(</mo>` in a row
// is compared as `<mo stretchy="false">(</mo>`.
constexpr const char* kParen = R"(<mo stretchy="false">)";

// The worked examples; flags 7 unless the row says otherwise.
const Case kCases[] = {
    // scripts and delimiters
    {"x^2", "<msup><mi>x</mi><mn>2</mn></msup>", 0, D},
    {"$x^2$", "<msup><mi>x</mi><mn>2</mn></msup>", 0, D},
    {"$$x^2$$", "<msup><mi>x</mi><mn>2</mn></msup>", 0, D},
    {" $ x^2 $ \n", "<msup><mi>x</mi><mn>2</mn></msup>", 0, D},
    {"x_1^2", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>", 0, D},
    {"x^2_1", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>", 0, D},
    {"x_1^2", "<msubsup><mi>x</mi><mn>2</mn><mn>1</mn></msubsup>", 0, 3},
    {"x^{2}_{1}", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>", 0, D},
    {"x_{1}^{2}", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>", 0, D},
    {"x^2^3", nullptr, 19, D},
    {"x_1_2", nullptr, 20, D},
    {"x^{2}^3", nullptr, 19, D},
    {"x^2\\bf_1", R"(<msubsup><mi>x</mi><mn mathvariant="bold">1</mn><mn>2</mn></msubsup>)", 0, D},
    {"x^2 y_1", "<mrow><msup><mi>x</mi><mn>2</mn></msup><mo>&it;</mo><msub><mi>y</mi><mn>1</mn></msub></mrow>", 0, D},
    {"x^", nullptr, 11, D},
    {"^2", "<msup><none/><mn>2</mn></msup>", 0, D},
    {"{x^2}^3", "<msup><msup><mi>x</mi><mn>2</mn></msup><mn>3</mn></msup>", 0, D},
    {"f'", "<msup><mi>f</mi><mo>&prime;</mo></msup>", 0, D},
    {"f''", "<msup><mi>f</mi><mo>&Prime;</mo></msup>", 0, D},
    {"f'''", "<msup><mi>f</mi><mo>&tprime;</mo></msup>", 0, D},
    {"f''''", "<msup><mi>f</mi><mo>&qprime;</mo></msup>", 0, D},
    {"f'''''", "<msup><mi>f</mi><mi>\u2032\u2032\u2032\u2032\u2032</mi></msup>", 0, D},
    {"x_1'", "<msubsup><mi>x</mi><mn>1</mn><mo>&prime;</mo></msubsup>", 0, D},
    {"x^2'", nullptr, 19, D},
    // operators and precedence
    {"a+b+c", "<mrow><mi>a</mi><mo>+</mo><mi>b</mi><mo>+</mo><mi>c</mi></mrow>", 0, D},
    {"a+b-c", "<mrow><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo>-</mo><mi>c</mi></mrow>", 0, D},
    {"a+b*c", "<mrow><mi>a</mi><mo>+</mo><mrow><mi>b</mi><mo>*</mo><mi>c</mi></mrow></mrow>", 0, D},
    {"a*b+c", "<mrow><mrow><mi>a</mi><mo>*</mo><mi>b</mi></mrow><mo>+</mo><mi>c</mi></mrow>", 0, D},
    {"a+bc", "<mrow><mi>a</mi><mo>+</mo><mrow><mi>b</mi><mo>&it;</mo><mi>c</mi></mrow></mrow>", 0, D},
    {"-a+b", "<mrow><mo>-</mo><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow></mrow>", 0, D},
    {"a=b=c", "<mrow><mi>a</mi><mo>=</mo><mi>b</mi><mo>=</mo><mi>c</mi></mrow>", 0, D},
    {"a=bc", "<mrow><mi>a</mi><mo>=</mo><mrow><mi>b</mi><mo>&it;</mo><mi>c</mi></mrow></mrow>", 0, D},
    {"a,bc", "<mrow><mi>a</mi><mo>,</mo><mrow><mi>b</mi><mo>&it;</mo><mi>c</mi></mrow></mrow>", 0, D},
    {"a:=b", "<mrow><mi>a</mi><mo>:=</mo><mi>b</mi></mrow>", 0, D},
    {"a+", "<mrow><mi>a</mi><mo>+</mo><none/></mrow>", 0, D},
    {"a|b", R"(<mrow><mi>a</mi><mo stretchy="false">|</mo><mi>b</mi></mrow>)", 0, D},
    {"a+^2", "<msup><mrow><mi>a</mi><mo>+</mo></mrow><mn>2</mn></msup>", 0, D},
    {"2x", "<mrow><mn>2</mn><mo>&it;</mo><mi>x</mi></mrow>", 0, D},
    {"2xy", "<mrow><mn>2</mn><mo>&it;</mo><mi>x</mi><mo>&it;</mo><mi>y</mi></mrow>", 0, D},
    {"12.5", "<mn>12.5</mn>", 0, D},
    {"1.5e3", "<mrow><mn>1.5</mn><mo>&it;</mo><mi>e</mi><mo>&it;</mo><mn>3</mn></mrow>", 0, D},
    {"sin x",
     "<mrow><mi>s</mi><mo>&it;</mo><mi>i</mi><mo>&it;</mo><mi>n</mi><mo>&it;</mo><mi>x</mi></mrow>", 0, D},
    {"\\sin x", "<mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow>", 0, D},
    {"\\sin x + y", "<mrow><mi>sin</mi><mo>&af;</mo><mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow></mrow>", 0, D},
    {"\\sin^2 x", "<mrow><msup><mi>sin</mi><mn>2</mn></msup><mo>&af;</mo><mi>x</mi></mrow>", 0, D},
    {"\\liminf_n", "<munder><mrow><mi>lim inf</mi><mo>&af;</mo></mrow><mi>n</mi></munder>", 0, D},
    {"\\operatorname{sgn} x", "<mrow><mi>sgn</mi><mo>&af;</mo><mi>x</mi></mrow>", 0, D},
    {"\\not=", "<mrow><none/><mo>\u2260</mo><none/></mrow>", 0, D},
    {"a\\not\\in B", "<mrow><mi>a</mi><mo>\u2209</mo><mi>B</mi></mrow>", 0, D},
    {"\\not a", nullptr, 14, D},
    {"\\not", nullptr, 11, D},
    {"\\alpha\\leq\\Omega", "<mrow><mi>\u03B1</mi><mo>\u2264</mo><mi>\u03A9</mi></mrow>", 0, D},
    // parentheses
    {"f(x)", "<mrow><mi>f</mi><mo>&af;</mo><mrow>(</mo><mi>x</mi>)</mo></mrow></mrow>", 0, D},
    {"f(x)y", "<mrow><mi>f</mi><mo>&af;</mo><mrow>(</mo><mi>x</mi>)</mo></mrow><mo>&af;</mo><mi>y</mi></mrow>", 0, D},
    {"2(a+b)",
     "<mrow><mn>2</mn><mo>&it;</mo><mrow>(</mo><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>)</mo></mrow></mrow>", 0,
     D},
    {"(a)(b)", "<mrow><mrow>(</mo><mi>a</mi>)</mo></mrow><mo>&it;</mo><mrow>(</mo><mi>b</mi>)</mo></mrow></mrow>", 0,
     D},
    {"f(x)(y)",
     "<mrow><mrow><mi>f</mi><mo>&af;</mo><mrow>(</mo><mi>x</mi>)</mo></mrow></mrow><mo>&it;</mo>"
     "<mrow>(</mo><mi>y</mi>)</mo></mrow></mrow>",
     0, D},
    {"(x)", "<mrow>(</mo><mi>x</mi>)</mo></mrow>", 0, D},
    {"()", "<mrow>(</mo><none/>)</mo></mrow>", 0, D},
    {"x)", "<mrow><none/><mi>x</mi>)</mo></mrow>", 0, D},
    {"(a))", "<mrow><none/><mrow>(</mo><mi>a</mi>)</mo></mrow>)</mo></mrow>", 0, D},
    {"\\{x\\}", "<mrow>{</mo><mi>x</mi>}</mo></mrow>", 0, D},
    {"\\left(\\frac{a}{b}\\right)", "<mrow><mo>(</mo><mfrac><mi>a</mi><mi>b</mi></mfrac><mo>)</mo></mrow>", 0, D},
    {"\\left. x \\right|", "<mrow><none/><mi>x</mi><mo>|</mo></mrow>", 0, D},
    {"\\left<x\\right>", "<mrow><mo>&lang;</mo><mi>x</mi><mo>&rang;</mo></mrow>", 0, D},
    {"\\left/x\\right\\backslash",
     R"(<mrow><mo stretchy="true">/</mo><mi>x</mi><mo stretchy="true">\</mo></mrow>)", 0, D},
    {"f\\left(x\\right)", "<mrow><mi>f</mi><mo>&af;</mo><mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow></mrow>", 0, D},
    {"(\\begin{array}{c}x\\end{array})", "<mrow>(</mo><mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable>)</mo></mrow>",
     0, D},
    {"\\left x", nullptr, 9, D},
    {"\\left", nullptr, 11, D},
    {"\\left(x", nullptr, 17, D},
    {"\\left(x}\\right)", nullptr, 18, D},
    {"\\right)", nullptr, 25, D},
    // fractions, roots, over
    {"\\frac12", "<mfrac><mn>1</mn><mn>2</mn></mfrac>", 0, D},
    {"\\frac1{2}", "<mfrac><mn>1</mn><mn>2</mn></mfrac>", 0, D},
    {"\\frac{a}b c", "<mrow><mfrac><mi>a</mi><mi>b</mi></mfrac><mo>&it;</mo><mi>c</mi></mrow>", 0, D},
    {"\\frac{1}", nullptr, 11, D},
    {"\\frac{1}}", nullptr, 11, D},
    {"a \\over b + c", "<mfrac><mi>a</mi><mrow><mi>b</mi><mo>+</mo><mi>c</mi></mrow></mfrac>", 0, D},
    {"{a \\over b} + c", "<mrow><mfrac><mi>a</mi><mi>b</mi></mfrac><mo>+</mo><mi>c</mi></mrow>", 0, D},
    {"a \\atop b", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr></mtable>", 0, D},
    {"a \\atop b \\over c", nullptr, 10, D},
    {"\\root 3 \\of x", "<mroot><mi>x</mi><mn>3</mn></mroot>", 0, D},
    {"\\root 3 \\of x", "<mroot><mn>3</mn><mi>x</mi></mroot>", 0, 5},
    {"\\root n+1 \\of {x+y}",
     "<mroot><mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow><mrow><mi>n</mi><mo>+</mo><mn>1</mn></mrow></mroot>", 0, D},
    {"\\root 3 x", nullptr, 13, D},
    {"\\root", nullptr, 13, D},
    {"\\of x", nullptr, 28, D},
    {"\\sqrt[3]{x}",
     "<mrow><msqrt><mi>[</mi></msqrt><mo>&it;</mo><mrow><none/><mn>3</mn>]</mo></mrow><mo>&it;</mo><mi>x</mi>"
     "</mrow>",
     0, D},
    {"\\sqrt\\sin", nullptr, 12, D},
    {"\\overset{a}{b}", "<mover><mi>b</mi><mi>a</mi></mover>", 0, D},
    {"\\underset a b", "<munder><mi>b</mi><mi>a</mi></munder>", 0, D},
    {"\\hat x \\vec{v} \\underline y",
     R"(<mrow><mover><mi>x</mi><mo stretchy="false">^</mo></mover><mo>&it;</mo><mover><mi>v</mi>)"
     "<mo>&RightArrow;</mo></mover><mo>&it;</mo><munder><mi>y</mi><mo>&UnderBar;</mo></munder></mrow>",
     0, D},
    {"\\acute a", "<mover><mi>a</mi><mo>\u00B4</mo></mover>", 0, D},
    {"\\phantom{x}", "<mphantom><mi>x</mi></mphantom>", 0, D},
    // large operators and limits
    {"\\sum_{i=1}^n i",
     "<mrow><munderover><mrow><mo>&sum;</mo></mrow><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>"
     "<mo>&af;</mo><mi>i</mi></mrow>",
     0, D},
    {"\\sum x", "<mrow><mo>&sum;</mo><mi>x</mi></mrow>", 0, D},
    {"\\int_0^1", "<msubsup><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn></msubsup>", 0, D},
    {"\\int\\limits_0^1", "<munderover><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn></munderover>", 0, D},
    {"\\sum\\nolimits_0", "<msub><mrow><mo>&sum;</mo></mrow><mn>0</mn></msub>", 0, D},
    {"\\lim_x", "<munder><mrow><mi>lim</mi><mo>&af;</mo></mrow><mi>x</mi></munder>", 0, D},
    {"\\lim_x", "<msub><mrow><mi>lim</mi><mo>&af;</mo></mrow><mi>x</mi></msub>", 0, 15},
    {"x\\limits", nullptr, 15, D},
    // spaces
    {"x\\,y", R"(<mrow><mi>x</mi><mspace width="0.17em"/><mi>y</mi></mrow>)", 0, D},
    {"\\quad x", R"(<mrow><mspace width="1em"/><mi>x</mi></mrow>)", 0, D},
    {"a\\!b", R"(<mrow><mi>a</mi><mspace width="-0.17em"/><mi>b</mi></mrow>)", 0, D},
    // fonts, colours, text
    {"\\color{red}x", R"(<mi mathcolor="red">x</mi>)", 0, D},
    {"\\color{green}x", R"(<mi mathcolor="lime">x</mi>)", 0, D},
    {"\\color{orange}x", R"(<mi mathcolor="#ff8000">x</mi>)", 0, D},
    {"\\color{white}x", R"(<mi mathcolor="white">x</mi>)", 0, D},
    {"\\color{lightgray}x", R"(<mi mathcolor="#bfbfbf">x</mi>)", 0, D},
    {"\\color{black}x", "<mi>x</mi>", 0, D},
    {"{\\color{blue}x}y", R"(<mrow><mi mathcolor="blue">x</mi><mo>&it;</mo><mi>y</mi></mrow>)", 0, D},
    {"\\color{red}{x}", R"(<mi mathcolor="red">x</mi>)", 0, D},
    {"\\color{pink}x", nullptr, 29, D},
    {"\\color{abcdefghijklmnop}x", nullptr, 29, D},
    {"\\color{red", nullptr, 17, D},
    {"\\color", nullptr, 2, D},
    {"\\color x", nullptr, 11, D},
    {"{\\bf x}y", R"(<mrow><mi mathvariant="bold">x</mi><mo>&it;</mo><mi>y</mi></mrow>)", 0, D},
    {"\\rm abc",
     R"(<mrow><mi mathvariant="normal">a</mi><mo>&it;</mo><mi mathvariant="normal">b</mi><mo>&it;</mo>)"
     R"(<mi mathvariant="normal">c</mi></mrow>)",
     0, D},
    {"\\mit 2", R"(<mn mathvariant="italic">2</mn>)", 0, D},
    {"\\hbox{a<b}", "<mtext>a&lt;b</mtext>", 0, D},
    {"\\hbox{\"R&D\"}", "<mtext>&quot;R&amp;D&quot;</mtext>", 0, D},
    {"\\hbox{a{b}c}", nullptr, 18, D},
    {"\\hbox{a", nullptr, 17, D},
    {"\\hbox", nullptr, 2, D},
    // matrices and arrays
    {"\\pmatrix{a&b\\cr c&d}",
     "<mfenced><mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi>"
     "</mtd></mtr></mtable></mfenced>",
     0, D},
    {"\\bmatrix x", R"(<mfenced open="[" close="]"><mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable></mfenced>)", 0, D},
    {"\\matrix{1\\\\2}", "<mtable><mtr><mtd><mn>1</mn></mtd></mtr><mtr><mtd><mn>2</mn></mtd></mtr></mtable>", 0, D},
    {"\\begin{array}{lr}a&b\\\\c&d\\end{array}",
     R"(<mtable columnalign="left right"><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi>)"
     "</mtd><mtd><mi>d</mi></mtd></mtr></mtable>",
     0, D},
    {"\\begin{array}{cc}1\\end{array}", "<mtable><mtr><mtd><mn>1</mn></mtd></mtr></mtable>", 0, D},
    {"\\begin{matrix}", nullptr, 6, D},
    {"\\begin{array}{c}x}", nullptr, 18, D},
    {"\\begin{array}{c}x", nullptr, 17, D},
    {"\\begin{array}", nullptr, 11, D},
    {"\\begin", nullptr, 2, D},
    {"\\begin{\\alpha}", nullptr, 12, D},
    {"\\end{array}", nullptr, 26, D},
    {"{x\\end{array}}", nullptr, 26, D},
    {"a&b", nullptr, 22, D},
    {"a\\cr b", nullptr, 23, D},
    {"\\pmatrix{a&{b&c}}", nullptr, 22, D},
    // whole-formula errors
    {"", nullptr, 16, D},
    {" $ $ ", nullptr, 16, D},
    {"{}", "<none/>", 0, D},
    {"{x", nullptr, 17, D},
    {"x}", nullptr, 18, D},
    {"$x$ y", nullptr, 31, D},
    {"$x$$ ", "<mi>x</mi>", 0, D},
    {"$x", nullptr, 24, 0},
    {"\\frac$", nullptr, 11, D},
    {"\\frac$", nullptr, 24, 6},
    {"#1", nullptr, 33, D},
    {"#", nullptr, 21, D},
    {"#x", nullptr, 21, D},
    {"x\\", nullptr, 3, D},
    {"\\foo", nullptr, 5, D},
    {"\\abcdefghijklmnopqrstuvwxyzabcd", nullptr, 5, D},
    {"\\abcdefghijklmnopqrstuvwxyzabcde", nullptr, 4, D},
    // characters a formula may not hold, and characters beyond 16 bits
    {"x\xEE\x80\x80", nullptr, 8, D},       // U+E000, the converter's own code for \atop
    {"\\hbox{\xEF\xA3\xBF}", nullptr, 8, D},  // U+F8FF
    {"a\x01", nullptr, 8, D},
    {"a\xFF", nullptr, 8, D},
    {"a\xC3", nullptr, 8, D},
    {"\xF4\x90\x80\x80", nullptr, 8, D},  // above U+10FFFF
    {"\xF0\x9D\x90\x80", "<mi>\xF0\x9D\x90\x80</mi>", 0, D},
    {"\\hbox{\xF0\x9F\x98\x80}", "<mtext>\xF0\x9F\x98\x80</mtext>", 0, D},
};

TEST(TexMathml, WorkedExamples) {
  // Successful texts are gathered so that xmllint checks them all in one call instead of once per
  // row.
  std::vector<std::string> outputs;
  for (const Case& c : kCases) {
    // The checks in this loop do not stop it, so the trace is what ties a failure to its row.
    SCOPED_TRACE(std::string("TeX: ") + c.tex + " flags " + std::to_string(c.flags));
    const TexResult r = ConvertTex(c.tex, c.flags);
    if (c.mathml) {
      // A copy, because the short brackets are expanded in place.
      std::string expected = c.mathml;
      // The table writes the non-stretchy parenthesis characters short: "(</mo>" stands for the whole element.
      for (const char* p : {"(</mo>", ")</mo>", "{</mo>", "}</mo>", "]</mo>"}) {
        // Finds each occurrence of the piece from `at` onward. Every path through the body has to
        // move `at` forward, or the same hit would be found again without end.
        for (size_t at = 0; (at = expected.find(p, at)) != std::string::npos;) {
          // A bracket right after `mo>` already has its own plain tag, as in `<mo>(</mo>` from
          // `\left(`, and is left alone. A closing `</mo>` ends in the same three characters, so a
          // new row must not put a short bracket directly behind one: it would stay unexpanded.
          if (at >= 3 && expected.compare(at - 3, 3, "mo>") == 0) {
            at += 1;
            continue;
          }
          expected.insert(at, kParen);
          // Skips the inserted tag and the piece itself, 21 + 6 characters. The inserted tag ends
          // in `e">`, not `mo>`, so looking at the same bracket again would insert a second tag.
          at += std::strlen(kParen) + std::strlen(p);
        }
      }
      EXPECT_EQ(r.code, 0) << STPErrorMsg(r.code);
      EXPECT_EQ(r.text, expected);
      // Equal text is not enough: the MathML engine must also accept it, which shows up a row
      // whose expected text is itself not fit for layout.
      EXPECT_EQ(LayOutConverted(r.text), 0) << r.text;
      outputs.push_back(r.text);
    } else {
      // For a failing row only the code counts; whatever text came back is not looked at.
      EXPECT_EQ(r.code, c.code) << STPErrorMsg(r.code);
    }
  }
  // An empty string is the passing answer; anything else is printed as the failure.
  EXPECT_EQ(XmllintFragments(outputs), "");
}

// The same formula through both readers gives the same text.
TEST(TexMathml, UTF16ReaderMatchesUTF8) {
  // The last two escapes lie above U+FFFF and take a surrogate pair each, so size() counts 16-bit
  // units, which is the length this reader is given below. The same formula follows further down
  // as UTF-8 bytes.
  const std::u16string tex = u"\\frac{\u03B1}{x_1} + \U0001D400 \\hbox{\U0001F600}";
  // The last argument of STPParse counts 32-bit words, not bytes: 4096 words are 16 KB, kept
  // static rather than on the stack.
  alignas(8) static uint32_t ws[4096];
  // ASSERT, because reading a result out of the work area makes sense only after a parse that
  // succeeded.
  ASSERT_EQ(STPParse(tex.data(), int32_t(tex.size()), STPGetSourceCharUTF16, STPWriteMathML, nullptr, 7, ws, 4096), 0);
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(STPGetUtf8(ws, &text, &length), 0);
  // Copied into a string because the work area is used again by the parses below, while `text` is
  // only a pointer.
  const std::string viaUtf16(text, size_t(length));
  const TexResult viaUtf8 = ConvertTex("\\frac{\xCE\xB1}{x_1} + \xF0\x9D\x90\x80 \\hbox{\xF0\x9F\x98\x80}");
  ASSERT_EQ(viaUtf8.code, 0);
  EXPECT_EQ(viaUtf16, viaUtf8.text);
  // The text ends with a zero that `length` does not count, and it holds no zero earlier.
  EXPECT_EQ(std::strlen(text), size_t(length));
  // Zero-terminated sources.
  ASSERT_EQ(STPParse(u"x^2\0y", -1, STPGetSourceCharUTF16, STPWriteMathML, nullptr, 7, ws, 4096), 0);
  ASSERT_EQ(STPGetUtf8(ws, &text, &length), 0);
  // With length -1 the source ends at its first zero. Had the reader gone on, the `y` behind it
  // would appear in this text.
  EXPECT_STREQ(text, "<msup><mi>x</mi><mn>2</mn></msup>");
  ASSERT_EQ(STPParse("x^2\0y", -1, STPGetSourceCharUtf8, STPWriteMathML, nullptr, 7, ws, 4096), 0);
  ASSERT_EQ(STPGetUtf8(ws, &text, &length), 0);
  EXPECT_STREQ(text, "<msup><mi>x</mi><mn>2</mn></msup>");
}

// Calls the two readers directly. Both take the position by pointer and move it themselves, so
// each case checks where the position ends up as well as the value.
TEST(TexMathml, Readers) {
  struct Utf8Row {
    const char* bytes;
    // In bytes, or -1 when the source ends at a zero.
    int32_t length;
    bool ok;
    uint32_t codePoint;
    int32_t position;  // after the call
  };
  // A good sequence moves past all its bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9 and position 2. A
  // bad or cut one moves by a single byte, however many bytes its lead announces, while the end of
  // the source does not move at all. That difference lets a caller tell a bad byte from the end,
  // since both return false.
  const Utf8Row utf8[] = {
      {"A", 1, true, 'A', 1},
      {"\xC3\xA9", 2, true, 0xE9, 2},
      {"\xE2\x82\xAC", 3, true, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 4, true, 0x1F600, 4},
      {"\xC0\xBC", 2, true, '<', 2},        // overlong forms are read as their value
      {"\xE2\x82\xAC", 2, false, 0, 1},     // cut by the length
      {"\xE2\x82", -1, false, 0, 1},        // cut by the zero
      {"\x80", 1, false, 0, 1},             // a stray continuation byte
      {"\xF8\x80\x80\x80\x80", 5, false, 0, 1},
      {"\xF4\x90\x80\x80", 4, false, 0, 1},  // beyond the last code point
      {"", -1, false, 0, 0},                // the end: the position stays
      {"x", 0, false, 0, 0},
  };
  for (const Utf8Row& row : utf8) {
    SCOPED_TRACE(row.bytes);
    int32_t position = 0;
    uint32_t c = 0;
    EXPECT_EQ(STPGetSourceCharUtf8(row.bytes, row.length, &position, &c), row.ok);
    // On failure the code point is left unchecked, so callers should not rely on it.
    if (row.ok) {
      EXPECT_EQ(c, row.codePoint);
    }
    EXPECT_EQ(position, row.position);
  }
  // Units 1 and 2 are a proper pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Unit 3 is a high
  // surrogate without its partner and is read as U+FFFD, after which `b` is still read on its own.
  // The lone low surrogate in unit 5 comes through unchanged.
  const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xD83D, u'b', 0xDE00, 0};
  const uint32_t expected[] = {'a', 0x1F600, 0xFFFD, 'b', 0xDE00};
  int32_t position = 0;
  uint32_t c = 0;
  // The position carries over from call to call, so one wrong step would shift every later value.
  // ASSERT stops at the first read that fails.
  for (uint32_t e : expected) {
    ASSERT_TRUE(STPGetSourceCharUTF16(units, -1, &position, &c));
    EXPECT_EQ(c, e);
  }
  // The zero unit ends the source when the length is -1.
  EXPECT_FALSE(STPGetSourceCharUTF16(units, -1, &position, &c));
  position = 0;
  // The matching low surrogate does follow in memory, but the length of 1 puts it outside the
  // source. The result must be U+FFFD, not the pair's value 0x1F600.
  ASSERT_TRUE(STPGetSourceCharUTF16(units + 1, 1, &position, &c));  // a high surrogate at the end
  EXPECT_EQ(c, 0xFFFDu);
}

// Besides a few samples this pins the ends of the range: 35 still has a text, while 36 and -1 both
// give the fallback.
TEST(TexMathml, ErrorTexts) {
  EXPECT_STREQ(STPErrorMsg(0), "OK");
  EXPECT_STREQ(STPErrorMsg(13), "\\root without \\of");
  EXPECT_STREQ(STPErrorMsg(24), "Unexpected $");
  EXPECT_STREQ(STPErrorMsg(31), "Garbage after final $");
  EXPECT_STREQ(STPErrorMsg(35), "Not implemented");
  EXPECT_STREQ(STPErrorMsg(36), "???");
  EXPECT_STREQ(STPErrorMsg(-1), "???");
}

// Work areas: the minimum, every size from there up to what a formula needs, and deep nesting.
TEST(TexMathml, WorkAreaLimits) {
  // 256 words is the smallest area accepted. One word less answers 1, even for a formula this
  // small.
  EXPECT_EQ(ConvertTex("x", D, 255).code, 1);
  EXPECT_EQ(ConvertTex("x", D, 256).code, 0);
  // A missing area answers 1 as well, although the size given with it would do.
  EXPECT_EQ(STPParse("x", 1, STPGetSourceCharUtf8, STPWriteMathML, nullptr, D, nullptr, 256), 1);

  // Growing the area one word at a time: each size either fails with a room code or gives the full text.
  const std::string tex = "\\sum_{i=1}^n \\frac{\\alpha_i}{\\sqrt{x^2+y^2}} + \\left(\\pmatrix{a&b\\cr c&d}\\right)";
  const TexResult full = ConvertTex(tex);
  ASSERT_EQ(full.code, 0);
  bool reached = false;
  // Stops at the first size that suffices. Sizes below it may fail while parsing, while writing or
  // while making the UTF-8 text, so one formula walks through the room checks of all these steps.
  for (int32_t words = 256; words < 2048 && !reached; ++words) {
    const TexResult r = ConvertTex(tex, D, words);
    if (r.code == 0) {
      EXPECT_EQ(r.text, full.text);
      reached = true;
    } else {
      // Any other code would mean that lack of room was mistaken for an error in the formula.
      ASSERT_TRUE(r.code == 7 || r.code == 32) << words << ": " << r.code;
    }
  }
  // Without this the test would pass even if no size up to 2047 words were ever enough.
  EXPECT_TRUE(reached);

  // Tens of thousands of nested braces and parentheses fill the size stack, not the native stack.
  EXPECT_EQ(ConvertTex(std::string(40000, '{') + "x" + std::string(40000, '}'), D, 1 << 16).code, 7);
  // The parentheses are never closed, yet the answer is 7 and not a syntax error, because the room
  // runs out first. The area of 262144 words is over six for each parenthesis.
  EXPECT_EQ(ConvertTex(std::string(40000, '(') + "x", D, 1 << 18).code, 7);
  // A long chain of alternating operators nests the tree deeply without the stack: the writer stops with 7.
  std::string chain = "a";
  // The operators must alternate: equal ones join in a single row, as `a+b+c` does in the table,
  // while `a-a+a` puts each earlier part one level deeper. 3000 rounds give about as many levels.
  for (int i = 0; i < 3000; ++i) chain += i % 2 ? "+a" : "-a";
  EXPECT_EQ(ConvertTex(chain, D, 1 << 18).code, 7);
  std::string shortChain = "a";
  // The same shape with 200 operators must still convert, so the depth limit lies somewhere
  // between the two lengths.
  for (int i = 0; i < 200; ++i) shortChain += i % 2 ? "+a" : "-a";
  EXPECT_EQ(ConvertTex(shortChain, D, 1 << 18).code, 0);
}

// The UTF-8 text needs room behind the output units.
TEST(TexMathml, Utf8OutputRoom) {
  alignas(8) static uint32_t ws[256];
  const char* text = nullptr;
  int32_t length = 0;
  // 256 words give 203 for records and output: "x" needs 6 for its record and 10 output units, leaving room.
  ASSERT_EQ(STPParse("x", 1, STPGetSourceCharUtf8, STPWriteMathML, nullptr, D, ws, 256), 0);
  ASSERT_EQ(STPGetUtf8(ws, &text, &length), 0);
  EXPECT_STREQ(text, "<mi>x</mi>");
  EXPECT_EQ(length, 10);
  // A text that leaves less than the UTF-8 bytes need.
  std::string tex = "\\hbox{";
  // Each euro sign is three bytes of UTF-8 but one output unit. With the 15 units of the mtext
  // tags this needs 185 units besides the formula's own records, and the writer runs out of room.
  for (int i = 0; i < 170; ++i) tex += "\xE2\x82\xAC";
  tex += "}";
  ASSERT_EQ(STPParse(tex.data(), int32_t(tex.size()), STPGetSourceCharUtf8, STPWriteMathML, nullptr, D, ws, 256), 32);
  tex = "\\hbox{";
  // Here the writer needs only 90 + 15 = 105 units and succeeds, but the UTF-8 form is 270 + 15 =
  // 285 bytes.
  for (int i = 0; i < 90; ++i) tex += "\xE2\x82\xAC";
  tex += "}";
  ASSERT_EQ(STPParse(tex.data(), int32_t(tex.size()), STPGetSourceCharUtf8, STPWriteMathML, nullptr, D, ws, 256), 0);
  // The parse above returned 0, so success there does not promise that the UTF-8 text fits: this
  // call has a code of its own that must be checked.
  EXPECT_EQ(STPGetUtf8(ws, &text, &length), 7);
}

// Without a writer the formula is parsed and checked but nothing is written.
TEST(TexMathml, ParseWithoutWriter) {
  alignas(8) static uint32_t ws[1024];
  // With the MathML writer `#1` answers 33, as the table shows. Here it passes, so that code comes
  // from the writer and not from the parser.
  EXPECT_EQ(STPParse("#1+x", 4, STPGetSourceCharUtf8, nullptr, nullptr, D, ws, 1024), 0);
  EXPECT_EQ(STPParse("{x", 2, STPGetSourceCharUtf8, nullptr, nullptr, D, ws, 1024), 17);
}

// A wrapping writer that supplies parameters, as the language's built-in does.
int32_t WriteWithParameters(int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex,
                            const uint32_t* codePoints, int32_t n, int32_t font, bool sameColour, uint32_t colour,
                            uint32_t* destination, int32_t room, int32_t* written, void* userData) {
  // Everything except parameters goes on with its arguments untouched, the running `written` count
  // included, so both writers append to the same output.
  if (kind != STP_KIND_PARAMETER) {
    return STPWriteMathML(kind, phase, childCount, childIndex, codePoints, n, font, sameColour, colour,
                          destination, room, written, userData);
  }
  // The whole text is written in phase 0; other phases must succeed without adding anything.
  if (phase != 0) return 0;
  const char16_t* text = codePoints[0] == '1' ? u"<mi>\U0001D400</mi>" : u"<mi>?</mi>";
  for (; *text; ++text) {
    // Tested before each unit, so a text that exactly fills the room is still accepted and nothing
    // is stored at or beyond `room`.
    if (*written >= room) return 7;
    destination[(*written)++] = *text;  // 16-bit units, a surrogate pair among them
  }
  return 0;
}

TEST(TexMathml, WrappedWriterSuppliesParameters) {
  const TexResult r = ConvertTex("#1+#2", D, 1024, WriteWithParameters);
  ASSERT_EQ(r.code, 0);
  // The writer delivered U+1D400 as the two units D835 and DC00. The single four-byte sequence
  // here shows that they were joined before the UTF-8 was made; `#2` took the other branch.
  EXPECT_EQ(r.text, "<mrow><mi>\xF0\x9D\x90\x80</mi><mo>+</mo><mi>?</mi></mrow>");
}

// ---- the writer's templates on their own ----

struct Written {
  // Kept beside the text because a failed call can still have written part of it, which the Room
  // test looks at.
  int32_t code;
  std::string text;
};

// Sends one event with a fresh buffer and a count of zero. By default the colour is the same as
// outside, which leaves out mathcolor, so tests that want a colour must pass false for `same`.
Written Write(int32_t kind, int32_t phase, std::vector<uint32_t> codes, int32_t font = 0, bool same = true,
              uint32_t colour = 255, int32_t room = 256, int32_t childCount = 0, int32_t childIndex = -1) {
  // One word more than the writer is told about. It keeps its marker value unless the writer goes
  // past `room`, and with room 0 it is the only word there is.
  std::vector<uint32_t> out(size_t(room) + 1, 0xDEADBEEF);
  int32_t written = 0;
  Written w;
  w.code = STPWriteMathML(kind, phase, childCount, childIndex, codes.data(), int32_t(codes.size()), font, same,
                          colour, out.data(), room, &written, nullptr);
  EXPECT_LE(written, room);
  EXPECT_EQ(out[size_t(room)], 0xDEADBEEFu);
  // Units from 0x80 up become `?`, so this helper suits ASCII output only. A test of other code
  // points has to look at the units themselves.
  for (int32_t i = 0; i < written; ++i) w.text += char(out[size_t(i)] < 0x80 ? out[size_t(i)] : '?');
  return w;
}

TEST(TexMathmlWriter, Templates) {
  EXPECT_EQ(Write(STP_KIND_IDENTIFIER, 0, {'x'}, 2).text, R"(<mi mathvariant="bold">x</mi>)");
  EXPECT_EQ(Write(STP_KIND_IDENTIFIER, 0, {'<'}).text, "<mi>&lt;</mi>");
  EXPECT_EQ(Write(STP_KIND_NUMBER, 0, {'1'}, 0, false, 0xFF0000FF).text, R"(<mn mathcolor="red">1</mn>)");
  // A colour whose three pairs each repeat a digit is shortened, 11 22 33 to #123, while 10 20 30
  // below stays at six digits. The lowest byte does not show: FF here and 00 further down both
  // give #123.
  EXPECT_EQ(Write(STP_KIND_NUMBER, 0, {'1'}, 3, false, 0x112233FF).text,
            R"(<mn mathvariant="italic" mathcolor="#123">1</mn>)");
  EXPECT_EQ(Write(STP_KIND_NUMBER, 0, {'1'}, 0, false, 0x10203000).text, R"(<mn mathcolor="#102030">1</mn>)");
  EXPECT_EQ(Write(STP_KIND_NUMBER, 0, {'1'}, 0, false, 0x11223300).text, R"(<mn mathcolor="#123">1</mn>)");
  // C0C0C0 has no short form and comes out as a name, not as six digits.
  EXPECT_EQ(Write(STP_KIND_NUMBER, 0, {'1'}, 0, false, 0xC0C0C0FF).text, R"(<mn mathcolor="silver">1</mn>)");
  EXPECT_EQ(Write(STP_KIND_PARAMETER, 0, {'1'}).code, 33);
  // Code points beyond 16 bits stay single units; surrogates and non-characters are dropped.
  {
    // Uses its own buffer instead of Write, which would turn the large code point into `?`.
    std::vector<uint32_t> out(64);
    const uint32_t codes[] = {0x1D400, 0xD800, 0x1FFFE, 'a'};
    int32_t written = 0;
    ASSERT_EQ(STPWriteMathML(STP_KIND_IDENTIFIER, 0, 0, -1, codes, 4, 0, true, 255, out.data(), 64, &written,
                             nullptr),
              0);
    // 4 units for the opening tag, 2 for the code points that are kept and 5 for the closing tag.
    // The first kept one therefore stands at index 4.
    ASSERT_EQ(written, 11);
    EXPECT_EQ(out[4], 0x1D400u);
    EXPECT_EQ(out[5], uint32_t('a'));
  }
}

TEST(TexMathmlWriter, InfixSeparatorsAndPhases) {
  // "+" with the children a, b, c: open, a, separator, b, separator, c, close.
  const uint32_t plus = '+';
  std::string text;
  // Sends one event and appends its output to `text`, so the calls have to come in document order.
  // An ASSERT in here leaves only the lambda, not the test.
  auto event = [&](int32_t phase, int32_t index) {
    std::vector<uint32_t> out(64);
    int32_t written = 0;
    ASSERT_EQ(STPWriteMathML(STP_KIND_INFIX, phase, 3, index, &plus, 1, 0, true, 255, out.data(), 64, &written,
                             nullptr),
              0);
    for (int32_t i = 0; i < written; ++i) text += char(out[size_t(i)]);
  };
  event(0, -1);
  // Each child is framed by phase 1 before it and phase 2 after it, both with its index; the outer
  // phases 0 and 3 pass -1. Three children must give exactly two separators, so none may appear
  // before the first or after the last.
  for (int32_t j = 0; j < 3; ++j) {
    event(1, j);
    // Stands in for the output of the child itself, which in a real conversion arrives between the
    // two events.
    text += "<mi>" + std::string(1, char('a' + j)) + "</mi>";
    event(2, j);
  }
  event(3, -1);
  EXPECT_EQ(text, "<mrow><mi>a</mi><mo>+</mo><mi>b</mi><mo>+</mo><mi>c</mi></mrow>");
  // A single operand shows the operator after it.
  EXPECT_EQ(Write(STP_KIND_INFIX, 3, {'+'}, 0, true, 255, 256, 1).text, "<mo>+</mo></mrow>");
  // The \atop rows.
  EXPECT_EQ(Write(STP_KIND_INFIX, 1, {STP_CODE_ATOP}, 0, true, 255, 256, 2, 1).text, "<mtr><mtd>");
  // Phase 2 closes exactly what phase 1 opened for the same child. The enclosing mtable tags
  // belong to neither of these events.
  EXPECT_EQ(Write(STP_KIND_INFIX, 2, {STP_CODE_ATOP}, 0, true, 255, 256, 2, 1).text, "</mtd></mtr>");
  // The empty-slot event writes nothing.
  EXPECT_EQ(Write(STP_KIND_NUMBER, 5, {'1'}).text, "");
}

TEST(TexMathmlWriter, EnvironmentColumns) {
  // The codes cannot be read as one alignment per column: three zeros, just below, give no
  // columnalign at all.
  EXPECT_EQ(Write(STP_KIND_ENVIRONMENT, 0, {0, 1, 4}).text, R"(<mtable columnalign="left center right">)");
  EXPECT_EQ(Write(STP_KIND_ENVIRONMENT, 0, {0, 0, 0}).text, "<mtable>");
  EXPECT_EQ(Write(STP_KIND_ENVIRONMENT, 3, {0, 0, 0}).text, "</mtable>");
  // Only the first code tells this apart from a table, and the call writes nothing, not even a
  // bare opening tag.
  EXPECT_EQ(Write(STP_KIND_ENVIRONMENT, 0, {1, 1, 0}).text, "");
}

TEST(TexMathmlWriter, Room) {
  const Written w = Write(STP_KIND_STRUCTURE, 0, {STP_CODE_NONE}, 0, true, 255, 3);
  EXPECT_EQ(w.code, 32);
  EXPECT_EQ(w.text, "<no");
  EXPECT_EQ(Write(STP_KIND_STRUCTURE, 0, {STP_CODE_NONE}, 0, true, 255, 7).text, "<none/>");
  // <mn mathvariant="bold" mathcolor="#ff8000">&lt;1</mn> is 53 units.
  for (int32_t room = 0; room < 60; ++room) {
    // Tries every cut, inside the tag name, the attributes and the entity, which takes 4 units for
    // one `<`. Write checks its marker word each time, so this also shows that no size leads to an
    // overrun.
    const Written c = Write(STP_KIND_NUMBER, 0, {'<', '1'}, 2, false, 0xFF8000FF, room);
    // 52 units must fail and 53 succeed: an exact fit counts as enough.
    EXPECT_EQ(c.code, room < 53 ? 32 : 0) << room;
  }
}

}  // namespace
