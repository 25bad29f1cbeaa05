/*
 * Lets script commands read and change the subplots of an instance: figure names, scale properties
 * and cameras, sync groups, window positions, springs and size, along with overview ranges,
 * clearing and redrawing. An XF_ function typically resolves its runtime and instance, hands its
 * arguments to a Set helper, calls Changed, pushes results through a Push helper and ends in
 * TVFinishRow. Arguments lie on the value stack with the last one at depth 0, so the first is at
 * depth nIn - 1. The matrix setters check size and values before they write to any subplot.
 * Drawing is only requested, by setting update flags on the instance.
 */
#include "runtime/tv_layout_rows.h"

#include <algorithm>
#include <cmath>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_zoom.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_scaleopts.h"
#include "runtime/tv_mouse_common.h"

namespace {

// The row's runtime and instance. Rows that create a figure work, for code outside any instance, on the
// current figure, made first when there is none; the others need the calling code's instance.
struct Row {
  TV_struct* c = nullptr;
  // -1 means no instance. The instance is looked up by this id on each call of inst() rather than
  // kept as a pointer, so a lookup after a layout call gives the current one.
  int64_t id = -1;
  TVInstance* inst() const { return TVGetInstance(c, id); }
};

// Fails when the calling code has no instance of its own; unlike FigureInstance it neither falls
// back to the current figure nor creates one.
int OwnInstance(void* param, Row* row) {
  row->c = TVRuntimeOf(param);
  if (!row->c) return ZIA_ERR_BAD_CONTEXT;
  row->id = row->c->fnUserData.instance;
  return row->id != -1 && row->inst() ? 0 : ZIA_ERR_BAD_CONTEXT;
}

int FigureInstance(void* param, Row* row) {
  row->c = TVRuntimeOf(param);
  if (!row->c) return ZIA_ERR_BAD_CONTEXT;
  TV_struct* c = row->c;
  if (c->fnUserData.instance == -1 && c->currentInstance < 0)
    if (int code = TVNewFigure(c)) return code;
  // The calling code's own instance wins over the current one. The check below also rejects an id
  // whose instance no longer exists.
  row->id = c->fnUserData.instance != -1 ? c->fnUserData.instance : c->currentInstance;
  return row->inst() ? 0 : ZIA_ERR_BAD_CONTEXT;
}

// After a successful change: the figure properties are saved and the subplots made again.
void Changed(const Row& row) {
  TVSaveCurrentFigureProps(row.c, row.id);
  if (TVInstance* inst = row.inst()) inst->updateFlags |= TV_UPDATE_REBUILD;
}

// Whether the row pushes its value: asked for, or a statement without arguments.
bool Gets(int64_t nIn, int64_t nOut) { return nOut > 0 || (nOut < 0 && nIn == 0); }

// A real plain double matrix argument, read in storage order (row by row).
struct Matrix {
  int64_t rows = 0, cols = 0;
  // Not owned: it points at the argument's data and nothing here frees it.
  const double* re = nullptr;
  int64_t count() const { return rows * cols; }
  // Storage is row by row, so with 5 columns at(2, 1) reads re[11]. There is no range check;
  // callers compare rows and cols first.
  double at(int64_t r, int64_t col) const { return re[r * cols + col]; }
};

int ReadMatrix(ZIAContext* e, int64_t depth, Matrix* m) {
  double *re = nullptr, *im = nullptr;
  // An argument with an imaginary part is refused as a wrong type, so the callers deal with real
  // values only.
  if (ZIA_GetMatrix(e, depth, &m->rows, &m->cols, &re, &im) != 0 || im) return ZIA_ERR_WRONG_ARG_TYPE;
  m->re = re;
  return 0;
}

// Pushes an n x k matrix filled by fill(row pointer, r), or an empty array when n is 0.
template <class Fill>
int PushRows(ZIAContext* e, int64_t n, int64_t k, Fill fill) {
  if (n == 0) return ZIA_PushEmptyArray(e);
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(e, n, k, &re, nullptr)) return code;
  for (int64_t r = 0; r < n; ++r) fill(re + r * k, r);
  return 0;
}

// Room for results of about `words` doubles, checked before anything changes.
int OutputRoom(ZIAContext* e, int64_t nOut, int64_t words) {
  // A negative nOut, a plain statement, still goes through the check because it may push a value.
  if (nOut == 0) return 0;
  // Two descriptors cover the rows with two outputs, such as properties plus cameras; the 16 extra
  // words are slack on top of the data.
  return ZIACheckStackRoom(e, 2 * ZIA_DESC_WORDS, words + 16);
}

bool AllFinite(const Matrix& m) {
  for (int64_t i = 0; i < m.count(); ++i)
    if (!std::isfinite(m.re[i])) return false;
  return true;
}

