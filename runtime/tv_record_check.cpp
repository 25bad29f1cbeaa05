// The record layouts and the restore's check of a record region against them.
#include "runtime/tv_record_check.h"

#include <cstring>

#include "engine/zia_fntable.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_value.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

constexpr TVRecordItem W = TV_ITEM_WORD, T = TV_ITEM_TEXT, H = TV_ITEM_HANDLER;

// Indexed by kind; kinds without a row (0, 4) are written by nobody.
constexpr TVRecordLayout kLayouts[TV_REC_KEPT_SCRIPT + 1] = {
    /* 0 */ {},
    /* 1 file header */ {{TV_ITEM_FILE}},
    /* 2 title */ {{T}},
    /* 3 version */ {{T}},
    /* 4 */ {},
    /* 5 help */ {{T}},
    /* 6 path */ {{T}},
    /* 7 userinterface */ {{TV_ITEM_UI}},
    /* 8 init */ {{H}},
    /* 9 restore */ {{H}},
    /* 10 beforedump */ {{H}},
    /* 11 terminate */ {{H}},
    /* 12 input */ {{H}},
    /* 13 output */ {{H}},
    /* 14 docopen: type, suffix */ {{T, T, H}},
    /* 15 docsave */ {{T, T, H}},
    /* 16 beginlanguage */ {{T}},
    /* 17 language alias */ {{TV_ITEM_LANGUAGE}},
    /* 18 endlanguage */ {{}},
    /* 19 import: two link words, title */ {{W, W, T, H}},
    /* 20 export: title */ {{T, H}},
    /* 21 make */ {{H}},
    /* 22 publichandler: name */ {{T, H}},
    /* 23 header */ {{T}},
    /* 24 menu: title */ {{T, H}},
    /* 25 enable */ {{H}},
    /* 26 checkmark */ {{H}},
    /* 27 beginmenu */ {{T}},
    /* 28 endmenu */ {{}},
    /* 29 beginsubmenu */ {{T}},
    /* 30 endsubmenu */ {{}},
    /* 31 figure */ {{T}},
    /* 32 separator */ {{}},
    /* 33 mousedown: element id */ {{W, H}},
    /* 34 mousedrag */ {{W, H}},
    /* 35 mousedragcont */ {{W, H}},
    /* 36 mouseup */ {{W, H}},
    /* 37 mousedoubleclick */ {{W, H}},
    /* 38 mouseover */ {{W, H}},
    /* 39 mouseout */ {{H}},
    /* 40 mousescroll */ {{W, H}},
    /* 41 dragin */ {{W, H}},
    /* 42 dragout */ {{W, H}},
    /* 43 draw */ {{H}},
    /* 44 fighandler */ {{H}},
    /* 45 resize */ {{H}},
    /* 46 watch */ {{TV_ITEM_WATCHED, H}},
    /* 47 keydown: key */ {{T, H}},
    /* 48 idle */ {{H}},
    /* 49 define: name, value */ {{T, W}},
    /* 50 embeddedfile: name, contents */ {{T, T}},
    /* 51 kept source */ {{TV_ITEM_KEPT, T}},
    /* 52 data */ {{T}},
    /* 53 use */ {{T}},
    /* 54 extension */ {{T}},
    /* 55 kept script */ {{T}},
};
static_assert(TV_FILE_HEADER_WORDS == 2 + 2 + TV_FILE_NAME_BYTES / 8);
static_assert(TV_USERINTERFACE_WORDS == 2 + 1 + 4);

constexpr int64_t kKeptWords = 3;  // start, length, line

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

bool HasInstance(TV_struct* c, int64_t id) {
  for (int64_t k = 0; k < c->instanceCount; ++k)
    if (TVInstanceSlot(c, k)->id == id) return true;
  return false;
}

// Words of the text item at w (room words available), or -1 when it is not one.
int64_t TextWords(const int64_t* w, int64_t room) {
  if (room < 1 || w[0] < 0 || w[0] > 8 * (room - 1)) return -1;
  const int64_t words = TVStringItemWords(w[0]);
  if (words > room || reinterpret_cast<const char*>(w + 1)[w[0]] != 0) return -1;
  return words;
}

