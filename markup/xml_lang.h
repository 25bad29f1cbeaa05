// The XML built-ins of the language: xmlimport (a file as nested lists and structures), the document-object
// classes DOMNode and DOMAttributes over the source-position DOM, and the pull parser objects. All rows of the
// engine table's XML group call XF_XMLRow, which picks the built-in by the row's selector letter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/zia_context.h"
#include "markup/xml_dom.h"
#include "markup/xml_sax.h"

// Binds the engine table's XML row.
void TVInstallXMLBuiltins();

int XF_XMLRow(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

int XF_xmlimport(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_xmlread(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_xmlreadstring(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_disp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_fieldnames(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_getElementById(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_getElementsByTagName(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_subsref(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_dom_xmlrelease(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_domattr_disp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_domattr_fieldnames(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_domattr_length(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_domattr_subsref(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_saxnew(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_sax_disp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_saxnext(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_saxcurrentline(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_saxcurrentpos(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_saxrelease(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Class ids of the engine table's XML group.
enum : int64_t { kXMLClassDOMNode = 2, kXMLClassDOMAttributes = 3, kXMLClassSAX = 4 };

constexpr int32_t kXMLDocSlots = 32;
constexpr int32_t kXMLSAXSlots = 64;

// One open document: its text (16-bit units) and the DOM parser's buffer share one variable-memory block.
struct XMLDOMDocSlot {
  uint8_t inUse;
  uint8_t origin;  // 0 read from a string, 1 read from a file
  uint8_t pad[6];
  int64_t serial;
  int64_t handle;  // the variable-memory block
  XMLDOMContext dom;
};
static_assert(offsetof(XMLDOMDocSlot, serial) == 8 && offsetof(XMLDOMDocSlot, dom) == 24);
static_assert(sizeof(XMLDOMDocSlot) == 256);

// Payload of a DOMNode object.
struct XMLDOMNodeRef {
  int64_t slot;
  int64_t serial;
  XMLDOMNode node;
  int32_t pad;
};
static_assert(offsetof(XMLDOMNodeRef, node) == 16 && sizeof(XMLDOMNodeRef) == 40);

// Payload of a pull parser object: the parser's slot and serial (the block itself is named by the slot, so a
// released parser is recognised in every copy of the object).
struct XMLSAXObjectRef {
  int64_t slot;
  int64_t serial;
};
static_assert(sizeof(XMLSAXObjectRef) == 16);

// A reader of UTF-8 bytes from an engine descriptor through a small input buffer; a sequence split between two
// reads is decoded whole.
struct XMLLangFileReader {
  ZIAContext* ctx;
  int64_t fd;
  uint8_t* bytes;
  int32_t capacity;  // bytes
  int32_t count;     // bytes held
  int32_t position;  // next byte to decode
  int32_t atEnd;     // the descriptor reported its end
};
static_assert(sizeof(XMLLangFileReader) == 40);

// Read callback over an XMLLangFileReader: 0 (also with nothing delivered for lack of room), 24 at the end of
// the input with nothing delivered, 11 on a read error.
int32_t XMLLangReadFile(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client);

// The Latin-1 entities of HTML 4, for the pull parser objects (59 rows and the null row).
extern const XMLSAXEntity latin1EntityTable[60];

// Forgets every open document, parser and pending read without touching engine memory (for a process that
// starts a new engine).
void XMLLangResetState();
// Open documents and parsers (for tests).
int32_t XMLLangOpenDocumentCount();
int32_t XMLLangOpenParserCount();
