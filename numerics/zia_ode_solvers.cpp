#include "numerics/zia_ode_solvers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <initializer_list>

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "numerics/zia_stored_code.h"
#include "numerics/zia_stored_start.h"
#include "textio/zia_display.h"
#include "textio/zia_printf.h"

// A span that runs backwards is integrated in s = -t, where it runs forwards: f is called at t = -s, its value
// is negated (a change of sign is exact), and the table receives t. Stack of a run, deepest first: the row's
// inputs (f, tspan, y0[, options, p1, ...], named options merged into the options structure), the work row W,
// the output table T (one row per output time: t, then y transposed), then the call's inputs t, y, p1, ...
// while f runs, or f's value when the row is entered again.
// A resumed step computes its new work row above the old one and commits it only once every push of the
// step has succeeded, so that a step failing for lack of room runs again unchanged.

const ZIAOdeTableau kOde45Tableau = {
    7,
    4,
    0.2,
    4,
    {0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1},
    {{0},
     {1.0 / 5},
     {3.0 / 40, 9.0 / 40},
     {44.0 / 45, -56.0 / 15, 32.0 / 9},
     {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
     {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656},
     {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84}},
    {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84, 0},
    {71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40},
    {{1, -183.0 / 64, 37.0 / 12, -145.0 / 128},
     {0, 0, 0, 0},
     {0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371},
     {0, -125.0 / 32, 125.0 / 12, -375.0 / 64},
     {0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784},
     {0, -11.0 / 7, 11.0 / 3, -55.0 / 28},
     {0, 3.0 / 2, -4, 5.0 / 2}},
};

const ZIAOdeTableau kOde23Tableau = {
    4,
    3,
    1.0 / 3,
    1,
    {0, 1.0 / 2, 3.0 / 4, 1},
    {{0}, {1.0 / 2}, {0, 3.0 / 4}, {2.0 / 9, 1.0 / 3, 4.0 / 9}},
    {2.0 / 9, 1.0 / 3, 4.0 / 9, 0},
    {-5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8},
    {{1, -4.0 / 3, 5.0 / 9}, {0, 1, -2.0 / 3}, {0, 4.0 / 3, -8.0 / 9}, {0, -1, 1}},
};

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Error 108 with a message that names the span [t0 tEnd] as given: "ODE time span [t0 tEnd] " and the reason,
// the ends written by sprintf's %.17g as in the stored solvers' error (C's own %g writes other digits). Without
// room for sprintf's values the message is C's.
int SpanError(ZIAContext* ctx, double t0, double tEnd, const char* reason) {
  char format[160], text[240];
  std::snprintf(format, sizeof format, "ODE time span [%%.17g %%.17g] %s", reason);
  int length = std::snprintf(text, sizeof text, format, t0, tEnd);
  int64_t pushed = 0;
  int code = ZIA_PushString(ctx, int64_t(std::strlen(format)), format);
  pushed += code ? 0 : 1;
  for (const double end : {t0, tEnd}) {
    if (!code) code = ZIA_PushReal(ctx, end);
    pushed += code ? 0 : 1;
  }
  char* bytes = nullptr;
  int64_t count = 0;
  if (!code && !LLSprintf(ctx, 3, 4, false, &bytes, &count) && count < int64_t(sizeof text)) {
    std::memcpy(text, bytes, size_t(count));
    length = int(count);
  }
  ZIA_RemoveObjects(ctx, 0, pushed);
  return ZIA_ThrowError(ctx, "ZIA:badArg", -1, text, length);
}

constexpr int kErrNotColumn = 23;

// Words of the work row; the vectors y, ynew and the stage matrix K (n-by-stages, column by column) follow
// the header, each as its real parts then its imaginary parts.
enum Word : int64_t {
  kPhase,
  kNIn,
  kT,
  kH,
  kComplex,
  kN,
  kRelTol,
  kThreshold,
  kNormControl,
  kMaxStep,
  kMinStep,
  kRefine,
  kEvents,
  kOutputFcn,  // 1 when the options name an output function
  kStats,
  kSteps,
  kFailed,
  kEvals,
  kTEnd,
  kRows,
  kDir,  // -1 for a span that runs backwards: t, h and the span's end are then held as s = -t
  kHeader
};
static_assert(kOutputFcn == 13 && kStats == 14 && kEvals == 17 && kHeader == 21);

int64_t WorkSize(int64_t n, int stages) { return kHeader + 4 * n + 2 * n * stages; }

// Views into a work row.
struct Work {
  double* w;
  int64_t n;
  int stages;
  double* yRe() const { return w + kHeader; }
  double* yIm() const { return w + kHeader + n; }
  double* ynRe() const { return w + kHeader + 2 * n; }
  double* ynIm() const { return w + kHeader + 3 * n; }
  double* kRe(int col) const { return w + kHeader + 4 * n + n * col; }
  double* kIm(int col) const { return w + kHeader + 4 * n + n * stages + n * col; }
};

// The smallest step from t: 16 ulps of t, at least the smallest double, at most what is left of the span. A
// rejected step at its floor cannot shrink and ends the run.
double StepFloor(double t, double tEnd) {
  return std::fmin(std::fmax(16 * kEps * std::fabs(t), std::numeric_limits<double>::denorm_min()), tEnd - t);
}

// The step from t: h, or the rest of the span when less than a floor would be left after h.
double CutStep(double t, double h, double tEnd) { return t + h > tEnd - StepFloor(t, tEnd) ? tEnd - t : h; }

// Where a step of h from t ends: the end of the span itself for a step cut to it.
double StepEnd(double t, double h, double tEnd) { return h == tEnd - t ? tEnd : t + h; }

// The state y + h * sum over k < upTo of coef[k] * K(:, k) into (re, im).
void Combine(const Work& v, const double* coef, int upTo, double* re, double* im) {
  const double h = v.w[kH];
  for (int64_t i = 0; i < v.n; ++i) {
    double sr = 0, si = 0;
    for (int k = 0; k < upTo; ++k) {
      if (coef[k] == 0) continue;
      sr += coef[k] * v.kRe(k)[i];
      si += coef[k] * v.kIm(k)[i];
    }
    re[i] = v.yRe()[i] + h * sr;
    im[i] = v.yIm()[i] + h * si;
  }
}

double ErrorNorm(const Work& v, const ZIAOdeTableau& tab) {
  const double h = v.w[kH], threshold = v.w[kThreshold];
  double err = 0, dSq = 0, ySq = 0;
  for (int64_t i = 0; i < v.n; ++i) {
    double dr = 0, di = 0;
    for (int k = 0; k < tab.stages; ++k) {
      dr += tab.e[k] * v.kRe(k)[i];
      di += tab.e[k] * v.kIm(k)[i];
    }
    const double d = std::hypot(dr, di), y = std::hypot(v.ynRe()[i], v.ynIm()[i]);
    if (v.w[kNormControl] != 0) {
      dSq += d * d;
      ySq += y * y;
    } else {
      const double e = h * d / std::fmax(threshold, y);
      if (!(e <= err)) err = e;  // NaN propagates
    }
  }
  if (v.w[kNormControl] != 0) err = h * std::sqrt(dSq) / std::fmax(threshold, std::sqrt(ySq));
  return err;
}

// With T, f's value and the new work row on top, appends extra rows filled from the step just accepted in
// the new work row (before t and y move on) after the table's used rows (the work row's row count). The
// table keeps spare rows: it is written in place while they last, and otherwise pushed anew with twice the
// room (*grown set), so that a run of many steps copies its table a logarithmic number of times. Writing in
// place before the step commits is safe: a step that runs again writes the same rows.
int AppendRows(ZIAContext* ctx, const ZIAOdeTableau& tab, int64_t extra, bool* grown) {
  int64_t rows = 0, cols = 0, wr = 0, wc = 0;
  double *re = nullptr, *im = nullptr, *w = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 2, &rows, &cols, &re, &im)) return code;
  ZIA_GetMatrix(ctx, 0, &wr, &wc, &w, nullptr);
  const bool complex = w[kComplex] != 0;
  const int64_t used = int64_t(w[kRows]);
  double *nRe = re, *nIm = im;
  *grown = used + extra > rows || (complex && !im);
  if (*grown) {
    const int64_t capacity = std::max(used + extra, std::max<int64_t>(2 * rows, 16));
    if (int code = ZIA_PushMatrix(ctx, capacity, cols, &nRe, complex ? &nIm : nullptr)) return code;
    ZIA_GetMatrix(ctx, 3, &rows, &cols, &re, &im);
    ZIA_GetMatrix(ctx, 1, &wr, &wc, &w, nullptr);
    // Row-major storage: the used rows are the new table's leading part; the spare rows are zero.
    std::memcpy(nRe, re, size_t(8 * used * cols));
    std::memset(nRe + used * cols, 0, size_t(8 * (capacity - used) * cols));
    if (complex) {
      if (im) std::memcpy(nIm, im, size_t(8 * used * cols));
      else std::memset(nIm, 0, size_t(8 * used * cols));
      std::memset(nIm + used * cols, 0, size_t(8 * (capacity - used) * cols));
    }
  }
  const Work o{w, cols - 1, int(tab.stages)};
  const int64_t rowsBefore = used;
  const double t = o.w[kT], h = o.w[kH], tNext = StepEnd(t, h, o.w[kTEnd]);
  const int64_t n = o.n;
  for (int64_t r = 1; r <= extra; ++r) {
    const int64_t row = rowsBefore + r - 1;
    nRe[row * cols] = o.w[kDir] * (r == extra ? tNext : std::fmin(t + double(r) * h / double(extra), tNext));
    if (complex) nIm[row * cols] = 0;
    const double theta = double(r) / double(extra);
    for (int64_t i = 0; i < n; ++i) {
      double sr, si;
      if (r == extra) {
        sr = o.ynRe()[i];
        si = o.ynIm()[i];
      } else {
        sr = o.yRe()[i];
        si = o.yIm()[i];
        double power = 1;
        for (int p = 0; p < tab.densePowers; ++p) {
          power *= theta;
          double qr = 0, qi = 0;
          for (int k = 0; k < tab.stages; ++k) {
            qr += o.kRe(k)[i] * tab.bi[k][p];
            qi += o.kIm(k)[i] * tab.bi[k][p];
          }
          sr += h * qr * power;
          si += h * qi * power;
        }
      }
      nRe[row * cols + 1 + i] = sr;
      if (complex) nIm[row * cols + 1 + i] = si;
    }
  }
  return ZIA_OK;
}

