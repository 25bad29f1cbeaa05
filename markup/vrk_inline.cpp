// Inline markup: the style stack, links and images, plugin calls, math, and re-parsed output.
#include "markup/vrk_inline.h"

#include <cstring>

#include "markup/tex_mathml.h"
#include "markup/vrk_process.h"

namespace {

// Writes the inline part of a conversion: styled spans, links and images, plugin calls and math,
// read at srcPos and appended to the output. Open spans stand in styleStack, outermost first, and
// ending one also closes and reopens the styles above it, which keeps the output nested. A link
// target is kept as a place in the source, because the end of the link may still need it. Output
// of a rewriter can become source again by swapping the two work areas. A non-zero answer ends the
// work, but a 3 from a structure hook, plugin or math function only sets stopRequested.
inline int32_t Write(VRKContext* ctx, const char* templ) {
  return VRKAddString(templ, -1, ctx->templateChar, ctx) ? 0 : 1;
}

inline int32_t Wrap(VRKParseState* st) { return checkWordwrap(&st->ctx, st->format); }

// Leaves the enclosing function with the first non-zero code. The do-while form makes it a single
// statement, so it can be the body of an unbraced if or for.
#define VRK_TRY(expr)                    \
  do {                                   \
    if (int32_t rc_ = (expr)) return rc_; \
  } while (0)

// Indexed by style kind, so the order has to follow the values of the kind constants.
const char* const kMarkup[9] = {"**", "//", "__", "^^", ",,", "##", "{{{", "[[", "{{"};

// Monospace and verbatim have no case and share the code templates.
const char* BeginTemplate(const VRKOutputFormat* f, int32_t kind) {
  switch (kind) {
    case kVRKBold: return f->boldBegin;
    case kVRKItalic: return f->italicBegin;
    case kVRKUnderline: return f->underlineBegin;
    case kVRKSuperscript: return f->superscriptBegin;
    case kVRKSubscript: return f->subscriptBegin;
    default: return f->codeBegin;
  }
}

const char* EndTemplate(const VRKOutputFormat* f, int32_t kind) {
  switch (kind) {
    case kVRKBold: return f->boldEnd;
    case kVRKItalic: return f->italicEnd;
    case kVRKUnderline: return f->underlineEnd;
    case kVRKSuperscript: return f->superscriptEnd;
    case kVRKSubscript: return f->subscriptEnd;
    default: return f->codeEnd;
  }
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Length of the line end at k (LF, CR or CR LF), 0 when there is none.
int32_t LineEndAt(const char* s, int32_t n, int32_t k) {
  if (k >= n) return 0;
  if (s[k] == '\n') return 1;
  if (s[k] == '\r') return k + 1 < n && s[k + 1] == '\n' ? 2 : 1;
  return 0;
}

// A line end directly followed by another one.
bool BlankLineAt(const char* s, int32_t n, int32_t k) {
  // CR LF counts as one line end, so it takes CR LF CR LF to make a blank line. A line holding
  // only spaces is not blank here.
  const int32_t e = LineEndAt(s, n, k);
  return e > 0 && LineEndAt(s, n, k + e) > 0;
}

// Inside monospace the code templates are already open, so verbatim text does not get them a
// second time.
bool InlineVerbatimFramed(const VRKParseState* st) {
  return (st->ctx.options & VRKOptVerbatimAsCode) && VRKFindStyle(st, kVRKMonospace) < 0;
}

// Inline markup has no list level or item, hence -1 and 0.
int32_t InlineHook(VRKParseState* st, int32_t entering, int32_t kind) {
  return VRKCallHook(st, st->format->inlineHookFun, -1, 0, entering, kMarkup[kind]);
}

// Writes the opening markup of a style kind (not links and images).
int32_t OpenKind(VRKParseState* st, int32_t kind) {
  if (kind == kVRKVerbatim) {
    if (!InlineVerbatimFramed(st)) return 0;
    VRK_TRY(Write(&st->ctx, st->format->codeBegin));
    return Wrap(st);
  }
  // The hook runs before the begin template here and after the end template in CloseKind, so
  // whatever it writes lies outside the span.
  VRK_TRY(InlineHook(st, 1, kind));
  VRK_TRY(Write(&st->ctx, BeginTemplate(st->format, kind)));
  return Wrap(st);
}

// Writes the end of one open kind; the entry is still on the stack.
int32_t CloseKind(VRKParseState* st, uint8_t entry) {
  const VRKOutputFormat* f = st->format;
  VRKContext* ctx = &st->ctx;
  const int32_t kind = VRKStyleKind(entry);
  // A refused target got no opening markup and no entering hook, so its end must write nothing
  // either.
  if (entry & kVRKRefusedTarget) return 0;
  if (kind == kVRKVerbatim) {
    if (!InlineVerbatimFramed(st)) return 0;
    VRK_TRY(Write(ctx, f->codeEnd));
    return Wrap(st);
  }
  if (kind == kVRKImage || kind == kVRKLink) {
    const bool image = kind == kVRKImage;
    const char* middle = image ? f->imageMiddle : f->linkMiddle;
    // With the target last, the text has been written by now, and the output order is begin, text,
    // middle, target, end. Otherwise addLinkBegin has already written the target.
    if (middle && (image ? f->imageSourceLast : f->linkTargetLast)) {
      VRK_TRY(Write(ctx, middle));
      VRK_TRY(addLink(ctx, f));
      VRK_TRY(Wrap(st));
    }
    VRK_TRY(Write(ctx, image ? f->imageEnd : f->linkEnd));
  } else {
    VRK_TRY(Write(ctx, EndTemplate(f, kind)));
  }
  VRK_TRY(Wrap(st));
  return InlineHook(st, 0, kind);
}

// "javascript:" in any case, with the blanks, tabs and line ends that browsers skip inside a scheme.
bool RefusedTarget(const char* t, int32_t n) {
  static const char kScheme[] = "javascript:";
  // Leading bytes up to 0x20 are skipped first. The unsigned cast keeps UTF-8 bytes, which may be
  // negative as char, from being skipped with them.
  int32_t k = 0;
  while (k < n && uint8_t(t[k]) <= 0x20) ++k;
  for (const char* p = kScheme; *p; ++p) {
    while (k < n && (t[k] == '\t' || t[k] == '\n' || t[k] == '\r')) ++k;
    // A target that ends before the colon, such as "javascript", is an ordinary one.
    if (k >= n) return false;
    char c = t[k++];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != *p) return false;
  }
  return true;
}

// Plugin call syntax after the opening mark: the name and the data, and where parsing goes on.
struct PluginCall {
  int32_t nameStart, nameLength;
  int32_t dataStart, dataLength;
  int32_t resume;
};

void ReadPluginName(const char* s, int32_t n, int32_t k, PluginCall* call) {
  while (k < n && IsBlank(s[k])) ++k;
  call->nameStart = k;
  while (k < n && !IsBlank(s[k]) && !IsLineEnd(s[k]) && s[k] != '>') ++k;
  call->nameLength = k - call->nameStart;
  while (k < n && IsBlank(s[k])) ++k;
  // One line end after the name belongs to the call, so the data of a multi-line call starts on
  // the next line.
  if (k < n && s[k] == '\r') ++k;
  if (k < n && s[k] == '\n') ++k;
  call->dataStart = k;
}

// Finds the first closing mark from dataStart on. In a block the mark counts only at the start of
// a line with nothing but blanks behind it, so a ">>" in the middle of a line stays data.
void ReadPluginData(const char* s, int32_t n, bool block, bool triple, PluginCall* call) {
  const int32_t m = triple ? 3 : 2;
  auto closeAt = [&](int32_t k) {
    if (k + m > n) return false;
    for (int32_t j = 0; j < m; ++j) {
      if (s[k + j] != '>') return false;
    }
    return true;
  };
  int32_t end = -1;
  for (int32_t k = call->dataStart; k < n && end < 0; ++k) {
    if (!closeAt(k)) continue;
    if (!block) {
      end = k;
      break;
    }
    const bool lineStart = k == call->dataStart || IsLineEnd(s[k - 1]);
    if (!lineStart) continue;
    int32_t j = k + m;
    while (j < n && IsBlank(s[j])) ++j;
    if (j >= n || IsLineEnd(s[j])) end = k;
  }
  if (end < 0) {  // unclosed: the last bytes are read as text
    // With n at 100, an unclosed call ends its data at 99, or at 98 with three brackets. The clamp
    // below keeps the length from going negative when the data starts later than that.
    int32_t stop = n - (triple ? 2 : 1);
    if (stop < call->dataStart) stop = call->dataStart;
    call->dataLength = stop - call->dataStart;
    call->resume = stop;
    return;
  }
  call->resume = end + m;
  int32_t dataEnd = end;
  // One line end before the closing mark is not data. LF is tested before CR so that a CR LF goes
  // as a whole.
  if (dataEnd > call->dataStart && s[dataEnd - 1] == '\n') --dataEnd;
  if (dataEnd > call->dataStart && s[dataEnd - 1] == '\r') --dataEnd;
  call->dataLength = dataEnd - call->dataStart;
}

// The first fitting entry wins, so a prefix entry hides later ones that it also fits: a prefix
// "ab" takes "abc" before an exact "abc" further down. Flag 8 must agree with the number of
// brackets. The table ends at a null name, and -1 means no match.
int32_t MatchPlugin(const char* s, const PluginCall& call, bool triple, const VRKOutputFormat* f) {
  if (call.nameLength == 0 || !f || !f->pluginTable) return -1;
  for (int32_t e = 0; f->pluginTable[e].name; ++e) {
    const VRKPluginEntry& p = f->pluginTable[e];
    if (((p.flags & 8) != 0) != triple) continue;
    const auto len = int32_t(std::strlen(p.name));
    const bool prefix = (p.flags & 1) != 0;
    if (len > call.nameLength || (!prefix && len != call.nameLength)) continue;
    if (std::memcmp(p.name, s + call.nameStart, size_t(len)) == 0) return e;
  }
  return -1;
}

}  // namespace

