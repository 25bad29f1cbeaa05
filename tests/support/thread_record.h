// A thread record for tests: its own descriptor and data stacks as variable-memory blocks, no frame, no error
// location, appended to the context's thread list. Callers fill in the program counter, id, credit and the rest.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include "engine/zia_heap.h"
#include "engine/zia_thread.h"

inline int64_t ZIAAddTestThread(ZIAContext* ctx, int64_t descWords, int64_t dataWords) {
  int64_t rec = 0, desc = 0, data = 0;
  EXPECT_EQ(ZIAAllocVarData(ctx, ZIA_THREAD_WORDS, false, &rec), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, descWords, false, &desc), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, dataWords, false, &data), 0);
  int64_t* r = ZIAVarMem(ctx) + rec;
  std::memset(r, 0, ZIAWordsToBytes(ZIA_THREAD_WORDS));
  r[ZIA_THREAD_DESC_BASE] = ctx->varByteOffset + ZIAWordsToBytes(desc);
  r[ZIA_THREAD_DESC_CAPACITY] = descWords;
  r[ZIA_THREAD_FRAME] = -1;
  r[ZIA_THREAD_DATA_BASE] = ctx->varByteOffset + ZIAWordsToBytes(data);
  r[ZIA_THREAD_DATA_CAPACITY] = dataWords;
  r[ZIA_THREAD_ERROR_FUNCTION] = r[ZIA_THREAD_ERROR_LINE] = -1;
  int64_t* link = &ctx->threadList;
  while (*link) link = &ZIAVarMem(ctx)[*link + ZIA_THREAD_NEXT];
  *link = rec;
  return rec;
}
