// Reading sources through the hook rows: completion of the text, includes, the search path and its patterns.
#include "compiler/library_fixture.h"

namespace {

// A host file reader over a fixed set of paths that logs every candidate it is offered.
struct PathReader {
  // Read travels as a plain function pointer without an object, so its state sits in statics that
  // outlive a test until Reset empties them.
  static std::vector<std::string>& Tried() {
    static std::vector<std::string> tried;
    return tried;
  }
  // Read appends to this list and to Tried together, so entry i is the flag of candidate i.
  static std::vector<bool>& Remote() {
    static std::vector<bool> remote;
    return remote;
  }
  static std::map<std::string, std::string>& Files() {
    static std::map<std::string, std::string> files;
    return files;
  }
  static int Read(const char* path, bool remote, char* dst, int64_t size, int64_t* length, int64_t) {
    Tried().push_back(path);
    Remote().push_back(remote);
    auto it = Files().find(path);
    if (it == Files().end()) return ZIA_ERR_FILE_NOT_FOUND;
    // A null dst only asks whether the path exists; *length is then left alone.
    if (dst) {
      if (int64_t(it->second.size()) > size) return ZIA_ERR_DATA_OVERFLOW;
      std::memcpy(dst, it->second.data(), it->second.size());
      *length = int64_t(it->second.size());
    }
    return ZIA_OK;
  }
  static void Reset() {
    Tried().clear();
    Remote().clear();
    Files().clear();
  }
};

// Returns the number of bytes to drop. The length is tested first so that memcmp never reads past
// a shorter text.
int64_t BomUtf8(const unsigned char* bytes, int64_t length) {
  return length > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

}  // namespace

struct ReadLib : LibraryFixture {
  char buf[1024];
  int64_t length = 0, firstLine = 0;
  bool remote = false;

