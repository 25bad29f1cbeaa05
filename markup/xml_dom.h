// Document-object queries over an XML text that build no tree. A node is the position where it starts in the
// source; every query restarts the SAX parser at the document start or at a node, watches depth and offsets
// in its callbacks and stops the parser as soon as the answer is complete. Memory use is the source text plus
// one parser buffer, whatever the size of the document.
//
// Nodes are elements and character-data runs (and the document); comments, processing instructions and
// declarations are skipped. The parser trims white space, so white space between tags yields no node.
#pragma once
#include <cstddef>
#include <cstdint>

#include "markup/xml_sax.h"

// A node as the parser's position at its first unit (the "<" of an element, the first unit of a text run).
// Two records denote the same node when kind and offset agree. The document is {0, 0, 0, 0, 1}.
struct XMLDOMNode {
  int32_t kind;        // 0 document, 1 element, 2 text
  int32_t offset;      // UTF-16 units before the node
  int32_t utf8Offset;  // UTF-8 bytes before the node
  int32_t depth;       // open elements before the node (0 for the root element)
  int32_t line;        // from 1
};
static_assert(sizeof(XMLDOMNode) == 20 && offsetof(XMLDOMNode, depth) == 12);

enum XMLDOMNodeKind : int32_t { kDOMDocument = 0, kDOMElement = 1, kDOMText = 2 };

// What the three parser callbacks of a query look for.
enum XMLDOMQueryKind : int32_t {
  kDOMQueryDocumentElement = 0,
  kDOMQueryChildNodes = 1,
  kDOMQueryElementChildren = 2,
  kDOMQueryFirstChild = 3,
  kDOMQueryFirstElementChild = 4,
  kDOMQueryLastChild = 5,
  kDOMQueryLastElementChild = 6,
  kDOMQueryElementById = 7,
  kDOMQueryElementsByTagName = 8,
  kDOMQueryNodeName = 9,
  kDOMQueryAttributes = 10,
  kDOMQueryNodeValue = 11,
  kDOMQueryParentNode = 12,
  kDOMQueryNextElementSibling = 13,
  kDOMQueryNextSibling = 14,
  kDOMQueryPreviousElementSibling = 15,
  kDOMQueryPreviousSibling = 16,
  kDOMQueryTextContent = 17,
  kDOMQueryNodeSource = 18,
};

// The caller-owned query record. The owner stores the document text and its length after XMLDOMInit; the
// text and the parser buffer must stay in place during a query (XMLSAXUpdateBufferAddress re-points the
// buffer between queries). Everything after the text is set by each query.
struct XMLDOMContext {
  XMLSAXParser parser;
  XMLSAXWStringSource source;  // the parser's read client, repositioned before each query
  const uint16_t* text;        // the document, 16-bit units
  int32_t textLength;          // units
  int32_t kind;                // XMLDOMQueryKind
  const uint16_t* name;        // search name of kinds 7 and 8
  int32_t nameLength;          // units
  int32_t targetDepth;
  const XMLDOMNode* reference;  // the node a query starts from or looks for, or null for the document
  XMLDOMNode* nodes;            // node results
  uint16_t* units;              // text results
  int32_t capacity;             // records in `nodes` or units in `units`
  int32_t count;                // matches or units produced; keeps counting beyond the capacity
};
static_assert(offsetof(XMLDOMContext, source) == 152 && offsetof(XMLDOMContext, text) == 168);
static_assert(offsetof(XMLDOMContext, kind) == 180 && offsetof(XMLDOMContext, name) == 184);
static_assert(offsetof(XMLDOMContext, targetDepth) == 196 && offsetof(XMLDOMContext, reference) == 200);
static_assert(offsetof(XMLDOMContext, capacity) == 224 && sizeof(XMLDOMContext) == 232);

// Sets up the parser (trimming on, HTML off, the 16-bit reader over `source`, the DOM callbacks) with the
// buffer of `nUnits` units, and clears the document text. The longest tag or text run must fit in half of it.
void XMLDOMInit(XMLDOMContext* ctx, uint16_t* buffer, int32_t nUnits);

// Queries answer 0, 29 ("Not found") when there is no such node, or the parser's error code. A null node
// stands for the document. Lists and texts larger than the capacity are cut while the count or length
// reports the full size.
int32_t XMLDOMGetDocument(XMLDOMContext* ctx, XMLDOMNode* out);
int32_t XMLDOMGetOwnerDocument(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetDocumentElement(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetChildNodes(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out, int32_t capacity,
                            int32_t* count);
int32_t XMLDOMGetChildren(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out, int32_t capacity,
                          int32_t* count);
int32_t XMLDOMGetChildElementCount(XMLDOMContext* ctx, const XMLDOMNode* node, int32_t* count);
int32_t XMLDOMGetFirstChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetFirstElementChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetLastChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetLastElementChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetParentNode(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetNextSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetNextElementSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetPreviousSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
int32_t XMLDOMGetPreviousElementSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out);
// From the document: the whole document. From another node: that node (an element included) to the end of
// the document.
int32_t XMLDOMGetElementById(XMLDOMContext* ctx, const XMLDOMNode* start, const uint16_t* id, int32_t idLength,
                             XMLDOMNode* out);
// From the document: the whole document. From another node: its descendants only.
int32_t XMLDOMGetElementsByTagName(XMLDOMContext* ctx, const XMLDOMNode* start, const uint16_t* name,
                                   int32_t nameLength, XMLDOMNode* out, int32_t capacity, int32_t* count);
// Texts: "#document", "#text" or the element's local name.
int32_t XMLDOMGetNodeName(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                          int32_t* length);
// The parser's attribute list (name, value, ... each NUL-terminated, then an empty name), its final unit
// included: an element without attributes gives the single unit 0. The document gives its root element's.
int32_t XMLDOMGetAttributes(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                            int32_t* length);
// Text nodes only.
int32_t XMLDOMGetNodeValue(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                           int32_t* length);
// The decoded text of the node and its descendants in document order.
int32_t XMLDOMGetTextContent(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                             int32_t* length);
// The raw source from the node up to the next event after it (an element through its end tag and the white
// space trimmed after it); the whole text for the document.
int32_t XMLDOMGetNodeXML(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                         int32_t* length);
// The text of a code; `line` is not used.
const char* XMLDOMErrorStr(const XMLDOMContext* ctx, int32_t code, int32_t* line);
