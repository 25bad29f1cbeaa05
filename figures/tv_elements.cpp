/*
 * Walks a display list, a flat array of doubles in which each element is a header followed by a
 * payload of n doubles. A walk set up by TVStartWalk is advanced by TVNextElement, which hands out
 * only elements of known kind whose payload passes TVElementPayloadValid. That check runs the same
 * TVRead functions that decode a payload into a view, so validity and decoding follow one layout.
 * Views point into the list and copy nothing, so they hold only while the list stays in place.
 * Bounds are kept by a local Reader whose failure sticks, which lets a reader make all its
 * requests and test ok at the end.
 */
#include "figures/tv_elements.h"

#include <climits>
#include <cmath>
#include <cstring>

// Converting a NaN or an oversized double to an integer is undefined in C++, so both give
// INT64_MIN; the negated comparison is what catches NaN. Fractions are cut toward zero: 2.9 gives
// 2 and -0.5 gives 0.
int64_t TVListInt(double d) {
  if (!(std::fabs(d) < 4.0e18)) return INT64_MIN;
  return int64_t(d);
}

// Numbers in the gaps, such as 3, 7, 23 or 57, are unknown, and a walk steps over them by their
// length.
bool TVIsKnownKind(int64_t kind) {
  switch (kind) {
    case 1: case 2: case 4: case 5: case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 25: case 26:
    case 47: case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 59:
      return true;
    default:
      return kind >= 60 && kind <= 82;
  }
}

namespace {

// Reads a payload front to back; the first request that leaves the payload fails every later one.
struct Reader {
  const double* p;
  int64_t n;
  // While ok holds, at stays within 0 .. n.
  int64_t at = 0;
  bool ok = true;

  Reader(const TVElementRef& ref) : p(ref.p), n(ref.n) {}
  // Skips to a fixed index (the fixed leading doubles of a kind).
  bool Seek(int64_t index) {
    // An index equal to n is accepted and leaves nothing to read. After a failure the position no
    // longer moves.
    if (index > n) ok = false;
    if (ok) at = index;
    return ok;
  }
  // k doubles, or null when they are not all there.
  const double* Take(int64_t k) {
    // Comparing k with the room left, instead of at + k with n, cannot overflow for a huge k. Zero
    // doubles succeed even at the very end, so null is kept for failure and does not mean an empty
    // array.
    if (!ok || k < 0 || k > n - at) {
      ok = false;
      return nullptr;
    }
    const double* q = p + at;
    at += k;
    return q;
  }
  // A failed read yields 0, which looks like a real value; callers must test ok.
  double Real() {
    const double* q = Take(1);
    return q ? *q : 0;
  }
  // A count in 0 .. limit.
  int64_t Count(int64_t limit) {
    const double* q = Take(1);
    if (!q) return 0;
    int64_t v = TVListInt(*q);
    // A NaN or oversized count arrives as INT64_MIN and falls out with the negatives. The limit
    // also keeps later products such as 3 * m small.
    if (v < 0 || v > limit) {
      ok = false;
      return 0;
    }
    return v;
  }
  int64_t Int() {
    const double* q = Take(1);
    if (!q) return 0;
    int64_t v = TVListInt(*q);
    // Any sign passes here; only a double without an integer value fails the reader.
    if (v == INT64_MIN) ok = false;
    return v;
  }
  // Zero after a failure, so limits computed from it shrink to nothing.
  int64_t Left() const { return ok ? n - at : 0; }
  // A byte count then its text.
  const char* Text(int64_t* nBytes) {
    *nBytes = Count(Left() * 8);
    // The limit above still includes the count's own double, so it is only a rough bound; this
    // Take makes the exact check. If it fails, *nBytes may be nonzero while the text is null.
    const double* q = Take(TVTextDoubles(*nBytes));
    return q ? TVTextBytes(q) : nullptr;
  }
};

// Doubles a payload must hold at least for the kinds that have only fixed fields.
int64_t FixedDoubles(int64_t kind) {
  // These are minimums: a longer payload still passes. Kinds that reach the default pass at any
  // length.
  switch (kind) {
    case TV_EL_LINE: return TV_SHORT_STYLE_DOUBLES + 3;
    case TV_EL_LINE3: return TV_SHORT_STYLE_DOUBLES + 8;
    case TV_EL_MATERIAL: return 5;
    case TV_EL_ZGRID: case TV_EL_SGRID: case TV_EL_HGRID: case TV_EL_NGRID: return TV_SHORT_STYLE_DOUBLES;
    case TV_EL_ZGRID_FREQ: case TV_EL_ZGRID_DAMP: case TV_EL_SGRID_FREQ: case TV_EL_SGRID_DAMP:
    case TV_EL_NGRID_MAG:
      return TV_SHORT_STYLE_DOUBLES + 1;
    case TV_EL_ALT_SCALE: case TV_EL_VERT_CONTROLS: case TV_EL_SUBPLOT_START: return 1;
    case TV_EL_STYLE_TABLE: return TV_STYLE_TABLE_DOUBLES;
    default: return 0;  // TV_EL_LIGHTS, TV_EL_RESTORE_FONT
  }
}

}  // namespace

