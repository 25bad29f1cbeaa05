// tv_writestate: writes the saved state of a document. Starts the runtime with the system's start-up sequence,
// loads the document from its source, runs its init handlers, and writes the state file; then restores the
// file into a new runtime, started in the first one's block, to check it. Output of fds 1 and 2 goes to standard output
// and standard error.
//
//   tv_writestate DOC.tv OUT.state [--extensions NAME;NAME...] [--extension-dir DIR] [--max-bytes N]
//                 [--timeout SECONDS]
//
// The document's code stops through the runtime's abort test on SIGINT (exit status 130) or once the run has
// taken SECONDS (exit status 124), with "Execution halted" on standard error and no state file kept.
//
// --max-bytes caps the block's growth (the runtime's memory) and is recorded in the state; the application
// that restores it keeps its own cap ("Maximum memory").
//
// The state's trailing text is the fingerprint of the tables registered here: the start-up sequence's, then
// the plug-ins the state names. Those are the plug-ins of --extensions and of the document's "extension"
// statements, loaded from the folder DIR (absolute) by name as the application loads them at the restore, in
// the same order; the state's extension list names them. The restore refuses the state in a program that
// registers other tables.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_plugin_loader.h"
#include "runtime/host/zia_host.h"
#include "runtime/tv_runtime.h"
#include "shell/state_reader.h"
#include "tools/tv_state_writer.h"
#include "host/zia_host_block.h"

namespace {

constexpr int64_t kStartBytes = 4 << 20;

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// The --timeout deadline on the steady clock; none when zero.
std::chrono::steady_clock::time_point gDeadline{};
bool gTimedOut = false;

// The runtime's abort test: an interrupt, or the deadline passed.
int StopRequested(void*) {
  if (gInterrupted) return 1;
  if (gDeadline != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= gDeadline)
    gTimedOut = true;
  return gTimedOut ? 1 : 0;
}
bool Stopped() { return gInterrupted || gTimedOut; }

// Whether the document's output on standard output ends inside a line: the tool's own lines start a new one.
bool gOutputLineOpen = false;

int WriteRow(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void*) {
  std::FILE* f = fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (!f) return ZIA_ERR_NO_FD;
  if (fd == 2) std::fflush(stdout);
  std::fwrite(bytes, 1, size_t(length), f);
  if (fd == 1 && length > 0) gOutputLineOpen = bytes[length - 1] != '\n';
  return ZIA_OK;
}

void EndOutputLine() {
  if (gOutputLineOpen) std::fputc('\n', stdout);
  gOutputLineOpen = false;
  std::fflush(stdout);
}

// A runtime in a host block laid out in spans (its regions never move), or, where that cannot be had, one
// grown in place.
struct Runtime {
  ZIAHostBlock mem;
  TV_struct* tv = nullptr;
  ZIAXFnStruct writeRows[2] = {};
  ZIAHostClock clock;
  ~Runtime() { ZIAHostBlockClose(&mem); }

  // Starts in a new block whose growth stops at maxBytes (0: the machine's memory), or in `used`'s block taken
  // over (its runtime done with, its cap kept): the pages that runtime touched are used again rather than
  // fresh ones cleared by the system.
  int Start(int64_t bytes, int64_t maxBytes, ZIAHostBlock* used = nullptr) {
    if (used && used->base && used->size >= bytes) {
      mem = *used;
      *used = ZIAHostBlock{};
    } else if (int64_t span = 0; !ZIAHostBlockOpenSpans(&mem, TV_SPAN_HEAD_BYTES, TV_SPAN_COUNT, maxBytes, &span) &&
                                 !ZIAHostBlockOpen(&mem, bytes, maxBytes)) {
      return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
    }
    writeRows[0].function = ZIAHookFn(&WriteRow);
    std::strcpy(writeRows[0].name, "+write");
    writeRows[0].flags[0] = 1;  // LF line ends
    TVStartUpTables tables;
    tables.writeToFile = writeRows;
    const int code = mem.spanBytes > 0 ? TV_StartUpInSpans(&tv, mem.base, mem.spanBytes, ZIAHostBlockCap(mem), bytes,
                                                           false, 1, tables)
                                       : TV_StartUp(&tv, mem.base, bytes, false, 1, tables);
    if (tv) {
      TV_SetExpandMemCallback(tv, &ZIAHostBlockExpandCB, &mem);
      TV_SetGrowInPlaceCallback(tv, &ZIAHostBlockGrowInPlaceCB);
    }
    if (tv) TV_SetMultibyteEncoding(tv, 'u');  // as the application: UTF-8, a byte-order mark skipped
    if (tv) TV_SetAbortCallback(tv, &StopRequested, nullptr);
    if (tv) ZIAHostInstallClock(tv, &clock);  // tic and toc as in the application
    return code;
  }
};

// Plug-ins loaded by name from one folder, each once (a load that grows the block and starts again names its
// extensions again); the names in loading order are the state's extension list.
struct Extensions {
  std::string dir;
  std::vector<std::string> loaded;

  static int Load(TV_struct* tv, const char* name, int64_t length, void* data) {
    auto* self = static_cast<Extensions*>(data);
    const std::string n(name, size_t(length));
    for (const std::string& done : self->loaded)
      if (done == n) return 0;
    if (self->dir.empty()) {
      std::fprintf(stderr, "tv_writestate: the extension %s needs --extension-dir\n", n.c_str());
      return ZIA_ERR_ILLEGAL;
    }
    const int64_t before = ZIALoadedFullPluginCount() + ZIALoadedSimplePluginCount();
    if (int code = TVLoadExtFunctions(tv, 0, self->dir.c_str(), false, name, length, nullptr, nullptr)) return code;
    if (ZIALoadedFullPluginCount() + ZIALoadedSimplePluginCount() == before) {
      std::fprintf(stderr, "tv_writestate: no plug-in %s in %s\n", n.c_str(), self->dir.c_str());
      return ZIA_ERR_FILE_NOT_FOUND;
    }
    self->loaded.push_back(n);
    return 0;
  }

