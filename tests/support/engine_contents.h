// Recognisable contents in every part of an engine (registry area, both stacks, variable heap, function
// table, code, keys), and the check that all of it is still readable after a move, a growth or a restore.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

struct ZIAFilledEngine {
  bool registry = false;
  int64_t keyIds[4] = {};     // ids of ZIAFillKeyNames
  int64_t heapIndex[3] = {};  // two data blocks and a global variable's block (a freed block lies between)
};
constexpr const char* ZIAFillKeyNames[4] = {"alpha", "beta_fn", "gamma", "libdelta"};
constexpr int64_t ZIA_FILL_DATA_WORDS = 40;
constexpr int64_t ZIA_FILL_DESC_WORDS = ZIA_BASE_WORKSPACE_WORDS + 12;
constexpr int64_t ZIA_FILL_FN_ENTRIES = 7;
constexpr int64_t ZIA_FILL_CODE_UNITS = 48;   // after the table
constexpr int64_t ZIA_FILL_GLOBAL_ENTRY = 2;  // the shared-variable entry
// Registry area of the fill: 2 modules (the second copied: 2 rows and their terminator), one client-data
// record of 2 data words (32-byte name, count word, data).
constexpr int64_t ZIA_FILL_MODULES = 2, ZIA_FILL_COPIED_ROWS = 3, ZIA_FILL_CLIENT_WORDS = 7;

// Fills a freshly created engine. With `registry` the registry area is laid out by hand at the bottom of
// the data stack, as registrations leave it.
ZIAFilledEngine ZIAFillEngine(ZIAContext* ctx, bool registry);
// Every content of the fill, checked with gtest expectations, whatever the current layout.
void ZIAExpectFilledContents(ZIAContext* ctx, const ZIAFilledEngine& fill);
// The host table that the fill's first module names (it stays outside the block).
const int64_t* ZIAFillHostRows();
