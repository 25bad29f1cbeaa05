// Files on disk through the C library's buffered files, with LF or CR LF text modes converted here.
#include "textio/zia_stdio.h"
#include <sys/stat.h>
#include <cstdio>
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// A slot is taken exactly while file holds an open stream. Reading and writing in text mode both
// keep lastWasCR here, so a CR LF split between two calls still counts as one line end.
struct FileEntry {
  int32_t inUse;
  std::FILE* file;
  int32_t textMode;
  int32_t lastWasCR;  // a CR ended the previous call: a LF starting the next one is its second half
};

int64_t firstFd = -1;
FileEntry fdTable[ZIA_STDIO_MAX_FILES];

// The entry of an open fd of this table, or null.
FileEntry* EntryOf(int64_t fd) {
  // The first test matters before any fopen: with firstFd still -1, an fd of -1 would otherwise
  // map to slot 0. If the block began at 1024, fds 1024 to 1055 would map to slots 0 to 31.
  if (firstFd < 0 || fd < firstFd || fd >= firstFd + ZIA_STDIO_MAX_FILES) return nullptr;
  FileEntry* entry = &fdTable[fd - firstFd];
  return entry->inUse ? entry : nullptr;
}

// A short count is an I/O error. Success only means that the C library took the bytes; a failing
// disk may show up later, at a flush or at the close.
int WriteAll(std::FILE* f, const char* bytes, int64_t length) {
  if (length <= 0) return ZIA_OK;
  return std::fwrite(bytes, 1, size_t(length), f) == size_t(length) ? ZIA_OK : ZIA_ERR_IO;
}

// CR, LF and CR LF each become the one line end of the mode, and the runs between them are written
// whole. In CR LF mode "a\r\nb" goes out as "a", then "\r\n" for the CR, nothing for the LF, then
// "b".
int WriteText(FileEntry* e, const char* bytes, int64_t length) {
  const char* eol = e->textMode == ZIA_TEXT_CRLF ? "\r\n" : "\n";
  const int64_t eolLength = e->textMode == ZIA_TEXT_CRLF ? 2 : 1;
  int64_t k = 0;
  while (k < length) {
    int64_t run = k;
    while (run < length && bytes[run] != '\r' && bytes[run] != '\n') ++run;
    if (run > k) {
      if (int code = WriteAll(e->file, bytes + k, run - k)) return code;
      e->lastWasCR = 0;
      k = run;
      continue;
    }
    const bool isCR = bytes[k] == '\r';
    // The CR before this LF has already written the line end. Clearing the flag makes a further LF
    // count again, so "\r\n\n" gives two line ends.
    if (!isCR && e->lastWasCR) {
      e->lastWasCR = 0;
    } else {
      if (int code = WriteAll(e->file, eol, eolLength)) return code;
      e->lastWasCR = isCR;
    }
    ++k;
  }
  return ZIA_OK;
}

// A read of zero bytes looks the same at the end of the file and on a failure; only the stream's
// error flag tells them apart.
int NothingRead(std::FILE* f) { return std::ferror(f) ? ZIA_ERR_IO : ZIA_ERR_EOF; }

// Both text modes read alike: every line end arrives as a single LF. The conversion runs in place,
// which works because each byte read stores at most one, so stored never passes k. Dropped LFs
// leave room that the outer loop fills: with capacity 4, "a\r\nb" becomes "a\nb" and one more byte
// is asked for.
int ReadText(FileEntry* e, char* buffer, int64_t capacity, int64_t* count) {
  int64_t stored = 0;
  while (stored < capacity) {
    const size_t got = std::fread(buffer + stored, 1, size_t(capacity - stored), e->file);
    if (got == 0) break;
    const int64_t end = stored + int64_t(got);
    for (int64_t k = stored; k < end; ++k) {
      const char byte = buffer[k];
      // The CR was already stored as LF, perhaps at the very end of the previous call's buffer, so
      // its second half is dropped.
      if (byte == '\n' && e->lastWasCR) {
        e->lastWasCR = 0;
        continue;
      }
      e->lastWasCR = byte == '\r';
      buffer[stored++] = byte == '\r' ? '\n' : byte;
    }
  }
  *count = stored;
  // Bytes already stored are delivered first, even when an end of file or an error stopped the
  // loop; only a call that stores nothing reports either.
  return stored > 0 ? ZIA_OK : NothingRead(e->file);
}