// A missing or non-positive grid size counts as 1, which keeps the divisions in PushPositions and
// XF_SubPlotSize valid and makes grid units equal to pixels.
double GridX(const TV_struct* c) { return c->plotCB->gridX > 0 ? c->plotCB->gridX : 1; }
double GridY(const TV_struct* c) { return c->plotCB->gridY > 0 ? c->plotCB->gridY : 1; }

// --- subplots -------------------------------------------------------------------------------------------------

bool IsLineEnd(ZIAUnit u) { return u == 10 || u == 13; }

// The UTF-8 bytes decode to exactly these 16-bit units.
bool Utf8Equals(const char* bytes, int64_t nBytes, const ZIAUnit* units, int64_t nUnits) {
  int64_t k = 0, j = 0;
  while (k < nBytes) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character, which makes the comparison fail.
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // The last byte of the character is at k + more and must lie inside the name, so a truncated
    // sequence never reads past the end.
    if (more < 0 || k + more >= nBytes) return false;
    // The shifted mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    uint32_t cp = more == 0 ? b : b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
      const auto cont = static_cast<unsigned char>(bytes[k + i]);
      if ((cont & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cont & 0x3F);
    }
    k += 1 + more;
    if (cp >= 0x10000) {
      // Characters above the 16-bit range take two units. For U+1F600 the remainder is 0xF600,
      // giving 0xD83D from the upper bits and 0xDE00 from the lower ten.
      cp -= 0x10000;
      if (j + 2 > nUnits || units[j] != 0xD800 + (cp >> 10) || units[j + 1] != 0xDC00 + (cp & 0x3FF)) return false;
      j += 2;
    } else {
      if (j >= nUnits || units[j] != cp) return false;
      ++j;
    }
  }
  // The units must be used up as well, otherwise a name that is only a prefix of the text would
  // match.
  return j == nUnits;
}

// The first figure of the document's list whose name is the run of units, or TV_FIGURE_NOT_FOUND.
int64_t FindFigure(TV_struct* c, int64_t id, int64_t header, const ZIAUnit* units, int64_t n) {
  // The search starts at -1 and each call moves pos to the next figure record. Positions are
  // relative to the header, which is why the header is added to reach the name but left out of the
  // result.
  int64_t pos = -1;
  while (TVGetNextLibElement(c, id, &pos, TV_REC_FIGURE) == 0) {
    int64_t length = 0;
    const char* name = TVLibItemText(c, header + pos + 2, &length);
    if (name && Utf8Equals(name, length, units, n)) return pos;
  }
  return TV_FIGURE_NOT_FOUND;
}

// The names of the subplots' figures, tabs between columns and a line feed between rows.
int PushNames(ZIAContext* e, const Row& row) {
  const TVInstance* inst = row.inst();
  // Subplots are numbered row by row, so i / cols and i % cols give the cell; the minimum of 1
  // keeps both divisions defined.
  const int64_t n = TVSubplotCount(inst), cols = std::max<int64_t>(inst->cols, 1);
  int64_t capacity = -1;
  char* buffer = nullptr;
  if (int code = ZIA_BeginPushUtf8String(e, &capacity, &buffer)) return code;
  int64_t length = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t nameLength = 0;
    const char* name = TV_GetSubPlotName(row.c, row.id, i / cols, i % cols, &nameLength);
    // A subplot without a figure name leaves an empty cell. Its separator is still written, so the
    // later names keep their places.
    if (!name) nameLength = 0;
    // Counts the separator, the name and 10 spare bytes before anything is copied. On failure the
    // unfinished string is taken off the stack again.
    if (length + 1 + nameLength + 10 > capacity) {
      ZIA_RemoveObjects(e, 0, 1);
      return ZIA_ERR_DATA_OVERFLOW;
    }
    if (i > 0) buffer[length++] = i % cols ? '\t' : '\n';
    std::copy(name, name + nameLength, buffer + length);
    length += nameLength;
  }
  if (int code = ZIA_EndPushUtf8String(e, length)) {
    ZIA_RemoveObjects(e, 0, 1);
    return code;
  }
  return 0;
}

