// Calls by name: which function a called name means, and starting a call of it. User functions get a frame
// and the program counter at their code; built-ins and extension rows get a frame whose code is a call stub
// (the instruction, the removal of surplus outputs, the end instruction) so that they run like compiled code.
#pragma once
#include "engine/zia_base.h"
#include "engine/zia_registry.h"

struct ZIAContext;

// What a called name means. Out pointers may be null; each is -1 (or 0 for the class key) when it does not
// apply. nOut -1: any. Gives 0, or 121 (message set), 193 or 194 for wrong counts.
struct ZIAWhich {
  int64_t fnIndex;      // user function, or -1
  int64_t classKey;     // class of a method, 0 otherwise
  int64_t extRow;       // extension row counted from 0 across modules (opcode 360 + row), or -1
  int64_t opcode;       // built-in opcode, or -1
  int64_t builtinRow;   // row of the built-in name table, or -1
};
int ZIAWhichFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                     bool wantUser, bool wantNative, ZIAWhich* out);

// Calls `name` with the nIn values on top of the stack as inputs. nOut -1: zero or one. A user function gets
// a frame (returning into the running code when returnToCaller) and the program counter at its code; so does
// a built-in or extension row, whose frame runs a call stub. userOnly: 122 for a name that is no user
// function; skipUser: user functions are not considered.
int ZIA_ExecAnyFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                        bool userOnly, bool skipUser, bool returnToCaller);

// Calls the definition of `name` that follows the extension row whose function is `refusing`: a later row of
// the name that admits the counts, else the built-in of the name. User functions are not considered (they
// come before every row). The call returns into the running code. 121 (no message, nothing changed) when no
// definition follows.
int ZIA_ExecNextDefinition(ZIAContext* ctx, const char* name, ZIAXFn refusing, int64_t nIn, int64_t nOut);

// Pushes a frame (nIn inputs, nOut outputs kept, -1: one; extraLocals undefined slots) whose code is a copy of
// the instruction words plus the end instruction, in a plain real row below the inputs, and points the program
// counter at it. A call stub of a native function is such a sequence. Returning to the caller, the frame takes
// the calling frame's class (field privacy as in the caller). 1 or 3 when a stack is short.
int ZIAPushAsmCode(ZIAContext* ctx, const ZIAUnit* words, int64_t nUnits, int64_t nIn, int64_t nOut,
                   int64_t extraLocals, int64_t library, bool returnToCaller);

// Host entry: runs the compiled user function `name` (at most 32 characters used) on the nIn values on top of
// the stack. Gives the interpreter's status, or the error that prevented the start (displayed).
int ZIA_ExecFunction(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut, bool sandbox,
                     uint8_t sliceMode);

// Binds the interpreter's call service to ZIA_ExecAnyFunction.
void ZIAInstallCalls();
