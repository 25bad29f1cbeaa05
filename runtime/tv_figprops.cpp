// Saving the figure state into hidden variables and restoring it from them, with undo and redo on top.
#include "runtime/tv_figprops.h"

#include <cmath>

#include "engine/zia_collection.h"
#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Grid options and the property-word bits that carry them; inverted ones are set in the word when the option
// is clear.
struct OptionBit {
  int64_t option, word;
  bool inverted;
};
constexpr OptionBit kOptionBits[] = {
    {TV_OPT_X_GRID, TV_PW_XGRID, false},
    {TV_OPT_Y_GRID, TV_PW_YGRID, false},
    {0x20000, TV_PW_BASIC_GRID, false},
    {0x40000, TV_PW_FULL_GRID, false},
    {TV_OPT_FRAME, TV_PW_NO_FRAME, true},
    {TV_OPT_LABEL, TV_PW_NO_LABEL, true},
    {TV_OPT_LEGEND, TV_PW_LEGEND, false},
    {TV_OPT_MARGIN, TV_PW_NO_MARGIN, true},
    {TV_OPT_LEGEND_LEFT, TV_PW_OPT_400000, false},
    {TV_OPT_LEGEND_BOTTOM, TV_PW_OPT_800000, false},
    {TV_OPT_MATH, TV_PW_OPT_2000000, false},
};
// The third grid choice beside 0x20000 and 0x40000. It has no bit of its own in the property word:
// TVGridOptionsOfWord derives it when both grid bits are clear.
constexpr int64_t kGridNone = 0x10000;
constexpr int64_t kOptionMask = 0x3FF0084;
constexpr int64_t kKindMask = 0x253;
constexpr int64_t k3dColumns = TV_3D_COLUMNS;

// Clamped to 0..TV_MAX_SUBPLOTS because the count bounds loops over the subplots and springs
// arrays, and the sizes of the matrices that are saved.
int64_t SubplotCount(const TVInstance* inst) {
  const int64_t n = inst->rows * inst->cols;
  return n < 0 ? 0 : n > TV_MAX_SUBPLOTS ? TV_MAX_SUBPLOTS : n;
}

bool HasOverview(const TVScale* s) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  return TVGetScaleOverview(s, &x0, &x1, &y0, &y1);
}

// The stored limits lo, hi of an axis are its view when they map to the window edges to well within a pixel
// (v0, v1: the values at the edges; factor: pixels per unit, of the logarithm on a logarithmic axis).
bool LimitsAreView(double lo, double hi, double v0, double v1, double factor, bool log) {
  // Exact equality is accepted before the finiteness tests, so limits identical to the view pass
  // even when the factor is not finite.
  if (lo == v0 && hi == v1) return true;
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(factor)) return false;
  // All the values passed to the logarithm below must be positive; otherwise the comparison would
  // run on NaN or infinity.
  if (log && !(lo > 0 && v0 > 0 && v1 > 0)) return false;
  auto f = [log](double v) { return log ? std::log(v) : v; };
  constexpr double kPixels = 1e-6;
  // The tolerance is in pixels, not axis units. With 100 pixels per unit, an edge off by 1e-9
  // units is off by 1e-7 pixels and passes, while one off by 1e-7 units is off by 1e-5 pixels and
  // fails.
  return std::fabs(factor * (f(lo) - f(v0))) <= kPixels && std::fabs(factor * (f(hi) - f(v1))) <= kPixels;
}

// Locked limits as saved: the visible range of each locked axis, or its stored limits where they give that
// range, so that a restore (which locks to the saved values) brings them back exactly. A 3-D view comes from
// the camera, not from a mapping of the window: its stored limits are saved.
void SavedLockedLimits(const TVScale* s, double out[4]) {
  // Fills all four values first; the loop below then replaces only the pairs of locked axes, so an
  // unlocked axis keeps what this call gave.
  TVGetLockedLimits(s, &out[0], &out[1], &out[2], &out[3]);
  const int ya = TVSelectedYAxis(s);
  const bool alt = ya == TV_AXIS_ALT;
  struct Axis {
    int axis;
    double factor;
    bool log;
    double* v;
  } const axes[] = {{TV_AXIS_X, s->xFactor, TVIsLogX(s), out},
                    {ya, alt ? s->altFactor : s->yFactor, alt ? TVIsLogAlt(s) : TVIsLogY(s), out + 2}};
  for (const Axis& a : axes) {
    if (s->state[a.axis] != TV_LIMITS_LOCKED) continue;
    const double lo = s->lower[a.axis], hi = s->upper[a.axis];
    if (!TVIs3dMode(s) && !LimitsAreView(lo, hi, a.v[0], a.v[1], a.factor, a.log)) continue;
    a.v[0] = lo;
    a.v[1] = hi;
  }
}

