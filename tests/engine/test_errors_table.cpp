// Error tables: the engine's table, lookups through the registry, identifiers and ZIA_ThrowError.
#include "errors_fixture.h"

namespace {

// The order of the rows is a rule of the table: indexes 0 to 166 are plain rows with strictly
// rising codes, and the formatted rows follow. The bad-key row is the one code in the second part
// that may lack a placeholder.
TEST(ErrorTable, ShapePlainRowsThenFormattedRows) {
  const ZIAErrorEntry* t = standardZIAErrorMsg;
  // A null message marks the end of the table, one past the last row.
  EXPECT_EQ(t[ZIA_STANDARD_ERROR_ROWS].message, nullptr);
  int64_t previous = 0;
  for (int64_t i = 0; i < ZIA_STANDARD_ERROR_ROWS; ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_NE(t[i].message, nullptr);
    EXPECT_EQ(std::strncmp(t[i].identifier, "ZIA:", 4), 0);
    if (i < 167) {
      // Comparing with the previous code proves both the order and that no code appears twice
      // among the plain rows. Starting from 0 also makes every code positive.
      EXPECT_GT(t[i].code, previous);  // one plain row per code, in code order
      EXPECT_EQ(std::strchr(t[i].message, '%'), nullptr);
      previous = t[i].code;
    } else if (t[i].code != ZIA_ERR_BAD_KEY) {
      EXPECT_NE(std::strchr(t[i].message, '%'), nullptr);
    }
  }
  EXPECT_EQ(t[0].code, 1);
  EXPECT_EQ(t[166].code, 1000);
}

// Spot checks of single rows. Row numbers count from 1 and are not codes: row 30 holds code 37, so
// inserting a row shifts all those after it.
TEST(ErrorTable, RowsAreExactTexts) {
  struct Row {
    int row;
    int64_t code;
    const char* id;
    const char* message;
  };
  const Row rows[] = {
      {1, 1, "ZIA:stackOverflow", "Stack overflow"},
      {10, 10, "ZIA:user", "User error"},
      {30, 37, "ZIA:wrongVarType", "Wrong variable type"},
      {73, 153, "ZIA:missingFunName", "\"function\" keyword without function name"},
      {125, 205, "ZIA:illegalParBreak", "illegal \"break\" or \"continue\" in \"parfor\" or \"spmd\""},
      {163, 501, "ZIA:halted", "Execution halted"},
      {167, 1000, "ZIA:notSupported", "Not supported"},
      {168, 2, "ZIA:stackOverflow", "Stack overflow for variable %v"},
      {173, 29, "ZIA:indexOutOfRange", "Index out of range (%i) for variable %v"},
      {183, 41, "ZIA:invalidKey", "Invalid key ID"},
      {185, 120, "ZIA:undefVar", "Undefined variable %v"},
      {186, 120, "ZIA:undefVar", "Undefined variable %n %v"},
      {193, 180, "ZIA:unrecognizedToken", "Unrecognized token %c"},
      {204, 227, "ZIA:includeDepth", "Too many nested \"include\" statements in %S"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    // Turns the row number, counted from 1, into an array index.
    const ZIAErrorEntry& e = standardZIAErrorMsg[r.row - 1];
    EXPECT_EQ(e.code, r.code);
    EXPECT_STREQ(e.identifier, r.id);
    EXPECT_STREQ(e.message, r.message);
  }
}

// The extension list ends with a row whose name is empty, just after its ZIA_XF_ROW_COUNT real
// rows.
TEST(ErrorTable, EngineExtensionTableRegistersIt) {
  EXPECT_STREQ(_xf[0].name, "+errmsgtable");
  EXPECT_EQ(ZIAErrorTableOf(_xf[0]), standardZIAErrorMsg);
  EXPECT_EQ(_xf[ZIA_XF_ROW_COUNT].name[0], 0);
}

using ErrorLookup = ErrorsFixture;

// The flag is a preference and not a filter. Code 41 has only a row from the formatted part, which
// answers both ways, and code 36 has only a plain one, which answers when a formatted row is
// wanted.
TEST_F(ErrorLookup, PlainAndFormattedRows) {
  struct Case {
    int code;
    bool preferFormatted;
    const char* message;  // null: no row
  };
  const Case cases[] = {
      {29, false, "Index out of range"},
      {29, true, "Index out of range (%i) for variable %v"},
      {41, false, "Invalid key ID"},  // only a formatted row
      {41, true, "Invalid key ID"},
      {120, true, "Undefined variable %v"},  // the first of the two formatted rows
      {120, false, "Undefined variable"},
      {36, true, "Bad type for varargout"},  // no formatted row: the plain one
      {10, false, "User error"},
      {9999, false, nullptr},
      {9999, true, nullptr},
      {0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.preferFormatted ? " formatted" : " plain"));
    const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(ctx, c.code, c.preferFormatted);
    if (!c.message) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->message, c.message);
    }
  }
}

// The table's code is 64 bits wide but is matched as a 32-bit number: (5 << 32) | 77 answers to
// 77, and the lookup by identifier gives 77 back as well.
TEST_F(ErrorLookup, CodesCompareOnTheirLow32Bits) {
  static const ZIAErrorEntry table[] = {{(int64_t(5) << 32) | 77, "t:wide", "Wide"}, {0, nullptr, nullptr}};
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAErrorTableRowFn(table);
  std::strcpy(rows[0].name, "+errmsgtable");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  const ZIAErrorEntry* e = ZIA_GetErrorMsgEntry(ctx, 77, false);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->message, "Wide");
  EXPECT_EQ(GetErrorNumFromId(ctx, "t:wide", -1), 77);
}

