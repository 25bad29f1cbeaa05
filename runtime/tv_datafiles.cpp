/*
 * Applies a data text to one instance and grows the runtime's memory block and starts over when
 * memory runs out. TV_LoadVariables picks one of two paths: an "input" handler, which pulls the
 * text through cbReadTVDString from the pending fields of the runtime, or RunWrapper, which
 * compiles the text as a function body and runs it. RunWrapper then stores the outputs by their
 * position on the stack, so the order in which WriteWrapper lists them and the order in which they
 * are read back must stay the same; both come from ForEachVariable and kLayoutNames.
 */
#include "runtime/tv_datafiles.h"

#include <cstring>

#include "compiler/zia_call.h"
#include "compiler/zia_feval.h"
#include "compiler/zia_library.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_builtin_rows.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout_rows.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_special.h"
#include "runtime/tv_varstore.h"

namespace {

constexpr char kWrapperName[] = "_d_";
// Marks an output the text did not assign. A text that assigns this very string therefore leaves
// the old value in place.
constexpr char kUndef[] = "_undef";
// Room asked for beyond the text, for the wrapper's header and default assignments. It is only an
// estimate; Source::Add still checks each piece.
constexpr int64_t kScratchSlack = 1024;
constexpr int64_t kLayoutOutputs = 12;
// The order is a contract with ApplyLayout, which addresses these by index: 0 is _plots, 8 is
// _title, 11 is _winsize.
constexpr const char* kLayoutNames[kLayoutOutputs] = {"_plots",     "_plotprops", "_plot3d",   "_plotsync",
                                                      "_plotpos",   "_plotsize",  "_plotspring", "_plotparam",
                                                      "_title",     "_version",   "_help",     "_winsize"};

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

int64_t StackObjects(const ZIAContext* e) { return e->descUsed / ZIA_DESC_WORDS; }

// Appends bytes to the scratch text; false when they do not fit.
struct Source {
  char* text;
  int64_t capacity;
  int64_t length;
  bool Add(const char* bytes, int64_t n) {
    // A negative count means a NUL-terminated string. The text built here gets no NUL itself; its
    // length travels with it.
    if (n < 0) n = int64_t(std::strlen(bytes));
    if (length + n > capacity) return false;
    std::memcpy(text + length, bytes, size_t(n));
    length += n;
    return true;
  }
};

// The instance's document variables (ids after the hidden ones) in variable-group order.
template <typename Fn>
bool ForEachVariable(TV_struct* c, int64_t id, Fn fn) {
  const auto* names = reinterpret_cast<const TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES));
  int64_t varId = 0;
  for (int64_t i = 0; TVV_GetVarIdFromIndex(Vars(c), id, i, false, &varId) == 0; ++i) {
    if (varId <= TV_LAST_HIDDEN_ID) continue;
    const char* name = nullptr;
    // A variable without a name is skipped in the output list and again when storing, so positions
    // still match.
    if (NMgr_GetNameFromID(names, varId, &name) != 0) continue;
    // A name that fills all 32 bytes needs no NUL.
    int64_t length = 0;
    while (length < 32 && name[length]) ++length;
    if (!fn(varId, name, length)) return false;
  }
  return true;
}

// For variables a and b this writes "function (a,b,_plots,...,_winsize)=f; a='_undef'; b='_undef';
// _plots='_undef';..." and then the text. The defaults come first so that assignments in the text
// override them and every output has a value at the end.
bool WriteWrapper(TV_struct* c, int64_t id, Source* s, const char* text, int64_t length) {
  bool ok = s->Add("function (", -1);
  ok = ok &&
       ForEachVariable(c, id, [&](int64_t, const char* name, int64_t n) { return s->Add(name, n) && s->Add(",", 1); });
  for (int64_t k = 0; ok && k < kLayoutOutputs; ++k)
    ok = s->Add(kLayoutNames[k], -1) && s->Add(k + 1 < kLayoutOutputs ? "," : ")=", -1);
  ok = ok && s->Add("f; ", -1);
  ok = ok && ForEachVariable(c, id, [&](int64_t, const char* name, int64_t n) {
    return s->Add(name, n) && s->Add("='_undef'; ", -1);
  });
  for (int64_t k = 0; ok && k < kLayoutOutputs; ++k) ok = s->Add(kLayoutNames[k], -1) && s->Add("='_undef';", -1);
  return ok && s->Add(" ", 1) && s->Add(text, length);
}

