// The first pass of the MathML engine: the parser's events build the node tree, and every element is laid out
// when it closes, from its children's finished boxes, relative to its own origin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"

namespace {

// Both arrays start with this many entries, so Grow takes them from 16 to 32, 64 and so on.
constexpr int32_t kGrowth = 16;
constexpr int32_t kParserBufferUnits = 2048;

// Replaces *array by one at least kGrowth entries larger (doubling, so n appends copy O(n) entries in all),
// copying the contents and releasing the old one.
bool Grow(MMLContext* ctx, void** array, int32_t* capacity, size_t entrySize) {
  // The sum and the doubling are done in 64 bits so that neither can overflow. After the clamp to
  // INT32_MAX, an array already at that size cannot grow and the answer is false.
  int64_t newCapacity = std::max(int64_t(*capacity) + kGrowth, 2 * int64_t(*capacity));
  if (newCapacity > INT32_MAX) newCapacity = INT32_MAX;
  if (newCapacity <= *capacity) return false;
  void* grown = ctx->allocCB(newCapacity * int64_t(entrySize), ctx->memClient);
  if (!grown) return false;
  // Entries move to a new address here, so a node pointer taken before a Grow dangles after it.
  // This is why the tree links nodes by index, and why startElement grows both arrays before it
  // takes its first pointer.
  std::memcpy(grown, *array, size_t(*capacity) * entrySize);
  // freeCB is optional, unlike allocCB; without it the old block is simply left to the client's
  // allocator.
  if (ctx->freeCB) ctx->freeCB(*array, ctx->memClient);
  *array = grown;
  *capacity = int32_t(newCapacity);
  return true;
}

// Needs at least one open element. endElement and characters check stackDepth before calling it.
MMLNode* Top(MMLLayout* layout) { return &layout->nodes[layout->stack[layout->stackDepth - 1]]; }
// Null for the root element, so callers test the answer before reading its type.
MMLNode* Parent(MMLLayout* layout) {
  return layout->stackDepth >= 2 ? &layout->nodes[layout->stack[layout->stackDepth - 2]] : nullptr;
}

// Walks the sibling chain from the first child, so the cost grows with k. Answers null past the
// last child; the layout rules for fixed child counts rely on LayoutNode having checked childCount
// first.
MMLNode* Child(MMLLayout* layout, const MMLNode* n, int32_t k) {
  int32_t i = n->firstChild;
  while (i >= 0 && k-- > 0) i = layout->nodes[i].nextSibling;
  return i >= 0 ? &layout->nodes[i] : nullptr;
}
MMLNode* Next(MMLLayout* layout, const MMLNode* c) {
  return c->nextSibling >= 0 ? &layout->nodes[c->nextSibling] : nullptr;
}

// Measures into the node's box, leaving its position alone.
void Measure(MMLContext* ctx, const MMLRun& run, MMLNode* n, uint8_t italic, uint8_t bold) {
  MMLBox box{};
  MMLMeasureRun(ctx, run, n->scriptLevel, italic, bold, &box);
  n->box.descent = box.descent;
  n->box.ascent = box.ascent;
  n->box.width = box.width;
}
void MeasureGlyph(MMLContext* ctx, char glyph, MMLNode* n) {
  MMLBox box{};
  MMLMeasureGlyph(ctx, glyph, n->scriptLevel, &box);
  n->box.descent = box.descent;
  n->box.ascent = box.ascent;
  n->box.width = box.width;
}

// -------------------------------------------------------------------------------------------------------------
// Attributes

bool ValueEquals(const uint16_t* value, const char* text) {
  // Stops at the first difference or at the end of text. Both strings must end together, so "bold"
  // does not match "bold-italic". The comparison is case-sensitive.
  while (*text && *value == uint16_t(uint8_t(*text))) {
    ++value;
    ++text;
  }
  return *text == 0 && *value == 0;
}

// Any other character counts as 0, so ParseColour judges a "#" value by its length alone.
int32_t HexDigit(uint16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A colour name or "#" with three or six hexadecimal digits.
bool ParseColour(const uint16_t* value, uint8_t rgb[3]) {
  for (const MMLColourName& row : MMLColorDict) {
    if (ValueEquals(value, row.name)) {
      rgb[0] = row.red;
      rgb[1] = row.green;
      rgb[2] = row.blue;
      return true;
    }
  }
  if (value[0] != '#') return false;
  const int32_t n = XMLSAXAttrLength(value + 1);
  if (n == 3) {
    // A single digit d stands for the pair dd, which is d * 17: "#f80" gives 255, 136 and 0, the
    // same as "#ff8800".
    for (int32_t i = 0; i < 3; ++i) rgb[i] = uint8_t(HexDigit(value[1 + i]) * 17);
    return true;
  }
  if (n == 6) {
    for (int32_t i = 0; i < 3; ++i) rgb[i] = uint8_t(HexDigit(value[1 + 2 * i]) * 16 + HexDigit(value[2 + 2 * i]));
    return true;
  }
  return false;
}

// Up to four words "left", "right" or "center" for columns 0 to 3; the first other word ends the list.
void ParseColumnAlign(const uint16_t* value, MMLNode* n) {
  // Clearing both masks first makes the attribute replace earlier settings. A column with neither
  // bit set is centred by LayoutTable, so "left right" yields alignLeft 1, alignRight 2 and
  // centred columns from there on.
  n->alignLeft = n->alignRight = 0;
  const uint16_t* s = value;
  for (int32_t column = 0; column < 4; ++column) {
    while (*s == ' ') ++s;
    // At the end of the value the word is empty, matches none of the three names and so ends the
    // list through the return below.
    const uint16_t* word = s;
    while (*s && *s != ' ') ++s;
    const int32_t length = int32_t(s - word);
    auto is = [&](const char* text) {
      return int32_t(std::strlen(text)) == length && std::equal(word, s, text, [](uint16_t a, char b) {
               return a == uint16_t(uint8_t(b));
             });
    };
    if (is("left")) {
      n->alignLeft |= 1u << column;
    } else if (is("right")) {
      n->alignRight |= 1u << column;
    } else if (!is("center")) {
      return;
    }
  }
}

// attrs holds zero-terminated strings, name and value in turn, closed by an empty name. It must be
// read after startElement has set inherited values and defaults, because attributes override them.
// The lspace and voffset of an mpadded go straight into its box position, which mrowSize later
// adds to instead of overwriting.
void ReadAttributes(MMLContext* ctx, MMLNode* n, const uint16_t* attrs) {
  if (!attrs) return;
  const uint16_t* a = attrs;
  while (*a) {
    const uint16_t* name = a;
    XMLSAXSkipAttr(&a);
    const uint16_t* value = a;
    XMLSAXSkipAttr(&a);
    auto is = [name](const char* text) { return XMLSAXAttrEq(name, text, true); };
    // Only the first unit of the value counts. An empty value stores 0, and LayoutNode then
    // reserves no room for that fence.
    if (n->type == MML_MFENCED && (is("open") || is("close"))) {
      (is("open") ? n->open : n->close) = value[0];
    } else if (n->type == MML_MPADDED && (is("width") || is("height") || is("depth"))) {
      // A length reported as unsigned goes to padAbsolute and replaces the measured size in
      // LayoutNode. Any other is an increment, kept in rspace, padHeight or padDepth, which
      // endElement adds once the node is laid out. Setting one form clears the other.
      const int32_t k = is("width") ? 0 : is("height") ? 1 : 2;
      double* increment = k == 0 ? &n->rspace : k == 1 ? &n->padHeight : &n->padDepth;
      int32_t isUnsigned = 0;
      const double v = MMLDecodeLength(ctx, value, n->scriptLevel, &isUnsigned);
      n->padAbsolute[k] = isUnsigned ? v : 0;
      *increment = isUnsigned ? 0 : v;
    } else if (n->type == MML_MPADDED && (is("lspace") || is("voffset"))) {
      (is("lspace") ? n->box.x : n->box.y) = MMLDecodeLength(ctx, value, n->scriptLevel, nullptr);
    } else if (n->type == MML_MSPACE && (is("width") || is("height") || is("depth"))) {
      const double v = MMLDecodeLength(ctx, value, n->scriptLevel, nullptr);
      if (is("width")) n->box.width = v;
      if (is("height")) n->box.ascent = v;
      // Descents are measured upwards from the baseline like ascents, so a depth below it is
      // stored negative.
      if (is("depth")) n->box.descent = -v;
    } else if (n->type == MML_MTABLE && is("columnalign")) {
      ParseColumnAlign(value, n);
    }
    if (is("mathcolor")) {
      // A value that cannot be read also drops a colour inherited from the parent, and
      // MMLNodeColour then answers null for this node.
      if (ParseColour(value, n->colour)) {
        n->flags |= MML_COLOUR_SET;
      } else {
        n->flags &= ~uint32_t(MML_COLOUR_SET);
      }
    } else if (is("mathvariant")) {
      const char* const names[] = {"normal", "bold", "italic", "bold-italic"};
      // 1 to 4 follow the order of names; 0 remains for an unknown value.
      n->variant = 0;
      for (int32_t i = 0; i < 4; ++i) {
        if (ValueEquals(value, names[i])) n->variant = i + 1;
      }
    } else if (is("stretchy")) {
      // 2 is an explicit true, 1 an explicit false and 0 anything else. mrowSize withholds
      // stretching only for 1, so fences stretch by default.
      n->stretchy = ValueEquals(value, "true") ? 2 : ValueEquals(value, "false") ? 1 : 0;
    }
  }
}

// -------------------------------------------------------------------------------------------------------------
// Layout rules

void mrowSize(MMLLayout* layout, MMLNode* n) {
  // An empty row keeps the box it has, which is why an empty mrow or mtd is accepted.
  if (n->firstChild < 0) return;
  const double em = MMLNodeEm(layout->ctx, n);
  // The row's own extents start the comparison, so a row with a zeroed box never gets an ascent
  // below 0 or a descent above 0. The full height must be known before the second loop can stretch
  // fences to it.
  for (MMLNode* c = Child(layout, n, 0); c; c = Next(layout, c)) {
    n->box.ascent = std::max(n->box.ascent, c->box.ascent);
    n->box.descent = std::min(n->box.descent, c->box.descent);
  }
  const double height = n->box.ascent - n->box.descent;
  for (MMLNode* c = Child(layout, n, 0); c; c = Next(layout, c)) {
    // The width is derived anew from the stretched height: 0.15 * 20 = 3 for a row 20 high. The
    // operator's spaces are added back because endElement had already counted them in the width
    // being replaced.
    if ((c->flags & MML_VFENCE) && c->stretchy != 1) {
      c->box.descent = n->box.descent;
      c->box.ascent = n->box.ascent;
      c->box.width = (height == 0 ? 0.3 * em : 0.15 * height) + c->lspace + c->rspace;
    }
    // A relation that is the first or last child needs no space around it. This takes back what
    // endElement added to its x and width, and zeroes the spaces so that the fields still agree
    // with the box.
    if (c->opClass == MML_OP_RELATION && (c->siblingIndex == 0 || c->nextSibling < 0)) {
      c->box.x -= c->lspace;
      c->box.width -= c->lspace + c->rspace;
      c->lspace = c->rspace = 0;
    }
  }
  double x = n->box.width;
  double total = n->box.width;
  for (MMLNode* c = Child(layout, n, 0); c; c = Next(layout, c)) {
    // The gap lies between children only, not after the last. With em 10 and widths 10, 20 and 30,
    // the children start at 0, 10.5 and 31 and the total is 61.
    total += c->box.width + (c->nextSibling >= 0 ? 0.05 * em : 0);
    // Overwritten on each turn, so the row ends with its last child's skew. Scripts attached to
    // the row are then shifted as if attached to that child.
    n->skew = c->skew;
    c->box.x += x;
    x += c->box.width + 0.05 * em;
  }
  n->box.width = total;
}

bool LayoutFraction(MMLLayout* layout, MMLNode* n, double em) {
  MMLNode* u = Child(layout, n, 0);
  MMLNode* d = Child(layout, n, 1);
  // The clearance kept on either side of the baseline. With em 10 it is 2, so a numerator with
  // ascent 7 and descent -2 moves up by 4: its bottom lands at 2 and the fraction's ascent is 11.
  const double g = 0.2 * em;
  n->box.ascent = u->box.ascent - u->box.descent + g;
  n->box.descent = d->box.descent - d->box.ascent - g;
  n->box.width = std::max(u->box.width, d->box.width);
  // With equal widths this picks the denominator, whose shift is then 0.
  MMLNode* narrower = u->box.width < d->box.width ? u : d;
  narrower->box.x += (n->box.width - narrower->box.width) / 2;
  u->box.y += g - u->box.descent;
  d->box.y -= g + d->box.ascent;
  return true;
}

bool LayoutScripts(MMLLayout* layout, MMLNode* n) {
  MMLNode* b = Child(layout, n, 0);
  // The superscript is child 1 of an msup but child 2 of an msubsup, while a subscript is child 1
  // in both of its elements.
  MMLNode* sub = n->type == MML_MSUP ? nullptr : Child(layout, n, 1);
  MMLNode* sup = n->type == MML_MSUB ? nullptr : Child(layout, n, n->type == MML_MSUP ? 1 : 2);
  n->box.descent = b->box.descent;
  n->box.ascent = b->box.ascent;
  if (n->type == MML_MSUB) {
    // Only the subscript follows the skew of the base; the superscript starts at the base's plain
    // right edge.
    n->box.width = b->box.width + b->skew + sub->box.width;
  } else if (n->type == MML_MSUP) {
    n->box.width = b->box.width + sup->box.width;
  } else {
    n->box.width = b->box.width + std::max(sub->box.width + b->skew, sup->box.width);
  }
  if (sub) {
    sub->box.x += b->box.width + b->skew;
    // Both sides are negative depths. A subscript at least as tall as the base is deep hangs from
    // the baseline: base descent -2 and subscript 5/-1 give y -5 and descent -6. A shorter one
    // rests on the base's bottom: base descent -10 gives y -9 and leaves the descent at -10.
    if (sub->box.descent - sub->box.ascent <= n->box.descent) {
      sub->box.y -= sub->box.ascent;
    } else {
      sub->box.y += n->box.descent - sub->box.descent;
    }
    n->box.descent = std::min(n->box.descent, sub->box.descent - sub->box.ascent);
  }
  if (sup) {
    sup->box.x += b->box.width;
    // A prime lines up its top with the base's top instead of standing on it: ascents 10 and 7
    // raise it by 3. Over a lower base it stays on the baseline.
    if (sup->type == MML_MO && sup->opClass == MML_OP_PRIME) {
      if (n->box.ascent > sup->box.ascent) sup->box.y += n->box.ascent - sup->box.ascent;
      n->box.ascent = std::max(n->box.ascent, sup->box.y + sup->box.ascent);
    } else {
      // The superscript's baseline normally sits at the base's ascent. If its bottom would then
      // fall below the base's baseline, it is raised just enough to rest there: base ascent 1 and
      // descent -2 give y 2, not 1.
      sup->box.y = b->box.ascent + sup->box.descent < 0 ? -sup->box.descent : b->box.ascent;
      n->box.ascent = sup->box.y + sup->box.ascent;
    }
  }
  return true;
}

bool LayoutUnderOver(MMLLayout* layout, MMLNode* n, double em) {
  MMLNode* b = Child(layout, n, 0);
  MMLNode* second = Child(layout, n, 1);
  MMLNode* third = n->type == MML_MUNDEROVER ? Child(layout, n, 2) : nullptr;
  MMLNode* under = n->type == MML_MOVER ? nullptr : second;
  MMLNode* over = n->type == MML_MOVER ? second : third;
  const double g = b->skew;
  // The skew is added to the scripts' widths because they are moved sideways by it below.
  double e = std::max(b->box.width, second->box.width + std::fabs(g));
  if (third) e = std::max(e, third->box.width + std::fabs(g));
  n->box.width = e;
  b->box.x += (e - b->box.width) / 2;
  for (MMLNode* q : {second, third}) {
    // Skips a missing third child and scripts that already fill the width.
    if (!q || q->box.width >= e) continue;
    // An accent is stretched over a wider base before it is centred, since the centring uses its
    // final width. The skew then moves the upper script by -g and the lower one by g.
    if ((q->flags & MML_HACCENT) && q->box.width < b->box.width) q->box.width = b->box.width;
    q->box.x += (e - q->box.width) / 2 + (q == over ? -g : g);
  }
  n->box.descent = b->box.descent;
  n->box.ascent = b->box.ascent;
  // At least 2 units, so small text keeps a visible gap: em 12 gives 2, em 40 gives 4.
  const double gap = std::max(2.0, 0.1 * em);
  if (under) {
    n->box.descent = b->box.descent - (under->box.ascent - under->box.descent) - gap;
    // Puts the top of the lower script one gap below the base. Base descent -2, gap 2 and a script
    // of 5/-1 give y -9, so it spans -4 to -10, and -10 is the descent set above.
    under->box.y += b->box.descent - under->box.ascent - gap;
  }
  if (over) {
    n->box.ascent = b->box.ascent + (over->box.ascent - over->box.descent) + gap;
    over->box.y += b->box.ascent - over->box.descent + gap;
  }
  // An accent used as the base itself stretches to the widest script. Its centring shift is taken
  // back first, while box.width still holds the old value the shift was computed from.
  if ((b->flags & MML_HACCENT) && b->box.width < n->box.width) {
    b->box.x -= (n->box.width - b->box.width) / 2;
    b->box.width = n->box.width;
  }
  return true;
}

bool LayoutRoot(MMLLayout* layout, MMLNode* n, double em) {
  MMLNode* b = Child(layout, n, 0);
  MMLNode* index = Child(layout, n, 1);
  const double h = b->box.ascent - b->box.descent;
  // In both cases the index ends 0.2 * h before the base, which leaves room for the radical. With
  // h 20, an index 8 wide stays at 0 and the base moves to 12; an index 4 wide moves to 2 and the
  // base to 10.
  if (index->box.width >= 0.3 * h) {
    b->box.x += index->box.width + 0.2 * h;
    index->box.x = 0;
  } else {
    b->box.x += 0.5 * h;
    index->box.x = 0.3 * h - index->box.width;
  }
  n->box.width = b->box.x + b->box.width;
  n->box.descent = b->box.descent;
  // Sets the bottom of the index 0.65 * h above the bottom of the base: h 20, base descent -4 and
  // index descent -1 give y 10.
  index->box.y = 0.65 * h + b->box.descent - index->box.descent;
  n->box.ascent = std::max(b->box.ascent + 0.2 * em, index->box.y + index->box.ascent);
  return true;
}

void LayoutTable(MMLLayout* layout, MMLNode* n, double em) {
  MMLContext* ctx = layout->ctx;
  int32_t rows = 0;
  int32_t columns = 0;
  double height = 0;
  double widest = 0;
  // Row extents are worked out here because closing an mtr only checks its parent. Children other
  // than mtr, and cells other than mtd, are passed over in the same way by all the loops, so the
  // column indices agree.
  for (MMLNode* r = Child(layout, n, 0); r; r = Next(layout, r)) {
    if (r->type != MML_MTR) continue;
    int32_t cells = 0;
    for (MMLNode* c = Child(layout, r, 0); c; c = Next(layout, c)) {
      if (c->type != MML_MTD) continue;
      r->box.ascent = std::max(r->box.ascent, c->box.ascent);
      r->box.descent = std::min(r->box.descent, c->box.descent);
      widest = std::max(widest, c->box.width);
      ++cells;
    }
    columns = std::max(columns, cells);
    height += r->box.ascent - r->box.descent;
    ++rows;
  }
  double* widths = nullptr;
  // Failure is not an error: the width lambda below then gives all columns the width of the widest
  // cell.
  if (columns > 0) widths = static_cast<double*>(ctx->allocCB(int64_t(columns) * 8, ctx->memClient));
  if (widths) {
    std::fill(widths, widths + columns, 0.0);
    for (MMLNode* r = Child(layout, n, 0); r; r = Next(layout, r)) {
      if (r->type != MML_MTR) continue;
      int32_t j = 0;
      for (MMLNode* c = Child(layout, r, 0); c; c = Next(layout, c)) {
        if (c->type == MML_MTD) widths[j] = std::max(widths[j], c->box.width), ++j;
      }
    }
  }
  auto width = [&](int32_t j) { return widths ? widths[j] : widest; };
  const double ht = height + std::max(rows - 1, 0) * 0.3 * em;
  // The table is centred on its baseline, so the first row's top is at ht / 2. With em 10 and two
  // rows of 7/-3, ht is 23, the row baselines are 4.5 and -8.5, and the bottom is -11.5.
  double y = ht / 2;
  bool first = true;
  for (MMLNode* r = Child(layout, n, 0); r; r = Next(layout, r)) {
    if (r->type != MML_MTR) continue;
    if (first) y -= r->box.ascent;
    first = false;
    double x = 0;
    int32_t j = 0;
    for (MMLNode* c = Child(layout, r, 0); c; c = Next(layout, c)) {
      if (c->type != MML_MTD) continue;
      // Shifting a 32-bit value by 32 or more is undefined, so later columns get no bit and are
      // centred.
      const uint32_t bit = j < 32 ? 1u << j : 0;
      double offset = 0;
      if (!(n->alignLeft & bit)) {
        offset = width(j) - c->box.width;
        if (!(n->alignRight & bit)) offset /= 2;
      }
      // Cells carry their whole offset within the table. The row's own x and y are not moved, so
      // adding the row's position there as well would count it twice.
      c->box.x += x + offset;
      c->box.y += y;
      x += width(j) + em;
      ++j;
    }
    MMLNode* next = Next(layout, r);
    while (next && next->type != MML_MTR) next = Next(layout, next);
    if (next) y += r->box.descent - 0.3 * em - next->box.ascent;
  }
  double total = 0;
  for (int32_t j = 0; j < columns; ++j) total += width(j);
  n->box.width = total + std::max(columns - 1, 0) * em;
  n->box.descent = -ht / 2;
  n->box.ascent = ht / 2;
  // Released only after the last use of the width lambda, which reads this array.
  if (widths && ctx->freeCB) ctx->freeCB(widths, ctx->memClient);
}

// Lays out the closing node; false when its children do not fit it.
bool LayoutNode(MMLLayout* layout, MMLNode* n) {
  // Runs while the node is still on top of the stack, so Parent finds its real parent for mtd and
  // mtr. Returning false makes endElement refuse the element.
  const double em = MMLNodeEm(layout->ctx, n);
  const int32_t count = n->childCount;
  switch (n->type) {
    case MML_MATH:
      if (count == 0) return false;
      mrowSize(layout, n);
      return true;
    case MML_MROW:
    case MML_MPHANTOM:
    case MML_MERROR:
      mrowSize(layout, n);
      return true;
    case MML_MFENCED: {
      mrowSize(layout, n);
      const double h = n->box.ascent - n->box.descent + n->padHeight + n->padDepth;
      // Room for one fence: its width by the same rule as in mrowSize, plus 0.4 em of space. With
      // em 10 and h 20 that is 7. Only an opening fence moves the children; a closing one just
      // widens the box.
      const double s = 0.4 * em + (h == 0 ? 0.3 * em : 0.15 * h);
      if (n->open) {
        for (MMLNode* c = Child(layout, n, 0); c; c = Next(layout, c)) c->box.x += s;
        n->box.width += s;
      }
      if (n->close) n->box.width += s;
      return true;
    }
    case MML_MFRAC:
      // The count is tested first because the layout functions use their children without null
      // checks.
      return count == 2 && LayoutFraction(layout, n, em);
    case MML_MSUB:
    case MML_MSUP:
      return count == 2 && LayoutScripts(layout, n);
    case MML_MSUBSUP:
      return count == 3 && LayoutScripts(layout, n);
    case MML_MOVER:
    case MML_MUNDER:
      return count == 2 && LayoutUnderOver(layout, n, em);
    case MML_MUNDEROVER:
      return count == 3 && LayoutUnderOver(layout, n, em);
    case MML_MROOT:
      return count == 2 && LayoutRoot(layout, n, em);
    case MML_MSQRT: {
      if (count == 0) return false;
      mrowSize(layout, n);
      // Half the content height is left free for the radical. It is taken before the ascent grows
      // by the 0.2 em above the content.
      const double h = (n->box.ascent - n->box.descent) / 2;
      for (MMLNode* c = Child(layout, n, 0); c; c = Next(layout, c)) c->box.x += h;
      n->box.ascent += 0.2 * em;
      n->box.width += h;
      return true;
    }
    case MML_MPADDED:
      mrowSize(layout, n);
      // Replaces sizes that mrowSize has just computed, so it must follow that call. Signed
      // changes are added later, in endElement.
      if (n->padAbsolute[0] != 0) n->box.width = n->padAbsolute[0];
      if (n->padAbsolute[1] != 0) n->box.ascent = n->padAbsolute[1];
      if (n->padAbsolute[2] != 0) n->box.descent = -n->padAbsolute[2];
      return true;
    case MML_MTABLE:
      LayoutTable(layout, n, em);
      return true;
    case MML_MTD: {
      const MMLNode* p = Parent(layout);
      if (!p || p->type != MML_MTR) return false;
      mrowSize(layout, n);
      return true;
    }
    case MML_MTR: {
      const MMLNode* p = Parent(layout);
      return p && p->type == MML_MTABLE;
    }
    default:
      return true;
  }
}

// -------------------------------------------------------------------------------------------------------------
// Parser events

bool startElement(const uint16_t* name, int32_t nameLength, const uint16_t* attrs, uint8_t, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  MMLContext* ctx = layout->ctx;
  const int32_t t = MMLElementType(name, nameLength);
  // Besides making room for the push, this keeps the slot at stackDepth inside the array, which
  // the sibling link below reads.
  if (layout->stackDepth == layout->stackCapacity &&
      !Grow(ctx, reinterpret_cast<void**>(&layout->stack), &layout->stackCapacity, sizeof(int32_t))) {
    return false;
  }
  if (layout->nodeCount == layout->nodeCapacity &&
      !Grow(ctx, reinterpret_cast<void**>(&layout->nodes), &layout->nodeCapacity, sizeof(MMLNode))) {
    return false;
  }
  const int32_t index = layout->nodeCount++;
  MMLNode* n = &layout->nodes[index];
  // Memory from allocCB or Grow is not cleared, and the layout rules count on zero boxes, spaces
  // and flags.
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  n->type = t;
  // 0 is a valid index, so -1 marks the absence of a node.
  n->firstChild = n->nextSibling = -1;
  if (layout->stackDepth > 0) {
    MMLNode* p = Top(layout);
    if (p->firstChild < 0) {
      p->firstChild = index;
    } else {
      // The slot above the top still names the parent's last child: only the parent's children are pushed
      // there while the parent is open, and popping leaves the slot as it was.
      layout->nodes[layout->stack[layout->stackDepth]].nextSibling = index;
    }
    // childCount already includes this node from here on, so the test for more than 1 below picks
    // children after the first: the base keeps the parent's level and the scripts go one deeper.
    n->siblingIndex = p->childCount++;
    n->scriptLevel = p->scriptLevel;
    std::memcpy(n->colour, p->colour, 3);
    // Only these two flags pass down; shape flags such as MML_VFENCE belong to the single
    // operator.
    n->flags = p->flags & (MML_PHANTOM | MML_COLOUR_SET);
    switch (p->type) {
      case MML_MOVER:
      case MML_MROOT:
      case MML_MSUB:
      case MML_MSUBSUP:
      case MML_MSUP:
      case MML_MUNDER:
      case MML_MUNDEROVER:
        if (p->childCount > 1) ++n->scriptLevel;
        break;
      default:
        break;
    }
  } else {
    n->padHeight = n->padDepth = ctx->rootMargin;
  }
  // These defaults come before ReadAttributes so that mathcolor can replace the red and open or
  // close the parentheses.
  if (t == MML_MERROR) {
    n->colour[0] = 255;
    n->colour[1] = n->colour[2] = 0;
    n->flags |= MML_COLOUR_SET;
  } else if (t == MML_MFENCED) {
    n->open = '(';
    n->close = ')';
  } else if (t == MML_MPHANTOM) {
    n->flags |= MML_PHANTOM;
  }
  ReadAttributes(ctx, n, attrs);
  // Pushed last. This also overwrites the slot that named the previous sibling, which has been
  // linked by now.
  layout->stack[layout->stackDepth++] = index;
  return true;
}

bool endElement(const uint16_t* name, int32_t nameLength, uint8_t, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  if (layout->stackDepth == 0) return false;
  MMLNode* n = Top(layout);
  if (MMLElementType(name, nameLength) != n->type || !LayoutNode(layout, n)) return false;
  // Spaces and padding become part of the box after layout, so parents need not know about them. A
  // glyph 8 wide with spaces of 5 on both sides ends at x 5 with width 18. mrowSize undoes this
  // for relations at the ends of a row.
  if (n->lspace > 0) n->box.x += n->lspace;
  n->box.descent -= n->padDepth;
  n->box.ascent += n->padHeight;
  n->box.width += n->lspace + n->rspace;
  // Popped only after LayoutNode, which needs the parent below this entry.
  --layout->stackDepth;
  return true;
}

// The space an operator adds around itself, by its class, in ems of its level.
void AddOperatorSpacing(MMLContext* ctx, MMLNode* n) {
  const double em = MMLNodeEm(ctx, n);
  const bool level0 = n->scriptLevel == 0;
  // Used by the classes without a case of their own, and partly by signs, which drop only the left
  // space. At level 0 with em 10, a relation gets 5 on both sides and a comma 0 and 2.
  double left = 0.1, right = 0.1;
  switch (n->opClass) {
    case MML_OP_COMMA:
      left = 0;
      right = level0 ? 0.2 : 0.1;
      break;
    case MML_OP_RELATION:
      left = right = level0 ? 0.5 : 0.2;
      break;
    case MML_OP_SIGN:
      left = 0;
      break;
    case MML_OP_BINARY:
      left = right = level0 ? 0.3 : 0.1;
      break;
    case MML_OP_INVISIBLE_COMMA:
    case MML_OP_INVISIBLE_TIMES:
      left = right = 0.025;
      break;
    case MML_OP_APPLY:
      left = right = 0;
      break;
    default:
      break;
  }
  n->lspace += left * em;
  n->rspace += right * em;
}

bool characters(const uint16_t* text, int32_t nUnits, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  MMLContext* ctx = layout->ctx;
  MMLTrimRun(&text, &nUnits, false);
  // White space between elements trims to nothing and is accepted anywhere; other text outside an
  // element is refused.
  if (layout->stackDepth == 0 || nUnits == 0) return nUnits == 0;
  MMLNode* n = Top(layout);
  if (n->type != MML_MI && n->type != MML_MN && n->type != MML_MTEXT && n->type != MML_MO) return false;
  uint16_t c = 0;
  MMLRun run;
  // The layout's failure code is set by then, and MMLParse1 returns it in place of the parser's
  // own code.
  if (!MMLMakeTokenRun(layout, n, text, nUnits, &c, &run)) return false;
  if (n->type != MML_MO) {
    uint8_t italic, bold;
    MMLTextStyle(n, nUnits, &italic, &bold);
    Measure(ctx, run, n, italic, bold);
  } else if (nUnits > 1) {
    AddOperatorSpacing(ctx, n);
    Measure(ctx, run, n, 0, 0);
  } else {
    n->opClass = MMLOperatorClass(c, n->siblingIndex == 0);
    AddOperatorSpacing(ctx, n);
    if (n->opClass == MML_OP_PRIME) {
      // A prime as a superscript is set at the size of its base (its spaces keep the script's em).
      const MMLNode* p = Parent(layout);
      if (p && ((p->type == MML_MSUBSUP && n->siblingIndex == 2) || (p->type == MML_MSUP && n->siblingIndex == 1))) {
        // startElement raised the level of this child by one, so the decrement restores that of
        // the base and cannot go below 0.
        --n->scriptLevel;
      }
    }
    // Read after the prime's level change, so that the shape is sized with the em it is drawn at.
    const double em = MMLNodeEm(ctx, n);
    double k = 0;
    const uint32_t kind = MMLShapeKind(c, n->stretchy, &k);
    if (n->opClass == MML_OP_INVISIBLE_COMMA || n->opClass == MML_OP_INVISIBLE_TIMES ||
        n->opClass == MML_OP_APPLY) {
      // A zero-length run leaves only the spacing added above. It does not take over the UTF-8
      // copy, which run still owns and releases at the end.
      const MMLRun empty{run.text, 0, nullptr};
      Measure(ctx, empty, n, 0, 0);
    } else if (kind == MML_LARGE_OP) {
      n->flags |= MML_LARGE_OP;
      const MMLLargeOpProxy proxy = MMLLargeOperatorProxy(c);
      MeasureGlyph(ctx, proxy.glyph, n);
      // Taken from the glyph's ascent before that is overwritten. The box becomes symmetric about
      // the baseline: h 7 with em 10 gives 8/-8, and the padding added by endElement makes it
      // 9/-9.
      const double h = proxy.heightFactor * n->box.ascent;
      n->box.width *= proxy.widthFactor;
      n->padHeight += 0.1 * em;
      n->padDepth += 0.1 * em;
      n->box.ascent = h + 0.1 * em;
      n->box.descent = -(h + 0.1 * em);
      // Uses the width already scaled by widthFactor.
      n->skew += n->box.width * proxy.skewFactor;
    } else if (kind == MML_VFENCE) {
      n->flags |= MML_VFENCE;
      MeasureGlyph(ctx, 'M', n);
      const double h = n->box.ascent - n->box.descent;
      // A provisional size from the letter's height; mrowSize replaces it when the enclosing row
      // stretches the fence.
      n->box.width = h == 0 ? 0.3 * em : 0.15 * h;
    } else if (kind == MML_HACCENT) {
      n->flags |= MML_HACCENT;
      MeasureGlyph(ctx, 'x', n);
      // Only the width comes from the measured glyph. LayoutUnderOver may widen it later, while
      // the height stays at k ems either side of the baseline.
      n->box.descent = -k * em;
      n->box.ascent = k * em;
    } else {
      Measure(ctx, run, n, 0, 0);
    }
  }
  MMLFreeRun(layout, &run);
  return true;
}

// A document that ends with elements still open leaves boxes that were never laid out.
bool endDocument(void* client) { return static_cast<MMLLayout*>(client)->stackDepth == 0; }

}  // namespace

int32_t MMLParse1(MMLContext* ctx, const void* text, int32_t length, MMLBox** root) {
  // Cleared first, so a caller sees null after any failure.
  if (root) *root = nullptr;
  MMLRelease(ctx);
  if (!ctx->allocCB) return 30;
  auto* layout = static_cast<MMLLayout*>(ctx->allocCB(sizeof(MMLLayout), ctx->memClient));
  if (!layout) return 30;
  // Zeroed and attached to the context before the next allocations, so after an early return the
  // context still refers to it, with null for arrays not yet made.
  std::memset(static_cast<void*>(layout), 0, sizeof *layout);
  layout->ctx = ctx;
  ctx->layout = layout;
  layout->stack = static_cast<int32_t*>(ctx->allocCB(kGrowth * int64_t(sizeof(int32_t)), ctx->memClient));
  if (!layout->stack) return 30;
  layout->stackCapacity = kGrowth;
  layout->nodes = static_cast<MMLNode*>(ctx->allocCB(kGrowth * int64_t(sizeof(MMLNode)), ctx->memClient));
  if (!layout->nodes) return 30;
  layout->nodeCapacity = kGrowth;

  ctx->readText = text;
  ctx->readLength = length;
  ctx->readPosition = 0;
  auto* buffer = static_cast<uint16_t*>(ctx->allocCB(kParserBufferUnits * 2, ctx->memClient));
  // A failed buffer allocation is not fatal here; the parser is given a size of 0 instead.
  XMLSAXSetBuffer(&ctx->sax, buffer, buffer ? kParserBufferUnits : 0);
  XMLSAXSetParserClient(&ctx->sax, layout);

  // Both widths are needed before parsing starts, because the callbacks size spaces and gaps in
  // ems as elements arrive.
  MMLBox em{};
  MMLMeasureGlyph(ctx, 'M', 0, &em);
  ctx->emWidth = em.width;
  MMLMeasureGlyph(ctx, 'M', 1, &em);
  ctx->emWidthScript = em.width;

  XMLSAXSetStartElementCB(&ctx->sax, startElement);
  XMLSAXSetEndElementCB(&ctx->sax, endElement);
  XMLSAXSetCharacatersCB(&ctx->sax, characters);
  XMLSAXSetEndDocumentCB(&ctx->sax, endDocument);

  if (ctx->plainMode) {
    // Borrows the first of the preallocated nodes to hold the box; no tree is built and nodeCount
    // stays 0.
    MMLNode* n = &layout->nodes[0];
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    if (!root) return 0;
    const MMLRun run{text, length, nullptr};
    MMLMeasureRun(ctx, run, 0, 0, 0, &n->box);
    n->box.ascent += ctx->rootMargin * ctx->emWidth;
    n->box.descent -= ctx->rootMargin * ctx->emWidth;
    *root = &n->box;
    return 0;
  }
  XMLSAXResetParser(&ctx->sax);
  const int32_t code = XMLSAXParse(&ctx->sax, nullptr);
  // A refusing callback only makes the parser stop with its own code, so a more precise reason
  // stored in the layout takes precedence.
  if (code) return layout->failure ? layout->failure : code;
  if (layout->nodeCount == 0) return 25;
  // The first element started is the root, so it is node 0. The caller gets a pointer into the
  // node array, not a copy.
  if (root) *root = &layout->nodes[0].box;
  return 0;
}
