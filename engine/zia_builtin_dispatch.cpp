/*
 * Turns a numeric opcode into a call of a native routine. A constant table pairs each listed
 * opcode with a routine number and a few small arguments, and an index built at compile time finds
 * the row for an opcode. The functions themselves sit in a mutable array that starts out filled
 * with a stub, so routines have to be bound before calls reach them. ZIACallBuiltinRoutine runs
 * the whole path: row, bound function, sandbox check, resolved arguments, call. A separate entry,
 * ZIASandboxAllowsRow, applies similar sandbox and descriptor rules to function rows of loaded
 * modules, which do not pass through the table.
 */
#include "engine/zia_builtin_dispatch.h"
#include <algorithm>
#include <array>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_frame.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"

namespace {
// Placeholder that ZIAResolveDispatchArgs replaces with the number of inputs of the actual call.
// It is recognised by value alone, so no row may use the same number as a literal argument, or
// that literal would silently turn into the input count.
constexpr int32_t N = ZIA_DISPATCH_N;
// Placeholder for the number of requested outputs, under the same rule. Rows whose routine needs
// only that count, such as sscanf or unique, carry it alone, so its position in the argument list
// differs from row to row.
constexpr int32_t M = ZIA_DISPATCH_M;
}  // namespace

// clang-format off
// {opcode, routine, argument count, {arguments after the context}}
constexpr ZIABuiltinDispatch ZIABuiltinDispatchTable[ZIA_DISPATCH_COUNT] = {
    {ZIA_OP_inf,            ZIA_RT_MS_infnan,        2, {'i', N}},
    {ZIA_OP_nan,            ZIA_RT_MS_infnan,        2, {'n', N}},
    {ZIA_OP_realmin,        ZIA_RT_MS_infnan,        2, {'m', N}},
    {ZIA_OP_realmax,        ZIA_RT_MS_infnan,        2, {'M', N}},
    {ZIA_OP_flintmax,       ZIA_RT_MS_infnan,        2, {'f', N}},
    {ZIA_OP_eps,            ZIA_RT_MS_eps,           1, {N}},
    {ZIA_OP_true,           ZIA_RT_MS_logicalarray,  2, {'t', N}},
    {ZIA_OP_false,          ZIA_RT_MS_logicalarray,  2, {'f', N}},
    {ZIA_OP_disp,           ZIA_RT_MS_disp,          1, {N}},
    {ZIA_OP_rat,            ZIA_RT_MS_rat,           2, {N, M}},
    {ZIA_OP_format,         ZIA_RT_MS_format,        1, {N}},
    {ZIA_OP_sprintf,        ZIA_RT_MS_sprintf,       1, {N}},
    {ZIA_OP_fprintf,        ZIA_RT_MS_fprintf,       2, {N, M}},
    {ZIA_OP_sscanf,         ZIA_RT_MS_sscanf,        1, {M}},
    {ZIA_OP_fscanf,         ZIA_RT_MS_fscanf,        2, {N, M}},
    {ZIA_OP_fgetl,          ZIA_RT_MS_fgets,         2, {N, 1}},
    {ZIA_OP_fgets,          ZIA_RT_MS_fgets,         2, {N, 0}},
    {ZIA_OP_fread,          ZIA_RT_MS_fread,         3, {0, N, M}},
    {ZIA_OP_sread,          ZIA_RT_MS_fread,         3, {1, N, M}},
    {ZIA_OP_fwrite,         ZIA_RT_MS_fwrite,        2, {'f', N}},
    {ZIA_OP_swrite,         ZIA_RT_MS_fwrite,        2, {'s', N}},
    {ZIA_OP_bwrite,         ZIA_RT_MS_fwrite,        2, {'b', N}},
    {ZIA_OP_fclose,         ZIA_RT_MS_fclose,        0, {}},
    {ZIA_OP_redirect,       ZIA_RT_MS_redirect,      2, {N, M}},
    {ZIA_OP_fflush,         ZIA_RT_MS_fflush,        0, {}},
    {ZIA_OP_fseek,          ZIA_RT_MS_fseek,         2, {N, M}},
    {ZIA_OP_frewind,        ZIA_RT_MS_fseek,         2, {1, 0}},
    {ZIA_OP_ftell,          ZIA_RT_MS_ftell,         0, {}},
    {ZIA_OP_feof,           ZIA_RT_MS_feof,          0, {}},
    {ZIA_OP_clc,            ZIA_RT_MS_clc,           1, {N}},
    {ZIA_OP_vertcat,        ZIA_RT_MS_cat,           2, {N, 1}},
    {ZIA_OP_cat,            ZIA_RT_MS_cat,           2, {N, -1}},
    {ZIA_OP_structmerge,    ZIA_RT_MS_structmerge,   0, {}},
    {ZIA_OP_join,           ZIA_RT_MS_join,          1, {N}},
    {ZIA_OP_cell,           ZIA_RT_MS_cell,          1, {N}},
    {ZIA_OP_ndims,          ZIA_RT_MS_ndims,         0, {}},
    {ZIA_OP_size,           ZIA_RT_MS_getsize,       2, {N, M}},
    {ZIA_OP_length,         ZIA_RT_MS_length,        1, {0}},
    {ZIA_OP_numel,          ZIA_RT_MS_length,        1, {1}},
    {ZIA_OP_reshape,        ZIA_RT_MS_reshape,       1, {N}},
    {ZIA_OP_squeeze,        ZIA_RT_MS_reshape,       1, {-1}},
    {ZIA_OP_permute,        ZIA_RT_MS_permute,       1, {0}},
    {ZIA_OP_ipermute,       ZIA_RT_MS_permute,       1, {1}},
    {ZIA_OP_zeros,          ZIA_RT_MS_constarray,    2, {'z', N}},
    {ZIA_OP_ones,           ZIA_RT_MS_constarray,    2, {'o', N}},
    {ZIA_OP_eye,            ZIA_RT_MS_constarray,    2, {'e', N}},
    {ZIA_OP_rand,           ZIA_RT_MS_rand,          2, {0, N}},
    {ZIA_OP_randn,          ZIA_RT_MS_rand,          2, {1, N}},
    {ZIA_OP_randi,          ZIA_RT_MS_randi,         1, {N}},
    {ZIA_OP_rng,            ZIA_RT_MS_rng,           2, {N, M}},
    {ZIA_OP_magic,          ZIA_RT_MS_magic,         0, {}},
    {ZIA_OP_colon,          ZIA_RT_MS_range,         1, {N}},
    {ZIA_OP_sub2ind,        ZIA_RT_MS_sub2ind,       1, {N}},
    {ZIA_OP_ind2sub,        ZIA_RT_MS_ind2sub,       1, {M}},
    {ZIA_OP_subsref,        ZIA_RT_MS_subsref,       0, {}},
    {ZIA_OP_subsasgn,       ZIA_RT_MS_subsasgn,      0, {}},
    {ZIA_OP_deal,           ZIA_RT_MS_deal,          2, {N, M}},
    {ZIA_OP_uplus,          ZIA_RT_MS_uplus,         0, {}},
    {ZIA_OP_uminus,         ZIA_RT_MS_neg,           0, {}},
    {ZIA_OP_conj,           ZIA_RT_MS_conj,          0, {}},
    {ZIA_OP_complex,        ZIA_RT_MS_complex,       0, {}},
    {ZIA_OP_real,           ZIA_RT_ZIA_RealPart,     0, {}},
    {ZIA_OP_imag,           ZIA_RT_MS_imag,          0, {}},
    {ZIA_OP_abs,            ZIA_RT_MS_abs,           0, {}},
    {ZIA_OP_angle,          ZIA_RT_MS_angle,         0, {}},
    {ZIA_OP_sign,           ZIA_RT_MS_sign,          0, {}},
    {ZIA_OP_ctranspose,     ZIA_RT_MS_transpconj,    0, {}},
    {ZIA_OP_transpose,      ZIA_RT_MS_transpose,     0, {}},
    {ZIA_OP_fliplr,         ZIA_RT_MS_fliplr,        0, {}},
    {ZIA_OP_flipud,         ZIA_RT_MS_flipdim,       1, {1}},
    {ZIA_OP_flipdim,        ZIA_RT_MS_flipdim,       1, {0}},
    {ZIA_OP_rot90,          ZIA_RT_MS_rot90,         1, {N}},
    {ZIA_OP_sort,           ZIA_RT_MS_sort,          2, {N, M}},
    {ZIA_OP_unique,         ZIA_RT_MS_unique,        1, {M}},
    {ZIA_OP_union,          ZIA_RT_MS_union,         1, {M}},
    {ZIA_OP_intersect,      ZIA_RT_MS_intersect,     1, {M}},
    {ZIA_OP_setdiff,        ZIA_RT_MS_setdiff,       1, {M}},
    {ZIA_OP_setxor,         ZIA_RT_MS_setxor,        1, {M}},
    {ZIA_OP_ismember,       ZIA_RT_MS_ismember,      1, {M}},
    {ZIA_OP_fix,            ZIA_RT_MS_real2int,      1, {'t'}},
    {ZIA_OP_floor,          ZIA_RT_MS_real2int,      1, {'f'}},
    {ZIA_OP_ceil,           ZIA_RT_MS_real2int,      1, {'c'}},
    {ZIA_OP_round,          ZIA_RT_MS_real2int,      1, {'r'}},
    {ZIA_OP_roundn,         ZIA_RT_MS_roundn,        0, {}},
    {ZIA_OP_exp,            ZIA_RT_MS_mathfn,        1, {'e'}},
    {ZIA_OP_expm1,          ZIA_RT_MS_mathfn,        1, {'E'}},
    {ZIA_OP_log,            ZIA_RT_MS_mathfn,        1, {'l'}},
    {ZIA_OP_log10,          ZIA_RT_MS_mathfn,        1, {'1'}},
    {ZIA_OP_log1p,          ZIA_RT_MS_mathfn,        1, {'L'}},
    {ZIA_OP_log2,           ZIA_RT_MS_mathfn,        1, {'2'}},
    {ZIA_OP_reallog,        ZIA_RT_MS_realmathfn,    1, {'l'}},
    {ZIA_OP_sin,            ZIA_RT_MS_trigfn,        2, {'s', 0}},
    {ZIA_OP_cos,            ZIA_RT_MS_trigfn,        2, {'c', 0}},
    {ZIA_OP_tan,            ZIA_RT_MS_trigfn,        2, {'t', 0}},
    {ZIA_OP_sec,            ZIA_RT_MS_trigfn,        2, {'c', 1}},
    {ZIA_OP_csc,            ZIA_RT_MS_trigfn,        2, {'s', 1}},
    {ZIA_OP_cot,            ZIA_RT_MS_trigfn,        2, {'t', 1}},
    {ZIA_OP_sinh,           ZIA_RT_MS_hypfn,         2, {'s', 0}},
    {ZIA_OP_cosh,           ZIA_RT_MS_hypfn,         2, {'c', 0}},
    {ZIA_OP_tanh,           ZIA_RT_MS_hypfn,         2, {'t', 0}},
    {ZIA_OP_sech,           ZIA_RT_MS_hypfn,         2, {'c', 1}},
    {ZIA_OP_csch,           ZIA_RT_MS_hypfn,         2, {'s', 1}},
    {ZIA_OP_coth,           ZIA_RT_MS_hypfn,         2, {'t', 1}},
    {ZIA_OP_asin,           ZIA_RT_MS_trigfn,        2, {'S', 0}},
    {ZIA_OP_acos,           ZIA_RT_MS_trigfn,        2, {'C', 0}},
    {ZIA_OP_atan,           ZIA_RT_MS_trigfn,        2, {'T', 0}},
    {ZIA_OP_asec,           ZIA_RT_MS_trigfn,        2, {'C', 1}},
    {ZIA_OP_acsc,           ZIA_RT_MS_trigfn,        2, {'S', 1}},
    {ZIA_OP_acot,           ZIA_RT_MS_trigfn,        2, {'T', 1}},
    {ZIA_OP_atan2,          ZIA_RT_MS_atan2,         0, {}},
    {ZIA_OP_asinh,          ZIA_RT_MS_hypfn,         2, {'S', 0}},
    {ZIA_OP_acosh,          ZIA_RT_MS_hypfn,         2, {'C', 0}},
    {ZIA_OP_atanh,          ZIA_RT_MS_hypfn,         2, {'T', 0}},
    {ZIA_OP_asech,          ZIA_RT_MS_hypfn,         2, {'C', 1}},
    {ZIA_OP_acsch,          ZIA_RT_MS_hypfn,         2, {'S', 1}},
    {ZIA_OP_acoth,          ZIA_RT_MS_hypfn,         2, {'T', 1}},
    {ZIA_OP_sinc,           ZIA_RT_MS_trigfn,        2, {'n', 0}},
    {ZIA_OP_sqrt,           ZIA_RT_MS_mathfn,        1, {'s'}},
    {ZIA_OP_realsqrt,       ZIA_RT_MS_realmathfn,    1, {'s'}},
    {ZIA_OP_det,            ZIA_RT_MS_det,           0, {}},
    {ZIA_OP_sum,            ZIA_RT_MS_sumprod,       2, {'s', N}},
    {ZIA_OP_prod,           ZIA_RT_MS_sumprod,       2, {'p', N}},
    {ZIA_OP_mean,           ZIA_RT_MS_sumprod,       2, {'m', N}},
    {ZIA_OP_median,         ZIA_RT_MS_sumprod,       2, {'d', N}},
    {ZIA_OP_var,            ZIA_RT_MS_sumprod,       2, {'v', N}},
    {ZIA_OP_std,            ZIA_RT_MS_sumprod,       2, {'t', N}},
    {ZIA_OP_moment,         ZIA_RT_MS_sumprod,       2, {'M', N}},
    {ZIA_OP_skewness,       ZIA_RT_MS_sumprod,       2, {'e', N}},
    {ZIA_OP_kurtosis,       ZIA_RT_MS_sumprod,       2, {'k', N}},
    {ZIA_OP_cov,            ZIA_RT_MS_cov,           1, {N}},
    {ZIA_OP_cumsum,         ZIA_RT_MS_cumsumprod,    2, {0, N}},
    {ZIA_OP_cumprod,        ZIA_RT_MS_cumsumprod,    2, {1, N}},
    {ZIA_OP_cummax,         ZIA_RT_MS_cumsumprod,    2, {2, N}},
    {ZIA_OP_cummin,         ZIA_RT_MS_cumsumprod,    2, {3, N}},
    {ZIA_OP_diag,           ZIA_RT_MS_diag,          1, {N}},
    {ZIA_OP_tril,           ZIA_RT_MS_tri,           2, {'l', N}},
    {ZIA_OP_triu,           ZIA_RT_MS_tri,           2, {'u', N}},
    {ZIA_OP_repmat,         ZIA_RT_MS_repmat,        1, {N}},
    {ZIA_OP_ndgrid,         ZIA_RT_MS_ndgrid,        3, {N, M, 0}},
    {ZIA_OP_meshgrid,       ZIA_RT_MS_ndgrid,        3, {N, M, 1}},
    {ZIA_OP_linspace,       ZIA_RT_MS_linspace,      2, {N, 0}},
    {ZIA_OP_logspace,       ZIA_RT_MS_linspace,      2, {N, 1}},
    {ZIA_OP_trace,          ZIA_RT_MS_trace,         0, {}},
    {ZIA_OP_diff,           ZIA_RT_MS_diff,          1, {N}},
    {ZIA_OP_kron,           ZIA_RT_MS_kron,          0, {}},
    {ZIA_OP_ischar,         ZIA_RT_MS_ischar,        0, {}},
    {ZIA_OP_setstr,         ZIA_RT_MS_char,          1, {1}},
    {ZIA_OP_char,           ZIA_RT_MS_char,          1, {N}},
    {ZIA_OP_double,         ZIA_RT_MS_double,        0, {}},
    {ZIA_OP_single,         ZIA_RT_MS_single,        0, {}},
    {ZIA_OP_int8,           ZIA_RT_ZIA_NumToInt,     4, {0, 1, 0, 0}},
    {ZIA_OP_int16,          ZIA_RT_ZIA_NumToInt,     4, {0, 2, 0, 0}},
    {ZIA_OP_int32,          ZIA_RT_ZIA_NumToInt,     4, {0, 4, 0, 0}},
    {ZIA_OP_uint8,          ZIA_RT_ZIA_NumToInt,     4, {0, 1, 1, 0}},
    {ZIA_OP_uint16,         ZIA_RT_ZIA_NumToInt,     4, {0, 2, 1, 0}},
    {ZIA_OP_uint32,         ZIA_RT_ZIA_NumToInt,     4, {0, 4, 1, 0}},
    {ZIA_OP_int64,          ZIA_RT_ZIA_NumToInt,     4, {0, 8, 0, 0}},
    {ZIA_OP_uint64,         ZIA_RT_ZIA_NumToInt,     4, {0, 8, 1, 0}},
    {ZIA_OP_isnumeric,      ZIA_RT_MS_isnumeric,     0, {}},
    {ZIA_OP_isfloat,        ZIA_RT_MS_isfloat,       0, {}},
    {ZIA_OP_isinteger,      ZIA_RT_MS_isinteger,     0, {}},
    {ZIA_OP_isscalar,       ZIA_RT_MS_isscalar,      0, {}},
    {ZIA_OP_isvector,       ZIA_RT_MS_isvector,      1, {'v'}},
    {ZIA_OP_iscolumn,       ZIA_RT_MS_isvector,      1, {'c'}},
    {ZIA_OP_isrow,          ZIA_RT_MS_isvector,      1, {'r'}},
    {ZIA_OP_ismatrix,       ZIA_RT_MS_isvector,      1, {'m'}},
    {ZIA_OP_swapbytes,      ZIA_RT_MS_swapbytes,     0, {}},
    {ZIA_OP_cast,           ZIA_RT_MS_cast,          1, {0}},
    {ZIA_OP_typecast,       ZIA_RT_MS_cast,          1, {1}},
    {ZIA_OP_isletter,       ZIA_RT_MS_charpredicate, 1, {'l'}},
    {ZIA_OP_isdigit,        ZIA_RT_MS_charpredicate, 1, {'d'}},
    {ZIA_OP_isspace,        ZIA_RT_MS_charpredicate, 1, {'s'}},
    {ZIA_OP_upper,          ZIA_RT_MS_upperlower,    1, {'u'}},
    {ZIA_OP_lower,          ZIA_RT_MS_upperlower,    1, {'l'}},
    {ZIA_OP_strcmp,         ZIA_RT_MS_strcmp,        2, {0, N}},
    {ZIA_OP_strcmpi,        ZIA_RT_MS_strcmp,        2, {1, N}},
    {ZIA_OP_strfind,        ZIA_RT_MS_strfind,       0, {}},
    {ZIA_OP_strmatch,       ZIA_RT_MS_strmatch,      1, {N}},
    {ZIA_OP_strrep,         ZIA_RT_MS_strrep,        0, {}},
    {ZIA_OP_deblank,        ZIA_RT_MS_deblank,       1, {0}},
    {ZIA_OP_strtrim,        ZIA_RT_MS_deblank,       1, {1}},
    {ZIA_OP_strtok,         ZIA_RT_MS_strtok,        2, {N, M}},
    {ZIA_OP_plus,           ZIA_RT_MS_scalarop,      1, {'+'}},
    {ZIA_OP_minus,          ZIA_RT_MS_scalarop,      1, {'-'}},
    {ZIA_OP_mtimes,         ZIA_RT_MS_mult,          0, {}},
    {ZIA_OP_mrdivide,       ZIA_RT_MS_div,           0, {}},
    {ZIA_OP_mldivide,       ZIA_RT_MS_backdiv,       0, {}},
    {ZIA_OP_times,          ZIA_RT_MS_scalarop,      1, {'*'}},
    {ZIA_OP_rdivide,        ZIA_RT_MS_scalarop,      1, {'/'}},
    {ZIA_OP_ldivide,        ZIA_RT_MS_scalarop,      1, {'\\'}},
    {ZIA_OP_rem,            ZIA_RT_MS_scalarop,      1, {'%'}},
    {ZIA_OP_mod,            ZIA_RT_MS_scalarop,      1, {'o'}},
    {ZIA_OP_conv,           ZIA_RT_MS_conv,          1, {N}},
    {ZIA_OP_conv2,          ZIA_RT_MS_conv2,         1, {N}},
    {ZIA_OP_deconv,         ZIA_RT_MS_deconv,        1, {M}},
    {ZIA_OP_filter,         ZIA_RT_MS_filter,        2, {N, M}},
    {ZIA_OP_addpol,         ZIA_RT_MS_addpol,        0, {}},
    {ZIA_OP_mpower,         ZIA_RT_MS_power,         0, {}},
    {ZIA_OP_power,          ZIA_RT_MS_scalarop,      1, {'^'}},
    {ZIA_OP_realpow,        ZIA_RT_MS_scalarop,      1, {'r'}},
    {ZIA_OP_inv,            ZIA_RT_MS_inv,           0, {}},
    {ZIA_OP_eq,             ZIA_RT_MS_relop,         1, {'='}},
    {ZIA_OP_ne,             ZIA_RT_MS_relop,         1, {'~'}},
    {ZIA_OP_same,           ZIA_RT_MS_same,          1, {0}},
    {ZIA_OP_unsame,         ZIA_RT_MS_same,          1, {1}},
    {ZIA_OP_isequal,        ZIA_RT_MS_isequal,       1, {N}},
    {ZIA_OP_lt,             ZIA_RT_MS_relop,         1, {'<'}},
    {ZIA_OP_gt,             ZIA_RT_MS_relop,         1, {'>'}},
    {ZIA_OP_le,             ZIA_RT_MS_relop,         1, {'L'}},
    {ZIA_OP_ge,             ZIA_RT_MS_relop,         1, {'G'}},
    {ZIA_OP_and,            ZIA_RT_MS_boolop,        1, {'&'}},
    {ZIA_OP_or,             ZIA_RT_MS_boolop,        1, {'|'}},
    {ZIA_OP_xor,            ZIA_RT_MS_boolop,        1, {'^'}},
    {ZIA_OP_not,            ZIA_RT_MS_logical,       1, {1}},
    {ZIA_OP_any,            ZIA_RT_MS_allany,        2, {0, N}},
    {ZIA_OP_all,            ZIA_RT_MS_allany,        2, {1, N}},
    {ZIA_OP_min,            ZIA_RT_MS_minmax,        3, {0, N, M}},
    {ZIA_OP_max,            ZIA_RT_MS_minmax,        3, {1, N, M}},
    {ZIA_OP_cross,          ZIA_RT_MS_cross,         1, {N}},
    {ZIA_OP_dot,            ZIA_RT_MS_dot,           1, {N}},
    {ZIA_OP_find,           ZIA_RT_MS_find,          2, {N, M}},
    {ZIA_OP_nnz,            ZIA_RT_MS_nnz,           0, {}},
    {ZIA_OP_isempty,        ZIA_RT_MS_isempty,       0, {}},
    {ZIA_OP_islogical,      ZIA_RT_MS_islogical,     0, {}},
    {ZIA_OP_logical,        ZIA_RT_MS_logical,       1, {0}},
    {ZIA_OP_isfinite,       ZIA_RT_MS_numpredicate,  1, {'f'}},
    {ZIA_OP_isinf,          ZIA_RT_MS_numpredicate,  1, {'i'}},
    {ZIA_OP_isnan,          ZIA_RT_MS_numpredicate,  1, {'n'}},
    {ZIA_OP_num2list,       ZIA_RT_MS_Num2List,      1, {N}},
    {ZIA_OP_num2cell,       ZIA_RT_MS_Num2Cell,      1, {N}},
    {ZIA_OP_list2num,       ZIA_RT_MS_List2Num,      0, {}},
    {ZIA_OP_islist,         ZIA_RT_MS_IsList,        1, {0}},
    {ZIA_OP_iscell,         ZIA_RT_MS_IsList,        1, {1}},
    {ZIA_OP_replist,        ZIA_RT_MS_RepList,       0, {}},
    {ZIA_OP_struct,         ZIA_RT_MS_Struct,        1, {N}},
    {ZIA_OP_structarray,    ZIA_RT_MS_StructArray,   1, {N}},
    {ZIA_OP_struct2cell,    ZIA_RT_MS_struct2cell,   0, {}},
    {ZIA_OP_cell2struct,    ZIA_RT_MS_cell2struct,   1, {N}},
    {ZIA_OP_isstruct,       ZIA_RT_MS_IsStruct,      0, {}},
    {ZIA_OP_isfield,        ZIA_RT_MS_IsField,       0, {}},
    {ZIA_OP_getfield,       ZIA_RT_MS_GetField,      0, {}},
    {ZIA_OP_setfield,       ZIA_RT_MS_SetField,      0, {}},
    {ZIA_OP_rmfield,        ZIA_RT_MS_RmField,       0, {}},
    {ZIA_OP_fieldnames,     ZIA_RT_MS_FieldNames,    0, {}},
    {ZIA_OP_orderfields,    ZIA_RT_MS_OrderFields,   2, {N, M}},
    {ZIA_OP_class,          ZIA_RT_MS_Class,         1, {N}},
    {ZIA_OP_isobject,       ZIA_RT_MS_IsObject,      0, {}},
    {ZIA_OP_isa,            ZIA_RT_MS_IsA,           0, {}},
    {ZIA_OP_methods,        ZIA_RT_MS_Methods,       1, {M}},
    {ZIA_OP_superclasses,   ZIA_RT_MS_Superclasses,  0, {}},
    {ZIA_OP_inferiorto,     ZIA_RT_MS_InferiorTo,    2, {0, N}},
    {ZIA_OP_superiorto,     ZIA_RT_MS_InferiorTo,    2, {1, N}},
    {ZIA_OP_isnull,         ZIA_RT_MS_IsNull,        0, {}},
    {ZIA_OP_fun2str,        ZIA_RT_MS_fun2str,       0, {}},
    {ZIA_OP_isfun,          ZIA_RT_MS_isfun,         0, {}},
};
// clang-format on

