// For loops, switch and short-circuit instructions. Their state lives on the value stack: a for loop keeps the
// value it walks (or its range row) on the stack for the whole loop, a switch keeps the switch value below
// each case value.
//
// The pass counter of a for loop sits in the kind-flags word of the loop value's descriptor, above the
// kind bits (ZIA_PASS_COUNT_STEP per pass); so does a floating range row's, whose values stay as made.
#pragma once
#include <cmath>
#include "engine/zia_range_rule.h"
#include "engine/zia_value.h"

// The n (2 or 3) scalars on top become one range row [start, stop] or [start, step, stop] of the class
// the range built-in gives (ZIA_UnifyTypes: double wins, then single, then the widest integer). 47 when the
// classes cannot be unified, 105 for a bound with other than one element.
int ZIAMakeRange(ZIAContext* ctx, int64_t n);

// Loop value on top: pushes the next column (element of a list) and gives 0, or gives ZIA_ERR_INDEX_RANGE when the loop
// is done. 47 for a value that cannot be walked; 121 for structure arrays that are not rows, and objects.
int MS_getfor(ZIAContext* ctx);

// Range row on top: pushes the value of the next pass and counts it, or gives ZIA_ERR_INDEX_RANGE when the loop is
// done. Floating rows give the elements the range built-in makes (ZIA_ERR_OBJ_TOO_LARGE where it gives that).
int MS_getcount(ZIAContext* ctx);

// The rangeLast instruction: when the range row on top is a real double row before its first pass, its pass
// counter moves to the last pass, so that the loop has one pass left and that pass yields what the full loop
// ends with. An empty row, and a row the loop cannot count (a zero step, 1:Inf), stays as it is: the loop
// then runs as written. Never fails.
void ZIARangeToLastPass(ZIAContext* ctx);

// Case value on top, switch value below it: sets *outMatch, removes the case value. 46, 21 and 1000 for
// values that cannot be compared; on an error nothing is removed.
int MS_comparecase(ZIAContext* ctx, uint8_t* outMatch);

// A floating range row keeps the passes made so far in its kind-flags word, above the kind bits, and its
// values as makeRange left them: pass k (from 0) gives element k of start:step:stop by the rule of the range
// built-in (engine/zia_range_rule.h), so the loop sees exactly the elements the range holds. Counts are capped
// far beyond any loop that could finish.
constexpr int64_t ZIA_RANGE_PASSES_CAP = int64_t(1) << 55;

// Passes of a floating row [start, stop] or [start, step, stop]. A zero step gives ZIA_ERR_OBJ_TOO_LARGE where
// the range built-in does; a count beyond what the built-in can make (1:Inf) is not made, so such a loop runs
// until it breaks.
inline int ZIARangeRowPasses(double start, double stop, double step, int64_t* outCount) {
  int64_t n = 0;
  if (int code = ZIARangeCount(start, stop, step, &n)) {
    if (step == 0) return code;
    n = ZIA_RANGE_PASSES_CAP;
  }
  *outCount = n < ZIA_RANGE_PASSES_CAP ? n : ZIA_RANGE_PASSES_CAP;
  return ZIA_OK;
}

// The real double range row [start, stop] or [start, step, stop] on top, for the hot paths below; null
// for any other value.
inline int64_t* ZIADoubleRangeRow(ZIAContext* ctx) {
  int64_t* d = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS;
  const int64_t n = ZIAObjPayloadWords(d);
  if (ZIAObjKind(d) != 0 || (n != 2 && n != 3) || ZIAMatrixCols(d) != n) return nullptr;
  return d;
}

// The elements of a floating range row's loop: its start, step and stop, counted; single rows in single
// arithmetic.
inline int ZIARangeRowElements(const double* row, int64_t nWords, ZIARangeElements* out, bool single = false) {
  const double start = row[0], stop = row[nWords - 1], step = nWords == 3 ? row[1] : 1.0;
  int64_t n = 0;
  if (int code = ZIARangeRowPasses(start, stop, step, &n)) return code;
  *out = ZIARangeElements(start, stop, step, n, single);
  return ZIA_OK;
}

// The hot path of MS_getcount: a range row of real doubles. Gives -1 (and touches nothing) for any other
// row, so that the caller falls back to MS_getcount.
inline int ZIANextInDoubleRange(ZIAContext* ctx) {
  int64_t* d = ZIADoubleRangeRow(ctx);
  if (!d) return -1;
  const int64_t n = ZIAObjPayloadWords(d);
  const int64_t* row = ZIADataStack(ctx) + ctx->dataUsed - n;
  const double values[3] = {ZIALoadDouble(row), ZIALoadDouble(row + 1), n == 3 ? ZIALoadDouble(row + 2) : 0.0};
  ZIARangeElements x;
  if (int code = ZIARangeRowElements(values, n, &x)) return code;
  const int64_t k = ZIAObjFlags(d) / ZIA_PASS_COUNT_STEP;
  if (k >= x.n) return ZIA_ERR_INDEX_RANGE;
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 1)) return code;
  ZIASetObj(d, (k + 1) * ZIA_PASS_COUNT_STEP, n, n);
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, 0, 1, 1);
  ctx->descUsed += ZIA_DESC_WORDS;
  ZIAStoreDouble(ZIADataStack(ctx) + ctx->dataUsed, x[k]);
  ++ctx->dataUsed;
  return ZIA_OK;
}
