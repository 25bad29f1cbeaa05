#include "builtins/zia_vecmath.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

// The loops here are built for the vectoriser: the file is compiled without errno from the math functions
// (see CMakeLists.txt), so the square root becomes the processor's exact vector instruction, and each loop
// is built for the baseline, AVX2 and the AVX-512 level (x86-64-v4, whose 32 registers hold the sin/cos
// constants without spilling), the loader picking one. Flags stay in doubles (a NaN result where the C
// library answers): a byte array beside the doubles would make the vectoriser unroll eightfold and spill.
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZIA_VEC_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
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

// The elements a block left as NaN get f of their argument, kept in x (the only NaN results: NaN arguments
// go there too). Counted first, in a loop the vectoriser takes, as such elements are rare.
template <typename F>
void FixFlagged(double* p, const double* x, int64_t n, F f) {
  int64_t flagged = 0;
  for (int64_t i = 0; i < n; ++i) flagged += Load(p, i) != Load(p, i);
  if (flagged == 0) return;
  for (int64_t i = 0; i < n; ++i)
    if (std::isnan(Load(p, i))) Store(p, i, f(x[i]));
}

// Maps p in blocks of kBlock: `block` computes a block in place and leaves NaN where `f`, the C library's
// function of the argument, must answer.
template <typename Block, typename F>
void MapInBlocks(double* p, int64_t n, Block block, F f) {
  double x[kBlock];
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    std::memcpy(x, p + start, size_t(len) * sizeof(double));
    block(p + start, len);
    FixFlagged(p + start, x, len, f);
  }
}

ZIA_VEC_CLONES void MapSqrt(double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Store(p, i, std::sqrt(Load(p, i)));
}

// exp by 2^(k + j/128) e^r: x = (128k + j) ln2/128 + r with |r| <= ln2/256, 2^(j/128) from a table of
// its rounded value and the relative error of that rounding, e^r - 1 by its Taylor polynomial to r^5 (the
// next term is below 2^-60). Within 0.52 units in the last place, as the C library's scalar exp; arguments
// beyond [-708, 709] (where the result leaves the normal range) and NaN are left as NaN for that exp.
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

ZIA_VEC_CLONES void ExpBlock(double* __restrict p, int64_t n, const double* __restrict scaleOf,
                             const double* __restrict tailOf) {
  constexpr double kInvLn2N = 184.6649652337873;       // 128 / ln 2
  constexpr double kLn2HiN = 0.005415212348111709;      // ln 2 / 128 to 36 bits: exact times any k here
  constexpr double kLn2LoN = 1.2864023111638346e-14;    // the rest of ln 2 / 128
  constexpr double kShift = 6755399441055744.0;         // 1.5 * 2^52: adding it rounds to an integer
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(p, i);
    const double zs = x * kInvLn2N + kShift;
    const uint64_t zbits = std::bit_cast<uint64_t>(zs);
    const double kd = zs - kShift;
    const double r = (x - kd * kLn2HiN) - kd * kLn2LoN;
    const int64_t ki = int64_t(zbits);  // the low bits of the rounded integer
    const int64_t j = ki & (kExpN - 1);
    const double r2 = r * r;
    const double poly = r + r2 * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120))));
    const double s = std::bit_cast<double>(std::bit_cast<uint64_t>(scaleOf[j]) + (uint64_t(ki >> kExpBits) << 52));
    // Both table loads and the result come before the range test, so the loop has no branch to vectorise.
    const double tail = tailOf[j];
    const double e = s + s * (tail + poly + tail * poly);
    const bool inRange = (x >= -708) & (x <= 709);
    Store(p, i, inRange ? e : std::numeric_limits<double>::quiet_NaN());
  }
}

void MapExp(double* p, int64_t n) {
  const ExpTable& t = Exp2Table();
  MapInBlocks(p, n, [&t](double* q, int64_t len) { ExpBlock(q, len, t.scale, t.tail); },
              [](double v) { return std::exp(v); });
}

