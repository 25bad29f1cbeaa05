#include "builtins/zia_vecmath.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The loops here are built for the vectoriser: the file is compiled without errno from the math functions
// (see CMakeLists.txt), so the square root becomes the processor's exact vector instruction, and each loop
// is built for the baseline, AVX2 and the AVX-512 level (x86-64-v4, whose 32 registers hold the sin/cos
// constants without spilling): the loader picks a clone, and the function kernels (exp, log, sin, cos) pick
// their set themselves, as they differ in fused multiply-adds. Flags stay in doubles (a NaN result where the
// C library answers): a byte array beside the doubles would make the vectoriser unroll eightfold and spill.
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZIA_VEC_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ZIA_VEC_CLONES
#endif

namespace {

// Elements per block of the maps: small enough to be checked, mapped and fixed while in the cache.
constexpr int64_t kBlock = 512;

// Array payloads are words of the engine's stacks: doubles are copied in and out.
inline double Load(const double* p, int64_t i) {
  double x = 0;
  std::memcpy(&x, p + i, sizeof x);
  return x;
}
inline void Store(double* p, int64_t i, double x) { std::memcpy(p + i, &x, sizeof x); }

// The function kernels below are written once as bodies inlined into one function per instruction set:
// fused multiply-adds (F) where the set has them, a product and a sum elsewhere. Every step that must be
// exact is exact either way; the fused forms round less, so results may differ in the last bit between
// processors (both stay within one unit in the last place).
#define ZIA_BODY __attribute__((always_inline)) inline

template <bool F>
ZIA_BODY double Mad(double a, double b, double c) {
  if constexpr (F) return __builtin_fma(a, b, c);
  else return a * b + c;
}

// Each kernel reads n arguments at src and writes n results at dst (distinct arrays) and returns how many it
// left as NaN for the C library's function of the argument (arguments outside its range, NaN among them).

// exp by 2^(k + j/128) e^r: x = (128k + j) ln2/128 + r with |r| <= ln2/256, 2^(j/128) from a table of
// its rounded value and the relative error of that rounding, e^r - 1 by its Taylor polynomial to r^5 (the
// next term is below 2^-60). Within 0.51 units in the last place with fused multiply-adds, 0.75 without; arguments
// beyond [-708, 709] (where the result leaves the normal range) and NaN are left for that exp.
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

template <bool F>
ZIA_BODY int64_t ExpBody(const double* __restrict src, double* __restrict dst, int64_t n) {
  const double* __restrict scaleOf = Exp2Table().scale;
  const double* __restrict tailOf = Exp2Table().tail;
  constexpr double kInvLn2N = 184.6649652337873;       // 128 / ln 2
  constexpr double kLn2HiN = 0.005415212348111709;      // ln 2 / 128 to 36 bits: exact times any k here
  constexpr double kLn2LoN = 1.2864023111638346e-14;    // the rest of ln 2 / 128
  constexpr double kShift = 6755399441055744.0;         // 1.5 * 2^52: adding it rounds to an integer
  int64_t flagged = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(src, i);
    const double zs = Mad<F>(x, kInvLn2N, kShift);
    const uint64_t zbits = std::bit_cast<uint64_t>(zs);
    const double kd = zs - kShift;
    const double r = Mad<F>(-kd, kLn2LoN, Mad<F>(-kd, kLn2HiN, x));
    const int64_t ki = int64_t(zbits);  // the low bits of the rounded integer
    const int64_t j = ki & (kExpN - 1);
    const double poly = Mad<F>(r * r, Mad<F>(r, Mad<F>(r, Mad<F>(r, 1.0 / 120, 1.0 / 24), 1.0 / 6), 0.5), r);
    const double s = std::bit_cast<double>(std::bit_cast<uint64_t>(scaleOf[j]) + (uint64_t(ki >> kExpBits) << 52));
    // Both table loads and the result come before the range test, so the loop has no branch to vectorise.
    const double tail = tailOf[j];
    const double e = Mad<F>(s, Mad<F>(tail, poly, tail + poly), s);
    const bool inRange = (x >= -708) & (x <= 709);
    flagged += !inRange;
    Store(dst, i, inRange ? e : std::numeric_limits<double>::quiet_NaN());
  }
  return flagged;
}