// The value at depth is the string "_undef".
bool IsUndef(ZIAContext* e, int64_t depth) {
  if (!ZIA_IsCharArray(e, depth)) return false;
  char buffer[sizeof kUndef + 1];
  int64_t n = 0;
  // The length must be exactly 6, so "_undefx" counts as a given value.
  return ZIA_GetString(e, depth, buffer, sizeof buffer, &n) == 0 && n == int64_t(sizeof kUndef - 1) &&
         std::memcmp(buffer, kUndef, sizeof kUndef - 1) == 0;
}

// Calls a built-in row with copies of the values at the given depths as its inputs and no output.
int CallRow(TV_struct* c, int (*row)(ZIAContext*, int64_t, int64_t, void*), const int64_t* depths, int64_t n) {
  ZIAContext* e = TVEngine(c);
  const int64_t mark = StackObjects(e);
  for (int64_t k = 0; k < n; ++k)
    if (int code = ZIA_PickObjects(e, depths[k] + k, 1)) {
      ZIA_RemoveObjects(e, 0, StackObjects(e) - mark);
      return code;
    }
  const int code = row(e, n, 0, &c->fnUserData);
  // Dropping whatever the row left above the mark keeps the caller's depths valid for the next
  // row.
  if (StackObjects(e) > mark) ZIA_RemoveObjects(e, 0, StackObjects(e) - mark);
  return code;
}

// The layout outputs lie at depths base + 0 (_plots) .. base + 11 (_winsize) above nothing else of ours.
int ApplyLayout(TV_struct* c, const int64_t* at) {
  ZIAContext* e = TVEngine(c);
  auto given = [&](int k) { return !IsUndef(e, at[k]); };
  // Without _plots the other subplot outputs are ignored; title, version, help and window size
  // below do not depend on it.
  if (given(0)) {
    if (int code = CallRow(c, XF_SubPlots, &at[0], 1)) return code;
    if (given(1)) {
      // _plot3d is passed only as the second input next to _plotprops, which relies on the two
      // being neighbours in at.
      if (int code = CallRow(c, XF_SubPlotProps, &at[1], given(2) ? 2 : 1)) return code;
    }
    using Row = int (*)(ZIAContext*, int64_t, int64_t, void*);
    const struct {
      Row row;
      int k;
    } rows[] = {{XF_SubPlotSync, 3}, {XF_SubPlotPos, 4}, {XF_SubPlotSpring, 6}, {XF_SubPlotSize, 5},
                {XF_SubPlotParam, 7}};
    for (const auto& r : rows)
      if (given(r.k))
        if (int code = CallRow(c, r.row, &at[r.k], 1)) return code;
  }
  using Row = int (*)(ZIAContext*, int64_t, int64_t, void*);
  const struct {
    Row row;
    int k;
  } texts[] = {{XF_TVTitleText, 8}, {XF_TVVersion, 9}, {XF_TVHelp, 10}, {XF_TVWindowSize, 11}};
  for (const auto& r : texts)
    if (given(r.k))
      if (int code = CallRow(c, r.row, &at[r.k], 1)) return code;
  return 0;
}

