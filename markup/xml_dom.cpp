// Document-object queries: each positions the parser, runs it with the query's kind in the context and
// reads the answer the callbacks recorded.
#include "markup/xml_dom.h"

#include <climits>
#include <cstring>

namespace {

// The queries produce this code themselves when the parse ends without an error but no match was
// recorded, or when the given node cannot answer.
constexpr int32_t kNotFound = 29;

// The client is the context itself, as XMLDOMInit registers it, so the cast gives back the pointer
// stored there.
XMLDOMContext* Ctx(void* client) { return static_cast<XMLDOMContext*>(client); }

// The parser's position: during an event it names the first unit of the construct reported.
XMLDOMNode Here(const XMLDOMContext* ctx, int32_t kind) {
  const XMLSAXParser& p = ctx->parser;
  return {kind, p.offset, p.utf8Offset, p.depth, p.line};
}

// The count grows even when there is no room, so the caller learns the full size: with capacity 2
// and three matches, two records are written and the count is 3. A null result array goes with
// capacity 0 and is never written.
void Record(XMLDOMContext* ctx, int32_t kind) {
  if (ctx->count < ctx->capacity) ctx->nodes[ctx->count] = Here(ctx, kind);
  ++ctx->count;
}

// Appends n units to the text result as far as the capacity allows; the count grows by all of them.
void Append(XMLDOMContext* ctx, const uint16_t* s, int32_t n) {
  // Once the count has passed the capacity the room is negative and the copy must be skipped, or
  // the size would wrap to a huge value. With capacity 10, count 8 and 5 units, 2 units are copied
  // and the count becomes 13; the next run sees room -3.
  const int32_t room = ctx->capacity - ctx->count;
  if (room > 0) std::memcpy(ctx->units + ctx->count, s, size_t(n < room ? n : room) * 2);
  ctx->count += n;
}

// For answers that come from a single event: whatever was counted before is dropped.
void Copy(XMLDOMContext* ctx, const uint16_t* s, int32_t n) {
  ctx->count = 0;
  Append(ctx, s, n);
}

// Lengths are compared first, so memcmp never reads past the shorter string. The match is exact,
// unit by unit, with no case folding.
bool SameUnits(const uint16_t* a, int32_t aLength, const uint16_t* b, int32_t bLength) {
  return aLength == bLength && std::memcmp(a, b, size_t(aLength) * 2) == 0;
}

// Units of an attribute list, its terminating empty name included.
int32_t AttrListLength(const uint16_t* list) {
  const uint16_t* s = list;
  // Only the unit at a name position is tested, so an empty value does not end the list. Each
  // round skips one name and one value: for id="x" the units are i, d, 0, x, 0, 0; the two skips
  // pass 5 units and the final empty name makes the length 6.
  while (*s) {
    XMLSAXSkipAttr(&s);
    XMLSAXSkipAttr(&s);
  }
  return int32_t(s - list) + 1;
}

// These two names carry no terminating zero, so their lengths 5 and 9 are passed along by hand and
// must change with them.
constexpr uint16_t kTextName[] = {'#', 't', 'e', 'x', 't'};
constexpr uint16_t kDocumentName[] = {'#', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
// An empty list is one unit long, the same length AttrListLength gives for an element without
// attributes.
constexpr uint16_t kEmptyAttrList[] = {0};

// Start tag: the depth is the element's own (before it opens).
bool OnStart(const uint16_t* name, int32_t nameLength, const uint16_t* attrs, uint8_t, void* client) {
  XMLDOMContext* ctx = Ctx(client);
  const int32_t depth = ctx->parser.depth, target = ctx->targetDepth;
  const int32_t offset = ctx->parser.offset;
  // In all three callbacks, false stops the parser and true lets it run on. RunQuery turns such a
  // stop into code 0, so stopping early is a normal end and not an error.
  switch (ctx->kind) {
    case kDOMQueryDocumentElement:
      if (depth != target) return true;
      Record(ctx, kDOMElement);
      return false;
    // The parse begins at the parent's own start tag, which reports depth == target and is passed
    // over. Direct children report target + 1 and deeper descendants more.
    case kDOMQueryChildNodes:
    case kDOMQueryElementChildren:
      if (depth == target + 1) Record(ctx, kDOMElement);
      return true;
    case kDOMQueryFirstChild:
    case kDOMQueryFirstElementChild:
      if (depth != target + 1) return true;
      Record(ctx, kDOMElement);
      return false;
    // Which child is last is known only when the parent closes, so each child found replaces the
    // one before. Resetting the count keeps the write in slot 0; OnEnd stops the parse at the
    // parent's end tag.
    case kDOMQueryLastChild:
    case kDOMQueryLastElementChild:
      if (depth == target + 1) {
        ctx->count = 0;
        Record(ctx, kDOMElement);
      }
      return true;
    // No depth is checked, so a search from a node tests that node too and continues past its end
    // tag to the end of the text.
    case kDOMQueryElementById: {
      const uint16_t* id = XMLSAXGetAttr(attrs, "id", false);
      if (!id || !SameUnits(id, XMLSAXAttrLength(id), ctx->name, ctx->nameLength)) return true;
      Record(ctx, kDOMElement);
      return false;
    }
    case kDOMQueryElementsByTagName:
      // From a node, the depth test leaves out the start element itself, whose own tag is the
      // first event. From the document there is no reference and the root element may match as
      // well.
      if ((!ctx->reference || depth > target) && SameUnits(name, nameLength, ctx->name, ctx->nameLength)) {
        Record(ctx, kDOMElement);
      }
      return true;
    case kDOMQueryNodeName:
      if (depth != target) return true;
      Copy(ctx, name, nameLength);
      return false;
    case kDOMQueryAttributes:
      if (depth != target) return true;
      Copy(ctx, attrs, AttrListLength(attrs));
      return false;
    // A start tag arriving before any text run means there is no value at this position; the parse
    // ends with nothing counted.
    case kDOMQueryNodeValue:
      return false;
    // Each element one level above the node replaces the last, so the one held when the node is
    // reached is the one still open. In <a><b/><c><d/></c></a>, d has depth 2: b is recorded, c
    // replaces it, and reaching d stops the parse. For depth 0 nothing sits at depth -1 and the
    // count stays 0.
    case kDOMQueryParentNode:
      if (offset == ctx->reference->offset) return false;
      if (depth == target - 1) {
        ctx->count = 0;
        Record(ctx, kDOMElement);
      }
      return true;
    case kDOMQueryNextElementSibling:
    case kDOMQueryNextSibling:
      // A start tag above the node's level means its parent has already closed, so no sibling can
      // follow.
      if (depth < target) return false;
      // The parse starts at the node itself, so the offset test passes over its own tag; the depth
      // test passes over its descendants. In <r><a/>t<b/></r>, the next sibling of a (offset 3) is
      // the text at 7, while the next element sibling is b at 8.
      if (depth != target || offset <= ctx->reference->offset) return true;
      Record(ctx, kDOMElement);
      return false;
    case kDOMQueryPreviousElementSibling:
    case kDOMQueryPreviousSibling:
      // This test must come before the recording below, or the node would be reported as its own
      // previous sibling.
      if (offset == ctx->reference->offset) return false;
      if (depth == target) {
        ctx->count = 0;
        Record(ctx, kDOMElement);
      } else if (depth == target - 1) {
        ctx->count = 0;  // a new parent: what came before is no sibling
      }
      return true;
    // The node's own start tag and everything deeper are let through. The first start tag after
    // the node stops the parse, leaving the parser's offset at that tag for XMLDOMGetNodeXML.
    case kDOMQueryNodeSource:
      return depth > target || (depth == target && offset == ctx->reference->offset);
    default:
      return true;
  }
}

// End tag: the depth is the one after the element closed (the element's own).
bool OnEnd(const uint16_t*, int32_t, uint8_t, void* client) {
  XMLDOMContext* ctx = Ctx(client);
  const int32_t depth = ctx->parser.depth, target = ctx->targetDepth;
  switch (ctx->kind) {
    // With a target of 1, a child's end tag reports 2 and the parse goes on; the node's own end
    // tag reports 1 and ends it, so nothing after the node is examined.
    case kDOMQueryChildNodes:
    case kDOMQueryElementChildren:
    case kDOMQueryFirstChild:
    case kDOMQueryFirstElementChild:
    case kDOMQueryLastChild:
    case kDOMQueryLastElementChild:
    case kDOMQueryTextContent:
      return depth > target;
    // A search of the whole document has no reference and must not stop at the root's end tag.
    case kDOMQueryElementsByTagName:
      return !ctx->reference || depth > target;
    // The node's own end tag (depth == target) does not stop the parse, because the answer reaches
    // up to the next event. The parent's end tag, at target - 1, does stop it.
    case kDOMQueryNodeSource:
      return depth >= target;
    default:
      return true;
  }
}

// A run of character data: the depth is that of its parent's content.
bool OnText(const uint16_t* text, int32_t nUnits, void* client) {
  XMLDOMContext* ctx = Ctx(client);
  const int32_t depth = ctx->parser.depth, target = ctx->targetDepth;
  const int32_t offset = ctx->parser.offset;
  switch (ctx->kind) {
    // The element-only child queries have no case here and fall to the default, which is how text
    // runs are left out of their answers.
    case kDOMQueryChildNodes:
      if (depth == target + 1) Record(ctx, kDOMText);
      return true;
    case kDOMQueryFirstChild:
      if (depth != target + 1) return true;
      Record(ctx, kDOMText);
      return false;
    case kDOMQueryLastChild:
      if (depth == target + 1) {
        ctx->count = 0;
        Record(ctx, kDOMText);
      }
      return true;
    case kDOMQueryNodeName:
      if (depth != target) return true;
      Copy(ctx, kTextName, 5);
      return false;
    // For a text node the first event is its own run, so one copy completes the answer.
    case kDOMQueryNodeValue:
      Copy(ctx, text, nUnits);
      return false;
    case kDOMQueryParentNode:
      return offset != ctx->reference->offset;
    case kDOMQueryNextSibling:
      // As in OnStart, text above the node's level shows that the parent has closed.
      if (depth < target) return false;
      if (depth != target || offset <= ctx->reference->offset) return true;
      Record(ctx, kDOMText);
      return false;
    case kDOMQueryPreviousElementSibling:
      // Reaching a text node ends the search as reaching an element does.
      return offset != ctx->reference->offset;
    case kDOMQueryPreviousSibling:
      if (offset == ctx->reference->offset) return false;
      if (depth == target) {
        ctx->count = 0;
        Record(ctx, kDOMText);
      }
      return true;
    case kDOMQueryTextContent:
      Append(ctx, text, nUnits);
      // The target serves two kinds of node. A text node's run sits at the target depth, so the
      // parse stops after that single run. An element's text lies deeper, so runs keep being
      // appended until OnEnd sees the element close.
      return depth != target;
    case kDOMQueryNodeSource:
      // A text node's own run has the reference offset and passes; a following sibling run at the
      // same depth has another offset and stops the parse.
      return depth > target || offset == ctx->reference->offset;
    default:
      return true;
  }
}

// Callers test this before IsValidNode, which dereferences the node and must not be given null.
bool IsDocument(const XMLDOMNode* node) { return !node || node->kind == kDOMDocument; }

// A node the text can hold: an element or text run starting inside it.
bool IsValidNode(const XMLDOMContext* ctx, const XMLDOMNode* node) {
  // The offset has to lie strictly below the length, so RunQuery has at least one unit left to
  // read. Without a text every node is refused.
  return ctx->text && (node->kind == kDOMElement || node->kind == kDOMText) && node->offset >= 0 &&
         node->offset < ctx->textLength;
}

// Runs one query from the document start (from null) or from a node. Answers the parser's code, with the
// stops of the callbacks (4, 5, 6) as 0; *stopped tells whether a callback stopped the parser.
int32_t RunQuery(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* from, int32_t targetDepth,
                 const XMLDOMNode* reference, bool* stopped = nullptr) {
  // The callbacks read these fields on every event, so they must be set before the parse starts.
  // The count starts from 0 because the context is reused from query to query.
  ctx->kind = kind;
  ctx->targetDepth = targetDepth;
  ctx->reference = reference;
  ctx->count = 0;
  const uint16_t* text = ctx->text;
  const int32_t textLength = text ? ctx->textLength : 0;
  if (!from) {
    ctx->source = {text, textLength, 0};
    XMLSAXResetParser(&ctx->parser);
  } else {
    // The source and the parser state must be moved together. From offset 40 in a text of 100
    // units the reader gets the remaining 60, while the parser goes on counting from 40, so a
    // construct 5 units later is reported at 45, an offset in the whole text. Restoring the depth
    // keeps the comparisons with the target valid.
    ctx->source = {text + from->offset, textLength - from->offset, 0};
    XMLSAXSetParserState(&ctx->parser, from->offset, from->utf8Offset, from->depth, from->line);
  }
  const int32_t code = XMLSAXParse(&ctx->parser, nullptr);
  // A parse that runs to the end of the text and one stopped by a callback both answer 0; only
  // `stopped` tells them apart.
  const bool stop = code == 4 || code == 5 || code == 6;
  if (stopped) *stopped = stop;
  return stop ? 0 : code;
}

// A query whose answer is one node, recorded into `out`; a zero count is "Not found".
int32_t RunNodeQuery(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* from, int32_t targetDepth,
                     const XMLDOMNode* reference, XMLDOMNode* out) {
  // The result goes to a local record and is copied out after success. So `out` keeps its value on
  // failure, and it may be the same record as `reference`, which the callbacks read during the
  // parse.
  XMLDOMNode found{};
  ctx->nodes = &found;
  ctx->capacity = 1;
  const int32_t code = RunQuery(ctx, kind, from, targetDepth, reference);
  // The pointer refers to a local variable and must not remain in the context after the return.
  ctx->nodes = nullptr;
  if (code) return code;
  if (ctx->count == 0) return kNotFound;
  *out = found;
  return 0;
}

// A query whose answer is a list of nodes.
int32_t RunListQuery(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* from, int32_t targetDepth,
                     const XMLDOMNode* reference, XMLDOMNode* out, int32_t capacity, int32_t* count) {
  ctx->nodes = out;
  // A null output or a capacity of zero or less becomes 0, which makes Record count without
  // writing. On an error the count is reported as 0, though records may already have been written
  // to `out`.
  ctx->capacity = out && capacity > 0 ? capacity : 0;
  const int32_t code = RunQuery(ctx, kind, from, targetDepth, reference);
  ctx->nodes = nullptr;
  *count = code ? 0 : ctx->count;
  return code;
}

// A query whose answer is text.
int32_t RunTextQuery(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* from, int32_t targetDepth,
                     const XMLDOMNode* reference, uint16_t* out, int32_t capacity, int32_t* length,
                     bool* stopped = nullptr) {
  ctx->units = out;
  // As for lists, capacity 0 turns the query into a pure length measurement: Append copies nothing
  // but still counts.
  ctx->capacity = out && capacity > 0 ? capacity : 0;
  const int32_t code = RunQuery(ctx, kind, from, targetDepth, reference, stopped);
  ctx->units = nullptr;
  *length = code ? 0 : ctx->count;
  return code;
}

// A text given directly: at most `capacity` units copied, the full length reported.
int32_t GiveText(const uint16_t* s, int32_t n, uint16_t* out, int32_t capacity, int32_t* length) {
  // The text may be null when n is 0, so nothing is copied in that case.
  if (out && capacity > 0 && n > 0) std::memcpy(out, s, size_t(n < capacity ? n : capacity) * 2);
  *length = n;
  return 0;
}

// The root element's position, for the queries that treat the document as its parent.
int32_t RootElement(XMLDOMContext* ctx, XMLDOMNode* out) {
  return RunNodeQuery(ctx, kDOMQueryDocumentElement, nullptr, 0, nullptr, out);
}

// The child queries of one node: the document's only child is its root element, a text node has none.
int32_t ChildList(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* node, XMLDOMNode* out, int32_t capacity,
                  int32_t* count) {
  *count = 0;
  if (IsDocument(node)) {
    // The root element is searched for only when there is room to store it. In that case a text
    // without one answers 29 and the count stays 0.
    if (out && capacity > 0) {
      const int32_t code = RootElement(ctx, out);
      if (code) return code;
    }
    *count = 1;
    return 0;
  }
  if (!IsValidNode(ctx, node)) return kNotFound;
  // For a list, having no children is an empty success; OneChild answers 29 for the same node.
  if (node->kind == kDOMText) return 0;
  // The node is both the starting point and the reference, and its own depth is the target; the
  // callbacks' depth rules rest on this.
  return RunListQuery(ctx, kind, node, node->depth, node, out, capacity, count);
}

int32_t OneChild(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* node, XMLDOMNode* out) {
  if (IsDocument(node)) return RootElement(ctx, out);
  if (!IsValidNode(ctx, node) || node->kind == kDOMText) return kNotFound;
  return RunNodeQuery(ctx, kind, node, node->depth, node, out);
}

int32_t NextSibling(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* node, XMLDOMNode* out) {
  // The document has no siblings. Testing it first also keeps null away from IsValidNode.
  if (IsDocument(node) || !IsValidNode(ctx, node)) return kNotFound;
  return RunNodeQuery(ctx, kind, node, node->depth, node, out);
}

// Parent and previous siblings read from the document start up to the node; a parse that never reaches it
// (a node not of this text) finds nothing.
int32_t FromStartToNode(XMLDOMContext* ctx, int32_t kind, const XMLDOMNode* node, XMLDOMNode* found,
                        int32_t* count) {
  if (IsDocument(node) || !IsValidNode(ctx, node)) return kNotFound;
  ctx->nodes = found;
  ctx->capacity = 1;
  bool reached = false;
  // The parser only moves forward, so what lies before a node is found by reading from the
  // document start. The node is passed as reference only, and the parse stops when an event has
  // its offset; the cost grows with the node's position.
  const int32_t code = RunQuery(ctx, kind, nullptr, node->depth, node, &reached);
  ctx->nodes = nullptr;
  if (code) return code;
  // The callbacks stop these queries only at the node, so a parse that was not stopped never met
  // it, and anything recorded on the way is no answer.
  if (!reached) return kNotFound;
  *count = ctx->count;
  return 0;
}

}  // namespace

void XMLDOMInit(XMLDOMContext* ctx, uint16_t* buffer, int32_t nUnits) {
  // This also clears the text pointer and length, so the owner has to store them after this call,
  // not before.
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  XMLSAXParser* p = &ctx->parser;
  XMLSAXInit(p);
  XMLSAXTrimWhiteSpace(p, true);
  XMLSAXSetHTMLMode(p, false);
  XMLSAXSetBuffer(p, buffer, nUnits);
  XMLSAXSetReadCB(p, XMLSAXReadFromWString);
  // The parser is given addresses inside the context, here and as its client below. The context
  // must therefore stay where it is; a byte copy would still refer to the original record.
  XMLSAXSetReadClient(p, &ctx->source);
  XMLSAXSetStartElementCB(p, OnStart);
  XMLSAXSetEndElementCB(p, OnEnd);
  XMLSAXSetCharacatersCB(p, OnText);
  XMLSAXSetParserClient(p, ctx);
}

// The document's record is fixed and needs no parse, so this works before a text has been stored.
int32_t XMLDOMGetDocument(XMLDOMContext*, XMLDOMNode* out) {
  *out = {kDOMDocument, 0, 0, 0, 1};
  return 0;
}

int32_t XMLDOMGetOwnerDocument(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  if (IsDocument(node)) return kNotFound;
  return XMLDOMGetDocument(ctx, out);
}

// Only the document, or null standing for it, has a document element; any other node answers 29.
int32_t XMLDOMGetDocumentElement(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  if (!IsDocument(node)) return kNotFound;
  return RootElement(ctx, out);
}

// Text runs count as children here, whereas XMLDOMGetChildren reports elements only.
int32_t XMLDOMGetChildNodes(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out, int32_t capacity,
                            int32_t* count) {
  return ChildList(ctx, kDOMQueryChildNodes, node, out, capacity, count);
}

int32_t XMLDOMGetChildren(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out, int32_t capacity,
                          int32_t* count) {
  return ChildList(ctx, kDOMQueryElementChildren, node, out, capacity, count);
}

int32_t XMLDOMGetChildElementCount(XMLDOMContext* ctx, const XMLDOMNode* node, int32_t* count) {
  if (IsDocument(node)) {
    *count = 1;
    return 0;
  }
  // Null output with capacity 0 makes this a count without storage.
  return ChildList(ctx, kDOMQueryElementChildren, node, nullptr, 0, count);
}

int32_t XMLDOMGetFirstChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return OneChild(ctx, kDOMQueryFirstChild, node, out);
}

int32_t XMLDOMGetFirstElementChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return OneChild(ctx, kDOMQueryFirstElementChild, node, out);
}

// The whole content of the node is parsed, since a later child can still replace the one recorded.
int32_t XMLDOMGetLastChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return OneChild(ctx, kDOMQueryLastChild, node, out);
}

int32_t XMLDOMGetLastElementChild(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return OneChild(ctx, kDOMQueryLastElementChild, node, out);
}

int32_t XMLDOMGetParentNode(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  // A local record is needed because `node` stays the reference during the parse and `out` may be
  // the same record.
  XMLDOMNode parent{};
  int32_t count = 0;
  const int32_t code = FromStartToNode(ctx, kDOMQueryParentNode, node, &parent, &count);
  if (code) return code;
  if (count == 0) return XMLDOMGetDocument(ctx, out);  // a root element or a top-level text
  *out = parent;
  return 0;
}

int32_t XMLDOMGetNextSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return NextSibling(ctx, kDOMQueryNextSibling, node, out);
}

int32_t XMLDOMGetNextElementSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  return NextSibling(ctx, kDOMQueryNextElementSibling, node, out);
}

int32_t XMLDOMGetPreviousSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  XMLDOMNode found{};
  int32_t count = 0;
  const int32_t code = FromStartToNode(ctx, kDOMQueryPreviousSibling, node, &found, &count);
  if (code) return code;
  // The node was reached but nothing precedes it under the same parent.
  if (count == 0) return kNotFound;
  *out = found;
  return 0;
}

