// The engine function table at the start of every context (ZIAStructPr): plug-ins call the engine through
// slot k with the signature of the function it names. The slot order is a binary interface.
#pragma once
#include "engine/zia_context.h"

constexpr int64_t ZIA_API_SLOT_COUNT = 132;
constexpr int64_t ZIA_API_SLOT_UNSET = 75;  // left null; must not be called

// Slots served by libraries above the engine; they bind them when installed (ZIA_BindApiFunction).
constexpr int64_t ZIA_API_GET_FUNCTION_NARG = 1;
constexpr int64_t ZIA_API_EXEC_UFN_FROM_XFN = 2;
constexpr int64_t ZIA_API_EXEC_ANY_FUNCTION = 6;
constexpr int64_t ZIA_API_COMPILE_LIST_OF_EXPRESSIONS = 7;
constexpr int64_t ZIA_API_CHECK_SIMPLE_EXPRESSIONS = 8;
constexpr int64_t ZIA_API_REMOVE_COMPILED_EXPRESSION = 9;
constexpr int64_t ZIA_API_WRITE_REAL = 119;

// Process-wide: later contexts (and contexts refreshed with SetZIACB) get fn in that slot. Slots out of
// range and the unset slot are ignored.
void ZIA_BindApiFunction(int64_t slot, ZIAApiFn fn);
struct ZIAApiBinding {
  int64_t slot;
  ZIAApiFn fn;
};
void ZIA_BindApiFunctions(const ZIAApiBinding* rows, int64_t nRows);
template <size_t N>
void ZIA_BindApiFunctions(const ZIAApiBinding (&rows)[N]) { ZIA_BindApiFunctions(rows, int64_t(N)); }
// The function that slots without an engine function hold: it answers ZIA_ERR_UNDEF_FUN whatever
// it is called with, so a plug-in sees an ordinary error code.
int ZIAApiUndefined();
// True when slot k of the context holds an actual engine function.
bool ZIAApiSlotAvailable(const ZIAContext* ctx, int64_t slot);