// Pushes the time (of s), the state (y, or ynew when trial) and copies of the extra inputs and starts f's call;
// on failure the pushed values are gone again. W and T are the two objects on top.
int RequestDerivative(ZIAContext* ctx, double s, bool trial) {
  int64_t r = 0, c = 0;
  double* w = nullptr;
  ZIA_GetMatrix(ctx, 1, &r, &c, &w, nullptr);
  const int64_t nIn = int64_t(w[kNIn]);
  const int64_t extras = nIn > 4 ? nIn - 4 : 0;
  const bool complex = w[kComplex] != 0;
  const int64_t n = int64_t(w[kN]);
  if (int code = ZIA_PushReal(ctx, w[kDir] * s)) return code;
  double *pr = nullptr, *pi = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, 1, &pr, complex ? &pi : nullptr)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_GetMatrix(ctx, 3, &r, &c, &w, nullptr);
  const double* src = w + kHeader + (trial ? 2 * n : 0);
  std::memcpy(pr, src, size_t(8 * n));
  if (complex) std::memcpy(pi, src + n, size_t(8 * n));
  for (int64_t j = 0; j < extras; ++j) {
    if (int code = ZIA_PickObjects(ctx, nIn - 1, 1)) {
      ZIA_RemoveObjects(ctx, 0, 2 + j);
      return code;
    }
  }
  const int64_t funDepth = 2 + extras + 2 + nIn - 1;
  if (int code = ZIA_ExecUFnFromXFn(ctx, funDepth, 2 + extras, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 2 + extras);
    return code;
  }
  return ZIA_OK;
}

