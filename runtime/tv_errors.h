// The runtime's error codes (10,000 and above, next to the engine's) with their identifiers and messages, and
// the host's text for any code.
#pragma once
#include "engine/zia_errors.h"
#include "figures/tv_plotblocks.h"  // 10000 and 10001, which the plot-block allocator answers

struct TV_struct;

enum TVErrorCode : int {
  TV_ERR_TOO_SMALL_NAME_BUF = 10002,
  TV_ERR_NO_MORE_NAME_SLOT = 10003,
  TV_ERR_NOT_ENOUGH_MEM_FOR_TV = 10004,
  TV_ERR_TOO_SMALL_UNDO_BUF = 10005,
  TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE = 10006,
  TV_ERR_CIRCULAR_MAKE_DEP = 10007,
  TV_ERR_TOO_MANY_VAR_IN_UNDO_BUF = 10008,
  TV_ERR_VAR_TOO_LARGE_FOR_UNDO = 10009,
  TV_ERR_VAR_NOT_FOUND = 10010,
  TV_ERR_VAR_DUPLICATE = 10011,
  TV_ERR_UNEXPECTED_STD_VAR = 10012,
  TV_ERR_SYNTAX = 10013,
  TV_ERR_UNKNOWN_KEYWORD = 10014,
  TV_ERR_UNKNOWN_UI_OPTION = 10015,
  TV_ERR_UNEXPECTED_CHAR = 10016,
  TV_ERR_EMPTY_STRING = 10017,
  TV_ERR_BLOCK_EXPECTED = 10018,
  TV_ERR_UNTERMINATED_BLOCK = 10019,
  TV_ERR_STRING_EXPECTED = 10020,
  TV_ERR_CHAR_EXPECTED = 10021,
  TV_ERR_UNTERMINATED_STRING = 10022,
  TV_ERR_BAD_VAR_DECL = 10023,
  TV_ERR_BAD_DEF = 10024,
  TV_ERR_BAD_FUN_DEF = 10025,
  TV_ERR_MISSING_FUN_DECL = 10026,
  TV_ERR_BAD_USE = 10027,
  TV_ERR_UNTERMINATED_OUT_ARGS = 10028,
  TV_ERR_UNBALANCED_PAR_OUT_ARGS = 10031,
  TV_ERR_MISSING_EQUAL_IN_FUN_DECL = 10033,
  TV_ERR_INVALID_HANDLER_ASGN = 10037,
  TV_ERR_MISSING_LIST_OF_VAR = 10038,
  TV_ERR_UNTERMINATED_LIST_OF_VAR = 10039,
  TV_ERR_UNEXPECTED_CHAR_IN_LIST_OF_VAR = 10040,
  TV_ERR_UNDEF_ELEMENT = 10042,
  TV_ERR_NONEXISTENT_INSTANCE = 10043,
  TV_ERR_NONEXISTENT_UNDO_SET = 10047,
  TV_ERR_INVALID_MULTIPLE_DECL = 10048,
  TV_ERR_INVALID_DECL_HERE = 10049,
  TV_ERR_CANNOT_UNDO = 10061,
  TV_ERR_CANNOT_REDO = 10062,
  TV_ERR_INIT_INSTANCE_FAILED = 10063,
};

constexpr int64_t TV_STANDARD_ERROR_ROWS = 64;
// Rows {code, identifier, message} and the end row; searched by code, order free.
extern const ZIAErrorEntry standardTVErrorMsg[TV_STANDARD_ERROR_ROWS + 1];

// The codes after which an operation grows the block and retries: the engine's and the runtime's 10000,
// 10001, 10003, 10006, 10008, 10009.
bool TVIsMemoryError(int code);

// Text of a code in a 256-byte buffer of its own, overwritten by the next call. ctx may be null.
const char* TV_GetErrorMsg(TV_struct* ctx, int code);
