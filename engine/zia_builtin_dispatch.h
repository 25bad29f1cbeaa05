// How the interpreter calls the native routine behind a built-in opcode: which routine, and the arguments
// after the context (selector characters and numbers, or the instruction's input and output counts).
// Built-ins not listed here are carried out by the interpreter itself. Routines are bound to functions
// in ZIABuiltinRoutineFns; a routine not bound holds ZIAUnboundBuiltinRoutine, which fails with ZIA_ERR_UNDEF_FUN.
#pragma once
#include <array>
#include "engine/zia_base.h"
#include "engine/zia_opcodes.h"

struct ZIAContext;
struct ZIAXFnStruct;

// One routine may serve several built-ins, told apart by a selector argument.
enum ZIABuiltinRoutine : int16_t {
  ZIA_RT_NONE = 0,
  ZIA_RT_MS_infnan,
  ZIA_RT_MS_eps,
  ZIA_RT_MS_logicalarray,
  ZIA_RT_MS_disp,
  ZIA_RT_MS_rat,
  ZIA_RT_MS_format,
  ZIA_RT_MS_sprintf,
  ZIA_RT_MS_fprintf,
  ZIA_RT_MS_sscanf,
  ZIA_RT_MS_fscanf,
  ZIA_RT_MS_fgets,
  ZIA_RT_MS_fread,
  ZIA_RT_MS_fwrite,
  ZIA_RT_MS_fclose,
  ZIA_RT_MS_redirect,
  ZIA_RT_MS_fflush,
  ZIA_RT_MS_fseek,
  ZIA_RT_MS_ftell,
  ZIA_RT_MS_feof,
  ZIA_RT_MS_clc,
  ZIA_RT_MS_cat,
  ZIA_RT_MS_structmerge,
  ZIA_RT_MS_join,
  ZIA_RT_MS_PrependToList,
  ZIA_RT_MS_cell,
  ZIA_RT_MS_ndims,
  ZIA_RT_MS_getsize,
  ZIA_RT_MS_length,
  ZIA_RT_MS_reshape,
  ZIA_RT_MS_permute,
  ZIA_RT_MS_constarray,
  ZIA_RT_MS_rand,
  ZIA_RT_MS_randi,
  ZIA_RT_MS_rng,
  ZIA_RT_MS_magic,
  ZIA_RT_MS_range,
  ZIA_RT_MS_sub2ind,
  ZIA_RT_MS_ind2sub,
  ZIA_RT_MS_deal,
  ZIA_RT_MS_uplus,
  ZIA_RT_MS_neg,
  ZIA_RT_MS_conj,
  ZIA_RT_MS_complex,
  ZIA_RT_ZIA_RealPart,
  ZIA_RT_MS_imag,
  ZIA_RT_MS_abs,
  ZIA_RT_MS_angle,
  ZIA_RT_MS_sign,
  ZIA_RT_MS_transpconj,
  ZIA_RT_MS_transpose,
  ZIA_RT_MS_fliplr,
  ZIA_RT_MS_flipdim,
  ZIA_RT_MS_rot90,
  ZIA_RT_MS_sort,
  ZIA_RT_MS_unique,
  ZIA_RT_MS_union,
  ZIA_RT_MS_intersect,
  ZIA_RT_MS_setdiff,
  ZIA_RT_MS_setxor,
  ZIA_RT_MS_ismember,
  ZIA_RT_MS_real2int,
  ZIA_RT_MS_roundn,
  ZIA_RT_MS_mathfn,
  ZIA_RT_MS_realmathfn,
  ZIA_RT_MS_trigfn,
  ZIA_RT_MS_hypfn,
  ZIA_RT_MS_atan2,
  ZIA_RT_MS_det,
  ZIA_RT_MS_sumprod,
  ZIA_RT_MS_cov,
  ZIA_RT_MS_cumsumprod,
  ZIA_RT_MS_diag,
  ZIA_RT_MS_tri,
  ZIA_RT_MS_repmat,
  ZIA_RT_MS_ndgrid,
  ZIA_RT_MS_linspace,
  ZIA_RT_MS_trace,
  ZIA_RT_MS_diff,
  ZIA_RT_MS_kron,
  ZIA_RT_MS_ischar,
  ZIA_RT_MS_char,
  ZIA_RT_MS_double,
  ZIA_RT_MS_single,
  ZIA_RT_ZIA_NumToInt,
  ZIA_RT_MS_isnumeric,
  ZIA_RT_MS_isfloat,
  ZIA_RT_MS_isinteger,
  ZIA_RT_MS_isscalar,
  ZIA_RT_MS_isvector,
  ZIA_RT_MS_swapbytes,
  ZIA_RT_MS_cast,
  ZIA_RT_MS_charpredicate,
  ZIA_RT_MS_upperlower,
  ZIA_RT_MS_strcmp,
  ZIA_RT_MS_strfind,
  ZIA_RT_MS_strmatch,
  ZIA_RT_MS_strrep,
  ZIA_RT_MS_deblank,
  ZIA_RT_MS_strtok,
  ZIA_RT_MS_scalarop,
  ZIA_RT_MS_mult,
  ZIA_RT_MS_div,
  ZIA_RT_MS_backdiv,
  ZIA_RT_MS_conv,
  ZIA_RT_MS_conv2,
  ZIA_RT_MS_deconv,
  ZIA_RT_MS_filter,
  ZIA_RT_MS_addpol,
  ZIA_RT_MS_power,
  ZIA_RT_MS_inv,
  ZIA_RT_MS_relop,
  ZIA_RT_MS_same,
  ZIA_RT_MS_isequal,
  ZIA_RT_MS_boolop,
  ZIA_RT_MS_logical,
  ZIA_RT_MS_allany,
  ZIA_RT_MS_minmax,
  ZIA_RT_MS_cross,
  ZIA_RT_MS_dot,
  ZIA_RT_MS_find,
  ZIA_RT_MS_nnz,
  ZIA_RT_MS_isempty,
  ZIA_RT_MS_islogical,
  ZIA_RT_MS_numpredicate,
  ZIA_RT_MS_Num2List,
  ZIA_RT_MS_Num2Cell,
  ZIA_RT_MS_List2Num,
  ZIA_RT_MS_IsList,
  ZIA_RT_MS_RepList,
  ZIA_RT_MS_Struct,
  ZIA_RT_MS_StructArray,
  ZIA_RT_MS_struct2cell,
  ZIA_RT_MS_cell2struct,
  ZIA_RT_MS_IsStruct,
  ZIA_RT_MS_IsField,
  ZIA_RT_MS_GetField,
  ZIA_RT_MS_SetField,
  ZIA_RT_MS_RmField,
  ZIA_RT_MS_FieldNames,
  ZIA_RT_MS_OrderFields,
  ZIA_RT_MS_Class,
  ZIA_RT_MS_IsObject,
  ZIA_RT_MS_IsA,
  ZIA_RT_MS_Methods,
  ZIA_RT_MS_Superclasses,
  ZIA_RT_MS_InferiorTo,
  ZIA_RT_MS_IsNull,
  ZIA_RT_MS_fun2str,
  ZIA_RT_MS_isfun,
  ZIA_RT_MS_subsref,
  ZIA_RT_MS_subsasgn,
  ZIA_RT_COUNT,
};

