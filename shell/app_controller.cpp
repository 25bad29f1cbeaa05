/*
 * Runs the application around one runtime instance, from start-up to the saving of settings at the
 * end. awakeFromNib loads the settings, creates the bridge, fills in the host callbacks, restores
 * the saved state and only then starts the timer that drives the runtime. After that, timer ticks
 * and help-link commands enter the runtime when it is free, and each ends by flushing output and
 * redrawing figures; the runtime calls back through cbFigWinSet to show, size or title windows.
 * prefs_ and store_ are shared with the preferences panel, whose changes applyPreferences passes
 * on to the runtime and the open views.
 */
#include "shell/app_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>

#include "runtime/tv_exec.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_runtime.h"
#include "shell/app_restore.h"
#include "shell/dlg_input.h"
#include "shell/fig_cursors.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"

// The controller constructed last. A destructor clears it only if it still points to that same
// controller.
TVController* tvController = nullptr;

namespace {

std::function<void(QMessageBox&)> gAlertHook;
bool gAlertEcho = false;

// The window registered as an instance's host figure, when it is still open.
TVFigWinObjC* WindowOf(void* hostFigure) {
  if (!hostFigure) return nullptr;
  // hostFigure is compared but not dereferenced, so a pointer the runtime still holds for a closed
  // window gives null. It must have been registered as a TVFigWinObjC pointer, since a pointer to
  // another base could differ in address.
  for (TVFigWinObjC* window : TVFigWinObjC::arrayOfWindows())
    if (window == hostFigure) return window;
  return nullptr;
}

// A one-character settings text: that character, else 0 (the engine's own value is kept).
char OneCharacter(const QVariant& value) {
  const QString text = value.toString();
  return text.size() == 1 && text.at(0).unicode() < 128 ? char(text.at(0).unicode()) : 0;
}

}  // namespace

QString TVController::OpeningText(const QString& statePath) {
  return QStringLiteral("Opening %1").arg(QDir::toNativeSeparators(statePath));
}

const char* const TVController::kFormatType = "FormatType";
const char* const TVController::kFormatNDigits = "FormatNDigits";
const char* const TVController::kFormatImagSymbol = "FormatImagSymbol";
const char* const TVController::kFormatLoose = "FormatLoose";
const char* const TVController::kInternalErrorTitle = "Internal Error";
const char* const TVController::kRestoreErrorTitle = "Cannot Open the Saved State";

void TVController::initialize() {
  // The registered defaults (ThickLines NO, IntFigHighlight YES) are part of the settings' loading.
  static bool done = false;
  if (done) return;
  done = true;
  TVCursorInit(qApp ? qApp->devicePixelRatio() : 1.0);
}

TVController::TVController(Setup setup) : setup_(std::move(setup)) {
  initialize();
  tvController = this;
  // A store passed in stays the caller's and is lent to the figure windows until the destructor
  // takes it back; otherwise ownStore_ keeps the user's settings alive and store_ just points into
  // it.
  if (setup_.store) {
    store_ = setup_.store;
    TVFigWinObjC::setSettingsStore(store_);
  } else {
    ownStore_ = TVOpenUserSettings();
    store_ = ownStore_.get();
  }
  ziaThreadTimer_.setInterval(kThreadTimerMs);
  QObject::connect(&ziaThreadTimer_, &QTimer::timeout, [this] { fireZIAThreads(); });
}

TVController::~TVController() {
  ziaThreadTimer_.stop();
  // The panel goes first because it holds a pointer to prefs_ and a callback that captures this.
  delete prefsWindow_;
  prefsWindow_ = nullptr;
  // Output written while the figures end goes nowhere once the command window is gone.
  delete commandWindow_;
  commandWindow_ = nullptr;
  if (tv_) {
    terminateAllFigures();
    // The windows of this runtime go before the bridge that holds it.
    const QList<TVFigWinObjC*> windows = TVFigWinObjC::arrayOfWindows();
    // The loop runs over a copy of the list, so windows that leave it as they are deleted do not
    // disturb the iteration. Windows of another runtime are left alone.
    for (TVFigWinObjC* window : windows)
      if (window->tv() == tv_.get()) delete window;
    tv_.reset();
  }
  // The callback set in awakeFromNib captures this and would otherwise be called on a destroyed
  // controller.
  TVFigViewObjC::setPostProcessCommand(nullptr);
  TVFigBindForwarders(TVFigForwarders{});
  if (setup_.store) TVFigWinObjC::setSettingsStore(nullptr);
  if (tvController == this) tvController = nullptr;
}