// sin and cos: x = k pi/2 + y with pi/2 in three pieces of 33 bits (exact products for |k| < 2^20), y kept
// as a sum hi + lo, then the classic kernel polynomials on |y| <= pi/4 (below one unit in the last place)
// and the quadrant's sign and swap. Arguments the reduction does not serve (|x| below 2^-26 or above 10^5,
// NaN, infinities, or a reduced y below 2^-20 where the pieces of pi/2 run out) go to the C library.
constexpr double kTrigMax = 1e5;

ZIA_VEC_CLONES void TrigBlock(double* p, int64_t n, bool isCos) {
  constexpr double kInvPio2 = 6.36619772367581382433e-01;
  constexpr double kPio2a = 1.57079632673412561417e+00, kPio2b = 6.07710050630396597660e-11;
  constexpr double kPio2c = 2.02226624871116645580e-21;
  constexpr double kShift = 6755399441055744.0;
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(p, i);
    const double ax = std::fabs(x);
    const double ks = x * kInvPio2 + kShift;
    const uint64_t kbits = std::bit_cast<uint64_t>(ks);
    const double kd = ks - kShift;
    const double r1 = x - kd * kPio2a;  // exact
    const double t = kd * kPio2b;       // exact
    const double hi0 = r1 - t;
    const double lo0 = ((r1 - hi0) - t) - kd * kPio2c;
    const double hi = hi0 + lo0, lo = lo0 - (hi - hi0);
    const bool inRange = (ax >= 1.4901161193847656e-08) & (ax <= kTrigMax);
    const bool cancelled = (kd != 0) & (std::fabs(hi) < 9.5367431640625e-07);
    const double z = hi * hi;
    // sin(hi + lo)
    const double v = z * hi;
    const double rs = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    const double sn = hi - ((z * (0.5 * lo - v * rs) - lo) - v * S1);
    // cos(hi + lo)
    const double rc = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    // 1 - z/2 as w plus the rounding error of w, then the rest.
    const double hz = 0.5 * z, w = 1 - hz;
    const double cs = w + (((1 - w) - hz) + (z * rc - hi * lo));
    const uint64_t quadrant = (kbits + uint64_t(isCos)) & 3;
    const double base = (quadrant & 1) != 0 ? cs : sn;
    const double result = (quadrant & 2) != 0 ? -base : base;
    Store(p, i, inRange & !cancelled ? result : std::numeric_limits<double>::quiet_NaN());
  }
}

void MapTrig(double* p, int64_t n, bool isCos) {
  // The block leaves NaN where the C library answers (infinite arguments go there too).
  MapInBlocks(p, n, [isCos](double* q, int64_t len) { TrigBlock(q, len, isCos); },
              [isCos](double v) { return isCos ? std::cos(v) : std::sin(v); });
}

// log by k ln2 + log c + log1p(r): x = 2^e m with m in [1, 2), c = 1 + j/128 the point of that grid nearest m
// (j = 0..128) and r = (m - c)/c, where m - c is exact and |r| <= 2^-8; from j = 64 on c is taken as c/2 and
// k = e + 1, so that x just below 1 has k = 0 and c = 1 and nothing cancels. log c (less ln2 from j = 64) comes
// from a table in two pieces, the first of them and k ln2 on a grid of 2^-43 so their sum hi is exact; hi + r
// is summed with its rounding error; log1p(r) - r by its Taylor polynomial to r^8 (the next term is below
// 2^-66 of r). Within 0.6 units in the last place, as the C library's scalar log; zero, subnormal, infinite
// and NaN arguments go to that log.
constexpr int kLogBits = 7;
constexpr int64_t kLogN = int64_t(1) << kLogBits;

struct LogTable {
  double hi[kLogN + 1];  // log c less ln2 from j = 64, on the grid of 2^-43
  double lo[kLogN + 1];  // the rest
  double ln2Hi, ln2Lo;   // ln2 likewise
};

