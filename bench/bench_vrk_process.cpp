// bench_vrk_process: the markup parser on a generated markup text of about 10 MB (headings, paragraphs with
// inline styles, links and images, nested lists, definition lists, tables and preformatted blocks), converted
// to HTML, RTF and plain text in one buffer the host conversion would use. Each figure is the best CPU time of
// several passes. The output's count of some tags is checked against what the generator wrote, so a parser
// that skips work cannot pass for a fast one.
// Usage: bench_vrk_process [megabytes] [passes]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "markup/vrk_process.h"
#include "bench_timing.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Markup of about `bytes`; *links counts the links written.
std::string Generate(int64_t bytes, int64_t* links) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "Zürich", "naïve", "value", "data",
                                       "sample", "matrix", "plot", "figure"};
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  auto words = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += std::string(k ? " " : "") + kWords[next() % 12];
    return s;
  };
  std::string doc;
  *links = 0;
  for (int64_t section = 1; int64_t(doc.size()) < bytes; ++section) {
    doc += "= Section " + std::to_string(section) + "\n\n";
    doc += "== " + words(3) + " ==\n";
    for (int p = 0; p < 4; ++p) {
      doc += words(8) + " **" + words(2) + "** and //" + words(3) + "// with [[http://example.org/" +
             std::to_string(next() % 1000) + "?a=1&b=2|" + words(2) + "]] and ##code## x^^2^^.\n" + words(12) +
             " {{img" + std::to_string(p) + ".png|" + words(1) + "}} ~** " + words(6) + "\n\n";
      ++*links;
    }
    doc += "* " + words(4) + "\n** " + words(5) + "\n*# " + words(3) + "\n* " + words(4) + "\n\n";
    doc += "; " + words(2) + " : " + words(6) + "\n: " + words(5) + "\n\n";
    doc += "|= h1 |= h2 |= h3 |\n| " + words(1) + " | " + words(2) + " | **" + words(1) + "** |\n\n";
    doc += "{{{\nfor k = 1:10\n\tx(k) = k^2; % <code>\nend\n}}}\n\n----\n";
  }
  return doc;
}

int64_t Count(const char* text, int32_t length, const std::string& what) {
  int64_t n = 0;
  for (std::string_view s(text, size_t(length)); !s.empty();) {
    const size_t at = s.find(what);
    if (at == std::string_view::npos) break;
    ++n;
    s.remove_prefix(at + what.size());
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = bench::CountArg(argc, argv, 10);
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  int64_t links = 0;
  const std::string doc = Generate(megabytes << 20, &links);
  const auto n = int32_t(doc.size());
  std::vector<char> buffer(size_t(10) * size_t(n) + 65536);
  std::printf("markup: %.1f MB, %lld links\n", double(n) / (1 << 20), (long long)links);
  struct Target {
    const char* name;
    char format;
    const char* linkMark;  // written once per link
  };
  const Target targets[] = {{"HTML", 'h', "href=\""}, {"RTF", 'r', "HYPERLINK"}, {"text", 't', nullptr}};
  int status = 0;
  for (const Target& t : targets) {
    double best = 1e30;
    char* out = nullptr;
    int32_t outLen = 0;
    for (int pass = 0; pass < passes; ++pass) {
      const double start = CpuSeconds();
      const int32_t rc = VRKProcess(doc.data(), n, buffer.data(), int32_t(buffer.size()), 0, "\n",
                                    VRKFormatForChar(t.format), 0, &out, &outLen, nullptr);
      const double seconds = CpuSeconds() - start;
      if (rc != 0) {
        std::printf("%-5s failed: %d\n", t.name, rc);
        return 1;
      }
      if (seconds < best) best = seconds;
    }
    if (t.linkMark && Count(out, outLen, t.linkMark) != links) {
      std::printf("%-5s wrong output: %lld links\n", t.name, (long long)Count(out, outLen, t.linkMark));
      status = 1;
    }
    std::printf("%-5s %8.1f ms  %7.1f MB/s  output %.1f MB\n", t.name, best * 1e3, double(n) / (1 << 20) / best,
                double(outLen) / (1 << 20));
  }
  return status;
}
