// The handler-call path, make resolution, invalidation of make dependents, watch handlers and scripts.
#include "runtime/tv_dispatch.h"

#include <cstdio>
#include <cstring>

#include "compiler/zia_feval.h"
#include "engine/zia.h"
#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/ziu.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_special.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"
#include "textio/zia_dump.h"

namespace {

constexpr int64_t kNumberIdBound = int64_t(1) << 30;
constexpr int kDumpDigits = 15;

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

int64_t StackObjects(const ZIAContext* e) { return e->descUsed / ZIA_DESC_WORDS; }

// A document variable of the instance that make resolution may consider.
bool IsMakeVariable(TVVariableMgr* vars, int64_t id, int64_t varId) {
  return varId > TV_LAST_SPECIAL_ID && varId < kNumberIdBound && TVV_IsVariable(vars, id, varId);
}

bool Contains(const int64_t* ids, int64_t n, int64_t id) {
  for (int64_t i = 0; i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

int64_t* MakeHandler(TV_struct* c, int64_t header, int64_t position) { return TVLibWords(c) + header + position + 2; }

bool HasMarkedOutput(TVVariableMgr* vars, int64_t id, int64_t frame, int64_t* h) {
  for (int64_t o = 0; o < h[2]; ++o)
    if (TVV_IsVariableMarked(vars, id, frame, TVHandlerOutputs(h)[o])) return true;
  return false;
}

// One round of make resolution: marks what is needed and gives the offset of the make handler to run, or -1.
int FindMakeToRun(TV_struct* c, int64_t id, int64_t handler, int64_t frame, int64_t* outRun) {
  *outRun = -1;
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  TVVariableMgr* vars = Vars(c);
  TVV_RemoveMarks(vars, id, frame);
  bool marked = false;
  auto need = [&](int64_t varId) {
    if (!IsMakeVariable(vars, id, varId) || TVV_IsVariableDefined(vars, id, frame, varId)) return;
    TVV_UndefineVariable(vars, id, frame, varId, true);
    marked = true;
  };
  if (handler < 0) {
    for (int64_t i = 0, varId = 0; TVV_GetVarIdFromIndex(vars, id, i, false, &varId) == 0; ++i) need(varId);
  } else {
    int64_t* h = TVLibWords(c) + header + handler;
    for (int64_t i = 0; i < h[1]; ++i) need(TVHandlerInputs(h)[i]);
  }
  if (!marked) return 0;
  // The inputs of the handlers that make a marked variable are needed too.
  for (bool added = true; added;) {
    added = false;
    for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_MAKE) == 0;) {
      int64_t* h = MakeHandler(c, header, pos);
      if (h[1] == 0 || !HasMarkedOutput(vars, id, frame, h)) continue;
      for (int64_t i = 0; i < h[1]; ++i) {
        const int64_t in = TVHandlerInputs(h)[i];
        if (!IsMakeVariable(vars, id, in) || TVV_IsVariableDefined(vars, id, frame, in) ||
            TVV_IsVariableMarked(vars, id, frame, in))
          continue;
        TVV_UndefineVariable(vars, id, frame, in, true);
        added = true;
      }
    }
  }
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_MAKE) == 0;) {
    int64_t* h = MakeHandler(c, header, pos);
    if (!HasMarkedOutput(vars, id, frame, h)) continue;
    bool ready = true;
    for (int64_t i = 0; i < h[1] && ready; ++i) {
      const int64_t in = TVHandlerInputs(h)[i];
      ready = !IsMakeVariable(vars, id, in) || TVV_IsVariableDefined(vars, id, frame, in);
    }
    if (ready) {
      *outRun = pos + 2;
      return 0;
    }
  }
  return 0;
}

bool ProgressEnabled(const TV_struct* c) { return c->progressCB && c->chronoFn; }
char* ProgressSlot(TV_struct* c) { return c->timerSlots + 2 * c->timerSlotSize; }

