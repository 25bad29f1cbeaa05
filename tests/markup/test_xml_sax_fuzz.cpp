// Random inputs with a fixed seed (ZIA_SAX_FUZZ_SEED and ZIA_SAX_FUZZ_RUNS for longer runs on demand):
// - random well-formed documents, built from a tree whose events and positions are known, must give exactly
//   those events, fed whole, a few units per read, through the UTF-8 reader and with small buffers;
// - random token soup in every mode and buffer size must end in a bounded number of calls with a known code,
//   keep the record's counters consistent after every call and never touch memory outside the buffer (the
//   buffer is a heap block of exactly its size, so the sanitizer build traps any overrun).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "markup/sax_recorder.h"
#include "markup/xml_sax.h"

namespace {

using Rng = std::mt19937_64;
using Events = std::vector<std::string>;

// The generator starts from this fixed value unless the variable overrides it, so a failing run
// can be repeated by running again with the same seed. Text that is not a number gives seed 0.
uint64_t Seed() {
  const char* s = std::getenv("ZIA_SAX_FUZZ_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 20261214;
}
// Each test passes its own default (1000 documents, 3000 soups), and the variable replaces both.
// Text that is not a number gives 0, and the loops then run no case at all.
int Runs(int fallback) {
  const char* s = std::getenv("ZIA_SAX_FUZZ_RUNS");
  return s ? std::atoi(s) : fallback;
}

// Gives 0 to n - 1, so n must be positive. The remainder is taken directly because the results of
// the standard distributions differ between libraries, while the sequence of mt19937_64 is fixed
// by the standard.
int Pick(Rng& rng, int n) { return int(rng() % uint64_t(n)); }

// Builds a document and, beside it, the events it must give (trimming off, XML mode).
class DocumentBuilder {
 public:
  // The generator is held by reference and must outlive the builder. Drawing from it advances the
  // caller's sequence, so the next builder makes a different document.
  explicit DocumentBuilder(Rng& rng) : rng_(rng) {}

  void Build() {
    if (Pick(rng_, 2)) {
      Emit(u"<?xml version=\"1.0\"?>");
      Newline();
    }
    if (Pick(rng_, 2)) {
      Emit(u"<!DOCTYPE r>");
      Newline();
    }
    Element(0);
    // The comment gives no event of its own; only the line break before it is expected, as a text
    // run at depth 0.
    if (Pick(rng_, 2)) {
      Newline();
      Emit(u"<!-- after -->");
    }
  }

  std::u16string text;
  Events events;

 private:
  std::string At(int depth) const {
    int line = 1;
    for (size_t k = 0; k < text.size(); ++k) {
      // CR LF counts as one line break: the CR counts, and an LF directly after it does not.
      if (text[k] == u'\r' || (text[k] == u'\n' && (k == 0 || text[k - 1] != u'\r'))) ++line;
    }
    int utf8 = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const char16_t c = text[k];
      if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size()) {
        utf8 += 4;
        ++k;
      } else {
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      }
    }
    return "@" + std::to_string(depth) + ":" + std::to_string(line) + ":" + std::to_string(text.size()) + ":" +
           std::to_string(utf8);
  }

  void Emit(const std::u16string& s) { text += s; }
  // A line break outside the root element: a run of its own.
  void Newline() {
    // The event is recorded before the break is emitted, since its position is the start of the
    // run.
    events.push_back("T \\n" + At(0));
    Emit(u"\n");
  }

  // A character of text or of an attribute value: its spelling and what it decodes to.
  void Char(std::u16string& spelled, std::u16string& decoded, bool inAttr) {
    // Holds no "<", "&" or quote, which would change the structure of the document if written raw.
    // CR is missing too; it is written only as part of the CR LF pair below.
    static const char16_t kPlain[] = u"abcxyz XYZ019-_.,;:!?()[]{}/=>\t\n\u00E9\u00DF\u263A\u4E2D";
    switch (Pick(rng_, 12)) {
      case 0: spelled += u"&lt;", decoded += u'<'; break;
      case 1: spelled += u"&amp;", decoded += u'&'; break;
      case 2: spelled += u"&gt;", decoded += u'>'; break;
      case 3: spelled += u"&quot;", decoded += u'"'; break;
      case 4: spelled += u"&apos;", decoded += u'\''; break;
      // A numeric reference to a character from U+0020 to U+201F, in hex or decimal: U+00E9
      // becomes "&#xE9;" or "&#233;". A markup character spelled this way, such as "&#60;", must
      // come out as plain text.
      case 5: {
        const char16_t c = char16_t(0x20 + Pick(rng_, 0x2000));
        if (c >= 0xD800) break;
        const bool hex = Pick(rng_, 2);
        std::string digits = hex ? "x" : "";
        char buf[16];
        std::snprintf(buf, sizeof buf, hex ? "%X" : "%d", unsigned(c));
        digits += buf;
        spelled += u"&#";
        for (char d : digits) spelled += char16_t(d);
        spelled += u';';
        decoded += c;
        break;
      }
      case 6:
        spelled += u"\U0001F600", decoded += u"\U0001F600";
        break;
      case 7:
        if (!inAttr) spelled += u"\r\n", decoded += u"\r\n";
        break;
      default: {
        // The - 1 keeps the terminating NUL of the literal out of the choice.
        const char16_t c = kPlain[Pick(rng_, int(std::size(kPlain)) - 1)];
        spelled += c;
        decoded += c;
      }
    }
  }