void TVStartWalk(TVElementWalk* walk, const double* list, int64_t length, int64_t start) {
  walk->list = list;
  walk->length = length;
  walk->next = start;
  // Lets the walk begin on a subplot start; the next subplot start then ends it.
  walk->started = false;
}

bool TVElementAt(const double* list, int64_t length, int64_t index, TVElementRef* out) {
  // In a list shorter than a header the right side is negative, so no index passes.
  if (index < 0 || index > length - TV_EL_HEADER_DOUBLES) return false;
  const double* h = list + index;
  int64_t n = TVListInt(h[TV_EL_N_AT]);
  // Subtracting from length keeps a huge n from overflowing the test. *out is written only after
  // this, so a refused element leaves it untouched.
  if (n < 0 || n > length - index - TV_EL_HEADER_DOUBLES) return false;
  out->index = index;
  out->kind = TVListInt(h[TV_EL_KIND_AT]);
  out->id = TVListInt(h[TV_EL_ID_AT]);
  out->nb = TVListInt(h[TV_EL_NB_AT]);
  out->n = n;
  out->p = h + TV_EL_HEADER_DOUBLES;
  return true;
}

bool TVNextElement(TVElementWalk* walk, TVElementRef* out) {
  for (;;) {
    TVElementRef ref;
    if (!TVElementAt(walk->list, walk->length, walk->next, &ref)) {
      // Without a believable header there is no length to step over, so the walk ends, and later
      // calls fail as well.
      walk->next = walk->length;
      return false;
    }
    // next is left on this subplot start, so repeated calls keep returning false and a new walk
    // can start from there.
    if (ref.kind == TV_EL_SUBPLOT_START && walk->started) return false;
    walk->started = true;
    // Advancing before the payload check is what skips unknown or damaged elements. Each round
    // moves by at least a header, so the loop ends.
    walk->next = ref.index + TV_EL_HEADER_DOUBLES + ref.n;
    if (TVIsKnownKind(ref.kind) && TVElementPayloadValid(ref)) {
      *out = ref;
      return true;
    }
  }
}

// No bounds are checked; the caller must already have room for the header at index.
void TVPutElementHeader(double* list, int64_t index, int64_t kind, int64_t id, int64_t nb, int64_t n) {
  list[index + TV_EL_KIND_AT] = double(kind);
  list[index + TV_EL_ID_AT] = double(id);
  list[index + TV_EL_NB_AT] = double(nb);
  list[index + TV_EL_N_AT] = double(n);
}

void TVPackText(double* to, const char* bytes, int64_t nBytes) {
  int64_t nDoubles = TVTextDoubles(nBytes);
  // With no doubles to fill, the memset below would write before the buffer.
  if (nDoubles == 0) return;
  // Clears the last double first so that the bytes after the text are zero; done after the copy it
  // would wipe the end of the text. With 10 bytes, the second double holds 2 of text and 6 zeros.
  std::memset(reinterpret_cast<char*>(to) + (nDoubles - 1) * 8, 0, 8);
  std::memcpy(to, bytes, size_t(nBytes));
}

