// Global and persistent declarations, the clear command and the variables built-in.
#include "engine/zia_globals.h"

#include <cstring>

#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_keys.h"
#include "engine/zia_services.h"
#include "engine/zia_stored.h"
#include "engine/zia_string.h"

namespace {

constexpr int64_t ZIA_LINK_PAYLOAD_WORDS = ZIA_VARREF_WORDS;
constexpr int64_t ZIA_LINK_BLOCK_WORDS = ZIA_ELEMENT_HEADER_WORDS + ZIA_LINK_PAYLOAD_WORDS;
static_assert(ZIA_LINK_BLOCK_WORDS == 11);

// Length of a 32-byte table name: the bytes before its first NUL.
int64_t ZIANameLength(const char* name) {
  int64_t n = 0;
  while (n < ZIA_VAR_NAME_BYTES && name[n] != 0) ++n;
  return n;
}

// The frame whose variables are in scope: the innermost frame with variables, looking through frames of
// code that is no function only; null when there is none or a function without variables is running.
int64_t* ZIAScopeFrame(ZIAContext* ctx) {
  const int64_t position = ZIAScopeFramePosition(ctx);
  return position >= 0 ? ZIAFrameAt(ctx, position) : nullptr;
}

// True while the code of a user function or an inline function runs (possibly through eval code).
bool ZIAFunctionRunning(ZIAContext* ctx) {
  for (int64_t position = ctx->currentFrame; position >= 0;) {
    const int64_t* frame = ZIAFrameAt(ctx, position);
    if (frame[ZIA_FR_FUNCTION] != ZIA_FN_NONE) return true;
    position = ZIAPreviousFrame(frame, position);
  }
  return false;
}

}  // namespace

int64_t ZIAGetLocalVar(ZIAContext* ctx, const char** outTable, int64_t* outCount) {
  ZIACloseStoreGap();  // the caller reaches the variables by name
  const int64_t* frame = ZIAScopeFrame(ctx);
  const char* table = frame ? ZIAGetName(ctx, 0) : nullptr;
  const int64_t count = table ? frame[ZIA_FR_NVARS] : 0;
  if (outTable) *outTable = table;
  if (outCount) *outCount = count;
  return count;
}

int MS_global(ZIAContext* ctx, int64_t slot, int64_t owner) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  const char* name = s ? ZIAGetName(ctx, slot) : nullptr;
  if (!name) return ZIA_ERR_ILLEGAL;  // no such slot, or its frame keeps no names
  // A name that was never interned has no entry: looking it up must not add a key.
  const int64_t key = ZIA_FindKey(ctx, name, ZIANameLength(name));
  int64_t entry = -1;
  for (int64_t i = 0; key != 0 && i < ctx->fnTableUsed && entry < 0; ++i) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (ZIAFnIsSharedVar(e) && e.attributes == key && e.qualifier == owner) entry = i;
  }
  if (entry < 0) return ZIA_ERR_ILLEGAL;

  // New blocks first, so that a full heap leaves the slot and the entry as they were.
  int64_t link = 0, shared = -1;
  if (int code = ZIAAllocVarData(ctx, ZIA_LINK_BLOCK_WORDS, true, &link)) return code;
  int64_t* valueWord = ZIASharedValueWord(ctx, entry);
  if (*valueWord <= 0) {
    if (int code = ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS, true, &shared)) {
      ZIAFreeVarData(ctx, link);
      return code;
    }
    int64_t* empty = ZIAVarMem(ctx) + shared;
    ZIASetObj(empty, 0, 0, 0);  // a shared variable starts as []
    ZIASetElemKeyId(empty, 0);
    *valueWord = shared;
  }
  int64_t* block = ZIAVarMem(ctx) + link;
  ZIASetObj(block, ZIA_KIND_VARREF, ZIA_LINK_PAYLOAD_WORDS, 0);
  ZIASetElemKeyId(block, 0);
  const ZIAGlobalLink payload{0, ZIA_REF_KIND_LINK, entry, 0, 0, 0, slot};
  std::memcpy(ZIAElemPayload(block), &payload, sizeof payload);
  // The local value, or an earlier link, is dropped (never the shared value it named).
  if (*s > 0) ZIAReleaseValueBlock(ctx, *s);
  *s = link;
  return ZIA_OK;
}