// sin and cos: x = k pi/2 + y with pi/2 in three pieces of 33 bits (exact products for |k| < 2^20), y kept
// as a sum hi + lo, then the classic kernel polynomials on |y| <= pi/4 (below one unit in the last place),
// only the one the quadrant needs: each lane takes the sine's or the cosine's coefficients and terms,
// sin(hi + lo) = hi + (lo - z lo/2 + z hi S(z)) and cos(hi + lo) = (1 - z/2) + (err - hi lo + z^2 C(z)) with
// z = hi^2 and err the rounding error of 1 - z/2; the quadrant's sign follows. Arguments the reduction does
// not serve (|x| below 2^-26 or above 10^5, NaN, infinities, or a reduced y below 2^-20 where the pieces of
// pi/2 run out) are left for the C library.
constexpr double kTrigMax = 1e5;

template <bool F>
ZIA_BODY int64_t TrigBody(const double* __restrict src, double* __restrict dst, int64_t n, bool isCos) {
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
  const uint64_t quadrantShift = isCos ? 1 : 0;
  int64_t flagged = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = Load(src, i);
    const double ax = std::fabs(x);
    const double ks = Mad<F>(x, kInvPio2, kShift);
    const uint64_t kbits = std::bit_cast<uint64_t>(ks);
    const double kd = ks - kShift;
    const double r1 = Mad<F>(-kd, kPio2a, x);  // exact
    const double t = kd * kPio2b;              // exact
    const double hi0 = r1 - t;
    const double lo0 = Mad<F>(-kd, kPio2c, (r1 - hi0) - t);
    const double hi = hi0 + lo0, lo = lo0 - (hi - hi0);
    const bool inRange = (ax >= 1.4901161193847656e-08) & (ax <= kTrigMax);
    const bool cancelled = (kd != 0) & (std::fabs(hi) < 9.5367431640625e-07);
    const bool ok = inRange & !cancelled;
    const uint64_t quadrant = (kbits + quadrantShift) & 3;
    const bool useCos = (quadrant & 1) != 0;
    const double z = hi * hi;
    const double p = Mad<F>(
        z,
        Mad<F>(z,
               Mad<F>(z, Mad<F>(z, Mad<F>(z, useCos ? C6 : S6, useCos ? C5 : S5), useCos ? C4 : S4),
                      useCos ? C3 : S3),
               useCos ? C2 : S2),
        useCos ? C1 : S1);
    const double hz = 0.5 * z, w = 1 - hz;
    const double small = useCos ? ((1 - w) - hz) - hi * lo : lo - hz * lo;
    const double lead = useCos ? w : hi;
    const double scale = z * (useCos ? z : hi);
    const double base = lead + Mad<F>(scale, p, small);
    const double result = (quadrant & 2) != 0 ? -base : base;
    flagged += !ok;
    Store(dst, i, ok ? result : std::numeric_limits<double>::quiet_NaN());
  }
  return flagged;
}

// log by k ln2 + log c + log1p(r): x = 2^e m with m in [1, 2), c = 1 + j/16 the point of that grid nearest m
// (j = 0..16); from j = 8 on m and c are halved and k = e + 1, so that x just below 1 has k = 0 and c = 1 and
// nothing cancels, and the 16 entries j mod 16 serve (j = 16 halved is j = 0). There is no division: with c'
// the reciprocal of the rounded 1/c (c' = c = 1 at j = 0), r = m (1/c') - 1, |r| <= 2^-5, comes from the
// product as a sum of two doubles, rounded once and its rounding error kept, and the table holds log c' in
// two pieces, the first of them and k ln2 on a grid of 2^-43 so their sum hi is exact; hi + r is summed with
// its rounding error; log1p(r) - r by its Taylor polynomial to r^12 (the next term is below 2^-63 of r).
// Within 0.55 units in the last place; zero, subnormal, infinite and NaN arguments are left for the C
// library's log. 16 entries fit two registers of AVX-512, where a lookup is one permute.
constexpr int kLogBits = 4;
constexpr int64_t kLogN = int64_t(1) << kLogBits;

