// Symbols the MathML engine draws as outlines so that they stretch to what they enclose: radicals, fences,
// parentheses and braces, large operators, integrals and horizontal accents; and the flattening of cubic curves
// for hosts without a curve callback.
#include <cmath>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"

namespace {

// a / b, or 0 for a degenerate box.
double Ratio(double a, double b) { return b != 0 ? a / b : 0; }

// With no line callback the call succeeds without drawing. A callback that returns 0 gives false,
// which the callers pass up at once.
bool Lines(MMLContext* ctx, const double* xs, const double* ys, int32_t n, int32_t level, const uint8_t* colour,
           uint8_t fill) {
  return !ctx->drawLineCB || ctx->drawLineCB(xs, ys, n, level, colour, fill, ctx->cbClient) != 0;
}

// N is fixed at the call, so a list longer than N does not compile. A shorter one does and its
// missing points become zeros, so count both lists when a shape changes.
template <int32_t N>
bool Polyline(MMLContext* ctx, const double (&xs)[N], const double (&ys)[N], int32_t level, const uint8_t* colour,
              uint8_t fill) {
  return Lines(ctx, xs, ys, N, level, colour, fill);
}

// One character drawn as text (upright, not bold).
bool Glyph(MMLContext* ctx, uint16_t c, int32_t level, const uint8_t* colour, double x, double y) {
  if (!ctx->drawTextCB) return true;
  if (!ctx->utf8Input) return ctx->drawTextCB(&c, 1, level, 0, 0, colour, x, y, ctx->cbClient) != 0;
  uint8_t bytes[4];
  const int32_t n = MMLEncodeUTF8(c, bytes);
  return ctx->drawTextCB(bytes, n, level, 0, 0, colour, x, y, ctx->cbClient) != 0;
}

// Points given as (across, along) pairs: for a vertical symbol across is x, for a horizontal one it is y.
template <int32_t N>
bool CurveAcross(MMLContext* ctx, bool vertical, const double (&across)[N], const double (&along)[N], int32_t level,
                 const uint8_t* colour) {
  return vertical ? drawCurve(ctx, across, along, N, level, colour, 1)
                  : drawCurve(ctx, along, across, N, level, colour, 1);
}

}  // namespace

// Each segment takes three new points and starts where the one before ended. The start point is
// written once and a segment adds 15, so 4 points give 16 and 22 give 106, the maximum with seven
// segments. Both output arrays must have room for that.
int32_t MMLFlattenCurve(const double* xs, const double* ys, int32_t n, double* outX, double* outY) {
  if (n <= 0) return 0;
  outX[0] = xs[0];
  outY[0] = ys[0];
  int32_t k = 1;
  if (n < 4) return k;
  int32_t segments = (n - 1) / 3;
  if (segments > 7) segments = 7;
  for (int32_t s = 0; s < segments; ++s) {
    const double* px = xs + 3 * s;
    const double* py = ys + 3 * s;
    for (int32_t i = 1; i <= 15; ++i) {
      const double t = i / 15.0;
      const double u = 1 - t;
      // The four weights add up to 1. At i = 15, u is exactly 0 and b3 exactly 1, so a segment
      // ends on its last control point and the next joins without a gap.
      const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      outX[k] = b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3];
      outY[k] = b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3];
      ++k;
    }
  }
  return k;
}

bool drawCurve(MMLContext* ctx, const double* xs, const double* ys, int32_t n, int32_t level,
               const uint8_t* colour, uint8_t fill) {
  if (ctx->drawCurveCB) return ctx->drawCurveCB(xs, ys, n, level, colour, fill, ctx->cbClient) != 0;
  // MMLFlattenCurve checks no bounds, so kMMLMaxFlatPoints must not drop below the 106 points that
  // seven segments give.
  double fx[kMMLMaxFlatPoints], fy[kMMLMaxFlatPoints];
  const int32_t k = MMLFlattenCurve(xs, ys, n, fx, fy);
  return k == 0 || Lines(ctx, fx, fy, k, level, colour, fill);
}

