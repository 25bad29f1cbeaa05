// DOMNode and DOMAttributes: documents in 32 process-wide slots, each a variable-memory block holding the text
// and the DOM parser's buffer; a node object names its slot and the slot's serial number, so objects of a
// released document are recognised.
#include <cstdio>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "markup/xml_lang_internal.h"

namespace {

// Implements the DOM builtins: opening a document from a string or a descriptor, reading node
// fields, searching, displaying and releasing. Opening goes through BeginOpen, which finds a slot
// and allocates its block, then the caller fills in the text, and FinishOpen marks the slot used
// and pushes the document node. Later calls on a node pass through GetNode, which validates the
// object and refreshes the slot's addresses before a query runs. Results are pushed above the
// arguments, which are removed last, so a failing call leaves its arguments in place. Attribute
// objects carry their own copy of the list and need no open document.
XMLDOMDocSlot domDoc[kXMLDocSlots];
// Incremented before use, so the first document gets 1, and a slot opened again gets a number that
// no earlier node object carries.
int64_t domDocSerialNumber = 0;

// Bounds text and parser buffer together, which keeps unit counts and offsets within int32.
constexpr int64_t kMaxDocBytes = 0x7FFFFFF0;
constexpr int64_t kDocSpareBytes = 2048;
// The query result that means "no such node"; it becomes null or an empty list, while other
// nonzero results are thrown.
constexpr int32_t kNotFound = 29;

// Decides which of a node's two offsets the offset field reports.
enum DocOrigin : uint8_t { kFromString = 0, kFromFile = 1 };

// XF_dom_subsref casts an index in kFieldNames straight to Field, so both must keep the same
// order, and kDocumentElement must stay last because fieldnames drops it by count for other nodes.
enum Field : int {
  kAttributes, kChildElementCount, kChildNodes, kChildren, kDepth, kFirstChild, kFirstElementChild, kLastChild,
  kLastElementChild, kLine, kNextElementSibling, kNextSibling, kNodeName, kNodeValue, kOffset, kOwnerDocument,
  kParentNode, kPreviousElementSibling, kPreviousSibling, kTextContent, kXml, kDocumentElement, kFieldCount
};
// In the order fieldnames lists them; the document adds the last.
constexpr const char* kFieldNames[kFieldCount] = {
    "attributes", "childElementCount", "childNodes", "children", "depth", "firstChild", "firstElementChild",
    "lastChild", "lastElementChild", "line", "nextElementSibling", "nextSibling", "nodeName", "nodeValue", "offset",
    "ownerDocument", "parentNode", "previousElementSibling", "previousSibling", "textContent", "xml",
    "documentElement",
};

using NodeQuery = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*);
using ListQuery = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, XMLDOMNode*, int32_t, int32_t*);
using TextQuery = int32_t (*)(XMLDOMContext*, const XMLDOMNode*, uint16_t*, int32_t, int32_t*);

struct NodeRow {
  Field field;
  NodeQuery query;
};
// Fields whose value is a single node. PushField searches here first, so such a field needs a row
// here and no case in its switch.
constexpr NodeRow kNodeRows[] = {
    {kDocumentElement, XMLDOMGetDocumentElement},
    {kFirstChild, XMLDOMGetFirstChild},
    {kFirstElementChild, XMLDOMGetFirstElementChild},
    {kLastChild, XMLDOMGetLastChild},
    {kLastElementChild, XMLDOMGetLastElementChild},
    {kNextSibling, XMLDOMGetNextSibling},
    {kNextElementSibling, XMLDOMGetNextElementSibling},
    {kPreviousSibling, XMLDOMGetPreviousSibling},
    {kPreviousElementSibling, XMLDOMGetPreviousElementSibling},
    {kParentNode, XMLDOMGetParentNode},
    {kOwnerDocument, XMLDOMGetOwnerDocument},
};

// Fits a 64-bit size to the parser's int32 parameters: negative values become 0 and values above
// INT32_MAX become INT32_MAX.
int32_t Clamp32(int64_t n) { return n > INT32_MAX ? INT32_MAX : n < 0 ? 0 : int32_t(n); }

int ThrowDOM(ZIAContext* ctx, const XMLDOMDocSlot& slot, int32_t code) {
  return XMLLangThrow(ctx, "xml:sax", XMLDOMErrorStr(&slot.dom, code, nullptr));
}

