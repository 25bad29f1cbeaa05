// The DOM queries on the xmltest conformance documents (read where they lie) against a tree built here from
// one full run of the same parser's events: every node of every document is asked for its children, parent,
// siblings, name, attributes, value, text content and source, and every element name and id is searched.
//
// Nodes are elements and runs; top-level runs (text the parser reports outside the root element, such as
// what a skipped internal subset leaves) are children of the document for their parent and siblings of the
// root element, while the document's child list holds its root element alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "markup/sax_recorder.h"
#include "markup/xml_dom.h"

namespace {

namespace fs = std::filesystem;

// The environment variable goes before the path compiled in. A variable that is set but empty also
// wins, and "valid" is then looked up in the working directory.
fs::path ConformanceDir() {
  if (const char* env = std::getenv("ZIA_XMLTEST_DIR")) return env;
  return ZIA_XMLTEST_DIR;
}

// The document as 16-bit units: UTF-16 after a byte-order mark, else UTF-8. Line ends stay as they are.
std::u16string Decode(const fs::path& path) {
  // Opened as binary because a translation of line ends would shift every offset after the first
  // one.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  std::u16string units;
  // The length test comes first, so files shorter than two bytes go on to the UTF-8 branch without
  // a read past their end.
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    // Starts after the mark and joins two bytes to a unit: with FF FE in front, 3C 00 becomes
    // 003C, the "<". A single byte left at the end is dropped.
    for (size_t k = 2; k + 1 < n; k += 2) units += char16_t(little ? b[k] | b[k + 1] << 8 : b[k] << 8 | b[k + 1]);
    return units;
  }
  XMLSAXUTF8Source src{b, int32_t(n), 0};
  std::vector<uint16_t> chunk(4096);
  int32_t count = 0;
  // Reads in pieces of up to 4096 units until the reader returns something other than 0; what was
  // decoded before that is kept.
  while (XMLSAXReadFromUTF8(chunk.data(), int32_t(chunk.size()), &count, nullptr, &src) == 0) {
    units.append(chunk.begin(), chunk.begin() + count);
  }
  return units;
}

// Nodes refer to one another by index into Tree::nodes, since pointers would break when the vector
// grows.
struct TreeNode {
  XMLDOMNode pos;
  int parent;  // index; 0 is the document
  std::vector<int> children;
  std::u16string name;   // elements
  // Kept in the parser's own layout, names and values each ended by a zero, so that it can be
  // compared with a query result unit by unit and handed to XMLSAXGetAttr.
  std::u16string attrs;  // elements: the attribute list with its final empty name
  std::u16string text;   // runs
  // For an element this is set only when End meets its end tag, because the events of its content
  // come in between.
  int lastEvent = -1;    // index of the node's last event (its end tag, or the run itself)
};

// The tree of one document, from the events of one full parse.
struct Tree {
  XMLSAXParser parser{};
  std::vector<TreeNode> nodes;
  // Holds end tags as well as nodes, in the order of the events. That lets CheckDocument find
  // where a node's source stops by looking one entry past lastEvent.
  std::vector<int32_t> eventOffsets;  // where each event was reported
  // The elements begun and not yet ended, the innermost last; Start pushes and End pops.
  std::vector<int> open;              // element indices
  int32_t endOffset = 0;