// Fills a crescent of three cubic segments: the outer curve from end1 to end2, a short step across
// the tip and the inner curve back. The bulge may lie on either side of the tips.
bool drawBigParenthesis(MMLContext* ctx, bool vertical, int32_t level, const uint8_t* colour, double bulge,
                        double tips, double end1, double end2, double em) {
  const double h = end1 - end2;
  // h is negative when end1 < end2, as in the horizontal accents. The thickness needs the plain
  // length, while the signed h keeps the steps below running from end1 to end2.
  const double T = MMLStrokeThickness(std::fabs(h), em);
  const double sigma = tips > bulge ? 1 : -1;
  // With both inner control points at q, the middle of the curve lies at tips / 4 + 3 * q / 4. For
  // bulge 0 and tips 3, q is -0.999 and the middle 0.75 - 0.749, practically on the bulge.
  const double q = bulge - 0.333 * (tips - bulge);  // the control coordinate that makes the curve reach bulge
  // Moving the inner control points by T makes the stroke about 0.76 T thick in the middle, while
  // t2 leaves 0.05 T at the ends, so the sign tapers.
  const double q2 = q + sigma * T;
  const double t2 = tips + 0.05 * sigma * T;
  const double e1 = end1, e2 = end2;
  const double across[10] = {tips, q, q, tips, t2, t2, t2, q2, q2, t2};
  const double along[10] = {e1, e1 - h / 4, e1 - 3 * h / 4, e2, e2, e2, e2, e1 - 3 * h / 4, e1 - h / 4, e1};
  return CurveAcross(ctx, vertical, across, along, level, colour);
}

// Two S-shaped segments run from end1 to the cusp at half length and on to end2, a short one steps
// across the tip, and two more return: five segments, hence 16 points.
bool drawBigBrace(MMLContext* ctx, bool vertical, int32_t level, const uint8_t* colour, double cusp, double tips,
                  double end1, double end2, double em) {
  const double h = end1 - end2;
  const double T = MMLStrokeThickness(std::fabs(h), em);
  const double d = tips, c = cusp, e1 = end1, e2 = end2;
  const double dl = c > d ? T : -T;  // towards the cusp
  // The control points swing between d and c, which bends each half towards the cusp and back
  // before it gets there. The return path is shifted by the full T at the control points but by
  // 0.1 T at the ends and the cusp, so those stay sharp.
  const double across[16] = {d,  c,      d,  c,  d,           c,      d,           d + 0.1 * dl,
                             d + 0.1 * dl, d + 0.1 * dl, c + dl, d + dl, c + 0.1 * dl, d + dl, c + dl, d + 0.1 * dl};
  const double along[16] = {e1,           e1 - 0.1 * h, e1 - 0.4 * h, e1 - 0.5 * h, e1 - 0.6 * h, e1 - 0.9 * h,
                            e2,           e2,           e2,           e2,           e1 - 0.9 * h, e1 - 0.6 * h,
                            e1 - 0.5 * h, e1 - 0.4 * h, e1 - 0.1 * h, e1};
  return CurveAcross(ctx, vertical, across, along, level, colour);
}