struct LogTable {
  double invc[kLogN];   // 1/c rounded (c halved from j = 8)
  double hiInv[kLogN];  // -log(invc), on the grid of 2^-43
  double loInv[kLogN];  // the rest
  double ln2Hi, ln2Lo;  // ln2 likewise
};

const LogTable& LogCTable() {
  static const LogTable table = [] {
    LogTable t{};
    const long double ln2 = std::log(2.0L);
    auto onGrid = [](long double v) { return std::ldexp(std::nearbyint(std::ldexp(v, 43)), -43); };
    for (int64_t j = 0; j < kLogN; ++j) {
      const long double c = (1.0L + static_cast<long double>(j) / kLogN) / (j >= kLogN / 2 ? 2 : 1);
      t.invc[j] = double(1.0L / c);
      const long double u = -std::log(static_cast<long double>(t.invc[j]));
      t.hiInv[j] = double(onGrid(u));
      t.loInv[j] = double(u - onGrid(u));
    }
    t.ln2Hi = double(onGrid(ln2));
    t.ln2Lo = double(ln2 - onGrid(ln2));
    return t;
  }();
  return table;
}

// log1p(r) - r for |r| <= 2^-5.
template <bool F>
ZIA_BODY double Log1pLessR(double r) {
  double q = Mad<F>(r, -1.0 / 12, 1.0 / 11);
  q = Mad<F>(r, q, -0.1);
  q = Mad<F>(r, q, 1.0 / 9);
  q = Mad<F>(r, q, -0.125);
  q = Mad<F>(r, q, 1.0 / 7);
  q = Mad<F>(r, q, -1.0 / 6);
  q = Mad<F>(r, q, 0.2);
  q = Mad<F>(r, q, -0.25);
  q = Mad<F>(r, q, 1.0 / 3);
  q = Mad<F>(r, q, -0.5);
  return r * r * q;
}

template <bool F>
ZIA_BODY int64_t LogBody(const double* __restrict src, double* __restrict dst, int64_t n) {
  const LogTable& t = LogCTable();
  const double* __restrict hiOf = t.hiInv;
  const double* __restrict loOf = t.loInv;
  const double* __restrict invcOf = t.invc;
  const double ln2Hi = t.ln2Hi, ln2Lo = t.ln2Lo;
  constexpr uint64_t kMantissa = (uint64_t(1) << 52) - 1, kOne = uint64_t(0x3ff) << 52;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: its bits plus a small integer k give k + kShift
  int64_t flagged = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double ax = std::fabs(Load(src, i));
    const uint64_t bits = std::bit_cast<uint64_t>(ax);
    const uint64_t mbits = bits & kMantissa;
    const uint64_t j = (mbits + (uint64_t(1) << (51 - kLogBits))) >> (52 - kLogBits);
    const uint64_t half = (j + kLogN / 2) >> kLogBits;  // 1 from j = 8 on
    const int64_t k = int64_t(bits >> 52) - 1023 + int64_t(half);
    const uint64_t at = j & (kLogN - 1);
    const double m = std::bit_cast<double>(mbits | (kOne - (half << 52)));
    // m invc = p + plo: exact with a fused multiply-add; else from m and invc cut in halves of 26 and 27 bits,
    // all partial products exact but the last (below 2^-100).
    const double invc = invcOf[at], p = m * invc;
    double plo;
    if constexpr (F) {
      plo = __builtin_fma(m, invc, -p);
    } else {
      constexpr uint64_t kHigh = ~((uint64_t(1) << 27) - 1);
      const double mh = std::bit_cast<double>(std::bit_cast<uint64_t>(m) & kHigh), ml = m - mh;
      const double ih = std::bit_cast<double>(std::bit_cast<uint64_t>(invc) & kHigh), il = invc - ih;
      plo = (((mh * ih - p) + mh * il) + ml * ih) + ml * il;
    }
    // r and its rounding error rlo.
    const double d = p - 1;  // exact
    const double r = d + plo;
    const double rlo = (d - r) + plo;  // |d| >= |plo| unless d is 0
    const double kd = std::bit_cast<double>(std::bit_cast<uint64_t>(kShift) + uint64_t(k)) - kShift;
    const double hi = Mad<F>(kd, ln2Hi, hiOf[at]);  // exact
    const double s = hi + r;
    const double err = (hi - s) + r;  // |hi| >= |r| unless hi is 0
    const double result = s + ((err + rlo) + (Mad<F>(kd, ln2Lo, loOf[at]) + Log1pLessR<F>(r)));
    const bool inRange = (ax >= std::numeric_limits<double>::min()) & (ax <= std::numeric_limits<double>::max());
    flagged += !inRange;
    Store(dst, i, inRange ? result : std::numeric_limits<double>::quiet_NaN());
  }
  return flagged;
}

