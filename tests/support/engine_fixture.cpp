#include "support/engine_fixture.h"
#include <cstring>
#include "engine/zia_value.h"

ZIATestEngine::ZIATestEngine(int64_t sizeBytes) : size_(sizeBytes), block_(size_t((sizeBytes + 7) / 8), 0x5a5a5a5a5a5a5a5a) {
  newCode_ = ZIA_New(block_.data(), sizeBytes, &ctx_);
}

ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx, bool wholeStacks) {
  ZIASnapshot s;
  auto* bytes = reinterpret_cast<const unsigned char*>(ctx);
  s.context.assign(bytes, bytes + sizeof(ZIAContext));
  s.desc.assign(ZIADescStack(ctx), ZIADescStack(ctx) + (wholeStacks ? ctx->descCapacity : ctx->descUsed));
  s.data.assign(ZIADataStack(ctx), ZIADataStack(ctx) + (wholeStacks ? ctx->dataCapacity : ctx->dataUsed));
  s.vars.assign(ZIAVarMem(ctx), ZIAVarMem(ctx) + ctx->varSize);
  auto* code = reinterpret_cast<const unsigned char*>(ZIACodeArea(ctx));
  s.code.assign(code, code + 2 * ctx->codeSize);
  return s;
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
