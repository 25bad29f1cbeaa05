// The code check: a decoding pass that marks instruction starts and checks operands, a pass over the jumps,
// then the stack depths along every path from the entry (a work list; each instruction is entered once).
#include "engine/zia_code_check.h"
#include <algorithm>
#include "engine/zia_fntable.h"
#include "engine/zia_keys.h"

bool ZIACheckEmittedCode = false;

int64_t ZIAEffectCount(const ZIAUnit* instr, uint8_t rule) {
  const auto operand = [&](int k) { return int64_t(int16_t(instr[1 + k])); };
  switch (rule) {
    case ZIA_SC_OP0: return operand(0);
    case ZIA_SC_OP1: return operand(1);
    case ZIA_SC_OP0_PLUS1: return 1 + operand(0);
    case ZIA_SC_OUTS0:
    case ZIA_SC_OUTS1:
    case ZIA_SC_OUTS2: {
      const int64_t n = operand(rule - ZIA_SC_OUTS0);
      return n < 0 ? 1 : n;
    }
    case ZIA_SC_INDEXED:
    case ZIA_SC_INDEXED2: {
      // The subscripts of [n, colon mask] that are pushed: those that are not colons.
      const int64_t n = operand(0);
      const uint32_t mask = uint16_t(instr[2]);
      const uint32_t within = n >= 32 ? ~0u : n <= 0 ? 0u : (1u << n) - 1;
      return (rule == ZIA_SC_INDEXED ? 1 : 2) + n - __builtin_popcount(mask & within);
    }
    default: return rule;
  }
}

const ZIAInstrEffect* ZIAEffectRow(int64_t op) {
  if (op >= ZIA_OP_FIRST_EXTENSION) return &extensionEffect;
  return op >= 0 && op < ZIA_INSTR_COUNT && instrEffect[op].opcode == op ? &instrEffect[op] : nullptr;
}

bool ZIAPathDepthChange(const ZIAUnit* from, const ZIAUnit* to, int64_t maxSteps, int64_t* change) {
  int64_t d = 0;
  for (const ZIAUnit* at = from; maxSteps-- > 0;) {
    if (at == to) {
      *change = d;
      return true;
    }
    const ZIAInstrEffect* row = ZIAEffectRow(int16_t(at[0]));
    if (!row) return false;
    const int64_t length = ZIAGetInstrLength(at);
    const ZIAUnit* next = at + length;
    const ZIAUnit* target = at + 2 + int16_t(at[1]);  // jump operands count from the unit after them
    d += ZIAEffectCount(at, row->pushes) - ZIAEffectCount(at, row->takes);
    switch (row->flow) {
      case ZIA_FLOW_NEXT:
      case ZIA_FLOW_CATCH: at = next; break;
      case ZIA_FLOW_JUMP: at = target; break;
      case ZIA_FLOW_BRANCH:
      case ZIA_FLOW_LOOP:
      case ZIA_FLOW_KEEP:
        if (next != to && target == to) {
          *change = d + (row->flow == ZIA_FLOW_LOOP ? -1 : row->flow == ZIA_FLOW_KEEP ? 1 : 0);
          return true;
        }
        at = next;
        break;
      default: return false;
    }
  }
  return false;
}

namespace {

// Scratch entries per unit: the depth at an instruction start, or one of these.
constexpr int32_t kNotAStart = -2;
constexpr int32_t kUnreached = -1;
// Deeper stacks than this are no compiled code's.
constexpr int64_t kMaxDepth = 1 << 20;

struct Walk {
  ZIAContext* ctx;
  const ZIACodeSpan& span;
  const ZIAInstrEffect* effects;
  const char* refusal = nullptr;
  int64_t at = -1;  // the instruction being checked
  int64_t failedAt = -1;
  int32_t* depth = nullptr;  // per unit from the entry
  int32_t* work = nullptr;   // instruction starts waiting to be followed
  int64_t nWork = 0;

  bool Refuse(const char* what) {
    if (!refusal) refusal = what, failedAt = at;
    return false;
  }
  const ZIAInstrEffect& Row(int64_t op) const {
    return op >= ZIA_OP_FIRST_EXTENSION ? extensionEffect : effects[op];
  }
  int64_t Operand(int64_t pos, int k) const { return int16_t(span.code[pos + 1 + k]); }
  int64_t Operands(int64_t op) const {
    if (op >= ZIA_OP_FIRST_EXTENSION) return 2;
    return instrDescr[op].operandKind == ZIA_OPK_WORDS ? instrDescr[op].nOperands : 0;
  }

  int64_t Count(int64_t pos, uint8_t rule) const { return ZIAEffectCount(span.code + pos, rule); }

