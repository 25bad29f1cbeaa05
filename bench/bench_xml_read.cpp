// bench_xml_read: the language's xmlread on a generated document of about 10 MB (records with attributes,
// text with references and non-ASCII letters), read through an engine descriptor, decoded and opened, then
// asked for its root's element count (one run of the parser over the whole document), against
// `xmllint --noout` on the same file (libxml2-utils, which scripts/bench installs). Each figure is the best CPU
// time of several passes. The element count is checked against what the generator wrote.
// Usage: bench_xml_read [megabytes] [passes]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/bench_timing.h"

#include "engine/zia.h"
#include "runtime/host/zia_host.h"


namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Writes records until the file holds about `bytes`; gives the number of records (the root's children).
int64_t Generate(const char* path, int64_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return -1;
  static const char* const kWords[] = {"alpha", "beta", "Zürich", "naïve", "façade", "Ωmega", "東京", "data"};
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  int64_t written = 0, records = 0;
  uint64_t state = 12345;
  for (; written + int64_t(out.size()) < bytes; ++records) {
    std::string title;
    for (int k = 0; k < 4; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      title += std::string(k ? " " : "") + kWords[(state >> 33) % 8];
    }
    out += "  <record id=\"r" + std::to_string(records) + "\" kind=\"book\">\n    <title>" + title +
           " &amp; more</title>\n    <author first=\"Ann\" last=\"Smith\"/>\n    <note>line " +
           std::to_string(records) + " &lt;" + title + "&gt;</note>\n  </record>\n";
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      written += int64_t(out.size());
      out.clear();
    }
  }
  out += "</catalog>\n";
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return records;
}

std::string printed;
int Capture(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void*) {
  if (fd == 1) printed.append(bytes, size_t(length));
  return 0;
}

// One engine (a lazily zeroed block: untouched pages cost nothing) running the command; CPU seconds of the
// command, or a negative number when it fails.
double RunXmlRead(const char* path, std::string* out) {
  constexpr int64_t kBlockBytes = int64_t(1) << 30;
  void* block = std::calloc(1, size_t(kBlockBytes));
  ZIAContext* ctx = nullptr;
  if (!block || ZIA_New(block, kBlockBytes, &ctx)) return -1;
  static bool installed = (ZIA_Install(), true);
  (void)installed;
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(&Capture);
  std::strcpy(rows[0].name, "+write");
  rows[0].flags[0] = 1;
  if (ZIAHostRegisterTables(ctx, rows, false, nullptr)) return -1;
  ZIA_CreateBaseWorkspace(ctx);
  const std::string command = std::string("fd = fopen('") + path +
                              "'); d = xmlread(fd); fclose(fd); n = d.documentElement.childElementCount;"
                              " xmlrelease(d); fprintf('%d', n);";
  printed.clear();
  const double t0 = CpuSeconds();
  int code = ZIA_EvalCmdLineCommand(ctx, command.data(), int64_t(command.size()), true);
  while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
  const double t = CpuSeconds() - t0;
  *out = printed;
  std::free(block);
  return code == 0 ? t : -1;
}

// CPU seconds (user + system) of one run of the peer, or a negative number when it cannot run or fails.
double RunPeer(const char* path) {
  const char* argv[] = {"xmllint", "--noout", path, nullptr};
  return bench::PeerCpuSeconds(argv);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = bench::CountArg(argc, argv, 10);
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  char path[] = "/tmp/bench_xml_read_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  const int64_t records = Generate(path, megabytes << 20);
  std::printf("document: %lld MB, %lld records\n", static_cast<long long>(megabytes),
              static_cast<long long>(records));
  double peer = 1e300, ours = 1e300;
  for (int k = 0; k < passes && peer > 0; ++k) {
    const double t = RunPeer(path);
    peer = t < 0 ? -1 : t < peer ? t : peer;
  }
  int status = 0;
  for (int k = 0; k < passes; ++k) {
    std::string out;
    const double t = RunXmlRead(path, &out);
    if (t < 0 || out != std::to_string(records)) {
      std::printf("xmlread failed: printed '%s', %lld records expected\n", out.c_str(),
                  static_cast<long long>(records));
      status = 1;
      break;
    }
    if (t < ours) ours = t;
  }
  if (peer < 0)
    std::printf("xmllint --noout: not available (install libxml2-utils)\n");
  else
    std::printf("xmllint --noout: %.0f ms\n", peer * 1e3);
  if (status == 0) {
    std::printf("xmlread + childElementCount: %.0f ms (%.0f MB/s)", ours * 1e3, double(megabytes) / ours);
    if (peer > 0) std::printf(", ratio to xmllint %.2f", ours / peer);
    std::printf("\n");
  }
  std::remove(path);
  return status;
}
