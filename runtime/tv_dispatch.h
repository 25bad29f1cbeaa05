// The single handler-call path of a document: make resolution before a top-level call, execution in slices
// with abort and progress, the handler's outputs (document variables and the special outputs), invalidation
// of the variables made from what changed, watch handlers and the script of a script instance.
//
// A handler is addressed by its offset: the word offset of its TVHandler item from the instance's file-header
// record (a make record's item at record offset + 2, a watch record's after its variable count and ids).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// A script instance's script is already running.
constexpr int TV_ERR_BUSY = 10201;
// Variable ids below this are the special inputs and outputs; they never take part in make resolution.
constexpr int64_t TV_LAST_SPECIAL_ID = 45;

struct TVCallArgs {
  int64_t instance = -1;
  int64_t handler = -1;        // handler offset
  bool previousFrame = false;  // read document variables (and make them) in the frame before the current one
  bool retry = true;           // grow the block and start again after an overflow
  bool nested = false;         // a make handler: no make resolution, busy check, progress or invalidation
  int64_t nOut = -1;           // -1: assign the outputs; n >= 0: leave n results on the stack
  int64_t subplot = -1;
  int64_t eventKind = 0;       // the record kind of the handler
  bool restorePressed = false;
  uint16_t key = 0;
  int64_t fd = 1;
  int64_t link = -1;           // export link number
  const char* text = nullptr;  // data text, or with outLength the export buffer
  int64_t length = 0;          // its length, or the export buffer's capacity
  int64_t* outLength = nullptr;  // export mode: receives the bytes written into the buffer
  // Export mode into the largest free plot block, taken at each attempt (after make resolution and any growth
  // of the block, which moves it): receives the buffer's address; text and length are not read.
  const char** scratchBuffer = nullptr;
  const char* name = nullptr;    // "draw", "make", ... for error messages; null: no handler line
};

// Runs one handler. 0 or a code; 402 when a top-level call arrives while another one runs, or the handler
// ended with cancel.
int TVCallFunction(TV_struct** handle, const TVCallArgs& args);

// Makes the undefined variables that the handler (every variable of the instance for a negative offset)
// needs, in the frame before the current one with previousFrame.
int TVResolveMake(TV_struct** handle, int64_t instance, int64_t handler, bool previousFrame, bool retry);
// Undefines, in the current frame, every variable made from the handler's outputs (or from the variable
// `which` with isVariable), directly or through other make variables; never the changed ones themselves.
int TVUndefineMakeDep(TV_struct* ctx, int64_t instance, int64_t which, bool isVariable);
// Runs the watch handlers whose variable list is empty or has a variable defined in the current frame; the
// first error ends the walk.
void TVCallWatchHandlers(TV_struct** handle, int64_t instance);
// Runs the kept script of a script instance; 10201 while it runs already, 10042 for another instance.
int TVExecTVScript(TV_struct** handle, int64_t instance);
// The code is 402 and the handler asked for a partial cancel.
bool TVIsPartialCancel(TV_struct* ctx, int code);

// The built-ins of handler code (rows of the standard runtime table). cancel([logical]) ends the handler with
// 402, with false as a partial cancel (the handler succeeds, its outputs unassigned); progress(x) sets the
// fraction shown by the progress indicator (-1 indeterminate when x < 0, at most 1).
int XF_TVCancel(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVProgress(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// The link line of an imported text, the line after its first: «%TV link I L» with I the instance id and L
// the link number as decimal digit runs (as an export writes them). True when the import's link words are to
// be set: the line matched, or the text ended before it did (each number not reached is -1); false when the
// line is something else (the words stay).
bool TVReadLinkLine(const char* text, int64_t length, int64_t* outInstance, int64_t* outLink);

// The effects of the special outputs, for a handler's named outputs and the output functions alike; the value
// on top of the stack is read, not taken. _msg: the text, cut at its first CR or LF, to the status-message
// callback, and the instance's messageShown set; _cursor: a logical into cursorShown, the subplot of the call
// into the gesture's cursorSubplot. 47 for a value of
// another kind.
int TVShowMessageOutput(TV_struct* ctx, int64_t instance);
int TVShowCursorOutput(TV_struct* ctx);
// _msg(text) and _cursor(logical) as functions of handler code, for the running instance.
int XF_TVMsg(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TVCursor(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
