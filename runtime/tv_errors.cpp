/*
 * Turns error codes into the text a host shows and tells which codes mean that memory ran out.
 * Codes from 10000 up are looked up in a table that ends at a row with a null message; lower ones
 * go to the engine, which writes its own message into the same static buffer. The memory test
 * works in the same two layers, the runtime's codes first and then the engine's. The text depends
 * on the engine's state as well as on the code: a message already active for the code is kept, and
 * the line of the error is added to a runtime message.
 */
#include "runtime/tv_errors.h"

#include "engine/zia_errors.h"
#include "engine/ziu.h"
#include "runtime/tv_context.h"

// The search is linear, so rows may stand in any order, as 10005 does after 10007. The null
// message of the last row stops it, not the code 0, so a new row needs a message, goes before that
// row and raises TV_STANDARD_ERROR_ROWS by one. Some rows, such as 10030 and 10046, have no name
// in TVErrorCode.
const ZIAErrorEntry standardTVErrorMsg[TV_STANDARD_ERROR_ROWS + 1] = {
    {10000, "TV:exhaustedRsrc", "Exhausted resources"},
    {10001, "TV:plotOverflow", "Plot memory overflow"},
    {10002, "TV:tooSmallNameBuf", "Too small name buffer"},
    {10003, "TV:noMoreNameSlot", "No more name slot"},
    {10004, "TV:notEnoughMemForTV", "Too small TV buffer"},
    {10006, "TV:notEnoughMemForTVFile", "Not enough memory for decoding TV file"},
    {10007, "TV:circularMakeDep", "Circular make dependence"},
    {10005, "TV:tooSmallUndoBuf", "Too small Undo buffer"},
    {10008, "TV:tooManyVarInUndoBuf", "Too many variables for the Undo buffer"},
    {10009, "TV:varTooLargeForUndo", "Variable too large for the Undo buffer"},
    {10010, "TV:varNotFound", "Variable not found"},
    {10011, "TV:varDuplicate", "Variable already exists"},
    {10012, "TV:unexpectedStdVar", "Standard variable unexpected here"},
    {10013, "TV:syntaxError", "Syntax error in TV file"},
    {10014, "TV:unknownKeyword", "Unknown TV file keyword"},
    {10015, "TV:unknownUIOption", "Unknown userinterface option"},
    {10016, "TV:unexpectedChar", "Unexpected character in TV file"},
    {10017, "TV:emptyString", "Invalid empty string"},
    {10018, "TV:blockExpected", "Block of text expected"},
    {10019, "TV:unterminatedBlock", "Unterminated block of text"},
    {10020, "TV:stringExpected", "String expected"},
    {10021, "TV:charExpected", "Character expected"},
    {10022, "TV:unterminatedString", "Unterminated string"},
    {10023, "TV:badVarDecl", "Bad variable declaration"},
    {10024, "TV:badDef", "Bad definition"},
    {10025, "TV:badFunDef", "Bad function declaration"},
    {10026, "TV:missingFunDecl", "Missing function declaration"},
    {10027, "TV:badUse", "Bad \"use\" statement"},
    {10028, "TV:unterminatedOutArgs", "Unterminated list of output arguments"},
    {10029, "TV:unterminatedInArgs", "Unterminated list of input arguments"},
    {10030, "TV:unexpectedCharOutArgs", "Unexpected character in list of output arguments"},
    {10031, "TV:unbalancedParOutArgs", "Unbalanced parenthesis in list of output arguments"},
    {10032, "TV:unexpectedCharInArgs", "Unexpected character in list of input arguments"},
    {10033, "TV:missingEqualInFunDecl", "Missing '=' after list of output arguments"},
    {10034, "TV:badFunName", "Bad function name in function declaration"},
    {10035, "TV:varNameAsFunName", "Variable name used as function name"},
    {10036, "TV:unexpectedCharAfterFunDecl", "Unexpected character after function declaration"},
    {10037, "TV:invalidHandlerAsgn", "Invalid assignment in handler declaration"},
    {10038, "TV:missingListOfVar", "Missing list of variables"},
    {10039, "TV:unterminatedListOfVar", "Unterminated list of variables"},
    {10040, "TV:unexpectedCharInListOfVar", "Unexpected character in list of variables"},
    {10041, "TV:badFunBlock", "Bad block of source code"},
    {10042, "TV:undefElement", "Undefined element"},
    {10043, "TV:nonexistentInstance", "Nonexistent instance"},
    {10044, "TV:createFigureUnsupported", "Creating new figure not supported"},
    {10045, "TV:cannotCreateFigure", "Cannot create new figure"},
    {10046, "TV:invalidFigureId", "Invalid figure ID"},
    {10047, "TV:nonexistentUndoSet", "Nonexistent set of variables in the Undo buffer"},
    {10048, "TV:invalidMultipleDecl", "Invalid multiple declaration"},
    {10049, "TV:invalidDeclHere", "Declaration invalid here"},
    {10050, "TV:menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
    {10051, "TV:submenuendMismatch", "\"endsubmenu\" not matching \"beginsubmenu\""},
    {10052, "TV:nestedMenu", "Nested menus"},
    {10053, "TV:nestedSubmenu", "Nested submenus"},
    {10054, "TV:missingEndmenu", "Missing \"endmenu\""},
    {10055, "TV:missingEndsubmenu", "Missing \"endsubmenu\""},
    {10056, "TV:menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
    {10057, "TV:extAfterFunctions", "\"extension\" after \"function\""},
    {10058, "TV:notTVD", "Not an TV data file"},
    {10059, "TV:cannotOpenLib", "Library file cannot be opened in place of TV file"},
    {10060, "TV:TVSrcNotAvailable", "TV file source code not available"},
    {10061, "TV:cannotUndo", "Cannot undo"},
    {10062, "TV:cannotRedo", "Cannot redo"},
    {10063, "TV:initInstanceFailed", "Instance initialization failed"},
    {0, nullptr, nullptr},
};

// A code that is not listed gets the engine's answer, so 10005 (the Undo buffer is too small)
// counts here only if the engine says so.
bool TVIsMemoryError(int code) {
  switch (code) {
    case TV_ERR_EXHAUSTED_RSRC:
    case TV_ERR_PLOT_OVERFLOW:
    case TV_ERR_NO_MORE_NAME_SLOT:
    case TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE:
    case TV_ERR_TOO_MANY_VAR_IN_UNDO_BUF:
    case TV_ERR_VAR_TOO_LARGE_FOR_UNDO:
      return true;
    default:
      return ZIAIsMemoryError(code);
  }
}

namespace {

// Counts the closing zero, so the position after the last append has to stay below 256.
constexpr int64_t kMessageBytes = 256;
// The engine's expanded message takes at most this many bytes.
constexpr int64_t kEngineMessageBytes = 252;

// Null when no row has the code; the caller then builds a text from the number.
const ZIAErrorEntry* FindRow(int code) {
  for (const ZIAErrorEntry* e = standardTVErrorMsg; e->message; ++e)
    if (int32_t(e->code) == code) return e;
  return nullptr;
}

}  // namespace

// The answer is the static buffer itself, so a caller that needs two messages at once must copy
// the first.
const char* TV_GetErrorMsg(TV_struct* ctx, int code) {
  static char text[kMessageBytes];
  int64_t pos = 0;
  text[0] = 0;
  if (code == ZIA_ERR_INIT) {
    ZIUAppendString(text, &pos, "Initialization error", kMessageBytes);
  } else if (code < TV_ERR_EXHAUSTED_RSRC) {
    // This branch is for engine codes, those below 10000; only a context can expand their
    // messages.
    if (ctx) {
      // An engine error already reported keeps its text as the active message (a runaway recursion's names
      // the depth, where the code's row says "Not supported").
      ZIAContext* e = TVEngine(ctx);
      // The size passed is 252 + 1 = 253 with the closing zero, inside the 256 bytes. The return
      // must follow directly: pos is still 0 here, and the last step of the function would cut the
      // message to nothing.
      ZIA_GetErrorMessage(e, code, !ZIAActiveMessageIsFor(e, code), text, kEngineMessageBytes + 1, nullptr);
      return text;
    } else {
      // Without an engine to ask, code 12 gives "ZIA error 12".
      ZIUAppendString(text, &pos, "ZIA error ", kMessageBytes);
      ZIUAppendDecimal64(text, &pos, code, false, 0, false, false, false, 0, kMessageBytes);
    }
  } else {
    // A code of 10000 or more without a row, say 10099, reads "Error 10099".
    if (const ZIAErrorEntry* row = FindRow(code)) {
      ZIUAppendString(text, &pos, row->message, kMessageBytes);
    } else {
      ZIUAppendString(text, &pos, "Error ", kMessageBytes);
      ZIUAppendDecimal64(text, &pos, code, false, 0, false, false, false, 0, kMessageBytes);
    }
    const int64_t line = ctx ? ZIA_GetErrorInfo(TVEngine(ctx), nullptr, 0, nullptr, 0) : 0;
    if (line > 0) {
      ZIUAppendString(text, &pos, " (line ", kMessageBytes);
      ZIUAppendDecimal64(text, &pos, line, false, 0, false, false, false, 0, kMessageBytes);
      ZIUAppendString(text, &pos, ")", kMessageBytes);
    }
  }
  text[pos] = 0;
  return text;
}
