// Statement compiler: control flow. Open blocks sit on a stack of ZIABlockRecord in the free descriptor stack.
// A forward jump whose target is not known yet is a member of a chain: its operand holds the signed distance
// to the previous member's operand (0 for the last one) until the chain is patched. Jump operands count from
// the unit after the operand (target = instruction + 2 + operand); setCatch offsets from the unit after its
// depth word (handler = instruction + 3 + offset).
#include "compiler/zia_stmt_internal.h"
#include "compiler/zia_expr.h"
#include "compiler/zia_library.h"
#include "compiler/zia_normalize.h"
#include "engine/zia_errors.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"

namespace {

constexpr int64_t kStatementKind = 3;

// Links and finished offsets share one operand unit and are read back as int16_t, so both must
// pass this test before they are stored.
bool Fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

ZIABlockRecord* BlockAt(ZIAStmtState& st, int64_t i) { return reinterpret_cast<ZIABlockRecord*>(st.blocks) + i; }
ZIABlockRecord* Top(ZIAStmtState& st) { return st.nBlocks > 0 ? BlockAt(st, st.nBlocks - 1) : nullptr; }

// The capacity check covers the whole record before nBlocks grows, so a refused push leaves the
// stack as it was. The spare word is not written.
int Push(ZIAStmtState& st, int64_t kind, int64_t line, int64_t pending, int64_t exitChain, int64_t continueChain) {
  if ((st.nBlocks + 1) * ZIA_BLOCK_RECORD_WORDS > st.descFreeWords)
    return ZIAStmtError(st, ZIA_ERR_TOO_MANY_NESTED_BLOCKS);
  ZIABlockRecord* b = BlockAt(st, st.nBlocks++);
  b->stmtKind = kStatementKind;
  b->blockKind = kind;
  b->blockLine = line;
  b->pending = pending;
  b->exitChain = exitChain;
  b->continueChain = continueChain;
  return ZIA_OK;
}

int TooLarge(ZIAStmtState& st) { return ZIAStmtError(st, ZIA_ERR_NESTED_BLOCKS_TOO_LARGE); }

// Emits {op, link} (or {setCatch, link, 0}) as the new head of `*chain`.
int EmitLinked(ZIAStmtState& st, int64_t op, int64_t* chain) {
  // The opcode takes the unit at codePos, so its operand is one further. With the chain head at 10
  // and a new jump at 20, operandPos is 21 and the link is 10 - 21 = -11. Two operands never share
  // a position, which leaves 0 free to mark the last member.
  const int64_t operandPos = st.codePos + 1;
  const int64_t link = *chain < 0 ? 0 : *chain - operandPos;
  if (!Fits16(link)) return TooLarge(st);
  const int rc = op == ZIA_OP_setCatch ? ZIAStmtEmit(st, {op, link, 0}) : ZIAStmtEmit(st, {op, link});
  // The head moves only after a successful emit; otherwise the chain would lead to an operand that
  // was not written.
  if (rc) return rc;
  *chain = operandPos;
  return ZIA_OK;
}

// Points every jump of the chain at `target`.
int PatchJumps(ZIAStmtState& st, int64_t head, int64_t target) {
  // An empty chain (-1) skips the loop, so callers may pass a head that was never set.
  for (int64_t p = head; p >= 0;) {
    // The link has to be read before the offset overwrites it in the same unit. The cast restores
    // the sign, since members link backwards.
    const int64_t link = static_cast<int16_t>(st.code[p]);
    // An operand at 21 belongs to the jump at 20; for target 40 the offset is 40 - 22 = 18, and 20
    // + 2 + 18 gives 40 again.
    const int64_t offset = target - (p + 1);
    if (!Fits16(offset)) return TooLarge(st);
    st.code[p] = static_cast<ZIAUnit>(offset);
    if (link == 0) break;
    p += link;
  }
  return ZIA_OK;
}

// Points every setCatch of the chain at the handler `target`, with `depth` stacked loop and switch values.
int PatchCatches(ZIAStmtState& st, int64_t head, int64_t target, int64_t depth) {
  for (int64_t p = head; p >= 0;) {
    const int64_t link = static_cast<int16_t>(st.code[p]);
    // The depth word lies between the operand and the base of the offset, hence p + 2. For a
    // setCatch at 10 the operand is at 11, and handler 30 gives 30 - 13 = 17.
    const int64_t offset = target - (p + 2);
    if (!Fits16(offset)) return TooLarge(st);
    st.code[p] = static_cast<ZIAUnit>(offset);
    // EmitLinked left this word 0 because the depth is only worked out when the handler's position
    // is known.
    st.code[p + 1] = static_cast<ZIAUnit>(depth);
    if (link == 0) break;
    p += link;
  }
  return ZIA_OK;
}

// exitChain doubles as the state flag: Catch stores a code position there, which is never
// negative, and from then on the block no longer counts as a handler.
bool InTryPart(const ZIABlockRecord* b) { return b->blockKind == ZIA_BK_TRY && b->exitChain == -1; }

// The nearest try below block `index` that is still in its try part, or null.
ZIABlockRecord* EnclosingTry(ZIAStmtState& st, int64_t index) {
  // The search runs from the inside out and skips a try already in its catch part, because errors
  // there belong to a try further out.
  for (int64_t i = index - 1; i >= 0; --i) {
    if (InTryPart(BlockAt(st, i))) return BlockAt(st, i);
  }
  return nullptr;
}

// Values kept on the stack by the blocks below block `index`.
int64_t StackedValues(ZIAStmtState& st, int64_t index) {
  // A switch keeps its value, and a for or parfor its range or array, until End emits the drop. A
  // try inside a for inside a switch therefore gets depth 2. Block `index` itself is not counted.
  int64_t n = 0;
  for (int64_t i = 0; i < index; ++i) {
    const int64_t k = BlockAt(st, i)->blockKind;
    n += (k == ZIA_BK_SWITCH || k == ZIA_BK_FOR || k == ZIA_BK_PARFOR) ? 1 : 0;
  }
  return n;
}

// setCatch re-installing the handler of `outer` (linked into its chain), or removing the handler.
int Reinstall(ZIAStmtState& st, ZIABlockRecord* outer) {
  // Joining the outer chain means the later patch of that try also fills in this instruction, so
  // its handler position need not be known yet.
  if (outer) return EmitLinked(st, ZIA_OP_setCatch, &outer->pending);
  return ZIAStmtEmit(st, {ZIA_OP_setCatch, 0, 0});
}

int LineMarker(ZIAStmtState& st, int64_t line) {
  // A marker takes three units and is optional: when room is this short it is left out without an
  // error.
  if (!st.ctx->debuggingInfo || st.codeCap - st.codePos <= 3) return ZIA_OK;
  return ZIAStmtEmit(st, {ZIA_OP_lineMarker, st.fnIndex, line});
}

// The record's expression for exactly one value; 194 names the statement's keyword.
int OneValue(ZIAStmtState& st, ZIAStatementRecord* r, const char* keyword, int flags) {
  int64_t pos = 0, produced = -1;
  int rc = ZIAStmtExpr(st, ZIARecordExpr(r), &pos, r->exprLength, 1, flags, &produced, nullptr);
  // The count error is dropped when the number of values is known, so that the check below can
  // report it again with the statement's keyword.
  if (rc == ZIA_ERR_INCORRECT_NARGOUT && produced >= 0) rc = ZIA_OK;
  if (rc) return rc;
  if (produced != 1) return ZIASetFormattedErrorMessage(st.ctx, ZIA_ERR_INCORRECT_NARGOUT, -1, 0, produced, keyword);
  return ZIA_OK;
}

// A condition and its conditional jump; constant conditions fold at optimisation level 1 or more. `operand`
// is the jump's operand value, and its position is given.
int Condition(ZIAStmtState& st, ZIAStatementRecord* r, const char* keyword, int64_t target, int64_t* operandPos) {
  const int64_t start = st.codePos;
  if (int rc = OneValue(st, r, keyword, 0)) return rc;
  int64_t op = ZIA_OP_jumpIfFalse;
  if (st.ctx->optimizationLevel >= 1) {
    const int64_t n = st.codePos - start;
    // The folding tests compare the full length of the emitted code, because a longer expression
    // may begin with the same unit as a constant.
    const ZIAUnit* c = st.code + start;
    if ((n == 1 && c[0] == ZIA_OP_pushZero) || (n == 2 && c[0] == ZIA_OP_false && c[1] == 0)) op = ZIA_OP_jump;
    // An always true condition still emits an instruction with an operand, so callers can chain
    // and patch it like a real conditional jump.
    if ((n == 1 && c[0] == ZIA_OP_pushOne) || (n == 2 && c[0] == ZIA_OP_true && c[1] == 0)) op = ZIA_OP_jumpNever;
    // Moving codePos back discards the constant, which a jump without a test would otherwise leave
    // on the stack.
    if (op != ZIA_OP_jumpIfFalse) st.codePos = start;
  }
  *operandPos = st.codePos + 1;
  // A negative target means not known yet; the 0 stored then also makes the operand a valid chain
  // of one member. For "until" the target is known: loop start 10 and a jump at 30 give 10 - 32 =
  // -22.
  const int64_t operand = target < 0 ? 0 : target - (st.codePos + 2);
  if (!Fits16(operand)) return TooLarge(st);
  return ZIAStmtEmit(st, {op, operand});
}

// The variable of a for or catch record: the whole target text must be one name (or "~" where allowed).
int TargetVariable(ZIAStmtState& st, ZIAStatementRecord* r, bool allowTilde, int code, int64_t* slot) {
  int64_t p = 0, count = st.nNames;
  const int rc = ParseVar(ZIARecordTargets(r), r->targetLength, &p, st.names, &count, 0, false, allowTilde, slot,
                          nullptr, st.ctx, &st.nameIndex);
  // Text left over after the name is an error too, and either failure is reported under the
  // caller's code.
  if (rc || p != r->targetLength) return ZIAStmtError(st, code);
  return ZIA_OK;
}

// Walks outwards to the nearest loop, emitting what the jump would otherwise skip: a drop for each
// switch left on the way, and a handler change if a try part is left. The loop's own value stays,
// since the step still needs it after continue and End's drop removes it after break.
int BreakOrContinue(ZIAStmtState& st, bool isBreak) {
  bool crossedTry = false;
  int64_t loop = -1;
  for (int64_t i = st.nBlocks - 1; i >= 0 && loop < 0; --i) {
    ZIABlockRecord* b = BlockAt(st, i);
    switch (b->blockKind) {
      case ZIA_BK_SWITCH:
        if (int rc = ZIAStmtEmit(st, {ZIA_OP_drop})) return rc;
        break;
      case ZIA_BK_TRY:
        crossedTry = crossedTry || b->exitChain == -1;
        break;
      // spmd stops the search as well, so a break inside it is refused and cannot reach a loop
      // around it.
      case ZIA_BK_WHILE: case ZIA_BK_FOR: case ZIA_BK_PARFOR: case ZIA_BK_REPEAT: case ZIA_BK_SPMD:
        loop = i;
        break;
      default:
        break;
    }
  }
  if (loop < 0) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_BREAK);
  ZIABlockRecord* b = BlockAt(st, loop);
  if (b->blockKind == ZIA_BK_PARFOR || b->blockKind == ZIA_BK_SPMD)
    return ZIAStmtError(st, ZIA_ERR_ILLEGAL_PAR_BREAK);
  // The jump bypasses the setCatch at the end of the try, so the handler in force outside the loop
  // must be restored first.
  if (crossedTry) {
    if (int rc = Reinstall(st, EnclosingTry(st, loop))) return rc;
  }
  int rc;
  if (isBreak) {
    rc = EmitLinked(st, ZIA_OP_jump, &b->exitChain);
  } else if (b->blockKind == ZIA_BK_REPEAT) {
    // The condition of a repeat loop comes after its body, so continue is a forward jump that
    // waits for "until".
    rc = EmitLinked(st, ZIA_OP_jump, &b->continueChain);
  } else {
    // The other loops are re-entered at a known earlier position: the condition of a while, the
    // step of a for.
    const int64_t operand = b->pending - (st.codePos + 2);
    if (!Fits16(operand)) return TooLarge(st);
    rc = ZIAStmtEmit(st, {ZIA_OP_jump, operand});
  }
  if (rc) return rc;
  return ZIAStmtListen(st, ':', st.errorLine, 0, isBreak ? "break" : "continue", -1);
}

