// The VRK markup parser: documents in, output text out per format (blocks, inline markup, links, images),
// unsafe link targets, hooks, plugins, math, source rewriting, the buffer protocol and the host conversions.
// Expected texts are worked out by hand from the formats' templates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/vrk_inline.h"
#include "markup/tex_convert.h"
#include "markup/vrk_convert.h"

namespace {

// Short names for the case tables. They point at the shared built-in formats, so a test that
// changes a field works on a copy.
const VRKOutputFormat* const kText = &VRKOutputFormatText;
const VRKOutputFormat* const kCompact = &VRKOutputFormatTextCompact;
const VRKOutputFormat* const kDebug = &VRKOutputFormatDebug;
const VRKOutputFormat* const kVRK = &VRKOutputFormatVRK;
const VRKOutputFormat* const kHTML = &VRKOutputFormatHTML;
const VRKOutputFormat* const kRTF = &VRKOutputFormatRTF;
const VRKOutputFormat* const kLaTeX = &VRKOutputFormatLaTeX;

// Leaves out what the format writes around a document, such as <html> and <body>, so that the
// expected texts hold just the blocks.
constexpr int32_t kNoFrame = VRKOptNoDocFrame;

// Filled by position in the tables; `format` may also point to a test's own changed copy.
struct Case {
  const char* what;
  const VRKOutputFormat* format;
  int32_t options;
  std::string src;
  std::string want;
};

// An ASSERT in a helper leaves the helper, not the test. A conversion that fails therefore skips
// the remaining rows of its table, while the test goes on after the call.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VRKResult r = ConvertVRK(c.src, c.format, c.options);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.text, c.want);
    EXPECT_TRUE(r.terminated);
  }
}

// Taken over unexpanded, which works as long as these two openings come out of the template
// expansion unchanged. The LaTeX opening would not do, since it contains the font size.
const std::string kRTFBegin = VRKOutputFormatRTF.docBegin;
const std::string kHTMLBegin = VRKOutputFormatHTML.docBegin;

TEST(VRKProcess, DocumentedExamples) {
  RunCases({
      {"empty text", kText, 0, "", ""},
      {"empty debug", kDebug, 0, "", "<doc>\n</doc>\n"},
      {"paragraph", kText, 0, "abc", "abc\n\n"},
      {"level-1 heading", kText, 0, "= Title", "   Title\n\n"},
      {"closed level-2 heading", kText, 0, "== Sub ==", "  Sub\n\n"},
      {"bullets", kText, 0, "* a\n* b", " - a\n - b\n\n"},
      {"numbers", kText, 0, "# a\n# b", "1. a\n2. b\n\n"},
      {"rule", kText, 0, "----", "----------\n\n"},
      {"structure dump", kDebug, 0, "= T\n\nx **y**", "<doc>\n<h l=\"1\" i=\"0\">T</h>\n<p>x[s]<b>y</b></p>\n</doc>\n"},
      {"RTF paragraph", kRTF, 0, "abc", kRTFBegin + "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 abc\\par}\n\n}\n"},
      {"compact heading first", kCompact, 0, "= A", "   A\n"},
      {"compact heading later", kCompact, 0, "x\n= A", "x\n\n   A\n"},
      {"HTML inner list inside the item", kHTML, 0, "* a\n** b\n* c",
       kHTMLBegin + "\n<ul>\n  <li>a\n<ul>\n    <li>b</li>\n</ul>\n</li>\n  <li>c</li>\n</ul>\n</body>\n</html>\n"},
      {"one paragraph", kText, 0, "a\nb", "a b\n\n"},
      {"two paragraphs", kText, 0, "a\n\nb", "a\n\nb\n\n"},
      {"line is paragraph", kText, VRKOptLineIsParagraph, "a\nb", "a\n\nb\n\n"},
      {"escaped stars", kText, 0, "a ~** b", "a ** b\n\n"},
      {"tilde at the end", kText, 0, "x~", "x~\n\n"},
      {"tilde before a blank", kText, 0, "~ x", "~ x\n\n"},
      {"scheme stays text", kDebug, kNoFrame, "see abc://d e//f", "<p>see[s]abc://d[s]e<i>f</i></p>\n"},
      {"table", kText, 0, "|= h1 |= h2 |\n| a | b |", "h1\th2 \t\na\tb \t\n\n"},
      {"table HTML", kHTML, kNoFrame, "|= h1 |= h2 |\n| a | b |",
       "<table>\n<tr><th>h1</th>\n<th>h2 </th>\n</tr>\n<tr><td>a</td>\n<td>b </td>\n</tr>\n</table>\n"},
      {"term and definition", kDebug, kNoFrame, "; t\n: d",
       "<dl l=\"1\">\n <dlt l=\"1\" i=\"0\">t </dlt l=\"1\" i=\"0\">\n <dld l=\"1\" i=\"0\">d </dld l=\"1\" i=\"0\">\n"
       "</dl l=\"1\">\n"},
      {"term and definition on one line", kDebug, kNoFrame, "; t : d",
       "<dl l=\"1\">\n <dlt l=\"1\" i=\"0\">t[s] </dlt l=\"1\" i=\"0\">\n"
       " <dld l=\"1\" i=\"0\">d </dld l=\"1\" i=\"0\">\n"
       "</dl l=\"1\">\n"},
      {"second definition", kDebug, kNoFrame, "; t\n: d1\n: d2",
       "<dl l=\"1\">\n <dlt l=\"1\" i=\"0\">t </dlt l=\"1\" i=\"0\">\n <dld l=\"1\" i=\"0\">d1 </dld l=\"1\" i=\"0\">\n"
       "<dlt/> <dld l=\"1\" i=\"0\">d2 </dld l=\"1\" i=\"0\">\n</dl l=\"1\">\n"},
      {"plugin line continues the paragraph", kText, 0, "para\n<<x>>", "para \n\n"},
      {"mis-nested styles", kHTML, kNoFrame, "**a //b** c//", "<p><b>a <i>b</i></b><i> c</i></p>\n"},
      {"link", kHTML, kNoFrame, "[[target]]", "<p><a href=\"target\">target</a></p>\n"},
      {"link with text", kHTML, kNoFrame, "[[target|text]]", "<p><a href=\"target\">text</a></p>\n"},
      {"link as plain text", kText, 0, "[[target]]", "target\n\n"},
      {"link text as plain text", kText, 0, "[[target|text]]", "text\n\n"},
      {"image", kHTML, kNoFrame, "{{pic.png}}", "<p><img src=\"pic.png\" alt=\"pic.png\" /></p>\n"},
      {"image text without styles", kHTML, kNoFrame, "{{pic.png|**x**}}", "<p><img src=\"pic.png\" alt=\"x\" /></p>\n"},
      {"empty link", kHTML, kNoFrame, "[[]]", "<p>]]</p>\n"},
      {"link in a link", kHTML, kNoFrame, "[[a|x [[b]] y]] z", "<p><a href=\"a\">x b</a> y]] z</p>\n"},
      {"no plugins", kHTML, kNoFrame, "<<toc>>", ""},
      {"block call, no plugins", kHTML, kNoFrame, "<<\nline\n>>", ""},
      {"math without a hook", kHTML, kNoFrame | VRKOptMath, "$$x^2$$", ""},
      {"math without the option", kHTML, kNoFrame, "$$x^2$$", "<p>$$x^2$$</p>\n"},
      {"LaTeX unnumbered level 1", kLaTeX, kNoFrame, "= A", "\n\\section*{A}\n"},
      {"LaTeX numbered level 2", kLaTeX, kNoFrame | VRKOptNumberLevel2, "== A", "\n\\subsection{A}\n"},
      {"LaTeX level 4", kLaTeX, kNoFrame, "==== A", "\n\\subsubsection*{A}\n"},
  });
}

