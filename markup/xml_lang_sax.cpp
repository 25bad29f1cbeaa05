// Pull parser objects: each parser lives in a variable-memory block (state, input buffer, parser buffer) named
// by a slot with a serial number; saxnext runs the parser until one callback has pushed an event structure.
// A parser reads its descriptor on each call, so sandboxed code may use only a parser sandboxed code made,
// over a descriptor it may still use; others it may display, nothing more.
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "markup/xml_lang_internal.h"

namespace {

// Gives programs a pull interface over a callback parser: a call of saxnext returns one event
// structure. XF_saxnew allocates the block, fills a slot and returns a small reference to it; the
// other built-ins resolve that reference through GetParser, which calls Attach before the block is
// used. During saxnext the parser's callbacks push the event on the engine's stack and report
// through Settle, which sets eventReady or callbackError for the loop to read. The slot table is
// shared by the whole process, and a parser keeps its slot until it is released or all slots are
// reset.
enum EventKey { kEvent, kTag, kAttr, kText, kName, kValue, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"event", "tag", "attr", "text", "name", "value"};

constexpr int32_t kInputBytes = 256;
constexpr int64_t kStateBytes = 1024;             // the parser's buffer starts here
// XMLSAXSetBuffer splits the units evenly: 65,536 for text, which a run of character data must fit
// in, and 65,536 for the attribute list of one tag.
constexpr int64_t kBlockBytes = kStateBytes + (int64_t(1) << 18);  // 128 Ki units of parser buffer

// The block's head.
struct XMLSAXObject {
  XMLSAXParser parser;
  ZIAContext* ctx;  // refreshed at each call
  int64_t fd;
  uint8_t eventReady;
  uint8_t sandboxed;  // made by code in a sandboxed frame
  uint8_t pad[2];
  // The parser can only say that a callback stopped it, so the engine's own code is kept here for
  // saxnext.
  int32_t callbackError;  // an engine error of a callback
  int64_t keys[kKeyCount];
  XMLLangFileReader reader;
  uint8_t input[kInputBytes];
};
static_assert(offsetof(XMLSAXObject, ctx) == 152 && offsetof(XMLSAXObject, eventReady) == 168);
static_assert(offsetof(XMLSAXObject, keys) == 176 && offsetof(XMLSAXObject, reader) == 224);
// The head ends at 264 + 256 = 520 bytes, within the 1024 reserved before the parser's buffer. A
// larger kInputBytes must still fit there.
static_assert(offsetof(XMLSAXObject, input) == 264 && sizeof(XMLSAXObject) <= kStateBytes);

// The value a program holds names a slot and a serial, so copies of it share one parser and its
// position.
struct SAXSlot {
  uint8_t inUse;
  int64_t serial;
  int64_t handle;
};
SAXSlot saxSlots[kXMLSAXSlots];
int64_t saxSerialNumber = 0;

// Re-points the block's pointers at its current address.
XMLSAXObject* Attach(ZIAContext* ctx, const SAXSlot& slot) {
  // The block's address is looked up anew at each call, so pointers into it from an earlier call
  // may not be relied on. XMLSAXUpdateBufferAddress moves only the addresses and keeps the text
  // already buffered, which XMLSAXSetBuffer would discard.
  auto* block = static_cast<uint8_t*>(ZIA_VariableMemPtr(ctx, slot.handle));
  auto* sax = reinterpret_cast<XMLSAXObject*>(block);
  sax->ctx = ctx;
  sax->reader.ctx = ctx;
  sax->reader.bytes = sax->input;
  XMLSAXSetReadClient(&sax->parser, &sax->reader);
  XMLSAXSetParserClient(&sax->parser, sax);
  XMLSAXUpdateBufferAddress(&sax->parser, reinterpret_cast<uint16_t*>(block + kStateBytes));
  return sax;
}

bool InSandbox(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 && ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX] != 0;
}

// kDisplay leaves out the sandbox check; kRead is the default and also covers release.
enum class Use { kDisplay, kRead };

