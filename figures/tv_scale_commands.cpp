/*
 * Runs the commands that set up a plot's scale: axis kinds and limits, aspect, label factors,
 * display options, titles, ticks and the legend. Arguments are read from the engine's stack and
 * checked before they change the target's TVScale. The alternate scale, ticks, tick format and
 * legend commands also append an element to the target's list of doubles: Room finds its place,
 * StartList begins an empty list, the element is filled, and only then does the position move, so
 * a refused command adds nothing. Apart from scale without arguments, a successful command ends in
 * TVFinishRow, which is told how many results were pushed.
 */
#include "figures/tv_scale_commands.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

// Columns are name, kind and user kind mask. The row with the empty name ends both loops of
// TVFindScaleName, so it must stay last.
const TVScaleNamedOpt scaleNamedOpts[9] = {
    {"equal", 0x40, 0},  {"pixel", 0x200, 0}, {"linlin", 0, 0},     {"linlog", 2, 2}, {"loglin", 1, 1},
    {"loglog", 3, 3},    {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13}, {"", 0, 0},
};

namespace {

// The last argument is on top of the stack at depth 0: with n = 3, argument k = 0 is at depth 2.
int64_t Depth(int64_t n, int64_t k) { return n - 1 - k; }

// A reading function's 46 is the command's 47.
int ArgCode(int code) { return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code; }

// Options and names are read as 8-bit text: false when the argument is no text or does not fit buf.
bool ReadWord(ZIAContext* ctx, int64_t depth, char* buf, int64_t capacity, int64_t* length) {
  // The type test comes first, so a number is never converted to text here and ReadAxis can go on
  // to read it as a number.
  return ZIA_IsCharArray(ctx, depth) && ZIA_GetString(ctx, depth, buf, capacity, length) == 0;
}

// Whole-word match on a text that needs no terminating zero. Comparing the lengths first keeps
// memcmp inside word and stops a mere prefix from matching.
bool Is(const char* word, int64_t length, const char* name) {
  return int64_t(std::strlen(name)) == length && std::memcmp(word, name, size_t(length)) == 0;
}

// A real double array argument of any shape.
struct Array {
  // re is borrowed from the engine's argument and is not freed here. A default Array has count 0
  // and a null re, which stands for an argument not given, such as the minor ticks in TVXF_Ticks.
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {}, count = 0;
  const double* re = nullptr;
};

// Returns 0 or an error code. re is set only once the array has proved to have no imaginary part,
// so it stays null on failure.
int GetArray(ZIAContext* ctx, int64_t depth, Array* a) {
  double* re = nullptr;
  double* im = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, depth, &a->nDims, a->dims, &a->count, &re, &im)) return ArgCode(code);
  if (im) return ZIA_ERR_WRONG_ARG_TYPE;
  a->re = re;
  return 0;
}

// Pushes a 1 x n row (an empty array for n = 0).
int PushRow(ZIAContext* ctx, const double* values, int64_t n) {
  if (n == 0) return ZIA_PushEmptyArray(ctx);
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, n, &re, nullptr)) return code;
  std::copy(values, values + n, re);
  return 0;
}

// The list position where an element of `count` doubles goes (after the subplot start an empty list
// receives), when position + count stays below the capacity.
bool Room(const TVCommandTarget* t, int64_t count, int64_t* at) {
  // Position 0 means that the list has not been started. The place returned then already leaves
  // out the TV_EL_HEADER_DOUBLES + 1 doubles of the start, which lets callers compute offsets
  // before StartList runs.
  const int64_t p = *t->position;
  *at = p == 0 ? TV_EL_HEADER_DOUBLES + 1 : p;
  // Subtracting from the capacity avoids overflow for a huge count. The test is strict: with
  // capacity 100 and *at = 90, a count of 9 passes and 10 does not.
  return count >= 0 && *at < t->capacity && count < t->capacity - *at;
}

// The whole element (header, numbers and packed text) fits the list at the position: the rules above count
// text bytes against doubles and do not always imply it.
bool Fits(const TVCommandTarget* t, int64_t at, int64_t numbers, int64_t textBytes) {
  return TVPlotRoom(at, t->capacity, TV_EL_HEADER_DOUBLES + numbers + TVTextDoubles(textBytes));
}

// Called after the checks, since it changes the list, the position and the scale. A started list
// is left alone.
void StartList(const TVCommandTarget* t) {
  if (*t->position == 0) TVStartListIfEmpty(t->list, t->capacity, t->position, t->scale);
}

