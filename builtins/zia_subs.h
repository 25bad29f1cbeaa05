// subsref and subsasgn on the engine's own values: field access and indexing described by an index
// descriptor, the structure {type, subs} that overloaded indexing methods receive, instead of written in code.
//
// x is a numeric, character or logical array, a list, a cell array or a structure (47 for anything else,
// objects included: their class's methods take over through the method fallback). s is a descriptor: type
// "." with subs a field name, or "()" / "{}" with subs a list or cell array of indices (or one index), where
// the string ":" is a colon and any other string gives ZIA_ERR_BAD_INDEX_TYPE; another type gives ZIA_ERR_UNKNOWN_OPT.
// Any other s is the subs alone, its type following from x: "()" for arrays, "{}" for lists and cell arrays, "." for
// structures. On failure the arguments are on the stack as they were.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// subsref(x, s): the field, or the selection as x(...) or x{...} gives it.
int MS_subsref(ZIAContext* ctx);
// subsasgn(x, s, v): x with the field set as setfield does, or with v assigned as x(...) = v or x{...} = v.
// The indexed assignment runs as a short instruction sequence in a frame of its own that leaves the new x:
// the program counter moves, so the interpreter saves it before the call and reloads it after. `library`
// is the calling frame's library.
int MS_subsasgn(ZIAContext* ctx, int64_t library);

// Binds the two routines to their built-in opcodes.
void ZIABindSubsRoutines();