// Words of the handler item at w (room words available, the rest of its record), or -1.
int64_t HandlerWords(const int64_t* w, int64_t room) {
  constexpr int64_t kFixed = 3;
  if (room < kFixed + ZIA_ELEMENT_HEADER_WORDS || w[1] < 0 || w[2] < 0) return -1;
  const int64_t ids = room - kFixed - ZIA_ELEMENT_HEADER_WORDS;
  if (w[1] > ids || w[2] > ids - w[1]) return -1;
  const int64_t* object = w + kFixed + w[1] + w[2];
  const int64_t payload = ZIAObjPayloadWords(object);
  if (payload < 0 || payload > ids - w[1] - w[2]) return -1;
  return kFixed + w[1] + w[2] + ZIA_ELEMENT_HEADER_WORDS + payload;
}

// A walk over the items of one record that gives each item's words, or -1 at the first that does not fit.
// Only the shapes are read here; what the words mean is the check's (below).
struct ItemWalk {
  const int64_t* w;  // the record
  int64_t size;
  int64_t at = 2;

  // Words of the item at `at`, or -1.
  int64_t Words(TVRecordItem item) const {
    const int64_t room = size - at;
    const int64_t* p = w + at;
    switch (item) {
      case TV_ITEM_WORD:
      case TV_ITEM_LANGUAGE: return room >= 1 ? 1 : -1;
      case TV_ITEM_FILE: return room >= TV_FILE_HEADER_WORDS - 2 ? TV_FILE_HEADER_WORDS - 2 : -1;
      case TV_ITEM_UI: return room >= TV_USERINTERFACE_WORDS - 2 ? TV_USERINTERFACE_WORDS - 2 : -1;
      case TV_ITEM_KEPT: return room > kKeptWords ? kKeptWords : -1;  // the text item's length word follows
      case TV_ITEM_TEXT: return TextWords(p, room);
      case TV_ITEM_WATCHED: return room >= 1 && p[0] >= 0 && p[0] < room ? 1 + p[0] : -1;
      case TV_ITEM_HANDLER: return HandlerWords(p, room);
      case TV_ITEM_END: return 0;
    }
    return -1;
  }
};

// End of the document whose file header is at `first`, over a chain already found sound.
int64_t DocumentEnd(const int64_t* w, int64_t used, int64_t first) {
  int64_t end = first + w[first + 1];
  while (end < used && w[end] != TV_REC_FILE_HEADER) end += w[end + 1];
  return end;
}

// A variable of the instance that documents declare (not a standard or hidden one).
bool DocumentVariable(TV_struct* c, int64_t instance, int64_t id) {
  return id >= TV_FIRST_DOCUMENT_VAR_ID && TVV_IsVariable(Vars(c), instance, id);
}

// The handler item at h of a record of `kind` in the document of `instance`: outputs that are its variables or
// names the kind may assign, inputs that are its variables, and a compiled inline function (checked as
// function code). Null, or what is not sound; *codeRefusal names the code check that failed, if one did.
const char* HandlerUnsound(TV_struct* c, int64_t instance, int64_t kind, const int64_t* h,
                           const char** codeRefusal) {
  const int64_t nIn = h[1], nOut = h[2];
  for (int64_t i = 0; i < nOut; ++i)
    if (!DocumentVariable(c, instance, h[3 + i]) && !TVIsSpecialOutput(kind, h[3 + i])) return "a handler's outputs";
  for (int64_t i = 0; i < nIn; ++i)
    if (!DocumentVariable(c, instance, h[3 + nOut + i])) return "a handler's inputs";
  const int64_t* object = h + 3 + nOut + nIn;
  if (!ZIAObjIsBinaryTag(object, ZIA_TAG_INLINE) || !ZIASerializedValueSound(TVEngine(c), object, codeRefusal))
    return "a handler's function";
  return nullptr;
}

// The engine library named by a file header: none yet (0), or a library entry of the function table.
bool LibrarySound(ZIAContext* e, int64_t library) {
  return library == 0 || (ZIAFnIndexValid(e, library) && ZIAFnIsLibrary(*ZIAFnEntry(e, library)));
}

// What a record whose item does not fit it fails.
const char* ShapeRefusal(TVRecordItem item) {
  switch (item) {
    case TV_ITEM_TEXT: return "a record's text";
    case TV_ITEM_WATCHED: return "a watch record's count";
    case TV_ITEM_HANDLER: return "a handler item's counts or size";
    default: return "a record's size";
  }
}

}  // namespace

void TVRecordSpan(TV_struct* c, int64_t id, int64_t* first, int64_t* end) {
  *first = *end = 0;
  if (TVGetLibOffset(c, id, first) == 0) *end = DocumentEnd(TVLibWords(c), c->libUsed, *first);
}

