// The check a restored state passes before the engine accepts it. A saved state is outside input: whatever
// the engine takes for granted once it runs (and asserts where it can) is verified here first.
#pragma once
#include "engine/zia_context.h"

// The refusal of a state whose engine memory does not hold what it claims: a block running past the saved
// words, or a value named beyond them.
inline constexpr char ZIA_REFUSAL_ENGINE_MEMORY[] = "the engine's memory";

// True when the restored engine is sound: the header words, stacks, frames, values, heap, function table,
// code, key pool and thread records of ctx agree with each other. varWords: the variable-memory words the
// state held (the rest is one free block). Heap headers are left as they were; nothing else is written.
// When false, *refusal (when given) names the check that failed (a static text), and *scratchShortWords (when
// given) is the number of words the free data stack lacks when that was the code check's want of scratch
// room (0 otherwise): a state whose code a larger block would check.
bool ZIARestoredStateHolds(ZIAContext* ctx, int64_t varWords, const char** refusal = nullptr,
                           int64_t* scratchShortWords = nullptr);

// True when a serialized value (an element header at obj, then obj[1] payload words that the caller has seen
// to lie in its buffer) has a sound shape and names nothing of the engine: no variable references. For values
// a restored state keeps outside the engine (the runtime's handler records). When false and the value's code
// failed the code check, *codeRefusal (when given) names that check; else it is left as it was.
bool ZIASerializedValueSound(ZIAContext* ctx, const int64_t* obj, const char** codeRefusal = nullptr);

// ZIA_RestoreAll, naming on a refusal (600) the check that refused the state in *refusal (a static text). A
// refused state's words stay in the engine, but it names no thread: clearing the engine follows nothing of it.
// A state whose code the check has no room for in this block gives 3 (data stack overflow) with the words it
// lacks as the shortfall, its words left as a refused state's: the host clears the engine, grows the block and
// reads the state again, so that whether a state opens does not depend on what a host's block has free.
int ZIARestoreAllNamingRefusal(ZIAContext* ctx, ZIAReadFn read, void* userData, const char** refusal);
