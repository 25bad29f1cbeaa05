// Function application: deal, fun2str, isfun, and the resumable row apply, which sets up a call of its
// function argument, returns to the interpreter and is called again when the function has returned.
#include "builtins/zia_funapply.h"

#include <algorithm>
#include <cstring>

#include "compiler/zia_feval.h"
#include "compiler/zia_library.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"

int MS_deal(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nOut == -1) {
    if (nIn == 0) return ZIA_PushVoid(ctx);
    nOut = 1;
  }
  if (nIn == 1) {
    if (nOut == 0) return ZIA_RemoveObjects(ctx, 0, 1);
    // Room for all the copies first, so that a failure leaves the input alone.
    const int64_t copies = nOut - 1;
    const int64_t words = ZIAObjPayloadWords(ZIADescAt(ctx, 0));
    if (copies > 0 && words > 0 && copies > (ctx->dataCapacity - ctx->dataUsed) / words) return ZIA_ERR_DATA_OVERFLOW;
    if (copies > (ctx->descCapacity - ctx->descUsed) / ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
    for (int64_t i = 0; i < copies; ++i)
      if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
    return ZIA_OK;
  }
  if (nOut > nIn) return ZIA_ERR_TOO_MANY_OUTPUTS;
  ZIA_RemoveObjects(ctx, 0, nIn - nOut);
  return ZIA_SwapObjects(ctx, nOut);  // the first input deepest becomes the first output on top
}

int MS_fun2str(ZIAContext* ctx) {
  const int64_t* f = ZIADescAt(ctx, 0);
  const char* text = nullptr;
  int64_t length = 0;
  if (ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE)) {
    if (int code = ZIAGetInline(ctx, 0, nullptr, &text, &length, nullptr)) return code;
    if (!text || length <= 0) return ZIA_ERR_WRONG_TYPE;
  } else if (ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF)) {
    ZIAGetFunctionRefName(ZIAPayloadAt(ctx, 0), &text, &length);
  } else {
    return ZIA_ERR_WRONG_ARG_TYPE;
  }
  // The text is copied above the value before the value goes (it lies in the value's payload).
  uint16_t* units = nullptr;
  const int64_t dims[2] = {length > 0 ? 1 : 0, length};
  if (int code = ZIA_PushCharArray(ctx, 2, dims, &units)) return code;
  text = nullptr;
  if (ZIAObjIsBinaryTag(ZIADescAt(ctx, 1), ZIA_TAG_INLINE))
    ZIAGetInline(ctx, 1, nullptr, &text, &length, nullptr);
  else
    ZIAGetFunctionRefName(ZIAPayloadAt(ctx, 1), &text, &length);
  for (int64_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(text[i]);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_isfun(ZIAContext* ctx) {
  const int64_t* f = ZIADescAt(ctx, 0);
  const bool isFun = ZIAObjIsBinaryTag(f, ZIA_TAG_INLINE) || ZIAObjIsBinaryTag(f, ZIA_TAG_FUNCTION_REF);
  ZIA_RemoveObjects(ctx, 0, 1);
  return ZIA_PushBoolean(ctx, isFun);
}

// --- apply --------------------------------------------------------------------------------------------------

namespace {

constexpr int64_t kMaxApplyOutputs = 256;
constexpr int64_t kMaxOutputCount = 65536;

// Library of the running frame, where names and methods are looked up.
int64_t CurrentLibrary(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
}

bool IsListOrCell(const int64_t* d) {
  return ZIAObjIsCollection(d) && (ZIAObjKindWord(d) == ZIA_COLL_LIST || ZIAObjKindWord(d) == ZIA_COLL_CELL_ARRAY);
}
bool IsStructure(const int64_t* d) { return ZIAObjIsCollection(d) && ZIAObjKindWord(d) == ZIA_COLL_STRUCT; }

// First call of apply(fun, inputs[, count][, named]): checks everything before changing anything.
int StartApply(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 2 || nIn > 4) return ZIA_ERR_INCORRECT_NARGIN;
  const bool named = (nIn == 4) || (nIn == 3 && IsStructure(ZIADescAt(ctx, 0)));
  if (nIn == 4 && !IsStructure(ZIADescAt(ctx, 0))) return ZIA_ERR_WRONG_ARG_TYPE;
  const bool counted = nIn - (named ? 1 : 0) == 3;
  const int64_t inputsDepth = nIn - 2;
  if (!IsListOrCell(ZIADescAt(ctx, inputsDepth))) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t k = -1;
  if (counted) {
    double v = 0;
    const int64_t countDepth = named ? 1 : 0;
    if (int code = ZIA_GetReal(ctx, countDepth, &v)) return code;
    if (!(v >= 0 && v <= double(kMaxOutputCount)) || v != double(int64_t(v))) return ZIA_ERR_OUT_OF_RANGE_ARG;
    k = int64_t(v);
  }
  // Room for the spread: the elements take no more room than the list, plus descriptors and named pairs.
  int64_t nElements = 0, nFields = 0;
  int64_t* first = nullptr;
  if (int code = ZIA_GetList(ctx, inputsDepth, &nElements, &first)) return code;
  if (named)
    if (int code = ZIA_GetList(ctx, 0, &nFields, &first)) return code;
  const int64_t payloadWords = ZIAObjPayloadWords(ZIADescAt(ctx, inputsDepth)) +
                               (named ? ZIAObjPayloadWords(ZIADescAt(ctx, 0)) + 2 * nFields : 0);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * (nElements + 2 * nFields + 1), payloadWords)) return code;

  // [fun inputs count? named?] -> [fun named? a1 .. an]
  if (counted) ZIA_RemoveObjects(ctx, named ? 1 : 0, 1);
  if (named) ZIA_RollObjectsN(ctx, 2, 1);  // the structure below the inputs
  int64_t n = 0;
  if (int code = ZIA_ExplodeList(ctx, &n)) return code;
  if (named) {
    int64_t fields = 0;
    ZIA_GetList(ctx, n, &fields, &first);
    for (int64_t i = 1; i <= fields; ++i) {
      int64_t key = 0;
      const int64_t structDepth = n + 2 * (i - 1);
      int code = ZIA_GetFieldKey(ctx, structDepth, i, &key);
      if (!code) code = ZIA_PushKey(ctx, key);
      if (!code) code = ZIA_PushFieldFromStruct(ctx, structDepth + 1, key);
      if (code) return code;
    }
    ZIA_RemoveObjects(ctx, n + 2 * fields, 1);
    n += 2 * fields;
  }

  const int64_t library = CurrentLibrary(ctx);
  if (k < 0) {
    int64_t classKey = 0;
    for (int64_t d = n - 1; d >= 0 && !classKey; --d)
      if (ZIAObjIsClassObject(ZIADescAt(ctx, d))) classKey = ZIAObjKindWord(ZIADescAt(ctx, d));
    int64_t declaredIn = 0, declaredOut = 0;
    if (int code = ZIA_GetObjectNarg(ctx, n, classKey, library, &declaredIn, &declaredOut)) return code;
    k = std::min(declaredOut, kMaxApplyOutputs);
    if (k == 0 && nOut == 1) k = 1;
  }
  // Counts the function refuses are tried again with one output less, down to none. A user function's frame
  // refuses too many outputs with 126, which counts as such a refusal.
  for (;;) {
    const int code = ZIA_ExecUFnFromXFn(ctx, n, n, k, true);
    const bool refused = code == ZIA_ERR_INCORRECT_NARGIN || code == ZIA_ERR_INCORRECT_NARGOUT ||
                         code == ZIA_ERR_TOO_MANY_OUTPUTS;
    if (!refused || k == 0) return code;
    --k;
  }
}

