// Restoring a saved-state file into the bridge's runtime: the bridge reads the container, and the plug-ins
// the state names are matched only against the ".so" files of one Extensions folder.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>

#include "shell/bridge.h"

// Asked with the files of the folder that match a name the state lists, before any of them is loaded: true
// lets them load. Empty: the folder is trusted.
using TVPluginConsent = std::function<bool(const QStringList& files)>;

// The plug-in names a restore could not supply (those whose files the consent refused, and the others), and
// the check that refused a damaged state.
struct TVRestoreReport {
  QStringList declinedPlugins;
  QStringList missingPlugins;
  QString damagedCheck;
  QString capRefusal;  // TVCapRefusalText of a restore out of the room the memory cap refused
};

// The message of a runtime out of the room that the memory cap refused, as for a document so for a saved
// state: "Not enough memory under the memory cap of N MiB (message); "Maximum memory" in Preferences raises the
// cap." A null string for any other failure.
QString TVCapRefusalText(TVObjC& tv, int code);

// 0, or the code of the failure: 300 when the file cannot be opened, 306 when it holds no state stream, 12 or
// 600 for plug-ins the state names that cannot be supplied (or were refused; *report, when given, names
// them), else the restore's code. Text the runtime writes while restoring still goes to the bridge's output.
int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir,
                       const TVPluginConsent& consent = {}, TVRestoreReport* report = nullptr);

// What a failed restore of the state at path means to the user: the memory cap's message when the cap refused
// the room (report.capRefusal), else one sentence naming the file (shown as given): not found, not a saved state, damaged (with the check that refused it), a plug-in it needs that is
// not installed, plug-ins declined, stopped while its restore handlers ran (code 501), written for other
// extension functions (the runtime's line in errorText); else the runtime's message.
QString TVRestoreFailureText(const QString& path, const QString& shown, int code, const TVRestoreReport& report,
                             const QString& errorText, const QString& runtimeMessage);
