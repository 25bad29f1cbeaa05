#include "builtins/zia_builtins_install.h"
#include "builtins/zia_arith.h"
#include "builtins/zia_classconv.h"
#include "builtins/zia_construct.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_funapply.h"
#include "builtins/zia_matops.h"
#include "builtins/zia_reduce.h"
#include "builtins/zia_sets.h"
#include "builtins/zia_sort.h"
#include "builtins/zia_structs.h"
#include "builtins/zia_subs.h"
#include "builtins/zia_trig.h"
#include "builtins/zia_transpose.h"
#include "engine/zia_services.h"

void ZIA_InstallBuiltins() {
  ZIABindArithmeticRoutines();
  ZIABindConstructionRoutines();
  ZIABindReductionRoutines();
  ZIABindClassConversionRoutines();
  ZIABindStructRoutines();
  ZIABindSubsRoutines();
  ZIABindFunctionApplicationRoutines();
  ZIABindElementaryRoutines();
  ZIABindTrigRoutines();
  ZIABindMatrixRoutines();
  ZIABindRearrangementRoutines();
  ZIABindSortRoutines();
  ZIABindSetRoutines();
  ZIAServicesBound.pushRange = &MS_pushrange;
  ZIAServicesBound.makeListOrStruct = &ZIAMakeListOrStruct;
  ZIAServicesBound.cat = &MS_cat;
}