// The node object at depth, validated, with its document re-pointed at the block's current address.
int GetNode(ZIAContext* ctx, int64_t depth, int64_t own, XMLDOMNodeRef* ref, XMLDOMDocSlot** outSlot) {
  int64_t tag = 0, bytes = 0;
  void* payload = nullptr;
  if (ZIA_GetBinaryData(ctx, depth, &tag, &bytes, &payload) != ZIA_OK ||
      tag != XMLLangTag(ctx, own, kXMLClassDOMNode) || bytes < int64_t(sizeof(XMLDOMNodeRef)))
    return ZIA_ERR_WRONG_ARG_TYPE;
  // Callers work on this copy, so later pushes and removals on the stack do not affect it.
  std::memcpy(ref, payload, sizeof *ref);
  // The range test comes first because the slot number indexes the array. If a document with
  // serial 3 was released and its slot reopened with serial 4, the old node still names the slot
  // but is refused.
  if (ref->slot < 0 || ref->slot >= kXMLDocSlots || !domDoc[ref->slot].inUse || domDoc[ref->slot].serial != ref->serial)
    return XMLLangThrow(ctx, "dom:invalid", "Invalid DOM node");
  XMLDOMDocSlot& slot = domDoc[ref->slot];
  // The slots are the process's: a document of another engine (a restored object, say) must not be reached.
  const int64_t units = int64_t(slot.dom.textLength) + slot.dom.parser.capacity + slot.dom.parser.attrStorageSize;
  // Handles count 8-byte words from the start of variable memory, and the block's size is rounded
  // up to words: 5 units are 10 bytes, which take 2 words.
  if (slot.handle < 0 || slot.handle + (2 * units + 7) / 8 > ctx->varSize)
    return XMLLangThrow(ctx, "dom:invalid", "Invalid DOM node");
  auto* text = static_cast<uint16_t*>(ZIA_VariableMemPtr(ctx, slot.handle));
  slot.dom.text = text;
  // The parser's buffer begins right behind the text, the layout BeginOpen sets up; the two must
  // change together.
  XMLSAXUpdateBufferAddress(&slot.dom.parser, text + slot.dom.textLength);
  *outSlot = &slot;
  return ZIA_OK;
}

int PushNode(ZIAContext* ctx, int64_t own, int64_t slot, const XMLDOMNode& node) {
  void* payload = nullptr;
  if (int code = ZIA_PushBinaryData(ctx, XMLLangTag(ctx, own, kXMLClassDOMNode), sizeof(XMLDOMNodeRef), &payload))
    return code;
  // The serial is taken from the slot as it stands, so a slot must have its number before the
  // first node is pushed.
  const XMLDOMNodeRef ref = {slot, domDoc[slot].serial, node, 0};
  std::memcpy(payload, &ref, sizeof ref);
  return ZIA_OK;
}

// Reserves about half of the free data stack as a scratch object on top; gives its payload and size.
int PushScratch(ZIAContext* ctx, int64_t* outBytes, void** outPayload) {
  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &area);
  // Only half is taken because the results are pushed above the scratch object while it still
  // exists. With 1000 bytes free this gives 500 - 64 = 436, rounded down to 432.
  int64_t bytes = (freeBytes / 2 - 64) & ~int64_t(7);
  // With little free space the formula can go negative; 64 bytes are then requested and the push
  // decides whether they fit.
  if (bytes < 64) bytes = 64;
  if (bytes > kMaxDocBytes) bytes = kMaxDocBytes;
  *outBytes = bytes;
  return ZIA_PushBinaryData(ctx, ZIA_TAG_NULL + 100, bytes, outPayload);
}

// A list of node objects filled by a query (empty when there is none); other query errors are thrown.
template <typename Query>
int PushNodeList(ZIAContext* ctx, int64_t own, int64_t slotIndex, Query query) {
  // Marks the stack height so that any failure can drop the scratch object and a partly built list
  // in one step.
  const int64_t base = ctx->descUsed;
  int64_t bytes = 0;
  void* scratch = nullptr;
  if (int code = PushScratch(ctx, &bytes, &scratch)) return code;
  auto* nodes = static_cast<XMLDOMNode*>(scratch);
  const int32_t capacity = Clamp32(bytes / int64_t(sizeof(XMLDOMNode)));
  int32_t count = 0;
  int32_t found = query(nodes, capacity, &count);
  if (found == kNotFound) found = count = 0;  // a document without a root element has no child
  int code = ZIA_OK;
  if (found != 0) {
    // The scratch object must be gone before the throw, since the error return skips the cleanup
    // at the end.
    XMLLangDropAbove(ctx, base);
    return ThrowDOM(ctx, domDoc[slotIndex], found);
  }
  // Tested before the loop, which would otherwise read nodes beyond the scratch area.
  if (count > capacity) code = ZIA_ERR_DATA_OVERFLOW;
  for (int32_t k = 0; !code && k < count; ++k) code = PushNode(ctx, own, slotIndex, nodes[k]);
  if (!code) code = ZIA_MakeList(ctx, count, false, nullptr, 0);
  // The list is now on top with the scratch object just below it; removing one object at depth 1
  // leaves only the list.
  if (!code) code = ZIA_RemoveObjects(ctx, 1, 1);
  if (code) XMLLangDropAbove(ctx, base);
  return code;
}

