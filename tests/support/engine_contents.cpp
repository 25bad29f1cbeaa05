/*
 * Writes a fixed pattern into the regions of an engine and later compares them with the same
 * pattern. The fill and the check both take their values from the small functions at the top, so a
 * change there applies to both. What the engine picks itself, key ids and heap indexes, travels in
 * ZIAFilledEngine; region positions and the table capacity are read from the context at the time
 * of the check, so the check still holds after regions have moved. The fill must come first, and
 * its result must go to the check with it.
 */
#include "engine/zia_fntable.h"
#include "support/engine_contents.h"
#include <gtest/gtest.h>
#include <string>
#include "engine/zia_extmodule.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"

namespace {

const int64_t kHostRows[ZIA_EXT_ROW_WORDS * 2] = {11, 12, 13, 14, 15, 16, 17, 18};
// Payload sizes of the three blocks that stay allocated; their values start from kHeapBase, so
// block 0 holds 3000 to 3009 and block 1 holds 3100 to 3117.
constexpr int64_t kHeapWords[3] = {10, 18, 5};
constexpr int64_t kHeapBase[3] = {3000, 3100, 4000};
constexpr int64_t kCodeOffsets[ZIA_FILL_FN_ENTRIES] = {0, 0, 0, 0, 0, 16, 32};  // units after the table

// The global variable's block holds a value: a real scalar.
constexpr int64_t kGlobalValue[5] = {0, 1, 1, 0, 4004};
int64_t ZIAFillHeapWord(int block, int64_t i) { return block == 2 ? kGlobalValue[i] : kHeapBase[block] + i; }
// The compiled function at unit 0 starts with a header (no inputs, no names) and returns at once; after the
// return, pushes of numbers that tell the units apart (code the check decodes); the library's use list at
// unit 16 has an empty path and one empty slot.
uint16_t ZIAFillCodeUnit(int64_t j) {
  const uint16_t header[ZIA_CODE_HEADER_UNITS] = {ZIA_CODE_NO_NAMES, 0, 0, 0, 0x6004};
  const uint16_t useList[4] = {3, 1, 0, uint16_t(ZIA_USE_LIST_EMPTY)};
  if (j < ZIA_CODE_HEADER_UNITS) return header[j];
  if (j == ZIA_CODE_HEADER_UNITS) return ZIA_OP_returnFunction;
  // Up to unit 15 an even unit is an opcode and the odd one after it is its operand: unit 8 is
  // pushSmallInt, unit 9 is 0x6009.
  if (j < 16) return j % 2 == 0 ? uint16_t(ZIA_OP_pushSmallInt) : uint16_t(0x6000 + j);
  if (j >= 16 && j < 20) return useList[j - 16];
  // From unit 20 on, each value carries its own position; the class precedence entry starts at
  // unit 32, which holds 0x6020.
  return uint16_t(0x6000 + j);
}
// Above the base workspace: four plain matrices whose payloads (10 words each) fill the data stack.
int64_t ZIAFillDescWord(int64_t i) {
  // One row of three words per matrix. The last word differs in each (1, 2, 5, 10), so descriptors
  // that changed places would show.
  const int64_t words[ZIA_FILL_DESC_WORDS - ZIA_BASE_WORKSPACE_WORDS] = {0, 10, 1, 0, 10, 2, 0, 10, 5, 0, 10, 10};
  return words[i - ZIA_BASE_WORKSPACE_WORDS];
}

// The table as filled, with code offsets for a table of `capacity` entries.
void ZIAFillTable(const ZIAFilledEngine& f, int64_t capacity, int64_t out[ZIA_FILL_FN_ENTRIES][4]) {
  // The code offsets in the entries count from the start of the code area, and the code follows
  // the whole table, unused entries included. A larger capacity therefore raises the offsets of
  // entries 1, 5 and 6, while the 0 and -1 of entries 3 and 4 stay as they are.
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * capacity;
  const int64_t rows[ZIA_FILL_FN_ENTRIES][4] = {
      {0, 0, 0, 0},                                                      // base entry
      {f.keyIds[0], 0, tableUnits + kCodeOffsets[0], 0},                 // compiled user function
      {1, f.keyIds[2], f.heapIndex[2], -1},                              // global variable
      {f.keyIds[1], 0, 0, 0},                                            // registered, not compiled
      {f.keyIds[2], 0, -1, 0},                                           // wanted
      {0, f.keyIds[3], tableUnits + kCodeOffsets[5], 0},                 // library with a use list
      {2, f.keyIds[0], tableUnits + kCodeOffsets[6], 1},                 // class precedence
  };
  std::memcpy(out, rows, sizeof rows);
}

}  // namespace

