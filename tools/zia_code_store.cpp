/*
 * Compiles source texts one after another in a single temporary engine and joins the results into
 * one image. Each result passes from a shared buffer through a scan for engine-bound instructions,
 * and only then is appended. The first failure ends the run with a message counting sources from
 * 1; units and headers then still hold the earlier functions, so callers must go by the return
 * value.
 */
#include "tools/zia_code_store.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "compiler/zia_library.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_context.h"
#include "engine/zia_fntable.h"
#include "engine/zia_instr.h"

namespace {

constexpr int64_t kBlockBytes = int64_t(16) << 20;
constexpr int64_t kOptimizationLevel = 3;  // jumps optimised, no constant folding (it depends on bound routines)

// The first instruction that depends on the compiling engine, or -1.
int64_t FirstContextBound(const uint16_t* code, int64_t nUnits, int* opcode) {
  int64_t at = ZIACodeEntryUnits(ZIAReadCodeHeader(code));
  while (at < nUnits) {
    // Read as signed: a unit of 0x8000 or above turns negative and is refused by the default case.
    const int op = int16_t(code[at]);
    switch (op) {
      case ZIA_OP_pushKey:
      case ZIA_OP_getField:
      case ZIA_OP_indexParenField:
      case ZIA_OP_callByName:
      case ZIA_OP_funRef:
      case ZIA_OP_lineMarker:
      case ZIA_OP_declareGlobal:
      case ZIA_OP_unsupported:
        *opcode = op;
        return at;
      default:
        if (op >= ZIA_OP_FIRST_EXTENSION || op < 0) {
          *opcode = op;
          return at;
        }
    }
    // Stepping by whole instructions keeps operands from being taken for opcodes.
    at += ZIAGetInstrLength(code + at);
  }
  return -1;
}

}  // namespace

bool ZIACompileStoredCode(const std::vector<std::string>& sources, ZIAStoredCodeImage* image) {
  image->units.clear();
  image->headers.clear();
  image->error.clear();
  // Allocated as 64-bit words for alignment, zeroed, and freed on every return path.
  std::unique_ptr<uint64_t[]> block(new uint64_t[kBlockBytes / 8]());
  ZIAContext* ctx = nullptr;
  if (ZIA_New(block.get(), kBlockBytes, &ctx)) {
    image->error = "cannot create an engine";
    return false;
  }
  ZIAInstallStatementCompiler();
  ZIA_SetOptimizationLevel(ctx, kOptimizationLevel, false);
  ZIA_DebuggingInfo(ctx, false);
  ZIA_CreateBaseWorkspace(ctx);
  // 262144 units, reused by each source; only the first nUnits belong to the current one.
  std::vector<uint16_t> buffer(size_t(1) << 18);
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& text = sources[i];
    int64_t nUnits = 0;
    // Compiled as the base entry's function (index 0): no function of the table is named by the code.
    ctx->errorFunction = ZIA_FN_NONE;
    const int code = ZIACompileFunctionSource(ctx, 0, text.data(), int64_t(text.size()), true, buffer.data(),
                                              int64_t(buffer.size()), &nUnits, 0, 1);
    if (code) {
      image->error = "source " + std::to_string(i + 1) + ": compile error " + std::to_string(code) + " ('" +
                     ctx->errorSymbol + "') at line " + std::to_string(ctx->errorLine);
      return false;
    }
    int op = 0;
    const int64_t at = FirstContextBound(buffer.data(), nUnits, &op);
    if (at >= 0) {
      image->error = "source " + std::to_string(i + 1) + ": opcode " + std::to_string(op) + " at unit " +
                     std::to_string(at) + " depends on the compiling engine";
      return false;
    }
    while (image->units.size() % ZIA_CODE_ALIGN_UNITS) image->units.push_back(ZIA_OP_nop);
    // Taken after the padding: if the first function has 10 units, two nops follow and the second
    // header is at 12.
    image->headers.push_back(int64_t(image->units.size()));
    image->units.insert(image->units.end(), buffer.begin(), buffer.begin() + nUnits);
  }
  while (image->units.size() % ZIA_CODE_ALIGN_UNITS) image->units.push_back(ZIA_OP_nop);
  return true;
}
