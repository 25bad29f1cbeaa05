#include "figures/tv_contour_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_frame.h"
#include "engine/zia_shellsort.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "figures/tv_style_args.h"

namespace {

constexpr int64_t kDefaultLevels = 7;
constexpr int64_t kMostLevels = 100;
// Header, long style block and point count in front of a line's coordinates.
constexpr int64_t kFixed = TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1;
// The background rectangle of filled contours.
constexpr int64_t kBackground = kFixed + 8;
// Room of a line: each coordinate array gets (capacity - position - kSpare) / 2 doubles.
constexpr int64_t kSpare = 17;

// Colours of the levels drawn in the default colour, by level modulo 7.
constexpr uint32_t kLevelColors[7] = {kTVColorBlack, kTVColorBlue,  kTVColorRed,   kTVColorMagenta,
                                      kTVColorGreen, kTVColorCyan, kTVColorYellow};

// Visited marks, one byte per node.
enum : uint8_t {
  kCrossedRight = 0x01,   // the vertical edge from the node up was crossed moving +x
  kEnteredColumn = 0x02,  // that edge, on the border, was entered by a walk along the border
  kEnteredRow = 0x04,     // the horizontal border edge from the node right was entered by a walk
};

enum : int { kRight = 0, kUp = 1, kLeft = 2, kDown = 3 };

// Sides of the border in the clockwise walk: down the last column, left along the first row, up the first
// column, right along the last row.
enum : int { kLastColumn = 0, kFirstRow = 1, kFirstColumn = 2, kLastRow = 3 };

// A crossing of the level: its edge and the direction of travel through it. Vertical edges (travel +x or
// -x) join nodes (i, j) and (i + 1, j); horizontal ones (travel +y or -y) join (i, j) and (i, j + 1).
struct Crossing {
  int dir;
  int64_t i, j;
  bool operator==(const Crossing&) const = default;
};

struct Grid {
  const double* z;
  int64_t rows, cols;
  double x0, x1, y0, y1;
  double Z(int64_t i, int64_t j) const { return z[i * cols + j]; }
  // Grid coordinates to plot coordinates; the end nodes land exactly on the rectangle.
  double X(double g) const {
    const double f = g / double(cols - 1);
    return (1 - f) * x0 + f * x1;
  }
  double Y(double g) const {
    const double f = g / double(rows - 1);
    return (1 - f) * y0 + f * y1;
  }
};

// Where the level lies between the values at the ends of an edge; the middle when an end is NaN.
double Fraction(double za, double zb, double e) {
  if (za == e) return 0;
  const double t = (e - za) / (zb - za);
  if (std::isnan(t)) return 0.5;
  return std::clamp(t, 0.0, 1.0);
}

// Follows the lines of one level: the higher values on the right of the direction of travel, "higher"
// meaning greater than the level (NaN never is).
struct Tracer {
  const Grid* g;
  double e;
  uint8_t* marks;
  double* xs;     // x values of the current line
  double* ys;     // its y values, `room` places further
  int64_t room;   // doubles of each coordinate array
  int64_t limit;  // points no line of this grid can reach
  int64_t n;      // points of the current line

  bool Above(int64_t i, int64_t j) const { return g->Z(i, j) > e; }
  uint8_t& Mark(int64_t i, int64_t j) { return marks[i * g->cols + j]; }

  // The border edge k of a side when the level is crossed there with the higher value behind along the
  // clockwise walk: the crossing that enters the grid from it.
  bool EntryAt(int side, int64_t k, Crossing* c) const {
    const int64_t r = g->rows - 1, q = g->cols - 1;
    switch (side) {
      case kLastColumn:
        if (!Above(k + 1, q) || Above(k, q)) return false;
        *c = {kLeft, k, q};
        return true;
      case kFirstRow:
        if (!Above(0, k + 1) || Above(0, k)) return false;
        *c = {kUp, 0, k};
        return true;
      case kFirstColumn:
        if (!Above(k, 0) || Above(k + 1, 0)) return false;
        *c = {kRight, k, 0};
        return true;
      default:
        if (!Above(r, k) || Above(r, k + 1)) return false;
        *c = {kDown, r, k};
        return true;
    }
  }
  uint8_t& EnteredMark(const Crossing& c) { return Mark(c.i, c.j); }
  static uint8_t EnteredBit(const Crossing& c) {
    return c.dir == kRight || c.dir == kLeft ? kEnteredColumn : kEnteredRow;
  }

