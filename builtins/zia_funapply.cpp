// Function application: deal.
#include "builtins/zia_funapply.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_value.h"

int MS_deal(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nOut == -1) {
    if (nIn == 0) return ZIA_PushVoid(ctx);
    nOut = 1;
  }
  if (nIn == 1) {
    if (nOut == 0) return ZIA_RemoveObjects(ctx, 0, 1);
    // Room for all the copies first, so that a failure leaves the input alone.
    const int64_t copies = nOut - 1;
    const int64_t words = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
    if (copies > 0 && words > 0 && copies > (ctx->dataCapacity - ctx->dataUsed) / words) return ZIA_ERR_DATA_OVERFLOW;
    if (copies > (ctx->descCapacity - ctx->descUsed) / ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
    for (int64_t i = 0; i < copies; ++i)
      if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
    return ZIA_OK;
  }
  if (nOut > nIn) return ZIA_ERR_TOO_MANY_OUTPUTS;
  ZIA_RemoveObjects(ctx, 0, nIn - nOut);
  return ZIA_SwapObjects(ctx, nOut);  // the first input deepest becomes the first output on top
}

namespace {
using Args = const int64_t*;
int ZIARtDeal(ZIAContext* c, Args a) { return MS_deal(c, a[0], a[1]); }
}  // namespace

void ZIABindFunctionApplicationRoutines() { ZIA_BindBuiltinRoutine(ZIA_RT_MS_deal, ZIARtDeal); }
