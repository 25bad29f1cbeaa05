// Rows of the standard runtime table for the scale, label, legend and style commands, and the subplot
// command; their parameter is the runtime's TVFnUserData (the engine's client data).
#pragma once
#include "engine/zia_registry.h"
#include "figures/tv_camera_commands.h"

int XF_TVScale(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The camera commands campos, camtarget, camup, camdolly, camorbit, campan, camroll, camzoom, camva, camproj
// on the current subplot's scale (instantiated for each command).
template <TVCamCommand command>
int XF_TVCamera(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVAltScale(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVDAspect(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVScaleFactor(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVPlotOption(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVLabel(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVTitle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVTicks(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVTickFormat(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVLegend(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVSubplotStyle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The instance's own table; only the instance is needed.
int XF_TVFigureStyle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The runtime's default table, copied into each new instance.
int XF_TVDefaultStyle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplot(rcn) or subplot(r, c, n): only in an instance's script. A new r x c grid drops what the list holds
// and resets every scale; subplot n then starts a segment of its own and takes the commands that follow.
int XF_TVSubplot(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