// Values of y grow upwards: descent is added as it stands and is negative below y. A character
// without a case draws nothing and counts as success.
bool drawBigSymbol(MMLContext* ctx, int32_t level, int32_t stretchy, const uint8_t* colour, uint16_t character,
                   double x, double y, double descent, double ascent, double em) {
  // Here the symbol gets a height of one em around y, whatever height was passed in.
  if (stretchy == 1) {
    ascent = 0.5 * em;
    descent = -0.5 * em;
  }
  // The width follows the height: ascent 8 and descent -4 give 0.15 * 12 = 1.8. A box without
  // height takes 0.3 em so that the symbol still has a width.
  const double u = ascent - descent == 0 ? 0.3 * em : 0.15 * (ascent - descent);
  const double L = x, R = x + u, x10 = x + 0.1 * u, x90 = x + 0.9 * u, mid = x + 0.5 * u;
  const double top = y + ascent, bottom = y + descent, middle = (top + bottom) / 2;
  switch (character) {
    case '(':
      return drawBigParenthesis(ctx, true, level, colour, L, R, top, bottom, em);
    case ')':
      return drawBigParenthesis(ctx, true, level, colour, R, L, top, bottom, em);
    case '{':
      return drawBigBrace(ctx, true, level, colour, L, R, top, bottom, em);
    case '}':
      return drawBigBrace(ctx, true, level, colour, R, L, top, bottom, em);
    case '[':
      return Polyline<4>(ctx, {x90, x10, x10, x90}, {top, top, bottom, bottom}, level, colour, 0);
    case ']':
      return Polyline<4>(ctx, {x10, x90, x90, x10}, {top, top, bottom, bottom}, level, colour, 0);
    case '/':
      return Polyline<2>(ctx, {R, L}, {top, bottom}, level, colour, 0);
    case '\\':
      return Polyline<2>(ctx, {L, R}, {top, bottom}, level, colour, 0);
    case '<':
    case 0x27E8:
      return Polyline<3>(ctx, {R, L, R}, {top, middle, bottom}, level, colour, 0);
    case '>':
    case 0x27E9:
      return Polyline<3>(ctx, {L, R, L}, {top, middle, bottom}, level, colour, 0);
    case '|':
      return Polyline<2>(ctx, {mid, mid}, {top, bottom}, level, colour, 0);
    case 0x2016:
      return Polyline<2>(ctx, {x10, x10}, {top, bottom}, level, colour, 0) &&
             Polyline<2>(ctx, {x90, x90}, {top, bottom}, level, colour, 0);
    case 0x2308:
      return Polyline<3>(ctx, {R, L, L}, {top, top, bottom}, level, colour, 0);
    case 0x2309:
      return Polyline<3>(ctx, {L, R, R}, {top, top, bottom}, level, colour, 0);
    case 0x230A:
      return Polyline<3>(ctx, {R, L, L}, {bottom, bottom, top}, level, colour, 0);
    case 0x230B:
      return Polyline<3>(ctx, {L, R, R}, {bottom, bottom, top}, level, colour, 0);
    default:
      return true;
  }
}

// Draws overlapping integral signs as filled outlines, then a ring across them if circle is set.
// signs must be at least 1, since the width is divided by it.
bool drawLargeInt(MMLContext* ctx, int32_t level, const uint8_t* colour, int32_t signs, bool circle, double X,
                  double W, double y, double descent, double ascent, double T) {
  const double yt = y + ascent, yb = y + descent, ym = y + (ascent + descent) / 2, m = (ascent - descent) / 2;
  // With W = 12 and three signs the step is 2 and a sign is 12 - 2 * 2 = 8 wide, so the last one
  // runs from 4 to 12 and the row fills W exactly.
  const double step = W / (2 * signs);
  const double w = W - step * (signs - 1);
  const double l = 0.1 * w, o = 0.15 * w;
  // The hooks bend by these; a sign not taller than its hooks keeps them straight.
  const double d1 = m - l > 0 ? 0.4 * l * w / (m - l) : 0;
  const double d2 = m - o > 0 ? 0.4 * o * w / (m - o) : 0;
  for (int32_t i = 0; i < signs; ++i) {
    const double u = X + i * step;
    // Seven segments: top hook, stem down, bottom hook, a 0.1 T step across its end, then hook,
    // stem and top hook back. The inner control points of the two stems lie T apart. The outline
    // ends 0.1 T left of its start.
    const double xs[22] = {u + w,           u + w,           u + 0.85 * w + d1, u + 0.85 * w,
                           u + 0.45 * w - T / 2, u + 0.55 * w - T / 2, u + 0.2 * w,  u + 0.2 * w - d2,
                           u,               u,               u + 0.1 * T,       u + 0.1 * T,
                           u + 0.1 * T,     u + 0.1 * T,     u + 0.2 * w - d2,  u + 0.2 * w,
                           u + 0.55 * w + T / 2, u + 0.45 * w + T / 2, u + 0.85 * w, u + 0.85 * w + d1,
                           u + w - 0.1 * T, u + w - 0.1 * T};
    const double ys[22] = {yt - l, yt, yt,     yt,     ym, ym, yb + o, yb,     yb,     yb + o, yb + o,
                           yb + o, yb + o, yb, yb, yb + o, ym, ym, yt - l, yt, yt, yt - l};
    if (!drawCurve(ctx, xs, ys, 22, level, colour, 1)) return false;
  }
  if (circle) {
    // 0.55 r is the usual control distance for a quarter circle: the middle of an arc lies at (3 *
    // 0.55 + 4) / 8 = 0.706 r in x and y, against 0.707 on a true circle.
    const double cx = X + W / 2, cy = ym, r = W / 3, k = 0.55 * r;
    const double arcs[4][2][4] = {
        {{cx, cx + k, cx + r, cx + r}, {cy + r, cy + r, cy + k, cy}},
        {{cx, cx + k, cx + r, cx + r}, {cy - r, cy - r, cy - k, cy}},
        {{cx, cx - k, cx - r, cx - r}, {cy + r, cy + r, cy + k, cy}},
        {{cx, cx - k, cx - r, cx - r}, {cy - r, cy - r, cy - k, cy}},
    };
    for (const auto& arc : arcs) {
      if (!drawCurve(ctx, arc[0], arc[1], 4, level, colour, 0)) return false;
    }
  }
  return true;
}

