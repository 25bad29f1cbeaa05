// The application controller's menu commands: figure windows with their menus, About, opening another
// state, the command window's save and print, page setup, quitting, reloading and resetting documents, and
// the host's file panels and URL opener.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "engine/zia_errors.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_restore.h"
#include "runtime/tv_runtime.h"
#include "shell/app_controller.h"
#include "shell/app_restore.h"
#include "shell/base_bundle.h"
#include "shell/fig_view.h"

const char* const TVController::kOpenStateErrorTitle = "Cannot Open the Saved State";
const char* const TVController::kNoDocumentTitle = "No Document";
const char* const TVController::kReloadErrorTitle = "Cannot Reload";
const char* const TVController::kLoadErrorTitle = "Cannot Load";
const char* const TVController::kOpenStatePanelTitle = "Open State";
const char* const TVController::kOpenBundlePanelTitle = "Open Bundle";
const char* const TVController::kPluginConsentTitle = "Load Plug-ins?";

namespace {

QWidget* PanelParent() { return QApplication::activeWindow(); }

// The runtime's message for a code, or the code itself.
QString MessageFor(TVObjC& tv, int code) {
  const QString message = tv.getErrorMsg(code);
  return message.isNull() ? QStringLiteral("Error %1").arg(code) : message;
}

// The message of a document's failure to load or to start as standard error has it (an engine error with the
// name it is about), as FILE:LINE: message where the engine has the line (in the document's statements, its
// functions and its handlers).
QString PlacedMessageFor(TVObjC& tv, const QString& name, int code) {
  ZIAContext* e = tv.getZIAPtr();
  QString message = MessageFor(tv, code);
  // The engine's displayed text of its own error is the active message, which may name what it is about.
  if (code < TV_ERR_EXHAUSTED_RSRC && ZIAActiveMessageIsFor(e, code)) {
    char text[ZIA_DISPLAY_MESSAGE_BYTES];
    int64_t length = 0;
    ZIA_GetErrorMessage(e, code, false, text, sizeof text, &length);
    if (length > 0) message = QString::fromUtf8(text, qsizetype(length));
  }
  char symbol[ZIA_LOCATION_NAME_BYTES];
  const int64_t line = ZIA_GetErrorInfo(e, nullptr, 0, symbol, sizeof symbol);
  const QString quoted = QStringLiteral(" '%1'").arg(QString::fromUtf8(symbol));
  if (code < TV_ERR_EXHAUSTED_RSRC && symbol[0] && !message.contains(quoted)) message += quoted;
  return line > 0 ? QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(message) : message;
}

// The message of a document that does not load or start: the memory cap when the runtime ran out of room that
// the cap refused (no line is at fault there), else the placed message.
QString LoadMessageFor(TVObjC& tv, const QString& name, int code) {
  const QString cap = TVCapRefusalText(tv, code);
  return cap.isNull() ? PlacedMessageFor(tv, name, code) : cap;
}

// Drops an instance loaded beside the others whose start failed: it never ran, so no terminate handler runs.
// A document's functions live in an engine library named after its file, which the dropped instance may share
// with a kept one: every kept document's functions are compiled again (their update flags as they were).
void DropUnstarted(TVObjC& tv, int64_t id) {
  (void)TV_TerminateTVFile(tv.getTVPtr(), id);
  for (const int64_t kept : tv.getInstanceIDs()) {
    const int32_t* flags = TVUpdatePlotFlagsPtr(*tv.getTVPtr(), kept);
    if (!flags) continue;
    const int32_t was = *flags;
    if (TVCompileTVFileFunctions(tv.getTVPtr(), kept) != 0) continue;
    if (int32_t* now = TVUpdatePlotFlagsPtr(*tv.getTVPtr(), kept)) *now = was;
  }
}

// Terminates every instance but one (their terminate handlers run).
void TerminateAllBut(TVObjC& tv, int64_t id) {
  for (const int64_t other : tv.getInstanceIDs())
    if (other != id) (void)TV_TerminateTVFile(tv.getTVPtr(), other);
}

}  // namespace