const LogTable& LogCTable() {
  static const LogTable table = [] {
    LogTable t{};
    const long double ln2 = std::log(2.0L);
    auto onGrid = [](long double v) { return std::ldexp(std::nearbyint(std::ldexp(v, 43)), -43); };
    for (int64_t j = 0; j <= kLogN; ++j) {
      const long double v = std::log(1.0L + static_cast<long double>(j) / kLogN) - (j >= kLogN / 2 ? ln2 : 0.0L);
      t.hi[j] = double(onGrid(v));
      t.lo[j] = double(v - onGrid(v));
    }
    t.ln2Hi = double(onGrid(ln2));
    t.ln2Lo = double(ln2 - onGrid(ln2));
    return t;
  }();
  return table;
}

ZIA_VEC_CLONES void LogBlock(double* __restrict p, int64_t n, const double* __restrict hiOf,
                             const double* __restrict loOf, double ln2Hi, double ln2Lo) {
  constexpr uint64_t kMantissa = (uint64_t(1) << 52) - 1, kOne = uint64_t(0x3ff) << 52;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: its bits plus a small integer k give k + kShift
  for (int64_t i = 0; i < n; ++i) {
    const double ax = std::fabs(Load(p, i));
    const uint64_t bits = std::bit_cast<uint64_t>(ax);
    const uint64_t mbits = bits & kMantissa;
    const uint64_t j = (mbits + (uint64_t(1) << 44)) >> 45;
    const int64_t k = int64_t(bits >> 52) - 1023 + int64_t((j + kLogN / 2) >> kLogBits);
    const double m = std::bit_cast<double>(mbits | kOne);
    const double c = std::bit_cast<double>(kOne + (j << 45));
    const double r = (m - c) / c;
    const double kd = std::bit_cast<double>(std::bit_cast<uint64_t>(kShift) + uint64_t(k)) - kShift;
    const double hi = kd * ln2Hi + hiOf[j];  // exact
    const double s = hi + r;
    const double err = (hi - s) + r;  // |hi| >= |r| unless hi is 0
    const double r2 = r * r;
    const double poly =
        r2 * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6 + r * (1.0 / 7 + r * -0.125))))));
    const double result = s + (err + ((kd * ln2Lo + loOf[j]) + poly));
    const bool inRange = (ax >= std::numeric_limits<double>::min()) & (ax <= std::numeric_limits<double>::max());
    Store(p, i, inRange ? result : std::numeric_limits<double>::quiet_NaN());
  }
}

void MapLog(double* p, int64_t n) {
  const LogTable& t = LogCTable();
  MapInBlocks(p, n, [&t](double* q, int64_t len) { LogBlock(q, len, t.hi, t.lo, t.ln2Hi, t.ln2Lo); },
              [](double v) { return std::log(std::fabs(v)); });
}

}  // namespace

void ZIAVecMap(ZIAVecFn fn, double* p, int64_t n) {
  switch (fn) {
    case ZIAVecFn::exp: MapExp(p, n); return;
    case ZIAVecFn::log: MapLog(p, n); return;
    case ZIAVecFn::sin: MapTrig(p, n, false); return;
    case ZIAVecFn::cos: MapTrig(p, n, true); return;
    case ZIAVecFn::sqrt: MapSqrt(p, n); return;
  }
}

