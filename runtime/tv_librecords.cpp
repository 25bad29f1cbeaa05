// An instance's library records: its file header, the walk over its records with language sections, the text
// records, and the handlers of a figure.
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"

namespace {

// Index of the record after the one at `at`, or libUsed when the size word is damaged.
int64_t NextRecord(TV_struct* c, int64_t at) {
  // The size word counts the whole record, its kind and size words included, so 2 is the least
  // valid value; a smaller one could hold the walk in place or send it backwards. A record at 10
  // with size 4 leads to 14.
  const int64_t size = TVLibWords(c)[at + 1];
  return size >= 2 && at + size <= c->libUsed ? at + size : c->libUsed;
}

// The instance's language (offset of its kind-16 record), or TV_NO_LANGUAGE without an instance record.
int64_t Language(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst ? inst->language : TV_NO_LANGUAGE;
}

}  // namespace

// Steps from record to record over the loaded files, so a payload word that happens to equal the
// header kind is not taken for a header. outIndex may be null and is left alone on failure.
int TVGetLibOffset(TV_struct* c, int64_t id, int64_t* outIndex) {
  const int64_t* words = TVLibWords(c);
  for (int64_t at = 0; at < c->libUsed; at = NextRecord(c, at)) {
    if (words[at] == TV_REC_FILE_HEADER && words[at + 2] == id) {
      if (outIndex) *outIndex = at;
      return 0;
    }
  }
  return TV_ERR_NONEXISTENT_INSTANCE;
}

int64_t TVGetTVFileLibrary(TV_struct* c, int64_t id) {
  int64_t header = 0;
  // Id -1 is refused because a header under load carries it until its instance exists. Word 3
  // stays 0 until the loader first needs a library, so 0 can also come from a header that is
  // there.
  if (id == -1 || TVGetLibOffset(c, id, &header)) return 0;
  return TVLibWords(c)[header + 3];
}

// Iterates over one instance's records. *position is an offset from the file header, negative to
// start, and changes only when a record is found; passing it back continues after that record.
int TVGetNextLibElement(TV_struct* c, int64_t id, int64_t* position, int64_t kind) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t* words = TVLibWords(c);
  const int64_t language = Language(c, id);
  const int64_t wanted = kind == TV_SEARCH_LANGUAGE_INIT ? TV_REC_INIT : kind;
  bool visible = true;
  int64_t at = 0;
  if (*position < 0) {
    at = kind == TV_REC_FILE_HEADER ? header : NextRecord(c, header);
    // The language-init search starts hidden, so init records ahead of the first section are
    // passed over. A resumed search starts visible, as the record it stopped at was accepted
    // already.
    visible = kind != TV_SEARCH_LANGUAGE_INIT;
  } else {
    if (header + *position >= c->libUsed) return TV_ERR_UNDEF_ELEMENT;
    at = NextRecord(c, header + *position);
  }
  for (; at < c->libUsed; at = NextRecord(c, at)) {
    const int64_t k = words[at];
    if (kind != TV_REC_FILE_HEADER && k == TV_REC_FILE_HEADER) return TV_ERR_UNDEF_ELEMENT;
    bool found = false;
    if (k == TV_REC_BEGINLANGUAGE) {
      found = kind == TV_REC_BEGINLANGUAGE;
      // A section is known by its opening record's offset from the header: with the header at 100
      // and language 40, the section opened at 140 becomes visible. The opening record itself is
      // found whether selected or not.
      visible = at - header == language;
    } else if (k == TV_REC_LANGUAGE_ALIAS) {
      visible = words[at + 2] == language;
    } else if (k == TV_REC_ENDLANGUAGE) {
      visible = true;
    }
    if (found || (k == wanted && visible && k != TV_REC_BEGINLANGUAGE)) {
      *position = at - header;
      return 0;
    }
  }
  return TV_ERR_UNDEF_ELEMENT;
}

int GetTextElement(TV_struct* c, int64_t id, int64_t kind, const char** outText, int64_t* outLength) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t* words = TVLibWords(c);
  const int64_t language = Language(c, id);
  bool visible = true;
  for (int64_t at = NextRecord(c, header); at < c->libUsed; at = NextRecord(c, at)) {
    const int64_t k = words[at];
    if (k == TV_REC_FILE_HEADER) break;
    if (k == TV_REC_BEGINLANGUAGE) {
      visible = at - header == language;
    } else if (k == TV_REC_LANGUAGE_ALIAS) {
      visible = words[at + 2] == language;
    } else if (k == TV_REC_ENDLANGUAGE) {
      // Texts come from the common part before the first section or from the selected section.
      visible = false;
    } else if (visible && (k == TV_REC_MENU || k == TV_REC_FIGURE)) {
      // The first visible menu or figure ends the search, so a text of the wanted kind behind it
      // yields TV_ERR_UNDEF_ELEMENT.
      break;
    } else if (visible && k == kind) {
      *outText = TVLibItemText(c, at + 2, outLength);
      return 0;
    }
  }
  return TV_ERR_UNDEF_ELEMENT;
}