  // With no element open, the parent is the document at index 0. This is how top-level runs become
  // its children.
  int Parent() const { return open.empty() ? 0 : open.back(); }
  // Has to be called from within a callback, while the parser's position fields still describe the
  // event being reported.
  XMLDOMNode Here(int32_t kind) const {
    return {kind, parser.offset, parser.utf8Offset, parser.depth, parser.line};
  }
  // The parent must already be in the vector, which holds because Build enters the document first
  // and elements come before their content. Children are appended in event order, so each list is
  // in document order.
  int Add(TreeNode n) {
    nodes.push_back(std::move(n));
    const int index = int(nodes.size()) - 1;
    nodes[size_t(nodes.back().parent)].children.push_back(index);
    return index;
  }
  static bool Start(const uint16_t* name, int32_t n, const uint16_t* attrs, uint8_t, void* client) {
    auto* t = static_cast<Tree*>(client);
    t->eventOffsets.push_back(t->parser.offset);
    const uint16_t* end = attrs;
    // Steps over a name and its value per turn and stops at the empty name. For id="bee" the list
    // is "id", 0, "bee", 0, 0: the loop ends at index 7, and end + 1 takes in the last zero, 8
    // units in all.
    while (*end) {
      XMLSAXSkipAttr(&end);
      XMLSAXSkipAttr(&end);
    }
    TreeNode node{t->Here(1), t->Parent(), {}, std::u16string(name, name + n), std::u16string(attrs, end + 1), {}};
    // The element goes on the stack only after Add, since the node was built with Parent() while
    // the enclosing element was still on top.
    t->open.push_back(t->Add(std::move(node)));
    return true;
  }
  static bool End(const uint16_t*, int32_t, uint8_t, void* client) {
    auto* t = static_cast<Tree*>(client);
    // Recorded even for a stray end tag, which the next line ignores for the tree: it is an event
    // and so ends the source of the node before it.
    t->eventOffsets.push_back(t->parser.offset);
    if (t->open.empty()) return true;
    t->nodes[size_t(t->open.back())].lastEvent = int(t->eventOffsets.size()) - 1;
    t->open.pop_back();
    return true;
  }
  static bool Text(const uint16_t* s, int32_t n, void* client) {
    auto* t = static_cast<Tree*>(client);
    t->eventOffsets.push_back(t->parser.offset);
    TreeNode node{t->Here(2), t->Parent(), {}, {}, {}, std::u16string(s, s + n)};
    // A run is a single event, so its first and last are the same.
    node.lastEvent = int(t->eventOffsets.size()) - 1;
    t->Add(std::move(node));
    return true;
  }

  // Runs the whole parse and returns its code. Only nodes is reset here, not eventOffsets or open,
  // so a Tree is good for one document.
  int32_t Build(const std::u16string& doc, std::vector<uint16_t>& buffer) {
    // The document takes index 0 and names itself as parent. The checks start at index 1 and do
    // not follow that link.
    nodes.assign(1, TreeNode{{0, 0, 0, 0, 1}, 0, {}, {}, {}, {}});
    XMLSAXInit(&parser);
    XMLSAXSetBuffer(&parser, buffer.data(), int32_t(buffer.size()));
    // Lives only as long as this call while the parser keeps a pointer to it, so after Build only
    // the parser's plain fields may be read.
    XMLSAXWStringSource src{reinterpret_cast<const uint16_t*>(doc.data()), int32_t(doc.size()), 0};
    XMLSAXSetReadCB(&parser, XMLSAXReadFromWString);
    XMLSAXSetReadClient(&parser, &src);
    XMLSAXSetStartElementCB(&parser, Start);
    XMLSAXSetEndElementCB(&parser, End);
    XMLSAXSetCharacatersCB(&parser, Text);
    XMLSAXSetParserClient(&parser, this);
    const int32_t code = XMLSAXParse(&parser, nullptr);
    // Stands in for the next event's offset when the last node of the document has none after it.
    endOffset = parser.offset;
    return code;
  }

  // Joins the runs below a node from left to right. Index 0 also takes in the top-level runs, and
  // an element without runs gives an empty string.
  std::u16string TextContent(int index) const {
    const TreeNode& n = nodes[size_t(index)];
    if (n.pos.kind == 2) return n.text;
    std::u16string s;
    for (int c : n.children) s += TextContent(c);
    return s;
  }
  // Enters a child before going into it, which gives document order. The start node is not tested,
  // as the tag search covers descendants only.
  void Descendants(int index, const std::u16string& name, std::vector<int>* out) const {
    for (int c : nodes[size_t(index)].children) {
      if (nodes[size_t(c)].pos.kind == 1 && nodes[size_t(c)].name == name) out->push_back(c);
      Descendants(c, name, out);
    }
  }
};

bool Same(const XMLDOMNode& a, const XMLDOMNode& b) {
  return a.kind == b.kind && a.offset == b.offset && a.utf8Offset == b.utf8Offset && a.depth == b.depth &&
         a.line == b.line;
}

// Collects disagreements of one document.
struct Checker {
  const Tree& tree;
  XMLDOMContext* ctx;
  std::vector<std::string>* faults;
  std::string doc;

