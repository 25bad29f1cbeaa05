/*
 * Gathers the built-in functions, hooks and group markers of the runtime into one constant table
 * that gives each row's name, entry point, parameter and argument bounds. Rows can share an entry
 * point and differ only in the parameter: "cond" and "rank" both run XF_L_Rank, with 'c' and 'r'.
 * The host's part is filled at run time, so its rows point at fixed forwarders that consult one
 * shared callback record on every call. TVSetHostRows replaces that record and hands its library
 * reader on to the engine, while TVGetHostRows exposes it for reading. A shell can therefore
 * install, change or withdraw its callbacks without the table changing.
 */
#include "runtime/zia_stdruntime.h"

#include "control/tv_ctl_poles.h"
#include "engine/zia_string.h"
#include "linalg/zia_lapack.h"
#include "linalg/zia_lapack_factor.h"
#include "linalg/zia_lapack_solve.h"
#include "linalg/zia_lapack_spectral.h"
#include "figures/tv_plot_options.h"
#include "runtime/tv_builtin_rows.h"
#include "runtime/tv_ctlplot_entries.h"
#include "runtime/tv_datafiles.h"
#include "runtime/tv_dialog_rows.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_embedded_files.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_layout_rows.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_scale_rows.h"
#include "runtime/tv_special.h"
#include "runtime/zia_timeenv.h"
#include "textio/zia_stdio.h"

namespace {

// A row parameter that is a selector character rather than an address.
void* Selector(char c) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned char>(c))); }

// The one record of host callbacks, used for every context: no forwarder looks at ctx to choose a
// callback. Static storage means it is zero-initialized before any code runs, so a forwarder
// called before TVSetHostRows finds null pointers and takes its fallback. It holds plain pointers
// next to their parameters: hookParameter goes with the three descriptor hooks, quitParameter with
// quit, and panelParameter with the file and URL built-ins. Changing it anywhere but in
// TVSetHostRows would leave the engine's library reader out of step.
TVHostRows hostRows;