  std::string List() const {
    std::string list;
    for (const std::string& n : loaded) list += (list.empty() ? "" : ";") + n;
    return list;
  }
};

// A stopped run is reported as halted whatever code the step gave; one out of the room that the cap on the
// block's growth refused names the cap.
int Fail(const char* what, int code, TV_struct* tv, const ZIAHostBlock* mem = nullptr) {
  EndOutputLine();
  if (Stopped()) {
    std::fprintf(stderr, "tv_writestate: %s: %s%s\n", what, TV_GetErrorMsg(tv, ZIA_HALTED),
                 gTimedOut ? " (timed out)" : "");
    return gTimedOut ? 124 : 130;
  }
  if (mem && (mem->capRefused || mem->spanBytes > 0) && TVIsMemoryError(code)) {
    std::fprintf(stderr, "tv_writestate: %s: Not enough memory under the memory cap of %lld bytes (%s); --max-bytes "
                 "raises the cap\n", what, static_cast<long long>(ZIAHostBlockCap(*mem)), TV_GetErrorMsg(tv, code));
    return 1;
  }
  std::fprintf(stderr, "tv_writestate: %s: %s (%d)\n", what, TV_GetErrorMsg(tv, code), code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: tv_writestate DOC.tv OUT.state [--extensions LIST] [--extension-dir DIR] [--max-bytes N]"
                 " [--timeout SECONDS]\n");
    return 2;
  }
  TVSaveOptions options;
  Extensions extensions;
  std::string listed;
  double timeoutSeconds = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--extensions") == 0) listed = argv[i + 1];
    else if (std::strcmp(argv[i], "--extension-dir") == 0) extensions.dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--max-bytes") == 0) options.hostMaxBytes = std::strtoll(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--timeout") == 0) {
      char* end = nullptr;
      timeoutSeconds = std::strtod(argv[i + 1], &end);
      if (*end || !(timeoutSeconds > 0 && timeoutSeconds < 1e9)) {
        std::fprintf(stderr, "tv_writestate: --timeout takes a number of seconds\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "tv_writestate: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tv_writestate: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const char* slash = std::strrchr(argv[1], '/');
  const char* fileName = slash ? slash + 1 : argv[1];

  std::signal(SIGINT, &OnInterrupt);
  if (timeoutSeconds > 0) {
    using Clock = std::chrono::steady_clock;
    gDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  }
  ZIA_Install();
  Runtime rt;
  if (int code = rt.Start(kStartBytes, options.hostMaxBytes)) return Fail("start-up", code, nullptr);
  for (size_t start = 0; start < listed.size();) {
    size_t end = listed.find(TV_EXTENSION_LIST_SEPARATOR, start);
    if (end == std::string::npos) end = listed.size();
    if (int code = Extensions::Load(rt.tv, listed.data() + start, int64_t(end - start), &extensions))
      return Fail(listed.c_str(), code, rt.tv);
    start = end + 1;
  }
  int64_t id = -1;
  if (int code = TVLoadAndInitDocument(&rt.tv, fileName, source, &id, &Extensions::Load, &extensions))
    return Fail(argv[1], code, rt.tv, &rt.mem);
  // A handler stopped by the abort test has only been reported: nothing of the document is written.
  if (Stopped()) return Fail(argv[1], ZIA_HALTED, rt.tv);
  if (id < 0) {
    // No instance: the text was taken for a plain script (a first line that names no document statement),
    // whose error has been displayed.
    EndOutputLine();
    std::fprintf(stderr, "tv_writestate: %s: no document loaded\n", argv[1]);
    return 1;
  }
  TVPrepareForSave(rt.tv);
  options.extensions = extensions.List();
  // Written read by read from the runtime's memory: the state is never copied whole.
  std::FILE* out = std::fopen(argv[2], "wb+");
  std::vector<ZIAByteVec> made;
  if (!out || !TVWriteStateFile(out, TVStatePieces(rt.tv, options, &made))) {
    std::fprintf(stderr, "tv_writestate: cannot write %s\n", argv[2]);
    if (out) std::fclose(out);
    return 1;
  }
  const long fileBytes = std::ftell(out);
  // The loader's lists are the process's: the check loads the plug-ins again.
  TVUnloadExtFunctions(rt.tv);

  // The check: the file restores into a new runtime started the same way, in the written runtime's block.
  std::fflush(out);
  Extensions reloaded;
  reloaded.dir = extensions.dir;
  Runtime check;
  int code = check.Start(kStartBytes, options.hostMaxBytes, &rt.mem);
  const char* restoredText = nullptr;
  int64_t textLength = 0;
  TVStateStream stream;
  if (code == 0) code = TVAttachStateStream(out, &stream) ? 0 : ZIA_ERR_EOF;
  if (code == 0)
    code = TV_RestoreAll(&check.tv, nullptr, &restoredText, &textLength, &zrestoreCB, &zseekCB, &stream,
                         &Extensions::Load, &reloaded);
  std::fclose(out);
  if (!code && Stopped()) code = ZIA_HALTED;
  if (code) {
    if (Stopped()) std::remove(argv[2]);
    return Fail("the written state does not restore", code, check.tv, &check.mem);
  }
  EndOutputLine();
  std::printf("%s: %ld bytes, %lld instance(s)\n", argv[2], fileBytes, static_cast<long long>(check.tv->instanceCount));
  return 0;
}
