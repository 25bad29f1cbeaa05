/*
 * Turns the click state and event fields of the running handler call into values on the engine's
 * stack, and converts presses and drags on an instance's display list into click states. The XF_
 * functions get the context from param and the instance from fnUserData, and most hand both to a
 * TVPush function. Valid bits in the click flags decide whether a coordinate or an empty array
 * comes out. Both conversions build the hit list, run the test and only then write the collected
 * effects to the instance.
 */
#include "runtime/tv_special.h"

#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_sandbox.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame.h"
#include "engine/zia_instr.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

constexpr int64_t kBadArg = 108;

// True only when all the asked bits are set: with just TV_CLICK_X valid, asking for TV_CLICK_X |
// TV_CLICK_Y fails.
bool Has(const TVClickState& k, uint64_t bits) { return (k.flags & bits) == bits; }

// The x, y pair of _z (0), _z0 (1) or _z1 (2) and the bits it needs.
struct Pair {
  double x, y;
  uint64_t bits;
};
Pair PairOf(const TVClickState& k, int which) {
  switch (which) {
    case 1: return {k.x0, k.y0, TV_CLICK_X0 | TV_CLICK_Y0};
    case 2: return {k.x1, k.y1, TV_CLICK_X1 | TV_CLICK_Y1};
    default: return {k.x, k.y, TV_CLICK_X | TV_CLICK_Y};
  }
}

// The caller computes v before the bits are tested, so it may come from fields that are not valid;
// it is then dropped.
int PushReal(ZIAContext* e, const TVClickState& k, uint64_t bits, double v) {
  return Has(k, bits) ? ZIA_PushReal(e, v) : ZIA_PushEmptyArray(e);
}

// A column of n values.
int PushColumn(ZIAContext* e, const double* v, int64_t n) {
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(e, n, 1, &re, nullptr)) return code;
  for (int64_t i = 0; i < n; ++i) re[i] = v[i];
  return 0;
}

// The committed text at byte offset `at` from the first double of the instance's display list: its bytes up to
// the NUL, which must lie inside the list.
bool CommittedText(TV_struct* c, int64_t instance, int64_t at, const char** text, int64_t* n) {
  double* list = nullptr;
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(c), instance, &list, &length) || at < 0 || at >= length * 8) return false;
  const char* bytes = TVTextBytes(list) + at;
  // The search stops at the list's end: at offset 30 of a 4-double list it looks at 2 bytes. The
  // result points into the list and is not a copy.
  const void* nul = std::memchr(bytes, 0, size_t(length * 8 - at));
  if (!nul) return false;
  *text = bytes;
  *n = static_cast<const char*>(nul) - bytes;
  return true;
}

}  // namespace

const char* TVClickXData(TV_struct* c) {
  return c->click.xdataLen > 0 ? reinterpret_cast<const char*>(c) + c->click.xdata : nullptr;
}

void TVSetClickXData(TV_struct* c, const char* text, int64_t length) {
  c->click.xdataLen = text ? length : 0;
  // Unsigned subtraction lets the text lie on either side of the context: with the context at
  // 1000, a text at 1240 is kept as 240 and one at 900 as -100.
  c->click.xdata = text ? int64_t(reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(c)) : 0;
}