int SetNames(ZIAContext* e, const Row& row) {
  TV_struct* c = row.c;
  TVInstance* inst = row.inst();
  if (!ZIA_IsCharArray(e, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The figures cannot be exchanged while a figure handler of this instance is running.
  if (inst->figureHandlerBusy) return ZIA_ERR_BAD_CONTEXT;
  int64_t header = 0;
  if (TVGetLibOffset(c, row.id, &header)) return ZIA_ERR_BAD_CONTEXT;
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (int code = ZIA_GetWString(e, 0, &units, &n)) return code;
  // The first pass only measures the grid: the widest line sets the columns. "a", tab, "b", line
  // feed, "c" gives 2 rows and 2 columns, with the last cell left empty.
  int64_t rows = 1, cols = 1, fields = 1;
  for (int64_t k = 0; k < n; ++k) {
    if (units[k] == 9) ++fields;
    if (IsLineEnd(units[k])) ++rows, fields = 1;
    cols = std::max(cols, fields);
  }
  // The old figures go before the grid changes, so cells that the text leaves empty do not keep an
  // earlier figure.
  TV_RemoveSubPlots(c, row.id);
  if (int code = TVSetSubPlotArray(c, row.id, rows, cols)) return code;
  // The second pass walks the same separators as the first, so r and col stay within the measured
  // grid.
  int64_t r = 0, col = 0;
  for (int64_t k = 0; k < n;) {
    const ZIAUnit u = units[k];
    // A run of units from 32 upwards is one name, spaces included. Tabs and line ends move the
    // cell; other control units just end the name.
    if (u >= 32) {
      const int64_t start = k;
      while (k < n && units[k] >= 32) ++k;
      // A name that is not found is passed on as TV_FIGURE_NOT_FOUND rather than stopping the loop
      // here.
      const int64_t figure = FindFigure(c, row.id, header, units + start, k - start);
      if (int code = TVSetSubPlot(c, row.id, r, col, figure, true)) return code;
      // The assignment may have used the stacks above the argument.
      if (int code = ZIA_GetWString(e, 0, &units, &n)) return code;
      continue;
    }
    if (u == 9) ++col;
    if (IsLineEnd(u)) ++r, col = 0;
    ++k;
  }
  return 0;
}

// --- subplotprops -----------------------------------------------------------------------------------------------

constexpr int64_t kKindWordMask = TV_KIND_LOG_X | TV_KIND_LOG_Y | TV_KIND_DB_Y;
constexpr int64_t kPropsOptionMask = 0x2FF0084;
// PushProps clears these bits, so they do not show up in the property word a script reads.
constexpr int64_t kHiddenWordBits = TV_PW_EQUAL | TV_PW_SELECTED | TV_PW_PIXELS | TV_PW_OVERVIEW;

int PushProps(ZIAContext* e, const TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  // All rows share one column count, so a first pass looks for an overview: a single subplot that
  // has one widens the result from 5 to 9 columns.
  bool overview = false;
  double o[4];
  for (int64_t i = 0; i < n; ++i)
    if (TVGetScaleOverview(&inst->subplots[i].scale, &o[0], &o[1], &o[2], &o[3])) overview = true;
  return PushRows(e, n, overview ? 9 : 5, [&](double* r, int64_t i) {
    const TVScale* s = &inst->subplots[i].scale;
    r[0] = double(TVPropertyWord(inst, i) & ~kHiddenWordBits);
    TVGetLockedLimits(s, &r[1], &r[2], &r[3], &r[4]);
    if (overview) {
      // Subplots without an overview get zeros in the four extra columns.
      r[5] = r[6] = r[7] = r[8] = 0;
      TVGetScaleOverview(s, &r[5], &r[6], &r[7], &r[8]);
    }
  });
}

int PushCameras(ZIAContext* e, const TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  // Collects the indices of the 3D subplots first, so the matrix has a row for those only. The
  // index is handed to TVGetCameraRow because SetProps needs it in the first column to find the
  // subplot again. Without 3D subplots the result is an empty array.
  int64_t subplot[TV_MAX_SUBPLOTS];
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i)
    if (TVIs3dMode(&inst->subplots[i].scale)) subplot[m++] = i;
  return PushRows(e, m, TV_3D_COLUMNS,
                  [&](double* r, int64_t k) { TVGetCameraRow(&inst->subplots[subplot[k]].scale, subplot[k], r); });
}

// Checks both arguments completely, then applies them; 1 when empty properties leave everything as it was.
int SetProps(ZIAContext* e, int64_t nIn, TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  Matrix props, cams;
  if (int code = ReadMatrix(e, nIn - 1, &props)) return code;
  if (props.count() == 0) return 1;
  if ((props.cols != 5 && props.cols != 9) || props.rows != n) return ZIA_ERR_BAD_SIZE;
  if (nIn >= 2) {
    if (int code = ReadMatrix(e, 0, &cams)) return code;
    if (cams.count() != 0 && cams.cols != TV_3D_COLUMNS) return ZIA_ERR_BAD_SIZE;
    for (int64_t r = 0; r < cams.count() / TV_3D_COLUMNS; ++r) {
      // Camera rows name their subplot by a whole number counted from 0. The condition is written
      // positively and then negated so that NaN fails too.
      const double index = cams.at(r, 0);
      if (!(index >= 0 && index <= double(n - 1) && index == std::floor(index))) return ZIA_ERR_INDEX_RANGE;
      if (!TVCameraRowValid(cams.re + r * TV_3D_COLUMNS)) return ZIA_ERR_BAD_ARG;
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    // Below 9.0e15 a double holds whole numbers exactly and converts to int64_t without overflow;
    // NaN and infinities fail the comparison as well.
    if (!(std::fabs(props.at(i, 0)) < 9.0e15)) return ZIA_ERR_BAD_ARG;
  }
  for (int64_t i = 0; i < n; ++i) {
    TVScale* s = &inst->subplots[i].scale;
    const auto word = int64_t(props.at(i, 0));
    int64_t kind = 0;
    if (word & TV_PW_LOG_X) kind |= TV_KIND_LOG_X;
    // Logarithmic y takes precedence: with both bits set in the word, the decibel kind is ignored.
    if (word & TV_PW_LOG_Y) kind |= TV_KIND_LOG_Y;
    else if (word & TV_PW_DB_Y) kind |= TV_KIND_DB_Y;
    TVSetScaleKind(s, kind, kKindWordMask);
    TVSetGridOptions(s, TVGridOptionsOfWord(word), kPropsOptionMask);
    TVPreventGridOptChange(s);
    TVSetScaleInited(s, true);
    TVSetLockedLimits(s, props.at(i, 1), props.at(i, 2), props.at(i, 3), props.at(i, 4));
    if (props.cols == 9) TVSetScaleOverview(s, true, props.at(i, 5), props.at(i, 6), props.at(i, 7), props.at(i, 8));
  }
  // The row count is 0 when the camera matrix is absent or empty. The index and the row passed
  // their checks above, so the result is dropped.
  for (int64_t r = 0; r < cams.count() / TV_3D_COLUMNS; ++r)
    (void)TVSetCameraRow(&inst->subplots[int64_t(cams.at(r, 0))].scale, cams.re + r * TV_3D_COLUMNS);
  return 0;
}

// --- subplotsync ------------------------------------------------------------------------------------------------

int64_t SyncKindOfCode(double code) { return code == 1 ? 2 : code == 2 ? 4 : code == 3 ? 8 : 1; }
// Inverse of SyncKindOfCode; a kind with both the x and y bits set also reads as code 3.
double SyncCodeOfKind(int64_t kind) { return kind == 8 || (kind & 6) == 6 ? 3 : kind == 2 ? 1 : kind == 4 ? 2 : 0; }

int SetSync(ZIAContext* e, TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  Matrix m;
  if (int code = ReadMatrix(e, 0, &m)) return code;
  if (m.count() != 0 && (m.rows != n || m.cols != 2)) return ZIA_ERR_BAD_SIZE;
  for (int64_t i = 0; i < m.rows; ++i) {
    const double g = m.at(i, 1);
    // The group number matters only for a synced row: it must be whole and within the limit in
    // either sign. For unsynced rows it is ignored and stored as 0.
    if (SyncKindOfCode(m.at(i, 0)) != 1 && !(std::fabs(g) <= double(TV_MAX_SYNC_GROUP) && g == std::floor(g)))
      return ZIA_ERR_BAD_ARG;
  }
  // An empty matrix is not "no change" here: it removes the sync of every subplot.
  for (int64_t i = 0; i < n; ++i) {
    TVSubplot& sp = inst->subplots[i];
    sp.syncKind = m.count() ? SyncKindOfCode(m.at(i, 0)) : 1;
    sp.syncGroup = sp.syncKind != TV_SYNC_NONE ? int64_t(m.at(i, 1)) : 0;
  }
  // Kinds and groups are all stored before scales are copied. Each synced subplot takes the scale
  // of the earliest one with the same kind and group: if 0, 2 and 3 share a group, 2 and 3 both
  // copy from 0, and 0 keeps its own.
  for (int64_t i = 0; i < n; ++i) {
    TVSubplot& sp = inst->subplots[i];
    if (sp.syncKind == TV_SYNC_NONE) continue;
    for (int64_t j = 0; j < i; ++j) {
      const TVSubplot& source = inst->subplots[j];
      if (source.syncKind != sp.syncKind || source.syncGroup != sp.syncGroup) continue;
      TVCopyScale(&sp.scale, &source.scale, (sp.syncKind & (2 | 8)) != 0, (sp.syncKind & (4 | 8)) != 0);
      inst->updateFlags |= TV_UPDATE_REBUILD | TV_UPDATE_FIGURE_CHANGED;
      break;
    }
  }
  return 0;
}

int PushSync(ZIAContext* e, const TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  bool synced = false;
  for (int64_t i = 0; i < n; ++i)
    if (inst->subplots[i].syncKind != TV_SYNC_NONE) synced = true;
  // When no subplot is synced the result is an empty array, which SetSync accepts as the same
  // state.
  return PushRows(e, synced ? n : 0, 2, [&](double* r, int64_t i) {
    r[0] = SyncCodeOfKind(inst->subplots[i].syncKind);
    r[1] = double(inst->subplots[i].syncGroup);
  });
}

// --- subplotpos and subplotspring ------------------------------------------------------------------------------

// Sign of a downward step in the host's y direction.
double Down(const TV_struct* c) { return c->plotCB->yAxisUp ? -1 : 1; }

// 1 when the empty matrix leaves everything as it was.
int SetPositions(ZIAContext* e, const Row& row) {
  TVInstance* inst = row.inst();
  const int64_t n = TVSubplotCount(inst);
  Matrix m;
  if (int code = ReadMatrix(e, 0, &m)) return code;
  if (m.count() == 0) return 1;
  if (m.rows != n || m.cols != 4) return ZIA_ERR_BAD_SIZE;
  if (!AllFinite(m)) return ZIA_ERR_BAD_ARG;
  // Example with a grid height of 20, an upward axis and areaY0 at 600: position 3 becomes 600 - 3
  // * 20 = 540, and PushPositions turns it back into (540 - 600) / -20 = 3.
  const double gx = GridX(row.c), gy = GridY(row.c) * Down(row.c);
  for (int64_t i = 0; i < n; ++i)
    TVSetWindow(&inst->subplots[i].scale, inst->areaX0 + m.at(i, 0) * gx, inst->areaX0 + m.at(i, 1) * gx,
                inst->areaY0 + m.at(i, 2) * gy, inst->areaY0 + m.at(i, 3) * gy);
  // Explicit positions only make sense in free layout, so a grid layout is switched over and gets
  // the fixed springs. A layout that is already free keeps its springs.
  if (!inst->freeLayout) {
    for (int64_t i = 0; i < n; ++i) std::copy(TV_SPRINGS_FIXED, TV_SPRINGS_FIXED + 6, inst->springs[i]);
    inst->freeLayout = 1;
  }
  return 0;
}

int PushPositions(ZIAContext* e, const Row& row) {
  const TVInstance* inst = row.inst();
  const double gx = GridX(row.c), gy = GridY(row.c) * Down(row.c);
  // In grid layout there are no positions of their own to report, so the result is an empty array.
  return PushRows(e, inst->freeLayout ? TVSubplotCount(inst) : 0, 4, [&](double* r, int64_t i) {
    TVGetWindow(&inst->subplots[i].scale, &r[0], &r[1], &r[2], &r[3]);
    r[0] = (r[0] - inst->areaX0) / gx;
    r[1] = (r[1] - inst->areaX0) / gx;
    r[2] = (r[2] - inst->areaY0) / gy;
    r[3] = (r[3] - inst->areaY0) / gy;
  });
}

// One direction's springs (near margin, extent, far margin) limited to [0, 1] and made usable: at least one
// segment must give way and not every one may be rigid.
void UsableSprings(double* s) {
  // NaN is replaced before the clamp, which would otherwise let it through.
  for (int k = 0; k < 3; ++k) s[k] = std::isnan(s[k]) ? 0 : std::clamp(s[k], 0.0, 1.0);
  // Two zero springs in one direction are replaced by a preset. For example {0, 0, 1} becomes
  // {0.5, 0.5, 1}, {1, 1, 1} becomes {1, 1, 0}, and {1, 1, 0} stays as it is.
  if (s[0] == 0 && s[1] == 0) {
    s[0] = 0.5, s[1] = 0.5, s[2] = 1;
  } else if (s[0] == 0 && s[2] == 0) {
    s[0] = 0.5, s[1] = 1, s[2] = 0.5;
  } else if (s[1] == 0 && s[2] == 0) {
    s[0] = 1, s[1] = 0.5, s[2] = 0.5;
  } else if (s[0] == 1 && s[1] == 1 && s[2] == 1) {
    s[2] = 0;
  }
}

// 1 when the empty matrix leaves everything as it was.
int SetSprings(ZIAContext* e, const Row& row) {
  const int64_t n = TVSubplotCount(row.inst());
  Matrix m;
  if (int code = ReadMatrix(e, 0, &m)) return code;
  if (m.count() == 0) return 1;
  if (m.rows != n || m.cols != 6) return ZIA_ERR_BAD_SIZE;
  // The springs are copied and corrected in a local table first, so a wrong size returns before
  // the layout is touched. Columns 0 to 2 are the horizontal direction, 3 to 5 the vertical one.
  double springs[TV_MAX_SUBPLOTS][6];
  for (int64_t i = 0; i < n; ++i) {
    for (int k = 0; k < 6; ++k) springs[i][k] = m.at(i, k);
    UsableSprings(springs[i]);
    UsableSprings(springs[i] + 3);
  }
  TV_MakeSubPlotsFree(row.c, row.id, false);
  // Looked up again after the switch to free layout, and the loop also respects the count found
  // then.
  TVInstance* inst = row.inst();
  for (int64_t i = 0; i < n && i < TVSubplotCount(inst); ++i) std::copy(springs[i], springs[i] + 6, inst->springs[i]);
  return 0;
}

int PushSprings(ZIAContext* e, const TVInstance* inst) {
  return PushRows(e, inst->freeLayout ? TVSubplotCount(inst) : 0, 6,
                  [&](double* r, int64_t i) { std::copy(inst->springs[i], inst->springs[i] + 6, r); });
}

// --- subplotsize ------------------------------------------------------------------------------------------------

// The size in pixels from one 2-element array in grid units or two scalars; *set false for an empty array.
int ReadSize(ZIAContext* e, int64_t nIn, const TV_struct* c, double* w, double* h, bool* set) {
  *set = false;
  if (nIn == 1) {
    Matrix m;
    if (int code = ReadMatrix(e, 0, &m)) return code;
    if (m.count() == 0) return 0;
    // Either shape will do, 1 x 2 or 2 x 1, since only the number of elements is checked.
    if (m.count() != 2) return ZIA_ERR_BAD_SIZE;
    *w = m.re[0] * GridX(c);
    *h = m.re[1] * GridY(c);
  } else {
    // Two scalars are taken as pixels without grid scaling; the width is the first argument and so
    // lies at depth 1.
    if (ZIA_GetReal(e, 1, w) != 0 || ZIA_GetReal(e, 0, h) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  }
  // Zero, negative, infinite and NaN sizes all fail, for both forms of the argument.
  if (!(*w > 0 && *h > 0 && std::isfinite(*w) && std::isfinite(*h))) return ZIA_ERR_BAD_ARG;
  *set = true;
  return 0;
}

// --- scalesync and scaleoverview ---------------------------------------------------------------------------------

// "x", "y" or "xy" at that depth: bit 1 x, bit 2 y; 0 for anything else.
int AxesOf(ZIAContext* e, int64_t depth) {
  char text[4];
  int64_t length = 0;
  // Text that does not fit the small buffer counts as unknown, like any other failure to read it.
  if (!ZIA_IsCharArray(e, depth) || ZIA_GetString(e, depth, text, sizeof text, &length) != 0) return 0;
  if (length == 1 && text[0] == 'x') return 1;
  if (length == 1 && text[0] == 'y') return 2;
  if (length == 2 && text[0] == 'x' && text[1] == 'y') return 3;
  return 0;
}

}  // namespace

int XF_SubPlots(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = OwnInstance(param, &row)) return code;
  if (nIn >= 1) {
    if (int code = SetNames(e, row)) return code;
    Changed(row);
  }
  int64_t pushed = 0;
  if (Gets(nIn, nOut)) {
    if (int code = PushNames(e, row)) return code;
    pushed = 1;
  }
  return TVFinishRow(e, nIn, nOut, pushed);
}

int XF_SubPlotProps(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = FigureInstance(param, &row)) return code;
  // Reserved before the properties are applied, so that lack of stack room is reported while the
  // figure is still unchanged.
  if (int code = OutputRoom(e, nOut, TV_MAX_SUBPLOTS * (9 + TV_3D_COLUMNS))) return code;
  if (nIn >= 1) {
    const int code = SetProps(e, nIn, row.inst());
    // 1 is not an error here: it means empty properties, so nothing is saved or rebuilt, but the
    // outputs are still pushed.
    if (code > 1) return code;
    if (code == 0) Changed(row);
  }
  int64_t pushed = 0;
  if (Gets(nIn, nOut)) {
    if (nOut >= 2) {
      // The cameras are the second output and are pushed first, leaving the properties on top. If
      // the properties fail, the cameras are removed again.
      if (int code = PushCameras(e, row.inst())) return code;
      ++pushed;
    }
    if (int code = PushProps(e, row.inst())) {
      ZIA_RemoveObjects(e, 0, pushed);
      return code;
    }
    ++pushed;
  }
  return TVFinishRow(e, nIn, nOut, pushed);
}

