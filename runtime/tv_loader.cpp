// The document loader and the queries on an instance's records.
#include "runtime/tv_loader.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "compiler/zia_library.h"
#include "engine/zia.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/ziu.h"
#include "figures/tv_plotblocks.h"
#include "compiler/zia_readlib.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_names.h"
#include "runtime/tv_stdparam.h"
#include "compiler/zia_stmt.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Per-figure handler bits of the kinds declared without element id.
int64_t FigureBit(int64_t kind) {
  switch (kind) {
    case TV_REC_DRAW: return 1 << 0;
    case TV_REC_MOUSEDOWN: return 1 << 1;
    case TV_REC_MOUSEDRAG:
    case TV_REC_MOUSEDRAGCONT: return 1 << 2;
    case TV_REC_MOUSEUP: return 1 << 3;
    case TV_REC_MOUSEDOUBLECLICK: return 1 << 4;
    case TV_REC_MOUSEOVER: return 1 << 5;
    case TV_REC_MOUSEOUT: return 1 << 6;
    case TV_REC_MOUSESCROLL: return 1 << 7;
    case TV_REC_DRAGIN: return 1 << 8;
    case TV_REC_DRAGOUT: return 1 << 9;
    default: return 0;
  }
}
constexpr int64_t kAllFigureBits = (1 << 10) - 1;

struct Loader {
  TV_struct* ctx;
  const TVLoadRequest* req;
  const char* text;
  int64_t length;
  int64_t header = -1;
  int64_t id = -1;
  bool created = false;
  bool functionsCompiled = false;
  bool inFunctionStatement = false;
  bool figureOpen = false;
  int64_t figureBits = 0;
  int64_t onceBits = 0;  // input 4, output 8, default key handler 16, idle 32
  int64_t lastEntryKind = 0;
  int64_t closedEntryKinds = 0;  // bit (kind - 19)
  bool insideMenu = false, beginmenuSeen = false, looseMenuSeen = false, insideSubmenu = false;
  bool languageSet = false;
  bool sandboxed = false;    // the source's requirement or the runtime's default
  int64_t keptRecord = -1;   // the kind-51 record of a text the loader read itself
  int64_t blockStart = -1, blockLength = -1, blockLine = 0;  // the last functions block
};

// The document's engine library, created on first need; its handle lives in the file header.
int EnsureLibrary(TV_struct* c, int64_t header, int64_t instance, int64_t* outLibrary) {
  int64_t* w = TVLibWords(c);
  if (w[header + 3]) {
    *outLibrary = w[header + 3];
    return 0;
  }
  const char* name = reinterpret_cast<const char*>(w + header + 4);
  char use[TV_USE_TEXT_BYTES];
  const int code = AddLibForTVFile(c, instance, name, int64_t(strnlen(name, TV_FILE_NAME_BYTES)), use, outLibrary);
  if (code == 0) TVLibWords(c)[header + 3] = *outLibrary;
  return code;
}

int LoaderDecl(TV_struct* c, int64_t instance, int64_t header, int64_t, const char* text, int64_t length,
               int64_t* pos, int64_t* line, bool implicit, int64_t kind, bool* usesVariables) {
  int64_t library = 0;
  if (int code = EnsureLibrary(c, header, instance, &library)) return code;
  return DecodeFunctionDecl(c, instance, header, library, text, length, pos, line, implicit, kind, usesVariables);
}

// Functions blocks, "use" and "define" texts go into the document's library.
int CompileText(void* data, const char* text, int64_t length, int64_t firstLine) {
  auto* ld = static_cast<Loader*>(data);
  TV_struct* c = ld->ctx;
  int64_t library = 0;
  if (int code = EnsureLibrary(c, ld->header, ld->created ? ld->id : c->nextInstanceId, &library)) return code;
  ZIAContext* e = TVEngine(c);
  const int code = ZIA_AddUserFunctions(e, library, text, length, ld->req->path, firstLine, ld->sandboxed, true,
                                        false);
  if (ld->inFunctionStatement) {
    if (ld->keptRecord >= 0 && !ld->functionsCompiled) {
      int64_t* w = TVLibWords(c) + ld->keptRecord;
      w[2] = text - ld->text;
      w[3] = length;
      w[4] = firstLine;
    }
    ld->functionsCompiled = true;
    ld->blockStart = text - ld->text;
    ld->blockLength = length;
    ld->blockLine = firstLine;
  }
  if (code == ZIA_ERR_FUN_NOT_FOUND) return 0;
  // A memory error grows the block and loads again (TV_LoadTVFile): said only when the block cannot grow.
  if (code && !TVIsMemoryError(code)) ZIA_DisplayErrorMessage(e, code, true);
  return code;
}