int Catch(ZIAStmtState& st, ZIAStatementRecord* r) {
  ZIABlockRecord* t = Top(st);
  // A second catch in the same block fails here, because the first one set exitChain.
  if (!t || !InTryPart(t)) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_CATCH);
  const int64_t index = st.nBlocks - 1;
  ZIABlockRecord* outer = EnclosingTry(st, index);
  int rc;
  // This is the normal end of the try part: the outer handler comes back before the jump over the
  // catch part.
  if ((rc = Reinstall(st, outer))) return rc;
  int64_t over = -1;
  if ((rc = EmitLinked(st, ZIA_OP_jump, &over))) return rc;
  // The current position is now the first unit after that jump, which is where the handler begins.
  if ((rc = PatchCatches(st, t->pending, st.codePos, StackedValues(st, index)))) return rc;
  t->exitChain = over;  // now in its catch part
  // An error arrives here without running the setCatch emitted above, so the handler path needs
  // its own.
  if ((rc = Reinstall(st, outer))) return rc;
  if (r->targetCount == 0) return ZIA_OK;
  int64_t slot = -1;
  if ((rc = TargetVariable(st, r, true, ZIA_ERR_BAD_CATCH_VAR, &slot))) return rc;
  if (slot < 0) return ZIA_OK;
  return ZIAStmtEmit(st, {ZIA_OP_pushCaughtError, ZIA_OP_setVar, slot});
}

