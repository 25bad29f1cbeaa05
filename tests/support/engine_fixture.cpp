#include "support/engine_fixture.h"
#include <cstring>

ZIATestEngine::ZIATestEngine(int64_t sizeBytes) : size_(sizeBytes), block_(size_t((sizeBytes + 7) / 8), 0x5a5a5a5a5a5a5a5a) {
  newCode_ = ZIA_New(block_.data(), sizeBytes, &ctx_);
}

ZIASnapshot ZIATakeSnapshot(ZIAContext* ctx) {
  ZIASnapshot s;
  auto* bytes = reinterpret_cast<const unsigned char*>(ctx);
  s.context.assign(bytes, bytes + sizeof(ZIAContext));
  s.desc.assign(ZIADescStack(ctx), ZIADescStack(ctx) + ctx->descUsed);
  s.data.assign(ZIADataStack(ctx), ZIADataStack(ctx) + ctx->dataUsed);
  s.vars.assign(ZIAVarMem(ctx), ZIAVarMem(ctx) + ctx->varSize);
  auto* code = reinterpret_cast<const unsigned char*>(ZIACodeArea(ctx));
  s.code.assign(code, code + 2 * ctx->codeSize);
  return s;
}
