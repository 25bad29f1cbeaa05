// The option tables of plot styles, fonts and margins, the gathering of named plot options among a graphics
// command's arguments, and the built-ins plotset and fontset.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "engine/zia_options.h"

extern const ZIAOptionEntry plotOptTable[];
extern const ZIAOptionEntry fontOptTable[];
extern const ZIAOptionEntry marginOptTable[];

// Gathers the named plot options among the *argCount arguments into an option structure: merged into the
// last positional argument that is a style structure of one element (nothing when that structure has
// several), else into a new structure after the positional arguments (none when no option was named). Named
// arguments that are no plot options stay; *argCount follows.
int TVCollectPlotSetFromNamedArgs(ZIAContext* ctx, int64_t* argCount);

// plotset and fontset: the structure of defaults, updated by name/value pairs, named arguments or a base
// structure followed by them.
int XF_PlotSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_FontSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