// The native routines live in the array, I/O and class subsystems; each slot is bound to its routine
// (through an adapter taking the resolved arguments) when that subsystem is installed.
int ZIAUnboundBuiltinRoutine(ZIAContext*, const int64_t*) { return ZIA_ERR_UNDEF_FUN; }

// Process-wide table indexed by routine number, not by opcode: several opcodes can share one slot,
// so binding ZIA_RT_MS_fgets serves both fgetl and fgets. Bindings belong after this initializer
// has run; one made earlier, from a static initializer in another source file, could be
// overwritten by the fill.
std::array<ZIABuiltinRoutineFn, ZIA_RT_COUNT> ZIABuiltinRoutineFns = [] {
  std::array<ZIABuiltinRoutineFn, ZIA_RT_COUNT> fns;
  // Every slot gets the stub, so a lookup yields a callable pointer even before anything is bound,
  // and comparing a slot with the stub's address is enough to tell that it is unbound.
  fns.fill(&ZIAUnboundBuiltinRoutine);
  return fns;
}();

// A null function unbinds the routine again.
void ZIA_BindBuiltinRoutine(ZIABuiltinRoutine routine, ZIABuiltinRoutineFn fn) {
  // Numbers outside the open range between ZIA_RT_NONE and ZIA_RT_COUNT are ignored without an
  // error, which keeps the write inside the array. A null function is stored as the stub rather
  // than as null, because ZIACallBuiltinRoutine compares with the stub and then calls without a
  // null test.
  if (routine > ZIA_RT_NONE && routine < ZIA_RT_COUNT)
    ZIABuiltinRoutineFns[routine] = fn ? fn : &ZIAUnboundBuiltinRoutine;
}

