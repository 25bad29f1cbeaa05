#include "runtime/tv_builtin_rows.h"

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_languages.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_special.h"
#include "runtime/tv_stdparam.h"
#include "textio/zia_dump.h"

namespace {

// The instance of the calling code, or null.
TVInstance* CallerInstance(TV_struct* c) { return c ? TVGetInstance(c, c->fnUserData.instance) : nullptr; }

// The value at depth converted to 64-bit integers in a copy pushed on top (the caller reads it through *outData
// and removes it). 47 for values that are not numbers, 102 or 104 for values that are no 64-bit integers;
// nothing stays pushed on failure.
int PushInt64Copy(ZIAContext* e, int64_t depth, const int64_t** outData, int64_t* outCount) {
  if (ZIA_IsCharArray(e, depth) || ZIA_CheckArgTypes(e, depth + 1, nullptr) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_PickObjects(e, depth, 1)) return code;
  int code = ZIA_NumToInt(e, 0, 8, false, true);
  void* data = nullptr;
  int64_t nDims = 0, width = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  bool isUnsigned = false;
  if (code == 0) code = ZIA_GetIntArray(e, 0, &nDims, dims, outCount, &width, &isUnsigned, &data);
  if (code) {
    ZIA_RemoveObjects(e, 0, 1);
    if (ZIAIsMemoryError(code) || code == ZIA_ERR_NON_INT_ARG || code == ZIA_ERR_OUT_OF_RANGE_ARG) return code;
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  *outData = static_cast<const int64_t*>(data);
  return 0;
}

// One 64-bit integer at depth: 47 as above, 21 for more or fewer than one element.
int ReadId(ZIAContext* e, int64_t depth, int64_t* outId) {
  const int64_t* data = nullptr;
  int64_t count = 0;
  if (int code = PushInt64Copy(e, depth, &data, &count)) return code;
  if (count == 1) *outId = data[0];
  ZIA_RemoveObjects(e, 0, 1);
  return count == 1 ? 0 : ZIA_ERR_BAD_SIZE;
}

// Asks the host's figure window of the instance; false without a callback.
bool AskWindow(TV_struct* c, const TVInstance* inst, char request, const char* text, int64_t* pair) {
  if (!c->figWindowCB) return false;
  int64_t unused[2] = {0, 0};
  return c->figWindowCB(c, inst->id, request, text, pair ? pair : unused, inst->hostFigure, c->figWindowData) != 0;
}

// A 1 x n row of the numbers.
int PushRow(ZIAContext* e, const int64_t* values, int64_t n) {
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(e, n > 0 ? 1 : 0, n, &re, nullptr)) return code;
  for (int64_t k = 0; k < n; ++k) re[k] = double(values[k]);
  return 0;
}

// What a setter gives: nothing, a void value for an optional output, else the getter's value.
bool WantsValue(int64_t nIn, int64_t nOut) { return nOut > 0 || (nOut < 0 && nIn == 0); }

int TextRow(ZIAContext* e, int64_t nIn, int64_t nOut, void* param, char selector) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = CallerInstance(c);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  const int64_t id = inst->id;
  if (nIn >= 1) {
    // A character array is stored as it is; any other value clears the text.
    int code = 0;
    if (ZIA_IsCharArray(e, 0)) {
      const int64_t var = selector == 't' ? TV_VAR_TITLE : selector == 'v' ? TV_VAR_VERSION : TV_VAR_HELP;
      code = TVSetTVVar(c, id, -1, var, 0);
    } else {
      code = TVSetInstanceString(c, id, nullptr, 0, selector);
    }
    if (code) return code;
    ZIA_RemoveObjects(e, 0, 1);
  }
  if (!WantsValue(nIn, nOut)) return nOut < 0 ? ZIA_PushVoid(e) : 0;
  return TVPushInstanceString(c, id, selector, false);
}

}  // namespace

