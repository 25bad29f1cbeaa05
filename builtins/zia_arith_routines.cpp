// Adapters through which the interpreter calls the arithmetic, comparison and boolean built-ins: the
// dispatch hands over its resolved arguments (here only the selector, as the first argument).
#include "builtins/zia_arith.h"
#include "engine/zia_builtin_dispatch.h"

namespace {

// Narrows the first 64-bit argument word to the int selector that the built-ins take and hands
// their return code back unchanged. Operands do not travel through args: the built-ins find them
// on the context's stack. The adapters share the one signature the binding table holds, so the
// unary ones accept the argument words and ignore them.
int ZIARoutineScalarop(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_scalarop(ctx, int(args[0]));
}
int ZIARoutineUplus(ZIAContext* ctx, const int64_t*) { return MS_uplus(ctx); }
int ZIARoutineNeg(ZIAContext* ctx, const int64_t*) { return MS_neg(ctx); }
int ZIARoutineConj(ZIAContext* ctx, const int64_t*) { return MS_conj(ctx); }
int ZIARoutineRelop(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_relop(ctx, int(args[0]));
}
int ZIARoutineBoolop(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_boolop(ctx, int(args[0]));
}
int ZIARoutineLogical(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_logical(ctx, int(args[0]));
}
int ZIARoutineSame(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_same(ctx, int(args[0]));
}

}  // namespace

void ZIABindArithmeticRoutines() {
  // Static storage keeps the rows valid after the return, whether the binder copies them or keeps
  // a pointer. The adapters are local to this file, so they are reached through these rows.
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_scalarop, ZIARoutineScalarop},
      {ZIA_RT_MS_uplus, ZIARoutineUplus},
      {ZIA_RT_MS_neg, ZIARoutineNeg},
      {ZIA_RT_MS_conj, ZIARoutineConj},
      {ZIA_RT_MS_relop, ZIARoutineRelop},
      {ZIA_RT_MS_boolop, ZIARoutineBoolop},
      {ZIA_RT_MS_logical, ZIARoutineLogical},
      {ZIA_RT_MS_same, ZIARoutineSame},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
