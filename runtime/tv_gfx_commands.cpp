/*
 * Takes graphics commands from their engine rows to the workers that act on the open display list.
 * A row handler passes a worker and a flag to Enter, which resolves the runtime, finds or makes
 * the figure, makes room in the list, runs the worker and marks the instance for redraw. The
 * shared state is the runtime's plotTarget: workers write through a TVCommandTarget that points
 * into it, so a target must be taken again once the list has grown. A colour map query and the
 * sensor command reach their workers without Enter.
 */
#include "runtime/tv_gfx_commands.h"

#include "figures/tv_contour_commands.h"
#include "engine/zia_value.h"
#include "figures/tv_control_commands.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_image_commands.h"
#include "figures/tv_plot3_commands.h"
#include "figures/tv_text_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"

namespace {

constexpr int kFigureUnsupported = 10044;  // "TV:createFigureUnsupported"
constexpr int kFigureRefused = 10045;      // "TV:cannotCreateFigure"

constexpr int64_t kPlotGrowthPerInputWord = 32;  // bytes: four doubles per word of input
// Gives a command with little data a floor of 65536 bytes, which is 8192 doubles.
constexpr int64_t kPlotGrowthSlack = int64_t(1) << 16;

using Worker = int (*)(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool is3d);

// Makes a figure for code outside any instance, finds the open list and its subplot, runs the worker and
// marks the instance for redraw when it succeeds.
int Enter(ZIAContext* e, int64_t nIn, void* param, Worker worker, bool is3d) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  // This comes before the room is made, because a command outside any instance may first have to
  // create the figure whose list is to grow.
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  // Measured before the worker runs, since it may remove its inputs. A count larger than the
  // descriptors in use, or the negative count of an fplot re-entry, gives 0. If the worker
  // overflows without naming a shortfall, 1000 input words ask for 32 * 1000 + 65536 = 97536
  // bytes.
  const int64_t inputWords = nIn > 0 && nIn <= e->descUsed / ZIA_DESC_WORDS ? ZIAPayloadWordsAbove(e, nIn - 1) : 0;
  if (TVMakeListRoom(c, nIn))
    if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  // t.position points at the live list length, so comparing it with this copy shows whether a
  // failing worker committed anything.
  const int64_t before = *t.position;
  e->shortfallBytes = 0;  // a worker whose element does not fit says what it lacks
  const int code = worker(e, nIn, &t, is3d);
  // Elements committed before a failure stay in the list, so they are drawn too.
  if (code == 0 || *t.position != before) inst->updateFlags |= TV_UPDATE_REDRAW;
  // A list too small for the command: the growth asked for is what the worker said its element lacks, else
  // sized to its data (elements hold a few copies of it at most), so that one retry suffices.
  if (code == TV_ERR_PLOT_OVERFLOW && e->shortfallBytes <= 0)
    e->shortfallBytes = kPlotGrowthPerInputWord * inputWords + kPlotGrowthSlack;
  return code;
}

// These adapters give the workers the one signature that Enter can call through a pointer. Those
// with an unnamed last parameter ignore the flag.
int Plot(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool is3d) { return TVXF_Plot(e, n, t, is3d); }
int Line(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool is3d) { return TVXF_Line(e, n, t, is3d); }
int Polar(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Polar(e, n, t); }
int FPlot(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_FPlot(e, n, t); }
int Area(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Area(e, n, t); }
int Circle(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Circle(e, n, t); }
int Region(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_ActiveRegion(e, n, t); }
int Quiver(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Quiver(e, n, t); }
int Slider(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Slider(e, n, t); }
int Button(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Button(e, n, t); }
int PushButton(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_PushButton(e, n, t); }
int PopupMenu(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_PopupMenu(e, n, t); }
int TextField(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_TextField(e, n, t); }
int SetTabs(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_SetTabs(e, n, t); }
int VertControls(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_VertControls(e, n, t); }
// Bar and BarH share a worker; the last argument is fixed here and tells them apart, whatever flag
// Enter passes. Text and Math do the same.
int Bar(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Bar(e, n, t, false); }
int BarH(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Bar(e, n, t, true); }
int Text(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Text(e, n, t, false); }
int Math(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Text(e, n, t, true); }
int Contour(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool is3d) { return TVXF_Contour(e, n, t, is3d); }
int Image(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Image(e, n, t); }
int PColor(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_PColor(e, n, t); }
// The flag asks for the colour map as a result.
int ColorMap(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool out) { return TVXF_ColorMap(e, n, t, out); }
int PlotPoly(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_PlotPoly(e, n, t); }
// The flag selects surf.
int Mesh(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool surf) { return TVXF_Mesh(e, n, t, surf); }
int LightAngle(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_LightAngle(e, n, t); }
int Material(ZIAContext* e, int64_t n, const TVCommandTarget* t, bool) { return TVXF_Material(e, n, t); }

}  // namespace