// Calls the progress callback when its period has gone by: first half a second into the call, then every tenth.
void ReportProgress(TV_struct* c, const TVInstance* inst) {
  if (!ProgressEnabled(c) || !inst) return;
  const double elapsed = c->chronoFn(ProgressSlot(c), 0, 0, c->chronoData);
  if (elapsed >= c->nextProgressTime) {
    c->progressCB(1, c->progressData, elapsed, inst->progress);
    c->nextProgressTime = elapsed + 0.1;
  }
}

// The engine's abort test while a handler runs (user data: the runtime's handle). The engine asks it every
// ZIA_ABORT_POLL_PASSES housekeeping passes and in long built-ins, so the handler runs at full speed, without
// slices: the host's abort test, then the progress report when due.
int PollHandler(void* data) {
  TV_struct* c = *static_cast<TV_struct**>(data);
  if (c->abortCB && c->abortCB(c->abortData)) return 1;
  ReportProgress(c, TVGetInstance(c, c->fnUserData.instance));
  return 0;
}

void HideProgress(TV_struct* c) {
  if (!ProgressEnabled(c) || c->nextProgressTime <= 0.5) return;
  c->progressCB(0, c->progressData, 0, -1);
  c->nextProgressTime = 0;
}

void WriteText(ZIAContext* e, const char* text) { ZIA_Write(e, 2, text, int64_t(std::strlen(text))); }

const char* EolText(const TV_struct* c) { return c->eolMode == 0 ? "\r" : c->eolMode == 1 ? "\n" : "\r\n"; }

// --- Export outputs -----------------------------------------------------------------------------------------

struct ExportBuffer {
  char* bytes;
  int64_t capacity;
  int64_t* used;
};

// _xdata as plain text: a string's bytes, or a real matrix row by row, tab-separated.
int WritePlainData(TV_struct* c, ExportBuffer& out) {
  ZIAContext* e = TVEngine(c);
  const char* eol = EolText(c);
  const int64_t eolLength = int64_t(std::strlen(eol));
  if (ZIA_IsCharArray(e, 0)) {
    char* bytes = nullptr;
    int64_t n = 0;
    if (int code = ZIA_ConvertStringToBytes(e, 0, false, &bytes, &n)) return code;
    if (n > out.capacity) return TV_ERR_EXHAUSTED_RSRC;
    std::memcpy(out.bytes, bytes, size_t(n));
    *out.used = n;
    return 0;
  }
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im))
    return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  if (im) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t pos = 0;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t k = 0; k < cols; ++k) {
      if (out.capacity - pos < 50) return TV_ERR_EXHAUSTED_RSRC;
      if (k > 0) out.bytes[pos++] = '\t';
      ZIUAppendReal(out.bytes, &pos, kDumpDigits, 'g', 0, false, re[r * cols + k], false, false, false, false, false,
                    out.capacity);
    }
    if (out.capacity - pos < eolLength) return TV_ERR_EXHAUSTED_RSRC;
    std::memcpy(out.bytes + pos, eol, size_t(eolLength));
    pos += eolLength;
  }
  *out.used = pos;
  return 0;
}

// _xdata as data: the value's source text after what the buffer holds.
int WriteDumpedData(TV_struct* c, ExportBuffer& out) {
  ZIAContext* e = TVEngine(c);
  const int64_t used = *out.used;
  // The 16-bit text goes to the free part of the buffer, on an even address, and is converted in place.
  const int64_t start = used + int64_t(reinterpret_cast<uintptr_t>(out.bytes + used) & 1);
  const int64_t units = (out.capacity - start) / 2;
  if (units < ZIA_DUMP_MARGIN) return TV_ERR_EXHAUSTED_RSRC;
  auto* text = reinterpret_cast<ZIAUnit*>(out.bytes + start);
  int64_t n = 0;
  int code = ZIADumpAnyKindOfDumpableObj(e, text, units, &n, -1, nullptr, 0, false, kDumpDigits);
  if (code) return TVIsMemoryError(code) ? TV_ERR_EXHAUSTED_RSRC : code;
  // The dump took the value; an empty one stands in for the caller to remove.
  if ((code = ZIA_PushEmptyArray(e))) return code;
  int64_t bytes = 0;
  if (!ZIA_ConvertWTextToBytes(e, int(c->eolMode), text, n, out.bytes + start, out.capacity - start, &bytes))
    return TV_ERR_EXHAUSTED_RSRC;
  if (start != used) std::memmove(out.bytes + used, out.bytes + start, size_t(bytes));
  int64_t pos = used + bytes;
  const char* eol = EolText(c);
  if (out.capacity - pos >= 2) {
    std::memcpy(out.bytes + pos, eol, std::strlen(eol));
    pos += int64_t(std::strlen(eol));
  }
  *out.used = pos;
  return 0;
}

