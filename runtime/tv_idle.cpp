// Idle processing and its rows.
#include "runtime/tv_idle.h"

#include "engine/zia_args.h"
#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"

namespace {

// Runs a document's idle handler once its due time has passed and works out when it is due next.
// TVIdle checks the due time, measures the handler call, turns the measurement into a period with
// NextPeriod and then rebuilds the display lists. While it runs, the handler can steer this
// through the rows at the end, which store a mode and a value in the instance. idleValue therefore
// has two roles: the requested period or fraction during the run, and the absolute next due time
// after it.
constexpr int64_t kIdleOn = 2;
constexpr int64_t kModeMeasured = 0, kModePeriod = 1, kModeFraction = 2;
// Mode 0: the period is the measured time divided by this, at least kMeasuredFloor.
constexpr double kMeasuredLoad = 0.9;
constexpr double kMeasuredFloor = 0.1;

// Seconds on a runtime timer slot (0 without chrono function), resetting the slot with reset.
double Elapsed(TV_struct* c, int64_t slot, bool cpu, bool reset) {
  if (!c->chronoFn) return 0;
  return c->chronoFn(c->timerSlots + slot * c->timerSlotSize, cpu ? 1 : 0, reset ? 1 : 0, c->chronoData);
}

// The minimum and the maximum apply in every mode, the maximum last, so it wins over a larger
// minimum. With a small minimum, a measured 0.45 s gives 0.5 s in mode 0 and 0.02 s gives the
// floor of 0.1 s; a fraction of 0.5 turns 0.2 s into 0.4 s.
double NextPeriod(const TVInstance* inst, double measured, double minimum) {
  double p = kMeasuredFloor;
  switch (inst->idleMode) {
    case kModeFraction: p = measured / inst->idleValue; break;
    case kModePeriod: p = inst->idleValue; break;
    case kModeMeasured:
      p = measured / kMeasuredLoad > kMeasuredFloor ? measured / kMeasuredLoad : kMeasuredFloor;
      break;
    default: break;
  }
  // A fraction of 0 or a NaN asked for counts as the shortest period.
  if (!(p >= minimum)) p = minimum;
  return p > TV_MAX_IDLE_PERIOD ? TV_MAX_IDLE_PERIOD : p;
}

// A 1 x 1 grid whose subplot has no figure or no draw handler: the rebuild would draw nothing new.
bool NothingToRebuild(const TVInstance* inst) {
  if (inst->rows * inst->cols != 1) return false;
  const TVSubplot& sp = inst->subplots[0];
  return sp.figure < 0 || sp.handlers[TV_SP_DRAW] < 0;
}

TVInstance* RowInstance(void* param) {
  TV_struct* c = TVRuntimeOf(param);
  return c ? TVGetInstance(c, c->fnUserData.instance) : nullptr;
}

int SetIdleRequest(ZIAContext* e, void* param, int64_t mode) {
  TVInstance* inst = RowInstance(param);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  double value = 0;
  // Popped before the instance is changed, so a wrong argument leaves the earlier mode and value
  // in place.
  if (int code = ZIA_PopReal(e, &value)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  inst->idleMode = mode;
  inst->idleValue = value;
  return 0;
}

}  // namespace

int TVIdle(TV_struct** handle, int64_t id, bool remake) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const double now = Elapsed(c, 0, false, false);
  // The handler waits only while the due time is ahead and both times are positive; a clock that
  // reads 0 never holds it back.
  if ((inst->idleValue > now && now > 0 && inst->idleValue > 0) || !inst->idleEnabled || inst->idleState != kIdleOn)
    return TV_ERR_BUSY;
  int64_t header = 0;
  if (int code = TVGetLibOffset(c, id, &header)) return code;
  int64_t pos = -1;
  if (TVGetNextLibElement(c, id, &pos, TV_REC_IDLE) != 0) return 0;

  Elapsed(c, 1, true, true);
  // A request holds for one run: the mode falls back here, before the call, so the handler must
  // ask again each time to keep its own rate.
  inst->idleMode = kModeMeasured;
  TVCallArgs a;
  a.instance = id;
  a.handler = pos + 2;
  a.eventKind = TV_REC_IDLE;
  a.name = "idle";
  const int code = TVCallFunction(handle, a);
  // The call may replace the block or remove the instance, so both pointers are fetched again.
  c = *handle;
  if (!(inst = TVGetInstance(c, id))) return code;
  const double measured = Elapsed(c, 1, true, false);
  // The period counts from the start of the run, not from its end: started at 100 s with a period
  // of 0.5 s, the handler is due again at 100.5 s.
  inst->idleValue = now + NextPeriod(inst, measured, c->minIdlePeriod);
  inst->lastIdleTime = now;
  if (code) {
    inst->idleState = 0;
    return code == ZIA_ERR_NESTED_CALL ? 0 : code;
  }
  if (!remake || c->partialCancel || NothingToRebuild(inst)) return 0;
  // A failed rebuild turns idle processing off but still returns 0, because the handler itself
  // succeeded.
  if (TVMakeSubPlotsNoSaveFig(handle, id)) {
    if ((inst = TVGetInstance(*handle, id))) inst->idleState = 0;
    return 0;
  }
  // The new lists reach the screen through the host's post-processing step.
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags |= TV_UPDATE_REDRAW;
  return 0;
}

int TV_Idle(TV_struct** handle, int64_t id) {
  if ((*handle)->handlerBusy) return TV_ERR_BUSY;
  return TVIdle(handle, id, true);
}

double TV_GetIdleNextTime(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst ? inst->idleValue : -1;
}

// The document's own switch, idleEnabled, is not consulted here, although TVIdle refuses to run
// without it.
bool TV_IsIdleEnabled(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst && TV_DoesIdleHandlerExist(c, id) && inst->idleState != 0;
}

void TV_SetIdleState(TV_struct* c, int64_t id, bool on) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  if (!on) {
    inst->idleState = 0;
  } else if (inst->idleState == 0) {
    // Reached only from state 0, so switching on twice does not discard the mode in use.
    inst->idleState = kIdleOn;
    inst->idleMode = kModeMeasured;
  }
  inst->updateFlags |= TV_UPDATE_MENU_STATES;
}

int XF_IdleState(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
  TVInstance* inst = RowInstance(param);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  // Room for the result first: the argument is taken only when nothing can fail after it.
  if (nOut != 0)
    if (int code = ZIACheckStackRoom(e, ZIA_DESC_WORDS, 1)) return code;
  if (nIn >= 1) {
    uint8_t truth = 0;
    if (int code = ZIA_PopBoolean(e, &truth)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
    inst->idleEnabled = truth ? 1 : 0;
    return nOut < 0 ? ZIA_PushVoid(e) : nOut > 0 ? ZIA_PushBoolean(e, inst->idleEnabled) : 0;
  }
  return nOut != 0 ? ZIA_PushBoolean(e, inst->idleEnabled) : 0;
}

int XF_IdleTime(ZIAContext* e, int64_t, int64_t, void* param) { return SetIdleRequest(e, param, kModePeriod); }
int XF_IdleProp(ZIAContext* e, int64_t, int64_t, void* param) { return SetIdleRequest(e, param, kModeFraction); }
