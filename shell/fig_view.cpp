/*
 * Hosts one runtime instance in a widget: Qt's events go to the runtime, and the runtime draws
 * back through this view's callbacks. Most input handlers take the same path: check ready(),
 * install the draw callbacks, forward the event, then post-process if the call ran. A timer drives
 * idle work and mouse-over from the last known pointer position. Changes of size are handed over
 * separately, put off while a press or another runtime call is under way, and followed by one
 * collected update of all figures. The registry of views, the post-processing step and the message
 * field are shared by all views.
 */
#include "shell/fig_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "shell/fig_cursors.h"
#include "shell/fig_forward.h"
#include "shell/fig_keys.h"

namespace {

constexpr int kIdlePeriodMs = 20;
constexpr double kGrid = 8.0;
constexpr double kAngleUnitsPerLine = 120.0;
// A deferred drawing-area update that finds the runtime busy tries again after this long.
constexpr int kBusyRetryMs = 20;

QList<TVFigViewObjC*>& Registry() {
  // The list is allocated once and never freed, so a view destroyed late in the program's exit can
  // still take itself out of it.
  static auto* views = new QList<TVFigViewObjC*>;
  return *views;
}

int32_t gNextFigId = 0;
std::function<void()> gPostProcess;
// A QPointer turns null when its label is destroyed, so displayMessage() cannot write to a dead
// widget.
QPointer<QLabel> gMessageField;

// A forwarded call that reached the runtime and did something worth post-processing.
bool Ran(int code) { return code != ZIA_ERR_UNDEF_FUN && code != kTVFigNothingDue; }

int64_t ShiftOf(Qt::KeyboardModifiers modifiers) { return (modifiers & Qt::ShiftModifier) ? 1 : 0; }

}  // namespace

// --- Undo -------------------------------------------------------------------------------------------------

int TVFigViewUndoManager::undo() {
  TVObjC* tv = view_->tv();
  // A missing runtime is an error, while a busy one only means that nothing was done.
  if (!tv) return TV_ERR_NONEXISTENT_INSTANCE;
  if (tv->runtimeBusy()) return kTVFigNothingDue;
  TVObjC::Busy busy(*tv);
  return TV_Undo(tv->getTVPtr(), view_->instanceId());
}

int TVFigViewUndoManager::redo() {
  TVObjC* tv = view_->tv();
  if (!tv) return TV_ERR_NONEXISTENT_INSTANCE;
  if (tv->runtimeBusy()) return kTVFigNothingDue;
  TVObjC::Busy busy(*tv);
  return TV_Redo(tv->getTVPtr(), view_->instanceId());
}

bool TVFigViewUndoManager::canUndo() const {
  TVObjC* tv = view_->tv();
  return tv && TV_CanUndo(*tv->getTVPtr(), view_->instanceId());
}

bool TVFigViewUndoManager::canRedo() const {
  TVObjC* tv = view_->tv();
  return tv && TV_CanRedo(*tv->getTVPtr(), view_->instanceId());
}

// --- Registry and the application's hooks -----------------------------------------------------------------

const QList<TVFigViewObjC*>& TVFigViewObjC::arrayOfViews() { return Registry(); }

TVFigViewObjC* TVFigViewObjC::getViewByInstanceId(int64_t id) {
  for (TVFigViewObjC* view : Registry())
    if (view->instanceId_ == id) return view;
  return nullptr;
}

void TVFigViewObjC::setPostProcessCommand(std::function<void()> step) { gPostProcess = std::move(step); }

void TVFigViewObjC::postProcessCommand() {
  // An installed step replaces the default below entirely, including the repaint of views whose
  // instance has the redraw flag set.
  if (gPostProcess) {
    gPostProcess();
    return;
  }
  for (TVFigViewObjC* view : Registry()) {
    if (!view->tv_) continue;
    const TVInstance* inst = TVGetInstance(*view->tv_->getTVPtr(), view->instanceId_);
    if (inst && (inst->updateFlags & TV_UPDATE_REDRAW)) view->setNeedsDisplay();
  }
}

