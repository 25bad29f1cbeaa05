// Rows of the control-design plot commands in the standard runtime table: each finds the calling instance's
// open display list and current subplot, runs its worker and marks the instance for redrawing. Their parameter
// is the runtime's TVFnUserData.
#pragma once
#include "engine/zia_context.h"

// Declares twenty-six entry points, one plain function per command, with no type or state of their
// own. They share one signature: the engine context, the counts of inputs and outputs, and the
// user data through which a row reaches the runtime and the calling instance. The layout rows have
// this signature too, so these can be held in the same kind of function pointer and called from
// C++ as CallRow in tv_datafiles.cpp does. The user data must name the right instance before such
// a call, which is what TVInitFnUserData is for there. XF_Step and XF_DStep, like the other such
// pairs, are separate functions.
int XF_BodeMag(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_BodePhase(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DBodeMag(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DBodePhase(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Nyquist(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DNyquist(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Nichols(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DNichols(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Sigma(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DSigma(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Step(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DStep(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Impulse(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DImpulse(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_RLocus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_HStep(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_LSim(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DLSim(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Initial(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DInitial(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_PlotRoots(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_ERLocus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_ZGrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_SGrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_HGrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_NGrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