TEST(VRKProcess, Blocks) {
  // Level-2 numbers start again at 1 under a new level-1 heading, so E gets 1 after D. A heading
  // id is the source position just past the '=': in "x\n\n= H" that is 4. Tabs go to the next
  // multiple of four in the output column, which includes what the template wrote: the RTF opening
  // takes 26 bytes, so the tab adds two blanks to reach 28. Within a list, a line start whose
  // marker does not fit the open list is read as text or inline markup, as with "# b" after "* a".
  RunCases({
      {"numbered headings", kText, VRKOptNumberLevel1 | VRKOptNumberLevel2, "= A\n== B\n== C\n= D\n== E",
       "   1. A\n\n  1. B\n\n  2. C\n\n   2. D\n\n  1. E\n\n"},
      {"level 2 numbered only", kText, VRKOptNumberLevel2, "= A\n== B", "   A\n\n  1. B\n\n"},
      {"first level as second", kText, VRKOptFirstLevelAsSecond, "= A", "  A\n\n"},
      {"levels capped", kDebug, kNoFrame, "====== A", "<h l=\"4\" i=\"0\">A</h>\n"},
      {"VRK keeps six levels", kVRK, 0, "====== A ======", "======A======\n"},
      {"heading ids", kHTML, kNoFrame | VRKOptHeadingIds, "x\n\n= H", "<p>x</p>\n<h1 id=\"h4\">H</h1>\n"},
      {"heading font sizes", kHTML, kNoFrame, "== H", "<h2>H</h2>\n"},
      {"heading with styles", kHTML, kNoFrame, "= **A** b", "<h1><b>A</b> b</h1>\n"},
      {"unclosed style in a heading", kHTML, kNoFrame, "= **A\nb", "<h1><b>A</b></h1>\n<p>b</p>\n"},
      {"heading keeps blanks", kDebug, kNoFrame, "= a  b ==  ", "<h l=\"1\" i=\"0\">a[s][s]b</h>\n"},
      {"heading ends a paragraph", kText, 0, "a\n= H\nb", "a\n\n   H\n\nb\n\n"},
      {"nested numbers", kText, 0, "# a\n## b\n### c\n# d", "1. a\n   1. b\n      1. c\n2. d\n\n"},
      {"numbers in bullets", kDebug, kNoFrame, "* a\n*# b\n*# c\n* d",
       "<ul l=\"1\">\n <uli l=\"1\" i=\"0\">a</uli l=\"1\" i=\"0\">\n <ol l=\"2\">\n"
       "  <oli l=\"2\" i=\"1\">b</oli l=\"2\" "
       "i=\"1\">\n  <oli l=\"2\" i=\"2\">c</oli l=\"2\" i=\"2\">\n </ol l=\"2\">\n <uli l=\"1\" i=\"0\">d</uli l=\"1\" "
       "i=\"0\">\n</ul l=\"1\">\n"},
      {"HTML numbers nest and go on", kHTML, kNoFrame, "# a\n## b\n# c",
       "\n<ol>\n  <li>a\n<ol>\n    <li>b</li>\n</ol>\n</li>\n  <li>c</li>\n</ol>\n"},
      {"HTML levels opened at once", kHTML, kNoFrame, "*# a",
       "\n<ul>\n  <li>\n<ol>\n    <li>a</li>\n</ol>\n</li>\n</ul>\n"},
      {"HTML list in a definition", kHTML, kNoFrame, "; t\n;* x",
       "\n<dl>\n  <dt>t</dt>\n  <dd>\n<ul>\n    <li>x</li>\n</ul>\n</dd>\n</dl>\n"},
      {"RTF item numbers", kRTF, kNoFrame, "# a\n# b",
       "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 1 a\\par}\n{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 2 b\\par}\n"},
      {"mismatching marker stays text", kText, 0, "* a\n# b", " - a # b\n\n"},
      {"item continues on the next line", kText, 0, "* a\nb", " - a b\n\n"},
      {"blank line ends a list", kText, 0, "* a\n\nb", " - a\n\nb\n\n"},
      {"bold at a line start in a list", kHTML, kNoFrame, "# a\n**b**",
       "\n<ol>\n  <li>a <b>b</b></li>\n</ol>\n"},
      {"bold as the last two bytes", kText, 0, "* a\n**", " - a \n\n"},
      {"indented sections", kText, 0, ": a\n:: b", "   a\n      b\n\n"},
      {"no indent", kText, VRKOptNoIndent, ": a", ": a\n\n"},
      {"definition list text", kText, 0, "; term\n: def", "term\n  def\n\n"},
      {"no definition lists", kText, VRKOptNoDefinitionList, "; term", "; term\n\n"},
      {"two terms", kHTML, kNoFrame, "; a\n; b : c",
       "\n<dl>\n  <dt>a</dt>\n  <dt>b </dt>\n  <dd>c</dd>\n</dl>\n"},
      {"preformatted", kText, 0, "{{{\nx  y\n}}}\nz", "x  y\n\nz\n\n"},
      {"preformatted HTML", kHTML, kNoFrame, "{{{\na<b\n}}}", "<pre>\na&lt;b\n</pre>\n"},
      {"blanks after the opening", kDebug, kNoFrame, "{{{  \nx\n}}}", "<pre><preline>x</preline>\n</pre>\n"},
      {"unclosed preformatted", kDebug, kNoFrame, "{{{\nx", "<pre><preline>x</preline>\n</pre>\n"},
      {"braces after a blank", kDebug, kNoFrame, "{{{\n  }}}\n}}}",
       "<pre><preline> }}}</preline>\n</pre>\n"},
      {"no markup inside", kText, 0, "{{{\n**a** [[b]]\n}}}", "**a** [[b]]\n\n"},
      {"tab to a multiple of four", kText, 0, "{{{\na\tb\n\tc\n}}}", "a   b\n    c\n\n"},
      {"RTF tab counts from the template's column", kRTF, kNoFrame, "{{{\n\tx\n}}}",
       "{\\pard\\sb80\\li160\\f2\\fs20   x\\par\n}\n"},
      {"four braces", kDebug, kNoFrame, "{{{\n}}}}\n}}}", "<pre><preline>}}}}</preline>\n</pre>\n"},
      {"rule between paragraphs", kText, 0, "a\n----\nb", "a\n\n----------\n\nb\n\n"},
      {"no rules", kText, VRKOptNoHorRule, "----", "----\n\n"},
      {"line break", kDebug, kNoFrame, "a\\\\ b", "<p>a<br/>\nb</p>\n"},
      {"line break text", kText, 0, "a\\\\  b", "a\nb\n\n"},
      {"table ends at a line without a bar", kText, 0, "| a | b\nnext", "a\tb\t\n\nnext\n\n"},
      {"table ends before a style", kText, 0, "| a\n**b**", "a\t\n\nb\n\n"},
      {"table after a paragraph", kText, 0, "p\n| a |", "p\n\na \t\n\n"},
      {"unclosed style in a cell", kHTML, kNoFrame, "| **a | b",
       "<table>\n<tr><td><b>a</b></td>\n<td>b</td>\n</tr>\n</table>\n"},
      {"no tables", kText, VRKOptNoTable, "| a |", "| a |\n\n"},
      {"CR LF line ends", kText, 0, "a\r\nb\r\n\r\nc\rd", "a b\n\nc d\n\n"},
  });
}

