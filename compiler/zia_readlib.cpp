/*
 * Finds source text by name and delivers it ready to compile, with its include statements already
 * expanded. ZIA_ReadFile asks the registered hook rows for the text, then strips the byte-order
 * mark, converts the charset and calls itself for each include that ZIA_FindIncludeStatement
 * reports, working inside the caller's single buffer. One such hook is
 * ZIAShSuppReadLibraryCallback, which passes the request to ReadFile; that tries the directory of
 * the including source first and then the entries of the process-wide search path, handing each
 * candidate path to a reader function. ZIASetPath replaces that search path, so it affects later
 * lookups of all engines.
 */
#include "compiler/zia_readlib.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"

namespace {

constexpr char kPathSep = '/';

// One text shared by every engine of the process.
char gSearchPath[ZIA_SEARCH_PATH_MAX + 1] = ";";
// Holds the path ZIAPathWhich returns; the next call overwrites it, even one that finds nothing.
char gWhichBuffer[ZIA_PATH_BUFFER_BYTES];

// The byte-order-mark detector of the engine's multibyte encoding, or null.
ZIABOMDetectFn ZIABomDetector(const ZIAContext* ctx) { return ctx->mbDetectBOM; }

// `quiet` drops only the message; the code still tells the caller that the name was missing, which
// an optional include relies on.
int ZIANotFound(ZIAContext* ctx, bool library, bool quiet, const char* name, int64_t nameLength) {
  const int code = library ? ZIA_ERR_LIB_NOT_FOUND : ZIA_ERR_SOURCE_NOT_FOUND;
  if (!quiet) ZIASetFormattedErrorMessage(ctx, code, -1, 0, nameLength, name);
  return code;
}

// Appends to a candidate path; false when it does not fit with its NUL.
struct ZIAPathOut {
  char* buf;
  int64_t len = 0;
  // Stays false once a piece did not fit, even if a shorter piece fits afterwards.
  bool fits = true;

