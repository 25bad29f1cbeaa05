// The layout of every library-record kind as the runtime reads it back, item by item, and the check a record
// region read from outside (a saved state) passes against it before anything else reads a word of it.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// One item of a record's payload.
enum TVRecordItem : uint8_t {
  TV_ITEM_END = 0,    // no more items: the record ends here
  TV_ITEM_WORD,       // one word the runtime takes as it is (an element id, an import link, a define's value)
  TV_ITEM_TEXT,       // a string or block item: n >= 0, n bytes, a NUL, zero bytes up to the next word
  TV_ITEM_FILE,       // a file header's: instance id, engine library (0 or a library entry), 32-byte name
  TV_ITEM_UI,         // userinterface option bits and the 4 words of the removed-command mask
  TV_ITEM_LANGUAGE,   // offset of a kind-16 record of the same document
  TV_ITEM_KEPT,       // start, length and line of a functions block inside the text item that follows
  TV_ITEM_WATCHED,    // a count (0: every variable), then that many variables of the instance
  TV_ITEM_HANDLER,    // a handler item: line, counts, variable ids, a compiled inline function; always last
};

constexpr int TV_RECORD_ITEMS = 4;
struct TVRecordLayout {
  TVRecordItem items[TV_RECORD_ITEMS];
};

// The layout of record kind `kind`; null for a kind no writer makes.
const TVRecordLayout* TVRecordLayoutOf(int64_t kind);

// Word index of the handler item of the record at `at` (the record's size already found sound), or -1 when its
// kind holds none.
int64_t TVRecordHandlerItem(const int64_t* words, int64_t at);

// The whole record region of c checked against the layouts, in one walk: a chain of records from word 0 to
// libUsed, each of a known kind and exactly as long as its items; every document starts with a file header of
// an instance, none twice; every item's words what the layout lets them hold, a handler's ids variables of the
// document's instance (or outputs its kind may assign), its function sound code. The instance array, the
// variable store and the engine must have been found sound first. Null, or what was not sound (a static
// text; a handler's code that fails the code check names the check that refused it).
const char* TVRecordsUnsound(TV_struct* c);

// The words [first, end) that hold the records of the instance's document (over a chain found sound); empty
// without a file header.
void TVRecordSpan(TV_struct* c, int64_t id, int64_t* first, int64_t* end);
// Whether `offset` (from the file header at `first`; the document's records end at `end`, over a chain found
// sound) names the start of a record of `kind`.
bool TVNamesRecord(TV_struct* c, int64_t first, int64_t end, int64_t offset, int64_t kind);
// Whether `offset` (from the file header at `first`; the document's records end at `end`) names the handler item
// of a record of `kind`, or of a fighandler record, which stands for every kind of a figure's handlers.
bool TVNamesHandlerItem(TV_struct* c, int64_t first, int64_t end, int64_t offset, int64_t kind);
