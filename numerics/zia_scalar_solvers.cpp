#include "numerics/zia_scalar_solvers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_display.h"

// Stack of a run, deepest first: the row's own inputs (fun, x0, options, p1, ...), copies of the inputs after
// x0 with the named options merged into the options structure (none with two inputs), the state row, then
// the call's inputs x, p1, ... while fun runs, or fun's value when the row is entered again. The copies leave
// the inputs as the row got them, so that a step that fails for lack of room changes nothing on the stack
// and runs again unchanged once the block has grown: no evaluation is repeated.

namespace {

constexpr double kTwoPow52 = 2.220446049250313e-16;   // 2^-52
constexpr double kTwoPow26 = 1.4901161193847656e-8;   // 2^-26
constexpr int64_t kSavedWords = 16;                   // a serialized real scalar, with room to spare

// The first words of every state row: the state code and the argument count after option processing (2 for
// fun and x0, plus the options and extra arguments). The last word is the row's own input count.
enum CommonWord : int64_t { kStateCode, kArgCount };

double* StateRow(ZIAContext* ctx, int64_t depth) { return reinterpret_cast<double*>(ZIAPayloadAt(ctx, depth)); }

struct Layout {
  int64_t inputs;  // the row's own inputs
  int64_t copies;  // their processed copies: the options structure and the extra arguments
  int64_t extras;  // extra arguments passed on to fun
};
Layout LayoutOf(const double* st, int64_t size) {
  const int64_t copies = int64_t(st[kArgCount]) - 2;
  return Layout{int64_t(st[size - 1]), copies, copies > 0 ? copies - 1 : 0};
}

// What a transition of a solver asks for.
struct Action {
  enum Kind { kEvaluate, kFinish, kFail } kind;
  double point;  // kEvaluate: where fun is wanted
  double x, f;   // kFinish: the outputs
  bool converged;
  int code;  // kFail
};
Action Evaluate(double point) { return Action{Action::kEvaluate, point, 0, 0, false, 0}; }
Action Finish(double x, double f, bool converged) { return Action{Action::kFinish, 0, x, f, converged, 0}; }
Action Fail(int code) { return Action{Action::kFail, 0, 0, 0, false, code}; }

// Trace lines on fd 2 when Display is on; a label and its number follow each other with no separator.
struct Trace {
  ZIAContext* ctx;
  bool on;
  void Text(const char* text) const {
    if (on) ZIA_Write(ctx, 2, text, -1);
  }
  void Number(double value) const {
    if (on) ZIA_WriteReal(ctx, 2, value);
  }
  void End() const {
    if (on) ZIA_WriteEol(ctx, 2);
  }
  void Line(const char* text) const {
    Text(text);
    End();
  }
  void Line(const char* text, double value) const {
    Text(text);
    Number(value);
    End();
  }
  void Triple(const char* label, double a, double b, double c) const {
    Text(label);
    Number(a);
    Text(",");
    Number(b);
    Text(",");
    Number(c);
    End();
  }
};

// Pushes x and copies of the extra arguments and starts fun's call; on failure the pushed values are gone
// again. The state row is on top.
int StartCall(ZIAContext* ctx, const Layout& l, double x) {
  if (int code = ZIA_PushReal(ctx, x)) return code;
  for (int64_t j = 0; j < l.extras; ++j) {
    // Extra j lies below the state row, x and the j copies already made.
    if (int code = ZIA_PickObjects(ctx, l.extras + 1, 1)) {
      ZIA_RemoveObjects(ctx, 0, j + 1);
      return code;
    }
  }
  const int64_t funDepth = (1 + l.extras) + 1 + l.copies + (l.inputs - 1);
  if (int code = ZIA_ExecUFnFromXFn(ctx, funDepth, 1 + l.extras, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 1 + l.extras);
    return code;
  }
  return ZIA_OK;
}

// Removes the state row, the copies and the inputs and pushes the outputs, the first on top. Each output
// takes less room than the objects removed before it.
int PushOutputs(ZIAContext* ctx, const Layout& l, int64_t nOut, const Action& a) {
  ZIA_RemoveObjects(ctx, 0, 1 + l.copies + l.inputs);
  if (nOut >= 3)
    if (int code = ZIA_PushBoolean(ctx, a.converged)) return code;
  if (nOut >= 2)
    if (int code = ZIA_PushReal(ctx, a.f)) return code;
  return ZIA_PushReal(ctx, a.x);
}

// Options of the solvers and their fallbacks.
struct SolverOptions {
  double tolX, maxIter, maxFunEvals;
  bool display;
};

using FirstFn = Action (*)(const Trace& trace, double* st, const double* x0, int64_t nX0, int64_t nOut);
using StepFn = Action (*)(const Trace& trace, double* st, double y, int64_t nOut);

struct Solver {
  int64_t stateSize;
  double tolXFloor;  // TolX fallback and least value
  int64_t tolXWord, maxIterWord, maxFunEvalsWord, displayWord;
  FirstFn first;
  StepFn step;
};

int StartSolver(ZIAContext* ctx, int64_t nIn, int64_t nOut, const Solver& s) {
  if (nIn < 2) return ZIA_ERR_INCORRECT_NARGIN;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetMatrix(ctx, nIn - 2, &rows, &cols, &re, &im)) return code;
  if (im) return ZIA_ERR_WRONG_TYPE;
  const int64_t nX0 = rows * cols;
  if (nX0 < 1 || nX0 > 2) return ZIA_ERR_BAD_SIZE;
  double x0[2] = {ZIALoadDouble(re), nX0 == 2 ? ZIALoadDouble(re + 1) : 0};
  if (nX0 == 2 && x0[0] > x0[1]) return ZIA_ERR_BAD_ARG;

