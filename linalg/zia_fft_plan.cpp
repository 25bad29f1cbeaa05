#include "linalg/zia_fft_plan.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "engine/zia_frame.h"
#include "engine/zia_value.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Longest transform done in one piece: its two buffers stay within a core's second-level cache.
constexpr int64_t kInCache = 32768;
// Vectors transformed together: at most 16, so the four buffers of a split length (columns of 1024) take half
// of a 1 MB second-level cache and its tables and the strided rows keep the rest.
constexpr int64_t kMaxBatch = 16;
// Element operations between two polls of the host's abort test.
constexpr int64_t kPollWork = int64_t(1) << 20;
constexpr int kSmoothPrimes[] = {2, 3, 5, 7, 11, 13};

// e^(-2 pi i t/len) for 0 <= t < len, the angle reduced to at most pi.
void Root(int64_t t, int64_t len, double* c, double* s) {
  const bool upper = 2 * t > len;
  const double a = kTwoPi * (double(upper ? len - t : t) / double(len));
  *c = std::cos(a);
  *s = upper ? std::sin(a) : -std::sin(a);
}

int64_t CeilLog2(int64_t x) {
  int64_t b = 0;
  while ((int64_t(1) << b) < x) ++b;
  return b;
}

// Bits of the low table for length len: about half of len's.
int64_t LoBits(int64_t len) { return (CeilLog2(len) + 1) / 2; }

// The roots e^(-2 pi i t/len), t < len: blocks of 2^k entries, each the block's first root times the
// exact roots of the first block, so every entry is within a few units of rounding.
void BuildRoots(double* re, double* im, int64_t len) {
  const int64_t block = int64_t(1) << LoBits(len);
  const int64_t first = block < len ? block : len;
  for (int64_t t = 0; t < first; ++t) Root(t, len, re + t, im + t);
  for (int64_t a = block; a < len; a += block) {
    double hr = 0, hi = 0;
    Root(a, len, &hr, &hi);
    const int64_t end = a + block < len ? a + block : len;
    for (int64_t t = a; t < end; ++t) {
      re[t] = hr * re[t - a] - hi * im[t - a];
      im[t] = hr * im[t - a] + hi * re[t - a];
    }
  }
}

// Splits a smooth length into radices (4s first); false when a prime factor above 13 remains.
bool Factor(int64_t len, ZIADftStockham* st) {
  st->length = len;
  st->nStages = 0;
  while (len % 4 == 0) {
    st->radix[st->nStages++] = 4;
    len /= 4;
  }
  for (int p : kSmoothPrimes) {
    while (len % p == 0) {
      st->radix[st->nStages++] = p;
      len /= p;
    }
  }
  return len == 1;
}

bool IsSmooth(int64_t len) {
  ZIADftStockham st;
  return Factor(len, &st);
}

bool Is5Smooth(int64_t m) {
  for (int p : {2, 3, 5})
    while (m % p == 0) m /= p;
  return m == 1;
}

// The convolution length for a chirped transform of length n.
int64_t ChirpLength(int64_t n) {
  int64_t m = 2 * n - 1;
  while (!Is5Smooth(m)) ++m;
  return m;
}

// --- Butterflies: one self-sorting stage of radix p from x into y --------------------------------------
//
// The stage works on s interleaved problems of length p*m (s = batch * l, l the product of the radices
// before it): y[k + s*(p*q + j)] = w^(jq) * sum_r x[k + s*(q + r*m)] e^(-2 pi i jr/p), w the root of
// order p*m, which is entry j*q*l of the table of order p*m*l.

// The butterflies are built for the baseline, for processors with AVX2 and FMA and for the AVX-512 level, and
// the loader picks one (on x86-64 with a loader that resolves indirect functions). Their inner loops run over
// the s interleaved problems and are marked free of dependences: the rows they write are s apart and k < s,
// which the compiler cannot see (it would version each loop for aliasing and give up).
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZIA_FFT_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ZIA_FFT_CLONES
#endif

struct Stage {
  int64_t m, s, l;
  const double* wr;
  const double* wi;
};

inline void Twiddle(double& re, double& im, double cr, double ci) {
  const double r = re * cr - im * ci;
  im = re * ci + im * cr;
  re = r;
}

