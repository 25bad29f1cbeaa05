// Constant folding. Positions are 16-bit units of the code buffer. A pass copies instructions down: `r` reads,
// `w` writes (w <= r always). Before the first jump the copy drops nop words; from the first jump on the
// written code sits a fixed multiple of 4 units (`shift`, zero or negative) before the code it came from.
#include "compiler/zia_fold.h"

#include <cmath>
#include <cstring>

#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_instr.h"
#include "engine/zia_opcodes.h"

namespace {

bool IsJump(int64_t op) {
  switch (op) {
    case ZIA_OP_jump: case ZIA_OP_jumpIfTrue: case ZIA_OP_jumpIfFalse: case ZIA_OP_jumpNever:
    case ZIA_OP_caseTest: case ZIA_OP_forNext: case ZIA_OP_forNextRange: case ZIA_OP_orElse: case ZIA_OP_andThen:
      return true;
    default:
      return false;
  }
}

bool HasDoubleOperand(int64_t op) {
  return op == ZIA_OP_pushDouble || op == ZIA_OP_pushImagDouble || op == ZIA_OP_pushSingle ||
         op == ZIA_OP_pushImagSingle;
}

int64_t Operand(const ZIAUnit* code, int64_t p) { return static_cast<int16_t>(code[p + 1]); }

// False while the built-in's routine is unbound: the call fails at run time and must stay.
bool RunsAtRunTime(int64_t op) {
  const ZIABuiltinDispatch* d = ZIAGetBuiltinDispatch(op);
  return d == nullptr || ZIABuiltinRoutineBound(d->routine);
}

// The typed push that gives int8(n) .. uint64(n) for the conversion `op` (220..227); the interpreter
// sign-extends the operand, so every n gives n modulo 2^bits, the wrap of the conversion.
int64_t TypedPushFor(int64_t op) {
  switch (op) {
    case ZIA_OP_int8: return ZIA_OP_pushInt8;
    case ZIA_OP_int16: return ZIA_OP_pushInt16;
    case ZIA_OP_int32: return ZIA_OP_pushInt32;
    case ZIA_OP_uint8: return ZIA_OP_pushUint8;
    case ZIA_OP_uint16: return ZIA_OP_pushUint16;
    case ZIA_OP_uint32: return ZIA_OP_pushUint32;
    case ZIA_OP_int64: return ZIA_OP_pushInt64;
    case ZIA_OP_uint64: return ZIA_OP_pushUint64;
    default: return -1;
  }
}

int64_t TypedOperand(int64_t push, int64_t n) {
  if (push == ZIA_OP_pushInt8) return int8_t(n);
  if (push == ZIA_OP_pushUint8) return uint8_t(n);
  return n;
}

struct Folded {
  ZIAUnit units[5];
  int64_t nUnits = 0;
  void Set(int64_t op) { units[0] = ZIAUnit(op), nUnits = 1; }
  void Set(int64_t op, int64_t operand) { units[0] = ZIAUnit(op), units[1] = ZIAUnit(operand), nUnits = 2; }
  void SetDouble(double x) {
    units[0] = ZIA_OP_pushDouble;
    ZIAStoreDouble(units + 1, x);
    nUnits = 5;
  }
};

bool Fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// b followed by the one-unit instruction c (a built-in of one input) gives out.
bool FoldPair(const ZIAUnit* b, int64_t c, Folded* out) {
  const int64_t push = TypedPushFor(c);
  switch (b[0]) {
    case ZIA_OP_pushZero:
    case ZIA_OP_pushOne: {
      const int64_t one = b[0] == ZIA_OP_pushOne;
      if (push >= 0) return out->Set(push, one), true;
      if (one && c == ZIA_OP_uminus) return out->Set(ZIA_OP_pushSmallInt, -1), true;
      return false;
    }
    case ZIA_OP_pushSmallInt: {
      const int64_t n = Operand(b, 0);
      if (push >= 0) return out->Set(push, TypedOperand(push, n)), true;
      switch (c) {
        case ZIA_OP_sqrt:
          if (n != -1) return false;
          return out->Set(ZIA_OP_i), true;
        case ZIA_OP_uplus:
        case ZIA_OP_double:
          return out->Set(ZIA_OP_pushSmallInt, n), true;
        case ZIA_OP_uminus:  // -0 has no small-integer form
          if (n == 0 || !Fits16(-n)) return false;
          return out->Set(ZIA_OP_pushSmallInt, -n), true;
        case ZIA_OP_abs:
          if (!Fits16(n < 0 ? -n : n)) return false;
          return out->Set(ZIA_OP_pushSmallInt, n < 0 ? -n : n), true;
        case ZIA_OP_sign:
          return out->Set(ZIA_OP_pushSmallInt, (n > 0) - (n < 0)), true;
        default:
          return false;
      }
    }
    case ZIA_OP_pushDouble: {
      const double x = ZIALoadDouble(b + 1);
      switch (c) {
        case ZIA_OP_uminus: return out->SetDouble(-x), true;
        case ZIA_OP_conj:
        case ZIA_OP_real: return out->SetDouble(x), true;
        case ZIA_OP_imag: return out->Set(ZIA_OP_pushZero), true;
        case ZIA_OP_abs: return out->SetDouble(std::fabs(x)), true;
        case ZIA_OP_exp: return out->SetDouble(std::exp(x)), true;
        case ZIA_OP_sin: return out->SetDouble(std::sin(x)), true;
        case ZIA_OP_cos: return out->SetDouble(std::cos(x)), true;
        case ZIA_OP_tan: return out->SetDouble(std::tan(x)), true;
        case ZIA_OP_atan: return out->SetDouble(std::atan(x)), true;
        case ZIA_OP_sign:  // NaN and -0 keep their own sign at run time: left alone
          if (x < 0) return out->Set(ZIA_OP_pushSmallInt, -1), true;
          if (x > 0) return out->Set(ZIA_OP_pushOne), true;
          if (x == 0 && !std::signbit(x)) return out->Set(ZIA_OP_pushZero), true;
          return false;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// i * n or n * i for a positive small integer n: both products are 0 + n i exactly. A negative n would give
// a real part of -0, which pushSmallImag cannot push.
bool FoldImagProduct(const ZIAUnit* a, const ZIAUnit* b, Folded* out) {
  const ZIAUnit* n = a[0] == ZIA_OP_i ? b : a;
  const ZIAUnit* unit = a[0] == ZIA_OP_i ? a : b;
  if (unit[0] != ZIA_OP_i || n[0] != ZIA_OP_pushSmallInt || Operand(n, 0) <= 0) return false;
  out->Set(ZIA_OP_pushSmallImag, Operand(n, 0));
  return true;
}

// One instruction of a pass: where it was written and where it was read.
struct Placed {
  int64_t w = -1, r = -1;
};

struct Pass {
  ZIAUnit* code;
  int64_t start, end;
  int64_t r, w;
  bool frozen = false;
  int64_t shift = 0;
  bool jumps = true;  // the expression holds a jump (without one, no fold needs the walk below)

  // True when a jump of the expression lands strictly inside (from, to), in read positions.
  bool TargetInside(int64_t from, int64_t to) const {
    if (!jumps) return false;
    for (int64_t p = start; p < w; p += ZIAGetInstrLength(code + p)) {
      if (!IsJump(code[p])) continue;
      const int64_t t = p - shift + 2 + Operand(code, p);
      if (t > from && t < to) return true;
    }
    for (int64_t p = r; p < end; p += ZIAGetInstrLength(code + p)) {
      if (!IsJump(code[p])) continue;
      const int64_t t = p + 2 + Operand(code, p);
      if (t > from && t < to) return true;
    }
    return false;
  }
};

// Expression code has forward jumps only, all landing inside it; anything else is left unfolded.
bool JumpsAreForwardAndInside(const ZIAUnit* code, int64_t start, int64_t end) {
  for (int64_t p = start; p < end; p += ZIAGetInstrLength(code + p)) {
    if (!IsJump(code[p])) continue;
    const int64_t o = Operand(code, p);
    if (o < 0 || p + 2 + o > end) return false;
  }
  return true;
}

int64_t FoldPass(ZIAUnit* code, int64_t start, int64_t end, int64_t* trackPos, int64_t* nFolded) {
  Pass s{code, start, end, start, start};
  s.jumps = false;
  for (int64_t p = start; p < end && !s.jumps; p += ZIAGetInstrLength(code + p)) s.jumps = IsJump(code[p]);
  Placed last, before;
  while (s.r < end) {
    const int64_t op = code[s.r];
    const int64_t length = ZIAGetInstrLength(code + s.r);
    if (!s.frozen) {
      if (op == ZIA_OP_nop) {
        ++s.r;
        continue;
      }
      if (IsJump(op)) {
        while ((s.r - s.w) % 4 != 0) code[s.w++] = ZIA_OP_nop;
        s.frozen = true;
        s.shift = s.w - s.r;
      }
    }
    if (length == 1 && last.w >= 0 && op >= 0 && op < ZIA_INSTR_COUNT && RunsAtRunTime(op)) {
      Folded f;
      Placed first;
      if (op == ZIA_OP_mtimes) {
        if (before.w >= 0 && FoldImagProduct(code + before.w, code + last.w, &f)) first = before;
      } else if (FoldPair(code + last.w, op, &f)) {
        first = last;
      }
      if (first.w >= 0 && !s.TargetInside(first.r, s.r + length)) {
        // A folded double comes only from a pushDouble at the same place, which is aligned already.
        for (int64_t u = 0; u < f.nUnits; ++u) code[first.w + u] = f.units[u];
        int64_t w = first.w + f.nUnits;
        if (s.frozen) {
          while (w < s.r + length + s.shift) code[w++] = ZIA_OP_nop;
        }
        if (trackPos && *trackPos >= first.r && *trackPos < s.r + length) *trackPos = first.w;
        s.w = w;
        s.r += length;
        if (first.w == before.w) before = Placed{};
        last = Placed{first.w, first.r};
        ++*nFolded;
        continue;
      }
    }
    if (!s.frozen && HasDoubleOperand(op)) {
      while (s.w < s.r && (s.w + 1) % 4 != 0) code[s.w++] = ZIA_OP_nop;
    }
    if (trackPos && *trackPos == s.r) *trackPos = s.w;
    if (s.w != s.r) std::memmove(code + s.w, code + s.r, size_t(ZIAUnitsToBytes(length)));
    if (op != ZIA_OP_nop) before = last, last = Placed{s.w, s.r};
    s.w += length;
    s.r += length;
  }
  return s.w;
}

}  // namespace

bool ZIAFoldConstants(ZIAUnit* code, int64_t start, int64_t* end, int64_t* trackPos) {
  if (!JumpsAreForwardAndInside(code, start, *end)) return false;
  bool any = false;
  for (;;) {
    int64_t nFolded = 0;
    *end = FoldPass(code, start, *end, trackPos, &nFolded);
    if (nFolded == 0) return any;
    any = true;
  }
}
