/*
 * Loads shared libraries at run time and enters the functions they bring into the engine's
 * registry, then takes them out again at unload. A folder or single-file request goes through
 * LoadExt, which tells the two kinds of plug-in apart by the symbols they export. A full plug-in's
 * own table is registered at once, while a simple plug-in's rows are converted into gRows and wait
 * until the pass ends, when they are registered together behind one end row. Calls to converted
 * rows arrive at extFnGlue. The file-level arrays and counts are shared state without locking, and
 * a mark taken before a load lets a later unload undo just that load.
 */
#include "engine/zia_plugin_loader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstring>

#include "engine/zia_stream.h"

namespace {

struct ZIAFullPlugin {
  // Null when the install function gave no table; the entry still exists so that its shutdown
  // function runs.
  const ZIAXFnStruct* table;
  ZIAShutdownFullFn shutdown;
};
struct ZIASimplePlugin {
  int64_t firstRow;  // index in gRows of its converted rows
  ZIAShutdownSimpleFn shutdown;
};

ZIAFullPlugin gFull[ZIA_PLUGIN_MAX_FULL];
int64_t gFullCount = 0;
ZIASimplePlugin gSimple[ZIA_PLUGIN_MAX_SIMPLE];
int64_t gSimpleCount = 0;
ZIAXFnStruct gRows[ZIA_PLUGIN_MAX_ROWS];
// Counts the "@" group rows and the end rows too, not just functions.
int64_t gRowCount = 0;

// "Cannot load <path><reason>" and an end of line on fd 2.
void Complain(ZIAContext* ctx, const char* path, const char* reason) {
  ZIA_Write(ctx, 2, "Cannot load ", -1);
  ZIA_Write(ctx, 2, path, -1);
  ZIA_Write(ctx, 2, reason, -1);
  ZIA_WriteEol(ctx, 2);
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Keeps "abc.so" and "abc" for the filter "abc", but not "abcd.so". The filter needs no
// terminating NUL, since its length bounds the comparison.
bool PassesFilter(const char* base, const char* filter, int64_t filterLength) {
  if (!filter || filterLength <= 0) return true;
  if (std::strncmp(base, filter, size_t(filterLength)) != 0) return false;
  return base[filterLength] == 0 || base[filterLength] == '.';
}

template <typename Fn>
Fn Symbol(void* library, const char* name) {
  // Null when the library does not export the name, which callers use to recognise the kind of
  // plug-in.
  return reinterpret_cast<Fn>(dlsym(library, name));
}

// Needs maxChars + 1 bytes in out: a longer name is cut and still terminated.
void CopyName(char* out, const char* from, int64_t maxChars) {
  int64_t k = 0;
  for (; k < maxChars && from[k]; ++k) out[k] = from[k];
  out[k] = 0;
}

// Converts the rows a simple plug-in gave, after a "@<base>" row that opens their group. Rows beyond the
// table's room (one row always stays free for the pass's end row) are refused with a message.
void ConvertSimpleRows(ZIAContext* ctx, const char* path, const ZIASimpleRow* rows, int64_t count) {
  if (count <= 0 || !rows) return;
  // With 250 rows used, room is 5: one for the "@" row and at most 4 functions, so the count ends
  // at 255 and index 255 stays free for the end row.
  const int64_t room = ZIA_PLUGIN_MAX_ROWS - 1 - gRowCount;  // without the end row
  if (room < 2) {
    Complain(ctx, path, " (too many plug-in functions)");
    return;
  }
  ZIAXFnStruct& marker = gRows[gRowCount++];
  // Unloading lowers the count without clearing the slots, so a reused one may still hold an old
  // row.
  marker = ZIAXFnStruct{};
  marker.name[0] = '@';
  const char* base = BaseName(path);
  int64_t k = 0;
  // The name stops at the first dot, so "/p/foo.bar.so" gives "@foo". With 30 characters, the '@'
  // and the NUL it fills 32 bytes.
  for (; k < 30 && base[k] && base[k] != '.'; ++k) marker.name[1 + k] = base[k];
  marker.name[1 + k] = 0;
  const int64_t taken = count < room - 1 ? count : room - 1;
  for (int64_t r = 0; r < taken; ++r) {
    ZIAXFnStruct& row = gRows[gRowCount++];
    row = ZIAXFnStruct{};
    row.function = &extFnGlue;
    row.parameter = reinterpret_cast<void*>(rows[r].function);
    // The '<' only selects the class and is dropped from the registered name.
    const bool method = rows[r].name[0] == '<';
    row.classId = method ? 1 : -1;
    CopyName(row.name, rows[r].name + (method ? 1 : 0), 31);
    // Only the low byte survives, so a count of -1 becomes 255.
    for (int f = 0; f < 4; ++f) row.flags[f] = uint8_t(rows[r].counts[f] & 0xff);
  }
  if (taken < count) Complain(ctx, path, " (too many plug-in functions: some were not registered)");
}

}  // namespace

int extFnGlue(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  return ZIA_CallExtFunction(ctx, reinterpret_cast<ZIASimpleFn>(param), nIn, nOut);
}

int64_t ZIALoadedFullPluginCount() { return gFullCount; }
int64_t ZIALoadedSimplePluginCount() { return gSimpleCount; }
int64_t ZIAConvertedRowCount() { return gRowCount; }

int LoadExt(ZIAContext* ctx, int64_t installArgument, const char* filePath, const char* nameFilter,
            int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData) {
  if (!filePath || filePath[0] != '/') {
    Complain(ctx, filePath ? filePath : "", " (not an absolute path)");
    return ZIA_ERR_INIT;
  }
  if (!PassesFilter(BaseName(filePath), nameFilter, filterLength)) return ZIA_OK;

  // RTLD_LOCAL keeps one plug-in's symbols from resolving those of later libraries, so several may
  // export the same entry names.
  void* library = dlopen(filePath, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    if (const char* message = dlerror()) {
      ZIA_Write(ctx, 2, message, -1);
      ZIA_WriteEol(ctx, 2);
    }
    return ZIA_ERR_INIT;
  }

  const auto version = Symbol<ZIAGetVersionFn>(library, "GetZIAExtensionsVersion");
  const auto installFull = Symbol<ZIAInstallFullFn>(library, "InstallZIAExtensions");
  const auto installSimple = Symbol<ZIAInstallSimpleFn>(library, "InstallFn");
  const int versionNumber = version ? version() : 0;

  // A library with the wrong version number is not refused yet: it can still load as a simple
  // plug-in if it exports InstallFn.
  if (version && installFull && versionNumber == ZIA_PLUGIN_VERSION) {
    if (gFullCount >= ZIA_PLUGIN_MAX_FULL) {
      Complain(ctx, filePath, " (too many plug-ins)");
      dlclose(library);
      return ZIA_ERR_INIT;
    }
    const ZIAXFnStruct* table = nullptr;
    installFull(ctx, installArgument, &table);
    if (table) ZIA_AddExtensionFunctions(ctx, table, true);  // a refused table is not reported
    gFull[gFullCount++] = {table, Symbol<ZIAShutdownFullFn>(library, "ShutdownZIAExtensions")};
  } else if (installSimple) {
    if (gSimpleCount >= ZIA_PLUGIN_MAX_SIMPLE) {
      Complain(ctx, filePath, " (too many plug-ins)");
      dlclose(library);
      return ZIA_ERR_INIT;
    }
    // The record lives on this stack frame, so the plug-in may use it only during its install
    // call.
    ZIAExtCallbacks record;
    ZIA_SetExtFunctionRef(ctx, &record);
    const ZIASimpleRow* rows = nullptr;
    const int count = installSimple(&record, &rows);
    // Must come before the conversion, which advances gRowCount: firstRow has to be the index of
    // this plug-in's "@" row.
    gSimple[gSimpleCount++] = {gRowCount, Symbol<ZIAShutdownSimpleFn>(library, "ShutdownFn")};
    ConvertSimpleRows(ctx, filePath, rows, count);
  } else {
    const char* reason = !version                              ? " (expected functions not found)"
                         : versionNumber == ZIA_PLUGIN_VERSION ? " (no InstallZIAExtensions function)"
                                                               : " (bad version)";
    Complain(ctx, filePath, reason);
    dlclose(library);
    return ZIA_ERR_INIT;
  }
  // Files skipped by the filter do not get here. In a loading pass, a simple plug-in's rows are
  // not registered yet at this point.
  if (callback) callback(filePath, hostData);
  return ZIA_OK;
}

int ZIALoadExtFunctions(ZIAContext* ctx, int64_t installArgument, const char* path, bool singleFile,
                        const char* nameFilter, int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData) {
  if (!path || path[0] != '/') {
    Complain(ctx, path ? path : "ZIAExt", " (not an absolute path)");
    return ZIA_ERR_INIT;
  }
  const size_t pathLength = std::strlen(path);
  if (pathLength > size_t(ZIA_PLUGIN_MAX_PATH)) {
    Complain(ctx, "a plug-in", " (path too long)");
    return ZIA_ERR_INIT;
  }
  SetZIACB(ctx);  // entries bound by the libraries installed after the context was made
  // The refusals above return before this, so the matching call at the end is reached on every
  // path from here.
  ZIA_IOControlBuffering(ctx, 1, 1);
  const int64_t firstRow = gRowCount;
  int result = ZIA_OK;
  if (singleFile) {
    result = LoadExt(ctx, installArgument, path, nameFilter, filterLength, callback, hostData);
  } else if (DIR* folder = opendir(path)) {
    char full[ZIA_PLUGIN_MAX_PATH + 2];
    const bool slash = path[pathLength - 1] == '/';
    while (const dirent* entry = readdir(folder)) {
      const char* name = entry->d_name;
      const size_t nameLength = std::strlen(name);
      if (name[0] == '.' || nameLength < 3 || std::strcmp(name + nameLength - 3, ".so") != 0) continue;
      // Counts the separator but not the NUL, for which full has room: at most 1018 characters and
      // the NUL go into 1020 bytes.
      if (pathLength + (slash ? 0 : 1) + nameLength > size_t(ZIA_PLUGIN_MAX_PATH)) {
        Complain(ctx, name, " (path too long)");
        continue;
      }
      std::memcpy(full, path, pathLength);
      size_t at = pathLength;
      if (!slash) full[at++] = '/';
      std::memcpy(full + at, name, nameLength + 1);
      // The code is dropped, so one bad library does not stop the folder or change its result.
      LoadExt(ctx, installArgument, full, nameFilter, filterLength, callback, hostData);
    }
    closedir(folder);
  }
  // Overwriting result hides no load failure: LoadExt fails only before it converts rows.
  if (gRowCount > firstRow) {
    gRows[gRowCount++] = ZIAXFnStruct{};  // the pass's end row; ConvertSimpleRows kept room for it
    result = ZIA_AddExtensionFunctions(ctx, gRows + firstRow, true);
  }
  ZIA_IOControlBuffering(ctx, 1, 0);
  return result;
}

void ZIAUnloadExtFunctions(ZIAContext* ctx) { ZIAUnloadExtFunctionsSince(ctx, ZIAPluginMark{}); }

ZIAPluginMark ZIAPluginRegistryMark() { return {gFullCount, gSimpleCount, gRowCount}; }

// Newest first within each kind, with full plug-ins before simple ones. Tables are removed before
// the plug-in's shutdown function is called.
void ZIAUnloadExtFunctionsSince(ZIAContext* ctx, const ZIAPluginMark& mark) {
  for (int64_t k = gFullCount - 1; k >= mark.full; --k) {
    if (gFull[k].table) ZIA_RemoveExtensionFunctions(ctx, gFull[k].table, true);
    if (gFull[k].shutdown) gFull[k].shutdown(ctx);
  }
  ZIAExtCallbacks record;
  ZIA_SetExtFunctionRef(ctx, &record);
  for (int64_t k = gSimpleCount - 1; k >= mark.simple; --k) {
    // firstRow equals gRowCount when neither this plug-in nor a later step added a row, so there
    // is nothing to remove.
    if (gSimple[k].firstRow < gRowCount) ZIA_RemoveExtensionFunctions(ctx, gRows + gSimple[k].firstRow, true);
    if (gSimple[k].shutdown) gSimple[k].shutdown(&record);
  }
  // Lowered only after the loops, which still need the old counts. A mark beyond the current
  // length, taken before a larger unload, leaves the count alone.
  if (mark.full < gFullCount) gFullCount = mark.full;
  if (mark.simple < gSimpleCount) gSimpleCount = mark.simple;
  if (mark.rows < gRowCount) gRowCount = mark.rows;
}
