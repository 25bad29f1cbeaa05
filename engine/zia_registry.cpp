/*
 * Keeps a context's extension modules and named client data in one packed area that borrows its
 * room from the data stack. Adding or removing anything follows one path: ZIACurrentLayout
 * measures the area, the caller changes the sizes and, when growing, checks the room,
 * ZIARelayoutRegistry moves the contents, and the caller then fills the new part and updates the
 * counts. A module entry refers to its rows either by the address of the caller's table or by a
 * byte offset to a copy inside the context. Lookups walk the modules in order, so position decides
 * both precedence and global row index.
 */
#include "engine/zia_registry.h"
#include <algorithm>
#include <cassert>

namespace {

// The registry area between the context and the data stack: module entries (+1 spare word), copied rows
// (+1 spare word), client-data words. Sizes in words; 0 for an absent area.
struct ZIARegistryLayout {
  int64_t moduleWords, copiedWords, clientWords;
};

// An offset of 0 marks an absent area. The first module therefore costs its entry plus the spare
// word, later ones just the entry. The counts must still be the old ones when this is called,
// since the sizes are derived from them.
ZIARegistryLayout ZIACurrentLayout(const ZIAContext* c) {
  return {c->moduleByteOffset ? ZIA_EXT_MODULE_WORDS * c->moduleCount + 1 : 0,
          c->copiedRowsByteOffset ? ZIA_EXT_ROW_WORDS * c->copiedRowCount + 1 : 0, c->clientDataCount};
}

int64_t ZIALayoutWords(const ZIARegistryLayout& l) { return l.moduleWords + l.copiedWords + l.clientWords; }

// Re-packs the registry area from the end of the context with the given sizes, moving the areas and the used
// part of the data stack (whose top end stays put: it gains or loses the difference in capacity). Each area
// keeps min(old, new) words of its contents; callers fill what is new. The caller has checked the room.
void ZIARelayoutRegistry(ZIAContext* c, const ZIARegistryLayout& from, const ZIARegistryLayout& to) {
  const int64_t base = ZIA_CONTEXT_BYTES;
  // Old and new byte offsets of: modules, copied rows, client data, data stack.
  const int64_t oldOff[4] = {c->moduleByteOffset, c->copiedRowsByteOffset, c->clientDataByteOffset, c->dataByteOffset};
  // The data stack takes part with the same used size before and after, so its contents move
  // whole.
  const int64_t oldWords[4] = {from.moduleWords, from.copiedWords, from.clientWords, c->dataUsed};
  int64_t newOff[4];
  newOff[0] = base;
  newOff[1] = newOff[0] + ZIAWordsToBytes(to.moduleWords);
  newOff[2] = newOff[1] + ZIAWordsToBytes(to.copiedWords);
  newOff[3] = newOff[2] + ZIAWordsToBytes(to.clientWords);
  const int64_t newWords[4] = {to.moduleWords, to.copiedWords, to.clientWords, c->dataUsed};

  auto move = [&](int i) {
    int64_t n = std::min(oldWords[i], newWords[i]);
    if (n > 0 && oldOff[i] != newOff[i])
      std::memmove(ZIABytes(c) + newOff[i], ZIABytes(c) + oldOff[i], size_t(ZIAWordsToBytes(n)));
  };
  const int64_t grow = ZIALayoutWords(to) - ZIALayoutWords(from);
  // When growing, areas move towards higher addresses, so the last goes first; otherwise the
  // modules would overwrite copied rows not yet moved. When shrinking, the order is reversed for
  // the same reason. The callers change sizes in one direction per call, which this order relies
  // on.
  if (grow >= 0) {
    for (int i = 3; i >= 0; --i) move(i);
  } else {
    for (int i = 0; i < 4; ++i) move(i);
  }

  c->dataCapacity -= grow;
  c->dataByteOffset = newOff[3];
  c->moduleByteOffset = to.moduleWords ? newOff[0] : 0;
  c->clientDataByteOffset = to.clientWords ? newOff[2] : 0;
  // Copied rows are referenced by byte offset from the context, so those references must follow
  // the area when it moves. Entries that hold a table address are left alone.
  const int64_t copiedShift = newOff[1] - oldOff[1];
  c->copiedRowsByteOffset = to.copiedWords ? newOff[1] : 0;
  if (ZIAExtModule* m = ZIAModules(c)) {
    int64_t count = std::min(from.moduleWords, to.moduleWords) / ZIA_EXT_MODULE_WORDS;
    for (int64_t i = 0; i < count; ++i)
      if (m[i].internalCopy) m[i].rowsRef += copiedShift;
  }
}

bool ZIARowNameIs(const ZIAXFnStruct& row, const char* name) {
  // The first byte settles almost every row of a scan without a library call.
  return row.name[0] == name[0] && std::strncmp(row.name, name, sizeof row.name) == 0;
}

// A row with an empty name ends the table and is not counted. The scan goes on after a class id
// outside -127..127, so the count is complete even when the flag comes back false.
int64_t ZIATableRowCount(const ZIAXFnStruct* table, bool* classIdsValid) {
  int64_t n = 0;
  *classIdsValid = true;
  for (; table[n].name[0] != 0; ++n)
    if (table[n].classId < -127 || table[n].classId > 127) *classIdsValid = false;
  return n;
}

}  // namespace

