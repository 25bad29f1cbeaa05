// A host without windows that drives a runtime exactly as every host does:
//   - each engine call it starts (command, expression, public handler, variable write, event) ends with
//     TV_Exec or TV_UpdateAllFigures and is followed by the post-processing step: every id from
//     TV_NextFigureToRedraw is marked for display; when TV_ShouldUpdateGUI holds, the menus are rebuilt and
//     TV_UpdateGUIDone called;
//   - the periodic timer runs TV_ExecZIAThreads, then for every view TV_MakeSubPlots when
//     TV_ShouldMakeSubplots holds, with the post-processing step after a successful rebuild;
//   - each view's own timer reports the pointer for mouse-over and calls TV_Idle, post-processing after each
//     unless it answers 10201 (nothing due; 10202, throttled, for mouse-over);
//   - a new view passes its bounds (TV_SetDrawingArea), rebuilds and post-processes; a view painted with other
//     bounds passes them, schedules TV_UpdateAllFigures for the next pass of the event loop and paints at once.
// Painting is the `paint` callback (the renderer's TV_DrawSubPlots in a drawing host), which clears the
// redraw flag. The host keeps logs of what it did, in order, for tests to compare.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_runtime.h"

// A view's bounds as passed to TV_SetDrawingArea.
struct TVHeadlessBounds {
  double x0 = 0, x1 = 400, y0 = 300, y1 = 0;
  bool operator==(const TVHeadlessBounds&) const = default;
};

struct TVHeadlessHost {
  using Bounds = TVHeadlessBounds;
  struct View {
    int64_t id;
    Bounds bounds;          // as last passed to TV_SetDrawingArea
    bool needsDisplay = false;
  };
  using PaintFn = void (*)(TV_struct** handle, int64_t id, void* data);
  // Reports the pointer position for mouse-over handling (the mouse layer's entry); 10201 (nothing due) and
  // 10202 (throttled) skip the post-processing.
  using MouseOverFn = int (*)(TV_struct** handle, int64_t id, void* data);
  static constexpr int kThrottled = 10202;

  TV_struct** handle;
  PaintFn paint = nullptr;
  void* paintData = nullptr;
  MouseOverFn mouseOver = nullptr;  // null: the pointer is never over a view
  void* mouseOverData = nullptr;
  std::vector<View> views;
  bool updateScheduled = false;  // TV_UpdateAllFigures for the next pass of the event loop
  std::vector<std::string> log;  // "show 3", "gui 3", "paint 3", "make 3", "idle 3", "update"

  explicit TVHeadlessHost(TV_struct** h) : handle(h) {}

  View* FindView(int64_t id) {
    for (View& v : views)
      if (v.id == id) return &v;
    return nullptr;
  }

  // --- The post-processing step -----------------------------------------------------------------------------
  void PostProcess() {
    for (int64_t id = TV_NextFigureToRedraw(*handle, -1); id != -1; id = TV_NextFigureToRedraw(*handle, id)) {
      if (View* v = FindView(id)) v->needsDisplay = true;
      Note("show", id);
      if (TV_ShouldUpdateGUI(*handle, id)) {
        Note("gui", id);
        TV_UpdateGUIDone(*handle, id);
      }
    }
  }
  // Every call the host starts goes through here.
  int Finish(int code) {
    PostProcess();
    return code;
  }

  // --- Calls on behalf of the user ----------------------------------------------------------------------------
  int Command(const std::string& text) {
    return Finish(TV_ExecCommand(handle, text.data(), int64_t(text.size())));
  }
  int Eval(const std::string& text, TVEvalResultFn result, void* data) {
    return Finish(TV_EvalExpression(handle, text.data(), int64_t(text.size()), result, data));
  }
  // A public handler with an optional data argument pushed by the caller; the results stay on the stack.
  int CallPublicHandler(int64_t id, const char* name, int64_t nIn, int64_t* nOut) {
    int code = TV_CallPublicHandler(*handle, id, name, nIn, nOut);
    if (code == 0) code = TV_UpdateAllFigures(handle);
    return Finish(code);
  }
  // Writes the value on top of the stack into the n-th document variable and asks for the rebuild.
  int SetVariable(int64_t id, int64_t n) {
    int code = TV_SetTVVariable(*handle, id, n);
    if (code == 0) {
      TV_RequestRedraw(*handle, id);
      code = TV_UpdateAllFigures(handle);
    }
    return Finish(code);
  }
  int Reset(int64_t id) {
    int code = TV_ResetTVFile(handle, id);
    if (code == 0) code = TV_UpdateAllFigures(handle);
    return Finish(code);
  }

  // --- Timers -------------------------------------------------------------------------------------------------
  // The controller's periodic timer.
  int TimerTick() {
    const int threads = TV_ExecZIAThreads(*handle);
    for (size_t i = 0; i < views.size(); ++i) {
      const int64_t id = views[i].id;
      if (!TV_ShouldMakeSubplots(*handle, id)) continue;
      Note("make", id);
      if (TV_MakeSubPlots(handle, id) == 0) PostProcess();
    }
    return threads;
  }
  // A view's own timer: mouse-over, then idle.
  int IdleTick(int64_t id) {
    if (mouseOver) {
      const int over = mouseOver(handle, id, mouseOverData);
      if (over != TV_ERR_BUSY && over != kThrottled) PostProcess();
    }
    const int code = TV_Idle(handle, id);
    if (code != TV_ERR_BUSY) {
      Note("idle", id);
      PostProcess();
    }
    return code;
  }

  // --- Views --------------------------------------------------------------------------------------------------
  int OpenView(int64_t id, Bounds bounds = {}) {
    views.push_back(View{id, bounds});
    TV_SetDrawingArea(handle, id, bounds.x0, bounds.x1, bounds.y0, bounds.y1);
    const int code = TV_MakeSubPlots(handle, id);
    return Finish(code);
  }
  // The view draws with `bounds`.
  void Paint(int64_t id, Bounds bounds) {
    View* v = FindView(id);
    if (!v) return;
    if (!(bounds == v->bounds)) {
      v->bounds = bounds;
      TV_SetDrawingArea(handle, id, bounds.x0, bounds.x1, bounds.y0, bounds.y1);
      updateScheduled = true;
    }
    v->needsDisplay = false;
    Note("paint", id);
    if (paint) paint(handle, id, paintData);
  }
  // One pass of the event loop: the scheduled update, then every view marked for display is painted.
  int EventLoopPass() {
    int code = 0;
    if (updateScheduled) {
      updateScheduled = false;
      log.push_back("update");
      code = Finish(TV_UpdateAllFigures(handle));
    }
    for (size_t i = 0; i < views.size(); ++i)
      if (views[i].needsDisplay) Paint(views[i].id, views[i].bounds);
    return code;
  }

 private:
  void Note(const char* what, int64_t id) { log.push_back(std::string(what) + " " + std::to_string(id)); }
};

// A paint callback for hosts without a renderer: the view counts as drawn, its redraw flag cleared.
inline void TVHeadlessClearRedraw(TV_struct** handle, int64_t id, void*) {
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags &= ~TV_UPDATE_REDRAW;
}