  // Everything above these marks is the run's own until the call has started.
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  int64_t copies = 0;
  SolverOptions o{s.tolXFloor, 500, 1000, false};
  if (nIn >= 3) {
    copies = nIn - 2;
    if (int code = ZIA_PickObjects(ctx, 0, copies)) return undo(code);
    if (int code = ZIACollectOptFromNamedArgs(ctx, &copies, copies - 1, false, optimOptTable)) return undo(code);
    const int64_t at = copies - 1;
    uint8_t display = 0;
    int code = ZIAGetRealOpt(ctx, at, "TolX", optimOptTable, &o.tolX, s.tolXFloor);
    if (!code) code = ZIAGetRealOpt(ctx, at, "MaxIter", optimOptTable, &o.maxIter, 500);
    if (!code) code = ZIAGetRealOpt(ctx, at, "MaxFunEvals", optimOptTable, &o.maxFunEvals, 1000);
    if (!code) code = ZIAGetBooleanOpt(ctx, at, "Display", optimOptTable, 0, &display);
    if (code) return undo(code);
    o.display = display != 0;
    if (!(o.tolX >= s.tolXFloor)) o.tolX = s.tolXFloor;
  }
  double* st = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, s.stateSize, &st, nullptr)) return undo(code);
  std::fill(st, st + s.stateSize, 0.0);
  st[kArgCount] = double(2 + copies);
  st[s.tolXWord] = o.tolX;
  st[s.maxIterWord] = o.maxIter;
  st[s.maxFunEvalsWord] = o.maxFunEvals;
  st[s.displayWord] = o.display ? 1 : 0;
  st[s.stateSize - 1] = double(nIn);
  const Trace trace{ctx, o.display};
  const Action a = s.first(trace, st, x0, nX0, nOut);
  if (a.kind == Action::kFail) return undo(a.code);
  if (a.kind == Action::kFinish) return PushOutputs(ctx, LayoutOf(st, s.stateSize), nOut, a);
  if (int code = StartCall(ctx, LayoutOf(st, s.stateSize), a.point)) return undo(code);
  return ZIA_OK;
}