// Registers a table whose rows end with an empty name; a null or empty table succeeds without
// effect. Unless copying is on, only the address is kept, so the table must outlive its
// registration. Adding the same address again fails while an uncopied entry for it exists.
int ZIA_AddExtensionFunctions(ZIAContext* ctx, const ZIAXFnStruct* table, bool atFront) {
  if (!table || table[0].name[0] == 0) return ZIA_OK;
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t i = 0; i < ctx->moduleCount; ++i)
    if (!modules[i].internalCopy && modules[i].rowsRef == int64_t(reinterpret_cast<uintptr_t>(table)))
      return ZIA_ERR_INIT;
  bool valid = true;
  const int64_t rowCount = ZIATableRowCount(table, &valid);
  if (!valid) return ZIA_ERR_INIT;

  const ZIARegistryLayout from = ZIACurrentLayout(ctx);
  ZIARegistryLayout to = from;
  to.moduleWords = ZIA_EXT_MODULE_WORDS * (ctx->moduleCount + 1) + 1;
  const bool copy = ctx->internalCopy != 0;
  // The terminating row is copied too: a table of 3 rows takes 4 in the copied area, though its
  // entry records a rowCount of 3.
  const int64_t copiedRowsAfter = ctx->copiedRowCount + (copy ? rowCount + 1 : 0);
  if (copy) to.copiedWords = ZIA_EXT_ROW_WORDS * copiedRowsAfter + 1;
  const int64_t needed = ZIALayoutWords(to) - ZIALayoutWords(from);
  // Tested before anything moves, so a failure leaves the registry and the data stack as they
  // were.
  if (ctx->dataCapacity - ctx->dataUsed - ZIA_DATA_STACK_RESERVE_WORDS < needed) return ZIA_ERR_DATA_OVERFLOW;

  ZIARelayoutRegistry(ctx, from, to);
  ZIAExtModule entry{};
  entry.rowCount = rowCount;
  entry.internalCopy = copy;
  if (copy) {
    int64_t rowOffset = ctx->copiedRowsByteOffset + ZIAWordsToBytes(ZIA_EXT_ROW_WORDS * ctx->copiedRowCount);
    std::memcpy(ZIABytes(ctx) + rowOffset, table, size_t(ZIAWordsToBytes(ZIA_EXT_ROW_WORDS * (rowCount + 1))));
    ctx->copiedRowCount = copiedRowsAfter;
    entry.rowsRef = rowOffset;
  } else {
    entry.rowsRef = int64_t(reinterpret_cast<uintptr_t>(table));
  }
  // The relayout may have moved or created the module area, so the pointer fetched earlier can't
  // be used here.
  modules = ZIAModules(ctx);
  if (atFront) {
    std::memmove(modules + 1, modules, size_t(ctx->moduleCount) * sizeof(ZIAExtModule));
    modules[0] = entry;
  } else {
    modules[ctx->moduleCount] = entry;
  }
  // Raised last, because the shift above and the index of an appended entry need the old count.
  ++ctx->moduleCount;
  return ZIA_OK;
}

