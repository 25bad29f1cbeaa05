// Variable access chains and extraction: references into stored variables, field access, brace and
// parenthesis indexing of values and of references, and reading through a reference.
//
// Stack conventions: the indices of an index step are the top m objects (m = positions minus colons, the
// last position on top) with the indexed value or reference directly below them. A reference is a stack
// object {8, 7, 0} whose payload is a ZIAVarRef; it lives within one statement.
#pragma once
#include "engine/zia_stored.h"

// refVar (assign 0) and refVarForAssign (assign 1): pushes a reference on the variable of the slot. An
// undefined variable gives 120 without a message when reading; for an assignment it becomes an empty list
// placeholder. 2, 4 no room for the reference; 5 heap full.
int MS_pushvarref(ZIAContext* ctx, int64_t slot, int64_t assign);
