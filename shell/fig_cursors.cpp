/*
 * Draws small cursor images as vector paths on a 16 by 16 point grid and keeps them for reuse, one
 * vector of cursors per device pixel ratio. A request for a kind goes through TVCursorInit, which
 * on a ratio's first use has Make paint each kind at that scale; later requests only look the
 * cursor up. The numeric order of TVCursorKind indexes both the hot spots and the vectors, so a
 * kind that is added or moved needs kHotSpots and kTVCursorCount changed with it.
 */
#include "shell/fig_cursors.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Indexed by the value of TVCursorKind. Entry 0 is the pointing finger, active at its tip; the
// arrows of cursorPanTilt, entry 15, cross at (9, 9), hence its different spot.
constexpr QPoint kHotSpots[kTVCursorCount] = {
    {6, 0}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8},
    {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {9, 9}, {9, 9}, {8, 9},
};

// A figure drawn twice: a white halo, then the black line, so that it shows on any background.
void Stroke(QPainter& p, const QPainterPath& path, double width = 1.2) {
  // The white pen is 2 points wider, which leaves 1 point of halo on each side; drawn second, it
  // would cover the black line.
  p.strokePath(path, QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.strokePath(path, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A line from a to b with arrow heads at the ends asked for.
QPainterPath Arrow(QPointF a, QPointF b, bool headA, bool headB) {
  QPainterPath path(a);
  path.lineTo(b);
  const QPointF d = b - a;
  const double length = std::hypot(d.x(), d.y());
  // Equal ends give no direction, and the division below would be by zero.
  if (length == 0) return path;
  const QPointF u = d / length, n(-u.y(), u.x());
  constexpr double kHead = 3.0;
  // `back` is the unit vector from the tip into the line, so each barb runs 3 back and 3 sideways.
  // For (1, 8) to (15, 8), u is (1, 0) and n is (0, 1): the head at a goes (4, 11), (1, 8), (4,
  // 5). The path then ends on a barb, so a caller adding a line has to moveTo first.
  auto head = [&](QPointF tip, QPointF back) {
    path.moveTo(tip + kHead * (back + n));
    path.lineTo(tip);
    path.lineTo(tip + kHead * (back - n));
  };
  if (headA) head(a, u);
  if (headB) head(b, -u);
  return path;
}

// The lens of the zoom cursors, with a plus or a minus, and horizontal arrows for the x-only ones.
void Lens(QPainter& p, bool plus, bool xOnly) {
  QPainterPath path;
  path.addEllipse(QPointF(8, 8), 5, 5);
  path.moveTo(11.6, 11.6);
  path.lineTo(15, 15);
  path.moveTo(5.5, 8);
  path.lineTo(10.5, 8);
  if (plus) {
    path.moveTo(8, 5.5);
    path.lineTo(8, 10.5);
  }
  Stroke(p, path);
  if (xOnly) Stroke(p, Arrow({0.5, 1.5}, {7.5, 1.5}, true, true), 1.0);
}

// An open hand, with arrows along x or y for the one-axis hands.
void Hand(QPainter& p, bool alongX, bool alongY) {
  QPainterPath path;
  path.addRoundedRect(QRectF(4, 8, 8, 6), 2, 2);
  for (int i = 0; i < 4; ++i) {
    path.moveTo(5 + 2 * i, 8);
    // Fingers stand at x 5, 7, 9 and 11; the outer two stop at y 4, the inner two reach 2.5.
    path.lineTo(5 + 2 * i, i == 0 || i == 3 ? 4 : 2.5);
  }
  Stroke(p, path);
  if (alongX) Stroke(p, Arrow({0.5, 15}, {15.5, 15}, true, true), 1.0);
  if (alongY) Stroke(p, Arrow({15, 0.5}, {15, 15.5}, true, true), 1.0);
}

void Draw(QPainter& p, TVCursorKind kind) {
  switch (kind) {
    case TVCursorKind::cursorIndex: {
      QPainterPath path;
      path.moveTo(5, 8);
      path.lineTo(5, 1.5);
      path.quadTo(6, 0, 7, 1.5);
      path.lineTo(7, 8);
      path.addRoundedRect(QRectF(3, 8, 10, 7), 2.5, 2.5);
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorZoomin: Lens(p, true, false); break;
    case TVCursorKind::cursorZoomout: Lens(p, false, false); break;
    case TVCursorKind::cursorZoominx: Lens(p, true, true); break;
    case TVCursorKind::cursorZoomoutx: Lens(p, false, true); break;
    case TVCursorKind::cursorHand: Hand(p, false, false); break;
    case TVCursorKind::cursorHandx: Hand(p, true, false); break;
    case TVCursorKind::cursorHandy: Hand(p, false, true); break;
    case TVCursorKind::cursorResizeH: {
      QPainterPath path = Arrow({1, 8}, {15, 8}, true, true);
      path.moveTo(8, 4);
      path.lineTo(8, 12);
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorResizeV: {
      QPainterPath path = Arrow({8, 1}, {8, 15}, true, true);
      path.moveTo(4, 8);
      path.lineTo(12, 8);
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorResizeDiag: Stroke(p, Arrow({2, 2}, {14, 14}, true, true)); break;
    case TVCursorKind::cursorResizeBackDiag: Stroke(p, Arrow({14, 2}, {2, 14}, true, true)); break;
    case TVCursorKind::cursorOrbit: {
      QPainterPath path;
      // Qt counts arc angles counter-clockwise from three o'clock: from 120, a sweep of 300 ends
      // at 60 and leaves a gap at the top. Without arcMoveTo, arcTo would first draw a line from
      // the path's origin.
      path.arcMoveTo(QRectF(2, 2, 12, 12), 120);
      path.arcTo(QRectF(2, 2, 12, 12), 120, 300);
      path.addPath(Arrow({4.5, 3.5}, {2.5, 5.5}, false, true));
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorOrbitx: {
      QPainterPath path;
      path.arcMoveTo(QRectF(1, 5, 14, 6), 160);
      path.arcTo(QRectF(1, 5, 14, 6), 160, 320);
      path.addPath(Arrow({3.5, 6}, {1.5, 7.5}, false, true));
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorRoll: {
      QPainterPath path;
      path.arcMoveTo(QRectF(2, 2, 12, 12), 30);
      path.arcTo(QRectF(2, 2, 12, 12), 30, 120);
      path.addPath(Arrow({4.5, 3.5}, {2, 6}, false, true));
      path.moveTo(8, 5);
      path.lineTo(8, 14);
      Stroke(p, path);
      break;
    }
    case TVCursorKind::cursorPanTilt: {
      QPainterPath path = Arrow({9, 2}, {9, 16}, true, true);
      path.addPath(Arrow({2, 9}, {16, 9}, true, true));
      Stroke(p, path, 1.0);
      break;
    }
    case TVCursorKind::cursorDolly: {
      QPainterPath path = Arrow({9, 2}, {9, 16}, true, true);
      path.addRect(QRectF(6, 7, 6, 4));
      Stroke(p, path, 1.0);
      break;
    }
    case TVCursorKind::cursorDollyFwd: {
      QPainterPath path = Arrow({8, 15}, {8, 1}, false, true);
      path.addRect(QRectF(5, 9, 6, 4));
      Stroke(p, path, 1.0);
      break;
    }
  }
}

QCursor Make(TVCursorKind kind, double ratio) {
  const int side = static_cast<int>(std::lround(kTVCursorPoints * ratio));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter ends with this block, before the image becomes a pixmap. Its scale lets Draw
    // work in points at any ratio.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio, ratio);
    Draw(p, kind);
  }
  const QPoint hot = TVCursorHotSpot(kind);
  // Hot spot and image scale alike: at ratio 1.5 the side is 24 and (8, 8) becomes (12, 12).
  return QCursor(QPixmap::fromImage(image), static_cast<int>(std::lround(hot.x() * ratio)),
                 static_cast<int>(std::lround(hot.y() * ratio)));
}

// The cursors made so far, by ratio; they live until the process ends.
std::map<double, std::vector<QCursor>>& Made() {
  // Never deleted, so no QCursor is destroyed during static destruction. A std::map keeps its
  // elements in place, so a reference into one ratio's vector survives the adding of another
  // ratio.
  static auto* made = new std::map<double, std::vector<QCursor>>;
  return *made;
}

// Runtime cursor codes 1 to 23 (9 is the arrow).
constexpr int kCodeKinds[24] = {
    -1,
    int(TVCursorKind::cursorIndex),
    int(TVCursorKind::cursorZoomin),
    int(TVCursorKind::cursorZoomout),
    int(TVCursorKind::cursorZoominx),
    int(TVCursorKind::cursorZoomoutx),
    int(TVCursorKind::cursorHand),
    int(TVCursorKind::cursorHandx),
    int(TVCursorKind::cursorHandy),
    -1,
    int(TVCursorKind::cursorResizeV),
    int(TVCursorKind::cursorResizeV),
    int(TVCursorKind::cursorResizeH),
    int(TVCursorKind::cursorResizeH),
    int(TVCursorKind::cursorResizeBackDiag),
    int(TVCursorKind::cursorResizeDiag),
    int(TVCursorKind::cursorResizeDiag),
    int(TVCursorKind::cursorResizeBackDiag),
    int(TVCursorKind::cursorOrbit),
    int(TVCursorKind::cursorOrbitx),
    int(TVCursorKind::cursorRoll),
    int(TVCursorKind::cursorPanTilt),
    int(TVCursorKind::cursorDolly),
    int(TVCursorKind::cursorDollyFwd),
};

}  // namespace

QPoint TVCursorHotSpot(TVCursorKind kind) { return kHotSpots[static_cast<int>(kind)]; }

void TVCursorInit(double devicePixelRatio) {
  // The negated test catches NaN too, which as a key would break the map's ordering.
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1;
  std::vector<QCursor>& cursors = Made()[devicePixelRatio];
  // operator[] has just made an empty vector for a new ratio, so empty means not made yet.
  if (!cursors.empty()) return;
  for (int k = 0; k < kTVCursorCount; ++k) cursors.push_back(Make(static_cast<TVCursorKind>(k), devicePixelRatio));
}

const QCursor& TVCursor(TVCursorKind kind, double devicePixelRatio) {
  // Repeats the correction of TVCursorInit, because the lookup below has to use the key that was
  // filled there.
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1;
  TVCursorInit(devicePixelRatio);
  return Made()[devicePixelRatio][static_cast<size_t>(kind)];
}

bool TVCursorForCode(int64_t code, double devicePixelRatio, QCursor* cursor) {
  if (code == 0 || code == 9) {
    *cursor = QCursor(Qt::ArrowCursor);
    return true;
  }
  // Keeps the index inside kCodeKinds. Its -1 entries, 0 and 9, were answered above, so the cast
  // below never meets them.
  if (code < 1 || code > 23) return false;
  *cursor = TVCursor(static_cast<TVCursorKind>(kCodeKinds[code]), devicePixelRatio);
  return true;
}
