/*
 * Moves the settings between a TVUserSettings and a QSettings store, and derives memory sizes,
 * plug-in paths and the export size from them. Loading works as an overlay: the read helpers take
 * the field by reference and leave it alone when the stored text does not parse, so the caller's
 * earlier values survive. Memory sizes pass through Clamp on every way in, the minimum first
 * because it is the lower bound of the maximum. Storing writes back a smaller set of keys than
 * loading reads.
 */
#include "shell/base_settings.h"
#include <QSettings>
#include <algorithm>
#include <cstring>

namespace {

// Keys that are always present: registered at launch with these values.
struct RegisteredDefault {
  const char* key;
  bool value;
};
// When one of these keys is absent from the store, ReadBool overwrites the caller's value with the
// one here; other absent keys leave it as it was.
constexpr RegisteredDefault kRegisteredDefaults[] = {{"ThickLines", false}, {"IntFigHighlight", true}};

const RegisteredDefault* FindRegistered(const char* key) {
  for (const RegisteredDefault& d : kRegisteredDefaults) {
    if (std::strcmp(d.key, key) == 0) return &d;
  }
  return nullptr;
}

void ReadBool(const QSettings& store, const char* key, bool& value) {
  if (!store.contains(key)) {
    if (const RegisteredDefault* d = FindRegistered(key)) value = d->value;
    return;
  }
  const QVariant v = store.value(key);
  // The comparison is made on text because an INI file gives its values back as strings. " Yes"
  // counts as true, while "2" matches nothing and leaves value unchanged.
  const QString text = v.toString().trimmed().toLower();
  if (text == "true" || text == "yes" || text == "1") {
    value = true;
  } else if (text == "false" || text == "no" || text == "0") {
    value = false;
  } else if (v.typeId() == QMetaType::Bool) {
    value = v.toBool();
  }
}

// Tells whether value was written; on false the caller's number is untouched, both for a missing
// key and for text that is not an integer.
bool ReadInteger(const QSettings& store, const char* key, int64_t& value) {
  if (!store.contains(key)) return false;
  bool ok = false;
  const qlonglong v = store.value(key).toLongLong(&ok);
  if (ok) value = v;
  return ok;
}

void ReadFloat(const QSettings& store, const char* key, double& value) {
  if (!store.contains(key)) return;
  bool ok = false;
  // Parsed in single precision, as TVStoreDefaults writes it, then widened: a stored 0.1 becomes
  // about 0.100000001.
  const float v = store.value(key).toFloat(&ok);
  if (ok) value = static_cast<double>(v);
}

void ReadString(const QSettings& store, const char* key, QString& value) {
  if (store.contains(key)) value = store.value(key).toString();
}

// A font pair, read only when its name key is present; an uninstalled family keeps the previous font.
void ReadFont(const QSettings& store, const char* nameKey, const char* sizeKey, TVFontExistsFn fontExists,
              TVFontSetting& font) {
  if (!store.contains(nameKey)) return;
  const QString family = store.value(nameKey).toString();
  if (fontExists && !fontExists(family)) return;
  font.family = family;
  int64_t size = 0;
  // A missing, unreadable or non-positive size keeps the previous size, although the family has
  // already changed.
  if (ReadInteger(store, sizeKey, size) && size > 0) font.size = static_cast<double>(size);
}

// The upper limit is applied last, so hi wins if lo should ever exceed it.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Empty parts are kept, since TVExtPathList ends at the first one: "a;;b" gives "a", "" and "b".
QStringList SplitPaths(const QString& text) { return text.split(QLatin1Char(';')); }

}  // namespace

std::unique_ptr<QSettings> TVOpenUserSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarvolin"),
                                     QStringLiteral("Tarvolin"));
}

void TVLoadDefaults(TVUserSettings& values, const QSettings& store, TVFontExistsFn fontExists) {
  int64_t mem = 0;
  if (ReadInteger(store, "MemMin", mem)) values.memMin = Clamp(mem, kTVMemMinFloor, kTVMemCeiling);
  // Taken unclamped here because the next step limits it in any case. With MemMin stored as 128
  // MiB and no MemMax, a memMax of 64 MiB is raised to 128 MiB.
  if (ReadInteger(store, "MemMax", mem)) values.memMax = mem;
  // The largest size is never below the initial one, also when only MemMin is stored.
  values.memMax = Clamp(values.memMax, values.memMin, kTVMemCeiling);
  ReadBool(store, "ExtDisplayMsg", values.extDisplayMsg);
  ReadBool(store, "ExtPathApp", values.extPathApp);
  ReadBool(store, "ExtPathUser", values.extPathUser);
  ReadBool(store, "ExtPathSystem", values.extPathSystem);
  ReadBool(store, "ExtPathOther", values.extPathOther);
  ReadString(store, "ExtPathOtherP", values.extPathOtherP);
  ReadString(store, "ExtPaths", values.extPaths);
  ReadString(store, "Paths", values.paths);
  ReadBool(store, "PathApp", values.pathApp);
  ReadString(store, "Startup", values.startup);
  ReadFont(store, "FontCmd", "FontSizeCmd", fontExists, values.cmdFont);
  ReadFont(store, "FontSrc", "FontSizeSrc", fontExists, values.srcFont);
  ReadFont(store, "FontFig", "FontSizeFig", fontExists, values.figFont);
  ReadBool(store, "CmdUseColors", values.cmdUseColors);
  ReadBool(store, "ThickLines", values.thickLines);
  ReadBool(store, "IntFigHighlight", values.figHilight);
  ReadFloat(store, "EPSWidth", values.epsWidth);
  ReadFloat(store, "EPSHeight", values.epsHeight);
  int64_t unit = 0;
  // Any tag is accepted; TVGetEPSInPoints uses a factor of 1 for those it does not convert.
  if (ReadInteger(store, "EPSUnit", unit)) values.epsUnit = static_cast<int32_t>(unit);
  ReadFloat(store, "EPSFontSize", values.epsFontSize);
  ReadBool(store, "TVFileWarnings", values.tvWarnings);
  ReadBool(store, "Optimization", values.optimization);
  ReadBool(store, "MouseDragRateLimit", values.mouseDragRateLimit);
  ReadBool(store, "DiscardAssert", values.discardAssert);
  ReadBool(store, "IgnorePrivate", values.ignorePrivate);
  ReadBool(store, "SandboxMode", values.sandboxMode);
  ReadBool(store, "RestoreFigSize", values.restoreFigSize);
}