void TVController::setAlertHook(std::function<void(QMessageBox&)> hook) { gAlertHook = std::move(hook); }

void TVController::setAlertEcho(bool on) { gAlertEcho = on; }

void TVController::alert(const QString& title, const QString& text, const QString& informative) {
  if (gAlertEcho) {
    const QString echo = QStringLiteral("tarvolin: ") + text + QLatin1Char('\n') +
                         (informative.isEmpty() ? QString() : informative + QLatin1Char('\n'));
    std::fflush(stdout);
    std::fputs(echo.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  }
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  runBox(box);
}

void TVController::runBox(QMessageBox& box) {
  if (gAlertHook) {
    gAlertHook(box);
    return;
  }
  box.exec();
}

QFont TVController::figureFont() const {
  QFont font = prefs_.figFont.family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                               : QFont(prefs_.figFont.family);
  if (prefs_.figFont.size > 0) font.setPointSizeF(prefs_.figFont.size);
  return font;
}

// --- Start-up -----------------------------------------------------------------------------------------------

int TVController::awakeFromNib() {
  // started_ is set before the work begins, so a repeated or nested call does not start a second
  // runtime but returns the code known so far.
  if (started_) return restoreCode_;
  started_ = true;
  TVLoadDefaults(prefs_, *store_);
  TVFigBindForwarders(TVFigRuntimeForwarders());
  TVFigViewObjC::setPostProcessCommand([this] { postProcessCommand(); });

  // The bridge with the memory sizes of the settings (64-bit values), one instance per document.
  tv_ = TVObjC::initAndSetupMinSize(prefs_.memMin, prefs_.memMax, true);
  if (!tv_) {
    alert(QString::fromUtf8(kInternalErrorTitle),
          QStringLiteral("No memory block of %1 bytes or less can be had for the runtime.").arg(prefs_.memMin));
    // tv_ stays null and the timer is not started; fireZIAThreads, postProcessCommand and the
    // apply methods for figures and advanced settings return early in this state.
    restoreCode_ = TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
    return restoreCode_;
  }
  TVBridgeHost host;
  // With ExtDisplayMsg there is a command window with the banner. What documents print goes to the process's
  // output as it is written and, by string output, to the window too (errors in red); an error brings a hidden
  // window forward, leaving the keyboard where it is.
  if (prefs_.extDisplayMsg) {
    commandWindow_ = new TVCommandWindow;
    commandWindow_->setCommandRunner([this](const QString& command) {
      // A link can be clicked while the runtime is busy, and a second call must not enter it then,
      // so the command is dropped. Otherwise the prompt is written before postProcessCommand,
      // whose flush brings it to the window together with the command's output.
      if (!tv_ || tv_->runtimeBusy()) return;
      (void)tv_->evalCommandLine(command.toUtf8());
      TV_DisplayPrompt(*tv_->getTVPtr());
      postProcessCommand();
    });
    host.write = [this](const QString& text, bool isError) {
      if (!commandWindow_) return;
      commandWindow_->write(text, isError ? QColor(Qt::red) : QColor());
      if (isError && !commandWindow_->isVisible()) {
        // Where the platform activates a window it shows all the same, the keyboard goes back.
        QWidget* active = QApplication::activeWindow();
        commandWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        commandWindow_->show();
        commandWindow_->raise();
        if (active && active != commandWindow_) active->activateWindow();
      }
    };
    host.clearOutput = [this] {
      if (commandWindow_) commandWindow_->clc();
    };
    const TVBundleInfo info = TVReadBundleInfo(setup_.bundle);
    commandWindow_->startCommandWindow(info.version, info.copyright);
  }
  host.displayMessage = [](const QString& text) { TVFigViewObjC::displayMessage(text); };
  installHostPanels(host);
  // attach writes the cancel test into the local host, so it has to come before setHost hands the
  // host to the bridge.
  busyInput_ = std::make_unique<TVBusyInput>(*tv_);
  busyInput_->attach(host);
  tv_->setHost(host);

  // A failure here is reported, but start-up goes on with the same bridge. A code without a
  // message is shown by its number.
  if (int code = tv_->stdRuntimeInitWithFigWinNew(nullptr, &cbFigWinSet, this, false, setup_.bundle.root)) {
    const QString message = tv_->getErrorMsg(code);
    alert(QString::fromUtf8(kInternalErrorTitle), message.isNull() ? QStringLiteral("Error %1").arg(code) : message);
  }
  // From the first restore handler on.
  if (commandWindow_) (void)tv_->setStringOutput();
  TV_struct* ctx = *tv_->getTVPtr();
  TV_SetMultibyteEncoding(ctx, 'u');
  TV_SetMoveTimeRate(ctx, kMoveTimeRate);
  TV_SetDialogCallback(ctx, &TVDialogCallback, nullptr);
  TV_SetProgressCallback(ctx, &TVBusyInput::cbProgress, nullptr);
  // Plug-ins from the folders the settings enable (the bundle's by default), under the ownership policy; the
  // progress callback comes with its window.
  tv_->loadExtensions(prefs_, setup_.bundle);

  QStringList warnings;
  setPath(TVLocalSearchPath(TVSettingsSearchPath(prefs_, setup_.bundle), warnings));
  TVPrintWarnings(warnings);
  TV_SetInteractivityHilight(*tv_->getTVPtr(), prefs_.figHilight);

  const QString statePath = setup_.statePath.isEmpty() ? setup_.bundle.statePath() : setup_.statePath;
  // The runtime's default sandbox mode is the floor the restore keeps for every restored instance.
  TV_SetDefaultSandboxMode(*tv_->getTVPtr(), sandboxesState(statePath));
  // No window takes the cancel key yet: a restore that runs long shows the busy window, whose Cancel (or Esc)
  // stops the restore handlers; a stopped restore opens no window.
  tv_->clearErrorText();
  // The error text was cleared just above, so what the failure alert quotes from errorText comes
  // from this restore.
  TVRestoreReport report;
  busyInput_->watchSlowCall(OpeningText(statePath));
  restoreCode_ = TVRestoreStateFile(*tv_, statePath, setup_.bundle.extensionsDir(), {}, &report);
  // endWatch must stand on the left of the &&: it also closes the busy window, and behind a failed
  // restoreCode_ test it would be skipped. A cancelled restore that still returned 0 becomes
  // ZIA_HALTED, while a code other than 0 is kept as the more precise cause.
  if (busyInput_->endWatch() && restoreCode_ == 0) restoreCode_ = ZIA_HALTED;
  settleOutput();
  // The restore brings the saved engine's display format: the user's settings are applied over it.
  applyDisplayFormatSettings();
  const QString shown = QDir::toNativeSeparators(statePath);
  if (restoreCode_ == 0) {
    // With fileFollows set, neither a window nor the alert about a missing document appears.
    if (!setup_.fileFollows) openMainWindow();
    if (!mainWindow_ && !setup_.fileFollows)
      alert(QString::fromUtf8(kNoDocumentTitle),
            QStringLiteral("The saved state %1 holds no interactive document.").arg(shown),
            QStringLiteral("No document is open."));
  } else {
    alert(QString::fromUtf8(kRestoreErrorTitle),
          TVRestoreFailureText(statePath, shown, restoreCode_, report, tv_->errorText(),
                               tv_->getErrorMsg(restoreCode_)),
          QStringLiteral("No document is open."));
  }

  ziaThreadTimer_.start();
  // This has to follow the restore: it replaces the default sandbox mode chosen for this state
  // file with the plain setting, and the initial move rate with 0.0 if the drag limit is off.
  applyAdvancedPrefs();
  return restoreCode_;
}

void TVController::applyDisplayFormatSettings() {
  TV_struct* ctx = *tv_->getTVPtr();
  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = false, extraFlag = false;
  // The current format is read first so that values without a stored setting, and the two extra
  // ones, go back unchanged. A stored digit count that is not a number is ignored too.
  TV_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &extra, &extraFlag);
  const QString type = QString::fromUtf8(kFormatType), nDigits = QString::fromUtf8(kFormatNDigits);
  const QString imagSymbol = QString::fromUtf8(kFormatImagSymbol), looseKey = QString::fromUtf8(kFormatLoose);
  if (store_->contains(type))
    if (char c = OneCharacter(store_->value(type))) letter = c;
  if (store_->contains(nDigits)) {
    bool ok = false;
    const int64_t n = store_->value(nDigits).toLongLong(&ok);
    if (ok) digits = n;
  }
  if (store_->contains(imagSymbol))
    if (char c = OneCharacter(store_->value(imagSymbol))) imag = c;
  if (store_->contains(looseKey)) loose = store_->value(looseKey).toBool();
  TV_SetDispFormat(ctx, letter, digits, imag, loose, extra, extraFlag);
}

