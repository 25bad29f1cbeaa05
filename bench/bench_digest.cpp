// SHA-256 and Base64 throughput against the system's sha256sum and base64 on the same temporary file
// (256 MB by default; bench_digest MB to change). Prints MB/s of each and the ratio ours / tool.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>
#include "textio/zia_base64.h"
#include "textio/zia_digest.h"
#include "bench_timing.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Wall time of a shell command (its output discarded), the best of `runs`.
double TimeCommand(const std::string& cmd, int runs) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system((cmd + " >/dev/null").c_str()) != 0) return -1;
    best = std::min(best, Seconds(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mb = bench::CountArg(argc, argv, 256);
  const int64_t size = mb << 20;
  const int runs = 3;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  std::mt19937_64 rng(74);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = rng();
    for (int k = 0; k < 8; ++k) data[i + size_t(k)] = uint8_t(v >> (8 * k));
  }
  char path[] = "/tmp/bench_digest_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) return 1;
  close(fd);

  // Ours: read the file in 1 MB chunks as a descriptor digest does, hash as we go.
  std::vector<uint8_t> chunk(1 << 20);
  double best = 1e30;
  char hex[65] = {};
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path, "rb");
    Sha256State s;
    Sha256Init(&s);
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) Sha256Process(&s, chunk.data(), int64_t(n));
    std::fclose(f);
    Sha256End(&s);
    Sha256GetDigest(&s, hex, 64);
    best = std::min(best, Seconds(t0));
  }
  const double toolSha = TimeCommand(std::string("sha256sum ") + path, runs);

  // Base64 with line breaks, the whole buffer at once (the output is 4/3 of the input plus line feeds).
  const int64_t encBytes = std::min<int64_t>(size, (int64_t(INT32_MAX) / 3) * 2);
  std::vector<char> text(size_t(encBytes / 45 * 61 + 128));
  double bestB64 = 1e30;
  int32_t textLength = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path, "rb");
    const size_t got = std::fread(data.data(), 1, size_t(encBytes), f);
    std::fclose(f);
    if (!Base64Encode(data.data(), int32_t(got), 0, text.data(), int32_t(text.size()), &textLength)) return 1;
    FILE* out = std::fopen("/dev/null", "wb");
    std::fwrite(text.data(), 1, size_t(textLength), out);
    std::fclose(out);
    bestB64 = std::min(bestB64, Seconds(t0));
  }
  const double toolB64 = TimeCommand(std::string("base64 ") + path, runs);
  std::remove(path);

  const double mbs = double(size) / (1 << 20);
  std::printf("digest: %lld MB file, best of %d\n", static_cast<long long>(mb), runs);
  std::printf("  sha256  ours %8.1f MB/s   sha256sum %8.1f MB/s   ratio %.2f   (%s)\n", mbs / best, mbs / toolSha,
              toolSha / best, hex);
  std::printf("  base64  ours %8.1f MB/s   base64    %8.1f MB/s   ratio %.2f\n", mbs / bestB64, mbs / toolB64,
              toolB64 / bestB64);
  bench::ReadmeRow("SHA-256 of a " + std::to_string(mb) + " MB file", best / toolSha, "sha256sum");
  bench::ReadmeRow("Base64 of a " + std::to_string(mb) + " MB file", bestB64 / toolB64, "base64");
  return 0;
}
