// The runtime's error codes: identifiers and messages, through the engine's tables and TV_GetErrorMsg.
#include <cstring>

#include "engine/zia_errors.h"
#include "runtime/runtime_fixture.h"

namespace {

// Pins the runtime's error codes to a hand-written table of code, identifier and message, and
// checks the text the host gets for them. Texts are asked for both with a null context, where no
// engine can be consulted, and with a started block, where the engine's own table and its last
// recorded error come into play. That recorded error is shared state: once a line has been set
// with ZIA_SetErrorInfo, the texts of runtime codes end with it, so the tests that expect bare
// texts use blocks in which none was set. The last test sorts codes by whether TVIsMemoryError
// accepts them.
struct Row {
  int code;
  const char* identifier;
  const char* message;
};

// The codes run from 10000 to 10063 without a gap, 64 rows in all. Identifier and message are both
// compared as whole strings, so a change of wording in the runtime must be repeated here.
const Row kRows[] = {
    {10000, "TV:exhaustedRsrc", "Exhausted resources"},
    {10001, "TV:plotOverflow", "Plot memory overflow"},
    {10002, "TV:tooSmallNameBuf", "Too small name buffer"},
    {10003, "TV:noMoreNameSlot", "No more name slot"},
    {10004, "TV:notEnoughMemForTV", "Too small TV buffer"},
    {10005, "TV:tooSmallUndoBuf", "Too small Undo buffer"},
    {10006, "TV:notEnoughMemForTVFile", "Not enough memory for decoding TV file"},
    {10007, "TV:circularMakeDep", "Circular make dependence"},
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
};

TEST(RuntimeErrors, EveryCodeHasItsIdentifierAndMessageThroughTheEngine) {
  // Stops the build when a row is added to or removed from one side only. The loop below walks
  // this list alone and would not notice a runtime row that is absent here.
  static_assert(sizeof kRows / sizeof kRows[0] == TV_STANDARD_ERROR_ROWS);
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.code);
    const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(b.engine(), row.code, false);
    // Ends the test on a null entry, because the next two checks dereference e.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->identifier, row.identifier);
    EXPECT_STREQ(e->message, row.message);
    // The way back from identifier to number. Two rows sharing an identifier would fail here, as
    // one lookup can give only one of their codes.
    EXPECT_EQ(GetErrorNumFromId(b.engine(), row.identifier, -1), row.code);
    EXPECT_STREQ(TV_GetErrorMsg(nullptr, row.code), row.message);
    // No error has been recorded in this new block, so the text with a context equals the one
    // without and carries no line suffix.
    EXPECT_STREQ(TV_GetErrorMsg(b.tv, row.code), row.message);
  }
  // The engine's own codes keep their rows.
  EXPECT_STREQ(ZIA_GetErrorMsgEntry(b.engine(), 121, false)->identifier, "ZIA:undefFun");
}

TEST(RuntimeErrors, TextsOfCodesWithoutRowsAndOfEngineCodes) {
  // Without a context 5 and 402 fall back to their number behind the engine's prefix. 10202 lies
  // beyond the last row, 10063, and gets the plain "Error" prefix, while 600 has a text of its own
  // although it is below 10000.
  EXPECT_STREQ(TV_GetErrorMsg(nullptr, 5), "ZIA error 5");
  EXPECT_STREQ(TV_GetErrorMsg(nullptr, 600), "Initialization error");
  EXPECT_STREQ(TV_GetErrorMsg(nullptr, 10202), "Error 10202");
  EXPECT_STREQ(TV_GetErrorMsg(nullptr, 402), "ZIA error 402");
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  EXPECT_STREQ(TV_GetErrorMsg(b.tv, 600), "Initialization error");
  // With a context the engine's message replaces the numbered fallback. The expected text is read
  // from the engine, so its wording is not repeated here.
  EXPECT_STREQ(TV_GetErrorMsg(b.tv, 121), ZIA_GetErrorMsgEntry(b.engine(), 121, false)->message);
}

TEST(RuntimeErrors, RuntimeCodesNameTheLineOfTheLastError) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  ZIA_SetErrorInfo(b.engine(), 10013, 12);
  EXPECT_STREQ(TV_GetErrorMsg(b.tv, 10013), "Syntax error in TV file (line 12)");
  EXPECT_STREQ(TV_GetErrorMsg(b.tv, 10202), "Error 10202 (line 12)");
  EXPECT_STREQ(TV_GetErrorMsg(nullptr, 10013), "Syntax error in TV file") << "no context, no line";
}

TEST(RuntimeErrors, OverflowCodesAskForGrowth) {
  // Engine codes and runtime codes are mixed on purpose, as one predicate answers for both ranges.
  for (int code : {1, 2, 3, 4, 5, 6, 186, 207, 10000, 10001, 10003, 10006, 10008, 10009})
    EXPECT_TRUE(TVIsMemoryError(code)) << code;
  // Near neighbours of the accepted codes, so a test by range would fail: 10001 and 10003 count as
  // memory errors but 10002 does not, and 10004 and 10005 are rejected although their messages
  // also speak of a buffer that is too small.
  for (int code : {0, 7, 10002, 10004, 10005, 10007, 10010, 10043}) EXPECT_FALSE(TVIsMemoryError(code)) << code;
}

}  // namespace
