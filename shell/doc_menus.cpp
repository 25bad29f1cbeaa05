/*
 * Builds a document's menus from the entries the runtime lists for one instance, and sends each
 * choice back to the runtime. rebuild() throws the old menus away, lists the entries again and
 * hangs the results on the menu bar or the Edit menu. Every entry carries the runtime's number in
 * its action, which both the click handler and validate() use; validate() refreshes checks and
 * enabling just before a menu shows. Most choices end in finish(), which post-processes and
 * reports refusals. The runtime must not be read while it is busy, so rebuilds are deferred and
 * validation is skipped then.
 */
#include "shell/doc_menus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "runtime/tv_errors.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_languages.h"
#include "runtime/tv_menus.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"

namespace {

// Dynamic property that holds a menu's Kind, so that validate() knows which runtime query fits it.
const char* const kKindProperty = "tvEntryKind";

// Shared by all instances of the class: the number of clipboard changes seen since the watch
// began.
int64_t gClipboardStamp = 0;
bool gClipboardWatched = false;

// The clipboard's text as the runtime takes it for the entries' conditions.
QByteArray ClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text().toUtf8() : QByteArray();
}

}  // namespace

const char* const TVDocMenus::kFigureMenuTitle = "Plots";
const char* const TVDocMenus::kRemoveFigureTitle = "Remove";
const char* const TVDocMenus::kPasteMenuTitle = "Paste As";
const char* const TVDocMenus::kCopyMenuTitle = "Copy As";
const char* const TVDocMenus::kCopyLinkMenuTitle = "Copy As Link";
const char* const TVDocMenus::kUntitledImportTitle = "Untitled";
const char* const TVDocMenus::kLanguageMenuTitle = "Language";

// Starts the watch on the first call that finds a clipboard, so changes before that are not
// counted. Until then the answer stays 0 and the next call tries again.
int64_t TVDocMenus::clipboardStamp() {
  if (!gClipboardWatched) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      gClipboardWatched = true;
      QObject::connect(clipboard, &QClipboard::dataChanged, [] { ++gClipboardStamp; });
    }
  }
  return gClipboardStamp;
}

TVDocMenus::TVDocMenus(TVObjC* tv, int64_t instanceId, QMenuBar* bar, QObject* parent)
    : QObject(parent), tv_(tv), instanceId_(instanceId), bar_(bar) {}

TVDocMenus::~TVDocMenus() { clear(); }

// Takes the menus off the bar and the Edit menu, then deletes them. The member pointers are reset
// before the deletion, so none is left pointing to a deleted menu.
void TVDocMenus::clear() {
  if (bar_) {
    for (QMenu* menu : menus_) bar_->removeAction(menu->menuAction());
    for (QMenu* menu : {languageMenu_, pasteMenu_, copyMenu_, figureMenu_})
      if (menu) bar_->removeAction(menu->menuAction());
  }
  if (editMenu_ && languageMenu_) editMenu_->removeAction(languageMenu_->menuAction());
  if (editMenu_ && languageSeparator_) editMenu_->removeAction(languageSeparator_);
  delete languageSeparator_;
  languageSeparator_ = nullptr;
  menus_.clear();
  figureMenu_ = pasteMenu_ = copyMenu_ = copyLinkMenu_ = languageMenu_ = nullptr;
  // Menus do not own the menus added to them: each goes by itself.
  qDeleteAll(all_);
  all_.clear();
}

