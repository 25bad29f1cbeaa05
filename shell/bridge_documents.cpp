// The bridge's documents: loading with character-set normalisation, instance queries, expression
// evaluation, and the document texts raw and rendered.
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

#include "host/zia_host_text.h"
#include "markup/vrk_process.h"
#include "runtime/tv_datafiles.h"
#include "runtime/tv_exec.h"
#include "shell/bridge.h"

namespace {

// A length of zero or less gives an empty string that is not null, and bytes is not read. Callers
// depend on this: a null string means there is no text, an empty one means the text is there but
// has no characters.
QString Utf8Text(const char* bytes, int64_t length) {
  return length > 0 ? QString::fromUtf8(bytes, qsizetype(length)) : QString(QLatin1String(""));
}

}  // namespace

// --- Documents ------------------------------------------------------------------------------------------------

QByteArray TVObjC::normalizedDocumentText(const QByteArray& data) {
  const std::string text = ZIAHostDocumentText(std::string_view(data.constData(), size_t(data.size())));
  return QByteArray(text.data(), qsizetype(text.size()));
}

int TVObjC::readTVFile(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data,
                       bool* isTVD, TVExtensionLoader*) {
  // The public overloads end here: the path overload reads the file, the QString overload encodes
  // to UTF-8, and both pass bytes on. The loader goes no further than this call.
  return load(id, name, fullPath, data, isTVD, false);
}

int TVObjC::readTVFileBeside(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data) {
  return load(id, name, fullPath, data, nullptr, true);
}

int TVObjC::load(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data, bool* isTVD,
                 bool keepInstances) {
  *id = -1;
  // The id is already -1 here, so a caller refused for re-entry is not left with a stale instance
  // id.
  if (runtimeBusy()) return ZIA_ERR_ILLEGAL;
  // Counts until the function returns, so a timer or nested event loop that runs during the load
  // sees runtimeBusy() and stays out.
  Busy busy(*this);
  // The request below holds bare pointers into text, nameBytes and pathBytes, so these three must
  // stay alive and unchanged until the load returns.
  const QByteArray text = normalizedDocumentText(data);
  const QByteArray nameBytes = name.toUtf8();
  const QByteArray pathBytes = fullPath.toUtf8();
  TVLoadRequest request;
  request.fileName = nameBytes.constData();
  request.nameLength = nameBytes.size();
  // toUtf8() of a null string still yields a non-null pointer to an empty text, so a missing path
  // has to be passed as nullptr explicitly to differ from an empty one.
  request.path = fullPath.isNull() ? nullptr : pathBytes.constData();
  request.source = text.constData();
  request.sourceLength = text.size();
  request.keepSource = true;
  request.keepInstances = keepInstances;
  // Takes the address of tv_ because the block may move while the runtime grows it; the bridge
  // must go on with the new pointer.
  return TV_LoadFileFromData(&tv_, id, request, isTVD);
}

int TVObjC::readTVFile(int64_t* id, const QString& name, const QString& fullPath, const QString& text, bool* isTVD,
                       TVExtensionLoader* loader) {
  return readTVFile(id, name, fullPath, text.toUtf8(), isTVD, loader);
}

int TVObjC::readTVFile(int64_t* id, const QString& path, bool* isTVD, TVExtensionLoader* loader) {
  *id = -1;
  QFile file(path);
  if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) return TV_ERR_SRC_NOT_AVAILABLE;
  const QByteArray data = file.readAll();
  // readAll() returns whatever it got before a failure, so only error() keeps a partly read file
  // from being loaded as a whole document.
  if (file.error() != QFileDevice::NoError) return TV_ERR_SRC_NOT_AVAILABLE;
  // For "/docs/a.txt" the name is "a.txt" and the full path is the path as given.
  return readTVFile(id, QFileInfo(path).fileName(), path, data, isTVD, loader);
}

int TVObjC::loadVariables(int64_t id, const QString& source) {
  if (runtimeBusy()) return ZIA_ERR_ILLEGAL;
  Busy busy(*this);
  const QByteArray bytes = source.toUtf8();
  return TV_LoadVariables(&tv_, id, bytes.constData(), bytes.size());
}

// Appends without clearing, so the caller supplies empty lists. Either list may be null; when both
// are given, entry i of one belongs to entry i of the other.
void TVObjC::docTypes(int64_t id, bool docSave, QStringList* fileTypes, QStringList* fileSuffices) const {
  // Starts the enumeration before the first entry; the runtime advances the cursor on each call,
  // and the first nonzero code ends the loop.
  int64_t cursor = -1;
  const char* type = nullptr;
  const char* suffix = nullptr;
  int64_t typeLength = 0, suffixLength = 0;
  while (TV_GetNextDocType(tv_, id, docSave, &cursor, &type, &typeLength, &suffix, &suffixLength) == 0) {
    if (fileTypes) fileTypes->append(Utf8Text(type, typeLength));
    if (fileSuffices) fileSuffices->append(Utf8Text(suffix, suffixLength));
  }
}

std::vector<int64_t> TVObjC::getInstanceIDs() const {
  // A negative count is raised to 0 first, since converted to size_t, -1 would ask for an enormous
  // vector.
  std::vector<int64_t> ids(size_t(std::max<int64_t>(TV_GetNumberOfInstances(tv_), 0)));
  if (!ids.empty()) TV_GetInstanceIDs(tv_, ids.data());
  return ids;
}

