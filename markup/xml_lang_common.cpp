// The XML group's dispatcher and installer, the descriptor readers and the Latin-1 entity table.
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "markup/xml_lang_internal.h"

// Connects the XML builtins to the engine through one entry point, XF_XMLRow, which picks the
// implementation by a one-character selector, and holds the helpers they share for throwing, stack
// cleanup and input. Input from a descriptor comes in two ways: XMLLangReadFile feeds a parser
// piecewise from a sliding byte buffer, while XMLLangReadAll gathers the whole input in a
// variable-memory block. The second keeps its progress in the process-wide pending record, so
// bytes already taken from the descriptor survive a failed allocation, and XMLLangEndRead must
// close it. The entity table ends with a null pair.
const XMLSAXEntity latin1EntityTable[60] = {
    {"&nbsp;", "\u00A0"},   {"&iexcl;", "\u00A1"},  {"&cent;", "\u00A2"},   {"&pound;", "\u00A3"},
    {"&curren;", "\u00A4"}, {"&yen;", "\u00A5"},    {"&brvbar;", "\u00A6"}, {"&sect;", "\u00A7"},
    {"&uml;", "\u00A8"},    {"&copy;", "\u00A9"},   {"&ordf;", "\u00AA"},   {"&reg;", "\u00AE"},
    {"&macr;", "\u00AF"},   {"&deg;", "\u00B0"},    {"&plusmn;", "\u00B1"}, {"&sup2;", "\u00B2"},
    {"&sup3;", "\u00B3"},   {"&acute;", "\u00B4"},  {"&micro;", "\u00B5"},  {"&middot;", "\u00B7"},
    {"&ordm;", "\u00BA"},   {"&Agrave;", "\u00C0"}, {"&Auml;", "\u00C4"},   {"&Aring;", "\u00C5"},
    {"&AElig;", "\u00C6"},  {"&Ccedil;", "\u00C7"}, {"&Egrave;", "\u00C8"}, {"&Eacute;", "\u00C9"},
    {"&Ecirc;", "\u00CA"},  {"&Icirc;", "\u00CE"},  {"&Ntilde;", "\u00D1"}, {"&Ocirc;", "\u00D4"},
    {"&Ouml;", "\u00D6"},   {"&times;", "\u00D7"},  {"&Oslash;", "\u00D8"}, {"&Ugrave;", "\u00D9"},
    {"&Ucirc;", "\u00DB"},  {"&Uuml;", "\u00DC"},   {"&szlig;", "\u00DF"},  {"&agrave;", "\u00E0"},
    {"&aacute;", "\u00E1"}, {"&acirc;", "\u00E2"},  {"&auml;", "\u00E4"},   {"&aring;", "\u00E5"},
    {"&aelig;", "\u00E6"},  {"&ccedil;", "\u00E7"}, {"&egrave;", "\u00E8"}, {"&eacute;", "\u00E9"},
    {"&ecirc;", "\u00EA"},  {"&euml;", "\u00EB"},   {"&icirc;", "\u00EE"},  {"&iuml;", "\u00EF"},
    {"&ntilde;", "\u00F1"}, {"&ocirc;", "\u00F4"},  {"&ouml;", "\u00F6"},   {"&divide;", "\u00F7"},
    {"&ugrave;", "\u00F9"}, {"&ucirc;", "\u00FB"},  {"&uuml;", "\u00FC"},   {nullptr, nullptr},
};