// The added table is searched before the engine's. It takes over code 29 and, by reusing an
// identifier, makes "ZIA:badSize" mean 7000 instead of 21.
TEST_F(ErrorLookup, TablesAreSearchedInRegistryOrder) {
  static const ZIAErrorEntry table[] = {
      {29, "my:range", "Mine"}, {7000, "ZIA:badSize", "Shadow"}, {0, nullptr, nullptr}};
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAErrorTableRowFn(table);
  std::strcpy(rows[0].name, "+errmsgtable");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);

  EXPECT_STREQ(ZIA_GetErrorMsgEntry(ctx, 29, false)->message, "Mine");
  // The first table with the code answers, even without a formatted row of its own.
  EXPECT_STREQ(ZIA_GetErrorMsgEntry(ctx, 29, true)->message, "Mine");
  // Code 30 is not in the added table, so the search goes on to the engine's.
  EXPECT_STREQ(ZIA_GetErrorMsgEntry(ctx, 30, false)->message, "Deleting elements along multiple dimensions");
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:badSize", -1), 7000);
  EXPECT_EQ(GetErrorNumFromId(ctx, "my:range", -1), 29);
}

// The whole identifier must match, including its case. With an explicit length only that many
// characters count: the first 11 of "ZIA:badSizeXYZ" are "ZIA:badSize". No match, or a null
// identifier, gives 0.
TEST_F(ErrorLookup, IdentifiersCompareExactlyByLength) {
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:badSize", -1), 21);
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:badSizeXYZ", 11), 21);
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:badsize", -1), 0);
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:badSiz", -1), 0);
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:wrongVarType", -1), 35);  // first of its rows
  EXPECT_EQ(GetErrorNumFromId(ctx, "ZIA:undefVar", -1), 120);
  EXPECT_EQ(GetErrorNumFromId(ctx, nullptr, -1), 0);
}

// The code comes from the identifier: without one it is the user error, a known one gives its
// table code, and an unknown one is added as a key whose negative ID serves as the code.
TEST_F(ErrorLookup, ThrowErrorCodes) {
  EXPECT_EQ(ZIA_ThrowError(ctx, nullptr, -1, nullptr, -1), ZIA_ERR_USER);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(ZIA_ThrowError(ctx, "ZIA:badSize", -1, "", 0), 21);
  EXPECT_EQ(ctx->pendingMessage, -1);  // empty message: the table's shows later

  // Being negative, an own code cannot be mistaken for one of the table's positive codes.
  const int own = ZIA_ThrowError(ctx, "my:own", -1, "it broke", -1);
  EXPECT_LT(own, 0);
  EXPECT_EQ(own, ZIA_FindKey(ctx, "my:own", -1));
  EXPECT_EQ(PendingText(), "it broke");
  // The block stores the negative key ID as its code, in the same double form as a table code.
  EXPECT_EQ(ZIALoadDouble(ZIAVarMem(ctx) + ctx->pendingMessage), double(own));
  EXPECT_EQ(ZIA_ThrowError(ctx, "my:own", -1, nullptr, -1), own);  // interned once

  // 2 + 126 = 128 characters, one more than an identifier may have. Passing the length 127 below
  // cuts the same string to the limit.
  const std::string tooLong = "a:" + std::string(126, 'b');
  EXPECT_EQ(ZIA_ThrowError(ctx, tooLong.c_str(), -1, "m", -1), ZIA_ERR_NAME_TOO_LONG);
  EXPECT_LT(ZIA_ThrowError(ctx, tooLong.c_str(), 127, nullptr, -1), 0);  // 127 characters still fit
}

// The switch is set in the constructor because GoogleTest runs that before SetUp.
struct NoTableLookup : ErrorsFixture {
  NoTableLookup() { withEngineTable = false; }
};

// With no table registered, any code tried here except 0 gets a fixed entry, plain or formatted as
// preferred, even a negative one. With the engine's table present, an unknown code gives null
// instead.
TEST_F(NoTableLookup, DefaultEntriesStandIn) {
  EXPECT_EQ(ZIA_GetErrorMsgEntry(ctx, 5, false), &defaultErrorMsg);
  EXPECT_EQ(ZIA_GetErrorMsgEntry(ctx, -40, true), &defaultErrorMsgFmt);
  EXPECT_EQ(ZIA_GetErrorMsgEntry(ctx, 0, false), nullptr);
  EXPECT_STREQ(defaultErrorMsg.identifier, "error");
  EXPECT_EQ(defaultErrorMsgFmt.code, 11);
  EXPECT_EQ(Message(21, true), "Error");
  // The number shown is the code passed in, 21, and not the 11 that the default formatted entry
  // carries.
  EXPECT_EQ(ZIASetFormattedErrorMessage(ctx, 21, -1, 0, 0, nullptr), 21);
  EXPECT_EQ(PendingText(), "Error 21");
  ZIA_SetErrorMessage(ctx, 21, nullptr, -1, false);
  EXPECT_EQ(PendingText(), "Error");
}

}  // namespace
