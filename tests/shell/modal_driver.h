// Drives a modal dialog from inside its own event loop: `act` runs on the active modal widget as soon as one is
// up. A request gives up after two seconds; all of them end with the driver, so a test never hangs and no
// request outlives its test. ChooseInFilePanel picks a file in a file panel as a user does.
#pragma once
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

struct ModalDriver {
  int seen = 0;  // modal widgets acted on

  void whenModal(std::function<void(QWidget*)> act) {
    timers_.push_back(std::make_unique<QTimer>());
    QTimer* timer = timers_.back().get();
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [this, timer, tries, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->isVisible()) {
        timer->stop();
        ++seen;
        act(modal);
        return;
      }
      if (++*tries > 400) timer->stop();
    });
    timer->start();
  }

 private:
  std::vector<std::unique_ptr<QTimer>> timers_;
};

// The file panel made the active window first, as a window manager makes it (its name field then has the
// focus, which QFileDialog::selectFile leaves as it is), then the folder set and the name typed in the field.
inline void ChooseInFilePanel(QFileDialog* panel, const QString& folder, const QString& name) {
  panel->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
  auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  panel->setDirectory(folder);
  field->setText(name);
}
