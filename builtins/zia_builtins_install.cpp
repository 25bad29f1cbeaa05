/*
 * Gathers the bind functions of the routine groups behind one call and holds the function table
 * that lets the interpreter reach stack operations without naming them. ZIA_InstallBuiltins runs
 * the binders one after another, then hands the table over.
 */
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_arith.h"
#include "builtins/zia_bits.h"
#include "builtins/zia_classconv.h"
#include "builtins/zia_construct.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_funapply.h"
#include "builtins/zia_grids.h"
#include "builtins/zia_linprog.h"
#include "builtins/zia_matfun.h"
#include "builtins/zia_matops.h"
#include "builtins/zia_rand.h"
#include "builtins/zia_reduce.h"
#include "builtins/zia_search.h"
#include "builtins/zia_sets.h"
#include "builtins/zia_signal.h"
#include "builtins/zia_sort.h"
#include "builtins/zia_stored_inputs.h"
#include "builtins/zia_string_sets.h"
#include "builtins/zia_strings.h"
#include "builtins/zia_structs.h"
#include "builtins/zia_subs.h"
#include "builtins/zia_transpose.h"
#include "builtins/zia_trig.h"
#include "engine/zia_services.h"

namespace {

// Static storage keeps the table's address valid for the whole run. The selector given to cat
// picks the dimension: 1 joins along the first, -1 takes it from the deepest value, anything else
// means the second. With four values and -1, three are joined.
constexpr ZIAServices kServices = {
    .pushRange = &MS_pushrange,
    .makeListOrStruct = &ZIAMakeListOrStruct,
    .cat = &MS_cat,
    .builtinOnStored = &ZIABuiltinOnStored,
    .binaryOnStored = &ZIABinaryOnStored,
    .stringsOnStored = &ZIAStringsOnStored,
};

}  // namespace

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
  ZIABindStringRoutines();
  ZIABindSearchRoutines();
  ZIABindGridRoutines();
  ZIABindBitRoutines();
  ZIABindRandomRoutines();
  ZIABindSignalRoutines();
  ZIABindSortRoutines();
  ZIABindSetRoutines();
  ZIABindLinProgRoutines();
  ZIABindMatrixFunctionRow();  // after the linear-algebra library's rows: it serves their matrix-function row
  // No context is needed here: MS_cat and ZIAMakeListOrStruct receive theirs at each call.
  ZIA_BindServices(kServices);
}