  void SetUp() override {
    LibraryFixture::SetUp();
    PathReader::Reset();
  }
  int Read(const char* name, int64_t depth = ZIA_INCLUDE_DEPTH, bool quiet = false, int64_t size = sizeof(buf)) {
    return ZIA_ReadFile(ctx, name, -1, ZIA_GetSuffixList(ctx, 'l'), true, nullptr, depth, false, quiet, buf, size,
                        &length, 0, &firstLine, &remote);
  }
  std::string Text() const { return std::string(buf, size_t(length)); }
  // Yields the full candidate list for m.zil in search order. That needs every candidate to be
  // refused: if the file map held one of them, the search would succeed and the expectation inside
  // would fail.
  std::vector<std::string> Candidates(const char* path, const char* sourcePath = nullptr) {
    ZIASetPath(path, -1);
    PathReader::Tried().clear();
    PathReader::Remote().clear();
    int64_t n = 0;
    EXPECT_EQ(ReadFile("m", "zil", sourcePath, nullptr, &PathReader::Read, buf, sizeof buf, &n, 0, nullptr),
              ZIA_ERR_FILE_NOT_FOUND);
    return PathReader::Tried();
  }
};

TEST_F(ReadLib, TextsAreCompletedWithALineEndUnlessReadAsTheyAre) {
  files.Add("m.zil", "x = 1");
  ASSERT_EQ(Read("m"), 0);
  EXPECT_EQ(Text(), "x = 1\n");
  ASSERT_EQ(Read("m", -1), 0);
  EXPECT_EQ(Text(), "x = 1");
  EXPECT_EQ(Read("m", 0, false, 6), ZIA_ERR_DATA_OVERFLOW);  // no room for the line end
  EXPECT_EQ(files.requests, (std::vector<std::string>{"m.zil", "m.zil", "m.zil"}));
}

TEST_F(ReadLib, AByteOrderMarkIsDroppedWhenTheEncodingDetectsOne) {
  // The literal is split because the letter a is a hex digit and would otherwise join the escape
  // \xBF.
  files.Add("m.zil", "\xEF\xBB\xBF" "a\n");
  ASSERT_EQ(Read("m"), 0);
  EXPECT_EQ(Text(), "\xEF\xBB\xBF" "a\n");  // no multibyte encoding set
  ctx->mbDetectBOM = &BomUtf8;
  ASSERT_EQ(Read("m"), 0);
  EXPECT_EQ(Text(), "a\n");
  ctx->mbDetectBOM = nullptr;
}

TEST_F(ReadLib, MissingAndEmptyTextsAreNotFound) {
  files.Add("empty.zil", "");
  EXPECT_EQ(Read("nope"), ZIA_ERR_LIB_NOT_FOUND);
  EXPECT_EQ(Message(ZIA_ERR_LIB_NOT_FOUND), "Library not found 'nope'");
  EXPECT_EQ(Read("empty"), ZIA_ERR_LIB_NOT_FOUND);
  // The failed reads above reported a message; it has to go first, or the check for -1 could not
  // judge the quiet read.
  ZIA_SetErrorMessage(ctx, 0, nullptr, 0, false);
  EXPECT_EQ(Read("nope", 4, true), ZIA_ERR_LIB_NOT_FOUND);
  EXPECT_EQ(ctx->pendingMessage, -1);  // quiet
  // A name longer than a key names no file (it is never cut to another name).
  const std::string longName(33, 'a');
  // The file named by the first 32 characters exists, so a name cut to that length would be read
  // with success.
  files.Add(longName.substr(0, 32) + ".zil", "x\n");
  EXPECT_EQ(Read(longName.c_str()), ZIA_ERR_LIB_NOT_FOUND);
  // Through "+readfn": 224.
  int64_t n = 0;
  EXPECT_EQ(ZIA_ReadFile(ctx, "f", -1, ZIA_FUNCTION_SUFFIXES, false, nullptr, -1, false, false, buf, sizeof buf, &n, 0,
                         nullptr, nullptr),
            ZIA_ERR_SOURCE_NOT_FOUND);
  // A row's own error ends the search.
  files.answer = ZIA_ERR_IO;
  // No m.zil was added, so a plain miss would give ZIA_ERR_LIB_NOT_FOUND; the row's own code comes
  // back unchanged instead.
  EXPECT_EQ(Read("m"), ZIA_ERR_IO);
}

TEST_F(ReadLib, IncludesAreExpandedBehindALineMarker) {
  files.Add("m.zil", "a\ninclude inc\nb\n");
  files.Add("inc.zil", "i1\ni2");
  files.Add("opt.zil", "x;  includeifexists nothere\nincludeifexists inc  \n");
  ASSERT_EQ(Read("m"), 0);
  EXPECT_EQ(Text(), "a\n\n_pragma line 0\ni1\ni2\n\nb\n");
  ASSERT_EQ(Read("opt"), 0);
  // The missing optional text still leaves its marker, followed by nothing. The blanks after the
  // second statement belong to it and vanish with it.
  EXPECT_EQ(Text(), "x;  \n_pragma line 0\n\n\n_pragma line 0\ni1\ni2\n\n");
  EXPECT_EQ(ctx->pendingMessage, -1);  // the missing optional include is quiet

  // The marker renumbers the included lines: b of inc is line 1, the header after it continues.
  files.Add("lib.zil", "function a\nend\ninclude inc2\nfunction c\nend\n");
  files.Add("inc2.zil", "function b\nend\n");
  ASSERT_EQ(Read("lib"), 0);
  int64_t pos = -1, line = 1;
  bool p = false, h = false;
  ZIAFunctionHeader hdr{};
  std::vector<std::pair<std::string, int64_t>> found;
  while (ZIA_FindNextFunctionHeader(ctx, buf, length, &pos, &line, &hdr, &p, &h, true, false) == 0)
    found.emplace_back(std::string(hdr.name, size_t(hdr.nameLength)), line);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int64_t>>{{"a", 1}, {"b", 1}, {"c", 4}}));
}

