// The dialog rows of the standard runtime table: messages and questions through the host's dialog callback,
// and the option structure they read.
#pragma once
#include "engine/zia_options.h"
#include "engine/zia_registry.h"

// NPrec, Prompt, Title; hidden: Format, OKIsDefault, SingleLine, NoChangeIsCancel.
extern const ZIAOptionEntry dialogOptTable[];

// dialog(prompt or options): a message with an OK button, and a Cancel button when one output is asked for
// (true for OK). dialog(prompt or options, values...): the values as source text, edited by the user and
// evaluated again until the text is a list of as many side-effect-free expressions, whose values are the
// outputs ([values..., ok] with one more output). Cancel cancels the calling handler, or gives empty arrays
// and false with the extra output. Named arguments are options of dialogOptTable.
int XF_Dialog(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The initial text of a value dialog in units (cap of them): the source text of the nValues values at depths
// first, first - 1, ... (the first value deepest), separated by ","; no further value is written once less than
// 51 units of room remain, a value that does not fit is cut short, and "..." ends a text that came within 30
// units of the end. oneLine writes matrix rows separated by "; " instead of line breaks. Answers 0 (the stack
// as it was) or the dump's error; 3 when cap leaves no room for one value. valueEnds (nValues of them, or
// null) receives where the text of each value ends, -1 for a value not written whole.
int TVDialogValuesText(ZIAContext* ctx, int64_t first, int64_t nValues, bool oneLine, int nPrec, ZIAUnit* units,
                       int64_t cap, int64_t* outLength, int64_t* valueEnds = nullptr);
// dialogset(name, value, ...): an option structure of dialogOptTable.
int XF_DialogSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