// _xdatatype: the header line (and the link line) in front of what the buffer holds.
int InsertTypeHeader(TV_struct* c, ExportBuffer& out, int64_t id, int64_t link) {
  ZIAContext* e = TVEngine(c);
  char* type = nullptr;
  int64_t n = 0;
  if (!ZIA_IsCharArray(e, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_ConvertStringToBytes(e, 0, false, &type, &n)) return code;
  const char* eol = EolText(c);
  const int64_t eolLength = int64_t(std::strlen(eol));
  char linkLine[64] = {};
  int64_t linkLength = 0;
  if (link >= 0)
    linkLength = std::snprintf(linkLine, sizeof linkLine, "%%TV link %02lld %02lld%s", static_cast<long long>(id),
                               static_cast<long long>(link), eol);
  static const char kHead[] = "%TV xdata \"";
  const int64_t headLength = int64_t(sizeof kHead - 1);
  const int64_t total = headLength + n + 1 + eolLength + linkLength;
  if (*out.used + total > out.capacity) return TV_ERR_EXHAUSTED_RSRC;
  std::memmove(out.bytes + total, out.bytes, size_t(*out.used));
  char* p = out.bytes;
  std::memcpy(p, kHead, size_t(headLength));
  p += headLength;
  for (int64_t i = 0; i < n; ++i) {
    const char ch = type[i];
    *p++ = ch == '"' ? '\'' : (ch == '\r' || ch == '\n') ? ' ' : ch;
  }
  *p++ = '"';
  std::memcpy(p, eol, size_t(eolLength));
  p += eolLength;
  std::memcpy(p, linkLine, size_t(linkLength));
  *out.used += total;
  return 0;
}

// --- Outputs ------------------------------------------------------------------------------------------------

int FirstElement(ZIAContext* e, double* out) {
  int64_t nd = 0, dims[32], count = 0;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetDoubleArray(e, 0, &nd, dims, &count, &re, &im)) return code;
  if (count < 1) return ZIA_ERR_WRONG_ARG_TYPE;
  *out = re[0];
  return 0;
}

// Consumes the top value as output `varId`.
int AssignOutput(TV_struct* c, const TVCallArgs& a, TVInstance* inst, int64_t varId, const int64_t* outputs,
                 int64_t index, int64_t nOut) {
  ZIAContext* e = TVEngine(c);
  const bool exportMode = a.outLength != nullptr;
  int code = 0;
  switch (varId) {
    case TV_VAR_PARAM:
      return TVSetSubplotParam(c, a.instance, a.subplot);
    case TV_VAR_XDATA:
      if (exportMode) {
        ExportBuffer out{const_cast<char*>(a.text), a.length, a.outLength};
        const bool typeLater = Contains(outputs + index + 1, nOut - index - 1, TV_VAR_XDATATYPE);
        code = *a.outLength == 0 && !typeLater ? WritePlainData(c, out) : WriteDumpedData(c, out);
        if (code) return code;
      }
      break;
    case TV_VAR_XDATATYPE:
      if (exportMode) {
        ExportBuffer out{const_cast<char*>(a.text), a.length, a.outLength};
        if ((code = InsertTypeHeader(c, out, a.instance, a.link))) return code;
      }
      break;
    case TV_VAR_MSG:
      if ((code = TVShowMessageOutput(c, a.instance))) return code;
      break;
    case TV_VAR_CURSOR:
      if ((code = TVShowCursorOutput(c))) return code;
      break;
    case TV_VAR_IDLERATE:
    case TV_VAR_IDLEAMOUNT: {
      double value = 0;
      if ((code = FirstElement(e, &value))) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
      inst->idleMode = varId == TV_VAR_IDLERATE ? 1 : 2;
      inst->idleValue = value;
      break;
    }
    default:
      code = TVSetTVVar(c, a.instance, a.nested && a.previousFrame ? 1 : 0, varId, 0);
      // A full store asks for room for the value and the undo frame's copy of the one it replaces. Laid out in
      // spans, it asks for the value alone (with the eighth of the region the group records take) and is
      // asked again while the copy of the value it replaces (none for a first value) still lacks room.
      if (code == TV_ERR_VAR_TOO_LARGE_FOR_UNDO) {
        const int64_t bytes = ZIAWordsToBytes(ZIAPayloadWordsAbove(e, 0) + 8);
        e->shortfallBytes = TVInSpans(c) ? bytes + bytes / 7 + 64 : 2 * bytes;
      }
      if (code) return code;
  }
  return ZIA_RemoveObjects(e, 0, 1);
}

