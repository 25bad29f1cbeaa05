// The application controller: starts the application (settings, the bridge and its runtime, the library search
// path, the display format, the bundle's saved state, the main figure window), runs the engine threads on a
// 0.02 s timer, post-processes every runtime call made from the interface, serves the runtime's figure-window
// requests, applies the preferences and stores the display format when the application quits. One per process,
// reached through tvController.
#pragma once
#include <QMessageBox>
#include <QSettings>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/app_busy.h"
#include "shell/app_command_window.h"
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

  // The start-up sequence; answers the restore's code (0 when the main window opened or the state has no
  // interactive instance).
  int awakeFromNib();

  TVObjC* tv() const { return tv_.get(); }
  // The preferences as loaded at start-up; a preferences window edits them and calls the apply methods.
  TVUserSettings& preferences() { return prefs_; }
  TVFigWinObjC* mainWindow() const { return mainWindow_; }
  const QTimer& ziaThreadTimer() const { return ziaThreadTimer_; }
  int restoreCode() const { return restoreCode_; }

  // The timer's step: pending engine threads, then every view rebuilds what its instance flagged.
  void fireZIAThreads();
  // After every runtime call from the interface: each instance whose figure must be redrawn has its window
  // shown and its view marked; an instance that asks for a GUI update gets its title and the update is done.
  void postProcessCommand();
  void redrawIfNeeded();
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

 private:
  static void initialize();
  void applyDisplayFormatSettings();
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
};

// The application's controller from its creation to its destruction, else null.
extern TVController* tvController;
