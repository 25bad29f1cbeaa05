// The standalone valid documents of the xmltest conformance collection, read where they lie (their licence
// forbids copies): each is parsed (XML mode, no trimming) and a canonical dump of the events must equal its
// canonical form: elements with their attributes sorted, text with "&", "<", ">", the double quote, TAB, LF
// and CR written as references, nothing outside the root element.
//
// The parser reports no processing instructions, so they are taken out of the expected forms. The test does
// the end-of-line handling that a document processor does before parsing (CR LF and lone CR become LF) and
// its attribute-value normalisation, both of which this parser leaves to its caller. Documents whose internal
// subset decides their content are skipped, each with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "markup/xml_sax.h"

namespace {

namespace fs = std::filesystem;

fs::path ConformanceDir() {
  if (const char* env = std::getenv("ZIA_XMLTEST_DIR")) return env;
  return ZIA_XMLTEST_DIR;
}

// Documents whose internal subset decides their content: the parser skips a declaration up to its first ">",
// so what the subset defines never reaches it.
const std::map<std::string, const char*> kSkipped = {
    {"023", "entity defined in the subset"},
    {"024", "entity defined in the subset"},
    {"044", "attribute defaults from the subset"},
    {"045", "attribute default from the subset"},
    {"046", "attribute defaults from the subset"},
    {"053", "entity defined in the subset"},
    {"058", "attribute type (NMTOKENS) from the subset"},
    {"066", "entity defined in the subset"},
    {"068", "entity defined in the subset"},
    {"069", "notation from the subset in the canonical form"},
    {"076", "notations from the subset in the canonical form"},
    {"080", "fixed attribute value from the subset"},
    {"085", "entity defined in the subset"},
    {"086", "entity defined in the subset"},
    {"087", "entity defined in the subset"},
    {"088", "entity defined in the subset"},
    {"089", "entity defined in the subset"},
    {"090", "notation from the subset in the canonical form"},
    {"091", "notation and attribute default from the subset"},
    {"094", "attribute default from the subset"},
    {"096", "attribute default and type from the subset"},
    {"097", "attribute default from the subset"},
    {"108", "entity defined in the subset"},
    {"110", "entity defined in the subset"},
    {"111", "attribute type (NMTOKENS) from the subset"},
    {"114", "entity defined in the subset"},
    {"115", "entity defined in the subset"},
    {"117", "entity defined in the subset"},
    {"118", "entity defined in the subset"},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document as 16-bit units: UTF-16 when it starts with a byte-order mark, else UTF-8 (the reader under
// test). Line ends are normalised afterwards.
std::u16string Decode(const std::string& bytes) {
  std::u16string units;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    for (size_t k = 2; k + 1 < n; k += 2) units += char16_t(little ? b[k] | b[k + 1] << 8 : b[k] << 8 | b[k + 1]);
  } else {
    XMLSAXUTF8Source src{b, int32_t(n), 0};
    std::vector<uint16_t> chunk(4096);
    int32_t count = 0;
    while (XMLSAXReadFromUTF8(chunk.data(), int32_t(chunk.size()), &count, nullptr, &src) == 0) {
      units.append(chunk.begin(), chunk.begin() + count);
    }
  }
  std::u16string out;
  for (size_t k = 0; k < units.size(); ++k) {
    if (units[k] == u'\r') {
      out += u'\n';
      if (k + 1 < units.size() && units[k + 1] == u'\n') ++k;
    } else {
      out += units[k];
    }
  }
  return out;
}

std::string UTF8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
      out +=
          {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

std::string Escaped(const uint16_t* s, int32_t n) {
  std::u16string text(s, s + n);
  std::string out;
  for (char c : UTF8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// Attribute-value normalisation of a document processor, which this parser also leaves to its caller: TAB,
// LF and CR written as such inside a value become spaces (references to them stay).
std::u16string NormaliseAttributeValues(std::u16string s) {
  size_t i = 0;
  auto skipPast = [&](const std::u16string& end) {
    const size_t e = s.find(end, i);
    i = e == std::u16string::npos ? s.size() : e + end.size();
  };
  while ((i = s.find(u'<', i)) != std::u16string::npos) {
    if (s.compare(i, 4, u"<!--") == 0) {
      skipPast(u"-->");
    } else if (s.compare(i, 9, u"<![CDATA[") == 0) {
      skipPast(u"]]>");
    } else if (s.compare(i, 2, u"<?") == 0) {
      skipPast(u"?>");
    } else if (s.compare(i, 2, u"<!") == 0) {
      skipPast(u">");  // as the parser does
    } else {
      char16_t quote = 0;
      for (++i; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (quote) {
          if (c == quote) quote = 0;
          else if (c == u'\t' || c == u'\n' || c == u'\r') s[i] = u' ';
        } else if (c == u'"' || c == u'\'') {
          quote = c;
        } else if (c == u'>') {
          break;
        }
      }
    }
  }
  return s;
}

struct Canonical {
  XMLSAXParser* parser;
  std::string out;

  static bool Start(const uint16_t* name, int32_t n, const uint16_t* attrs, uint8_t, void* client) {
    auto* self = static_cast<Canonical*>(client);
    std::vector<std::pair<std::u16string, std::string>> sorted;
    for (const uint16_t* a = attrs; *a;) {
      const uint16_t* value = a;
      XMLSAXSkipAttr(&value);
      sorted.emplace_back(std::u16string(a, a + XMLSAXAttrLength(a)), Escaped(value, XMLSAXAttrLength(value)));
      a = value;
      XMLSAXSkipAttr(&a);
    }
    std::sort(sorted.begin(), sorted.end());
    self->out += "<" + UTF8(std::u16string(name, name + n));
    for (const auto& [attrName, value] : sorted) self->out += " " + UTF8(attrName) + "=\"" + value + "\"";
    self->out += ">";
    return true;
  }
  static bool End(const uint16_t* name, int32_t n, uint8_t, void* client) {
    static_cast<Canonical*>(client)->out += "</" + UTF8(std::u16string(name, name + n)) + ">";
    return true;
  }
  static bool Text(const uint16_t* text, int32_t n, void* client) {
    auto* self = static_cast<Canonical*>(client);
    if (XMLSAXCurrentDepth(self->parser) > 0) self->out += Escaped(text, n);
    return true;
  }
};

// The canonical form without processing instructions.
std::string Expected(std::string form) {
  for (size_t at; (at = form.find("<?")) != std::string::npos;) {
    const size_t end = form.find("?>", at);
    form.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  return form;
}

TEST(XMLSAXConformance, StandaloneValidDocuments) {
  const fs::path dir = ConformanceDir() / "valid" / "sa";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no conformance documents at " << dir.string();
  std::vector<fs::path> docs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".xml") docs.push_back(entry.path());
  }
  std::sort(docs.begin(), docs.end());
  ASSERT_GE(docs.size(), 100u);
  int passed = 0, skipped = 0;
  for (const fs::path& doc : docs) {
    const std::string id = doc.stem().string();
    if (kSkipped.count(id)) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE(id);
    const std::u16string text = NormaliseAttributeValues(Decode(ReadFile(doc)));
    XMLSAXParser p;
    XMLSAXInit(&p);
    XMLSAXTrimWhiteSpace(&p, false);
    std::vector<uint16_t> buffer(8192);
    XMLSAXSetBuffer(&p, buffer.data(), int32_t(buffer.size()));
    XMLSAXWStringSource src{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0};
    XMLSAXSetReadCB(&p, XMLSAXReadFromWString);
    XMLSAXSetReadClient(&p, &src);
    Canonical canonical{&p, {}};
    XMLSAXSetStartElementCB(&p, Canonical::Start);
    XMLSAXSetEndElementCB(&p, Canonical::End);
    XMLSAXSetCharacatersCB(&p, Canonical::Text);
    XMLSAXSetParserClient(&p, &canonical);
    const int32_t code = XMLSAXParse(&p, nullptr);
    EXPECT_EQ(code, 0) << XMLSAXErrorStr(&p, code, nullptr);
    const std::string expected = Expected(ReadFile(dir / "out" / doc.filename()));
    EXPECT_EQ(canonical.out, expected);
    if (code == 0 && canonical.out == expected) ++passed;
  }
  std::printf("%d documents pass, %d skipped\n", passed, skipped);
}

}  // namespace
