/*
 * Puts the control-system plot commands behind the engine's extension-call signature. An entry
 * recovers the runtime from its row parameter, looks up the plot target, runs a decoder on copies
 * of the arguments and, on success, sets the instance's redraw bit if the command's group asks for
 * it. The model commands share one path and differ in a constant row; the others pass a worker
 * function or a set of grid kinds. The target is looked up before the copies are pushed, so a call
 * that fails there leaves the argument stack alone.
 */
#include "runtime/tv_ctlplot_entries.h"

#include "control/tv_ctl_bode.h"
#include "control/tv_ctl_erlocus.h"
#include "control/tv_ctl_fetch.h"
#include "control/tv_ctl_lsim.h"
#include "control/tv_ctl_nyquist.h"
#include "control/tv_ctl_poles.h"
#include "control/tv_ctl_rlocus.h"
#include "control/tv_ctl_step.h"
#include "engine/zia_base.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"

namespace {

// What the entries differ in: whether no current subplot is allowed to a call with outputs, which style of the
// instance is the default, and when the redraw bit is set.
enum class Group {
  Model,    // the model commands, lsim, dlsim: outputs without a subplot; redraw when drawing
  // Unlike Model, a missing subplot is an error here even when outputs are requested.
  Initial,  // initial, dinitial: redraw when drawing
  Always,   // hstep, plotroots: redraw on success
  ERLocus,  // no figure made for scripts; redraw on success
  Grid,     // grid style; redraw on success
};

// The plot target of a call: all null (capacity 0) for a call with outputs and no current subplot.
struct Frame {
  // Stays null when Locate lets a call with outputs through without a subplot; MarkRedraw tests
  // for that.
  TVInstance* inst = nullptr;
  TVCommandTarget target{nullptr, nullptr, 0, nullptr, nullptr};
};

// Fills the frame only when a target was found. Example: a step call without a subplot and with
// nOut 1 returns 0 and leaves the frame empty, so the worker can still compute its outputs; with
// nOut 0 the same call returns ZIA_ERR_BAD_CONTEXT.
int Locate(TV_struct* c, Group group, int64_t nOut, Frame* f) {
  // erlocus makes no figure: without one open it has no target.
  const bool figure = c->fnUserData.instance != -1 || c->currentInstance >= 0;
  TVCommandTarget t;
  TVInstance* inst = nullptr;
  // For erlocus with instance -1 and no current instance the error is chosen without calling
  // TVGraphicsTarget, since that call could make a figure.
  const int code = group == Group::ERLocus && !figure ? ZIA_ERR_BAD_CONTEXT : TVGraphicsTarget(c, &t, &inst);
  // Only the missing context is forgiven; any other code from the lookup is returned even to a
  // Model call with outputs.
  if (code == ZIA_ERR_BAD_CONTEXT && group == Group::Model && nOut > 0) return 0;
  if (code) return code;
  f->inst = inst;
  f->target = t;
  return 0;
}

// Runs a worker on copies of the nIn arguments: whatever fails, the arguments stay as they were, so that a lack
// of room is cured by growing the block and running the call again. On success the arguments go from under
// the worker's results.
template <class Run>
int OnCopies(ZIAContext* e, int64_t nIn, int64_t results, Run run) {
  // Each argument takes ZIA_DESC_WORDS descriptor words, so a count that the used descriptors
  // cannot cover is refused before anything is copied.
  if (nIn < 0 || ZIA_DESC_WORDS * nIn > e->descUsed) return ZIA_ERR_BAD_ARG;
  // Taken before the copies are pushed, so that resetting to these marks drops the copies together
  // with anything a failing worker left above them.
  const int64_t descMark = e->descUsed, dataMark = e->dataUsed;
  if (int code = ZIA_PickObjects(e, 0, nIn)) return code;
  if (int code = run()) {
    e->descUsed = descMark;
    e->dataUsed = dataMark;
    return code;
  }
  // The worker must have consumed its copies and left exactly `results` values, because the
  // originals are looked for at that depth. With two arguments a, b and one result r the stack
  // goes a b, a b a b, a b r, and finally r.
  return ZIA_RemoveObjects(e, results, nIn);
}

// A negative count stands for one result: -1 gives 1, 0 gives 0, 2 gives 2. OnCopies relies on
// this number to find the arguments under the results.
int64_t ResultCount(int64_t nOut) { return nOut > 0 ? nOut : nOut < 0 ? 1 : 0; }

// For Model and Initial a call with nOut 1 only returns data and leaves the flags alone, while
// nOut 0 or below counts as drawing. The other groups mark whatever nOut is. The bit is or-ed in,
// so other pending update flags survive.
void MarkRedraw(const Frame& f, Group group, int64_t nOut) {
  const bool drawing = (group != Group::Model && group != Group::Initial) || nOut <= 0;
  if (f.inst && drawing) f.inst->updateFlags |= TV_UPDATE_REDRAW;
}

using ModelRow = TVCtlCommand;

// The worker may receive a target of null pointers with capacity 0, when outputs are requested and
// there is no subplot.
int EnterModel(ZIAContext* e, int64_t nIn, int64_t nOut, void* param, const ModelRow& row) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  Frame f;
  // Done before Locate, so that the target is read after any change this call makes to the list.
  TVMakeListRoom(c, nIn);
  if (int code = Locate(c, Group::Model, nOut, &f)) return code;
  const int code = OnCopies(e, nIn, ResultCount(nOut), [&] {
    return TVXF_FetchTFOrSS(e, nIn, nOut, &f.target, row);
  });
  if (code == 0) MarkRedraw(f, Group::Model, nOut);
  return code;
}