// Argument placeholders: the instruction's input count (n) and output count (m).
constexpr int32_t ZIA_DISPATCH_N = -32768;
constexpr int32_t ZIA_DISPATCH_M = -32767;
constexpr int ZIA_DISPATCH_MAX_ARGS = 4;

struct ZIABuiltinDispatch {
  int16_t opcode;
  int16_t routine;  // ZIABuiltinRoutine
  int16_t nArgs;
  int32_t args[ZIA_DISPATCH_MAX_ARGS];  // literal values or ZIA_DISPATCH_N / ZIA_DISPATCH_M
};

constexpr int ZIA_DISPATCH_COUNT = 255;
extern const ZIABuiltinDispatch ZIABuiltinDispatchTable[ZIA_DISPATCH_COUNT];  // in opcode order

// The row of an opcode, or null when the interpreter carries the opcode out itself.
const ZIABuiltinDispatch* ZIAGetBuiltinDispatch(int64_t opcode);

// The arguments of a row with the counts filled in; gives the number of arguments.
int ZIAResolveDispatchArgs(const ZIABuiltinDispatch& row, int64_t nIn, int64_t nOut,
                           int64_t args[ZIA_DISPATCH_MAX_ARGS]);

// A routine as the dispatch calls it: the context and the resolved arguments.
using ZIABuiltinRoutineFn = int (*)(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]);
// What a routine not bound holds: answers ZIA_ERR_UNDEF_FUN.
int ZIAUnboundBuiltinRoutine(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]);
extern std::array<ZIABuiltinRoutineFn, ZIA_RT_COUNT> ZIABuiltinRoutineFns;
inline bool ZIABuiltinRoutineBound(int64_t routine) {
  return routine > ZIA_RT_NONE && routine < ZIA_RT_COUNT &&
         ZIABuiltinRoutineFns[size_t(routine)] != &ZIAUnboundBuiltinRoutine;
}
// Binds a routine; libraries above the engine call this when they are installed, one by one or from a
// constant table of {routine, function} rows.
void ZIA_BindBuiltinRoutine(ZIABuiltinRoutine routine, ZIABuiltinRoutineFn fn);
struct ZIABuiltinBinding {
  ZIABuiltinRoutine routine;
  ZIABuiltinRoutineFn fn;
};
void ZIA_BindBuiltinRoutines(const ZIABuiltinBinding* rows, int64_t nRows);
template <size_t N>
void ZIA_BindBuiltinRoutines(const ZIABuiltinBinding (&rows)[N]) { ZIA_BindBuiltinRoutines(rows, int64_t(N)); }

// In a sandboxed frame a stream routine (and disp with a named fd) may only address the descriptors
// ZIASandboxMayUseFd allows (string conversions pass); fclose only those sandboxed code opened; redirect and
// clc are refused outright.
bool ZIASandboxAllowsStreamCall(ZIAContext* ctx, const ZIABuiltinDispatch& row, int64_t nIn);
// The same rule for the inputs a row's hints[1] marks as descriptors (ZIA_XF_FD_*).
bool ZIASandboxAllowsRowDescriptors(ZIAContext* ctx, const ZIAXFnStruct& row, int64_t nIn);
// Whether row `index` of module `module` lies in a "!" group of its module, the rows sandboxed code may call.
bool ZIARowInSandboxGroup(ZIAContext* ctx, int64_t module, int64_t index);
// The check of a row call with its nIn inputs on top: outside a sandboxed frame every row; inside one only
// a row of a "!" group, given only descriptors ZIASandboxAllowsRowDescriptors allows. Whatever finds the row
// (the call instruction, the method fallback, a hook of an object's class) checks it so before calling it.
bool ZIASandboxAllowsRow(ZIAContext* ctx, int64_t module, int64_t index, int64_t nIn);

// Calls the routine of a built-in opcode with the instruction's counts: its result, 121 when no function
// is bound to the routine yet, 403 for a stream call the sandbox refuses, 1000 when the opcode is not
// dispatched through a routine.
int ZIACallBuiltinRoutine(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut);
