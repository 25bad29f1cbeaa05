// Files on disk: the table `_xfStdFileIORuntime` with the built-in fopen and the "+read", "+write", "+fclose"
// and "+iocontrol" rows for the fds it hands out, and the "+readlib" row that reads library files through the
// host's file reader. 32 files at most, fd = first fd of the module's block +
// index. The open-file table is static data of the process, outside the engine's block.
#pragma once
#include "compiler/zia_readlib.h"
#include "engine/zia_registry.h"

constexpr int64_t ZIA_STDIO_MAX_FILES = 32;

enum ZIAStdioTextMode : int32_t { ZIA_TEXT_BINARY = 0, ZIA_TEXT_LF = 1, ZIA_TEXT_CRLF = 2 };

extern const ZIAXFnStruct _xfStdFileIORuntime[];

// Marks all entries free (start-up; open files are not closed).
void ZIA_InitIOXFn();

// fopen(name [, mode]) -> fd, or -1 when the file cannot be opened (a directory included). A leading "|",
// or else a trailing one, is removed from the name. Mode "r...", "a...", anything else writes (create or
// truncate); second character "q"/"t" LF text, "T" CR LF text, else binary. 305 when 32 files are open.
int XF_FOpen(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// UTF-8 of 16-bit units plus a NUL; destination needs 3 bytes per unit + 1. A high surrogate not followed
// by a low one is dropped. Gives the bytes written, the NUL excluded.
int64_t fopenPathConvUTF8(const ZIAUnit* units, int64_t count, char* destination);

// The hook rows; 302 for an fd that is not an open file of this table.
int ZIAIOWriteCB(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* param);
int ZIAIOReadCB(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
// fd -1 closes every open file (0). A failing close answers 303; the entry is freed either way.
int ZIAIOFCloseCB(ZIAContext* ctx, int64_t fd, void* param);
int ZIAIOIOControlCB(ZIAContext* ctx, int64_t fd, int64_t request, int64_t* value, void* param);

// The file reader behind the table's "+readlib" row, process-wide (null: the row finds nothing, 300).
void ZIASetLibraryFileReader(ZIAFileReaderFn reader);