// Applies the bindings in order, so if a routine appears twice the later one wins, and a row with
// a null function unbinds. With nRows at zero or below, rows is not read at all.
void ZIA_BindBuiltinRoutines(const ZIABuiltinBinding* rows, int64_t nRows) {
  for (int64_t i = 0; i < nRows; ++i) ZIA_BindBuiltinRoutine(rows[i].routine, rows[i].fn);
}

namespace {

// Inverts the dispatch table into an array indexed by opcode, so that a lookup costs one array
// read instead of a search. Row numbers are stored as int16_t, which limits the table to 32767
// rows.
constexpr std::array<int16_t, ZIA_OP_TABLE_COUNT> ZIABuildDispatchIndex() {
  std::array<int16_t, ZIA_OP_TABLE_COUNT> index{};
  // The value-initialized array holds zeros, and 0 is a valid row number (the one for inf).
  // Without this pass an opcode that has no row would run the first row's routine.
  for (int16_t& r : index) r = -1;
  // This runs during constant evaluation, so an opcode outside the index array stops the build
  // instead of writing out of bounds.
  for (int i = 0; i < ZIA_DISPATCH_COUNT; ++i) index[ZIABuiltinDispatchTable[i].opcode] = int16_t(i);
  return index;
}
// Being constexpr, the index needs no start-up code and can be read during static initialization
// of other files. An entry of -1 means that the opcode has no row.
constexpr std::array<int16_t, ZIA_OP_TABLE_COUNT> kRowOfOpcode = ZIABuildDispatchIndex();

// Checks at compile time what the lookups below take for granted. A new row has to go in at its
// opcode's place in the order, not at the end of the table, and its routine number and argument
// count are checked along with it.
constexpr bool ZIADispatchRowsInOrder() {
  // The comparison is >=, so equal neighbours fail as well as descending ones. Two rows for one
  // opcode would otherwise compile, and the index would quietly keep the later one.
  for (int i = 1; i < ZIA_DISPATCH_COUNT; ++i)
    if (ZIABuiltinDispatchTable[i - 1].opcode >= ZIABuiltinDispatchTable[i].opcode) return false;
  // The routine range lets ZIACallBuiltinRoutine index the function array without a test of its
  // own, and the argument limit keeps nArgs within the array that ZIAResolveDispatchArgs fills.
  for (const ZIABuiltinDispatch& row : ZIABuiltinDispatchTable)
    if (row.routine <= ZIA_RT_NONE || row.routine >= ZIA_RT_COUNT || row.nArgs > ZIA_DISPATCH_MAX_ARGS) return false;
  return true;
}
static_assert(ZIADispatchRowsInOrder(), "one dispatch row per opcode, in opcode order");

}  // namespace

