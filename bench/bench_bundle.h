// The application's start for the benchmarks: a fresh bridge with the settings' memory sizes, started like the
// application's (the start-up sequence, no figure windows), and the bundle's saved state restored into it.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "shell/app_restore.h"
#include "shell/base_settings.h"
#include "shell/bridge.h"

namespace bench {

// 0 or the failing code; `tv` and the document's instance `id` are set on success.
inline int StartBundle(const QString& bundle, std::unique_ptr<TVObjC>& tv, int64_t& id) {
  const TVUserSettings prefs;
  tv = TVObjC::initAndSetupMinSize(prefs.memMin, prefs.memMax, true);
  if (!tv) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  if (int code = tv->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, bundle)) return code;
  if (int code = TVRestoreStateFile(*tv, bundle + QStringLiteral("/Resources/state"),
                                    bundle + QStringLiteral("/Resources/Extensions")))
    return code;
  TV_struct* ctx = *tv->getTVPtr();
  if (ctx->instanceCount < 1) return TV_ERR_NONEXISTENT_INSTANCE;
  id = TVInstanceSlot(ctx, 0)->id;
  return 0;
}

}  // namespace bench