  // Collects instead of failing at once, so that a single run reports the disagreements of all
  // documents together.
  void Fault(const std::string& what, int index) {
    faults->push_back(doc + ": " + what + " of the node at " + std::to_string(tree.nodes[size_t(index)].pos.offset));
  }
  // A single-node answer: the tree's node, or 29 for none (-1).
  void One(const char* what, int index, int32_t (*fn)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*), int want) {
    XMLDOMNode out{};
    const int32_t code = fn(ctx, &tree.nodes[size_t(index)].pos, &out);
    // For a top-level node want is 0 when the parent is asked, and the document's record is then
    // compared like any other.
    const bool ok = want < 0 ? code == 29 : code == 0 && Same(out, tree.nodes[size_t(want)].pos);
    if (!ok) Fault(what, index);
  }
  // A node list, asked first with no room for its size, then with exactly that room.
  void Many(const char* what, int index,
            int32_t (*fn)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*, int32_t, int32_t*),
            const std::vector<int>& want) {
    const XMLDOMNode* node = &tree.nodes[size_t(index)].pos;
    int32_t count = -1;
    // Leaves at the first disagreement, so one wrong list adds one fault and not one for each of
    // its nodes.
    if (fn(ctx, node, nullptr, 0, &count) != 0 || count != int32_t(want.size())) return Fault(what, index);
    // The spare record keeps data() a usable pointer when the list is empty; the query is still
    // told the exact count.
    std::vector<XMLDOMNode> out(want.size() + 1);
    if (fn(ctx, node, out.data(), count, &count) != 0 || count != int32_t(want.size())) return Fault(what, index);
    for (size_t k = 0; k < want.size(); ++k) {
      if (!Same(out[k], tree.nodes[size_t(want[k])].pos)) return Fault(what, index);
    }
  }
  // A null want means that the query must answer 29. The index serves only the message, because
  // node may be null for the document.
  void Text(const char* what, const XMLDOMNode* node, int index,
            int32_t (*fn)(XMLDOMContext*, const XMLDOMNode*, uint16_t*, int32_t, int32_t*),
            const std::u16string* want) {
    // The room is one unit larger than the expected text, and an answer that is too long is caught
    // by its length before the units are compared.
    std::vector<uint16_t> out(want ? want->size() + 1 : 1);
    int32_t length = -1;
    const int32_t code = fn(ctx, node, out.data(), int32_t(out.size()), &length);
    const bool ok = want ? code == 0 && length == int32_t(want->size()) &&
                               std::equal(want->begin(), want->end(), out.begin())
                         : code == 29;
    if (!ok) Fault(what, index);
  }
};

// Siblings as the queries see them: the children of the parent in the tree, top-level runs included.
std::vector<int> Siblings(const Tree& tree, int index) {
  return tree.nodes[size_t(tree.nodes[size_t(index)].parent)].children;
}

// Walks from position from in steps of 1 or -1 and gives -1 past either end. In a list of element,
// run, element, starting at 0 with step 1, it answers 1, or 2 when only elements count.
int Pick(const Tree& tree, const std::vector<int>& list, int from, int step, bool elementsOnly) {
  for (int k = from + step; k >= 0 && k < int(list.size()); k += step) {
    if (!elementsOnly || tree.nodes[size_t(list[size_t(k)])].pos.kind == 1) return list[size_t(k)];
  }
  return -1;
}