int ResumeSolver(ZIAContext* ctx, int64_t r, int64_t nOut, const Solver& s) {
  if (r != 1) return ZIA_ERR_WRONG_TYPE;
  double y = 0;
  if (int code = ZIA_GetReal(ctx, 0, &y)) return code;
  double st[32], old[32];
  std::memcpy(old, StateRow(ctx, 1), size_t(8 * s.stateSize));
  std::memcpy(st, old, sizeof old);
  const Trace trace{ctx, st[s.displayWord] != 0};
  const Action a = s.step(trace, st, y, nOut);
  if (a.kind == Action::kFail) return a.code;
  const Layout l = LayoutOf(st, s.stateSize);
  int64_t saved[kSavedWords];
  int64_t words = 0;
  ZIA_GetStackObjectSize(ctx, 0, &words);
  const bool keep = words <= kSavedWords;
  if (keep) ZIA_CopyStackObject(ctx, 0, saved);
  ZIA_RemoveObjects(ctx, 0, 1);
  if (a.kind == Action::kFinish) return PushOutputs(ctx, l, nOut, a);
  std::memcpy(StateRow(ctx, 0), st, size_t(8 * s.stateSize));
  const int code = StartCall(ctx, l, a.point);
  if (code) {
    // fun's value and the state row as they were, so that the step can run again.
    std::memcpy(StateRow(ctx, 0), old, size_t(8 * s.stateSize));
    if (keep) ZIA_PushObject(ctx, saved);
  }
  return code;
}

// --- fzero ---------------------------------------------------------------------------------------------------

enum FZeroWord : int64_t {
  kZA = 2, kZB, kZC, kZFA, kZFB, kZFC, kZD, kZE, kZTolX, kZMaxIter, kZMaxFunEvals, kZDisplay, kZInputs, kZSize
};
enum FZeroState { kZExtendLower = 1, kZExtendUpper, kZLowerBound, kZUpperBound, kZBrent };

constexpr double kWiden = 0.4142;  // each extension widens the bracket by the factor 1.4142

// One step of zero finding by bisection, secant and inverse quadratic interpolation on the bracket of b and c.
Action BrentStep(const Trace& trace, double* st) {
  double &a = st[kZA], &b = st[kZB], &c = st[kZC], &fa = st[kZFA], &fb = st[kZFB], &fc = st[kZFC];
  double &d = st[kZD], &e = st[kZE];
  if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
    c = a;
    fc = fa;
    d = e = b - a;
  }
  if (std::fabs(fc) < std::fabs(fb)) {
    a = b;
    b = c;
    c = a;
    fa = fb;
    fb = fc;
    fc = fa;
  }
  const double xm = (c - b) / 2;
  const double tol1 = 2 * st[kZTolX] * (std::fabs(b) + 1);
  if (std::fabs(xm) <= tol1 || fb == 0) return Finish(b, fb, true);
  const char* label = "Bisection ";
  if (std::fabs(e) < tol1 || std::fabs(fa) <= std::fabs(fb)) {
    d = e = xm;
  } else {
    const double s = fb / fa;
    double p, q;
    if (a == c) {
      p = 2 * xm * s;
      q = 1 - s;
    } else {
      q = fa / fc;
      const double r = fb / fc;
      p = s * (2 * xm * q * (q - r) - (b - a) * (r - 1));
      q = (q - 1) * (r - 1) * (s - 1);
    }
    if (p > 0) q = -q;
    p = std::fabs(p);
    if (2 * p >= 3 * xm * q - std::fabs(tol1 * q) || 2 * p >= std::fabs(e * q)) {
      d = e = xm;
    } else {
      e = d;
      d = p / q;
      label = "Inverse quadratic interpolation ";
    }
  }
  a = b;
  fa = fb;
  b += std::fabs(d) > tol1 ? d : (xm > 0 ? tol1 : -tol1);
  trace.Triple(label, a, b, c);
  st[kStateCode] = kZBrent;
  return Evaluate(b);
}