int32_t XMLDOMGetPreviousElementSibling(XMLDOMContext* ctx, const XMLDOMNode* node, XMLDOMNode* out) {
  XMLDOMNode found{};
  int32_t count = 0;
  const int32_t code = FromStartToNode(ctx, kDOMQueryPreviousElementSibling, node, &found, &count);
  if (code) return code;
  if (count == 0) return kNotFound;
  *out = found;
  return 0;
}

int32_t XMLDOMGetElementById(XMLDOMContext* ctx, const XMLDOMNode* start, const uint16_t* id, int32_t idLength,
                             XMLDOMNode* out) {
  // A length of 0 is accepted and matches an id attribute whose value is empty.
  if (!id || idLength < 0) return kNotFound;
  // The search name is borrowed, not copied. It must stay in place during the call and is cleared
  // afterwards so that no stale pointer remains.
  ctx->name = id;
  ctx->nameLength = idLength;
  int32_t code;
  if (IsDocument(start)) {
    code = RunNodeQuery(ctx, kDOMQueryElementById, nullptr, 0, nullptr, out);
  } else if (!IsValidNode(ctx, start)) {
    code = kNotFound;
  } else {
    code = RunNodeQuery(ctx, kDOMQueryElementById, start, start->depth, start, out);
  }
  ctx->name = nullptr;
  return code;
}

