#include "control/tv_ctl_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_base.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

void TVSampledTFResponse(const double* num, int64_t m, const double* den, int64_t n, bool impulse,
                         int64_t count, double* y) {
  const int64_t r = std::min(count, std::max<int64_t>(0, n - m));
  std::fill(y, y + r, 0.0);
  double sum = 0;  // num[0] + ... + num[k - r]
  for (int64_t k = r; k < count; ++k) {
    const int64_t j = k - r;
    if (j <= m) sum += num[j];
    double acc = impulse ? (j <= m ? num[j] : 0) : sum;
    for (int64_t i = 1; i <= std::min(k, n); ++i) acc -= den[i] * y[k - i];
    y[k] = acc / den[0];
  }
}

void TVSampledSSResponse(const double* A, const double* B, const double* C, const double* D, int64_t n,
                         int64_t ny, bool impulse, int64_t first, int64_t count, double offset, double* out,
                         int64_t stride, double* x) {
  double* next = x + n;
  std::fill(x, x + n, 0.0);
  for (int64_t k = 0; k < count; ++k) {
    const double u = impulse && k > 0 ? 0 : 1;
    if (k >= first) {
      for (int64_t r = 0; r < ny; ++r) {
        double y = D ? D[r] * u : 0;
        for (int64_t j = 0; j < n; ++j) y += C[r * n + j] * x[j];
        out[r * stride + k - first] = y + offset;
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      double acc = B[i] * u;
      for (int64_t j = 0; j < n; ++j) acc += A[i * n + j] * x[j];
      next[i] = acc;
    }
    std::memcpy(x, next, sizeof(double) * size_t(n));
  }
}

void TVFinishCurve(double* buffer, int64_t index, double id, double number, const TVStyle_struct* style,
                   TVScale* scale) {
  double* e = buffer + index;
  const int64_t P = int64_t(e[TV_CURVE_HEAD - 1]);
  TVPutElementHeader(buffer, index, TV_EL_POLYLINE, TVElementId(id), int64_t(number),
                     TVCurveDoubles(P) - TV_EL_HEADER_DOUBLES);
  TVSetStyleInPlotData(buffer, index, style, false);
  if (!scale) return;
  TVExpandLimits(scale, e + TV_CURVE_HEAD, e + TV_CURVE_HEAD + P, nullptr, P);
  if (style->flags & TV_STYLE_STEMS) TVExpandLimitsToOrigin(scale, false, true, false);
}

const TVStyle_struct* TVPickStyle(const TVStyle_struct* styles, int64_t count, int64_t i,
                                  const TVStyle_struct* defaultStyle, TVStyle_struct* scratch) {
  if (styles && count > 0) return &styles[i % count];
  if (defaultStyle) return defaultStyle;
  TVInitStyle(scratch);
  return scratch;
}

TVSampledMode TVSampledModeOf(const TVStyle_struct* style) {
  if (style->flags & TV_STYLE_STAIRS) return TVSampledMode::stairs;
  if ((style->flags & TV_STYLE_STEMS) || uint8_t(style->lineStyle) <= ' ') return TVSampledMode::samples;
  return TVSampledMode::line;
}

namespace {

// Leading samples before time 0 in the samples mode.
int64_t LeadingSamples(double tmin, double T) {
  if (!(tmin <= 0)) return 0;
  const double k0 = std::floor(tmin / T);
  return k0 < -1e9 || k0 != k0 ? -1 : int64_t(-k0);
}

}  // namespace

int64_t TVSampledPointCount(TVSampledMode mode, int64_t N, double tmin, double T) {
  switch (mode) {
    case TVSampledMode::line:
      return N + 1 + (tmin <= 0) + (tmin < -T);
    case TVSampledMode::samples: {
      const int64_t lead = LeadingSamples(tmin, T);
      return lead < 0 ? -1 : N + 1 + lead;
    }
    case TVSampledMode::stairs:
      return 2 * N + 1 + (tmin <= 0 ? 2 : 0);
  }
  return -1;
}

void TVSampledPoints(TVSampledMode mode, const double* y, int64_t N, double tmin, double T, double c,
                     double* t, double* v) {
  int64_t q = 0;
  const auto put = [&](double time, double value) {
    t[q] = time;
    v[q] = value;
    ++q;
  };
  switch (mode) {
    case TVSampledMode::line:
      if (tmin <= 0) put(tmin, c);
      if (tmin < -T) put(-T, c);
      for (int64_t k = 0; k <= N; ++k) put(double(k) * T, y[k]);
      break;
    case TVSampledMode::samples:
      for (int64_t k = -LeadingSamples(tmin, T); k < 0; ++k) put(double(k) * T, c);
      for (int64_t k = 0; k <= N; ++k) put(double(k) * T, y[k]);
      break;
    case TVSampledMode::stairs:
      if (tmin <= 0) {
        put(tmin, c);
        put(0, c);
      }
      for (int64_t k = 0; k < N; ++k) {
        put(double(k) * T, y[k]);
        put(double(k + 1) * T, y[k]);
      }
      put(double(N) * T, y[N]);
      break;
  }
}

void TVHStepPolys(const double* numd, int64_t md, const double* dend, int64_t nd, int64_t g, const double* bG,
                  int64_t mb, const double* aG, int64_t na, double* num, double* den) {
  const auto spreadTimes = [g](const double* p, int64_t dp, const double* q, int64_t dq, double* out) {
    std::fill(out, out + dp * g + dq + 1, 0.0);
    for (int64_t i = 0; i <= dp; ++i)
      for (int64_t j = 0; j <= dq; ++j) out[i * g + j] += p[i] * q[j];
  };
  spreadTimes(numd, md, bG, mb, num);
  spreadTimes(dend, nd, aG, na, den);
}
