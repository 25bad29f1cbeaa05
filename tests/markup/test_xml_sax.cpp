// The SAX parser's events, positions and codes: a table of inputs, each fed whole, a few units per read and
// (unless marked) through the UTF-8 reader, which must all give the same events; then the set-up, restart,
// callback-refusal, reader and attribute-list functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup/xml_sax.h"
#include "markup/sax_recorder.h"

namespace {

using saxtest::Feed;
using saxtest::Options;
using Events = std::vector<std::string>;

const XMLSAXEntity kLtTable[] = {{"&lt;", "LT"}, {"&ee;", "e"}, {"&long;", "ABCDEFGHIJ"}, {nullptr, nullptr}};

Options Html() {
  Options o;
  o.html = true;
  return o;
}
Options NoTrim() {
  Options o;
  o.trim = false;
  return o;
}
Options Buffer(int32_t units) {
  Options o;
  o.bufferUnits = units;
  return o;
}
Options WithTable() {
  Options o;
  o.entities = kLtTable;
  return o;
}
Options Opt(bool html, int32_t units, const XMLSAXEntity* table = nullptr) {
  Options o;
  o.html = html;
  o.bufferUnits = units;
  o.entities = table;
  return o;
}
Options DocumentEvents() {
  Options o;
  o.documentEvents = true;
  return o;
}

struct Case {
  const char* what;
  std::u16string text;
  Options options;
  Events events;
  int32_t code;
  bool wholeOnly = false;  // the result depends on where reads end (malformed input)
};

const Case kCases[] = {
    {"empty input", u"", DocumentEvents(), {"start", "end@0:1:0:0"}, 0},
    {"self-closing with quoted attributes", u"<a x='1' y=\"2\"/>", {},
     {"S a x=1 y=2 /@0:1:0:0", "E a /@0:1:0:0"}, 0},
    {"element prefix dropped, attribute prefix kept", u"<svg:rect svg:width=\"3\"/>", {},
     {"S rect svg:width=3 /@0:1:0:0", "E rect /@0:1:0:0"}, 0},
    {"trimmed white space after tags", u"<a>\n  <b/>\n</a>", {},
     {"S a@0:1:0:0", "S b /@1:2:6:6", "E b /@1:2:6:6", "E a@0:3:11:11"}, 0},
    {"white space kept without trimming", u"<a>\n  <b/>\n</a>", NoTrim(),
     {"S a@0:1:0:0", "T \\n  @1:1:3:3", "S b /@1:2:6:6", "E b /@1:2:6:6", "T \\n@1:2:10:10", "E a@0:3:11:11"}, 0},
    {"white space before the first tag (trim)", u" <a/>", {},
     {"T  @0:1:0:0", "S a /@0:1:1:1", "E a /@0:1:1:1"}, 0},
    {"white space before the first tag (no trim)", u" <a/>", NoTrim(),
     {"T  @0:1:0:0", "S a /@0:1:1:1", "E a /@0:1:1:1"}, 0},
    {"CR LF counts one line, lone CR and LF one each", u"<a>\r\n<b/>\r<c/>\n<d/></a>", {},
     {"S a@0:1:0:0", "S b /@1:2:5:5", "E b /@1:2:5:5", "S c /@1:3:10:10", "E c /@1:3:10:10", "S d /@1:4:15:15",
      "E d /@1:4:15:15", "E a@0:4:19:19"},
     0},
    {"named, hexadecimal and decimal references", u"<p>a &lt; b&#x263A;&#128512;</p>", {},
     {"S p@0:1:0:0", "T a < b{263A}{D83D}{DE00}@1:1:3:3", "E p@0:1:28:28"}, 0},
    {"all standard entities", u"<p>&lt;&amp;&gt;&quot;&apos;</p>", {},
     {"S p@0:1:0:0", "T <&>\"'@1:1:3:3", "E p@0:1:28:28"}, 0},
    {"references in attribute values", u"<p a=\"&amp;x&#65;\" b='&quot;'/>", {},
     {"S p a=&xA b=\" /@0:1:0:0", "E p /@0:1:0:0"}, 0},
    {"line breaks inside a tag count", u"<a\n x='1'\r\n y='2'>t</a>", {},
     {"S a x=1 y=2@0:1:0:0", "T t@1:3:18:18", "E a@0:3:19:19"}, 0},
    {"line breaks in text count after the run", u"<a>x\ny\r\nz</a><b/>", {},
     {"S a@0:1:0:0", "T x\\ny\\r\\nz@1:1:3:3", "E a@0:3:9:9", "S b /@0:3:13:13", "E b /@0:3:13:13"}, 0},
    {"non-ASCII text moves the UTF-8 offset further", u"<a>\u00E9\u263A\U0001F600</a><b/>", {},
     {"S a@0:1:0:0", "T {00E9}{263A}{D83D}{DE00}@1:1:3:3", "E a@0:1:7:12", "S b /@0:1:11:16", "E b /@0:1:11:16"}, 0},
    {"CDATA verbatim, markers dropped", u"<a><![CDATA[x<&]]>y</a>", {},
     {"S a@0:1:0:0", "T x<&y@1:1:3:3", "E a@0:1:19:19"}, 0},
    {"comments, processing instructions and declarations are skipped",
     u"<?xml version='1.0'?>\n<!DOCTYPE a>\n<!-- c -->\n<a><?pi x?>t<!--c--></a>", {},
     {"S a@0:4:46:46", "T t@1:4:57:57", "E a@0:4:66:66"}, 0},
    {"comment with -- in XML", u"<a><!-- a -- b --></a>", {}, {"S a@0:1:0:0"}, 19},
    {"comment with -- in HTML", u"<a><!-- a -- b --></a>", Html(), {"S a@0:1:0:0", "E a@0:1:18:18"}, 0},
    {"end tag with an attribute in XML", u"<a></a x=\"1\">", {}, {"S a@0:1:0:0"}, 15},
    {"end tag with an attribute in HTML", u"<a></a x=\"1\">", Html(), {"S a@0:1:0:0", "E a@0:1:3:3"}, 0},
    {"HTML upper case and a bare attribute", u"<INPUT Checked>", Html(), {"S input checked=checked@0:1:0:0"}, 0},
    {"HTML unquoted value", u"<a href=x.html>", Html(), {"S a href=x.html@0:1:0:0"}, 0},
    {"HTML stray units between attributes", u"<a \u00A0 \"junk\" x=1>t</a>", Html(),
     {"S a@0:1:0:0", "T t@1:1:16:17", "E a@0:1:17:18"}, 0},
    {"HTML script text undecoded", u"<script>if (a<b) x();</script>", Html(),
     {"S script@0:1:0:0", "T if (a<b) x();@1:1:8:8", "E script@0:1:21:21"}, 0},
    {"HTML script with a reference and an upper-case end tag", u"<SCRIPT>a&amp;b</Script >", Html(),
     {"S script@0:1:0:0", "T a&amp;b@1:1:8:8", "E script@0:1:15:15"}, 0},
    {"HTML stray < in text", u"<p>a < b<br></p>", Html(),
     {"S p@0:1:0:0", "T a < b@1:1:3:3", "S br@1:1:8:8", "E p@1:1:12:12"}, 0},
    {"HTML comment inside text ends the run", u"<p>a<!-- c -->b</p>", Html(),
     {"S p@0:1:0:0", "T a@1:1:3:3", "T b@1:1:14:14", "E p@0:1:15:15"}, 0},
    {"unknown entity in XML", u"<a>&foo;</a>", {}, {"S a@0:1:0:0"}, 21},
    {"unknown entity in HTML is text", u"<a>&foo; &</a>", Html(), {"S a@0:1:0:0", "T &foo; &@1:1:3:3", "E a@0:1:10:10"},
     0},
    {"hexadecimal reference with G", u"<a>&#xG;</a>", {}, {"S a@0:1:0:0"}, 22},
    {"reference interrupted by a space", u"<a>&a b;</a>", {}, {"S a@0:1:0:0"}, 23},
    {"reference cut by the end of the input", u"<a>x&am", {}, {"S a@0:1:0:0"}, 24},
    {"caller entity replaces the standard one", u"<a>&lt;&gt;&ee;</a>", WithTable(),
     {"S a@0:1:0:0", "T LT>e@1:1:3:3", "E a@0:1:15:15"}, 0},
    {"caller entity longer than its reference", u"<a>&long;&long;x</a>", WithTable(),
     {"S a@0:1:0:0", "T ABCDEFGHIJABCDEFGHIJx@1:1:3:3", "E a@0:1:16:16"}, 0},
    {"reference to NUL refused", u"<a>&#0;</a>", {}, {"S a@0:1:0:0"}, 22},
    {"reference to NUL in an attribute refused", u"<a x=\"a&#x0;b\"/>", {}, {}, 22},
    {"empty reference refused", u"<a>&#;</a>", {}, {"S a@0:1:0:0"}, 22},
    {"reference beyond U+10FFFF refused", u"<a>&#x110000;</a>", {}, {"S a@0:1:0:0"}, 22},
    {"decimal reference overflowing 32 bits refused", u"<a>&#4294967361;</a>", {}, {"S a@0:1:0:0"}, 22},
    {"reference to a surrogate gives nothing", u"<a>x&#xD800;y</a>", {},
     {"S a@0:1:0:0", "T xy@1:1:3:3", "E a@0:1:13:13"}, 0},
    {"run longer than the text half", u"<a>0123456789abcdef</a>", Buffer(16), {"S a@0:1:0:0"}, 9},
    {"tag longer than the text half", u"<abcdefghijkl/>", Buffer(16), {}, 26},
    {"attributes longer than their storage", u"<a abcdef>", Opt(true, 20), {}, 10},
    {"attributes that just fit", u"<a abc>", Opt(true, 20), {"S a abc=abc@0:1:0:0"}, 0},
    {"expanded value longer than the storage", u"<a x='&long;&long;'/>", Opt(false, 44, kLtTable), {}, 10},
    {"expanded value that fits", u"<a x='&long;'/>", Opt(false, 32, kLtTable),
     {"S a x=ABCDEFGHIJ /@0:1:0:0", "E a /@0:1:0:0"}, 0},
    {"tag cut after its /", u"<a/", {}, {}, 13},
    {"tag cut inside its name", u"<ab", {}, {}, 13},
    {"tag cut inside an attribute value", u"<a x='1", {}, {}, 13},
    {"unterminated comment", u"<!-- x", {}, {}, 26},
    {"unterminated CDATA", u"<a><![CDATA[x", {}, {"S a@0:1:0:0"}, 14},
    {"root start tag last", u"<root>", DocumentEvents(), {"start", "S root@0:1:0:0", "end@1:1:6:6"}, 0},
    {"names beyond ASCII, attribute name starting with a colon", u"<\u00E9l \u00E0='1' :b='2'>x</\u00E9l>", {},
     {"S {00E9}l {00E0}=1 :b=2@0:1:0:0", "T x@1:1:17:19", "E {00E9}l@0:1:18:20"}, 0},
    {"text before a tag with a name beyond ASCII", u"<a>x<\u4E2D/></a>", {},
     {"S a@0:1:0:0", "T x@1:1:3:3", "S {4E2D} /@1:1:4:4", "E {4E2D} /@1:1:4:4", "E a@0:1:8:10"}, 0},
    {"bad tag start in XML", u"<a><1/></a>", {}, {"S a@0:1:0:0"}, 15},
    {"bad tag start in HTML is text", u"<a><1/></a>", Html(), {"S a@0:1:0:0", "T <1/>@1:1:3:3", "E a@0:1:7:7"}, 0},
    {"empty name after a prefix", u"<a:/>", {}, {}, 15},
    {"bad attribute name", u"<a 1='x'/>", {}, {}, 16},
    {"a 0 unit in an attribute value", std::u16string(u"<a x='b\0c' y='1'/>", 18), {}, {}, 15},
    {"a 0 unit in an unquoted value in HTML", std::u16string(u"<a x=b\0c y=1>", 14), Html(), {}, 15},
    {"attribute without value", u"<a x/>", {}, {}, 17},
    {"unquoted value in XML", u"<a x=1/>", {}, {}, 17},
    {"self-closing end tag", u"<a></a/>", {}, {"S a@0:1:0:0"}, 15},
    {"unbalanced end tags are accepted", u"</a></b>", {}, {"E a@-1:1:0:0", "E b@-2:1:4:4"}, 0},
    {"U+1F600 alone", u"\U0001F600", DocumentEvents(), {"start", "T {D83D}{DE00}@0:1:0:0", "end@0:1:2:4"}, 0},
    {"XML: < and a space in text is taken as text by the next call", u"<r>a < b</r>", {},
     {"S r@0:1:0:0", "T a < b@1:1:3:3", "E r@0:1:8:8"}, 0},
    {"internal subset: no expansion",
     u"<!DOCTYPE l [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&c;&c;\"><!ENTITY c \"x\">]><l>&a;</l>", {},
     {"T ]>@0:1:68:68", "S l@0:1:70:70"}, 21},
    {"external entity: no file access", u"<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><x>&xxe;</x>", {},
     {"S x@0:1:40:40"}, 21},
};

TEST(XMLSAX, EdgeTable) {
  for (const Case& c : kCases) {
    for (Feed feed : {Feed::kWhole, Feed::kChunked, Feed::kUTF8}) {
      if (c.wholeOnly && feed != Feed::kWhole) continue;
      const char* how = feed == Feed::kWhole ? "whole" : feed == Feed::kChunked ? "chunked" : "UTF-8";
      SCOPED_TRACE(std::string(c.what) + " (" + how + ")");
      const saxtest::Result r = saxtest::Run(c.text, feed, c.options);
      EXPECT_EQ(r.events, c.events);
      EXPECT_EQ(r.code, c.code) << XMLSAXErrorStr(nullptr, r.code, nullptr);
    }
  }
}

TEST(XMLSAX, FinalCounters) {
  // The root start tag last: depth stays 1. Trimmed text: line 3 at the end.
  EXPECT_EQ(saxtest::Run(u"<root>", Feed::kChunked).parser.depth, 1);
  const saxtest::Result r = saxtest::Run(u"<a>\n  <b/>\n</a>", Feed::kChunked);
  EXPECT_EQ(r.parser.line, 3);
  EXPECT_EQ(r.parser.depth, 0);
  // U+1F600 alone: 2 UTF-16 units, 4 UTF-8 bytes.
  const saxtest::Result e = saxtest::Run(u"\U0001F600", Feed::kWhole);
  EXPECT_EQ(XMLSAXCurrentOffset(&e.parser), 2);
  EXPECT_EQ(XMLSAXCurrentUTF8Offset(&e.parser), 4);
}

// One parser over a 16-bit string with the recorder installed.
struct Fixture {
  std::u16string text;
  XMLSAXWStringSource source{};
  std::vector<uint16_t> buffer;
  Events events;
  saxtest::Recorder rec;
  XMLSAXParser p{};