int TVPushTextBytes(ZIAContext* e, int64_t depth, char** outBytes, int64_t* outLength) {
  if (!ZIA_IsCharArray(e, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (int code = ZIA_PickObjects(e, depth, 1)) return code;
  const int code = ZIA_ConvertStringToBytes(e, 0, true, outBytes, outLength);
  if (code) ZIA_RemoveObjects(e, 0, 1);
  return code;
}

int XF_TVTitleText(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return TextRow(e, nIn, nOut, p, 't'); }
int XF_TVVersion(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return TextRow(e, nIn, nOut, p, 'v'); }
int XF_TVHelp(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return TextRow(e, nIn, nOut, p, 'h'); }

int XF_TVWindowSize(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = CallerInstance(c);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  if (nIn >= 1) {
    const int64_t* data = nullptr;
    int64_t count = 0;
    if (int code = PushInt64Copy(e, 0, &data, &count)) return code;
    int64_t size[2] = {count == 2 ? data[0] : 0, count == 2 ? data[1] : 0};
    ZIA_RemoveObjects(e, 0, 1);
    if (count != 0 && count != 2) return ZIA_ERR_BAD_SIZE;
    if (count == 2) {
      // A size the host itself reported once is not sent back to it.
      if (inst->ignoreNextWindowSize) {
        inst->ignoreNextWindowSize = 0;
      } else {
        AskWindow(c, inst, 'S', nullptr, size);
      }
    }
    ZIA_RemoveObjects(e, 0, 1);
  }
  if (!WantsValue(nIn, nOut)) return nOut < 0 ? ZIA_PushVoid(e) : 0;
  int64_t size[2] = {0, 0};
  return AskWindow(c, inst, 's', nullptr, size) ? PushRow(e, size, 2) : ZIA_PushEmptyArray(e);
}

int XF_tvcurrentlanguage(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = CallerInstance(c);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  const int64_t id = inst->id;
  if (nIn >= 1) {
    char* name = nullptr;
    int64_t length = 0;
    if (int code = TVPushTextBytes(e, 0, &name, &length)) return code;
    const int code = TV_SetLanguageByName(c, id, name, length);
    ZIA_RemoveObjects(e, 0, code ? 1 : 2);
    if (code) return code;
  }
  if (!WantsValue(nIn, nOut)) return nOut < 0 ? ZIA_PushVoid(e) : 0;
  const char *name = nullptr, *code = nullptr;
  int64_t nameLength = 0, codeLength = 0;
  if (int err = TV_GetLanguage(c, id, nullptr, &name, &nameLength, &code, &codeLength)) return err;
  // The first output ends on top.
  if (nOut >= 2)
    if (int err = ZIA_PushUtf8String(e, codeLength, code)) return err;
  if (int err = ZIA_PushUtf8String(e, nameLength, name)) {
    if (nOut >= 2) ZIA_RemoveObjects(e, 0, 1);
    return err;
  }
  return 0;
}

int XF_tvcurrentinstance(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  return ZIA_PushReal(e, c ? double(c->fnUserData.instance) : -1.0);
}

int XF_tvinstances(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  const int64_t n = c ? TV_GetNumberOfInstances(c) : 0;
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(e, n > 0 ? 1 : 0, n, &re, nullptr)) return code;
  for (int64_t k = 0; k < n; ++k) re[k] = double(TVInstanceSlot(c, k)->id);
  return 0;
}

int XF_tvinstancetitle(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  int64_t id = -1;
  if (int code = ReadId(e, 0, &id)) return code;
  static constexpr char kBadId[] = "tv:badInstanceId", kBadIdText[] = "Bad TV instance ID";
  static constexpr char kNoTitle[] = "tv:title", kNoTitleText[] = "Cannot get title of TV instance";
  if (!TVGetInstance(c, id))
    return ZIA_ThrowError(e, kBadId, sizeof kBadId - 1, kBadIdText, sizeof kBadIdText - 1);
  // An instance without records or without a title record has an empty title.
  const int code = TVPushInstanceString(c, id, 't', false);
  if (code == TV_ERR_NONEXISTENT_INSTANCE || code == TV_ERR_UNDEF_ELEMENT) {
    if (int pushed = ZIA_PushString(e, 0, "")) return pushed;
  } else if (code) {
    return ZIAIsMemoryError(code)
               ? code
               : ZIA_ThrowError(e, kNoTitle, sizeof kNoTitle - 1, kNoTitleText, sizeof kNoTitleText - 1);
  }
  return ZIA_RemoveObjects(e, 1, 1);
}

namespace {

constexpr int64_t kSandboxCommand = 42;

// Reads the text at depth and removes the copy: its GUI command number (0 when it names none).
int ReadCommand(ZIAContext* e, int64_t depth, int64_t* outCommand) {
  char* bytes = nullptr;
  int64_t length = 0;
  if (int code = TVPushTextBytes(e, depth, &bytes, &length)) return code;
  *outCommand = TV_GUITextToCommand(bytes, length);
  ZIA_RemoveObjects(e, 0, 1);
  return 0;
}

// The mode text at depth: 'e' or 'c' (either case); 109 for an empty text or another first character.
int ReadMode(ZIAContext* e, int64_t depth, char* outMode) {
  char* bytes = nullptr;
  int64_t length = 0;
  if (int code = TVPushTextBytes(e, depth, &bytes, &length)) return code;
  const char first = length > 0 ? char(bytes[0] | 0x20) : 0;
  ZIA_RemoveObjects(e, 0, 1);
  if (first != 'e' && first != 'c') return ZIA_ERR_UNKNOWN_OPT;
  *outMode = first;
  return 0;
}

}  // namespace

int XF_tvguicmd(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (nIn < 1 || nIn > 3) return ZIA_ERR_BAD_ARG;
  if (ZIA_CheckArgTypes(e, nIn, nullptr) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  // Argument k lies at depth nIn - 1 - k: name; name, mode; id, name; id, name, mode (with a text first the
  // middle one of three is not used).
  const bool textFirst = ZIA_IsCharArray(e, nIn - 1);
  const int64_t nameArg = textFirst ? 0 : 1;
  const int64_t modeArg = nIn == 3 ? 2 : nIn == 2 && textFirst ? 1 : -1;
  if (nIn == 1 && !textFirst) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t id = c->fnUserData.instance, command = 0;
  char mode = 0;
  if (!textFirst)
    if (int code = ReadId(e, nIn - 1, &id)) return code;
  if (int code = ReadCommand(e, nIn - 1 - nameArg, &command)) return code;
  if (modeArg >= 0)
    if (int code = ReadMode(e, nIn - 1 - modeArg, &mode)) return code;
  if (command == 0) return ZIA_ERR_UNKNOWN_OPT;
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  // Room for the outputs is made before a command runs: a memory error after a toggle would run it twice when
  // the call is repeated after growth.
  if (mode == 0 && nOut != 0) {
    const int64_t outputs = nOut < 0 ? 1 : nOut;
    for (int64_t k = 0; k < outputs; ++k) {
      if (int code = ZIA_PushBoolean(e, false)) {
        ZIA_RemoveObjects(e, 0, k);
        return code;
      }
    }
    ZIA_RemoveObjects(e, 0, outputs);
  }
  bool answer = false, mixed = false;
  if (command == kSandboxCommand) {
    // A document can switch its sandbox on, never off.
    const bool sandboxed = inst->sandboxed;
    if (mode == 0 && !sandboxed) TV_SetInstanceSandboxMode(c, id, true);
    answer = mode == 'c' ? sandboxed : !sandboxed;
  } else if (mode == 'c') {
    answer = TV_GUIIsCommandChecked(c, id, command, &mixed);
  } else {
    if (mode == 0)
      if (int code = TV_GUICommand(c, id, command)) return code;
    answer = TV_GUIIsCommandEnabled(c, id, command);
  }
  ZIA_RemoveObjects(e, 0, nIn);
  if (nOut == 0) return 0;
  if (nOut < 0 && mode == 0) return ZIA_PushVoid(e);
  // The first output ends on top.
  if (nOut >= 2)
    if (int code = ZIA_PushBoolean(e, mixed)) return code;
  if (int code = ZIA_PushBoolean(e, answer)) {
    if (nOut >= 2) ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  return 0;
}

int XF_tvselect(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = CallerInstance(c);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  const int64_t n = TVSubplotCount(inst);
  if (nIn >= 1) {
    const int64_t* data = nullptr;
    int64_t count = 0;
    if (int code = PushInt64Copy(e, 0, &data, &count)) return code;
    int64_t selection = 0;
    bool inRange = true;
    for (int64_t k = 0; k < count && inRange; ++k) {
      inRange = data[k] >= 1 && data[k] <= n;
      if (inRange) selection |= int64_t(1) << (data[k] - 1);
    }
    ZIA_RemoveObjects(e, 0, 1);
    if (!inRange) return ZIA_ERR_OUT_OF_RANGE_ARG;
    inst->selection = selection;
    inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
    ZIA_RemoveObjects(e, 0, 1);
  }
  if (!WantsValue(nIn, nOut)) return nOut < 0 ? ZIA_PushVoid(e) : 0;
  int64_t numbers[TV_MAX_SUBPLOTS];
  int64_t m = 0;
  for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i)
    if ((inst->selection >> i) & 1) numbers[m++] = i + 1;
  return PushRow(e, numbers, m);
}

// --- Figures made and documents loaded by code -------------------------------------------------------------------

namespace {

constexpr int kFigureUnsupported = 10044;  // "TV:createFigureUnsupported"
constexpr int kFigureRefused = 10045;      // "TV:cannotCreateFigure"
constexpr int kInvalidFigureId = 10046;    // "TV:invalidFigureId"

// The figure-made instance named by the argument at depth; 10046 for any other id.
int FigureArg(TV_struct* c, ZIAContext* e, int64_t depth, TVInstance** outInst) {
  int64_t id = -1;
  if (int code = ReadId(e, depth, &id)) return code;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst || !inst->madeByFigure) return kInvalidFigureId;
  *outInst = inst;
  return 0;
}

// The id for one output, a void value for an optional output, nothing for none.
int PushFigureOutput(ZIAContext* e, int64_t nOut, int64_t id) {
  if (nOut > 0) return ZIA_PushReal(e, double(id));
  return nOut < 0 ? ZIA_PushVoid(e) : 0;
}

// Sets the window title of the instance from its document title.
int SendDocumentTitle(TV_struct* c, const TVInstance* inst) {
  ZIAContext* e = TVEngine(c);
  if (int code = TVPushInstanceString(c, inst->id, 't', false)) return code;
  char* bytes = nullptr;
  int64_t length = 0;
  int code = ZIA_ConvertStringToBytes(e, 0, true, &bytes, &length);
  if (code == 0) AskWindow(c, inst, 't', bytes, nullptr);
  ZIA_RemoveObjects(e, 0, 1);
  return code;
}

}  // namespace

int XF_Figure(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (nIn == 0) {
    if (int code = TVNewFigure(c)) return code;
    return nOut != 0 ? ZIA_PushReal(e, double(c->currentInstance)) : 0;
  }
  TVInstance* inst = nullptr;
  if (int code = FigureArg(c, e, 0, &inst)) return code;
  const int64_t id = inst->id;
  TVMakeFigureCurrent(c, id);
  AskWindow(c, TVGetInstance(c, id), 'f', nullptr, nullptr);
  ZIA_RemoveObjects(e, 0, 1);
  return PushFigureOutput(e, nOut, id);
}

int XF_CurrentFigure(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (nIn == 0) return nOut != 0 ? ZIA_PushReal(e, double(c->currentInstance)) : 0;
  TVInstance* inst = nullptr;
  if (int code = FigureArg(c, e, 0, &inst)) return code;
  // Only the current figure moves; the open display list stays where it is.
  c->currentInstance = inst->id;
  ZIA_RemoveObjects(e, 0, 1);
  return PushFigureOutput(e, nOut, c->currentInstance);
}

int XF_DrawNow(ZIAContext* e, int64_t nIn, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVInstance* inst = nullptr;
  if (nIn >= 1) {
    if (int code = FigureArg(c, e, 0, &inst)) return code;
  } else {
    inst = TVGetInstance(c, c->currentInstance);
    if (!inst || !inst->madeByFigure) return kInvalidFigureId;
  }
  AskWindow(c, inst, 'u', nullptr, nullptr);
  return nIn >= 1 ? ZIA_RemoveObjects(e, 0, 1) : 0;
}

int XF_FigureTitle(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (!ZIA_IsCharArray(e, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  TVInstance* inst = TVGetInstance(c, c->currentInstance);
  if (!inst) return ZIA_ERR_ILLEGAL;
  char* bytes = nullptr;
  int64_t length = 0;
  if (int code = TVPushTextBytes(e, 0, &bytes, &length)) return code;
  AskWindow(c, inst, 't', bytes, nullptr);
  return ZIA_RemoveObjects(e, 0, 2);
}

namespace {

// The fields of the structure at depth as source text, one "name = value;" line each in field order, as bytes
// in an array pushed on top (the caller removes it). 21 for a structure array; nothing stays pushed on failure.
int PushDataText(ZIAContext* e, int64_t depth, const char** outText, int64_t* outLength) {
  int64_t count = 0, fields = 0;
  if (ZIAGetCellArrayOrStruct(e, depth, ZIA_FILTER_STRUCT, nullptr, nullptr, &count, &fields, nullptr))
    return ZIA_ERR_WRONG_ARG_TYPE;
  if (count != 1 || !ZIA_IsStruct(e, depth)) return ZIA_ERR_BAD_SIZE;
  // One char row per field, then their concatenation above them.
  int64_t total = 0;
  for (int64_t i = 1; i <= fields; ++i) {
    const int64_t at = depth + i - 1;  // the structure sinks as texts are pushed
    int64_t key = 0;
    const char* name = nullptr;
    int64_t nameLength = 0;
    int code = ZIA_GetFieldKey(e, at, i, &key);
    if (!code) code = ZIA_GetFieldName(e, at, i, &name, &nameLength);
    if (!code) code = ZIA_PushFieldFromStruct(e, at, key);
    if (!code) {
      code = ZIADumpTopToString(e, 0, name, nameLength, 17);
      if (code) ZIA_RemoveObjects(e, 0, 1);
    }
    if (code) {
      ZIA_RemoveObjects(e, 0, i - 1);
      return code;
    }
    ZIAUnit* units = nullptr;
    int64_t n = 0;
    ZIA_GetWString(e, 0, &units, &n);
    total += n;
  }
  const int64_t dims[2] = {1, total};
  uint16_t* joined = nullptr;
  if (int code = ZIA_PushCharArray(e, 2, dims, &joined)) {
    ZIA_RemoveObjects(e, 0, fields);
    return code;
  }
  for (int64_t i = fields, at = 0; i >= 1; --i) {
    ZIAUnit* units = nullptr;
    int64_t n = 0;
    ZIA_GetWString(e, i, &units, &n);
    for (int64_t k = 0; k < n; ++k) joined[at + k] = units[k];
    at += n;
  }
  ZIA_RemoveObjects(e, 1, fields);
  char* bytes = nullptr;
  if (int code = ZIA_ConvertStringToBytes(e, 0, false, &bytes, outLength)) {
    ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  *outText = bytes;
  return 0;
}

}  // namespace

int XF_tvload(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (ZIA_CheckArgTypes(e, nIn, "S[t") != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  if (!c->newFigureCB) return kFigureUnsupported;
  // Initial values given as a structure become the document's data text.
  TVLoadRequest request;
  int64_t pushed = 0;
  if (nIn >= 2) {
    if (int code = PushDataText(e, 0, &request.data, &request.dataLength)) return code;
    pushed = 1;
  }
  char* source = nullptr;
  int64_t length = 0;
  if (int code = TVPushTextBytes(e, pushed + nIn - 1, &source, &length)) {
    ZIA_RemoveObjects(e, 0, pushed);
    return code;
  }
  ++pushed;
  request.source = source;
  request.sourceLength = length;
  // Sandboxed code loads only sandboxed documents: a loaded document must not run what its loader may not.
  const TVInstance* caller = CallerInstance(c);
  request.sandboxed = (e->currentFrame >= 0 && ZIAFrameAt(e, e->currentFrame)[ZIA_FR_SANDBOX] != 0) ||
                      (caller && caller->sandboxed);
  int64_t id = -1;
  // The bytes stay on the stack while the loader works above them.
  const int loaded = TVLoadTVFileSrc(c, &id, request);
  ZIA_RemoveObjects(e, 0, pushed);
  if (loaded) return loaded;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) {
    // A library of functions makes no instance.
    ZIA_RemoveObjects(e, 0, nIn);
    return PushFigureOutput(e, nOut, id);
  }
  inst->updateFlags |= TV_UPDATE_INIT_RUNNING;
  void* hostFigure = nullptr;
  if (!c->newFigureCB(c, id, &hostFigure, c->figWindowData)) {
    TVRemoveTVLib(c, id);
    TVDeleteInstance(c, id);
    return kFigureRefused;
  }
  inst = TVGetInstance(c, id);
  inst->hostFigure = hostFigure;
  if (c->figWindowCB)
    if (int code = SendDocumentTitle(c, inst)) return code;
  inst = TVGetInstance(c, id);
  inst->updateFlags = TV_UPDATE_RESET | TV_UPDATE_RECOMPILE;
  inst->initFailed = 0;
  ZIA_RemoveObjects(e, 0, nIn);
  return PushFigureOutput(e, nOut, id);
}

int XF_tvvariables(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  int64_t id = -1;
  if (int code = ReadId(e, 0, &id)) return code;
  if (int code = TVPushAllVars(c, id)) return code;
  return ZIA_RemoveObjects(e, 1, 1);
}