int CreateInstance(Loader* ld, TVDocParser* p) {
  if (ld->created) return 0;
  if (int code = TVNewInstance(ld->ctx, &ld->id)) return code;
  ld->created = true;
  p->instance = ld->id;
  TVLibWords(ld->ctx)[ld->header + 2] = ld->id;
  return 0;
}

// Statements that leave the figure group open: its handlers, "watch" and "define".
bool KeepsFigureGroup(const char* word) {
  static const char* const kWords[] = {"draw",     "fighandler", "mousedown",   "mousedrag", "mousedragcont",
                                       "mouseup",  "mousedoubleclick", "mouseover", "mouseout", "mousescroll",
                                       "dragin",   "dragout",    "watch",       "define"};
  for (const char* k : kWords)
    if (std::strcmp(word, k) == 0) return true;
  return false;
}

// Tells the engine's compile listener (nothing without one); its nonzero answer ends the load.
int Listen(TV_struct* c, int64_t event, int64_t a, const char* text = nullptr, int64_t length = 0) {
  ZIAContext* e = TVEngine(c);
  return e->compileListener.fn ? ZIA_CallCompileHook(e, event, a, 0, text, length) : 0;
}

bool IsHandlerRecord(int64_t kind) {
  return (kind >= TV_REC_INIT && kind <= TV_REC_DOCSAVE) || (kind >= TV_REC_IMPORT && kind <= TV_REC_PUBLICHANDLER) ||
         kind == TV_REC_MENU || (kind >= TV_REC_MOUSEDOWN && kind <= TV_REC_IDLE);
}

// The rules that tie statements together, checked on the records one statement wrote.
int CheckStatement(Loader* ld, const TVDocParser* p, int64_t from, const char* keyword) {
  TV_struct* c = ld->ctx;
  const int64_t* w = TVLibWords(c);
  for (int64_t at = from; at < c->libUsed; at += w[at + 1]) {
    const int64_t kind = w[at];
    // What the listener hears of the statement.
    int64_t n = 0;
    if (kind == TV_REC_TITLE || kind == TV_REC_FIGURE || kind == TV_REC_MENU || kind == TV_REC_EXPORT ||
        kind == TV_REC_IMPORT) {
      const char* text = TVLibItemText(c, at + (kind == TV_REC_IMPORT ? 4 : 2), &n);
      const int64_t event = kind == TV_REC_TITLE ? 128 : kind == TV_REC_FIGURE ? 134 : 129;
      if (int code = Listen(c, event, 0, text, n)) return code;
    }
    if (IsHandlerRecord(kind)) {
      const bool elementId = kind >= TV_REC_MOUSEDOWN && kind <= TV_REC_DRAGOUT && kind != TV_REC_MOUSEOUT &&
                             p->elementIdGiven;
      if (elementId) {
        const double id = double(w[at + 2]);
        if (int code = Listen(c, 56, 0, reinterpret_cast<const char*>(&id), 8)) return code;
      }
      const char* word = std::strncmp(keyword, "variable", 8) == 0 ? (kind == TV_REC_MAKE ? "make" : "init") : keyword;
      const bool entry = kind == TV_REC_MENU || kind == TV_REC_IMPORT || kind == TV_REC_EXPORT;
      if (int code = Listen(c, 130, entry || elementId ? 4 : 3, word, int64_t(std::strlen(word)))) return code;
    }
    int64_t once = 0;
    switch (kind) {
      case TV_REC_INPUT: once = 4; break;
      case TV_REC_OUTPUT: once = 8; break;
      case TV_REC_IDLE: once = 32; break;
      case TV_REC_KEYDOWN: once = w[at + 2] == 0 ? 16 : 0; break;
      default: break;
    }
    if (once) {
      if (ld->onceBits & once) return TV_ERR_INVALID_MULTIPLE_DECL;
      ld->onceBits |= once;
    }
    if (kind == TV_REC_FIGURE) {
      ld->figureOpen = true;
      ld->figureBits = 0;
    } else if (kind >= TV_REC_MOUSEDOWN && kind <= TV_REC_FIGHANDLER) {
      if (!ld->figureOpen) return TV_ERR_INVALID_DECL_HERE;
      if (kind == TV_REC_FIGHANDLER) {
        if (ld->figureBits) return TV_ERR_INVALID_MULTIPLE_DECL;
        ld->figureBits = kAllFigureBits;
      } else {
        const bool hasElementId = kind != TV_REC_DRAW && kind != TV_REC_MOUSEOUT && p->elementIdGiven;
        const int64_t bit = FigureBit(kind);
        if (!hasElementId) {
          if (ld->figureBits & bit) return TV_ERR_INVALID_MULTIPLE_DECL;
          ld->figureBits |= bit;
        }
      }
    } else if (kind == TV_REC_MENU || kind == TV_REC_IMPORT || kind == TV_REC_EXPORT) {
      if (ld->lastEntryKind && ld->lastEntryKind != kind)
        ld->closedEntryKinds |= int64_t(1) << (ld->lastEntryKind - 19);
      if (ld->closedEntryKinds & (int64_t(1) << (kind - 19))) return TV_ERR_INVALID_MULTIPLE_DECL;
      ld->lastEntryKind = kind;
      if (kind == TV_REC_MENU && !ld->insideMenu) {
        if (ld->beginmenuSeen) return TV_ERR_MENU_OUTSIDE_BEGINMENU;
        ld->looseMenuSeen = true;
      }
    } else if (kind == TV_REC_BEGINMENU) {
      if (ld->insideMenu) return TV_ERR_NESTED_MENU;
      if (ld->looseMenuSeen) return TV_ERR_MENU_OUTSIDE_BEGINMENU;
      ld->insideMenu = ld->beginmenuSeen = true;
    } else if (kind == TV_REC_ENDMENU) {
      if (!ld->insideMenu) return TV_ERR_MENUEND_MISMATCH;
      ld->insideMenu = false;
    } else if (kind == TV_REC_BEGINSUBMENU) {
      if (ld->insideSubmenu) return TV_ERR_NESTED_SUBMENU;
      ld->insideSubmenu = true;
    } else if (kind == TV_REC_ENDSUBMENU) {
      if (!ld->insideSubmenu) return TV_ERR_SUBMENUEND_MISMATCH;
      ld->insideSubmenu = false;
    } else if (kind == TV_REC_EXTENSION) {
      if (ld->functionsCompiled) return TV_ERR_EXT_AFTER_FUNCTIONS;
      if (ld->req->extension) {
        int64_t n = 0;
        const char* name = TVLibItemText(c, at + 2, &n);
        if (!TVIsBareName(name, n) || n > TV_EXTENSION_NAME_BYTES) return TV_ERR_UNEXPECTED_CHAR;
        if (int code = ld->req->extension(c, name, n, ld->req->extensionData)) return code;
      }
    } else if (kind == TV_REC_BEGINLANGUAGE && !ld->languageSet) {
      ld->languageSet = true;
      TVGetInstance(c, ld->id)->language = at - ld->header;
    }
  }
  return 0;
}

