// The bridge's saved-state restore and plug-in loading.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/zia_value.h"
#include "runtime/tv_restore.h"
#include "runtime/zia_stdruntime.h"
#include "shell/base_bundle.h"
#include "shell/base_settings.h"
#include "shell/bridge.h"
#include "shell/state_reader.h"

namespace {

// Copies the trailing text the restore left in a binary object on the engine stack, and drops the object.
QByteArray TakeTrailingText(ZIAContext* e, const char* text, int64_t length) {
  if (!text) return {};
  QByteArray copy(text, qsizetype(length));
  for (int64_t depth = 0; depth < e->descUsed / ZIA_DESC_WORDS; ++depth) {
    void* payload = nullptr;
    if (ZIA_GetBinaryData(e, depth, nullptr, nullptr, &payload) == 0 && payload == text) {
      ZIA_RemoveObjects(e, depth, 1);
      break;
    }
  }
  return copy;
}

void Skip(const QString& path, const QString& why) {
  TVObjC::writeErrorLine(QStringLiteral("Plug-in %1 skipped: %2").arg(path, why));
}

}  // namespace

// --- Saved states -----------------------------------------------------------------------------------------

const char* const TVObjC::kCutShort = "the file is cut short, or its end is damaged";

int TVObjC::restoreAll(const QString& path, QByteArray* trailingText, TVExtensionLoader* loader) {
  if (trailingText) trailingText->clear();
  restoreRefusal_.clear();
  if (path.isEmpty()) return ZIA_ERR_FILE_NOT_FOUND;
  if (runtimeBusy()) return ZIA_ERR_ILLEGAL;
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return ZIA_ERR_FILE_NOT_FOUND;
  struct stat st {};
  if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    return ZIA_ERR_FILE_NOT_FOUND;
  }
  // Writers put the stream at the file's start: a file that begins as a state but has no trailer, or whose
  // stream runs out, lost its end (or its end was changed: the two look alike).
  const auto cutShort = [&] {
    std::fclose(file);
    restoreRefusal_ = QString::fromUtf8(kCutShort);
    writeErrorLine(QStringLiteral("The saved state is damaged: ") + restoreRefusal_);
    return ZIA_ERR_INIT;
  };
  TVStateStream stream;
  if (!TVAttachStateStream(file, &stream)) {
    if (TVBeginsAsStateStream(file, int64_t(sizeof(TVStateHeader)))) return cutShort();
    std::fclose(file);
    return ZIA_ERR_EOF;
  }
  Busy busy(*this);
  const char* text = nullptr;
  int64_t textLength = 0;
  // The size the state records is the writer's cap, not this host's: the cap in force, while the state
  // restores and after, stays the one setMaxSize gave (the user's "Maximum memory").
  int64_t recordedCap = 0;
  // The trailing text is always read, so that the whole stream is checked.
  const int code = TV_RestoreAll(&tv_, &recordedCap, &text, &textLength, &zrestoreCB, &zseekCB, &stream,
                                 loader ? &loadExtCB : nullptr, loader);
  if (code) {
    if ((stream.ranOut || stream.start != 0) && TVBeginsAsStateStream(file, int64_t(sizeof(TVStateHeader))))
      return cutShort();
    std::fclose(file);
    if (TVLastRestoreRefusal()) restoreRefusal_ = QString::fromUtf8(TVLastRestoreRefusal());
    return code;
  }
  std::fclose(file);
  const QByteArray copy = TakeTrailingText(getZIAPtr(), text, textLength);
  if (trailingText) *trailingText = copy;
  return 0;
}

bool TVObjC::capture(Capture* out) {
  out->bytes_.reset();
  if (!tv_ || runtimeBusy()) return false;
  TVBlockExtent extents[TV_MAX_BLOCK_EXTENTS];
  const int n = TVBlockExtents(tv_, extents);
  int64_t size = 0;
  for (int k = 0; k < n; ++k) size += extents[k].bytes;
  out->bytes_.reset(new (std::nothrow) char[size_t(size)]);
  if (!out->bytes_) return false;
  out->extents_.assign(extents, extents + n);
  int64_t at = 0;
  for (const TVBlockExtent& x : out->extents_) {
    std::memcpy(out->bytes_.get() + at, reinterpret_cast<const char*>(tv_) + x.offset, size_t(x.bytes));
    at += x.bytes;
  }
  out->size_ = size;
  out->extTable_ = extTable_;
  out->plugins_ = ZIAPluginRegistryMark();
  return true;
}

