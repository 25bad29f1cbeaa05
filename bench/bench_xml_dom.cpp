// bench_xml_dom: DOM queries on a node in the middle of a generated document of about 10 MB (16-bit text in
// memory, records with attributes, text with references, comments). Each query re-runs the SAX parser from
// the node or from the document start and stops at its answer; the figures are the best time of several
// passes and the units the parser read, against one full parse of the document. Answers are checked, so a
// query that stops too early cannot pass for a fast one.
// Usage: bench_xml_dom [megabytes] [passes]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "markup/xml_dom.h"
#include "bench_timing.h"

namespace {

double Seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Records with ids 0, 1, ... until the text holds about `units`; answers the number of records.
int64_t Generate(std::u16string* out, int64_t units) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "data", "value", "sample", "note"};
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  *out = u"<?xml version=\"1.0\"?>\n<!-- generated -->\n<catalog>\n";
  int64_t id = 0;
  for (; int64_t(out->size()) < units; ++id) {
    std::string title;
    for (int k = 0, n = 2 + int(next() % 5); k < n; ++k) title += std::string(k ? " " : "") + kWords[next() % 8];
    std::string r = "  <record id=\"r" + std::to_string(id) + "\" kind=\"" + (id % 3 ? "book" : "article") + "\">\n";
    r += "    <title>" + title + " &amp; more</title>\n";
    r += "    <author first=\"Ann\" last=\"Smith &amp; Sons\"/>\n";
    r += "    <price currency=\"EUR\">" + std::to_string(next() % 1000) + ".50</price>\n";
    r += "    <note>A note on &lt;" + title + "&gt;, line " + std::to_string(id) + ".</note>\n";
    if (id % 4 == 0) r += "    <!-- checked -->\n";
    r += "  </record>\n";
    *out += Widen(r);
  }
  *out += u"</catalog>\n";
  return id;
}

struct Figure {
  double seconds = 1e300;
  int32_t unitsRead = 0;
};

// Best time of `passes` runs of fn, with the units the parser's reader took in the last.
template <typename Fn>
Figure Time(XMLDOMContext* ctx, int passes, Fn fn) {
  Figure f;
  for (int k = 0; k < passes; ++k) {
    const double t0 = Seconds();
    fn();
    const double t = Seconds() - t0;
    if (t < f.seconds) f.seconds = t;
  }
  f.unitsRead = ctx->source.position;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = bench::CountArg(argc, argv, 10);
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  std::u16string text;
  const int64_t records = Generate(&text, (megabytes << 20) / 2);  // 16-bit units: 2 bytes each
  const int32_t length = int32_t(text.size());
  std::vector<uint16_t> buffer(4096);
  XMLDOMContext ctx;
  XMLDOMInit(&ctx, buffer.data(), int32_t(buffer.size()));
  ctx.text = reinterpret_cast<const uint16_t*>(text.data());
  ctx.textLength = length;
  std::printf("document: %lld MB of 16-bit text (%d units), %lld records\n", static_cast<long long>(megabytes),
              length, static_cast<long long>(records));

  // A full parse with no callbacks, the cost every query is measured against.
  XMLSAXParser full;
  XMLSAXInit(&full);
  XMLSAXSetBuffer(&full, buffer.data(), int32_t(buffer.size()));
  XMLSAXWStringSource src{ctx.text, length, 0};
  XMLSAXSetReadCB(&full, XMLSAXReadFromWString);
  XMLSAXSetReadClient(&full, &src);
  int status = 0;
  double fullSeconds = 1e300;
  for (int k = 0; k < passes; ++k) {
    XMLSAXResetParser(&full);
    src.position = 0;
    const double t0 = Seconds();
    if (XMLSAXParse(&full, nullptr) != 0) status = 1;
    const double t = Seconds() - t0;
    if (t < fullSeconds) fullSeconds = t;
  }
  std::printf("full parse: %.2f ms\n", fullSeconds * 1e3);

  const std::u16string id = Widen("r" + std::to_string(records / 2));
  const auto* idUnits = reinterpret_cast<const uint16_t*>(id.data());
  XMLDOMNode record{}, found{}, list[8];
  int32_t count = 0, n = 0;
  uint16_t units[512];
  auto check = [&status](bool ok, const char* what) {
    if (!ok) {
      std::printf("failed: %s\n", what);
      status = 1;
    }
  };
  struct Row {
    const char* what;
    Figure figure;
  };
  std::vector<Row> rows;
  rows.push_back({"element by id (from the start)", Time(&ctx, passes, [&] {
                    check(XMLDOMGetElementById(&ctx, nullptr, idUnits, int32_t(id.size()), &record) == 0, "id");
                  })});
  check(record.depth == 1, "the record lies under the root");
  rows.push_back({"child nodes", Time(&ctx, passes, [&] {
                    check(XMLDOMGetChildNodes(&ctx, &record, list, 8, &count) == 0 && count == 4, "children");
                  })});
  rows.push_back({"first child", Time(&ctx, passes, [&] {
                    check(XMLDOMGetFirstChild(&ctx, &record, &found) == 0 && found.depth == 2, "first child");
                  })});
  rows.push_back({"last child", Time(&ctx, passes, [&] {
                    check(XMLDOMGetLastChild(&ctx, &record, &found) == 0 && found.offset == list[3].offset, "last");
                  })});
  rows.push_back({"next sibling", Time(&ctx, passes, [&] {
                    check(XMLDOMGetNextSibling(&ctx, &record, &found) == 0 && found.depth == 1, "next sibling");
                  })});
  rows.push_back({"attributes", Time(&ctx, passes, [&] {
                    check(XMLDOMGetAttributes(&ctx, &record, units, 512, &n) == 0 && n > 8, "attributes");
                  })});
  rows.push_back({"text content", Time(&ctx, passes, [&] {
                    check(XMLDOMGetTextContent(&ctx, &record, units, 512, &n) == 0 && n > 20, "text content");
                  })});
  rows.push_back({"node source", Time(&ctx, passes, [&] {
                    check(XMLDOMGetNodeXML(&ctx, &record, units, 512, &n) == 0 && n > 100, "node source");
                  })});
  rows.push_back({"parent (from the start)", Time(&ctx, passes, [&] {
                    check(XMLDOMGetParentNode(&ctx, &record, &found) == 0 && found.depth == 0, "parent");
                  })});
  rows.push_back({"previous sibling (from the start)", Time(&ctx, passes, [&] {
                    check(XMLDOMGetPreviousSibling(&ctx, &record, &found) == 0 && found.depth == 1, "previous");
                  })});
  const std::u16string tag = u"note";
  rows.push_back({"elements by tag name (whole document)", Time(&ctx, passes, [&] {
                    check(XMLDOMGetElementsByTagName(&ctx, nullptr, reinterpret_cast<const uint16_t*>(tag.data()),
                                                     4, list, 8, &count) == 0 &&
                              count == records,
                          "by tag name");
                  })});
  std::printf("queries on record %lld of %lld (best of %d; units read by the parser, in reads of up to %d):\n",
              static_cast<long long>(records / 2), static_cast<long long>(records), passes, ctx.parser.capacity);
  for (const Row& r : rows) {
    std::printf("  %-38s %10.1f us %9d units (%5.1f%% of the text)\n", r.what, r.figure.seconds * 1e6,
                r.figure.unitsRead, 100.0 * r.figure.unitsRead / length);
  }
  return status;
}