// Stores the stack top as the instance's hidden variable and pops it.
void StoreTop(TV_struct* c, int64_t id, int64_t varId) {
  (void)TVSetTVVar(c, id, -1, varId, 0);
  // Runs whether or not the assignment succeeded, so the value pushed by the caller never stays
  // behind on the stack.
  ZIA_RemoveObjects(TVEngine(c), 0, 1);
}

// NaN and infinities fail. Callers convert to an integer only after this test, so the range also
// keeps the conversion defined.
bool Integral(double v, double lo, double hi) { return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi; }

bool AllFinite(const double* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The offset names a figure record of the instance's document (walking the records by their sizes).
bool IsFigureRecord(TV_struct* c, int64_t id, int64_t figure) {
  // Negative offsets name no record, so the document is not searched: TV_FIGURE_NONE up to -1 is
  // accepted and anything lower refused.
  if (figure < 0) return figure >= TV_FIGURE_NONE;
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return false;
  const int64_t* w = TVLibWords(c);
  // Word 0 of a record is its type and word 1 its size in words; pos counts from the document's
  // file header, as figure offsets do.
  for (int64_t pos = 0; header + pos < c->libUsed; pos += w[header + pos + 1]) {
    // A second file header starts another document, whose records must not match. Position 0 is
    // exempt because the walk starts on this document's own header.
    if (pos > 0 && w[header + pos] == TV_REC_FILE_HEADER) break;
    // A size below 2 cannot even cover the type and size words, and a size of 0 would keep the
    // walk on the same record forever.
    if (w[header + pos + 1] < 2) break;
    // An offset counts only when it falls on the start of a record. With records of 10 and 8 words
    // the starts are 0, 10 and 18, so offset 12 is passed over and refused at 18.
    if (pos == figure) return w[header + pos] == TV_REC_FIGURE;
    if (pos > figure) break;
  }
  return false;
}

// Copies the variable's value when it is a real matrix of at most `capacity` elements; false otherwise
// (undefined reads as empty: rows and cols 0).
bool ReadMatrix(TV_struct* c, int64_t id, int64_t varId, double* out, int64_t capacity, int64_t* rows,
                int64_t* cols, int* code) {
  ZIAContext* e = TVEngine(c);
  *rows = *cols = 0;
  bool found = false;
  // Only a failed push reports through `code`. A value of the wrong type or size also returns
  // false but leaves `code` untouched, so the caller's initial value stands.
  if (int err = TVPushTVVarIfDefined(c, id, -1, varId, &found)) {
    if (code) *code = err;
    return false;
  }
  if (!found) return true;
  double *re = nullptr, *im = nullptr;
  const bool ok = ZIA_GetMatrix(e, 0, rows, cols, &re, &im) == 0 && !im && *rows * *cols <= capacity;
  // The elements are copied before the pop below, since `re` refers to the value on the stack. The
  // pop happens for unsuitable values too.
  if (ok)
    for (int64_t i = 0; i < *rows * *cols; ++i) out[i] = re[i];
  ZIA_RemoveObjects(e, 0, 1);
  return ok;
}

// Checks the whole saved row before changing anything, so a malformed variable leaves the current
// layout as it is. The row holds rows and cols, then k values per subplot: figure, property word,
// four limits, then four overview values and four window values where present.
void RestoreLayout(TV_struct* c, int64_t id) {
  double v[TV_PL_MAX];
  int64_t rows = 0, cols = 0;
  if (!ReadMatrix(c, id, TV_VAR_PL, v, TV_PL_MAX, &rows, &cols, nullptr)) return;
  const int64_t e = rows * cols;
  if (e < 2 + TV_PL_BASE || !AllFinite(v, e)) return;
  if (!Integral(v[0], 1, TV_MAX_SUBPLOTS) || !Integral(v[1], 1, TV_MAX_SUBPLOTS)) return;
  const int64_t R = int64_t(v[0]), K = int64_t(v[1]), n = R * K;
  // n is at least 1 here, so the division is defined. A 2 x 2 grid saved with 26 elements gives
  // (26 - 2) / 4 = 6 values per subplot; 27 elements would be refused.
  if (n > TV_MAX_SUBPLOTS || (e - 2) % n) return;
  const int64_t k = (e - 2) / n;
  bool overview = false;
  for (int64_t i = 0; i < n; ++i) {
    const double* r = v + 2 + i * k;
    if (!IsFigureRecord(c, id, std::isfinite(r[0]) && r[0] == std::floor(r[0]) ? int64_t(r[0]) : -4)) return;
    if (!Integral(r[1], 0, double(int64_t(1) << 40))) return;
    if (int64_t(r[1]) & TV_PW_OVERVIEW) overview = true;
  }
  bool freeLayout = false;
  // Ten values per subplot are ambiguous: six plus a window, or six plus an overview. The overview
  // bit found in the property words decides, and 14 values mean both.
  if (k == 10 && !overview) freeLayout = true;
  else if (k == 14 && overview) freeLayout = true;
  else if (!(k == 6 && !overview) && !(k == 10 && overview)) return;

  if (TVSetSubPlotArray(c, id, R, K)) return;
  TVInstance* inst = TVGetInstance(c, id);
  // A free layout is kept as n rows of one column, so the row and column computed in the loop
  // below reduce to i and 0.
  if (freeLayout) {
    inst->rows = n;
    inst->cols = 1;
    inst->freeLayout = 1;
  }
  int64_t selection = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double* r = v + 2 + i * k;
    const int64_t word = int64_t(r[1]);
    // Subplots are stored row by row: in a 2 x 3 grid, i = 4 is row 1, column 1. When the figure
    // is refused, the rest of this subplot's saved state is skipped, its selection bit included,
    // and the loop goes on.
    if (TVSetSubPlot(c, id, i / inst->cols, i % inst->cols, int64_t(r[0]), false)) continue;
    TVScale* s = &inst->subplots[i].scale;
    int64_t kind = 0;
    if (word & TV_PW_LOG_X) kind |= TV_KIND_LOG_X;
    // The logarithmic bit wins when a word carries both it and the dB bit.
    if (word & TV_PW_LOG_Y) kind |= TV_KIND_LOG_Y;
    else if (word & TV_PW_DB_Y) kind |= TV_KIND_DB_Y;
    if (word & TV_PW_EQUAL) kind |= TV_KIND_EQUAL_UNITS;
    if (word & TV_PW_PIXELS) kind |= TV_KIND_PIXEL_UNITS;
    TVSetScaleKind(s, kind, kKindMask);
    TVSetGridOptions(s, TVGridOptionsOfWord(word), kOptionMask);
    TVPreventGridOptChange(s);
    TVSetScaleInited(s, true);
    // The window first, so that the locked limits are mapped onto it exactly.
    if (freeLayout) {
      // The window is the last group of a subplot's values, so it is addressed from the end: from
      // r[6] when k is 10 and from r[10] when k is 14.
      const double* win = r + k - 4;
      TVSetWindow(s, win[0], win[1], win[2], win[3]);
    }
    TVUnlockScale(s);
    TVSetLockedLimits(s, r[2], r[3], r[4], r[5]);
    if (word & TV_PW_SELECTED) selection |= int64_t(1) << i;
    if (overview) TVSetScaleOverview(s, true, r[6], r[7], r[8], r[9]);
    // Synchronisation is cleared here and set again from its own variable at the end of
    // RestoreFigureProps, which therefore has to run after this function.
    inst->subplots[i].syncGroup = 0;
    inst->subplots[i].syncKind = TV_SYNC_NONE;
  }
  inst->selection = selection;
}

