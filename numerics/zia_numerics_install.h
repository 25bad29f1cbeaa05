// The numerical-analysis library's installer: binds the engine-table rows it serves.
#pragma once

void ZIA_InstallNumerics();