// Step of one attempt: event state, evaluation in slices, errors, outputs.
// *bufferFull: the export buffer, which no growth of the block enlarges, was too small. *grown: a memory
// error of the evaluation grew the block (1; its message is dropped, the caller runs the handler again) or
// could not (-1; the message is shown); 0 when neither was tried.
int ExecuteHandler(TV_struct** handle, const TVCallArgs& a, int64_t header, int64_t plotLength, bool* bufferFull,
                   int* grown) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, a.instance);
  ZIAContext* e = TVEngine(c);
  c->plotTarget.plotLength = plotLength;
  TVInitFnUserData(&c->fnUserData, a.instance, c, false);
  c->plotTarget.plotSubplot = a.subplot;
  c->click.eventKind = a.eventKind;
  c->eventKey = a.key;
  c->eventFd = a.fd;
  TVSetClickXData(c, a.outLength ? nullptr : a.text, a.length);
  c->partialCancel = 0;

  int64_t* h = TVLibWords(c) + header + a.handler;
  const int64_t line = h[0];
  const int64_t nOut = a.nOut >= 0 ? a.nOut : h[2];
  const int64_t base = StackObjects(e);
  int code = ZIA_PushObject(e, TVHandlerInlineFunAddress(h));
  if (code == 0) code = ZIA_FEval(e, false, TVGetTVFileLibrary(c, a.instance), 1, nOut, false);
  inst->readPreviousFrame = a.previousFrame;
  if (code == 0) code = ZIA_COME_BACK;
  if (inst->sandboxed) ZIA_EnableSandbox(e);
  // Memory errors of an attempt that will be repeated stay silent unless the block cannot grow.
  const bool deferred = a.retry;
  if (code != ZIA_COME_BACK && !(deferred && TVIsMemoryError(code))) ZIA_DisplayErrorMessage(e, code, true);
  const ZIAErrorFilterFn outerFilter = e->deferredErrors;
  if (deferred) ZIA_SetDeferredErrors(e, &TVIsMemoryError);
  // The engine's poll asks the host; a nested call puts back the poll of the call around it.
  const ZIAAbortFn outerPoll = e->abortFn;
  void* const outerPollData = e->abortUserData;
  if (c->abortCB || ProgressEnabled(c)) ZIA_SetAbortFunction(e, &PollHandler, handle);
  bool aborted = false;
  while (code == ZIA_COME_BACK) {
    code = ZIA_Execute(e, 0);
    if (code != ZIA_COME_BACK) break;
    // A row asked to be called again: the host is asked as at a poll.
    c = *handle;
    e = TVEngine(c);
    if (c->abortCB && c->abortCB(c->abortData)) {
      aborted = true;
      break;
    }
    ReportProgress(c, TVGetInstance(c, a.instance));
  }
  c = *handle;
  e = TVEngine(c);
  inst = TVGetInstance(c, a.instance);  // the instance array moves when the block grows
  ZIA_SetAbortFunction(e, outerPoll, outerPollData);
  ZIA_SetDeferredErrors(e, outerFilter);
  *grown = 0;
  if (deferred && !aborted && TVIsMemoryError(code)) {
    // The frames are still there for the message; growth moves none of them.
    *grown = TVExpandMemForRetry(handle, code, a.eventKind == TV_REC_DRAW) ? 1 : -1;
    c = *handle;
    e = TVEngine(c);
    if (*grown < 0) ZIA_DisplayErrorMessageWithContext(e, code);
  }
  // The handler's code leaves the values the call asked for; a damaged state's may leave others, which the
  // outputs below would take from under the caller's values.
  if (code == 0 && StackObjects(e) != base + nOut) {
    code = ZIA_ERR_INCORRECT_NARGOUT;
    ZIA_DisplayErrorMessage(e, code, true);
  }
  if (code == ZIA_SUSPENDED) {
    WriteText(e, "Cannot step in TV handlers.");
    ZIA_WriteEol(e, 2);
    WriteText(e, "Local variables:");
    ZIA_WriteEol(e, 2);
    ZIADumpAllVar(e, 2, false, false, kDumpDigits);
    ZIA_CleanStack(e, 0);
    ZIA_CleanStack(e, -1);
  } else if (code != 0) {
    if (aborted) {
      ZIA_SetErrorMessage(e, ZIA_COME_BACK, nullptr, 0, false);
      ZIA_DisplayErrorMessage(e, ZIA_COME_BACK, true);
    }
    if (code != ZIA_ERR_NESTED_CALL && a.name && *grown <= 0) {
      char text[96];
      if (line >= 0)
        std::snprintf(text, sizeof text, "in %s handler (%lld)", a.name, static_cast<long long>(line));
      else
        std::snprintf(text, sizeof text, "in %s handler", a.name);
      WriteText(e, text);
      ZIA_WriteEol(e, 2);
    }
    ZIA_CleanStack(e, -1);
    // An error of the handler's own code is placed at the handler's line of the document; one inside a
    // function keeps the function's line, and a nested call's caller places its own.
    if (!a.nested && line > 0 && !(e->errorFunction >= 0 && e->errorLine > 0)) ZIA_SetErrorInfo(e, code, line);
  }
  if (a.restorePressed) c->gesture.drawnPressedSubplot = c->gesture.pressedSubplot;
  if (code != 0) {
    // Whatever a failed start left on the stack goes.
    if (StackObjects(e) > base) ZIA_RemoveObjects(e, 0, StackObjects(e) - base);
    h = TVLibWords(c) + header + a.handler;
    if (Contains(TVHandlerOutputs(h), h[2], TV_VAR_CURSOR)) c->cursorShown = 0;
    return TVIsPartialCancel(c, code) ? 0 : code;
  }
  if (a.nOut >= 0) return 0;

  if (a.outLength) *a.outLength = 0;
  h = TVLibWords(c) + header + a.handler;
  const int64_t* outputs = TVHandlerOutputs(h);
  const int64_t count = h[2];
  for (int64_t i = 0; i < count; ++i) {
    // A store short of room grows the block in place and is tried again: the handler has run.
    while (TVGrowInPlace(c, code = AssignOutput(c, a, inst, outputs[i], outputs, i, count))) {
      inst = TVGetInstance(c, a.instance);
      h = TVLibWords(c) + header + a.handler;
      outputs = TVHandlerOutputs(h);
    }
    if (code) {
      *bufferFull = code == TV_ERR_EXHAUSTED_RSRC && (outputs[i] == TV_VAR_XDATA || outputs[i] == TV_VAR_XDATATYPE);
      ZIA_RemoveObjects(e, 0, count - i);
      return code;
    }
  }
  if (!a.nested && count > 0) return TVUndefineMakeDep(c, a.instance, a.handler, false);
  return 0;
}

}  // namespace

