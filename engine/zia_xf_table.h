// The engine's own extension table, registered by the host like any other table.
//
// Places 0-20 hold the engine's own rows and group markers (rows 2-13 form the "@ZIA" group, from row 14 on
// the "!ZIA" group that sandboxed code may call); places 60-82 are fixed by format (expm, eig, ..., care,
// dare; the test EngineTablePlaces pins them). Rows whose functions live in a library above the engine
// forward through an upper row (ZIAUpperRow) that the library binds at install (ZIA_BindUpperRow[s]); an
// upper row not bound answers ZIA_ERR_UNDEF_FUN ("undefined function"), and binding null restores that stub.
#pragma once
#include "engine/zia_registry.h"

// Rows before the empty-name terminator. The table is filled by dynamic initialisation (a hook row holds a
// data address in its function field): register it from code, not from another static initialiser.
constexpr int64_t ZIA_XF_ROW_COUNT = 265;
extern const ZIAXFnStruct _xf[ZIA_XF_ROW_COUNT + 1];

// Rows of this table whose functions live in the libraries above the engine (the engine does not link
// them): such a row calls the function its library binds with ZIA_BindUpperRow when it is installed, and
// fails with ZIA_ERR_UNDEF_FUN while nothing is bound.
enum ZIAUpperRow : int {
  ZIA_UR_SANDBOX,
  ZIA_UR_SANDBOX_TRUST,
  ZIA_UR_STR2OBJ,
  ZIA_UR_INFO,
  ZIA_UR_IS_UNIX_OR_PC,
  ZIA_UR_IS_GLOBAL,
  ZIA_UR_WHICH,
  ZIA_UR_HAS_FEATURE,
  ZIA_UR_IS_KEYWORD,
  ZIA_UR_INT_MAX_MIN,
  ZIA_UR_MAP2INT,
  ZIA_UR_TRIG_DEG,
  ZIA_UR_TRIG_INV_DEG,
  ZIA_UR_ATAN2D,
  ZIA_UR_FINDSTR,
  ZIA_UR_APPLY,
  ZIA_UR_MAP,
  ZIA_UR_INTHIST,
  ZIA_UR_BIT_GET,
  ZIA_UR_BIT_SET,
  ZIA_UR_BIT_AND,
  ZIA_UR_BIT_OR,
  ZIA_UR_BIT_XOR,
  ZIA_UR_BIT_CMP,
  ZIA_UR_BIT_SHIFT,
  ZIA_UR_BIT_ALL_ANY,
  ZIA_UR_GRAY_CODE,
  ZIA_UR_FFT,
  ZIA_UR_FFTN,
  ZIA_UR_LINPROG,
  ZIA_UR_DUMPVAR,
  ZIA_UR_BASE64,
  ZIA_UR_DIGEST,
  ZIA_UR_HMAC,
  ZIA_UR_SVD,
  ZIA_UR_RANK,
  ZIA_UR_COND,
  ZIA_UR_PINV,
  ZIA_UR_ORTH,
  ZIA_UR_NULL,
  ZIA_UR_NORM,
  ZIA_UR_CHOL,
  ZIA_UR_FUNM,
  ZIA_UR_HOUSEHOLDER,
  ZIA_UR_HOUSEHOLDERAPPLY,
  ZIA_UR_LU,
  ZIA_UR_HESS,
  ZIA_UR_QR,
  ZIA_UR_SCHUR,
  ZIA_UR_EXPM,
  ZIA_UR_EIG,
  ZIA_UR_BALANCE,
  ZIA_UR_ARE,
  ZIA_UR_ERF,
  ZIA_UR_GAMMA,
  ZIA_UR_GAMMAINC,
  ZIA_UR_BETA,
  ZIA_UR_SPECFN3,
  ZIA_UR_HYPOT,
  ZIA_UR_NTHROOT,
  ZIA_UR_COORD,
  ZIA_UR_INTERP1,
  ZIA_UR_INTERPN,
  ZIA_UR_UNWRAP,
  ZIA_UR_CAL2JULIAN,
  ZIA_UR_JULIAN2CAL,
  ZIA_UR_LYAP,
  ZIA_UR_DLYAP,
  ZIA_UR_POLYVAL,
  ZIA_UR_POLYDER,
  ZIA_UR_POLYINT,
  ZIA_UR_ROOTS,
  ZIA_UR_POLY,
  ZIA_UR_REGEXP,
  ZIA_UR_DF,
  ZIA_UR_RANDOM,
  ZIA_UR_NCHOOSEK,
  ZIA_UR_FACTOR,
  ZIA_UR_ISPRIME,
  ZIA_UR_GCD,
  ZIA_UR_DILN,
  ZIA_UR_ELLIPJ,
  ZIA_UR_ELLIPFE,
  ZIA_UR_ELLIPKE,
  ZIA_UR_ARRAYFUN,
  ZIA_UR_FEVALX,
  ZIA_UR_FZERO,
  ZIA_UR_FMIN,
  ZIA_UR_FMINSEARCH,
  ZIA_UR_QUATERNION,
  ZIA_UR_QUAT_ISQUATERNION,
  ZIA_UR_QUAT_DOUBLE,
  ZIA_UR_QUAT_SCALSIZE,
  ZIA_UR_QUAT_ISEMPTY,
  ZIA_UR_QUAT_SIZE,
  ZIA_UR_QUAT_DISP,
  ZIA_UR_QUAT_SUBSREF,
  ZIA_UR_QUAT_SUBSASGN,
  ZIA_UR_QUAT_BEGEND,
  ZIA_UR_QUAT_DUMP,  // the quaternion class's "+dump" hook, bound through ZIAHookFn
  ZIA_UR_QUAT_PLUS,
  ZIA_UR_QUAT_MINUS,
  ZIA_UR_QUAT_UMINUS,
  ZIA_UR_QUAT_UPLUS,
  ZIA_UR_QUAT_TIMES,
  ZIA_UR_QUAT_POWER,
  ZIA_UR_QUAT_COMPARE,
  ZIA_UR_QUAT_REALFN,
  ZIA_UR_QUAT_QFN,
  ZIA_UR_QUAT_INDFN,
  ZIA_UR_QUAT_CAT,
  ZIA_UR_QUAT_RPY2Q,
  ZIA_UR_QUAT_Q2RPY,
  ZIA_UR_QUAT_Q2MAT,
  ZIA_UR_QUAT_QSLERP,
  ZIA_UR_QUAD,
  ZIA_UR_INTEGRAL,
  ZIA_UR_ODE45,
  ZIA_UR_ODE23,
  ZIA_UR_DELAUNAYN,
  ZIA_UR_DELAUNAY,
  ZIA_UR_VORONOIN,
  ZIA_UR_VORONOI,
  ZIA_UR_TSEARCHN,
  ZIA_UR_TSEARCH,
  ZIA_UR_GRIDDATAN,
  ZIA_UR_ODE23S,
  ZIA_UR_LATEX2MATHML,
  ZIA_UR_MATHML,
  ZIA_UR_MATHMLPOLY,
  ZIA_UR_SS2TF,
  ZIA_UR_TF2SS,
  ZIA_UR_ZP2SS,
  ZIA_UR_C2DM,
  ZIA_UR_D2CM,
  ZIA_UR_MARGIN,
  ZIA_UR_DMARGIN,
  ZIA_UR_XML,  // every row of the XML group; the row's selector letter names the built-in
  ZIA_UR_COUNT,
};
// Process-wide, like the built-in routines: bound once at start-up, one by one or from a constant table.
void ZIA_BindUpperRow(ZIAUpperRow row, ZIAXFn fn);
struct ZIAUpperRowBinding {
  ZIAUpperRow row;
  ZIAXFn fn;
};
void ZIA_BindUpperRows(const ZIAUpperRowBinding* rows, int64_t nRows);
template <size_t N>
void ZIA_BindUpperRows(const ZIAUpperRowBinding (&rows)[N]) { ZIA_BindUpperRows(rows, int64_t(N)); }

// Row "split" (two strings, one output): the pieces of the first string between occurrences of the second, as
// a list without empty pieces.
int XF_Split(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