namespace {

// The instance's list and scratch for the hit test; scratch that would overlap that list or the list open for
// appending is not used.
TVHitList HitListOf(TV_struct* c, int64_t instance) {
  TVHitList in{};
  TVPlotBlockArea* area = TVPlotArea(c);
  double* scratch = nullptr;
  int64_t bytes = 0;
  // Lending the scratch may compact the area, so the list is looked up after it.
  TVGetPlotBlockFreeMem(area, &c->plotTarget, &scratch, &bytes);
  if (!TVGetPlotBlock(area, instance, &in.list, &in.length)) in.list = nullptr;
  const int64_t n = bytes / int64_t(sizeof(double));
  // The ranges are half-open: scratch that starts exactly at list + length does not overlap the
  // list.
  auto overlaps = [&](const double* list, int64_t length) {
    return scratch && list && scratch < list + length && list < scratch + n;
  };
  if (overlaps(in.list, in.length)) return in;
  // A negative plotInstance means no list is open. The whole capacity is compared, not just the
  // filled part, because later appends may use it.
  if (c->plotTarget.plotInstance >= 0 &&
      overlaps(TVPlotTargetList(area, &c->plotTarget), c->plotTarget.plotCapacity))
    return in;
  in.scratch = scratch;
  in.scratchLength = scratch ? n : 0;
  return in;
}

void ApplyEffects(TV_struct* c, int64_t instance, int64_t subplot, const TVClickEffects& fx) {
  TVInstance* inst = TVGetInstance(c, instance);
  if (!inst) return;
  if (fx.redraw) inst->updateFlags |= TV_UPDATE_REDRAW;
  if (fx.pauseIdle && inst->idleState == 2) inst->idleState = 1;
  if (fx.editElement >= 0) {
    inst->editingField = subplot;
    inst->editingState[0] = fx.editElement;
    inst->editingState[1] = 0;
    inst->editingState[2] = 32000;
  }
}

}  // namespace

bool TVConvertClick(TV_struct* c, int64_t instance, int64_t subplot, TVScale* scale, bool shift, bool apply,
                    double px, double py, double maxDist, uint8_t* changed, TVClickState* click) {
  TVClickEffects fx;
  const bool converted =
      TVConvertClickInList(HitListOf(c, instance), subplot, scale, shift, apply, px, py, maxDist, click, &fx);
  // *changed is raised but never cleared here, so the caller must set it to 0 before the first
  // press.
  if (changed && fx.changed) *changed = 1;
  // The effects are applied even when the conversion reports false.
  ApplyEffects(c, instance, subplot, fx);
  return converted;
}

void TVConvertDrag(TV_struct* c, int64_t instance, int64_t subplot, TVScale* scale, bool shift,
                   TVClickState* click, double px, double py, uint8_t* clamped) {
  TVClickEffects fx;
  TVConvertDragInList(HitListOf(c, instance), subplot, scale, shift, click, px, py, clamped, &fx);
  ApplyEffects(c, instance, subplot, fx);
}

void TVComplexQuotient(double x1, double y1, double x, double y, double* re, double* im) {
  if (x == 0 && y == 0) {
    // x is zero here, so x1 / x is an infinity for a nonzero number x1 and NaN for x1 = 0.
    if (y1 == 0) {
      *re = x1 / x;
      *im = 0;
    } else {
      *re = *im = std::nan("");
    }
    return;
  }
  // Dividing by the larger part keeps |r| at most 1 and avoids squaring x and y, which could
  // overflow. (3 + 4i) / (1 + 2i) takes the second branch with r = 0.5 and d = 2.5, giving 5.5 /
  // 2.5 = 2.2 and -1 / 2.5 = -0.4.
  if (std::fabs(x) >= std::fabs(y)) {
    const double r = y / x, d = x + y * r;
    *re = (x1 + y1 * r) / d;
    *im = (y1 - x1 * r) / d;
  } else {
    const double r = x / y, d = x * r + y;
    *re = (x1 * r + y1) / d;
    *im = (y1 * r - x1) / d;
  }
}

