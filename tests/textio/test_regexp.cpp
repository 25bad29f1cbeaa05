// The regular-expression engine: compile errors and bounds, node layout and the optimiser's rewrites,
// matching semantics (against a small independent matcher where the semantics are the textbook ones),
// optimised and plain patterns agreeing on random input, hostile patterns and subjects, abort.
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "textio/zia_regexp.h"

namespace {

// Views the string's units without copying them, so the pointer holds only while the string lives
// and is not changed.
const uint16_t* D(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

// One unit per byte, with no decoding. The loop variable is unsigned so that a byte from 0x80 up
// is widened with zeros instead of a sign.
std::u16string U(const std::string& s) {
  std::u16string u;
  for (unsigned char c : s) u.push_back(c);
  return u;
}

// A compiled pattern: the tree of nodes stored flat, each parent directly before its children. The
// matcher gets these nodes as a writable array and the groups are read back from them, so one
// Pattern carries the state of its latest match and is passed by non-const reference.
struct Pattern {
  int code = -1;
  int32_t consumed = 0;
  std::vector<RENode> nodes;
};

// Compiles and, unless told otherwise, optimises in place. The length of node 0 covers the whole
// tree, so the vector is cut to it after the optimiser has run, which may have shortened it. When
// the compile fails the vector keeps its full capacity and its contents are not a pattern.
Pattern Compile(const std::u16string& p, int32_t flags = 0, bool optimize = true, int32_t capacity = 4096) {
  Pattern r;
  r.nodes.resize(size_t(capacity));
  r.code = RECompile(D(p), int32_t(p.size()), &r.consumed, flags, r.nodes.data(), capacity);
  if (r.code == RE_OK && optimize) REOptimize(r.nodes.data());
  if (r.code == RE_OK) r.nodes.resize(size_t(r.nodes[0].length));
  return r;
}
Pattern Compile(const std::string& p, int32_t flags = 0, bool optimize = true) {
  return Compile(U(p), flags, optimize);
}

// Every node's children tile the rest of its subtree exactly.
bool WellFormed(const std::vector<RENode>& n, int32_t at, int32_t end) {
  while (at < end) {
    // The bounds are checked before the recursion, which keeps every index inside the vector, and
    // a length below 1 is refused because the loop would not advance. For (a)* the lengths are 3,
    // 2, 1: node 0 spans all three, its child at 1 spans two, and the leaf at 2 has an empty child
    // range, which counts as well formed.
    const int32_t len = n[size_t(at)].length;
    if (len < 1 || at + len > end || !WellFormed(n, at + 1, at + len)) return false;
    at += len;
  }
  return at == end;
}

// The result of one match as a value, so that two runs can be compared whole, groups included.
// When there is no match the group vectors have the right size but hold zeros.
struct Outcome {
  int code = 0;
  int32_t length = 0;
  std::vector<int32_t> starts, lengths;
  bool operator==(const Outcome&) const = default;
};

// State of the abort callback: how often it was asked, and how many times it answers no before it
// says yes. With limit 3 the fourth poll stops the matcher, and polls then stands at 4.
struct Abort {
  int64_t polls = 0;
  int64_t limit = -1;  // -1: never
};
bool AbortAfter(void* arg) {
  auto* a = static_cast<Abort*>(arg);
  ++a->polls;
  return a->limit >= 0 && a->polls > a->limit;
}

// Tries a match that begins exactly at start; it does not search further on. Without an Abort the
// engine gets no callback and runs to its end.
Outcome MatchAt(Pattern& p, const std::u16string& text, int32_t start, Abort* abort = nullptr) {
  Outcome o;
  o.code = REMatch(p.nodes.data(), D(text), int32_t(text.size()), start, abort ? &AbortAfter : nullptr, abort,
                   &o.length);
  const int32_t groups = REGetCaptureCount(p.nodes.data());
  o.starts.resize(size_t(groups));
  o.lengths.resize(size_t(groups));
  // Groups are read only after a success, so leftovers in the nodes from an earlier attempt cannot
  // get into the outcome.
  if (o.code == RE_OK) REGetCaptureSubstrings(p.nodes.data(), o.starts.data(), o.lengths.data(), groups);
  return o;
}

// --- Compilation ----------------------------------------------------------------------------------------------

TEST(RegexpCompile, ErrorsOfMalformedPatterns) {
  // Several rows turn on what a bracket means where it stands. In "(a]" the open group is
  // reported, while "a]" at the top level is an unmatched close. In "[]" and "[a-]" the bracket is
  // taken as a member, or as the upper end of the range, so the set is still open at the end.
  // "(?:)*" and "(?#c)+" leave the operator nothing to repeat.
  const struct {
    const char* pattern;
    int code;
  } cases[] = {
      {"a**", RE_ERR_BAD_REPETITION},    {"{2}", RE_ERR_BAD_REPETITION},      {"*a", RE_ERR_BAD_REPETITION},
      {"a*?+", RE_ERR_BAD_REPETITION},   {"a+{2}", RE_ERR_BAD_REPETITION},    {"a{", RE_ERR_BAD_REPETITION},
      {"a{x}", RE_ERR_BAD_REPETITION},   {"a{2", RE_ERR_BAD_REPETITION},      {"a{3,2}", RE_ERR_BAD_REPETITION},
      {"a{0}", RE_ERR_BAD_REPETITION},   {"a{0,0}", RE_ERR_BAD_REPETITION},   {"(?x)", RE_ERR_BAD_REPETITION},
      {"(?:)*", RE_ERR_BAD_REPETITION},  {"(?#c)+", RE_ERR_BAD_REPETITION},   {"|a", RE_ERR_BAD_ALTERNATION},
      {"a||b", RE_ERR_BAD_ALTERNATION},  {"(|a)", RE_ERR_BAD_ALTERNATION},    {"(a", RE_ERR_UNCLOSED_GROUP},
      {"(?:a", RE_ERR_UNCLOSED_GROUP},   {"(?#a", RE_ERR_UNCLOSED_GROUP},     {"(a]", RE_ERR_UNCLOSED_GROUP},
      {"(a}", RE_ERR_UNCLOSED_GROUP},    {"(?", RE_ERR_UNCLOSED_GROUP},       {"a)", RE_ERR_UNMATCHED_CLOSE},
      {"a]", RE_ERR_UNMATCHED_CLOSE},    {"}", RE_ERR_UNMATCHED_CLOSE},       {"[a", RE_ERR_UNCLOSED_BRACKET},
      {"[a-]", RE_ERR_UNCLOSED_BRACKET}, {"[]", RE_ERR_UNCLOSED_BRACKET},     {"[^", RE_ERR_UNCLOSED_BRACKET},
      {"[[:foo:]]", RE_ERR_BAD_CLASS_NAME}, {"[[:a]", RE_ERR_BAD_CLASS_NAME}, {"[[:", RE_ERR_BAD_CLASS_NAME},
      {"\\", RE_ERR_TRAILING_ESCAPE},    {"[\\", RE_ERR_TRAILING_ESCAPE},     {"\\.", RE_ERR_BAD_ESCAPE},
      {"\\q", RE_ERR_BAD_ESCAPE},        {"\\ ", RE_ERR_BAD_ESCAPE},          {"\\u12", RE_ERR_BAD_ESCAPE},
      {"\\u12g4", RE_ERR_BAD_ESCAPE},    {"\\x4", RE_ERR_BAD_ESCAPE},         {"[\\]]", RE_ERR_BAD_ESCAPE},
  };
  for (const auto& c : cases) EXPECT_EQ(Compile(c.pattern).code, c.code) << c.pattern;
}

// Counts beyond what the packed bounds hold are refused, never wrapped into other bounds.
TEST(RegexpCompile, RepetitionCountsStayWithinThePackedBounds) {
  // The minimum has the low 8 bits of value, the maximum the bits above. A minimum of 256 would
  // carry into the maximum: 0 * 256 + 256 reads back as maximum 1, minimum 0. The longest numbers
  // are there for wraparound while the digits are read: 4294967297 is 2^32 + 1 and would turn into
  // 1 in 32 bits.
  const struct {
    const char* pattern;
    int code;
    int32_t value;  // maximum * 256 + minimum when compiled
  } cases[] = {
      {"a{255}", RE_OK, 255 * 256 + 255},
      {"a{0,999999}", RE_OK, 999999 * 256},
      {"a{255,}", RE_OK, RE_UNBOUNDED * 256 + 255},
      {"a{256}", RE_ERR_BAD_REPETITION, 0},
      {"a{256,}", RE_ERR_BAD_REPETITION, 0},
      {"a{1,1000000}", RE_ERR_BAD_REPETITION, 0},
      {"a{2147483648}", RE_ERR_BAD_REPETITION, 0},
      {"a{1,4294967297}", RE_ERR_BAD_REPETITION, 0},
      {"a{99999999999999999999}", RE_ERR_BAD_REPETITION, 0},
  };
  for (const auto& c : cases) {
    // Compiled without the optimiser, so node 0 is the repetition just as the compiler packed it.
    const Pattern p = Compile(c.pattern, 0, false);
    ASSERT_EQ(p.code, c.code) << c.pattern;
    if (p.code == RE_OK) {
      EXPECT_EQ(p.nodes[0].type, RE_GREEDY) << c.pattern;
      EXPECT_EQ(p.nodes[0].value, c.value) << c.pattern;
    }
  }
}

// Nothing is written past the capacity: a buffer too small fails with RE_ERR_FULL at any size below the
// smallest that works (the compiler needs at most two entries more than the result while it works).
TEST(RegexpCompile, FullNodeBufferIsAnErrorAndNothingSpills) {
  const char* patterns[] = {"abc", "a|b|c", "(a(b)*)+[xyz]", "(?=a)(?!b)\\1{2,3}?"};
  for (const char* text : patterns) {
    const std::u16string p = U(text);
    // The size of the finished, unoptimised tree; no smaller buffer can succeed.
    const int32_t needed = Compile(p, 0, false).nodes[0].length;
    bool fitted = false;
    for (int32_t capacity = 1; capacity <= needed + 2; ++capacity) {
      // Four marked entries follow the capacity that the compiler is told about; a write past the
      // end would change their type from -7.
      std::vector<RENode> buffer(size_t(capacity) + 4, RENode{-7, -7, -7, -7});
      const int code = RECompile(D(p), int32_t(p.size()), nullptr, 0, buffer.data(), capacity);
      // For the sizes from needed up to the first success either answer is accepted, because the
      // compiler may want up to two spare entries. Once a size has worked, every larger one must
      // work too.
      if (fitted || capacity < needed) {
        EXPECT_EQ(code, fitted ? RE_OK : RE_ERR_FULL) << text << " " << capacity;
      }
      fitted = fitted || code == RE_OK;
      for (size_t i = size_t(capacity); i < buffer.size(); ++i) EXPECT_EQ(buffer[i].type, -7) << text;
    }
    // Two spare entries must be enough, so some size in the loop has to succeed.
    EXPECT_TRUE(fitted) << text;
  }
}

TEST(RegexpCompile, LayoutOfSequencesAlternativesAndGroups) {
  // A sequence is a chain of pairs: "abc" is a pair of a and another pair of b and c, so the
  // lengths run 5, 1, 3, 1, 1. Alternatives are not chained but stand side by side under one node:
  // "a|b|" has three children, the last of them an empty string. A plain group leaves no node of
  // its own, and a comment leaves nothing at all.
  const struct {
    const char* pattern;
    std::vector<int32_t> types, lengths;
  } cases[] = {
      {"abc", {7, 0, 7, 0, 0}, {5, 1, 3, 1, 1}},
      {"a|b|", {9, 0, 0, 8}, {4, 1, 1, 1}},
      {"(?:ab)c", {7, 7, 0, 0, 0}, {5, 3, 1, 1, 1}},
      {"(a)*", {10, 16, 0}, {3, 2, 1}},
      {"()", {16, 8}, {2, 1}},
      {"", {8}, {1}},
      {"a(?#note)b", {7, 0, 0}, {3, 1, 1}},
      {"[^a-c\\d[:upper:]]", {6, 3, 2, 2}, {4, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    // Without the optimiser, which would rewrite these trees.
    const Pattern p = Compile(c.pattern, 0, false);
    ASSERT_EQ(p.code, RE_OK) << c.pattern;
    std::vector<int32_t> types, lengths;
    for (const RENode& n : p.nodes) {
      types.push_back(n.type);
      lengths.push_back(n.length);
    }
    EXPECT_EQ(types, c.types) << c.pattern;
    EXPECT_EQ(lengths, c.lengths) << c.pattern;
  }
}

TEST(RegexpCompile, FreeSpacingAndTheEndingSlash) {
  // The star reaches back over the line feed to the b, and the escaped blank stays a literal, so
  // the pattern is a, any number of b, a blank and c: six units of the text. Without the flag an
  // escaped blank is a bad escape.
  Pattern p = Compile(" a \tb\n*\\ c ", RE_FLAG_FREE_SPACING);
  ASSERT_EQ(p.code, RE_OK);
  EXPECT_EQ(MatchAt(p, U("abbb c"), 0).length, 6);
  p = Compile("ab/cd", RE_FLAG_SLASH_ENDS);
  ASSERT_EQ(p.code, RE_OK);
  // The count stops in front of the slash, so a caller can go on from there. An escaped slash does
  // not end the pattern, which is why the next pattern is consumed to all its 4 units.
  EXPECT_EQ(p.consumed, 2);
  EXPECT_EQ(MatchAt(p, U("ab/cd"), 0).length, 2);
  EXPECT_EQ(Compile("a\\/b", RE_FLAG_SLASH_ENDS).consumed, 4);
  // The slash ends the pattern even inside a group, and the group is then unclosed.
  EXPECT_EQ(Compile("(a/b)", RE_FLAG_SLASH_ENDS).code, RE_ERR_UNCLOSED_GROUP);
  EXPECT_EQ(Compile("a/b").consumed, 3);
}

// --- Optimiser ------------------------------------------------------------------------------------------------

TEST(RegexpOptimize, RewritesToSmallerEquivalentNodes) {
  // Neighbouring repetitions of the same kind and atom add their bounds: two times {1,2} become
  // {2,4}, stored as 4 * 256 + 2. The possessive a{2}+a++ may merge to at least 3 because its
  // first part has a fixed count and takes nothing that the second needs. Under the
  // case-insensitive flag a letter is stored in lower case with a node type of its own, while 5,
  // which has no case, stays an ordinary character.
  const struct {
    const char* pattern;
    int32_t flags;
    std::vector<RENode> want;
  } cases[] = {
      {"abc", 0, {{8, 4, 0, 0}, {0, 1, 'a', 0}, {0, 1, 'b', 0}, {0, 1, 'c', 0}}},
      {"a{1,2}a{1,2}", 0, {{10, 2, 4 * 256 + 2, 0}, {0, 1, 'a', 0}}},
      {"a*?a+?", 0, {{11, 2, RE_UNBOUNDED * 256 + 1, 0}, {0, 1, 'a', 0}}},
      {"a{2}+a++", 0, {{12, 2, RE_UNBOUNDED * 256 + 3, 0}, {0, 1, 'a', 0}}},
      {"[\\w0-9a-z]", 0, {{2, 1, RE_CLASS_WORD, 0}}},
      {"[a-zA-Z0-9_]", 0, {{5, 3, 0, 0}, {0, 1, '_', 0}, {2, 1, RE_CLASS_ALNUM, 0}}},
      {"[a-zA-Z]", 0, {{2, 1, RE_CLASS_ALPHA, 0}}},
      {"[[:lower:][:upper:]\\d]", 0, {{2, 1, RE_CLASS_ALNUM, 0}}},
      {"[a-z]", RE_FLAG_CASE_INSENSITIVE, {{2, 1, RE_CLASS_ALPHA, 0}}},
      {"[0-9]", 0, {{2, 1, RE_CLASS_DIGIT, 0}}},
      {"[aba]", 0, {{5, 3, 0, 0}, {0, 1, 'a', 0}, {0, 1, 'b', 0}}},
      {"[Q-Q]", RE_FLAG_CASE_INSENSITIVE, {{1, 1, 'q', 0}}},
      {"[5-5]", RE_FLAG_CASE_INSENSITIVE, {{0, 1, '5', 0}}},
      {"[^a-z]", 0, {{6, 2, 0, 0}, {2, 1, RE_CLASS_LOWER, 0}}},
      {"x(?:ab)c", 0, {{8, 5, 0, 0}, {0, 1, 'x', 0}, {0, 1, 'a', 0}, {0, 1, 'b', 0}, {0, 1, 'c', 0}}},
      {"^a$", 0, {{8, 4, 0, 0}, {13, 1, 0, 0}, {0, 1, 'a', 0}, {13, 1, 1, 0}}},
  };
  for (const auto& c : cases) {
    const Pattern p = Compile(c.pattern, c.flags);
    ASSERT_EQ(p.code, RE_OK) << c.pattern;
    // An ASSERT, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(p.nodes.size(), c.want.size()) << c.pattern;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(p.nodes[i].type, c.want[i].type) << c.pattern << " " << i;
      EXPECT_EQ(p.nodes[i].length, c.want[i].length) << c.pattern << " " << i;
      EXPECT_EQ(p.nodes[i].value, c.want[i].value) << c.pattern << " " << i;
    }
  }
}

// Merges that would change which texts match are not made.
TEST(RegexpOptimize, KeepsRepetitionsWhoseMergeWouldChangeTheMatch) {
  // Each pair has its own obstacle. Merging "(a)*(a)*" would lose the second group; 200 + 100
  // passes the largest minimum of 255; 600000 + 600000 passes the largest maximum of 999999; and
  // "a*a*?" mixes a greedy with a lazy part. The possessive pair is traced below.
  const char* kept[] = {"a++a++", "(a)*(a)*", "a{200}a{100}", "a{0,600000}a{0,600000}", "a*a*?"};
  for (const char* text : kept) {
    Pattern plain = Compile(text, 0, false);
    Pattern optimized = Compile(text);
    ASSERT_EQ(plain.code, RE_OK) << text;
    // An unchanged node count shows that nothing was merged.
    EXPECT_EQ(optimized.nodes.size(), plain.nodes.size()) << text;
  }
  // The first a++ takes all three letters and gives none back, so the second finds nothing. A
  // merged a{2,}+ would match the text.
  Pattern p = Compile("a++a++");
  EXPECT_EQ(MatchAt(p, U("aaa"), 0).code, RE_NO_MATCH);
}

// --- Matching -------------------------------------------------------------------------------------------------

TEST(RegexpMatch, SemanticsOfEachConstruct) {
  // Some rows are easier to read as traces. "(a|ab)c" first takes a, fails on b where c is wanted,
  // and returns for ab, so the group is 0, 2. "(ab|x)*abc" on abababc first takes three
  // iterations, finds no abc at 6, gives one back and matches abc at 4, which leaves the group on
  // the iteration at 2. In "((a)x)*" the second iteration breaks off at y, and both groups go back
  // to the first.
  const struct {
    const char* pattern;
    int32_t flags;
    const char* text;
    int32_t start;
    int code;
    int32_t length;
    std::vector<int32_t> groups;  // start, length per group
  } cases[] = {
      {"a*b", 0, "aaab", 0, RE_OK, 4, {}},
      {"a*?b", 0, "aaab", 0, RE_OK, 4, {}},
      {"a*?", 0, "aaa", 0, RE_OK, 0, {}},
      {"a+?", 0, "aaa", 0, RE_OK, 1, {}},
      {"a{2,3}?a", 0, "aaaa", 0, RE_OK, 3, {}},
      {"a{2,3}", 0, "aaaa", 0, RE_OK, 3, {}},
      {"a*+a", 0, "aaa", 0, RE_NO_MATCH, 0, {}},
      {"(a|ab)c", 0, "abc", 0, RE_OK, 3, {0, 2}},
      // An alternative is never asked for another way of its own.
      {"(?:a*|b)a", 0, "aaa", 0, RE_NO_MATCH, 0, {}},
      {"\\bfoo\\b", 0, "a foo b", 2, RE_OK, 3, {}},
      {"\\bfoo", 0, "afoo", 1, RE_NO_MATCH, 0, {}},
      {"^a", 0, "aa", 1, RE_NO_MATCH, 0, {}},
      {"a$", 0, "ba", 1, RE_OK, 1, {}},
      {"a$", 0, "ab", 0, RE_NO_MATCH, 0, {}},
      {"(?=ab)a", 0, "ab", 0, RE_OK, 1, {}},
      {"(?!ab)a", 0, "ab", 0, RE_NO_MATCH, 0, {}},
      {"(?!ab)a", 0, "ac", 0, RE_OK, 1, {}},
      {"(?=(a))a", 0, "a", 0, RE_OK, 1, {0, 1}},
      {"(?!(a)b)a", 0, "ac", 0, RE_OK, 1, {-1, -1}},
      {"(a)b\\1", 0, "aba", 0, RE_OK, 3, {0, 1}},
      {"(a)b\\1", 0, "abA", 0, RE_NO_MATCH, 0, {-1, -1}},
      {"(a)b\\1", RE_FLAG_CASE_INSENSITIVE, "abA", 0, RE_NO_MATCH, 0, {-1, -1}},
      {"\\1(a)", 0, "aa", 0, RE_NO_MATCH, 0, {-1, -1}},
      {"(a)|b\\1", 0, "ba", 0, RE_NO_MATCH, 0, {-1, -1}},
      {"\\2(a)", 0, "aa", 0, RE_ERR_NO_SUCH_GROUP, 0, {-1, -1}},
      {"ABC", RE_FLAG_CASE_INSENSITIVE, "abc", 0, RE_OK, 3, {}},
      {"[^a]", RE_FLAG_CASE_INSENSITIVE, "A", 0, RE_NO_MATCH, 0, {}},
      {"[B-D]+", RE_FLAG_CASE_INSENSITIVE, "bCd", 0, RE_OK, 3, {}},
      {"[[-a]+", RE_FLAG_CASE_INSENSITIVE, "[_A`", 0, RE_OK, 4, {}},
      {"\\x41\\u0062", 0, "Ab", 0, RE_OK, 2, {}},
      {"\\x41", RE_FLAG_CASE_INSENSITIVE, "a", 0, RE_OK, 1, {}},
      {"\\0", 0, "", 0, RE_NO_MATCH, 0, {}},
      {"[[:punct:]]+", 0, "!?a", 0, RE_OK, 2, {}},
      {"[[:xdigit:]]+", 0, "fF9g", 0, RE_OK, 3, {}},
      {"[[:cntrl:]][[:print:]][[:graph:]][[:blank:]]", 0, "\x7f  a\t", 0, RE_NO_MATCH, 0, {}},
      {"[[:cntrl:]][[:print:]][[:graph:]][[:blank:]]", 0, "\x7f a\t", 0, RE_OK, 4, {}},
      {"\\s+", 0, " \t\n\f\r\v", 0, RE_OK, 5, {}},
      {"\\S\\D\\W", 0, "\va ", 0, RE_OK, 3, {}},
      {"\\w+", 0, "a_Z9-", 0, RE_OK, 4, {}},
      {".+", 0, "a\nb", 0, RE_OK, 3, {}},
      {"[.]", 0, "a.b", 1, RE_OK, 1, {}},
      {"[]a]+", 0, "]a]", 0, RE_OK, 3, {}},
      {"(a)*ab", 0, "aab", 0, RE_OK, 3, {0, 1}},
      // A group that took no part in the match reports none, even after an abandoned attempt.
      {"(a)*ab", 0, "ab", 0, RE_OK, 2, {-1, -1}},
      {"(a)b|ac", 0, "ac", 0, RE_OK, 2, {-1, -1}},
      {"((a)x)*", 0, "axay", 0, RE_OK, 2, {0, 2, 0, 1}},
      {"(x)?abc", 0, "abc", 0, RE_OK, 3, {-1, -1}},
      {"(a|b)*", 0, "ab", 0, RE_OK, 2, {1, 1}},
      // Each iteration starts with clean groups: the groups tell about the last iteration.
      {"((a)|b)*", 0, "ab", 0, RE_OK, 2, {1, 1, -1, -1}},
      {"()", 0, "x", 0, RE_OK, 0, {0, 0}},
      {"(?:)", 0, "x", 0, RE_OK, 0, {}},
      {"", 0, "x", 1, RE_OK, 0, {}},
      {"a|", 0, "b", 0, RE_OK, 0, {}},
      // The iteration that matched empty ends the repetition and counts.
      {"(a*)*b", 0, "aab", 0, RE_OK, 3, {2, 0}},
      {"(a*)*", 0, "b", 0, RE_OK, 0, {0, 0}},
      {"(a*)+?b", 0, "aab", 0, RE_OK, 3, {0, 2}},
      {"(?:a|bc)+?d", 0, "abcad", 0, RE_OK, 5, {}},
      {"(?:ab)*+c", 0, "ababc", 0, RE_OK, 5, {}},
      {"(ab|a)*?c", 0, "aabc", 0, RE_OK, 4, {1, 2}},
      {"x*", 0, "ab", 2, RE_OK, 0, {}},
      {"x*", 0, "ab", 3, RE_NO_MATCH, 0, {}},
      {"(^)*a", 0, "a", 0, RE_OK, 1, {0, 0}},
      {"a{3}", 0, "aa", 0, RE_NO_MATCH, 0, {}},
      {"(?:a{2}){2}", 0, "aaaaa", 0, RE_OK, 4, {}},
      {"(ab)*abc", 0, "abababc", 0, RE_OK, 7, {2, 2}},
      {"(ab|x)*abc", 0, "abababc", 0, RE_OK, 7, {2, 2}},
      {"(a){1,3}?b", 0, "aaab", 0, RE_OK, 4, {2, 1}},
      {"(?:a|b){2,4}?c", 0, "ababc", 0, RE_OK, 5, {}},
      {"(a)*?b", 0, "aab", 0, RE_OK, 3, {1, 1}},
  };
  for (const auto& c : cases) {
    // Each row runs on the plain and on the optimised tree, so a rewrite that changes the meaning
    // shows up against the same expectation.
    for (bool optimize : {false, true}) {
      Pattern p = Compile(U(c.pattern), c.flags, optimize);
      ASSERT_EQ(p.code, RE_OK) << c.pattern;
      const Outcome o = MatchAt(p, U(c.text), c.start);
      EXPECT_EQ(o.code, c.code) << c.pattern << " on " << c.text;
      // Groups are compared only after a match; in the other rows the expected list is not looked
      // at.
      if (o.code != RE_OK) continue;
      EXPECT_EQ(o.length, c.length) << c.pattern << " on " << c.text;
      std::vector<int32_t> groups;
      for (size_t g = 0; g < o.starts.size(); ++g) {
        groups.push_back(o.starts[g]);
        groups.push_back(o.lengths[g]);
      }
      EXPECT_EQ(groups, c.groups) << c.pattern << " on " << c.text;
    }
  }
}

// A length of -1 means that the text ends at its first NUL, so the last b in the array is out of
// reach and the match from index 1 has length 2. The hand-made nodes have an unknown type, and a
// repetition without a child; both must come back as errors.
TEST(RegexpMatch, NulTerminatedTextAndBadNodes) {
  Pattern p = Compile("b+");
  const uint16_t text[] = {'a', 'b', 'b', 0, 'b'};
  int32_t length = 0;
  EXPECT_EQ(REMatch(p.nodes.data(), text, -1, 1, nullptr, nullptr, &length), RE_OK);
  EXPECT_EQ(length, 2);
  RENode bad[] = {{99, 1, 0, 0}};
  EXPECT_EQ(REMatch(bad, text, 3, 0, nullptr, nullptr, &length), RE_ERR_BAD_NODE);
  RENode lonely[] = {{RE_GREEDY, 1, RE_UNBOUNDED * 256, 0}};
  EXPECT_EQ(REMatch(lonely, text, 3, 0, nullptr, nullptr, &length), RE_ERR_BAD_REPETITION);
}

// --- An independent matcher for patterns of single-unit atoms with repetitions -------------------------------

// For such patterns the engine's backtracking is the textbook one: every repetition gives up one unit at a
// time (greedy) or takes one more (lazy), the possessive ones never; the first match found is the answer.
struct SimpleItem {
  std::function<bool(char16_t)> accepts;
  int lo, hi;  // hi -1: unbounded
  // Decides the order in which SimpleMatch tries the counts: from the most down, from the least
  // up, or the most alone.
  char kind;   // 'g', 'l', 'p'
};

// Returns the end of the first match of items from i on, or -1. An atom takes exactly one unit, so
// the number of iterations is also the distance moved. For a* followed by a on "aa", avail is 2; k
// = 2 leaves nothing for the second item, and k = 1 lets it take the last unit, which gives 2.
int32_t SimpleMatch(const std::vector<SimpleItem>& items, size_t i, const std::u16string& text, int32_t pos) {
  if (i == items.size()) return pos;
  const SimpleItem& it = items[i];
  int32_t avail = 0;
  while ((it.hi < 0 || avail < it.hi) && pos + avail < int32_t(text.size()) && it.accepts(text[size_t(pos + avail)]))
    ++avail;
  // Fewer units in a row than the minimum: no smaller count can help, so the item fails.
  if (avail < it.lo) return -1;
  // A possessive item has a single try; if the rest fails after it, so does the whole item.
  if (it.kind == 'p') return SimpleMatch(items, i + 1, text, pos + avail);
  for (int32_t k = it.kind == 'g' ? avail : it.lo; it.kind == 'g' ? k >= it.lo : k <= avail;
       k += it.kind == 'g' ? -1 : 1) {
    const int32_t r = SimpleMatch(items, i + 1, text, pos + k);
    if (r >= 0) return r;
  }
  return -1;
}

TEST(RegexpMatch, AgreesWithAnIndependentMatcherOnSimplePatterns) {
  struct Atom {
    const char* text;
    std::function<bool(char16_t)> accepts;
  };
  const Atom atoms[] = {
      {"a", [](char16_t u) { return u == 'a'; }},
      {"b", [](char16_t u) { return u == 'b'; }},
      {".", [](char16_t) { return true; }},
      {"[ab]", [](char16_t u) { return u == 'a' || u == 'b'; }},
      {"[^a]", [](char16_t u) { return u != 'a'; }},
      {"\\d", [](char16_t u) { return u >= '0' && u <= '9'; }},
      {"[a-b1]", [](char16_t u) { return u == 'a' || u == 'b' || u == '1'; }},
  };
  // A fixed seed, so a failing pattern comes back on every run.
  std::mt19937 rng(75);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Each pattern is also run with every atom in a group, and as an alternation of two copies of itself: the
  // same texts match, through the matcher's shortcuts for fixed widths and through its general path.
  for (int round = 0; round < 3000; ++round) {
    std::string forms[3];
    std::vector<SimpleItem> items;
    const int n = 1 + pick(5);
    for (int k = 0; k < n; ++k) {
      const Atom& a = atoms[pick(int(std::size(atoms)))];
      // Starts as exactly one, greedy; the cases below change the bounds together with the
      // operator they write.
      SimpleItem item{a.accepts, 1, 1, 'g'};
      std::string op;
      switch (pick(7)) {
        case 0: op = "*"; item.lo = 0; item.hi = -1; break;
        case 1: op = "+"; item.hi = -1; break;
        case 2: op = "?"; item.lo = 0; break;
        case 3: {
          const int lo = pick(3), hi = lo + pick(3);
          // {0,0} does not compile, so this draw leaves the atom without an operator, which
          // matches the bounds of 1 and 1 already in item.
          if (hi == 0) break;
          op = "{" + std::to_string(lo) + "," + std::to_string(hi) + "}";
          item.lo = lo;
          item.hi = hi;
          break;
        }
        default: break;
      }
      // After an atom without an operator a ? or + would be a repetition of its own, not a
      // modifier, and would no longer fit item. The draw {1,1} has the same bounds and goes
      // without a modifier too.
      if (item.lo != 1 || item.hi != 1) {
        const int mode = pick(4);
        if (mode == 1) op += "?", item.kind = 'l';
        if (mode == 2) op += "+", item.kind = 'p';
      }
      const std::string t = a.text;
      // The three forms are built side by side from the same draws, so a single list of items
      // describes all of them.
      forms[0] += t + op;
      forms[1] += "(" + t + ")" + op;
      forms[2] += "(?:" + t + "|" + t + ")" + op;
      items.push_back(item);
    }
    std::u16string text;
    for (int k = pick(10); k > 0; --k) text.push_back(u"ab1c"[pick(4)]);
    for (const std::string& pattern : forms) {
      for (bool optimize : {false, true}) {
        Pattern p = Compile(U(pattern), 0, optimize);
        ASSERT_EQ(p.code, RE_OK) << pattern;
        // The end of the text is a start of its own: patterns that can match empty succeed there.
        for (int32_t start = 0; start <= int32_t(text.size()); ++start) {
          const int32_t end = SimpleMatch(items, 0, text, start);
          const Outcome o = MatchAt(p, text, start);
          ASSERT_EQ(o.code, end >= 0 ? RE_OK : RE_NO_MATCH) << pattern << " at " << start;
          if (end >= 0) {
            ASSERT_EQ(o.length, end - start) << pattern << " at " << start;
          }
        }
      }
    }
  }
}

// --- Random patterns and subjects ------------------------------------------------------------------------------

// Random patterns from the whole syntax (and now and then a stray operator); plain and optimised forms of
// every pattern that compiles must agree on every subject, groups included, within a budget of polls.
// ZIA_REGEXP_FUZZ sets the number of patterns, ZIA_REGEXP_SEED the seed.
struct Fuzzer {
  std::mt19937 rng;
  explicit Fuzzer(unsigned seed) : rng(seed) {}
  // Taking the remainder favours small values slightly, which does not matter for choosing test
  // input.
  int Pick(int n) { return int(rng() % unsigned(n)); }

  std::string Atom(int depth) {
    static const char* const atoms[] = {"a", "b", "c", ".", "\\d", "\\w", "\\W", "[ab]", "[^b]", "[a-c]",
                                        "\\b", "^", "$", "\\1", "\\2", "[[:alpha:]]", "\\x61", "_"};
    // Groups open only at depths 0 to 2, which bounds the mutual recursion of Atom, Alternation
    // and Sequence.
    if (depth < 3 && Pick(4) == 0) {
      static const char* const opens[] = {"(", "(?:", "(?=", "(?!"};
      return std::string(opens[Pick(4)]) + Alternation(depth + 1) + ")";
    }
    return atoms[Pick(int(std::size(atoms)))];
  }
  std::string Repetition() {
    static const char* const ops[] = {"*", "+", "?", "{2}", "{0,2}", "{1,}", "{2,3}"};
    std::string r = ops[Pick(int(std::size(ops)))];
    const int mode = Pick(4);
    if (mode == 1) r += "?";
    if (mode == 2) r += "+";
    return r;
  }
  // One to four atoms, about a third of them repeated. Roughly one in forty is followed by a stray
  // syntax character, which may make the pattern invalid or give its neighbours another meaning.
  std::string Sequence(int depth) {
    std::string s;
    for (int k = Pick(4) + 1; k > 0; --k) {
      s += Atom(depth);
      if (Pick(3) == 0) s += Repetition();
      if (Pick(40) == 0) s += "()[]{}|*+?\\^$.-:"[Pick(16)];
    }
    return s;
  }
  // Each further alternative comes with a chance of one in four, so the loop ends soon; about one
  // in six of them is empty, a form the syntax allows at the end but not before another bar.
  std::string Alternation(int depth) {
    std::string s = Sequence(depth);
    while (Pick(4) == 0) s += "|" + (Pick(6) ? Sequence(depth) : std::string());
    return s;
  }
};

// An unset or empty variable gives the fallback; a text without a leading number counts as 0.
int64_t EnvCount(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

TEST(RegexpFuzz, PlainAndOptimisedPatternsAgreeOnRandomInput) {
  const auto seed = unsigned(EnvCount("ZIA_REGEXP_SEED", 75));
  const int64_t patterns = EnvCount("ZIA_REGEXP_FUZZ", 1500);
  Fuzzer f(seed);
  int64_t compiled = 0, matched = 0;
  for (int64_t round = 0; round < patterns; ++round) {
    // Every fourth pattern is a random string over the syntax's characters.
    std::string pattern;
    if (round % 4 == 3) {
      static const char kSyntax[] = "ab1()[]{}|*+?\\^$.-:=!#,^0239dwsbux";
      // Up to 39 characters; sizeof counts the closing NUL, which the -1 leaves out.
      for (int k = f.Pick(40); k > 0; --k) pattern += kSyntax[f.Pick(int(sizeof kSyntax) - 1)];
    } else {
      pattern = f.Alternation(0);
    }
    const int32_t flags = f.Pick(4) == 0 ? RE_FLAG_CASE_INSENSITIVE : 0;
    Pattern plain = Compile(U(pattern), flags, false);
    Pattern optimized = Compile(U(pattern), flags, true);
    ASSERT_EQ(plain.code, optimized.code) << pattern;
    // Invalid patterns are expected here and only skipped; the count at the end makes sure that
    // enough remain.
    if (plain.code != RE_OK) continue;
    ++compiled;
    // The tiling is checked on both trees before matching, because the matcher and the optimiser
    // step through the array by these lengths.
    ASSERT_TRUE(WellFormed(plain.nodes, 0, int32_t(plain.nodes.size()))) << pattern;
    ASSERT_TRUE(WellFormed(optimized.nodes, 0, int32_t(optimized.nodes.size()))) << pattern;
    ASSERT_LE(optimized.nodes.size(), plain.nodes.size()) << pattern;
    // The optimiser may drop nodes but no capturing group, or the group lists of the two forms
    // could not be compared.
    ASSERT_EQ(REGetCaptureCount(plain.nodes.data()), REGetCaptureCount(optimized.nodes.data())) << pattern;
    for (int subject = 0; subject < 4; ++subject) {
      std::u16string text;
      for (int k = f.Pick(14); k > 0; --k) text.push_back(u"abcAB1_ "[f.Pick(8)]);
      for (int32_t start = 0; start <= int32_t(text.size()); ++start) {
        // Each run has its own budget, since a shared count would let the first run use up the
        // second one's polls.
        Abort a1{0, 20000}, a2{0, 20000};
        const Outcome o1 = MatchAt(plain, text, start, &a1);
        const Outcome o2 = MatchAt(optimized, text, start, &a2);
        // The two forms take different numbers of steps, so one may run out where the other
        // finishes; such a pair says nothing about agreement.
        if (o1.code == RE_ABORTED || o2.code == RE_ABORTED) continue;
        ASSERT_EQ(o1, o2) << pattern << " on '" << std::string(text.begin(), text.end()) << "' at " << start;
        // The generator writes \1 and \2 without regard to how many groups exist, so a missing
        // group is a legitimate answer.
        ASSERT_TRUE(o1.code == RE_OK || o1.code == RE_NO_MATCH || o1.code == RE_ERR_NO_SUCH_GROUP) << pattern;
        if (o1.code == RE_OK) {
          ++matched;
          ASSERT_LE(start + o1.length, int32_t(text.size()));
          // A start of -1 marks a group that took no part, and there is no range to check for it.
          for (size_t g = 0; g < o1.starts.size(); ++g)
            if (o1.starts[g] >= 0) {
              ASSERT_LE(o1.starts[g] + o1.lengths[g], int32_t(text.size())) << pattern;
            }
        }
      }
    }
  }
  // Guards against a run that passes because almost nothing compiled: of 1500 patterns more than
  // 500 must get this far, and at least one must match.
  EXPECT_GT(compiled, patterns / 3);
  EXPECT_GT(matched, 0);
}

// --- Hostile patterns and subjects -----------------------------------------------------------------------------

TEST(RegexpHostile, LongPatternsNeitherRecurseNorOverflow) {
  const std::u16string letters(100000, u'a');
  // A chain of n letters needs 2n - 1 nodes, here 199,999. The 30,000 groups further down need two
  // nodes each and 29,999 pairs, 89,999 in all, so one buffer serves every pattern of this test.
  std::vector<RENode> nodes(300000);
  // A 100,000-element sequence compiles, optimises to one string and matches, without deep recursion.
  ASSERT_EQ(RECompile(D(letters), 100000, nullptr, 0, nodes.data(), int32_t(nodes.size())), RE_OK);
  Pattern plain;
  // Copied before the optimiser runs, because it rewrites nodes in place and the long chain itself
  // is to be matched as well.
  plain.nodes.assign(nodes.begin(), nodes.begin() + nodes[0].length);
  EXPECT_EQ(MatchAt(plain, letters, 0).length, 100000);
  EXPECT_TRUE(REOptimize(nodes.data()));
  EXPECT_EQ(nodes[0].type, RE_STRING);
  int32_t length = 0;
  EXPECT_EQ(REMatch(nodes.data(), D(letters), 100000, 0, nullptr, nullptr, &length), RE_OK);
  EXPECT_EQ(length, 100000);
  // The same length of nesting is refused.
  const std::u16string opens(100000, u'(');
  EXPECT_EQ(RECompile(D(opens), 100000, nullptr, 0, nodes.data(), int32_t(nodes.size())), RE_ERR_TOO_DEEP);
  std::string nested, closes;
  // Builds exactly the permitted depth; the line after next adds one group around it and must be
  // refused.
  for (int k = 0; k < RE_MAX_NESTING; ++k) nested += "(?:", closes += ")";
  EXPECT_EQ(Compile(nested + "a" + closes).code, RE_OK);
  EXPECT_EQ(Compile("(" + nested + "a" + closes + ")").code, RE_ERR_TOO_DEEP);
  // 50,000 alternatives, and 30,000 groups in sequence (the groups are not merged, the chain still loops).
  std::u16string alternatives, groups;
  for (int k = 0; k < 50000; ++k) alternatives += k ? u"|b" : u"b";
  // Only the last alternative fits the text, so all 50,000 before it are tried and fail first.
  alternatives += u"|a";
  for (int k = 0; k < 30000; ++k) groups += u"(a)";
  for (const std::u16string& p : {alternatives, groups}) {
    ASSERT_EQ(RECompile(D(p), int32_t(p.size()), nullptr, 0, nodes.data(), int32_t(nodes.size())), RE_OK);
    REOptimize(nodes.data());
    EXPECT_EQ(REMatch(nodes.data(), D(letters), 100000, 0, nullptr, nullptr, &length), RE_OK);
    // The groups take one letter each, 30,000 in total; the alternation takes a single letter.
    EXPECT_EQ(length, p == groups ? 30000 : 1);
  }
}

TEST(RegexpHostile, LongSubjectsLoopInsteadOfRecursing) {
  std::u16string text(1000000, u'a');
  // The only b is the last unit, so a pattern that ends in b has to cross the whole text before it
  // can succeed.
  text.back() = u'b';
  // A length of -1 marks rows without a match. Those with $ repeat only a or c, so they get as far
  // as the final b and fail there, after a test of the end at each count.
  const struct {
    const char* pattern;
    int32_t length;
  } cases[] = {
      {"a*b", 1000000}, {"(a|c)*b", 1000000}, {"[ac]*?b", 1000000}, {"(a)*b", 1000000}, {"a+?$", -1},
      {"(?:a|c)*?$", -1}, {"a*c", -1}, {"(?:a|c)+?b", 1000000},
  };
  for (const auto& c : cases) {
    Pattern p = Compile(c.pattern);
    ASSERT_EQ(p.code, RE_OK);
    const Outcome o = MatchAt(p, text, 0);
    EXPECT_EQ(o.code, c.length < 0 ? RE_NO_MATCH : RE_OK) << c.pattern;
    if (c.length >= 0) {
      EXPECT_EQ(o.length, c.length) << c.pattern;
    }
  }
}

// Quantifiers nested inside a repeated group on a long subject backtrack for ever; the abort callback stops
// them, and is asked at every backtracking step.
TEST(RegexpHostile, CatastrophicBacktrackingIsAborted) {
  const std::u16string digits(5000, u'7');
  // Both \d and \w accept a 7, so a run of digits can be split among the stars in a huge number of
  // ways, and no split helps because the text has no exclamation mark.
  const char* patterns[] = {"(?:\\d*\\w*\\d*\\w*\\d*\\w*!)+", "(\\d*\\w*)(\\d*\\w*)(\\d*\\w*)!",
                            "\\w*\\d*\\w*\\d*\\w*!"};
  for (const char* text : patterns) {
    Pattern p = Compile(text);
    ASSERT_EQ(p.code, RE_OK) << text;
    Abort abort{0, 100000};
    EXPECT_EQ(MatchAt(p, digits, 0, &abort).code, RE_ABORTED) << text;
    // The first 100,000 polls answer no and the next one yes; the exact count shows that the
    // matcher does not ask again after that.
    EXPECT_EQ(abort.polls, 100001) << text;
  }
}

// --- Searching with a memory of earlier positions ---------------------------------------------------------------

struct Found {
  int code = 0;
  // These starting values are also what a failed search must report, since the reference result
  // keeps them and the two are compared whole.
  int32_t start = -1, length = 0;
  std::vector<int32_t> starts, lengths;
  bool operator==(const Found&) const = default;
};

// Runs RESearch with memo as its working memory; the size is given in bytes, not in entries. A
// null memo and an empty vector both mean a size of zero.
Found Search(Pattern& p, const std::u16string& text, int32_t from, std::vector<int32_t>* memo, Abort* abort = nullptr) {
  Found f;
  f.code = RESearch(p.nodes.data(), D(text), int32_t(text.size()), from, abort ? &AbortAfter : nullptr, abort,
                    memo ? memo->data() : nullptr, memo ? int64_t(memo->size() * sizeof(int32_t)) : 0, &f.start,
                    &f.length);
  const int32_t groups = REGetCaptureCount(p.nodes.data());
  // Filled with -1 rather than zeros, to be equal to what SearchByMatching gives when nothing is
  // found.
  f.starts.assign(size_t(groups), -1);
  f.lengths.assign(size_t(groups), -1);
  if (f.code == RE_OK) REGetCaptureSubstrings(p.nodes.data(), f.starts.data(), f.lengths.data(), groups);
  return f;
}

// Processor time of this thread alone, so the time limit below does not depend on how busy the
// machine is.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The same first match, groups included, as REMatch tried at each position in turn.
Found SearchByMatching(Pattern& p, const std::u16string& text, int32_t from) {
  Found f;
  f.code = RE_NO_MATCH;
  // The end of the text is not tried as a start, so an empty match there is not found, and a
  // search from the end reports no match. RESearch is held to the same rule by the comparison.
  for (int32_t pos = from; pos < int32_t(text.size()); ++pos) {
    // A fresh budget for each position, so a long search is not cut off for its length alone.
    Abort budget{0, 20000};
    const Outcome o = MatchAt(p, text, pos, &budget);
    // Any other answer ends the search, errors and aborts included: what follows a position that
    // could not be decided would not be the first match.
    if (o.code == RE_NO_MATCH) continue;
    f.code = o.code;
    if (o.code == RE_OK) {
      f.start = pos;
      f.length = o.length;
      f.starts = o.starts;
      f.lengths = o.lengths;
    }
    break;
  }
  if (f.code != RE_OK) {
    const int32_t groups = REGetCaptureCount(p.nodes.data());
    f.starts.assign(size_t(groups), -1);
    f.lengths.assign(size_t(groups), -1);
  }
  return f;
}

TEST(RegexpSearch, AgreesWithMatchingAtEachPositionOnRandomInput) {
  Fuzzer f(unsigned(EnvCount("ZIA_REGEXP_SEED", 136)));
  const int64_t patterns = EnvCount("ZIA_REGEXP_FUZZ", 1500);
  int64_t found = 0;
  for (int64_t round = 0; round < patterns; ++round) {
    // Nested repetitions of alternations, the shapes the memory serves, and the fuzzer's patterns.
    std::string pattern = f.Alternation(0);
    if (round % 2 == 0) pattern = "(" + pattern + "|" + f.Sequence(1) + ")" + f.Repetition() + f.Sequence(1);
    const int32_t flags = f.Pick(4) == 0 ? RE_FLAG_CASE_INSENSITIVE : 0;
    for (bool optimize : {false, true}) {
      Pattern p = Compile(U(pattern), flags, optimize);
      // Both forms go through the same compiler, so if the plain one is refused the optimised one
      // would be too.
      if (p.code != RE_OK) break;
      for (int subject = 0; subject < 3; ++subject) {
        std::u16string text;
        for (int k = f.Pick(16); k > 0; --k) text.push_back(u"abcAB1_ "[f.Pick(8)]);
        // No memory, one share or two: for ten units of text that is 0, 36 or 72 words. The result
        // must not depend on it. The vector is not cleared between the starts, so each search also
        // finds what the previous one left in it.
        std::vector<int32_t> memo(size_t(f.Pick(3)) * (text.size() + 2) * 3);
        for (int32_t from = 0; from <= int32_t(text.size()); ++from) {
          const Found want = SearchByMatching(p, text, from);
          // The reference ran out of its budget, so there is nothing to compare with.
          if (want.code == RE_ABORTED) continue;
          // A thousand times the budget that the reference has for one position. Should the search
          // still abort, it differs from the reference and the test fails.
          Abort budget{0, 20000000};
          const Found got = Search(p, text, from, &memo, &budget);
          ASSERT_EQ(got, want) << pattern << " on '" << std::string(text.begin(), text.end()) << "' from " << from
                               << " with " << memo.size() << " memory words";
          found += got.code == RE_OK;
        }
      }
    }
  }
  EXPECT_GT(found, 0);
}

// Nested repetitions over long texts: with the memory each position costs about one pass over the
// iterations (well under a second of processor time here; matching afresh at each position takes minutes).
TEST(RegexpSearch, NestedRepetitionsOverLongTextsEndFast) {
  const std::u16string as(100000, u'a');
  std::u16string abs;
  for (int k = 0; k < 1000; ++k) abs += u"ab";
  // In the row that ends with c each iteration prefers a single letter over ab, so the last one is
  // the b at 1999 with length 1. In "(a+)+b" the inner repetition takes all the letters in one
  // iteration, hence the group 0, 100000.
  const struct {
    const char* pattern;
    std::u16string text;
    int code;
    int32_t start, length;
    std::vector<int32_t> groups;  // start, length of the first group
  } cases[] = {
      {"(a+)+b", as, RE_NO_MATCH, -1, 0, {-1, -1}},
      {"(a+)+b", as + u"b", RE_OK, 0, 100001, {0, 100000}},
      {"(a|b|ab)*c", abs, RE_NO_MATCH, -1, 0, {-1, -1}},
      {"(a|b|ab)*c", abs + u"c", RE_OK, 0, 2001, {1999, 1}},
      {"(?:a|b|ab)*?c", abs, RE_NO_MATCH, -1, 0, {}},
      {"((?:a|b)+)*c", abs, RE_NO_MATCH, -1, 0, {-1, -1}},
      {"(a|aa)*b", as.substr(0, 2000), RE_NO_MATCH, -1, 0, {-1, -1}},
  };
  for (const auto& c : cases) {
    Pattern p = Compile(c.pattern);
    ASSERT_EQ(p.code, RE_OK) << c.pattern;
    // Four words for each position and two positions to spare, so the memory grows in step with
    // the text.
    std::vector<int32_t> memo((c.text.size() + 2) * 4);
    const double t0 = ThreadSeconds();
    const Found f = Search(p, c.text, 0, &memo);
    // A generous limit: it is meant to tell a pass over the text from a repeated one, not to
    // measure speed.
    EXPECT_LT(ThreadSeconds() - t0, 5.0) << c.pattern;
    EXPECT_EQ(f.code, c.code) << c.pattern;
    EXPECT_EQ(f.start, c.start) << c.pattern;
    EXPECT_EQ(f.length, c.length) << c.pattern;
    std::vector<int32_t> groups;
    // Patterns without a capturing group leave the list empty, as their rows expect.
    if (!f.starts.empty()) groups = {f.starts[0], f.lengths[0]};
    EXPECT_EQ(groups, c.groups) << c.pattern;
  }
}

// Work without backtracking steps (long iterations, many positions) polls the callback too: every search here
// takes far more than a few thousand steps and stops at the first poll that says yes.
TEST(RegexpSearch, LongWorkWithoutBacktrackingIsAborted) {
  const std::u16string as(200000, u'a');
  const char* patterns[] = {"(a+)+b", "(?:a|b)*c", "a*b", "(a|b|ab)*c"};
  for (const char* text : patterns) {
    Pattern p = Compile(text);
    ASSERT_EQ(p.code, RE_OK) << text;
    // Both with and without the memory, because the polls must come on either path.
    for (bool memory : {false, true}) {
      std::vector<int32_t> memo(memory ? (as.size() + 2) * 4 : 0);
      // A new count for each search. Three polls answer no, so the fourth must be the last one.
      Abort abort{0, 3};
      EXPECT_EQ(Search(p, as, 0, memory ? &memo : nullptr, &abort).code, RE_ABORTED) << text;
      EXPECT_EQ(abort.polls, 4) << text;
    }
  }
}

}  // namespace
