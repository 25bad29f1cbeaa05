// Basic types, units and result codes shared by every part of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <bit>

using ZIAWord = int64_t;   // one 64-bit word of a stack, the heap or a frame
using ZIAUnit = uint16_t;  // one 16-bit unit of the code area or of text

// --- Units -----------------------------------------------------------------
// Sizes are kept in their own unit and converted only through these helpers.
constexpr int64_t ZIAWordsToBytes(int64_t nWords) { return nWords * 8; }
constexpr int64_t ZIABytesToWords(int64_t nBytes) { return nBytes / 8; }           // floor
constexpr int64_t ZIABytesToWordsUp(int64_t nBytes) { return (nBytes + 7) / 8; }   // ceiling
constexpr int64_t ZIAUnitsToBytes(int64_t nUnits) { return nUnits * 2; }
constexpr int64_t ZIABytesToUnits(int64_t nBytes) { return nBytes / 2; }
constexpr int64_t ZIAWordsToUnits(int64_t nWords) { return nWords * 4; }
// What a refused request lacked, in bytes, for sizing the next growth: requests beyond any block (2^56
// words) count as that bound, so that an absurd request never overflows the product.
constexpr int64_t ZIA_MAX_BLOCK_WORDS = int64_t(1) << 56;
constexpr int64_t ZIAShortfallBytes(int64_t nWords) {
  return ZIAWordsToBytes(nWords < 0 ? 0 : nWords < ZIA_MAX_BLOCK_WORDS ? nWords : ZIA_MAX_BLOCK_WORDS);
}

// Doubles inside the block are read and written through these, never by cast.
inline double ZIALoadDouble(const void* p) { double d; std::memcpy(&d, p, 8); return d; }
inline void ZIAStoreDouble(void* p, double d) { std::memcpy(p, &d, 8); }
inline ZIAWord ZIADoubleBits(double d) { return std::bit_cast<ZIAWord>(d); }
inline double ZIABitsDouble(ZIAWord w) { return std::bit_cast<double>(w); }