uint32_t TVColorFromDouble(double d) {
  // NaN, negatives and values beyond 32 bits give 0, since converting them would be undefined.
  if (!(d >= 0 && d <= 4294967295.0)) return 0;
  return uint32_t(d);
}

// The slot holds the integer's raw bits, not its value as a double, so it must be read back with
// TVGetVertexNumber and not through TVListInt.
void TVPutVertexNumber(double* slot, int64_t vertex) { std::memcpy(slot, &vertex, 8); }
int64_t TVGetVertexNumber(const double* slot) {
  int64_t v;
  std::memcpy(&v, slot, 8);
  return v;
}

bool TVReadCurve(const TVElementRef& ref, TVCurveView* view) {
  Reader r(ref);
  r.Seek(TV_LONG_STYLE_DOUBLES);
  // The count may pass this loose limit and still be too large; the Takes below settle it. After
  // the style, m = 3 needs 7 doubles, or 10 with the extra array.
  int64_t m = view->m = r.Count(r.Left());
  view->x = r.Take(m);
  view->y = r.Take(m);
  view->extra = ref.kind == TV_EL_POLYLINE_PARAM || ref.kind == TV_EL_POLYLINE3 ? r.Take(m) : nullptr;
  return r.ok;
}

bool TVReadCircles(const TVElementRef& ref, TVCirclesView* view) {
  Reader r(ref);
  r.Seek(TV_SHORT_STYLE_DOUBLES);
  int64_t m = view->m = r.Count(r.Left());
  view->x = r.Take(m);
  view->y = r.Take(m);
  view->r = r.Take(m);
  return r.ok;
}

bool TVReadBars(const TVElementRef& ref, TVBarsView* view) {
  Reader r(ref);
  r.Seek(TV_SHORT_STYLE_DOUBLES);
  view->flags = r.Int();
  view->width = r.Real();
  int64_t m = view->m = r.Count(r.Left());
  view->positions = r.Take(m);
  view->values = r.Take(m);
  // Flag 2 says that a third array follows; without it bases is null and the payload ends sooner.
  view->bases = (view->flags & 2) ? r.Take(m) : nullptr;
  return r.ok;
}

// Start with *offset at 0, which is raised past the style, and pass it back unchanged for each
// next polygon. False means either the negative end count or a damaged list, and *offset then
// stays at the count that stopped it. A polygon of zero points is still returned.
bool TVNextPolygon(const TVElementRef& ref, int64_t* offset, int64_t* k, const double** x, const double** y) {
  Reader r(ref);
  if (!r.Seek(*offset < TV_SHORT_STYLE_DOUBLES ? TV_SHORT_STYLE_DOUBLES : *offset)) return false;
  int64_t count = r.Int();
  if (!r.ok || count < 0) return false;
  if (count > r.Left()) return false;
  *x = r.Take(count);
  *y = r.Take(count);
  if (!r.ok) return false;
  *k = count;
  *offset = r.at;
  return true;
}

namespace {

// The polygon list must end with a negative count inside the payload.
bool PolygonListValid(const TVElementRef& ref) {
  int64_t offset = 0, k;
  const double *x, *y;
  while (TVNextPolygon(ref, &offset, &k, &x, &y)) {}
  // The loop stops alike at the end mark and at damage, so the count at the stopping offset is
  // read again: only a negative one is a proper end.
  Reader r(ref);
  r.Seek(offset < TV_SHORT_STYLE_DOUBLES ? TV_SHORT_STYLE_DOUBLES : offset);
  int64_t end = r.Int();
  return r.ok && end < 0;
}

// rows x columns x factor within limit, without overflow.
bool ProductWithin(int64_t rows, int64_t columns, int64_t factor, int64_t limit, int64_t* product) {
  if (rows == 0 || columns == 0) {
    *product = 0;
    return true;
  }
  // Dividing the limit avoids an overflowing product. With limit 800, 10 rows and factor 3 the
  // bound is 26: 26 columns make 780 and pass, 27 would make 810. Zero rows were handled above, so
  // the division is defined.
  if (columns > limit / rows / factor) return false;
  *product = rows * columns * factor;
  return true;
}

}  // namespace

