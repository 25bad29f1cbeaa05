// Life of a loaded instance: reset (terminate handlers, cleared variables, the first figure, init handlers),
// display-list rebuild through the draw handlers, termination, and the language change.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Resets the instance: 10043 without it, 10063 while its last reset failed. On success the instance is
// initialised and rebuilt; on failure it is marked failed and the code returned.
int TVResetTVFile1(TV_struct** handle, int64_t id);
// Clears the failed mark, then resets.
int TV_ResetTVFile(TV_struct** handle, int64_t id);
// Runs the terminate handlers of an initialised instance (which stops being initialised); the first failure.
int CallTermHandlers(TV_struct** handle, int64_t id);
// Terminate handlers, then the instance's records and the instance itself go; the handlers' code.
int TV_TerminateTVFile(TV_struct** handle, int64_t id);
// Terminates instances in array order until none is left or a terminate handler failed; that code, or 0.
int TV_TerminateAllTVFiles(TV_struct** handle);
// Rebuilds the display list: every subplot's start element and draw handler; 0 or the first code.
int TV_MakeSubPlots(TV_struct** handle, int64_t id);
// The same rebuild for idle handlers and drags: no figure properties saved, no flags changed.
int TVMakeSubPlotsNoSaveFig(TV_struct** handle, int64_t id);
// Runs the init handlers of the selected language section, rebuilds when one ran, asks for new host menus.
int TVUpdateLanguage(TV_struct** handle, int64_t id);
// The instance exists and declares an idle handler.
bool TV_DoesIdleHandlerExist(TV_struct* ctx, int64_t id);