  explicit Fixture(std::u16string t, Options opt = {}) : text(std::move(t)) {
    source = {reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0};
    rec.events = &events;
    saxtest::Prepare(&p, &rec, buffer, opt);
    XMLSAXSetReadCB(&p, XMLSAXReadFromWString);
    XMLSAXSetReadClient(&p, &source);
  }
};

TEST(XMLSAX, EndedDocumentAnswers27UntilReset) {
  Fixture f(u"<a/>");
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 0);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 27);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 27);
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 0);  // already ended
  XMLSAXResetParser(&f.p);
  f.source.position = 0;
  f.events.clear();
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 0);
  EXPECT_EQ(f.events, (Events{"S a /@0:1:0:0", "E a /@0:1:0:0"}));
}

TEST(XMLSAX, MissingReaderOrBuffer) {
  XMLSAXParser p;
  XMLSAXInit(&p);
  EXPECT_EQ(XMLSAXParseNext(&p, nullptr), 7);
  XMLSAXSetReadCB(&p, XMLSAXReadFromWString);
  EXPECT_EQ(XMLSAXParseNext(&p, nullptr), 8);
  EXPECT_STREQ(XMLSAXErrorStr(nullptr, 7, nullptr), "No read callback");
  EXPECT_STREQ(XMLSAXErrorStr(nullptr, 8, nullptr), "No buffer");
}

