// The string orders against a plain model: std::stable_sort of the input positions by unsigned code units, a
// proper prefix first, equal strings in input order (descending reverses distinct strings only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "builtins/zia_string_order.h"
#include "engine/zia_collection.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

using Strings = std::vector<std::u16string>;

int ModelCompare(const std::u16string& a, const std::u16string& b) {
  const int c = a.compare(b);  // char16_t is unsigned: units compare as unsigned, a proper prefix first
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The descending order from the ascending one: the runs of equal strings in reverse, each in input order.
std::vector<int64_t> Descending(const Strings& s, const std::vector<int64_t>& ascending) {
  std::vector<int64_t> order;
  for (size_t end = ascending.size(); end > 0;) {
    size_t start = end - 1;
    while (start > 0 && s[size_t(ascending[start - 1])] == s[size_t(ascending[end - 1])]) --start;
    order.insert(order.end(), ascending.begin() + std::ptrdiff_t(start), ascending.begin() + std::ptrdiff_t(end));
    end = start;
  }
  return order;
}

std::vector<int64_t> ModelOrder(const Strings& s) {
  std::vector<int64_t> order(s.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return ModelCompare(s[size_t(a)], s[size_t(b)]) < 0; });
  return order;
}

// Whether the keys hold 8-bit units: every unit among the first sixteen of each string is below 256.
bool AllNarrow(const Strings& s) {
  for (const auto& t : s)
    for (size_t k = 0; k < t.size() && k < 16; ++k)
      if (t[k] > 255) return false;
  return true;
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Generators of the cases, from one seeded engine each.
using Rng = std::mt19937_64;

Strings RandomWords(int64_t n, Rng& rng) {  // 'w' and a number below 2^31, as the benchmark's
  Strings s;
  for (int64_t k = 0; k < n; ++k) s.push_back(Ascii("w" + std::to_string(rng() % 2147483647)));
  return s;
}

Strings RandomUnits(int64_t n, int64_t maxLength, char16_t maxUnit, Rng& rng) {
  Strings s;
  for (int64_t k = 0; k < n; ++k) {
    std::u16string t(size_t(rng() % uint64_t(maxLength + 1)), u'\0');
    for (auto& u : t) u = char16_t(rng() % (uint64_t(maxUnit) + 1));
    s.push_back(t);
  }
  return s;
}

// Picks n of the strings at random (so that every one recurs).
Strings Draw(const Strings& from, int64_t n, Rng& rng) {
  Strings s;
  for (int64_t k = 0; k < n; ++k) s.push_back(from[size_t(rng() % from.size())]);
  return s;
}

// Strings that tie in their keys: code unit 0 inside and at the end, empty strings, prefixes of each other,
// around the sixteen narrow and eight wide units a pair of keys holds.
Strings KeyTies(int64_t n, bool wide, Rng& rng) {
  const std::u16string z(1, u'\0'), sixteen = Ascii("abcdefghijklmnop"), eight = u"\u0101bcdefgh";
  Strings base = {u"", z, z + z, u"a", u"a" + z, u"a" + z + z, u"a" + z + u"b", u"ab", u"b", u"\u00ff",
                  u"\u00ff" + z, sixteen, sixteen + z, sixteen + u"a", sixteen.substr(0, 15), sixteen + z + u"a",
                  sixteen.substr(0, 15) + z};
  if (wide)
    for (const std::u16string& t : {eight, eight + z, eight + u"a", eight + u"\u0100", eight.substr(0, 7),
                                    eight.substr(0, 7) + z, std::u16string(u"\uffff"), std::u16string(u"\uffff\u0001")})
      base.push_back(t);
  return Draw(base, n, rng);
}

// n strings that share their first `shared` units, with short random tails (or none).
Strings LongPrefix(int64_t n, int64_t shared, Rng& rng) {
  Strings s = RandomUnits(n, 3, 3, rng);
  for (auto& t : s) t = std::u16string(size_t(shared), u'x') + t;
  return s;
}

// A list of the strings on the engine's stack.
int PushList(ZIAContext* ctx, const Strings& s) {
  if (int code = ZIA_PushEmptyList(ctx)) return code;
  for (const auto& t : s) {
    uint16_t* units = nullptr;
    if (int code = ZIA_PushCharString(ctx, int64_t(t.size()), &units)) return code;
    std::copy(t.begin(), t.end(), units);
    if (int code = ZIA_AppendListItem(ctx)) return code;
  }
  return 0;
}

class StringOrder : public ::testing::Test {
 protected:
  // A small engine whose growth went to the data stack alone.
  StringOrder() {
    EXPECT_EQ(ZIA_Flatten(ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(ctx, kGrownBytes, ZIA_ERR_DATA_OVERFLOW), 0);
  }
  static constexpr int64_t kGrownBytes = int64_t(64) << 20;
  ZIATestEngine engine_{1 << 20, kGrownBytes};
  ZIAContext* ctx = engine_.ctx();

  static std::vector<int64_t> Sorted(const ZIAStringIndex& x) {
    return std::vector<int64_t>(x.sortedPositions, x.sortedPositions + x.n);
  }
  // The index of the list at depth, in `words`.
  ZIAStringIndex Index(int64_t depth, int64_t n, std::vector<int64_t>* words, bool descending) {
    words->assign(size_t(ZIA_STRING_INDEX_WORDS * n), 0);
    ZIAStringIndex x;
    int64_t elementWords = 0;
    const int64_t* first = ZIAFirstListElement(ctx, depth, &elementWords);
    EXPECT_TRUE(ZIAIndexStrings(first, n, elementWords, words->data(), descending, &x));
    return x;
  }
  // The strings of the list at depth.
  Strings ListAt(int64_t depth) {
    int64_t words = 0;
    const int64_t* h = ZIAFirstListElement(ctx, depth, &words);
    Strings s;
    for (const int64_t* end = h + words; h < end; h = ZIAElemNext(h)) {
      int64_t count = 0;
      const uint16_t* units = ZIAStringElementUnits(h, &count);
      s.emplace_back(units, units + count);
    }
    return s;
  }
  // x and y compared at sampled ranks (all of them for short lists) as the model compares their strings.
  static void ExpectRankedOrder(const ZIAStringIndex& x, const Strings& xs, const ZIAStringIndex& y,
                                const Strings& ys, Rng& rng) {
    const int64_t samples = x.n * y.n <= 4096 ? x.n * y.n : 4096;
    for (int64_t k = 0; k < samples; ++k) {
      const int64_t a = samples == x.n * y.n ? k / y.n : int64_t(rng() % uint64_t(x.n));
      const int64_t b = samples == x.n * y.n ? k % y.n : int64_t(rng() % uint64_t(y.n));
      const int c = ZIACompareRanked(x, a, y, b);
      ASSERT_EQ((c > 0) - (c < 0),
                ModelCompare(xs[size_t(x.sortedPositions[a])], ys[size_t(y.sortedPositions[b])]))
          << "ranks " << a << ", " << b;
    }
  }
};

struct Case {
  const char* what;
  Strings (*make)(Rng&);
};

const Case kCases[] = {
    {"no strings", [](Rng&) { return Strings{}; }},
    {"one", [](Rng&) { return Strings{u"b"}; }},
    {"two, descending order", [](Rng&) { return Strings{u"b", u"a"}; }},
    {"two equal", [](Rng&) { return Strings{u"", u""}; }},
    {"31 words", [](Rng& r) { return RandomWords(31, r); }},
    {"32 words", [](Rng& r) { return RandomWords(32, r); }},
    {"33 words", [](Rng& r) { return RandomWords(33, r); }},
    {"1000 words", [](Rng& r) { return RandomWords(1000, r); }},
    {"10^5 words", [](Rng& r) { return RandomWords(100000, r); }},
    {"10^5 words of few digits, many equal", [](Rng& r) {
       Strings s = RandomWords(100000, r);
       for (auto& t : s) t.resize(std::min<size_t>(t.size(), 4));
       return s;
     }},
    {"1000 bytes of 0..3", [](Rng& r) { return RandomUnits(1000, 20, 3, r); }},
    {"5000 bytes, all 256", [](Rng& r) { return RandomUnits(5000, 24, 255, r); }},
    {"5000 of all 65536 units", [](Rng& r) { return RandomUnits(5000, 12, 65535, r); }},
    {"3000 units of 0..2 and 256..258", [](Rng& r) {
       Strings s = RandomUnits(3000, 12, 5, r);
       for (auto& t : s)
         for (auto& u : t) u = char16_t(u < 3 ? u : u + 253);
       return s;
     }},
    {"key ties, 33", [](Rng& r) { return KeyTies(33, false, r); }},
    {"key ties, 2000", [](Rng& r) { return KeyTies(2000, false, r); }},
    {"key ties with units above 255, 2000", [](Rng& r) { return KeyTies(2000, true, r); }},
    {"ASCII and one unit above 255", [](Rng& r) {
       Strings s = RandomWords(1000, r);
       s[500] = u"w\u0100";
       return s;
     }},
    {"1000 sharing 500 units", [](Rng& r) { return LongPrefix(1000, 500, r); }},
    {"1000 sharing 15 units", [](Rng& r) { return LongPrefix(1000, 15, r); }},
    {"1000 sharing 16 units", [](Rng& r) { return LongPrefix(1000, 16, r); }},
    {"prefixes of each other", [](Rng& r) {
       Strings base;
       for (int k = 0; k <= 40; ++k) base.push_back(std::u16string(size_t(k), u'a'));
       return Draw(base, 3000, r);
     }},
    {"5000 equal", [](Rng&) { return Strings(5000, u"same"); }},
    {"200 equal of 40 units", [](Rng&) { return Strings(200, std::u16string(40, u'\u00e9')); }},
    // Large enough to gather from the keys where the strings fit them.
    {"200000 words", [](Rng& r) { return RandomWords(200000, r); }},
    {"200000 of up to 8 units above 255", [](Rng& r) {
       Strings s = RandomUnits(200000, 8, 700, r);
       for (auto& t : s)
         for (auto& u : t) u = char16_t(u + 256);
       return s;
     }},
    {"200000 words, one of 17 units", [](Rng& r) {
       Strings s = RandomWords(200000, r);
       s[7] = Ascii("w1234567890123456");
       return s;
     }},
    {"200000 words, one with a 0 unit", [](Rng& r) {
       Strings s = RandomWords(200000, r);
       s[7][1] = u'\0';
       return s;
     }},
};

// Whether indexing s gathers from the keys: a large collection of strings that fit them (sixteen 8-bit units or
// eight of 16 bits), none with a 0 unit (the lists here are of rows only).
bool GathersFromKeys(const Strings& s, int64_t elementWords) {
  const size_t fit = AllNarrow(s) ? 16 : 8;
  for (const auto& t : s)
    if (t.size() > fit || t.find(u'\0') != std::u16string::npos) return false;
  return elementWords >= ZIA_STRING_FROM_KEYS_WORDS;
}

TEST_F(StringOrder, SortsAsTheModelInBothDirections) {
  for (const Case& c : kCases) {
    Rng rng(12345);
    const Strings s = c.make(rng);
    const int64_t n = int64_t(s.size());
    ASSERT_EQ(PushList(ctx, s), 0) << c.what;
    std::vector<int64_t> elementWords;
    std::vector<const int64_t*> elements;
    int64_t listWords = 0;
    const int64_t* h = ZIAFirstListElement(ctx, 0, &listWords);
    for (const int64_t* end = h + listWords; h < end; h = ZIAElemNext(h)) {
      elements.push_back(h);
      elementWords.push_back(ZIAElemNext(h) - h);
    }
    const std::vector<int64_t> ascending = ModelOrder(s);
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ", ascending"));
      std::vector<int64_t> words;
      const ZIAStringIndex x = Index(0, n, &words, descending);
      EXPECT_EQ(x.unitBits, AllNarrow(s) ? 8 : 16);
      EXPECT_EQ(x.fromKeys, GathersFromKeys(s, listWords));
      ASSERT_EQ(Sorted(x), descending ? Descending(s, ascending) : ascending);
      for (int64_t m = 0; m < n; ++m) ASSERT_EQ(x.order[m].position, x.sortedPositions[m]);
      if (!descending) ExpectRankedOrder(x, s, x, s, rng);
      // Gathered by rank: every rank, every other rank, and none.
      std::vector<int64_t> everyRank(static_cast<size_t>(n)), everyOther;
      std::iota(everyRank.begin(), everyRank.end(), 0);
      for (int64_t m = 0; m < n && n <= 100000; m += 2) everyOther.push_back(m);
      for (const std::vector<int64_t>& ranks : {everyRank, everyOther, std::vector<int64_t>{}}) {
        Strings expected;
        int64_t words = 0;
        for (int64_t r : ranks) {
          expected.push_back(s[size_t(x.sortedPositions[r])]);
          words += elementWords[size_t(x.sortedPositions[r])];
        }
        const int64_t count = int64_t(ranks.size());
        const ZIAStringSources from{&x, nullptr};
        EXPECT_EQ(ZIAStringListWords(from, ranks.data(), count), words);
        int64_t* list = nullptr;
        ASSERT_EQ(ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, words, ZIA_COLL_LIST, &list), 0);
        ZIAGatherStrings(from, ranks.data(), count, list);
        ASSERT_EQ(ListAt(0), expected);
        // Word for word the elements gathered, but for their keys (0).
        for (int64_t r : ranks) {
          const int64_t* source = elements[size_t(x.sortedPositions[r])];
          const int64_t words = elementWords[size_t(x.sortedPositions[r])];
          ASSERT_EQ(list[ZIA_ELEM_KEY], 0) << "rank " << r;
          ASSERT_EQ(std::memcmp(list, source, ZIA_ELEM_KEY * 8), 0) << "rank " << r;
          ASSERT_EQ(std::memcmp(list + ZIA_ELEM_KEY + 1, source + ZIA_ELEM_KEY + 1, size_t(8 * (words - ZIA_ELEM_KEY - 1))), 0)
              << "rank " << r;
          list += words;
        }
        ZIA_RemoveObjects(ctx, 0, 1);
      }
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// Two collections compared with each other: indexed as a pair, their keys take one kind (wide when either has
// a unit above 255); indexed alone, they may differ in kind and compare in full.
TEST_F(StringOrder, PairsCompareAcrossCollections) {
  struct PairCase {
    const char* what;
    Strings (*a)(Rng&);
    Strings (*b)(Rng&);
  } cases[] = {
      {"narrow, narrow", [](Rng& r) { return KeyTies(500, false, r); }, [](Rng& r) { return KeyTies(300, false, r); }},
      {"narrow, wide", [](Rng& r) { return KeyTies(500, false, r); }, [](Rng& r) { return KeyTies(300, true, r); }},
      {"wide, narrow", [](Rng& r) { return KeyTies(400, true, r); }, [](Rng& r) { return KeyTies(300, false, r); }},
      {"words, one unit above 255", [](Rng& r) { return RandomWords(2000, r); },
       [](Rng& r) {
         Strings s = RandomWords(1000, r);
         s.push_back(u"\u0100");
         return s;
       }},
      {"empty, wide", [](Rng&) { return Strings{}; }, [](Rng& r) { return KeyTies(100, true, r); }},
      {"wide, empty", [](Rng& r) { return KeyTies(100, true, r); }, [](Rng&) { return Strings{}; }},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rng rng(777);
    const Strings as = c.a(rng), bs = c.b(rng);
    const int64_t na = int64_t(as.size()), nb = int64_t(bs.size());
    ASSERT_EQ(PushList(ctx, as), 0);
    ASSERT_EQ(PushList(ctx, bs), 0);
    std::vector<int64_t> words(size_t(ZIA_STRING_INDEX_WORDS * (na + nb)), 0);
    ZIAStringIndex a, b;
    int64_t aWords = 0, bWords = 0;
    const int64_t* aFirst = ZIAFirstListElement(ctx, 1, &aWords);
    const int64_t* bFirst = ZIAFirstListElement(ctx, 0, &bWords);
    ASSERT_TRUE(ZIAIndexStringPair(aFirst, na, aWords, bFirst, nb, bWords, words.data(), true, &a, &b));
    Strings both = as;
    both.insert(both.end(), bs.begin(), bs.end());
    const int64_t unitBits = AllNarrow(both) ? 8 : 16;
    EXPECT_EQ(a.unitBits, unitBits);
    EXPECT_EQ(b.unitBits, unitBits);
    EXPECT_EQ(Sorted(a), ModelOrder(as));
    EXPECT_EQ(Sorted(b), ModelOrder(bs));
    ExpectRankedOrder(a, as, b, bs, rng);
    ExpectRankedOrder(b, bs, a, as, rng);
    // Each alone: the keys take the kind of its own strings.
    std::vector<int64_t> aIndex, bIndex;
    const ZIAStringIndex aAlone = Index(1, na, &aIndex, false), bAlone = Index(0, nb, &bIndex, false);
    EXPECT_EQ(aAlone.unitBits, AllNarrow(as) ? 8 : 16);
    ExpectRankedOrder(aAlone, as, bAlone, bs, rng);
    ExpectRankedOrder(bAlone, bs, aAlone, as, rng);
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

// Indexing checks what it walks: the elements must be exactly the n strings the caller counted, so a count from a
// size vector that does not match, or an element that is no string, is refused with only the words written.
TEST_F(StringOrder, RefusesElementsThatAreNotTheStringsCounted) {
  ASSERT_EQ(PushList(ctx, Strings{u"b", u"a", u"c"}), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIA_AppendListItem(ctx), 0);  // {'b', 'a', 'c', 2}
  int64_t elementWords = 0;
  const int64_t* first = ZIAFirstListElement(ctx, 0, &elementWords);
  const int64_t stringWords = ZIAElemNext(ZIAElemNext(ZIAElemNext(first))) - first;
  struct Case {
    const char* what;
    int64_t n, words;
    bool valid;
  } cases[] = {
      {"the three strings", 3, stringWords, true},
      {"a number among them", 4, elementWords, false},
      {"fewer counted than there are", 2, stringWords, false},
      {"more counted than there are", 4, stringWords, false},
      {"none counted", 0, stringWords, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int64_t> words(size_t(ZIA_STRING_INDEX_WORDS * c.n + 1), -7);
    ZIAStringIndex x;
    EXPECT_EQ(ZIAIndexStrings(first, c.n, c.words, words.data(), false, &x), c.valid);
    EXPECT_EQ(words.back(), -7) << "written past the index";
    if (c.valid) {
      EXPECT_EQ(Sorted(x), (std::vector<int64_t>{1, 0, 2}));
    }
  }
  ZIA_RemoveObjects(ctx, 0, 1);
}

}  // namespace
