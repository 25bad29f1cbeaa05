/*
 * Turns style strings and colour texts into style records and colour words, and holds the constant
 * default table and dictionaries used with them. A style string is read in one left-to-right scan:
 * characters become tokens, one or two tokens form an element, and the element asked for is laid
 * over a record that already holds the defaults. TVDecodeStyle runs that scan twice, first to
 * count the elements and then to decode the one its index wraps to. The range check on a whole
 * style table stands apart from the parsing and reports a bad number by its table key. Nothing
 * here changes shared state; results go to the caller's pointers.
 */
#include "figures/tv_styles.h"

#include <cmath>

void TVInitStyle(TVStyle_struct* record) {
  *record = TVStyle_struct{};
  record->lineStyle = '_';
  record->flags = TV_STYLE_DEFAULT_COLOR;
  record->lineColor = kTVColorBlack;
  record->fillColor = kTVColorBlack;
  record->markerColor = kTVColorBlack;
  record->markerFillColor = kTVColorWhite;
}

namespace {

constexpr uint32_t kGreyEE = 0xFFEEEEEEu;
constexpr uint32_t kGreyC0 = 0xFFC0C0C0u;

// Arguments follow the field order of TVStyle_struct; line width, marker size, marker and padding
// are 0.
constexpr TVStyle_struct Row(char lineStyle, uint8_t flags, uint8_t joinCap, uint32_t line, uint32_t fill,
                             uint32_t marker, uint32_t markerFill) {
  return TVStyle_struct{0, 0, lineStyle, 0, flags, joinCap, line, fill, marker, markerFill, 0};
}

constexpr TVFont_struct Font(uint8_t flags) { return TVFont_struct{{}, 0.0, kTVColorBlack, flags, {}}; }

}  // namespace

// The order is that of TVStyleTable: styles at 0 to 9, fonts at 10 to 15, the margins at 16.
// TVStyleTableSound finds an entry's name by this position, so both must change together.
const char* const kTVStyleTableKeys[TV_STYLE_COUNT + TV_FONT_COUNT + 1] = {
    "draw",      "winbg",    "plotbg",    "controlbg",  "grid",    "xygrid",      "frame",      "hilight",
    "legend",    "scaleoverview", "titlefont", "tickfont", "labelfont", "legendfont", "figfont", "controlfont",
    "plotmargin",
};

const TVStyleTable defStyles = {
    {
        Row('_', 0x01, 0, kTVColorBlack, kTVColorBlack, kTVColorWhite, kTVColorWhite),  // draw
        Row(0, 0x04, 1, kGreyEE, kGreyEE, kTVColorBlack, kGreyEE),                      // winbg
        Row(0, 0x04, 1, kTVColorWhite, kTVColorWhite, kTVColorBlack, kTVColorWhite),    // plotbg
        Row(0, 0x04, 1, kGreyEE, kGreyEE, kTVColorBlack, kGreyEE),                      // controlbg
        Row('n', 0, 0, kGreyC0, kTVColorWhite, kTVColorWhite, kTVColorWhite),           // grid
        Row('n', 0, 0, kGreyC0, kTVColorWhite, kTVColorWhite, kTVColorWhite),           // xygrid
        Row('_', 0x01, 0, kTVColorBlack, kTVColorBlack, kTVColorWhite, kTVColorWhite),  // frame
        Row('_', 0x01, 0, kTVColorRed, kTVColorBlack, kTVColorWhite, kTVColorWhite),    // hilight
        Row('_', 0x05, 3, kTVColorBlack, kTVColorWhite, kTVColorWhite, kTVColorWhite),  // legend
        Row(0, 0x04, 1, kGreyC0, kGreyC0, kTVColorBlack, kGreyC0),                      // scaleoverview
    },
    {Font(0x41), Font(0x40), Font(0x40), Font(0x40), Font(0x40), Font(0x40)},
    {5, 3, 1.5, 1.5, 0, 0, 0, {}},
};

void TVInitializeStyles(TVStyleTable* table) { *table = defStyles; }