  std::u16string Name() {
    static const char16_t* const kNames[] = {u"a", u"b", u"item", u"x-y.z", u"_n1", u"\u00E9l\u00E8ve", u"\u4E2D"};
    std::u16string name = kNames[Pick(rng_, int(std::size(kNames)))];
    return name;
  }

  // Writes one element with its content and records its events in document order. From depth 4 on
  // the element is forced to be empty, which ends the recursion.
  void Element(int depth) {
    const std::u16string name = Name();
    // The "p:" prefix goes into the text only; the expected events carry the bare name. An "xml:"
    // prefix on an attribute, by contrast, stays in the event.
    const bool prefixed = Pick(rng_, 5) == 0;
    const std::string at = At(depth);
    std::string event = "S " + saxtest::Show(reinterpret_cast<const uint16_t*>(name.data()), int32_t(name.size()));
    Emit(u"<" + (prefixed ? u"p:" + name : name));
    const int nAttrs = Pick(rng_, 4);
    for (int k = 0; k < nAttrs; ++k) {
      // Numbering the names k0, k1, k2 keeps them distinct, so an element never has the same
      // attribute twice.
      std::u16string attrName = u"k" + std::u16string(1, char16_t(u'0' + k));
      if (Pick(rng_, 4) == 0) attrName = u"xml:" + attrName;
      const char16_t quote = Pick(rng_, 2) ? u'"' : u'\'';
      std::u16string spelled, decoded;
      // Zero to five characters, so empty values occur as well.
      for (int n = Pick(rng_, 6); n > 0; --n) Char(spelled, decoded, true);
      // The quote itself cannot appear as written.
      std::u16string safe;
      for (char16_t c : spelled)
        safe += c == quote ? std::u16string(quote == u'"' ? u"&quot;" : u"&apos;") : std::u16string(1, c);
      Emit(std::u16string(Pick(rng_, 3) == 0 ? u"\n  " : u" ") + attrName + (Pick(rng_, 3) ? u"=" : u" = ") + quote +
           safe + quote);
      event += " " + saxtest::Show(reinterpret_cast<const uint16_t*>(attrName.data()), int32_t(attrName.size())) + "=" +
               saxtest::Show(reinterpret_cast<const uint16_t*>(decoded.data()), int32_t(decoded.size()));
    }
    if (Pick(rng_, 3) == 0) Emit(u" ");
    const std::string shown = saxtest::Show(reinterpret_cast<const uint16_t*>(name.data()), int32_t(name.size()));
    if (depth >= 4 || Pick(rng_, 4) == 0) {
      Emit(u"/>");
      // Both events of an empty element carry the same position, that of its "<", and the " /"
      // mark.
      events.push_back(event + " /" + at);
      events.push_back("E " + shown + " /" + at);
      return;
    }
    Emit(u">");
    events.push_back(event + at);
    // Content: runs of text (CDATA sections inside them), child elements, comments and instructions.
    std::u16string run;
    std::string runAt;
    // Ends the current text run. It must be called before a child, comment or instruction is
    // emitted, so that the text comes first in the events and the text after it starts a new run.
    // With no text pending it records nothing.
    auto flush = [&] {
      if (!run.empty()) {
        events.push_back("T " + saxtest::Show(reinterpret_cast<const uint16_t*>(run.data()), int32_t(run.size())) +
                         runAt);
      }
      run.clear();
    };
    for (int items = Pick(rng_, 6); items > 0; --items) {
      switch (Pick(rng_, 5)) {
        case 0:
          flush();
          Element(depth + 1);
          break;
        case 1:
          flush();
          Emit(Pick(rng_, 2) ? u"<!-- note - x -->" : u"<?pi data?>");
          break;
        default: {
          // Only the first piece sets the position. Text items that follow one another, CDATA
          // sections included, join into one run and one event.
          if (run.empty()) runAt = At(depth + 1);
          std::u16string spelled, decoded;
          if (Pick(rng_, 4) == 0) {
            // The section ends at the last "]]>", so the two brackets before it are content:
            // "<&>]]" is left.
            spelled = u"<![CDATA[<&>]]]]>";
            decoded = u"<&>]]";
          }
          for (int n = 1 + Pick(rng_, 12); n > 0; --n) Char(spelled, decoded, false);
          Emit(spelled);
          run += decoded;
        }
      }
    }
    flush();
    const std::string endAt = At(depth);
    Emit(u"</" + (prefixed ? u"p:" + name : name) + (Pick(rng_, 3) == 0 ? u" >" : u">"));
    events.push_back("E " + shown + endAt);
  }

