// The regular-expression matcher.
//
// Protocol of one node: a first attempt at a position, then, while the node answered RE_MATCHED_MORE, further
// requests for its next way at the same position; the state between them lives in the node. A sequence node
// matches its whole chain of elements (first element, rest, rest of the rest...) in one loop, walking back
// through the chain by the distances it stores, so only nesting recurses. A group's record is kept only
// while the group takes part in the match: whatever fails or is abandoned clears the groups inside it.
#include "textio/zia_regexp_nodes.h"

namespace {

// Recursion bound of the matcher: every nesting level of a compiled pattern costs at most five frames.
constexpr int32_t kMaxMatchDepth = 5 * RE_MAX_NESTING + 16;
// Units of work (node matches, repetition iterations, 16 units scanned) between two abort polls: well under a
// millisecond, so a callback with a clock enforces a time limit on any pattern.
constexpr int32_t kPollWork = 4096;
// Maximal runs of single-unit repetitions remembered, and repetitions whose iteration ends are kept.
constexpr int32_t kRunCacheSize = 8;
constexpr int32_t kMaxChains = 16;

// A stretch [from, to) of the text whose units a single-unit element accepts, `to` being the end of the text
// or a unit it refuses: a run from any position inside ends at `to`.
struct UnitRun {
  const RENode* element;
  int32_t from, to;
};

// The iteration ends of a repetition's last first attempt: ends[i] is where iteration i ended (ends[0] the
// start), for i below `valid`. An element's first attempt depends on the text and its position only (the
// pattern has no back-references), so a next way takes its end from here instead of matching again.
struct Chain {
  const RENode* node;
  int32_t pos;
  int32_t valid;
  int32_t* ends;   // length - pos + 2 entries at most are used
  int32_t* slot;   // the chain's whole area (ends moves inside it when a later position reuses the iterations)
  bool reusable;   // a greedy or possessive first attempt whose last iteration failed
};

struct Matcher {
  const uint16_t* text;
  int32_t length;
  REAbortFn abortFn;
  void* arg;
  int32_t depth;
  bool hasGroups;  // false: nothing to clear when a branch is abandoned
  // The single unit that the element after a sequence element must match first, set by the sequence while it
  // asks that element for its next way (null: none known); a greedy repetition skips the ways it refuses.
  const RENode* follow = nullptr;
  const RENode* followRepeat = nullptr;  // handed from match to the repetition it calls
  bool exactGroups = false;              // back-references read groups mid-match: no shortcuts
  int32_t work = 0;
  int32_t runCount = 0;
  int32_t nChains = 0;
  UnitRun runs[kRunCacheSize] = {};
  Chain chains[kMaxChains] = {};
};

bool IsDigit(uint16_t u) { return u >= '0' && u <= '9'; }
bool IsLower(uint16_t u) { return u >= 'a' && u <= 'z'; }
bool IsUpper(uint16_t u) { return u >= 'A' && u <= 'Z'; }
bool IsAlpha(uint16_t u) { return IsLower(u) || IsUpper(u); }
bool IsWordUnit(uint16_t u) { return IsAlpha(u) || IsDigit(u) || u == '_'; }
bool IsSpaceUnit(uint16_t u) { return u == 9 || u == 10 || u == 12 || u == 13 || u == 32; }

bool inClass(uint16_t u, int32_t code) {
  switch (code) {
    case RE_CLASS_ANY: return true;
    case RE_CLASS_WORD: return IsWordUnit(u);
    case RE_CLASS_NOT_WORD: return !IsWordUnit(u);
    case RE_CLASS_SPACE: return IsSpaceUnit(u);
    case RE_CLASS_NOT_SPACE: return !IsSpaceUnit(u);
    case RE_CLASS_BLANK: return u == ' ' || u == 9;
    case RE_CLASS_DIGIT: return IsDigit(u);
    case RE_CLASS_NOT_DIGIT: return !IsDigit(u);
    case RE_CLASS_XDIGIT: return IsDigit(u) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    case RE_CLASS_ALNUM: return IsAlpha(u) || IsDigit(u);
    case RE_CLASS_ALPHA: return IsAlpha(u);
    case RE_CLASS_LOWER: return IsLower(u);
    case RE_CLASS_UPPER: return IsUpper(u);
    case RE_CLASS_CNTRL: return u < 32 || u == 127;
    case RE_CLASS_GRAPH: return u >= 33 && u <= 126;
    case RE_CLASS_PRINT: return u >= 32 && u <= 126;
    case RE_CLASS_PUNCT:
      return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
    default: return false;
  }
}

bool testAnchor(const uint16_t* text, int32_t length, int32_t pos, int32_t kind) {
  if (pos < 0 || pos > length) return false;
  switch (kind) {
    case RE_ANCHOR_START: return pos == 0;
    case RE_ANCHOR_END: return pos == length;
    case RE_ANCHOR_WORD_BOUNDARY: {
      const bool before = pos > 0 && IsWordUnit(text[pos - 1]);
      const bool after = pos < length && IsWordUnit(text[pos]);
      return before != after;
    }
    default: return false;
  }
}

// Whether a single-unit node (types 0-6) accepts u. Bracket items other than types 0-4 accept nothing.
bool UnitMatches(const RENode* n, uint16_t u) {
  switch (n->type) {
    case RE_CHAR: return u == n->value;
    case RE_CHAR_NOCASE: return RELowerAscii(u) == n->value;
    case RE_CLASS: return inClass(u, n->value);
    case RE_RANGE: return u >= n->value && u <= n->value2;
    case RE_RANGE_NOCASE: {
      const uint16_t l = RELowerAscii(u), h = REUpperAscii(u);
      return (l >= n->value && l <= n->value2) || (h >= n->value && h <= n->value2);
    }
    case RE_BRACKET:
    case RE_NOT_BRACKET: {
      bool any = false;
      for (const RENode* item = n + 1; item < n + n->length && !any; item += item->length)
        any = item->type <= RE_RANGE_NOCASE && item->type >= RE_CHAR && UnitMatches(item, u);
      return any != (n->type == RE_NOT_BRACKET);
    }
    default: return false;
  }
}

// Units a node always consumes when it matches, or -1 when that varies (or, for a group, when its element
// is more than single units and anchors).
int32_t FixedWidth(const RENode* n) {
  if (REIsSingleUnit(n->type)) return 1;
  if (n->type == RE_GROUP) return n->length == 2 && n[1].type != RE_GROUP ? FixedWidth(n + 1) : -1;
  if (n->type != RE_STRING) return -1;
  int32_t width = 0;
  for (const RENode* c = n + 1; c < n + n->length; c += c->length) {
    if (REIsSingleUnit(c->type)) ++width;
    else if (c->type != RE_ANCHOR) return -1;
  }
  return width;
}

void ClearGroups(RENode* from, const RENode* to) {
  for (RENode* q = from; q < to; ++q)
    if (q->type == RE_GROUP) q->value = q->value2 = -1;
}

bool HasGroup(const RENode* n) {
  for (const RENode* q = n; q < n + n->length; ++q)
    if (q->type == RE_GROUP) return true;
  return false;
}

bool Aborted(Matcher& m) { return m.abortFn && m.abortFn(m.arg); }

// Counts work; polls the abort callback once per kPollWork units.
bool Tick(Matcher& m, int32_t units) {
  m.work += units;
  if (m.work < kPollWork) return false;
  m.work = 0;
  return Aborted(m);
}

Chain* FindChain(Matcher& m, const RENode* n) {
  for (int32_t i = 0; i < m.nChains; ++i)
    if (m.chains[i].node == n) return &m.chains[i];
  return nullptr;
}

// Units from pos on that the single-unit element e accepts, at most limit; RE_OK when limit was reached.
int UnitRunFrom(Matcher& m, const RENode* e, int32_t pos, int32_t limit, int32_t* count) {
  for (int32_t i = 0; i < kRunCacheSize; ++i) {
    const UnitRun& r = m.runs[i];
    if (r.element == e && pos >= r.from && pos <= r.to) {
      *count = r.to - pos < limit ? r.to - pos : limit;
      return *count == limit ? RE_OK : RE_NO_MATCH;
    }
  }
  int32_t q = pos;
  while (q - pos < limit && q < m.length && UnitMatches(e, m.text[q])) ++q;
  *count = q - pos;
  if (Tick(m, 1 + *count / 16)) return RE_ABORTED;
  if (*count == limit) return RE_OK;
  m.runs[m.runCount++ % kRunCacheSize] = UnitRun{e, pos, q};
  return RE_NO_MATCH;
}

bool Matched(int r) { return r == RE_OK || r == RE_MATCHED_MORE; }

int match(Matcher& m, RENode* n, int32_t pos, bool first, int32_t* outLen);

// The element e repeated from pos, a first attempt each time, at most limit times. Each iteration starts with
// the element's groups cleared (with `groups`), so they tell about the last iteration. Stops after an
// iteration that matched empty (every later one would match empty at the same place; *emptied). RE_NO_MATCH
// when an iteration failed, RE_OK otherwise; *count and *end tell how far it got.
// With a chain, the ends of the iterations are recorded in it.
int Run(Matcher& m, RENode* e, bool groups, int32_t pos, int32_t limit, int32_t* count, int32_t* end,
        bool* emptied, Chain* chain = nullptr) {
  *count = 0;
  *end = pos;
  *emptied = false;
  if (REIsSingleUnit(e->type)) {
    const int r = UnitRunFrom(m, e, pos, limit, count);
    *end = pos + *count;
    return r;
  }
  if (chain) {
    chain->pos = pos;
    chain->valid = 1;
    chain->ends[0] = pos;
  }
  while (*count < limit) {
    if (groups) ClearGroups(e, e + e->length);
    int32_t len = 0;
    const int r = match(m, e, *end, true, &len);
    if (!Matched(r)) return r;
    ++*count;
    *end += len;
    if (chain) chain->ends[chain->valid++] = *end;
    if (len == 0) {
      *emptied = true;
      break;
    }
  }
  return RE_OK;
}

// Puts the state after `k` iterations recorded in the chain back: its end and the groups of the k-th
// iteration (matched again at its recorded start). False when the chain does not hold them (the caller runs
// them again); true with *r an error when matching again failed so.
bool Replay(Matcher& m, RENode* e, bool groups, const Chain* chain, int32_t pos, int32_t k, int32_t* end, int* r) {
  *r = RE_OK;
  if (!chain || chain->pos != pos || k < 0 || k >= chain->valid) return false;
  if (groups) ClearGroups(e, e + e->length);
  if (groups && k > 0) {
    int32_t len = 0;
    const int q = match(m, e, chain->ends[k - 1], true, &len);
    if (q != RE_NO_MATCH && !Matched(q)) {
      *r = q;
      return true;
    }
    if (!Matched(q) || chain->ends[k - 1] + len != chain->ends[k]) return false;
  }
  *end = chain->ends[k];
  return true;
}

// Repetitions. value2 holds the count to try next: one less each time for greedy ones, one more for lazy
// ones with a maximum; a lazy one without maximum keeps the end of its last match instead (counted from its
// start), so that each next way is one more iteration. An element of fixed width is not matched again for a
// greedy next way: its earlier iterations stand.
int MatchRepeat(Matcher& m, RENode* n, int32_t pos, bool first, int32_t* outLen) {
  const RENode* follow = m.followRepeat;
  m.followRepeat = nullptr;
  if (n->length < 2) return RE_ERR_BAD_REPETITION;
  RENode* e = n + 1;
  const int32_t lo = n->value & 255;
  const int32_t hiPacked = n->value >> 8;
  const bool unbounded = hiPacked >= RE_UNBOUNDED;
  const int32_t hi = unbounded ? INT32_MAX : hiPacked;
  const bool groups = m.hasGroups && HasGroup(e);
  Chain* chain = m.nChains ? FindChain(m, n) : nullptr;
  int32_t count = 0, end = pos;
  bool emptied = false;
  auto fail = [&] {
    if (groups) ClearGroups(e, n + n->length);
    return RE_NO_MATCH;
  };
  auto passOn = [&](int r) { return r == RE_NO_MATCH ? fail() : r; };
  if (n->type == RE_LAZY) {
    if (first) {
      if (groups) ClearGroups(e, n + n->length);
      const int r = Run(m, e, groups, pos, lo, &count, &end, &emptied, chain);
      if (r != RE_OK && r != RE_NO_MATCH) return r;
      if (count < lo && !emptied) return fail();
      n->value2 = unbounded ? end - pos : lo + 1;
      *outLen = end - pos;
      return emptied || lo >= hi ? RE_OK : RE_MATCHED_MORE;
    }
    if (Aborted(m)) return RE_ABORTED;
    const int32_t k = n->value2;
    // An iteration that matches empty gives a place offered before: no further way.
    if (unbounded) {
      if (groups) ClearGroups(e, n + n->length);
      int32_t len = 0;
      const int r = match(m, e, pos + k, true, &len);
      if (!Matched(r)) return passOn(r);
      if (len == 0) return fail();
      n->value2 = k + len;
      *outLen = k + len;
      return RE_MATCHED_MORE;
    }
    if (k < 1 || k > hi) return fail();
    if (groups) ClearGroups(e, n + n->length);
    const int32_t width = FixedWidth(e);
    if (width > 0) {
      // The earlier iterations stand: one more from where they ended.
      int32_t len = 0;
      const int r = match(m, e, pos + (k - 1) * width, true, &len);
      if (!Matched(r)) return passOn(r);
      end = pos + k * width;
    } else if (chain && chain->pos == pos && chain->valid == k) {
      // One more iteration from where the recorded ones ended.
      int32_t len = 0;
      const int r = match(m, e, chain->ends[k - 1], true, &len);
      if (!Matched(r)) return passOn(r);
      if (len == 0) return fail();
      end = chain->ends[k - 1] + len;
      chain->ends[chain->valid++] = end;
    } else {
      const int r = Run(m, e, groups, pos, k, &count, &end, &emptied);
      if (!Matched(r)) return passOn(r);
      if (count < k || emptied) return fail();
    }
    n->value2 = k + 1;
    *outLen = end - pos;
    return k + 1 > hi ? RE_OK : RE_MATCHED_MORE;
  }
  const int32_t width = FixedWidth(e);
  if (first) {
    if (groups) ClearGroups(e, n + n->length);
    int r = Run(m, e, groups, pos, hi, &count, &end, &emptied, chain);
    if (r != RE_OK && r != RE_NO_MATCH) return r;
    // The failed iteration cleared the groups the last good one had recorded: record them again.
    if (r == RE_NO_MATCH && groups && count > 0 && !Replay(m, e, groups, chain, pos, count, &end, &r)) {
      r = Run(m, e, groups, pos, count, &count, &end, &emptied);
      if (r != RE_OK && r != RE_NO_MATCH) return r;
    }
    if (r != RE_OK && r != RE_NO_MATCH) return r;
    if (emptied && count < lo) count = lo;
    if (count < lo) return fail();
  } else {
    if (n->type == RE_POSSESSIVE) return fail();
    if (Aborted(m)) return RE_ABORTED;
    int32_t k = n->value2;
    // Ways whose end the following element refuses at once are passed over: they would fail there.
    while (follow && k >= lo) {
      int32_t at = 0;
      if (width >= 0) at = pos + k * width;
      else if (chain && chain->pos == pos && k < chain->valid) at = chain->ends[k];
      else break;
      if (at < m.length && UnitMatches(follow, m.text[at])) break;
      if (Tick(m, 1)) return RE_ABORTED;
      --k;
    }
    if (k < lo) return fail();
    count = k;
    if (width >= 0) {
      end = pos + k * width;
      // A group around the element tells about the last iteration that remains.
      if (e->type == RE_GROUP) {
        e->value = k > 0 ? end - width : -1;
        e->value2 = k > 0 ? width : -1;
      }
    } else {
      if (groups) ClearGroups(e, n + n->length);
      int r = RE_OK;
      if (!Replay(m, e, groups, chain, pos, k, &end, &r)) {
        if (groups) ClearGroups(e, n + n->length);
        r = Run(m, e, groups, pos, k, &count, &end, &emptied);
      }
      if (!Matched(r)) return passOn(r);
      count = k;
    }
  }
  n->value2 = count - 1;
  *outLen = end - pos;
  return n->type == RE_POSSESSIVE || count - 1 < lo ? RE_OK : RE_MATCHED_MORE;
}

// Alternation: value is the number of the alternative that matched last. An alternative is never asked for
// another way of its own; a next way moves on to the following alternative.
int MatchAlternation(Matcher& m, RENode* n, int32_t pos, bool first, int32_t* outLen) {
  const RENode* end = n + n->length;
  RENode* c = n + 1;
  int32_t index = 1;
  if (!first) {
    if (n->value <= 0) return RE_NO_MATCH;
    if (Aborted(m)) return RE_ABORTED;
    for (; index < n->value; ++index) c += c->length;
    if (m.hasGroups) ClearGroups(c, c + c->length);
    c += c->length;
    ++index;
  }
  for (; c < end; c += c->length, ++index) {
    const int r = match(m, c, pos, true, outLen);
    if (r == RE_NO_MATCH) continue;
    if (!Matched(r)) return r;
    n->value = index;
    return c + c->length >= end ? RE_OK : RE_MATCHED_MORE;
  }
  n->value = 0;
  return RE_NO_MATCH;
}

// The single unit that a match of the element at rest (a spine node: its first element) must begin with, or
// null when that is not one known unit.
const RENode* FirstUnitOf(const RENode* rest) {
  const RENode* e = rest->type == RE_SEQUENCE && rest->length >= 3 ? rest + 1 : rest;
  if (e->type == RE_STRING && e->length >= 2) e = e + 1;
  return REIsSingleUnit(e->type) ? e : nullptr;
}

// A chain of sequence nodes s1 (e1, s2 (e2, ... (e[n-1], e[n]))). Each spine node keeps in value bit 0
// whether its first element can match another way, bit 1 (the last spine node) whether e[n] can, and in the
// bits above the distance back to the previous spine node (for the head: the distance to the last one);
// value2 is where its first element's match ends, counted from the chain's start.
int MatchSequence(Matcher& m, RENode* head, int32_t start, bool first, int32_t* outLen) {
  RENode* s = head;  // spine node of the current element (for e[n]: the last spine node)
  bool atLast = false;
  bool fresh = true;
  bool backtrack = false;
  int32_t rel = 0;                            // the current element's start, counted from `start`
  const RENode* reached = head + 1;           // end of the furthest element tried
  if (first) {
    head->value = 0;
  } else {
    if (Aborted(m)) return RE_ABORTED;
    s = head + (head->value >> 2);
    reached = head + head->length;
    atLast = true;
    rel = s->value2;
    fresh = false;
    backtrack = !(s->value & 2);
  }
  for (;;) {
    if (!backtrack) {
      RENode* e = atLast ? s + 1 + s[1].length : s + 1;
      if (s->length < 3 || s[1].length < 1 || e >= s + s->length) return RE_ERR_BAD_NODE;
      if (e + e->length > reached) reached = e + e->length;
      int32_t len = 0;
      if (!fresh && !atLast && !m.exactGroups) m.follow = FirstUnitOf(e + e->length);
      const int r = match(m, e, start + rel, fresh, &len);
      m.follow = nullptr;
      if (Matched(r)) {
        const int32_t more = r == RE_MATCHED_MORE ? 1 : 0;
        if (atLast) {
          s->value = (s->value & ~2) | (more << 1);
          head->value = (head->value & 3) | int32_t((s - head) << 2);
          bool any = more;
          for (const RENode* q = s; !any;) {
            any = q->value & 1;
            if (q == head) break;
            q -= q->value >> 2;
          }
          *outLen = rel + len;
          return any ? RE_MATCHED_MORE : RE_OK;
        }
        s->value = (s->value & ~1) | more;
        rel += len;
        s->value2 = rel;
        RENode* rest = s + 1 + s[1].length;
        if (rest >= s + s->length) return RE_ERR_BAD_NODE;
        if (rest->type == RE_SEQUENCE) {
          rest->value = int32_t((rest - s) << 2);
          s = rest;
        } else {
          atLast = true;
        }
        fresh = true;
        continue;
      }
      if (r != RE_NO_MATCH) return r;
    }
    // Back to the nearest earlier element that can match another way.
    backtrack = false;
    RENode* cand = s;
    if (atLast) {
      atLast = false;
    } else {
      if (s == head) break;
      cand = s - (s->value >> 2);
    }
    while (!(cand->value & 1) && cand != head) cand -= cand->value >> 2;
    if (!(cand->value & 1)) break;
    s = cand;
    rel = s == head ? 0 : (s - (s->value >> 2))->value2;
    fresh = false;
    if (Aborted(m)) return RE_ABORTED;
  }
  if (m.hasGroups) ClearGroups(head + 1, reached);
  return RE_NO_MATCH;
}

int MatchNode(Matcher& m, RENode* n, int32_t pos, bool first, int32_t* outLen) {
  switch (n->type) {
    case RE_CHAR:
    case RE_CHAR_NOCASE:
    case RE_CLASS:
    case RE_RANGE:
    case RE_RANGE_NOCASE:
    case RE_BRACKET:
    case RE_NOT_BRACKET:
      if (!first || pos >= m.length || !UnitMatches(n, m.text[pos])) return RE_NO_MATCH;
      *outLen = 1;
      return RE_OK;
    case RE_ANCHOR:
      if (!first || !testAnchor(m.text, m.length, pos, n->value)) return RE_NO_MATCH;
      *outLen = 0;
      return RE_OK;
    case RE_STRING: {
      if (!first) return RE_NO_MATCH;
      int32_t p = pos;
      for (const RENode* c = n + 1; c < n + n->length; c += c->length) {
        if (c->type == RE_ANCHOR) {
          if (!testAnchor(m.text, m.length, p, c->value)) return RE_NO_MATCH;
        } else if (REIsSingleUnit(c->type)) {
          if (p >= m.length || !UnitMatches(c, m.text[p])) return RE_NO_MATCH;
          ++p;
        } else {
          return RE_ERR_BAD_NODE;
        }
      }
      *outLen = p - pos;
      return RE_OK;
    }
    case RE_BACKREF: {
      if (n->value2 == 0) return RE_ERR_NO_SUCH_GROUP;
      if (!first) return RE_NO_MATCH;
      const RENode* g = n + n->value2;
      // A group that has not matched matches nothing.
      if (g->value < 0 || g->value2 < 0) return RE_NO_MATCH;
      if (int64_t(pos) + g->value2 > m.length) return RE_NO_MATCH;
      for (int32_t i = 0; i < g->value2; ++i)
        if (m.text[pos + i] != m.text[g->value + i]) return RE_NO_MATCH;
      *outLen = g->value2;
      return RE_OK;
    }
    case RE_GROUP: {
      int32_t len = 0;
      const int r = n->length < 2 ? (first ? RE_OK : RE_NO_MATCH) : match(m, n + 1, pos, first, &len);
      if (Matched(r)) {
        n->value = pos;
        n->value2 = len;
        *outLen = len;
      } else if (r == RE_NO_MATCH) {
        n->value = n->value2 = -1;
      }
      return r;
    }
    case RE_LOOKAHEAD:
    case RE_NEG_LOOKAHEAD: {
      if (!first) return RE_NO_MATCH;
      int32_t len = 0;
      const int r = n->length < 2 ? RE_OK : match(m, n + 1, pos, true, &len);
      if (!Matched(r) && r != RE_NO_MATCH) return r;
      const bool success = Matched(r) == (n->type == RE_LOOKAHEAD);
      if (!success) {
        if (m.hasGroups) ClearGroups(n + 1, n + n->length);
        return RE_NO_MATCH;
      }
      *outLen = 0;
      return RE_OK;
    }
    case RE_SEQUENCE:
      return MatchSequence(m, n, pos, first, outLen);
    case RE_ALTERNATION:
      return MatchAlternation(m, n, pos, first, outLen);
    case RE_GREEDY:
    case RE_LAZY:
    case RE_POSSESSIVE:
      return MatchRepeat(m, n, pos, first, outLen);
    default:
      return RE_ERR_BAD_NODE;
  }
}

int match(Matcher& m, RENode* n, int32_t pos, bool first, int32_t* outLen) {
  if (n->length < 1) return RE_ERR_BAD_NODE;
  if (Tick(m, 1)) return RE_ABORTED;
  // The follower concerns this node (and, through a group, its element) only.
  const RENode* follow = m.follow;
  m.follow = nullptr;
  if (follow && !first) {
    if (n->type == RE_GROUP) m.follow = follow;
    if (n->type == RE_GREEDY) m.followRepeat = follow;
  }
  if (++m.depth > kMaxMatchDepth) {
    --m.depth;
    return RE_ERR_TOO_DEEP;
  }
  const int r = MatchNode(m, n, pos, first, outLen);
  --m.depth;
  return r;
}

// Clears every group and binds each back-reference to its group (groups numbered in pattern order).
void reset(RENode* root, bool* outHasGroups, bool* outHasRefs) {
  constexpr int32_t kMaxRef = 9;
  int32_t groupAt[kMaxRef];
  int32_t groups = 0;
  bool refs = false;
  for (int32_t i = 0; i < root->length; ++i) {
    RENode& q = root[i];
    if (q.type == RE_GROUP) {
      q.value = q.value2 = -1;
      if (groups < kMaxRef) groupAt[groups] = i;
      ++groups;
    }
    refs = refs || q.type == RE_BACKREF;
  }
  for (int32_t i = 0; refs && i < root->length; ++i) {
    RENode& q = root[i];
    if (q.type == RE_BACKREF)
      q.value2 = q.value >= 0 && q.value < kMaxRef && q.value < groups ? groupAt[q.value] - i : 0;
  }
  *outHasGroups = groups > 0;
  *outHasRefs = refs;
}

}  // namespace