// The host rows forward to what the shell filled.
int HostWrite(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void*) {
  // The host's own hookParameter is passed, not the hook's unnamed last argument, because the
  // "+write" row is constant and carries nullptr there. ZIA_ERR_NO_FD says that this hook does not
  // serve the descriptor, which matters because the table has another "+write" row, for embedded
  // files. With no callback a write of 5 bytes to descriptor 1 returns that code and the bytes are
  // never looked at; with one, the callback's result is returned unchanged, so a callback that
  // serves only some descriptors can give the same answer for the rest.
  return hostRows.write ? hostRows.write(ctx, fd, bytes, length, hostRows.hookParameter) : ZIA_ERR_NO_FD;
}
// Stands behind the "+iocbuffering" row and has the same shape as HostWrite. The signature must
// stay as it is even though the last argument is unused, since the function's address is placed in
// the table through ZIAHookFn, next to hooks with different argument lists.
int HostIOBuffering(ZIAContext* ctx, int64_t fd, uint8_t flag, void*) {
  // The flag goes to the callback uninterpreted, so its meaning is settled between the engine and
  // the host. All three descriptor hooks share hookParameter, and a host that needs separate state
  // for each has to reach it through that single pointer.
  return hostRows.ioBuffering ? hostRows.ioBuffering(ctx, fd, flag, hostRows.hookParameter) : ZIA_ERR_NO_FD;
}
// Stands behind the host's "+iocontrol" row; embedded files have a row of the same name earlier in
// the table. Request codes are not examined here, so a new request needs no change in this
// function, only in the host's callback.
int HostIOControl(ZIAContext* ctx, int64_t fd, int64_t request, int64_t* value, void*) {
  // The value pointer is handed over as it is, so whatever the callback stores there is seen
  // directly by the caller. Without a callback nothing is written through it: a caller has to
  // check the returned code before it relies on *value.
  return hostRows.ioControl ? hostRows.ioControl(ctx, fd, request, value, hostRows.hookParameter) : ZIA_ERR_NO_FD;
}
// Common path of the built-ins that are backed by a host function. The callback and its parameter
// arrive by value, read from hostRows just before the call, so a callback that itself calls
// TVSetHostRows goes on running with the pair it was started with, and the new pair applies from
// the next call. Each caller has to pair a callback with the parameter that belongs to it; nothing
// here can detect a mismatch, because the parameter is an untyped pointer.
int CallHostRow(ZIAXFn fn, void* parameter, ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  // The fallback differs from that of the hooks on purpose of the call: a built-in is called by
  // its name and has to report an error to the calling code, while a hook declines a descriptor
  // that another hook may serve. On this path the arguments are left untouched and no result is
  // pushed. Otherwise nIn and nOut reach the callback unchanged, and it takes over the whole duty
  // of reading inputs and producing outputs.
  return fn ? fn(ctx, nIn, nOut, parameter) : ZIA_ERR_NOT_SUPPORTED;
}
// Runs the "quit" row, whose bounds are all zero: it takes no inputs and gives no outputs.
int XF_HostQuit(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  // Quit has a parameter of its own, so the part of the shell that ends the program need not share
  // state with the part that shows file panels.
  return CallHostRow(hostRows.quit, hostRows.quitParameter, ctx, nIn, nOut);
}
// Runs the "getfile" row, declared with {0, 2, 1, 1}: none to two inputs and exactly one output.
// The host callback has to push that output when it succeeds, as nothing is pushed on its behalf
// here.
int XF_GetFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  // The same panelParameter also serves putFile and launchUrl, so a host that fills these three
  // has to give them one common state object.
  return CallHostRow(hostRows.getFile, hostRows.panelParameter, ctx, nIn, nOut);
}
// Runs the "putfile" row, which has the same bounds as "getfile". The two stay separate functions
// because their table rows carry no parameter that could tell them apart.
int XF_PutFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  // A host may supply getFile without putFile: each callback is tested on its own, so here a
  // missing putFile gives ZIA_ERR_NOT_SUPPORTED even while "getfile" works.
  return CallHostRow(hostRows.putFile, hostRows.panelParameter, ctx, nIn, nOut);
}
// Runs the "launchurl" row, declared with {1, 1, 0, 1}: one input and an optional output, so the
// callback has to look at nOut to know whether a result is wanted.
int XF_LaunchURL(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  // The URL is not read or checked here; it is still an ordinary input when the callback starts,
  // and which addresses to accept is left to the host.
  return CallHostRow(hostRows.launchUrl, hostRows.panelParameter, ctx, nIn, nOut);
}
// Answers "tvfilepath" from data in the record instead of a callback, which is why it does not go
// through CallHostRow. Both counts can be ignored because the row is declared with {0, 0, 1, 1}:
// no input to consume and always one string to push.
int XF_TVFilePathForRuntime(ZIAContext* ctx, int64_t, int64_t, void*) {
  // Only a null pointer counts as missing. A non-null path with length 0 passes this test and is
  // pushed with that length, so a host that has no file to name should leave the pointer null to
  // get the error.
  if (!hostRows.tvFilePath) return ZIA_ERR_NOT_SUPPORTED;
  // The length is passed explicitly and has to match the bytes at tvFilePath. The result of the
  // push is returned as it is, so a failure to push reaches the calling code as this built-in's
  // own error.
  return ZIA_PushUtf8String(ctx, hostRows.tvFilePathLength, hostRows.tvFilePath);
}

}  // namespace

// Replaces the whole record; nothing is merged with the earlier one. If a first call sets write
// and quit and a second sets only quit, writes are declined again from then on. To change one
// callback, copy what TVGetHostRows returns, edit the copy and pass it in. A null argument
// withdraws everything the host supplied.
void TVSetHostRows(const TVHostRows* rows) {
  // The structure is copied, so the caller's own may go away after the call. The copy is shallow:
  // the parameters and the tvFilePath bytes are still the host's and must stay valid until another
  // call replaces them.
  hostRows = rows ? *rows : TVHostRows{};
  // This must follow the assignment, as it reads the new record; placed before it, the engine
  // would be given the previous reader. The forwarders look up their callbacks at each call, but
  // this one is handed over explicitly, so the step has to be repeated at every change, including
  // a reset, where it passes on the empty record's reader.
  ZIASetLibraryFileReader(hostRows.readFile);
}

