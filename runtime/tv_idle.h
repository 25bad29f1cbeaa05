// Idle processing: the document's idle handler runs when it is due, at a rate derived from the processor
// time it takes, or at the period or load fraction it asks for (the _idlerate and _idleamount outputs, the
// _idletime and _idleprop rows), between the runtime's minimum period and 10 s. Times come from the host's
// chrono function: timer slot 0 on the wall clock gives "now", slot 1 on the processor clock measures the
// handler; without a chrono function both read 0 and the handler is due at every call.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// The longest period between two runs of an idle handler, in seconds.
constexpr double TV_MAX_IDLE_PERIOD = 10.0;

// Runs the instance's idle handler when it is due: 10201 when it is not (or idle processing is off), 10043
// for a nonexistent instance, 0 without idle handler. A failing handler (a cancel included) turns idle
// processing off; the result is its code, 402 giving 0. With remake a successful handler is followed by a
// rebuild of the display lists without figure-property save (skipped for a 1 x 1 grid whose subplot has no
// figure or no draw handler) and the redraw flag.
int TVIdle(TV_struct** handle, int64_t id, bool remake);
// 10201 while a handler runs; otherwise TVIdle with the rebuild.
int TV_Idle(TV_struct** handle, int64_t id);
// The time at which the handler is next due; -1 for a nonexistent instance.
double TV_GetIdleNextTime(TV_struct* ctx, int64_t id);
// The instance declares an idle handler and idle processing is on.
bool TV_IsIdleEnabled(TV_struct* ctx, int64_t id);
// Turns idle processing off, or on again (due at once, period from the measured time).
void TV_SetIdleState(TV_struct* ctx, int64_t id, bool on);

// Rows of the standard runtime table. idlestate([logical]): the document's own switch.
int XF_IdleState(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
// _idletime(t), _idleprop(p): the next period in seconds, or the load fraction, for the running handler's
// instance.
int XF_IdleTime(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int XF_IdleProp(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
