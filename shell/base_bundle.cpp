/*
 * Works out which files the application uses: the command line's choices, the bundle folder, the
 * starting state, the library search path and the plug-in files. TVParseStartOptions comes first,
 * and its result steers TVFindBundle and TVStatePath; the later functions combine the bundle found
 * with the user's settings. Entries that cannot be used are left out and explained in a warnings
 * list that the caller passes in, which TVPrintWarnings can write to standard error. Separate
 * checks report, as text, why a plug-in file or folder fails the ownership rules, an empty string
 * meaning no problem.
 */
#include "shell/base_bundle.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

const QString kPluginSuffix = QStringLiteral(".so");

// Joins text only: the bundle's path methods built on it say where something belongs, not that it
// exists.
QString Join(const QString& dir, const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); }

// The comparison is case-sensitive, so "a.SO" is not a plug-in name here.
bool IsPluginName(const QString& path) { return path.endsWith(kPluginSuffix); }

}  // namespace

QString TVBundle::resources() const { return Join(root, "Resources"); }
QString TVBundle::statePath() const { return Join(resources(), "state"); }
QString TVBundle::infoPath() const { return Join(resources(), "Info.ini"); }
QString TVBundle::extensionsDir() const { return Join(resources(), "Extensions"); }
QString TVBundle::documentsDir() const { return Join(resources(), "TV_files"); }
QString TVBundle::libDir() const { return Join(resources(), "Lib"); }
QString TVBundle::includeDir() const { return Join(resources(), "include"); }

const char* const TVStartUsage =
    "usage: tarvolin [--bundle DIR] [--state FILE] [--help] [FILE]\n"
    "  FILE          opened once the application has started, as File > Open State... opens it: a saved state\n"
    "                (written by tv_writestate), a bundle folder (its saved state), or a document text (.tv)\n"
    "  --state FILE  the saved state to start with, instead of the bundle's\n"
    "  --bundle DIR  the application bundle (default: the one beside the program's folder, else the installed\n"
    "                one)\n";

// Parsing starts at 1 because argument 0 is the program's name. The first error ends it, but
// --help does not: "--help --foo" still yields an error, which TVStartApplication looks at before
// help.
TVStartOptions TVParseStartOptions(const QStringList& arguments) {
  TVStartOptions options;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      options.help = true;
      continue;
    }
    // Points at the field the option fills, or is null for anything else. A repeated option
    // overwrites the earlier path.
    QString* target = a == QLatin1String("--bundle") ? &options.bundleDir
                      : a == QLatin1String("--state") ? &options.statePath
                                                      : nullptr;
    if (!target) {
      if (a.startsWith(QLatin1Char('-'))) {
        options.error = QStringLiteral("unknown option ") + a;
        return options;
      }
      // An empty openPath stands for "no file named yet", so an empty argument has to be refused
      // or it would pass unnoticed.
      if (!options.openPath.isEmpty() || a.isEmpty()) {
        options.error = a.isEmpty() ? QStringLiteral("an empty file name") : QStringLiteral("one file at most");
        return options;
      }
      options.openPath = a;
      continue;
    }
    // The path is taken as it stands, even with a leading dash, and the index then skips it so
    // that it is not parsed again.
    if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
      options.error = a + QStringLiteral(" needs a path");
      return options;
    }
    *target = arguments[++i];
  }
  return options;
}

// A folder called "x.tv" is not a document, as it may be a bundle. A path that does not exist
// still counts if its name fits, so opening it is what reports the failure.
bool TVIsDocumentPath(const QString& path) {
  const QFileInfo info(path);
  return !info.isDir() && info.fileName().endsWith(QLatin1String(".tv"), Qt::CaseInsensitive);
}

bool TVFindBundle(const TVStartOptions& options, const QString& executableDir, TVBundle& bundle,
                  QString& error) {
  // The build's folder beside bin/, else an installed tree's share/tarvolin/bundle.
  const QStringList dirs = options.bundleDir.isEmpty()
                               ? QStringList{executableDir + QStringLiteral("/../bundle"),
                                             executableDir + QStringLiteral("/../share/tarvolin/bundle")}
                               : QStringList{options.bundleDir};
  // The first folder with a Resources folder inside wins. A folder given by --bundle is the only
  // candidate, with no fallback to the default places. When none fits, the bundle argument is left
  // unchanged and the error names the first candidate.
  for (const QString& dir : dirs) {
    // Makes the path absolute and removes ".." as text: with the program in /opt/x/bin, the first
    // default becomes /opt/x/bundle.
    const TVBundle candidate{QDir::cleanPath(QFileInfo(dir).absoluteFilePath())};
    if (QFileInfo(candidate.resources()).isDir()) {
      bundle = candidate;
      return true;
    }
  }
  error = QStringLiteral("no application bundle at ") + QDir::cleanPath(QFileInfo(dirs.first()).absoluteFilePath()) +
          QStringLiteral(" (no Resources folder)");
  return false;
}

// A relative --state path is resolved against the working directory.
QString TVStatePath(const TVStartOptions& options, const TVBundle& bundle) {
  return options.statePath.isEmpty() ? bundle.statePath() : QFileInfo(options.statePath).absoluteFilePath();
}

TVBundleInfo TVReadBundleInfo(const TVBundle& bundle) {
  // Without the file both texts are empty; callers get no error.
  if (!QFileInfo(bundle.infoPath()).isFile()) return {};
  const QSettings info(bundle.infoPath(), QSettings::IniFormat);
  return {info.value("CFBundleShortVersionString").toString(), info.value("NSHumanReadableCopyright").toString()};
}

