// File descriptors and their routing through the "+write", "+read", "+iocontrol", "+iocbuffering" and "+fclose"
// hook rows. A row that does not own a descriptor answers 302 and the next row is asked.
#pragma once
#include "engine/zia_registry.h"

enum ZIAStdFd : int64_t { ZIA_FD_STDIN = 0, ZIA_FD_STDOUT = 1, ZIA_FD_STDERR = 2, ZIA_FD_PROMPT = 3, ZIA_FD_STRING = 6 };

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
};

// Hook-row signatures (the row's parameter, or the default client data, comes last).
using ZIAWriteHookFn = int (*)(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* param);
using ZIAReadHookFn = int (*)(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param);
using ZIAIOControlHookFn = int (*)(ZIAContext* ctx, int64_t fd, int64_t request, int64_t* value, void* param);
using ZIAFcloseHookFn = int (*)(ZIAContext* ctx, int64_t fd, void* param);
using ZIABufferingHookFn = int (*)(ZIAContext* ctx, int64_t fd, uint8_t flag, void* param);

// Length -1: NUL-terminated.
int ZIA_Write(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length);
int ZIA_WriteEol(ZIAContext* ctx, int64_t fd);
int ZIA_IOControlBuffering(ZIAContext* ctx, int64_t fd, uint8_t flag);
int ZIA_IOControl(ZIAContext* ctx, int64_t fd, int64_t request, int64_t valueIn, int64_t* valueOut, uint8_t* flagOut);
int ZIA_Read(ZIAContext* ctx, int64_t fd, char* buffer, int64_t capacity, bool lineMode, int64_t* count);
int ZIA_SetStringOutput(ZIAContext* ctx, char* buffer, int64_t capacity, int64_t* length);
int64_t ZIA_GetNewFdBlock(ZIAContext* ctx, int64_t count);