// Opens path, never a directory (reading one would only fail later).
std::FILE* OpenFile(const char* path, const char* osMode) {
  std::FILE* f = std::fopen(path, osMode);
  if (!f) return nullptr;
  struct stat info;
  // The check runs on the opened stream, not on the path, so it describes the very file that will
  // be read. A failing fstat counts as not openable.
  if (fstat(fileno(f), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

void ZIA_InitIOXFn() {
  for (FileEntry& entry : fdTable) entry = {};
}

// Surrogate pairs are joined before encoding: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
// written as F0 9F 98 80. A pair takes 4 bytes for 2 units, so 3 bytes per unit remains the upper
// bound.
int64_t fopenPathConvUTF8(const ZIAUnit* units, int64_t count, char* destination) {
  auto* out = reinterpret_cast<unsigned char*>(destination);
  int64_t n = 0;
  for (int64_t k = 0; k < count; ++k) {
    uint32_t c = units[k];
    if (c >= 0xD800 && c < 0xDC00) {
      if (k + 1 >= count || units[k + 1] < 0xDC00 || units[k + 1] >= 0xE000) continue;  // lone high half
      c = 0x10000 + ((c - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
      out[n++] = uint8_t(0xF0 | c >> 18);
      out[n++] = uint8_t(0x80 | (c >> 12 & 0x3F));
      out[n++] = uint8_t(0x80 | (c >> 6 & 0x3F));
      out[n++] = uint8_t(0x80 | (c & 0x3F));
    } else if (c < 0x80) {
      out[n++] = uint8_t(c);
    } else if (c < 0x800) {
      out[n++] = uint8_t(0xC0 | c >> 6);
      out[n++] = uint8_t(0x80 | (c & 0x3F));
    } else {
      out[n++] = uint8_t(0xE0 | c >> 12);
      out[n++] = uint8_t(0x80 | (c >> 6 & 0x3F));
      out[n++] = uint8_t(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  return n;
}

// The name lies at depth nIn - 1 and the mode, if given, on top. Both are read and the path is
// converted before the arguments are removed, since units points at the name argument's text.
int XF_FOpen(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  (void)nOut;
  using ConvFn = int64_t (*)(const ZIAUnit*, int64_t, char*);
  // A converter given as param writes into the same scratch room, so it must keep to the same size
  // bound as the default.
  const ConvFn convert = param ? reinterpret_cast<ConvFn>(param) : &fopenPathConvUTF8;
  if (nIn < 1 || nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (firstFd < 0) firstFd = ZIA_GetNewFdBlock(ctx, 1024);

  ZIAUnit* units = nullptr;
  int64_t length = 0;
  int code = ZIA_GetWString(ctx, nIn - 1, &units, &length);
  if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  // Only one bar is removed: "|a|" becomes "a|".
  if (length > 0 && units[0] == '|') {
    ++units;
    --length;
  } else if (length > 0 && units[length - 1] == '|') {
    --length;
  }

  // Missing characters keep these defaults, so an empty mode reads in binary. Only two characters
  // count: "rt" reads LF text, while "r+" is a plain binary read.
  char mode[2] = {'r', 0};
  if (nIn == 2) {
    char* bytes = nullptr;
    int64_t modeLength = 0;
    if ((code = ZIA_ConvertStringInPlace(ctx, 0, &bytes, &modeLength))) return code;
    if (modeLength > 0) mode[0] = bytes[0];
    if (modeLength > 1) mode[1] = bytes[1];
  }

  // The path goes to scratch room above the arguments; it is used before anything is pushed.
  void* scratch = nullptr;
  if ((code = ZIA_GetTemporaryStorage(ctx, length / 2 + 1, &scratch))) return code;
  char* path = static_cast<char*>(scratch);
  convert(units, length, path);
  if ((code = ZIA_RemoveObjects(ctx, 0, nIn))) return code;

  // The lowest free slot is taken, so the fd of a closed file can be handed out again by the next
  // fopen.
  int64_t index = 0;
  while (index < ZIA_STDIO_MAX_FILES && fdTable[index].inUse) ++index;
  if (index == ZIA_STDIO_MAX_FILES) return ZIA_ERR_TOO_MANY_FILES;
  FileEntry& entry = fdTable[index];
  entry.textMode = mode[1] == 'q' || mode[1] == 't' ? ZIA_TEXT_LF : mode[1] == 'T' ? ZIA_TEXT_CRLF : ZIA_TEXT_BINARY;
  entry.lastWasCR = 0;
  // The stream is opened in binary in every mode, which leaves all line end conversion to ReadText
  // and WriteText.
  const char* osMode = mode[0] == 'r' ? "rb" : mode[0] == 'a' ? "ab" : "wb";
  entry.file = OpenFile(path, osMode);
  // A failed open leaves the slot free and is no error of the built-in: the caller gets -1 as the
  // result.
  entry.inUse = entry.file != nullptr;
  return ZIA_PushReal(ctx, entry.inUse ? double(firstFd + index) : -1.0);
}

int ZIAIOWriteCB(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void*) {
  FileEntry* e = EntryOf(fd);
  if (!e) return ZIA_ERR_NO_FD;
  return e->textMode == ZIA_TEXT_BINARY ? WriteAll(e->file, bytes, length) : WriteText(e, bytes, length);
}

int ZIAIOReadCB(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void*) {
  FileEntry* e = EntryOf(fd);
  if (!e) return ZIA_ERR_NO_FD;
  *count = 0;
  if (e->textMode != ZIA_TEXT_BINARY) return ReadText(e, buffer, capacity, count);
  // fread waits for the full capacity, so a short count means that the end or an error was met.
  const size_t got = capacity > 0 ? std::fread(buffer, 1, size_t(capacity), e->file) : 0;
  *count = int64_t(got);
  return got > 0 ? ZIA_OK : NothingRead(e->file);
}

int ZIAIOFCloseCB(ZIAContext*, int64_t fd, void*) {
  if (fd == -1) {
    int result = ZIA_OK;
    for (FileEntry& entry : fdTable) {
      if (!entry.inUse) continue;
      // fclose writes out what is still buffered, so a late write error appears here. It is
      // remembered while the remaining files are still closed.
      if (std::fclose(entry.file) != 0) result = ZIA_ERR_IO;
      entry = {};
    }
    return result;
  }
  FileEntry* e = EntryOf(fd);
  // CloseOne takes this code as "not mine" and asks the next "+fclose" row.
  if (!e) return ZIA_ERR_NO_FD;
  const int closed = std::fclose(e->file);
  *e = {};
  return closed == 0 ? ZIA_OK : ZIA_ERR_IO;
}

// value works both ways: it brings the offset of a seek and takes the answer of the end-of-file
// and position requests.
int ZIAIOIOControlCB(ZIAContext*, int64_t fd, int64_t request, int64_t* value, void*) {
  FileEntry* e = EntryOf(fd);
  if (!e) return ZIA_ERR_NO_FD;
  switch (request) {
    // The flag is set only once a read has run into the end; after reading exactly the last byte
    // the answer is still 0.
    case ZIA_IOC_EOF:
      *value = std::feof(e->file) ? 1 : 0;
      return ZIA_OK;
    case ZIA_IOC_SEEK_SET:
    case ZIA_IOC_SEEK_CUR:
    case ZIA_IOC_SEEK_END: {
      const int whence = request == ZIA_IOC_SEEK_SET ? SEEK_SET : request == ZIA_IOC_SEEK_CUR ? SEEK_CUR : SEEK_END;
      return fseeko(e->file, off_t(*value), whence) == 0 ? ZIA_OK : ZIA_ERR_IO;
    }
    case ZIA_IOC_TELL: {
      // Positions count bytes in the file, so in text mode they can differ from the number of
      // bytes handed out.
      const off_t position = ftello(e->file);
      if (position < 0) return ZIA_ERR_IO;
      *value = int64_t(position);
      return ZIA_OK;
    }
    case ZIA_IOC_FLUSH:
      return std::fflush(e->file) == 0 ? ZIA_OK : ZIA_ERR_IO;
    case ZIA_IOC_AVAILABLE:
      return ZIA_ERR_NOT_SUPPORTED;
    default:
      return ZIA_ERR_ILLEGAL;
  }
}

namespace {

ZIAFileReaderFn libraryFileReader = nullptr;

// The reader is looked up at each call, so it can be set or replaced although the table itself is
// constant.
int ReadLibraryRow(ZIAContext* ctx, const char* name, const char* suffix, const char* sourcePath, char* buffer,
                   int64_t size, int64_t* length, int64_t offset, int64_t* firstLine, bool* remote, void*) {
  if (!libraryFileReader) return ZIA_ERR_FILE_NOT_FOUND;
  return ZIAShSuppReadLibraryCallback(ctx, name, suffix, sourcePath, buffer, size, length, offset, firstLine, remote,
                                      ZIAFileReaderParam(libraryFileReader));
}

// row{} zeroes the name field first, so the copied name is terminated as long as it is shorter
// than the field.
constexpr ZIAXFnStruct Hook(ZIAXFn fn, const char* name, uint8_t flag0) {
  ZIAXFnStruct row{};
  row.function = fn;
  for (int k = 0; name[k]; ++k) row.name[k] = name[k];
  row.flags[0] = flag0;
  return row;
}
}  // namespace

const ZIAXFnStruct _xfStdFileIORuntime[] = {
    {nullptr, nullptr, 0, "@ZIA", {}, {}},
    {nullptr, nullptr, 0, "=fileio", {}, {}},
    {XF_FOpen, reinterpret_cast<void*>(&fopenPathConvUTF8), 0, "fopen", {1, 2, 1, 1}, {}},
    Hook(ZIAHookFn(&ZIAIOReadCB), "+read", 0),
    Hook(ZIAHookFn(&ZIAIOWriteCB), "+write", 1),
    Hook(ZIAHookFn(&ZIAIOFCloseCB), "+fclose", 0),
    Hook(ZIAHookFn(&ZIAIOIOControlCB), "+iocontrol", 0),
    Hook(ZIAHookFn(&ReadLibraryRow), ZIA_READLIB_HOOK, 0),
    {},
};

void ZIASetLibraryFileReader(ZIAFileReaderFn reader) { libraryFileReader = reader; }
