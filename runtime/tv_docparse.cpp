// The statements of document texts and the records they write.
#include <cstring>

#include "engine/zia_string.h"
#include "engine/ziu.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

// Turns the text of a document into records at the end of region 2. A keyword table gives a
// statement's syntax and record kind; the syntax selects the function that reads the rest from the
// parser's shared cursor and writes what it finds. Handler expressions go to the installed
// decoder, constants and function texts to the compile callback. Earlier records are searched for
// defined values, languages and interface options, so the order of statements matters. A failing
// statement can leave an open record behind; TVParseDocument drops it by restoring the used count.
enum class Syntax {
  Variable,      // "variable", "variables"
  Function,      // "function", "functions"
  Use,
  String,        // keyword S
  Block,         // keyword B
  Contents,
  UserInterface,
  Handler,       // keyword H
  DocType,       // keyword S [S] H
  EmbeddedFile,
  Define,
  Entry,         // "menu", "import", "export": S {option} H
  NamedHandler,  // keyword S H
  Language,
  Bare,          // keyword alone
  MouseHandler,  // keyword [id] H
  Watch,
  Keydown,
};

struct Keyword {
  const char* word;
  Syntax syntax;
  // 0 for variable, function and contents: a variable statement picks init or make by itself when
  // it has an expression, and the other two write no record.
  int64_t kind;
  bool nonEmpty;  // its string must not be empty (10017)
};

// Tried in this order.
const Keyword kKeywords[] = {
    {"variable", Syntax::Variable, 0, false},
    {"variables", Syntax::Variable, 0, false},
    {"function", Syntax::Function, 0, false},
    {"functions", Syntax::Function, 0, false},
    {"use", Syntax::Use, TV_REC_USE, false},
    {"title", Syntax::String, TV_REC_TITLE, true},
    {"version", Syntax::Block, TV_REC_VERSION, false},
    {"help", Syntax::Block, TV_REC_HELP, false},
    {"userinterface", Syntax::UserInterface, TV_REC_USERINTERFACE, false},
    {"contents", Syntax::Contents, 0, false},
    {"init", Syntax::Handler, TV_REC_INIT, false},
    {"restore", Syntax::Handler, TV_REC_RESTORE, false},
    {"beforedump", Syntax::Handler, TV_REC_BEFOREDUMP, false},
    {"terminate", Syntax::Handler, TV_REC_TERMINATE, false},
    {"input", Syntax::Handler, TV_REC_INPUT, false},
    {"output", Syntax::Handler, TV_REC_OUTPUT, false},
    {"data", Syntax::Block, TV_REC_DATA, false},
    {"extension", Syntax::String, TV_REC_EXTENSION, true},
    {"docopen", Syntax::DocType, TV_REC_DOCOPEN, false},
    {"docsave", Syntax::DocType, TV_REC_DOCSAVE, false},
    {"embeddedfile", Syntax::EmbeddedFile, TV_REC_EMBEDDEDFILE, false},
    {"define", Syntax::Define, TV_REC_DEFINE, false},
    {"import", Syntax::Entry, TV_REC_IMPORT, false},
    {"export", Syntax::Entry, TV_REC_EXPORT, false},
    {"make", Syntax::Handler, TV_REC_MAKE, false},
    {"publichandler", Syntax::NamedHandler, TV_REC_PUBLICHANDLER, false},
    {"beginlanguage", Syntax::Language, TV_REC_BEGINLANGUAGE, true},
    {"endlanguage", Syntax::Bare, TV_REC_ENDLANGUAGE, false},
    {"header", Syntax::String, TV_REC_HEADER, true},
    {"beginmenu", Syntax::String, TV_REC_BEGINMENU, true},
    {"endmenu", Syntax::Bare, TV_REC_ENDMENU, false},
    {"beginsubmenu", Syntax::String, TV_REC_BEGINSUBMENU, true},
    {"endsubmenu", Syntax::Bare, TV_REC_ENDSUBMENU, false},
    {"menu", Syntax::Entry, TV_REC_MENU, false},
    {"figure", Syntax::String, TV_REC_FIGURE, true},
    {"separator", Syntax::Bare, TV_REC_SEPARATOR, false},
    {"mousedown", Syntax::MouseHandler, TV_REC_MOUSEDOWN, false},
    {"mousedrag", Syntax::MouseHandler, TV_REC_MOUSEDRAG, false},
    {"mousedragcont", Syntax::MouseHandler, TV_REC_MOUSEDRAGCONT, false},
    {"mouseup", Syntax::MouseHandler, TV_REC_MOUSEUP, false},
    {"mousedoubleclick", Syntax::MouseHandler, TV_REC_MOUSEDOUBLECLICK, false},
    {"mouseover", Syntax::MouseHandler, TV_REC_MOUSEOVER, false},
    {"mouseout", Syntax::Handler, TV_REC_MOUSEOUT, false},
    {"mousescroll", Syntax::MouseHandler, TV_REC_MOUSESCROLL, false},
    {"dragin", Syntax::MouseHandler, TV_REC_DRAGIN, false},
    {"dragout", Syntax::MouseHandler, TV_REC_DRAGOUT, false},
    {"keydown", Syntax::Keydown, TV_REC_KEYDOWN, false},
    {"idle", Syntax::Handler, TV_REC_IDLE, false},
    {"resize", Syntax::Handler, TV_REC_RESIZE, false},
    {"draw", Syntax::Handler, TV_REC_DRAW, false},
    {"fighandler", Syntax::Handler, TV_REC_FIGHANDLER, false},
    {"watch", Syntax::Watch, TV_REC_WATCH, false},
};

