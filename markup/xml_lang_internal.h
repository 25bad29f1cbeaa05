// What the XML built-ins share: class tags, errors, stack clean-up and the whole-input reader.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "markup/xml_lang.h"

// The binary tag of class `wanted` of the running row's table, the running row being of class `own`.
inline int64_t XMLLangTag(const ZIAContext* ctx, int64_t own, int64_t wanted) {
  return ctx->currentExtTag - own + wanted;
}

int XMLLangThrow(ZIAContext* ctx, const char* identifier, const char* message);
// Throws "xml:sax" with the parser's text of a code.
int XMLLangThrowParser(ZIAContext* ctx, const XMLSAXParser* parser, int32_t code);
// Removes what was pushed since the descriptor stack held `base` words.
void XMLLangDropAbove(ZIAContext* ctx, int64_t base);
// Pushes a 16-bit string without a terminator (NUL-terminated when length is -1).
int XMLLangPushUnits(ZIAContext* ctx, const uint16_t* units, int64_t length);

// The descriptor argument at depth: an integer-valued double (46 for other values).
int XMLLangGetDescriptor(ZIAContext* ctx, int64_t depth, int64_t* fd);

// Reads a descriptor to its end into a variable-memory block. A memory error (5) keeps what was read for the
// repeated call, which continues where this one stopped, so nothing read is lost when the engine grows its
// memory in between. On success *bytes stays valid until the next engine allocation or XMLLangEndRead.
int XMLLangReadAll(ZIAContext* ctx, int64_t fd, const uint8_t** bytes, int64_t* nBytes);
// Frees the block of the finished read.
void XMLLangEndRead(ZIAContext* ctx);

XMLDOMDocSlot* XMLLangDocSlot(int64_t index);
// Forgets every pull parser.
void XMLLangResetParsers();