// Resumed apply: the r results (first on top) become one list, first output first, replacing the function.
int FinishApply(ZIAContext* ctx, int64_t r, int64_t nOut) {
  if (r > (ctx->dataCapacity - ctx->dataUsed) / ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_DATA_OVERFLOW;
  if (ctx->descCapacity - ctx->descUsed < ZIA_DESC_WORDS) return ZIA_ERR_STACK_OVERFLOW;
  ZIA_SwapObjects(ctx, r);
  if (int code = ZIA_MakeList(ctx, r, false, nullptr, 0)) return code;
  ZIA_RemoveObjects(ctx, 1, 1);
  return nOut == 0 ? ZIA_RemoveObjects(ctx, 0, 1) : ZIA_OK;
}

}  // namespace

int XF_Apply(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return nIn >= 0 ? StartApply(ctx, nIn, nOut) : FinishApply(ctx, -1 - nIn, nOut);
}

namespace {
using Args = const int64_t*;
int ZIARtDeal(ZIAContext* c, Args a) { return MS_deal(c, a[0], a[1]); }
int ZIARtFun2str(ZIAContext* c, Args) { return MS_fun2str(c); }
int ZIARtIsfun(ZIAContext* c, Args) { return MS_isfun(c); }
}  // namespace

void ZIABindFunctionApplicationRoutines() {
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_deal, ZIARtDeal);
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_fun2str, ZIARtFun2str);
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_isfun, ZIARtIsfun);
  ZIA_BindUpperRow(ZIA_UR_APPLY, &XF_Apply);
}