int TVPushSpecialArgin(TV_struct* c, int64_t instance, int64_t id, bool isDocument) {
  ZIAContext* e = TVEngine(c);
  // The click state is held once per context, so without this test a missing instance would still
  // be given its values.
  if (!TVGetInstance(c, instance)) return ZIA_PushEmptyArray(e);
  const TVClickState& k = c->click;
  switch (id) {
    case 5: return PushReal(e, k, TV_CLICK_X, k.x);
    case 8: return PushReal(e, k, TV_CLICK_Y, k.y);
    case 6: return PushReal(e, k, TV_CLICK_X0, k.x0);
    case 9: return PushReal(e, k, TV_CLICK_Y0, k.y0);
    case 7: return PushReal(e, k, TV_CLICK_X1, k.x1);
    case 10: return PushReal(e, k, TV_CLICK_Y1, k.y1);
    case 2: case 3: case 4: case 11: case 12: case 13: case 14: case 15: case 16: {
      // The ids form three groups of three, complex value, angle and modulus, each in the order
      // _z, _z0, _z1. Id 12 gives (12 - 2) % 3 = 1, the angle of x0, y0; id 16 gives 2, so x1 = 3,
      // y1 = 4 yields 5.
      const int which = int((id - 2) % 3);
      const Pair p = PairOf(k, which);
      if (!Has(k, p.bits)) return ZIA_PushEmptyArray(e);
      if (id <= 4) return ZIA_PushComplex(e, p.x, p.y);
      if (id <= 13) return ZIA_PushReal(e, std::atan2(p.y, p.x));
      return ZIA_PushReal(e, std::sqrt(p.x * p.x + p.y * p.y));
    }
    case 17: case 18: {
      const bool first = id == 17;
      const uint64_t bx = first ? TV_CLICK_X0 : TV_CLICK_X1, by = first ? TV_CLICK_Y0 : TV_CLICK_Y1;
      const uint64_t bz = first ? TV_CLICK_Z0 : TV_CLICK_Z1;
      if (!Has(k, bx)) return ZIA_PushEmptyArray(e);
      const double v[3] = {first ? k.x0 : k.x1, first ? k.y0 : k.y1, first ? k.z0 : k.z1};
      // The column ends at the first missing coordinate: x alone gives 1 value, x and y give 2,
      // and z without y is left out.
      return PushColumn(e, v, Has(k, bx | by | bz) ? 3 : Has(k, bx | by) ? 2 : 1);
    }
    case 19: return PushReal(e, k, TV_CLICK_X | TV_CLICK_X1, k.x1 / k.x);
    case 20: return PushReal(e, k, TV_CLICK_Y | TV_CLICK_Y1, k.y1 / k.y);
    case 21: {
      if (!Has(k, TV_CLICK_X | TV_CLICK_X1 | TV_CLICK_Y | TV_CLICK_Y1)) return ZIA_PushEmptyArray(e);
      double re = 0, im = 0;
      TVComplexQuotient(k.x1, k.y1, k.x, k.y, &re, &im);
      return ZIA_PushComplex(e, re, im);
    }
    case 22: case 23: case 24: {
      const bool given = Has(k, TV_CLICK_DISPLACEMENT);
      const uint64_t need = id == 22 ? TV_CLICK_X | TV_CLICK_X1
                           : id == 23 ? TV_CLICK_Y | TV_CLICK_Y1
                                      : TV_CLICK_X | TV_CLICK_X1 | TV_CLICK_Y | TV_CLICK_Y1;
      if (!given && !Has(k, need)) return ZIA_PushEmptyArray(e);
      // A stored displacement wins over the points and needs none of their bits; otherwise x = 2
      // and x1 = 5 give dx = 3.
      const double dx = given ? k.dx : k.x1 - k.x, dy = given ? k.dy : k.y1 - k.y;
      if (id == 22) return ZIA_PushReal(e, dx);
      if (id == 23) return ZIA_PushReal(e, dy);
      return ZIA_PushComplex(e, dx, dy);
    }
    case 25: {
      if (!Has(k, TV_CLICK_Q)) return ZIA_PushEmptyArray(e);
      if (!Has(k, TV_CLICK_Q2)) return ZIA_PushReal(e, k.q);
      const double v[2] = {k.q, k.q2};
      return PushColumn(e, v, 2);
    }
    case 27: {
      const char* text = nullptr;
      int64_t n = 0;
      // This id answers with null, not an empty array, also when the stored offset does not lead
      // to a terminated text in the list.
      if (!Has(k, TV_CLICK_STRING) || !CommittedText(c, instance, k.str, &text, &n)) return ZIA_PushNull(e);
      return ZIA_PushUtf8String(e, n, text);
    }
    case 28: return ZIA_PushBoolean(e, Has(k, TV_CLICK_SHIFT));
    case 30: return PushReal(e, k, TV_CLICK_ID, double(k.id));
    case 31: return PushReal(e, k, TV_CLICK_NB, double(k.nb));
    case 32: return PushReal(e, k, TV_CLICK_IX, double(k.ix));
    case 33: return TVPushSubplotParam(c, instance, k.subplot, isDocument);
    default: return kBadArg;
  }
}

