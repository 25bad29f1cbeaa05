// Reset, rebuild, termination and language change of instances. Handler calls may grow and move the block,
// so the context and the instance are looked up again after each one.
#include "runtime/tv_lifecycle.h"

#include "engine/zia_base.h"
#include "runtime/tv_datafiles.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Offset (from the file header) of the first record of `kind` visible under the language, or -1.
int64_t FirstRecord(TV_struct* c, int64_t id, int64_t kind) {
  int64_t pos = -1;
  return TVGetNextLibElement(c, id, &pos, kind) == 0 ? pos : -1;
}

// Runs every handler record of `search` kind in document order (the handler item right after the size word);
// the first failure stops them. *outRan counts the handlers run.
int RunHandlers(TV_struct** handle, int64_t id, int64_t search, int64_t eventKind, const char* name,
                int64_t* outRan) {
  // The walk keeps an offset, which survives a move of the block, and reads *handle anew each
  // turn. If the instance's records are gone after a handler, the next lookup fails and the run
  // ends with 0.
  int64_t pos = -1;
  while (TVGetNextLibElement(*handle, id, &pos, search) == 0) {
    TVCallArgs a;
    a.instance = id;
    a.handler = pos + 2;
    a.eventKind = eventKind;
    a.name = name;
    // Counted before the call, so a failing handler is included; TVUpdateLanguage therefore
    // rebuilds after a failure too.
    if (outRan) ++*outRan;
    if (int code = TVCallFunction(handle, a)) return code;
  }
  return 0;
}

// Opens the display list fresh, appends every subplot's start element and runs its draw handler, then commits
// the list; a failing draw handler ends the loop and its code is returned. With `full` (the ordinary rebuild)
// the pressed control is restored for the handler and each drawn scale is marked.
int DrawSubplots(TV_struct** handle, int64_t id, bool full) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  TVOpenPlotInstance(c, id, true);
  int code = 0;
  // Taken once, before a handler can change the grid. A 2 x 3 grid gives indexes 0 to 5, and
  // TV_MAX_SUBPLOTS bounds the index into subplots.
  const int64_t n = inst->rows * inst->cols;
  for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i) {
    c = *handle;
    inst = TVGetInstance(c, id);
    TVAttachSubplotToPlotInstance(c, i);
    TVPlotTarget* t = &c->plotTarget;
    double* list = TVPlotTargetList(TVPlotArea(c), t);
    if (!list || !TVNewPlot(list, t->plotCapacity, &t->plotLength, i)) break;
    TVSubplot* sp = &inst->subplots[i];
    // A handler that ends with the alternate axis selected must not send the next run's first curves there.
    TVResetLimits(&sp->scale, true);
    // A subplot without a draw handler still has its start element and, in a full rebuild, gets
    // its drawn mark.
    if (sp->handlers[TV_SP_DRAW] >= 0) {
      TVCallArgs a;
      a.instance = id;
      a.handler = sp->handlers[TV_SP_DRAW];
      a.subplot = i;
      a.eventKind = TV_REC_DRAW;
      a.restorePressed = full;
      a.name = "draw";
      if ((code = TVCallFunction(handle, a))) break;
    }
    if (full) TVGetInstance(*handle, id)->subplots[i].scale.drawn = 1;
  }
  // Reached after a failed handler as well, so the list does not stay open.
  TVClosePlotInstance(*handle);
  return code;
}

}  // namespace

int CallTermHandlers(TV_struct** handle, int64_t id) {
  TVInstance* inst = TVGetInstance(*handle, id);
  if (!inst || !inst->initialised) return 0;
  int64_t header = 0;
  if (int code = TVGetLibOffset(*handle, id, &header)) return code;
  // Cleared before the handlers run, so a reset or termination started from one of them does not
  // run them a second time. The instance stays uninitialised even when a handler fails.
  inst->initialised = 0;
  inst->idleState = 0;
  return RunHandlers(handle, id, TV_REC_TERMINATE, TV_REC_TERMINATE, "terminate", nullptr);
}