namespace {

// Eight running bests in two vectors of four (compares and selects, no branch); a NaN never passes a compare.
// A best of zero is looked up again in order, for its sign.
using ZIAVec4 = double __attribute__((vector_size(32)));
using ZIAMask4 = int64_t __attribute__((vector_size(32)));

template <bool Max>
ZIA_VEC_CLONES double BestOf(const double* x, int64_t n) {
  constexpr double kWorst = Max ? -HUGE_VAL : HUGE_VAL;
  ZIAVec4 b0 = {kWorst, kWorst, kWorst, kWorst}, b1 = b0;
  ZIAMask4 seen = {0, 0, 0, 0};
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    ZIAVec4 c0, c1;
    std::memcpy(&c0, x + k, sizeof c0);
    std::memcpy(&c1, x + k + 4, sizeof c1);
    b0 = (Max ? c0 > b0 : c0 < b0) ? c0 : b0;
    b1 = (Max ? c1 > b1 : c1 < b1) ? c1 : b1;
    seen |= (c0 == c0) | (c1 == c1);
  }
  double best = kWorst;
  bool any = false;
  for (int j = 0; j < 4; ++j) {
    best = (Max ? b0[j] > best : b0[j] < best) ? b0[j] : best;
    best = (Max ? b1[j] > best : b1[j] < best) ? b1[j] : best;
    any |= seen[j] != 0;
  }
  for (; k < n; ++k) {
    const double c = Load(x, k);
    best = (Max ? c > best : c < best) ? c : best;
    any |= c == c;
  }
  if (!any) return Load(x, 0);
  if (best == 0)
    for (k = 0; k < n; ++k)
      if (Load(x, k) == 0) return Load(x, k);
  return best;
}

template <bool Max, bool WithPos>
ZIA_VEC_CLONES void TakeBetterOf(const double* x, double* best, double* pos, double at, int64_t n) {
  for (int64_t s = 0; s < n; ++s) {
    const double c = Load(x, s), b = Load(best, s);
    const bool better = c == c && !(Max ? b >= c : b <= c);
    Store(best, s, better ? c : b);
    if constexpr (WithPos) Store(pos, s, better ? at : Load(pos, s));
  }
}

}  // namespace

double ZIAVecBest(bool max, const double* x, int64_t n) { return max ? BestOf<true>(x, n) : BestOf<false>(x, n); }

void ZIAVecTakeBetter(bool max, const double* x, double* best, double* pos, double at, int64_t n) {
  if (max) pos ? TakeBetterOf<true, true>(x, best, pos, at, n) : TakeBetterOf<true, false>(x, best, pos, at, n);
  else pos ? TakeBetterOf<false, true>(x, best, pos, at, n) : TakeBetterOf<false, false>(x, best, pos, at, n);
}

namespace {

// Pairwise sums (see ZIAVecSum). The 16 running sums are four vectors of four, independent chains that
// keep the adder busy where one chain would wait out each addition's latency; a clone with narrower vectors
// makes the same additions in the same order, so every processor gives the same bits.
constexpr int64_t kSumLanes = 16;
constexpr int64_t kSumRun = 256;

// The i-th term: an element (y null) or the product of a pair.
struct Terms {
  const double* x;
  const double* y;
};

template <bool Products>
ZIA_VEC_CLONES double SumOfRun(Terms t, int64_t n) {
  ZIAVec4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  int64_t k = 0;
  for (; k + kSumLanes <= n; k += kSumLanes) {
    ZIAVec4 c[4];
    std::memcpy(c, t.x + k, sizeof c);
    if constexpr (Products) {
      ZIAVec4 d[4];
      std::memcpy(d, t.y + k, sizeof d);
      for (int j = 0; j < 4; ++j) c[j] *= d[j];
    }
    s0 += c[0];
    s1 += c[1];
    s2 += c[2];
    s3 += c[3];
  }
  // Sum j and sum j + 8, then j and j + 4 (which lie in the same position of the other vector), then
  // within the last vector.
  s0 += s2;
  s1 += s3;
  s0 += s1;
  double sum = (s0[0] + s0[2]) + (s0[1] + s0[3]);
  for (; k < n; ++k) sum += Products ? Load(t.x, k) * Load(t.y, k) : Load(t.x, k);
  return sum;
}

template <bool Products>
double PairwiseSum(Terms t, int64_t n) {
  if (n <= kSumRun) return SumOfRun<Products>(t, n);
  const int64_t half = n / 2 / kSumLanes * kSumLanes;
  const Terms rest{t.x + half, Products ? t.y + half : nullptr};
  return PairwiseSum<Products>(t, half) + PairwiseSum<Products>(rest, n - half);
}

}  // namespace

