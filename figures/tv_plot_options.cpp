/*
 * Defines the option tables for plot styles, fonts and margins and the code that applies them. A
 * graphics command's named arguments are gathered through the plot table into an option structure,
 * while two built-ins hand the plot or font table to the general structure-option worker. The
 * gathering and plotset share one table, so an entry added there reaches both.
 */
#include "figures/tv_plot_options.h"

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_value.h"
#include "figures/tv_style_args.h"

namespace {
// Each table ends with this entry, because tables are passed as bare pointers without a length.
constexpr ZIAOptionEntry kEnd = {"", ZIA_OPT_END, false, {0, 0, 0, 0}};
constexpr bool kHidden = true;
}  // namespace

const ZIAOptionEntry plotOptTable[] = {
    {"ArrowEnd", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"ArrowStart", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Color", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Fill", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"FillColor", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"LineStyle", ZIA_OPT_EMPTY_STRING, false, {0, 0, 0, 0}},
    {"LineWidth", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Marker", ZIA_OPT_EMPTY_STRING, false, {0, 0, 0, 0}},
    {"MarkerEdgeColor", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"MarkerFaceColor", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Size", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Stairs", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Stems", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    kEnd,
};

const ZIAOptionEntry fontOptTable[] = {
    {"Font", ZIA_OPT_EMPTY_STRING, false, {0, 0, 0, 0}},
    {"Size", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    {"Bold", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Italic", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Underline", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    {"Outline", ZIA_OPT_BOOLEAN, kHidden, {0, 0, 0, 0}},
    {"Color", ZIA_OPT_EMPTY, false, {0, 0, 0, 0}},
    kEnd,
};

// The first of the four numbers holds a real option's default, so Left starts at 4 and Top at 1.5.
const ZIAOptionEntry marginOptTable[] = {
    {"Left", ZIA_OPT_REAL, false, {4, 0, 0, 0}},
    {"Right", ZIA_OPT_REAL, false, {1, 0, 0, 0}},
    {"Top", ZIA_OPT_REAL, false, {1.5, 0, 0, 0}},
    {"Bottom", ZIA_OPT_REAL, false, {1.5, 0, 0, 0}},
    {"CenteredLabelWidth", ZIA_OPT_REAL, false, {0, 0, 0, 0}},
    {"CenteredLabelHeight", ZIA_OPT_REAL, false, {0, 0, 0, 0}},
    {"FixedControlVPos", ZIA_OPT_BOOLEAN, false, {0, 0, 0, 0}},
    kEnd,
};

int TVCollectPlotSetFromNamedArgs(ZIAContext* ctx, int64_t* argCount) {
  const int64_t n = *argCount;
  // Checked before any depth is read, so the scans below stay within the descriptors in use.
  if (n < 0 || ZIA_DESC_WORDS * n > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  // Trailing named arguments: keys at depths 1, 3, ... with their values above them.
  int64_t trailing = 0;
  while (trailing + 1 < n && ZIA_IsKey(ctx, trailing + 1)) trailing += 2;
  // The last positional argument that is a style structure takes the options, if it is one structure.
  for (int64_t depth = trailing; depth < n; ++depth) {
    // With (x, style, Color=c), n is 4 and the key lies at depth 1, so trailing is 2 and the
    // search starts at the style.
    if (!ZIA_IsStruct(ctx, depth) || !TVIsStyleArg(ctx, depth)) continue;
    int64_t nDims = 0, dims[ZIA_MAX_DIMS], count = 0;
    // Named arguments and *argCount stay as they were here, and the caller still gets success.
    if (ZIA_GetArraySize(ctx, depth, &nDims, dims, &count) != ZIA_OK || count != 1) return ZIA_OK;
    return ZIACollectOptFromNamedArgs(ctx, argCount, depth, false, plotOptTable);
  }
  return ZIACollectOptFromNamedArgs(ctx, argCount, -1, true, plotOptTable);
}

int XF_PlotSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  // The worker takes a non-const pointer, but the table is a const object and must not be written
  // through it.
  return XF_StructOptions(ctx, nIn, nOut, const_cast<ZIAOptionEntry*>(plotOptTable));
}

int XF_FontSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return XF_StructOptions(ctx, nIn, nOut, const_cast<ZIAOptionEntry*>(fontOptTable));
}