// A text argument converted to bytes by the engine into dest (capacity bytes): false when it does not fit.
// 47 for an argument that is no text.
int TextBytes(ZIAContext* ctx, int64_t depth, char* dest, int64_t capacity, int64_t* length, bool* fitted) {
  // Two results are kept apart: the return value tells whether the argument is text, *fitted
  // whether its bytes went into dest. Empty text fits even with no capacity, and its length is 0.
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  *length = 0;
  *fitted = n == 0 || (capacity > 0 && ZIA_CopyStringToBytes(ctx, units, n, false, dest, capacity, length));
  return 0;
}

// The bytes of a short text (a title or an axis label): enough of its start for a field of 128 bytes.
constexpr int64_t kShortUnits = 128;
// Allows four bytes for each unit: 4 * 128 = 512.
constexpr int64_t kShortBytes = 4 * kShortUnits;
// Only the first kShortUnits units are converted, so a longer text is cut instead of refused.
int ShortText(ZIAContext* ctx, int64_t depth, char* dest, int64_t* length) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  if (ZIA_GetWString(ctx, depth, &units, &n) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  [[maybe_unused]] const bool copied =
      ZIA_CopyStringToBytes(ctx, units, std::min(n, kShortUnits), false, dest, kShortBytes, length);
  assert(!copied || (*length >= 0 && *length <= kShortBytes));
  return 0;
}

// The axis of ticks and tickformat: "x" or "y" in either case, or 1 or 2; 0 for x, 1 for y.
int ReadAxis(ZIAContext* ctx, int64_t depth, int64_t* axis) {
  // A text too long for this buffer makes ReadWord fail and goes on to the numeric read below.
  char word[4];
  int64_t length = 0;
  if (ReadWord(ctx, depth, word, sizeof word, &length)) {
    // Setting bit 0x20 folds 'X' (0x58) into 'x' (0x78). A text that is not exactly one character
    // gives 0 and is refused.
    const char c = length == 1 ? char(word[0] | 0x20) : 0;
    if (c != 'x' && c != 'y') return ZIA_ERR_BAD_ARG;
    *axis = c == 'x' ? 0 : 1;
    return 0;
  }
  double v = 0;
  // Only exactly 1 and 2 pass, so 1.5 is an error and is not rounded; the result is the value less
  // one.
  if (ZIA_GetReal(ctx, depth, &v) != 0 || (v != 1 && v != 2)) return ZIA_ERR_BAD_ARG;
  *axis = int64_t(v) - 1;
  return 0;
}

// Kind and mask codes given as numbers.
bool CodeOf(double v, int64_t* code) {
  // The negated comparison also refuses NaN, and the bound keeps the conversion to int64_t
  // defined. Fractions are dropped toward zero: 3.9 gives 3.
  if (!(std::fabs(v) < 9.0e15)) return false;
  *code = int64_t(std::trunc(v));
  return true;
}
// Moves the known bits of a numeric code to their places in TVScale's kind and drops the others.
// Code 65 (0x41) gives 1 | 2 = 3, the kind of "loglog".
int64_t KindFromCode(int64_t c) {
  return (c & 1 ? 1 : 0) | (c & 0x40 ? 2 : 0) | (c & 0x80 ? 0x10 : 0) | (c & 0x1000 ? 0x40 : 0) |
         (c & 0x400000 ? 0x200 : 0);
}
// The same mapping as KindFromCode for the three lowest of its bits only: 0x1041 gives the mask 3,
// but the kind 0x43.
int64_t MaskFromCode(int64_t c) { return (c & 1 ? 1 : 0) | (c & 0x40 ? 2 : 0) | (c & 0x80 ? 0x10 : 0); }

// The blocked flag shares the state word with the limits state. It has to be removed before the
// state is compared with TV_LIMITS_SET.
int64_t StateOf(const TVScale* s, int axis) { return s->state[axis] & ~TV_LIMITS_BLOCKED; }