ZIA_FFT_CLONES void Radix2(const Stage& g, const double* __restrict xr, const double* __restrict xi,
                           double* __restrict yr, double* __restrict yi) {
  const int64_t m = g.m, s = g.s;
  for (int64_t q = 0; q < m; ++q) {
    const double w1r = g.wr[q * g.l], w1i = g.wi[q * g.l];
    const double *a0r = xr + s * q, *a0i = xi + s * q, *a1r = a0r + s * m, *a1i = a0i + s * m;
    double *b0r = yr + s * 2 * q, *b0i = yi + s * 2 * q, *b1r = b0r + s, *b1i = b0i + s;
#pragma GCC ivdep
    for (int64_t k = 0; k < s; ++k) {
      const double ur = a0r[k] - a1r[k], ui = a0i[k] - a1i[k];
      b0r[k] = a0r[k] + a1r[k];
      b0i[k] = a0i[k] + a1i[k];
      b1r[k] = ur * w1r - ui * w1i;
      b1i[k] = ur * w1i + ui * w1r;
    }
  }
}

ZIA_FFT_CLONES void Radix4(const Stage& g, const double* __restrict xr, const double* __restrict xi,
                           double* __restrict yr, double* __restrict yi) {
  const int64_t m = g.m, s = g.s;
  for (int64_t q = 0; q < m; ++q) {
    const double w1r = g.wr[q * g.l], w1i = g.wi[q * g.l];
    const double w2r = g.wr[2 * q * g.l], w2i = g.wi[2 * q * g.l];
    const double w3r = g.wr[3 * q * g.l], w3i = g.wi[3 * q * g.l];
    const double *a0r = xr + s * q, *a0i = xi + s * q;
    const double *a1r = a0r + s * m, *a1i = a0i + s * m, *a2r = a1r + s * m, *a2i = a1i + s * m;
    const double *a3r = a2r + s * m, *a3i = a2i + s * m;
    double *b0r = yr + s * 4 * q, *b0i = yi + s * 4 * q, *b1r = b0r + s, *b1i = b0i + s;
    double *b2r = b1r + s, *b2i = b1i + s, *b3r = b2r + s, *b3i = b2i + s;
#pragma GCC ivdep
    for (int64_t k = 0; k < s; ++k) {
      const double t0r = a0r[k] + a2r[k], t0i = a0i[k] + a2i[k];
      const double t1r = a0r[k] - a2r[k], t1i = a0i[k] - a2i[k];
      const double t2r = a1r[k] + a3r[k], t2i = a1i[k] + a3i[k];
      const double t3r = a1i[k] - a3i[k], t3i = a3r[k] - a1r[k];  // -i (a1 - a3)
      b0r[k] = t0r + t2r;
      b0i[k] = t0i + t2i;
      double ur = t1r + t3r, ui = t1i + t3i;
      b1r[k] = ur * w1r - ui * w1i;
      b1i[k] = ur * w1i + ui * w1r;
      ur = t0r - t2r;
      ui = t0i - t2i;
      b2r[k] = ur * w2r - ui * w2i;
      b2i[k] = ur * w2i + ui * w2r;
      ur = t1r - t3r;
      ui = t1i - t3i;
      b3r[k] = ur * w3r - ui * w3i;
      b3i[k] = ur * w3i + ui * w3r;
    }
  }
}

ZIA_FFT_CLONES void Radix3(const Stage& g, const double* __restrict xr, const double* __restrict xi,
                           double* __restrict yr, double* __restrict yi) {
  const int64_t m = g.m, s = g.s;
  constexpr double kH = 0.86602540378443864676;  // sin(2 pi/3)
  for (int64_t q = 0; q < m; ++q) {
    const double w1r = g.wr[q * g.l], w1i = g.wi[q * g.l];
    const double w2r = g.wr[2 * q * g.l], w2i = g.wi[2 * q * g.l];
    const double *a0r = xr + s * q, *a0i = xi + s * q;
    const double *a1r = a0r + s * m, *a1i = a0i + s * m, *a2r = a1r + s * m, *a2i = a1i + s * m;
    double *b0r = yr + s * 3 * q, *b0i = yi + s * 3 * q, *b1r = b0r + s, *b1i = b0i + s;
    double *b2r = b1r + s, *b2i = b1i + s;
#pragma GCC ivdep
    for (int64_t k = 0; k < s; ++k) {
      const double sr = a1r[k] + a2r[k], si = a1i[k] + a2i[k];
      const double dr = a1r[k] - a2r[k], di = a1i[k] - a2i[k];
      const double cr = a0r[k] - 0.5 * sr, ci = a0i[k] - 0.5 * si;
      const double ur = kH * di, ui = -kH * dr;  // -i sin(2 pi/3) (a1 - a2)
      b0r[k] = a0r[k] + sr;
      b0i[k] = a0i[k] + si;
      double vr = cr + ur, vi = ci + ui;
      b1r[k] = vr * w1r - vi * w1i;
      b1i[k] = vr * w1i + vi * w1r;
      vr = cr - ur;
      vi = ci - ui;
      b2r[k] = vr * w2r - vi * w2i;
      b2i[k] = vr * w2i + vi * w2r;
    }
  }
}