TEST(XMLSAX, TinyBufferStallsInsteadOfLooping) {
  // A text half of no units can hold nothing: the call reports the stall rather than answering 0 for ever.
  Fixture f(u"<a/>", Buffer(1));
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 26);
}

TEST(XMLSAX, ErrorTexts) {
  const std::pair<int32_t, const char*> texts[] = {
      {1, "Parsing interrupted"}, {9, "Not enough memory for text"}, {13, "Incomplete XML tag"},
      {19, "Malformed XML comment"}, {21, "Unknown XML entity"}, {24, "End of file"}, {26, "Read stall"},
      {27, "End of XML document"}, {31, ""}, {32, "Unsupported XML feature"}, {0, ""}, {33, ""}, {-1, ""}};
  for (auto [code, text] : texts) EXPECT_STREQ(XMLSAXErrorStr(nullptr, code, nullptr), text) << code;
  Fixture f(u"<a>\n<b>&bad;</b></a>");
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 21);
  int32_t line = 0;
  EXPECT_STREQ(XMLSAXErrorStr(&f.p, 21, &line), "Unknown XML entity");
  EXPECT_EQ(line, 2);
  f.p.errorText = "custom";
  EXPECT_STREQ(XMLSAXErrorStr(&f.p, 21, nullptr), "custom");
}