// A string filled by a query over all of the free data stack; any query error is thrown.
template <typename Query>
int PushQueryText(ZIAContext* ctx, const XMLDOMDocSlot& slot, Query query) {
  // The query writes straight into the string being built, so no scratch object or second copy is
  // needed.
  int64_t capacity = -1;
  ZIAUnit* units = nullptr;
  if (int code = ZIA_BeginPushWString(ctx, &capacity, &units)) return code;
  int32_t length = 0;
  const int32_t found = query(units, Clamp32(capacity), &length);
  if (found != 0 || length > capacity) {
    // The unfinished string must leave the stack before either error is reported.
    ZIA_RemoveObjects(ctx, 0, 1);
    return found != 0 ? ThrowDOM(ctx, slot, found) : ZIA_ERR_DATA_OVERFLOW;
  }
  return ZIA_EndPushWString(ctx, length);
}

// A node-valued field: the node object, or null when there is none.
int PushNodeOrNull(ZIAContext* ctx, int64_t own, int64_t slotIndex, int32_t found, const XMLDOMNode& node) {
  if (found == kNotFound) return ZIA_PushNull(ctx);
  if (found != 0) return ThrowDOM(ctx, domDoc[slotIndex], found);
  return PushNode(ctx, own, slotIndex, node);
}