ZIA_FFT_CLONES void Radix5(const Stage& g, const double* __restrict xr, const double* __restrict xi,
                           double* __restrict yr, double* __restrict yi) {
  const int64_t m = g.m, s = g.s;
  constexpr double kC1 = 0.30901699437494742410, kC2 = -0.80901699437494742410;  // cos(2 pi/5), cos(4 pi/5)
  constexpr double kS1 = 0.95105651629515357212, kS2 = 0.58778525229247312917;   // sin(2 pi/5), sin(4 pi/5)
  for (int64_t q = 0; q < m; ++q) {
    double wr[5], wi[5];
    for (int j = 1; j < 5; ++j) {
      wr[j] = g.wr[j * q * g.l];
      wi[j] = g.wi[j * q * g.l];
    }
    const double* ar[5];
    const double* ai[5];
    double* br[5];
    double* bi[5];
    for (int j = 0; j < 5; ++j) {
      ar[j] = xr + s * (q + j * m);
      ai[j] = xi + s * (q + j * m);
      br[j] = yr + s * (5 * q + j);
      bi[j] = yi + s * (5 * q + j);
    }
#pragma GCC ivdep
    for (int64_t k = 0; k < s; ++k) {
      const double p1r = ar[1][k] + ar[4][k], p1i = ai[1][k] + ai[4][k];
      const double m1r = ar[1][k] - ar[4][k], m1i = ai[1][k] - ai[4][k];
      const double p2r = ar[2][k] + ar[3][k], p2i = ai[2][k] + ai[3][k];
      const double m2r = ar[2][k] - ar[3][k], m2i = ai[2][k] - ai[3][k];
      const double x0r = ar[0][k], x0i = ai[0][k];
      br[0][k] = x0r + p1r + p2r;
      bi[0][k] = x0i + p1i + p2i;
      const double c1r = x0r + kC1 * p1r + kC2 * p2r, c1i = x0i + kC1 * p1i + kC2 * p2i;
      const double c2r = x0r + kC2 * p1r + kC1 * p2r, c2i = x0i + kC2 * p1i + kC1 * p2i;
      const double s1r = kS1 * m1r + kS2 * m2r, s1i = kS1 * m1i + kS2 * m2i;
      const double s2r = kS2 * m1r - kS1 * m2r, s2i = kS2 * m1i - kS1 * m2i;
      // -i z = (z.im, -z.re)
      double vr = c1r + s1i, vi = c1i - s1r;
      br[1][k] = vr * wr[1] - vi * wi[1];
      bi[1][k] = vr * wi[1] + vi * wr[1];
      vr = c1r - s1i;
      vi = c1i + s1r;
      br[4][k] = vr * wr[4] - vi * wi[4];
      bi[4][k] = vr * wi[4] + vi * wr[4];
      vr = c2r + s2i;
      vi = c2i - s2r;
      br[2][k] = vr * wr[2] - vi * wi[2];
      bi[2][k] = vr * wi[2] + vi * wr[2];
      vr = c2r - s2i;
      vi = c2i + s2r;
      br[3][k] = vr * wr[3] - vi * wi[3];
      bi[3][k] = vr * wi[3] + vi * wr[3];
    }
  }
}

