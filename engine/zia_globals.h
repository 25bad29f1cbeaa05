// Global and persistent variables, the clear command and the variable list. A declaration links a local
// slot to a shared-variable entry of the function table (kind 1, name key, heap index of the value,
// owner: -1 global, the declaring function's index persistent); the variable instructions follow the link.
#pragma once
#include "engine/zia_vars.h"

// Names and number of the variables in scope: the 32-byte names (NUL-padded) of the innermost frame that
// has variables; a running function without variables has none in scope (its caller's are not its own).
// Gives the count (0 and a null table when there is no such frame or it keeps no names).
int64_t ZIAGetLocalVar(ZIAContext* ctx, const char** outTable, int64_t* outCount);

// Links local `slot` to the shared variable of its name and `owner` (-1 global, else a function index),
// making the shared value [] when it has none yet. Everything is checked before the slot changes: 12 for
// a slot without a name or without a matching entry, 5 when the heap has no room; the slot is then as it was.
int MS_global(ZIAContext* ctx, int64_t slot, int64_t owner);

// The clear command with nArgs name arguments on top (removed on success; on an error they stay). No
// argument clears every variable in scope; a lone "-f..." removes the compiled code of every user function
// (400 inside a function); otherwise each argument clears the first variable of exactly that name.
int MS_clearcmd(ZIAContext* ctx, int64_t nArgs);

// Pushes a structure of the defined variables in scope, one field per variable in slot order (empty when
// no frame has variables or their names are not kept). 1 or 3 when a value does not fit the stacks, with
// the stacks unchanged.
int ZIAVarToStruct(ZIAContext* ctx);
