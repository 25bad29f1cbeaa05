/*
 * Binds the names of the figure commands to their handlers in one constant table.
 */
#include "runtime/tv_figtable.h"

#include "runtime/tv_builtin_rows.h"

// The seven counted rows include the heading, which has no handler; the empty eighth ends the
// array.
const ZIAXFnStruct xfFig[TV_FIG_TABLE_ROW_COUNT + 1] = {
    {nullptr, nullptr, 0, "!Tarvolin", {0, 0, 0, 0}, {}},
    {XF_Figure, nullptr, 0, "figure", {0, 1, 0, 1}, {}},
    {XF_DrawNow, nullptr, 0, "drawnow", {0, 1, 0, 0}, {}},
    {XF_CurrentFigure, nullptr, 0, "currentfigure", {0, 1, 0, 1}, {}},
    {XF_FigureTitle, nullptr, 0, "figuretitle", {1, 1, 0, 0}, {}},
    {XF_tvload, nullptr, 0, "tvload", {1, 2, 0, 1}, {}},
    {XF_tvvariables, nullptr, 0, "tvvariables", {1, 1, 1, 1}, {}},
    {},
};