TEST(VRKProcess, InlineMarkup) {
  // For "**a //b __c** d// e__" the end of bold closes underline, italic and bold, then reopens
  // italic and underline in their old order. Turning an inline style off can give its marks
  // another meaning: without bold, "**a**" at a line start is an item of the second list level and
  // the closing stars stay text. A link end closes a style opened in the link text and carries it
  // on behind the link. Verbatim text takes "b**" literally, so the bold around it stays open
  // until the paragraph ends.
  RunCases({
      {"three kinds mis-nested", kHTML, kNoFrame, "**a //b __c** d// e__",
       "<p><b>a <i>b <u>c</u></i></b><i><u> d</u></i><u> e</u></p>\n"},
      {"italic closes bold", kHTML, kNoFrame, "//a **b// c**", "<p><i>a <b>b</b></i><b> c</b></p>\n"},
      {"unclosed at the paragraph end", kHTML, kNoFrame, "**a\n\nb", "<p><b>a</b></p>\n<p>b</p>\n"},
      {"styles span lines", kHTML, kNoFrame, "**a\nb**", "<p><b>a b</b></p>\n"},
      {"unclosed in a list item", kHTML, kNoFrame, "* **a\n* b", "\n<ul>\n  <li><b>a</b></li>\n  <li>b</li>\n</ul>\n"},
      {"super and subscripts", kHTML, kNoFrame, "x^^2^^ y,,i,,", "<p>x<sup>2</sup> y<sub>i</sub></p>\n"},
      {"monospace and underline", kHTML, kNoFrame, "##a## __b__", "<p><code>a</code> <u>b</u></p>\n"},
      {"no bold", kText, VRKOptNoBold, "x **a**", "x **a**\n\n"},
      {"no bold: a list", kText, VRKOptNoBold, "**a**", "    - a**\n\n"},
      {"no italic", kText, VRKOptNoItalic, "//a//", "//a//\n\n"},
      {"no underline", kText, VRKOptNoUnderline, "__a__", "__a__\n\n"},
      {"no monospace", kText, VRKOptNoMonospace, "x ##a##", "x ##a##\n\n"},
      {"no monospace: a list", kText, VRKOptNoMonospace, "##a##", "   1. a##\n\n"},
      {"no sub or superscripts", kText, VRKOptNoSubSuperscript, "^^a^^,,b,,", "^^a^^,,b,,\n\n"},
      {"escape", kText, 0, "~**a**", "**a\n\n"},
      {"no escape", kText, VRKOptNoEscape, "~**a**", "~a\n\n"},
      {"verbatim", kText, 0, "{{{**x**}}} y", "**x** y\n\n"},
      {"verbatim as code", kHTML, kNoFrame | VRKOptVerbatimAsCode, "a {{{**x**}}}", "<p>a <code>**x**</code></p>\n"},
      {"verbatim in monospace", kHTML, kNoFrame | VRKOptVerbatimAsCode, "##a {{{x}}}##", "<p><code>a x</code></p>\n"},
      {"verbatim reopened", kDebug, kNoFrame | VRKOptVerbatimAsCode, "**a {{{b** c}}}",
       "<p><b>a[s]<code>b**[s]c</code></b></p>\n"},
      {"debug swaps the script tags", kDebug, kNoFrame, "^^a^^", "<p><sub>a</sub></p>\n"},
      {"VRK normal form", kVRK, 0, "= T\n* a **b\n c** d\n\n----\npara",
       "=T=\n* a **b c** d\n\n----\n\npara\n\n"},
      {"VRK escapes", kVRK, 0, "a ~** b ~|", "a *~* b ~|\n\n"},
      {"link closes styles", kHTML, kNoFrame, "[[t|a **b]] c**", "<p><a href=\"t\">a <b>b</b></a><b> c</b></p>\n"},
      {"target trimmed", kHTML, kNoFrame, "[[ t  |x]]", "<p><a href=\"t\">x</a></p>\n"},
      {"target ends at a blank line", kHTML, kNoFrame, "[[t\n\nx", "<p><a href=\"t\">t</a></p>\n<p>x</p>\n"},
      {"target text encoded", kHTML, kNoFrame, "[[a<b]]", "<p><a href=\"a&lt;b\">a&lt;b</a></p>\n"},
      {"image in a link", kHTML, kNoFrame, "[[t|{{i.png}}]]",
       "<p><a href=\"t\"><img src=\"i.png\" alt=\"i.png\" /></a></p>\n"},
      {"image as plain text", kText, 0, "{{p.png|alt}}", "alt\n\n"},
      {"no links", kText, VRKOptNoLink, "[[a]]", "[[a]]\n\n"},
      {"no images", kText, VRKOptNoImage, "{{a}}", "{{a}}\n\n"},
      {"RTF link", kRTF, kNoFrame, "[[\xC3\xA9{x}|t]]",
       "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK \"\\u233?\\{x\\}\"}}{\\fldrslt "
       "\nt}}\\par}\n"},
      {"LaTeX link", kLaTeX, kNoFrame, "[[http://a.b/c|d]]", "\n\\href{http://a.b/c}{d}\n"},
  });
}

// A target through a prefix table and a URL encoder of the test's own; targets written after the text.
int32_t PercentSpaces(const char* t, int32_t n, VRKContext* ctx, const void*) {
  // Goes byte by byte, since the target comes with a length; bytes other than blanks are passed on
  // as they are.
  for (int32_t k = 0; k < n; ++k) {
    // The template character 0 matters here: the '%' of "%20" must reach the output as a plain
    // byte. VRKAddString answers 0 when the room runs out, which becomes 1, the encoder's way to
    // report failure.
    if (!VRKAddString(t[k] == ' ' ? "%20" : t + k, t[k] == ' ' ? 3 : 1, 0, ctx)) return 1;
  }
  return 0;
}