// The request for stage next of the current step, its state built in ynew's place.
int RequestStage(ZIAContext* ctx, const Work& v, const ZIAOdeTableau& tab, int next) {
  Combine(v, tab.a[next], next, v.ynRe(), v.ynIm());
  return RequestDerivative(ctx, v.w[kT] + tab.c[next] * v.w[kH], true);
}

void WriteStats(ZIAContext* ctx, const double* w, const char* reason) {
  static const char* const kLabels[] = {"Number of function evaluations: ", "Successful steps: ",
                                        "Failed steps (error too large): "};
  const double counts[] = {w[kEvals], w[kSteps], w[kFailed]};
  ZIA_IOControlBuffering(ctx, 2, 1);
  for (int i = 0; i < 3; ++i) {
    ZIA_Write(ctx, 2, kLabels[i], -1);
    ZIA_WriteReal(ctx, 2, counts[i]);
    ZIA_WriteEol(ctx, 2);
  }
  ZIA_Write(ctx, 2, reason, -1);
  ZIA_WriteEol(ctx, 2);
  ZIA_IOControlBuffering(ctx, 2, 0);
}

// Pushes the outputs asked from the table (at depth 0), the first on top: [] for those after the second,
// y, t; then removes the table, the work row and the inputs (nIn of them).
int Finish(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  int64_t pushed = 0;
  // The table's used rows (it may hold spare ones): the work row's count.
  double* w = nullptr;
  ZIA_GetMatrix(ctx, 1, &rows, &cols, &w, nullptr);
  const int64_t used = int64_t(w[kRows]);
  const auto fail = [&](int code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  };
  for (int64_t k = 2; k < nOut; ++k) {
    if (int code = ZIA_PushEmptyArray(ctx)) return fail(code);
    ++pushed;
  }
  if (nOut >= 2) {
    if (int code = ZIA_GetMatrix(ctx, pushed, &rows, &cols, &re, &im)) return fail(code);
    rows = used;
    double *yr = nullptr, *yi = nullptr;
    if (int code = ZIA_PushMatrix(ctx, rows, cols - 1, &yr, im ? &yi : nullptr)) return fail(code);
    ++pushed;
    ZIA_GetMatrix(ctx, pushed, &rows, &cols, &re, &im);
    rows = used;
    for (int64_t r = 0; r < rows; ++r) {
      std::memcpy(yr + r * (cols - 1), re + r * cols + 1, size_t(8 * (cols - 1)));
      if (im) std::memcpy(yi + r * (cols - 1), im + r * cols + 1, size_t(8 * (cols - 1)));
    }
  }
  if (int code = ZIA_GetMatrix(ctx, pushed, &rows, &cols, &re, &im)) return fail(code);
  rows = used;
  double* tr = nullptr;
  if (int code = ZIA_PushMatrix(ctx, rows, 1, &tr, nullptr)) return fail(code);
  ++pushed;
  ZIA_GetMatrix(ctx, pushed, &rows, &cols, &re, &im);
  rows = used;
  for (int64_t r = 0; r < rows; ++r) tr[r] = re[r * cols];
  ZIA_RemoveObjects(ctx, pushed, 2 + nIn);
  return ZIA_OK;
}

