#include "shell/app_busy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "shell/fig_view.h"

namespace {

int gBusyWindowDelayMs = -1;

}  // namespace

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
  const int delayMs = gBusyWindowDelayMs < 0 ? kBusyWindowDelayMs : gBusyWindowDelayMs;
  if (watching_ && !busyWindow_ && watchClock_.elapsed() >= delayMs) showBusyWindow();
  if (bridge_.runtimeBusy() && !processing_) {
    processing_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    processing_ = false;
  }
  const bool cancel = cancel_;
  cancel_ = false;
  if (cancel && watching_) watchCancelled_ = true;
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
  // The busy window takes its input while the code runs: its button is the way to stop it.
  if (inBusyWindow(watched)) return false;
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

void TVBusyInput::setBusyWindowDelayMs(int ms) { gBusyWindowDelayMs = ms; }

void TVBusyInput::watchSlowCall(const QString& text) {
  watching_ = true;
  watchCancelled_ = false;
  watchText_ = text;
  watchClock_.start();
}

bool TVBusyInput::endWatch() {
  watching_ = false;
  busyWindow_.reset();
  return std::exchange(watchCancelled_, false);
}

QWidget* TVBusyInput::busyWindow() const { return busyWindow_.get(); }

void TVBusyInput::showBusyWindow() {
  // Only an application with widgets can show one.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  busyWindow_ = std::make_unique<QWidget>(nullptr, Qt::Window);
  busyWindow_->setWindowTitle(QStringLiteral("Tarvolin"));
  auto* layout = new QVBoxLayout(busyWindow_.get());
  layout->addWidget(new QLabel(watchText_ + QStringLiteral("\nCancel (or Esc) stops the document's code.")));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, [this] { cancel_ = true; });
  layout->addWidget(cancel);
  busyWindow_->show();
  busyWindow_->raise();
  busyWindow_->activateWindow();
}

bool TVBusyInput::inBusyWindow(const QObject* watched) const {
  if (!busyWindow_ || !watched) return false;
  if (watched == busyWindow_->windowHandle()) return true;
  if (!watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  return widget == busyWindow_.get() || busyWindow_->isAncestorOf(widget);
}

void TVBusyInput::cbProgress(int show, void*, double, double fraction) {
  for (TVFigViewObjC* view : TVFigViewObjC::arrayOfViews()) view->animateProgress(show != 0, fraction);
}
