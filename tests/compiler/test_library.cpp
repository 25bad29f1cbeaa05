// Libraries: the header scanner, use statements, reading used libraries, compiling on first call, private
// functions, includes and the errors of library texts.
#include "compiler/library_fixture.h"

using Libraries = LibraryFixture;

namespace {

// The name and className columns are read only when the scanner returns 0, so rows that expect an
// error leave them null.
struct HeaderCase {
  const char* text;
  int code;
  const char* name;       // expected name (code 0)
  const char* className;  // expected class or null
  int64_t line;           // line of the statement where the scan stopped
};

}  // namespace

TEST_F(Libraries, HeaderScannerFindsEveryFormAndReportsBadOnes) {
  const HeaderCase cases[] = {
      {"function f(x)\n", 0, "f", nullptr, 1},
      {"\n% comment\nfunction y = g(x)\n", 0, "g", nullptr, 3},
      {"function [a, b] = h(x)\n", 0, "h", nullptr, 1},
      {"function (a) = k\n", 0, "k", nullptr, 1},
      {"function  Poly :: eval(p)\n", 0, "eval", "Poly", 1},
      {"function r = Poly::Poly()\n", 0, "Poly", "Poly", 1},
      {"define pi2 = 6.28\n", 0, "pi2", nullptr, 1},
      {"x = 1;\nfunction\nfunction f\n", 0, "f", nullptr, 3},  // "function" alone is a statement
      {"function 3x\n", ZIA_ERR_BAD_FUN_HEADER, nullptr, nullptr, 1},
      {"\nfunction [a, b] h\n", ZIA_ERR_BAD_FUN_HEADER, nullptr, nullptr, 2},
      {"function [a, b\n] = h\n", ZIA_ERR_BAD_FUN_HEADER, nullptr, nullptr, 1},
      {"function A::\n", ZIA_ERR_BAD_FUN_HEADER, nullptr, nullptr, 1},
      {"define 3 = 4\n", ZIA_ERR_BAD_DEFINITION, nullptr, nullptr, 1},
      {"use a\ninclude b\n", ZIA_ERR_INCLUDE_NOT_PERMITTED, nullptr, nullptr, 2},
      {"x = 'function f'\n", ZIA_ERR_EOF, nullptr, nullptr, 1},
      {"", ZIA_ERR_EOF, nullptr, nullptr, 1},
      {"_pragma line 40\n\nfunction f\n", 0, "f", nullptr, 42},
  };
  for (const HeaderCase& c : cases) {
    // The scanner moves pos and line on as it reads, so each text must start again from -1 and 1.
    int64_t pos = -1, line = 1;
    bool isPrivate = false, hide = false;
    ZIAFunctionHeader h{};
    // The argument before the last lets statements stand between functions when false, which is
    // why "x = 1;" ahead of a header passes here. The next test passes true.
    const int code = ZIA_FindNextFunctionHeader(ctx, c.text, -1, &pos, &line, &h, &isPrivate, &hide, false, false);
    EXPECT_EQ(code, c.code) << c.text;
    if (code == 0) {
      // The name is given as a pointer and a length, so the string is cut by nameLength and not by
      // a terminator.
      EXPECT_EQ(std::string(h.name, size_t(h.nameLength)), c.name) << c.text;
      // A null class becomes "-" on both sides, so no std::string is built from or compared with a
      // null pointer.
      EXPECT_EQ(h.className ? std::string(h.className, size_t(h.classLength)) : "-", c.className ? c.className : "-");
    }
    EXPECT_EQ(line, c.line) << c.text;
    // Running out of text is the normal way for a scan to end, so only the other codes must leave
    // a line in the context.
    if (code != 0 && code != ZIA_ERR_EOF) {
      EXPECT_EQ(ctx->errorLine, c.line) << c.text;
    }
  }
}