bool TVReadLinkLine(const char* text, int64_t length, int64_t* outInstance, int64_t* outLink) {
  *outInstance = *outLink = -1;
  int64_t p = 0;
  while (p < length && text[p] != '\r' && text[p] != '\n') ++p;
  while (p < length && (text[p] == '\r' || text[p] == '\n')) ++p;
  static const char kHead[] = "%TV link ";
  for (int64_t k = 0; kHead[k]; ++k, ++p) {
    if (p >= length) return true;
    if (text[p] != kHead[k]) return false;
  }
  // Two digit runs separated by one blank; at most 18 digits each, so that no value overflows.
  int64_t* numbers[2] = {outInstance, outLink};
  for (int n = 0; n < 2; ++n) {
    if (n == 1) {
      if (p >= length) return true;
      if (text[p++] != ' ') return false;
    }
    if (p >= length) return true;
    int64_t value = 0, digits = 0;
    for (; p < length && text[p] >= '0' && text[p] <= '9'; ++p, ++digits) {
      if (digits == 18) return false;
      value = value * 10 + (text[p] - '0');
    }
    if (digits == 0) return false;
    *numbers[n] = value;
  }
  return true;
}

bool TVIsPartialCancel(TV_struct* c, int code) { return code == ZIA_ERR_NESTED_CALL && c->partialCancel; }