int32_t XMLDOMGetElementsByTagName(XMLDOMContext* ctx, const XMLDOMNode* start, const uint16_t* name,
                                   int32_t nameLength, XMLDOMNode* out, int32_t capacity, int32_t* count) {
  *count = 0;
  // A missing name gives an empty list with code 0, unlike XMLDOMGetElementById, which answers 29.
  if (!name || nameLength < 0) return 0;
  if (!IsDocument(start)) {
    if (!IsValidNode(ctx, start)) return kNotFound;
    if (start->kind == kDOMText) return 0;  // no descendants
  }
  ctx->name = name;
  ctx->nameLength = nameLength;
  const int32_t code = IsDocument(start)
                           ? RunListQuery(ctx, kDOMQueryElementsByTagName, nullptr, 0, nullptr, out, capacity, count)
                           : RunListQuery(ctx, kDOMQueryElementsByTagName, start, start->depth, start, out,
                                          capacity, count);
  ctx->name = nullptr;
  return code;
}

int32_t XMLDOMGetNodeName(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                          int32_t* length) {
  *length = 0;
  if (IsDocument(node)) return GiveText(kDocumentName, 9, out, capacity, length);
  if (!IsValidNode(ctx, node)) return kNotFound;
  if (node->kind == kDOMText) return GiveText(kTextName, 5, out, capacity, length);
  bool stopped = false;
  const int32_t code = RunTextQuery(ctx, kDOMQueryNodeName, node, node->depth, node, out, capacity, length,
                                    &stopped);
  // Code 0 without a stop means no event at the node's depth supplied a name, so there is no such
  // element.
  if (code == 0 && !stopped) return kNotFound;
  return code;
}