bool MMLDrawRadical(MMLContext* ctx, const MMLLayout* layout, const MMLNode* n) {
  if (n->firstChild < 0) return true;
  const MMLNode* b = &layout->nodes[n->firstChild];
  double X, R, y0, h, yt, T;
  int32_t level;
  // A root also holds an index, so its sizes come from the base's own box, with the bar 0.2 em
  // above it. For the square root the node's box already contains that 0.2 em and h takes it off
  // again. In both branches yt - y0 comes to h + 0.2 em.
  if (n->type == MML_MROOT) {
    X = b->box.x;
    R = b->box.x + b->box.width;
    y0 = b->box.y + b->box.descent;
    h = b->box.ascent - b->box.descent;
    yt = b->box.y + b->box.ascent + 0.2 * MMLNodeEm(ctx, b);
    T = MMLStrokeThickness(n->box.ascent - n->box.descent, MMLNodeEm(ctx, n));
    level = b->scriptLevel;
  } else {
    const double em = MMLNodeEm(ctx, n);
    X = b->box.x;
    R = n->box.x + n->box.width;
    y0 = n->box.y + n->box.descent;
    h = n->box.ascent - 0.2 * em - n->box.descent;
    yt = n->box.y + n->box.ascent;
    T = MMLStrokeThickness(h, em);
    level = n->scriptLevel;
  }
  const double a = 0.3 * T;
  // The long stroke climbs from (X - 0.3 h, y0) to (X, yt), and y7 is its height at a distance a
  // from the foot. With h = 10, yt - y0 = 12 and a = 0.3 that is 12 * 0.3 / 3 = 1.2 above y0.
  const double y7 = y0 + (yt - y0) * Ratio(a, 0.3 * h);  // on the long stroke
  // Short stroke down to the foot, long stroke up, along the bar and back on the same line, then
  // down the other side. Four points share yt, so the bar has no thickness of its own in the
  // outline.
  const double xs[8] = {X - 0.5 * h, X - 0.3 * h, X, R, R, X, X - 0.3 * h + a, X - 0.5 * h + a};
  const double ys[8] = {y0 + 0.5 * h, y0, yt, yt, yt, yt, y7, y7 + 0.5 * h};
  return Lines(ctx, xs, ys, 8, level, MMLNodeColour(n), 1);
}

