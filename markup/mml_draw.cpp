// The second pass of the MathML engine: the text is read again, each element meets its node in document order,
// positions become absolute as elements open, and runs and symbols are drawn.
#include <cstring>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"

namespace {

// The innermost open element, or null when none is open. The stack holds node indices rather than
// pointers, so the result is looked up afresh on each call.
MMLNode* Top(MMLLayout* layout) {
  return layout->stackDepth > 0 ? &layout->nodes[layout->stack[layout->stackDepth - 1]] : nullptr;
}

bool DrawLine(MMLContext* ctx, const double* xs, const double* ys, int32_t n, int32_t thickness,
              const uint8_t* colour, uint8_t fill) {
  // Without a line callback the line counts as drawn, so the pass goes on; only an answer of 0
  // stops it.
  return !ctx->drawLineCB || ctx->drawLineCB(xs, ys, n, thickness, colour, fill, ctx->cbClient) != 0;
}

bool DrawText(MMLContext* ctx, const MMLRun& run, int32_t level, uint8_t italic, uint8_t bold,
              const uint8_t* colour, double x, double y) {
  // An empty run is never handed out; it succeeds at once, which lets a token left empty by
  // trimming pass through the same path.
  if (run.length == 0 || !ctx->drawTextCB) return true;
  return ctx->drawTextCB(run.text, run.length, level, italic, bold, colour, x, y, ctx->cbClient) != 0;
}

// A red cross at a run's origin.
bool DrawOriginMark(MMLContext* ctx, const MMLNode* n) {
  // Both strokes have half-length emWidth / 8 whatever the script level. The second is not
  // attempted once the first is refused.
  if (!ctx->debugOrigins) return true;
  static const uint8_t kRed[3] = {255, 0, 0};
  const double s = ctx->emWidth / 8;
  const double xs1[2] = {n->box.x - s, n->box.x + s}, ys1[2] = {n->box.y - s, n->box.y + s};
  const double xs2[2] = {n->box.x + s, n->box.x - s}, ys2[2] = {n->box.y - s, n->box.y + s};
  return DrawLine(ctx, xs1, ys1, 2, kMMLThinLine, kRed, 0) && DrawLine(ctx, xs2, ys2, 2, kMMLThinLine, kRed, 0);
}

bool startElementDraw(const uint16_t*, int32_t, const uint16_t*, uint8_t, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  // The first pass saw the same elements; anything else is refused rather than read out of bounds.
  if (layout->nodeCount >= layout->nodeCapacity || layout->stackDepth >= layout->stackCapacity) return false;
  // nodeCount serves as a cursor here: the pass sets it to 0 and each opening element takes the
  // next index, so document order alone matches elements to nodes.
  const int32_t index = layout->nodeCount++;
  MMLNode* n = &layout->nodes[index];
  // The parent opened earlier, so its box is already absolute and one addition is enough: a child
  // at x = 3 in a parent at x = 10 ends at 13. This must run before the push below, or Top would
  // return the node itself.
  if (const MMLNode* p = Top(layout)) {
    n->box.x += p->box.x;
    n->box.y += p->box.y;
  }
  layout->stack[layout->stackDepth++] = index;
  return true;
}

bool endElementDraw(const uint16_t*, int32_t, uint8_t, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  MMLContext* ctx = layout->ctx;
  MMLNode* n = Top(layout);
  if (!n) return false;
  // Comes before the phantom test, so hidden elements are outlined as well.
  if (ctx->debugBoxes) {
    static const uint8_t kGrey[3] = {170, 170, 170};
    static const uint8_t kDarkGrey[3] = {100, 100, 100};
    const double x = n->box.x;
    // The outline leaves out the operator spacing and the padding held in the box. With descent -3
    // and padDepth 1, for example, its lower edge lies 2 below the baseline.
    const double r = n->box.x + n->box.width - n->lspace - n->rspace;
    const double b = n->box.y + n->box.descent + n->padDepth;
    const double t = n->box.y + n->box.ascent - n->padHeight;
    const double xs[5] = {x, r, r, x, x}, ys[5] = {b, b, t, t, b};
    const double ax[2] = {x, r}, ay[2] = {n->box.y, n->box.y};
    if (!DrawLine(ctx, xs, ys, 5, kMMLThinLine, kGrey, 0) || !DrawLine(ctx, ax, ay, 2, kMMLThinLine, kDarkGrey, 0)) {
      return false;
    }
  }
  if (!(n->flags & MML_PHANTOM)) {
    const double em = MMLNodeEm(ctx, n);
    const uint8_t* colour = MMLNodeColour(n);
    const MMLBox& bx = n->box;
    if (n->type == MML_MFENCED) {
      const double h = bx.ascent - bx.descent;
      // u is the width set aside for the closing fence, with a fallback for a box without height.
      // For h = 20, em = 10 and width 50, u is 3 and the fence starts at 50 - 2 - 3 = 45 from the
      // left edge.
      const double u = h == 0 ? 0.3 * em : 0.15 * h;
      if (!drawBigSymbol(ctx, n->scriptLevel, n->stretchy, colour, n->open, bx.x + 0.2 * em, bx.y, bx.descent,
                         bx.ascent, em) ||
          !drawBigSymbol(ctx, n->scriptLevel, n->stretchy, colour, n->close, bx.x + bx.width - 0.2 * em - u, bx.y,
                         bx.descent, bx.ascent, em)) {
        return false;
      }
    } else if (n->type == MML_MFRAC) {
      // The bar lies on the node's baseline over its full width, and the script level picks its
      // thickness.
      const double xs[2] = {bx.x, bx.x + bx.width}, ys[2] = {bx.y, bx.y};
      if (!DrawLine(ctx, xs, ys, 2, n->scriptLevel, colour, 0)) return false;
    } else if (n->type == MML_MROOT || n->type == MML_MSQRT) {
      if (!MMLDrawRadical(ctx, layout, n)) return false;
    }
  }
  // Popped only after the element's own symbols are drawn, since Top has to keep naming this node
  // until then.
  --layout->stackDepth;
  return true;
}

bool charactersDraw(const uint16_t* text, int32_t nUnits, void* client) {
  auto* layout = static_cast<MMLLayout*>(client);
  MMLContext* ctx = layout->ctx;
  MMLNode* n = Top(layout);
  // Returning true skips the text without ending the pass. The flag is inherited, so testing the
  // innermost node covers hidden ancestors too.
  if (!n || (n->flags & MML_PHANTOM)) return true;
  if (n->type != MML_MI && n->type != MML_MN && n->type != MML_MTEXT && n->type != MML_MO) return true;
  // The style follows the run as the first pass measured it (only white space trimmed).
  const uint16_t* measuredText = text;
  // Two counts are kept because a lone mi character turns italic. "x" followed by 0xE89E measures
  // as 2 units and stays upright, although one character is drawn.
  int32_t measured = nUnits;
  MMLTrimRun(&measuredText, &measured, false);
  MMLTrimRun(&text, &nUnits, true);
  // Has to live until MMLFreeRun: with 16-bit text the run may point straight at this variable.
  uint16_t c = 0;
  MMLRun run;
  if (!MMLMakeTokenRun(layout, n, text, nUnits, &c, &run)) return false;
  const uint8_t* colour = MMLNodeColour(n);
  bool ok = true;
  if (n->type == MML_MO) {
    // c is 0 unless the token is exactly one unit, so longer operators are drawn as text whatever
    // their flags. The first matching flag wins.
    if (c && (n->flags & MML_LARGE_OP)) {
      ok = MMLDrawLargeOperator(ctx, n, c);
    } else if (c && (n->flags & MML_HACCENT)) {
      ok = MMLDrawAccent(ctx, n, c);
    } else if (c && (n->flags & MML_VFENCE)) {
      ok = drawBigSymbol(ctx, n->scriptLevel, n->stretchy, colour, c, n->box.x, n->box.y, n->box.descent,
                         n->box.ascent, MMLNodeEm(ctx, n));
    } else {
      ok = DrawText(ctx, run, n->scriptLevel, 0, 0, colour, n->box.x, n->box.y);
    }
  } else {
    uint8_t italic, bold;
    MMLTextStyle(n, measured, &italic, &bold);
    ok = DrawText(ctx, run, n->scriptLevel, italic, bold, colour, n->box.x, n->box.y);
  }
  ok = ok && DrawOriginMark(ctx, n);
  // Reached after a refused drawing too, so a UTF-8 copy is released on both outcomes.
  MMLFreeRun(layout, &run);
  return ok;
}

}  // namespace

