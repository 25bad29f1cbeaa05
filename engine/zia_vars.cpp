// Local-variable instructions: getVar, isdefined, clearVar, setVar, incVar/decVar.
#include "engine/zia_vars.h"
#include "engine/zia_stored.h"
#include "engine/zia_frame.h"

int ZIAUnshareHolder(ZIAContext* ctx, int64_t* holder) {
  const int64_t index = *holder;
  if (index <= 0 || !ZIABlockShared(ZIAVarMem(ctx) + index)) return ZIA_OK;
  ZIACloseStoreGapOf(ctx, index);
  int64_t copy = 0;
  const int64_t* block = ZIAVarMem(ctx) + index;
  if (int code = ZIAStoreValueBlock(ctx, block, ZIAElemPayload(block), &copy)) return code;
  --ZIAVarMem(ctx)[index + ZIA_SHARE_COUNT_WORD];
  *holder = copy;
  return ZIA_OK;
}

int MS_getvar(ZIAContext* ctx, int64_t slot) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s) return ZIA_ERR_ILLEGAL;
  const int64_t index = ZIASlotValueIndex(ctx, s);
  if (index < 0) return ZIA_ERR_UNDEF_VAR;  // names the variable
  const int64_t* block = ZIAVarMem(ctx) + index;
  const int64_t nWords = ZIAObjPayloadWords(block);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, nWords)) return ZIAVariableRoomError(code);
  int64_t* payload = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIAObjFlags(block), nWords, ZIAObjKindWord(block), &payload);
  }
  if (nWords > 0) std::memcpy(payload, ZIAElemPayload(block), size_t(ZIAWordsToBytes(nWords)));
  return ZIA_OK;
}

int MS_isdefined(ZIAContext* ctx, int64_t slot) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s) return ZIA_ERR_ILLEGAL;
  return ZIA_PushBoolean(ctx, ZIASlotValueIndex(ctx, s) > 0);
}

int MS_clear(ZIAContext* ctx, int64_t slot) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s || *s <= 0) return ZIA_OK;
  int64_t* holder = ZIALinkedHolder(ctx, s);
  if (holder && holder != s) {  // a global link: the shared value goes for every function sharing it
    ZIAReleaseValueBlock(ctx, *holder);
    *holder = -1;
  }
  ZIAReleaseValueBlock(ctx, *s);
  *s = -1;
  return ZIA_OK;
}

int MS_setvar(ZIAContext* ctx, int64_t slot) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsVoid(desc)) return ZIA_RemoveObjects(ctx, 0, 1);
  const int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == ZIA_COLL_SEQUENCE) {
    // Exactly one value: it is stored from inside the sequence.
    const int64_t* end = payload + ZIAObjPayloadWords(desc);
    if (payload == end || ZIAElemNext(payload) != end) return ZIA_ERR_FREE_LIST_ASGN;
    desc = payload;
    payload = ZIAElemPayload(payload);
  }
  int64_t* s = ZIAVarSlot(ctx, slot);
  // A reference is a step of an assignment chain, never a variable's value: a slot holding one would be read
  // as a global link.
  if (!s || ZIAObjIsVarRef(desc)) return ZIA_ERR_ILLEGAL;
  int64_t* holder = *s > 0 ? ZIALinkedHolder(ctx, s) : s;
  if (!holder) return ZIA_ERR_ILLEGAL;
  const int64_t nWords = ZIAObjPayloadWords(desc);
  int64_t* mem = ZIAVarMem(ctx);
  if (ZIABlockTakesValue(mem, *holder, nWords)) {
    int64_t* block = mem + *holder;
    ZIALayoutMayChange(ctx, *holder);  // a new value over the old one's words
    ZIASetObj(block, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));
    ZIASetElemKeyId(block, 0);
    ZIAMoveOffDataStack(ctx, ZIAElemPayload(block), payload, ZIAWordsToBytes(nWords));
  } else {
    // The new block is taken before the old one is given up, so that a full heap changes nothing; a shared
    // old block stays with its other holders.
    int64_t index = 0;
    if (int code = ZIANewValueBlock(ctx, desc, &index)) return code;
    ZIAMoveOffDataStack(ctx, ZIAElemPayload(ZIAVarMem(ctx) + index), payload, ZIAWordsToBytes(nWords));
    ZIAReleaseValueBlock(ctx, *holder);
    *holder = index;
  }
  ctx->dataUsed -= ZIAObjPayloadWords(ZIADescAt(ctx, 0));
  ctx->descUsed -= ZIA_DESC_WORDS;
  return ZIA_OK;
}

int MS_incvar(ZIAContext* ctx, int64_t slot, double amount) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  if (!s) return ZIA_ERR_ILLEGAL;
  const int64_t index = ZIASlotValueIndex(ctx, s);
  if (index < 0) return ZIA_ERR_UNDEF_VAR;
  if (!ZIAObjIsPlainMatrix(ZIAVarMem(ctx) + index)) return ZIA_ERR_WRONG_VAR_TYPE;
  int64_t* holder = ZIALinkedHolder(ctx, s);
  if (int code = ZIAUnshareHolder(ctx, holder)) return code;
  int64_t* block = ZIAVarMem(ctx) + *holder;
  int64_t* re = ZIAElemPayload(block);
  for (int64_t i = 0, n = ZIAMatrixCount(block); i < n; ++i) ZIAStoreDouble(re + i, ZIALoadDouble(re + i) + amount);
  return ZIA_OK;
}
