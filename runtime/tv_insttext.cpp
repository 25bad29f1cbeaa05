// Document variables as engine values, the instance texts (title, version, help, paths) and the per-subplot
// parameters.
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// One pointer shared by all contexts, null until TVBindMarkupRenderer sets it. While it is null,
// GetTVInstString returns the raw text for every format.
TVMarkupRenderFn gMarkupRender = nullptr;

int64_t StackObjects(const ZIAContext* e) { return e->descUsed / ZIA_DESC_WORDS; }

// Copies the value at `depth` into a variable: the size is asked first because TVV_SetVariable
// needs it to provide the payload that the copy then fills. The value stays on the stack, so the
// caller has to remove it.
int StoreValue(TV_struct* c, int64_t id, int64_t framesBack, int64_t varId, int64_t depth) {
  ZIAContext* e = TVEngine(c);
  int64_t words = 0;
  if (int code = ZIA_GetStackObjectSize(e, depth, &words)) return code;
  int64_t* payload = nullptr;
  if (int code = TVV_SetVariable(Vars(c), id, framesBack, varId, words, &payload)) return code;
  return ZIA_CopyStackObject(e, depth, payload);
}

struct TextSelector {
  char letter;
  int64_t variable;
  int64_t recordKind;  // 0: no record
};
constexpr TextSelector kSelectors[] = {
    {'t', TV_VAR_TITLE, 2}, {'v', TV_VAR_VERSION, 3}, {'h', TV_VAR_HELP, 5},
    {'s', TV_VAR_TVPATH, 6}, {'d', TV_VAR_TVDPATH, 0},
};

const TextSelector* FindSelector(char letter) {
  for (const TextSelector& s : kSelectors)
    if (s.letter == letter) return &s;
  return nullptr;
}

}  // namespace

// --- Document variables -------------------------------------------------------------------------------------

int TVSetTVVar(TV_struct* c, int64_t id, int64_t framesBack, int64_t varId, int64_t depth) {
  // The flag is raised after a successful store. TVSetInstanceString and TVSetSubplotParam call
  // StoreValue directly and so do not raise it.
  if (int code = StoreValue(c, id, framesBack, varId, depth)) return code;
  if (TVInstance* inst = TVGetInstance(c, id)) inst->updateFlags |= TV_UPDATE_MENU_STATES;
  return 0;
}

// An undefined variable is no error: the result is 0 with *outFound false and nothing pushed.
// Callers must therefore test the flag, not the code, before they touch the stack top.
int TVPushTVVarIfDefined(TV_struct* c, int64_t id, int64_t framesBack, int64_t varId, bool* outFound) {
  *outFound = false;
  TVVariableMgr* vars = Vars(c);
  if (!TVV_IsVariableDefined(vars, id, framesBack, varId)) return 0;
  int64_t words = 0;
  int64_t* payload = nullptr;
  if (int code = TVV_GetVariable(vars, id, framesBack, varId, &words, &payload)) return code;
  ZIAContext* e = TVEngine(c);
  // A variable that is defined but has no payload reads as an empty array and still counts as
  // found.
  const int code = payload ? ZIA_PushObject(e, payload) : ZIA_PushEmptyArray(e);
  *outFound = code == 0;
  return code;
}

// Unlike TVPushTVVarIfDefined, success here means that exactly one object was pushed, since an
// undefined variable gives an empty array.
int TVPushTVVar(TV_struct* c, int64_t id, int64_t framesBack, int64_t varId) {
  bool found = false;
  if (int code = TVPushTVVarIfDefined(c, id, framesBack, varId, &found)) return code;
  return found ? 0 : ZIA_PushEmptyArray(TVEngine(c));
}

// --- Instance texts ---------------------------------------------------------------------------------------------

void TVBindMarkupRenderer(TVMarkupRenderFn fn) { gMarkupRender = fn; }