int32_t MMLParse2(MMLContext* ctx, const void* text, int32_t length) {
  MMLLayout* layout = ctx->layout;
  // Also the answer to a second call, because the first one releases the layout at its end.
  if (!layout || !layout->nodes || !layout->stack) return 25;
  // Rewinds the readers to the start. They read ctx->readText, which is not set here, so that
  // buffer must still be valid.
  ctx->readPosition = 0;
  int32_t code = 0;
  if (ctx->plainMode) {
    const MMLNode& root = layout->nodes[0];
    if (ctx->drawTextCB) ctx->drawTextCB(text, length, 0, 0, 0, nullptr, root.box.x, root.box.y, ctx->cbClient);
  } else {
    const int32_t nodes = layout->nodeCount;
    layout->nodeCapacity = nodes;  // the second pass may revisit only the nodes the first one made
    layout->nodeCount = 0;
    layout->stackDepth = 0;
    layout->failure = 0;
    XMLSAXSetStartElementCB(&ctx->sax, startElementDraw);
    XMLSAXSetEndElementCB(&ctx->sax, endElementDraw);
    XMLSAXSetCharacatersCB(&ctx->sax, charactersDraw);
    XMLSAXSetEndDocumentCB(&ctx->sax, nullptr);
    XMLSAXResetParser(&ctx->sax);
    code = XMLSAXParse(&ctx->sax, nullptr);
    // A recorded failure replaces the parser's code only when parsing really stopped; it never
    // turns success into an error.
    if (code && layout->failure) code = layout->failure;
  }
  MMLRelease(ctx);
  return code;
}
