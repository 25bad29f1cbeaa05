#include "runtime/tv_dialog_rows.h"

#include <algorithm>
#include <cstring>

#include "compiler/zia_entry.h"
#include "compiler/zia_sandbox.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "textio/zia_dump.h"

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
constexpr int64_t kMinScratchBytes = 100;
constexpr int64_t kStopRoom = 51;     // no further value is written with less room than this
constexpr int64_t kEllipsisRoom = 30;  // "..." marks a text that came this close to the end
constexpr double kDefaultDigits = 15;
constexpr int kMaxDigits = 17;
constexpr int64_t kEditRoom = 16384;  // bytes the edited text may grow by
constexpr int64_t kWhyBytes = 256;     // room for why an edited text was not taken

// What the first argument says. The texts are bytes of objects pushed on top (pushed of them).
struct DialogSetup {
  const char* title = "";
  int64_t titleLength = 0;
  const char* prompt = "";
  int64_t promptLength = 0;
  uint8_t okDefault = 1;
  uint8_t singleLine = 0;
  uint8_t noChangeIsCancel = 0;
  int nPrec = int(kDefaultDigits);
  int64_t pushed = 0;
};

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

// Reads the first argument (at depth): a text is the prompt; a structure gives the texts and the options. On
// failure nothing stays pushed.
int ReadSetup(ZIAContext* e, int64_t depth, DialogSetup* s) {
  int code = 0;
  if (ZIA_IsCharArray(e, depth)) {
    if ((code = ZIA_PickObjects(e, depth, 1)) == 0) {
      s->pushed = 1;
      char* bytes = nullptr;
      code = ZIA_ConvertStringToBytes(e, 0, true, &bytes, &s->promptLength);
      s->prompt = bytes;
    }
  } else if (ZIA_IsStruct(e, depth)) {
    double digits = kDefaultDigits;
    code = ZIAGetBooleanOpt(e, depth, "OKIsDefault", dialogOptTable, 1, &s->okDefault);
    if (code == 0) code = ZIAGetBooleanOpt(e, depth, "SingleLine", dialogOptTable, 0, &s->singleLine);
    if (code == 0) code = ZIAGetBooleanOpt(e, depth, "NoChangeIsCancel", dialogOptTable, 0, &s->noChangeIsCancel);
    if (code == 0) code = ZIAGetRealOpt(e, depth, "NPrec", dialogOptTable, &digits, kDefaultDigits);
    // Digits beyond what a double holds add nothing; fewer than one mean one.
    s->nPrec = digits != digits ? int(kDefaultDigits) : digits < 1 ? 1 : digits > kMaxDigits ? kMaxDigits : int(digits);
    if (code == 0 && (code = PushOptionText(e, depth, "Title", &s->title, &s->titleLength)) == 0) ++s->pushed;
    if (code == 0 && (code = PushOptionText(e, depth + s->pushed, "Prompt", &s->prompt, &s->promptLength)) == 0)
      ++s->pushed;
  } else {
    code = ZIA_ERR_WRONG_ARG_TYPE;
  }
  if (code) {
    ZIA_RemoveObjects(e, 0, s->pushed);
    s->pushed = 0;
  }
  return code;
}

// Removes the objects pushed since the descriptor count was mark.
void DropAbove(ZIAContext* e, int64_t mark) {
  while (e->descUsed > mark && ZIA_RemoveObjects(e, 0, 1) == 0) {
  }
}

// Shows the host's dialog with the instance's idle processing paused. False without a host (Cancel).
bool Show(TV_struct* c, const DialogSetup& s, char* text, int64_t capacity, int64_t* textLength, bool withCancel) {
  if (!c->dialogCB) return false;
  const int64_t id = c->fnUserData.instance;
  TVInstance* inst = TVGetInstance(c, id);
  const bool paused = inst && inst->idleState == kIdleOn;
  if (paused) inst->idleState = 0;
  const bool ok = c->dialogCB(s.title, s.titleLength, s.prompt, s.promptLength, text, capacity, textLength,
                              withCancel, s.okDefault, c->dialogData) != 0;
  if (paused)
    if ((inst = TVGetInstance(c, id))) inst->idleState = kIdleOn;
  return ok;
}

