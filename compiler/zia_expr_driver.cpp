// Test driver of the expression compiler: one source expression compiled and appended to the code area.
#include "compiler/zia_expr.h"
#include "compiler/zia_normalize.h"
#include "engine/zia_context.h"
#include "engine/zia_instr.h"

int ZIACompileExprForTest(ZIAContext* ctx, int64_t library, const char* source, const char* names, int64_t nNames,
                          int64_t nargout, int flags, int64_t* start, int64_t* nUnits, int64_t* produced,
                          int64_t* targetPos) {
  // Free data stack: the normalised text in the first half, the code buffer in the second.
  const int64_t freeDataWords = ctx->dataCapacity - ctx->dataUsed;
  const int64_t textWords = freeDataWords / 2;
  char* text = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed);
  ZIAUnit* code = reinterpret_cast<ZIAUnit*>(ZIADataStack(ctx) + ctx->dataUsed + textWords);
  const int64_t codeCap = ZIAWordsToUnits(freeDataWords - textWords);

  int64_t srcPos = 0, exprLen = 0, targetCount = 0, targetLen = 0;
  int rc = ParseExpr(ctx, source, int64_t(std::strlen(source)), &srcPos, text, ZIAWordsToBytes(textWords), &exprLen,
                     &targetCount, &targetLen, nullptr);
  if (rc) return rc;
  const bool target = (flags & ZIA_EXPR_TARGET) && targetCount > 0;
  const int64_t textStart = target ? 0 : ZIAExprTextOffset(targetLen);
  const int64_t textEnd = textStart + (target ? targetLen : exprLen);

  int64_t pos = textStart, codePos = 0;
  int64_t* work = ZIADescStack(ctx) + ctx->descUsed;
  rc = CompileExpr(ctx, library, text, &pos, textEnd, work, ctx->descCapacity - ctx->descUsed, code, codeCap, &codePos,
                   nargout, names, nNames, produced, targetPos, flags);
  if (rc) return rc;

  // Append at a 4-unit boundary of the code area so that aligned double operands stay aligned.
  int64_t at = ctx->codeUsed;
  while (at % 4) ++at;
  if (ZIAUnitsToBytes(at + codePos) > ZIAUnitsToBytes(ctx->codeSize) + ctx->keyPoolUsed) return ZIA_ERR_CODE_OVERFLOW;
  ZIAUnit* area = ZIACodeArea(ctx);
  for (int64_t u = ctx->codeUsed; u < at; ++u) area[u] = ZIA_OP_nop;
  std::memcpy(area + at, code, size_t(ZIAUnitsToBytes(codePos)));
  ctx->codeUsed = at + codePos;
  *start = at;
  *nUnits = codePos;
  return ZIA_OK;
}
