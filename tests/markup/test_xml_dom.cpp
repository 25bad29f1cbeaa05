// The source-position DOM on a small document whose nodes are written out by hand: every query answers as a
// table row says, node records compared in full (kind, offset, UTF-8 offset, depth, line); then cut results,
// bad nodes, parser errors and documents without a root element.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "markup/sax_recorder.h"
#include "markup/xml_dom.h"

namespace {

using saxtest::Show;

// r holds a (holding x), the text run t, and b (holding y, which holds the run "why"). The prolog, the
// comment and the white space between tags make no nodes; "é" makes UTF-8 offsets differ from UTF-16 ones.
const std::u16string kDoc =
    u"<?xml version=\"1.0\"?>\n<!-- r follows -->\n<r id=\"top\" lang=\"fr\">\n  <a><x/></a>\n"
    u"  t &amp; \u00e9\n  <b id=\"bee\"><y>why</y></b>\n</r>\n";

// A node written out: its kind and depth by hand, its position found from a marker that starts it.
struct Label {
  const char* name;
  // 1 stands for an element and 2 for a text run; 0 is left for the document, whose record Dom
  // adds itself.
  int32_t kind;
  // At takes the first match, so a marker must not occur earlier in the text. It also has to begin
  // exactly where the node does: the run inside y is found by "why<", not by a marker that
  // includes the tag before it.
  const char16_t* marker;
  // Counted from the root element at 0. A run lies one deeper than the element around it, so why
  // has 3 inside y at 2.
  int32_t depth;
};
const Label kLabels[] = {
    {"r", 1, u"<r ", 0},   {"a", 1, u"<a>", 1}, {"x", 1, u"<x/>", 2},    {"t", 2, u"t &amp;", 1},
    {"b", 1, u"<b ", 1},   {"y", 1, u"<y>", 2}, {"why", 2, u"why<", 3},
};

// Builds the expected record without the parser, so that a wrong position in the parser cannot
// slip into the expectation. Both offsets are lengths of the text before the marker, once in
// UTF-16 units and once after conversion to UTF-8.
XMLDOMNode At(const std::u16string& doc, const char16_t* marker, int32_t kind, int32_t depth) {
  const size_t offset = doc.find(marker);
  // A missing marker marks the test as failed but does not stop it; the code below then works on
  // the whole text.
  EXPECT_NE(offset, std::u16string::npos);
  const std::u16string before = doc.substr(0, offset);
  int32_t line = 1;
  for (char16_t c : before) line += c == u'\n';
  return {kind, int32_t(offset), int32_t(saxtest::ToUTF8(before).size()), depth, line};
}

// All five fields count: a query that finds the right tag but reports a wrong depth or line must
// not pass as equal.
bool Same(const XMLDOMNode& a, const XMLDOMNode& b) {
  return a.kind == b.kind && a.offset == b.offset && a.utf8Offset == b.utf8Offset && a.depth == b.depth &&
         a.line == b.line;
}

// A context over one document, with the named nodes of the example.
struct Dom {
  // ctx.text points into this string, so a Dom has to stay where it was built: a copied or moved
  // one would hold a context that still refers to the old object, and changing the string would
  // leave the pointer stale.
  std::u16string text;
  std::vector<uint16_t> buffer;
  XMLDOMContext ctx{};
  // The names that table rows use for nodes. Name also searches this map in reverse, so two names
  // should not share one record.
  std::map<std::string, XMLDOMNode> nodes;