void RestoreCameras(TV_struct* c, int64_t id) {
  double v[TV_MAX_SUBPLOTS * k3dColumns];
  int64_t rows = 0, cols = 0;
  if (!ReadMatrix(c, id, TV_VAR_3D, v, TV_MAX_SUBPLOTS * k3dColumns, &rows, &cols, nullptr)) return;
  if (cols != k3dColumns || rows < 1 || !AllFinite(v, rows * cols)) return;
  TVInstance* inst = TVGetInstance(c, id);
  const int64_t n = SubplotCount(inst);
  // Matrices are stored by columns: with 2 rows, the zoom in column 13 of row 1 is v[1 + 2 * 13] =
  // v[27].
  auto at = [&](int64_t r, int64_t col) { return v[r + rows * col]; };
  for (int64_t r = 0; r < rows; ++r) {
    // Column 0 names the subplot the row belongs to, counted in the layout just restored. Rows
    // naming a subplot outside it are skipped, and of two rows for the same subplot the later
    // valid one wins.
    if (!Integral(at(r, 0), 0, double(n - 1))) continue;
    double cells[k3dColumns];
    for (int64_t col = 0; col < k3dColumns; ++col) cells[col] = at(r, col);
    (void)TVSetCameraRow(&inst->subplots[int64_t(at(r, 0))].scale, cells);
  }
}

