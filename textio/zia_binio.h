// Binary reads and writes of array elements: sread from a byte string; fwrite to an fd, swrite to a byte
// string, bwrite to a uint8 row. All over the element precisions of `precList` ("int8" .. "double", plain or
// ";l" little-endian, ";b" big-endian).
#pragma once
#include "engine/zia_context.h"

struct ZIAPrecision {
  char name[16];
  int64_t size;
  uint8_t isUnsigned, swap, isChar, isFloat;
  uint8_t pad[4];
};
static_assert(sizeof(ZIAPrecision) == 32);

// 36 rows in search order, then an all-zero row.
extern const ZIAPrecision precList[];

// The row named exactly `name`, or null.
const ZIAPrecision* ZIAFindPrecision(const char* name);

// which 0: fread(fd [, size [, precision]]) through the "+read" rows; which 1: sread(data [, size
// [, precision]]) from a string or a one-byte integer array. A leading '*' on the precision keeps the element
// type (char rows give characters). A failure after fread consumed bytes seeks the stream back (303 when it
// cannot), and the arguments stay until success, so a call that answered 3 may be run again.
int MS_fread(ZIAContext* ctx, int which, int64_t nIn, int64_t nOut);

// mode 'f' fwrite(fd, data [, precision]) -> count; 's' swrite(data [, precision]) -> string;
// 'b' bwrite(data [, precision]) -> uint8 row. Values wrap to the precision's integer type.
int MS_fwrite(ZIAContext* ctx, int mode, int64_t nIn);

void ZIABindBinaryIoRoutines();