//                               tf, ss, producer, properness, single input, discrete, period, vector, options
constexpr ModelRow kBodeMagRow{TV_EL_TF_MAG, TV_EL_SS_MAG, TVPlotAddBodeMag, 0, true, false, false, true, true};
constexpr ModelRow kBodePhaseRow{TV_EL_TF_PHASE, TV_EL_SS_PHASE, TVPlotAddBodePhase, 0, true, false, false, true, true};
constexpr ModelRow kDBodeMagRow{TV_EL_DTF_MAG, TV_EL_DSS_MAG, TVPlotAddBodeMag, 0, true, true, true, true, true};
constexpr ModelRow kDBodePhaseRow{TV_EL_DTF_PHASE, TV_EL_DSS_PHASE, TVPlotAddBodePhase,
    0, true, true, true, true, true};
// -1 in the ss column: this command has no element kind for state-space models. The Nichols and
// root locus rows do the same.
constexpr ModelRow kNyquistRow{TV_EL_TF_NYQUIST, -1, TVPlotAddNyquist, 0, true, false, false, true, true};
// Discrete with the period column off, as in kDNicholsRow; the other discrete rows have both on.
constexpr ModelRow kDNyquistRow{TV_EL_DTF_NYQUIST, -1, TVPlotAddNyquist, 0, true, true, false, true, true};
constexpr ModelRow kNicholsRow{TV_EL_TF_NICHOLS, -1, TVPlotAddNichols, 0, true, false, false, true, true};
constexpr ModelRow kDNicholsRow{TV_EL_DTF_NICHOLS, -1, TVPlotAddNichols, 0, true, true, false, true, true};
// The reverse of the Nyquist rows: no transfer-function kind, and the single-input column is off.
constexpr ModelRow kSigmaRow{-1, TV_EL_SS_SIGMA, TVPlotAddSigma, 0, false, false, false, true, true};
constexpr ModelRow kDSigmaRow{-1, TV_EL_DSS_SIGMA, TVPlotAddSigma, 0, false, true, true, true, true};
constexpr ModelRow kStepRow{TV_EL_TF_STEP, TV_EL_SS_STEP, TVPlotAddStep, 1, true, false, false, false, true};
constexpr ModelRow kDStepRow{TV_EL_DTF_STEP, TV_EL_DSS_STEP, TVPlotAddStep, 1, true, true, true, false, true};
// The properness column is 2 here and 1 in the discrete row, so neither row can be made from the
// other by switching the discrete and period flags alone.
constexpr ModelRow kImpulseRow{TV_EL_TF_IMPULSE, TV_EL_SS_IMPULSE, TVPlotAddImpulse,
    2, true, false, false, false, true};
constexpr ModelRow kDImpulseRow{TV_EL_DTF_IMPULSE, TV_EL_DSS_IMPULSE, TVPlotAddImpulse,
    1, true, true, true, false, true};
// The only row with the options column off.
constexpr ModelRow kRLocusRow{TV_EL_TF_RATIO, -1, TVPlotAddRLocus, 0, true, false, false, false, false};

// The commands with decoders of their own: (context, input count, output count, discrete flag, target).
using Worker = int (*)(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool discrete, const Frame& f);

// Same sequence as EnterModel, but the worker calls OnCopies itself, because only it knows how
// many results it leaves: none for some commands, ResultCount(nOut) for others.
int EnterWorker(ZIAContext* e, int64_t nIn, int64_t nOut, void* param, Group group, Worker worker, bool discrete) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  Frame f;
  TVMakeListRoom(c, nIn);
  if (int code = Locate(c, group, nOut, &f)) return code;
  const int code = worker(e, nIn, nOut, discrete, f);
  if (code == 0) MarkRedraw(f, group, nOut);
  return code;
}

