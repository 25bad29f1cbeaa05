// The dialog rows of the standard runtime table: messages and questions through the host's dialog callback,
// and the option structure they read.
#pragma once
#include "engine/zia_options.h"
#include "engine/zia_registry.h"

// NPrec, Prompt, Title; hidden: Format, OKIsDefault, SingleLine, NoChangeIsCancel.
extern const ZIAOptionEntry dialogOptTable[];

// dialog(prompt or options): a message with an OK button, and a Cancel button when one output is asked for
// (true for OK). Editing values, dialog(prompt, values...), is not built yet and answers "undefined function".
int XF_Dialog(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// dialogset(name, value, ...): an option structure of dialogOptTable.
int XF_DialogSet(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
