// Host side of library reading: a file reader that reads local files from disk for the standard "+readlib"
// row, and that row ready to register. Remote paths (web addresses) are not fetched: they are not found.
#pragma once
#include "compiler/zia_readlib.h"

// The ZIAFileReaderFn of the host: 0 when the file was read (or, without a destination, exists); 300 when it
// does not exist, is remote or is not a regular file; 3 when it does not fit the destination.
int ZIAHostReadFile(const char* path, bool remote, char* dst, int64_t size, int64_t* length, int64_t offset);

// The "+readlib" row over ZIAHostReadFile and the end row; the table must outlive its registration.
struct ZIAHostReadlib {
  ZIAXFnStruct rows[2] = {};
  // Sets the search path (null: keep it) and registers the row at the front.
  int Install(ZIAContext* ctx, const char* searchPath);
};
