// The special handler inputs read from the click state and the event fields of the current handler call:
// the point family (_x, _z, _theta, _p0, _kz, _dx, _q, ...), the element fields, _m, _param, _key and _event.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// Ids up to this one are special inputs and outputs or hidden variables of every instance.
constexpr int64_t TV_LAST_HIDDEN_ID = 108;

// Validity bits of TVClickState::validBits.
enum : int64_t {
  TV_CLICK_X = 0x1, TV_CLICK_X0 = 0x2, TV_CLICK_X1 = 0x4, TV_CLICK_Y = 0x8, TV_CLICK_Y0 = 0x10,
  TV_CLICK_Y1 = 0x20, TV_CLICK_Z0 = 0x40, TV_CLICK_Z1 = 0x80, TV_CLICK_Q = 0x100, TV_CLICK_Q2 = 0x200,
  TV_CLICK_STRING = 0x400, TV_CLICK_SHIFT = 0x1000, TV_CLICK_ID = 0x2000, TV_CLICK_NB = 0x4000,
  TV_CLICK_IX = 0x8000, TV_CLICK_DISPLACEMENT = 0x10000,
};

// Pushes the value of the click-state input `id` (2 to 28, 30 to 33; 26 _v is not of the family) for the instance: an empty array
// when the bits it needs are not all valid. isDocument is the previous-frame flag handed to the subplot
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