Action FZeroFirst(const Trace& trace, double* st, const double* x0, int64_t nX0, int64_t) {
  if (nX0 == 1 || x0[0] == x0[1]) {
    const double x = x0[0];
    const bool away = std::fabs(x) >= 1e-9;
    st[kZA] = away ? x - std::fabs(x) / 50 : -0.02;
    st[kZC] = away ? x + std::fabs(x) / 50 : 0.02;
    st[kStateCode] = kZExtendLower;
    trace.Line("Extending");
  } else {
    st[kZA] = x0[0];
    st[kZC] = x0[1];
    st[kStateCode] = kZLowerBound;
    trace.Line("Checking lower bound");
  }
  return Evaluate(st[kZA]);
}

Action FZeroStep(const Trace& trace, double* st, double y, int64_t) {
  if (!std::isfinite(y)) return Fail(ZIA_ERR_NO_CONVERGENCE);
  double &a = st[kZA], &c = st[kZC];
  switch (int(st[kStateCode])) {
    case kZExtendLower:
    case kZExtendUpper: {
      const bool lower = int(st[kStateCode]) == kZExtendLower;
      if (y == 0) return Finish(lower ? a : c, 0, true);
      (lower ? st[kZFA] : st[kZFC]) = y;
      if (st[kZFA] * st[kZFC] < 0) {
        st[kZB] = c;
        st[kZFB] = st[kZFC];
        return BrentStep(trace, st);
      }
      // The other end moves out; a bracket that has no finite end any more ends the search.
      const double width = c - a;
      if (lower) {
        c += kWiden * width;
        if (!std::isfinite(c)) return Fail(ZIA_ERR_NO_CONVERGENCE);
        st[kStateCode] = kZExtendUpper;
        trace.Line("Extending upper limit ->", c);
        return Evaluate(c);
      }
      a -= kWiden * width;
      if (!std::isfinite(a)) return Fail(ZIA_ERR_NO_CONVERGENCE);
      st[kStateCode] = kZExtendLower;
      trace.Line("Extending lower limit ->", a);
      return Evaluate(a);
    }
    case kZLowerBound:
      if (y == 0) return Finish(a, 0, true);
      st[kZFA] = y;
      st[kStateCode] = kZUpperBound;
      trace.Line("Checking upper bound");
      return Evaluate(c);
    case kZUpperBound:
      if (y == 0) return Finish(c, 0, true);
      if (st[kZFA] * y >= 0) return Fail(ZIA_ERR_NO_CONVERGENCE);
      st[kZFC] = y;
      st[kZB] = c;
      st[kZFB] = y;
      return BrentStep(trace, st);
    case kZBrent:
      st[kZFB] = y;
      return BrentStep(trace, st);
    default:
      return Fail(ZIA_ERR_ILLEGAL);
  }
}

constexpr Solver kFZero{kZSize, kTwoPow52, kZTolX, kZMaxIter, kZMaxFunEvals, kZDisplay, &FZeroFirst, &FZeroStep};

// --- fminbnd -------------------------------------------------------------------------------------------------

enum FMinWord : int64_t {
  kMA = 2, kMB, kMFA, kMFB, kMU, kMV, kMW, kMX, kMD, kME, kMFX, kMFV, kMFW, kMTolX, kMMaxIter, kMMaxFunEvals,
  kMDisplay, kMIter, kMEvals, kMInputs, kMSize
};
enum FMinState { kMLower = 1, kMUpper, kMProbe, kMStart, kMStep, kMExtend, kMMain };

constexpr double kGoldenGrowth = 1.618034;
constexpr double kGoldenSection = 0.381966;

// A run stopped by a limit: an error unless three outputs are asked for.
Action Stopped(double x, double f, int64_t nOut) {
  return nOut >= 3 ? Finish(x, f, false) : Fail(ZIA_ERR_NO_CONVERGENCE);
}

// The evaluation limit, checked before each evaluation: at most MaxFunEvals + 1 evaluations.
Action EvaluateWithin(double* st, double point, double stopX, double stopF, int64_t nOut) {
  if (st[kMEvals] > st[kMMaxFunEvals]) return Stopped(stopX, stopF, nOut);
  st[kMEvals] += 1;
  return Evaluate(point);
}