// Compares kinds and not whole entries, because an entry can also carry the kVRKRefusedTarget bit.
int32_t VRKFindStyle(const VRKParseState* st, int32_t kind) {
  for (int32_t j = 0; j < st->styleCount; ++j) {
    if (VRKStyleKind(st->styleStack[j]) == kind) return j;
  }
  return -1;
}

int32_t VRKCallHook(VRKParseState* st, VRKStructureHookFn hook, int32_t level, int32_t item, int32_t entering,
                    const char* markup) {
  if (!hook) return 0;
  VRKContext* ctx = &st->ctx;
  // srcOffset can be negative after swapBuffers; the unsigned sum wraps instead of overflowing.
  const int32_t position = int32_t(uint32_t(ctx->srcPos) + uint32_t(ctx->srcOffset));
  const int32_t rc = hook(level, item, entering, markup, position, VRKLineNumber(ctx), ctx, st->format->hookData);
  // A 3 is a request to stop and not an error, so the caller finishes its markup as after a 0.
  if (rc == 3) {
    st->stopRequested = 1;
    return 0;
  }
  return rc;
}

// A style mark is a toggle: it ends the kind if that is open at any depth, and opens it otherwise.
// With bold, italic and underline open, a bold mark closes underline, italic and bold, then opens
// italic and underline again.
int32_t processStyleTag(VRKParseState* st, int32_t kind) {
  const int32_t j = VRKFindStyle(st, kind);
  if (j >= 0) {
    // Closed from the innermost outwards with the entries still on the stack, since CloseKind
    // looks there for monospace.
    for (int32_t k = st->styleCount - 1; k >= j; --k) VRK_TRY(CloseKind(st, st->styleStack[k]));
    // The kinds above j open again in their order; links and images stay closed.
    const int32_t oldCount = st->styleCount;
    // The surviving entries move down within the same array. styleCount stays below k, so no entry
    // is overwritten before it is read.
    st->styleCount = j;
    for (int32_t k = j + 1; k < oldCount; ++k) {
      const uint8_t entry = st->styleStack[k];
      const int32_t reopened = VRKStyleKind(entry);
      if (reopened == kVRKLink || reopened == kVRKImage) continue;
      st->styleStack[st->styleCount++] = entry;
      if (reopened != kVRKVerbatim) VRK_TRY(OpenKind(st, reopened));
    }
    return 0;
  }
  if (kind == kVRKLink || kind == kVRKImage) return 0;  // an end mark with nothing open
  // Such a format takes the text of an image without styles, so marks inside it are dropped.
  if (st->format->plainImageText && VRKFindStyle(st, kVRKImage) >= 0) return 0;
  // A mark that would need a tenth entry is ignored.
  if (st->styleCount >= 9) return 0;
  st->styleStack[st->styleCount++] = uint8_t(kind);
  return OpenKind(st, kind);
}

