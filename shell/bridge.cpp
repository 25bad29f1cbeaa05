/*
 * Ties the engine to its host application: it opens the memory block the engine runs in, starts
 * the engine there and registers static callbacks that find their bridge through a data pointer.
 * These callbacks pass output, aborts, file panels, links and quitting on to the handlers in
 * host_, which may be unset. Output goes to the process's streams and, once setStringOutput was
 * called, is also collected in outputString_ until flushOutput hands it to the host. The limit in
 * maxSize_ is copied into the block before each growth, and evalCommandLine runs one command line
 * at a time.
 */
#include "shell/bridge.h"

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/zia_readlib.h"
#include "engine/zia.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/host/zia_readlib.h"
#include "textio/zia_stdio.h"

namespace {

constexpr int64_t kSmallestHalvedBytes = 65536;
constexpr int64_t kSaveFileFdCount = 1024;
constexpr int64_t kPathBytes = 1024;

// The row starts zeroed, and a name too long for its field is cut and still terminated.
ZIAXFnStruct HookRow(const char* name, ZIAXFn fn, void* parameter, uint8_t flag0 = 0) {
  ZIAXFnStruct row{};
  row.function = fn;
  row.parameter = parameter;
  std::snprintf(row.name, sizeof row.name, "%s", name);
  row.flags[0] = flag0;
  return row;
}

// Text of a write: UTF-8 when valid, else ISO Latin-1.
QString DecodeOutput(const char* bytes, int64_t length) {
  // The array only borrows the caller's bytes, so it must not outlive this call.
  const QByteArray raw = QByteArray::fromRawData(bytes, qsizetype(length));
  QString text = QString::fromUtf8(raw);
  // Invalid UTF-8 decodes to replacement characters, which encode back to different bytes. A lone
  // byte E9 comes back as EF BF BD, so the text is read again as Latin-1, giving "é".
  if (text.toUtf8() != raw) text = QString::fromLatin1(raw);
  return text;
}

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void InstallOnce() {
  // The initialiser of a static local runs once per process, so the engine is installed on the
  // first call and later calls do nothing.
  static bool installed = (ZIA_Install(), true);
  (void)installed;
}

// The clock and the time of the last test are shared by all bridges of the process.
int64_t (*abortClock)() = &SteadyMs;
int64_t lastAbortTestMs = 0;
bool abortTested = false;

}  // namespace

const TVBlockAllocator& TVSystemAllocator() { return ZIAHostSystemHeap(); }

std::unique_ptr<TVObjC> TVObjC::initMinSize(int64_t minSize, int64_t maxSize, bool singleInstance,
                                            const TVBlockAllocator& allocator) {
  std::unique_ptr<TVObjC> bridge(new TVObjC);
  bridge->maxSize_ = maxSize;
  // From here on an early return destroys the bridge, and its destructor closes the block, so the
  // failure paths need no cleanup of their own.
  if (minSize <= 0) return nullptr;
  // The system heap is recognised by the address of the allocator object, not by its contents; it
  // is passed on as null.
  const ZIAHostHeap* heap = &allocator == &TVSystemAllocator() ? nullptr : &allocator;
  // Laid out in spans as large as the machine's memory, so that a cap raised later still has room in each;
  // a test's heap, or a system that grants no such reservation, gets a block that grows by moving.
  int64_t span = 0;
  if (!heap && ZIAHostBlockOpenSpans(&bridge->block_, TV_SPAN_HEAD_BYTES, TV_SPAN_COUNT, 0, &span)) {
    bridge->block_.maximum = maxSize;
    const int64_t cap = ZIAHostBlockCap(bridge->block_);
    if (TV_InitTVInSpans(&bridge->tv_, bridge->block_.base, span, cap, minSize, singleInstance, 1) || !bridge->tv_)
      return nullptr;
  } else {
    // Each failed attempt halves the size, and the limit is tested against the size that just
    // failed. A minSize of 100000 is tried, then 50000, and a failure there gives up; a minSize
    // already below 65536 is tried once.
    for (int64_t size = minSize; !ZIAHostBlockOpen(&bridge->block_, size, maxSize, heap); size /= 2)
      if (size < kSmallestHalvedBytes) return nullptr;
    if (TV_InitTV(&bridge->tv_, bridge->block_.base, bridge->block_.size, false, singleInstance, 0, 1) ||
        !bridge->tv_)
      return nullptr;
  }
  // The callbacks keep the bridge's bare address. Passing the unique_ptr on does not move the
  // object, so the address stays valid as long as the bridge lives.
  TV_SetExpandMemCallback(bridge->tv_, &ExpandMem, bridge.get());
  TV_SetGrowInPlaceCallback(bridge->tv_, &GrowInPlace);
  bridge->outputString_.reserve(8192);
  bridge->xfWriteToFile_[0] = HookRow("+write", ZIAHookFn(&cbWriteToSaveFile), bridge.get(), 1);
  TV_SetAbortCallback(bridge->tv_, &GetAbort, bridge.get());
  TV_SetStatusMessageCallback(bridge->tv_, &SetStatusMessage, bridge.get());
  ZIAHostInstallClock(bridge->tv_, &bridge->clock_);
  bridge->writeToSaveFileFd_ = TV_GetNewFdBlock(bridge->tv_, kSaveFileFdCount);
  return bridge;
}