  // A built-in's input and output counts, where operands give them, among those its rows admit: the
  // built-in's routine reads as many inputs as its row allows for, whatever the check counted.
  bool BuiltinCountsSound(int64_t pos, int64_t op) {
    const ZIABuiltinCounts& b = builtinCounts[op];
    const ZIAInstrDescr& d = instrDescr[op];
    if (b.nRows == 0 || d.argCounts == ZIA_NOT_A_CALL || d.operandKind != ZIA_OPK_WORDS) return true;
    const auto within = [](int64_t n, int64_t low, int64_t high) {
      return n >= low && (high == ZIA_SPEC_UNBOUNDED || n <= high);
    };
    int k = 0;
    if ((d.argCounts >> 4) == ZIA_NARG_OPERAND && !within(Operand(pos, k++), b.inMin, b.inMax))
      return Refuse("an input count the built-in does not take");
    if ((d.argCounts & 15) == ZIA_NARG_OPERAND && Operand(pos, k) != -1 && !within(Operand(pos, k), b.outMin, b.outMax))
      return Refuse("an output count the built-in does not give");
    return true;
  }

  bool OperandSound(int64_t pos, int k, uint8_t role) {
    const int64_t v = Operand(pos, k);
    switch (role) {
      case ZIA_OPR_SLOT:
        return span.nSlots < 0 || (v >= 0 && v < span.nSlots) || Refuse("a variable slot outside the function");
      case ZIA_OPR_KEY: {
        const char* chars = nullptr;
        int64_t length = 0;
        return ZIA_GetKeyName(ctx, v, &chars, &length) == ZIA_OK || Refuse("a key that is not in the key pool");
      }
      case ZIA_OPR_COUNT: return v >= 0 || Refuse("a negative count");
      case ZIA_OPR_OUTS: return v >= -1 || Refuse("an output count below -1");
      case ZIA_OPR_LIBRARY:
        return (ZIAFnIndexValid(ctx, v) && ZIAFnIsLibrary(*ZIAFnEntry(ctx, v))) || Refuse("a library that is not one");
      case ZIA_OPR_FUNCTION:
        return v == ZIA_FN_NONE || v == ZIA_FN_INLINE || ZIAFnIndexValid(ctx, v) ||
               Refuse("a function index outside the table");
      default: return true;
    }
  }

  // The unit a jump or handler operand names, or -1 for a handler operand that names none.
  int64_t Target(int64_t pos, int64_t length, int k, uint8_t role) const {
    const int64_t v = Operand(pos, k);
    if (role == ZIA_OPR_JUMP) return pos + 2 + k + v;
    return v > 0 ? pos + length + v : -1;
  }
  bool IsStart(int64_t unit) const {
    return unit >= span.entry && unit < span.end && depth[unit - span.entry] != kNotAStart;
  }

  // The depth d reaches the instruction at unit: its first arrival, or the same depth as before.
  bool Arrive(int64_t unit, int64_t d) {
    if (!IsStart(unit)) return Refuse("a jump that lands inside an instruction or outside the code");
    if (d > kMaxDepth) return Refuse("a stack deeper than any compiled code's");
    int32_t& at = depth[unit - span.entry];
    if (at == kUnreached) {
      at = int32_t(d);
      work[nWork++] = int32_t(unit - span.entry);
      return true;
    }
    return at == d || Refuse("stack depths that differ where paths meet");
  }

  // Pass 1: every instruction decodes inside the span with operands in range; starts marked.
  bool Decode() {
    const int64_t n = span.end - span.entry;
    for (int64_t i = 0; i < n; ++i) depth[i] = kNotAStart;
    for (int64_t pos = span.entry; pos < span.end;) {
      at = pos;
      const int64_t op = int16_t(span.code[pos]);
      if (op < 0) return Refuse("an opcode that is not one");
      const int64_t length = ZIAGetInstrLength(span.code + pos);
      if (length > span.end - pos) return Refuse("an instruction that runs past the code's end");
      const ZIAInstrEffect& row = Row(op);
      if (op < ZIA_OP_FIRST_EXTENSION && row.opcode != op) return Refuse("an opcode without an effect row");
      if (!(row.within & span.kind)) return Refuse("an instruction that does not belong in this kind of code");
      for (int k = 0, nk = int(Operands(op)); k < nk && k < 3; ++k)
        if (!OperandSound(pos, k, row.roles[k])) return false;
      if (op < ZIA_OP_FIRST_EXTENSION && !BuiltinCountsSound(pos, op)) return false;
      depth[pos - span.entry] = kUnreached;
      pos += length;
    }
    return true;
  }

  // Pass 2: jumps and handlers land on instruction starts, reached or not.
  bool Jumps() {
    for (int64_t pos = span.entry; pos < span.end;) {
      at = pos;
      const int64_t op = int16_t(span.code[pos]);
      const int64_t length = ZIAGetInstrLength(span.code + pos);
      const ZIAInstrEffect& row = Row(op);
      for (int k = 0, nk = int(Operands(op)); k < nk && k < 3; ++k) {
        const uint8_t role = row.roles[k];
        if (role != ZIA_OPR_JUMP && role != ZIA_OPR_CATCH) continue;
        const int64_t target = Target(pos, length, k, role);
        if (target >= 0 && !IsStart(target))
          return Refuse("a jump that lands inside an instruction or outside the code");
      }
      pos += length;
    }
    return true;
  }