const char* TVEventName(int64_t kind) {
  switch (kind) {
    case 33: return "mousedown";
    case 34: return "mousedrag";
    case 36: return "mouseup";
    case 37: return "mousedoubleclick";
    case 38: return "mouseover";
    case 39: return "mouseout";
    case 40: return "mousescroll";
    case 41: return "dragin";
    case 42: return "dragout";
    case 43: return "draw";
    default: return "";
  }
}

const char* TVKeyName(uint16_t code) {
  switch (code) {
    case 0: return "";
    case 0xF700: return "up";
    case 0xF701: return "down";
    case 0xF702: return "left";
    case 0xF703: return "right";
    default: return nullptr;
  }
}

int TVPushEventName(TV_struct* c, int64_t instance) {
  ZIAContext* e = TVEngine(c);
  const TVInstance* inst = TVGetInstance(c, instance);
  const char* name = inst && !inst->dragPending ? TVEventName(c->click.eventKind) : "";
  int64_t n = 0;
  while (name[n]) ++n;
  return ZIA_PushString(e, n, name);
}

int TVPushKey(TV_struct* c, int64_t instance) {
  ZIAContext* e = TVEngine(c);
  const uint16_t code = c->eventKey;
  // The name is "" without an instance or for code 0, and null for a code without a name, which is
  // pushed as a single unit: 0x61 becomes "a".
  const char* name = TVGetInstance(c, instance) ? TVKeyName(code) : "";
  if (!name) {
    const ZIAUnit unit = ZIAUnit(code);
    return ZIA_PushWString(e, 1, &unit);
  }
  int64_t n = 0;
  while (name[n]) ++n;
  return ZIA_PushString(e, n, name);
}

int TVPushXDataArgin(TV_struct* c, bool type, const char* text, int64_t length) {
  ZIAContext* e = TVEngine(c);
  if (!text || length <= 0) return ZIA_PushString(e, 0, "");
  static const char kHead[] = "%TV xdata \"";
  const int64_t headLength = int64_t(sizeof kHead - 1);
  // The length is tested first so that memcmp does not read past the end of a short text.
  if (length < headLength || std::memcmp(text, kHead, size_t(headLength)) != 0) {
    if (type) return ZIA_PushString(e, 4, "text");
    return ZIA_PushByteString(e, length, text);
  }
  // The type name ends at the closing quote, a line break or the end of the text. For %TV xdata
  // "matrix", a line feed and [1,2], the head is 11 bytes, end is 17 and the expression starts at
  // 19.
  int64_t end = headLength;
  while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '"') ++end;
  if (type) return ZIA_PushByteString(e, end - headLength, text + headLength);
  int64_t start = end < length ? end + 1 : end;
  while (start < length && (text[start] == '\r' || text[start] == '\n')) ++start;
  // The expression is compiled and run in the middle of the caller's code, so the caller's program
  // counter is kept and put back on success and failure alike; mark is the stack height to return
  // to on errors.
  const ZIAProgramCounter caller = e->pc;
  const int64_t mark = e->descUsed;
  int64_t count = 0;
  int code = ZIA_CompileListOfExpressions(e, text + start, length - start, &count);
  // No expression at all is refused with the same code as two or more. The compiled code is taken
  // out again, as it will not run.
  if (code == 0 && count != 1) {
    ZIA_RemoveCompiledExpression(e);
    code = ZIA_ERR_TOO_MANY_INPUTS;
  } else if (code == 0 && !ZIA_CheckSimpleExpressions(e)) {
    ZIA_RemoveCompiledExpression(e);
    code = ZIA_ERR_BAD_ARG;
  }
  if (code == 0) {
    ZIA_EnableSandbox(e);
    // The run is nested inside the code that asked for the data, so the outer value is put back
    // afterwards, aborted or not.
    const uint8_t executing = e->executing;
    // ZIA_COME_BACK means the slice ended before the expression did. The host is asked between
    // slices, and an abort leaves this code in place, which counts as an error below.
    do code = ZIA_Execute(e, 1);
    while (code == ZIA_COME_BACK && !(c->abortCB && c->abortCB(c->abortData)));
    e->executing = executing;
  }
  e->pc = caller;
  // Only the expression's frame goes: the code that asked for the data goes on or reports the error.
  if (code) ZIA_CleanStack(e, mark);
  return code;
}

