// The application's menus in each figure window's menu bar, built from one shared table: File (open another
// state, reload, reset, page setup, print, the command window's save and print, quit), Edit (undo, redo,
// select all, preferences around the window's Copy), Figure (the option toggles and idle processing), Layout,
// Window and Help. Figure commands go to the window's own view and instance; application commands go to the
// handler the controller gives. Every item is validated when its menu is about to show and after every
// post-processing: items whose GUI command the document removed are hidden, the others take their enabled,
// checked and mixed states from the runtime. The interface features of the instance hide whole menus, the
// Options submenu, Select All, the toolbar and resizing. The view's right-click menu selects the subplot under
// the pointer first, then offers the plot choice and the figure options.
#pragma once
#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "shell/fig_options.h"

class TVFigWinObjC;

enum class TVAppCommand : int {
  None,
  About,
  OpenState,
  OpenBundle,
  Reload,
  Reset,
  PageSetup,
  SaveCommandWindow,
  PrintCommandWindow,
  Quit,
  Preferences,
  CommandWindow,
  FigureWindow,
};

// One row of the menu table. A row without title is a separator.
struct TVAppMenuItem {
  const char* menu;     // top-level title, then "/" and the submenu's title for items of a submenu
  const char* title;    // null: a separator
  TVAppCommand app;     // None: the figure command below runs on the window's instance
  TVFigCommand fig;     // validation (and the command when app is None)
  int64_t tag;
  const char* shortcut;  // a key sequence in portable text, or null
  int64_t feature;       // the interface feature the item needs, 0 for none
};

class TVAppMenus : public QObject {
 public:
  static const char* const kMixedProperty;  // "tvMixed": the item shows the mixed state
  // The interface features of the window as a whole.
  static constexpr int64_t kFeatureToolbar = 11;
  static constexpr int64_t kFeatureResize = 12;
  static constexpr int64_t kFeatureFigureOptions = 8;
  static constexpr int64_t kFeatureContextMenu = 9;

  static const QList<TVAppMenuItem>& table();
  // The menus of every window, in creation order.
  static const QList<TVAppMenus*>& all();
  // Every window's menus validated (after a post-processing).
  static void validateEverywhere();

  // Builds the menus into the window's menu bar (File and Edit are the window's own, extended).
  TVAppMenus(TVFigWinObjC* window, std::function<void(TVAppCommand, TVFigWinObjC*)> appHandler);
  ~TVAppMenus() override;
  TVAppMenus(const TVAppMenus&) = delete;
  TVAppMenus& operator=(const TVAppMenus&) = delete;

  TVFigWinObjC* window() const { return window_; }
  // The item of an application command, or of a figure command and tag; null when the table has none.
  QAction* action(TVAppCommand command) const;
  QAction* action(TVFigCommand command, int64_t tag) const;
  // A menu by its table path ("Figure", "Figure/Options/Grid"); null when none.
  QMenu* menu(const QString& path) const;

  // Hides what the instance's interface features leave out; the toolbar and resizing included.
  void applyFeatures();
  // Every item of the menu (not its submenus) takes its state; all menus when null.
  void validate(QMenu* menu = nullptr);
  // The right-click menu at a view position (widget coordinates): the subplot there is selected first
  // (post-processed), then the menu is built; null when the document allows none.
  QMenu* contextMenuAt(const QPointF& position);
  QMenu* contextMenu() const { return context_; }

  // Runs the item's command (as a trigger does), then post-processes when it changed something.
  void run(int row);

 protected:
  // The window becoming active validates its menus and toolbar.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu* menuFor(const QString& path);
  void validateAction(QAction* action);

  TVFigWinObjC* window_;
  std::function<void(TVAppCommand, TVFigWinObjC*)> appHandler_;
  QList<QPair<QString, QPointer<QMenu>>> menus_;  // by path; the window's own File and Edit included
  QList<QPointer<QAction>> actions_;               // by table row (null for separators)
  QList<QMenu*> ownMenus_;                         // the top-level menus made here
  QPointer<QMenu> context_;  // a child of the view
};