// Radix 7, 11 and 13 by a direct sum; order is the table's order (len), of which p is a factor.
void RadixOdd(const Stage& g, int p, int64_t len, const double* xr, const double* xi, double* yr, double* yi) {
  const int64_t m = g.m, s = g.s, step = len / p;
  double er[13], ei[13], ur[13], ui[13];
  for (int u = 0; u < p; ++u) {
    er[u] = g.wr[u * step];
    ei[u] = g.wi[u * step];
  }
  for (int64_t q = 0; q < m; ++q) {
#pragma GCC ivdep
    for (int64_t k = 0; k < s; ++k) {
      for (int r = 0; r < p; ++r) {
        ur[r] = xr[k + s * (q + r * m)];
        ui[r] = xi[k + s * (q + r * m)];
      }
      for (int j = 0; j < p; ++j) {
        double sr = 0, si = 0;
        for (int r = 0, u = 0; r < p; ++r, u = (u + j) % p) {
          sr += ur[r] * er[u] - ui[r] * ei[u];
          si += ur[r] * ei[u] + ui[r] * er[u];
        }
        Twiddle(sr, si, g.wr[j * q * g.l], g.wi[j * q * g.l]);
        yr[k + s * (p * q + j)] = sr;
        yi[k + s * (p * q + j)] = si;
      }
    }
  }
}

// Transforms `batch` interleaved vectors (element j of vector w at batch*j + w) of the Stockham's length,
// ping-ponging between x and y; true when the result ends in y.
bool StockhamRun(const ZIADftStockham& st, int64_t batch, double* xr, double* xi, double* yr, double* yi) {
  int64_t l = 1;
  bool inY = false;
  for (int32_t i = 0; i < st.nStages; ++i) {
    const int p = st.radix[i];
    const Stage g{st.length / (l * p), batch * l, l, st.rootRe, st.rootIm};
    switch (p) {
      case 2: Radix2(g, xr, xi, yr, yi); break;
      case 3: Radix3(g, xr, xi, yr, yi); break;
      case 4: Radix4(g, xr, xi, yr, yi); break;
      case 5: Radix5(g, xr, xi, yr, yi); break;
      default: RadixOdd(g, p, st.length, xr, xi, yr, yi); break;
    }
    double* t = xr;
    xr = yr;
    yr = t;
    t = xi;
    xi = yi;
    yi = t;
    inY = !inY;
    l *= p;
  }
  return inY;
}

// --- Cores --------------------------------------------------------------------------------------------

// Largest divisor of len not above its square root.
int64_t SplitRows(int64_t len) {
  int64_t r = int64_t(std::sqrt(double(len)));
  while (r * r > len) --r;
  while ((r + 1) * (r + 1) <= len) ++r;
  while (len % r != 0) --r;
  return r;
}

int64_t BatchFor(int64_t len) {
  const int64_t b = kInCache / len;
  return b < 1 ? 1 : b > kMaxBatch ? kMaxBatch : b;
}

// Where a plan is laid out: its tables (kept with the plan, filled once) and its scratch (any memory of the
// call). A null base only counts; `fill` says whether the tables are made or taken as already made.
struct Areas {
  double* tables;
  double* scratch;
  bool fill;
  int64_t tableDoubles = 0;
  int64_t scratchDoubles = 0;
  double* Table(int64_t nDoubles) {
    double* p = tables ? tables + tableDoubles : nullptr;
    tableDoubles += nDoubles;
    return p;
  }
  double* Scratch(int64_t nDoubles) {
    double* p = scratch ? scratch + scratchDoubles : nullptr;
    scratchDoubles += nDoubles;
    return p;
  }
};

