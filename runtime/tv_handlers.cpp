// Handler declarations, the document-variable resolver, the make-dependence check and document libraries.
#include "runtime/tv_handlers.h"

#include <cstdio>
#include <cstring>

#include "compiler/zia_entry.h"
#include "compiler/zia_library.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

// Turns a declaration such as "[a, b] = f(x)" into a handler item in the record region and
// resolves document variables for the engine. DecodeFunctionDecl writes the item's header and
// outputs, points the instance's dependenceList at it and compiles the expression; meanwhile
// XF_TVVarGenericFunctionCB appends the variables it claims as inputs. The two share c->fnUserData
// and dependenceList, so both must be set before compiling. TVCheckMakeDependences reads the
// stored ids to find cycles, and AddLibForTVFile registers a document's library.
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }
TVNameMgr* Names(TV_struct* c) { return reinterpret_cast<TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES)); }

bool IsNameByte(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Invalid is an assignment whose left side holds more than names, such as "a(1) = 2"; None is an
// expression without an assignment.
enum class Outputs { None, List, Single, Invalid };

// Whether the declaration text[start, end) begins with outputs: a bracketed list or one name before "=".
Outputs FindOutputs(const char* text, int64_t start, int64_t end) {
  // Reads a byte at once, so start must lie inside the text; DecodeFunctionDecl returns earlier
  // when nothing follows the blanks.
  if (text[start] == '[' || text[start] == '(') {
    int64_t depth = 0, p = start;
    bool valid = true;
    for (; p < end; ++p) {
      const char ch = text[p];
      if (ch == '\'') return Outputs::None;
      if (ch == '(' || ch == '[' || ch == '{') ++depth;
      else if (ch == ')' || ch == ']' || ch == '}') --depth;
      // At depth 0, p is the closing bracket. Bracket kinds are counted together here; the reader
      // in DecodeFunctionDecl compares the closing one.
      if (depth == 0) break;
      // A stray character is just noted, since the brackets may belong to an expression: "[a+b]"
      // alone gives None, "[a+b] = c" gives Invalid.
      if (p > start && !(IsBlank(ch) || IsNameByte(ch) || ch == ')' || ch == ',' || ch == ']')) valid = false;
    }
    // A list the text does not close is read as one, so that the reader reports where it ends.
    if (p >= end) return Outputs::List;
    for (++p; p < end && IsBlank(text[p]); ++p) {}
    if (p < end && text[p] == '=' && !(p + 1 < end && text[p + 1] == '='))
      return valid ? Outputs::List : Outputs::Invalid;
    return Outputs::None;
  }
  int64_t depth = 0;
  bool valid = true;
  for (int64_t p = start; p < end; ++p) {
    const char ch = text[p];
    if (ch == '\'') return Outputs::None;
    // Keeps an "=" inside brackets, as in "f(x=1)", from counting as the assignment.
    if (ch == '(' || ch == '[') ++depth;
    else if (ch == ')' || ch == ']') --depth;
    else if (ch == '=' && depth == 0) {
      if (p + 1 < end && text[p + 1] == '=') {
        ++p;
        continue;
      }
      // "<=", ">=", "~=" and "!=" compare.
      if (p > start && (text[p - 1] == '<' || text[p - 1] == '>' || text[p - 1] == '~' || text[p - 1] == '!'))
        continue;
      return valid ? Outputs::Single : Outputs::Invalid;
    }
    if (!(IsBlank(ch) || IsNameByte(ch))) valid = false;
  }
  return Outputs::None;
}

// Appends the id of output `name` to the handler at `h`.
int AddOutput(TV_struct* c, int64_t instance, int64_t h, bool implicit, int64_t kind, const char* name,
              int64_t length) {
  TVNameMgr* names = Names(c);
  TVVariableMgr* vars = Vars(c);
  int64_t id = -1;
  // The name table and the instance's variables are separate: a name can be known without being a
  // variable of this instance. Each is tested in turn, and implicit allows the missing entry to be
  // added.
  if (NMgr_GetNameID(names, name, length, &id) != 0) {
    if (!implicit) return TV_ERR_VAR_NOT_FOUND;
    if (int code = NMgr_AddName(names, name, length, &id)) return code;
    if (int code = TVV_AddVariable(vars, instance, id, false)) return code;
  } else if (TVIsSpecialOutput(kind, id)) {
    // Stored by the handler call, not as a variable.
  } else if (id >= 0 && id < TV_FIRST_DOCUMENT_VAR_ID) {
    // Standard names and the hidden figure-property variables are the runtime's own.
    return TV_ERR_UNEXPECTED_STD_VAR;
  } else if (!TVV_IsVariable(vars, instance, id)) {
    if (!implicit) return TV_ERR_VAR_NOT_FOUND;
    if (int code = TVV_AddVariable(vars, instance, id, false)) return code;
  }
  // Outputs must follow the three header words without a gap, because readers locate them by count
  // alone. The count rises once the word is stored.
  if (int code = TVLibAppendWord(c, id)) return code;
  TVLibWords(c)[h + 2] += 1;
  return 0;
}

// Tells the compile listener the names of `n` ids and then their count.
int ListenIds(ZIAContext* e, const int64_t* ids, int64_t n, int64_t countEvent, TVNameMgr* names) {
  // An id without a name is told as "?". A nonzero code from the hook ends the sequence before the
  // count is sent.
  for (int64_t i = 0; i < n; ++i) {
    const char* name = "?";
    NMgr_GetNameFromID(names, ids[i], &name);
    if (int code = ZIA_CallCompileHook(e, TV_EVENT_VARIABLE_NAME, ids[i], 0, name, int64_t(std::strlen(name))))
      return code;
  }
  return ZIA_CallCompileHook(e, countEvent, n, 0, nullptr, 0);
}

}  // namespace