namespace {

int Prepare(RENode* root, const uint16_t*& text, int32_t& length) {
  if (!root || root->length < 1) return RE_ERR_BAD_NODE;
  if (!text) length = 0;
  if (length < 0) {
    length = 0;
    while (text[length] && length < INT32_MAX) ++length;
  }
  return RE_OK;
}

int MatchFrom(Matcher& m, RENode* root, int32_t start, int32_t* outLength) {
  reset(root, &m.hasGroups, &m.exactGroups);
  m.follow = m.followRepeat = nullptr;
  m.depth = 0;
  int32_t len = 0;
  int r = match(m, root, start, true, &len);
  if (r == RE_MATCHED_MORE) r = RE_OK;
  if (r == RE_OK && outLength) *outLength = len;
  return r;
}

// Gives chains from the memory area to the repetitions whose element varies in width, outermost first, as
// far as it holds them. None when the pattern refers back to groups: an element's match then depends on more
// than its position.
void AssignChains(Matcher& m, RENode* root, void* memo, int64_t memoBytes) {
  m.nChains = 0;
  if (!memo || memoBytes <= 0) return;
  for (int32_t i = 0; i < root->length; ++i)
    if (root[i].type == RE_BACKREF) return;
  const int64_t perChain = (int64_t(m.length) + 2) * int64_t(sizeof(int32_t));
  auto* next = static_cast<int32_t*>(memo);
  int64_t left = memoBytes;
  for (int32_t i = 0; i < root->length && m.nChains < kMaxChains && left >= perChain; ++i) {
    RENode* n = root + i;
    if ((n->type != RE_GREEDY && n->type != RE_LAZY && n->type != RE_POSSESSIVE) || n->length < 2) continue;
    if (REIsSingleUnit(n[1].type) || FixedWidth(n + 1) >= 0) continue;
    m.chains[m.nChains++] = Chain{n, -1, 0, next, next, false};
    next += m.length + 2;
    left -= perChain;
  }
}

}  // namespace