int XF_SubPlotSync(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = FigureInstance(param, &row)) return code;
  if (int code = OutputRoom(e, nOut, TV_MAX_SUBPLOTS * 2)) return code;
  if (nIn >= 1) {
    if (int code = SetSync(e, row.inst())) return code;
    Changed(row);
  }
  const bool gets = Gets(nIn, nOut);
  if (gets)
    if (int code = PushSync(e, row.inst())) return code;
  return TVFinishRow(e, nIn, nOut, gets ? 1 : 0);
}

int XF_SubPlotPos(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = FigureInstance(param, &row)) return code;
  if (int code = OutputRoom(e, nOut, TV_MAX_SUBPLOTS * 4)) return code;
  if (nIn >= 1) {
    const int code = SetPositions(e, row);
    if (code > 1) return code;
    if (code == 0) Changed(row);
  }
  const bool gets = Gets(nIn, nOut);
  if (gets)
    if (int code = PushPositions(e, row)) return code;
  return TVFinishRow(e, nIn, nOut, gets ? 1 : 0);
}

int XF_SubPlotSpring(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = FigureInstance(param, &row)) return code;
  if (int code = OutputRoom(e, nOut, TV_MAX_SUBPLOTS * 6)) return code;
  if (nIn >= 1) {
    const int code = SetSprings(e, row);
    if (code > 1) return code;
    if (code == 0) Changed(row);
  }
  const bool gets = Gets(nIn, nOut);
  if (gets)
    if (int code = PushSprings(e, row.inst())) return code;
  return TVFinishRow(e, nIn, nOut, gets ? 1 : 0);
}

