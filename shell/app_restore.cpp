#include "shell/app_restore.h"

#include <QFileInfo>

#include "shell/base_bundle.h"

namespace {

// The bundle loader behind the consent: a name whose files are refused loads nothing.
class ConsentLoader final : public TVExtensionLoader {
 public:
  ConsentLoader(TVObjC& tv, const QString& extensionsDir, const TVPluginConsent& consent)
      : inner_(tv, extensionsDir), extensionsDir_(extensionsDir), consent_(consent) {}
  bool loadExtensionMatchingName(const QString& name) override {
    if (consent_) {
      QStringList files;
      for (const QString& file : TVExtensionFilesIn(extensionsDir_))
        if (TVPluginNameMatches(QFileInfo(file).fileName(), name)) files.append(file);
      if (!files.isEmpty() && !consent_(files)) return false;
    }
    return inner_.loadExtensionMatchingName(name);
  }

 private:
  TVBundleExtensionLoader inner_;
  QString extensionsDir_;
  const TVPluginConsent& consent_;
};

}  // namespace

int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir,
                       const TVPluginConsent& consent) {
  ConsentLoader loader(tv, extensionsDir, consent);
  return tv.restoreAll(path, nullptr, &loader);
}
