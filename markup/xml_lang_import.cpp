// xmlimport: the parser's callbacks build the result on the engine's stack, one open structure and its children
// list per open element, above the top-level list.
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "markup/xml_lang_internal.h"

namespace {

// Turns an XML document read from a descriptor into nested lists, in which text is a string and an
// element is a structure. XF_xmlimport checks its arguments, reads the whole input and runs
// XMLSAXParse, which calls OnStartElement, OnEndElement and OnCharacters. These share one
// Importer, whose callbackError carries an engine error past the parser, which knows only that it
// was stopped. The stack order is the contract: a callback finds the list to extend on top and,
// when it succeeds, leaves such a list on top.
enum ImportKey { kTag, kAttr, kName, kValue, kChildren, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"tag", "attr", "name", "value", "children"};

struct Importer {
  ZIAContext* ctx;
  int64_t keys[kKeyCount];
  uint8_t ignoreText;
  const ZIAUnit* attrList;  // comma-separated names to keep, or null for all
  int64_t attrListLength;
  int64_t open;            // elements open on the stack
  int callbackError;
};

// Whether the comma-separated list holds the name exactly.
bool Listed(const Importer& im, const uint16_t* name) {
  const int64_t nameLength = XMLSAXAttrLength(name);
  int64_t start = 0;
  // With "id,href" (7 units) and the name "href", the first item is [0, 2) and too short; start
  // becomes 3, and the item [3, 7) matches. Spaces are not skipped, so they count as part of an
  // item.
  while (start <= im.attrListLength) {
    int64_t end = start;
    while (end < im.attrListLength && im.attrList[end] != ',') ++end;
    if (end - start == nameLength && std::memcmp(im.attrList + start, name, size_t(nameLength) * 2) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool Fail(Importer* im, int code) {
  im->callbackError = code;
  return false;
}

int PushNamed(ZIAContext* ctx, int64_t key, const uint16_t* units, int64_t length) {
  if (int code = XMLLangPushUnits(ctx, units, length)) return code;
  return ZIA_AddField(ctx, key);
}

// [.., list] -> [.., list, {tag, attr}, children]
bool OnStartElement(const uint16_t* name, int32_t nameLength, const uint16_t* attrs, uint8_t, void* client) {
  auto* im = static_cast<Importer*>(client);
  ZIAContext* ctx = im->ctx;
  int code = ZIA_PushEmptyStruct(ctx);
  if (!code) code = PushNamed(ctx, im->keys[kTag], name, nameLength);
  if (!code) code = ZIA_PushEmptyList(ctx);
  // The list is name, 0, value, 0 and so on, ended by an empty name. Attribute names keep their
  // prefix but the tag has lost its own: an element a:b with an attribute c:d gives the tag "b"
  // and the name "c:d", which is also what AttrList has to hold.
  for (const uint16_t* a = attrs; !code && a && *a;) {
    const uint16_t* value = a;
    XMLSAXSkipAttr(&value);
    if (!im->attrList || Listed(*im, a)) {
      code = ZIA_PushEmptyStruct(ctx);
      if (!code) code = PushNamed(ctx, im->keys[kName], a, -1);
      if (!code) code = PushNamed(ctx, im->keys[kValue], value, -1);
      if (!code) code = ZIA_AppendListItem(ctx);
    }
    a = value;
    XMLSAXSkipAttr(&a);
  }
  if (!code) code = ZIA_ListToStructArray(ctx);
  if (!code) code = ZIA_AddField(ctx, im->keys[kAttr]);
  if (!code) code = ZIA_PushEmptyList(ctx);
  if (code) return Fail(im, code);
  // Counted only once the children list is on the stack. After a failure the half-built element
  // stays there until XF_xmlimport drops it.
  ++im->open;
  return true;
}

// [.., list, s, children] -> [.., list with s]
bool OnEndElement(const uint16_t*, int32_t, uint8_t, void* client) {
  auto* im = static_cast<Importer*>(client);
  if (im->open == 0) return true;  // an end tag without its start: nothing to close
  // The tag's name is not compared, so an end tag closes the innermost open element. A
  // self-closing tag arrives as a start and an end, which gives it an empty children list.
  int code = ZIA_AddField(im->ctx, im->keys[kChildren]);
  if (!code) code = ZIA_AppendListItem(im->ctx);
  if (code) return Fail(im, code);
  --im->open;
  return true;
}

bool OnCharacters(const uint16_t* text, int32_t nUnits, void* client) {
  auto* im = static_cast<Importer*>(client);
  if (im->ignoreText) return true;
  // References and CDATA sections are already decoded into the run, but a comment inside text
  // splits it into two strings.
  int code = XMLLangPushUnits(im->ctx, text, nUnits);
  if (!code) code = ZIA_AppendListItem(im->ctx);
  return code ? Fail(im, code) : true;
}

}  // namespace

int XF_xmlimport(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  Importer im = {};
  im.ctx = ctx;
  int64_t known = 0;
  int64_t key = ZIA_FindKey(ctx, "IgnoreText", -1);
  int64_t depth = key ? ZIA_FindNamedArgument(ctx, nIn, key) : -1;
  if (depth >= 0) {
    if (int code = ZIA_GetBoolean(ctx, depth, &im.ignoreText)) return code;
    ++known;
  }
  key = ZIA_FindKey(ctx, "AttrList", -1);
  depth = key ? ZIA_FindNamedArgument(ctx, nIn, key) : -1;
  if (depth >= 0) {
    if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
    ZIAUnit* units = nullptr;
    if (int code = ZIA_GetWString(ctx, depth, &units, &im.attrListLength)) return code;
    im.attrList = units;
    ++known;
  }
  const int64_t named = ZIA_CountNamedArguments(ctx, nIn);
  if (named > known) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  // A named argument takes two places, its name and its value: 3 inputs with 1 named leave 3 - 2 =
  // 1 positional, the descriptor.
  if (nIn - 2 * named > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn - 2 * named < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  int64_t fd = 0;
  if (int code = XMLLangGetDescriptor(ctx, nIn - 1, &fd)) return code;
  for (int k = 0; k < kKeyCount; ++k) {
    if (int code = ZIA_AddKey(ctx, kKeyNames[k], -1, ZIA_NAME_MAX, &im.keys[k])) return code;
  }
  const uint8_t* bytes = nullptr;
  int64_t nBytes = 0;
  // An empty input is an empty document.
  if (int code = XMLLangReadAll(ctx, fd, &bytes, &nBytes); code != ZIA_OK && code != ZIA_ERR_EOF) return code;

  // The parser's buffer: half of the free data stack; the result grows in the other half.
  const int64_t base = ctx->descUsed;
  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &area);
  // Rounded down to a multiple of 8: 1001 free bytes give 500 - 64 = 436, then 432. Below 640 free
  // bytes the result is under 256 and the call fails with an overflow.
  int64_t bufferBytes = (freeBytes / 2 - 64) & ~int64_t(7);
  if (bufferBytes > 0x7FFFFFF0) bufferBytes = 0x7FFFFFF0;
  if (bufferBytes < 256) return ZIA_ERR_DATA_OVERFLOW;
  void* buffer = nullptr;
  if (int code = ZIA_PushBinaryData(ctx, ZIA_TAG_NULL + 100, bufferBytes, &buffer)) return code;
  if (int code = ZIA_PushEmptyList(ctx)) {
    XMLLangDropAbove(ctx, base);
    return code;
  }
  XMLSAXUTF8Source source = {bytes, int32_t(nBytes), 0};
  XMLSAXParser parser;
  XMLSAXInit(&parser);
  XMLSAXTrimWhiteSpace(&parser, true);
  XMLSAXSetHTMLMode(&parser, false);
  XMLSAXSetReadCB(&parser, XMLSAXReadFromUTF8);
  XMLSAXSetReadClient(&parser, &source);
  // XMLSAXSetBuffer halves the units again, one half for text and one for a tag's attributes: 256
  // bytes are 128 units, 64 for each.
  XMLSAXSetBuffer(&parser, static_cast<uint16_t*>(buffer), int32_t(bufferBytes / 2));
  XMLSAXSetStartElementCB(&parser, OnStartElement);
  XMLSAXSetEndElementCB(&parser, OnEndElement);
  XMLSAXSetCharacatersCB(&parser, OnCharacters);
  XMLSAXSetParserClient(&parser, &im);
  int32_t code = XMLSAXParse(&parser, nullptr);
  // Elements left open at the end are closed as they stand.
  while (code == 0 && im.open > 0 && OnEndElement(nullptr, 0, 0, &im)) {
  }
  // An error while closing the remaining elements leaves the parser's code at 0; -1 sends it down
  // the failure path below.
  if (code == 0 && im.callbackError) code = -1;
  if (code != 0) {
    XMLLangDropAbove(ctx, base);
    if (im.callbackError) {
      // After a memory error the input read so far is kept, since the repeated call needs it
      // again; other errors end the read.
      if (!ZIAIsMemoryError(im.callbackError)) XMLLangEndRead(ctx);
      return im.callbackError;
    }
    XMLLangEndRead(ctx);
    return XMLLangThrowParser(ctx, &parser, code);
  }
  XMLLangEndRead(ctx);
  // First the parser's buffer goes from under the result, then the arguments.
  if (int c = ZIA_RemoveObjects(ctx, 1, 1)) return c;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}
