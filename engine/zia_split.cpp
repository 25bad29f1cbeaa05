// Row "split": cuts a string at every occurrence of a separator.
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

namespace {

// Appends units [from, to) as a string to the list on top.
int AppendPiece(ZIAContext* ctx, const ZIAUnit* from, int64_t nUnits) {
  int code = ZIA_PushWString(ctx, nUnits, from);
  if (code) return code;
  code = ZIA_AppendListItem(ctx);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

// Leftmost occurrence of sep at or after p, or -1.
int64_t Find(const ZIAUnit* text, int64_t nText, const ZIAUnit* sep, int64_t nSep, int64_t p) {
  for (int64_t q = p; q + nSep <= nText; ++q) {
    int64_t k = 0;
    while (k < nSep && text[q + k] == sep[k]) ++k;
    if (k == nSep) return q;
  }
  return -1;
}

}  // namespace

int XF_Split(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  (void)nOut;
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  int code = ZIA_CheckArgTypes(ctx, 2, "SS");
  if (code) return code;
  if ((code = ZIA_PushEmptyList(ctx))) return code;
  // The inputs lie below the list and never move while pieces are pushed above them.
  ZIAUnit *text = nullptr, *sep = nullptr;
  int64_t nText = 0, nSep = 0;
  if ((code = ZIA_GetWString(ctx, 2, &text, &nText)) || (code = ZIA_GetWString(ctx, 1, &sep, &nSep))) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  int64_t p = 0;
  while (p < nText) {
    // An empty separator occurs nowhere: the text stays whole.
    const int64_t q = nSep > 0 ? Find(text, nText, sep, nSep, p) : -1;
    const int64_t end = q < 0 ? nText : q;
    if (end > p && (code = AppendPiece(ctx, text + p, end - p))) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    p = q < 0 ? nText : q + nSep;
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}
