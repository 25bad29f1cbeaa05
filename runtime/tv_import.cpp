// Import and export entries of a document.
#include "runtime/tv_import.h"

#include <cstring>

#include "engine/zia_base.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"

namespace {

// Passes text between the host and a document's import and export entries. TV_Import checks the
// entry, lets ChooseImport pick the alternative that takes the text, opens an undo frame, runs the
// handler in it and then refreshes the figure; TV_Export runs its handler directly and returns the
// text it wrote. Handler and condition calls can move the runtime block, so positions are kept as
// offsets from the file header, and the block pointer and header index are read again after such
// calls.
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Word index of the record at `entry` when it is of `kind`; -1 otherwise.
int64_t EntryOfKind(TV_struct* c, int64_t header, int64_t entry, int64_t kind) {
  int64_t at = 0;
  return TVFindEntryRecord(c, header, entry, &at) && TVLibWords(c)[at] == kind ? at : -1;
}

// The alternative of the import group at `entry` that takes the text: offset from the file header. The
// conditions may grow the block; records keep their offsets from the header.
int64_t ChooseImport(TV_struct** handle, int64_t id, int64_t entry, int64_t subplot, const char* text,
                     int64_t length) {
  int64_t chosen = -1;
  // The candidate is the latest entry record, not skipped, and no condition of it has been seen.
  bool open = false, unconditioned = false;
  // Walks the records from the entry on. If A has a condition that rejects the text and the
  // untitled B and C follow without conditions, A is passed over, and B is returned on reaching C,
  // the point where B is known to have no condition.
  for (int64_t pos = entry;;) {
    TV_struct* c = *handle;
    int64_t header = 0;
    if (TVGetLibOffset(c, id, &header)) return chosen;
    const int64_t at = header + pos;
    if (at >= c->libUsed) break;
    const int64_t kind = TVLibWords(c)[at];
    if (kind == TV_REC_FILE_HEADER) break;
    const bool entryRecord = kind == TV_REC_MENU || kind == TV_REC_EXPORT || kind == TV_REC_IMPORT;
    if (entryRecord && open && unconditioned) return chosen;  // an alternative without condition takes all
    if (kind == TV_REC_IMPORT) {
      // A title on a later import starts another group, so the search ends there.
      if (pos != entry && TVEntryTitleLength(c, at) > 0) break;
      // Noted even for an alternative that is skipped, so the last one of the group remains as the
      // fallback.
      chosen = pos;
      open = !(subplot < 0 && DoesEntryUseParam(c, id, TV_ENTRIES_IMPORT, pos));
      unconditioned = true;
    } else if (entryRecord) {
      open = false;  // conditions that follow belong to another entry
    } else if (kind == TV_REC_ENABLE && open) {
      unconditioned = false;
      // With several conditions on one alternative, the first that accepts decides; a rejection
      // only moves the walk on to the next record.
      if (TVCallEntryCondition(handle, id, pos + 2, TV_REC_ENABLE, subplot, text, length)) return chosen;
      c = *handle;
      if (TVGetLibOffset(c, id, &header)) return chosen;
    }
    // The next position is turned back into an offset, which stays valid if a later condition
    // moves the block.
    pos = TVNextEntryRecord(c, header + pos) - header;
  }
  return chosen;
}

}  // namespace

int TV_Import(TV_struct** handle, int64_t id, int64_t entry, const char* text, int64_t length) {
  TV_struct* c = *handle;
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  if (!text)
    length = 0;
  else if (length < 0)
    length = int64_t(std::strlen(text));
  if (EntryOfKind(c, header, entry, TV_REC_IMPORT) < 0) return TV_ERR_UNDEF_ELEMENT;
  const int64_t subplot = TV_GetSelectedSubPlot(c, id);
  const int64_t chosen = ChooseImport(handle, id, entry, subplot, text, length);
  c = *handle;
  if (chosen < 0 || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;

  int code = 0;
  // A memory shortage is retried as long as the block can be expanded. Vars is evaluated anew on
  // each try because the expansion may move the store; any code left afterwards ends the import
  // before the handler runs.
  while (TVIsMemoryError(code = TVV_CreateNewFrame(Vars(*handle), id, TV_UNDO_IMPORT)) &&
         TVExpandMem(handle, code)) {
  }
  if (code) return code;
  c = *handle;
  (void)TVGetLibOffset(c, id, &header);
  TVCallArgs a;
  a.instance = id;
  a.handler = TVEntryHandlerOffset(c, header, header + chosen);
  a.eventKind = TV_REC_IMPORT;
  a.name = "import";
  a.subplot = subplot;
  a.text = text;
  a.length = length;
  // On failure the new frame is removed, which drops what the handler stored in it, and neither
  // the link words nor the figure are touched.
  if ((code = TVCallFunction(handle, a))) {
    (void)TVV_PopFrame(Vars(*handle), id);
    return code;
  }
  c = *handle;
  int64_t instance = -1, link = -1;
  // The record is located again through a fresh header index. A text without a link line leaves
  // the two link words as they were.
  if (TVGetLibOffset(c, id, &header) == 0 && TVReadLinkLine(text, length, &instance, &link)) {
    int64_t* words = TVLibWords(c) + header + chosen;
    words[2] = instance;
    words[3] = link;
  }
  (void)TV_MakeSubPlots(handle, id);
  TVCallWatchHandlers(handle, id);
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags |= TV_UPDATE_FIGURE_CHANGED;
  return 0;
}

int TV_Export(TV_struct** handle, int64_t id, int64_t entry, int64_t link, const char** text, int64_t* length) {
  // Cleared before any check, so each error return leaves null and 0; the results are copied out
  // only after the handler has succeeded.
  if (text) *text = nullptr;
  if (length) *length = 0;
  TV_struct* c = *handle;
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  if (!text || !length) return ZIA_ERR_ILLEGAL;
  const int64_t at = EntryOfKind(c, header, entry, TV_REC_EXPORT);
  if (at < 0) return TV_ERR_UNDEF_ELEMENT;
  const char* buffer = nullptr;
  int64_t written = 0;
  TVCallArgs a;
  a.instance = id;
  a.handler = TVEntryHandlerOffset(c, header, at);
  a.eventKind = TV_REC_EXPORT;
  a.name = "export";
  a.subplot = TV_GetSelectedSubPlot(c, id);
  // Any negative link number is passed on as -1, while 0 is a real link.
  a.link = link < 0 ? -1 : link;
  a.outLength = &written;
  a.scratchBuffer = &buffer;
  if (int code = TVCallFunction(handle, a)) return code;
  *text = buffer;
  *length = written;
  return 0;
}
