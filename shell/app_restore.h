// Restoring a saved-state file into the bridge's runtime at start-up: the bridge reads the container, and the
// plug-ins the state names are matched only against the ".so" files of the bundle's Extensions folder.
#pragma once
#include <QString>

#include "shell/bridge.h"

// 0, or the code of the failure: 300 when the file cannot be opened, 306 when it holds no state stream, 12 or
// 600 for plug-ins the state names that cannot be supplied, else the restore's code. Text the runtime writes
// while restoring still goes to the bridge's output.
int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir);
