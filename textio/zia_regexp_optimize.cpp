// The regular-expression optimiser: rewrites a compiled pattern in place into an equivalent, smaller one.
//
// Every rewrite shrinks the subtree or keeps its size, so a node's children are optimised first and moved
// down over the gaps they leave. A chain of sequence nodes is rebuilt in one forward pass: its elements
// (nested chains spliced in) are copied down behind fresh sequence nodes, runs of single units and anchors
// become one string and equal neighbouring repetitions one repetition.
#include <cstring>
#include "textio/zia_regexp_nodes.h"

namespace {

// Recursion bound: compiled patterns nest far less deeply.
constexpr int32_t kMaxOptimizeDepth = 5 * RE_MAX_NESTING + 16;

void Move(RENode* to, const RENode* from, int32_t n) {
  if (to != from && n > 0) std::memmove(to, from, size_t(n) * sizeof(RENode));
}

// Character, class and range rewrites of one node of types 0-4.
void OptimizeUnit(RENode* n, bool& changed) {
  const RENode before = *n;
  if (n->type == RE_RANGE) {
    if (n->value == n->value2) *n = RENode{RE_CHAR, 1, n->value, 0};
    else if (n->value == 'a' && n->value2 == 'z') *n = RENode{RE_CLASS, 1, RE_CLASS_LOWER, 0};
    else if (n->value == 'A' && n->value2 == 'Z') *n = RENode{RE_CLASS, 1, RE_CLASS_UPPER, 0};
    else if (n->value == '0' && n->value2 == '9') *n = RENode{RE_CLASS, 1, RE_CLASS_DIGIT, 0};
  } else if (n->type == RE_RANGE_NOCASE) {
    if (n->value == n->value2) *n = RENode{RE_CHAR_NOCASE, 1, RELowerAscii(uint16_t(n->value)), 0};
    else if ((n->value == 'a' && n->value2 == 'z') || (n->value == 'A' && n->value2 == 'Z'))
      *n = RENode{RE_CLASS, 1, RE_CLASS_ALPHA, 0};
  }
  if (n->type == RE_CHAR_NOCASE && !(n->value >= 'a' && n->value <= 'z')) n->type = RE_CHAR;
  changed = changed || std::memcmp(&before, n, sizeof before) != 0;
}

bool SameItem(const RENode& a, const RENode& b) {
  return a.type == b.type && a.value == b.value && a.value2 == b.value2;
}

// The letter and digit classes a bracket may merge.
constexpr int32_t kFamily[] = {RE_CLASS_WORD, RE_CLASS_DIGIT, RE_CLASS_ALNUM, RE_CLASS_ALPHA, RE_CLASS_LOWER,
                               RE_CLASS_UPPER};
bool InFamily(const RENode& item) {
  if (item.type != RE_CLASS) return false;
  for (int32_t code : kFamily)
    if (item.value == code) return true;
  return false;
}
uint32_t Bit(int32_t code) { return 1u << code; }

// The smallest set of family classes accepting the same units.
uint32_t ReduceFamily(uint32_t set) {
  const uint32_t letters = Bit(RE_CLASS_ALNUM) | Bit(RE_CLASS_ALPHA) | Bit(RE_CLASS_LOWER) | Bit(RE_CLASS_UPPER);
  if (set & Bit(RE_CLASS_WORD)) return Bit(RE_CLASS_WORD);
  if (set & Bit(RE_CLASS_ALNUM)) return Bit(RE_CLASS_ALNUM);
  if ((set & Bit(RE_CLASS_LOWER)) && (set & Bit(RE_CLASS_UPPER)))
    set = (set & ~(Bit(RE_CLASS_LOWER) | Bit(RE_CLASS_UPPER))) | Bit(RE_CLASS_ALPHA);
  if ((set & Bit(RE_CLASS_DIGIT)) && (set & Bit(RE_CLASS_ALPHA)))
    set = (set & ~letters & ~Bit(RE_CLASS_DIGIT)) | Bit(RE_CLASS_ALNUM);
  return set;
}

// Items are single entries (types 0-4); returns the new length of the node.
int32_t OptimizeBracket(RENode* n, bool& changed) {
  RENode* items = n + 1;
  int32_t count = n->length - 1;
  for (int32_t i = 0; i < count; ++i)
    if (items[i].type >= RE_CHAR && items[i].type <= RE_RANGE_NOCASE) OptimizeUnit(items + i, changed);
  if (n->type != RE_BRACKET) return n->length;
  uint32_t family = 0;
  for (int32_t i = 0; i < count; ++i)
    if (InFamily(items[i])) family |= Bit(items[i].value);
  const uint32_t reduced = ReduceFamily(family);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (reduced != family && InFamily(items[i])) continue;
    bool repeated = false;
    // Quadratic, so only for brackets of ordinary size.
    for (int32_t j = 0; j < kept && count <= 256 && !repeated; ++j) repeated = SameItem(items[j], items[i]);
    if (!repeated) items[kept++] = items[i];
  }
  if (reduced != family)
    for (int32_t code : kFamily)
      if (reduced & Bit(code)) items[kept++] = RENode{RE_CLASS, 1, code, 0};
  changed = changed || kept != count;
  n->length = kept + 1;
  if (kept == 1) {
    *n = items[0];
    changed = true;
  }
  return n->length;
}