// Compiles the edited text as a list of side-effect-free expressions and runs it. With exactly nValues of them
// their values are pushed (the first deepest) and true is answered; otherwise the stack and the error state
// are as before, and why says what was wrong with the text.
bool Evaluate(ZIAContext* e, const char* text, int64_t length, int64_t nValues, ZIATextOut* why) {
  const ZIAProgramCounter caller = e->pc;
  const int64_t mark = e->descUsed;
  int64_t nExpressions = 0;
  int code = ZIA_CompileListOfExpressions(e, text, length, &nExpressions);
  bool explained = false;
  if (code == 0 && nExpressions != nValues) {
    code = ZIA_ERR_BAD_ARG;
    why->PutInt(nValues);
    why->Put(nValues == 1 ? " value is" : " values are");
    why->Put(" asked for, separated by commas; the text gives ");
    why->PutInt(nExpressions);
    explained = true;
  }
  if (code == 0 && !ZIA_CheckSimpleExpressions(e)) {
    code = ZIA_ERR_BAD_ARG;
    why->Put("only expressions without side effects are taken (no calls of functions that change anything)");
    explained = true;
  }
  if (code == 0) {
    // Runs inside the running interpreter: allowed because the code is simple.
    const uint8_t executing = e->executing;
    code = ZIA_Execute(e, 0);
    e->executing = executing;
  }
  e->pc = caller;
  if (code) {
    if (!explained) {
      char message[ZIA_DISPLAY_MESSAGE_BYTES];
      int64_t n = 0;
      ZIA_GetErrorMessage(e, code, true, message, sizeof message, &n);
      why->Put(message, n);
    }
    ZIA_CleanStack(e, mark);
    DropAbove(e, mark);
    ZIA_ResetErrorInfo(e);
    return false;
  }
  return true;
}

// After the edited text ran, its nValues values lie on top (the first deepest) and the given ones under them
// and `above` more objects (the first deepest). Each value whose text, with the comma after it, lies in the
// part the edited text starts with as the shown one did, or with the comma before it in the part both end
// with, is replaced by the given value. ends: byte offset where the shown text of each value ends (-1: not
// shown whole).
int KeepUnchangedValues(ZIAContext* e, const char* shown, int64_t shownLength, const char* edited,
                        int64_t editedLength, const int64_t* ends, int64_t nValues, int64_t above) {
  const int64_t common = std::min(shownLength, editedLength);
  int64_t prefix = 0;
  while (prefix < common && shown[prefix] == edited[prefix]) ++prefix;
  int64_t suffix = 0;
  while (suffix < common - prefix && shown[shownLength - 1 - suffix] == edited[editedLength - 1 - suffix]) ++suffix;
  const bool same = shownLength == editedLength && prefix == shownLength;
  for (int64_t k = 0; k < nValues; ++k) {
    if (ends[k] < 0) continue;
    const int64_t start = k > 0 ? ends[k - 1] + 1 : 0;  // after the comma
    bool kept = same;
    if (k + 1 < nValues) kept = kept || ends[k] + 1 <= prefix;
    if (k > 0 && ends[k - 1] >= 0) kept = kept || start - 1 >= shownLength - suffix;
    if (!kept) continue;
    // [given ... | evaluated] -> a copy of the given value on top, the evaluated one removed, the copy put in
    // its place.
    const int64_t at = nValues - 1 - k;
    if (int code = ZIA_PickObjects(e, nValues + above + (nValues - 1 - k), 1)) return code;
    ZIA_RemoveObjects(e, at + 1, 1);
    ZIA_RollObjectsN(e, at + 1, at);
  }
  return 0;
}

