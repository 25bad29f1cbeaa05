#include "numerics/zia_quadrature.h"

#include <cmath>
#include <cstring>

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_display.h"

// Stack of a run, deepest first: the row's inputs (fun, a, b, ...), the state row, then the call's inputs
// x, p1, ... while fun runs, or fun's value when the row is entered again. A step that fails for lack of
// room leaves the stack as it was, so that it runs again unchanged once the block has grown.

namespace {

constexpr double kTwoPow26 = 1.4901161193847656e-8;   // 2^-26
constexpr double kHundredEps = 2.220446049250313e-14;  // 100 * 2^-52
constexpr int64_t kLastPhase = 13;                     // 4097 points
constexpr int64_t kSavedWords = 32;                    // a serialized complex scalar, with room to spare

// Where the quantities of a run lie in a state row. A complex quantity of integral takes two words, real part
// first; quad keeps only real parts. Word 0 is the row's input count, word 1 the phase, word 2 the number of
// new abscissas of the phase (2 in phase 1), word 3 the values received in it.
struct Layout {
  int64_t size;
  bool complex;
  int64_t a, b, x, sum, t, tPrev, sPrev, relTol, absTol, display;  // absTol < 0: none
};
constexpr Layout kQuadLayout{13, false, 4, 5, 6, 7, 8, 9, 10, 11, -1, 12};
constexpr Layout kIntegralLayout{21, true, 4, 6, 8, 10, 12, 14, 16, 18, 19, 20};
static_assert(kQuadLayout.display == kQuadLayout.size - 1 && kIntegralLayout.display == kIntegralLayout.size - 1);
static_assert(kIntegralLayout.relTol == kIntegralLayout.sPrev + 2);

struct Complex {
  double re, im;
};
Complex operator+(Complex p, Complex q) { return {p.re + q.re, p.im + q.im}; }
Complex operator-(Complex p, Complex q) { return {p.re - q.re, p.im - q.im}; }
Complex operator*(Complex p, Complex q) { return {p.re * q.re - p.im * q.im, p.re * q.im + p.im * q.re}; }
Complex Scale(double s, Complex p) { return {s * p.re, s * p.im}; }
bool Finite(Complex p) { return std::isfinite(p.re) && std::isfinite(p.im); }

// A run in one form for both rows (imaginary parts 0 for quad).
struct Run {
  double nIn, phase, nNew, got;
  Complex a, b, x, sum, t, tPrev, sPrev;
  double relTol, absTol;
  bool display;
};

Complex LoadComplex(const double* st, const Layout& l, int64_t word) {
  return {st[word], l.complex ? st[word + 1] : 0.0};
}
void StoreComplex(double* st, const Layout& l, int64_t word, Complex value) {
  st[word] = value.re;
  if (l.complex) st[word + 1] = value.im;
}

Run Load(const double* st, const Layout& l) {
  Run r{};
  r.nIn = st[0];
  r.phase = st[1];
  r.nNew = st[2];
  r.got = st[3];
  r.a = LoadComplex(st, l, l.a);
  r.b = LoadComplex(st, l, l.b);
  r.x = LoadComplex(st, l, l.x);
  r.sum = LoadComplex(st, l, l.sum);
  r.t = LoadComplex(st, l, l.t);
  r.tPrev = LoadComplex(st, l, l.tPrev);
  r.sPrev = LoadComplex(st, l, l.sPrev);
  r.relTol = st[l.relTol];
  r.absTol = l.absTol >= 0 ? st[l.absTol] : 0;
  r.display = st[l.display] != 0;
  return r;
}

void Store(double* st, const Layout& l, const Run& r) {
  st[0] = r.nIn;
  st[1] = r.phase;
  st[2] = r.nNew;
  st[3] = r.got;
  StoreComplex(st, l, l.a, r.a);
  StoreComplex(st, l, l.b, r.b);
  StoreComplex(st, l, l.x, r.x);
  StoreComplex(st, l, l.sum, r.sum);
  StoreComplex(st, l, l.t, r.t);
  StoreComplex(st, l, l.tPrev, r.tPrev);
  StoreComplex(st, l, l.sPrev, r.sPrev);
  st[l.relTol] = r.relTol;
  if (l.absTol >= 0) st[l.absTol] = r.absTol;
  st[l.display] = r.display ? 1 : 0;
}

// What a step of a run asks for.
struct Action {
  enum Kind { kEvaluate, kFinish, kFail } kind;
  Complex result;  // kFinish
  int code;        // kFail
};

// One trace line on fd 2 as one burst: "Phase k: n points, y=S", a non-zero imaginary part with its sign and
// the display format's imaginary-unit letter.
void TracePhase(ZIAContext* ctx, const Run& r, Complex s) {
  ZIA_IOControlBuffering(ctx, 2, 1);
  ZIA_Write(ctx, 2, "Phase ", -1);
  ZIA_WriteReal(ctx, 2, r.phase);
  ZIA_Write(ctx, 2, ": ", -1);
  ZIA_WriteReal(ctx, 2, std::ldexp(1.0, int(r.phase) - 1) + 1);
  ZIA_Write(ctx, 2, " points, y=", -1);
  ZIA_WriteReal(ctx, 2, s.re);
  if (s.im != 0) {
    char letter = 0, imagLetter = 'i';
    int64_t digits = 0, extra = 0;
    bool loose = false, extraFlag = false;
    ZIA_GetDispFormat(ctx, &letter, &digits, &imagLetter, &loose, &extra, &extraFlag);
    ZIA_Write(ctx, 2, s.im < 0 ? "-" : "+", -1);
    ZIA_WriteReal(ctx, 2, std::fabs(s.im));
    const char unit[2] = {imagLetter ? imagLetter : 'i', 0};
    ZIA_Write(ctx, 2, unit, -1);
  }
  ZIA_WriteEol(ctx, 2);
  ZIA_IOControlBuffering(ctx, 2, 0);
}

bool Converged(const Run& r, const Layout& l, Complex s) {
  if (!l.complex) return std::fabs(s.re - r.sPrev.re) <= (std::fabs(r.sPrev.re) + 1e-6) * r.relTol;
  const double d = std::fabs(s.re - r.sPrev.re) + std::fabs(s.im - r.sPrev.im);
  return d <= (std::fabs(r.sPrev.re) + std::fabs(r.sPrev.im)) * r.relTol || d <= r.absTol;
}

// The trapezoid value of the phase is complete: extrapolate, test, and either finish or begin the next phase.
Action EndPhase(ZIAContext* ctx, Run& r, const Layout& l) {
  const Complex s = Scale(1.0 / 3, Scale(4, r.t) - r.tPrev);
  if (r.phase > 3 && Converged(r, l, s)) return Action{Action::kFinish, s, 0};
  if (r.phase >= kLastPhase) return Action{Action::kFail, {}, ZIA_ERR_NO_CONVERGENCE};
  if (r.display) TracePhase(ctx, r, s);
  r.tPrev = r.t;
  r.sPrev = s;
  r.phase += 1;
  r.nNew = std::ldexp(1.0, int(r.phase) - 2);
  r.got = 0;
  r.sum = {0, 0};
  r.x = r.a + Scale(0.5 / r.nNew, r.b - r.a);
  return Action{Action::kEvaluate, {}, 0};
}

// Takes one value of fun at the pending abscissa.
Action Step(ZIAContext* ctx, Run& r, const Layout& l, Complex f) {
  if (!Finite(f)) return Action{Action::kFail, {}, ZIA_ERR_NO_CONVERGENCE};
  r.sum = r.sum + f;
  r.got += 1;
  const Complex width = r.b - r.a;
  if (r.phase == 1) {
    if (r.got < 2) {
      r.x = r.b;
      return Action{Action::kEvaluate, {}, 0};
    }
    r.t = Scale(0.5, width * r.sum);
    return EndPhase(ctx, r, l);
  }
  const Complex h = Scale(1 / r.nNew, width);
  if (r.got < r.nNew) {
    r.x = r.x + h;
    return Action{Action::kEvaluate, {}, 0};
  }
  r.t = Scale(0.5, r.tPrev + h * r.sum);
  return EndPhase(ctx, r, l);
}

// Pushes the abscissa and copies of the extra arguments (quad's sixth and later inputs) and starts fun's
// call; on failure the pushed values are gone again. The state row is on top.
int StartCall(ZIAContext* ctx, const Layout& l, const Run& r) {
  const int64_t nIn = int64_t(r.nIn);
  const int64_t extras = !l.complex && nIn > 5 ? nIn - 5 : 0;
  if (int code = ZIA_PushComplex(ctx, r.x.re, l.complex ? r.x.im : 0)) return code;
  for (int64_t j = 0; j < extras; ++j) {
    // Extra j lies below the state row, the abscissa and the j copies already made.
    if (int code = ZIA_PickObjects(ctx, extras + 1, 1)) {
      ZIA_RemoveObjects(ctx, 0, j + 1);
      return code;
    }
  }
  const int64_t funDepth = (1 + extras) + 1 + (nIn - 1);
  if (int code = ZIA_ExecUFnFromXFn(ctx, funDepth, 1 + extras, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 1 + extras);
    return code;
  }
  return ZIA_OK;
}

// First entry: the limits and settings are read, the state row pushed and f(a) requested.
int Start(ZIAContext* ctx, int64_t nIn, const Layout& l, Run& r) {
  const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
  const auto undo = [&](int code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    return code;
  };
  r.nIn = double(nIn);
  r.phase = 1;
  r.nNew = 2;
  r.got = 0;
  r.x = r.a;
  r.sum = r.t = {0, 0};
  r.tPrev = r.sPrev = {INFINITY, 0};
  double* st = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, l.size, &st, nullptr)) return undo(code);
  std::memset(st, 0, size_t(8 * l.size));
  Store(st, l, r);
  if (int code = StartCall(ctx, l, r)) return undo(code);
  return ZIA_OK;
}