void TVObjC::putBack(const Capture& capture, bool dropLaterPlugins) {
  if (!capture.bytes_ || !tv_) return;
  if (dropLaterPlugins) {
    ZIAUnloadExtFunctionsSince(getZIAPtr(), capture.plugins_);
    extTable_ = capture.extTable_;
  }
  // Blocks only grow, and a block laid out in spans keeps its place: each piece fits where it came from.
  int64_t at = 0;
  for (const TVBlockExtent& x : capture.extents_) {
    assert(x.offset + x.bytes <= block_.size);
    std::memcpy(static_cast<char*>(block_.base) + x.offset, capture.bytes_.get() + at, size_t(x.bytes));
    at += x.bytes;
  }
  tv_ = static_cast<TV_struct*>(block_.base);
  // The runtime's pointers to itself, should the block have moved since.
  (void)TV_Unflatten(tv_, 0, 0);
}

int TVObjC::loadExtCB(TV_struct*, const char* name, int64_t length, void* data) {
  auto* loader = static_cast<TVExtensionLoader*>(data);
  const QString text = QString::fromUtf8(name, qsizetype(length));
  if (loader && loader->loadExtensionMatchingName(text)) return 0;
  writeErrorLine(QStringLiteral("The saved state needs the plug-in %1, which is not loaded").arg(text));
  return ZIA_ERR_INIT;
}

void TVObjC::writeErrorLine(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  const TVHostRows& rows = TVGetHostRows();
  if (rows.write && rows.write(nullptr, ZIA_FD_STDERR, bytes.constData(), bytes.size(), rows.hookParameter) == 0)
    return;
  std::fflush(stdout);
  std::fputs(bytes.constData(), stderr);
  std::fflush(stderr);
}

bool TVBundleExtensionLoader::loadExtensionMatchingName(const QString& name) {
  int loaded = 0;
  bridge_.loadExtensionsInDir(extensionsDir_, name, &loaded);
  return loaded > 0;
}

// --- Plug-ins -----------------------------------------------------------------------------------------------

int TVObjC::loadExtNotifyCB(const char* path, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (!bridge->scratch_) writeErrorLine(QStringLiteral("Loaded plug-in %1").arg(QString::fromUtf8(path)));
  bridge->extTable_.append(QString::fromUtf8(path));
  return 0;
}

// The policy check, then the engine's loader on the real path; a library loaded before counts as loaded.
int TVObjC::loadCheckedFile(const QString& path) {
  const QString real = QFileInfo(path).canonicalFilePath();
  if (real.isEmpty()) {
    Skip(path, QStringLiteral("not found"));
    return ZIA_ERR_INIT;
  }
  if (extTable_.contains(real)) return 0;
  if (const QString why = TVPluginPathProblem(real); !why.isEmpty()) {
    Skip(path, why);
    return ZIA_ERR_INIT;
  }
  const QByteArray bytes = real.toUtf8();
  return TVLoadExtFunctions(tv_, kExtInstallArgument, bytes.constData(), true, nullptr, 0, &loadExtNotifyCB, this);
}

int TVObjC::loadExtension(const QString& file) {
  if (file.isEmpty() || QDir::isRelativePath(file)) {
    Skip(file, QStringLiteral("not an absolute path"));
    return ZIA_ERR_INIT;
  }
  return loadCheckedFile(file);
}

int TVObjC::loadExtension(const QString& file, const QString& name) {
  return TVPluginNameMatches(QFileInfo(file).fileName(), name) ? loadExtension(file) : 0;
}

int TVObjC::loadExtensionsInDir(const QString& folder) { return loadExtensionsInDir(folder, QString(), nullptr); }

int TVObjC::loadExtensionsInDir(const QString& folder, const QString& name, int* loaded) {
  if (loaded) *loaded = 0;
  if (!QFileInfo(folder).isDir()) return 0;
  if (const QString why = TVPluginFolderProblem(folder); !why.isEmpty()) {
    Skip(folder, why);
    return 0;
  }
  int result = 0;
  for (const QString& file : TVExtensionFilesIn(folder)) {
    if (!name.isNull() && !TVPluginNameMatches(QFileInfo(file).fileName(), name)) continue;
    const int code = loadCheckedFile(file);
    if (code == 0 && loaded) ++*loaded;
    // A file that does not load has been reported; only a registration failure fails the folder.
    if (code != 0 && code != ZIA_ERR_INIT && result == 0) result = code;
  }
  return result;
}

int TVObjC::loadExtensions(const TVUserSettings& values, const TVBundle& bundle) {
  QStringList warnings;
  const QStringList files = TVExtensionFiles(values, bundle, warnings);
  TVPrintWarnings(warnings);
  int result = 0;
  for (const QString& file : files) {
    const int code = loadExtension(file);
    if (code != 0 && code != ZIA_ERR_INIT && result == 0) result = code;
  }
  return result;
}

void TVObjC::unloadExtensions() {
  TVUnloadExtFunctions(tv_);
  extTable_.clear();
}
