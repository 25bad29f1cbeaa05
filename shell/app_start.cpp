#include "shell/app_start.h"

#include <QFileInfo>

#include "shell/base_bundle.h"
#include "shell/fig_window.h"

TVStartOutcome TVStartApplication(const QStringList& arguments, const QString& executableDir,
                                  std::unique_ptr<TVController>& controller, QSettings* store) {
  TVStartOutcome outcome;
  const TVStartOptions options = TVParseStartOptions(arguments);
  const QString usage = QString::fromUtf8(TVStartUsage);
  if (!options.error.isEmpty()) {
    outcome.standardError = QStringLiteral("tarvolin: ") + options.error + QLatin1Char('\n') + usage;
    outcome.exitStatus = 2;
    return outcome;
  }
  if (options.help) {
    outcome.standardOutput = usage;
    outcome.exitStatus = 0;
    return outcome;
  }
  TVController::Setup setup;
  setup.store = store;
  QString error;
  if (!TVFindBundle(options, executableDir, setup.bundle, error))
    outcome.standardError = QStringLiteral("tarvolin: ") + error + QLatin1Char('\n');
  setup.statePath = TVStatePath(options, setup.bundle);
  setup.fileFollows = !options.openPath.isEmpty();
  controller = std::make_unique<TVController>(setup);
  // The start's alerts say on standard error too why it ends.
  TVController::setAlertEcho(true);
  controller->awakeFromNib();
  // A file that does not open ends the start once its alert is answered: no other document stands in for it.
  const bool opened = !setup.fileFollows || controller->openState(QFileInfo(options.openPath).absoluteFilePath()) == 0;
  TVController::setAlertEcho(false);
  if (!opened) {
    outcome.exitStatus = 1;
    return outcome;
  }
  // Without a figure window nothing of the application could be reached.
  if (TVFigWinObjC::arrayOfWindows().isEmpty()) outcome.exitStatus = 1;
  return outcome;
}