bool MMLDrawLargeOperator(MMLContext* ctx, const MMLNode* n, uint16_t c) {
  const double em = MMLNodeEm(ctx, n);
  // Side spacing and vertical padding belong to the box but not to the sign, so they are taken off
  // before the outline is sized.
  const double X = n->box.x, W = n->box.width - n->lspace - n->rspace;
  const double yb = n->box.y + n->box.descent + n->padDepth;
  const double yt = n->box.y + n->box.ascent - n->padHeight;
  const double H = yt - yb, ym = (yb + yt) / 2;
  const double T = MMLStrokeThickness(H, em);
  const int32_t level = n->scriptLevel;
  const uint8_t* colour = MMLNodeColour(n);
  switch (c) {
    case 0x220F:
      return Polyline<8>(ctx, {X, X, X + W, X + W, X + W - T, X + W - T, X + T, X + T},
                         {yb, yt, yt, yb, yb, yt - 0.1 * T, yt - 0.1 * T, yb}, level, colour, 1);
    case 0x2210:
    case 0x2A3F:
      return Polyline<8>(ctx, {X, X, X + W, X + W, X + W - T, X + W - T, X + T, X + T},
                         {yt, yb, yb, yt, yt, yb + 0.1 * T, yb + 0.1 * T, yt}, level, colour, 1);
    case 0x2211:
      // Both inner corners lie on the line of the lower stroke, which rises H over a run of W: at
      // height T it has run W * T / H, and T / 2 past the middle it has risen T * H / (2 W) more.
      // Ratio guards against a sign without height or width.
      return Polyline<10>(ctx,
                          {X + W, X, X + W / 2, X, X + W, X + W, X + W * Ratio(T, H), X + W / 2 + T / 2, X + T, X + W},
                          {yt, yt, ym, yb, yb, yb + T, yb + T, ym + (T / 2) * Ratio(H, W), yt - 0.1 * T, yt - 0.1 * T},
                          level, colour, 1);
    case 0x22C0:
      return Polyline<3>(ctx, {X, X + W / 2, X + W}, {yb, yt, yb}, level, colour, 0);
    case 0x22C1:
      return Polyline<3>(ctx, {X, X + W / 2, X + W}, {yt, yb, yt}, level, colour, 0);
    case 0x22C2: {
      const double xs[10] = {X, X, X, X, X, X + W, X + W, X + W, X + W, X + W};
      // The arch's control points lie H / 9 above the top so that the curve just touches it: its
      // middle is (2 * 2/3 + 6 * 10/9) / 8 = 1 times H above yb. The union below reaches yb in the
      // same way.
      const double ys[10] = {yb, yb, yb + 2 * H / 3, yb + 2 * H / 3, yt + H / 9,
                             yt + H / 9, yb + 2 * H / 3, yb + 2 * H / 3, yb, yb};
      return drawCurve(ctx, xs, ys, 10, level, colour, 0);
    }
    case 0x22C3:
    case 0x2A04: {
      const double xs[10] = {X, X, X, X, X, X + W, X + W, X + W, X + W, X + W};
      const double ys[10] = {yt, yt, yb + H / 3, yb + H / 3, yb - H / 9, yb - H / 9, yb + H / 3, yb + H / 3, yt, yt};
      if (!drawCurve(ctx, xs, ys, 10, level, colour, 0)) return false;
      if (c == 0x22C3) return true;
      return Polyline<2>(ctx, {X + W / 4, X + 3 * W / 4}, {ym, ym}, level, colour, 0) &&
             Polyline<2>(ctx, {X + W / 2, X + W / 2}, {ym - W / 4, ym + W / 4}, level, colour, 0);
    }
    case 0x222B:
    case 0x222C:
    case 0x222D:
    case 0x2A0C:
    case 0x222E:
    case 0x222F: {
      const int32_t signs = c == 0x222B || c == 0x222E ? 1 : c == 0x222C || c == 0x222F ? 2 : c == 0x222D ? 3 : 4;
      const bool circle = c == 0x222E || c == 0x222F;
      return drawLargeInt(ctx, level, colour, signs, circle, X, W, n->box.y, n->box.descent + n->padDepth,
                          n->box.ascent - n->padHeight, T);
    }
    default:  // the clockwise integrals and the circled operators are drawn as text
      return Glyph(ctx, c, level, colour, X, ym);
  }
}

