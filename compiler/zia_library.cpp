// Libraries: the function-header scanner, use statements and use lists, reading used libraries and
// registering their functions, and adding the functions of a text.
#include <algorithm>
#include "compiler/zia_library.h"
#include "compiler/zia_readlib.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"

namespace {

// Longest directory kept in a use list; a longer one is not kept at all (a cut path names another place).
constexpr int64_t kMaxKeptPathBytes = 1023;

// Line ends are not skipped, so a header or a list of names parsed with this helper stays on one
// line.
void ZIASkipSpaces(const char* text, int64_t length, int64_t* pos) {
  while (*pos < length && (text[*pos] == ' ' || text[*pos] == '\t')) ++*pos;
}
// The end of the text counts as a line end, which lets callers loop on this test without a bounds
// check of their own and read text[pos] once it has returned false.
bool ZIAAtLineEnd(const char* text, int64_t length, int64_t pos) {
  return pos >= length || text[pos] == '\n' || text[pos] == '\r';
}
bool ZIAStartsName(const char* text, int64_t length, int64_t pos) {
  return pos < length && (ZIAIsLetter(static_cast<unsigned char>(text[pos])) || text[pos] == '_');
}
// Length of the name at pos: a letter or '_' followed by letters, digits and '_'; 0 when none starts there.
int64_t ZIANameAt(const char* text, int64_t length, int64_t pos) {
  return ZIAStartsName(text, length, pos) ? ZIAIdentifierLength(text + pos, length - pos) : 0;
}

// The header after "function": [outputs "="] name ["::" method]. 154 when malformed.
int ZIAParseFunctionHeader(const char* text, int64_t length, int64_t pos, ZIAFunctionHeader* out) {
  ZIASkipSpaces(text, length, &pos);
  int64_t nameStart = pos, nameLength = 0;
  // The output list is passed over without being read. The scan stops at a line end, so a list
  // left open on its line gives 154 instead of running into the next statement.
  if (pos < length && (text[pos] == '[' || text[pos] == '(')) {
    while (pos < length && text[pos] != ']' && text[pos] != ')' && !ZIAAtLineEnd(text, length, pos)) ++pos;
    if (pos >= length || (text[pos] != ']' && text[pos] != ')')) return ZIA_ERR_BAD_FUN_HEADER;
    ++pos;
    ZIASkipSpaces(text, length, &pos);
    if (pos >= length || text[pos] != '=') return ZIA_ERR_BAD_FUN_HEADER;
    ++pos;
    ZIASkipSpaces(text, length, &pos);
    nameStart = pos;
    nameLength = ZIANameAt(text, length, pos);
  } else {
    // Without brackets the first name may be the function or its single output, and only the next
    // sign tells. In "y = f(x)" the name y is followed by '=', so f becomes the name; in "f(x)"
    // the name f stands. A "==" does not count as the '=' of an output.
    nameLength = ZIANameAt(text, length, pos);
    if (nameLength == 0) return ZIA_ERR_BAD_FUN_HEADER;
    int64_t q = pos + nameLength;
    ZIASkipSpaces(text, length, &q);
    if (q < length && text[q] == '=' && !(q + 1 < length && text[q + 1] == '=')) {  // a single output
      ++q;
      ZIASkipSpaces(text, length, &q);
      nameStart = q;
      nameLength = ZIANameAt(text, length, q);
    }
  }
  if (nameLength == 0) return ZIA_ERR_BAD_FUN_HEADER;
  *out = ZIAFunctionHeader{text + nameStart, nameLength, nullptr, 0};
  // The name found so far turns out to be the class when "::" follows: "point::norm" gives name
  // norm and class point. Both pointers lead into the text, so the header is valid only as long as
  // the text is. After a 154 from here the header already holds the class as its name and must not
  // be used.
  int64_t q = nameStart + nameLength;
  ZIASkipSpaces(text, length, &q);
  if (q + 1 < length && text[q] == ':' && text[q + 1] == ':') {
    q += 2;
    ZIASkipSpaces(text, length, &q);
    const int64_t methodLength = ZIANameAt(text, length, q);
    if (methodLength == 0) return ZIA_ERR_BAD_FUN_HEADER;
    *out = ZIAFunctionHeader{text + q, methodLength, text + nameStart, nameLength};
  }
  return ZIA_OK;
}

// Tells whether `used` stands in the use list of `library` itself; lists of further libraries are
// not followed. A position of 0 or below is a state and not the place of a block, so such a
// library has no list to search.
bool ZIAInUseList(ZIAContext* ctx, int64_t library, int64_t used) {
  if (!ZIAFnIndexValid(ctx, library)) return false;
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, library);
  if (!ZIAFnIsLibrary(e) || e.position <= 0) return false;
  int16_t* list = ZIAUseListAt(ctx, e.position);
  const int16_t* items = ZIAUseListItems(list);
  for (int64_t i = 0; i < ZIAUseListCapacity(list); ++i)
    if (items[i] == used) return true;
  return false;
}