bool TVReadImage(const TVElementRef& ref, TVImageView* view) {
  Reader r(ref);
  view->flags = r.Int();
  view->planes = (view->flags & 1) ? 3 : 1;
  view->bytesPerSample = ref.kind == TV_EL_IMAGE16 ? 2 : 1;
  // The payload's size in bytes bounds rows and columns singly, then their product with planes and
  // sample size.
  int64_t byteLimit = ref.n * 8;
  view->rows = r.Count(byteLimit);
  view->columns = r.Count(byteLimit);
  view->x = r.Real();
  view->y = r.Real();
  view->width = r.Real();
  view->height = r.Real();
  int64_t nBytes;
  if (!r.ok || !ProductWithin(view->rows, view->columns, view->planes * view->bytesPerSample, byteLimit, &nBytes))
    return false;
  const double* q = r.Take(TVTextDoubles(nBytes));
  view->samples = q ? reinterpret_cast<const unsigned char*>(q) : nullptr;
  return r.ok;
}

bool TVReadCells(const TVElementRef& ref, TVCellsView* view) {
  Reader r(ref);
  r.Seek(TV_SHORT_STYLE_DOUBLES);
  view->flags = r.Int();
  view->rows = r.Count(ref.n);
  view->columns = r.Count(ref.n);
  int64_t cells;
  if (!r.ok || !ProductWithin(view->rows, view->columns, 1, ref.n, &cells)) return false;
  // The per-cell flag wins over the per-column one, and with neither no x array is stored. For 2
  // rows, 3 columns and flags 5, the payload holds 3 x, 2 y and 6 values.
  view->xCount = (view->flags & 2) ? cells : (view->flags & 1) ? view->columns : 0;
  view->x = view->xCount ? r.Take(view->xCount) : nullptr;
  view->yCount = (view->flags & 8) ? cells : (view->flags & 4) ? view->rows : 0;
  view->y = view->yCount ? r.Take(view->yCount) : nullptr;
  view->values = r.Take(cells);
  return r.ok;
}

bool TVReadColormap(const TVElementRef& ref, TVColormapView* view) {
  Reader r(ref);
  int64_t c = view->count = r.Count(ref.n);
  view->red = r.Take(c);
  view->green = r.Take(c);
  view->blue = r.Take(c);
  return r.ok;
}

bool TVReadRegion(const TVElementRef& ref, TVRegionView* view) {
  Reader r(ref);
  int64_t m = view->m = r.Count(ref.n);
  view->x = r.Take(m);
  view->y = r.Take(m);
  return r.ok;
}

bool TVReadPolygons3(const TVElementRef& ref, TVPolygons3View* view) {
  Reader r(ref);
  r.Seek(TV_LONG_STYLE_DOUBLES);
  int64_t flags = view->flags = r.Int();
  int64_t k = view->k = r.Count(ref.n);
  int64_t m = view->m = r.Count(ref.n);
  view->x = r.Take(m);
  view->y = r.Take(m);
  view->z = r.Take(m);
  int64_t colors;
  // The flags are tested in this order, and even the no-color case stores two doubles. With none
  // of the three set the length of the color block is unknown, so the element is refused.
  if (flags & TV_POLY3_NO_COLOR) {
    colors = 2;
  } else if (flags & TV_POLY3_COLOR_VALUES) {
    colors = (flags & TV_POLY3_ONE_COLOR) ? 1 : m;
  } else if (flags & TV_POLY3_COLOR_RGB) {
    colors = (flags & TV_POLY3_ONE_COLOR) ? 3 : 3 * m;
  } else {
    return false;
  }
  view->colorCount = colors;
  view->colors = r.Take(colors);
  int64_t polygons = view->polygons = r.Count(ref.n);
  // Zero k is ruled out before the division, which in turn bounds polygons * k for the Take and
  // the loop below.
  if (!r.ok || (k == 0 && polygons > 0) || (k > 0 && polygons > r.Left() / k)) return false;
  view->vertices = r.Take(polygons * k);
  if (!r.ok) return false;
  for (int64_t i = 0; i < polygons * k; ++i) {
    int64_t v = TVGetVertexNumber(view->vertices + i);
    // Vertex numbers count from 0, so after this check they can index x, y and z directly.
    if (v < 0 || v >= m) return false;
  }
  return true;
}

