// Writing output: template expansion, template expressions, the character encoders and word wrapping.
#include <cstring>

#include "markup/vrk_format.h"

// Produces output text: templates are copied with their marked constructs expanded, expressions in
// braces are evaluated on two small stacks, encoders turn source characters into a format's
// notation, and a wrap check breaks a line that has grown too long. The parts meet in the context,
// where outLen, outUTF16Len and column record what was written. VRKAddString is the common way
// out; it calls the evaluator for embedded expressions and itself for repeated text. It answers 1
// for success and 0 for a full area, while the encoders and the wrap check answer 0 for success,
// so callers must turn its result round.
const char opList[13] = "?:|&=!<>+-*/";

namespace {

inline const char* Eol(const VRKContext* ctx) { return ctx->eol && ctx->eol[0] ? ctx->eol : "\n"; }

// Writes one byte the caller has made room for.
inline void Put(VRKContext* ctx, char c) {
  ctx->out[ctx->outLen++] = c;
  ctx->outUTF16Len += VRKUTF16Units(c);
  ++ctx->column;
}

// Writes a decimal number (room for 12 bytes checked by the caller).
void PutNumber(VRKContext* ctx, int32_t value) {
  char digits[12];
  int32_t n = 0;
  // Held in 64 bits because the negative of INT32_MIN does not fit in 32.
  int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    // The lowest digit comes first, so 120 is stored as 0, 2, 1 and written from the end of the
    // array.
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (negative) Put(ctx, '-');
  while (n > 0) Put(ctx, digits[--n]);
}

// A higher number binds tighter. In 1+2*3 the '+' (5) stays pending when '*' (6) arrives, so the
// product is formed first.
int32_t Priority(char op) {
  switch (op) {
    case '?':
    case ':': return 1;
    case '|': return 2;
    case '&': return 3;
    case '=':
    case '!':
    case '<':
    case '>': return 4;
    case '+':
    case '-': return 5;
    case '*':
    case '/': return 6;
    default: return 0;
  }
}

// Bounds the values and the operators separately. Open parentheses take operator slots too, and a
// seventeenth entry on either stack gives error 5.
constexpr int32_t kStackSize = 16;
constexpr char kMark = '(';

// A template variable; false for a letter that names none.
bool Variable(char letter, VRKContext* ctx, int32_t* value) {
  if (!ctx) return false;
  switch (letter) {
    case 'l': *value = ctx->level; return true;
    case 'i': *value = ctx->item; return true;
    case 's': *value = ctx->fontSize; return true;
    case 'x': *value = ctx->headingIds; return true;
    case 'p': *value = ctx->outLen; return true;
    // Added as unsigned so that a large offset wraps instead of overflowing a signed integer.
    case 'o': *value = int32_t(uint32_t(ctx->srcPos) + uint32_t(ctx->srcOffset)); return true;
    case 'L': *value = VRKLineNumber(ctx); return true;
    default: break;
  }
  // The other capital letters belong to the format's variable hook and read as 0 without one; 'L'
  // was answered above and does not reach the hook.
  if (letter < 'A' || letter > 'Z') return false;
  const VRKOutputFormat* f = ctx->format;
  *value = f && f->variableFun ? f->variableFun(letter, f->variableData) : 0;
  return true;
}

// Applies pending operators from the top while `more` allows; answers 0 or an operator's error.
template <typename More>
int32_t ApplyWhile(int32_t* values, int32_t* nValues, char* ops, int32_t* nOps, More more) {
  while (*nOps > 0 && more(ops[*nOps - 1])) {
    const char op = ops[--*nOps];
    const int32_t code = execOperator(values, nValues, op);
    if (code) return code;
  }
  return 0;
}

// Alternates between an operand and an operator, keeping operators pending until one of lower or
// equal priority, a ')' or the end applies them. Answers 4 for a malformed expression and 5 for a
// full stack. There is no unary minus, so "-1" gives 4 while "0-1" gives -1.
int32_t Evaluate(const char* s, int32_t n, VRKContext* ctx, int32_t* result) {
  int32_t values[kStackSize];
  char ops[kStackSize];
  int32_t nValues = 0, nOps = 0, i = 0;
  auto skip = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  for (;;) {
    // An operand, after any number of opening parentheses.
    skip();
    while (i < n && s[i] == '(') {
      if (nOps >= kStackSize) return 5;
      ops[nOps++] = kMark;
      ++i;
      skip();
    }
    if (i >= n) return 4;
    int32_t v = 0;
    if (s[i] >= '0' && s[i] <= '9') {
      uint32_t u = 0;  // literals wrap at 32 bits
      while (i < n && s[i] >= '0' && s[i] <= '9') u = u * 10 + uint32_t(s[i++] - '0');
      v = int32_t(u);
    } else if (Variable(s[i], ctx, &v)) {
      ++i;
    } else {
      return 4;
    }
    if (nValues >= kStackSize) return 5;
    values[nValues++] = v;
    // Closing parentheses, then an operator or the end.
    for (;;) {
      skip();
      if (i >= n) {
        const int32_t code = ApplyWhile(values, &nValues, ops, &nOps, [](char) { return true; });
        if (code) return code;
        // Marks left open were skipped over; the result is the bottom value.
        if (nValues < 1) return 4;
        *result = values[0];
        return 0;
      }
      if (s[i] != ')') break;
      ++i;
      int32_t code = ApplyWhile(values, &nValues, ops, &nOps, [](char op) { return op != kMark; });
      if (code) return code;
      // A ')' without an open mark finds no operators left here and has no further effect, so
      // "1)+2" gives 3.
      if (nOps > 0) --nOps;  // the mark
    }
    const char op = s[i];
    // strchr also finds the terminating zero of opList, so a zero byte must be refused first.
    if (op == 0 || !std::strchr(opList, op)) return 4;
    ++i;
    const int32_t priority = Priority(op);
    // Equal priority is applied at once, which groups to the left: 7-2-1 becomes 5-1. A '?' or ':'
    // stays pending, so a conditional in the last branch belongs to that branch.
    const int32_t code = ApplyWhile(values, &nValues, ops, &nOps, [priority](char top) {
      return top != kMark && top != '?' && top != ':' && Priority(top) >= priority;
    });
    if (code) return code;
    if (op == ':') {
      if (nOps == 0 || ops[nOps - 1] != '?') return 4;
      // The pending '?' becomes the three-operand ':' in place. For l = 2, "l>1?5:7" has the
      // values 1, 5, 7 when ':' is applied and gives 5.
      ops[nOps - 1] = ':';
      continue;
    }
    if (nOps >= kStackSize) return 5;
    ops[nOps++] = op;
  }
}

}  // namespace

