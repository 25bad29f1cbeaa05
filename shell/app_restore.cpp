/*
 * Restores a saved state into the runtime and explains a failure in one sentence.
 * TVRestoreStateFile hands the runtime a loader that asks for consent before plug-ins load and
 * notes in a report the names it could not supply. The same report then goes to
 * TVRestoreFailureText, which prefers the causes recorded there to the bare error code.
 */
#include "shell/app_restore.h"

#include <QFileInfo>

#include "engine/zia_base.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_restore.h"
#include "shell/base_settings.h"
#include "shell/base_bundle.h"

namespace {

// The bundle loader behind the consent: a name whose files are refused loads nothing.
class ConsentLoader final : public TVExtensionLoader {
 public:
  // Consent and report are held by reference, so both must outlive the loader; TVRestoreStateFile
  // keeps it as a local for one restore.
  ConsentLoader(TVObjC& tv, const QString& extensionsDir, const TVPluginConsent& consent, TVRestoreReport& report)
      : inner_(tv, extensionsDir), extensionsDir_(extensionsDir), consent_(consent), report_(report) {}
  bool loadExtensionMatchingName(const QString& name) override {
    // An empty consent function means nobody is asked and the inner loader decides alone.
    if (consent_) {
      QStringList files;
      for (const QString& file : TVExtensionFilesIn(extensionsDir_))
        if (TVPluginNameMatches(QFileInfo(file).fileName(), name)) files.append(file);
      // With no matching file there is nothing to ask about, and the name goes on to the inner
      // loader. A refused name is noted as declined only, never also as missing, which lets the
      // failure text tell the two apart.
      if (!files.isEmpty() && !consent_(files)) {
        report_.declinedPlugins.append(name);
        return false;
      }
    }
    if (inner_.loadExtensionMatchingName(name)) return true;
    report_.missingPlugins.append(name);
    return false;
  }

 private:
  TVBundleExtensionLoader inner_;
  QString extensionsDir_;
  const TVPluginConsent& consent_;
  TVRestoreReport& report_;
};

// A line of the runtime's about the registration the state was written for, or null.
QString RegistrationLine(const QString& errorText) {
  for (const char* lead : {"The saved state was written for other", "The saved state carries no fingerprint"}) {
    // The last occurrence is taken, since the text may hold several lines. The leads are tried in
    // order, so a match for the first wins even if the second stands later.
    const qsizetype at = errorText.lastIndexOf(QString::fromUtf8(lead));
    if (at < 0) continue;
    const qsizetype end = errorText.indexOf(QLatin1Char('\n'), at);
    // A length of -1 takes the rest of the text when no newline follows.
    return errorText.mid(at, end < 0 ? -1 : end - at).trimmed();
  }
  return QString();
}

}  // namespace

QString TVCapRefusalText(TVObjC& tv, int code) {
  // Both must hold: a memory error, and growth that the cap refused. Callers test the result for
  // emptiness.
  if (!TVIsMemoryError(code) || !tv.capRefusedGrowth()) return QString();
  const double mib = double(tv.growthCap()) / double(kTVMiB);
  QString message = tv.getErrorMsg(code);
  if (message.isNull()) message = QStringLiteral("Error %1").arg(code);
  // Whole caps are shown without decimals and others with one: 64 gives "64", 64.5 gives "64.5".
  // The message is filled in last, so a "%1" inside it stays as it is.
  return QStringLiteral("Not enough memory under the memory cap of %1 MiB (%2); \"Maximum memory\" in "
                        "Preferences raises the cap.")
      .arg(mib, 0, 'f', mib == double(int64_t(mib)) ? 0 : 1)
      .arg(message);
}

int TVRestoreStateFile(TVObjC& tv, const QString& path, const QString& extensionsDir,
                       const TVPluginConsent& consent, TVRestoreReport* report) {
  TVRestoreReport own;
  TVRestoreReport& kept = report ? *report : own;
  // Clears what an earlier restore left in a report the caller uses again.
  kept = TVRestoreReport{};
  ConsentLoader loader(tv, extensionsDir, consent, kept);
  const int code = tv.restoreAll(path, nullptr, &loader);
  // These questions concern the restore just made, so they come after restoreAll and only when it
  // failed.
  if (code != 0) kept.damagedCheck = tv.restoreRefusal();
  if (code != 0) kept.capRefusal = TVCapRefusalText(tv, code);
  return code;
}

QString TVRestoreFailureText(const QString& path, const QString& shown, int code, const TVRestoreReport& report,
                             const QString& errorText, const QString& runtimeMessage) {
  // The order matters: recorded causes come before codes, because a plug-in that was declined or
  // missing also ends in some error code.
  if (!report.capRefusal.isEmpty()) return report.capRefusal;
  if (!report.declinedPlugins.isEmpty())
    return QStringLiteral("The saved state %1 was not opened: you declined its plug-ins (%2).")
        .arg(shown, report.declinedPlugins.join(QStringLiteral(", ")));
  if (!report.missingPlugins.isEmpty())
    return QStringLiteral("The saved state %1 needs plug-in %2, which is not installed.")
        .arg(shown, report.missingPlugins.join(QStringLiteral(", ")));
  // One code covers both cases, so the file's existence separates them. The real path is tested,
  // while the text uses the shown name.
  if (code == ZIA_ERR_FILE_NOT_FOUND)
    return QFileInfo::exists(path) ? QStringLiteral("The file %1 cannot be read.").arg(shown)
                                   : QStringLiteral("The file %1 was not found.").arg(shown);
  if (code == ZIA_ERR_EOF) return QStringLiteral("The file %1 is not a saved state.").arg(shown);
  if (code == ZIA_HALTED)
    return QStringLiteral("Opening the saved state %1 was stopped while its restore handlers ran.").arg(shown);
  if (!report.damagedCheck.isEmpty())
    return QStringLiteral("The saved state %1 is damaged (%2).").arg(shown, report.damagedCheck);
  // "The saved state was written for ...": the sentence with the file's name in it.
  static const QString lead = QStringLiteral("The saved state ");
  // Puts the name into the runtime's sentence: with "demo" shown, "The saved state was written for
  // other functions" becomes "The saved state demo was written for other functions."
  if (QString line = RegistrationLine(errorText); line.startsWith(lead)) {
    if (!line.endsWith(QLatin1Char('.'))) line += QLatin1Char('.');
    return lead + shown + QLatin1Char(' ') + line.mid(lead.size());
  }
  return QStringLiteral("The saved state %1 cannot be restored: %2.").arg(shown, runtimeMessage);
}