// The user's paths come before the bundle's folders. With "/a" set and both folders present the
// result is "/a", then TV_files, then Lib, separated by ";". A bundle folder that does not exist
// is left out.
QString TVSettingsSearchPath(const TVUserSettings& values, const TVBundle& bundle) {
  QString path = values.paths;
  if (!values.pathApp) return path;
  for (const QString& dir : {bundle.documentsDir(), bundle.libDir()}) {
    if (!QFileInfo(dir).isDir()) continue;
    if (!path.isEmpty()) path += QLatin1Char(';');
    path += dir;
  }
  return path;
}

QString TVLocalSearchPath(const QString& paths, QStringList& warnings) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  QStringList kept;
  for (const QString& entry : paths.split(QLatin1Char(';'))) {
    // Stray separators vanish: "/a;;/b" becomes "/a;/b".
    if (entry.isEmpty()) continue;
    if (!scheme.match(entry).hasMatch()) {
      kept.append(entry);
      continue;
    }
    const QUrl url(entry);
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
      kept.append(url.toLocalFile());
      continue;
    }
    warnings.append(QStringLiteral("Library path ") + entry +
                    QStringLiteral(" ignored: only local folders and file: URLs are searched"));
  }
  return kept.join(QLatin1Char(';'));
}

QString TVUserExtensionsDir() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value would make the folder depend on the working directory, so it is treated like
  // an unset one.
  if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/tarvolin/Extensions");
}

QString TVSystemExtensionsDir() { return QStringLiteral("/usr/local/lib/tarvolin/extensions"); }

QStringList TVExtensionFolders(const TVUserSettings& values, const TVBundle& bundle) {
  QStringList folders;
  if (values.extPathApp) folders.append(bundle.extensionsDir());
  if (values.extPathUser) folders.append(TVUserExtensionsDir());
  if (values.extPathSystem) folders.append(TVSystemExtensionsDir());
  // The box alone is not enough: an empty path would make QDir list the working directory.
  if (values.extPathOther && !values.extPathOtherP.isEmpty()) folders.append(values.extPathOtherP);
  return folders;
}

QStringList TVExtensionFilesIn(const QString& folder) {
  QStringList files;
  const QDir dir(folder);
  // Sorting by name gives the same order on each start. A folder that does not exist gives an
  // empty list and no warning.
  for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name)) {
    files.append(f.absoluteFilePath());
  }
  return files;
}

// Files found in the folders come first, in folder order, then the ones listed singly. Nothing
// removes duplicates, so a file both found and listed appears twice.
QStringList TVExtensionFiles(const TVUserSettings& values, const TVBundle& bundle, QStringList& warnings) {
  QStringList files;
  for (const QString& folder : TVExtensionFolders(values, bundle)) files += TVExtensionFilesIn(folder);
  for (const QString& file : TVExtPathList(values)) {
    if (IsPluginName(file)) {
      files.append(file);
    } else {
      warnings.append(QStringLiteral("Plug-in ") + file + QStringLiteral(" ignored: plug-in files end in .so"));
    }
  }
  return files;
}

// Root is accepted as owner beside the user. The mode is tested for write bits of group and
// others: 0755 passes, 0775 is reported for its group bit.
QString TVPluginOwnershipProblem(uint32_t ownerUid, uint32_t mode, uint32_t userUid) {
  if (ownerUid != userUid && ownerUid != 0) return QStringLiteral("not owned by the user or root");
  if (mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("writable by group or others");
  return {};
}

namespace {

// Empty when the path is of the kind asked for and passes the ownership check.
QString StatProblem(const QString& path, bool folder) {
  struct stat st {};
  // stat follows symbolic links, so type, owner and mode are those of the target. A path that
  // cannot be examined counts as a problem.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("cannot be examined");
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? QStringLiteral("not a folder") : QStringLiteral("not a regular file");
  return TVPluginOwnershipProblem(uint32_t(st.st_uid), uint32_t(st.st_mode), uint32_t(::getuid()));
}

}  // namespace

// Expects a path with its links already resolved: the folder is taken from the text of the path,
// so for a link it would be the link's folder and not the target's. The folder matters because
// whoever can write to it can replace the file.
QString TVPluginPathProblem(const QString& realPath) {
  if (QString why = StatProblem(realPath, false); !why.isEmpty()) return why;
  const QString folder = QFileInfo(realPath).absolutePath();
  if (QString why = StatProblem(folder, true); !why.isEmpty()) return QStringLiteral("its folder: ") + why;
  return {};
}

QString TVPluginFolderProblem(const QString& folder) { return StatProblem(folder, true); }

bool TVPluginNameMatches(const QString& fileName, const QString& name) {
  // The added dot makes the name match as a whole: "foo" fits "foo.so" and "foo.1.so" but not
  // "foobar.so". An empty name is refused because it would fit any plug-in file whose name begins
  // with a dot.
  return !name.isEmpty() && IsPluginName(fileName) && fileName.startsWith(name + QLatin1Char('.'));
}

void TVPrintWarnings(const QStringList& warnings) {
  // The warning is passed as an argument, not as the format, so a "%" in a path prints as it is.
  for (const QString& w : warnings) std::fprintf(stderr, "%s\n", w.toLocal8Bit().constData());
}