int End(ZIAStmtState& st) {
  ZIABlockRecord* b = Top(st);
  // A repeat block is closed by "until" alone.
  if (!b || b->blockKind == ZIA_BK_REPEAT) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_END);
  const int64_t index = st.nBlocks - 1;
  int rc = ZIA_OK;
  switch (b->blockKind) {
    case ZIA_BK_IF:
      // pending is still set when there was no else: the last false condition then goes to the end
      // of the block.
      if (b->pending >= 0 && (rc = PatchJumps(st, b->pending, st.codePos))) return rc;
      rc = PatchJumps(st, b->exitChain, st.codePos);
      break;
    case ZIA_BK_SWITCH:
      if ((rc = PatchJumps(st, b->exitChain, st.codePos))) return rc;
      // Without "otherwise" the last failed case test is still open. It is patched to the drop
      // like the exits, so the switch value is removed on each path.
      if (b->pending >= 0 && (rc = PatchJumps(st, b->pending, st.codePos))) return rc;
      rc = ZIAStmtEmit(st, {ZIA_OP_drop});
      break;
    case ZIA_BK_WHILE:
    case ZIA_BK_FOR:
    case ZIA_BK_PARFOR: {
      const int64_t operand = b->pending - (st.codePos + 2);
      if (!Fits16(operand)) return TooLarge(st);
      if ((rc = ZIAStmtEmit(st, {ZIA_OP_jump, operand}))) return rc;
      // Exits are patched after the backward jump has been emitted, so that they land behind it;
      // patched earlier, they would run into it and loop again.
      if ((rc = PatchJumps(st, b->exitChain, st.codePos))) return rc;
      if (b->blockKind != ZIA_BK_WHILE) rc = ZIAStmtEmit(st, {ZIA_OP_drop});
      break;
    }
    case ZIA_BK_TRY:
      if (b->exitChain >= 0) {
        rc = PatchJumps(st, b->exitChain, st.codePos);
      } else {
        // No catch part: an error continues after the block.
        if ((rc = PatchCatches(st, b->pending, st.codePos, StackedValues(st, index)))) return rc;
        // This setCatch sits at the handler position just patched, so both the normal path and the
        // error path run it.
        rc = Reinstall(st, EnclosingTry(st, index));
      }
      break;
    default:  // spmd
      break;
  }
  if (rc) return rc;
  --st.nBlocks;
  return ZIA_OK;
}

