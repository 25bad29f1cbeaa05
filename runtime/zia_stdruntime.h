// The runtime's standard extension table. The start-up sequence (TVRegisterStandardTables) registers it after
// the engine's own table `_xf` and the host's write-to-file table, so that where both carry a name its rows are
// found first; a row whose counts (or operand classes) it does not admit passes the call on to the engine's
// definition.
#pragma once
#include "engine/zia_registry.h"

// Rows before the empty-name terminator.
constexpr int64_t ZIA_STD_RUNTIME_ROW_COUNT = 93;
extern const ZIAXFnStruct _xfStdRuntime[ZIA_STD_RUNTIME_ROW_COUNT + 1];
