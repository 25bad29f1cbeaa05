// Reading source texts of libraries and functions through the "+readlib" and "+readfn" hook rows: completion of
// the text (final line end, byte-order mark, character set), include expansion, and the library search path.
// The engine never opens a file itself; the host's file reader does.
#pragma once
#include "engine/zia_registry.h"

constexpr char ZIA_READLIB_HOOK[] = "+readlib";
constexpr char ZIA_READFN_HOOK[] = "+readfn";
constexpr char ZIA_CONVERT_CHARSET_HOOK[] = "+convertcharset";

// Suffix list of the base library's function files (a run of NUL-terminated suffixes ended by an empty one).
constexpr char ZIA_FUNCTION_SUFFIXES[] = "m\0";
constexpr int64_t ZIA_INCLUDE_DEPTH = 4;       // nested include levels of a library
constexpr int64_t ZIA_PATH_BUFFER_BYTES = 256; // one candidate path with its NUL
constexpr int64_t ZIA_SEARCH_PATH_MAX = 1023;  // characters of the search path
// An expanded include statement is replaced by this marker and the included text, which is thus numbered
// from line 1.
constexpr char ZIA_INCLUDE_MARKER[] = "\n_pragma line 0\n";
constexpr int64_t ZIA_INCLUDE_MARKER_BYTES = sizeof ZIA_INCLUDE_MARKER - 1;
static_assert(ZIA_INCLUDE_MARKER_BYTES == 16);
// Included texts are read this many bytes past the current text.
constexpr int64_t ZIA_INCLUDE_GAP_BYTES = 32;

// "+readlib" / "+readfn" row: the name (at most 32 characters), one suffix (null: none), the source path (or
// null), the destination (null: only test that the file exists) and its size, out length, file offset, out first
// line (may be null), out remote flag (may be null). 0 read, 300 not here (the next suffix and row are tried).
using ZIAReadSourceHookFn = int (*)(ZIAContext* ctx, const char* name, const char* suffix, const char* sourcePath,
                                    char* buffer, int64_t size, int64_t* length, int64_t offset, int64_t* firstLine,
                                    bool* remote, void* param);
// "+convertcharset" row: converts the text in place.
using ZIAConvertCharsetHookFn = int (*)(ZIAContext* ctx, char* buffer, int64_t size, int64_t* length, void* param);
// The host's file reader: full path, remote flag, destination (null: test only) and size, out length, offset.
// 0 when it read (or found) the file.
using ZIAFileReaderFn = int (*)(const char* path, bool remote, char* dst, int64_t size, int64_t* length,
                                int64_t offset);

// Reads a source text by name: 0 with *outLength; 225 (library) or 224 when no row has it or it is empty;
// 3 when it does not fit; 226, 227 for bad or too deep includes; a row's own error. includeDepth < 0: the text
// is returned as read. The out pointers other than outLength may be null.
int ZIA_ReadFile(ZIAContext* ctx, const char* name, int64_t nameLength, const char* suffixList, bool library,
                 const char* sourcePath, int64_t includeDepth, bool convertCharset, bool quiet, char* buffer,
                 int64_t size, int64_t* outLength, int64_t offset, int64_t* outFirstLine, bool* outRemote);

// Name-character flags of ZIA_FindIncludeStatement.
constexpr int ZIA_INCLUDE_NAME_DOT = 1;
constexpr int ZIA_INCLUDE_NAME_SLASH = 2;
// The next include statement after *position (-1: from the start): 0 with its start in *position (-1 when
// there is none), its length to the end of its line, and the name; 226 when malformed. outIfExists null: only
// "include" is recognised.
int ZIA_FindIncludeStatement(const char* text, int64_t length, int nameFlags, int64_t* position,
                             int64_t* outStatementLength, bool* outIfExists, int64_t* outNameStart,
                             int64_t* outNameLength);

// Tries the source path's directory, then every search-path entry: 0 with the file read (remote flag set), 3
// when the file found does not fit the destination, or 300. pathBuffer (256 bytes) may be null; after success it holds
// the path that was read. A candidate that does not fit the buffer is skipped, never cut.
int ReadFile(const char* name, const char* suffix, const char* sourcePath, char* pathBuffer, ZIAFileReaderFn reader,
             char* dst, int64_t size, int64_t* outLength, int64_t offset, bool* outRemote);
// The "+readlib" row function of the standard file table; its row parameter is the host's ZIAFileReaderFn.
int ZIAShSuppReadLibraryCallback(ZIAContext* ctx, const char* name, const char* suffix, const char* sourcePath,
                                 char* buffer, int64_t size, int64_t* length, int64_t offset, int64_t* firstLine,
                                 bool* remote, void* param);
// The row parameter that carries a file reader.
inline void* ZIAFileReaderParam(ZIAFileReaderFn reader) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(reader));
}

// The process-wide search path: entries separated by ';', initially ";" (the current directory). Entries are
// directories or patterns with %f (name.suffix), %b (name), %s (.suffix) and %% ('%').
void ZIASetPath(const char* text, int64_t length);
// Copies min(size, length + 1) bytes (the NUL when it fits); gives that count, 0 for a size of 0 or less.
int64_t ZIAGetPath(char* buffer, int64_t size);
// The path under which the reader finds name.suffix (a static buffer valid until the next call), or null.
const char* ZIAPathWhich(const char* name, const char* suffix, ZIAFileReaderFn reader);