TEST(VRKProcess, LinkPrefixesAndEncoding) {
  // The first match in table order wins, not the longest: "a:bc" matches "a:" and leaves "bc", so
  // the entry "a:b" is not reached. The replacement is itself a template, so "A%{2+3}/" is written
  // as "A5/". The pair of nulls ends the table.
  static const VRKLinkPrefix prefixes[] = {
      {"wiki:", "https://w.example/wiki/"}, {"a:", "A%{2+3}/"}, {"a:b", "never"}, {nullptr, nullptr}};
  // A copy, so the built-in format stays as it is for the other tests.
  VRKOutputFormat f = VRKOutputFormatHTML;
  f.linkPrefixes = prefixes;
  f.encodeURLFun = PercentSpaces;
  VRKOutputFormat last = VRKOutputFormatText;
  last.linkBegin = "<";
  last.linkMiddle = "|";
  last.linkEnd = ">";
  // Puts the target after the text: linkBegin, text, linkMiddle, target, linkEnd. For "[[t|x
  // **y**]]" that gives "<x y|t>", the stars vanishing because plain text has no bold marks.
  last.linkTargetLast = 1;
  last.imageBegin = "(";
  last.imageMiddle = "/";
  last.imageEnd = ")";
  last.imageSourceLast = 1;
  // The encoder works on the target alone: "[[b c]]" has "b%20c" in the attribute and "b c" as its
  // visible text.
  RunCases({
      {"prefix", &f, kNoFrame, "[[wiki:Main Page|x]]", "<p><a href=\"https://w.example/wiki/Main%20Page\">x</a></p>\n"},
      {"first prefix in table order, a template", &f, kNoFrame, "[[a:bc|x]]", "<p><a href=\"A5/bc\">x</a></p>\n"},
      {"no prefix", &f, kNoFrame, "[[b c]]", "<p><a href=\"b%20c\">b c</a></p>\n"},
      {"target last", &last, kNoFrame, "[[t|x **y**]]", "<x y|t>\n\n"},
      {"target last, target as text", &last, kNoFrame, "[[t]]", "<t|t>\n\n"},
      {"source last", &last, kNoFrame, "{{s|alt}}", "(alt/s)\n\n"},
  });
}

// Link and image targets that try to leave their attribute, field or argument.
TEST(VRKProcess, UnsafeTargets) {
  struct Row {
    std::string target;
    const char* html;  // null: written as plain text, not as a link
    const char* rtf;
    const char* latex;
  };
  // Each format guards its own delimiters. HTML turns quotes into entities, RTF percent-encodes
  // the quote and puts a backslash before braces and backslashes, LaTeX percent-encodes braces and
  // backslashes and puts a backslash before '%' and '#'. The scheme is recognised without regard
  // to case and across a line end, but "javascript-not" is another name and stays a link.
  const Row rows[] = {
      {"a\"onmouseover=\"x", "a&quot;onmouseover=&quot;x", "a%22onmouseover=%22x", "a\"onmouseover=\"x"},
      {"x}{\\evil", "x}{\\evil", "x\\}\\{\\\\evil", "x%7D%7B%5Cevil"},
      {"100%", "100%", "100%", "100\\%"},
      {"a#b<c>&d", "a#b&lt;c&gt;&amp;d", "a#b<c>&d", "a\\#b<c>&d"},
      {"javascript:alert(1)", nullptr, nullptr, nullptr},
      {"JavaScript:x", nullptr, nullptr, nullptr},
      {"java\nscript:x", nullptr, nullptr, nullptr},
      {"javascript-not:x", "javascript-not:x", "javascript-not:x", "javascript-not:x"},
  };
  auto strip = [](std::string s) {  // RTF readers ignore line ends; word wrapping puts some in
    std::string t;
    for (char ch : s) {
      if (ch != '\n') t += ch;
    }
    return t;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    const std::string link = "[[" + r.target + "|x]]";
    const VRKResult html = ConvertVRK(link, kHTML, kNoFrame);
    const VRKResult rtf = ConvertVRK(link, kRTF, kNoFrame);
    const VRKResult latex = ConvertVRK(link, kLaTeX, kNoFrame);
    const VRKResult image = ConvertVRK("{{" + r.target + "|x}}", kHTML, kNoFrame);
    // The codes are joined by OR, so the result is 0 only if the four conversions all returned 0.
    ASSERT_EQ(html.code | rtf.code | latex.code | image.code, 0);
    // The fallback keeps the link text and drops the markup around it. An image falls back to its
    // alternative text in the same way.
    if (!r.html) {
      EXPECT_EQ(html.text, "<p>x</p>\n");
      EXPECT_EQ(image.text, "<p>x</p>\n");
      EXPECT_EQ(rtf.text, "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 x\\par}\n");
      EXPECT_EQ(latex.text, "\nx\n");
      // Without link text the target itself is the text.
      const VRKResult plain = ConvertVRK("[[" + r.target + "]]", kHTML, kNoFrame);
      // Asks just for the absence of a link tag, not for the exact wording of the text.
      EXPECT_EQ(plain.text.find("<a"), std::string::npos);
      continue;
    }
    // The closing line end goes with the stripped ones, so the expected text has none.
    EXPECT_EQ(strip(html.text), std::string("<p><a href=\"") + r.html + "\">x</a></p>");
    EXPECT_EQ(strip(image.text), std::string("<p><img src=\"") + r.html + "\" alt=\"x\" /></p>");
    EXPECT_EQ(strip(rtf.text),
              std::string("{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK \"") +
                                   r.rtf + "\"}}{\\fldrslt x}}\\par}");
    // Compared without stripping, since the LaTeX paragraph begins and ends with a line end that
    // belongs to the expected text.
    EXPECT_EQ(latex.text, std::string("\n\\href{") + r.latex + "}{x}\n");
  }
}

// Hooks record what they see; one answers a chosen code at a chosen call.
struct HookLog {
  // One entry per call in the form tag, level, item, '+' for entering or '-' for leaving, markup,
  // blank. "C1,0+= " is a container entered at level 1, item 0, with the markup "=".
  std::string events;
  int32_t stopAt = -1;  // call number that answers `answer`
  int32_t answer = 0;
  // Counts from 0, and so does stopAt; the default of -1 matches no call.
  int32_t calls = 0;
};

// The common part of the three hooks below, which differ in the tag they pass. `data` is the
// format's hookData and has to point to a HookLog.
int32_t Record(char tag, int32_t l, int32_t i, int32_t entering, const char* markup, void* data) {
  auto* log = static_cast<HookLog*>(data);
  log->events += std::string(1, tag) + std::to_string(l) + "," + std::to_string(i) + (entering ? "+" : "-") +
                 markup + " ";
  // The old value of `calls` is compared and then raised, so stopAt = 2 picks the third call.
  // Other calls answer 0, which lets the conversion go on.
  return log->calls++ == log->stopAt ? log->answer : 0;
}
int32_t ContainerHook(int32_t l, int32_t i, int32_t e, const char* m, int32_t, int32_t, VRKContext*, void* d) {
  return Record('C', l, i, e, m, d);
}
int32_t BlockHook(int32_t l, int32_t i, int32_t e, const char* m, int32_t, int32_t, VRKContext*, void* d) {
  return Record('B', l, i, e, m, d);
}
int32_t InlineHook(int32_t l, int32_t i, int32_t e, const char* m, int32_t, int32_t, VRKContext*, void* d) {
  return Record('I', l, i, e, m, d);
}