int TVShowMessageOutput(TV_struct* c, int64_t instance) {
  ZIAContext* e = TVEngine(c);
  if (!ZIA_IsCharArray(e, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  char* bytes = nullptr;
  int64_t n = 0;
  if (int code = ZIA_ConvertStringToBytes(e, 0, true, &bytes, &n))
    return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  for (int64_t i = 0; i < n; ++i)
    if (bytes[i] == '\r' || bytes[i] == '\n') bytes[i] = 0;
  if (c->statusMessageCB) c->statusMessageCB(c, instance, bytes, c->statusMessageData);
  if (TVInstance* inst = TVGetInstance(c, instance)) inst->messageShown = 1;
  return 0;
}

int TVShowCursorOutput(TV_struct* c) {
  uint8_t truth = 0;
  if (int code = ZIA_GetBoolean(TVEngine(c), 0, &truth))
    return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  c->cursorShown = truth;
  c->gesture.cursorSubplot = c->plotTarget.plotSubplot;
  return 0;
}

int TVResolveMake(TV_struct** handle, int64_t id, int64_t handler, bool previousFrame, bool retry) {
  const int64_t frame = previousFrame ? 1 : 0;
  for (;;) {
    TV_struct* c = *handle;
    int64_t run = -1;
    if (int code = FindMakeToRun(c, id, handler, frame, &run)) return code;
    if (run < 0) return 0;
    TVV_RemoveMarks(Vars(c), id, frame);
    TVCallArgs make;
    make.instance = id;
    make.handler = run;
    make.previousFrame = previousFrame;
    make.retry = retry;
    make.nested = true;
    make.eventKind = TV_REC_MAKE;
    make.name = "make";
    if (int code = TVCallFunction(handle, make)) return code;
  }
}

int TVUndefineMakeDep(TV_struct* c, int64_t id, int64_t which, bool isVariable) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  TVVariableMgr* vars = Vars(c);
  const int64_t* changed = &which;
  int64_t nChanged = 1;
  if (!isVariable) {
    int64_t* h = TVLibWords(c) + header + which;
    changed = TVHandlerOutputs(h);
    nChanged = h[2];
  }
  if (nChanged == 0) return 0;
  bool marked = false;
  auto undefine = [&](int64_t* h, bool fromChanged) {
    bool hit = false;
    for (int64_t i = 0; i < h[1] && !hit; ++i) {
      const int64_t in = TVHandlerInputs(h)[i];
      hit = fromChanged ? Contains(changed, nChanged, in)
                        : IsMakeVariable(vars, id, in) && TVV_IsVariableMarked(vars, id, 0, in);
    }
    if (!hit) return false;
    bool added = false;
    for (int64_t o = 0; o < h[2]; ++o) {
      const int64_t out = TVHandlerOutputs(h)[o];
      // The changed variables keep their new values, whatever else they are made from.
      if (Contains(changed, nChanged, out) || !IsMakeVariable(vars, id, out) ||
          TVV_IsVariableMarked(vars, id, 0, out))
        continue;
      TVV_UndefineVariable(vars, id, 0, out, true);
      added = true;
    }
    return added;
  };
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_MAKE) == 0;)
    marked |= undefine(MakeHandler(c, header, pos), true);
  for (bool added = marked; added;) {
    added = false;
    for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_MAKE) == 0;)
      added |= undefine(MakeHandler(c, header, pos), false);
  }
  TVV_RemoveMarks(vars, id, 0);
  return 0;
}

