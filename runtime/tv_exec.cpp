// The host execution API, the console-input hand-over and the update-flag servicing.
#include "runtime/tv_exec.h"

#include <cstring>

#include "compiler/zia_call.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_feval.h"
#include "engine/zia.h"
#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_special.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"
#include "textio/zia_display.h"

namespace {

// The message table has a row for this code, but TVErrorCode has no name for it.
constexpr int kInvalidFigureId = 10046;
// The flags that make TV_UpdateAllFigures walk the instances. TV_UPDATE_REDRAW and
// TV_UPDATE_HOST_MENUS are not among them: the host asks for those through the query functions
// below.
constexpr int32_t kServicedFlags =
    TV_UPDATE_REBUILD | TV_UPDATE_RESIZE | TV_UPDATE_RESET | TV_UPDATE_RECOMPILE | TV_UPDATE_LANGUAGE;

// The console hand-over. The line points into the host's text only while TV_ExecCommand runs.
struct StdinHandOver {
  // Goes from idle to waiting when a read finds no line, to available when TV_ExecCommand brings
  // one, and back to idle when the line is read or dropped.
  int64_t state;
  const char* line;
  int64_t length;
};
// One hand-over for the whole process, whatever context reads or runs.
StdinHandOver gStdin = {TV_STDIN_IDLE, nullptr, 0};

void DropLine() { gStdin = {TV_STDIN_IDLE, nullptr, 0}; }

// Worked out at each use and not kept, since the regions belong to a block that can grow.
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }


// Growing does not turn the failure into a success: the code still goes back to the caller, who
// may repeat the operation with more room.
int GrowFor(TV_struct** handle, int code) {
  if (TVIsMemoryError(code)) TVExpandMem(handle, code);
  return code;
}

// Runs the resize handlers in file order; the first failure stops them (its message is written by the
// handler path).
void RunResizeHandlers(TV_struct** handle, int64_t id) {
  // A position of -1 starts the search before the first record. The context is read through the
  // handle in each round, because the handler just called may have changed it.
  for (int64_t pos = -1; TVGetNextLibElement(*handle, id, &pos, TV_REC_RESIZE) == 0;) {
    TVCallArgs a;
    a.instance = id;
    a.handler = pos + 2;
    a.eventKind = TV_REC_RESIZE;
    a.name = "resize";
    if (TVCallFunction(handle, a)) return;
  }
}

// Services one instance's flags; 0 or the code that ends TV_UpdateAllFigures.
int UpdateInstance(TV_struct** handle, int64_t id) {
  // This pointer does not outlive a call that runs document code. It is fetched again after each
  // such step, and null then means that the instance is gone.
  int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id);
  if (!flags) return 0;
  // Comes before the other flags so that the handlers run below use the newly compiled functions.
  if (*flags & TV_UPDATE_RECOMPILE) {
    if (int code = TVCompileTVFileFunctions(handle, id)) return code;
    if (!(flags = TVUpdatePlotFlagsPtr(*handle, id))) return 0;
  }
  *flags &= ~TV_UPDATE_INIT_RUNNING;
  TVInstance* inst = TVGetInstance(*handle, id);
  int64_t header = 0;
  if (TVGetLibOffset(*handle, id, &header)) {
    // A figure made by code outside any document: its list is the code's; there is nothing to reset, no
    // resize handler and no draw handler.
    *flags &= ~(TV_UPDATE_RESET | TV_UPDATE_RESIZE | TV_UPDATE_REBUILD | TV_UPDATE_LANGUAGE);
    inst->initialised = 1;
    return 0;
  }
  // An instance that was never initialised is reset even without the flag. A reset takes the place
  // of the resize and language steps, which are skipped in that pass.
  if (!inst->initialised || (*flags & TV_UPDATE_RESET)) {
    if (int code = TVResetTVFile1(handle, id)) return code;
  } else {
    // A resize ends as a rebuild request, which the last test of this function serves in the same
    // pass.
    if (*flags & TV_UPDATE_RESIZE) {
      RunResizeHandlers(handle, id);
      if (!(flags = TVUpdatePlotFlagsPtr(*handle, id))) return 0;
      *flags = (*flags & ~TV_UPDATE_RESIZE) | TV_UPDATE_REBUILD;
    }
    // The result is dropped on purpose of the flow: a failure here does not keep the figure from
    // being rebuilt.
    if (*flags & TV_UPDATE_LANGUAGE) (void)TVUpdateLanguage(handle, id);
  }
  // Fetched once more because a reset, a handler or the language update may have set the rebuild
  // flag or removed the instance.
  if ((flags = TVUpdatePlotFlagsPtr(*handle, id)) && (*flags & TV_UPDATE_REBUILD))
    return TV_MakeSubPlots(handle, id);
  return 0;
}

