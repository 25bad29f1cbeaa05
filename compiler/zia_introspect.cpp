/*
 * Answers questions about the running interpreter: its functions, libraries, variables, operators,
 * errors, sizes, memory, keywords and integer limits. XF_Info reduces its input to one option
 * character, prepares a Lister and lets RunOption pick the listing routine. That routine walks a
 * table of the context and hands entries to the Lister, which either writes them as lines to an fd
 * or appends them to a list kept on top of the stack. The smaller XF_ routines push one result
 * directly. Results are built above the positional inputs, which ReplaceArgs then takes away from
 * underneath, so depths of inputs must be read before anything is pushed.
 */
#include "compiler/zia_introspect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/zia_library.h"
#include "compiler/zia_scan.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "engine/zia_operators.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_stored.h"
#include "engine/zia_vars.h"
#include "engine/zia_xf_table.h"
#include "engine/ziu.h"

namespace {

// The selector character a row carries as its parameter.
char Selector(void* param) { return char(reinterpret_cast<uintptr_t>(param)); }

// Size of the line buffers, also passed as the capacity to the append calls that fill them, so
// buffer and limit must change together.
constexpr int64_t kLineBytes = 256;
constexpr int64_t kNameBytes = 2 * ZIA_NAME_MAX + 4;  // class "::" name and a NUL

// Outside any frame the answer is 0, the index that AppendLibraryName shows as "(base)".
int64_t CurrentLibrary(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
}

// The string at depth into buf; false when it is no text or does not fit.
bool ReadText(ZIAContext* ctx, int64_t depth, char* buf, int64_t capacity, int64_t* length) {
  // The type test comes first, so ZIA_GetString is asked only about a character array. Callers get
  // one false for both failures and choose their own error or default.
  return ZIA_IsCharArray(ctx, depth) && ZIA_GetString(ctx, depth, buf, capacity, length) == ZIA_OK;
}

// Expects the finished result at depth 0 and the nIn inputs directly below it. Removal therefore
// starts at depth 1 and leaves the result on top. Call it only after the result was pushed
// successfully, or it removes the wrong objects.
int ReplaceArgs(ZIAContext* ctx, int64_t nIn) { return ZIA_RemoveObjects(ctx, 1, nIn); }

// A negative length means the text ends with a NUL and is measured here. A length of 0 is taken as
// it is, so text is not scanned and may be an unfilled buffer.
int PushText(ZIAContext* ctx, const char* text, int64_t length) {
  return ZIA_PushString(ctx, length < 0 ? int64_t(std::strlen(text)) : length, text);
}

// --- Listing: lines written to an fd, or items gathered in a list ----------------------------------------

// One field of a structure item.
struct Field {
  // The name and text pointers are borrowed. The buffers they point to must live until PushStruct
  // has returned, which holds for the callers here because they build the fields next to their
  // local buffers.
  const char* name;
  enum Kind { kText, kReal, kBool, kEmpty, kTop } kind;  // kTop: the value already pushed, on top
  const char* text;
  int64_t length;
  // Holds a kBool value too, as 1.0 or 0.0, which PushField turns back with a comparison against
  // 0.
  double real;
};
Field Text(const char* name, const char* text, int64_t length = -1) { return {name, Field::kText, text, length, 0}; }
Field Real(const char* name, double v) { return {name, Field::kReal, nullptr, 0, v}; }
Field Bool(const char* name, bool v) { return {name, Field::kBool, nullptr, 0, v ? 1.0 : 0.0}; }
Field Empty(const char* name) { return {name, Field::kEmpty, nullptr, 0, 0}; }

// Leaves one new object on top for the kinds that carry a value. For kTop nothing is pushed,
// because the value is already on the stack.
int PushField(ZIAContext* ctx, const Field& f) {
  switch (f.kind) {
    case Field::kText: return PushText(ctx, f.text, f.length);
    case Field::kReal: return ZIA_PushReal(ctx, f.real);
    case Field::kBool: return ZIA_PushBoolean(ctx, f.real != 0);
    case Field::kEmpty: return ZIA_PushEmptyArray(ctx);
    case Field::kTop: return ZIA_OK;
  }
  // Reached only when kind holds a value outside the enumeration, since each listed case returns.
  return ZIA_ERR_ILLEGAL;
}

// A structure of the fields; a field of kind kTop takes the value on top (at most one, the first field).
int PushStruct(ZIAContext* ctx, const Field* fields, int n) {
  const bool hasTop = n > 0 && fields[0].kind == Field::kTop;
  int code = ZIA_PushEmptyStruct(ctx);
  if (code) return code;
  if (hasTop) ZIA_SwapObjects(ctx, 2);
  for (int i = 0; i < n && code == ZIA_OK; ++i) {
    int64_t key = 0;
    code = ZIA_AddKey(ctx, fields[i].name, -1, ZIA_NAME_MAX, &key);
    if (code == ZIA_OK && i == 0 && hasTop) {
      ZIA_SwapObjects(ctx, 2);  // the structure below, the value on top
      code = ZIA_AddField(ctx, key);
      continue;
    }
    // The steps are chained so that the removal runs only when ZIA_AddField failed. A failed
    // PushField has left no value behind, and removing one then would take the structure itself.
    if (code == ZIA_OK && (code = PushField(ctx, fields[i])) == ZIA_OK && (code = ZIA_AddField(ctx, key)))
      ZIA_RemoveObjects(ctx, 0, 1);  // the value the structure did not take
  }
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

// Output side shared by the listing routines, so that they need not know where an entry goes.
// While collect is set, the list must be on top of the stack whenever Append has its new value
// pushed. XF_Info sets this up before RunOption, and ListSizes and ListBuild drop the list because
// they return a single structure.
struct Lister {
  ZIAContext* ctx;
  int64_t fd;
  bool collect;  // one output: items go into the list on top
  // Entries produced so far. The listing routines test it to print a "No ..." line, and XF_Info
  // tests it before turning the list into a structure array.
  int64_t count = 0;

  int Line(const char* text, int64_t length = -1) {
    ++count;
    if (length < 0) length = int64_t(std::strlen(text));
    if (collect) return Append(PushText(ctx, text, length));
    int code = ZIA_Write(ctx, fd, text, length);
    return code ? code : ZIA_WriteEol(ctx, fd);
  }
  // A line when printing, a structure when collecting.
  int Item(const char* text, int64_t length, const Field* fields, int n) {
    // Line counts the entry itself, so this path returns before the increment below. Counting here
    // as well would count printed items twice.
    if (!collect) return Line(text, length);
    ++count;
    return Append(PushStruct(ctx, fields, n));
  }
  // Takes the return code of the push, so a push and its append fit in one expression. A failed
  // push is passed straight on, as there is nothing to remove. A failed append drops the value
  // again, which leaves the list on top for the caller to clean up.
  int Append(int pushed) {
    if (pushed) return pushed;
    const int code = ZIA_AppendListItem(ctx);
    if (code) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
};

// --- Names --------------------------------------------------------------------------------------------------

void AppendKeyName(ZIAContext* ctx, int64_t key, char* buf, int64_t* pos, int64_t capacity) {
  // A key of 0, or one whose name cannot be found, appends nothing and leaves *pos as it was.
  // Callers then see a length of 0, which they use as an empty name.
  const char* chars = nullptr;
  int64_t length = 0;
  if (key != 0 && ZIA_GetKeyName(ctx, key, &chars, &length) == ZIA_OK) ZIUAppendText(buf, pos, chars, length, capacity);
}

// The index must be 0 or a valid entry of the function table, because the entry is read without a
// check. The callers either walk the table or test ZIAFnIndexValid first.
void AppendLibraryName(ZIAContext* ctx, int64_t library, char* buf, int64_t* pos, int64_t capacity) {
  if (library == 0) ZIUAppendString(buf, pos, "(base)", capacity);
  else AppendKeyName(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, library)), buf, pos, capacity);
}

// --- info options ---------------------------------------------------------------------------------------------

// Function lines: 'f' plain functions, 'm' methods, 'I' everything with code.
int ListFunctions(Lister& out, char option) {
  // Goes through the function table once and filters by option. Entries without code are kept for
  // 'f' and 'm', where the loaded field tells them apart, and are skipped for 'I'.
  ZIAContext* ctx = out.ctx;
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    // Works on a copy, so e does not depend on the table staying in place while results are
    // pushed.
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    if (!ZIAFnIsUserFunction(e)) continue;
    const bool isMethod = ZIAFnClassKey(e) != 0, hasCode = ZIAFnHasCodeOffset(e);
    if ((option == 'f' && isMethod) || (option == 'm' && !isMethod) || (option == 'I' && !hasCode)) continue;
    const int64_t library = ZIAFnLibrary(e);
    // The position is used as an offset into the code area only when the entry has code, so the
    // header must not be read otherwise.
    const int64_t line = hasCode ? ZIAReadCodeHeader(ZIACodeArea(ctx) + e.position).firstLine : 0;
    char text[kLineBytes], lib[kNameBytes] = {}, cls[kNameBytes] = {}, name[kNameBytes] = {};
    int64_t pos = 0, libLength = 0, clsLength = 0, nameLength = 0;
    if (library != 0) AppendKeyName(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, library)), lib, &libLength, kNameBytes);
    AppendKeyName(ctx, ZIAFnClassKey(e), cls, &clsLength, kNameBytes);
    AppendKeyName(ctx, ZIAFnNameKey(e), name, &nameLength, kNameBytes);
    if (!hasCode) ZIUAppendChar(text, &pos, '(', 1, kLineBytes);
    if (library != 0) {
      ZIUAppendText(text, &pos, lib, libLength, kLineBytes);
      if (hasCode) {
        ZIUAppendChar(text, &pos, ':', 1, kLineBytes);
        ZIUAppendDecimal64(text, &pos, line, false, 0, false, false, false, 1, kLineBytes);
      }
      ZIUAppendString(text, &pos, ZIAFnIsPrivate(e) ? "/." : "/", kLineBytes);
    }
    if (isMethod) {
      ZIUAppendText(text, &pos, cls, clsLength, kLineBytes);
      ZIUAppendString(text, &pos, "::", kLineBytes);
    }
    ZIUAppendText(text, &pos, name, nameLength, kLineBytes);
    if (!hasCode) ZIUAppendChar(text, &pos, ')', 1, kLineBytes);
    // An entry without code has no line number, so the field becomes an empty array instead of a
    // misleading 0.
    const Field lineField = hasCode ? Real("line", double(line)) : Empty("line");
    int code;
    // The field sets follow from the filter above. Option 'f' needs no class because methods were
    // skipped, and 'I' needs no loaded field because entries without code were skipped.
    if (option == 'f') {
      const Field f[] = {Text("library", lib, libLength), Text("name", name, nameLength), Bool("loaded", hasCode),
                         lineField};
      code = out.Item(text, pos, f, 4);
    } else if (option == 'm') {
      const Field f[] = {Text("library", lib, libLength), Text("class", cls, clsLength), Text("name", name, nameLength),
                         Bool("loaded", hasCode), lineField};
      code = out.Item(text, pos, f, 5);
    } else {
      const Field f[] = {Text("library", lib, libLength), Text("class", cls, clsLength), Text("name", name, nameLength),
                         lineField};
      code = out.Item(text, pos, f, 4);
    }
    if (code) return code;
  }
  // Printed only when nothing was listed. A collecting call returns the empty list instead, so a
  // program never finds this message among its results.
  if (out.count == 0 && !out.collect) return out.Line(option == 'f' ? "No user function" : "No library");
  return ZIA_OK;
}