int TVCallFunction(TV_struct** handle, const TVCallArgs& args) {
  TV_struct* c = *handle;
  // Laid out in spans, every region grows where it runs short: a handler is never started again, and a memory
  // error is the cap's, shown as any other.
  TVCallArgs spanArgs = args;
  spanArgs.retry = args.retry && !TVInSpans(c);
  const TVCallArgs& a = spanArgs;
  TVInstance* inst = TVGetInstance(c, a.instance);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const bool top = !a.nested;
  // A call refused as busy leaves the running call's state, progress and variables alone.
  if (top && c->handlerBusy) return ZIA_ERR_NESTED_CALL;
  bool figureHandler = false;
  switch (a.eventKind) {
    case 33: case 34: case 35: case 38: case 39: case 40: case 41: case 42: case 43: case 44:
      inst->figureHandlerBusy = 1;
      figureHandler = true;
      break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 19: case 20: case 22: case 24:
    case 36: case 37: case 45: case 46: case 47: case 48: case 56:
      inst->figureHandlerBusy = 0;
      break;
    default:
      break;
  }
  int code = 0;
  const int64_t sizeAtStart = TVCurrentSize(c);
  if (top) {
    // Set before make resolution too: the make handlers run under the same guard.
    c->handlerBusy = 1;
    if (ProgressEnabled(c)) {
      c->chronoFn(ProgressSlot(c), 0, 1, c->chronoData);
      c->nextProgressTime = 0.5;
      inst->progress = -1;
    }
    while (TVIsMemoryError(code = TVResolveMake(handle, a.instance, a.handler, a.previousFrame, a.retry)) &&
           a.retry && TVExpandMem(handle, code)) {
      TVHandlerRestarts.fetch_add(1, std::memory_order_relaxed);
    }
    c = *handle;
  }
  int64_t header = 0;
  if (code == 0) code = TVGetLibOffset(c, a.instance, &header);
  if (code == 0) {
    const int64_t plotLength = c->plotTarget.plotLength;
    for (;;) {
      bool bufferFull = false;
      TVCallArgs attempt = a;
      if (a.scratchBuffer && a.outLength) {
        void* memory = nullptr;
        int64_t bytes = 0;
        TV_GetTmpMemPlot(c, &memory, &bytes);
        static char none[1];
        attempt.text = memory ? static_cast<const char*>(memory) : none;
        attempt.length = memory ? bytes : 0;
        *a.scratchBuffer = attempt.text;
      }
      int grown = 0;
      // What the handlers before this one (its make handlers too) freed at the variable memory's end is the
      // stacks' again.
      ZIA_SpanRefit(TVEngine(*handle));
      code = ExecuteHandler(handle, attempt, header, plotLength, &bufferFull, &grown);
      c = *handle;
      if (!a.retry || bufferFull || !TVIsMemoryError(code) || grown < 0) break;
      if (grown == 0 && !TVExpandMem(handle, code)) break;
      TVHandlerRestarts.fetch_add(1, std::memory_order_relaxed);
      c = *handle;
      if ((code = TVGetLibOffset(c, a.instance, &header))) break;
    }
    TVInitFnUserData(&c->fnUserData, -1, c, false);
    c->plotTarget.plotSubplot = -1;
    c->click.eventKind = 0;
  }
  if (top) {
    c->handlerBusy = 0;
    HideProgress(c);
    if (TVIsMemoryError(code) && TVCurrentSize(c) > sizeAtStart) TVWriteExpandedMessage(c, TVCurrentSize(c));
  }
  // The layout built-ins are refused only while a figure handler runs.
  if (TVInstance* done = TVGetInstance(c, a.instance); done && figureHandler) done->figureHandlerBusy = 0;
  return code;
}

