// The interaction cursors of the figure views: 18 images of 16 x 16 points drawn in code, with their hot
// spots in points from the top-left corner, made once per device pixel ratio; and the table from the
// runtime's cursor codes to them.
#pragma once
#include <QCursor>
#include <QPoint>
#include <cstdint>

enum class TVCursorKind {
  cursorIndex,
  cursorZoomin,
  cursorZoomout,
  cursorZoominx,
  cursorZoomoutx,
  cursorHand,
  cursorHandx,
  cursorHandy,
  cursorResizeH,
  cursorResizeV,
  cursorResizeDiag,
  cursorResizeBackDiag,
  cursorOrbit,
  cursorOrbitx,
  cursorRoll,
  cursorPanTilt,
  cursorDolly,
  cursorDollyFwd,
};
constexpr int kTVCursorCount = 18;
constexpr int kTVCursorPoints = 16;

// Hot spot in points from the image's top-left corner.
QPoint TVCursorHotSpot(TVCursorKind kind);
// Makes the 18 cursors for a device pixel ratio (once per ratio): images of round(16 * ratio) device pixels,
// hot spots at round(hot spot * ratio). Needs a QGuiApplication.
void TVCursorInit(double devicePixelRatio);
const QCursor& TVCursor(TVCursorKind kind, double devicePixelRatio);
// The cursor a view shows for a runtime cursor code: the arrow for 0 and 9, one of the 18 for 1 to 8 and
// 10 to 23; false (the cursor stays as it is) for 24 and any other code.
bool TVCursorForCode(int64_t code, double devicePixelRatio, QCursor* cursor);