TEST(XMLSAX, ErrorLeavesTheConstructUnconsumed) {
  // The failing reference is met again by every later call; nothing before it is lost or counted twice.
  Fixture f(u"<a>x&#0;</a>");
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 22);
  const int32_t offset = f.p.offset, filled = f.p.filled;
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 22);
  EXPECT_EQ(f.p.offset, offset);
  EXPECT_EQ(f.p.filled, filled);
  EXPECT_EQ(f.p.decodedLength, 1);
}

// Refuses the `which`-th event (counting every event callback from 1) once, then accepts everything.
struct Refuser {
  saxtest::Recorder rec;
  int32_t calls = 0;
  int32_t which = 0;
  bool Decide() { return ++calls != which; }
  static bool StartDocument(void* c) {
    auto* r = static_cast<Refuser*>(c);
    return r->Decide() && saxtest::Recorder::StartDocument(&r->rec);
  }
  static bool EndDocument(void* c) {
    auto* r = static_cast<Refuser*>(c);
    return r->Decide() && saxtest::Recorder::EndDocument(&r->rec);
  }
  static bool StartElement(const uint16_t* n, int32_t len, const uint16_t* a, uint8_t s, void* c) {
    auto* r = static_cast<Refuser*>(c);
    return r->Decide() && saxtest::Recorder::StartElement(n, len, a, s, &r->rec);
  }
  static bool EndElement(const uint16_t* n, int32_t len, uint8_t s, void* c) {
    auto* r = static_cast<Refuser*>(c);
    return r->Decide() && saxtest::Recorder::EndElement(n, len, s, &r->rec);
  }
  static bool Characters(const uint16_t* t, int32_t len, void* c) {
    auto* r = static_cast<Refuser*>(c);
    return r->Decide() && saxtest::Recorder::Characters(t, len, &r->rec);
  }
};