// scale's outputs: the limits of the axes that are not automatic, then the kinds as text.
int PushScaleOutputs(ZIAContext* ctx, const TVScale* s, int64_t nOut) {
  // Holds at most three pairs. A 3D scale fills all six values; a 2D scale gives zero, two or
  // four, and m = 0 makes PushRow push an empty array.
  double v[6];
  int64_t m = 0;
  if (s->is3d) {
    for (int a = 0; a < 3; ++a) v[m++] = s->lower[a], v[m++] = s->upper[a];
  } else {
    if (StateOf(s, TV_AXIS_X) >= TV_LIMITS_SET) TVXRange(s, &v[0], &v[1]), m = 2;
    // Written at v[m], so the y limits come first in the row when x is automatic. Two values may
    // therefore belong to either axis.
    if (StateOf(s, TVSelectedYAxis(s)) >= TV_LIMITS_SET) TVYRange(s, &v[m], &v[m + 1]), m += 2;
  }
  // The first output ends on top.
  if (nOut >= 2) {
    // Two names of at most three letters each, so six characters at most. The length is passed on,
    // and no terminator is stored.
    char text[8];
    int64_t length = 0;
    auto put = [&](const char* kind) {
      for (const char* c = kind; *c; ++c) {
        assert(length < int64_t(sizeof text));
        text[length++] = *c;
      }
    };
    // The dB bit is tested before the log bit, so an axis with both is reported as "db".
    put(s->kind & TV_KIND_DB_X ? "db" : s->kind & TV_KIND_LOG_X ? "log" : "lin");
    put(s->kind & TV_KIND_DB_Y ? "db" : s->kind & TV_KIND_LOG_Y ? "log" : "lin");
    if (int code = ZIA_PushString(ctx, length, text)) return code;
  }
  if (int code = PushRow(ctx, v, m)) {
    // Takes the kinds text off the stack again, so that a failure leaves no lone second output
    // behind.
    if (nOut >= 2) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return 0;
}

}  // namespace

// Accepts three forms. "loglin" gives its own row, kind 1 and mask 1; "loglin/set" keeps the kind
// but clears the mask; "loglin/linlog" takes the kind 1 from the first name and the mask 2 from
// the second. On false, neither output has been written.
bool TVFindScaleName(const char* name, int64_t length, int64_t* kind, int64_t* mask) {
  auto rowLength = [](const TVScaleNamedOpt& row) { return int64_t(strnlen(row.name, sizeof row.name)); };
  for (const TVScaleNamedOpt* row = scaleNamedOpts; row->name[0]; ++row) {
    const int64_t n = rowLength(*row);
    // The length test must come first, since name may be shorter than the row's name and need not
    // end in zero.
    if (length < n || std::memcmp(name, row->name, size_t(n)) != 0) continue;
    if (length == n) {
      *kind = row->kind, *mask = row->userKindMask;
      return true;
    }
    if (name[n] != '/') continue;
    const char* rest = name + n + 1;
    const int64_t restLength = length - n - 1;
    if (Is(rest, restLength, "set")) {
      *kind = row->kind, *mask = 0;
      return true;
    }
    // The leading 'l' rules out "equal" and "pixel" after the slash, leaving the lin and log
    // names. An empty rest is refused before its first character is read.
    if (restLength == 0 || rest[0] != 'l') return false;
    for (const TVScaleNamedOpt* second = scaleNamedOpts; second->name[0]; ++second) {
      if (rowLength(*second) != restLength || std::memcmp(rest, second->name, size_t(restLength)) != 0) continue;
      *kind = row->kind, *mask = second->userKindMask;
      return true;
    }
    return false;
  }
  return false;
}