// A library whose use statements failed is not read again until a reload marks it.
void ZIAMarkUnreadable(ZIAContext* ctx, int64_t library) {
  if (ZIAFnIndexValid(ctx, library) && ZIAFnEntry(ctx, library)->position == ZIA_FN_POS_WANTED)
    ZIAFnEntry(ctx, library)->position = ZIA_FN_POS_REGISTERED;
}

// 214 with the name when the name or the class name is longer than a key may be.
int ZIACheckHeaderNames(ZIAContext* ctx, const ZIAFunctionHeader& h, int64_t line) {
  if (h.nameLength <= ZIA_NAME_MAX && h.classLength <= ZIA_NAME_MAX) return ZIA_OK;
  // When both are too long, the name is the one reported.
  const bool nameLong = h.nameLength > ZIA_NAME_MAX;
  ZIASetFormattedErrorMessage(ctx, ZIA_ERR_NAME_TOO_LONG, -1, 0, nameLong ? h.nameLength : h.classLength,
                              nameLong ? h.name : h.className);
  ctx->errorLine = line;
  return ZIA_ERR_NAME_TOO_LONG;
}

// Registers every header of a text in `library`; an entry still wanted becomes registered.
int ZIARegisterHeaders(ZIAContext* ctx, int64_t library, const char* text, int64_t length, int64_t firstLine,
                       bool functionsOnly, bool sandboxed, int64_t fallbackLibrary) {
  // A position of -1 starts the scan at the top; afterwards it holds the last header found, from
  // which the scanner goes on. The two flags live outside the loop because "private" holds for all
  // headers up to the next "public", and "hideimplementation" for all that follow it.
  int64_t pos = -1, line = firstLine;
  bool isPrivate = false, hide = false;
  for (;;) {
    ZIAFunctionHeader h{};
    int code = ZIA_FindNextFunctionHeader(ctx, text, length, &pos, &line, &h, &isPrivate, &hide, functionsOnly, false);
    if (code == ZIA_ERR_EOF) return ZIA_OK;
    if (code) return code;
    code = ZIACheckHeaderNames(ctx, h, line);
    if (code) return code;
    int64_t index = -1;
    code = AddUserFunctionHeader(ctx, h.name, h.nameLength, h.className, h.classLength, library, isPrivate, sandboxed,
                                 hide, fallbackLibrary, &index);
    if (code) return code;
    if (ZIAFnEntry(ctx, index)->position == ZIA_FN_POS_WANTED) ZIAFnEntry(ctx, index)->position = ZIA_FN_POS_REGISTERED;
  }
}