// --- Windows and menus --------------------------------------------------------------------------------------

TVFigWinObjC* TVController::openFigureWindow(int64_t id, TVFigWinObjC** selfPtr) {
  auto* window = new TVFigWinObjC(tv_.get(), id, selfPtr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->resize(kDefaultWindowSize);
  TV_SetInteractivityHilight(*tv_->getTVPtr(), prefs_.figHilight);
  window->figView()->setThickLines(prefs_.thickLines);
  window->figView()->setDefaultFont(figureFont());
  // The menus apply the instance's interface features (toolbar and resizing included).
  new TVAppMenus(window, [this](TVAppCommand command, TVFigWinObjC* from) { runAppCommand(command, from); });
  double width = 0, height = 0;
  if (TV_GetPreferredFigSize(*tv_->getTVPtr(), id, &width, &height))
    window->setWidth(width, height);
  finishWindowLoad(window);
  return window;
}

void TVController::finishWindowLoad(TVFigWinObjC* window) {
  window->figView()->setTVFileInfo();
  window->figView()->setSuspendMakeSubPlots(true);
  window->show();
  window->figView()->setSuspendMakeSubPlots(false);
  window->figView()->setNeedsDisplay();
}

TVAppMenus* TVController::menusOf(const TVFigWinObjC* window) {
  for (TVAppMenus* menus : TVAppMenus::all())
    if (menus->window() == window) return menus;
  return nullptr;
}

void TVController::scheduleMenuValidation() {
  // Once per burst of post-processing (drags post-process at the pointer's rate).
  if (validationPending_) return;
  validationPending_ = true;
  QTimer::singleShot(0, &ziaThreadTimer_, [this] {
    validationPending_ = false;
    TVAppMenus::validateEverywhere();
  });
}

void TVController::runAppCommand(TVAppCommand command, TVFigWinObjC* window) {
  switch (command) {
    case TVAppCommand::About: showAbout(); break;
    // The figure windows may close: the panel runs once the item's own event is done.
    case TVAppCommand::OpenState: QTimer::singleShot(0, &ziaThreadTimer_, [this] { openStateFromApp(); }); break;
    case TVAppCommand::OpenBundle: QTimer::singleShot(0, &ziaThreadTimer_, [this] { openBundleFromApp(); }); break;
    case TVAppCommand::Reload: if (window) (void)reload(window); break;
    case TVAppCommand::Reset: if (window) (void)resetTVFile(window); break;
    case TVAppCommand::PageSetup: showPageSetup(); break;
    case TVAppCommand::SaveCommandWindow: saveCommandWindow(); break;
    case TVAppCommand::PrintCommandWindow: printCommandWindow(); break;
    case TVAppCommand::Quit: quit(); break;
    case TVAppCommand::Preferences: (void)showPreferencePanel(); break;
    case TVAppCommand::CommandWindow: showCommandWindow(); break;
    case TVAppCommand::FigureWindow: showFigureWindow(); break;
    case TVAppCommand::None: break;
  }
}

// --- About, windows, printing, quitting ---------------------------------------------------------------------

void TVController::showAbout() {
  QString title = QStringLiteral("Tarvolin");
  if (tv_ && mainWindow_) {
    const QString document = tv_->title(mainWindow_->instanceId());
    if (!document.isEmpty()) title = document;
  }
  const TVBundleInfo info = TVReadBundleInfo(setup_.bundle);
  QString banner = TVObjC::htmlBanner(info.version, info.copyright, QApplication::font().pointSize());
  if (banner.isNull()) banner = info.version;
  QMessageBox box(QMessageBox::Information, QStringLiteral("About %1").arg(title), banner, QMessageBox::Ok);
  box.setTextFormat(Qt::RichText);
  runBox(box);
}

void TVController::showFigureWindow() {
  if (!tv_ || tv_->runtimeBusy()) return;
  void* figure = nullptr;
  TV_GetFigure(*tv_->getTVPtr(), -1, &figure);
  for (TVFigWinObjC* window : TVFigWinObjC::arrayOfWindows())
    if (window == figure) {
      window->show();
      window->raise();
      window->activateWindow();
    }
}

void TVController::showPageSetup() {
  QPageSetupDialog dialog(&TVFigSharedPrinter(), PanelParent());
  dialog.exec();
}

void TVController::printCommandWindow() {
  if (!commandWindow_) return;
  QPrinter& printer = TVFigSharedPrinter();
  QPrintDialog dialog(&printer, commandWindow_);
  if (dialog.exec() == QDialog::Accepted) commandWindow_->textView()->print(&printer);
}

void TVController::saveCommandWindow() {
  if (commandWindow_) commandWindow_->saveDocumentAs();
}

void TVController::quit() { QCoreApplication::quit(); }

// --- Another state --------------------------------------------------------------------------------------

void TVController::openStateFromApp() { openFromPanel(false); }

void TVController::openBundleFromApp() { openFromPanel(true); }

void TVController::openFromPanel(bool bundleFolder) {
  // The panel has no parent: what it opens closes the figure windows, and a window deletes its children. It is
  // gone before the state or document opens.
  QString chosen;
  {
    QFileDialog panel(nullptr, QString::fromUtf8(bundleFolder ? kOpenBundlePanelTitle : kOpenStatePanelTitle));
    // A file panel steps into a folder chosen in it: a bundle folder is chosen in a folder panel.
    panel.setFileMode(bundleFolder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (bundleFolder) panel.setOption(QFileDialog::ShowDirsOnly);
    QList<QUrl> places = panel.sidebarUrls();
    for (const QString& folder : {setup_.bundle.documentsDir(), setup_.bundle.libDir()})
      if (QFileInfo(folder).isDir()) places.append(QUrl::fromLocalFile(folder));
    panel.setSidebarUrls(places);
    openPanel_ = &panel;
    if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty()) chosen = panel.selectedFiles().first();
    openPanel_ = nullptr;
  }
  if (!chosen.isEmpty()) (void)openState(chosen);
}

void TVController::gotoBuiltinTVFiles() {
  if (openPanel_) openPanel_->setDirectory(setup_.bundle.documentsDir());
}

void TVController::gotoBuiltinLib() {
  if (openPanel_) openPanel_->setDirectory(setup_.bundle.libDir());
}

bool TVController::confirmPlugins(const QStringList& files) {
  // Without a display nobody can answer.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) return false;
  QStringList shown;
  for (const QString& file : files) shown.append(QDir::toNativeSeparators(file));
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kPluginConsentTitle),
                  QStringLiteral("The saved state needs native plug-ins from its folder. A plug-in runs with your "
                                 "rights as soon as it is loaded:\n\n%1\n\nLoad them only if you trust where "
                                 "the folder comes from.")
                      .arg(shown.join(QLatin1Char('\n'))),
                  QMessageBox::Yes | QMessageBox::No, PanelParent());
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int TVController::openState(const QString& path) {
  if (!tv_ || tv_->runtimeBusy()) return ZIA_ERR_ILLEGAL;
  if (TVIsDocumentPath(path)) return openDocument(path);
  // A bundle folder stands for its state, with its own plug-ins: another bundle's load only once the user
  // agrees (asked once for both restores below).
  QString statePath = path, extensionsDir = setup_.bundle.extensionsDir();
  TVPluginConsent consent;
  if (QFileInfo(path).isDir()) {
    const TVBundle bundle{QDir(path).absolutePath()};
    statePath = bundle.statePath();
    extensionsDir = bundle.extensionsDir();
    const QString own = QFileInfo(setup_.bundle.extensionsDir()).canonicalFilePath();
    if (own.isEmpty() || QFileInfo(extensionsDir).canonicalFilePath() != own)
      consent = [this, answers = std::make_shared<QHash<QString, bool>>()](const QStringList& files) {
        const QString key = files.join(QLatin1Char('\n'));
        if (!answers->contains(key)) answers->insert(key, confirmPlugins(files));
        return answers->value(key);
      };
  }
  const QString shown = QDir::toNativeSeparators(statePath);
  // The state is tried in a scratch runtime: one that cannot be restored changes nothing here. Its message is
  // taken before it goes. The trial runs none of the state's restore handlers: they run once, in the restore
  // that counts. Its lines on standard error come through this runtime's output.
  int code = TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  int64_t trialId = -1;
  QString message;
  TVRestoreReport report;
  tv_->clearErrorText();
  if (std::unique_ptr<TVObjC> trial = TVObjC::initScratch(prefs_.memMin, prefs_.memMax)) {
    TV_SetDefaultSandboxMode(*trial->getTVPtr(), sandboxesState(statePath));
    TV_SetTrialRestore(*trial->getTVPtr(), true);
    code = TVRestoreStateFile(*trial, statePath, extensionsDir, consent, &report);
    if (code == 0) trialId = trial->getMainInteractiveFigureId();
    else message = MessageFor(*trial, code);
  } else {
    message = MessageFor(*tv_, code);
  }
  settleOutput();
  // No state's trailer and header: the file is neither of the kinds Open State takes.
  if (code == ZIA_ERR_EOF) {
    alert(QString::fromUtf8(kOpenStateErrorTitle),
          QStringLiteral("%1 is neither a saved state nor a document.").arg(shown),
          QStringLiteral("Open State takes a saved state, a bundle folder holding one, or a document text (a file "
                         "ending in .tv). ") + stillOpenText());
    return code;
  }
  const auto refuse = [&](int failed, const QString& why) {
    alert(QString::fromUtf8(kOpenStateErrorTitle),
          TVRestoreFailureText(statePath, shown, failed, report, tv_->errorText(), why), stillOpenText());
    return failed;
  };
  if (code != 0) return refuse(code, message);
  if (trialId < 0) {
    alert(QString::fromUtf8(kNoDocumentTitle),
          QStringLiteral("The saved state %1 holds no interactive document.").arg(shown), stillOpenText());
    return TV_ERR_NONEXISTENT_INSTANCE;
  }
  // The restore replaces the whole runtime, and may still fail where the trial did not (the application's
  // runtime holds plug-in rows the scratch one lacks, say), or its restore handlers may be stopped: a capture
  // of the runtime puts the shown documents back as they were, windows and all. The windows stay open
  // meanwhile (the busy runtime keeps them out).
  TVObjC::Capture before;
  if (!tv_->capture(&before)) return refuse(TV_ERR_NOT_ENOUGH_MEM_FOR_TV, MessageFor(*tv_, TV_ERR_NOT_ENOUGH_MEM_FOR_TV));
  TV_SetDefaultSandboxMode(*tv_->getTVPtr(), sandboxesState(statePath));
  // The restore handlers run once the shown documents have ended.
  TV_SetTrialRestore(*tv_->getTVPtr(), true);
  busyInput_->watchSlowCall(OpeningText(statePath));
  code = TVRestoreStateFile(*tv_, statePath, extensionsDir, consent, &report);
  TV_SetTrialRestore(*tv_->getTVPtr(), false);
  TVObjC::Capture restored;
  if (code == 0 && !tv_->capture(&restored)) code = TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  QList<TVFigViewObjC*> ended;
  bool stopped = false;
  if (code == 0) {
    // The shown documents end in their own runtime, put back for the while: their terminate handlers run, and
    // their windows wait. Then the restored runtime's restore handlers run; the busy window's Cancel (or Esc)
    // stops them.
    tv_->putBack(before, false);
    for (TVFigViewObjC* view : TVFigViewObjC::arrayOfViews())
      if (view->tv() == tv_.get()) {
        view->terminate();
        ended.append(view);
      }
    tv_->putBack(restored, false);
    // The restored runtime kept the drawing record of a view of the runtime before.
    TV_SetPlotCallbacks(*tv_->getTVPtr(), nullptr);
    TV_SetPlotUserData(*tv_->getTVPtr(), nullptr);
    TVObjC::Busy busy(*tv_);
    TV_RunRestoreHandlers(tv_->getTVPtr());
  }
  stopped = busyInput_->endWatch();
  if (code == 0 && stopped) code = ZIA_HALTED;
  if (code != 0) {
    message = MessageFor(*tv_, code);
    tv_->putBack(before, true);
    for (TVFigViewObjC* view : ended)
      if (TVFigViewObjC::arrayOfViews().contains(view)) view->undoTerminate();
    settleOutput();
    postProcessCommand();
    return refuse(code, message);
  }
  closeRuntimeWindows();
  applyDisplayFormatSettings();
  applyAdvancedPrefs();
  openMainWindow();
  postProcessCommand();
  return 0;
}