// Tries for generous room first and halves the data part after each refusal, from 32 to 16 to 8
// bytes per input word. False therefore means either that the room already suffices or that each
// attempt at growth was refused; in both cases the caller's target is still the one it took.
bool TVMakeListRoom(TV_struct* c, int64_t nIn) {
  ZIAContext* e = TVEngine(c);
  const TVPlotTarget& target = c->plotTarget;
  // The negative count of an fplot re-entry stops here, so this function does not grow the list
  // while samples lie in its free room.
  if (target.plotInstance < 0 || nIn <= 0 || nIn > e->descUsed / ZIA_DESC_WORDS) return false;
  const int64_t inputWords = ZIAPayloadWordsAbove(e, nIn - 1);
  // Four copies of the data, as much as any element holds; refused near the cap, two, then one.
  for (int64_t bytesPerWord = kPlotGrowthPerInputWord; bytesPerWord >= 8; bytesPerWord /= 2) {
    // In doubles: 1000 input words want 12192 at first, then 10192, then 9192. With 10000 free,
    // the first two tries ask for growth by 2192 and 192 doubles; if both are refused, the third
    // finds enough room and returns false.
    const int64_t wanted = (bytesPerWord * inputWords + kPlotGrowthSlack) / 8;
    const int64_t room = target.plotCapacity - target.plotLength;
    if (room >= wanted) return false;
    // The amount is handed over in shortfallBytes, in bytes, and cleared whether or not the list
    // grew, so that it is not taken for the shortfall of a later command.
    TVEngine(c)->shortfallBytes = 8 * (wanted - room);
    const bool grown = TVGrowInPlace(c, TV_ERR_PLOT_OVERFLOW);
    TVEngine(c)->shortfallBytes = 0;
    if (grown) return true;
  }
  return false;
}

// The instance is made before the host is asked, because the callback receives its id. The current
// figure is switched as the last step, after the host has accepted.
int TVNewFigure(TV_struct* c) {
  // A single-instance runtime may go on without a callback; hostFigure is then not set here.
  if (!c->newFigureCB && !c->singleInstance) return kFigureUnsupported;
  int64_t id = -1;
  if (int code = TVNewInstance(c, &id)) return code;
  TVInstance* inst = TVGetInstance(c, id);
  if (c->newFigureCB) {
    void* hostFigure = nullptr;
    if (!c->newFigureCB(c, id, &hostFigure, c->figWindowData)) {
      // Undoes TVNewInstance, so a refused figure leaves no instance without a host window behind.
      TVDeleteInstance(c, id);
      return kFigureRefused;
    }
    // Host code has run since the first lookup, so the pointer is fetched again instead of being
    // kept across the callback.
    inst = TVGetInstance(c, id);
    inst->hostFigure = hostFigure;
  }
  inst->madeByFigure = 1;
  TVMakeFigureCurrent(c, id);
  return 0;
}

void TVMakeFigureCurrent(TV_struct* c, int64_t id) {
  c->currentInstance = id;
  c->currentSubplot = 0;
  // The list open until now is closed before another is opened, as plotTarget describes one open
  // list at a time. The subplot is attached last because it goes to the list just opened.
  TVClosePlotInstance(c);
  TVInitFnUserData(&c->fnUserData, id, c, true);
  TVOpenPlotInstance(c, id, false);
  TVAttachSubplotToPlotInstance(c, 0);
}

