#include "numerics/zia_simplex_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_display.h"

// Stack of a run, deepest first: the row's own inputs, copies of the inputs after the fixed ones with the
// named options merged into the options structure (none without them), then the working objects: a backup
// row, the simplex (n-by-(n+1), column k vertex k), the vertex costs (1-by-(n+1)), the centroid and the
// offset (n-by-1 each) and the state row; above them the call's inputs while fun runs, or fun's value when
// the row is entered again. Between entries the backup row holds a copy of the other working objects: a step
// that fails copies it back, and checks the room its call needs before it gives up fun's value, so that it
// changes nothing and can run again; a step that succeeds copies the new state into it.
//
// Coordinates are numbered in the language's element order (down the columns of x0).

namespace {

constexpr double kTwoPow26 = 1.4901161193847656e-8;  // 2^-26
constexpr int64_t kWorkObjects = 6;                   // backup, simplex, costs, centroid, offset, state
constexpr int64_t kSavedWords = 1024;                 // fun's result kept aside while its successor starts

enum StateWord : int64_t {
  kCode, kInputs, kVertex, kBest, kRows, kCols, kTolX, kDisplay, kMaxIter, kMaxFunEvals, kIter, kEvals,
  kPenalty, kWeight, kCopies, kStateSize
};
enum StateCode { kVertices = 1, kReflected, kExpanded, kContracted, kShrunk };

// The run's argument layout.
struct Frame {
  int64_t nIn, copies, n;
  // Depth of input p (1-based) with `above` objects over the state row.
  int64_t Arg(int64_t p, int64_t above) const { return above + kWorkObjects + copies + (nIn - p); }
  int64_t Extras() const { return copies > 0 ? copies - 1 : 0; }
  // Depth of extra argument j (0-based).
  int64_t Extra(int64_t j, int64_t above) const { return above + kWorkObjects + copies - 2 - j; }
};

// Pointers to the working objects, valid until the stacks change below them.
struct Work {
  int64_t n;
  double *backup, *simplex, *cost, *centroid, *offset, *st;
  double& V(int64_t i, int64_t k) const { return simplex[i * (n + 1) + k]; }
  int64_t Words() const { return n * (n + 1) + (n + 1) + 2 * n + kStateSize; }
};

double* Payload(ZIAContext* ctx, int64_t depth) { return reinterpret_cast<double*>(ZIAPayloadAt(ctx, depth)); }

Work WorkAt(ZIAContext* ctx, int64_t above, int64_t n) {
  return Work{n,
              Payload(ctx, above + 5),
              Payload(ctx, above + 4),
              Payload(ctx, above + 3),
              Payload(ctx, above + 2),
              Payload(ctx, above + 1),
              Payload(ctx, above)};
}

void Backup(const Work& w, bool restore) {
  double* parts[] = {w.simplex, w.cost, w.centroid, w.offset, w.st};
  const int64_t sizes[] = {w.n * (w.n + 1), w.n + 1, w.n, w.n, kStateSize};
  double* b = w.backup;
  for (int i = 0; i < 5; ++i) {
    if (restore)
      std::memcpy(parts[i], b, size_t(8 * sizes[i]));
    else
      std::memcpy(b, parts[i], size_t(8 * sizes[i]));
    b += sizes[i];
  }
}

// Storage index (row by row) of coordinate i of an array of rows-by-cols.
int64_t StorageIndex(int64_t i, int64_t rows, int64_t cols) { return (i % rows) * cols + i / rows; }

// --- Variants ------------------------------------------------------------------------------------------------

// Cost of the function's result on top (left in place); result depth is 0, the state row at 1.
using CostFn = int (*)(ZIAContext* ctx, const Frame& f, const Work& w, double* cost);
using SecondFn = int (*)(ZIAContext* ctx, const Frame& f, int64_t above);
using PenaltyFn = int (*)(ZIAContext* ctx, const Frame& f, const double* x, double* penalty);

struct Variant {
  int64_t fixed;      // arguments before the options argument
  int64_t callArgs;   // arguments of fun before the extra ones
  bool residualOut;   // the second output is the residual vector
  bool residualTest;  // convergence also needs small residuals
  CostFn cost;
  SecondFn second;    // pushes the second call argument
  PenaltyFn penalty;  // penalty of a trial point
};

int PlainCost(ZIAContext* ctx, const Frame&, const Work&, double* cost) { return ZIA_GetReal(ctx, 0, cost); }

int SumSquareCost(ZIAContext* ctx, const Frame&, const Work&, double* cost) {
  int64_t count = 0;
  double* re = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_TYPE;
  double s = 0;
  for (int64_t i = 0; i < count; ++i) s += re[i] * re[i];
  *cost = s;
  return ZIA_OK;
}

int SumSquareOffsetCost(ZIAContext* ctx, const Frame& f, const Work&, double* cost) {
  int64_t count = 0, yCount = 0, nd = 0, dims[32];
  double *re = nullptr, *y = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_TYPE;
  if (ZIA_GetDoubleArray(ctx, f.Arg(4, 1), &nd, dims, &yCount, &y, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_TYPE;
  if (count != yCount) return ZIA_ERR_INCOMP_SIZE;
  double s = 0;
  for (int64_t i = 0; i < count; ++i) s += (re[i] - y[i]) * (re[i] - y[i]);
  *cost = s;
  return ZIA_OK;
}

int ConstrainedCost(ZIAContext* ctx, const Frame& f, const Work& w, double* cost) {
  if (int code = PlainCost(ctx, f, w, cost)) return code;
  // A feasible point adds nothing, also once the weight has overflowed to infinity.
  if (w.st[kPenalty] > 0) *cost += w.st[kWeight] * w.st[kPenalty];
  return ZIA_OK;
}

int PushXData(ZIAContext* ctx, const Frame& f, int64_t above) { return ZIA_PickObjects(ctx, f.Arg(3, above), 1); }

int PushConstraintWeight(ZIAContext*, const Frame&, int64_t) { return ZIA_ERR_NOT_SUPPORTED; }

// Sum of the squared violations of the linear constraints and bounds present (arguments 3 to 8).
int ConstraintPenalty(ZIAContext* ctx, const Frame& f, const double* x, double* penalty) {
  const int64_t n = f.n;
  double p = 0;
  const auto matrix = [&](int64_t arg, int64_t* rows, int64_t* cols, double** re) {
    if (ZIA_GetMatrix(ctx, f.Arg(arg, 0), rows, cols, re, nullptr) != ZIA_OK) return int(ZIA_ERR_WRONG_ARG_TYPE);
    return int(ZIA_OK);
  };
  // Rows of (A, b) for arg = 3 (inequalities) and (Aeq, beq) for arg = 5 (equalities).
  for (int64_t arg = 3; arg <= 5; arg += 2) {
    if (f.nIn < arg) break;
    int64_t rows = 0, cols = 0, bRows = 0, bCols = 0;
    double *a = nullptr, *b = nullptr;
    if (int code = matrix(arg, &rows, &cols, &a)) return code;
    if (rows * cols == 0) rows = cols = 0;
    if (cols > n) return ZIA_ERR_BAD_SIZE;
    const bool hasB = f.nIn >= arg + 1;
    if (hasB) {
      if (int code = matrix(arg + 1, &bRows, &bCols, &b)) return code;
      if (bRows * bCols == 0) bRows = bCols = 0;
      if (bCols > 1) return ZIA_ERR_BAD_SIZE;
      if (bRows != rows) return ZIA_ERR_INCOMP_SIZE;
    }
    for (int64_t r = 0; r < rows; ++r) {
      double s = 0;
      for (int64_t c = 0; c < cols; ++c) s += a[r * cols + c] * x[c];
      if (hasB) s -= b[r];
      if (arg == 5 || s > 0) p += s * s;
    }
  }
  for (int64_t arg = 7; arg <= 8 && f.nIn >= arg; ++arg) {
    int64_t rows = 0, cols = 0;
    double* bound = nullptr;
    if (int code = matrix(arg, &rows, &cols, &bound)) return code;
    if (rows * cols > n) return ZIA_ERR_BAD_SIZE;
    for (int64_t i = 0; i < rows * cols; ++i) {
      const double s = arg == 7 ? bound[i] - x[i] : x[i] - bound[i];
      if (s > 0) p += s * s;
    }
  }
  *penalty = p;
  return ZIA_OK;
}

constexpr Variant kFMinSearch{2, 1, false, false, &PlainCost, nullptr, nullptr};
constexpr Variant kFSolve{2, 1, true, true, &SumSquareCost, nullptr, nullptr};
constexpr Variant kLsqNonlin{2, 1, true, false, &SumSquareCost, nullptr, nullptr};
constexpr Variant kLsqCurveFit{4, 2, false, false, &SumSquareOffsetCost, &PushXData, nullptr};
constexpr Variant kFMinCon{8, 1, false, false, &ConstrainedCost, nullptr, &ConstraintPenalty};
constexpr Variant kFMinConNonlcon{9, 2, false, false, &ConstrainedCost, &PushConstraintWeight, nullptr};

const Variant* VariantOf(void* param, int64_t nIn) {
  switch (int64_t(reinterpret_cast<uintptr_t>(param))) {
    case 'm': return &kFMinSearch;
    case 's': return &kFSolve;
    case 'l': return &kLsqNonlin;
    case 'c': return &kLsqCurveFit;
    case 'o': return nIn >= 9 ? &kFMinConNonlcon : &kFMinCon;
    default: return nullptr;
  }
}

// --- Steps -----------------------------------------------------------------------------------------------------

struct Trace {
  ZIAContext* ctx;
  bool on;
  void Line(const char* text, double value, const char* tail = nullptr) const {
    if (!on) return;
    ZIA_Write(ctx, 2, text, -1);
    ZIA_WriteReal(ctx, 2, value);
    if (tail) ZIA_Write(ctx, 2, tail, -1);
    ZIA_WriteEol(ctx, 2);
  }
};

// What a step asks for next: a vertex or a point on the line centroid + t*offset evaluated, the end of the
// run, or an error.
struct Next {
  enum Kind { kVertex, kLine, kFinish, kFail } kind;
  int64_t vertex;
  double t;
  bool converged;
  int code;
};
Next EvalVertex(int64_t k) { return Next{Next::kVertex, k, 0, false, 0}; }
Next EvalLine(double t) { return Next{Next::kLine, 0, t, false, 0}; }
Next Finish(bool converged) { return Next{Next::kFinish, 0, 0, converged, 0}; }
Next Fail(int code) { return Next{Next::kFail, 0, 0, false, code}; }

// Lowest cost, lowest index on ties.
int64_t BestVertex(const Work& w) {
  int64_t l = 0;
  for (int64_t k = 1; k <= w.n; ++k)
    if (w.cost[k] < w.cost[l]) l = k;
  return l;
}

// Reflects the worst vertex through the centroid of the others.
Next Iterate(const Work& w) {
  const int64_t n = w.n;
  int64_t h = 0;
  for (int64_t k = 1; k <= n; ++k)
    if (w.cost[k] > w.cost[h]) h = k;
  for (int64_t i = 0; i < n; ++i) {
    double s = 0;
    for (int64_t k = 0; k <= n; ++k)
      if (k != h) s += w.V(i, k);
    w.centroid[i] = s / double(n);
    w.offset[i] = w.V(i, h) - w.centroid[i];
  }
  w.st[kCode] = kReflected;
  w.st[kVertex] = double(h);
  return EvalLine(-1);
}

Next Test(const Trace& trace, const Work& w, int64_t nOut) {
  const int64_t n = w.n;
  bool close = true;
  for (int64_t k = 1; k <= n && close; ++k)
    for (int64_t i = 0; i < n && close; ++i) close = std::fabs(w.V(i, k) - w.V(i, 0)) <= w.st[kTolX];
  if (close) return Finish(true);
  double* st = w.st;
  st[kIter] += 1;
  st[kWeight] *= 3;
  const bool iterations = st[kIter] > st[kMaxIter];
  if (iterations || st[kEvals] > st[kMaxFunEvals]) {
    if (iterations)
      trace.Line("Too many iterations (", st[kIter], ")");
    else
      trace.Line("Too many evaluations (", st[kEvals], ")");
    return nOut >= 3 ? Finish(false) : Fail(ZIA_ERR_NO_CONVERGENCE);
  }
  return Iterate(w);
}

void SetVertexOnLine(const Work& w, int64_t h, double t) {
  for (int64_t i = 0; i < w.n; ++i) w.V(i, h) = w.centroid[i] + t * w.offset[i];
}

// The next vertex to re-evaluate after a shrink around vertex l, from k on; n + 1 when none is left.
int64_t NextShrunk(const Work& w, int64_t k) {
  const int64_t l = int64_t(w.st[kBest]);
  return k == l ? k + 1 : k;
}

Next Step(const Trace& trace, const Work& w, double c, int64_t nOut) {
  double* st = w.st;
  const int64_t n = w.n;
  const int64_t h = int64_t(st[kVertex]);
  switch (int(st[kCode])) {
    case kVertices:
      w.cost[h] = c;
      if (h + 1 <= n) {
        st[kVertex] = double(h + 1);
        return EvalVertex(h + 1);
      }
      return Iterate(w);
    case kReflected:
      if (c < w.cost[h]) {
        w.cost[h] = c;
        st[kCode] = kExpanded;
        return EvalLine(-2);
      }
      st[kCode] = kContracted;
      return EvalLine(0.5);
    case kExpanded:
      if (w.cost[h] <= c) {
        SetVertexOnLine(w, h, -1);
        trace.Line("Reflecting vertex ", double(h + 1));
      } else {
        SetVertexOnLine(w, h, -2);
        w.cost[h] = c;
        trace.Line("Expanding vertex ", double(h + 1));
      }
      return Test(trace, w, nOut);
    case kContracted: {
      if (c < w.cost[h]) {
        SetVertexOnLine(w, h, 0.5);
        w.cost[h] = c;
        trace.Line("Contracting vertex ", double(h + 1));
        return Iterate(w);
      }
      const int64_t l = BestVertex(w);
      for (int64_t k = 0; k <= n; ++k)
        if (k != l)
          for (int64_t i = 0; i < n; ++i) w.V(i, k) = (w.V(i, k) + w.V(i, l)) / 2;
      trace.Line("Shrinking around vertex ", double(l + 1));
      st[kBest] = double(l);
      st[kCode] = kShrunk;
      st[kVertex] = double(NextShrunk(w, 0));
      return EvalVertex(int64_t(st[kVertex]));
    }
    case kShrunk: {
      w.cost[h] = c;
      const int64_t k = NextShrunk(w, h + 1);
      if (k > n) return Test(trace, w, nOut);
      st[kVertex] = double(k);
      return EvalVertex(k);
    }
    default:
      return Fail(ZIA_ERR_ILLEGAL);
  }
}

// --- Entries ---------------------------------------------------------------------------------------------------

// Payload words of the object at depth.
int64_t WordsAt(ZIAContext* ctx, int64_t depth) { return ZIAObjPayloadWords(ZIADescAt(ctx, depth)); }

// Room the call of a trial point needs on top of the stack as it is (state row on top), with a margin for the
// call's frame; it guards results too large to be kept aside.
int CheckCallRoom(ZIAContext* ctx, const Frame& f, const Variant& v) {
  int64_t objects = 16 + f.Extras() + (v.second ? 1 : 0);
  int64_t words = f.n + 256 + WordsAt(ctx, f.Arg(1, 0));
  if (v.second == &PushXData) words += WordsAt(ctx, f.Arg(3, 0));
  for (int64_t j = 0; j < f.Extras(); ++j) words += WordsAt(ctx, f.Extra(j, 0));
  return ZIACheckStackRoom(ctx, objects * ZIA_DESC_WORDS, words);
}

// Pushes the trial point and the call's other inputs and starts fun's call; the state row is on top. On
// failure the pushed values are gone again.
int StartCall(ZIAContext* ctx, const Frame& f, const Variant& v, const Next& next) {
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  const auto coordinate = [&](const Work& w, int64_t i) {
    return next.kind == Next::kVertex ? w.V(i, next.vertex) : w.centroid[i] + next.t * w.offset[i];
  };
  double penalty = 0;
  if (v.penalty) {
    // The point in coordinate order, in scratch room that the pushes below may overwrite afterwards.
    double* point = nullptr;
    if (int code = ZIA_GetTemporaryStorage(ctx, f.n, reinterpret_cast<void**>(&point))) return code;
    const Work w = WorkAt(ctx, 0, f.n);
    for (int64_t i = 0; i < f.n; ++i) point[i] = coordinate(w, i);
    if (int code = v.penalty(ctx, f, point, &penalty)) return code;
  }
  const double* st = WorkAt(ctx, 0, f.n).st;
  const int64_t rows = int64_t(st[kRows]), cols = int64_t(st[kCols]);
  double* x = nullptr;
  if (int code = ZIA_PushMatrix(ctx, rows, cols, &x, nullptr)) return undo(code);
  const Work w1 = WorkAt(ctx, 1, f.n);
  for (int64_t i = 0; i < f.n; ++i) x[StorageIndex(i, rows, cols)] = coordinate(w1, i);
  int64_t pushed = 1;
  if (v.second) {
    if (int code = v.second(ctx, f, pushed)) return undo(code);
    ++pushed;
  }
  for (int64_t j = 0; j < f.Extras(); ++j, ++pushed)
    if (int code = ZIA_PickObjects(ctx, f.Extra(j, pushed), 1)) return undo(code);
  WorkAt(ctx, pushed, f.n).st[kPenalty] = penalty;
  if (int code = ZIA_ExecUFnFromXFn(ctx, f.Arg(1, pushed), pushed, 1, true)) {
    return undo(code);
  }
  return ZIA_OK;
}

// Ends the run: with fun's last result on top (`hasResult`) or not, pushes x, fval and converged in place of
// everything the run holds. On failure the stack is as before.
int FinishRun(ZIAContext* ctx, const Frame& f, const Variant& v, int64_t nOut, bool hasResult, bool converged) {
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  const int64_t above = hasResult ? 1 : 0;
  int64_t rows = 0, cols = 0;
  double fval = 0;
  double* x = nullptr;
  if (f.n > 0) {
    const Work w = WorkAt(ctx, above, f.n);
    rows = int64_t(w.st[kRows]);
    cols = int64_t(w.st[kCols]);
    const int64_t l = BestVertex(w);
    fval = w.cost[l];
    if (int code = ZIA_PushMatrix(ctx, rows, cols, &x, nullptr)) return undo(code);
    const Work w1 = WorkAt(ctx, above + 1, f.n);
    for (int64_t i = 0; i < f.n; ++i) x[StorageIndex(i, rows, cols)] = w1.V(i, l);
  } else if (int code = ZIA_PushMatrix(ctx, 0, 0, &x, nullptr)) {
    return undo(code);
  }
  // Stack: [result], x. The outputs go on top, the last one deepest.
  const bool residual = v.residualOut && nOut >= 2 && hasResult;
  if (residual && v.residualTest) {
    int64_t count = 0;
    double* re = nullptr;
    if (ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, &count, &re, nullptr) == ZIA_OK) {
      const double tolX = WorkAt(ctx, 2, f.n).st[kTolX];
      for (int64_t i = 0; i < std::min(count, f.n); ++i)
        if (std::fabs(re[i]) > 2 * tolX) converged = false;
    }
  }
  int64_t outputs = 0;
  if (nOut >= 3) {
    if (int code = ZIA_PushBoolean(ctx, converged)) return undo(code);
    ++outputs;
  }
  if (nOut >= 2) {
    const int code = residual ? ZIA_PickObjects(ctx, outputs + 1, 1) : ZIA_PushReal(ctx, fval);
    if (code) return undo(code);
    ++outputs;
  }
  if (int code = ZIA_PickObjects(ctx, outputs, 1)) return undo(code);
  ++outputs;
  const int64_t working = f.n > 0 ? kWorkObjects : 0;
  ZIA_RemoveObjects(ctx, outputs, 1 + above + working + f.copies + f.nIn);
  return ZIA_OK;
}

int Start(ZIAContext* ctx, int64_t nIn, int64_t nOut, const Variant& v) {
  if (nIn < 2) return ZIA_ERR_INCORRECT_NARGIN;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, nIn - 2, &rows, &cols, &re, &im) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t n = rows * cols;

  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  int64_t copies = 0;
  double tolX = kTwoPow26, maxIter = 200.0 * double(n), maxFunEvals = 200.0 * double(n);
  uint8_t display = 0;
  if (nIn > v.fixed) {
    copies = nIn - v.fixed;
    if (int code = ZIA_PickObjects(ctx, 0, copies)) return undo(code);
    if (int code = ZIACollectOptFromNamedArgs(ctx, &copies, copies - 1, false, optimOptTable)) return undo(code);
    const int64_t at = copies - 1;
    int code = ZIAGetRealOpt(ctx, at, "TolX", optimOptTable, &tolX, kTwoPow26);
    if (!code) code = ZIAGetRealOpt(ctx, at, "MaxIter", optimOptTable, &maxIter, 200.0 * double(n));
    if (!code) code = ZIAGetRealOpt(ctx, at, "MaxFunEvals", optimOptTable, &maxFunEvals, 200.0 * double(n));
    if (!code) code = ZIAGetBooleanOpt(ctx, at, "Display", optimOptTable, 0, &display);
    if (code) return undo(code);
    if (!(tolX >= kTwoPow26)) tolX = kTwoPow26;
  }
  const Frame f{nIn, copies, n};
  if (n == 0) {
    const int code = FinishRun(ctx, f, v, nOut, false, true);
    return code ? undo(code) : ZIA_OK;
  }
  const int64_t sizes[][2] = {{1, n * (n + 1) + (n + 1) + 2 * n + kStateSize}, {n, n + 1}, {1, n + 1}, {n, 1},
                              {n, 1}, {1, kStateSize}};
  for (const auto& s : sizes) {
    double* p = nullptr;
    if (int code = ZIA_PushMatrix(ctx, s[0], s[1], &p, nullptr)) return undo(code);
    std::fill(p, p + s[0] * s[1], 0.0);
  }
  const Work w = WorkAt(ctx, 0, n);
  double* st = w.st;
  st[kCode] = kVertices;
  st[kInputs] = double(nIn);
  st[kRows] = double(rows);
  st[kCols] = double(cols);
  st[kTolX] = tolX;
  st[kDisplay] = display ? 1 : 0;
  st[kMaxIter] = maxIter;
  st[kMaxFunEvals] = maxFunEvals;
  st[kWeight] = 1;
  st[kCopies] = double(copies);
  // x0, its real part, in coordinate order.
  const double* x0 = Payload(ctx, f.Arg(2, 0));
  for (int64_t i = 0; i < n; ++i) {
    const double xi = x0[StorageIndex(i, rows, cols)];
    const double step = std::max(0.05 * std::fabs(xi), 0.001);
    for (int64_t k = 1; k <= n; ++k) w.V(i, k) = xi + (k - 1 == i ? step : 0);
    w.V(i, 0) = xi - step / double(n + 1);
  }
  Backup(w, false);
  if (int code = StartCall(ctx, f, v, EvalVertex(0))) return undo(code);
  return ZIA_OK;
}

int Resume(ZIAContext* ctx, int64_t r, int64_t nOut, const Variant& v) {
  if (r != 1) return ZIA_ERR_WRONG_TYPE;
  // The state row lies under fun's result; its size is fixed, the others follow from x0's element count.
  const double* st0 = Payload(ctx, 1);
  const int64_t nIn = int64_t(st0[kInputs]);
  const Frame f{nIn, int64_t(st0[kCopies]), int64_t(st0[kRows] * st0[kCols])};
  const Work w = WorkAt(ctx, 1, f.n);
  double c = 0;
  if (int code = v.cost(ctx, f, w, &c)) return code;
  if (std::isnan(c)) return ZIA_ERR_NO_CONVERGENCE;
  const Trace trace{ctx, w.st[kDisplay] != 0};
  if (trace.on) {
    ZIA_Write(ctx, 2, "Iteration ", -1);
    ZIA_WriteReal(ctx, 2, w.st[kIter]);
    trace.Line(": cost = ", c);
  }
  w.st[kEvals] += 1;
  const Next next = Step(trace, w, c, nOut);
  if (next.kind == Next::kFail) {
    Backup(w, true);
    return next.code;
  }
  if (next.kind == Next::kFinish) {
    const int code = FinishRun(ctx, f, v, nOut, true, next.converged);
    if (code) Backup(WorkAt(ctx, 1, f.n), true);
    return code;
  }
  // Room for the call is checked while fun's result can still be given back.
  if (int code = CheckCallRoom(ctx, f, v)) {
    Backup(w, true);
    return code;
  }
  // A result of up to kSavedWords words is kept aside and given back when the call cannot start after all.
  int64_t saved[kSavedWords];
  int64_t words = 0;
  ZIA_GetStackObjectSize(ctx, 0, &words);
  const bool keep = words <= kSavedWords;
  if (keep) ZIA_CopyStackObject(ctx, 0, saved);
  ZIA_RemoveObjects(ctx, 0, 1);
  if (int code = StartCall(ctx, f, v, next)) {
    Backup(w, true);
    if (keep) ZIA_PushObject(ctx, saved);
    return code;
  }
  Backup(w, false);
  return ZIA_OK;
}

}  // namespace

int XF_FMinSearch(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const Variant* v = VariantOf(param, nIn);
  if (!v) return ZIA_ERR_ILLEGAL;
  if (nIn >= 0) return Start(ctx, nIn, nOut, *v);
  return Resume(ctx, -1 - nIn, nOut, *v);
}

void ZIABindSimplexSearchRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_FMINSEARCH, &XF_FMinSearch},
  };
  ZIA_BindUpperRows(kRows);
}
