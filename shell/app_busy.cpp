#include "shell/app_busy.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "shell/fig_view.h"

TVBusyInput::TVBusyInput(TVObjC& bridge) : bridge_(bridge) {
  deliver_.setInterval(0);
  QObject::connect(&deliver_, &QTimer::timeout, [this] { deliverHeld(); });
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TVBusyInput::~TVBusyInput() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TVBusyInput::attach(TVBridgeHost& host) {
  host.userCancelPending = [this] { return userCancelPending(); };
}

bool TVBusyInput::userCancelPending() {
  if (bridge_.runtimeBusy() && !processing_) {
    processing_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    processing_ = false;
  }
  const bool cancel = cancel_;
  cancel_ = false;
  return cancel;
}

bool TVBusyInput::isCancelKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) return true;
  const Qt::KeyboardModifiers command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  return key->key() == Qt::Key_Period && command != Qt::NoModifier;
}

// Shortcut overrides are questions asked on the way to a key press, not input: they pass.
bool TVBusyInput::isUserInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::Close:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool TVBusyInput::eventFilter(QObject* watched, QEvent* event) {
  // Only events that reach the application through the cancel test's processing: a modal dialog that runs
  // during a runtime call gets its input as usual.
  if (!processing_ || !isUserInput(event)) return false;
  if (isCancelKey(event)) {
    cancel_ = true;
    return true;
  }
  // A key release of the cancel key goes with it.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
  held_.push_back(Held{watched, std::unique_ptr<QEvent>(event->clone())});
  if (!deliver_.isActive()) deliver_.start();
  return true;
}

void TVBusyInput::deliverHeld() {
  if (bridge_.runtimeBusy() || delivering_) return;  // later: the runtime is still running
  deliver_.stop();
  delivering_ = true;
  // One at a time from the front: an event whose handler runs the runtime may hold newer ones behind these.
  while (!held_.empty() && !bridge_.runtimeBusy()) {
    Held next = std::move(held_.front());
    held_.pop_front();
    if (next.target) QCoreApplication::sendEvent(next.target, next.event.get());
  }
  delivering_ = false;
  if (!held_.empty()) deliver_.start();
}

void TVBusyInput::cbProgress(int show, void*, double, double fraction) {
  for (TVFigViewObjC* view : TVFigViewObjC::arrayOfViews()) view->animateProgress(show != 0, fraction);
}