// Library lines: name, then ": " and the used libraries.
int ListLibraries(Lister& out) {
  ZIAContext* ctx = out.ctx;
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    if (!ZIAFnIsLibrary(e)) continue;
    char text[kLineBytes], name[kNameBytes];
    int64_t pos = 0, nameLength = 0;
    AppendLibraryName(ctx, i, name, &nameLength, kNameBytes);
    ZIUAppendText(text, &pos, name, nameLength, kLineBytes);
    // While collecting, this inner list sits above the Lister's own list until PushStruct takes it
    // as a field. Each return in between has to remove it first.
    int code = out.collect ? ZIA_PushEmptyList(ctx) : ZIA_OK;
    if (code) return code;
    int64_t used = 0;
    if (e.position > 0) {
      int16_t* list = ZIAUseListAt(ctx, e.position);
      for (int64_t k = 0; k < ZIAUseListCapacity(list) && code == ZIA_OK; ++k) {
        const int64_t item = ZIAUseListItems(list)[k];
        // Free places and indices that no longer name a valid entry are passed over before the
        // separator is chosen, so they leave no stray comma.
        if (item == ZIA_USE_LIST_EMPTY || !ZIAFnIndexValid(ctx, item)) continue;
        // The counter picks ": " before the first name and ", " before later ones. A library using
        // math and io gives "shapes: math, io", and one that uses nothing gives just "shapes".
        ZIUAppendString(text, &pos, used++ ? ", " : ": ", kLineBytes);
        // Marks where this name begins in the line, so the same characters can be pushed as the
        // list item without looking the name up twice.
        const int64_t start = pos;
        AppendLibraryName(ctx, item, text, &pos, kLineBytes);
        if (out.collect && (code = PushText(ctx, text + start, pos - start)) == ZIA_OK &&
            (code = ZIA_AppendListItem(ctx)))
          ZIA_RemoveObjects(ctx, 0, 1);
      }
    }
    // A failure inside the loop has already dropped the item that was not appended. What remains
    // to remove is the inner list, which puts the outer list back on top for XF_Info.
    if (code) {
      if (out.collect) ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    if (out.collect) {
      // The list of used libraries is on top: it becomes the second field.
      const Field f[] = {{"sublibraries", Field::kTop, nullptr, 0, 0}, Text("library", name, nameLength)};
      const int pushed = PushStruct(ctx, f, 2);
      if (pushed) {
        ZIA_RemoveObjects(ctx, 0, 1);
        return pushed;
      }
      // Append does not count, unlike Line and Item, so the entry is counted by hand. Append gets
      // ZIA_OK because the structure has already been pushed.
      ++out.count;
      if ((code = out.Append(ZIA_OK))) return code;
    } else if ((code = out.Line(text, pos))) {
      return code;
    }
  }
  if (out.count == 0 && !out.collect) return out.Line("No library");
  return ZIA_OK;
}

