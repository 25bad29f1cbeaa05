#include "engine/zia_frame_query.h"
#include "engine/zia_fntable.h"

const char* ZIAGetName(ZIAContext* ctx, int64_t varIndex) {
  int64_t f = ctx->currentFrame;
  // The variable frame (ZIAVariableFramePosition's): expression frames above a function have none of their
  // own, and a function without variables has no names for them.
  while (ZIAFramePositionValid(ctx, f) && ZIAFrameAt(ctx, f)[ZIA_FR_NVARS] < 1) {
    if (ZIAFrameIsFunctionCall(ZIAFrameAt(ctx, f))) return nullptr;
    const int64_t link = ZIAFrameAt(ctx, f)[ZIA_FR_BACK_LINK];
    if (link < 1) return nullptr;
    f -= link;
  }
  if (!ZIAFramePositionValid(ctx, f)) return nullptr;
  int64_t* frame = ZIAFrameAt(ctx, f);
  if (varIndex < 0 || varIndex >= frame[ZIA_FR_NVARS]) return nullptr;

  const char* table;
  const int64_t where = frame[ZIA_FR_NAMES];
  if (ZIAFrameIsBase(frame) || where == 0) {
    table = reinterpret_cast<const char*>(frame + ZIA_FRAME_FIXED_WORDS + ZIAFrameSlotCount(frame));
  } else if (where > 0) {
    table = reinterpret_cast<const char*>(ZIACodeArea(ctx) + where);
  } else if (where < -1) {
    // Names inside an inline-function value on the data stack, kept relative to the stack's base.
    table = reinterpret_cast<const char*>(ZIADataStack(ctx)) - where;
  } else {
    return nullptr;
  }
  return table + ZIA_VAR_NAME_BYTES * varIndex;
}

namespace {

// Frames walked before the function table is asked whether it holds a hidden function at all: an error raised
// deep in a recursion of plain functions costs the table's length, not the depth.
constexpr int64_t kFramesBeforeTableScan = 64;

bool TableHasHiddenFunction(ZIAContext* ctx) {
  ZIAHiddenQuerySteps.fetch_add(ctx->fnTableUsed, std::memory_order_relaxed);
  for (int64_t k = 0; k < ctx->fnTableUsed; ++k) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, k);
    if (ZIAFnIsUserFunction(e) && ZIAFnIsHidden(e)) return true;
  }
  return false;
}

}  // namespace

bool ZIAIsInHiddenImplFunction(ZIAContext* ctx) {
  if (ctx->ignorePrivate) return false;
  int64_t f = ctx->currentFrame;
  for (int64_t walked = 0; ZIAFramePositionValid(ctx, f); ++walked) {
    ZIAHiddenQuerySteps.fetch_add(1, std::memory_order_relaxed);
    if (walked == kFramesBeforeTableScan && !TableHasHiddenFunction(ctx)) return false;
    const int64_t* frame = ZIAFrameAt(ctx, f);
    if (ZIAFrameFromHost(frame) || ZIAFrameIsBase(frame)) return false;
    const int64_t fn = frame[ZIA_FR_FUNCTION];
    if (ZIAFnIndexValid(ctx, fn)) {
      const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, fn);
      if (ZIAFnIsUserFunction(e) && ZIAFnIsHidden(e)) return true;
    }
    const int64_t link = frame[ZIA_FR_BACK_LINK];
    if (link < 1) return false;
    f -= link;
  }
  return false;
}