QString TVController::stillOpenText() const {
  for (TVFigWinObjC* window : TVFigWinObjC::arrayOfWindows())
    if (window->tv() == tv_.get()) return QStringLiteral("The shown document stays open as it was.");
  return QStringLiteral("No document is open.");
}

int TVController::openDocument(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  const QString name = QFileInfo(path).fileName();
  // The alert names the file and what happened; the error itself (with its FILE:LINE) and what stays open
  // follow.
  const auto refuse = [&](int code, const QString& what, const QString& why = QString()) {
    const QString open = stillOpenText();
    alert(QString::fromUtf8(kLoadErrorTitle), what, why.isEmpty() ? open : why + QLatin1Char('\n') + open);
    return code;
  };
  QFile file(path);
  if (!file.exists())
    return refuse(ZIA_ERR_FILE_NOT_FOUND, QStringLiteral("The document %1 was not found.").arg(shown));
  QByteArray data;
  if (file.open(QIODevice::ReadOnly)) data = file.readAll();
  if (!file.isOpen() || file.error() != QFileDevice::NoError)
    return refuse(TV_ERR_SRC_NOT_AVAILABLE, QStringLiteral("The document %1 cannot be read.").arg(shown));
  // The text is loaded in a scratch runtime first: one that does not load changes nothing here.
  QString message;
  int64_t trialId = -1;
  int code = trialLoad(name, path, data, &message, &trialId);
  settleOutput();
  if (code != 0) return refuse(code, QStringLiteral("The document %1 cannot be loaded.").arg(shown), message);
  if (trialId < 0) {
    alert(QString::fromUtf8(kNoDocumentTitle), QStringLiteral("The document %1 has no interactive figure.").arg(shown),
          stillOpenText());
    return TV_ERR_NONEXISTENT_INSTANCE;
  }
  // The new document starts beside the shown one, which stays until it has: one whose init handlers fail (or
  // are stopped) is dropped, and the shown document and its windows are as they were.
  int64_t id = -1;
  code = tv_->readTVFileBeside(&id, name, path, data);
  if (code == 0) {
    busyInput_->watchSlowCall(OpeningText(path));
    {
      TVObjC::Busy busy(*tv_);
      code = TV_ResetTVFile(tv_->getTVPtr(), id);
    }
    if (busyInput_->endWatch() && code == 0) code = ZIA_HALTED;
    if (code != 0) {
      message = code == ZIA_HALTED ? QStringLiteral("its init handlers were stopped")
                                   : LoadMessageFor(*tv_, name, code);
      DropUnstarted(*tv_, id);
    }
  } else {
    message = LoadMessageFor(*tv_, name, code);
  }
  settleOutput();
  if (code != 0) return refuse(code, QStringLiteral("The document %1 cannot be loaded.").arg(shown), message);
  // The windows' instances end as their windows close; any other instance ends here.
  closeRuntimeWindows();
  {
    TVObjC::Busy busy(*tv_);
    TerminateAllBut(*tv_, id);
  }
  openMainWindow();
  if (!mainWindow_) {
    alert(QString::fromUtf8(kNoDocumentTitle), QStringLiteral("The document %1 has no interactive figure.").arg(shown));
    return TV_ERR_NONEXISTENT_INSTANCE;
  }
  mainWindow_->figView()->setTVPath(path);
  postProcessCommand();
  return 0;
}