TEST_F(Libraries, FunctionsOnlyTextsRejectStatementsBetweenFunctions) {
  struct Case {
    const char* text;
    int64_t errorLine;  // 0: no error
  } cases[] = {
      {"function f\n  if x\n    y = 1\n  end\nend\nfunction g\n", 0},
      {"function f\n  x = 1\nendfunction\nz = 3\n", 4},
      {"% lib\nuse other\nprivate\nfunction f\nendfunction\nhideimplementation\n", 0},
      {"\n\nx = 1\nfunction f\n", 3},
      {"function f\n  repeat\n    x = 1\n  until x\nend\nend\ny = 2\n", 7},  // the extra "end" closes the function
  };
  for (const Case& c : cases) {
    int64_t pos = -1, line = 1;
    bool isPrivate = false, hide = false;
    int code;
    ZIAFunctionHeader h{};
    // Headers are skipped until the scan stops, so code holds the verdict on the whole text.
    // Position, line and both flags carry over from call to call.
    while ((code = ZIA_FindNextFunctionHeader(ctx, c.text, -1, &pos, &line, &h, &isPrivate, &hide, true, false)) == 0) {
    }
    EXPECT_EQ(code, c.errorLine ? ZIA_ERR_EXPECTED_FUN_HEADER : ZIA_ERR_EOF) << c.text;
    if (c.errorLine) {
      EXPECT_EQ(ctx->errorLine, c.errorLine) << c.text;
      EXPECT_EQ(line, c.errorLine) << c.text;
    }
  }
}

// The caller holds the flags between calls, and the scanner changes them when it passes the
// matching word.
TEST_F(Libraries, PrivateAndHideFlagsApplyToLaterHeaders) {
  const char* text =
      "function a\nend\nprivate\nfunction b\nend\nhideimplementation\nfunction c\nend\npublic\nfunction d\n";
  std::vector<std::string> seen;
  int64_t pos = -1, line = 1;
  bool isPrivate = false, hide = false;
  ZIAFunctionHeader h{};
  while (ZIA_FindNextFunctionHeader(ctx, text, -1, &pos, &line, &h, &isPrivate, &hide, true, false) == 0)
    seen.push_back(std::string(h.name, size_t(h.nameLength)) + (isPrivate ? "p" : "") + (hide ? "h" : ""));
  // "private" applies from b on and "hideimplementation" from c on. "public" clears only the
  // private flag, so d is still hidden and gives "dh".
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "bp", "cph", "dh"}));
}

// Follows one library from registration to its first compiled function: a use statement enters the
// names only, and the text is read a second time when a function is needed.
TEST_F(Libraries, UseRegistersLibraryFunctionsAndCompilesThemOnFirstCall) {
  files.Add("geo.zil",
            "% geometry\n"
            "use base2\n"
            "function a = area(r)\n"
            "  a = pi * r^2;\n"
            "end\n"
            "private\n"
            "function h = helper\n"
            "  h = 1;\n"
            "end\n");
  files.Add("base2.zil", "function b = basic\nend\n");
  const int64_t doc = Library("doc");
  ASSERT_EQ(ZIA_AddUserFunctions(ctx, doc, "use geo\nfunction main\n  area(1)\nend\n", -1, nullptr, 1, false, false,
                                 false),
            0);
  // If area was not registered this gives -1, so the assertion below fails cleanly instead of an
  // entry being looked up with a negative index.
  const int64_t geo = Find("area", doc) >= 0 ? ZIAFnLibrary(Entry(Find("area", doc))) : -1;
  ASSERT_GT(geo, 0);
  EXPECT_EQ(UseList(doc), std::vector<int64_t>{geo});
  // The lookup for helper is made from geo itself, the one library that may see it. The same name
  // looked up from doc must give -1.
  const int64_t area = Find("area", doc),
                helper = ZIAGetFunctionIndex(ctx, "helper", -1, nullptr, 0, geo, false, nullptr);
  ASSERT_GE(helper, 0);
  EXPECT_TRUE(ZIAFnIsPrivate(Entry(helper)));
  EXPECT_EQ(Find("helper", doc), -1);        // private to geo
  EXPECT_EQ(Find("basic", doc), -1);         // used by geo, not by doc
  // geo's own use statement was followed too, but its result belongs to geo's list: use does not
  // pass functions on to the user of a library.
  EXPECT_GE(Find("basic", geo), 0);
  EXPECT_EQ(Entry(area).position, 0);        // registered, not compiled
  ASSERT_EQ(compiler.calls.size(), 1u);      // main only
  EXPECT_EQ(files.Reads("geo.zil"), 1);

  // First call: the library is read again and the function compiled from its header on.
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, area, nullptr, 0, false, 0), 0);
  ASSERT_EQ(compiler.calls.size(), 2u);
  const ZIACompileCall& call = compiler.calls[1];
  EXPECT_EQ(call.fnIndex, area);
  EXPECT_EQ(call.library, geo);
  EXPECT_EQ(call.firstLine, 3);
  EXPECT_TRUE(call.stop);
  // The header is exactly 20 characters long, and the text given to the compiler starts there.
  EXPECT_EQ(call.text.substr(0, 20), "function a = area(r)");
  EXPECT_GT(Entry(area).position, 0);
  EXPECT_EQ(files.Reads("geo.zil"), 2);
  EXPECT_EQ(ctx->descUsed, 0);  // the source's room is given back
}