  Rng& rng_;
};

TEST(XMLSAXFuzz, RandomDocumentsGiveTheirEvents) {
  Rng rng(Seed());
  const int runs = Runs(1000);
  for (int run = 0; run < runs; ++run) {
    DocumentBuilder builder(rng);
    builder.Build();
    saxtest::Options opt;
    // Trimming must be off, because the builder expects whitespace-only runs as events too.
    opt.trim = false;
    // The longest run Element can spell is 5 items of at most 17 + 12 * 8 units, 565 in all, well
    // below the smaller buffer. Raising the counts there could make a run outgrow it.
    opt.bufferUnits = Pick(rng, 2) ? 8192 : 2048;
    for (saxtest::Feed feed : {saxtest::Feed::kWhole, saxtest::Feed::kChunked, saxtest::Feed::kUTF8}) {
      const saxtest::Result r = saxtest::Run(builder.text, feed, opt);
      ASSERT_EQ(r.code, 0) << "run " << run << " feed " << int(feed) << ": "
                           << XMLSAXErrorStr(nullptr, r.code, nullptr);
      ASSERT_EQ(r.events, builder.events) << "run " << run << " feed " << int(feed);
    }
  }
}

// Token soup: pieces of markup, references, line breaks, odd units and lone surrogates.
std::u16string Soup(Rng& rng) {
  static const char16_t* const kPieces[] = {
      u"<", u">", u"/>", u"</", u"<a", u"<b x='1'", u" y=\"2\"", u"=", u"'", u"\"", u"&", u"&amp;", u"&#", u"&#x",
      u"1F600", u";", u"&lt;", u"&unknown;", u"<![CDATA[", u"]]>", u"<!--", u"--", u"-->", u"<?", u"?>",
      u"<!DOCTYPE d [", u"]>", u"<script>", u"</script>", u"</SCRIPT >", u" ", u"\r", u"\n", u"\t", u"text",
      u"\u00A0", u"\u00E9", u"\U0001F600", u"\xD800", u"\xDC00", u"\xFFFF", u"p:", u":", u"&#0;", u"&#x110000;",
      u"&#99999999999;", u"&#xD800;", u"a b", u"<INPUT Checked>", u"`"};
  std::u16string s;
  for (int n = Pick(rng, 60); n > 0; --n) {
    // One piece in eight is a random 16-bit unit, which may be NUL or half of a surrogate pair.
    if (Pick(rng, 8) == 0) s += char16_t(rng());
    else s += kPieces[Pick(rng, int(std::size(kPieces)))];
  }
  return s;
}

// Checks every pointer a callback receives against the buffer it must lie in.
struct Guard {
  const XMLSAXParser* p;
  int64_t events = 0;
  static bool Inside(const XMLSAXParser* p, const uint16_t* s, int32_t n) {
    // A run may end exactly at the end of the buffer, hence <= for its end.
    return n >= 0 && s >= p->buffer && s + n <= p->buffer + p->capacity;
  }
  static bool Start(const uint16_t* name, int32_t n, const uint16_t* attrs, uint8_t, void* c) {
    auto* g = static_cast<Guard*>(c);
    EXPECT_TRUE(Inside(g->p, name, n));
    EXPECT_GT(n, 0);
    // The attributes are a list of names and values in turn, closed by a zero unit, so each
    // attribute takes two skips. The closing zero must itself lie inside the storage, hence the
    // strict comparison below.
    const uint16_t* end = attrs;
    while (*end) {
      XMLSAXSkipAttr(&end);
      XMLSAXSkipAttr(&end);
    }
    EXPECT_GE(attrs, g->p->attrStorage);
    EXPECT_LT(end, g->p->attrStorage + g->p->attrStorageSize);
    ++g->events;
    return true;
  }
  static bool End(const uint16_t* name, int32_t n, uint8_t, void* c) {
    auto* g = static_cast<Guard*>(c);
    EXPECT_TRUE(Inside(g->p, name, n));
    ++g->events;
    return true;
  }
  static bool Text(const uint16_t* s, int32_t n, void* c) {
    auto* g = static_cast<Guard*>(c);
    EXPECT_TRUE(Inside(g->p, s, n));
    EXPECT_GT(n, 0);
    ++g->events;
    return true;
  }
};