void CheckDocument(const std::u16string& text, const Tree& tree, XMLDOMContext* ctx, Checker& check) {
  const std::vector<TreeNode>& nodes = tree.nodes;
  int root = -1;
  // Top-level runs may come before the root element, so the first child is not enough.
  for (int c : nodes[0].children) {
    if (nodes[size_t(c)].pos.kind == 1) {
      root = c;
      break;
    }
  }
  const std::u16string all = tree.TextContent(0);
  check.Text("text content", nullptr, 0, XMLDOMGetTextContent, &all);
  XMLDOMNode found{};
  // A tree without any element is reported as a fault too, so the documents passed in need a root
  // element.
  if (root < 0 || XMLDOMGetDocumentElement(ctx, nullptr, &found) != 0 || !Same(found, nodes[size_t(root)].pos)) {
    check.Fault("document element", 0);
  }
  for (int i = 1; i < int(nodes.size()); ++i) {
    const TreeNode& n = nodes[size_t(i)];
    const bool element = n.pos.kind == 1;
    std::vector<int> elements;
    for (int c : n.children) {
      if (nodes[size_t(c)].pos.kind == 1) elements.push_back(c);
    }
    check.Many("child nodes", i, XMLDOMGetChildNodes, n.children);
    check.Many("children", i, XMLDOMGetChildren, elements);
    int32_t count = -1;
    if (XMLDOMGetChildElementCount(ctx, &n.pos, &count) != 0 || count != int32_t(elements.size())) {
      check.Fault("child element count", i);
    }
    check.One("first child", i, XMLDOMGetFirstChild, n.children.empty() ? -1 : n.children.front());
    check.One("last child", i, XMLDOMGetLastChild, n.children.empty() ? -1 : n.children.back());
    check.One("first element child", i, XMLDOMGetFirstElementChild, elements.empty() ? -1 : elements.front());
    check.One("last element child", i, XMLDOMGetLastElementChild, elements.empty() ? -1 : elements.back());
    check.One("parent", i, XMLDOMGetParentNode, n.parent);
    const std::vector<int> siblings = Siblings(tree, i);
    // The search cannot miss, because Add entered the node in its parent's list.
    const int at = int(std::find(siblings.begin(), siblings.end(), i) - siblings.begin());
    check.One("next sibling", i, XMLDOMGetNextSibling, Pick(tree, siblings, at, 1, false));
    check.One("previous sibling", i, XMLDOMGetPreviousSibling, Pick(tree, siblings, at, -1, false));
    check.One("next element sibling", i, XMLDOMGetNextElementSibling, Pick(tree, siblings, at, 1, true));
    check.One("previous element sibling", i, XMLDOMGetPreviousElementSibling, Pick(tree, siblings, at, -1, true));

    const std::u16string name = element ? n.name : u"#text";
    check.Text("node name", &n.pos, i, XMLDOMGetNodeName, &name);
    // A run must answer with a list that holds nothing but the final empty name.
    const std::u16string attrs = element ? n.attrs : std::u16string(1, u'\0');
    check.Text("attributes", &n.pos, i, XMLDOMGetAttributes, &attrs);
    // Elements have no value, and the null pointer asks for 29.
    check.Text("node value", &n.pos, i, XMLDOMGetNodeValue, element ? nullptr : &n.text);
    const std::u16string content = tree.TextContent(i);
    check.Text("text content", &n.pos, i, XMLDOMGetTextContent, &content);
    // The source runs to the event after the node's last one.
    const size_t next = size_t(n.lastEvent) + 1;
    // In "<r><a/>x</r>" the event after the end of a is the run at 7, so the source of a is units
    // 3 to 6, "<a/>". Nothing follows the end of r, so its source runs to endOffset, 12.
    const int32_t end = next < tree.eventOffsets.size() ? tree.eventOffsets[next] : tree.endOffset;
    const std::u16string source = text.substr(size_t(n.pos.offset), size_t(end - n.pos.offset));
    check.Text("node source", &n.pos, i, XMLDOMGetNodeXML, &source);

    if (!element) continue;
    // Elements of the node's own name below it; of that name in the whole document; by its id, if any.
    const auto* nameUnits = reinterpret_cast<const uint16_t*>(n.name.data());
    const int32_t nameLength = int32_t(n.name.size());
    std::vector<int> below, everywhere;
    tree.Descendants(i, n.name, &below);
    tree.Descendants(0, n.name, &everywhere);
    // Sized for the larger of the two searches and used for both, since the matches below a node
    // are among those of the whole document.
    std::vector<XMLDOMNode> out(everywhere.size() + 1);
    // The order of the conditions matters: the records are compared only once the count is known
    // to be right.
    if (XMLDOMGetElementsByTagName(ctx, &n.pos, nameUnits, nameLength, out.data(), int32_t(out.size()), &count) != 0 ||
        count != int32_t(below.size()) ||
        !std::equal(below.begin(), below.end(), out.begin(), [&](int k, const XMLDOMNode& o) {
          return Same(nodes[size_t(k)].pos, o);
        })) {
      check.Fault("elements by its tag name", i);
    }
    if (XMLDOMGetElementsByTagName(ctx, nullptr, nameUnits, nameLength, out.data(), int32_t(out.size()), &count) != 0 ||
        count != int32_t(everywhere.size()) ||
        !std::equal(everywhere.begin(), everywhere.end(), out.begin(), [&](int k, const XMLDOMNode& o) {
          return Same(nodes[size_t(k)].pos, o);
        })) {
      check.Fault("document elements by its tag name", i);
    }
    const uint16_t* id = XMLSAXGetAttr(reinterpret_cast<const uint16_t*>(n.attrs.data()), "id", false);
    if (id) {
      const int32_t idLength = XMLSAXAttrLength(id);
      // Ids may repeat, and the query gives the first match. A later element with the same id must
      // therefore lead back to the earlier one.
      int first = -1;  // the first element in document order with that id
      // Finds something in any case, as the element i has the id itself, so first is a valid index
      // below.
      for (int k = 1; k < int(nodes.size()) && first < 0; ++k) {
        const uint16_t* other =
            XMLSAXGetAttr(reinterpret_cast<const uint16_t*>(nodes[size_t(k)].attrs.data()), "id", false);
        if (nodes[size_t(k)].pos.kind == 1 && other && XMLSAXAttrLength(other) == idLength &&
            std::equal(id, id + idLength, other)) {
          first = k;
        }
      }
      if (XMLDOMGetElementById(ctx, nullptr, id, idLength, &found) != 0 || !Same(found, nodes[size_t(first)].pos)) {
        check.Fault("element by id", i);
      }
    }
  }
}