TEST(VRKProcess, StructureHooks) {
  HookLog log;
  VRKOutputFormat f = VRKOutputFormatDebug;
  f.containerHookFun = ContainerHook;
  f.blockHookFun = BlockHook;
  f.inlineHookFun = InlineHook;
  // The three hooks share one log, so the events show how containers, blocks and inline markup
  // interleave.
  f.hookData = &log;
  VRKResult r = ConvertVRK("= H\n* a **b**\n\npara [[t]]\n\n|= x\n\n----", &f, kNoFrame);
  ASSERT_EQ(r.code, 0);
  // The container opened by the heading stays open across the list, the paragraph, the table and
  // the rule, and closes at the end of the document. Inline events carry level -1. In "B0,0-----"
  // the first '-' is the sign for leaving and the other four are the markup of the rule.
  EXPECT_EQ(log.events,
            "C1,0+= B1,0+= B1,0-= "
            "C1,0+* B1,0+* I-1,0+** I-1,0-** B1,0-* C1,0-* "
            "B0,0+p I-1,0+[[ I-1,0-[[ B0,0-p "
            "C0,0+| B0,0+|= B0,0-|= C0,0-| "
            "B0,0+---- B0,0----- C1,0-= ");

  // Answer 3 ends the parsing where it is; any other answer stops the conversion.
  HookLog stop;
  f.hookData = &stop;
  stop.stopAt = 2;  // entering the second paragraph
  stop.answer = 3;
  r = ConvertVRK("a\n\nbc", &f, kNoFrame);
  ASSERT_EQ(r.code, 0);
  // The "b" is still written and its paragraph closed properly, while "c" is not read any more.
  // The code stays 0, so answer 3 is an early end and not an error.
  EXPECT_EQ(r.text, "<p>a</p>\n<p>b</p>\n");
  // Positions in the caller's text and lines, CR LF counted once.
  struct Seen {
    std::string events;
  } seen;
  VRKOutputFormat at = VRKOutputFormatText;
  // A lambda without captures converts to a plain function pointer, so what it records has to go
  // through `data`.
  at.blockHookFun = [](int32_t, int32_t, int32_t entering, const char* m, int32_t position, int32_t line,
                       VRKContext*, void* data) {
    // Keeps paragraph starts only, told by their markup "p".
    if (entering && m[0] == 'p') {
      static_cast<Seen*>(data)->events += std::to_string(position) + "@" + std::to_string(line) + " ";
    }
    return 0;
  };
  at.hookData = &seen;
  // Byte positions are 0 for a, 3 for b, 8 for c and 11 for d. The two CR LF pairs after b raise
  // the line by two, from 3 to 5, and the two lone CRs after c do the same, from 5 to 7.
  ASSERT_EQ(ConvertVRK("a\n\nb\r\n\r\nc\r\rd", &at).code, 0);
  EXPECT_EQ(seen.events, "0@1 3@3 8@5 11@7 ");
  HookLog fail;
  f.hookData = &fail;
  fail.stopAt = 1;
  fail.answer = 7;
  // The call numbered 1 leaves the first paragraph. Its answer 7 comes back unchanged as the
  // result of the conversion.
  EXPECT_EQ(ConvertVRK("a\n\nbc", &f, kNoFrame).code, 7);
}

// Plugins write "{name:data}"; "md" has its output parsed again.
int32_t Echo(const char* name, int32_t nameLength, const char* data, int32_t dataLength, VRKContext* ctx, void*) {
  // Name and data come with lengths, so the strings are built from those and not up to a NUL.
  const std::string s = "{" + std::string(name, size_t(nameLength)) + ":" + std::string(data, size_t(dataLength)) + "}";
  // Turns the answer of VRKAddString round: it gives 1 for success, a plugin gives 0. The template
  // character 0 keeps a '%' in the data from starting a directive.
  return VRKAddString(s.data(), int32_t(s.size()), 0, ctx) ? 0 : 1;
}
// Writes its data and nothing else, so that whatever markup the data holds becomes the output to
// be parsed again.
int32_t Markup(const char*, int32_t, const char* data, int32_t dataLength, VRKContext* ctx, void*) {
  return VRKAddString(data, dataLength, 0, ctx) ? 0 : 1;
}
int32_t Fail(const char*, int32_t, const char*, int32_t, VRKContext*, void*) { return 9; }

TEST(VRKProcess, Plugins) {
  // The second field combines flags, as the cases below show: 1 lets the name match as a prefix, 2
  // has the output parsed again, 4 makes the call a block of its own, 8 asks for triple brackets
  // and 16 takes the call in place. "mdhere" has 16 + 2, and its output is not parsed. With 0 the
  // name must match in full, so "tocs" does not find "toc". A null name ends the table.
  static const VRKPluginEntry table[] = {
      {"toc", 0, Echo, nullptr},  {"x", 1, Echo, nullptr},    {"md", 2, Markup, nullptr},
      {"blk", 4, Echo, nullptr},  {"tri", 8, Echo, nullptr},  {"here", 16, Echo, nullptr},
      {"fail", 0, Fail, nullptr}, {"mdhere", 18, Markup, nullptr}, {nullptr, 0, nullptr, nullptr},
  };
  VRKOutputFormat f = VRKOutputFormatDebug;
  f.pluginTable = table;
  // Blanks between name and data are skipped and those at the end of the data are kept: "<<toc  d
  // e >>" passes "d e ". A block plugin closes the open paragraph, and text after it starts a new
  // one. Triple brackets let the data hold a '>', as in "a>b".
  RunCases({
      {"inline", &f, kNoFrame, "a <<toc  d e >> b", "<p>a[s]{toc:d e }[s]b</p>\n"},
      {"between blocks", &f, kNoFrame, "<<toc>>", "<p>{toc:}</p>\n"},
      {"prefix", &f, kNoFrame, "<<xyz d>>", "<p>{xyz:d}</p>\n"},
      {"not a prefix", &f, kNoFrame, "<<tocs d>>", ""},
      {"parsed again", &f, kNoFrame, "a <<md **b** [[t]]>> c", "<p>a[s]<b>b</b>[s]<a href=\"t\">t</a>[s]c</p>\n"},
      {"taken in place, not parsed", &f, kNoFrame, "a <<mdhere **b**>>", "<p>a[s]**b**</p>\n"},
      {"block ends the paragraph", &f, kNoFrame, "a <<blk z>> b", "<p>a[s]</p>\n{blk:z}<p>b</p>\n"},
      {"block on a line start", &f, kNoFrame, "a\n<<blk z>>", "<p>a</p>\n{blk:z}"},
      {"triple", &f, kNoFrame, "<<<tri a>b>>>", "<p>{tri:a>b}</p>\n"},
      {"triple needs three", &f, kNoFrame, "<<tri a>>", ""},
      {"in place at a line start", &f, kNoFrame, "a\n<<here q>>", "<p>a{here:q}</p>\n"},
      {"data on lines", &f, kNoFrame, "<<toc\nl1\nl2\n>>", "<p>{toc:l1\nl2}</p>\n"},
      {"block form has no name", &f, kNoFrame, "<<\ntoc\n>>\nx", "<p>x</p>\n"},
      {"unclosed", &f, kNoFrame, "<<toc abc", "<p>{toc:ab}c</p>\n"},
      {"no plugins option", &f, kNoFrame | VRKOptNoPlugin, "<<toc>>", "<p><<toc>></p>\n"},
  });
  // A plugin's nonzero answer stops the conversion and is handed on as its code.
  EXPECT_EQ(ConvertVRK("a <<fail>>", &f, kNoFrame).code, 9);
}