const TVRecordLayout* TVRecordLayoutOf(int64_t kind) {
  if (kind < TV_REC_FILE_HEADER || kind > TV_REC_KEPT_SCRIPT || kind == 4) return nullptr;
  return &kLayouts[kind];
}

int64_t TVRecordHandlerItem(const int64_t* words, int64_t at) {
  const TVRecordLayout* layout = TVRecordLayoutOf(words[at]);
  if (!layout) return -1;
  ItemWalk walk{words + at, words[at + 1]};
  for (TVRecordItem item : layout->items) {
    if (item == TV_ITEM_END) break;
    if (item == TV_ITEM_HANDLER) return at + walk.at;
    const int64_t n = walk.Words(item);
    if (n < 0) return -1;
    walk.at += n;
  }
  return -1;
}

const char* TVRecordsUnsound(TV_struct* c) {
  const int64_t* w = TVLibWords(c);
  const int64_t used = c->libUsed;
  if (used > 0 && (used < 2 || w[0] != TV_REC_FILE_HEADER)) return "the document records";
  // The chain first: every later check walks it.
  for (int64_t at = 0; at < used;) {
    if (used - at < 2 || !TVRecordLayoutOf(w[at]) || w[at + 1] < 2 || w[at + 1] > used - at)
      return "the document records";
    at += w[at + 1];
  }
  int64_t first = 0, end = 0, instance = -1;
  for (int64_t at = 0; at < used; at += w[at + 1]) {
    const int64_t kind = w[at];
    if (kind == TV_REC_FILE_HEADER) {
      first = at;
      end = DocumentEnd(w, used, at);
      instance = w[at + 2];
    }
    ItemWalk walk{w + at, w[at + 1]};
    for (TVRecordItem item : TVRecordLayoutOf(kind)->items) {
      const int64_t n = walk.Words(item);
      if (n < 0) return ShapeRefusal(item);
      const int64_t* p = w + at + walk.at;
      switch (item) {
        case TV_ITEM_FILE:
          if (!HasInstance(c, p[0])) return "a file header's instance";
          for (int64_t other = 0; other < at; other += w[other + 1])
            if (w[other] == TV_REC_FILE_HEADER && w[other + 2] == p[0]) return "a file header's instance";
          if (!LibrarySound(TVEngine(c), p[1])) return "a file header's library";
          if (!std::memchr(p + 2, 0, TV_FILE_NAME_BYTES)) return "a file header's name";
          break;
        case TV_ITEM_LANGUAGE:
          if (!TVNamesRecord(c, first, end, p[0], TV_REC_BEGINLANGUAGE)) return "a language alias";
          break;
        case TV_ITEM_KEPT: {
          const int64_t textBytes = p[kKeptWords];  // the text item that follows (checked next)
          if (p[0] < 0 || p[1] < 0 || textBytes < 0 || p[1] > textBytes || p[0] > textBytes - p[1])
            return "a kept source's block";
          break;
        }
        case TV_ITEM_WATCHED:
          for (int64_t i = 1; i <= p[0]; ++i)
            if (!DocumentVariable(c, instance, p[i])) return "a watch record's variables";
          break;
        case TV_ITEM_HANDLER: {
          const char* codeRefusal = nullptr;
          if (const char* refusal = HandlerUnsound(c, instance, kind, p, &codeRefusal))
            return codeRefusal ? codeRefusal : refusal;
          break;
        }
        default: break;
      }
      walk.at += n;
      if (item == TV_ITEM_END) break;
    }
    if (walk.at != w[at + 1]) return "a record's size";
  }
  return nullptr;
}

bool TVNamesRecord(TV_struct* c, int64_t first, int64_t end, int64_t offset, int64_t kind) {
  const int64_t* w = TVLibWords(c);
  for (int64_t at = first; at < end && at - first <= offset; at += w[at + 1])
    if (at - first == offset) return w[at] == kind;
  return false;
}

bool TVNamesHandlerItem(TV_struct* c, int64_t first, int64_t end, int64_t offset, int64_t kind) {
  const int64_t* w = TVLibWords(c);
  for (int64_t at = first; at < end; at += w[at + 1]) {
    if (at - first > offset) return false;
    if ((w[at] == kind || w[at] == TV_REC_FIGHANDLER) && TVRecordHandlerItem(w, at) - first == offset) return true;
  }
  return false;
}