// One library named by a use statement of `library`.
int ZIAUseLibrary(ZIAContext* ctx, int64_t library, const char* name, int64_t nameLength, bool ifExists,
                  const char* sourcePath, bool reload, bool markForReading) {
  // For useifexists the file is looked up without a buffer, just to learn whether it is there. A
  // library that is not found is dropped before it gets a table entry; other read errors are
  // passed on.
  if (ifExists) {
    int64_t length = 0;
    const int code = ZIA_ReadFile(ctx, name, nameLength, ZIA_GetSuffixList(ctx, 'l'), true, sourcePath, 0, false,
                                  true, nullptr, 0, &length, 0, nullptr, nullptr);
    if (code == ZIA_ERR_LIB_NOT_FOUND) return ZIA_OK;
    if (code) return code;
  }
  int64_t used = -1;
  int code = ZIA_AddLibrary(ctx, name, nameLength, false, &used);
  if (code) return code;
  // A library that names itself is ignored, so it never enters its own list here.
  if (used == library) return ZIA_OK;

  ZIACalleeCacheFlush(ctx);  // the use list changes below
  int16_t* items = nullptr;
  int64_t capacity = 0;
  // Without a block the capacity stays 0, both searches below find nothing, and ExpandSublibList
  // creates the list.
  if (ZIAFnEntry(ctx, library)->position > 0) {
    int16_t* list = ZIAUseListAt(ctx, ZIAFnEntry(ctx, library)->position);
    items = ZIAUseListItems(list);
    capacity = ZIAUseListCapacity(list);
  }
  int64_t at = -1;
  for (int64_t i = 0; i < capacity && at < 0; ++i)
    if (items[i] == used) at = i;
  // With items 5, 7, 9 and an empty one, using 5 again moves 7 and 9 one place forward and writes
  // 5 behind them: 7, 9, 5. The shift stops at the first negative item, so used items must stay
  // together at the front.
  if (at >= 0) {
    // The most recent use goes last among the used items.
    while (at + 1 < capacity && items[at + 1] >= 0) {
      items[at] = items[at + 1];
      ++at;
    }
    items[at] = int16_t(used);
  } else {
    for (int64_t i = 0; i < capacity && at < 0; ++i)
      if (items[i] == ZIA_USE_LIST_EMPTY) at = i;
    // Expanding may move the list to a new block, so items and capacity are replaced and the old
    // pointer must not be used again. The new empty items lie behind the old ones.
    if (at < 0) {
      code = ExpandSublibList(ctx, library, &items, &capacity, sourcePath);
      if (code) return code;
      for (int64_t i = 0; i < capacity && at < 0; ++i)
        if (items[i] == ZIA_USE_LIST_EMPTY) at = i;
      if (at < 0) return ZIA_ERR_ILLEGAL;
    }
    items[at] = int16_t(used);
  }

  // On a reload the definitions of the used library's functions are removed so that they can be
  // added anew. Names that begin with "_cli" are exempt and keep theirs.
  if (reload && !(nameLength >= 4 && std::memcmp(name, "_cli", 4) == 0)) {
    for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
      const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
      if (!ZIAFnIsUserFunction(e) || ZIAFnLibrary(e) != used || e.position <= 0) continue;
      code = ZIARemoveUserFnDefinition(ctx, i);
      if (code) return code;
    }
    // Only the use statements of the starting text mark a known library again. If the libraries
    // read after it did so too, two that use each other would keep marking one another as wanted
    // and the reading loop would never end. A library new to the table is wanted in either case,
    // through ZIA_AddLibrary.
    if (markForReading) ZIAFnEntry(ctx, used)->position = ZIA_FN_POS_WANTED;
  }
  return ZIA_OK;
}

}  // namespace

// --- Header scanner --------------------------------------------------------------------------------------------------

