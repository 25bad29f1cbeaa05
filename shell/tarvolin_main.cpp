// tarvolin: the application. Finds its bundle (beside the folder of the executable unless --bundle names one),
// starts the controller, which restores the saved state (the bundle's, or the one --state names) and opens the
// document's figure window, opens the file the command line names, and runs until that window closes or the
// document quits. A start that opens no figure window ends with status 1.
//
//   tarvolin [--bundle DIR] [--state FILE] [--help] [FILE]
//
// Without a display to show windows on, it says so in one line and ends with status 1.
#include <QApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>

#include "host/zia_blas_workers.h"
#include "shell/app_start.h"
#include "shell/base_bundle.h"

namespace {

// Qt's messages while the application object is made: the platform plug-in that finds no display ends the
// process with a fatal one, which becomes one line and status 1; the others are passed on afterwards.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QList<HeldMessage>* gHeld = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs("tarvolin: no display to show windows on: set DISPLAY (X11) or WAYLAND_DISPLAY, or run with "
               "QT_QPA_PLATFORM=offscreen for no windows\n",
               stderr);
    std::_Exit(1);
  }
  gHeld->append({type, QByteArray(context.category ? context.category : "default"), text});
}

void PassOnHeldMessages() {
  for (const HeldMessage& m : *gHeld) {
    const QMessageLogger log(nullptr, 0, nullptr, m.category.constData());
    switch (m.type) {
      case QtDebugMsg: log.debug("%s", qUtf8Printable(m.text)); break;
      case QtInfoMsg: log.info("%s", qUtf8Printable(m.text)); break;
      case QtWarningMsg: log.warning("%s", qUtf8Printable(m.text)); break;
      default: log.critical("%s", qUtf8Printable(m.text)); break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ZIAQuietBlasWorkers(argv);
  // The usage needs no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const TVStartOptions options = TVParseStartOptions(arguments); options.help && options.error.isEmpty()) {
    std::fputs(TVStartUsage, stdout);
    return 0;
  }
  QList<HeldMessage> held;
  gHeld = &held;
  const QtMessageHandler previous = qInstallMessageHandler(&HoldStartMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  PassOnHeldMessages();
  gHeld = nullptr;
  QCoreApplication::setOrganizationName(QStringLiteral("Tarvolin"));
  QCoreApplication::setApplicationName(QStringLiteral("Tarvolin"));
  // Closing the figure window ends the application; no other window does.
  QApplication::setQuitOnLastWindowClosed(false);

  std::unique_ptr<TVController> controller;
  const TVStartOutcome start =
      TVStartApplication(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(), controller);
  std::fputs(start.standardOutput.toLocal8Bit().constData(), stdout);
  std::fputs(start.standardError.toLocal8Bit().constData(), stderr);
  if (start.exitStatus >= 0) return start.exitStatus;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&controller] { controller->applicationWillTerminate(); });
  return app.exec();
}
