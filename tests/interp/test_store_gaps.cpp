// Stores into a cell and a structure array in one command line, so that the gap the stores leave in each stays
// open from statement to statement: runs of stores in order and in reverse order, stores elsewhere, nested
// elements, stores into an element's inside, two targets in one statement, failed statements, copies, calls,
// growth and deletion between them. Every read prints what a plain model holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_stored.h"
#include "support/failing_lines.h"

namespace {

// A cell element: a row of numbers, or a cell of two rows.
struct Element {
  bool nested = false;
  std::vector<int> a, b;
};
// A structure array element: f a row of numbers, g a word.
struct Record {
  std::vector<int> f{0};
  std::string g = "ab";
};

std::string Row(const std::vector<int>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + std::to_string(values[i]);
  return text + "]";
}
std::string Numbers(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += std::to_string(v) + " ";
  return text;
}
std::string Literal(const Element& e) { return e.nested ? "{" + Row(e.a) + ", " + Row(e.b) + "}" : Row(e.a); }
// What show(x) prints for an element.
std::string Shown(const Element& e) {
  return (e.nested ? "{" + Numbers(e.a) + "/" + Numbers(e.b) + "}" : Numbers(e.a)) + "|";
}
std::string ShownRecord(const Record& r) { return Numbers(r.f) + r.g + "|"; }

const char* kFunctions =
    "function show(x)\n"
    "  if iscell(x), fprintf('{'); fprintf('%d ', x{1}); fprintf('/'); fprintf('%d ', x{2}); fprintf('}');\n"
    "  else, fprintf('%d ', x); end\n"
    "  fprintf('|');\n"
    "end\n"
    "function r = boxed(k)\n"
    "  q.a = k; q.b = {k, 'x'}; t = q.b; r = t{1};\n"
    "end\n";

// One command line of `statements` statements drawn with `seed`, and what it prints by the model.
struct Program {
  std::string text, expected;
};

Program Generate(unsigned seed, int statements) {
  std::mt19937 rng(seed);
  auto below = [&rng](int m) { return int(rng() % uint32_t(m)); };
  auto row = [&](int maxLength) {
    std::vector<int> v;
    for (int i = below(maxLength + 1); i > 0; --i) v.push_back(below(90) + 1);
    return v;
  };
  auto word = [&]() {
    std::string w;
    for (int i = 1 + below(9); i > 0; --i) w += char('a' + below(26));
    return w;
  };
  std::vector<Element> c(300), t;
  std::vector<Record> s(260);
  Program p;
  p.text = "c = cell(1, 300); s = repmat(struct('f', 0, 'g', 'ab'), 1, 260); t = {};\n";
  int cursor = 0, step = 1, scursor = 0;
  auto print = [&](int k) {
    p.text += "show(c{" + std::to_string(k + 1) + "});\n";
    p.expected += Shown(c[size_t(k)]);
  };
  auto printRecord = [&](int k) {
    p.text += "fprintf('%d ', s(" + std::to_string(k + 1) + ").f); fprintf('%s|', s(" + std::to_string(k + 1) +
              ").g);\n";
    p.expected += ShownRecord(s[size_t(k)]);
  };
  for (int i = 0; i < statements; ++i) {
    const int n = int(c.size()), m = int(s.size());
    // Phases of mostly cell stores and of mostly structure stores: one gap is open at a time.
    int what = below(100);
    if ((i / 150) % 2 == 0 && what >= 30 && what < 50) what = below(30);
    if ((i / 150) % 2 == 1 && what < 30) what = 30 + below(20);
    if (what >= 82 && below(2) == 0) what = below(50);  // fewer reads
    if (what < 30) {
      // The run of stores goes on (forward or backward), now and then from elsewhere.
      if (below(30) == 0) step = -step;
      if (below(40) == 0) cursor = below(n);
      const std::string K = std::to_string(cursor + 1);
      Element e;
      e.a = row(12);
      if (below(8) == 0) e.nested = true, e.b = row(5);
      p.text += "c{" + K + "} = " + Literal(e) + ";\n";
      c[size_t(cursor)] = e;
      cursor = (cursor + step + n) % n;
    } else if (what < 50) {
      if (below(30) == 0) scursor = below(m);
      const std::string S = std::to_string(scursor + 1);
      Record& r = s[size_t(scursor)];
      if (below(3) == 0) {
        r.g = word();
        p.text += "s(" + S + ").g = '" + r.g + "';\n";
      } else {
        r.f = row(10);
        p.text += "s(" + S + ").f = " + Row(r.f) + ";\n";
      }
      scursor = (scursor + (step > 0 ? 1 : m - 1)) % m;
    } else if (what < 56) {
      // Inside an element: a nested row, or one number of a row.
      const int k = below(n);
      Element& e = c[size_t(k)];
      const std::string at = "c{" + std::to_string(k + 1) + "}";
      if (e.nested) {
        e.b = row(7);
        p.text += at + "{2} = " + Row(e.b) + ";\n";
      } else if (!e.a.empty()) {
        const int j = below(int(e.a.size()));
        e.a[size_t(j)] = 100 + below(50);
        p.text += at + "(" + std::to_string(j + 1) + ") = " + std::to_string(e.a[size_t(j)]) + ";\n";
      }
    } else if (what < 59) {
      Record& r = s[size_t(below(m))];
      if (!r.f.empty()) {
        const int j = below(int(r.f.size()));
        r.f[size_t(j)] = 200 + below(50);
        p.text += "s(" + std::to_string(&r - s.data() + 1) + ").f(" + std::to_string(j + 1) +
                  ") = " + std::to_string(r.f[size_t(j)]) + ";\n";
      }
    } else if (what < 62) {
      // Two targets in one statement.
      const int k1 = below(n), k2 = (k1 + 1 + below(n - 1)) % n;
      Element e1, e2;
      e1.a = row(6);
      e2.a = row(6);
      p.text += "[c{" + std::to_string(k1 + 1) + "}, c{" + std::to_string(k2 + 1) + "}] = deal(" + Row(e1.a) +
                ", " + Row(e2.a) + ");\n";
      c[size_t(k1)] = e1;
      c[size_t(k2)] = e2;
    } else if (what < 65) {
      // Statements that fail after the reference is made, or while the value is worked out.
      const char* failing[] = {"c{0} = 1;", "c{2} = [1 2] * [3 4];", "s(0).f = 1;", "s(2).f = ones(2) * ones(3);"};
      p.text += std::string("try, ") + failing[below(4)] + " catch, end\n";
    } else if (what < 70) {
      const int k = below(n);
      const int from = below(n);
      p.text += "c{" + std::to_string(k + 1) + "} = c{" + std::to_string(from + 1) + "};\n";
      c[size_t(k)] = c[size_t(from)];
    } else if (what < 73) {
      p.text += "x = boxed(" + std::to_string(below(9)) + ");\n";
    } else if (what < 75) {
      p.text += "fprintf('%d %d|', numel(c), size(s, 2));\n";
      p.expected += std::to_string(n) + " " + std::to_string(m) + "|";
    } else if (what < 77) {
      p.text += "t = c;\n";
      t = c;
    } else if (what < 79 && !t.empty()) {
      const int k = below(int(t.size()));
      p.text += "show(t{" + std::to_string(k + 1) + "});\n";
      p.expected += Shown(t[size_t(k)]);
    } else if (what < 80) {
      // A loop of stores, forward or backward.
      const int a = below(n), b = std::min(n - 1, a + below(60));
      const bool back = below(2) == 0;
      p.text += "for q = " + (back ? std::to_string(b + 1) + ":-1:" + std::to_string(a + 1)
                                   : std::to_string(a + 1) + ":" + std::to_string(b + 1)) +
                ", c{q} = [q q + 1]; end\n";
      for (int q = a; q <= b; ++q) c[size_t(q)] = Element{false, {q + 1, q + 2}, {}};
    } else if (what < 81 && n > 200) {
      const int k = below(n);
      p.text += "c(" + std::to_string(k + 1) + ") = [];\n";
      c.erase(c.begin() + k);
      cursor = std::min(cursor, n - 2);
    } else if (what < 82) {
      Element e;
      e.a = row(4);
      p.text += "c{end + 1} = " + Row(e.a) + ";\n";
      c.push_back(e);
    } else if (what < 92) {
      print(below(n));
    } else {
      printRecord(below(m));
    }
  }
  for (int k = 0; k < int(c.size()); ++k) print(k);
  for (int k = 0; k < int(s.size()); ++k) printRecord(k);
  return p;
}

TEST(StoreGaps, StoresBetweenOtherStatementsInOneCommandMatchAModel) {
  for (unsigned seed : {157u, 2026u, 1216u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ZIAFailingLines lines(1 << 23);
    ASSERT_EQ(lines.Command(kFunctions), ZIA_OK) << lines.host.err;
    const Program p = Generate(seed, 2500);
    const int64_t opened = ZIAStoreGapsOpened;
    lines.host.out.clear();
    ASSERT_EQ(lines.Command(p.text), ZIA_OK) << lines.host.err;
    EXPECT_GT(ZIAStoreGapsOpened - opened, 20) << "the stores left gaps";
    // The first difference, with some context.
    const std::string& out = lines.host.out;
    size_t at = 0;
    while (at < out.size() && at < p.expected.size() && out[at] == p.expected[at]) ++at;
    EXPECT_TRUE(out == p.expected) << "first difference at " << at << ": got \""
                                   << out.substr(at > 40 ? at - 40 : 0, 120) << "\", expected \""
                                   << p.expected.substr(at > 40 ? at - 40 : 0, 120) << "\"";
  }
}

}  // namespace