constexpr double kAwaitOutput = 100;

// With W and T on top: the next step's first request, or the end of the run.
int NextStep(ZIAContext* ctx, const ZIAOdeTableau& tab, int64_t nOut) {
  int64_t r = 0, c = 0;
  double* w = nullptr;
  ZIA_GetMatrix(ctx, 1, &r, &c, &w, nullptr);
  const Work v{w, int64_t(w[kN]), tab.stages};
  const double t = w[kT], tEnd = w[kTEnd];
  const double h = w[kH];
  const bool atEnd = t >= tEnd;
  if (h >= w[kMinStep] && !atEnd) {
    w[kH] = CutStep(t, h, tEnd);
    w[kPhase] = 1;
    return RequestStage(ctx, v, tab, 1);
  }
  if (w[kStats] != 0) WriteStats(ctx, w, atEnd ? "Time span end reached" : "Error too large (MinStep violation)");
  if (!atEnd && w[kSteps] == 0) {
    // No step from the start: an error rather than the first row alone. The table's first time is t0.
    double* table = nullptr;
    ZIA_GetMatrix(ctx, 0, &r, &c, &table, nullptr);
    return SpanError(ctx, table[0], w[kDir] * tEnd,
                     "cannot be crossed: no step from its start meets the tolerances");
  }
  return Finish(ctx, int64_t(w[kNIn]), nOut);
}

// With W and T on top: pushes the output function, the times of the step's rows as a row and their states
// as the columns of a matrix, and starts the call. On failure the pushed values are gone again.
int RequestOutput(ZIAContext* ctx) {
  int64_t r = 0, c = 0;
  double* w = nullptr;
  ZIA_GetMatrix(ctx, 1, &r, &c, &w, nullptr);
  const int64_t nIn = int64_t(w[kNIn]), count = int64_t(w[kRefine]), used = int64_t(w[kRows]);
  if (int code = ZIAPickStructOpt(ctx, nIn - 4 + 2, "OutputFcn", odeOptTable)) return code;
  double *tr = nullptr, *yr = nullptr, *yi = nullptr, *re = nullptr, *im = nullptr;
  int64_t rows = 0, cols = 0;
  if (int code = ZIA_PushMatrix(ctx, 1, count, &tr, nullptr)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_GetMatrix(ctx, 2, &rows, &cols, &re, &im);
  if (int code = ZIA_PushMatrix(ctx, cols - 1, count, &yr, im ? &yi : nullptr)) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return code;
  }
  ZIA_GetMatrix(ctx, 3, &rows, &cols, &re, &im);
  rows = used;
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &tr, nullptr);
  for (int64_t k = 0; k < count; ++k) {
    const int64_t row = rows - count + k;
    tr[k] = re[row * cols];
    for (int64_t i = 0; i + 1 < cols; ++i) {
      yr[i * count + k] = re[row * cols + 1 + i];
      if (im) yi[i * count + k] = im[row * cols + 1 + i];
    }
  }
  if (int code = ZIA_ExecUFnFromXFn(ctx, 2, 2, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 3);
    return code;
  }
  return ZIA_OK;
}

