// The VRK markup parser: tokens, the per-state actions, headings, lists, definition lists, tables, paragraphs,
// preformatted blocks, plugin dispatch and the end of the conversion.
#include "markup/vrk_process.h"

#include <cstring>

#include "markup/vrk_inline.h"

namespace {

// Converts one VRK source into an output format in a single forward pass. Run takes the token at
// the source position, recognised according to the current state, and Act carries it out by
// writing templates, calling hooks and moving state and position on. The parts share one parse
// state: listStack holds the open lists or table, styleStack the open inline kinds, and both must
// be unwound in order. Styles are therefore flushed before a block ends, then EndPar ends the item
// and, on request, closes the levels around it. A non-zero answer from a step is passed up by
// VRK_TRY and ends the conversion.
#define VRK_TRY(expr)                    \
  do {                                   \
    if (int32_t rc_ = (expr)) return rc_; \
  } while (0)

// Parser states.
enum : int32_t {
  kText = 0,       // inside a paragraph, item, term, definition or cell
  kPreLine = 1,    // inside a line of a preformatted block
  kHeading = 2,    // inside a heading
  kLineStart = 3,  // at a line start that may continue the current block
  kPreStart = 4,   // at the start of a preformatted line
  kBetween = 5,    // between blocks
};

// The type already takes the state into account. A markup character without meaning at its place
// arrives as Char, so the actions need not test it again.
enum class Tok {
  Char,
  Blank,
  Tab,
  LineEnd,
  HeadingMark,
  LineBreak,
  ListMarkers,
  DefinitionMark,
  Cell,
  HeadCell,
  Rule,
  Pre,
  Style,
  Link,
  LinkEnd,
  Image,
  ImageEnd,
  InlineMath,
  DisplayMath,
  Plugin,
  BlockPlugin,
  TriplePlugin,
  TripleBlockPlugin,
  RowEnd,  // a bar that closes a row line
  PreEnd,  // "}}}" at the start of a preformatted line
};

struct Token {
  Tok type;
  int32_t end;         // index after the token
  // Differs from the start of the token only for an escape: "~*" at index 4 has at = 5 and end =
  // 6.
  int32_t at;          // character tokens: the character's index
  int32_t n;           // heading level, style kind, or number of list levels
  char markers[8];     // list markers of the levels
  bool lineEndTaken;   // RowEnd: the line end was consumed
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A numbered level is stored as its running item number, starting at 1, so the entry is both the
// kind and the counter.
inline bool IsNumbered(int32_t kind) { return kind >= 1; }
inline bool IsDefinitionList(int32_t kind) { return kind == kVRKDefinitionTerm || kind == kVRKDefinition; }
inline bool IsTable(int32_t kind) { return kind == kVRKTableCell || kind == kVRKTableHeadCell; }

// The marker that continues a level: '#' numbered, '*' bulleted, 0 for other kinds.
char OuterMarker(int32_t kind) { return IsNumbered(kind) ? '#' : kind == kVRKBulleted ? '*' : 0; }

const char* LevelMarker(int32_t kind) {
  if (IsNumbered(kind)) return "#";
  if (kind == kVRKBulleted) return "*";
  if (IsDefinitionList(kind)) return ";";
  if (kind == kVRKIndent) return ":";
  return "|";
}

struct Parser {
  VRKParseState st;
  // Refers into the st of this same object. Assigning st as a whole keeps it valid, but a copied
  // Parser would still refer to the context of the one it was copied from.
  VRKContext& c = st.ctx;
  const VRKOutputFormat* f = nullptr;

  // --- source access ---------------------------------------------------------------------------------------------
  int32_t At(int32_t k) const { return k >= 0 && k < c.srcLen ? uint8_t(c.src[k]) : -1; }
  bool Opt(int32_t bit) const { return (c.options & bit) != 0; }
  // Answers 0 when nothing is open, so listDepth has to be tested too where that matters.
  int32_t Top() const { return c.listDepth > 0 ? c.listStack[c.listDepth - 1] : 0; }
  bool TableOnTop() const { return c.listDepth > 0 && IsTable(Top()); }
  bool Verbatim() const { return st.styleCount > 0 && VRKStyleKind(st.styleStack[st.styleCount - 1]) == kVRKVerbatim; }
  // CR LF is one line end of two bytes; 0 means there is no line end at k.
  int32_t LineEndLength(int32_t k) const {
    if (At(k) == '\n') return 1;
    if (At(k) == '\r') return At(k + 1) == '\n' ? 2 : 1;
    return 0;
  }
  int32_t SkipBlanks(int32_t k) const {
    while (k < c.srcLen && IsBlank(c.src[k])) ++k;
    return k;
  }
  // Only blanks and tabs from k up to a line end or the end of the source.
  bool RestBlank(int32_t k) const {
    k = SkipBlanks(k);
    return k >= c.srcLen || IsLineEnd(c.src[k]);
  }

  // --- writing ---------------------------------------------------------------------------------------------------
  int32_t Write(const char* templ) { return VRKAddString(templ, -1, c.templateChar, &c) ? 0 : 1; }
  int32_t Wrap() { return checkWordwrap(&c, f); }
  // The hook sees the output position at the time of the call. It is therefore called before the
  // opening template of its element and after the closing one.
  int32_t Block(int32_t l, int32_t i, int32_t entering, const char* markup) {
    return VRKCallHook(&st, f->blockHookFun, l, i, entering, markup);
  }
  int32_t Container(int32_t l, int32_t i, int32_t entering, const char* markup) {
    return VRKCallHook(&st, f->containerHookFun, l, i, entering, markup);
  }
  // A byte the parser copies itself.
  int32_t PutByte(char b) {
    if (c.outLen >= c.outSize) return 1;
    c.out[c.outLen++] = b;
    c.outUTF16Len += VRKUTF16Units(b);
    ++c.column;
    return 0;
  }
  // Writes the character at `at`; the source position moves past the token (or the encoded sequence).
  int32_t WriteChar(const Token& t, bool wrap) {
    if (f->charHookFun) f->charHookFun(int32_t(uint32_t(t.at) + uint32_t(c.srcOffset)), &c, f->charHookData);
    if (f->encodeCharFun) {
      int32_t index = t.at;
      VRK_TRY(f->encodeCharFun(c.src, c.srcLen, &index, &c, f->encodeCharData) ? 1 : 0);
      // An encoder may read more than the token, such as a whole UTF-8 sequence. For "~é" the
      // token ends after the first byte of the letter and the encoder after the second; the larger
      // index wins.
      c.srcPos = index > t.end ? index : t.end;
    } else {
      VRK_TRY(PutByte(c.src[t.at]));
      c.srcPos = t.end;
    }
    return wrap ? Wrap() : 0;
  }

