#include "engine/zia_var_struct.h"

#include <cstring>

#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_keys.h"
#include "engine/zia_vars.h"

int MS_variables(ZIAContext* ctx) {
  int code = ZIA_PushEmptyStruct(ctx);
  if (code) return code;
  const int64_t position = ZIAVariableFramePosition(ctx);
  const int64_t nVars = position >= 0 ? ZIAFrameAt(ctx, position)[ZIA_FR_NVARS] : 0;
  for (int64_t i = 0; i < nVars && code == ZIA_OK; ++i) {
    // Pushing never moves the descriptor stack, but reread the frame all the same: it is cheap.
    int64_t* slot = ZIAFrameSlots(ZIAFrameAt(ctx, position)) + i;
    const char* name = ZIAGetName(ctx, i);
    if (!name || ZIASlotValueIndex(ctx, slot) < 0) continue;
    int64_t key = 0;
    code = ZIA_AddKey(ctx, name, int64_t(strnlen(name, ZIA_VAR_NAME_BYTES)), ZIA_NAME_MAX, &key);
    if (code == ZIA_OK && (code = MS_getvar(ctx, i)) == ZIA_OK && (code = ZIA_AddField(ctx, key)))
      ZIA_RemoveObjects(ctx, 0, 1);  // the value the structure did not take
  }
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}
