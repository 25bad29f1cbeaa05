// Files embedded in a document ("embeddedfile" records): `efopen` hands out the descriptors after the
// runtime's data descriptor, in the block the runtime reserves, and the "+read", "+write", "+fclose" and
// "+iocontrol" rows serve them, as text (CR and CR LF read as LF) or as Base64 decoded on the fly. The slot
// table is process-wide, like the one of files on disk; a slot keeps the instance that opened it and reads
// resolve against that instance's records. A slot opened from a sandboxed frame is one sandboxed code of its
// instance may read (ZIA_IOC_SANDBOX_OPENED).
#pragma once
#include <cstdint>

struct ZIAContext;

// Number of descriptors open at once.
constexpr int64_t TV_EMBEDDED_FILE_SLOTS = 32;

// Closes every slot (runtime initialisation).
void TVInitEmbeddeFileIO();
// efopen(name [, mode]): mode "text" (default) or "base64"; the descriptor as a real number.
int XF_EFOpen(ZIAContext* e, int64_t nIn, int64_t nOut, void* param);
int TVEmbeddedFileIOReadCB(ZIAContext* e, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
int TVEmbeddedFileIOWriteCB(ZIAContext* e, int64_t fd, const char* bytes, int64_t length, void* param);
int TVEmbeddedFileIOFCloseCB(ZIAContext* e, int64_t fd, void* param);
int TVEmbeddedFileIOIOControlCB(ZIAContext* e, int64_t fd, int64_t request, int64_t* value, void* param);