double ZIAVecSum(const double* x, int64_t n) { return PairwiseSum<false>({x, nullptr}, n); }

double ZIAVecDot(const double* x, const double* y, int64_t n) { return PairwiseSum<true>({x, y}, n); }

void ZIAVecMapFrom(ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  // Blocks start where ZIAVecMap's own blocks start, so every element takes the same path.
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    if (src != dst) std::memcpy(dst + start, src + start, size_t(len) * sizeof(double));
    ZIAVecMap(fn, dst + start, len);
  }
}

int64_t ZIAVecMapNonNegative(ZIAVecFn fn, double* p, int64_t n) { return ZIAVecMapFromNonNegative(fn, p, p, n); }

int64_t ZIAVecMapFromNonNegative(ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    bool below = false;
    for (int64_t i = 0; i < len; ++i) below |= Load(src, start + i) < 0;
    if (below) return start;
    if (src != dst) std::memcpy(dst + start, src + start, size_t(len) * sizeof(double));
    ZIAVecMap(fn, dst + start, len);
  }
  return n;
}

namespace {

// |v| rounded to an integer by (|v| + 2^52) - 2^52 (exact below 2^52 in the default rounding), then moved by
// one toward the wanted side; the step is selected as 0 or 1 and always applied, so nothing is branched on.
// Each of these results has the sign of its argument: floor's step keeps it, ceil and fix put it back
// (ceil(-0.5) = -0, where the step from -1 gives +0).
template <int Kind>
ZIA_VEC_CLONES void RoundBlock(double* p, int64_t n) {
  constexpr double kTwo52 = 4503599627370496.0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(p, i);
    const double v = Kind == 'r' ? x + 0.5 : x;  // round: floor(x + 0.5), whose sign is that of x + 0.5
    const double m = std::fabs(v), r = (m + kTwo52) - kTwo52, s = std::copysign(r, v);
    double t;
    if constexpr (Kind == 't') t = std::copysign(r - (r > m ? 1.0 : 0.0), v);
    else if constexpr (Kind == 'c') t = std::copysign(std::fabs(s + (s < v ? 1.0 : 0.0)), v);
    else t = s - (s > v ? 1.0 : 0.0);
    Store(p, i, std::fabs(x) < kTwo52 ? t : x);
  }
}

ZIA_VEC_CLONES void DiffOf(const double* x, double* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Store(out, i, Load(x, i + 1) - Load(x, i));
}

// Unequal pairs counted a block at a time (a loop without exits, which the vectoriser takes).
ZIA_VEC_CLONES int64_t UnequalIn(const double* x, const double* y, int64_t n) {
  int64_t unequal = 0;
  for (int64_t i = 0; i < n; ++i) unequal += Load(x, i) != Load(y, i);
  return unequal;
}

ZIA_VEC_CLONES double MaxAbsOf(const double* x, int64_t n) {
  double best = 0, nan = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(Load(x, i));
    best = a > best ? a : best;
    nan += a != a ? 1.0 : 0.0;
  }
  return nan > 0 ? std::numeric_limits<double>::quiet_NaN() : best;
}

}  // namespace

void ZIAVecRound(int kind, double* p, int64_t n) {
  switch (kind) {
    case 'f': RoundBlock<'f'>(p, n); return;
    case 'c': RoundBlock<'c'>(p, n); return;
    case 't': RoundBlock<'t'>(p, n); return;
    case 'r': RoundBlock<'r'>(p, n); return;
    default: return;
  }
}

void ZIAVecDiff(const double* x, double* out, int64_t n) {
  if (out != x) {
    DiffOf(x, out, n);
    return;
  }
  // In place each element is read before it is overwritten: blocks go through a buffer so that the loop
  // sees no overlap.
  double in[kBlock + 1];
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    std::memcpy(in, x + start, size_t(len + 1) * sizeof(double));
    DiffOf(in, out + start, len);
  }
}

