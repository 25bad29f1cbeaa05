// The engine's own extension table, registered by the host like any other table.
#pragma once
#include "engine/zia_registry.h"

// Rows before the empty-name terminator. The table is filled by dynamic initialisation (a hook row holds a
// data address in its function field): register it from code, not from another static initialiser.
constexpr int64_t ZIA_XF_ROW_COUNT = 2;
extern const ZIAXFnStruct _xf[ZIA_XF_ROW_COUNT + 1];