// Position 0 means registered but not asked for. f keeps what Register gave it and is compiled by
// the plain call, while g is set to 0 and waits for the call with the all flag. h has no
// definition, so both calls report it, yet that does not keep the others from being compiled.
TEST_F(Libraries, ResolveUndefinedCompilesWantedFunctionsAndReports209ForMissingOnes) {
  files.Add("m.zil", "function f\nend\nfunction g\nend\n");
  const int64_t lib = Library("m");
  const int64_t f = Register("f", lib), g = Register("g", lib), h = Register("h", lib);
  ZIAFnEntry(ctx, g)->position = 0;  // registered only: compiled with the all flag
  EXPECT_EQ(ZIA_ResolveUndefinedFunctions(ctx, false), ZIA_ERR_FUN_NOT_FOUND);
  EXPECT_GT(Entry(f).position, 0);
  EXPECT_EQ(Entry(g).position, 0);
  EXPECT_EQ(Entry(h).position, 0);
  EXPECT_EQ(Message(ZIA_ERR_FUN_NOT_FOUND), "Can't find function definition 'h'");
  EXPECT_EQ(ZIA_ResolveUndefinedFunctions(ctx, true), ZIA_ERR_FUN_NOT_FOUND);
  EXPECT_GT(Entry(g).position, 0);
  // One call for f and one for g: the second pass does not compile f again, since it already has a
  // position.
  EXPECT_EQ(compiler.calls.size(), 2u);
}

// A library that uses itself must neither loop nor appear in its own list, and an optional library
// that is absent must leave no trace: no table entry, no stored name and no message.
TEST_F(Libraries, SelfUseIsIgnoredAndUseIfExistsOfAMissingLibraryIsSilent) {
  files.Add("self.zil", "use self\nuseifexists nothere, self\nfunction s\nend\n");
  const int64_t doc = Library("doc");
  const int64_t before = ctx->fnTableUsed;
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "useifexists nothere\nuse self\n", -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(ctx->fnTableUsed, before + 2);  // the library self and its function s; nothing for nothere
  EXPECT_EQ(ZIA_FindKey(ctx, "nothere", -1), 0);
  EXPECT_EQ(ctx->pendingMessage, -1);
  const int64_t self = ZIAFnLibrary(Entry(Find("s", doc)));
  EXPECT_EQ(UseList(self), std::vector<int64_t>{});
  // Tested for existence only: once from doc, once from self (which also tests itself).
  EXPECT_EQ(files.probes, (std::vector<std::string>{"nothere.zil", "nothere.zil", "self.zil"}));
}