int32_t XMLDOMGetAttributes(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                            int32_t* length) {
  *length = 0;
  bool stopped = false;
  int32_t code;
  if (IsDocument(node)) {
    code = RunTextQuery(ctx, kDOMQueryAttributes, nullptr, 0, nullptr, out, capacity, length, &stopped);
    // With target 0 the root element supplies the list. If the parse ends without meeting one, the
    // answer is the empty list and not an error.
    if (code == 0 && !stopped) return GiveText(kEmptyAttrList, 1, out, capacity, length);  // no element
    return code;
  }
  if (!IsValidNode(ctx, node)) return kNotFound;
  if (node->kind == kDOMText) return GiveText(kEmptyAttrList, 1, out, capacity, length);
  code = RunTextQuery(ctx, kDOMQueryAttributes, node, node->depth, node, out, capacity, length, &stopped);
  if (code == 0 && !stopped) return kNotFound;
  return code;
}

int32_t XMLDOMGetNodeValue(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                           int32_t* length) {
  *length = 0;
  // Elements and the document have no value and answer 29, not an empty text.
  if (IsDocument(node) || !IsValidNode(ctx, node) || node->kind != kDOMText) return kNotFound;
  return RunTextQuery(ctx, kDOMQueryNodeValue, node, node->depth, node, out, capacity, length);
}