// Scripts only get a fresh grid and a run. Documents go through a fixed order: terminate handlers,
// variables, grid, first figure, init handlers, data text, then the first drawing.
int TVResetTVFile1(TV_struct** handle, int64_t id) {
  TVInstance* inst = TVGetInstance(*handle, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->initFailed) return TV_ERR_INIT_INSTANCE_FAILED;
  if (TV_IsTVScript(*handle, id)) {
    inst->kind = TV_INSTANCE_SCRIPT;
    inst->firstRun = 1;
    int code = TVInitSubPlots(*handle, id, false);
    if (!code) code = TV_MakeSubPlots(handle, id);
    if (code && (inst = TVGetInstance(*handle, id))) inst->initFailed = 1;
    return code;
  }
  inst->kind = TV_IsTVFile(*handle, id) ? TV_INSTANCE_DOCUMENT : TV_INSTANCE_OTHER;
  int64_t header = 0;
  if (int code = TVGetLibOffset(*handle, id, &header)) {
    inst->initFailed = 1;
    return code;
  }
  inst->idleState = 1;
  inst->idleValue = inst->lastIdleTime = -1;
  // The code is dropped on purpose: a failing terminate handler must not keep the document from
  // being reset.
  if (inst->initialised) (void)CallTermHandlers(handle, id);

  TV_struct* c = *handle;
  inst = TVGetInstance(c, id);
  inst->selection = 0;
  // Comes after the terminate handlers, which can still read the old values, and before the init
  // handlers, which set the new ones.
  int code = TVV_ClearVariables(Vars(c), id);
  if (!code) code = TVInitSubPlots(c, id, false);
  if (!code) {
    const int64_t figure = FirstRecord(c, id, TV_REC_FIGURE);
    // The first figure visible under the language goes in ahead of the init handlers, so layout
    // changes they make come later and stand.
    if (figure >= 0) code = TVSetSubPlot(c, id, -1, -1, figure, true);
  }
  if (!code) {
    const int64_t ui = FirstRecord(c, id, TV_REC_USERINTERFACE);
    if (ui >= 0) {
      // Word 2 holds the options and words 3 to 6 the removed commands. They are copied now
      // because this pointer may be stale once a handler has run.
      const int64_t* words = TVLibWords(c) + header + ui;
      inst->uiOptions = words[2];
      for (int k = 0; k < 4; ++k) inst->removedCommands[k] = words[3 + k];
    }
    // While this flag is set, TV_MakeSubPlots returns 0 without drawing, so an init handler cannot
    // trigger a rebuild of a half-initialised document. It is lowered again even when a handler
    // fails.
    inst->updateFlags |= TV_UPDATE_INIT_RUNNING;
    code = RunHandlers(handle, id, TV_REC_INIT, TV_REC_INIT, "init", nullptr);
    c = *handle;
    inst = TVGetInstance(c, id);
    inst->updateFlags &= ~TV_UPDATE_INIT_RUNNING;
    TVReleasePlotBlock(TVPlotArea(c), id);
  }
  // The document's data text, after the init handlers.
  if (const int64_t data = code ? -1 : FirstRecord(c, id, TV_REC_DATA); data >= 0) {
    int64_t length = 0;
    const char* text = TVLibItemText(c, header + data + 2, &length);
    code = TV_LoadVariables(handle, id, text, length);
    c = *handle;
    inst = TVGetInstance(c, id);
  }
  // With initFailed set, further calls return TV_ERR_INIT_INSTANCE_FAILED at once; TV_ResetTVFile
  // clears the mark to try again.
  if (code) {
    inst->idleState = 0;
    inst->idleMode = 0;
    inst->initFailed = 1;
    return code;
  }
  // Must precede TV_MakeSubPlots, which calls this reset for an uninitialised document and would
  // otherwise recurse. A drawing error after this point is returned but leaves the instance
  // initialised.
  inst->initialised = 1;
  inst->idleState = TV_DoesIdleHandlerExist(c, id) ? 2 : 0;
  inst->idleMode = 0;
  code = TV_MakeSubPlots(handle, id);
  if ((inst = TVGetInstance(*handle, id))) {
    inst->updateFlags &= ~(TV_UPDATE_RESIZE | TV_UPDATE_RESET);
    inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
  }
  return code;
}