  // The buffer size is a parameter because one parser error case needs a run that does not fit;
  // 512 units are enough for the other documents here.
  explicit Dom(std::u16string doc, int32_t bufferUnits = 512) : text(std::move(doc)), buffer(size_t(bufferUnits)) {
    XMLDOMInit(&ctx, buffer.data(), bufferUnits);
    ctx.text = reinterpret_cast<const uint16_t*>(text.data());
    ctx.textLength = int32_t(text.size());
    // The document's record differs from a root element at offset 0 only in its kind: {0, 0, 0, 0,
    // 1} against {1, 0, 0, 0, 1}.
    nodes["doc"] = {0, 0, 0, 0, 1};
  }
  // Kept apart from the constructor because the markers fit kDoc alone; tests with other documents
  // enter their nodes by hand.
  void AddLabels() {
    for (const Label& l : kLabels) nodes[l.name] = At(text, l.marker, l.kind, l.depth);
  }
  // "null" gives a null pointer, which the queries take as the document. An unknown name throws
  // from at(), so a typing error in a row cannot pass as a query result.
  const XMLDOMNode* Node(const std::string& name) { return name == "null" ? nullptr : &nodes.at(name); }
  // Turns an answer back into its name by comparing whole records. A record that equals no known
  // node is written out with its five fields, which cannot match an expected name and shows in the
  // failure message which field is off.
  std::string Name(const XMLDOMNode& n) const {
    for (const auto& [name, node] : nodes) {
      if (Same(node, n)) return name;
    }
    return "?{" + std::to_string(n.kind) + "," + std::to_string(n.offset) + "," + std::to_string(n.utf8Offset) +
           "," + std::to_string(n.depth) + "," + std::to_string(n.line) + "}";
  }
};

// Failure traces print the plain number of the query, counted from 0, so kParent appears as 7 and
// kXML as 20. Inserting a value shifts the numbers after it.
enum class Q {
  kChildNodes, kChildren, kChildCount, kFirst, kFirstElement, kLast, kLastElement, kParent, kNext,
  kNextElement, kPrevious, kPreviousElement, kOwner, kDocumentElement, kById, kByTag, kName, kAttributes,
  kValue, kText, kXML,
};

using NodeFn = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*);
using ListFn = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*, int32_t, int32_t*);
using TextFn = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, uint16_t*, int32_t, int32_t*);