int PushAttributes(ZIAContext* ctx, int64_t own, XMLDOMDocSlot& slot, const XMLDOMNode& node) {
  const int64_t tag = XMLLangTag(ctx, own, kXMLClassDOMAttributes);
  void* payload = nullptr;
  // Text nodes get a list holding just the terminating zero unit. That is a valid empty list:
  // GetAttributes requires at least two bytes, and loops over the list stop at once.
  if (node.kind == kDOMText) {
    if (int code = ZIA_PushBinaryData(ctx, tag, 2, &payload)) return code;
    static_cast<uint16_t*>(payload)[0] = 0;
    return ZIA_OK;
  }
  const int64_t base = ctx->descUsed;
  int64_t bytes = 0;
  void* scratch = nullptr;
  if (int code = PushScratch(ctx, &bytes, &scratch)) return code;
  const int32_t capacity = Clamp32(bytes / 2);
  int32_t length = 0;
  const int32_t found = XMLDOMGetAttributes(&slot.dom, &node, static_cast<uint16_t*>(scratch), capacity, &length);
  if (found != 0) {
    XMLLangDropAbove(ctx, base);
    return ThrowDOM(ctx, slot, found);
  }
  // The list is first collected in scratch because its length is not known beforehand, then copied
  // to an object of exactly that size.
  int code = length > capacity ? ZIA_ERR_DATA_OVERFLOW : ZIA_PushBinaryData(ctx, tag, 2 * int64_t(length), &payload);
  if (!code) {
    std::memcpy(payload, scratch, size_t(length) * 2);
    // Removes the scratch object from below the finished attributes object.
    code = ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (code) XMLLangDropAbove(ctx, base);
  return code;
}

int PushField(ZIAContext* ctx, int64_t own, int64_t slotIndex, const XMLDOMNode& node, Field field) {
  XMLDOMDocSlot& slot = domDoc[slotIndex];
  XMLDOMContext* dom = &slot.dom;
  for (const NodeRow& row : kNodeRows) {
    if (row.field != field) continue;
    XMLDOMNode out = {};
    // PushNodeOrNull takes out by reference, so it sees what the query wrote whichever argument is
    // evaluated first.
    return PushNodeOrNull(ctx, own, slotIndex, row.query(dom, &node, &out), out);
  }
  TextQuery text = nullptr;
  ListQuery list = nullptr;
  switch (field) {
    case kAttributes: return PushAttributes(ctx, own, slot, node);
    case kChildElementCount: {
      int32_t count = 0;
      // Unlike the node fields, a nonzero result is thrown here even when it is kNotFound.
      if (int32_t found = XMLDOMGetChildElementCount(dom, &node, &count)) return ThrowDOM(ctx, slot, found);
      return ZIA_PushReal(ctx, count);
    }
    case kDepth: return ZIA_PushReal(ctx, node.depth);
    case kLine: return ZIA_PushReal(ctx, node.line);
    // A document read from a file reports positions in its UTF-8 bytes, one made from a string in
    // 16-bit units. An é before the node adds 2 to the first and 1 to the second.
    case kOffset: return ZIA_PushReal(ctx, slot.origin == kFromFile ? node.utf8Offset : node.offset);
    case kChildNodes: list = XMLDOMGetChildNodes; break;
    case kChildren: list = XMLDOMGetChildren; break;
    case kNodeName: text = XMLDOMGetNodeName; break;
    case kNodeValue: text = XMLDOMGetNodeValue; break;
    case kTextContent: text = XMLDOMGetTextContent; break;
    case kXml: text = XMLDOMGetNodeXML; break;
    default: return ZIA_ERR_UNDEF_FIELD;
  }
  // Exactly one of list and text is set at this point, since the other cases have returned.
  if (list) {
    return PushNodeList(ctx, own, slotIndex, [&](XMLDOMNode* out, int32_t capacity, int32_t* count) {
      return list(dom, &node, out, capacity, count);
    });
  }
  return PushQueryText(ctx, slot, [&](uint16_t* out, int32_t capacity, int32_t* length) {
    return text(dom, &node, out, capacity, length);
  });
}

// The subscript structure's field as a string on top of the stack.
int PushSubscriptField(ZIAContext* ctx, int64_t depth, const char* name) {
  // A zero key means the engine does not know the name, so no structure can have such a field.
  const int64_t key = ZIA_FindKey(ctx, name, -1);
  if (!key || !ZIA_IsStruct(ctx, depth)) return ZIA_ERR_WRONG_VAR_TYPE;
  return ZIA_PushFieldFromStruct(ctx, depth, key);
}

// The subscript's type ("." "()" "{}"), or an empty text.
void SubscriptType(ZIAContext* ctx, int64_t depth, char type[4]) {
  // Starts out empty so that after any failure the callers' comparisons match no subscript type.
  // Four bytes hold the longest type, two characters, and its terminator.
  type[0] = 0;
  if (PushSubscriptField(ctx, depth, "type") != ZIA_OK) return;
  if (ZIA_GetString(ctx, 0, type, 4, nullptr) != ZIA_OK) type[0] = 0;
  ZIA_RemoveObjects(ctx, 0, 1);
}

// Both texts must end together: "line" matches neither "lin" nor "lines". The units need no
// terminator, because the length is tested before each access.
bool UnitsEqual(const ZIAUnit* units, int64_t length, const char* text) {
  int64_t k = 0;
  for (; k < length && text[k]; ++k) {
    if (units[k] != uint8_t(text[k])) return false;
  }
  return k == length && text[k] == 0;
}

// The longest construct of a text in its own units (a tag, a comment, a CDATA section, a processing
// instruction or a run of text between them): each half of the DOM parser's buffer must hold it. A larger
// buffer costs time, since the parser moves what it holds to the buffer head after each construct.
template <typename Unit>
int64_t LongestConstruct(const Unit* s, int64_t n) {
  // Example: "<a>hello</a>" splits into constructs of 3, 5 and 4 units, so the result is 5. The
  // bounds test lets a lead be looked for near the end of the text.
  auto startsWith = [s, n](int64_t at, const char* lead) {
    for (int64_t k = 0; lead[k]; ++k)
      if (at + k >= n || s[at + k] != Unit(uint8_t(lead[k]))) return false;
    return true;
  };
  auto find = [s, n](int64_t from, const char* close) {  // the index after the close mark, or n
    const int64_t m = int64_t(std::strlen(close));
    for (int64_t at = from; at + m <= n; ++at) {
      int64_t k = 0;
      while (k < m && s[at + k] == Unit(uint8_t(close[k]))) ++k;
      if (k == m) return at + m;
    }
    // Without a close mark the rest of the text counts as one construct, which errs towards a
    // larger buffer.
    return n;
  };
  int64_t longest = 0, runStart = 0, i = 0;
  while (i < n) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    // The text run since the last construct ends at this '<' and is measured before the construct
    // itself.
    if (i - runStart > longest) longest = i - runStart;
    int64_t end = n;
    if (startsWith(i, "<!--")) {
      // The search starts behind the opening mark, so the dashes of "<!-->" do not count as part
      // of the closing one.
      end = find(i + 4, "-->");
    } else if (startsWith(i, "<![CDATA[")) {
      end = find(i + 9, "]]>");
    } else if (startsWith(i, "<?")) {
      end = find(i + 2, "?>");
    } else {
      // Inside quotes a '>' does not end the tag: <a b=">"> counts as 9 units rather than 7. A
      // quote of the other kind inside is ordinary text.
      Unit quote = 0;
      for (end = i + 1; end < n; ++end) {
        if (quote) {
          if (s[end] == quote) quote = 0;
        } else if (s[end] == '"' || s[end] == '\'') {
          quote = s[end];
        } else if (s[end] == '>') {
          // Makes end exclusive, so that end - i is the full length including the '>'.
          ++end;
          break;
        }
      }
    }
    if (end - i > longest) longest = end - i;
    i = runStart = end;
  }
  // A run of text after the last construct meets no '<' and is measured only here.
  return n - runStart > longest ? n - runStart : longest;
}