// Minimisation by golden section and successive parabolic interpolation inside [a, b], up to the next
// evaluation.
Action MainIteration(const Trace& trace, double* st, int64_t nOut) {
  double &a = st[kMA], &b = st[kMB], &x = st[kMX], &v = st[kMV], &w = st[kMW], &d = st[kMD], &e = st[kME];
  const double fx = st[kMFX], fv = st[kMFV], fw = st[kMFW];
  const double xm = (a + b) / 2;
  const double tol1 = std::fabs(x) * st[kMTolX] + 1e-20;
  const double t2 = 2 * tol1;
  if (std::fabs(x - xm) <= t2 - (b - a) / 2) return Finish(x, fx, true);
  st[kMIter] += 1;
  if (st[kMIter] > st[kMMaxIter]) return Stopped(x, fx, nOut);
  bool golden = true;
  const char* label = "Golden section: ";
  if (std::fabs(e) > tol1) {
    const double r = (x - w) * (fx - fv);
    double q = (x - v) * (fx - fw);
    double p = (x - v) * q - (x - w) * r;
    q = 2 * (q - r);
    if (q > 0) p = -p;
    q = std::fabs(q);
    const double oldE = e;
    e = d;
    if (!(std::fabs(p) >= std::fabs(q * oldE / 2) || p <= q * (a - x) || p >= q * (b - x))) {
      d = p / q;
      const double u = x + d;
      if (u - a < t2 || b - u < t2) d = x <= xm ? tol1 : -tol1;
      label = "Parabolic fit: ";
      golden = false;
    }
  }
  if (golden) {
    e = x < xm ? b - x : a - x;
    d = kGoldenSection * e;
  }
  const double u = std::fabs(d) >= tol1 ? x + d : (d >= 0 ? x + tol1 : x - tol1);
  st[kMU] = u;
  trace.Triple(label, a, v, b);
  st[kStateCode] = kMMain;
  return EvaluateWithin(st, u, x, fx, nOut);
}

// The bracket a < m < b with f(m) below both ends: the main iteration starts from m.
Action BracketFound(const Trace& trace, double* st, int64_t nOut) {
  const double m = st[kMV], fm = st[kMFV];
  trace.Triple("Initial bracketing: ", st[kMA], m, st[kMB]);
  st[kMX] = st[kMW] = st[kMV] = m;
  st[kMFX] = st[kMFW] = st[kMFV] = fm;
  st[kMD] = st[kME] = 0;
  return MainIteration(trace, st, nOut);
}

// Moves the end with the higher value out, keeping the better one as the middle point.
Action Extend(const Trace& trace, double* st, int64_t nOut) {
  double &a = st[kMA], &b = st[kMB];
  double end;
  if (st[kMFB] <= st[kMFA]) {
    st[kMV] = b;
    st[kMFV] = st[kMFB];
    b += kGoldenGrowth * (b - a);
    end = b;
  } else {
    st[kMV] = a;
    st[kMFV] = st[kMFA];
    a -= kGoldenGrowth * (b - a);
    end = a;
  }
  st[kStateCode] = kMExtend;
  if (st[kMEvals] > st[kMMaxFunEvals]) return Stopped(st[kMV], st[kMFV], nOut);
  trace.Line("Extending bracketing to ", end);
  return EvaluateWithin(st, end, st[kMV], st[kMFV], nOut);
}

Action FMinFirst(const Trace&, double* st, const double* x0, int64_t nX0, int64_t nOut) {
  if (nX0 == 1 || x0[0] == x0[1]) {
    st[kMA] = x0[0];
    st[kStateCode] = kMStart;
  } else {
    st[kMA] = std::min(x0[0], x0[1]);
    st[kMB] = std::max(x0[0], x0[1]);
    st[kStateCode] = kMLower;
  }
  if (st[kMMaxFunEvals] < 0) return Fail(ZIA_ERR_NO_CONVERGENCE);
  return EvaluateWithin(st, st[kMA], 0, 0, nOut);
}