// Leaves no results whatever nOut is, so 0 is passed as the result count and the arguments are
// simply removed.
int HStep(ZIAContext* e, int64_t nIn, int64_t, bool, const Frame& f) {
  return OnCopies(e, nIn, 0, [&] { return TVXF_HStep(e, nIn, &f.target); });
}
int LSim(ZIAContext* e, int64_t nIn, int64_t nOut, bool discrete, const Frame& f) {
  return OnCopies(e, nIn, ResultCount(nOut), [&] {
    return TVXF_LSim(discrete, e, nIn, nOut, &f.target);
  });
}
int Initial(ZIAContext* e, int64_t nIn, int64_t nOut, bool discrete, const Frame& f) {
  return OnCopies(e, nIn, ResultCount(nOut), [&] {
    return TVXF_Initial(discrete, e, nIn, nOut, &f.target);
  });
}
// The decoder takes the target's parts singly. Locate never returns success with an empty frame
// for this group, so they come from a real lookup.
int ERLocus(ZIAContext* e, int64_t nIn, int64_t, bool, const Frame& f) {
  const TVCommandTarget& t = f.target;
  return OnCopies(e, nIn, 0, [&] { return TVXF_ERLocus(e, nIn, t.scale, t.list, t.capacity, t.position); });
}
int PlotRoots(ZIAContext* e, int64_t nIn, int64_t, bool, const Frame& f) {
  return OnCopies(e, nIn, 0, [&] { return TVXF_PlotRoots(e, nIn, &f.target); });
}

// Element kinds handed to TVXF_GenericGrid; -1 marks a kind the command does not have.
struct GridRow {
  int64_t defaultKind, firstKind, secondKind;
};

// Grids have no outputs: Locate gets 0 for the count, so a missing subplot is an error, and
// OnCopies expects no results. Unlike the other two paths, this one does not call TVMakeListRoom.
int EnterGrid(ZIAContext* e, int64_t nIn, void* param, const GridRow& row) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_BAD_CONTEXT;
  Frame f;
  if (int code = Locate(c, Group::Grid, 0, &f)) return code;
  const int code = OnCopies(e, nIn, 0, [&] {
    return TVXF_GenericGrid(e, row.defaultKind, row.firstKind, row.secondKind, nIn, &f.target);
  });
  if (code == 0) MarkRedraw(f, Group::Grid, 0);
  return code;
}

}  // namespace

int XF_BodeMag(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kBodeMagRow); }
int XF_BodePhase(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kBodePhaseRow);
}
int XF_DBodeMag(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kDBodeMagRow);
}
int XF_DBodePhase(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kDBodePhaseRow);
}
int XF_Nyquist(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kNyquistRow); }
int XF_DNyquist(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kDNyquistRow);
}
int XF_Nichols(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kNicholsRow); }
int XF_DNichols(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kDNicholsRow);
}
int XF_Sigma(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kSigmaRow); }
int XF_DSigma(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kDSigmaRow); }
int XF_Step(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kStepRow); }
int XF_DStep(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kDStepRow); }
int XF_Impulse(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kImpulseRow); }
int XF_DImpulse(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterModel(e, nIn, nOut, p, kDImpulseRow);
}
int XF_RLocus(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) { return EnterModel(e, nIn, nOut, p, kRLocusRow); }
int XF_HStep(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Always, HStep, false);
}
int XF_LSim(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Model, LSim, false);
}
// Shares its worker with XF_LSim; the last argument alone selects the discrete form.
int XF_DLSim(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Model, LSim, true);
}
// The Initial group makes this call fail without a subplot even when outputs are requested,
// whereas XF_LSim would still compute them.
int XF_Initial(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Initial, Initial, false);
}
int XF_DInitial(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Initial, Initial, true);
}
int XF_PlotRoots(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::Always, PlotRoots, false);
}
int XF_ERLocus(ZIAContext* e, int64_t nIn, int64_t nOut, void* p) {
  return EnterWorker(e, nIn, nOut, p, Group::ERLocus, ERLocus, false);
}
int XF_ZGrid(ZIAContext* e, int64_t nIn, int64_t, void* p) {
  return EnterGrid(e, nIn, p, {TV_EL_ZGRID, TV_EL_ZGRID_DAMP, TV_EL_ZGRID_FREQ});
}
int XF_SGrid(ZIAContext* e, int64_t nIn, int64_t, void* p) {
  return EnterGrid(e, nIn, p, {TV_EL_SGRID, TV_EL_SGRID_DAMP, TV_EL_SGRID_FREQ});
}
// Neither a first nor a second kind, so both are -1; XF_NGrid lacks only the second.
int XF_HGrid(ZIAContext* e, int64_t nIn, int64_t, void* p) { return EnterGrid(e, nIn, p, {TV_EL_HGRID, -1, -1}); }
int XF_NGrid(ZIAContext* e, int64_t nIn, int64_t, void* p) {
  return EnterGrid(e, nIn, p, {TV_EL_NGRID, TV_EL_NGRID_MAG, -1});
}