const int64_t* ZIAFillHostRows() { return kHostRows; }

// The registry is laid out first because it takes the bottom of the data stack; done after the
// stack fill, it would overwrite data words. The function table comes after the heap and the keys
// because its entries hold their indexes and ids.
ZIAFilledEngine ZIAFillEngine(ZIAContext* ctx, bool registry) {
  ZIAFilledEngine f;
  f.registry = registry;
  if (registry) {
    // Module entries and spare word, copied rows and spare word, client data; the data stack gives the room.
    const int64_t bytes = ZIARegistryBytes(ZIA_FILL_MODULES, ZIA_FILL_COPIED_ROWS, ZIA_FILL_CLIENT_WORDS);
    const int64_t base = ctx->dataByteOffset;
    ctx->moduleByteOffset = base;
    ctx->moduleCount = ZIA_FILL_MODULES;
    ctx->copiedRowsByteOffset = base + ZIAWordsToBytes(ZIA_EXT_MODULE_WORDS * ZIA_FILL_MODULES + 1);
    ctx->copiedRowCount = ZIA_FILL_COPIED_ROWS;
    ctx->clientDataByteOffset =
        ctx->copiedRowsByteOffset + ZIAWordsToBytes(ZIA_EXT_ROW_WORDS * ZIA_FILL_COPIED_ROWS + 1);
    ctx->clientDataCount = ZIA_FILL_CLIENT_WORDS;
    // The start moves up and the capacity shrinks by the same amount, so the end of the data stack
    // stays put and the regions behind it need no change.
    ctx->dataByteOffset += bytes;
    ctx->dataCapacity -= ZIABytesToWords(bytes);

    ZIAExtModule* m = ZIAModules(ctx);
    // The first module holds an absolute host address, which must survive a move of the block
    // unchanged; the second holds a byte offset inside the block.
    m[0] = ZIAExtModule{int64_t(reinterpret_cast<uintptr_t>(kHostRows)), 1, 1, 0, {}};
    m[1] = ZIAExtModule{ctx->copiedRowsByteOffset, 2, 0, 1, {}};
    auto* rows = reinterpret_cast<int64_t*>(ZIABytes(ctx) + ctx->copiedRowsByteOffset);
    for (int64_t i = 0; i < ZIA_EXT_ROW_WORDS * ZIA_FILL_COPIED_ROWS; ++i) rows[i] = 0x5200 + i;
    auto* client = reinterpret_cast<int64_t*>(ZIABytes(ctx) + ctx->clientDataByteOffset);
    // The name field takes four words. Clearing it supplies the terminator that the three copied
    // bytes lack, and the check reads the name as a C string.
    std::memset(client, 0, 32);
    std::memcpy(client, "cfg", 3);
    client[4] = 2;
    client[5] = 77;
    client[6] = 88;
  }

  ZIA_CreateBaseWorkspace(ctx);  // empties both stacks first
  int64_t* desc = ZIADescStack(ctx);
  for (int64_t i = ZIA_BASE_WORKSPACE_WORDS; i < ZIA_FILL_DESC_WORDS; ++i) desc[i] = ZIAFillDescWord(i);
  // The used counts are set by hand, so descriptors and payloads must agree: four matrices of 10
  // words make the 40 data words.
  ctx->descUsed = ZIA_FILL_DESC_WORDS;
  int64_t* data = ZIADataStack(ctx);
  for (int64_t i = 0; i < ZIA_FILL_DATA_WORDS; ++i) data[i] = 1000 + 7 * i;
  ctx->dataUsed = ZIA_FILL_DATA_WORDS;

  int64_t freed = 0;
  EXPECT_EQ(ZIAAllocVarData(ctx, kHeapWords[0], true, &f.heapIndex[0]), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, 5, true, &freed), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, kHeapWords[1], true, &f.heapIndex[1]), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, kHeapWords[2], true, &f.heapIndex[2]), 0);
  // Freed only after the last allocation: that one also asks for 5 words and could otherwise land
  // in the hole meant to stay between the first two kept blocks.
  ZIAFreeVarData(ctx, freed);
  int64_t* mem = ZIAVarMem(ctx);
  for (int b = 0; b < 3; ++b)
    for (int64_t i = 0; i < kHeapWords[b]; ++i) mem[f.heapIndex[b] + i] = ZIAFillHeapWord(b, i);

  for (int k = 0; k < 4; ++k) EXPECT_EQ(ZIA_AddKey(ctx, ZIAFillKeyNames[k], -1, ZIA_NAME_MAX, &f.keyIds[k]), 0);

  int64_t table[ZIA_FILL_FN_ENTRIES][4];
  ZIAFillTable(f, ctx->fnTableCapacity, table);
  std::memcpy(ZIAFunctionTable(ctx), table, sizeof table);
  ctx->fnTableUsed = ZIA_FILL_FN_ENTRIES;
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity;
  for (int64_t j = 0; j < ZIA_FILL_CODE_UNITS; ++j) ZIACodeArea(ctx)[tableUnits + j] = ZIAFillCodeUnit(j);
  // codeUsed counts from the start of the code area, so it includes the table at its full
  // capacity.
  ctx->codeUsed = tableUnits + ZIA_FILL_CODE_UNITS;
  return f;
}

