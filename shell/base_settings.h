// The user's settings: every key the application keeps, its value when absent, the limits applied on
// reading, and what a store writes. Plain values over QSettings (INI files under the XDG config folder).
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QSettings;

constexpr int64_t kTVMiB = 1048576;
constexpr int64_t kTVMemMinFloor = 8 * kTVMiB;               // 8 MiB
constexpr int64_t kTVMemCeiling = int64_t{65536} * kTVMiB;   // 64 GiB

// A font as the settings keep it: a family name (empty: the user's font of that kind) and a size in points.
struct TVFontSetting {
  QString family;
  double size = 10;
};

// Export size units (EPSUnit tags).
constexpr int32_t kTVUnitMillimetres = 1;
constexpr int32_t kTVUnitCentimetres = 2;
constexpr int32_t kTVUnitPoints = 10;
constexpr int32_t kTVUnitPicas = 11;
constexpr int32_t kTVUnitInches = 12;

struct TVUserSettings {
  int64_t memMin = kTVMemMinFloor;          // MemMin, bytes
  int64_t memMax = 64 * kTVMiB;             // MemMax, bytes
  bool extDisplayMsg = true;                // ExtDisplayMsg
  bool extPathApp = true;                   // ExtPathApp: plug-ins from the bundle's folder
  bool extPathUser = false;                 // ExtPathUser: from the user's data folder
  bool extPathSystem = false;               // ExtPathSystem: from the local folder
  bool extPathOther = false;                // ExtPathOther
  QString extPathOtherP;                    // ExtPathOtherP
  QString extPaths;                         // ExtPaths: single plug-in files, ";" between them
  QString paths;                            // Paths: library search path, ";" between entries
  bool pathApp = true;                      // PathApp: append the bundle's TV_files and Lib folders
  QString startup;                          // Startup
  TVFontSetting cmdFont;                    // FontCmd, FontSizeCmd (the fixed-pitch font by default)
  TVFontSetting srcFont;                    // FontSrc, FontSizeSrc (the fixed-pitch font by default)
  TVFontSetting figFont;                    // FontFig, FontSizeFig
  bool cmdUseColors = true;                 // CmdUseColors
  bool thickLines = false;                  // ThickLines (registered default NO)
  bool figHilight = true;                   // IntFigHighlight (registered default YES)
  double epsWidth = 400;                    // EPSWidth
  double epsHeight = 300;                   // EPSHeight
  int32_t epsUnit = kTVUnitPoints;          // EPSUnit
  double epsFontSize = 9;                   // EPSFontSize
  bool tvWarnings = false;                  // TVFileWarnings
  bool optimization = true;                 // Optimization
  bool mouseDragRateLimit = true;           // MouseDragRateLimit
  bool discardAssert = true;                // DiscardAssert
  bool ignorePrivate = false;               // IgnorePrivate
  bool sandboxMode = false;                 // SandboxMode
  bool restoreFigSize = false;              // RestoreFigSize
};

// The settings store of the application: organisation and application "Tarvolin", INI format, user scope.
std::unique_ptr<QSettings> TVOpenUserSettings();

// Whether a font family is installed; loading keeps the previous font when it answers false.
using TVFontExistsFn = bool (*)(const QString& family);

// Replaces each value whose key is present (a value that does not read as its type counts as absent),
// applying the memory limits; the registered defaults ThickLines NO and IntFigHighlight YES count as
// present. fontExists may be null: every family exists.
void TVLoadDefaults(TVUserSettings& values, const QSettings& store, TVFontExistsFn fontExists = nullptr);

// Which parts of the preferences window exist; a store writes the keys of a missing part not at all.
struct TVPanelParts {
  bool memoryFields = true;
  bool extensionTable = true;
  bool pathTable = true;
  bool startupText = true;
};

// Writes the keys this controller owns. FontCmd, FontSrc, their sizes and CmdUseColors are never written.
void TVStoreDefaults(const TVUserSettings& values, QSettings& store, const TVPanelParts& parts = {});

// The memory sizes from the window's fields in MiB: the minimum at least 8 MiB, the maximum at least the
// minimum, both at most 64 GiB; the bytes, and the fields as they must show afterwards.
struct TVMemoryFields {
  int64_t memMin, memMax;
  int64_t shownMinMiB, shownMaxMiB;
};
TVMemoryFields TVMemoryFromFields(int64_t minMiB, int64_t maxMiB);
// setMemMin:max: with byte counts.
void TVSetMemMinMax(TVUserSettings& values, int64_t memMin, int64_t memMax);

// Part i of ExtPaths, or an empty string past the last part or at an empty part (where the list ends).
QString TVExtPath(const TVUserSettings& values, int i);
// The plug-in files named in ExtPaths, up to its first empty part.
QStringList TVExtPathList(const TVUserSettings& values);

// The export size in points and the export font size.
struct TVExportSize {
  double width, height, fontSize;
};
TVExportSize TVGetEPSInPoints(const TVUserSettings& values);
