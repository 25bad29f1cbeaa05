// The class rule of ranges, shared by the range built-in and the range row of a for loop.
#include "engine/zia_range_rule.h"

#include "engine/zia_convert.h"
#include "engine/zia_value.h"

namespace {
// Element type of an integer typed array at depth, or 0.
int64_t ZIAIntegerClassAt(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return 0;
  const int64_t type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
  return ZIAElementIsInteger(type) ? type : 0;
}
}  // namespace

int ZIAUnifyRangeTypes(ZIAContext* ctx, int64_t n) {
  int64_t width = 0;
  bool isUnsigned = false;
  for (int64_t depth = 0; depth < n; ++depth) {
    const int64_t type = ZIAIntegerClassAt(ctx, depth);
    if (type == 0) continue;
    const int64_t w = ZIAElementWidth(type);
    const bool u = (type & ZIA_ELEM_UNSIGNED) != 0;
    if (w > width) width = w, isUnsigned = u;
    else if (w == width) isUnsigned = isUnsigned || u;
  }
  if (width > 0) {
    for (int64_t depth = 0; depth < n; ++depth) {
      if (ZIAIntegerClassAt(ctx, depth) != 0) continue;
      if (int code = ZIA_NumToInt(ctx, depth, width, isUnsigned, true)) return code;
    }
  }
  return ZIA_UnifyTypes(ctx, n);
}