// Opening: a free slot and a block holding nUnits of text and the parser's buffer, whose halves each hold
// the longest construct (at most longest units) and some more.
int BeginOpen(ZIAContext* ctx, int64_t nUnits, int64_t longest, int32_t* outSlot) {
  int32_t s = 0;
  while (s < kXMLDocSlots && domDoc[s].inUse) ++s;
  // The slot found is not marked used until FinishOpen, so an error before that leaves it free.
  if (s == kXMLDocSlots) return XMLLangThrow(ctx, "dom:tooManyDoc", "Too many opened XML documents");
  // For a file the longest construct was measured in bytes and can exceed the number of units in
  // the whole text.
  if (longest > nUnits) longest = nUnits;
  // For 12 units of text with a longest construct of 5, the buffer takes 2 * (5 + 2048) = 4106
  // units and the block 2 * (12 + 4106) = 8236 bytes.
  const int64_t bufferUnits = 2 * (longest + kDocSpareBytes);
  // The limit is in bytes and the sum in units, hence the half. It also makes the int32 casts
  // below exact.
  if (nUnits + bufferUnits > kMaxDocBytes / 2) return ZIA_ERR_OBJ_TOO_LARGE;
  int64_t size = 2 * (nUnits + bufferUnits), handle = -1;
  if (ZIA_AllocVariableMem(ctx, &size, &handle) != ZIA_OK) return ZIA_ERR_VAR_OVERFLOW;
  XMLDOMDocSlot& slot = domDoc[s];
  slot.handle = handle;
  auto* text = static_cast<uint16_t*>(ZIA_VariableMemPtr(ctx, handle));
  // The text comes first in the block and the buffer after it. GetNode recomputes both addresses
  // from textLength, so nothing may be put between them.
  XMLDOMInit(&slot.dom, text + nUnits, int32_t(bufferUnits));
  slot.dom.text = text;
  slot.dom.textLength = int32_t(nUnits);
  *outSlot = s;
  return ZIA_OK;
}

// The slot becomes used and its document node is pushed.
int FinishOpen(ZIAContext* ctx, int32_t s, uint8_t origin) {
  XMLDOMDocSlot& slot = domDoc[s];
  // Must come before PushNode, which copies the serial into the node object.
  slot.serial = ++domDocSerialNumber;
  slot.origin = origin;
  slot.inUse = 1;
  XMLDOMNode document = {};
  XMLDOMGetDocument(&slot.dom, &document);
  if (int code = PushNode(ctx, kXMLClassDOMNode, s, document)) {
    // With no node object on the stack nothing could ever release this document, so its block and
    // slot are given back at once.
    ZIA_FreeVariableMem(ctx, slot.handle);
    slot.inUse = 0;
    return code;
  }
  return ZIA_OK;
}

// Uses the same decoder as the loop that later fills the block, so the count and the units written
// agree. A four-byte sequence gives two units, a three-byte one gives one.
int64_t CountUTF8Units(const uint8_t* bytes, int64_t nBytes) {
  int64_t units = 0;
  int32_t position = 0;
  uint16_t out[2];
  while (position < nBytes) units += XMLSAXDecodeUTF8(bytes, int32_t(nBytes), &position, out);
  return units;
}

// Gives the attribute list of a DOMAttributes object at depth.
int GetAttributes(ZIAContext* ctx, int64_t depth, const uint16_t** list) {
  // The list is not copied: the pointer leads into the stack object and holds only while that
  // object stays in place.
  int64_t tag = 0, bytes = 0;
  void* payload = nullptr;
  if (ZIA_GetBinaryData(ctx, depth, &tag, &bytes, &payload) != ZIA_OK ||
      tag != XMLLangTag(ctx, kXMLClassDOMAttributes, kXMLClassDOMAttributes) || bytes < 2)
    return ZIA_ERR_WRONG_ARG_TYPE;
  *list = static_cast<const uint16_t*>(payload);
  return ZIA_OK;
}