// Entry with fun's value on top: one step, then the next request or the result in place of the arguments.
int Resume(ZIAContext* ctx, int64_t results, const Layout& l) {
  if (results != 1) return ZIA_ERR_WRONG_TYPE;
  Complex f{0, 0};
  if (l.complex) {
    if (int code = ZIA_GetComplex(ctx, 0, &f.re, &f.im)) return code;
  } else if (int code = ZIA_GetReal(ctx, 0, &f.re)) {
    return code;
  }
  int64_t rows = 0, cols = 0;
  double *st = nullptr, *im = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 1, &rows, &cols, &st, &im)) return code;
  if (rows != 1 || cols != l.size || im) return ZIA_ERR_ILLEGAL;
  const Run old = Load(st, l);
  Run r = old;
  const Action a = Step(ctx, r, l, f);
  if (a.kind == Action::kFail) return a.code;
  if (a.kind == Action::kFinish) {
    ZIA_RemoveObjects(ctx, 0, 2 + int64_t(r.nIn));
    return l.complex ? ZIA_PushComplex(ctx, a.result.re, a.result.im) : ZIA_PushReal(ctx, a.result.re);
  }
  int64_t saved[kSavedWords];
  int64_t words = 0;
  ZIA_GetStackObjectSize(ctx, 0, &words);
  const bool keep = words <= kSavedWords;
  if (keep) ZIA_CopyStackObject(ctx, 0, saved);
  ZIA_RemoveObjects(ctx, 0, 1);
  st = reinterpret_cast<double*>(ZIAPayloadAt(ctx, 0));
  Store(st, l, r);
  const int code = StartCall(ctx, l, r);
  if (code) {
    // fun's value and the state row as they were, so that the step can run again.
    Store(reinterpret_cast<double*>(ZIAPayloadAt(ctx, 0)), l, old);
    if (keep) ZIA_PushObject(ctx, saved);
  }
  return code;
}