// Replaces the operands on top of the stack by one result. The operands are already evaluated, so
// an error in the branch not chosen still counts: "1?2:3/0" gives 4.
int32_t execOperator(int32_t* values, int32_t* count, char op) {
  if (op == kMark) return 0;
  const int32_t need = op == ':' ? 3 : 2;
  if (*count < need) return 4;
  const int32_t top = *count - need;
  const int32_t a = values[top], b = values[top + 1];
  const auto wrap = [](uint32_t v) { return int32_t(v); };
  int32_t r;
  switch (op) {
    case '?': r = a != 0 ? b : 0; break;
    case ':': r = a != 0 ? b : values[top + 2]; break;
    // Answers an operand rather than 0 or 1: 3|5 is 3 and 0|5 is 5.
    case '|': r = a != 0 ? a : b; break;
    case '&': r = a != 0 ? b : 0; break;
    case '=': r = a == b; break;
    case '!': r = a != b; break;
    case '<': r = a < b; break;
    case '>': r = a > b; break;
    case '+': r = wrap(uint32_t(a) + uint32_t(b)); break;
    case '-': r = wrap(uint32_t(a) - uint32_t(b)); break;
    case '*': r = wrap(uint32_t(a) * uint32_t(b)); break;
    case '/':
      if (b == 0) return 4;
      r = b == -1 ? wrap(0u - uint32_t(a)) : a / b;  // INT32_MIN / -1 wraps
      break;
    default: return 4;
  }
  values[top] = r;
  *count = top + 1;
  return 0;
}