int XF_SubPlotSize(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = FigureInstance(param, &row)) return code;
  if (int code = ZIA_CheckArgTypes(e, nIn, nullptr)) return code;
  if (int code = OutputRoom(e, nOut, 4)) return code;
  if (nIn >= 1) {
    double w = 0, h = 0;
    bool set = false;
    if (int code = ReadSize(e, nIn, row.c, &w, &h, &set)) return code;
    if (set) {
      TVSetSublotSize(row.c, row.id, w, h);
      Changed(row);
    }
  }
  int64_t pushed = 0;
  if (Gets(nIn, nOut)) {
    const TVInstance* inst = row.inst();
    // Measured from the current drawing area, not from the preferred size set above. The absolute
    // value covers both directions of the y axis.
    const double w = inst->areaX1 - inst->areaX0, h = std::fabs(inst->areaY0 - inst->areaY1);
    if (nOut >= 2) {
      // The first output ends on top.
      if (int code = ZIA_PushReal(e, h)) return code;
      if (int code = ZIA_PushReal(e, w)) {
        ZIA_RemoveObjects(e, 0, 1);
        return code;
      }
      pushed = 2;
    } else {
      // One output gives width and height in grid units, the form that the single array argument
      // takes: 640 pixels at a grid width of 10 read as 64.
      const double size[2] = {w / GridX(row.c), h / GridY(row.c)};
      if (int code = PushRows(e, 1, 2, [&](double* r, int64_t) { std::copy(size, size + 2, r); })) return code;
      pushed = 1;
    }
  }
  return TVFinishRow(e, nIn, nOut, pushed);
}