// y is the middle line of the accent and k its half height. X and w may be narrowed before a shape
// is chosen, so the cases must use them and not the box.
bool MMLDrawAccent(MMLContext* ctx, const MMLNode* n, uint16_t c) {
  const double em = MMLNodeEm(ctx, n);
  const double W = n->box.width - n->lspace - n->rspace, y = n->box.y;
  double X = n->box.x, w = W, k = 0.15 * em;
  // Such an accent is cut to 0.6 em, centred over the box and made lower. With em = 10 and W = 20,
  // X moves right by 10 - 3 = 7, w becomes 6 and k 0.45. A narrower box keeps its full width.
  if ((n->stretchy == 1 || (c == 0x02D8 && n->stretchy == 0)) && W > 0.6 * em) {
    X = n->box.x + W / 2 - 0.3 * em;
    w = 0.6 * em;
    k = 0.045 * em;
  }
  const double T = MMLStrokeThickness(w, em);
  const int32_t level = n->scriptLevel;
  const uint8_t* colour = MMLNodeColour(n);
  switch (c) {
    case '_':
    case 0x203E:
      return Polyline<2>(ctx, {X, X + w}, {y, y}, level, colour, 0);
    case '^':
      return Polyline<4>(ctx, {X, X + w / 2, X + w, X + w / 2}, {y - k, y + k, y - k, y + k - T}, level, colour, 1);
    case 0x02C7:
      return Polyline<4>(ctx, {X, X + w / 2, X + w, X + w / 2}, {y + k, y - k, y + k, y - k + T}, level, colour, 1);
    case '~': {
      const double xs[10] = {X, X + 0.333 * w, X + 0.667 * w, X + w, X + w, X + w, X + w,
                             X + 0.667 * w, X + 0.333 * w, X};
      // Control points at 5 k give a wave of height k: a quarter of the way along, the centre line
      // is at (-27 + 135 - 45 + 1) / 64 = 1 times k. The way out has its control points T / 2
      // below that line, the way back T / 2 above.
      const double ys[10] = {y - k,           y + 5 * k - T / 2, y - 5 * k - T / 2, y + k,
                             y + k + 0.1 * T, y + k + 0.1 * T,   y + k + 0.1 * T,   y - 5 * k + T / 2,
                             y + 5 * k + T / 2, y - k + 0.1 * T};
      return drawCurve(ctx, xs, ys, 10, level, colour, 1);
    }
    case 0x00A8:
    case 0x02D9:
    case 0x20DB:
    case 0x20DC: {
      const int32_t dots = c == 0x00A8 ? 2 : c == 0x02D9 ? 1 : c == 0x20DB ? 3 : 4;
      for (int32_t i = 0; i < dots; ++i) {
        // Dots stand 0.25 em apart around the middle: two at -0.125 and 0.125 em, three at -0.25,
        // 0 and 0.25.
        const double dx = X + w / 2 + (i - (dots - 1) / 2.0) * 0.25 * em;
        if (!Lines(ctx, &dx, &y, 1, level, colour, 0)) return false;
      }
      return true;
    }
    case 0x02D8:
    case 0x23DD:
      return drawBigParenthesis(ctx, false, level, colour, y - k, y + k, X, X + w, em);
    case 0x23DC:
      return drawBigParenthesis(ctx, false, level, colour, y + k, y - k, X, X + w, em);
    case 0x23DE:
      return drawBigBrace(ctx, false, level, colour, y + k, y - k, X, X + w, em);
    case 0x23DF:
      return drawBigBrace(ctx, false, level, colour, y - k, y + k, X, X + w, em);
    case 0x2190:
    case 0x2192:
    case 0x2194:
      if (!Polyline<2>(ctx, {X, X + w}, {y, y}, level, colour, 0)) return false;
      if (c != 0x2190 && !Polyline<3>(ctx, {X + w - 0.3 * em, X + w, X + w - 0.3 * em}, {y - k, y, y + k}, level,
                                      colour, 0)) {
        return false;
      }
      return c == 0x2192 ||
             Polyline<3>(ctx, {X + 0.3 * em, X, X + 0.3 * em}, {y - k, y, y + k}, level, colour, 0);
    case 0x23B4:
      return Polyline<4>(ctx, {X, X, X + w, X + w}, {y - 0.8 * k, y + 0.8 * k, y + 0.8 * k, y - 0.8 * k}, level,
                         colour, 0);
    case 0x23B5:
      return Polyline<4>(ctx, {X, X, X + w, X + w}, {y + 0.8 * k, y - 0.8 * k, y - 0.8 * k, y + 0.8 * k}, level,
                         colour, 0);
    default:
      return true;
  }
}
