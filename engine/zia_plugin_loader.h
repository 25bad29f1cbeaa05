// Loading plug-ins: shared libraries that add extension rows at start-up. A full plug-in hands back its own
// table of ZIAXFnStruct rows and calls the engine through the API table at the start of the context; a
// simple plug-in hands back ZIASimpleRow rows, which are converted into extension rows reaching its
// functions through the callback record (engine/zia_plugin_call.h).
//
// The loader's lists (plug-ins loaded, converted rows) are process-wide and live outside the engine's block:
// the registry refers to the converted rows by address, so they must never move.
#pragma once
#include "engine/zia_plugin_call.h"
#include "engine/zia_registry.h"

constexpr int ZIA_PLUGIN_VERSION = 63000;
constexpr int64_t ZIA_PLUGIN_MAX_FULL = 64;
constexpr int64_t ZIA_PLUGIN_MAX_SIMPLE = 64;
constexpr int64_t ZIA_PLUGIN_MAX_ROWS = 256;   // converted rows, end rows of every loading pass included
constexpr int64_t ZIA_PLUGIN_MAX_PATH = 1018;  // characters of a full path

// One row of a simple plug-in's table (72 bytes); an empty name is not special, the count is returned.
struct ZIASimpleRow {
  char name[32];        // NUL-terminated; a leading '<' marks a method of the plug-in's class
  ZIASimpleFn function;
  int64_t counts[4];    // min inputs, max inputs, min outputs, max outputs: the low byte is the row's flag
};
static_assert(sizeof(ZIASimpleRow) == 72);
static_assert(offsetof(ZIASimpleRow, function) == 32 && offsetof(ZIASimpleRow, counts) == 40);

// Entry points a plug-in exports (C linkage).
using ZIAGetVersionFn = int (*)();
using ZIAInstallFullFn = int (*)(ZIAContext* ctx, int64_t installArgument, const ZIAXFnStruct** outTable);
using ZIAShutdownFullFn = void (*)(ZIAContext* ctx);
using ZIAInstallSimpleFn = int (*)(ZIAExtCallbacks* cb, const ZIASimpleRow** outRows);
using ZIAShutdownSimpleFn = void (*)(ZIAExtCallbacks* cb);

// Called after each library that loaded; the result is ignored.
using ZIAPluginLoadedFn = int (*)(const char* path, void* hostData);

// Loads the plug-ins of a folder (every "*.so" not starting with '.'), or one file with singleFile. Only
// absolute paths are accepted: anything else is refused with a message on fd 2 and gives ZIA_ERR_INIT. A name
// filter of filterLength characters keeps the files whose base name is the filter, alone or followed by
// '.'. Gives 0 (folder), the file's code (single file), or the registration code of the converted rows.
int ZIALoadExtFunctions(ZIAContext* ctx, int64_t installArgument, const char* path, bool singleFile,
                        const char* nameFilter, int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData);
// Loads one file: 0 when it loaded or the filter skipped it, 600 otherwise (with a message on fd 2).
int LoadExt(ZIAContext* ctx, int64_t installArgument, const char* filePath, const char* nameFilter,
            int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData);
// Removes every table loaded and calls the plug-ins' shutdown functions, newest first; the loader's lists
// are then empty. The libraries stay mapped.
void ZIAUnloadExtFunctions(ZIAContext* ctx);
// The lengths of the loader's lists at one moment; unloading since a mark removes only what was loaded after
// it (a context that lives beside another unloads its own plug-ins and leaves the other's).
struct ZIAPluginMark {
  int64_t full = 0, simple = 0, rows = 0;
};
ZIAPluginMark ZIAPluginRegistryMark();
void ZIAUnloadExtFunctionsSince(ZIAContext* ctx, const ZIAPluginMark& mark);

// The row function of converted simple rows: param is the plug-in's ZIASimpleFn.
int extFnGlue(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Counts of the loader's lists, for the host's diagnostics.
int64_t ZIALoadedFullPluginCount();
int64_t ZIALoadedSimplePluginCount();
int64_t ZIAConvertedRowCount();
