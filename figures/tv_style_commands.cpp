/*
 * Reads or changes one named entry of a style table, either a table the caller holds or the one
 * stored in a subplot's display list. Both commands work on a copy: the arguments are decoded into
 * it, the requested entry is pushed from it, its numbers are checked, and only then is it written
 * back. A subplot that has no table in its last segment gets a new element, started from the
 * styles it would otherwise use.
 */
#include "figures/tv_style_commands.h"

#include <cstdio>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_options.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

// The table is copied bytewise into a list of doubles, so its size must be exactly the payload
// length given in the element header.
static_assert(sizeof(TVStyleTable) == TV_STYLE_TABLE_DOUBLES * 8);

namespace {

constexpr int64_t kEntries = TV_STYLE_COUNT + TV_FONT_COUNT + 1;

// The entry named by the first argument: 0 .. 9 styles, 10 .. 15 fonts, 16 the margins.
int FindEntry(ZIAContext* ctx, int64_t depth, const char* builtin, int64_t* entry) {
  char word[24];
  int64_t length = 0;
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  // A word that does not fit the buffer cannot match a key and is reported as an unknown option
  // too.
  if (ZIA_GetString(ctx, depth, word, sizeof word, &length) != 0) return ZIAUnknownOptionAt(ctx, depth, builtin);
  for (int64_t e = 0; e < kEntries; ++e) {
    const char* key = kTVStyleTableKeys[e];
    if (int64_t(std::strlen(key)) == length && std::memcmp(key, word, size_t(length)) == 0) {
      *entry = e;
      return 0;
    }
  }
  return ZIAUnknownOptionAt(ctx, depth, builtin);
}

int DecodeEntry(ZIAContext* ctx, int64_t entry, bool style, bool font, int64_t nOut, TVStyleTable* table,
                int64_t* n, int64_t* pushed);

// Decodes the arguments into the table and pushes the entry when asked; *n becomes the count of arguments left
// on the stack under what was pushed (*pushed).
int EditEntry(ZIAContext* ctx, int64_t nIn, int64_t nOut, TVStyleTable* table, const char* builtin, int64_t* n,
              int64_t* pushed) {
  *n = nIn;
  *pushed = 0;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t entry = 0;
  // The first argument is the deepest, so it sits at nIn - 1; it must be read before the named
  // arguments are gathered, as its kind selects the option table.
  if (int code = FindEntry(ctx, nIn - 1, builtin, &entry)) return code;
  const bool style = entry < TV_STYLE_COUNT;
  const bool font = !style && entry < TV_STYLE_COUNT + TV_FONT_COUNT;
  int code = style  ? TVCollectPlotSetFromNamedArgs(ctx, n)
             : font ? ZIACollectOptFromNamedArgs(ctx, n, -2, true, fontOptTable)
                    : ZIACollectOptFromNamedArgs(ctx, n, -2, true, marginOptTable);
  if (code) return code;
  code = DecodeEntry(ctx, entry, style, font, nOut, table, n, pushed);
  // The named arguments have been gathered, so the call cannot be run again on converted arguments: a wrong
  // type is final.
  return code == ZIA_ERR_WRONG_ARG_TYPE ? ZIA_ERR_WRONG_TYPE : code;
}

int DecodeEntry(ZIAContext* ctx, int64_t entry, bool style, bool font, int64_t nOut, TVStyleTable* table,
                int64_t* n, int64_t* pushed) {
  // Named arguments still present after the gathering matched no option of this kind of entry.
  if (ZIA_CountNamedArguments(ctx, *n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  // A style may come as a style argument followed by the structure gathered from named options, which then
  // applies over it.
  if (*n > (style ? 3 : 2)) return ZIA_ERR_TOO_MANY_INPUTS;
  if (style) {
    TVStyle_struct& record = table->styles[entry];
    // Goes from the argument next to the entry name up to the top. With *n = 3, depth 1 is decoded
    // over the stored style and depth 0 over that result, so the later argument wins. Decoding
    // swaps each argument in place, which keeps the depths valid.
    for (int64_t depth = *n - 2; depth >= 0; --depth) {
      TVStyle_struct* records = nullptr;
      int64_t count = 0;
      if (int c = TVDecodeStyleArg(ctx, depth, &record, &records, &count)) return c;
      // Only the first record counts; an argument that yields none leaves the style as it was.
      if (count >= 1) record = records[0];
    }
  } else if (font && *n == 2) {
    if (int c = TVDecodeFontStruct(ctx, 0, &table->fonts[entry - TV_STYLE_COUNT])) return c;
  } else if (*n == 2) {
    if (int c = TVDecodeMarginStruct(ctx, 0, &table->plotmargin)) return c;
  }
  // An explicit output always gets the entry. A statement shows it only when the name stood alone
  // (*n == 1), so setting a style displays nothing.
  if (nOut < 1 && !(nOut < 0 && *n == 1)) return 0;
  const int code = style  ? TVPushStyleStruct(ctx, &table->styles[entry])
                   : font ? TVPushFontStruct(ctx, &table->fonts[entry - TV_STYLE_COUNT])
                          : TVPushMarginStruct(ctx, &table->plotmargin);
  if (code) return code;
  *pushed = 1;
  return 0;
}

// The index of the last style-table element in the list's last segment, or -1.
int64_t LastStyleTable(const double* list, int64_t length) {
  int64_t found = -1;
  for (int64_t start = 0; start < length;) {
    TVElementWalk walk;
    TVStartWalk(&walk, list, length, start);
    TVElementRef ref;
    // Reset for each segment: a table in the first of two segments does not count when the second
    // has none, and the result is -1.
    found = -1;
    while (TVNextElement(&walk, &ref))
      if (ref.kind == TV_EL_STYLE_TABLE) found = ref.index;
    // Stops when the walk makes no progress, which would otherwise loop forever.
    if (walk.next <= start) break;
    start = walk.next;
  }
  return found;
}

// 104 with a message naming the field when a number of the edited table lies outside its range.
int CheckEdited(ZIAContext* ctx, const TVStyleTable& table) {
  const char *entry = nullptr, *field = nullptr;
  double low = 0, high = 0;
  if (TVStyleTableSound(table, &entry, &field, &low, &high)) return 0;
  char message[160];
  const int n = std::snprintf(message, sizeof message, "Argument out of range: %s of %s must lie between %g and %g",
                              field, entry, low, high);
  ZIA_SetErrorMessage(ctx, ZIA_ERR_OUT_OF_RANGE_ARG, message, n, false);
  return ZIA_ERR_OUT_OF_RANGE_ARG;
}

}  // namespace

int TVXF_EditStyleTable(ZIAContext* ctx, int64_t nIn, int64_t nOut, TVStyleTable* table, const char* builtin) {
  // Decoding may fail halfway through a record, so it runs on a copy and the caller's table
  // changes only after the range check has passed.
  TVStyleTable edited = *table;
  int64_t n = 0, pushed = 0;
  if (int code = EditEntry(ctx, nIn, nOut, &edited, builtin, &n, &pushed)) return code;
  if (int code = CheckEdited(ctx, edited)) return code;
  *table = edited;
  return TVFinishRow(ctx, n, nOut, pushed);
}

int TVXF_SubplotStyle(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* t) {
  const int64_t position = *t->position;
  int64_t at = LastStyleTable(t->list, position);
  TVStyleTable edited;
  if (at >= 0) {
    std::memcpy(&edited, t->list + at + TV_EL_HEADER_DOUBLES, sizeof edited);
  } else {
    edited = t->styles ? *t->styles : defStyles;
    // In an empty list the new element goes behind one header and one double, the place left for
    // what TVStartListIfEmpty writes; otherwise it goes at the end.
    at = position == 0 ? TV_EL_HEADER_DOUBLES + 1 : position;
    // Room is checked before any argument is decoded, and the end of the element must stay
    // strictly below the capacity.
    if (!(at + TV_EL_HEADER_DOUBLES + TV_STYLE_TABLE_DOUBLES < t->capacity)) return TV_ERR_PLOT_OVERFLOW;
  }
  int64_t n = 0, pushed = 0;
  if (int code = EditEntry(ctx, nIn, nOut, &edited, "subplotstyle", &n, &pushed)) return code;
  if (int code = CheckEdited(ctx, edited)) return code;
  // A table that was found lies below position, so this holds only for a new element. The list is
  // started and extended this late so that a failing command leaves it untouched.
  if (at >= position) {
    if (position == 0) TVStartListIfEmpty(t->list, t->capacity, t->position, t->scale);
    TVPutElementHeader(t->list, at, TV_EL_STYLE_TABLE, -1, -1, TV_STYLE_TABLE_DOUBLES);
    *t->position = at + TV_EL_HEADER_DOUBLES + TV_STYLE_TABLE_DOUBLES;
  }
  // Serves both cases: it overwrites the payload of the table found, or fills the element just
  // added.
  std::memcpy(t->list + at + TV_EL_HEADER_DOUBLES, &edited, sizeof edited);
  return TVFinishRow(ctx, n, nOut, pushed);
}