int TVPushAllVars(TV_struct* c, int64_t instance) {
  ZIAContext* e = TVEngine(c);
  const TVInstance* inst = TVGetInstance(c, instance);
  const int64_t mark = e->descUsed;
  if (int code = ZIA_PushEmptyStruct(e)) return code;
  if (!inst) return 0;
  // Values may come from the previous frame, but the test in the loop looks at the current one
  // (-1), so a variable defined only in the previous frame is left out.
  const int64_t framesBack = inst->readPreviousFrame ? 1 : -1;
  auto* store = reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS));
  const auto* names = reinterpret_cast<const TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES));
  int64_t varId = 0;
  for (int64_t i = 0; TVV_GetVarIdFromIndex(store, instance, i, true, &varId) == 0; ++i) {
    if (varId <= TV_LAST_HIDDEN_ID || !TVV_IsVariableDefined(store, instance, -1, varId)) continue;
    const char* name = nullptr;
    if (NMgr_GetNameFromID(names, varId, &name) != 0) continue;
    int64_t length = 0;
    while (length < 32 && name[length]) ++length;
    int64_t key = 0;
    int code = ZIA_AddKey(e, name, length, 32, &key);
    if (code == 0) code = TVPushTVVar(c, instance, framesBack, varId);
    if (code == 0) code = ZIA_AddField(e, key);
    if (code) {
      // Takes off everything pushed since mark, the half-filled structure included, so the stack
      // is back at its height on entry.
      ZIA_RemoveObjects(e, 0, (e->descUsed - mark) / ZIA_DESC_WORDS);
      return code;
    }
  }
  return 0;
}


template <int Id>
int XF_TVSpecialArgin(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_PushEmptyArray(e);
  const int64_t id = c->fnUserData.instance;
  return TVPushSpecialArgin(c, id, Id, TV_IsTVFile(c, id));
}

// The template's body is visible only in this source, so an id used elsewhere needs an explicit
// instantiation here or the link fails. 26 and 29, which the switch does not handle, have none.
#define TV_SPECIAL_ROW(Id) template int XF_TVSpecialArgin<Id>(ZIAContext*, int64_t, int64_t, void*);
TV_SPECIAL_ROW(2) TV_SPECIAL_ROW(3) TV_SPECIAL_ROW(4) TV_SPECIAL_ROW(5) TV_SPECIAL_ROW(6) TV_SPECIAL_ROW(7)
TV_SPECIAL_ROW(8) TV_SPECIAL_ROW(9) TV_SPECIAL_ROW(10) TV_SPECIAL_ROW(11) TV_SPECIAL_ROW(12) TV_SPECIAL_ROW(13)
TV_SPECIAL_ROW(14) TV_SPECIAL_ROW(15) TV_SPECIAL_ROW(16) TV_SPECIAL_ROW(17) TV_SPECIAL_ROW(18) TV_SPECIAL_ROW(19)
TV_SPECIAL_ROW(20) TV_SPECIAL_ROW(21) TV_SPECIAL_ROW(22) TV_SPECIAL_ROW(23) TV_SPECIAL_ROW(24) TV_SPECIAL_ROW(25)
TV_SPECIAL_ROW(27) TV_SPECIAL_ROW(28) TV_SPECIAL_ROW(30) TV_SPECIAL_ROW(31) TV_SPECIAL_ROW(32) TV_SPECIAL_ROW(33)
#undef TV_SPECIAL_ROW