// The parser object at depth 0; 403 when sandboxed code would read or release a parser it may not use.
int GetParser(ZIAContext* ctx, XMLSAXObject** out, SAXSlot** outSlot = nullptr, Use use = Use::kRead) {
  int64_t tag = 0, bytes = 0;
  void* payload = nullptr;
  if (ZIA_GetBinaryData(ctx, 0, &tag, &bytes, &payload) != ZIA_OK || tag != ctx->currentExtTag ||
      bytes < int64_t(sizeof(XMLSAXObjectRef)))
    return ZIA_ERR_WRONG_ARG_TYPE;
  XMLSAXObjectRef ref;
  std::memcpy(&ref, payload, sizeof ref);
  // The serial tells apart parsers that used the same slot: if slot 0 held serial 5, was released
  // and now holds serial 6, a reference with 5 is refused.
  if (ref.slot < 0 || ref.slot >= kXMLSAXSlots || !saxSlots[ref.slot].inUse || saxSlots[ref.slot].serial != ref.serial)
    return XMLLangThrow(ctx, "sax:invalid", "Invalid SAX parser");
  // The slots are the process's: a parser of another engine must not be reached.
  if (saxSlots[ref.slot].handle < 0 || saxSlots[ref.slot].handle + kBlockBytes / 8 > ctx->varSize)
    return XMLLangThrow(ctx, "sax:invalid", "Invalid SAX parser");
  *out = Attach(ctx, saxSlots[ref.slot]);
  // This comes after Attach because the flag and the descriptor are stored in the block. The right
  // to the descriptor is asked for at each use, not just when the parser is made.
  if (use == Use::kRead && InSandbox(ctx) && (!(*out)->sandboxed || !ZIASandboxMayUseFd(ctx, (*out)->fd)))
    return ZIA_ERR_SANDBOX;
  if (outSlot) *outSlot = &saxSlots[ref.slot];
  return ZIA_OK;
}

// [.., s, text] -> [.., s with the field]
int AddText(ZIAContext* ctx, int64_t key, const uint16_t* units, int64_t length) {
  if (int code = XMLLangPushUnits(ctx, units, length)) return code;
  return ZIA_AddField(ctx, key);
}

int AddAscii(ZIAContext* ctx, int64_t key, const char* text) {
  if (int code = ZIA_PushString(ctx, int64_t(std::strlen(text)), text)) return code;
  return ZIA_AddField(ctx, key);
}

// Pushes {event: name}; the event becomes ready.
int BeginEvent(XMLSAXObject* sax, const char* name) {
  if (int code = ZIA_PushEmptyStruct(sax->ctx)) return code;
  return AddAscii(sax->ctx, sax->keys[kEvent], name);
}

// Records the outcome of a callback: true to go on.
bool Settle(XMLSAXObject* sax, int64_t base, int code) {
  // Dropping to base removes a half-built event, so the stack is as it was before the callback.
  // Returning false makes the parser stop without consuming the construct.
  if (code) {
    XMLLangDropAbove(sax->ctx, base);
    sax->callbackError = code;
    return false;
  }
  // Set only when the whole structure is on the stack, not by BeginEvent.
  sax->eventReady = 1;
  return true;
}

bool OnDocument(XMLSAXObject* sax, const char* name) {
  const int64_t base = sax->ctx->descUsed;
  // The first saxnext gives docBegin before anything is read. After docEnd the parser is finished,
  // and a further call throws its end-of-document error.
  return Settle(sax, base, BeginEvent(sax, name));
}
bool OnStartDocument(void* client) { return OnDocument(static_cast<XMLSAXObject*>(client), "docBegin"); }
bool OnEndDocument(void* client) { return OnDocument(static_cast<XMLSAXObject*>(client), "docEnd"); }

bool OnStartElement(const uint16_t* name, int32_t nameLength, const uint16_t* attrs, uint8_t selfClosing,
                    void* client) {
  auto* sax = static_cast<XMLSAXObject*>(client);
  ZIAContext* ctx = sax->ctx;
  const int64_t base = ctx->descUsed;
  int code = BeginEvent(sax, selfClosing ? "elEmpty" : "elBegin");
  if (!code) code = AddText(ctx, sax->keys[kTag], name, nameLength);
  if (!code) code = ZIA_PushEmptyList(ctx);
  // Names and values alternate, each ended by a 0, and an empty name ends the list. Without
  // attributes the loop does not run, and attr is made from an empty list.
  for (const uint16_t* a = attrs; !code && a && *a;) {
    const uint16_t* value = a;
    XMLSAXSkipAttr(&value);
    code = ZIA_PushEmptyStruct(ctx);
    if (!code) code = AddText(ctx, sax->keys[kName], a, -1);
    if (!code) code = AddText(ctx, sax->keys[kValue], value, -1);
    if (!code) code = ZIA_AppendListItem(ctx);
    a = value;
    XMLSAXSkipAttr(&a);
  }
  if (!code) code = ZIA_ListToStructArray(ctx);
  if (!code) code = ZIA_AddField(ctx, sax->keys[kAttr]);
  return Settle(sax, base, code);
}