// Userinterface options: bits set and bits cleared.
struct UIOption {
  const char* word;
  int64_t set;
  int64_t clear;
};
const UIOption kUIOptions[] = {
    {"noplotchoice", TV_UI_NO_PLOT_CHOICE, 0},
    {"plotchoice", 0, TV_UI_NO_PLOT_CHOICE},
    {"noselectall", TV_UI_NO_SELECT_ALL, 0},
    {"selectall", 0, TV_UI_NO_SELECT_ALL},
    {"nofigoptions", TV_UI_NO_FIG_OPTIONS, 0},
    {"figoptions", 0, TV_UI_NO_FIG_OPTIONS},
    {"noappmenus", TV_UI_NO_LAYOUT_COMMANDS | TV_UI_NO_APP_MENUS, 0},
    {"appmenus", 0, TV_UI_NO_APP_MENUS},
    {"notoolbar", TV_UI_NO_TOOLBAR, 0},
    {"toolbar", 0, TV_UI_NO_TOOLBAR},
    {"noresize", TV_UI_NO_RESIZE, 0},
    {"resize", 0, TV_UI_NO_RESIZE},
};

// Keys named in "keydown": the private-use characters of the arrow keys.
struct NamedKey {
  const char* name;
  const char* utf8;
};
const NamedKey kNamedKeys[] = {
    {"up", "\xEF\x9C\x80"},     // U+F700
    {"down", "\xEF\x9C\x81"},   // U+F701
    {"left", "\xEF\x9C\x82"},   // U+F702
    {"right", "\xEF\x9C\x83"},  // U+F703
};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsNameChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || IsDigit(ch) || ch == '_';
}

// Gives 0 past the end of the text, so callers can compare the result with a character without
// testing the length first.
char Peek(const TVDocParser* p, int64_t ahead = 0) {
  const TVDocCursor& c = p->cursor;
  return c.pos + ahead < c.length ? c.text[c.pos + ahead] : 0;
}

// The statement's line ends here (a line end, ";", the end of the text) after blanks and comments.
bool AtStatementEnd(TVDocParser* p) {
  // The blanks are consumed even when the answer is false, so callers go on reading at the next
  // item. A ";" is seen but left for TVNextStatement.
  const TVSkipResult r = TVSkipBlanks(&p->cursor, false);
  return r != TV_SKIP_SAME_LINE || Peek(p) == ';';
}

int AppendText(TVDocParser* p, int64_t start, int64_t length) {
  return TVLibAppendString(p->ctx, p->cursor.text + start, length);
}

int ReadString(TVDocParser* p, bool nonEmpty, int64_t* start, int64_t* length) {
  if (int code = TVReadString(&p->cursor, start, length)) return code;
  return nonEmpty && *length == 0 ? TV_ERR_EMPTY_STRING : 0;
}

int Handler(TVDocParser* p, int64_t kind, bool* usesVariables = nullptr, int64_t length = -1) {
  // Position and line go by address, so the decoder moves this parser's own cursor past the
  // handler. A length of 0 or more makes the text end earlier; ParseEntry uses it to confine a
  // condition to its parentheses.
  return p->decodeHandler(p->ctx, p->instance, p->header, p->library, p->cursor.text,
                          length < 0 ? p->cursor.length : length, &p->cursor.pos, &p->cursor.line, p->implicit,
                          kind, usesVariables);
}

// A record of one string item.
int StringRecord(TVDocParser* p, int64_t kind, int64_t start, int64_t length) {
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(p->ctx, kind, &rec)) return code;
  if (int code = AppendText(p, start, length)) return code;
  TVLibEndRecord(p->ctx, rec);
  return 0;
}

// A record whose last item is a handler, after the words and strings `prefix` writes.
template <typename Prefix>
int HandlerRecord(TVDocParser* p, int64_t kind, Prefix prefix) {
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(p->ctx, kind, &rec)) return code;
  // The prefix must come before the handler item, which is written at the region's end. With an
  // empty prefix the handler starts at record + 2, after one id word at record + 3. The size
  // follows last, since it is not known until the decoder returns.
  if (int code = prefix()) return code;
  if (int code = Handler(p, kind)) return code;
  TVLibEndRecord(p->ctx, rec);
  return 0;
}