// figure is a figure record's offset from the file header. The outputs are written on failure too:
// without the instance, or when the offset holds no figure record, the slots stay TV_NO_HANDLER.
// Each output pointer may be null.
int TVGetFigEntries(TV_struct* c, int64_t id, int64_t figure, int64_t element, int64_t handlers[11],
                    bool* mouseoverSpecific, bool* fighandlerOutputs) {
  int64_t found[TV_SUBPLOT_HANDLERS];
  for (int64_t& h : found) h = TV_NO_HANDLER;
  bool specific = false, outputs = true;
  int code = 0;
  if (figure >= 0) {
    int64_t header = 0;
    code = TVGetLibOffset(c, id, &header);
    const int64_t* words = TVLibWords(c);
    const int64_t start = header + figure;
    if (code == 0 && start < c->libUsed && words[start] == TV_REC_FIGURE) {
      for (int64_t at = NextRecord(c, start); at < c->libUsed; at = NextRecord(c, at)) {
        const int64_t k = words[at];
        // No record closes a figure; it reaches to the next figure or file header, and unrelated
        // records in between are stepped over.
        if (k == TV_REC_FIGURE || k == TV_REC_FILE_HEADER) break;
        if (k == TV_REC_DRAW) {
          found[TV_SP_DRAW] = at + 2 - header;
        } else if (k == TV_REC_MOUSEOUT) {
          found[TV_SP_MOUSEOUT] = at + 2 - header;
        } else if (k == TV_REC_FIGHANDLER) {
          // The figure handler takes every slot, whatever earlier records put there; later records
          // can still replace single slots.
          for (int64_t& h : found) h = at + 2 - header;
          outputs = words[at + 2 + 2] > 0;  // the handler's output count
        } else if (k >= TV_REC_MOUSEDOWN && k <= TV_REC_DRAGOUT) {
          const int64_t elementId = words[at + 2];
          // A negative id applies to every element, another id only to its own. The id takes one
          // word, so the handler item starts at at + 3 instead of at + 2. The last matching record
          // keeps the slot.
          if (elementId >= 0 && elementId != element) continue;
          // Kinds 33 to 38 fill slots 1 to 6; kinds 40 to 42 slots 8 to 10.
          found[k - TV_REC_MOUSEDOWN + 1] = at + 3 - header;
          if (k == TV_REC_MOUSEOVER && elementId >= 0) specific = true;
        }
      }
    }
  }
  if (handlers)
    for (int i = 0; i < TV_SUBPLOT_HANDLERS; ++i) handlers[i] = found[i];
  if (mouseoverSpecific) *mouseoverSpecific = specific;
  if (fighandlerOutputs) *fighandlerOutputs = outputs;
  return code;
}

// Looks for press, drag, release, double-click or scroll records, whatever element they name;
// mouseover and mouseout records alone do not make a figure interactive.
bool TVIsFigureInteractive(TV_struct* c, int64_t id, int64_t figure) {
  int64_t header = 0;
  if (figure < 0 || TVGetLibOffset(c, id, &header) != 0) return false;
  const int64_t* words = TVLibWords(c);
  const int64_t start = header + figure;
  if (start >= c->libUsed || words[start] != TV_REC_FIGURE) return false;
  for (int64_t at = NextRecord(c, start); at < c->libUsed; at = NextRecord(c, at)) {
    switch (words[at]) {
      case TV_REC_FIGURE:
      case TV_REC_FILE_HEADER:
        return false;
      case TV_REC_MOUSEDOWN:
      case TV_REC_MOUSEDRAG:
      case TV_REC_MOUSEDRAGCONT:
      case TV_REC_MOUSEUP:
      case TV_REC_MOUSEDOUBLECLICK:
      case TV_REC_MOUSESCROLL:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Language sections are ignored, so a figure in an unselected section counts too.
bool TVHasFigure(TV_struct* c, int64_t id) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header) != 0) return false;
  const int64_t* words = TVLibWords(c);
  for (int64_t at = NextRecord(c, header); at < c->libUsed && words[at] != TV_REC_FILE_HEADER;
       at = NextRecord(c, at))
    if (words[at] == TV_REC_FIGURE) return true;
  return false;
}
