// The one installer of the libraries above the engine; a new library adds its installer call here.
#include "builtins/zia_builtins_install.h"
#include "compiler/zia_stmt.h"
#include "control/zia_control_install.h"
#include "engine/zia.h"
#include "linalg/zia_linalg_install.h"
#include "markup/xml_lang.h"
#include "numerics/zia_numerics_install.h"
#include "textio/zia_textio_install.h"

void ZIA_Install() {
  ZIA_InstallLinearAlgebra();
  ZIA_InstallBuiltins();
  // After the built-ins: the numerics library's rows take the places both serve.
  ZIA_InstallNumerics();
  ZIA_InstallControl();
  ZIA_InstallTextIO();
  TVInstallXMLBuiltins();
  ZIAInstallStatementCompiler();
}