int TV_ResetTVFile(TV_struct** handle, int64_t id) {
  TVInstance* inst = TVGetInstance(*handle, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  inst->initFailed = 0;
  return TVResetTVFile1(handle, id);
}

// The handlers run first because they need the records and the instance. Both are removed even if
// a handler failed; its code is only reported.
int TV_TerminateTVFile(TV_struct** handle, int64_t id) {
  if (!TVGetInstance(*handle, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  const int code = CallTermHandlers(handle, id);
  TVRemoveTVLib(*handle, id);
  TVDeleteInstance(*handle, id);
  return code;
}

int TV_TerminateAllTVFiles(TV_struct** handle) {
  while (TV_GetNumberOfInstances(*handle) > 0) {
    // Slot 0 is taken each time because the array shrinks with every removal. After a failure that
    // instance is gone already, so another call goes on with the rest.
    if (int code = TV_TerminateTVFile(handle, TVInstanceSlot(*handle, 0)->id)) return code;
  }
  return 0;
}

int TV_MakeSubPlots(TV_struct** handle, int64_t id) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->updateFlags & TV_UPDATE_INIT_RUNNING) return 0;
  // Keeps a running script from starting itself again through a rebuild request.
  if (inst->kind == TV_INSTANCE_SCRIPT && inst->scriptRunning) return TV_ERR_BUSY;
  inst->editingField = -1;
  if (inst->kind == TV_INSTANCE_OTHER) {
    // There is nothing to draw for this kind. It is reset once and marked initialised whatever the
    // outcome, so later rebuilds do not repeat the attempt.
    if (!inst->initialised) {
      (void)TVResetTVFile1(handle, id);
      if ((inst = TVGetInstance(*handle, id))) inst->initialised = 1;
    }
    return 0;
  }
  TVReleasePlotBlock(TVPlotArea(c), id);
  if (inst->kind == TV_INSTANCE_SCRIPT) {
    // A script chooses its subplots itself, so all limits are reset up front, not one by one as in
    // DrawSubplots.
    for (int64_t i = 0; i < inst->rows * inst->cols && i < TV_MAX_SUBPLOTS; ++i)
      TVResetLimits(&inst->subplots[i].scale, true);
    TVOpenPlotInstance(c, id, true);
    const int code = TVExecTVScript(handle, id);
    c = *handle;
    TVClosePlotInstance(c);
    // The update flags stay untouched on this path, so a pending rebuild remains requested.
    if (code == TV_ERR_BUSY) return code;
    if ((inst = TVGetInstance(c, id))) {
      inst->firstRun = 0;
      inst->dragPending = 0;
      inst->updateFlags = (inst->updateFlags & ~TV_UPDATE_REBUILD) | TV_UPDATE_REDRAW;
    }
    return code;
  }
  // The reset ends by calling this function again, now with initialised set, and that inner call
  // does the drawing.
  if (!inst->initialised) return TVResetTVFile1(handle, id);
  const int code = DrawSubplots(handle, id, true);
  c = *handle;
  TVSaveCurrentFigureProps(c, id);
  inst = TVGetInstance(c, id);
  inst->updateFlags = (inst->updateFlags & ~TV_UPDATE_REBUILD) | TV_UPDATE_REDRAW | TV_UPDATE_MENU_STATES;
  return code;
}

int TVUpdateLanguage(TV_struct** handle, int64_t id) {
  int64_t header = 0;
  int code = 0;
  if (TVGetLibOffset(*handle, id, &header) == 0) {
    int64_t ran = 0;
    code = RunHandlers(handle, id, TV_SEARCH_LANGUAGE_INIT, TV_SEARCH_LANGUAGE_INIT, "init", &ran);
    if (ran > 0) {
      if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags &= ~TV_UPDATE_LANGUAGE;
      const int made = TV_MakeSubPlots(handle, id);
      // The rebuild runs even after a failed init handler, and the handler's code takes precedence
      // over the rebuild's.
      if (!code) code = made;
    }
  }
  // Looked up again since handlers may have moved the block. New host menus are requested even
  // when no init handler ran.
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id))
    *flags = (*flags & ~(TV_UPDATE_LANGUAGE | TV_UPDATE_HOST_MENUS)) | TV_UPDATE_HOST_MENUS;
  return code;
}

// An idle handler inside an unselected language section does not count.
bool TV_DoesIdleHandlerExist(TV_struct* c, int64_t id) {
  return TVGetInstance(c, id) && FirstRecord(c, id, TV_REC_IDLE) >= 0;
}

// Neither kind nor initialised is checked, so unlike TV_MakeSubPlots it never starts a reset or
// runs a script; it suits documents already initialised.
int TVMakeSubPlotsNoSaveFig(TV_struct** handle, int64_t id) {
  if (!TVGetInstance(*handle, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  TVReleasePlotBlock(TVPlotArea(*handle), id);
  return DrawSubplots(handle, id, false);
}
