#include "support/engine_fixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include "engine/zia_value.h"

ZIATestEngine::ZIATestEngine(int64_t sizeBytes) : size_(sizeBytes), block_(size_t((sizeBytes + 7) / 8), 0x5a5a5a5a5a5a5a5a) {
  newCode_ = ZIA_New(block_.data(), sizeBytes, &ctx_);
}

void ZIAFillSnapshot(ZIAContext* ctx, bool wholeStacks, ZIASnapshot* into) {
  ZIASnapshot& s = *into;
  s.wholeStacks = wholeStacks;
  auto* bytes = reinterpret_cast<const unsigned char*>(ctx);
  s.context.assign(bytes, bytes + sizeof(ZIAContext));
  // The shortfall a failed room check records sizes the next growth; it is a hint, not engine state.
  std::fill_n(s.context.begin() + offsetof(ZIAContext, shortfallBytes), sizeof ctx->shortfallBytes, 0);
  s.desc.assign(ZIADescStack(ctx), ZIADescStack(ctx) + (wholeStacks ? ctx->descCapacity : ctx->descUsed));
  s.data.assign(ZIADataStack(ctx), ZIADataStack(ctx) + (wholeStacks ? ctx->dataCapacity : ctx->dataUsed));
  s.vars.assign(ZIAVarMem(ctx), ZIAVarMem(ctx) + ctx->varSize);
  auto* code = reinterpret_cast<const unsigned char*>(ZIACodeArea(ctx));
  s.code.assign(code, code + 2 * ctx->codeSize);
}

ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx, bool wholeStacks) {
  ZIASnapshot s;
  ZIAFillSnapshot(ctx, wholeStacks, &s);
  return s;
}

bool ZIAUnchangedSince(ZIAContext* ctx, const ZIASnapshot& before) {
  static ZIASnapshot now;
  ZIAFillSnapshot(ctx, before.wholeStacks, &now);
  return now == before;
}

int64_t ZIAFailEachReservation(ZIAContext* ctx, const std::function<int(ZIAContext*)>& op, int64_t limit) {
  ZIASnapshot before;
  ZIAFillSnapshot(ctx, false, &before);
  for (int64_t n = 1; n <= limit; ++n) {
    ZIAFailCountdown = n;
    const int code = op(ctx);
    const bool injected = ZIAFailCountdown == 0;
    ZIAFailCountdown = 0;
    if (code == ZIA_OK) return n - 1;
    if (!injected) {
      ADD_FAILURE() << "fails with " << code << " when no reservation failed (try " << n << ")";
      return n - 1;
    }
    EXPECT_TRUE(ZIAIsMemoryError(code)) << "try " << n << " fails with " << code;
    if (!ZIAUnchangedSince(ctx, before)) {
      ADD_FAILURE() << "try " << n << " (code " << code << ") changed the engine";
      return n - 1;
    }
  }
  ADD_FAILURE() << "no success within " << limit << " tries";
  return limit;
}

std::vector<ZIAObjectWords> ZIAStackObjects(ZIAContext* ctx, int64_t nObjects) {
  const int64_t n = nObjects >= 0 ? nObjects : ctx->descUsed / ZIA_DESC_WORDS;
  std::vector<ZIAObjectWords> objects;
  for (int64_t depth = n - 1; depth >= 0; --depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    ZIAObjectWords w(desc, desc + ZIA_DESC_WORDS);
    w.insert(w.end(), payload, payload + ZIAObjPayloadWords(desc));
    objects.push_back(std::move(w));
  }
  return objects;
}
