// The variables of the running code gathered in one structure.
#pragma once
#include "engine/zia_context.h"

// Pushes a structure with one field per defined variable of the variable frame, named like it and holding a
// copy of its value (the shared value for a global). Nothing is left on failure.
int MS_variables(ZIAContext* ctx);
