// The layout record of one subplot: filled before drawing, settled, then drawn as it stands.
#include "render/tv_layout.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Tolerance of the box tests: a box may pass the outer window by this much, and two boxes that
// merely touch, or overlap by no more than this, count as clear.
constexpr double kSlack = 1e-6;

// Kept per thread, so a layout is reported only to the observer set on the thread that calls
// TVNotifyLayout.
thread_local TVLayoutObserverFn gObserver = nullptr;
thread_local void* gObserverContext = nullptr;

// Relies on the order of the enum: a role placed before kText takes part in settling, and one from
// kText on passes through it untouched.
bool Settled(TVTextRole role) { return role < TVTextRole::kText; }

bool IsTitle(TVTextRole role) { return role >= TVTextRole::kXTitle && role <= TVTextRole::kTitle; }

// The outer window holds two x ends, then two y ends, each pair in either order; a box is left,
// lower y, right, higher y.
bool Inside(const TVSubplotLayout& l, const double box[4]) {
  const double* o = l.outer;
  return box[0] >= std::fmin(o[0], o[1]) - kSlack && box[2] <= std::fmax(o[0], o[1]) + kSlack &&
         box[1] >= std::fmin(o[2], o[3]) - kSlack && box[3] <= std::fmax(o[2], o[3]) + kSlack;
}

bool ClearOfKept(const TVSubplotLayout& l, const bool* kept, int64_t self, const double box[4]) {
  for (int64_t j = 0; j < l.count; ++j)
    if (kept[j] && j != self && TVBoxesOverlap(box, l.texts[j].box)) return false;
  return true;
}

// The width a text may take from its anchor: to the outer window's edge on the side it reaches to, and before
// the nearest kept box beside it in its line.
double RoomOf(const TVSubplotLayout& l, const bool* kept, const TVLaidText& t) {
  // The text itself must not be kept yet, or its own box would be taken for an obstacle.
  const double lo = std::fmin(l.outer[0], l.outer[1]), hi = std::fmax(l.outer[0], l.outer[1]);
  double left = lo, right = hi;
  for (int64_t j = 0; j < l.count; ++j) {
    if (!kept[j]) continue;
    const double* b = l.texts[j].box;
    if (b[3] <= t.box[1] + kSlack || b[1] >= t.box[3] - kSlack) continue;  // not in its line
    if (b[2] <= t.x + kSlack) left = std::fmax(left, b[2]);
    else if (b[0] >= t.x - kSlack) right = std::fmin(right, b[0]);
    else return 0;  // over the anchor itself
  }
  if (t.align & kTVAlignLeft) return right - t.x;
  if (t.align & kTVAlignRight) return t.x - left;
  // A centred text grows both ways, so the tighter side counts twice: anchor 100 with free space
  // from 40 to 130 gives 2 * min(60, 30) = 60.
  return 2 * std::fmin(t.x - left, right - t.x);
}

// Carries the text being measured through the single context pointer that TVFitText hands back to
// MeasureAs, so that candidates are measured as that text.
struct WidthAs {
  TVLaidWidthFn width;
  const TVLaidText* as;
  const void* context;
};

double MeasureAs(const char* text, int64_t length, const void* context) {
  const WidthAs& w = *static_cast<const WidthAs*>(context);
  return w.width(text, length, *w.as, w.context);
}

}  // namespace

// The table is indexed by the role's value, so it must follow the enum's order; a value out of
// range gives "other".
const char* TVTextRoleName(TVTextRole role) {
  static const char* const kNames[kTVTextRoles] = {"xtick",  "ytick",  "alttick", "ztick", "other",
                                                   "other",  "other",  "xtitle",  "ytitle", "alttitle",
                                                   "ztitle", "title",  "text",    "legend", "other"};
  const int i = static_cast<int>(role);
  return i >= 0 && i < kTVTextRoles ? kNames[i] : "other";
}

// Must come before any text is added, since boxes are placed by yAxisUp. Old entries of texts are
// not wiped; a count of 0 puts them out of reach.
void TVBeginLayout(TVSubplotLayout* layout, const double outer[4], const double window[4], bool yAxisUp) {
  for (int i = 0; i < 4; ++i) {
    layout->outer[i] = outer[i];
    layout->window[i] = window[i];
  }
  layout->yAxisUp = yAxisUp;
  layout->overflow = false;
  layout->autoLabels[0] = layout->autoLabels[1] = layout->autoLabels[2] = false;
  layout->reserve[0] = layout->reserve[1] = layout->reserve[2] = 0;
  layout->noTitle[0] = layout->noTitle[1] = layout->noTitle[2] = false;
  layout->count = 0;
  layout->batchStart = 0;
  layout->textsUpTo = INT64_MAX;
  layout->fresh = 0;
  layout->measured = layout->asked = 0;
}

