// Jump optimisation. A jump at p with operand o lands at p + 2 + o; every rule below moves that landing point
// to a place the program would reach anyway without doing anything observable on the way.
#include "compiler/zia_optimize.h"
#include "engine/zia_instr.h"
#include "engine/zia_opcodes.h"

namespace {

// Instructions followed from a marker in search of the next one; a longer path keeps the marker.
constexpr int64_t kMarkerLookahead = 16;

bool Fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
int64_t Operand(const ZIAUnit* code, int64_t p) { return static_cast<int16_t>(code[p + 1]); }

bool IsRetargetable(int64_t op) {
  return op == ZIA_OP_jump || op == ZIA_OP_jumpIfTrue || op == ZIA_OP_jumpIfFalse || op == ZIA_OP_caseTest ||
         op == ZIA_OP_forNext || op == ZIA_OP_forNextRange;
}

// An empty for loop over a range, as the statement compiler lays it out (markers only with debugging info):
//   makeRange n | p: forNextRange | setVar v | lineMarker/nop ... | q: jump -> p | t: drop
// becomes
//   makeRange n | p: rangeLast | forNextRange -> t | setVar v | jump -> p+1 | nop ... | t: drop
// rangeLast advances the range row to its last pass when that pass is known exactly and leaves it alone
// otherwise, so the loop that stays behind gives the loop variable exactly the value (or, for an empty range,
// the absence of a value) that the full loop gives. The new layout needs one unit more than the bare loop.
bool RewriteEmptyLoop(ZIAUnit* code, int64_t nUnits, int64_t prev, int64_t p) {
  if (prev < 0 || prev + 2 != p || code[prev] != ZIA_OP_makeRange) return false;
  if (p + 4 > nUnits || code[p + 2] != ZIA_OP_setVar) return false;
  const int64_t t = p + 2 + Operand(code, p);
  if (t < p + 7 || t >= nUnits || code[t] != ZIA_OP_drop) return false;
  int64_t q = p + 4;
  while (q < t - 2 && (code[q] == ZIA_OP_lineMarker || code[q] == ZIA_OP_nop)) q += ZIAGetInstrLength(code + q);
  if (q != t - 2 || code[q] != ZIA_OP_jump || q + 2 + Operand(code, q) != p) return false;
  const ZIAUnit slot = code[p + 3];
  code[p] = ZIA_OP_rangeLast;
  code[p + 1] = ZIA_OP_forNextRange;
  code[p + 2] = static_cast<ZIAUnit>(t - (p + 3));
  code[p + 3] = ZIA_OP_setVar;
  code[p + 4] = slot;
  code[p + 5] = ZIA_OP_jump;
  code[p + 6] = static_cast<ZIAUnit>(-6);
  for (int64_t k = p + 7; k < t; ++k) code[k] = ZIA_OP_nop;
  return true;
}

// True when the marker at t is followed by another marker before anything that could fail or read the frame's
// line: only no-ops, never-taken jumps and jumps lie between them, so a jump may skip the marker. A marker
// followed by code (a statement whose first word is an alignment no-op, a loop head reached by a backward
// jump) must run, or an error there names the line of an earlier statement.
bool MarkerIsOverwritten(const ZIAUnit* code, int64_t nUnits, int64_t t) {
  int64_t q = t + ZIAGetInstrLength(code + t);
  for (int64_t steps = 0; steps < kMarkerLookahead && q >= 0 && q < nUnits; ++steps) {
    switch (code[q]) {
      case ZIA_OP_lineMarker: return true;
      case ZIA_OP_nop: q += 1; break;
      case ZIA_OP_jumpNever: q += 2; break;
      case ZIA_OP_jump:
        if (q + 1 >= nUnits || Operand(code, q) == -2) return false;
        q += 2 + Operand(code, q);
        break;
      default: return false;
    }
  }
  return false;
}

// The first rule that applies to the jump at p; true when it wrote.
bool OptimizeOne(ZIAUnit* code, int64_t nUnits, int64_t prev, int64_t p, bool loopRewrite) {
  const int64_t op = code[p];
  const int64_t o = Operand(code, p);
  const int64_t t = p + 2 + o;
  if (t < 0 || t >= nUnits) return false;
  const int64_t target = code[t];
  int64_t newOperand = o;
  if (target == ZIA_OP_nop) {
    newOperand = o + 1;
  } else if (target == ZIA_OP_jump && t + 1 < nUnits && Operand(code, t) != -2) {
    newOperand = o + Operand(code, t) + 2;
  } else if (target == ZIA_OP_jumpNever) {
    newOperand = o + 2;
  } else if (target == ZIA_OP_lineMarker && MarkerIsOverwritten(code, nUnits, t)) {
    newOperand = o + 3;
  } else if (op == ZIA_OP_jump && target == ZIA_OP_returnFunction) {
    code[p] = ZIA_OP_returnFunction;
    code[p + 1] = ZIA_OP_nop;
    return true;
  } else if (loopRewrite && op == ZIA_OP_forNextRange) {
    return RewriteEmptyLoop(code, nUnits, prev, p);
  }
  const int64_t newTarget = p + 2 + newOperand;
  if (newOperand == o || !Fits16(newOperand) || newTarget < 0 || newTarget >= nUnits) return false;
  code[p + 1] = static_cast<ZIAUnit>(newOperand);
  return true;
}

}  // namespace

int64_t OptimizeJumps(ZIAUnit* code, int64_t nUnits, bool loopRewrite) {
  int64_t walks = 0;
  bool changed = true;
  while (changed && walks < ZIA_OPTIMIZE_MAX_WALKS) {
    changed = false;
    ++walks;
    int64_t prev = -1;
    for (int64_t p = 0; p < nUnits;) {
      if (IsRetargetable(code[p]) && p + 1 < nUnits && OptimizeOne(code, nUnits, prev, p, loopRewrite)) changed = true;
      prev = p;
      p += ZIAGetInstrLength(code + p);  // after a rewrite: the length of the new instruction at p
    }
  }
  return walks;
}
