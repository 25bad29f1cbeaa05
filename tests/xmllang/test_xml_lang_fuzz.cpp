// Mutated documents (fixed seed) through xmlreadstring with every node field and method, through the pull
// parser in each mode and through xmlimport: every call ends in a value or a thrown error, and documents and
// parsers are all released afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "markup/xml_lang.h"
#include "xmllang/xml_engine.h"

namespace {

// Iteration k starts from seed k % 4. The seeds range from well-formed XML to an HTML page with
// unclosed tags and an unknown entity.
constexpr const char* kSeeds[] = {
    "<?xml version=\"1.0\"?><a x=\"1\" id=\"k\"><b>t &amp; u</b><c/>tail<!-- c --><d y='2'>&#233;&#x20AC;</d></a>",
    "<r><![CDATA[a<b]]><p:q p:z=\"v\">x</p:q>\n  <e/><f id=\"k\">&lt;&gt;&quot;&apos;</f></r>",
    "<!DOCTYPE d [<!ENTITY e \"v\">]><d a=\"&e;\">&nbsp;&copy;<script>if (a < b) x();</script></d>",
    "<html><body><p>one<br><p>two &eacute; &bogus; <img src=x></body></html>",
};

// Each access has its own try, so one failing field does not end the walk, and visited counts only
// the reads that succeed. Attribute indexes run from 0 to m + 1 to step past both ends. Recursion
// stops at depth 4 and takes at most 6 children per node, which bounds the work on any mutated
// tree.
constexpr const char* kWalk = R"(function walk(n, depth)
  f = {'nodeName', 'nodeValue', 'textContent', 'xml', 'depth', 'line', 'offset', 'childElementCount', ...
       'parentNode', 'nextSibling', 'previousSibling', 'nextElementSibling', 'previousElementSibling', ...
       'firstChild', 'lastChild', 'firstElementChild', 'lastElementChild', 'ownerDocument', 'documentElement'};
  global visited
  for k = 1:numel(f)
    try; v = n.(f{k}); visited = visited + 1; catch; end
  end
  try
    a = n.attributes; m = length(a); names = fieldnames(a);
    for j = 0:m + 1
      try; s = a(j); catch; end
    end
    for j = 1:numel(names)
      try; v = a.(names{j}); catch; end
    end
  catch
  end
  try; v = getElementById(n, 'k'); catch; end
  try; v = getElementsByTagName(n, 'b'); catch; end
  try; v = fieldnames(n); catch; end
  if depth < 4
    try; c = n.childNodes; catch; c = {}; end
    for k = 1:min(numel(c), 6)
      x = c{k};
      walk(x, depth + 1);
    end
  end
end
)";

struct XMLLangFuzz : XMLLangEngine {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(4 << 20)); }
};

TEST_F(XMLLangFuzz, MutatedDocumentsEndInValuesOrErrors) {
  uint32_t state = 20261215u;
  // Gives a repeatable number from 0 to n - 1; n must not be 0. The low 8 bits are dropped because
  // in a generator modulo a power of two they repeat after short periods.
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  host.out.clear();
  // The walk hides its failures, so this run on an intact document first proves that it reaches
  // the fields: 4 nodes times 19 fields, less 3 failures, is 73.
  ASSERT_EQ(Run(std::string(kWalk) + "global visited; visited = 0; d = xmlreadstring('<a x=\"1\"><b/>t</a>');"
                " walk(d, 0); xmlrelease(d); disp(visited)"),
            0)
      << host.err;
  EXPECT_EQ(host.out, "        73\n") << "19 fields of four nodes, nodeValue failing on the three that are no text";
  const char specials[] = "<>&;\"'=/!?[]-# \n";
  for (int iteration = 0; iteration < 120; ++iteration) {
    std::string bytes = kSeeds[iteration % 4];
    const int edits = 1 + int(next(6));
    // An edit can empty the text, and the loop must then stop, since next(0) would divide by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = next(uint32_t(bytes.size()));
      switch (next(5)) {
        case 0: bytes.erase(at, 1 + next(8)); break;
        // The size less 1 leaves the terminating NUL of specials out of the choice.
        case 1: bytes.insert(at, 1, specials[next(sizeof specials - 1)]); break;
        case 2: bytes[at] = char(next(256)); break;
        // Copies 1 to 12 bytes of the document into itself, which can repeat tags or attributes;
        // substr shortens a count that passes the end.
        case 3: bytes.insert(at, bytes.substr(next(uint32_t(bytes.size())), 1 + next(12))); break;
        default: bytes = bytes.substr(0, at); break;
      }
    }
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ": " + bytes);
    // As a string: every byte one unit, with now and then a unit beyond Latin-1.
    std::string units;
    // The unsigned type makes bytes from 0x80 up print as 128 to 255 and not as negative numbers.
    for (unsigned char c : bytes) units += std::to_string(c) + " ";
    // 55357 is 0xD83D, a high surrogate that no low surrogate follows here.
    if (iteration % 3 == 0) units += "55357 ";
    if (iteration % 5 == 0) units += "0 65535 ";
    // No try surrounds xmlreadstring, so an error it throws for any mutated text fails the test.
    const std::string command = std::string(kWalk) + "d = xmlreadstring(char([" + units +
                                "])); walk(d, 0); xmlrelease(d);";
    ASSERT_EQ(Run(command), 0) << host.err;
    EXPECT_EQ(XMLLangOpenDocumentCount(), 0);
    // As a descriptor: the pull parser in one of its modes, then the import.
    Serve(bytes, 1 + int(next(9)));
    const char* modes[] = {"", ", Trim=true", ", HTML=true", ", Trim=true, HTML=true"};
    // The loop is capped at 500 events, and an error from saxnext leaves it early; saxrelease
    // stands after the try and so runs in both cases. The mode uses the same index as the seed, so
    // the HTML page is the one read with both Trim and HTML.
    ASSERT_EQ(Run(std::string("s = saxnew(900") + modes[iteration % 4] +
                  "); try; for k = 1:500, e = saxnext(s); p = saxcurrentpos(s); l = saxcurrentline(s); end;"
                  " catch; end; saxrelease(s);"),
              0)
        << host.err;
    EXPECT_EQ(XMLLangOpenParserCount(), 0);
    // Each reader uses up the source, so the bytes are served afresh before the next one.
    Serve(bytes, 4);
    ASSERT_EQ(Run("try; v = xmlimport(900, IgnoreText=false, AttrList='id,x'); catch; end"), 0) << host.err;
    Serve(bytes, 64);
    // Starting at depth 3 limits the walk to the document and its children. xmlrelease is inside
    // the try, so the count below also shows that a failed xmlread leaves no document open.
    ASSERT_EQ(Run("try; d = xmlread(900); walk(d, 3); xmlrelease(d); catch; end"), 0) << host.err;
    EXPECT_EQ(XMLLangOpenDocumentCount(), 0);
  }
}

}  // namespace
