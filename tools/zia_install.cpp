// The one installer of the libraries above the engine; a new library adds its installer call here.
#include "builtins/zia_builtins_install.h"
#include "compiler/zia_stmt.h"
#include "control/zia_control_install.h"
#include "engine/zia.h"
#include "engine/zia_code_check.h"
#include <cstdlib>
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
  // ZIA_CHECK_CODE=1 (set for the tests): the compiler checks the code it emits (engine/zia_code_check.h).
  const char* check = std::getenv("ZIA_CHECK_CODE");
  if (check && check[0] == '1') ZIACheckEmittedCode = true;
}