bool Mergeable(int32_t type) { return REIsSingleUnit(type) || type == RE_ANCHOR || type == RE_STRING; }

bool IsRepetition(int32_t type) { return type == RE_GREEDY || type == RE_LAZY || type == RE_POSSESSIVE; }

// Two neighbouring repetitions of the same kind and element become one: the second is folded into the first.
// Exact because a repeated element is matched afresh at each step (the reachable ends are those of the summed
// counts, tried in the same order); possessive ones only when the first has a fixed count.
bool MergeRepetitions(RENode* a, const RENode* b) {
  if (a->type != b->type || !IsRepetition(a->type) || a->length != b->length || a->length < 2) return false;
  for (int32_t i = 1; i < a->length; ++i) {
    const RENode& x = a[i];
    const RENode& y = b[i];
    if (x.type == RE_GROUP || x.type != y.type || x.length != y.length || x.value != y.value) return false;
    if ((x.type == RE_RANGE || x.type == RE_RANGE_NOCASE) && x.value2 != y.value2) return false;
  }
  const int32_t lo1 = a->value & 255, hi1 = a->value >> 8;
  const int32_t lo2 = b->value & 255, hi2 = b->value >> 8;
  if (a->type == RE_POSSESSIVE && lo1 != hi1) return false;
  const int32_t lo = lo1 + lo2;
  const int32_t hi = hi1 >= RE_UNBOUNDED || hi2 >= RE_UNBOUNDED ? RE_UNBOUNDED : hi1 + hi2;
  if (lo > RE_MAX_MIN || (hi1 < RE_UNBOUNDED && hi2 < RE_UNBOUNDED && hi >= RE_UNBOUNDED)) return false;
  a->value = hi * 256 + lo;
  return true;
}

int32_t OptimizeNode(RENode* n, int32_t depth, bool& changed);

// The chain being rebuilt: elements copied to `out`, each behind a sequence node, except that a string made
// by merging takes its sequence node's place (and gets one back when another element follows). The output
// never overtakes the input: every merge frees at least one entry.
struct ChainOut {
  RENode* out;
  RENode* prev = nullptr;  // last element written
  bool prevLinked = false; // a sequence node precedes it
};