// "global" and "persistent": each name is declared and gets its shared-variable entry in the function table.
int SharedVariables(ZIAStmtState& st, ZIAStatementRecord* r, bool persistent) {
  const char* t = ZIARecordTargets(r);
  const int64_t end = r->targetLength;
  // The owner separates persistent variables of the same name in different functions, while
  // globals of one name share the entry with owner -1.
  const int64_t owner = persistent ? st.fnIndex : -1;
  for (int64_t p = 0; p < end;) {
    const int64_t nameStart = p;
    int64_t slot = -1, count = st.nNames;
    int rc = ParseVar(t, end, &p, st.names, &count, 0, false, false, &slot, nullptr, st.ctx, &st.nameIndex);
    if (rc) return rc;
    int64_t key = 0;
    if ((rc = ZIA_AddKey(st.ctx, t + nameStart, p - nameStart, ZIA_NAME_MAX, &key))) return rc;
    ZIAStmtClampToKeys(st);
    if ((rc = ZIAStmtEmit(st, {ZIA_OP_declareGlobal, slot, persistent ? 1 : 0}))) return rc;
    bool found = false;
    // An existing entry with the same key and owner is reused, so declaring a name again adds no
    // second one.
    for (int64_t i = 0; i < st.ctx->fnTableUsed && !found; ++i) {
      const ZIAFunctionEntry& e = *ZIAFnEntry(st.ctx, i);
      found = ZIAFnIsSharedVar(e) && e.attributes == key && e.qualifier == owner;
    }
    if (!found) {
      const ZIAFunctionEntry entry{ZIA_FN_KIND_SHARED_VAR, key, -1, owner};
      if ((rc = ZIAAppendFunctionEntry(st.ctx, entry, false, nullptr))) return ZIAStmtError(st, rc);
    }
    if (p < end && t[p] == ',') ++p;
  }
  return ZIA_OK;
}

}  // namespace

