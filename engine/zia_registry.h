// The extension-function registry: tables of native rows registered as modules, hook rows, client data.
// A table added atFront (as the start-up sequence adds every table) goes to the front of the lookup order,
// so the last table registered answers first for a name several tables define. The registry area
// (module entries, copied rows, client-data records) takes its room from the bottom of the data stack. Hook
// rows are named "+..." ("+write", "+read", "+readlib", "+errmsgtable", ...); a hook that does not serve a
// request answers 302 and the next row is asked. A row may declare in hints[0] (ZIA_XF_TWIN_*) the exact
// value it gives for two real scalars, which lets the interpreter's scalar runs keep it in registers.
#pragma once
#include "engine/zia_context.h"
#include "engine/zia_extmodule.h"

// Native function of an ordinary row: values come from and go to the stacks.
using ZIAXFn = int (*)(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// One 64-byte row of an extension table; an empty name ends the table.
struct ZIAXFnStruct {
  ZIAXFn function;     // hook rows hold a function of their hook's signature (see ZIAHookAs)
  void* parameter;     // null: the engine's default client data is handed instead
  int64_t classId;     // -127..127: >0 method of class id, <0 constructor of class -id, 0 plain; hooks: selector
  char name[32];       // NUL-terminated, up to 31 characters
  uint8_t flags[4];    // min inputs, max inputs, min outputs, max outputs; hooks use flags[0] for their own purpose
  uint8_t hints[4];    // [0]: ZIA_XF_TWIN_*, what the row computes from two real double scalars; [1]: ZIA_XF_FD_*
                       // bits, the inputs that name descriptors; the rest 0
};
static_assert(sizeof(ZIAXFnStruct) == 64);
static_assert(offsetof(ZIAXFnStruct, classId) == 16);
static_assert(offsetof(ZIAXFnStruct, name) == 24);
static_assert(offsetof(ZIAXFnStruct, flags) == 56);
static_assert(offsetof(ZIAXFnStruct, hints) == 60);

// A row of two inputs and one output may declare the value it gives for two real double scalars x, y (first
// and second input) when it gives no error for them; the interpreter then computes that value itself inside
// a run of scalar instructions instead of calling the row. The declaration must be exact, bit for bit.
enum : uint8_t {
  ZIA_XF_TWIN_NONE = 0,
  ZIA_XF_TWIN_TIMES = 1,             // x * y
  ZIA_XF_TWIN_TIMES_RECIPROCAL = 2,  // x * (1 / y)
  ZIA_XF_TWIN_QUOTIENT = 3,          // x / y
};

// Inputs of a row that name descriptors (hints[1]): the interpreter lets sandboxed code call the row only with
// descriptors it may use (ZIASandboxMayUseFd). FIRST: the first input, when it is a number (text and integer
// arrays are data); NAMED: the named argument fd.
constexpr uint8_t ZIA_XF_FD_FIRST = 0x01;
constexpr uint8_t ZIA_XF_FD_NAMED = 0x02;

constexpr uint8_t ZIA_XF_ANY_INPUTS = 0x40;
constexpr uint8_t ZIA_XF_ANY_INPUTS_NAMED = 0x41;
constexpr uint8_t ZIA_XF_ANY_OUTPUTS = 0x3f;  // a maximum above this means any number

// A row's function reinterpreted with the signature of its hook (through the generic function type).
using ZIAGenericFn = void (*)();
template <typename Fn>
inline Fn ZIAHookAs(const ZIAXFnStruct& row) {
  return reinterpret_cast<Fn>(reinterpret_cast<ZIAGenericFn>(row.function));
}
template <typename Fn>
inline ZIAXFn ZIAHookFn(Fn fn) { return reinterpret_cast<ZIAXFn>(reinterpret_cast<ZIAGenericFn>(fn)); }

constexpr int64_t ZIA_CLIENT_NAME_WORDS = 4;
constexpr int64_t ZIA_DATA_STACK_RESERVE_WORDS = 100;  // kept free when the registry takes data-stack room

inline ZIAXFnStruct* ZIAModuleXFns(ZIAContext* c, const ZIAExtModule& m) {
  return static_cast<ZIAXFnStruct*>(const_cast<void*>(ZIAModuleRows(c, m)));
}
// The parameter handed to a row's function.
inline void* ZIARowParameter(ZIAContext* c, const ZIAXFnStruct& row) {
  return row.parameter ? row.parameter : c->defaultClientData;
}

int ZIA_AddExtensionFunctions(ZIAContext* ctx, const ZIAXFnStruct* table, bool atFront);
void ZIA_RemoveExtensionFunctions(ZIAContext* ctx, const ZIAXFnStruct* table, bool registeredAtFront);
void ZIA_ExtensionFunctionInternalCopy(ZIAContext* ctx, bool flag);
// 0 when some module was trusted, 224 when no "!" row matched, 403 when an "@" row of that name came first.
int ZIA_TrustExtFunctionModule(ZIAContext* ctx, const char* groupName, bool trust);
void ZIA_SetExtensionFunctionClientData(ZIAContext* ctx, void* data);
// Row at a 0-based global index in registry order, or null past the last row.
ZIAXFnStruct* ZIA_GetExtensionFunctionInd(ZIAContext* ctx, int64_t index);
// Calls the first row named `hookName` whose class id equals `selector`: (context, data, parameter). 210 if none.
using ZIAHookCallFn = int (*)(ZIAContext* ctx, void* data, void* param);
int ZIA_CallHook(ZIAContext* ctx, const char* hookName, int64_t selector, void* data);
// Named client-data record of at least sizeBytes zeroed bytes, created on first use. 600 when it cannot fit,
// or when an existing record of that name is smaller than asked.
int ZIA_ClientData(ZIAContext* ctx, const char* name, int64_t sizeBytes, void** outData);
// The data words of the client-data record `name` and their count, or null when there is none (nothing is made).
int64_t* ZIAFindClientData(ZIAContext* ctx, const char* name, int64_t* outWords);

// Walks the rows in registry order: call with *module = 0, *row = -1 to start; gives the next row named
// `name` (exact match) or null at the end.
ZIAXFnStruct* ZIANextRowNamed(ZIAContext* ctx, const char* name, int64_t* module, int64_t* row);
// Global index of a row given by module and row within it.
int64_t ZIAGlobalRowIndex(ZIAContext* ctx, int64_t module, int64_t row);
// Total rows of all modules.
int64_t ZIATotalRowCount(ZIAContext* ctx);