// ASSERT is used where later lines rely on the result, such as a used count or a key name about to
// be read; EXPECT lets the remaining differences be reported in the same run.
void ZIAExpectFilledContents(ZIAContext* ctx, const ZIAFilledEngine& f) {
  // Regions in address order, inside their bounds.
  EXPECT_LE(ctx->dataByteOffset + ZIAWordsToBytes(ctx->dataCapacity), ctx->varByteOffset);
  // A gap between neighbouring regions is allowed, an overlap is not.
  EXPECT_LE(ctx->varByteOffset + ZIAWordsToBytes(ctx->varSize), ctx->descByteOffset);
  EXPECT_LE(ctx->descByteOffset + ZIAWordsToBytes(ctx->descCapacity), ctx->codeByteOffset);
  EXPECT_GE(ZIACodeFreeBytes(ctx), 0);

  if (f.registry) {
    ASSERT_EQ(ctx->moduleCount, ZIA_FILL_MODULES);
    const int64_t regionBytes = ZIARegistryBytes(ZIA_FILL_MODULES, ZIA_FILL_COPIED_ROWS, ZIA_FILL_CLIENT_WORDS);
    EXPECT_LE(ctx->moduleByteOffset + regionBytes, ctx->dataByteOffset);
    ZIAExtModule* m = ZIAModules(ctx);
    EXPECT_EQ(ZIAModuleRows(ctx, m[0]), static_cast<const void*>(kHostRows));
    EXPECT_EQ(m[0].rowCount, 1);
    EXPECT_EQ(m[0].trusted, 1);
    EXPECT_EQ(m[1].internalCopy, 1);
    EXPECT_EQ(m[1].rowCount, 2);
    // The stored offset must lead to the copied rows at their present place, so it has to follow
    // the registry if that moves.
    EXPECT_EQ(ZIAModuleRows(ctx, m[1]), static_cast<const void*>(ZIACopiedRows(ctx)));
    const int64_t* rows = static_cast<const int64_t*>(ZIAModuleRows(ctx, m[1]));
    for (int64_t i = 0; i < ZIA_EXT_ROW_WORDS * ZIA_FILL_COPIED_ROWS; ++i) EXPECT_EQ(rows[i], 0x5200 + i);
    const int64_t* client = ZIAClientDataWords(ctx);
    EXPECT_STREQ(reinterpret_cast<const char*>(client), "cfg");
    EXPECT_EQ(client[4], 2);
    EXPECT_EQ(client[5], 77);
    EXPECT_EQ(client[6], 88);
    // The + 1 is the spare word after the copied rows; the client data must start right behind it.
    EXPECT_EQ(ZIACopiedRows(ctx) + ZIA_EXT_ROW_WORDS * ZIA_FILL_COPIED_ROWS + 1, client);
  }

  ASSERT_EQ(ctx->dataUsed, ZIA_FILL_DATA_WORDS);
  for (int64_t i = 0; i < ZIA_FILL_DATA_WORDS; ++i) EXPECT_EQ(ZIADataStack(ctx)[i], 1000 + 7 * i) << "data " << i;
  ASSERT_EQ(ctx->descUsed, ZIA_FILL_DESC_WORDS);
  const int64_t* desc = ZIADescStack(ctx);
  // The words below the fill come from ZIA_CreateBaseWorkspace, so they are sampled at two places
  // rather than compared with a pattern.
  EXPECT_EQ(desc[0], 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(desc + 22 + ZIA_BASE_WORKSPACE_VARS), "ans");
  for (int64_t i = ZIA_BASE_WORKSPACE_WORDS; i < ZIA_FILL_DESC_WORDS; ++i) EXPECT_EQ(desc[i], ZIAFillDescWord(i));

  const int64_t* mem = ZIAVarMem(ctx);
  for (int b = 0; b < 3; ++b) {
    // The word just before a block's index is its header, which holds both the size and the in-use
    // mark.
    EXPECT_TRUE(ZIAHeapBlockInUse(mem[f.heapIndex[b] - 1]));
    EXPECT_EQ(ZIAHeapBlockSize(mem[f.heapIndex[b] - 1]), kHeapWords[b]);
    for (int64_t i = 0; i < kHeapWords[b]; ++i) EXPECT_EQ(mem[f.heapIndex[b] + i], ZIAFillHeapWord(b, i));
  }
  // The chain covers the whole variable memory.
  int64_t pos = 0;
  while (pos < ctx->varSize) pos += 1 + ZIAHeapBlockSize(mem[pos]);
  EXPECT_EQ(pos, ctx->varSize);

  for (int k = 0; k < 4; ++k) {
    const char* chars = nullptr;
    int64_t n = 0;
    ASSERT_EQ(ZIA_GetKeyName(ctx, f.keyIds[k], &chars, &n), 0) << ZIAFillKeyNames[k];
    EXPECT_EQ(std::string(chars, size_t(n)), ZIAFillKeyNames[k]);
    // The lookup must also work from name to id, and give the old id, since table entries refer to
    // keys by it.
    EXPECT_EQ(ZIA_FindKey(ctx, ZIAFillKeyNames[k], -1), f.keyIds[k]);
  }

  int64_t expected[ZIA_FILL_FN_ENTRIES][4];
  // Built for the present capacity, so a table that has grown is expected to hold shifted code
  // offsets.
  ZIAFillTable(f, ctx->fnTableCapacity, expected);
  ASSERT_EQ(ctx->fnTableUsed, ZIA_FILL_FN_ENTRIES);
  const int64_t* table = ZIAFunctionTable(ctx);
  for (int64_t e = 0; e < ZIA_FILL_FN_ENTRIES; ++e)
    for (int w = 0; w < 4; ++w) EXPECT_EQ(table[4 * e + w], expected[e][w]) << "entry " << e << " word " << w;
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity;
  ASSERT_EQ(ctx->codeUsed, tableUnits + ZIA_FILL_CODE_UNITS);
  const ZIAUnit* code = ZIACodeArea(ctx);
  for (int64_t j = 0; j < ZIA_FILL_CODE_UNITS; ++j) EXPECT_EQ(code[tableUnits + j], ZIAFillCodeUnit(j)) << "unit " << j;
  // Each entry's offset still lands on its own code.
  for (int64_t e : {1, 5, 6}) EXPECT_EQ(code[table[4 * e + 2]], ZIAFillCodeUnit(kCodeOffsets[e]));
}
