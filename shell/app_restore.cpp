#include "shell/app_restore.h"

int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir) {
  TVBundleExtensionLoader loader(tv, extensionsDir);
  return tv.restoreAll(path, nullptr, &loader);
}
