// tarvolin: the application. Finds its bundle (beside the folder of the executable unless --bundle names one),
// starts the controller, which restores the saved state (the bundle's, or the one --state names) and opens the
// document's figure window, and runs until that window closes or the document quits.
//
//   tarvolin [--bundle DIR] [--state FILE]
#include <QApplication>

#include <cstdio>

#include "shell/app_controller.h"
#include "host/zia_blas_workers.h"

int main(int argc, char** argv) {
  ZIAQuietBlasWorkers(argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tarvolin"));
  QCoreApplication::setApplicationName(QStringLiteral("Tarvolin"));
  // A failed start keeps the application running without a figure window; closing the figure window ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  const TVStartOptions options = TVParseStartOptions(QCoreApplication::arguments());
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "tarvolin: %s\nusage: tarvolin [--bundle DIR] [--state FILE]\n", qPrintable(options.error));
    return 2;
  }
  TVController::Setup setup;
  QString error;
  if (!TVFindBundle(options, QCoreApplication::applicationDirPath(), setup.bundle, error))
    std::fprintf(stderr, "tarvolin: %s\n", qPrintable(error));
  setup.statePath = TVStatePath(options, setup.bundle);

  TVController controller(setup);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&controller] { controller.applicationWillTerminate(); });
  controller.awakeFromNib();
  return app.exec();
}
