// Incremental, event-driven XML reader over 16-bit text. It allocates nothing: the caller owns the parser
// record and one work buffer, supplies input through a read callback and receives events through five optional
// callbacks. Each XMLSAXParseNext call reads what it can and consumes at most one construct (a tag, a comment,
// a processing instruction, a declaration or one run of character data).
//
// The reader is lenient: no end-tag matching, no DTD processing (declarations are skipped, entities come only
// from the standard table and the caller's table, never from the document), and an HTML mode. Element names
// lose their namespace prefix; attribute names keep theirs.
#pragma once
#include <cstddef>
#include <cstdint>

// Read callback: fills at most `room` units at `dest`, stores the number delivered in *count and lowers *budget
// (when not null) by it. Returns 0 (count units delivered, possibly none), 24 (no more input) or another code,
// which XMLSAXParseNext passes on.
using XMLSAXReadFn = int32_t (*)(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client);
// Event callbacks take the parser client last and answer true to go on; false stops the parser with the
// callback's code (2 start document, 3 end document, 4 start element, 5 end element, 6 characters) and leaves
// the construct unconsumed, so a later call delivers it again.
using XMLSAXDocumentFn = bool (*)(void* client);
// `attrs` is the attribute list: NUL-terminated strings name, value, name, value, ... ended by an empty string.
// The name points into the text half and is not NUL-terminated; both are valid during the call only.
using XMLSAXStartElementFn = bool (*)(const uint16_t* name, int32_t nameLength, const uint16_t* attrs,
                                      uint8_t selfClosing, void* client);
using XMLSAXEndElementFn = bool (*)(const uint16_t* name, int32_t nameLength, uint8_t selfClosing, void* client);
using XMLSAXCharactersFn = bool (*)(const uint16_t* text, int32_t nUnits, void* client);

// One row of an entity table: the name with its "&" and ";" ("&alpha;"), then the replacement in UTF-8, both
// NUL-terminated. A table ends with a row whose name is null. Names must be ASCII.
struct XMLSAXEntity {
  const char* name;
  const char* replacement;
};

// The parser record, caller-owned and cleared by XMLSAXInit. The work buffer is split in two: the text half
// holds, from its head, the decoded part of a character run not yet delivered, then raw input not yet
// consumed; the attribute storage behind it receives the attribute list of the current start tag.
struct XMLSAXParser {
  XMLSAXReadFn read;
  void* readClient;
  uint16_t* buffer;        // head of the text half
  int32_t capacity;        // units in the text half
  int32_t filled;          // units held at the head of the text half
  int32_t decodedLength;   // units at the head that are decoded text of a run not yet delivered
  int32_t offset;          // UTF-16 units consumed before the buffer head
  int32_t utf8Offset;      // UTF-8 bytes of the same input
  int32_t depth;           // open elements
  int32_t line;            // line at the buffer head, from 1
  int32_t state;           // 0 not started, 1 in the document, 2 end of document due, 3 ended
  uint8_t inScript;        // HTML mode: a script start tag was just read
  uint16_t* attrStorage;
  int32_t attrStorageSize;  // units
  uint8_t trimWhiteSpace;   // white space after markup is consumed with it
  uint8_t htmlMode;
  const XMLSAXEntity* entityTable;  // the caller's extra entities (searched before the standard ones), or null
  const char* errorText;            // when set, XMLSAXErrorStr returns it; the parser never sets it
  XMLSAXDocumentFn startDocument;
  XMLSAXDocumentFn endDocument;
  XMLSAXStartElementFn startElement;
  XMLSAXEndElementFn endElement;
  XMLSAXCharactersFn characters;
  void* client;
  // Raw input the held decoded part was decoded from, in UTF-16 units and UTF-8 bytes: the offsets grow by
  // these when the run is delivered, so that during its callback they still name the run's first unit.
  int32_t heldRawUnits;
  int32_t heldRawUTF8;
};
static_assert(offsetof(XMLSAXParser, buffer) == 16 && offsetof(XMLSAXParser, capacity) == 24);
static_assert(offsetof(XMLSAXParser, state) == 52 && offsetof(XMLSAXParser, inScript) == 56);
static_assert(offsetof(XMLSAXParser, attrStorage) == 64 && offsetof(XMLSAXParser, trimWhiteSpace) == 76);
static_assert(offsetof(XMLSAXParser, entityTable) == 80 && offsetof(XMLSAXParser, startDocument) == 96);
static_assert(offsetof(XMLSAXParser, client) == 136 && offsetof(XMLSAXParser, heldRawUnits) == 144);
static_assert(sizeof(XMLSAXParser) == 152);
static_assert(sizeof(XMLSAXEntity) == 16);

