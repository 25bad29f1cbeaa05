// The application controller: starts the application (settings, the bridge and its runtime, the library search
// path, the display format, the bundle's saved state, the main figure window), runs the engine threads on a
// 0.02 s timer, post-processes every runtime call made from the interface, serves the runtime's figure-window
// requests, applies the preferences and stores the display format when the application quits. One per process,
// reached through tvController.
#pragma once
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QSettings>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/app_busy.h"
#include "shell/app_command_window.h"
#include "shell/app_menus.h"
#include "shell/app_preferences.h"
#include "shell/base_bundle.h"
#include "shell/base_settings.h"
#include "shell/bridge.h"
#include "shell/fig_window.h"

class TVController {
 public:
  // Where the controller starts from. A null store means the user's settings.
  struct Setup {
    TVBundle bundle;
    QString statePath;  // empty: the bundle's state
    QSettings* store = nullptr;
    // A file opens right after the start (the command line's): the state is restored, but its window is
    // left to that file, so that a file that fails to open leaves no other document in its place.
    bool fileFollows = false;
  };

  // The user-default keys of the display format.
  static const char* const kFormatType;
  static const char* const kFormatNDigits;
  static const char* const kFormatImagSymbol;
  static const char* const kFormatLoose;
  // Seconds between engine-thread services, and the move-time rate while drag events are rate-limited.
  static constexpr int kThreadTimerMs = 20;
  static constexpr double kMoveTimeRate = 0.04;
  // The main figure window's size when the document has no preferred size.
  static constexpr QSize kDefaultWindowSize{640, 520};
  // Title of the alert shown when the standard set-up fails.
  static const char* const kInternalErrorTitle;
  // Title of the alert shown when the saved state cannot be restored at start-up.
  static const char* const kRestoreErrorTitle;

  // Sets tvController; the class set-up (cursors) runs once per process.
  explicit TVController(Setup setup);
  ~TVController();
  TVController(const TVController&) = delete;
  TVController& operator=(const TVController&) = delete;

  // Every alert is built as a QMessageBox and handed to this hook instead of being run, when one is set.
  static void setAlertHook(std::function<void(QMessageBox& box)> hook);
  // While on, each alert is also written to standard error as it is shown ("tarvolin: " and its text, then
  // its informative text): the start, for a user who started the application from a terminal.
  static void setAlertEcho(bool on);

  // The start-up sequence; answers the restore's code (0 when the main window opened or the state has no
  // interactive instance).
  int awakeFromNib();

  TVObjC* tv() const { return tv_.get(); }
  // The preferences as loaded at start-up; a preferences window edits them and calls the apply methods.
  TVUserSettings& preferences() { return prefs_; }
  TVFigWinObjC* mainWindow() const { return mainWindow_; }
  const QTimer& ziaThreadTimer() const { return ziaThreadTimer_; }
  TVBusyInput* busyInput() const { return busyInput_.get(); }
  int restoreCode() const { return restoreCode_; }

  // The timer's step: pending engine threads, then every view rebuilds what its instance flagged.
  void fireZIAThreads();
  // After every runtime call from the interface: each instance whose figure must be redrawn has its window
  // shown and its view marked; an instance that asks for a GUI update gets its title and the update is done.
  void postProcessCommand();
  void redrawIfNeeded();
  // Text the runtime collected for the command window is shown (after every runtime call).
  void settleOutput();
  void terminateAllFigures();
  void repaintAllFigures();
  // Mode tags 1 to 5 set the runtime's tool and every window shows it; other tags do nothing.
  void setAction(int64_t tag);
  void updateActionState(int64_t action);

  // The command window (made at start-up when ExtDisplayMsg is on, else null) and the preferences window
  // (made when first shown).
  TVCommandWindow* commandWindow() const { return commandWindow_; }
  void showCommandWindow();
  TVPrefsWindow* showPreferencePanel();
  // The preferences window's Apply: the search path, the growth cap, the figure and engine settings, and a
  // repaint of every figure.
  void applyPreferences();

  // Preferences applied.
  void applyFigurePrefs();
  void applyAdvancedPrefs();
  void setPath(const QString& paths);
  void setMaxMemSize(int64_t bytes);

  // Quitting: the engine's display format goes to the settings.
  void applicationWillTerminate();

  // The runtime's figure-window requests ('S', 'f', 's', 't', 'u'); the host figure is the instance's window.
  static int cbFigWinSet(TV_struct* ctx, int64_t instance, char request, const char* text, int64_t* pair,
                         void* hostFigure, void* controller);

  // Shows an alert with an OK button (through the hook when one is set).
  static void alert(const QString& title, const QString& text, const QString& informative = QString());
  // Runs a message box modally, or hands it to the alert hook when one is set.
  static void runBox(QMessageBox& box);

  // --- The application's menus and commands (app_actions.cpp) ----------------------------------------------
  static const char* const kOpenStateErrorTitle;  // "Cannot Open the Saved State"
  static const char* const kNoDocumentTitle;      // "No Document"
  static const char* const kReloadErrorTitle;     // "Cannot Reload"
  static const char* const kLoadErrorTitle;       // "Cannot Load"
  static const char* const kOpenStatePanelTitle;  // "Open State"
  static const char* const kOpenBundlePanelTitle;  // "Open Bundle"
  static const char* const kPluginConsentTitle;   // "Load Plug-ins?"
  // The schemes launchurl opens.
  static bool isOpenableUrl(const QUrl& url);