bool TVController::sandboxesState(const QString& statePath) const {
  if (!prefs_.sandboxMode) return false;
  // With sandbox mode on, only the bundle's own state is exempt. Canonical paths are compared, so
  // a symbolic link or a relative path to that file still matches it. canonicalFilePath is empty
  // for a file that does not exist, and either path being empty leads to true, the sandboxed
  // answer.
  const QString own = QFileInfo(setup_.bundle.statePath()).canonicalFilePath();
  return own.isEmpty() || QFileInfo(statePath).canonicalFilePath() != own;
}

void TVController::openMainWindow() {
  const int64_t id = TV_GetMainInteractiveFigureId(*tv_->getTVPtr());
  // A negative id opens nothing and leaves mainWindow_ null at start-up, which awakeFromNib
  // reports as a state without an interactive document.
  if (id >= 0) (void)openFigureWindow(id, &mainWindow_);
}

// --- Running ------------------------------------------------------------------------------------------------

void TVController::fireZIAThreads() {
  if (!tv_ || tv_->runtimeBusy()) return;
  {
    // The inner block ends the busy mark before settleOutput runs, because that resets the
    // buffering counter only while the runtime is not busy.
    TVObjC::Busy busy(*tv_);
    (void)TV_ExecZIAThreads(*tv_->getTVPtr());
  }
  settleOutput();
  redrawIfNeeded();
}