// Builds as much as it can: a failing list does not stop the others, and the first nonzero code in
// the order of the final loop is answered. A negative instance leaves no menus and counts as
// success.
int TVDocMenus::rebuild() {
  clear();
  if (!tv_ || instanceId_ < 0) return 0;
  const int code = buildMenus();
  // A title without entries offers nothing.
  for (QMenu* menu : QList<QMenu*>(menus_)) {
    // The loop runs over a copy because it removes from menus_. Only top-level titles are dropped;
    // an empty submenu stays, and it counts as an entry of its parent.
    if (!menu->actions().isEmpty()) continue;
    menus_.removeAll(menu);
    all_.removeAll(menu);
    delete menu;
  }
  int imports = 0, exports = 0;
  pasteMenu_ = buildExchangeMenu(Kind::Import, &imports);
  copyMenu_ = buildExchangeMenu(Kind::Export, &exports);
  int links = 0;
  copyLinkMenu_ = buildExchangeMenu(Kind::ExportLink, &links);
  const int figures = buildFigureMenu();
  const int languages = buildLanguageMenu();
  if (languageMenu_ && editMenu_) {
    // Owned by this object but deleted by clear(), so repeated rebuilds do not pile up separators
    // in the Edit menu.
    languageSeparator_ = new QAction(this);
    languageSeparator_->setSeparator(true);
    editMenu_->addAction(languageSeparator_);
    editMenu_->addMenu(languageMenu_);
  }
  if (bar_) {
    for (QMenu* menu : menus_) bar_->addMenu(menu);
    // The language menu goes on the bar only when there is no Edit menu to hold it.
    for (QMenu* menu : {editMenu_ ? nullptr : languageMenu_, pasteMenu_, copyMenu_, copyLinkMenu_, figureMenu_})
      if (menu) bar_->addMenu(menu);
  }
  for (int each : {code, imports, exports, links, figures, languages})
    if (each) return each;
  return 0;
}

// Several requests before the event loop runs again give one rebuild. The delay also keeps a menu
// from being deleted while one of its own actions is still being handled.
void TVDocMenus::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    // Events processed during a runtime call (the cancel test) must not read the runtime: after the call.
    if (tv_ && tv_->runtimeBusy()) {
      // The pending flag stays set during the 10 ms wait, so other requests add no second timer.
      // It is cleared just before the new request, which would otherwise return at once.
      QTimer::singleShot(10, this, [this] {
        rebuildPending_ = false;
        scheduleRebuild();
      });
      rebuildPending_ = true;
      return;
    }
    (void)rebuild();
  });
}

// The menu has no parent, so all_ is what gets it deleted. Code that deletes one earlier must take
// it out of all_ first, or clear() would delete it twice.
QMenu* TVDocMenus::newMenu(const QString& title, Kind kind) {
  auto* menu = new QMenu(title);
  menu->setProperty(kKindProperty, static_cast<int>(kind));
  QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
  all_.append(menu);
  return menu;
}

// The number is kept twice: in the action's data for validate(), and by value in the handler for
// the click.
QAction* TVDocMenus::addEntry(QMenu* menu, const QString& title, int64_t entry, Kind kind) {
  QAction* item = menu->addAction(title);
  item->setData(QVariant::fromValue<qlonglong>(entry));
  QObject::connect(item, &QAction::triggered, this, [this, entry, kind] {
    switch (kind) {
      case Kind::Menu: (void)execMenuEntry(entry); break;
      case Kind::Figure: (void)chooseFigure(entry); break;
      case Kind::Import: (void)pasteEntry(entry); break;
      case Kind::Export: (void)copyEntry(entry); break;
      case Kind::ExportLink: (void)copyLinkEntry(entry); break;
      case Kind::Language: (void)selectLanguage(entry); break;
    }
  });
  return item;
}

// The end of the list is 10042; any other code stops the listing and is answered.
static int EndCode(int code) { return code == TV_ERR_UNDEF_ELEMENT ? 0 : code; }

// Turns the flat entry list into menus. For example title A, entry x, submenu S, entry y, a
// submenu mark without a title, entry z gives A with x, S holding y, then z.
int TVDocMenus::buildMenus() {
  // The current menu is the open submenu (submenus do not nest), else the last menu title.
  QMenu* open = nullptr;
  int64_t iterator = -1;
  for (;;) {
    QString title;
    bool hasTitle = false, submenu = false, menuTitle = false;
    const int code =
        TVFig::getNextEntry(*tv_, instanceId_, TV_ENTRIES_MENU, &iterator, &title, &hasTitle, &submenu, &menuTitle);
    if (code) return EndCode(code);
    if (menuTitle) {
      open = nullptr;
      menus_.append(newMenu(title, Kind::Menu));
      continue;
    }
    if (submenu && !hasTitle) {
      open = nullptr;
      continue;
    }
    QMenu* current = open ? open : !menus_.isEmpty() ? menus_.last() : nullptr;
    // Every list of menu entries starts with a title (the implicit one included).
    if (!current) return 0;
    if (submenu) {
      open = newMenu(title, Kind::Menu);
      current->addMenu(open);
    } else if (hasTitle) {
      addEntry(current, title, iterator, Kind::Menu);
    } else {
      current->addSeparator();
    }
  }
}