// Without arguments it reports the limits and kinds. Otherwise it takes up to three arguments: a
// name or kind code, a mask code, and limits as the last one. The loop only collects and checks
// them; the scale changes after it, from StartList on.
int TVXF_Scale(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  TVScale* s = t->scale;
  const int64_t n = nIn;
  if (n == 0) {
    // A negative nOut is not caught here and still gets the limits, without the kinds text.
    if (nOut == 0) return 0;
    return PushScaleOutputs(ctx, s, nOut);
  }
  // Setting and querying cannot be combined: a call with arguments may not ask for outputs.
  if (nOut > 0 || n > 3) return ZIA_ERR_TOO_MANY_INPUTS;

  // Both stay 0 when not given, so plain limits reset the options with kind 0 and mask 0.
  int64_t kind = 0, mask = 0;
  bool lock = false, force = false, endsWithOptions = false;
  Array limits;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t d = Depth(n, k);
    if (k == 0 && ZIA_IsCharArray(ctx, d)) {
      char word[32];
      int64_t length = 0;
      if (!ReadWord(ctx, d, word, sizeof word, &length)) return ZIA_ERR_UNKNOWN_OPT;
      if (Is(word, length, "lock")) {
        lock = true;
      } else if (Is(word, length, "force")) {
        force = true;
      } else if (!TVFindScaleName(word, length, &kind, &mask)) {
        return ZIA_ERR_UNKNOWN_OPT;
      }
      endsWithOptions = true;
      continue;
    }
    Array a;
    if (int code = GetArray(ctx, d, &a)) return code;
    if (a.count == 1) {
      int64_t code = 0;
      // A single number is the kind in first place and the mask in second; as a third argument it
      // is refused. After a name, the number replaces the mask which that name supplied.
      if (k == 2 || !CodeOf(a.re[0], &code)) return ZIA_ERR_BAD_ARG;
      if (k == 0) {
        kind = KindFromCode(code);
      } else {
        mask = MaskFromCode(code);
      }
      endsWithOptions = true;
    } else if (a.count == 2 || a.count == 4 || a.count == 6) {
      // Limits must come last. Clearing endsWithOptions keeps the block at the end from applying
      // the options again after the limits branch has dealt with them.
      if (k != n - 1) return ZIA_ERR_BAD_ARG;
      limits = a;
      endsWithOptions = false;
    } else {
      return ZIA_ERR_BAD_ARG;
    }
  }
  // The start of an empty list must fit even though this command adds no element of its own.
  if (*t->position == 0 && !TVPlotRoom(0, t->capacity, TV_EL_HEADER_DOUBLES + 1)) return TV_ERR_PLOT_OVERFLOW;
  StartList(t);

  const double* v = limits.re;
  const int ya = TVSelectedYAxis(s);
  if (limits.count == 2 || limits.count == 4) {
    // Two limits are for x alone; y is then passed on as 0, 0.
    const double y0 = limits.count == 4 ? v[2] : 0, y1 = limits.count == 4 ? v[3] : 0;
    if (force) {
      TVUnlockScale(s);
      TVSetLockedLimits(s, v[0], v[1], y0, y1);
    } else if (lock) {
      // Limits already locked to other values win. With x locked to 0..10, "lock" with [0 5]
      // changes nothing, while [0 10] sets the same lock again. With two limits only the x lock is
      // asked for, and y is not compared.
      const bool locked = limits.count == 2 ? TVGetXLockedState(s) : TVGetLockedState(s);
      const bool differs = v[0] != s->lower[TV_AXIS_X] || v[1] != s->upper[TV_AXIS_X] ||
                           (limits.count == 4 && (y0 != s->lower[ya] || y1 != s->upper[ya]));
      if (!locked || !differs) {
        TVUnlockScale(s);
        TVSetLockedLimits(s, v[0], v[1], y0, y1);
      }
    } else if (s->is3d) {
      // On a 3D scale, two or four limits are set as locked limits, and the kind and mask are not
      // used.
      TVSetLockedLimits(s, v[0], v[1], y0, y1);
    } else {
      TVInitScaleOptions(s, mask, kind);
      TVSetLimits(s, v[0], v[1], y0, y1, 0, 0);
    }
  } else if (limits.count == 6) {
    // Six limits are lower and upper pairs in the order x, y, z, and they switch the scale to 3D.
    // "lock" follows the same rule as above, this time over all three axes.
    if (lock) {
      bool differs = false;
      for (int a = 0; a < 3; ++a) differs = differs || v[2 * a] != s->lower[a] || v[2 * a + 1] != s->upper[a];
      if (!TVGetLockedState(s) || !differs) {
        TVUnlockScale(s);
        TVSet3dMode(s, true);
        TVSetLockedLimits3d(s, v[0], v[1], v[2], v[3], v[4], v[5]);
      }
    } else {
      TVInitScaleOptions(s, mask, kind);
      TVSet3dMode(s, true);
      TVSetLimits(s, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
  }
  if (endsWithOptions) {
    TVInitScaleOptions(s, mask, kind);
    // A lone "lock" freezes the scale without giving limits, but only before it is drawn. With a
    // mask argument as well, n is 2 and no lock is set here.
    if (n == 1 && lock && !s->drawn) TVLockScale(s);
  }
  return TVFinishRow(ctx, n, nOut, 0);
}

// The switch is both stored in the list, as an element with one number, and applied to the scale
// at once.
int TVXF_AltScale(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn != 1) return nIn > 1 ? ZIA_ERR_TOO_MANY_INPUTS : ZIA_ERR_TOO_FEW_INPUTS;
  uint8_t on = 0;
  if (int code = ZIA_GetBoolean(ctx, 0, &on)) return ArgCode(code);
  int64_t at = 0;
  if (!Room(t, TV_EL_HEADER_DOUBLES + 1, &at)) return TV_ERR_PLOT_OVERFLOW;
  assert(at + TV_EL_HEADER_DOUBLES + 1 <= t->capacity);
  StartList(t);
  TVPutElementHeader(t->list, at, TV_EL_ALT_SCALE, -1, -1, 1);
  t->list[at + TV_EL_HEADER_DOUBLES] = on ? 1 : 0;
  *t->position = at + TV_EL_HEADER_DOUBLES + 1;
  TVSetAltScale(t->scale, on != 0);
  // Switching back leaves the display of the alternate scale as it is; only switching on touches
  // it here.
  if (on) TVSetAltScaleDisplay(t->scale, true);
  return TVFinishRow(ctx, nIn, nOut, 0);
}