#if defined(__x86_64__) && defined(__gnu_linux__)
// LogBody<true> eight lanes at a time in AVX-512, each table lookup a permute of its two registers: the same
// operations in the same order, so the same results. Shifts go through the compiler's vector type (its shift
// intrinsics draw a false uninitialised-use warning).
using ZIAU64x8 = uint64_t __attribute__((vector_size(64)));
__attribute__((target("arch=x86-64-v4"))) inline __m512i ShiftRight(__m512i v, int s) {
  return __m512i(ZIAU64x8(v) >> s);
}
__attribute__((target("arch=x86-64-v4"))) inline __m512i ShiftLeft(__m512i v, int s) {
  return __m512i(ZIAU64x8(v) << s);
}
__attribute__((target("arch=x86-64-v4"))) int64_t LogAvx512Lanes(const double* __restrict src,
                                                                  double* __restrict dst, int64_t n) {
  const LogTable& t = LogCTable();
  const __m512d invc0 = _mm512_loadu_pd(t.invc), invc1 = _mm512_loadu_pd(t.invc + 8);
  const __m512d hi0 = _mm512_loadu_pd(t.hiInv), hi1 = _mm512_loadu_pd(t.hiInv + 8);
  const __m512d lo0 = _mm512_loadu_pd(t.loInv), lo1 = _mm512_loadu_pd(t.loInv + 8);
  const __m512d ln2Hi = _mm512_set1_pd(t.ln2Hi), ln2Lo = _mm512_set1_pd(t.ln2Lo), one = _mm512_set1_pd(1.0);
  const __m512i mantissa = _mm512_set1_epi64((int64_t(1) << 52) - 1), oneBits = _mm512_set1_epi64(int64_t(0x3ff) << 52);
  const __m512i roundJ = _mm512_set1_epi64(int64_t(1) << (51 - kLogBits)), halfJ = _mm512_set1_epi64(kLogN / 2);
  const __m512i bias = _mm512_set1_epi64(1023), lastJ = _mm512_set1_epi64(kLogN - 1);
  const __m512d smallest = _mm512_set1_pd(std::numeric_limits<double>::min());
  const __m512d largest = _mm512_set1_pd(std::numeric_limits<double>::max());
  const __m512d nan = _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN());
  static constexpr double kQ[] = {-1.0 / 12, 1.0 / 11, -0.1,     1.0 / 9, -0.125, 1.0 / 7,
                                  -1.0 / 6,  0.2,       -0.25, 1.0 / 3, -0.5};
  int64_t flagged = 0;
  for (int64_t i = 0; i < n; i += 8) {
    const __mmask8 lanes = n - i >= 8 ? __mmask8(0xff) : __mmask8((1u << (n - i)) - 1);
    const __m512d ax = _mm512_abs_pd(_mm512_maskz_loadu_pd(lanes, src + i));
    const __m512i bits = _mm512_castpd_si512(ax);
    const __m512i mbits = _mm512_and_si512(bits, mantissa);
    const __m512i j = ShiftRight(_mm512_add_epi64(mbits, roundJ), 52 - kLogBits);
    const __m512i half = ShiftRight(_mm512_add_epi64(j, halfJ), kLogBits);
    const __m512i k = _mm512_sub_epi64(_mm512_add_epi64(ShiftRight(bits, 52), half), bias);
    const __m512i at = _mm512_and_si512(j, lastJ);
    const __m512d m = _mm512_castsi512_pd(_mm512_or_si512(mbits, _mm512_sub_epi64(oneBits, ShiftLeft(half, 52))));
    const __m512d invc = _mm512_permutex2var_pd(invc0, at, invc1);
    const __m512d p = _mm512_mul_pd(m, invc), plo = _mm512_fmsub_pd(m, invc, p);
    const __m512d d = _mm512_sub_pd(p, one);
    const __m512d r = _mm512_add_pd(d, plo);
    const __m512d rlo = _mm512_add_pd(_mm512_sub_pd(d, r), plo);
    const __m512d kd = _mm512_cvtepi64_pd(k);
    const __m512d hi = _mm512_fmadd_pd(kd, ln2Hi, _mm512_permutex2var_pd(hi0, at, hi1));
    const __m512d s = _mm512_add_pd(hi, r);
    const __m512d err = _mm512_add_pd(_mm512_sub_pd(hi, s), r);
    __m512d q = _mm512_fmadd_pd(r, _mm512_set1_pd(kQ[0]), _mm512_set1_pd(kQ[1]));
    for (int c = 2; c < 11; ++c) q = _mm512_fmadd_pd(r, q, _mm512_set1_pd(kQ[c]));
    const __m512d poly = _mm512_mul_pd(_mm512_mul_pd(r, r), q);
    const __m512d low = _mm512_add_pd(_mm512_fmadd_pd(kd, ln2Lo, _mm512_permutex2var_pd(lo0, at, lo1)), poly);
    const __m512d result = _mm512_add_pd(s, _mm512_add_pd(_mm512_add_pd(err, rlo), low));
    const __mmask8 inRange = _mm512_cmp_pd_mask(ax, smallest, _CMP_GE_OQ) & _mm512_cmp_pd_mask(ax, largest, _CMP_LE_OQ);
    flagged += __builtin_popcount(unsigned(lanes & ~inRange));
    _mm512_mask_storeu_pd(dst + i, lanes, _mm512_mask_blend_pd(inRange, nan, result));
  }
  return flagged;
}
#endif

