/*
 * Runs three row binders in turn; the second binds c2dm and d2cm.
 */
#include "control/zia_control_install.h"

#include "control/zia_discretise.h"
#include "control/zia_lti.h"
#include "control/zia_margins.h"

void ZIA_InstallControl() {
  ZIABindLtiRows();
  ZIABindDiscretisationRows();
  ZIABindMarginRows();
}