// Names of the shared-variable entries: 'g' global ones (declared by no function), 'p' persistent ones.
int ListSharedVariables(Lister& out, char option) {
  ZIAContext* ctx = out.ctx;
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    // Both sides are truth values, so != skips an entry whose kind differs from the one asked for.
    // With 'g' an entry with qualifier -1 passes, and with 'p' any other qualifier passes.
    if (!ZIAFnIsSharedVar(e) || (e.qualifier == -1) != (option == 'g')) continue;
    char name[kNameBytes];
    int64_t length = 0;
    // For a shared-variable entry the attributes word holds the key of the variable's name.
    AppendKeyName(ctx, e.attributes, name, &length, kNameBytes);
    if (int code = out.Line(name, length)) return code;
  }
  return ZIA_OK;
}

// Used libraries of the running frame's library.
int ListUsedLibraries(Lister& out) {
  // An invalid index, an entry that is no library and a library without a use list all end in
  // success with nothing listed. The list is read only after these tests, because position locates
  // a use list only when it is above 0.
  ZIAContext* ctx = out.ctx;
  const int64_t library = CurrentLibrary(ctx);
  if (!ZIAFnIndexValid(ctx, library)) return ZIA_OK;
  const ZIAFunctionEntry e = *ZIAFnEntry(ctx, library);
  if (!ZIAFnIsLibrary(e) || e.position <= 0) return ZIA_OK;
  int16_t* list = ZIAUseListAt(ctx, e.position);
  for (int64_t k = 0; k < ZIAUseListCapacity(list); ++k) {
    const int64_t item = ZIAUseListItems(list)[k];
    if (item == ZIA_USE_LIST_EMPTY || !ZIAFnIndexValid(ctx, item)) continue;
    char name[kNameBytes];
    int64_t length = 0;
    AppendLibraryName(ctx, item, name, &length, kNameBytes);
    if (int code = out.Line(name, length)) return code;
  }
  return ZIA_OK;
}

int ListOperators(Lister& out) {
  // Indexed by the position number that ZIAGetOpName returns: 1 is prefix, 2 infix, 3 postfix and
  // 4 special. Any value outside 1 to 4 is mapped to index 0, so the lookup stays within the
  // table.
  static const char* const kKinds[] = {"special", "prefix", "infix", "postfix", "special"};
  const char* fn = nullptr;
  int position = 0, precedence = 0;
  for (int64_t i = 0; const char* symbol = ZIAGetOpName(out.ctx, i, &fn, &position, &precedence); ++i) {
    char text[kLineBytes];
    int64_t pos = 0;
    ZIUAppendString(text, &pos, symbol, kLineBytes);
    // An operator may come without a function name, as a null pointer or as empty text. The line
    // then shows the symbol alone, and the structure field below gets empty text.
    if (fn && fn[0]) {
      ZIUAppendString(text, &pos, " (", kLineBytes);
      ZIUAppendString(text, &pos, fn, kLineBytes);
      ZIUAppendChar(text, &pos, ')', 1, kLineBytes);
    }
    const Field f[] = {Text("name", symbol), Text("function", fn ? fn : ""),
                       Text("kind", kKinds[position >= 1 && position <= 4 ? position : 0]),
                       Real("priority", double(precedence))};
    if (int code = out.Item(text, pos, f, 4)) return code;
  }
  return ZIA_OK;
}

// Built-ins, then extension rows named like functions, with their module and whether sandboxed code may
// call them.
int ListNativeFunctions(Lister& out) {
  ZIAContext* ctx = out.ctx;
  auto one = [&](const char* module, const char* name, int64_t nameLength, bool trusted) {
    char text[kLineBytes];
    int64_t pos = 0;
    ZIUAppendString(text, &pos, module, kLineBytes);
    ZIUAppendChar(text, &pos, '/', 1, kLineBytes);
    ZIUAppendText(text, &pos, name, nameLength, kLineBytes);
    if (!trusted) ZIUAppendString(text, &pos, " u", kLineBytes);
    const Field f[] = {Text("name", name, nameLength), Text("module", module), Bool("trusted", trusted)};
    return out.Item(text, pos, f, 3);
  };
  // The table ends at the ZIA_BUILTIN_END opcode. Names are measured with strnlen because a name
  // that fills its field may have no NUL.
  for (int64_t b = 0; ziabf[b].opcode != ZIA_BUILTIN_END; ++b)
    if (int code = one("ZIA", ziabf[b].name, int64_t(strnlen(ziabf[b].name, ZIA_BUILTIN_NAME_BYTES)), true))
      return code;
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    const char* module = "ZIA";
    bool trusted = false;
    for (int64_t r = 0; r < modules[m].rowCount; ++r) {
      // Rows are read in order, since a row starting with '@' or '!' names the module for the rows
      // after it. After "!math" the row "fft" prints as "math/fft", and after "@net" the row "get"
      // prints as "net/get u". Rows starting with another sign are skipped. Each table begins
      // again with module "ZIA" and the flag off.
      const char c = rows[r].name[0];
      if (c == '@' || c == '!') {
        module = rows[r].name + 1;
        trusted = c == '!';
      } else if (ZIAIsLetter(static_cast<unsigned char>(c)) || c == '_') {
        if (int code = one(module, rows[r].name, int64_t(strnlen(rows[r].name, sizeof rows[r].name)), trusted))
          return code;
      }
    }
  }
  return ZIA_OK;
}