// Returns the row for an opcode, or null both for a number outside the table and for one inside it
// that has no row; callers cannot tell the two apart. The pointer refers to the constant table, so
// it stays valid for the whole run and must not be freed.
const ZIABuiltinDispatch* ZIAGetBuiltinDispatch(int64_t opcode) {
  // The test is made on the signed 64-bit value, before the cast to size_t below, where a negative
  // opcode would become a huge index.
  if (opcode < 0 || opcode >= ZIA_OP_TABLE_COUNT) return nullptr;
  const int row = kRowOfOpcode[size_t(opcode)];
  return row < 0 ? nullptr : &ZIABuiltinDispatchTable[row];
}

// Builds the arguments that follow the context and returns how many the row defines. For size,
// whose row is {N, M}, a call with 2 inputs and 1 output gives 2, 1 and returns 2. For cat, whose
// row is {N, -1}, 3 inputs give 3, -1 and the outputs play no part.
int ZIAResolveDispatchArgs(const ZIABuiltinDispatch& row, int64_t nIn, int64_t nOut,
                           int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  // The loop covers the full array and not just nArgs entries, so slots that the row leaves unused
  // are set to 0 and the called function does not read indeterminate values.
  for (int k = 0; k < ZIA_DISPATCH_MAX_ARGS; ++k) {
    const int32_t a = k < row.nArgs ? row.args[k] : 0;
    // Literals are widened from 32 to 64 bits with their sign, so the -1 in the squeeze and cat
    // rows arrives as -1.
    args[k] = a == ZIA_DISPATCH_N ? nIn : a == ZIA_DISPATCH_M ? nOut : a;
  }
  return row.nArgs;
}

