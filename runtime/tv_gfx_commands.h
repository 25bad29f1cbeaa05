// The common entry of the graphics commands and their rows of the standard runtime table, and the making of a
// figure by code that runs outside any instance.
#pragma once
#include "engine/zia_registry.h"
#include "runtime/tv_context.h"

// A new figure instance for code outside any instance: 10044 without a new-figure callback (unless the
// runtime runs a single instance), the instance's error, or 10045 (the instance deleted again) when the host
// refuses. The instance becomes the current figure with subplot 0, the user data names it, and its list is
// opened for appending with subplot 0 attached.
int TVNewFigure(TV_struct* ctx);
// Makes instance id the current figure with subplot 0: the user data names it and its list is opened for
// appending with subplot 0 attached.
void TVMakeFigureCurrent(TV_struct* ctx, int64_t id);

struct TVCommandTarget;
struct TVInstance;
// The common entry of the graphics commands: a figure first for code outside any instance when there is no
// current figure, then the target on the open list and its current subplot, with that instance; 400 when no
// list is open or no subplot is attached.
int TVGraphicsTarget(TV_struct* ctx, TVCommandTarget* target, TVInstance** instance);

// A command that stops for want of room in the display list has committed elements and may have taken inputs:
// it cannot run again. So before it starts, the open list gets room for the elements of its nIn inputs (a few
// copies of their data at most), the block growing where it lies; refused near the cap, the command goes on
// with the room there is. True when the block grew (targets taken before are stale).
bool TVMakeListRoom(TV_struct* ctx, int64_t nIn);

// The fplot worker: first call (nIn >= 0) and re-entries after fun returns (nIn = -(results + 1)).
int TVXF_FPlot(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// Rows of the standard runtime table; their parameter is the runtime's TVFnUserData (the engine's client data).
int XF_TVPlot(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVPlot3(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVFPlot(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVPolar(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVArea(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVLine(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVLine3(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVCircle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVActiveRegion(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVQuiver(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The in-figure control commands.
int XF_Slider(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Button(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_PushButton(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_PopupMenu(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TextField(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_SetTabs(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_VertControls(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Bars, texts and math labels.
int XF_TVBar(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVBarH(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVText(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVMath(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Contour lines of gridded data.
int XF_TVContour(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVContour3(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Images, pseudo-colour cells and colour maps.
int XF_TVImage(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVPColor(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVColorMap(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// 3-D scenes: polygon meshes, lights, material and drag sensors.
int XF_TVPlotPoly(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVMesh(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVSurf(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVLightAngle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVMaterial(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Sensors are not drawn: the instance is not marked for redraw.
int XF_TVSensor3(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