// Math: a recording hook, and the MathML hook over the TeX converter.
int32_t RecordMath(const char* math, int32_t length, int32_t display, VRKContext* ctx, void*) {
  // The prefix records the `display` argument, which makes the parser's choice between display and
  // inline visible in the output.
  const std::string s = std::string(display ? "[D:" : "[I:") + std::string(math, size_t(length)) + "]";
  return VRKAddString(s.data(), int32_t(s.size()), 0, ctx) ? 0 : 1;
}

TEST(VRKProcess, Math) {
  VRKOutputFormat rec = VRKOutputFormatDebug;
  rec.mathFun = RecordMath;
  constexpr int32_t m = kNoFrame | VRKOptMath;
  // Math that starts a paragraph is display math and stands outside <p>. Once a paragraph is open
  // it is inline, even at the start of a line. Without a closing "$$" a formula runs to a blank
  // line or to the end of the text.
  RunCases({
      {"display", &rec, m, "$$x^2$$", "[D:x^2]"},
      {"inline", &rec, m, "a $$x$$ b", "<p>a[s][I:x][s]b</p>\n"},
      {"inline at a line start", &rec, m, "a\n$$x$$", "<p>a[s][I:x]</p>\n"},
      {"up to a blank line", &rec, m, "$$x\n\ny", "[D:x]<p>y</p>\n"},
      {"up to the end", &rec, m, "a $$x", "<p>a[s][I:x]</p>\n"},
      {"off", &rec, kNoFrame, "$$x$$", "<p>$$x$$</p>\n"},
  });
  std::vector<uint32_t> words(1 << 14);
  // The hook gets its working memory from the caller: a pointer and the number of 32-bit words.
  // `words` must keep its size and outlive the conversions, because `work` holds just the address.
  VRKMathWork work{words.data(), int32_t(words.size())};
  VRKOutputFormat html = VRKOutputFormatHTML;
  html.mathFun = VRKMathFunMathML;
  html.mathData = &work;
  const std::string ns = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"";
  // The expected MathML comes from the converter itself, so these cases check the <math> element
  // around it and the choice of mode, not the conversion of TeX.
  const TexResult display = ConvertTex("\\frac{a}{b}", STP_DISPLAY);
  const TexResult inlined = ConvertTex("x^2", STP_DISPLAY | STP_INLINE);
  ASSERT_EQ(display.code, 0);
  ASSERT_EQ(inlined.code, 0);
  // "\frac{<}" lacks its second argument, so the converter refuses it. The source then appears as
  // ordinary text and is encoded like it, '<' becoming "&lt;".
  RunCases({
      {"MathML display", &html, m, "$$\\frac{a}{b}$$", ns + " display=\"block\">" + display.text + "</math>"},
      {"MathML inline", &html, m, "a $$x^2$$", "<p>a " + ns + ">" + inlined.text + "</math></p>\n"},
      {"refused TeX as text", &html, m, "a $$\\frac{<}$$", "<p>a \\frac{&lt;}</p>\n"},
  });
}

// Replaces "TODO" by "**todo**".
int32_t Rewrite(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, void*) {
  // The length test has to come first, because memcmp reads four bytes. The answer 0 means that
  // nothing was rewritten here and the index has not moved.
  if (srcLen - *index < 4 || std::memcmp(src + *index, "TODO", 4) != 0) return 0;
  // A full area is reported as 5, different from both 0 for no match and 1 for a rewritten piece.
  if (!VRKAddString("**todo**", -1, 0, ctx)) return 5;
  *index += 4;
  // Tells the parser that the index has moved past the four bytes and that the replacement is in
  // the output.
  return 1;
}

TEST(VRKProcess, SourceRewriting) {
  // A list ended by a null function, in the same manner as the plugin and prefix tables.
  static const VRKSourceRewriter rewriters[] = {{Rewrite, nullptr}, {nullptr, nullptr}};
  VRKOutputFormat f = VRKOutputFormatHTML;
  f.sourceRewriters = rewriters;
  RunCases({
      {"rewritten", &f, kNoFrame, "a TODO b TODO", "<p>a <b>todo</b> b <b>todo</b></p>\n"},
      {"positions map to the caller's text", &f, kNoFrame | VRKOptHeadingIds, "TODO\n\n= H",
       "<p><b>todo</b></p>\n<h1 id=\"h7\">H</h1>\n"},
      {"not with plugins off", &f, kNoFrame | VRKOptNoPlugin, "TODO", "<p>TODO</p>\n"},
      {"not in preformatted text", &f, kNoFrame, "{{{\nTODO\n}}}", "<pre>\nTODO\n</pre>\n"},
  });
}