// Every row name of every table, a "-" line between tables.
int ListRows(Lister& out) {
  ZIAContext* ctx = out.ctx;
  ZIAExtModule* modules = ZIAModules(ctx);
  for (int64_t m = 0; m < ctx->moduleCount; ++m) {
    if (m > 0)
      if (int code = out.Line("-")) return code;
    // Marker rows are kept here, with their leading sign, unlike in ListNativeFunctions.
    const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
    for (int64_t r = 0; r < modules[m].rowCount; ++r)
      if (int code = out.Line(rows[r].name, int64_t(strnlen(rows[r].name, sizeof rows[r].name)))) return code;
  }
  return ZIA_OK;
}

// Error identifiers and messages of every error table, without the messages that take arguments.
int ListErrors(Lister& out) {
  // m and r carry the search position from one call to the next, so they must live outside the
  // loop. Each hit is one more table, and the inner loop ends at the entry whose message is null.
  int64_t m = 0, r = -1;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(out.ctx, "+errmsgtable", &m, &r)) {
    for (const ZIAErrorEntry* e = ZIAErrorTableOf(*row); e && e->message; ++e) {
      if (std::strchr(e->message, '%') || !e->identifier) continue;
      char text[kLineBytes];
      int64_t pos = 0;
      ZIUAppendString(text, &pos, e->identifier, kLineBytes);
      ZIUAppendChar(text, &pos, ' ', 1, kLineBytes);
      ZIUAppendString(text, &pos, e->message, kLineBytes);
      const Field f[] = {Text("id", e->identifier), Text("msg", e->message)};
      if (int code = out.Item(text, pos, f, 2)) return code;
    }
  }
  return ZIA_OK;
}

// What a variable slot holds, as the variable listing describes it.
void DescribeSlot(ZIAContext* ctx, int64_t slot, char* buf, int64_t* pos) {
  // The tests run from special to general, and the order matters: a later branch may rely on an
  // earlier one having taken its blocks. The lambdas append to the caller's buffer at *pos, with
  // kLineBytes as the limit, so buf must have that size.
  auto number = [&](int64_t n) { ZIUAppendDecimal64(buf, pos, n, false, 0, false, false, false, 1, kLineBytes); };
  auto sized = [&](const char* what, int64_t payloadWords) {
    ZIUAppendString(buf, pos, what, kLineBytes);
    ZIUAppendString(buf, pos, " size=", kLineBytes);
    number(payloadWords);
  };
  // A slot of 0 or less has no block, so this must be settled before an address is formed from it.
  if (slot <= 0) return ZIUAppendString(buf, pos, "not defined", kLineBytes);
  const int64_t* block = ZIAVarMem(ctx) + slot;
  const int64_t* payload = ZIAElemPayload(block);
  const int64_t words = ZIAObjPayloadWords(block);
  // Also the answer for persistent variables, whose slots hold the same kind of link block. The
  // link is not followed, so the size of the shared value is not shown.
  if (ZIAObjIsVarRef(block)) return ZIUAppendString(buf, pos, "global", kLineBytes);
  // A plain matrix shows its dimensions, for example "3x4 complex" for three rows and four columns
  // of complex numbers.
  if (ZIAObjIsPlainMatrix(block)) {
    number(ZIAMatrixRows(block));
    ZIUAppendChar(buf, pos, 'x', 1, kLineBytes);
    number(ZIAMatrixCols(block));
    if (ZIAObjIsComplex(block)) ZIUAppendString(buf, pos, " complex", kLineBytes);
    return;
  }
  if (ZIAObjIsTypedArray(block)) {
    const int64_t tag = ZIAObjKindWord(block);
    ZIUAppendString(buf, pos, tag == ZIA_TAG_CHAR_ARRAY      ? "char array ndim="
                              : tag == ZIA_TAG_LOGICAL_ARRAY ? "logical array ndim="
                                                             : "array ndim=", kLineBytes);
    number(ZIAArrNDims(payload));
    if (tag == ZIA_TAG_TYPED_ARRAY && ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_DOUBLE)
      ZIUAppendString(buf, pos, " complex", kLineBytes);
    return;
  }
  if (ZIAObjIsBinaryTag(block, ZIA_TAG_INLINE)) return sized("inline function", words);
  if (ZIAObjIsCollection(block) && !ZIAObjIsVoid(block)) {
    const int64_t kind = ZIAObjKindWord(block);
    if (kind == ZIA_COLL_STRUCT) return sized("struct", words);
    if (kind == ZIA_COLL_LIST || kind == ZIA_COLL_SEQUENCE) {
      int64_t n = 0;
      // The elements are counted by stepping from one to the next until the payload ends. With
      // three elements in 12 words, the result is "list length=3 size=12".
      for (const int64_t* e = payload; e < payload + words; e = ZIAElemNext(e)) ++n;
      ZIUAppendString(buf, pos, kind == ZIA_COLL_LIST ? "list length=" : "sequence length=", kLineBytes);
      number(n);
      return sized("", words);
    }
    if (kind == ZIA_COLL_CELL_ARRAY) return sized("cell array", words);
    if (kind == ZIA_COLL_STRUCT_ARRAY) return sized("struct array", words);
    ZIUAppendString(buf, pos, "object class=", kLineBytes);
    // A negative kind word is the key of a class name. For any other kind that gets this far the
    // name stays blank and only the size follows.
    if (kind < 0) AppendKeyName(ctx, kind, buf, pos, kLineBytes);
    return sized("", words);
  }
  // Takes whatever no test above claimed, including a void value, which the collection branch
  // excludes.
  sized("binary data", words);
}