// Declares a variable of the instance (an existing name keeps its id).
int DeclareVariable(TVDocParser* p, int64_t start, int64_t length, bool nonDumpable, int64_t* outId) {
  auto* names = reinterpret_cast<TVNameMgr*>(TVRegionStart(p->ctx, TV_REGION_NAMES));
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(p->ctx, TV_REGION_VARS));
  int64_t id = -1;
  // A duplicate is accepted in both steps: the name may be in the store already, and the instance
  // may have the variable already. NMgr_AddName is relied on to fill id for a duplicate too,
  // because the next call and outId use it.
  int code = NMgr_AddName(names, p->cursor.text + start, length, &id);
  if (code != 0 && code != TV_ERR_VAR_DUPLICATE) return code;
  code = TVV_AddVariable(vars, p->instance, id, nonDumpable);
  if (code != 0 && code != TV_ERR_VAR_DUPLICATE) return code;
  if (outId) *outId = id;
  return 0;
}

// Records of this document from its file header to the region's end, one at a time.
template <typename Visit>
bool FindRecord(TVDocParser* p, int64_t kind, Visit visit) {
  int64_t* words = TVLibWords(p->ctx);
  // A record's size word is the distance to the next record. A size of 0 or less ends the walk,
  // since adding it would stand still or go backwards.
  for (int64_t at = p->header; at < p->ctx->libUsed && words[at + 1] > 0; at += words[at + 1])
    if (words[at] == kind && visit(at)) return true;
  return false;
}

// The value of an earlier "define" of the document named by the text.
bool DefinedValue(TVDocParser* p, const char* name, int64_t length, int64_t* outValue) {
  return FindRecord(p, TV_REC_DEFINE, [&](int64_t at) {
    int64_t n = 0;
    const char* text = TVLibItemText(p->ctx, at + 2, &n);
    // The value sits right behind the name item: a name of 3 bytes takes 1 + (3 + 8) / 8 = 2
    // words, which puts the value at record + 4. The first match ends the search, so of two
    // definitions of a name the earlier one is found.
    if (n != length || std::memcmp(text, name, size_t(n)) != 0) return false;
    *outValue = TVLibWords(p->ctx)[at + 2 + TVStringItemWords(n)];
    return true;
  });
}

// An integer with an optional "-"; false when none or when it does not fit.
bool ReadInteger(TVDocParser* p, int64_t* outValue) {
  TVDocCursor& c = p->cursor;
  const bool negative = Peek(p) == '-';
  if (!IsDigit(Peek(p, negative ? 1 : 0))) return false;
  if (negative) ++c.pos;
  // The number is built on the negative side, where the range reaches one further:
  // -9223372036854775808 fits, its positive twin does not. For 12 the value goes 0, -1, -12 and is
  // negated at the end. After an overflow the remaining digits are still consumed, so a caller
  // that wants to go on must put the cursor back.
  int64_t value = 0;
  bool overflow = false;
  while (c.pos < c.length && IsDigit(c.text[c.pos])) {
    overflow = overflow || __builtin_mul_overflow(value, 10, &value) ||
               __builtin_sub_overflow(value, int64_t(c.text[c.pos] - '0'), &value);
    ++c.pos;
  }
  if (!negative) overflow = overflow || __builtin_mul_overflow(value, -1, &value);
  *outValue = value;
  return !overflow;
}

int ParseVariable(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  TVSkipBlanks(&c, false);
  if (TVMatchWord(&c, "_implicit")) {
    // Stays in force for the statements that follow: it is handed to the handler decoder and lets
    // a watch list declare unknown names.
    p->implicit = true;
    return AtStatementEnd(p) ? 0 : TV_ERR_BAD_VAR_DECL;
  }
  const bool nonDumpable = TVMatchWord(&c, "_nondumpable");
  bool first = true;
  for (;;) {
    if (AtStatementEnd(p)) return 0;
    if (!first && Peek(p) == ',') {
      ++c.pos;
      // A comma must be followed by another name, so «variable a,» is an error.
      if (AtStatementEnd(p)) return TV_ERR_BAD_VAR_DECL;
    }
    int64_t start = 0, length = 0;
    if (!TVReadName(&c, &start, &length)) return TV_ERR_BAD_VAR_DECL;
    if (first) {
      // Looks ahead on a copy, so the cursor stays behind the name. Only the first name can have
      // an expression. In «variable a == 1» the "==" is not taken for an "=", and the statement
      // fails where the next name is expected.
      TVDocCursor after = c;
      TVSkipBlanks(&after, false);
      if (after.pos < after.length && after.text[after.pos] == '=' &&
          !(after.pos + 1 < after.length && after.text[after.pos + 1] == '=')) {
        // A variable with its initial expression: the handler «N = expression».
        if (int code = DeclareVariable(p, start, length, nonDumpable, nullptr)) return code;
        // Back to the name, since the decoder reads «N = expression» as a handler with the output
        // N. N was declared just before, so it exists even where _implicit is not in force.
        c.pos = start;
        int64_t rec = 0;
        if (int code = TVLibBeginRecord(p->ctx, TV_REC_INIT, &rec)) return code;
        bool usesVariables = false;
        if (int code = Handler(p, TV_REC_INIT, &usesVariables)) return code;
        TVLibEndRecord(p->ctx, rec);
        // Whether the expression reads variables is known only after decoding, so the kind word is
        // rewritten in the finished record: «variable a = 3» stays an init record, «variable b = 2
        // * a» becomes a make record.
        if (usesVariables) TVLibWords(p->ctx)[rec] = TV_REC_MAKE;
        return 0;
      }
    }
    if (int code = DeclareVariable(p, start, length, nonDumpable, nullptr)) return code;
    first = false;
    // Names are separated by blanks or commas: anything else directly after a name is refused.
    if (c.pos < c.length && !(c.text[c.pos] == ' ' || c.text[c.pos] == '\t' || c.text[c.pos] == ',' ||
                              c.text[c.pos] == ';' || c.text[c.pos] == '\n' || c.text[c.pos] == '\r' ||
                              c.text[c.pos] == '%' || c.text[c.pos] == '/' || c.text[c.pos] == '.'))
      return TV_ERR_BAD_VAR_DECL;
  }
}

