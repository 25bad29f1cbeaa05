// The MathML writer of the TeX converter: a table of template rows, one per record form, expanded with the
// record's text, font and colour into 32-bit output units.
#include "markup/tex_mathml.h"

namespace {

// Turns the events of a parse tree into MathML by table lookup. For each event STPWriteMathML
// finds the first row that fits the record's kind and code point, and the phase picks which of the
// row's templates is expanded. printString8Subst copies that template, filling in attributes and
// escaped text, and hands other letters to the row's routine, here substEnv for environments. All
// of them append through the same destination, room and written count, so output stays in event
// order. No state is kept between calls, so a record must arrive with the same kind and code
// points at each phase to get matching opening and closing tags.
constexpr int32_t kAnyKind = -1;

// One output form of a record. The templates follow the event phases: open at phase 0, separator
// before each child but the first, rowOpen and rowClose around each child, close at phase 3. A
// null template writes nothing.
struct TemplateRow {
  int32_t kind;    // a record kind, or kAnyKind
  uint32_t value;  // the record's only code point, or 0 for any record of the kind
  const char16_t* open;
  const char16_t* close;
  // Expanded for the \atop row alone; STPWriteMathML ignores these two fields in any other row.
  const char16_t* rowOpen;
  const char16_t* rowClose;
  const char16_t* separator;
  // Handles template letters other than c and f. With a null routine such a letter is dropped
  // together with its percent sign.
  STPSubstFn subst;
};

// Makes two rows for one space code. As an operand the space is written once, ahead of any
// children; as a space between, it is the separator, so three children get two spaces and a single
// child gets none. The width must be a u"" literal, since it is joined to its neighbours at
// compile time.
#define SPACE_ROWS(code, width)                                                                      \
  {STP_KIND_SPACE_OPERAND, code, u"<mrow><mspace width=\"" width u"\"/>", u"</mrow>", nullptr, nullptr, \
   nullptr, nullptr},                                                                                \
      {STP_KIND_SPACE_BETWEEN, code, u"<mrow>", u"</mrow>", nullptr, nullptr,                        \
       u"<mspace width=\"" width u"\"/>", nullptr}
// The entity is given as a bare name; the macro adds the ampersand and the semicolon. There is no
// catch-all row for this kind, so an operator not listed below ends in error 33.
#define LARGE_OP(code, entity) \
  {STP_KIND_LARGE_OP, code, u"<mrow%c><mo>&" entity u";</mo>", u"</mrow>", nullptr, nullptr, nullptr, nullptr}
#define ANY(code, open, close) {kAnyKind, code, open, close, nullptr, nullptr, nullptr, nullptr}
// The mark belongs to the closing template because mover expects its base first and the script
// second; the base is the child written in between.
#define ACCENT(code, mark) ANY(code, u"<mover%c>", mark u"</mover>")

// Order matters, as the search stops at the first fit. A row with a code point must stand before
// the zero row of its kind: a prefix '|' finds its non-stretchy form only because that row
// precedes the general prefix row. Rows for any kind are reached only by kinds that have no zero
// row above them.
constexpr TemplateRow opDict[] = {
    {STP_KIND_IDENTIFIER, 0x2032, u"<mo%c>&prime;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_IDENTIFIER, 0x2033, u"<mo%c>&Prime;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_IDENTIFIER, 0x2034, u"<mo%c>&tprime;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_IDENTIFIER, 0x2057, u"<mo%c>&qprime;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_IDENTIFIER, 0, u"<mi%f%c>$</mi>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_NUMBER, 0, u"<mn%f%c>$</mn>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_STRUCTURE, STP_CODE_NONE, u"<none/>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_TEXT, 0, u"<mtext%f%c>$</mtext>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_PREFIX, '|', u"<mrow%c><mo stretchy=\"false\">$</mo>", u"</mrow>", nullptr, nullptr, nullptr,
     nullptr},
    {STP_KIND_PREFIX, 0, u"<mrow%c><mo>$</mo>", u"</mrow>", nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_INFIX, STP_CODE_INVISIBLE_TIMES, u"<mrow%c>", u"</mrow>", nullptr, nullptr, u"<mo>&it;</mo>",
     nullptr},
    {STP_KIND_INFIX, STP_CODE_APPLY, u"<mrow%c>", u"</mrow>", nullptr, nullptr, u"<mo>&af;</mo>", nullptr},
    {STP_KIND_INFIX, STP_CODE_OVER, u"<mfrac%c>", u"</mfrac>", nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_INFIX, STP_CODE_ATOP, u"<mtable%c>", u"</mtable>", u"<mtr><mtd>", u"</mtd></mtr>", nullptr, nullptr},
    {STP_KIND_INFIX, '|', u"<mrow%c>", u"</mrow>", nullptr, nullptr, u"<mo stretchy=\"false\">|</mo>", nullptr},
    {STP_KIND_INFIX, 0, u"<mrow%c>", u"</mrow>", nullptr, nullptr, u"<mo>$</mo>", nullptr},
    {STP_KIND_RELATION, 0, u"<mrow%c>", u"</mrow>", nullptr, nullptr, u"<mo>$</mo>", nullptr},
    {STP_KIND_FUNCTION, 0, u"<mrow%c><mi>$</mi><mo>&af;</mo>", u"</mrow>", nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_FUNCTION_BASE, 0, u"<mi%c>$</mi>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_PAREN_GROUP, 0, u"<mrow%c>", u"</mrow>", nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_PAREN, 0, u"<mo stretchy=\"false\"%c>$</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_LEFT_GROUP, 0, u"<mrow%c>", u"</mrow>", nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_DELIMITER, '<', u"<mo%c>&lang;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_DELIMITER, '>', u"<mo%c>&rang;</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_DELIMITER, '/', u"<mo%c stretchy=\"true\">/</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_DELIMITER, '\\', u"<mo stretchy=\"true\"%c>\\</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {STP_KIND_DELIMITER, 0, u"<mo%c>$</mo>", nullptr, nullptr, nullptr, nullptr, nullptr},
    LARGE_OP(0x220F, u"prod"),
    LARGE_OP(0x2210, u"coprod"),
    LARGE_OP(0x2211, u"sum"),
    LARGE_OP(0x222B, u"int"),
    LARGE_OP(0x222C, u"Int"),
    LARGE_OP(0x222D, u"iiint"),
    LARGE_OP(0x2A0C, u"iiiint"),
    LARGE_OP(0x222E, u"oint"),
    LARGE_OP(0x222F, u"Conint"),
    LARGE_OP(0x22C0, u"bigwedge"),
    LARGE_OP(0x22C1, u"bigvee"),
    LARGE_OP(0x22C2, u"bigcap"),
    LARGE_OP(0x22C3, u"bigcup"),
    LARGE_OP(0x2A00, u"bigodot"),
    LARGE_OP(0x2A01, u"bigoplus"),
    LARGE_OP(0x2A02, u"bigotimes"),
    LARGE_OP(0x2A04, u"biguplus"),
    LARGE_OP(0x2A06, u"bigsqcup"),
    SPACE_ROWS(0xE062, u"0.17em"),
    SPACE_ROWS(0xE063, u"-0.17em"),
    SPACE_ROWS(0xE064, u"0.22em"),
    SPACE_ROWS(0xE065, u"0.28em"),
    SPACE_ROWS(0xE066, u"1em"),
    SPACE_ROWS(0xE067, u"2em"),
    SPACE_ROWS(0xE068, u"0.22em"),
    ACCENT(0xE041, u"<mo>\u00B4</mo>"),
    ACCENT(0xE042, u"<mo stretchy=\"false\">&OverBar;</mo>"),
    ACCENT(0xE043, u"<mo>&breve;</mo>"),
    ACCENT(0xE044, u"<mo stretchy=\"false\">&caron;</mo>"),
    ACCENT(0xE045, u"<mo>&TripleDot;</mo>"),
    ACCENT(0xE046, u"<mo>&DoubleDot;</mo>"),
    ACCENT(0xE047, u"<mo>&dot;</mo>"),
    ACCENT(0xE048, u"<mo>`</mo>"),
    ACCENT(0xE049, u"<mo stretchy=\"false\">^</mo>"),
    ACCENT(0xE04A, u"<mo>&OverBar;</mo>"),
    ACCENT(0xE04D, u"<mo stretchy=\"false\">~</mo>"),
    ANY(0xE04E, u"<munder%c>", u"<mo>&UnderBar;</mo></munder>"),
    ACCENT(0xE04F, u"<mo>&RightArrow;</mo>"),
    ACCENT(0xE050, u"<mo>^</mo>"),
    ACCENT(0xE051, u"<mo>~</mo>"),
    ANY(STP_CODE_SQRT, u"<msqrt%c>", u"</msqrt>"),
    ANY(STP_CODE_ROOT, u"<mroot%c>", u"</mroot>"),
    ANY(STP_CODE_SUP, u"<msup%c>", u"</msup>"),
    ANY(STP_CODE_SUB, u"<msub%c>", u"</msub>"),
    ANY(STP_CODE_SUBSUP, u"<msubsup%c>", u"</msubsup>"),
    ANY(STP_CODE_OVER_SCRIPT, u"<mover%c>", u"</mover>"),
    ANY(STP_CODE_UNDER_SCRIPT, u"<munder%c>", u"</munder>"),
    ANY(STP_CODE_UNDEROVER, u"<munderover%c>", u"</munderover>"),
    ANY(STP_CODE_PHANTOM, u"<mphantom%c>", u"</mphantom>"),
    ANY(STP_CODE_MATRIX, u"<mtable%c>", u"</mtable>"),
    ANY(STP_CODE_ROW, u"<mtr%c>", u"</mtr>"),
    ANY(STP_CODE_CELL, u"<mtd%c>", u"</mtd>"),
    ANY(STP_CODE_PMATRIX, u"<mfenced%c><mtable>", u"</mtable></mfenced>"),
    ANY(STP_CODE_BMATRIX, u"<mfenced open=\"[\" close=\"]\"%c><mtable>", u"</mtable></mfenced>"),
    ANY(STP_CODE_BBMATRIX, u"<mfenced open=\"{\" close=\"}\"%c><mtable>", u"</mtable></mfenced>"),
    ANY(STP_CODE_VMATRIX, u"<mfenced open=\"|\" close=\"|\"%c><mtable>", u"</mtable></mfenced>"),
    ANY(STP_CODE_VVMATRIX, u"<mfenced open=\"&Vert;\" close=\"&Vert;\"%c><mtable>", u"</mtable></mfenced>"),
    {STP_KIND_ENVIRONMENT, 0, u"%B", u"%E", nullptr, nullptr, nullptr, substEnv},
};
static_assert(sizeof(opDict) / sizeof(opDict[0]) == 92);
// Counted from 0, and it has to move along when a row is inserted or removed above \atop. The
// assertion before it checks the number of rows, not their order.
constexpr int32_t kAtopRow = 13;  // index of the \atop row

#undef SPACE_ROWS
#undef LARGE_OP
#undef ANY
#undef ACCENT

// The whole word is compared, alpha included, so a name is used only for an opaque colour.
struct NamedColour {
  uint32_t word;  // 0xRRGGBBAA
  const char16_t* name;
};
constexpr NamedColour kColourNames[] = {
    {0x000000FF, u"black"}, {0xC0C0C0FF, u"silver"}, {0x808080FF, u"gray"},   {0xFFFFFFFF, u"white"},
    {0x800000FF, u"maroon"}, {0xFF0000FF, u"red"},    {0x800080FF, u"purple"}, {0xFF00FFFF, u"fuchsia"},
    {0x008000FF, u"green"}, {0x00FF00FF, u"lime"},   {0x808000FF, u"olive"},  {0xFFFF00FF, u"yellow"},
    {0x000080FF, u"navy"},  {0x0000FFFF, u"blue"},   {0x008080FF, u"teal"},   {0x00FFFFFF, u"aqua"},
};

// Appends output units, checking the room before each one.
struct Out {
  uint32_t* destination;
  int32_t room;
  // Points at the caller's count rather than a copy, so units appended by a nested Out over the
  // same count, as in substEnv, are seen here at once.
  int32_t* written;

  bool Put(uint32_t unit) {
    if (*written >= room) return false;
    destination[(*written)++] = unit;
    return true;
  }
  // Stops at the first unit that does not fit. The units before it stay written and counted, so a
  // failed call leaves a partial text behind.
  bool Put(const char16_t* text) {
    for (; *text; ++text) {
      if (!Put(uint32_t(*text))) return false;
    }
    return true;
  }
};

// Writes a colour name if the table has one, else a hex form of red, green and blue; the alpha
// byte is not written.
bool PutColour(Out& out, uint32_t colour) {
  for (const NamedColour& c : kColourNames) {
    if (c.word == colour) return out.Put(c.name);
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  const uint32_t rgb[3] = {colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF};
  // A byte with two equal hex digits is a multiple of 17, so one digit can stand for it.
  // 0x336699FF gives 51, 102 and 153, all multiples, and becomes #369; 0x336698FF has 152 as its
  // last byte and becomes #336698.
  const bool shortForm = rgb[0] % 17 == 0 && rgb[1] % 17 == 0 && rgb[2] % 17 == 0;
  if (!out.Put(u'#')) return false;
  for (uint32_t v : rgb) {
    if (!shortForm && !out.Put(kHex[v >> 4])) return false;
    if (!out.Put(kHex[v & 15])) return false;
  }
  return true;
}

// The record's text with the markup characters escaped. Code points beyond the 16-bit range stay single units;
// surrogate values and the non-characters ending in FFFE or FFFF are dropped.
bool PutText(Out& out, const uint32_t* codePoints, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = codePoints[i];
    bool ok = true;
    if (c == '<') {
      ok = out.Put(u"&lt;");
    } else if (c == '>') {
      ok = out.Put(u"&gt;");
    } else if (c == '"') {
      ok = out.Put(u"&quot;");
    } else if (c == '&') {
      ok = out.Put(u"&amp;");
    } else if ((c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE) {
      // The mask ignores the higher bits, so 0x1FFFE and 0x1FFFF are dropped just like 0xFFFE and
      // 0xFFFF. A dropped unit is no error; the rest of the text is still written.
      continue;
    } else {
      ok = out.Put(c);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Literal template characters are copied without escaping, which lets the rows contain tags and
// entities; only the record's text put in for "$" is escaped. A percent sign at the very end of a
// template is copied as it stands.
int32_t printString8Subst(const char16_t* templ, const uint32_t* codePoints, int32_t n, int32_t font,
                          bool sameColour, uint32_t colour, STPSubstFn routine, uint32_t* destination,
                          int32_t room, int32_t* written) {
  Out out{destination, room, written};
  for (const char16_t* t = templ; *t; ++t) {
    bool ok = true;
    if (*t == u'$') {
      ok = PutText(out, codePoints, n);
    } else if (*t == u'%' && t[1] != 0) {
      ++t;
      if (*t == u'c') {
        // The attribute brings its own leading space, so the tag stays well formed whether or not
        // it is written.
        if (!sameColour) ok = out.Put(u" mathcolor=\"") && PutColour(out, colour) && out.Put(u'"');
      } else if (*t == u'f') {
        static constexpr const char16_t* kVariants[] = {nullptr, u"normal", u"bold", u"italic"};
        if (font >= 1 && font <= 3) ok = out.Put(u" mathvariant=\"") && out.Put(kVariants[font]) && out.Put(u'"');
      } else if (routine) {
        // The routine appends directly behind what has been expanded so far, and its error code is
        // passed on unchanged.
        const int32_t rc = routine(*t, codePoints, n, font, sameColour, colour, destination, room, written);
        if (rc != 0) return rc;
      }
    } else {
      ok = out.Put(uint32_t(*t));
    }
    if (!ok) return 32;
  }
  return 0;
}

// Expects three words for an environment: a zero, then a mask of left-aligned columns and a mask
// of right-aligned ones, with bit 0 for the first column.
int32_t substEnv(char16_t letter, const uint32_t* codePoints, int32_t n, int32_t, bool, uint32_t,
                 uint32_t* destination, int32_t room, int32_t* written) {
  // The test comes before the letter is looked at, so the opening and closing tags are either both
  // written or both left out.
  if (n < 3 || codePoints[0] != 0) return 0;
  Out out{destination, room, written};
  if (letter == u'E') return out.Put(u"</mtable>") ? 0 : 32;
  if (letter != u'B') return 0;
  const uint32_t left = codePoints[1], right = codePoints[2];
  // Without this case the loop below would end at once and leave an empty columnalign attribute.
  if (left == 0 && right == 0) return out.Put(u"<mtable>") ? 0 : 32;
  if (!out.Put(u"<mtable columnalign=\"")) return 32;
  // Runs up to the highest bit set in either mask. With left = 1 and right = 4 it writes "left
  // center right": bit 1 is in neither mask, but bit 2 is still to come. The limit of 32 keeps the
  // shift within the width of the word.
  for (uint32_t i = 0; i < 32 && ((left | right) >> i) != 0; ++i) {
    if (i > 0 && !out.Put(u' ')) return 32;
    // Left wins if a column is set in both masks.
    const char16_t* word = (left >> i) & 1 ? u"left" : (right >> i) & 1 ? u"right" : u"center";
    if (!out.Put(word)) return 32;
  }
  return out.Put(u"\">") ? 0 : 32;
}

// The row is looked up anew for each event, before the phase is examined, so a record without a
// form gives 33 in any phase. An infix '+' with two children yields the mrow tag at phase 0,
// nothing before child 0, the operator before child 1, and the closing tag at phase 3.
int32_t STPWriteMathML(int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex,
                       const uint32_t* codePoints, int32_t n, int32_t font, bool sameColour, uint32_t colour,
                       uint32_t* destination, int32_t room, int32_t* written, void*) {
  int32_t found = -1;
  for (int32_t r = 0; r < int32_t(sizeof(opDict) / sizeof(opDict[0])); ++r) {
    const TemplateRow& row = opDict[r];
    if (row.kind != kind && row.kind != kAnyKind) continue;
    // The code point is read only when there is exactly one, so an empty record is never indexed;
    // it and longer records can match only a zero row.
    if (row.value == 0 || (n == 1 && row.value == codePoints[0])) {
      found = r;
      break;
    }
  }
  if (found < 0) return 33;
  const TemplateRow& row = opDict[found];
  auto expand = [&](const char16_t* templ) {
    return templ ? printString8Subst(templ, codePoints, n, font, sameColour, colour, row.subst, destination, room,
                                     written)
                 : 0;
  };
  int32_t rc = 0;
  switch (phase) {
    case 0:
      return expand(row.open);
    case 1:
      // The separator goes before the row opening, so it would fall between two children's
      // wrappers and not inside one.
      if (childIndex > 0) rc = expand(row.separator);
      if (rc == 0 && found == kAtopRow) rc = expand(row.rowOpen);
      return rc;
    case 2:
      return found == kAtopRow ? expand(row.rowClose) : 0;
    case 3:
      // An infix operator with a single operand shows the operator after it.
      if ((kind == STP_KIND_INFIX || kind == STP_KIND_RELATION) && childCount == 1) rc = expand(row.separator);
      // The closing tag is skipped if the operator before it found no room.
      return rc == 0 ? expand(row.close) : rc;
    default:
      // Covers phase 5: an empty argument slot adds no output.
      return 0;
  }
}