TEST(XMLDOMConformance, QueriesAgreeWithATreeOfTheSameEvents) {
  const fs::path base = ConformanceDir() / "valid";
  // Without the documents the test is skipped, not failed. Only "sa" is required; the other
  // folders are passed over if absent.
  if (!fs::is_directory(base / "sa")) GTEST_SKIP() << "no conformance documents at " << base.string();
  std::vector<fs::path> docs;
  for (const char* sub : {"sa", "not-sa", "ext-sa"}) {
    if (!fs::is_directory(base / sub)) continue;
    for (const auto& entry : fs::directory_iterator(base / sub)) {
      if (entry.path().extension() == ".xml") docs.push_back(entry.path());
    }
  }
  // A directory is listed in no fixed order; sorting keeps the fault list the same from run to
  // run.
  std::sort(docs.begin(), docs.end());
  std::vector<std::string> faults;
  int checked = 0, failing = 0;
  size_t nodeCount = 0;
  // Both buffers have the same size, so an error that depends on it, such as a run that does not
  // fit, meets the tree's parse and the queries alike.
  std::vector<uint16_t> treeBuffer(8192), domBuffer(8192);
  for (const fs::path& path : docs) {
    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    const std::u16string text = Decode(path);
    Tree tree;
    const int32_t code = tree.Build(text, treeBuffer);
    XMLDOMContext ctx;
    XMLDOMInit(&ctx, domBuffer.data(), int32_t(domBuffer.size()));
    ctx.text = reinterpret_cast<const uint16_t*>(text.data());
    ctx.textLength = int32_t(text.size());
    if (code != 0) {
      // A document the parser refuses: the whole-document query meets the same error.
      ++failing;
      // Room for one unit is enough, since only the returned code is compared.
      uint16_t unit = 0;
      int32_t length = 0;
      // Text content of the whole document needs the parse to go to the end, so it cannot finish
      // before the error.
      const int32_t got = XMLDOMGetTextContent(&ctx, nullptr, &unit, 1, &length);
      if (got != code) faults.push_back(name + ": text content gives " + std::to_string(got) + ", the parse " +
                                        std::to_string(code));
      continue;
    }
    Checker check{tree, &ctx, &faults, name};
    CheckDocument(text, tree, &ctx, check);
    ++checked;
    nodeCount += tree.nodes.size() - 1;
  }
  // Prints at most 40 faults; the line after it gives the full number.
  for (size_t k = 0; k < faults.size() && k < 40; ++k) ADD_FAILURE() << faults[k];
  EXPECT_TRUE(faults.empty()) << faults.size() << " disagreements";
  // Keeps the test from passing on a folder that is nearly empty or whose documents are mostly
  // refused.
  EXPECT_GE(checked, 100);
  std::printf("%d documents, %zu nodes checked; %d refused by the parser\n", checked, nodeCount, failing);
}

