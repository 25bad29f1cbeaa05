// tarvolin: the application. Finds its bundle (beside the folder of the executable unless --bundle names one),
// starts the controller, which restores the saved state (the bundle's, or the one --state names) and opens the
// document's figure window, opens the file the command line names, and runs until that window closes or the
// document quits. A start that opens no figure window ends with status 1.
//
//   tarvolin [--bundle DIR] [--state FILE] [--help] [FILE]
#include <QApplication>

#include <cstdio>

#include "host/zia_blas_workers.h"
#include "shell/app_start.h"

int main(int argc, char** argv) {
  ZIAQuietBlasWorkers(argv);
  QApplication app(argc, argv);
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