// The sandbox test reads the frame only for disp (its named fd) and the routines from fprintf to clc: the
// stream routines, which take a descriptor or change the output, and sscanf.
static_assert(ZIA_RT_MS_clc - ZIA_RT_MS_fprintf == 12 && ZIA_RT_MS_cat == ZIA_RT_MS_clc + 1);

// Decides whether sandboxed code may make this call; true lets it through. The switch either
// settles the matter at once or leaves in depth the stack position of the descriptor to be
// checked. Depth counts back from the last input, which is 0, so with 3 inputs the first one is at
// depth 2. A negative depth means that there is no descriptor.
bool ZIASandboxAllowsStreamCall(ZIAContext* ctx, const ZIABuiltinDispatch& row, int64_t nIn) {
  int64_t depth = nIn - 1;  // the descriptor is the first input
  bool closing = false;
  // The cases look at row.args before any placeholder is resolved. That works because the first
  // argument in the fread and fwrite rows is a literal telling the stream variants from the string
  // ones.
  switch (row.routine) {
    case ZIA_RT_MS_sscanf: return true;
    case ZIA_RT_MS_fread: if (row.args[0] != 0) return true; break;    // sread reads a string
    case ZIA_RT_MS_fwrite: if (row.args[0] != 'f') return true; break;  // swrite, bwrite convert only
    case ZIA_RT_MS_fclose: closing = true; break;  // only what sandboxed code opened, never fd 1 or 2
    // These two are refused whatever their inputs are, so no descriptor is looked up for them.
    case ZIA_RT_MS_redirect: case ZIA_RT_MS_clc: return false;
    // For disp only a named fd counts, and the first input is not taken for a descriptor. If no fd
    // is named, the search gives a negative depth and the call is allowed further down.
    case ZIA_RT_MS_disp:
      depth = ZIA_FindNamedArgument(ctx, nIn, ctx->predefinedKeys[ZIA_KEY_FD]);
      break;
    case ZIA_RT_MS_fprintf: {
      // A named "fd", else a leading input that is no text; printing without either goes to fd 1.
      const int64_t named = ZIA_FindNamedArgument(ctx, nIn, ctx->predefinedKeys[ZIA_KEY_FD]);
      // A named fd takes precedence: once it is found, the leading input is not examined, even if
      // it is a number.
      if (named >= 0) {
        depth = named;
        break;
      }
      while (depth >= 1 && ZIA_IsKey(ctx, depth)) depth -= 2;
      // The loop above has stepped over leading key and value pairs, two positions at a time. With
      // 3 inputs where the first is a key, depth goes from 2 to 0, and the last input is the
      // candidate. With just one pair it goes from 1 to -1, so nothing is left. In that case, or
      // when the candidate is text and so the format, the call is allowed without asking about a
      // descriptor.
      if (depth < 0 || ZIA_IsCharArray(ctx, depth)) return true;
      break;
    }
    default: break;
  }
  if (depth < 0) return true;  // no descriptor: the routine itself refuses the call
  int64_t fd = 0;
  // A nonzero result means that the input could not be read as an integer. The call is then
  // refused, since there is no number to check against the sandbox's descriptors.
  if (ZIA_GetInt(ctx, depth, false, &fd)) return false;
  // Closing asks a narrower question than using: the descriptor must have been opened from within
  // the sandbox, and permission to read or write it is not enough.
  return closing ? ZIASandboxOpenedFd(ctx, fd) : ZIASandboxMayUseFd(ctx, fd);
}

