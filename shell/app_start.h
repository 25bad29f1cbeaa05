// The application's start from its command line: the options, the bundle, the controller's start-up, the file
// the command line names, and whether the process goes on to its event loop.
#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

#include "shell/app_controller.h"

struct TVStartOutcome {
  int exitStatus = -1;     // -1: the application runs its event loop; else the process ends with this status
  QString standardOutput;  // written before either
  QString standardError;
};

// --help: the usage on standard output, 0. A refused command line: the reason and the usage, 2. Otherwise the
// controller is made (on the store, the user's settings when null) and started, then the file the command line
// names opens as Open State opens it; each failure is an alert, also written to standard error. A start that
// leaves no figure window open ends with 1 once its alerts are dismissed.
TVStartOutcome TVStartApplication(const QStringList& arguments, const QString& executableDir,
                                  std::unique_ptr<TVController>& controller, QSettings* store = nullptr);
