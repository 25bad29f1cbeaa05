#include "engine/zia_xf_table.h"
#include "engine/zia_errors.h"
#include "engine/zia_stream.h"

// Compiled code names extension rows by their global index, so rows are only ever appended: a row's place is
// fixed once code calling it may have been saved. Places already promised to later rows (counting from 0):
//   60-63, 70-74  expm, eig, balance, svd, chol, lu, hess, qr, schur
//   64-69         rank, cond, pinv, orth, null, norm
//   75-79         sqrtm, logm, funm, householder, householderapply
//   81-82         care, dare
// and they lie after the "!ZIA" marker row, which opens the group sandboxed code may call. Rows of other
// built-ins of this table (dumpvar, fionread, str2obj, split, sandbox, the bit, degree-trigonometry and
// Fourier rows, lyap, dlyap, linprog, findstr, mathml, ...) fill the places before and between them.
const ZIAXFnStruct _xf[ZIA_XF_ROW_COUNT + 1] = {
    {ZIAErrorTableRowFn(standardZIAErrorMsg), nullptr, 0, "+errmsgtable", {0, 0, 0, 0}, {}},
    {XF_fionread, nullptr, 0, "fionread", {1, 1, 1, 1}, {}},
    {},
};
