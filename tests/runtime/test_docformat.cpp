// Document texts: the lexical rules and statements, as a table of texts and the records they write (or the
// error and its line), and a fuzz run over mutated documents.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

// The variable group and the parser must use the same instance number: the fixture creates the
// group under it, and declared names are looked up there.
constexpr int64_t kInstance = 3;

// Stands in for the handler parser and compiler: the handler item holds the line, no ids, and the text of
// the declaration's extent as a string item; an expression that mentions "uses" reads variables.
int RecordingDecl(TV_struct* ctx, int64_t, int64_t, int64_t, const char* text, int64_t length, int64_t* pos,
                  int64_t* line, bool, int64_t, bool* usesVariables) {
  // A caller may pass no line counter; counting then starts at 0 and is not reported back.
  TVDocCursor c{text, length, *pos, line ? *line : 0};
  if (TVSkipBlanks(&c, true) == TV_SKIP_END) return 10026;
  const int64_t start = c.pos;
  // Taken before TVSkipExpr moves the cursor, since an expression may span lines: the record holds
  // the line where the handler starts.
  const int64_t startLine = c.line;
  const int extent = TVSkipExpr(&c, false);
  if (line) *line = c.line;
  if (extent) return extent;
  // The order of these four appends is the handler item that Render reads back: the line, two id
  // words left 0, then the string item at offset 3.
  if (int code = TVLibAppendWord(ctx, startLine)) return code;
  if (int code = TVLibAppendWord(ctx, 0)) return code;
  if (int code = TVLibAppendWord(ctx, 0)) return code;
  if (int code = TVLibAppendString(ctx, text + start, c.pos - start)) return code;
  const std::string expr(text + start, size_t(c.pos - start));
  // This answer picks the record kind of an initialised variable: "variable x = 2" becomes kind 8,
  // while "variable y = uses + 1" becomes kind 21.
  if (usesVariables) *usesVariables = expr.find("uses") != std::string::npos;
  *pos = c.pos;
  if (line) *line = c.line;
  return 0;
}

// Payload layouts: S string item, H handler item, W word, C a count and that many words.
const char* Layout(int64_t kind) {
  // The table has to agree with what the parser writes for each kind. A missing or surplus letter
  // makes Render stop reading at the wrong word and add a "<size" marker. Kinds not listed are
  // read as a single handler item.
  switch (kind) {
    case 2: case 3: case 5: case 6: case 16: case 23: case 27: case 29: case 31: case 52: case 53: case 54:
      return "S";
    // The words after the first act as 32-bit masks indexed by command number. Removing file/reset
    // (1) sets 1 << 1 = 2 in the first mask; removing layout/2x3 (56) sets bit 56 - 32 = 24, that
    // is 16777216, in the second.
    case 7: return "WWWWW";
    case 14: case 15: return "SSH";
    case 17: return "W";
    case 18: case 28: case 30: case 32: return "";
    case 19: return "WWSH";
    case 20: case 22: case 24: case 47: return "SH";
    case 33: case 34: case 35: case 36: case 37: case 38: case 40: case 41: case 42: return "WH";
    case 46: return "CH";
    case 49: return "SW";
    case 50: return "SS";
    default: return "H";
  }
}

