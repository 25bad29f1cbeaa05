#include "runtime/tv_dialog_rows.h"

#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_instance.h"

const ZIAOptionEntry dialogOptTable[] = {
    {"NPrec", ZIA_OPT_REAL, false, {15, 0, 0, 0}},
    {"Prompt", ZIA_OPT_EMPTY_STRING, false, {}},
    {"Title", ZIA_OPT_EMPTY_STRING, false, {}},
    {"Format", ZIA_OPT_EMPTY_STRING, true, {}},
    {"OKIsDefault", ZIA_OPT_BOOLEAN, true, {1, 0, 0, 0}},
    {"SingleLine", ZIA_OPT_BOOLEAN, true, {0, 0, 0, 0}},
    {"NoChangeIsCancel", ZIA_OPT_BOOLEAN, true, {0, 0, 0, 0}},
    {"", ZIA_OPT_END, false, {}},
};

namespace {

constexpr int64_t kIdleOn = 2;

// A text option of the structure at depth as bytes with a NUL, pushed on top (the caller removes it).
int PushOptionText(ZIAContext* e, int64_t depth, const char* name, const char** outBytes, int64_t* outLength) {
  if (int code = ZIAPickStructOpt(e, depth, name, dialogOptTable)) return code;
  char* bytes = nullptr;
  int code = 0;
  if (ZIA_IsCharArray(e, 0)) {
    code = ZIA_ConvertStringToBytes(e, 0, true, &bytes, outLength);
  } else {
    code = ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (code) {
    ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  *outBytes = bytes;
  return 0;
}

}  // namespace

int XF_Dialog(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  if (nIn >= 2) return ZIA_ERR_UNDEF_FUN;
  if (nOut > nIn) return ZIA_ERR_TOO_MANY_OUTPUTS;
  // The prompt and title: a text is the prompt, a structure gives both and the button default.
  const char *title = "", *prompt = "";
  int64_t titleLength = 0, promptLength = 0;
  uint8_t okDefault = 1;
  int64_t pushed = 0;
  int code = 0;
  if (ZIA_IsCharArray(e, 0)) {
    if ((code = ZIA_PickObjects(e, 0, 1)) == 0) {
      pushed = 1;
      char* bytes = nullptr;
      code = ZIA_ConvertStringToBytes(e, 0, true, &bytes, &promptLength);
      prompt = bytes;
    }
  } else if (ZIA_IsStruct(e, 0)) {
    code = ZIAGetBooleanOpt(e, 0, "OKIsDefault", dialogOptTable, 1, &okDefault);
    if (code == 0 && (code = PushOptionText(e, 0, "Title", &title, &titleLength)) == 0) ++pushed;
    if (code == 0 && (code = PushOptionText(e, pushed, "Prompt", &prompt, &promptLength)) == 0) ++pushed;
  } else {
    code = ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (code) {
    ZIA_RemoveObjects(e, 0, pushed);
    return code;
  }
  // A message: with one output a Cancel button, and whether OK was chosen. Without a host nothing is shown,
  // which counts as Cancel.
  bool ok = false;
  if (c->dialogCB) {
    const int64_t id = c->fnUserData.instance;
    TVInstance* inst = TVGetInstance(c, id);
    const bool paused = inst && inst->idleState == kIdleOn;
    if (paused) inst->idleState = 0;
    int64_t textLength = 0;
    ok = c->dialogCB(title, titleLength, prompt, promptLength, nullptr, 0, &textLength, nOut == 1, okDefault,
                     c->dialogData) != 0;
    if (paused)
      if ((inst = TVGetInstance(c, id))) inst->idleState = kIdleOn;
  }
  ZIA_RemoveObjects(e, 0, pushed + 1);
  if (nOut == 1) return ZIA_PushBoolean(e, ok);
  return nOut < 0 ? ZIA_PushVoid(e) : 0;
}

int XF_DialogSet(ZIAContext* e, int64_t nIn, int64_t, void*) { return ZIAStructOptions(e, nIn, dialogOptTable); }
