// Data texts: the values of a document's variables and of its figure layout as text of the language, applied
// to an instance after its init handlers (a data file's text, a "data" block, or the fields tvload is given).
// The document's "input" handler reads the text as a file on its _fd; without one the text runs as the body
// of a temporary function whose outputs are the document's variables and the layout outputs.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

struct ZIAContext;

// Applies the data text to the instance. 0 or a code: 10000 when no scratch area holds the wrapper's source;
// errors of the input handler, the wrapper (the data text's syntax included) and the layout built-ins.
// Values stored before an error stay stored.
int TV_LoadVariables(TV_struct** handle, int64_t id, const char* text, int64_t length);

// "+read" row of the runtime table: the pending data text on the runtime's data descriptor.
int cbReadTVDString(ZIAContext* e, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
