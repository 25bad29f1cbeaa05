// Layout of the extension registry's area at the low end of the block, between the context and the data
// stack: module entries and one spare word, the copied rows and one spare word (when any table was copied),
// then the client-data words. Everything here moves with the block (ZIA_Unflatten).
#pragma once
#include "engine/zia_context.h"

constexpr int64_t ZIA_EXT_ROW_WORDS = 8;     // one extension row: 64 bytes
constexpr int64_t ZIA_EXT_MODULE_WORDS = 3;

// One registered table of extension rows.
struct ZIAExtModule {
  // internalCopy set: byte offset of the copied rows from the context (they live in the block and move
  // with it). Otherwise the address of the host's own table, which never moves.
  int64_t rowsRef;
  int64_t rowCount;      // rows before the terminating empty-name row
  uint8_t trusted;
  uint8_t internalCopy;
  uint8_t pad[6];
};
static_assert(sizeof(ZIAExtModule) == 8 * ZIA_EXT_MODULE_WORDS);
static_assert(offsetof(ZIAExtModule, rowCount) == 8);
static_assert(offsetof(ZIAExtModule, trusted) == 16);
static_assert(offsetof(ZIAExtModule, internalCopy) == 17);

inline ZIAExtModule* ZIAModules(ZIAContext* c) {
  return c->moduleByteOffset ? reinterpret_cast<ZIAExtModule*>(ZIABytes(c) + c->moduleByteOffset) : nullptr;
}
// First row of a module's table, wherever it lives.
inline const void* ZIAModuleRows(ZIAContext* c, const ZIAExtModule& m) {
  if (m.internalCopy) return ZIABytes(c) + m.rowsRef;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(m.rowsRef));
}
inline int64_t* ZIACopiedRows(ZIAContext* c) {
  return c->copiedRowsByteOffset ? reinterpret_cast<int64_t*>(ZIABytes(c) + c->copiedRowsByteOffset) : nullptr;
}
inline int64_t* ZIAClientDataWords(ZIAContext* c) {
  return c->clientDataByteOffset ? reinterpret_cast<int64_t*>(ZIABytes(c) + c->clientDataByteOffset) : nullptr;
}

// Bytes the registry area takes after the context: module entries and their spare word, copied rows and
// their spare word when there are any, client-data words.
constexpr int64_t ZIARegistryBytes(int64_t moduleCount, int64_t copiedRowCount, int64_t clientDataWords) {
  return ZIAWordsToBytes(ZIA_EXT_MODULE_WORDS * moduleCount + 1 +
                         (copiedRowCount > 0 ? ZIA_EXT_ROW_WORDS * copiedRowCount + 1 : 0) + clientDataWords);
}
