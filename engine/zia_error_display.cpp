#include "engine/zia_errors.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"

namespace {

constexpr int64_t kMaxTracebackFrames = 1000000;
constexpr int64_t kLocationBytes = 128;  // library "/." class "::" name, 32 characters each at most
constexpr int64_t kSourcePlaceBytes = 1024;  // a source's name (a file's path, truncated) and a line

bool ZIAPutKeyName(ZIAContext* ctx, int64_t keyId, ZIATextOut& out) {
  const char* chars;
  int64_t n;
  if (keyId == 0 || ZIA_GetKeyName(ctx, keyId, &chars, &n) != ZIA_OK) return false;
  out.Put(chars, n);
  return true;
}

// Keeps the first write error while still writing the rest.
void ZIAKeepFirst(int* rc, int code) {
  if (*rc == ZIA_OK) *rc = code;
}

int ZIAWriteErr(ZIAContext* ctx, const ZIATextOut& text) { return ZIA_Write(ctx, ZIA_FD_STDERR, text.buf, text.len); }

// The name the first "+sourcename" row gives for function fn, or null.
const char* ZIASourceName(ZIAContext* ctx, int64_t fn) {
  int64_t module = 0, row = -1;
  const ZIAXFnStruct* r = ZIANextRowNamed(ctx, ZIA_SOURCE_NAME_HOOK, &module, &row);
  if (!r || !r->function) return nullptr;
  const char* name = ZIAHookAs<ZIASourceNameFn>(*r)(ctx, fn, ZIARowParameter(ctx, *r));
  return name && name[0] ? name : nullptr;
}

// "NAME:LINE: " (the line left out when not known).
void ZIAPutSourcePlace(ZIATextOut& out, const char* source, int64_t line) {
  out.Put(source);
  out.PutChar(':');
  if (line > 0) {
    out.PutInt(line);
    out.PutChar(':');
  }
  out.PutChar(' ');
}

// " 'symbol'" after a message, when there is one and the message does not already end by naming it
// ("Unknown option 'g' for mean").
void ZIAPutSymbol(ZIATextOut& out, const char* symbol, const char* message, int64_t length) {
  if (!symbol[0]) return;
  const int64_t n = int64_t(std::strlen(symbol));
  if (length > n && message[length - n - 1] == ' ' && std::memcmp(message + length - n, symbol, size_t(n)) == 0)
    return;
  out.Put(" '");
  out.Put(symbol);
  out.PutChar('\'');
}

// The plain name of a user function, for " (in FN)" and "called from FN"; false for other entries.
bool ZIAPutUserFunctionName(ZIAContext* ctx, int64_t fn, ZIATextOut& out) {
  if (fn == ZIA_FN_INLINE) {
    out.Put("(inline)");
    return true;
  }
  if (!ZIAFnIndexValid(ctx, fn) || !ZIAFnIsUserFunction(*ZIAFnEntry(ctx, fn))) return false;
  const char* name;
  int64_t n;
  if (ZIAGetFunctionName(ctx, fn, &name, &n) != ZIA_OK) return false;
  out.Put(name, n);
  return true;
}

// The lines of a traceback: one per frame, repeats of one frame folded into a count. A long traceback shows
// its first and last kTracebackEnds lines and, between them, how many frames it leaves out.
constexpr int64_t kTracebackEnds = 10;

struct ZIATraceLines {
  int64_t total = 0;     // lines of the whole traceback (counted by a first walk)
  int64_t written = 0;   // lines walked so far
  int64_t skipped = 0;   // frames left out so far
  bool counting = true;  // the first walk only counts
  int rc = ZIA_OK;

