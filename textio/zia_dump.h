// Source-text dumps: any value written as text of the language that rebuilds the value when it is
// evaluated. Arrays become matrix literals with class wrappers, runs (zeros(1,n), v*ones(1,n)), ranges (a:b)
// and quoted strings with escapes; collections are walked without recursion.
//
// Output goes either to a file descriptor (fd >= 0; pieces built in a small native scratch and written with
// ZIA_WriteWString, lines ended with ZIA_WriteEol), or into a caller's 16-bit buffer (fd < 0) whose length
// word the writer advances. The first write error stops the dump and is returned; in buffer mode running out
// of room gives 3 with the text so far in the buffer.
#pragma once
#include "engine/zia_value.h"

constexpr int64_t ZIA_DUMP_MARGIN = 50;      // units kept free before each element of a buffer dump
constexpr int64_t ZIA_DUMP_LINE_UNITS = 59;  // a line longer than this is broken after the next comma
constexpr int64_t ZIA_DUMP_MAX_LEVELS = 30;  // nesting depth of a dumped value, the value itself being 1
constexpr int64_t ZIA_DUMP_SCRATCH_UNITS = 512;

// Where dump text goes. In fd mode `buf` is the scratch and `*len` counts the units waiting in it.
struct ZIADumpOut {
  ZIAContext* ctx;
  int64_t fd;           // < 0: buffer mode
  ZIAUnit* buf;
  int64_t cap;          // units
  int64_t* len;
  int64_t lineUnits;    // units since the last line break
  int error;            // first error met (a write error, 3 for a full buffer, 501 for an abort)
  bool escapeWide;      // units above 0xFF as \u escapes (no multibyte encoder)
  const void* stackLimit;  // buffer in the free data space: the walk's pushes must stay below it (or null)
};

// Element kinds of an array given to the array writer.
enum class ZIADumpElem { kDouble, kSingle, kChar, kLogical, kInt };

// One array as raw row-major storage. im: planar imaginary parts (doubles and singles), or null.
struct ZIADumpArray {
  const void* re;
  const void* im;
  int64_t rows;
  int64_t cols;
  ZIADumpElem elem;
  int64_t widthBytes;   // integers: 1, 2, 4 or 8
  bool isUnsigned;
};

// Sets up `out` for a dump to fd (scratch given by the caller) or into buf.
void ZIADumpOpen(ZIADumpOut* out, ZIAContext* ctx, int64_t fd, ZIAUnit* buf, int64_t cap, int64_t* len);
// Writes what waits in the fd scratch; returns out->error.
int ZIADumpFlush(ZIADumpOut* out);

// The text of one array (no name, no end of line). Returns out->error.
int ZIADumpArrayText(ZIADumpOut* out, const ZIADumpArray& a, bool compact, int nPrec);

// The array writer with the name and the output given explicitly: "name = text;" and an end of line when a
// name is given (nameLength -1: NUL-terminated). fd < 0 with no buffer does nothing. len may be null.
int ZIADumpVar(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd, const char* name,
               int64_t nameLength, const ZIADumpArray& a, bool compact, int nPrec);

// Writes the value on top of the stack and removes it; on error the value stays (the text written so far
// stays too). Buffer mode needs cap >= ZIA_DUMP_MARGIN. name may be null.
int ZIADumpAnyKindOfDumpableObj(ZIAContext* ctx, ZIAUnit* buf, int64_t cap, int64_t* len, int64_t fd,
                                const char* name, int64_t nameLength, bool compact, int nPrec);

// Every defined variable of the current scope (the innermost frame with variables) on fd, as "name = ...;"
// lines, in slot order, as one output burst; unassigned variables are skipped. With mark, a variable linked
// to a shared one is preceded by a line "global name" or "persistant name" (and an unassigned one gives that
// line alone). With globals, every global variable of the function table instead, each marked. The first
// error ends the dump. 302 for a negative fd.
int ZIADumpAllVar(ZIAContext* ctx, int64_t fd, bool mark, bool globals, int nPrec);

// One variable given by its value block (heap index, -1 when never assigned): with fd >= 0 and mark 'g' or
// 'p' first its global or persistent line, then "name = ...;" unless unassigned. nameLength -1: NUL-terminated.
// 1 or 3 when the value does not fit the stacks.
int DumpVariable(ZIAContext* ctx, int64_t fd, int64_t valueIndex, const char* name, int64_t nameLength, char mark,
                 int nPrec);

// The value on top written as "name = text;" and a line end (the text alone when name is null) into a char
// row that replaces the value and the `below` values under it. On error the value and the ones below stay;
// 3 when the text does not fit the free data space.
int ZIADumpTopToString(ZIAContext* ctx, int64_t below, const char* name, int64_t nameLength, int nPrec);

// Row "dumpvar" of the engine's table: dumpvar(value), dumpvar(name, value), dumpvar(fd, name, value),
// s = dumpvar(...); named arguments fd (without output) and NPrec.
int XF_DumpVar(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