int ListVariables(Lister& out) {
  ZIAContext* ctx = out.ctx;
  ZIACloseStoreGap();  // every variable's value is read
  // The variables in scope; a function's frame without variables has none to list.
  const int64_t position = ZIAScopeFramePosition(ctx);
  if (position >= 0) {
    // The frame is looked up again for each use, so no pointer into it is held across Item, which
    // may push objects.
    for (int64_t i = 0; i < ZIAFrameAt(ctx, position)[ZIA_FR_NVARS]; ++i) {
      const char* name = ZIAGetName(ctx, i);
      if (!name) break;
      const int64_t nameLength = int64_t(strnlen(name, ZIA_VAR_NAME_BYTES));
      const int64_t slot = ZIAFrameSlots(ZIAFrameAt(ctx, position))[i];
      char text[kLineBytes];
      int64_t pos = 0;
      ZIUAppendText(text, &pos, name, nameLength, kLineBytes);
      ZIUAppendString(text, &pos, " (", kLineBytes);
      DescribeSlot(ctx, slot, text, &pos);
      ZIUAppendChar(text, &pos, ')', 1, kLineBytes);
      // The collected form has no description, only whether the slot holds something. The text
      // from DescribeSlot appears in printed lines alone.
      const Field f[] = {Text("name", name, nameLength), Bool("defined", slot > 0)};
      if (int code = out.Item(text, pos, f, 2)) return code;
    }
  }
  if (out.count == 0 && !out.collect) return out.Line("No variable");
  return ZIA_OK;
}

int ListSizes(Lister& out) {
  // XF_Info has already pushed an empty list, which is dropped so that the structure takes its
  // place. XF_Info leaves 's' and 'd' out of its cleanup for this reason, so a failure here must
  // not leave anything on the stack.
  if (out.collect) {
    // One structure, not a list.
    ZIA_RemoveObjects(out.ctx, 0, 1);
    const Field f[] = {Real("int", 8), Real("double", 8), Real("single", 4), Real("ptr", 8), Bool("be", false),
                       Bool("columnwise", false)};
    return PushStruct(out.ctx, f, 6);
  }
  static const char* const kLines[] = {"int: 8 bytes", "double: 8 bytes", "single: 4 bytes", "ptr: 8 bytes",
                                       "little-endian", "array layout: row-wise"};
  for (const char* line : kLines)
    if (int code = out.Line(line)) return code;
  return ZIA_OK;
}

// Build facts: the date the compiler gives ("Mmm dd yyyy") and its version text.
int ListBuild(Lister& out, int64_t nOut) {
  static const char kDate[] = __DATE__;
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (out.collect) {
    ZIA_RemoveObjects(out.ctx, 0, 1);
    double* row = nullptr;
    int code = ZIA_PushMatrix(out.ctx, 1, 3, &row, nullptr);
    if (code) return code;
    // Looks for the month among three-letter groups. "Mar" matches at offset 6, so k is 2 and the
    // index becomes 3.
    int64_t monthIndex = 0;
    for (int64_t k = 0; k < 12; ++k)
      if (std::memcmp(kMonths + 3 * k, kDate, 3) == 0) monthIndex = k + 1;
    // The row is year, month, day. The year text starts at offset 7 and the day at offset 4. A
    // one-digit day is padded with a space, which atof skips, and the space after the day ends the
    // number.
    row[0] = std::atof(kDate + 7);
    row[1] = double(monthIndex);
    row[2] = std::atof(kDate + 4);
    const Field f[] = {{"date", Field::kTop, nullptr, 0, 0}, Text("compiler", __VERSION__), Text("cpu", "x86_64")};
    code = PushStruct(out.ctx, f, 3);
    if (code) ZIA_RemoveObjects(out.ctx, 0, 1);
    return code;
  }
  // Collecting was handled above, so nOut is 0 or negative here. The lines are printed only for a
  // negative nOut, and a call with 0 succeeds silently.
  if (nOut >= 0) return ZIA_OK;
  int code = out.Line(kDate);
  if (!code) code = out.Line(__VERSION__);
  if (!code) code = out.Line("CPU: x86_64");
  return code;
}

int Memory(ZIAContext* ctx, int64_t nIn, int64_t nOut, int64_t fd) {
  bool details = false;
  if (nIn > 1) return ZIA_ERR_BAD_ARG;
  if (nIn == 1) {
    // Sixteen bytes hold "details" with room to spare. Text too long for the buffer cannot be a
    // valid option, so ReadText failing and a wrong word give the same error.
    char option[16] = {};
    int64_t length = 0;
    if (!ReadText(ctx, 0, option, sizeof option, &length) || std::strcmp(option, "details") != 0)
      return ZIA_ERR_UNKNOWN_OPT;
    details = true;
  }
  const double data = double(ZIAWordsToBytes(ctx->dataUsed)), descr = double(ZIAWordsToBytes(ctx->descUsed));
  const double variables = double(ZIAWordsToBytes(ZIAVarDataUsed(ctx)));
  const double used = data + descr + variables;
  // Laid out in spans, the stacks share the room the budget leaves: the most they and the variables can hold
  // together is the budget less the context, registry and code.
  const int64_t held = ZIAWordsToBytes(ctx->descUsed + ctx->dataUsed + ctx->varSize);
  // The budget is reduced by what is held for other purposes, found as the total held less the
  // share in held. With a budget of 100, a total of 30 and a share of 20, the maximum is 100 - (30
  // - 20) = 90. Without spans the maximum is the sum of the capacities.
  const double max = ZIAInSpans(ctx) ? double(ZIASpanBudgetBytes(ctx) - (ZIASpanHeldBytes(ctx) - held))
                                     : double(ZIAWordsToBytes(ctx->descCapacity + ctx->dataCapacity + ctx->varSize));
  if (nOut > 0) {
    // The order matches the lines table below. Both forms show the first two entries, or all five
    // with "details", so a new entry has to be added to both at the same place.
    const Field f[] = {Real("used", used), Real("max", max), Real("data", data), Real("descr", descr),
                       Real("variables", variables)};
    const int code = PushStruct(ctx, f, details ? 5 : 2);
    return code ? code : ReplaceArgs(ctx, nIn);
  }
  const struct { const char* label; double bytes; } lines[] = {
      {"Used: ", used}, {"Max: ", max}, {"Data: ", data}, {"Descr: ", descr}, {"Variables: ", variables}};
  ZIA_IOControlBuffering(ctx, fd, 1);  // a hint: outputs without buffering ignore it
  int code = ZIA_OK;
  for (int k = 0; k < (details ? 5 : 2) && code == ZIA_OK; ++k) {
    char text[kLineBytes];
    int64_t pos = 0;
    ZIUAppendString(text, &pos, lines[k].label, kLineBytes);
    ZIAFormatSize(int64_t(lines[k].bytes), text, &pos, kLineBytes);
    code = ZIA_Write(ctx, fd, text, pos);
    if (!code) code = ZIA_WriteEol(ctx, fd);
  }
  // Switched back before the code is examined, so a failed write does not leave the fd in buffered
  // mode.
  ZIA_IOControlBuffering(ctx, fd, 0);
  if (code) return code;
  ZIA_RemoveObjects(ctx, 0, nIn);
  return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
}