bool TVIsSpecialOutput(int64_t kind, int64_t id) {
  switch (kind) {
    case TV_REC_MENU:
    case TV_REC_IMPORT:
      return id == TV_VAR_PARAM;
    case TV_REC_EXPORT:
      return id == TV_VAR_PARAM || id == TV_VAR_XDATA || id == TV_VAR_XDATATYPE;
    case TV_REC_PUBLICHANDLER:
      return id == TV_VAR_XDATA;
    case TV_REC_IDLE:
      return id == TV_VAR_IDLERATE || id == TV_VAR_IDLEAMOUNT;
    default:
      // A range test: it relies on the mouse record kinds being numbered in one run from
      // TV_REC_MOUSEDOWN to TV_REC_DRAGOUT.
      return kind >= TV_REC_MOUSEDOWN && kind <= TV_REC_DRAGOUT &&
             (id == TV_VAR_PARAM || id == TV_VAR_MSG || id == TV_VAR_CURSOR);
  }
}

// Builds the item at c->libUsed piece by piece. With f a function, "[a, b] = f(x, y, x)" is stored
// as line, 2, 2, a, b, x, y and the compiled code. An error return does not give back the words
// claimed so far.
int DecodeFunctionDecl(TV_struct* c, int64_t instance, int64_t header, int64_t library, const char* text,
                       int64_t length, int64_t* pos, int64_t* line, bool implicit, int64_t kind,
                       bool* usesVariables) {
  if (TVLibCapacityWords(c) - c->libUsed < 5) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  const int64_t h = c->libUsed;
  int64_t* words = TVLibWords(c);
  words[h] = -1;
  words[h + 1] = 0;
  words[h + 2] = 0;
  c->libUsed += 3;

  TVDocCursor cur{text, length, pos ? *pos : 0, line ? *line : 0};
  if (TVSkipBlanks(&cur, true) == TV_SKIP_END) return TV_ERR_MISSING_FUN_DECL;
  // Taken after the leading blanks, so it is the line on which the declaration itself starts.
  if (line) words[h] = cur.line;
  const int64_t start = cur.pos;
  // A trial skip on a second cursor finds the end without moving cur. A failure is not reported
  // here; the skip on cur below returns its own code.
  TVDocCursor extent{text, length, start, 0};
  const int64_t end = TVSkipExpr(&extent, false) == 0 ? extent.pos : length;

  const bool condition = kind == TV_REC_ENABLE || kind == TV_REC_CHECKMARK;
  const Outputs outputs = FindOutputs(text, start, end);
  // A condition yields a value and may not assign, so outputs of either form are refused.
  if (condition && outputs != Outputs::None)
    return outputs == Outputs::Invalid ? int(TV_ERR_INVALID_HANDLER_ASGN) : int(ZIA_ERR_UNRECOGNIZED_TOKEN);
  if (outputs == Outputs::Invalid) return TV_ERR_INVALID_HANDLER_ASGN;

  int64_t p = start;
  if (outputs == Outputs::List) {
    const char close = text[start] == '[' ? ']' : ')';
    // Blanks and commas both separate, so "[a b]" and "[a, b]" read alike. The loop ends at the
    // first character that cannot start a name, which must then be the closing bracket.
    for (++p;;) {
      while (p < length && (IsBlank(text[p]) || text[p] == ',')) ++p;
      if (p >= length) return TV_ERR_UNTERMINATED_OUT_ARGS;
      int64_t n = 0;
      while (p + n < length && IsNameByte(text[p + n])) ++n;
      if (n == 0 || (text[p] >= '0' && text[p] <= '9')) break;
      if (int code = AddOutput(c, instance, h, implicit, kind, text + p, n)) return code;
      p += n;
    }
    if (text[p] != close) return TV_ERR_UNBALANCED_PAR_OUT_ARGS;
    for (++p; p < length && IsBlank(text[p]); ++p) {}
    if (p >= length || text[p] != '=') return TV_ERR_MISSING_EQUAL_IN_FUN_DECL;
    ++p;
  } else if (outputs == Outputs::Single) {
    int64_t n = 0;
    while (p + n < length && IsNameByte(text[p + n])) ++n;
    int64_t q = p + n;
    while (q < length && IsBlank(text[q])) ++q;
    // With two words before the "=", as in "a b = 1", no output is taken and the whole text goes
    // to the compiler.
    if (q < length && text[q] == '=' && !(q + 1 < length && text[q + 1] == '=')) {
      if (int code = AddOutput(c, instance, h, implicit, kind, text + p, n)) return code;
      p = q + 1;
    }
  }

  cur.pos = p;
  TVSkipBlanks(&cur, false);
  const int64_t exprStart = cur.pos;
  if (int code = TVSkipExpr(&cur, false)) return code;
  // Handed back before compiling, so the caller's position is behind the expression even when
  // compilation fails.
  if (pos) *pos = cur.pos;
  if (line) *line = cur.line;

  // Compile with the resolver collecting the inputs behind the outputs.
  TVInstance* inst = TVGetInstance(c, instance);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  words = TVLibWords(c);
  words[header + 2] = instance;
  // Until this is cleared, the resolver writes input ids right behind the outputs. The outputs
  // must be complete by now, and nothing else may be appended to the region while compiling.
  inst->dependenceList = words + h;
  TVInitFnUserData(&c->fnUserData, instance, c, false);
  ZIAContext* e = TVEngine(c);
  const int64_t nOut = words[h + 2];
  // A condition has no outputs in its item, yet its expression must leave one value.
  const int code = ZIA_CompileCodeFragment(e, text + exprStart, cur.pos - exprStart, library, condition ? 1 : nOut);
  // The resolver reports lack of room by clearing the pointer, so it is read before the reset. The
  // reset comes before the error return, or a later resolver call could still write into this
  // item.
  const bool overflow = inst->dependenceList == nullptr;
  inst->dependenceList = nullptr;
  if (code) return code;
  if (overflow) {
    // Compilation succeeded, so the function lies on the stack and has to be removed on this path
    // too.
    ZIA_RemoveObjects(e, 0, 1);
    return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  }
  const int64_t nIn = words[h + 1];
  // The resolver counted the inputs without claiming their words; claiming them here puts the
  // function behind them.
  c->libUsed += nIn;

  int64_t size = 0;
  ZIA_GetStackObjectSize(e, 0, &size);
  if (TVLibCapacityWords(c) - c->libUsed < 8 + 8 * size) {
    ZIA_RemoveObjects(e, 0, 1);
    return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  }
  // Lands where TVHandlerInlineFunAddress looks: with one output and two inputs, at h + 3 + 2 + 1
  // = h + 6.
  ZIA_CopyStackObject(e, 0, words + c->libUsed);
  c->libUsed += size;
  ZIA_RemoveObjects(e, 0, 1);
  if (usesVariables) *usesVariables = nIn > 0;

  if (e->compileListener.fn) {
    TVNameMgr* names = Names(c);
    if (int listen = ListenIds(e, words + h + 3 + nOut, nIn, TV_EVENT_INPUT_COUNT, names)) return listen;
    if (int listen = ListenIds(e, words + h + 3, nOut, TV_EVENT_OUTPUT_COUNT, names)) return listen;
  }
  return 0;
}