int ParseUse(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  if (TVSkipBlanks(&c, false) != TV_SKIP_SAME_LINE) return TV_ERR_BAD_USE;
  int64_t start = 0, length = 0;
  if (!TVReadName(&c, &start, &length)) return TV_ERR_BAD_USE;
  if (c.pos < c.length && !(c.text[c.pos] == ' ' || c.text[c.pos] == '\t' || c.text[c.pos] == ';' ||
                            c.text[c.pos] == '\n' || c.text[c.pos] == '\r' || c.text[c.pos] == '%' ||
                            c.text[c.pos] == '/'))
    return TV_ERR_BAD_USE;
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(p->ctx, TV_REC_USE, &rec)) return code;
  // The statement's text: "use", one blank and the name.
  const int64_t n = 4 + length;
  const int64_t words = TVStringItemWords(n);
  // The item is built in place because its text comes from two pieces, so the room for it is
  // checked first. A name of 4 bytes gives n = 8 and 1 + 16 / 8 = 3 words, the third holding the
  // NUL; clearing the words behind the length supplies that NUL and the padding.
  if (words > TVLibCapacityWords(p->ctx) - p->ctx->libUsed) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  int64_t* item = TVLibWords(p->ctx) + p->ctx->libUsed;
  item[0] = n;
  std::memset(item + 1, 0, size_t(words - 1) * 8);
  char* text = reinterpret_cast<char*>(item + 1);
  std::memcpy(text, "use ", 4);
  std::memcpy(text + 4, c.text + start, size_t(length));
  p->ctx->libUsed += words;
  TVLibEndRecord(p->ctx, rec);
  return p->compileText ? p->compileText(p->compileData, text, n, c.line) : 0;
}

int ParseUserInterface(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  // A second statement adds to the document's record.
  int64_t rec = -1;
  FindRecord(p, TV_REC_USERINTERFACE, [&](int64_t at) { return rec = at, true; });
  if (rec < 0) {
    if (int code = TVLibBeginRecord(p->ctx, TV_REC_USERINTERFACE, &rec)) return code;
    // One word of option bits and four of command bits; with kind and size these make the 7 words
    // of TV_USERINTERFACE_WORDS.
    for (int i = 0; i < 5; ++i)
      if (int code = TVLibAppendWord(p->ctx, 0)) return code;
    TVLibEndRecord(p->ctx, rec);
  }
  int64_t* words = TVLibWords(p->ctx) + rec;
  for (bool first = true;; first = false) {
    if (AtStatementEnd(p)) return 0;
    if (!first && Peek(p) == ',') {
      ++c.pos;
      if (AtStatementEnd(p)) return 0;
    }
    if (c.pos + 7 <= c.length && std::memcmp(c.text + c.pos, "remove:", 7) == 0) {
      c.pos += 7;
      const int64_t start = c.pos;
      while (c.pos < c.length && !std::strchr("\t\n\r ,", c.text[c.pos])) ++c.pos;
      const int64_t command = TV_GUITextToCommand(c.text + start, c.pos - start);
      if (command <= 0 || command >= TV_GUI_COMMAND_COUNT) return TV_ERR_UNKNOWN_UI_OPTION;
      // The four mask words take 32 commands each: command 37 sets bit 5 of words[4]. The index
      // stays inside the record as long as TV_GUI_COMMAND_COUNT is at most 128.
      words[3 + command / 32] |= int64_t(1) << (command % 32);
      continue;
    }
    bool matched = false;
    for (const UIOption& option : kUIOptions) {
      if (TVMatchWord(&c, option.word)) {
        // Options act from left to right, on top of those of earlier statements, so the last word
        // on a bit decides: «noresize, resize» leaves it clear.
        words[2] = (words[2] | option.set) & ~option.clear;
        matched = true;
        break;
      }
    }
    if (!matched) return TV_ERR_UNKNOWN_UI_OPTION;
    const char next = Peek(p);
    if (next != 0 && !std::strchr(" \t,;\n\r%/.", next)) return TV_ERR_UNKNOWN_UI_OPTION;
  }
}