namespace {

using RowFn = int (*)(ZIAContext*, int64_t, int64_t, void*);
struct RowEntry {
  char selector;
  RowFn fn;
};
// Selectors are case-sensitive ('d' displays a DOM node, 'D' a SAX parser) and the first match
// wins, so a new row needs a character not used here.
constexpr RowEntry kRows[] = {
    {'i', XF_xmlimport},          {'r', XF_dom_xmlread},       {'s', XF_dom_xmlreadstring},
    {'d', XF_dom_disp},           {'f', XF_dom_fieldnames},    {'I', XF_dom_getElementById},
    {'T', XF_dom_getElementsByTagName}, {'S', XF_dom_subsref}, {'R', XF_dom_xmlrelease},
    {'a', XF_domattr_disp},       {'n', XF_domattr_fieldnames}, {'l', XF_domattr_length},
    {'x', XF_domattr_subsref},    {'N', XF_saxnew},            {'D', XF_sax_disp},
    {'e', XF_saxnext},            {'L', XF_saxcurrentline},    {'P', XF_saxcurrentpos},
    {'E', XF_saxrelease},
};

// The whole-input read in progress: kept between a call that ran out of memory and its repetition.
struct PendingRead {
  int64_t fd;
  // -1 while no block has been allocated; 0 can be a real handle, so test active before trusting
  // it.
  int64_t handle;
  int64_t nBytes;
  int64_t capacity;
  uint8_t active;
  // Once set, a repeated XMLLangReadAll reads nothing more and just gives the block's current
  // address.
  uint8_t atEnd;
};
PendingRead pending = {};

constexpr int64_t kFirstReadBytes = 65536;
constexpr int64_t kMaxInputBytes = 0x3FFFFFF0;  // decoded units and UTF-8 offsets stay within int32

// Bytes a UTF-8 sequence with this lead byte takes (1 for a byte that leads nothing).
int32_t SequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  // Lead bytes 0xF8 to 0xFF fail the test above and arrive here, where they count as a single
  // byte.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Moves the unread bytes to the buffer start and reads more behind them. 0, or 11 on a read error.
int32_t Refill(XMLLangFileReader* r) {
  const int32_t unread = r->count - r->position;
  // The two ranges can overlap, hence memmove. With count 100 and position 98, two bytes move to
  // the front and the read continues at index 2.
  if (unread > 0 && r->position > 0) std::memmove(r->bytes, r->bytes + r->position, size_t(unread));
  r->count = unread;
  r->position = 0;
  int64_t got = 0;
  const int code = ZIA_Read(r->ctx, r->fd, reinterpret_cast<char*>(r->bytes + r->count), r->capacity - r->count,
                            false, &got);
  // A successful read of no bytes counts as the end of the input, just like the end-of-file code.
  if (code == ZIA_ERR_EOF || (code == ZIA_OK && got <= 0)) {
    r->atEnd = 1;
    return 0;
  }
  if (code != ZIA_OK) return 11;
  r->count += int32_t(got < r->capacity - r->count ? got : r->capacity - r->count);
  return 0;
}

}  // namespace

int XF_XMLRow(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  // The engine hands back the bound parameter as a pointer; the selector is its value, not
  // something it points to.
  const char selector = char(reinterpret_cast<uintptr_t>(param));
  for (const RowEntry& row : kRows) {
    if (row.selector == selector) return row.fn(ctx, nIn, nOut, nullptr);
  }
  return ZIA_ERR_UNDEF_FUN;
}

void TVInstallXMLBuiltins() { ZIA_BindUpperRow(ZIA_UR_XML, &XF_XMLRow); }

int XMLLangThrow(ZIAContext* ctx, const char* identifier, const char* message) {
  return ZIA_ThrowError(ctx, identifier, -1, message, -1);
}

int XMLLangThrowParser(ZIAContext* ctx, const XMLSAXParser* parser, int32_t code) {
  return XMLLangThrow(ctx, "xml:sax", XMLSAXErrorStr(parser, code, nullptr));
}

// The base is a descUsed value noted earlier; what was pushed since then is removed, and nothing
// happens if the stack is no higher.
void XMLLangDropAbove(ZIAContext* ctx, int64_t base) {
  if (ctx->descUsed > base) ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - base) / ZIA_DESC_WORDS);
}

int XMLLangPushUnits(ZIAContext* ctx, const uint16_t* units, int64_t length) {
  // A negative length means the text is an entry of an attribute list and must be measured.
  if (length < 0) length = XMLSAXAttrLength(units);
  return ZIA_PushWString(ctx, length, units);
}

