#include "control/zia_control_install.h"

#include "control/zia_lti.h"

void ZIA_InstallControl() {
  ZIABindLtiRows();
}