// --- Result codes ----------------------------------------------------------
// 0 is success. Codes 1..6, 186 and 207 ask the host to grow the block and retry.
enum : int {
  ZIA_OK = 0,
  ZIA_ERR_STACK_OVERFLOW = 1,        // descriptor stack
  ZIA_ERR_STACK_OVERFLOW_VAR = 2,    // descriptor stack, naming a variable
  ZIA_ERR_DATA_OVERFLOW = 3,         // data stack
  ZIA_ERR_DATA_OVERFLOW_VAR = 4,     // data stack, naming a variable
  ZIA_ERR_VAR_OVERFLOW = 5,          // variable memory
  ZIA_ERR_CODE_OVERFLOW = 6,         // code area
  ZIA_ERR_SYMBOL_TABLE = 7,          // key pool full (no growth cures it)
  ZIA_ERR_NO_CONVERGENCE = 9,        // "ZIA:noConvergence"
  ZIA_ERR_USER = 10,                 // raised by a program without identifier
  ZIA_ERR_UNKNOWN = 11,
  ZIA_ERR_ILLEGAL = 12,
  ZIA_ERR_INCOMP_SIZE = 20,          // operands of an element-wise function differ in size
  ZIA_ERR_BAD_SIZE = 21,
  ZIA_ERR_NON_MATRIX = 25,           // more than two dimensions where a matrix is needed
  ZIA_ERR_NON_SQUARE = 26,           // a square matrix is needed
  ZIA_ERR_BAD_INDEX_TYPE = 27,       // an index that is not numeric
  ZIA_ERR_NON_INT_INDEX = 28,
  ZIA_ERR_INDEX_RANGE = 29,
  ZIA_ERR_DEL_MULTIPLE_DIM = 30,     // deletion with more than one non-colon index
  ZIA_ERR_WRONG_NUM_IND = 32,        // fewer index positions than dimensions without a trailing colon
  ZIA_ERR_INCOMP_SIZE_SEL = 33,      // logical mask of the wrong size
  ZIA_ERR_BAD_DIM = 34,
  ZIA_ERR_WRONG_VAR_TYPE = 35,       // the variable's value is of the wrong kind
  ZIA_ERR_BAD_VARARGOUT = 36,        // varargout is not a collection
  ZIA_ERR_FIELD_OF_NON_STRUCT = 37,  // a field step through a reference on an element that is no structure
  ZIA_ERR_ELEMENT_OF_NON_LIST = 38,  // a brace or parenthesis-field step on an element of the wrong kind
  ZIA_ERR_UNDEF_FIELD = 39,
  ZIA_ERR_BAD_KEY = 41,
  ZIA_ERR_INVALID_FIELD_ACCESS = 42, // a field of an object outside its class's methods
  ZIA_ERR_INCOMP_ASGN_SIZE = 43,     // right-hand side fits neither one element nor the selection
  ZIA_ERR_VALUE_SEQ_ASGN = 44,       // assignment to a value sequence
  ZIA_ERR_WRONG_BOOL_TYPE = 45,      // a condition value that has no truth
  ZIA_ERR_WRONG_TYPE = 46,
  ZIA_ERR_WRONG_ARG_TYPE = 47,       // "ZIA:wrongType"
  ZIA_ERR_COMPLEX_ARG = 48,          // "ZIA:complex": a function of real arguments given a complex one
  ZIA_ERR_NON_INT_ARG = 102,
  ZIA_ERR_NON_POS_INT_ARG = 103,
  ZIA_ERR_OUT_OF_RANGE_ARG = 104,
  ZIA_ERR_NON_SCALAR_ARG = 105,
  ZIA_ERR_NON_OBJECT_ARG = 106,     // "ZIA:nonObjectArg"
  ZIA_ERR_NON_PERMUTATION = 107,    // "ZIA:nonPermutation"
  ZIA_ERR_BAD_ARG = 108,
  ZIA_ERR_UNKNOWN_OPT = 109,
  ZIA_ERR_OBJ_TOO_LARGE = 110,
  ZIA_ERR_UNDEF_VAR = 120,
  ZIA_ERR_UNDEF_FUN = 121,           // no function of that name (or no routine bound to a built-in)
  ZIA_ERR_UNDEF_FUN_OR_VAR = 122,    // "ZIA:undefFunOrVar"
  ZIA_ERR_UNDEF_INPUT = 123,
  ZIA_ERR_TOO_MANY_INPUTS = 124,
  ZIA_ERR_TOO_FEW_INPUTS = 125,
  ZIA_ERR_TOO_MANY_OUTPUTS = 126,
  ZIA_ERR_TOO_FEW_ARGOUT = 127,
  ZIA_ERR_VARARGOUT_SHORT = 128,     // fewer varargout elements than outputs requested
  ZIA_ERR_FREE_LIST_ASGN = 129,      // assignment of a value sequence that is not one value
  ZIA_ERR_UNKNOWN_NAMED_ARG = 130,
  ZIA_ERR_NAMED_ARG_TWICE = 131,
  ZIA_ERR_BAD_ISDEF_ARG = 133,
  ZIA_ERR_NOT_IN_METHOD = 134,      // "ZIA:notInMethod"
  ZIA_ERR_SYNTAX = 150,
  ZIA_ERR_INLINE = 151,              // "ZIA:inline": the call form of inline does not compile
  ZIA_ERR_INLINE_VAR_OUT_ARGS = 152, // "ZIA:inlineVarOutArgs"
  ZIA_ERR_MISSING_FUN_NAME = 153,
  ZIA_ERR_BAD_FUN_HEADER = 154,
  ZIA_ERR_BAD_DEFINITION = 155,
  ZIA_ERR_MISPLACED_VARARGIN = 156,
  ZIA_ERR_MISPLACED_VARARGOUT = 157,
  ZIA_ERR_MISPLACED_NAMEDARGIN = 158,
  ZIA_ERR_UNEXPECTED_PERSISTENT = 159,
  ZIA_ERR_BAD_LIB_NAME = 160,
  ZIA_ERR_INCLUDE_NOT_PERMITTED = 161,
  ZIA_ERR_BAD_INLINE_DATA_TYPE = 162,
  ZIA_ERR_BAD_BASE64_DATA = 163,
  ZIA_ERR_MISSING_EXPR = 164,
  ZIA_ERR_UNEXPECTED_EXPR = 165,
  ZIA_ERR_INCOMPLETE_EXPR = 166,
  ZIA_ERR_BAD_FOR_ASSIGNMENT = 167,
  ZIA_ERR_BAD_PARFOR_ASSIGNMENT = 168,
  ZIA_ERR_BAD_VAR_NAME = 169,
  ZIA_ERR_UNTERMINATED_STRING = 170,
  ZIA_ERR_UNKNOWN_ESCAPE = 171,
  ZIA_ERR_UNEXPECTED_COMMA = 172,
  ZIA_ERR_UNEXPECTED_SEMICOLON = 173,
  ZIA_ERR_UNEXPECTED_RIGHT_PAR = 174,
  ZIA_ERR_UNEXPECTED_RIGHT_BRACKET = 175,
  ZIA_ERR_UNEXPECTED_RIGHT_BRACE = 176,
  ZIA_ERR_UNEXPECTED_COLON = 177,
  ZIA_ERR_UNSUPPORTED_INT_SIZE = 179,
  ZIA_ERR_UNRECOGNIZED_TOKEN = 180,
  ZIA_ERR_MISPLACED_END = 181,
  ZIA_ERR_MISPLACED_BEGINNING = 182,
  ZIA_ERR_MISPLACED_MATRIXROW = 183,
  ZIA_ERR_MISPLACED_MATRIXCOL = 184,
  ZIA_ERR_WRONG_INDEX = 185,
  ZIA_ERR_COMPILE_OVERFLOW = 186,
  ZIA_ERR_TOO_MANY_NESTED_SUBEXPR = 187,
  ZIA_ERR_VAR_TABLE_OVERFLOW = 188,
  ZIA_ERR_EXPR_TOO_LARGE = 189,
  ZIA_ERR_TOO_MANY_NESTED = 190,
  ZIA_ERR_TOO_MANY_NESTED_BLOCKS = 191,
  ZIA_ERR_NESTED_BLOCKS_TOO_LARGE = 192,
  ZIA_ERR_INCORRECT_NARGIN = 193,
  ZIA_ERR_INCORRECT_NARGOUT = 194,
  ZIA_ERR_NAMED_ARG = 195,
  ZIA_ERR_VAR_NOT_FOUND = 197,
  ZIA_ERR_UNBOUNDED_CONSTRUCT = 198,
  ZIA_ERR_UNEXPECTED_END = 199,
  ZIA_ERR_UNEXPECTED_ELSE = 200,
  ZIA_ERR_UNEXPECTED_CASE = 201,
  ZIA_ERR_UNEXPECTED_CATCH = 202,
  ZIA_ERR_UNEXPECTED_BREAK = 203,
  ZIA_ERR_UNEXPECTED_UNTIL = 204,
  ZIA_ERR_ILLEGAL_PAR_BREAK = 205,
  ZIA_ERR_REUSED_VAR_NAME = 206,
  ZIA_ERR_TOO_MANY_FUNCTIONS = 207,
  ZIA_ERR_FUN_ALREADY_DEFINED = 208,
  ZIA_ERR_FUN_NOT_FOUND = 209,
  ZIA_ERR_UNKNOWN_FUNCTION = 210,
  ZIA_ERR_UNEXPECTED_EXPR_END = 211,
  ZIA_ERR_UNEXPECTED_STATEMENT = 212,
  ZIA_ERR_NULL_NAME = 213,
  ZIA_ERR_NAME_TOO_LONG = 214,
  ZIA_ERR_BAD_FUN_REF = 215,
  ZIA_ERR_BAD_ANON_FUN = 216,
  ZIA_ERR_UNEXPECTED_FUN_HEADER = 217,
  ZIA_ERR_UNEXPECTED_END_FUNCTION = 218,
  ZIA_ERR_UNEXPECTED_CONST_DEF = 219,
  ZIA_ERR_EXPECTED_FUN_HEADER = 220,
  ZIA_ERR_BAD_ASGN_VAR = 221,
  ZIA_ERR_BAD_FOR_VAR = 222,
  ZIA_ERR_BAD_CATCH_VAR = 223,
  ZIA_ERR_SOURCE_NOT_FOUND = 224,
  ZIA_ERR_LIB_NOT_FOUND = 225,
  ZIA_ERR_INCLUDE_SYNTAX = 226,
  ZIA_ERR_INCLUDE_DEPTH = 227,
  ZIA_ERR_FILE_NOT_FOUND = 300,
  ZIA_ERR_NO_FD = 302,
  ZIA_ERR_IO = 303,
  ZIA_ERR_TOO_MANY_FILES = 305,    // "ZIA:tooManyOpenFiles"
  ZIA_ERR_EOF = 306,
  ZIA_ERR_OS = 309,                // "ZIA:OS"
  ZIA_ERR_BAD_CONTEXT = 400,         // "ZIA:badContext"
  ZIA_ERR_ASSERT = 401,
  ZIA_ERR_NESTED_CALL = 402,         // not displayed
  ZIA_ERR_SANDBOX = 403,
  ZIA_ERR_SANDBOX_GLOBAL = 404,
  ZIA_COME_BACK = 500,
  ZIA_HALTED = 501,                  // host abort; never caught
  ZIA_RETRY = 502,
  ZIA_WAIT_INPUT = 503,
  ZIA_SWITCH = 504,
  ZIA_SUSPENDED = 505,
  ZIA_ERR_INIT = 600,
  ZIA_ERR_NOT_SUPPORTED = 1000,
};