// Every buffer size: too small gives 1 and stores nothing, large enough gives the same output; a source lying
// at the buffer's start converts the same.
TEST(VRKProcess, BufferProtocol) {
  // The texts cover an empty source, a plain one, one with many kinds of block and unclosed
  // markup, and one long enough to wrap at column 70.
  const std::string docs[] = {
      "",
      "abc",
      "= T\n\n* a **b //c** d//\n*# e\n\n|= h | [[t|x]] |\n{{{\n\tp\n}}}\n; t : d\n----",
      "a long line of words that wraps somewhere past the seventieth column of the output, and then again",
  };
  const VRKOutputFormat* formats[] = {kText, kCompact, kDebug, kVRK, kHTML, kRTF, kLaTeX};
  for (const std::string& doc : docs) {
    for (const VRKOutputFormat* f : formats) {
      SCOPED_TRACE(doc + " / " + f->docBegin);
      // Converted without a size limit of the test's own; this is the reference for the sizes
      // tried below.
      const VRKResult full = ConvertVRK(doc, f);
      ASSERT_EQ(full.code, 0);
      const auto n = int32_t(doc.size());
      // Set by the first size that works. From then on a failure is an error, since more room must
      // not turn success into failure.
      bool fits = false;
      // The factor 2 stands for the two halves of the buffer: at the upper end, half a buffer
      // holds source and output together with room to spare.
      for (int32_t size = 0; size <= 2 * (n + int32_t(full.text.size())) + 8; ++size) {
        const VRKResult r = ConvertVRK(doc, f, 0, size);
        ASSERT_TRUE(r.code == 0 || r.code == 1) << size;
        if (r.code == 0) {
          ASSERT_EQ(r.text, full.text) << size;
          ASSERT_EQ(r.utf16, full.utf16);
          ASSERT_TRUE(r.terminated);
          fits = true;
        } else {
          ASSERT_FALSE(fits) << "a larger buffer failed: " << size;
          // Bounds the waste: once half the buffer has room for source and output plus 3 bytes,
          // the conversion has to succeed.
          ASSERT_LT(size / 2, n + int32_t(full.text.size()) + 3) << "failed with room to spare";
        }
      }
      EXPECT_TRUE(fits);
      // The source already in the buffer.
      std::vector<char> buffer(doc.size() * 20 + 4096);
      // Source and buffer are the same memory in the call below, so the source is overwritten
      // while the test still has `doc` to compare by.
      std::memcpy(buffer.data(), doc.data(), doc.size());
      char* out = nullptr;
      int32_t len = 0;
      ASSERT_EQ(VRKProcess(buffer.data(), n, buffer.data(), int32_t(buffer.size()), 0, "\n", f, 0, &out, &len,
                           nullptr), 0);
      // `out` points into `buffer`, so the text is copied out while the buffer still exists.
      EXPECT_EQ(std::string(out, size_t(len)), full.text);
    }
  }
  // A buffer of twice the source: the output may use the source's length less 2 bytes.
  EXPECT_EQ(ConvertVRK("abcd", kText, 0, 8).code, 1);                 // "abcd\n\n" needs 6 + terminator
  EXPECT_EQ(ConvertVRK("abcd", kText, kNoFrame, 8).code, 1);
  // Half 8: "d" read with 3 bytes written (3 + 2 < 8), then "\n\n" and the terminator (6 + 1 < 8).
  EXPECT_EQ(ConvertVRK("abcd", kText, 0, 15).code, 1);
  // One byte more than the size before it, and the half grows from 7 to 8, which is what makes the
  // difference.
  EXPECT_EQ(ConvertVRK("abcd", kText, 0, 16).text, "abcd\n\n");
  EXPECT_EQ(ConvertVRK("abcd", kText, 0, 7).code, 1);                 // the source does not fit
}