  // One line standing for `frames` frames.
  void Line(ZIAContext* ctx, const ZIATextOut& text, int64_t frames) {
    const int64_t at = written++;
    if (counting) return;
    if (at >= kTracebackEnds && at < total - kTracebackEnds) {
      skipped += frames;
      return;
    }
    if (skipped > 0) {
      char buf[64];
      ZIATextOut gap{buf, sizeof buf, 0};
      gap.Put("... ");
      gap.PutInt(skipped);
      gap.Put(" more frames ...");
      ZIAKeepFirst(&rc, ZIAWriteErr(ctx, gap));
      ZIAKeepFirst(&rc, ZIA_WriteEol(ctx, ZIA_FD_STDERR));
      skipped = 0;
    }
    ZIAKeepFirst(&rc, ZIAWriteErr(ctx, text));
    ZIAKeepFirst(&rc, ZIA_WriteEol(ctx, ZIA_FD_STDERR));
  }
};

void ZIAWriteRecursions(ZIAContext* ctx, int64_t repetitions, ZIATraceLines& lines) {
  char buf[48];
  ZIATextOut line{buf, sizeof buf, 0};
  line.PutInt(repetitions + 1);
  line.Put(" recursive calls");
  lines.Line(ctx, line, repetitions);
}

// Walks the frames from f outwards to the outermost one the host entered.
void ZIAWalkTraceback(ZIAContext* ctx, int64_t f, ZIATraceLines& lines) {
  int64_t repetitions = 0, prevFn = 0, prevLine = 0;
  bool havePrev = false;
  for (int64_t visited = 0; visited < kMaxTracebackFrames && ZIAFramePositionValid(ctx, f); ++visited) {
    const int64_t* fr = ZIAFrameAt(ctx, f);
    const int64_t fn = fr[ZIA_FR_FUNCTION], line = fr[ZIA_FR_LINE];
    if (havePrev && fn == prevFn && line == prevLine) {
      ++repetitions;
    } else {
      if (repetitions) ZIAWriteRecursions(ctx, repetitions, lines);
      repetitions = 0;
      // The code the host started (a script, a command line) has its line too, where it made the call.
      const bool hostCode = fn == ZIA_FN_NONE && ZIAFrameFromHost(fr);
      if (const char* source = fn >= 0 || fn == ZIA_FN_INLINE || hostCode ? ZIASourceName(ctx, fn) : nullptr) {
        char buf[kSourcePlaceBytes + 64];
        ZIATextOut text{buf, sizeof buf, 0};
        ZIAPutSourcePlace(text, source, line);
        text.Put("called from ");
        if (!ZIAPutUserFunctionName(ctx, fn, text)) text.Put("the top level");
        lines.Line(ctx, text, 1);
      } else if (fn >= 0 || fn == ZIA_FN_INLINE) {
        char buf[kLocationBytes];
        ZIATextOut text{buf, sizeof buf, 0};
        text.Put("-> ");
        ZIAPutFunctionLocation(ctx, fn, true, fr[ZIA_FR_CLASS_KEY], "", text);
        text.PutChar(';');
        text.PutInt(line);
        lines.Line(ctx, text, 1);
      }
    }
    havePrev = true;
    prevFn = fn;
    prevLine = line;
    // The outermost frame entered by the host is shown, nothing beyond it.
    if (ZIAFrameFromHost(fr) || ZIAFrameIsBase(fr) || fr[ZIA_FR_BACK_LINK] < 1) break;
    f -= fr[ZIA_FR_BACK_LINK];
  }
  if (repetitions) ZIAWriteRecursions(ctx, repetitions, lines);
}

}  // namespace

int ZIAGetFunctionName(ZIAContext* ctx, int64_t index, const char** outName, int64_t* outLength) {
  *outName = "";
  *outLength = 0;
  if (index < 0) {
    *outName = "(none)";
    *outLength = 6;
    return ZIA_OK;
  }
  if (index >= ctx->fnTableUsed) return ZIA_ERR_UNDEF_FUN;
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, index);
  if (ZIAFnIsUserFunction(e)) return ZIA_GetKeyName(ctx, ZIAFnNameKey(e), outName, outLength);
  *outName = "(base)";
  *outLength = 6;
  return ZIA_OK;
}

