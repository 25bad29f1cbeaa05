// The style commands of the language (defaultstyle, figurestyle, subplotstyle): they read or replace one
// entry of a style table (one of the ten styles, the six fonts or the margins, named by kTVStyleTableKeys).
// Arguments: the entry's name, optionally its new value (a style argument, a font or a margin structure),
// and named options of the entry's kind, gathered into that value.
//
// Every argument is decoded before the table changes. With an output requested, or with the name alone in a
// statement whose value is shown, the entry (after the change) is pushed as a structure; otherwise a
// statement gets an empty result. On success the arguments are removed.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_styles.h"

// Edits the table in place (the runtime's default table, an instance's table) for the built-in `builtin`, which
// names an entry it does not have in its 109.
int TVXF_EditStyleTable(ZIAContext* ctx, int64_t nIn, int64_t nOut, TVStyleTable* table, const char* builtin);

// Edits the last style-table element of the segment being written, after the last subplot start of the list;
// without one a copy of the target's table (the default table when it has none) is appended first. 10001 when
// the element does not fit.
int TVXF_SubplotStyle(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