void TVController::closeRuntimeWindows() {
  // Closing none of them quits.
  const QList<TVFigWinObjC*> windows = TVFigWinObjC::arrayOfWindows();
  for (TVFigWinObjC* window : windows)
    if (window->tv() == tv_.get()) delete window;
}

// --- Reloading and resetting ------------------------------------------------------------------------------

int TVController::reloadTVFile(int64_t* id) {
  TVFigViewObjC* view = TVFigViewObjC::getViewByInstanceId(*id);
  if (!view) return TV_ERR_NONEXISTENT_INSTANCE;
  const QString path = !view->TVDPath().isEmpty() ? view->TVDPath() : view->TVPath();
  if (path.isEmpty()) return TV_ERR_NONEXISTENT_INSTANCE;
  return reloadTVFile(id, path);
}

namespace {

// What a reloaded instance takes over from the one it replaces, taken before the load (which may clear it).
struct Place {
  bool sandbox = false;
  void* figure = nullptr;  // its window, when it is taken over
  double area[4] = {0, 1, 0, 1};  // the drawing area: x0, x1, y0, y1
};

Place PlaceOf(TV_struct* ctx, int64_t id, bool withFigure) {
  Place place;
  place.sandbox = TV_GetInstanceSandboxMode(ctx, id);
  if (withFigure) TV_GetFigure(ctx, id, &place.figure);
  if (const TVInstance* inst = TVGetInstance(ctx, id)) {
    place.area[0] = inst->areaX0;
    place.area[1] = inst->areaX1;
    place.area[2] = inst->areaY0;
    place.area[3] = inst->areaY1;
  }
  return place;
}

// The new instance, loaded beside the old one, takes the old one's place: its id (the old one steps aside to
// an id no instance has), its sandbox mode, its drawing area and (when given) its window; then it starts (its
// init handlers run and its figure is built, once, at the window's size). Started, it stays and the old one is
// terminated; otherwise it is dropped and the old one gets its id back, as it was. *id is the id the document
// has; the start's code.
int Replace(TVObjC& tv, int64_t* id, int64_t newId, const Place& place) {
  TVObjC::Busy busy(tv);
  const int64_t oldId = *id;
  int64_t aside = -1;
  if (oldId != newId && TVGetInstance(*tv.getTVPtr(), oldId)) {
    aside = newId + 1;
    while (TVGetInstance(*tv.getTVPtr(), aside)) ++aside;
    (void)tv.changeTVFileId(oldId, aside);
  }
  *id = tv.changeTVFileId(newId, oldId);
  TV_struct* ctx = *tv.getTVPtr();
  TV_SetInstanceSandboxMode(ctx, *id, place.sandbox);
  if (place.figure) TV_SetFigureData(ctx, *id, place.figure);
  TV_SetDrawingArea(tv.getTVPtr(), *id, place.area[0], place.area[1], place.area[2], place.area[3]);
  // The window keeps its size.
  (void)TV_IgnoreNextSetWindowSize(ctx, *id, true);
  const int code = TV_ResetTVFile(tv.getTVPtr(), *id);
  if (code != 0) {
    DropUnstarted(tv, *id);
    if (aside >= 0) (void)tv.changeTVFileId(aside, oldId);
    *id = oldId;
    return code;
  }
  if (aside >= 0) (void)TV_TerminateTVFile(tv.getTVPtr(), aside);
  return 0;
}

// Replace under the busy window, whose Cancel (or Esc) stops the new instance's init handlers: one stopped
// fails to start, and the old instance stays.
int WatchedReplace(TVBusyInput& busyInput, TVObjC& tv, int64_t* id, int64_t newId, const Place& place,
                   const QString& what) {
  busyInput.watchSlowCall(what);
  const int code = Replace(tv, id, newId, place);
  (void)busyInput.endWatch();
  return code;
}

}  // namespace