int32_t flushStyleTags(VRKParseState* st) {
  while (st->styleCount > 0) {
    // The entry leaves the stack only after its end is written, and unlike in processStyleTag
    // nothing opens again.
    VRK_TRY(CloseKind(st, st->styleStack[st->styleCount - 1]));
    --st->styleCount;
  }
  return 0;
}

// Reads the target at srcPos, writes what comes before the link text and pushes the entry that
// CloseKind ends later. srcPos is left at the text, or at whatever ended the target when the
// target serves as the text.
int32_t addLinkBegin(VRKParseState* st, bool image) {
  VRKContext* ctx = &st->ctx;
  const VRKOutputFormat* f = st->format;
  // Nothing opens inside an image, and no link inside a link, but an image inside a link is
  // allowed. srcPos stays put in the ignored case.
  if (VRKFindStyle(st, kVRKImage) >= 0 || (!image && VRKFindStyle(st, kVRKLink) >= 0)) return 0;
  const char* s = ctx->src;
  const int32_t n = ctx->srcLen;
  int32_t k = ctx->srcPos;
  while (k < n && IsBlank(s[k])) ++k;
  const int32_t start = k;
  // Only a doubled bracket closes, so "a]b]]" gives the target "a]b". A '|', a blank line or the
  // end of the source ends it too.
  const char close = image ? '}' : ']';
  while (k < n && !BlankLineAt(s, n, k) && s[k] != '|' && !(s[k] == close && k + 1 < n && s[k + 1] == close)) ++k;
  const int32_t stop = k;
  int32_t end = stop;
  while (end > start && (IsBlank(s[end - 1]) || IsLineEnd(s[end - 1]))) --end;
  // A target of blanks only opens nothing, and processStyleTag ignores an end mark that has no
  // entry.
  if (end == start) {
    ctx->srcPos = stop;
    return 0;
  }
  // Kept as an index into the source for addLink, which may run only when the link closes.
  ctx->linkStart = start;
  ctx->linkLength = end - start;
  const bool refused = RefusedTarget(s + start, end - start);
  const int32_t kind = image ? kVRKImage : kVRKLink;
  // A refused target loses its markup and hooks, but the text is still written below.
  if (!refused) {
    const int32_t saved = ctx->srcPos;
    ctx->srcPos = start;  // the hook sees the target's position and line
    const int32_t rc = InlineHook(st, 1, kind);
    ctx->srcPos = saved;
    VRK_TRY(rc);
    const char* middle = image ? f->imageMiddle : f->linkMiddle;
    if (middle) {
      VRK_TRY(Write(ctx, image ? f->imageBegin : f->linkBegin));
      VRK_TRY(Wrap(st));
      if (!(image ? f->imageSourceLast : f->linkTargetLast)) {
        VRK_TRY(addLink(ctx, f));
        VRK_TRY(Write(ctx, middle));
        VRK_TRY(Wrap(st));
      }
    }
  }
  if (stop < n && s[stop] == '|') {
    k = stop + 1;
    while (k < n && IsBlank(s[k])) ++k;
    ctx->srcPos = k;
  } else {
    // The target is the text.
    for (int32_t i = 0; i < end - start;) {
      if (f->charHookFun) f->charHookFun(int32_t(uint32_t(start + i) + uint32_t(ctx->srcOffset)), ctx, f->charHookData);
      if (f->encodeCharFun) {
        // The encoder moves i by at least one byte whenever it answers 0, so the loop ends.
        VRK_TRY(f->encodeCharFun(s + start, end - start, &i, ctx, f->encodeCharData));
      } else {
        if (ctx->outLen >= ctx->outSize) return 1;
        const char c = s[start + i++];
        ctx->out[ctx->outLen++] = c;
        ctx->outUTF16Len += VRKUTF16Units(c);
        ++ctx->column;
      }
      VRK_TRY(Wrap(st));
    }
    ctx->srcPos = stop;
  }
  if (st->styleCount < 9) st->styleStack[st->styleCount++] = uint8_t(kind | (refused ? kVRKRefusedTarget : 0));
  return 0;
}