// Hands each element of the saved list to TVSetSubplotParam under its index. An undefined variable
// or a value that is no list counts as nothing to restore and gives 0.
int RestoreParams(TV_struct* c, int64_t id) {
  ZIAContext* e = TVEngine(c);
  bool found = false;
  if (TVPushTVVarIfDefined(c, id, -1, TV_VAR_PPL, &found) || !found) return 0;
  int64_t n = 0;
  if (!ZIA_IsListOrCellArray(e, 0) || ZIA_ExplodeList(e, &n)) {
    ZIA_RemoveObjects(e, 0, 1);
    return 0;
  }
  // The values lie on the stack, the last on top: each call takes the top one.
  for (int64_t i = n - 1; i >= 0; --i) {
    if (int code = TVSetSubplotParam(c, id, i)) {
      // The failed call has already taken its own value, so exactly i remain: a failure at i = 2
      // leaves elements 0 and 1 to remove.
      ZIA_RemoveObjects(e, 0, i);
      return code;
    }
  }
  return 0;
}

}  // namespace

// Packs scale kind, grid options, selection and overview presence into one integer, which
// RestoreLayout unpacks. A new option has to go into kOptionBits so that both directions know it.
int64_t TVPropertyWord(const TVInstance* inst, int64_t i) {
  const TVScale* s = &inst->subplots[i].scale;
  int64_t kind = 0;
  TVGetScaleKind(s, &kind);
  const int64_t options = TVGetGridOptions(s);
  int64_t w = 0;
  if (kind & TV_KIND_LOG_X) w |= TV_PW_LOG_X;
  if (kind & TV_KIND_LOG_Y) w |= TV_PW_LOG_Y;
  if (kind & TV_KIND_DB_Y) w |= TV_PW_DB_Y;
  if (kind & TV_KIND_EQUAL_UNITS) w |= TV_PW_EQUAL;
  if (kind & TV_KIND_PIXEL_UNITS) w |= TV_PW_PIXELS;
  for (const OptionBit& b : kOptionBits)
    if (bool(options & b.option) != b.inverted) w |= b.word;
  if (inst->selection >> i & 1) w |= TV_PW_SELECTED;
  if (HasOverview(s)) w |= TV_PW_OVERVIEW;
  return w;
}

// Inverse of the option part of TVPropertyWord. The two grid bits are left out of the loop because
// exactly one of three grid choices must result, full grid winning over basic. Word 0 gives frame,
// label and margin, whose bits are inverted, plus kGridNone.
int64_t TVGridOptionsOfWord(int64_t word) {
  int64_t options = 0;
  for (const OptionBit& b : kOptionBits)
    if (b.word != TV_PW_BASIC_GRID && b.word != TV_PW_FULL_GRID && bool(word & b.word) != b.inverted)
      options |= b.option;
  return options | (word & TV_PW_FULL_GRID ? 0x40000 : word & TV_PW_BASIC_GRID ? 0x20000 : kGridNone);
}