int REMatch(RENode* root, const uint16_t* text, int32_t length, int32_t start, REAbortFn abortFn, void* arg,
            int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (int code = Prepare(root, text, length)) return code;
  if (start < 0 || start > length) return RE_NO_MATCH;
  Matcher m{text, length, abortFn, arg, 0, false};
  return MatchFrom(m, root, start, outLength);
}

int RESearch(RENode* root, const uint16_t* text, int32_t length, int32_t start, REAbortFn abortFn, void* arg,
             void* memo, int64_t memoBytes, int32_t* outStart, int32_t* outLength) {
  if (outStart) *outStart = -1;
  if (outLength) *outLength = 0;
  if (int code = Prepare(root, text, length)) return code;
  if (start < 0) start = 0;
  Matcher m{text, length, abortFn, arg, 0, false};
  AssignChains(m, root, memo, memoBytes);
  for (int32_t pos = start; pos < length; ++pos) {
    const int r = MatchFrom(m, root, pos, outLength);
    if (r == RE_NO_MATCH) continue;
    if (r == RE_OK && outStart) *outStart = pos;
    return r;
  }
  return RE_NO_MATCH;
}

int32_t REGetCaptureCount(const RENode* root) {
  int32_t count = 0;
  for (int32_t i = 0; i < root->length; ++i) count += root[i].type == RE_GROUP;
  return count;
}

void REGetCaptureSubstrings(const RENode* root, int32_t* starts, int32_t* lengths, int32_t count) {
  int32_t k = 0;
  for (int32_t i = 0; i < root->length && k < count; ++i) {
    if (root[i].type != RE_GROUP) continue;
    starts[k] = root[i].value;
    lengths[k] = root[i].value2;
    ++k;
  }
  for (; k < count; ++k) starts[k] = lengths[k] = -1;
}