// Entry with the output function's answer above the function itself.
int ResumeOutput(ZIAContext* ctx, const ZIAOdeTableau& tab, int64_t nOut) {
  uint8_t stop = 0;
  if (int code = ZIA_PopBoolean(ctx, &stop)) return code;
  ZIA_RemoveObjects(ctx, 0, 1);
  if (!stop) return NextStep(ctx, tab, nOut);
  int64_t r = 0, c = 0;
  double* w = nullptr;
  ZIA_GetMatrix(ctx, 1, &r, &c, &w, nullptr);
  if (w[kStats] != 0) WriteStats(ctx, w, "Integration stoppped by output function");
  return Finish(ctx, int64_t(w[kNIn]), nOut);
}

// Entry with f's value on top of the table.
int Resume(ZIAContext* ctx, int64_t results, int64_t nOut, const ZIAOdeTableau& tab) {
  if (results != 1) return ZIA_ERR_WRONG_TYPE;
  int64_t wr = 0, wc = 0;
  {
    // Below the output function's answer lie the function and the table (two rows or more, as the answer
    // follows an accepted step); below a derivative value lies the work row.
    double* w = nullptr;
    if (ZIA_GetMatrix(ctx, 2, &wr, &wc, nullptr, nullptr) != ZIA_OK || wr != 1) {
      if (ZIA_GetMatrix(ctx, 3, &wr, &wc, &w, nullptr) == ZIA_OK && wr == 1 && wc > kHeader &&
          w[kPhase] == kAwaitOutput)
        return ResumeOutput(ctx, tab, nOut);
      return ZIA_ERR_ILLEGAL;
    }
  }
  double *ow = nullptr, *oim = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 2, &wr, &wc, &ow, &oim)) return code;
  const int64_t n = int64_t(ow[kN]);
  if (wr != 1 || oim || wc != WorkSize(n, tab.stages)) return ZIA_ERR_ILLEGAL;
  int64_t fr = 0, fc = 0;
  double *fRe = nullptr, *fIm = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &fr, &fc, &fRe, &fIm)) return code;
  if (fr != n || fc != 1) return ZIA_ERR_BAD_SIZE;

  // The new work row, computed above the old one.
  double* nw = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, wc, &nw, nullptr)) return code;
  ZIA_GetMatrix(ctx, 3, &wr, &wc, &ow, &oim);
  ZIA_GetMatrix(ctx, 1, &fr, &fc, &fRe, &fIm);
  std::memcpy(nw, ow, size_t(8 * wc));
  const Work v{nw, n, tab.stages};
  const int phase = int(nw[kPhase]);
  if (fIm) nw[kComplex] = 1;
  nw[kEvals] += 1;
  std::memcpy(v.kRe(phase), fRe, size_t(8 * n));
  if (fIm) std::memcpy(v.kIm(phase), fIm, size_t(8 * n));
  else std::memset(v.kIm(phase), 0, size_t(8 * n));
  if (nw[kDir] < 0)
    for (int64_t i = 0; i < n; ++i) v.kRe(phase)[i] = -v.kRe(phase)[i], v.kIm(phase)[i] = -v.kIm(phase)[i];
  const int last = tab.stages - 1;

  // commit: the new row replaces the old one; drop f's value (and the old table when grown).
  const auto commit = [&](bool grown) {
    double* oldW = nullptr;
    double* newW = nullptr;
    int64_t r = 0, c = 0;
    ZIA_GetMatrix(ctx, grown ? 4 : 3, &r, &c, &oldW, nullptr);
    ZIA_GetMatrix(ctx, grown ? 1 : 0, &r, &c, &newW, nullptr);
    std::memcpy(oldW, newW, size_t(8 * c));
    if (grown) ZIA_RemoveObjects(ctx, 1, 3);  // new W, f's value, old table
    else ZIA_RemoveObjects(ctx, 0, 2);        // new W, f's value
  };
  const auto current = [&]() {
    double* w = nullptr;
    int64_t r = 0, c = 0;
    ZIA_GetMatrix(ctx, 1, &r, &c, &w, nullptr);
    return Work{w, n, tab.stages};
  };

  if (phase + 1 < last) {
    nw[kPhase] = phase + 1;
    commit(false);
    return RequestStage(ctx, current(), tab, phase + 1);
  }
  if (phase + 1 == last) {
    // All stages but the last: ynew and the first-same-as-last stage.
    nw[kPhase] = last;
    commit(false);
    const Work c = current();
    Combine(c, tab.b, last, c.ynRe(), c.ynIm());
    return RequestDerivative(ctx, c.w[kT] + c.w[kH], true);
  }

  // The step is complete: error control.
  const double err = ErrorNorm(v, tab);
  const double relTol = nw[kRelTol];
  const bool accepted = err < relTol;
  bool grown = false;
  if (accepted) {
    nw[kSteps] += 1;
    const int64_t refine = int64_t(nw[kRefine]);
    // The table's rows come from the values before the step moves on (v still holds them).
    if (int code = AppendRows(ctx, tab, refine, &grown)) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    // A pushed table may have moved the block: v's pointer is stale now.
    int64_t r = 0, c = 0;
    ZIA_GetMatrix(ctx, grown ? 1 : 0, &r, &c, &nw, nullptr);
    const Work u{nw, n, tab.stages};
    nw[kRows] += double(refine);
    nw[kT] = StepEnd(nw[kT], nw[kH], nw[kTEnd]);
    std::memcpy(u.yRe(), u.ynRe(), size_t(8 * n));
    std::memcpy(u.yIm(), u.ynIm(), size_t(8 * n));
    std::memcpy(u.kRe(0), u.kRe(last), size_t(8 * n));
    std::memcpy(u.kIm(0), u.kIm(last), size_t(8 * n));
  } else {
    nw[kFailed] += 1;
  }
  double factor;
  if (err == 0) factor = 1.6;
  else {
    factor = 0.8 * std::pow(relTol / err, tab.exponent);
    if (!(factor >= 0.5)) factor = 0.5;
    if (factor > 1.6) factor = 1.6;
  }
  double h = factor * nw[kH];
  const double t = nw[kT], floor = StepFloor(t, nw[kTEnd]);
  if (h > nw[kMaxStep]) h = nw[kMaxStep];
  if (h < floor) h = floor;
  if (!accepted && nw[kH] <= floor) h = 0;  // below every MinStep
  nw[kH] = h;
  if (accepted && nw[kOutputFcn] != 0) {
    nw[kPhase] = kAwaitOutput;
    commit(grown);
    return RequestOutput(ctx);
  }
  commit(grown);
  return NextStep(ctx, tab, nOut);
}