int TVController::trialLoad(const QString& name, const QString& fullPath, const QByteArray& data, QString* message,
                            int64_t* mainId) {
  std::unique_ptr<TVObjC> trial = TVObjC::initScratch(prefs_.memMin, prefs_.memMax);
  if (!trial) {
    if (message) *message = MessageFor(*tv_, TV_ERR_NOT_ENOUGH_MEM_FOR_TV);
    return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  }
  TV_SetMultibyteEncoding(*trial->getTVPtr(), 'u');
  trial->setPath(tv_->path());
  int64_t id = -1;
  int code = trial->readTVFile(&id, name, fullPath, data, nullptr);
  // A text that is neither a document nor a script that compiles loads nothing; its error stays with the engine.
  if (code == 0 && id < 0) code = trial->getZIAPtr()->errorCode;
  loadMessage_.clear();
  if (code != 0) loadMessage_ = LoadMessageFor(*trial, name, code);
  if (message) *message = loadMessage_;
  if (mainId) *mainId = code == 0 ? trial->getMainInteractiveFigureId() : -1;
  return code;
}

int TVController::reloadTVFile(int64_t* id, const QString& path) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  const Place place = PlaceOf(*tv_->getTVPtr(), *id, true);
  QFile file(path);
  if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) return TV_ERR_SRC_NOT_AVAILABLE;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return TV_ERR_SRC_NOT_AVAILABLE;
  const QString name = QFileInfo(path).fileName();
  if (int code = trialLoad(name, path, data)) return code;
  int64_t newId = -1;
  if (int code = tv_->readTVFileBeside(&newId, name, path, data)) return code;
  const int code =
      WatchedReplace(*busyInput_, *tv_, id, newId, place,
                     QStringLiteral("Reloading %1").arg(QDir::toNativeSeparators(path)));
  settleOutput();
  return code;
}