// A record of one string item (the path) or the kept source; 10006 when it does not fit.
int AppendKeptSource(TV_struct* c, const Loader& ld) {
  int64_t charsetStart = 0, charsetEnd = 0;
  const bool charset = TVFindCharsetLine(ld.text, ld.length, &charsetStart, &charsetEnd);
  const int64_t n = charset ? ld.length - (charsetEnd - charsetStart) : ld.length;
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(c, TV_REC_KEPT_SOURCE, &rec)) return code;
  for (int64_t word : {ld.blockStart, ld.blockLength, ld.blockLine, n})
    if (int code = TVLibAppendWord(c, word)) return code;
  const int64_t words = (n + 8) / 8;
  if (words > TVLibCapacityWords(c) - c->libUsed) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  char* bytes = reinterpret_cast<char*>(TVLibWords(c) + c->libUsed);
  std::memset(bytes, 0, size_t(words * 8));
  if (charset) {
    std::memcpy(bytes, ld.text, size_t(charsetStart));
    std::memcpy(bytes + charsetStart, ld.text + charsetEnd, size_t(ld.length - charsetEnd));
  } else {
    std::memcpy(bytes, ld.text, size_t(n));
  }
  c->libUsed += words;
  TVLibEndRecord(c, rec);
  return 0;
}

int StringRecord(TV_struct* c, int64_t kind, const char* text, int64_t length) {
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(c, kind, &rec)) return code;
  if (int code = TVLibAppendString(c, text, length)) return code;
  TVLibEndRecord(c, rec);
  return 0;
}

