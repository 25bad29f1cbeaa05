// The figure window: one main window per document instance with the figure view as its central widget, a
// status line for the runtime's texts, a progress bar (hidden until progress is shown), and a toolbar with the
// five mouse modes (tags 1 to 5, exclusive) and the information action. The window registers itself as the
// instance's host figure, sizes itself on the document's requests keeping its top-left corner, applies the
// document's resize policy, keeps the mode controls in step with the runtime's tool and the document's removed
// GUI commands, and ends the application's event loop when it is closed.
#pragma once
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <cstdint>

#include "shell/bridge.h"
#include "shell/doc_menus.h"
#include "shell/fig_view.h"

class QSettings;

class TVFigWinObjC : public QMainWindow {
 public:
  // Registers the window as the instance's host figure; *selfPtr (when given) holds the window until it closes.
  TVFigWinObjC(TVObjC* tv, int64_t instanceId, TVFigWinObjC** selfPtr = nullptr);
  ~TVFigWinObjC() override;
  TVFigWinObjC(const TVFigWinObjC&) = delete;
  TVFigWinObjC& operator=(const TVFigWinObjC&) = delete;

  static const char* const kTitleSuffix;
  static constexpr int kMinWidth = 160;
  // The largest side a document may ask of its view.
  static constexpr int kMaxExtent = 16384;
  // A requested side (any double: it comes from a document or a saved state) held to [least, kMaxExtent];
  // NaN gives least.
  static int ViewExtent(double requested, int least);
  static constexpr int kModeCount = 5;
  // The settings key of the toolbar's visibility.
  static const char* const kToolbarShownKey;
  // Where the toolbar's visibility is kept (null: the user settings). The store must outlive the windows.
  static void setSettingsStore(QSettings* store);
  // The windows open now, in creation order.
  static const QList<TVFigWinObjC*>& arrayOfWindows();
  // Mode tag 1 to 5 -> GUI command 2, 3, 5, 7, 9 (manipulate, zoom, zoom along x, drag, select); else 0.
  static int64_t commandForToolbarItemTag(int64_t tag);
  // Every window's mode controls show the tool.
  static void updateAllActionStates(int64_t tool);

  TVObjC* tv() const { return tv_; }
  int64_t instanceId() const { return instanceId_; }
  void setInstanceId(int64_t id) { instanceId_ = id; }
  TVFigViewObjC* figView() const { return figView_; }
  QLabel* message() const { return message_; }
  QProgressBar* progress() const { return progress_; }
  QToolBar* toolbar() const { return toolbar_; }
  // The mode action with a tag 1 to 5 in the toolbar, and the same in the menu form; null for other tags.
  QAction* modeAction(int64_t tag) const;
  QAction* modeMenuItem(int64_t tag) const;
  QMenu* toolbarModeMenu() const { return modeMenu_; }
  QAction* infoAction() const { return info_; }
  // "Print..." in the File menu and "Copy" in the Edit menu: the figure printed, or copied to the clipboard.
  QAction* printAction() const { return print_; }
  QAction* copyAction() const { return copy_; }
  // The Edit menu: "Copy", then the document's languages when it has some.
  QMenu* editMenu() const { return editMenu_; }
  QMenu* fileMenu() const { return fileMenu_; }
  // The View menu: the mode items and the toolbar's toggle.
  QMenu* viewMenu() const { return viewMenu_; }
  // The document's own menus, after the window's menus in the menu bar.
  TVDocMenus* docMenus() const { return docMenus_; }

  // Hands the bridge and instance to the view, sets the title (the instance's title and the fixed suffix) and
  // builds the document's menus again.
  void setInstanceElements();
  // The view becomes width x height (width at least 160, height at least 1, each at most kMaxExtent), the
  // window's top-left corner staying in place; the runtime gets the new drawing area and the view is marked for
  // display.
  void setWidth(double width, double height);
  // With resizing off the size is fixed (the user can neither drag nor maximise it) and the maximise button goes.
  void setResize(bool on);
  bool resizeAllowed() const { return resize_; }
  // Shows tool k: the mode actions and menu items are checked exactly for tag k and hidden when the document
  // removed their GUI command. The toolbar's actions only while the toolbar is shown; the menu form always.
  void updateActionState(int64_t tool);
  // The information action is enabled when the instance has a title, a version text or a help text.
  void validateToolbarItems();
  bool hasTVFileInfo() const;
  // A mode action chosen: the runtime's tool becomes the tag and every window shows the tool.
  void toolbarModeAction(int64_t tag);
  // Shows the view's information sheet (read-only here); TV_ERR_NONEXISTENT_INSTANCE without an instance.
  int info();
  void setToolbarShown(bool shown);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildToolbar();
  bool isRemoved(int64_t tag) const;

  TVObjC* tv_;
  int64_t instanceId_;
  TVFigWinObjC** selfPtr_;
  bool resize_ = true;
  TVFigViewObjC* figView_ = nullptr;
  QLabel* message_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* modeGroup_ = nullptr;
  QActionGroup* modeMenuGroup_ = nullptr;
  QAction* modeActions_[kModeCount] = {};
  QAction* modeMenuItems_[kModeCount] = {};
  QMenu* modeMenu_ = nullptr;
  QAction* info_ = nullptr;
  QAction* print_ = nullptr;
  QAction* copy_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  TVDocMenus* docMenus_ = nullptr;
};
