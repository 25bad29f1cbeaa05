// Subplots of an instance: fresh subplots, their windows and the figure each one shows.
#include "engine/zia_value.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"

void TVInitSubplot(TVSubplot* sp) {
  TVInitScale(&sp->scale);
  sp->syncGroup = 0;
  sp->syncKind = TV_SYNC_NONE;
  sp->figure = TV_FIGURE_NONE;
  for (int64_t& h : sp->handlers) h = TV_NO_HANDLER;
}

void TVRecalcSubplotDrawingArea(TVInstance* inst) {
  const int64_t n = inst->rows * inst->cols;
  // A free layout keeps each subplot's own outer rectangle; the window is just set again from it.
  if (inst->freeLayout) {
    for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i) {
      TVScale* s = &inst->subplots[i].scale;
      TVSetWindow(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
    }
    return;
  }
  if (inst->rows <= 0 || inst->cols <= 0) return;
  const double w = (inst->areaX1 - inst->areaX0) / double(inst->cols);
  // The height is positive whichever way y runs. areaY0 = 200, areaY1 = 0 and 2 rows give h = 100:
  // the first row spans 200 to 100, the second 100 to 0.
  const double h = (inst->areaY0 > inst->areaY1 ? inst->areaY0 - inst->areaY1 : inst->areaY1 - inst->areaY0) /
                   double(inst->rows);
  const bool yUp = inst->areaY0 > inst->areaY1;
  for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i) {
    // Subplots are numbered row by row: with 2 columns, index 3 is row 1, column 1.
    const int64_t r = i / inst->cols, col = i % inst->cols;
    const double x0 = inst->areaX0 + double(col) * w;
    const double y0 = yUp ? inst->areaY0 - double(r) * h : inst->areaY0 + double(r) * h;
    TVSetWindow(&inst->subplots[i].scale, x0, x0 + w, y0, yUp ? y0 - h : y0 + h);
  }
}

int TVSetSubPlot(TV_struct* c, int64_t id, int64_t row, int64_t col, int64_t figure, bool forced) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t n = inst->rows * inst->cols;
  if (n <= 0) return 0;
  int64_t targets = 0;  // bit i: subplot i
  // A negative row or column means the selected subplots, or the only one. A position outside the
  // grid leaves targets at 0, and the call succeeds without a change.
  if (row < 0 || col < 0) {
    targets = n == 1 ? 1 : inst->selection;
  } else if (row < inst->rows && col < inst->cols) {
    targets = int64_t(1) << (row * inst->cols + col);
  }
  // The figure's name for the scale titles.
  const char* name = "";
  int64_t nameLength = 0;
  if (figure == TV_FIGURE_NOT_FOUND) {
    name = "???";
    nameLength = 3;
  } else if (figure >= 0) {
    int64_t header = 0;
    // The word must be a figure record inside the used library before its text is read; otherwise
    // the title stays empty.
    if (TVGetLibOffset(c, id, &header) == 0 && header + figure < c->libUsed &&
        TVLibWords(c)[header + figure] == TV_REC_FIGURE)
      name = TVLibItemText(c, header + figure + 2, &nameLength);
  }
  for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    TVSubplot* sp = &inst->subplots[i];
    // Without forced, a subplot already showing the figure keeps its scale, handlers and
    // parameter.
    if (!forced && sp->figure == figure) continue;
    TVResetScale(&sp->scale, false);
    sp->figure = figure;
    if (int code = TVGetFigEntries(c, id, figure, -1, sp->handlers, nullptr, nullptr)) return code;
    TVSetScaleTitle(&sp->scale, name, nameLength);
    TVRecalcSubplotDrawingArea(inst);
    // The empty array is pushed as the value for TVSetSubplotParam, so the new figure does not
    // start with the old one's parameter.
    if (inst->initialised && inst->kind == TV_INSTANCE_DOCUMENT) {
      if (int code = ZIA_PushEmptyArray(TVEngine(c))) return code;
      if (int code = TVSetSubplotParam(c, id, i)) return code;
    }
    sp->syncGroup = 0;
    sp->syncKind = TV_SYNC_NONE;
  }
  return 0;
}
