// Set-up and release of the MathML engine, text runs handed to the callbacks, and length values.
#include "markup/mml_engine.h"

#include <cstring>

#include "markup/mml_internal.h"

namespace {

// The parser reads the context's text through the ready-made readers; the context keeps the position.
int32_t ReadUTF8(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client) {
  // The source is a temporary built around the context's position. The position is written back
  // whatever the code, so the next call continues where this one ended.
  auto* ctx = static_cast<MMLContext*>(client);
  XMLSAXUTF8Source src{static_cast<const uint8_t*>(ctx->readText), ctx->readLength, ctx->readPosition};
  const int32_t code = XMLSAXReadFromUTF8(dest, room, count, budget, &src);
  ctx->readPosition = src.position;
  return code;
}

int32_t ReadUnits(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* client) {
  auto* ctx = static_cast<MMLContext*>(client);
  XMLSAXWStringSource src{static_cast<const uint16_t*>(ctx->readText), ctx->readLength, ctx->readPosition};
  const int32_t code = XMLSAXReadFromWString(dest, room, count, budget, &src);
  ctx->readPosition = src.position;
  return code;
}

// Just these four characters count as white space; a no-break space, for instance, is kept by
// trimming.
bool IsSpace(uint16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Must come first: the memset wipes callbacks, settings and the layout pointer without releasing
// anything. The parser is given the context's address as its read client, so the context must stay
// where it is afterwards.
void MMLInit(MMLContext* ctx, bool utf8Input) {
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  XMLSAXInit(&ctx->sax);
  XMLSAXSetEntityTable(&ctx->sax, MMLEntityTable);
  XMLSAXSetReadCB(&ctx->sax, utf8Input ? ReadUTF8 : ReadUnits);
  XMLSAXSetReadClient(&ctx->sax, ctx);
  ctx->utf8Input = utf8Input ? 1 : 0;
  ctx->pointScale = 1.0;
  ctx->pixelScale = 0.72;
}

void MMLSetParsingMode(MMLContext* ctx, bool plainMode) { ctx->plainMode = plainMode ? 1 : 0; }

void MMLSetCB(MMLContext* ctx, MMLMeasureTextFn measureTextCB, MMLDrawTextFn drawTextCB, MMLDrawLineFn drawLineCB,
              MMLDrawCurveFn drawCurveCB, void* cbClient) {
  ctx->measureTextCB = measureTextCB;
  ctx->drawTextCB = drawTextCB;
  ctx->drawLineCB = drawLineCB;
  ctx->drawCurveCB = drawCurveCB;
  ctx->cbClient = cbClient;
}

// The two callbacks form a pair: blocks obtained through allocCB go back through freeCB with the
// same memClient.
void MMLSetMemCB(MMLContext* ctx, MMLAllocFn allocCB, MMLFreeFn freeCB, void* memClient) {
  ctx->allocCB = allocCB;
  ctx->freeCB = freeCB;
  ctx->memClient = memClient;
}

void MMLRelease(MMLContext* ctx) {
  auto release = [ctx](void* block) {
    if (block && ctx->freeCB) ctx->freeCB(block, ctx->memClient);
  };
  // The arrays go before the layout, because their pointers are stored in it. Clearing ctx->layout
  // and the parser's buffer afterwards makes a repeated call do nothing.
  if (MMLLayout* layout = ctx->layout) {
    release(layout->stack);
    release(layout->nodes);
    release(layout);
    ctx->layout = nullptr;
  }
  release(ctx->sax.buffer);
  XMLSAXSetBuffer(&ctx->sax, nullptr, 0);
}

// -------------------------------------------------------------------------------------------------------------
// Runs

int32_t MMLEncodeUTF8(uint32_t c, uint8_t* out) {
  // Writes 1 to 4 bytes without a terminator and returns their number; out needs room for them.
  // 0x2212 gives E2 88 92. Surrogates are not rejected: a lone one takes the three-byte branch.
  if (c < 0x80) {
    out[0] = uint8_t(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = uint8_t(0xC0 | (c >> 6));
    out[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = uint8_t(0xE0 | (c >> 12));
    out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = uint8_t(0xF0 | (c >> 18));
  out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
  out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
  out[3] = uint8_t(0x80 | (c & 0x3F));
  return 4;
}

// Counts the bytes first, then encodes into a block of exactly that size, with no terminator. The
// pair test must be the same in both loops, or the encoder would overrun the block. The caller
// owns the result; on null, nBytes is left unset.
uint8_t* utf16ToUtf8(MMLLayout* layout, const uint16_t* units, int32_t count, int32_t* nBytes) {
  MMLContext* ctx = layout->ctx;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t c = units[i];
    if (c < 0x80) {
      total += 1;
    } else if (c < 0x800) {
      total += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      total += 4;
      ++i;
    } else {
      total += 3;
    }
  }
  auto* out = ctx->allocCB ? static_cast<uint8_t*>(ctx->allocCB(total, ctx->memClient)) : nullptr;
  if (!out) return nullptr;
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half gives ten bits: D835 DC65 becomes 0x10000 + (0x35 << 10) + 0x65 = 0x1D465.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    k += MMLEncodeUTF8(c, out + k);
  }
  *nBytes = k;
  return out;
}

bool MMLMakeRun(MMLLayout* layout, const uint16_t* units, int32_t count, MMLRun* run) {
  // Cleared before anything can fail, so MMLFreeRun can be called on every outcome. It stays null
  // whenever the run borrows its text.
  run->copy = nullptr;
  if (!layout->ctx->utf8Input) {
    // No copy is made, so the units must outlive the run.
    run->text = units;
    run->length = count;
    return true;
  }
  if (count == 0) {  // nothing to copy: an empty run needs no block
    run->text = "";
    run->length = 0;
    return true;
  }
  int32_t nBytes = 0;
  uint8_t* copy = utf16ToUtf8(layout, units, count, &nBytes);
  if (!copy) return false;
  run->text = copy;
  run->length = nBytes;
  run->copy = copy;
  return true;
}

bool MMLMakeTokenRun(MMLLayout* layout, const MMLNode* n, const uint16_t* text, int32_t nUnits, uint16_t* single,
                     MMLRun* run) {
  uint16_t& c = *single;
  // The caller gets the single unit, or 0 for any other length, and uses it to choose the symbol
  // to draw.
  c = nUnits == 1 ? text[0] : 0;
  if (n->type == MML_MO && nUnits == 1) {
    // A hyphen becomes the minus sign and an apostrophe the prime, in operators only. The text is
    // then taken from the caller's variable, as the parser's units are const.
    if (c == '-') c = 0x2212;
    if (c == '\'') c = 0x2032;
    text = &c;
  }
  if (MMLMakeRun(layout, text, nUnits, run)) return true;
  // Recorded so that the pass reports the memory code rather than the parser's code for a refused
  // event.
  layout->failure = 30;
  return false;
}

void MMLFreeRun(MMLLayout* layout, MMLRun* run) {
  MMLContext* ctx = layout->ctx;
  // Clearing copy below makes a second call harmless.
  if (run->copy && ctx->freeCB) ctx->freeCB(run->copy, ctx->memClient);
  run->copy = nullptr;
}

void MMLTrimRun(const uint16_t** text, int32_t* nUnits, bool invisibleOperators) {
  // Trimming only moves the pointer and lowers the count; the units stay untouched. " x " becomes
  // a pointer to x with count 1, and a run of blanks ends with count 0.
  auto trimmed = [invisibleOperators](uint16_t c) {
    return IsSpace(c) || (invisibleOperators && (c == 0xE89C || c == 0xE89E || c == 0xE8A0));
  };
  while (*nUnits > 0 && trimmed((*text)[0])) ++*text, --*nUnits;
  while (*nUnits > 0 && trimmed((*text)[*nUnits - 1])) --*nUnits;
}

void MMLTextStyle(const MMLNode* n, int32_t count, uint8_t* italic, uint8_t* bold) {
  *italic = 0;
  *bold = 0;
  // Without a mathvariant only an mi of one unit is italic. Variant 1 falls to the default and
  // stays upright, which is how markup turns that italic off.
  switch (n->variant) {
    case 0:
      *italic = n->type == MML_MI && count == 1;
      break;
    case 2:
      *bold = 1;
      break;
    case 3:
      *italic = 1;
      break;
    case 4:
      *italic = 1;
      *bold = 1;
      break;
    default:
      break;
  }
}

void MMLMeasureGlyph(MMLContext* ctx, char glyph, int32_t scriptLevel, MMLBox* box) {
  // Without a measure callback the extents become zero instead of staying undefined; x and y are
  // not touched.
  if (!ctx->measureTextCB) {
    box->descent = box->ascent = box->width = 0;
    return;
  }
  // The glyph must be ASCII: one byte is then a complete UTF-8 character, and the widened unit is
  // the same character, so length 1 fits both forms.
  const uint16_t unit = uint8_t(glyph);
  ctx->measureTextCB(ctx->utf8Input ? static_cast<const void*>(&glyph) : &unit, 1, scriptLevel, 0, 0, box,
                     ctx->cbClient);
}

void MMLMeasureRun(MMLContext* ctx, const MMLRun& run, int32_t scriptLevel, uint8_t italic, uint8_t bold,
                   MMLBox* box) {
  if (!ctx->measureTextCB) {
    box->descent = box->ascent = box->width = 0;
    return;
  }
  ctx->measureTextCB(run.text, run.length, scriptLevel, italic, bold, box, ctx->cbClient);
}

// Thickness is 5% of the size s, held between 0.005 em and 0.1 em. The limits meet the slope: at s
// = 2 em, 0.05 * s is just 0.1 em, so there is no jump.
double MMLStrokeThickness(double s, double em) {
  if (s >= 2 * em) return 0.1 * em;
  if (s < 0.1 * em) return 0.005 * em;
  return 0.05 * s;
}

// -------------------------------------------------------------------------------------------------------------
// Lengths

double MMLDecodeLength(MMLContext* ctx, const uint16_t* value, int32_t scriptLevel, int32_t* isUnsigned) {
  // The value must end with a zero unit, since each scan runs until a unit fails to match.
  const uint16_t* s = value;
  while (IsSpace(*s)) ++s;
  int32_t sign = 0;
  if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
  // Set before any return, so even a zero length reports whether it carried a sign. An explicit
  // plus counts as signed.
  if (isUnsigned) *isUnsigned = sign == 0;
  double number = 0;
  while (*s >= '0' && *s <= '9') number = number * 10 + (*s++ - '0');
  if (*s == '.') {
    ++s;
    // Each digit after the point weighs a tenth of the one before: "1.25" adds 2 * 0.1 and 5 *
    // 0.01 to 1.
    double scale = 0.1;
    while (*s >= '0' && *s <= '9') {
      number += (*s++ - '0') * scale;
      scale /= 10;
    }
  }
  // Also catches a value without digits, and spares the measure callback, as zero needs no unit.
  if (number == 0) return 0;
  if (sign < 0) number = -number;
  while (IsSpace(*s)) ++s;
  // Compares just the next two units, case-sensitively. The second is read only if the first
  // matched, so the scan cannot pass the terminator.
  auto unit = [s](char a, char b) { return s[0] == uint16_t(a) && s[1] == uint16_t(b); };
  if (unit('e', 'm')) return number * MMLEm(ctx, scriptLevel);
  if (unit('e', 'x')) {
    MMLBox box{};
    MMLMeasureGlyph(ctx, 'x', scriptLevel, &box);
    // The ex is the full height of "x" at this level; descent is 0 or negative, so subtracting it
    // adds the part below the baseline.
    return number * (box.ascent - box.descent);
  }
  if (unit('p', 'x')) return number * ctx->pixelScale;
  if (unit('p', 't')) return number * ctx->pointScale;
  // The absolute units are turned into points first, then into drawing units: "2in" with
  // pointScale 1 gives 144.
  if (unit('p', 'c')) return number * 12 * ctx->pointScale;
  if (unit('i', 'n')) return number * 72 * ctx->pointScale;
  if (unit('c', 'm')) return number * 28.3465 * ctx->pointScale;
  if (unit('m', 'm')) return number * 2.83465 * ctx->pointScale;
  // A percentage has no reference length here and yields 0. A missing or unknown unit falls
  // through and counts as points.
  if (s[0] == '%') return 0;
  return number * ctx->pointScale;
}