// Returns a reference to the live record, not a snapshot: after a later TVSetHostRows the same
// reference shows the new values, so copy the structure to keep the old ones. It is const so that
// changes go through the setter, which also updates the engine's reader.
const TVHostRows& TVGetHostRows() { return hostRows; }

// Groups in table order; each opens with its marker row ("!" marks a group that sandboxed code may call, "@"
// one it may not; a name "=" plus a feature makes hasfeature report the feature). The LAPACK group keeps its
// rows in name order, then the singular-value, eigenvalue and matrix-function rows follow, in name order
// among themselves. The runtime's own rows follow the "!Tarvolin" marker; its error table reaches the engine
// through the "+errmsgtable" hook row, document variables in handler code through "+genericFun0", the source
// of document libraries through "+readlib"; _msg and _cursor act like the handler outputs of those names.
// The host rows close the table: a shell fills them (TVSetHostRows), and where none does the hooks pass the
// call on and the built-ins answer "Not supported"; sandboxed code may call none of them.
const ZIAXFnStruct _xfStdRuntime[ZIA_STD_RUNTIME_ROW_COUNT + 1] = {
    {nullptr, nullptr, 0, "!lapack", {0, 0, 0, 0}, {}},
    {nullptr, nullptr, 0, "=lapack", {0, 0, 0, 0}, {}},
    {XF_L_Balance, nullptr, 0, "balance", {1, 1, 1, 2}, {}},
    {XF_L_Chol, nullptr, 0, "chol", {1, 1, 1, 1}, {}},
    {XF_L_Det, nullptr, 0, "det", {1, 1, 1, 1}, {}},
    {XF_L_Hess, nullptr, 0, "hess", {1, 1, 1, 2}, {}},
    {XF_L_Inv, nullptr, 0, "inv", {1, 1, 1, 1}, {}},
    {XF_L_Lu, nullptr, 0, "lu", {1, 1, 1, 3}, {}},
    {XF_L_MLDivide, nullptr, 0, "mldivide", {2, 2, 1, 1}, {}},
    {XF_L_MRDivide, nullptr, 0, "mrdivide", {2, 2, 1, 1}, {ZIA_XF_TWIN_QUOTIENT}},
    {XF_L_MTimes, nullptr, 0, "mtimes", {2, 2, 1, 1}, {ZIA_XF_TWIN_TIMES}},
    {XF_L_Pinv, nullptr, 0, "pinv", {1, 2, 1, 1}, {}},
    {XF_L_Qr, nullptr, 0, "qr", {1, 2, 1, 3}, {}},
    {XF_L_Qz, nullptr, 0, "qz", {2, 2, 1, 4}, {}},
    {XF_L_RCond, nullptr, 0, "rcond", {1, 1, 1, 1}, {}},
    {XF_L_Schur, nullptr, 0, "schur", {1, 1, 1, 2}, {}},
    {XF_L_Rank, Selector('c'), 0, "cond", {1, 1, 1, 1}, {}},
    {XF_L_Eig, nullptr, 0, "eig", {1, 2, 1, 2}, {}},
    {XF_L_Funm, Selector('l'), 0, "logm", {1, 1, 1, 2}, {}},
    {XF_L_Null, nullptr, 0, "null", {0, 1, 1, 1}, {}},
    {XF_L_Orth, nullptr, 0, "orth", {1, 1, 1, 1}, {}},
    {XF_L_Rank, Selector('r'), 0, "rank", {1, 2, 1, 1}, {}},
    {XF_L_Funm, Selector('s'), 0, "sqrtm", {1, 1, 1, 2}, {}},
    {XF_L_Svd, nullptr, 0, "svd", {1, 2, 1, 3}, {}},
    // Time and file names; the environment. Sandboxed code may call neither group.
    {nullptr, nullptr, 0, "@ZIA", {0, 0, 0, 0}, {}},
    {XF_fileparts, nullptr, 0, "fileparts", {1, 1, 1, 3}, {}},
    {XF_filesep, nullptr, 0, "filesep", {0, 0, 1, 1}, {}},
    {XF_fullfile, nullptr, 0, "fullfile", {1, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    {XF_Clock, nullptr, 0, "clock", {0, 0, 1, 1}, {}},
    {XF_PosixTime, nullptr, 0, "posixtime", {0, 0, 1, 1}, {}},
    {XF_Tic, nullptr, 0, "tic", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_Toc, nullptr, 0, "toc", {0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {nullptr, nullptr, 0, "@unix", {0, 0, 0, 0}, {}},
    {XF_getenv, nullptr, 0, "getenv", {1, 1, 1, 1}, {}},
    {XF_setenv, nullptr, 0, "setenv", {2, 2, 0, 0}, {}},
    {XF_unsetenv, nullptr, 0, "unsetenv", {1, 1, 0, 0}, {}},
    {nullptr, nullptr, 0, "!Tarvolin", {0, 0, 0, 0}, {}},
    {ZIAErrorTableRowFn(standardTVErrorMsg), nullptr, 0, "+errmsgtable", {0, 0, 0, 0}, {}},
    {ZIAHookFn(&XF_TVVarGenericFunctionCB), nullptr, 0, "+genericFun0", {1, 1, 1, 1}, {}},
    {ZIAHookFn(&TVXF_ReadLib), nullptr, 0, "+readlib", {0, 0, 0, 0}, {}},
    {XF_PlotSet, nullptr, 0, "plotset", {0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {XF_FontSet, nullptr, 0, "fontset", {0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {XF_TVPlot, nullptr, 0, "plot", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVFPlot, nullptr, 0, "fplot", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVPolar, nullptr, 0, "polar", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVArea, nullptr, 0, "area", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVLine, nullptr, 0, "line", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVCircle, nullptr, 0, "circle", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVActiveRegion, nullptr, 0, "activeregion", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVQuiver, nullptr, 0, "quiver", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVCancel, nullptr, 0, "cancel", {0, 1, 0, 0}, {}},
    {XF_TVProgress, nullptr, 0, "progress", {1, 1, 0, 0}, {}},
    {XF_TVSpecialArgin<2>, nullptr, 0, "_z", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<3>, nullptr, 0, "_z0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<4>, nullptr, 0, "_z1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<5>, nullptr, 0, "_x", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<6>, nullptr, 0, "_x0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<7>, nullptr, 0, "_x1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<8>, nullptr, 0, "_y", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<9>, nullptr, 0, "_y0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<10>, nullptr, 0, "_y1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<11>, nullptr, 0, "_theta", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<12>, nullptr, 0, "_theta0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<13>, nullptr, 0, "_theta1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<14>, nullptr, 0, "_rho", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<15>, nullptr, 0, "_rho0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<16>, nullptr, 0, "_rho1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<17>, nullptr, 0, "_p0", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<18>, nullptr, 0, "_p1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<19>, nullptr, 0, "_kx", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<20>, nullptr, 0, "_ky", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<21>, nullptr, 0, "_kz", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<22>, nullptr, 0, "_dx", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<23>, nullptr, 0, "_dy", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<24>, nullptr, 0, "_dz", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<25>, nullptr, 0, "_q", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<27>, nullptr, 0, "_str1", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<28>, nullptr, 0, "_m", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<30>, nullptr, 0, "_id", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<31>, nullptr, 0, "_nb", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<32>, nullptr, 0, "_ix", {0, 0, 1, 1}, {}},
    {XF_TVSpecialArgin<33>, nullptr, 0, "_param", {0, 0, 1, 1}, {}},
    {XF_TVAllVars, nullptr, 0, "_v", {0, 0, 1, 1}, {}},
    {XF_TVEvent, nullptr, 0, "_event", {0, 0, 1, 1}, {}},
    {XF_TVKey, nullptr, 0, "_key", {0, 0, 1, 1}, {}},
    {XF_TVFd, nullptr, 0, "_fd", {0, 0, 1, 1}, {}},
    {XF_TVXData, nullptr, 0, "_xdata", {0, 0, 1, 1}, {}},
    {XF_TVXDataType, nullptr, 0, "_xdatatype", {0, 0, 1, 1}, {}},
    {XF_TVMsg, nullptr, 0, "_msg", {1, 1, 0, 0}, {}},
    {XF_TVCursor, nullptr, 0, "_cursor", {1, 1, 0, 0}, {}},
    {XF_TVFirstRun, nullptr, 0, "firstrun", {0, 0, 1, 1}, {}},
    {XF_TVAreaSize<false>, nullptr, 0, "_width", {0, 0, 1, 1}, {}},
    {XF_TVAreaSize<true>, nullptr, 0, "_height", {0, 0, 1, 1}, {}},
    {XF_TVAuto, nullptr, 0, "_auto", {0, 0, 1, 1}, {}},
    // Host execution and idle processing: console lines handed over by the host (whole lines), public
    // handlers of other instances, the idle switch and the idle requests of handler code.
    {ZIAHookFn(&XF_TVStdinRead), nullptr, 0, "+read", {1, 0, 0, 0}, {}},
    {XF_TVCall, nullptr, 0, "tvcall", {2, 3, 0, 1}, {}},
    {XF_IdleState, nullptr, 0, "idlestate", {0, 1, 0, 1}, {}},
    {XF_IdleTime, nullptr, 0, "_idletime", {1, 1, 0, 0}, {}},
    {XF_IdleProp, nullptr, 0, "_idleprop", {1, 1, 0, 0}, {}},
    // Scales, labels, legends and styles of the current subplot; subplot grids of scripts.
    {XF_TVScale, nullptr, 0, "scale", {0, 3, 0, 2}, {}},
    {XF_TVAltScale, nullptr, 0, "altscale", {1, 1, 0, 0}, {}},
    {XF_TVDAspect, nullptr, 0, "daspect", {0, 1, 0, 1}, {}},
    {XF_TVScaleFactor, nullptr, 0, "scalefactor", {0, 1, 0, 1}, {}},
    {XF_TVPlotOption, nullptr, 0, "plotoption", {0, ZIA_XF_ANY_INPUTS, 0, 0}, {}},
    {XF_TVLabel, nullptr, 0, "label", {1, 3, 0, 0}, {}},
    {XF_TVTitle, nullptr, 0, "title", {1, 1, 0, 0}, {}},
    {XF_TVTicks, nullptr, 0, "ticks", {2, 4, 0, 0}, {}},
    {XF_TVTickFormat, nullptr, 0, "tickformat", {2, 2, 0, 0}, {}},
    {XF_TVLegend, nullptr, 0, "legend", {1, 2, 0, 0}, {}},
    {XF_TVSubplot, nullptr, 0, "subplot", {1, 3, 0, 0}, {}},
    {XF_TVDefaultStyle, nullptr, 0, "defaultstyle", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_TVFigureStyle, nullptr, 0, "figurestyle", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_TVSubplotStyle, nullptr, 0, "subplotstyle", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    // In-figure controls, drawn in the subplot's control panel.
    {XF_Slider, nullptr, 0, "slider", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_Button, nullptr, 0, "button", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_PushButton, nullptr, 0, "pushbutton", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_PopupMenu, nullptr, 0, "popupmenu", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TextField, nullptr, 0, "textfield", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_SetTabs, nullptr, 0, "settabs", {1, 1, 0, 0}, {}},
    {XF_VertControls, nullptr, 0, "vertcontrols", {1, 1, 0, 0}, {}},
    // Bar charts, texts and math labels in the open display list.
    {XF_TVBar, nullptr, 0, "bar", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVBarH, nullptr, 0, "barh", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVText, nullptr, 0, "text", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVMath, nullptr, 0, "math", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    // Contour lines of a matrix on a regular grid.
    {XF_TVContour, nullptr, 0, "contour", {1, 4, 0, 0}, {}},
    {XF_TVContour3, nullptr, 0, "contour3", {1, 4, 0, 0}, {}},
    // Figure layout set up and queried from code.
    {XF_SubPlots, nullptr, 0, "subplots", {0, 1, 0, 1}, {}},
    {XF_SubPlotProps, nullptr, 0, "subplotprops", {0, 2, 0, 2}, {}},
    {XF_SubPlotSync, nullptr, 0, "subplotsync", {0, 1, 0, 1}, {}},
    {XF_SubPlotPos, nullptr, 0, "subplotpos", {0, 1, 0, 1}, {}},
    {XF_SubPlotSize, nullptr, 0, "subplotsize", {0, 2, 0, 2}, {}},
    {XF_SubPlotSpring, nullptr, 0, "subplotspring", {0, 1, 0, 1}, {}},
    {XF_SubPlotParam, nullptr, 0, "subplotparam", {0, 1, 0, 1}, {}},
    {XF_ScaleSync, nullptr, 0, "scalesync", {1, 2, 0, 0}, {}},
    {XF_ScaleOverview, nullptr, 0, "scaleoverview", {1, 2, 0, 0}, {}},
    {XF_Clf, nullptr, 0, "clf", {0, 0, 0, 0}, {}},
    {XF_Redraw, nullptr, 0, "redraw", {0, 0, 0, 0}, {}},
    // Images, pseudo-colour cells and the segment's colour map.
    {XF_TVImage, nullptr, 0, "image", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVPColor, nullptr, 0, "pcolor", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVColorMap, nullptr, 0, "colormap", {0, 1, 0, 1}, {}},
    // Texts and window of the instance, its language, instance queries and the subplot selection.
    {XF_TVTitleText, nullptr, 0, "tvtitle", {0, 1, 0, 1}, {}},
    {XF_TVVersion, nullptr, 0, "tvversion", {0, 1, 0, 1}, {}},
    {XF_TVHelp, nullptr, 0, "tvhelp", {0, 1, 0, 1}, {}},
    {XF_TVWindowSize, nullptr, 0, "tvwindowsize", {0, 1, 0, 1}, {}},
    {XF_tvcurrentlanguage, nullptr, 0, "tvcurrentlanguage", {0, 1, 0, 2}, {}},
    {XF_tvcurrentinstance, nullptr, 0, "tvcurrentinstance", {0, 0, 1, 1}, {}},
    {XF_tvinstances, nullptr, 0, "tvinstances", {0, 0, 1, 1}, {}},
    {XF_tvinstancetitle, nullptr, 0, "tvinstancetitle", {1, 1, 1, 1}, {}},
    {XF_tvguicmd, nullptr, 0, "tvguicmd", {1, 3, 0, 2}, {}},
    {XF_tvselect, nullptr, 0, "tvselect", {0, 1, 0, 1}, {}},
    // Control-design plots: frequency, time and root responses of linear models, pole plots, chart grids.
    {XF_BodeMag, nullptr, 0, "bodemag", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_BodePhase, nullptr, 0, "bodephase", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DBodeMag, nullptr, 0, "dbodemag", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DBodePhase, nullptr, 0, "dbodephase", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_Nyquist, nullptr, 0, "nyquist", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {XF_DNyquist, nullptr, 0, "dnyquist", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {XF_Nichols, nullptr, 0, "nichols", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {XF_DNichols, nullptr, 0, "dnichols", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {XF_Sigma, nullptr, 0, "sigma", {4, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DSigma, nullptr, 0, "dsigma", {5, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_Step, nullptr, 0, "step", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DStep, nullptr, 0, "dstep", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_Impulse, nullptr, 0, "impulse", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DImpulse, nullptr, 0, "dimpulse", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_RLocus, nullptr, 0, "rlocus", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_HStep, nullptr, 0, "hstep", {5, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_LSim, nullptr, 0, "lsim", {4, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DLSim, nullptr, 0, "dlsim", {4, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_Initial, nullptr, 0, "initial", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_DInitial, nullptr, 0, "dinitial", {4, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    {XF_PlotRoots, nullptr, 0, "plotroots", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_ERLocus, nullptr, 0, "erlocus", {2, 4, 0, 0}, {}},
    {XF_ZGrid, nullptr, 0, "zgrid", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_SGrid, nullptr, 0, "sgrid", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_HGrid, nullptr, 0, "hgrid", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_NGrid, nullptr, 0, "ngrid", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_MoveZero, nullptr, 0, "movezero", {3, 3, 1, 2}, {}},
    // 3-D curves, lines, polygon meshes, lights, material and drag sensors.
    {XF_TVPlot3, nullptr, 0, "plot3", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVLine3, nullptr, 0, "line3", {2, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVPlotPoly, nullptr, 0, "plotpoly", {4, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVMesh, nullptr, 0, "mesh", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVSurf, nullptr, 0, "surf", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    {XF_TVLightAngle, nullptr, 0, "lightangle", {2, 3, 0, 0}, {}},
    {XF_TVMaterial, nullptr, 0, "material", {1, 1, 0, 0}, {}},
    {XF_TVSensor3, nullptr, 0, "sensor3", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 0}, {}},
    // The camera of the current subplot.
    {XF_TVCamera<TVCamCommand::Position>, nullptr, 0, "campos", {0, 1, 0, 1}, {}},
    {XF_TVCamera<TVCamCommand::Target>, nullptr, 0, "camtarget", {0, 1, 0, 1}, {}},
    {XF_TVCamera<TVCamCommand::Up>, nullptr, 0, "camup", {0, 1, 0, 1}, {}},
    {XF_TVCamera<TVCamCommand::Dolly>, nullptr, 0, "camdolly", {1, 1, 0, 0}, {}},
    {XF_TVCamera<TVCamCommand::Orbit>, nullptr, 0, "camorbit", {1, 2, 0, 0}, {}},
    {XF_TVCamera<TVCamCommand::Pan>, nullptr, 0, "campan", {2, 2, 0, 0}, {}},
    {XF_TVCamera<TVCamCommand::Roll>, nullptr, 0, "camroll", {1, 1, 0, 0}, {}},
    {XF_TVCamera<TVCamCommand::Zoom>, nullptr, 0, "camzoom", {1, 1, 0, 0}, {}},
    {XF_TVCamera<TVCamCommand::ViewAngle>, nullptr, 0, "camva", {0, 1, 0, 1}, {}},
    {XF_TVCamera<TVCamCommand::Projection>, nullptr, 0, "camproj", {0, 1, 0, 1}, {}},
    // Files embedded in the document.
    {XF_EFOpen, nullptr, 0, "efopen", {1, 2, 1, 1}, {}},
    {ZIAHookFn(&TVEmbeddedFileIOWriteCB), nullptr, 0, "+write", {1, 0, 0, 0}, {}},
    {ZIAHookFn(&TVEmbeddedFileIOReadCB), nullptr, 0, "+read", {0, 0, 0, 0}, {}},
    {ZIAHookFn(&TVEmbeddedFileIOFCloseCB), nullptr, 0, "+fclose", {0, 0, 0, 0}, {}},
    {ZIAHookFn(&TVEmbeddedFileIOIOControlCB), nullptr, 0, "+iocontrol", {0, 0, 0, 0}, {}},
    // The data text an input handler reads on its _fd.
    {ZIAHookFn(&cbReadTVDString), nullptr, 0, "+read", {0, 0, 0, 0}, {}},
    // Dialogs through the host; sandboxed code may call neither.
    {nullptr, nullptr, 0, "@TVdlg", {0, 0, 0, 0}, {}},
    {XF_Dialog, nullptr, 0, "dialog", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, ZIA_XF_ANY_OUTPUTS + 1}, {}},
    {XF_DialogSet, nullptr, 0, "dialogset", {0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {nullptr, nullptr, 0, "@host", {0, 0, 0, 0}, {}},
    {ZIAHookFn(&HostWrite), nullptr, 0, "+write", {1, 0, 0, 0}, {}},
    {ZIAHookFn(&HostIOBuffering), nullptr, 0, "+iocbuffering", {0, 0, 0, 0}, {}},
    {ZIAHookFn(&HostIOControl), nullptr, 0, "+iocontrol", {0, 0, 0, 0}, {}},
    {XF_HostQuit, nullptr, 0, "quit", {0, 0, 0, 0}, {}},
    {XF_GetFile, nullptr, 0, "getfile", {0, 2, 1, 1}, {}},
    {XF_PutFile, nullptr, 0, "putfile", {0, 2, 1, 1}, {}},
    {XF_LaunchURL, nullptr, 0, "launchurl", {1, 1, 0, 1}, {}},
    {XF_TVFilePathForRuntime, nullptr, 0, "tvfilepath", {0, 0, 1, 1}, {}},
    {},
};
