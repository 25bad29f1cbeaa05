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

// exp by 2^(k + j/128) e^r: x = (128k + j) ln2/128 + r with |r| <= ln2/256, 2^(j/128) from a table of
// its rounded value and the relative error of that rounding, e^r - 1 by its Taylor polynomial to r^5 (the
// next term is below 2^-60). Within 0.52 units in the last place, as the C library's scalar exp; arguments
// beyond [-708, 709] (where the result leaves the normal range) and NaN go to that exp.
constexpr int kExpBits = 7;
constexpr int64_t kExpN = int64_t(1) << kExpBits;

struct ExpTable {
  double scale[kExpN];  // 2^(j/128), rounded
  double tail[kExpN];   // its relative rounding error
};

const ExpTable& Exp2Table() {
  static const ExpTable table = [] {
    ExpTable t{};
    for (int64_t j = 0; j < kExpN; ++j) {
      const long double exact = std::exp2l(static_cast<long double>(j) / kExpN);
      t.scale[j] = double(exact);
      t.tail[j] = double((exact - static_cast<long double>(t.scale[j])) / exact);
    }
    return t;
  }();
  return table;
}

ZIA_VEC_CLONES void ExpBlock(double* p, int64_t n, const double* scaleOf, const double* tailOf) {
  constexpr double kInvLn2N = 184.6649652337873;       // 128 / ln 2
  constexpr double kLn2HiN = 0.005415212348111709;      // ln 2 / 128 to 36 bits: exact times any k here
  constexpr double kLn2LoN = 1.2864023111638346e-14;    // the rest of ln 2 / 128
  constexpr double kShift = 6755399441055744.0;         // 1.5 * 2^52: adding it rounds to an integer
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(p, i);
    const double zs = x * kInvLn2N + kShift;
    uint64_t zbits = 0;
    std::memcpy(&zbits, &zs, 8);
    const double kd = zs - kShift;
    const double r = (x - kd * kLn2HiN) - kd * kLn2LoN;
    const int64_t ki = int64_t(zbits);  // the low bits of the rounded integer
    const int64_t j = ki & (kExpN - 1);
    const double r2 = r * r;
    const double poly = r + r2 * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120))));
    double s = scaleOf[j];
    uint64_t sbits = 0;
    std::memcpy(&sbits, &s, 8);
    sbits += uint64_t(ki >> kExpBits) << 52;  // times 2^k
    std::memcpy(&s, &sbits, 8);
    Store(p, i, s + s * (tailOf[j] + poly + tailOf[j] * poly));
  }
}

void MapExp(double* p, int64_t n) {
  const ExpTable& t = Exp2Table();
  double x[kBlock];
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    std::memcpy(x, p + start, size_t(len) * sizeof(double));
    ExpBlock(p + start, len, t.scale, t.tail);
    for (int64_t i = 0; i < len; ++i)
      if (!(x[i] >= -708 && x[i] <= 709)) Store(p, start + i, std::exp(x[i]));
  }
}

// The C library's log, sin and cos have no vector forms within one unit in the last place of the scalar
// ones; they run one element at a time.
template <typename F>
void MapScalar(double* p, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) Store(p, i, f(Load(p, i)));
}

}  // namespace

void ZIAVecMap(ZIAVecFn fn, double* p, int64_t n) {
  switch (fn) {
    case ZIAVecFn::exp: MapExp(p, n); return;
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
