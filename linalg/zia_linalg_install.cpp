/*
 * Runs the Fourier, own linear-algebra and matrix-equation row binders once per call, in that
 * order.
 */
#include "linalg/zia_linalg_install.h"

#include "linalg/zia_eqn_rows.h"
#include "linalg/zia_fft.h"
#include "linalg/zia_la_rows.h"

void ZIA_InstallLinearAlgebra() {
  ZIABindFourierRows();
  ZIABindOwnLinearAlgebraRows();
  ZIABindMatrixEquationRows();
}
