#include "control/zia_control_install.h"

void ZIA_InstallControl() {
}