  bool Put(double x, double y, bool walking) {
    if (2 * n + (walking ? 2 : 1) >= room) return false;
    xs[n] = x;
    ys[n] = y;
    ++n;
    return true;
  }
  bool PutCrossing(const Crossing& c, bool walking) {
    if (c.dir == kRight || c.dir == kLeft) {
      const double t = Fraction(g->Z(c.i, c.j), g->Z(c.i + 1, c.j), e);
      return Put(g->X(double(c.j)), g->Y(double(c.i) + t), walking);
    }
    const double t = Fraction(g->Z(c.i, c.j), g->Z(c.i, c.j + 1), e);
    return Put(g->X(double(c.j) + t), g->Y(double(c.i)), walking);
  }

  // Through the cell ahead of the crossing to the crossing where the line leaves it: a right turn when the
  // node ahead on the right is not higher, a left turn when the node ahead on the left is higher, else on.
  void Step(Crossing* c) const {
    const int64_t i = c->i, j = c->j;
    switch (c->dir) {
      case kRight:
        if (!Above(i, j + 1)) *c = {kDown, i, j};
        else if (Above(i + 1, j + 1)) *c = {kUp, i + 1, j};
        else *c = {kRight, i, j + 1};
        return;
      case kUp:
        if (!Above(i + 1, j + 1)) *c = {kRight, i, j + 1};
        else if (Above(i + 1, j)) *c = {kLeft, i, j};
        else *c = {kUp, i + 1, j};
        return;
      case kLeft:
        if (!Above(i + 1, j - 1)) *c = {kUp, i + 1, j - 1};
        else if (Above(i, j - 1)) *c = {kDown, i, j - 1};
        else *c = {kLeft, i, j - 1};
        return;
      default:
        if (!Above(i - 1, j)) *c = {kLeft, i - 1, j};
        else if (Above(i - 1, j + 1)) *c = {kRight, i - 1, j + 1};
        else *c = {kDown, i - 1, j};
        return;
    }
  }

  bool Leaves(const Crossing& c) const {
    return (c.dir == kRight && c.j == g->cols - 1) || (c.dir == kLeft && c.j == 0) ||
           (c.dir == kUp && c.i == g->rows - 1) || (c.dir == kDown && c.i == 0);
  }

  // Clockwise along the border from where the line left the grid to the next edge where a line enters it,
  // adding each corner passed. 1 found, 0 none in a whole lap, -1 out of room.
  int Walk(Crossing* c) {
    int side;
    int64_t k;
    switch (c->dir) {
      case kRight: side = kLastColumn, k = c->i - 1; break;
      case kDown: side = kFirstRow, k = c->j - 1; break;
      case kLeft: side = kFirstColumn, k = c->i + 1; break;
      default: side = kLastRow, k = c->j + 1; break;
    }
    const double cornerX[4] = {g->x1, g->x0, g->x0, g->x1}, cornerY[4] = {g->y0, g->y0, g->y1, g->y1};
    for (int turn = 0;; ++turn) {
      const int64_t edges = side == kLastColumn || side == kFirstColumn ? g->rows - 1 : g->cols - 1;
      const int64_t stepBy = side == kLastColumn || side == kFirstRow ? -1 : 1;
      for (; k >= 0 && k < edges; k += stepBy)
        if (EntryAt(side, k, c)) return 1;
      if (turn == 4) return 0;
      if (!Put(cornerX[side], cornerY[side], true)) return -1;
      side = (side + 1) % 4;
      k = side == kLastColumn ? g->rows - 2 : side == kFirstRow ? g->cols - 2 : 0;
    }
  }

