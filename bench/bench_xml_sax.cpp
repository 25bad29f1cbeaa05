// bench_xml_sax: the SAX parser on a generated document of about 100 MB (records with attributes, text with
// references and non-ASCII letters, comments, CDATA sections), read from a file and decoded from UTF-8,
// against `xmllint --stream --noout` on the same file (libxml2-utils, which scripts/bench installs). Each
// figure is the best CPU time of several passes, reading the file included. The parser's event counts are
// checked against those the generator wrote, so a parser that skips work cannot pass for a fast one.
// Usage: bench_xml_sax [megabytes] [passes]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/bench_timing.h"
#include <vector>

#include "markup/xml_sax.h"


namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Counts {
  int64_t starts = 0, ends = 0, runs = 0, textUnits = 0;
};

// Writes records until the file holds about `bytes`; gives what a parser must report (trimming on).
Counts Generate(const char* path, int64_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return {};
  Counts c;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<catalog>\n";
  ++c.starts;
  int64_t written = 0;
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "Zürich", "naïve", "façade", "Ωmega",
                                       "東京", "data", "value", "sample"};
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  auto units = [](const std::string& utf8) {  // UTF-16 units of ASCII, two- and three-byte letters
    int64_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
  };
  for (int64_t id = 0; written < bytes; ++id) {
    std::string title;
    for (int k = 0, n = 2 + int(next() % 5); k < n; ++k) title += std::string(k ? " " : "") + kWords[next() % 12];
    const int price = int(next() % 100000);
    out += "  <record id=\"" + std::to_string(id) + "\" kind=\"" + (id % 3 ? "book" : "article") +
           "\" lang=\"en\">\n";
    out += "    <title>" + title + " &amp; more</title>\n";
    out += "    <author first=\"Ann\" last=\"Smith &amp; Sons\"/>\n";
    out += "    <price currency=\"EUR\">" + std::to_string(price / 100) + "." + std::to_string(price % 100) +
           "</price>\n";
    out += "    <note>A note on &lt;" + title + "&gt;, line " + std::to_string(id) + ".</note>\n";
    if (id % 4 == 0) out += "    <!-- checked -->\n";
    if (id % 5 == 0) out += "    <raw><![CDATA[x < y && y > z]]></raw>\n";
    out += "  </record>\n";
    c.starts += 5 + (id % 5 == 0);
    c.ends += 5 + (id % 5 == 0);
    c.runs += 3 + (id % 5 == 0);
    c.textUnits += units(title) + 7 + int64_t(std::to_string(price / 100).size() + 1 +
                                              std::to_string(price % 100).size()) +
                   11 + units(title) + 8 + int64_t(std::to_string(id).size()) + 1 + (id % 5 == 0 ? 14 : 0);
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      written += int64_t(out.size());
      out.clear();
    }
  }
  out += "</catalog>\n";
  ++c.ends;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return c;
}

bool OnStart(const uint16_t*, int32_t, const uint16_t*, uint8_t, void* c) {
  ++static_cast<Counts*>(c)->starts;
  return true;
}
bool OnEnd(const uint16_t*, int32_t, uint8_t, void* c) {
  ++static_cast<Counts*>(c)->ends;
  return true;
}
bool OnText(const uint16_t*, int32_t n, void* c) {
  auto* counts = static_cast<Counts*>(c);
  ++counts->runs;
  counts->textUnits += n;
  return true;
}

// Reads the file and parses it; gives the CPU seconds and the counts.
double ParseFile(const char* path, int32_t bufferUnits, Counts* counts, int32_t* code) {
  const double t0 = CpuSeconds();
  FILE* f = std::fopen(path, "rb");
  std::vector<uint8_t> bytes;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  std::vector<uint16_t> buffer(static_cast<size_t>(bufferUnits));
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXSetBuffer(&p, buffer.data(), bufferUnits);
  XMLSAXUTF8Source src{bytes.data(), int32_t(bytes.size()), 0};
  XMLSAXSetReadCB(&p, XMLSAXReadFromUTF8);
  XMLSAXSetReadClient(&p, &src);
  XMLSAXSetStartElementCB(&p, OnStart);
  XMLSAXSetEndElementCB(&p, OnEnd);
  XMLSAXSetCharacatersCB(&p, OnText);
  *counts = {};
  XMLSAXSetParserClient(&p, counts);
  *code = XMLSAXParse(&p, nullptr);
  return CpuSeconds() - t0;
}

// CPU seconds (user + system) of one run of the peer, or a negative number when it cannot run or fails.
double RunPeer(const char* path) {
  const char* argv[] = {"xmllint", "--stream", "--noout", path, nullptr};
  return bench::PeerCpuSeconds(argv);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = bench::CountArg(argc, argv, 100);
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  char path[] = "/tmp/bench_xml_sax_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  const Counts want = Generate(path, megabytes << 20);
  int status = 0;
  std::printf("document: %lld MB, %lld elements, %lld text runs\n", static_cast<long long>(megabytes),
              static_cast<long long>(want.starts), static_cast<long long>(want.runs));
  double peer = 1e300;
  for (int k = 0; k < passes; ++k) {
    const double t = RunPeer(path);
    if (t < 0) {
      peer = -1;
      break;
    }
    if (t < peer) peer = t;
  }
  if (peer < 0) {
    std::printf("xmllint --stream --noout: not available (install libxml2-utils)\n");
  } else {
    std::printf("xmllint --stream --noout: %.0f ms\n", peer * 1e3);
  }
  // The text half bounds the longest tag or run; the rest of it moves to the head once per construct, so
  // a small buffer is the fast one.
  for (int32_t bufferUnits : {1024, 4096, 16384}) {
    double best = 1e300;
    for (int k = 0; k < passes; ++k) {
      Counts got;
      int32_t code = 0;
      const double t = ParseFile(path, bufferUnits, &got, &code);
      if (code != 0 || got.starts != want.starts || got.ends != want.ends || got.runs != want.runs ||
          got.textUnits != want.textUnits) {
        std::printf("failed: code %d, %lld/%lld starts, %lld/%lld runs, %lld/%lld text units\n", code,
                    static_cast<long long>(got.starts), static_cast<long long>(want.starts),
                    static_cast<long long>(got.runs), static_cast<long long>(want.runs),
                    static_cast<long long>(got.textUnits), static_cast<long long>(want.textUnits));
        status = 1;
        break;
      }
      if (t < best) best = t;
    }
    std::printf("XMLSAXParse, buffer of %5d units: %5.0f ms (%.0f MB/s)", bufferUnits, best * 1e3,
                double(megabytes) / best);
    if (peer > 0) std::printf(", ratio to xmllint %.2f", best / peer);
    std::printf("\n");
    if (peer > 0 && bufferUnits == 1024)
      bench::ReadmeRow("SAX parse of a " + std::to_string(megabytes) + " MB document", best / peer, "xmllint --stream");
  }
  std::remove(path);
  return status;
}
