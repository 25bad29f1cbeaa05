// Rows of the runtime's tables for the instance's texts and window, its language, the instance queries and
// the subplot selection (standard table), and for figures made and documents loaded by code (figure table).
// Their parameter is the runtime's TVFnUserData (the engine's client data).
#pragma once
#include "engine/zia_registry.h"

// The text at depth as bytes of the engine's encoding with a NUL, in a copy pushed on top (the caller reads
// it through *outBytes and removes it; the argument stays as it was, so that a retry after growth sees it
// again). 47 for other values; nothing stays pushed on failure.
int TVPushTextBytes(ZIAContext* e, int64_t depth, char** outBytes, int64_t* outLength);

// tvtitle, tvversion, tvhelp: set the text with an argument (a non-character value clears it), give it back.
// (The plot command "title" already holds the name XF_TVTitle.)
int XF_TVTitleText(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVVersion(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVHelp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// tvwindowsize([width, height]): asks the host to resize the window; gives the host's size or [].
int XF_TVWindowSize(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// [name, code] = tvcurrentlanguage(name): selects a language by its name or code; gives the current one.
int XF_tvcurrentlanguage(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_tvcurrentinstance(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_tvinstances(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The title of an instance; throws "tv:badInstanceId" for an id that names none.
int XF_tvinstancetitle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// tvguicmd([id,] name[, mode]): runs the GUI command, or with mode "e"/"c" tells whether it is enabled or
// checked (second output: mixed). A document can switch its sandbox on, never off.
int XF_tvguicmd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// tvselect(numbers): the selection becomes exactly those subplots (1-based); gives the selected numbers.
int XF_tvselect(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// The figure table's rows.
int XF_Figure(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DrawNow(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_CurrentFigure(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_FigureTitle(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_tvload(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_tvvariables(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
