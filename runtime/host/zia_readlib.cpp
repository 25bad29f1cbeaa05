/*
 * Serves library files from local disk: Install registers a one-row function table whose callback
 * is given the reader as its parameter.
 */
#include "runtime/host/zia_readlib.h"
#include <cstdio>
#include <sys/stat.h>

int ZIAHostReadFile(const char* path, bool remote, char* dst, int64_t size, int64_t* length, int64_t offset) {
  if (remote || !path || !path[0]) return ZIA_ERR_FILE_NOT_FOUND;
  struct stat st{};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return ZIA_ERR_FILE_NOT_FOUND;
  // A null dst only asks whether the file exists, so length stays unwritten.
  if (!dst) return ZIA_OK;
  // A 100-byte file at offset 40 needs a size of at least 60; an offset past the end goes negative
  // and succeeds with length 0.
  const int64_t fileBytes = int64_t(st.st_size) - (offset > 0 ? offset : 0);
  if (fileBytes > size) return ZIA_ERR_DATA_OVERFLOW;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return ZIA_ERR_FILE_NOT_FOUND;
  if (offset > 0 && std::fseek(f, long(offset), SEEK_SET) != 0) {
    std::fclose(f);
    return ZIA_ERR_IO;
  }
  const size_t n = fileBytes > 0 ? std::fread(dst, 1, size_t(fileBytes), f) : 0;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return ZIA_ERR_IO;
  *length = int64_t(n);
  return ZIA_OK;
}

int ZIAHostReadlib::Install(ZIAContext* ctx, const char* searchPath) {
  if (searchPath) ZIASetPath(searchPath, -1);
  rows[0] = ZIAXFnStruct{};
  rows[0].function = ZIAHookFn(&ZIAShSuppReadLibraryCallback);
  rows[0].parameter = ZIAFileReaderParam(&ZIAHostReadFile);
  std::snprintf(rows[0].name, sizeof rows[0].name, "%s", ZIA_READLIB_HOOK);
  // The zeroed row ends the table, as no count is passed.
  rows[1] = ZIAXFnStruct{};
  return ZIA_AddExtensionFunctions(ctx, rows, true);
}