// Fills the target from plotTarget. Its position is the address of plotLength, so a worker that
// advances it commits its elements to the list at once; the list pointer and the capacity are
// copies, which go stale when the list grows.
int TVGraphicsTarget(TV_struct* c, TVCommandTarget* t, TVInstance** instance) {
  // Both conditions are needed: code inside an instance draws there, and code outside one keeps
  // using the current figure once it exists.
  if (c->fnUserData.instance == -1 && c->currentInstance < 0)
    if (int code = TVNewFigure(c)) return code;
  TVPlotTarget* target = &c->plotTarget;
  // Checked before the index is used to look up the subplot's scale; a negative value means that
  // none is attached.
  if (target->plotSubplot < 0 || target->plotSubplot >= TV_MAX_SUBPLOTS) return ZIA_ERR_BAD_CONTEXT;
  TVInstance* inst = TVGetInstance(c, target->plotInstance);
  double* list = TVPlotTargetList(TVPlotArea(c), target);
  if (!inst || !list) return ZIA_ERR_BAD_CONTEXT;
  *t = {&TVGetSubplot(inst, target->plotSubplot)->scale, list, target->plotCapacity, &target->plotLength,
        &inst->styles};
  *instance = inst;
  return 0;
}

// The row handlers below ignore the output count unless they name it; what tells commands with a
// common worker apart, such as plot and plot3, is the flag.
int XF_TVPlot(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Plot, false); }
int XF_TVPlot3(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Plot, true); }
int XF_TVFPlot(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, FPlot, false); }
int XF_TVPolar(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Polar, false); }
int XF_TVArea(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Area, false); }
int XF_TVLine(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Line, false); }
int XF_TVLine3(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Line, true); }
int XF_TVCircle(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Circle, false); }
int XF_TVActiveRegion(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Region, false); }
int XF_TVQuiver(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Quiver, false); }
int XF_Slider(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Slider, false); }
int XF_Button(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Button, false); }
int XF_PushButton(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, PushButton, false); }
int XF_PopupMenu(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, PopupMenu, false); }
int XF_TextField(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, TextField, false); }
int XF_SetTabs(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, SetTabs, false); }
int XF_VertControls(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, VertControls, false); }
int XF_TVBar(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Bar, false); }
int XF_TVBarH(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, BarH, false); }
int XF_TVText(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Text, false); }
int XF_TVMath(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Math, false); }
int XF_TVContour(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Contour, false); }
int XF_TVContour3(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Contour, true); }
int XF_TVImage(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Image, false); }
int XF_TVPColor(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, PColor, false); }
// A query changes nothing to draw; a statement (nOut < 0) shows an empty result.
int XF_TVColorMap(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  if (nIn > 0) {
    // The flag slot carries the request for a result here, not a 3-D choice.
    if (int code = Enter(e, nIn, p, ColorMap, nOut > 0)) return code;
  } else {
    TV_struct* c = TVRuntimeOf(p);
    if (!c) return ZIA_ERR_BAD_CONTEXT;
    TVCommandTarget t;
    TVInstance* inst = nullptr;
    // A query still needs a target, so it too makes a figure when there is none. Going round
    // Enter, it neither grows the list nor sets the redraw flag.
    if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
    if (int code = TVXF_ColorMap(e, 0, &t, nOut > 0)) return code;
  }
  return nOut < 0 ? ZIA_PushVoid(e) : 0;
}
int XF_TVPlotPoly(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, PlotPoly, false); }
int XF_TVMesh(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Mesh, false); }
// Here true selects surf in the worker shared with mesh; it does not mean 3-D as it does for
// plot3.
int XF_TVSurf(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Mesh, true); }
int XF_TVLightAngle(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, LightAngle, false); }
int XF_TVMaterial(ZIAContext* e, int64_t nIn, int64_t, void* p) { return Enter(e, nIn, p, Material, false); }
// Calls its worker directly, so no room is made beforehand, and an overflow code goes back without
// the size estimate that Enter would add.
int XF_TVSensor3(ZIAContext* e, int64_t nIn, int64_t, void* p) {
  TV_struct* c = TVRuntimeOf(p);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  return TVXF_Sensor3(e, nIn, &t);
}