// Reads the options (structure at depth) into the work row header.
int ReadOptions(ZIAContext* ctx, int64_t depth, double* w, double* h0) {
  const ZIAOptionEntry* table = odeOptTable;
  // Events, time events, the past solution and arguments before the state went to the stored solver.
  if (int code = ZIAPickStructOpt(ctx, depth, "OutputFcn", table)) return code;
  int64_t outputs = 1;
  if (ZIA_GetArraySize(ctx, 0, nullptr, nullptr, &outputs) != ZIA_OK) outputs = 1;
  ZIA_RemoveObjects(ctx, 0, 1);
  w[kOutputFcn] = outputs != 0 ? 1 : 0;
  uint8_t past = 0, norm = 0, stats = 0;
  if (int code = ZIAGetBooleanOpt(ctx, depth, "Past", table, 0, &past)) return code;
  if (past) return ZIA_ERR_UNDEF_FUN;
  double relTol = w[kRelTol], absTol = 1e-6;
  int code = ZIAGetRealOpt(ctx, depth, "RelTol", table, &relTol, relTol);
  if (!code) code = ZIAGetRealOpt(ctx, depth, "AbsTol", table, &absTol, absTol);
  if (!code) code = ZIAGetBooleanOpt(ctx, depth, "NormControl", table, 0, &norm);
  if (!code) code = ZIAGetRealOpt(ctx, depth, "MinStep", table, &w[kMinStep], w[kMinStep]);
  if (!code) code = ZIAGetRealOpt(ctx, depth, "MaxStep", table, &w[kMaxStep], w[kMaxStep]);
  if (!code) code = ZIAGetRealOpt(ctx, depth, "InitialStep", table, h0, *h0);
  if (!code) code = ZIAGetRealOpt(ctx, depth, "Refine", table, &w[kRefine], w[kRefine]);
  if (!code) code = ZIAGetBooleanOpt(ctx, depth, "Stats", table, 0, &stats);
  if (code) return code;
  w[kRelTol] = relTol;
  w[kThreshold] = absTol;  // divided once the floors are applied
  w[kNormControl] = norm;
  w[kStats] = stats;
  return ZIA_OK;
}

// True when the options structure at depth asks for events, time events or the past solution, which the
// stored solver handles.
int WantsStoredSolver(ZIAContext* ctx, int64_t depth, bool* out) {
  *out = false;
  // PreArg too: the native solver puts no arguments before the state, and the stored one takes the same steps.
  for (const char* name : {"Events", "EventTime", "PreArg"}) {
    if (int code = ZIAPickStructOpt(ctx, depth, name, odeOptTable)) return code;
    int64_t count = 0;
    if (ZIA_GetArraySize(ctx, 0, nullptr, nullptr, &count) != ZIA_OK) count = 1;  // a function value
    ZIA_RemoveObjects(ctx, 0, 1);
    if (count != 0) *out = true;
  }
  uint8_t past = 0;
  if (int code = ZIAGetBooleanOpt(ctx, depth, "Past", odeOptTable, 0, &past)) return code;
  if (past) *out = true;
  return ZIA_OK;
}