int ZIACompileControl(ZIAStmtState& st, ZIAStatementRecord* r) {
  const int64_t line = r->statementLine;
  ZIABlockRecord* top = Top(st);
  int64_t operandPos = -1;
  int rc;
  switch (r->statementKind) {
    case ZIA_ST_IF:
      if ((rc = Condition(st, r, "if", -1, &operandPos))) return rc;
      return Push(st, ZIA_BK_IF, line, operandPos, -1, 0);

    case ZIA_ST_ELSEIF:
    case ZIA_ST_ELSE:
      // pending is -1 after an else, which rejects a further else or elseif in the same block.
      if (!top || top->blockKind != ZIA_BK_IF || top->pending < 0) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_ELSE);
      // The finished branch's exit jump must come before the patch: the false condition then lands
      // behind it, at the next branch, and not on the exit jump itself.
      if ((rc = EmitLinked(st, ZIA_OP_jump, &top->exitChain))) return rc;
      if ((rc = PatchJumps(st, top->pending, st.codePos))) return rc;
      top->pending = -1;
      if (r->statementKind == ZIA_ST_ELSE) return ZIA_OK;
      if ((rc = LineMarker(st, line))) return rc;
      if ((rc = Condition(st, r, "elseif", -1, &operandPos))) return rc;
      top->pending = operandPos;
      return ZIA_OK;

    case ZIA_ST_SWITCH:
      if ((rc = OneValue(st, r, "switch", 0))) return rc;
      // This jump carries control past the exit jump that the first case emits ahead of its test.
      // It is held in pending like a failed case test.
      operandPos = st.codePos + 1;
      if ((rc = ZIAStmtEmit(st, {ZIA_OP_jump, 0}))) return rc;
      return Push(st, ZIA_BK_SWITCH, line, operandPos, -1, 0);

    case ZIA_ST_CASE:
    case ZIA_ST_OTHERWISE:
      if (!top || top->blockKind != ZIA_BK_SWITCH) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_CASE);
      if ((rc = EmitLinked(st, ZIA_OP_jump, &top->exitChain))) return rc;
      if (top->pending >= 0 && (rc = PatchJumps(st, top->pending, st.codePos))) return rc;
      top->pending = -1;
      if (r->statementKind == ZIA_ST_OTHERWISE) return ZIA_OK;
      if ((rc = LineMarker(st, line))) return rc;
      if ((rc = OneValue(st, r, "case", 0))) return rc;
      top->pending = st.codePos + 1;
      // The operand stays open until the next case, otherwise or end patches it, so a value that
      // does not match moves on to there.
      return ZIAStmtEmit(st, {ZIA_OP_caseTest, 0});

    case ZIA_ST_WHILE: {
      // The loop start is recorded before the line marker, so the marker and the condition run
      // again on each pass.
      if ((rc = Push(st, ZIA_BK_WHILE, line, st.codePos, -1, 0))) return rc;
      ZIABlockRecord* b = Top(st);
      if ((rc = LineMarker(st, line))) return rc;
      if ((rc = Condition(st, r, "while", -1, &operandPos))) return rc;
      // The condition's jump is the first member of the exit chain; later breaks link to it.
      b->exitChain = operandPos;
      return ZIA_OK;
    }

    case ZIA_ST_FOR:
    case ZIA_ST_PARFOR: {
      if ((rc = OneValue(st, r, "for", ZIA_EXPR_FOR_RANGE))) return rc;
      const int64_t kind = r->statementKind == ZIA_ST_FOR ? ZIA_BK_FOR : ZIA_BK_PARFOR;
      // The range or array is evaluated ahead of the recorded position, so it is computed once and
      // only the step repeats.
      if ((rc = Push(st, kind, line, st.codePos, -1, 0))) return rc;
      const bool range = st.codePos >= 2 && st.code[st.codePos - 2] == ZIA_OP_makeRange;
      // The step's own operand starts the exit chain, so running out of values and break leave at
      // the same place, End's drop.
      Top(st)->exitChain = st.codePos + 1;
      if ((rc = ZIAStmtEmit(st, {range ? ZIA_OP_forNextRange : ZIA_OP_forNext, 0}))) return rc;
      int64_t slot = -1;
      if ((rc = TargetVariable(st, r, false, ZIA_ERR_BAD_FOR_VAR, &slot))) return rc;
      if ((rc = ZIAStmtEmit(st, {ZIA_OP_setVar, slot}))) return rc;
      if ((rc = ZIAStmtListen(st, 'V', line, slot, ZIARecordTargets(r), r->targetLength))) return rc;
      return ZIAStmtListen(st, ':', line, 0, range ? "for-range" : "for-array", -1);
    }

    case ZIA_ST_REPEAT:
      // Unlike in the other loops, continueChain must start at -1 here, as it is used as a real
      // chain.
      return Push(st, ZIA_BK_REPEAT, line, st.codePos, -1, -1);

    case ZIA_ST_UNTIL:
      if (!top || top->blockKind != ZIA_BK_REPEAT) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_UNTIL);
      // continue lands on the condition, while the breaks are patched below, after its jump.
      if ((rc = PatchJumps(st, top->continueChain, st.codePos))) return rc;
      if ((rc = Condition(st, r, "until", top->pending, &operandPos))) return rc;
      if ((rc = PatchJumps(st, top->exitChain, st.codePos))) return rc;
      --st.nBlocks;
      return ZIA_OK;

    case ZIA_ST_END: return End(st);
    case ZIA_ST_BREAK: return BreakOrContinue(st, true);
    case ZIA_ST_CONTINUE: return BreakOrContinue(st, false);
    // No code is emitted for the block; the record lets "end" match it and stops break and
    // continue.
    case ZIA_ST_SPMD: return Push(st, ZIA_BK_SPMD, line, -1, -1, -1);
    case ZIA_ST_RETURN: return ZIAStmtEmit(st, {st.functionMode ? ZIA_OP_returnFunction : ZIA_OP_endCode});

    case ZIA_ST_TRY:
      operandPos = st.codePos + 1;
      if ((rc = ZIAStmtEmit(st, {ZIA_OP_setCatch, 0, 0}))) return rc;
      return Push(st, ZIA_BK_TRY, line, operandPos, -1, 0);

    case ZIA_ST_CATCH: return Catch(st, r);
    case ZIA_ST_GLOBAL: return SharedVariables(st, r, false);
    case ZIA_ST_PERSISTENT: return SharedVariables(st, r, true);
    default: return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_STATEMENT);
  }
}

int ZIACheckBlocksClosed(ZIAStmtState& st) {
  // With several blocks open, the innermost is the one reported, at the line where it starts.
  const ZIABlockRecord* b = Top(st);
  if (!b) return ZIA_OK;
  const char* name = "";
  switch (b->blockKind) {
    case ZIA_BK_IF: name = "if"; break;
    case ZIA_BK_SWITCH: name = "switch"; break;
    case ZIA_BK_WHILE: name = "while"; break;
    case ZIA_BK_FOR: name = "for"; break;
    case ZIA_BK_PARFOR: name = "parfor"; break;
    case ZIA_BK_TRY: name = "try"; break;
    default: break;
  }
  st.errorLine = b->blockLine;
  return ZIASetFormattedErrorMessage(st.ctx, ZIA_ERR_UNBOUNDED_CONSTRUCT, -1, 0, 0, name);
}