// Answers null when the list has no titled entry. After an error the menu still comes back with
// the entries read before it, and the error is in *code.
QMenu* TVDocMenus::buildExchangeMenu(Kind kind, int* code) {
  const bool imports = kind == Kind::Import;
  const char* title = imports ? kPasteMenuTitle : kind == Kind::Export ? kCopyMenuTitle : kCopyLinkMenuTitle;
  const int64_t selector = imports ? TV_ENTRIES_IMPORT : kind == Kind::Export ? TV_ENTRIES_EXPORT : TV_ENTRIES_NONE;
  QMenu* menu = newMenu(QString::fromUtf8(title), kind);
  int64_t iterator = -1;
  for (;;) {
    QString title;
    bool hasTitle = false;
    *code = TVFig::getNextEntry(*tv_, instanceId_, selector, &iterator, &title, &hasTitle, nullptr, nullptr);
    if (*code) break;
    if (!hasTitle) continue;
    addEntry(menu, title.isEmpty() ? QString::fromUtf8(kUntitledImportTitle) : title, iterator, kind);
  }
  *code = EndCode(*code);
  if (!menu->actions().isEmpty()) return menu;
  all_.removeAll(menu);
  delete menu;
  return nullptr;
}

// A feature query that fails counts as not allowed: no menu and no error.
int TVDocMenus::buildFigureMenu() {
  bool allowed = false;
  if (TVFig::hasUIFeature(*tv_, instanceId_, kFigureChoiceFeature, &allowed) != 0 || !allowed) return 0;
  QMenu* menu = newMenu(QString::fromUtf8(kFigureMenuTitle), Kind::Figure);
  int64_t iterator = -1;
  int code = 0;
  for (;;) {
    QString title;
    bool hasTitle = false;
    code = TVFig::getNextEntry(*tv_, instanceId_, TV_ENTRIES_FIGURE, &iterator, &title, &hasTitle, nullptr, nullptr);
    if (code) break;
    if (hasTitle)
      addEntry(menu, title, iterator, Kind::Figure);
    else
      menu->addSeparator();
  }
  if (menu->actions().isEmpty()) {
    all_.removeAll(menu);
    delete menu;
    return EndCode(code);
  }
  // Taken before the insertions, so that the removal entry and then a separator land above the
  // first figure.
  QAction* first = menu->actions().first();
  QAction* remove = new QAction(QString::fromUtf8(kRemoveFigureTitle), menu);
  remove->setData(QVariant::fromValue<qlonglong>(kRemoveFigureEntry));
  QObject::connect(remove, &QAction::triggered, this, [this] { (void)chooseFigure(kRemoveFigureEntry); });
  menu->insertAction(first, remove);
  menu->insertSeparator(first);
  figureMenu_ = menu;
  return EndCode(code);
}

int TVDocMenus::buildLanguageMenu() {
  TV_struct* ctx = *tv_->getTVPtr();
  QMenu* menu = nullptr;
  int64_t iterator = -1;
  int code = 0;
  for (;;) {
    const char *name = nullptr, *tag = nullptr;
    int64_t nameLength = 0, tagLength = 0;
    if ((code = TV_GetNextLanguage(ctx, instanceId_, &iterator, &name, &nameLength, &tag, &tagLength))) break;
    // Made at the first language, so an instance without languages gets no empty menu to clean up.
    if (!menu) menu = newMenu(QString::fromUtf8(kLanguageMenuTitle), Kind::Language);
    addEntry(menu, QString::fromUtf8(name, qsizetype(nameLength)), iterator, Kind::Language);
  }
  languageMenu_ = menu;
  // An instance without records has no languages either.
  return code == TV_ERR_NONEXISTENT_INSTANCE ? 0 : EndCode(code);
}

