#include "support/engine_fixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include "engine/zia_value.h"

// The block starts filled with a byte pattern rather than zeros, so that a read of words the engine never wrote
// shows. One memset: a fill word by word, as unoptimised test code runs it, was most of the time of the
// tests that make many large engines.
ZIATestEngine::ZIATestEngine(int64_t sizeBytes, int64_t roomBytes) : size_(sizeBytes) {
  const size_t words = size_t(std::max<int64_t>(std::max(sizeBytes, roomBytes) + 7, 0) / 8);
  block_.reset(new int64_t[words]);
  std::memset(block_.get(), 0x5a, words * 8);
  newCode_ = ZIA_New(block_.get(), sizeBytes, &ctx_);
}

namespace {

// The regions a snapshot holds are megabytes in a whole engine (the code area, the variable memory) and are
// taken and compared after every failed try: copied with memcpy and compared in place with memcmp (an
// instrumented build's memmove, which std::copy becomes, goes byte by byte).
template <typename T>
void CopyInto(std::vector<T>* to, const T* from, int64_t count) {
  to->resize(size_t(count));
  if (count > 0) std::memcpy(to->data(), from, size_t(count) * sizeof(T));
}

template <typename T>
bool SameAs(const std::vector<T>& saved, const T* live, int64_t count) {
  return int64_t(saved.size()) == count &&
         (count == 0 || std::memcmp(saved.data(), live, size_t(count) * sizeof(T)) == 0);
}

}  // namespace

void ZIAFillSnapshot(ZIAContext* ctx, bool wholeStacks, ZIASnapshot* into) {
  ZIASnapshot& s = *into;
  s.wholeStacks = wholeStacks;
  CopyInto(&s.context, reinterpret_cast<const unsigned char*>(ctx), int64_t(sizeof(ZIAContext)));
  // The shortfall a failed room check records sizes the next growth; it is a hint, not engine state.
  std::memset(s.context.data() + offsetof(ZIAContext, shortfallBytes), 0, sizeof ctx->shortfallBytes);
  CopyInto(&s.desc, ZIADescStack(ctx), wholeStacks ? ctx->descCapacity : ctx->descUsed);
  CopyInto(&s.data, ZIADataStack(ctx), wholeStacks ? ctx->dataCapacity : ctx->dataUsed);
  CopyInto(&s.vars, ZIAVarMem(ctx), ctx->varSize);
  CopyInto(&s.code, reinterpret_cast<const unsigned char*>(ZIACodeArea(ctx)), 2 * ctx->codeSize);
}

ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx, bool wholeStacks) {
  ZIASnapshot s;
  ZIAFillSnapshot(ctx, wholeStacks, &s);
  return s;
}

bool ZIAUnchangedSince(ZIAContext* ctx, const ZIASnapshot& before) {
  const bool whole = before.wholeStacks;
  ZIAContext live;
  std::memcpy(&live, ctx, sizeof live);
  std::memset(reinterpret_cast<unsigned char*>(&live) + offsetof(ZIAContext, shortfallBytes), 0,
              sizeof live.shortfallBytes);
  return SameAs(before.context, reinterpret_cast<const unsigned char*>(&live), int64_t(sizeof(ZIAContext))) &&
         SameAs(before.desc, ZIADescStack(ctx), whole ? ctx->descCapacity : ctx->descUsed) &&
         SameAs(before.data, ZIADataStack(ctx), whole ? ctx->dataCapacity : ctx->dataUsed) &&
         SameAs(before.vars, ZIAVarMem(ctx), ctx->varSize) &&
         SameAs(before.code, reinterpret_cast<const unsigned char*>(ZIACodeArea(ctx)), 2 * ctx->codeSize);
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