int RunWrapper(TV_struct** handle, int64_t id, const char* text, int64_t length) {
  TV_struct* c = *handle;
  ZIAContext* e = TVEngine(c);
  // Scratch: the free end of the record region, else the largest free plot block.
  const int64_t need = length + kScratchSlack;
  Source s{reinterpret_cast<char*>(TVLibWords(c) + c->libUsed), (TVLibCapacityWords(c) - c->libUsed) * 8, 0};
  if (s.capacity < need) {
    double* block = nullptr;
    int64_t bytes = 0;
    TVGetPlotBlockFreeMem(TVPlotArea(c), &c->plotTarget, &block, &bytes);
    s = {reinterpret_cast<char*>(block), bytes, 0};
  }
  // Nothing is registered with the engine yet, so this return needs no cleanup.
  if (!s.text || s.capacity < need || !WriteWrapper(c, id, &s, text, length)) return TV_ERR_EXHAUSTED_RSRC;

  const TVInstance* inst = TVGetInstance(c, id);
  const bool sandboxed = inst && inst->sandboxed;
  int code = ZIA_AddUserFunction(e, kWrapperName, 3, nullptr, 0, 0, s.text, s.length, 1, sandboxed, nullptr);
  if (code) return code;
  ZIAFunctionNarg narg{};
  code = ZIA_GetFunctionNarg(e, kWrapperName, nullptr, 0, false, &narg);
  // From here each exit has to remove the temporary function. If the engine knows no such function
  // after adding it, there is nothing to run, and that counts as success.
  if (code) {
    ZIA_RemoveLastUserFunction(e);
    return code == ZIA_ERR_UNDEF_FUN ? 0 : code;
  }
  const int64_t mark = StackObjects(e);
  const int64_t context = ZIA_GetContext(e, nullptr);
  code = TVRunToEnd(c, ZIA_ExecFunction(e, kWrapperName, 0, 0, narg.nOut, sandboxed, 1), context);
  // Removed before the code is looked at, so that success and failure both leave no wrapper
  // behind.
  ZIA_RemoveLastUserFunction(e);
  if (code) {
    // Only the wrapper's frames go: the code that asked for the reset (or the suspended one) stays.
    ZIA_CleanStack(e, context);
    return code;
  }
  const int64_t nOut = StackObjects(e) - mark;
  // The layout rows get this structure as their parameter, so it must name the instance before
  // ApplyLayout runs.
  TVInitFnUserData(&c->fnUserData, id, c, false);
  // The first output is on top: output k (from 0) lies at depth k.
  int64_t k = 0;
  ForEachVariable(c, id, [&](int64_t varId, const char*, int64_t) {
    if (k >= nOut) return false;
    // After a failed store k still advances but nothing more is stored; the first code is the one
    // returned.
    if (!IsUndef(e, k) && !code) code = TVSetTVVar(c, id, -1, varId, k);
    ++k;
    return true;
  });
  // With 3 variables and 15 outputs k is 3 here, so _plots lies at depth 3 and _winsize at 14.
  // With fewer than twelve left the layout is skipped.
  if (!code && nOut - k >= kLayoutOutputs) {
    int64_t at[kLayoutOutputs];
    for (int64_t j = 0; j < kLayoutOutputs; ++j) at[j] = k + j;
    code = ApplyLayout(c, at);
  }
  ZIA_RemoveObjects(e, 0, StackObjects(e) - mark);
  return code;
}

}  // namespace

int TV_LoadVariables(TV_struct** handle, int64_t id, const char* text, int64_t length) {
  TV_struct* c = *handle;
  // A text in the record region is kept as its offset there: the region moves when the block grows.
  const char* lib = TVRegionStart(c, TV_REGION_LIB);
  const bool inRecords = text >= lib && text < lib + c->libAreaSize;
  const int64_t offset = text - lib;
  int64_t pos = -1;
  const bool input = TVGetNextLibElement(c, id, &pos, TV_REC_INPUT) == 0;
  TVCallArgs a;
  a.instance = id;
  a.handler = pos + 2;
  a.eventKind = TV_REC_INPUT;
  a.fd = c->fdBase;
  a.name = "input";
  a.retry = false;
  for (;;) {
    // Read again on each pass, because growing the block may have moved the runtime.
    c = *handle;
    int code = 0;
    if (input) {
      // The handler reads the text from its start at every attempt.
      c->pendingInRecords = inRecords && length > 0;
      c->pendingOffset = inRecords ? offset : 0;
      c->pendingData = !inRecords && length > 0 ? text : nullptr;
      c->pendingDataLength = length > 0 ? length : 0;
      code = TVCallFunction(handle, a);
      c = *handle;
      // With the pending fields cleared, a later read on the descriptor gets end of file instead
      // of a stale pointer.
      c->pendingData = nullptr;
      c->pendingDataLength = 0;
      c->pendingInRecords = 0;
    } else {
      code = RunWrapper(handle, id, inRecords ? TVRegionStart(c, TV_REGION_LIB) + offset : text, length);
    }
    // A retry repeats the whole load, including values already stored. The loop ends on success,
    // on an error other than memory, or when the block cannot grow.
    if (!TVIsMemoryError(code) || !TVExpandMem(handle, code)) return code;
  }
}

int cbReadTVDString(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || fd != c->fdBase) return ZIA_ERR_NO_FD;
  // The address is worked out at each read, so a text in the record region may move between two
  // reads.
  const char* text = c->pendingInRecords ? TVRegionStart(c, TV_REGION_LIB) + c->pendingOffset : c->pendingData;
  if (!text || c->pendingDataLength <= 0) return ZIA_ERR_EOF;
  // 40 pending bytes read with a capacity of 16 come as 16, 16 and 8; the fourth read gives end of
  // file.
  const int64_t n = capacity < c->pendingDataLength ? (capacity > 0 ? capacity : 0) : c->pendingDataLength;
  std::memcpy(buffer, text, size_t(n));
  c->pendingDataLength -= n;
  if (c->pendingInRecords) c->pendingOffset += n;
  else c->pendingData = c->pendingDataLength > 0 ? c->pendingData + n : nullptr;
  *count = n;
  return 0;
}
