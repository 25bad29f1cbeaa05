#include "numerics/zia_numerics_install.h"

#include "numerics/zia_interpolate.h"
#include "numerics/zia_poly_rows.h"
#include "numerics/zia_quaternion.h"
#include "numerics/zia_specfun.h"

void ZIA_InstallNumerics() {
  ZIABindSpecialFunctionRows();
  ZIABindInterpolationRows();
  ZIABindPolynomialRows();
  ZIABindQuaternionRows();
}