// Pushes the tableau as the stored solver's first nine inputs: S, P, the step-size exponent, the default
// Refine, c (1-by-S), b ((S+1)-by-1), e ((S+2)-by-1), a (S-by-S, a(j, k) the coefficient of stage k in stage
// j + 1) and BI ((S+2)-by-P); on failure nothing stays pushed.
int PushTableau(ZIAContext* ctx, const ZIAOdeTableau& tab) {
  const int S = tab.stages - 2, P = tab.densePowers;
  const double scalars[] = {double(S), double(P), tab.exponent, double(tab.defaultRefine)};
  int64_t pushed = 0;
  const auto fail = [&](int code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return code;
  };
  for (double v : scalars) {
    if (int code = ZIA_PushReal(ctx, v)) return fail(code);
    ++pushed;
  }
  const int64_t shapes[5][2] = {{1, S}, {S + 1, 1}, {S + 2, 1}, {S, S}, {S + 2, P}};
  for (int m = 0; m < 5; ++m) {
    double* v = nullptr;
    if (int code = ZIA_PushMatrix(ctx, shapes[m][0], shapes[m][1], &v, nullptr)) return fail(code);
    ++pushed;
    for (int64_t i = 0; i < shapes[m][0]; ++i)
      for (int64_t j = 0; j < shapes[m][1]; ++j) {
        double& x = v[i * shapes[m][1] + j];
        switch (m) {
          case 0: x = tab.c[j + 1]; break;
          case 1: x = tab.b[i]; break;
          case 2: x = tab.e[i]; break;
          case 3: x = j <= i ? tab.a[i + 1][j] : 0; break;
          default: x = tab.bi[i][j]; break;
        }
      }
  }
  return ZIA_OK;
}

// Starts the stored solver ode_w_events on the tableau and the n inputs (options merged).
int StartWithEvents(ZIAContext* ctx, int64_t n, int64_t nOut, const ZIAOdeTableau& tab) {
  if (int code = PushTableau(ctx, tab)) return code;
  ZIA_RollObjectsN(ctx, n + 9, n);
  if (int code = ZIAStartStoredFunction(ctx, ZIA_STORED_ODE_W_EVENTS, n + 9, nOut)) {
    ZIA_RollObjectsN(ctx, n + 9, 9);
    ZIA_RemoveObjects(ctx, 0, 9);
    return code;
  }
  return ZIA_OK;
}

// The time span at depth, the same rule for every solver and path: a real double array (46 otherwise; integer
// and single spans included, whose arithmetic would saturate or round the steps away) of two elements (21).
// A span without a finite length (an infinite or NaN end, or ends a distance past realmax apart) has no step
// that ends it, and one shorter than the times' resolution (a step's floor, 16 ulps of the larger end) none that
// the error control can judge: 108, naming the span. An empty span is accepted.
int ReadSpan(ZIAContext* ctx, int64_t depth, double* t0, double* tEnd) {
  int64_t count = 0;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, &count, &re, &im)) return code;
  if (count != 2) return ZIA_ERR_BAD_SIZE;
  if (im) return ZIA_ERR_WRONG_TYPE;
  *t0 = re[0], *tEnd = re[1];
  const double length = std::fabs(*tEnd - *t0);
  if (!std::isfinite(length)) return SpanError(ctx, *t0, *tEnd, "has no finite length");
  if (length > 0 && length < StepFloor(std::fmax(std::fabs(*t0), std::fabs(*tEnd)), kInfinity))
    return SpanError(ctx, *t0, *tEnd, "is shorter than the time resolution there (16 ulps of its ends)");
  return ZIA_OK;
}