bool TVReadTransfer(const TVElementRef& ref, TVTransferView* view) {
  Reader r(ref);
  bool sampled = ref.kind == TV_EL_DTF_MAG || ref.kind == TV_EL_DTF_PHASE;
  // Only these two kinds store a period, and it comes before the degrees; reading it for the
  // others would shift every later field.
  view->period = sampled ? r.Real() : 0;
  view->numDegree = r.Count(ref.n);
  view->denDegree = r.Count(ref.n);
  // A polynomial of degree d has d + 1 coefficients, so even degree 0 takes one double.
  view->num = r.Take(view->numDegree + 1);
  view->den = r.Take(view->denDegree + 1);
  return r.ok;
}

bool TVReadERLocus(const TVElementRef& ref, TVERLocusView* view) {
  Reader r(ref);
  int64_t k = view->k = r.Count(ref.n);
  view->coefficients = r.Take(k + 1);
  view->matrix = r.Take(k * k);  // k is at most n, which the list bounds
  int64_t j = view->j = r.Count(ref.n);
  view->values = r.Take(j);
  // Three color bytes per value, packed without gaps: 5 values give 15 bytes in 2 doubles.
  const double* bytes = r.Take(TVTextDoubles(3 * j));
  view->colorBytes = bytes ? reinterpret_cast<const unsigned char*>(bytes) : nullptr;
  return r.ok;
}

bool TVReadElementText(const TVElementRef& ref, const char** bytes, int64_t* nBytes) {
  Reader r(ref);
  switch (ref.kind) {
    case TV_EL_PANEL_TEXT: break;
    // The fixed doubles before the text are skipped unread; only their presence is assured.
    case TV_EL_TEXT: case TV_EL_TEXT3: r.Seek(4); break;
    case TV_EL_MATH: case TV_EL_MATH3: r.Seek(7); break;
    case TV_EL_TICK_FORMAT: r.Seek(1); break;
    default: return false;
  }
  *bytes = r.Text(nBytes);
  return r.ok;
}

bool TVReadLegend(const TVElementRef& ref, TVLegendView* view) {
  Reader r(ref);
  // Each entry needs a whole style record, so this limit also keeps the product in the Take below
  // from overflowing.
  int64_t e = view->entries = r.Count(ref.n / TV_LONG_STYLE_DOUBLES);
  view->labelBytes = r.Count(ref.n * 8);
  view->box = r.Take(4);
  view->firstStyleAt = ref.index + 6;
  r.Take(e * TV_LONG_STYLE_DOUBLES);
  const double* q = r.Take(TVTextDoubles(view->labelBytes));
  view->labels = q ? TVTextBytes(q) : nullptr;
  return r.ok;
}

bool TVReadTicks(const TVElementRef& ref, TVTicksView* view) {
  Reader r(ref);
  view->axis = r.Int();
  view->ticks = r.Count(ref.n);
  view->values = r.Take(view->ticks);
  view->minorTicks = r.Count(ref.n);
  view->minorValues = r.Take(view->minorTicks);
  view->labels = r.Text(&view->labelBytes);
  return r.ok;
}