int ParseDefine(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  TVSkipBlanks(&c, false);
  int64_t nameStart = 0, nameLength = 0;
  if (!TVReadName(&c, &nameStart, &nameLength)) return TV_ERR_BAD_DEF;
  TVSkipBlanks(&c, false);
  if (Peek(p) != '=') return TV_ERR_BAD_DEF;
  ++c.pos;
  TVSkipBlanks(&c, false);
  int64_t value = 0;
  int64_t start = 0, length = 0;
  if (TVMatchWord(&c, "_auto")) {
    // The counter starts at 0 in TVMakeDocParser, so the first _auto gives 1 and the next 2.
    // Definitions by number or name do not touch it.
    value = ++p->defineCounter;
  } else if (Peek(p) == '-' || IsDigit(Peek(p))) {
    if (!ReadInteger(p, &value)) return TV_ERR_BAD_DEF;
  } else if (TVReadName(&c, &start, &length)) {
    if (!DefinedValue(p, c.text + start, length, &value)) return TV_ERR_BAD_DEF;
  } else {
    return TV_ERR_BAD_DEF;
  }
  // Refuses a value that runs on into a name, such as «12ab». «_auto_x» also ends here, because
  // TVMatchWord rules out just a letter or digit behind the word, not an underscore.
  if (c.pos < c.length && IsNameChar(c.text[c.pos])) return TV_ERR_BAD_DEF;
  if (!AtStatementEnd(p)) return TV_ERR_BAD_DEF;
  // The constant for the document's functions: «define N=V», which must fit its buffer whole (a name is
  // never cut into another constant's).
  char digits[24];
  int64_t nDigits = 0;
  ZIUAppendDecimal64(digits, &nDigits, value, false, 0, false, false, false, 0, sizeof digits);
  char text[TV_DEFINE_TEXT_BYTES];
  // Seven bytes of "define ", the name, "=" and the digits, plus one for the NUL. Name and digits
  // together may thus have 53 bytes: with the value -12 the name can have up to 50. The test
  // stands before the record is opened, so a definition that is too long writes nothing.
  const int64_t pos = 7 + nameLength + 1 + nDigits;
  if (pos + 1 > int64_t(sizeof text)) return TV_ERR_BAD_DEF;
  std::memcpy(text, "define ", 7);
  std::memcpy(text + 7, c.text + nameStart, size_t(nameLength));
  text[7 + nameLength] = '=';
  std::memcpy(text + 8 + nameLength, digits, size_t(nDigits));
  text[pos] = 0;
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(p->ctx, TV_REC_DEFINE, &rec)) return code;
  if (int code = AppendText(p, nameStart, nameLength)) return code;
  if (int code = TVLibAppendWord(p->ctx, value)) return code;
  TVLibEndRecord(p->ctx, rec);
  return p->compileText ? p->compileText(p->compileData, text, pos, c.line) : 0;
}

// "_enable" / ":enable" (and for menus "_checkmark" / ":checkmark") directly followed by a parenthesized
// condition, then the handler.
int ParseEntry(TVDocParser* p, int64_t kind) {
  TVDocCursor& c = p->cursor;
  int64_t titleStart = 0, titleLength = 0;
  if (int code = ReadString(p, false, &titleStart, &titleLength)) return code;
  // Conditions are noted as ranges of the text and compiled later, because their records come
  // after the entry's. A start of -1 means the option is absent; if it is given twice, the later
  // range replaces the earlier.
  int64_t condition[2][2] = {{-1, 0}, {-1, 0}};  // enable, checkmark: start and end
  for (;;) {
    if (TVSkipBlanks(&c, false) != TV_SKIP_SAME_LINE) break;
    int which = -1;
    const int64_t at = c.pos;
    if (Peek(p) == '_' || Peek(p) == ':') {
      ++c.pos;
      if (TVMatchWord(&c, "enable")) which = 0;
      else if (kind == TV_REC_MENU && TVMatchWord(&c, "checkmark")) which = 1;
    }
    if (which < 0 || Peek(p) != '(') {
      // What is no option belongs to the handler, which may itself begin with "_", as in «_msg =
      // ...», so the cursor returns to that character. For import and export this also holds for
      // «_checkmark».
      c.pos = at;
      break;
    }
    condition[which][0] = c.pos;
    if (int code = TVSkipExpr(&c, true)) return code;
    condition[which][1] = c.pos;
  }
  // Looks on a copy, across line ends, whether a handler can follow: if the text ends here, the
  // statement fails before a record is opened.
  TVDocCursor probe = c;
  if (TVSkipBlanks(&probe, true) == TV_SKIP_END) return TV_ERR_BAD_FUN_DEF;
  // An import record has two zero words before its title, which puts the title item at record + 4;
  // for menu and export it is at record + 2.
  int code = HandlerRecord(p, kind, [&] {
    if (kind == TV_REC_IMPORT)
      for (int i = 0; i < 2; ++i)
        if (int e = TVLibAppendWord(p->ctx, 0)) return e;
    return AppendText(p, titleStart, titleLength);
  });
  if (code) return code;
  // The conditions follow their entry, compiled as one-output handlers of their own text.
  const int64_t conditionKinds[2] = {TV_REC_ENABLE, TV_REC_CHECKMARK};
  for (int which = 0; which < 2; ++which) {
    if (condition[which][0] < 0) continue;
    const TVDocCursor saved = c;
    // The decoder works on the shared cursor, so this moves it back to the opening parenthesis,
    // and the saved copy returns it to the place behind the entry's handler. The enable record
    // precedes the checkmark record, whatever their order in the text.
    c.pos = condition[which][0];
    int64_t rec = 0;
    if ((code = TVLibBeginRecord(p->ctx, conditionKinds[which], &rec))) return code;
    if ((code = Handler(p, conditionKinds[which], nullptr, condition[which][1]))) return code;
    TVLibEndRecord(p->ctx, rec);
    c = saved;
  }
  return 0;
}

