// Entry points that compile source text and start it: the command line, expression lists and statement
// fragments. None of them runs code: each leaves a frame (or a code object) and the program counter at the
// first instruction; the host then runs the interpreter.
#pragma once
#include "engine/zia.h"  // ZIA_EvalCmdLineCommand

// Compiles statements into a tag-1 code object above a new frame and points the program counter at it.
//   nOut: values the code leaves; listFlag: the list or structure on top supplies the frame's variables
//   (frameFirst only); varsAsResult: the code ends by pushing a structure of all variables; frameFirst: the
//   frame is pushed before the variables are prepared (sandbox); resolve: compile registered functions that
//   have no code yet; skipReaderCheck: defer unknown names even without a "+readfn" row; skipDefinitions:
//   pass over "function" definitions; returnToCaller: the frame returns into the running code.
// Gives 0, or an error whose message is active, with the program-counter kind 0.
int ZIACompileSomeCode(ZIAContext* ctx, const char* text, int64_t length, int64_t nOut, bool listFlag,
                       bool varsAsResult, int64_t library, bool frameFirst, bool resolve, bool skipReaderCheck,
                       bool ans, bool skipDefinitions, bool returnToCaller);

// Compiles a comma-separated list of expressions: a new frame whose code pushes one value per expression.
int ZIA_CompileListOfExpressions(ZIAContext* ctx, const char* text, int64_t length, int64_t* outCount);
// Ends the current expression-list frame without keeping its values.
int ZIA_RemoveCompiledExpression(ZIAContext* ctx);

// Compiles one statement fragment into an inline-function object pushed on the data stack (no frame).
int ZIA_CompileCodeFragment(ZIAContext* ctx, const char* text, int64_t length, int64_t library, int64_t nOut);