// The alignment names the edge that lies on the anchor. With y growing downwards, anchor (100,
// 50), size 40 by 10 and left and top alignment, the box is 100..140 by 50..60; with yAxisUp its y
// range becomes 40..50. With no alignment bits the box is centred on the anchor.
void TVPlaceLaidText(TVLaidText* t, double width, double height, bool yAxisUp) {
  const double w = std::fabs(width), h = std::fabs(height);
  double x0 = t->x - w / 2;
  if (t->align & kTVAlignLeft) x0 = t->x;
  else if (t->align & kTVAlignRight) x0 = t->x - w;
  // Down the page from the anchor: +1 where y grows downwards.
  const double down = yAxisUp ? -1 : 1;
  double ya = t->y - down * h / 2, yb = t->y + down * h / 2;
  if (t->align & kTVAlignTop) ya = t->y, yb = t->y + down * h;
  else if (t->align & kTVAlignBottom) ya = t->y - down * h, yb = t->y;
  t->box[0] = x0;
  t->box[2] = x0 + w;
  t->box[1] = std::fmin(ya, yb);
  t->box[3] = std::fmax(ya, yb);
}

TVLaidText* TVAddLaidText(TVSubplotLayout* layout, TVTextRole role, const char* text, int64_t length, int32_t align,
                          const TVFont_struct* font, bool math, bool shortenable, double x, double y, double width,
                          double height) {
  if (!text || length <= 0) return nullptr;
  // Roles other than kText stop kTVTextBatchLeast entries early, so that they cannot use up the
  // last places, which are left for kText.
  if (layout->count >= (role == TVTextRole::kText ? kTVLayoutTexts : kTVLayoutTexts - kTVTextBatchLeast)) {
    layout->overflow = true;
    return nullptr;
  }
  TVLaidText* t = &layout->texts[layout->count++];
  t->role = role;
  t->math = math;
  t->shortenable = shortenable;
  t->align = align;
  t->font = font;
  t->element = -1;
  t->x = x;
  t->y = y;
  // The bytes are copied, cut at the capacity, and read by length; the font is held only as a
  // pointer and must live until the text is drawn.
  t->length = length < kTVFitTextCapacity ? length : kTVFitTextCapacity;
  std::memcpy(t->text, text, static_cast<size_t>(t->length));
  TVPlaceLaidText(t, width, height, layout->yAxisUp);
  return t;
}

// The extent of the intersection must exceed the slack both ways: x ranges 0..10 and 10..20 share
// an extent of 0 and do not overlap.
bool TVBoxesOverlap(const double a[4], const double b[4]) {
  const double dx = std::fmin(a[2], b[2]) - std::fmax(a[0], b[0]);
  const double dy = std::fmin(a[3], b[3]) - std::fmax(a[1], b[1]);
  return dx > kSlack && dy > kSlack;
}

// Texts claim space in ascending role order, and in order of adding within a role, so an earlier
// claim is never given up to a later one. The steps after that only remove texts; space they free
// is not offered again. Entries move when the array is closed up, so pointers from TVAddLaidText
// must not be used afterwards. The result has bit 0, 1 or 2 set when a kept x, y or alternate
// title was dropped for want of labels.
int TVSettleLayout(TVSubplotLayout* layout, TVLaidWidthFn width, const void* context) {
  TVSubplotLayout& l = *layout;
  bool kept[kTVLayoutTexts] = {};
  for (int r = 0; r < static_cast<int>(TVTextRole::kText); ++r) {
    for (int64_t i = 0; i < l.count; ++i) {
      TVLaidText& t = l.texts[i];
      if (static_cast<int>(t.role) != r) continue;
      if (Inside(l, t.box) && ClearOfKept(l, kept, i, t.box)) {
        kept[i] = true;
        continue;
      }
      if (!IsTitle(t.role) || !t.shortenable || !width) continue;
      // Shortened to the room beside it, where that leaves it inside and clear.
      const double room = RoomOf(l, kept, t);
      if (!(room > 0)) continue;
      char whole[kTVFitTextCapacity], buf[kTVFitTextCapacity];
      std::memcpy(whole, t.text, static_cast<size_t>(t.length));
      const WidthAs as = {width, &t, context};
      const char* out = nullptr;
      const int64_t n = TVFitText(whole, t.length, room, true, MeasureAs, &as, buf, &out);
      // With nothing left, or nothing cut, the title stays unkept and is removed below.
      if (n <= 0 || n == t.length) continue;
      // Tried on a copy, so the title changes only once the shorter box has passed both tests; its
      // height is taken over from the old box.
      TVLaidText shortened = t;
      std::memcpy(shortened.text, out, static_cast<size_t>(n));
      shortened.length = n;
      TVPlaceLaidText(&shortened, width(out, n, t, context), t.box[3] - t.box[1], l.yAxisUp);
      if (Inside(l, shortened.box) && ClearOfKept(l, kept, i, shortened.box)) {
        t = shortened;
        kept[i] = true;
      }
    }
  }
  // Labels read with a factor go with it.
  const TVTextRole ticks[3] = {TVTextRole::kXTick, TVTextRole::kYTick, TVTextRole::kAltTick};
  const TVTextRole factors[3] = {TVTextRole::kXFactor, TVTextRole::kYFactor, TVTextRole::kAltFactor};
  for (int a = 0; a < 3; ++a) {
    bool lost = false;
    // One factor text that found no place is enough. Without it the labels would be misread: 5
    // under a factor of 1000 would pass for 5 instead of 5000.
    for (int64_t i = 0; i < l.count; ++i) lost |= l.texts[i].role == factors[a] && !kept[i];
    for (int64_t i = 0; lost && i < l.count; ++i) {
      if (l.texts[i].role == ticks[a] || l.texts[i].role == factors[a]) kept[i] = false;
    }
  }
  // An axis title needs two labels of its automatic axis.
  const TVTextRole titles[3] = {TVTextRole::kXTitle, TVTextRole::kYTitle, TVTextRole::kAltTitle};
  int dropped = 0;
  for (int a = 0; a < 3; ++a) {
    if (!l.autoLabels[a]) continue;
    int n = 0;
    // Counted after the factor step, since labels removed there must no longer support the title.
    for (int64_t i = 0; i < l.count; ++i) n += kept[i] && l.texts[i].role == ticks[a];
    if (n >= 2) continue;
    for (int64_t i = 0; i < l.count; ++i) {
      if (l.texts[i].role != titles[a]) continue;
      dropped |= kept[i] ? 1 << a : 0;
      kept[i] = false;
    }
  }
  // Closes the gaps in place and keeps the order; k never passes i, so no entry is overwritten
  // before it has been read.
  int64_t k = 0;
  for (int64_t i = 0; i < l.count; ++i) {
    if (Settled(l.texts[i].role) && !kept[i]) continue;
    if (k != i) l.texts[k] = l.texts[i];
    ++k;
  }
  l.count = k;
  return dropped;
}