// Sets the ratio, returns it, or does both. A new ratio is applied first, so a returned ratio is
// read from the scale after the change.
int TVXF_DAspect(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 1) {
    Array a;
    if (int code = GetArray(ctx, 0, &a)) return code;
    if (a.count != 0 && a.count != 3) return ZIA_ERR_BAD_SIZE;
    // The aspect factors divide the coordinates: each must be a finite positive number.
    for (int64_t k = 0; k < a.count; ++k)
      if (!(a.re[k] > 0 && std::isfinite(a.re[k]))) return ZIA_ERR_BAD_ARG;
    // An empty array passes null in place of a ratio; an absent argument leaves the ratio alone.
    TVSetScale3dAspectRatio(t->scale, a.count == 3 ? a.re : nullptr);
  }
  int64_t pushed = 0;
  // The ratio is returned when one output is asked for, or when a call without arguments has a
  // negative nOut.
  if (nOut == 1 || (nIn == 0 && nOut < 0)) {
    double ratio[3];
    TVGetScale3dAspectRatio(t->scale, ratio);
    if (int code = PushRow(ctx, ratio, 3)) return code;
    pushed = 1;
  }
  return TVFinishRow(ctx, nIn, nOut, pushed);
}

// Works like TVXF_DAspect, but an empty array is an error, and negative factors are allowed since
// only zero and non-finite values are refused.
int TVXF_ScaleFactor(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nIn == 1) {
    Array a;
    if (int code = GetArray(ctx, 0, &a)) return code;
    if (a.count < 1 || a.count > 3) return ZIA_ERR_BAD_SIZE;
    // Tick values are divided by the factors.
    for (int64_t k = 0; k < a.count; ++k)
      if (a.re[k] == 0 || !std::isfinite(a.re[k])) return ZIA_ERR_BAD_ARG;
    const double* f = a.re;
    if (a.count == 1) {
      // One factor serves all three axes. Two are for x and y with z set to 1: [2 3] gives 2, 3,
      // 1.
      TVSetScaleLabelFactor(t->scale, f[0], f[0], f[0]);
    } else {
      TVSetScaleLabelFactor(t->scale, f[0], f[1], a.count == 3 ? f[2] : 1);
    }
  }
  int64_t pushed = 0;
  if (nOut == 1 || (nIn == 0 && nOut < 0)) {
    double f[3];
    TVGetScaleLabelFactor(t->scale, &f[0], &f[1], &f[2]);
    if (int code = PushRow(ctx, f, 3)) return code;
    pushed = 1;
  }
  return TVFinishRow(ctx, nIn, nOut, pushed);
}