// On an error the value is set to 1, not left unset. VRKAddString ignores the code and relies on
// this: a faulty expression writes "1" and a faulty repeat count writes its text once.
int32_t VRKEvalExpression(const char* expr, int32_t length, VRKContext* ctx, int32_t* value) {
  int32_t result = 0;
  const int32_t code = expr && length > 0 ? Evaluate(expr, length, ctx, &result) : 4;
  *value = code ? 1 : result;
  return code;
}

int32_t VRKLineNumber(VRKContext* ctx) {
  // A CR ends a line where it stands; the LF of a CR LF pair then adds nothing, even when the pair was
  // passed in two steps.
  const char* s = ctx->src;
  int32_t end = ctx->srcPos < ctx->srcLen ? ctx->srcPos : ctx->srcLen;
  // Counting resumes where the last call stopped, so repeated queries do not scan the source from
  // the start again.
  for (int32_t k = ctx->lineCountedTo; s && k < end; ++k) {
    if (s[k] == '\r' || (s[k] == '\n' && (k == 0 || s[k - 1] != '\r'))) ++ctx->lineNum;
  }
  if (end > ctx->lineCountedTo) ctx->lineCountedTo = end;
  return ctx->lineNum;
}

// Copies a string, expanding constructs unless templateChar is 0. A null string counts as success,
// a negative length means zero-terminated, and after an answer of 0 the part already written stays
// in the output.
int32_t VRKAddString(const char* s, int32_t length, char templateChar, VRKContext* ctx) {
  if (!s) return 1;
  if (length < 0) length = int32_t(std::strlen(s));
  const char t = templateChar;
  const char* eol = Eol(ctx);
  const int32_t eolLength = int32_t(std::strlen(eol));
  int32_t k = 0;
  while (k < length) {
    const char c = s[k];
    if (c == '\n') {
      if (ctx->outLen + ctx->wrapIndent + (eolLength == 2 ? 1 : 0) >= ctx->outSize) return 0;
      std::memcpy(ctx->out + ctx->outLen, eol, size_t(eolLength));
      ctx->outLen += eolLength;
      ctx->outUTF16Len += eolLength;
      ctx->column = ctx->wrapIndent;
      ++k;
      continue;
    }
    if (ctx->outLen >= ctx->outSize) return 0;
    if (t != 0 && c == t && k + 2 < length) {
      if (s[k + 1] == '{') {  // %{expression}
        const char* close = static_cast<const char*>(std::memchr(s + k + 2, '}', size_t(length - k - 2)));
        // With no closing brace the rest of the template is not written, yet the call still
        // succeeds.
        if (!close) return 1;
        int32_t value = 0;
        VRKEvalExpression(s + k + 2, int32_t(close - (s + k + 2)), ctx, &value);
        // The longest number, "-2147483648", takes 11 bytes.
        if (ctx->outLen + 12 > ctx->outSize) return 0;
        PutNumber(ctx, value);
        k = int32_t(close - s) + 1;
        continue;
      }
      if (s[k + 1] == t && s[k + 2] == '{') {  // %%{count}text%%
        const char* close = static_cast<const char*>(std::memchr(s + k + 3, '}', size_t(length - k - 3)));
        if (!close) return 1;
        int32_t count = 0;
        VRKEvalExpression(s + k + 3, int32_t(close - (s + k + 3)), ctx, &count);
        const int32_t textStart = int32_t(close - s) + 1;
        int32_t textEnd = textStart;
        while (textEnd + 1 < length && !(s[textEnd] == t && s[textEnd + 1] == t)) ++textEnd;
        // Without its closing pair the text runs to the end of the template.
        const bool closed = textEnd + 1 < length;
        if (!closed) textEnd = length;
        const int32_t oldLen = ctx->outLen, oldUTF16 = ctx->outUTF16Len, oldColumn = ctx->column;
        // The text is expanded once to measure it, then the counters are set back and the bytes
        // already lying there serve as the first copy. With a count of 3 and "ab", m is 2, copies
        // go to offsets 2 and 4, and outLen grows by 6; a count of 0 leaves nothing.
        if (!VRKAddString(s + textStart, textEnd - textStart, ctx->templateChar, ctx)) return 0;
        const int32_t m = ctx->outLen - oldLen;
        ctx->outLen = oldLen;
        ctx->outUTF16Len = oldUTF16;
        ctx->column = oldColumn;
        if (count > 100) count = 100;
        if (count > 0 && m > 0) {
          // Checked in 64 bits and before the copies are made, since only the first copy is known
          // to fit.
          if (int64_t(oldLen) + int64_t(count) * m > ctx->outSize) return 0;
          int32_t units = 0;
          for (int32_t j = 0; j < m; ++j) units += VRKUTF16Units(ctx->out[oldLen + j]);
          for (int32_t r = 1; r < count; ++r) std::memcpy(ctx->out + oldLen + r * m, ctx->out + oldLen, size_t(m));
          ctx->outLen = oldLen + count * m;
          ctx->outUTF16Len += count * units;
          ctx->column += count * m;
        }
        k = closed ? textEnd + 2 : length;
        continue;
      }
      if (s[k + 1] == 'L') {  // %L
        // The nesting string has at most eight characters, one for each list level.
        if (ctx->outLen + 8 > ctx->outSize) return 0;
        for (const char* m = VRKCurrentListNesting(ctx); *m; ++m) Put(ctx, *m);
        k += 2;
        continue;
      }
    }
    // A template character that starts none of the constructs above reaches this point and is
    // copied like other text.
    Put(ctx, c);
    ++k;
  }
  return 1;
}