std::unique_ptr<TVObjC> TVObjC::initAndSetupMinSize(int64_t minSize, int64_t maxSize, bool singleInstance,
                                                    const TVBlockAllocator& allocator) {
  std::unique_ptr<TVObjC> bridge = initMinSize(minSize, maxSize, singleInstance, allocator);
  if (!bridge) return nullptr;
  ZIA_InitIOXFn();
  return bridge;
}

std::unique_ptr<TVObjC> TVObjC::initScratch(int64_t minSize, int64_t maxSize) {
  std::unique_ptr<TVObjC> bridge = initMinSize(minSize, maxSize, true);
  if (!bridge) return nullptr;
  bridge->scratch_ = true;
  // Taken before the standard tables are registered, because the destructor unloads what was added
  // since this mark and leaves earlier entries alone.
  bridge->pluginMark_ = ZIAPluginRegistryMark();
  InstallOnce();
  TVStartUpTables tables;
  tables.writeToFile = bridge->xfWriteToFile_;
  tables.processWide = false;
  if (TVRegisterStandardTables(TVEngine(bridge->tv_), tables)) return nullptr;
  return bridge;
}

TVObjC::~TVObjC() {
  // The host rows are withdrawn only while they still belong to this bridge, so rows installed
  // later for another one stay. Extension functions are unloaded next, while the engine still
  // exists, and the block goes last.
  if (TVGetHostRows().hookParameter == this) TVSetHostRows(nullptr);
  if (tv_ && scratch_) ZIAUnloadExtFunctionsSince(getZIAPtr(), pluginMark_);
  else if (tv_) TVUnloadExtFunctions(tv_);
  freeBlock();
}

void TVObjC::freeBlock() {
  ZIAHostBlockClose(&block_);
  tv_ = nullptr;
}

int TVObjC::stdRuntimeInitWithFigWinNew(TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* figData,
                                        bool checkBinCompatibility, const QString& bundlePath) {
  // The rows below point into these bytes, so they are kept in a member instead of a local.
  // Assigning tvFilePath_ again would leave that pointer dangling.
  tvFilePath_ = bundlePath.toUtf8();
  InstallOnce();
  TVHostRows rows;
  rows.write = &cbWrite;
  rows.ioBuffering = &cbIOControlBuffering;
  rows.ioControl = &cbIOControl;
  // This pointer is also what the destructor compares to decide whether the installed rows are its
  // own.
  rows.hookParameter = this;
  rows.quit = &XF_Quit;
  rows.quitParameter = this;
  rows.getFile = &XF_GetFile;
  rows.putFile = &XF_PutFile;
  rows.launchUrl = &XF_LaunchURL;
  rows.panelParameter = this;
  rows.readFile = &readFileCB;
  rows.tvFilePath = tvFilePath_.constData();
  rows.tvFilePathLength = tvFilePath_.size();
  return TVStdRuntimeInit(tv_, rows, xfWriteToFile_, newFigure, figWindow, figData, checkBinCompatibility);
}

// --- Memory ---------------------------------------------------------------------------------------------

void TVObjC::setMaxSize(int64_t bytes) {
  maxSize_ = bytes;
  // Without spans, storing the limit is enough: ExpandMem and GrowInPlace copy it into the block
  // when memory is next requested.
  if (!tv_ || !TVInSpans(tv_)) return;
  block_.maximum = bytes;
  ZIAContext* engine = TVEngine(tv_);
  // The budget is shifted by the change in the cap instead of being set to it, which preserves the
  // difference between the two. With a budget of 60 MiB, a span cap of 64 MiB and a new block cap
  // of 128 MiB, it becomes 124 MiB.
  ZIA_SetSpanBudget(engine, ZIASpanBudgetBytes(engine) + ZIAHostBlockCap(block_) - TVSpanCapBytes(tv_));
}