// The line is that of the use statement, counted from the first line passed in. The last row shows
// what is accepted: a bare "use", two statements split by a semicolon, and a trailing comment.
TEST_F(Libraries, UseErrorsCarryTheStatementLine) {
  struct Case {
    const char* text;
    int code;
    int64_t line;
  } cases[] = {
      {"x = 1\nuse 3d\n", ZIA_ERR_BAD_LIB_NAME, 2},
      {"use a,\n", ZIA_ERR_BAD_LIB_NAME, 1},
      {"\n\nuse a b\n", ZIA_ERR_BAD_LIB_NAME, 3},
      {"use a_very_long_library_name_of_33_chars\n", ZIA_ERR_NAME_TOO_LONG, 1},
      {"use\nuse a; use b % both\n", 0, 0},
  };
  for (const Case& c : cases) {
    const int64_t doc = Library("doc");
    EXPECT_EQ(ResolveUse(ctx, doc, c.text, -1, nullptr, 1, false, false), c.code) << c.text;
    if (c.code) {
      EXPECT_EQ(ctx->errorLine, c.line) << c.text;
    }
  }
}

TEST_F(Libraries, LibraryTextWithAStatementOutsideFunctionsReports220) {
  files.Add("bad.zil", "function f\n  x = 1;\nendfunction\n\ny = 2\n");
  const int64_t doc = Library("doc");
  EXPECT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use bad\n", -1, nullptr, 1, false, false),
            ZIA_ERR_EXPECTED_FUN_HEADER);
  // The line counts within bad.zil, where "y = 2" is the fifth line, and not within the text
  // holding the use statement, which has just one.
  EXPECT_EQ(ctx->errorLine, 5);
  EXPECT_EQ(Message(ZIA_ERR_EXPECTED_FUN_HEADER), "Function header expected");
}

TEST_F(Libraries, AFunctionNoLongerInItsLibraryReports122WithItsName) {
  files.Add("lib.zil", "function gone\nend\n");
  const int64_t doc = Library("doc");
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use lib\n", -1, nullptr, 1, false, false), 0);
  const int64_t gone = Find("gone", doc);
  ASSERT_GE(gone, 0);
  // The text is replaced after gone was registered, so the second read, made for compiling, no
  // longer finds its header.
  files.Add("lib.zil", "function other\nend\n");
  EXPECT_EQ(ZIAAddUserFunctionById(ctx, gone, nullptr, 0, false, 0), ZIA_ERR_UNDEF_FUN_OR_VAR);
  EXPECT_EQ(Message(ZIA_ERR_UNDEF_FUN_OR_VAR), "Undefined function or variable 'gone'");
  // The failed compile leaves the function registered only, so the next call below reads the
  // library again and can fail for a different reason.
  EXPECT_EQ(Entry(gone).position, 0);
  // A source bigger than the free descriptor stack asks for that stack to grow.
  files.Add("lib.zil", "function gone\n" + std::string(size_t(ZIAWordsToBytes(ctx->descCapacity)), ' ') + "\nend\n");
  EXPECT_EQ(ZIAAddUserFunctionById(ctx, gone, nullptr, 0, false, 0), ZIA_ERR_STACK_OVERFLOW);
}

// The first failure is remembered with the library: a repeated use returns 0 without trying to
// read the file. Only the reload flag, the true in the last call, makes it try again.
TEST_F(Libraries, AnUnreadableLibraryIsReportedOnceUntilAReloadMarksIt) {
  const int64_t doc = Library("doc");
  EXPECT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use missing\n", -1, nullptr, 1, false, false),
            ZIA_ERR_LIB_NOT_FOUND);
  EXPECT_EQ(Message(ZIA_ERR_LIB_NOT_FOUND), "Library not found 'missing'");
  EXPECT_EQ(files.Reads("missing.zil"), 1);
  EXPECT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use missing\n", -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(files.Reads("missing.zil"), 1);
  // A reload marks it for reading again.
  EXPECT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use missing\n", -1, nullptr, 1, true, false), ZIA_ERR_LIB_NOT_FOUND);
  EXPECT_EQ(files.Reads("missing.zil"), 2);
}

