// File descriptors and their routing through the "+write", "+read", "+iocontrol", "+iocbuffering" and "+fclose"
// hook rows. A row that does not own a descriptor answers ZIA_ERR_NO_FD and the next row is asked.
//
// fd 0 standard input, 1 standard output, 2 standard error (both redirectable, with optional copies), 3 prompt
// output, 6 the string output (bytes appended to a caller-owned buffer, never handed to rows), 1024 and up
// blocks reserved by modules. Nothing here buffers or allocates: each call scans the rows and hands the bytes
// straight to the owner.
#pragma once
#include "engine/zia_registry.h"

enum ZIAStdFd : int64_t {
  ZIA_FD_STDIN = 0,
  ZIA_FD_STDOUT = 1,
  ZIA_FD_STDERR = 2,
  ZIA_FD_PROMPT = 3,
  ZIA_FD_STRING = 6
};

enum ZIAIOControlKind : int64_t {
  ZIA_IOC_EOF = 0,
  ZIA_IOC_SEEK_SET = 1,
  ZIA_IOC_SEEK_CUR = 2,
  ZIA_IOC_SEEK_END = 3,
  ZIA_IOC_TELL = 4,
  ZIA_IOC_FLUSH = 5,
  ZIA_IOC_CLEAR = 6,
  ZIA_IOC_DIGEST_NOTICE = 7,
  ZIA_IOC_AVAILABLE = 8,
  ZIA_IOC_SANDBOX_OPENED = 9,  // value 1: sandboxed code of the running document opened the descriptor
};

// Hook-row signatures (the row's parameter, or the default client data, comes last).
using ZIAWriteHookFn = int (*)(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* param);
using ZIAReadHookFn = int (*)(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
using ZIAIOControlHookFn = int (*)(ZIAContext* ctx, int64_t fd, int64_t request, int64_t* value, void* param);
using ZIAFcloseHookFn = int (*)(ZIAContext* ctx, int64_t fd, void* param);
using ZIABufferingHookFn = int (*)(ZIAContext* ctx, int64_t fd, uint8_t flag, void* param);

// Output. fds 1 and 2 follow their redirection (a target or copy of 6 reaches the string output too); fd 6
// appends to the string output (3 when it is full, the buffer unchanged; 108 when the caller's length word
// has gone negative; success without effect when none is installed). With no "+write" row registered at
// all, output to fds 1 to 3 succeeds without effect. Length -1: NUL-terminated.
int ZIA_Write(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length);
// The end-of-line sequence each "+write" row selects with its first flag byte; LF on fd 6.
int ZIA_WriteEol(ZIAContext* ctx, int64_t fd);
// 16-bit text converted to bytes in the host character set, written with ZIA_Write. The conversion is done
// in a temporary array pushed on the stacks and removed again, whatever the outcome; the first error is
// returned (1 or 3 from the push, leaving the stacks as they were). nUnits -1: NUL-terminated.
int ZIA_WriteWString(ZIAContext* ctx, int64_t fd, const ZIAUnit* units, int64_t nUnits);
// Flag 1 opens a burst of output, 0 closes it; routed like writes, 0 at once for fd 6.
int ZIA_IOControlBuffering(ZIAContext* ctx, int64_t fd, uint8_t flag);
// A "+iocontrol" request, without redirection. Once some row has answered (whatever its answer), the value
// word goes to valueOut for tell, available and sandbox-opened, and its truth to flagOut for the end-of-file
// test. 302 when no row answers, nothing stored.
int ZIA_IOControl(ZIAContext* ctx, int64_t fd, int64_t request, int64_t valueIn, int64_t* valueOut, uint8_t* flagOut);
// Reads into buffer. With lineMode, rows whose first flag byte is 0 are asked byte by byte until CR or LF
// (stored as LF), the end of file after some bytes (0), or a full buffer; a row with nothing to give yet
// ends the read with 502. Without a row answering: 306 for fd 0, else 302.
int ZIA_Read(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, bool lineMode, int64_t* count);
// Installs the string output behind fd 6; the caller owns the buffer and the length word (bytes used) and
// removes the output again with a null buffer. 108 for a buffer without a length word, a negative capacity
// or a current length outside [0, capacity]; nothing is changed then.
int ZIA_SetStringOutput(ZIAContext* ctx, char* buffer, int64_t capacity, int64_t* length);
// First fd of a new block of count fds; the counter only grows (a negative count reserves nothing).
int64_t ZIA_GetNewFdBlock(ZIAContext* ctx, int64_t count);

// What code in a sandboxed frame may address: ZIASandboxOpenedFd holds for a descriptor whose owner row
// answers ZIA_IOC_SANDBOX_OPENED with 1 (rows that do not know the request leave the value 0);
// ZIASandboxMayUseFd also for fds 1 and 2.
bool ZIASandboxOpenedFd(ZIAContext* ctx, int64_t fd);
bool ZIASandboxMayUseFd(ZIAContext* ctx, int64_t fd);

// A value request as the stream built-ins read it: the value word on answer 0, -1 on 303 (the operation
// failed); any other answer, 302 when no row answers, is returned.
int ZIAIOControlValue(ZIAContext* ctx, int64_t fd, int64_t request, int64_t valueIn, int64_t* outValue);

// Row "fionread" of the engine's table: bytes available on the fd (1 input, 1 output). Rows that cannot
// tell (1000) are measured by seeking to the end and back; -1 when a request fails with ZIA_ERR_IO.
int XF_fionread(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
