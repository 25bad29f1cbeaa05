// The control-design library's installer: binds the engine-table rows it serves.
#pragma once

void ZIA_InstallControl();