TEST_F(Libraries, ReloadDropsTheCodeOfUsedLibrariesExceptCommandLineOnes) {
  files.Add("lib.zil", "function f\nend\n");
  files.Add("_cli.zil", "function c\nend\n");
  const int64_t doc = Library("doc");
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use lib, _cli\n", -1, nullptr, 1, false, false), 0);
  const int64_t f = Find("f", doc), c = Find("c", doc);
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, f, nullptr, 0, false, 0), 0);
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, c, nullptr, 0, false, 0), 0);
  // The reload argument is true here. f loses its compiled code and will be compiled from the new
  // text when next called, while c keeps its position.
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use lib, _cli\n", -1, nullptr, 1, true, false), 0);
  EXPECT_EQ(Entry(f).position, 0);
  EXPECT_GT(Entry(c).position, 0);
  // The count rises once for the use, once for compiling f and once for the reload. _cli.zil lacks
  // the last of these.
  EXPECT_EQ(files.Reads("lib.zil"), 3);   // read, compiled, read again after the reload
  EXPECT_EQ(files.Reads("_cli.zil"), 2);  // not marked again
}

TEST_F(Libraries, RemoteLibrariesStaySandboxed) {
  // The last argument marks the text as coming from a remote place. Both functions must get the
  // attribute, not just the first.
  files.Add("web.zil", "function w\nend\nfunction v\nend\n", true);
  const int64_t doc = Library("doc");
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use web\n", -1, nullptr, 1, false, false), 0);
  const int64_t w = Find("w", doc), v = Find("v", doc);
  EXPECT_TRUE(ZIAFnIsSandboxed(Entry(w)));
  EXPECT_TRUE(ZIAFnIsSandboxed(Entry(v)));
  // A later local copy and a re-registration never clear the attribute.
  files.Add("web.zil", "function w\nend\nfunction v\nend\n", false);
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use web\n", -1, nullptr, 1, true, false), 0);
  EXPECT_TRUE(ZIAFnIsSandboxed(Entry(w)));
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, w, nullptr, 0, false, 0), 0);
  // The attribute is held twice, in the function's table entry and in the first unit of its code,
  // so compiling has to copy it over.
  EXPECT_TRUE(Code(w)[0] & ZIA_CODE_SANDBOXED);

  // A function registered locally whose source is then read from a remote place becomes sandboxed.
  const int64_t lib = Library("lib2");
  const int64_t x = Register("x", lib);
  files.Add("lib2.zil", "function x\nend\n", true);
  // Back to registered only, so that the next call has to read lib2.zil, now a remote text.
  ZIAFnEntry(ctx, x)->position = 0;
  EXPECT_FALSE(ZIAFnIsSandboxed(Entry(x)));
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, x, nullptr, 0, false, 0), 0);
  EXPECT_TRUE(ZIAFnIsSandboxed(Entry(x)));
  EXPECT_TRUE(Code(x)[0] & ZIA_CODE_SANDBOXED);
}

TEST_F(Libraries, IncludedTextsAreNumberedFromLineOne) {
  // lib.zil: the include at line 5; inc.zil has three lines.
  files.Add("lib.zil", "% lib\n\nfunction a\nend\ninclude inc\nfunction z\nend\n");
  files.Add("inc.zil", "function b\n  x = 1\nend");
  const int64_t doc = Library("doc");
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use lib\n", -1, nullptr, 1, false, false), 0);
  const int64_t b = Find("b", doc), z = Find("z", doc);
  ASSERT_GE(b, 0);
  ASSERT_GE(z, 0);
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, b, nullptr, 0, false, 0), 0);
  EXPECT_EQ(compiler.calls.back().firstLine, 1);
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, z, nullptr, 0, false, 0), 0);
  EXPECT_EQ(compiler.calls.back().firstLine, 5);  // continues after the included text's count
}