// The answer as a short text: node names separated by blanks, a count, the text shown by Show (a unit 0 as
// {0000}), or "error N".
std::string Ask(Dom& dom, Q q, const std::string& from, const std::u16string& arg = u"") {
  // The body sorts the queries by signature: one, many and text each call a function of one shape
  // and turn its code or its result into a string. The two searches take an extra argument and are
  // therefore called directly in the switch.
  XMLDOMContext* ctx = &dom.ctx;
  const XMLDOMNode* node = dom.Node(from);
  auto error = [](int32_t code) { return "error " + std::to_string(code); };
  auto one = [&](NodeFn fn) {
    // No node has these values, so a query that returns 0 without filling its result shows up as
    // "?{-1,-1,-1,-1,-1}".
    XMLDOMNode out{-1, -1, -1, -1, -1};
    const int32_t code = fn(ctx, node, &out);
    return code ? error(code) : dom.Name(out);
  };
  // The names keep the order of the result, so a row checks document order as well as membership.
  auto list = [&](const XMLDOMNode* result, int32_t count) {
    std::string s;
    for (int32_t k = 0; k < count; ++k) s += (k ? " " : "") + dom.Name(result[k]);
    return s;
  };
  auto many = [&](ListFn fn) {
    // The count a query reports is the full size even when the room is smaller, and list reads
    // that many records. Documents used with Ask must therefore yield no more than 16 nodes per
    // answer.
    XMLDOMNode out[16];
    int32_t count = -1;
    const int32_t code = fn(ctx, node, out, 16, &count);
    return code ? error(code) : list(out, count);
  };
  auto text = [&](TextFn fn) {
    // The same holds for texts: the reported length must stay within 256 units. The longest answer
    // in this file is the source of kDoc with 124.
    uint16_t out[256];
    int32_t length = -1;
    const int32_t code = fn(ctx, node, out, 256, &length);
    return code ? error(code) : Show(out, length);
  };
  // The queries take 16-bit units as uint16_t, which has the size of char16_t. The length is
  // passed separately, so an empty argument is a length of 0.
  const auto* argUnits = reinterpret_cast<const uint16_t*>(arg.data());
  // There is no default branch, which lets a compiler warn when a new Q value has no case here.
  switch (q) {
    case Q::kChildNodes: return many(XMLDOMGetChildNodes);
    case Q::kChildren: return many(XMLDOMGetChildren);
    case Q::kChildCount: {
      int32_t count = -1;
      const int32_t code = XMLDOMGetChildElementCount(ctx, node, &count);
      return code ? error(code) : std::to_string(count);
    }
    case Q::kFirst: return one(XMLDOMGetFirstChild);
    case Q::kFirstElement: return one(XMLDOMGetFirstElementChild);
    case Q::kLast: return one(XMLDOMGetLastChild);
    case Q::kLastElement: return one(XMLDOMGetLastElementChild);
    case Q::kParent: return one(XMLDOMGetParentNode);
    case Q::kNext: return one(XMLDOMGetNextSibling);
    case Q::kNextElement: return one(XMLDOMGetNextElementSibling);
    case Q::kPrevious: return one(XMLDOMGetPreviousSibling);
    case Q::kPreviousElement: return one(XMLDOMGetPreviousElementSibling);
    case Q::kOwner: return one(XMLDOMGetOwnerDocument);
    case Q::kDocumentElement: return one(XMLDOMGetDocumentElement);
    case Q::kById: {
      XMLDOMNode out{};
      const int32_t code = XMLDOMGetElementById(ctx, node, argUnits, int32_t(arg.size()), &out);
      return code ? error(code) : dom.Name(out);
    }
    case Q::kByTag: {
      XMLDOMNode out[16];
      int32_t count = -1;
      const int32_t code = XMLDOMGetElementsByTagName(ctx, node, argUnits, int32_t(arg.size()), out, 16, &count);
      return code ? error(code) : list(out, count);
    }
    case Q::kName: return text(XMLDOMGetNodeName);
    case Q::kAttributes: return text(XMLDOMGetAttributes);
    case Q::kValue: return text(XMLDOMGetNodeValue);
    case Q::kText: return text(XMLDOMGetTextContent);
    case Q::kXML: return text(XMLDOMGetNodeXML);
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

struct Case {
  Q q;
  // A key of Dom::nodes, or "null" for a null node pointer.
  const char* from;
  // Read by kById and kByTag only; the other queries ignore it, and their rows leave it empty.
  std::u16string arg;
  const char* want;
};

TEST(XMLDOM, ExampleDocumentAnswersEveryQuery) {
  // One context serves the whole table, so state that a query left behind in it could show as a
  // wrong answer in a later row.
  Dom dom(kDoc);
  dom.AddLabels();
  // Two results are easy to take for mistakes. A node's source runs up to the next reported event,
  // so that of a ends with the line break and blanks before t. The value of t likewise keeps the
  // white space after "é", because it belongs to the run.
  const Case cases[] = {
      // Children.
      {Q::kChildNodes, "r", u"", "a t b"},
      {Q::kChildren, "r", u"", "a b"},
      {Q::kChildCount, "r", u"", "2"},
      {Q::kFirst, "r", u"", "a"},
      {Q::kFirstElement, "r", u"", "a"},
      {Q::kLast, "r", u"", "b"},
      {Q::kLastElement, "r", u"", "b"},
      {Q::kChildNodes, "a", u"", "x"},
      {Q::kLast, "a", u"", "x"},
      {Q::kFirst, "x", u"", "error 29"},
      {Q::kLast, "x", u"", "error 29"},
      {Q::kChildNodes, "x", u"", ""},
      {Q::kChildCount, "x", u"", "0"},
      {Q::kFirst, "y", u"", "why"},
      {Q::kFirstElement, "y", u"", "error 29"},
      {Q::kLastElement, "y", u"", "error 29"},
      {Q::kChildren, "y", u"", ""},
      {Q::kFirstElement, "b", u"", "y"},
      // A text node has no children, although b after it has one.
      {Q::kChildNodes, "t", u"", ""},
      {Q::kChildren, "t", u"", ""},
      {Q::kChildCount, "t", u"", "0"},
      {Q::kFirst, "t", u"", "error 29"},
      {Q::kLastElement, "t", u"", "error 29"},
      // The document's only child is its root element.
      {Q::kChildNodes, "doc", u"", "r"},
      {Q::kChildren, "null", u"", "r"},
      {Q::kChildCount, "doc", u"", "1"},
      {Q::kFirst, "doc", u"", "r"},
      {Q::kLastElement, "null", u"", "r"},
      {Q::kDocumentElement, "doc", u"", "r"},
      {Q::kDocumentElement, "null", u"", "r"},
      {Q::kDocumentElement, "a", u"", "error 29"},
      {Q::kOwner, "y", u"", "doc"},
      {Q::kOwner, "t", u"", "doc"},
      {Q::kOwner, "doc", u"", "error 29"},
      {Q::kOwner, "null", u"", "error 29"},
      // Parents.
      {Q::kParent, "y", u"", "b"},
      {Q::kParent, "x", u"", "a"},
      {Q::kParent, "t", u"", "r"},
      {Q::kParent, "why", u"", "y"},
      {Q::kParent, "r", u"", "doc"},
      {Q::kParent, "doc", u"", "error 29"},
      {Q::kParent, "null", u"", "error 29"},
      // Siblings.
      {Q::kNext, "a", u"", "t"},
      {Q::kNextElement, "a", u"", "b"},
      {Q::kNext, "t", u"", "b"},
      {Q::kNextElement, "t", u"", "b"},
      {Q::kNext, "b", u"", "error 29"},
      {Q::kNext, "x", u"", "error 29"},
      {Q::kNext, "r", u"", "error 29"},
      {Q::kNext, "doc", u"", "error 29"},
      {Q::kPrevious, "b", u"", "t"},
      {Q::kPreviousElement, "b", u"", "a"},
      {Q::kPrevious, "t", u"", "a"},
      {Q::kPreviousElement, "t", u"", "a"},
      {Q::kPrevious, "a", u"", "error 29"},
      {Q::kPrevious, "y", u"", "error 29"},  // x lies at the same depth before it, under another parent
      {Q::kPreviousElement, "y", u"", "error 29"},
      {Q::kPrevious, "r", u"", "error 29"},
      {Q::kPrevious, "null", u"", "error 29"},
      // Searches.
      {Q::kByTag, "doc", u"x", "x"},
      {Q::kByTag, "null", u"r", "r"},
      {Q::kByTag, "b", u"x", ""},
      {Q::kByTag, "r", u"y", "y"},
      {Q::kByTag, "r", u"r", ""},  // descendants only
      {Q::kByTag, "t", u"b", ""},
      {Q::kByTag, "doc", u"X", ""},
      {Q::kByTag, "doc", u"", ""},
      {Q::kById, "doc", u"bee", "b"},
      {Q::kById, "null", u"top", "r"},
      {Q::kById, "b", u"bee", "b"},  // the start element itself counts
      {Q::kById, "t", u"bee", "b"},
      {Q::kById, "y", u"bee", "error 29"},
      {Q::kById, "doc", u"be", "error 29"},
      {Q::kById, "doc", u"fr", "error 29"},  // only the attribute named "id"
      // Names, attributes, values, texts and sources.
      {Q::kName, "r", u"", "r"},
      {Q::kName, "y", u"", "y"},
      {Q::kName, "t", u"", "#text"},
      {Q::kName, "doc", u"", "#document"},
      {Q::kName, "null", u"", "#document"},
      {Q::kAttributes, "r", u"", "id{0000}top{0000}lang{0000}fr{0000}{0000}"},
      {Q::kAttributes, "doc", u"", "id{0000}top{0000}lang{0000}fr{0000}{0000}"},
      {Q::kAttributes, "b", u"", "id{0000}bee{0000}{0000}"},
      {Q::kAttributes, "x", u"", "{0000}"},
      {Q::kAttributes, "t", u"", "{0000}"},
      {Q::kValue, "t", u"", "t & {00E9}\\n  "},
      {Q::kValue, "why", u"", "why"},
      {Q::kValue, "a", u"", "error 29"},
      {Q::kValue, "doc", u"", "error 29"},
      {Q::kText, "r", u"", "t & {00E9}\\n  why"},
      {Q::kText, "doc", u"", "t & {00E9}\\n  why"},
      {Q::kText, "b", u"", "why"},
      {Q::kText, "t", u"", "t & {00E9}\\n  "},
      {Q::kText, "x", u"", ""},
      {Q::kText, "a", u"", ""},
      {Q::kXML, "a", u"", "<a><x/></a>\\n  "},
      {Q::kXML, "x", u"", "<x/>"},
      {Q::kXML, "t", u"", "t &amp; {00E9}\\n  "},
      {Q::kXML, "b", u"", "<b id=\"bee\"><y>why</y></b>\\n"},
      {Q::kXML, "why", u"", "why"},
      {Q::kXML, "r", u"",
       "<r id=\"top\" lang=\"fr\">\\n  <a><x/></a>\\n  t &amp; {00E9}\\n  <b id=\"bee\"><y>why</y></b>\\n</r>\\n"},
  };
  for (const Case& c : cases) {
    // Rows carry no name of their own, so the start node, query number and argument identify the
    // one that failed.
    SCOPED_TRACE(std::string(c.from) + " query " + std::to_string(int(c.q)) + " " + Show(
        reinterpret_cast<const uint16_t*>(c.arg.data()), int32_t(c.arg.size())));
    EXPECT_EQ(Ask(dom, c.q, c.from, c.arg), c.want);
  }
  // Asked outside the table because the expectation is kDoc itself: the document's source includes
  // the prolog and the comment, which the source of r leaves out.
  EXPECT_EQ(Ask(dom, Q::kXML, "doc"), Show(reinterpret_cast<const uint16_t*>(kDoc.data()), int32_t(kDoc.size())));
}

TEST(XMLDOM, SmallResultsReportTheFullSize) {
  Dom dom(kDoc);
  dom.AddLabels();
  XMLDOMContext* ctx = &dom.ctx;
  // The nines mark both records as untouched, so the check after the first call can tell whether
  // the second one was written.
  XMLDOMNode out[2] = {{9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}};
  int32_t count = 0;
  ASSERT_EQ(XMLDOMGetChildNodes(ctx, dom.Node("r"), out, 1, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dom.Name(out[0]), "a");
  EXPECT_EQ(out[1].kind, 9);  // nothing beyond the capacity
  // A null result with capacity 0 is the way to ask for the size alone.
  ASSERT_EQ(XMLDOMGetChildNodes(ctx, dom.Node("r"), nullptr, 0, &count), 0);
  EXPECT_EQ(count, 3);
  // The document's child list with no room: its count without a parse.
  ASSERT_EQ(XMLDOMGetChildNodes(ctx, dom.Node("doc"), nullptr, 0, &count), 0);
  EXPECT_EQ(count, 1);
  const std::u16string y = u"y";
  ASSERT_EQ(XMLDOMGetElementsByTagName(ctx, nullptr, reinterpret_cast<const uint16_t*>(y.data()), 1, out, 0,
                                       &count), 0);
  EXPECT_EQ(count, 1);

  uint16_t units[8];
  // A filler that occurs nowhere in the document, so that the units beyond a cut result can be
  // recognized.
  std::fill(std::begin(units), std::end(units), 0xBEEF);
  int32_t length = 0;
  ASSERT_EQ(XMLDOMGetTextContent(ctx, dom.Node("r"), units, 3, &length), 0);
  // 8 units from t, with "&amp;" counted as the single "&", and 3 from "why".
  EXPECT_EQ(length, 11);
  // Three units fit, and the fourth still holds the filler.
  EXPECT_EQ(Show(units, 4), "t &{BEEF}");
  ASSERT_EQ(XMLDOMGetNodeXML(ctx, dom.Node("x"), units, 2, &length), 0);
  EXPECT_EQ(length, 4);
  // Only "<x" was written this time; the "&" in third place is left from the call before.
  EXPECT_EQ(Show(units, 3), "<x&");
  ASSERT_EQ(XMLDOMGetAttributes(ctx, dom.Node("b"), units, 4, &length), 0);
  // "id", a zero, "bee", a zero, and the zero of the final empty name: 2 + 1 + 3 + 1 + 1.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Show(units, 4), "id{0000}b");
  ASSERT_EQ(XMLDOMGetNodeName(ctx, dom.Node("doc"), units, 0, &length), 0);
  EXPECT_EQ(length, 9);
  ASSERT_EQ(XMLDOMGetNodeName(ctx, dom.Node("t"), nullptr, 0, &length), 0);
  EXPECT_EQ(length, 5);
  ASSERT_EQ(XMLDOMGetNodeValue(ctx, dom.Node("t"), units, 1, &length), 0);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(units[0], 't');
}

// Nodes that no query of this text could have given are not found, and nothing is read outside the text.
TEST(XMLDOM, ForeignNodesAreNotFound) {
  Dom dom(kDoc);
  const int32_t length = int32_t(kDoc.size());
  // In turn: an element exactly at the end of the text, one before its start, a run far beyond its
  // end, and a kind that does not exist at an offset that does.
  const XMLDOMNode bad[] = {
      {1, length, length, 0, 1}, {1, -1, 0, 0, 1}, {2, length + 100, 0, 1, 1}, {3, 0, 0, 0, 1}};
  XMLDOMNode out{};
  XMLDOMNode list[4];
  uint16_t units[16];
  int32_t n = 0;
  const std::u16string id = u"bee";
  for (const XMLDOMNode& node : bad) {
    SCOPED_TRACE(std::to_string(node.kind) + " at " + std::to_string(node.offset));
    EXPECT_EQ(XMLDOMGetChildNodes(&dom.ctx, &node, list, 4, &n), 29);
    EXPECT_EQ(XMLDOMGetFirstChild(&dom.ctx, &node, &out), 29);
    EXPECT_EQ(XMLDOMGetParentNode(&dom.ctx, &node, &out), 29);
    EXPECT_EQ(XMLDOMGetNextSibling(&dom.ctx, &node, &out), 29);
    EXPECT_EQ(XMLDOMGetPreviousSibling(&dom.ctx, &node, &out), 29);
    EXPECT_EQ(XMLDOMGetElementById(&dom.ctx, &node, reinterpret_cast<const uint16_t*>(id.data()), 3, &out), 29);
    EXPECT_EQ(XMLDOMGetNodeXML(&dom.ctx, &node, units, 16, &n), 29);
    EXPECT_EQ(XMLDOMGetTextContent(&dom.ctx, &node, units, 16, &n), 29);
  }
  // Inside the text but at no node: the parse from the start never meets it.
  const XMLDOMNode inside = {1, At(kDoc, u"id=\"bee\"", 1, 1).offset, 0, 1, 1};
  EXPECT_EQ(XMLDOMGetParentNode(&dom.ctx, &inside, &out), 29);
  EXPECT_EQ(XMLDOMGetPreviousElementSibling(&dom.ctx, &inside, &out), 29);
}

TEST(XMLDOM, ParserErrorsPassThrough) {
  struct ErrorCase {
    std::u16string doc;
    Q q;
    const char* from;
    const char* want;
    // Rows that leave this out get 512. The row that sets 64 has a run of 40 letters and expects
    // error 9.
    int32_t bufferUnits = 512;
  };
  const ErrorCase cases[] = {
      {u"<r><a>&foo;</a></r>", Q::kText, "doc", "error 21"},
      {u"<r><a>&foo;</a></r>", Q::kChildNodes, "r", "error 21"},
      {u"<r><a>x</a></r", Q::kText, "doc", "error 13"},
      {u"<r><a x=1/></r>", Q::kFirst, "r", "error 17"},
      {u"<r><a>" + std::u16string(40, u'w') + u"</a></r>", Q::kText, "r", "error 9", 64},
      // Errors after the answer is complete are never met.
      {u"<r><a/>&foo;</r>", Q::kFirst, "r", "a"},
      {u"<r><a/></r><", Q::kDocumentElement, "doc", "r"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(Show(reinterpret_cast<const uint16_t*>(c.doc.data()), int32_t(c.doc.size())));
    Dom dom(c.doc, c.bufferUnits);
    dom.nodes["r"] = {1, 0, 0, 0, 1};
    dom.nodes["a"] = {1, 3, 3, 1, 1};
    EXPECT_EQ(Ask(dom, c.q, c.from), c.want);
  }
  Dom dom(u"<r/>");
  // Ties the two numbers the tables use most to their messages, so that a renumbering of the codes
  // is noticed here.
  EXPECT_STREQ(XMLDOMErrorStr(&dom.ctx, 29, nullptr), "Not found");
  EXPECT_STREQ(XMLDOMErrorStr(&dom.ctx, 21, nullptr), "Unknown XML entity");
}

TEST(XMLDOM, DocumentsWithoutRootElement) {
  // Empty input, markup without an element, and a top-level run without an element have to give
  // the same answers.
  for (const std::u16string& doc : {std::u16string(), std::u16string(u"<!-- only a comment -->"),
                                    std::u16string(u"just text")}) {
    SCOPED_TRACE(Show(reinterpret_cast<const uint16_t*>(doc.data()), int32_t(doc.size())));
    Dom dom(doc);
    EXPECT_EQ(Ask(dom, Q::kDocumentElement, "doc"), "error 29");
    // The document's child list fails without a root, whereas an element without children, such as
    // x in kDoc, gives an empty list.
    EXPECT_EQ(Ask(dom, Q::kChildNodes, "doc"), "error 29");
    EXPECT_EQ(Ask(dom, Q::kFirst, "doc"), "error 29");
    // Only the final empty name is left, the same answer as for an element without attributes.
    EXPECT_EQ(Ask(dom, Q::kAttributes, "doc"), "{0000}");
    // A tag search that matches nothing is an empty list and no error, while the search by id
    // below reports 29.
    EXPECT_EQ(Ask(dom, Q::kByTag, "doc", u"r"), "");
    EXPECT_EQ(Ask(dom, Q::kById, "doc", u"r"), "error 29");
  }
  // A top-level run is a child of the document for its parent query and counts in its text content.
  Dom dom(u"lead<r>in</r>tail");
  dom.nodes["lead"] = {2, 0, 0, 0, 1};
  dom.nodes["r"] = {1, 4, 4, 0, 1};
  // "lead" takes 4 units, "<r>in</r>" takes 9, so the run after it starts at 13.
  dom.nodes["tail"] = {2, 13, 13, 0, 1};
  EXPECT_EQ(Ask(dom, Q::kParent, "lead"), "doc");
  EXPECT_EQ(Ask(dom, Q::kParent, "tail"), "doc");
  EXPECT_EQ(Ask(dom, Q::kText, "doc"), "leadintail");
  EXPECT_EQ(Ask(dom, Q::kChildNodes, "doc"), "r");
  // End tags are not matched: a stray one takes the depth below 0, and what follows is still found.
  Dom stray(u"<r/></x>tail<s/>");
  // r closes at depth 0, so "</x>" leads to -1. That is the depth the record must carry, and a
  // sibling search has to compare depths below 0 as well.
  stray.nodes["tail"] = {2, 8, 8, -1, 1};
  stray.nodes["s"] = {1, 12, 12, -1, 1};
  EXPECT_EQ(Ask(stray, Q::kText, "doc"), "tail");
  EXPECT_EQ(Ask(stray, Q::kNext, "tail"), "s");
  EXPECT_EQ(Ask(stray, Q::kPrevious, "s"), "tail");
  // A negative depth still counts as top level, so the parent is the document.
  EXPECT_EQ(Ask(stray, Q::kParent, "s"), "doc");
}

}  // namespace