const char* VRKCurrentListNesting(VRKContext* ctx) {
  int32_t n = 0;
  const int32_t depth = ctx->listDepth < 0 ? 0 : ctx->listDepth > 8 ? 8 : ctx->listDepth;
  for (int32_t k = 0; k < depth; ++k) {
    const int32_t v = ctx->listStack[k];
    char c;
    // A positive entry is the running item number of a numbered list, so a stack of 3 and a
    // bulleted level gives "#*".
    if (v >= 1) c = '#';
    else if (v == kVRKBulleted) c = '*';
    else if (v == kVRKDefinitionTerm) c = ';';
    else if (v == kVRKDefinition || v == kVRKIndent) c = ':';
    else if (v == kVRKTableCell || v == kVRKTableHeadCell) c = '|';
    else continue;
    ctx->listNesting[n++] = c;
  }
  // The string lives in the context and is overwritten by the next call.
  ctx->listNesting[n] = 0;
  return ctx->listNesting;
}

// -------------------------------------------------------------------------------------------------------------
// Encoders

int32_t VRKEncodeCharFunDict(const char* src, int32_t, int32_t* index, VRKContext* ctx, const void* dict) {
  const char c = src[*index];
  // The table ends at an entry with a null replacement, and the first match wins. A null table
  // copies characters unchanged.
  for (const auto* e = static_cast<const VRKCharDictEntry*>(dict); e && e->replacement; ++e) {
    if (e->c != c) continue;
    if (!VRKAddString(e->replacement, -1, ctx->templateChar, ctx)) return 1;
    ++*index;
    return 0;
  }
  // Passed with template character 0, so a template character in the source is not taken for a
  // construct, unlike one in a replacement.
  if (!VRKAddString(&c, 1, 0, ctx)) return 1;
  ++*index;
  return 0;
}

namespace {

// (character, the character that must precede it; 0 for any).
constexpr char kVRKEscapes[21][2] = {
    {'*', '\n'}, {'#', '\n'}, {';', '\n'}, {':', '\n'},  {'=', '\n'},  {'-', '\n'}, {'*', '*'},
    {'/', '/'},  {'#', '#'},  {'_', '_'},  {'^', '^'},   {',', ','},   {'[', '['},  {']', ']'},
    {'{', '{'},  {'}', '}'},  {'<', '<'},  {'>', '>'},   {'\\', '\\'}, {'~', 0},    {'|', 0},
};

// The character before the next output byte: a line feed at the start of a line (blanks only since the last
// line end or the beginning), else the last byte.
char Preceding(const VRKContext* ctx) {
  for (int32_t k = ctx->outLen - 1; k >= 0; --k) {
    const char b = ctx->out[k];
    if (b == '\n' || b == '\r') return '\n';
    // Answers the last byte written, not b: after "a " this is the blank, so a line-start escape
    // does not apply there.
    if (b != ' ' && b != '\t') return ctx->out[ctx->outLen - 1];
  }
  return '\n';
}

}  // namespace