  // A figure window of the runtime with the preferences' look, the application's menus and the instance's
  // interface features; shown. The main window when selfPtr is the controller's.
  TVFigWinObjC* openFigureWindow(int64_t id, TVFigWinObjC** selfPtr = nullptr);
  // The menus of a figure window, and the command an item of them runs (the window is the one whose menu
  // bar holds the item).
  static TVAppMenus* menusOf(const TVFigWinObjC* window);
  void runAppCommand(TVAppCommand command, TVFigWinObjC* window);
  // The About box: the document's title and the banner.
  void showAbout();
  // Another state chosen in an open panel; a folder is a bundle whose state it holds, a file ending in ".tv" a
  // document text. openState restores it (or loads the document and starts it): the state or text is tried in
  // a scratch runtime first, so one that cannot be restored or loaded leaves the windows and the runtime as
  // they were (an alert says why, a document's error with its line); a document text then starts beside the
  // shown document, and one whose init handlers fail is dropped, leaving it as it was too. A state is then
  // restored over a capture of the runtime, which a restore that still fails puts back (plug-ins it loaded
  // unloaded), leaving it as it was as well. Otherwise the shown documents' terminate handlers run, then the
  // state's restore handlers, under the busy window: stopped there, the runtime is put back and the shown
  // windows stay; else they close and the new main window opens. A file that is neither
  // gets an alert saying what was expected. The plug-ins of a folder other than the application's bundle load only once confirmPlugins
  // agrees; with the Sandbox mode preference on, the state's instances run sandboxed from their first handler.
  // 0 or the restore's or load's code.
  void openStateFromApp();
  // The same from a folder panel: a bundle folder (File > Open Bundle...).
  void openBundleFromApp();
  int openState(const QString& path);
  // Asks whether the native plug-ins of a folder other than the application's may load, naming each file;
  // false without a display.
  static bool confirmPlugins(const QStringList& files);
  // While the open panel is up: it shows the bundle's documents or library folder.
  void gotoBuiltinTVFiles();
  void gotoBuiltinLib();
  QFileDialog* openPanel() const { return openPanel_; }
  void showFigureWindow();
  void showPageSetup();
  void printCommandWindow();
  void saveCommandWindow();
  void quit();
  // Reloading: the instance at *id is replaced by the file (or text) read again into a new instance beside it,
  // which takes the old id, sandbox mode, drawing area and window and starts; the old instance is terminated
  // once it has. A text that does not load or start leaves the old instance as it was. The runtime's code;
  // 10043 without a view or path.
  int reloadTVFile(int64_t* id);
  int reloadTVFile(int64_t* id, const QString& path);
  int reloadTVFile(int64_t* id, const QString& source, const QString& name);
  // The window's document read again (its data file, else its file; neither: reset); an alert on failure.
  int reload(TVFigWinObjC* window);
  // The window's instance reset to its initial state, ignoring the size request the reset makes.
  int resetTVFile(TVFigWinObjC* window);
  // A text loaded into the view of that figure number (true), or nothing when no view has it (false).
  bool reloadSrc(const QString& source, const QString& name, int32_t figId);
  // A text loaded into an existing view, or into a new instance with its own window (*figId its view's
  // number). The new instance starts beside the shown documents: once it has, they end with their windows and
  // its window is the main one; a text that does not load or start leaves them as they were. 0, or the
  // runtime's code (an alert says why, except for 402).
  int loadSrc(const QString& source, const QString& name, int32_t* figId);
  // The modal file panels of getfile and putfile (a null string when cancelled) and launchurl's opener.
  static QString runOpenPanel(const QString& title);
  static QString runSavePanel(const QString& title, const QString& name);
  static bool openUrl(const QUrl& url);

 private:
  static void initialize();
  void applyDisplayFormatSettings();
  // What the busy window says while a state is restored.
  static QString OpeningText(const QString& statePath);
  // Whether a state restored from that file runs sandboxed from its first handler: with the Sandbox mode
  // preference on, any state but the application's own (its bundle's).
  bool sandboxesState(const QString& statePath) const;
  void openMainWindow();
  QFont figureFont() const;

  Setup setup_;
  std::unique_ptr<QSettings> ownStore_;
  QSettings* store_ = nullptr;
  TVUserSettings prefs_;
  std::unique_ptr<TVObjC> tv_;
  std::unique_ptr<TVBusyInput> busyInput_;  // user input and progress while the runtime runs
  TVFigWinObjC* mainWindow_ = nullptr;  // cleared when the window closes
  QTimer ziaThreadTimer_;
  int restoreCode_ = 0;
  bool started_ = false;
  TVCommandWindow* commandWindow_ = nullptr;  // owned; deleted with the controller
  TVPrefsWindow* prefsWindow_ = nullptr;      // owned; deleted with the controller
  QPointer<QFileDialog> openPanel_;           // while the state-opening command runs
  bool validationPending_ = false;
  QString loadMessage_;  // the last trial load's message for its failure (with the error's place), else empty
  void installHostPanels(TVBridgeHost& host);
  void openFromPanel(bool bundleFolder);
  void scheduleMenuValidation();
  void finishWindowLoad(TVFigWinObjC* window);
  // Whether the text loads in a scratch runtime (0, or the load's code): a text that does not load never
  // reaches this runtime, whose library named after the file holds the shown document's functions. *message
  // (may be null) and loadMessage_ receive the scratch runtime's message for a failure (FILE:LINE: first where
  // the error has a place), *mainId (may be null)
  // the main interactive figure's id there, -1 when the text has none.
  int trialLoad(const QString& name, const QString& fullPath, const QByteArray& data, QString* message = nullptr,
                int64_t* mainId = nullptr);
  // A document text opened in place of the runtime's documents (openState's document case).
  int openDocument(const QString& path);
  // What an alert of a failed open says stays open: the shown document, or nothing.
  QString stillOpenText() const;
  // Deletes the figure windows of this runtime.
  void closeRuntimeWindows();
};

// The application's controller from its creation to its destruction, else null.
extern TVController* tvController;