// Gives the first match, or null, as when settling removed the element's text. Texts start with
// element -1, so asking for -1 finds the first one still unassigned.
const TVLaidText* TVFindLaidElement(const TVSubplotLayout* layout, int64_t element) {
  if (!layout) return nullptr;
  for (int64_t i = 0; i < layout->count; ++i)
    if (layout->texts[i].element == element) return &layout->texts[i];
  return nullptr;
}

// Draws the settled roles only, at their stored anchors and without testing boxes again, so
// TVSettleLayout has to run first. Returns how many texts were handed on.
int64_t TVDrawLaidTexts(const TVSubplotLayout* layout, void* scratch, int64_t scratchSize,
                        const TVPlotCallbacks* callbacks, void* user) {
  if (!layout || !callbacks || !callbacks->drawText) return 0;
  int64_t n = 0;
  for (int64_t i = 0; i < layout->count; ++i) {
    const TVLaidText& t = layout->texts[i];
    if (!Settled(t.role)) continue;
    TVDrawTextOrMath(t.text, t.length, t.align, t.font, t.math, false, t.x, t.y, scratch, scratchSize, callbacks,
                     user);
    ++n;
  }
  return n;
}

// A null observer turns reporting off. The context is stored as given and must stay valid while
// the observer is set.
void TVSetLayoutObserver(TVLayoutObserverFn observer, void* context) {
  gObserver = observer;
  gObserverContext = context;
}

void TVNotifyLayout(const TVSubplotLayout* layout) {
  if (gObserver && layout) gObserver(layout, gObserverContext);
}

// Both the role mask and the exact element must match, which lets one element's texts be drawn at
// its own turn; -1 picks those tied to no element.
int64_t TVDrawLaidTextsOf(const TVSubplotLayout* layout, uint32_t roles, int64_t element, void* scratch,
                          int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  if (!layout || !callbacks || !callbacks->drawText) return 0;
  int64_t n = 0;
  for (int64_t i = 0; i < layout->count; ++i) {
    const TVLaidText& t = layout->texts[i];
    if (!(roles & TVRoleBit(t.role)) || t.element != element) continue;
    TVDrawTextOrMath(t.text, t.length, t.align, t.font, t.math, false, t.x, t.y, scratch, scratchSize, callbacks,
                     user);
    ++n;
  }
  return n;
}

// Tests the newest text against earlier ones whose role is in the mask, and takes it back by
// lowering count, so the next text added reuses its slot. Call it only after an add that
// succeeded: after a null result the last entry is an older text, which would be tested and
// perhaps removed instead.
bool TVKeepLastLaidText(TVSubplotLayout* layout, uint32_t roles, bool within) {
  TVSubplotLayout& l = *layout;
  if (l.count <= 0) return false;
  const int64_t last = l.count - 1;
  bool keep = !within || Inside(l, l.texts[last].box);
  for (int64_t j = 0; keep && j < last; ++j)
    keep = !(roles & TVRoleBit(l.texts[j].role)) || !TVBoxesOverlap(l.texts[last].box, l.texts[j].box);
  if (!keep) l.count = last;
  return keep;
}