// Writes the target recorded by addLinkBegin and answers 1 when the output is full. The first
// matching prefix is replaced, so a longer prefix has to stand before a shorter one that it begins
// with. Only the remainder goes through the URL encoder: with the prefix "Wiki:", the target
// "Wiki:Home" gives the replacement and then the encoded "Home".
int32_t addLink(VRKContext* ctx, const VRKOutputFormat* f) {
  const char* t = ctx->src + ctx->linkStart;
  int32_t n = ctx->linkLength;
  if (f->linkPrefixes) {
    for (const VRKLinkPrefix* p = f->linkPrefixes; p->prefix; ++p) {
      const auto m = int32_t(std::strlen(p->prefix));
      if (m > n || std::memcmp(p->prefix, t, size_t(m)) != 0) continue;
      if (Write(ctx, p->replacement)) return 1;
      if (checkWordwrap(ctx, f)) return 1;
      t += m;
      n -= m;
      break;
    }
  }
  if (f->encodeURLFun) return f->encodeURLFun(t, n, ctx, f->encodeURLData) ? 1 : 0;
  // Without an encoder the rest of the target is copied whole or not at all.
  if (ctx->outLen + n > ctx->outSize) return 1;
  std::memcpy(ctx->out + ctx->outLen, t, size_t(n));
  ctx->outLen += n;
  for (int32_t k = 0; k < n; ++k) ctx->outUTF16Len += VRKUTF16Units(t[k]);
  return 0;
}

