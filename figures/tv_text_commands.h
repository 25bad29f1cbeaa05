// The bar, text and math commands of the language (bar, barh, text, math) as workers on an open display list,
// with the conventions of the curve commands (tv_curve_commands.h): arguments from the engine stack, the first
// deepest; nothing is written, and neither the list, its position nor the limits change, unless every check
// and room test has passed; on success the arguments are removed.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"

// bar(y), bar(x, y), bar(x, y, w), each followed by a bar kind ('grouped', 'stacked', 'interval'; the first
// letter decides) and a style, or by a style alone, and the whole optionally by an id. One bars element per
// series; horizontal selects barh.
int TVXF_Bar(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool horizontal);

// text(s), text(x, y, s), text(x, y, z, s) and math with the position forms, each position form optionally
// followed by a justification ("lt", "rb", ...), the whole optionally by a font structure (text: set-font and
// restore-font elements around the text; math: its size and colour). math converts TeX (a text whose first
// character other than white space is '$') to MathML.
int TVXF_Text(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool math);

using TVCommandWorker = int (*)(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool flag);
// Runs the worker on copies of the arguments, for workers that take named arguments off or rewrite others
// before their last reservation: whatever fails, the arguments stay as they were, so that a lack of room is
// cured by growing the block and running the call again. On success the copies and the arguments go.
int TVRunOnArgumentCopies(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool flag, TVCommandWorker worker);