// The end of the text: the instance, the closing checks, the data and source records, the make graph and the
// document's functions made callable from the command level.
int Finish(Loader* ld, TVDocParser* p) {
  TV_struct* c = ld->ctx;
  if (int code = CreateInstance(ld, p)) return code;
  if (ld->insideMenu) return TV_ERR_MISSING_ENDMENU;
  if (ld->insideSubmenu) return TV_ERR_MISSING_ENDSUBMENU;
  if (ld->req->data) {
    // The given data text replaces the document's own "data" block.
    int64_t* w = TVLibWords(c);
    for (int64_t at = ld->header + w[ld->header + 1]; at < c->libUsed; at += w[at + 1])
      if (w[at] == TV_REC_DATA) {
        const int64_t size = w[at + 1];
        std::memmove(w + at, w + at + size, size_t(c->libUsed - at - size) * 8);
        c->libUsed -= size;
        break;
      }
    if (int code = StringRecord(c, TV_REC_DATA, ld->req->data, ld->req->dataLength)) return code;
  }
  if (ld->keptRecord >= 0) {
    if (!ld->req->keepSource) {
      int64_t* w = TVLibWords(c);
      const int64_t size = w[ld->keptRecord + 1];
      std::memmove(w + ld->keptRecord, w + ld->keptRecord + size, size_t(c->libUsed - ld->keptRecord - size) * 8);
      c->libUsed -= size;
    }
  } else if (ld->req->keepSource) {
    if (int code = AppendKeptSource(c, *ld)) return code;
  }
  if (TVEngine(c)->compileListener.fn) {
    auto* vars = Vars(c);
    auto* names = reinterpret_cast<TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES));
    int64_t count = 0;
    for (int64_t i = 0, varId = 0; TVV_GetVarIdFromIndex(vars, ld->id, i, false, &varId) == 0; ++i) {
      if (varId < TV_FIRST_DOCUMENT_VAR_ID) continue;
      const char* name = "?";
      NMgr_GetNameFromID(names, varId, &name);
      if (int code = Listen(c, 133, varId, name, int64_t(strnlen(name, TV_NAME_CHARS)))) return code;
      ++count;
    }
    if (int code = Listen(c, 99, count, "$tvvar", 6)) return code;
    if (int code = Listen(c, 46, 0)) return code;
  }
  if (int code = TVCheckMakeDependences(c, ld->id)) return code;
  const int64_t library = TVLibWords(c)[ld->header + 3];
  if (library) {
    char use[TV_USE_TEXT_BYTES];
    int64_t again = 0;
    const char* name = reinterpret_cast<const char*>(TVLibWords(c) + ld->header + 4);
    if (int code = AddLibForTVFile(c, ld->id, name, int64_t(strnlen(name, TV_FILE_NAME_BYTES)), use, &again))
      return code;
    ZIAContext* e = TVEngine(c);
    const int64_t useLength = int64_t(std::strlen(use));
    if (int code = ZIA_ResolveLibrariesInSrc(e, 0, use, useLength, ld->req->path, 1, false, false)) return code;
    int64_t cli = 0;
    if (int code = ZIA_AddLibrary(e, "_cli", -1, true, &cli)) return code;
    if (int code = ZIA_ResolveLibrariesInSrc(e, cli, use, useLength, ld->req->path, 1, false, false)) return code;
  }
  return 0;
}

int Succeed(Loader* ld, int64_t* outId) {
  TV_struct* c = ld->ctx;
  if (ld->sandboxed) TV_SetInstanceSandboxMode(c, ld->id, true);
  if (int code = TVV_ClearVariables(Vars(c), ld->id)) return code;
  *TVUpdatePlotFlagsPtr(c, ld->id) |= TV_UPDATE_REBUILD;
  *outId = ld->id;
  return 0;
}

// A text that is no document: it must compile as a script, which the instance keeps.
int LoadScript(Loader* ld, int64_t entryUsed, int64_t* outId) {
  TV_struct* c = ld->ctx;
  ZIAContext* e = TVEngine(c);
  const int64_t mark = ZIA_GetContext(e, nullptr);
  int64_t pc[2];
  ZIA_GetPC(e, pc);
  c->libUsed = entryUsed;
  if (int listen = Listen(c, 136, 0)) return listen;
  const int code = ZIA_EvalCmdLineCommand(e, ld->text, ld->length, true);
  if (int listen = Listen(c, 137, 0)) {
    ZIA_CleanStack(e, mark);
    ZIA_RestorePC(e, pc);
    return listen;
  }
  if (code != 0 && code != ZIA_COME_BACK) {  // the compiler has displayed the error; its line is kept
    ZIA_SetErrorInfo(e, code, e->errorLine);
    ZIA_CleanStack(e, mark);
    ZIA_RestorePC(e, pc);
    *outId = -1;
    return 0;
  }
  ZIA_CleanStack(e, mark);
  ZIA_RestorePC(e, pc);
  int64_t id = -1;
  int rc = TVNewInstance(c, &id);
  int64_t header = 0;
  if (rc == 0) rc = TVWriteFileHeader(c, id, ld->req->fileName, ld->req->nameLength, &header);
  if (rc == 0) rc = StringRecord(c, TV_REC_KEPT_SCRIPT, ld->text, ld->length);
  if (rc) {
    if (id >= 0) {
      TVDeleteInstance(c, id);
      c->nextInstanceId = id;
    }
    c->libUsed = entryUsed;
    return rc;
  }
  TVInstance* inst = TVGetInstance(c, id);
  TVResetScale(&inst->subplots[0].scale, true);
  inst->firstRun = 1;
  ld->id = id;
  return Succeed(ld, outId);
}