void TVStoreDefaults(const TVUserSettings& values, QSettings& store, const TVPanelParts& parts) {
  // Skipping a part leaves its keys in the store as they were, so a window without these fields
  // does not overwrite the sizes.
  if (parts.memoryFields) {
    store.setValue("MemMin", static_cast<qlonglong>(values.memMin));
    store.setValue("MemMax", static_cast<qlonglong>(values.memMax));
  }
  store.setValue("ExtDisplayMsg", values.extDisplayMsg);
  store.setValue("ExtPathApp", values.extPathApp);
  store.setValue("ExtPathUser", values.extPathUser);
  store.setValue("ExtPathSystem", values.extPathSystem);
  store.setValue("ExtPathOther", values.extPathOther);
  store.setValue("ExtPathOtherP", values.extPathOtherP);
  if (parts.extensionTable) store.setValue("ExtPaths", values.extPaths);
  if (parts.pathTable) {
    store.setValue("Paths", values.paths);
    store.setValue("PathApp", values.pathApp);
  }
  if (parts.startupText) store.setValue("Startup", values.startup);
  store.setValue("FontFig", values.figFont.family);
  // The fraction is dropped, 10.5 becoming 10, because ReadFont reads the size back as an integer.
  store.setValue("FontSizeFig", static_cast<qlonglong>(values.figFont.size));
  store.setValue("ThickLines", values.thickLines);
  store.setValue("IntFigHighlight", values.figHilight);
  store.setValue("EPSWidth", static_cast<float>(values.epsWidth));
  store.setValue("EPSHeight", static_cast<float>(values.epsHeight));
  store.setValue("EPSUnit", values.epsUnit);
  store.setValue("EPSFontSize", static_cast<float>(values.epsFontSize));
  store.setValue("TVFileWarnings", values.tvWarnings);
  store.setValue("Optimization", values.optimization);
  store.setValue("MouseDragRateLimit", values.mouseDragRateLimit);
  store.setValue("DiscardAssert", values.discardAssert);
  store.setValue("IgnorePrivate", values.ignorePrivate);
  store.setValue("SandboxMode", values.sandboxMode);
  store.setValue("RestoreFigSize", values.restoreFigSize);
}

TVMemoryFields TVMemoryFromFields(int64_t minMiB, int64_t maxMiB) {
  const int64_t ceilingMiB = kTVMemCeiling / kTVMiB;
  TVMemoryFields f;
  // Limiting the field while it is still in MiB keeps the multiplication from overflowing. Fields
  // of 4 and 6 give a minimum of 8 MiB; the maximum, first 6 MiB, is then raised to 8 MiB, and
  // both fields show 8.
  f.memMin = Clamp(minMiB, kTVMemMinFloor / kTVMiB, ceilingMiB) * kTVMiB;
  f.memMax = Clamp(Clamp(maxMiB, 0, ceilingMiB) * kTVMiB, f.memMin, kTVMemCeiling);
  f.shownMinMiB = f.memMin / kTVMiB;
  f.shownMaxMiB = f.memMax / kTVMiB;
  return f;
}

void TVSetMemMinMax(TVUserSettings& values, int64_t memMin, int64_t memMax) {
  values.memMin = Clamp(memMin, kTVMemMinFloor, kTVMemCeiling);
  values.memMax = Clamp(memMax, values.memMin, kTVMemCeiling);
}

QString TVExtPath(const TVUserSettings& values, int i) {
  const QStringList parts = SplitPaths(values.extPaths);
  if (i < 0 || i >= parts.size()) return QString();
  return parts[i];
}

QStringList TVExtPathList(const TVUserSettings& values) {
  QStringList files;
  for (int i = 0;; ++i) {
    const QString part = TVExtPath(values, i);
    // This also ends the loop after the last part, where TVExtPath answers with an empty string.
    // "a.so;;b.so" yields only a.so.
    if (part.isEmpty()) return files;
    files.append(part);
  }
}

TVExportSize TVGetEPSInPoints(const TVUserSettings& values) {
  // Factors are points per unit, at 72 points to the inch: a width of 10 centimetres gives 10 * 72
  // / 2.54, about 283.5 points. The font size is already in points and is not scaled.
  double factor = 1;
  switch (values.epsUnit) {
    case kTVUnitMillimetres: factor = 72 / 25.4; break;
    case kTVUnitCentimetres: factor = 72 / 2.54; break;
    case kTVUnitPicas: factor = 12; break;
    case kTVUnitInches: factor = 72; break;
    default: break;
  }
  return {values.epsWidth * factor, values.epsHeight * factor, values.epsFontSize};
}