// The pair of null pointers ends the table. "&big;" stands for 20 characters, more than its
// reference takes, and "&bad;" for bytes that are not well-formed UTF-8.
const XMLSAXEntity kTable[] = {{"&lt;", "LT"}, {"&big;", "0123456789abcdefghij"}, {"&bad;", "\xC0\xBC\xFF"},
                               {nullptr, nullptr}};

TEST(XMLSAXFuzz, TokenSoupIsSafe) {
  Rng rng(Seed() + 1);
  const int runs = Runs(3000);
  const int32_t allowed[] = {0, 9, 10, 13, 14, 15, 16, 17, 19, 21, 22, 23, 24, 26};
  for (int run = 0; run < runs; ++run) {
    const std::u16string text = Soup(rng);
    // A quarter of the runs get 2 to 17 units; the rest are split evenly between 2 to 201 units
    // and 4096.
    const int32_t size = Pick(rng, 4) == 0 ? 2 + Pick(rng, 16) : Pick(rng, 2) ? 2 + Pick(rng, 200) : 4096;
    std::unique_ptr<uint16_t[]> buffer(new uint16_t[size_t(size)]);
    XMLSAXParser p;
    XMLSAXInit(&p);
    XMLSAXSetHTMLMode(&p, Pick(rng, 2));
    XMLSAXTrimWhiteSpace(&p, Pick(rng, 2));
    if (Pick(rng, 3) == 0) XMLSAXSetEntityTable(&p, kTable);
    XMLSAXSetBuffer(&p, buffer.get(), size);
    Guard guard{&p};
    XMLSAXSetStartElementCB(&p, Guard::Start);
    XMLSAXSetEndElementCB(&p, Guard::End);
    XMLSAXSetCharacatersCB(&p, Guard::Text);
    XMLSAXSetParserClient(&p, &guard);
    // The optional tail is ill-formed UTF-8 and ends inside a three-byte sequence. Only the UTF-8
    // reader sees it.
    const std::string bytes = saxtest::ToUTF8(text) + (Pick(rng, 2) ? "\xC0\xBC\xFF\xE2\x82" : "");
    XMLSAXWStringSource whole{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0};
    saxtest::ChunkSource chunks{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0, 0};
    XMLSAXUTF8Source utf8{reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0};
    switch (Pick(rng, 3)) {
      case 0: XMLSAXSetReadCB(&p, XMLSAXReadFromWString), XMLSAXSetReadClient(&p, &whole); break;
      case 1: XMLSAXSetReadCB(&p, saxtest::ReadChunk), XMLSAXSetReadClient(&p, &chunks); break;
      default: XMLSAXSetReadCB(&p, XMLSAXReadFromUTF8), XMLSAXSetReadClient(&p, &utf8);
    }
    // Every call consumes, decodes or reads something, or ends with a code: the number of calls is bounded by
    // a few per unit of input.
    const int64_t limit = 4 * int64_t(bytes.size() + text.size()) + 16;
    int64_t calls = 0;
    int32_t code = 0, lastOffset = 0;
    // The loop ends with an error code or in state 3, so code 0 after it means that the whole
    // input was parsed.
    while (code == 0 && p.state != 3) {
      code = XMLSAXParseNext(&p, nullptr);
      ASSERT_LE(++calls, limit) << "run " << run;
      ASSERT_TRUE(p.decodedLength >= 0 && p.decodedLength <= p.filled && p.filled <= p.capacity) << "run " << run;
      ASSERT_GE(p.offset, lastOffset) << "run " << run;
      // A UTF-16 unit never takes less than one byte in UTF-8 (a surrogate pair takes four for two
      // units), so the byte offset cannot fall behind the unit offset.
      ASSERT_GE(p.utf8Offset, p.offset) << "run " << run;
      lastOffset = p.offset;
    }
    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), code), std::end(allowed))
        << "run " << run << " code " << code;
    if (code == 0) {
      // A further call after a complete parse must be refused with its own code, which is not
      // among those allowed during parsing.
      EXPECT_EQ(XMLSAXParseNext(&p, nullptr), 27);
    }
  }
}

}  // namespace
