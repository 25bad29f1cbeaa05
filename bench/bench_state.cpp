// Saved states at scale: for documents holding a variable of 10^3 to 10^6 elements (random numbers, and a
// range as compressible data), the time of writing the state with zlib at levels 1, 6 and 9 and with the
// writer's own stream (level 1, pieces that barely compress stored) and the state's size, and the time of
// restoring the writer's file into a fresh runtime block (best of the passes). The restore's time grows with
// the state: its last columns are the bytes restored and the milliseconds per MB of them beyond the start of a
// fresh runtime (timed alone, printed first), which stay level as the state grows.
// usage: bench_state [PASSES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.h"
#include "engine/zia.h"
#include "runtime/tv_runtime.h"
#include "shell/state_reader.h"
#include "tools/tv_state_writer.h"
#include "host/zia_host_block.h"

namespace {

constexpr int64_t kStartBytes = int64_t(8) << 20;

int Quiet(ZIAContext*, int64_t, const char*, int64_t, void*) { return ZIA_OK; }

struct Runtime {
  ZIAHostBlock mem;
  TV_struct* tv = nullptr;
  ZIAXFnStruct rows[2] = {};
  ~Runtime() { ZIAHostBlockClose(&mem); }
  int Start() {
    if (!ZIAHostBlockOpen(&mem, kStartBytes, 0)) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
    rows[0].function = ZIAHookFn(&Quiet);
    std::snprintf(rows[0].name, sizeof rows[0].name, "+write");
    TVStartUpTables tables;
    tables.writeToFile = rows;
    const int code = TV_StartUp(&tv, mem.base, mem.size, false, 1, tables);
    if (tv) TV_SetExpandMemCallback(tv, &ZIAHostBlockExpandCB, &mem);
    return code;
  }
};

template <int kLevel>
ZIAByteVec Deflate(std::span<const uint8_t> bytes) {
  return TVDeflateAt(bytes, kLevel);
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = int(bench::CountArg(argc, argv, 5));
  ZIA_Install();
  int startFailed = 0;
  const double start = bench::BestOf(passes, [&] {
    Runtime fresh;
    startFailed |= fresh.Start();
  });
  if (startFailed) return 1;
  std::printf("fresh runtime: %.1f ms\n", start * 1e3);
  std::printf("%-9s %22s %22s %22s %22s %12s %10s %10s\n", "elements", "level 1: ms, bytes", "level 6: ms, bytes",
              "level 9: ms, bytes", "writer: ms, bytes", "restore ms", "state MB", "ms per MB");
  for (int64_t n = 1000; n <= 1000000; n *= 10) {
    Runtime rt;
    if (rt.Start()) return 1;
    const std::string source = "variable v\nvariable w\ninit v = rand(1, " + std::to_string(n) +
                               ")\ninit w = 1:" + std::to_string(n) + "\nfigure \"A\"\ndraw plot(v(1:3))\n";
    int64_t id = -1;
    if (int code = TVLoadAndInitDocument(&rt.tv, "scale.tv", source, &id)) {
      std::fprintf(stderr, "load: %d\n", code);
      return 1;
    }
    TVPrepareForSave(rt.tv);
    const std::vector<ZIAByteVec> reads = TVStateReads(rt.tv, {});
    std::printf("%-9lld", static_cast<long long>(n));
    const ZIACompressFn levels[] = {&Deflate<1>, &Deflate<6>, &Deflate<9>, &TVDeflate};
    for (ZIACompressFn level : levels) {
      ZIAByteVec file;
      const double s = bench::BestOf(passes, [] {}, [&] { file = TVStateFile(reads, level); }, [] {});
      char cell[40];
      std::snprintf(cell, sizeof cell, "%.1f, %zu", s * 1e3, file.size());
      std::printf(" %22s", cell);
    }
    // The restore reads the file the writer makes.
    const ZIAByteVec file = TVStateFile(reads);
    std::FILE* f = std::tmpfile();
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
    std::fflush(f);
    int failed = 0;
    const double s = bench::BestOf(
        passes, [] {},
        [&] {
          Runtime fresh;
          TVStateStream stream;
          const char* text = nullptr;
          int64_t length = 0;
          if (fresh.Start() || !TVAttachStateStream(f, &stream) ||
              TV_RestoreAll(&fresh.tv, nullptr, &text, &length, &zrestoreCB, &zseekCB, &stream, nullptr, nullptr))
            failed = 1;
        },
        [] {});
    std::fclose(f);
    if (failed) {
      std::fprintf(stderr, "restore failed\n");
      return 1;
    }
    size_t restored = 0;
    for (const ZIAByteVec& r : reads) restored += r.size();
    const double mb = double(restored) / 1e6;
    std::printf(" %12.1f %10.2f %10.2f\n", s * 1e3, mb, (s - start) * 1e3 / mb);
  }
  return 0;
}