int ZIA_FindNextFunctionHeader(ZIAContext* ctx, const char* text, int64_t length, int64_t* position, int64_t* line,
                               ZIAFunctionHeader* out, bool* isPrivate, bool* hideImpl, bool functionsOnly,
                               bool quiet) {
  // A negative length means that the text ends with a zero byte.
  if (length < 0) length = int64_t(std::strlen(text));
  int64_t p = 0, depth = 0, ln = *line;
  bool between = true;
  // The position is that of the header returned last. It is stepped over first, or the same header
  // would be found again. The depth starts at 1 after "function", which opens a block, and at 0
  // after "define"; `between` is false because a body follows.
  if (*position >= 0) {
    p = *position;
    int64_t q = p;
    const bool isFunction = ZIAMatchKeyword(text, length, &q, "function");
    if (isFunction || ZIAMatchKeyword(text, length, &q, "define")) {
      p = q;
      ZIASkipExpr(ctx, text, length, &p, &ln);
      depth = isFunction ? 1 : 0;
      between = false;
    }
  }
  for (;;) {
    ZIASkipBlanks(ctx, text, length, &p, true, true, &ln);
    if (p >= length) return ZIA_ERR_EOF;
    *position = p;
    *line = ln;
    // The line is kept because skipping an expression can move ln on, while an error should name
    // the line where its statement begins. The position was stored just above, so on return it
    // rests on the "function" or "define" keyword, as the next call expects.
    const int64_t stmtLine = ln;
    auto fail = [&](int code) { return quiet ? code : ZIAReportAtLine(ctx, code, stmtLine); };

    int64_t q = p;
    if (ZIAMatchKeyword(text, length, &q, "function")) {
      int64_t r = q;
      ZIASkipSpaces(text, length, &r);
      if (!ZIAAtLineEnd(text, length, r)) {
        const int code = ZIAParseFunctionHeader(text, length, q, out);
        return code ? fail(code) : ZIA_OK;
      }
      // "function" alone on its line is an ordinary statement.
    } else if (ZIAMatchKeyword(text, length, &q, "define")) {
      int64_t r = q;
      ZIASkipSpaces(text, length, &r);
      if (!ZIAAtLineEnd(text, length, r)) {
        const int64_t n = ZIANameAt(text, length, r);
        if (n == 0) return fail(ZIA_ERR_BAD_DEFINITION);
        *out = ZIAFunctionHeader{text + r, n, nullptr, 0};
        return ZIA_OK;
      }
    } else if (ZIAMatchKeyword(text, length, &q, "useifexists") || ZIAMatchKeyword(text, length, &q, "use")) {
      // The names are passed over here; ResolveUse handles them in a scan of its own.
      p = q;
      while (p < length && text[p] != ';' && !ZIAAtLineEnd(text, length, p)) ++p;
      continue;
    } else if (ZIAMatchKeyword(text, length, &q, "includeifexists") || ZIAMatchKeyword(text, length, &q, "include")) {
      return fail(ZIA_ERR_INCLUDE_NOT_PERMITTED);
    } else if (ZIAMatchKeyword(text, length, &q, "private")) {
      *isPrivate = true;
      between = true;
      p = q;
      continue;
    } else if (ZIAMatchKeyword(text, length, &q, "public")) {
      *isPrivate = false;
      between = true;
      p = q;
      continue;
    } else if (ZIAMatchKeyword(text, length, &q, "hideimplementation")) {
      *hideImpl = true;
      between = true;
      p = q;
      continue;
    } else if (ZIAMatchKeyword(text, length, &q, "endfunction")) {
      --depth;
      between = true;
      p = q;
      continue;
    } else if (ZIAMatchKeyword(text, length, &q, "_pragma")) {
      int64_t r = q;
      ZIASkipSpaces(text, length, &r);
      if (ZIAMatchKeyword(text, length, &r, "line")) {
        ZIASkipSpaces(text, length, &r);
        if (r < length && ZIAIsDigit(static_cast<unsigned char>(text[r]))) {
          int64_t n = 0;
          // The bound is tested before each multiplication, so n stays below about 1.1e13 and
          // cannot overflow. Digits left over are skipped with the rest of the line. Without a
          // number, the line count stays as it was.
          while (r < length && ZIAIsDigit(static_cast<unsigned char>(text[r])) && n < (int64_t(1) << 40))
            n = n * 10 + (text[r++] - '0');
          ln = n;
        }
      }
      p = r;
      while (!ZIAAtLineEnd(text, length, p)) ++p;
      continue;
    }

    // What gets this far is an ordinary statement. Outside a function body it is an error when the
    // text may hold functions only.
    if (functionsOnly && between) return fail(ZIA_ERR_EXPECTED_FUN_HEADER);
    // A "function" alone on its line has moved q past the keyword, so the tests below must start
    // again from the statement.
    q = p;
    // These keywords open a block without an expression, so just the word is skipped; those in the
    // next branch are followed by one that must be skipped as well.
    if (ZIAMatchKeyword(text, length, &q, "try") || ZIAMatchKeyword(text, length, &q, "repeat") ||
        ZIAMatchKeyword(text, length, &q, "spmd")) {
      ++depth;
      p = q;
    } else if (ZIAMatchKeyword(text, length, &q, "if") || ZIAMatchKeyword(text, length, &q, "switch") ||
               ZIAMatchKeyword(text, length, &q, "while") || ZIAMatchKeyword(text, length, &q, "for") ||
               ZIAMatchKeyword(text, length, &q, "parfor")) {
      ++depth;
      p = q;
      ZIASkipExpr(ctx, text, length, &p, &ln);
    } else if (ZIAMatchKeyword(text, length, &q, "end")) {
      if (depth <= 0) between = true;
      --depth;
      p = q;
    } else if (ZIAMatchKeyword(text, length, &q, "until")) {
      --depth;
      p = q;
      ZIASkipExpr(ctx, text, length, &p, &ln);
    } else if (!ZIASkipExpr(ctx, text, length, &p, &ln)) {
      // When no expression can be skipped, one byte is passed over, or the loop would stand still
      // at this place.
      ++p;
    }
  }
}