int TVController::reloadTVFile(int64_t* id, const QString& source, const QString& name) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  const Place place = PlaceOf(*tv_->getTVPtr(), *id, false);
  if (int code = trialLoad(name, QString(), source.toUtf8())) return code;
  int64_t newId = -1;
  if (int code = tv_->readTVFileBeside(&newId, name, QString(), source.toUtf8())) return code;
  const int code = WatchedReplace(*busyInput_, *tv_, id, newId, place, QStringLiteral("Reloading %1").arg(name));
  settleOutput();
  return code;
}

int TVController::reload(TVFigWinObjC* window) {
  TVFigViewObjC* view = window->figView();
  const QString path = !view->TVDPath().isEmpty() ? view->TVDPath() : view->TVPath();
  if (path.isEmpty()) return resetTVFile(window);
  int64_t id = window->instanceId();
  loadMessage_.clear();
  const int code = reloadTVFile(&id, path);
  if (code == ZIA_ERR_NESTED_CALL) return code;
  if (code != 0) {
    // The trial load's message names the error's place.
    alert(QString::fromUtf8(kReloadErrorTitle), QStringLiteral("Cannot reload file %1").arg(QFileInfo(path).fileName()),
          (loadMessage_.isEmpty() ? MessageFor(*tv_, code) : loadMessage_) + QLatin1Char('\n') + stillOpenText());
    return code;
  }
  window->setInstanceId(id);
  window->setInstanceElements();
  view->setTVFileInfo();
  if (TVAppMenus* menus = menusOf(window)) menus->applyFeatures();
  postProcessCommand();
  view->setNeedsDisplay();
  return 0;
}

