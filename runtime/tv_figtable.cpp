#include "runtime/tv_figtable.h"

namespace {

// The rows below are placed now, so that the global row indices of the start-up order stay fixed; their
// functions come with the figure built-ins and answer "undefined function" until then.
int NotBuiltYet(ZIAContext*, int64_t, int64_t, void*) { return ZIA_ERR_UNDEF_FUN; }

}  // namespace

const ZIAXFnStruct xfFig[TV_FIG_TABLE_ROW_COUNT + 1] = {
    {nullptr, nullptr, 0, "!Tarvolin", {0, 0, 0, 0}, {}},
    {NotBuiltYet, nullptr, 0, "figure", {0, 1, 0, 1}, {}},
    {NotBuiltYet, nullptr, 0, "drawnow", {0, 1, 0, 0}, {}},
    {NotBuiltYet, nullptr, 0, "currentfigure", {0, 1, 0, 1}, {}},
    {NotBuiltYet, nullptr, 0, "figuretitle", {1, 1, 0, 0}, {}},
    {NotBuiltYet, nullptr, 0, "tvload", {1, 2, 0, 1}, {}},
    {NotBuiltYet, nullptr, 0, "tvvariables", {1, 1, 1, 1}, {}},
    {},
};