// The cell order is shared with TVCameraRowValid and TVSetCameraRow, which use the same fixed
// indices: flags at 1, position at 4, target at 7, up at 10, zoom at 13 and aspect at 14. A change
// here must be made there too.
void TVGetCameraRow(const TVScale* s, int64_t index, double cells[TV_3D_COLUMNS]) {
  const double values[k3dColumns] = {
      double(index),     double(s->camFlags), double(s->camOrthographic), double(s->camAutoAspect),
      s->camPosition[0], s->camPosition[1],  s->camPosition[2],          s->camTarget[0],
      s->camTarget[1],   s->camTarget[2],    s->camUp[0],                s->camUp[1],
      s->camUp[2],       s->camZoom,         s->aspect[0],               s->aspect[1],
      s->aspect[2]};
  for (int64_t k = 0; k < k3dColumns; ++k) cells[k] = values[k];
}

// Cell 0, the subplot index, is not checked here; RestoreCameras tests it against the subplot
// count.
bool TVCameraRowValid(const double cells[TV_3D_COLUMNS]) {
  return AllFinite(cells + 1, k3dColumns - 1) && Integral(cells[1], 0, 31) && cells[13] > 0 && cells[14] > 0 &&
         cells[15] > 0 && cells[16] > 0;
}

// Nothing is written unless the whole row is valid, so a refused row leaves the previous camera
// complete.
bool TVSetCameraRow(TVScale* s, const double cells[TV_3D_COLUMNS]) {
  if (!TVCameraRowValid(cells)) return false;
  s->camFlags = int64_t(cells[1]);
  s->camOrthographic = cells[2] != 0;
  s->camAutoAspect = cells[3] != 0;
  for (int j = 0; j < 3; ++j) {
    s->camPosition[j] = cells[4 + j];
    s->camTarget[j] = cells[7 + j];
    s->camUp[j] = cells[10 + j];
    s->aspect[j] = cells[14 + j];
  }
  s->camZoom = cells[13];
  TVCalc3dView(s);
  return true;
}

// Writes the layout, synchronisation and camera variables that RestoreFigureProps reads. Each is
// stored on its own: when a push fails, that variable keeps its earlier value and the others are
// still saved.
void TVSaveCurrentFigureProps(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  ZIAContext* e = TVEngine(c);
  const int64_t n = SubplotCount(inst);
  bool overview = false;
  for (int64_t i = 0; i < n; ++i)
    if (HasOverview(&inst->subplots[i].scale)) overview = true;
  // All subplots get the same number of values, so one overview widens every row. A 2 x 2 grid
  // without overviews takes 2 + 4 * 6 = 26 elements; three free subplots, one with an overview,
  // take 2 + 3 * 14 = 44.
  const int64_t k = TV_PL_BASE + (overview ? 4 : 0) + (inst->freeLayout ? 4 : 0);
  double* re = nullptr;
  if (ZIA_PushMatrix(e, 1, 2 + n * k, &re, nullptr) == 0) {
    re[0] = double(inst->rows);
    re[1] = double(inst->cols);
    for (int64_t i = 0; i < n; ++i) {
      double* r = re + 2 + i * k;
      const TVScale* s = &inst->subplots[i].scale;
      r[0] = double(inst->subplots[i].figure);
      r[1] = double(TVPropertyWord(inst, i));
      SavedLockedLimits(s, r + 2);
      if (overview) {
        // Zeros stand in for subplots without an overview, whose own property word then lacks the
        // overview bit.
        r[6] = r[7] = r[8] = r[9] = 0;
        TVGetScaleOverview(s, &r[6], &r[7], &r[8], &r[9]);
      }
      if (inst->freeLayout) TVGetWindow(s, &r[k - 4], &r[k - 3], &r[k - 2], &r[k - 1]);
    }
    StoreTop(c, id, TV_VAR_PL);
  }

  bool synced = false;
  for (int64_t i = 0; i < n; ++i)
    if (inst->subplots[i].syncKind != TV_SYNC_NONE) synced = true;
  // Without any synchronised subplot an empty array still replaces the old value, so that a
  // restore does not bring back earlier groups.
  if (!synced ? ZIA_PushEmptyArray(e) == 0 : ZIA_PushMatrix(e, n, 2, &re, nullptr) == 0) {
    for (int64_t i = 0; synced && i < n; ++i) {
      const int64_t kind = inst->subplots[i].syncKind;
      // Saved codes are 1 for kind 2, 2 for kind 4, 3 for kind 8 or both bits together, and 0 for
      // the rest. Restoring turns 3 into 8, so a kind of 6 comes back as 8.
      re[i] = kind == 8 || (kind & 6) == 6 ? 3 : kind == 2 ? 1 : kind == 4 ? 2 : 0;
      re[n + i] = double(inst->subplots[i].syncGroup);
    }
    StoreTop(c, id, TV_VAR_SSYNC);
  }

  // The rows are counted first because the matrix needs its size up front. With no 3-D subplot it
  // has no rows, which replaces older cameras and is ignored by RestoreCameras.
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i)
    if (TVIs3dMode(&inst->subplots[i].scale)) ++m;
  if (ZIA_PushMatrix(e, m, k3dColumns, &re, nullptr) == 0) {
    int64_t row = 0;
    for (int64_t i = 0; i < n; ++i) {
      const TVScale* s = &inst->subplots[i].scale;
      if (!TVIs3dMode(s)) continue;
      double cells[k3dColumns];
      TVGetCameraRow(s, i, cells);
      for (int64_t col = 0; col < k3dColumns; ++col) re[row + m * col] = cells[col];
      ++row;
    }
    StoreTop(c, id, TV_VAR_3D);
  }
}