int TVObjC::ExpandMem(void** block, int64_t* size, int64_t requested, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  bridge->block_.maximum = bridge->maxSize_;  // the cap may have changed since the block was opened
  return ZIAHostBlockExpandCB(block, size, requested, &bridge->block_);
}

int TVObjC::GrowInPlace(void* block, int64_t* size, int64_t requested, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  bridge->block_.maximum = bridge->maxSize_;
  return ZIAHostBlockGrowInPlaceCB(block, size, requested, &bridge->block_);
}

// --- Host callbacks ----------------------------------------------------------------------------------------

void TVObjC::setAbortClock(int64_t (*nowMs)()) {
  abortClock = nowMs ? nowMs : &SteadyMs;
  // Makes the next GetAbort ask the host at once, since a time taken from the previous clock
  // cannot be compared with the new one.
  abortTested = false;
}

int TVObjC::GetAbort(void* data) {
  const int64_t now = abortClock();
  // Within the interval the answer is 0 without asking the host, which keeps frequent polling
  // cheap; a cancel made meanwhile is seen at the next real test. A clock that went back, say from
  // 1000 to 900, does not hold up the test.
  if (abortTested && now >= lastAbortTestMs && now - lastAbortTestMs < kAbortIntervalMs) return 0;
  abortTested = true;
  lastAbortTestMs = now;
  auto* bridge = static_cast<TVObjC*>(data);
  return bridge && bridge->host_.userCancelPending && bridge->host_.userCancelPending() ? 1 : 0;
}

void TVObjC::SetStatusMessage(TV_struct*, int64_t, const char* utf8, void* data) {
  static_cast<TVObjC*>(data)->displayMessage(utf8 ? QString::fromUtf8(utf8) : QString(""));
}

void TVObjC::displayMessage(const QString& text) {
  if (host_.displayMessage) host_.displayMessage(text);
}

int TVObjC::cbWrite(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  std::FILE* stream = fd == ZIA_FD_STDOUT ? stdout : fd == ZIA_FD_STDERR ? stderr : nullptr;
  // The prompt (fd 3) has a place only in the command window.
  if (!stream && !(bridge && bridge->stringOutput_ && fd == ZIA_FD_PROMPT)) return ZIA_ERR_NO_FD;
  if (stream) {
    // Standard output first, so that the two streams keep their order in a terminal.
    if (stream == stderr) std::fflush(stdout);
    if (length > 0) std::fwrite(bytes, 1, size_t(length), stream);
    std::fflush(stream);
  }
  if (!bridge) return 0;
  if (fd == ZIA_FD_STDERR && length > 0) {
    constexpr qsizetype kKeptErrorChars = 4096;
    // Only the tail is kept: with 4000 characters held and 200 added, the first 104 are removed.
    bridge->errorText_ += DecodeOutput(bytes, length);
    if (bridge->errorText_.size() > kKeptErrorChars)
      bridge->errorText_.remove(0, bridge->errorText_.size() - kKeptErrorChars);
  }
  return bridge->stringOutput_ ? cbWriteToString(ctx, fd, bytes, length, data) : 0;
}

int TVObjC::cbIOControlBuffering(ZIAContext*, int64_t fd, uint8_t begin, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (fd < ZIA_FD_STDOUT || fd > ZIA_FD_PROMPT) return ZIA_ERR_NO_FD;
  if (begin) {
    ++bridge->stdoutBufferingCounter_;
    return 0;
  }
  // Bursts nest, and only the end matching the first begin flushes. An end without a begin puts
  // the counter back to 0, so that the next begin still opens a burst.
  if (--bridge->stdoutBufferingCounter_ < 0) {
    bridge->stdoutBufferingCounter_ = 0;
    return 0;
  }
  if (bridge->stdoutBufferingCounter_ == 0) bridge->flushOutput();
  return 0;
}

void TVObjC::flushOutput() {
  if (outputString_.isEmpty()) return;
  // The text is taken out and the buffer emptied before the host is called, so a write made from
  // within the handler starts afresh and does not deliver the same text twice.
  const QString text = outputString_;
  const bool isError = outputFd_ == ZIA_FD_STDERR;
  outputString_.clear();
  if (host_.write) host_.write(text, isError);
}