// Runs each time a menu is about to show. While the runtime is busy, or when a query fails, the
// entries keep the state they had.
void TVDocMenus::validate(QMenu* menu) {
  if (!tv_ || tv_->runtimeBusy()) return;
  if (menu->property(kKindProperty).toInt() == static_cast<int>(Kind::Language)) {
    // The current language is checked; every language can be chosen.
    int64_t current = -1;
    const char *name = nullptr, *tag = nullptr;
    int64_t nameLength = 0, tagLength = 0;
    if (TV_GetLanguage(*tv_->getTVPtr(), instanceId_, &current, &name, &nameLength, &tag, &tagLength) != 0) return;
    for (QAction* item : menu->actions()) {
      item->setCheckable(true);
      item->setChecked(item->data().toLongLong() == current);
      item->setEnabled(true);
    }
    return;
  }
  const bool figures = menu->property(kKindProperty).toInt() == static_cast<int>(Kind::Figure);
  const int64_t stamp = clipboardStamp();
  // Figure entries do not depend on the clipboard, so its text is not fetched for them.
  const QByteArray text = figures ? QByteArray() : ClipboardText();
  for (QAction* item : menu->actions()) {
    if (item->isSeparator() || item->menu() || !item->data().isValid()) continue;
    const int64_t entry = item->data().toLongLong();
    // A negative number is not passed to the runtime, and the action stays as it was built.
    if (entry < 0) continue;
    int flags = 0;
    const int code = figures ? TVFig::getFigureFlags(*tv_, instanceId_, entry, &flags)
                             : TVFig::getMenuEntryFlags(*tv_, instanceId_, entry, stamp, text, &flags);
    if (code) continue;
    const bool checked = (flags & TV_ENTRY_CHECKED) != 0;
    // An entry is checkable only while checked; otherwise Qt would put a check on an unchecked
    // entry as soon as it is chosen.
    item->setCheckable(checked);
    item->setChecked(checked);
    item->setEnabled((flags & TV_ENTRY_ENABLED) != 0);
  }
}

// Success is post-processed and not reported. kTVFigNothingDue gets neither, ZIA_ERR_UNDEF_FUN is
// reported without post-processing, and other codes get both, as far as a refusal handler is set.
void TVDocMenus::finish(int code) {
  if (code != ZIA_ERR_UNDEF_FUN && code != kTVFigNothingDue) TVFigViewObjC::postProcessCommand();
  if (code != 0 && code != kTVFigNothingDue && refusal_) refusal_(code);
}

int TVDocMenus::execMenuEntry(int64_t entry) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  const int code = TVFig::execMenuCmd(*tv_, instanceId_, entry);
  finish(code);
  return code;
}

int TVDocMenus::chooseFigure(int64_t entry) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  const int code = TVFig::setSubPlot(*tv_, instanceId_, entry);
  finish(code);
  return code;
}

int TVDocMenus::pasteEntry(int64_t entry) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  const int code = TVFig::importEntry(*tv_, instanceId_, entry, ClipboardText());
  finish(code);
  return code;
}

int TVDocMenus::copyEntry(int64_t entry) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  QByteArray text;
  const int code = TVFig::exportEntry(*tv_, instanceId_, entry, &text);
  // The clipboard is replaced only after a successful export, so a failed one leaves the user's
  // text in place.
  if (code == 0)
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromUtf8(text));
  finish(code);
  return code;
}

int TVDocMenus::copyLinkEntry(int64_t) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  finish(ZIA_ERR_NOT_SUPPORTED);
  return ZIA_ERR_NOT_SUPPORTED;
}

int TVDocMenus::selectLanguage(int64_t entry) {
  if (!tv_) return TV_ERR_NONEXISTENT_INSTANCE;
  // Tested before the guard below is taken; the choice is dropped without a report.
  if (tv_->runtimeBusy()) return kTVFigNothingDue;
  int code = 0;
  bool update = false;
  {
    // The guard covers only the runtime calls of this block and is gone before finish() starts
    // post-processing.
    TVObjC::Busy busy(*tv_);
    code = TV_SetLanguage(*tv_->getTVPtr(), instanceId_, entry);
    if (code == 0) {
      // The block may move: the context is fetched again afterwards.
      code = TV_UpdateAllFigures(tv_->getTVPtr());
      // Asked even if updating the figures failed, so the menus can be rebuilt although an error
      // is reported.
      update = TV_ShouldUpdateGUI(*tv_->getTVPtr(), instanceId_);
    }
  }
  // Post-processing redraws, retitles and acknowledges the GUI update like every other menu choice.
  if (update) scheduleRebuild();
  finish(code);
  return code;
}