int ParseLanguage(TVDocParser* p, bool nonEmpty) {
  int64_t start = 0, length = 0;
  if (int code = ReadString(p, nonEmpty, &start, &length)) return code;
  const char* text = p->cursor.text + start;
  // The language code: the part after the first ";", or the whole string.
  const char* semicolon = static_cast<const char*>(std::memchr(text, ';', size_t(length)));
  const char* code = semicolon ? semicolon + 1 : text;
  // For «English;en» this is 10 - 8 = 2, the code «en». A string of just «en» gives the same code,
  // so the two count as one language.
  const int64_t codeLength = length - (code - text);
  int64_t earlier = -1;
  FindRecord(p, TV_REC_BEGINLANGUAGE, [&](int64_t at) {
    int64_t n = 0;
    const char* other = TVLibItemText(p->ctx, at + 2, &n);
    const char* otherSemicolon = static_cast<const char*>(std::memchr(other, ';', size_t(n)));
    const char* otherCode = otherSemicolon ? otherSemicolon + 1 : other;
    const int64_t otherLength = n - (otherCode - other);
    if (otherLength != codeLength || std::memcmp(otherCode, code, size_t(codeLength)) != 0) return false;
    earlier = at;
    return true;
  });
  if (earlier < 0) return StringRecord(p, TV_REC_BEGINLANGUAGE, start, length);
  int64_t rec = 0;
  if (int e = TVLibBeginRecord(p->ctx, TV_REC_LANGUAGE_ALIAS, &rec)) return e;
  // The alias holds the earlier record's offset from the file header: with the header at word 100
  // and that record at 120 it is 20. The string of this second statement is not kept.
  if (int e = TVLibAppendWord(p->ctx, earlier - p->header)) return e;
  TVLibEndRecord(p->ctx, rec);
  return 0;
}

int ParseMouseHandler(TVDocParser* p, int64_t kind) {
  TVDocCursor& c = p->cursor;
  // Reset first, so an id does not carry over from the mouse handler before; without one the
  // record holds -1.
  p->elementId = -1;
  p->elementIdGiven = false;
  if (TVSkipBlanks(&c, false) == TV_SKIP_SAME_LINE) {
    int64_t value = 0;
    const TVDocCursor before = c;
    int64_t start = 0, length = 0;
    if (Peek(p) == '-' || IsDigit(Peek(p))) {
      if (ReadInteger(p, &value)) {
        p->elementId = value;
        p->elementIdGiven = true;
      } else {
        c = before;
      }
    } else if (TVReadName(&c, &start, &length)) {
      // A name is an id when an earlier define has it. Otherwise it begins the handler, as x does
      // in «mousedown x = 1», and the cursor returns to it. A number that does not fit is left to
      // the handler decoder in the same way.
      if (DefinedValue(p, c.text + start, length, &value)) {
        p->elementId = value;
        p->elementIdGiven = true;
      } else {
        c = before;
      }
    }
  }
  return HandlerRecord(p, kind, [&] { return TVLibAppendWord(p->ctx, p->elementId); });
}

int ParseWatch(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  auto* names = reinterpret_cast<TVNameMgr*>(TVRegionStart(p->ctx, TV_REGION_NAMES));
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(p->ctx, TV_REGION_VARS));
  TVSkipBlanks(&c, false);
  int64_t rec = 0;
  if (TVMatchWord(&c, "_all")) {
    // A count of 0 makes the handler run whichever variables are defined. An empty list «{}»
    // writes the same count.
    return HandlerRecord(p, TV_REC_WATCH, [&] { return TVLibAppendWord(p->ctx, 0); });
  }
  if (Peek(p) != '{') return TV_ERR_MISSING_LIST_OF_VAR;
  ++c.pos;
  if (int code = TVLibBeginRecord(p->ctx, TV_REC_WATCH, &rec)) return code;
  // The number of names is not known yet, so a 0 is written and raised as ids follow. «{a, b}»
  // gives the count 2 at record + 2, the ids at + 3 and + 4 and the handler at + 5.
  const int64_t countWord = p->ctx->libUsed;
  if (int code = TVLibAppendWord(p->ctx, 0)) return code;
  for (;;) {
    if (TVSkipBlanks(&c, true) == TV_SKIP_END) return TV_ERR_UNTERMINATED_LIST_OF_VAR;
    if (Peek(p) == '}') {
      ++c.pos;
      break;
    }
    if (Peek(p) == ',') {
      ++c.pos;
      continue;
    }
    int64_t start = 0, length = 0;
    if (!TVReadName(&c, &start, &length)) return TV_ERR_UNEXPECTED_CHAR_IN_LIST_OF_VAR;
    int64_t id = -1;
    // Being in the name store is not enough, as the name must also be a variable of this instance.
    // If it is not, the declaration below fills id, but just where _implicit is in force.
    const bool known = NMgr_GetNameID(names, c.text + start, length, &id) == 0 && TVV_IsVariable(vars, p->instance, id);
    if (!known) {
      if (!p->implicit) return TV_ERR_VAR_NOT_FOUND;
      if (int code = DeclareVariable(p, start, length, false, &id)) return code;
    }
    if (int code = TVLibAppendWord(p->ctx, id)) return code;
    TVLibWords(p->ctx)[countWord] += 1;
  }
  if (int code = Handler(p, TV_REC_WATCH)) return code;
  TVLibEndRecord(p->ctx, rec);
  return 0;
}