// Options are told apart by one character, so the word "internal" gets this one in XF_Info.
// Another text beginning with 'i' keeps that letter and ends in ZIA_ERR_UNKNOWN_OPT.
constexpr char kOptionInternal = 'N';

int RunOption(Lister& out, char option, int64_t nOut) {
  switch (option) {
    case 'b': return ListNativeFunctions(out);
    case 'd': return ListBuild(out, nOut);
    case 'e': return ListErrors(out);
    case 'f': case 'I': case 'm': return ListFunctions(out, option);
    case 'g': case 'p': return ListSharedVariables(out, option);
    case kOptionInternal: return ListRows(out);
    case 'l': return ListLibraries(out);
    case 'o': return ListOperators(out);
    case 's': return ListSizes(out);
    case 'u': return ListUsedLibraries(out);
    case 'v': return ListVariables(out);
    case 't': return ZIA_ERR_NOT_SUPPORTED;  // the thread listing is not built yet
    // Succeeds without listing anything; a collecting call gets the empty list.
    case 'x': return ZIA_OK;
    default: return ZIA_ERR_UNKNOWN_OPT;
  }
}

// Names the options whose entries are structures made from fields. The others collect plain texts,
// which stay a list, or return a single structure. A listing routine that changes from Line to
// Item, or back, needs this string changed too.
bool ListBecomesStructArray(char option) { return std::strchr("Ibefmlotv", option) != nullptr; }

}  // namespace

int ZIADecodeIntType(const char* name, int64_t length, int64_t* outWidthBytes, bool* outUnsigned) {
  // A leading 'u' is noted and skipped, and the rest is compared with the signed names. "uint16"
  // leaves "int16", so the width is 2 and the type unsigned. The outputs are written only on a
  // match, so a caller's defaults survive an unknown name.
  const bool isUnsigned = length > 0 && name[0] == 'u';
  const int64_t skip = isUnsigned ? 1 : 0;
  static const struct { const char* text; int64_t width; } kTypes[] = {
      {"int8", 1}, {"int16", 2}, {"int32", 4}, {"int64", 8}};
  for (const auto& t : kTypes) {
    if (ZIUAreStringsEqual(name + skip, length - skip, t.text, int64_t(std::strlen(t.text)), false)) {
      *outWidthBytes = t.width;
      *outUnsigned = isUnsigned;
      return ZIA_OK;
    }
  }
  return ZIA_ERR_UNKNOWN_OPT;
}

void ZIAFormatSize(int64_t nBytes, char* buf, int64_t* pos, int64_t capacity) {
  // A larger unit is used once the value reaches 64 of it, and the shift rounds down. So 65535
  // stays "65535 bytes", 65536 becomes "64 KB" and 100000 becomes "97 KB".
  int64_t value = nBytes;
  const char* unit = " bytes";
  if (nBytes >= 0x1000000000) value = nBytes >> 30, unit = " GB";
  else if (nBytes >= 0x4000000) value = nBytes >> 20, unit = " MB";
  else if (nBytes >= 0x10000) value = nBytes >> 10, unit = " KB";
  ZIUAppendDecimal64(buf, pos, value, false, 0, false, false, false, 1, capacity);
  ZIUAppendString(buf, pos, unit, capacity);
}