// Lays out a core of length len in `at`, filling its tables when asked.
void CoreLayout(ZIADftCore* core, int64_t len, Areas* at) {
  ZIADftCore c{};
  c.length = len;
  if (len <= kInCache) {
    c.batch = BatchFor(len);
    Factor(len, &c.first);
    double* re = at->Table(len);
    double* im = at->Table(len);
    if (at->fill) BuildRoots(re, im, len);
    c.first.rootRe = re;
    c.first.rootIm = im;
    c.scratch = at->Scratch(4 * c.batch * len);
  } else {
    c.rows = SplitRows(len);
    c.cols = len / c.rows;
    c.batch = BatchFor(c.cols);
    Factor(c.rows, &c.first);
    Factor(c.cols, &c.second);
    double* re = at->Table(c.rows);
    double* im = at->Table(c.rows);
    if (at->fill) BuildRoots(re, im, c.rows);
    c.first.rootRe = re;
    c.first.rootIm = im;
    re = at->Table(c.cols);
    im = at->Table(c.cols);
    if (at->fill) BuildRoots(re, im, c.cols);
    c.second.rootRe = re;
    c.second.rootIm = im;
    c.loBits = LoBits(len);
    const int64_t loLen = int64_t(1) << c.loBits, hiLen = (len + loLen - 1) >> c.loBits;
    double* lr = at->Table(loLen);
    double* li = at->Table(loLen);
    double* hr = at->Table(hiLen);
    double* hi = at->Table(hiLen);
    if (at->fill) {
      for (int64_t t = 0; t < loLen; ++t) Root(t < len ? t : 0, len, lr + t, li + t);
      for (int64_t a = 0; a < hiLen; ++a) Root(a << c.loBits, len, hr + a, hi + a);
    }
    c.loRe = lr;
    c.loIm = li;
    c.hiRe = hr;
    c.hiIm = hi;
    c.scratch = at->Scratch(4 * c.batch * c.cols);
  }
  if (core) *core = c;
}

// Transforms one vector of the core's length from in (overwritten; elements is apart) into out (elements os
// apart). A core short enough for one piece takes contiguous vectors only (is = os = 1).
void CoreRun(const ZIADftCore& c, double* inRe, double* inIm, int64_t is, double* outRe, double* outIm, int64_t os) {
  if (c.rows == 0) {
    if (StockhamRun(c.first, 1, inRe, inIm, outRe, outIm)) return;
    std::memcpy(outRe, inRe, size_t(c.length) * sizeof(double));
    std::memcpy(outIm, inIm, size_t(c.length) * sizeof(double));
    return;
  }
  // Element (j1, j2) at cols*j1 + j2: first each column (length rows) in place, times e^(-2 pi i j2 k1/len),
  // then each row (length cols) into out at k1 + rows*k2.
  const int64_t rows = c.rows, cols = c.cols, b = c.batch, mask = (int64_t(1) << c.loBits) - 1;
  double* ur = c.scratch;
  double* ui = ur + b * cols;
  double* vr = ui + b * cols;
  double* vi = vr + b * cols;
  for (int64_t c0 = 0; c0 < cols; c0 += b) {
    const int64_t bb = cols - c0 < b ? cols - c0 : b;
    for (int64_t j1 = 0; j1 < rows; ++j1) {
      for (int64_t w = 0; w < bb; ++w) {
        ur[bb * j1 + w] = inRe[(cols * j1 + c0 + w) * is];
        ui[bb * j1 + w] = inIm[(cols * j1 + c0 + w) * is];
      }
    }
    const bool inV = StockhamRun(c.first, bb, ur, ui, vr, vi);
    const double* rr = inV ? vr : ur;
    const double* ri = inV ? vi : ui;
    for (int64_t k1 = 0; k1 < rows; ++k1) {
      for (int64_t w = 0; w < bb; ++w) {
        const int64_t t = (c0 + w) * k1;
        const double hr = c.hiRe[t >> c.loBits], hi = c.hiIm[t >> c.loBits];
        const double lr = c.loRe[t & mask], li = c.loIm[t & mask];
        const double wr = hr * lr - hi * li, wi = hr * li + hi * lr;
        const double xr = rr[bb * k1 + w], xi = ri[bb * k1 + w];
        inRe[(cols * k1 + c0 + w) * is] = xr * wr - xi * wi;
        inIm[(cols * k1 + c0 + w) * is] = xr * wi + xi * wr;
      }
    }
  }
  for (int64_t r0 = 0; r0 < rows; r0 += b) {
    const int64_t bb = rows - r0 < b ? rows - r0 : b;
    for (int64_t w = 0; w < bb; ++w) {
      const double* fr = inRe + cols * (r0 + w) * is;
      const double* fi = inIm + cols * (r0 + w) * is;
      for (int64_t j2 = 0; j2 < cols; ++j2) {
        ur[bb * j2 + w] = fr[j2 * is];
        ui[bb * j2 + w] = fi[j2 * is];
      }
    }
    const bool inV = StockhamRun(c.second, bb, ur, ui, vr, vi);
    const double* rr = inV ? vr : ur;
    const double* ri = inV ? vi : ui;
    for (int64_t k2 = 0; k2 < cols; ++k2) {
      for (int64_t w = 0; w < bb; ++w) {
        outRe[(r0 + w + rows * k2) * os] = rr[bb * k2 + w];
        outIm[(r0 + w + rows * k2) * os] = ri[bb * k2 + w];
      }
    }
  }
}