void TVFigViewObjC::displayMessage(const QString& text) {
  if (gMessageField) gMessageField->setText(text);
}

// --- Life -------------------------------------------------------------------------------------------------

TVFigViewObjC::TVFigViewObjC(QWidget* parent) : QWidget(parent), figId_(gNextFigId++) {
  Registry().append(this);
  TVQtInitDrawState(drawState_);
  TVQtSetDrawCallbacks(&plotCB_, kGrid, kGrid);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports moves only while a button is down, and the position that the idle
  // timer uses for mouse-over would go stale.
  setMouseTracking(true);
  setAttribute(Qt::WA_AcceptTouchEvents, false);
  timer_.setInterval(kIdlePeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { fireIdle(); });
  // The timer runs from construction on; fireIdle() returns at once until the view is ready.
  timer_.start();
}

TVFigViewObjC::~TVFigViewObjC() { prepareDiscard(); }

void TVFigViewObjC::setTv(TVObjC* tv) {
  tv_ = tv;
  setDefaultDrawCallbacks();
}

// The gate for forwarding input. It can turn false during a handler, as post-processing may run
// other code, so handlers ask again before further runtime calls.
bool TVFigViewObjC::ready() const { return tv_ && instanceId_ >= 0 && !discarded_ && !tv_->runtimeBusy(); }

QString TVFigViewObjC::title() const {
  if (!tv_) return QString();
  TV_struct* ctx = *tv_->getTVPtr();
  const char* text = nullptr;
  int64_t length = 0;
  // The file name is asked for only when the title query fails. The length is passed on, so the
  // text need not end in a null character.
  if (TV_GetTVTitle(ctx, instanceId_, &text, &length) == 0 ||
      TV_GetTVFileFilename(ctx, instanceId_, &text, &length) == 0)
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
  return QString();
}

void TVFigViewObjC::terminate() {
  if (terminated_ || !tv_ || instanceId_ < 0) return;
  // Set before the call, so that a nested request cannot terminate the instance a second time.
  terminated_ = true;
  TVObjC::Busy busy(*tv_);
  (void)TV_TerminateTVFile(tv_->getTVPtr(), instanceId_);
}

void TVFigViewObjC::prepareDiscard() {
  // Both an explicit discard and the destructor come here; the flag makes the second call do
  // nothing.
  if (discarded_) return;
  discarded_ = true;
  Registry().removeAll(this);
  timer_.stop();
  if (gMessageField == message_) gMessageField = nullptr;
  if (!tv_) return;
  // The runtime keeps the record's address: it must not outlive the view.
  TV_struct* ctx = *tv_->getTVPtr();
  // Another view may have installed its own record since, and that one must stay in place.
  if (ctx->plotCB == &plotCB_) {
    TV_SetPlotCallbacks(ctx, nullptr);
    TV_SetPlotUserData(ctx, nullptr);
  }
  if (!tv_->runtimeBusy()) terminate();
}

// --- Drawing ----------------------------------------------------------------------------------------------

void TVFigViewObjC::setDefaultDrawCallbacks() {
  if (!tv_) return;
  // The context holds one callback record at a time, while several views may share it. Each view
  // therefore installs its own record and draw state again before runtime calls that may measure
  // or draw. The pixel ratio is renewed as well, since the window may have moved to another
  // screen.
  TVQtSetDrawCallbacks(&plotCB_, kGrid, kGrid);
  TVQtSetPixelRatio(drawState_, devicePixelRatioF());
  TV_struct* ctx = *tv_->getTVPtr();
  TV_SetPlotCallbacks(ctx, &plotCB_);
  TV_SetPlotUserData(ctx, &drawState_);
}

void TVFigViewObjC::setThickLines(bool on) { TVQtSetThickLines(drawState_, on); }

void TVFigViewObjC::setDefaultFont(const QFont& font) {
  TVQtSetDefaultFont(drawState_, font);
  if (!tv_ || instanceId_ < 0) return;
  // Installed first, so that the character sizes are worked out with this view's draw state and
  // its new font.
  setDefaultDrawCallbacks();
  TV_UpdateCharSize(*tv_->getTVPtr(), instanceId_);
}