// {name, value} of one attribute.
int PushAttributeStruct(ZIAContext* ctx, const uint16_t* name) {
  // A list stores name, zero, value, zero for each attribute and one more zero at the end. For the
  // name "id" the value therefore starts 3 units further on.
  const uint16_t* value = name + XMLSAXAttrLength(name) + 1;
  int64_t nameKey = 0, valueKey = 0;
  // Both keys are obtained before anything is pushed, so these early returns need no cleanup.
  if (int code = ZIA_AddKey(ctx, "name", 4, ZIA_NAME_MAX, &nameKey)) return code;
  if (int code = ZIA_AddKey(ctx, "value", 5, ZIA_NAME_MAX, &valueKey)) return code;
  const int64_t base = ctx->descUsed;
  int code = ZIA_PushEmptyStruct(ctx);
  if (!code) code = XMLLangPushUnits(ctx, name, -1);
  if (!code) code = ZIA_AddField(ctx, nameKey);
  if (!code) code = XMLLangPushUnits(ctx, value, -1);
  if (!code) code = ZIA_AddField(ctx, valueKey);
  if (code) XMLLangDropAbove(ctx, base);
  return code;
}

int WriteLine(ZIAContext* ctx, const char* text) {
  if (int code = ZIA_Write(ctx, 1, text, -1)) return code;
  return ZIA_WriteEol(ctx, 1);
}

}  // namespace

// The index is not checked; callers must stay within 0 to kXMLDocSlots - 1.
XMLDOMDocSlot* XMLLangDocSlot(int64_t index) { return &domDoc[index]; }

int32_t XMLLangOpenDocumentCount() {
  int32_t n = 0;
  // Relies on inUse being exactly 0 or 1.
  for (const XMLDOMDocSlot& slot : domDoc) n += slot.inUse;
  return n;
}

