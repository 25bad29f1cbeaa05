// The commands of the language that set how a subplot is scaled and annotated (scale, altscale, daspect,
// scalefactor, plotoption, label, title, ticks, tickformat, legend), as workers on a subplot's scale and its
// open display list. The runtime's rows find the list and the subplot and call them.
//
// A worker takes its nIn arguments from the engine stack (the first deepest) and checks and decodes all of
// them before it changes anything; a failing command leaves the scale and the list as they were. On success
// the arguments are removed and the outputs pushed (nOut < 0, a statement whose value is shown: exactly one
// value, an empty result when the command has nothing to show).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"

// Named scale kinds: rows of 24 bytes, the name NUL-padded; an empty name ends the table. The mask lists the
// kind bits the user may change afterwards from the figure's scale menu.
struct TVScaleNamedOpt {
  char name[8];
  int64_t kind;
  int64_t userKindMask;
};
static_assert(sizeof(TVScaleNamedOpt) == 24);
extern const TVScaleNamedOpt scaleNamedOpts[9];

// The kind and mask a scale name selects: a row's name; a row's name followed by "/set" (mask 0); or a row's
// name, "/" and another row's name starting with "l" (the first row's kind, the second row's mask). False
// for anything else.
bool TVFindScaleName(const char* name, int64_t length, int64_t* kind, int64_t* mask);

int TVXF_Scale(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_AltScale(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_DAspect(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_ScaleFactor(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_PlotOption(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_Label(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_Title(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_Ticks(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_TickFormat(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
int TVXF_Legend(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