bool TVReadSlider(const TVElementRef& ref, TVSliderView* view) {
  Reader r(ref);
  view->minimum = r.Real();
  view->maximum = r.Real();
  view->placement = r.Int();
  // Skips doubles 3 to 6, which the view does not carry.
  r.Seek(7);
  view->thumbs = r.Count(ref.n);
  view->values = r.Take(view->thumbs);
  view->colors = r.Take(view->thumbs);
  view->label = r.Text(&view->labelBytes);
  return r.ok;
}

bool TVReadButtons(const TVElementRef& ref, TVButtonsView* view) {
  Reader r(ref);
  view->value = r.Int();
  view->pressed = r.Int();
  // Skips doubles 2 to 4; the color count stands at index 5.
  r.Seek(5);
  view->colorCount = r.Count(ref.n);
  view->colors = r.Take(view->colorCount);
  view->labels = r.Text(&view->labelBytes);
  return r.ok;
}

bool TVReadPopup(const TVElementRef& ref, TVPopupView* view) {
  Reader r(ref);
  view->selected = r.Int();
  view->highlighted = r.Int();
  view->itemCount = r.Count(ref.n * 8);
  view->titleBytes = r.Count(ref.n * 8);
  view->itemBytes = r.Count(ref.n * 8);
  r.Seek(13);
  view->color = r.Real();
  // Title and items are one packed text with no separator, so the items begin titleBytes into it.
  const double* q = r.Take(TVTextDoubles(view->titleBytes + view->itemBytes));
  view->title = q ? TVTextBytes(q) : nullptr;
  view->items = q ? view->title + view->titleBytes : nullptr;
  return r.ok;
}

// Items are numbered from 1 and each ends in a zero byte, so finding one means scanning all before
// it. In "ab", 0, "c", 0, item 2 starts at 3 and has 1 byte. The view must come from a successful
// TVReadPopup.
bool TVPopupItem(const TVPopupView& view, int64_t item, const char** text, int64_t* nBytes) {
  if (item < 1 || item > view.itemCount) return false;
  int64_t at = 0;
  for (int64_t i = 1;; ++i) {
    // Once at reaches itemBytes the search covers no bytes and finds nothing, so a count larger
    // than the stored items ends in false.
    const void* nul = std::memchr(view.items + at, 0, size_t(view.itemBytes - at));
    if (!nul) return false;
    int64_t end = static_cast<const char*>(nul) - view.items;
    if (i == item) {
      *text = view.items + at;
      *nBytes = end - at;
      return true;
    }
    at = end + 1;
  }
}

bool TVReadTextField(const TVElementRef& ref, TVTextFieldView* view) {
  Reader r(ref);
  r.Seek(4);
  view->placement = r.Int();
  view->value = r.Real();
  view->color = r.Real();
  view->base = r.Int();
  view->capacity = r.Count(ref.n * 8);
  int64_t nBytes;
  const char* text = r.Text(&nBytes);
  if (!r.ok) return false;
  // The text holds two zero-terminated strings, label then field. For "Hz", 0, "12", 0 there are 6
  // bytes: the label has 2, the field starts at 3, and the 3 bytes left hold its 2 and their
  // terminator.
  const void* labelEnd = std::memchr(text, 0, size_t(nBytes));
  if (!labelEnd) return false;
  view->label = text;
  view->labelBytes = static_cast<const char*>(labelEnd) - text;
  view->field = text + view->labelBytes + 1;
  int64_t left = nBytes - view->labelBytes - 1;
  const void* fieldEnd = std::memchr(view->field, 0, size_t(left));
  if (!fieldEnd) return false;
  view->fieldBytes = static_cast<const char*>(fieldEnd) - view->field;
  return true;
}

bool TVReadTabStops(const TVElementRef& ref, TVTabStopsView* view) {
  Reader r(ref);
  view->stops = r.Count(ref.n);
  view->positions = r.Take(view->stops);
  view->fields = r.Text(&view->fieldBytes);
  return r.ok;
}