int XMLLangGetDescriptor(ZIAContext* ctx, int64_t depth, int64_t* fd) {
  // 46, not 47: a refusal (47) would have the engine convert the argument to a number and call again.
  if (!ZIA_IsMatrix(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  return ZIA_GetInt(ctx, depth, false, fd);
}

int32_t XMLLangReadFile(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client) {
  auto* r = static_cast<XMLLangFileReader*>(client);
  int32_t delivered = 0;
  // One code point can decode to a surrogate pair, so decoding stops while fewer than two units of
  // room remain.
  while (room - delivered >= 2) {
    const int32_t held = r->count - r->position;
    // A sequence cut by the buffer's end waits for a refill: lead byte 0xE2 with two bytes held
    // needs three. At the end of the input the cut sequence goes to the decoder as it is.
    if (held <= 0 || (!r->atEnd && SequenceLength(r->bytes[r->position]) > held)) {
      if (r->atEnd) break;
      if (int32_t code = Refill(r)) return code;
      continue;
    }
    uint16_t out[2];
    const int32_t n = XMLSAXDecodeUTF8(r->bytes, r->count, &r->position, out);
    for (int32_t k = 0; k < n; ++k) dest[delivered++] = out[k];
  }
  *count = delivered;
  if (budget) *budget -= delivered;
  // The last units are delivered with 0 and only the next call, which has nothing left, gives 24.
  // The position test keeps a call with too little room from being taken for the end.
  return delivered == 0 && r->atEnd && r->position >= r->count ? 24 : 0;
}

int XMLLangReadAll(ZIAContext* ctx, int64_t fd, const uint8_t** bytes, int64_t* nBytes) {
  // Only one whole-input read can be in progress, so starting on another descriptor drops the
  // earlier one.
  if (pending.active && pending.fd != fd) XMLLangEndRead(ctx);
  if (!pending.active) pending = {fd, -1, 0, 0, 1, 0};
  while (!pending.atEnd) {
    if (pending.nBytes == pending.capacity) {
      if (pending.capacity >= kMaxInputBytes) {
        XMLLangEndRead(ctx);
        return ZIA_ERR_OBJ_TOO_LARGE;
      }
      // The block starts at 65536 bytes and doubles to 131072, 262144 and so on up to the limit.
      int64_t size = pending.capacity ? 2 * pending.capacity : kFirstReadBytes;
      if (size > kMaxInputBytes) size = kMaxInputBytes;
      int64_t handle = -1;
      // On failure pending is left as it was, so the repeated call resumes with the bytes already
      // read.
      if (ZIA_AllocVariableMem(ctx, &size, &handle) != ZIA_OK) return ZIA_ERR_VAR_OVERFLOW;
      if (pending.handle >= 0) {
        // Both addresses are looked up after the allocation, since allocating can move blocks.
        std::memcpy(ZIA_VariableMemPtr(ctx, handle), ZIA_VariableMemPtr(ctx, pending.handle), size_t(pending.nBytes));
        ZIA_FreeVariableMem(ctx, pending.handle);
      }
      pending.handle = handle;
      pending.capacity = size < kMaxInputBytes ? size : kMaxInputBytes;
    }
    auto* base = static_cast<char*>(ZIA_VariableMemPtr(ctx, pending.handle));
    int64_t got = 0;
    const int code = ZIA_Read(ctx, fd, base + pending.nBytes, pending.capacity - pending.nBytes, false, &got);
    if (code == ZIA_ERR_EOF || (code == ZIA_OK && got <= 0)) {
      pending.atEnd = 1;
      break;
    }
    if (code != ZIA_OK) {
      XMLLangEndRead(ctx);
      return code;
    }
    pending.nBytes += got < pending.capacity - pending.nBytes ? got : pending.capacity - pending.nBytes;
  }
  // An input without a single byte is reported as end of file rather than as an empty block.
  if (pending.nBytes == 0) {
    XMLLangEndRead(ctx);
    return ZIA_ERR_EOF;
  }
  *bytes = static_cast<const uint8_t*>(ZIA_VariableMemPtr(ctx, pending.handle));
  *nBytes = pending.nBytes;
  // The read stays active after success: the caller ends it with XMLLangEndRead once the bytes are
  // used.
  return ZIA_OK;
}

void XMLLangEndRead(ZIAContext* ctx) {
  if (pending.active && pending.handle >= 0) ZIA_FreeVariableMem(ctx, pending.handle);
  pending = {};
}

void XMLLangResetState() {
  // Without a context nothing can be freed here; the handles are only forgotten. The DOM serial
  // counter is not reset, so node objects from before still fail to match a reopened slot.
  pending = {};
  for (int32_t k = 0; k < kXMLDocSlots; ++k) XMLLangDocSlot(k)->inUse = 0;
  XMLLangResetParsers();
}
