/*
 * Hands the engine the entry points of the text, display and binary I/O modules. ZIA_InstallTextIO
 * binds the opcode routines first, mostly through each module's own binding function, then the
 * service table, the upper rows and one API function. The only data kept here is the constant
 * service table.
 */
#include "textio/zia_textio_install.h"
#include "textio/zia_binio.h"
#include "engine/zia_api_table.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_services.h"
#include "engine/zia_xf_table.h"
#include "textio/zia_base64.h"
#include "textio/zia_digest.h"
#include "textio/zia_display.h"
#include "textio/zia_dump.h"
#include "textio/zia_format.h"
#include "textio/zia_latex2mathml.h"
#include "textio/zia_mathml.h"
#include "textio/zia_printf.h"
#include "textio/zia_regexp.h"
#include "textio/zia_scanf.h"
#include "textio/zia_stream_builtins.h"

namespace {

// Adapts MS_disp to the dispatcher's signature; only the first argument word is used.
int ZIARoutineDisp(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) { return MS_disp(ctx, args[0]); }

constexpr ZIAServices kServices = {
    .displayWithVarName = &MS_displaywithvarname,
    .disp = &MS_disp,
    .display = &MS_display,
    .sprintfForErrors = &LLSprintf,
};

}  // namespace

void ZIA_InstallTextIO() {
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_disp, &ZIARoutineDisp);
  ZIABindStreamRoutines();
  ZIABindFormatRoutines();
  ZIABindScanRoutines();
  ZIABindBinaryIoRoutines();
  ZIABindBase64Routines();
  ZIABindDigestRoutines();
  ZIA_BindServices(kServices);
  ZIA_BindUpperRow(ZIA_UR_DUMPVAR, &XF_DumpVar);
  ZIA_BindUpperRow(ZIA_UR_REGEXP, &XF_regexp);
  ZIA_BindUpperRow(ZIA_UR_LATEX2MATHML, &XF_latex2mathml);
  ZIA_BindUpperRow(ZIA_UR_MATHML, &XF_mathml);
  ZIA_BindUpperRow(ZIA_UR_MATHMLPOLY, &XF_mathmlpoly);
  // The cast drops the signature, so a caller must cast back to the type of ZIA_WriteReal before
  // calling.
  ZIA_BindApiFunction(ZIA_API_WRITE_REAL, reinterpret_cast<ZIAApiFn>(&ZIA_WriteReal));
}
