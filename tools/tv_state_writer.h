// The writer of complete runtime states, the exact inverse of TV_RestoreAll: the runtime header, the extension
// list, the engine part, the regions and the trailing text, one piece per read of the restore, framed as the
// host's state files are. Host code (allocates); used by the tool tv_writestate and by the tests.
#pragma once
#include <cstdio>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/tv_context.h"
#include "runtime/tv_restore.h"
#include "tools/zia_state_writer.h"

struct TVSaveOptions {
  std::string extensions;    // extension library names separated by ';' (empty: none)
  int64_t hostMaxBytes = 0;  // handed back to the host unchanged
};

// Loads a document from its source (read as every host reads a document text, host/zia_host_text.h) into a new
// instance and runs its init handlers (a reset, which also builds its display lists); its "extension" statements go to the callback when one is given. 0 or the
// loader's or the handlers' code.
int TVLoadAndInitDocument(TV_struct** handle, const char* fileName, const std::string& source, int64_t* outId,
                          TVExtensionFn extension = nullptr, void* extensionData = nullptr);

// Brings the runtime to the form a state is written in: no display list open, no error message kept, the
// engine stack at the base workspace, no spare room in values, the variable store packed, the plot-block area
// compacted and ending one free word behind its used blocks (the runtime stays sound: the next instance or
// growth extends the area to its region).
void TVPrepareForSave(TV_struct* ctx);

// The runtime header the restore reads first.
TVStateHeader TVMakeStateHeader(TV_struct* ctx, const TVSaveOptions& options);

// The bytes of each read of TV_RestoreAll, in its order (the extension list only when there is one; the
// trailing text, the fingerprint of the runtime's registration, last).
std::vector<ZIAByteVec> TVStateReads(TV_struct* ctx, const TVSaveOptions& options);
// The same reads as views: the runtime's regions in place (valid while the runtime is left unchanged) and the
// pieces made for the state held in *made (valid while it lives).
std::vector<std::span<const uint8_t>> TVStatePieces(TV_struct* ctx, const TVSaveOptions& options,
                                                    std::vector<ZIAByteVec>* made);

// The state writer's zlib level: 1, for speed. A state is mostly doubles: random ones barely compress at any
// level, and on regular data level 1 comes within a percent of 6 and 9 in size at a tenth and a hundredth of
// their time (bench_state prints the three). The reader takes any level.
constexpr int TV_STATE_ZLIB_LEVEL = 1;

// One complete zlib stream of the bytes at a zlib level (0 to 9).
ZIAByteVec TVDeflateAt(std::span<const uint8_t> bytes, int level);
// The state writer's stream: TVDeflateAt at TV_STATE_ZLIB_LEVEL, except that in bytes over 256 KiB each
// 256 KiB piece that level 1 does not take below half its size (random doubles, which keep about 60%) is
// stored. Restoring is what a state is for: a stored piece inflates as a copy and a checksum, at several
// times the speed of decoding it; the file grows by the few tenths the pieces would have saved.
ZIAByteVec TVDeflate(std::span<const uint8_t> bytes);

// A state file: the framed reads from offset 0, then the signed 32-bit offset of the state stream (0).
ZIAByteVec TVStateFile(const std::vector<ZIAByteVec>& reads, ZIACompressFn compress = TVDeflate);
// The same file written to out as each read is compressed, so that no copy of the whole state is made; with
// TVDeflate a read of several pieces goes to the file as its stream is made, through one small buffer, and its
// length is written in front of it afterwards (out must then be seekable). False when a write or seek fails.
bool TVWriteStateFile(std::FILE* out, const std::vector<std::span<const uint8_t>>& reads,
                      ZIACompressFn compress = TVDeflate);