// Lays out the plan of length n in `at`; the chirp's kernel is made with the scratch.
void PlanLayout(ZIADftPlan* plan, int64_t n, Areas* at) {
  ZIADftPlan p{};
  p.n = n;
  p.chirped = !IsSmooth(n);
  const int64_t len = p.chirped ? ChirpLength(n) : n;
  CoreLayout(&p.core, len, at);
  if (p.chirped) {
    for (int i = 0; i < 2; ++i) {
      p.bufRe[i] = at->Scratch(len);
      p.bufIm[i] = at->Scratch(len);
    }
  }
  if (p.chirped) {
    double* cr = at->Table(n);
    double* ci = at->Table(n);
    double* kr = at->Table(len);
    double* ki = at->Table(len);
    p.chirpRe = cr;
    p.chirpIm = ci;
    p.kernelRe = kr;
    p.kernelIm = ki;
    if (at->fill) {
      // e^(-pi i k^2/n) = e^(-2 pi i t/(2n)) with t = k^2 mod 2n, kept exact by stepping (k+1)^2 = k^2 + 2k + 1.
      for (int64_t k = 0, t = 0; k < n; ++k) {
        Root(t, 2 * n, cr + k, ci + k);
        t += 2 * k + 1;
        while (t >= 2 * n) t -= 2 * n;
      }
      double* br = p.bufRe[0];
      double* bi = p.bufIm[0];
      std::memset(br, 0, size_t(len) * sizeof(double));
      std::memset(bi, 0, size_t(len) * sizeof(double));
      const double scale = 1.0 / double(len);
      for (int64_t k = 0; k < n; ++k) {
        br[k] = cr[k] * scale;
        bi[k] = -ci[k] * scale;
        if (k > 0) {
          br[len - k] = br[k];
          bi[len - k] = bi[k];
        }
      }
      CoreRun(p.core, br, bi, 1, kr, ki, 1);
    }
  }
  if (plan) *plan = p;
}

// Lays out the real-input plan of even length n: the complex plan of n/2, then the roots of order n up to n/4
// as a high and a low table.
void RealPlanLayout(ZIADftPlan* plan, int64_t n, Areas* at) {
  ZIADftPlan p{};
  PlanLayout(&p, n / 2, at);
  const int64_t last = n / 4;
  p.realN = n;
  p.realLoBits = LoBits(last + 1);
  const int64_t loLen = int64_t(1) << p.realLoBits, hiLen = (last >> p.realLoBits) + 1;
  double* lr = at->Table(loLen);
  double* li = at->Table(loLen);
  double* hr = at->Table(hiLen);
  double* hi = at->Table(hiLen);
  if (at->fill) {
    for (int64_t t = 0; t < loLen; ++t) Root(t, n, lr + t, li + t);
    for (int64_t a = 0; a < hiLen; ++a) Root(a << p.realLoBits, n, hr + a, hi + a);
  }
  p.realLoRe = lr;
  p.realLoIm = li;
  p.realHiRe = hr;
  p.realHiIm = hi;
  if (plan) *plan = p;
}

void Layout(ZIADftPlan* plan, int64_t n, bool real, Areas* at) {
  if (real) RealPlanLayout(plan, n, at);
  else PlanLayout(plan, n, at);
}

bool Poll(ZIAContext* ctx, int64_t* since, int64_t work) {
  *since += work;
  if (!ctx || *since < kPollWork) return true;
  *since = 0;
  return !ZIA_CheckAbort(ctx);
}

}  // namespace

ZIADftPlanSize DftPlanSize(int64_t n, bool real) {
  Areas at{nullptr, nullptr, false};
  Layout(nullptr, real ? (n < 2 ? 2 : n + n % 2) : (n < 1 ? 1 : n), real, &at);
  return {at.tableDoubles, at.scratchDoubles};
}