// --- Libraries -------------------------------------------------------------------------------------------------------

int ZIA_AddLibrary(ZIAContext* ctx, const char* name, int64_t nameLength, bool present, int64_t* outIndex) {
  if (!name) return ZIA_ERR_NULL_NAME;
  if (nameLength < 0) nameLength = int64_t(std::strlen(name));
  // Only the leading identifier counts as the library name: "stats.lib" is entered as "stats",
  // with length 5.
  nameLength = ZIAIdentifierLength(name, nameLength);
  int64_t key = 0;
  int code = ZIA_AddKey(ctx, name, nameLength, ZIA_NAME_MAX, &key);
  if (code) return code;
  for (int64_t i = 1; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
    if (ZIAFnIsLibrary(e) && ZIAFnLibraryNameKey(e) == key) {
      *outIndex = i;
      return ZIA_OK;
    }
  }
  // A library that is present starts as registered; otherwise it is wanted, and
  // ZIA_ResolveLibrariesInSrc will read it. An entry found above keeps its state, whatever
  // `present` says.
  return ZIAAppendFunctionEntry(ctx, {ZIA_FN_KIND_LIBRARY, key, present ? ZIA_FN_POS_REGISTERED : ZIA_FN_POS_WANTED, 0},
                                false, outIndex);
}