// The row's parameter chooses the behaviour: 'M' reports memory, 'i' takes an option or gives the
// version, and 'm' takes no input and keeps the default listing 'I'. A positive nOut returns a
// value, 0 prints and pushes nothing, and a negative one prints and then pushes a void.
int XF_Info(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const char which = Selector(param);
  int64_t n = nIn, fd = ZIA_FD_STDOUT;
  const int64_t fdKey = ctx->predefinedKeys[ZIA_KEY_FD];
  // The one type check that answers 47 (which sends the call to the interpreter's fallback with all its
  // arguments) comes before the named argument is removed.
  if (which == 'i' && nIn - 2 * ZIA_CountNamedArguments(ctx, nIn) == 1 && ZIA_CheckArgTypes(ctx, nIn, "$S"))
    return ZIA_ERR_WRONG_ARG_TYPE;
  if (ZIA_FindNamedArgument(ctx, n, fdKey) >= 0)
    if (int code = ZIA_PopIntNamedArgument(ctx, &n, fdKey, false, &fd)) return code;
  // The fd argument has been popped by now and n lowered to match, so any named argument still
  // present is one this call does not know. From here on n, not nIn, is the number of inputs on
  // the stack.
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (which == 'M') return Memory(ctx, n, nOut, fd);

  if (which == 'i' && n == 0) {
    const char* version = ZIA_GetVersionString();
    if (nOut > 0) return PushText(ctx, version, -1);
    int code = ZIA_Write(ctx, fd, version, int64_t(std::strlen(version)));
    if (!code) code = ZIA_WriteEol(ctx, fd);
    return code ? code : nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
  }
  if ((which == 'i' && n != 1) || (which == 'm' && n != 0)) return ZIA_ERR_BAD_ARG;
  char option = 'I';
  if (which == 'i') {
    if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
    ZIAUnit* units = nullptr;
    int64_t nUnits = 0;
    if (int code = ZIA_GetWString(ctx, 0, &units, &nUnits)) return code;
    // 'I' is kept for the call without an option, so a caller cannot ask for it by name. Units
    // above 0x7f are refused before the unit is narrowed to a char, where they could turn into
    // another option.
    if (nUnits == 0 || units[0] == 'I' || units[0] > 0x7f) return ZIA_ERR_UNKNOWN_OPT;
    static const char kInternal[] = "internal";
    bool internal = nUnits == int64_t(sizeof kInternal - 1);
    for (int64_t k = 0; internal && k < nUnits; ++k) internal = units[k] == ZIAUnit(kInternal[k]);
    // Apart from the word "internal", only the first character counts, so "functions" and "f"
    // select the same listing.
    option = internal ? kOptionInternal : char(units[0]);
  }
  const bool collect = nOut > 0;
  Lister out{ctx, fd, collect};
  if (!collect) ZIA_IOControlBuffering(ctx, fd, 1);  // a hint: outputs without buffering ignore it
  int code = collect ? ZIA_PushEmptyList(ctx) : ZIA_OK;
  if (code) return code;
  code = RunOption(out, option, nOut);
  // Runs before the error test, so the fd leaves buffered mode on failure as well.
  if (!collect) ZIA_IOControlBuffering(ctx, fd, 0);
  if (code) {
    // Options 's' and 'd' have removed the list themselves. Removing one more object for them
    // would take an input of the caller.
    if (collect && option != 's' && option != 'd') ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // An empty result skips the conversion and is returned as an empty list. If the conversion
  // fails, the list is dropped and the inputs stay.
  if (collect && ListBecomesStructArray(option) && out.count > 0 && (code = ZIA_ListToStructArray(ctx))) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  if (collect) return ReplaceArgs(ctx, n);
  ZIA_RemoveObjects(ctx, 0, n);
  return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
}

// The answer is fixed by the parameter of the bound row: 't' gives true, any other character
// false. Nothing is tested at run time.
int XF_isunixorpc(ZIAContext* ctx, int64_t, int64_t, void* param) {
  return ZIA_PushBoolean(ctx, Selector(param) == 't');
}

int XF_IsGlobal(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  char name[ZIA_VAR_NAME_BYTES + 1] = {};
  int64_t length = 0;
  bool shared = false;
  const int64_t position = ZIAVariableFramePosition(ctx);
  // With no frame, or a name too long for the buffer, the search is skipped and the answer is
  // false rather than an error.
  if (position >= 0 && ZIA_GetString(ctx, 0, name, sizeof name, &length) == ZIA_OK) {
    int64_t* frame = ZIAFrameAt(ctx, position);
    for (int64_t i = 0; i < frame[ZIA_FR_NVARS] && !shared; ++i) {
      const char* varName = ZIAGetName(ctx, i);
      // A slot of 0 or less has no block, so it is tested before the flags are read. Lengths are
      // compared before the bytes, because a stored name that fills its field may have no NUL.
      const int64_t slot = ZIAFrameSlots(frame)[i];
      // A declared global or persistent variable's slot holds a link block (kind flag 8).
      shared = varName && slot > 0 && int64_t(strnlen(varName, ZIA_VAR_NAME_BYTES)) == length &&
               std::memcmp(varName, name, size_t(length)) == 0 &&
               (ZIAObjFlags(ZIAVarMem(ctx) + slot) & ZIA_KIND_VARREF) != 0;
    }
  }
  const int code = ZIA_PushBoolean(ctx, shared);
  return code ? code : ReplaceArgs(ctx, 1);
}

int XF_WhichLib(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  // pos doubles as the "found" mark: each step runs only while it is 0 and raises it by writing
  // its answer. The order of the steps is therefore the order of precedence, and a variable hides
  // a function of the same name.
  char name[101] = {}, text[kLineBytes];
  int64_t length = 0, pos = 0;
  if (ZIA_GetString(ctx, 0, name, sizeof name, &length)) return ZIA_ERR_BAD_ARG;
  // 1. A variable of the current frame.
  const int64_t varFrame = ZIAVariableFramePosition(ctx);
  if (varFrame >= 0 && length <= ZIA_VAR_NAME_BYTES) {
    int64_t* frame = ZIAFrameAt(ctx, varFrame);
    for (int64_t i = 0; i < frame[ZIA_FR_NVARS] && pos == 0; ++i) {
      const char* varName = ZIAGetName(ctx, i);
      if (varName && ZIAFrameSlots(frame)[i] > 0 &&
          int64_t(strnlen(varName, ZIA_VAR_NAME_BYTES)) == length && std::memcmp(varName, name, size_t(length)) == 0) {
        ZIUAppendString(text, &pos, "(var)/", kLineBytes);
        ZIUAppendText(text, &pos, name, length, kLineBytes);
      }
    }
  }
  // 2. A user function or method visible from here.
  if (pos == 0) {
    const int64_t fn = ZIAGetFunctionOrMethodIndex(ctx, name, length, CurrentLibrary(ctx), nullptr);
    // If the full name cannot be formed, pos is set back to 0 so that the native functions and
    // keywords are still tried.
    if (fn >= 0 && ZIAGetFullFunctionName(ctx, fn, text, 101, &pos)) pos = 0;
  }
  // 3. A native function; 4. a keyword.
  int64_t m = 0, r = -1;
  if (pos == 0 && (ZIANextRowNamed(ctx, name, &m, &r) || ZIAFindBuiltin(name, length) >= 0)) {
    ZIUAppendString(text, &pos, "(native)/", kLineBytes);
    ZIUAppendText(text, &pos, name, length, kLineBytes);
  }
  for (const char* kw = ZIANextKeyword(nullptr); kw && pos == 0; kw = ZIANextKeyword(kw)) {
    if (std::strcmp(kw, name) != 0) continue;
    ZIUAppendString(text, &pos, "(keyword)/", kLineBytes);
    ZIUAppendText(text, &pos, name, length, kLineBytes);
  }
  // When no step matched, pos is 0 and an empty text is pushed. The buffer is not read in that
  // case, although nothing was written to it.
  const int code = PushText(ctx, text, pos);
  return code ? code : ReplaceArgs(ctx, 1);
}

int XF_IsKeyword(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  // Without input the result is the list of keywords; with one input it is a yes or no for that
  // word.
  if (nIn == 0) {
    int code = ZIA_PushEmptyList(ctx);
    for (const char* kw = ZIANextKeyword(nullptr); kw && code == ZIA_OK; kw = ZIANextKeyword(kw)) {
      if ((code = PushText(ctx, kw, -1)) == ZIA_OK && (code = ZIA_AppendListItem(ctx))) ZIA_RemoveObjects(ctx, 0, 1);
    }
    if (code) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  char name[64] = {};
  int64_t length = 0;
  // Stays false for an input that is no text or does not fit the buffer, where XF_IsGlobal would
  // report a wrong type for the former.
  bool found = false;
  if (ReadText(ctx, 0, name, sizeof name, &length))
    for (const char* kw = ZIANextKeyword(nullptr); kw && !found; kw = ZIANextKeyword(kw))
      found = std::strcmp(kw, name) == 0;
  const int code = ZIA_PushBoolean(ctx, found);
  return code ? code : ReplaceArgs(ctx, 1);
}

int XF_HasFeature(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn != 1) return ZIA_ERR_BAD_ARG;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  char name[ZIA_NAME_MAX + 1] = {};
  int64_t length = 0;
  bool found = false;
  // The length test keeps an empty name from matching a row that consists of the sign alone.
  if (ZIA_GetString(ctx, 0, name, sizeof name, &length) == ZIA_OK && length > 0) {
    ZIAExtModule* modules = ZIAModules(ctx);
    for (int64_t m = 0; m < ctx->moduleCount && !found; ++m) {
      // A feature is declared by a row whose name starts with '='. The row "=fft" answers true for
      // "fft", and the case of the letters must agree.
      const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, modules[m]);
      for (int64_t r = 0; r < modules[m].rowCount && !found; ++r)
        found = rows[r].name[0] == '=' && std::strcmp(rows[r].name + 1, name) == 0;
    }
  }
  const int code = ZIA_PushBoolean(ctx, found);
  return code ? code : ReplaceArgs(ctx, 1);
}