  void Put(const char* s, int64_t n) {
    // Using >= keeps the last byte of the buffer free for the NUL that Finish writes.
    if (len + n >= ZIA_PATH_BUFFER_BYTES) {
      fits = false;
      return;
    }
    std::memcpy(buf + len, s, size_t(n));
    len += n;
  }
  void PutChar(char c) { Put(&c, 1); }
  // The suffix comes without its dot: "m" appends ".m", while a null or empty suffix appends
  // nothing, not even the dot.
  void PutSuffix(const char* suffix) {
    if (!suffix || !suffix[0]) return;
    PutChar('.');
    Put(suffix, int64_t(std::strlen(suffix)));
  }
  // A path that overflowed becomes the empty string, so a cut path can never name a different
  // file.
  void Finish() { buf[fits ? len : 0] = 0; }
};

bool ZIAIsRemotePath(const char* path) {
  int64_t n = 0;
  while (ZIAIsLetter(static_cast<unsigned char>(path[n]))) ++n;
  return n >= 2 && path[n] == ':';
}

// Calls the reader with one candidate: 0 read, 3 found but too big for the destination (the search ends, so
// that the caller can grow its room), 300 try the next candidate.
int ZIATryCandidate(const ZIAPathOut& path, ZIAFileReaderFn reader, char* dst, int64_t size, int64_t* outLength,
                    int64_t offset, bool* outRemote) {
  // A path that is too long counts as a miss, so the search goes on with the next entry.
  if (!path.fits) return ZIA_ERR_FILE_NOT_FOUND;
  const bool remote = ZIAIsRemotePath(path.buf);
  const int code = reader(path.buf, remote, dst, size, outLength, offset);
  if (code == ZIA_ERR_DATA_OVERFLOW) return code;
  // Other reader failures all become "not found"; the caller's remote flag is written only on
  // success.
  if (code != ZIA_OK) return ZIA_ERR_FILE_NOT_FOUND;
  if (outRemote) *outRemote = remote;
  return ZIA_OK;
}

// Rest of the line from `pos` holds only spaces and tabs.
bool ZIAOnlyBlanksToLineEnd(const char* text, int64_t length, int64_t pos, int64_t* lineEnd) {
  while (pos < length && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  *lineEnd = pos;
  return pos >= length || text[pos] == '\n' || text[pos] == '\r';
}

// Moves past the current statement: to after the next ';' or to the next line break, passing strings and
// line comments, whose ';' end nothing.
int64_t ZIASkipToStatementEnd(const char* text, int64_t length, int64_t pos) {
  // Last character passed, -1 at the start; it decides whether a ' opens a string or is a
  // transpose.
  int prev = -1;
  while (pos < length) {
    const char c = text[pos];
    if (c == '\n' || c == '\r') return pos;
    // Stopping just after ';' lets a second statement on the same line be seen: in "a=1;include x"
    // the scan resumes at offset 4.
    if (c == ';') return pos + 1;
    if (c == '%' || (c == '/' && pos + 1 < length && text[pos + 1] == '/')) {
      while (pos < length && text[pos] != '\n' && text[pos] != '\r') ++pos;
      return pos;
    }
    if (c == '"' || (c == '\'' && !ZIAQuoteIsTranspose(prev))) {
      const int64_t end = ZIASkipQuoted(text, length, pos, nullptr);
      // A string never runs past its line here: an unclosed quote ends at the line end.
      int64_t lineEnd = pos + 1;
      while (lineEnd < end && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
      pos = lineEnd < end ? lineEnd : end;
      // A string of either kind leaves a ' as the previous character, so the transpose test treats
      // both alike.
      prev = '\'';
      continue;
    }
    prev = static_cast<unsigned char>(c);
    ++pos;
  }
  return pos;
}

}  // namespace

// --- Include statements -------------------------------------------------------------------------------------------

int ZIA_FindIncludeStatement(const char* text, int64_t length, int nameFlags, int64_t* position,
                             int64_t* outStatementLength, bool* outIfExists, int64_t* outNameStart,
                             int64_t* outNameLength) {
  // A negative position starts at the top. Otherwise the statement at that position is skipped
  // first, so passing back the last result moves on to the next include.
  int64_t pos = *position < 0 ? 0 : ZIASkipToStatementEnd(text, length, *position);
  while (pos < length) {
    while (pos < length && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const int64_t start = pos;
    bool ifExists = false;
    int64_t p = pos;
    bool matched = false;
    // The conditional form is recognised only if the caller can receive the flag that
    // distinguishes it.
    if (outIfExists && ZIAMatchKeyword(text, length, &p, "includeifexists")) {
      matched = ifExists = true;
    } else if (ZIAMatchKeyword(text, length, &p, "include")) {
      matched = true;
    }
    if (matched) {
      while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
      const int64_t nameStart = p;
      while (p < length) {
        const char c = text[p];
        if (ZIAIsIdentChar(static_cast<unsigned char>(c)) || (c == '.' && (nameFlags & ZIA_INCLUDE_NAME_DOT)) ||
            (c == '/' && (nameFlags & ZIA_INCLUDE_NAME_SLASH)))
          ++p;
        else
          break;
      }
      const int64_t nameLength = p - nameStart;
      int64_t lineEnd = p;
      // The name must be followed by blanks and a line end or the end of the text, so "include a;"
      // is a syntax error. The position is left on the statement for the caller.
      if (nameLength == 0 || !ZIAOnlyBlanksToLineEnd(text, length, p, &lineEnd)) {
        *position = start;
        return ZIA_ERR_INCLUDE_SYNTAX;
      }
      *position = start;
      // Trailing blanks are counted but the line break is not: "include foo" with two blanks after
      // it gives 13. The break therefore survives when the statement is replaced.
      if (outStatementLength) *outStatementLength = lineEnd - start;
      if (outIfExists) *outIfExists = ifExists;
      if (outNameStart) *outNameStart = nameStart;
      if (outNameLength) *outNameLength = nameLength;
      return ZIA_OK;
    }
    pos = ZIASkipToStatementEnd(text, length, pos);
    const int lb = ZIALineBreakLength(text, length, pos);
    pos += lb;
  }
  *position = -1;
  // Success with position -1 means no include is left; ZIA_ReadFile ends its expansion loop on it.
  return ZIA_OK;
}

// --- Reading through the hook rows ----------------------------------------------------------------------------------

int ZIA_ReadFile(ZIAContext* ctx, const char* name, int64_t nameLength, const char* suffixList, bool library,
                 const char* sourcePath, int64_t includeDepth, bool convertCharset, bool quiet, char* buffer,
                 int64_t size, int64_t* outLength, int64_t offset, int64_t* outFirstLine, bool* outRemote) {
  bool remote = false;
  if (outRemote) *outRemote = false;
  if (outLength) *outLength = 0;
  if (nameLength < 0) nameLength = name ? int64_t(std::strlen(name)) : 0;
  // A longer name would be cut to another file's name: it names nothing.
  if (!name || nameLength == 0 || nameLength > ZIA_NAME_MAX) return ZIANotFound(ctx, library, quiet, name, nameLength);
  // The hooks take a NUL-terminated name, but an include name is a slice of the text buffer with
  // no NUL after it.
  char nameCopy[ZIA_NAME_MAX + 1];
  std::memcpy(nameCopy, name, size_t(nameLength));
  nameCopy[nameLength] = 0;

  int64_t length = 0, firstLine = 1;
  int code = ZIA_ERR_FILE_NOT_FOUND;
  // Cursor of the row walk. A row gets to try every suffix before the next row is asked, so row
  // order outranks suffix order.
  int64_t module = 0, row = -1;
  while (code == ZIA_ERR_FILE_NOT_FOUND) {
    const ZIAXFnStruct* r = ZIANextRowNamed(ctx, library ? ZIA_READLIB_HOOK : ZIA_READFN_HOOK, &module, &row);
    if (!r) break;
    if (!r->function) continue;
    auto fn = ZIAHookAs<ZIAReadSourceHookFn>(*r);
    // The list is a run of NUL-terminated suffixes closed by an empty one: "m", "txt", "" gives
    // two calls. Without a list the loop still makes one call, with a null suffix.
    const char* suffix = suffixList && suffixList[0] ? suffixList : nullptr;
    do {
      length = 0;
      code = fn(ctx, nameCopy, suffix, sourcePath, buffer, size, &length, offset, &firstLine, &remote,
                ZIARowParameter(ctx, *r));
      if (suffix) suffix += std::strlen(suffix) + 1;
    } while (code == ZIA_ERR_FILE_NOT_FOUND && suffix && suffix[0]);
  }
  if (code == ZIA_ERR_FILE_NOT_FOUND) return ZIANotFound(ctx, library, quiet, nameCopy, nameLength);
  // A null buffer only asks whether the name exists; the length reported is then 0.
  if (!buffer || code != ZIA_OK) return code;
  // An empty text is reported as not found.
  if (length <= 0) return ZIANotFound(ctx, library, quiet, nameCopy, nameLength);
  if (length > size) return ZIA_ERR_DATA_OVERFLOW;  // a row that claims more than it was given

  // Expanded text has to end in a line break. One byte beyond it stays free: with size 10, a text
  // of 8 bytes grows to 9, but one of 9 bytes overflows.
  if (includeDepth >= 0 && buffer[length - 1] != '\n' && buffer[length - 1] != '\r') {
    if (length + 1 >= size) return ZIA_ERR_DATA_OVERFLOW;
    buffer[length++] = '\n';
  }
  // The mark goes before the include search, since it would hide a keyword at the very start of
  // the text.
  if (ZIABOMDetectFn bom = ZIABomDetector(ctx)) {
    const int64_t n = bom(reinterpret_cast<const unsigned char*>(buffer), length);
    if (n > 0 && n <= length) {
      std::memmove(buffer, buffer + n, size_t(length - n));
      length -= n;
    }
  }
  if (convertCharset) {
    int64_t m = 0, r = -1;
    // The first row that has a function does the conversion; later rows are not called.
    while (const ZIAXFnStruct* row2 = ZIANextRowNamed(ctx, ZIA_CONVERT_CHARSET_HOOK, &m, &r)) {
      if (!row2->function) continue;
      code = ZIAHookAs<ZIAConvertCharsetHookFn>(*row2)(ctx, buffer, size, &length, ZIARowParameter(ctx, *row2));
      if (code) return code;
      break;
    }
  }

  // Each round searches from the top again. This ends because an included text comes back with its
  // own includes already replaced. A negative depth leaves include statements as they are.
  if (includeDepth >= 0) {
    for (;;) {
      int64_t pos = -1, stmtLength = 0, nameStart = 0, incNameLength = 0;
      bool ifExists = false;
      code = ZIA_FindIncludeStatement(buffer, length, 0, &pos, &stmtLength, &ifExists, &nameStart, &incNameLength);
      if (code == ZIA_OK && pos < 0) break;
      // The depth drops by one per level. Starting at 2, the text may include A and A may include
      // B, but an include inside B is an error.
      if (code == ZIA_OK && includeDepth == 0) code = ZIA_ERR_INCLUDE_DEPTH;
      if (code) {
        ZIASetFormattedErrorMessage(ctx, code, -1, 0, nameLength, nameCopy);
        return code;
      }
      // The included text is read behind a gap, then the rest of the text is put behind it and both move
      // down to the statement, which the marker replaces.
      const int64_t at = length + ZIA_INCLUDE_GAP_BYTES;
      if (at >= size) return ZIA_ERR_DATA_OVERFLOW;
      // The nested call first clears the remote flag it is given, so once the flag is true it gets
      // null instead; one remote part marks the whole text as remote.
      int64_t incLength = 0;
      // The name is copied before anything is written behind the gap.
      code = ZIA_ReadFile(ctx, buffer + nameStart, incNameLength, suffixList, library, sourcePath,
                          includeDepth - 1, convertCharset, ifExists, buffer + at, size - at, &incLength, 0,
                          nullptr, remote ? nullptr : &remote);
      if (code) {
        const bool missing = code == ZIA_ERR_SOURCE_NOT_FOUND || code == ZIA_ERR_LIB_NOT_FOUND ||
                             code == ZIA_ERR_FILE_NOT_FOUND;
        // For an optional include, the not-found codes turn into an empty insertion; other errors
        // still end the read.
        if (!(ifExists && missing)) return code;
        incLength = 0;
      }
      const int64_t restStart = pos + stmtLength, restLength = length - restStart;
      // The old text, the gap, the included text and a second copy of the rest are all present at
      // once. With length 50, a statement of 11 bytes at 10 and 20 bytes included, the rest is 29
      // and the peak is 99 plus the gap, well above the final length.
      if (at + incLength + restLength > size) return ZIA_ERR_DATA_OVERFLOW;
      std::memcpy(buffer + at + incLength, buffer + restStart, size_t(restLength));
      std::memmove(buffer + pos + ZIA_INCLUDE_MARKER_BYTES, buffer + at, size_t(incLength + restLength));
      std::memcpy(buffer + pos, ZIA_INCLUDE_MARKER, size_t(ZIA_INCLUDE_MARKER_BYTES));
      length = pos + ZIA_INCLUDE_MARKER_BYTES + incLength + restLength;
    }
  }
  if (outLength) *outLength = length;
  if (outFirstLine) *outFirstLine = firstLine;
  if (outRemote) *outRemote = remote;
  return ZIA_OK;
}

// --- Search path -----------------------------------------------------------------------------------------------------

int ReadFile(const char* name, const char* suffix, const char* sourcePath, char* pathBuffer, ZIAFileReaderFn reader,
             char* dst, int64_t size, int64_t* outLength, int64_t offset, bool* outRemote) {
  if (!reader || !name) return ZIA_ERR_FILE_NOT_FOUND;
  char local[ZIA_PATH_BUFFER_BYTES];
  // Building in the caller's buffer leaves the successful candidate there, which is how
  // ZIAPathWhich learns the path.
  ZIAPathOut path{pathBuffer ? pathBuffer : local};
  const int64_t nameLength = int64_t(std::strlen(name));

  if (sourcePath) {
    const char* sep = std::strrchr(sourcePath, kPathSep);
    const int64_t dirLength = sep && sep != sourcePath ? sep - sourcePath : 0;
    path.Put(sourcePath, dirLength);
    if (dirLength > 0) path.PutChar(kPathSep);
    path.Put(name, nameLength);
    path.PutSuffix(suffix);
    path.Finish();
    const int code = ZIATryCandidate(path, reader, dst, size, outLength, offset, outRemote);
    // Success ends the search, and so does a file too big for the destination, because a later
    // entry could be a different file.
    if (code != ZIA_ERR_FILE_NOT_FOUND) return code;
  }

  // Entries end at ';' or the end of the text: "" has none, ";" one empty entry (the current directory).
  for (const char* entry = gSearchPath; *entry;) {
    const char* end = entry;
    while (*end && *end != ';') ++end;
    path = ZIAPathOut{path.buf};
    // Set by %f, %b or %s, meaning the entry places the name itself. For name "foo" and suffix
    // "m", "lib/%b.x" gives "lib/foo.x", while plain "lib" is a directory and gives "lib/foo.m".
    // "%%" is a literal percent sign and does not set it.
    bool pattern = false;
    for (const char* c = entry; c < end; ++c) {
      // A '%' that ends the entry is literal; the character after it belongs to the separator or
      // the end of the text.
      if (*c != '%' || c + 1 >= end) {
        path.PutChar(*c);
        continue;
      }
      switch (c[1]) {
        case 'f':
          path.Put(name, nameLength);
          path.PutSuffix(suffix);
          pattern = true;
          break;
        case 'b':
          path.Put(name, nameLength);
          pattern = true;
          break;
        case 's':
          path.PutSuffix(suffix);
          pattern = true;
          break;
        case '%':
          path.PutChar('%');
          break;
        default:
          path.PutChar('%');
          path.PutChar(c[1]);
          break;
      }
      ++c;
    }
    if (!pattern) {
      // An empty entry gets no slash, which would turn the bare name into a path from the root.
      if (end > entry && end[-1] != kPathSep) path.PutChar(kPathSep);
      path.Put(name, nameLength);
      path.PutSuffix(suffix);
    }
    path.Finish();
    const int code = ZIATryCandidate(path, reader, dst, size, outLength, offset, outRemote);
    if (code != ZIA_ERR_FILE_NOT_FOUND) return code;
    entry = *end ? end + 1 : end;
  }
  return ZIA_ERR_FILE_NOT_FOUND;
}

// Adapts the library hook to ReadFile: the row's parameter carries the reader function. A null
// parameter gives "not found", as ReadFile checks the reader first.
int ZIAShSuppReadLibraryCallback(ZIAContext* ctx, const char* name, const char* suffix, const char* sourcePath,
                                 char* buffer, int64_t size, int64_t* length, int64_t offset, int64_t* firstLine,
                                 bool* remote, void* param) {
  *length = 0;
  if (firstLine) *firstLine = 1;
  auto reader = reinterpret_cast<ZIAFileReaderFn>(reinterpret_cast<uintptr_t>(param));
  return ReadFile(name, suffix, sourcePath, nullptr, reader, buffer, size, length, offset, remote);
}

// A null text empties the path, leaving only the source's own directory to search. Text beyond the
// maximum is cut; memmove allows `text` to point into the path itself.
void ZIASetPath(const char* text, int64_t length) {
  if (!text) length = 0;
  else if (length < 0) length = int64_t(std::strlen(text));
  if (length > ZIA_SEARCH_PATH_MAX) length = ZIA_SEARCH_PATH_MAX;
  if (length > 0) std::memmove(gSearchPath, text, size_t(length));
  gSearchPath[length] = 0;
}

// Returns the bytes copied, NUL included: 2 for ";". A smaller buffer gets only the leading bytes,
// without a NUL.
int64_t ZIAGetPath(char* buffer, int64_t size) {
  if (!buffer || size <= 0) return 0;
  int64_t n = int64_t(std::strlen(gSearchPath)) + 1;
  if (n > size) n = size;
  std::memcpy(buffer, gSearchPath, size_t(n));
  return n;
}

// The reader is called with a null destination and size 0, so it must accept that as a mere
// existence test. With no source path, only the search path is tried.
const char* ZIAPathWhich(const char* name, const char* suffix, ZIAFileReaderFn reader) {
  int64_t length = 0;
  if (ReadFile(name, suffix, nullptr, gWhichBuffer, reader, nullptr, 0, &length, 0, nullptr) != ZIA_OK)
    return nullptr;
  return gWhichBuffer;
}