// Reads the document's file into a kind-51 record: start, length and line of the first functions block (noted
// when it is compiled), the text's length, the text and a NUL. The file's place may ask for the sandbox.
int ReadSource(Loader* ld) {
  TV_struct* c = ld->ctx;
  ZIAContext* e = TVEngine(c);
  int64_t rec = 0;
  if (int code = TVLibBeginRecord(c, TV_REC_KEPT_SOURCE, &rec)) return code;
  for (int i = 0; i < 4; ++i)
    if (int code = TVLibAppendWord(c, 0)) return code;
  // Room for the text and its NUL, whole words, inside the region.
  const int64_t room = (TVLibCapacityWords(c) - c->libUsed) * 8 - 1;
  if (room <= 0) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  char* text = reinterpret_cast<char*>(TVLibWords(c) + c->libUsed);
  const char* name = ld->req->fileName;
  const int64_t nameLength = ld->req->nameLength < 0 ? int64_t(std::strlen(name)) : ld->req->nameLength;
  int64_t length = 0;
  bool remote = false;
  int code = ZIA_ReadFile(e, name, nameLength, nullptr, true, ld->req->path, -1, true, true, text, room, &length, 0,
                          nullptr, &remote);
  if (code == ZIA_ERR_DATA_OVERFLOW) code = TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  if (code) return code;
  if (remote) ld->sandboxed = true;
  const int64_t bom = ZIA_DecodeBOMChar(e, text, length);
  int64_t charsetStart = 0, charsetEnd = 0;
  if (bom) {
    std::memmove(text, text + bom, size_t(length - bom));
    length -= bom;
  }
  if (TVFindCharsetLine(text, length, &charsetStart, &charsetEnd)) {
    std::memmove(text + charsetStart, text + charsetEnd, size_t(length - charsetEnd));
    length -= charsetEnd - charsetStart;
  }
  const int64_t words = (length + 8) / 8;
  std::memset(text + length, 0, size_t(words * 8 - length));
  TVLibWords(c)[c->libUsed - 1] = length;
  c->libUsed += words;
  TVLibEndRecord(c, rec);
  ld->keptRecord = rec;
  ld->text = text;
  ld->length = length;
  return 0;
}

}  // namespace

int TVLoadTVFileSrc(TV_struct* c, int64_t* outId, const TVLoadRequest& req) {
  *outId = -1;
  ZIAContext* e = TVEngine(c);
  Loader ld{c, &req, req.source, req.sourceLength};
  ld.sandboxed = req.sandboxed || c->defaultSandbox;
  const int64_t entryUsed = c->libUsed;
  int code = TVWriteFileHeader(c, -1, req.fileName, req.nameLength, &ld.header);
  if (code == 0 && req.path && req.keepSource)
    code = StringRecord(c, TV_REC_PATH, req.path, int64_t(std::strlen(req.path)));
  if (code == 0 && !ld.text) code = ReadSource(&ld);
  if (code) {
    c->libUsed = entryUsed;
    if (code >= 10000) ZIA_SetErrorInfo(e, code, 0);
    return code;
  }
  const int64_t bom = ZIA_DecodeBOMChar(e, ld.text, ld.length);
  ld.text += bom;
  ld.length -= bom;
  TVDocParser p = TVMakeDocParser(c, -1, ld.header, ld.text, ld.length);
  p.decodeHandler = &LoaderDecl;
  p.compileText = &CompileText;
  p.compileData = &ld;
  int64_t line = 1;
  while (code == 0 && TVNextStatement(&p)) {
    line = p.cursor.line;
    const char* word = nullptr;
    if (TVPeekKeyword(&p, &word)) {
      ld.inFunctionStatement = std::strncmp(word, "function", 8) == 0;
      const bool late = ld.inFunctionStatement || std::strcmp(word, "use") == 0;
      if (!late && (code = CreateInstance(&ld, &p))) break;
      if (ld.figureOpen && !KeepsFigureGroup(word)) {
        ld.figureOpen = false;
        if ((code = Listen(c, 135, 0))) break;
      }
      const int64_t from = c->libUsed;
      code = TVParseStatement(&p);
      if (code == TV_ERR_BLOCK_EXPECTED && ld.inFunctionStatement && !ld.created) {
        // A library of functions.
        c->libUsed = entryUsed;
        code = ZIA_AddUserFunctions(e, 0, ld.text, ld.length, req.path, 1, c->defaultSandbox, true, false);
        if (code == ZIA_ERR_FUN_NOT_FOUND) code = 0;
        if (code && !TVIsMemoryError(code)) ZIA_DisplayErrorMessage(e, code, true);
        return code;
      }
      if (code) {
        line = p.cursor.line;
        break;
      }
      ld.inFunctionStatement = false;
      if (late && (code = CreateInstance(&ld, &p))) break;
      code = CheckStatement(&ld, &p, from, word);
    } else {
      code = TVParseStatement(&p);  // the error for a statement without keyword
    }
  }
  if (code == 0) {
    line = p.cursor.line;
    code = Finish(&ld, &p);
  }
  if (code == 0) return Succeed(&ld, outId);
  // A text that is no document may be a script, checked by compiling it as a command line. Not from running
  // code (tvload): a command line that does not compile unwinds every frame, the caller's too.
  if (code >= 10000 && !ld.created && !TVIsMemoryError(code) && e->currentFrame <= 0)
    return LoadScript(&ld, entryUsed, outId);
  if (ld.created) {
    // The id was never handed out: the next load may give it.
    TVDeleteInstance(c, ld.id);
    c->nextInstanceId = ld.id;
  }
  c->libUsed = entryUsed;
  if (code >= 10000) ZIA_SetErrorInfo(e, code, line);
  return code;
}