void TVController::settleOutput() {
  if (!tv_) return;
  tv_->flushOutput();
  // Between runtime calls no burst is open: one that never ended holds no later text back.
  if (!tv_->runtimeBusy()) tv_->resetStdoutBufferingCounter();
}

void TVController::redrawIfNeeded() {
  // Redrawing one view may close another, so the loop walks a copy and checks that each view is
  // still listed before calling it; otherwise it could use a deleted view.
  const QList<TVFigViewObjC*> views = TVFigViewObjC::arrayOfViews();
  for (TVFigViewObjC* view : views)
    if (TVFigViewObjC::arrayOfViews().contains(view)) view->redrawIfNeeded();
}

void TVController::terminateAllFigures() {
  const QList<TVFigViewObjC*> views = TVFigViewObjC::arrayOfViews();
  for (TVFigViewObjC* view : views) view->terminate();
}

void TVController::repaintAllFigures() {
  for (TVFigViewObjC* view : TVFigViewObjC::arrayOfViews()) view->setNeedsDisplay();
}

void TVController::postProcessCommand() {
  if (!tv_) return;
  settleOutput();
  int64_t id = -1;
  for (;;) {
    // next is reset on each pass, so a call that leaves it untouched ends the loop, as does an
    // error. The search starts from -1 and continues from the id found last: if it answers 3 and
    // then 7, the calls get -1, 3 and 7.
    int64_t next = -1;
    if (TVFig::nextFigureToRedraw(*tv_, id, &next) != 0 || next < 0) break;
    id = next;
    TV_struct* ctx = *tv_->getTVPtr();
    void* hostFigure = nullptr;
    TV_GetFigure(ctx, id, &hostFigure);
    TVFigWinObjC* window = WindowOf(hostFigure);
    if (window) {
      if (!window->isVisible()) window->show();
      window->figView()->setNeedsDisplay();
    }
    if (TV_ShouldUpdateGUI(ctx, id)) {
      if (window) window->docMenus()->scheduleRebuild();
      const char* title = nullptr;
      int64_t length = 0;
      if (window && TV_GetTVTitle(ctx, id, &title, &length) == 0)
        window->setWindowTitle(QString::fromUtf8(title, qsizetype(length)) +
                               QString::fromUtf8(TVFigWinObjC::kTitleSuffix));
      // The request is marked done even if the figure has no open window, so it does not stay
      // pending.
      TV_UpdateGUIDone(ctx, id);
    }
  }
  scheduleMenuValidation();
}

void TVController::setAction(int64_t tag) {
  if (tag < 1 || tag > TVFigWinObjC::kModeCount || !tv_) return;
  (void)TVFig::setAction(*tv_, tag);
  updateActionState(tag);
}

void TVController::updateActionState(int64_t action) {
  // The mode items of the application's menu follow here once the menus exist.
  TVFigWinObjC::updateAllActionStates(action);
}

// --- Preferences and the command window -------------------------------------------------------------------------

void TVController::showCommandWindow() {
  if (!commandWindow_) return;
  commandWindow_->show();
  commandWindow_->raise();
  commandWindow_->activateWindow();
}