// Checks the descriptors that a module's function row declares through the flags in hints[1]. The
// two flags are independent: a row may carry both, and then each check has to pass. A row whose
// flagged descriptor is absent from the call is allowed.
bool ZIASandboxAllowsRowDescriptors(ZIAContext* ctx, const ZIAXFnStruct& row, int64_t nIn) {
  int64_t fd = 0;
  if (row.hints[1] & ZIA_XF_FD_NAMED) {
    const int64_t depth = ZIA_FindNamedArgument(ctx, nIn, ctx->predefinedKeys[ZIA_KEY_FD]);
    // A named fd that is present but cannot be read as an integer is refused here, unlike an
    // unreadable first input, which is left to the row.
    if (depth >= 0 && (ZIA_GetInt(ctx, depth, false, &fd) || !ZIASandboxMayUseFd(ctx, fd))) return false;
  }
  // Without the test on nIn, a call with no inputs would look at depth -1.
  if ((row.hints[1] & ZIA_XF_FD_FIRST) && nIn > 0) {
    const int64_t depth = nIn - 1;
    // These only receive the results of the array probe below; what matters is whether the probe
    // succeeds, and the values are dropped.
    int64_t count = 0, width = 0;
    void* data = nullptr;
    // The first input of such a row may be data instead of a descriptor, so text, a key or
    // anything readable as an integer array is let through. A refusal needs three things together:
    // the input is not data, it reads as an integer, and the sandbox may not use that descriptor.
    const bool isData = ZIA_IsCharArray(ctx, depth) || ZIA_IsKey(ctx, depth) ||
                        ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, nullptr, &data) == ZIA_OK;
    // A number that is no descriptor the row refuses itself.
    if (!isData && ZIA_GetInt(ctx, depth, false, &fd) == ZIA_OK && !ZIASandboxMayUseFd(ctx, fd)) return false;
  }
  return true;
}

