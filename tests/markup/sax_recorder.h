// Runs the SAX parser over a text and records its events as short strings, with the position the parser
// reports during each: "S name a=1 b=2 /@depth:line:offset:utf8Offset" for a start tag ("/" when
// self-closing), "E name@..." for an end tag, "T text@..." for a run; text shows \n, \r, \t and other units
// outside printable ASCII as {XXXX}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "markup/xml_sax.h"

namespace saxtest {

enum class Feed {
  kWhole,    // the 16-bit reader, as much as fits per read
  kChunked,  // a reader that delivers 1, 2, 3, 1, ... units per read
  kUTF8,     // the UTF-8 reader over the text encoded as UTF-8
};

struct Options {
  bool html = false;
  bool trim = true;
  const XMLSAXEntity* entities = nullptr;
  int32_t bufferUnits = 256;
  bool documentEvents = false;  // record the start and end of the document too
};

struct Result {
  std::vector<std::string> events;
  int32_t code = 0;
  XMLSAXParser parser{};
};

inline std::string Show(const uint16_t* s, int32_t n) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t c = s[k];
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += char(c);
    else out += std::string("{") + kHex[c >> 12] + kHex[(c >> 8) & 15] + kHex[(c >> 4) & 15] + kHex[c & 15] + "}";
  }
  return out;
}

struct Recorder {
  XMLSAXParser* parser = nullptr;
  std::vector<std::string>* events = nullptr;
  bool documentEvents = false;

  std::string At() const {
    return "@" + std::to_string(XMLSAXCurrentDepth(parser)) + ":" + std::to_string(XMLSAXCurrentLineNumber(parser)) +
           ":" + std::to_string(XMLSAXCurrentOffset(parser)) + ":" + std::to_string(XMLSAXCurrentUTF8Offset(parser));
  }
  static bool StartDocument(void* client) {
    auto* r = static_cast<Recorder*>(client);
    if (r->documentEvents) r->events->push_back("start");
    return true;
  }
  static bool EndDocument(void* client) {
    auto* r = static_cast<Recorder*>(client);
    if (r->documentEvents) r->events->push_back("end" + r->At());
    return true;
  }
  static bool StartElement(const uint16_t* name, int32_t n, const uint16_t* attrs, uint8_t selfClosing, void* client) {
    auto* r = static_cast<Recorder*>(client);
    std::string e = "S " + Show(name, n);
    for (const uint16_t* a = attrs; *a;) {
      const uint16_t* value = a;
      XMLSAXSkipAttr(&value);
      e += " " + Show(a, XMLSAXAttrLength(a)) + "=" + Show(value, XMLSAXAttrLength(value));
      a = value;
      XMLSAXSkipAttr(&a);
    }
    if (selfClosing) e += " /";
    r->events->push_back(e + r->At());
    return true;
  }
  static bool EndElement(const uint16_t* name, int32_t n, uint8_t selfClosing, void* client) {
    auto* r = static_cast<Recorder*>(client);
    r->events->push_back("E " + Show(name, n) + (selfClosing ? " /" : "") + r->At());
    return true;
  }
  static bool Characters(const uint16_t* text, int32_t n, void* client) {
    auto* r = static_cast<Recorder*>(client);
    r->events->push_back("T " + Show(text, n) + r->At());
    return true;
  }
};

// A 16-bit source delivered a few units at a time.
struct ChunkSource {
  const uint16_t* units;
  int32_t nUnits;
  int32_t position;
  int32_t reads;
};

inline int32_t ReadChunk(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client) {
  auto* src = static_cast<ChunkSource*>(client);
  if (src->position >= src->nUnits) return 24;
  int32_t n = 1 + src->reads++ % 3;
  if (n > room) n = room;
  if (n > src->nUnits - src->position) n = src->nUnits - src->position;
  for (int32_t k = 0; k < n; ++k) dest[k] = src->units[src->position + k];
  src->position += n;
  *count = n;
  return 0;
}

inline std::string ToUTF8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Sets up a parser with the recorder's callbacks over `buffer`.
inline void Prepare(XMLSAXParser* p, Recorder* rec, std::vector<uint16_t>& buffer, const Options& opt) {
  XMLSAXInit(p);
  XMLSAXTrimWhiteSpace(p, opt.trim);
  XMLSAXSetHTMLMode(p, opt.html);
  XMLSAXSetEntityTable(p, opt.entities);
  buffer.assign(size_t(opt.bufferUnits), 0xBEEF);
  XMLSAXSetBuffer(p, buffer.data(), opt.bufferUnits);
  rec->parser = p;
  rec->documentEvents = opt.documentEvents;
  XMLSAXSetStartDocumentCB(p, Recorder::StartDocument);
  XMLSAXSetEndDocumentCB(p, Recorder::EndDocument);
  XMLSAXSetStartElementCB(p, Recorder::StartElement);
  XMLSAXSetEndElementCB(p, Recorder::EndElement);
  XMLSAXSetCharacatersCB(p, Recorder::Characters);
  XMLSAXSetParserClient(p, rec);
}

// Parses the whole text (XMLSAXParse) and gives the events and the final code.
inline Result Run(const std::u16string& text, Feed feed, const Options& opt = {}) {
  Result result;
  std::vector<uint16_t> buffer;
  Recorder rec;
  rec.events = &result.events;
  Prepare(&result.parser, &rec, buffer, opt);
  const std::string bytes = ToUTF8(text);
  XMLSAXWStringSource whole{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0};
  ChunkSource chunked{reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 0, 0};
  XMLSAXUTF8Source utf8{reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0};
  switch (feed) {
    case Feed::kWhole:
      XMLSAXSetReadCB(&result.parser, XMLSAXReadFromWString);
      XMLSAXSetReadClient(&result.parser, &whole);
      break;
    case Feed::kChunked:
      XMLSAXSetReadCB(&result.parser, ReadChunk);
      XMLSAXSetReadClient(&result.parser, &chunked);
      break;
    case Feed::kUTF8:
      XMLSAXSetReadCB(&result.parser, XMLSAXReadFromUTF8);
      XMLSAXSetReadClient(&result.parser, &utf8);
      break;
  }
  result.code = XMLSAXParse(&result.parser, nullptr);
  // Nothing in the record may point at the locals above once we return.
  result.parser.buffer = nullptr;
  result.parser.attrStorage = nullptr;
  result.parser.readClient = nullptr;
  result.parser.client = nullptr;
  return result;
}

}  // namespace saxtest