void TVFigViewObjC::resetFont() {
  drawState_.font = drawState_.defaultFont;
  drawState_.fontColor.reset();
  drawState_.underline = false;
}

void TVFigViewObjC::setNeedsDisplay() {
  needsDisplay_ = true;
  update();
}

void TVFigViewObjC::setDrawingArea(const QRectF& bounds) {
  // Callers must have checked tv_, which is used here without a test. A view of 640 by 480 is
  // passed as left 0, right 640, top 480, bottom 0.
  TVObjC::Busy busy(*tv_);
  // Left, right, top, bottom with y up.
  TV_SetDrawingArea(tv_->getTVPtr(), instanceId_, bounds.left(), bounds.left() + bounds.width(),
                    bounds.top() + bounds.height(), bounds.top());
}

void TVFigViewObjC::setDrawingAreaToBounds() {
  if (ready()) setDrawingArea(QRectF(0, 0, width(), height()));
}

void TVFigViewObjC::scheduleUpdateAllFigures() {
  // Several requests before the timer fires collapse into one update. The flag stays set during
  // the busy retries, so no second chain of timers starts.
  if (updatePending_) return;
  updatePending_ = true;
  QTimer::singleShot(0, this, [this] { runUpdateAllFigures(); });
}

void TVFigViewObjC::runUpdateAllFigures() {
  if (!tv_ || discarded_) {
    updatePending_ = false;
    return;
  }
  if (tv_->runtimeBusy()) {
    QTimer::singleShot(kBusyRetryMs, this, [this] { runUpdateAllFigures(); });
    return;
  }
  updatePending_ = false;
  // The runtime call is made from the event loop, not from within the resize that asked for it.
  if (Ran(TVFig::updateAllFigures(*tv_))) postProcessCommand();
}

void TVFigViewObjC::handOverArea() {
  if (!tv_ || instanceId_ < 0 || discarded_ || !isVisible()) return;
  const QRectF bounds(0, 0, width(), height());
  // previousBounds_ is set only after a handover, so an area that was put off still counts as
  // changed at the next try.
  if (bounds == previousBounds_) return;
  // While a press is handled, or while a runtime call further up the stack runs, the area stays as it is
  // until the call is over.
  if (suspendMakeSubPlots_ || tv_->runtimeBusy()) {
    // One retry is pending at a time. It reads the size afresh, so after a run of resizes only the
    // newest size is handed over.
    if (!areaRetryPending_) {
      areaRetryPending_ = true;
      QTimer::singleShot(kBusyRetryMs, this, [this] {
        areaRetryPending_ = false;
        handOverArea();
      });
    }
    return;
  }
  // Stops a nested resize from handing over another area in the middle of this one; such a resize
  // is put off by the branch above.
  suspendMakeSubPlots_ = true;
  setDefaultDrawCallbacks();
  setDrawingArea(bounds);
  previousBounds_ = bounds;
  scheduleUpdateAllFigures();
  suspendMakeSubPlots_ = false;
}

void TVFigViewObjC::setInstanceId(int64_t id) {
  instanceId_ = id;
  handOverArea();
}

void TVFigViewObjC::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  handOverArea();
}

// The first resize arrives before the view is visible; the area goes over when it is shown.
void TVFigViewObjC::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handOverArea();
}

void TVFigViewObjC::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Cleared before drawing, so that a request made while drawing is kept.
  needsDisplay_ = false;
  if (!tv_ || instanceId_ < 0 || discarded_) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  setDefaultDrawCallbacks();
  // The runtime paints the background of its subplots' windows; the rest of the view shows the window's.
  painter.fillRect(rect(), palette().window());
  TVQtBeginPaint(drawState_, &painter, height());
  TV_DrawSubPlots(*tv_->getTVPtr(), instanceId_, true);
  TVQtEndPaint(drawState_);
}