int Ode(ZIAContext* ctx, int64_t nIn, int64_t nOut, const ZIAOdeTableau& tab) {
  if (nIn < 0) return Resume(ctx, -1 - nIn, nOut, tab);
  if (nIn < 3) return ZIA_ERR_INCORRECT_NARGIN;
  int64_t n = nIn;
  if (nIn >= 4)
    if (int code = ZIACollectOptFromNamedArgs(ctx, &n, nIn - 4, false, odeOptTable)) return code;
  double t0 = 0, tEnd = 0;
  if (int code = ReadSpan(ctx, n - 2, &t0, &tEnd)) return code;
  if (n >= 4) {
    bool stored = false;
    if (int code = WantsStoredSolver(ctx, n - 4, &stored)) return code;
    if (stored) return StartWithEvents(ctx, n, nOut, tab);
  }
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  // From here on the inputs are final: a failure leaves them merged, which a new run reads the same way.
  int64_t rows = 0, cols = 0;
  double *yRe = nullptr, *yIm = nullptr;
  if (int code = ZIA_GetMatrix(ctx, n - 3, &rows, &cols, &yRe, &yIm)) return code;
  if (cols != 1) return kErrNotColumn;

  double header[kHeader] = {};
  // From here on the span runs forwards, in s = dir * t.
  const double dir = tEnd < t0 ? -1 : 1, tStart = t0;
  t0 *= dir;
  tEnd *= dir;
  const double span = tEnd - t0;
  double h0 = span / 100000;
  header[kNIn] = double(n);
  header[kT] = t0;
  header[kN] = double(rows);
  header[kComplex] = yIm ? 1 : 0;
  header[kRelTol] = 1e-3;
  header[kMaxStep] = span / 10;
  header[kMinStep] = span / 1000000;
  header[kRefine] = tab.defaultRefine;
  header[kTEnd] = tEnd;
  header[kRows] = 1;
  header[kDir] = dir;
  if (n >= 4)
    if (int code = ReadOptions(ctx, n - 4, header, &h0)) return code;
  double absTol = header[kThreshold];
  if (!(header[kRelTol] >= kEps)) header[kRelTol] = kEps;
  if (!(absTol >= kEps)) absTol = kEps;
  if (!(header[kMinStep] > 0)) header[kMinStep] = std::numeric_limits<double>::denorm_min();
  // MaxStep's floor, the same in every solver: MinStep, and a millionth of the span.
  header[kMaxStep] = std::fmax(header[kMaxStep], std::fmax(header[kMinStep], span / 1000000));
  if (!(h0 >= header[kMinStep])) h0 = header[kMinStep];
  if (h0 < StepFloor(t0, tEnd)) h0 = StepFloor(t0, tEnd);
  double refine = header[kRefine];
  if (!(refine >= 1)) refine = 1;
  if (refine > 32000) refine = 32000;
  header[kRefine] = std::trunc(refine);
  header[kThreshold] = absTol / header[kRelTol];
  header[kH] = tEnd > t0 ? CutStep(t0, h0, tEnd) : h0;

  // The table's first row: t0 and y0 transposed.
  double *tRe = nullptr, *tIm = nullptr;
  double* w = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, WorkSize(rows, tab.stages), &w, nullptr)) return undo(code);
  std::memset(w, 0, size_t(8 * WorkSize(rows, tab.stages)));
  std::memcpy(w, header, sizeof header);
  if (int code = ZIA_PushMatrix(ctx, 1, 1 + rows, &tRe, yIm ? &tIm : nullptr)) return undo(code);
  ZIA_GetMatrix(ctx, n - 3 + 2, &rows, &cols, &yRe, &yIm);
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &w, nullptr);
  const Work v{w, rows, tab.stages};
  tRe[0] = tStart;
  std::memcpy(tRe + 1, yRe, size_t(8 * rows));
  std::memcpy(v.yRe(), yRe, size_t(8 * rows));
  if (yIm) {
    tIm[0] = 0;
    std::memcpy(tIm + 1, yIm, size_t(8 * rows));
    std::memcpy(v.yIm(), yIm, size_t(8 * rows));
  }
  // An empty span gives the first row alone.
  if (!(tEnd > t0)) {
    if (int code = Finish(ctx, n, nOut)) return undo(code);
    return ZIA_OK;
  }
  if (int code = RequestDerivative(ctx, t0, false)) return undo(code);
  return ZIA_OK;
}

}  // namespace

int XF_Ode45(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Ode(ctx, nIn, nOut, kOde45Tableau); }
int XF_Ode23(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Ode(ctx, nIn, nOut, kOde23Tableau); }

int XF_Ode23s(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn < 3) return ZIA_ERR_INCORRECT_NARGIN;
  int64_t n = nIn;
  if (nIn >= 4)
    if (int code = ZIACollectOptFromNamedArgs(ctx, &n, nIn - 4, false, odeOptTable)) return code;
  double t0 = 0, tEnd = 0;
  if (int code = ReadSpan(ctx, n - 2, &t0, &tEnd)) return code;
  // The stored function always receives an options value.
  const bool filled = n == 3;
  if (filled)
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
  if (int code = ZIAStartStoredFunction(ctx, ZIA_STORED_ODE23S, filled ? 4 : n, nOut)) {
    if (filled) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_OK;
}

void ZIABindOdeRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_ODE45, &XF_Ode45},
      {ZIA_UR_ODE23, &XF_Ode23},
      {ZIA_UR_ODE23S, &XF_Ode23s},
  };
  ZIA_BindUpperRows(kRows);
}