TEST(XMLSAX, RefusedEventIsDeliveredAgain) {
  // Events: start, S a, T x&y, S b /, E b /, E a, end. Refusing each in turn gives its code, and going on
  // delivers the same event again at the same position: the record is the same as without the refusal.
  const std::u16string text = u"<a>x&amp;y<b/></a>";
  const int32_t codes[] = {2, 4, 6, 4, 5, 5, 3};
  Events expected;
  {
    Fixture f(text, DocumentEvents());
    ASSERT_EQ(XMLSAXParse(&f.p, nullptr), 0);
    expected = f.events;
  }
  for (int32_t which = 1; which <= 7; ++which) {
    SCOPED_TRACE(which);
    Fixture f(text, DocumentEvents());
    Refuser refuser;
    refuser.rec = f.rec;
    refuser.which = which;
    XMLSAXSetStartDocumentCB(&f.p, Refuser::StartDocument);
    XMLSAXSetEndDocumentCB(&f.p, Refuser::EndDocument);
    XMLSAXSetStartElementCB(&f.p, Refuser::StartElement);
    XMLSAXSetEndElementCB(&f.p, Refuser::EndElement);
    XMLSAXSetCharacatersCB(&f.p, Refuser::Characters);
    XMLSAXSetParserClient(&f.p, &refuser);
    EXPECT_EQ(XMLSAXParse(&f.p, nullptr), codes[which - 1]);
    EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 0);
    Events got = f.events;
    // A self-closing tag refused at its end event delivers its start event a second time.
    if (which == 5) {
      ASSERT_EQ(got.size(), expected.size() + 1);
      EXPECT_EQ(got[3], got[4]);
      got.erase(got.begin() + 4);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.p.depth, 0);
  }
}

TEST(XMLSAX, RestartAtRecordedPosition) {
  // Record the position of <c>, restart there with the source moved to it: the same events follow.
  const std::u16string text = u"<a>\n<b>\u00E9</b>\n<c x='1'>t</c></a>";
  Fixture whole(text);
  ASSERT_EQ(XMLSAXParse(&whole.p, nullptr), 0);
  // "S c x=1@1:3:13:14" is the fifth event.
  ASSERT_EQ(whole.events.at(4), "S c x=1@1:3:13:14");
  Fixture again(text);
  XMLSAXSetParserState(&again.p, 13, 14, 1, 3);
  again.source.position = 13;
  ASSERT_EQ(XMLSAXParse(&again.p, nullptr), 0);
  EXPECT_EQ(again.events, Events(whole.events.begin() + 4, whole.events.end()));
}