  // One line from its first crossing; with closeAlongBorder the lines leaving the grid are joined along the
  // border into a polygon. False when it does not fit the room.
  bool Trace(Crossing c, bool closeAlongBorder) {
    const Crossing start = c;
    n = 0;
    if (!PutCrossing(c, false)) return false;
    if (c.dir == kRight) Mark(c.i, c.j) |= kCrossedRight;
    while (n <= limit) {
      Step(&c);
      if (!PutCrossing(c, false)) return false;
      if (c.dir == kRight) {
        // Back on an edge this level already crossed: a closed line has come round.
        uint8_t& mark = Mark(c.i, c.j);
        if (mark & kCrossedRight) return true;
        mark |= kCrossedRight;
      }
      if (!Leaves(c)) continue;
      if (!closeAlongBorder) return true;
      const int found = Walk(&c);
      if (found <= 0) return found == 0;
      if (!PutCrossing(c, true)) return false;
      EnteredMark(c) |= EnteredBit(c);
      if (c == start) return true;
    }
    return true;
  }
};

// The levels: the given values in order, or count levels evenly spaced inside the range of z.
struct Levels {
  const double* given = nullptr;
  int64_t count = 0;
  double zmin = NAN, zmax = NAN;
  double At(int64_t k) const {
    return given ? given[k] : zmin + (zmax - zmin) * double(k + 1) / double(count + 1);
  }
};

// The absolute area enclosed by a line, its last point joined to the first.
double EnclosedArea(const double* element) {
  const int64_t m = TVListInt(element[kFixed - 1]);
  const double* x = element + kFixed;
  const double* y = x + m;
  double sum = 0;
  for (int64_t k = 0; k < m; ++k) {
    const int64_t next = k + 1 < m ? k + 1 : 0;
    sum += (y[k] + y[next]) * (x[next] - x[k]);
  }
  return std::fabs(sum) / 2;
}

struct Job {
  const TVCommandTarget* t;
  bool is3d;
  Grid grid;
  Levels levels;
  const TVStyle_struct* records;
  int64_t styleCount;
  TVStyle_struct fallback;
  bool hasStyleArg;
  uint8_t* marks;
  int64_t markBytes;
  ZIAContext* ctx;  // polled for an abort once per grid row of every level

  // Level k's style; the default colour becomes the level's colour.
  TVStyle_struct StyleOf(int64_t k) const {
    TVStyle_struct s = styleCount > 0 ? records[k % styleCount] : fallback;
    if (s.flags & TV_STYLE_DEFAULT_COLOR) {
      s.flags = uint8_t(s.flags & ~TV_STYLE_DEFAULT_COLOR);
      s.lineColor = s.fillColor = kLevelColors[k % 7];
    }
    return s;
  }

  // Traces one line into the free room at *position and appends it as an element.
  int AppendLine(int64_t* position, Tracer* tracer, const Crossing& start, const TVStyle_struct& style) {
    const int64_t at = *position, capacity = t->capacity;
    if (at > capacity) return TV_ERR_PLOT_OVERFLOW;
    tracer->room = (capacity - at - kSpare) / 2;
    if (tracer->room <= 2) return TV_ERR_PLOT_OVERFLOW;
    double* xs = t->list + at + kFixed;
    tracer->xs = xs;
    tracer->ys = xs + tracer->room;
    if (!tracer->Trace(start, style.flags & TV_STYLE_FILL)) return TV_ERR_PLOT_OVERFLOW;
    const int64_t m = tracer->n;
    std::memmove(xs + m, tracer->ys, size_t(m) * sizeof(double));
    const int64_t arrays = is3d ? 3 : 2;
    if (!TVPlotRoom(at, capacity, kFixed + arrays * m)) return TV_ERR_PLOT_OVERFLOW;
    if (is3d) std::fill(xs + 2 * m, xs + 3 * m, tracer->e);
    TVPutElementHeader(t->list, at, is3d ? TV_EL_POLYLINE3 : TV_EL_POLYLINE, -1, -1,
                       TV_LONG_STYLE_DOUBLES + 1 + arrays * m);
    TVSetStyleInPlotData(t->list, at, &style, false);
    t->list[at + kFixed - 1] = double(m);
    *position = at + kFixed + arrays * m;
    return 0;
  }