// Tells whether a function row lies in a part of its module's table that is open to sandboxed
// code. Marker rows split the table: a name starting with '!' opens such a part and one starting
// with '@' ends it. The position of a row therefore decides its access, and moving it past a
// marker changes that. The upper end of index is not checked, so the caller must pass an existing
// row.
bool ZIARowInSandboxGroup(ZIAContext* ctx, int64_t module, int64_t index) {
  // Row 0 has no row before it that could be a marker, so it is outside any open group, as is a
  // row of a module number that is out of range.
  if (index <= 0 || module < 0 || module >= ctx->moduleCount) return false;
  const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, ZIAModules(ctx)[module]);
  // Walks backward, so the nearest marker decides. With '!' at row 4 and '@' at row 8, row 6 meets
  // row 4 first and is allowed, while row 9 meets row 8 first and is not. Reaching the start
  // without a marker counts as not allowed.
  for (int64_t r = index - 1; r >= 0; --r) {
    const char c = rows[r].name[0];
    if (c == '@') return false;
    if (c == '!') return true;
  }
  return false;
}

// Entry point for calls to module functions. Sandboxed code must pass two tests: the row lies in
// an open group, and the descriptors it declares are permitted.
bool ZIASandboxAllowsRow(ZIAContext* ctx, int64_t module, int64_t index, int64_t nIn) {
  // With no current frame, or with a frame whose sandbox word is zero, nothing is restricted. The
  // index is tested first because ZIAFrameAt must not be asked for a negative frame.
  if (ctx->currentFrame < 0 || !ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX]) return true;
  // This has to come before the row is fetched, as it also rejects a module number out of range
  // and an index of 0 or less.
  if (!ZIARowInSandboxGroup(ctx, module, index)) return false;
  const ZIAXFnStruct& row = ZIAModuleXFns(ctx, ZIAModules(ctx)[module])[index];
  // A row with no hint bits set declares no descriptor, so belonging to the group is enough.
  return !row.hints[1] || ZIASandboxAllowsRowDescriptors(ctx, row, nIn);
}