int XF_TVAllVars(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  return c ? TVPushAllVars(c, c->fnUserData.instance) : ZIA_PushEmptyStruct(e);
}

int XF_TVEvent(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  return c ? TVPushEventName(c, c->fnUserData.instance) : ZIA_PushString(e, 0, "");
}

int XF_TVKey(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  return c ? TVPushKey(c, c->fnUserData.instance) : ZIA_PushString(e, 0, "");
}

int XF_TVFd(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !TVGetInstance(c, c->fnUserData.instance)) return ZIA_PushEmptyArray(e);
  return ZIA_PushReal(e, double(c->eventFd));
}

int XF_TVXData(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !TVGetInstance(c, c->fnUserData.instance)) return ZIA_PushString(e, 0, "");
  bool found = false;
  // The hidden variable takes precedence over the click state's text. When it is found its value
  // is already pushed, so nothing more may be pushed.
  if (int code = TVPushTVVarIfDefined(c, c->fnUserData.instance, -1, TV_VAR_XDATA, &found)) return code;
  return found ? 0 : TVPushXDataArgin(c, false, TVClickXData(c), c->click.xdataLen);
}

int XF_TVXDataType(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !TVGetInstance(c, c->fnUserData.instance)) return ZIA_PushString(e, 0, "");
  return TVPushXDataArgin(c, true, TVClickXData(c), c->click.xdataLen);
}

// --- firstrun, _width, _height, _auto ----------------------------------------------------------------------

int XF_TVFirstRun(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = c ? TVGetInstance(c, c->fnUserData.instance) : nullptr;
  return ZIA_PushBoolean(e, inst && inst->firstRun);
}

template <bool Height>
int XF_TVAreaSize(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  TVInstance* inst = c ? TVGetInstance(c, c->fnUserData.instance) : nullptr;
  if (!inst) return ZIA_PushReal(e, 0);
  // Y may run upwards, with areaY0 above areaY1, hence the absolute value: 300 to 100 at scale 1
  // gives 200.
  return ZIA_PushReal(e, Height ? std::fabs(inst->areaY0 - inst->areaY1) * c->plotCB->sizeScaleY
                                : (inst->areaX1 - inst->areaX0) * c->plotCB->sizeScaleX);
}
template int XF_TVAreaSize<false>(ZIAContext*, int64_t, int64_t, void*);
template int XF_TVAreaSize<true>(ZIAContext*, int64_t, int64_t, void*);

int XF_TVAuto(ZIAContext* e, int64_t, int64_t, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !TVGetInstance(c, c->fnUserData.instance)) return ZIA_PushEmptyArray(e);
  // Each check guards the next read: the frame must exist before its function slot is read, the
  // index must be valid before the entry is, and the entry needs a code offset before a header is
  // read there.
  if (e->currentFrame < 0) return ZIA_ERR_BAD_CONTEXT;
  const int64_t fn = ZIAFrameAt(e, e->currentFrame)[ZIA_FR_FUNCTION];
  if (!ZIAFnIndexValid(e, fn)) return ZIA_ERR_BAD_CONTEXT;
  const ZIAFunctionEntry& entry = *ZIAFnEntry(e, fn);
  if (!ZIAFnIsUserFunction(entry) || !ZIAFnHasCodeOffset(entry)) return ZIA_ERR_BAD_CONTEXT;
  if (!(ZIAReadCodeHeader(ZIACodeArea(e) + entry.position).flags & ZIA_CODE_DEFINITION)) return ZIA_ERR_BAD_CONTEXT;
  return ZIA_PushReal(e, double(fn));
}