// Read clients of the two ready-made readers. The length must be given (a NUL does not end the input).
struct XMLSAXUTF8Source {
  const uint8_t* bytes;
  int32_t nBytes;
  int32_t position;  // next byte to read
};
struct XMLSAXWStringSource {
  const uint16_t* units;
  int32_t nUnits;
  int32_t position;  // next unit to read
};
static_assert(sizeof(XMLSAXUTF8Source) == 16 && sizeof(XMLSAXWStringSource) == 16);

// The built-in entities "&lt;", "&amp;", "&gt;", "&quot;", "&apos;", ended by a null row.
extern const XMLSAXEntity stdEntities[6];

// Set-up: each stores a value.
void XMLSAXInit(XMLSAXParser* p);
void XMLSAXTrimWhiteSpace(XMLSAXParser* p, bool flag);
void XMLSAXSetHTMLMode(XMLSAXParser* p, bool flag);
void XMLSAXSetEntityTable(XMLSAXParser* p, const XMLSAXEntity* rows);
void XMLSAXSetReadCB(XMLSAXParser* p, XMLSAXReadFn fn);
void XMLSAXSetReadClient(XMLSAXParser* p, void* client);
// `nUnits` units: the first nUnits/2 are the text half, the rest the attribute storage.
void XMLSAXSetBuffer(XMLSAXParser* p, uint16_t* buffer, int32_t nUnits);
// The buffer block has moved: re-points the text half and the storage, keeping contents and counters.
void XMLSAXUpdateBufferAddress(XMLSAXParser* p, uint16_t* buffer);
void XMLSAXSetStartDocumentCB(XMLSAXParser* p, XMLSAXDocumentFn fn);
void XMLSAXSetEndDocumentCB(XMLSAXParser* p, XMLSAXDocumentFn fn);
void XMLSAXSetStartElementCB(XMLSAXParser* p, XMLSAXStartElementFn fn);
void XMLSAXSetEndElementCB(XMLSAXParser* p, XMLSAXEndElementFn fn);
void XMLSAXSetCharacatersCB(XMLSAXParser* p, XMLSAXCharactersFn fn);
void XMLSAXSetParserClient(XMLSAXParser* p, void* client);

// Position. Reset starts over at the document start; SetParserState restarts at a position recorded earlier
// (the caller positions its read client to match). During an event callback the counters describe the first
// unit of the construct reported; a start tag sees the depth before its element opens, an end tag the depth
// after its element closes.
void XMLSAXResetParser(XMLSAXParser* p);
void XMLSAXSetParserState(XMLSAXParser* p, int32_t offset, int32_t utf8Offset, int32_t depth, int32_t line);
int32_t XMLSAXCurrentOffset(const XMLSAXParser* p);
int32_t XMLSAXCurrentUTF8Offset(const XMLSAXParser* p);
int32_t XMLSAXCurrentDepth(const XMLSAXParser* p);
int32_t XMLSAXCurrentLineNumber(const XMLSAXParser* p);

// Parsing. `budget`, when not null, is the number of units still allowed to be read; the readers lower it.
// ParseNext answers 0 when something was consumed or decoded or new input arrived, else an error code.
int32_t XMLSAXParseNext(XMLSAXParser* p, int32_t* budget);
// Calls ParseNext until the document has ended (0) or a call answers a code.
int32_t XMLSAXParse(XMLSAXParser* p, int32_t* budget);

// Ready-made readers.
int32_t XMLSAXReadFromUTF8(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* source);
int32_t XMLSAXReadFromWString(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* source);
// Decodes one UTF-8 sequence at *position into out (one unit or a surrogate pair); answers the units made. An
// invalid, overlong, cut or out-of-range sequence skips its first byte and makes none; at the end nothing
// moves. A negative length means NUL-terminated bytes.
int32_t XMLSAXDecodeUTF8(const uint8_t* bytes, int32_t nBytes, int32_t* position, uint16_t out[2]);

// The text of a code 1 to 32 (or the parser's error text when set); stores the current line when asked.
const char* XMLSAXErrorStr(const XMLSAXParser* p, int32_t code, int32_t* line);

// Attribute lists. With ignorePrefix a stored name is compared from after its first ":".
bool XMLSAXAttrEq(const uint16_t* name, const char* bytes, bool ignorePrefix);
void XMLSAXSkipAttr(const uint16_t** s);
int32_t XMLSAXAttrLength(const uint16_t* s);
int32_t XMLSAXGetAttrCount(const uint16_t* list);
const uint16_t* XMLSAXGetAttr(const uint16_t* list, const char* name, bool ignorePrefix);
const uint16_t* XMLSAXGetAttrW(const uint16_t* list, const uint16_t* name, int32_t nameLength, bool ignorePrefix);
