/*
 * Plays mouse events against one instance and reads back what they changed. Install must come
 * first, then Start, which picks the instance that the later calls use and renders it once so that
 * there is geometry to hit. The event methods pass straight through to the runtime and return its
 * codes. The readers look directly into the runtime's own regions (variable store, name table,
 * display list), so they see the state as it is at the time of the call.
 */
#include "support/mouse_driver.h"

#include <cmath>
#include <cstring>

#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Store(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// The instance's group record in the store (layout: header of 7 words, then group records of size, id, n,
// frame count, current frame, ...).
const int64_t* Group(TV_struct* c, int64_t id) {
  // The first record starts at word 7 and word 0 of each record is its size in words, so a first
  // record of size 12 puts the next one at word 19. The count in the header ends the walk.
  const TVVariableMgr* s = Store(c);
  const int64_t* g = reinterpret_cast<const int64_t*>(s) + 7;
  for (int64_t i = 0; i < s->groupCount; ++i, g += g[0])
    if (g[1] == id) return g;
  return nullptr;
}

}  // namespace

void TVMouseDriver::Status(TV_struct*, int64_t, const char* text, void* data) {
  auto* self = static_cast<TVMouseDriver*>(data);
  // A null text and an empty one are both logged as a clear.
  self->status.push_back(text && *text ? text : "<clear>");
}

int TVMouseDriver::Install() {
  // The callbacks set below receive pointers into this object, so it must stay alive and in place
  // while the runtime can call them.
  if (int code = clocks.Install(Ctx())) return code;
  TV_SetPlotCallbacks(Ctx(), &plot.callbacks);
  TV_SetPlotUserData(Ctx(), plot.user());
  TV_SetStatusMessageCallback(Ctx(), &Status, this);
  return 0;
}

int TVMouseDriver::Start(int64_t instance, double moveRate, double x0, double x1, double y0, double y1) {
  id = instance;
  TV_SetMoveTimeRate(Ctx(), moveRate);
  TV_SetDrawingArea(handle, id, x0, x1, y0, y1);
  return Render();
}

int TVMouseDriver::Render() {
  // A failed rebuild returns before painting and leaves the recorded calls as they were.
  if (int code = TV_MakeSubPlots(handle, id)) return code;
  TV_DrawSubPlots(Ctx(), id, true);
  // Drops the calls of this paint, so that plot.calls then holds just what later events draw. The
  // status texts and the count of non-finite numbers are kept.
  plot.calls.clear();
  return 0;
}

int TVMouseDriver::Down(double x, double y, bool shift) { return TV_MouseDown(handle, id, shift, x, y); }
int TVMouseDriver::Up(bool shift) { return TV_MouseUp(handle, id, shift); }
int TVMouseDriver::Click(double x, double y, bool shift) {
  const int code = Down(x, y, shift);
  // After a nonzero press code no release is sent, so the click state stays as the press left it.
  return code ? code : Up(shift);
}
int TVMouseDriver::DoubleClick(double x, double y, bool shift) {
  return TV_MouseDoubleClick(handle, id, shift, x, y);
}
int TVMouseDriver::Over(double x, double y, bool shift) { return TV_MouseOver(handle, id, shift, x, y); }
int TVMouseDriver::Out() { return TV_MouseOut(handle, id); }
int TVMouseDriver::Select(double x, double y) { return TV_MouseSelect(handle, id, x, y); }
int TVMouseDriver::Cursor(double x, double y, bool shift) { return TV_WhichCursor(Ctx(), id, shift, x, y); }
int TVMouseDriver::Key(uint16_t key) { return TVHandleEditingField(handle, id, key); }
void TVMouseDriver::Tool(int64_t tool) { TV_SetAction(Ctx(), tool); }

TVInstance* TVMouseDriver::Inst() { return TVGetInstance(Ctx(), id); }
TVScale* TVMouseDriver::Scale(int64_t subplot) { return &TVGetSubplot(Inst(), subplot)->scale; }