// Bytes outside printable ASCII become two-digit escapes, so expected strings can show line ends
// and UTF-8 bytes exactly.
std::string Quote(const char* bytes, int64_t n) {
  std::string out = "\"";
  for (int64_t i = 0; i < n; ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and its shifted value would
    // index before the digit table. As unsigned it gives digits 12 and 3, "C3".
    const unsigned char ch = static_cast<unsigned char>(bytes[i]);
    if (ch >= 0x20 && ch < 0x7F) {
      out += char(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out + "\"";
}

// The records after the file header at `header`, as "kind{items}" separated by blanks; the handler item as
// h<line>:<text>. The sizes must tile the used words exactly.
std::string Render(TV_struct* tv, int64_t header) {
  const int64_t* w = TVLibWords(tv);
  std::string out;
  // The header record stores its own size in its second word, like the records after it, so adding
  // that size lands on the first statement record.
  int64_t at = header + w[header + 1];
  while (at < tv->libUsed) {
    const int64_t kind = w[at];
    const int64_t size = w[at + 1];
    // A size counts the kind and size words too, so 2 is the smallest possible. Stopping here
    // prevents an endless loop on size 0 and reads beyond the used words.
    if (size < 2 || at + size > tv->libUsed) return out + " <bad size>";
    if (!out.empty()) out += ' ';
    out += std::to_string(kind) + "{";
    int64_t i = at + 2;
    std::string items;
    for (const char* l = Layout(kind); *l; ++l) {
      if (!items.empty()) items += ' ';
      if (*l == 'S') {
        // A string item is a byte length followed by the bytes packed into whole words;
        // TVStringItemWords covers the length word as well, so the index lands on the next item.
        items += Quote(reinterpret_cast<const char*>(w + i + 1), w[i]);
        i += TVStringItemWords(w[i]);
      } else if (*l == 'W') {
        items += std::to_string(w[i++]);
      } else if (*l == 'C') {
        // The count comes first and may be 0: "watch _all w" renders as an empty list, "watch {a,
        // c} w()" as [109,111].
        const int64_t n = w[i++];
        items += "[";
        for (int64_t k = 0; k < n; ++k) items += (k ? "," : "") + std::to_string(w[i++]);
        items += "]";
      } else {
        // Word 0 is the line and words 1 and 2 are the ids, which are not rendered. The text's
        // length is word 3 and its bytes start at word 4.
        items +=
            "h" + std::to_string(w[i]) + ":" + std::string(reinterpret_cast<const char*>(w + i + 4), size_t(w[i + 3]));
        i += 3 + TVStringItemWords(w[i + 3]);
      }
    }
    // The items must end exactly where the record does. For kind 7 that is 2 + 5 words, so a size
    // of 7 passes and any other size leaves a marker that no expected string contains.
    if (i != at + size) items += " <size " + std::to_string(size) + " read " + std::to_string(i - at) + ">";
    out += items + "}";
    at += size;
  }
  return out;
}

// One block with an empty record region and a variable group, plus the texts the parser hands over
// for compiling. Several parses on one fixture share that state, which the tests for rollback and
// for repeated documents rely on.
struct DocFixture {
  TVTestBlock b;
  std::vector<std::string> compiled;
  DocFixture() {
    EXPECT_EQ(b.Start(1 << 20), 0);
    EXPECT_EQ(TVV_CreateNewGroup(Vars(), kInstance), 0);
  }
  // Both managers are looked up in the block at every call, so no pointer into a region is kept
  // across a parse.
  TVNameMgr* Names() { return reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)); }
  TVVariableMgr* Vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  // Static because the parser takes a plain function pointer; the fixture comes back through
  // compileData. The text is copied, so it need not outlive the call.
  static int Compile(void* data, const char* text, int64_t length, int64_t) {
    static_cast<DocFixture*>(data)->compiled.emplace_back(text, size_t(length));
    return 0;
  }
  int Parse(const std::string& text, int64_t* line, TVDocParser* out = nullptr) {
    TVDocParser p = TVMakeDocParser(b.tv, kInstance, 0, text.data(), int64_t(text.size()));
    // With this stub the records depend on the document syntax alone, and handler text need not be
    // valid code.
    p.decodeHandler = &RecordingDecl;
    p.compileText = &Compile;
    p.compileData = this;
    const int code = TVParseDocument(&p, "doc.tv", line);
    if (out) *out = p;
    return code;
  }
  // Returns -1 both for an unknown name and for a name that exists but is not a variable of this
  // instance. The second check runs only after the first has filled in the id.
  int64_t VarId(const char* name) {
    int64_t id = -1;
    if (NMgr_GetNameID(Names(), name, 0, &id) || !TVV_IsVariable(Vars(), kInstance, id)) return -1;
    return id;
  }
};

struct Case {
  const char* text;
  const char* records;
};

TEST(DocumentText, StatementsWriteTheirRecords) {
  // Expression ends follow quoting and brackets: the semicolon in 'a;b' stays in the text, and the
  // quote in a' is a transpose. A mouse statement without a number stores -1. In "mousedoubleclick
  // K f" the defined K becomes 5, whereas the undefined L in "mouseover L g" stays part of the
  // handler text.
  const Case cases[] = {
      {"", ""},
      {"% only a comment\n;;; ; \n/* and\n another */", ""},
      {"title \"Pendulum\"", "2{\"Pendulum\"}"},
      {"title\n\n  \"On a later line\"", "2{\"On a later line\"}"},
      {"title \"a\"; title \"b\" % two on a line", "2{\"a\"} 2{\"b\"}"},
      {"version {@ 1.2\n@}", "3{\"1.2\\x0A\"}"},
      {"help {@\n\n  Some help\n  @}", "5{\"Some help\\x0A  \"}"},
      {"help {@ @}", "5{\"\"}"},
      {"help {@\nx = 1 @}\n@}", "5{\"x = 1 @}\\x0A\"}"},
      {"help {@ text\n   @} title \"t\"", "5{\"text\\x0A   \"} 2{\"t\"}"},
      {"contents \"c\"", ""},
      {"init x = 1", "8{h1:x = 1}"},
      {"init\n  x = 1", "8{h2:x = 1}"},
      {"init x = 'a;b'; draw plot(x)", "8{h1:x = 'a;b'} 43{h1:plot(x)}"},
      {"init y = a'; draw z'", "8{h1:y = a'} 43{h1:z'}"},
      {"init y = [1 2\n 3 4]; draw f(...\n y)", "8{h1:y = [1 2\n 3 4]} 43{h2:f(...\n y)}"},
      {"make a = b + 1 % comment", "21{h1:a = b + 1 }"},
      {"restore r; beforedump d; terminate t; input i; output o; idle k; resize z; mouseout u; fighandler f",
       "9{h1:r} 10{h1:d} 11{h1:t} 12{h1:i} 13{h1:o} 48{h1:k} 45{h1:z} 39{h1:u} 44{h1:f}"},
      {"data {@ a = 1;\n@}", "52{\"a = 1;\\x0A\"}"},
      {"extension \"opengl\"", "54{\"opengl\"}"},
      {"docopen \"Text\" \"txt\" open(_xdata)", "14{\"Text\" \"txt\" h1:open(_xdata)}"},
      {"docsave \"Text\" save()", "15{\"Text\" \"\" h1:save()}"},
      {"embeddedfile \"a.txt\" {@ line\n@}", "50{\"a.txt\" \"line\\x0A\"}"},
      {"define N = _auto\ndefine M = _auto\ndefine P = _auto", "49{\"N\" 1} 49{\"M\" 2} 49{\"P\" 3}"},
      {"define N = -42; define M = N", "49{\"N\" -42} 49{\"M\" -42}"},
      {"menu \"Go\" go()", "24{\"Go\" h1:go()}"},
      {"menu \"Go\" _enable(a > 0) :checkmark(b) go()",
       "24{\"Go\" h1:go()} 25{h1:(a > 0)} 26{h1:(b)}"},
      {"import \"In\" :enable(ok) _param = 1", "19{0 0 \"In\" h1:_param = 1} 25{h1:(ok)}"},
      {"export \"Out\"\n  _xdata = x", "20{\"Out\" h2:_xdata = x}"},
      {"publichandler \"reset\" r()", "22{\"reset\" h1:r()}"},
      {"beginlanguage \"English;en\" endlanguage beginlanguage \"Anglais;en\"",
       "16{\"English;en\"} 18{} 17{8}"},
      {"header \"h\"", "23{\"h\"}"},
      {"beginmenu \"M\" menu \"a\" f\nseparator beginsubmenu \"S\" endsubmenu endmenu",
       "27{\"M\"} 24{\"a\" h1:f} 32{} 29{\"S\"} 30{} 28{}"},
      {"figure \"Plot\" draw plot(1)", "31{\"Plot\"} 43{h1:plot(1)}"},
      {"figure \"F\"\nmousedown x = _x\nmousedrag 3 x = _x\nmouseup -1 f\ndragin -7 g",
       "31{\"F\"} 33{-1 h2:x = _x} 34{3 h3:x = _x} 36{-1 h4:f} 41{-7 h5:g}"},
      {"define K = 5\nfigure \"F\" mousedoubleclick K f; mouseover L g",
       "49{\"K\" 5} 31{\"F\"} 37{5 h2:f} 38{-1 h2:L g}"},
      {"keydown \"up\" u; keydown \"a\" a; keydown d", "47{\"\\xEF\\x9C\\x80\" h1:u} 47{\"a\" h1:a} 47{\"\" h1:d}"},
      {"keydown \"\xC3\xA9\" e", "47{\"\\xC3\\xA9\" h1:e}"},
      {"userinterface noappmenus, appmenus", "7{2 0 0 0 0}"},
      {"userinterface noplotchoice notoolbar remove:file/reset, remove:layout/2x3\nuserinterface plotchoice",
       "7{64 2 16777216 0 0}"},
      {"variable a b, c; watch {a, c} w()", "46{[109,111] h1:w()}"},
      {"watch _all w", "46{[] h1:w}"},
      {"variable x = 2", "8{h1:x = 2}"},
      {"variable y = uses + 1", "21{h1:y = uses + 1}"},
      {"variable_nondumpable q", ""},
      {"variable;", ""},
      {"use mylib", "53{\"use mylib\"}"},
      {"function {@ function y = f(x)\n y = x;\n@}", ""},
      {"%charset=utf-8\ntitle \"t\"", "2{\"t\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new fixture per case restarts the numbering, so the expected variable ids begin at 109 and
    // the _auto values at 1 whatever ran before.
    DocFixture f;
    int64_t line = 0;
    ASSERT_EQ(f.Parse(c.text, &line), 0) << line;
    // The document is the first in its block, so its header record is at word 0.
    EXPECT_EQ(Render(f.b.tv, 0), c.records);
  }
}

TEST(DocumentText, VariablesDefinesAndCompiledTexts) {
  DocFixture f;
  int64_t line = 0;
  ASSERT_EQ(f.Parse("variable a, b\nvariable _nondumpable c\nvariable b\n"
                    "define Long_name_of_a_constant = 123\nuse other\nfunction {@ function f\n@}",
                    &line), 0);
  EXPECT_EQ(f.VarId("a"), 109);
  EXPECT_EQ(f.VarId("b"), 110);
  // Declaring b a second time keeps its id 110 and uses up no number, so c gets 111.
  EXPECT_EQ(f.VarId("c"), 111);
  int64_t var = 0;
  // With the flag set only dumpable variables are counted: a and b are indexes 0 and 1, and index
  // 2 does not exist. Without it c is index 2.
  EXPECT_EQ(TVV_GetVarIdFromIndex(f.Vars(), kInstance, 2, true, &var), 10010) << "c is not dumpable";
  EXPECT_EQ(TVV_GetVarIdFromIndex(f.Vars(), kInstance, 2, false, &var), 0);
  EXPECT_EQ(var, 111);
  // Texts arrive in document order. A define is rebuilt without blanks around the equals sign, and
  // a function block comes without its delimiters and leading blank.
  const std::vector<std::string> expected = {"define Long_name_of_a_constant=123", "use other", "function f\n"};
  EXPECT_EQ(f.compiled, expected);
  // "_implicit": watched names become variables instead of errors.
  DocFixture g;
  // The same statement is parsed twice on one fixture, first without and then with the implicit
  // declaration, so only that declaration can account for the different result.
  EXPECT_EQ(g.Parse("watch {u} w", &line), 10010);
  ASSERT_EQ(g.Parse("variable _implicit\nwatch {u v} w", &line), 0);
  // Only a lower bound is checked, which rules out the -1 of a missing variable without fixing the
  // exact ids after the failed parse.
  EXPECT_GE(g.VarId("u"), 109);
  EXPECT_GE(g.VarId("v"), 109);
}

TEST(DocumentText, ADefineTooLongForItsBufferIsRefused) {
  // «define N=V» must fit 62 bytes with its NUL: 7 + name + 1 + digits <= 61.
  const std::string name53(53, 'n');  // 7 + 53 + 1 + 1 = 62 bytes: one too many
  // One character less: 7 + 52 + 1 + 1 = 61 bytes, and the NUL fills the 62nd.
  const std::string name52(52, 'n');
  DocFixture f;
  int64_t line = 0;
  EXPECT_EQ(f.Parse("define " + name53 + " = 1", &line), 10024);
  // The refusal comes before the compile callback, so no shortened define reaches it.
  EXPECT_TRUE(f.compiled.empty());
  ASSERT_EQ(f.Parse("define " + name52 + " = 1", &line), 0);
  ASSERT_EQ(f.compiled.size(), 1u);
  EXPECT_EQ(f.compiled[0], "define " + name52 + "=1");
}

struct ErrorCase {
  const char* text;
  int code;
  int64_t line;
};

TEST(DocumentText, ErrorsAndTheirLines) {
  const ErrorCase cases[] = {
      {"mousedownx f", 10014, 1},
      {"title \"t\"\n\nx = 1", 10014, 3},
      {"3 + 4", 10016, 1},
      {"title", 10020, 1},
      {"title \"open\nend\"", 10022, 1},
      {"title \"never closed", 10022, 1},
      {"title \"\"", 10017, 1},
      {"figure \"\"", 10017, 1},
      {"beginlanguage \"\"", 10017, 1},
      {"version \"x\"", 10018, 1},
      {"help {@ text\n  more @}\n", 10019, 3},
      {"init", 10026, 1},
      {"init y = (1 +\n 2", 10013, 2},
      {"menu \"a\" _enable(x", 10013, 1},
      {"data {@ a = 1; @}", 10019, 1},
      {"menu \"a\"", 10025, 1},
      {"menu \"a\" _enable(b) ", 10025, 1},
      {"keydown \"ab\" f", 10021, 1},
      {"keydown \"\" f", 10021, 1},
      {"keydown \"\xC3\" f", 10021, 1},
      {"userinterface plotchoice, remove:nothing", 10015, 1},
      {"userinterface remove file/reset", 10015, 1},
      {"userinterface remove1", 10015, 1},
      {"userinterface toolbars", 10015, 1},
      {"userinterface toolbar; ", 0, 1},
      {"variable a,", 10023, 1},
      {"variable a + b", 10023, 1},
      {"variable a = 1, b", 0, 1},
      {"variable _implicit x", 10023, 1},
      {"define = 3", 10024, 1},
      {"define N 3", 10024, 1},
      {"define N = Q", 10024, 1},
      {"define N = 3x", 10024, 1},
      {"define N = 99999999999999999999", 10024, 1},
      {"use 3lib", 10027, 1},
      {"use lib.x", 10027, 1},
      {"use\nlib", 10027, 1},
      {"watch f()", 10038, 1},
      {"variable a\nwatch {a\n", 10039, 3},
      {"variable a\nwatch {a; b} w", 10040, 2},
      {"watch {nothing} f", 10010, 1},
      {"title \"t\"\n/* open comment\n\n", 0, 4},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    DocFixture f;
    int64_t line = 0;
    EXPECT_EQ(f.Parse(c.text, &line), c.code);
    EXPECT_EQ(line, c.line);
    if (c.code) {
      // The fixture held no document before, so 0 means that the file header written for the
      // failed one is gone too.
      EXPECT_EQ(f.b.tv->libUsed, 0) << "nothing of the document stays";
    }
  }
}

TEST(DocumentText, ExpressionExtents) {
  struct Extent {
    const char* text;
    // When set, the expression is one parenthesised group and ends at the matching bracket: "(a(1)
    // > 0)x" leaves the x, and text without an opening bracket gives 10013.
    bool parenthesized;
    int code;
    const char* expression;
  };
  // A line end closes an expression only outside brackets. Three dots continue it when just a
  // comment follows, so "a ... % more\n + b" spans two lines but "a ... more\n + b" stops after
  // "more". A bracket inside a comment does not count.
  const Extent cases[] = {
      {"a + b; c", false, 0, "a + b"},
      {"a' + b'; c", false, 0, "a' + b'"},
      {"x = 'it''s; fine'; y", false, 0, "x = 'it''s; fine'"},
      {"x = ['a;' 'b\\'c;'] ; y", false, 0, "x = ['a;' 'b\\'c;'] "},
      {"f(1,\n 2) + 3\n4", false, 0, "f(1,\n 2) + 3"},
      {"[1 % comment ]\n 2]\nz", false, 0, "[1 % comment ]\n 2]"},
      {"a ... % more\n + b\nc", false, 0, "a ... % more\n + b"},
      {"a ... more\n + b", false, 0, "a ... more"},
      {"(a > 0) rest", true, 0, "(a > 0)"},
      {"(a(1) > 0)x", true, 0, "(a(1) > 0)"},
      {"a > 0", true, 10013, ""},
      {"f(1, 2", false, 10013, ""},
      {"{'}'", false, 10013, ""},
  };
  for (const Extent& e : cases) {
    SCOPED_TRACE(e.text);
    TVDocCursor c{e.text, int64_t(std::strlen(e.text)), 0, 1};
    ASSERT_EQ(TVSkipExpr(&c, e.parenthesized), e.code);
    // After an error the cursor position is not compared; the empty expression of those cases is
    // only a filler.
    if (e.code == 0) {
      EXPECT_EQ(std::string(e.text, size_t(c.pos)), e.expression);
    }
  }
}

TEST(DocumentText, CharsetLineAmongTheFirstTwo) {
  struct Charset {
    const char* text;
    // Byte offsets, with the end just past the line terminator: the second case starts at 18, has
    // 18 characters and a two-byte line end, giving 38.
    int64_t start, end;  // -1: none
  };
  const Charset cases[] = {
      {"% charset=utf-8\ntitle \"t\"", 0, 16},
      {"// plain comment\r\n//charset=macroman\r\nx", 18, 38},
      {"title \"t\"\n%charset=utf-8\n", 10, 25},
      {"% one\n% two\n% charset=utf-8\n", -1, -1},
      {"title \"t\"\nx\n%charset=utf-8", -1, -1},
  };
  for (const Charset& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t start = -1, end = -1;
    const bool found = TVFindCharsetLine(c.text, int64_t(std::strlen(c.text)), &start, &end);
    // A negative start in the table marks the cases without a match, such as a charset comment on
    // the third line.
    EXPECT_EQ(found, c.start >= 0);
    if (found) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(DocumentText, GuiCommandNames) {
  struct Named {
    const char* name;
    int64_t number;
  };
  // Letter case is ignored except for the x between the layout digits. The layout numbers fit 49 +
  // 5 * (rows - 1) + (columns - 1): 2x3 gives 49 + 5 + 2 = 56 and 4x4 gives 49 + 15 + 3 = 67.
  // Unknown names give 0.
  const Named cases[] = {
      {"LAYOUT/2x3", 56}, {"layout/2X3", 0}, {"layout/5x1", 0}, {"Scale/Log-X", 18}, {"layout/1x1", 49},
      {"layout/4x4", 67}, {"file/reset", 1}, {"tv/sandbox", 42}, {"layout/fixed", 70}, {"nothing", 0},
  };
  for (const Named& n : cases) EXPECT_EQ(TV_GUITextToCommand(n.name, -1), n.number) << n.name;
}

// A record region too small for the document: 10006, and the region as it was.
TEST(DocumentText, AFullRegionFailsAndLeavesTheRecordsBefore) {
  DocFixture f;
  int64_t line = 0;
  ASSERT_EQ(f.Parse("title \"first\"", &line), 0);
  const int64_t used = f.b.tv->libUsed;
  // A copy of the words themselves, because an unchanged length alone would not show that the
  // first document's records were overwritten.
  const std::vector<int64_t> before(TVLibWords(f.b.tv), TVLibWords(f.b.tv) + used);
  // Sized from the region, so the text overflows it whatever block size the fixture uses.
  const std::string big = "help {@\n" + std::string(size_t(f.b.tv->libAreaSize), 'x') + "\n@}";
  TVDocParser p = TVMakeDocParser(f.b.tv, kInstance, 0, big.data(), int64_t(big.size()));
  p.decodeHandler = &RecordingDecl;
  EXPECT_EQ(TVParseDocument(&p, "second.tv", &line), 10006);
  EXPECT_EQ(f.b.tv->libUsed, used);
  EXPECT_EQ(std::vector<int64_t>(TVLibWords(f.b.tv), TVLibWords(f.b.tv) + used), before);
}

// Mutated documents: no sanitizer report, and every failure leaves the region's used part as it was.
TEST(DocumentText, FuzzedDocumentsNeverCorruptTheRegion) {
  const char* seeds[] = {
      "title \"T\"\nvariable a b\ninit a = 1; b = 2\nfigure \"F\"\ndraw plot(a, b)\nmousedrag 2 a = _x\n"
      "menu \"Go\" _enable(a > 0) :checkmark(b) go()\nwatch {a, b} w()\nkeydown \"up\" a = a + 1\n",
      "help {@\n text @}\nversion {@ 1 @}\nbeginlanguage \"E;en\"\nendlanguage\nuserinterface noappmenus "
      "remove:file/reset\ndefine K = _auto\ndefine L = K\ndocopen \"T\" \"t\" f(_xdata)\nembeddedfile \"e\" {@ x @}\n",
      "/* c */ import \"I\" :enable((x)) _param = 'a;b'\nexport \"O\" _xdata = [1 2 ...\n 3]\nuse lib\n",
  };
  // The fixed seed and plain remainders, instead of library distributions, give the same edits on
  // every platform, so a failing text can be reproduced.
  std::mt19937 rng(7);
  // Mostly delimiters and comment marks, which shift the boundaries of statements, plus two UTF-8
  // lead bytes that form broken sequences when inserted alone.
  const std::string alphabet = "\"{}@()[]';,=%/*.\n\r\t _-:0123456789abcdefxyz\xC3\xEF";
  DocFixture f;
  int64_t line = 0;
  ASSERT_EQ(f.Parse("title \"keep\"", &line), 0);
  const int64_t used = f.b.tv->libUsed;
  const std::vector<int64_t> before(TVLibWords(f.b.tv), TVLibWords(f.b.tv) + used);
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[rng() % 3];
    const int edits = 1 + int(rng() % 6);
    // Cutting at position 0 or erasing can empty the text, and the remainder by its size below
    // would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        // The count may reach past the end; std::string erases only what is there.
        case 0: text.erase(at, 1 + rng() % 8); break;
        case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: text[at] = alphabet[rng() % alphabet.size()]; break;
        default: text = text.substr(0, at); break;
      }
    }
    // No compile callback is set, so defines and uses in the mutated texts do not pile up in the
    // fixture's list over 3000 rounds.
    TVDocParser p = TVMakeDocParser(f.b.tv, kInstance, 0, text.data(), int64_t(text.size()));
    p.decodeHandler = &RecordingDecl;
    const int code = TVParseDocument(&p, "fuzz.tv", &line);
    if (code) {
      ++failures;
      // After a failure the parser itself must have restored the length; the test resets it only
      // after a success.
      ASSERT_EQ(f.b.tv->libUsed, used) << text;
    } else {
      // The new document's header sits right behind the kept one. No seed and no alphabet
      // character contains "<", so the markers searched for below can come only from Render.
      const std::string records = Render(f.b.tv, used);
      ASSERT_EQ(records.find("<bad size>"), std::string::npos) << text;
      ASSERT_EQ(records.find("<size "), std::string::npos) << text;
      f.b.tv->libUsed = used;  // drop the document for the next round
    }
    // Checked after successes as well, since a stray write could damage the first document while
    // the parse still returns 0.
    ASSERT_EQ(std::vector<int64_t>(TVLibWords(f.b.tv), TVLibWords(f.b.tv) + used), before);
  }
  // Guards the test itself: if nearly all mutations parsed, the rollback path would hardly have
  // been exercised.
  EXPECT_GT(failures, 100);
}

}  // namespace
