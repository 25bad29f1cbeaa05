#include "builtins/zia_vecmath.h"

#include <cmath>
#include <cstring>

// The loops here are built for the vectoriser: the file is compiled without errno from the math functions
// (see CMakeLists.txt), so the square root becomes the processor's exact vector instruction, and each loop
// is built for the baseline and for AVX2 and AVX-512, the loader picking one.
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZIA_VEC_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZIA_VEC_CLONES
#endif

namespace {

// Elements per block of ZIAVecMapNonNegative: small enough to be checked and mapped while in the cache.
constexpr int64_t kBlock = 512;

// Array payloads are words of the engine's stacks: doubles are copied in and out.
inline double Load(const double* p, int64_t i) {
  double x = 0;
  std::memcpy(&x, p + i, sizeof x);
  return x;
}
inline void Store(double* p, int64_t i, double x) { std::memcpy(p + i, &x, sizeof x); }

ZIA_VEC_CLONES void MapSqrt(double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Store(p, i, std::sqrt(Load(p, i)));
}

// The C library's exp, log, sin and cos have no vector forms within one unit in the last place of the
// scalar ones; they run one element at a time.
template <typename F>
void MapScalar(double* p, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) Store(p, i, f(Load(p, i)));
}

}  // namespace

void ZIAVecMap(ZIAVecFn fn, double* p, int64_t n) {
  switch (fn) {
    case ZIAVecFn::exp: MapScalar(p, n, [](double x) { return std::exp(x); }); return;
    case ZIAVecFn::log: MapScalar(p, n, [](double x) { return std::log(std::fabs(x)); }); return;
    case ZIAVecFn::sin: MapScalar(p, n, [](double x) { return std::sin(x); }); return;
    case ZIAVecFn::cos: MapScalar(p, n, [](double x) { return std::cos(x); }); return;
    case ZIAVecFn::sqrt: MapSqrt(p, n); return;
  }
}

int64_t ZIAVecMapNonNegative(ZIAVecFn fn, double* p, int64_t n) {
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    bool below = false;
    for (int64_t i = 0; i < len; ++i) below |= Load(p, start + i) < 0;
    if (below) return start;
    ZIAVecMap(fn, p + start, len);
  }
  return n;
}