// An unbound routine refuses class and extension objects as a bound one does (47), so that the method
// fallback still offers the call to the object's class; anything else is ZIA_ERR_UNDEF_FUN.
static int ZIAUnboundRoutineResult(ZIAContext* ctx, int64_t nIn) {
  // The count is capped at the number of whole descriptors on the stack, so the type check does
  // not look below its bottom. If nIn is 5 but only 2 descriptors are in use, 2 are checked.
  const int64_t n = std::min(nIn, ctx->descUsed / ZIA_DESC_WORDS);
  return ZIA_CheckArgTypes(ctx, n, nullptr) ? ZIA_ERR_WRONG_ARG_TYPE : ZIA_ERR_UNDEF_FUN;
}

// Runs the builtin for an opcode and returns the routine's own result code, or an error if the
// call does not get that far. An opcode without a row gives ZIA_ERR_NOT_SUPPORTED, which differs
// from a known opcode whose routine is unbound. The unbound test precedes the sandbox test, so an
// unbound stream routine reports its usual error even in sandboxed code.
int ZIACallBuiltinRoutine(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut) {
  const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(opcode);
  if (!row) return ZIA_ERR_NOT_SUPPORTED;
  const ZIABuiltinRoutineFn fn = ZIABuiltinRoutineFns[size_t(row->routine)];
  // The stub is recognised by address and not called, because it is not given the input count and
  // could only answer ZIA_ERR_UNDEF_FUN. Calling it would lose the distinct result for class and
  // extension objects.
  if (fn == &ZIAUnboundBuiltinRoutine) return ZIAUnboundRoutineResult(ctx, nIn);
  // The stream routines form one range of the enumeration; only they and disp look at the frame's sandbox word.
  if (((row->routine >= ZIA_RT_MS_fprintf && row->routine <= ZIA_RT_MS_clc) || row->routine == ZIA_RT_MS_disp) &&
      ctx->currentFrame >= 0 && ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX] &&
      !ZIASandboxAllowsStreamCall(ctx, *row, nIn))
    return ZIA_ERR_SANDBOX;
  int64_t args[ZIA_DISPATCH_MAX_ARGS];
  // The returned count is not passed on, so a bound function has to know its own argument layout.
  // With 2 inputs, fgetl hands the shared fgets routine 2, 1 and fgets hands it 2, 0; the second
  // value is all that separates them.
  ZIAResolveDispatchArgs(*row, nIn, nOut, args);
  return fn(ctx, args);
}
