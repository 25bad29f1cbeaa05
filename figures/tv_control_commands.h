// The in-figure control commands of the language (slider, button, pushbutton, popupmenu, textfield, settabs,
// vertcontrols) as workers on an open display list; the runtime's rows find the list and the subplot and call
// them with the target of tv_curve_commands.h.
//
// A worker takes its nIn arguments from the engine stack (the first deepest). Controls keep no state between
// drawings: every element is built from the arguments alone, with its layout slots (written by the renderer)
// set to 0. Each element is written whole or not at all: *position moves past an element only once it is
// complete, so a command that fails keeps the elements it finished before and nothing of the one that failed.
// On success the arguments are removed.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"

// Colour double of a control from a style record: 1 (the default look) with the default-colour flag, else
// the line colour word, a word of 1 stored as 0.
double TVControlColor(const TVStyle_struct& style);

// slider (label, value, minmax [, scale] [, style] [, id]): kinds 69 and 70, one element per row of value.
int TVXF_Slider(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// button (label, value [, type] [, style] [, id]): kinds 71 to 73, one element per row of buttons.
int TVXF_Button(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// pushbutton (label [, style] [, id]): kind 71, one element per line of the label.
int TVXF_PushButton(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// popupmenu (title, items, selection [, style] [, id]): one kind-74 element.
int TVXF_PopupMenu(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// textfield (label, format, value [, style] [, id]): kind 75 per number or one kind 76 for a text.
int TVXF_TextField(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// settabs (text or widths): one kind-77 element.
int TVXF_SetTabs(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
// vertcontrols (flag): one kind-78 element.
int TVXF_VertControls(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
