// Restoring a saved-state file into the bridge's runtime at start-up: the file is positioned at its state stream
// and read through the shell's container reader. Plug-ins named by the state are not loaded here (a state that
// names any fails with the runtime's code 12).
#pragma once
#include <QString>

#include "shell/bridge.h"

// 0, or the code of the failure: 300 when the file cannot be opened, 306 when it holds no state stream, else
// the restore's code. Text the runtime writes while restoring still goes to the bridge's output.
int TVRestoreStateFile(TVObjC& tv, const QString& path);