// The id of the n-th document variable of the instance.
int VariableAt(TV_struct* c, int64_t id, int64_t n, int64_t* outVarId) {
  if (n < 0) return TV_ERR_VAR_NOT_FOUND;
  if (!TVGetInstance(c, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  // Here i walks all variables and k counts those above TV_LAST_HIDDEN_ID. If the first three are
  // hidden, n = 1 gives the variable at i = 4. Past the last variable, the error of the index
  // lookup ends the loop.
  for (int64_t i = 0, k = 0;; ++i) {
    int64_t varId = 0;
    if (int code = TVV_GetVarIdFromIndex(Vars(c), id, i, false, &varId)) return code;
    if (varId <= TV_LAST_HIDDEN_ID) continue;
    if (k++ == n) {
      *outVarId = varId;
      return 0;
    }
  }
}

// The public handler's item.
int64_t* HandlerItem(TV_struct* c, int64_t id, int64_t handler) {
  // The handler is an offset from the library header, so it can be kept on the engine's stack and
  // turned into an address when needed. Null when the instance has no library.
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return nullptr;
  return TVLibWords(c) + header + handler;
}

// h[2] is the number of outputs of the handler, the bound of the list of their variable ids.
bool HasXDataOutput(int64_t* h) {
  for (int64_t i = 0; i < h[2]; ++i)
    if (TVHandlerOutputs(h)[i] == TV_VAR_XDATA) return true;
  return false;
}

}  // namespace

// Runs the engine until it has nothing left to do or the host aborts. ZIA_COME_BACK as the result
// means stopped early, with the message shown, the plot instance closed and the stack cut back to
// mark. Other codes come back with the stack as it is, for the caller to clean.
int TVRunToEnd(TV_struct* c, int code, int64_t mark) {
  if (code != ZIA_COME_BACK) return code;
  ZIAContext* e = TVEngine(c);
  if (c->abortCB) {
    // The callback is asked only between slices that leave work to do, so code that ends in its
    // first slice never reaches it.
    do code = ZIA_Execute(e, 1);
    while (code == ZIA_COME_BACK && !c->abortCB(c->abortData));
  } else {
    code = ZIA_Execute(e, 0);
  }
  if (code == ZIA_COME_BACK) {
    ZIA_SetErrorMessage(e, ZIA_COME_BACK, nullptr, 0, false);
    ZIA_DisplayErrorMessage(e, ZIA_COME_BACK, true);
    TVClosePlotInstance(c);
    ZIA_CleanStack(e, mark);
  }
  return code;
}

int64_t TVGetStdinState() { return gStdin.state; }

// Prepares the context for host code and opens the display list of the current instance. With a
// negative current instance only the user data are set up. TV_Exec or TV_EvalExpression closes the
// list again.
int TV_PreExec(TV_struct** handle) {
  TV_struct* c = *handle;
  const int64_t id = c->currentInstance;
  TVInstance* inst = id >= 0 ? TVGetInstance(c, id) : nullptr;
  if (id >= 0 && !inst) return TV_ERR_NONEXISTENT_INSTANCE;
  TVInitFnUserData(&c->fnUserData, id, c, true);
  if (!inst) return 0;
  TVOpenPlotInstance(c, id, false);
  const int64_t n = inst->rows * inst->cols;
  // A subplot number left from a larger layout falls back to the last one: with 2 rows and 3
  // columns, 7 becomes 5.
  if (c->currentSubplot < 0 || c->currentSubplot >= n) c->currentSubplot = n - 1;
  TVAttachSubplotToPlotInstance(c, c->currentSubplot);
  return 0;
}

// Takes the code of an evaluation already started, finishes the run and brings the figures up to
// date. ZIA_COME_BACK asks it to go on running.
int TV_Exec(TV_struct** handle, int code) {
  if (code == ZIA_COME_BACK) {
    code = TVRunToEnd(*handle, code, 0);
    // After an abort TVRunToEnd has already closed the list and cleaned the stack.
    if (code == ZIA_COME_BACK) return code;
  }
  TV_struct* c = *handle;
  TVClosePlotInstance(c);
  if (code == ZIA_OK || code == ZIA_WAIT_INPUT || code == ZIA_SUSPENDED) {
    // Waiting for a line or stopped in the debugger is no failure: the host learns of it from the prompt
    // (TV_DisplayPrompt writes none while code waits) and TV_IsSuspended.
    code = TV_UpdateAllFigures(handle);
  } else {
    // After a failure the figures are not updated here; their flags stay set for a later update.
    ZIA_CleanStack(TVEngine(c), 0);
  }
  return GrowFor(handle, code);
}

int TV_ExecCommand(TV_struct** handle, const char* text, int64_t length) {
  if (int code = TV_PreExec(handle)) return code;
  // A negative length means text ended by a zero; null text then counts as empty.
  if (length < 0) length = text ? int64_t(std::strlen(text)) : 0;
  int code = 0;
  // When code waits for input, the text is the answer to its read and not a command. Passing
  // ZIA_COME_BACK makes TV_Exec resume the engine instead of compiling anything.
  if (gStdin.state == TV_STDIN_WAITING) {
    gStdin = {TV_STDIN_AVAILABLE, text, length};
    code = TV_Exec(handle, ZIA_COME_BACK);
  } else {
    DropLine();
    code = TV_Exec(handle, ZIA_EvalCmdLineCommand(TVEngine(*handle), text, length, true));
  }
  // The host's text is not kept past this call.
  if (gStdin.state == TV_STDIN_AVAILABLE) DropLine();
  // If the code asked for another line meanwhile, the state is waiting and has been left so, and
  // the next call supplies that line.
  return code;
}

// Evaluates a single expression, updates the figures and hands its displayed text to result. The
// text lies in borrowed plot memory and its length is given separately, so result must copy what
// it wants to keep.
int TV_EvalExpression(TV_struct** handle, const char* text, int64_t length, TVEvalResultFn result, void* data) {
  if (int code = TV_PreExec(handle)) return code;
  TV_struct* c = *handle;
  ZIAContext* e = TVEngine(c);
  int64_t count = 0;
  int code = ZIA_CompileListOfExpressions(e, text, length, &count);
  // Two or more expressions are refused before running; none at all returns 0 without calling
  // result.
  if (code == 0 && count != 1) {
    ZIA_RemoveCompiledExpression(e);
    TVClosePlotInstance(c);
    return count > 1 ? ZIA_ERR_TOO_MANY_OUTPUTS : 0;
  }
  if (code) {
    ZIA_DisplayErrorMessage(e, code, true);
    TVClosePlotInstance(c);
    return GrowFor(handle, code);
  }
  // The compiled expression has not run yet; ZIA_COME_BACK is passed to make TVRunToEnd start it.
  code = TVRunToEnd(c, ZIA_COME_BACK, 0);
  if (code == ZIA_COME_BACK) return code;
  // The scratch memory below lies in the plot blocks' free space, where an open list also lies.
  TVClosePlotInstance(c);
  if (code) {
    ZIA_CleanStack(e, 0);
    return GrowFor(handle, code);
  }
  // The value stays on the engine's stack during the update, so a failure has to remove it.
  if ((code = TV_UpdateAllFigures(handle))) {
    ZIA_RemoveObjects(TVEngine(*handle), 0, 1);
    return GrowFor(handle, code);
  }
  // The update works through the handle, so the context and engine pointers are taken afresh.
  c = *handle;
  e = TVEngine(c);
  void* scratch = nullptr;
  int64_t bytes = 0;
  TV_GetTmpMemPlot(c, &scratch, &bytes);
  int64_t written = 0;
  char* buffer = static_cast<char*>(scratch);
  ZIA_SetStringOutput(e, buffer, bytes, &written);
  code = MS_display(e, ZIA_FD_STRING, true);
  // Detaches the scratch memory and the local counter on success and failure alike, before either
  // goes out of use.
  ZIA_SetStringOutput(e, nullptr, 0, nullptr);
  if (code) {
    ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  return result ? result(e, 1, buffer, written, data) : 0;
}

int TV_ExecZIAThreads(TV_struct* c) { return ZIA_Execute(TVEngine(c), 0); }

void TV_DisplayPrompt(TV_struct* c) {
  // The next line typed is input for the waiting code, so no command prompt is shown.
  if (gStdin.state == TV_STDIN_WAITING) return;
  ZIAContext* e = TVEngine(c);
  if (ZIA_IsSuspended(e))
    ZIA_Write(e, ZIA_FD_PROMPT, "D> ", 3);
  else
    ZIA_Write(e, ZIA_FD_PROMPT, "> ", 2);
}

bool TV_IsSuspended(TV_struct* c) { return ZIA_IsSuspended(TVEngine(c)); }

ZIAContext* TV_GetZIAPtr(TV_struct* c) { return TVEngine(c); }

int TV_UpdateAllFigures(TV_struct** handle) {
  // Returning here leaves an open display list open; it is closed only when there is something to
  // service.
  if (!(TVAllUpdatePlotFlags(*handle) & kServicedFlags)) return 0;
  TVClosePlotInstance(*handle);
  // Handlers may create or delete instances: walk by position, from the id found there.
  for (int64_t k = 0; k < (*handle)->instanceCount; ++k) {
    // The first failure ends the walk, and the instances after it keep their flags for the next
    // call.
    const int64_t id = TVInstanceSlot(*handle, k)->id;
    if (int code = UpdateInstance(handle, id)) return code;
  }
  return 0;
}

// Start with -1 and pass back each id received. With instances 4, 7 and 9, of which 4 and 9 need
// drawing, the answers are 4, 9 and -1. A previous id that no longer exists also gives -1.
int64_t TV_NextFigureToRedraw(TV_struct* c, int64_t previous) {
  int64_t k = 0;
  if (previous != -1) {
    while (k < c->instanceCount && TVInstanceSlot(c, k)->id != previous) ++k;
    if (k == c->instanceCount) return -1;
    ++k;
  }
  for (; k < c->instanceCount; ++k) {
    const TVInstance* inst = TVInstanceSlot(c, k);
    if (inst->updateFlags & TV_UPDATE_REDRAW) return inst->id;
  }
  return -1;
}

// Asking does not clear the flag; TV_DrawSubPlots does that once the figure is painted.
bool TV_ShouldRedrawFigure(TV_struct* c, int64_t id) {
  const int32_t* flags = TVUpdatePlotFlagsPtr(c, id);
  return flags && (*flags & TV_UPDATE_REDRAW);
}

// More than a query: it also ends the init-running state, as UpdateInstance does.
bool TV_ShouldMakeSubplots(TV_struct* c, int64_t id) {
  int32_t* flags = TVUpdatePlotFlagsPtr(c, id);
  if (!flags) return false;
  *flags &= ~TV_UPDATE_INIT_RUNNING;
  return (*flags & TV_UPDATE_REBUILD) != 0;
}

bool TV_ShouldUpdateGUI(TV_struct* c, int64_t id) {
  const int32_t* flags = TVUpdatePlotFlagsPtr(c, id);
  return flags && (*flags & TV_UPDATE_HOST_MENUS);
}

// The menu flag stays set until the host calls this, so it belongs after the menus are updated.
void TV_UpdateGUIDone(TV_struct* c, int64_t id) {
  if (int32_t* flags = TVUpdatePlotFlagsPtr(c, id)) *flags &= ~TV_UPDATE_HOST_MENUS;
}

// Sets the rebuild flag, not the redraw flag: the subplots are made again at the next
// TV_UpdateAllFigures.
void TV_RequestRedraw(TV_struct* c, int64_t id) {
  if (int32_t* flags = TVUpdatePlotFlagsPtr(c, id)) *flags |= TV_UPDATE_REBUILD;
}

// The name is the string item two words into the record, and the handler follows it. Names must
// match byte for byte, and the first match wins. The offset returned counts from the library
// header.
int GetFNBlockOfPublicHandler(TV_struct* c, int64_t id, const char* name, int64_t length, int64_t* outHandler) {
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_PUBLICHANDLER) == 0;) {
    int64_t n = 0;
    const char* text = TVLibItemText(c, header + pos + 2, &n);
    if (n == length && std::memcmp(text, name, size_t(n)) == 0) {
      *outHandler = pos + 2 + TVStringItemWords(n);
      return 0;
    }
  }
  return TV_ERR_UNDEF_ELEMENT;
}