int XF_SubPlotParam(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = OwnInstance(param, &row)) return code;
  if (nIn >= 1) {
    // An argument that is not a list sets no parameters, but the rebuild below is still requested.
    if (ZIA_IsListOrCellArray(e, 0)) {
      // The values of a copy of the list lie on the stack, the last on top: each call takes the top one.
      if (int code = ZIA_PickObjects(e, 0, 1)) return code;
      int64_t n = 0;
      if (int code = ZIA_ExplodeList(e, &n)) {
        ZIA_RemoveObjects(e, 0, 1);
        return code;
      }
      // Runs from the last subplot to the first because the last value is on top. If the call for
      // i fails, the i values for the lower subplots are still on the stack: failing at 1 of 3
      // leaves one to remove.
      for (int64_t i = n - 1; i >= 0; --i) {
        if (int code = TVSetSubplotParam(row.c, row.id, i)) {
          ZIA_RemoveObjects(e, 0, i);
          return code;
        }
      }
    }
    if (TVInstance* inst = row.inst()) inst->updateFlags |= TV_UPDATE_REBUILD;
    // With an output the argument itself is the result.
    if (nOut > 0) return 0;
    return TVFinishRow(e, nIn, nOut, 0);
  }
  if (!Gets(nIn, nOut)) return 0;
  const int64_t n = TVSubplotCount(row.inst());
  for (int64_t i = 0; i < n; ++i) {
    if (int code = TVPushSubplotParam(row.c, row.id, i, false)) {
      // Exactly i values were pushed before the failure, so the stack returns to its earlier
      // height.
      ZIA_RemoveObjects(e, 0, i);
      return code;
    }
  }
  if (int code = ZIA_MakeList(e, n, false, nullptr, 0)) {
    ZIA_RemoveObjects(e, 0, n);
    return code;
  }
  return 0;
}