TEST(VRKProcess, LineEndsAndUnits) {
  VRKResult r = ConvertVRK("a\n\nb", kText, 0, -1, "\r\n");
  // Line ends from templates follow the `eol` argument, not the form used in the source, which has
  // bare line feeds.
  EXPECT_EQ(r.text, "a\r\n\r\nb\r\n\r\n");
  r = ConvertVRK("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kText);
  EXPECT_EQ(r.text, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n\n");
  // One unit each for é and €, two for U+1F600, two for the closing line feeds: 6 units for 11
  // bytes.
  EXPECT_EQ(r.utf16, 1 + 1 + 2 + 2);
  r = ConvertVRK("\xC3\xA9", kRTF, kNoFrame);
  EXPECT_EQ(r.text, "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 \\u233?\\par}\n");
  // The RTF output is pure ASCII, the é being spelled out as a number, so units and bytes agree.
  EXPECT_EQ(r.utf16, int32_t(r.text.size()));
  // The font size given, else the format's.
  EXPECT_EQ(ConvertVRK("a", kHTML, kNoFrame, -1, "\n", 12).text, "<p style=\"font-size:12pt\">a</p>\n");
  // Size 12 becomes \fs24 because RTF counts in half points.
  EXPECT_EQ(ConvertVRK("a", kRTF, kNoFrame, -1, "\n", 12).text, "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs24 a\\par}\n");
  // A null format is plain text; null out-parameters are allowed.
  std::vector<char> buffer(64);
  EXPECT_EQ(VRKProcess("a", 1, buffer.data(), 64, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
  // The output starts at the second half of the buffer, 64 / 2 = 32, and is terminated there.
  // Reading it at that place is needed because no out-pointer was passed. The null line end gives
  // "\n".
  EXPECT_STREQ(buffer.data() + 32, "a\n\n");
}

TEST(VRKProcess, HostConversions) {
  std::vector<char> data;
  ASSERT_TRUE(VRKDataWithVRK("abc", 3, 0, 'h', &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), kHTMLBegin + "<p>abc</p>\n</body>\n</html>\n");
  // The overload without a format letter produces RTF.
  ASSERT_TRUE(VRKDataWithVRK("abc", 3, 0, &data));
  EXPECT_EQ(std::string(data.begin(), data.end()),
            kRTFBegin + "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 abc\\par}\n\n}\n");
  // The upper-case 'D' gives the structure dump, and the inner list shows up inside its parent
  // item.
  ASSERT_TRUE(VRKDataWithVRKString("* a\n** b", 0, 'D', &data));
  EXPECT_EQ(std::string(data.begin(), data.end()),
            "<doc>\n<ul l=\"1\">\n <uli l=\"1\" i=\"0\">a <ul l=\"2\">\n"
            "  <uli l=\"2\" i=\"0\">b</uli l=\"2\" i=\"0\">\n"
            " </ul l=\"2\">\n</uli l=\"1\" i=\"0\">\n</ul l=\"1\">\n</doc>\n");
  // A letter that stands for no format falls back to plain text instead of failing.
  ASSERT_TRUE(VRKDataWithVRKString("abc", 0, 'x', &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc\n\n");
  const char* names = "dhlnr";
  for (const char* c = names; *c; ++c) {
    // Compares the host call with a direct conversion, so the letters are checked against
    // VRKFormatForChar without spelling out each text.
    ASSERT_TRUE(VRKDataWithVRKString("a", 0, *c, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), ConvertVRK("a", VRKFormatForChar(*c)).text);
  }
  // Outputs beyond the first buffer are reached by doubling.
  std::string items;
  // 300 items of 4 bytes make 1200 bytes of source.
  for (int k = 0; k < 300; ++k) items += "* a\n";
  ASSERT_TRUE(VRKDataWithVRKString(items, 10, 'h', &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), ConvertVRK(items, kHTML, 0, -1, "\n", 10).text);
  // Makes sure the case is large enough to matter: the result must exceed 2 * 1200 + 1024 = 3424
  // bytes.
  EXPECT_GT(data.size(), 2 * items.size() + 1024);
  // Headings with font sizes need about nine bytes for each byte of markup: more than the last buffer holds.
  std::string headings;
  for (int k = 0; k < 5000; ++k) headings += "= a\n";
  EXPECT_FALSE(VRKDataWithVRKString(headings, 10, 'h', &data));
  // The vector still held the previous result, so a failed conversion must also clear it.
  EXPECT_TRUE(data.empty());
  // The first 100 of the same headings convert, which shows that the amount was refused and not
  // the markup.
  ASSERT_TRUE(VRKDataWithVRKString(headings.substr(0, 400), 10, 'h', &data));
}

// The HTML of a sample document is well-formed HTML for xmllint.
TEST(VRKProcess, HTMLPassesXmllint) {
#ifdef ZIA_XMLLINT
  // Brings together what could upset a parser: '&', '<' and quotes in text and targets, nested and
  // mixed lists, a style left open in a cell, a list inside a definition and a refused link
  // target.
  const std::string doc =
      "= Title\n\nSome **bold** and //italic// text with [[http://x.org/?a=1&b=2|a link]], {{p.png|an image}},\n"
      "x^^2^^, y,,i,,, ##code## and __under__ ~** and a < b & c > \"d\".\n\n* one\n** two\n*# three\n* four\n\n"
      "# a\n# b\n\n; term\n: def\n; term 2 : def 2\n;* in a definition\n\n*; a : b\n*; c\n* d\n\n"
      "|= h |= k |\n| 1 | **2 |\n\n{{{\ncode <x> & \"y\"\n}}}\n\n----\n"
      ": indented\n:: more\n\nend\\\\ line [[a\"b<c>]] [[javascript:x|no]]";
  // Size 0 writes no style attributes and 12 does, so both forms of the tags are checked.
  for (int32_t size : {0, 12}) {
    const VRKResult r = ConvertVRK(doc, kHTML, VRKOptHeadingIds, -1, "\n", size);
    ASSERT_EQ(r.code, 0);
    // mkstemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char path[] = "/tmp/vrk_html_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    std::fwrite(r.text.data(), 1, r.text.size(), file);
    // Flushes the text to disk before xmllint reads it, and closes `fd` too, because fdopen handed
    // the descriptor over to the stream.
    std::fclose(file);
    // popen reads standard output, and xmllint reports problems on standard error, so the two are
    // joined. Without this the comparison with "" would miss the messages.
    const std::string command = std::string(ZIA_XMLLINT) + " --html --noout " + path + " 2>&1";
    std::string diagnostics;
    if (FILE* p = popen(command.c_str(), "r")) {
      char chunk[512];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) diagnostics.append(chunk, n);
      EXPECT_EQ(pclose(p), 0);
    }
    std::remove(path);
    EXPECT_EQ(diagnostics, "") << r.text;
  }
#else
  GTEST_SKIP() << "xmllint is not installed";
#endif
}

}  // namespace

namespace {

// Output parsed again must read exactly as if its markup had stood in the source: documents with "<<md DATA>>"
// calls after blanks inside lines convert like the same documents with DATA written in place, through many
// exchanges of the buffer halves, word wrapping across them and trimmed table cells.
TEST(VRKProcess, ReparsedOutputReadsAsSource) {
  static const VRKPluginEntry table[] = {{"md", 2, Markup, nullptr}, {nullptr, 0, nullptr, nullptr}};
  // No piece contains '<' or '>', so the data can neither end its call early nor start another
  // one. The number of entries must match the next(17) below.
  static const char* const kData[] = {"word", "**", "//", "[[t|", "]]", "{{i.png|", "}}", "~**", "##", " ",
                                      "x^^2^^", "[[u]]", "\xC3\xA9", "a|b", ":", "--", "\\\\"};
  static const char* const kLines[] = {"", "* ", "# ", "| ", "|= ", "; ", "= "};
  // A fixed start value gives the same documents in each run, so a failure can be repeated.
  uint64_t state = 99;
  // A linear congruential generator with 64-bit wraparound. The shift by 33 drops the weaker low
  // bits and leaves 31, which fit an int; the result lies in 0 to n - 1.
  auto next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return int((state >> 33) % n);
  };
  for (const VRKOutputFormat* base : {kDebug, kHTML, kVRK, kRTF}) {
    VRKOutputFormat f = *base;
    f.pluginTable = table;
    for (int doc = 0; doc < 150; ++doc) {
      std::string withCalls, inPlace;
      for (int line = 0, lines = 1 + next(8); line < lines; ++line) {
        // Drawn once and used for both documents. Had each string its own draws, the two would
        // differ in more than the calls.
        const std::string start = kLines[next(7)];
        // The letter after the line's marker keeps a call from being the first thing on its line,
        // where it would be read differently from text.
        withCalls += start + "w";
        inPlace += start + "w";
        for (int k = 0, n = next(12); k < n; ++k) {
          if (next(3) == 0) {
            std::string data;
            for (int d = 0, m = 1 + next(4); d < m; ++d) data += kData[next(17)];
            // A call skips blanks before its data, but the text written in place would keep them.
            // The "x" in front removes that difference.
            if (data[0] == ' ') data = "x" + data;
            // The blank before the call goes into both texts, so the call stands for exactly the
            // bytes of `data`.
            withCalls += " <<md " + data + ">>";
            inPlace += " " + data;
          } else {
            // The second choice holds a bar, which splits cells inside a table row and is ordinary
            // text elsewhere.
            const std::string word = next(2) ? " lorem" : " ipsum | dolor";
            withCalls += word;
            inPlace += word;
          }
        }
        // About one line in four is followed by a blank line, which ends the paragraph, list or
        // table.
        const char* end = next(4) == 0 ? "\n\n" : "\n";
        withCalls += end;
        inPlace += end;
      }
      SCOPED_TRACE(withCalls);
      const VRKResult a = ConvertVRK(withCalls, &f);
      const VRKResult b = ConvertVRK(inPlace, &f);
      ASSERT_EQ(a.code, 0);
      ASSERT_EQ(b.code, 0);
      ASSERT_EQ(a.text, b.text);
      // The unit count is kept apart from the text, so it could go wrong during reparsing even
      // when the bytes agree.
      ASSERT_EQ(a.utf16, b.utf16);
    }
  }
}

// The same for source rewriting: "TODO" rewritten to "**todo**" reads like "**todo**" in the source, wherever it
// stands outside preformatted blocks (and not after an escaping '~', which would take its first letter).
TEST(VRKProcess, RewrittenSourceReadsAsSource) {
  static const VRKSourceRewriter rewriters[] = {{Rewrite, nullptr}, {nullptr, nullptr}};
  static const char* const kPieces[] = {"TODO", " ", "word", "**", "//", "[[t|", "]]", "\n", "\n\n", "* ", "|",
                                        "= ", "xTODOy", "\\\\", ":", "TODOTODO", "{{i|"};
  uint64_t state = 7;
  auto next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return int((state >> 33) % n);
  };
  for (const VRKOutputFormat* base : {kDebug, kHTML, kText}) {
    VRKOutputFormat f = *base;
    f.sourceRewriters = rewriters;
    for (int doc = 0; doc < 300; ++doc) {
      std::string src;
      for (int k = 0, n = next(40); k < n; ++k) src += kPieces[next(17)];
      std::string direct;
      for (size_t k = 0; k < src.size();) {
        if (src.compare(k, 4, "TODO") == 0) {
          direct += "**todo**";
          k += 4;
        } else {
          // Other bytes are copied one at a time, which finds a match at any offset, as in
          // "xTODOy".
          direct += src[k++];
        }
      }
      SCOPED_TRACE(src);
      const VRKResult a = ConvertVRK(src, &f);
      // Uses the untouched base format, so the expected side runs without a rewriter.
      const VRKResult b = ConvertVRK(direct, base);
      ASSERT_EQ(a.code, 0);
      ASSERT_EQ(a.text, b.text);
    }
  }
}

}  // namespace