// Random documents of a fixed seed: deeper trees than the collection's, with comments, processing
// instructions, CDATA sections, references, repeated names and ids, line breaks and letters beyond ASCII.
std::u16string Generate(uint64_t* state, int32_t budget) {
  auto next = [state](uint32_t n) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the upper bits, because the low bits of such a generator repeat after short periods.
    // The result lies between 0 and n - 1.
    return uint32_t(*state >> 33) % n;
  };
  static const char16_t* const kNames[] = {u"a", u"b", u"item", u"\u00e9t\u00e9", u"ns:b"};
  // Several of these differ in length between source and content: "&amp;" becomes one unit,
  // "&#x1F600;" a surrogate pair, and the two ideographs take three bytes each in UTF-8.
  static const char16_t* const kTexts[] = {u"x", u"two words", u"a &amp; b", u"\u6771\u4eac", u"line\r\nbreak",
                                           u"<![CDATA[<raw>]]>", u"&#x1F600;", u"tail  "};
  std::u16string out = u"<?xml version=\"1.0\"?>\n<root>";
  int32_t depth = 1;
  // Names of the elements still to be closed, with root at the bottom; its size equals depth.
  std::vector<std::u16string> open = {u"root"};
  // The budget counts steps, not nodes: a comment, a blank or a close step that finds only root
  // open adds no element.
  for (int32_t k = 0; k < budget; ++k) {
    switch (next(9)) {
      case 0:
      case 1: {
        const std::u16string name = kNames[next(5)];
        out += u"<" + name;
        // Only i0 to i5 occur, so ids repeat in larger documents and the rule of the first match
        // is put to use.
        if (next(2)) out += u" id=\"i" + std::u16string(1, char16_t(u'0' + next(6))) + u"\"";
        if (next(3) == 0) out += u" k='v &lt; w'";
        // The single quotes and the reference in the value test that attributes are compared after
        // decoding.
        if (next(4) == 0) {
          out += u"/>";
        } else {
          out += u">";
          open.push_back(name);
          ++depth;
        }
        break;
      }
      case 2:
      case 3:
        // Root stays open until the loop is over, which keeps the document to one root element
        // with all the generated content inside it.
        if (depth > 1) {
          out += u"</" + open.back() + u">";
          open.pop_back();
          --depth;
        }
        break;
      case 4: out += u"<!-- c -->"; break;
      case 5: out += u"<?pi data?>"; break;
      case 6: out += next(2) ? u"\n  " : u" "; break;
      default: out += kTexts[next(8)]; break;
    }
  }
  // Closes what is left from the innermost outwards, so the tags are balanced wherever the budget
  // ran out.
  while (!open.empty()) {
    out += u"</" + open.back() + u">";
    open.pop_back();
  }
  return out + u"\n";
}

TEST(XMLDOMConformance, GeneratedDocumentsAgree) {
  // A fixed start value makes a failure repeatable; another value, or another order of calls in
  // Generate, gives different documents.
  uint64_t state = 20261214;
  std::vector<std::string> faults;
  std::vector<uint16_t> treeBuffer(4096), domBuffer(4096);
  size_t nodeCount = 0;
  for (int doc = 0; doc < 40; ++doc) {
    // The budget grows from 20 steps to 215 for the last document.
    const std::u16string text = Generate(&state, 20 + 5 * doc);
    Tree tree;
    // Unlike the collection, these documents must all be accepted. A refusal stops the test, since
    // there would be no full tree to compare with.
    ASSERT_EQ(tree.Build(text, treeBuffer), 0) << doc;
    XMLDOMContext ctx;
    XMLDOMInit(&ctx, domBuffer.data(), int32_t(domBuffer.size()));
    ctx.text = reinterpret_cast<const uint16_t*>(text.data());
    ctx.textLength = int32_t(text.size());
    Checker check{tree, &ctx, &faults, "generated " + std::to_string(doc)};
    CheckDocument(text, tree, &ctx, check);
    nodeCount += tree.nodes.size() - 1;
  }
  for (size_t k = 0; k < faults.size() && k < 40; ++k) ADD_FAILURE() << faults[k];
  EXPECT_TRUE(faults.empty()) << faults.size() << " disagreements";
  // Makes sure that a change to Generate does not leave documents too small to test anything.
  EXPECT_GE(nodeCount, 1000u);
}

}  // namespace
