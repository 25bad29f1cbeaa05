// User input while a runtime call runs. A handler runs inside one runtime call on the only thread, so the
// keyboard is read by processing events from the abort test: an application-wide event filter turns the cancel
// key (Esc or Ctrl+.) into the abort answer and takes every other user-input event out of the way, keeping a
// copy that is delivered, in order, once the runtime is free again. Paint and every other event pass (timers
// find the runtime busy and return). Progress reports of the runtime go to every figure view. A call that may
// run before any window exists (restoring a state) is watched: once it has run kBusyWindowDelayMs, the cancel
// test shows a small busy window whose Cancel button (or the cancel key in it) stops the code.
#pragma once
#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>

#include "shell/bridge.h"

class QEvent;
class QWidget;

class TVBusyInput final : public QObject {
 public:
  // Filters the application's events (installed on the QCoreApplication) for this bridge.
  explicit TVBusyInput(TVObjC& bridge);
  ~TVBusyInput() override;

  // Sets the host's cancel test to userCancelPending.
  void attach(TVBridgeHost& host);
  // The cancel test: while the runtime is busy, processes the pending events (the bridge throttles the calls)
  // and answers whether the cancel key came among them since the last answer.
  bool userCancelPending();
  // Whether an event is the cancel key: Esc, or Ctrl+. (Cmd+. where the platform maps it).
  static bool isCancelKey(const QEvent* event);
  // Whether the filter holds an event of this type back while the runtime is busy.
  static bool isUserInput(const QEvent* event);
  // Events held back and not yet delivered.
  size_t heldCount() const { return held_.size(); }

  // Watches the runtime calls that follow until endWatch, which closes the busy window and answers whether the
  // cancel test answered yes meanwhile (the watched code was stopped); text says what runs.
  void watchSlowCall(const QString& text);
  bool endWatch();
  // The busy window while it is shown, else null; its Cancel button is named "cancel".
  QWidget* busyWindow() const;
  static constexpr int kBusyWindowDelayMs = 1000;
  // Tests shorten the delay (negative: kBusyWindowDelayMs).
  static void setBusyWindowDelayMs(int ms);

  // The runtime's progress callback: animateProgress on every figure view.
  static void cbProgress(int show, void* data, double elapsedSeconds, double fraction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void deliverHeld();
  void showBusyWindow();
  bool inBusyWindow(const QObject* watched) const;

  struct Held {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
  };
  TVObjC& bridge_;
  std::deque<Held> held_;
  QTimer deliver_;          // delivers the held events once the runtime is free
  bool processing_ = false;  // inside the cancel test's event processing
  bool cancel_ = false;
  bool delivering_ = false;
  bool watching_ = false;
  bool watchCancelled_ = false;
  QElapsedTimer watchClock_;
  QString watchText_;
  std::unique_ptr<QWidget> busyWindow_;
};