void TVFigViewObjC::redrawIfNeeded() {
  if (!ready()) return;
  bool should = false;
  if (TVFig::shouldMakeSubplots(*tv_, instanceId_, &should) != 0 || !should) return;
  int code = 0;
  {
    // The guard ends with this block, before post-processing, which may forward calls that a busy
    // runtime would turn away.
    TVObjC::Busy busy(*tv_);
    code = TV_MakeSubPlots(tv_->getTVPtr(), instanceId_);
  }
  if (code == 0) postProcessCommand();
}

// --- Pointer events ---------------------------------------------------------------------------------------

void TVFigViewObjC::setMessageTextField() {
  if (message_) gMessageField = message_;
}

void TVFigViewObjC::reportRefusal(int code) {
  // Only the undefined-function code is shown; other failures leave the message field alone.
  if (code == ZIA_ERR_UNDEF_FUN && message_ && tv_) message_->setText(tv_->getErrorMsg(code));
}

void TVFigViewObjC::press(QMouseEvent* event, bool doubleClick) {
  pointer_ = event->position();
  pointerKnown_ = true;
  if (event->button() != Qt::LeftButton || !ready()) return;
  setFocus(Qt::MouseFocusReason);
  // While the press is handled, handOverArea() puts changes of size off instead of changing the
  // area under the runtime.
  suspendMakeSubPlots_ = true;
  setMessageTextField();
  setDefaultDrawCallbacks();
  const double x = event->position().x(), y = flipY(event->position().y());
  const int64_t shift = ShiftOf(event->modifiers());
  const int code = doubleClick ? TVFig::mouseDoubleClick(*tv_, instanceId_, x, y, shift)
                               : TVFig::mouseDown(*tv_, instanceId_, x, y, shift);
  if (Ran(code)) postProcessCommand();
  reportRefusal(code);
  suspendMakeSubPlots_ = false;
  // Mouse-over stays off from here to the release, so the idle timer does not mix it into a drag.
  suspendMouseMove_ = true;
  pressed_ = true;
}

// A third click arrives as a plain press: only the second of a run is a double click.
void TVFigViewObjC::mousePressEvent(QMouseEvent* event) { press(event, false); }

void TVFigViewObjC::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void TVFigViewObjC::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  pointerKnown_ = true;
  // A drag needs a press that this view has taken as well as the button still held, so a drag
  // begun elsewhere is ignored.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton) || !ready()) return;
  setDefaultDrawCallbacks();
  const int code = TVFig::mouseDrag(*tv_, instanceId_, event->position().x(), flipY(event->position().y()),
                                    ShiftOf(event->modifiers()));
  // A dropped drag changed nothing, so it needs no post-processing.
  if (Ran(code) && code != kTVFigDropped) postProcessCommand();
  suspendMakeSubPlots_ = false;
}

void TVFigViewObjC::mouseReleaseEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  // The flags are reset before the ready() test; otherwise a release during a runtime call would
  // leave the view suspended.
  pressed_ = false;
  suspendMakeSubPlots_ = false;
  suspendMouseMove_ = false;
  if (!ready()) return;
  setDefaultDrawCallbacks();
  if (Ran(TVFig::mouseUp(*tv_, instanceId_, ShiftOf(event->modifiers())))) postProcessCommand();
}

void TVFigViewObjC::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!ready()) return;
  // Lines: 120 units of wheel angle, or the pixels of a touchpad over the line height. A positive x of the
  // event scrolls towards the left, which the runtime takes as a negative dx.
  QPointF lines = QPointF(event->angleDelta()) / kAngleUnitsPerLine;
  // Pixel deltas win over the angle when both are present. With a line height of 15, a delta of 30
  // pixels makes 2 lines; an angle of 120 makes 1.
  if (!event->pixelDelta().isNull()) {
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    lines = QPointF(event->pixelDelta()) / (lineHeight > 0 ? lineHeight : 1.0);
  }
  setDefaultDrawCallbacks();
  const int code = TVFig::mouseScroll(*tv_, instanceId_, event->position().x(), flipY(event->position().y()),
                                      -lines.x(), lines.y(), ShiftOf(event->modifiers()));
  if (Ran(code)) postProcessCommand();
  reportRefusal(code);
}

