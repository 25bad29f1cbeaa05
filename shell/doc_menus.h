// A document's own menus in a window's menu bar: one menu per menu title of the document (its entries,
// submenus and separators in record order) and, when the document allows choosing figures, a "Plots" menu
// listing its figures. Each menu asks the runtime for its entries' states (enabled, check-marked) when it is
// about to show; choosing an entry runs its handler (or chooses the figure) through the forwarders, then the
// views post-process as after any runtime call. An item's data is the entry's offset in the document. A
// document with import or export entries also gets a "Paste As" menu (the clipboard's text handed to an
// import) and a "Copy As" menu (an export's text put on the clipboard). A document with language sections gets
// a "Language" menu listing its languages, the current one checked (at the end of the window's Edit menu,
// after a separator, when the window has one; else in the menu bar); choosing one makes it current, services
// the runtime's updates and, when the document's menus changed with it, builds them again.
#pragma once
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "shell/bridge.h"

class TVDocMenus : public QObject {
 public:
  static const char* const kFigureMenuTitle;   // "Plots"
  static const char* const kRemoveFigureTitle;  // "Remove"
  static const char* const kPasteMenuTitle;     // "Paste As"
  static const char* const kCopyMenuTitle;      // "Copy As"
  static const char* const kCopyLinkMenuTitle;  // "Copy As Link"
  static const char* const kUntitledImportTitle;  // "Untitled": the first import may have no title
  static const char* const kLanguageMenuTitle;    // "Language"
  // The figure list's first item takes the selected subplots' figures away.
  static constexpr int64_t kRemoveFigureEntry = -3;
  // Interface feature that offers the figure list.
  static constexpr int64_t kFigureChoiceFeature = 7;

  // The menus go into `bar` after its existing menus.
  TVDocMenus(TVObjC* tv, int64_t instanceId, QMenuBar* bar, QObject* parent = nullptr);
  ~TVDocMenus() override;
  TVDocMenus(const TVDocMenus&) = delete;
  TVDocMenus& operator=(const TVDocMenus&) = delete;

  // Another bridge or instance: the menus are rebuilt by the caller.
  void setInstance(TVObjC* tv, int64_t instanceId) {
    tv_ = tv;
    instanceId_ = instanceId;
  }
  // The window's Edit menu, which takes the language menu (set before the menus are built).
  void setEditMenu(QMenu* edit) { editMenu_ = edit; }
  // Takes the old menus out and builds them again from the document's lists; answers the listing's code
  // when it failed for another reason than the end of the list (the menus built so far stay).
  int rebuild();
  // Rebuilds once the current event is done (a menu's own entry may be running); several requests, one
  // rebuild.
  void scheduleRebuild();
  // The top-level menus of the document's menu titles, in order, and the figure menu (null when none).
  const QList<QMenu*>& menus() const { return menus_; }
  QMenu* figureMenu() const { return figureMenu_; }
  // The import and export menus; null when the document has no such entries.
  QMenu* pasteMenu() const { return pasteMenu_; }
  QMenu* copyMenu() const { return copyMenu_; }
  // Exports copied as links: the runtime lists no such entries, so this stays null and a choice answers 1000.
  QMenu* copyLinkMenu() const { return copyLinkMenu_; }
  // The languages; null when the document has none.
  QMenu* languageMenu() const { return languageMenu_; }

  // Every entry of the menu (not its submenus) takes its state from the runtime; nothing while it is busy.
  void validate(QMenu* menu);
  // Runs the menu entry at `entry`, or chooses the figure; then the views post-process. The runtime's code.
  int execMenuEntry(int64_t entry);
  int chooseFigure(int64_t entry);
  // Hands the clipboard's text to the import entry at `entry`, or puts the text of the export entry at
  // `entry` on the clipboard (left as it was on error); then the views post-process. The runtime's code.
  int pasteEntry(int64_t entry);
  int copyEntry(int64_t entry);
  int copyLinkEntry(int64_t entry);
  // Makes the language of the entry current; then, when the runtime asks for it, the menus are rebuilt and the
  // views post-process. The runtime's code (the update's when selecting succeeded), or kTVFigNothingDue
  // while the runtime is busy.
  int selectLanguage(int64_t entry);

  // The stamp of the clipboard's contents: it changes whenever the clipboard does.
  static int64_t clipboardStamp();

  // Called with the code of a choice the runtime refused (not bound, or an error of the handler).
  void setRefusalHandler(std::function<void(int code)> handler) { refusal_ = std::move(handler); }

 private:
  enum class Kind { Menu, Figure, Import, Export, ExportLink, Language };
  int buildMenus();
  int buildFigureMenu();
  int buildLanguageMenu();
  // The list of imports or exports as one menu; null when it is empty.
  QMenu* buildExchangeMenu(Kind kind, int* code);
  QAction* addEntry(QMenu* menu, const QString& title, int64_t entry, Kind kind);
  QMenu* newMenu(const QString& title, Kind kind);
  void clear();
  void finish(int code);

  TVObjC* tv_;
  int64_t instanceId_;
  QPointer<QMenuBar> bar_;  // may go first when both belong to one window
  QList<QMenu*> menus_;
  QMenu* figureMenu_ = nullptr;
  QMenu* pasteMenu_ = nullptr;
  QMenu* copyMenu_ = nullptr;
  QMenu* copyLinkMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QPointer<QMenu> editMenu_;
  QAction* languageSeparator_ = nullptr;  // before the language menu in the Edit menu
  // Every menu made, submenus included (owned by this object).
  QList<QMenu*> all_;
  std::function<void(int)> refusal_;
  bool rebuildPending_ = false;
};
