// The host execution API: running command lines, expression lists and engine threads on behalf of the user,
// the console-input hand-over between the host and code waiting for a line, the update flags a host services
// after every call (rebuild, redraw, menus), public handlers and document variables addressed by index.
//
// Host protocol: every engine call the host starts ends with TV_Exec or TV_UpdateAllFigures and is followed by
// the post-processing step (each id from TV_NextFigureToRedraw is shown; when TV_ShouldUpdateGUI holds the
// host rebuilds the instance's menus and title and calls TV_UpdateGUIDone). A periodic timer runs
// TV_ExecZIAThreads and, per view, TV_MakeSubPlots when TV_ShouldMakeSubplots holds; each view's timer calls
// TV_Idle.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// Console input hand-over states.
enum TVStdinState : int64_t { TV_STDIN_IDLE = 0, TV_STDIN_WAITING = 1, TV_STDIN_AVAILABLE = 2 };
// The hand-over state (one console per process).
int64_t TVGetStdinState();

// User data for top-level code of the current instance; with a current instance its display list is opened
// for appending on the current subplot (clamped to the last one). 10043 when the current instance is gone.
int TV_PreExec(TV_struct** handle);
// Finishes (or, for 500, continues) an execution that produced `code`: runs it to its end (in slices polling
// the host's abort test when one is installed; a leftover 500 is reported as "Execution halted"), closes the
// plot target, services the update flags after 0, 503 and 505 (their code is the result then) and cleans the
// engine stack after anything else. A memory code grows the block before it is returned, so that the host can repeat
// the operation.
int TV_Exec(TV_struct** handle, int code);
// Runs a command line, or hands the text to code waiting for a console line. The text is never kept: a line
// not consumed when the call returns is dropped. length -1: NUL-terminated.
int TV_ExecCommand(TV_struct** handle, const char* text, int64_t length);

// Receives the display text of the value of a single expression; its answer is TV_EvalExpression's result.
using TVEvalResultFn = int (*)(ZIAContext* engine, int64_t count, const char* text, int64_t length, void* data);
// Evaluates a list of expressions: 126 for two or more (nothing runs), nothing for none; one expression runs,
// the update flags are serviced and `result` gets the value as the engine displays it.
int TV_EvalExpression(TV_struct** handle, const char* text, int64_t length, TVEvalResultFn result, void* data);

// Runs the engine's pending cooperative threads to their end; the engine's code.
int TV_ExecZIAThreads(TV_struct* ctx);
// Writes "> " ("D> " while suspended in the debugger) on fd 3, unless code waits for a console line.
void TV_DisplayPrompt(TV_struct* ctx);
// Runs started code (code 500) to its end: in slices polling the host's abort test when it installed one. A
// leftover 500 (aborted, or code that keeps asking to be called again) is reported as "Execution halted"; the
// plot target is closed and the stack cleaned to mark then (0: every frame). Other codes are returned as given.
int TVRunToEnd(TV_struct* ctx, int code, int64_t mark);
bool TV_IsSuspended(TV_struct* ctx);
ZIAContext* TV_GetZIAPtr(TV_struct* ctx);

// Services the update flags of every instance in array order: recompilation (0x20), reset (0x10, or an
// instance never initialised), resize handlers (4, turned into 2), language change (0x40), rebuild (2).
int TV_UpdateAllFigures(TV_struct** handle);
// The next instance after `previous` (-1: the first) whose redraw flag is set; -1 when none, or when
// `previous` names no instance.
int64_t TV_NextFigureToRedraw(TV_struct* ctx, int64_t previous);
bool TV_ShouldRedrawFigure(TV_struct* ctx, int64_t id);
// The rebuild flag; clears the init-running flag.
bool TV_ShouldMakeSubplots(TV_struct* ctx, int64_t id);
bool TV_ShouldUpdateGUI(TV_struct* ctx, int64_t id);
void TV_UpdateGUIDone(TV_struct* ctx, int64_t id);
// Asks for a rebuild of the instance's display lists.
void TV_RequestRedraw(TV_struct* ctx, int64_t id);

// The handler offset (from the file header) of the first public handler named by the bytes; 10042 when
// there is none, 10043 for a nonexistent instance.
int GetFNBlockOfPublicHandler(TV_struct* ctx, int64_t id, const char* name, int64_t length, int64_t* outHandler);
// Calls the public handler through the built-in tvcall, with nIn (0 or 1) data argument already on the stack,
// and runs the engine to the end. *nOut < 0 is first set to the values tvcall gives back for that handler
// (1 when it has an _xdata output, else 0). The results stay on the stack.
int TV_CallPublicHandler(TV_struct* ctx, int64_t id, const char* name, int64_t nIn, int64_t* nOut);

// Document variables by index n (0 is the first declared variable; special and hidden ones are not counted):
// 10010 for a negative index or past the last one, 10043 for a nonexistent instance.
int TV_GetTVVariableName(TV_struct* ctx, int64_t id, int64_t n, const char** outName);
// Pushes the variable's value in the current frame (an empty array when it has none).
int TV_GetTVVariable(TV_struct* ctx, int64_t id, int64_t n);
// Assigns the value on top of the stack, removes it and undefines the variables made from it.
int TV_SetTVVariable(TV_struct* ctx, int64_t id, int64_t n);

// Rows of the standard runtime table. "+read" with whole lines, fd 0 only (302 otherwise): 400 outside
// top-level code; 503 (code waits) until the host hands a line over; then the line with every CR turned
// into LF, cut to the capacity.
int XF_TVStdinRead(ZIAContext* e, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
// tvcall(id, name[, data]): runs another instance's public handler as a nested call; its _xdata output (an
// empty array without one) is the result, its other outputs are assigned to that instance's variables.
int XF_TVCall(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