TEST_F(Libraries, TheReadersFirstLineAndTheSourcePathAreKept) {
  files.Add("/docs/a/m.zil", "function f\nend\n", false, 10);
  const int64_t doc = Library("doc");
  // The path names a document, and only its directory with the final slash is kept. It is also
  // where m.zil is looked for, as the file is added under its full path.
  ASSERT_EQ(ZIA_ResolveLibrariesInSrc(ctx, doc, "use m\n", -1, "/docs/a/doc.tv", 1, false, false), 0);
  EXPECT_STREQ(ZIALibrarySourcePath(ctx, doc), "/docs/a/");
  const int64_t f = Find("f", doc);
  ASSERT_GE(f, 0);
  // The function's library was read with the same source path; its own list keeps it for compiling.
  EXPECT_STREQ(ZIALibrarySourcePath(ctx, ZIAFnLibrary(Entry(f))), "/docs/a/");
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, f, nullptr, 0, false, 0), 0);
  EXPECT_EQ(compiler.calls.back().firstLine, 10);
}

// A use list lies in the code area and doubles when full: 16, 32, 64. It can grow in place only
// while nothing lies behind it; otherwise it has to be moved, and its path must move along.
TEST_F(Libraries, UseListsGrowInPlaceOrMoveAndKeepThePath) {
  const int64_t doc = Library("doc");
  int16_t* items;
  int64_t capacity;
  ASSERT_EQ(ExpandSublibList(ctx, doc, &items, &capacity, "dir/doc.tv"), 0);
  EXPECT_EQ(capacity, 16);
  const int64_t first = Entry(doc).position;
  // 4 is the length of "dir/", halved because a unit holds two characters, so the expected value
  // is 2 + 3 = 5.
  EXPECT_EQ(ZIAUseListAt(ctx, first)[0], (4 >> 1) + 3);
  std::string text = "use";
  // Builds "use l0, l1, ..., l16": 17 names, one more than the first capacity, so the list must
  // grow exactly once.
  for (int i = 0; i < 17; ++i) text += (i ? ", l" : " l") + std::to_string(i);
  ASSERT_EQ(ResolveUse(ctx, doc, text.c_str(), -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(Entry(doc).position, first);  // last block: grown in place
  EXPECT_EQ(ZIAUseListCapacity(ZIAUseListAt(ctx, first)), 32);
  EXPECT_EQ(UseList(doc).size(), 17u);

  Register("f");
  // Compiling f puts code right behind the list, which takes away its room to grow in place.
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, Find("f"), "function f\n", -1, false, 1), 0);
  // Sixteen more names, each in its own statement, bring the list to 33. The first fifteen still
  // fit in 32, and the last one forces the move.
  for (int i = 17; i < 33; ++i)
    ASSERT_EQ(ResolveUse(ctx, doc, ("use l" + std::to_string(i)).c_str(), -1, nullptr, 1, false, false), 0);
  EXPECT_NE(Entry(doc).position, first);  // moved behind the code
  EXPECT_EQ(ZIAUseListCapacity(ZIAUseListAt(ctx, Entry(doc).position)), 64);
  // The 17 earlier entries must survive the move along with the new ones.
  EXPECT_EQ(UseList(doc).size(), 33u);
  EXPECT_STREQ(ZIALibrarySourcePath(ctx, doc), "dir/");
}

TEST_F(Libraries, NoRoomForAUseListGives6AndChangesNothing) {
  const int64_t doc = Library("doc");
  // Leaves exactly 18 free units, too few for a list of 16 entries with its extra units.
  ctx->codeUsed += ZIACodeFreeUnits(ctx) - 18;
  // Taken after the space was used up, so the comparison covers only what the failing call does.
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  int16_t* items;
  int64_t capacity;
  EXPECT_EQ(ExpandSublibList(ctx, doc, &items, &capacity, nullptr), ZIA_ERR_CODE_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // Two more free units, 20 in all, are enough. The same call now succeeds, so the failure left
  // the library entry usable.
  ctx->codeUsed -= 2;
  EXPECT_EQ(ExpandSublibList(ctx, doc, &items, &capacity, nullptr), 0);
}