int ZIAPutFunctionLocation(ZIAContext* ctx, int64_t fn, bool classFromFrame, int64_t frameClassKey,
                           const char* noneText, ZIATextOut& out) {
  if (fn == ZIA_FN_INLINE) {
    out.Put("(inline)");
    return ZIA_OK;
  }
  if (fn < 0) {
    out.Put(noneText);
    return ZIA_OK;
  }
  if (fn >= ctx->fnTableUsed) return ZIA_ERR_UNDEF_FUN;
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, fn);
  if (ZIAFnIsUserFunction(e)) {
    const int64_t lib = ZIAFnLibrary(e);
    if (lib != 0 && ZIAFnIndexValid(ctx, lib) && ZIAFnIsLibrary(*ZIAFnEntry(ctx, lib)) &&
        ZIAPutKeyName(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, lib)), out)) {
      out.PutChar('/');
      if (ZIAFnIsPrivate(e)) out.PutChar('.');
    }
    if (ZIAPutKeyName(ctx, classFromFrame ? frameClassKey : ZIAFnClassKey(e), out)) out.Put("::");
  }
  const char* name;
  int64_t n;
  const int code = ZIAGetFunctionName(ctx, fn, &name, &n);
  out.Put(name, n);
  return code;
}

int ZIAGetFullFunctionName(ZIAContext* ctx, int64_t index, char* buffer, int64_t size, int64_t* outLength) {
  ZIATextOut out{buffer, size, 0};
  const int code = ZIAPutFunctionLocation(ctx, index, false, 0, "(none)", out);
  if (code != ZIA_OK) out.len = 0;
  out.Finish();
  if (outLength) *outLength = out.len;
  return code;
}

int ZIA_DisplayErrorMessage(ZIAContext* ctx, int code, bool activate) {
  char message[ZIA_DISPLAY_MESSAGE_BYTES];
  int64_t length = 0;
  ZIA_GetErrorMessage(ctx, code, activate, message, sizeof message, &length);
  if (activate) {
    ZIA_SetErrorMessage(ctx, code, message, length, false);
    ZIAActivateErrorMessage(ctx);
  }
  if (length == 0 || (ctx->deferredErrors && ctx->deferredErrors(code))) return ZIA_OK;
  if (const char* source = ZIASourceName(ctx, ctx->errorFunction)) {
    char placeBuf[kSourcePlaceBytes];
    ZIATextOut place{placeBuf, sizeof placeBuf, 0};
    ZIAPutSourcePlace(place, source, ctx->errorLine);
    int rc = ZIAWriteErr(ctx, place);
    ZIAKeepFirst(&rc, ZIA_Write(ctx, ZIA_FD_STDERR, message, length));
    char suffixBuf[2 * ZIA_LOCATION_NAME_BYTES + 48];
    ZIATextOut suffix{suffixBuf, sizeof suffixBuf, 0};
    const int64_t opened = suffix.len;
    suffix.Put(" (in ");
    if (ZIAPutUserFunctionName(ctx, ctx->errorFunction, suffix)) suffix.PutChar(')');
    else suffix.len = opened;
    char symbol[ZIA_LOCATION_NAME_BYTES];
    ZIA_GetErrorInfo(ctx, nullptr, 0, symbol, sizeof symbol);
    ZIAPutSymbol(suffix, symbol, message, length);
    ZIAKeepFirst(&rc, ZIAWriteErr(ctx, suffix));
    ZIAKeepFirst(&rc, ZIA_WriteEol(ctx, ZIA_FD_STDERR));
    return rc;
  }
  int rc = ZIA_Write(ctx, ZIA_FD_STDERR, message, length);

  char name[ZIA_LOCATION_NAME_BYTES], symbol[ZIA_LOCATION_NAME_BYTES];
  const int64_t line = ZIA_GetErrorInfo(ctx, name, sizeof name, symbol, sizeof symbol);
  char suffixBuf[2 * ZIA_LOCATION_NAME_BYTES + 48];
  ZIATextOut suffix{suffixBuf, sizeof suffixBuf, 0};
  if (line > 1 || name[0]) {
    suffix.Put(" (");
    const int64_t opened = suffix.len;
    const bool nameShown = name[0] && std::strcmp(name, "(base)") != 0;
    if (nameShown) suffix.Put(name);
    const bool separated = nameShown && line > 0;
    if (separated) suffix.PutChar(';');
    if (line > 1 || (line == 1 && separated)) suffix.PutInt(line);
    if (suffix.len == opened) suffix.len = 0;
    else suffix.PutChar(')');
  }
  ZIAPutSymbol(suffix, symbol, message, length);
  ZIAKeepFirst(&rc, ZIAWriteErr(ctx, suffix));
  ZIAKeepFirst(&rc, ZIA_WriteEol(ctx, ZIA_FD_STDERR));
  return rc;
}

