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
  ZIA_ERR_USER = 10,                 // raised by a program without identifier
  ZIA_ERR_UNKNOWN = 11,
  ZIA_ERR_ILLEGAL = 12,
  ZIA_ERR_INCOMP_SIZE = 20,          // operands of an element-wise function differ in size
  ZIA_ERR_BAD_SIZE = 21,
  ZIA_ERR_NON_MATRIX = 25,           // more than two dimensions where a matrix is needed
  ZIA_ERR_INDEX_RANGE = 29,
  ZIA_ERR_UNDEF_FIELD = 39,
  ZIA_ERR_BAD_KEY = 41,
  ZIA_ERR_WRONG_BOOL_TYPE = 45,      // a condition value that has no truth
  ZIA_ERR_WRONG_TYPE = 46,
  ZIA_ERR_WRONG_ARG_TYPE = 47,       // refused by the argument checker
  ZIA_ERR_WRONG_TYPE_ARG = 47,       // "ZIA:wrongType"
  ZIA_ERR_NON_INT_ARG = 102,
  ZIA_ERR_NON_POS_INT_ARG = 103,
  ZIA_ERR_OUT_OF_RANGE_ARG = 104,
  ZIA_ERR_NON_SCALAR_ARG = 105,
  ZIA_ERR_BAD_ARG = 108,
  ZIA_ERR_UNKNOWN_OPT = 109,
  ZIA_ERR_OBJ_TOO_LARGE = 110,
  ZIA_ERR_UNDEF_VAR = 120,
  ZIA_ERR_UNDEF_FUN = 121,           // no function of that name (or no routine bound to a built-in)
  ZIA_ERR_UNDEF_INPUT = 123,
  ZIA_ERR_UNKNOWN_NAMED_ARG = 130,
  ZIA_ERR_SYNTAX = 150,
  ZIA_ERR_BAD_INLINE_DATA_TYPE = 162,
  ZIA_ERR_BAD_BASE64_DATA = 163,
  ZIA_ERR_BAD_VAR_NAME = 169,
  ZIA_ERR_UNTERMINATED_STRING = 170,
  ZIA_ERR_UNKNOWN_ESCAPE = 171,
  ZIA_ERR_UNEXPECTED_RIGHT_PAR = 174,
  ZIA_ERR_UNEXPECTED_RIGHT_BRACKET = 175,
  ZIA_ERR_UNEXPECTED_RIGHT_BRACE = 176,
  ZIA_ERR_UNSUPPORTED_INT_SIZE = 179,
  ZIA_ERR_UNRECOGNIZED_TOKEN = 180,
  ZIA_ERR_COMPILE_OVERFLOW = 186,
  ZIA_ERR_VAR_TABLE_OVERFLOW = 188,
  ZIA_ERR_EXPR_TOO_LARGE = 189,
  ZIA_ERR_TOO_MANY_NESTED = 190,
  ZIA_ERR_VAR_NOT_FOUND = 197,
  ZIA_ERR_REUSED_VAR_NAME = 206,
  ZIA_ERR_TOO_MANY_FUNCTIONS = 207,
  ZIA_ERR_UNKNOWN_FUNCTION = 210,
  ZIA_ERR_NULL_NAME = 213,
  ZIA_ERR_NAME_TOO_LONG = 214,
  ZIA_ERR_BAD_ASGN_VAR = 221,
  ZIA_ERR_SOURCE_NOT_FOUND = 224,
  ZIA_ERR_NO_FD = 302,
  ZIA_ERR_IO = 303,
  ZIA_ERR_EOF = 306,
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

// True for the codes the host answers by growing the block and retrying.
constexpr bool ZIAIsMemoryError(int code) {
  return (code >= 1 && code <= 6) || code == ZIA_ERR_COMPILE_OVERFLOW || code == ZIA_ERR_TOO_MANY_FUNCTIONS;
}
