/*
 * Starts a context and registers the standard function tables in its engine, in a fixed order with
 * the trust call last. Both start-up variants first create the context in the given block and then
 * go through TVRegisterStandardTables; TVStdRuntimeInit does the same registration for a context
 * that already exists. The first failing step ends the call with its code, and tables registered
 * before it are not taken out.
 */
#include "engine/zia_xf_table.h"
#include "runtime/tv_figtable.h"
#include "runtime/tv_runtime.h"
#include "runtime/zia_stdruntime.h"
#include "textio/zia_stdio.h"

namespace {

constexpr char kTrustedGroup[] = "Tarvolin";

}  // namespace

int TVRegisterStandardTables(ZIAContext* engine, const TVStartUpTables& tables) {
  // Neither this call nor ZIA_InitIOXFn takes an engine, so what they set is not bound to this
  // one; processWide decides whether they run.
  if (tables.processWide) TVSetHostRows(tables.hostRows);
  if (int code = ZIA_AddExtensionFunctions(engine, _xf, true)) return code;
  if (tables.writeToFile)
    if (int code = ZIA_AddExtensionFunctions(engine, tables.writeToFile, true)) return code;
  if (tables.stdRuntime)
    if (int code = ZIA_AddExtensionFunctions(engine, _xfStdRuntime, true)) return code;
  if (tables.fileIO) {
    if (tables.processWide) ZIA_InitIOXFn();
    if (int code = ZIA_AddExtensionFunctions(engine, _xfStdFileIORuntime, true)) return code;
  }
  if (tables.figures)
    if (int code = ZIA_AddExtensionFunctions(engine, xfFig, true)) return code;
  // Trust reaches the modules registered so far; its result (no such group) is of no concern.
  ZIA_TrustExtFunctionModule(engine, kTrustedGroup, true);
  return 0;
}

int TV_StartUp(TV_struct** handle, void* block, int64_t sizeBytes, bool singleInstance, int64_t eolMode,
               const TVStartUpTables& tables) {
  if (int code = TV_InitTV(handle, block, sizeBytes, false, singleInstance, 0, eolMode)) return code;
  return TVRegisterStandardTables(TVEngine(*handle), tables);
}

int TV_StartUpInSpans(TV_struct** handle, void* block, int64_t spanBytes, int64_t capBytes, int64_t startBytes,
                      bool singleInstance, int64_t eolMode, const TVStartUpTables& tables) {
  if (int code = TV_InitTVInSpans(handle, block, spanBytes, capBytes, startBytes, singleInstance, eolMode))
    return code;
  return TVRegisterStandardTables(TVEngine(*handle), tables);
}

int TVStdRuntimeInit(TV_struct* ctx, const TVHostRows& rows, const ZIAXFnStruct* writeToFile,
                     TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* figData, bool checkBinCompatibility) {
  // The request is refused before anything is registered, so the context is unchanged.
  if (checkBinCompatibility) return ZIA_ERR_ILLEGAL;
  // Fields not set here keep the defaults of TVStartUpTables.
  TVStartUpTables tables;
  tables.writeToFile = writeToFile;
  tables.hostRows = &rows;
  if (int code = TVRegisterStandardTables(TVEngine(ctx), tables)) return code;
  TV_SetFigWindowCallback(ctx, newFigure, figWindow, figData);
  return 0;
}