int TVObjC::cbIOControl(ZIAContext*, int64_t fd, int64_t request, int64_t*, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if ((fd != ZIA_FD_STDOUT && fd != ZIA_FD_STDERR) || request != ZIA_IOC_CLEAR) return ZIA_ERR_NO_FD;
  if (bridge->host_.clearOutput) bridge->host_.clearOutput();
  return 0;
}

int TVObjC::cbWriteToSaveFile(ZIAContext*, int64_t fd, const char*, int64_t, void* data) {
  return fd == static_cast<TVObjC*>(data)->writeToSaveFileFd_ ? 0 : ZIA_ERR_NO_FD;
}

int TVObjC::cbWriteToString(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* data) {
  if (fd < ZIA_FD_STDOUT || fd > ZIA_FD_PROMPT) return ZIA_ERR_NO_FD;
  auto* bridge = static_cast<TVObjC*>(data);
  // Pending text of another stream is flushed before outputFd_ changes, because flushOutput
  // derives the error flag from it. In one burst, "ok" on standard output followed by "bad" on
  // standard error reaches the host as two separate writes.
  if (bridge->outputFd_ != fd) bridge->flushOutput();
  bridge->outputFd_ = fd;
  bridge->outputString_ += DecodeOutput(bytes, length);
  // Outside a burst nothing would hand the text on.
  if (bridge->stdoutBufferingCounter_ == 0) bridge->flushOutput();
  return 0;
}

int TVObjC::XF_Quit(ZIAContext*, int64_t, int64_t, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (bridge && bridge->host_.quit) bridge->host_.quit();
  else if (QCoreApplication::instance()) QCoreApplication::quit();
  return 0;
}

