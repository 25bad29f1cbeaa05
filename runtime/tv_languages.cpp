/*
 * Reads the language records of a document, splits each text into display name and code, and keeps
 * an instance's choice of one. A language is identified by its record's offset from the file
 * header: TV_GetNextLanguage yields such offsets through its iterator, TV_SetLanguage stores one
 * in the instance, and TV_GetLanguage turns it back into strings through GetLanguageStrings.
 * TV_SetLanguageByName combines listing and storing.
 */
#include "runtime/tv_languages.h"

#include "engine/ziu.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"

namespace {

// Both pointers refer to the same record text and own nothing; the lengths, not terminators, mark
// where the parts end.
struct LanguageText {
  const char* name = nullptr;
  int64_t nameLength = 0;
  const char* code = nullptr;
  int64_t codeLength = 0;
};

// Both parts start as the whole string and are narrowed at the first ";". "English;en" gives
// "English" and "en"; "English;" gives the name "English" but keeps all 8 characters as the code.
LanguageText Split(const char* text, int64_t length) {
  LanguageText t{text, length, text, length};
  for (int64_t k = 0; k < length; ++k) {
    if (text[k] != ';') continue;
    t.nameLength = k;
    if (k + 1 < length) {
      t.code = text + k + 1;
      t.codeLength = length - k - 1;
    }
    break;
  }
  return t;
}

// The strings of the kind-16 record at `offset` from the header at `header`.
LanguageText RecordText(TV_struct* c, int64_t header, int64_t offset) {
  int64_t length = 0;
  const char* text = TVLibItemText(c, header + offset + 2, &length);
  return Split(text, length);
}

void Hand(const LanguageText& t, const char** name, int64_t* nameLength, const char** code, int64_t* codeLength) {
  if (name) *name = t.name;
  if (nameLength) *nameLength = t.nameLength;
  if (code) *code = t.code;
  if (codeLength) *codeLength = t.codeLength;
}

bool SameCode(const LanguageText& a, const LanguageText& b) {
  // Case counts here, so "en" and "EN" are different codes and both get listed.
  return ZIUAreStringsEqual(a.code, a.codeLength, b.code, b.codeLength, false);
}

}  // namespace

int GetLanguageStrings(TV_struct* c, int64_t id, int64_t offset, const char** name, int64_t* nameLength,
                       const char** code, int64_t* codeLength) {
  int64_t header = 0;
  if (!TVGetInstance(c, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  LanguageText t;
  if (offset >= 0) {
    if (TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
    // The bound is tested first so that the kind word is not read beyond the used part of the
    // library.
    if (header + offset >= c->libUsed || TVLibWords(c)[header + offset] != TV_REC_BEGINLANGUAGE)
      return TV_ERR_UNDEF_ELEMENT;
    t = RecordText(c, header, offset);
  }
  Hand(t, name, nameLength, code, codeLength);
  return 0;
}

int TV_GetNextLanguage(TV_struct* c, int64_t id, int64_t* iterator, const char** name, int64_t* nameLength,
                       const char** code, int64_t* codeLength) {
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  // Works on a copy, so *iterator stays as it was when no further language is found.
  int64_t position = *iterator;
  for (;;) {
    if (int e = TVGetNextLibElement(c, id, &position, TV_REC_BEGINLANGUAGE)) return e;
    const LanguageText t = RecordText(c, header, position);
    // A code that an earlier record already has is listed once.
    bool repeated = false;
    // Rescans from the first record up to the current one: with codes en, de, en the third record
    // is skipped.
    for (int64_t before = -1; !repeated;) {
      if (TVGetNextLibElement(c, id, &before, TV_REC_BEGINLANGUAGE) || before >= position) break;
      repeated = SameCode(RecordText(c, header, before), t);
    }
    if (repeated) continue;
    *iterator = position;
    Hand(t, name, nameLength, code, codeLength);
    return 0;
  }
}

int TV_GetLanguage(TV_struct* c, int64_t id, int64_t* outOffset, const char** name, int64_t* nameLength,
                   const char** code, int64_t* codeLength) {
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  // Written before the strings are looked up, so the offset is delivered even if that lookup
  // fails.
  if (outOffset) *outOffset = inst->language;
  return GetLanguageStrings(c, id, inst->language, name, nameLength, code, codeLength);
}

int TV_SetLanguage(TV_struct* c, int64_t id, int64_t offset) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  // Choosing the current language again raises no update flag.
  if (inst->language != offset) {
    inst->language = offset;
    inst->updateFlags |= TV_UPDATE_LANGUAGE;
  }
  return 0;
}

int TV_SetLanguageByName(TV_struct* c, int64_t id, const char* name, int64_t length) {
  int64_t iterator = -1;
  LanguageText t;
  for (;;) {
    if (int e = TV_GetNextLanguage(c, id, &iterator, &t.name, &t.nameLength, &t.code, &t.codeLength)) return e;
    // Name and code are compared without regard to case. Records that TV_GetNextLanguage skips for
    // a repeated code are not considered, even if their display name differs.
    if (ZIUAreStringsEqual(name, length, t.name, t.nameLength, true) ||
        ZIUAreStringsEqual(name, length, t.code, t.codeLength, true))
      return TV_SetLanguage(c, id, iterator);
  }
}