// Creates the use list of a library or enlarges it. A block in the code area holds a header, the
// directory path and the items, and the entry's position leads to it. On an error the old list
// stays in force and the two outputs are not set.
int ExpandSublibList(ZIAContext* ctx, int64_t library, int16_t** items, int64_t* capacity, const char* sourcePath) {
  if (!ZIAFnIndexValid(ctx, library) || !ZIAFnIsLibrary(*ZIAFnEntry(ctx, library))) return ZIA_ERR_ILLEGAL;
  ZIAFunctionEntry& e = *ZIAFnEntry(ctx, library);
  ZIACalleeCacheFlush(ctx);
  const int64_t freeEnd = ctx->codeUsed + ZIACodeFreeUnits(ctx);
  const int16_t* old = e.position > 0 ? ZIAUseListAt(ctx, e.position) : nullptr;

  const char* path = nullptr;
  int64_t pathBytes = 0, oldCapacity = 0, newCapacity = ZIA_USE_LIST_INITIAL_CAPACITY;
  if (!old) {
    if (sourcePath) {
      const int64_t n = int64_t(std::strlen(sourcePath));
      pathBytes = n;
      // Keeps the directory with its final separator: "lib/stat/a" has its last one at index 8, so
      // 9 bytes remain, "lib/stat/".
      for (int64_t i = n - 1; i >= 0; --i) {
        if (sourcePath[i] == '/' || sourcePath[i] == '\\') {
          pathBytes = i + 1;
          break;
        }
      }
      path = sourcePath;
      if (pathBytes > kMaxKeptPathBytes) pathBytes = 0;
    }
  } else {
    oldCapacity = ZIAUseListCapacity(old);
    if (oldCapacity < 0) return ZIA_ERR_ILLEGAL;
    // The capacity is stored in a 16-bit unit, so it may not exceed 32767: doubling 16383 gives
    // 32766 and passes, doubling 16384 gives 32768 and is refused.
    newCapacity = oldCapacity < ZIA_USE_LIST_INITIAL_CAPACITY ? oldCapacity + ZIA_USE_LIST_INITIAL_CAPACITY
                                                               : 2 * oldCapacity;
    if (newCapacity > INT16_MAX) return ZIA_ERR_ILLEGAL;
    // A block that ends exactly where the used code ends has free space right behind it. Its
    // position, path and existing items stay where they are.
    if (e.position + ZIAUseListUnits(old) == ctx->codeUsed) {
      // The last block grows in place.
      const int64_t growth = newCapacity - oldCapacity;
      // The last free unit is never taken: with 100 units used and 50 free, a growth of 49 fits
      // and one of 50 does not.
      if (ctx->codeUsed + growth > freeEnd - 1) return ZIA_ERR_CODE_OVERFLOW;
      int16_t* list = ZIAUseListAt(ctx, e.position);
      std::fill(ZIAUseListItems(list) + oldCapacity, ZIAUseListItems(list) + newCapacity, ZIA_USE_LIST_EMPTY);
      list[ZIA_USE_LIST_CAPACITY] = int16_t(newCapacity);
      ctx->codeUsed += growth;
      *items = ZIAUseListItems(list);
      *capacity = newCapacity;
      return ZIA_OK;
    }
    // A new block keeps the path too, so that the library's functions are still found where it was read.
    path = ZIAUseListPath(old);
    pathBytes = int64_t(std::strlen(path));
  }

  const int64_t itemOffset = ZIAUseListItemOffset(pathBytes);
  const int64_t units = itemOffset + newCapacity;
  if (ctx->codeUsed + units > freeEnd - 1) return ZIA_ERR_CODE_OVERFLOW;
  int16_t* list = ZIAUseListAt(ctx, ctx->codeUsed);
  // The zeros must be written before the path is copied in, since those behind it end the string
  // that strlen measures at the next move.
  std::fill(list, list + itemOffset, int16_t(0));
  list[ZIA_USE_LIST_FIRST_ITEM] = int16_t(itemOffset);
  list[ZIA_USE_LIST_CAPACITY] = int16_t(newCapacity);
  if (pathBytes > 0) std::memmove(list + ZIA_USE_LIST_HEADER_UNITS, path, size_t(pathBytes));
  int16_t* newItems = list + itemOffset;
  if (old) std::memmove(newItems, ZIAUseListItems(const_cast<int16_t*>(old)), size_t(2 * oldCapacity));
  std::fill(newItems + oldCapacity, newItems + newCapacity, ZIA_USE_LIST_EMPTY);
  // The entry is switched over only when the new block is complete. An old block is not reclaimed
  // here; its units stay within the used code.
  e.position = ctx->codeUsed;
  ctx->codeUsed += units;
  *items = newItems;
  *capacity = newCapacity;
  return ZIA_OK;
}