int ParseKeydown(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  // The key is optional, so a copy looks for its quote, across line ends too. Without one the
  // record gets an empty string item, and the handler still follows a string.
  TVDocCursor probe = c;
  TVSkipBlanks(&probe, true);
  int64_t start = 0, length = 0;
  const char* key = "";
  int64_t keyLength = 0;
  if (probe.pos < probe.length && probe.text[probe.pos] == '"') {
    if (int code = TVReadString(&c, &start, &length)) return code;
    key = c.text + start;
    keyLength = length;
    for (const NamedKey& named : kNamedKeys) {
      // A named key is replaced by its three UTF-8 bytes, which pass the test for a single
      // character below; the name itself would fail it.
      if (ZIUAreStringsEqual(key, length, named.name, -1, false)) {
        key = named.utf8;
        keyLength = 3;
      }
    }
    // The string must be one character, so decoding the first has to use up the whole length. «é»
    // has 2 bytes and ends at 2, which passes; «ab» ends at 1 of 2 and fails. An empty string in
    // the text is refused, since the empty item means that no key was named.
    int64_t pos = 0;
    if (keyLength == 0 ||
        ZIAUtilDecodeUtf8(reinterpret_cast<const unsigned char*>(key), keyLength, &pos, nullptr) == 0 ||
        pos != keyLength)
      return TV_ERR_CHAR_EXPECTED;
  }
  return HandlerRecord(p, TV_REC_KEYDOWN, [&] { return TVLibAppendString(p->ctx, key, keyLength); });
}

int ParseDocType(TVDocParser* p, int64_t kind) {
  int64_t typeStart = 0, typeLength = 0;
  if (int code = ReadString(p, false, &typeStart, &typeLength)) return code;
  int64_t suffixStart = 0, suffixLength = 0;
  const TVDocCursor before = p->cursor;
  const int code = ReadString(p, false, &suffixStart, &suffixLength);
  if (code == TV_ERR_STRING_EXPECTED) {
    // TVReadString may have skipped blanks and line ends before it missed the quote, so the
    // handler decoder is given the place right after the first string. The empty suffix is still
    // written, which keeps two string items before the handler.
    p->cursor = before;
    suffixLength = 0;
  } else if (code) {
    return code;
  }
  return HandlerRecord(p, kind, [&] {
    if (int e = AppendText(p, typeStart, typeLength)) return e;
    return AppendText(p, suffixStart, suffixLength);
  });
}

}  // namespace

TVDocParser TVMakeDocParser(TV_struct* ctx, int64_t instance, int64_t header, const char* text, int64_t length) {
  TVDocParser p{};
  p.ctx = ctx;
  p.instance = instance;
  p.header = header;
  p.cursor = TVDocCursor{text, length, 0, 1};
  p.elementId = -1;
  // Members not set here are zero from the braces: _implicit off, library 0 and no compile
  // callback. With compileText null, define and use still write their records but compile nothing.
  p.decodeHandler = &DecodeFunctionDecl;
  return p;
}

bool TVPeekKeyword(const TVDocParser* p, const char** outWord) {
  for (const Keyword& k : kKeywords) {
    TVDocCursor c = p->cursor;
    if (TVMatchWord(&c, k.word)) {
      if (outWord) *outWord = k.word;
      return true;
    }
  }
  return false;
}

bool TVNextStatement(TVDocParser* p) {
  for (;;) {
    if (TVSkipBlanks(&p->cursor, true) == TV_SKIP_END) return false;
    if (Peek(p) != ';') return true;
    ++p->cursor.pos;
  }
}

