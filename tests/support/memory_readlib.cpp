/*
 * Serves library files to the engine from a map in memory. Install registers MemoryRead with this
 * object as the row's parameter, so the object must stay alive while the hook can be called; each
 * call is then logged and looked up there.
 */
#include "support/memory_readlib.h"
#include <algorithm>
#include <cstdio>

namespace {

int MemoryRead(ZIAContext*, const char* name, const char* suffix, const char* sourcePath, char* buffer, int64_t size,
               int64_t* length, int64_t, int64_t* firstLine, bool* remote, void* param) {
  auto* lib = static_cast<ZIAMemoryReadlib*>(param);
  std::string file = name;
  if (suffix) file += std::string(".") + suffix;
  (buffer ? lib->requests : lib->probes).push_back(file);
  // Checked after the logging, so calls that are made to fail still appear in requests or probes.
  if (lib->answer) return lib->answer;
  auto it = lib->files.end();
  // For a source "dir/a.zil" asking for "m.zil", "dir/m.zil" is tried first, then plain "m.zil".
  if (sourcePath) {
    const std::string path = sourcePath;
    const size_t sep = path.find_last_of('/');
    if (sep != std::string::npos) it = lib->files.find(path.substr(0, sep + 1) + file);
  }
  if (it == lib->files.end()) it = lib->files.find(file);
  if (it == lib->files.end()) return ZIA_ERR_FILE_NOT_FOUND;
  const ZIAMemoryFile& f = it->second;
  if (buffer) {
    // A text of exactly size bytes still fits, since no terminating null is added.
    if (int64_t(f.text.size()) > size) return ZIA_ERR_DATA_OVERFLOW;
    std::memcpy(buffer, f.text.data(), f.text.size());
    *length = int64_t(f.text.size());
  }
  if (firstLine) *firstLine = f.firstLine;
  if (remote && f.remote) *remote = true;
  return ZIA_OK;
}

}  // namespace

int ZIAMemoryReadlib::Install(ZIAContext* ctx, const char* hook) {
  rows[0] = ZIAXFnStruct{};
  rows[0].function = ZIAHookFn(&MemoryRead);
  rows[0].parameter = this;
  std::snprintf(rows[0].name, sizeof rows[0].name, "%s", hook);
  rows[1] = ZIAXFnStruct{};
  return ZIA_AddExtensionFunctions(ctx, rows, true);
}

int64_t ZIAMemoryReadlib::Reads(const std::string& fileName) const {
  return std::count(requests.begin(), requests.end(), fileName);
}
