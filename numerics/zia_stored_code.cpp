/*
 * Runs precompiled functions in place: once the area is bound, a start pushes a frame and
 * redirects the interpreter.
 */
#include "numerics/zia_stored_code.h"

#include "engine/zia_frame.h"
#include "numerics/zia_stored_start.h"

void ZIABindStoredCode() {
  ZIA_BindStaticCode(kZIAStoredUnits, kZIAStoredUnitCount, kZIAStoredHeaders, ZIA_STORED_COUNT);
}

int ZIAStartStoredFunction(ZIAContext* ctx, int fn, int64_t nIn, int64_t nOut) {
  // Header offsets fit only kZIAStoredUnits, so another bound area is refused too.
  if (fn < 0 || fn >= ZIA_STORED_COUNT || gZIAStaticCode.units != kZIAStoredUnits) return ZIA_ERR_UNDEF_FUN;
  const int64_t start = kZIAStoredHeaders[fn];
  const ZIAUnit* header = kZIAStoredUnits + start;
  // The caller's program counter lies past the calling instruction: the frame returns there.
  const ZIAProgramCounter caller = ctx->pc;
  const int64_t library = ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
  if (int code = ZIANewStackFrame(ctx, &caller, header, library, 0, nOut, nIn, false, false, false)) return code;
  // Set last, so a failed frame leaves the caller's position; offsets count units, the counter
  // bytes.
  ctx->pc =
      ZIAProgramCounter{ZIA_AREA_STATIC, 0, {}, ZIAUnitsToBytes(start + ZIACodeEntryUnits(ZIAReadCodeHeader(header)))};
  return ZIA_OK;
}