int MS_clearcmd(ZIAContext* ctx, int64_t nArgs) {
  const char* table = nullptr;
  int64_t count = 0;
  ZIAGetLocalVar(ctx, &table, &count);
  if (nArgs <= 0) {
    for (int64_t slot = 0; slot < count; ++slot) MS_clear(ctx, slot);
    return ZIA_OK;
  }
  if (ctx->descUsed < nArgs * ZIA_DESC_WORDS) return ZIA_ERR_ILLEGAL;
  for (int64_t depth = nArgs - 1; depth >= 0; --depth) {
    char* bytes = nullptr;
    int64_t length = 0;
    if (int code = ZIA_ConvertStringInPlace(ctx, depth, &bytes, &length)) return code;
    if (nArgs == 1 && length >= 2 && bytes[0] == '-' && bytes[1] == 'f') {
      // A function without variables counts too: its own code must not be removed under it.
      if (ZIA_IsInFunction(ctx) || ZIAFunctionRunning(ctx)) return ZIA_ERR_BAD_CONTEXT;
      for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
        if (!ZIAFnIsUserFunction(*ZIAFnEntry(ctx, i))) continue;
        if (int code = ZIAServicesBound.removeUserFnDefinition(ctx, i)) return code;
      }
      continue;
    }
    // `clear all` and `clear variables` clear every variable, as `clear` does (not the functions).
    if (nArgs == 1 && ((length == 3 && std::memcmp(bytes, "all", 3) == 0) ||
                       (length == 9 && std::memcmp(bytes, "variables", 9) == 0))) {
      for (int64_t slot = 0; slot < count; ++slot) MS_clear(ctx, slot);
      continue;
    }
    if (length > ZIA_VAR_NAME_BYTES) continue;  // no name is that long
    for (int64_t slot = 0; table && slot < count; ++slot) {
      const char* name = table + ZIA_VAR_NAME_BYTES * slot;
      if (ZIANameLength(name) == length && std::memcmp(name, bytes, size_t(length)) == 0) {
        MS_clear(ctx, slot);
        break;
      }
    }
  }
  return ZIA_RemoveObjects(ctx, 0, nArgs);
}

int ZIAVarToStruct(ZIAContext* ctx) {
  ZIACloseStoreGap();  // every variable is read
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  const int64_t structDescUsed = ctx->descUsed;
  const int64_t* frame = ZIAScopeFrame(ctx);
  // Names inside an inline function's payload, or none at all: the structure stays empty.
  if (!frame || (!ZIAFrameIsBase(frame) && frame[ZIA_FR_NAMES] < 0)) return ZIA_OK;
  const int64_t count = frame[ZIA_FR_NVARS];
  for (int64_t slot = 0; slot < count; ++slot) {
    int code = MS_getvar(ctx, slot);
    if (code == ZIA_ERR_UNDEF_VAR || code == ZIA_ERR_ILLEGAL) continue;
    if (code == ZIA_OK) {
      const char* name = ZIAGetName(ctx, slot);
      code = name ? ZIA_MakeList(ctx, 1, true, name, ZIANameLength(name)) : ZIA_ERR_ILLEGAL;
      if (code == ZIA_OK) continue;
    }
    // A failure leaves the stacks as they were: the copy (when still there) and the structure go.
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - structDescUsed) / ZIA_DESC_WORDS + 1);
    return code == ZIA_ERR_STACK_OVERFLOW_VAR ? ZIA_ERR_STACK_OVERFLOW
           : code == ZIA_ERR_DATA_OVERFLOW_VAR ? ZIA_ERR_DATA_OVERFLOW
                                               : code;
  }
  return ZIA_OK;
}