// --- Expressions ---------------------------------------------------------------------------------------------

int TVObjC::evalExprWriteCB(ZIAContext*, int64_t, const char* text, int64_t length, void* data) {
  *static_cast<QString*>(data) += QString::fromUtf8(text, qsizetype(length));
  return 0;
}

QString TVObjC::evalExpr(const QString& text) {
  QString result;
  result.reserve(1024);
  // Errors come back as ordinary text, so the caller cannot tell a message from a value by the
  // type.
  if (runtimeBusy()) return getErrorMsg(ZIA_ERR_ILLEGAL);
  Busy busy(*this);
  const QByteArray bytes = text.toUtf8();
  // evalExprWriteCB appends each piece of output to result; on an error, pieces already collected
  // are replaced by the message.
  if (int code = TV_EvalExpression(&tv_, bytes.constData(), bytes.size(), &evalExprWriteCB, &result))
    result = getErrorMsg(code);
  return result;
}

// --- Document texts ---------------------------------------------------------------------------------------------

QString TVObjC::title(int64_t id) const {
  const char* text = nullptr;
  int64_t length = 0;
  // The file name is asked for only when the title call fails. A title that exists but is empty is
  // returned as empty.
  if (TV_GetTVTitle(tv_, id, &text, &length) == 0 || TV_GetTVFileFilename(tv_, id, &text, &length) == 0)
    return Utf8Text(text, length);
  return QString();
}

// The selector's markup ('v' version, 'h' help); null when there is none.
QString TVObjC::instanceText(int64_t id, char selector) const {
  const char* text = nullptr;
  int64_t length = 0;
  // Any selector other than 'v' reads the help text.
  const int code = selector == 'v' ? TV_GetTVVersion(tv_, id, 'n', 12, &text, &length)
                                   : TV_GetTVHelp(tv_, id, 'n', 12, &text, &length);
  return code == 0 ? Utf8Text(text, length) : QString();
}

QString TVObjC::rawVersion(int64_t id) const { return instanceText(id, 'v'); }
QString TVObjC::rawHelp(int64_t id) const { return instanceText(id, 'h'); }

QByteArray TVObjC::renderMarkup(const QByteArray& markup, int fontSize, char format) {
  std::vector<char> out;
  // The size is tested before the cast: a markup above 2,147,483,647 bytes would not fit the
  // int32_t length. It then fails like a rendering error, with a null array.
  if (markup.size() > INT32_MAX || !VRKDataWithVRK(markup.constData(), int32_t(markup.size()), fontSize, format, &out))
    return QByteArray();
  // An empty vector's data() may be null, which would make a null array and look like a failure,
  // so an empty rendering is returned as a non-null empty one.
  return out.empty() ? QByteArray("") : QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray TVObjC::rtfVersion(int64_t id, int fontSize) const {
  const QString text = rawVersion(id);
  // Tests for null, not for empty: an empty version text is still rendered.
  return text.isNull() ? QByteArray() : renderMarkup(text.toUtf8(), fontSize, 'r');
}

QByteArray TVObjC::rtfHelp(int64_t id, int fontSize) const {
  const QString text = rawHelp(id);
  return text.isNull() ? QByteArray() : renderMarkup(text.toUtf8(), fontSize, 'r');
}

QString TVObjC::htmlVersion(int64_t id, int fontSize) const {
  const QString text = rawVersion(id);
  // A failed rendering's null array becomes a null string here, the same answer as for no text.
  return text.isNull() ? QString() : QString::fromUtf8(renderMarkup(text.toUtf8(), fontSize, 'h'));
}

QString TVObjC::htmlHelp(int64_t id, int fontSize) const {
  const QString text = rawHelp(id);
  return text.isNull() ? QString() : QString::fromUtf8(renderMarkup(text.toUtf8(), fontSize, 'h'));
}

int TVObjC::setTitle(int64_t id, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The length is that of the UTF-8 bytes, not of the QString: "é" counts 2.
  return TV_SetTVTitle(tv_, id, bytes.constData(), bytes.size());
}

int TVObjC::setVersion(int64_t id, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return TV_SetTVVersion(tv_, id, bytes.constData(), bytes.size());
}

int TVObjC::setHelp(int64_t id, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return TV_SetTVHelp(tv_, id, bytes.constData(), bytes.size());
}

QByteArray TVObjC::bannerMarkup(const QString& version, const QString& copyright) {
  // Four backslashes: two forced line breaks.
  return QStringLiteral("==%1==\n%2\n\n%3.\\\\\\\\\n")
      .arg(version, QString::fromUtf8(ZIA_GetVersionString()), copyright)
      .toUtf8();
}

QByteArray TVObjC::rtfBanner(const QString& version, const QString& copyright, int fontSize) {
  return renderMarkup(bannerMarkup(version, copyright), fontSize, 'r');
}

QString TVObjC::htmlBanner(const QString& version, const QString& copyright, int fontSize) {
  return QString::fromUtf8(renderMarkup(bannerMarkup(version, copyright), fontSize, 'h'));
}