// The checks on instance, name and variable serve both phases; execute then chooses between
// pushing the value and recording the input. TV_ERR_VAR_NOT_FOUND is the answer for a name not
// claimed here.
int XF_TVVarGenericFunctionCB(ZIAContext* e, const char* name, int64_t nameLength, int64_t library,
                              int64_t execute, int64_t nIn, int64_t, void* param) {
  // Engines without a runtime (the language host) register the table too: their client data is no record of
  // a runtime context, and no name is theirs.
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return TV_ERR_VAR_NOT_FOUND;
  TVInstance* inst = TVGetInstance(c, c->fnUserData.instance);
  if (!inst) return ZIA_ERR_BAD_CONTEXT;
  char buffer[TV_NAME_CHARS * 2 + 8];
  if (!name) {
    // Index 0 is the top of the stack, so nIn - 1 is the deepest input, which holds the name.
    if (int code = ZIA_GetString(e, nIn - 1, buffer, int64_t(sizeof buffer), &nameLength)) return code;
    name = buffer;
  }
  int64_t id = -1;
  if (NMgr_GetNameID(Names(c), name, nameLength, &id) != 0 || id < TV_FIRST_DOCUMENT_VAR_ID ||
      !TVV_IsVariable(Vars(c), inst->id, id))
    return TV_ERR_VAR_NOT_FOUND;
  if (execute) {
    // The inputs go once the value is pushed: a push short of room leaves the stack as it was, so that the
    // call can run again once the block has grown.
    if (int code = TVPushTVVar(c, inst->id, inst->readPreviousFrame ? 1 : -1, id)) return code;
    // The pushed value is now at index 0, so the inputs start at 1.
    return ZIA_RemoveObjects(e, 1, nIn);
  }
  // Code compiled into a library other than the document's own cannot name its variables; library
  // 0 passes.
  if (library != 0 && library != TVGetTVFileLibrary(c, inst->id)) return TV_ERR_VAR_NOT_FOUND;
  int64_t* handler = inst->dependenceList;
  if (!handler) return TV_ERR_VAR_NOT_FOUND;
  int64_t* inputs = TVHandlerInputs(handler);
  for (int64_t i = 0; i < handler[1]; ++i)
    if (inputs[i] == id) return 0;
  // The inputs grow behind the used words of the record region; no room marks the declaration failed.
  int64_t* region = TVLibWords(c);
  // Returning 0 still claims the name; DecodeFunctionDecl sees the cleared pointer afterwards and
  // returns the memory error.
  if (inputs + handler[1] >= region + TVLibCapacityWords(c)) {
    inst->dependenceList = nullptr;
    return 0;
  }
  inputs[handler[1]] = id;
  handler[1] += 1;
  return 0;
}