bool OnEndElement(const uint16_t* name, int32_t nameLength, uint8_t, void* client) {
  auto* sax = static_cast<XMLSAXObject*>(client);
  if (sax->eventReady) return true;  // the end of a self-closing tag: its elEmpty is the event
  const int64_t base = sax->ctx->descUsed;
  int code = BeginEvent(sax, "elEnd");
  if (!code) code = AddText(sax->ctx, sax->keys[kTag], name, nameLength);
  return Settle(sax, base, code);
}

bool OnCharacters(const uint16_t* text, int32_t nUnits, void* client) {
  auto* sax = static_cast<XMLSAXObject*>(client);
  const int64_t base = sax->ctx->descUsed;
  int code = BeginEvent(sax, "text");
  if (!code) code = AddText(sax->ctx, sax->keys[kText], text, nUnits);
  return Settle(sax, base, code);
}

}  // namespace

void XMLLangResetParsers() {
  // Only the slots are given up; the blocks are not touched. The serial number is not set back, so
  // a reference from before the reset cannot match a parser made after it.
  for (SAXSlot& slot : saxSlots) slot.inUse = 0;
}

int32_t XMLLangOpenParserCount() {
  int32_t n = 0;
  for (const SAXSlot& slot : saxSlots) n += slot.inUse;
  return n;
}