// The square root is exact everywhere; nothing is left for the library.
ZIA_BODY int64_t SqrtBody(const double* __restrict src, double* __restrict dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Store(dst, i, std::sqrt(Load(src, i)));
  return 0;
}

using Kernel = int64_t (*)(const double* __restrict, double* __restrict, int64_t);

struct KernelSet {
  Kernel of[5];  // by ZIAVecFn
};

#define ZIA_KERNEL_SET(NAME, ATTR, F)                                                                         \
  ATTR int64_t Exp##NAME(const double* __restrict s, double* __restrict d, int64_t n) {                      \
    return ExpBody<F>(s, d, n);                                                                               \
  }                                                                                                           \
  ATTR int64_t Log##NAME(const double* __restrict s, double* __restrict d, int64_t n) {                      \
    return LogBody<F>(s, d, n);                                                                               \
  }                                                                                                           \
  ATTR int64_t Sin##NAME(const double* __restrict s, double* __restrict d, int64_t n) {                      \
    return TrigBody<F>(s, d, n, false);                                                                       \
  }                                                                                                           \
  ATTR int64_t Cos##NAME(const double* __restrict s, double* __restrict d, int64_t n) {                      \
    return TrigBody<F>(s, d, n, true);                                                                        \
  }                                                                                                           \
  ATTR int64_t Sqrt##NAME(const double* __restrict s, double* __restrict d, int64_t n) {                     \
    return SqrtBody(s, d, n);                                                                                 \
  }                                                                                                           \
  constexpr KernelSet k##NAME{{Exp##NAME, Log##NAME, Sin##NAME, Cos##NAME, Sqrt##NAME}};

