/*
 * Connects the engine's scale, label, camera, style and subplot commands to the workers that carry
 * them out. An entry turns its param into the runtime and refuses a null one; the scale, label and
 * camera rows then let TVGraphicsTarget find the scale and instance to work on. A failing step
 * ends the command with an error code, so the redraw flag is raised only after the worker has
 * succeeded. The subplot command also changes where later commands go: it may replace the grid,
 * then makes one subplot current and opens a plot segment for it.
 */
#include "runtime/tv_scale_rows.h"

#include <cmath>

#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_camera_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_scale_commands.h"
#include "figures/tv_style_commands.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"

namespace {

using Worker = int (*)(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);

// When a successful command asks for the figure to be drawn again.
enum Redraw { kAlways, kWithInput, kWithTwoInputs };

// Shared path of the plain rows: resolve the target, run the worker, then mark the figure. The
// redraw policy looks at nIn alone: with nIn 0, XF_TVScale leaves the flags untouched while
// XF_TVTitle still raises the redraw.
int Enter(ZIAContext* e, int64_t nIn, int64_t nOut, void* param, Worker worker, Redraw redraw) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  if (int code = worker(e, nIn, nOut, &t)) return code;
  const bool drawAgain = redraw == kAlways || (redraw == kWithInput ? nIn > 0 : nIn >= 2);
  if (drawAgain) inst->updateFlags |= TV_UPDATE_REDRAW;
  if (redraw == kWithTwoInputs && nIn >= 2) TVInvalidateCharSize(t.scale);
  return 0;
}

}  // namespace

// Like Enter, except that the worker reports through changed whether the figure needs drawing, so
// the number of inputs plays no part here.
template <TVCamCommand command>
int XF_TVCamera(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  bool changed = false;
  if (int code = TVCameraCommand(e, t.scale, command, nIn, nOut, &changed)) return code;
  if (changed) inst->updateFlags |= TV_UPDATE_REDRAW;
  return 0;
}
// The template body is visible only in this source file, so a command without an instantiation in
// this list would fail to link when another file uses it.
template int XF_TVCamera<TVCamCommand::Position>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Target>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Up>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Dolly>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Orbit>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Pan>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Roll>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Zoom>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::ViewAngle>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVCamera<TVCamCommand::Projection>(ZIAContext*, int64_t, int64_t, void*);

int XF_TVScale(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_Scale, kWithInput);
}
int XF_TVAltScale(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_AltScale, kWithInput);
}
int XF_TVDAspect(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_DAspect, kWithInput);
}
int XF_TVScaleFactor(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_ScaleFactor, kAlways);
}
int XF_TVPlotOption(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_PlotOption, kAlways);
}
int XF_TVLabel(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_Label, kAlways);
}
int XF_TVTitle(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_Title, kAlways);
}
int XF_TVTicks(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_Ticks, kAlways);
}
int XF_TVTickFormat(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_TickFormat, kAlways);
}
int XF_TVLegend(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_Legend, kAlways);
}
int XF_TVSubplotStyle(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return Enter(e, nIn, nOut, p, TVXF_SubplotStyle, kWithTwoInputs);
}

int XF_TVFigureStyle(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  // The calling instance wins when there is one, otherwise the current figure is used. With
  // neither, a figure is made first, which is why id is read after this step.
  if (c->fnUserData.instance == -1 && c->currentInstance < 0)
    if (int code = TVNewFigure(c)) return code;
  const int64_t id = c->fnUserData.instance >= 0 ? c->fnUserData.instance : c->currentInstance;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  if (int code = TVXF_EditStyleTable(e, nIn, nOut, &inst->styles, "figurestyle")) return code;
  if (nIn >= 2) {
    inst->updateFlags |= TV_UPDATE_REDRAW;
    // The plot target belongs to the runtime and may point at another figure or at no subplot, so
    // both id and index are checked before the subplot is fetched.
    const TVPlotTarget& target = c->plotTarget;
    if (target.plotInstance == id && target.plotSubplot >= 0 && target.plotSubplot < TV_MAX_SUBPLOTS)
      TVInvalidateCharSize(&TVGetSubplot(inst, target.plotSubplot)->scale);
  }
  return 0;
}