int TVParseStatement(TVDocParser* p) {
  TVDocCursor& c = p->cursor;
  const Keyword* keyword = nullptr;
  for (const Keyword& k : kKeywords) {
    // A word followed by a letter or digit does not match, so "variable" does not take the start
    // of «variables». After a match the cursor is already behind the keyword, where the parsing
    // functions expect it.
    if (TVMatchWord(&c, k.word)) {
      keyword = &k;
      break;
    }
  }
  if (!keyword) {
    const char ch = Peek(p);
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' ? TV_ERR_UNKNOWN_KEYWORD
                                                                             : TV_ERR_UNEXPECTED_CHAR;
  }
  int64_t start = 0, length = 0;
  switch (keyword->syntax) {
    case Syntax::Variable:
      return ParseVariable(p);
    case Syntax::Function: {
      if (int code = TVReadBlock(&c, &start, &length)) return code;
      int64_t firstLine = c.line;  // the block's first line: lines before its end, counted back
      for (int64_t i = start; i < start + length; ++i)
        if (c.text[i] == '\n' || (c.text[i] == '\r' && !(i + 1 < start + length && c.text[i + 1] == '\n'))) --firstLine;
      return p->compileText ? p->compileText(p->compileData, c.text + start, length, firstLine) : 0;
    }
    case Syntax::Use:
      return ParseUse(p);
    case Syntax::String:
      if (int code = ReadString(p, keyword->nonEmpty, &start, &length)) return code;
      return StringRecord(p, keyword->kind, start, length);
    case Syntax::Block:
      if (int code = TVReadBlock(&c, &start, &length)) return code;
      return StringRecord(p, keyword->kind, start, length);
    case Syntax::Contents:
      // The string is checked and passed over; no record is written for it.
      return ReadString(p, false, &start, &length);
    case Syntax::UserInterface:
      return ParseUserInterface(p);
    case Syntax::Handler:
      return HandlerRecord(p, keyword->kind, [] { return 0; });
    case Syntax::DocType:
      return ParseDocType(p, keyword->kind);
    case Syntax::EmbeddedFile: {
      if (int code = ReadString(p, false, &start, &length)) return code;
      int64_t blockStart = 0, blockLength = 0;
      if (int code = TVReadBlock(&c, &blockStart, &blockLength)) return code;
      int64_t rec = 0;
      if (int code = TVLibBeginRecord(p->ctx, keyword->kind, &rec)) return code;
      if (int code = AppendText(p, start, length)) return code;
      if (int code = AppendText(p, blockStart, blockLength)) return code;
      TVLibEndRecord(p->ctx, rec);
      return 0;
    }
    case Syntax::Define:
      return ParseDefine(p);
    case Syntax::Entry:
      return ParseEntry(p, keyword->kind);
    case Syntax::NamedHandler:
      if (int code = ReadString(p, false, &start, &length)) return code;
      return HandlerRecord(p, keyword->kind, [&] { return AppendText(p, start, length); });
    case Syntax::Language:
      return ParseLanguage(p, keyword->nonEmpty);
    case Syntax::Bare: {
      int64_t rec = 0;
      if (int code = TVLibBeginRecord(p->ctx, keyword->kind, &rec)) return code;
      TVLibEndRecord(p->ctx, rec);
      return 0;
    }
    case Syntax::MouseHandler:
      return ParseMouseHandler(p, keyword->kind);
    case Syntax::Watch:
      return ParseWatch(p);
    case Syntax::Keydown:
      return ParseKeydown(p);
  }
  return TV_ERR_UNKNOWN_KEYWORD;
}

int TVWriteFileHeader(TV_struct* ctx, int64_t instance, const char* name, int64_t nameLength, int64_t* outIndex) {
  if (nameLength < 0) nameLength = ZIUStringLength(name);
  // Clipping to 31 bytes leaves a NUL at the end of the cleared 32-byte field. Those bytes and the
  // four words before them make up the 8 words of the header.
  if (nameLength > TV_FILE_NAME_BYTES - 1) nameLength = TV_FILE_NAME_BYTES - 1;
  if (TVLibCapacityWords(ctx) - ctx->libUsed < TV_FILE_HEADER_WORDS) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  int64_t* words = TVLibWords(ctx) + ctx->libUsed;
  words[0] = TV_REC_FILE_HEADER;
  words[1] = TV_FILE_HEADER_WORDS;
  words[2] = instance;
  words[3] = 0;
  std::memset(words + 4, 0, TV_FILE_NAME_BYTES);
  if (nameLength > 0) std::memcpy(words + 4, name, size_t(nameLength));
  *outIndex = ctx->libUsed;
  ctx->libUsed += TV_FILE_HEADER_WORDS;
  return 0;
}

int TVParseDocument(TVDocParser* p, const char* name, int64_t* outLine) {
  const int64_t entryUsed = p->ctx->libUsed;
  // Sets p->header before the first statement, since FindRecord starts its walk there and alias
  // offsets are counted from it.
  int code = TVWriteFileHeader(p->ctx, p->instance, name, -1, &p->header);
  while (code == 0 && TVNextStatement(p)) code = TVParseStatement(p);
  if (outLine) *outLine = p->cursor.line;
  // Drops the file header and the records of this text in one step, a half-written one included.
  // Names and variables declared on the way stay, as this count covers just the record region.
  if (code) p->ctx->libUsed = entryUsed;
  return code;
}