int XF_IntMaxMin(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  if (nIn > 1) return ZIA_ERR_BAD_ARG;
  // Without a type name the limits are those of int32.
  int64_t width = 4;
  bool isUnsigned = false;
  if (nIn == 1) {
    if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
    char name[16];
    int64_t length = 0;
    if (ZIA_GetString(ctx, 0, name, sizeof name, &length)) return ZIA_ERR_UNKNOWN_OPT;
    if (length > 0)
      if (int code = ZIADecodeIntType(name, length, &width, &isUnsigned)) return code;
  }
  // Shifting a 64-bit value by 64 is undefined in C++, so the full mask for width 8 is written out
  // separately.
  const uint64_t all = width == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
  const uint64_t sign = uint64_t(1) << (8 * width - 1);
  const bool max = Selector(param) == 'a';
  // For int8 all is 0xFF and sign is 0x80, so the maximum is 0xFF ^ 0x80 = 0x7F, or 127, and the
  // minimum is 0x80, or -128. The unsigned type gives 255 and 0.
  const uint64_t bits = isUnsigned ? (max ? all : 0) : (max ? all ^ sign : sign);
  const int64_t dims[2] = {1, 1};
  void* data = nullptr;
  if (int code = ZIA_PushIntArray(ctx, 2, dims, width, isUnsigned, &data)) return code;
  std::memcpy(data, &bits, size_t(width));  // little-endian: the low bytes
  return ReplaceArgs(ctx, nIn);
}

int XF_Map2Int(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  // Two inputs would give a lower bound without an upper one, so this count has an error of its
  // own.
  if (nIn == 2) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn < 1 || nIn > 4) return ZIA_ERR_BAD_ARG;
  // Indexed by the number of inputs. The null places 0 and 2 cannot be reached, because both
  // counts were refused above.
  static const char* const kTypes[] = {nullptr, "a", nullptr, "arr", "arrS"};
  if (int code = ZIA_CheckArgTypes(ctx, nIn, kTypes[nIn])) return code;
  double low = 0, high = 1;
  int64_t width = 1;
  bool isUnsigned = true;
  if (nIn >= 3) {
    // Depth 0 is the last input, so depths are counted back from nIn. With four inputs the array
    // is at 3, low at 2, high at 1 and the type name at 0; with three, each is one less. The
    // defaults map [0, 1) to uint8.
    ZIA_GetReal(ctx, nIn - 2, &low);
    ZIA_GetReal(ctx, nIn - 3, &high);
  }
  if (nIn == 4) {
    char name[16];
    int64_t length = 0;
    if (ZIA_GetString(ctx, 0, name, sizeof name, &length)) return ZIA_ERR_UNKNOWN_OPT;
    if (int code = ZIADecodeIntType(name, length, &width, &isUnsigned)) return code;
  }
  // An empty range would divide by zero.
  if (high == low) return ZIA_ERR_BAD_ARG;
  int64_t nDims = 0, count = 0, dims[ZIA_MAX_SIZE_DIMS];
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, nIn - 1, &nDims, dims, &count, &re, &im)) return code;
  void* data = nullptr;
  if (int code = ZIA_PushIntArray(ctx, nDims, dims, width, isUnsigned, &data)) return code;
  // [low, high) spreads over 0 .. 2^bits - 1, saturating; signed types shift that by -2^(bits-1), which is
  // flipping the sign bit. NaN gives the smallest value.
  const double scale = std::ldexp(1.0, int(8 * width));
  const uint64_t all = width == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
  const uint64_t sign = isUnsigned ? 0 : uint64_t(1) << (8 * width - 1);
  // For 64 bits the value 2^64 - 1 has no exact double, so the limit is 2^64 itself, and any
  // double below it fits in a uint64_t. Narrower widths use the exact maximum, such as 255.
  const double top = width == 8 ? scale : scale - 1;
  unsigned char* out = static_cast<unsigned char*>(data);
  for (int64_t k = 0; k < count; ++k) {
    // With the default range and uint8, 0.5 gives floor(0.5 * 256) = 128, and 1.0 gives 256, which
    // is cut to 255 below. If high is less than low, the mapping runs backwards.
    const double e = std::floor((re[k] - low) * scale / (high - low));
    // NaN, values up to 0 and values at the top are sorted out before the cast, because converting
    // a double outside the range of uint64_t is undefined. For int8 the sign flip turns 128 into 0
    // and 0 into 0x80, or -128.
    const uint64_t bits = (std::isnan(e) || e <= 0 ? 0 : e >= top ? all : uint64_t(e)) ^ sign;
    // Copies the low width bytes of the 64-bit value, which come first in little-endian order.
    std::memcpy(out + k * width, &bits, size_t(width));
  }
  return ReplaceArgs(ctx, nIn);
}

// Ties the routines above to their row identifiers. A routine also gets its row's parameter, which
// Selector reads as a character, so XF_Info and XF_IntMaxMin can serve more than one function
// name. A new XF_ routine needs an entry in this table to be bound here.
void ZIAInstallIntrospection() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_INFO, &XF_Info},
      {ZIA_UR_IS_UNIX_OR_PC, &XF_isunixorpc},
      {ZIA_UR_IS_GLOBAL, &XF_IsGlobal},
      {ZIA_UR_WHICH, &XF_WhichLib},
      {ZIA_UR_HAS_FEATURE, &XF_HasFeature},
      {ZIA_UR_IS_KEYWORD, &XF_IsKeyword},
      {ZIA_UR_INT_MAX_MIN, &XF_IntMaxMin},
      {ZIA_UR_MAP2INT, &XF_Map2Int},
  };
  ZIA_BindUpperRows(kRows);
}