// Names must be lower case, since TVDecodeColor lowers only the text it is given. Where two names
// share a colour the earlier row is the one TVColorNameOf returns: 0xFFFFFF00 gives "cyan", not
// "aqua".
const TVColorName colorDict[23] = {
    {"black", 0xFF000000u},  {"blue", 0xFFFF0000u},     {"green", 0xFF008000u},    {"cyan", 0xFFFFFF00u},
    {"red", 0xFF0000FFu},    {"magenta", 0xFFFF00FFu},  {"yellow", 0xFF00FFFFu},   {"white", 0xFFFFFFFFu},
    {"aqua", 0xFFFFFF00u},   {"fuchsia", 0xFFFF00FFu},  {"gray", 0xFF808080u},     {"lime", 0xFF00FF00u},
    {"maroon", 0xFF000080u}, {"navy", 0xFF800000u},     {"olive", 0xFF008080u},    {"orange", 0xFF00A5FFu},
    {"purple", 0xFF800080u}, {"silver", 0xFFC0C0C0u},   {"teal", 0xFF808000u},     {"grey", 0xFF808080u},
    {"darkgray", 0xFFA9A9A9u}, {"darkgrey", 0xFFA9A9A9u}, {"darkgreen", 0xFF004000u},
};

// Here "<" stays a triangle and "<>" is the diamond, unlike in style strings, where '<' alone
// already means the diamond.
const TVStyleChar markerDict[14] = {
    {"", 0},    {" ", 0},   {".", '.'}, {"o", 'o'}, {"x", 'x'},  {"+", '+'}, {"*", '*'},
    {"^", '^'}, {"v", 'v'}, {"<", '<'}, {">", '>'}, {"<>", 'd'}, {"[", '['}, {"[]", '['},
};

const TVStyleChar lineStyleDict[6] = {
    {"", 0}, {" ", 0}, {"_", '_'}, {"-", '-'}, {":", ':'}, {"!", '!'},
};