TEST(XMLSAX, BufferMovedBetweenCalls) {
  // The buffer is copied elsewhere between any two calls: parsing goes on in the copy as if nothing happened.
  const std::u16string text = u"<a x='1'>one &amp; two<b/>three</a>";
  Fixture plain(text, Buffer(64));
  ASSERT_EQ(XMLSAXParse(&plain.p, nullptr), 0);
  Fixture moved(text, Buffer(64));
  saxtest::ChunkSource chunks{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0, 0};
  XMLSAXSetReadCB(&moved.p, saxtest::ReadChunk);
  XMLSAXSetReadClient(&moved.p, &chunks);
  std::vector<uint16_t> other(64);
  int32_t code = 0;
  while (moved.p.state <= 2 && code == 0) {
    std::vector<uint16_t>& to = moved.p.buffer == moved.buffer.data() ? other : moved.buffer;
    std::memcpy(to.data(), moved.p.buffer, 64 * 2);
    std::memset(moved.p.buffer, 0xEE, 64 * 2);
    XMLSAXUpdateBufferAddress(&moved.p, to.data());
    code = XMLSAXParseNext(&moved.p, nullptr);
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(moved.events, plain.events);
}

TEST(XMLSAX, BudgetLimitsWhatIsRead) {
  // A budget of 4 units ends the input after "<a/>"; no read is tried once it is spent.
  const std::u16string text = u"<a/><b/>";
  Fixture f(text);
  int32_t budget = 4;
  EXPECT_EQ(XMLSAXParse(&f.p, &budget), 0);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(f.events, (Events{"S a /@0:1:0:0", "E a /@0:1:0:0"}));
  EXPECT_EQ(f.source.position, 4);
}

TEST(XMLSAX, HeldRunThenMarkupInTheNextRead) {
  // Step by step: the run reaching the end of the buffered input is held (decoded), the next read starts
  // with a tag, and the run is delivered alone before the tag is read.
  Fixture f(u"ab&amp;c<d/>");
  saxtest::ChunkSource src{reinterpret_cast<const uint16_t*>(f.text.data()), 8, 0, 2};  // reads of 3, 1, 2, 3, 1, 2
  XMLSAXSetReadCB(&f.p, saxtest::ReadChunk);
  XMLSAXSetReadClient(&f.p, &src);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // start of the document
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // "ab&": "ab" decoded, "&" held raw
  EXPECT_EQ(f.p.decodedLength, 2);
  EXPECT_EQ(f.p.filled, 3);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // "a"
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // "mp"
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // ";c": the reference is decoded, the run goes on
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.p.decodedLength, 4);
  src.nUnits = 12;
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // "<": held, what follows decides what it is
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // "d/": the run is delivered alone
  EXPECT_EQ(f.events, (Events{"T ab&c@0:1:0:0"}));
  EXPECT_EQ(f.p.offset, 8);
  EXPECT_EQ(XMLSAXParse(&f.p, nullptr), 0);
  EXPECT_EQ(f.events, (Events{"T ab&c@0:1:0:0", "S d /@0:1:8:8", "E d /@0:1:8:8"}));
}

TEST(XMLSAX, LessThanSpaceWaitsThenIsText) {
  // XML mode: "<" followed by a space ends the decoded part and the call waits; the next call, finding that
  // "<" first, takes it as text.
  Fixture f(u"a < b<c/>");
  ASSERT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // start
  ASSERT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // reads all, decodes "a ", stops at "< "
  EXPECT_EQ(f.p.decodedLength, 2);
  EXPECT_TRUE(f.events.empty());
  ASSERT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);  // the "<" is text; the run is delivered at "<c"
  EXPECT_EQ(f.events, (Events{"T a < b@0:1:0:0"}));
}

// The UTF-8 reader and decoder on raw bytes.
saxtest::Result RunBytes(const std::string& bytes, Options opt = {}) {
  saxtest::Result result;
  std::vector<uint16_t> buffer;
  saxtest::Recorder rec;
  rec.events = &result.events;
  saxtest::Prepare(&result.parser, &rec, buffer, opt);
  XMLSAXUTF8Source src{reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0};
  XMLSAXSetReadCB(&result.parser, XMLSAXReadFromUTF8);
  XMLSAXSetReadClient(&result.parser, &src);
  result.code = XMLSAXParse(&result.parser, nullptr);
  result.parser.buffer = result.parser.attrStorage = nullptr;
  result.parser.readClient = result.parser.client = nullptr;
  return result;
}

TEST(XMLSAX, UTF8InvalidBytesAreSkipped) {
  const std::pair<std::string, Events> cases[] = {
      {"a\xFF" "b", {"T ab@0:1:0:0"}},
      {"\xFF\xFE" "ab", {"T ab@0:1:0:0"}},
      {"a\xC0\xBC" "b", {"T ab@0:1:0:0"}},           // an overlong "<" is no markup
      {"a\xE0\x80\xBC" "b", {"T ab@0:1:0:0"}},       // nor a three-byte one
      {"a\xF0\x80\x80\xA6" "b", {"T ab@0:1:0:0"}},   // an overlong "&"
      {"a\xF4\x90\x80\x80" "b", {"T ab@0:1:0:0"}},   // beyond U+10FFFF
      {"a\xE2\x98" "b", {"T ab@0:1:0:0"}},           // a cut sequence
      {"\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80", {"T {00E9}{263A}{D83D}{DE00}@0:1:0:0"}},
      {"a\xC0\xBC" "b/>", {"T ab/>@0:1:0:0"}},
  };
  for (const auto& [bytes, events] : cases) {
    const saxtest::Result r = RunBytes(bytes);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.events, events);
  }
}