int XF_ScaleSync(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  Row row;
  if (int code = OwnInstance(param, &row)) return code;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(e, nIn, nullptr)) return code;
  // Without a second argument both axes are synced.
  int64_t kind = 8;
  if (nIn >= 2) {
    const int axes = AxesOf(e, 0);
    if (!axes) return ZIA_ERR_UNKNOWN_OPT;
    kind = axes == 1 ? 2 : axes == 2 ? 4 : 8;
  }
  const int64_t depth = nIn - 1;
  // Comes before the array is fetched because its data is read below as int64_t.
  if (int code = ZIA_NumToInt(e, depth, 8, false, true)) return code;
  int64_t nDims = 0, count = 0, width = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  bool isUnsigned = false;
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(e, depth, &nDims, dims, &count, &width, &isUnsigned, &data)) return code;
  const auto* numbers = static_cast<const int64_t*>(data);
  TVInstance* inst = row.inst();
  const int64_t n = TVSubplotCount(inst);
  // Subplot numbers count from 1 here, unlike the camera rows. Numbers outside the grid are
  // skipped without an error.
  auto inGrid = [n](int64_t k) { return k >= 1 && k <= n; };
  // The listed subplots leave their old groups before a new number is chosen, so a group made up
  // only of them does not keep its number in use. Scales are not copied here, unlike in SetSync.
  for (int64_t k = 0; k < count; ++k)
    if (inGrid(numbers[k])) {
      inst->subplots[numbers[k] - 1].syncKind = TV_SYNC_NONE;
      inst->subplots[numbers[k] - 1].syncGroup = 0;
    }
  const int64_t group = TVFirstUnusedSyncId(inst);
  for (int64_t k = 0; k < count; ++k)
    if (inGrid(numbers[k]))
      inst->subplots[numbers[k] - 1].syncKind = kind, inst->subplots[numbers[k] - 1].syncGroup = group;
  return TVFinishRow(e, nIn, nOut, 0);
}