int ZIA_DisplayErrorMessageWithContext(ZIAContext* ctx, int code) {
  int64_t start = ctx->currentFrame;
  if (!ZIAFramePositionValid(ctx, start)) return ZIA_DisplayErrorMessage(ctx, code, false);

  // throwAsCaller: the function that raised the error is the symbol, its caller the place.
  const int64_t* frame = ZIAFrameAt(ctx, start);
  if (ctx->symbolFlag && !ZIAFrameFromHost(frame) && frame[ZIA_FR_BACK_LINK] >= 1 &&
      ZIAFramePositionValid(ctx, start - frame[ZIA_FR_BACK_LINK]))
    start -= frame[ZIA_FR_BACK_LINK];

  // Inside hidden functions the error is shown at the call of the outermost one, under its name.
  if (ZIAIsInHiddenImplFunction(ctx)) {
    int64_t hidden = -1;
    for (int64_t f = ctx->currentFrame; ZIAFramePositionValid(ctx, f);) {
      const int64_t* fr = ZIAFrameAt(ctx, f);
      if (ZIAFrameFromHost(fr) || ZIAFrameIsBase(fr)) break;
      const int64_t fn = fr[ZIA_FR_FUNCTION];
      if (ZIAFnIndexValid(ctx, fn) && ZIAFnIsUserFunction(*ZIAFnEntry(ctx, fn)) && ZIAFnIsHidden(*ZIAFnEntry(ctx, fn)))
        hidden = f;
      if (fr[ZIA_FR_BACK_LINK] < 1) break;
      f -= fr[ZIA_FR_BACK_LINK];
    }
    if (hidden >= 0) {
      const int64_t* h = ZIAFrameAt(ctx, hidden);
      int64_t caller = -1;
      if (!__builtin_sub_overflow(hidden, h[ZIA_FR_BACK_LINK], &caller) && ZIAFramePositionValid(ctx, caller)) {
        ctx->errorFunction = ZIAFrameAt(ctx, caller)[ZIA_FR_FUNCTION];
        ctx->errorLine = ZIAFrameAt(ctx, caller)[ZIA_FR_LINE];
      }
      ZIASetErrorSymbolFromFunction(ctx, h[ZIA_FR_FUNCTION]);
      start = hidden;
    }
  }

  frame = ZIAFrameAt(ctx, start);
  const int64_t link = frame[ZIA_FR_BACK_LINK];
  if (ZIAFrameFromHost(frame) || link < 1 || !ZIAFramePositionValid(ctx, start - link))
    return ZIA_DisplayErrorMessage(ctx, code, false);

  int rc = ZIA_DisplayErrorMessage(ctx, code, false);
  ZIATraceLines lines;
  ZIAWalkTraceback(ctx, start - link, lines);
  lines.total = lines.written, lines.written = 0, lines.counting = false;
  ZIAWalkTraceback(ctx, start - link, lines);
  ZIAKeepFirst(&rc, lines.rc);
  return rc;
}