// Fills an n by n table in which m[out * n + in] is 1 when a make handler computes out from in,
// extends it over chains of handlers and then reads the diagonal.
int TVCheckMakeDependences(TV_struct* c, int64_t id) {
  TVVariableMgr* vars = Vars(c);
  int64_t n = 0;
  while (TVV_GetVarIdFromIndex(vars, id, n, false, nullptr) == 0) ++n;
  if (n == 0) return 0;
  ZIAContext* e = TVEngine(c);
  void* storage = nullptr;
  // One byte per pair, rounded up to units of 8: 3 variables need 9 bytes, hence 2 units.
  if (int code = ZIA_GetTemporaryStorage(e, (n * n + 7) / 8, &storage)) return code;
  auto* m = static_cast<uint8_t*>(storage);
  std::memset(m, 0, size_t(n * n));
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return 0;
  int64_t position = -1;
  while (TVGetNextLibElement(c, id, &position, TV_REC_MAKE) == 0) {
    // The handler item starts two words into the element.
    int64_t* handler = TVLibWords(c) + header + position + 2;
    for (int64_t o = 0; o < handler[2]; ++o) {
      int64_t out = -1;
      // An output that is no variable of this instance has no row in the table and is skipped;
      // inputs are treated the same way below.
      if (TVV_GetVarIndexFromId(vars, id, TVHandlerOutputs(handler)[o], &out)) continue;
      for (int64_t i = 0; i < handler[1]; ++i) {
        int64_t in = -1;
        if (TVV_GetVarIndexFromId(vars, id, TVHandlerInputs(handler)[i], &in) == 0) m[out * n + in] = 1;
      }
    }
  }
  // Transitive closure.
  for (int64_t k = 0; k < n; ++k)
    for (int64_t i = 0; i < n; ++i)
      if (m[i * n + k])
        for (int64_t j = 0; j < n; ++j) m[i * n + j] |= m[k * n + j];
  // The diagonal is now set for a variable that depends on itself, directly as in "x = f(x)" or
  // through others: with x made from y and y from x, row x takes over row y and so gains x.
  bool cycle = false;
  for (int64_t v = 0; v < n; ++v) {
    if (!m[v * n + v]) continue;
    if (!cycle) {
      static const char kHead[] = "Circular make dependence for the following variable(s):";
      ZIA_Write(e, 2, kHead, int64_t(sizeof kHead - 1));
      ZIA_WriteEol(e, 2);
      cycle = true;
    }
    int64_t varId = -1;
    const char* name = nullptr;
    TVV_GetVarIdFromIndex(vars, id, v, false, &varId);
    if (NMgr_GetNameFromID(Names(c), varId, &name)) name = "?";
    ZIA_Write(e, 2, name, int64_t(strnlen(name, size_t(TV_NAME_CHARS))));
    ZIA_WriteEol(e, 2);
  }
  return cycle ? TV_ERR_CIRCULAR_MAKE_DEP : 0;
}