bool DftPlanLay(ZIADftPlan* plan, int64_t n, bool real, double* tables, double* scratch, bool fill) {
  if (n < 1 || (real && (n < 2 || n % 2 != 0))) return false;
  Areas at{tables, scratch, fill};
  Layout(plan, n, real, &at);
  return true;
}

namespace {

// The tables first, the scratch after them.
bool MakeInOneArea(ZIADftPlan* plan, int64_t n, bool real, double* work, int64_t workDoubles) {
  if (n < 1) return false;
  const ZIADftPlanSize size = DftPlanSize(n, real);
  if (workDoubles < size.tableDoubles + size.scratchDoubles) return false;
  return DftPlanLay(plan, n, real, work, work + size.tableDoubles, true);
}

}  // namespace

int64_t DftPlanDoubles(int64_t n) {
  const ZIADftPlanSize size = DftPlanSize(n, false);
  return size.tableDoubles + size.scratchDoubles;
}

bool DftPlanMake(ZIADftPlan* plan, int64_t n, double* work, int64_t workDoubles) {
  return MakeInOneArea(plan, n, false, work, workDoubles);
}

int64_t DftRealPlanDoubles(int64_t n) {
  const ZIADftPlanSize size = DftPlanSize(n, true);
  return size.tableDoubles + size.scratchDoubles;
}

bool DftRealPlanMake(ZIADftPlan* plan, int64_t n, double* work, int64_t workDoubles) {
  return MakeInOneArea(plan, n, true, work, workDoubles);
}

bool DftPlanRunReal(const ZIADftPlan& plan, const double* in, int64_t s, int64_t v, int64_t t, double* outRe,
                    double* outIm, bool inverse, ZIAContext* ctx) {
  const int64_t n = plan.realN, h = plan.n, mask = (int64_t(1) << plan.realLoBits) - 1;
  const double scale = inverse ? 1.0 / double(n) : 1.0, imScale = inverse ? -scale : scale;
  int64_t since = 0;
  for (int64_t k = 0; k < v; ++k) {
    if (!Poll(ctx, &since, 4 * n)) return false;
    const double* x = in + k * t;
    double* yr = outRe + k * t;
    double* yi = outIm + k * t;
    // z[j] = x[2j] + i x[2j+1] in the lower half, its transform Z into the upper half.
    for (int64_t j = 0; j < h; ++j) {
      yr[j * s] = x[2 * j * s];
      yi[j * s] = x[(2 * j + 1) * s];
    }
    double* zr = yr + h * s;
    double* zi = yi + h * s;
    if (!DftPlanRun(plan, yr, yi, s, 1, 0, zr, zi, false, ctx)) return false;
    // With A = Z[q], B = Z[h-q]: the evens' transform E = (A + conj B)/2, the odds' O = -i (A - conj B)/2,
    // X[q] = E + w^q O and X[h-q] = conj(E - w^q O), w = e^(-2 pi i/n); X[n-q] = conj X[q]. Each step reads
    // Z[q] at h+q and Z[h-q] at n-q before it writes those places.
    const double z0r = zr[0], z0i = zi[0];
    yr[0] = (z0r + z0i) * scale;
    yi[0] = 0;
    zr[0] = (z0r - z0i) * scale;
    zi[0] = 0;
    for (int64_t q = 1; 2 * q <= h; ++q) {
      const int64_t p = h - q;
      const double ar = zr[q * s], ai = zi[q * s], br = zr[p * s], bi = zi[p * s];
      const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
      const double orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
      const double hr = plan.realHiRe[q >> plan.realLoBits], hi = plan.realHiIm[q >> plan.realLoBits];
      const double lr = plan.realLoRe[q & mask], li = plan.realLoIm[q & mask];
      const double wr = hr * lr - hi * li, wi = hr * li + hi * lr;
      const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
      const double xqr = (er + tr) * scale, xqi = (ei + ti) * imScale;
      const double xpr = (er - tr) * scale, xpi = (ti - ei) * imScale;
      yr[q * s] = xqr;
      yi[q * s] = xqi;
      yr[p * s] = xpr;
      yi[p * s] = xpi;
      zr[p * s] = xqr;
      zi[p * s] = -xqi;
      zr[q * s] = xpr;
      zi[q * s] = -xpi;
    }
  }
  return true;
}

