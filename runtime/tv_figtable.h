// The figure table: the runtime's rows that create and address figures, registered by the start-up sequence.
#pragma once
#include "engine/zia_registry.h"

constexpr int64_t TV_FIG_TABLE_ROW_COUNT = 7;
extern const ZIAXFnStruct xfFig[TV_FIG_TABLE_ROW_COUNT + 1];