// The value form: n - 1 values edited as text. The arguments lie under the setup's pushed texts. The text is
// written in the plot scratch, but the host edits it in an object of its own on the data stack: the figures
// may be painted while the dialog is open, and painting uses the plot scratch.
int EditValues(TV_struct* c, ZIAContext* e, int64_t nIn, int64_t nOut, const DialogSetup& s) {
  const int64_t nValues = nIn - 1;
  void* scratch = nullptr;
  int64_t bytes = 0;
  TV_GetTmpMemPlot(c, &scratch, &bytes);
  const int64_t endsBytes = nValues * int64_t(sizeof(int64_t));
  if (!scratch || bytes - endsBytes < kMinScratchBytes) return TV_ERR_PLOT_OVERFLOW;
  // Where each value's text ends first, then the units in two fifths of the rest, their UTF-8 (at most three
  // bytes each) after them.
  auto* ends = static_cast<int64_t*>(scratch);
  bytes -= endsBytes;
  const int64_t nUnitsCap = bytes / 5 / int64_t(sizeof(ZIAUnit));
  ZIAUnit* units = reinterpret_cast<ZIAUnit*>(ends + nValues);
  char* utf8 = reinterpret_cast<char*>(units + nUnitsCap);
  const int64_t utf8Cap = bytes - nUnitsCap * int64_t(sizeof(ZIAUnit));
  int64_t nUnits = 0, length = 0;
  if (int code = TVDialogValuesText(e, s.pushed + nIn - 2, nValues, s.singleLine || nValues > 1, s.nPrec, units,
                                    nUnitsCap, &nUnits, ends))
    return code;
  // Encoded a value at a time (the commas between them hold no surrogate pair to split), the ends becoming
  // byte offsets.
  int64_t from = 0;
  for (int64_t k = 0; k <= nValues; ++k) {
    const int64_t to = k < nValues ? ends[k] : nUnits;
    if (to < 0) continue;
    int64_t n = 0;
    if (!ZIA_CopyStringToBytes(e, units + from, to - from, false, utf8 + length, utf8Cap - length, &n))
      return ZIA_ERR_DATA_OVERFLOW;
    length += n;
    from = to;
    if (k < nValues) ends[k] = length;
  }
  // The buffer: the byte ends of the values, the unedited text (for NoChangeIsCancel and for the values whose
  // text is not changed), then the edited one with room to grow, within half of the free data stack (the
  // edited text compiles above it).
  const int64_t budget = ZIAWordsToBytes(e->dataCapacity - e->dataUsed) / 2 - endsBytes;
  const int64_t capacity = std::min(length + kEditRoom, budget - length);
  if (capacity <= length) return ZIA_ERR_DATA_OVERFLOW;
  void* payload = nullptr;
  if (int code = ZIA_PushMyBinaryData(e, endsBytes + length + capacity, &payload)) return code;
  auto* byteEnds = static_cast<int64_t*>(payload);
  std::memcpy(byteEnds, ends, size_t(endsBytes));
  char* original = static_cast<char*>(payload) + endsBytes;
  char* text = original + length;
  std::memcpy(original, utf8, size_t(length));
  std::memcpy(text, utf8, size_t(length));
  const int64_t originalLength = length;

  // The prompt shown: the given one, a note when a value is too large to be shown whole, and why the last text
  // was not taken, in an object of its own above the buffer.
  bool cut = false;
  for (int64_t k = 0; k < nValues; ++k) cut = cut || byteEnds[k] < 0;
  static constexpr char kCutNote[] =
      "A value is too large to edit here and is shown cut short. OK with the text as shown gives the values back "
      "unchanged.";
  static constexpr char kRefusedLead[] = "The text was not taken: ";
  const int64_t promptRoom = s.promptLength + 2 + int64_t(sizeof kCutNote) + 2 + kWhyBytes;
  void* promptPayload = nullptr;
  if (int code = ZIA_PushMyBinaryData(e, promptRoom, &promptPayload)) return code;
  char* prompt = static_cast<char*>(promptPayload);
  ZIATextOut lead{prompt, promptRoom, 0};
  lead.Put(s.prompt, s.promptLength);
  if (cut) {
    if (lead.len > 0) lead.Put("\n\n");
    lead.Put(kCutNote);
  }
  const int64_t leadLength = lead.len;
  DialogSetup shown = s;
  shown.prompt = prompt;
  shown.promptLength = leadLength;
  const int64_t below = s.pushed + nIn + 2;  // objects of this call on the stack, the buffer and prompt included
  const int64_t between = (nOut == nIn) + 2 + s.pushed;  // above the given values: the flag, buffer, prompt, texts

  bool ok = false;
  const int64_t mark = e->descUsed;
  while ((ok = Show(c, shown, text, capacity, &length, true))) {
    if (length < 0 || length >= capacity) length = 0;
    const bool same = length == originalLength && std::memcmp(text, original, size_t(length)) == 0;
    if (s.noChangeIsCancel && same) {
      ok = false;
      break;
    }
    if (nOut == nIn)
      if (int code = ZIA_PushBoolean(e, 1)) return code;
    if (same) {
      // The text as shown: the given values, whole, even those shown cut short (first deepest).
      for (int64_t k = 0; k < nValues; ++k)
        if (int code = ZIA_PickObjects(e, between + nValues - 1, 1)) return code;
      break;
    }
    ZIATextOut why{prompt + leadLength, promptRoom - leadLength, 0};
    why.Put(leadLength > 0 ? "\n\n" : "");
    why.Put(kRefusedLead);
    if (Evaluate(e, text, length, nValues, &why)) {
      // Values whose text was not changed come back as they were given: the text shows them rounded.
      if (int code = KeepUnchangedValues(e, original, originalLength, text, length, byteEnds, nValues, between))
        return code;
      break;
    }
    why.Put(".");
    shown.promptLength = leadLength + why.len;
    DropAbove(e, mark);
  }
  if (ok) {
    // The values lie first deepest: the first output goes on top, true (when asked) under them.
    ZIA_SwapObjects(e, nValues);
    return ZIA_RemoveObjects(e, nValues + (nOut == nIn), below);
  }
  ZIA_RemoveObjects(e, 0, below);
  if (nOut == nValues) return ZIA_ERR_NESTED_CALL;  // cancels the calling handler
  if (nOut == nIn) {
    if (int code = ZIA_PushBoolean(e, 0)) return code;
    for (int64_t k = 0; k < nValues; ++k)
      if (int code = ZIA_PushEmptyArray(e)) return code;
    return 0;
  }
  return nOut < 0 ? ZIA_PushVoid(e) : 0;
}

}  // namespace

