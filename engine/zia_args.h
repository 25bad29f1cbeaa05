// Arguments of native functions: the type-letter checker, readers of scalars, truth values and size
// arguments, and the gathering of operands of element-wise functions. Nothing here pushes; readers hand out
// pointers into the data stack, valid until the next push. Pop forms remove the value only on success.
#pragma once
#include "engine/zia_context.h"

// Most size-argument dimensions and element-wise operand dimensions a caller provides room for.
constexpr int64_t ZIA_MAX_SIZE_DIMS = 16;

// Checks the top n values (the first argument deepest) against a type-letter string; null checks only
// that no argument is a class or extension object. Gives 47 on a mismatch or too few arguments.
//   a real double array     A double array          b real single array    B single array
//   c double scalar         C plain double matrix   r real double scalar   R real plain double matrix
//   i integer-valued r      I integer-valued R      j integer-typed array  L logical array
//   S char array            s one char              l list                 t structure
//   T structure (array)     e cell array            E list or cell array   f function
//   ? anything              * stop, accept the rest [ the rest is optional + the letter before, again
// A leading '$' skips each key argument together with the value after it.
int ZIA_CheckArgTypes(ZIAContext* ctx, int64_t n, const char* types);

// A plain double matrix; rows are 0 when there are no columns; imaginary data null when real.
int ZIA_PopMatrix(ZIAContext* ctx, int64_t* outRows, int64_t* outCols, double** outRe, double** outIm);

// A plain double scalar: real (imaginary part exactly 0 when complex), or real or complex.
int ZIA_GetReal(ZIAContext* ctx, int64_t depth, double* outValue);
int ZIA_PopReal(ZIAContext* ctx, double* outValue);
int ZIA_GetComplex(ZIAContext* ctx, int64_t depth, double* outRe, double* outIm);
int ZIA_PopComplex(ZIAContext* ctx, double* outRe, double* outIm);

// An integer scalar of any numeric class (double, single, integer, char, logical). nonNegative refuses
// negative and (for floating values) non-integer values with 103.
int ZIA_GetInt(ZIAContext* ctx, int64_t depth, bool nonNegative, int64_t* outValue);
int ZIA_PopInt(ZIAContext* ctx, bool nonNegative, int64_t* outValue);

// Truth of one numeric scalar (NaN is true).
int ZIA_GetBoolean(ZIAContext* ctx, int64_t depth, uint8_t* outTruth);
int ZIA_PopBoolean(ZIAContext* ctx, uint8_t* outTruth);

// Truth of a condition: null and empty arrays are false, numeric arrays true when every element is
// nonzero; 45 for other values.
int ZIA_GetPredicate(ZIAContext* ctx, int64_t depth, uint8_t* outTruth);
int ZIA_PopPredicate(ZIAContext* ctx, uint8_t* outTruth);

// The n size arguments of an array constructor, the first at depth and the last at depth - n + 1.
// dims needs room for ZIA_MAX_SIZE_DIMS entries. A size vector of no elements gives no dimensions and a
// count of 1; every empty result is 0x0 with a count of 0.
int ZIA_GetSizeArgs(ZIAContext* ctx, int64_t depth, int64_t n, int64_t* outNDims, int64_t* dims,
                    int64_t* outCount);

// The n operands of an element-wise function, operand i at depth i. Each is read as a double array (when
// dblRe is given or intData is not), else a single array (when sglRe is given), else an integer-typed array
// (when intData is given). Non-scalar operands must agree in size (ZIA_ERR_INCOMP_SIZE). The common shape (1x1 when all
// are scalars) goes to outNDims / outDims (ZIA_MAX_SIZE_DIMS entries) / outCount; every per-operand array has n entries
// and may be null.
int ZIA_GetScalarFunArgs(ZIAContext* ctx, int64_t n, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                         double** dblRe, double** dblIm, float** sglRe, float** sglIm, void** intData,
                         int64_t* intWidth, uint8_t* intUnsigned, uint8_t* nonScalar);

// --- Option words -------------------------------------------------------------------------------------------

// One word a built-in takes as a text option, and what it selects.
struct ZIAOptionWord {
  const char* name;
  int value;
};

// 109 "ZIA:unknownOpt" with the message "Unknown option 'TEXT' for BUILTIN" ("Unknown option 'TEXT'" for a null
// builtin): the value at depth is a text the built-in does not take there.
int ZIAUnknownOptionAt(ZIAContext* ctx, int64_t depth, const char* builtin);

// The text at depth matched against a built-in's option words: a whole word, else the prefix of words that all
// select one value. Case counts. Gives 0 and the value, or ZIAUnknownOptionAt.
int ZIAMatchOptionWord(ZIAContext* ctx, int64_t depth, const char* builtin, const ZIAOptionWord* words,
                       int64_t nWords, int* outValue);

// A dimension argument (1 or more) as a 0-based dimension: ZIA_GetInt, below 1 ZIA_ERR_BAD_DIM, and a text
// ZIAUnknownOptionAt, never read as its character codes.
int ZIAReadDimArg(ZIAContext* ctx, int64_t depth, const char* builtin, int64_t* outDim);