TEST_F(ReadLib, IncludeErrors) {
  files.Add("self.zil", "include self\n");
  files.Add("bad.zil", "x\ninclude a.b\n");
  files.Add("more.zil", "include a b\n");
  files.Add("gone.zil", "include nothere\n");
  files.Add("big.zil", "include inc\n" + std::string(300, 'x') + "\n");
  files.Add("inc.zil", std::string(100, 'i') + "\n");
  EXPECT_EQ(Read("self"), ZIA_ERR_INCLUDE_DEPTH);
  EXPECT_EQ(Message(ZIA_ERR_INCLUDE_DEPTH), "Too many nested \"include\" statements in 'self'");
  EXPECT_EQ(files.Reads("self.zil"), 5);  // the text and four levels of includes
  EXPECT_EQ(Read("bad"), ZIA_ERR_INCLUDE_SYNTAX);
  EXPECT_EQ(Message(ZIA_ERR_INCLUDE_SYNTAX), "\"include\" not followed by a file name in 'bad'");
  EXPECT_EQ(Read("more"), ZIA_ERR_INCLUDE_SYNTAX);
  EXPECT_EQ(Read("gone"), ZIA_ERR_LIB_NOT_FOUND);
  // 313 bytes, a gap of 32, 101 included, then the 302 after the statement: 748 bytes in all.
  EXPECT_EQ(Read("big", 4, false, 747), ZIA_ERR_DATA_OVERFLOW);
  ASSERT_EQ(Read("big", 4, false, 748), 0);
  // The result has only 419 bytes, 16 of them the marker with its line ends. The 748 are working
  // space, so a buffer sized for the result alone is refused.
  EXPECT_EQ(length, 16 + 101 + 302);
}

TEST_F(ReadLib, RemoteFlagComesFromTheTextOrAnyIncludedText) {
  files.Add("m.zil", "include web\n");
  files.Add("web.zil", "w\n", true);
  ASSERT_EQ(Read("m"), 0);
  EXPECT_TRUE(remote);
  files.Add("web.zil", "w\n", false);
  // remote is still true from the read before, so this also shows that Read writes false and does
  // not merely set the flag.
  ASSERT_EQ(Read("m"), 0);
  EXPECT_FALSE(remote);
}

TEST_F(ReadLib, FindIncludeStatementSkipsStringsAndComments) {
  struct Case {
    const char* text;
    int code;
    int64_t start;       // -1: none
    const char* name;
    bool ifExists;
  } cases[] = {
      {"include a\n", 0, 0, "a", false},
      {"x = 1; include a\n", 0, 7, "a", false},  // the statement starts after its blanks
      {"  \tincludeifexists b_2  \r\n", 0, 3, "b_2", true},
      {"s = 'a; include x'\n", 0, -1, "", false},
      {"% note; include x\n", 0, -1, "", false},
      {"y = a'; include z\n", 0, 8, "z", false},  // a transpose, not a string
      {"included = 3\n", 0, -1, "", false},
      {"include\n", ZIA_ERR_INCLUDE_SYNTAX, 0, "", false},
      {"include a; b\n", ZIA_ERR_INCLUDE_SYNTAX, 0, "", false},
  };
  for (const Case& c : cases) {
    int64_t pos = -1, stmt = 0, nameStart = 0, nameLength = 0;
    bool ifExists = false;
    const int64_t n = int64_t(std::strlen(c.text));
    EXPECT_EQ(ZIA_FindIncludeStatement(c.text, n, 0, &pos, &stmt, &ifExists, &nameStart, &nameLength), c.code)
        << c.text;
    // Checked for the error cases too: the start of the malformed statement is reported.
    EXPECT_EQ(pos, c.start) << c.text;
    if (c.code == 0 && c.start >= 0) {
      EXPECT_EQ(std::string(c.text + nameStart, size_t(nameLength)), c.name);
      EXPECT_EQ(ifExists, c.ifExists);
      // The statement covers its trailing blanks but not the line end: for b_2 it starts at 3 and
      // is 15 + 1 + 3 + 2 = 21 long, and offset 24 is the '\r'.
      EXPECT_TRUE(c.text[pos + stmt] == '\n' || c.text[pos + stmt] == '\r') << c.text;
    }
  }
  // Dots and slashes only when asked for.
  int64_t pos = -1, stmt, nameStart, nameLength;
  bool ifExists;
  EXPECT_EQ(ZIA_FindIncludeStatement("include a/b.c\n", 14, ZIA_INCLUDE_NAME_DOT | ZIA_INCLUDE_NAME_SLASH, &pos, &stmt,
                                     &ifExists, &nameStart, &nameLength),
            0);
  EXPECT_EQ(nameLength, 5);
}