namespace {

// One display option of plotoption: bits of the display options, of the camera flags, and what follows.
struct PlotOptionChange {
  // Bits in mask are replaced by those in value; a zero mask means no change to that set of flags.
  int64_t value = 0, mask = 0;
  int64_t camValue = 0, camMask = 0;
  bool window = false;   // the drawable window is recomputed
  bool fixGrid = false;  // the grid options are fixed
};

// Writes only the fields the matched word needs, so the caller must pass a fresh change when it
// means to apply it. "noxgrid" gives mask 0x4 and value 0, "xygrid" gives 0x84 for both.
int ParsePlotOption(const char* word, int64_t length, PlotOptionChange* c) {
  static const struct {
    const char* name;
    int64_t bits;
  } kBits[] = {
      {"frame", TV_OPT_FRAME}, {"margin", TV_OPT_MARGIN}, {"label", TV_OPT_LABEL}, {"legend", TV_OPT_LEGEND},
      {"math", TV_OPT_MATH},   {"xgrid", 0x4},            {"ygrid", 0x80},       {"xygrid", 0x84},
      {"xticks", 0x2},         {"yticks", 0x40},          {"xyticks", 0x42},
  };
  // The prefix is split off before any lookup, so the tables hold only the positive names.
  const bool no = length > 1 && word[0] == 'n' && word[1] == 'o';
  const char* w = no ? word + 2 : word;
  const int64_t n = no ? length - 2 : length;
  for (const auto& b : kBits) {
    if (!Is(w, n, b.name)) continue;
    c->mask = b.bits;
    c->value = no ? 0 : b.bits;
    c->window = b.bits == TV_OPT_MARGIN;
    return 0;
  }
  if (Is(w, n, "fill3d")) {
    c->camMask = TV_CAM_FILL;
    c->camValue = no ? int64_t(0) : int64_t(TV_CAM_FILL);
    return 0;
  }
  if (Is(w, n, "grid") || (!no && Is(w, n, "fullgrid"))) {
    c->mask = TV_OPT_GRID_LEVEL;
    // The grid level is one field, not independent bits, so the whole of it is replaced. The
    // length n, without "no", tells "grid" (4) from "fullgrid" (8).
    c->value = n == 4 ? (no ? 0x10000 : 0x20000) : 0x40000;
    c->fixGrid = true;
    return 0;
  }
  // A corner followed by "legend".
  static const struct {
    const char* corner;
    int64_t field;
  } kCorners[] = {{"tr", 0},
                 {"tl", TV_OPT_LEGEND_LEFT},
                 {"br", TV_OPT_LEGEND_BOTTOM},
                 {"bl", TV_OPT_LEGEND_LEFT | TV_OPT_LEGEND_BOTTOM}};
  // Two corner letters and "legend" make 8 characters. "bllegend" sets both the left and the
  // bottom bit; "trlegend" has value 0 and clears the corner field. A "no" prefix is not accepted.
  if (!no && n == 8 && Is(w + 2, 6, "legend")) {
    for (const auto& k : kCorners) {
      if (w[0] != k.corner[0] || w[1] != k.corner[1]) continue;
      c->mask = TV_OPT_LEGEND_CORNER;
      c->value = k.field;
      return 0;
    }
  }
  return ZIA_ERR_UNKNOWN_OPT;
}

int ReadPlotOption(ZIAContext* ctx, int64_t depth, PlotOptionChange* c) {
  // Longer than the longest accepted word, "noxyticks"; a text that does not fit is reported as an
  // unknown option.
  char word[16];
  int64_t length = 0;
  if (!ReadWord(ctx, depth, word, sizeof word, &length)) return ZIA_ERR_UNKNOWN_OPT;
  return ParsePlotOption(word, length, c);
}

}  // namespace

int TVXF_PlotOption(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  for (int64_t k = 0; k < nIn; ++k)
    if (!ZIA_IsCharArray(ctx, Depth(nIn, k))) return ZIA_ERR_WRONG_ARG_TYPE;
  TVScale* s = t->scale;
  // Once the scale has been drawn, options are accepted but have no effect. The check comes after
  // the type test, so a non-text argument still fails.
  if (s->drawn) return TVFinishRow(ctx, nIn, nOut, 0);
  // Every option is checked before any is applied.
  PlotOptionChange change;
  for (int64_t k = 0; k < nIn; ++k)
    if (int code = ReadPlotOption(ctx, Depth(nIn, k), &change)) return code;
  for (int64_t k = 0; k < nIn; ++k) {
    // Starting afresh keeps the masks and flags of one option from leaking into the next.
    change = PlotOptionChange{};
    // The result can be ignored because the pass above has already accepted the same word.
    ReadPlotOption(ctx, Depth(nIn, k), &change);
    if (change.mask) TVSetGridOptions(s, change.value, change.mask);
    s->camFlags = (s->camFlags & ~change.camMask) | change.camValue;
    // The outer bounds stay the same; setting them again recomputes the drawable window for the
    // new margin option.
    if (change.window) TVSetWindow(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
    if (change.fixGrid) TVPreventGridOptChange(s);
  }
  return TVFinishRow(ctx, nIn, nOut, 0);
}

int TVXF_Label(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  // Bytes of labels not given stay uninitialized; their length of 0 is what keeps them from being
  // read.
  char bytes[3][kShortBytes];
  int64_t lengths[3] = {0, 0, 0};
  for (int64_t k = 0; k < nIn; ++k)
    if (int code = ShortText(ctx, Depth(nIn, k), bytes[k], &lengths[k])) return code;
  TVSetScaleLabels(t->scale, bytes[0], lengths[0], bytes[1], lengths[1], bytes[2], lengths[2]);
  return TVFinishRow(ctx, nIn, nOut, 0);
}

// Takes exactly one text and changes the scale only; no element goes into the list.
int TVXF_Title(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn != 1) return nIn > 1 ? ZIA_ERR_TOO_MANY_INPUTS : ZIA_ERR_TOO_FEW_INPUTS;
  char bytes[kShortBytes];
  int64_t length = 0;
  if (int code = ShortText(ctx, 0, bytes, &length)) return code;
  TVSetScaleTitle(t->scale, bytes, length);
  return TVFinishRow(ctx, nIn, nOut, 0);
}