  // Every line of level k.
  int TraceLevel(int64_t k, int64_t* position) {
    const TVStyle_struct style = StyleOf(k);
    Tracer tracer{&grid, levels.At(k), marks, nullptr, nullptr, 0, 2 * markBytes + 8, 0};
    std::memset(marks, 0, size_t(markBytes));
    const int64_t rows = grid.rows, cols = grid.cols;
    // Lines from the border first (first row, last row, first column, last column), each edge where the
    // level enters the grid unless a walk along the border already took it; then closed lines inside.
    const int sides[4] = {kFirstRow, kLastRow, kFirstColumn, kLastColumn};
    for (int side : sides) {
      const int64_t edges = side == kFirstRow || side == kLastRow ? cols - 1 : rows - 1;
      for (int64_t k2 = 0; k2 < edges; ++k2) {
        Crossing c;
        if (!tracer.EntryAt(side, k2, &c) || (tracer.EnteredMark(c) & Tracer::EnteredBit(c))) continue;
        if (int code = AppendLine(position, &tracer, c, style)) return code;
      }
    }
    for (int64_t i = 0; i + 1 < rows; ++i) {
      if (ctx && ZIA_CheckAbort(ctx)) return ZIA_HALTED;
      for (int64_t j = 1; j + 1 < cols; ++j) {
        if ((tracer.Mark(i, j) & kCrossedRight) || !tracer.Above(i, j) || tracer.Above(i + 1, j)) continue;
        if (int code = AppendLine(position, &tracer, {kRight, i, j}, style)) return code;
      }
    }
    return 0;
  }

  // The background of filled contours: the grid rectangle in the style of the highest filled level below
  // the data, when there is one.
  int AppendBackground(int64_t* position) {
    int64_t best = -1;
    for (int64_t k = 0; k < levels.count; ++k) {
      const double e = levels.At(k);
      if (!(StyleOf(k).flags & TV_STYLE_FILL) || !(e < levels.zmin)) continue;
      if (best < 0 || e > levels.At(best)) best = k;
    }
    if (best < 0) return 0;
    const int64_t at = *position;
    if (!TVPlotRoom(at, t->capacity, kBackground)) return TV_ERR_PLOT_OVERFLOW;
    const TVStyle_struct style = StyleOf(best);
    TVPutElementHeader(t->list, at, TV_EL_POLYLINE, -1, -1, TV_LONG_STYLE_DOUBLES + 1 + 8);
    TVSetStyleInPlotData(t->list, at, &style, false);
    const Grid& g = grid;
    const double points[9] = {4, g.x0, g.x0, g.x1, g.x1, g.y0, g.y1, g.y1, g.y0};
    std::copy(points, points + 9, t->list + at + kFixed - 1);
    *position = at + kBackground;
    return 0;
  }

  // Reorders the elements from first to *position by decreasing enclosed area (equal areas keep their
  // order): areas and element offsets in the engine's temporary storage, the elements copied into the
  // list's free room and written back in order.
  int SortByArea(int64_t first, int64_t position, void* scratch, int64_t scratchBytes) {
    const int64_t length = position - first;
    int64_t count = 0;
    for (int64_t at = first; at < position; at += TV_EL_HEADER_DOUBLES + TVListInt(t->list[at + TV_EL_N_AT]))
      ++count;
    if (count < 2) return 0;
    if (scratchBytes / int64_t(2 * sizeof(double)) < count) return ZIA_ERR_DATA_OVERFLOW;
    if (!TVPlotRoom(position, t->capacity, length)) return TV_ERR_PLOT_OVERFLOW;
    double* areas = static_cast<double*>(scratch);
    double* offsets = areas + count;
    double* copy = t->list + position;
    std::memcpy(copy, t->list + first, size_t(length) * sizeof(double));
    int64_t k = 0;
    for (int64_t at = 0; at < length; at += TV_EL_HEADER_DOUBLES + TVListInt(copy[at + TV_EL_N_AT]), ++k) {
      areas[k] = EnclosedArea(copy + at);
      offsets[k] = double(at);
    }
    ShellSort2(areas, offsets, count, 1, true);
    int64_t to = first;
    for (k = 0; k < count; ++k) {
      const double* element = copy + int64_t(offsets[k]);
      const int64_t size = TV_EL_HEADER_DOUBLES + TVListInt(element[TV_EL_N_AT]);
      std::memcpy(t->list + to, element, size_t(size) * sizeof(double));
      to += size;
    }
    return 0;
  }