int XF_saxnew(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  uint8_t flags[2] = {0, 0};
  const char* const kOptions[2] = {"Trim", "HTML"};
  int64_t known = 0;
  for (int k = 0; k < 2; ++k) {
    const int64_t key = ZIA_FindKey(ctx, kOptions[k], -1);
    const int64_t depth = key ? ZIA_FindNamedArgument(ctx, nIn, key) : -1;
    if (depth < 0) continue;
    if (int code = ZIA_GetBoolean(ctx, depth, &flags[k])) return code;
    ++known;
  }
  const int64_t named = ZIA_CountNamedArguments(ctx, nIn);
  if (named > known) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  // Each option takes two places, name and value: 5 inputs with both options leave 5 - 4 = 1, the
  // descriptor.
  const int64_t positional = nIn - 2 * named;
  if (positional < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (positional > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  // The descriptor is the deepest argument.
  int64_t fd = 0;
  if (int code = XMLLangGetDescriptor(ctx, nIn - 1, &fd)) return code;
  int64_t keys[kKeyCount];
  // Done before a slot or block is taken, so a failure here leaves nothing to undo.
  for (int k = 0; k < kKeyCount; ++k) {
    if (int code = ZIA_AddKey(ctx, kKeyNames[k], -1, ZIA_NAME_MAX, &keys[k])) return code;
  }
  int32_t s = 0;
  while (s < kXMLSAXSlots && saxSlots[s].inUse) ++s;
  if (s == kXMLSAXSlots) return XMLLangThrow(ctx, "sax:tooMany", "Too many SAX parsers");
  int64_t size = kBlockBytes, handle = -1;
  if (ZIA_AllocVariableMem(ctx, &size, &handle) != ZIA_OK) return ZIA_ERR_VAR_OVERFLOW;
  auto* block = static_cast<uint8_t*>(ZIA_VariableMemPtr(ctx, handle));
  // Only the head is cleared, not the large parser buffer, whose contents count only up to the
  // parser's fill mark.
  std::memset(block, 0, kStateBytes);
  auto* sax = reinterpret_cast<XMLSAXObject*>(block);
  XMLSAXInit(&sax->parser);
  // Needed even without the option: XMLSAXInit turns trimming on, while here the default is off.
  XMLSAXTrimWhiteSpace(&sax->parser, flags[0] != 0);
  XMLSAXSetHTMLMode(&sax->parser, flags[1] != 0);
  // The parser searches this table first and then its five standard entities, so these names are
  // known in XML mode too.
  XMLSAXSetEntityTable(&sax->parser, latin1EntityTable);
  XMLSAXSetReadCB(&sax->parser, XMLLangReadFile);
  XMLSAXSetBuffer(&sax->parser, reinterpret_cast<uint16_t*>(block + kStateBytes),
                  int32_t((kBlockBytes - kStateBytes) / 2));
  XMLSAXSetStartDocumentCB(&sax->parser, OnStartDocument);
  XMLSAXSetEndDocumentCB(&sax->parser, OnEndDocument);
  XMLSAXSetStartElementCB(&sax->parser, OnStartElement);
  XMLSAXSetEndElementCB(&sax->parser, OnEndElement);
  XMLSAXSetCharacatersCB(&sax->parser, OnCharacters);
  sax->fd = fd;
  sax->sandboxed = InSandbox(ctx);
  std::memcpy(sax->keys, keys, sizeof keys);
  sax->reader.fd = fd;
  sax->reader.capacity = kInputBytes;
  // The slot must be filled before Attach, which finds the block through its handle and sets the
  // clients and the reader's input address.
  saxSlots[s] = {1, ++saxSerialNumber, handle};
  Attach(ctx, saxSlots[s]);
  void* payload = nullptr;
  // If the reference cannot be pushed, no program could ever release the parser, so its block and
  // slot are given back at once.
  if (int code = ZIA_PushBinaryData(ctx, ctx->currentExtTag, sizeof(XMLSAXObjectRef), &payload)) {
    ZIA_FreeVariableMem(ctx, handle);
    saxSlots[s].inUse = 0;
    return code;
  }
  const XMLSAXObjectRef ref = {s, saxSlots[s].serial};
  std::memcpy(payload, &ref, sizeof ref);
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_saxnext(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLSAXObject* sax = nullptr;
  if (int code = GetParser(ctx, &sax)) return code;
  // One parser step may yield no event, as when it only reads more input or skips a comment, a
  // declaration or trimmed white space.
  do {
    // Must be 0 before each step: OnEndElement takes a set flag to mean that the same tag has
    // already given elEmpty.
    sax->eventReady = 0;
    sax->callbackError = 0;
    const int32_t code = XMLSAXParseNext(&sax->parser, nullptr);
    // Tested before the parser's code, because a failed callback also makes the parser return a
    // code, one that says only "interrupted". The construct is still in the buffer, so a repeated
    // call builds its event again.
    if (sax->callbackError) return sax->callbackError;
    if (code) return XMLLangThrowParser(ctx, &sax->parser, code);
  } while (!sax->eventReady);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_saxcurrentline(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLSAXObject* sax = nullptr;
  if (int code = GetParser(ctx, &sax)) return code;
  // Lines are counted from 1 over input already consumed, not over text read ahead into the
  // buffer.
  if (int code = ZIA_PushReal(ctx, XMLSAXCurrentLineNumber(&sax->parser))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_saxcurrentpos(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLSAXObject* sax = nullptr;
  if (int code = GetParser(ctx, &sax)) return code;
  // Counted in UTF-8 bytes although the parser holds 16-bit units: a letter such as é adds 2 and a
  // surrogate pair 4.
  if (int code = ZIA_PushReal(ctx, XMLSAXCurrentUTF8Offset(&sax->parser))) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_saxrelease(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLSAXObject* sax = nullptr;
  SAXSlot* slot = nullptr;
  if (int code = GetParser(ctx, &sax, &slot)) return code;
  // The handle is read from the slot, not from the block being freed. The descriptor is not closed
  // here and stays with the program.
  ZIA_FreeVariableMem(ctx, slot->handle);
  slot->inUse = 0;
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int XF_sax_disp(ZIAContext* ctx, int64_t, int64_t, void*) {
  XMLSAXObject* sax = nullptr;
  // The reference must still name a live parser, but sandboxed code may display one it could not
  // read; the text is fixed and shows nothing of its state.
  if (int code = GetParser(ctx, &sax, nullptr, Use::kDisplay)) return code;
  if (int code = ZIA_Write(ctx, 1, "SAX parser", -1)) return code;
  if (int code = ZIA_WriteEol(ctx, 1)) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);
}