// Puts '~' before a character that would read as markup if the output were parsed again. The test
// looks at the output, so in the middle of a line "**" becomes "*~*": the first star is harmless
// alone and the second would complete the pair.
int32_t encodeCharFunVRK(const char* src, int32_t, int32_t* index, VRKContext* ctx, const void*) {
  const char c = src[*index];
  const char before = Preceding(ctx);
  for (const auto& e : kVRKEscapes) {
    if (e[0] == c && (e[1] == 0 || e[1] == before)) {
      const char escaped[2] = {'~', c};
      if (!VRKAddString(escaped, 2, 0, ctx)) return 1;
      ++*index;
      return 0;
    }
  }
  if (!VRKAddString(&c, 1, 0, ctx)) return 1;
  ++*index;
  return 0;
}

namespace {

// Writes raw bytes counted one UTF-16 unit each, leaving the column alone (room checked by the caller).
void PutRaw(VRKContext* ctx, const char* s, int32_t n) {
  std::memcpy(ctx->out + ctx->outLen, s, size_t(n));
  ctx->outLen += n;
  ctx->outUTF16Len += n;
}

// "\uN?" with N the unit as a signed 16-bit number.
void PutRTFUnit(VRKContext* ctx, uint32_t unit) {
  // Exactly enough for a backslash, 'u', a sign, five digits and '?'.
  char text[9];
  int32_t n = 0;
  // Unit 0xD83D is 55357 and is written as -10179.
  int32_t v = unit > 32767 ? int32_t(unit) - 65536 : int32_t(unit);
  text[n++] = '\\';
  text[n++] = 'u';
  if (v < 0) {
    text[n++] = '-';
    v = -v;
  }
  char digits[6];
  int32_t d = 0;
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (d > 0) text[n++] = digits[--d];
  text[n++] = '?';
  PutRaw(ctx, text, n);
}

}  // namespace

int32_t encodeCharRTFFun(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, const void*) {
  const int32_t i = *index;
  const auto b = uint8_t(src[i]);
  if (b < 0x80) {
    if (ctx->outLen + 1 >= ctx->outSize) return 1;
    if (b == '\\' || b == '{' || b == '}') PutRaw(ctx, "\\", 1);
    PutRaw(ctx, src + i, 1);
    *index = i + 1;
    return 0;
  }
  int32_t extra = 0;
  uint32_t cp = 0;
  if ((b & 0xE0) == 0xC0) extra = 1, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) extra = 2, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) extra = 3, cp = b & 0x07;
  bool valid = extra > 0 && i + extra < srcLen;  // the whole sequence inside the source
  for (int32_t k = 1; valid && k <= extra; ++k) {
    const auto c = uint8_t(src[i + k]);
    if ((c & 0xC0) != 0x80) valid = false;
    else cp = (cp << 6) | (c & 0x3F);
  }
  if (!valid || cp > 0x10FFFF) {  // a stray or cut byte is dropped
    *index = i + 1;
    return 0;
  }
  // RTF numbers are UTF-16 units, so a code point beyond 0xFFFF needs a surrogate pair: U+1F600
  // becomes D83D and DE00. Both halves are checked for room together so that no lone half is
  // written.
  if (cp > 0xFFFF) {
    if (ctx->outLen + 18 >= ctx->outSize) return 1;
    PutRTFUnit(ctx, 0xD800 + ((cp - 0x10000) >> 10));
    PutRTFUnit(ctx, 0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    if (ctx->outLen + 9 >= ctx->outSize) return 1;
    PutRTFUnit(ctx, cp);
  }
  *index = i + 1 + extra;
  return 0;
}