// For m.zil, %f gives "m.zil", %b "m", %s ".zil" and %% a percent sign; an unknown %q stays and
// counts as a directory. A semicolon ends an entry, so "a;;b;" has an empty one in the middle,
// giving the bare name, but none after b.
TEST_F(ReadLib, SearchPathPatternsAndSourcePath) {
  struct Case {
    const char* path;
    const char* sourcePath;
    std::vector<std::string> want;
  } cases[] = {
      {"lib;%f;/x/%b.txt%%", nullptr, {"lib/m.zil", "m.zil", "/x/m.txt%"}},
      {";", nullptr, {"m.zil"}},
      {"", nullptr, {}},
      {"a;;b;", nullptr, {"a/m.zil", "m.zil", "b/m.zil"}},
      {"", "/docs/a/doc.tv", {"/docs/a/m.zil"}},
      {"d/;%b%s;%q", "doc.tv", {"m.zil", "d/m.zil", "m.zil", "%q/m.zil"}},
      {"/lib", "/doc.tv", {"m.zil", "/lib/m.zil"}},
  };
  // The directory of the source is tried before the path, and repeated candidates are kept:
  // "doc.tv" and "%b%s" both give "m.zil".
  for (const Case& c : cases) EXPECT_EQ(Candidates(c.path, c.sourcePath), c.want) << c.path;
}

TEST_F(ReadLib, CandidatesThatDoNotFitAreSkippedNotCut) {
  const std::string dir(250, 'd');
  // The first entry would become 250 + 6 = 256 characters and is dropped; the second, with 242,
  // fits. The search goes on after a dropped entry.
  EXPECT_EQ(Candidates((dir + ";" + dir.substr(0, 240) + "/%b" + ";short").c_str()),
            (std::vector<std::string>{dir.substr(0, 240) + "/m", "short/m.zil"}));
}

TEST_F(ReadLib, WebAddressesAreRemote) {
  Candidates("http://host/lib;c:lib;ab:x;/lib");
  // One letter before the colon is not taken for an address scheme, two are: "c:lib" is local,
  // "ab:x" remote.
  EXPECT_EQ(PathReader::Remote(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(ReadLib, TheStandardRowReadsThroughTheSearchPath) {
  // No row count is passed on, so the zeroed second row marks the end.
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(&ZIAShSuppReadLibraryCallback);
  rows[0].parameter = ZIAFileReaderParam(&PathReader::Read);
  std::strcpy(rows[0].name, ZIA_READLIB_HOOK);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  PathReader::Files()["libs/m.zil"] = "function f\nend";
  PathReader::Files()["http://web/w.zil"] = "function w\nend\n";
  ZIASetPath("libs;http://web", -1);
  // The fixture's own files hold no m.zil, so this text can only come through the row just added.
  ASSERT_EQ(Read("m"), 0);
  EXPECT_EQ(Text(), "function f\nend\n");
  EXPECT_EQ(firstLine, 1);
  EXPECT_FALSE(remote);
  ASSERT_EQ(Read("w"), 0);
  EXPECT_TRUE(remote);
  EXPECT_STREQ(ZIAPathWhich("m", "zil", &PathReader::Read), "libs/m.zil");
  EXPECT_EQ(ZIAPathWhich("q", "zil", &PathReader::Read), nullptr);
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

TEST_F(ReadLib, SetAndGetPath) {
  ZIASetPath("abc;def", 5);
  char out[8] = "xxxxxxx";
  // A full buffer gets no terminator: three characters are written and the fourth byte keeps its
  // x. With room to spare, the count includes the terminator, hence 6 for "abc;d".
  EXPECT_EQ(ZIAGetPath(out, 3), 3);
  EXPECT_EQ(std::string(out, 4), "abcx");
  EXPECT_EQ(ZIAGetPath(out, sizeof out), 6);
  EXPECT_STREQ(out, "abc;d");
  EXPECT_EQ(ZIAGetPath(out, 0), 0);
  const std::string longPath(1100, 'p');
  ZIASetPath(longPath.c_str(), -1);
  char big[1100];
  // The stored path is cut to 1023 characters; the terminator makes it 1024.
  EXPECT_EQ(ZIAGetPath(big, sizeof big), 1024);
  EXPECT_EQ(std::strlen(big), 1023u);
}
