/*
 * Runs each numerical module's binder once, so that the engine's table rows lead to that module's
 * functions.
 */
#include "numerics/zia_numerics_install.h"

#include "numerics/zia_distrib.h"
#include "numerics/zia_geometry.h"
#include "numerics/zia_interpolate.h"
#include "numerics/zia_numtheory.h"
#include "numerics/zia_poly_rows.h"
#include "numerics/zia_ode_solvers.h"
#include "numerics/zia_quadrature.h"
#include "numerics/zia_resumable.h"
#include "numerics/zia_scalar_solvers.h"
#include "numerics/zia_simplex_search.h"
#include "numerics/zia_quaternion.h"
#include "numerics/zia_specfun.h"
#include "numerics/zia_stored_code.h"

void ZIA_InstallNumerics() {
  ZIABindSpecialFunctionRows();
  // Also covers phase unwrapping and the Julian-day calendar conversions.
  ZIABindInterpolationRows();
  ZIABindPolynomialRows();
  ZIABindDistributionRows();
  // The elliptic functions and the dilogarithm are bound here too, beside gcd, factoring and
  // binomials.
  ZIABindNumberTheoryRows();
  ZIABindResumableRows();
  ZIABindScalarSolverRows();
  ZIABindQuadratureRows();
  ZIABindOdeRows();
  ZIABindStoredCode();
  ZIABindSimplexSearchRows();
  ZIABindGeometryRows();
  ZIABindQuaternionRows();
}