// Goes through the text by statements and enters the libraries named by use statements into the
// list of `library`; everything else is skipped. Nothing is read here: new libraries are left as
// wanted for ZIA_ResolveLibrariesInSrc.
int ResolveUse(ZIAContext* ctx, int64_t library, const char* text, int64_t length, const char* sourcePath,
               int64_t line, bool reload, bool markForReading) {
  if (length < 0) length = int64_t(std::strlen(text));
  ZIA_ResetErrorInfo(ctx);
  if (!ZIAFnIndexValid(ctx, library) || !ZIAFnIsLibrary(*ZIAFnEntry(ctx, library))) return ZIA_ERR_ILLEGAL;
  // Given a source path, the library gets a block even if it uses nothing, because the block is
  // where its directory is kept.
  if (ZIAFnEntry(ctx, library)->position <= 0 && sourcePath) {
    int16_t* items;
    int64_t capacity;
    const int code = ExpandSublibList(ctx, library, &items, &capacity, sourcePath);
    if (code) return code;
  }
  int64_t p = 0, ln = line;
  for (;;) {
    ZIASkipBlanks(ctx, text, length, &p, true, true, &ln);
    if (p >= length) break;
    const int64_t stmtLine = ln;
    int64_t q = p;
    const bool ifExists = ZIAMatchKeyword(text, length, &q, "useifexists");
    if (!ifExists && !ZIAMatchKeyword(text, length, &q, "use")) {
      if (!ZIASkipExpr(ctx, text, length, &p, &ln)) ++p;
      continue;
    }
    p = q;
    ZIASkipSpaces(text, length, &p);
    if (ZIAAtLineEnd(text, length, p) || text[p] == ';') continue;  // no library
    // Handles "use a, b, c" name by name. A comma must be followed by another name on the same
    // line, or the statement is in error; the names before it have been entered by then.
    for (;;) {
      const int64_t n = ZIANameAt(text, length, p);
      if (n == 0) return ZIAReportAtLine(ctx, ZIA_ERR_BAD_LIB_NAME, stmtLine);
      const int code = ZIAUseLibrary(ctx, library, text + p, n, ifExists, sourcePath, reload, markForReading);
      if (code) {
        ctx->errorLine = stmtLine;
        return code;
      }
      p += n;
      ZIASkipSpaces(text, length, &p);
      if (p < length && text[p] == ',') {
        ++p;
        ZIASkipSpaces(text, length, &p);
        continue;
      }
      break;
    }
    // Only the end of the statement or a comment may follow the names.
    if (!ZIAAtLineEnd(text, length, p) && text[p] != ';' && text[p] != '%' &&
        !(text[p] == '/' && p + 1 < length && (text[p + 1] == '/' || text[p + 1] == '*')))
      return ZIAReportAtLine(ctx, ZIA_ERR_BAD_LIB_NAME, stmtLine);
  }
  // Needed after success too: a library that got no list is still wanted at this point and would
  // be read over and over.
  ZIAMarkUnreadable(ctx, library);
  return ZIA_OK;
}