// Bars picks entry r % 7 for series r, so the eighth series is blue again; a change of length must
// be made there too.
const uint32_t colorList[7] = {kTVColorBlue,  kTVColorRed,  kTVColorGreen,  kTVColorYellow,
                               kTVColorBlack, kTVColorCyan, kTVColorMagenta};

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 3 or 4 digits (each times 17) or 6 or 8 (pairs), red, green, blue and optional alpha.
bool HexColor(const char* digits, int64_t n, uint32_t* color) {
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  int perComponent = n <= 4 ? 1 : 2;
  uint32_t c[4] = {0, 0, 0, 255};
  for (int64_t k = 0; k < n / perComponent; ++k) {
    int value = 0;
    for (int j = 0; j < perComponent; ++j) {
      int d = HexDigit(digits[k * perComponent + j]);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    // Times 17 doubles the digit: f gives 255 and 8 gives 136 (0x88), so "f80" becomes 0xFF0088FF
    // with the alpha left at 255.
    c[k] = perComponent == 1 ? uint32_t(value * 17) : uint32_t(value);
  }
  *color = TVColorWord(c[0], c[1], c[2], c[3]);
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// One character of a style string, or an h(...) group.
struct Token {
  bool isColor;
  uint32_t color;
  bool thick;
  // The character as written, case kept, because 'A' and 'a' are different arrows. Element::Add
  // ignores it for a colour.
  char other;
  int64_t length;
};

// Colour letters are tried before anything else and in either case, so a new line or marker letter
// must not be one of these, nor 'h'.
bool LetterColor(char lower, uint32_t* color) {
  switch (lower) {
    case 'k': *color = TVColorWord(0, 0, 0); return true;
    case 'b': *color = TVColorWord(0, 0, 255); return true;
    case 'c': *color = TVColorWord(0, 255, 255); return true;
    case 'g': *color = TVColorWord(0, 128, 0); return true;
    case 'm': *color = TVColorWord(255, 0, 255); return true;
    case 'r': *color = TVColorWord(255, 0, 0); return true;
    case 'w': *color = TVColorWord(255, 255, 255); return true;
    case 'y': *color = TVColorWord(255, 255, 0); return true;
    default: return false;
  }
}

// Reads the token at i, which must be below length. An unknown character is not refused here: it
// passes as a non-colour token, and DecodeElement returns 109 for it only if its element is the
// one selected.
int ReadToken(const char* text, int64_t length, int64_t i, Token* token) {
  char c = text[i];
  char lower = Lower(c);
  *token = Token{false, 0, false, c, 1};
  if (lower == 'h') {
    if (i + 1 >= length || text[i + 1] != '(') return 109;
    int64_t j = i + 2;
    while (j < length && HexDigit(text[j]) >= 0) ++j;
    // The scan stopped at the first non-hexadecimal character, which must be the closing bracket;
    // HexColor then checks the number of digits. For "h(f00)" at i = 0, j is 5 and the token
    // length 6.
    if (j >= length || text[j] != ')' || !HexColor(text + i + 2, j - i - 2, &token->color)) return 109;
    token->isColor = true;
    token->thick = c == 'H';
    token->length = j + 1 - i;
    return 0;
  }
  if (LetterColor(lower, &token->color)) {
    token->isColor = true;
    // A capital colour letter asks for a thick line, as 'H' does for a group.
    token->thick = c != lower;
  }
  return 0;
}

// At most one colour and one other character, in either order. Only the colour can carry
// thickness.
struct Element {
  bool hasColor = false;
  uint32_t color = 0;
  bool thick = false;
  bool hasOther = false;
  char other = 0;
  void Add(const Token& t) {
    if (t.isColor) {
      hasColor = true;
      color = t.color;
      thick = t.thick;
    } else {
      hasOther = true;
      other = t.other;
    }
  }
};

// Changes only what the element states, so the rest of the record keeps its defaults.
int DecodeElement(const Element& e, TVStyle_struct* r) {
  if (e.hasColor) r->flags &= uint8_t(~TV_STYLE_DEFAULT_COLOR);
  uint8_t thick = e.thick ? TV_STYLE_THICK : 0;
  // A colour alone keeps the default's line style and marker, and recolours the marker and fill
  // only where the default has them.
  if (!e.hasOther) {
    r->lineColor = e.color;
    if (r->marker != 0) r->markerColor = e.color;
    if (r->flags & TV_STYLE_FILL) r->fillColor = e.color;
    r->flags |= thick;
  } else {
    char c = e.other;
    switch (c) {
      case ' ':
        r->lineStyle = 0;
        r->marker = 0;
        break;
      case '_': case '-': case ':': case '!': case 'n':
        r->lineStyle = c;
        r->marker = 0;
        if (e.hasColor) r->lineColor = e.color;
        r->flags |= thick;
        break;
      case '.': case 'o': case 'x': case '+': case '*': case '^': case 'v': case '[': case '<':
        r->lineStyle = 0;
        r->marker = c == '<' ? 'd' : c;  // strings have no left-pointing triangle: '<' is the diamond
        if (e.hasColor) r->markerColor = e.color;
        r->flags |= thick;
        break;
      case 'A': case 'a': case 's': {
        r->lineStyle = '_';
        r->marker = 0;
        if (e.hasColor) r->lineColor = e.color;
        uint8_t kind = c == 'A' ? TV_STYLE_ARROW_START | TV_STYLE_ARROW_END : c == 'a' ? TV_STYLE_ARROW_END
                                                                                        : TV_STYLE_STAIRS;
        // The flags are replaced, not added to, so an inherited fill or default-colour flag does
        // not survive; stems and fills do the same.
        r->flags = uint8_t(kind | thick);
        break;
      }
      case 't':
        r->lineStyle = '_';
        r->marker = 'o';
        if (e.hasColor) r->markerColor = r->lineColor = e.color;
        r->flags = uint8_t(TV_STYLE_STEMS | thick);
        break;
      case 'f':
        r->lineStyle = 0;
        r->marker = 0;
        if (e.hasColor) r->fillColor = r->lineColor = e.color;
        r->flags = uint8_t(TV_STYLE_FILL | (e.hasColor ? 0 : TV_STYLE_DEFAULT_COLOR));
        break;
      default:
        return 109;
    }
  }
  // 'n' is the thin solid line, so a thick one must become '_'. This also catches an inherited
  // 'n': "K" over the default grid style gives a thick '_' line.
  if (e.thick && r->lineStyle == 'n') r->lineStyle = '_';
  return 0;
}

}  // namespace

// An element ends when a colour and a non-colour have met, when a second token of the same kind
// follows, at a comma, or at the end. "b-ro" holds two elements, "bo-" also two (the '-' stands
// alone), and "b,-" two where "b-" is one.
int FindStyleElement(const char* text, int64_t length, int64_t index, int64_t* count, TVStyle_struct* record) {
  int64_t found = 0;
  bool open = false;
  bool openIsColor = false;
  Element current;
  auto finish = [&]() {
    int code = 0;
    // Index -1 never matches, so counting leaves the record untouched and it may be null.
    if (found == index) code = DecodeElement(current, record);
    ++found;
    open = false;
    current = Element{};
    return code;
  };
  for (int64_t i = 0; i < length;) {
    // A comma only closes an open element. A leading one is an error, while doubled or trailing
    // ones add no element: "r,,b" counts two.
    if (text[i] == ',') {
      if (i == 0) return 109;
      if (open) {
        if (int code = finish()) return code;
      }
      ++i;
      continue;
    }
    Token token;
    if (int code = ReadToken(text, length, i, &token)) return code;
    if (open && token.isColor != openIsColor) {
      current.Add(token);
      if (int code = finish()) return code;
    } else {
      if (open) {
        if (int code = finish()) return code;
      }
      open = true;
      openIsColor = token.isColor;
      current.Add(token);
    }
    i += token.length;
  }
  if (open) {
    if (int code = finish()) return code;
  }
  if (count) *count = found;
  return 0;
}

int TVCountStyles(const char* text, int64_t length, int64_t* count) {
  return FindStyleElement(text, length, -1, count, nullptr);
}

int TVDecodeStyle(const char* text, int64_t length, int64_t index, const TVStyle_struct* defaults,
                  TVStyle_struct* record) {
  // The defaults are copied before parsing, so the record is overwritten even when 109 is
  // returned.
  if (defaults) {
    *record = *defaults;
  } else {
    TVInitStyle(record);
  }
  int64_t count;
  if (int code = TVCountStyles(text, length, &count)) return code;
  // Also keeps the modulo below from dividing by zero.
  if (count == 0) return 0;
  int64_t k = index % count;
  // The remainder takes the sign of the index: with three elements, index 5 selects 2, and index
  // -1 gives -1, then 2.
  if (k < 0) k += count;
  return FindStyleElement(text, length, k, nullptr, record);
}

bool TVDecodeColor(const char* text, int64_t length, uint32_t* color) {
  if (length > 0 && text[0] == '#') return HexColor(text + 1, length - 1, color);
  for (const TVColorName& row : colorDict) {
    int64_t k = 0;
    while (k < length && row.name[k] != 0 && Lower(text[k]) == row.name[k]) ++k;
    // Both must end together, so neither "gre" nor "greens" matches "green".
    if (k == length && row.name[k] == 0) {
      *color = row.color;
      return true;
    }
  }
  return false;
}

// Alpha is compared too, so a translucent colour has no name.
const char* TVColorNameOf(uint32_t color) {
  for (const TVColorName& row : colorDict)
    if (row.color == color) return row.name;
  return nullptr;
}

uint8_t TVColorComponentByte(double component) {
  if (!(component > 0)) return 0;  // NaN too
  if (component > 1) component = 1;
  // 255.9 keeps 1 at 255 and brings every byte k back from k / 255 despite truncation; 0.5 gives
  // 127.
  return uint8_t(component * 255.9);
}

// Checks styles, then fonts, then margins, and stops at the first number out of range. Colours,
// flags and style characters are not examined.
bool TVStyleTableSound(const TVStyleTable& table, const char** entry, const char** field, double* low,
                       double* high) {
  const auto refuse = [&](int64_t e, const char* name, double lo, double hi) {
    if (entry) *entry = kTVStyleTableKeys[e];
    if (field) *field = name;
    if (low) *low = lo;
    if (high) *high = hi;
    return false;
  };
  const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };  // NaN: false
  constexpr double kMicro = 1e6;
  for (int64_t k = 0; k < TV_STYLE_COUNT; ++k) {
    const TVStyle_struct& s = table.styles[k];
    // The stored value is in millionths, so the limit is scaled to 1e9 while the reported range
    // stays in drawing units. Negative sizes down to -1000 pass.
    if (!within(double(s.lineWidth), -kTVMaxStyleSize * kMicro, kTVMaxStyleSize * kMicro))
      return refuse(k, "LineWidth", -kTVMaxStyleSize, kTVMaxStyleSize);
    if (!within(double(s.markerSize), -kTVMaxStyleSize * kMicro, kTVMaxStyleSize * kMicro))
      return refuse(k, "Size", -kTVMaxStyleSize, kTVMaxStyleSize);
  }
  // Font k has key 10 + k, so a bad fonts[1] is reported as "tickfont".
  for (int64_t k = 0; k < TV_FONT_COUNT; ++k)
    if (!within(table.fonts[k].size, 0, kTVMaxFontSize)) return refuse(TV_STYLE_COUNT + k, "Size", 0, kTVMaxFontSize);
  const TVMargin_struct& m = table.plotmargin;
  const double margins[] = {m.left, m.right, m.top, m.bottom, m.centeredLabelWidth, m.centeredLabelHeight};
  // Must stay parallel to the values above, as one index serves both.
  const char* const names[] = {"Left", "Right", "Top", "Bottom", "CenteredLabelWidth", "CenteredLabelHeight"};
  for (int k = 0; k < 6; ++k)
    if (!within(margins[k], -kTVMaxStyleMargin, kTVMaxStyleMargin))
      return refuse(TV_STYLE_COUNT + TV_FONT_COUNT, names[k], -kTVMaxStyleMargin, kTVMaxStyleMargin);
  return true;
}