namespace {

// What a load changes in the engine besides the records, taken before it starts: the function-table length
// (libraries it creates lie past it) and the function and line words of the current frame, which a compile
// error marks with the function and line it failed at.
struct EngineMark {
  int64_t tableUsed = 0;
  int64_t frame = -1;
  int64_t function = -1, line = -1;
};

EngineMark MarkEngine(ZIAContext* e) {
  EngineMark m{e->fnTableUsed, e->currentFrame};
  if (m.frame >= 0) {
    const int64_t* f = ZIAFrameAt(e, m.frame);
    m.function = f[ZIA_FR_FUNCTION];
    m.line = f[ZIA_FR_LINE];
  }
  return m;
}

// The current frame's function and line words as they were before the load. A compile error marks them with
// the function it failed in; left there, they would hold that function's code as running, and no later load
// could replace the code behind it.
void RestoreFrameWords(ZIAContext* e, const EngineMark& m) {
  if (m.frame >= 0 && m.frame == e->currentFrame) ZIASetFrameLine(ZIAFrameAt(e, m.frame), m.function, m.line);
}

// The place a failed attempt ran out of room at, forgotten: the frame words as they were, and no message or
// location of its error left (a later error that sets no message of its own would show the attempt's).
void ForgetPlace(ZIAContext* e, const EngineMark& m) {
  RestoreFrameWords(e, m);
  ZIA_SetErrorMessage(e, 0, nullptr, 0, false);
  ZIA_ResetErrorInfo(e);
}

// Before a failed load is tried again: its place forgotten, and no compiled code left in the libraries the load
// created, so that the next attempt starts from a clean library (a function it compiled is not taken for one
// defined twice). 0 or the removal's code.
int ForgetAttempt(ZIAContext* e, const EngineMark& m) {
  ForgetPlace(e, m);
  for (int64_t k = 0; k < e->fnTableUsed; ++k) {
    const ZIAFunctionEntry& entry = *ZIAFnEntry(e, k);
    if (!ZIAFnIsUserFunction(entry) || !ZIAFnHasCodeOffset(entry)) continue;
    const int64_t library = ZIAFnLibrary(entry);
    if (library < m.tableUsed || library >= e->fnTableUsed || !ZIAFnIsLibrary(*ZIAFnEntry(e, library))) continue;
    if (int code = ZIARemoveUserFnDefinition(e, k)) return code;
  }
  return 0;
}

}  // namespace

int TV_LoadTVFile(TV_struct** handle, int64_t* outId, const TVLoadRequest& req) {
  for (;;) {
    TV_struct* c = *handle;
    // Single-instance mode: the document side starts empty (the terminate handlers of the instance that
    // goes are not run yet), unless the host keeps the instances until it knows which one stays.
    if (c->singleInstance && !req.keepInstances)
      if (int code = TV_ClearLibMgr(c, false)) return code;
    const EngineMark mark = MarkEngine(TVEngine(c));
    const int code = TVLoadTVFileSrc(c, outId, req);
    if (!TVIsMemoryError(code)) {
      // The error's message and location stay for the caller.
      if (code) RestoreFrameWords(TVEngine(*handle), mark);
      return code;
    }
    if (!TVExpandMem(handle, code)) {
      // The limit is reached: the error the load kept quiet about while the block could grow stops it. The
      // room ran out where it did, not for a fault of the line being read, which is not named.
      ForgetPlace(TVEngine(*handle), mark);
      ZIA_DisplayErrorMessage(TVEngine(*handle), code, true);
      return code;
    }
    if (int forgot = ForgetAttempt(TVEngine(*handle), mark)) {
      ZIA_DisplayErrorMessage(TVEngine(*handle), forgot, true);
      return forgot;
    }
  }
}

