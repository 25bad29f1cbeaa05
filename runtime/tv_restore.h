// Restoring a complete runtime state: the runtime header, the extension list, the engine part (ZIA_RestoreAll),
// the plot blocks, the instance array, the library records, the name table, the variable store and a trailing
// text, read as raw bytes through the host's callbacks (the host owns the file and its framing). The layouts
// of the regions are therefore part of the format. Everything read is checked before anything uses it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "figures/tv_styles.h"
#include "runtime/tv_context.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_varstore.h"

// The runtime header at the start of the stream (little-endian words).
struct TVStateHeader {
  int64_t minBlockBytes;     // the block is grown to at least this size
  int64_t hostMaxBytes;      // handed back to the host unchanged
  int64_t textBytes;         // trailing text
  int64_t plotBlockBytes;    // plot-block area at the start of region 1
  int64_t instanceCount;     // records of TV_INSTANCE_BYTES at the end of region 1
  int64_t libWords;          // library records (libUsed)
  int64_t nameBytes;         // name table
  int64_t unused56;
  int64_t varHeaderBytes;    // variable store: header and group area
  int64_t varHeapWords;      // variable store: heap
  int64_t unused80;
  int64_t currentInstance;
  int64_t nextInstanceId;
  uint8_t defaultSandbox;
  uint8_t pad0[7];
  int64_t mouseTool;
  TVStyleTable styles;
  uint8_t highlightInteractive;
  uint8_t gestureMoved;      // the gesture state's `moved` byte
  uint8_t pad1[6];
};
static_assert(sizeof(TVStateHeader) == 872);
static_assert(offsetof(TVStateHeader, textBytes) == 16 && offsetof(TVStateHeader, varHeaderBytes) == 64);
static_assert(offsetof(TVStateHeader, currentInstance) == 88 && offsetof(TVStateHeader, defaultSandbox) == 104);
static_assert(offsetof(TVStateHeader, mouseTool) == 112 && offsetof(TVStateHeader, styles) == 120);
static_assert(offsetof(TVStateHeader, highlightInteractive) == 864 && offsetof(TVStateHeader, gestureMoved) == 865);

// The block a state asks for, one rule for the writer and the restore. A writer asks for what the state's parts
// need (its engine part the room engineBytes, in the engine's own proportions), at least TV_STATE_FLOOR_BYTES
// when the block it wrote from had that much: TVStateMinBlockBytes, recorded as minBlockBytes. Room beyond the
// parts' needs is left to growth on demand. A restore gives each region the larger of its current size and
// its part's need, the engine what minBlockBytes leaves after the other parts (above the floor, where that is
// its need), in a block of at least minBlockBytes: TVStateRegionBytes and TVStateBlockBytes, for a runtime
// whose regions are `current` bytes. The name region is not grown for a state (a larger table gives 10002).
constexpr int64_t TV_STATE_FLOOR_BYTES = int64_t(4) << 20;
int64_t TVStateMinBlockBytes(const TVStateHeader& h, int64_t engineBytes, int64_t writtenFromBytes);
void TVStateRegionBytes(const TVStateHeader& h, const int64_t current[TV_REGION_COUNT],
                        int64_t sizes[TV_REGION_COUNT]);
int64_t TVStateBlockBytes(const TVStateHeader& h, const int64_t current[TV_REGION_COUNT]);

// Host stream positioning: mode 0 stores the current position in *position, mode 1 returns to the stored
// position. Nonzero on success.
using TVSeekFn = int (*)(int mode, int32_t* position, void* data);

// Separator of the names in the extension list.
constexpr char TV_EXTENSION_LIST_SEPARATOR = ';';

// Restores a saved state into the runtime of *handle (started by TV_StartUp with the tables the state was
// written with). Out arguments, seek and loader may be null. The trailing text is the writer's registration
// fingerprint (runtime/tv_fingerprint.h): once the extensions are loaded and every region is read, it must
// equal the running registration's, else the restore fails with 600 and a line on fd 2 before any restored
// code runs. *outText, when asked for, points to the trailing text (NUL-terminated, *outTextLength bytes) in a
// binary object left on the engine stack for the host to copy and drop; its address is taken after the
// restore handlers ran, so it is valid until the next engine call. Extension names are handed to the loader
// one by one (checked as the loader's "extension" statement names are); without a loader a non-empty list
// gives 12.
// The runtime's default sandbox mode when the restore starts is kept as a floor: the state's saved default may
// turn it on, never off, and with it on every restored instance is sandboxed before its restore handlers run
// and no restored function keeps a trust mark (sandboxtrust).
// With the runtime's trialRestore set (a restore that only checks whether a state can be restored, or one
// whose host runs the handlers later with TV_RunRestoreHandlers) the restore handlers do not run.
// Codes: 306 truncated header or extension list; 10002 the name region is too small for the saved table;
// 10000/10001/10006/10009 or an engine overflow code when the block cannot grow enough; 600 any read failure or
// broken invariant after the engine part, or a missing or different fingerprint. A failure before the engine
// part changes nothing but the block's size; a later one leaves an empty runtime (engine cleared to its base
// workspace, no instances, records, document names, variables or display lists), never a partly restored one.
int TV_RestoreAll(TV_struct** handle, int64_t* outSize, const char** outText, int64_t* outTextLength,
                  TVReadFn read, TVSeekFn seek, void* streamData, TVExtensionFn loader, void* loaderData);
// The check that refused the last state TV_RestoreAll read as damaged (the text of its "The saved state is
// damaged: ..." line, a static string), or null when the last restore refused none. One per process, like
// TV_GetErrorMsg's buffer: a host reads it right after the restore.
const char* TVLastRestoreRefusal();

// The restore handlers (kind 9) of every instance in array order; a failure ends that instance's handlers (the
// others still run).
void TV_RunRestoreHandlers(TV_struct** handle);