bool DftPlanRun(const ZIADftPlan& plan, double* inRe, double* inIm, int64_t s, int64_t v, int64_t t,
                double* outRe, double* outIm, bool inverse, ZIAContext* ctx) {
  const int64_t n = plan.n;
  if (inverse) {
    // The inverse transform is the forward one with the real and imaginary parts exchanged, over n.
    double* x = inRe;
    inRe = inIm;
    inIm = x;
    x = outRe;
    outRe = outIm;
    outIm = x;
  }
  const double scale = inverse ? 1.0 / double(n) : 1.0;
  const ZIADftCore& c = plan.core;
  int64_t since = 0;
  if (!plan.chirped && c.rows == 0 && !(s == 1 && v == 1)) {
    // In-cache lengths: batches of vectors gathered into interleaved buffers.
    const int64_t b = c.batch;
    double* ur = c.scratch;
    double* ui = ur + b * n;
    double* vr = ui + b * n;
    double* vi = vr + b * n;
    for (int64_t k0 = 0; k0 < v; k0 += b) {
      const int64_t bb = v - k0 < b ? v - k0 : b;
      for (int64_t j = 0; j < n; ++j) {
        for (int64_t w = 0; w < bb; ++w) {
          ur[bb * j + w] = inRe[(k0 + w) * t + j * s];
          ui[bb * j + w] = inIm[(k0 + w) * t + j * s];
        }
      }
      const bool inV = StockhamRun(c.first, bb, ur, ui, vr, vi);
      const double* rr = inV ? vr : ur;
      const double* ri = inV ? vi : ui;
      for (int64_t j = 0; j < n; ++j) {
        for (int64_t w = 0; w < bb; ++w) {
          outRe[(k0 + w) * t + j * s] = rr[bb * j + w] * scale;
          outIm[(k0 + w) * t + j * s] = ri[bb * j + w] * scale;
        }
      }
      if (!Poll(ctx, &since, bb * n * c.first.nStages)) return false;
    }
    return true;
  }
  for (int64_t k = 0; k < v; ++k) {
    double* xr = inRe + k * t;
    double* xi = inIm + k * t;
    double* yr = outRe + k * t;
    double* yi = outIm + k * t;
    if (!plan.chirped) {
      // A length split in two: its passes read and write the strided vectors themselves.
      CoreRun(c, xr, xi, s, yr, yi, s);
      if (inverse)
        for (int64_t j = 0; j < n; ++j) {
          yr[j * s] *= scale;
          yi[j * s] *= scale;
        }
      if (!Poll(ctx, &since, n * 8)) return false;
      continue;
    }
    // X[j] = c[j] sum_k x[k] c[k] conj(c[j-k]), c[k] = e^(-pi i k^2/n): a cyclic convolution of length m.
    const int64_t m = c.length;
    double* ar = plan.bufRe[0];
    double* ai = plan.bufIm[0];
    double* br = plan.bufRe[1];
    double* bi = plan.bufIm[1];
    for (int64_t j = 0; j < n; ++j) {
      const double pr = xr[j * s], pi = xi[j * s];
      ar[j] = pr * plan.chirpRe[j] - pi * plan.chirpIm[j];
      ai[j] = pr * plan.chirpIm[j] + pi * plan.chirpRe[j];
    }
    std::memset(ar + n, 0, size_t(m - n) * sizeof(double));
    std::memset(ai + n, 0, size_t(m - n) * sizeof(double));
    CoreRun(c, ar, ai, 1, br, bi, 1);
    if (ctx && ZIA_CheckAbort(ctx)) return false;
    for (int64_t j = 0; j < m; ++j) Twiddle(br[j], bi[j], plan.kernelRe[j], plan.kernelIm[j]);
    // The inverse convolution step: the forward core with the parts exchanged.
    CoreRun(c, bi, br, 1, ai, ar, 1);
    if (ctx && ZIA_CheckAbort(ctx)) return false;
    for (int64_t j = 0; j < n; ++j) {
      const double pr = ar[j], pi = ai[j];
      yr[j * s] = (pr * plan.chirpRe[j] - pi * plan.chirpIm[j]) * scale;
      yi[j * s] = (pr * plan.chirpIm[j] + pi * plan.chirpRe[j]) * scale;
    }
  }
  return true;
}