int TV_LoadFileFromData(TV_struct** handle, int64_t* outId, const TVLoadRequest& req, bool* isData) {
  *outId = -1;
  const char* name = req.fileName;
  const int64_t nameLength = req.nameLength < 0 ? int64_t(std::strlen(name)) : req.nameLength;
  const char* suffixes = ZIA_GetSuffixList(TVEngine(*handle), 'l');
  if (suffixes && ZIUHasSuffix(name, nameLength, suffixes, false)) return TV_ERR_CANNOT_OPEN_LIB;
  const char* text = req.source;
  const int64_t length = text ? req.sourceLength : 0;
  if (length >= 5 && std::memcmp(text, "%TV ", 4) == 0) {
    int64_t n = 0;
    while (4 + n < length && static_cast<unsigned char>(text[4 + n]) > ' ') ++n;
    if (n >= 250) return TV_ERR_EXHAUSTED_RSRC;
    // The document must lie beside the data file or on the search path: a bare file name only.
    if (n > 0 && !TVIsBareName(text + 4, n)) return ZIA_ERR_LIB_NOT_FOUND;
    if (isData) *isData = true;
    char document[256];
    std::memcpy(document, text + 4, size_t(n));
    document[n] = 0;
    TVLoadRequest fromFile = req;
    fromFile.fileName = document;
    fromFile.nameLength = n;
    fromFile.source = nullptr;
    fromFile.sourceLength = 0;
    fromFile.data = text;
    fromFile.dataLength = length;
    return TV_LoadTVFile(handle, outId, fromFile);
  }
  TVLoadRequest document = req;
  document.data = nullptr;
  document.dataLength = 0;
  const int code = TV_LoadTVFile(handle, outId, document);
  if (code == 0 && isData) *isData = false;
  return code;
}

// --- Queries on an instance's records ----------------------------------------------------------------------

void TVRemoveTVLib(TV_struct* c, int64_t id) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return;
  int64_t* w = TVLibWords(c);
  int64_t end = header + w[header + 1];
  while (end < c->libUsed && w[end] != TV_REC_FILE_HEADER && w[end + 1] >= 2) end += w[end + 1];
  std::memmove(w + header, w + end, size_t(c->libUsed - end) * 8);
  c->libUsed -= end - header;
}

namespace {
int64_t KindAfterHeader(TV_struct* c, int64_t id) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return 0;
  const int64_t next = header + TVLibWords(c)[header + 1];
  return next < c->libUsed ? TVLibWords(c)[next] : 0;
}
}  // namespace

bool TV_IsTVFile(TV_struct* c, int64_t id) {
  const int64_t kind = KindAfterHeader(c, id);
  return kind != 0 && kind != TV_REC_FILE_HEADER && kind != TV_REC_KEPT_SCRIPT;
}

bool TV_IsTVScript(TV_struct* c, int64_t id) { return KindAfterHeader(c, id) == TV_REC_KEPT_SCRIPT; }

int TV_GetTVFileFilename(TV_struct* c, int64_t id, const char** outName, int64_t* outLength) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) {
    *outName = "";
    *outLength = 0;
    return 0;
  }
  const char* name = reinterpret_cast<const char*>(TVLibWords(c) + header + 4);
  *outName = name;
  *outLength = int64_t(strnlen(name, TV_FILE_NAME_BYTES));
  return 0;
}

int64_t TV_ChangeTVFileId(TV_struct* c, int64_t oldId, int64_t newId) {
  TVInstance* inst = TVGetInstance(c, oldId);
  if (!inst) return -1;
  int64_t header = 0;
  if (newId == oldId || TVGetInstance(c, newId) || TVGetLibOffset(c, oldId, &header)) return oldId;
  TVLibWords(c)[header + 2] = newId;
  TVV_ChangeGroupId(Vars(c), oldId, newId);
  TVChangePlotBlockOwner(TVPlotArea(c), oldId, newId);
  if (c->plotTarget.plotInstance == oldId) c->plotTarget.plotInstance = newId;
  if (c->currentInstance == oldId) c->currentInstance = newId;
  inst->id = newId;
  return newId;
}