Action FMinStep(const Trace& trace, double* st, double y, int64_t nOut) {
  const int state = int(st[kStateCode]);
  if (std::isnan(y) || y == INFINITY) return Fail(ZIA_ERR_NO_CONVERGENCE);
  if (y == -INFINITY) {
    if (state != kMExtend || nOut < 3) return Fail(ZIA_ERR_NO_CONVERGENCE);
    return Finish(st[kMFB] > st[kMFA] ? st[kMA] : st[kMB], y, false);
  }
  double &a = st[kMA], &b = st[kMB], &fa = st[kMFA], &fb = st[kMFB];
  switch (state) {
    case kMLower:
      fa = y;
      trace.Line("Calculating f(xmin)=", y);
      st[kStateCode] = kMUpper;
      return EvaluateWithin(st, b, a, fa, nOut);
    case kMUpper: {
      fb = y;
      trace.Line("Calculating f(xmax)=", y);
      st[kStateCode] = kMProbe;
      st[kMV] = (a + b) / 2;
      return EvaluateWithin(st, st[kMV], fb < fa ? b : a, std::min(fa, fb), nOut);
    }
    case kMProbe: {
      double& m = st[kMV];
      if (y < fa && y < fb) {
        st[kMFV] = y;
        return BracketFound(trace, st, nOut);
      }
      m = fb <= fa ? (m + b) / 2 : (m + a) / 2;
      const double close = st[kMTolX] / 1000;
      if (std::fabs(a - m) < close || std::fabs(b - m) < close)
        return Finish(fa < fb ? a : b, std::min(fa, fb), true);
      if (st[kMEvals] > st[kMMaxFunEvals]) return Stopped(fb < fa ? b : a, std::min(fa, fb), nOut);
      trace.Line("Checking ", m);
      return EvaluateWithin(st, m, fb < fa ? b : a, std::min(fa, fb), nOut);
    }
    case kMStart: {
      fa = y;
      st[kStateCode] = kMStep;
      const double x0 = a;
      b = x0 + (std::fabs(x0) > 1 ? 0.001 * std::fabs(x0) : 0.001);
      if (st[kMEvals] > st[kMMaxFunEvals]) return Stopped(x0, y, nOut);
      trace.Line("Calculating f(x0)=", y);
      return EvaluateWithin(st, b, x0, y, nOut);
    }
    case kMStep:
      fb = y;
      return Extend(trace, st, nOut);
    case kMExtend:
      (fb > fa ? fa : fb) = y;
      if (st[kMFV] < fa && st[kMFV] < fb) return BracketFound(trace, st, nOut);
      return Extend(trace, st, nOut);
    case kMMain: {
      double &x = st[kMX], &v = st[kMV], &w = st[kMW];
      double &fx = st[kMFX], &fv = st[kMFV], &fw = st[kMFW];
      const double u = st[kMU], fu = y;
      if (fu <= fx) {
        (u >= x ? a : b) = x;
        v = w;
        fv = fw;
        w = x;
        fw = fx;
        x = u;
        fx = fu;
      } else {
        (u < x ? a : b) = u;
        if (fu <= fw || w == x) {
          v = w;
          fv = fw;
          w = u;
          fw = fu;
        } else if (fu <= fv || v == x || v == w) {
          v = u;
          fv = fu;
        }
      }
      return MainIteration(trace, st, nOut);
    }
    default:
      return Fail(ZIA_ERR_ILLEGAL);
  }
}

constexpr Solver kFMin{kMSize, kTwoPow26, kMTolX, kMMaxIter, kMMaxFunEvals, kMDisplay, &FMinFirst, &FMinStep};

int RunSolver(ZIAContext* ctx, int64_t nIn, int64_t nOut, const Solver& s) {
  return nIn >= 0 ? StartSolver(ctx, nIn, nOut, s) : ResumeSolver(ctx, -1 - nIn, nOut, s);
}

}  // namespace

int XF_FZero(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return RunSolver(ctx, nIn, nOut, kFZero); }
int XF_FMin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return RunSolver(ctx, nIn, nOut, kFMin); }

void ZIABindScalarSolverRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_FZERO, &XF_FZero},
      {ZIA_UR_FMIN, &XF_FMin},
  };
  ZIA_BindUpperRows(kRows);
}
