// The application controller started on a bundle, for the controller's and the menus' tests: a document's
// state written as the application writes its own, a bundle holding it, and the alerts collected.
#pragma once
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"
#include "shell/app_busy.h"
#include "shell/app_controller.h"
#include "shell/fig_view.h"
#include "tools/tv_state_writer.h"

namespace {

[[maybe_unused]] std::string ReadText(const QString& path) {
  std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const QString kSamples = QStringLiteral(TV_BUNDLE_DIR "/Resources/TV_files/");

// The state of a document written by a runtime started as the application starts its own (the same
// registration); tweak runs after the document's init handlers; edit may change the reads before framing.
[[maybe_unused]] QByteArray StateOf(const std::string& source,
                                    const std::function<void(TV_struct*, int64_t)>& tweak = {},
                                    const std::function<void(std::vector<ZIAByteVec>&)>& edit = {}) {
  std::unique_ptr<TVObjC> bridge = TVObjC::initAndSetupMinSize(16 << 20, int64_t(1) << 30, true);
  if (!bridge || bridge->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, QString())) return {};
  int64_t id = -1;
  if (TVLoadAndInitDocument(bridge->getTVPtr(), "doc.tv", source, &id) != 0) return {};
  if (tweak) tweak(*bridge->getTVPtr(), id);
  TVPrepareForSave(*bridge->getTVPtr());
  std::vector<ZIAByteVec> reads = TVStateReads(*bridge->getTVPtr(), TVSaveOptions{});
  if (edit) edit(reads);
  const ZIAByteVec file = TVStateFile(reads);
  return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

struct Alert {
  QString title, text, informative;
};

struct AppFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  std::vector<Alert> alerts;
  std::unique_ptr<TVController> controller;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    store = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    TVController::setAlertHook([this](QMessageBox& box) {
      alerts.push_back({box.windowTitle(), box.text(), box.informativeText()});
    });
  }
  void TearDown() override {
    controller.reset();
    TVController::setAlertHook(nullptr);
  }

  // A bundle in the temporary folder whose state holds the bytes (no state file for a null array).
  TVBundle Bundle(const QByteArray& state) {
    TVBundle bundle{dir.filePath("bundle")};
    QDir().mkpath(bundle.resources());
    QFile::remove(bundle.statePath());
    if (!state.isNull()) {
      QFile f(bundle.statePath());
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(state);
    }
    return bundle;
  }
  TVBundle BuiltBundle() { return TVBundle{QDir::cleanPath(QStringLiteral(TV_BUNDLE_DIR))}; }

  int Start(const TVBundle& bundle) {
    controller.reset();
    controller = std::make_unique<TVController>(TVController::Setup{bundle, QString(), store.get()});
    return controller->awakeFromNib();
  }
  TV_struct* tv() const { return *controller->tv()->getTVPtr(); }
  int64_t MainId() const { return TV_GetMainInteractiveFigureId(tv()); }
  TVFigViewObjC* View() const { return controller->mainWindow()->figView(); }
  // Starts the clicker, which presses the busy window's Cancel whenever that window shows and counts the presses.
  void CancelBusyWindows(QTimer& clicker, int& clicked) {
    clicker.setInterval(5);
    QObject::connect(&clicker, &QTimer::timeout, [this, &clicked] {
      QWidget* busy = controller && controller->busyInput() ? controller->busyInput()->busyWindow() : nullptr;
      if (!busy || !busy->isVisible()) return;
      ++clicked;
      busy->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    clicker.start();
  }
};

}  // namespace