namespace {

// The panel texts at depths nIn - 1 .. 0 as host text (null strings for inputs not given, and for an empty
// title of the open panel); 47 for an input that is not text, nothing changed.
int PanelTexts(ZIAContext* ctx, int64_t nIn, QString* texts) {
  // All inputs are checked before the first conversion, so a wrong type is refused with nothing
  // converted.
  for (int64_t depth = 0; depth < nIn; ++depth)
    if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  for (int64_t k = 0; k < nIn; ++k) {
    char* bytes = nullptr;
    int64_t n = 0;
    // The first input lies deepest: with two inputs, texts[0] comes from depth 1 and texts[1] from
    // depth 0. The caller's array needs room for nIn strings.
    if (int code = ZIA_ConvertStringToBytes(ctx, nIn - 1 - k, true, &bytes, &n)) return code;
    texts[k] = QString::fromUtf8(bytes, qsizetype(n));
  }
  return 0;
}

// The chosen path as a char array in place of the inputs ('' when cancelled).
int PushPath(ZIAContext* ctx, int64_t nIn, const QString& path) {
  // The result is pushed first and then lies at depth 0, so the inputs are removed from depth 1
  // downwards. If the push fails, they are left in place.
  if (int code = ZIA_PushWString(ctx, path.size(), reinterpret_cast<const ZIAUnit*>(path.utf16()))) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

}  // namespace

int TVObjC::XF_GetFile(ZIAContext* ctx, int64_t nIn, int64_t, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (!bridge->host_.openPanel) return ZIA_ERR_NOT_SUPPORTED;
  QString texts[2];
  if (int code = PanelTexts(ctx, nIn, texts)) return code;
  const QString title = texts[0].isEmpty() ? QString() : texts[0];
  return PushPath(ctx, nIn, bridge->host_.openPanel(title));
}

int TVObjC::XF_PutFile(ZIAContext* ctx, int64_t nIn, int64_t, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (!bridge->host_.savePanel) return ZIA_ERR_NOT_SUPPORTED;
  QString texts[2];
  if (int code = PanelTexts(ctx, nIn, texts)) return code;
  // A title given empty stays an (empty) title.
  if (nIn >= 1 && texts[0].isNull()) texts[0] = QString("");
  // A null string tells the host that an input was not given, so an empty one is made non-null to
  // keep the two cases apart.
  if (nIn >= 2 && texts[1].isNull()) texts[1] = QString("");
  return PushPath(ctx, nIn, bridge->host_.savePanel(texts[0], texts[1]));
}

int TVObjC::XF_LaunchURL(ZIAContext* ctx, int64_t, int64_t nOut, void* data) {
  auto* bridge = static_cast<TVObjC*>(data);
  if (!bridge->host_.openUrl) return ZIA_ERR_NOT_SUPPORTED;
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  char* bytes = nullptr;
  int64_t n = 0;
  // The host's character set: UTF-8 once the application set it, so every character survives.
  if (int code = ZIA_ConvertStringToBytes(ctx, 0, false, &bytes, &n)) return code;
  // The bytes are copied before the input is removed, since they may lie in engine memory that the
  // removal releases.
  const QByteArray raw(bytes, qsizetype(n));
  if (int code = ZIA_RemoveObjects(ctx, 0, 1)) return code;
  const QString text = QString::fromUtf8(raw);
  const QUrl url(text, QUrl::StrictMode);
  // The round trip rejects text that is not valid UTF-8. The host's handler stands last, so it is
  // called only when the other tests passed.
  const bool opened = text.toUtf8() == raw && url.isValid() && !text.isEmpty() && bridge->host_.openUrl(url);
  // A negative nOut asks for a void result; with nOut of 0 nothing is pushed, and the outcome is
  // dropped.
  if (nOut < 0) return ZIA_PushVoid(ctx);
  return nOut >= 1 ? ZIA_PushBoolean(ctx, opened) : 0;
}

int TVObjC::setStringOutput() {
  stringOutput_ = true;
  return 0;
}

int TVObjC::readFileCB(const char* path, bool isUrl, char* dst, int64_t maxLength, int64_t* length,
                       int64_t offset) {
  if (!path) return ZIA_ERR_FILE_NOT_FOUND;
  if (!isUrl) return ZIAHostReadFile(path, false, dst, maxLength, length, offset);
  const QUrl url(QString::fromUtf8(path));
  // Only file: URLs are read, through their local path; any other scheme is answered as a file not
  // found.
  if (!url.isValid() || !url.isLocalFile()) return ZIA_ERR_FILE_NOT_FOUND;
  return ZIAHostReadFile(url.toLocalFile().toUtf8().constData(), false, dst, maxLength, length, offset);
}

// --- Search path, messages, command lines -----------------------------------------------------------------

void TVObjC::setPath(const QString& path) {
  if (path.isEmpty()) return;
  const QByteArray bytes = path.toLocal8Bit();
  // A longer path is cut to 1023 bytes, leaving room for the terminator in a buffer of kPathBytes,
  // as path() uses.
  ZIASetPath(bytes.constData(), std::min<int64_t>(bytes.size(), kPathBytes - 1));
}

QString TVObjC::path() const {
  char buffer[kPathBytes] = {};
  ZIAGetPath(buffer, kPathBytes);
  buffer[kPathBytes - 1] = 0;
  return QString::fromUtf8(buffer);
}

QString TVObjC::which(const QString& name, const char* suffixList) const {
  const QByteArray bytes = name.toUtf8();
  // The list is a run of terminated strings closed by an empty one, so each step skips the suffix
  // and its terminator. Earlier suffixes win, and a null or empty list finds nothing.
  for (const char* suffix = suffixList; suffix && *suffix; suffix += std::strlen(suffix) + 1)
    if (const char* found = ZIAPathWhich(bytes.constData(), suffix, &readFileCB)) return QString::fromUtf8(found);
  return QString();
}

QString TVObjC::getErrorMsg(int code) const {
  const char* message = TV_GetErrorMsg(tv_, code);
  return message ? QString::fromUtf8(message) : QString();
}

int TVObjC::evalCommandLine(const QByteArray& text) {
  // A command line started while another runs, for instance from a host handler, is refused here.
  // The Busy object below lives until the function returns, so it covers every exit.
  if (runtimeBusy()) return ZIA_ERR_ILLEGAL;
  Busy busy(*this);
  ZIAContext* ctx = getZIAPtr();
  int code = ZIA_EvalCmdLineCommand(ctx, text.constData(), text.size(), true);
  // ZIA_COME_BACK means there is still work for ZIA_Execute; any other code is final. The loop
  // fetches the context again in each round, because the block may have moved while growing.
  if (code != ZIA_COME_BACK) return code;
  while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) ctx = getZIAPtr();
  // A failed run can leave objects on the stack, so it is cleaned before the code is returned.
  if (code != ZIA_OK) ZIA_CleanStack(getZIAPtr(), 0);
  return code;
}