int TVController::resetTVFile(TVFigWinObjC* window) {
  if (!tv_ || tv_->runtimeBusy()) return ZIA_ERR_ILLEGAL;
  const int64_t id = window->instanceId();
  if (int code = TV_IgnoreNextSetWindowSize(*tv_->getTVPtr(), id, true)) return code;
  int code = 0;
  {
    TVObjC::Busy busy(*tv_);
    code = TV_ResetTVFile(tv_->getTVPtr(), id);
  }
  if (code == 0) postProcessCommand();
  return code;
}

bool TVController::reloadSrc(const QString& source, const QString& name, int32_t figId) {
  TVFigViewObjC* view = nullptr;
  for (TVFigViewObjC* each : TVFigViewObjC::arrayOfViews())
    if (each->figId() == figId) view = each;
  if (!view || !tv_) return false;
  int64_t id = view->instanceId();
  const int code = reloadTVFile(&id, source, name);
  if (code == ZIA_ERR_NESTED_CALL) return true;
  if (code != 0) {
    alert(QString::fromUtf8(kReloadErrorTitle), QStringLiteral("Cannot reload source code"), tv_->getErrorMsg(code));
    return true;
  }
  for (TVFigWinObjC* window : TVFigWinObjC::arrayOfWindows())
    if (window->figView() == view) {
      window->setInstanceId(id);
      TV_SetFigureData(*tv_->getTVPtr(), id, window);
      window->setInstanceElements();
      postProcessCommand();
      window->show();
    }
  return true;
}