int XF_ScaleOverview(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  if (int code = TVGraphicsTarget(c, &t, &inst)) return code;
  if (TVIs3dMode(t.scale)) return ZIA_ERR_BAD_CONTEXT;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(e, nIn, nullptr)) return code;
  int axes = 3;
  // AxesOf returns 0 for unknown text, which ends the command; otherwise axes keeps the bits for x
  // (1) and y (2).
  if (nIn >= 2 && !(axes = AxesOf(e, 0))) return ZIA_ERR_UNKNOWN_OPT;
  Matrix m;
  if (int code = ReadMatrix(e, nIn - 1, &m)) return code;
  if (m.count() != (axes == 3 ? 4 : 2)) return ZIA_ERR_BAD_SIZE;
  double r[4] = {0, 0, 0, 0};
  // A single axis takes two numbers and the other axis stays at zero: "y" with 2 and 8 gives {0,
  // 0, 2, 8}.
  std::copy(m.re, m.re + m.count(), r + (axes == 2 ? 2 : 0));
  TVSetScaleOverview(t.scale, false, r[0], r[1], r[2], r[3]);
  inst->updateFlags |= TV_UPDATE_REDRAW;
  return TVFinishRow(e, nIn, nOut, 0);
}

int XF_Clf(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !c->fnUserData.topLevel) return ZIA_ERR_BAD_CONTEXT;
  const int64_t id = c->fnUserData.instance;
  // Without an instance there is nothing to clear, and the command still succeeds.
  if (id != -1 && TVGetInstance(c, id)) {
    if (int code = TVSetSubPlotArray(c, id, 1, 1)) return code;
    if (int code = TVSetSubPlot(c, id, 0, 0, TV_FIGURE_NONE, true)) return code;
    TVPlotTarget* target = &c->plotTarget;
    // Plot output collected for this instance is dropped too, so that it does not outlive the
    // cleared figure; a target belonging to another instance is left alone.
    if (target->plotInstance == id) {
      target->plotLength = 0;
      target->plotSubplot = 0;
    }
    TVReleasePlotBlock(TVPlotArea(c), id);
    // Only subplot 0 is left in the 1 x 1 grid, so an older, higher index would point outside it.
    c->currentSubplot = 0;
    TVInstance* inst = TVGetInstance(c, id);
    TVResetScale(&inst->subplots[0].scale, true);
    inst->updateFlags |= TV_UPDATE_REDRAW;
  }
  return TVFinishRow(e, nIn, nOut, 0);
}

int XF_Redraw(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c || !c->fnUserData.topLevel) return ZIA_ERR_BAD_CONTEXT;
  // Only sets the flag; with no instance to flag, the pointer is null and the command does nothing
  // but still succeeds.
  if (int32_t* flags = TVUpdatePlotFlagsPtr(c, c->fnUserData.instance)) *flags |= TV_UPDATE_REBUILD;
  return TVFinishRow(e, nIn, nOut, 0);
}