// Reads and matches the name just as addPlugin does, but moves nothing in the parse state. Answers
// the table index, or -1.
int32_t findPlugin(const char* src, int32_t srcLen, int32_t index, bool triple, const VRKOutputFormat* format) {
  PluginCall call{};
  ReadPluginName(src, srcLen, index, &call);
  return MatchPlugin(src, call, triple, format);
}

int32_t addPlugin(VRKParseState* st, bool block, bool triple, bool* reparse) {
  VRKContext* ctx = &st->ctx;
  const char* s = ctx->src;
  PluginCall call{};
  ReadPluginName(s, ctx->srcLen, ctx->srcPos, &call);
  ReadPluginData(s, ctx->srcLen, block, triple, &call);
  // Moved before the lookup, so a call to an unknown plugin is passed over and leaves nothing in
  // the output.
  ctx->srcPos = call.resume;
  *reparse = false;
  const int32_t e = MatchPlugin(s, call, triple, st->format);
  if (e < 0) return 0;
  const VRKPluginEntry& p = st->format->pluginTable[e];
  if (!p.fn) return 0;
  const int32_t rc = p.fn(s + call.nameStart, call.nameLength, s + call.dataStart, call.dataLength, ctx, p.userData);
  if (rc == 3) {
    st->stopRequested = 1;
    return 0;
  }
  // Only a successful call can ask for its output to be parsed again, and flag 16 overrules flag
  // 2.
  if (rc) return rc;
  *reparse = (p.flags & 2) && !(p.flags & 16);
  return 0;
}

int32_t addMath(VRKParseState* st, bool display) {
  VRKContext* ctx = &st->ctx;
  const char* s = ctx->src;
  const int32_t n = ctx->srcLen;
  const int32_t start = ctx->srcPos;
  int32_t k = start;
  while (k < n && !(s[k] == '$' && k + 1 < n && s[k + 1] == '$') && !BlankLineAt(s, n, k)) ++k;
  // Steps over the closing "$$" but never past the source: with the mark at 8 and n at 10, srcPos
  // becomes 10, and an unclosed formula ends at n as well.
  ctx->srcPos = k + 2 < n ? k + 2 : n;
  const VRKOutputFormat* f = st->format;
  // Without a math function the formula is read past and writes nothing.
  if (!f->mathFun) return 0;
  const int32_t rc = f->mathFun(s + start, k - start, display ? 1 : 0, ctx, f->mathData);
  if (rc == 3) {
    st->stopRequested = 1;
    return 0;
  }
  return rc;
}

// Makes the output from p on the next source, with the unread source behind it, and turns the old
// source area into the output area. With p 100, outLen 130, srcPos 400 and srcLen 1000, the 600
// unread bytes go to 130, srcLen becomes 730, and srcPos and outLen become 100. srcOffset grows by
// 270, so index 130 still stands for 400.
int32_t swapBuffers(VRKParseState* st, int32_t p, int32_t columnAtP) {
  VRKContext* ctx = &st->ctx;
  const int32_t rest = ctx->srcLen - ctx->srcPos;
  // Tested before anything changes. outSize is kept across the swap, so both areas must have that
  // size.
  if (ctx->outSize < ctx->outLen + rest || ctx->outSize < p || p > ctx->outLen) return 1;
  // Line ends up to srcPos must be counted while the old source is still in place, because
  // lineCountedTo restarts at p below.
  VRKLineNumber(ctx);
  char* src = st->srcArea;
  char* out = ctx->out;
  std::memcpy(out + ctx->outLen, src + ctx->srcPos, size_t(rest));
  // The new output area needs the first p bytes of the output, and those below copiedLength are
  // already equal. This may overwrite unread source, so it has to follow the copy of the rest.
  if (st->copiedLength < p) std::memcpy(src + st->copiedLength, out + st->copiedLength, size_t(p - st->copiedLength));
  // Later writes change the output only from the start of its current line on (word wrapping, trimmed cell
  // ends), so only the bytes before that line are sure to stay equal in both areas.
  int32_t lineStart = p;
  while (lineStart > 0 && out[lineStart - 1] != '\n' && out[lineStart - 1] != '\r') --lineStart;
  st->copiedLength = lineStart;
  const int32_t oldOutLen = ctx->outLen;
  ctx->srcLen += ctx->outLen - ctx->srcPos;
  ctx->srcOffset = int32_t(uint32_t(ctx->srcPos) + uint32_t(ctx->srcOffset) - uint32_t(oldOutLen));
  ctx->outLen = p;
  ctx->lineCountedTo = p;
  ctx->srcPos = p;
  ctx->src = out;
  ctx->out = src;
  st->srcArea = out;
  // The output's UTF-16 length and column go back to what they were at p.
  int32_t units = 0;
  for (int32_t k = p; k < oldOutLen; ++k) units += VRKUTF16Units(out[k]);
  ctx->outUTF16Len -= units;
  ctx->column = columnAtP;
  // In the new source the rewritten bytes end here and the untouched text begins.
  st->rewriteEnd = oldOutLen;
  return 0;
}