void Emit(ChainOut& o, RENode* e, int32_t len, bool last, bool& changed) {
  if (o.prev && MergeRepetitions(o.prev, e)) {
    changed = true;
    return;
  }
  if (o.prev && Mergeable(o.prev->type) && Mergeable(e->type)) {
    if (o.prev->type != RE_STRING) {
      // The string header takes the place of prev's sequence node.
      --o.prev;
      *o.prev = RENode{RE_STRING, 0, 0, 0};
      o.prevLinked = false;
    }
    if (e->type == RE_STRING) {
      Move(o.out, e + 1, len - 1);
      o.out += len - 1;
    } else {
      Move(o.out, e, len);
      o.out += len;
    }
    o.prev->length = int32_t(o.out - o.prev);
    changed = true;
    return;
  }
  if (o.prev && !o.prevLinked) {
    Move(o.prev + 1, o.prev, int32_t(o.out - o.prev));
    *o.prev++ = RENode{RE_SEQUENCE, 0, 0, 0};
    ++o.out;
    o.prevLinked = true;
  }
  if (last) {
    Move(o.out, e, len);
    o.prev = o.out;
    o.prevLinked = false;
    o.out += len;
    return;
  }
  *o.out = RENode{RE_SEQUENCE, 0, 0, 0};
  Move(o.out + 1, e, len);
  o.prev = o.out + 1;
  o.prevLinked = true;
  o.out += 1 + len;
}

int32_t OptimizeSequence(RENode* head, int32_t depth, bool& changed) {
  const RENode* chainEnd = head + head->length;
  ChainOut o{head};
  for (RENode* r = head;;) {
    if (r->type != RE_SEQUENCE || r->length < 3 || r + 1 + r[1].length >= chainEnd) {
      Emit(o, r, OptimizeNode(r, depth + 1, changed), true, changed);
      break;
    }
    RENode* e = r + 1;
    RENode* next = e + e->length;
    const int32_t len = OptimizeNode(e, depth + 1, changed);
    if (e->type == RE_SEQUENCE) {
      // A nested chain (a non-capturing group's content): its elements join this chain.
      RENode* q = e;
      while (q->type == RE_SEQUENCE) {
        RENode* x = q + 1;
        RENode* rest = x + x->length;
        Emit(o, x, x->length, false, changed);
        q = rest;
      }
      Emit(o, q, q->length, false, changed);
      changed = true;
    } else {
      Emit(o, e, len, false, changed);
    }
    r = next;
  }
  if (o.prevLinked) {
    Move(o.prev - 1, o.prev, int32_t(o.out - o.prev));
    --o.prev;
    --o.out;
  }
  for (RENode* q = head; q < o.prev; q += 1 + q[1].length) *q = RENode{RE_SEQUENCE, int32_t(o.out - q), 0, 0};
  return int32_t(o.out - head);
}

int32_t OptimizeNode(RENode* n, int32_t depth, bool& changed) {
  if (depth > kMaxOptimizeDepth) return n->length;
  switch (n->type) {
    case RE_CHAR:
    case RE_CHAR_NOCASE:
    case RE_CLASS:
    case RE_RANGE:
    case RE_RANGE_NOCASE:
      OptimizeUnit(n, changed);
      return 1;
    case RE_BRACKET:
    case RE_NOT_BRACKET:
      return OptimizeBracket(n, changed);
    case RE_SEQUENCE:
      return n->length = OptimizeSequence(n, depth, changed);
    case RE_ALTERNATION: {
      const RENode* end = n + n->length;
      RENode* w = n + 1;
      for (RENode* r = n + 1; r < end;) {
        RENode* next = r + r->length;
        const int32_t len = OptimizeNode(r, depth + 1, changed);
        Move(w, r, len);
        w += len;
        r = next;
      }
      return n->length = int32_t(w - n);
    }
    case RE_GREEDY:
    case RE_LAZY:
    case RE_POSSESSIVE:
    case RE_LOOKAHEAD:
    case RE_NEG_LOOKAHEAD:
    case RE_GROUP:
      if (n->length < 2) return n->length;
      return n->length = 1 + OptimizeNode(n + 1, depth + 1, changed);
    default:
      return n->length;
  }
}

}  // namespace

bool REOptimize(RENode* root) {
  bool changed = false;
  if (root && root->length > 0) OptimizeNode(root, 0, changed);
  return changed;
}