// Finds the module by table address, so one registered as a copy is not matched and the call does
// nothing.
void ZIA_RemoveExtensionFunctions(ZIAContext* ctx, const ZIAXFnStruct* table, bool registeredAtFront) {
  ZIAExtModule* modules = ZIAModules(ctx);
  int64_t found = -1;
  for (int64_t i = 0; i < ctx->moduleCount && found < 0; ++i)
    if (!modules[i].internalCopy && modules[i].rowsRef == int64_t(reinterpret_cast<uintptr_t>(table))) found = i;
  if (found < 0) return;
  // Modules registered later sit on the side they were inserted at; they go too.
  int64_t keep = registeredAtFront ? ctx->moduleCount - found - 1 : found;
  // The relayout keeps the leading words, so survivors must be moved to the front before it
  // shrinks the area. With 5 modules and found = 1, keep is 3 and entries 2 to 4 become 0 to 2;
  // without registeredAtFront keep is 1 and nothing needs moving.
  if (registeredAtFront) std::memmove(modules, modules + found + 1, size_t(keep) * sizeof(ZIAExtModule));
  const ZIARegistryLayout from = ZIACurrentLayout(ctx);
  ZIARegistryLayout to = from;
  to.moduleWords = keep ? ZIA_EXT_MODULE_WORDS * keep + 1 : 0;
  ZIARelayoutRegistry(ctx, from, to);
  ctx->moduleCount = keep;
  // Compiled code refers to rows by global index, which has just changed.
  ZIA_ClearAll(ctx, false);
}

// Affects later registrations only, as each entry stores its own flag.
void ZIA_ExtensionFunctionInternalCopy(ZIAContext* ctx, bool flag) { ctx->internalCopy = flag; }

void ZIA_SetExtensionFunctionClientData(ZIAContext* ctx, void* data) { ctx->defaultClientData = data; }

// One matching '!' row sets the flag for its whole module, and the search goes on, so several
// modules may share a group name. A matching '@' row refuses the request.
int ZIA_TrustExtFunctionModule(ZIAContext* ctx, const char* groupName, bool trust) {
  ZIAExtModule* modules = ZIAModules(ctx);
  bool trustedAny = false;
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r) {
      const char* name = rows[r].name;
      // The comparison skips the marker character, which leaves one byte less of the name field to
      // read.
      if ((name[0] != '@' && name[0] != '!') || std::strncmp(name + 1, groupName, sizeof rows[r].name - 1) != 0)
        continue;
      if (name[0] == '@') return ZIA_ERR_SANDBOX;
      modules[m].trusted = trust;
      trustedAny = true;
    }
  }
  return trustedAny ? ZIA_OK : ZIA_ERR_SOURCE_NOT_FOUND;
}

// Turns a global index into a row by subtracting module sizes: with modules of 3 and 5 rows, index
// 4 is row 1 of the second. Negative or too large indices give null. ZIAGlobalRowIndex is the
// inverse.
ZIAXFnStruct* ZIA_GetExtensionFunctionInd(ZIAContext* ctx, int64_t index) {
  if (index < 0) return nullptr;
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    if (index < modules[m].rowCount) return ZIAModuleXFns(ctx, modules[m]) + index;
    index -= modules[m].rowCount;
  }
  return nullptr;
}

int64_t ZIATotalRowCount(ZIAContext* ctx) {
  int64_t n = 0;
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) n += modules[m].rowCount;
  return n;
}

int64_t ZIAGlobalRowIndex(ZIAContext* ctx, int64_t module, int64_t row) {
  ZIAExtModule* modules = ZIAModules(ctx);
  int64_t index = row;
  for (int64_t m = 0; m < module; ++m) index += modules[m].rowCount;
  return index;
}