ZIA_KERNEL_SET(Baseline, , false)
#if defined(__x86_64__) && defined(__gnu_linux__)
#define ZIA_HAVE_WIDE_KERNELS 1
ZIA_KERNEL_SET(Avx2, __attribute__((target("arch=x86-64-v3"))), true)
ZIA_KERNEL_SET(Avx512, __attribute__((target("arch=x86-64-v4"))), true)
// The AVX-512 set with log as permutes.
constexpr KernelSet kAvx512Lanes{{ExpAvx512, LogAvx512Lanes, SinAvx512, CosAvx512, SqrtAvx512}};
#endif

// The kernels of an instruction set (0 baseline, 1 AVX2 with FMA, 2 AVX-512), or null where the processor
// lacks it; -1 picks the widest it has.
const KernelSet* KernelsAt(int level) {
#ifdef ZIA_HAVE_WIDE_KERNELS
  static const int best = [] {
    __builtin_cpu_init();  // in case this runs before the library's own initialisers
    return __builtin_cpu_supports("x86-64-v4") ? 2 : __builtin_cpu_supports("x86-64-v3") ? 1 : 0;
  }();
  if (level < 0) level = best;
  if (level > best) return nullptr;
  return level == 2 ? &kAvx512Lanes : level == 1 ? &kAvx2 : &kBaseline;
#else
  return level <= 0 ? &kBaseline : nullptr;
#endif
}

double LibraryOf(ZIAVecFn fn, double v) {
  switch (fn) {
    case ZIAVecFn::exp: return std::exp(v);
    case ZIAVecFn::log: return std::log(std::fabs(v));
    case ZIAVecFn::sin: return std::sin(v);
    case ZIAVecFn::cos: return std::cos(v);
    case ZIAVecFn::sqrt: return std::sqrt(v);
  }
  return v;
}

// f of the n doubles at src into dst (src itself, or an array that does not overlap it), a block at a time:
// the kernel writes each block once, and the elements it left as NaN (rare) get the library's value. In
// place, a block goes through a buffer so that its arguments are still there for that.
void MapBlocks(const KernelSet& set, ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  const Kernel kernel = set.of[int(fn)];
  double buffer[kBlock];
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    const double* in = src + start;
    double* out = src == dst ? buffer : dst + start;
    if (kernel(in, out, len) != 0)
      for (int64_t i = 0; i < len; ++i)
        if (std::isnan(Load(out, i))) Store(out, i, LibraryOf(fn, Load(in, i)));
    if (out == buffer) std::memcpy(dst + start, buffer, size_t(len) * sizeof(double));
  }
}

// Whether any of the n doubles is below zero (a NaN is not).
ZIA_VEC_CLONES bool AnyBelowZero(const double* x, int64_t n) {
  int64_t below = 0;
  for (int64_t i = 0; i < n; ++i) below |= Load(x, i) < 0;
  return below != 0;
}

}  // namespace

void ZIAVecMap(ZIAVecFn fn, double* p, int64_t n) { MapBlocks(*KernelsAt(-1), fn, p, p, n); }

void ZIAVecMapFrom(ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  MapBlocks(*KernelsAt(-1), fn, src, dst, n);
}

bool ZIAVecMapFromAt(int level, ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  const KernelSet* set = KernelsAt(level < 0 ? 0 : level);
  if (set == nullptr) return false;
  MapBlocks(*set, fn, src, dst, n);
  return true;
}

int64_t ZIAVecMapNonNegative(ZIAVecFn fn, double* p, int64_t n) { return ZIAVecMapFromNonNegative(fn, p, p, n); }

int64_t ZIAVecMapFromNonNegative(ZIAVecFn fn, const double* src, double* dst, int64_t n) {
  const KernelSet& set = *KernelsAt(-1);
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = n - start < kBlock ? n - start : kBlock;
    if (AnyBelowZero(src + start, len)) return start;
    MapBlocks(set, fn, src + start, dst + start, len);
  }
  return n;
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