// Out-of-memory fault injection, a test switch: while positive, every room check (ZIACheckStackRoom) and
// every heap allocation counts it down, and the one that brings it to zero fails as if the room were short.
// Zero, the default, never fails. Process-wide, like the bound routine tables.
extern int64_t ZIAFailCountdown;
// Nesting depth of ZIARoomChecked scopes; no failure is injected inside one.
extern int64_t ZIAFailPaused;
inline bool ZIAFailNow() { return ZIAFailCountdown > 0 && ZIAFailPaused == 0 && --ZIAFailCountdown == 0; }
// Marks the steps after one check of the room they need all together: the checks inside cannot fail, so
// fault injection passes them over.
struct ZIARoomChecked {
  explicit ZIARoomChecked(bool checked = true) : checked_(checked) { ZIAFailPaused += checked_; }
  ~ZIARoomChecked() { ZIAFailPaused -= checked_; }
  ZIARoomChecked(const ZIARoomChecked&) = delete;
  ZIARoomChecked& operator=(const ZIARoomChecked&) = delete;

 private:
  bool checked_;
};

// True for the codes the host answers by growing the block and retrying.
constexpr bool ZIAIsMemoryError(int code) {
  return (code >= 1 && code <= 6) || code == ZIA_ERR_COMPILE_OVERFLOW || code == ZIA_ERR_TOO_MANY_FUNCTIONS;
}

// Number of elements of an array of n dimensions: 110 ("Object too large") when the product of the
// dimensions does not fit a signed word.
inline int ZIADimsProduct(int64_t n, const int64_t* dims, int64_t* outCount) {
  int64_t count = 1;
  for (int64_t i = 0; i < n; ++i)
    if (__builtin_mul_overflow(count, dims[i], &count)) return ZIA_ERR_OBJ_TOO_LARGE;
  *outCount = count;
  return ZIA_OK;
}

// --- Doubles to integers ---------------------------------------------------
// Every double that becomes an integer goes through these: the range test comes first, so the conversion
// is always defined (NaN and infinities fail it).
// x truncated toward zero; false, nothing written, for NaN and values outside the signed word.
inline bool ZIATruncToInt(double x, int64_t* out) {
  if (!(x >= -0x1p63 && x < 0x1p63)) return false;
  *out = int64_t(x);
  return true;
}
// x truncated toward zero and held to the signed word's range; NaN gives 0.
inline int64_t ZIATruncToIntSaturated(double x) {
  int64_t v = 0;
  if (ZIATruncToInt(x, &v)) return v;
  return x > 0 ? INT64_MAX : x < 0 ? INT64_MIN : 0;
}