// Needs no figure, since the table belongs to the runtime; no redraw is requested for figures
// already open.
int XF_TVDefaultStyle(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  return TVXF_EditStyleTable(e, nIn, nOut, &c->styles, "defaultstyle");
}

namespace {

// A whole number held by a double, or -1.
int64_t WholeOf(double v) { return v == std::trunc(v) && std::fabs(v) < 1e6 ? int64_t(v) : -1; }

// The grid and the subplot: "rcn" as three digits 1 to 9, a number 111 to 999, or three numbers.
int ReadSubplotArgs(ZIAContext* e, int64_t nIn, int64_t* rows, int64_t* cols, int64_t* number) {
  if (nIn == 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 3) {
    double v[3];
    // Index 0 is the last argument, so argument k sits at 2 - k: subplot(2, 3, 4) fills v with 2,
    // 3, 4.
    for (int64_t k = 0; k < 3; ++k)
      if (ZIA_GetReal(e, 2 - k, &v[k]) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
    *rows = WholeOf(v[0]), *cols = WholeOf(v[1]), *number = WholeOf(v[2]);
    return 0;
  }
  if (ZIA_IsCharArray(e, 0)) {
    char digits[4];
    int64_t length = 0;
    if (ZIA_GetString(e, 0, digits, sizeof digits, &length) != 0 || length != 3) return ZIA_ERR_BAD_ARG;
    for (int k = 0; k < 3; ++k)
      if (digits[k] < '1' || digits[k] > '9') return ZIA_ERR_BAD_ARG;
    *rows = digits[0] - '0', *cols = digits[1] - '0', *number = digits[2] - '0';
    return 0;
  }
  double v = 0;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (ZIA_GetReal(e, 0, &v) != 0 || !(v >= 111 && v <= 999)) return ZIA_ERR_BAD_ARG;
  // A fraction is cut off: 234.9 becomes 234 and gives rows 2, cols 3, number 4. A zero digit, as
  // in 203, passes here and is refused by the caller's range check.
  const int64_t m = int64_t(v);
  *rows = m / 100, *cols = m / 10 % 10, *number = m % 10;
  return 0;
}

}  // namespace

int XF_TVSubplot(ZIAContext* e, int64_t nIn, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !c->fnUserData.topLevel) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  int64_t rows = 0, cols = 0, number = 0;
  if (int code = ReadSubplotArgs(e, nIn, &rows, &cols, &number)) return code;
  // Also catches the -1 that WholeOf returns for values such as 2.5 or NaN.
  if (rows < 1 || rows > 4 || cols < 1 || cols > 4 || number < 1 || number > rows * cols) return ZIA_ERR_BAD_ARG;
  const int64_t id = inst->id;
  // The grid never exceeds the instance's capacity; a grid that would not fit is refused.
  if (rows * cols > inst->maxSubplots) return ZIA_ERR_BAD_ARG;
  TVPlotTarget* target = &c->plotTarget;
  // Repeating the same grid skips this block, so 221 followed by 222 keeps what the first subplot
  // received.
  if (rows != inst->rows || cols != inst->cols) {
    // Comes before the list is emptied, so a failure here returns with the plot length unchanged.
    if (int code = TVSetSubPlotArray(c, id, rows, cols)) return code;
    target->plotLength = 0;
    TVReleasePlotBlock(TVPlotArea(c), id);
    // Looked up again so that the loop does not rely on a pointer taken before the grid was
    // replaced.
    inst = TVGetInstance(c, id);
    for (int64_t i = 0; i < rows * cols; ++i) TVResetScale(&inst->subplots[i].scale, true);
    inst->updateFlags |= TV_UPDATE_REDRAW;
  }
  // Subplots are numbered along the rows from 1: in a 2 x 3 grid number 5 gives index 4, thus row
  // 1, column 1.
  const int64_t index = number - 1;
  if (int code = TVSetSubPlot(c, id, index / cols, index % cols, TV_FIGURE_NONE, true)) return code;
  c->currentSubplot = index;
  TVAttachSubplotToPlotInstance(c, index);
  // The current subplot has already moved when a full list makes this fail.
  if (!TVNewPlot(t.list, target->plotCapacity, &target->plotLength, index)) return TV_ERR_PLOT_OVERFLOW;
  return ZIA_RemoveObjects(e, 0, nIn);
}