int LoadIntElement(const void* data, int64_t width, bool isUnsigned, double* out) {
  switch (width) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, data, 1);
      *out = isUnsigned ? double(v) : double(int8_t(v));
      return ZIA_OK;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, data, 2);
      *out = isUnsigned ? double(v) : double(int16_t(v));
      return ZIA_OK;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, data, 4);
      *out = isUnsigned ? double(v) : double(int32_t(v));
      return ZIA_OK;
    }
    case 8: {
      uint64_t v;
      std::memcpy(&v, data, 8);
      *out = isUnsigned ? double(v) : double(int64_t(v));
      return ZIA_OK;
    }
    default:
      return ZIA_ERR_WRONG_TYPE;
  }
}

}  // namespace

int ZIAGetRealArg(ZIAContext* ctx, int64_t depth, double* outValue) {
  int64_t count = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetDoubleArray(ctx, depth, nullptr, nullptr, &count, &re, &im) == ZIA_OK) {
    if (count > 1) return ZIA_ERR_BAD_SIZE;
    if (count == 1 && im) return ZIA_ERR_WRONG_TYPE;
    *outValue = count == 0 ? 0 : ZIALoadDouble(re);
    return ZIA_OK;
  }
  int64_t width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, &isUnsigned, &data)) return code;
  if (count > 1) return ZIA_ERR_BAD_SIZE;
  if (count == 0) {
    *outValue = 0;
    return ZIA_OK;
  }
  return LoadIntElement(data, width, isUnsigned, outValue);
}

