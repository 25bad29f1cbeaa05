// The output side of the markup engine: template expansion and expressions (a table of templates and what
// they write), the built-in formats' templates, the character encoders, word wrapping, and output areas that
// run out of room.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "markup/vrk_format.h"

namespace {

// A context over an output area of `size` bytes, with the variables a case sets.
struct Out {
  // The storage behind ctx.out, which is a bare pointer into this vector. A copy of an Out would
  // still write into the original's area, so the helpers take it by pointer or reference.
  std::vector<char> area;
  VRKContext ctx{};

  // The area has exactly `size` bytes, so the cases on full areas can count room to the byte. The
  // '#' fill makes a byte that outLen counts but nothing wrote show up in Text().
  explicit Out(int32_t size = 4096, const VRKOutputFormat* format = &VRKOutputFormatText) : area(size_t(size), '#') {
    ctx.out = area.data();
    ctx.outSize = size;
    ctx.eol = "\n";
    ctx.templateChar = '%';
    ctx.format = format;
    ctx.lineNum = 1;
  }
  // Reads outLen bytes and relies on no terminator, so it also works when the area is filled to
  // its last byte.
  std::string Text() const { return std::string(ctx.out, size_t(ctx.outLen)); }
  // Length -1 takes the string up to its terminating NUL. The result is 1 when the whole template
  // was written and 0 when the room ran out.
  int32_t Add(const char* s) { return VRKAddString(s, -1, '%', &ctx); }
};

// Filled by position in the tables: {2, 0, 10} is level 2, item 0, font size 10, and a fourth
// value of 1 turns heading ids on. Values left out are 0.
struct Vars {
  int32_t l = 0, i = 0, s = 0, x = 0;
};

// Expands one template in a fresh context, so no output, column or list nesting carries over from
// the case before.
std::string Expand(const char* templ, Vars v = {}) {
  Out o;
  o.ctx.level = v.l;
  o.ctx.item = v.i;
  o.ctx.fontSize = v.s;
  o.ctx.headingIds = v.x;
  EXPECT_EQ(o.Add(templ), 1) << templ;
  return o.Text();
}

TEST(VRKTemplates, DirectivesAndExpressions) {
  struct Case {
    const char* templ;
    Vars vars;
    const char* want;
  };
  // `a|b` gives a unless a is 0, else b; `a&b` gives b unless a is 0, else 0. So 4|7 is 4 and 3&9
  // is 9. Comparisons give 1 or 0: 1+1=2&3<2*2 becomes (2=2)&(3<4), then 1&1, then 1. Operators of
  // one rank run from left to right: 8-2-1*2/2 is 6-1, which is 5. A faulty expression does not
  // make the expansion fail.
  const Case cases[] = {
      {"%{i}", {}, "0"},
      {"%{0-3}", {}, "-3"},
      {"a%{l}b", {7}, "a7b"},
      {"%%{0}x%%", {}, ""},
      {"%%{0-2}x%%", {}, ""},
      {"%%{10}-%%", {}, "----------"},
      {"%%{3}ab%%|", {}, "ababab|"},
      {"%%{2}<%{i}>%%", {0, 7}, "<7><7>"},
      {"%{q}", {}, "1"},
      {"%%{q}abc%%", {}, "abc"},
      {"%{2*(3+4)}", {}, "14"},
      {"%{7/2}", {}, "3"},
      {"%{0-7/2}", {}, "-3"},
      {"%{1?5:6}", {}, "5"},
      {"%{0?5:6}", {}, "6"},
      {"%{0?5}", {}, "0"},
      {"%{0|7}", {}, "7"},
      {"%{4|7}", {}, "4"},
      {"%{3&0}", {}, "0"},
      {"%{3&9}", {}, "9"},
      {"%{2!3}", {}, "1"},
      {"%{2=3}", {}, "0"},
      {"%{2<3}", {}, "1"},
      {"%{2>3}", {}, "0"},
      {"%{1-2-3}", {}, "-4"},
      {"%{2+3*4}", {}, "14"},
      {"%{ 1 +\t2 * 3 }", {}, "7"},
      {"%{0?3|4}", {}, "0"},  // '|' binds more tightly than '?'
      {"%{0&1|2}", {}, "2"},  // '&' more tightly than '|'
      {"%{2|0&0}", {}, "2"},
      {"%{1+1=2&3<2*2}", {}, "1"},
      {"%{8-2-1*2/2}", {}, "5"},
      {"%{0?1:0?2:3}", {}, "3"},
      {"%{0?1:1?2:3}", {}, "2"},
      {"%{1?1:0?2:3}", {}, "1"},
      {"%{(1+2}", {}, "3"},    // a mark left open is skipped
      {"%{1)+2}", {}, "3"},    // a ')' without a mark applies what is pending
      {"%{((2))*3}", {}, "6"},
      // Errors count as 1: syntax, a lone ':', depth, division by zero.
      {"%{1+}", {}, "1"},
      {"%{1 2}", {}, "1"},
      {"%{}", {}, "1"},
      {"%{-1}", {}, "1"},
      {"%{1:2}", {}, "1"},
      {"%{(((((((((((((((((1)))))))))))))))))}", {}, "1"},
      {"%{1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1}", {}, "20"},
      {"%{1/0}", {}, "1"},
      {"%%{1/0}x%%", {}, "x"},
      // 32-bit values wrap.
      {"%{2147483647+1}", {}, "-2147483648"},
      {"%{(0-2147483647-1)/(0-1)}", {}, "-2147483648"},
      {"%{65536*65536+5}", {}, "5"},
      {"%{4294967298}", {}, "2"},
      // Counts above 100 repeat 100 times.
      {"%%{250}ab%%", {}, nullptr},
      // Malformed directives: no '}' ends the template; a repeat without its closing pair runs to the end.
      {"ab%{1+2", {}, "ab"},
      {"ab%%{2", {}, "ab"},
      {"%%{3}x", {}, "xxx"},
      // Too short to be directives.
      {"a%{", {}, "a%{"},
      {"a%L", {}, "a%L"},
      {"%x%", {}, "%x%"},
      {"100%%", {}, "100%%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    if (c.want) {
      EXPECT_EQ(Expand(c.templ, c.vars), c.want);
    } else {
      // A null `want` stands for the capped repeat: "ab" 100 times instead of 250, which is 200
      // bytes.
      std::string want;
      for (int k = 0; k < 100; ++k) want += "ab";
      EXPECT_EQ(Expand(c.templ, c.vars), want);
    }
  }
  // Without a template character nothing is a directive.
  Out raw;
  // The argument decides, not the context: ctx.templateChar is still '%' here, and the 0 passed in
  // turns directives off.
  ASSERT_EQ(VRKAddString("%{1}%%{2}x%%", -1, 0, &raw.ctx), 1);
  EXPECT_EQ(raw.Text(), "%{1}%%{2}x%%");
  // A null string succeeds and adds nothing, even with a length of 5. The call after it shows that
  // a given length cuts the text, here to "ab".
  ASSERT_EQ(VRKAddString(nullptr, 5, '%', &raw.ctx), 1);
  ASSERT_EQ(VRKAddString("abcdef", 2, '%', &raw.ctx), 1);
  EXPECT_EQ(raw.Text(), "%{1}%%{2}x%%ab");
}

// `data` points to the number for 'Q'. Other letters count up from 40, so 'B' gives 40 + 1 = 41.
int32_t Letter(char letter, void* data) { return letter == 'Q' ? *static_cast<int32_t*>(data) : 40 + letter - 'A'; }

TEST(VRKTemplates, Variables) {
  Out o;
  o.ctx.srcPos = 5;
  o.ctx.srcOffset = 10;
  o.ctx.fontSize = 12;
  o.ctx.headingIds = 1;
  // `p` is evaluated when its directive is reached, with "ab" already written, hence 2. `o` is the
  // sum of srcPos and srcOffset, 5 + 10 = 15.
  ASSERT_EQ(o.Add("ab%{p},%{o},%{s},%{x},%{Z}"), 1);
  EXPECT_EQ(o.Text(), "ab2,15,12,1,0");  // no variable function: upper-case letters are 0

  VRKOutputFormat withVariables;
  int32_t q = 77;
  // The function and its data pointer belong to the format, so the context has to be made with
  // this format, and `q` has to live as long as it is in use.
  withVariables.variableFun = Letter;
  withVariables.variableData = &q;
  Out v(256, &withVariables);
  ASSERT_EQ(v.Add("%{Q}/%{B}"), 1);
  EXPECT_EQ(v.Text(), "77/41");

  int32_t value = 0;
  EXPECT_EQ(VRKEvalExpression("l+1", 3, nullptr, &value), 4);  // no context: no variables
  // On an error the value is set to 1 as well as the code returned, which is how a faulty
  // directive comes to write 1.
  EXPECT_EQ(value, 1);
  EXPECT_EQ(VRKEvalExpression("6*7", 3, nullptr, &value), 0);
  EXPECT_EQ(value, 42);
  // Marks need no closing partner, so a row of '(' before a number tests the depth limit and
  // nothing else.
  const std::string deep = std::string(16, '(') + "1";
  EXPECT_EQ(VRKEvalExpression(deep.data(), int32_t(deep.size()), nullptr, &value), 0);  // 16 marks fit
  const std::string deeper = "(" + deep;
  // The 17th mark gives code 5; the division by zero below and the variable without a context
  // above give 4.
  EXPECT_EQ(VRKEvalExpression(deeper.data(), int32_t(deeper.size()), nullptr, &value), 5);
  EXPECT_EQ(VRKEvalExpression("1/0", 3, nullptr, &value), 4);
  EXPECT_EQ(value, 1);
}

// Line numbers are counted lazily up to srcPos; a CR LF pair counts once even when srcPos stops between.
TEST(VRKTemplates, LineNumbers) {
  const char src[] = "a\nb\r\nc\rd\n";
  const int32_t len = int32_t(std::strlen(src));
  struct Step {
    int32_t srcPos;
    int32_t line;
  };
  const Step steps[] = {{0, 1}, {1, 1}, {2, 2}, {4, 3}, {5, 3}, {7, 4}, {8, 4}, {9, 5}};
  Out lazy;
  lazy.ctx.src = src;
  lazy.ctx.srcLen = len;
  for (const Step& s : steps) {
    lazy.ctx.srcPos = s.srcPos;
    EXPECT_EQ(VRKLineNumber(&lazy.ctx), s.line) << s.srcPos;
    Out once;  // counted in one step from the start
    once.ctx.src = src;
    once.ctx.srcLen = len;
    once.ctx.srcPos = s.srcPos;
    ASSERT_EQ(once.Add("%{L}"), 1);
    EXPECT_EQ(once.Text(), std::to_string(s.line)) << s.srcPos;
  }
}

TEST(VRKTemplates, LineEndsColumnsAndUTF16Length) {
  Out o;
  o.ctx.eol = "\r\n";
  // The indent shows in the column alone: after the line end it starts at 4, and "cd" brings it to
  // 6. The unit count is 6 for another reason: the four letters plus the two bytes of the line
  // end.
  o.ctx.wrapIndent = 4;
  ASSERT_EQ(o.Add("ab\ncd"), 1);
  EXPECT_EQ(o.Text(), "ab\r\ncd");  // no indent written with the line end
  EXPECT_EQ(o.ctx.column, 6);
  EXPECT_EQ(o.ctx.outUTF16Len, 6);

  Out u;
  ASSERT_EQ(u.Add("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 1);  // é € U+1F600
  // The units are 1 + 1 + 2 = 4, while the column counts bytes, 2 + 3 + 4 = 9.
  EXPECT_EQ(u.ctx.outUTF16Len, 4);
  EXPECT_EQ(u.ctx.column, 9);
  // A repeat has to multiply the counts along with the bytes. Three copies of "é-" add 3 * 2 = 6
  // units and 3 * 3 = 9 bytes, giving 10 and 18.
  ASSERT_EQ(u.Add("%%{3}\xC3\xA9-%%"), 1);
  EXPECT_EQ(u.ctx.outUTF16Len, 10);
  EXPECT_EQ(u.ctx.column, 18);
  EXPECT_EQ(u.ctx.outLen, 18);
}

TEST(VRKTemplates, ListNesting) {
  Out o(256, &VRKOutputFormatVRK);
  // The named kinds have signs of their own, and the plain positive numbers 3 and 1 are written as
  // '#'. The memcpy below copies raw bytes, so the element type has to match that of listStack.
  const int32_t levels[] = {kVRKBulleted, 3, kVRKIndent, kVRKDefinitionTerm, kVRKDefinition, kVRKTableCell,
                            kVRKTableHeadCell, 1};
  std::memcpy(o.ctx.listStack, levels, sizeof levels);
  o.ctx.listDepth = 3;
  ASSERT_EQ(o.Add(VRKOutputFormatVRK.ulItemBegin), 1);
  EXPECT_EQ(o.Text(), "*#: ");
  // The depth alone sets how much of the stack is read; the entries past 3 were there during the
  // first check too.
  o.ctx.listDepth = 8;
  EXPECT_STREQ(VRKCurrentListNesting(&o.ctx), "*#:;:||#");
  // Each context holds its own answer.
  Out other;
  EXPECT_STREQ(VRKCurrentListNesting(&other.ctx), "");
  EXPECT_STREQ(o.ctx.listNesting, "*#:;:||#");
}

// The templates of the built-in formats with the variables the parser sets.
TEST(VRKFormats, TemplatesOfTheBuiltInFormats) {
  struct Case {
    const char* what;
    const char* templ;
    Vars vars;
    const char* want;
  };
  // The HTML heading sizes fit 6*s/(l+1): with s = 10 this gives 30, 20, 15 and 12 for levels 1 to
  // 4. RTF counts font sizes in half points, so body text of size 10 is \fs20. An RTF item at
  // level 2 is indented by 60 + 2 * 100 = 260. A font size of 0 leaves the HTML style attribute
  // out.
  const Case cases[] = {
      {"HTML h1", VRKOutputFormatHTML.headingBegin, {1, 0, 10}, "<h1 style=\"font-size:30pt\">"},
      {"HTML h2", VRKOutputFormatHTML.headingBegin, {2, 0, 10}, "<h2 style=\"font-size:20pt\">"},
      {"HTML h3", VRKOutputFormatHTML.headingBegin, {3, 0, 10}, "<h3 style=\"font-size:15pt\">"},
      {"HTML h4", VRKOutputFormatHTML.headingBegin, {4, 0, 10}, "<h4 style=\"font-size:12pt\">"},
      {"HTML h2 s=0", VRKOutputFormatHTML.headingBegin, {2, 0, 0}, "<h2>"},
      {"HTML h2 numbered, ids", VRKOutputFormatHTML.headingBegin, {2, 3, 0, 1}, "<h2 id=\"h0\">3. "},
      {"HTML end", VRKOutputFormatHTML.headingEnd, {3}, "</h3>\n"},
      {"HTML li", VRKOutputFormatHTML.ulItemBegin, {2, 1, 11}, "    <li style=\"font-size:11pt\">"},
      {"HTML indent", VRKOutputFormatHTML.indentBegin, {1, 0, 0}, "<div style=\"margin-left:2em\">\n"},
      {"HTML doc", VRKOutputFormatHTML.docBegin, {},
       "<!-- Generated by Brivadon Markup Engine -->\n<html>\n<body>\n"},
      {"LaTeX 1", VRKOutputFormatLaTeX.headingBegin, {1, 0}, "\n\\section*{"},
      {"LaTeX 1 numbered", VRKOutputFormatLaTeX.headingBegin, {1, 4}, "\n\\section{"},
      {"LaTeX 2 numbered", VRKOutputFormatLaTeX.headingBegin, {2, 1}, "\n\\subsection{"},
      {"LaTeX 3", VRKOutputFormatLaTeX.headingBegin, {3, 0}, "\n\\subsubsection*{"},
      {"LaTeX 4", VRKOutputFormatLaTeX.headingBegin, {4, 0}, "\n\\subsubsection*{"},
      {"LaTeX 4 numbered", VRKOutputFormatLaTeX.headingBegin, {4, 2}, "\n\\subsubsection*{"},
      {"LaTeX doc", VRKOutputFormatLaTeX.docBegin, {0, 0, 12},
       "\\documentclass[12pt]{article}\n\\usepackage{hyperref}\n\\begin{document}\n"},
      {"RTF h1", VRKOutputFormatRTF.headingBegin, {1, 0, 10}, "{\\pard\\sb400\\li60\\sa40\\qc\\f1\\fs30\\b "},
      {"RTF h2", VRKOutputFormatRTF.headingBegin, {2, 2, 10}, "{\\pard\\sb300\\li60\\sa40\\f1\\fs25 2. "},
      {"RTF h4", VRKOutputFormatRTF.headingBegin, {4, 0, 10}, "{\\pard\\sb100\\li60\\sa40\\f1\\fs15\\b "},
      {"RTF ol item", VRKOutputFormatRTF.olItemBegin, {2, 5, 10}, "{\\pard\\sb80\\li260\\qj\\fi160\\f0\\fs20 5 "},
      {"Text h2", VRKOutputFormatText.headingBegin, {2, 1}, "  1. "},
      {"Text h4", VRKOutputFormatText.headingBegin, {4, 0}, ""},
      {"Text ul l=2", VRKOutputFormatText.ulItemBegin, {2}, "    - "},
      {"Text ol l=1", VRKOutputFormatText.olItemBegin, {1, 12}, "12. "},
      {"Text ul end l=1", VRKOutputFormatText.ulEnd, {1}, "\n"},
      {"Text ul end l=2", VRKOutputFormatText.ulEnd, {2}, ""},
      {"Text rule", VRKOutputFormatText.horRule, {}, "----------\n\n"},
      {"Compact heading at the start", VRKOutputFormatTextCompact.headingBegin, {3, 0}, " "},
      {"Debug item", VRKOutputFormatDebug.olItemBegin, {2, 4}, "  <oli l=\"2\" i=\"4\">"},
      {"Debug superscript", VRKOutputFormatDebug.superscriptBegin, {}, "<sub>"},
      {"VRK heading", VRKOutputFormatVRK.headingEnd, {3}, "===\n"},
      {"VRK indent", VRKOutputFormatVRK.indentParBegin, {2}, ":: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Expand(c.templ, c.vars), c.want);
  }
  // The compact heading's leading line end depends on what was written before it.
  Out o(256, &VRKOutputFormatTextCompact);
  // Text headings are indented by 4 - l blanks. Level 4 makes that zero, so the line end is the
  // one thing the template adds after "x".
  o.ctx.level = 4;
  ASSERT_EQ(o.Add("x"), 1);
  ASSERT_EQ(o.Add(VRKOutputFormatTextCompact.headingBegin), 1);
  EXPECT_EQ(o.Text(), "x\n");
}

TEST(VRKFormats, NumericFields) {
  struct Row {
    const VRKOutputFormat* f;
    int32_t listIndent, defaultFontSize, headingLevelMax, nestListsInItems, plainImageText;
    bool linkMarkup, imageMarkup;
  };
  const Row rows[] = {
      {&VRKOutputFormatText, 3, 10, 4, 0, 0, false, false},
      {&VRKOutputFormatTextCompact, 3, 10, 4, 0, 0, false, false},
      {&VRKOutputFormatDebug, 3, 10, 4, 0, 1, true, true},
      {&VRKOutputFormatVRK, 0, 10, 6, 0, 0, true, true},
      {&VRKOutputFormatHTML, 2, 0, 4, 1, 1, true, true},
      {&VRKOutputFormatRTF, 0, 10, 4, 0, 0, true, false},
      {&VRKOutputFormatLaTeX, 2, 10, 4, 0, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f->docBegin);
    EXPECT_EQ(r.f->listIndent, r.listIndent);
    EXPECT_EQ(r.f->defaultFontSize, r.defaultFontSize);
    EXPECT_EQ(r.f->headingLevelMax, r.headingLevelMax);
    EXPECT_EQ(r.f->nestListsInItems, r.nestListsInItems);
    EXPECT_EQ(r.f->plainImageText, r.plainImageText);
    EXPECT_EQ(r.f->wrapWidth, 70);
    EXPECT_EQ(r.f->templateChar, '%');
    // A format counts as having link markup when linkMiddle is set; imageMiddle plays the same
    // part for images on the next line.
    EXPECT_EQ(r.f->linkMiddle != nullptr, r.linkMarkup);
    EXPECT_EQ(r.f->imageMiddle != nullptr, r.imageMarkup);
    EXPECT_EQ(r.f->dtEmpty != nullptr, r.f == &VRKOutputFormatDebug);
  }
}

// Runs an encoder over a whole text.
std::string Encode(VRKEncodeCharFn fn, const void* data, const std::string& text, Out* o = nullptr) {
  Out local;
  // A case that needs a small area or earlier output passes its own Out; otherwise a fresh one is
  // used and dropped.
  Out& out = o ? *o : local;
  // The header has no step because the encoder moves `i`, by one byte or by a whole UTF-8
  // sequence.
  for (int32_t i = 0; i < int32_t(text.size());) {
    const int32_t before = i;
    // Any nonzero answer ends the run. The "full:" prefix keeps output that was cut short from
    // being taken for a complete one.
    if (fn(text.data(), int32_t(text.size()), &i, &out.ctx, data) != 0) return "full:" + out.Text();
    EXPECT_GT(i, before);
  }
  return out.Text();
}

TEST(VRKEncoders, Escapes) {
  struct Case {
    const char* what;
    VRKEncodeCharFn fn;
    const void* data;
    std::string text;
    std::string want;
  };
  // RTF takes signed 16-bit numbers, so units above 32767 become negative: U+1F600 is the pair
  // 55357, 56832, written as -10179 and -8704. Some literals are split, as in "\x80" "b", because
  // the hex escape would otherwise swallow the following letter. In the VRK format a '~' between
  // doubled marks keeps them from reading as markup.
  const Case cases[] = {
      {"RTF e acute", encodeCharRTFFun, nullptr, "\xC3\xA9", "\\u233?"},
      {"RTF euro", encodeCharRTFFun, nullptr, "\xE2\x82\xAC", "\\u8364?"},
      {"RTF U+1F600", encodeCharRTFFun, nullptr, "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"RTF U+03E8", encodeCharRTFFun, nullptr, "\xCF\xA8", "\\u1000?"},
      {"RTF U+FFFF", encodeCharRTFFun, nullptr, "\xEF\xBF\xBF", "\\u-1?"},
      {"RTF braces", encodeCharRTFFun, nullptr, "{x}\\", "\\{x\\}\\\\"},
      {"RTF stray bytes", encodeCharRTFFun, nullptr, "a\x80" "b\xE2\x82" "c\xE2\x82", "abc"},
      {"RTF bad lead", encodeCharRTFFun, nullptr, "\xFF\xF8" "d", "d"},
      {"HTML", VRKEncodeCharFunDict, VRKXMLCharDict, "a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;"},
      {"HTML passes UTF-8", VRKEncodeCharFunDict, VRKXMLCharDict, "\xC3\xA9'", "\xC3\xA9'"},
      {"LaTeX", VRKEncodeCharFunDict, latexCharDict, "#^~\\|'`<>{}",
       "\\#$\\,\\hat{}\\,$$\\,\\tilde{}\\,$$\\backslash$$|$'{}`{}$<$$>$\\{\\}"},
      {"LaTeX leaves", VRKEncodeCharFunDict, latexCharDict, "$%&_", "$%&_"},
      {"VRK doubled", encodeCharFunVRK, nullptr, "a**b", "a*~*b"},
      {"VRK doubled marks", encodeCharFunVRK, nullptr, "x//__^^,,[[]]{{}}<<>>\\\\##",
       "x/~/_~_^~^,~,[~[]~]{~{}~}<~<>~>\\~\\#~#"},
      {"VRK line start", encodeCharFunVRK, nullptr, "*a", "~*a"},
      {"VRK tilde and bar", encodeCharFunVRK, nullptr, "a~b|c", "a~~b~|c"},
      {"VRK inside a line", encodeCharFunVRK, nullptr, "a-b:c;d=e#f*g", "a-b:c;d=e#f*g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encode(c.fn, c.data, c.text), c.want);
  }
  // Each line-start mark after a line end (and blanks), and at the start of the output.
  for (char mark : std::string("*#;:=-")) {
    SCOPED_TRACE(mark);
    Out o;
    // The blank and the tab after the line end must not hide that the mark is still the first
    // thing on its line.
    ASSERT_EQ(o.Add("x\n \t"), 1);
    EXPECT_EQ(Encode(encodeCharFunVRK, nullptr, std::string(1, mark), &o), std::string("x\n \t~") + mark);
    Out cr;
    ASSERT_EQ(VRKAddString("x\r", -1, 0, &cr.ctx), 1);
    EXPECT_EQ(Encode(encodeCharFunVRK, nullptr, std::string(1, mark), &cr), std::string("x\r~") + mark);
    EXPECT_EQ(Encode(encodeCharFunVRK, nullptr, std::string(" ") + mark), std::string(" ~") + mark);
  }

  // The RTF encoder counts a unit per byte it writes and leaves the column alone.
  Out o;
  EXPECT_EQ(Encode(encodeCharRTFFun, nullptr, "\xC3\xA9{", &o), "\\u233?\\{");
  EXPECT_EQ(o.ctx.outUTF16Len, 8);
  EXPECT_EQ(o.ctx.column, 0);
  Out url;
  const char target[] = "a{b}\xC3\xA9";
  EXPECT_EQ(encodeURLFunRTF(target, int32_t(std::strlen(target)), &url.ctx, nullptr), 0);
  EXPECT_EQ(url.Text(), "a\\{b\\}\\u233?");
}

// Output areas that fill up: the call fails, what was written stays, and the encoders do not advance.
TEST(VRKEncoders, FullOutputArea) {
  struct Case {
    const char* what;
    int32_t size;
    int32_t wrapIndent;
    const char* templ;
    int32_t want;
    const char* written;
  };
  // Room is checked before writing. A line feed with an indent of 2 needs 1 + 2 = 3 places: size 4
  // has 2 left after "ab" and fails, size 5 has 3 and passes. A number needs 12 free places even
  // if it turns out as one digit, and a repeat needs its full length at once, so the failing one
  // writes nothing.
  const Case cases[] = {
      {"bytes", 4, 0, "abcdef", 0, "abcd"},
      {"exactly full", 4, 0, "abcd", 1, "abcd"},
      {"line feed needs the indent's room", 4, 2, "ab\n", 0, "ab"},
      {"other bytes do not", 4, 2, "abc", 1, "abc"},
      {"line feed fits", 5, 2, "ab\n", 1, "ab\n"},
      {"number needs 12", 13, 0, "a%{1}", 1, "a1"},
      {"number needs 12, short", 12, 0, "a%{1}", 0, "a"},
      {"repeat needs n times m", 5, 0, "%%{6}-%%", 0, ""},
      {"repeat fits", 6, 0, "%%{6}-%%", 1, "------"},
      {"list nesting needs 8", 9, 0, "a%L ", 1, "a "},
      {"list nesting needs 8, short", 8, 0, "a%L ", 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Out o(c.size);
    o.ctx.wrapIndent = c.wrapIndent;
    EXPECT_EQ(o.Add(c.templ), c.want);
    EXPECT_EQ(o.Text(), c.written);
  }
  // RTF: a byte needs two places, one unit 9 more, a pair 18 more.
  struct RTFCase {
    int32_t size;
    const char* text;
    const char* want;
  };
  // The room asked for exceeds what is written: é needs 10 places for 6 bytes, and the surrogate
  // pair needs 19 for 17.
  const RTFCase rtf[] = {
      {2, "ab", "full:a"},
      {3, "ab", "ab"},
      {3, "{}", "full:\\{"},
      {5, "{}", "\\{\\}"},
      {9, "\xC3\xA9", "full:"},
      {10, "\xC3\xA9", "\\u233?"},
      {18, "\xF0\x9F\x98\x80", "full:"},
      {19, "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
  };
  for (const RTFCase& c : rtf) {
    SCOPED_TRACE(c.size);
    Out o(c.size);
    EXPECT_EQ(Encode(encodeCharRTFFun, nullptr, c.text, &o), c.want);
  }
  Out html(6);
  int32_t i = 1;
  EXPECT_EQ(VRKEncodeCharFunDict("a<", 2, &i, &html.ctx, VRKXMLCharDict), 0);
  EXPECT_EQ(i, 2);
  i = 1;
  // "&lt;" has used 4 of the 6 bytes, so the second entity stops after "&l". The index stays on
  // the '<', which lets a caller tell that the byte was not taken.
  EXPECT_EQ(VRKEncodeCharFunDict("a<", 2, &i, &html.ctx, VRKXMLCharDict), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(html.Text(), "&lt;&l");
}

// Word wrapping: fills `o` with text, sets the column as the parser would, and wraps.
TEST(VRKWrap, BreaksAtTheLastPermittedBlank) {
  // `column` is given apart from `text`, so a short text can pose as the end of a long line.
  struct Case {
    const char* what;
    const VRKOutputFormat* format;
    const char* eol;
    int32_t wrapIndent;
    std::string text;
    int32_t column;
    std::string want;
    int32_t wantColumn;
  };
  const std::string words = "aaaa bbbb cccc";
  const std::string letters(80, 'x');
  // The new column is the indent plus the bytes after the break: "cccc" alone gives 4, with an
  // indent of 3 it gives 7. RTF keeps the blank because its readers ignore line ends and would
  // join the words. The VRK format passes over a blank followed by a mark such as '*' or '|',
  // which would mean something else at a line start, and a blank in last place, whose next byte is
  // not known yet.
  const Case cases[] = {
      {"below the width", &VRKOutputFormatText, "\n", 0, words, 69, words, 69},
      {"last blank", &VRKOutputFormatText, "\n", 0, words, 70, "aaaa bbbb\ncccc", 4},
      {"tab", &VRKOutputFormatText, "\n", 0, "aa\tbb", 75, "aa\nbb", 2},
      {"indent", &VRKOutputFormatText, "\n", 3, words, 70, "aaaa bbbb\n   cccc", 7},
      {"two-byte line end", &VRKOutputFormatText, "\r\n", 0, words, 70, "aaaa bbbb\r\ncccc", 4},
      {"blank at the end", &VRKOutputFormatText, "\n", 0, "aaaa ", 70, "aaaa\n", 0},
      {"long word", &VRKOutputFormatText, "\n", 0, letters, 80, letters, 80},
      {"line end first", &VRKOutputFormatText, "\n", 0, "a b\n" + letters, 80, "a b\n" + letters, 80},
      {"not in the indent of a break", &VRKOutputFormatText, "\n", 3, "a\n   " + letters, 83, "a\n   " + letters, 83},
      {"not in leading blanks", &VRKOutputFormatText, "\n", 0, " \t" + letters, 82, " \t" + letters, 82},
      {"RTF not in leading blanks", &VRKOutputFormatRTF, "\n", 0, "a\n " + letters, 81, "a\n " + letters, 81},
      {"no wrapping without a format", nullptr, "\n", 0, words, 90, words, 90},
      {"RTF keeps the blank", &VRKOutputFormatRTF, "\n", 0, words, 70, "aaaa bbbb \ncccc", 4},
      {"VRK skips a blank before markup", &VRKOutputFormatVRK, "\n", 0, "aaaa bbbb *cc", 70, "aaaa\nbbbb *cc", 8},
      {"VRK blank before a bar", &VRKOutputFormatVRK, "\n", 0, "a |b", 70, "a |b", 70},
      {"VRK last byte blank", &VRKOutputFormatVRK, "\n", 0, "a b ", 70, "a\nb ", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Out o(256, c.format);
    o.ctx.eol = c.eol;
    o.ctx.wrapIndent = c.wrapIndent;
    ASSERT_EQ(VRKAddString(c.text.data(), int32_t(c.text.size()), 0, &o.ctx), 1);
    // Replaces the column that VRKAddString has just counted.
    o.ctx.column = c.column;
    const int32_t units = o.ctx.outUTF16Len;
    EXPECT_EQ(checkWordwrap(&o.ctx, c.format), 0);
    EXPECT_EQ(o.Text(), c.want);
    EXPECT_EQ(o.ctx.column, c.wantColumn);
    // The texts are ASCII, so units must grow by as much as bytes do: 0 when a line feed replaces
    // the blank, 1 for CR LF, 3 for an indent of 3.
    EXPECT_EQ(o.ctx.outUTF16Len - units, int32_t(c.want.size() - c.text.size()));
  }
  // Table rows of the VRK format never wrap.
  Out table(256, &VRKOutputFormatVRK);
  table.ctx.listStack[0] = kVRKBulleted;
  table.ctx.listStack[1] = kVRKTableCell;
  table.ctx.listDepth = 2;
  ASSERT_EQ(table.Add("|a b c"), 1);
  // Well past the wrap width of 70 and with blanks to break at, so the table cell is what holds
  // the break back.
  table.ctx.column = 80;
  EXPECT_EQ(checkWordwrap(&table.ctx, &VRKOutputFormatVRK), 0);
  EXPECT_EQ(table.Text(), "|a b c");
  // No room for the inserted bytes: 1, the output as it was.
  Out full(14);
  // One blank would become a line feed and two blanks, which makes 16 bytes in an area of 14.
  full.ctx.wrapIndent = 2;
  ASSERT_EQ(full.Add("aaaa bbbb cccc"), 1);
  full.ctx.column = 70;
  EXPECT_EQ(checkWordwrap(&full.ctx, &VRKOutputFormatText), 1);
  EXPECT_EQ(full.Text(), "aaaa bbbb cccc");
}

}  // namespace