// The document variable takes precedence over the record in the document. `required` rejects an
// undefined variable at once; a variable that holds something other than text still falls through
// to the record.
int TVPushInstanceString(TV_struct* c, int64_t id, char selector, bool required) {
  const TextSelector* sel = FindSelector(selector);
  if (!sel) return ZIA_ERR_ILLEGAL;
  if (!TVGetInstance(c, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  ZIAContext* e = TVEngine(c);
  bool found = false;
  if (int code = TVPushTVVarIfDefined(c, id, -1, sel->variable, &found)) return code;
  if (found) {
    if (ZIA_IsCharArray(e, 0)) return 0;
    // The value that is not text must go before the record's text is pushed, or it would stay
    // behind as an extra object.
    ZIA_RemoveObjects(e, 0, 1);
  } else if (required) {
    return TV_ERR_UNDEF_ELEMENT;
  }
  // Selector 'd' has no record to fall back on, so without a text variable it ends here.
  if (sel->recordKind == 0) return TV_ERR_UNDEF_ELEMENT;
  const char* text = nullptr;
  int64_t length = 0;
  const int code = GetTextElement(c, id, sel->recordKind, &text, &length);
  // A missing record counts as an empty text, not as a failure; other codes are passed on.
  if (code == TV_ERR_UNDEF_ELEMENT) return ZIA_PushString(e, 0, "");
  if (code) return code;
  return ZIA_PushUtf8String(e, length, text);
}

int TVSetInstanceString(TV_struct* c, int64_t id, const char* utf8, int64_t length, char selector) {
  const TextSelector* sel = FindSelector(selector);
  if (!sel) return ZIA_ERR_ILLEGAL;
  ZIAContext* e = TVEngine(c);
  // The stack serves as a staging place for StoreValue, and a null text is stored as an empty
  // array. The temporary is removed below whether or not the store succeeded.
  if (int code = utf8 ? ZIA_PushUtf8String(e, length, utf8) : ZIA_PushEmptyArray(e)) return code;
  const int code = StoreValue(c, id, -1, sel->variable, 0);
  ZIA_RemoveObjects(e, 0, 1);
  return code;
}

// Pushes the text, turns it into bytes and pops it again, so the stack ends as it began. The
// result is not owned by the caller and must be used or copied before the next push. On an error
// the outputs are left untouched.
int GetTVInstString(TV_struct* c, int64_t id, char format, int64_t width, const char** outText, int64_t* outLength,
                    char selector) {
  if (int code = TVPushInstanceString(c, id, selector, false)) return code;
  ZIAContext* e = TVEngine(c);
  char* bytes = nullptr;
  int64_t n = 0;
  const int code = ZIA_ConvertStringToBytes(e, 0, false, &bytes, &n);
  // Popping leaves the bytes in the free part of the data stack until the next push.
  ZIA_RemoveObjects(e, 0, 1);
  if (code) return code;
  // TVPushInstanceString gives an empty string for a missing record; here this becomes an error,
  // so callers never get a text of length 0 from this point.
  if (n == 0) return TV_ERR_UNDEF_ELEMENT;
  *outText = bytes;
  *outLength = n;
  if (format == 'n' || !gMarkupRender) return 0;
  int64_t freeBytes = 0;
  void* freeStart = nullptr;
  ZIA_GetAllTemporaryStorage(e, &freeBytes, &freeStart);
  // The rendered text goes behind the source bytes, because the renderer reads them while it
  // writes. The start is rounded up to a multiple of 8: 13 bytes put it at 16, and 16 bytes leave
  // it at 16.
  char* out = bytes + (n + 7) / 8 * 8;
  // Measured from `out` to the end of the free storage; it can be zero or negative when the source
  // nearly fills the space, and then rendering is skipped.
  const int64_t capacity = static_cast<char*>(freeStart) + freeBytes - out;
  static const char* const kEol[] = {"\r", "\n", "\r\n"};
  // Modes 0, 1 and 2 pick CR, LF and CR LF; a mode outside this range falls back to LF.
  const char* eol = kEol[c->eolMode >= 0 && c->eolMode <= 2 ? c->eolMode : 1];
  int64_t rendered = 0;
  // Rendering is optional: if there is no room or the renderer fails, the outputs keep the raw
  // text and the result is still 0.
  if (capacity > 0 && gMarkupRender(bytes, n, format, selector == 'h', width, eol, out, capacity, &rendered) == 0) {
    *outText = out;
    *outLength = rendered;
  }
  return 0;
}

int TV_GetTVTitle(TV_struct* c, int64_t id, const char** outText, int64_t* outLength) {
  // Format 'n' returns before the renderer is reached, so the width 12 has no effect.
  return GetTVInstString(c, id, 'n', 12, outText, outLength, 't');
}
int TV_GetTVVersion(TV_struct* c, int64_t id, char format, int64_t width, const char** outText,
                    int64_t* outLength) {
  return GetTVInstString(c, id, format, width, outText, outLength, 'v');
}
int TV_GetTVHelp(TV_struct* c, int64_t id, char format, int64_t width, const char** outText, int64_t* outLength) {
  return GetTVInstString(c, id, format, width, outText, outLength, 'h');
}
int TV_SetTVTitle(TV_struct* c, int64_t id, const char* utf8, int64_t length) {
  return TVSetInstanceString(c, id, utf8, length, 't');
}
int TV_SetTVVersion(TV_struct* c, int64_t id, const char* utf8, int64_t length) {
  return TVSetInstanceString(c, id, utf8, length, 'v');
}
int TV_SetTVHelp(TV_struct* c, int64_t id, const char* utf8, int64_t length) {
  return TVSetInstanceString(c, id, utf8, length, 'h');
}

// --- Subplot parameters -----------------------------------------------------------------------------------------

int TVPushSubplotParam(TV_struct* c, int64_t id, int64_t subplot, bool previous) {
  ZIAContext* e = TVEngine(c);
  bool found = false;
  if (subplot >= 0) {
    // No frame before the current one reads as no value.
    if (TVPushTVVarIfDefined(c, id, previous ? 1 : -1, TV_VAR_PPL, &found)) found = false;
  }
  if (!found) return ZIA_PushEmptyArray(e);
  int64_t count = 0;
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {};
  if (!ZIA_IsListOrCellArray(e, 0) ||
      ZIAGetCellArrayOrStruct(e, 0, ZIA_FILTER_CELL, &nDims, dims, &count, nullptr, nullptr) || subplot >= count) {
    ZIA_RemoveObjects(e, 0, 1);
    return ZIA_PushEmptyArray(e);
  }
  // Subplots count from 0 and list elements from 1, so subplot 2 reads element 3 and needs a count
  // of at least 3.
  const int code = ZIA_PushElFromList(e, 0, subplot + 1);
  // After a successful push the list lies below its element, at depth 1; after a failed one it is
  // still on top.
  ZIA_RemoveObjects(e, code ? 0 : 1, 1);
  return code;
}

// Consumes the value on top of the stack. The stored list is taken apart on the stack, one element
// is exchanged, and the rebuilt list is stored.
int TVSetSubplotParam(TV_struct* c, int64_t id, int64_t subplot) {
  ZIAContext* e = TVEngine(c);
  if (subplot < 0) return ZIA_RemoveObjects(e, 0, 1);
  // This count includes the value itself, hence the + 1 in finish: with 5 objects here and 8
  // later, 4 go, the value and the three above it.
  const int64_t baseDepth = StackObjects(e);
  // Leaves the stack as it was before the value was pushed, whatever happens.
  auto finish = [&](int code) {
    ZIA_RemoveObjects(e, 0, StackObjects(e) - baseDepth + 1);
    return code;
  };
  bool found = false;
  if (int code = TVPushTVVarIfDefined(c, id, -1, TV_VAR_PPL, &found)) return finish(code);
  int64_t n = 0;
  if (found) {
    if (ZIA_IsListOrCellArray(e, 0)) {
      if (int code = ZIA_ExplodeList(e, &n)) return finish(code);
    } else {
      // A stored value that is not a list is dropped; n stays 0 and a new list is begun.
      ZIA_RemoveObjects(e, 0, 1);
    }
  }
  // Pads a short list with empty arrays: one element and subplot 3 give n = 4. A list that is long
  // enough keeps its length.
  for (; n < subplot + 1; ++n)
    if (int code = ZIA_PushEmptyArray(e)) return finish(code);
  // value, e1 .. en: the value comes up, element subplot + 1 goes, the value takes its place.
  ZIA_RollObjectsN(e, n + 1, 1);
  // With n = 3 and subplot 0 the stack is now e1 e2 e3 value, so depth 3 is e1. The last roll
  // turns e2 e3 value into value e2 e3.
  ZIA_RemoveObjects(e, n - subplot, 1);
  ZIA_RollObjectsN(e, n - subplot, n - subplot - 1);
  if (int code = ZIA_MakeList(e, n, false, nullptr, 0)) return finish(code);
  return finish(StoreValue(c, id, -1, TV_VAR_PPL, 0));
}