int TVDialogValuesText(ZIAContext* e, int64_t first, int64_t nValues, bool oneLine, int nPrec, ZIAUnit* units,
                       int64_t cap, int64_t* outLength, int64_t* valueEnds) {
  *outLength = 0;
  for (int64_t k = 0; valueEnds && k < nValues; ++k) valueEnds[k] = -1;
  const int64_t limit = cap - 3;  // room for the ellipsis
  if (limit < kStopRoom) return ZIA_ERR_DATA_OVERFLOW;
  int64_t length = 0;
  for (int64_t k = 0; k < nValues && limit - length >= kStopRoom; ++k) {
    const int64_t comma = k > 0 ? 1 : 0;
    if (comma) units[length] = ',';
    const int64_t mark = e->descUsed;
    if (int code = ZIA_PickObjects(e, first - k, 1)) return code;
    int64_t written = 0;
    const int code = ZIADumpAnyKindOfDumpableObj(e, units + length + comma, limit - length - comma, &written, -1,
                                                 nullptr, 0, oneLine, nPrec);
    DropAbove(e, mark);
    // A value cut short stays as far as it got, and ends the text; one not begun leaves no comma.
    if (written > 0) length += comma + written;
    if (code == ZIA_ERR_DATA_OVERFLOW) break;
    if (code) return code;
    if (valueEnds) valueEnds[k] = length;
  }
  if (length > limit - kEllipsisRoom) {
    for (int k = 0; k < 3; ++k) units[length++] = '.';
    // The last value's text runs into the ellipsis: it is no whole value.
    for (int64_t k = nValues - 1; valueEnds && k >= 0; --k)
      if (valueEnds[k] >= 0) {
        valueEnds[k] = -1;
        break;
      }
  }
  *outLength = length;
  return 0;
}

int XF_Dialog(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  // Named arguments become an option structure in the first place (merged into one given there).
  if (nIn >= 2 && ZIA_IsKey(e, 1)) {
    if (ZIA_IsStruct(e, nIn - 1)) {
      if (int code = ZIACollectOptFromNamedArgs(e, &nIn, nIn - 1, false, dialogOptTable)) return code;
    } else {
      if (int code = ZIACollectOptFromNamedArgs(e, &nIn, -1, false, dialogOptTable)) return code;
      ZIA_RollObjectsN(e, nIn, nIn - 1);
    }
    // Named arguments that are no options stay behind.
    for (int64_t depth = 0; depth < nIn; ++depth)
      if (ZIA_IsKey(e, depth)) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  }
  if (nOut < 0 && nIn == 2) nOut = 1;
  if (nIn >= 2 && nOut < nIn - 1) return ZIA_ERR_TOO_FEW_ARGOUT;
  if (nOut > nIn) return ZIA_ERR_TOO_MANY_OUTPUTS;
  DialogSetup s;
  const int64_t mark = e->descUsed;
  if (int code = ReadSetup(e, nIn - 1, &s)) return code;
  if (nIn >= 2) {
    // A failure leaves the arguments as they were (the engine's retry after growth finds them again).
    const int code = EditValues(c, e, nIn, nOut, s);
    if (code) DropAbove(e, mark);
    return code;
  }
  // A message: with one output a Cancel button, and whether OK was chosen. Without a host nothing is shown,
  // which counts as Cancel.
  int64_t textLength = 0;
  const bool ok = Show(c, s, nullptr, 0, &textLength, nOut == 1);
  ZIA_RemoveObjects(e, 0, s.pushed + 1);
  if (nOut == 1) return ZIA_PushBoolean(e, ok);
  return nOut < 0 ? ZIA_PushVoid(e) : 0;
}

int XF_DialogSet(ZIAContext* e, int64_t nIn, int64_t, void*) { return ZIAStructOptions(e, nIn, dialogOptTable); }
