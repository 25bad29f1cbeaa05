// Formatted text input: the scanner behind sscanf and fscanf, and the line reader behind fgets, fgetl and
// fscanf.
//
// The scanner writes its values as doubles into the free data space above the data in use and commits them
// as one object: a column of doubles, or a character row when only %c and %s conversions succeeded (0x0 when
// nothing was stored). Blanks are space and tab only. A failed conversion or a mismatching literal is no
// error: scanning ends and what was read so far is the result.
//
// A line reader that finds no input yet (502) leaves its partial line and a private marker holding the
// bytes read so far on the stack; when the instruction runs again it finds the marker and goes on. Nothing
// allocates.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Scans inLength units of input under the format (a char array) at fmtDepth and pushes nOut outputs (1 to
// 3; fewer count as 1) above everything: from the top, the values, the conversion count, the position
// (units consumed). 46 for a format that is not a char array, 3 when the values outgrow the free data
// space, 1 or 3 from the pushes; on error the stacks are as before. The input must not lie above the
// data in use.
int LLScanf(ZIAContext* ctx, const ZIAUnit* input, int64_t inLength, int64_t fmtDepth, int64_t nOut);

// Reads one line of fd through ZIA_Read in line mode into buffer (capacity units), after the k bytes
// already there from an earlier call, and converts the whole line to units at the start of the buffer
// (through the engine's multibyte decoder when one is set: raw bytes then sit in the upper half). At most
// `limit` characters are read (a character decodes to one unit, or to two for a surrogate pair); the bytes
// after them stay in the stream. The length in units goes to *outLength, without a final LF when
// dropNewline. End of file gives the line read so far (empty when none) and 0; any other code of ZIA_Read is
// returned, with *outLength the bytes of the line read so far on 502.
int FGetS(ZIAContext* ctx, int64_t fd, bool dropNewline, ZIAUnit* buffer, int64_t k, int64_t capacity,
          int64_t limit, int64_t* outLength);

// sscanf(string, format) with nOut outputs.
int MS_sscanf(ZIAContext* ctx, int64_t nOut);
// fscanf([fd,] format): one line of fd (default 0) scanned; nOut 1 or 2.
int MS_fscanf(ZIAContext* ctx, int64_t nIn, int64_t nOut);
// fgets(fd [, n]) and, with dropNewline, fgetl: one line (at most n units) as a char row.
int MS_fgets(ZIAContext* ctx, int64_t nIn, bool dropNewline);

// Binds the routines above to their built-in opcodes.
void ZIABindScanRoutines();