  // --- tokens ----------------------------------------------------------------------------------------------------
  Token Recognise();
  void ListRun(int32_t pos, Token* t) const;

  // --- blocks ----------------------------------------------------------------------------------------------------
  int32_t StartParagraph() {
    VRK_TRY(Block(0, 0, 1, "p"));
    return Write(f->parBegin);
  }
  int32_t EndItemTemplate(int32_t depth, bool hook);
  int32_t CloseLevel();
  int32_t EndPar(bool closeAll);
  int32_t StartHeading(int32_t level, bool fromLineStart);
  int32_t EndHeading();
  int32_t Lists(const Token& t, bool between);
  int32_t DefinitionAtLineStart(const Token& t);
  int32_t Table(const Token& t, bool between);
  int32_t CellChange(const Token& t);
  int32_t Plugin(const Token& t);
  int32_t LineStartText();

  int32_t Act(const Token& t);
  int32_t ActPre(const Token& t);
  int32_t End();
  int32_t Run();
};

// ------------------------------------------------------------------------------------------------------------------
// Token recognition

void Parser::ListRun(int32_t pos, Token* t) const {
  // Matches the markers against the open levels first and takes what follows as new levels. With
  // one bulleted level open, "**#" matches one and adds a bulleted and a numbered level, giving n
  // = 3.
  const int32_t depth = c.listDepth;
  int32_t k = pos, levels = 0;
  bool colon = false;
  while (k < c.srcLen) {
    const char b = c.src[k];
    if (levels < depth) {
      const int32_t kind = c.listStack[levels];
      const bool match = IsDefinitionList(kind) ? (b == ';' || b == ':') : kind == kVRKBulleted ? b == '*' : b == '#';
      // A marker of another kind ends the run and stays in the text. With a numbered list holding
      // a bulleted one, "##" matches one level and the second '#' is text.
      if (!match) break;
      t->markers[levels++] = b;
      colon = b == ':';
      ++k;
    } else if (b == '*' || b == '#' || b == ';') {
      // Markers beyond the eighth are consumed but open no level.
      if (levels < 8) t->markers[levels++] = b;
      colon = false;
      ++k;
    } else if (b == ':') {
      // A definition follows only a definition-list level; elsewhere the ':' stays in the text.
      const bool afterList = levels > 0 && (levels <= depth ? IsDefinitionList(c.listStack[levels - 1])
                                                             : t->markers[levels - 1] == ';');
      if (afterList) {
        colon = true;
        ++k;
      }
      break;
    } else {
      break;
    }
  }
  t->end = k;
  t->n = levels;
  // The last marker decides: a run ending in ':' begins a definition, otherwise it begins an item.
  t->type = colon ? Tok::DefinitionMark : Tok::ListMarkers;
  if (levels == 0) {
    t->type = Tok::Char;
    t->end = pos + 1;
  }
}

// Needs srcPos below srcLen, because the character there is read without a test. The result starts
// as a one-byte Char, and a case changes it only when its markup applies.
Token Parser::Recognise() {
  const int32_t state = c.state;
  if (state == kHeading && IsBlank(c.src[c.srcPos])) {
    // Blanks before a closing run of '=' are not part of the heading.
    const int32_t k = SkipBlanks(c.srcPos);
    int32_t j = k;
    while (At(j) == '=') ++j;
    // In "== Title ==" the position jumps from the blank after "Title" to the closing run, so the
    // blank is not written.
    if (j > k && RestBlank(j)) c.srcPos = k;
  }
  const int32_t pos = c.srcPos;
  const char ch = c.src[pos];
  const int32_t next = At(pos + 1);
  const bool lineStart = state == kLineStart || state == kBetween;
  const bool pre = state == kPreLine || state == kPreStart;
  const bool text = state == kText || state == kHeading;
  const bool verbatim = Verbatim();
  Token t{};
  t.type = Tok::Char;
  t.end = pos + 1;
  t.at = pos;
  auto style = [&](int32_t kind, int32_t length) {
    t.type = Tok::Style;
    t.n = kind;
    t.end = pos + length;
  };
  switch (ch) {
    case ' ': t.type = Tok::Blank; return t;
    case '\t': t.type = Tok::Tab; return t;
    case '\n':
    case '\r':
      t.type = Tok::LineEnd;
      t.end = pos + LineEndLength(pos);
      return t;
    case '*':
    case '#': {
      if (verbatim || pre) return t;
      const int32_t kind = ch == '*' ? kVRKBold : kVRKMonospace;
      const bool allowed = !Opt(ch == '*' ? VRKOptNoBold : VRKOptNoMonospace);
      const bool pair = next == ch && allowed;
      if (text) {
        if (pair) style(kind, 2);
        return t;
      }
      const int32_t depth = c.listDepth;
      const char outer = depth > 0 ? OuterMarker(c.listStack[0]) : 0;
      // In a definition list, an indent or a table the outer marker is 0 and matches neither
      // character. A pair is then a style and a single '*' or '#' is text.
      if (depth > 0 && ch != outer) {
        if (pair) style(kind, 2);
      } else if (depth >= 2 && pair && OuterMarker(c.listStack[1]) != ch) {
        // The second open level has the other marker, so a pair cannot continue it and is read as
        // a style.
        style(kind, 2);
      } else if (pair && (depth == 0 || pos + 2 == c.srcLen)) {
        // With no list open a pair is a style, so a new list must begin with a single marker.
        style(kind, 2);
      } else {
        ListRun(pos, &t);
      }
      return t;
    }
    case ';':
      // A ';' list can begin only outside other lists, or continue one whose outermost level is a
      // definition list.
      if (lineStart && !verbatim && !Opt(VRKOptNoDefinitionList) &&
          (c.listDepth == 0 || IsDefinitionList(c.listStack[0]))) {
        ListRun(pos, &t);
      }
      return t;
    case ':': {
      auto indentRun = [&] {
        int32_t k = pos;
        while (At(k) == ':') ++k;
        t.type = Tok::ListMarkers;
        t.end = k;
        // A longer run is consumed whole but opens only eight levels.
        t.n = k - pos > 8 ? 8 : k - pos;
        for (int32_t j = 0; j < t.n; ++j) t.markers[j] = ':';
      };
      auto definition = [&] {
        t.type = Tok::DefinitionMark;
        t.end = SkipBlanks(pos + 1);
        // The level is the one already open, so DefinitionAtLineStart closes nothing deeper for
        // this token.
        t.n = c.listDepth;
      };
      if (state == kBetween || (state == kLineStart && c.listDepth == 0)) {
        if (!Opt(VRKOptNoIndent)) indentRun();
      } else if (state == kLineStart) {
        if (IsDefinitionList(Top())) definition();
        else if (c.listStack[0] == kVRKIndent && !Opt(VRKOptNoIndent)) indentRun();
      } else if (state == kText && Top() == kVRKDefinitionTerm && c.listDepth > 0 && !verbatim) {
        definition();
      }
      return t;
    }
    case '-':
      // At least four dashes are needed, and a longer run is still one rule.
      if (lineStart && !Opt(VRKOptNoHorRule) && next == '-' && At(pos + 2) == '-' && At(pos + 3) == '-') {
        int32_t k = pos;
        while (At(k) == '-') ++k;
        t.type = Tok::Rule;
        t.end = k;
      }
      return t;
    case '=': {
      if (verbatim) return t;
      int32_t k = pos;
      while (At(k) == '=') ++k;
      if (state == kHeading) {
        // A run of '=' ends the heading only when nothing but blanks follows, so "== a = b =="
        // keeps the one in the middle. The line end is left for the state between blocks, which
        // skips it.
        if (RestBlank(k)) {
          t.type = Tok::HeadingMark;
          t.end = SkipBlanks(k);
        }
      } else if (lineStart) {
        int32_t level = k - pos;
        // Raised before the limit is applied, so a format with a single heading level still gets
        // level 1.
        if (level == 1 && Opt(VRKOptFirstLevelAsSecond)) level = 2;
        if (level > f->headingLevelMax) level = f->headingLevelMax;
        if (level < 1) level = 1;
        t.type = Tok::HeadingMark;
        t.end = k;
        t.n = level;
      }
      return t;
    }
    case '/':
    case '_':
    case '^':
    case ',': {
      if (pre || verbatim || next != ch) return t;
      const int32_t option = ch == '/' ? VRKOptNoItalic : ch == '_' ? VRKOptNoUnderline : VRKOptNoSubSuperscript;
      if (Opt(option)) return t;
      if (ch == '/' && At(pos - 1) == ':' && pos >= 2) {
        // "scheme://x" stays text.
        const int32_t b = At(pos - 2);
        const bool scheme = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                            b == '+' || b == '-' || b == '.';
        const int32_t after = At(pos + 2);
        if (scheme && after >= 0 && !IsBlank(char(after)) && !IsLineEnd(char(after))) return t;
      }
      style(ch == '/' ? kVRKItalic : ch == '_' ? kVRKUnderline : ch == '^' ? kVRKSuperscript : kVRKSubscript, 2);
      return t;
    }
    case '[':
      if (!pre && !verbatim && !Opt(VRKOptNoLink) && next == '[') {
        t.type = Tok::Link;
        t.end = pos + 2;
      }
      return t;
    case ']':
      // Without an open link "]]" is ordinary text; the closing mark of an image is treated the
      // same way.
      if (!pre && !verbatim && !Opt(VRKOptNoLink) && next == ']' && VRKFindStyle(&st, kVRKLink) >= 0) {
        t.type = Tok::LinkEnd;
        t.end = pos + 2;
        t.n = kVRKLink;
      }
      return t;
    case '{':
      if (next == '{' && At(pos + 2) == '{') {
        if (text && !verbatim) {
          style(kVRKVerbatim, 3);
        } else if (lineStart) {
          // Three braces alone on the rest of a line open a preformatted block; with text after
          // them they open verbatim text within the line.
          if (RestBlank(pos + 3)) {
            t.type = Tok::Pre;
            t.end = pos + 3;
          } else {
            style(kVRKVerbatim, 3);
          }
        }
      } else if (next == '{' && !verbatim && !Opt(VRKOptNoImage) && !pre && VRKFindStyle(&st, kVRKImage) < 0) {
        t.type = Tok::Image;
        t.end = pos + 2;
      }
      return t;
    case '}':
      if (next == '}' && !verbatim && !Opt(VRKOptNoImage) && !pre && VRKFindStyle(&st, kVRKImage) >= 0) {
        t.type = Tok::ImageEnd;
        t.end = pos + 2;
        t.n = kVRKImage;
      } else if (next == '}' && At(pos + 2) == '}' && At(pos + 3) != '}') {
        // A fourth brace postpones the end by one: in "{{{a}}}}" the first closing brace is text
        // and the last three end the verbatim part.
        if (text && verbatim) {
          style(kVRKVerbatim, 3);
        } else if (state == kPreStart) {
          t.type = Tok::PreEnd;
          t.end = pos + 3;
        }
      }
      return t;
    case '\\':
      if (next == '\\' && !pre && !verbatim) {
        t.type = Tok::LineBreak;
        t.end = SkipBlanks(pos + 2);
      }
      return t;
    case '|': {
      // Within a line a bar has meaning only inside an open cell, so a paragraph may contain bars.
      if (verbatim || Opt(VRKOptNoTable) || !(lineStart || (state == kText && TableOnTop()))) return t;
      int32_t k = pos + 1;
      const bool head = At(k) == '=';
      if (head) ++k;
      k = SkipBlanks(k);
      t.type = head ? Tok::HeadCell : Tok::Cell;
      t.end = k;
      // A bar before the line end closes the row instead of opening an empty cell.
      if (state == kText && (k >= c.srcLen || IsLineEnd(c.src[k]))) {
        t.type = Tok::RowEnd;
        t.lineEndTaken = k < c.srcLen;
        t.end = k + LineEndLength(k);
      }
      return t;
    }
    case '<': {
      if (next != '<' || pos + 2 >= c.srcLen || verbatim || pre || Opt(VRKOptNoPlugin)) return t;
      const bool triple = At(pos + 2) == '<';
      const int32_t m = triple ? 3 : 2;
      // Only the opening mark is examined here: it must begin the line and have nothing but blanks
      // after it.
      const bool block = lineStart && RestBlank(pos + m);
      t.type = triple ? (block ? Tok::TripleBlockPlugin : Tok::TriplePlugin) : (block ? Tok::BlockPlugin : Tok::Plugin);
      t.end = pos + m;
      return t;
    }
    case '$':
      if (next == '$' && Opt(VRKOptMath) && !verbatim) {
        // The same mark is inline math where text can continue and display math between blocks.
        if (state == kText || state == kHeading || state == kLineStart) {
          t.type = Tok::InlineMath;
          t.end = pos + 2;
        } else if (state == kBetween) {
          t.type = Tok::DisplayMath;
          t.end = pos + 2;
        }
      }
      return t;
    case '~':
      // The escaped character is delivered as Char and so loses its markup meaning. Before a
      // blank, a line end or the end of the source the '~' stands for itself.
      if (!verbatim && !pre && !Opt(VRKOptNoEscape) && next >= 0 && !IsBlank(char(next)) && !IsLineEnd(char(next))) {
        t.at = pos + 1;
        t.end = pos + 2;
      }
      return t;
    default: return t;
  }
}

// ------------------------------------------------------------------------------------------------------------------
// Items, lists and headings

// The item end of the level at `depth` (1-based) for the nesting cases: ddEnd, ulItemEnd or olItemEnd.
int32_t Parser::EndItemTemplate(int32_t depth, bool hook) {
  int32_t& kind = c.listStack[depth - 1];
  const char* templ = nullptr;
  const char* marker = nullptr;
  // Read before the entry is increased below, so the template and the hook get the number of the
  // item that ends while the stack already holds the next one.
  const int32_t item = IsNumbered(kind) ? kind : 0;
  // The definition end also serves a level whose term was open, because Lists turns the term into
  // a definition before it nests a list in it.
  if (IsDefinitionList(kind)) templ = f->ddEnd, marker = ";:";
  else if (kind == kVRKBulleted) templ = f->ulItemEnd, marker = "*";
  else if (IsNumbered(kind)) templ = f->olItemEnd, marker = "#", ++kind;
  else return 0;
  const int32_t savedL = c.level, savedI = c.item;
  c.level = depth;
  c.item = item;
  int32_t rc = Write(templ);
  if (!rc) rc = Wrap();
  if (!rc && hook) rc = Block(depth, item, 0, marker);
  c.level = savedL;
  c.item = savedI;
  return rc;
}

// Closes the top level.
int32_t Parser::CloseLevel() {
  // Needs an open level whose item has already been ended.
  const int32_t depth = c.listDepth;
  const int32_t kind = c.listStack[depth - 1];
  const char* templ;
  if (IsNumbered(kind)) templ = f->olEnd;
  else if (kind == kVRKBulleted) templ = f->ulEnd;
  else if (kind == kVRKIndent) templ = f->indentEnd;
  else if (IsTable(kind)) templ = f->tableEnd;
  else templ = f->dlEnd;
  c.level = depth;
  // The entry was increased when the last item ended, so after three items olEnd sees 4 as i.
  c.item = IsNumbered(kind) ? kind : 0;
  VRK_TRY(Write(templ));
  VRK_TRY(Wrap());
  // Called before the level is removed, so the hook still finds it on the stack.
  VRK_TRY(Container(IsTable(kind) ? 0 : depth, 0, 0, LevelMarker(kind)));
  --c.listDepth;
  return 0;
}

int32_t Parser::EndPar(bool closeAll) {
  // Ends the innermost item, or the paragraph when no list is open. With closeAll it then closes
  // the levels from the inside out. The caller must have flushed the styles, and level and item
  // are put back at the end.
  const int32_t savedL = c.level, savedI = c.item;
  int32_t rc = 0;
  if (c.listDepth == 0) {
    rc = Write(f->parEnd);
    if (!rc) rc = Wrap();
    if (!rc) rc = Block(0, 0, 0, "p");
  } else {
    int32_t& kind = c.listStack[c.listDepth - 1];
    c.level = c.listDepth;
    c.item = IsNumbered(kind) ? kind : 0;
    const char* marker = LevelMarker(kind);
    if (IsTable(kind)) {
      const bool head = kind == kVRKTableHeadCell;
      rc = Write(head ? f->headCellEnd : f->cellEnd);
      if (!rc) rc = Wrap();
      if (!rc) rc = Block(0, 0, 0, head ? "|=" : "|");
      // For a table the row ends together with its last cell; switching cells within a row is left
      // to CellChange.
      if (!rc) rc = Write(f->rowEnd);
      if (!rc) rc = Wrap();
    } else {
      const char* templ;
      if (kind == kVRKBulleted) templ = f->ulItemEnd;
      else if (kind == kVRKDefinitionTerm) templ = f->dtEnd;
      else if (kind == kVRKDefinition) templ = f->ddEnd, marker = ";:";
      else if (kind == kVRKIndent) templ = f->indentParEnd;
      else templ = f->olItemEnd, ++kind;  // the number grows; i keeps the old one
      rc = Write(templ);
      if (!rc) rc = Wrap();
      if (!rc) rc = Block(c.level, c.item, 0, marker);
    }
  }
  while (!rc && closeAll && c.listDepth > 0) {
    rc = CloseLevel();
    // When lists nest in items, the item around the closed list is still open and must end before
    // its own level closes.
    if (!rc && f->nestListsInItems && c.listDepth > 0) rc = EndItemTemplate(c.listDepth, true);
  }
  c.level = savedL;
  c.item = savedI;
  return rc;
}

int32_t Parser::StartHeading(int32_t level, bool fromLineStart) {
  // Sections of the same or a deeper level end before the new one begins. After levels 1, 2 and 3,
  // a level-2 heading closes 3 and then 2 and leaves 1 open.
  if (st.sectionDepth >= level) {
    for (int32_t k = st.sectionDepth; k >= level; --k) {
      // A skipped level has no bit set: after the headings 1, 3 a level-2 heading closes only
      // section 3.
      if (k <= 4 && (st.openSections & (1u << k))) VRK_TRY(Container(k, 0, 0, "="));
    }
  }
  // Keeps the bits below the new level and sets its own. For level 2 the mask is 3, so level 1
  // survives and levels 2 to 4 are cleared before bit 2 is set.
  if (level <= 4) st.openSections = (st.openSections & ((1u << level) - 1)) | (1u << level);
  st.sectionDepth = level;
  int32_t number = 0;
  if (level == 1) {
    ++st.headingCount[0];
    // Level-2 numbers start again under each level-1 heading. The counters run even when the
    // numbers are not shown.
    st.headingCount[1] = 0;
    if (Opt(VRKOptNumberLevel1)) number = st.headingCount[0];
  } else if (level == 2) {
    ++st.headingCount[1];
    if (Opt(VRKOptNumberLevel2)) number = st.headingCount[1];
  }
  c.headingLevel = c.level = level;
  VRK_TRY(Container(level, 0, 1, "="));
  VRK_TRY(Block(level, number, 1, "="));
  c.item = number;
  VRK_TRY(Write(f->headingBegin));
  if (fromLineStart) c.wrapIndent = 0;
  // The level is 0 while the heading's text is written; headingLevel keeps it for EndHeading.
  c.level = 0;
  c.state = kHeading;
  c.srcPos = SkipBlanks(c.srcPos);
  return 0;
}

int32_t Parser::EndHeading() {
  // Styles left open in the heading must close inside it, before its end template.
  VRK_TRY(flushStyleTags(&st));
  const int32_t level = c.headingLevel;
  c.level = level;
  VRK_TRY(Write(f->headingEnd));
  VRK_TRY(Wrap());
  VRK_TRY(Block(level, 0, 0, "="));
  c.headingLevel = c.level = 0;
  return 0;
}

int32_t Parser::Lists(const Token& t, bool between) {
  // The number of levels that must be open afterwards. With `between` the list starts from
  // nothing; otherwise the current item is ended or nested into, and levels are closed or opened
  // to reach n.
  const int32_t n = t.n;
  if (between) {
    // Every level opens; with items nested in items, all but the last get their item begun.
    while (c.listDepth < n) {
      const char m = t.markers[c.listDepth];
      const int32_t depth = c.listDepth;
      const int32_t kind = m == '*' ? kVRKBulleted : m == '#' ? 1 : m == ';' ? kVRKDefinitionTerm : kVRKIndent;
      c.level = depth + 1;
      c.item = IsNumbered(kind) ? 1 : 0;
      const char marker[2] = {m, 0};
      VRK_TRY(Container(depth + 1, 0, 1, marker));
      VRK_TRY(Write(IsNumbered(kind) ? f->olBegin : kind == kVRKBulleted ? f->ulBegin
                    : kind == kVRKIndent ? f->indentBegin : f->dlBegin));
      c.listStack[depth] = kind;
      ++c.listDepth;
      if (f->nestListsInItems && c.listDepth < n) {
        if (IsNumbered(kind)) VRK_TRY(Write(f->olItemBegin));
        else if (kind == kVRKBulleted) VRK_TRY(Write(f->ulItemBegin));
        else if (kind == kVRKDefinitionTerm) VRK_TRY(Write(f->ddBegin));
      }
    }
    c.level = c.item = 0;
  } else {
    VRK_TRY(flushStyleTags(&st));
    const int32_t depth = c.listDepth;
    // A deeper list belongs inside the current item, so that item is not ended first. Indents do
    // not take part in this nesting.
    const bool nest = f->nestListsInItems && depth > 0 && Top() != kVRKIndent && n > depth;
    if (!nest) VRK_TRY(EndPar(false));
    // Going from "*** a" to "* b" closes levels 3 and 2. With nested items each closing is
    // followed by the end of the item that held the list.
    while (c.listDepth > n) {
      VRK_TRY(CloseLevel());
      if (f->nestListsInItems && c.listDepth > 0) VRK_TRY(EndItemTemplate(c.listDepth, true));
    }
    c.level = c.item = 0;
    bool first = true;
    while (c.listDepth < n) {
      const int32_t d = c.listDepth;
      const char m = t.markers[d];
      const int32_t kind = m == '*' ? kVRKBulleted : m == '#' ? 1 : m == ';' ? kVRKDefinitionTerm : kVRKIndent;
      c.level = d + 1;
      const char marker[2] = {m, 0};
      VRK_TRY(Container(d + 1, 0, 1, marker));
      if (f->nestListsInItems && d > 0) {
        int32_t& outer = c.listStack[d - 1];
        // The first new level goes into an item that is already open. A further one has an outer
        // level that was opened just now without an item, so one is begun: this happens for level
        // 3 when "*** b" follows "* a".
        if (!first) {
          c.level = d;
          c.item = IsNumbered(outer) ? outer : 0;
          if (IsNumbered(outer)) VRK_TRY(Write(f->olItemBegin));
          else if (outer == kVRKBulleted) VRK_TRY(Write(f->ulItemBegin));
          else if (IsDefinitionList(outer)) {
            VRK_TRY(Write(f->ddBegin));
            outer = kVRKDefinition;
          }
        }
        // A nested list goes into the definition, not the term, so an open term is ended and its
        // definition begun first.
        if (outer == kVRKDefinitionTerm) {
          c.level = d;
          VRK_TRY(Write(f->dtEnd));
          VRK_TRY(Write(f->ddBegin));
          outer = kVRKDefinition;
        }
      }
      c.level = d + 1;
      VRK_TRY(Write(IsNumbered(kind) ? f->olBegin : kind == kVRKBulleted ? f->ulBegin
                    : kind == kVRKIndent ? f->indentBegin : f->dlBegin));
      c.listStack[d] = kind;
      ++c.listDepth;
      first = false;
    }
  }
  // The item of the top level.
  c.srcPos = SkipBlanks(t.end);
  // Lines broken by word wrapping are indented by the depth of the list.
  c.wrapIndent = f->listIndent * c.listDepth;
  int32_t& top = c.listStack[c.listDepth - 1];
  // A new ';' item starts with a term again, even if the previous one had reached its definition.
  if (top == kVRKDefinition) top = kVRKDefinitionTerm;
  c.level = c.listDepth;
  c.item = IsNumbered(top) ? top : 0;
  VRK_TRY(Block(c.level, c.item, 1, LevelMarker(top)));
  VRK_TRY(Write(IsNumbered(top) ? f->olItemBegin : top == kVRKBulleted ? f->ulItemBegin
                : top == kVRKIndent ? f->indentParBegin : f->dtBegin));
  c.level = c.item = 0;
  c.state = kText;
  return 0;
}

int32_t Parser::DefinitionAtLineStart(const Token& t) {
  // Handles a line that begins with a definition mark inside a definition list: the current term
  // or definition ends, deeper levels close and a definition begins.
  c.srcPos = t.end;
  VRK_TRY(flushStyleTags(&st));
  VRK_TRY(EndPar(false));
  while (c.listDepth > t.n && c.listDepth > 0) {
    VRK_TRY(CloseLevel());
    if (f->nestListsInItems && c.listDepth > 0) VRK_TRY(EndItemTemplate(c.listDepth, true));
  }
  if (c.listDepth == 0) return 0;
  c.level = c.listDepth;
  c.item = 0;
  // The entry still says term when a term has just been ended. If it says definition, this one has
  // no term of its own, and the format may supply an empty one.
  if (Top() != kVRKDefinitionTerm && f->dtEmpty) {
    VRK_TRY(Write(f->dtEmpty));
    VRK_TRY(Wrap());
  }
  c.srcPos = SkipBlanks(t.end);
  c.listStack[c.listDepth - 1] = kVRKDefinition;
  VRK_TRY(Block(c.level, 0, 1, ";:"));
  VRK_TRY(Write(f->ddBegin));
  VRK_TRY(Wrap());
  c.level = 0;
  c.state = kText;
  return 0;
}

int32_t Parser::Table(const Token& t, bool between) {
  const bool head = t.type == Tok::HeadCell;
  c.srcPos = t.end;
  // A bar outside a table opens one and first closes the paragraph or lists before it. Inside a
  // table it ends the previous row and begins the next.
  if (between || !TableOnTop()) {
    if (!between) {
      VRK_TRY(flushStyleTags(&st));
      VRK_TRY(EndPar(true));
    }
    // A table is the only open level, which is why EndPar had to close everything first.
    c.listStack[0] = kVRKTableCell;
    c.listDepth = 1;
    VRK_TRY(Container(0, 0, 1, "|"));
    VRK_TRY(Write(f->tableBegin));
  } else {
    VRK_TRY(flushStyleTags(&st));
    VRK_TRY(EndPar(false));
  }
  c.wrapIndent = f->listIndent * c.listDepth;
  c.listStack[c.listDepth - 1] = head ? kVRKTableHeadCell : kVRKTableCell;
  c.level = c.listDepth - 1;
  VRK_TRY(Write(f->rowBegin));
  VRK_TRY(Block(0, 0, 1, head ? "|=" : "|"));
  VRK_TRY(Write(head ? f->headCellBegin : f->cellBegin));
  if (!between) VRK_TRY(Wrap());
  c.level = 0;
  c.state = kText;
  return 0;
}

int32_t Parser::CellChange(const Token& t) {
  c.srcPos = t.end;
  // Blanks before the bar are layout, so those already written are taken back. This must happen
  // before the styles are flushed, while the blanks are still the last bytes.
  while (c.outLen > 0 && c.out[c.outLen - 1] == ' ') {
    --c.outLen;
    --c.outUTF16Len;
  }
  VRK_TRY(flushStyleTags(&st));
  int32_t& kind = c.listStack[c.listDepth - 1];
  const bool wasHead = kind == kVRKTableHeadCell;
  const bool head = t.type == Tok::HeadCell;
  VRK_TRY(Write(wasHead ? f->headCellEnd : f->cellEnd));
  VRK_TRY(Wrap());
  VRK_TRY(Block(0, 0, 0, wasHead ? "|=" : "|"));
  VRK_TRY(Wrap());
  VRK_TRY(Block(0, 0, 1, head ? "|=" : "|"));
  VRK_TRY(Write(head ? f->headCellBegin : f->cellBegin));
  VRK_TRY(Wrap());
  c.level = 0;
  // Changed last, because the old cell had to be ended as the kind it was begun with.
  kind = head ? kVRKTableHeadCell : kVRKTableCell;
  return 0;
}

int32_t Parser::Plugin(const Token& t) {
  const bool triple = t.type == Tok::TriplePlugin || t.type == Tok::TripleBlockPlugin;
  const bool block = t.type == Tok::BlockPlugin || t.type == Tok::TripleBlockPlugin;
  const int32_t e = findPlugin(c.src, c.srcLen, t.end, triple, f);
  const int32_t flags = e >= 0 ? f->pluginTable[e].flags : 0;
  const bool found = e >= 0;
  switch (c.state) {
    case kText:
      // An entry with flag 4 and without 16 cannot stand inside a block, so the open block is
      // ended before the call.
      if (found && (flags & 4) && !(flags & 16)) {
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        c.state = kBetween;
      }
      break;
    case kLineStart:
      // Flag 16 leaves the surrounding block and the state as they are.
      if (found && (flags & 16)) break;
      if (found && (flags & 4)) {
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        c.state = kBetween;
      } else {
        // Other calls, including ones whose name is not found, continue the block like text and
        // need the separator between the lines.
        VRK_TRY(Write(f->spaceText));
        c.state = kText;
      }
      break;
    case kBetween:
      // Only a plugin that was found opens a paragraph; an unknown name leaves the state between
      // blocks.
      if (found && !(flags & 4) && !(flags & 16)) {
        VRK_TRY(StartParagraph());
        c.state = kText;
      }
      break;
    default: break;
  }
  c.srcPos = t.end;
  // Taken after the surrounding block was ended or begun, so only the plugin's own output is
  // turned back into source, not the templates written above.
  const int32_t before = c.outLen, column = c.column;
  bool reparse = false;
  VRK_TRY(addPlugin(&st, block, triple, &reparse));
  if (reparse) VRK_TRY(swapBuffers(&st, before, column));
  return 0;
}

// Text that begins a line in state 3 continues the block, or starts a paragraph when every line is one or a
// table is open (a table ends at a line without a bar).
int32_t Parser::LineStartText() {
  if (Opt(VRKOptLineIsParagraph) || TableOnTop()) {
    VRK_TRY(flushStyleTags(&st));
    VRK_TRY(EndPar(true));
    VRK_TRY(StartParagraph());
    c.wrapIndent = 0;
    return 0;
  }
  // The line end wrote nothing, so the joining space is written here: "a" and "b" on two lines are
  // separated by one spaceText.
  return Write(f->spaceText);
}

// ------------------------------------------------------------------------------------------------------------------
// The actions of each state

int32_t Parser::ActPre(const Token& t) {
  if (c.state == kPreStart) {
    if (t.type == Tok::PreEnd) {
      c.srcPos = t.end;
      VRK_TRY(Write(f->preEnd));
      VRK_TRY(Block(0, 0, 0, "{{{"));
      c.state = kBetween;
      return 0;
    }
    VRK_TRY(Write(f->preLineBegin));
    // The token that begins the line is not used up; the code below handles it as the first
    // content of the line.
    c.state = kPreLine;
    if (t.type == Tok::Blank) {
      // " }}}" (any number of further spaces) writes the braces as text, one blank less.
      int32_t k = t.end;
      while (At(k) == ' ') ++k;
      if (At(k) == '}' && At(k + 1) == '}' && At(k + 2) == '}') {
        // Only one blank is dropped. The state is already kPreLine, where "}}}" does not end the
        // block, so the braces come out as text.
        c.srcPos = t.end;
        return 0;
      }
    }
  }
  const VRKEncodeCharFn enc = f->encodePreCharFun;
  auto space = [&]() -> int32_t {
    if (enc) {
      // The encoder gets a source of its own with a single blank, so its index does not disturb
      // the source position.
      int32_t index = 0;
      return enc(" ", 1, &index, &c, f->encodePreCharData) ? 1 : 0;
    }
    return PutByte(' ');
  };
  switch (t.type) {
    case Tok::LineEnd:
      c.srcPos = t.end;
      VRK_TRY(Write(f->preLineEnd));
      c.state = kPreStart;
      return 0;
    case Tok::Blank:
      c.srcPos = t.end;
      return space();
    case Tok::Tab:
      c.srcPos = t.end;
      do {
        const int32_t column = c.column;
        VRK_TRY(space());
        // An encoder may write several bytes for a blank, so the column is set by hand to advance
        // by one. From column 5 a tab writes three blanks and stops at 8; from column 4 it writes
        // four.
        c.column = column + 1;
      } while (c.column % 4 != 0);
      return 0;
    default:
      if (enc) {
        int32_t index = t.at;
        VRK_TRY(enc(c.src, c.srcLen, &index, &c, f->encodePreCharData) ? 1 : 0);
        // No wrap check follows here, as lines of a preformatted block must keep their length.
        c.srcPos = index > t.end ? index : t.end;
        return 0;
      }
      c.srcPos = t.end;
      return PutByte(c.src[t.at]);
  }
}

int32_t Parser::Act(const Token& t) {
  const int32_t state = c.state;
  if (state == kPreLine || state == kPreStart) return ActPre(t);
  // Plugin calls go first because Plugin deals with the state itself.
  switch (t.type) {
    case Tok::Plugin:
    case Tok::BlockPlugin:
    case Tok::TriplePlugin:
    case Tok::TripleBlockPlugin: return Plugin(t);
    default: break;
  }
  if (state == kText || state == kHeading) {
    switch (t.type) {
      case Tok::Char: return WriteChar(t, true);
      case Tok::Blank:
      case Tok::Tab: {
        if (state == kHeading) {
          c.srcPos = t.end;
          if (c.srcPos >= c.srcLen || IsLineEnd(c.src[c.srcPos])) return 0;
          VRK_TRY(Write(f->spaceText));
          return Wrap();
        }
        // A run of blanks becomes a single space, and one at the end of a line becomes nothing
        // because the next line brings its own separator.
        c.srcPos = SkipBlanks(t.end);
        if (c.srcPos >= c.srcLen || IsLineEnd(c.src[c.srcPos])) return 0;
        VRK_TRY(Write(f->spaceText));
        return Wrap();
      }
      case Tok::LineEnd:
      case Tok::HeadingMark:
        c.srcPos = t.end;
        if (state == kHeading) {
          VRK_TRY(EndHeading());
          c.state = kBetween;
        } else {
          // The block stays open; the first token of the next line decides whether it continues or
          // ends.
          c.state = kLineStart;
        }
        return 0;
      case Tok::LineBreak:
        c.srcPos = t.end;
        VRK_TRY(Write(f->lineBreak));
        return Wrap();
      case Tok::DefinitionMark: {
        c.srcPos = t.end;
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(false));
        // Changed only after EndPar, which must still see the term to write its end template.
        c.listStack[c.listDepth - 1] = kVRKDefinition;
        c.level = c.listDepth;
        VRK_TRY(Block(c.level, c.item, 1, ";:"));
        VRK_TRY(Write(f->ddBegin));
        VRK_TRY(Wrap());
        c.level = 0;
        return 0;
      }
      case Tok::Cell:
      case Tok::HeadCell: return CellChange(t);
      case Tok::RowEnd:
        c.srcPos = t.end;
        // The last cell stays open here. The next row, a line of other text or the end of the
        // source ends it.
        if (t.lineEndTaken) c.state = kLineStart;
        return 0;
      case Tok::Style:
      case Tok::LinkEnd:
      case Tok::ImageEnd: c.srcPos = t.end; return processStyleTag(&st, t.n);
      case Tok::Link:
      case Tok::Image: c.srcPos = t.end; return addLinkBegin(&st, t.type == Tok::Image);
      case Tok::InlineMath: c.srcPos = t.end; return addMath(&st, false);
      default: return WriteChar(t, true);  // cannot occur inside text
    }
  }
  if (state == kLineStart) {
    switch (t.type) {
      case Tok::Blank:
      // The state does not change, so markers after an indent are still recognised as standing at
      // the line start.
      case Tok::Tab: c.srcPos = t.end; return 0;
      case Tok::LineEnd:
        c.srcPos = t.end;
        // An empty line ends the paragraph, or the item with its whole list.
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        c.wrapIndent = f->listIndent * c.listDepth;
        c.state = kBetween;
        return 0;
      case Tok::Char:
        VRK_TRY(LineStartText());
        VRK_TRY(Wrap());
        c.state = kText;
        return WriteChar(t, false);
      case Tok::HeadingMark:
        c.srcPos = t.end;
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        return StartHeading(t.n, true);
      case Tok::LineBreak:
        c.srcPos = t.end;
        VRK_TRY(Write(f->lineBreak));
        return Wrap();
      case Tok::ListMarkers:
      case Tok::DefinitionMark:
        if (TableOnTop()) {
          VRK_TRY(flushStyleTags(&st));
          VRK_TRY(EndPar(true));
          // The table is closed by now and nothing is open, so the list starts as it would between
          // blocks.
          return Lists(t, true);
        }
        return t.type == Tok::ListMarkers ? Lists(t, false) : DefinitionAtLineStart(t);
      case Tok::Cell:
      case Tok::HeadCell: return Table(t, false);
      case Tok::Rule:
        c.srcPos = t.end;
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        VRK_TRY(Block(0, 0, 1, "----"));
        VRK_TRY(Write(f->horRule));
        c.wrapIndent = 0;
        VRK_TRY(Wrap());
        VRK_TRY(Block(0, 0, 0, "----"));
        c.state = kBetween;
        return 0;
      case Tok::Pre:
        VRK_TRY(flushStyleTags(&st));
        VRK_TRY(EndPar(true));
        VRK_TRY(Block(0, 0, 1, "{{{"));
        VRK_TRY(Write(f->preBegin));
        c.wrapIndent = 0;
        VRK_TRY(Wrap());
        c.state = kPreStart;
        c.srcPos = t.end;
        goto skipPreLineEnd;
      case Tok::Style:
      case Tok::LinkEnd:
      case Tok::ImageEnd:
        c.srcPos = t.end;
        VRK_TRY(LineStartText());
        VRK_TRY(Wrap());
        c.state = kText;
        return processStyleTag(&st, t.n);
      case Tok::Link:
      case Tok::Image:
        c.srcPos = t.end;
        VRK_TRY(LineStartText());
        c.state = kText;
        return addLinkBegin(&st, t.type == Tok::Image);
      case Tok::InlineMath:
        c.srcPos = t.end;
        VRK_TRY(LineStartText());
        c.state = kText;
        return addMath(&st, false);
      default:
        VRK_TRY(LineStartText());
        c.state = kText;
        return WriteChar(t, true);
    }
  }
  // Between blocks.
  switch (t.type) {
    case Tok::Blank:
    case Tok::Tab:
    case Tok::LineEnd: c.srcPos = t.end; return 0;
    case Tok::HeadingMark: c.srcPos = t.end; return StartHeading(t.n, false);
    case Tok::LineBreak:
      c.srcPos = t.end;
      // A line break cannot stand between blocks, so it opens a paragraph first.
      VRK_TRY(StartParagraph());
      c.state = kText;
      return Write(f->lineBreak);
    case Tok::ListMarkers:
    case Tok::DefinitionMark: return Lists(t, true);
    case Tok::Cell:
    case Tok::HeadCell: return Table(t, true);
    case Tok::Rule:
      c.srcPos = t.end;
      VRK_TRY(Block(0, 0, 1, "----"));
      VRK_TRY(Write(f->horRule));
      return Block(0, 0, 0, "----");
    case Tok::Pre:
      c.srcPos = t.end;
      VRK_TRY(Block(0, 0, 1, "{{{"));
      VRK_TRY(Write(f->preBegin));
      c.state = kPreStart;
      goto skipPreLineEnd;
    case Tok::Style:
    case Tok::LinkEnd:
    case Tok::ImageEnd:
      c.srcPos = t.end;
      VRK_TRY(StartParagraph());
      c.state = kText;
      return processStyleTag(&st, t.n);
    case Tok::Link:
    case Tok::Image:
      c.srcPos = t.end;
      VRK_TRY(StartParagraph());
      c.state = kText;
      return addLinkBegin(&st, t.type == Tok::Image);
    case Tok::DisplayMath:
      c.srcPos = t.end;
      VRK_TRY(Block(0, 0, 1, "$$"));
      // The state remains between blocks, so display math does not open a paragraph.
      VRK_TRY(addMath(&st, true));
      return Block(0, 0, 0, "$$");
    default:
      VRK_TRY(StartParagraph());
      c.state = kText;
      return WriteChar(t, true);
  }
skipPreLineEnd:
  // The rest of the opening line (blanks only) is not part of the block.
  c.srcPos = SkipBlanks(c.srcPos);
  // Takes one line end, be it CR, LF or CR LF. An empty line after it remains as the first line of
  // the block.
  if (At(c.srcPos) == '\r') ++c.srcPos;
  if (At(c.srcPos) == '\n') ++c.srcPos;
  return 0;
}

int32_t Parser::End() {
  // The source may end with blocks still open, and each state leaves something different to close.
  // A preformatted block without "}}}" is closed as if the mark had been there.
  switch (c.state) {
    case kText:
    case kLineStart:
      VRK_TRY(flushStyleTags(&st));
      VRK_TRY(EndPar(true));
      break;
    case kPreLine:
      VRK_TRY(Write(f->preLineEnd));
      [[fallthrough]];
    case kPreStart:
      VRK_TRY(Write(f->preEnd));
      VRK_TRY(Block(0, 0, 0, "{{{"));
      break;
    case kHeading: VRK_TRY(EndHeading()); break;
    default: break;
  }
  // Sections close from the deepest to the outermost; only levels 1 to 4 have a bit.
  for (int32_t k = st.sectionDepth > 4 ? 4 : st.sectionDepth; k >= 1; --k) {
    if (st.openSections & (1u << k)) VRK_TRY(Container(k, 0, 0, "="));
  }
  if (!Opt(VRKOptNoDocFrame)) VRK_TRY(Write(f->docEnd));
  // Room for the terminating zero, which outLen does not count.
  if (c.outLen + 1 >= c.outSize) return 1;
  c.out[c.outLen] = 0;
  return 0;
}

int32_t Parser::Run() {
  while (c.srcPos < c.srcLen && !st.stopRequested) {
    // Stops early with the code for a full area when fewer than three bytes remain, in addition to
    // the checks made at each write.
    if (c.outLen + 2 >= c.outSize) return 1;
    // Preformatted text is not rewritten, and rewriteEnd holds the rewriters back until the
    // position has reached it.
    if (f->sourceRewriters && !Opt(VRKOptNoPlugin) && c.state != kPreLine && c.state != kPreStart &&
        c.srcPos >= st.rewriteEnd) {
      VRK_TRY(VRKRewriteSource(&st));
      // A rewrite may leave nothing to read, and Recognise needs a character.
      if (c.srcPos >= c.srcLen) break;
    }
    const Token t = Recognise();
    VRK_TRY(Act(t));
  }
  // A stop request during the end processing changes nothing.
  return End();
}

}  // namespace

