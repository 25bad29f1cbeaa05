// Installer of the numerical-analysis library: binds its rows of the engine's table.
#pragma once

void ZIA_InstallNumerics();