// Arguments are axis and tick values, then optionally minor ticks, labels, or both in that order.
// The element holds the axis, the count and values, the minor count and values, the text length in
// bytes, and then the packed text.
int TVXF_Ticks(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn < 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 4) return ZIA_ERR_TOO_MANY_INPUTS;
  const int64_t n = nIn;
  int64_t axis = 0;
  if (int code = ReadAxis(ctx, Depth(n, 0), &axis)) return code;
  Array values, minor;
  if (int code = GetArray(ctx, Depth(n, 1), &values)) return code;
  int64_t labelsAt = -1;  // depth of the labels
  if (n == 3) {
    // With three arguments, the type of the last one decides whether it is labels or minor ticks.
    if (ZIA_IsCharArray(ctx, 0)) {
      labelsAt = 0;
    } else if (GetArray(ctx, 0, &minor) != 0) {
      return ZIA_ERR_WRONG_TYPE;
    }
  } else if (n == 4) {
    if (GetArray(ctx, 1, &minor) != 0 || !ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
    labelsAt = 0;
  }
  int64_t at = 0;
  // The 4 are the axis, two counts and the text length: 5 ticks with 2 minor ticks make 11
  // numbers.
  const int64_t numbers = 4 + values.count + minor.count;
  // Room for the numbers must be certain before the address of the text behind them is formed.
  if (!Room(t, TV_EL_HEADER_DOUBLES + numbers, &at)) return TV_ERR_PLOT_OVERFLOW;
  // The labels go straight to their place in the list; they count only once the element is committed.
  const int64_t textAt = at + TV_EL_HEADER_DOUBLES + numbers;
  char* text = reinterpret_cast<char*>(t->list + textAt);
  int64_t length = 0;
  bool fitted = true;
  if (labelsAt >= 0)
    if (int code = TextBytes(ctx, labelsAt, text, (t->capacity - textAt) * 8, &length, &fitted)) return code;
  // The position has not moved, so Room finds the same place again and textAt stays valid.
  if (!fitted || !Room(t, length + values.count + minor.count + 8, &at) || !Fits(t, at, numbers, length))
    return TV_ERR_PLOT_OVERFLOW;
  assert(length >= 0 && textAt + TVTextDoubles(length) <= t->capacity);
  // Text is stored in whole doubles, so the last one is filled up with zeros: 13 bytes get 3 more.
  // Fits has already counted this padding.
  if (length % 8) std::memset(text + length, 0, size_t(8 - length % 8));
  StartList(t);
  TVPutElementHeader(t->list, at, TV_EL_TICKS, -1, -1, numbers + TVTextDoubles(length));
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  *p++ = double(axis);
  *p++ = double(values.count);
  p = std::copy(values.re, values.re + values.count, p);
  *p++ = double(minor.count);
  p = std::copy(minor.re, minor.re + minor.count, p);
  *p++ = double(length);
  *t->position = textAt + TVTextDoubles(length);
  const int64_t custom = axis == 0 ? TV_OPT_X_CUSTOM : TV_OPT_Y_CUSTOM;
  // Tells the scale that this axis has custom ticks, in addition to the element in the list.
  TVSetGridOptions(t->scale, custom, custom);
  return TVFinishRow(ctx, n, nOut, 0);
}

// Stores the axis and the byte length, followed by the format text, with the same steps as
// TVXF_Ticks: check the numbers, convert the text in place, check again, then commit.
int TVXF_TickFormat(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn != 2) return nIn > 2 ? ZIA_ERR_TOO_MANY_INPUTS : ZIA_ERR_TOO_FEW_INPUTS;
  int64_t axis = 0;
  if (int code = ReadAxis(ctx, 1, &axis)) return code;
  int64_t at = 0;
  if (!Room(t, TV_EL_HEADER_DOUBLES + 2, &at)) return TV_ERR_PLOT_OVERFLOW;
  const int64_t textAt = at + TV_EL_HEADER_DOUBLES + 2;
  char* text = reinterpret_cast<char*>(t->list + textAt);
  int64_t length = 0;
  bool fitted = true;
  if (int code = TextBytes(ctx, 0, text, (t->capacity - textAt) * 8, &length, &fitted)) return code;
  if (!fitted || !Room(t, 6 + length, &at) || !Fits(t, at, 2, length)) return TV_ERR_PLOT_OVERFLOW;
  assert(length >= 0 && textAt + TVTextDoubles(length) <= t->capacity);
  if (length % 8) std::memset(text + length, 0, size_t(8 - length % 8));
  StartList(t);
  TVPutElementHeader(t->list, at, TV_EL_TICK_FORMAT, -1, -1, 2 + TVTextDoubles(length));
  t->list[at + TV_EL_HEADER_DOUBLES] = double(axis);
  t->list[at + TV_EL_HEADER_DOUBLES + 1] = double(length);
  *t->position = textAt + TVTextDoubles(length);
  return TVFinishRow(ctx, nIn, nOut, 0);
}