// Calls the handler through tvcall. The host pushes the optional data argument first, and a
// negative *nOut is replaced by the number of results to expect.
int TV_CallPublicHandler(TV_struct* c, int64_t id, const char* name, int64_t nIn, int64_t* nOut) {
  ZIAContext* e = TVEngine(c);
  if (nIn < 0 || nIn > 1) return ZIA_ERR_INCORRECT_NARGIN;
  const int64_t length = int64_t(std::strlen(name));
  int64_t handler = 0;
  if (int code = GetFNBlockOfPublicHandler(c, id, name, length, &handler)) return code;
  // One result if the handler assigns the xdata variable, otherwise none.
  if (*nOut < 0) *nOut = HasXDataOutput(HandlerItem(c, id, handler)) ? 1 : 0;
  if (int code = ZIA_PushReal(e, double(id))) return code;
  if (int code = ZIA_PushUtf8String(e, length, name)) {
    ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  // Brings the arguments into the order of tvcall: data, id, name becomes id, name, data. Without
  // data nothing needs to move.
  ZIA_RollObjectsN(e, nIn + 2, nIn);
  // tvcall puts the calling instance back only when the handler returns.
  const TVFnUserData saved = c->fnUserData;
  int code = ZIA_ExecAnyFunction(e, "tvcall", 0, nIn + 2, *nOut, false, true, false);
  if (code) {
    ZIA_RemoveObjects(e, 0, nIn + 2);
    return code;
  }
  // Runs to the end without asking the abort callback.
  while ((code = ZIA_Execute(e, 0)) == ZIA_COME_BACK) {
  }
  c->fnUserData = saved;
  // Empties the whole stack, including objects the host had there before the call.
  if (code) ZIA_CleanStack(e, 0);
  return code;
}

int TV_GetTVVariableName(TV_struct* c, int64_t id, int64_t n, const char** outName) {
  int64_t varId = 0;
  if (int code = VariableAt(c, id, n, &varId)) return code;
  return NMgr_GetNameFromID(reinterpret_cast<const TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES)), varId, outName);
}

