#include "runtime/zia_stdruntime.h"

#include "linalg/zia_lapack.h"
#include "linalg/zia_lapack_factor.h"
#include "linalg/zia_lapack_solve.h"
#include "runtime/tv_errors.h"

// Groups in table order; each opens with its marker row ("!" marks a group that sandboxed code may call, a
// name "=" plus a feature makes hasfeature report the feature). The LAPACK group keeps its rows in name
// order; the rows of its other functions (cond, eig, logm, null, orth, rank, sqrtm, svd) join it in that
// order, and the group ends at the next marker row. The runtime's own rows follow the "!Tarvolin" marker;
// its error table reaches the engine through the "+errmsgtable" hook row.
const ZIAXFnStruct _xfStdRuntime[ZIA_STD_RUNTIME_ROW_COUNT + 1] = {
    {nullptr, nullptr, 0, "!lapack", {0, 0, 0, 0}, {}},
    {nullptr, nullptr, 0, "=lapack", {0, 0, 0, 0}, {}},
    {XF_L_Balance, nullptr, 0, "balance", {1, 1, 1, 2}, {}},
    {XF_L_Chol, nullptr, 0, "chol", {1, 1, 1, 1}, {}},
    {XF_L_Det, nullptr, 0, "det", {1, 1, 1, 1}, {}},
    {XF_L_Hess, nullptr, 0, "hess", {1, 1, 1, 2}, {}},
    {XF_L_Inv, nullptr, 0, "inv", {1, 1, 1, 1}, {}},
    {XF_L_Lu, nullptr, 0, "lu", {1, 1, 1, 3}, {}},
    {XF_L_MLDivide, nullptr, 0, "mldivide", {2, 2, 1, 1}, {}},
    {XF_L_MRDivide, nullptr, 0, "mrdivide", {2, 2, 1, 1}, {}},
    {XF_L_MTimes, nullptr, 0, "mtimes", {2, 2, 1, 1}, {}},
    {XF_L_Pinv, nullptr, 0, "pinv", {1, 2, 1, 1}, {}},
    {XF_L_Qr, nullptr, 0, "qr", {1, 2, 1, 3}, {}},
    {XF_L_Qz, nullptr, 0, "qz", {2, 2, 1, 4}, {}},
    {XF_L_RCond, nullptr, 0, "rcond", {1, 1, 1, 1}, {}},
    {XF_L_Schur, nullptr, 0, "schur", {1, 1, 1, 2}, {}},
    {nullptr, nullptr, 0, "!Tarvolin", {0, 0, 0, 0}, {}},
    {ZIAErrorTableRowFn(standardTVErrorMsg), nullptr, 0, "+errmsgtable", {0, 0, 0, 0}, {}},
    {},
};