// Appends a legend with one entry per line of text and turns the legend option on. The element
// holds the entry count, the text length, four zeros, one style block per entry, and then the
// packed text.
int TVXF_Legend(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  const int64_t n = nIn;
  // The labels are checked first: the styles' decoding replaces their argument.
  if (!ZIA_IsCharArray(ctx, Depth(n, 0))) return ZIA_ERR_WRONG_ARG_TYPE;
  TVStyle_struct draw;
  if (t->styles) {
    // The current draw style, or an initialized one when there are no styles, is the base for
    // decoding and also the style of entries when no records were given.
    draw = t->styles->styles[TV_STYLE_DRAW];
  } else {
    TVInitStyle(&draw);
  }
  TVStyle_struct* records = nullptr;
  int64_t count = 0;
  if (n == 2)
    if (int code = TVDecodeStyleArg(ctx, 0, &draw, &records, &count)) return code;
  ZIAUnit* units = nullptr;
  int64_t unitCount = 0;
  if (ZIA_GetWString(ctx, Depth(n, 0), &units, &unitCount) != 0) return ZIA_ERR_WRONG_ARG_TYPE;
  // An empty text adds no element and leaves the legend option alone, though a bad style argument
  // has been reported by then.
  if (unitCount == 0) return TVFinishRow(ctx, n, nOut, 0);
  // Entries: one per line, a final line feed ending the last one. Line feeds stay single bytes in every
  // encoding, so they are counted on the units.
  int64_t entries = 1;
  for (int64_t k = 0; k < unitCount; ++k) entries += units[k] == '\n' ? 1 : 0;
  // "a\nb\n" counts 1 + 2 - 1 = 2 entries. An empty line inside the text still counts as an entry.
  if (units[unitCount - 1] == '\n') --entries;

  int64_t at = 0;
  const int64_t numbers = 6 + TV_LONG_STYLE_DOUBLES * entries;
  if (!Room(t, TV_EL_HEADER_DOUBLES + numbers, &at)) return TV_ERR_PLOT_OVERFLOW;
  const int64_t textAt = at + TV_EL_HEADER_DOUBLES + numbers;
  char* text = reinterpret_cast<char*>(t->list + textAt);
  int64_t length = 0;
  bool fitted = true;
  if (int code = TextBytes(ctx, Depth(n, 0), text, (t->capacity - textAt) * 8, &length, &fitted)) return code;
  if (!fitted || !Room(t, length + TV_LONG_STYLE_DOUBLES * entries + 7, &at) || !Fits(t, at, numbers, length))
    return TV_ERR_PLOT_OVERFLOW;
  assert(length >= 0 && textAt + TVTextDoubles(length) <= t->capacity);
  if (length % 8) std::memset(text + length, 0, size_t(8 - length % 8));
  StartList(t);
  TVPutElementHeader(t->list, at, TV_EL_LEGEND, -1, -1, numbers + TVTextDoubles(length));
  double* p = t->list + at + TV_EL_HEADER_DOUBLES;
  p[0] = double(entries);
  p[1] = double(length);
  std::fill(p + 2, p + 6, 0.0);
  // Entry i's style block at p + 6 + 8i: TVSetStyleInPlotData takes the index of a header before the block.
  for (int64_t i = 0; i < entries; ++i)
    TVSetStyleInPlotData(t->list, at + 6 + TV_LONG_STYLE_DOUBLES * i, count > 0 ? &records[i % count] : &draw,
                         false);
  *t->position = textAt + TVTextDoubles(length);
  // The legend bit is added to the options already enabled, which are kept.
  TVSetGridEnabled(t->scale, TVGetGridEnabled(t->scale) | TV_OPT_LEGEND);
  return TVFinishRow(ctx, n, nOut, 0);
}
