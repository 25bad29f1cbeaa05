// The stream built-ins: fclose, redirect, fflush, fseek and frewind, ftell, feof and clc. Each takes its
// arguments from the top of the stack (first argument deepest) and on success leaves its result in their
// place; on error the arguments stay. fds are integers; the built-ins talk to the "+iocontrol" and "+fclose"
// rows themselves and, like ZIA_IOControl, do not follow the redirection of fds 1 and 2. A negative output
// count (the result is not used) behaves as no output and leaves a void value.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// fclose(fd) or fclose("all"): -1 and "all" ask every "+fclose" row to close all of its fds.
int MS_fclose(ZIAContext* ctx);
// redirect([fd [, target [, copy]]]): sets or shows the redirection of fd 1 or 2; without output and
// without target the state is listed on fd 1.
int MS_redirect(ZIAContext* ctx, int64_t nIn, int64_t nOut);
int MS_fflush(ZIAContext* ctx);
// fseek(fd, offset [, origin]) with nIn 2 or 3; nIn 1 is frewind(fd). Origin "b…", "c…" or "e…".
int MS_fseek(ZIAContext* ctx, int64_t nIn, int64_t nOut);
int MS_ftell(ZIAContext* ctx);
int MS_feof(ZIAContext* ctx);
// clc([fd]): clears the output of fd (default 1).
int MS_clc(ZIAContext* ctx, int64_t nIn);

// Binds the routines above to their built-in opcodes.
void ZIABindStreamRoutines();
