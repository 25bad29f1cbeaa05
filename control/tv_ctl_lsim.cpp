#include "control/tv_ctl_lsim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_base.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"

namespace {

// Instant counts beyond this are refused before any room is computed (no list holds them).
constexpr double kMaxInstants = 1e9;

// ceil((tmax - f)/T + 1) as a count; -1 when it is not finite or too large, 0 when negative.
int64_t InstantCount(double tmax, double f, double T) {
  const double h = std::ceil((tmax - f) / T + 1);
  if (!(h <= kMaxInstants)) return -1;
  return h > 0 ? int64_t(h) : 0;
}

}  // namespace

int AddDLSimTF(const double* b, int64_t m, const double* a, int64_t n, const double* u, int64_t s, double T,
               double tmin, double tmax, double d, bool stairs, double* buffer, int64_t capacity,
               int64_t* index) {
  const int64_t at = *index;
  if (!(T > 0)) {
    if (at + 1 > capacity) return TV_ERR_PLOT_OVERFLOW;
    buffer[at] = 0;
    *index = at + 1;
    return ZIA_OK;
  }
  const double b0 = std::floor((tmin - d) / T) * T;  // first instant shown
  const double f = std::min(0.0, b0);                // first instant simulated
  const int64_t H = InstantCount(tmax - d, f, T);
  if (H < 0 || !(std::fabs(b0 / T) <= kMaxInstants)) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t drop = std::clamp<int64_t>(int64_t(std::floor((b0 - f) / T + 0.5)), 0, H);
  const int64_t shown = H - drop;
  const int64_t P = stairs ? 2 * shown : shown;
  // P, the times, the values, then the values of every instant while they are worked out.
  if (TVRoomAdd(TVRoomAdd(at + 1, TVRoomMul(2, P)), H) > capacity) return TV_ERR_PLOT_OVERFLOW;
  double* t = buffer + at + 1;
  double* v = t + P;
  double* y = v + P;
  // Instants before time 0 and the relative degree give zeros; j counts the instants from there on.
  const int64_t first = std::min(H, int64_t(std::llround(-f / T)) + std::max<int64_t>(0, n - m));
  std::fill(y, y + first, 0.0);
  for (int64_t i = first; i < H; ++i) {
    const int64_t j = i - first;
    double acc = 0;
    for (int64_t k = 0; k <= std::min(j, m); ++k)
      if (j - k < s) acc += b[k] * u[j - k];
    for (int64_t k = 1; k <= std::min(j, n); ++k) acc -= a[k] * y[i - k];
    y[i] = acc / a[0];
  }
  for (int64_t i = drop, q = 0; i < H; ++i, ++q) {
    const double time = f + double(i) * T + d;
    if (stairs) {
      t[2 * q] = time;
      t[2 * q + 1] = time + T;
      v[2 * q] = v[2 * q + 1] = y[i];
    } else {
      t[q] = time;
      v[q] = y[i];
    }
  }
  buffer[at] = double(P);
  *index = at + 1 + 2 * P;
  return ZIA_OK;
}

int AddDLSimSS(const double* Ad, const double* Bd, const double* C, const double* D, int64_t n, int64_t nu,
               double T, double tmin, double tmax, double d, int64_t ny, const double* u, int64_t count,
               const double* x0, bool stairs, double* block, int64_t free, int64_t* points) {
  *points = 0;
  if (!(T > 0)) return ZIA_OK;
  // An initial state holds at time 0, so nothing is drawn before it.
  const double tminShown = x0 && tmin < 0 ? 0 : tmin;
  const double f = std::floor((tminShown - d) / T) * T;
  const int64_t J = InstantCount(tmax - d, f, T);
  if (J < 0 || !(std::fabs(f / T) <= kMaxInstants)) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t P = stairs ? 2 * J : J;
  if (TVRoomAdd(TVRoomMul(ny + 1, P), 2 * n) > free) return TV_ERR_PLOT_OVERFLOW;
  double* x = block + free - 2 * n;
  double* next = x + n;
  if (x0) {
    std::memcpy(x, x0, sizeof(double) * size_t(n));
  } else {
    std::fill(x, x + n, 0.0);
  }
  double* times = block;
  int64_t k = 0;  // input row
  const auto put = [&](int64_t q, double time, int64_t r, double value) {
    double* v = block + (r + 1) * P;
    if (stairs) {
      times[2 * q] = time;
      times[2 * q + 1] = time + T;
      v[2 * q] = v[2 * q + 1] = value;
    } else {
      times[q] = time;
      v[q] = value;
    }
  };
  const auto advance = [&] {
    const double* uk = k < count ? u + k * nu : nullptr;
    for (int64_t i = 0; i < n; ++i) {
      double acc = 0;
      for (int64_t j = 0; j < n; ++j) acc += Ad[i * n + j] * x[j];
      if (uk)
        for (int64_t j = 0; j < nu; ++j) acc += Bd[i * nu + j] * uk[j];
      next[i] = acc;
    }
    std::memcpy(x, next, sizeof(double) * size_t(n));
    ++k;
  };
  int64_t q = 0;
  double start = f;  // time of the first simulated point
  if (f > 0) {
    // The state runs from time 0 to the first shown instant without drawing.
    for (int64_t steps = std::llround(f / T); k < steps;) advance();
  } else if (!x0) {
    for (; q < J && f + double(q) * T < -T / 2; ++q)
      for (int64_t r = 0; r < ny; ++r) put(q, f + double(q) * T + d, r, 0);
    start = f + double(q) * T;
  } else {
    start = 0;
  }
  for (int64_t i = 0; q < J; ++q, ++i) {
    const double time = start + double(i) * T + d;
    const double* uk = D && k < count ? u + k * nu : nullptr;
    for (int64_t r = 0; r < ny; ++r) {
      double y = 0;
      for (int64_t j = 0; j < n; ++j) y += C[r * n + j] * x[j];
      if (uk)
        for (int64_t j = 0; j < nu; ++j) y += D[r * nu + j] * uk[j];
      put(q, time, r, y);
    }
    advance();
  }
  *points = P;
  return ZIA_OK;
}

int Interpolate(double* block, int64_t ny, int64_t J, int64_t free, const double* targets, int64_t s) {
  if (TVRoomMul(ny + 1, TVRoomAdd(s, std::max(J, s))) > free) return TV_ERR_PLOT_OVERFLOW;
  const double* tau = block;
  double* out = block + (ny + 1) * J;
  int64_t i = 0;  // tau[i] <= target < tau[i + 1] for the last target, when there was one
  for (int64_t k = 0; k < s; ++k) {
    const double tk = targets[k];
    out[k] = tk;
    for (int64_t r = 0; r < ny; ++r) {
      const double* y = block + (r + 1) * J;
      double value;
      if (J == 0 || tk < tau[0]) {
        value = 0;
      } else if (tk >= tau[J - 1]) {
        value = y[J - 1];
      } else if (tk != tk) {
        value = tk;
      } else {
        if (tk < tau[i]) i = 0;
        while (i + 1 < J && tau[i + 1] <= tk) ++i;
        value = ((tk - tau[i]) * y[i + 1] + (tau[i + 1] - tk) * y[i]) / (tau[i + 1] - tau[i]);
      }
      out[(r + 1) * s + k] = value;
    }
  }
  std::memmove(block, out, sizeof(double) * size_t((ny + 1) * s));
  return ZIA_OK;
}