  int Draw(int64_t* position, void* scratch, int64_t scratchBytes) {
    TVScale* s = t->scale;
    if (*position == 0)
      if (int code = TVStartListIfEmpty(t->list, t->capacity, position, s)) return code;
    if (grid.rows == 0 || grid.cols == 0) return 0;
    // Limits: the grid rectangle, in 3-D at the heights of the first and last levels.
    auto finite = [](double v) { return std::isfinite(v) ? v : NAN; };
    const double lx[2] = {grid.x0, grid.x1}, ly[2] = {grid.y0, grid.y1};
    if (is3d) {
      TVSet3dMode(s, true);
      const bool computed = levels.given == nullptr;
      const double lz[2] = {finite(computed ? levels.zmin : levels.count > 0 ? levels.At(0) : NAN),
                            finite(computed ? levels.zmax : levels.count > 0 ? levels.At(levels.count - 1) : NAN)};
      TVExpandLimits(s, lx, ly, lz, 2);
    } else {
      TVExpandLimits(s, lx, ly, nullptr, 2);
    }
    if (levels.count == 0 || grid.rows < 2 || grid.cols < 2) return 0;
    const int64_t first = *position;
    bool anyFill = false;
    for (int64_t k = 0; k < levels.count; ++k) {
      anyFill = anyFill || (StyleOf(k).flags & TV_STYLE_FILL);
      if (int code = TraceLevel(k, position)) return code;
    }
    if (is3d || !anyFill || !hasStyleArg) return 0;
    if (int code = AppendBackground(position)) return code;
    return SortByArea(first, *position, scratch, scratchBytes);
  }
};

}  // namespace

int TVXF_Contour(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* t, bool is3d) {
  const int64_t n = nIn;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (n > 4) return ZIA_ERR_TOO_MANY_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  Job job{};
  job.ctx = ctx;
  job.t = t;
  job.is3d = is3d;
  if (t->styles) {
    job.fallback = t->styles->styles[TV_STYLE_DRAW];
  } else {
    TVInitStyle(&job.fallback);
  }
  job.hasStyleArg = n == 4;
  if (n == 4) {
    TVStyle_struct* records = nullptr;
    if (int code = TVDecodeStyleArg(ctx, 0, &job.fallback, &records, &job.styleCount)) return code;
    job.records = records;
  }

  // z, rect and levels, all plain double matrices (the real part is used).
  double* re[3] = {};
  double* im = nullptr;
  int64_t rows[3] = {}, cols[3] = {};
  for (int64_t k = 0; k < std::min<int64_t>(n, 3); ++k)
    if (int code = ZIA_GetMatrix(ctx, n - 1 - k, &rows[k], &cols[k], &re[k], &im)) return code;
  Grid& g = job.grid;
  g = {re[0], rows[0], cols[0], 1, double(cols[0]), 1, double(rows[0])};
  const int64_t rectCount = rows[1] * cols[1];
  if (rectCount != 0 && rectCount != 4) return ZIA_ERR_BAD_SIZE;
  if (rectCount == 4 && re[1][0] != re[1][1] && re[1][2] != re[1][3]) {
    g.x0 = re[1][0], g.x1 = re[1][1], g.y0 = re[1][2], g.y1 = re[1][3];
  }
  Levels& lv = job.levels;
  for (int64_t k = 0; k < g.rows * g.cols; ++k) {
    const double v = g.z[k];
    if (std::isnan(v)) continue;
    lv.zmin = std::isnan(lv.zmin) ? v : std::min(lv.zmin, v);
    lv.zmax = std::isnan(lv.zmax) ? v : std::max(lv.zmax, v);
  }
  const int64_t levelCount = rows[2] * cols[2];
  if (levelCount == 0) {
    lv.count = kDefaultLevels;
  } else if (levelCount == 1) {
    const double v = re[2][0];
    lv.count = v >= 1 ? int64_t(std::min(std::trunc(v), double(kMostLevels))) : 0;
  } else {
    lv.given = re[2];
    lv.count = levelCount == 2 && re[2][0] == re[2][1] ? 1 : levelCount;
  }

  // The visited marks, above everything on the stack.
  int64_t scratchBytes = 0;
  void* scratch = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &scratchBytes, &scratch);
  job.markBytes = g.rows * g.cols;
  if (scratchBytes < job.markBytes) return ZIA_ERR_DATA_OVERFLOW;
  job.marks = static_cast<uint8_t*>(scratch);

  // Nothing is committed on failure: the position stays and the limits come back.
  int64_t position = *t->position;
  const TVScale saved = *t->scale;
  if (int code = job.Draw(&position, scratch, scratchBytes)) {
    *t->scale = saved;
    return code;
  }
  *t->position = position;
  return ZIA_RemoveObjects(ctx, 0, n);
}
