// The application bundle (a relocatable folder), the start options that locate it, and what the shell
// derives from it with the settings: the library search path and the plug-in files to load.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include "shell/base_settings.h"

// <root>/Resources holds "state" (the saved state), "Info.ini" (short version string and copyright),
// "Extensions" (bundle plug-ins), "TV_files" and "Lib" (library folders) and "include".
struct TVBundle {
  QString root;  // absolute, without a trailing separator; what tvfilepath answers

  QString resources() const;
  QString statePath() const;
  QString infoPath() const;
  QString extensionsDir() const;
  QString documentsDir() const;  // TV_files
  QString libDir() const;
  QString includeDir() const;
};

// The command line: --bundle DIR, --state FILE, --help (or -h), and one file to open once the application has
// started (a saved state, a bundle folder or a document text, as Open State takes them).
struct TVStartOptions {
  QString bundleDir;   // empty: <executable folder>/../bundle, else ../share/tarvolin/bundle (installed)
  QString statePath;   // empty: the bundle's state
  QString openPath;    // empty: none
  bool help = false;
  QString error;       // why the command line was refused, empty when it was not
};
TVStartOptions TVParseStartOptions(const QStringList& arguments);
// The command line's synopsis and what each part may be, lines ending with a newline.
extern const char* const TVStartUsage;
// A document text, as Open State tells it from a saved state: a file whose name ends in ".tv" (any case).
bool TVIsDocumentPath(const QString& path);

// The bundle named by the options, else the one beside the executable's folder, else the installed one
// (<prefix>/share/tarvolin/bundle for <prefix>/bin). False with a message when none has a Resources folder.
bool TVFindBundle(const TVStartOptions& options, const QString& executableDir, TVBundle& bundle,
                  QString& error);
// The state to restore: the one named on the command line, else the bundle's.
QString TVStatePath(const TVStartOptions& options, const TVBundle& bundle);

// Info.ini's short version string and copyright (keys "CFBundleShortVersionString" and
// "NSHumanReadableCopyright"); empty when missing.
struct TVBundleInfo {
  QString version;
  QString copyright;
};
TVBundleInfo TVReadBundleInfo(const TVBundle& bundle);

// The search path as the settings give it: Paths, then with PathApp the bundle's TV_files and Lib folders
// where they exist, ";" between entries.
QString TVSettingsSearchPath(const TVUserSettings& values, const TVBundle& bundle);
// The entries the library search path may hold: local folders, and file: URLs as their local paths. Any
// other URL is dropped, with a line for it in warnings. Empty entries are dropped.
QString TVLocalSearchPath(const QString& paths, QStringList& warnings);

// The user's and the local plug-in folders.
QString TVUserExtensionsDir();   // $XDG_DATA_HOME/tarvolin/Extensions ($HOME/.local/share when unset)
QString TVSystemExtensionsDir(); // /usr/local/lib/tarvolin/extensions
// The folders plug-ins load from, in order: the bundle's, the user's, the local one, the other folder,
// each as the settings allow.
QStringList TVExtensionFolders(const TVUserSettings& values, const TVBundle& bundle);
// The plug-in files of one folder: regular files ending in ".so", sorted by name.
QStringList TVExtensionFilesIn(const QString& folder);
// Every plug-in to load, in order: the files of each folder, then the files of ExtPaths (up to its first
// empty part); a file not ending in ".so" is left out with a line in warnings.
QStringList TVExtensionFiles(const TVUserSettings& values, const TVBundle& bundle, QStringList& warnings);

// Why a plug-in file, or the folder holding one, may not be loaded from: owned by someone other than the
// user or root, or writable by its group or by others (mode bits as stat gives them); empty when it may.
QString TVPluginOwnershipProblem(uint32_t ownerUid, uint32_t mode, uint32_t userUid);
// The check of a plug-in file by its real path (links followed): it must be a regular file and pass the
// ownership check, and so must the folder that holds it. Empty when it may be loaded, else the reason.
QString TVPluginPathProblem(const QString& realPath);
// The same for a folder plug-ins are listed from.
QString TVPluginFolderProblem(const QString& folder);
// A plug-in file's name matches a library name: it ends in ".so" and starts with the name and a '.'.
bool TVPluginNameMatches(const QString& fileName, const QString& name);

// Writes each warning on standard error.
void TVPrintWarnings(const QStringList& warnings);
