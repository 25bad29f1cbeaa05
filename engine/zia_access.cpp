// Access chains and extraction instructions.
#include "engine/zia_access.h"

int MS_pushvarref(ZIAContext* ctx, int64_t slot, int64_t assign) {
  if (ZIA_DESC_WORDS > ctx->descCapacity - ctx->descUsed) return ZIA_ERR_STACK_OVERFLOW_VAR;
  if (ZIA_VARREF_WORDS > ctx->dataCapacity - ctx->dataUsed) return ZIA_ERR_DATA_OVERFLOW_VAR;
  int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s) return ZIA_ERR_ILLEGAL;
  int64_t* holder = *s > 0 ? ZIALinkedHolder(ctx, s) : s;
  int64_t placeholder = 0;
  if (*holder <= 0) {
    if (!assign) return ZIA_ERR_UNDEF_VAR;
    int64_t index = 0;
    if (int code = ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS, true, &index)) return code;
    int64_t* block = ZIAVarMem(ctx) + index;
    ZIASetObj(block, ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST);
    ZIASetElemKeyId(block, 0);
    *holder = index;
    placeholder = 1;
  }
  const ZIAVarRef ref{assign ? 1 : 0, ZIA_REF_KIND_VAR, ZIAHolderOffset(ctx, holder), *holder, 0, placeholder, slot};
  int64_t* payload = nullptr;
  ZIAReserveObject(ctx, ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0, &payload);
  ZIAStoreVarRef(payload, ref);
  return ZIA_OK;
}