  // Pass 3: the depths along every path from the entry.
  bool Depths() {
    if (!Arrive(span.entry, 0)) return false;
    while (nWork > 0) {
      const int64_t pos = span.entry + work[--nWork];
      at = pos;
      const int64_t d = depth[pos - span.entry];
      const int64_t op = int16_t(span.code[pos]);
      const int64_t length = ZIAGetInstrLength(span.code + pos);
      const ZIAInstrEffect& row = Row(op);
      const int64_t takes = Count(pos, row.takes), pushes = Count(pos, row.pushes), reaches = Count(pos, row.reaches);
      // Counts read from operands the row does not mark as counts (so not held to >= 0 by the decoding).
      if (takes < 0 || pushes < 0 || reaches < 0)
        return Refuse("an effect row counting from an operand it does not check");
      if (takes > d || reaches > d) return Refuse("an instruction that takes values below its frame's");
      const int64_t after = d - takes + pushes, next = pos + length;
      const auto fallThrough = [&] {
        return next < span.end ? Arrive(next, after) : Refuse("a path that runs past the code's end");
      };
      switch (row.flow) {
        case ZIA_FLOW_NEXT:
          if (!fallThrough()) return false;
          break;
        case ZIA_FLOW_JUMP:
          if (!Arrive(Target(pos, length, 0, ZIA_OPR_JUMP), after)) return false;
          break;
        case ZIA_FLOW_BRANCH:
        case ZIA_FLOW_LOOP:
        case ZIA_FLOW_KEEP: {
          const int64_t jumped =
              row.flow == ZIA_FLOW_BRANCH ? after : row.flow == ZIA_FLOW_LOOP ? after - 1 : after + 1;
          if (!fallThrough() || !Arrive(Target(pos, length, 0, ZIA_OPR_JUMP), jumped)) return false;
          break;
        }
        case ZIA_FLOW_CATCH: {
          // The handler keeps values stacked before its try: no more than are there.
          if (!fallThrough()) return false;
          const int64_t handler = Target(pos, length, 0, ZIA_OPR_CATCH), kept = Operand(pos, 1);
          if (handler >= 0 && kept > after) return Refuse("a handler that keeps more values than are stacked");
          if (handler >= 0 && !Arrive(handler, kept)) return false;
          break;
        }
        default: break;
      }
    }
    return true;
  }
};

}  // namespace

bool ZIACodeHolds(ZIAContext* ctx, const ZIACodeSpan& span, const char** refusal, const ZIAInstrEffect* effects,
                  int64_t* failedAt) {
  Walk w{ctx, span, effects};
  const int64_t n = span.end - span.entry;
  w.depth = span.scratch;
  w.work = span.scratch + n;
  bool sound = n > 0 || w.Refuse("code without instructions");
  sound = sound && w.Decode() && w.Jumps() && w.Depths();
  if (refusal) *refusal = sound ? nullptr : w.refusal;
  if (failedAt) *failedAt = sound ? -1 : w.failedAt;
  return sound;
}

bool ZIAFunctionCodeHolds(ZIAContext* ctx, const ZIAUnit* code, int64_t nUnits, int32_t* scratch,
                          const char** refusal) {
  const char* ignored = nullptr;
  if (!refusal) refusal = &ignored;
  *refusal = "a function header";
  if (nUnits < ZIA_CODE_HEADER_UNITS) return false;
  const ZIACodeHeader h = ZIAReadCodeHeader(code);
  if (h.nInputs < 0 || h.nLocals < 0 || h.nOutputs < 0) return false;
  const int64_t entry = ZIACodeEntryUnits(h);
  if (entry >= nUnits) return false;
  // Each input is stored in its slot when the frame starts: a slot named twice would be stored twice and
  // its first value never released. The slots, sorted in the scratch room, must differ.
  int64_t nNamed = 0;
  for (int64_t i = 0; i < h.nInputs; ++i) {
    const int16_t slot = ZIACodeInputSlot(code, i);
    if (slot == ZIA_IGNORED_INPUT) continue;
    if (slot < 0 || slot >= h.nLocals) return false;
    scratch[nNamed++] = slot;
  }
  std::sort(scratch, scratch + nNamed);
  if (std::adjacent_find(scratch, scratch + nNamed) != scratch + nNamed) {
    *refusal = "two inputs in one slot";
    return false;
  }
  // A fragment (no names, locals or inputs: its outputs are the values it leaves) may end as expression code.
  const bool fragment = (h.flags & ZIA_CODE_NO_NAMES) && h.nLocals == 0 && h.nInputs == 0;
  const uint8_t kind = (h.flags & ZIA_CODE_DEFINITION) ? ZIA_CODE_COMMAND
                       : fragment                      ? ZIA_CODE_FUNCTION | ZIA_CODE_COMMAND
                                                       : ZIA_CODE_FUNCTION;
  return ZIACodeHolds(ctx, ZIACodeSpan{code, entry, nUnits, h.nLocals, scratch, kind}, refusal);
}