TEST(XMLSAX, DecodeUTF8) {
  struct Row {
    const char* bytes;
    int32_t nBytes;
    int32_t units;
    uint16_t out0, out1;
    int32_t position;
  };
  const Row rows[] = {
      {"A", 1, 1, 'A', 0, 1},
      {"\xC3\xA9", 2, 1, 0xE9, 0, 2},
      {"\xE2\x82\xAC", 3, 1, 0x20AC, 0, 3},
      {"\xF0\x9F\x98\x80", 4, 2, 0xD83D, 0xDE00, 4},
      {"\xF4\x8F\xBF\xBF", 4, 2, 0xDBFF, 0xDFFF, 4},  // U+10FFFF
      {"\xC1\xBF", 2, 0, 0, 0, 1},                    // overlong
      {"\xE0\x9F\xBF", 3, 0, 0, 0, 1},                // overlong
      {"\xF0\x8F\xBF\xBF", 4, 0, 0, 0, 1},            // overlong
      {"\xF4\x90\x80\x80", 4, 0, 0, 0, 1},            // beyond U+10FFFF
      {"\x80", 1, 0, 0, 0, 1},                        // a lone continuation byte
      {"\xC3", 1, 0, 0, 0, 1},                        // cut by the length
      {"\xC3\xA9", 1, 0, 0, 0, 1},                    // cut by the length though the byte is there
      {"\xE2\x82", -1, 0, 0, 0, 1},                   // cut by the NUL
      {"", -1, 0, 0, 0, 0},                           // the end: nothing moves
      {"A", 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    int32_t pos = 0;
    uint16_t out[2] = {0xAAAA, 0xAAAA};
    EXPECT_EQ(XMLSAXDecodeUTF8(reinterpret_cast<const uint8_t*>(r.bytes), r.nBytes, &pos, out), r.units) << r.bytes;
    EXPECT_EQ(out[0], r.out0) << r.bytes;
    if (r.units == 2) {
      EXPECT_EQ(out[1], r.out1) << r.bytes;
    }
    EXPECT_EQ(pos, r.position) << r.bytes;
  }
}

TEST(XMLSAX, ReadersKeepPairsWholeAndReportTheEndOnlyAtTheEnd) {
  const std::string bytes = "ab\xF0\x9F\x98\x80";
  XMLSAXUTF8Source src{reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0};
  uint16_t dest[4];
  int32_t count = -1;
  EXPECT_EQ(XMLSAXReadFromUTF8(dest, 3, &count, nullptr, &src), 0);  // the pair does not fit after "ab"
  EXPECT_EQ(count, 2);
  EXPECT_EQ(XMLSAXReadFromUTF8(dest, 1, &count, nullptr, &src), 0);  // still no room: nothing, not the end
  EXPECT_EQ(count, 0);
  int32_t budget = 10;
  EXPECT_EQ(XMLSAXReadFromUTF8(dest, 4, &count, &budget, &src), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(budget, 8);
  EXPECT_EQ(dest[0], 0xD83D);
  EXPECT_EQ(XMLSAXReadFromUTF8(dest, 4, &count, nullptr, &src), 24);
  EXPECT_EQ(count, 0);

  const std::u16string text = u"abcdef";
  XMLSAXWStringSource w{reinterpret_cast<const uint16_t*>(text.data()), 6, 0};
  budget = 2;
  EXPECT_EQ(XMLSAXReadFromWString(dest, 4, &count, &budget, &w), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(XMLSAXReadFromWString(dest, 4, &count, nullptr, &w), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(dest[3], 'f');
  count = 99;
  EXPECT_EQ(XMLSAXReadFromWString(dest, 4, &count, nullptr, &w), 24);
  EXPECT_EQ(count, 99);  // left untouched at the end
}

TEST(XMLSAX, AttributeLists) {
  // Captured from a start tag whose first attribute has an empty value.
  struct Capture {
    std::vector<uint16_t> list;
    static bool Start(const uint16_t*, int32_t, const uint16_t* attrs, uint8_t, void* c) {
      auto* self = static_cast<Capture*>(c);
      const uint16_t* end = attrs;
      while (*end) {
        XMLSAXSkipAttr(&end);
        XMLSAXSkipAttr(&end);
      }
      self->list.assign(attrs, end + 1);
      return true;
    }
  } capture;
  Fixture f(u"<a x='' svg:y=\"2\" z='3'/>");
  XMLSAXSetStartElementCB(&f.p, Capture::Start);
  XMLSAXSetEndElementCB(&f.p, nullptr);
  XMLSAXSetStartDocumentCB(&f.p, nullptr);
  XMLSAXSetEndDocumentCB(&f.p, nullptr);
  XMLSAXSetParserClient(&f.p, &capture);
  ASSERT_EQ(XMLSAXParse(&f.p, nullptr), 0);
  const uint16_t* list = capture.list.data();
  EXPECT_EQ(XMLSAXGetAttrCount(list), 3);
  EXPECT_EQ(XMLSAXGetAttrCount(nullptr), 0);
  const uint16_t* x = XMLSAXGetAttr(list, "x", false);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(XMLSAXAttrLength(x), 0);
  EXPECT_EQ(XMLSAXGetAttr(list, "y", false), nullptr);
  const uint16_t* y = XMLSAXGetAttr(list, "y", true);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(saxtest::Show(y, XMLSAXAttrLength(y)), "2");
  EXPECT_EQ(XMLSAXGetAttr(list, "svg:y", false), y);
  EXPECT_EQ(XMLSAXGetAttr(list, "svg", false), nullptr);
  const uint16_t z[] = {'z'};
  const uint16_t* zv = XMLSAXGetAttrW(list, z, 1, false);
  ASSERT_NE(zv, nullptr);
  EXPECT_EQ(zv[0], '3');
  const uint16_t sy[] = {'s', 'v', 'g', ':', 'y'};
  EXPECT_EQ(XMLSAXGetAttrW(list, sy, 5, false), y);
  EXPECT_EQ(XMLSAXGetAttrW(list, sy, 4, false), nullptr);  // a prefix of the name is no match
  EXPECT_EQ(XMLSAXGetAttrW(list, sy + 4, 1, true), y);
  EXPECT_EQ(XMLSAXAttrLength(nullptr), 0);
  const uint16_t eacute[] = {0xE9, 0};
  EXPECT_FALSE(XMLSAXAttrEq(eacute, "\xE9", false));  // bytes compare as signed values
  EXPECT_TRUE(XMLSAXAttrEq(list, "x", false));
}

TEST(XMLSAX, SetUpAndStandardTable) {
  XMLSAXParser p;
  std::memset(static_cast<void*>(&p), 0x5A, sizeof p);
  XMLSAXInit(&p);
  EXPECT_EQ(p.trimWhiteSpace, 1);
  EXPECT_EQ(p.htmlMode, 0);
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.state, 0);
  EXPECT_EQ(p.read, nullptr);
  EXPECT_EQ(p.errorText, nullptr);
  uint16_t buffer[11];
  XMLSAXSetBuffer(&p, buffer, 11);
  EXPECT_EQ(p.capacity, 5);
  EXPECT_EQ(p.attrStorage, buffer + 5);
  EXPECT_EQ(p.attrStorageSize, 6);
  const char* names[] = {"&lt;", "&amp;", "&gt;", "&quot;", "&apos;"};
  const char* values[] = {"<", "&", ">", "\"", "'"};
  for (int k = 0; k < 5; ++k) {
    EXPECT_STREQ(stdEntities[k].name, names[k]);
    EXPECT_STREQ(stdEntities[k].replacement, values[k]);
  }
  EXPECT_EQ(stdEntities[5].name, nullptr);
}

}  // namespace

namespace {

int32_t FailingRead(uint16_t*, int32_t, int32_t*, int32_t*, void*) { return 28; }
int32_t BoastingRead(uint16_t*, int32_t room, int32_t* count, int32_t*, void*) {
  *count = room + 1;
  return 0;
}

TEST(XMLSAX, ReaderCodesAndDueEnd) {
  Fixture f(u"<a/><b/>", DocumentEvents());
  XMLSAXSetReadCB(&f.p, FailingRead);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);   // the start of the document needs no input
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 28);  // a reader's own code is passed on
  XMLSAXSetReadCB(&f.p, BoastingRead);
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 11);  // more units than there was room for
  EXPECT_EQ(f.p.filled, 0);
  // State 2: the end of the document is delivered at once, without reading.
  XMLSAXSetReadCB(&f.p, FailingRead);
  f.p.state = 2;
  EXPECT_EQ(XMLSAXParseNext(&f.p, nullptr), 0);
  EXPECT_EQ(f.p.state, 3);
  EXPECT_EQ(f.events, (Events{"start", "end@0:1:0:0"}));
}

}  // namespace