bool TVReadSetFont(const TVElementRef& ref, TVSetFontView* view) {
  Reader r(ref);
  view->size = r.Real();
  view->style = r.Int();
  view->color = r.Real();
  // The name has no byte count: it takes the rest of the payload and ends at the first zero byte.
  // Requiring that byte keeps a reader of the name inside the element.
  int64_t left = r.Left();
  const double* q = r.Take(left);
  if (!r.ok || !std::memchr(q, 0, size_t(left) * 8)) return false;
  view->name = TVTextBytes(q);
  return true;
}

bool TVElementPayloadValid(const TVElementRef& ref) {
  switch (ref.kind) {
    case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3: {
      TVCurveView v;
      return TVReadCurve(ref, &v);
    }
    case TV_EL_CIRCLES: { TVCirclesView v; return TVReadCircles(ref, &v); }
    case TV_EL_BARS: { TVBarsView v; return TVReadBars(ref, &v); }
    case TV_EL_POLYGON_LIST: return PolygonListValid(ref);
    case TV_EL_IMAGE8: case TV_EL_IMAGE16: { TVImageView v; return TVReadImage(ref, &v); }
    case TV_EL_CELLS: { TVCellsView v; return TVReadCells(ref, &v); }
    case TV_EL_COLORMAP: { TVColormapView v; return TVReadColormap(ref, &v); }
    case TV_EL_REGION: { TVRegionView v; return TVReadRegion(ref, &v); }
    case TV_EL_POLYGONS3: { TVPolygons3View v; return TVReadPolygons3(ref, &v); }
    case TV_EL_SENSOR3:
      // The length is tested first so that p[0] exists; a first double equal to the character code
      // of 'p' raises the minimum from 5 to 8.
      return ref.n >= 5 && (ref.p[0] != 'p' || ref.n >= 8);
    case TV_EL_TF_MAG: case TV_EL_TF_PHASE: case TV_EL_DTF_MAG: case TV_EL_DTF_PHASE: case TV_EL_TF_RATIO: {
      TVTransferView v;
      return TVReadTransfer(ref, &v);
    }
    case TV_EL_ERLOCUS: { TVERLocusView v; return TVReadERLocus(ref, &v); }
    case TV_EL_PANEL_TEXT: case TV_EL_TEXT: case TV_EL_MATH: case TV_EL_TEXT3: case TV_EL_MATH3:
    case TV_EL_TICK_FORMAT: {
      const char* bytes;
      int64_t nBytes;
      return TVReadElementText(ref, &bytes, &nBytes);
    }
    case TV_EL_LEGEND: { TVLegendView v; return TVReadLegend(ref, &v); }
    case TV_EL_TICKS: { TVTicksView v; return TVReadTicks(ref, &v); }
    case TV_EL_SLIDER: case TV_EL_LOG_SLIDER: { TVSliderView v; return TVReadSlider(ref, &v); }
    case TV_EL_PUSH_BUTTONS: case TV_EL_CHECK_BOXES: case TV_EL_RADIO_BUTTONS: {
      TVButtonsView v;
      return TVReadButtons(ref, &v);
    }
    case TV_EL_POPUP_MENU: {
      TVPopupView v;
      if (!TVReadPopup(ref, &v)) return false;
      // Every item the count promises is there.
      const char* text;
      int64_t nBytes;
      // Finding the last item proves the earlier ones too, since the scan passes through them.
      return v.itemCount == 0 || TVPopupItem(v, v.itemCount, &text, &nBytes);
    }
    case TV_EL_NUMBER_FIELD: case TV_EL_TEXT_FIELD: { TVTextFieldView v; return TVReadTextField(ref, &v); }
    case TV_EL_TAB_STOPS: { TVTabStopsView v; return TVReadTabStops(ref, &v); }
    case TV_EL_SET_FONT: { TVSetFontView v; return TVReadSetFont(ref, &v); }
    default:
      // Reached by kinds without a reader of their own: for them the length is the whole check,
      // and the field values are not looked at.
      return TVIsKnownKind(ref.kind) && ref.n >= FixedDoubles(ref.kind);
  }
}
