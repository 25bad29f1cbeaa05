// The regular-expression compiler: one pass over the pattern, nodes appended to the caller's buffer.
//
// A sequence of elements becomes a chain of sequence nodes (first element, rest), built in a loop: every
// element is written behind a provisional sequence node, the last element's one is dropped at the end and
// the lengths are filled in by a forward walk. Only groups recurse, at most RE_MAX_NESTING deep.
#include <cstring>
#include "textio/zia_regexp_nodes.h"

namespace {

struct Compiler {
  const uint16_t* p;
  int32_t n;
  int32_t pos;
  int32_t flags;
  RENode* nodes;
  int32_t capacity;
  int32_t used;
  int32_t depth;
};

// Bracket class names in search order.
struct PosixClass {
  const char* name;
  int32_t code;
};
constexpr PosixClass setCodePosixClass[] = {
    {"alnum", RE_CLASS_ALNUM}, {"alpha", RE_CLASS_ALPHA}, {"blank", RE_CLASS_BLANK},  {"cntrl", RE_CLASS_CNTRL},
    {"digit", RE_CLASS_DIGIT}, {"graph", RE_CLASS_GRAPH}, {"lower", RE_CLASS_LOWER},  {"print", RE_CLASS_PRINT},
    {"punct", RE_CLASS_PUNCT}, {"space", RE_CLASS_SPACE}, {"upper", RE_CLASS_UPPER},  {"xdigit", RE_CLASS_XDIGIT},
    {"word", RE_CLASS_WORD},
};

bool IsSpace(uint16_t u) { return u == 9 || u == 10 || u == 12 || u == 13 || u == 32; }
int HexValue(uint16_t u) {
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

bool AtEnd(const Compiler& c) { return c.pos >= c.n; }
uint16_t Peek(const Compiler& c, int32_t ahead = 0) { return c.pos + ahead < c.n ? c.p[c.pos + ahead] : 0; }

void SkipSpaces(Compiler& c) {
  if (c.flags & RE_FLAG_FREE_SPACING)
    while (!AtEnd(c) && IsSpace(c.p[c.pos])) ++c.pos;
}

int Append(Compiler& c, int32_t type, int32_t value, int32_t value2) {
  if (c.used >= c.capacity) return RE_ERR_FULL;
  c.nodes[c.used++] = RENode{type, 1, value, value2};
  return RE_OK;
}

// Makes room for one node at `at` by moving the entries from there to the end up one place.
int OpenGap(Compiler& c, int32_t at) {
  if (c.used >= c.capacity) return RE_ERR_FULL;
  std::memmove(c.nodes + at + 1, c.nodes + at, size_t(c.used - at) * sizeof(RENode));
  ++c.used;
  return RE_OK;
}

int AppendChar(Compiler& c, uint16_t u) {
  if (c.flags & RE_FLAG_CASE_INSENSITIVE) return Append(c, RE_CHAR_NOCASE, RELowerAscii(u), 0);
  return Append(c, RE_CHAR, u, 0);
}

int CompileAlternation(Compiler& c);

// "[" ... "]", the "[" at c.pos.
int CompileBracket(Compiler& c) {
  ++c.pos;
  const bool negated = Peek(c) == '^' && !AtEnd(c);
  if (negated) ++c.pos;
  const int32_t at = c.used;
  if (int code = Append(c, negated ? RE_NOT_BRACKET : RE_BRACKET, 0, 0)) return code;
  const bool nocase = c.flags & RE_FLAG_CASE_INSENSITIVE;
  for (bool firstItem = true;; firstItem = false) {
    if (AtEnd(c)) return RE_ERR_UNCLOSED_BRACKET;
    const uint16_t u = c.p[c.pos];
    int code = RE_OK;
    if (u == ']' && !firstItem) {
      ++c.pos;
      break;
    }
    if (u == '[' && Peek(c, 1) == ':' && c.pos + 1 < c.n) {
      if (c.n - c.pos < 5) return RE_ERR_BAD_CLASS_NAME;
      const int32_t nameStart = c.pos + 2;
      int32_t nameEnd = nameStart;
      while (nameEnd < c.n && c.p[nameEnd] != ':') ++nameEnd;
      if (nameEnd + 1 >= c.n || c.p[nameEnd + 1] != ']') return RE_ERR_BAD_CLASS_NAME;
      int32_t classCode = 0;
      for (const PosixClass& pc : setCodePosixClass) {
        const int32_t len = int32_t(std::strlen(pc.name));
        if (len != nameEnd - nameStart) continue;
        bool same = true;
        for (int32_t i = 0; i < len && same; ++i) same = c.p[nameStart + i] == uint16_t(pc.name[i]);
        if (same) {
          classCode = pc.code;
          break;
        }
      }
      if (!classCode) return RE_ERR_BAD_CLASS_NAME;
      c.pos = nameEnd + 2;
      code = Append(c, RE_CLASS, classCode, 0);
    } else if (u == '\\') {
      if (c.pos + 1 >= c.n) return RE_ERR_TRAILING_ESCAPE;
      int32_t classCode = 0;
      switch (c.p[c.pos + 1]) {
        case 'd': classCode = RE_CLASS_DIGIT; break;
        case 'D': classCode = RE_CLASS_NOT_DIGIT; break;
        case 's': classCode = RE_CLASS_SPACE; break;
        case 'S': classCode = RE_CLASS_NOT_SPACE; break;
        case 'w': classCode = RE_CLASS_WORD; break;
        case 'W': classCode = RE_CLASS_NOT_WORD; break;
        default: return RE_ERR_BAD_ESCAPE;
      }
      c.pos += 2;
      code = Append(c, RE_CLASS, classCode, 0);
    } else if (c.pos + 2 < c.n && c.p[c.pos + 1] == '-') {
      code = Append(c, nocase ? RE_RANGE_NOCASE : RE_RANGE, u, c.p[c.pos + 2]);
      c.pos += 3;
    } else {
      code = AppendChar(c, u);
      ++c.pos;
    }
    if (code) return code;
  }
  c.nodes[at].length = c.used - at;
  return RE_OK;
}

// The escape at c.pos (outside brackets).
int CompileEscape(Compiler& c) {
  if (c.pos + 1 >= c.n) return RE_ERR_TRAILING_ESCAPE;
  const uint16_t e = c.p[c.pos + 1];
  c.pos += 2;
  switch (e) {
    case '(': case ')': case '*': case '+': case '/': case '?': case '[': case '\\': case ']': case '{': case '}':
      return AppendChar(c, e);
    case '0': return AppendChar(c, 0);
    case 'd': return Append(c, RE_CLASS, RE_CLASS_DIGIT, 0);
    case 'D': return Append(c, RE_CLASS, RE_CLASS_NOT_DIGIT, 0);
    case 's': return Append(c, RE_CLASS, RE_CLASS_SPACE, 0);
    case 'S': return Append(c, RE_CLASS, RE_CLASS_NOT_SPACE, 0);
    case 'w': return Append(c, RE_CLASS, RE_CLASS_WORD, 0);
    case 'W': return Append(c, RE_CLASS, RE_CLASS_NOT_WORD, 0);
    case 'b': return Append(c, RE_ANCHOR, RE_ANCHOR_WORD_BOUNDARY, 0);
    case 'f': return AppendChar(c, 12);
    case 'n': return AppendChar(c, 10);
    case 'r': return AppendChar(c, 13);
    case 't': return AppendChar(c, 9);
    case 'v': return AppendChar(c, 11);
    case 'u':
    case 'x': {
      const int32_t digits = e == 'u' ? 4 : 2;
      int32_t unit = 0;
      for (int32_t i = 0; i < digits; ++i) {
        const int h = c.pos + i < c.n ? HexValue(c.p[c.pos + i]) : -1;
        if (h < 0) return RE_ERR_BAD_ESCAPE;
        unit = unit * 16 + h;
      }
      c.pos += digits;
      return AppendChar(c, uint16_t(unit));
    }
    case ' ':
      if (c.flags & RE_FLAG_FREE_SPACING) return AppendChar(c, ' ');
      return RE_ERR_BAD_ESCAPE;
    default:
      if (e >= '1' && e <= '9') return Append(c, RE_BACKREF, e - '1', 0);
      return RE_ERR_BAD_ESCAPE;
  }
}

// The content of a group up to its ")", as one node (an empty string node when the content is empty).
int CompileGroupContent(Compiler& c, bool needNode) {
  if (++c.depth > RE_MAX_NESTING) return RE_ERR_TOO_DEEP;
  const int32_t at = c.used;
  if (int code = CompileAlternation(c)) return code;
  if (AtEnd(c) || c.p[c.pos] != ')') return RE_ERR_UNCLOSED_GROUP;
  ++c.pos;
  --c.depth;
  if (needNode && c.used == at) return Append(c, RE_STRING, 0, 0);
  return RE_OK;
}

// One atom at c.pos; writes one node, or none for a comment and an empty non-capturing group.
int CompileAtom(Compiler& c) {
  const uint16_t u = c.p[c.pos];
  switch (u) {
    case '*': case '+': case '?': case '{':
      return RE_ERR_BAD_REPETITION;
    case '.':
      ++c.pos;
      return Append(c, RE_CLASS, RE_CLASS_ANY, 0);
    case '^':
      ++c.pos;
      return Append(c, RE_ANCHOR, RE_ANCHOR_START, 0);
    case '$':
      ++c.pos;
      return Append(c, RE_ANCHOR, RE_ANCHOR_END, 0);
    case '[':
      return CompileBracket(c);
    case '\\':
      return CompileEscape(c);
    case '(':
      break;
    default:
      ++c.pos;
      return AppendChar(c, u);
  }
  if (Peek(c, 1) != '?') {
    ++c.pos;
    const int32_t at = c.used;
    if (int code = Append(c, RE_GROUP, -1, -1)) return code;
    if (int code = CompileGroupContent(c, true)) return code;
    c.nodes[at].length = c.used - at;
    return RE_OK;
  }
  if (c.pos + 2 >= c.n) return RE_ERR_UNCLOSED_GROUP;
  const uint16_t kind = c.p[c.pos + 2];
  c.pos += 3;
  switch (kind) {
    case ':':
      return CompileGroupContent(c, false);
    case '=':
    case '!': {
      const int32_t at = c.used;
      if (int code = Append(c, kind == '=' ? RE_LOOKAHEAD : RE_NEG_LOOKAHEAD, 0, 0)) return code;
      if (int code = CompileGroupContent(c, true)) return code;
      c.nodes[at].length = c.used - at;
      return RE_OK;
    }
    case '#':
      while (!AtEnd(c) && c.p[c.pos] != ')') ++c.pos;
      if (AtEnd(c)) return RE_ERR_UNCLOSED_GROUP;
      ++c.pos;
      return RE_OK;
    default:
      return RE_ERR_BAD_REPETITION;
  }
}

// Decimal digits at c.pos; false when the number reaches RE_UNBOUNDED (too large for the packed bounds).
bool ReadCount(Compiler& c, int32_t* out) {
  int32_t v = 0;
  while (!AtEnd(c) && c.p[c.pos] >= '0' && c.p[c.pos] <= '9') {
    v = v * 10 + (c.p[c.pos] - '0');
    if (v >= RE_UNBOUNDED) return false;
    ++c.pos;
  }
  *out = v;
  return true;
}

// A repetition operator at c.pos, if any: *outType 0 when there is none.
int ReadRepetition(Compiler& c, int32_t* outType, int32_t* outMin, int32_t* outMax) {
  *outType = 0;
  if (AtEnd(c)) return RE_OK;
  int32_t lo = 0, hi = RE_UNBOUNDED;
  switch (c.p[c.pos]) {
    case '*': ++c.pos; break;
    case '+': lo = 1; ++c.pos; break;
    case '?': hi = 1; ++c.pos; break;
    case '{': {
      ++c.pos;
      if (AtEnd(c) || c.p[c.pos] < '0' || c.p[c.pos] > '9') return RE_ERR_BAD_REPETITION;
      if (!ReadCount(c, &lo)) return RE_ERR_BAD_REPETITION;
      hi = lo;
      if (Peek(c) == ',' && !AtEnd(c)) {
        ++c.pos;
        hi = RE_UNBOUNDED;
        if (!AtEnd(c) && c.p[c.pos] >= '0' && c.p[c.pos] <= '9' && !ReadCount(c, &hi)) return RE_ERR_BAD_REPETITION;
      }
      if (AtEnd(c) || c.p[c.pos] != '}') return RE_ERR_BAD_REPETITION;
      ++c.pos;
      if (lo > RE_MAX_MIN || hi < lo || hi == 0) return RE_ERR_BAD_REPETITION;
      break;
    }
    default:
      return RE_OK;
  }
  int32_t type = RE_GREEDY;
  if (!AtEnd(c) && c.p[c.pos] == '?') {
    type = RE_LAZY;
    ++c.pos;
  } else if (!AtEnd(c) && c.p[c.pos] == '+') {
    type = RE_POSSESSIVE;
    ++c.pos;
  }
  *outType = type;
  *outMin = lo;
  *outMax = hi;
  return RE_OK;
}

bool EndsSequence(const Compiler& c) {
  if (AtEnd(c)) return true;
  const uint16_t u = c.p[c.pos];
  return u == '|' || u == ')' || (u == '/' && (c.flags & RE_FLAG_SLASH_ENDS));
}

// Elements up to "|", ")", the end or an ending "/": none, one node, or a chain of sequence nodes.
int CompileSequence(Compiler& c, int32_t* outElements) {
  const int32_t start = c.used;
  int32_t elements = 0;
  for (;;) {
    SkipSpaces(c);
    if (EndsSequence(c)) break;
    const uint16_t u = c.p[c.pos];
    if (u == ']' || u == '}') return c.depth == 0 ? RE_ERR_UNMATCHED_CLOSE : RE_ERR_UNCLOSED_GROUP;
    // The provisional sequence node in front of this element.
    if (int code = Append(c, RE_SEQUENCE, 0, 0)) return code;
    const int32_t atom = c.used;
    if (int code = CompileAtom(c)) return code;
    SkipSpaces(c);
    int32_t type = 0, lo = 0, hi = 0;
    if (int code = ReadRepetition(c, &type, &lo, &hi)) return code;
    if (c.used == atom) {
      // Nothing written (a comment, an empty non-capturing group): no element to repeat.
      if (type) return RE_ERR_BAD_REPETITION;
      --c.used;
      continue;
    }
    if (type) {
      if (int code = OpenGap(c, atom)) return code;
      c.nodes[atom] = RENode{type, c.used - atom, hi * 256 + lo, 0};
    }
    ++elements;
  }
  *outElements = elements;
  if (c.used == start) return RE_OK;
  // Drop the last element's sequence node, then give each sequence node the length of the rest.
  int32_t last = start;
  for (int32_t i = 1, q = start; i < elements; ++i) {
    q += 1 + c.nodes[q + 1].length;
    last = q;
  }
  std::memmove(c.nodes + last, c.nodes + last + 1, size_t(c.used - last - 1) * sizeof(RENode));
  --c.used;
  for (int32_t i = 1, q = start; i < elements; ++i) {
    c.nodes[q].length = c.used - q;
    q += 1 + c.nodes[q + 1].length;
  }
  return RE_OK;
}

// Alternatives separated by "|": one node or none (an empty pattern or group).
int CompileAlternation(Compiler& c) {
  const int32_t start = c.used;
  int32_t alternatives = 0;
  for (;;) {
    const int32_t at = c.used;
    int32_t elements = 0;
    if (int code = CompileSequence(c, &elements)) return code;
    // Only the last alternative may be empty ("a|").
    const bool more = !AtEnd(c) && c.p[c.pos] == '|';
    if (more && elements == 0) return RE_ERR_BAD_ALTERNATION;
    if (alternatives > 0 && c.used == at)
      if (int code = Append(c, RE_STRING, 0, 0)) return code;  // an empty last alternative matches empty
    if (!more) break;
    ++c.pos;
    if (alternatives == 0) {
      if (int code = OpenGap(c, start)) return code;
      c.nodes[start] = RENode{RE_ALTERNATION, 0, 0, 0};
    }
    ++alternatives;
  }
  if (alternatives > 0) c.nodes[start].length = c.used - start;
  return RE_OK;
}

}  // namespace

int RECompile(const uint16_t* pattern, int32_t length, int32_t* outConsumed, int32_t flags, RENode* nodes,
              int32_t capacity) {
  if (outConsumed) *outConsumed = 0;
  if (!nodes || capacity < 1) return RE_ERR_FULL;
  if (length < 0) {
    length = 0;
    if (pattern)
      while (pattern[length] && length < INT32_MAX) ++length;
  }
  if (!pattern) length = 0;
  // The matcher stores distances between nodes in 30 bits.
  if (capacity > (int32_t(1) << 28)) capacity = int32_t(1) << 28;
  Compiler c{pattern, length, 0, flags, nodes, capacity, 0, 0};
  if (int code = CompileAlternation(c)) return code;
  if (!AtEnd(c) && c.p[c.pos] != '/') return RE_ERR_UNMATCHED_CLOSE;
  if (c.used == 0)
    if (int code = Append(c, RE_STRING, 0, 0)) return code;
  if (outConsumed) *outConsumed = c.pos;
  return RE_OK;
}
