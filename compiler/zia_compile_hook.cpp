// The compile listener: the host's callback for compile events, called through the context.
#include <cstring>
#include "compiler/zia_stmt.h"
#include "engine/zia_context.h"

int ZIA_CallCompileHook(ZIAContext* ctx, int64_t event, int64_t a, int64_t b, const char* text, int64_t length) {
  const ZIACompileListener& listener = ctx->compileListener;
  if (!listener.fn) return ZIA_OK;
  if (length < 0) length = text ? int64_t(std::strlen(text)) : 0;
  return listener.fn(ctx, event, a, b, text, length, listener.userData);
}