int TV_GetNextDocType(TV_struct* c, int64_t id, bool docsave, int64_t* iterator, const char** outType,
                      int64_t* outTypeLength, const char** outSuffix, int64_t* outSuffixLength) {
  if (!TVGetInstance(c, id) && TVGetLibOffset(c, id, nullptr)) return TV_ERR_NONEXISTENT_INSTANCE;
  if (int code = TVGetNextLibElement(c, id, iterator, docsave ? TV_REC_DOCSAVE : TV_REC_DOCOPEN)) return code;
  int64_t header = 0;
  TVGetLibOffset(c, id, &header);
  const int64_t item = header + *iterator + 2;
  int64_t n = 0;
  const char* type = TVLibItemText(c, item, &n);
  if (outType) *outType = type;
  if (outTypeLength) *outTypeLength = n;
  const char* suffix = TVLibItemText(c, item + TVStringItemWords(n), &n);
  if (outSuffix) *outSuffix = suffix;
  if (outSuffixLength) *outSuffixLength = n;
  return 0;
}

// --- The document's library ------------------------------------------------------------------------------------

namespace {
// The first kept-source record with a functions block: its words, or null.
int64_t* KeptFunctions(TV_struct* c, int64_t id) {
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header)) return nullptr;
  int64_t* w = TVLibWords(c);
  for (int64_t at = header + w[header + 1]; at < c->libUsed && w[at] != TV_REC_FILE_HEADER && w[at + 1] >= 2;
       at += w[at + 1])
    if (w[at] == TV_REC_KEPT_SOURCE && w[at + 3] >= 0 && w[at + 2] >= 0 && w[at + 2] + w[at + 3] <= w[at + 5])
      return w + at;
  return nullptr;
}
}  // namespace

int TVCompileTVFileFunctions(TV_struct** handle, int64_t id) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  int64_t header = 0;
  if (!inst || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  ZIAContext* e = TVEngine(c);
  const int64_t library = TVLibWords(c)[header + 3];
  const bool sandboxed = inst->sandboxed || c->defaultSandbox;
  std::string_view path;
  int64_t pos = -1;
  if (TVGetNextLibElement(c, id, &pos, TV_REC_PATH) == 0) {
    int64_t n = 0;
    const char* p = TVLibItemText(c, header + pos + 2, &n);
    path = std::string_view(p, size_t(n));  // NUL-terminated in the record
  }
  const char* pathText = path.empty() ? nullptr : path.data();
  auto compile = [&](const char* text, int64_t length, int64_t line) {
    const int code = ZIA_AddUserFunctions(e, library, text, length, pathText, line, sandboxed, true, false);
    if (code && code != ZIA_ERR_FUN_NOT_FOUND) ZIA_DisplayErrorMessage(e, code, true);
  };
  pos = -1;
  int code = 0;
  while ((code = TVGetNextLibElement(c, id, &pos, TV_REC_USE)) == 0) {
    int64_t n = 0;
    const char* text = TVLibItemText(c, header + pos + 2, &n);
    compile(text, n, 1);
  }
  if (code != TV_ERR_UNDEF_ELEMENT) return code;
  if (const int64_t* kept = KeptFunctions(c, id))
    compile(reinterpret_cast<const char*>(kept + 6) + kept[2], kept[3], kept[4]);
  inst = TVGetInstance(c, id);
  inst->updateFlags = (inst->updateFlags & ~TV_UPDATE_RECOMPILE) | TV_UPDATE_RESET;
  return 0;
}

int TVXF_ReadLib(ZIAContext*, const char* name, const char* suffix, const char*, char* buffer, int64_t size,
                 int64_t* length, int64_t offset, int64_t* firstLine, bool* remote, void* param) {
  TV_struct* c = TVRuntimeOf(param);
  if (!c) return ZIA_ERR_FILE_NOT_FOUND;
  if (!name || std::strncmp(name, "_TV_", 4) != 0 || !suffix || suffix[0] != 'z') return ZIA_ERR_FILE_NOT_FOUND;
  const int64_t id = TVGetInstanceIdByName(c, name + 4);
  if (id < 0) return ZIA_ERR_FILE_NOT_FOUND;
  if (firstLine) *firstLine = 0;
  if (remote) *remote = TV_GetInstanceSandboxMode(c, id);
  *length = 0;
  const int64_t* kept = KeptFunctions(c, id);
  if (!kept) return 0;
  if (firstLine) *firstLine = kept[4];
  const int64_t left = offset < kept[3] ? kept[3] - offset : 0;
  if (!buffer) {
    *length = left;
    return 0;
  }
  const int64_t n = left < size ? left : size;
  if (n > 0) std::memcpy(buffer, reinterpret_cast<const char*>(kept + 6) + kept[2] + offset, size_t(n));
  *length = n;
  return 0;
}

bool TVIsBareName(const char* name, int64_t n) {
  if (n <= 0) return false;
  for (int64_t i = 0; i < n; ++i) {
    if (name[i] == '/' || name[i] == '\\' || name[i] == 0 || name[i] == ':') return false;
    if (name[i] == '.' && i + 1 < n && name[i + 1] == '.') return false;
  }
  return true;
}
