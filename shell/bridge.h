// The bridge: the shell's one road into the runtime. It owns the relocatable memory block that holds the
// runtime context, grows it on request, runs the system's start-up sequence with the host's rows (text output,
// output bursts, console control, library reading), collects string output, throttles the abort test and
// guards the runtime against re-entry from timers and nested event loops. Plain class over QtCore; the
// command window, the status field and the platform's cancel test are reached through callbacks.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/tv_runtime.h"

// Where the block's memory comes from; tests inject failures.
struct TVBlockAllocator {
  void* (*allocate)(size_t bytes);
  void* (*reallocate)(void* block, size_t bytes);  // null on failure, the old block untouched
  void (*release)(void* block);
};
const TVBlockAllocator& TVSystemAllocator();

// What the bridge asks of the surrounding application. Every member may be empty.
struct TVBridgeHost {
  std::function<void(const QString& text, bool isError)> write;  // command window: error text shows in red
  std::function<void()> clearOutput;                              // command window emptied
  std::function<void(const QString& text)> displayMessage;        // status field
  std::function<bool()> userCancelPending;                        // the platform's cancel-key test
  std::function<void()> quit;  // the language's quit; empty: the Qt application is asked to quit
  // getfile and putfile: a modal file panel with its title (and the save panel's starting name), each null
  // when not given; the chosen path, or a null string when cancelled. launchurl: true when the URL opened.
  // Empty: the built-in answers "Not supported".
  std::function<QString(const QString& title)> openPanel;
  std::function<QString(const QString& title, const QString& name)> savePanel;
  std::function<bool(const QUrl& url)> openUrl;
};

class TVObjC {
 public:
  // Allocates the block (halving the size after each failure while the failed size is at least 65,536
  // bytes) and builds the runtime in it; null when no block can be had or the runtime refuses it.
  static std::unique_ptr<TVObjC> initMinSize(int64_t minSize, int64_t maxSize, bool singleInstance,
                                             const TVBlockAllocator& allocator = TVSystemAllocator());
  // initMinSize, then every stdio file free and the time source installed.
  static std::unique_ptr<TVObjC> initAndSetupMinSize(int64_t minSize, int64_t maxSize, bool singleInstance,
                                                     const TVBlockAllocator& allocator = TVSystemAllocator());
  ~TVObjC();
  TVObjC(const TVObjC&) = delete;
  TVObjC& operator=(const TVObjC&) = delete;

  // The start-up sequence with the host's rows of the standard tables (+write, +iocbuffering, +iocontrol,
  // quit, tvfilepath, the file reader of +readlib), then the figure callbacks. 0, or 12 with the compatibility
  // flag (nothing registered), or a registration code.
  int stdRuntimeInitWithFigWinNew(TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* figData,
                                  bool checkBinCompatibility, const QString& bundlePath);

  void setHost(TVBridgeHost host) { host_ = std::move(host); }
  int64_t maxSize() const { return maxSize_; }
  void setMaxSize(int64_t bytes) { maxSize_ = bytes; }
  int64_t size() const { return size_; }
  TV_struct** getTVPtr() { return &tv_; }
  ZIAContext* getZIAPtr() { return TVEngine(tv_); }
  const QByteArray& tvFilePath() const { return tvFilePath_; }

  // Library search path: "" keeps the current one; at most 1,023 bytes are kept.
  void setPath(const QString& path);
  QString path() const;
  // Full path of name + one of the suffixes (a NUL-separated list ended by an empty entry), or "".
  QString which(const QString& name, const char* suffixList) const;

  // The runtime's message for a code, or a null string.
  QString getErrorMsg(int code) const;
  // Sends later text on fds 1 to 3 to outputString (handed on at the end of each output burst).
  int setStringOutput();
  const QString& outputString() const { return outputString_; }
  int32_t stdoutBufferingCounter() const { return stdoutBufferingCounter_; }
  void resetStdoutBufferingCounter() { stdoutBufferingCounter_ = 0; }
  void displayMessage(const QString& text);

  // Compiles and runs one command line in the engine under the re-entrancy guard; 0 or the error code.
  // 12 when the runtime is already busy.
  int evalCommandLine(const QByteArray& text);

  // Re-entrancy guard. Runtime calls and modal dialogs count while they run; timers and event handlers that
  // would call the runtime return or defer while runtimeBusy().
  bool runtimeBusy() const { return busy_ != 0; }
  class Busy {
   public:
    explicit Busy(TVObjC& bridge) : bridge_(bridge) { ++bridge_.busy_; }
    ~Busy() { --bridge_.busy_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    TVObjC& bridge_;
  };

  // Host callbacks, public for the tables and the tests.
  static int ExpandMem(void** block, int64_t* size, int64_t requested, void* bridge);
  // Asks the platform at most once per kAbortIntervalMs of a monotonic clock (the bridge as user data).
  static int GetAbort(void* bridge);
  static void SetStatusMessage(TV_struct* ctx, int64_t instance, const char* utf8, void* bridge);
  static int cbWrite(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* param);
  static int cbIOControlBuffering(ZIAContext* ctx, int64_t fd, uint8_t begin, void* bridge);
  static int cbIOControl(ZIAContext* ctx, int64_t fd, int64_t request, int64_t* value, void* bridge);
  static int cbWriteToSaveFile(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* bridge);
  static int cbWriteToString(ZIAContext* ctx, int64_t fd, const char* bytes, int64_t length, void* bridge);
  // The quit row: asks the application to end (after the running code returns); 0.
  static int XF_Quit(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  // getfile([title [, ignored]]), putfile([title [, name]]): the chosen path, '' when cancelled; texts only
  // (47 otherwise, the inputs kept). launchurl(url): the low bytes of the text read as UTF-8 make the URL
  // (false without asking the host when they are not UTF-8 or no valid URL); a logical with one output.
  static int XF_GetFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  static int XF_PutFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  static int XF_LaunchURL(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  // Local paths and file: URLs; any other URL is not found (300).
  static int readFileCB(const char* path, bool isUrl, char* dst, int64_t maxLength, int64_t* length,
                        int64_t offset);
  // The abort test's clock, in milliseconds on a monotonic clock; tests replace it (null: the steady clock).
  static void setAbortClock(int64_t (*nowMs)());
  static constexpr int64_t kAbortIntervalMs = 200;
  // The descriptor block whose text the save-file row swallows.
  int64_t writeToSaveFileFd() const { return writeToSaveFileFd_; }

 private:
  TVObjC() = default;
  void freeBlock();

  TV_struct* tv_ = nullptr;
  void* buf_ = nullptr;
  int64_t size_ = 0;
  int64_t maxSize_ = 0;
  const TVBlockAllocator* allocator_ = nullptr;
  TVBridgeHost host_;
  QString outputString_;
  int32_t stdoutBufferingCounter_ = 0;
  int64_t writeToSaveFileFd_ = 0;
  int busy_ = 0;
  QByteArray tvFilePath_;
  double chronoState_[8] = {};
  // Each table ends with an empty row; the engine keeps pointers to them while the bridge lives.
  ZIAXFnStruct xfWriteToFile_[2] = {};
  ZIAXFnStruct xfWriteToString_[2] = {};
};