int XF_dom_xmlreadstring(ZIAContext* ctx, int64_t, int64_t, void*) {
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, 0, &units, &length)) return code;
  int32_t s = 0;
  // The construct scan runs before the allocation, while units still points at the string.
  if (int code = BeginOpen(ctx, length, LongestConstruct(units, length), &s)) return code;
  // The string is fetched again because the allocation may have moved it. An empty string copies
  // nothing.
  if (ZIA_GetWString(ctx, 0, &units, &length) == ZIA_OK && length > 0)
    std::memcpy(ZIA_VariableMemPtr(ctx, domDoc[s].handle), units, size_t(length) * 2);
  if (int code = FinishOpen(ctx, s, kFromString)) return code;
  // The new node is on top, so the argument is now at depth 1.
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_dom_xmlread(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t fd = 0;
  if (int code = XMLLangGetDescriptor(ctx, 0, &fd)) return code;
  const uint8_t* bytes = nullptr;
  int64_t nBytes = 0;
  if (int code = XMLLangReadAll(ctx, fd, &bytes, &nBytes)) return code;
  // The input is decoded twice, first to size the block and then to fill it, so no oversized block
  // is needed.
  const int64_t nUnits = CountUTF8Units(bytes, nBytes);
  int32_t s = 0;
  // Bytes bound units from above.
  if (int code = BeginOpen(ctx, nUnits, LongestConstruct(bytes, nBytes), &s)) {
    // After a memory error the engine repeats the call, and the read must stay pending because the
    // descriptor cannot supply its bytes again. Other errors end it here.
    if (!ZIAIsMemoryError(code)) XMLLangEndRead(ctx);
    return code;
  }
  // The read block is found again by its handle after the allocation.
  XMLLangReadAll(ctx, fd, &bytes, &nBytes);
  auto* text = static_cast<uint16_t*>(ZIA_VariableMemPtr(ctx, domDoc[s].handle));
  int32_t position = 0;
  int64_t made = 0;
  while (position < nBytes) made += XMLSAXDecodeUTF8(bytes, int32_t(nBytes), &position, text + made);
  XMLLangEndRead(ctx);
  if (int code = FinishOpen(ctx, s, kFromFile)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_dom_xmlrelease(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  if (int code = GetNode(ctx, 0, kXMLClassDOMNode, &ref, &slot)) return code;
  // Only the document node releases the document; for an element or text node the object is merely
  // taken off the stack. Afterwards the remaining nodes of that document fail in GetNode.
  if (ref.node.kind == kDOMDocument) {
    ZIA_FreeVariableMem(ctx, slot->handle);
    slot->inUse = 0;
  }
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int XF_dom_disp(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  if (int code = GetNode(ctx, 0, kXMLClassDOMNode, &ref, &slot)) return code;
  const char* text = ref.node.kind == kDOMDocument ? "DOM document"
                     : ref.node.kind == kDOMElement ? "DOM element node"
                                                    : "DOM text node";
  if (int code = WriteLine(ctx, text)) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int XF_dom_fieldnames(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  if (int code = GetNode(ctx, 0, kXMLClassDOMNode, &ref, &slot)) return code;
  // Only the document lists documentElement, the last name in the table.
  const int count = ref.node.kind == kDOMDocument ? kFieldCount : kFieldCount - 1;
  const int64_t base = ctx->descUsed;
  int code = ZIA_OK;
  // The names pile up on the stack in table order and MakeList joins them; a failed push ends the
  // loop, and those already pushed are dropped.
  for (int k = 0; !code && k < count; ++k)
    code = ZIA_PushString(ctx, int64_t(std::strlen(kFieldNames[k])), kFieldNames[k]);
  if (!code) code = ZIA_MakeList(ctx, count, false, nullptr, 0);
  if (code) {
    XMLLangDropAbove(ctx, base);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_dom_subsref(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  // The stack holds the node at depth 1 and the subscript structure on top.
  if (int code = GetNode(ctx, 1, kXMLClassDOMNode, &ref, &slot)) return code;
  char type[4];
  SubscriptType(ctx, 0, type);
  if (std::strcmp(type, ".") != 0) return ZIA_ERR_WRONG_VAR_TYPE;
  if (int code = PushSubscriptField(ctx, 0, "subs")) return code == ZIA_ERR_WRONG_VAR_TYPE ? code : ZIA_ERR_UNDEF_FIELD;
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  // kFieldCount stands for "not found", which also covers a subscript that is not a string.
  int field = kFieldCount;
  if (ZIA_IsCharArray(ctx, 0) && ZIA_GetWString(ctx, 0, &units, &length) == ZIA_OK) {
    for (int k = 0; k < kFieldCount && field == kFieldCount; ++k) {
      // The names are searched in full for any kind of node, so documentElement is accepted here
      // even where fieldnames does not list it.
      if (UnitsEqual(units, length, kFieldNames[k])) field = k;
    }
  }
  // Takes the name off again, so the result lands directly above the two arguments and the last
  // line removes exactly those.
  ZIA_RemoveObjects(ctx, 0, 1);
  if (field == kFieldCount) return ZIA_ERR_UNDEF_FIELD;
  if (int code = PushField(ctx, kXMLClassDOMNode, ref.slot, ref.node, Field(field))) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_dom_getElementById(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  if (int code = GetNode(ctx, 1, kXMLClassDOMNode, &ref, &slot)) return code;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAUnit* id = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, 0, &id, &length)) return code;
  XMLDOMNode out = {};
  const int32_t found = XMLDOMGetElementById(&slot->dom, &ref.node, id, Clamp32(length), &out);
  // An id that is not found gives null rather than an error, so scripts can test the result.
  if (int code = PushNodeOrNull(ctx, kXMLClassDOMNode, ref.slot, found, out)) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_dom_getElementsByTagName(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLDOMNodeRef ref;
  XMLDOMDocSlot* slot = nullptr;
  if (int code = GetNode(ctx, 1, kXMLClassDOMNode, &ref, &slot)) return code;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIAUnit* name = nullptr;
  int64_t length = 0;
  if (int code = ZIA_GetWString(ctx, 0, &name, &length)) return code;
  // The name lies in the data stack below the scratch object, which leaves it in place.
  const int code =
      PushNodeList(ctx, kXMLClassDOMNode, ref.slot, [&](XMLDOMNode* out, int32_t capacity, int32_t* count) {
        return XMLDOMGetElementsByTagName(&slot->dom, &ref.node, name, Clamp32(length), out, capacity, count);
      });
  if (code) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_domattr_disp(ZIAContext* ctx, int64_t, int64_t, void*) {
  const uint16_t* list = nullptr;
  if (int code = GetAttributes(ctx, 0, &list)) return code;
  const int32_t n = XMLSAXGetAttrCount(list);
  char text[64];
  // 0 and 1 both take the singular: "(0 item)", "(1 item)", "(2 items)".
  std::snprintf(text, sizeof text, "DOM attributes (%d %s)", n, n < 2 ? "item" : "items");
  if (int code = WriteLine(ctx, text)) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int XF_domattr_length(ZIAContext* ctx, int64_t, int64_t, void*) {
  const uint16_t* list = nullptr;
  if (int code = GetAttributes(ctx, 0, &list)) return code;
  if (int code = ZIA_PushReal(ctx, XMLSAXGetAttrCount(list))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_domattr_fieldnames(ZIAContext* ctx, int64_t, int64_t, void*) {
  const uint16_t* list = nullptr;
  if (int code = GetAttributes(ctx, 0, &list)) return code;
  // The list lies below everything pushed here, which leaves it in place.
  const int64_t base = ctx->descUsed;
  int64_t count = 0;
  int code = ZIA_OK;
  // Stops at the zero unit that ends the list; an empty list gives an empty result without
  // entering the loop.
  for (; !code && *list; ++count) {
    code = XMLLangPushUnits(ctx, list, -1);
    // Each attribute is two strings, so one skip passes the name just pushed and the other its
    // value.
    XMLSAXSkipAttr(&list);
    XMLSAXSkipAttr(&list);
  }
  if (!code) code = ZIA_MakeList(ctx, count, false, nullptr, 0);
  if (code) {
    XMLLangDropAbove(ctx, base);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_domattr_subsref(ZIAContext* ctx, int64_t, int64_t, void*) {
  const uint16_t* list = nullptr;
  if (int code = GetAttributes(ctx, 1, &list)) return code;
  char type[4];
  SubscriptType(ctx, 0, type);
  const bool field = std::strcmp(type, ".") == 0;
  // Both "()" and "{}" select by position and behave alike; "." selects by name.
  if (!field && std::strcmp(type, "()") != 0 && std::strcmp(type, "{}") != 0) return ZIA_ERR_WRONG_VAR_TYPE;
  if (int code = PushSubscriptField(ctx, 0, "subs")) return code;
  if (field) {
    ZIAUnit* name = nullptr;
    int64_t length = 0;
    const uint16_t* value = nullptr;
    // With the name pushed, the attributes object is at depth 2, and the list pointer is fetched
    // again from there.
    if (ZIA_IsCharArray(ctx, 0) && ZIA_GetWString(ctx, 0, &name, &length) == ZIA_OK &&
        GetAttributes(ctx, 2, &list) == ZIA_OK)
      value = XMLSAXGetAttrW(list, name, Clamp32(length), true);
    // Only the name goes; value points into the attributes object further down, which stays until
    // the result has been pushed.
    ZIA_RemoveObjects(ctx, 0, 1);
    if (!value) return ZIA_ERR_UNDEF_FIELD;
    if (int code = XMLLangPushUnits(ctx, value, -1)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  // [attributes, subscript, index list]: exactly one index, a number.
  int64_t index = 0;
  int code = ZIA_IsListOrCellArray(ctx, 0) ? ZIA_OK : ZIA_ERR_BAD_INDEX_TYPE;
  // Probes for a second element: if there is one, more than one index was given, and the element
  // just pushed must be removed again.
  if (!code && ZIA_PushElFromList(ctx, 0, 2) == ZIA_OK) {
    ZIA_RemoveObjects(ctx, 0, 1);
    code = ZIA_ERR_BAD_INDEX_TYPE;
  }
  // Fails for an empty index list, which is reported as a bad index too.
  if (!code && ZIA_PushElFromList(ctx, 0, 1) != ZIA_OK) code = ZIA_ERR_BAD_INDEX_TYPE;
  if (!code) {
    code = ZIA_GetInt(ctx, 0, false, &index);
    // A number that is not an integer gets its own index error; other failures become a bad index
    // type.
    if (code) code = code == ZIA_ERR_NON_INT_ARG ? ZIA_ERR_NON_INT_INDEX : ZIA_ERR_BAD_INDEX_TYPE;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  // Success and failure both pass here, so the index list is removed exactly once.
  ZIA_RemoveObjects(ctx, 0, 1);
  if (code) return code;
  const int64_t n = XMLSAXGetAttrCount(list);
  // An index below 1 selects the first attribute. With no attributes k is still 1, which exceeds n
  // and gives the range error.
  const int64_t k = index < 1 ? 1 : index;
  if (k > n) return ZIA_ERR_INDEX_RANGE;
  // Steps over the k - 1 attributes before the wanted one: index 3 runs the loop twice and skips
  // four strings.
  for (int64_t j = 1; j < k; ++j) {
    XMLSAXSkipAttr(&list);
    XMLSAXSkipAttr(&list);
  }
  if ((code = PushAttributeStruct(ctx, list))) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}
