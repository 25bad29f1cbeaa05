#include "numerics/zia_numerics_install.h"

#include "numerics/zia_poly_rows.h"

void ZIA_InstallNumerics() { ZIABindPolynomialRows(); }
