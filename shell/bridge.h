// The bridge: the shell's one road into the runtime. It owns the relocatable memory block that holds the
// runtime context, grows it on request, runs the system's start-up sequence with the host's rows (text output,
// output bursts, console control, library reading), collects string output, throttles the abort test and
// guards the runtime against re-entry from timers and nested event loops. It restores saved states, loads
// plug-in libraries under the plug-in policy, loads documents and answers their texts. Plain class over
// QtCore; the command window, the status field and the platform's cancel test are reached through callbacks.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/zia_plugin_loader.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/host/zia_host.h"
#include "runtime/tv_runtime.h"
#include "host/zia_host_block.h"

struct TVBundle;
struct TVUserSettings;

// What a restore asks of the application when a saved state names a plug-in library.
class TVExtensionLoader {
 public:
  virtual ~TVExtensionLoader() = default;
  // Loads the library of that name; true when it is loaded (now or before).
  virtual bool loadExtensionMatchingName(const QString& name) = 0;
};

// Where the block's memory comes from: the system's gives reserved address space grown in place; another
// (tests inject failures) a heap block grown by reallocation.
using TVBlockAllocator = ZIAHostHeap;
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
  // A single-instance runtime for checking a file before the application's own runtime takes it: the same
  // start-up sequence and time source, but the process-wide host rows and open files stay the running
  // runtime's (text it writes goes where that runtime's goes), and it unloads only the plug-ins it loaded.
  // Null as initMinSize, or when the start-up sequence fails.
  static std::unique_ptr<TVObjC> initScratch(int64_t minSize, int64_t maxSize);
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
  // The growth cap from now on (0: the machine's memory); a runtime laid out in spans counts against it at once.
  void setMaxSize(int64_t bytes);
  // The bytes the runtime holds: the block, or laid out in spans what its regions hold.
  int64_t size() const { return block_.spanBytes > 0 && tv_ ? TVCurrentSize(tv_) : block_.size; }
  // Whether the last growth the runtime asked for was refused for the growth cap, and that cap in bytes.
  // Laid out in spans, the block never grows: every memory refusal is the cap's.
  bool capRefusedGrowth() const { return block_.spanBytes > 0 || block_.capRefused; }
  int64_t growthCap() const { return ZIAHostBlockCap(block_); }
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
  // Text on fds 1 to 3 is also collected in outputString from then on and handed to the host's write: at the
  // end of each output burst, at once when no burst is open, and before text of another fd (so that the order
  // between the streams is kept). fds 1 and 2 still go to the process's standard output and error, as they
  // are written. The host's write row does this itself: a table registered ahead of it would move the global
  // row indices that compiled code (a saved state's) calls rows by. 0.
  int setStringOutput();
  bool stringOutput() const { return stringOutput_; }
  const QString& outputString() const { return outputString_; }
  // Hands collected text on now (text of a burst that never ended, say).
  void flushOutput();
  // What was written on fd 2 (by this runtime, or by a scratch runtime that writes through it) since the last
  // clearErrorText; the last 4,096 characters.
  const QString& errorText() const { return errorText_; }
  void clearErrorText() { errorText_.clear(); }
  int32_t stdoutBufferingCounter() const { return stdoutBufferingCounter_; }
  void resetStdoutBufferingCounter() { stdoutBufferingCounter_ = 0; }
  void displayMessage(const QString& text);

  // Compiles and runs one command line in the engine under the re-entrancy guard; 0 or the error code.
  // 12 when the runtime is already busy.
  int evalCommandLine(const QByteArray& text);
  // The value of one expression as the engine displays it; an error gives the runtime's message instead.
  QString evalExpr(const QString& text);

  // --- Saved states ---------------------------------------------------------------------------------------
  // Restores the container at path (see shell/state_reader.h). The whole stream is read and checked;
  // trailingText, when given, receives the state's trailing text. A loader answers the plug-in names the
  // state lists (without one such a state fails with 12). 300 when the file cannot be opened, 306 for a
  // short trailer or an offset outside the file, else the runtime's code (306 header, 600 later blocks);
  // 12 while the runtime is busy. A file that begins as a saved state (TVBeginsAsStateStream) but has no
  // trailer, or whose stream ran out, is a state cut short (or one whose end was damaged): 600, refused by
  // kCutShort. The growth cap is maxSize() during the restore and after it, whatever size the state's header
  // records (the writer's cap): a state that needs more is refused with a memory error under that cap.
  int restoreAll(const QString& path, QByteArray* trailingText, TVExtensionLoader* loader);
  // The check that refused the last restore's state (as the runtime names it, or kCutShort); empty when the
  // last restore was not refused as damaged.
  const QString& restoreRefusal() const { return restoreRefusal_; }
  static const char* const kCutShort;
  // A line for the user where runtimes write their standard error: the process's and, with string output,
  // the command window of the runtime that owns the host rows (a scratch runtime's text goes there too);
  // the process's standard error alone while no runtime has set the rows.
  static void writeErrorLine(const QString& line);

  // A copy of the runtime as it is: its block's bytes and the plug-ins loaded (not the growth cap, which is the
  // user's and stays as setMaxSize left it). A restore
  // replaces the whole runtime; putting a capture back makes it the captured one again.
  class Capture {
   private:
    friend class TVObjC;
    std::unique_ptr<char[]> bytes_;
    std::vector<TVBlockExtent> extents_;  // where the bytes go, in order
    int64_t size_ = 0;
    QStringList extTable_;
    ZIAPluginMark plugins_{};
  };
  // False, leaving *capture empty, while the runtime is busy or when the copy's memory cannot be had.
  bool capture(Capture* capture);
  // The block holds the captured bytes again (a block grown since keeps its size; the runtime uses the part it
  // had). With dropLaterPlugins the plug-ins loaded since the capture are unloaded and the plug-in list is the
  // captured one; otherwise they stay loaded. The host pointers the runtime held when captured (its figure
  // windows, the views' drawing records) must still be valid. Nothing for an empty capture.
  void putBack(const Capture& capture, bool dropLaterPlugins);

  // --- Plug-ins ---------------------------------------------------------------------------------------------
  // Each library goes through the policy check (TVPluginPathProblem): one that fails it is skipped with a
  // line (writeErrorLine); one whose real path is loaded already is not loaded again (it counts as loaded).
  // Each library loaded is logged there, except by a scratch runtime (the restore that counts loads it
  // again), and its real path appended to extTable.
  // Every ".so" file of the folder, by name; 0 or a registration code (files that do not load are reported).
  int loadExtensionsInDir(const QString& folder);
  // Only the ".so" files whose name is `name` followed by '.'; *loaded (may be null) counts the matching
  // libraries that are loaded afterwards, those loaded before included.
  int loadExtensionsInDir(const QString& folder, const QString& name, int* loaded = nullptr);
  // One file: 0 or 600 (skipped, or it did not load), or a registration code.
  int loadExtension(const QString& file);
  // One file when its name matches as above, else nothing (0).
  int loadExtension(const QString& file, const QString& name);
  // The application's plug-ins: the folders the settings enable (TVExtensionFolders), then the files of
  // ExtPaths (TVExtensionFiles); 0 or the first registration code.
  int loadExtensions(const TVUserSettings& values, const TVBundle& bundle);
  void unloadExtensions();
  const QStringList& extTable() const { return extTable_; }
  int setExtensionFunctions(const ZIAXFnStruct* table) { return TV_SetExtensionFunctions(tv_, table); }
  static constexpr int64_t kExtInstallArgument = 97;

  // --- Documents --------------------------------------------------------------------------------------------
  // Loads a document or a data file into a new instance (*id). The text is read as every host reads a
  // document (ZIAHostDocumentText, host/zia_host_text.h): a byte-order mark dropped, a declared character set
  // converted to UTF-8, other bytes that are not UTF-8 read as ISO Latin-1. *isTVD (may be null) tells whether
  // it was a data file. The loader is accepted for the callers' sake and not used. From a file: 10060 when it
  // cannot be read. 12 while the runtime is busy.
  int readTVFile(int64_t* id, const QString& path, bool* isTVD, TVExtensionLoader* loader = nullptr);
  int readTVFile(int64_t* id, const QString& name, const QString& fullPath, const QString& text, bool* isTVD,
                 TVExtensionLoader* loader = nullptr);
  int readTVFile(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data,
                 bool* isTVD, TVExtensionLoader* loader = nullptr);
  // The same load beside the instances already loaded: a single-instance runtime does not clear them first,
  // and the caller terminates the one that does not stay (the old ones once the new one started, else the new
  // one).
  int readTVFileBeside(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data);
  // The text as the runtime loads it (the normalisation above).
  static QByteArray normalizedDocumentText(const QByteArray& data);
  // The id the instance has afterwards (-1 when none had oldId).
  int64_t changeTVFileId(int64_t oldId, int64_t newId) { return TV_ChangeTVFileId(tv_, oldId, newId); }
  // Applies a data text to an instance (its input handler reads it, or it runs as the body of a function
  // whose outputs are the document's variables); the block may move. 12 while the runtime is busy.
  int loadVariables(int64_t id, const QString& source);
  // The file types and suffixes of the instance's "docopen" (or, with docSave, "docsave") entries.
  void docTypes(int64_t id, bool docSave, QStringList* fileTypes, QStringList* fileSuffices) const;
  int64_t getMainInteractiveFigureId() const { return TV_GetMainInteractiveFigureId(tv_); }
  int clearTV(bool clearFunctions) { return TV_ClearLibMgr(tv_, clearFunctions); }
  // Ids in the runtime's order.
  std::vector<int64_t> getInstanceIDs() const;

  // --- Document texts ---------------------------------------------------------------------------------------
  // The title; else the document's file name; null when neither can be had.
  QString title(int64_t id) const;
  // The version and help texts as written (markup); null when there is none.
  QString rawVersion(int64_t id) const;
  QString rawHelp(int64_t id) const;
  // Rendered from the markup at a font size in points: RTF bytes, and HTML for the shell's text views; null
  // when there is no text.
  QByteArray rtfVersion(int64_t id, int fontSize) const;
  QByteArray rtfHelp(int64_t id, int fontSize) const;
  QString htmlVersion(int64_t id, int fontSize) const;
  QString htmlHelp(int64_t id, int fontSize) const;
  int setTitle(int64_t id, const QString& text);
  int setVersion(int64_t id, const QString& text);
  int setHelp(int64_t id, const QString& text);
  // The command window's banner as markup (a heading with the application's version, the engine's version,
  // the copyright ended by a period and two forced line breaks), and rendered.
  static QByteArray bannerMarkup(const QString& version, const QString& copyright);
  static QByteArray rtfBanner(const QString& version, const QString& copyright, int fontSize);
  static QString htmlBanner(const QString& version, const QString& copyright, int fontSize);
  // Markup rendered in one of the markup engine's formats ('r' RTF, 'h' HTML); null when rendering fails.
  static QByteArray renderMarkup(const QByteArray& markup, int fontSize, char format);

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
  static int GrowInPlace(void* block, int64_t* size, int64_t requested, void* bridge);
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
  // (47 otherwise, the inputs kept). launchurl(url): the text in the host's character set, read as UTF-8,
  // makes the URL (false without asking the host when it is not UTF-8 or no valid URL); a logical with one
  // output.
  static int XF_GetFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  static int XF_PutFile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  static int XF_LaunchURL(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* bridge);
  // Local paths and file: URLs; any other URL is not found (300).
  static int readFileCB(const char* path, bool isUrl, char* dst, int64_t maxLength, int64_t* length,
                        int64_t offset);
  // The abort test's clock, in milliseconds on a monotonic clock; tests replace it (null: the steady clock).
  static void setAbortClock(int64_t (*nowMs)());
  // Hands a name the state lists to the loader (a TVExtensionLoader): 0 when loaded, 600 when not (the
  // state's code would call rows that are not there).
  static int loadExtCB(TV_struct* ctx, const char* name, int64_t length, void* loader);
  // After each library loaded: logs it and appends its path to extTable.
  static int loadExtNotifyCB(const char* path, void* bridge);
  // Appends the evaluated text to a QString.
  static int evalExprWriteCB(ZIAContext* ctx, int64_t count, const char* text, int64_t length, void* string);
  static constexpr int64_t kAbortIntervalMs = 200;
  // The descriptor block whose text the save-file row swallows.
  int64_t writeToSaveFileFd() const { return writeToSaveFileFd_; }

 private:
  TVObjC() = default;
  void freeBlock();
  int loadCheckedFile(const QString& path);
  int load(int64_t* id, const QString& name, const QString& fullPath, const QByteArray& data, bool* isTVD,
           bool keepInstances);
  QString instanceText(int64_t id, char selector) const;

  TV_struct* tv_ = nullptr;
  ZIAHostBlock block_;
  int64_t maxSize_ = 0;
  TVBridgeHost host_;
  QString outputString_;
  int64_t outputFd_ = 0;  // the fd of the text in outputString
  bool stringOutput_ = false;
  QString errorText_;
  QString restoreRefusal_;
  int32_t stdoutBufferingCounter_ = 0;
  int64_t writeToSaveFileFd_ = 0;
  int busy_ = 0;
  QByteArray tvFilePath_;
  QStringList extTable_;
  bool scratch_ = false;
  ZIAPluginMark pluginMark_{};  // the plug-ins loaded before a scratch runtime's own
  ZIAHostClock clock_;
  // Each table ends with an empty row; the engine keeps pointers to them while the bridge lives.
  ZIAXFnStruct xfWriteToFile_[2] = {};
};

// The application's loader: a state's names are matched only against the ".so" files of the bundle's
// Extensions folder.
class TVBundleExtensionLoader final : public TVExtensionLoader {
 public:
  TVBundleExtensionLoader(TVObjC& bridge, QString extensionsDir)
      : bridge_(bridge), extensionsDir_(std::move(extensionsDir)) {}
  bool loadExtensionMatchingName(const QString& name) override;

 private:
  TVObjC& bridge_;
  QString extensionsDir_;
};