// Offers the text at srcPos to the rewriters in table order, and the first one that changes
// something ends the round. An answer of 0 passes to the next, 1 means replaced, and other codes
// go up to the caller.
int32_t VRKRewriteSource(VRKParseState* st) {
  VRKContext* ctx = &st->ctx;
  const VRKOutputFormat* f = st->format;
  // A rewriter writes its replacement to the output, so the start and column are noted first for
  // swapBuffers to take it back out.
  const int32_t before = ctx->outLen, column = ctx->column;
  for (const VRKSourceRewriter* r = f->sourceRewriters; r && r->fn; ++r) {
    int32_t index = ctx->srcPos;
    const int32_t rc = r->fn(ctx->src, ctx->srcLen, &index, ctx, r->data);
    if (rc == 0) continue;
    if (rc != 1) return rc;
    if (index <= ctx->srcPos && ctx->outLen == before) continue;  // nothing replaced after all
    // An unmoved index with new output is an insertion, and a moved index without output is a
    // deletion. An index beyond the source is not taken over.
    if (index > ctx->srcPos && index <= ctx->srcLen) ctx->srcPos = index;
    return swapBuffers(st, before, column);
  }
  return 0;
}

// -------------------------------------------------------------------------------------------------------------
// Math as MathML

namespace {

// Writes text through the format's character encoder (or as it is).
int32_t WriteEncoded(VRKContext* ctx, const char* s, int32_t n) {
  const VRKOutputFormat* f = ctx->format;
  for (int32_t i = 0; i < n;) {
    if (f && f->encodeCharFun) {
      if (f->encodeCharFun(s, n, &i, ctx, f->encodeCharData)) return 1;
    } else {
      // A template character of 0 turns directives off, so a '%' in the text stays as it is.
      if (!VRKAddString(s + i, 1, 0, ctx)) return 1;
      ++i;
    }
  }
  return 0;
}

}  // namespace

// Converts TeX in the work area passed as data and wraps the result in a math element. Answers 1
// only when the output is full, since a formula that cannot be converted is written as text.
int32_t VRKMathFunMathML(const char* math, int32_t length, int32_t display, VRKContext* ctx, void* data) {
  const auto* work = static_cast<const VRKMathWork*>(data);
  const char* text = nullptr;
  int32_t textLength = 0;
  // Starts as a failure, so a missing work area or an empty formula takes the text path.
  int32_t code = 1;
  if (work && work->words && length > 0) {
    const uint32_t flags = STP_DISPLAY | (display ? 0u : uint32_t(STP_INLINE));
    code = STPParse(math, length, STPGetSourceCharUtf8, STPWriteMathML, nullptr, flags, work->words, work->count);
    if (code == 0) code = STPGetUtf8(work->words, &text, &textLength);
  }
  if (code != 0) return WriteEncoded(ctx, math, length);  // refused: the TeX as text
  const char* open = display ? "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\">"
                             : "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  // VRKAddString answers 0 when the output is full, the reverse of the codes used here.
  if (!VRKAddString(open, -1, 0, ctx) || !VRKAddString(text, textLength, 0, ctx) ||
      !VRKAddString("</math>", -1, 0, ctx)) {
    return 1;
  }
  return 0;
}