int XF_Quad(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  const Layout& l = kQuadLayout;
  if (nIn < 0) return Resume(ctx, -1 - nIn, l);
  if (nIn < 3) return ZIA_ERR_INCORRECT_NARGIN;
  Run r{};
  if (int code = ZIA_GetReal(ctx, nIn - 2, &r.a.re)) return code;
  if (int code = ZIA_GetReal(ctx, nIn - 3, &r.b.re)) return code;
  if (!std::isfinite(r.a.re) || !std::isfinite(r.b.re)) return ZIA_ERR_NO_CONVERGENCE;
  double tol = 0, trace = 0;
  if (nIn >= 4)
    if (int code = ZIAGetRealArg(ctx, nIn - 4, &tol)) return code;
  if (nIn >= 5)
    if (int code = ZIAGetRealArg(ctx, nIn - 5, &trace)) return code;
  r.relTol = tol >= kTwoPow26 ? tol : kTwoPow26;
  r.display = trace != 0;
  return Start(ctx, nIn, l, r);
}

int XF_Integral(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  const Layout& l = kIntegralLayout;
  if (nIn < 0) return Resume(ctx, -1 - nIn, l);
  if (nIn < 3) return ZIA_ERR_INCORRECT_NARGIN;
  Run r{};
  if (int code = ZIA_GetComplex(ctx, nIn - 2, &r.a.re, &r.a.im)) return code;
  if (int code = ZIA_GetComplex(ctx, nIn - 3, &r.b.re, &r.b.im)) return code;
  if (!Finite(r.a) || !Finite(r.b)) return ZIA_ERR_NO_CONVERGENCE;
  r.absTol = 1e-10;
  r.relTol = 1e-6;
  if (nIn >= 4) {
    // The options are read from merged copies of the inputs after b, which are dropped again.
    const int64_t descMark = ctx->descUsed, dataMark = ctx->dataUsed;
    const auto undo = [&](int code) {
      ctx->descUsed = descMark;
      ctx->dataUsed = dataMark;
      return code;
    };
    int64_t copies = nIn - 3;
    if (int code = ZIA_PickObjects(ctx, 0, copies)) return undo(code);
    if (int code = ZIACollectOptFromNamedArgs(ctx, &copies, copies - 1, false, integralOptTable))
      return undo(code);
    if (copies != 1) {
      // Inputs after the options: a name that is no option of the table, or arguments fun cannot take.
      for (int64_t depth = 0; depth < copies - 1; ++depth)
        if (ZIA_IsKey(ctx, depth)) return undo(ZIA_ERR_UNKNOWN_NAMED_ARG);
      return undo(ZIA_ERR_INCORRECT_NARGIN);
    }
    uint8_t display = 0;
    int code = ZIAGetRealOpt(ctx, 0, "AbsTol", integralOptTable, &r.absTol, 1e-10);
    if (!code) code = ZIAGetRealOpt(ctx, 0, "RelTol", integralOptTable, &r.relTol, 1e-6);
    if (!code) code = ZIAGetBooleanOpt(ctx, 0, "Display", integralOptTable, 0, &display);
    undo(0);
    if (code) return code;
    r.display = display != 0;
  }
  if (r.absTol < 0) r.absTol = 0;
  if (r.relTol < 0) r.relTol = 0;
  if (r.absTol < kHundredEps && r.relTol < kTwoPow26) r.relTol = kTwoPow26;
  return Start(ctx, nIn, l, r);
}

void ZIABindQuadratureRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_QUAD, &XF_Quad},
      {ZIA_UR_INTEGRAL, &XF_Integral},
  };
  ZIA_BindUpperRows(kRows);
}
