// Styles, colours, fonts and margins given as values of the language: decoding them from the stack into
// records and pushing records back as structures.
#pragma once
#include "engine/zia_context.h"
#include "figures/tv_styles.h"

// Converts the colour value on top of the stack and pops it: a colour name or '#' hex string, a real double
// or single array of 1 (grey), 3 or 4 components in 0..1, or a uint8 (as is) or uint16 (high bytes) array
// of as many. given is false for an empty value, the colour then unchanged. 21 for another component
// count, 46 for another type, "tv:colorname" for an unknown string; nothing is popped on an error.
int TVPopColor(ZIAContext* ctx, uint32_t* color, bool* given);

// A string; a structure (array) with fields, all of them plot options (rows of plotOptTable); a list or cell array
// whose first element is a style argument.
bool TVIsStyleArg(ZIAContext* ctx, int64_t depth);

// Decodes the style string, structure (array), or list or cell array of structures at depth into count
// records over the defaults (the initial record when null); the argument is replaced, at its depth, by a
// binary object holding the records, and records points into it (valid until the stack changes below it).
int TVDecodeStyleArg(ZIAContext* ctx, int64_t depth, const TVStyle_struct* defaults, TVStyle_struct** records,
                     int64_t* count);

// The font or margin structure at depth into a record; the structure stays.
int TVDecodeFontStruct(ZIAContext* ctx, int64_t depth, TVFont_struct* font);
int TVDecodeMarginStruct(ZIAContext* ctx, int64_t depth, TVMargin_struct* margins);

// Push a record as a structure; nothing is left on the stack on an error.
int TVPushStyleStruct(ZIAContext* ctx, const TVStyle_struct* record);
int TVPushFontStruct(ZIAContext* ctx, const TVFont_struct* font);
int TVPushMarginStruct(ZIAContext* ctx, const TVMargin_struct* margins);
// Appends the colour as field name of the structure on top: its colorDict name when it has one, else a
// uint8 row of 3 (opaque) or 4 components.
int addColorField(ZIAContext* ctx, const char* name, uint32_t color);