int32_t encodeURLFunRTF(const char* target, int32_t length, VRKContext* ctx, const void* data) {
  // The loop has no step of its own because the encoder moves i past the whole sequence it read.
  for (int32_t i = 0; i < length;) {
    if (target[i] == '"') {  // would end the field instruction's quoted argument
      if (!VRKAddString("%22", 3, 0, ctx)) return 1;
      ++i;
      continue;
    }
    const int32_t code = encodeCharRTFFun(target, length, &i, ctx, data);
    if (code) return code;
  }
  return 0;
}

int32_t VRKEncodeURLFunDict(const char* target, int32_t length, VRKContext* ctx, const void* dict) {
  for (int32_t i = 0; i < length;) {
    if (VRKEncodeCharFunDict(target, length, &i, ctx, dict)) return 1;
  }
  return 0;
}

// -------------------------------------------------------------------------------------------------------------
// Word wrapping

int32_t wordwrapCheckVRKFun(const char* out, int32_t outLen, int32_t index, VRKContext* ctx, const void*) {
  // A table row must stay on one source line, so nothing is broken while a cell is open.
  for (int32_t k = 0; k < ctx->listDepth && k < 8; ++k) {
    if (ctx->listStack[k] == kVRKTableCell || ctx->listStack[k] == kVRKTableHeadCell) return 0;
  }
  if (out[index] != ' ' || index + 1 >= outLen) return 0;
  const char next = out[index + 1];
  // These characters at the start of a line would be read as a list, heading or table.
  return next == '#' || next == '*' || next == '=' || next == '|' ? 0 : 1;
}

int32_t wordwrapCheckRTFFun(const char* out, int32_t, int32_t index, VRKContext*, const void*) {
  // Answer 2 breaks after the blank and keeps it, because RTF readers ignore line ends and the
  // words would otherwise run together.
  return out[index] == ' ' ? 2 : 0;
}

// Runs after text was written and looks backwards for the last permitted break. With width 10,
// "hello world" has its blank at index 5 replaced by the line end, and the column becomes 5.
int32_t checkWordwrap(VRKContext* ctx, const VRKOutputFormat* format) {
  if (!format || format->wrapWidth <= 0 || ctx->column < format->wrapWidth) return 0;
  char* out = ctx->out;
  int32_t at = -1, kind = 0;
  for (int32_t k = ctx->outLen - 1; k >= 0 && at < 0; --k) {
    const char b = out[k];
    if (b == '\n' || b == '\r') return 0;
    if (format->wrapCheckFun) {
      kind = format->wrapCheckFun(out, ctx->outLen, k, ctx, format->wrapCheckData);
      if (kind != 0) at = k;
    } else if (b == ' ' || b == '\t') {
      kind = 1;
      at = k;
    }
  }
  if (at < 0) return 0;
  // A blank with nothing but blanks before it on its line (the indent an earlier break wrote) is no place for a
  // break: it would only leave an empty line, and again at every later check while the long word lasts.
  if (out[at] == ' ' || out[at] == '\t') {
    int32_t j = at - 1;
    while (j >= 0 && (out[j] == ' ' || out[j] == '\t')) --j;
    if (j < 0 || out[j] == '\n' || out[j] == '\r') return 0;
  }
  const char* eol = Eol(ctx);
  const int32_t eolLength = int32_t(std::strlen(eol));
  const int32_t indent = ctx->wrapIndent > 0 ? ctx->wrapIndent : 0;
  // The bytes the tail has to move. Kind 1 reuses the blank's place, so a two-byte line end with
  // indent 2 needs 3 more bytes, and 4 for kind 2.
  const int32_t d = eolLength + indent - (kind == 1 ? 1 : 0);
  const int32_t tail = ctx->outLen - at - 1;  // bytes after the break index
  if (d > 0) {
    if (ctx->outLen + d > ctx->outSize) return 1;
    std::memmove(out + at + 1 + d, out + at + 1, size_t(tail));
    ctx->outLen += d;
    ctx->outUTF16Len += d;
  }
  int32_t w = kind == 1 ? at : at + 1;
  std::memcpy(out + w, eol, size_t(eolLength));
  w += eolLength;
  std::memset(out + w, ' ', size_t(indent));
  ctx->column = indent + tail;
  return 0;
}
