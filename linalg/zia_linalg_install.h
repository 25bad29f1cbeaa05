// The linear-algebra library's installer: binds the engine-table rows it serves (Fourier transforms and
// the engine's own matrix factorizations and functions).
#pragma once

void ZIA_InstallLinearAlgebra();