int TVController::loadSrc(const QString& source, const QString& name, int32_t* figId) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  if (reloadSrc(source, name, *figId)) return 0;
  // As a document opened: the text starts beside the shown documents, which stay, with their windows, unless it
  // has; then they end and it is the one document, in a window of its own.
  int64_t id = -1;
  const QByteArray data = source.toUtf8();
  QString message;
  int code = trialLoad(name, QString(), data, &message);
  if (code == 0) {
    code = tv_->readTVFileBeside(&id, name, QString(), data);
    if (code != 0) message = tv_->getErrorMsg(code);
  }
  if (code == 0) {
    TVObjC::Busy busy(*tv_);
    code = TV_ResetTVFile(tv_->getTVPtr(), id);
    if (code != 0) {
      message = tv_->getErrorMsg(code);
      DropUnstarted(*tv_, id);
    }
  }
  if (code == ZIA_ERR_NESTED_CALL) return code;
  if (code != 0) {
    alert(QString::fromUtf8(kLoadErrorTitle), QStringLiteral("Cannot load file %1").arg(name), message);
    return code;
  }
  closeRuntimeWindows();
  {
    TVObjC::Busy busy(*tv_);
    TerminateAllBut(*tv_, id);
  }
  TVFigWinObjC* window = openFigureWindow(id, &mainWindow_);
  if (openPanel_ && !openPanel_->selectedFiles().isEmpty())
    window->figView()->setTVPath(openPanel_->selectedFiles().first());
  *figId = window->figView()->figId();
  postProcessCommand();
  return 0;
}

// --- The host's panels and URLs -----------------------------------------------------------------------------

QString TVController::runOpenPanel(const QString& title) {
  QFileDialog panel(PanelParent());
  if (!title.isNull()) panel.setWindowTitle(title);
  panel.setFileMode(QFileDialog::ExistingFile);
  panel.setAcceptMode(QFileDialog::AcceptOpen);
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return QString();
  return panel.selectedFiles().first();
}

QString TVController::runSavePanel(const QString& title, const QString& name) {
  QFileDialog panel(PanelParent());
  // A title given empty stays empty.
  if (!title.isNull()) panel.setWindowTitle(title);
  panel.setAcceptMode(QFileDialog::AcceptSave);
  panel.setFileMode(QFileDialog::AnyFile);
  if (!name.isNull()) panel.selectFile(name);
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return QString();
  return panel.selectedFiles().first();
}

bool TVController::isOpenableUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                           scheme == QLatin1String("mailto"));
}

bool TVController::openUrl(const QUrl& url) {
  if (!isOpenableUrl(url)) {
    std::fprintf(stderr, "launchurl: only http, https and mailto addresses are opened, not %s\n",
                 url.toEncoded().constData());
    return false;
  }
  return QDesktopServices::openUrl(url);
}

void TVController::installHostPanels(TVBridgeHost& host) {
  host.openPanel = [](const QString& title) { return runOpenPanel(title); };
  host.savePanel = [](const QString& title, const QString& name) { return runSavePanel(title, name); };
  host.openUrl = [](const QUrl& url) { return openUrl(url); };
}