void TVCallWatchHandlers(TV_struct** handle, int64_t id) {
  for (int64_t pos = -1;;) {
    TV_struct* c = *handle;
    int64_t header = 0;
    if (TVGetLibOffset(c, id, &header) || TVGetNextLibElement(c, id, &pos, TV_REC_WATCH)) return;
    const int64_t* w = TVLibWords(c) + header + pos;
    const int64_t n = w[2];
    bool run = n == 0;
    for (int64_t i = 0; i < n && !run; ++i) run = TVV_IsVariableDefined(Vars(c), id, 0, w[3 + i]);
    if (!run) continue;
    TVCallArgs watch;
    watch.instance = id;
    watch.handler = pos + 3 + n;
    watch.eventKind = TV_REC_WATCH;
    watch.name = "watch";
    if (TVCallFunction(handle, watch)) return;
  }
}

int TVExecTVScript(TV_struct** handle, int64_t id) {
  for (;;) {
    TV_struct* c = *handle;
    TVInstance* inst = TVGetInstance(c, id);
    if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
    if (inst->scriptRunning) return TV_ERR_BUSY;
    int64_t header = 0;
    if (int code = TVGetLibOffset(c, id, &header)) return code;
    const int64_t* words = TVLibWords(c);
    const int64_t rec = header + words[header + 1];
    if (rec >= c->libUsed || words[rec] != TV_REC_KEPT_SCRIPT) return TV_ERR_UNDEF_ELEMENT;
    int64_t length = 0;
    const char* text = TVLibItemText(c, rec + 2, &length);
    inst->scriptRunning = 1;
    ZIAContext* e = TVEngine(c);
    ZIA_CleanStack(e, 0);
    TVInitFnUserData(&c->fnUserData, id, c, true);
    c->plotTarget.plotSubplot = inst->rows * inst->cols - 1;
    int code = ZIA_EvalCmdLineCommand(e, text, length, true);
    const bool ran = code == ZIA_COME_BACK;  // compiled: from here the script's effects happen
    if (ran) {
      if (inst->sandboxed) ZIA_EnableSandbox(e);
      inst->updateFlags = 0;
      if (!c->abortCB) {
        code = ZIA_Execute(e, 0);
      } else {
        do code = ZIA_Execute(e, 1);
        while (code == ZIA_COME_BACK && !c->abortCB(c->abortData));
      }
    }
    // Everything is put back before a retry, so that the next attempt does not find the script running.
    c = *handle;
    TVInitFnUserData(&c->fnUserData, id, c, false);
    c->plotTarget.plotSubplot = -1;
    if (code != 0 && code != ZIA_SUSPENDED) ZIA_CleanStack(TVEngine(c), -1);
    if (TVInstance* done = TVGetInstance(c, id)) done->scriptRunning = 0;
    // A compilation short of room changed nothing and is tried again. Laid out in spans, a script that ran is
    // never run again: the room its code asked for was had where it ran short, or the cap refused it.
    if (TVIsMemoryError(code) && (!ran || !TVInSpans(*handle)) && TVExpandMem(handle, code)) {
      if (ran) TVHandlerRestarts.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    return code;
  }
}

int XF_TVCancel(ZIAContext* e, int64_t nIn, int64_t, void* param) {
  if (nIn >= 1) {
    if (!ZIA_IsLogicalArray(e, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
    uint8_t truth = 1;
    if (int code = ZIA_PopBoolean(e, &truth)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
    if (TV_struct* c = TVRuntimeOf(param); c && !truth) c->partialCancel = 1;
  }
  return ZIA_ERR_NESTED_CALL;
}

// The output functions take their argument; without a runtime there is nothing to act on (400).
int XF_TVMsg(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (int code = TVShowMessageOutput(c, c->fnUserData.instance)) return code;
  return ZIA_RemoveObjects(e, 0, 1);
}

int XF_TVCursor(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (int code = TVShowCursorOutput(c)) return code;
  return ZIA_RemoveObjects(e, 0, 1);
}

int XF_TVProgress(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = c ? TVGetInstance(c, c->fnUserData.instance) : nullptr;
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  double x = 0;
  if (int code = ZIA_PopReal(e, &x)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  inst->progress = x < 0 ? -1 : x < 1 ? x : 1;
  return 0;
}
