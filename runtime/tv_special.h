// The special handler inputs read from the click state and the event fields of the current handler call:
// the point family (_x, _z, _theta, _p0, _kz, _dx, _q, ...), the element fields, _m, _param, _key and _event.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// Ids up to this one are special inputs and outputs or hidden variables of every instance.
constexpr int64_t TV_LAST_HIDDEN_ID = 108;

// The dragged-in data text of the handler call in progress. The click state keeps it as an offset from the
// context's first byte, stored again at the start of every attempt of a handler call: a text in the block
// stays found when a handler's growth moves the block, a host text outside it until the block moves.
void TVSetClickXData(TV_struct* ctx, const char* text, int64_t length);
const char* TVClickXData(TV_struct* ctx);  // null without data

// The hit test of a press on the instance's display list (TVConvertClickInList), with its effects on the
// instance: a control press marks it for redrawing and pauses its idle processing, a text field becomes the
// field being edited. maxDist is the host's click distance; *changed (optional) is set to 1 when the press
// changed what a control shows. Scratch is the largest free plot block, never the list itself.
bool TVConvertClick(TV_struct* ctx, int64_t instance, int64_t subplot, TVScale* scale, bool shift, bool apply,
                    double px, double py, double maxDist, uint8_t* changed, TVClickState* click);
// The drag conversion (TVConvertDragInList) on the instance's list; a changed pressed look marks it for
// redrawing.
void TVConvertDrag(TV_struct* ctx, int64_t instance, int64_t subplot, TVScale* scale, bool shift,
                   TVClickState* click, double px, double py, uint8_t* clamped);

// Pushes the value of the click-state input `id` (2 to 28, 30 to 33; 26 _v is not of the family) for the instance: an
// empty array when the bits it needs are not all valid. isDocument is the previous-frame flag handed to the subplot
// parameter for _param. 108 for an id outside the family.
int TVPushSpecialArgin(TV_struct* ctx, int64_t instance, int64_t id, bool isDocument);
// (x1 + i y1) / (x + i y) by Smith's method; a zero divisor gives (x1 / 0) + 0i when y1 = 0, else NaN + NaN i.
void TVComplexQuotient(double x1, double y1, double x, double y, double* re, double* im);
// The name of a handler's event kind ("mousedown", ...); "" for kinds without one.
const char* TVEventName(int64_t eventKind);
// The key name of a key code: "up", "down", "left", "right" for the arrows, "" for 0, else null (the key is
// its own one-character string).
const char* TVKeyName(uint16_t code);

// _event: the event kind's name, "" while the instance's drag is pending or without an instance.
int TVPushEventName(TV_struct* ctx, int64_t instance);
// _key: the key name, or the key code as a one-character string.
int TVPushKey(TV_struct* ctx, int64_t instance);
// _xdata (type false) or _xdatatype (type true) of a pasted or dropped text. A text that starts with the
// header «%TV xdata "type» holds one side-effect-free expression after the header line; it is outside input,
// so it runs sandboxed, in slices polling the host's abort, and the block is never grown for it: 124 for more
// than one expression, 108 for one with side effects, 500 when aborted, memory errors as they come. Any
// other text is plain: its type "text", its data the bytes. No text: an empty string.
int TVPushXDataArgin(TV_struct* ctx, bool type, const char* text, int64_t length);
// _v: a structure with one field per dumpable document variable of the instance defined in the current
// frame, in declaration order, each read as document variables are read (the instance's readPreviousFrame).
// An empty structure without an instance.
int TVPushAllVars(TV_struct* ctx, int64_t instance);

// Rows of the standard runtime table: the special inputs of handler code, no argument and one result, read
// for the instance of the running code.
template <int Id>
int XF_TVSpecialArgin(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_TVAllVars(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_TVEvent(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_TVKey(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_TVFd(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
// _xdata: the instance's hidden variable 39 when set (by a call from another instance), else the data text.
int XF_TVXData(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_TVXDataType(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
// firstrun: the instance's firstRun flag (false without an instance).
int XF_TVFirstRun(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
// _width (Height false), _height: the instance's drawing area times the drawing callbacks' size scales (0
// without an instance).
template <bool Height>
int XF_TVAreaSize(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
// _auto: the function-table index of the function running in the current frame when it is a constant
// definition ("define"); 400 for any other code; an empty array without an instance.
int XF_TVAuto(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
