// Constant folding of one compiled expression: a constant push followed by a one-input built-in (or the
// imaginary unit times a small integer) becomes one push of the result.
//
// A pair is folded only when the result is the value the pair gives at run time, bit for bit and of the same
// class, and only when the built-in's run-time routine is bound: an operation that would fail at run time
// stays in the code so that it fails there. Pairs whose outcome depends on the operand's class (uplus and
// uminus of anything but a constant), and negations that would give a real part of -0, are left alone.
#pragma once
#include "engine/zia_base.h"

// Folds code[start, *end) in place, in passes until one folds nothing. Before the expression's first jump
// the code is compacted (nop words dropped, double operands re-aligned to 8 bytes of the buffer, which must
// start on an 8-byte boundary); from the first jump on every unit keeps its distance modulo 4 and every
// folded pair keeps its length, padded with nop, so relative jumps stay valid. A pair whose second
// instruction is a jump target is not folded. *end receives the new end; *trackPos (may be null; -1 for
// none), a code position of an instruction, follows that instruction. True when something was folded.
bool ZIAFoldConstants(ZIAUnit* code, int64_t start, int64_t* end, int64_t* trackPos);
