/*
 * Holds the process-wide table through which the interpreter reaches the libraries above it. The
 * table starts as a copy of a constant one made of stubs, and each binding call overwrites just
 * the entries its argument sets. Several libraries can therefore fill it in turn, and where two
 * set the same entry the later one wins.
 */
#include "engine/zia_services.h"

namespace {

// One stub per signature: whatever the arguments, the service is not there.
template <typename... Args>
int Unbound(Args...) { return ZIA_ERR_UNDEF_FUN; }
bool NoMethod(ZIAContext*, const char*, int64_t, int64_t) { return false; }
bool NoGrowth(ZIAContext*, int) { return false; }
// False leaves the code output unwritten, so a caller may read it just after true. The general
// path it then takes, callByName, reports the undefined function if that is unbound too.
bool NoUserByKey(ZIAContext*, int64_t, int64_t, int64_t, int64_t, int*) { return false; }
int64_t NoUserFunction(ZIAContext*, int64_t, int64_t) { return -1; }
int64_t NoFunctionValue(ZIAContext*, int64_t, int64_t) { return -1; }
bool NotOnStored(ZIAContext*, int64_t, const int64_t*, int64_t*, int*) { return false; }
bool NotBinaryOnStored(ZIAContext*, int64_t, const int64_t*, const int64_t*, double, int64_t*, int*) { return false; }
bool NotStringsOnStored(ZIAContext*, int64_t, const int64_t* const*, int64_t, const unsigned char*, int64_t, int64_t,
                        ZIAOutputBlock*, int*) {
  return false;
}

// Both arguments must deduce the same Fn, so pairing fields of different signatures does not
// compile.
template <typename Fn>
void BindIfSet(Fn* entry, Fn fn) {
  if (fn) *entry = fn;
}

}  // namespace

// Each &Unbound takes its parameter types from its field. A field left out here would be null,
// which callers do not test for, so a new service needs a stub here and a line in
// ZIA_BindServices.
constexpr ZIAServices ZIAUnboundServices = {
    .pushRange = &Unbound,
    .makeListOrStruct = &Unbound,
    .cat = &Unbound,
    .displayWithVarName = &Unbound,
    .disp = &Unbound,
    .display = &Unbound,
    .sprintfForErrors = &Unbound,
    .callByName = &Unbound,
    .callUserByKey = &NoUserByKey,
    .resolveUserByKey = &NoUserFunction,
    .resolveFunctionValue = &NoFunctionValue,
    .removeUserFnDefinition = &Unbound,
    .feval = &Unbound,
    .makeInline = &Unbound,
    .exist = &Unbound,
    .str2fun = &Unbound,
    .eval = &Unbound,
    .objectNarg = &Unbound,
    .execAnyFunction = &Unbound,
    .execNextDefinition = &Unbound,
    .hasMethod = &NoMethod,
    .builtinOnStored = &NotOnStored,
    .binaryOnStored = &NotBinaryOnStored,
    .stringsOnStored = &NotStringsOnStored,
    .pushAsmCode = &Unbound,
    .growInPlace = &NoGrowth,
};

// Initialized from a constant, before dynamic initializers run, so a binding made by one of those
// is not overwritten.
ZIAServices ZIAServicesBound = ZIAUnboundServices;

// Passing ZIAUnboundServices puts every stub back, as none of its entries is null.
void ZIA_BindServices(const ZIAServices& s) {
  ZIAServices& b = ZIAServicesBound;
  BindIfSet(&b.pushRange, s.pushRange);
  BindIfSet(&b.makeListOrStruct, s.makeListOrStruct);
  BindIfSet(&b.cat, s.cat);
  BindIfSet(&b.displayWithVarName, s.displayWithVarName);
  BindIfSet(&b.disp, s.disp);
  BindIfSet(&b.display, s.display);
  BindIfSet(&b.sprintfForErrors, s.sprintfForErrors);
  BindIfSet(&b.callByName, s.callByName);
  BindIfSet(&b.callUserByKey, s.callUserByKey);
  BindIfSet(&b.resolveUserByKey, s.resolveUserByKey);
  BindIfSet(&b.resolveFunctionValue, s.resolveFunctionValue);
  BindIfSet(&b.removeUserFnDefinition, s.removeUserFnDefinition);
  BindIfSet(&b.feval, s.feval);
  BindIfSet(&b.makeInline, s.makeInline);
  BindIfSet(&b.exist, s.exist);
  BindIfSet(&b.str2fun, s.str2fun);
  BindIfSet(&b.eval, s.eval);
  BindIfSet(&b.objectNarg, s.objectNarg);
  BindIfSet(&b.execAnyFunction, s.execAnyFunction);
  BindIfSet(&b.execNextDefinition, s.execNextDefinition);
  BindIfSet(&b.hasMethod, s.hasMethod);
  BindIfSet(&b.builtinOnStored, s.builtinOnStored);
  BindIfSet(&b.binaryOnStored, s.binaryOnStored);
  BindIfSet(&b.stringsOnStored, s.stringsOnStored);
  BindIfSet(&b.pushAsmCode, s.pushAsmCode);
  BindIfSet(&b.growInPlace, s.growInPlace);
}