// Resumes just after the given position, so a scan starts with module 0 and row -1. After the last
// match the position is left past the final module, and a further call returns null again.
ZIAXFnStruct* ZIANextRowNamed(ZIAContext* ctx, const char* name, int64_t* module, int64_t* row) {
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = *module, r = *row + 1; m < ctx->moduleCount; ++m, r = 0) {
    ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (; r < modules[m].rowCount; ++r) {
      if (ZIARowNameIs(rows[r], name)) {
        *module = m;
        *row = r;
        return rows + r;
      }
    }
  }
  *module = ctx->moduleCount;
  *row = -1;
  return nullptr;
}

// Calls the first row with this name whose classId equals the selector and which has a function;
// rows that fail either test are passed over. The hook's own result is returned.
int ZIA_CallHook(ZIAContext* ctx, const char* hookName, int64_t selector, void* data) {
  int64_t m = 0, r = -1;
  while (ZIAXFnStruct* row = ZIANextRowNamed(ctx, hookName, &m, &r)) {
    if (row->classId == selector && row->function)
      return ZIAHookAs<ZIAHookCallFn>(*row)(ctx, data, ZIARowParameter(ctx, *row));
  }
  return ZIA_ERR_UNKNOWN_FUNCTION;
}

// The key is zero-padded and cut to 31 characters, so names that agree in their first 31 share a
// record. All 32 bytes are compared, which requires stored names to be padded alike.
int64_t* ZIAFindClientData(ZIAContext* ctx, const char* name, int64_t* outWords) {
  char key[32] = {};
  std::strncpy(key, name, sizeof key - 1);
  // Records: a 32-byte name, a word count c, then c data words.
  int64_t* words = ZIAClientDataWords(ctx);
  // clientDataCount counts words, not records, and each step skips the name, the count word and
  // the data.
  for (int64_t pos = 0; pos < ctx->clientDataCount;) {
    const int64_t c = words[pos + ZIA_CLIENT_NAME_WORDS];
    if (std::memcmp(words + pos, key, sizeof key) == 0) {
      if (outWords) *outWords = c;
      return words + pos + ZIA_CLIENT_NAME_WORDS + 1;
    }
    pos += ZIA_CLIENT_NAME_WORDS + 1 + c;
  }
  return nullptr;
}

// Returns the record of that name, creating it zeroed on first use; a negative size counts as 0.
// The pointer goes stale when modules are added or removed, since that shifts the client area.
int ZIA_ClientData(ZIAContext* ctx, const char* name, int64_t sizeBytes, void** outData) {
  const int64_t wantWords = ZIABytesToWordsUp(sizeBytes < 0 ? 0 : sizeBytes);
  int64_t haveWords = 0;
  if (int64_t* found = ZIAFindClientData(ctx, name, &haveWords)) {
    // A smaller record would let the caller write past its end.
    if (haveWords < wantWords) return ZIA_ERR_INIT;
    if (outData) *outData = found;
    return ZIA_OK;
  }
  char key[32] = {};
  std::strncpy(key, name, sizeof key - 1);
  const int64_t recordWords = wantWords + ZIA_CLIENT_NAME_WORDS + 1;
  if (ctx->dataCapacity - ctx->dataUsed - ZIA_DATA_STACK_RESERVE_WORDS < recordWords) return ZIA_ERR_INIT;
  const ZIARegistryLayout from = ZIACurrentLayout(ctx);
  ZIARegistryLayout to = from;
  to.clientWords += recordWords;
  ZIARelayoutRegistry(ctx, from, to);
  ctx->clientDataCount = to.clientWords;
  // The new record starts where the old client words ended; earlier records keep their place in
  // the area.
  int64_t* record = reinterpret_cast<int64_t*>(ZIABytes(ctx) + ctx->clientDataByteOffset) + from.clientWords;
  std::memcpy(record, key, sizeof key);
  record[ZIA_CLIENT_NAME_WORDS] = wantWords;
  // These words may have held data stack contents before the move, so they are cleared explicitly.
  std::memset(record + ZIA_CLIENT_NAME_WORDS + 1, 0, size_t(ZIAWordsToBytes(wantWords)));
  if (outData) *outData = record + ZIA_CLIENT_NAME_WORDS + 1;
  return ZIA_OK;
}