// Enters the libraries used by the text, registers its headers, then reads wanted libraries until
// none is left. Reading one can add more, so indirect uses are covered as well.
int ZIA_ResolveLibrariesInSrc(ZIAContext* ctx, int64_t library, const char* text, int64_t length,
                              const char* sourcePath, int64_t firstLine, bool reload, bool functionsOnly) {
  if (length < 0) length = int64_t(std::strlen(text));
  ZIA_ResetErrorInfo(ctx);
  int code = ResolveUse(ctx, library, text, length, sourcePath, firstLine, reload, true);
  if (code) {
    ZIAMarkUnreadable(ctx, library);
    return code;
  }
  code = ZIARegisterHeaders(ctx, library, text, length, firstLine, functionsOnly, false, 0);
  if (code) return code;

  // A library that cannot be read does not stop the others; the last such error is returned at the
  // end. An error inside a text that was read ends the work at once.
  int lastError = ZIA_OK;
  for (;;) {
    int64_t next = -1;
    // The search starts over each time because the previous turn may have added entries or changed
    // their state.
    for (int64_t i = 1; i < ctx->fnTableUsed && next < 0; ++i) {
      const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, i);
      if (ZIAFnIsLibrary(e) && e.position == ZIA_FN_POS_WANTED) next = i;
    }
    if (next < 0) return lastError;

    // The text is read into the free data stack and reserved there while it is processed.
    char* buffer = reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed);
    const int64_t size = ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed);
    char name[ZIA_NAME_MAX + 1];
    const int64_t nameLength = ZIAKeyText(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, next)), name);
    int64_t readLength = 0, readFirstLine = 1;
    bool remote = false;
    code = ZIA_ReadFile(ctx, name, nameLength, ZIA_GetSuffixList(ctx, 'l'), true, sourcePath, ZIA_INCLUDE_DEPTH, true,
                        false, buffer, size, &readLength, 0, &readFirstLine, &remote);
    if (code) {
      // Without this the loop would pick the same unreadable library for ever.
      ZIAFnEntry(ctx, next)->position = ZIA_FN_POS_REGISTERED;
      lastError = code;
      continue;
    }
    const int64_t dataUsed = ctx->dataUsed;
    ctx->dataUsed += ZIABytesToWordsUp(readLength);
    // Libraries in the starting library's own list get it as their fallback; those reached only
    // through others get 0.
    const int64_t fallback = ZIAInUseList(ctx, library, next) ? library : 0;
    code = ResolveUse(ctx, next, buffer, readLength, sourcePath, readFirstLine, reload, false);
    if (code) ZIAMarkUnreadable(ctx, next);
    else code = ZIARegisterHeaders(ctx, next, buffer, readLength, readFirstLine, true, remote, fallback);
    // The reservation is undone before the error check, so a failure does not leave the text on
    // the data stack.
    ctx->dataUsed = dataUsed;
    if (code) return code;
  }
}

// Works in two passes. The first registers all headers, so a function may call one that comes
// later in the text; the second scans again and adds the definitions. An error in the first pass,
// an unreadable library included, returns before any definition is added.
int ZIA_AddUserFunctions(ZIAContext* ctx, int64_t library, const char* text, int64_t length, const char* sourcePath,
                         int64_t firstLine, bool sandboxed, bool replace, bool statementsAllowed) {
  if (length < 0) length = int64_t(std::strlen(text));
  int code = ZIA_ResolveLibrariesInSrc(ctx, library, text, length, sourcePath, firstLine, true, !statementsAllowed);
  if (code) return code;
  int64_t pos = -1, line = firstLine;
  bool isPrivate = false, hide = false;
  for (;;) {
    ZIAFunctionHeader h{};
    code = ZIA_FindNextFunctionHeader(ctx, text, length, &pos, &line, &h, &isPrivate, &hide, !statementsAllowed, false);
    if (code == ZIA_ERR_EOF) break;
    if (code) return code;
    code = ZIACheckHeaderNames(ctx, h, line);
    if (code) return code;
    int64_t index = -1;
    code = AddUserFunctionHeader(ctx, h.name, h.nameLength, h.className, h.classLength, library, isPrivate, sandboxed,
                                 hide, 0, &index);
    if (!code && replace && ZIAFnEntry(ctx, index)->position > 0) code = ZIARemoveUserFnDefinition(ctx, index);
    // The text handed over begins at the function's keyword, where the scanner left pos, and runs
    // to the end of the whole text, not of this function.
    if (!code) code = ZIAAddUserFunctionById(ctx, index, text + pos, length - pos, true, line);
    if (code) return code;
  }
  // An empty text or a single statement wants nothing compiled.
  if (pos <= 0) return ZIA_OK;
  // This comes last, when all functions of the text have their definitions.
  return ZIA_ResolveUndefinedFunctions(ctx, false);
}