int32_t VRKProcess(const char* src, int32_t srcLen, char* buffer, int32_t bufSize, int32_t options, const char* eol,
                   const VRKOutputFormat* format, int32_t fontSize, char** output, int32_t* outLen,
                   int32_t* outUTF16Len) {
  // A null source is accepted only with length 0. Code 1 stands for bad arguments as well as for a
  // full area; other non-zero codes come from hooks and plugins.
  if (!buffer || bufSize < 0 || srcLen < 0 || (!src && srcLen > 0)) return 1;
  const VRKOutputFormat* f = format ? format : &VRKOutputFormatText;
  // Source and output may exchange places, so each has to fit in one half: a buffer of 1000 bytes
  // takes at most 500 bytes of source.
  const int32_t half = bufSize / 2;
  if (half < srcLen) return 1;
  // The source may already lie somewhere in the buffer, so the copy must allow overlap.
  if (srcLen > 0 && src != buffer) std::memmove(buffer, src, size_t(srcLen));
  Parser p;
  p.f = f;
  VRKParseState& st = p.st;
  st = VRKParseState{};
  st.format = f;
  st.srcArea = buffer;
  VRKContext& c = st.ctx;
  c.out = buffer + half;
  c.outSize = half;
  c.src = buffer;
  c.srcLen = srcLen;
  c.lineNum = 1;
  // Must be set explicitly, since the zeroed state would be kText and the end would close a
  // paragraph that was never begun.
  c.state = kBetween;
  c.format = f;
  // Only the pointer is kept, so the caller's string must last until the conversion is over.
  c.eol = eol && eol[0] ? eol : "\n";
  c.templateChar = f->templateChar;
  c.options = options;
  c.fontSize = fontSize < 1 ? f->defaultFontSize : fontSize;
  c.headingIds = (options & VRKOptHeadingIds) ? 1 : 0;
  // Written once the context is filled in, because the template may use variables such as the font
  // size.
  if (!(options & VRKOptNoDocFrame) && p.Write(f->docBegin)) return 1;
  if (const int32_t rc = p.Run()) return rc;
  // Read from the context after the run, since re-parsing may have moved the output to the other
  // half. The result stays in the caller's buffer.
  if (output) *output = c.out;
  if (outLen) *outLen = c.outLen;
  if (outUTF16Len) *outUTF16Len = c.outUTF16Len;
  return 0;
}
