// bench_lapack: matrix products through the language against direct BLAS calls.
//   1. A 1000x1000 product C = A*B in the language (the runtime's standard table: copies to column-major
//      storage and cblas_dgemm) against cblas_dgemm called directly on the same data; prints the ratio.
//   2. The per-call cost of a 4x4 product in a loop of 100,000 iterations, next to the scalar product in the
//      same loop (with and without the standard table) and the empty loop.
// Each figure is the best of several runs: wall time for the large product (BLAS runs it on several threads),
// the CPU time of the calling thread for the loops (steadier on a shared machine). Usage: bench_lapack [runs]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_context.h"
#include "engine/zia_errors.h"
#include "engine/zia_interp.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_lapack_api.h"
#include "runtime/zia_stdruntime.h"
#include "textio/zia_textio_install.h"

namespace {

int WriteRow(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void*) {
  if (fd != 1 && fd != 2) return ZIA_ERR_NO_FD;
  std::fwrite(bytes, 1, size_t(length), stdout);
  return ZIA_OK;
}

using bench::Now;

// One engine in a large zeroed block (pages it never touches cost nothing).

class Engine {
 public:
  Engine(int64_t bytes, bool stdRuntime) {
    block_ = static_cast<uint64_t*>(std::calloc(size_t(bytes / 8), 8));
    if (!block_ || ZIA_New(block_, bytes / 8 * 8, &ctx_)) std::abort();
    writeRows_[0].function = ZIAHookFn(&WriteRow);
    std::strcpy(writeRows_[0].name, "+write");
    writeRows_[0].flags[0] = 1;
    if (ZIA_AddExtensionFunctions(ctx_, _xf, true)) std::abort();
    if (stdRuntime && ZIA_AddExtensionFunctions(ctx_, _xfStdRuntime, true)) std::abort();
    if (ZIA_AddExtensionFunctions(ctx_, writeRows_, true)) std::abort();
    ZIA_CreateBaseWorkspace(ctx_);
  }
  ~Engine() { std::free(block_); }

  // Runs a command line; gives its wall time, or the CPU time of this thread, in seconds (aborts on an error).
  double Run(const std::string& text, bool cpu = false) {
    const double t0 = Now(cpu);
    int code = ZIA_EvalCmdLineCommand(ctx_, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx_, 0);
    const double t1 = Now(cpu);
    if (code != ZIA_OK) {
      std::fflush(stdout);
      std::fprintf(stderr, "bench_lapack: error %d in: %s\n", code, text.c_str());
      std::exit(1);
    }
    return t1 - t0;
  }

  double Best(const std::string& text, int runs, bool cpu) {
    return bench::BestOf(runs, [&] { Run(text, cpu); }, cpu);
  }

 private:
  uint64_t* block_ = nullptr;
  ZIAContext* ctx_ = nullptr;
  ZIAXFnStruct writeRows_[2] = {};
};

constexpr int kN = 1000;
constexpr int kLoop = 100000;


}  // namespace

int main(int argc, char** argv) {
  const int runs = int(bench::CountArg(argc, argv, 10));
  ZIA_InstallBuiltins();
  ZIA_InstallTextIO();
  ZIAInstallStatementCompiler();

  // 1. The 1000x1000 product. A(i, j) = (i + 2j mod 7) / 7, B(i, j) = (3i + j mod 5) / 5, 1-based in the
  // language, built the same way in both.
  Engine engine(int64_t(1) << 30, true);
  engine.Run("n = 1000; A = zeros(n); B = zeros(n);"
             "for i = 1:n; for j = 1:n; A(i, j) = mod(i + 2 * j, 7) / 7; B(i, j) = mod(3 * i + j, 5) / 5; end; end");

  std::vector<double> a(size_t(kN) * kN), b(size_t(kN) * kN), c(size_t(kN) * kN);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j) {
      a[size_t(i) * kN + j] = double((i + 1 + 2 * (j + 1)) % 7) / 7;
      b[size_t(i) * kN + j] = double((3 * (i + 1) + j + 1) % 5) / 5;
    }
  // The two alternate, so that both see the same load of a shared machine.
  constexpr int kRowMajor = 101;
  double direct = 1e300, langProduct = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double t = engine.Run("C = A * B;");
    if (t < langProduct) langProduct = t;
    const double t0 = Now(false);
    cblas_dgemm(kRowMajor, ZIACblasNoTrans, ZIACblasNoTrans, kN, kN, kN, 1.0, a.data(), kN, b.data(), kN, 0.0,
                c.data(), kN);
    const double d = Now(false) - t0;
    if (d < direct) direct = d;
  }
  engine.Run("fprintf('language: C(1,1) = %.17g, C(1000,999) = %.17g, sum = %.17g\\n', C(1, 1), C(1000, 999),"
             " sum(C(:)));");
  double sum = 0;
  for (double x : c) sum += x;
  std::printf("direct:   C(1,1) = %.17g, C(1000,999) = %.17g, sum = %.17g\n", c[0], c[size_t(999) * kN + 998], sum);
  std::printf("1000x1000 product: language %.2f ms, direct cblas_dgemm %.2f ms, ratio %.3f\n", langProduct * 1e3,
              direct * 1e3, langProduct / direct);

  // 2. Per-call cost in a loop of 100,000 iterations.
  engine.Run("X = [1 2 3 4; 5 6 7 8; 9 10 11 12; 13 14 15 16] * 0.1; x = 0.5;");
  const std::string loop = "for k = 1:" + std::to_string(kLoop) + ";";
  const double empty = engine.Best(loop + " end", runs, true);
  const double small = engine.Best(loop + " Y = X * X; end", runs, true);
  const double scalar = engine.Best(loop + " y = x * x; end", runs, true);
  Engine plain(int64_t(64) << 20, false);
  plain.Run("x = 0.5;");
  const double plainEmpty = plain.Best(loop + " end", runs, true);
  const double plainScalar = plain.Best(loop + " y = x * x; end", runs, true);
  double x4[16], y4[16];
  for (int k = 0; k < 16; ++k) x4[k] = 0.1 * (k + 1);
  const double direct4 = bench::BestOf(
      runs,
      [&] {
        for (int k = 0; k < kLoop; ++k)
          cblas_dgemm(kRowMajor, ZIACblasNoTrans, ZIACblasNoTrans, 4, 4, 4, 1.0, x4, 4, x4, 4, 0.0, y4, 4);
      },
      true);
  auto ns = [](double seconds) { return seconds / kLoop * 1e9; };
  std::printf("loop of %d, per iteration: empty loop %.1f ns; Y = X * X (4x4) %.1f ns; y = x * x (scalar) %.1f ns\n",
              kLoop, ns(empty), ns(small), ns(scalar));
  std::printf("per call beyond the loop: 4x4 product %.1f ns, scalar product %.1f ns (ratio %.1f); "
              "direct 4x4 cblas_dgemm %.1f ns\n",
              ns(small - empty), ns(scalar - empty), (small - empty) / (scalar - empty), ns(direct4));
  std::printf("without the standard table: scalar product %.1f ns per call (the interpreter's own fast path)\n",
              ns(plainScalar - plainEmpty));
  return 0;
}