// Builds the text once and gives the engine the part behind "use ". "my plot.tv" has the stem
// "my_plot", so useText becomes "use _TV_my_plot" and the library "_TV_my_plot".
int AddLibForTVFile(TV_struct* c, int64_t id, const char* fileName, int64_t nameLength, char* useText,
                    int64_t* outLibrary) {
  if (nameLength < 0) nameLength = fileName ? int64_t(std::strlen(fileName)) : 0;
  // The stem is cut so that "_TV_" and the stem stay within the engine's name length.
  constexpr int64_t kStemMax = ZIA_NAME_MAX - 4;
  char stem[TV_FILE_NAME_BYTES] = {};
  int64_t n = 0;
  // A name that begins with "." leaves n at 0, just as an empty one does, and gets the instance id
  // as its stem below.
  while (n < nameLength && n < kStemMax && fileName[n] != '.') {
    const char ch = fileName[n];
    stem[n++] = IsNameByte(ch) ? ch : '_';
  }
  std::memcpy(useText, "use _TV_", 8);
  if (n == 0) n = std::snprintf(stem, sizeof stem, "%lld", static_cast<long long>(id));
  std::memcpy(useText + 8, stem, size_t(n));
  useText[8 + n] = 0;
  ZIAContext* e = TVEngine(c);
  const int code = ZIA_AddLibrary(e, useText + 4, 4 + n, true, outLibrary);
  if (code) ZIA_DisplayErrorMessage(e, code, true);
  return code;
}