bool ZIAVecEqual(const double* x, const double* y, int64_t n) {
  constexpr int64_t kRun = 4096;  // a first difference stops the compare within a run
  for (int64_t start = 0; start < n; start += kRun)
    if (UnequalIn(x + start, y + start, n - start < kRun ? n - start : kRun) != 0) return false;
  return true;
}

double ZIAVecMaxAbs(const double* x, int64_t n) { return MaxAbsOf(x, n); }

namespace {

template <int Op>
inline double Apply(double x, double y) {
  if constexpr (Op == '+') return x + y;
  else if constexpr (Op == '-') return x - y;
  else if constexpr (Op == '*') return x * y;
  else return x / y;
}

template <int Op>
ZIA_VEC_CLONES void ArithOf(const double* a, bool aStep, const double* b, bool bStep, double* out, int64_t n) {
  if (aStep && bStep) {
    for (int64_t i = 0; i < n; ++i) Store(out, i, Apply<Op>(Load(a, i), Load(b, i)));
  } else if (aStep) {
    const double y = Load(b, 0);
    for (int64_t i = 0; i < n; ++i) Store(out, i, Apply<Op>(Load(a, i), y));
  } else {
    const double x = Load(a, 0);
    for (int64_t i = 0; i < n; ++i) Store(out, i, Apply<Op>(x, bStep ? Load(b, i) : Load(b, 0)));
  }
}

// out[s] = (((out[s] op r0[s]) op r1[s]) op r2[s]) op r3[s] for rows r0..r3 of x, four at a time: out is
// read and written once per four rows.
template <int Op>
ZIA_VEC_CLONES void FoldRowsOf(const double* x, int64_t nRows, int64_t rowLength, double* out) {
  int64_t k = 0;
  for (; k + 4 <= nRows; k += 4) {
    const double* r = x + k * rowLength;
    for (int64_t s = 0; s < rowLength; ++s) {
      double v = Load(out, s);
      v = Apply<Op>(v, Load(r, s));
      v = Apply<Op>(v, Load(r + rowLength, s));
      v = Apply<Op>(v, Load(r + 2 * rowLength, s));
      v = Apply<Op>(v, Load(r + 3 * rowLength, s));
      Store(out, s, v);
    }
  }
  for (; k < nRows; ++k) ArithOf<Op>(out, true, x + k * rowLength, true, out, rowLength);
}

}  // namespace

void ZIAVecFoldRows(int op, const double* x, int64_t nRows, int64_t rowLength, double* out) {
  if (op == '*') FoldRowsOf<'*'>(x, nRows, rowLength, out);
  else FoldRowsOf<'+'>(x, nRows, rowLength, out);
}

void ZIAVecArith(int op, const double* a, bool aStep, const double* b, bool bStep, double* out, int64_t n) {
  switch (op) {
    case '+': ArithOf<'+'>(a, aStep, b, bStep, out, n); return;
    case '-': ArithOf<'-'>(a, aStep, b, bStep, out, n); return;
    case '*': ArithOf<'*'>(a, aStep, b, bStep, out, n); return;
    case '/': ArithOf<'/'>(a, aStep, b, bStep, out, n); return;
    default: return;
  }
}

namespace {

ZIA_VEC_CLONES int64_t NonzeroDoubles(const double* x, int64_t n) {
  int64_t k = 0;
  for (int64_t i = 0; i < n; ++i) k += Load(x, i) != 0;
  return k;
}

ZIA_VEC_CLONES int64_t NonzeroBytes(const unsigned char* x, int64_t n) {
  int64_t k = 0;
  for (int64_t i = 0; i < n; ++i) k += x[i] != 0;
  return k;
}

}  // namespace

int64_t ZIAVecCountNonzero(const double* x, int64_t n) { return NonzeroDoubles(x, n); }

int64_t ZIAVecCountNonzeroBytes(const unsigned char* x, int64_t n) { return NonzeroBytes(x, n); }
