// Restoring a saved-state file into the bridge's runtime: the bridge reads the container, and the plug-ins
// the state names are matched only against the ".so" files of one Extensions folder.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>

#include "shell/bridge.h"

// Asked with the files of the folder that match a name the state lists, before any of them is loaded: true
// lets them load. Empty: the folder is trusted.
using TVPluginConsent = std::function<bool(const QStringList& files)>;

// 0, or the code of the failure: 300 when the file cannot be opened, 306 when it holds no state stream, 12 or
// 600 for plug-ins the state names that cannot be supplied (or were refused), else the restore's code. Text the
// runtime writes while restoring still goes to the bridge's output.
int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir,
                       const TVPluginConsent& consent = {});