int32_t XMLDOMGetTextContent(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                             int32_t* length) {
  *length = 0;
  // From the document every run counts, those outside the root element too. Stray end tags can take the
  // depth below 0 (end tags are not matched), so the target lies below any depth a text can reach.
  if (IsDocument(node)) {
    return RunTextQuery(ctx, kDOMQueryTextContent, nullptr, INT32_MIN, nullptr, out, capacity, length);
  }
  if (!IsValidNode(ctx, node)) return kNotFound;
  return RunTextQuery(ctx, kDOMQueryTextContent, node, node->depth, node, out, capacity, length);
}

int32_t XMLDOMGetNodeXML(XMLDOMContext* ctx, const XMLDOMNode* node, uint16_t* out, int32_t capacity,
                         int32_t* length) {
  *length = 0;
  const int32_t textLength = ctx->text ? ctx->textLength : 0;
  if (IsDocument(node)) return GiveText(ctx->text, textLength, out, capacity, length);
  if (!IsValidNode(ctx, node)) return kNotFound;
  // The callbacks only find where the node ends and produce no text, so the result fields are
  // emptied first. The units are then copied straight from the source, with entities left
  // undecoded.
  ctx->units = nullptr;
  ctx->capacity = 0;
  const int32_t code = RunQuery(ctx, kDOMQueryNodeSource, node, node->depth, node);
  if (code) return code;
  // Where the parser stopped: the first unit of the next event, or the end of the text.
  int32_t n = ctx->parser.offset - node->offset;
  // The length is held within the text. In <r><a>x</a> <b/></r>, a starts at 3 and the next event,
  // b, at 12, which gives 9 units: the element's 8 and the space after it.
  if (n < 0 || n > textLength - node->offset) n = textLength - node->offset;
  return GiveText(ctx->text + node->offset, n, out, capacity, length);
}

// A null context is allowed; the parser's message function then receives a null parser along with
// the code.
const char* XMLDOMErrorStr(const XMLDOMContext* ctx, int32_t code, int32_t*) {
  return XMLSAXErrorStr(ctx ? &ctx->parser : nullptr, code, nullptr);
}