int TV_GetTVVariable(TV_struct* c, int64_t id, int64_t n) {
  int64_t varId = 0;
  if (int code = VariableAt(c, id, n, &varId)) return code;
  return TVPushTVVar(c, id, -1, varId);
}

int TV_SetTVVariable(TV_struct* c, int64_t id, int64_t n) {
  int64_t varId = 0;
  if (int code = VariableAt(c, id, n, &varId)) return code;
  ZIAContext* e = TVEngine(c);
  // Less than one descriptor in use means there is no value on the stack to assign.
  if (e->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_BAD_ARG;
  // On failure the value stays on the stack; it is removed only once it is stored.
  if (int code = TVSetTVVar(c, id, -1, varId, 0)) return code;
  ZIA_RemoveObjects(e, 0, 1);
  return TVUndefineMakeDep(c, id, varId, true);
}

int XF_TVStdinRead(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  if (fd != ZIA_FD_STDIN) return ZIA_ERR_NO_FD;
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_NO_FD;  // an engine without a runtime: the console is the next row's
  // Only top-level code may read the console.
  if (!c->fnUserData.topLevel) return ZIA_ERR_BAD_CONTEXT;
  // Stops the code until the host brings a line; TV_ExecCommand sees the waiting state and resumes
  // the engine.
  if (gStdin.state != TV_STDIN_AVAILABLE) {
    gStdin.state = TV_STDIN_WAITING;
    return ZIA_WAIT_INPUT;
  }
  const int64_t n = capacity < gStdin.length ? capacity : gStdin.length;
  for (int64_t i = 0; i < n; ++i) buffer[i] = gStdin.line[i] == '\r' ? '\n' : gStdin.line[i];
  *count = n < 0 ? 0 : n;
  // One line serves one read; the next read waits again.
  DropLine();
  return 0;
}

// Stack between the two calls of tvcall, deepest first: the calling instance, the target, the handler offset,
// the handler's function, then its results (first output on top).
int XF_TVCall(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  // This row is entered twice per call. An nIn of zero or more is the call itself, which checks
  // the arguments and starts the handler; a negative one is the return from the handler's frame.
  if (nIn >= 0) {
    if (int code = ZIA_CheckArgTypes(e, nIn, nullptr)) return code;
    int64_t target = 0;
    if (ZIA_GetInt(e, nIn - 1, false, &target) || !ZIA_IsCharArray(e, nIn - 2)) return ZIA_ERR_WRONG_ARG_TYPE;
    if (!TVGetInstance(c, target) || TVGetTVFileLibrary(c, target) == 0) return kInvalidFigureId;
    char* name = nullptr;
    int64_t length = 0;
    if (int code = ZIA_ConvertStringToBytes(e, nIn - 2, false, &name, &length)) return code;
    int64_t handler = 0;
    if (int code = GetFNBlockOfPublicHandler(c, target, name, length, &handler)) return code;
    // Without a data argument an empty array stands in, so the handler never sees the xdata of an
    // earlier call.
    const bool pushedData = nIn < 3;
    if (pushedData) {
      if (int code = ZIA_PushEmptyArray(e)) return code;
    }
    if (int code = TVSetTVVar(c, target, -1, TV_VAR_XDATA, 0)) {
      if (pushedData) ZIA_RemoveObjects(e, 0, 1);
      return code;
    }
    const int64_t args = pushedData ? nIn + 1 : nIn;
    const int64_t caller = c->fnUserData.instance;
    int64_t* h = HandlerItem(c, target, handler);
    int code = ZIA_PushReal(e, double(caller));
    // Counts the values pushed so far, so that a failure halfway removes just those.
    int64_t pushed = code ? 0 : 1;
    if (!code && !(code = ZIA_PushReal(e, double(target)))) ++pushed;
    if (!code && !(code = ZIA_PushReal(e, double(handler)))) ++pushed;
    if (!code && !(code = ZIA_PushObject(e, TVHandlerInlineFunAddress(h)))) ++pushed;
    if (code) {
      ZIA_RemoveObjects(e, 0, pushed + (pushedData ? 1 : 0));
      return code;
    }
    // Takes the arguments out from under the four values, which must be all that is left of the
    // call when the handler returns.
    ZIA_RemoveObjects(e, pushed, args);
    // The handler runs in the target document's library (its functions are found there), from a copy of
    // its function, in a frame that enters this row again when it returns.
    c->fnUserData.instance = target;
    code = ZIA_PickObjects(e, 0, 1);
    if (!code && (code = ZIAStartInline(e, TVGetTVFileLibrary(c, target), 0, h[2], true))) ZIA_RemoveObjects(e, 0, 1);
    // The handler never started, so no second entry will put the calling instance back; it is done
    // here.
    if (code) {
      c->fnUserData.instance = caller;
      ZIA_RemoveObjects(e, 0, pushed);
      return code;
    }
    ZIAFrameAt(e, e->currentFrame)[ZIA_FR_REENTER] = 1;
    // The frame took the caller's sandbox word; a sandboxed target runs sandboxed whoever calls it.
    if (TVGetInstance(c, target)->sandboxed) ZIA_EnableSandbox(e);
    return 0;
  }
  // The number of results is coded in nIn: -1 means none, -3 means two.
  const int64_t r = -1 - nIn;
  int64_t caller = -1, target = -1, handler = 0;
  // The results lie on top of the four values. With r = 2 they are at 0 and 1, the function at 2,
  // the handler offset at 3, the target at 4 and the caller at 5.
  ZIA_GetInt(e, r + 3, false, &caller);
  ZIA_GetInt(e, r + 2, false, &target);
  ZIA_GetInt(e, r + 1, false, &handler);
  // Put back before the checks below, so that it holds even when they fail.
  c->fnUserData.instance = caller;
  // Looked up again from the offset; null when the target's library can no longer be found.
  int64_t* h = HandlerItem(c, target, handler);
  int code = !h ? TV_ERR_NONEXISTENT_INSTANCE : r < h[2] ? ZIA_ERR_TOO_FEW_ARGOUT : 0;
  int64_t xdata = -1;
  // Output i is at stack depth i. The xdata result is not stored in the target but remembered as
  // the value to return.
  for (int64_t i = 0; !code && i < h[2]; ++i) {
    const int64_t varId = TVHandlerOutputs(h)[i];
    if (varId == TV_VAR_XDATA)
      xdata = i;
    else
      code = TVSetTVVar(c, target, -1, varId, i);
  }
  // A handler that declares outputs makes its figure rebuild, even if xdata is the only one.
  if (!code && h[2] > 0) *TVUpdatePlotFlagsPtr(c, target) |= TV_UPDATE_REBUILD;
  if (!code && nOut != 0) {
    // Without xdata, a caller that wants a result gets an empty array, and a negative nOut gets a
    // void.
    code = xdata >= 0 ? ZIA_PickObjects(e, xdata, 1) : nOut > 0 ? ZIA_PushEmptyArray(e) : ZIA_PushVoid(e);
    // The return value is now on top, so the r + 4 objects below it go: six when r = 2.
    if (!code) return ZIA_RemoveObjects(e, 1, r + 4);
  }
  ZIA_RemoveObjects(e, 0, r + 4);
  return code;
}