// An unknown name leaves varId at -1 and gives NaN, like an undefined variable. The value is
// pushed on the engine's stack to be read and removed again, so the stack depth is unchanged.
double TVMouseDriver::Var(const char* name, int64_t framesBack) {
  int64_t varId = -1;
  NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(Ctx(), TV_REGION_NAMES)), name, -1, &varId);
  if (varId < 0 || !TVV_IsVariableDefined(Store(Ctx()), id, framesBack, varId)) return NAN;
  ZIAContext* e = TVEngine(Ctx());
  if (TVPushTVVar(Ctx(), id, framesBack, varId) != 0) return NAN;
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  // An empty value, or one that cannot be read as a matrix, gives -1, so Defined still reports it
  // as defined. A stored NaN reads as undefined.
  const double v = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0 && rows * cols > 0 ? re[0] : -1;
  ZIA_RemoveObjects(e, 0, 1);
  return v;
}

bool TVMouseDriver::Defined(const char* name) { return !std::isnan(Var(name)); }

int64_t TVMouseDriver::Frames() {
  const int64_t* g = Group(Ctx(), id);
  return g ? g[3] : 0;
}
int64_t TVMouseDriver::FrameReason() { return TVV_UndoReason(Store(Ctx()), id); }

void TVMouseDriver::Pixel(double x, double y, double* px, double* py, int64_t subplot) {
  TVApplyScale(Scale(subplot), &x, &y, nullptr, 1, px, py, nullptr);
}

std::string TVMouseDriver::EditedText() {
  TVInstance* inst = Inst();
  if (!inst || inst->editingField < 0) return "";
  double* list = nullptr;
  int64_t length = 0;
  TVElementRef ref;
  TVTextFieldView view;
  if (!TVGetPlotBlock(TVPlotArea(Ctx()), id, &list, &length) ||
      !TVElementAt(list, length, inst->editingState[0], &ref) || !TVReadTextField(ref, &view))
    return "";
  // The length comes from fieldBytes, so the text does not depend on a terminating null.
  return std::string(view.field, size_t(view.fieldBytes));
}

std::vector<int64_t> TVMouseDriver::Elements(int64_t kind) {
  std::vector<int64_t> out;
  double* list = nullptr;
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(Ctx()), id, &list, &length)) return out;
  TVElementRef ref;
  // Each step skips the element's header and its n payload doubles. The indices returned are those
  // that MakeField takes.
  for (int64_t i = 0; TVElementAt(list, length, i, &ref); i += TV_EL_HEADER_DOUBLES + ref.n)
    if (ref.kind == kind) out.push_back(i);
  return out;
}

bool TVMouseDriver::MakeField(int64_t element, int64_t kind, int64_t base, int64_t capacity, const char* text,
                              double x0, double x1, double y0, double y1) {
  double* list = nullptr;
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(Ctx()), id, &list, &length) || element < 0 || element >= length) return false;
  double* e = list + element;
  const int64_t n = TVListInt(e[TV_EL_N_AT]);
  // Ten doubles hold the field's numbers and at least ten more, 80 bytes, remain for its strings.
  if (n < 20) return false;
  double* p = e + TV_EL_HEADER_DOUBLES;
  const double head[10] = {x0, x1, y0, y1, 0, 0, 0, double(base), double(capacity), double((n - 10) * 8)};
  std::memcpy(p, head, sizeof head);
  // Clears the old curve coordinates so that none of them remain behind the strings. The element's
  // n is not changed, so walks over the list still land on the next element.
  std::memset(p + 10, 0, size_t(n - 10) * 8);
  char* bytes = reinterpret_cast<char*>(p + 10);
  std::memcpy(bytes, "label", 6);
  // The label and its null take 6 bytes. With n = 20 the text can have up to 73 bytes plus its
  // null.
  std::memcpy(bytes + 6, text, std::strlen(text) + 1);
  e[TV_EL_KIND_AT] = double(kind);
  return true;
}