bool TVFigViewObjC::event(QEvent* event) {
  if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
  auto* gesture = static_cast<QNativeGestureEvent*>(event);
  if (gesture->gestureType() != Qt::ZoomNativeGesture) return QWidget::event(event);
  event->accept();
  // The event has been accepted, so it counts as handled even when nothing is forwarded.
  if (!ready()) return true;
  setDefaultDrawCallbacks();
  // The gesture's value is an increment, so 0.1 is passed as a factor of 1.1.
  const int code = TVFig::magnify(*tv_, instanceId_, gesture->position().x(), flipY(gesture->position().y()),
                                  1.0 + gesture->value());
  if (Ran(code)) postProcessCommand();
  reportRefusal(code);
  return true;
}

void TVFigViewObjC::enterEvent(QEnterEvent* event) {
  pointer_ = event->position();
  pointerKnown_ = true;
}

// pointerKnown_ stays true, so the idle timer goes on sending mouse-over with this outside
// position.
void TVFigViewObjC::leaveEvent(QEvent*) {
  // The runtime hears of the pointer outside the view, as it would from a position read outside.
  pointer_ = QPointF(-1, -1);
}

// --- Keys -------------------------------------------------------------------------------------------------

void TVFigViewObjC::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) {
    // Mouse-over runs from the timer and has no event to read modifiers from, so the Shift state
    // is kept here.
    shiftKey0_ = 1;
    return;
  }
  // Corrects the stored state if Shift was pressed or released while another widget had the focus.
  shiftKey0_ = static_cast<int>(ShiftOf(event->modifiers()));
  const uint16_t key = TVFigKeyCode(event->key(), event->text());
  if (TVFigIsCommandKey(event->modifiers()) || key == 0) {
    // The base class ignores the event, which lets it travel on to the parent widgets.
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (!ready()) return;
  const int code = TVFig::keydown(*tv_, instanceId_, key);
  if (Ran(code)) postProcessCommand();
  reportRefusal(code);
  int64_t tool = 0;
  // A key may change the mouse tool in the runtime, so the listener is told the current tool after
  // each forwarded key.
  if (actionState_ && tv_ && TVFig::getAction(*tv_, &tool) == 0) actionState_(tool);
}

void TVFigViewObjC::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) {
    shiftKey0_ = 0;
    return;
  }
  QWidget::keyReleaseEvent(event);
}

// Returning false keeps Qt from moving the focus on Tab, so Tab and Backtab arrive as key presses.
bool TVFigViewObjC::focusNextPrevChild(bool) { return false; }

// --- Idle and mouse-over ----------------------------------------------------------------------------------

void TVFigViewObjC::fireIdle() {
  if (!ready()) return;
  if (!suspendMouseMove_ && pointerKnown_ && window()->isActiveWindow()) {
    handleMouseOver(pointer_.x(), flipY(pointer_.y()));
    // Mouse-over may have post-processed, after which the view may no longer be ready for the idle
    // call.
    if (!ready()) return;
  }
  if (Ran(TVFig::idle(*tv_, instanceId_))) postProcessCommand();
}

void TVFigViewObjC::handleMouseOver(double x, double y) {
  if (!ready()) return;
  setMessageTextField();
  setDefaultDrawCallbacks();
  const int code = TVFig::mouseOver(*tv_, instanceId_, x, y, shiftKey0_);
  if (Ran(code) && code != kTVFigDropped) postProcessCommand();
  if (!ready()) return;
  int64_t which = 0;
  if (TVFig::whichCursor(*tv_, instanceId_, x, y, shiftKey0_, &which) != 0) return;
  QCursor shown;
  // A code without a cursor leaves the present one in place.
  if (TVCursorForCode(which, devicePixelRatioF(), &shown)) setCursor(shown);
}