TVPrefsWindow* TVController::showPreferencePanel() {
  // The panel is created on first use and then kept, so updatePanel runs before each showing to
  // bring its fields up to date with the settings.
  if (!prefsWindow_) prefsWindow_ = new TVPrefsWindow(&prefs_, store_, [this] { applyPreferences(); });
  prefsWindow_->updatePanel();
  prefsWindow_->show();
  prefsWindow_->raise();
  return prefsWindow_;
}

void TVController::applyPreferences() {
  QStringList warnings;
  setPath(TVLocalSearchPath(TVSettingsSearchPath(prefs_, setup_.bundle), warnings));
  TVPrintWarnings(warnings);
  // Only the upper memory limit can follow a change here; memMin is read when awakeFromNib creates
  // the bridge.
  setMaxMemSize(prefs_.memMax);
  applyFigurePrefs();
  applyAdvancedPrefs();
  repaintAllFigures();
}

void TVController::applyFigurePrefs() {
  if (!tv_) return;
  TV_SetInteractivityHilight(*tv_->getTVPtr(), prefs_.figHilight);
  const QFont font = figureFont();
  for (TVFigViewObjC* view : TVFigViewObjC::arrayOfViews()) {
    view->setThickLines(prefs_.thickLines);
    view->setDefaultFont(font);
  }
}

void TVController::applyAdvancedPrefs() {
  if (!tv_) return;
  TV_struct* ctx = *tv_->getTVPtr();
  // Turning optimization off passes level 0, while discardAssert is handed over as set in either
  // case.
  TV_SetOptimizationLevel(ctx, prefs_.optimization ? TV_OPTIMIZATION_LEVEL : 0, prefs_.discardAssert);
  TV_SetIgnorePrivate(ctx, prefs_.ignorePrivate);
  TV_SetMoveTimeRate(ctx, prefs_.mouseDragRateLimit ? kMoveTimeRate : 0.0);
  TV_SetDefaultSandboxMode(ctx, prefs_.sandboxMode);
}

void TVController::setPath(const QString& paths) {
  if (tv_) tv_->setPath(paths);
}

void TVController::setMaxMemSize(int64_t bytes) {
  if (tv_) tv_->setMaxSize(bytes);
}

void TVController::applicationWillTerminate() {
  if (!tv_) return;
  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = false, extraFlag = false;
  // The format is taken from the runtime, so a change made by a command lasts until the next
  // start, where applyDisplayFormatSettings reads the same four keys. This must run while tv_
  // exists; without a runtime the stored values stay as they are.
  TV_GetDispFormat(*tv_->getTVPtr(), &letter, &digits, &imag, &loose, &extra, &extraFlag);
  // The cast to uchar keeps a negative char from turning into a wrong code unit. The result is one
  // character long, the length OneCharacter accepts; a zero character is read back as 0 and so
  // changes nothing.
  store_->setValue(QString::fromUtf8(kFormatType), QString(QChar(uchar(letter))));
  store_->setValue(QString::fromUtf8(kFormatNDigits), qlonglong(digits));
  store_->setValue(QString::fromUtf8(kFormatImagSymbol), QString(QChar(uchar(imag))));
  store_->setValue(QString::fromUtf8(kFormatLoose), loose);
  store_->sync();
}

// --- The runtime's window requests ------------------------------------------------------------------------------

int TVController::cbFigWinSet(TV_struct*, int64_t, char request, const char* text, int64_t* pair, void* hostFigure,
                              void*) {
  // The answer tells the runtime whether the request was carried out: 1 for yes, 0 for no window
  // or an unknown request. The title request answers 1 even without a window, and 'u' answers 0
  // even after repainting.
  TVFigWinObjC* window = WindowOf(hostFigure);
  switch (request) {
    case 'S':
      if (!window) return 0;
      if (pair) window->setWidth(static_cast<double>(pair[0]), static_cast<double>(pair[1]));
      return 1;
    case 'f':
      if (!window) return 0;
      window->show();
      window->raise();
      window->activateWindow();
      return 1;
    case 's': {
      if (!window) return 0;
      TVFigViewObjC* view = window->figView();
      // The window may outlast its view, so the view is looked up among the live ones before its
      // size is read; without it the size is 0 by 0.
      const bool hasView = view && TVFigViewObjC::arrayOfViews().contains(view);
      if (pair) {
        pair[0] = hasView ? view->width() : 0;
        pair[1] = hasView ? view->height() : 0;
      }
      return 1;
    }
    case 't':
      if (window && text) window->setWindowTitle(QString::fromUtf8(text));
      return 1;
    case 'u':
      if (window) {
        if (!window->isVisible()) window->show();
        window->figView()->repaint();
      }
      return 0;
    default:
      return 0;
  }
}