// The order matters: the layout creates the subplots that the cameras and synchronisation are
// applied to, and it also clears the synchronisation set last. Unusable saved values are skipped;
// only a failed read of the synchronisation variable gives a nonzero code.
int RestoreFigureProps(TV_struct* c, int64_t id) {
  if (!TVGetInstance(c, id)) return 0;
  RestoreLayout(c, id);
  RestoreCameras(c, id);
  (void)RestoreParams(c, id);
  double v[TV_MAX_SUBPLOTS * 2];
  int64_t rows = 0, cols = 0;
  int code = 0;
  if (!ReadMatrix(c, id, TV_VAR_SSYNC, v, TV_MAX_SUBPLOTS * 2, &rows, &cols, &code)) return code;
  if (rows * cols == 0 || cols != 2 || !AllFinite(v, rows * cols)) return 0;
  TVInstance* inst = TVGetInstance(c, id);
  const int64_t n = SubplotCount(inst);
  for (int64_t i = 0; i < rows && i < n; ++i) {
    // A row whose group is not an integer in range is passed over, leaving the subplot as
    // RestoreLayout set it.
    if (!Integral(v[rows + i], -double(TV_MAX_SYNC_GROUP), double(TV_MAX_SYNC_GROUP))) continue;
    const double kind = v[i];
    inst->subplots[i].syncGroup = int64_t(v[rows + i]);
    inst->subplots[i].syncKind = kind == 1 ? 2 : kind == 2 ? 4 : kind == 3 ? 8 : 1;
  }
  return 0;
}

namespace {
// Moves the variable store one frame, then brings the figure in line with it: properties, rebuild,
// watch handlers. A nonzero answer from the store ends the step with the figure untouched, and the
// result is 0 in every case.
int Step(TV_struct** handle, int64_t id, int (*step)(TVVariableMgr*, int64_t)) {
  if (!TV_IsInteractive(*handle, id)) return 0;
  if (step(Vars(*handle), id) != 0) return 0;
  (void)RestoreFigureProps(*handle, id);
  (void)TV_MakeSubPlots(handle, id);
  TVCallWatchHandlers(handle, id);
  // Looked up only after the rebuild and the handlers have run, and skipped when the lookup gives
  // no flags for the instance.
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags |= TV_UPDATE_FIGURE_CHANGED;
  return 0;
}
}  // namespace

// Undo and redo differ only in the store function passed on. As both return 0 even when nothing
// happened, TV_CanUndo and TV_CanRedo are the way to learn whether a step is possible.
int TV_Undo(TV_struct** handle, int64_t id) { return Step(handle, id, TVV_Undo); }
int TV_Redo(TV_struct** handle, int64_t id) { return Step(handle, id, TVV_Redo); }
bool TV_CanUndo(TV_struct* c, int64_t id) { return TV_IsInteractive(c, id) && TVV_CanUndo(Vars(c), id); }
bool TV_CanRedo(TV_struct* c, int64_t id) { return TV_IsInteractive(c, id) && TVV_CanRedo(Vars(c), id); }
